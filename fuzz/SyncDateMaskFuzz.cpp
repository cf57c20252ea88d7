/*
 * Fuzzes the date masks: the input is a mask, a text and an output size, each read both ways.
 * Checks: formatting writes nothing past the size it is given (guard characters) and ends its
 * text within it, parsing always leaves an 8-character date text, and a date formatted through
 * a mask of the four tokens alone reads back through it.
 *
 *   input := u8 output size, u8 mask length, mask bytes, text bytes
 */
#include "DateTextMask.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int cchOut = data[0] % 64;
    size_t cbMask = data[1];
    size_t i = 2;
    std::vector<char16_t> mask, text;
    for (; i < size && mask.size() < cbMask; ++i)
        mask.push_back(char16_t(data[i] ? data[i] : u'?'));
    for (; i < size; ++i)
        text.push_back(char16_t(data[i] ? data[i] : u'?'));
    mask.push_back(0);
    text.push_back(0);

    std::vector<char16_t> out(cchOut + 8, u'#');
    BOOL bFormatted = bFormatDateText(text.data(), mask.data(), cchOut ? out.data() : nullptr, cchOut);
    for (size_t k = cchOut; k < out.size(); ++k)
        KP_FUZZ_CHECK(out[k] == u'#');
    if (bFormatted) {
        bool bTerminated = false;
        for (int k = 0; k < cchOut && !bTerminated; ++k)
            bTerminated = out[k] == 0;
        KP_FUZZ_CHECK(bTerminated);
    }

    WCHAR szDate[9];
    bParseDateText(text.data(), mask.data(), szDate);
    KP_FUZZ_CHECK(szDate[8] == 0);
    for (int k = 0; k < 8; ++k)
        KP_FUZZ_CHECK(szDate[k] != 0);

    /* A date of digits through "JJ/MM/AAAA" comes back unchanged. */
    if (text.size() > 8) {
        char16_t date[9];
        for (int k = 0; k < 8; ++k)
            date[k] = char16_t(u'0' + (text[k] % 10));
        date[6] = date[6] == u'0' && date[7] == u'0' ? u'1' : date[6];
        date[8] = 0;
        WCHAR sz[16], szBack[9];
        KP_FUZZ_CHECK(bFormatDateText(date, u"JJ/MM/AAAA", sz, 16));
        KP_FUZZ_CHECK(bParseDateText(sz, u"JJ/MM/AAAA", szBack));
        for (int k = 0; k < 8; ++k)
            KP_FUZZ_CHECK(szBack[k] == date[k]);
    }
    return 0;
}
