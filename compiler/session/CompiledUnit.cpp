/*
 * Compiled units: records, access tables and the recursive lookups (see CompiledUnit.h).
 */
#include "session/CompiledUnit.h"

#include "session/IdentifierKey.h"

#include "BinaryBuffer.h"
#include "TextCore.h"
#include "windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

/* Row of an access byte in both tables, by its low five bits (2, 4, 8, 3, 5, 9, 20, 24 are
 * rows 0 to 7); -1 when it has none.  A table rather than a switch: every member a lookup
 * finds goes through it. */
const signed char kacAccessRow[32] = {
    -1, -1, 0,  3,  1,  4,  -1, -1, 2,  5,  -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, 6,  -1, -1, -1, 7,  -1, -1, -1, -1, -1, -1, -1,
};
// Masking to five bits keeps the index inside the 32 entries whatever the byte holds. Higher bits
// are ignored, so 37 (32 + 5) lands on the same row as 5, row 4.
inline int AccessRow(BYTE b) { return kacAccessRow[b & 0x1F]; }

/* Column of a member's access byte, by its low four bits (2, 4, 8, 3, 5, 9 are columns 0 to 5). */
const signed char kacMemberColumn[16] = {-1, -1, 0, 3, 1, 4, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1};

/* The context byte through a link, by context row and link level (2, 4, 8). */
const BYTE kabLinkAccess[8][3] = {
    {2, 36, 40}, {4, 4, 40}, {4, 4, 4}, {3, 37, 41}, {5, 5, 41}, {5, 5, 5}, {20, 5, 41}, {20, 5, 5},
};

/* A member seen from a context, by context row and member row (2, 4, 8, 3, 5, 9). */
const BYTE kabMemberAccess[8][6] = {
    {2, 4, 8, 2, 4, 8}, {2, 2, 8, 2, 2, 8}, {2, 2, 2, 2, 2, 2}, {2, 4, 8, 3, 5, 9},
    {2, 2, 8, 3, 3, 9}, {2, 2, 2, 2, 2, 2}, {2, 2, 8, 2, 3, 9}, {2, 2, 2, 2, 2, 2},
};

// A null pointer equals nothing, not even another null, so a missing name cannot match.
bool SameText(const WCHAR *a, const WCHAR *b)
{
    if (!a || !b)
        return false;
    while (*a && *a == *b)
        ++a, ++b;
    // The loop stops at the first difference or at the end of a. Comparing the two characters
    // there also settles lengths: "ab" against "abc" compares 0 with 'c' and fails.
    return *a == *b;
}

template <class T>
void DeleteAll(std::vector<T *> &records)
{
    for (T *p : records)
        p->DeleteThis(1);
    // The pointers are dead by now; clearing keeps the vector from handing them out again.
    records.clear();
}

// Only the address of this object matters, as the mark that identifies the class; its value is
// never read.
const char kUnitClassTag = 0;

/* The tables of the units alive in this module.  A host hands a unit back as a bare address;
 * it is taken for one of ours only when it is listed here, so that an address of anything else
 * is refused without being touched.  Units come and go with declarations and loads, not with
 * lookups, so one lock around a set costs little. */
std::mutex gLiveUnitsLock;
// Created on demand by NoteLiveUnit and never deleted here, so the set itself outlives static
// destruction and a unit destroyed that late can still take itself out.
std::unordered_set<const IXCompiledUnit *> *gpLiveUnits = nullptr;

void NoteLiveUnit(const IXCompiledUnit *pUnit, bool bAlive)
{
    std::lock_guard<std::mutex> lock(gLiveUnitsLock);
    // This runs from the constructor and the destructor of a unit. An exception leaving the
    // destructor would end the program, so running out of memory is absorbed here.
    try {
        if (!gpLiveUnits)
            gpLiveUnits = new std::unordered_set<const IXCompiledUnit *>;
        if (bAlive)
            gpLiveUnits->insert(pUnit);
        else
            gpLiveUnits->erase(pUnit);
    } catch (const std::bad_alloc &) {
        /* An unlisted unit is only never recognised when a host hands it back. */
    }
}

// Compares the address only and never reads through pUnit. The lock is gone on return, so a true
// answer does not keep the unit alive; that remains the caller's part.
bool bLiveUnit(const IXCompiledUnit *pUnit)
{
    std::lock_guard<std::mutex> lock(gLiveUnitsLock);
    return gpLiveUnits && gpLiveUnits->count(pUnit) != 0;
}

} // namespace

