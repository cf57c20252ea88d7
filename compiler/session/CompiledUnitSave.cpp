/*
 * The saved form of compiled units: written in version 95, read from every version 81 to 95.
 *
 *   unit    := u16 A1C1 | u16 version | u16 minimum version (from 82) |
 *              u32 body length (from 89) | u64 0 | header | links | fields | methods |
 *              constants | properties (87 and from 89; 88 keeps them in the header) | u16 1C1A
 *   header  := u16 A2C1 | block length (from 82) | name | u64 ids | u16 0 | u32 0 |
 *              layout table of the size | layout table of the base size (from 85) |
 *              attribute list (from 90)
 *   section := u16 tag | u16 count | count items, each in a block (from 82)
 *   link     = name the stream context knows the unit by | u8 access
 *   field    = name | u8 access | type | member layout table | attribute list
 *   method   = name | u64 ids | u32 kind word | u8 access | attribute list |
 *              u32 n | n blocks {u64, u32}
 *   constant = name | u8 access | value record
 *   property = name | u64 ids | type | u8 read access | u8 write access | u32 word | list
 * A layout table (version 95) is a block of eight u32, one per position: the unit table keeps
 * layouts 0, 1, 3 at positions 0, 1, 2 and 6, 7 at 6, 7; the member table layouts 0, 1 at 0, 1,
 * layout 3 at 3 and 6, 7 at 6, 7.  Older versions place them otherwise (ReadUnitTable,
 * ReadMemberOffsets); the reader keeps the entry of the stream context's layout index.
 *
 * The reader trusts no length: every move to a block's end is clamped to the data, a block
 * whose end lies before what was already read fails the load, nesting through types is bounded
 * (CXTypeReadDepth), and a link that would make a unit reach itself fails the load.
 */
#include "session/CompiledUnit.h"
#include "session/CodeBufferOps.h"

#include "session/IdentifierKey.h"
#include "session/StreamBlock.h"

#include "BinaryBuffer.h"
#include "TextCore.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

enum : WORD {
    UNIT_FILE_MAGIC = 0xA1C1,
    UNIT_TAG_HEADER = 0xA2C1,
    UNIT_TAG_LINKS = 0xA3C1,
    UNIT_TAG_FIELDS = 0xA4C1,
    UNIT_TAG_CONSTANTS = 0xA5C1,
    UNIT_TAG_METHODS = 0xA6C1,
    UNIT_TAG_PROPERTIES = 0xA7C1,
    UNIT_FILE_END = 0x1C1A,
    UNIT_VERSION = 95,
    UNIT_MIN_VERSION = 94,
    UNIT_OLDEST_VERSION = 81,
};

/* Positions of the layouts 0..7 in the version-95 tables (-1: not stored). */
const int kanUnitPosition[8] = {0, 1, -1, 2, -1, -1, 6, 7};
const int kanMemberPosition[8] = {0, 1, -1, 3, -1, -1, 6, 7};

void WriteLayoutTable(CXBinaryBuffer *pBuffer, const int *pnPosition, DWORD dwValue)
{
    DWORD adw[8] = {};
    for (int nLayout = 0; nLayout < 8; ++nLayout)
        if (pnPosition[nLayout] >= 0)
            adw[pnPosition[nLayout]] = dwValue;
    const DWORD nStart = Stream_OpenBlock(pBuffer);
    for (DWORD dw : adw)
        pBuffer->WriteU32(dw);
    Stream_CloseBlock(pBuffer, nStart);
}

WORD SectionCount(size_t n)
{
    return WORD(n < 0xFFFF ? n : 0xFFFF);
}

class CXUnitReader {
public:
    CXUnitReader(CXCompiledUnit *pUnit, CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext)
        : m_pUnit(pUnit), m_pBuffer(pBuffer), m_dwFlags(dwFlags), m_pContext(pContext) {}

