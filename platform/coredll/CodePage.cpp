/*
 * Code pages: MultiByteToWideChar and WideCharToMultiByte with the conventions the device's
 * callers rely on: a length of -1 reads up to and including the NUL (the result counts it), a
 * destination size of 0 asks for the size needed, a destination too small fails with 122,
 * characters outside an 8-bit code page become its default character and raise the caller's
 * used-default flag, and ill-formed input becomes a replacement character unless the caller
 * asked for an error (1113).
 *
 * Each code page is one row of kCodePages: a decoder and an encoder.  Windows-1252 and UTF-8
 * are done here; 932, 950 and 1361 through tables generated from Python's codecs, which carry
 * the device's mappings where the host's converters differ (CodePageTables.h); the others go
 * through iconv under their iconv name, wrapped so that they keep the same conventions.
 *
 * The other single-byte code pages (437, 874, 1250-1258 and the ISO 8859 pages 28592-28606)
 * are read into a 256-entry table from iconv once per process and converted through it.  As
 * on the device, a byte of 0x80-0x9F that such a code page leaves undefined stands for the code
 * point of the same value (and back); any other undefined byte is ill-formed input.  No code
 * page substitutes look-alike characters ("best fit"): a character that a code page lacks
 * always becomes the default character.
 */
#include "CodePageTables.h"
#include "Utf.h"

#include <windows.h>

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "iconv is fed char16_t text as UTF-16LE");

constexpr UINT kAnsiCodePage = 1252;
constexpr UINT kOemCodePage = 437;

/* Flags each direction accepts (winnls.h values); anything else answers ERROR_INVALID_FLAGS. */
constexpr DWORD kMbComposite = 0x00000002;
constexpr DWORD kMbUseGlyphChars = 0x00000004;
constexpr DWORD kWcDiscardNs = 0x00000010;
constexpr DWORD kWcSepChars = 0x00000020;
constexpr DWORD kMbFlags8Bit = MB_PRECOMPOSED | kMbComposite | kMbUseGlyphChars | MB_ERR_INVALID_CHARS;
constexpr DWORD kWcFlags8Bit = WC_COMPOSITECHECK | kWcDiscardNs | kWcSepChars | WC_DEFAULTCHAR |
                               WC_NO_BEST_FIT_CHARS;
constexpr UINT kCodePageUtf7 = 65000;

/* What an encoder needs to know about the caller's default character. */
struct DefaultChar {
    std::string bytes;  // what replaces a character that the code page lacks
    bool fUsed = false; // set by the encoder when it replaced something
};

typedef bool (*PFN_DECODE)(const struct CodePage &cp, const uint8_t *p, size_t n, std::u16string &out);
typedef bool (*PFN_ENCODE)(const struct CodePage &cp, const char16_t *p, size_t n, DefaultChar &def,
                           std::string &out);

/* A single byte that the device's code page defines and iconv's table does not. */
struct ByteExtra {
    uint8_t b;
    char16_t c;
};

struct CodePage {
    UINT uCodePage;
    const char *pszIconvName; // null for the code pages done here
    PFN_DECODE pfnDecode;     // false when some input had no mapping and was replaced
    PFN_ENCODE pfnEncode;     // false when ill-formed UTF-16 was replaced
    bool fUnicode;            // UTF-8: no default character, other flags
    bool fDoubleByte;         // an undecodable lead byte takes its trail byte along
    const char *pszDefaultChar;
    char16_t wcUnicodeDefault; // what an undecodable byte sequence becomes
    const ByteExtra *pExtras;  // completes iconv's table; ends with {0, 0}
};

/* Finds the extra that matches a byte (fByte) or a character; null when none does. */
const ByteExtra *FindExtra(const CodePage &cp, uint8_t b, char16_t c, bool fByte)
{
    for (const ByteExtra *p = cp.pExtras; p != nullptr && p->c != 0; ++p) {
        if (fByte ? p->b == b : p->c == c)
            return p;
    }
    return nullptr;
}

/* ---- Windows-1252 ---------------------------------------------------------------------- */

/* The 0x80-0x9F row of the published Windows-1252 code page.  Its five undefined bytes (0x81,
 * 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same value, and back; every byte
 * outside this row maps to the code point of the same value. */