// Gives the access byte with which a lookup enters a linked unit. Once a context is marked
// ACCESS_SHARED_ONLY, further links leave it unchanged, so the mark survives to the member found
// at the end of the path.
BYTE CombineLinkAccess(BYTE bContext, BYTE bLink)
{
    if (bContext & ACCESS_SHARED_ONLY)
        return bContext;
    const int nRow = AccessRow(bContext);
    // The lowest bit of the link byte plays no part: 5 counts as level 4. Context 3 through link 5
    // is row 3, column 1, which gives 37.
    const BYTE bLevel = bLink & 0xFE;
    const int nColumn = bLevel == 2 ? 0 : bLevel == 4 ? 1 : bLevel == 8 ? 2 : -1;
    if (nRow < 0 || nColumn < 0)
        return bContext; /* outside the table: the caller's byte as it stands */
    return kabLinkAccess[nRow][nColumn];
}

// Last step of a lookup: turns the context byte that reached the owning unit into the byte
// reported for the member. Context 5 is row 4; member 4 (column 1) then gives 2, while member 9
// (column 5) gives 9.
BYTE CombineMemberAccess(BYTE bContext, BYTE bMember)
{
    if (bContext & ACCESS_SHARED_ONLY) {
        // From a shared-only context just members that are both public and shared are translated:
        // 3 when member and context both carry ACCESS_WRITE, otherwise 2. For other members the
        // context byte comes back as it was, with its mark still set.
        if ((bMember & (ACCESS_PUBLIC | ACCESS_SHARED)) == (ACCESS_PUBLIC | ACCESS_SHARED))
            return (bMember & ACCESS_WRITE) && (bContext & ACCESS_WRITE) ? 3 : 2;
        return bContext;
    }
    const int nRow = AccessRow(bContext), nColumn = kacMemberColumn[bMember & 0x0F];
    if (nRow < 0 || nColumn < 0)
        return bContext;
    return kabMemberAccess[nRow][nColumn];
}

/* ---- Records ------------------------------------------------------------------------------ */

STUnitMember::~STUnitMember()
{
    Attributes.Release();
    std::free(pszName);
    std::free(pszNormName);
    std::free(pszUtf8Name);
}

void STUnitMember::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

// Rebuilds the UTF-8 copy from pszName, so it has to run after each change of that name. If the
// size query or the allocation fails the copy stays null; if the conversion itself fails it
// becomes an empty string.
void STUnitMember::SetUtf8Name()
{
    std::free(pszUtf8Name);
    pszUtf8Name = nullptr;
    const WCHAR *psz = pszName ? pszName : u"";
    // Code page 65001 is UTF-8. Length -1 means a terminated string, so the size returned includes
    // the terminator: a name of one two-byte letter yields 3.
    const int cb = WideCharToMultiByte(65001, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 0)
        return;
    pszUtf8Name = static_cast<char *>(std::malloc(size_t(cb)));
    if (pszUtf8Name && WideCharToMultiByte(65001, 0, psz, -1, pszUtf8Name, cb, nullptr, nullptr) <= 0)
        pszUtf8Name[0] = 0;
}

STUnitConstant::STUnitConstant(CXCompiledUnit *pOwner, BYTE bAccessByte)
    : STUnitMember(pOwner, UNIT_MEMBER_CONSTANT, bAccessByte)
{
    CXVmValue::Init(&Value);
}

STUnitLink::STUnitLink(CXCompiledUnit *pLinked, DWORD dwOffset, BYTE bAccessByte)
    : pUnit(pLinked), nBaseOffset(dwOffset), bAccess(bAccessByte)
{
    // The link owns one reference on the linked unit from here until its destructor, so a base
    // cannot go away while a unit derived from it still links to it. pLinked must not be null.
    pUnit->AddRef();
}

STUnitLink::~STUnitLink()
{
    pUnit->ReleaseRef();
}

void STUnitLink::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

