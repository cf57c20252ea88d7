/*
 * Fuzzes the provider's 38-digit decimal through its operation table: the input is a stored
 * form to start from, then operations with their operands (texts, format records, stored and
 * byte forms, sort keys, precisions, scales, rounding modes).  Checks: precision and scale stay
 * within 0 to 38 after every operation, Format writes nothing past its characters and the
 * terminator (guard characters after the buffer) and its text is terminated within them, a
 * stored form reads back to the same number, and a sort key read back at the number's own
 * scale gives the value again.
 *
 *   input := 18 bytes stored form, { u8 operation, operands }*
 */
#include "Decimal38.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Cursor {
public:
    Cursor(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
    bool More() const { return m_i < m_n; }
    uint8_t U8() { return m_i < m_n ? m_p[m_i++] : 0; }
    int32_t I32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(U8()) << (8 * i);
        return int32_t(v);
    }
    void Bytes(uint8_t *pb, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            pb[i] = U8();
    }

private:
    const uint8_t *m_p;
    size_t m_n;
    size_t m_i = 0;
};

/* Fewest bytes of the two's-complement form; 0 for zero. */
int SignificantBytes(__int128 v)
{
    if (v == 0)
        return 0;
    for (int n = 1; n < 16; ++n) {
        const __int128 lim = __int128(1) << (8 * n - 1);
        if (v >= -lim && v < lim)
            return n;
    }
    return 16;
}

void CheckShape(const IXDecimal38 &d)
{
    KP_FUZZ_CHECK(d.Precision() >= 0 && d.Precision() <= 38);
    KP_FUZZ_CHECK(d.Scale() >= 0 && d.Scale() <= 38);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Cursor in(data, size);
    uint8_t abStored[18];
    in.Bytes(abStored, 18);
    CXDecimal38 d;
    d.ReadStored(abStored);
    IXDecimal38 *p = &d; /* through the table, as the machine calls it */
    for (int nSteps = 0; in.More() && nSteps < 64; ++nSteps) {
        switch (in.U8() % 16) {
        case 0: {
            std::vector<char16_t> text;
            for (int n = in.U8(); n > 0 && in.More(); --n)
                text.push_back(char16_t(in.U8() | (in.U8() & 1 ? 0x100 : 0)));
            text.push_back(0);
            /* A refused text leaves the number as it was. */
            const CXDecimal38 before = d;
            if (p->Parse(text.data()) & DECIMAL_OVERFLOW)
                KP_FUZZ_CHECK(d.Value() == before.Value() && d.Precision() == before.Precision() &&
                              d.Scale() == before.Scale());
            break;
        }
        case 1: {
            STDecimalFormat f;
            f.wFlags = in.U8();
            f.wConversion = "fdeExXoOgD"[in.U8() % 10];
            f.nWidth = int8_t(in.U8());
            f.nPrecision = int8_t(in.U8());
            int cch = in.U8() % 120;
            std::vector<char16_t> buffer(cch + 1 + 8, u'#');
            p->Format(buffer.data(), &f, cch);
            for (size_t i = cch + 1; i < buffer.size(); ++i)
                KP_FUZZ_CHECK(buffer[i] == u'#');
            bool bTerminated = false;
            for (int i = 0; i <= cch && !bTerminated; ++i)
                bTerminated = buffer[i] == 0;
            KP_FUZZ_CHECK(bTerminated);
            break;
        }
        case 2:
            in.Bytes(abStored, 18);
            p->ReadStored(abStored);
            break;
        case 3: {
            uint8_t ab[18] = {};
            in.Bytes(ab, 16);
            p->SetFromBytes(int8_t(in.U8()), int8_t(in.U8()), ab);
            break;
        }
        case 4: {
            int nPrecision = int8_t(in.U8()), nScale = int8_t(in.U8());
            uint8_t ab[18 + 8];
            std::memset(ab, 0xA7, sizeof ab);
            p->StoreAs(ab, nPrecision, nScale);
            for (size_t i = 18; i < sizeof ab; ++i)
                KP_FUZZ_CHECK(ab[i] == 0xA7);
            break;
        }
        case 5:
            p->RoundMode(int8_t(in.U8()), int8_t(in.U8()));
            break;
        case 6:
            p->SetPrecisionScale(int8_t(in.U8()), int8_t(in.U8()));
            break;
        case 7: {
            uint8_t key[32];
            in.Bytes(key, 32);
            p->FromSortKey(key);
            break;
        }
        case 8: {
            CXDecimal38 e;
            in.Bytes(abStored, 18);
            e.ReadStored(abStored);
            CXDecimal38 r;
            if (in.U8() & 1)
                CXDecimal38::Subtract(d, e, r);
            else
                CXDecimal38::Add(d, e, r);
            CheckShape(r);
            CXDecimal38::Compare(d, e);
            d.Assign(&r);
            break;
        }
        case 9:
            p->Floor();
            break;
        case 10:
            p->FractionalPart();
            break;
        case 11:
            p->Abs();
            p->Negate();
            break;
        case 12: {
            DWORD a, b, c;
            BOOL n;
            BYTE s;
            p->ToParts96(&a, &b, &c, &n, &s);
            uint8_t ab[8];
            p->ToDouble(ab);
            break;
        }
        case 13:
            if (in.U8() & 1)
                p->SetMaximum();
            else
                p->SetMinimum();
            break;
        case 14:
            d.SetScale(int8_t(in.U8()));
            break;
        default: {
            /* The stored form and the sort key give the number back. */
            uint8_t ab[18], key[32];
            p->WriteStored(ab);
            /* ... when its value fits its precision; a form that does not is refused and the
             * number read into stays as it was. */
            CXDecimal38 e;
            const bool bFits = SignificantBytes(d.Value()) <=
                               nDecimalByteLength(d.Precision() > d.Scale() ? d.Precision() : d.Scale());
            KP_FUZZ_CHECK(e.ReadStored(ab) == (bFits ? 0 : 2));
            if (bFits)
                KP_FUZZ_CHECK(e.Value() == d.Value() && e.Scale() == d.Scale());
            else
                KP_FUZZ_CHECK(e.Value() == 0 && e.Precision() == 38 && e.Scale() == 0);
            p->ToSortKey(key);
            CXDecimal38 r(38, d.Scale());
            r.FromSortKey(key);
            KP_FUZZ_CHECK(r.Value() == d.Value());
            break;
        }
        }
        CheckShape(d);
    }
    return 0;
}
