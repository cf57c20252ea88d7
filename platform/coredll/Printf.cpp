/*
 * The device's printf family (kpcrt.h) and the engine behind it (PrintfCore.h).
 *
 * The engine parses each conversion itself and reads its argument with the type the
 * conversion names, because the device's conventions differ from the C library's: %s follows
 * the width of the function (UTF-16 in _vsnwprintf, 8-bit in _vsnprintf) and %S is the other
 * kind, l means 32 bits, I64 means 64 bits, a null string prints "(null)", %p prints every
 * digit of the pointer in capitals, and exponents carry at least three digits (1.5e+010).
 * The digits of a number come from the C library's snprintf, which agrees with the device on
 * everything else; the engine then pads to the width itself.
 *
 * Bounded forms answer -1 when the text does not fit, after filling the buffer with as much of
 * it as fits, whatever conversion was cut; the length when it fits exactly without room for
 * the NUL, and the length with a NUL otherwise.
 */
#include "PrintfCore.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kp {
namespace {

const char kszNull[] = "(null)";

/* One parsed conversion. */
struct STConversion {
    bool fLeft = false;
    bool fPlus = false;
    bool fBlank = false;
    bool fAlt = false;
    bool fZero = false;
    int nWidth = 0;
    int nPrecision = -1;
    enum { kSizeNone, kSizeChar, kSizeShort, kSizeLong, kSize64, kSizeWide } eSize = kSizeNone;
};

/* A small growable 8-bit scratch text for the digits snprintf produces. */
class CXScratch {
public:
    ~CXScratch() { if (m_psz != m_szLocal) free(m_psz); }
    /* Runs snprintf with the format and one value into a text with three spare bytes (room
     * for a widened exponent); null when memory runs out. */
    template <class T>
    char *Print(const char *pszFormat, T value, int &cch)
    {
        cch = snprintf(m_psz, m_cb, pszFormat, value);
        if (cch < 0)
            return nullptr;
        if (static_cast<size_t>(cch) + 3 > m_cb) {
            if (!Grow(static_cast<size_t>(cch) + 3))
                return nullptr;
            snprintf(m_psz, m_cb, pszFormat, value);
        }
        return m_psz;
    }
private:
    bool Grow(size_t cb)
    {
        char *p = static_cast<char *>(malloc(cb));
        if (!p)
            return false;
        if (m_psz != m_szLocal)
            free(m_psz);
        m_psz = p;
        m_cb = cb;
        return true;
    }
    char m_szLocal[128];
    char *m_psz = m_szLocal;
    size_t m_cb = sizeof(m_szLocal);
};

template <class C>
void PutRepeat(STPrintfSink<C> &sink, C c, int n)
{
    if (n > 0)
        sink.PutRepeat(c, static_cast<size_t>(n));
}

/* Writes an ASCII body (a number) padded to the width: zeros go after the sign or the 0x
 * prefix, blanks before, or behind with the '-' flag.  cZeros more zeros go in before the
 * body's character iZeros (cch: at its end): the digits of a precision the C library was not
 * asked for. */
template <class C>
void PutPaddedNumber(STPrintfSink<C> &sink, const STConversion &conv, const char *psz, size_t cch, bool fZeroPad,
                     size_t iZeros = 0, size_t cZeros = 0)
{
    const size_t cchWhole = cch + cZeros;
    const size_t cchWidth = static_cast<size_t>(conv.nWidth);
    size_t nPad = cchWidth > cchWhole ? cchWidth - cchWhole : 0;
    size_t iBody = 0;
    if (fZeroPad && !conv.fLeft && nPad > 0) {
        if (cch > 0 && (psz[0] == '-' || psz[0] == '+' || psz[0] == ' '))
            iBody = 1;
        if (cch >= iBody + 2 && psz[iBody] == '0' && (psz[iBody + 1] == 'x' || psz[iBody + 1] == 'X'))
            iBody += 2;
        for (size_t i = 0; i < iBody; ++i)
            sink.Put(static_cast<C>(psz[i]));
        sink.PutRepeat(static_cast<C>('0'), nPad);
        nPad = 0;
    } else if (!conv.fLeft) {
        sink.PutRepeat(static_cast<C>(' '), nPad);
        nPad = 0;
    }
    for (size_t i = iBody; i <= cch; ++i) {
        if (i == iZeros)
            sink.PutRepeat(static_cast<C>('0'), cZeros);
        if (i < cch)
            sink.Put(static_cast<C>(static_cast<uint8_t>(psz[i])));
    }
    sink.PutRepeat(static_cast<C>(' '), nPad);
}

/* Beyond these precisions a number has no digits of its own left: a 64-bit integer has at
 * most 22 (in octal); a double's exact decimal expansion ends within 1074 places after the
 * point and 767 significant digits, its hexadecimal one within 13.  The C library is asked for
 * at most this many, and the zeros beyond are the engine's, written straight into the sink:
 * a precision that comes from data never builds a scratch text of its size, and a bounded
 * output still gets every digit that fits. */
constexpr int kMaxIntegerDigits = 32;
constexpr int kMaxDoubleDigits = 1100;

/* The snprintf flags of a conv, without width (the engine pads itself). */
char *AppendFlags(char *p, const STConversion &conv)
{
    *p++ = '%';
    if (conv.fLeft)
        *p++ = '-';
    if (conv.fPlus)
        *p++ = '+';
    if (conv.fBlank)
        *p++ = ' ';
    if (conv.fAlt)
        *p++ = '#';
    return p;
}

char *AppendPrecision(char *p, const STConversion &conv)
{
    if (conv.nPrecision >= 0)
        p += sprintf(p, ".%d", conv.nPrecision);
    return p;
}

template <class C>
bool PutInteger(STPrintfSink<C> &sink, const STConversion &conv, char cConv, IXPrintfArgs &args)
{
    const bool fSigned = cConv == 'd' || cConv == 'i';
    int64_t n = conv.eSize == STConversion::kSize64 ? args.Int64() : args.Int32();
    if (conv.eSize == STConversion::kSizeShort)
        n = fSigned ? static_cast<int16_t>(n) : static_cast<uint16_t>(n);
    else if (conv.eSize == STConversion::kSizeChar)
        n = fSigned ? static_cast<int8_t>(n) : static_cast<uint8_t>(n);
    else if (conv.eSize != STConversion::kSize64 && !fSigned)
        n = static_cast<uint32_t>(n);

    const bool fOwnZeros = conv.nPrecision > kMaxIntegerDigits;
    char szFormat[48];
    char *p = AppendFlags(szFormat, conv);
    if (!fOwnZeros)
        p = AppendPrecision(p, conv);
    *p++ = 'l';
    *p++ = 'l';
    *p++ = cConv;
    *p = 0;
    CXScratch scratch;
    int cch = 0;
    const char *psz = fSigned ? scratch.Print(szFormat, static_cast<long long>(n), cch)
                              : scratch.Print(szFormat, static_cast<unsigned long long>(n), cch);
    if (!psz)
        return false;
    /* The precision's zeros go between the sign or 0x and the digits ("%#o" already starts
     * its digits with the 0 that '#' asks for, so it counts as one of them). */
    size_t iDigits = 0;
    size_t cZeros = 0;
    if (fOwnZeros) {
        if (cch > 0 && (psz[0] == '-' || psz[0] == '+' || psz[0] == ' '))
            iDigits = 1;
        if (static_cast<size_t>(cch) >= iDigits + 2 && psz[iDigits] == '0' && (psz[iDigits + 1] == 'x' || psz[iDigits + 1] == 'X'))
            iDigits += 2;
        cZeros = static_cast<size_t>(conv.nPrecision) - (static_cast<size_t>(cch) - iDigits);
    }
    PutPaddedNumber(sink, conv, psz, static_cast<size_t>(cch), conv.fZero && conv.nPrecision < 0, iDigits, cZeros);
    return true;
}

template <class C>
void PutPointer(STPrintfSink<C> &sink, const STConversion &conv, IXPrintfArgs &args)
{
    char sz[24];
    int cch = snprintf(sz, sizeof(sz), "%0*llX", static_cast<int>(2 * sizeof(void *)),
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(args.Pointer())));
    PutPaddedNumber(sink, conv, sz, static_cast<size_t>(cch), false);
}

