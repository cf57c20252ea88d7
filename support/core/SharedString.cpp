/*
 * CXSharedString (see SharedString.h): reference counting, copy on write and the text and byte
 * assignments over the virtual machine's string allocator.
 *
 * Content may be shared with the virtual machine's own values, so reference counts change only
 * through interlocked operations and the uniqueness test reads the count with an interlocked
 * add of 0.  Content whose count is 2 or more is never written: every writing operation first
 * gets a private copy (Reserve).  Growth asks the allocator for exactly the bytes needed, except
 * that appending to full content of its own asks for half as much again, so that a text built by
 * appending is copied a bounded number of times; the allocator always keeps room for the two
 * terminator bytes beyond the capacity.
 *
 * Texts handed to an operation may point into the string's own content (appending a string to
 * itself, converting its own bytes).  Those operations hold one extra reference for their
 * duration, which sends them down the copying path and keeps the source alive until the copy is
 * done.
 */
#include "SharedString.h"

#include "TextCore.h"
#include "VmServices.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

constexpr size_t kcbHeader = sizeof(STSharedStringHeader);
constexpr DWORD kdwTrailingMarkerFlag = 1; /* flag bit 0 */

STSharedStringHeader *Header(const void *pContent)
{
    return reinterpret_cast<STSharedStringHeader *>(static_cast<BYTE *>(const_cast<void *>(pContent)) - kcbHeader);
}

/* Counts are ints; negative ones read as huge unsigned counts and so are refused too. */
bool bTooLong(int n) { return static_cast<DWORD>(n) >= SHARED_STRING_MAX_COUNT; }
bool bTooLong64(uint64_t n) { return n >= SHARED_STRING_MAX_COUNT; }

bool bShared(const void *pContent)
{
    return InterlockedExchangeAdd(&Header(pContent)->nRefCount, 0) >= 2;
}

void Terminate(void *pContent)
{
    BYTE *pb = static_cast<BYTE *>(pContent) + Header(pContent)->dwLength;
    pb[0] = 0;
    pb[1] = 0;
}

/* Copies cb bytes to a byte offset of unique content and sets the length behind them.  The
 * caller has checked the capacity; memmove because the source may overlap the content. */
void PutBytes(void *pContent, const void *pSource, DWORD cb, DWORD cbOffset, bool bTerminate)
{
    if (cb)
        std::memmove(static_cast<BYTE *>(pContent) + cbOffset, pSource, cb);
    Header(pContent)->dwLength = cbOffset + cb;
    if (bTerminate)
        Terminate(pContent);
}

/* Drops one reference; the last one frees the content through the allocator. */
int DropReference(void *pContent)
{
    if (InterlockedDecrement(&Header(pContent)->nRefCount) != 0)
        return 0;
    IXStringAllocator *pAllocator = GetStringAllocator();
    if (!pAllocator)
        return VMERR_NOT_AVAILABLE;
    return pAllocator->nFree(pContent);
}

/* A text length as an operation count, or -1 when it reaches the limit. */
int nCountOf(size_t n) { return n >= SHARED_STRING_MAX_COUNT ? -1 : static_cast<int>(n); }

} // namespace

/* ---- Reading ------------------------------------------------------------------------------ */

const WCHAR *CXSharedString::pszText() const
{
    const WCHAR *psz = pszGet();
    return psz ? psz : u"";
}

DWORD CXSharedString::cbLength() const
{
    void *p = pvHandle();
    return p ? Header(p)->dwLength : 0;
}

DWORD CXSharedString::cbCapacity() const
{
    void *p = pvHandle();
    return p ? Header(p)->dwCapacity : 0;
}

DWORD CXSharedString::dwFlags() const
{
    void *p = pvHandle();
    return p ? Header(p)->dwFlags : 0;
}

LONG CXSharedString::nRefCount() const
{
    void *p = pvHandle();
    return p ? InterlockedExchangeAdd(&Header(p)->nRefCount, 0) : 0;
}

bool CXSharedString::bPointsInside(const void *pv) const
{
    void *p = pvHandle();
    if (!p || !pv)
        return false;
    uintptr_t uStart = reinterpret_cast<uintptr_t>(p) - kcbHeader;
    uintptr_t uEnd = reinterpret_cast<uintptr_t>(p) + Header(p)->dwCapacity + 2;
    uintptr_t u = reinterpret_cast<uintptr_t>(pv);
    return u >= uStart && u < uEnd;
}

