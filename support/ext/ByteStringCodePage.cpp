/*
 * Byte strings and code pages, the second half: counted and 32-bit sources, the constructors
 * that give UTF-8, UTF-16 or a code page's form of a text, and heap copies of a handle in the
 * other form.
 *
 * Constructors build their result in a temporary handle and only then place it in the target,
 * which they take as raw storage.  Everything that converts a whole handle keeps the marker
 * rule of ByteString.cpp: a flagged content's final marker is not text, the other form's
 * marker is put back behind the converted rest; code page 65001 has no marker and converts the
 * character like any other.
 */
#include "ByteString.h"

#include "CodePageText.h"
#include "Utf8Text.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr DWORD kMaxCount = 0x7fffff00u;
constexpr int kErrTooLong = 108;
constexpr int kErrNothingConverted = 105;
constexpr BYTE kAnsiMarker = 0xFF;
constexpr WCHAR kWideMarker = 0xFFFF;

UINT ResolveCodePage(int nCodePage)
{
    if (nCodePage != CODEPAGE_VM_CURRENT && nCodePage != CODEPAGE_VM_CURRENT2)
        return static_cast<UINT>(nCodePage);
    IXTextService *pService = GetTextServices();
    return pService != nullptr ? static_cast<UINT>(pService->nGetCodePageA(nullptr, 0)) : 1252;
}

/* The default character and its used flag only where the code page takes them. */
bool TakesDefault(UINT uCodePage)
{
    return uCodePage != CP_UTF8 && uCodePage != 65000;
}

/* Places a finished temporary in a constructor's target (raw storage: nothing released). */
int Construct(CXSharedString &target, CXSharedString &made, int nResult)
{
    memset(target.pvSlot(), 0, sizeof(void *));
    if (nResult == 0)
        target = std::move(made);
    return nResult;
}

/* The same for a constructor from a handle: a target that is the source itself holds a live
 * reference, which is released rather than forgotten. */
int ConstructFrom(CXSharedString &target, const CXSharedString &source, CXSharedString &made, int nResult)
{
    if (&target != &source)
        return Construct(target, made, nResult);
    target.Release();
    if (nResult == 0)
        target = std::move(made);
    return nResult;
}

int Ucs4Length(const DWORD *pText)
{
    int n = 0;
    while (pText[n] != 0)
        ++n;
    return n;
}