const char16_t kCp1252Row80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

bool Cp1252Decode(const CodePage &, const uint8_t *p, size_t n, std::u16string &out)
{
    for (size_t i = 0; i < n; ++i)
        out.push_back(p[i] >= 0x80 && p[i] <= 0x9F ? kCp1252Row80[p[i] - 0x80] : char16_t(p[i]));
    return true;
}

/* The byte for a character, or -1 when Windows-1252 lacks it. */
int Cp1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i) {
        if (kCp1252Row80[i] == c)
            return 0x80 + i;
    }
    return -1;
}

bool Cp1252Encode(const CodePage &, const char16_t *p, size_t n, DefaultChar &def, std::string &out)
{
    for (size_t i = 0; i < n; ++i) {
        int b = Cp1252Byte(p[i]);
        if (b < 0) {
            out += def.bytes;
            def.fUsed = true;
            continue;
        }
        out.push_back(static_cast<char>(b));
    }
    return true;
}

/* ---- UTF-8 ----------------------------------------------------------------------------- */

bool Utf8Decode(const CodePage &, const uint8_t *p, size_t n, std::u16string &out)
{
    return kp::AppendUtf16(p, n, out);
}

bool Utf8Encode(const CodePage &, const char16_t *p, size_t n, DefaultChar &, std::string &out)
{
    return kp::AppendUtf8(p, n, out);
}

/* ---- iconv ----------------------------------------------------------------------------- */

/* Thrown (and caught at the entry points) when the host's iconv lacks a code page: the caller
 * sees the answer for an unknown code page. */
struct CodePageUnavailable {};

/* One iconv conversion descriptor, closed on every path. */
class IconvHandle {
public:
    IconvHandle(const char *pszTo, const char *pszFrom) : m_cd(iconv_open(pszTo, pszFrom)) {}
    ~IconvHandle()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    /* Converts as much as it can; answers errno (0 when all input was consumed). */
    int Convert(const char *&pIn, size_t &cbIn, std::string &out)
    {
        char buffer[256];
        while (cbIn > 0) {
            char *pIn2 = const_cast<char *>(pIn);
            char *pOut = buffer;
            size_t cbOut = sizeof buffer;
            size_t r = iconv(m_cd, &pIn2, &cbIn, &pOut, &cbOut);
            int err = r == static_cast<size_t>(-1) ? errno : 0;
            pIn = pIn2;
            out.append(buffer, pOut - buffer);
            if (err != 0 && err != E2BIG)
                return err;
        }
        return 0;
    }
    /* Ends a stateful encoding (UTF-7 closes its base64 run). */
    void Flush(std::string &out)
    {
        char buffer[16];
        char *pOut = buffer;
        size_t cbOut = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &pOut, &cbOut);
        out.append(buffer, pOut - buffer);
    }

private:
    iconv_t m_cd;
};

bool IconvDecode(const CodePage &cp, const uint8_t *p, size_t n, std::u16string &out)
{
    IconvHandle cd("UTF-16LE", cp.pszIconvName);
    if (!cd.IsOpen())
        throw CodePageUnavailable();
    bool fClean = true;
    const char *pIn = reinterpret_cast<const char *>(p);
    size_t cbIn = n;
    std::string utf16;
    while (cbIn > 0) {
        if (cd.Convert(pIn, cbIn, utf16) == 0)
            break;
        const uint8_t *pByte = reinterpret_cast<const uint8_t *>(pIn);
        if (const ByteExtra *pExtra = FindExtra(cp, pByte[0], 0, true)) {
            utf16.append(reinterpret_cast<const char *>(&pExtra->c), 2);
            ++pIn;
            --cbIn;
            continue;
        }
        // Undecodable: one default character for the sequence, then go on after it.
        fClean = false;
        utf16.append(reinterpret_cast<const char *>(&cp.wcUnicodeDefault), 2);
        size_t cbSkip = cp.fDoubleByte && pByte[0] >= 0x81 && cbIn >= 2 && pByte[1] >= 0x40 ? 2 : 1;
        pIn += cbSkip;
        cbIn -= cbSkip;
    }
    // Bytes that decode to nothing at all (a UTF-7 run cut short, "+A") are ill-formed input:
    // the replacement character, as for any other, so that the call never answers 0 without
    // an error.
    if (utf16.empty() && n > 0) {
        utf16.append(reinterpret_cast<const char *>(&cp.wcUnicodeDefault), 2);
        fClean = false;
    }
    const char16_t *pUnits = reinterpret_cast<const char16_t *>(utf16.data());
    out.append(pUnits, utf16.size() / 2);
    return fClean;
}