    int Run();

private:
    bool Ok() const { return !m_pBuffer->bFailed(); }
    WORD U16() { WORD w = 0; m_pBuffer->ReadU16(w); return w; }
    DWORD U32() { DWORD dw = 0; m_pBuffer->ReadU32(dw); return dw; }
    BYTE U8() { BYTE b = 0; m_pBuffer->ReadU8(b); return b; }
    bool Text(std::u16string &text) { return Stream_ReadText(m_pBuffer, text); }
    /* Opens an item block (from 82): its end, or 0 without one. */
    bool OpenItem(DWORD *pnEnd);
    /* Moves to a block's end; false when the end lies before the cursor. */
    bool CloseItem(DWORD nEnd);
    bool Section(WORD wTag, DWORD *pnCount);
    bool ReadTable(DWORD nValues, DWORD *pdw);
    bool ReadUnitTables(DWORD *pnSize, DWORD *pnBaseSize);
    bool ReadMemberOffset(DWORD *pnOffset);
    bool ReadType(CXTypeDesc *pType);
    bool Header();
    bool Links();
    bool Fields();
    bool Methods();
    bool Constants();
    bool Properties();

    CXCompiledUnit *m_pUnit;
    CXBinaryBuffer *m_pBuffer;
    DWORD m_dwFlags;
    IXTypeStreamContext *m_pContext;
    DWORD m_nVersion = 0;
    DWORD m_dwTypeFlags = 0;
    DWORD m_nLayout = 0;
    DWORD m_nKeptSize = 0;
    DWORD m_nKeptBaseSize = 0;
};

bool CXUnitReader::OpenItem(DWORD *pnEnd)
{
    *pnEnd = 0;
    if (m_nVersion < 82)
        return true;
    const DWORD nStart = m_pBuffer->dwTell();
    *pnEnd = Stream_ReadBlockLength(m_pBuffer, nullptr);
    return Ok() && *pnEnd >= m_pBuffer->dwTell() && *pnEnd > nStart;
}

bool CXUnitReader::CloseItem(DWORD nEnd)
{
    if (m_nVersion < 82)
        return Ok();
    if (!Ok() || nEnd < m_pBuffer->dwTell())
        return false;
    Stream_SeekBlockEnd(m_pBuffer, nEnd);
    return true;
}

bool CXUnitReader::Section(WORD wTag, DWORD *pnCount)
{
    const WORD wRead = U16();
    *pnCount = U16();
    return Ok() && wRead == wTag;
}

/* A sub-block of nValues u32 (versions 91 to 95). */
bool CXUnitReader::ReadTable(DWORD nValues, DWORD *pdw)
{
    DWORD nEnd = 0;
    const DWORD nStart = m_pBuffer->dwTell();
    nEnd = Stream_ReadBlockLength(m_pBuffer, nullptr);
    for (DWORD i = 0; i < nValues; ++i)
        pdw[i] = U32();
    if (!Ok() || nEnd < m_pBuffer->dwTell() || nEnd < nStart)
        return false;
    Stream_SeekBlockEnd(m_pBuffer, nEnd);
    return true;
}

/* Fills the eight layouts of the unit's size and base size from the version's form. */
bool CXUnitReader::ReadUnitTables(DWORD *pnSize, DWORD *pnBaseSize)
{
    DWORD aSize[8] = {}, aBase[8] = {};
    if (m_nVersion <= 90) {
        DWORD a[8];
        for (DWORD &dw : a)
            dw = U32();
        aSize[1] = a[0], aSize[0] = a[1], aSize[3] = a[3];
        aBase[1] = a[4], aBase[0] = a[5], aBase[3] = a[7];
        if (m_nVersion >= 86) {
            aSize[6] = U32();
            aBase[6] = U32();
        } else {
            aSize[6] = aSize[1];
            aBase[6] = aBase[1];
        }
        aSize[7] = aSize[3];
        aBase[7] = aBase[3];
    } else {
        DWORD *apTables[2] = {aSize, aBase};
        for (DWORD *pOut : apTables) {
            DWORD a[8] = {};
            if (m_nVersion <= 92) {
                if (!ReadTable(6, a))
                    return false;
                pOut[1] = a[0], pOut[0] = a[1], pOut[3] = a[3], pOut[6] = a[4], pOut[7] = a[5];
            } else if (m_nVersion <= 94) {
                if (!ReadTable(8, a))
                    return false;
                pOut[0] = pOut[1] = a[1], pOut[3] = a[2], pOut[6] = a[6], pOut[7] = a[7];
            } else {
                if (!ReadTable(8, a))
                    return false;
                for (int nLayout = 0; nLayout < 8; ++nLayout)
                    pOut[nLayout] = kanUnitPosition[nLayout] >= 0 ? a[kanUnitPosition[nLayout]] : 0;
            }
        }
    }
    *pnSize = aSize[m_nLayout];
    *pnBaseSize = aBase[m_nLayout];
    return Ok();
}