/* A source inside our own unique content would move when the content grows: an extra
 * reference sends the growth down the copying path and keeps the source where it is. */
void CXSharedString::HoldIfOwnSource(CXSharedString &keep, const void *pSource) const
{
    void *p = pvHandle();
    if (p && bPointsInside(pSource) && !bShared(p))
        keep.InitCopy(*this);
}

/* After a refused growth that HoldIfOwnSource redirected: the handle gets its content back, as
 * a refused growth of unique content leaves it. */
void CXSharedString::TakeBack(CXSharedString &keep)
{
    if (!keep.bIsNull() && bIsNull())
        *this = std::move(keep);
}

/* ---- Allocator entries -------------------------------------------------------------------- */

int CXSharedString::AllocateCb(DWORD cb)
{
    IXStringAllocator *pAllocator = GetStringAllocator();
    if (!pAllocator)
        return VMERR_NOT_AVAILABLE;
    int nResult = pAllocator->nAllocate(m_abHandle, cb, SHARED_STRING_ALLOC_LIMIT);
    if (nResult != 0)
        SetHandle(nullptr); /* a refused allocation leaves no content behind */
    return nResult;
}

int CXSharedString::ResizeUniqueCb(DWORD cb)
{
    IXStringAllocator *pAllocator = GetStringAllocator();
    if (!pAllocator)
        return VMERR_NOT_AVAILABLE;
    return pAllocator->nReallocate(m_abHandle, cb);
}

void CXSharedString::WriteTerminator()
{
    if (void *p = pvHandle())
        Terminate(p);
}

/* ---- Sharing ------------------------------------------------------------------------------ */

CXSharedString &CXSharedString::operator=(CXSharedString &&other) noexcept
{
    if (this == &other)
        return *this;
    void *p = other.pvHandle();
    other.SetHandle(nullptr);
    Release();
    SetHandle(p);
    return *this;
}

int CXSharedString::Release()
{
    void *p = pvHandle();
    if (!p)
        return 0;
    SetHandle(nullptr);
    return DropReference(p);
}

int CXSharedString::Assign(const CXSharedString &source)
{
    void *p = source.pvHandle();
    if (p == pvHandle())
        return 0; /* same content: dropping and re-adding the reference changes nothing */
    if (p)
        InterlockedIncrement(&Header(p)->nRefCount);
    int nResult = Release();
    SetHandle(p);
    return nResult;
}

int CXSharedString::InitCopy(const CXSharedString &source)
{
    void *p = source.pvHandle();
    if (p)
        InterlockedIncrement(&Header(p)->nRefCount);
    SetHandle(p);
    return 0;
}

/* ---- Copy on write ------------------------------------------------------------------------ */

/* Unique content grows to exactly cb bytes when it is smaller; shared content is replaced by a
 * private copy of cb bytes holding as much of the old content as fits, with the same flags
 * word.  A null handle gets fresh content of cb bytes. */
int CXSharedString::ReserveCb(DWORD cb)
{
    void *pOld = pvHandle();
    if (!pOld) {
        if (cb == 0)
            return 0;
        int nResult = AllocateCb(cb);
        if (nResult == 0)
            WriteTerminator();
        return nResult;
    }
    STSharedStringHeader *pOldHeader = Header(pOld);
    if (!bShared(pOld))
        return cb > pOldHeader->dwCapacity ? ResizeUniqueCb(cb) : 0;

    SetHandle(nullptr);
    int nResult = 0;
    if (cb != 0) {
        nResult = AllocateCb(cb);
        if (nResult == 0) {
            void *pNew = pvHandle();
            DWORD cbKeep = pOldHeader->dwLength < cb ? pOldHeader->dwLength : cb;
            PutBytes(pNew, pOld, cbKeep, 0, true);
            Header(pNew)->dwFlags = pOldHeader->dwFlags;
        }
    }
    DropReference(pOld);
    return nResult;
}

int CXSharedString::ReserveToAppendCb(DWORD cb)
{
    void *p = pvHandle();
    if (p && !bShared(p) && cb > Header(p)->dwCapacity) {
        const uint64_t cbGrown = static_cast<uint64_t>(Header(p)->dwCapacity) * 3 / 2;
        if (cbGrown > cb && cbGrown <= SHARED_STRING_ALLOC_LIMIT)
            return ResizeUniqueCb(static_cast<DWORD>(cbGrown));
    }
    return ReserveCb(cb);
}

