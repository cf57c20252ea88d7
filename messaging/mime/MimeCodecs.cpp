/*
 * The MIME byte codecs (see MimeCodecs.h).
 *
 * Each buffer operation computes a bound on its output from the input length, allocates once,
 * runs its one-unit operation to the end of the input and shrinks the buffer once.  The
 * decoders' units check the end of the input before every read, so a truncated escape or a
 * group cut short by the end never reads past it.
 */
#include "MimeCodecs.h"

#include "CodePageText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHexDigits[] = "0123456789ABCDEF";

/* A buffer of cb bytes and a NUL; null when the size overflows or the heap refuses. */
template <typename T>
T *AllocOutput(size_t cb)
{
    if (cb >= 0xFFFFFFF0u)
        return nullptr;
    return static_cast<T *>(std::malloc(cb + 1));
}

/* Ends the output at n bytes and gives back the storage beyond it. */
template <typename T>
T *FinishOutput(T *pBuffer, size_t n, DWORD *pcbOut)
{
    pBuffer[n] = 0;
    void *pShrunk = std::realloc(pBuffer, n + 1);
    *pcbOut = static_cast<DWORD>(n);
    return pShrunk ? static_cast<T *>(pShrunk) : pBuffer;
}

template <typename T>
T *Refuse(DWORD *pcbOut)
{
    *pcbOut = 0;
    return nullptr;
}

void WriteEscape(char cLead, BYTE b, char **ppOut)
{
    char *p = *ppOut;
    p[0] = cLead;
    p[1] = kHexDigits[b >> 4];
    p[2] = kHexDigits[b & 15];
    *ppOut = p + 3;
}

/* Two characters read as strtol reads a text of just those two in base 16: blanks skipped, an
 * optional sign, digits up to the first that is none, no digit giving 0.  The low byte. */
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

/* The two characters read as strtol reads them in base 16 (it stops at the first non-digit,
 * and takes blanks and a sign first); the common case of a leading digit needs no call. */
BYTE TwoCharHex(const char *p)
{
    int nHigh = HexDigitValue(p[0]);
    if (nHigh >= 0) {
        int nLow = HexDigitValue(p[1]);
        return static_cast<BYTE>(nLow >= 0 ? nHigh * 16 + nLow : nHigh);
    }
    char sz[3] = {p[0], p[1], 0};
    return static_cast<BYTE>(std::strtol(sz, nullptr, 16) & 0xFF);
}

bool IsHexEscapeStart(const char *pIn, const char *pEnd) { return pEnd - pIn >= 3; }

/* The C library's case-blind comparison over the ASCII letters only. */
bool EqualsNoCase(const char *p, int cch, const char *pszName)
{
    int i = 0;
    for (; i < cch && pszName[i]; ++i) {
        char a = p[i], b = pszName[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 32);
        if (a != b)
            return false;
    }
    return i == cch && pszName[i] == 0;
}

int Length(const WCHAR *psz, int cch)
{
    if (cch >= 0 || !psz)
        return psz ? cch : 0;
    int n = 0;
    while (psz[n])
        ++n;
    return n;
}

} // namespace

/* ---- base64 -------------------------------------------------------------------------------- */

void Base64EncodeGroup(const BYTE *pIn, char *pOut)
{
    pOut[0] = kBase64Alphabet[pIn[0] >> 2];
    pOut[1] = kBase64Alphabet[((pIn[0] & 3) << 4) | (pIn[1] >> 4)];
    pOut[2] = kBase64Alphabet[((pIn[1] & 15) << 2) | (pIn[2] >> 6)];
    pOut[3] = kBase64Alphabet[pIn[2] & 63];
}

int Base64CharValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return c == '=' ? -1 : -2;
}

void Base64DecodeGroup(const char *pIn, BYTE *pOut)
{
    int v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = Base64CharValue(pIn[i]);
        if (v[i] < 0)
            v[i] = 0;
    }
    pOut[0] = static_cast<BYTE>((v[0] << 2) | (v[1] >> 4));
    pOut[1] = static_cast<BYTE>((v[1] << 4) | (v[2] >> 2));
    pOut[2] = static_cast<BYTE>((v[2] << 6) | v[3]);
}

