/*
 * CXDecimal38: the decimal numbers of value type 13 as the provider holds them.
 *
 * A number is a signed fixed-point value of up to 38 significant digits: precision (digits,
 * 1 to 38; 0 only in a bare copy, never below the scale), scale (digits after the point, 0 to
 * 38) and a 16-byte little-endian two's-complement integer, the number times 10^scale.  The
 * object is its operation table plus those 24 bytes, so that it fits the 32-byte cells of the
 * memory proxy; the value is kept as bytes, since cells and records sit at any alignment.
 *
 * Limits are by bytes, not by digits: a value fits its precision when its two's-complement
 * form needs no more bytes than the precision's byte length (precision 2 admits 127).
 *
 *   stored form := u8 precision, u8 scale, 16 bytes value          (18 bytes)
 *   sort key    := value x 10^(38 - scale) as 256 bits, top bit flipped, big-endian
 *
 * Every division rounds toward minus infinity (floor), as the long division of the stored
 * words does; rounding to decimals works on the magnitude so that mode 0 rounds half away
 * from zero.  A precision or scale above 38 or below 0 from a caller, a negative count of
 * decimals or an unknown rounding mode is refused: the number stays as it was and a slot that
 * answers flags answers 2.  So are a stored form whose value does not fit the precision it
 * names, and a text that is no number or whose value overflows.  Texts are UTF-16.
 */
#ifndef KP_SYNC_DECIMAL38_H
#define KP_SYNC_DECIMAL38_H

#include "vmvalue.h"

#include <cstdint>

enum : int {
    DECIMAL_INEXACT = 1,  /* digits were dropped */
    DECIMAL_OVERFLOW = 2, /* overflow, sign change, refused argument or no room for the text */
};

class CXDecimal38 final : public IXDecimal38 {
public:
    CXDecimal38() : m_nPrecision(38), m_nScale(0), m_abValue{} {}
    CXDecimal38(int nPrecision, int nScale);
    CXDecimal38(const CXDecimal38 &other) = default;
    CXDecimal38 &operator=(const CXDecimal38 &other) = default;
    ~CXDecimal38() = default;

    /* The table, slot by slot (see vmapi/vmvalue.h). */
    BYTE *pbValueBytes() override { return m_abValue; }
    int ByteLength() const override;
    int SetFromBytes(int nPrecision, int nScale, const BYTE *pb) override;
    void GetBytes(BYTE *pb) const override;
    void GetValue(BYTE *pb) const override;
    void WriteStored(BYTE *pb) const override;
    int ReadStored(const BYTE *pb) override;
    int ToSortKey(BYTE *pbKey) const override;
    int FromSortKey(const BYTE *pbKey) override;
    void Assign(const IXDecimal38 *pOther) override;
    int Format(WCHAR *pszOut, const STDecimalFormat *pFormat, int cchText) const override;
    int Abs() override;
    int Round(int nDecimals) override { return RoundMode(nDecimals, 0); }
    int Floor() override;
    int FractionalPart() override;
    int ToParts96(DWORD *pdwLow, DWORD *pdwMid, DWORD *pdwHigh, BOOL *pbNegative, BYTE *pbScale) const override;
    int Negate() override;
    int TypeClass() override { return 6; }
    int Parse(const WCHAR *pszText) override;
    int StoreAs(BYTE *pb, int nPrecision, int nScale) override;
    int LoadAs(const BYTE *pb, int nPrecision, int nScale) override;
    int Precision() const override { return m_nPrecision; }
    int Scale() const override { return m_nScale; }
    BOOL IsNegative() const override { return (m_abValue[15] & 0x80) != 0; }
    int SetPrecisionScale(int nPrecision, int nScale) override;
    void SetMinimum() override;
    void SetMaximum() override;
    int ToDouble(BYTE *pbDouble) const override;
    int RoundMode(int nDecimals, int nMode) override;

    /* Rescales to nScale (0 to 38): floor division when smaller, multiplication when larger. */
    int SetScale(int nScale);

    /* Negative, zero or positive as a < b, a == b, a > b. */
    static int Compare(const CXDecimal38 &a, const CXDecimal38 &b);
    /* result = a + b or a - b at the larger scale (lower when that would overflow); precision 38.
     * result may be a or b. */
    static int Add(const CXDecimal38 &a, const CXDecimal38 &b, CXDecimal38 &result)
    {
        return AddOrSubtract(a, b, false, result);
    }
    static int Subtract(const CXDecimal38 &a, const CXDecimal38 &b, CXDecimal38 &result)
    {
        return AddOrSubtract(a, b, true, result);
    }

    /* The 128-bit value, for the proxy's and the tests' convenience. */
    __int128 Value() const;
    void SetValue(__int128 v);
    void SetRaw(int nPrecision, int nScale, __int128 v);

private:
    static int AddOrSubtract(const CXDecimal38 &a, const CXDecimal38 &b, bool bSubtract, CXDecimal38 &result);
    [[gnu::noinline]] static int AddOrSubtractWide(const CXDecimal38 &a, const CXDecimal38 &b, bool bSubtract,
                                                   CXDecimal38 &result);

    int32_t m_nPrecision;
    int32_t m_nScale;
    BYTE m_abValue[16];
};

static_assert(sizeof(CXDecimal38) <= 32, "a decimal must fit a cell of the memory proxy");

/* Bytes of a two's-complement integer holding every number of n digits (n = 0 to 38). */
int nDecimalByteLength(int nPrecision);

#endif /* KP_SYNC_DECIMAL38_H */