/* Widens an exponent of fewer than three digits in place ("e+10" -> "e+010"); the scratch
 * text has room for the digits added.  Only the last 'e' can start an exponent: the digits of
 * %f never hold one, and %a's 'p' exponent is left as it is. */
size_t WidenExponent(char *psz, size_t cch)
{
    char *pE = nullptr;
    for (size_t i = 0; i < cch; ++i)
        if (psz[i] == 'e' || psz[i] == 'E')
            pE = psz + i;
    if (!pE || (pE[1] != '+' && pE[1] != '-'))
        return cch;
    char *pDigits = pE + 2;
    size_t cDigits = static_cast<size_t>(psz + cch - pDigits);
    if (cDigits >= 3)
        return cch;
    size_t cAdd = 3 - cDigits;
    memmove(pDigits + cAdd, pDigits, cDigits + 1);
    memset(pDigits, '0', cAdd);
    return cch + cAdd;
}

template <class C>
bool PutDouble(STPrintfSink<C> &sink, const STConversion &conv, char cConv, IXPrintfArgs &args)
{
    double d = args.Double();
    if (!std::isfinite(d)) {
        /* The device prints the special values in its own words. */
        const char *pszWord = std::isnan(d) ? "1.#QNAN" : "1.#INF";
        char sz[16];
        int cch = snprintf(sz, sizeof(sz), "%s%s", std::signbit(d) ? "-" : (conv.fPlus ? "+" : ""), pszWord);
        PutPaddedNumber(sink, conv, sz, static_cast<size_t>(cch), false);
        return true;
    }
    /* %g without '#' drops its trailing zeros: its precision was bounded before. */
    STConversion asked = conv;
    size_t cZeros = 0;
    if (conv.nPrecision > kMaxDoubleDigits && !((cConv == 'g' || cConv == 'G') && !conv.fAlt)) {
        cZeros = static_cast<size_t>(conv.nPrecision - kMaxDoubleDigits);
        asked.nPrecision = kMaxDoubleDigits;
    }
    char szFormat[48];
    char *p = AppendPrecision(AppendFlags(szFormat, asked), asked);
    *p++ = cConv;
    *p = 0;
    CXScratch scratch;
    int cch = 0;
    char *psz = scratch.Print(szFormat, d, cch);
    if (!psz)
        return false;
    const bool fHex = cConv == 'a' || cConv == 'A';
    size_t cb = static_cast<size_t>(cch);
    if (!fHex)
        cb = WidenExponent(psz, cb);
    /* The zeros the C library was not asked for end the digits, before any exponent. */
    size_t iZeros = cb;
    for (size_t i = 0; i < cb; ++i)
        if (fHex ? (psz[i] == 'p' || psz[i] == 'P') : (psz[i] == 'e' || psz[i] == 'E'))
            iZeros = i;
    PutPaddedNumber(sink, conv, psz, cb, conv.fZero, iZeros, cZeros);
    return true;
}