/* The offsets of a field after its type (versions 91 to 95: the member table). */
bool CXUnitReader::ReadMemberOffset(DWORD *pnOffset)
{
    DWORD aOut[8] = {}, a[8] = {};
    if (m_nVersion <= 92) {
        if (!ReadTable(6, a))
            return false;
        aOut[1] = a[0], aOut[0] = a[1], aOut[3] = a[2], aOut[6] = a[4], aOut[7] = a[5];
    } else if (m_nVersion <= 94) {
        if (!ReadTable(8, a))
            return false;
        aOut[0] = aOut[1] = a[1], aOut[3] = a[3], aOut[6] = a[6], aOut[7] = a[7];
    } else {
        if (!ReadTable(8, a))
            return false;
        for (int nLayout = 0; nLayout < 8; ++nLayout)
            aOut[nLayout] = kanMemberPosition[nLayout] >= 0 ? a[kanMemberPosition[nLayout]] : 0;
    }
    *pnOffset = aOut[m_nLayout];
    return true;
}

bool CXUnitReader::ReadType(CXTypeDesc *pType)
{
    *pType = {0, 0};
    if (CXTypeDesc::Read(pType, m_pBuffer, m_dwTypeFlags, m_pContext, m_pUnit) && Ok())
        return true;
    CXTypeDesc::Release(pType);
    return false;
}

bool CXUnitReader::Header()
{
    if (U16() != UNIT_TAG_HEADER || !Ok())
        return false;
    DWORD nEnd = 0;
    if (!OpenItem(&nEnd))
        return false;
    std::u16string name;
    if (m_pUnit->pszName && m_pUnit->pszName[0]) {
        m_pBuffer->SkipString();
    } else {
        if (!Text(name))
            return false;
        std::free(m_pUnit->pszName);
        m_pUnit->pszName = pszDuplicate(name.c_str());
        if (!m_pUnit->pszName)
            return false;
    }
    m_pUnit->nId1 = U32();
    m_pUnit->nId2 = U32();
    U16();
    U32();
    m_pUnit->nSharedSize = 0;
    if (m_nVersion >= 85 && !ReadUnitTables(&m_nKeptSize, &m_nKeptBaseSize))
        return false;
    if (m_nVersion == 88 && !Properties())
        return false;
    if (m_nVersion >= 90 && !LoadAttributeList(&m_pUnit->Attributes, m_pBuffer))
        return false;
    return CloseItem(nEnd);
}

bool CXUnitReader::Links()
{
    DWORD nCount = 0;
    if (!Section(UNIT_TAG_LINKS, &nCount))
        return false;
    DWORD nOffset = 0;
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD nEnd = 0;
        std::u16string name;
        if (!OpenItem(&nEnd) || !Text(name))
            return false;
        const BYTE bAccess = U8();
        if (!Ok() || !m_pContext)
            return false;
        CXTypePayload *pFound = static_cast<CXTypePayload *>(m_pContext->FindClass(name.c_str()));
        CXCompiledUnit *pBase = static_cast<CXCompiledUnit *>(pFound);
        if (!pBase || !m_pUnit->AddBase(pBase, bAccess, nOffset))
            return false;
        nOffset += pBase->nSize;
        if (!CloseItem(nEnd))
            return false;
    }
    m_pUnit->nBaseSize = nOffset;
    return true;
}

