/*
 * CXCompiledUnit: an aggregate type -- a structure or composite that dynamic code declares, or a
 * class of the running program the host hands over through the same table.  A unit holds its
 * links (included or base units, each holding one reference), its members (fields, properties,
 * methods, constants, and further members only the host fills), their access bytes and layout
 * offsets, and its sizes.  Name resolution asks it for members through recursive lookups that
 * also combine the caller's access byte along each link.
 *
 * Access bytes: bits 1-3 the level (2 public, 4 protected, 8 private); bit 0 restricted writing
 * (in a member) or a writing access (in a context); 16 the context levels 20 and 24; 32 a
 * context that can no longer reach non-shared members; 64 a shared member; 128 a method called
 * by name.  A combined answer of 2 or 3 grants the member, 4, 5, 8, 9 name the refusing level.
 *
 * Units are reference counted (the creator takes the first reference) and may be saved and
 * loaded (CompiledUnitSave.cpp).  A member typed by its own unit holds no reference on it, so
 * a self-referencing structure still goes away with its last outside reference.  A unit never links to a unit that reaches it: AddBase refuses
 * such a link, so the recursive lookups always end.  A unit that goes away takes itself out of
 * its bases' Derived lists.
 */
#ifndef KP_COMPILER_COMPILEDUNIT_H
#define KP_COMPILER_COMPILEDUNIT_H

#include "session/AttributeHolder.h"
#include "session/TypeDesc.h"

#include "VmValue.h"
#include "vmcompiler.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

class CXCompiledUnit;

/* A name as the member indexes look it up: its text and its hash, worked out once for a whole
 * recursive lookup rather than again in every unit along the links.  A null text is no name.
 * Length and hash come from one pass that takes four characters (one 64-bit word) a step: a
 * multiply-and-shift per word, the terminator found by the word's zero lanes, then one mix so
 * that the low bits the tables mask with depend on every character. */
struct STMemberName {
    std::u16string_view text;
    size_t nHash = 0;
    bool bNull = true;

    STMemberName() = default;
    explicit STMemberName(const WCHAR *psz)
    {
        if (!psz)
            return;
        const uint64_t kLanes = 0x0001000100010001ull;
        uint64_t h = 0;
        size_t n = 0;
        for (;; n += 4) {
            const uint64_t w = FourAt(psz + n);
            const uint64_t zeros = (w - kLanes) & ~w & (kLanes << 15);
            if (zeros == 0) {
                h = Step(h, w);
                continue;
            }
            /* The first zero lane ends the text; the lanes before it are its last characters. */
            const int nBits = __builtin_ctzll(zeros) - 15;
            n += size_t(nBits / 16);
            h = Step(h, nBits ? w & (~uint64_t(0) >> (64 - nBits)) : 0);
            break;
        }
        h ^= n;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        text = std::u16string_view(psz, n);
        nHash = size_t(h);
        bNull = false;
    }

