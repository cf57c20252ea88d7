/*
 * The text value classes: shared-string handles (16 UTF-16, 19 8-bit, 28 binary), owned heap
 * texts (18 8-bit, 110 UTF-16), single characters (17, 81) and the fixed date and time texts
 * (24, 25 UTF-16; 128, 129 8-bit).
 *
 * A handle class's payload is a CXSharedString handle at offset 0 (the handle type has byte
 * alignment, so it is used in place); copies share the content and add a reference.  The owned
 * classes keep a block of the C heap that belongs to the value alone.  The setters that take a
 * NUL-terminated text always read it as a text: forwarding such a text to SetFromNative, which
 * takes a handle in these classes, would read the characters as an address.
 */
#include "VmValueClasses.h"

#include "SharedString.h"
#include "TextCore.h"
#include "VmServices.h"
#include "kpcrt.h"
#include "KeptMemory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

const char kszEmpty8[1] = {0};
const WCHAR kszEmpty16[1] = {0};

CXSharedString &H(CXVmValue *v)
{
    return *reinterpret_cast<CXSharedString *>(v->abPayload);
}

size_t Length8(const char *psz)
{
    return psz ? std::strlen(psz) : 0;
}

size_t Length16(const WCHAR *psz)
{
    return psz ? wcslen(psz) : 0;
}

/* One UTF-16 character as one byte of the code page ('?' when it has none). */
char Narrow(UINT uCodePage, WCHAR wc)
{
    if (wc == 0)
        return 0;
    char b = '?';
    if (WideCharToMultiByte(uCodePage, 0, &wc, 1, &b, 1, nullptr, nullptr) != 1)
        b = '?';
    return b;
}

WCHAR Widen(UINT uCodePage, char b)
{
    if (b == 0)
        return 0;
    if (uCodePage == 1252)
        return wcCp1252ToUnicode(static_cast<BYTE>(b));
    WCHAR wc = 0;
    if (MultiByteToWideChar(uCodePage, 0, &b, 1, &wc, 1) != 1)
        wc = u'?';
    return wc;
}

UINT CodePageOfText(const char *psz, DWORD cb)
{
    IXTextService *pService = GetTextServices();
    int nCodePage = pService ? pService->nGetCodePageA(psz, static_cast<int>(cb)) : 0;
    return nCodePage > 0 ? static_cast<UINT>(nCodePage) : 1252;
}

/* ---- Operations shared by the handle classes --------------------------------------------- */

int HandleDestroy(CXVmValue *v, int)
{
    H(v).Release();
    v->pOps = pVmBaseOps();
    return 0;
}

int HandleNativeSize(CXVmValue *, DWORD *pcb)
{
    *pcb = sizeof(void *);
    return 0;
}

int PayloadAddress(CXVmValue *v, void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

int HandleGetNative(CXVmValue *v, void *pSlot)
{
    if (!pSlot)
        return 0;
    return reinterpret_cast<CXSharedString *>(pSlot)->Assign(H(v));
}

int HandleSetFromNative(CXVmValue *v, const void *pHandle)
{
    if (!pHandle)
        return H(v).Release();
    return H(v).Assign(*reinterpret_cast<const CXSharedString *>(pHandle));
}

STVmValueOps MakeHandleOps()
{
    STVmValueOps t = MakeBaseOps();
    t.Destroy = HandleDestroy;
    t.CopyTo = VmCopyByPayload;
    t.GetNativeSize = HandleNativeSize;
    t.GetNativeAddress = PayloadAddress;
    t.GetNative = HandleGetNative;
    t.SetFromNative = HandleSetFromNative;
    return t;
}

/* ---- 16: UTF-16 text --------------------------------------------------------------------- */

int Text16DataSize(CXVmValue *v, DWORD *pcb)
{
    *pcb = H(v).cbLength() + 2;
    return 0;
}

int Text16DataPointer(CXVmValue *v, const void **ppv)
{
    *ppv = H(v).pszText();
    return 0;
}

int Text16GetData(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, H(v).pszText(), H(v).cbLength() + 2);
    return 0;
}

int Text16WideText(CXVmValue *v, const WCHAR **ppsz)
{
    *ppsz = H(v).pszText();
    return 0;
}