int CXSharedString::Reserve(int n)
{
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    return ReserveCb(static_cast<DWORD>(n) * 2);
}

int CXSharedString::ReserveBytes(int n)
{
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    return ReserveCb(static_cast<DWORD>(n));
}

int CXSharedString::MakeUnique()
{
    if (bIsNull())
        return 0;
    return ReserveCb(cbLength());
}

int CXSharedString::EnsureChars(int n)
{
    if (bIsNull())
        return Allocate(n, nullptr, 0);
    return Reserve(n);
}

/* ---- UTF-16 text -------------------------------------------------------------------------- */

int CXSharedString::Allocate(int n, const WCHAR *pszText, int m)
{
    if (n == 0)
        return 0;
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    int nResult = AllocateCb(static_cast<DWORD>(n) * 2);
    if (nResult != 0)
        return nResult;
    if (!pszText) {
        WriteTerminator(); /* the caller fills it; until then it reads as an empty text */
        return 0;
    }
    return CopyAt(pszText, m, 0);
}

int CXSharedString::CopyAt(const WCHAR *pszText, int n, int k)
{
    if (!pszText)
        return 0;
    void *p = pvHandle();
    if (!p)
        return VMERR_NULL_OPERAND;
    if (n < 0 || k < 0)
        return VMERR_TEXT_TOO_LONG;
    uint64_t cbEnd = (static_cast<uint64_t>(n) + static_cast<uint64_t>(k)) * 2;
    if (cbEnd > Header(p)->dwCapacity)
        return VMERR_TEXT_TOO_LONG; /* never write past the block */
    PutBytes(p, pszText, static_cast<DWORD>(n) * 2, static_cast<DWORD>(k) * 2, true);
    return 0;
}

int CXSharedString::SetLength(int n)
{
    if (n == 0)
        return Release();
    if (bIsNull())
        return 0;
    if (n < 0)
        return VMERR_TEXT_TOO_LONG;
    if (bShared(pvHandle())) {
        int nResult = MakeUnique();
        if (nResult != 0 || bIsNull())
            return nResult;
    }
    void *p = pvHandle();
    if (static_cast<uint64_t>(n) * 2 > Header(p)->dwCapacity)
        return VMERR_TEXT_TOO_LONG;
    Header(p)->dwLength = static_cast<DWORD>(n) * 2;
    Terminate(p);
    return 0;
}

/* Assignment shared by the text and byte forms: unique content is reused (grown to exactly cb
 * bytes when needed, flags kept); anything else is released and replaced by new content.  A
 * source inside our own content is moved in place; it cannot be longer than the content. */
int CXSharedString::AssignBytesCb(const void *pSource, DWORD cb, bool bTerminate)
{
    void *p = pvHandle();
    if (p && !bShared(p)) {
        if (cb > Header(p)->dwCapacity) {
            if (bPointsInside(pSource))
                return VMERR_TEXT_TOO_LONG;
            int nResult = ResizeUniqueCb(cb);
            if (nResult != 0)
                return nResult;
            p = pvHandle();
        }
        PutBytes(p, pSource, cb, 0, bTerminate);
        return 0;
    }
    Release();
    int nResult = AllocateCb(cb);
    if (nResult != 0)
        return nResult;
    PutBytes(pvHandle(), pSource, cb, 0, bTerminate);
    return 0;
}

int CXSharedString::AssignN(const WCHAR *pszText, int n)
{
    if (n == -1)
        n = pszText ? nCountOf(wcslen(pszText)) : 0;
    if (n == 0 || !pszText)
        return Release();
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    return AssignBytesCb(pszText, static_cast<DWORD>(n) * 2, true);
}

CXSharedString &CXSharedString::AssignText(const WCHAR *pszText)
{
    AssignN(pszText, -1);
    return *this;
}

int CXSharedString::SetText(const WCHAR *pszText) { return AssignN(pszText, -1); }

int SharedString_FromText(CXSharedString &target, const WCHAR *pszText)
{
    std::memset(target.pvSlot(), 0, sizeof(void *));
    int n = pszText ? nCountOf(wcslen(pszText)) : 0;
    if (n == 0)
        return 0;
    if (n < 0)
        return VMERR_TEXT_TOO_LONG;
    return target.Allocate(n, pszText, n);
}

/* Appending shared by the text and byte forms: growth through copy on write, the new bytes
 * behind the old content, and flag bit 0 cleared because the content no longer ends with
 * whatever marker it carried. */