/* Texts and characters of the other width go through the device's ANSI code page. */
template <class C>
bool PutText(STPrintfSink<C> &sink, const STConversion &conv, const C *p, size_t cch)
{
    int nPad = conv.nWidth > static_cast<int>(cch) ? conv.nWidth - static_cast<int>(cch) : 0;
    if (!conv.fLeft)
        PutRepeat(sink, static_cast<C>(conv.fZero ? '0' : ' '), nPad);
    for (size_t i = 0; i < cch; ++i)
        sink.Put(p[i]);
    if (conv.fLeft)
        PutRepeat(sink, static_cast<C>(' '), nPad);
    return true;
}

size_t LimitedLength(const char16_t *p, int nPrecision)
{
    size_t n = 0;
    while ((nPrecision < 0 || n < static_cast<size_t>(nPrecision)) && p[n] != 0)
        ++n;
    return n;
}

size_t LimitedLength(const char *p, int nPrecision)
{
    size_t n = 0;
    while ((nPrecision < 0 || n < static_cast<size_t>(nPrecision)) && p[n] != 0)
        ++n;
    return n;
}

/* The same kind of text as the output: copied. */
bool PutString(STPrintfSink<char16_t> &sink, const STConversion &conv, const char16_t *psz)
{
    if (!psz)
        psz = u"(null)";
    return PutText(sink, conv, psz, LimitedLength(psz, conv.nPrecision));
}

