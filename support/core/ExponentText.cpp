/*
 * Number text normalisation (see ExponentText.h).
 *
 * The work happens in a local buffer with room to spare, so that every insertion is checked
 * against one limit: a text that grows beyond 49 characters becomes "*E*" at once.
 */
#include "ExponentText.h"

#include <cstring>

namespace {

constexpr int kMaxInput = 80;
constexpr int kMaxResult = 49;
// A trimmed input of up to 80 characters leaves 48 free places, which the edits may use before the
// length is judged against kMaxResult.
constexpr int kWork = 128;
const WCHAR kszOverflow[] = u"*E*";

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

/* A fixed work text with checked edits. */
struct STWork {
    // One element more than kWork, so that a text of 128 characters still has its NUL.
    WCHAR aw[kWork + 1];
    int n = 0;

    bool InsertAt(int i, WCHAR c)
    {
        if (n >= kWork)
            return false;
        // The count n - i + 1 takes the NUL along, so the text stays terminated, and i equal to n
        // appends.
        memmove(aw + i + 1, aw + i, static_cast<size_t>(n - i + 1) * sizeof(WCHAR));
        aw[i] = c;
        ++n;
        return true;
    }
    void RemoveAt(int i)
    {
        memmove(aw + i, aw + i + 1, static_cast<size_t>(n - i) * sizeof(WCHAR));
        --n;
    }
    bool Append(WCHAR c) { return InsertAt(n, c); }
    void CutAt(int i)
    {
        n = i;
        aw[n] = 0;
    }
    int Separator() const
    {
        for (int i = 0; i < n; ++i)
            if (aw[i] == u'.' || aw[i] == u',')
                return i;
        return -1;
    }
};

void WriteOverflow(WCHAR *pszText) { memcpy(pszText, kszOverflow, sizeof(kszOverflow)); }

/* Moves the point by the exponent; false when the text grows beyond the limit. */
bool ApplyExponent(STWork &w, int64_t e)
{
    // A point anywhere is preferred to a comma; a text with neither is treated as if the point
    // stood after its last character.
    int p = -1;
    for (int i = 0; i < w.n && p < 0; ++i)
        if (w.aw[i] == u'.')
            p = i;
    for (int i = 0; i < w.n && p < 0; ++i)
        if (w.aw[i] == u',')
            p = i;
    if (p < 0)
        p = w.n;
    else
        w.RemoveAt(p);
    // q is the index of the last digit before the point. For "1.5E3" the digits are "15" and q
    // goes from 0 to 3 while two zeros are appended, giving "1500". For "1.5E-2" two zeros go in
    // at the front and the point returns after index 0, giving "0.015".
    int q = p - 1;
    while (e != 0) {
        if (e > 0) {
            ++q;
            if (q >= w.n && !w.Append(u'0'))
                return false;
            --e;
        } else {
            // Testing for a digit, not just for index 0, keeps a minus sign in front: "-1.5E-1"
            // becomes "-0.15".
            if (q <= 0 || !IsDigit(w.aw[q - 1])) {
                if (q < 0)
                    q = 0;
                if (!w.InsertAt(q, u'0'))
                    return false;
            } else {
                --q;
            }
            ++e;
        }
        // Checked on every step, so that an exponent such as 999999999 ends the loop early instead
        // of running to its end.
        if (w.n > kMaxResult)
            return false;
    }
    if (q + 1 < w.n)
        return w.InsertAt(q + 1, u'.') && w.n <= kMaxResult;
    return true;
}

/* Brings the text to the count of decimals; false when it no longer fits the work buffer. */
bool ApplyDecimals(STWork &w, int nDecimals)
{
    const int s = w.Separator();
    if (nDecimals < 0) {
        if (s < 0)
            return true;
        // "1.500" becomes "1.5"; for "2.00" the separator goes as well, leaving "2".
        while (w.n > s + 1 && w.aw[w.n - 1] == u'0')
            w.CutAt(w.n - 1);
        if (w.n == s + 1)
            w.CutAt(s);
        return true;
    }
    if (s < 0) {
        if (nDecimals > 0 && !w.Append(u'.'))
            return false;
        for (int i = 0; i < nDecimals; ++i)
            if (!w.Append(u'0'))
                return false;
        return true;
    }
    if (s == w.n - 1) {
        if (nDecimals == 0)
            w.CutAt(s);
        for (int i = 0; i < nDecimals; ++i)
            if (!w.Append(u'0'))
                return false;
        return true;
    }
    const int cAfter = w.n - s - 1;
    // The first dropped digit alone decides the rounding: "2.345" to 2 decimals is cut to "2.34",
    // and the '5' makes it "2.35".
    if (cAfter > nDecimals) {
        const WCHAR cNext = w.aw[s + 1 + nDecimals];
        w.CutAt(s + 1 + nDecimals);
        if (cNext > u'4') {
            // A carry out of the leftmost digit lengthens the text by one, as from "9.9" to
            // "10.0", so a free place is needed first and the length is measured again afterwards.
            if (w.n >= kWork)
                return false;
            IncrementDigitText(w.aw, w.aw + w.n - 1);
            w.n = static_cast<int>(wcslen(w.aw));
        }
        if (w.n > 0 && w.aw[w.n - 1] == u'.')
            w.CutAt(w.n - 1);
        return true;
    }
    for (int i = cAfter; i < nDecimals; ++i)
        if (!w.Append(u'0'))
            return false;
    return true;
}

int64_t ReadExponent(const WCHAR *p, int n)
{
    bool fMinus = false;
    int i = 0;
    if (i < n && (p[i] == u'+' || p[i] == u'-'))
        fMinus = p[i++] == u'-';
    int64_t e = 0;
    for (; i < n && IsDigit(p[i]); ++i)
        e = e * 10 + (p[i] - u'0');
    return fMinus ? -e : e;
}

} // namespace