// Replaces the names of a record as a whole. Both copies are made before the old strings are
// freed, so when memory runs out the record keeps its former names and false is returned. Missing
// names are stored as empty strings.
bool AssignElementNames(STUnitMember *pRecord, CXNameKey *pKey)
{
    const WCHAR *pszNorm = pKey->Normalised();
    WCHAR *pszName = pszDuplicate(pKey->Text() ? pKey->Text() : u"");
    WCHAR *pszNormCopy = pszDuplicate(pszNorm ? pszNorm : u"");
    if (!pszName || !pszNormCopy) {
        std::free(pszName);
        std::free(pszNormCopy);
        return false;
    }
    std::free(pRecord->pszName);
    std::free(pRecord->pszNormName);
    pRecord->pszName = pszName;
    pRecord->pszNormName = pszNormCopy;
    // Reads pszName, so it must come after the new pointer is in place.
    pRecord->SetUtf8Name();
    return true;
}

/* ---- Lifetime ----------------------------------------------------------------------------- */

CXCompiledUnit::CXCompiledUnit(const WCHAR *pszNameIn)
{
    if (pszNameIn && (!pszName || !pszName[0]))
        pszName = pszDuplicate(pszNameIn);
    // The set is keyed by the IXCompiledUnit address that this conversion yields, the same kind of
    // pointer that FromInterface later tests.
    NoteLiveUnit(this, true);
}

CXCompiledUnit::~CXCompiledUnit()
{
    // Unlisting comes first, so FromInterface refuses the unit before its contents are torn down.
    NoteLiveUnit(this, false);
    /* Out of the Derived lists of the bases first: a failed load may drop a unit that a base
     * already lists. */
    for (STUnitLink *pLink : Links) {
        // Derived holds plain pointers without references, so they must be removed by hand, and
        // before the links are deleted: deleting a link may release the last reference to the base
        // and destroy the list being edited.
        std::vector<CXCompiledUnit *> &derived = pLink->pUnit->Derived;
        // Removes all entries for this unit at once; if the same base is linked twice, the second
        // pass simply finds nothing.
        derived.erase(std::remove(derived.begin(), derived.end(), this), derived.end());
    }
    DeleteAll(Links);
    DeleteAll(Fields);
    DeleteAll(Properties);
    DeleteAll(Methods);
    DeleteAll(Constants);
    DeleteAll(OtherMembers);
    Attributes.Release();
    std::free(pszName);
    std::free(pszNormName);
    std::free(pszQualifiedName);
}

void CXCompiledUnit::DeleteThis(int nFree)
{
    if (nFree)
        delete this;
}

void CXCompiledUnit::ReleaseRef()
{
    // A count already at zero is left alone, so it cannot wrap round. Only the step from 1 to 0
    // deletes the unit.
    if (m_nRefCount && --m_nRefCount == 0)
        DeleteThis(1);
}

const void *CXCompiledUnit::ClassTag()
{
    return &kUnitClassTag;
}

const void *CXCompiledUnit::GetClassTag()
{
    return ClassTag();
}

CXCompiledUnit *CXCompiledUnit::FromInterface(IXCompiledUnit *pUnit)
{
    // The order of the tests matters: GetClassTag is a call through the object and may only be
    // made once the address is known to be a live unit.
    if (!pUnit || !bLiveUnit(pUnit) || pUnit->GetClassTag() != ClassTag())
        return nullptr;
    return static_cast<CXCompiledUnit *>(pUnit);
}

const WCHAR *CXCompiledUnit::GetName()
{
    return pszName ? pszName : u"";
}

// The string is freed and rebuilt on each call, so a pointer from an earlier call is invalid after
// the next one. Callers that need it longer must copy it.
const WCHAR *CXCompiledUnit::GetQualifiedName()
{
    std::free(pszQualifiedName);
    pszQualifiedName = pszName ? pszDuplicate(pszName) : nullptr;
    return pszQualifiedName ? pszQualifiedName : u"";
}

const WCHAR *CXCompiledUnit::NormName()
{
    // Computed on first use and then kept; a later change of pszName does not refresh it. If the
    // copy fails the pointer stays null, an empty string is returned and the next call tries
    // again.
    if (!pszNormName) {
        CXIdentifierKey key(GetName());
        pszNormName = pszDuplicate(key.Normalised());
    }
    return pszNormName ? pszNormName : u"";
}

/* ---- Building ----------------------------------------------------------------------------- */

void ReleaseMemberType(CXTypeDesc *pType, bool bSelfType)
{
    // bSelfType must be the result CopyMemberType gave for this very type. Leaving the payload in
    // place would make Release give up a reference that was already handed back.
    if (bSelfType)
        pType->payload = 0; /* no reference was held */
    CXTypeDesc::Release(pType);
}