bool IconvEncode(const CodePage &cp, const char16_t *p, size_t n, DefaultChar &def, std::string &out)
{
    IconvHandle cd(cp.pszIconvName, "UTF-16LE");
    if (!cd.IsOpen())
        throw CodePageUnavailable();
    bool fClean = true;
    const char *pIn = reinterpret_cast<const char *>(p);
    size_t cbIn = n * 2;
    while (cbIn > 0) {
        if (cd.Convert(pIn, cbIn, out) == 0)
            break;
        char16_t c;
        memcpy(&c, pIn, 2);
        size_t cbSkip = 2;
        if (const ByteExtra *pExtra = FindExtra(cp, 0, c, false)) {
            out.push_back(static_cast<char>(pExtra->b));
            pIn += cbSkip;
            cbIn -= cbSkip;
            continue;
        }
        if (cp.fUnicode) {
            // UTF-7 carries every character; only a lone surrogate stops iconv: U+FFFD instead.
            const char16_t kReplacement = 0xFFFD;
            const char *pRep = reinterpret_cast<const char *>(&kReplacement);
            size_t cbRep = 2;
            cd.Convert(pRep, cbRep, out);
            fClean = false;
            pIn += cbSkip;
            cbIn -= cbSkip;
            continue;
        }
        // A character the code page lacks, or a surrogate: the default character, one for each
        // UTF-16 unit (a pair outside the code page gives two), as the single-byte pages do.
        out += def.bytes;
        def.fUsed = true;
        pIn += cbSkip;
        cbIn -= cbSkip;
    }
    cd.Flush(out);
    return fClean;
}

/* ---- single-byte code pages through a table ---------------------------------------------- */

/* A single-byte code page read from iconv: the character of each byte (0 for an undefined
 * byte other than 0x00). */
struct SbcsTable {
    char16_t ac[256];
};

/* The tables of kCodePages' single-byte rows, built on first use and kept for the process. */
const SbcsTable *GetSbcsTable(const CodePage &cp);

bool SbcsDecode(const CodePage &cp, const uint8_t *p, size_t n, std::u16string &out)
{
    const SbcsTable *pTable = GetSbcsTable(cp);
    if (pTable == nullptr)
        throw CodePageUnavailable();
    bool fClean = true;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = pTable->ac[p[i]];
        if (c == 0 && p[i] != 0) {
            c = cp.wcUnicodeDefault;
            fClean = false;
        }
        out.push_back(c);
    }
    return fClean;
}

bool SbcsEncode(const CodePage &cp, const char16_t *p, size_t n, DefaultChar &def, std::string &out)
{
    const SbcsTable *pTable = GetSbcsTable(cp);
    if (pTable == nullptr)
        throw CodePageUnavailable();
    for (size_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        int b = c < 0x80 && pTable->ac[c] == c ? c : -1;
        for (int j = 0x80; b < 0 && c != 0 && j < 256; ++j) {
            if (pTable->ac[j] == c)
                b = j;
        }
        for (int j = 1; b < 0 && c != 0 && j < 0x80; ++j) {
            if (pTable->ac[j] == c)
                b = j;
        }
        if (b < 0 && c == 0)
            b = 0;
        if (b < 0) {
            out += def.bytes;
            def.fUsed = true;
            continue;
        }
        out.push_back(static_cast<char>(b));
    }
    return true;
}

/* ---- double-byte code pages: decoding through a table ------------------------------------ */

