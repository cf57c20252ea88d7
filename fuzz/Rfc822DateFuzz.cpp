/*
 * Fuzz target: mail header dates.  A date the reader accepts must be a valid date-time, and
 * its text written back (with the zone, in a pinned UTC zone, and without it) must read to
 * the same instant whenever its year lies in the reader's range.
 */
#include "FuzzCheck.h"
#include "Rfc822Date.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool bZonePinned = setenv("TZ", "UTC0", 1) == 0;
    (void)bZonePinned;
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    CXDateTime dt;
    if (!ParseRfc822Date(text.c_str(), dt, FALSE)) {
        KP_FUZZ_CHECK(dt.bIsEmpty());
        return 0;
    }
    const CXDate &date = dt.Date();
    int nDayNumber = 0;
    KP_FUZZ_CHECK(bDateToDayNumber(date.nDay(), date.nMonth(), date.nYear(), &nDayNumber, TRUE));
    KP_FUZZ_CHECK(dt.dwMilliseconds() < 86400000u && dt.dwMilliseconds() % 1000 == 0);
    if (date.nYear() < 1900 || date.nYear() > 2500)
        return 0;
    for (BOOL bZone : {TRUE, FALSE}) {
        CXAnsiBuffer formatted;
        FormatRfc822Date(&dt, formatted, bZone);
        CXDateTime back;
        KP_FUZZ_CHECK(ParseRfc822Date(formatted.Text(), back, FALSE));
        KP_FUZZ_CHECK(back.Date().dwWord() == date.dwWord() && back.dwMilliseconds() == dt.dwMilliseconds());
    }
    return 0;
}
