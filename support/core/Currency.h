/*
 * CXCurrency: the exact decimal number of the virtual machine's currency type.
 *
 * A value is 10 bytes, five little-endian 16-bit words forming one two's-complement integer N
 * that counts millionths, so every value has exactly six decimals.  The bytes sit inside value
 * records, buffers and files at any alignment, so the class holds nothing but the bytes and
 * every operation loads and stores them byte by byte.  Values built from text, digits or
 * arithmetic keep |N| at most 2^79 - 1; -2^79 exists only through SetMin.
 *
 * Operations work in place; those that can fail answer the value's address on success and null
 * on failure (a failed step leaves what it computed so far: a partial parse, a wrapped sum).
 * The word operations work on arrays of 16-bit words, least significant first.
 */
#ifndef KP_CURRENCY_H
#define KP_CURRENCY_H

#include "windows.h"

#include <cstdint>

class CXCurrency {
public:
    enum : int {
        kBytes = 10,
        kWords = 5,
        kTextChars = 27, /* a buffer for ToText holds at least this many characters */
    };

    BYTE m_ab[kBytes];

    /* ---- Text and doubles ----------------------------------------------------------- */
    static CXCurrency *ParseText(CXCurrency *pValue, const WCHAR *pszText);
    static WCHAR *ToText(WCHAR *pszBuffer, const CXCurrency *pValue);
    static CXCurrency *FromDouble(CXCurrency *pValue, double d);
    static double ToDouble(const CXCurrency *pValue);
    /* Buffers: at least 21 characters for hexadecimal, 29 for octal. */
    static WCHAR *ToHexText(WCHAR *pszBuffer, const CXCurrency *pValue);
    /* Upper-cases the caller's text in place, as the device's code does. */
    static CXCurrency *FromHexText(CXCurrency *pValue, WCHAR *pszText);
    static WCHAR *ToOctalText(WCHAR *pszBuffer, const CXCurrency *pValue);

    /* ---- Integers ------------------------------------------------------------------ */
    static CXCurrency *FromInt32(CXCurrency *pValue, int32_t n);
    static CXCurrency *FromInt64(CXCurrency *pValue, DWORD dwLow, DWORD dwHigh, BOOL bSigned);
    static CXCurrency *FromUInt64(CXCurrency *pValue, DWORD dwLow, DWORD dwHigh, BOOL bSigned);
    static int32_t ToInt32Rounded(const CXCurrency *pValue);
    static int64_t ToInt64Rounded(const CXCurrency *pValue);
    static int ToInt64Checked(const CXCurrency *pValue, int64_t *pnOut);
    static int ToInt32(const CXCurrency *pValue, int32_t *pnOut);
    static int ToInt64(const CXCurrency *pValue, int64_t *pnOut);

    /* ---- Arithmetic and comparison ------------------------------------------------- */
    static CXCurrency *Add(CXCurrency *pA, const CXCurrency *pB);
    static CXCurrency *Subtract(CXCurrency *pA, const CXCurrency *pB);
    static CXCurrency *Multiply(CXCurrency *pA, const CXCurrency *pB);
    static CXCurrency *Divide(CXCurrency *pA, const CXCurrency *pB);
    static CXCurrency *Negate(CXCurrency *pValue);
    static CXCurrency *Abs(CXCurrency *pValue);
    /* Answer the addition's own result (null on overflow). */
    static CXCurrency *Increment(CXCurrency *pValue);
    static CXCurrency *Decrement(CXCurrency *pValue);
    static CXCurrency *MulTen(CXCurrency *pValue);
    static int Compare(const CXCurrency *pA, const CXCurrency *pB);
    static int CompareInt32(const CXCurrency *pA, int32_t n);
    static int IsZero(const CXCurrency *pValue);
    static void ToSortKey(BYTE *pbKey, const CXCurrency *pValue);
    static CXCurrency *SetMin(CXCurrency *pValue);
    static CXCurrency *SetMax(CXCurrency *pValue);

    /* ---- Rounding ------------------------------------------------------------------ */
    static CXCurrency *Round(CXCurrency *pValue, int nDecimals);
    static CXCurrency *Ceiling(CXCurrency *pValue, int nDecimals);
    static CXCurrency *Floor(CXCurrency *pValue, int nDecimals);
    static CXCurrency *FloorInteger(CXCurrency *pValue);
    static CXCurrency *FractionalPart(CXCurrency *pValue);

    /* ---- Word operations ----------------------------------------------------------- */
    static void NegateWords(WORD *pw, int n);
    /* a += b over n words; false on a signed overflow (see Add). */
    static bool AddWords(WORD *pwA, int n, const WORD *pwB);
    /* a (n words, n <= 10) *= b (5 words), divided by one million when bScale. */
    static bool MultiplyWords(WORD *pwA, int n, const WORD *pwB, bool bScale);
    /* a (n words, n <= 10) /= b (5 words), the dividend first multiplied by pwFactor (5 words)
     * when given; rounded half away from zero. */
    static bool DivideWords(WORD *pwA, int n, const WORD *pwB, const WORD *pwFactor);
    static CXCurrency *MulAddDigit(CXCurrency *pValue, WCHAR wcDigit);
    static CXCurrency *MulAddDigitRadix(CXCurrency *pValue, int nRadix, WCHAR wcDigit);
    static int ShiftLeftWords(WORD *pw, int nCarryIn, int n);
    static void IncrementWords(WORD *pw, int n);
    /* Significant bytes and bits of an n-word number. */
    static void BitLength(int *pnBytes, int *pnBits, const WORD *pw, int n);

    /* Words of the value, least significant first, and back. */
    void GetWords(WORD *pw) const;
    void SetWords(const WORD *pw);
};

static_assert(sizeof(CXCurrency) == 10, "a currency is its 10 bytes");

#endif /* KP_CURRENCY_H */