bool CXUnitReader::Fields()
{
    DWORD nCount = 0;
    if (!Section(UNIT_TAG_FIELDS, &nCount))
        return false;
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD nEnd = 0;
        std::u16string name;
        if (!OpenItem(&nEnd) || !Text(name))
            return false;
        DWORD aOffset[8] = {};
        if (m_nVersion < 91)
            aOffset[1] = U32();
        const BYTE bAccess = U8();
        CXTypeDesc type;
        if (!Ok() || !ReadType(&type))
            return false;
        DWORD nOffset = 0;
        if (m_nVersion < 91) {
            aOffset[0] = m_nVersion >= 83 ? U32() : aOffset[1];
            if (m_nVersion >= 84) {
                aOffset[3] = U32();
                U32();
            } else {
                aOffset[3] = aOffset[1];
            }
            aOffset[6] = m_nVersion >= 86 ? U32() : aOffset[1];
            aOffset[7] = aOffset[3];
            nOffset = aOffset[m_nLayout];
        } else if (!ReadMemberOffset(&nOffset)) {
            CXTypeDesc::Release(&type);
            return false;
        }
        CXIdentifierKey key(name.c_str());
        STUnitField *pField = Ok() ? m_pUnit->AddMember(&key, bAccess, nOffset, &type) : nullptr;
        CXTypeDesc::Release(&type);
        if (!pField)
            return false;
        if (m_nVersion >= 90 && !LoadAttributeList(&pField->Attributes, m_pBuffer))
            return false;
        if (!CloseItem(nEnd))
            return false;
    }
    return true;
}

bool CXUnitReader::Methods()
{
    DWORD nCount = 0;
    if (!Section(UNIT_TAG_METHODS, &nCount))
        return false;
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD nEnd = 0;
        std::u16string name;
        if (!OpenItem(&nEnd) || !Text(name))
            return false;
        const DWORD dwId1 = U32(), dwId2 = U32(), dwKind = U32();
        const BYTE bAccess = U8();
        if (!Ok())
            return false;
        CXIdentifierKey key(name.c_str());
        STUnitMethod *pMethod = m_pUnit->AddMethod(&key, bAccess, dwId1, dwId2, dwKind);
        if (!pMethod)
            return false;
        if (m_nVersion >= 90 && !LoadAttributeList(&pMethod->Attributes, m_pBuffer))
            return false;
        if (m_nVersion >= 92) {
            const DWORD nSubItems = U32();
            if (!Ok())
                return false;
            /* The sub-items are stepped over; the list stays empty, its room bounded by the
             * bytes that could hold them. */
            if (!pMethod->pSubItems)
                pMethod->pSubItems = new (std::nothrow) std::vector<STMethodSubItem>;
            if (pMethod->pSubItems)
                pMethod->pSubItems->reserve(std::min<DWORD>(nSubItems, m_pBuffer->dwRemaining() / 16));
            for (DWORD k = 0; k < nSubItems; ++k) {
                const DWORD nStart = m_pBuffer->dwTell();
                const DWORD nSubEnd = Stream_ReadBlockLength(m_pBuffer, nullptr);
                if (!Ok() || nSubEnd < m_pBuffer->dwTell() || nSubEnd <= nStart)
                    return false;
                Stream_SeekBlockEnd(m_pBuffer, nSubEnd);
            }
        }
        if (!CloseItem(nEnd))
            return false;
    }
    return true;
}

bool CXUnitReader::Constants()
{
    DWORD nCount = 0;
    if (!Section(UNIT_TAG_CONSTANTS, &nCount))
        return false;
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD nEnd = 0;
        std::u16string name;
        if (!OpenItem(&nEnd) || !Text(name))
            return false;
        const BYTE bAccess = U8();
        if (!Ok())
            return false;
        STUnitConstant *pConstant = new (std::nothrow) STUnitConstant(m_pUnit, bAccess);
        if (!pConstant)
            return false;
        m_pBuffer->ReadValueRecord(&pConstant->Value);
        CXIdentifierKey key(name.c_str());
        if (!Ok() || !AssignElementNames(pConstant, &key)) {
            pConstant->DeleteThis(1);
            return false;
        }
        m_pUnit->Constants.push_back(pConstant);
        if (!CloseItem(nEnd))
            return false;
    }
    return true;
}

