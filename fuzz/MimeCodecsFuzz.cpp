/*
 * Fuzz target: the MIME codecs.  Every decoder reads the input and must stay within its
 * length bound; every encoder's output must decode back to the input; the header decoder
 * reads the input as a header value; and the input taken as UTF-16 text must come back from
 * its encoded words (ASCII texts too, when words are asked for), each word at most 75
 * characters and free of CR and LF, Q words free of quotes and backslashes as well.
 */
#include "FuzzCheck.h"
#include "MimeCodecs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Decoder = BYTE *(*)(const char *, DWORD, DWORD *);

std::string Take(void *p, DWORD cb)
{
    KP_FUZZ_CHECK(p != nullptr || cb == 0);
    std::string s(p ? static_cast<const char *>(p) : "", cb);
    if (p)
        KP_FUZZ_CHECK(static_cast<const char *>(p)[cb] == 0);
    std::free(p);
    return s;
}

std::string Decode(Decoder pfn, const std::string &text)
{
    DWORD cb = 0;
    BYTE *p = pfn(text.data(), DWORD(text.size()), &cb);
    return Take(p, cb);
}

void RoundTrips(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    DWORD cb = 0;
    for (BOOL bBreaks : {FALSE, TRUE}) {
        char *p = Base64Encode(data, DWORD(size), bBreaks, &cb);
        KP_FUZZ_CHECK(Decode(Base64Decode, Take(p, cb)) == input);
    }
    char *p = QuotedPrintableEncode(data, DWORD(size), &cb);
    KP_FUZZ_CHECK(Decode(QuotedPrintableDecode, Take(p, cb)) == input);
    p = QuotedPrintableEncodeLines(data, DWORD(size), FALSE, &cb);
    std::string lines = Take(p, cb);
    KP_FUZZ_CHECK(Decode(QuotedPrintableDecode, lines) == input);
    p = QuotedPrintableEncodeLines(data, DWORD(size), TRUE, &cb);
    std::string q = Take(p, cb);
    KP_FUZZ_CHECK(q.find_first_of("\r\n ?\"\\") == std::string::npos);
    for (char &c : q)
        c = c == '_' ? ' ' : c;
    KP_FUZZ_CHECK(Decode(QuotedPrintableDecode, q) == input);
    p = UrlEncode(data, DWORD(size), &cb);
    KP_FUZZ_CHECK(Decode(UrlDecode, Take(p, cb)) == input);
    p = HexEncode(data, DWORD(size), TRUE, &cb);
    KP_FUZZ_CHECK(Decode(HexDecode, Take(p, cb)) == input);
}

void Bounds(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    KP_FUZZ_CHECK(Decode(Base64Decode, text).size() <= 3 * ((size + 3) / 4));
    KP_FUZZ_CHECK(Decode(QuotedPrintableDecode, text).size() <= size);
    KP_FUZZ_CHECK(Decode(UrlDecode, text).size() <= size);
    KP_FUZZ_CHECK(Decode(HexDecode, text).size() <= size);
    CXWideBuffer value;
    DecodeHeaderValue(text.data(), int(size), value);
}

bool IsWellFormed(const std::u16string &s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void Words(const uint8_t *data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    std::memcpy(&text[0], data, text.size() * 2);
    if (!IsWellFormed(text) || text.empty())
        return;
    /* Words are written for texts beyond ASCII, and for any text when asked. */
    bool bAscii = ChooseTextCodePage(reinterpret_cast<const WCHAR *>(text.c_str())) == 0;
    for (int nForm = bAscii ? 2 : 0; nForm < 3; ++nForm) {
        CXAnsiBuffer out;
        (nForm == 0 ? EncodeWordQ : nForm == 1 ? EncodeWordB : EncodeWordQAlways)(
            reinterpret_cast<const WCHAR *>(text.c_str()), int(text.size()), out);
        std::string all = out.Text() ? out.Text() : "";
        size_t nStart = 0;
        for (;;) {
            size_t nSep = all.find("\r\n\t", nStart);
            std::string word = all.substr(nStart, nSep == std::string::npos ? std::string::npos : nSep - nStart);
            KP_FUZZ_CHECK(word.size() <= 75);
            KP_FUZZ_CHECK(word.find_first_of("\r\n") == std::string::npos);
            KP_FUZZ_CHECK(nForm == 1 || word.find_first_of("\"\\") == std::string::npos);
            if (nSep == std::string::npos)
                break;
            nStart = nSep + 3;
        }
        CXWideBuffer back;
        DecodeHeaderValue(all.data(), int(all.size()), back);
        std::u16string got(back.Text() ? reinterpret_cast<const char16_t *>(back.Text()) : u"", size_t(back.Length()));
        KP_FUZZ_CHECK(got == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    Bounds(data, size);
    RoundTrips(data, size);
    Words(data, size);
    return 0;
}
