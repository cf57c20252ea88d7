/*
 * Fuzz target: FormatMessageW templates, from data, with both forms of inserts.  The input is
 * the template in UTF-16 (its first byte picks the flags).  The arguments are given once as a
 * va_list (every integer-class argument a pointer to a text, every double a small number) and
 * once as an array of 100 slots, each a pointer to the same text, so that any insert reads
 * something valid.  Checked: the call ends, the answer is 0 or the length of the text it
 * delivered, and the caller's buffer is never written beyond its size.
 */
#include "FuzzCheck.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const char16_t kszBoth[] = u"ab";
const void *const p = kszBoth;

DWORD WithList(DWORD dwFlags, const char16_t *pszTemplate, char16_t *pBuffer, DWORD nSize, ...)
{
    va_list ap;
    va_start(ap, nSize);
    DWORD n = FormatMessageW(dwFlags, pszTemplate, 0, 0, pBuffer, nSize, &ap);
    va_end(ap);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    text = text.substr(0, text.find(u'\0'));
    const DWORD dwWidth = (data[0] & 1) ? FORMAT_MESSAGE_MAX_WIDTH_MASK : 0;
    const DWORD dwIgnore = (data[0] & 2) ? FORMAT_MESSAGE_IGNORE_INSERTS : 0;
    const DWORD nSize = data[0] >> 2;
    const DWORD dwFlags = FORMAT_MESSAGE_FROM_STRING | dwWidth | dwIgnore;

    // From a va_list, into a bounded buffer: at most 32 integer-class and 8 double reads are
    // covered; a template asks at most 99 inserts and 2 '*' values each, so the list is long.
    std::vector<char16_t> buffer(nSize + 16, u'#');
    DWORD n = WithList(dwFlags, text.c_str(), buffer.data(), nSize, p, p, p, p, 1.5, -2.25, 1e-5, 3.25, 0.1, 9.75,
                       -7.0, 2.0, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p,
                       p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p, p);
    for (size_t i = nSize; i < buffer.size(); ++i)
        KP_FUZZ_CHECK(buffer[i] == u'#');
    if (n != 0)
        KP_FUZZ_CHECK(n < nSize && buffer[n] == 0);

    // From an argument array, into an allocated buffer.
    std::vector<DWORD_PTR> slots(300, reinterpret_cast<DWORD_PTR>(kszBoth));
    char16_t *pszAllocated = nullptr;
    n = FormatMessageW(dwFlags | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER, text.c_str(), 0, 0,
                       reinterpret_cast<char16_t *>(&pszAllocated), 0, reinterpret_cast<va_list *>(slots.data()));
    if (n != 0)
        KP_FUZZ_CHECK(pszAllocated != nullptr && std::u16string(pszAllocated).size() <= n);
    else // a failure, or an empty message, which is still delivered in a buffer
        KP_FUZZ_CHECK(pszAllocated == nullptr || pszAllocated[0] == 0);
    if (pszAllocated != nullptr)
        LocalFree(pszAllocated);
    return 0;
}