/* Lead bytes 0x81-0xFE, trail bytes 0x30-0xFE: every pair any of these code pages defines. */
constexpr int kFirstLead = 0x81;
constexpr int kLeadCount = 0xFF - kFirstLead;
constexpr int kFirstTrail = 0x30;
constexpr int kTrailCount = 0xFF - kFirstTrail;

/* A double-byte code page read from iconv once: the character of each single byte and of each
 * pair (0: undefined).  Decoding goes through this table rather than iconv itself, because the
 * host's converters are not all safe on arbitrary input (its UHC converter reads out of bounds
 * on some undefined pairs); encoding, from well-formed UTF-16, still goes through iconv. */
struct DbcsTable {
    char16_t acSingle[256];
    bool afLead[256];
    char16_t aacPair[kLeadCount][kTrailCount];
};

const DbcsTable *GetDbcsTable(const CodePage &cp);

bool DbcsDecode(const CodePage &cp, const uint8_t *p, size_t n, std::u16string &out)
{
    const DbcsTable *pTable = GetDbcsTable(cp);
    if (pTable == nullptr)
        throw CodePageUnavailable();
    bool fClean = true;
    for (size_t i = 0; i < n;) {
        uint8_t b = p[i];
        if (pTable->afLead[b] && i + 1 < n && p[i + 1] >= kFirstTrail && p[i + 1] != 0xFF &&
            pTable->aacPair[b - kFirstLead][p[i + 1] - kFirstTrail] != 0) {
            out.push_back(pTable->aacPair[b - kFirstLead][p[i + 1] - kFirstTrail]);
            i += 2;
            continue;
        }
        if (pTable->acSingle[b] != 0 || b == 0) {
            out.push_back(pTable->acSingle[b]);
            ++i;
            continue;
        }
        // Undecodable: one default character for the sequence, a lead byte taking its trail.
        fClean = false;
        out.push_back(cp.wcUnicodeDefault);
        i += pTable->afLead[b] && i + 1 < n && p[i + 1] >= 0x40 ? 2 : 1;
    }
    return fClean;
}

/* ---- the generated tables: 932, 950 and 1361 ----------------------------------------------- */

