/*
 * Fuzz target: the reader of the digest text a server publishes beside a framework package.
 * Checked: an accepted text starts with 64 hexadecimal digits that are exactly the digest
 * read, and ends there or goes on after a blank or a line break.
 */
#include "FuzzCheck.h"
#include "Sha256.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t ab[32];
    const char *p = reinterpret_cast<const char *>(data);
    if (!bParseDigestText(p, size, ab))
        return 0;
    KP_FUZZ_CHECK(size >= 64);
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        KP_FUZZ_CHECK(tolower(static_cast<unsigned char>(p[2 * i])) == kHex[ab[i] >> 4]);
        KP_FUZZ_CHECK(tolower(static_cast<unsigned char>(p[2 * i + 1])) == kHex[ab[i] & 15]);
    }
    KP_FUZZ_CHECK(size == 64 || p[64] == ' ' || p[64] == '\t' || p[64] == '\r' || p[64] == '\n');
    return 0;
}