int CXSharedString::AppendBytesCb(const void *pSource, DWORD cb)
{
    CXSharedString keep;
    HoldIfOwnSource(keep, pSource);

    DWORD cbOld = cbLength();
    int nResult = ReserveToAppendCb(cbOld + cb);
    if (nResult != 0) {
        TakeBack(keep);
        return nResult;
    }
    void *p = pvHandle();
    PutBytes(p, pSource, cb, cbOld, true);
    Header(p)->dwFlags &= ~kdwTrailingMarkerFlag;
    return 0;
}

int CXSharedString::Append(const WCHAR *pszText)
{
    if (!pszText || !*pszText)
        return 0;
    return AppendN(pszText, -1);
}

int CXSharedString::AppendN(const WCHAR *pszText, int n)
{
    if (!pszText || n == 0)
        return 0;
    if (n == -1) {
        n = nCountOf(wcslen(pszText));
        if (n == 0)
            return 0;
    }
    if (bIsNull())
        return AssignN(pszText, n);
    if (bTooLong(n) || bTooLong64(static_cast<uint64_t>(nLength()) + static_cast<DWORD>(n)))
        return VMERR_TEXT_TOO_LONG;
    return AppendBytesCb(pszText, static_cast<DWORD>(n) * 2);
}

int CXSharedString::AppendString(const CXSharedString &other)
{
    void *pOther = other.pvHandle();
    if (!pOther)
        return 0;
    if (bIsNull())
        return Assign(other);

    CXSharedString keep;
    HoldIfOwnSource(keep, pOther);

    STSharedStringHeader *pOtherHeader = Header(pOther);
    DWORD cbOther = pOtherHeader->dwLength;
    DWORD dwOtherMarker = pOtherHeader->dwFlags & kdwTrailingMarkerFlag;
    if (bTooLong64(static_cast<uint64_t>(nLength()) + cbOther / 2))
        return VMERR_TEXT_TOO_LONG;

    DWORD cbOld = cbLength();
    int nResult = ReserveToAppendCb(cbOld + cbOther);
    if (nResult != 0) {
        TakeBack(keep);
        return nResult;
    }
    void *p = pvHandle();
    PutBytes(p, pOther, cbOther, cbOld, true);
    Header(p)->dwFlags = (Header(p)->dwFlags & ~kdwTrailingMarkerFlag) | dwOtherMarker;
    return 0;
}

int CXSharedString::AssignConcat(int nCount, ...)
{
    va_list args;
    va_start(args, nCount);
    int nResult = AssignConcatV(nCount, args);
    va_end(args);
    return nResult;
}

int CXSharedString::AssignConcatV(int nCount, va_list args)
{
    uint64_t cchTotal = 0;
    bool bAliased = false;
    va_list measure;
    va_copy(measure, args);
    for (int i = 0; i < nCount; ++i) {
        const WCHAR *psz = va_arg(measure, const WCHAR *);
        if (!psz)
            continue;
        cchTotal += wcslen(psz);
        bAliased = bAliased || bPointsInside(psz);
    }
    va_end(measure);

    if (cchTotal == 0)
        return Release();
    if (bTooLong64(cchTotal)) {
        Release();
        return VMERR_TEXT_TOO_LONG;
    }

    /* A text taken from our own content must survive the rewrite from the start. */
    CXSharedString keep;
    if (bAliased)
        keep.InitCopy(*this);

    int n = static_cast<int>(cchTotal);
    int nResult = bIsNull() ? Allocate(n, nullptr, 0) : Reserve(n);
    if (nResult != 0) {
        Release();
        return nResult;
    }

    WCHAR *pDst = pszBuffer();
    uint64_t cchDone = 0;
    va_list copy;
    va_copy(copy, args);
    for (int i = 0; i < nCount; ++i) {
        const WCHAR *psz = va_arg(copy, const WCHAR *);
        if (!psz)
            continue;
        uint64_t cch = wcslen(psz);
        if (cch > cchTotal - cchDone)
            cch = cchTotal - cchDone;
        std::memcpy(pDst + cchDone, psz, cch * 2);
        cchDone += cch;
    }
    va_end(copy);
    return SetLength(n);
}