// Copies a type into a member and returns true when that type is this unit itself, as in a class
// with a member of its own type. The caller must store the result for ReleaseMemberType.
bool CXCompiledUnit::CopyMemberType(CXTypeDesc *pDst, const CXTypeDesc *pType)
{
    CXTypeDesc::Copy(pDst, pType);
    if (!CXTypeDesc::bCountedKind(pDst->wKind) || pDst->pPayload() != static_cast<CXTypePayload *>(this))
        return false;
    // Takes back the reference the copy added: a count of 1 goes to 2 and returns to 1. Otherwise
    // the unit would keep itself alive through its own member. A plain decrement is used because
    // ReleaseRef could delete the unit here.
    --m_nRefCount;
    return true;
}

// Appends a field without looking for an existing one of the same name. dwOffset is stored as
// given and is not derived from the running sizes. The unit owns the record returned.
STUnitField *CXCompiledUnit::AddMember(CXNameKey *pKey, BYTE bAccess, DWORD dwOffset, const CXTypeDesc *pType)
{
    STUnitField *p = new (std::nothrow) STUnitField(this, bAccess);
    if (!p)
        return nullptr;
    if (!AssignElementNames(p, pKey)) {
        p->DeleteThis(1);
        return nullptr;
    }
    p->bSelfType = CopyMemberType(&p->Type, pType);
    p->nOffset = dwOffset;
    Fields.push_back(p);
    const DWORD nTypeSize = CXTypeDesc::Size(&p->Type);
    // Shared fields count towards nSharedSize only. With nSize at 12, an 8-byte field makes it 20,
    // while a shared one leaves it at 12; no padding is added.
    if (bAccess & ACCESS_SHARED)
        nSharedSize += nTypeSize;
    else
        nSize += nTypeSize;
    return p;
}

STUnitProperty *CXCompiledUnit::AddProperty(CXNameKey *pKey, DWORD dwId1, DWORD dwId2, const CXTypeDesc *pType)
{
    // A duplicate is refused with null, the same result as running out of memory. Only this unit's
    // own properties are searched, so one with the name of a base property is accepted and hides
    // it in the recursive lookups.
    if (FindProperty(pKey->Normalised(), pKey->Text()))
        return nullptr;
    STUnitProperty *p = new (std::nothrow) STUnitProperty(this);
    if (!p)
        return nullptr;
    if (!AssignElementNames(p, pKey)) {
        p->DeleteThis(1);
        return nullptr;
    }
    p->bSelfType = CopyMemberType(&p->Type, pType);
    p->dwId1 = dwId1;
    p->dwId2 = dwId2;
    Properties.push_back(p);
    return p;
}

STUnitMethod *CXCompiledUnit::AddMethod(CXNameKey *pKey, BYTE bAccess, DWORD dwId1, DWORD dwId2, DWORD dwKindWord)
{
    // Adding a name twice is not an error: the existing record is returned with its ids, access
    // and kind unchanged, and the new arguments are dropped.
    if (STUnitMethod *pOld = FindMethod(pKey->Normalised()))
        return pOld;
    STUnitMethod *p = new (std::nothrow) STUnitMethod(this, bAccess);
    if (!p)
        return nullptr;
    if (!AssignElementNames(p, pKey)) {
        p->DeleteThis(1);
        return nullptr;
    }
    p->dwId1 = dwId1;
    p->dwId2 = dwId2;
    p->dwMethodKind = dwKindWord;
    // The kind sits in the upper 16 bits, while the whole word is kept in dwMethodKind.
    // pConstructor and pDestructor merely point at records owned by Methods, and a later method of
    // the same kind takes the place of the earlier one.
    if ((dwKindWord >> 16) == METHOD_KIND_CONSTRUCTOR)
        pConstructor = p;
    else if ((dwKindWord >> 16) == METHOD_KIND_DESTRUCTOR)
        pDestructor = p;
    Methods.push_back(p);
    return p;
}