void IncrementDigitText(WCHAR *pStart, WCHAR *pEnd)
{
    if (!pStart || !pEnd || pEnd < pStart)
        return;
    // Remembers where a left-over '1' must go. In "-9.9" both nines turn to zero and this ends on
    // the first of them, so the result is "-10.0" with the sign still leading.
    WCHAR *pLeftmostDigit = nullptr;
    for (WCHAR *p = pEnd; p >= pStart; --p) {
        if (!IsDigit(*p))
            continue;
        if (*p < u'9') {
            ++*p;
            return;
        }
        *p = u'0';
        pLeftmostDigit = p;
    }
    if (!pLeftmostDigit)
        return;
    const size_t cRest = wcslen(pLeftmostDigit);
    memmove(pLeftmostDigit + 1, pLeftmostDigit, (cRest + 1) * sizeof(WCHAR));
    *pLeftmostDigit = u'1';
}

void ExpandExponentText(WCHAR *pszText, int nDecimals)
{
    if (!pszText)
        return;
    const WCHAR *pBegin = pszText;
    const WCHAR *pEnd = pszText + wcslen(pszText);
    while (pBegin < pEnd && *pBegin == u' ')
        ++pBegin;
    while (pEnd > pBegin && pEnd[-1] == u' ')
        --pEnd;
    if (pEnd - pBegin > kMaxInput) {
        WriteOverflow(pszText);
        return;
    }
    STWork w;
    w.n = static_cast<int>(pEnd - pBegin);
    memcpy(w.aw, pBegin, static_cast<size_t>(w.n) * sizeof(WCHAR));
    w.aw[w.n] = 0;

    int iE = -1;
    for (int i = 0; i < w.n && iE < 0; ++i)
        if (w.aw[i] == u'E' || w.aw[i] == u'e')
            iE = i;
    int64_t e = 0;
    if (iE >= 0) {
        // At most nine characters are read, sign included, so the value cannot overflow the 64-bit
        // sum. An E without digits counts as exponent 0.
        const int cExp = w.n - iE - 1 < 9 ? w.n - iE - 1 : 9;
        e = ReadExponent(w.aw + iE + 1, cExp);
        w.CutAt(iE);
    }
    if (w.n > 0 && w.aw[0] == u'+')
        w.RemoveAt(0);
    if (iE >= 0 && !ApplyExponent(w, e)) {
        WriteOverflow(pszText);
        return;
    }
    if (!ApplyDecimals(w, nDecimals)) {
        WriteOverflow(pszText);
        return;
    }
    // Looked at only after rounding, because that can produce the zero: "-0.004" to 2 decimals is
    // "-0.00" here and loses its sign.
    bool fNonZero = false;
    for (int i = 0; i < w.n; ++i)
        fNonZero = fNonZero || (IsDigit(w.aw[i]) && w.aw[i] != u'0');
    if (!fNonZero && w.n > 0 && w.aw[0] == u'-')
        w.RemoveAt(0);
    if (w.n > kMaxResult) {
        WriteOverflow(pszText);
        return;
    }
    memcpy(pszText, w.aw, (static_cast<size_t>(w.n) + 1) * sizeof(WCHAR));
}
