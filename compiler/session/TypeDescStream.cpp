/*
 * Layout sizes, comparisons and the serialised form of type descriptors (see TypeDesc.h).
 *
 * Reading follows the writer's table kind by kind (ReadByKind); the envelope (kind 87) carries
 * a block length so that the reader always lands at its end whatever the payload consumed.
 * Every payload a read creates is handed to the descriptor at once, so a failed read leaves
 * nothing behind that the descriptor's Release does not free.
 */
#include "session/TypeDesc.h"

#include "session/StreamBlock.h"
#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"

#include "BinaryBuffer.h"
#include "vmcompiler.h"

#include <cstring>

// Sizes descriptors for eight target layouts, compares them, and turns them into bytes and back.
// Write picks a form from the kind word and asks the payload or the stream context for names,
// indexes and nested content. Read takes the kind word, then ReadEnvelope or ReadByKind fills in
// the payload. Payloads that hold further descriptors can lead back into Read, so a count per
// thread limits the nesting. Read errors gather in the buffer's failure state, which has to be
// tested before a value just read is relied on.
const BYTE gLayoutPointerSize[TYPE_LAYOUT_COUNT] = {4, 4, 0, 8, 0, 0, 4, 8};
const BYTE gLayoutCharSize[TYPE_LAYOUT_COUNT] = {2, 2, 0, 2, 0, 0, 4, 4};
const BYTE gLayoutObjectSize[TYPE_LAYOUT_COUNT] = {12, 12, 0, 20, 0, 0, 12, 20};

