/*
 * Fuzz target: profile files.  The input is split at its first two NUL bytes into a file, then
 * a section, key and value separated by '\n' (the rest of the input, up to three parts).  The
 * file is laid down, every section and key of it is read, then the entry is written.  The
 * invariant is the writer's promise to the reader: an entry the writer accepts reads back
 * exactly (a value without leading blanks, which the reader skips), and a deletion it accepts
 * leaves nothing to read.  The same entry, read as UTF-8, goes through the wide forms too: a
 * wide entry the writer accepts (only texts code page 1252 carries) reads back exactly.
 */
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "ProfileFile.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::u16string Wide(const std::string &text)
{
    std::u16string out(text.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return out;
}

/* The wide writer's promise: what it accepts reads back through the wide reader as given. */
void CheckWideEntry(const std::string &section, const std::string &key, const std::string &value, const WCHAR *pszPath)
{
    const std::u16string wSection = Wide(section), wKey = Wide(key), wValue = Wide(value);
    if (wKey.empty() || wValue.empty() || wValue[0] == u' ' || wValue[0] == u'\t' || wValue.size() >= 4096)
        return;
    if (!bIniWriteStringW(wSection.c_str(), wKey.c_str(), wValue.c_str(), pszPath))
        return;
    static WCHAR sz[4096];
    nIniGetStringW(wSection.c_str(), wKey.c_str(), u"\x01missing", sz, 4096, pszPath);
    KP_FUZZ_CHECK(std::u16string(sz) == wValue);
}

std::string Part(const std::string &text, size_t &pos)
{
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t iSplit = input.find('\0');
    std::string file = input.substr(0, iSplit);
    std::string entry = iSplit == std::string::npos ? std::string() : input.substr(iSplit + 1);
    entry = entry.substr(0, entry.find('\0'));
    kpfuzz::PutDeviceFile("p.ini", file.data(), file.size());
    const WCHAR *pszPath = u"\\p.ini";

    static char sz[16384];
    nIniGetStringA(nullptr, nullptr, "", sz, sizeof sz, pszPath);
    std::string sections = sz;
    for (size_t pos = 0; pos < sections.size();) {
        size_t end = sections.find("\r\n", pos);
        std::string section = sections.substr(pos, end - pos);
        nIniGetStringA(section.c_str(), nullptr, "", sz, sizeof sz, pszPath);
        pos = end == std::string::npos ? sections.size() : end + 2;
    }

    size_t pos = 0;
    std::string section = Part(entry, pos), key = Part(entry, pos), value = Part(entry, pos);
    const bool fDelete = !value.empty() && value[0] == '\x7f';
    CheckWideEntry(section, key, value, pszPath);
    if (key.empty())
        return 0; // a whole section's removal keeps its header: nothing to read back
    if (!bIniWriteStringA(section.c_str(), key.c_str(), fDelete ? nullptr : value.c_str(), pszPath))
        return 0;
    int n = nIniGetStringA(section.c_str(), key.c_str(), "\x01missing", sz, sizeof sz, pszPath);
    if (fDelete) {
        KP_FUZZ_CHECK(std::string(sz) == "\x01missing");
        return 0;
    }
    if (value.size() >= sizeof sz || (!value.empty() && (value[0] == ' ' || value[0] == '\t')))
        return 0;
    KP_FUZZ_CHECK(n >= 0 && std::string(sz) == value);
    return 0;
}
