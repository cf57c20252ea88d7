/*
 * Windows-1252 conversion (see Cp1252.h).  Only the row 0x80..0x9F differs from ISO 8859-1;
 * the table below gives it as the code page's published mapping lists it, with the five
 * undefined bytes carried through as C1 controls.
 */
#include "Cp1252.h"

#include <cstring>

namespace {

/* Windows-1252 bytes 0x80..0x9F (the code page's mapping table; undefined bytes as C1). */
const char16_t kRow80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, /* 0x80 */
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, /* 0x88 */
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, /* 0x90 */
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, /* 0x98 */
};

} // namespace

char16_t wcCp1252ToUnit(uint8_t b)
{
    if (b >= 0x80 && b < 0xA0)
        return kRow80[b - 0x80];
    return b;
}

uint8_t bCp1252FromUnit(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i) {
        if (kRow80[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    }
    return '?';
}

std::u16string strCp1252Decode(const char *psz, int cb)
{
    std::u16string text;
    if (!psz)
        return text;
    size_t n = cb < 0 ? std::strlen(psz) : static_cast<size_t>(cb);
    text.reserve(n);
    for (size_t i = 0; i < n; ++i)
        text.push_back(wcCp1252ToUnit(static_cast<uint8_t>(psz[i])));
    return text;
}

std::string strCp1252Encode(const std::u16string &text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text)
        bytes.push_back(static_cast<char>(bCp1252FromUnit(c)));
    return bytes;
}