int Text16CharCount(CXVmValue *v, DWORD *pn)
{
    *pn = H(v).cbLength() / 2;
    return 0;
}

int HandleByteLength(CXVmValue *v, DWORD *pcb)
{
    *pcb = H(v).cbLength();
    return 0;
}

int HandleGetBytes(CXVmValue *v, void *p)
{
    if (p && H(v).cbLength())
        std::memcpy(p, H(v).pbGet(), H(v).cbLength());
    return 0;
}

int Text16SetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    return H(v).AssignN(static_cast<const WCHAR *>(p), static_cast<int>(cb / 2));
}

int Text16SetFromAnsiCp(CXVmValue *v, UINT uCodePage, const char *psz, DWORD cb)
{
    if (!psz || cb == 0)
        return H(v).Release();
    return H(v).AssignFromCodePage(psz, static_cast<int>(cb), uCodePage);
}

int Text16SetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return Text16SetFromAnsiCp(v, CodePageOfText(psz, cb), psz, cb);
}

int Text16SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    DWORD cb = static_cast<DWORD>(Length8(psz));
    return Text16SetFromAnsiCp(v, CodePageOfText(psz, cb), psz, cb);
}

int Text16SetFromAnsiZCp(CXVmValue *v, UINT uCodePage, const char *psz)
{
    return Text16SetFromAnsiCp(v, uCodePage, psz, static_cast<DWORD>(Length8(psz)));
}

int Text16SetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return H(v).AssignN(psz, -1);
}

/* ---- 19: 8-bit text ---------------------------------------------------------------------- */

int Text8DataSize(CXVmValue *v, DWORD *pcb)
{
    *pcb = H(v).cbLength() + 1;
    return 0;
}

const char *Text8(CXVmValue *v)
{
    const char *p = reinterpret_cast<const char *>(H(v).pbGet());
    return p ? p : kszEmpty8;
}

int Text8DataPointer(CXVmValue *v, const void **ppv)
{
    *ppv = Text8(v);
    return 0;
}

int Text8AnsiText(CXVmValue *v, const char **ppsz)
{
    *ppsz = Text8(v);
    return 0;
}

int Text8GetData(CXVmValue *v, void *p)
{
    if (!p)
        return 0;
    DWORD cb = H(v).cbLength();
    std::memcpy(p, Text8(v), cb);
    static_cast<char *>(p)[cb] = 0;
    return 0;
}

int Text8SetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    return H(v).AssignAnsiN(static_cast<const char *>(p), cb == 0xFFFFFFFFu ? -1 : static_cast<int>(cb));
}

int Text8SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return H(v).AssignAnsiN(psz, -1);
}

int Text8SetFromWideZCp(CXVmValue *v, UINT uCodePage, const WCHAR *psz)
{
    int cch = static_cast<int>(Length16(psz));
    if (cch == 0)
        return H(v).Release();
    int cb = WideCharToMultiByte(uCodePage, 0, psz, cch, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return VMERR_NOT_CONVERTIBLE;
    char *pBytes = static_cast<char *>(std::malloc(static_cast<size_t>(cb)));
    if (!pBytes)
        return VMERR_OUT_OF_MEMORY;
    WideCharToMultiByte(uCodePage, 0, psz, cch, pBytes, cb, nullptr, nullptr);
    int n = H(v).AssignAnsiN(pBytes, cb);
    std::free(pBytes);
    return n;
}

int Text8SetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return Text8SetFromWideZCp(v, 1252, psz);
}

/* ---- 28: binary string ------------------------------------------------------------------- */

int BinaryDataPointer(CXVmValue *v, const void **ppv)
{
    *ppv = H(v).pbGet();
    return 0;
}

int BinarySetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    if (!p || cb == 0)
        return H(v).Release();
    return H(v).AssignRaw(p, static_cast<int>(cb));
}

int BinarySetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return BinarySetFromData(v, psz, static_cast<DWORD>(Length8(psz)));
}

int BinarySetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return BinarySetFromData(v, psz, static_cast<DWORD>(Length16(psz) * 2));
}

/* ---- 18 and 110: owned texts ------------------------------------------------------------- */

