/*
 * QR data segments and their character sets: CXQrDecoder::DecodeSegments and GuessCodePage
 * (see QrDecoder.h).
 *
 * The bit source reads most significant bit first and refuses a read longer than what is
 * left, so a count that runs past the data, an unknown mode indicator or a digit group out
 * of range ends the parse with a format error rather than with text made up of padding.
 */
#include "qr/QrDecoder.h"

#include "TextCore.h"
#include "windows.h"

#include <string>

namespace {

/* A most-significant-bit-first reader over the data codewords. */
class CXBitSource {
public:
    // Keeps a reference, not a copy, so the vector must outlive the source and stay unchanged
    // while it is read.
    explicit CXBitSource(const std::vector<uint8_t> &bytes) : m_bytes(bytes) {}

    int Available() const { return 8 * (int(m_bytes.size()) - m_nByte) - m_nBit; }
    /* n bits (1 to 32) into *pv; false when fewer are left. */
    bool Read(int n, uint32_t *pv)
    {
        // A refused read leaves both the position and *pv as they were.
        if (n < 1 || n > 32 || n > Available())
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            // m_nBit counts from the top of the byte: at 0 the shift is 7 and takes the highest
            // bit. A value may span bytes, since the position moves on bit by bit.
            v = (v << 1) | ((m_bytes[size_t(m_nByte)] >> (7 - m_nBit)) & 1u);
            if (++m_nBit == 8) {
                m_nBit = 0;
                ++m_nByte;
            }
        }
        *pv = v;
        return true;
    }

private:
    const std::vector<uint8_t> &m_bytes;
    int m_nByte = 0;
    int m_nBit = 0;
};

/* ISO/IEC 18004, the mode indicators and the number of bits of the character count indicator
 * (versions 1-9, 10-26, 27-40). */
enum EMode { MODE_TERMINATOR, MODE_NUMERIC, MODE_ALPHANUMERIC, MODE_STRUCTURED_APPEND, MODE_BYTE, MODE_ECI,
             MODE_KANJI, MODE_FNC1_FIRST, MODE_FNC1_SECOND, MODE_NONE };
struct STMode {
    EMode mode;
    int nIndicator;
    int anCountBits[3];
};
// The order matters at one place: DecodeSegments takes entry 1 as the terminator when the data
// runs out. The -1 of MODE_NONE cannot match a 4-bit indicator.
const STMode kaModes[] = {
    {MODE_NONE, -1, {0, 0, 0}},          {MODE_TERMINATOR, 0, {0, 0, 0}},
    {MODE_NUMERIC, 1, {10, 12, 14}},     {MODE_ALPHANUMERIC, 2, {9, 11, 13}},
    {MODE_STRUCTURED_APPEND, 3, {0, 0, 0}}, {MODE_BYTE, 4, {8, 16, 16}},
    {MODE_ECI, 7, {0, 0, 0}},            {MODE_KANJI, 8, {8, 10, 12}},
    {MODE_FNC1_FIRST, 5, {0, 0, 0}},     {MODE_FNC1_SECOND, 9, {0, 0, 0}},
};

const STMode *ModeOf(uint32_t nIndicator)
{
    for (const STMode &m : kaModes)
        if (m.nIndicator == int(nIndicator))
            return &m;
    return nullptr;
}

// The count's width grows with the version: a byte segment has an 8-bit count in version 9 and a
// 16-bit one in version 10.
int CountBits(const STMode &mode, int nVersion)
{
    return mode.anCountBits[nVersion <= 9 ? 0 : nVersion <= 26 ? 1 : 2];
}