bool PutString(STPrintfSink<char> &sink, const STConversion &conv, const char *psz)
{
    if (!psz)
        psz = kszNull;
    return PutText(sink, conv, psz, LimitedLength(psz, conv.nPrecision));
}

/* 8-bit text into UTF-16 output. */
bool PutString(STPrintfSink<char16_t> &sink, const STConversion &conv, const char *psz)
{
    if (!psz)
        psz = kszNull;
    int cb = static_cast<int>(LimitedLength(psz, conv.nPrecision));
    if (cb == 0)
        return PutText(sink, conv, u"", 0);
    char16_t *pw = static_cast<char16_t *>(malloc(static_cast<size_t>(cb) * sizeof(char16_t)));
    if (!pw)
        return false;
    int cch = MultiByteToWideChar(CP_ACP, 0, psz, cb, pw, cb);
    PutText(sink, conv, pw, cch > 0 ? static_cast<size_t>(cch) : 0);
    free(pw);
    return true;
}

/* The units of a UTF-16 text that make up at least cbWanted bytes of 8-bit output: read one
 * character (a surrogate pair together) at a time, so that a precision never reads further
 * into the text than the bytes it keeps (the text need not be terminated then). */
size_t UnitsForBytes(const char16_t *psz, int cbWanted)
{
    size_t n = 0;
    int cb = 0;
    char ab[8];
    while (cb < cbWanted && psz[n] != 0) {
        size_t cUnits = (psz[n] >= 0xD800 && psz[n] <= 0xDBFF && psz[n + 1] >= 0xDC00 && psz[n + 1] <= 0xDFFF) ? 2 : 1;
        int cbChar = WideCharToMultiByte(CP_ACP, 0, psz + n, static_cast<int>(cUnits), ab, sizeof ab, nullptr, nullptr);
        cb += cbChar > 0 ? cbChar : 1;
        n += cUnits;
    }
    return n;
}

/* UTF-16 text into 8-bit output; the precision counts output bytes. */
bool PutString(STPrintfSink<char> &sink, const STConversion &conv, const char16_t *psz)
{
    if (!psz)
        return PutString(sink, conv, kszNull);
    size_t cUnits = conv.nPrecision >= 0 ? UnitsForBytes(psz, conv.nPrecision) : LimitedLength(psz, -1);
    if (cUnits == 0)
        return PutText(sink, conv, "", 0);
    /* Every character gives a byte at least, so no more characters are converted than the
     * room left and the width can show, and one more: the output is then cut by the room, and
     * the width pads nothing, exactly as with the whole text.  A surrogate pair stays whole. */
    const size_t cShown = (sink.Room() > static_cast<size_t>(conv.nWidth) ? sink.Room() : static_cast<size_t>(conv.nWidth)) + 1;
    if (cUnits > cShown) {
        cUnits = cShown;
        if (psz[cUnits - 1] >= 0xD800 && psz[cUnits - 1] <= 0xDBFF)
            ++cUnits;
    }
    int cch = static_cast<int>(cUnits);
    int cbMax = cch * 4;
    char *pb = static_cast<char *>(malloc(static_cast<size_t>(cbMax)));
    if (!pb)
        return false;
    int cb = WideCharToMultiByte(CP_ACP, 0, psz, cch, pb, cbMax, nullptr, nullptr);
    if (cb < 0)
        cb = 0;
    if (conv.nPrecision >= 0 && cb > conv.nPrecision)
        cb = conv.nPrecision;
    PutText(sink, conv, pb, static_cast<size_t>(cb));
    free(pb);
    return true;
}

void PutChar(STPrintfSink<char16_t> &sink, const STConversion &conv, char16_t c) { PutText(sink, conv, &c, 1); }
void PutChar(STPrintfSink<char> &sink, const STConversion &conv, char c) { PutText(sink, conv, &c, 1); }