template <typename C>
C *Block(CXVmValue *v)
{
    return static_cast<C *>(v->pvPayloadPointer());
}

template <typename C>
size_t Length(const C *p)
{
    size_t n = 0;
    if (p)
        while (p[n])
            ++n;
    return n;
}

template <typename C>
const C *Empty();
template <>
const char *Empty<char>()
{
    return kszEmpty8;
}
template <>
const WCHAR *Empty<WCHAR>()
{
    return kszEmpty16;
}

/* ---- Blocks of the owned texts -----------------------------------------------------------
 * Most owned texts are short (a compiled source's string literals, the machine's small
 * results), and a source's literals are all made before any is freed: each took the heap's slow
 * way in (its per-size cache long empty) and back out.  A block of SMALL_TEXT_BYTES or less is
 * made that size, and one given back whose usable size says it holds that much (any heap block
 * may come back here, whoever made it) is kept in the thread's chain for the next short text,
 * up to MAX_SPARE_TEXTS of them, poisoned while kept.  The chain is a plain thread_local, valid
 * while the thread's objects are destroyed; a guard made with its first block frees it when
 * the thread ends, after which blocks go straight back to the heap. */
enum : size_t { SMALL_TEXT_BYTES = 32, MAX_SPARE_TEXTS = 8192 };

struct STSpareTexts {
    void *pChain = nullptr;
    size_t nHeld = 0;
    bool bEnded = false;

    void FreeAll()
    {
        bEnded = true;
        while (void *pv = pChain) {
            TakeUnpoisoned(pv, SMALL_TEXT_BYTES);
            std::memcpy(&pChain, pv, sizeof(pChain));
            std::free(pv);
        }
        nHeld = 0;
    }
};
thread_local STSpareTexts tstSpareTexts;
struct STSpareTextsGuard {
    ~STSpareTextsGuard() { tstSpareTexts.FreeAll(); }
};
thread_local STSpareTextsGuard tstSpareTextsGuard;

/* A block of cb bytes for a text (null when the heap refuses). */
void *pvTakeTextBlock(size_t cb)
{
    if (cb > SMALL_TEXT_BYTES)
        return std::malloc(cb);
    STSpareTexts &spare = tstSpareTexts;
    void *pv = spare.pChain;
    if (!pv)
        return std::malloc(SMALL_TEXT_BYTES);
    TakeUnpoisoned(pv, SMALL_TEXT_BYTES);
    std::memcpy(&spare.pChain, pv, sizeof(spare.pChain));
    spare.nHeld--;
    return pv;
}

/* Gives a text's block back: kept for a short text when it holds one and is not much larger,
 * else freed. */
void GiveBackTextBlock(void *pv)
{
    if (!pv)
        return;
    STSpareTexts &spare = tstSpareTexts;
    const size_t cbUsable = malloc_usable_size(pv);
    if (spare.bEnded || spare.nHeld >= MAX_SPARE_TEXTS || cbUsable < SMALL_TEXT_BYTES ||
        cbUsable > 2 * SMALL_TEXT_BYTES) {
        std::free(pv);
        return;
    }
    (void)&tstSpareTextsGuard; /* made on the first block kept, never after it ran */
    std::memcpy(pv, &spare.pChain, sizeof(spare.pChain));
    spare.pChain = pv;
    spare.nHeld++;
    KeepPoisoned(pv, SMALL_TEXT_BYTES);
}

template <typename C>
void FreeBuffer(CXVmValue *v)
{
    GiveBackTextBlock(Block<C>(v));
    v->SetPayloadPointer(nullptr);
}

/* A new block of n + 1 characters holding at most n characters of the source up to its NUL,
 * always terminated; what the value held before is freed first, so no caller can leak it. */
template <typename C>
int NewBlock(CXVmValue *v, const C *pSource, size_t n)
{
    FreeBuffer<C>(v);
    C *p = static_cast<C *>(pvTakeTextBlock((n + 1) * sizeof(C)));
    if (!p)
        return VMERR_OUT_OF_MEMORY;
    size_t i = 0;
    for (; pSource && i < n && pSource[i]; ++i)
        p[i] = pSource[i];
    p[i] = 0;
    v->SetPayloadPointer(p);
    return 0;
}