namespace {

struct STLayoutRow {
    const BYTE *pbKinds;
    int nKinds;
    WORD aw[TYPE_LAYOUT_COUNT];
};

// Each list names the kinds that share one row of sizes. A kind belongs in one list only, since
// BuildLayoutTable lets a later row overwrite an earlier one.
constexpr BYTE kab4[] = {1, 4, 8, 11};
constexpr BYTE kab1[] = {2, 6, 17};
constexpr BYTE kab2[] = {3, 7};
constexpr BYTE kab8[] = {5, 9, 12, 26, 27};
constexpr BYTE kab10[] = {10};
constexpr BYTE kabPointer[] = {14, 16, 19, 20, 28, 32, 53, 54, 55, 61, 65, 70, 72, 111, 134, 135, 136, 137};
constexpr BYTE kab24[] = {24};
constexpr BYTE kab25[] = {25};
constexpr BYTE kabVariant[] = {31, 50};
constexpr BYTE kab81[] = {81};
constexpr BYTE kab128[] = {128};
constexpr BYTE kab129[] = {129};

#define KP_ROW(kinds, ...) {kinds, int(sizeof(kinds)), {__VA_ARGS__}}
// The columns are the target layouts 0 to 7. Layouts 2, 4 and 5 are zero in each row, as they are
// in the three arrays above.
constexpr STLayoutRow kaLayoutRows[] = {
    KP_ROW(kab4, 4, 4, 0, 4, 0, 0, 4, 4),
    KP_ROW(kab1, 1, 1, 0, 1, 0, 0, 1, 1),
    KP_ROW(kab2, 2, 2, 0, 2, 0, 0, 2, 2),
    KP_ROW(kab8, 8, 8, 0, 8, 0, 0, 8, 8),
    KP_ROW(kab10, 10, 10, 0, 10, 0, 0, 10, 10),
    KP_ROW(kabPointer, 4, 4, 0, 8, 0, 0, 4, 8),
    KP_ROW(kab24, 18, 18, 0, 18, 0, 0, 36, 36),
    KP_ROW(kab25, 20, 20, 0, 20, 0, 0, 40, 40),
    KP_ROW(kabVariant, 32, 32, 0, 36, 0, 0, 52, 56),
    KP_ROW(kab81, 2, 2, 0, 2, 0, 0, 4, 4),
    KP_ROW(kab128, 9, 9, 0, 9, 0, 0, 9, 9),
    KP_ROW(kab129, 10, 10, 0, 10, 0, 0, 10, 10),
};
#undef KP_ROW

struct STLayoutTable {
    WORD aw[TYPE_LAYOUT_ROWS][TYPE_LAYOUT_COUNT];
};

// Evaluated at compile time, so a listed kind of 138 or more stops the build instead of writing
// past the table. Kinds in no list keep size 0.
constexpr STLayoutTable BuildLayoutTable()
{
    STLayoutTable table{};
    for (const STLayoutRow &row : kaLayoutRows)
        for (int i = 0; i < row.nKinds; ++i)
            for (int n = 0; n < TYPE_LAYOUT_COUNT; ++n)
                table.aw[row.pbKinds[i]][n] = row.aw[n];
    return table;
}

constexpr STLayoutTable kLayouts = BuildLayoutTable();

// One count per thread, so that reads running on different threads do not use up each other's
// limit.
thread_local int tnReadDepth = 0;

IXTypeStreamContext *Ctx(void *pContext)
{
    return static_cast<IXTypeStreamContext *>(pContext);
}

/* The name of a structure payload, as Equal compares it (a missing one counts as empty). */
const WCHAR *UnitName(const CXTypeDesc *pDesc)
{
    // The cast is unchecked: it holds only for kinds whose payload is a CXCompiledUnit, which is
    // why SameUnit is called for 36 and 4132 alone.
    CXCompiledUnit *pUnit = static_cast<CXCompiledUnit *>(pDesc->pPayload());
    return pUnit ? pUnit->GetName() : u"";
}

bool SameUnit(const CXTypeDesc *pA, const CXTypeDesc *pB)
{
    if (pA->payload == pB->payload)
        return true;
    // Two different unit objects count as the same structure when their names agree unit by unit,
    // upper and lower case being distinct. The final test tells a full match from a prefix: AB
    // against ABC stops at the terminator and C, and fails.
    const WCHAR *a = UnitName(pA), *b = UnitName(pB);
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

/* Hands a payload the read created to the descriptor (the descriptor holds its reference). */
int TakePayload(CXTypeDesc *pDesc, void *pPayload)
{
    // The pointer arrives as void, so it must hold the address of the CXTypePayload base; no
    // adjustment is made here. Assign adds the descriptor's reference. A null payload is stored as
    // well and answers 0, so that callers can test creation and hand-over in one step.
    CXTypeDesc::Assign(pDesc, static_cast<CXTypePayload *>(pPayload));
    return pPayload != nullptr;
}

void WriteName(CXBinaryBuffer *pBuffer, const WCHAR *pszName)
{
    // A missing name still writes an empty text, because the reader expects a text after the kind
    // word.
    pBuffer->WriteString(pszName ? pszName : u"");
}

} // namespace

const WORD (*const gLayoutSizeTable)[TYPE_LAYOUT_COUNT] = kLayouts.aw;

// A refused object leaves the count alone and its destructor does too, so the count stays
// balanced. With 64 reads open, the next one is refused.
CXTypeReadDepth::CXTypeReadDepth() : m_bOk(tnReadDepth < TYPE_READ_DEPTH_LIMIT)
{
    if (m_bOk)
        ++tnReadDepth;
}

CXTypeReadDepth::~CXTypeReadDepth()
{
    if (m_bOk)
        --tnReadDepth;
}

bool Stream_ReadText(CXBinaryBuffer *pBuffer, std::u16string &text)
{
    text.clear();
    // The first call has no destination and only measures; the second reads the same text into the
    // string, so measuring must leave the cursor where it was.
    const int n = pBuffer->ReadString(nullptr, -1, BINBUF_STRING_DEFAULT);
    if (n <= 0 || pBuffer->bFailed())
        return false;
    text.resize(size_t(n));
    const int m = pBuffer->ReadString(&text[0], n, BINBUF_STRING_DEFAULT);
    if (m <= 0 || pBuffer->bFailed())
        return false;
    // Cut at the first null unit, since the measured size may include a terminator that must not
    // count as text.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return true;
}

/* ---- Sizes and comparisons ---------------------------------------------------------------- */

DWORD CXTypeDesc::LayoutSize(const CXTypeDesc *pDesc, DWORD nLayout, BOOL bWide)
{
    if (nLayout >= TYPE_LAYOUT_COUNT)
        return 0;
    const DWORD n = static_cast<DWORD>(pDesc->payload);
    // For the plain kinds the wide flag matters in layout 0 only: kind 19 with length 10 takes 11
    // bytes there, or 11 * 2 = 22 when wide. Structured payloads get the flag unchanged and decide
    // for themselves.
    const bool bWideZero = nLayout == 0 && bWide;
    switch (pDesc->wKind) {
    case 34: case 35: case 36:
        return pDesc->pPayload() ? pDesc->pPayload()->LayoutSize(nLayout, bWide) : 0;
    case 22: case 23:
        return n;
    case 21:
        return n + 1;
    case 13:
        // A numeric has the same size in each layout, even in those whose table columns are zero.
        return Size(pDesc);
    case 16:
        // A length of 10 takes 2 * 11 = 22 bytes in layout 0 and 4 * 11 = 44 in layout 6. Without
        // a length the table gives the size of a pointer.
        if (n)
            return gLayoutCharSize[nLayout] * (n + 1);
        break;
    case 19:
        if (n)
            return bWideZero ? (n + 1) * gLayoutCharSize[0] : n + 1;
        break;
    case 28:
        if (n)
            return n;
        break;
    case 17:
        if (bWideZero)
            return 2;
        break;
    case 128:
        if (bWideZero)
            return 18;
        break;
    case 129:
        if (bWideZero)
            return 20;
        break;
    case 37: case 4133: case 16421:
        return gLayoutObjectSize[nLayout];
    case 62: case 113: case 4130: case 4132:
        return gLayoutPointerSize[nLayout];
    default:
        break;
    }
    // The flag bits above the low byte are dropped, so 4168 (0x1048) is sized as kind 72. A low
    // byte of 138 or more has no row.
    const unsigned nRow = pDesc->wKind & 0xFF;
    return nRow < TYPE_LAYOUT_ROWS ? gLayoutSizeTable[nRow][nLayout] : 0;
}

// Structured kinds are compared by content, so that two payloads made separately can still be
// equal. The same object is recognised first, which saves the deep comparison and also settles the
// case of two null payloads; one null payload against a real one is unequal.
int CXTypeDesc::Equal(const CXTypeDesc *pA, const CXTypeDesc *pB)
{
    if (pA->wKind != pB->wKind)
        return 0;
    CXTypePayload *pa = pA->pPayload(), *pb = pB->pPayload();
    switch (pA->wKind) {
    case 34: case 4130: {
        if (pa == pb)
            return 1;
        if (!pa || !pb)
            return 0;
        CXArrayTypeInfo *a = static_cast<CXArrayTypeInfo *>(pa), *b = static_cast<CXArrayTypeInfo *>(pb);
        // Arrays match on the number of dimensions and, recursively, on the element type; nothing
        // else in the payload is looked at.
        return a->nDimensions == b->nDimensions && Equal(&a->ElementType, &b->ElementType);
    }
    case 62: {
        if (pa == pb)
            return 1;
        if (!pa || !pb)
            return 0;
        CXAssociativeTypeInfo *a = static_cast<CXAssociativeTypeInfo *>(pa);
        CXAssociativeTypeInfo *b = static_cast<CXAssociativeTypeInfo *>(pb);
        return a->dwKeyType == b->dwKeyType && a->dwOptions == b->dwOptions && Equal(&a->ElementType, &b->ElementType);
    }
    case 113: {
        if (pa == pb)
            return 1;
        if (!pa || !pb)
            return 0;
        CXTypeInfo *a = static_cast<CXTypeInfo *>(pa), *b = static_cast<CXTypeInfo *>(pb);
        return a->dwContainer == b->dwContainer && a->Compare(b);
    }
    case 36: case 4132:
        return SameUnit(pA, pB);
    default:
        // Plain kinds compare their number here. The remaining counted kinds compare by identity,
        // so two descriptors of kind 37 are equal only when they share one class object.
        return pA->payload == pB->payload;
    }
}

int CXTypeDesc::Compatible(const CXTypeDesc *pA, const CXTypeDesc *pB)
{
    // Bit 0x100 is masked out of both kinds first, unlike in Equal. The relation has a direction:
    // 37 accepts 16421, but 16421 does not accept 37.
    const WORD a = pA->wKind & TYPEKIND_MASK, b = pB->wKind & TYPEKIND_MASK;
    switch (a) {
    case 36: case 4132:
        return b == a && SameUnit(pA, pB);
    case 37:
        // The low byte lets 4133 (0x1025) stand in for 37 when both hold the same class object.
        // The reverse fails, as 4133 does not take a plain 37.
        return ((b & 0xFF) == 37 && pA->payload == pB->payload) || b == 16421;
    case 4133:
        return b == 16421 || (b == 4133 && pA->payload == pB->payload);
    case 16421:
        return b == 4133 || b == 16421;
    case 111: case 4207:
        // 111 and 4207 share the low byte 111 and may replace each other, provided the payload
        // object is the same.
        return (b & 0xFF) == 111 && pA->payload == pB->payload;
    default:
        return b == a && pA->payload == pB->payload;
    }
}

/* ---- Writing ------------------------------------------------------------------------------ */

void CXTypeDesc::WritePayload(const CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    // The payload is used without a test, so callers must have ruled out null.
    CXTypePayload *p = pDesc->pPayload();
    if (p->NeedsEnvelope(pDesc->wKind)) {
        pBuffer->WriteU16(TYPEKIND_ENVELOPE);
        // The length runs from its own first byte and leaves out the kind word 87 before it: 20
        // bytes of content give 4 + 2 + 20 = 26. ReadEnvelope relies on this count.
        const DWORD nStart = Stream_OpenBlock(pBuffer);
        pBuffer->WriteU16(pDesc->wKind);
        p->WriteEnveloped(pDesc->wKind, pBuffer, dwFlags, pContext);
        Stream_CloseBlock(pBuffer, nStart);
        return;
    }
    pBuffer->WriteU16(pDesc->wKind);
    p->Write(pBuffer, dwFlags, pContext);
}

bool CXTypeDesc::Write(const CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                       CXTypePayload *pSelf)
{
    const WORD wKind = pDesc->wKind;
    const DWORD n = static_cast<DWORD>(pDesc->payload);
    CXTypePayload *p = pDesc->pPayload();
    IXTypeStreamContext *pCtx = Ctx(pContext);
    switch (wKind) {
    case 13: case 21: case 22: case 23:
        pBuffer->WriteU16(wKind).WriteU32(n);
        break;
    case 16: case 19: case 28:
        // A length is announced by a kind of its own, so that a bare 16, 19 or 28 tells the reader
        // that no number follows. Kind 19 with length 10 is written as 78, then 10.
        if (n == 0)
            pBuffer->WriteU16(wKind);
        else
            pBuffer->WriteU16(wKind == 16 ? 79 : wKind == 19 ? 78 : 77).WriteU32(n);
        break;
    case 34: case 36: case 62: case 113: case 4130:
        if (p)
            WritePayload(pDesc, pBuffer, dwFlags, pContext);
        break;
    case 35:
        if (!p) {
            pBuffer->WriteU16(TYPEKIND_UNDETERMINED);
            break;
        }
        pBuffer->WriteU16(35);
        p->Write(pBuffer, dwFlags, pContext);
        break;
    case 4132:
        // Null is tested before the self reference, since a null payload would equal a null pSelf.
        // The marker stops a unit that contains itself from being written inside itself without
        // end.
        if (!p)
            pBuffer->WriteU16(TYPEKIND_UNDETERMINED);
        else if (p == pSelf)
            pBuffer->WriteU16(TYPEKIND_SELF_STRUCTURE);
        else
            WritePayload(pDesc, pBuffer, dwFlags, pContext);
        break;
    case 37: case 4133:
        pBuffer->WriteU16(wKind);
        WriteName(pBuffer, p && pCtx ? pCtx->GetClassName(p) : nullptr);
        break;
    case 61:
        // The 8 counts the length word and the single u32 after it.
        pBuffer->WriteU16(61).WriteU32(8).WriteU32(1);
        break;
    case 72: case 137: case 4168: case 4233:
        pBuffer->WriteU16(wKind);
        WriteName(pBuffer, pDesc->payload && pCtx ? pCtx->GetElementName(reinterpret_cast<void *>(pDesc->payload)) : nullptr);
        break;
    case 111: case 4207: {
        if (!p) {
            pBuffer->WriteU16(TYPEKIND_UNDETERMINED);
            break;
        }
        /* A host class answers its own name, whether kept by name or described by its unit. */
        CXNamedTypePayload *pNamed = dynamic_cast<CXNamedTypePayload *>(p);
        // The unit is tried only when the payload cannot answer a name itself; a payload that is
        // neither is written with an empty name.
        CXCompiledUnit *pUnit = pNamed ? nullptr : dynamic_cast<CXCompiledUnit *>(p);
        pBuffer->WriteU16(wKind);
        WriteName(pBuffer, pNamed ? pNamed->PayloadName() : pUnit ? pUnit->GetName() : nullptr);
        break;
    }
    case 133:
        break;
    case 135: case 136:
        pBuffer->WriteU16(wKind);
        // With the flag and a context, the context writes its own form after the kind word.
        // Otherwise an index follows, where 0xFFFFFFFF means no object; ReadByKind takes that
        // value as a null payload.
        if ((dwFlags & TYPEWRITE_CONTEXT_OBJECTS) && pCtx)
            pCtx->WriteObject(reinterpret_cast<void *>(pDesc->payload), pBuffer);
        else
            pBuffer->WriteU32(pCtx && pDesc->payload ? pCtx->GetObjectIndex(reinterpret_cast<void *>(pDesc->payload))
                                                     : 0xFFFFFFFFu);
        break;
    default:
        pBuffer->WriteU16(wKind);
        break;
    }
    return true;
}

/* ---- Reading ------------------------------------------------------------------------------ */

int CXTypeDesc::Read(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext, CXTypePayload *pSelf)
{
    // Cleared before the depth test, so that a refused read still leaves a descriptor that can be
    // released: kind 0 holds no counted payload.
    pDesc->wKind = 0;
    pDesc->payload = 0;
    CXTypeReadDepth depth;
    if (!depth.bOk())
        return 0;
    pBuffer->ReadU16(pDesc->wKind);
    if (pBuffer->bFailed())
        return 0;
    // An envelope is recognised here only. ReadEnvelope reads the inner kind itself and refuses a
    // second 87 inside it.
    const int nResult = pDesc->wKind == TYPEKIND_ENVELOPE ? ReadEnvelope(pDesc, pBuffer, dwFlags, pContext)
                                                           : ReadByKind(pDesc, pBuffer, dwFlags, pContext, pSelf);
    // The buffer is tested once more because some branches pass on an answer of the context
    // without looking at it.
    return nResult && !pBuffer->bFailed() ? 1 : 0;
}

int CXTypeDesc::ReadUnitPayload(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    IXTypeStreamContext *pCtx = Ctx(pContext);
    if (!pCtx)
        return 0;
    // Under this flag the context reads the structure and hands over the result. Otherwise it
    // supplies a unit, whose own Read then takes the content from the buffer.
    if (dwFlags & TYPEREAD_CONTEXT_STRUCTURES)
        return TakePayload(pDesc, pCtx->TakeStructure(pDesc->wKind, pBuffer, dwFlags));
    if (!TakePayload(pDesc, pCtx->GetStructure(pBuffer)))
        return 0;
    return pDesc->pPayload()->Read(pBuffer, dwFlags, pContext);
}

int CXTypeDesc::ReadByKind(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext,
                           CXTypePayload *pSelf)
{
    IXTypeStreamContext *pCtx = Ctx(pContext);
    const bool bWide = dwFlags & TYPEREAD_TO_WIDE;
    const bool b8Bit = dwFlags & TYPEREAD_TO_8BIT;
    // Tells whether text of kind 19 is to become kind 16 because of the context's string mode;
    // without the flag or the context it does not.
    auto StringMode = [&]() {
        if (!(dwFlags & TYPEREAD_STRING_MODE) || !pCtx)
            return false;
        const DWORD dwMode = pCtx->GetStringMode();
        return dwMode == 1 || dwMode == 3;
    };
    DWORD dw = 0;
    std::u16string name;
    // A reference, so the cases below change the descriptor's kind in place; a test on the kind as
    // it was read has to come before the change.
    WORD &wKind = pDesc->wKind;
    switch (wKind) {
    // These kinds consist of the kind word alone; the payload stays 0 as Read left it.
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 14: case 16: case 18: case 26: case 27: case 28: case 31: case 32: case 50: case 53: case 54: case 55:
    case 65: case 70: case 81: case 110: case 4128: case 16421:
        return 1;
    case 13:
        pBuffer->ReadU32(dw);
        /* More than 38 digits would size past the digit table. */
        if (((dw >> 8) & 0xFF) > 38)
            return 0;
        pDesc->payload = dw;
        return !pBuffer->bFailed();
    case 21: case 22: case 23:
        pBuffer->ReadU32(dw);
        pDesc->payload = dw;
        return !pBuffer->bFailed();
    case 77: case 79:
        wKind = wKind == 77 ? 28 : 16;
        pBuffer->ReadU32(dw);
        pDesc->payload = dw;
        return !pBuffer->bFailed();
    case 78:
        // The length is carried over unchanged when the text becomes wide: 10 characters of kind
        // 19 stay 10 of kind 16, although their size in the own layout grows from 11 to 22 bytes.
        wKind = 19;
        if (StringMode() || bWide)
            wKind = 16;
        pBuffer->ReadU32(dw);
        pDesc->payload = dw;
        return !pBuffer->bFailed();
    case 17:
        if (bWide)
            wKind = 81;
        return 1;
    case 19:
        if (StringMode() || bWide)
            wKind = 16;
        return 1;
    case 20: case 24: case 25:
        // The 8-bit flag turns 20, 24 and 25 into 134, 128 and 129; the wide flag turns them back
        // in the next case.
        if (b8Bit)
            wKind = wKind == 20 ? 134 : wKind == 24 ? 128 : 129;
        return 1;
    case 128: case 129: case 134:
        if (bWide)
            wKind = wKind == 128 ? 24 : wKind == 129 ? 25 : 20;
        return 1;
    case 34: case 4130:
        if (!pCtx || !TakePayload(pDesc, pCtx->CreateArrayInfo(wKind == 4130)))
            return 0;
        return pDesc->pPayload()->Read(pBuffer, dwFlags, pContext);
    case 35: case 36: case 4132:
        return ReadUnitPayload(pDesc, pBuffer, dwFlags, pContext);
    case 37: case 4133:
        if (!Stream_ReadText(pBuffer, name) || !pCtx)
            return 0;
        // A class the context does not find is a null payload and fails the read.
        return TakePayload(pDesc, pCtx->FindClass(name.c_str()));
    case 61: {
        const DWORD nEnd = Stream_ReadBlockLength(pBuffer, nullptr);
        pBuffer->ReadU32(dw);
        if (pBuffer->bFailed())
            return 0;
        // The number read is not kept. Seeking to the later of block end and cursor skips extra
        // content in a longer block and keeps a length below 8 from moving the cursor back.
        Stream_SeekBlockEnd(pBuffer, nEnd > pBuffer->dwTell() ? nEnd : pBuffer->dwTell());
        return 1;
    }
    case 62:
        if (!pCtx || !TakePayload(pDesc, pCtx->CreateAssociativeInfo()))
            return 0;
        return pDesc->pPayload()->Read(pBuffer, dwFlags, pContext);
    case 72: case 4168:
    case 137: case 4233: {
        const bool bUnnamedForm = (wKind == 72 || wKind == 4168) && (dwFlags & TYPEREAD_UNNAMED_ELEMENTS);
        // Even when elements are not resolved, the name has to be passed over, or the next read
        // would start inside it. The unnamed form has no name to pass.
        if (!(dwFlags & TYPEREAD_RESOLVE_ELEMENTS)) {
            if (!bUnnamedForm)
                pBuffer->SkipString();
            return !pBuffer->bFailed();
        }
        if (bUnnamedForm && wKind == 4168)
            return 1;
        if (!Stream_ReadText(pBuffer, name))
            return 0;
        void *pElement = pCtx ? pCtx->FindElement(name.c_str()) : nullptr;
        if (pElement) {
            pDesc->payload = reinterpret_cast<UINT_PTR>(pElement);
            return 1;
        }
        // The context decides whether an unknown name is acceptable. It is told the base kind
        // only, 4168 being reported as 72 and 4233 as 137.
        return pCtx ? pCtx->OnUnresolved(wKind == 72 || wKind == 4168 ? 72 : 137, name.c_str()) : 0;
    }
    case 111: case 4207: {
        if (!Stream_ReadText(pBuffer, name) || !pCtx)
            return 0;
        const STHostTypeDesc *pFound = pCtx->FindHostClass(name.c_str());
        // The class found must be of kind 111, with or without bit 0x100, even when the kind read
        // was 4207. Only its payload is taken over; the descriptor keeps the kind it read.
        if (!pFound || (pFound->wKind & TYPEKIND_MASK) != 111)
            return 0;
        return TakePayload(pDesc, reinterpret_cast<CXTypePayload *>(pFound->payload));
    }
    case 135: case 136: {
        if (!pCtx)
            return 0;
        if (dwFlags & TYPEREAD_CONTEXT_OBJECTS) {
            pDesc->payload = reinterpret_cast<UINT_PTR>(pCtx->ReadObject(pBuffer));
            return pDesc->payload != 0;
        }
        pBuffer->ReadU32(dw);
        if (pBuffer->bFailed())
            return 0;
        // The writer's mark for no object: the read succeeds with a null payload, whereas an index
        // the context cannot resolve fails.
        if (dw == 0xFFFFFFFFu)
            return 1;
        pDesc->payload = reinterpret_cast<UINT_PTR>(pCtx->GetObjectByIndex(dw));
        return pDesc->payload != 0;
    }
    case TYPEKIND_SELF_STRUCTURE:
        /* A self reference outside a unit being read would leave a dynamic structure without
         * its unit. */
        wKind = 4132;
        return TakePayload(pDesc, pSelf);
    default:
        // A kind without a case of its own is left to the context, and fails when there is none.
        return pCtx ? pCtx->OnUnresolved(wKind, nullptr) : 0;
    }
}

int CXTypeDesc::ReadEnvelope(CXTypeDesc *pDesc, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    IXTypeStreamContext *pCtx = Ctx(pContext);
    const DWORD nStart = pBuffer->dwTell();
    DWORD dwLength = 0;
    const DWORD nEnd = Stream_ReadBlockLength(pBuffer, &dwLength);
    pBuffer->ReadU16(pDesc->wKind);
    // The end must not lie before the cursor, which stands 6 bytes past the start, so the shortest
    // length accepted is 4 + 2 = 6. This also keeps the subtraction of 6 below from wrapping.
    if (pBuffer->bFailed() || !pCtx || nEnd < pBuffer->dwTell() || nEnd < nStart)
        return 0;
    int nResult = 0;
    switch (pDesc->wKind) {
    case 36: case 4132:
        nResult = TakePayload(pDesc, pCtx->ReadStructureEnvelope(pDesc->wKind, pBuffer, dwFlags, dwLength));
        break;
    case 113:
        nResult = TakePayload(pDesc, CXTypeInfo::Load(pBuffer, dwFlags, pContext));
        break;
    case 4130:
        // The array object is attached first, and the && keeps ReadEnveloped from being called on
        // a null payload. It receives the bytes left after the length and kind words: a length of
        // 26 leaves 20.
        nResult = TakePayload(pDesc, pCtx->CreateArrayInfo(1)) &&
                  pDesc->pPayload()->ReadEnveloped(4130, pBuffer, dwFlags, pContext, dwLength - 6);
        break;
    default:
        return 0;
    }
    if (!nResult || pBuffer->bFailed())
        return 0;
    if (nEnd < pBuffer->dwTell())
        return 0; /* the payload ran past its envelope */
    Stream_SeekBlockEnd(pBuffer, nEnd);
    return 1;
}