bool HasWideMarker(const CXSharedString &wide, UINT uCodePage)
{
    DWORD cch = wide.nLength();
    return (wide.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0 && cch > 0 && wide.pszGet()[cch - 1] == kWideMarker &&
           uCodePage != CP_UTF8;
}

bool HasAnsiMarker(const CXSharedString &bytes, UINT uCodePage)
{
    DWORD cb = bytes.cbLength();
    return (bytes.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0 && cb > 0 && bytes.pbGet()[cb - 1] == kAnsiMarker &&
           uCodePage != CP_UTF8;
}

BOOL FailAlloc(void *pBlock, void **ppOut)
{
    free(pBlock);
    *ppOut = nullptr;
    return FALSE;
}

} // namespace

/* ---- counted and 32-bit sources ------------------------------------------------------------ */

int CXByteString::AssignToCodePageN(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage, DWORD dwFlags,
                                    const char *pszDefault)
{
    if (n < 1) {
        s.Release();
        return 0;
    }
    return AssignToCodePage(s, pszText, n, 0, nCodePage, dwFlags, pszDefault);
}

int CXByteString::AssignWideN(CXSharedString &s, const WCHAR *pszText, int n)
{
    // Released first, so that reused content never keeps an old marker flag; the text may lie
    // in that content, which keep holds until the copy is made.
    CXSharedString keep(s);
    s.Release();
    return s.AssignN(pszText, n);
}

int CXByteString::AssignUcs4(CXSharedString &s, const DWORD *pText, int n)
{
    s.Release();
    if (pText == nullptr)
        return 0;
    if (n == -1)
        n = Ucs4Length(pText);
    if (n < 1)
        return 0;
    if (static_cast<uint64_t>(n) * sizeof(WCHAR) >= kMaxCount)
        return kErrTooLong;
    int nResult = s.ReserveBytes(n * static_cast<int>(sizeof(WCHAR)));
    if (nResult != 0)
        return nResult;
    nNarrowFrom32(s.pszBuffer(), n, pText, n);
    return SetByteLength(s, n * static_cast<int>(sizeof(WCHAR)));
}

int CXByteString::AssignUcs4ToCodePage(CXSharedString &s, const DWORD *pText, int n, int nCodePage, DWORD dwFlags,
                                       const char *pszDefault)
{
    s.Release();
    if (pText == nullptr)
        return 0;
    if (n == -1)
        n = Ucs4Length(pText);
    if (n < 1)
        return 0;
    UINT uCodePage = ResolveCodePage(nCodePage);
    const char *pszDef = TakesDefault(uCodePage) ? pszDefault : nullptr;
    int cb = nUcs4ToCodePage(uCodePage, dwFlags, pText, n, nullptr, 0, pszDef, nullptr);
    if (cb <= 0)
        return kErrNothingConverted;
    if (static_cast<uint64_t>(cb) + 1 >= kMaxCount)
        return kErrTooLong;
    int nResult = s.ReserveBytes(cb + 1);
    if (nResult != 0)
        return nResult;
    int cbDone = nUcs4ToCodePage(uCodePage, dwFlags, pText, n, reinterpret_cast<char *>(s.pbBuffer()), cb, pszDef,
                                 nullptr);
    if (cbDone <= 0) {
        s.Release();
        return kErrNothingConverted;
    }
    return SetByteLength(s, cbDone);
}

/* ---- constructors -------------------------------------------------------------------------- */

int CXByteString::InitUtf8FromWide(CXSharedString &s, const WCHAR *pszText)
{
    return InitUtf8FromWideN(s, pszText, -1);
}

int CXByteString::InitUtf8FromWideN(CXSharedString &s, const WCHAR *pszText, int n)
{
    CXSharedString made;
    return Construct(s, made, AssignToUtf8(made, pszText, n));
}

int CXByteString::InitWideFromUtf8Text(CXSharedString &s, const char *pszText)
{
    return InitWideFromUtf8TextN(s, pszText, -1);
}

int CXByteString::InitWideFromUtf8TextN(CXSharedString &s, const char *pText, int n)
{
    CXSharedString made;
    return Construct(s, made, AssignFromUtf8(made, pText, n));
}

int CXByteString::InitCodePageFromWide(CXSharedString &s, const WCHAR *pszText, int nCodePage, int n)
{
    CXSharedString made;
    return Construct(s, made, AssignToCodePage(made, pszText, n, 0, nCodePage, 0, nullptr));
}

int CXByteString::InitWideFromCodePage(CXSharedString &s, const char *pBytes, int nCodePage, int n)
{
    CXSharedString made;
    return Construct(s, made, AssignFromCodePage(made, pBytes, n, 0, nCodePage, 0));
}

int CXByteString::InitUtf8FromCodePageText(CXSharedString &s, const char *pszText, int nCodePage)
{
    return InitUtf8FromCodePageTextN(s, pszText, nCodePage, -1);
}

int CXByteString::InitUtf8FromCodePageTextN(CXSharedString &s, const char *pText, int nCodePage, int n)
{
    CXSharedString made;
    UINT uCodePage = ResolveCodePage(nCodePage);
    if (uCodePage == CP_UTF8)
        return Construct(s, made, made.AssignAnsiN(pText, pText != nullptr ? n : 0));
    CXSharedString wide;
    int nResult = AssignFromCodePage(wide, pText, n, 0, static_cast<int>(uCodePage), 0);
    if (nResult == 0)
        nResult = AssignToUtf8(made, wide.pszGet(), static_cast<int>(wide.nLength()));
    return Construct(s, made, nResult);
}

int CXByteString::InitUtf8FromCodePageHandle(CXSharedString &s, const CXSharedString &source, int nCodePage)
{
    CXSharedString made;
    UINT uCodePage = ResolveCodePage(nCodePage);
    if (uCodePage == CP_UTF8)
        return ConstructFrom(s, source, made, made.Assign(source));
    CXSharedString wide;
    int nResult = AssignHandleFromCodePage(wide, source, static_cast<int>(uCodePage), 0);
    if (nResult == 0)
        nResult = AssignHandleToCodePage(made, wide, CP_UTF8, 0, nullptr);
    return ConstructFrom(s, source, made, nResult);
}

int CXByteString::InitUtf8FromWideHandle(CXSharedString &s, const CXSharedString &source)
{
    CXSharedString made;
    return ConstructFrom(s, source, made, AssignHandleToCodePage(made, source, CP_UTF8, 0, nullptr));
}

int CXByteString::InitCodePageFromUtf8Text(CXSharedString &s, const char *pszText, int nCodePage)
{
    return InitCodePageFromUtf8TextN(s, pszText, nCodePage, -1);
}

int CXByteString::InitCodePageFromUtf8TextN(CXSharedString &s, const char *pText, int nCodePage, int n)
{
    CXSharedString wide, made;
    int nResult = AssignFromUtf8(wide, pText, n);
    if (nResult == 0)
        nResult = AssignToCodePage(made, wide.pszGet(), static_cast<int>(wide.nLength()), 0, nCodePage, 0, nullptr);
    return Construct(s, made, nResult);
}

/* ---- whole handles ------------------------------------------------------------------------- */

int CXByteString::AssignHandleToCodePageEx(CXSharedString &target, const CXSharedString &wide, int nCodePage,
                                           DWORD dwFlags, const char *pszDefault, BOOL *pbUsedDefault)
{
    if (pbUsedDefault != nullptr)
        *pbUsedDefault = FALSE;
    CXSharedString source(wide);
    UINT uCodePage = ResolveCodePage(nCodePage);
    int cch = static_cast<int>(source.nLength());
    bool fMarker = HasWideMarker(source, uCodePage);
    int cchText = fMarker ? cch - 1 : cch;
    int nResult = 0;
    if (cchText > 0) {
        // The raw form with one extra byte: room for the marker and SetByteLength's terminator.
        nResult = AssignRawFromWide(target, source.pszGet(), cchText, static_cast<int>(uCodePage), dwFlags, pszDefault,
                                    pbUsedDefault, 2);
    } else {
        target.Release();
    }
    if (nResult != 0 || !fMarker)
        return nResult;
    nResult = AppendRawMarker(target);
    if (nResult != 0)
        target.Release(); // a text without its marker would read as complete
    return nResult;
}

BOOL CXByteString::AnsiToWideAlloc(const CXSharedString &bytes, WCHAR **ppszOut, int nCodePage)
{
    if (ppszOut == nullptr)
        return FALSE;
    *ppszOut = nullptr;
    int cb = static_cast<int>(bytes.cbLength());
    if (cb == 0)
        return TRUE;
    UINT uCodePage = ResolveCodePage(nCodePage);
    bool fMarker = HasAnsiMarker(bytes, uCodePage);
    int cbText = fMarker ? cb - 1 : cb;
    const char *p = reinterpret_cast<const char *>(bytes.pbGet());
    int cch = cbText > 0 ? MultiByteToWideChar(uCodePage, 0, p, cbText, nullptr, 0) : 0;
    if (cbText > 0 && cch <= 0)
        return FALSE;
    // Room for the text, the marker and the terminator.
    WCHAR *psz = static_cast<WCHAR *>(malloc((static_cast<size_t>(cch) + 2) * sizeof(WCHAR)));
    if (psz == nullptr)
        return FALSE;
    int cchDone = cbText > 0 ? MultiByteToWideChar(uCodePage, 0, p, cbText, psz, cch) : 0;
    if (cbText > 0 && cchDone <= 0)
        return FailAlloc(psz, reinterpret_cast<void **>(ppszOut));
    if (fMarker)
        psz[cchDone++] = kWideMarker;
    psz[cchDone] = 0;
    *ppszOut = psz;
    return TRUE;
}

BOOL CXByteString::WideToAnsiAlloc(const CXSharedString &wide, char **ppszOut, int nCodePage)
{
    if (ppszOut == nullptr)
        return FALSE;
    *ppszOut = nullptr;
    int cch = static_cast<int>(wide.nLength());
    if (cch == 0)
        return TRUE;
    UINT uCodePage = ResolveCodePage(nCodePage);
    bool fMarker = HasWideMarker(wide, uCodePage);
    int cchText = fMarker ? cch - 1 : cch;
    int cb = cchText > 0 ? WideCharToMultiByte(uCodePage, 0, wide.pszGet(), cchText, nullptr, 0, nullptr, nullptr) : 0;
    if (cchText > 0 && cb <= 0)
        return FALSE;
    // Two spare bytes: the marker and the terminator.
    char *psz = static_cast<char *>(malloc(static_cast<size_t>(cb) + 2));
    if (psz == nullptr)
        return FALSE;
    int cbDone = cchText > 0 ? WideCharToMultiByte(uCodePage, 0, wide.pszGet(), cchText, psz, cb, nullptr, nullptr) : 0;
    if (cchText > 0 && cbDone <= 0)
        return FailAlloc(psz, reinterpret_cast<void **>(ppszOut));
    if (fMarker)
        psz[cbDone++] = static_cast<char>(kAnsiMarker);
    psz[cbDone] = 0;
    *ppszOut = psz;
    return TRUE;
}
