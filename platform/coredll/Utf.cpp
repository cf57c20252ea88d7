/*
 * UTF-16 <-> UTF-8 with replacement of ill-formed input (see Utf.h).  The decoder follows the
 * table of well-formed UTF-8 byte sequences (Unicode chapter 3, table 3-7): a sequence that
 * breaks off yields one U+FFFD and decoding resumes at the byte that broke it.
 */
#include "Utf.h"

namespace kp {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void PutUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void PutUtf16(char32_t c, std::u16string &out)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
}

/* Bounds of the second byte after a given lead byte (table 3-7); the later bytes are always
 * 80..BF.  Returns the sequence length, 0 for a byte that cannot start one. */
int LeadInfo(uint8_t b, uint8_t &lo, uint8_t &hi)
{
    lo = 0x80;
    hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b == 0xE0) { lo = 0xA0; return 3; }
    if (b >= 0xE1 && b <= 0xEC) return 3;
    if (b == 0xED) { hi = 0x9F; return 3; }
    if (b >= 0xEE && b <= 0xEF) return 3;
    if (b == 0xF0) { lo = 0x90; return 4; }
    if (b >= 0xF1 && b <= 0xF3) return 4;
    if (b == 0xF4) { hi = 0x8F; return 4; }
    return 0;
}

} // namespace

size_t Utf16Length(const char16_t *psz)
{
    size_t n = 0;
    while (psz[n] != 0)
        ++n;
    return n;
}

bool AppendUtf8(const char16_t *p, size_t n, std::string &out)
{
    bool fClean = true;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
            fClean = false;
        }
        PutUtf8(c, out);
    }
    return fClean;
}

bool AppendUtf16(const uint8_t *p, size_t n, std::u16string &out)
{
    bool fClean = true;
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        uint8_t lo, hi;
        int len = LeadInfo(b, lo, hi);
        if (len == 0) {
            PutUtf16(kReplacement, out);
            fClean = false;
            ++i;
            continue;
        }
        char32_t c = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        size_t j = i + 1;
        bool fOk = true;
        for (int k = 1; k < len; ++k, ++j) {
            uint8_t lower = k == 1 ? lo : 0x80;
            uint8_t upper = k == 1 ? hi : 0xBF;
            if (j >= n || p[j] < lower || p[j] > upper) {
                fOk = false;
                break;
            }
            c = (c << 6) | (p[j] & 0x3F);
        }
        if (!fOk) {
            PutUtf16(kReplacement, out);
            fClean = false;
            i = j;
            continue;
        }
        PutUtf16(c, out);
        i = j;
    }
    return fClean;
}

} // namespace kp
