/*
 * The compile host's tables (see CompileHostTables.h).
 *
 * A class row may carry an aggregate type that a test made with the compiler and handed over
 * (KpVm_CompileAddHostUnit).  The row keeps no reference on it -- this side cannot count a
 * reference the compiler keeps inside the unit -- so the test keeps the unit alive until the
 * next reset; the host classes' own references stay counted as before.
 *
 * Names compare exactly: the compiler hands the host the names as the source wrote them, and
 * a test that wants two spellings adds two rows.  Host classes live for the process (a row
 * removed by a reset keeps its object, since the compiler may still hold a reference).
 */
#include "CompileHostTables.h"
#include "kpvmcompile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Answers the compile host's lookups for names, classes, type descriptors, elements and properties
// from process-wide maps that a test fills through the exported KpVm_Compile functions. Lookups
// count themselves in gHostRecord, and some also keep the last name asked for, so that
// KpVm_CompileGetHostRecord can show afterwards what was asked. Answers are mostly pointers into
// the map rows, so rows must stay in place while a compile uses them. The expected order is reset,
// add rows, compile, read the record; a host entry must be added before its descriptions are set.
// No lock guards the maps or the record, so adding rows and compiling must not overlap.
STVmCompileHostRecord gHostRecord;

// Copies at most cch - 1 characters and ends the text: with cch 64, a name of 70 characters is cut
// to its first 63. A null psz gives an empty string. The terminator is written in each case, so
// cch must be at least 1.
void CopyName(WCHAR *pszOut, size_t cch, const WCHAR *psz)
{
    size_t i = 0;
    for (; psz && psz[i] && i + 1 < cch; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

// Reaching zero references does not delete the object, because gClasses owns it. The counts exist
// so that a test can compare what the compiler took with what it gave back.
struct HostClass final : IXHostClass {
    HostClass(std::u16string strName, IXCompiledUnit *pUnit) : m_strName(std::move(strName)), m_pUnit(pUnit) {}
    DWORD AddRef() override
    {
        ++gHostRecord.nClassReferences;
        return ++m_nRefs;
    }
    DWORD Release() override
    {
        --gHostRecord.nClassReferences;
        ++gHostRecord.nClassReleases;
        // A release at zero returns 0 instead of wrapping the DWORD round, but the totals in the
        // record have moved all the same.
        return m_nRefs ? --m_nRefs : 0;
    }
    const WCHAR *GetName() override { return m_strName.c_str(); }
    // Null for a class added by name alone, without a unit.
    IXCompiledUnit *GetUnit() override { return m_pUnit; }

    std::u16string m_strName;
    IXCompiledUnit *m_pUnit; /* the test's: it outlives the row */
    DWORD m_nRefs = 0;
};

struct NameRow {
    STHostNameEntry entry;
};

std::map<std::u16string, NameRow> gNames;
// Holding the objects through unique_ptr keeps their addresses fixed when the vector grows, so
// pointers in gNames stay good.
std::vector<std::unique_ptr<HostClass>> gClasses; /* never freed before the process ends */
std::map<DWORD, STHostTypeDesc> gDescriptors;     /* family << 16 | type word */
std::map<std::u16string, STHostTypeDesc> gTypeNames;

/* A name the host interface knows: its records and every platform's descriptions, which stay
 * where they are for the row's life. */
struct EntryRow {
    // The pointers in entry, and in the records it points to, lead back into this same object. A
    // copied or moved row would still point into the old one, which is why gEntries holds each row
    // through a unique_ptr.
    STHostEntry entry{};
    STHostFunctionRecord function{};
    STHostConstantRecord constant{};
    STHostElementRecord element{};
    std::u16string astrName[3];
    // The single syntax a platform gets when its description brings no list of its own.
    STHostSyntax aSyntax[HOST_PLATFORM_ENTRIES]{};
    std::vector<STHostSyntax> aSyntaxes[HOST_PLATFORM_ENTRIES];
    // One block per syntax: the result type comes first, then the parameter types. The elements of
    // aSyntaxes point into these blocks, so the two must be rebuilt together.
    std::vector<std::vector<DWORD>> aParameterBlocks[HOST_PLATFORM_ENTRIES];
    STHostFunctionDesc aFunction[HOST_PLATFORM_ENTRIES]{};
    STHostConstantDesc aConstant[HOST_PLATFORM_ENTRIES]{};
    STHostElementDesc aElement[HOST_PLATFORM_ENTRIES]{};
    // Text and reals are kept here because the constant's description carries only their address.
    std::u16string astrText[HOST_PLATFORM_ENTRIES];
    double adReal[HOST_PLATFORM_ENTRIES]{};
};

struct Property;
std::map<std::u16string, std::unique_ptr<Property>> gProperties;

struct Property final : IXHostProperty {
    const WCHAR *GetName(int, int) override { return m_strName.c_str(); }
    const STHostPropertyDesc *GetDescriptor(int nFamilyKind, int) override
    {
        // Uses find rather than the index operator, so that asking about an unknown family does
        // not add an empty descriptor.
        auto it = m_descriptors.find(nFamilyKind);
        return it == m_descriptors.end() ? nullptr : &it->second;
    }
    INT_PTR Slot2() override { return 0; }
    BOOL FirstValue(DWORD *pCursor, STHostValueEntry *pEntry) override
    {
        if (!pCursor)
            return FALSE;
        *pCursor = 0;
        return ValueAt(*pCursor, pEntry);
    }
    BOOL NextValue(DWORD *pCursor, STHostValueEntry *pEntry) override
    {
        if (!pCursor)
            return FALSE;
        // The cursor moves before the read. With two values, FirstValue gives index 0, NextValue
        // gives index 1, and the next call moves the cursor to 2 and returns FALSE.
        return ValueAt(++*pCursor, pEntry);
    }
    INT_PTR Slot5() override { return 0; }
    INT_PTR Slot6() override { return 0; }
    INT_PTR Slot7() override { return 0; }
    INT_PTR Slot8() override { return 0; }
    INT_PTR Slot9() override { return 0; }
    INT_PTR Slot10() override { return 0; }
    INT_PTR Slot11() override { return 0; }
    INT_PTR Slot12() override { return 0; }
    const WCHAR *GetColumnName(int nColumn) override
    {
        // The flag tells a column that was not given (null) from one whose name is empty.
        if (nColumn < 0 || nColumn > 2 || !m_bColumns[nColumn])
            return nullptr;
        return m_astrColumn[nColumn].c_str();
    }
    BOOL HasStaticType(int nStep, int nKindLess2) override
    {
        // The two arguments are only recorded for the test; the answer is the one flag set for the
        // whole property.
        ++gHostRecord.nPropertyTypeQuestions;
        gHostRecord.anLastTypeQuestion[0] = nStep;
        gHostRecord.anLastTypeQuestion[1] = nKindLess2;
        return m_bStaticType;
    }
    BOOL AppliesToAnyObject() override { return m_bAnyObject; }

    BOOL ValueAt(DWORD i, STHostValueEntry *pEntry) const
    {
        // The range is checked before pEntry is looked at, so a null pEntry merely asks whether
        // the value exists. An empty table fails at index 0.
        if (i >= m_values.size())
            return FALSE;
        if (pEntry)
            *pEntry = m_values[i];
        return TRUE;
    }

    std::u16string m_strName;
    std::map<int, STHostPropertyDesc> m_descriptors;
    // Keyed like m_descriptors. Each descriptor's pServedFamilies points into the vector under the
    // same key, so changing that vector means setting the pointer again.
    std::map<int, std::vector<WORD>> m_served; /* the descriptors' served-family lists */
    std::vector<STHostValueEntry> m_values;
    std::u16string m_astrColumn[3];
    bool m_bColumns[3] = {false, false, false};
    BOOL m_bStaticType = FALSE;
    BOOL m_bAnyObject = FALSE;
};

Property *PropertyRow(LPCWSTR pszName)
{
    // The index operator makes an empty slot for a new name, which is filled just below. A known
    // name gets its existing row back, so descriptors and the value table can be added in either
    // order.
    std::unique_ptr<Property> &pProperty = gProperties[pszName];
    if (!pProperty) {
        pProperty = std::make_unique<Property>();
        pProperty->m_strName = pszName;
    }
    return pProperty.get();
}

std::map<std::u16string, std::unique_ptr<EntryRow>> gEntries;
DWORD gnLayoutIndex = 0;
std::map<std::u16string, STHostElementDesc> gElementDescs;
// Used as a set: only the presence of the key counts, not the number stored.
std::map<std::u16string, int> gClassMembers;

#define KPVM_TABLE_SLOT(n) \
    INT_PTR Slot##n() override { return 0; }

struct ElementTable final : IXHostElementTable {
    KPVM_TABLE_SLOT(0) KPVM_TABLE_SLOT(1) KPVM_TABLE_SLOT(2) KPVM_TABLE_SLOT(3) KPVM_TABLE_SLOT(4)
    KPVM_TABLE_SLOT(5) KPVM_TABLE_SLOT(6) KPVM_TABLE_SLOT(7) KPVM_TABLE_SLOT(8) KPVM_TABLE_SLOT(9)
    KPVM_TABLE_SLOT(10) KPVM_TABLE_SLOT(11) KPVM_TABLE_SLOT(12) KPVM_TABLE_SLOT(13) KPVM_TABLE_SLOT(14)
    KPVM_TABLE_SLOT(15) KPVM_TABLE_SLOT(16) KPVM_TABLE_SLOT(17) KPVM_TABLE_SLOT(18) KPVM_TABLE_SLOT(19)
    KPVM_TABLE_SLOT(20) KPVM_TABLE_SLOT(21) KPVM_TABLE_SLOT(22) KPVM_TABLE_SLOT(23)
    const STHostElementDesc *FindElementByName(const WCHAR *pszName) override
    {
        ++gHostRecord.nElementTableLookups;
        // A null name goes straight to end(), since a std::u16string key cannot be built from a
        // null pointer. The other lookups guard themselves the same way.
        auto it = pszName ? gElementDescs.find(pszName) : gElementDescs.end();
        return it == gElementDescs.end() ? nullptr : &it->second;
    }
};
ElementTable gElementTable;

#undef KPVM_TABLE_SLOT

struct PropertyTable final : IXHostPropertyTable {
    IXHostProperty *FindProperty(const WCHAR *pszName) override
    {
        ++gHostRecord.nPropertyLookups;
        auto it = pszName ? gProperties.find(pszName) : gProperties.end();
        return it == gProperties.end() ? nullptr : it->second.get();
    }
};
PropertyTable gPropertyTable;

/* The unit of a class row, and the row's name of a unit. */
IXCompiledUnit *UnitNamed(const WCHAR *pszName)
{
    // Reads gNames directly instead of calling HostTable_FindName, so that questions from the
    // stream context do not change nNameLookups or szLastName.
    auto it = pszName ? gNames.find(pszName) : gNames.end();
    if (it == gNames.end() || it->second.entry.dwWhat != HOST_NAME_CLASS || !it->second.entry.pClass)
        return nullptr;
    return it->second.entry.pClass->GetUnit();
}

const WCHAR *NameOfUnit(const void *pUnit)
{
    // Rows are scanned in the map's sorted order, so if "Alpha" and "Beta" carry the same unit,
    // the answer is "Alpha". The returned text is the map's own key and lasts as long as the row.
    for (const auto &row : gNames) {
        const IXHostClass *pClass = row.second.entry.pClass;
        // The test on pUnit keeps a null from matching a class that has no unit. The downcast
        // holds because the rows' classes are all created in this file as HostClass.
        if (pUnit && pClass && static_cast<const HostClass *>(pClass)->m_pUnit == pUnit)
            return row.first.c_str();
    }
    return nullptr;
}

/* The host context as the stream context of type descriptors: it answers the name questions
 * (classes and units, elements, the target layout) and nothing else; payloads are the
 * compiler's to make. */
struct StreamContext final : IXTypeStreamContext {
    DWORD GetObjectIndex(void *) override { return 0xFFFFFFFFu; }
    void *FindClass(const WCHAR *pszName) override
    {
        ++gHostRecord.nStreamClassLookups;
        CopyName(gHostRecord.szLastStreamClass, 64, pszName);
        // A class payload is the unit's own pointer, which GetClassName turns back into a name
        // through NameOfUnit.
        return UnitNamed(pszName);
    }
    void WriteObject(void *, CXBinaryBuffer *) override {}
    const WCHAR *GetElementName(void *pPayload) override
    {
        ++gHostRecord.nStreamElementNames;
        // Elements are matched by address, not by content: only a pointer into gElementDescs, such
        // as FindElement returns, finds its name. A copy of the description does not.
        for (const auto &row : gElementDescs)
            if (pPayload == &row.second)
                return row.first.c_str();
        return nullptr;
    }
    void *CreateArrayInfo(int) override { return nullptr; }
    void *GetStructure(CXBinaryBuffer *) override { return nullptr; }
    void *TakeStructure(WORD, CXBinaryBuffer *, DWORD) override { return nullptr; }
    void *ReadStructureEnvelope(WORD, CXBinaryBuffer *, DWORD, DWORD) override { return nullptr; }
    void *FindElement(const WCHAR *pszName) override
    {
        ++gHostRecord.nStreamElementLookups;
        auto it = pszName ? gElementDescs.find(pszName) : gElementDescs.end();
        return it == gElementDescs.end() ? nullptr : &it->second;
    }
    void *CreateAssociativeInfo() override { return nullptr; }
    const STHostTypeDesc *FindHostClass(const WCHAR *) override { return nullptr; }
    DWORD GetStringMode() override { return 0; }
    void *GetObjectByIndex(DWORD) override { return nullptr; }
    const WCHAR *GetClassName(void *pPayload) override
    {
        ++gHostRecord.nStreamClassNames;
        return NameOfUnit(pPayload);
    }
    DWORD GetLayoutIndex() override
    {
        ++gHostRecord.nLayoutQuestions;
        return gnLayoutIndex;
    }
    void *ReadObject(CXBinaryBuffer *) override { return nullptr; }
    int OnUnresolved(WORD, const WCHAR *) override { return 0; }
};
StreamContext gStreamContext;

const EntryRow *FindEntry(const WCHAR *pszName)
{
    auto it = pszName ? gEntries.find(pszName) : gEntries.end();
    return it == gEntries.end() ? nullptr : it->second.get();
}

} // namespace

const STHostEntry *HostTable_LookupName(const WCHAR *pszName)
{
    ++gHostRecord.nEntryLookups;
    const EntryRow *pRow = FindEntry(pszName);
    return pRow ? &pRow->entry : nullptr;
}

const STHostEntry *HostTable_LookupKey(const WCHAR *pszKey, DWORD adwOut[2])
{
    ++gHostRecord.nKeyLookups;
    // Both words are cleared before the search, so the caller reads zeros whether or not the key
    // is found.
    if (adwOut)
        adwOut[0] = adwOut[1] = 0;
    const EntryRow *pRow = FindEntry(pszKey);
    return pRow ? &pRow->entry : nullptr;
}

const STHostElementRecord *HostTable_FindElement(const WCHAR *pszDottedName)
{
    ++gHostRecord.nDottedLookups;
    const EntryRow *pRow = FindEntry(pszDottedName);
    // The dotted name is one whole key and is not split at the dots. An entry without an element
    // record gives null, just as an unknown name does.
    return pRow ? pRow->entry.pElement : nullptr;
}

int HostTable_CheckClassMember(const WCHAR *pszName, const WORD *pawPosition)
{
    ++gHostRecord.nMemberChecks;
    CopyName(gHostRecord.szLastMember, 64, pszName);
    // All four words are written even without a position, so that none is left over from an
    // earlier check.
    for (int i = 0; i < 4; ++i)
        gHostRecord.awLastMemberPosition[i] = pawPosition ? pawPosition[i] : 0;
    return pszName && gClassMembers.count(pszName) ? 1 : 0;
}

IXHostElementTable *HostTable_ElementTable()
{
    return &gElementTable;
}

IXHostPropertyTable *HostTable_PropertyTable()
{
    return &gPropertyTable;
}

IXTypeStreamContext *HostTable_StreamContext()
{
    return &gStreamContext;
}

const STHostNameEntry *HostTable_FindName(const WCHAR *pszName)
{
    ++gHostRecord.nNameLookups;
    // Recorded before the search, so a name that is not found shows up too. The record's copy may
    // be cut short, but the search uses the full name.
    CopyName(gHostRecord.szLastName, 64, pszName);
    auto it = pszName ? gNames.find(pszName) : gNames.end();
    return it == gNames.end() ? nullptr : &it->second.entry;
}

IXHostClass *HostTable_FindClass(const WCHAR *pszName)
{
    ++gHostRecord.nClassLookups;
    auto it = pszName ? gNames.find(pszName) : gNames.end();
    // A function row gives null, like an unknown name. No reference is added here for the caller.
    return it == gNames.end() || it->second.entry.dwWhat != HOST_NAME_CLASS ? nullptr : it->second.entry.pClass;
}

int HostTable_GetClassDescriptor(STHostTypeDesc *pDesc, BYTE bFamily, WORD wType)
{
    ++gHostRecord.nDescriptorCalls;
    // The family goes above the 16 bits of the type word: family 3 with type 0x0041 gives the key
    // 0x00030041. KpVm_CompileAddClassDescriptor must build its key the same way.
    auto it = gDescriptors.find(DWORD(bFamily) << 16 | wType);
    // On failure *pDesc is left untouched, so the caller must go by the return value.
    if (it == gDescriptors.end() || !pDesc)
        return 0;
    *pDesc = it->second;
    return 1;
}

const STHostTypeDesc *HostTable_FindTypeName(const WCHAR *pszName)
{
    ++gHostRecord.nTypeLookups;
    CopyName(gHostRecord.szLastTypeName, 64, pszName);
    auto it = pszName ? gTypeNames.find(pszName) : gTypeNames.end();
    return it == gTypeNames.end() ? nullptr : &it->second;
}

void HostTable_Reset()
{
    // The live count outlasts the reset because the compiler may still hold classes from before
    // it. With two references open, the count stays 2 and their releases bring it to 0; started
    // again from zero, it would end at -2.
    const int nLive = gHostRecord.nClassReferences;
    gHostRecord = STVmCompileHostRecord{};
    gHostRecord.nClassReferences = nLive;
    // Clearing the maps ends the row pointers handed out by earlier lookups, so a reset belongs
    // between compiles. Host classes are the exception, as gClasses is not cleared.
    gNames.clear();
    gDescriptors.clear();
    gTypeNames.clear();
    gEntries.clear();
    gElementDescs.clear();
    gProperties.clear();
    gClassMembers.clear();
    gnLayoutIndex = 0;
}

KP_EXPORT BOOL KpVm_CompileAddHostName(LPCWSTR pszName, DWORD dwWhat)
{
    if (!pszName || (dwWhat != HOST_NAME_FUNCTION && dwWhat != HOST_NAME_CLASS))
        return FALSE;
    IXHostClass *pClass = nullptr;
    if (dwWhat == HOST_NAME_CLASS) {
        gClasses.push_back(std::make_unique<HostClass>(pszName, nullptr));
        pClass = gClasses.back().get();
    }
    // Adding a known name again replaces its row, even if the kind changes. The former class
    // object stays in gClasses.
    gNames[pszName] = NameRow{{dwWhat, pClass}};
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileAddHostUnit(LPCWSTR pszName, IXCompiledUnit *pUnit)
{
    if (!pszName || !pUnit)
        return FALSE;
    gClasses.push_back(std::make_unique<HostClass>(pszName, pUnit));
    gNames[pszName] = NameRow{{HOST_NAME_CLASS, gClasses.back().get()}};
    return TRUE;
}

KP_EXPORT void KpVm_CompileSetLayoutIndex(DWORD nLayout)
{
    // Holds until the next call or reset, which puts it back to 0.
    gnLayoutIndex = nLayout;
}

KP_EXPORT void KpVm_CompileAddClassDescriptor(BYTE bFamily, WORD wType, WORD wKind, UINT_PTR payload)
{
    // The payload is stored as a plain number and not followed, so whatever it refers to remains
    // the caller's to keep.
    gDescriptors[DWORD(bFamily) << 16 | wType] = STHostTypeDesc{wKind, payload};
}

KP_EXPORT BOOL KpVm_CompileAddTypeName(LPCWSTR pszName, WORD wKind, UINT_PTR payload)
{
    if (!pszName)
        return FALSE;
    gTypeNames[pszName] = STHostTypeDesc{wKind, payload};
    return TRUE;
}

/* A function's syntaxes with their parameter blocks, kept in the row: the routine descriptor
 * of its calls. */
static void CopySyntaxes(EntryRow &row, DWORD nEntry, const STVmHostDescription &desc)
{
    // Replaces the single syntax that KpVm_CompileSetHostDescription has just set up. Both vectors
    // get their full size before the loop, so no block or syntax moves once its address has been
    // taken.
    auto &blocks = row.aParameterBlocks[nEntry];
    auto &syntaxes = row.aSyntaxes[nEntry];
    blocks.assign(desc.nSyntaxes, {});
    syntaxes.assign(desc.nSyntaxes, STHostSyntax{});
    for (BYTE i = 0; i < desc.nSyntaxes; ++i) {
        const STVmHostSyntax &from = desc.pSyntaxes[i];
        // One more DWORD than the masked count is read, for the result type at the front: a count
        // of 2 copies three values. The caller's array must hold that many.
        if (from.pdwTypes)
            blocks[i].assign(from.pdwTypes, from.pdwTypes + 1 + (from.bCount & HOST_SYNTAX_COUNT_MASK));
        // The result is the low 16 bits of the first value, so 0x00010008 gives 0x0008. A syntax
        // without types gets result 0 and a null block.
        const WORD wResult = blocks[i].empty() ? 0 : static_cast<WORD>(blocks[i][0]);
        // bCount is passed on whole, including the bits outside the mask that was used to size the
        // block.
        syntaxes[i] = STHostSyntax{from.bCount, wResult, blocks[i].empty() ? nullptr : blocks[i].data(),
                                   from.bCallFlags};
    }
    row.aFunction[nEntry].nSyntaxes = desc.nSyntaxes;
    row.aFunction[nEntry].pSyntaxes = syntaxes.data();
}

KP_EXPORT void KpVm_CompileGetHostRecord(STVmCompileHostRecord *pRecord)
{
    if (pRecord)
        *pRecord = gHostRecord;
}

KP_EXPORT BOOL KpVm_CompileAddHostEntry(LPCWSTR pszName, DWORD dwRecords, DWORD dwNamespaces, DWORD dwElementFlags,
                                        const WCHAR *const *ppszNames)
{
    if (!pszName)
        return FALSE;
    // A fresh row is built each time, so adding a name again drops its earlier descriptions and
    // frees the old row.
    auto pRow = std::make_unique<EntryRow>();
    if (dwRecords & VMCOMPILE_RECORD_FUNCTION) {
        for (int i = 0; i < 3; ++i) {
            // A name not given becomes an empty string, so the function record holds no null name
            // pointers.
            pRow->astrName[i] = ppszNames && ppszNames[i] ? ppszNames[i] : u"";
            pRow->function.apszName[i] = pRow->astrName[i].c_str();
        }
        pRow->entry.pFunction = &pRow->function;
    }
    if (dwRecords & VMCOMPILE_RECORD_CONSTANT)
        pRow->entry.pConstant = &pRow->constant;
    if (dwRecords & VMCOMPILE_RECORD_ELEMENT) {
        pRow->element.dwFlags = dwElementFlags;
        pRow->entry.pElement = &pRow->element;
    }
    pRow->entry.dwNamespaces = dwNamespaces;
    // Only the unique_ptr moves; the row stays where it is, so the pointers set above remain good.
    gEntries[pszName] = std::move(pRow);
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileSetHostDescription(LPCWSTR pszName, DWORD nEntry, const STVmHostDescription *pDesc)
{
    auto it = pszName ? gEntries.find(pszName) : gEntries.end();
    if (it == gEntries.end() || nEntry >= HOST_PLATFORM_ENTRIES || !pDesc)
        return FALSE;
    EntryRow &row = *it->second;
    if (row.entry.pFunction) {
        // Starts with one syntax without a parameter block. CopySyntaxes then takes over the count
        // and the pointer if the description brings a list.
        row.aSyntax[nEntry] = STHostSyntax{pDesc->bSyntaxFlags, pDesc->wResultType, nullptr, 0};
        row.aFunction[nEntry] = STHostFunctionDesc{1, &row.aSyntax[nEntry], pDesc->wNumber, pDesc->bFamily};
        if (pDesc->nSyntaxes && pDesc->pSyntaxes)
            CopySyntaxes(row, nEntry, *pDesc);
        // Availability belongs to the function and not to one platform, so only the description of
        // platform 0 sets it; the others leave it alone.
        if (nEntry == 0) {
            row.function.adwAvailability[0] = pDesc->adwAvailability[0];
            row.function.adwAvailability[1] = pDesc->adwAvailability[1];
        }
        row.function.apDesc[nEntry] = &row.aFunction[nEntry];
    }
    if (row.entry.pConstant) {
        STHostConstantDesc &desc = row.aConstant[nEntry];
        desc = STHostConstantDesc{pDesc->bVmType, pDesc->value, pDesc->dwConstantMarks};
        // For these types the value becomes the address of the row's own copy of the text, so the
        // caller's buffer may go afterwards. Without text, the number given in the description
        // stands.
        if ((pDesc->bVmType == 110 || pDesc->bVmType == 122) && pDesc->pszText) {
            row.astrText[nEntry] = pDesc->pszText;
            desc.value = reinterpret_cast<UINT_PTR>(row.astrText[nEntry].c_str());
        } else if (pDesc->bVmType == 12) {
            // The real is copied into the row first, because the description carries its address
            // and not the number itself.
            row.adReal[nEntry] = pDesc->dReal;
            desc.value = reinterpret_cast<UINT_PTR>(&row.adReal[nEntry]);
        }
        row.constant.apDesc[nEntry] = &desc;
    }
    if (row.entry.pElement) {
        row.aElement[nEntry] = pDesc->element;
        row.element.apDesc[nEntry] = &row.aElement[nEntry];
    }
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileAddElementDesc(LPCWSTR pszName, const STHostElementDesc *pDesc)
{
    if (!pszName || !pDesc)
        return FALSE;
    // Assigning over a known name keeps the map node, so pointers handed out earlier stay good and
    // show the new contents.
    gElementDescs[pszName] = *pDesc;
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileAddClassMember(LPCWSTR pszName)
{
    if (!pszName)
        return FALSE;
    gClassMembers[pszName] = 1;
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileAddProperty(LPCWSTR pszName, int nFamilyKind, const STHostPropertyDesc *pDesc)
{
    if (!pszName || !pDesc)
        return FALSE;
    Property *pProperty = PropertyRow(pszName);
    STHostPropertyDesc &desc = pProperty->m_descriptors[nFamilyKind];
    desc = *pDesc;
    std::vector<WORD> &served = pProperty->m_served[nFamilyKind];
    // A null list makes an empty range whatever the count says, so null with a count of 3 is
    // stored as no families.
    served.assign(pDesc->pServedFamilies, pDesc->pServedFamilies ? pDesc->pServedFamilies + pDesc->nServedFamilies
                                                                 : pDesc->pServedFamilies);
    // Until here desc still holds the caller's pointer from the plain copy above. It is turned to
    // the row's own list, so the caller's array need not outlive the call.
    desc.pServedFamilies = served.empty() ? nullptr : served.data();
    desc.nServedFamilies = DWORD(served.size());
    return TRUE;
}

KP_EXPORT BOOL KpVm_CompileSetPropertyTable(LPCWSTR pszName, const STVmPropertyTable *pTable)
{
    if (!pszName || !pTable)
        return FALSE;
    Property *pProperty = PropertyRow(pszName);
    // Replaces the whole value list; a null pEntries empties it and nEntries is then ignored.
    // Descriptors already added for the property are kept.
    pProperty->m_values.assign(pTable->pEntries, pTable->pEntries ? pTable->pEntries + pTable->nEntries : pTable->pEntries);
    for (int i = 0; i < 3; ++i) {
        pProperty->m_bColumns[i] = pTable->apszColumn[i] != nullptr;
        pProperty->m_astrColumn[i] = pTable->apszColumn[i] ? pTable->apszColumn[i] : u"";
    }
    pProperty->m_bStaticType = pTable->bStaticType;
    pProperty->m_bAnyObject = pTable->bAnyObject;
    return TRUE;
}
