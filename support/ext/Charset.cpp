/*
 * Fixed mappings between font character sets, code pages and languages, and the text-type
 * resolution of 8-bit text types.
 *
 * The tables are the Windows character-set identifiers (wingdi.h's *_CHARSET values) with the
 * ANSI code page each one stands for; the language column keeps the mix of primary language
 * identifiers and full locale identifiers (2052, 1028, 1049) that the string library's locale
 * mapping expects.  The type codes are those of the virtual machine's typed values: 16 UTF-16
 * text, 110 8-bit text, 18/19 the text type of the 8-bit and Unicode builds, and the pairs
 * 121/122, 126/127, 130/131 for 8-bit text in Windows-1252, in code page 0 and in the virtual
 * machine's own code page (the first of each pair UTF-16, the second the base type).
 */
#include "Charset.h"

#include "VmServices.h"

namespace {

struct CharsetRow {
    int nCharset;
    int nCodePage;
    int nLanguage;
    bool fReverse; // the code page maps back to this character set
};

/* Character set -> code page -> language (wingdi.h character sets, their ANSI code pages). */
const CharsetRow kCharsets[] = {
    {0, 1252, 0, true},       // ANSI
    {128, 932, 17, true},     // SHIFTJIS
    {129, 949, 18, true},     // HANGUL
    {130, 1361, 18, true},    // JOHAB
    {134, 936, 2052, true},   // GB2312
    {136, 950, 1028, true},   // CHINESEBIG5
    {161, 1253, 8, true},     // GREEK
    {162, 1254, 31, true},    // TURKISH
    {163, 1258, 42, true},    // VIETNAMESE
    {177, 1255, 13, true},    // HEBREW
    {178, 1256, 1, true},     // ARABIC
    {186, 1257, 37, true},    // BALTIC
    {204, 1251, 1049, true},  // RUSSIAN
    {222, 874, 30, true},     // THAI
    {238, 1250, 21, true},    // EASTEUROPE
    {255, 1252, 0, false},    // OEM
    {65001, 65001, 0, true},  // UTF-8
};

const CharsetRow *FindCharset(int nCharset)
{
    for (const CharsetRow &row : kCharsets) {
        if (row.nCharset == nCharset)
            return &row;
    }
    return nullptr;
}

constexpr DWORD kLanguageMask = 0x3FF;
constexpr DWORD kSublanguageMask = 0xFC00;

UINT VmCodePage()
{
    IXTextService *pService = GetTextServices();
    return pService != nullptr ? static_cast<UINT>(pService->nGetCodePageA(nullptr, 0)) : 1252;
}

} // namespace

int nCodePageFromCharset(int nCharset)
{
    const CharsetRow *pRow = FindCharset(nCharset);
    return pRow != nullptr ? pRow->nCodePage : 0;
}

int nCharsetFromCodePage(int nCodePage)
{
    if (nCodePage == 0)
        return 127;
    for (const CharsetRow &row : kCharsets) {
        if (row.fReverse && row.nCodePage == nCodePage)
            return row.nCharset;
    }
    return -1;
}

int nLanguageFromCharset(int nCharset)
{
    const CharsetRow *pRow = FindCharset(nCharset);
    return pRow != nullptr ? pRow->nLanguage : 0;
}

int nCharsetFromLcid(DWORD dwLcid)
{
    DWORD dwLanguage = dwLcid & kLanguageMask;
    DWORD dwSub = dwLcid & kSublanguageMask;
    switch (dwLanguage) {
    case 1: return 178;
    case 2: case 25: case 34: case 35: return 204;
    case 4: return dwSub == 0x400 ? 136 : 134;
    case 5: case 14: case 21: case 24: case 27: case 28: case 36: case 47: return 238;
    case 8: return 161;
    case 13: return 177;
    case 17: return 128;
    case 18: return 129;
    case 26: return dwSub == 0xC00 ? 204 : 238;
    case 30: return 222;
    case 31: return 162;
    case 37: case 38: case 39: return 186;
    case 42: return 163;
    case 43: case 55: return 65001;
    case 67: return dwLcid >= 0x800 && dwLcid <= 0xBFF ? 204 : 238;
    default: return 0;
    }
}

int nCharsetFromLcidLow(DWORD dwLcid)
{
    return nCharsetFromLcid(dwLcid & 0xFFFF) & 0xFF;
}

int NormalizeTextType(int nType, DWORD *pdwFlags, UINT *puCodePage, BOOL bUnicode, BOOL bSetFlag)
{
    int nBase = bUnicode ? 16 : 110;
    UINT uCodePage = 0;
    int nResult = nType;
    switch (nType) {
    case 18: return bUnicode ? 19 : 18;
    case 110: return nBase;
    case 121: nResult = 16; uCodePage = 1252; break;
    case 122: nResult = nBase; uCodePage = 1252; break;
    case 126: nResult = 16; uCodePage = 0; break;
    case 127: nResult = nBase; uCodePage = 0; break;
    case 130: nResult = 16; uCodePage = VmCodePage(); break;
    case 131: nResult = nBase; uCodePage = VmCodePage(); break;
    default: return nType;
    }
    if (puCodePage != nullptr)
        *puCodePage = uCodePage;
    if (bSetFlag && pdwFlags != nullptr)
        *pdwFlags |= TEXTTYPE_FLAG_CODEPAGE;
    return nResult;
}

BOOL bCodePageOfTextType(int nType, UINT *puCodePage, INT_PTR)
{
    UINT uCodePage = 0;
    switch (nType) {
    case 121: case 122: uCodePage = 1252; break;
    case 126: case 127: uCodePage = 0; break;
    case 130: case 131: uCodePage = VmCodePage(); break;
    default: return FALSE;
    }
    if (puCodePage != nullptr)
        *puCodePage = uCodePage;
    return TRUE;
}
