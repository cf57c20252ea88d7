/*
 * The formatting engine behind the device's printf family and FormatMessageW.  Internal to
 * coredll.
 *
 * One engine serves the UTF-16 and the 8-bit forms (a template over the unit type) and every
 * way the arguments arrive: a va_list (the printf family, FormatMessageW without an argument
 * array) or an array of pointer-sized slots (FormatMessageW with FORMAT_MESSAGE_ARGUMENT_ARRAY).
 * Arguments are always read with their own type, as the conversion names it, so a 64-bit
 * integer or a double is never taken apart into 32-bit slots.
 */
#ifndef KP_COREDLL_PRINTFCORE_H
#define KP_COREDLL_PRINTFCORE_H

#include "windows.h"
#include "kpprintfconv.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace kp {

/* Where the engine reads its arguments from, one typed argument at a time. */
class IXPrintfArgs {
public:
    virtual int32_t Int32() = 0;
    virtual int64_t Int64() = 0;
    virtual double Double() = 0;
    virtual const void *Pointer() = 0;
protected:
    ~IXPrintfArgs() = default;
};

/* Arguments from a copy of the caller's va_list; the caller's own list is left untouched. */
class CXVaArgs final : public IXPrintfArgs {
public:
    explicit CXVaArgs(va_list ap) { va_copy(m_ap, ap); }
    ~CXVaArgs() { va_end(m_ap); }
    CXVaArgs(const CXVaArgs &) = delete;
    CXVaArgs &operator=(const CXVaArgs &) = delete;
    int32_t Int32() override { return va_arg(m_ap, int32_t); }
    int64_t Int64() override { return va_arg(m_ap, int64_t); }
    double Double() override { return va_arg(m_ap, double); }
    const void *Pointer() override { return va_arg(m_ap, const void *); }
private:
    va_list m_ap;
};

/* The output: units beyond the capacity are counted but not stored, so one pass tells the
 * full length and fills what fits.  Counting stops at cLimit (fOverflow is set then): a bounded
 * output sets it to its capacity, as nothing beyond can succeed, and a growing one keeps the
 * ceiling kPrintfMaxLength.  fFailed is set when the engine ran out of memory, fRefused when
 * the format asked for %n. */
template <class C>
struct STPrintfSink {
    C *pBuffer = nullptr;
    size_t cCapacity = 0;
    size_t cLength = 0;
    size_t cLimit = kPrintfMaxLength;
    bool fFailed = false;
    bool fOverflow = false;
    bool fRefused = false;

    size_t Room() const { return cLength < cLimit ? cLimit - cLength : 0; }

    void Put(C c)
    {
        if (cLength >= cLimit) {
            fOverflow = true;
            return;
        }
        if (cLength < cCapacity)
            pBuffer[cLength] = c;
        ++cLength;
    }

    void PutRepeat(C c, size_t n)
    {
        if (n > Room()) {
            fOverflow = true;
            n = Room();
        }
        for (size_t i = cLength; i < cLength + n && i < cCapacity; ++i)
            pBuffer[i] = c;
        cLength += n;
    }
};

/* Formats into the sink; false on an allocation failure, a refused %n, or when the output
 * passed the sink's limit (then the sink says which).  Windows conventions: in the UTF-16
 * form %s and %c are UTF-16 and %S and %C 8-bit, in the 8-bit form the other way round; the
 * size marks h (8-bit) and l or w (UTF-16) fix the kind; l is 32 bits, I64 and ll 64 bits,
 * I pointer-sized; exponents have at least three digits. */
bool FormatCore(STPrintfSink<char16_t> &sink, const char16_t *pszFormat, IXPrintfArgs &args);
bool FormatCore(STPrintfSink<char> &sink, const char *pszFormat, IXPrintfArgs &args);

} // namespace kp

#endif /* KP_COREDLL_PRINTFCORE_H */