STUnitOtherMember *CXCompiledUnit::AddOtherMember(CXNameKey *pKey, DWORD dwMemberKind, BYTE bAccess, DWORD dwRole)
{
    STUnitOtherMember *p = new (std::nothrow) STUnitOtherMember(this, dwMemberKind, bAccess, dwRole);
    if (!p)
        return nullptr;
    if (!AssignElementNames(p, pKey)) {
        p->DeleteThis(1);
        return nullptr;
    }
    OtherMembers.push_back(p);
    return p;
}

void CXCompiledUnit::SetOtherMemberType(STUnitOtherMember *pMember, const CXTypeDesc *pType)
{
    // The old type has to go first, while bSelfType still describes it. pType must therefore not
    // point at the member's own Type, which is released before it is read.
    ReleaseMemberType(&pMember->Type, pMember->bSelfType);
    pMember->bSelfType = CopyMemberType(&pMember->Type, pType);
}

// The result points into the member and lives no longer than it does. Constants and methods give
// null, and so does an other member whose type has not been set.
const CXTypeDesc *MemberType(const STUnitMember *pMember)
{
    if (const auto *p = dynamic_cast<const STUnitField *>(pMember))
        return &p->Type;
    if (const auto *p = dynamic_cast<const STUnitProperty *>(pMember))
        return &p->Type;
    if (const auto *p = dynamic_cast<const STUnitOtherMember *>(pMember))
        return p->Type.wKind ? &p->Type : nullptr;
    return nullptr;
}

STUnitLink *CXCompiledUnit::AddLink(CXCompiledUnit *pOther, BYTE bAccess, DWORD dwOffset)
{
    STUnitLink *p = new (std::nothrow) STUnitLink(pOther, dwOffset, bAccess);
    if (!p)
        return nullptr;
    Links.push_back(p);
    // The size of the base is taken as it stands now, so fields added to the base later are not
    // counted here. A unit of 8 linked to a base of 16 ends with nSize 24 and nBaseSize 16. Shared
    // sizes are not carried over.
    nSize += pOther->nSize;
    nBaseSize += pOther->nSize;
    return p;
}

// A unit reaches itself, which is why AddBase also refuses a unit as its own base. The walk ends
// only because the links form no cycle, the rule AddBase enforces.
bool CXCompiledUnit::bReaches(const CXCompiledUnit *pOther) const
{
    if (this == pOther)
        return true;
    for (const STUnitLink *pLink : Links)
        if (pLink->pUnit->bReaches(pOther))
            return true;
    return false;
}

int CXCompiledUnit::AddBase(IXCompiledUnit *pBaseUnit, BYTE bAccess, DWORD dwOffset)
{
    CXCompiledUnit *pBase = static_cast<CXCompiledUnit *>(pBaseUnit);
    /* A base that reaches this unit would make every recursive lookup loop. */
    if (!pBase || pBase->bReaches(this))
        return 0;
    // Listed before the link is made, so that on failure the entry is still the last one and
    // pop_back removes exactly it. If B already derives from A, giving A the base B fails above,
    // because B reaches A.
    pBase->Derived.push_back(this);
    if (!AddLink(pBase, bAccess, dwOffset)) {
        pBase->Derived.pop_back();
        return 0;
    }
    return 1;
}

/* ---- Own arrays --------------------------------------------------------------------------- */

STUnitField *CXCompiledUnit::FindElement(const WCHAR *pszNorm, const WCHAR *pszWritten)
{
    return m_fieldIndex.Find(Fields, STMemberName(pszNorm), STMemberName(pszWritten));
}

STUnitProperty *CXCompiledUnit::FindProperty(const WCHAR *pszNorm, const WCHAR *pszWritten)
{
    return m_propertyIndex.Find(Properties, STMemberName(pszNorm), STMemberName(pszWritten));
}

STUnitConstant *CXCompiledUnit::FindConstant(const WCHAR *pszNorm, const WCHAR *pszWritten)
{
    return m_constantIndex.Find(Constants, STMemberName(pszNorm), STMemberName(pszWritten));
}

STUnitMethod *CXCompiledUnit::FindMethod(const WCHAR *pszNorm)
{
    return m_methodIndex.Find(Methods, STMemberName(pszNorm), STMemberName());
}

/* ---- Recursive lookups -------------------------------------------------------------------- */

STUnitField *CXCompiledUnit::FindElementRecursive(const WCHAR *pszNorm)
{
    if (STUnitField *p = FindElement(pszNorm, nullptr))
        return p;
    // Depth first: everything behind one link is searched before the next link, in the order the
    // links were added. A unit's own field hides those of its bases.
    for (STUnitLink *pLink : Links)
        if (STUnitField *p = pLink->pUnit->FindElementRecursive(pszNorm))
            return p;
    return nullptr;
}

