/*
 * Format length estimation (see FormatEstimate.h).
 *
 * One scanner serves both forms: a character outside a conversion counts 2 in the UTF-16 form
 * (the estimate of that form is generous on purpose) and 1 in the 8-bit form.  Integers count
 * at least 32, floating-point numbers at least 512, texts their length, all raised to the width
 * and texts cut to the precision.  Size marks: h short, l long (32 bits), ll and I64 64 bits,
 * I32 32 bits, and I alone the pointer's width.
 */
#include "FormatEstimate.h"

#include <cstring>

namespace {

enum class EXMark { None, Short, Long, Bits32, Bits64 };

unsigned TextLength(const WCHAR *psz) { return static_cast<unsigned>(wcslen(psz)); }
unsigned TextLength(const char *psz) { return static_cast<unsigned>(strlen(psz)); }

template <class C>
unsigned ReadDecimal(const C *&p)
{
    unsigned n = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < 100000000u)
            n = n * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    return n;
}

unsigned StarValue(va_list &ap)
{
    int n = va_arg(ap, int);
    return n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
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

template <class C>
unsigned Estimate(const C *pszFormat, va_list args, unsigned nPlain)
{
    if (!pszFormat)
        return 0;
    const bool fWideForm = sizeof(C) == sizeof(WCHAR);
    va_list ap;
    va_copy(ap, args);
    unsigned nTotal = 0;
    for (const C *p = pszFormat; *p != 0;) {
        if (*p != '%' || p[1] == '%') {
            nTotal += nPlain;
            p += *p == '%' ? 2 : 1;
            continue;
        }
        ++p;
        unsigned nWidth = 0;
        bool fStarWidth = false;
        for (;; ++p) {
            if (*p == '#') {
                nTotal += 2;
            } else if (*p == '*') {
                nWidth = StarValue(ap);
                fStarWidth = true;
            } else if (*p != '-' && *p != '+' && *p != '0' && *p != ' ') {
                break;
            }
        }
        if (!fStarWidth || nWidth == 0)
            nWidth = ReadDecimal(p);
        unsigned nPrecision = 0;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                nPrecision = StarValue(ap);
            } else {
                nPrecision = ReadDecimal(p);
            }
        }
        EXMark eMark = EXMark::None;
        for (bool fMore = true; fMore;) {
            switch (*p) {
            case 'F': case 'L': case 'N':
                ++p;
                break;
            case 'h':
                eMark = EXMark::Short;
                ++p;
                break;
            case 'l':
                eMark = p[1] == 'l' ? EXMark::Bits64 : EXMark::Long;
                p += p[1] == 'l' ? 2 : 1;
                break;
            case 'I':
                if (p[1] == '3' && p[2] == '2') {
                    eMark = EXMark::Bits32;
                    p += 3;
                } else if (p[1] == '6' && p[2] == '4') {
                    eMark = EXMark::Bits64;
                    p += 3;
                } else {
                    eMark = sizeof(void *) == 8 ? EXMark::Bits64 : EXMark::Bits32;
                    ++p;
                }
                break;
            default:
                fMore = false;
                break;
            }
        }
        const C c = *p;
        if (c == 0) {
            nTotal += 512; /* a conversion cut off by the end of the format */
            break;
        }
        ++p;
        const bool fSized = eMark == EXMark::Bits32 || eMark == EXMark::Bits64;
        unsigned nItem = 0;
        bool fText = true;
        if ((c == 'c' || c == 'C') && !fSized) {
            (void)va_arg(ap, int);
            nItem = 2;
        } else if ((c == 's' || c == 'S') && !fSized) {
            const bool fUpper = c == 'S';
            bool fWideArg = fUpper ? !fWideForm : fWideForm;
            if (eMark == EXMark::Short)
                fWideArg = false;
            else if (eMark == EXMark::Long)
                fWideArg = true;
            /* Only the form's own text without a mark counts "(null)" for a null argument. */
            const unsigned nNull = (eMark == EXMark::None && !fUpper) ? 6 : 1;
            nItem = fWideArg ? TextItem<WCHAR>(ap, nNull) : TextItem<char>(ap, nNull);
        } else if (c == 'n') {
            (void)va_arg(ap, void *);
            continue;
        } else if (c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X' || c == 'p' ||
                   (c >= 'h' && c <= 'm') || c > 'n') {
            if (eMark == EXMark::Bits64 && c != 'p')
                (void)va_arg(ap, long long);
            else if (c == 'p')
                (void)va_arg(ap, void *);
            else
                (void)va_arg(ap, int);
            nItem = nWidth + nPrecision > 32 ? nWidth + nPrecision : 32;
            fText = false;
        } else {
            (void)va_arg(ap, double);
            nItem = nWidth + nPrecision > 512 ? nWidth + nPrecision : 512;
            fText = false;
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
    return nTotal;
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
