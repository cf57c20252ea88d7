/*
 * The compiled byte-code unit as the virtual machine loads it: section tags, header slots and
 * fixed values.  Every multi-byte number is little-endian and unaligned; a section opens with
 * a 16-bit tag and closes with the tag's four hexadecimal digits reversed.  Padding bytes are
 * 0xAA.
 *
 *   header (84 bytes) | TAG_CODE u32 length, code ending in opcode 0, frame information,
 *   TAG_CODE_END | auxiliary section | pad, element references | pad, external references |
 *   descriptor block (modes 0 and 2) | line table | pad, constant pool | pad, TAG_UNIT_END
 * where the code length counts from the first byte of TAG_CODE through the last code byte, and
 * the unit's total length is a multiple of 4.
 */
#ifndef KP_COMPILER_UNITFORMAT_H
#define KP_COMPILER_UNITFORMAT_H

#include "windows.h"

enum : WORD {
    TAG_UNIT_START = 0x0CB1,
    TAG_UNIT_END = 0x1BC0,
    TAG_CODE = 0xDEC0,
    TAG_CODE_END = 0x0CED,
    TAG_FRAME_INFO = 0xFAFA,
    TAG_FRAME_INFO_END = 0xAFAF,
    TAG_FRAME_VARIABLES = 0xAEAE,
    TAG_FRAME_SECOND_LIST = 0xADAD,
    TAG_AUX_SECTION = 0xBABA,
    TAG_AUX_SECTION_END = 0xABAB,
    TAG_ELEMENT_REFS = 0xD1CA,
    TAG_ELEMENT_REFS_END = 0xAC1D,
    TAG_EXTERNAL_REFS = 0xD1FF,
    TAG_EXTERNAL_REFS_END = 0xFF1D,
    TAG_DESCRIPTORS = 0x01F0,
    TAG_DESCRIPTORS_END = 0x0F10,
    TAG_LINE_TABLE = 0xB0DE,
    TAG_LINE_TABLE_END = 0xED0B,
    TAG_CONSTANTS = 0xDADA,
    TAG_CONSTANTS_END = 0xADAD,

    BYTE_CODE_VERSION = 521,
};

/* Header slots (offsets from the unit's first byte). */
enum : DWORD {
    HEADER_SIZE = 84,
    HEADER_CODE = 4,
    HEADER_AUX = 8,
    HEADER_CONSTANTS = 12,
    HEADER_LINE_TABLE = 16,
    HEADER_ELEMENT_REFS = 20,
    HEADER_UNIT_END = 24,
    HEADER_NAME = 28,
    HEADER_ELEMENT_ID_LOW = 36,
    HEADER_ELEMENT_ID_HIGH = 40,
    HEADER_ELEMENT_VALUE = 44,
    HEADER_EXTERNAL_REFS = 56,
    HEADER_END_LABEL = 60,
    HEADER_ERROR_LABEL = 64,
    HEADER_EXCEPTION_LABEL = 68,
    HEADER_DESCRIPTORS = 72,
};

enum : BYTE { UNIT_PAD_BYTE = 0xAA };
enum : DWORD {
    LINE_TABLE_END_MARK = 0xFFFFFFFF,
    PARAMETER_INDEX_NONE = 0xFFFF,
    DESCRIPTOR_BLOCK_VERSION = 1,
};

#endif /* KP_COMPILER_UNITFORMAT_H */