void PutChar(STPrintfSink<char16_t> &sink, const STConversion &conv, char c)
{
    char16_t w = 0;
    if (MultiByteToWideChar(CP_ACP, 0, &c, 1, &w, 1) != 1)
        w = static_cast<char16_t>(static_cast<uint8_t>(c));
    PutText(sink, conv, &w, 1);
}

void PutChar(STPrintfSink<char> &sink, const STConversion &conv, char16_t c)
{
    char b = '?';
    if (WideCharToMultiByte(CP_ACP, 0, &c, 1, &b, 1, nullptr, nullptr) != 1)
        b = '?';
    PutText(sink, conv, &b, 1);
}

/* Whether a %s / %c of this conv takes UTF-16 text: the size mark decides, else the case of
 * the conversion letter relative to the output's width. */
template <class C>
bool TakesWide(const STConversion &conv, bool fUpper)
{
    if (conv.eSize == STConversion::kSizeShort)
        return false;
    if (conv.eSize == STConversion::kSizeLong || conv.eSize == STConversion::kSizeWide)
        return true;
    const bool fWideOutput = sizeof(C) == sizeof(char16_t);
    return fUpper ? !fWideOutput : fWideOutput;
}

/* Reads the flags, width, precision and size mark that follow a '%' (kpprintfconv.h), then the
 * values of the '*' among them, in that order. */
template <class C>
void ParseConversion(const C *&p, STConversion &conv, STPrintfDirective &directive, IXPrintfArgs &args)
{
    p = ParsePrintfDirective(p, directive);
    if (directive.uLetter != 0)
        --p; /* the caller reads the letter */
    conv.fLeft = directive.fLeft;
    conv.fPlus = directive.fPlus;
    conv.fBlank = directive.fBlank;
    conv.fAlt = directive.fAlt;
    conv.fZero = directive.fZero;
    conv.nWidth = directive.nWidth;
    conv.nPrecision = directive.nPrecision;
    if (directive.fStarWidth) {
        int n = args.Int32();
        if (n < 0) {
            conv.fLeft = true;
            n = n == INT32_MIN ? INT32_MAX : -n;
        }
        conv.nWidth = n;
    }
    if (directive.fStarPrecision) {
        int n = args.Int32();
        conv.nPrecision = n < 0 ? -1 : n;
    }
    switch (directive.eSize) {
    case EPrintfSize::None: conv.eSize = STConversion::kSizeNone; break;
    case EPrintfSize::Char: conv.eSize = STConversion::kSizeChar; break;
    case EPrintfSize::Short: conv.eSize = STConversion::kSizeShort; break;
    case EPrintfSize::Long: conv.eSize = STConversion::kSizeLong; break;
    case EPrintfSize::Int64: conv.eSize = STConversion::kSize64; break;
    case EPrintfSize::Wide: conv.eSize = STConversion::kSizeWide; break;
    }
}

/* %g without '#' gives the same text for every precision beyond the longest exact expansion
 * of a double (767 significant digits), so a larger one is taken as that: it would only make
 * the C library's scratch text grow. */
constexpr int kMaxUsefulGPrecision = 800;

template <class C>
bool FormatOne(STPrintfSink<C> &sink, const STConversion &conv, C cConv, IXPrintfArgs &args)
{
    switch (cConv) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        return PutInteger(sink, conv, static_cast<char>(cConv), args);
    case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
        return PutDouble(sink, conv, static_cast<char>(cConv), args);
    case 'p':
        PutPointer(sink, conv, args);
        return true;
    case 'c': case 'C': {
        int c = args.Int32();
        if (TakesWide<C>(conv, cConv == 'C'))
            PutChar(sink, conv, static_cast<char16_t>(c));
        else
            PutChar(sink, conv, static_cast<char>(c));
        return true;
    }
    case 's': case 'S': {
        const void *pv = args.Pointer();
        if (TakesWide<C>(conv, cConv == 'S'))
            return PutString(sink, conv, static_cast<const char16_t *>(pv));
        return PutString(sink, conv, static_cast<const char *>(pv));
    }
    case 'n':
        /* Writing through an argument is refused, as the device's run time refuses it by
         * default: a format that comes from data could otherwise write anywhere. */
        sink.fRefused = true;
        return false;
    default:
        /* An unknown conversion prints its own character, as the device does. */
        sink.Put(cConv);
        return true;
    }
}