/* The code a generated table gives a character, or -1 when the page lacks it. */
int GeneratedCode(const kp::STCodeTable &table, char16_t c)
{
    size_t lo = 0, hi = table.cEncode;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (table.pEncode[mid].c < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < table.cEncode && table.pEncode[lo].c == c ? table.pEncode[lo].uCode : -1;
}

bool GeneratedEncode(const CodePage &cp, const char16_t *p, size_t n, DefaultChar &def, std::string &out)
{
    const kp::STCodeTable *pTable = kp::FindGeneratedCodeTable(cp.uCodePage);
    if (pTable == nullptr)
        throw CodePageUnavailable();
    for (size_t i = 0; i < n; ++i) {
        // A surrogate is never in these pages: one default character for each unit.
        int code = p[i] >= 0xD800 && p[i] <= 0xDFFF ? -1 : GeneratedCode(*pTable, p[i]);
        if (code < 0) {
            out += def.bytes;
            def.fUsed = true;
        } else if (code > 0xFF) {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        } else {
            out.push_back(static_cast<char>(code));
        }
    }
    return true;
}

/* ---- the table and the common conventions ----------------------------------------------- */

const CodePage kCodePages[] = {
    {1252, nullptr, Cp1252Decode, Cp1252Encode, false, false, "?", 0x003F, nullptr},
    {CP_UTF8, nullptr, Utf8Decode, Utf8Encode, true, false, nullptr, 0xFFFD, nullptr},
    // Japanese, Windows flavour (0x5C is the backslash, NEC and IBM extensions included; of two
    // codes for one character the encoder answers the IBM one).  An undecodable sequence
    // becomes U+30FB, the code page's default Unicode character.  Generated tables.
    {932, "CP932", DbcsDecode, GeneratedEncode, false, true, "?", 0x30FB, nullptr},
    // Chinese (simplified: GBK with the euro at 0x80; traditional: Big5), Korean (unified
    // Hangul, and Johab).  An undecodable sequence becomes "?".
    {936, "CP936", DbcsDecode, IconvEncode, false, true, "?", 0x003F, nullptr},
    {949, "CP949", DbcsDecode, IconvEncode, false, true, "?", 0x003F, nullptr},
    {950, "CP950", DbcsDecode, GeneratedEncode, false, true, "?", 0x003F, nullptr},
    {1361, "JOHAB", DbcsDecode, GeneratedEncode, false, true, "?", 0x003F, nullptr},
    // Single-byte pages: DOS Latin US, Thai, the Windows pages and the ISO 8859 parts (28591,
    // Latin-1, and 28602, which Windows never assigned, are not among them).
    {437, "CP437", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {874, "CP874", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1250, "CP1250", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1251, "CP1251", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1253, "CP1253", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1254, "CP1254", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1255, "CP1255", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1256, "CP1256", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1257, "CP1257", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {1258, "CP1258", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28592, "ISO-8859-2", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28593, "ISO-8859-3", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28594, "ISO-8859-4", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28595, "ISO-8859-5", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28596, "ISO-8859-6", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28597, "ISO-8859-7", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28598, "ISO-8859-8", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28599, "ISO-8859-9", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28600, "ISO-8859-10", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28601, "ISO-8859-11", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28603, "ISO-8859-13", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28604, "ISO-8859-14", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28605, "ISO-8859-15", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    {28606, "ISO-8859-16", SbcsDecode, SbcsEncode, false, false, "?", 0x003F, nullptr},
    // UTF-7: a Unicode form like UTF-8 (no default character); ill-formed input becomes U+FFFD.
    {kCodePageUtf7, "UTF-7", IconvDecode, IconvEncode, true, false, nullptr, 0xFFFD, nullptr},
};

constexpr size_t kCodePageCount = sizeof kCodePages / sizeof kCodePages[0];

const SbcsTable *BuildSbcsTable(const CodePage &cp)
{
    IconvHandle cd("UTF-16LE", cp.pszIconvName);
    if (!cd.IsOpen())
        return nullptr;
    SbcsTable *pTable = new (std::nothrow) SbcsTable;
    if (pTable == nullptr)
        return nullptr;
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        const char *pIn = &byte;
        size_t cbIn = 1;
        std::string utf16;
        char16_t c = 0;
        // Some converters (1255, 1258) hold a character back in case a combining mark follows:
        // the flush releases it and resets the state for the next byte.
        bool fDecoded = cd.Convert(pIn, cbIn, utf16) == 0;
        cd.Flush(utf16);
        if (fDecoded && utf16.size() == 2)
            memcpy(&c, utf16.data(), 2);
        // The device reads an undefined byte of 0x80-0x9F as the code point of that value.
        if (c == 0 && b >= 0x80 && b <= 0x9F)
            c = static_cast<char16_t>(b);
        pTable->ac[b] = c;
    }
    return pTable;
}

/* One code's character through a converter, or 0 when the code is not exactly one character. */
char16_t DecodeOne(IconvHandle &cd, const char *pCode, size_t cb)
{
    const char *pIn = pCode;
    size_t cbIn = cb;
    std::string utf16;
    bool fDecoded = cd.Convert(pIn, cbIn, utf16) == 0;
    cd.Flush(utf16);
    char16_t c = 0;
    if (fDecoded && cbIn == 0 && utf16.size() == 2)
        memcpy(&c, utf16.data(), 2);
    return c;
}

/* A double-byte table from a generated code-page table. */
const DbcsTable *BuildGeneratedDbcsTable(const kp::STCodeTable &table)
{
    DbcsTable *pTable = new (std::nothrow) DbcsTable;
    if (pTable == nullptr)
        return nullptr;
    memset(pTable, 0, sizeof *pTable);
    for (size_t i = 0; i < table.cDecode; ++i) {
        const kp::STCodeEntry &e = table.pDecode[i];
        if (e.uCode <= 0xFF) {
            pTable->acSingle[e.uCode] = e.c;
            continue;
        }
        int lead = e.uCode >> 8, trail = e.uCode & 0xFF;
        if (lead < kFirstLead || lead == 0xFF || trail < kFirstTrail || trail == 0xFF)
            continue;
        pTable->aacPair[lead - kFirstLead][trail - kFirstTrail] = e.c;
        pTable->afLead[lead] = true;
    }
    for (const kp::STLeadRange *p = table.pLeads; p->first != 0; ++p) {
        for (int b = p->first; b <= p->last; ++b)
            pTable->afLead[b] = true;
    }
    return pTable;
}

const DbcsTable *BuildDbcsTable(const CodePage &cp)
{
    if (const kp::STCodeTable *pGenerated = kp::FindGeneratedCodeTable(cp.uCodePage))
        return BuildGeneratedDbcsTable(*pGenerated);
    IconvHandle cd("UTF-16LE", cp.pszIconvName);
    // Code page 949 is KS X 1001 (EUC-KR) where both bytes are 0xA1 or above, and the unified
    // Hangul extension elsewhere; the KS X 1001 part is read through the plain EUC-KR converter.
    IconvHandle cdKs("UTF-16LE", "EUC-KR");
    if (!cd.IsOpen() || (cp.uCodePage == 949 && !cdKs.IsOpen()))
        return nullptr;
    DbcsTable *pTable = new (std::nothrow) DbcsTable;
    if (pTable == nullptr)
        return nullptr;
    memset(pTable, 0, sizeof *pTable);
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        pTable->acSingle[b] = DecodeOne(cd, &byte, 1);
    }
    for (int l = kFirstLead; l < 0xFF; ++l) {
        for (int t = kFirstTrail; t < 0xFF; ++t) {
            char code[2] = {static_cast<char>(l), static_cast<char>(t)};
            bool fKs = cp.uCodePage == 949 && l >= 0xA1 && t >= 0xA1;
            char16_t c = DecodeOne(fKs ? cdKs : cd, code, 2);
            // KS X 1001:2002 added the postal mark at A2E8; code page 949 never took it.
            if (cp.uCodePage == 949 && l == 0xA2 && t == 0xE8)
                c = 0;
            pTable->aacPair[l - kFirstLead][t - kFirstTrail] = c;
            if (c != 0)
                pTable->afLead[l] = true;
        }
    }
    return pTable;
}

const DbcsTable *GetDbcsTable(const CodePage &cp)
{
    static std::mutex s_lock;
    static const DbcsTable *s_apTables[kCodePageCount];
    size_t i = static_cast<size_t>(&cp - kCodePages);
    if (i >= kCodePageCount)
        return nullptr;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_apTables[i] == nullptr)
        s_apTables[i] = BuildDbcsTable(cp);
    return s_apTables[i];
}

const SbcsTable *GetSbcsTable(const CodePage &cp)
{
    static std::mutex s_lock;
    static const SbcsTable *s_apTables[kCodePageCount];
    size_t i = static_cast<size_t>(&cp - kCodePages);
    if (i >= kCodePageCount)
        return nullptr;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_apTables[i] == nullptr)
        s_apTables[i] = BuildSbcsTable(cp);
    return s_apTables[i];
}