/* A count of 0 is an empty source: its first character lies beyond the count and is never
 * read (a UTF-16 count comes from a byte count halved, so one byte gives 0 characters). */
template <typename C>
int CopyBuffer(CXVmValue *v, const void *pSource, DWORD nCount)
{
    const C *p = static_cast<const C *>(pSource);
    if (!p || nCount == 0 || !p[0]) {
        FreeBuffer<C>(v);
        return 0;
    }
    return NewBlock<C>(v, p, nCount);
}

template <typename C>
int CopyText(CXVmValue *v, const void *pSource)
{
    const C *p = static_cast<const C *>(pSource);
    if (!p || !p[0]) {
        FreeBuffer<C>(v);
        return 0;
    }
    return NewBlock<C>(v, p, Length(p));
}

template <typename C>
int OwnedDestroy(CXVmValue *v, int)
{
    FreeBuffer<C>(v);
    v->pOps = pVmBaseOps();
    return 0;
}

template <typename C>
const C *OwnedText(CXVmValue *v)
{
    const C *p = Block<C>(v);
    return p ? p : Empty<C>();
}

template <typename C>
int OwnedGetNative(CXVmValue *v, void *pOut)
{
    if (pOut) {
        const C *p = OwnedText<C>(v);
        std::memcpy(pOut, &p, sizeof(p));
    }
    return 0;
}

template <typename C>
int OwnedDataPointer(CXVmValue *v, const void **ppv)
{
    *ppv = OwnedText<C>(v);
    return 0;
}

template <typename C>
int OwnedDataSize(CXVmValue *v, DWORD *pcb)
{
    *pcb = static_cast<DWORD>((Length(Block<C>(v)) + 1) * sizeof(C));
    return 0;
}

template <typename C>
int OwnedGetData(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, OwnedText<C>(v), (Length(Block<C>(v)) + 1) * sizeof(C));
    return 0;
}

template <typename C>
int OwnedCharCount(CXVmValue *v, DWORD *pn)
{
    *pn = static_cast<DWORD>(Length(Block<C>(v)));
    return 0;
}

template <typename C>
int OwnedByteLength(CXVmValue *v, DWORD *pcb)
{
    *pcb = static_cast<DWORD>(Length(Block<C>(v)) * sizeof(C));
    return 0;
}

template <typename C>
int OwnedGetBytes(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, OwnedText<C>(v), Length(Block<C>(v)) * sizeof(C));
    return 0;
}

template <typename C>
int OwnedSetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    FreeBuffer<C>(v);
    return CopyBuffer<C>(v, p, static_cast<DWORD>(cb / sizeof(C)));
}

/* CopyText frees what the value held on either of its ways (itself for an empty text, NewBlock
 * for the others), so freeing here first would only free a null block again. */
template <typename C>
int OwnedSetFromNative(CXVmValue *v, const void *p)
{
    return CopyText<C>(v, p);
}

template <typename C>
int OwnedAssignBuffer(CXVmValue *v, const void *p, DWORD nLength, DWORD dwFlags)
{
    FreeBuffer<C>(v);
    if (!(dwFlags & 1))
        return CopyBuffer<C>(v, p, nLength);
    return NewBlock<C>(v, nLength ? static_cast<const C *>(p) : nullptr, nLength);
}

/* 110 from 8-bit text: a new UTF-16 block (null for a null text or a count of 0). */
int Owned16SetFromAnsiCp(CXVmValue *v, UINT uCodePage, const char *psz, DWORD cb)
{
    FreeBuffer<WCHAR>(v);
    if (!psz || cb == 0)
        return 0;
    WCHAR *p = static_cast<WCHAR *>(pvTakeTextBlock((static_cast<size_t>(cb) + 1) * sizeof(WCHAR)));
    if (!p)
        return VMERR_OUT_OF_MEMORY;
    int n = 0;
    if (uCodePage == 1252) {
        for (; n < static_cast<int>(cb); ++n)
            p[n] = wcCp1252ToUnicode(static_cast<BYTE>(psz[n]));
    } else {
        n = MultiByteToWideChar(uCodePage, 0, psz, static_cast<int>(cb), p, static_cast<int>(cb));
        if (n < 0)
            n = 0;
    }
    p[n] = 0;
    v->SetPayloadPointer(p);
    return 0;
}

