/*
 * Core text functions (see TextCore.h).
 *
 * Windows-1252 differs from ISO-8859-1 only in the row 0x80-0x9F, where it places printable
 * characters instead of C1 controls; that row is the only table we need.
 */
#include "TextCore.h"

#include <cstdint>

/* Windows-1252, bytes 0x80-0x9F: the code page as published by its vendor (the Unicode
 * Consortium's mapping file for code page 1252, "cp1252.txt").  The bytes it leaves undefined
 * (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their own value. */
static const uint16_t kawCp1252Row80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, /* 0x80-0x87 */
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, /* 0x88-0x8F */
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, /* 0x90-0x97 */
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, /* 0x98-0x9F */
};

WCHAR wcCp1252ToUnicode(BYTE b)
{
    if (b >= 0x80 && b <= 0x9F)
        return static_cast<WCHAR>(kawCp1252Row80[b - 0x80]);
    return static_cast<WCHAR>(b);
}
