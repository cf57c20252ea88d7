/*
 * Byte strings, code pages and text values on shared-string content.
 *
 * The raw operations keep the shared-string rules: content that another handle also holds is
 * never changed in place (a private copy is made first), and a target released before it is
 * written is left null on failure.  Byte data is first copied out of a source that may be the
 * target itself.  Code-page conversions size their result with a first call of the platform's
 * converter and never write beyond what they reserved.  The constructors between the text forms
 * and the heap copies of handles are in ByteStringCodePage.cpp.
 *
 * The comparisons ask the virtual machine's text service, so that trimmed and folded texts
 * order as everywhere else in the application.  Unification converts only what must be
 * converted: values of the common type are used as they are.
 */
#include "ByteString.h"

#include "TextCompare.h"
#include "Utf8Text.h"
#include "VmServices.h"

#include <cstdlib>
#include <cstring>

namespace {

// A handle points at the content, which begins right behind its header; Header() goes back by this
// many bytes.
constexpr size_t kcbHeader = sizeof(STSharedStringHeader);
// Byte counts at or above this are refused before anything is reserved. It lies below INT32_MAX,
// so an accepted count also fits an int.
constexpr DWORD kMaxCount = 0x7fffff00u;
// Answered for a negative count, one from kMaxCount on, or a length beyond the capacity.
constexpr int kErrTooLong = 108;
constexpr int kErrNothingConverted = 105;
constexpr int kErrNoConversion = 104;
// Not a failure: the text was converted, but its binary source carried the marker flag.
// ConversionResult turns it into 0 for the unifying functions.
constexpr int kResultFlaggedBinary = 5;

// Valid just for a non-null content pointer. The const is cast away because counts and lengths
// change even where the caller has a read-only view of the bytes.
STSharedStringHeader *Header(const void *pContent)
{
    return reinterpret_cast<STSharedStringHeader *>(static_cast<BYTE *>(const_cast<void *>(pContent)) - kcbHeader);
}

bool IsShared(const CXSharedString &s)
{
    return !s.bIsNull() && s.nRefCount() >= 2;
}

UINT ResolveCodePage(int nCodePage)
{
    // Two reserved values ask the text service for its current code page, with 1252 when there is
    // no service. Any other number goes to the converter as it is.
    if (nCodePage != CODEPAGE_VM_CURRENT && nCodePage != CODEPAGE_VM_CURRENT2)
        return static_cast<UINT>(nCodePage);
    IXTextService *pService = GetTextServices();
    return pService != nullptr ? static_cast<UINT>(pService->nGetCodePageA(nullptr, 0)) : 1252;
}

/* The default character only where the code page takes one. */
const char *DefaultFor(UINT uCodePage, const char *pszDefault)
{
    // For these two code pages WideCharToMultiByte fails when it is given a default character or a
    // place to report its use, so null is passed instead.
    return uCodePage == CP_UTF8 || uCodePage == 65000 ? nullptr : pszDefault;
}

/* A heap copy of a handle's bytes, so that a source may be the target. */
class ByteCopy {
public:
    explicit ByteCopy(const CXSharedString &s) : m_cb(static_cast<int>(s.cbLength()))
    {
        // An empty source allocates nothing. Ok() tells that case from a failed malloc by the
        // size, since Data() is null in both.
        if (m_cb > 0) {
            m_p = static_cast<BYTE *>(malloc(m_cb));
            if (m_p != nullptr)
                memcpy(m_p, s.pbGet(), m_cb);
        }
    }
    ~ByteCopy() { free(m_p); }
    ByteCopy(const ByteCopy &) = delete;
    ByteCopy &operator=(const ByteCopy &) = delete;
    bool Ok() const { return m_cb == 0 || m_p != nullptr; }
    const BYTE *Data() const { return m_p; }
    int Size() const { return m_cb; }

private:
    int m_cb;
    BYTE *m_p = nullptr;
};

int Sign(int n)
{
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

/* A constructor's target is raw storage: whatever it holds is not a reference of ours. */
void MakeFresh(CXSharedString &s)
{
    // Nulls the slot without a release, which would treat stray bits as a content pointer and
    // count down in foreign memory. On a live handle this would lose its reference.
    memset(s.pvSlot(), 0, sizeof(void *));
}

/* Bytes of 8-bit content without leading and trailing blanks (0x20). */
void TrimBlanks(const BYTE *&p, int &cb)
{
    // Only the pointer and the count move; the content is not touched. "  ab " with 5 bytes
    // becomes "ab" with 2.
    while (cb > 0 && p[0] == ' ') {
        ++p;
        --cb;
    }
    while (cb > 0 && p[cb - 1] == ' ')
        --cb;
}

/* The flags that fold a text for CompareMapped: upper case, no marks, no ignorable characters. */
constexpr DWORD kMapFoldForCompare = TEXT_MAP_UPPER | TEXT_MAP_NO_MARKS | TEXT_MAP_IGNORABLE;

/* A heap copy of a UTF-16 content folded by the text service, terminated. */
class FoldedText {
public:
    explicit FoldedText(const CXSharedString &s)
    {
        int cch = static_cast<int>(s.nLength());
        int cchRoom = nMapStringSize(kMapFoldForCompare, s.pszGet(), cch);
        // At least one unit is needed for the terminator, even when the folded text is empty.
        if (cchRoom < 1)
            cchRoom = 1;
        m_psz = static_cast<WCHAR *>(malloc(static_cast<size_t>(cchRoom) * sizeof(WCHAR)));
        if (m_psz == nullptr)
            return;
        int cchDone = nMapString(kMapFoldForCompare, m_psz, cchRoom, s.pszGet(), cch);
        // The terminator lands inside the room whatever the service answers: at the end of the
        // text if that fits, else in the last unit.
        m_psz[cchDone >= 0 && cchDone < cchRoom ? cchDone : cchRoom - 1] = 0;
    }
    ~FoldedText() { free(m_psz); }
    FoldedText(const FoldedText &) = delete;
    FoldedText &operator=(const FoldedText &) = delete;
    // Null when there was no memory; CompareMapped checks for it before comparing.
    const WCHAR *Text() const { return m_psz; }

private:
    WCHAR *m_psz = nullptr;
};

} // namespace

int nAnsiLength(const char *psz)
{
    return psz == nullptr ? 0 : static_cast<int>(strlen(psz));
}

int nWideLength(const WCHAR *psz)
{
    int n = 0;
    while (psz != nullptr && psz[n] != 0)
        ++n;
    return n;
}

/* ---- reference counts and access --------------------------------------------------------- */

void CXByteString::AddRef(void *pContent)
{
    if (pContent != nullptr)
        InterlockedIncrement(&Header(pContent)->nRefCount);
}

// Answers the references left, or the allocator's result when the last one went and the content
// was given back. The content must not be touched after the call unless the caller knows of
// another holder.
int CXByteString::ReleaseText(void *pContent)
{
    if (pContent == nullptr)
        return 0;
    LONG n = InterlockedDecrement(&Header(pContent)->nRefCount);
    if (n != 0)
        return n;
    IXStringAllocator *pAllocator = GetStringAllocator();
    return pAllocator != nullptr ? pAllocator->nFree(pContent) : 0;
}

// Takes over the caller's reference without counting it, so the caller must not release pSource
// afterwards. The target's former content is released first.
void CXByteString::Adopt(CXSharedString &target, void *pSource)
{
    target.Release();
    memcpy(target.pvSlot(), &pSource, sizeof pSource);
}

const BYTE *CXByteString::GetBytesOrEmpty(const CXSharedString &s)
{
    // Two zero bytes, so that a reader who takes a terminator of one or two bytes stays inside the
    // array, as pTextValueData allows for a null text.
    static const BYTE kEmpty[2] = {0, 0};
    return s.bIsNull() ? kEmpty : s.pbGet();
}

const WCHAR *CXByteString::GetTextOrEmpty(const CXSharedString &s)
{
    return s.bIsNull() ? u"" : s.pszGet();
}

// Sets the length within the capacity already reserved and writes the terminator. Every writer of
// raw bytes here ends with it after ReserveBytes. A null handle accepts the length 0 and no other.
int CXByteString::SetByteLength(CXSharedString &s, int n)
{
    if (s.bIsNull())
        return n == 0 ? 0 : VMERR_NULL_OPERAND;
    int nResult = s.MakeUnique();
    if (nResult != 0)
        return nResult;
    // Read only after MakeUnique, which may have put a private copy with another header into the
    // handle.
    STSharedStringHeader *pHeader = Header(s.pvHandle());
    if (n < 0 || static_cast<DWORD>(n) > pHeader->dwCapacity)
        return kErrTooLong;
    pHeader->dwLength = static_cast<DWORD>(n);
    // The allocator keeps two bytes behind the capacity for the terminator.
    s.pbBuffer()[n] = 0;
    s.pbBuffer()[n + 1] = 0;
    return 0;
}

/* ---- raw bytes ---------------------------------------------------------------------------- */

int CXByteString::CreateRaw(CXSharedString &s, const void *pBytes, int n)
{
    // Nothing to store is a success that leaves s as it was; it is not emptied.
    if (n == 0 || pBytes == nullptr)
        return 0;
    if (n < 0 || static_cast<DWORD>(n) >= kMaxCount)
        return kErrTooLong;
    return s.AssignRaw(pBytes, n);
}

int CXByteString::InitRaw(CXSharedString &s, const void *pBytes, int n)
{
    // The target is storage without a live handle, so its bits are dropped instead of released.
    MakeFresh(s);
    return CreateRaw(s, pBytes, n);
}

int CXByteString::ResizeRaw(CXSharedString &s, int n)
{
    if (n < 0 || static_cast<DWORD>(n) >= kMaxCount)
        return kErrTooLong;
    if (s.bIsNull() && n == 0)
        return 0;
    // Must be read before the content is reserved, because it marks where the undefined bytes
    // begin.
    int cbOld = static_cast<int>(s.cbLength());
    // ReserveBytes copies shared content first: other holders keep their bytes and length.
    int nResult = s.ReserveBytes(n);
    if (nResult != 0)
        return nResult;
    // Growing from 3 to 8 bytes clears bytes 3 to 7, so callers do not see what the heap left
    // there.
    if (n > cbOld)
        memset(s.pbBuffer() + cbOld, 0, n - cbOld);
    return SetByteLength(s, n);
}

int CXByteString::ReserveRawCapacity(CXSharedString &s, int n)
{
    if (n < 0 || static_cast<DWORD>(n) >= kMaxCount)
        return kErrTooLong;
    // Capacity that already suffices is left alone, also when the content is shared.
    if (!s.bIsNull() && static_cast<DWORD>(n) <= s.cbCapacity())
        return 0;
    return s.EnsureBytes(n);
}

int CXByteString::CopyRawAt(CXSharedString &s, const void *pBytes, int n, int nOffset)
{
    if (pBytes == nullptr)
        return 0;
    // The sum is formed in 64 bits; two valid ints could overflow an int and pass the test.
    if (n < 0 || nOffset < 0 || static_cast<uint64_t>(n) + nOffset >= kMaxCount)
        return kErrTooLong;
    int cbOld = static_cast<int>(s.cbLength());
    // Reserves for the old length if that is larger, so the bytes in front of the offset stay
    // within the room.
    int nResult = s.ReserveBytes(nOffset + n > cbOld ? nOffset + n : cbOld);
    if (nResult != 0)
        return nResult;
    // An offset behind the old end leaves a gap, which is filled with zeros.
    if (nOffset > cbOld)
        memset(s.pbBuffer() + cbOld, 0, nOffset - cbOld);
    memmove(s.pbBuffer() + nOffset, pBytes, n);
    // The content ends where the copied bytes end, even if it was longer before: 2 bytes put at
    // offset 4 of a 10-byte content leave 6 bytes.
    return SetByteLength(s, nOffset + n);
}

int CXByteString::TruncateRaw(CXSharedString &s, int n)
{
    // A count past the end, a negative one and a null handle all change nothing and count as
    // success.
    if (s.bIsNull() || n < 0 || static_cast<DWORD>(n) > s.cbLength())
        return 0;
    // Shared content is replaced by a copy of its first n bytes. That leaves the other holders
    // alone and does not copy the part that is cut off.
    if (IsShared(s)) {
        CXSharedString copy;
        int nResult = copy.AssignRaw(s.pbGet(), n);
        if (nResult != 0)
            return nResult;
        s = static_cast<CXSharedString &&>(copy);
        return 0;
    }
    int nResult = SetByteLength(s, n);
    // The marker flag speaks of the last bytes of the content, which the cut may have removed.
    return nResult != 0 ? nResult : s.SetFlagBits(SHARED_STRING_FLAG_MARKER, FALSE);
}

// Adds bytes to the end; the source may lie in the same content. Adding nothing is a success, and
// a null target becomes a new content of its own.
int CXByteString::AppendRaw(CXSharedString &s, const void *pBytes, int n)
{
    if (n == 0 || pBytes == nullptr)
        return 0;
    if (s.bIsNull())
        return CreateRaw(s, pBytes, n);
    uint64_t cbNew = static_cast<uint64_t>(s.cbLength()) + static_cast<uint64_t>(n);
    // A negative n becomes huge when cast to unsigned and the sum may wrap back, so it is tested
    // by itself.
    if (n < 0 || cbNew >= kMaxCount)
        return kErrTooLong;
    // The bytes may lie inside this very content: take them out before it moves.
    BYTE *pCopy = static_cast<BYTE *>(malloc(n));
    if (pCopy == nullptr)
        return VMERR_OUT_OF_MEMORY;
    memcpy(pCopy, pBytes, n);
    int cbOld = static_cast<int>(s.cbLength());
    int nResult = s.ReserveBytes(static_cast<int>(cbNew));
    if (nResult == 0) {
        memcpy(s.pbBuffer() + cbOld, pCopy, n);
        nResult = SetByteLength(s, static_cast<int>(cbNew));
    }
    free(pCopy);
    return nResult;
}

int CXByteString::AssignRepeatedRaw(CXSharedString &s, const CXSharedString &other, int k)
{
    // The source is copied before the release because s and other may be the same handle.
    ByteCopy bytes(other);
    s.Release();
    if (!bytes.Ok())
        return VMERR_OUT_OF_MEMORY;
    // A k of 0 or less, or an empty source, gives 0 bytes and leaves s null.
    uint64_t cbTotal = static_cast<uint64_t>(bytes.Size()) * static_cast<uint64_t>(k < 0 ? 0 : k);
    if (cbTotal == 0)
        return 0;
    if (cbTotal >= kMaxCount)
        return kErrTooLong;
    int nResult = s.ReserveBytes(static_cast<int>(cbTotal));
    if (nResult != 0)
        return nResult;
    // Three bytes repeated 4 times go to offsets 0, 3, 6 and 9 and make 12 bytes.
    for (int i = 0; i < k; ++i)
        memcpy(s.pbBuffer() + static_cast<size_t>(i) * bytes.Size(), bytes.Data(), bytes.Size());
    return SetByteLength(s, static_cast<int>(cbTotal));
}

int CXByteString::AssignLeftRaw(CXSharedString &s, const CXSharedString &other, int n)
{
    // Keeps the source alive when s and other are the same handle and the release below would drop
    // its last reference.
    CXSharedString keep(other);
    s.Release();
    if (n == 0)
        return 0;
    s = keep;
    // A negative n, or one past the end, leaves the whole content.
    return TruncateRaw(s, n);
}

/* A constructor whose target is its own source holds a live handle, not raw storage: it keeps
 * that reference instead of forgetting it. */
int CXByteString::InitLeftRaw(CXSharedString &s, const CXSharedString &other, int n)
{
    if (&s != &other) {
        MakeFresh(s);
        s.InitCopy(other);
    }
    return TruncateRaw(s, n);
}

int CXByteString::InitShared(CXSharedString &s, const CXSharedString &other)
{
    // The target is then a live handle and already holds the content; clearing its slot would lose
    // that reference.
    if (&s == &other)
        return 0;
    MakeFresh(s);
    return s.InitCopy(other);
}

int CXByteString::MidRaw(CXSharedString &out, const CXSharedString &s, int nOffset, int n)
{
    // Raw storage is cleared first, but a target that is also the source holds a reference, which
    // MidRawInto still has to read and release.
    if (&out != &s)
        MakeFresh(out);
    return MidRawInto(out, s, nOffset, n);
}

int CXByteString::MidRawInto(CXSharedString &target, const CXSharedString &s, int nOffset, int n)
{
    ByteCopy bytes(s);
    target.Release();
    if (!bytes.Ok())
        return VMERR_OUT_OF_MEMORY;
    // An offset outside the content, or a count of 0, leaves the target null and is no error.
    if (nOffset < 0 || nOffset >= bytes.Size() || n == 0)
        return 0;
    int nLeft = bytes.Size() - nOffset;
    // A negative or too large count means up to the end: offset 7 and count 5 in 10 bytes take the
    // last 3.
    if (n < 0 || n > nLeft)
        n = nLeft;
    return target.AssignRaw(bytes.Data() + nOffset, n);
}

// Joins a and b into target, which may be either of them. With bTake the content of a may be moved
// out and extended, so a can be null afterwards; without it a and b are read through copies. If
// one side is empty the target takes the other's handle, and for an empty a this happens before
// bTake is looked at.
int CXByteString::ConcatRaw(CXSharedString &target, CXSharedString &a, const CXSharedString &b, BOOL bTake)
{
    if (a.cbLength() == 0) {
        target = b;
        return 0;
    }
    if (bTake) {
        // Holds b while target is released or extended, since b may be the same handle as target
        // or a.
        CXSharedString keepB(b);
        if (&target != &a) {
            if (IsShared(a)) {
                target = a;
            } else {
                target.Release();
                // Moves the reference from slot to slot. The count stays right because a's slot is
                // cleared at once; were both left set, the content would be released twice.
                memcpy(target.pvSlot(), a.pvSlot(), sizeof(void *));
                memset(a.pvSlot(), 0, sizeof(void *));
            }
        }
        return AppendRaw(target, keepB.pbGet(), static_cast<int>(keepB.cbLength()));
    }
    if (b.cbLength() == 0) {
        target = a;
        return 0;
    }
    ByteCopy bytesA(a), bytesB(b);
    // Read before the target is released, because b may be the target.
    bool fFlag = (b.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0;
    target.Release();
    if (!bytesA.Ok() || !bytesB.Ok())
        return VMERR_OUT_OF_MEMORY;
    int nResult = target.AssignRaw(bytesA.Data(), bytesA.Size());
    if (nResult == 0)
        nResult = AppendRaw(target, bytesB.Data(), bytesB.Size());
    // The end of b is now the end of the result, so its marker flag must go with the bytes.
    if (nResult == 0 && fFlag)
        nResult = target.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
    return nResult;
}

int CXByteString::AppendWithSeparatorRaw(CXSharedString &target, const CXSharedString &separator,
                                         const CXSharedString *pPart, BOOL bNoneWhenEmpty)
{
    // For the first part of a list: no separator is put in front of it.
    if (bNoneWhenEmpty && target.cbLength() == 0)
        return pPart != nullptr ? AppendRaw(target, pPart->pbGet(), static_cast<int>(pPart->cbLength())) : 0;
    // The separator may be the same handle as the target, which grows below.
    ByteCopy sep(separator);
    if (!sep.Ok())
        return VMERR_OUT_OF_MEMORY;
    int cbTarget = static_cast<int>(target.cbLength());
    // The separator is left out if the target already ends with it or the part begins with it.
    // Nothing is taken away, though: "a," and ",b" joined with "," give "a,,b".
    bool fTargetEnds = sep.Size() > 0 && cbTarget >= sep.Size() &&
                       memcmp(target.pbGet() + cbTarget - sep.Size(), sep.Data(), sep.Size()) == 0;
    bool fPartBegins = pPart != nullptr && sep.Size() > 0 && static_cast<int>(pPart->cbLength()) >= sep.Size() &&
                       memcmp(pPart->pbGet(), sep.Data(), sep.Size()) == 0;
    // An empty part adds nothing, not even the separator. A null pPart is another case: it asks
    // for the separator alone.
    bool fPartEmpty = pPart != nullptr && pPart->cbLength() == 0;
    int nResult = 0;
    if (!fTargetEnds && !fPartBegins && !fPartEmpty)
        nResult = AppendRaw(target, sep.Data(), sep.Size());
    if (nResult == 0 && pPart != nullptr) {
        // The part may be the target itself; this keeps its content while the target changes.
        CXSharedString keep(*pPart);
        nResult = AppendRaw(target, keep.pbGet(), static_cast<int>(keep.cbLength()));
    }
    return nResult;
}

/* ---- comparison and search ---------------------------------------------------------------- */

int CXByteString::CompareRaw(const CXSharedString &a, const CXSharedString &b)
{
    DWORD cbA = a.cbLength(), cbB = b.cbLength();
    DWORD cb = cbA < cbB ? cbA : cbB;
    int n = cb > 0 ? Sign(memcmp(a.pbGet(), b.pbGet(), cb)) : 0;
    if (n != 0)
        return n;
    return cbA < cbB ? -1 : cbA > cbB ? 1 : 0;
}

int CXByteString::CompareRawN(const CXSharedString &a, const CXSharedString &b, int n)
{
    DWORD cbShorter = a.cbLength() < b.cbLength() ? a.cbLength() : b.cbLength();
    // When n is negative or reaches past the shorter content the lengths must count too, so the
    // full comparison decides: "ab" and "abc" are equal for n = 2, but -1 for n = 3.
    if (n < 0 || static_cast<DWORD>(n) > cbShorter)
        return CompareRaw(a, b);
    return n == 0 ? 0 : Sign(memcmp(a.pbGet(), b.pbGet(), n));
}

BOOL CXByteString::StartsWithRaw(const CXSharedString &a, const CXSharedString &b)
{
    DWORD cbB = b.cbLength();
    return a.cbLength() >= cbB && (cbB == 0 || memcmp(a.pbGet(), b.pbGet(), cbB) == 0);
}

int CXByteString::FindRaw(const CXSharedString &s, const void *pBytes, int n, int nStart)
{
    int cb = static_cast<int>(s.cbLength());
    // An empty pattern is not found, unlike in a C string search. The 64-bit sum keeps a large
    // start from overflowing.
    if (n <= 0 || pBytes == nullptr || cb == 0 || nStart < 0 || static_cast<int64_t>(nStart) + n > cb)
        return -1;
    const BYTE *p = s.pbGet();
    // Moves on byte by byte, so in UTF-16 content a match may begin at an odd offset; a caller who
    // wants characters must check that.
    for (int i = nStart; i + n <= cb; ++i) {
        if (memcmp(p + i, pBytes, n) == 0)
            return i;
    }
    return -1;
}

// Compares without the blanks at both ends and without case. In prefix mode a is first cut to the
// length of b: "Hello " against "hel" compares 3 bytes and is equal, and an empty b matches every
// a.
int CXByteString::CompareAnsiTrimmed(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix)
{
    const BYTE *pA = GetBytesOrEmpty(a), *pB = GetBytesOrEmpty(b);
    int cbA = static_cast<int>(a.cbLength()), cbB = static_cast<int>(b.cbLength());
    TrimBlanks(pA, cbA);
    TrimBlanks(pB, cbB);
    if (bPrefix && cbA > cbB)
        cbA = cbB;
    if (cbA == 0 || cbB == 0)
        return cbA == cbB ? 0 : cbA == 0 ? -1 : 1;
    int cb = cbA < cbB ? cbA : cbB;
    for (int i = 0; i < cb; ++i) {
        // The device reads a byte as unsigned: 0xE9 is U+00E9 to the comparison.
        int n = nVmCompareCharsNoCase(static_cast<WCHAR>(pA[i]), static_cast<WCHAR>(pB[i]));
        if (n != 0)
            return n;
    }
    return cbA < cbB ? -1 : cbA > cbB ? 1 : 0;
}

int CXByteString::CompareMapped(const CXSharedString &a, const CXSharedString &b, BOOL bPrefix)
{
    DWORD cchA = a.nLength(), cchB = b.nLength();
    // An empty text comes before any other. This is tested before the prefix mode, so an empty b
    // against a filled a answers 1 here, while CompareAnsiTrimmed would call them equal.
    if (cchA == 0 || cchB == 0)
        return cchA == cchB ? 0 : cchA == 0 ? -1 : 1;
    if (GetTextServices() == nullptr) {
        /* Nothing folds without the service (every text would fold to nothing and equal every
         * other): the platform compares, ignoring what the folding drops, with a cut to b's
         * length in prefix mode. */
        const DWORD cchCut = bPrefix && cchA > cchB ? cchB : cchA;
        return nPlatformCompare(a.pszGet(), static_cast<int>(cchCut), b.pszGet(), static_cast<int>(cchB),
                                NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS);
    }
    FoldedText foldedA(a), foldedB(b);
    if (foldedA.Text() == nullptr || foldedB.Text() == nullptr) {
        // Without room for the folded forms the texts themselves are the best order there is.
        return CompareRaw(a, b);
    }
    if (!bPrefix)
        return Sign(wcscmp(foldedA.Text(), foldedB.Text()));
    // The prefix length is that of the folded b: folding drops marks and ignorable characters, so
    // the original length could be too long.
    return Sign(wcsncmp(foldedA.Text(), foldedB.Text(), wcslen(foldedB.Text())));
}

/* ---- code pages ---------------------------------------------------------------------------- */

int CXByteString::AssignRawFromWide(CXSharedString &s, const WCHAR *pszText, int n, int nCodePage, DWORD dwFlags,
                                    const char *pszDefault, BOOL *pbUsedDefault, int nExtra)
{
    s.Release();
    if (n == -1)
        n = nWideLength(pszText);
    if (pszText == nullptr || n < 1)
        return 0;
    UINT uCodePage = ResolveCodePage(nCodePage);
    const char *pszDef = DefaultFor(uCodePage, pszDefault);
    // DefaultFor serves as a test here: null means that the code page cannot report a default
    // character. The caller's flag is then not written, so it should be set beforehand.
    BOOL *pbUsed = DefaultFor(uCodePage, "") != nullptr ? pbUsedDefault : nullptr;
    int cb = WideCharToMultiByte(uCodePage, dwFlags, pszText, n, nullptr, 0, pszDef, nullptr);
    if (cb <= 0)
        return kErrNothingConverted;
    if (static_cast<uint64_t>(cb) + (nExtra > 0 ? nExtra : 0) >= kMaxCount)
        return kErrTooLong;
    // The extra bytes are reserved behind the text but do not count in its length; a later append
    // can use them.
    int nResult = s.ReserveBytes(cb + (nExtra > 0 ? nExtra : 0));
    if (nResult != 0)
        return nResult;
    int cbDone = WideCharToMultiByte(uCodePage, dwFlags, pszText, n, reinterpret_cast<char *>(s.pbBuffer()), cb,
                                     pszDef, pbUsed);
    if (cbDone <= 0) {
        // The reserved content has no valid text, so it is given back instead of being left with
        // the target.
        s.Release();
        return kErrNothingConverted;
    }
    return SetByteLength(s, cbDone);
}

int CXByteString::AssignToCodePage(CXSharedString &s, const WCHAR *pszText, int n, int nExtra, int nCodePage,
                                   DWORD dwFlags, const char *pszDefault)
{
    // The same as the raw form: SetByteLength writes the two zero bytes behind the text.
    return AssignRawFromWide(s, pszText, n, nCodePage, dwFlags, pszDefault, nullptr, nExtra + 1);
}

// The way back, with the same two passes and the same rule: pBytes must not lie in content that s
// alone holds, since s is released first.
int CXByteString::AssignFromCodePage(CXSharedString &s, const char *pBytes, int n, int nExtra, int nCodePage,
                                     DWORD dwFlags)
{
    s.Release();
    if (n == -1)
        n = nAnsiLength(pBytes);
    if (pBytes == nullptr || n < 1)
        return 0;
    UINT uCodePage = ResolveCodePage(nCodePage);
    int cch = MultiByteToWideChar(uCodePage, dwFlags, pBytes, n, nullptr, 0);
    if (cch <= 0)
        return kErrNothingConverted;
    // Counted in bytes: 5 units and 1 extra reserve 12 bytes, while the length set at the end is
    // 10. The 64-bit product is checked before it is narrowed to int.
    uint64_t cbRoom = (static_cast<uint64_t>(cch) + (nExtra > 0 ? nExtra : 0)) * sizeof(WCHAR);
    if (cbRoom >= kMaxCount)
        return kErrTooLong;
    int nResult = s.ReserveBytes(static_cast<int>(cbRoom));
    if (nResult != 0)
        return nResult;
    int cchDone = MultiByteToWideChar(uCodePage, dwFlags, pBytes, n, s.pszBuffer(), cch);
    if (cchDone <= 0) {
        s.Release();
        return kErrNothingConverted;
    }
    return SetByteLength(s, cchDone * static_cast<int>(sizeof(WCHAR)));
}

int CXByteString::AssignRawWideFromCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage,
                                            DWORD dwFlags)
{
    return AssignFromCodePage(s, pBytes, n, 0, nCodePage, dwFlags);
}

int CXByteString::AssignToUtf8(CXSharedString &s, const WCHAR *pszText, int n)
{
    return AssignToCodePage(s, pszText, n, 0, CP_UTF8, 0, nullptr);
}

int CXByteString::AssignFromUtf8(CXSharedString &s, const char *pBytes, int n)
{
    return AssignFromCodePage(s, pBytes, n, 0, CP_UTF8, 0);
}

int CXByteString::AssignCodePageToUtf8(CXSharedString &s, const char *pBytes, int n, int nCodePage)
{
    s.Release();
    if (n == -1)
        n = nAnsiLength(pBytes);
    if (pBytes == nullptr || n < 1)
        return 0;
    UINT uCodePage = ResolveCodePage(nCodePage);
    // Already UTF-8: the bytes are taken over as they are, with no check that they are well
    // formed.
    if (uCodePage == CP_UTF8)
        return s.AssignRaw(pBytes, n);
    // Four bytes, the longest UTF-8 sequence, are reserved for each source byte, with one more,
    // which saves a sizing pass. The price is that sources from about a quarter of kMaxCount on
    // are refused as too long.
    uint64_t cbRoom = static_cast<uint64_t>(n) * 4 + 1;
    if (cbRoom >= kMaxCount)
        return kErrTooLong;
    int nResult = s.ReserveBytes(static_cast<int>(cbRoom));
    if (nResult != 0)
        return nResult;
    int cb = nCodePageToUtf8(uCodePage, pBytes, n, reinterpret_cast<char *>(s.pbBuffer()), static_cast<int>(cbRoom), 0);
    if (cb <= 0) {
        s.Release();
        return kErrNothingConverted;
    }
    return SetByteLength(s, cb);
}

int CXByteString::AssignUtf8ToCodePage(CXSharedString &s, const char *pBytes, int n, int nCodePage)
{
    s.Release();
    if (n == -1)
        n = nAnsiLength(pBytes);
    if (pBytes == nullptr || n < 1)
        return 0;
    UINT uCodePage = ResolveCodePage(nCodePage);
    if (uCodePage == CP_UTF8)
        return s.AssignRaw(pBytes, n);
    // No sizing pass here either: the converter is given the reserved n + 1 as its limit, and an
    // answer of 0 or less empties the target.
    int nResult = s.ReserveBytes(n + 1);
    if (nResult != 0)
        return nResult;
    int cb = nUtf8ToCodePage(uCodePage, pBytes, n, reinterpret_cast<char *>(s.pbBuffer()), n + 1, 0, nullptr, nullptr);
    if (cb <= 0) {
        s.Release();
        return kErrNothingConverted;
    }
    return SetByteLength(s, cb);
}

int CXByteString::AssignHandleToCodePage(CXSharedString &target, const CXSharedString &wide, int nCodePage,
                                         DWORD dwFlags, const char *pszDefault)
{
    return AssignHandleToCodePageEx(target, wide, nCodePage, dwFlags, pszDefault, nullptr);
}

int CXByteString::AssignHandleFromCodePage(CXSharedString &target, const CXSharedString &bytes, int nCodePage,
                                           DWORD dwFlags)
{
    // Keeps the bytes alive, because target may be the same handle and is released before the
    // conversion reads them.
    CXSharedString source(bytes);
    UINT uCodePage = ResolveCodePage(nCodePage);
    int cb = static_cast<int>(source.cbLength());
    // The marker is a last byte 0xFF together with the flag; neither is enough alone. It is no
    // character and must not go through the converter, which in code page 1252 would make U+00FF
    // of it. For UTF-8 the bytes are converted as they stand.
    bool fMarker = (source.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0 && cb > 0 && source.pbGet()[cb - 1] == 0xFF &&
                   uCodePage != CP_UTF8;
    const char *p = reinterpret_cast<const char *>(source.pbGet());
    if (!fMarker)
        return AssignFromCodePage(target, p, cb, 0, static_cast<int>(uCodePage), dwFlags);
    int nResult = 0;
    // Converts all but the marker and asks for one extra unit, which the wide marker fills. The
    // bytes a, b, 0xFF become a, b, 0xFFFF: 6 bytes. A content that is just the marker has nothing
    // to convert, so the target is emptied first.
    if (cb > 1)
        nResult = AssignFromCodePage(target, p, cb - 1, 1, static_cast<int>(uCodePage), dwFlags);
    else
        target.Release();
    if (nResult == 0)
        nResult = AppendWideMarker(target);
    if (nResult != 0)
        target.Release(); // a text without its marker would read as complete
    return nResult;
}

/* ---- markers ------------------------------------------------------------------------------- */

int CXByteString::AppendRawMarker(CXSharedString &s)
{
    const BYTE bMarker = 0xFF;
    // The byte is written before the flag is set, so a failed append leaves no flag without its
    // marker.
    int nResult = AppendRaw(s, &bMarker, 1);
    return nResult != 0 ? nResult : s.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
}

int CXByteString::AppendAnsiMarker(CXSharedString &s)
{
    return AppendRawMarker(s);
}

int CXByteString::AppendWideMarker(CXSharedString &s)
{
    // The wide form of the 0xFF byte; AssignHandleFromCodePage turns the one into the other.
    const WCHAR wcMarker = 0xFFFF;
    int nResult = AppendRaw(s, &wcMarker, sizeof wcMarker);
    return nResult != 0 ? nResult : s.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
}

/* ---- text values --------------------------------------------------------------------------- */

const BYTE *pTextValueData(const STTextValue &value, int *pcb)
{
    int cb = static_cast<int>(value.hText.cbLength());
    // The size includes the terminator, two bytes for UTF-16 and one for 8-bit text, while binary
    // has none: "ab" as VMTYPE_TEXT answers 6, where pTextValueContent answers 4. Other types
    // answer 0, though the pointer is still valid.
    switch (value.wType()) {
    case VMTYPE_TEXT: cb += 2; break;
    case VMTYPE_TEXT8: cb += 1; break;
    case VMTYPE_BINARY: break;
    default: cb = 0; break;
    }
    if (pcb != nullptr)
        *pcb = cb;
    return CXByteString::GetBytesOrEmpty(value.hText);
}

const BYTE *pTextValueContent(const STTextValue &value, int *pcb)
{
    WORD w = value.wType();
    bool fText = w == VMTYPE_TEXT || w == VMTYPE_TEXT8 || w == VMTYPE_BINARY;
    if (pcb != nullptr)
        *pcb = fText ? static_cast<int>(value.hText.cbLength()) : 0;
    return CXByteString::GetBytesOrEmpty(value.hText);
}

int nTextValueCharCount(const STTextValue &value)
{
    int cb = static_cast<int>(value.hText.cbLength());
    // UTF-16 has two bytes to a character, and an odd last byte is not counted; for the other
    // types bytes are characters.
    return value.wType() == VMTYPE_TEXT ? cb / 2 : cb;
}

int nTextValueByteLength(const STTextValue &value)
{
    return static_cast<int>(value.hText.cbLength());
}

// Takes one more value into the common type, which starts at 0. UTF-16 wins over 8-bit text, and
// binary alone settles on 8-bit text. The answer 1 says that this value or an earlier one needs
// converting: 8-bit followed by UTF-16 answers 0, then 1. Callers must combine the answers of all
// values.
int nCommonTextType(int &nCommon, int nType)
{
    switch (nType) {
    case VMTYPE_TEXT:
        if (nCommon == 0 || nCommon == VMTYPE_TEXT8) {
            bool fConvert = nCommon == VMTYPE_TEXT8;
            nCommon = VMTYPE_TEXT;
            return fConvert ? 1 : 0;
        }
        return 0;
    case VMTYPE_TEXT8:
        if (nCommon == 0) {
            nCommon = VMTYPE_TEXT8;
            return 0;
        }
        return nCommon == VMTYPE_TEXT ? 1 : 0;
    case VMTYPE_BINARY:
        if (nCommon == 0)
            nCommon = VMTYPE_TEXT8;
        // Binary is not itself a common type, so such a value has to be converted whatever the
        // others are.
        return 1;
    default:
        return 0;
    }
}

// Converts into pTarget and leaves the value alone or, with a null pTarget, converts the value in
// place and changes its type with it.
int nConvertTextValue(CXSharedString *pTarget, STTextValue &value, int nType, int nCodePage, DWORD dwFlags)
{
    // Holds the content, since the slot released next may be the value's own.
    CXSharedString source(value.hText);
    CXSharedString &slot = pTarget != nullptr ? *pTarget : value.hText;
    slot.Release();
    if (source.bIsNull())
        return 0;
    int nFrom = value.wType();
    CXSharedString result;
    int nResult = 0;
    // The same type, or a change to binary, needs no new bytes: the content is handed on as it is.
    if (nFrom == nType || nType == VMTYPE_BINARY) {
        result = source;
    } else if (nType == VMTYPE_TEXT && nFrom == VMTYPE_TEXT8) {
        nResult = CXByteString::AssignHandleFromCodePage(result, source, nCodePage, dwFlags);
    } else if (nType == VMTYPE_TEXT && nFrom == VMTYPE_BINARY) {
        // Binary is read as UTF-16 units already there, so no code page takes part.
        nResult = result.AssignN(reinterpret_cast<const WCHAR *>(source.pbGet()), static_cast<int>(source.nLength()));
        if (nResult == 0 && (source.dwFlags() & SHARED_STRING_FLAG_MARKER) != 0)
            nResult = kResultFlaggedBinary;
    } else if (nType == VMTYPE_TEXT8 && nFrom == VMTYPE_BINARY) {
        nResult = result.AssignAnsiN(reinterpret_cast<const char *>(source.pbGet()), static_cast<int>(source.cbLength()));
    } else {
        // UTF-16 to 8-bit ends here. Unifying does not ask for it, because nCommonTextType picks
        // UTF-16 as soon as one value has it.
        return kErrNoConversion;
    }
    slot = result;
    if (pTarget == nullptr)
        value.SetType(static_cast<WORD>(nType));
    return nResult;
}

namespace {

/* Every value of a list ended by a value of type 0. */
template <typename Fn>
int ForEachInList(STTextValue *pList, Fn fn)
{
    // The list must end with a value of type 0, as no count is passed. A null list counts as
    // empty, and the first result other than 0 stops the walk.
    for (STTextValue *p = pList; p != nullptr && p->wType() != 0; ++p) {
        int nResult = fn(*p);
        if (nResult != 0)
            return nResult;
    }
    return 0;
}

/* The common type over the values and the lists; answers whether a conversion is needed. */
bool CommonType(int &nCommon, STTextValue *const *ppValues, int n, STTextValue *const *ppLists, int m)
{
    bool fConvert = false;
    for (int i = 0; i < n; ++i) {
        if (ppValues[i] != nullptr)
            fConvert = nCommonTextType(nCommon, ppValues[i]->wType()) != 0 || fConvert;
    }
    for (int j = 0; ppLists != nullptr && j < m; ++j) {
        ForEachInList(ppLists[j], [&](STTextValue &value) {
            fConvert = nCommonTextType(nCommon, value.wType()) != 0 || fConvert;
            // 0 keeps ForEachInList going; every value has to be seen.
            return 0;
        });
    }
    return fConvert;
}

void ClearRecord(STUnifiedValues &record)
{
    // All handles are released, not just the first nMade, because a conversion that failed part
    // way is not counted. The record must therefore hold valid handles, null or live, before its
    // first use.
    for (CXSharedString &h : record.ahResult)
        h.Release();
    for (CXSharedString &h : record.ahMade)
        h.Release();
    record.nMade = 0;
}

/* A conversion whose binary source was flagged still delivers its text. */
int ConversionResult(int nResult)
{
    return nResult == kResultFlaggedBinary ? 0 : nResult;
}

} // namespace

// Brings all values to one type and answers it. The first pass finds the type, the second fills
// ahResult at the index of each value. Single values stay unchanged and their conversions go to
// ahMade; values in lists are converted in place. An 8-bit "a" and a UTF-16 "b" give one entry in
// ahMade and two UTF-16 results. The answer is 0 when there was no value.
int nUnifyTextValues(STUnifiedValues &record, STTextValue *const *ppValues, int n, STTextValue *const *ppLists,
                     int m)
{
    // Done before the arguments are checked, so a refused call leaves no results of an earlier one
    // behind.
    ClearRecord(record);
    if (n < 0 || n > TEXT_VALUES_MAX || (n > 0 && ppValues == nullptr))
        return TEXT_VALUES_ERR_TOO_MANY;
    int nCommon = 0;
    bool fConvert = CommonType(nCommon, ppValues, n, ppLists, m);
    for (int i = 0; i < n; ++i) {
        STTextValue *pValue = ppValues[i];
        // A null value keeps its place: the result at this index stays null and the others do not
        // move up.
        if (pValue == nullptr)
            continue;
        if (!fConvert || pValue->wType() == nCommon) {
            record.ahResult[i] = pValue->hText;
            continue;
        }
        CXSharedString &made = record.ahMade[record.nMade];
        int nResult = ConversionResult(nConvertTextValue(&made, *pValue, nCommon, CODEPAGE_VM_CURRENT, 0));
        if (nResult != 0)
            return nResult;
        // Counted after success, so ahMade is filled without gaps and nMade tells how many entries
        // are valid.
        ++record.nMade;
        record.ahResult[i] = made;
    }
    // If nothing needs converting, the lists are already of the common type.
    if (!fConvert)
        return nCommon;
    for (int j = 0; ppLists != nullptr && j < m; ++j) {
        int nResult = ForEachInList(ppLists[j], [&](STTextValue &value) {
            if (value.wType() == nCommon)
                return 0;
            return ConversionResult(nConvertTextValue(nullptr, value, nCommon, CODEPAGE_VM_CURRENT, 0));
        });
        if (nResult != 0)
            return nResult;
    }
    return nCommon;
}

int nUnifyTextValuesV(STUnifiedValues &record, STTextValue *pA, STTextValue *pB, STTextValue *pList)
{
    STTextValue *apValues[2] = {pA, pB};
    // The address of the parameter serves as an array of one list; without a list the count is 0
    // and it is not read.
    return nUnifyTextValues(record, apValues, 2, &pList, pList != nullptr ? 1 : 0);
}

namespace {

/* The short way of the two- and three-value forms: one type other than 28 for every value. */
int UnifyFew(STUnifiedValues &record, STTextValue *const *ppValues, int n)
{
    // -1 means that no value has been seen yet; 0 would not do, as it is a type that a value can
    // have.
    int nType = -1;
    bool fSame = true;
    for (int i = 0; i < n; ++i) {
        if (ppValues[i] == nullptr)
            continue;
        int w = ppValues[i]->wType();
        fSame = fSame && (nType == -1 || nType == w);
        nType = w;
    }
    // Mixed types, no value at all, or binary, which must become text, take the full way.
    // Otherwise the handles are passed on and nothing is converted.
    if (!fSame || nType == -1 || nType == VMTYPE_BINARY)
        return nUnifyTextValues(record, ppValues, n, nullptr, 0);
    ClearRecord(record);
    for (int i = 0; i < n; ++i) {
        if (ppValues[i] != nullptr)
            record.ahResult[i] = ppValues[i]->hText;
    }
    return nType;
}

} // namespace

int nUnifyTwoTextValues(STUnifiedValues &record, STTextValue *pA, STTextValue *pB)
{
    STTextValue *apValues[2] = {pA, pB};
    return UnifyFew(record, apValues, 2);
}

int nUnifyThreeTextValues(STUnifiedValues &record, STTextValue *pA, STTextValue *pB, STTextValue *pC)
{
    STTextValue *apValues[3] = {pA, pB, pC};
    return UnifyFew(record, apValues, 3);
}
