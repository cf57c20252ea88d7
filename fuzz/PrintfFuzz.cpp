/*
 * Fuzz target: the printf engine and its length estimate, on format strings from data.  The
 * first byte picks the form (bit 0: UTF-16 or 8-bit) and the capacity of a bounded call (the
 * other bits); the rest is the format.  Every integer and pointer argument is a pointer to a
 * text that reads as UTF-16 "ab" and as 8-bit "a", every double a small number, so that any
 * conversion reads something valid; a format that would take more arguments than are passed
 * is skipped (counted with the engine's own grammar).  Checked: a bounded call writes nothing
 * beyond its capacity and answers the counted length when that fits, else -1 with the
 * capacity holding the whole text's first units; the estimate is never below the length
 * written.
 */
#include "FormatEstimate.h"
#include "FuzzCheck.h"

#include <kpprintfconv.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char16_t kszBoth[] = u"ab";
const void *const p = kszBoth;
constexpr int kPointerArgs = 40; // taken by integers, pointers, texts, characters and '*' values
constexpr int kDoubleArgs = 8;   // in registers; beyond them doubles are read from the pointers

/* Whether the format takes no more arguments than are passed; counts its doubles. */
template <class C>
bool ArgumentsSuffice(const C *psz, int &nDoubles)
{
    int nInts = 0;
    nDoubles = 0;
    for (const C *q = psz; *q != 0;) {
        if (*q++ != '%')
            continue;
        if (*q == '%') {
            ++q;
            continue;
        }
        kp::STPrintfDirective directive;
        q = kp::ParsePrintfDirective(q, directive);
        nInts += directive.fStarWidth + directive.fStarPrecision;
        kp::EPrintfArg eArg = kp::PrintfArgOf(directive);
        nDoubles += eArg == kp::EPrintfArg::Double;
        if (eArg != kp::EPrintfArg::None && eArg != kp::EPrintfArg::Refused)
            ++nInts; // a double read from the pointers' area is harmless too
    }
    return nInts <= kPointerArgs - kDoubleArgs;
}

#define KP_ARGS                                                                                      \
    p, p, p, p, p, 1.5, -2.25, 1e-5, 3.25, 0.1, 9.75, -7.0, 2.0, p, p, p, p, p, p, p, p, p, p, p, p, \
        p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p

template <class C>
struct Form;

template <>
struct Form<char16_t> {
    static int Bounded(char16_t *b, size_t n, const char16_t *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        int r = _vsnwprintf(b, n, f, ap);
        va_end(ap);
        return r;
    }
    static int Counted(const char16_t *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        int r = _vscwprintf(f, ap);
        va_end(ap);
        return r;
    }
    static unsigned Estimate(const char16_t *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        unsigned r = nEstimateFormatLength(f, ap);
        va_end(ap);
        return r;
    }
};

template <>
struct Form<char> {
    static int Bounded(char *b, size_t n, const char *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        int r = _vsnprintf(b, n, f, ap);
        va_end(ap);
        return r;
    }
    static int Counted(const char *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        int r = _vscprintf(f, ap);
        va_end(ap);
        return r;
    }
    static unsigned Estimate(const char *f, ...)
    {
        va_list ap;
        va_start(ap, f);
        unsigned r = nEstimateFormatLengthA(f, ap);
        va_end(ap);
        return r;
    }
};

/* Whether a run of more than six digits appears: widths and precisions of millions make the
 * counted form write millions of units, which is right (below the ceiling) but slow in an
 * instrumented build; the unit tests cover those sizes. */
template <class C>
bool HasLongNumber(const std::basic_string<C> &format)
{
    int nRun = 0;
    for (C c : format) {
        nRun = c >= '0' && c <= '9' ? nRun + 1 : 0;
        if (nRun > 6)
            return true;
    }
    return false;
}

template <class C>
void Check(const std::basic_string<C> &format, size_t cCapacity)
{
    if (HasLongNumber(format))
        return;
    int nDoubles = 0;
    if (!ArgumentsSuffice(format.c_str(), nDoubles))
        return;
    const int nLength = Form<C>::Counted(format.c_str(), KP_ARGS);
    const unsigned nEstimate = Form<C>::Estimate(format.c_str(), KP_ARGS);
    // The estimate's documented shortfall: a floating-point number counts at least 512 or its
    // width and precision, not what surrounds its digits (sign, "0x1." and "p+0" of %a, the
    // point and "e+000" of %e: at most 10 more, the arguments being small).
    if (nLength >= 0)
        KP_FUZZ_CHECK(static_cast<uint64_t>(nLength) <= static_cast<uint64_t>(nEstimate) + 10u * nDoubles);
    std::vector<C> buffer(cCapacity + 16, static_cast<C>(0x5A));
    const int n = Form<C>::Bounded(buffer.data(), cCapacity, format.c_str(), KP_ARGS);
    for (size_t i = cCapacity; i < buffer.size(); ++i)
        KP_FUZZ_CHECK(buffer[i] == static_cast<C>(0x5A));
    if (nLength >= 0 && static_cast<size_t>(nLength) <= cCapacity)
        KP_FUZZ_CHECK(n == nLength);
    else
        KP_FUZZ_CHECK(n == -1);
    // A cut text fills the capacity with the whole text's first units, whatever was cut.
    if (nLength >= 0 && static_cast<size_t>(nLength) > cCapacity) {
        std::vector<C> whole(static_cast<size_t>(nLength) + 1);
        KP_FUZZ_CHECK(Form<C>::Bounded(whole.data(), whole.size(), format.c_str(), KP_ARGS) == nLength);
        KP_FUZZ_CHECK(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cCapacity), whole.begin()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const size_t cCapacity = data[0] >> 1;
    if (data[0] & 1) {
        std::u16string format;
        for (size_t i = 1; i + 1 < size; i += 2)
            format.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        format = format.substr(0, format.find(u'\0'));
        Check(format, cCapacity);
    } else {
        std::string format(reinterpret_cast<const char *>(data) + 1, size - 1);
        format = format.substr(0, format.find('\0'));
        Check(format, cCapacity);
    }
    return 0;
}