// On entry *pbAccess holds the caller's context, on success the resulting access; when nothing is
// found it is left as it was. The names are wrapped once here and reused by every unit on the way
// down.
STUnitMember *CXCompiledUnit::FindFieldRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName)
{
    return FieldThroughLinks(STMemberName(pKey->Normalised()),
                             bByWrittenName ? STMemberName(pKey->Text()) : STMemberName(), pbAccess);
}

STUnitField *CXCompiledUnit::FieldThroughLinks(const STMemberName &norm, const STMemberName &written, BYTE *pbAccess)
{
    if (STUnitField *p = m_fieldIndex.Find(Fields, norm, written)) {
        *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
        return p;
    }
    // Each link starts again from the byte this unit was entered with, so a branch that finds
    // nothing cannot affect the next. Context 3 through a level 2 link stays 3, and a member with
    // access 5 behind it is then reported as 5.
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (STUnitField *p = pLink->pUnit->FieldThroughLinks(norm, written, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

STUnitProperty *CXCompiledUnit::FindPropertyRecursive(CXNameKey *pKey, BYTE *pbAccess, BYTE *pbRead, BYTE *pbWrite,
                                                      int bByWrittenName)
{
    return PropertyThroughLinks(STMemberName(pKey->Normalised()),
                                bByWrittenName ? STMemberName(pKey->Text()) : STMemberName(), pbAccess, pbRead,
                                pbWrite);
}

// Works like FieldThroughLinks but carries three independent bytes, for general, read and write
// access. All are combined with the same link at each step and written back together only when the
// property is found.
STUnitProperty *CXCompiledUnit::PropertyThroughLinks(const STMemberName &norm, const STMemberName &written,
                                                     BYTE *pbAccess, BYTE *pbRead, BYTE *pbWrite)
{
    if (STUnitProperty *p = m_propertyIndex.Find(Properties, norm, written)) {
        *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
        *pbRead = CombineMemberAccess(*pbRead, p->bReadAccess);
        *pbWrite = CombineMemberAccess(*pbWrite, p->bWriteAccess);
        return p;
    }
    const BYTE bOwn = *pbAccess, bOwnRead = *pbRead, bOwnWrite = *pbWrite;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        BYTE r = CombineLinkAccess(bOwnRead, pLink->bAccess);
        BYTE w = CombineLinkAccess(bOwnWrite, pLink->bAccess);
        if (STUnitProperty *p = pLink->pUnit->PropertyThroughLinks(norm, written, &b, &r, &w)) {
            *pbAccess = b;
            *pbRead = r;
            *pbWrite = w;
            return p;
        }
    }
    return nullptr;
}

STUnitMember *CXCompiledUnit::FindMethodWithAccess(CXNameKey *pKey, BYTE *pbAccess)
{
    return FindMethodRecursive(pKey, pbAccess);
}

// Methods are looked up by normalised name only; unlike fields there is no choice of the written
// name.
STUnitMember *CXCompiledUnit::FindMethodRecursive(CXNameKey *pKey, BYTE *pbAccess)
{
    return MethodThroughLinks(STMemberName(pKey->Normalised()), pbAccess);
}

STUnitMethod *CXCompiledUnit::MethodThroughLinks(const STMemberName &norm, BYTE *pbAccess)
{
    if (STUnitMethod *p = m_methodIndex.Find(Methods, norm, STMemberName())) {
        *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
        return p;
    }
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (STUnitMethod *p = pLink->pUnit->MethodThroughLinks(norm, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

STUnitMember *CXCompiledUnit::FindConstantRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName)
{
    return ConstantThroughLinks(STMemberName(pKey->Normalised()),
                                bByWrittenName ? STMemberName(pKey->Text()) : STMemberName(), pbAccess);
}

STUnitConstant *CXCompiledUnit::ConstantThroughLinks(const STMemberName &norm, const STMemberName &written,
                                                     BYTE *pbAccess)
{
    if (STUnitConstant *p = m_constantIndex.Find(Constants, norm, written)) {
        *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
        return p;
    }
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (STUnitConstant *p = pLink->pUnit->ConstantThroughLinks(norm, written, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

STUnitMember *CXCompiledUnit::FindOtherMemberByRole(DWORD dwRole, BYTE *pbAccess)
{
    // A plain scan, since roles have no index. AddOtherMember does not reject duplicates, so the
    // first member added with the role wins, and own members come before those of the bases.
    for (STUnitOtherMember *p : OtherMembers) {
        if (p->dwRole == dwRole) {
            *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
            return p;
        }
    }
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (STUnitMember *p = pLink->pUnit->FindOtherMemberByRole(dwRole, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

STUnitMember *CXCompiledUnit::FindOtherMember(CXNameKey *pKey, BYTE *pbAccess)
{
    if (STUnitOtherMember *p = m_otherIndex.Find(OtherMembers, STMemberName(pKey->Normalised()), STMemberName())) {
        *pbAccess = CombineMemberAccess(*pbAccess, p->bAccess);
        return p;
    }
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (STUnitMember *p = pLink->pUnit->FindOtherMember(pKey, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

// Compares names of units, not of members: the result is this unit or one of its direct or
// indirect bases. A match on the unit itself leaves *pbAccess alone, so only the links passed
// through change it.
CXCompiledUnit *CXCompiledUnit::FindMemberRecursive(CXNameKey *pKey, BYTE *pbAccess)
{
    if (SameText(NormName(), pKey->Normalised()))
        return this;
    const BYTE bOwn = *pbAccess;
    for (STUnitLink *pLink : Links) {
        BYTE b = CombineLinkAccess(bOwn, pLink->bAccess);
        if (CXCompiledUnit *p = pLink->pUnit->FindMemberRecursive(pKey, &b)) {
            *pbAccess = b;
            return p;
        }
    }
    return nullptr;
}

// Adds up the offsets along the first path that leads to pOther: a base at 8 that holds the wanted
// unit at 4 gives 12. When 0 is returned, *pdwOffset has not been written.
int CXCompiledUnit::FindBaseOffset(CXCompiledUnit *pOther, DWORD *pdwOffset)
{
    if (this == pOther) {
        *pdwOffset = 0;
        return 1;
    }
    for (STUnitLink *pLink : Links) {
        DWORD dwInner = 0;
        if (pLink->pUnit->FindBaseOffset(pOther, &dwInner)) {
            *pdwOffset = pLink->nBaseOffset + dwInner;
            return 1;
        }
    }
    return 0;
}

// Counts units on the path, both ends included: 1 for the unit itself, 2 for a direct base, 3 for
// a base of that one. This leaves 0 free to mean unrelated. The first link that leads there
// decides, even if a later one is shorter.
DWORD CXCompiledUnit::DerivationDistance(CXCompiledUnit *pOther)
{
    if (this == pOther)
        return 1;
    for (STUnitLink *pLink : Links) {
        const DWORD n = pLink->pUnit->DerivationDistance(pOther);
        if (n)
            return n + 1;
    }
    return 0;
}

/* ---- As a payload ------------------------------------------------------------------------- */

void CXCompiledUnit::Write(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    // pContext must have been passed as an IXTypeStreamContext pointer, or null, because the cast
    // from void cannot check or adjust it. The same holds for Read.
    Save(pBuffer, dwFlags, static_cast<IXTypeStreamContext *>(pContext));
}

int CXCompiledUnit::Read(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    return Load(pBuffer, dwFlags, static_cast<IXTypeStreamContext *>(pContext));
}

// A unit adds no envelope of its own: the leading word is ignored and the output is the same as
// from Write. ReadEnveloped mirrors this, so the two must change together.
void CXCompiledUnit::WriteEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext)
{
    Write(pBuffer, dwFlags, pContext);
}

int CXCompiledUnit::ReadEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext, DWORD)
{
    return Read(pBuffer, dwFlags, pContext);
}

// Writes the number 1 and a name instead of the unit's contents. A given context decides the name,
// and if it returns null an empty string is written; GetName is used only when there is no
// context.
void CXCompiledUnit::SaveReference(CXBinaryBuffer *pBuffer, IXTypeStreamContext *pContext)
{
    pBuffer->WriteU32(1);
    const WCHAR *psz = pContext ? pContext->GetClassName(static_cast<CXTypePayload *>(this)) : GetName();
    pBuffer->WriteString(psz ? psz : u"");
}