bool CXUnitReader::Properties()
{
    DWORD nCount = 0;
    if (!Section(UNIT_TAG_PROPERTIES, &nCount))
        return false;
    for (DWORD i = 0; i < nCount; ++i) {
        DWORD nEnd = 0;
        std::u16string name;
        if (!OpenItem(&nEnd) || !Text(name))
            return false;
        const DWORD dwId1 = U32(), dwId2 = U32();
        CXTypeDesc type;
        if (!Ok() || !ReadType(&type))
            return false;
        const BYTE r = U8(), w = U8();
        const DWORD dwWord = U32();
        CXIdentifierKey key(name.c_str());
        STUnitProperty *pProperty = Ok() ? m_pUnit->AddProperty(&key, dwId1, dwId2, &type) : nullptr;
        CXTypeDesc::Release(&type);
        if (!Ok())
            return false;
        if (pProperty) {
            pProperty->bReadAccess = r;
            pProperty->bWriteAccess = w;
            pProperty->dwPropertyWord = dwWord;
            pProperty->bAccess = BYTE(((r | w) & 0xC0) | std::min(r & 0x0E, w & 0x0E));
        }
        /* A property whose name is taken already is stepped over with its attributes. */
        if (m_nVersion >= 90) {
            CXAttributeHolder skipped;
            const bool bRead = LoadAttributeList(pProperty ? &pProperty->Attributes : &skipped, m_pBuffer);
            skipped.Release();
            if (!bRead)
                return false;
        }
        if (!CloseItem(nEnd))
            return false;
    }
    return true;
}

int CXUnitReader::Run()
{
    CXTypeReadDepth depth;
    if (!depth.bOk())
        return 0;
    if (U16() != UNIT_FILE_MAGIC)
        return 0;
    m_nVersion = U16();
    if (!Ok() || m_nVersion < UNIT_OLDEST_VERSION || m_nVersion > UNIT_VERSION)
        return 0;
    if (m_nVersion >= 82 && U16() > UNIT_VERSION)
        return 0;
    m_dwTypeFlags = m_dwFlags;
    if (m_nVersion == 81)
        m_dwTypeFlags |= TYPEREAD_UNNAMED_ELEMENTS;
    if (m_nVersion < 93)
        m_dwTypeFlags |= TYPEREAD_TO_8BIT;
    m_nLayout = m_pContext ? m_pContext->GetLayoutIndex() : 0;
    if (m_nLayout >= TYPE_LAYOUT_COUNT)
        return 0;
    DWORD nBodyEnd = 0;
    if (m_nVersion >= 89) {
        const DWORD nStart = m_pBuffer->dwTell();
        nBodyEnd = Stream_ReadBlockLength(m_pBuffer, nullptr);
        if (nBodyEnd <= nStart)
            return 0;
    }
    U32();
    U32();
    if (!Ok() || !Header() || !Links() || !Fields() || !Methods() || !Constants())
        return 0;
    if (m_nVersion >= 85) {
        m_pUnit->nSize = m_nKeptSize;
        m_pUnit->nBaseSize = m_nKeptBaseSize;
    }
    if ((m_nVersion == 87 || m_nVersion >= 89) && !Properties())
        return 0;
    if (m_nVersion >= 89) {
        if (nBodyEnd < m_pBuffer->dwTell())
            return 0;
        Stream_SeekBlockEnd(m_pBuffer, nBodyEnd);
    }
    return U16() == UNIT_FILE_END && Ok() ? 1 : 0;
}

} // namespace

int CXCompiledUnit::Load(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext)
{
    CXUnitReader reader(this, pBuffer, dwFlags, pContext);
    return reader.Run();
}