char *Base64Encode(const BYTE *pData, DWORD cb, BOOL bLineBreaks, DWORD *pcbOut)
{
    size_t nGroups = cb / 3, nRest = cb % 3;
    size_t cbOut = 4 * nGroups + (nRest ? 4 : 0) + (bLineBreaks ? 2 * (nGroups / 18) : 0);
    char *pOut = AllocOutput<char>(cbOut);
    if (!pOut)
        return Refuse<char>(pcbOut);
    char *p = pOut;
    for (size_t g = 0; g < nGroups; ++g) {
        Base64EncodeGroup(pData + 3 * g, p);
        p += 4;
        if (bLineBreaks && (g + 1) % 18 == 0) {
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    if (nRest) {
        BYTE ab[3] = {pData[3 * nGroups], nRest == 2 ? pData[3 * nGroups + 1] : BYTE(0), 0};
        Base64EncodeGroup(ab, p);
        p[3] = '=';
        if (nRest == 1)
            p[2] = '=';
        p += 4;
    }
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

/*
 * text := { group | skipped }
 * group := four significant characters, pads ("=") counting as zero values
 * Every character outside the alphabet and "=" is skipped, so line breaks and blanks may stand
 * anywhere, a group included.  A group with pads gives 3 - pads bytes (pads counted up to two);
 * a group cut short by the end gives the whole bytes its characters carry.
 */
BYTE *Base64Decode(const char *pText, DWORD cch, DWORD *pcbOut)
{
    BYTE *pOut = AllocOutput<BYTE>(3 * ((static_cast<size_t>(cch) + 3) / 4));
    if (!pOut)
        return Refuse<BYTE>(pcbOut);
    /* Alphabet values, 64 for "=", 255 for the characters that are skipped. */
    static const struct Table {
        BYTE ab[256];
        Table()
        {
            for (int c = 0; c < 256; ++c) {
                int v = Base64CharValue(static_cast<char>(c));
                ab[c] = static_cast<BYTE>(v >= 0 ? v : v == -1 ? 64 : 255);
            }
        }
    } table;
    const auto *pIn = reinterpret_cast<const BYTE *>(pText);
    size_t n = 0;
    char group[4];
    int nHeld = 0, nPads = 0;
    for (DWORD i = 0; i < cch; ++i) {
        /* Whole groups of four alphabet characters, the bulk of any body, at once. */
        while (nHeld == 0 && cch - i >= 4) {
            BYTE a = table.ab[pIn[i]], b = table.ab[pIn[i + 1]], c = table.ab[pIn[i + 2]], d = table.ab[pIn[i + 3]];
            if ((a | b | c | d) >= 64)
                break;
            pOut[n] = static_cast<BYTE>(a << 2 | b >> 4);
            pOut[n + 1] = static_cast<BYTE>(b << 4 | c >> 2);
            pOut[n + 2] = static_cast<BYTE>(c << 6 | d);
            n += 3;
            i += 4;
        }
        if (i >= cch)
            break;
        int v = Base64CharValue(pText[i]);
        if (v == -2)
            continue;
        if (v == -1)
            ++nPads;
        group[nHeld++] = pText[i];
        if (nHeld == 4) {
            BYTE ab[3];
            Base64DecodeGroup(group, ab);
            int nKeep = 3 - (nPads > 2 ? 2 : nPads);
            std::memcpy(pOut + n, ab, nKeep);
            n += nKeep;
            nHeld = nPads = 0;
        }
    }
    if (nHeld - nPads >= 2) {
        int nChars = nHeld - nPads;
        for (int k = nHeld; k < 4; ++k)
            group[k] = 'A';
        BYTE ab[3];
        Base64DecodeGroup(group, ab);
        int nKeep = nChars * 6 / 8;
        std::memcpy(pOut + n, ab, nKeep);
        n += nKeep;
    }
    return FinishOutput(pOut, n, pcbOut);
}

/* ---- quoted-printable ---------------------------------------------------------------------- */

void QuotedPrintableEncodeByte(const BYTE **ppIn, char **ppOut)
{
    BYTE b = *(*ppIn)++;
    if (b == '\r' || b == '\n' || (b >= 33 && b <= 126 && b != '=' && b != '.'))
        *(*ppOut)++ = static_cast<char>(b);
    else
        WriteEscape('=', b, ppOut);
}

/* The Q form of encoded words: "_" for the blank; "?" is escaped too, since a bare "?" before
 * an escape reads as the word's end "?=", and so are CR and LF, which no word may hold.  '"'
 * and '\' are escaped as well: a word may stand inside a quoted parameter (a file name), where
 * either would have to be escaped with a backslash that readers then keep inside the word.  So
 * are the separators of address lists ("(),:;<>@[]"): a word may be a display name, and
 * readers that split the list before decoding its words would cut "M=FCller,_Hans" at the
 * comma. */
void QEncodeByte(const BYTE **ppIn, char **ppOut)
{
    BYTE b = *(*ppIn)++;
    if (b == ' ')
        *(*ppOut)++ = '_';
    else if (b >= 33 && b <= 126 && !std::strchr("=._?\"\\(),:;<>@[]", b))
        *(*ppOut)++ = static_cast<char>(b);
    else
        WriteEscape('=', b, ppOut);
}

char *QuotedPrintableEncode(const BYTE *pData, DWORD cb, DWORD *pcbOut)
{
    char *pOut = AllocOutput<char>(3 * static_cast<size_t>(cb));
    if (!pOut)
        return Refuse<char>(pcbOut);
    char *p = pOut;
    const BYTE *pIn = pData, *pEnd = pData + cb;
    while (pIn < pEnd)
        QuotedPrintableEncodeByte(&pIn, &p);
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

char *QuotedPrintableEncodeLines(const BYTE *pData, DWORD cb, BOOL bQ, DWORD *pcbOut)
{
    /* Each soft break follows at least 24 escapes' worth of output: 3 bytes in, 3 out. */
    size_t cbMax = 3 * static_cast<size_t>(cb);
    char *pOut = AllocOutput<char>(cbMax + 3 * (cbMax / 72 + 1));
    if (!pOut)
        return Refuse<char>(pcbOut);
    char *p = pOut;
    const BYTE *pIn = pData, *pEnd = pData + cb;
    int nColumn = 0;
    while (pIn < pEnd) {
        if (bQ) {
            QEncodeByte(&pIn, &p);
            continue;
        }
        BYTE b = *pIn;
        if (b == '\r' || b == '\n') {
            *p++ = static_cast<char>(*pIn++);
            if (b == '\n')
                nColumn = 0;
            continue;
        }
        char ab[3];
        char *pUnit = ab;
        QuotedPrintableEncodeByte(&pIn, &pUnit);
        int nUnit = static_cast<int>(pUnit - ab);
        /* A line holds at most 75 characters and the soft break's "=". */
        if (nColumn + nUnit > 75) {
            std::memcpy(p, "=\r\n", 3);
            p += 3;
            nColumn = 0;
        }
        std::memcpy(p, ab, nUnit);
        p += nUnit;
        nColumn += nUnit;
    }
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

void QuotedPrintableDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut)
{
    const char *p = *ppIn;
    if (*p != '=') {
        *(*ppOut)++ = static_cast<BYTE>(*p);
        *ppIn = p + 1;
        return;
    }
    if (pEnd - p >= 2 && p[1] == '\r') {
        *ppIn = p + (pEnd - p >= 3 && p[2] == '\n' ? 3 : 2);
        return;
    }
    if (pEnd - p >= 2 && p[1] == '\n') {
        *ppIn = p + 2;
        return;
    }
    /* An "=" not followed by two hexadecimal digits is no escape: it stands for itself and the
     * characters after it are read as text.  Mail holds many ("ref=od_", "href=" of an HTML
     * part written without encoding), and reading their next two characters as a byte turned
     * them into a NUL or another byte and ate the characters. */
    if (!IsHexEscapeStart(p, pEnd) || HexDigitValue(p[1]) < 0 || HexDigitValue(p[2]) < 0) {
        *(*ppOut)++ = '=';
        *ppIn = p + 1;
        return;
    }
    *(*ppOut)++ = static_cast<BYTE>(HexDigitValue(p[1]) * 16 + HexDigitValue(p[2]));
    *ppIn = p + 3;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte of a word is its lowest");

/* Copies the bytes before the next "=", which stand for themselves.  Runs between escapes are
 * short in accented text, so they go a word at a time rather than through memchr and memcpy:
 * each word is stored whole and the output advances to its first "=" (the output never runs
 * ahead of the input, so a word read from the input always fits); the last few bytes go one
 * by one. */
void CopyPlainRun(const char **ppIn, const char *pEnd, BYTE **ppOut)
{
    const char *pIn = *ppIn;
    BYTE *p = *ppOut;
    for (;;) {
        if (pEnd - pIn < 8) {
            while (pIn < pEnd && *pIn != '=')
                *p++ = static_cast<BYTE>(*pIn++);
            break;
        }
        uint64_t w;
        std::memcpy(&w, pIn, 8);
        std::memcpy(p, &w, 8);
        /* A byte of x is zero where w holds "="; the lowest flagged byte is always a true one. */
        const uint64_t x = w ^ 0x3D3D3D3D3D3D3D3Dull;
        const uint64_t m = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        if (m) {
            const int n = __builtin_ctzll(m) / 8;
            pIn += n;
            p += n;
            break;
        }
        pIn += 8;
        p += 8;
    }
    *ppIn = pIn;
    *ppOut = p;
}

BYTE *QuotedPrintableDecode(const char *pText, DWORD cch, DWORD *pcbOut)
{
    BYTE *pOut = AllocOutput<BYTE>(cch);
    if (!pOut)
        return Refuse<BYTE>(pcbOut);
    BYTE *p = pOut;
    const char *pIn = pText, *pEnd = pText + cch;
    while (pIn < pEnd) {
        CopyPlainRun(&pIn, pEnd, &p);
        if (pIn < pEnd)
            QuotedPrintableDecodeChar(&pIn, pEnd, &p);
    }
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

/* ---- URL form ------------------------------------------------------------------------------ */

void UrlEncodeByte(const BYTE **ppIn, char **ppOut)
{
    BYTE b = *(*ppIn)++;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
        *(*ppOut)++ = static_cast<char>(b);
    else if (b == ' ')
        *(*ppOut)++ = '+';
    else
        WriteEscape('%', b, ppOut);
}

char *UrlEncode(const BYTE *pData, DWORD cb, DWORD *pcbOut)
{
    char *pOut = AllocOutput<char>(3 * static_cast<size_t>(cb));
    if (!pOut)
        return Refuse<char>(pcbOut);
    char *p = pOut;
    const BYTE *pIn = pData, *pEnd = pData + cb;
    while (pIn < pEnd)
        UrlEncodeByte(&pIn, &p);
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

void UrlDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut)
{
    const char *p = *ppIn;
    if (*p == '%' && IsHexEscapeStart(p, pEnd)) {
        *(*ppOut)++ = TwoCharHex(p + 1);
        *ppIn = p + 3;
        return;
    }
    *(*ppOut)++ = static_cast<BYTE>(*p == '+' ? ' ' : *p);
    *ppIn = p + 1;
}

BYTE *UrlDecode(const char *pText, DWORD cch, DWORD *pcbOut)
{
    BYTE *pOut = AllocOutput<BYTE>(cch);
    if (!pOut)
        return Refuse<BYTE>(pcbOut);
    BYTE *p = pOut;
    const char *pIn = pText, *pEnd = pText + cch;
    while (pIn < pEnd)
        UrlDecodeChar(&pIn, pEnd, &p);
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

/* ---- hexadecimal ---------------------------------------------------------------------------- */

void HexEncodeByte(const BYTE **ppIn, char **ppOut)
{
    BYTE b = *(*ppIn)++;
    char *p = *ppOut;
    p[0] = kHexDigits[b >> 4];
    p[1] = kHexDigits[b & 15];
    *ppOut = p + 2;
}

char *HexEncode(const BYTE *pData, DWORD cb, BOOL bLineBreaks, DWORD *pcbOut)
{
    (void)bLineBreaks;
    char *pOut = AllocOutput<char>(2 * static_cast<size_t>(cb));
    if (!pOut)
        return Refuse<char>(pcbOut);
    char *p = pOut;
    const BYTE *pIn = pData, *pEnd = pData + cb;
    while (pIn < pEnd)
        HexEncodeByte(&pIn, &p);
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

/* A CR, with the LF right after it, ends a line of digits and is kept in the output; an LF
 * of its own is skipped. */
void HexDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut)
{
    const char *p = *ppIn;
    if (*p == '\r') {
        *(*ppOut)++ = '\r';
        ++p;
        if (p < pEnd && *p == '\n') {
            *(*ppOut)++ = '\n';
            ++p;
        }
        *ppIn = p;
        return;
    }
    if (*p == '\n') {
        *ppIn = p + 1;
        return;
    }
    if (pEnd - p < 2) {
        /* A lone digit at the very end: copied as it stands. */
        *(*ppOut)++ = static_cast<BYTE>(*p);
        *ppIn = p + 1;
        return;
    }
    *(*ppOut)++ = TwoCharHex(p);
    *ppIn = p + 2;
}

BYTE *HexDecode(const char *pText, DWORD cch, DWORD *pcbOut)
{
    BYTE *pOut = AllocOutput<BYTE>(cch);
    if (!pOut)
        return Refuse<BYTE>(pcbOut);
    BYTE *p = pOut;
    const char *pIn = pText, *pEnd = pText + cch;
    while (pIn < pEnd)
        HexDecodeChar(&pIn, pEnd, &p);
    return FinishOutput(pOut, static_cast<size_t>(p - pOut), pcbOut);
}

/* ---- charsets and code pages -------------------------------------------------------------- */

namespace {

struct CharsetRow {
    const char *pszName;
    UINT uCodePage;
};

/* The names of the code pages the platform converts.  ISO-8859-1 and US-ASCII stay on 1252,
 * which holds both. */
const CharsetRow kCharsets[] = {
    {"UTF-8", 65001},        {"UNICODE-1-1-UTF-7", 65000}, {"UTF-7", 65000},
    {"GB2312", 936},         {"GBK", 936},                 {"SHIFT_JIS", 932},
    {"EUC-KR", 949},         {"BIG5", 950},                {"WINDOWS-1250", 1250},
    {"WINDOWS-1251", 1251},  {"WINDOWS-1252", 1252},       {"WINDOWS-1253", 1253},
    {"WINDOWS-1254", 1254},  {"WINDOWS-1255", 1255},       {"WINDOWS-1256", 1256},
    {"WINDOWS-1257", 1257},  {"WINDOWS-1258", 1258},       {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},   {"ISO-8859-4", 28594},        {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},   {"ISO-8859-7", 28597},        {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},   {"ISO-8859-10", 28600},       {"ISO-8859-11", 28601},
    {"ISO-8859-13", 28603},  {"ISO-8859-14", 28604},       {"ISO-8859-15", 28605},
    {"ISO-8859-16", 28606},
    /* Other names mail carries for the same pages (Outlook labels Korean ks_c_5601-1987, many
     * writers spell utf8 or cp1251): read as 1252 they gave mojibake where other readers read
     * the text. */
    {"UTF8", 65001},         {"KS_C_5601-1987", 949},      {"CP949", 949},
    {"CP936", 936},          {"CP932", 932},               {"MS932", 932},
    {"CP950", 950},          {"CP1250", 1250},             {"CP1251", 1251},
    {"CP1253", 1253},        {"CP1254", 1254},             {"CP1255", 1255},
    {"CP1256", 1256},        {"CP1257", 1257},             {"CP1258", 1258},
    {"TIS-620", 874},        {"WINDOWS-874", 874},
};

} // namespace

UINT CodePageFromCharsetName(const char *pszName, int cch)
{
    if (!pszName)
        return 1252;
    if (cch < 0)
        cch = static_cast<int>(std::strlen(pszName));
    for (const CharsetRow &row : kCharsets) {
        if (EqualsNoCase(pszName, cch, row.pszName))
            return row.uCodePage;
    }
    return 1252;
}

UINT ChooseTextCodePage(const WCHAR *pszText, int cch)
{
    int n = Length(pszText, cch);
    bool bAscii = true;
    for (int i = 0; i < n; ++i) {
        if (pszText[i] >= 128) {
            bAscii = false;
            if (!bCharInCp1252(pszText[i]))
                return 65001;
        }
    }
    return bAscii ? 0 : 1252;
}

/* ---- encoded words ------------------------------------------------------------------------ */

namespace {

const char *FindPair(const char *p, const char *pEnd, char a, char b)
{
    for (; pEnd - p >= 2; ++p) {
        if (p[0] == a && p[1] == b)
            return p;
    }
    return nullptr;
}

/* Bytes in a code page appended as UTF-16; 1252 when the code page gives nothing. */
void AppendConverted(const char *p, int cb, UINT uCodePage, std::u16string &out)
{
    if (cb <= 0)
        return;
    /* ASCII reads the same in Windows-1252 and UTF-8: widened directly, the common case. */
    if (uCodePage == 1252 || uCodePage == 65001) {
        int i = 0;
        while (i < cb && static_cast<BYTE>(p[i]) < 0x80)
            ++i;
        if (i == cb) {
            size_t nAt = out.size();
            out.resize(nAt + static_cast<size_t>(cb));
            for (int k = 0; k < cb; ++k)
                out[nAt + static_cast<size_t>(k)] = static_cast<char16_t>(p[k]);
            return;
        }
    }
    if (uCodePage != 1252) {
        int cch = MultiByteToWideChar(uCodePage, 0, p, cb, nullptr, 0);
        if (cch > 0) {
            size_t nAt = out.size();
            out.resize(nAt + static_cast<size_t>(cch));
            cch = MultiByteToWideChar(uCodePage, 0, p, cb, reinterpret_cast<WCHAR *>(&out[nAt]), cch);
            out.resize(nAt + static_cast<size_t>(cch > 0 ? cch : 0));
            if (cch > 0)
                return;
        }
    }
    size_t nAt = out.size();
    out.resize(nAt + static_cast<size_t>(cb));
    int cch = MultiByteToWideChar(1252, 0, p, cb, reinterpret_cast<WCHAR *>(&out[nAt]), cb);
    out.resize(nAt + static_cast<size_t>(cch > 0 ? cch : 0));
}

bool IsBlankRun(const char *p, int cch)
{
    for (int i = 0; i < cch; ++i) {
        if (p[i] != ' ' && p[i] != '\t')
            return false;
    }
    return true;
}

/* Adjacent encoded words of one charset are decoded as one run of bytes: writers cut a long
 * text into words by bytes, and a character cut between two words ("=?utf-8?b?4oI=?=
 * =?utf-8?b?rA==?=" for the euro sign) is whole only in the joined bytes. */
struct WordRun {
    std::string bytes;
    UINT uCodePage = 1252;

    void Flush(std::u16string &out)
    {
        AppendConverted(bytes.data(), static_cast<int>(bytes.size()), uCodePage, out);
        bytes.clear();
    }
};

void DecodeWords(const char *pValue, int cch, std::u16string &out)
{
    const char *p = pValue, *pEnd = pValue + cch;
    bool bAfterWord = false;
    WordRun run;
    while (p < pEnd) {
        int cchBefore = 0, cchInner = 0;
        const char *pInner = nullptr, *pAfter = nullptr;
        if (!FindEncodedWord(p, static_cast<int>(pEnd - p), &cchBefore, &pInner, &cchInner, &pAfter))
            break;
        /* Blanks between two adjacent encoded words are no part of the text. */
        bool bAdjacent = bAfterWord && IsBlankRun(p, cchBefore);
        if (!bAdjacent) {
            run.Flush(out);
            AppendConverted(p, cchBefore, 1252, out);
        }
        /* "=??=" carries no charset and no text: it stays as written, and so does the rest of
         * the value after it. */
        if (cchInner == 0) {
            run.Flush(out);
            const char *pWord = p + cchBefore;
            AppendConverted(pWord, static_cast<int>(pAfter - pWord), 1252, out);
            p = pAfter;
            bAfterWord = false;
            continue;
        }
        UINT uCodePage = 1252;
        char cLetter = 0;
        const char *pEncoded = nullptr;
        int cchEncoded = 0;
        SplitEncodedWord(pInner, cchInner, &uCodePage, &cLetter, &pEncoded, &cchEncoded);
        if (uCodePage != run.uCodePage)
            run.Flush(out);
        run.uCodePage = uCodePage;
        BYTE *pBytes = nullptr;
        DWORD cbBytes = 0;
        if (cLetter == 'B' || cLetter == 'b') {
            pBytes = Base64Decode(pEncoded, static_cast<DWORD>(cchEncoded), &cbBytes);
        } else if (cLetter == 'Q' || cLetter == 'q') {
            std::string text(pEncoded, static_cast<size_t>(cchEncoded));
            for (char &c : text) {
                if (c == '_')
                    c = ' ';
            }
            pBytes = QuotedPrintableDecode(text.data(), static_cast<DWORD>(text.size()), &cbBytes);
        } else {
            run.bytes.append(pEncoded, static_cast<size_t>(cchEncoded));
        }
        if (pBytes) {
            run.bytes.append(reinterpret_cast<const char *>(pBytes), cbBytes);
            std::free(pBytes);
        }
        p = pAfter;
        bAfterWord = true;
    }
    run.Flush(out);
    AppendConverted(p, static_cast<int>(pEnd - p), 1252, out);
}

void AssignWide(const std::u16string &s, CXWideBuffer &text)
{
    text.AssignN(reinterpret_cast<const WCHAR *>(s.data()), static_cast<int>(s.size()));
}

} // namespace

/*
 * word := "=?" charset "?" letter "?" encoded "?="
 * The word ends at the first "?=" after the "?" that follows its letter, so an encoded text
 * that begins with an escape ("?Q?=E9") is not cut at "?=".  A malformed word (no letter and
 * third "?") ends at the first "?=" after its "=?".
 */
BOOL FindEncodedWord(const char *pText, int cch, int *pcchBefore, const char **ppInner, int *pcchInner,
                     const char **ppAfter)
{
    const char *pEnd = pText + (cch > 0 ? cch : 0);
    const char *pStart = FindPair(pText, pEnd, '=', '?');
    if (!pStart)
        return FALSE;
    const char *pInner = pStart + 2;
    const char *pClose = nullptr;
    const char *pQuestion = static_cast<const char *>(std::memchr(pInner, '?', static_cast<size_t>(pEnd - pInner)));
    if (pQuestion && pEnd - pQuestion >= 3 && pQuestion[2] == '?')
        pClose = FindPair(pQuestion + 3, pEnd, '?', '=');
    else
        pClose = FindPair(pInner, pEnd, '?', '=');
    if (!pClose)
        return FALSE;
    *pcchBefore = static_cast<int>(pStart - pText);
    *ppInner = pInner;
    *pcchInner = static_cast<int>(pClose - pInner);
    *ppAfter = pClose + 2;
    return TRUE;
}

void SplitEncodedWord(const char *pInner, int cchInner, UINT *puCodePage, char *pcLetter,
                      const char **ppEncoded, int *pcchEncoded)
{
    const char *pEnd = pInner + cchInner;
    const char *pFirst = static_cast<const char *>(std::memchr(pInner, '?', static_cast<size_t>(cchInner)));
    *puCodePage = 1252;
    *pcLetter = 0;
    if (!pFirst) {
        *ppEncoded = pInner;
        *pcchEncoded = cchInner;
        return;
    }
    const char *pSecond = pFirst + 1 < pEnd
                              ? static_cast<const char *>(std::memchr(pFirst + 1, '?', static_cast<size_t>(pEnd - pFirst - 1)))
                              : nullptr;
    if (!pSecond) {
        *ppEncoded = pFirst + 1;
        *pcchEncoded = static_cast<int>(pEnd - pFirst - 1);
        return;
    }
    /* A language after "*" (RFC 2231) is no part of the charset's name. */
    const char *pNameEnd = static_cast<const char *>(std::memchr(pInner, '*', static_cast<size_t>(pFirst - pInner)));
    *puCodePage = CodePageFromCharsetName(pInner, static_cast<int>((pNameEnd ? pNameEnd : pFirst) - pInner));
    *pcLetter = pFirst + 1 < pSecond ? pFirst[1] : 0;
    *ppEncoded = pSecond + 1;
    *pcchEncoded = static_cast<int>(pEnd - pSecond - 1);
}

void DecodeEncodedWords(const char *pValue, int cch, CXWideBuffer &text)
{
    if (!pValue)
        return;
    if (cch < 0)
        cch = static_cast<int>(std::strlen(pValue));
    try {
        std::u16string out;
        if (text.Text())
            out.assign(reinterpret_cast<const char16_t *>(text.Text()), static_cast<size_t>(text.Length()));
        DecodeWords(pValue, cch, out);
        AssignWide(out, text);
    } catch (const std::bad_alloc &) {
    }
}

void DecodeHeaderValue(const char *pValue, int cch, CXWideBuffer &text)
{
    text.Clear();
    if (!pValue)
        return;
    if (cch < 0)
        cch = static_cast<int>(std::strlen(pValue));
    try {
        /* Unfolding takes out the line breaks only: the blank that starts a continuation line
         * is part of the value ("Doe,\r\n John" is "Doe, John"), while blanks between two encoded
         * words go as the words are decoded.  The value loses one leading blank or tab, the one
         * after the header's colon, and a line break before it when the value starts on the
         * header's second line. */
        std::string unfolded;
        unfolded.reserve(static_cast<size_t>(cch));
        const char *p = pValue, *pEnd = pValue + cch;
        if (pEnd - p >= 2 && p[0] == '\r' && p[1] == '\n')
            p += 2;
        if (p < pEnd && (*p == ' ' || *p == '\t'))
            ++p;
        while (p < pEnd) {
            const char *pBreak = FindPair(p, pEnd, '\r', '\n');
            const char *pLineEnd = pBreak ? pBreak : pEnd;
            unfolded.append(p, static_cast<size_t>(pLineEnd - p));
            p = pBreak ? pBreak + 2 : pEnd;
        }
        std::u16string out;
        DecodeWords(unfolded.data(), static_cast<int>(unfolded.size()), out);
        AssignWide(out, text);
    } catch (const std::bad_alloc &) {
    }
}

namespace {

/* One word of a slice's bytes; its length in characters. */
void WriteWord(const std::string &bytes, bool bB, bool bUtf8, bool bCp1252Only, std::string &word)
{
    word = bUtf8 ? "=?UTF-8?" : (bCp1252Only ? "=?windows-1252?" : "=?ISO-8859-1?");
    word += bB ? "B?" : "Q?";
    DWORD cb = 0;
    char *pEncoded = bB ? Base64Encode(reinterpret_cast<const BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()), FALSE, &cb)
                        : QuotedPrintableEncodeLines(reinterpret_cast<const BYTE *>(bytes.data()),
                                                     static_cast<DWORD>(bytes.size()), TRUE, &cb);
    if (pEncoded) {
        word.append(pEncoded, cb);
        std::free(pEncoded);
    }
    word += "?=";
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }

std::string ToBytes(const WCHAR *p, int cch, UINT uCodePage)
{
    std::string bytes;
    if (cch <= 0)
        return bytes;
    int cb = WideCharToMultiByte(uCodePage, 0, p, cch, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return bytes;
    bytes.resize(static_cast<size_t>(cb));
    cb = WideCharToMultiByte(uCodePage, 0, p, cch, &bytes[0], cb, nullptr, nullptr);
    bytes.resize(static_cast<size_t>(cb > 0 ? cb : 0));
    return bytes;
}

/* Whether an ASCII text holds "=?": written as it stands, readers would take "=?utf-8?q?x?="
 * in it for an encoded word and read "x", so such a text goes as words too, where the "=" and
 * "?" are escapes. */
bool HoldsWordOpener(const WCHAR *pszText, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        if (pszText[i] == u'=' && pszText[i + 1] == u'?')
            return true;
    }
    return false;
}

/*
 * text := word { CR LF TAB word }
 * Slices of at most 30 characters; a slice whose word would pass 75 characters is shortened,
 * and none ends between the halves of a surrogate pair.
 */
void EncodeWords(const WCHAR *pszText, int cch, bool bB, bool bAlways, CXAnsiBuffer &out)
{
    out.Clear();
    int n = Length(pszText, cch);
    UINT uCodePage = ChooseTextCodePage(pszText, n);
    if (uCodePage == 0 && (bAlways || HoldsWordOpener(pszText, n)) && n > 0)
        uCodePage = 1252;
    if (uCodePage == 0) {
        std::string ascii = ToBytes(pszText, n, 1252);
        out.AssignN(ascii.data(), static_cast<int>(ascii.size()));
        return;
    }
    bool bUtf8 = uCodePage == 65001;
    /* Windows-1252's own characters at 0x80-0x9F are control codes in ISO-8859-1. */
    std::string all = bUtf8 ? std::string() : ToBytes(pszText, n, 1252);
    bool bCp1252Only = false;
    for (char c : all) {
        if (static_cast<BYTE>(c) >= 0x80 && static_cast<BYTE>(c) <= 0x9F)
            bCp1252Only = true;
    }
    std::string result, word;
    for (int i = 0; i < n;) {
        int k = n - i < 30 ? n - i : 30;
        for (;;) {
            if (i + k < n && IsHighSurrogate(pszText[i + k - 1]) && k > 1)
                --k;
            WriteWord(ToBytes(pszText + i, k, uCodePage), bB, bUtf8, bCp1252Only, word);
            if (word.size() <= 75 || k == 1)
                break;
            --k;
        }
        if (i > 0)
            result += "\r\n\t";
        result += word;
        i += k;
    }
    out.AssignN(result.data(), static_cast<int>(result.size()));
}

} // namespace

void EncodeWordB(const WCHAR *pszText, int cch, CXAnsiBuffer &out)
{
    try {
        EncodeWords(pszText, cch, true, false, out);
    } catch (const std::bad_alloc &) {
        out.Clear();
    }
}

void EncodeWordQ(const WCHAR *pszText, int cch, CXAnsiBuffer &out)
{
    try {
        EncodeWords(pszText, cch, false, false, out);
    } catch (const std::bad_alloc &) {
        out.Clear();
    }
}

void EncodeWordQAlways(const WCHAR *pszText, int cch, CXAnsiBuffer &out)
{
    try {
        EncodeWords(pszText, cch, false, true, out);
    } catch (const std::bad_alloc &) {
        out.Clear();
    }
}