const CodePage *FindCodePage(UINT uCodePage)
{
    if (uCodePage == CP_ACP || uCodePage == CP_THREAD_ACP)
        uCodePage = kAnsiCodePage;
    else if (uCodePage == CP_OEMCP)
        uCodePage = kOemCodePage;
    for (const CodePage &cp : kCodePages) {
        if (cp.uCodePage == uCodePage)
            return &cp;
    }
    return nullptr;
}

/* Shared checks of both directions; 0 when the call may go on, else the error to report. */
DWORD CheckCall(const void *pSrc, int cSrc, const void *pDst, int cDst)
{
    if (pSrc == nullptr || cSrc == 0 || cSrc < -1 || cDst < 0 || (pDst == nullptr && cDst != 0))
        return ERROR_INVALID_PARAMETER;
    if (pDst != nullptr && pDst == pSrc)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

int Fail(DWORD dwError)
{
    SetLastError(dwError);
    return 0;
}

/* Delivers a result of cUnits units of size cbUnit: the size when asked for it, the copy when
 * it fits, else 122. */
int Deliver(const void *pResult, size_t cUnits, size_t cbUnit, void *pDst, int cDst)
{
    if (cUnits > static_cast<size_t>(INT_MAX))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (cDst == 0)
        return static_cast<int>(cUnits);
    if (cUnits > static_cast<size_t>(cDst))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    memcpy(pDst, pResult, cUnits * cbUnit);
    return static_cast<int>(cUnits);
}

int ToWide(const CodePage &cp, DWORD dwFlags, const uint8_t *pSrc, size_t cbSrc, LPWSTR pszDst, int cchDst)
{
    DWORD dwAllowed = cp.uCodePage == kCodePageUtf7 ? 0 : cp.fUnicode ? MB_ERR_INVALID_CHARS : kMbFlags8Bit;
    if ((dwFlags & ~dwAllowed) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    std::u16string text;
    bool fClean = cp.pfnDecode(cp, pSrc, cbSrc, text);
    if (!fClean && (dwFlags & MB_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(text.data(), text.size(), sizeof(char16_t), pszDst, cchDst);
}

int ToMultiByte(const CodePage &cp, DWORD dwFlags, const char16_t *pSrc, size_t cchSrc, LPSTR pszDst, int cbDst,
                LPCSTR pszDefaultChar, LPBOOL pbUsedDefaultChar)
{
    DWORD dwAllowed = cp.uCodePage == kCodePageUtf7 ? 0 : cp.fUnicode ? WC_ERR_INVALID_CHARS : kWcFlags8Bit;
    if ((dwFlags & ~dwAllowed) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    if (cp.fUnicode && (pszDefaultChar != nullptr || pbUsedDefaultChar != nullptr))
        return Fail(ERROR_INVALID_PARAMETER);
    DefaultChar def;
    if (!cp.fUnicode) {
        // A single-byte code page takes one byte of the caller's default, a double-byte one two.
        size_t cbMax = cp.fDoubleByte ? 2 : 1;
        def.bytes = pszDefaultChar != nullptr ? std::string(pszDefaultChar, strnlen(pszDefaultChar, cbMax))
                                              : std::string(cp.pszDefaultChar);
    }
    std::string bytes;
    bool fClean = cp.pfnEncode(cp, pSrc, cchSrc, def, bytes);
    if (!fClean && (dwFlags & WC_ERR_INVALID_CHARS) != 0)
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (pbUsedDefaultChar != nullptr)
        *pbUsedDefaultChar = def.fUsed ? TRUE : FALSE;
    return Deliver(bytes.data(), bytes.size(), 1, pszDst, cbDst);
}

} // namespace

extern "C" int MultiByteToWideChar(UINT uCodePage, DWORD dwFlags, LPCSTR pszSrc, int cbSrc, LPWSTR pszDst,
                                   int cchDst)
{
    const CodePage *pCp = FindCodePage(uCodePage);
    if (pCp == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD dwError = CheckCall(pszSrc, cbSrc, pszDst, cchDst))
        return Fail(dwError);
    size_t cb = cbSrc == -1 ? strlen(pszSrc) + 1 : static_cast<size_t>(cbSrc);
    try {
        return ToWide(*pCp, dwFlags, reinterpret_cast<const uint8_t *>(pszSrc), cb, pszDst, cchDst);
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const CodePageUnavailable &) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

extern "C" int WideCharToMultiByte(UINT uCodePage, DWORD dwFlags, LPCWSTR pszSrc, int cchSrc, LPSTR pszDst,
                                   int cbDst, LPCSTR pszDefaultChar, LPBOOL pbUsedDefaultChar)
{
    const CodePage *pCp = FindCodePage(uCodePage);
    if (pCp == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD dwError = CheckCall(pszSrc, cchSrc, pszDst, cbDst))
        return Fail(dwError);
    size_t cch = cchSrc == -1 ? kp::Utf16Length(pszSrc) + 1 : static_cast<size_t>(cchSrc);
    try {
        return ToMultiByte(*pCp, dwFlags, pszSrc, cch, pszDst, cbDst, pszDefaultChar, pbUsedDefaultChar);
    } catch (const std::bad_alloc &) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const CodePageUnavailable &) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
}

extern "C" UINT GetACP(void)
{
    return kAnsiCodePage;
}

extern "C" UINT GetOEMCP(void)
{
    return kOemCodePage;
}
