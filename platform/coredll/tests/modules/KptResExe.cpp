/* kpt_resexe.exe: a program that carries resources (kpt_res.rc), as the launcher does, and
 * reads its own through the null module handle: it prints string 1 and the text of slot
 * FILEPATH/109, and ends with 0 when both were found, 1 otherwise. */
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Narrow(const WCHAR *psz)
{
    std::string text;
    for (; *psz != 0; ++psz)
        text.push_back(*psz < 0x80 ? static_cast<char>(*psz) : '?');
    return text;
}

} // namespace

int main()
{
    WCHAR sz[64];
    int cch = LoadStringW(nullptr, 1, sz, 64);
    HRSRC hRes = FindResourceW(nullptr, MAKEINTRESOURCEW(109), u"FILEPATH");
    const WCHAR *pszPath = hRes != nullptr ? static_cast<const WCHAR *>(LoadResource(nullptr, hRes)) : nullptr;
    printf("%s|%s\n", cch > 0 ? Narrow(sz).c_str() : "-", pszPath != nullptr ? Narrow(pszPath).c_str() : "-");
    return cch > 0 && pszPath != nullptr ? 0 : 1;
}