int CXSharedString::Truncate(int n)
{
    void *p = pvHandle();
    if (!p || static_cast<DWORD>(n) >= nLength())
        return 0; /* -1 and every count at or beyond the length change nothing */
    if (!bShared(p)) {
        Header(p)->dwLength = static_cast<DWORD>(n) * 2;
        Terminate(p);
        Header(p)->dwFlags &= ~kdwTrailingMarkerFlag;
        return 0;
    }
    /* Shared: a new text of the first n characters with fresh flags; the others keep theirs.
     * On failure this handle keeps the shared content. */
    CXSharedString fresh;
    int nResult = fresh.Allocate(n, static_cast<const WCHAR *>(p), n);
    if (nResult != 0)
        return nResult;
    *this = std::move(fresh);
    return 0;
}

int CXSharedString::SetFlagBits(DWORD dwBits, BOOL bOn)
{
    if (bIsNull())
        return 0;
    /* The flags word belongs to the content: other holders of shared content keep theirs. */
    int nResult = MakeUnique();
    if (nResult != 0 || bIsNull())
        return nResult;
    STSharedStringHeader *pHeader = Header(pvHandle());
    if (bOn)
        pHeader->dwFlags |= dwBits;
    else
        pHeader->dwFlags &= ~dwBits;
    return 0;
}

/* ---- Byte content ------------------------------------------------------------------------- */

int CXSharedString::AllocateBytes(int n, const void *pBytes, int m)
{
    if (n == 0)
        return 0;
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    int nResult = AllocateCb(static_cast<DWORD>(n));
    if (nResult != 0)
        return nResult;
    if (!pBytes) {
        WriteTerminator();
        return 0;
    }
    return CopyBytes(pBytes, m);
}

int CXSharedString::CopyBytes(const void *pBytes, int n) { return CopyAnsiAt(pBytes, n, 0); }

int CXSharedString::CopyAnsiAt(const void *pBytes, int n, int nOffset)
{
    if (!pBytes)
        return 0;
    void *p = pvHandle();
    if (!p)
        return VMERR_NULL_OPERAND;
    if (n < 0 || nOffset < 0)
        return VMERR_TEXT_TOO_LONG;
    if (static_cast<uint64_t>(n) + static_cast<uint64_t>(nOffset) > Header(p)->dwCapacity)
        return VMERR_TEXT_TOO_LONG;
    PutBytes(p, pBytes, static_cast<DWORD>(n), static_cast<DWORD>(nOffset), true);
    return 0;
}

int CXSharedString::AssignAnsiN(const char *pszBytes, int n)
{
    if (n == -1)
        n = pszBytes ? nCountOf(std::strlen(pszBytes)) : 0;
    if (n == 0 || !pszBytes)
        return Release();
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    return AssignBytesCb(pszBytes, static_cast<DWORD>(n), true);
}

CXSharedString &CXSharedString::AssignAnsiText(const char *psz)
{
    AssignAnsiN(psz, -1);
    return *this;
}

int CXSharedString::AppendAnsiN(const char *pszBytes, int n)
{
    if (!pszBytes || n == 0)
        return 0;
    if (n == -1) {
        n = nCountOf(std::strlen(pszBytes));
        if (n == 0)
            return 0;
    }
    if (bIsNull())
        return AssignAnsiN(pszBytes, n);
    if (bTooLong(n) || bTooLong64(static_cast<uint64_t>(cbLength()) + static_cast<DWORD>(n)))
        return VMERR_TEXT_TOO_LONG;
    return AppendBytesCb(pszBytes, static_cast<DWORD>(n));
}

int CXSharedString::AllocateRaw(int n, const void *pBytes, int m)
{
    if (n == 0)
        return 0;
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    int nResult = AllocateCb(static_cast<DWORD>(n));
    if (nResult != 0)
        return nResult;
    return CopyRaw(pBytes, m);
}

int CXSharedString::CopyRaw(const void *pBytes, int n)
{
    if (!pBytes)
        return 0;
    void *p = pvHandle();
    if (!p)
        return VMERR_NULL_OPERAND;
    if (n < 0 || static_cast<DWORD>(n) > Header(p)->dwCapacity)
        return VMERR_TEXT_TOO_LONG;
    PutBytes(p, pBytes, static_cast<DWORD>(n), 0, false);
    return 0;
}

int CXSharedString::AssignRaw(const void *pBytes, int n)
{
    if (n == 0 || !pBytes)
        return Release();
    if (bTooLong(n))
        return VMERR_TEXT_TOO_LONG;
    return AssignBytesCb(pBytes, static_cast<DWORD>(n), false);
}

