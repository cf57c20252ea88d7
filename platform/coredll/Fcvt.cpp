/*
 * _fcvt: the device run time's fixed-point conversion of a double to a digit string.
 *
 * The digits come from the C library's exact "%.*f" conversion of the double's binary value,
 * rounded half away from zero at the requested decimal, then take the device's shape: no sign, no point, leading zeros
 * dropped, the point's position and the sign reported apart.  A value that rounds to zero at
 * the requested precision gives an empty string with the point at minus the precision; an exact
 * zero gives the precision's count of '0' digits with the point at 0.  The result lives in a
 * per-thread buffer, as on the device, so callers on different threads do not collide.
 */
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

/* The largest double has 309 integer digits; the device caps the decimals it gives. */
constexpr int kMaxDecimals = 60;
constexpr size_t kBufferSize = 309 + kMaxDecimals + 8;

thread_local char t_szDigits[kBufferSize];

} // namespace

char *_fcvt(double d, int nDigits, int *pnPoint, int *pnSign)
{
    int nPoint = 0;
    int nSign = std::signbit(d) ? 1 : 0;
    if (nDigits < 0)
        nDigits = 0;
    if (nDigits > kMaxDecimals)
        nDigits = kMaxDecimals;
    if (std::isinf(d) || std::isnan(d)) {
        std::strcpy(t_szDigits, std::isinf(d) ? "1#INF00" : "1#QNAN0");
        nPoint = 1;
    } else if (d == 0.0) {
        std::memset(t_szDigits, '0', nDigits);
        t_szDigits[nDigits] = 0;
    } else {
        /* 25 digits beyond the requested ones decide the rounding: a double's distance from
         * a halfway point always shows within them, and an exact halfway point rounds away
         * from zero as the device does (the C library would round it to even). */
        char szFixed[kBufferSize + 32];
        std::snprintf(szFixed, sizeof(szFixed), "%.*f", nDigits + 25, std::fabs(d));
        const char *pDot = std::strchr(szFixed, '.');
        size_t nInteger = static_cast<size_t>(pDot - szFixed);
        char szAll[kBufferSize + 2];
        szAll[0] = '0'; /* room for a carry out of the first digit */
        std::memcpy(szAll + 1, szFixed, nInteger);
        std::memcpy(szAll + 1 + nInteger, pDot + 1, nDigits);
        size_t n = 1 + nInteger + nDigits;
        szAll[n] = 0;
        if (pDot[1 + nDigits] >= '5') {
            size_t i = n - 1;
            while (i > 0 && szAll[i] == '9')
                szAll[i--] = '0';
            ++szAll[i]; /* szAll[0] is '0': the carry always stops */
        }
        ++nInteger;
        size_t nZeros = 0;
        while (nZeros < n && szAll[nZeros] == '0')
            ++nZeros;
        nPoint = static_cast<int>(nInteger) - static_cast<int>(nZeros);
        std::strcpy(t_szDigits, szAll + nZeros);
        if (t_szDigits[0] == 0)
            nPoint = -nDigits;
    }
    if (pnPoint)
        *pnPoint = nPoint;
    if (pnSign)
        *pnSign = nSign;
    return t_szDigits;
}