/* ISO/IEC 18004, the alphanumeric mode encoding table (digits serve the numeric mode too). */
const char kAlphanumeric[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// The bound keeps the index inside the 45-character table: an 11-bit pair can reach 2047, whose
// first half is 2047 / 45 = 45, and a 6-bit single can reach 63.
char16_t AlphanumericChar(uint32_t v)
{
    return v < 45 ? char16_t(kAlphanumeric[v]) : u' ';
}

/* ISO/IEC 18004 and AIM ECI: the designators the reader knows and the code page of each. */
struct STEci {
    int nEci;
    int nCodePage;
};
const STEci kaEcis[] = {
    {0, 437},    {1, 1252},   {2, 437},    {3, 1252},   {4, 28592},  {5, 28593},  {6, 28594},
    {7, 28595},  {8, 28596},  {9, 28597},  {10, 28598}, {11, 28599}, {12, 28600}, {13, 28601},
    {15, 28603}, {16, 28604}, {17, 28605}, {18, 28606}, {20, 932},
};

/* Appends n bytes converted with a code page; false when the platform cannot convert them. */
bool AppendBytes(const uint8_t *pBytes, int n, int nCodePage, std::u16string *pText)
{
    // An empty segment is valid, but MultiByteToWideChar fails on a length of 0, and the pointer
    // of an empty vector may be null.
    if (n == 0)
        return true;
    if (nCodePage == 1252) {
        for (int i = 0; i < n; ++i)
            pText->push_back(wcCp1252ToUnicode(pBytes[i]));
        return true;
    }
    const char *psz = reinterpret_cast<const char *>(pBytes);
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // needed in the input or counted in the result.
    const int nChars = MultiByteToWideChar(UINT(nCodePage), 0, psz, n, nullptr, 0);
    if (nChars <= 0)
        return false;
    std::u16string converted(size_t(nChars), u'\0');
    // The text is appended after the second call has filled the whole buffer, so a failed
    // conversion adds nothing to *pText.
    if (MultiByteToWideChar(UINT(nCodePage), 0, psz, n, reinterpret_cast<LPWSTR>(&converted[0]), nChars) != nChars)
        return false;
    *pText += converted;
    return true;
}

/* numeric := (10-bit group of 3 digits)* [7-bit group of 2 | 4-bit group of 1] */
bool DecodeNumeric(CXBitSource &bits, int n, std::u16string *pText)
{
    uint32_t v = 0;
    // Ten bits can hold up to 1023, so values above 999 are refused. Digits of earlier groups are
    // already in *pText by then; the caller must discard the text on failure.
    for (; n > 2; n -= 3) {
        if (!bits.Read(10, &v) || v > 999)
            return false;
        // Dividing keeps leading zeros: the group 012 arrives as 12 and gives 0, 1 and 2.
        pText->push_back(AlphanumericChar(v / 100));
        pText->push_back(AlphanumericChar(v / 10 % 10));
        pText->push_back(AlphanumericChar(v % 10));
    }
    if (n == 2) {
        if (!bits.Read(7, &v) || v > 99)
            return false;
        pText->push_back(AlphanumericChar(v / 10));
        pText->push_back(AlphanumericChar(v % 10));
    } else if (n == 1) {
        if (!bits.Read(4, &v) || v > 9)
            return false;
        pText->push_back(AlphanumericChar(v));
    }
    return true;
}

/* alphanumeric := (11-bit pair)* [6-bit single]; with FNC1, "%%" is "%" and "%" is GS. */
bool DecodeAlphanumeric(CXBitSource &bits, int n, bool bFnc1, std::u16string *pText)
{
    std::u16string segment;
    uint32_t v = 0;
    // A pair is first * 45 + second: 462 gives 462 / 45 = 10, an A, and 462 % 45 = 12, a C.
    for (; n > 1; n -= 2) {
        if (!bits.Read(11, &v))
            return false;
        segment.push_back(AlphanumericChar(v / 45));
        segment.push_back(AlphanumericChar(v % 45));
    }
    if (n == 1) {
        if (!bits.Read(6, &v))
            return false;
        segment.push_back(AlphanumericChar(v));
    }
    // The rewrite waits until the whole segment is read, because a doubled % may straddle two
    // pairs. It scans from the left, so three % in a row become one % and one GS (0x1D).
    if (bFnc1) {
        std::u16string rewritten;
        for (size_t i = 0; i < segment.size(); ++i) {
            if (segment[i] != u'%') {
                rewritten.push_back(segment[i]);
            } else if (i + 1 < segment.size() && segment[i + 1] == u'%') {
                rewritten.push_back(u'%');
                ++i;
            } else {
                rewritten.push_back(char16_t(0x1D));
            }
        }
        segment.swap(rewritten);
    }
    *pText += segment;
    return true;
}

/* kanji := (13-bit Shift JIS character)* */
bool DecodeKanji(CXBitSource &bits, int n, std::u16string *pText)
{
    // Checking the whole length here is what allows the result of Read to be ignored in the loop.
    if (13LL * n > bits.Available())
        return false;
    std::vector<uint8_t> sjis;
    for (int i = 0; i < n; ++i) {
        uint32_t v = 0;
        bits.Read(13, &v);
        // Undoes the packing of high byte * 0xC0 + low byte: 0xD9F gives 0x12 and 0x1F, so w is
        // 0x121F, and adding 0x8140 restores the Shift JIS character 0x935F.
        uint32_t w = ((v / 0xC0) << 8) | (v % 0xC0);
        // Shift JIS lead bytes fall in two ranges with a gap between them. Below 0x1F00 the result
        // stays under 0xA040; from there on the larger offset resumes at 0xE040.
        w += w < 0x1F00 ? 0x8140 : 0xC140;
        sjis.push_back(uint8_t(w >> 8));
        sjis.push_back(uint8_t(w));
    }
    return AppendBytes(sjis.data(), int(sjis.size()), 932, pText);
}

/* eci := 0xxxxxxx | 10xxxxxx byte | 110xxxxx byte byte */
bool ReadEci(CXBitSource &bits, int *pnEci)
{
    uint32_t b = 0, more = 0;
    if (!bits.Read(8, &b))
        return false;
    // The leading bits of the first byte tell the length, leaving 7, 14 or 21 bits of value. The
    // same number may come in a longer form: 0x14 and 0x80 0x14 both give 20.
    if ((b & 0x80) == 0) {
        *pnEci = int(b & 0x7F);
        return true;
    }
    if ((b & 0xC0) == 0x80) {
        if (!bits.Read(8, &more))
            return false;
        *pnEci = int(((b & 0x3F) << 8) | more);
        return true;
    }
    if ((b & 0xE0) == 0xC0) {
        if (!bits.Read(16, &more))
            return false;
        *pnEci = int(((b & 0x1F) << 16) | more);
        return true;
    }
    return false;
}

} // namespace