int Owned16SetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return Owned16SetFromAnsiCp(v, 1252, psz, cb);
}

int Owned16SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return Owned16SetFromAnsiCp(v, 1252, psz, static_cast<DWORD>(Length8(psz)));
}

int Owned16SetFromAnsiZCp(CXVmValue *v, UINT uCodePage, const char *psz)
{
    return Owned16SetFromAnsiCp(v, uCodePage, psz, static_cast<DWORD>(Length8(psz)));
}

int Owned8AnsiText(CXVmValue *v, const char **ppsz)
{
    *ppsz = OwnedText<char>(v);
    return 0;
}

int Owned16WideText(CXVmValue *v, const WCHAR **ppsz)
{
    *ppsz = OwnedText<WCHAR>(v);
    return 0;
}

template <typename C>
STVmOwnedTextOps MakeOwned()
{
    STVmOwnedTextOps t;
    t.ops = MakeBaseOps();
    t.ops.Destroy = OwnedDestroy<C>;
    t.ops.CopyTo = VmCopyByPointer;
    t.ops.GetNativeSize = HandleNativeSize;
    t.ops.GetNativeAddress = PayloadAddress;
    t.ops.GetNative = OwnedGetNative<C>;
    t.ops.GetDataSize = OwnedDataSize<C>;
    t.ops.GetDataPointer = OwnedDataPointer<C>;
    t.ops.GetData = OwnedGetData<C>;
    t.ops.SetFromData = OwnedSetFromData<C>;
    t.ops.SetFromNative = OwnedSetFromNative<C>;
    t.ops.GetCharCount = OwnedCharCount<C>;
    t.ops.GetByteLength = OwnedByteLength<C>;
    t.ops.GetBytes = OwnedGetBytes<C>;
    t.ops.AssignBuffer = OwnedAssignBuffer<C>;
    t.CopyBuffer = CopyBuffer<C>;
    t.CopyText = CopyText<C>;
    t.FreeBuffer = FreeBuffer<C>;
    return t;
}

const STVmOwnedTextOps &Owned8()
{
    static const STVmOwnedTextOps s = [] {
        STVmOwnedTextOps t = MakeOwned<char>();
        t.ops.GetAnsiText = Owned8AnsiText;
        return t;
    }();
    return s;
}

const STVmOwnedTextOps &Owned16()
{
    static const STVmOwnedTextOps s = [] {
        STVmOwnedTextOps t = MakeOwned<WCHAR>();
        t.ops.GetWideText = Owned16WideText;
        t.ops.SetFromAnsi = Owned16SetFromAnsi;
        t.ops.SetFromAnsiZ = Owned16SetFromAnsiZ;
        t.ops.SetFromAnsiCp = Owned16SetFromAnsiCp;
        t.ops.SetFromAnsiZCp = Owned16SetFromAnsiZCp;
        return t;
    }();
    return s;
}

/* ---- 17 and 81: one character ------------------------------------------------------------ */

template <size_t N>
int FixedSize(CXVmValue *, DWORD *pcb)
{
    *pcb = N;
    return 0;
}

template <size_t N>
int FixedCopyOut(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, N);
    return 0;
}

int PayloadPointer(CXVmValue *v, const void **ppv)
{
    *ppv = v->abPayload;
    return 0;
}

int One(CXVmValue *, DWORD *pn)
{
    *pn = 1;
    return 0;
}

int Char8SetFromNative(CXVmValue *v, const void *p)
{
    v->abPayload[0] = p ? *static_cast<const BYTE *>(p) : 0;
    v->abPayload[1] = 0;
    return 0;
}

int Char8AnsiText(CXVmValue *v, const char **ppsz)
{
    *ppsz = reinterpret_cast<const char *>(v->abPayload);
    return 0;
}

int Char8SetFromWideZCp(CXVmValue *v, UINT uCodePage, const WCHAR *psz)
{
    v->abPayload[0] = static_cast<BYTE>(Narrow(uCodePage, psz ? psz[0] : 0));
    v->abPayload[1] = 0;
    return 0;
}

