/*
 * The numbers the bar-code library shares between its object, its symbologies and its glue:
 * option bits of the option word, result codes of the object's operations, message ids of the
 * component's packed message block and the component's error numbers.
 *
 * Result codes are small integers that callers of the plain interface compare with; message
 * ids name texts in the message block (their wording is ours, in BarcodeMessages.txt).
 */
#ifndef KP_BARCODE_CODES_H
#define KP_BARCODE_CODES_H

#include <windows.h>

/* Option word bits. */
enum : DWORD {
    BCOPT_GS1_TEXT = 0x00000100,      /* bit 8 */
    BCOPT_SILENT = 0x00000400,        /* bit 10 */
    BCOPT_MSI_NO_STOP = 0x00001000,   /* bit 12 */
    BCOPT_NO_QUIET_ZONE = 0x00002000, /* bit 13 */
    BCOPT_RATIO = 0x00008000,         /* bit 15 */
    BCOPT_RAW = 0x00010000,           /* bit 16 */
    BCOPT_CODE_SETS = 0x00020000,     /* bit 17 */
    BCOPT_TOKENS = 0x00040000,        /* bit 18 */
    BCOPT_FLIPPED = 0x00080000,       /* bit 19 */
    BCOPT_VERTICAL = 0x00100000,      /* bit 20 */
    BCOPT_FREE_HEIGHT = 0x00200000,   /* bit 21 */
    BCOPT_VCENTRE = 0x00400000,       /* bit 22 */
    BCOPT_BOTTOM = 0x00800000,        /* bit 23 */
    BCOPT_TOP = 0x01000000,           /* bit 24 */
    BCOPT_HCENTRE = 0x02000000,       /* bit 25 */
    BCOPT_LEFT = 0x04000000,          /* bit 26 */
    BCOPT_RIGHT = 0x08000000,         /* bit 27 */
    BCOPT_TEXT = 0x10000000,          /* bit 28 */
    BCOPT_CHECK = 0x20000000,         /* bit 29 */
    BCOPT_FULL_ASCII = 0x40000000,    /* bit 30 */
    BCOPT_HORIZONTAL_BITS = BCOPT_HCENTRE | BCOPT_LEFT | BCOPT_RIGHT,
    BCOPT_VERTICAL_BITS = BCOPT_VCENTRE | BCOPT_BOTTOM | BCOPT_TOP,
};

/* Result codes of the object's and the symbologies' operations. */
enum : int {
    BC_READ_FAILED = -1,
    BC_OK = 0,
    BC_UNKNOWN_TYPE = 1,
    BC_BAD_CHARACTER = 2,
    BC_NUMBER_SYSTEM = 5,
    BC_WRONG_LENGTH = 6,
    BC_WRONG_ADDON = 7,
    BC_NO_PATTERN_NAME = 6,
    BC_PATTERN_NAME_TOO_LONG = 7,
    BC_TOO_SMALL = 8,
    BC_BAD_HEIGHT_CLASS = 9,
    BC_NOT_ENCODED = 10,
    BC_NO_MEMORY = 11,
    BC_BAD_RUN_KIND = 12,
    BC_NOT_SUPPRESSIBLE = 15,
    BC_NO_SWITCH = 16,
    BC_TEXT_SCALE = 20,
    BC_FONT = 22,
    BC_READ_UNSUPPORTED = 29,
    BC_DATA_TOO_LONG = 7,
    BC_NO_SQUARE_FOR_COUNT = 23,
    BC_UNKNOWN_SIZE = 24,
    BC_RAW_SIZE_MISMATCH = 25,
    BC_DATA_TOO_LONG_FOR_SIZE = 26,
    BC_BAD_LEVEL = 27,
    BC_CODEWORDS_FULL = 30,
    BC_BAD_MATRIX_SIZE = 31,
};

/* Message ids. */
enum : DWORD {
    MSG_BARCODE_OBJECT = 28160,
    MSG_UNKNOWN_TYPE = 28261,
    MSG_BAD_VALUE = 28262,
    MSG_TOO_SMALL = 28269,
    MSG_BAD_HEIGHT_CLASS = 28270,
    MSG_NOT_ENCODED = 28271,
    MSG_BAD_RUN_KIND = 28272,
    MSG_READ_UNSUPPORTED = 25007,
    MSG_TEXT_SCALE = 25063,
    MSG_BROKEN_PAIR = 25000,
    MSG_BAD_ADDON = 25041,
    MSG_DIGIT_FONT = 25856,
    MSG_DIGIT_FONT_FAILED = 25859,
    MSG_NUMBER_SYSTEM = 28265,
    MSG_TOO_FEW_DIGITS = 28266,
    MSG_NOT_SUPPRESSIBLE = 28275,
    MSG_NO_SWITCH = 28276,
    MSG_RAW_SIZE_MISMATCH = 25001,
    MSG_DATA_TOO_LONG_FOR_SIZE = 25002,
    MSG_BAD_LEVEL = 25005,
    MSG_BAD_MATRIX_SIZE = 25033,
    MSG_DATA_TOO_LONG = 25032,
    MSG_RAW_TOO_LONG = 28268,
    MSG_NO_SQUARE_FOR_COUNT = 28995,
    MSG_UNKNOWN_SIZE = 28998,
};

/* Component error numbers (the descriptor's error table). */
enum : DWORD {
    BCERR_FUNCTION_UNAVAILABLE = 32,
    BCERR_NOT_A_BARCODE = 33,
    BCERR_FONT = 22,
    BCERR_CHECK_FAILED = 50,
    BCERR_NO_CHECK_2D = 51,
};

/* Section masks of the composed error texts. */
enum : DWORD {
    COMPOSE_PAINTER_FAILED = 0x80000FFF,
    COMPOSE_FONT_FAILED = 0x400000E0,
};

enum : DWORD { BARCODE_COMPONENT_NUMBER = 40 };

/* The third word of this library's unload notice, Execution(3052, 0, 2816). */
enum : int { EXECUTION_UNLOAD_NOTICE_BARCODE = 2816 };

#endif /* KP_BARCODE_CODES_H */