int CXQrDecoder::EciCodePage(int nEci)
{
    for (const STEci &e : kaEcis)
        if (e.nEci == nEci)
            return e.nCodePage;
    // 0 stands for an unknown designator, which DecodeSegments turns into a format error; no table
    // entry may therefore use 0 as its code page.
    return 0;
}

// Loops over segments until a terminator or the end of the data. The ECI code page and the FNC1
// flag live outside the loop and so carry over to later segments. On an error *pResult may hold
// part of the text; CXQrReader::DecodeImage passes on a result only after success.
int CXQrDecoder::DecodeSegments(const std::vector<uint8_t> &data, const CXQrVersion &version, int nLevel,
                                CXQrDecodeResult *pResult) const
{
    pResult->text.clear();
    // data must not be pResult->bytes itself, or this would empty the input before it is read.
    pResult->bytes.clear();
    CXBitSource bits(data);
    int nEciCodePage = 0;
    bool bFnc1 = false;
    for (;;) {
        uint32_t nIndicator = 0;
        // Data that fills the symbol may leave fewer than 4 bits, too few for an indicator; that
        // counts as a terminator.
        const STMode *pMode = &kaModes[1];
        if (bits.Available() >= 4) {
            bits.Read(4, &nIndicator);
            pMode = ModeOf(nIndicator);
            if (pMode == nullptr)
                return QR_FORMAT_ERROR;
        }
        uint32_t nCount = 0;
        switch (pMode->mode) {
        case MODE_TERMINATOR:
            pResult->nLevel = nLevel;
            pResult->bytes = data;
            return 0;
        case MODE_FNC1_FIRST:
        case MODE_FNC1_SECOND:
            bFnc1 = true;
            continue;
        case MODE_STRUCTURED_APPEND:
            /* Sequence indicator and parity: this reader returns each symbol's own text. */
            if (!bits.Read(16, &nCount))
                return QR_FORMAT_ERROR;
            // Goes straight to the next indicator: this mode, like ECI and FNC1, has no character
            // count to read.
            continue;
        case MODE_ECI: {
            int nEci = 0;
            if (!ReadEci(bits, &nEci) || (nEciCodePage = EciCodePage(nEci)) == 0)
                return QR_FORMAT_ERROR;
            continue;
        }
        default:
            break;
        }
        // The modes that get here are numeric, alphanumeric, byte and kanji, whose count widths
        // are not 0; Read refuses a width of 0.
        if (!bits.Read(CountBits(*pMode, version.nVersion), &nCount))
            return QR_FORMAT_ERROR;
        const int n = int(nCount);
        bool bOk = false;
        switch (pMode->mode) {
        case MODE_NUMERIC:
            bOk = DecodeNumeric(bits, n, &pResult->text);
            break;
        case MODE_ALPHANUMERIC:
            bOk = DecodeAlphanumeric(bits, n, bFnc1, &pResult->text);
            break;
        case MODE_KANJI:
            bOk = DecodeKanji(bits, n, &pResult->text);
            break;
        case MODE_BYTE: {
            // Tested before the vector is allocated, so a false count of up to 65535 costs no
            // memory, and the reads below cannot fail.
            if (8LL * n > bits.Available())
                return QR_FORMAT_ERROR;
            std::vector<uint8_t> bytes(static_cast<size_t>(n));
            for (uint8_t &b : bytes) {
                uint32_t v = 0;
                bits.Read(8, &v);
                b = uint8_t(v);
            }
            // A designator seen earlier in the symbol overrides guessing. Without one, each byte
            // segment is guessed on its own, so two segments may get different code pages.
            const int nCodePage = nEciCodePage != 0 ? nEciCodePage : GuessCodePage(bytes.data(), n);
            bOk = AppendBytes(bytes.data(), n, nCodePage, &pResult->text);
            break;
        }
        default:
            break;
        }
        if (!bOk)
            return QR_FORMAT_ERROR;
    }
}