int Char8SetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    return Char8SetFromWideZCp(v, 1252, psz);
}

int Char8SetFromWideCp(CXVmValue *v, UINT uCodePage, const WCHAR *psz, DWORD)
{
    return Char8SetFromWideZCp(v, uCodePage, psz);
}

void PutChar16(CXVmValue *v, WCHAR wc)
{
    std::memcpy(v->abPayload, &wc, 2);
    std::memset(v->abPayload + 2, 0, 2);
}

int Char16SetFromNative(CXVmValue *v, const void *p)
{
    WCHAR wc = 0;
    if (p)
        std::memcpy(&wc, p, 2);
    PutChar16(v, wc);
    return 0;
}

int Char16WideText(CXVmValue *v, const WCHAR **ppsz)
{
    *ppsz = reinterpret_cast<const WCHAR *>(v->abPayload);
    return 0;
}

int Char16SetFromAnsiZCp(CXVmValue *v, UINT uCodePage, const char *psz)
{
    PutChar16(v, Widen(uCodePage, psz ? psz[0] : 0));
    return 0;
}

int Char16SetFromAnsiCp(CXVmValue *v, UINT uCodePage, const char *psz, DWORD cb)
{
    return Char16SetFromAnsiZCp(v, uCodePage, cb ? psz : nullptr);
}

int Char16SetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    return Char16SetFromAnsiCp(v, 1252, psz, cb);
}

int Char16SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    return Char16SetFromAnsiZCp(v, 1252, psz);
}

template <size_t N>
STVmValueOps MakeFixed()
{
    STVmValueOps t = MakeBaseOps();
    t.Destroy = VmDestroyPlain;
    t.CopyTo = VmCopyByPayload;
    t.GetNativeSize = FixedSize<N>;
    t.GetNativeAddress = PayloadAddress;
    t.GetNative = FixedCopyOut<N>;
    t.GetDataSize = FixedSize<N>;
    t.GetDataPointer = PayloadPointer;
    t.GetData = FixedCopyOut<N>;
    t.GetByteLength = FixedSize<N>;
    t.GetBytes = FixedCopyOut<N>;
    return t;
}

/* ---- 24, 25, 128, 129: date and time texts ----------------------------------------------- */

/* N characters and a terminator, copied up to the source's NUL. */
template <typename C, size_t N>
int DateSetFromNative(CXVmValue *v, const void *p)
{
    C *pDst = reinterpret_cast<C *>(v->abPayload);
    const C *pSrc = static_cast<const C *>(p);
    size_t i = 0;
    for (; pSrc && i < N && pSrc[i]; ++i)
        std::memcpy(v->abPayload + i * sizeof(C), &pSrc[i], sizeof(C));
    C zero = 0;
    std::memcpy(v->abPayload + i * sizeof(C), &zero, sizeof(C));
    (void)pDst;
    return 0;
}

template <typename C, size_t N>
int DateGetData(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, (N + 1) * sizeof(C));
    return 0;
}

template <typename C>
size_t PayloadLength(CXVmValue *v, size_t nMax)
{
    size_t n = 0;
    for (; n < nMax; ++n) {
        C c;
        std::memcpy(&c, v->abPayload + n * sizeof(C), sizeof(C));
        if (!c)
            break;
    }
    return n;
}

/* A date or time text from data of cb bytes: at most N characters, never more than the data
 * holds, up to a NUL, then terminated. */
template <typename C, size_t N>
int DateSetFromData(CXVmValue *v, const void *p, DWORD cb)
{
    C sz[N + 1];
    size_t n = 0;
    const size_t nMax = p ? (cb / sizeof(C) < N ? cb / sizeof(C) : N) : 0;
    for (; n < nMax; ++n) {
        std::memcpy(&sz[n], static_cast<const BYTE *>(p) + n * sizeof(C), sizeof(C));
        if (sz[n] == 0)
            break;
    }
    sz[n] = 0;
    return DateSetFromNative<C, N>(v, sz);
}

/* 25 and 129: the bytes of the text as GetByteLength counts them, no more. */
template <typename C>
int TimeGetBytes(CXVmValue *v, void *p)
{
    if (p)
        std::memcpy(p, v->abPayload, PayloadLength<C>(v, 9) * sizeof(C));
    return 0;
}

