/*
 * Fuzz target: number texts.  The input's first byte picks a digit count; the rest is read as
 * a decimal currency text, a hexadecimal currency text, an 8-bit number for atof, _atoi64 and
 * _wtoi64, and its first 8 bytes as a double for _gcvt and _fcvt.  Checked: a currency written
 * as text fits the documented buffer and reads back to the same value; _gcvt's text fits the
 * buffer a caller gives for its digit count; _fcvt's digits are terminated.
 */
#include "Currency.h"
#include "FuzzCheck.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    const int nDigits = data[0] % 40;
    std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    bytes = bytes.substr(0, bytes.find('\0'));
    std::u16string wide;
    for (char c : bytes)
        wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));

    CXCurrency value;
    std::memset(&value, 0, sizeof value);
    CXCurrency::ParseText(&value, wide.c_str());
    std::vector<WCHAR> text(CXCurrency::kTextChars + 8, u'#');
    CXCurrency::ToText(text.data(), &value);
    for (size_t i = CXCurrency::kTextChars; i < text.size(); ++i)
        KP_FUZZ_CHECK(text[i] == u'#');
    CXCurrency again;
    std::memset(&again, 0, sizeof again);
    CXCurrency::ParseText(&again, text.data());
    KP_FUZZ_CHECK(std::memcmp(&again, &value, sizeof value) == 0);

    std::vector<WCHAR> hex(wide.begin(), wide.end());
    hex.push_back(0);
    CXCurrency::FromHexText(&value, hex.data());
    std::vector<WCHAR> out(32 + 8, u'#');
    CXCurrency::ToOctalText(out.data(), &value);
    for (size_t i = 29; i < out.size(); ++i)
        KP_FUZZ_CHECK(out[i] == u'#');

    (void)atof(bytes.c_str());
    (void)_atoi64(bytes.c_str());
    (void)_wtoi64(wide.c_str());

    double d = 0;
    std::memcpy(&d, data + 1, size - 1 < sizeof d ? size - 1 : sizeof d);
    // A caller gives _gcvt its digits, a sign, a point and an exponent of five characters; a
    // count of 0 still writes one digit.
    const size_t cbNeeded = static_cast<size_t>(nDigits < 1 ? 1 : nDigits) + 8;
    std::vector<char> buffer(cbNeeded + 16, '#');
    _gcvt(d, nDigits, buffer.data());
    for (size_t i = cbNeeded; i < buffer.size(); ++i)
        KP_FUZZ_CHECK(buffer[i] == '#');
    int nPoint = 0, nSign = 0;
    const char *psz = _fcvt(d, nDigits, &nPoint, &nSign);
    KP_FUZZ_CHECK(psz != nullptr && std::strlen(psz) < 400);
    return 0;
}
