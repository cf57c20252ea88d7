/*
 * Fuzz target: directory listing lines of FTP servers, in both forms the Internet library
 * reads (MLSD facts and Unix LIST lines).  The input is split at line feeds; every line goes
 * through both parsers.  Checked: an accepted line is within the length bound, its entry has a
 * name that is neither empty nor "." nor "..", and a directory carries no size.
 */
#include "FtpListing.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool bOk, size_t cbLine, const kpinet::STFtpListEntry &e)
{
    if (!bOk)
        return;
    KP_FUZZ_CHECK(cbLine <= kpinet::kcbMaxListingLine);
    KP_FUZZ_CHECK(!e.name.empty() && e.name != "." && e.name != "..");
    KP_FUZZ_CHECK(!e.bDirectory || e.qwSize == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    size_t start = 0;
    while (start <= size) {
        size_t end = start;
        while (end < size && p[end] != '\n')
            ++end;
        size_t cb = end - start;
        if (cb && p[start + cb - 1] == '\r')
            --cb;
        kpinet::STFtpListEntry a, b;
        Check(kpinet::bParseMlsdLine(p + start, cb, a), cb, a);
        Check(kpinet::bParseListLine(p + start, cb, 1797292800, b), cb, b);
        start = end + 1;
    }
    return 0;
}