int Time16ByteLength(CXVmValue *v, DWORD *pcb)
{
    *pcb = static_cast<DWORD>(PayloadLength<WCHAR>(v, 9) * 2);
    return 0;
}

int Time8ByteLength(CXVmValue *v, DWORD *pcb)
{
    *pcb = static_cast<DWORD>(PayloadLength<char>(v, 9));
    return 0;
}

/* 24 and 25 from 8-bit text in code page 1252: at most N characters kept. */
template <size_t N>
int Date16SetFromAnsiZ(CXVmValue *v, const char *psz)
{
    WCHAR sz[N + 1];
    size_t i = 0;
    for (; psz && i < N && psz[i]; ++i)
        sz[i] = wcCp1252ToUnicode(static_cast<BYTE>(psz[i]));
    sz[i] = 0;
    return DateSetFromNative<WCHAR, N>(v, sz);
}

template <size_t N>
int Date16SetFromAnsi(CXVmValue *v, const char *psz, DWORD cb)
{
    char sz[N + 1];
    size_t n = psz ? (cb < N ? cb : N) : 0;
    if (n)
        std::memcpy(sz, psz, n);
    sz[n] = 0;
    return Date16SetFromAnsiZ<N>(v, sz);
}

template <size_t N>
int Date8SetFromWideZ(CXVmValue *v, const WCHAR *psz)
{
    char sz[N + 1];
    size_t i = 0;
    for (; psz && i < N && psz[i]; ++i)
        sz[i] = Narrow(1252, psz[i]);
    sz[i] = 0;
    return DateSetFromNative<char, N>(v, sz);
}

int Date16WideText(CXVmValue *v, const WCHAR **ppsz)
{
    *ppsz = reinterpret_cast<const WCHAR *>(v->abPayload);
    return 0;
}

template <typename C, size_t N>
STVmValueOps MakeDate()
{
    STVmValueOps t = MakeFixed<N * sizeof(C)>();
    t.GetDataSize = FixedSize<(N + 1) * sizeof(C)>;
    t.GetData = DateGetData<C, N>;
    t.SetFromNative = DateSetFromNative<C, N>;
    t.SetFromData = DateSetFromData<C, N>;
    return t;
}

} // namespace

const STVmOwnedTextOps *pVmOwnedTextOps(const CXVmValue *v)
{
    if (v->pOps == &Owned8().ops)
        return &Owned8();
    if (v->pOps == &Owned16().ops)
        return &Owned16();
    return nullptr;
}

int nCopyTimeText(const WCHAR *pszText, int nLength, char *pszDestination)
{
    if (!pszDestination)
        return 0;
    size_t nMax = nLength < 0 ? Length16(pszText) : static_cast<size_t>(nLength);
    int i = 0;
    for (; pszText && i < 9 && static_cast<size_t>(i) < nMax && pszText[i]; ++i)
        pszDestination[i] = static_cast<char>(pszText[i]);
    for (; i < 9; ++i)
        pszDestination[i] = '0';
    pszDestination[9] = 0;
    return 9;
}