    /* Member names are short: comparing words in place beats a call to memcmp, which a hit
     * always makes once the hashes agree. */
    bool bSameText(std::u16string_view other) const
    {
        const size_t n = text.size();
        if (other.size() != n)
            return false;
        const WCHAR *a = other.data(), *b = text.data();
        size_t i = 0;
        for (; i + 4 <= n; i += 4)
            if (Word(a + i) != Word(b + i))
                return false;
        for (; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

private:
    static uint64_t Word(const WCHAR *p)
    {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    /* The four characters at p, read as one word while it stays within p's page: past a text's
     * terminator the word's lanes are never used, and a read that would cross into the next
     * page (which the text may not reach) takes the characters one at a time up to the
     * terminator instead.  The address sanitizer is told that the reads past the end are meant. */
    __attribute__((no_sanitize_address)) static uint64_t FourAt(const WCHAR *p)
    {
        uint64_t w = 0;
        if ((reinterpret_cast<uintptr_t>(p) & 4095) <= 4096 - sizeof(uint64_t)) {
            std::memcpy(&w, p, sizeof w);
            return w;
        }
        for (int k = 0; k < 4 && p[k] != 0; ++k)
            w |= uint64_t(p[k]) << (16 * k);
        return w;
    }
    static uint64_t Step(uint64_t h, uint64_t w)
    {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }
};

/* An index beside one of a unit's record arrays: the first record of each written and each
 * normalised name, so that a lookup answers what a scan in array order would.  It follows the
 * array by its length: records appended since the last lookup are taken in then.  Each name
 * table is open-addressed (a power-of-two run of slots, at most half full, probed in turn): a
 * hit costs the name's hash, usually one slot and one text comparison. */
template <class T>
class CXMemberIndex {
public:
    T *Find(const std::vector<T *> &records, const STMemberName &norm, const STMemberName &written)
    {
        if (records.size() != m_nIndexed)
            Follow(records);
        if (m_nIndexed == 0)
            return nullptr;
        if (!written.bNull)
            if (T *p = Lookup(m_written, written))
                return p;
        return norm.bNull ? nullptr : Lookup(m_norm, norm);
    }

private:
    struct STSlot {
        size_t nHash;
        std::u16string_view text;
        T *p; /* null: a free slot */
    };
    struct STTable {
        std::vector<STSlot> slots;
        size_t nUsed = 0;
    };

    static T *Lookup(const STTable &table, const STMemberName &name)
    {
        if (table.slots.empty())
            return nullptr;
        const size_t nMask = table.slots.size() - 1;
        for (size_t i = name.nHash & nMask;; i = (i + 1) & nMask) {
            const STSlot &slot = table.slots[i];
            if (!slot.p)
                return nullptr;
            if (slot.nHash == name.nHash && name.bSameText(slot.text))
                return slot.p;
        }
    }

    /* Keeps the first record of a name: a later one of the same name is never found first. */
    static void Insert(STTable &table, const STMemberName &name, T *p)
    {
        if ((table.nUsed + 1) * 2 > table.slots.size()) {
            std::vector<STSlot> old;
            old.swap(table.slots);
            table.slots.assign(old.empty() ? 16 : old.size() * 2, STSlot{0, {}, nullptr});
            table.nUsed = 0;
            for (const STSlot &slot : old)
                if (slot.p)
                    Place(table, slot);
        }
        if (!Lookup(table, name))
            Place(table, STSlot{name.nHash, name.text, p});
    }

    static void Place(STTable &table, const STSlot &entry)
    {
        const size_t nMask = table.slots.size() - 1;
        size_t i = entry.nHash & nMask;
        while (table.slots[i].p)
            i = (i + 1) & nMask;
        table.slots[i] = entry;
        ++table.nUsed;
    }

    void Follow(const std::vector<T *> &records)
    {
        if (records.size() < m_nIndexed) {
            m_written = STTable();
            m_norm = STTable();
            m_nIndexed = 0;
        }
        for (; m_nIndexed < records.size(); ++m_nIndexed) {
            T *p = records[m_nIndexed];
            if (p->pszName)
                Insert(m_written, STMemberName(p->pszName), p);
            if (p->pszNormName)
                Insert(m_norm, STMemberName(p->pszNormName), p);
        }
    }

    size_t m_nIndexed = 0;
    STTable m_written;
    STTable m_norm;
};

enum : DWORD {
    UNIT_MEMBER_FIELD = 1,
    UNIT_MEMBER_METHOD = 2,
    UNIT_MEMBER_CONSTANT = 3,
    UNIT_MEMBER_PROPERTY = 12,
};

enum : BYTE {
    ACCESS_WRITE = 0x01,
    ACCESS_PUBLIC = 0x02,
    ACCESS_PROTECTED = 0x04,
    ACCESS_PRIVATE = 0x08,
    ACCESS_LEVEL_MASK = 0x0E,
    ACCESS_CONTEXT_LEVEL = 0x10,
    ACCESS_SHARED_ONLY = 0x20,
    ACCESS_SHARED = 0x40,
    ACCESS_BY_NAME = 0x80,
};

enum : DWORD {
    UNIT_FLAG_DECLARED = 1,
    UNIT_FLAG_SAVING = 2,
    METHOD_KIND_CONSTRUCTOR = 9,  /* in the high half of the kind word */
    METHOD_KIND_DESTRUCTOR = 10,
};

/* The head every member record shares; the three operations stand in their slot order. */
struct STUnitMember {
    STUnitMember(CXCompiledUnit *pOwner, DWORD dwMemberKind, BYTE bAccessByte)
        : pUnit(pOwner), dwKind(dwMemberKind), bAccess(bAccessByte) {}
    STUnitMember(const STUnitMember &) = delete;
    STUnitMember &operator=(const STUnitMember &) = delete;

    virtual int IsMember() { return 1; }           /* 0 */
    virtual void DeleteThis(int nFree);            /* 1 */
    virtual void SetUtf8Name();                    /* 2: from the name */

    CXCompiledUnit *pUnit;
    DWORD dwKind;
    WCHAR *pszName = nullptr;
    WCHAR *pszNormName = nullptr;
    char *pszUtf8Name = nullptr;
    BYTE bAccess;
    DWORD dwWord = 0;
    CXAttributeHolder Attributes;
    /* The platforms refusing the member, as the host describes its own members (the platform
     * check reads them); 0, 0 for the members compiled code declares, which are available
     * everywhere. */
    DWORD adwAvailability[2] = {0, 0};

protected:
    virtual ~STUnitMember();
};

/* A member whose type is its own unit (a node pointing to the next node) holds no reference
 * on it: the unit would otherwise keep itself alive.  bSelfType marks such a type. */
void ReleaseMemberType(CXTypeDesc *pType, bool bSelfType);

struct STUnitField final : STUnitMember {
    STUnitField(CXCompiledUnit *pOwner, BYTE bAccessByte) : STUnitMember(pOwner, UNIT_MEMBER_FIELD, bAccessByte) {}
    CXTypeDesc Type = {0, 0};
    DWORD nOffset = 0;
    bool bSelfType = false;

private:
    ~STUnitField() override { ReleaseMemberType(&Type, bSelfType); }
};

struct STUnitProperty final : STUnitMember {
    explicit STUnitProperty(CXCompiledUnit *pOwner) : STUnitMember(pOwner, UNIT_MEMBER_PROPERTY, ACCESS_PUBLIC) {}
    CXTypeDesc Type = {0, 0};
    BYTE bReadAccess = ACCESS_PUBLIC;
    BYTE bWriteAccess = ACCESS_PUBLIC;
    DWORD dwId1 = 0;
    DWORD dwId2 = 0;
    DWORD dwPropertyWord = 0;
    bool bSelfType = false;

private:
    ~STUnitProperty() override { ReleaseMemberType(&Type, bSelfType); }
};

/* One 16-byte sub-item of a method (kept as it stands; the loader keeps none). */
struct STMethodSubItem {
    DWORD adw[4];
};

struct STUnitMethod final : STUnitMember {
    STUnitMethod(CXCompiledUnit *pOwner, BYTE bAccessByte) : STUnitMember(pOwner, UNIT_MEMBER_METHOD, bAccessByte) {}
    DWORD dwId1 = 0;
    DWORD dwId2 = 0;
    DWORD dwMethodKind = 0;
    std::vector<STMethodSubItem> *pSubItems = nullptr; /* created on load */

private:
    ~STUnitMethod() override { delete pSubItems; }
};

struct STUnitConstant final : STUnitMember {
    STUnitConstant(CXCompiledUnit *pOwner, BYTE bAccessByte);
    CXVmValue Value;

private:
    ~STUnitConstant() override { CXVmValue::Clear(&Value); }
};

/* A member of a further kind (4-11, 17-20) that only the host fills, found by its role.  Its
 * type is what the member gives (a by-name reader's value, an indexer's element; kind 0 when
 * the host gives none, read as undetermined); an indexer may be marked as the class's default
 * one, which a single index takes before the others. */
struct STUnitOtherMember final : STUnitMember {
    STUnitOtherMember(CXCompiledUnit *pOwner, DWORD dwMemberKind, BYTE bAccessByte, DWORD dwRoleWord)
        : STUnitMember(pOwner, dwMemberKind, bAccessByte), dwRole(dwRoleWord) {}
    DWORD dwRole;
    CXTypeDesc Type = {0, 0};
    bool bSelfType = false;
    bool bDefaultIndexer = false;

private:
    ~STUnitOtherMember() override { ReleaseMemberType(&Type, bSelfType); }
};

/* The type a member gives (field, property or further member), or null for one without a
 * type (methods, constants). */
const CXTypeDesc *MemberType(const STUnitMember *pMember);

/* A link to an included or base unit; it holds one reference on that unit. */
struct STUnitLink {
    STUnitLink(CXCompiledUnit *pLinked, DWORD dwOffset, BYTE bAccessByte);
    STUnitLink(const STUnitLink &) = delete;
    STUnitLink &operator=(const STUnitLink &) = delete;
    virtual void DeleteThis(int nFree);

    CXCompiledUnit *pUnit;
    DWORD nBaseOffset;
    BYTE bAccess;

protected:
    virtual ~STUnitLink();
};

/* The access tables: the context byte through a link, and a member seen from a context. */
BYTE CombineLinkAccess(BYTE bContext, BYTE bLink);
BYTE CombineMemberAccess(BYTE bContext, BYTE bMember);

class CXCompiledUnit : public CXTypePayload, public IXCompiledUnit {
public:
    /* An empty unit named by a copy of the name (none when null); reference count 0. */
    explicit CXCompiledUnit(const WCHAR *pszName);
    CXCompiledUnit(const CXCompiledUnit &) = delete;
    CXCompiledUnit &operator=(const CXCompiledUnit &) = delete;

    /* ---- The payload's operations (a structure type's payload is its unit) ---- */
    DWORD Size() override { return nSize; }
    DWORD LayoutSize(DWORD, BOOL) override { return nSize; }
    void Write(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int Read(CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int NeedsEnvelope(WORD) override { return 0; }
    void WriteEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext) override;
    int ReadEnveloped(WORD, CXBinaryBuffer *pBuffer, DWORD dwFlags, void *pContext, DWORD) override;
    void DeleteThis(int nFree) override;

    /* ---- The unit's table ---- */
    DWORD GetSize() override { return nSize; }
    DWORD GetSize1() override { return nSize; }
    void Save(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext) override;
    int Load(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext) override;
    INT_PTR Slot4() override { return 0; }
    void SaveReference(CXBinaryBuffer *pBuffer, IXTypeStreamContext *pContext) override;
    INT_PTR Slot6() override { return 0; }
    const void *GetClassTag() override;
    const WCHAR *GetName() override;
    const WCHAR *GetQualifiedName() override;
    STUnitMember *FindFieldRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName) override;
    STUnitProperty *FindPropertyRecursive(CXNameKey *pKey, BYTE *pbAccess, BYTE *pbRead, BYTE *pbWrite,
                                          int bByWrittenName) override;
    STUnitMember *FindMethodWithAccess(CXNameKey *pKey, BYTE *pbAccess) override;
    STUnitMember *FindConstantRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName) override;
    STUnitMember *FindOtherMemberByRole(DWORD dwRole, BYTE *pbAccess) override;
    STUnitMember *FindOtherMember(CXNameKey *pKey, BYTE *pbAccess) override;
    INT_PTR Slot17() override { return 0; }
    int AddBase(IXCompiledUnit *pBase, BYTE bAccess, DWORD dwOffset) override;
    INT_PTR Slot19() override { return 0; }
    INT_PTR Slot20() override { return 0; }
    STUnitMember *FindMethodRecursive(CXNameKey *pKey, BYTE *pbAccess) override;
    const WCHAR *Slot22() override { return u""; }
    void Slot23() override {}

    /* ---- Reference counting (the payload's count) ---- */
    void AddRef() { ++m_nRefCount; }
    void ReleaseRef();

    /* ---- Building ---- */
    STUnitField *AddMember(CXNameKey *pKey, BYTE bAccess, DWORD dwOffset, const CXTypeDesc *pType);
    STUnitProperty *AddProperty(CXNameKey *pKey, DWORD dwId1, DWORD dwId2, const CXTypeDesc *pType);
    STUnitMethod *AddMethod(CXNameKey *pKey, BYTE bAccess, DWORD dwId1, DWORD dwId2, DWORD dwKindWord);
    STUnitLink *AddLink(CXCompiledUnit *pOther, BYTE bAccess, DWORD dwOffset);
    /* Adds a record of a further kind (the host's own members). */
    STUnitOtherMember *AddOtherMember(CXNameKey *pKey, DWORD dwMemberKind, BYTE bAccess, DWORD dwRole);
    /* Gives such a member its type (a type naming this unit holds no reference on it). */
    void SetOtherMemberType(STUnitOtherMember *pMember, const CXTypeDesc *pType);

    /* ---- Own arrays ---- */
    STUnitField *FindElement(const WCHAR *pszNorm, const WCHAR *pszWritten);
    STUnitProperty *FindProperty(const WCHAR *pszNorm, const WCHAR *pszWritten);
    STUnitConstant *FindConstant(const WCHAR *pszNorm, const WCHAR *pszWritten);
    STUnitMethod *FindMethod(const WCHAR *pszNorm);

    STUnitField *FindElementRecursive(const WCHAR *pszNorm);
    CXCompiledUnit *FindMemberRecursive(CXNameKey *pKey, BYTE *pbAccess);
    int FindBaseOffset(CXCompiledUnit *pOther, DWORD *pdwOffset);
    DWORD DerivationDistance(CXCompiledUnit *pOther);
    /* Whether this unit is the other or reaches it through its links. */
    bool bReaches(const CXCompiledUnit *pOther) const;

    /* The address the kind table identifies units by. */
    static const void *ClassTag();
    /* The unit behind a table the host handed over, when it is one of ours (its class tag
     * says so); null otherwise: another module's unit is no payload this side can count. */
    static CXCompiledUnit *FromInterface(IXCompiledUnit *pUnit);

    /* ---- Members in their documented order ---- */
    WCHAR *pszName = nullptr;
    WCHAR *pszNormName = nullptr;
    DWORD nId1 = 0;
    DWORD nId2 = 0;
    DWORD nBaseSize = 0;
    DWORD nSize = 0;
    DWORD nSharedSize = 0;
    CXAttributeHolder Attributes;
    std::vector<STUnitLink *> Links;
    std::vector<STUnitField *> Fields;
    std::vector<STUnitProperty *> Properties;
    std::vector<STUnitMethod *> Methods;
    std::vector<STUnitConstant *> Constants;
    std::vector<STUnitOtherMember *> OtherMembers;
    STUnitMethod *pConstructor = nullptr;
    STUnitMethod *pDestructor = nullptr;
    WCHAR *pszQualifiedName = nullptr;
    DWORD nMemberOffset = 0;
    DWORD nUnitFlags = 0;
    /* What overload resolution reads of a class of the running program (the host's, null for
     * units of this compiler): its words 93 and 101, the interfaces it offers, its names. */
    const STHostClassWords *pHostClassWords = nullptr;
    std::vector<CXCompiledUnit *> Derived;

protected:
    ~CXCompiledUnit() override;

private:
    CXMemberIndex<STUnitField> m_fieldIndex;
    CXMemberIndex<STUnitProperty> m_propertyIndex;
    CXMemberIndex<STUnitConstant> m_constantIndex;
    CXMemberIndex<STUnitMethod> m_methodIndex;
    CXMemberIndex<STUnitOtherMember> m_otherIndex;

    const WCHAR *NormName();
    /* The recursive lookups once the key's names are worked out (written: null name unless
     * the lookup is by written name). */
    STUnitField *FieldThroughLinks(const STMemberName &norm, const STMemberName &written, BYTE *pbAccess);
    STUnitProperty *PropertyThroughLinks(const STMemberName &norm, const STMemberName &written, BYTE *pbAccess,
                                         BYTE *pbRead, BYTE *pbWrite);
    STUnitMethod *MethodThroughLinks(const STMemberName &norm, BYTE *pbAccess);
    STUnitConstant *ConstantThroughLinks(const STMemberName &norm, const STMemberName &written, BYTE *pbAccess);
    /* Copies a member's type; a type that is this very unit keeps no reference (true). */
    bool CopyMemberType(CXTypeDesc *pDst, const CXTypeDesc *pType);
};

/* Sets a record's names from a key: written text, normalised text, UTF-8 copy; false when
 * memory runs out. */
bool AssignElementNames(STUnitMember *pRecord, CXNameKey *pKey);

#endif /* KP_COMPILER_COMPILEDUNIT_H */
