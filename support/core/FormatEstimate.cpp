/*
 * Format length estimation (see FormatEstimate.h).
 *
 * One scanner serves both forms: a character outside a conversion counts 2 in the UTF-16 form
 * (the estimate of that form is generous on purpose) and 1 in the 8-bit form.  Integers count
 * at least 32, floating-point numbers at least 512, texts their length, all raised to the width
 * and texts cut to the precision; an integer's precision counts one more, for the sign of a
 * negative number (%.40d of -1 writes 41 characters).  Size marks: h short, l long (32 bits),
 * ll and I64 64 bits, I32 32 bits, and I alone the pointer's width.
 */
#include "FormatEstimate.h"

#include <kpprintfconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

unsigned TextLength(const WCHAR *psz) { return static_cast<unsigned>(wcslen(psz)); }
unsigned TextLength(const char *psz) { return static_cast<unsigned>(strlen(psz)); }

unsigned StarValue(va_list &ap)
{
    int n = va_arg(ap, int);
    return n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
}

/* An integer: at least 32, raised to its width and precision; a precision gives that many
 * digits, and a negative number its sign besides. */
uint64_t IntegerItem(unsigned nWidth, unsigned nPrecision)
{
    return std::max<uint64_t>(uint64_t(nWidth) + nPrecision + (nPrecision != 0 ? 1 : 0), 32);
}

/* A text argument: its length, or what a null or empty text counts. */
template <class T>
unsigned TextItem(va_list &ap, unsigned nNull)
{
    const T *psz = va_arg(ap, const T *);
    if (!psz)
        return nNull;
    unsigned n = TextLength(psz);
    return n == 0 ? 1 : n;
}

/* The conversions are read with the formatting engine's own grammar (kpprintfconv.h), so that
 * the estimate takes exactly the arguments the formatting will take. */
template <class C>
unsigned Estimate(const C *pszFormat, va_list args, unsigned nPlain)
{
    if (!pszFormat)
        return 0;
    const bool fWideForm = sizeof(C) == sizeof(WCHAR);
    va_list ap;
    va_copy(ap, args);
    uint64_t nTotal = 0; /* summed wide, answered at most the formatting's ceiling */
    for (const C *p = pszFormat; *p != 0 && nTotal <= kp::kPrintfMaxLength;) {
        if (*p != '%' || p[1] == '%') {
            nTotal += nPlain;
            p += *p == '%' ? 2 : 1;
            continue;
        }
        kp::STPrintfDirective directive;
        p = kp::ParsePrintfDirective(p + 1, directive);
        unsigned nWidth = directive.fStarWidth ? StarValue(ap) : static_cast<unsigned>(directive.nWidth);
        unsigned nPrecision = 0;
        if (directive.fStarPrecision)
            nPrecision = StarValue(ap);
        else if (directive.nPrecision > 0)
            nPrecision = static_cast<unsigned>(directive.nPrecision);
        if (directive.fAlt)
            nTotal += 2;
        const unsigned c = directive.uLetter;
        if (c == 0) {
            nTotal += 512; /* a conversion cut off by the end of the format */
            break;
        }
        uint64_t nItem = 0; /* wide: a width and a precision of 2^31 each do not wrap */
        bool fText = true;
        switch (kp::PrintfArgOf(directive)) {
        case kp::EPrintfArg::None: /* printed as itself */
            nTotal += nPlain;
            continue;
        case kp::EPrintfArg::Refused: /* the formatting fails */
            continue;
        case kp::EPrintfArg::Text: {
            const bool fUpper = c == 'S';
            bool fWideArg = fUpper ? !fWideForm : fWideForm;
            if (directive.eSize == kp::EPrintfSize::Short)
                fWideArg = false;
            else if (directive.eSize == kp::EPrintfSize::Long || directive.eSize == kp::EPrintfSize::Wide)
                fWideArg = true;
            /* Only the form's own text without a mark counts "(null)" for a null argument. */
            const unsigned nNull = (directive.eSize == kp::EPrintfSize::None && !fUpper) ? 6 : 1;
            nItem = fWideArg ? TextItem<WCHAR>(ap, nNull) : TextItem<char>(ap, nNull);
            break;
        }
        case kp::EPrintfArg::Int32:
            (void)va_arg(ap, int);
            if (c == 'c' || c == 'C') {
                nItem = 2;
                break;
            }
            nItem = IntegerItem(nWidth, nPrecision);
            fText = false;
            break;
        case kp::EPrintfArg::Int64:
        case kp::EPrintfArg::Pointer:
            (void)va_arg(ap, long long);
            nItem = IntegerItem(nWidth, nPrecision);
            fText = false;
            break;
        case kp::EPrintfArg::Double:
            (void)va_arg(ap, double);
            nItem = std::max<uint64_t>(uint64_t(nWidth) + nPrecision, 512);
            fText = false;
            break;
        }
        if (fText) {
            if (nPrecision != 0 && nItem > nPrecision)
                nItem = nPrecision;
            if (nItem < nWidth)
                nItem = nWidth;
        }
        nTotal += nItem;
    }
    va_end(ap);
    return nTotal > kp::kPrintfMaxLength ? static_cast<unsigned>(kp::kPrintfMaxLength + 1) : static_cast<unsigned>(nTotal);
}

} // namespace

unsigned nEstimateFormatLength(const WCHAR *pszFormat, va_list args)
{
    return Estimate(pszFormat, args, 2);
}

unsigned nEstimateFormatLengthA(const char *pszFormat, va_list args)
{
    return Estimate(pszFormat, args, 1);
}

int nFormatBounded(WCHAR *pBuffer, int n, const WCHAR *pszFormat, ...)
{
    if (!pBuffer || n < 0)
        return -1;
    va_list ap;
    va_start(ap, pszFormat);
    int nResult = _vsnwprintf(pBuffer, static_cast<size_t>(n), pszFormat, ap);
    va_end(ap);
    pBuffer[n] = 0;
    return nResult;
}
