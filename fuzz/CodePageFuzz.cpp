/*
 * Fuzz target: every code page, both ways, UTF-7 included.  The first byte picks the code
 * page; the rest is read once as bytes in that code page and once as UTF-16 text.  Checked:
 * the size a query answers is the size a conversion writes (both ways), a destination one unit
 * short fails with 122 and writes nothing beyond it, and a text that encodes without the
 * used-default flag (and without ill-formed UTF-16) decodes back to itself.
 */
#include "FuzzCheck.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const UINT kCodePages[] = {1252, CP_UTF8, 932,   936,   949,   950,   1361,  437,   874,   1250,  1251,
                           1253, 1254,    1255,  1256,  1257,  1258,  28592, 28593, 28594, 28595, 28596,
                           28597, 28598,  28599, 28600, 28601, 28603, 28604, 28605, 28606, 65000};

bool WellFormed(const std::u16string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return false;
    }
    return true;
}

void Decode(UINT uCodePage, const std::string &bytes)
{
    if (bytes.empty())
        return;
    const int cb = static_cast<int>(bytes.size());
    SetLastError(0);
    int cch = MultiByteToWideChar(uCodePage, 0, bytes.data(), cb, nullptr, 0);
    if (cch == 0) { // bytes that decode to nothing (a UTF-7 run cut short): a failure, stated
        KP_FUZZ_CHECK(GetLastError() != 0);
        return;
    }
    std::vector<char16_t> out(static_cast<size_t>(cch) + 8, u'#');
    KP_FUZZ_CHECK(MultiByteToWideChar(uCodePage, 0, bytes.data(), cb, out.data(), cch) == cch);
    for (size_t i = static_cast<size_t>(cch); i < out.size(); ++i)
        KP_FUZZ_CHECK(out[i] == u'#');
    if (cch < 2)
        return; // a destination of size 0 asks for the size
    std::vector<char16_t> shortOut(static_cast<size_t>(cch) + 7, u'#');
    SetLastError(0);
    KP_FUZZ_CHECK(MultiByteToWideChar(uCodePage, 0, bytes.data(), cb, shortOut.data(), cch - 1) == 0);
    KP_FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    for (size_t i = static_cast<size_t>(cch - 1); i < shortOut.size(); ++i)
        KP_FUZZ_CHECK(shortOut[i] == u'#');
}

void Encode(UINT uCodePage, const std::u16string &text)
{
    if (text.empty())
        return;
    const bool fUnicode = uCodePage == CP_UTF8 || uCodePage == 65000;
    const int cch = static_cast<int>(text.size());
    BOOL bUsed = FALSE;
    int cb = WideCharToMultiByte(uCodePage, 0, text.data(), cch, nullptr, 0, nullptr, fUnicode ? nullptr : &bUsed);
    KP_FUZZ_CHECK(cb > 0);
    std::vector<char> out(static_cast<size_t>(cb) + 8, '#');
    BOOL bUsed2 = FALSE;
    KP_FUZZ_CHECK(WideCharToMultiByte(uCodePage, 0, text.data(), cch, out.data(), cb, nullptr,
                                      fUnicode ? nullptr : &bUsed2) == cb);
    KP_FUZZ_CHECK(bUsed == bUsed2);
    for (size_t i = static_cast<size_t>(cb); i < out.size(); ++i)
        KP_FUZZ_CHECK(out[i] == '#');
    if (bUsed || !WellFormed(text))
        return;
    int cchBack = MultiByteToWideChar(uCodePage, 0, out.data(), cb, nullptr, 0);
    std::u16string back(static_cast<size_t>(cchBack > 0 ? cchBack : 0), u'\0');
    if (cchBack > 0)
        MultiByteToWideChar(uCodePage, 0, out.data(), cb, &back[0], cchBack);
    KP_FUZZ_CHECK(back == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const UINT uCodePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
    std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    Decode(uCodePage, bytes);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    Encode(uCodePage, text);
    return 0;
}
