/*
 * The program description (resource INFOEXE/124) and the module list (INFOEXE/125) that the
 * desktop tools write into each copy of the launcher, and the few ways the launcher reads them.
 *
 * The description is a little-endian byte record of 4304 bytes; the launcher works on a copy of
 * its first 4288 bytes.  Fields are read and written byte by byte through the helpers below,
 * never by laying a struct over the bytes: the record comes from outside and its wide texts
 * need not be terminated inside their slots, so every text is copied out with its bound.
 */
#ifndef KP_LAUNCHER_PROGRAMDESCRIPTION_H
#define KP_LAUNCHER_PROGRAMDESCRIPTION_H

#include <windows.h>

/* Sizes of the two records. */
enum : DWORD {
    DESCRIPTION_RESOURCE_SIZE = 4304, /* the resource slot */
    DESCRIPTION_COPY_SIZE = 4288,     /* what the launcher copies; the last 16 bytes are not used */
    RESOURCE_INFOEXE_DESCRIPTION = 124,
    RESOURCE_INFOEXE_MODULE_LIST = 125,
    RESOURCE_FILEPATH_VM = 109,       /* handed to VR_DonneREP_W; 110 and 111 are not read */
};

/* Field offsets of the description, with the width of their wide-text slots (characters). */
enum : DWORD {
    DESC_BLOB_OFFSET = 0,           /* u64: file offset of the external-library blob */
    DESC_VM_NAME = 8,               /* wide[261]: file name of the virtual machine library */
    DESC_IMAGE_LIBRARY = 530,       /* wide[261]: not used by the launcher */
    DESC_PROGRAM_PATH = 1052,       /* wide[261]: file holding the application library; empty = launcher */
    DESC_APP_OFFSET = 1574,         /* u64: file offset of the application library */
    DESC_APP_SIZE = 1582,           /* u32: not used by the launcher */
    DESC_BLOB_OFFSET_COPY = 1586,   /* u64: not used by the launcher */
    DESC_SKIP_FRAMEWORK_DIR = 1594, /* u32: non-zero skips the framework-directory search step */
    DESC_MODULE_LIST_SIZE = 1602,   /* u32: used bytes of the module list resource */
    DESC_BLOB_SIZE = 1606,          /* u32: size of the external-library blob; 0 = none */
    DESC_MULTI_INSTANCE = 1614,     /* u32: non-zero lets several instances run */
    DESC_PROJECT_NAME = 1618,       /* wide[261]: project file name */
    DESC_SPLASH_OFFSET = 2140,      /* u64 */
    DESC_SPLASH_SIZE = 2148,        /* u32: 0 = no splash window */
    DESC_SPLASH_TYPE = 2152,        /* wide[4]: picture type text handed to the image loader */
    DESC_DOWNLOAD_LANGUAGE = 2164,  /* i32 */
    DESC_USE_FRAMEWORK_DIR = 2168,  /* u32: forced to 1 in the copy at every start */
    DESC_FRAMEWORK_VERSION = 2172,  /* wide[23]: version code the application needs */
    DESC_SPLASH_MAIN_FONT = 2218,   /* splash font record: the main text's */
    DESC_SPLASH_MAIN_TEXT = 2764,   /* wide[101]: the main splash text */
    DESC_SPLASH_SECOND_FONT = 2966, /* splash font record: a second line, which no text fills */
    DESC_SPLASH_VERSION_FONT = 3512, /* splash font record: the version line's */
    DESC_SPLASH_VERSION_TEXT = 4058, /* wide[101]: drawn as "Version %s" */
    DESC_SPLASH_DRAW_TEXTS = 4260,  /* u32: picture at its own size, with the texts */
    DESC_SPLASH_FULL_SCREEN = 4268, /* u32: with 4260 at 0, the window covers the screen */
    DESC_SETPARAM_1028 = 4280,      /* u32: handed to VR_SetParam(1028, value) */
};

enum : int {
    DESC_PATH_CHARS = 261,   /* the wide[261] slots */
    DESC_VERSION_CHARS = 23, /* the version-code slot */
    DESC_SPLASH_TYPE_CHARS = 4,
    DESC_SPLASH_TEXT_CHARS = 101,
};

/* A splash font record (546 bytes): where a splash text goes and how it looks. */
enum : DWORD {
    SPLASH_FONT_LEFT = 0,      /* i32: left edge of the text rectangle in the client area */
    SPLASH_FONT_TOP = 4,       /* i32: top edge */
    SPLASH_FONT_FACE = 8,      /* wide[261]: face name; empty = "Arial"; 31 characters are used */
    SPLASH_FONT_HEIGHT = 530,  /* u32: points; 0 = 8 */
    SPLASH_FONT_BOLD = 534,    /* u32: non-zero = weight 700 */
    SPLASH_FONT_COLOUR = 538,  /* u32: a colour reference */
    SPLASH_FONT_RIGHT = 542,   /* u32: non-zero = right-aligned */
    SPLASH_FONT_RECORD_SIZE = 546,
};

/* The module list's marker and the record versions the launcher accepts. */
#define MODULE_LIST_MARKER "***VRL list***"
enum : DWORD {
    MODULE_LIST_MARKER_SIZE = 14,
    MODULE_LIST_VERSION_MIN = 0x5800,
    MODULE_LIST_VERSION_MAX = 0x5901,
};

/* Little-endian fields of a byte record. */
inline DWORD GetDescU32(const BYTE *pb, DWORD off)
{
    return static_cast<DWORD>(pb[off]) | static_cast<DWORD>(pb[off + 1]) << 8 |
           static_cast<DWORD>(pb[off + 2]) << 16 | static_cast<DWORD>(pb[off + 3]) << 24;
}

inline ULONGLONG GetDescU64(const BYTE *pb, DWORD off)
{
    return static_cast<ULONGLONG>(GetDescU32(pb, off)) | static_cast<ULONGLONG>(GetDescU32(pb, off + 4)) << 32;
}

inline void SetDescU32(BYTE *pb, DWORD off, DWORD dw)
{
    for (int i = 0; i < 4; ++i)
        pb[off + i] = static_cast<BYTE>(dw >> (8 * i));
}

/* The wide text of a slot of cchSlot characters, copied into pszOut (cchSlot + 1 characters)
 * and terminated: a slot without a terminator yields its whole width, never more.  Answers the
 * length. */
int nGetDescText(const BYTE *pb, DWORD off, int cchSlot, WCHAR *pszOut);

/* Writes a text into a slot of cchSlot characters, cut to cchSlot - 1 and terminated; the rest
 * of the slot is zeroed. */
void SetDescText(BYTE *pb, DWORD off, int cchSlot, const WCHAR *pszText);

#endif /* KP_LAUNCHER_PROGRAMDESCRIPTION_H */