template <class C>
bool FormatAny(STPrintfSink<C> &sink, const C *pszFormat, IXPrintfArgs &args)
{
    if (!pszFormat)
        return true;
    for (const C *p = pszFormat; *p != 0 && !sink.fOverflow;) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            sink.Put(*p++);
            continue;
        }
        STConversion conv;
        STPrintfDirective directive;
        ParseConversion(p, conv, directive, args);
        if (*p == 0)
            break;
        if ((directive.uLetter == 'g' || directive.uLetter == 'G') && !conv.fAlt && conv.nPrecision > kMaxUsefulGPrecision)
            conv.nPrecision = kMaxUsefulGPrecision;
        if (!FormatOne(sink, conv, *p++, args)) {
            sink.fFailed = !sink.fRefused;
            return false;
        }
        if (sink.fOverflow)
            return false;
    }
    return !sink.fOverflow;
}

template <class C>
int Bounded(C *pBuffer, size_t cCount, const C *pszFormat, va_list ap)
{
    if (!pszFormat || (!pBuffer && cCount > 0))
        return -1;
    STPrintfSink<C> sink;
    sink.pBuffer = pBuffer;
    sink.cCapacity = cCount;
    sink.cLimit = cCount < kPrintfMaxLength ? cCount : kPrintfMaxLength; /* nothing longer can succeed */
    CXVaArgs args(ap);
    if (!FormatAny(sink, pszFormat, args)) {
        if (sink.fOverflow && cCount > 0 && sink.cLength < cCount)
            pBuffer[sink.cLength] = 0; /* as for a text cut at the capacity */
        return -1;
    }
    if (sink.cLength > cCount || sink.cLength > static_cast<size_t>(INT32_MAX))
        return -1;
    if (sink.cLength < cCount)
        pBuffer[sink.cLength] = 0;
    return static_cast<int>(sink.cLength);
}

template <class C>
int Counted(const C *pszFormat, va_list ap)
{
    if (!pszFormat)
        return -1;
    STPrintfSink<C> sink;
    CXVaArgs args(ap);
    if (!FormatAny(sink, pszFormat, args) || sink.cLength > static_cast<size_t>(INT32_MAX))
        return -1;
    return static_cast<int>(sink.cLength);
}

} // namespace

bool FormatCore(STPrintfSink<char16_t> &sink, const char16_t *pszFormat, IXPrintfArgs &args)
{
    return FormatAny(sink, pszFormat, args);
}

bool FormatCore(STPrintfSink<char> &sink, const char *pszFormat, IXPrintfArgs &args)
{
    return FormatAny(sink, pszFormat, args);
}

} // namespace kp

int _vsnwprintf(char16_t *pBuffer, size_t cCount, const char16_t *pszFormat, va_list ap)
{
    return kp::Bounded(pBuffer, cCount, pszFormat, ap);
}

int _vsnprintf(char *pBuffer, size_t cCount, const char *pszFormat, va_list ap)
{
    return kp::Bounded(pBuffer, cCount, pszFormat, ap);
}

int _snwprintf(char16_t *pBuffer, size_t cCount, const char16_t *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = kp::Bounded(pBuffer, cCount, pszFormat, ap);
    va_end(ap);
    return n;
}

int _snprintf(char *pBuffer, size_t cCount, const char *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = kp::Bounded(pBuffer, cCount, pszFormat, ap);
    va_end(ap);
    return n;
}

int vswprintf(char16_t *pBuffer, const char16_t *pszFormat, va_list ap)
{
    return kp::Bounded(pBuffer, pBuffer ? static_cast<size_t>(INT32_MAX) : 0, pszFormat, ap);
}

int swprintf(char16_t *pBuffer, const char16_t *pszFormat, ...)
{
    va_list ap;
    va_start(ap, pszFormat);
    int n = vswprintf(pBuffer, pszFormat, ap);
    va_end(ap);
    return n;
}

int _vscwprintf(const char16_t *pszFormat, va_list ap)
{
    return kp::Counted(pszFormat, ap);
}

int _vscprintf(const char *pszFormat, va_list ap)
{
    return kp::Counted(pszFormat, ap);
}