void CXCompiledUnit::Save(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext)
{
    if (nUnitFlags & UNIT_FLAG_SAVING) {
        /* The unit reaches itself through a type that is not its own field's self reference
         * (an array or a container of it, another unit's field): its saved form would stop at
         * the kind word here, which no reader reads back.  A unit being compiled fails with
         * the message for a type without a saved form. */
        CodeGen_Fail("a unit that reaches itself through a type the saved form has no reference for",
                     CODEGEN_FAIL_NO_FORM);
        return;
    }
    nUnitFlags |= UNIT_FLAG_SAVING;
    pBuffer->WriteU16(UNIT_FILE_MAGIC).WriteU16(UNIT_VERSION).WriteU16(UNIT_MIN_VERSION);
    const DWORD nBody = Stream_OpenBlock(pBuffer);
    pBuffer->WriteU64(0, 0);

    pBuffer->WriteU16(UNIT_TAG_HEADER);
    const DWORD nHeader = Stream_OpenBlock(pBuffer);
    pBuffer->WriteString(GetName());
    pBuffer->WriteU64(nId1, nId2).WriteU16(0).WriteU32(0);
    WriteLayoutTable(pBuffer, kanUnitPosition, nSize);
    WriteLayoutTable(pBuffer, kanUnitPosition, nBaseSize);
    SaveAttributeList(&Attributes, pBuffer);
    Stream_CloseBlock(pBuffer, nHeader);

    const WORD nLinks = SectionCount(Links.size());
    pBuffer->WriteU16(UNIT_TAG_LINKS).WriteU16(nLinks);
    for (WORD i = 0; i < nLinks; ++i) {
        const STUnitLink *pLink = Links[i];
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        CXTypePayload *pPayload = pLink->pUnit;
        const WCHAR *pszLinked = pContext ? pContext->GetClassName(pPayload) : pLink->pUnit->GetName();
        pBuffer->WriteString(pszLinked ? pszLinked : u"");
        pBuffer->WriteU8(pLink->bAccess);
        Stream_CloseBlock(pBuffer, nItem);
    }

    const WORD nFields = SectionCount(Fields.size());
    pBuffer->WriteU16(UNIT_TAG_FIELDS).WriteU16(nFields);
    for (WORD i = 0; i < nFields; ++i) {
        const STUnitField *p = Fields[i];
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        pBuffer->WriteString(p->pszName ? p->pszName : u"");
        pBuffer->WriteU8(p->bAccess);
        CXTypeDesc::Write(&p->Type, pBuffer, dwFlags, pContext, this);
        WriteLayoutTable(pBuffer, kanMemberPosition, p->nOffset);
        SaveAttributeList(&p->Attributes, pBuffer);
        Stream_CloseBlock(pBuffer, nItem);
    }

    const WORD nMethods = SectionCount(Methods.size());
    pBuffer->WriteU16(UNIT_TAG_METHODS).WriteU16(nMethods);
    for (WORD i = 0; i < nMethods; ++i) {
        const STUnitMethod *p = Methods[i];
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        pBuffer->WriteString(p->pszName ? p->pszName : u"");
        pBuffer->WriteU64(p->dwId1, p->dwId2).WriteU32(p->dwMethodKind).WriteU8(p->bAccess);
        SaveAttributeList(&p->Attributes, pBuffer);
        const DWORD nSubItems = p->pSubItems ? DWORD(p->pSubItems->size()) : 0;
        pBuffer->WriteU32(nSubItems);
        for (DWORD k = 0; k < nSubItems; ++k) {
            const STMethodSubItem &item = (*p->pSubItems)[k];
            const DWORD nSub = Stream_OpenBlock(pBuffer);
            pBuffer->WriteU64(item.adw[0], item.adw[1]).WriteU32(item.adw[2]);
            Stream_CloseBlock(pBuffer, nSub);
        }
        Stream_CloseBlock(pBuffer, nItem);
    }

    const WORD nConstants = SectionCount(Constants.size());
    pBuffer->WriteU16(UNIT_TAG_CONSTANTS).WriteU16(nConstants);
    for (WORD i = 0; i < nConstants; ++i) {
        STUnitConstant *p = Constants[i];
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        pBuffer->WriteString(p->pszName ? p->pszName : u"");
        pBuffer->WriteU8(p->bAccess);
        pBuffer->WriteValueRecord(&p->Value);
        Stream_CloseBlock(pBuffer, nItem);
    }

    const WORD nProperties = SectionCount(Properties.size());
    pBuffer->WriteU16(UNIT_TAG_PROPERTIES).WriteU16(nProperties);
    for (WORD i = 0; i < nProperties; ++i) {
        const STUnitProperty *p = Properties[i];
        const DWORD nItem = Stream_OpenBlock(pBuffer);
        pBuffer->WriteString(p->pszName ? p->pszName : u"");
        pBuffer->WriteU64(p->dwId1, p->dwId2);
        CXTypeDesc::Write(&p->Type, pBuffer, dwFlags, pContext, this);
        pBuffer->WriteU8(p->bReadAccess).WriteU8(p->bWriteAccess).WriteU32(p->dwPropertyWord);
        SaveAttributeList(&p->Attributes, pBuffer);
        Stream_CloseBlock(pBuffer, nItem);
    }
    Stream_CloseBlock(pBuffer, nBody);
    pBuffer->WriteU16(UNIT_FILE_END);
    nUnitFlags &= ~DWORD(UNIT_FLAG_SAVING);
}