int CXSharedString::AssignUtf8(const WCHAR *pszText, int n)
{
    CXSharedString keep;
    if (bPointsInside(pszText))
        keep.InitCopy(*this);
    Release();

    if (!pszText)
        return 0;
    if (n == -1)
        n = nCountOf(wcslen(pszText));
    if (n == 0 || n < -1)
        return 0;
    if (n == -1 || bTooLong(n))
        return VMERR_TEXT_TOO_LONG;

    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, n, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return VMERR_NOT_CONVERTIBLE;
    if (bTooLong64(static_cast<uint64_t>(cb) + 1))
        return VMERR_TEXT_TOO_LONG;
    int nResult = AllocateBytes(cb + 1, nullptr, 0);
    if (nResult != 0)
        return nResult;

    void *p = pvHandle();
    int cbWritten = WideCharToMultiByte(CP_UTF8, 0, pszText, n, static_cast<char *>(p), cb + 1, nullptr, nullptr);
    if (cbWritten <= 0) {
        Release();
        return VMERR_NOT_CONVERTIBLE;
    }
    Header(p)->dwLength = static_cast<DWORD>(cbWritten);
    Terminate(p);
    return 0;
}

/* 8-bit text to UTF-16.  The handle is expected empty; content it still holds is released so
 * that nothing leaks. */
int CXSharedString::AssignFromCodePage(const char *pszBytes, int n, UINT uCodePage)
{
    if (n == -1)
        n = pszBytes ? nCountOf(std::strlen(pszBytes)) : 0;
    if (n == 0 || n < -1 || !pszBytes)
        return 0;
    if (n == -1 || bTooLong64(static_cast<uint64_t>(n) + 1))
        return VMERR_TEXT_TOO_LONG;

    CXSharedString keep;
    if (bPointsInside(pszBytes))
        keep.InitCopy(*this);
    Release();

    if (uCodePage == 1252) {
        int nResult = Allocate(n + 1, nullptr, 0);
        if (nResult != 0)
            return nResult;
        WCHAR *pDst = pszBuffer();
        const BYTE *pSrc = reinterpret_cast<const BYTE *>(pszBytes);
        for (int i = 0; i < n; ++i)
            pDst[i] = wcCp1252ToUnicode(pSrc[i]);
        Header(pDst)->dwLength = static_cast<DWORD>(n) * 2;
        Terminate(pDst);
        return 0;
    }

    int cch = MultiByteToWideChar(uCodePage, 0, pszBytes, n, nullptr, 0);
    if (cch <= 0)
        return VMERR_NOT_CONVERTIBLE;
    if (bTooLong64(static_cast<uint64_t>(cch) + 1))
        return VMERR_TEXT_TOO_LONG;
    int nResult = Allocate(cch + 1, nullptr, 0);
    if (nResult != 0)
        return nResult;
    WCHAR *pDst = pszBuffer();
    int cchWritten = MultiByteToWideChar(uCodePage, 0, pszBytes, n, pDst, cch + 1);
    if (cchWritten <= 0) {
        Release();
        return VMERR_NOT_CONVERTIBLE;
    }
    Header(pDst)->dwLength = static_cast<DWORD>(cchWritten) * 2;
    Terminate(pDst);
    return 0;
}

/* ---- Arrays of handles -------------------------------------------------------------------- */

/* Layout: [size_t count][handle 0][handle 1]...; the array pointer is the first handle, so the
 * count is the word just before it. */
CXSharedString *CXSharedString::NewVector(size_t n)
{
    if (n > (SIZE_MAX - sizeof(size_t)) / sizeof(CXSharedString))
        return nullptr;
    BYTE *pBlock = static_cast<BYTE *>(std::malloc(sizeof(size_t) + n * sizeof(CXSharedString)));
    if (!pBlock)
        return nullptr;
    std::memcpy(pBlock, &n, sizeof(n));
    CXSharedString *pVector = reinterpret_cast<CXSharedString *>(pBlock + sizeof(size_t));
    for (size_t i = 0; i < n; ++i)
        new (pVector + i) CXSharedString();
    return pVector;
}

void CXSharedString::DeleteVector(CXSharedString *pVector)
{
    if (!pVector)
        return;
    BYTE *pBlock = reinterpret_cast<BYTE *>(pVector) - sizeof(size_t);
    size_t n;
    std::memcpy(&n, pBlock, sizeof(n));
    while (n > 0)
        pVector[--n].~CXSharedString();
    std::free(pBlock);
}