// Tests the bytes against 1252, Shift JIS and UTF-8 in one pass, then picks among those still
// possible. For 63 61 66 E9, the last byte is a lead byte with nothing after it in both Shift JIS
// and UTF-8, so 1252 remains.
int CXQrDecoder::GuessCodePage(const uint8_t *pBytes, int n) const
{
    if (n >= 4 && pBytes[0] == 0xEF && pBytes[1] == 0xBB && pBytes[2] == 0xBF)
        return CP_UTF8;
    bool bCan1252 = true, bCanShiftJis = true, bCanUtf8 = true;
    int nUtf8Left = 0, nDoubleBytes = 0, nKatakana = 0;
    bool bSawUtf8Start = false, bSawLatin1 = false, bLastWasLead = false;
    for (int i = 0; i < n && (bCan1252 || bCanShiftJis || bCanUtf8); ++i) {
        const int v = pBytes[i];
        const bool bLast = i == n - 1;
        if (v >= 0x80 && v <= 0xBF) {
            if (nUtf8Left > 0)
                --nUtf8Left;
        } else {
            if (nUtf8Left > 0)
                bCanUtf8 = false;
            if (v >= 0xC0 && v <= 0xFD) {
                bSawUtf8Start = true;
                // Counts the set bits below the top one, which is the number of continuation bytes
                // due: 1 for 0xC3, 2 for 0xE3.
                for (int nBit = 6; nBit >= 0 && (v >> nBit) & 1; --nBit)
                    ++nUtf8Left;
            }
        }
        // These pairs are how UTF-8 writes U+00A0 to U+00FF. Seeing one blocks the 1252 answer at
        // the end.
        if (!bLast && ((v == 0xC2 && pBytes[i + 1] >= 0xA0 && pBytes[i + 1] <= 0xBF) ||
                       (v == 0xC3 && pBytes[i + 1] >= 0x80 && pBytes[i + 1] <= 0xBF)))
            bSawLatin1 = true;
        if (v >= 0x7F && v <= 0x9F)
            bCan1252 = false;
        // Outside a double-byte character these values are half-width katakana in Shift JIS.
        if (v >= 0xA1 && v <= 0xDF && !bLastWasLead)
            ++nKatakana;
        if (!bLastWasLead && (v == 0x80 || v == 0xA0 || v >= 0xF0))
            bCanShiftJis = false;
        // bLastWasLead marks the next byte as a trail byte, so that it is not tested as a
        // character of its own.
        if (((v >= 0x81 && v <= 0x9F) || (v >= 0xE0 && v <= 0xEF)) && !bLastWasLead) {
            bLastWasLead = true;
            if (bLast || pBytes[i + 1] < 0x40 || pBytes[i + 1] > 0xFC)
                bCanShiftJis = false;
            else
                ++nDoubleBytes;
        } else {
            bLastWasLead = false;
        }
    }
    // The data ended in the middle of a UTF-8 sequence.
    if (nUtf8Left > 0)
        bCanUtf8 = false;
    // The order of these tests decides ambiguous input. C3 A9 is one UTF-8 letter but also two
    // half-width katakana, so it gives 932 when the application uses 932 and UTF-8 otherwise.
    if (bCanShiftJis && m_nApplicationCodePage == 932)
        return 932;
    // Plain ASCII is valid UTF-8 too; without a start byte it falls through to the tests below.
    if (bCanUtf8 && bSawUtf8Start)
        return CP_UTF8;
    // Asks for real evidence: three double-byte characters, or katakana above one byte in twenty.
    // One in 19 bytes passes (20 > 19), one in 20 does not.
    if (bCanShiftJis && (nDoubleBytes >= 3 || 20LL * nKatakana > n))
        return 932;
    if (bCan1252 && !bSawLatin1)
        return 1252;
    return m_nApplicationCodePage;
}