const STVmValueOps *pVmTextClass(unsigned nCode)
{
    static const STVmValueOps sText16 = [] {
        STVmValueOps t = MakeHandleOps();
        t.GetDataSize = Text16DataSize;
        t.GetDataPointer = Text16DataPointer;
        t.GetData = Text16GetData;
        t.GetWideText = Text16WideText;
        t.GetCharCount = Text16CharCount;
        t.GetByteLength = HandleByteLength;
        t.GetBytes = HandleGetBytes;
        t.SetFromData = Text16SetFromData;
        t.SetFromAnsi = Text16SetFromAnsi;
        t.SetFromAnsiZ = Text16SetFromAnsiZ;
        t.SetFromAnsiCp = Text16SetFromAnsiCp;
        t.SetFromAnsiZCp = Text16SetFromAnsiZCp;
        t.SetFromWideZ = Text16SetFromWideZ;
        return t;
    }();
    static const STVmValueOps sText8 = [] {
        STVmValueOps t = MakeHandleOps();
        t.GetDataSize = Text8DataSize;
        t.GetDataPointer = Text8DataPointer;
        t.GetData = Text8GetData;
        t.GetAnsiText = Text8AnsiText;
        t.GetCharCount = HandleByteLength;
        t.GetByteLength = HandleByteLength;
        t.GetBytes = HandleGetBytes;
        t.SetFromData = Text8SetFromData;
        t.SetFromAnsiZ = Text8SetFromAnsiZ;
        t.SetFromWideZ = Text8SetFromWideZ;
        t.SetFromWideZCp = Text8SetFromWideZCp;
        return t;
    }();
    static const STVmValueOps sBinary = [] {
        STVmValueOps t = MakeHandleOps();
        t.GetDataSize = HandleByteLength;
        t.GetByteLength = HandleByteLength;
        t.GetDataPointer = BinaryDataPointer;
        t.GetData = HandleGetBytes;
        t.GetBytes = HandleGetBytes;
        t.SetFromData = BinarySetFromData;
        t.SetFromAnsiZ = BinarySetFromAnsiZ;
        t.SetFromWideZ = BinarySetFromWideZ;
        return t;
    }();
    static const STVmValueOps sChar8 = [] {
        STVmValueOps t = MakeFixed<1>();
        t.SetFromNative = Char8SetFromNative;
        t.GetAnsiText = Char8AnsiText;
        t.GetCharCount = One;
        t.SetFromWideZ = Char8SetFromWideZ;
        t.SetFromWideCp = Char8SetFromWideCp;
        t.SetFromWideZCp = Char8SetFromWideZCp;
        return t;
    }();
    static const STVmValueOps sChar16 = [] {
        STVmValueOps t = MakeFixed<2>();
        t.SetFromNative = Char16SetFromNative;
        t.GetWideText = Char16WideText;
        t.GetCharCount = One;
        t.SetFromAnsi = Char16SetFromAnsi;
        t.SetFromAnsiZ = Char16SetFromAnsiZ;
        t.SetFromAnsiCp = Char16SetFromAnsiCp;
        t.SetFromAnsiZCp = Char16SetFromAnsiZCp;
        return t;
    }();
    static const STVmValueOps sDate16 = [] {
        STVmValueOps t = MakeDate<WCHAR, 8>();
        t.GetWideText = Date16WideText;
        t.SetFromAnsi = Date16SetFromAnsi<8>;
        t.SetFromAnsiZ = Date16SetFromAnsiZ<8>;
        return t;
    }();
    static const STVmValueOps sTime16 = [] {
        STVmValueOps t = MakeDate<WCHAR, 9>();
        t.GetWideText = Date16WideText;
        t.GetByteLength = Time16ByteLength;
        t.GetBytes = TimeGetBytes<WCHAR>;
        t.SetFromAnsi = Date16SetFromAnsi<9>;
        t.SetFromAnsiZ = Date16SetFromAnsiZ<9>;
        return t;
    }();
    static const STVmValueOps sDate8 = [] {
        STVmValueOps t = MakeDate<char, 8>();
        t.GetAnsiText = Char8AnsiText;
        t.SetFromWideZ = Date8SetFromWideZ<8>;
        return t;
    }();
    static const STVmValueOps sTime8 = [] {
        STVmValueOps t = MakeDate<char, 9>();
        t.GetAnsiText = Char8AnsiText;
        t.GetByteLength = Time8ByteLength;
        t.GetBytes = TimeGetBytes<char>;
        t.SetFromWideZ = Date8SetFromWideZ<9>;
        return t;
    }();

    switch (nCode) {
    case VMTYPE_TEXT: return &sText16;
    case VMTYPE_CHAR8: return &sChar8;
    case VMTYPE_OWNED_TEXT8: return &Owned8().ops;
    case VMTYPE_TEXT8: return &sText8;
    case VMTYPE_DATE: return &sDate16;
    case VMTYPE_TIME: return &sTime16;
    case VMTYPE_BINARY: return &sBinary;
    case VMTYPE_CHAR16: return &sChar16;
    case VMTYPE_OWNED_TEXT: return &Owned16().ops;
    case VMTYPE_DATE8: return &sDate8;
    case VMTYPE_TIME8: return &sTime8;
    default: return nullptr;
    }
}
