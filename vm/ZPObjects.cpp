/*
 * The objects a database context hands out: file descriptions, item descriptions and item
 * accessors; the descriptions the factory makes for a data source declared at run time; and the
 * conversion of values between STVmValue and what a data file stores.  Each object a context
 * hands out holds a reference to its context and to the file's definition, so that it stays
 * usable whatever order the caller releases things in.  Every object counts in the live count
 * (KpVm_LiveContexts) until its release.
 */
#include "MemoryProxy.h"
#include "StringAllocator.h"
#include "SyncState.h"
#include "ZPContext.h"

#include <cstring>
#include <new>

namespace {

// Payloads are moved with memcpy because abPayload is a byte array whose alignment need not suit
// T. Only sizeof v bytes are written, so a caller that needs the rest to be zero must clear the
// payload first, as StoredToValue and nReadProperty do.
template <typename T>
void Put(STVmValue *p, T v)
{
    std::memcpy(p->abPayload, &v, sizeof v);
}

// T must match what the type word says the payload holds: nothing here checks it, and a wider T
// would pick up bytes that are not part of the value.
template <typename T>
T Get(const STVmValue *p)
{
    T v;
    std::memcpy(&v, p->abPayload, sizeof v);
    return v;
}

/* The value type an item's stored integers, reals or texts come back as. */
WORD ValueTypeOfItem(int nItemType)
{
    // The two automatic identifier types become plain integers of their width, and item type 18
    // becomes binary. For the rest the item type number is itself the value type number and passes
    // through unchanged.
    switch (nItemType) {
    case ZPITEM_AUTO_ID8:
        return VMTYPE_INT64;
    case ZPITEM_AUTO_ID4:
        return VMTYPE_INT32;
    case 18:
        return VMTYPE_BINARY;
    default:
        return static_cast<WORD>(nItemType);
    }
}

/* Raw bytes of an item's value: integers little-endian at the item's width. */
DWORD RawWidth(int nItemType)
{
    // Serves both nReadRaw and the integer branch of StoredToValue, so a change here alters both
    // the raw bytes and the typed values. Types not listed, ZPITEM_AUTO_ID8 among them, count as 8
    // bytes wide.
    switch (nItemType) {
    case ZPITEM_AUTO_ID4:
    case 4:
    case 8:
    case 14:
        return 4;
    case 2:
    case 6:
        return 1;
    case 3:
    case 7:
        return 2;
    case 11:
        return 4;
    default:
        return 8;
    }
}

/* An item of a file's description (m_pFile set: the item lives in it), or one the factory made
 * and the caller fills (m_pFile null: the item is m_own). */
class CXVmZPItemDescription final : public IXZPItemDescription {
public:
    // The item must be an element of *file: m_item is a reference into that definition, and the
    // shared pointer kept in m_pFile is what keeps it valid. The context reference taken here is
    // given back in Release.
    CXVmZPItemDescription(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file, const STZPItemDef &item)
        : m_pContext(pContext), m_pFile(std::move(file)), m_item(item)
    {
        m_pContext->AddRef();
        ZPObjectMade();
    }
    // Binding m_item to m_own lets the getters serve both kinds of object without a test; what the
    // setters write shows through them at once.
    CXVmZPItemDescription() : m_item(m_own) { ZPObjectMade(); }
    int Release() override
    {
        // The name is logged first, while the object still exists. There is no reference count on
        // the description itself: one Release ends it, so the caller must not touch the pointer
        // afterwards.
        CXVmZPContext::Log("item 9 " + CXVmZPContext::Utf8(m_item.name.c_str()));
        // This may drop the last reference to the context. The definition is held separately by
        // m_pFile, so the destructor that follows does not depend on the context.
        if (m_pContext)
            m_pContext->Release();
        delete this;
        return 0;
    }
    const WCHAR *pszName() override { return m_item.name.c_str(); }
    int nElementCount() override { return m_item.nElements; }
    int nSize() override { return m_item.nSize; }
    int nType() override { return m_item.nType; }
    BOOL bIsKey() override { return m_item.bKey; }
    BOOL bIsSkipped() override { return m_item.bSkipped; }
    BOOL bIsHidden() override { return m_item.bHidden; }
    int nStart() override
    {
        if (m_pFile)
            return 0;
        // Assigning over m_own resets the fields in place, so m_item stays bound to it. An item
        // that belongs to a file is refused above, since its definition is shared and const.
        m_own = STZPItemDef();
        return 1;
    }
    int nSetName(const WCHAR *pszName) override
    {
        CXVmZPContext::Log("item 41 " + CXVmZPContext::Utf8(pszName));
        if (m_pFile || !pszName)
            return 0;
        m_own.name = pszName;
        return 1;
    }
    int nSetType(int nType) override
    {
        CXVmZPContext::Log("item 42 " + CXVmZPContext::Utf8(m_item.name.c_str()) + " " + std::to_string(nType));
        // An unknown type is refused and leaves the earlier type in place.
        if (m_pFile || !bKnownItemType(nType))
            return 0;
        m_own.nType = nType;
        return 1;
    }
    // Null for an item of a context's file, so pMadeItem accepts just those items that the caller
    // filled.
    const STZPItemDef *pMade() const { return m_pFile ? nullptr : &m_own; }

private:
    // Private, so that the object can only end through Release, which also returns the context
    // reference.
    ~CXVmZPItemDescription() { ZPObjectGone(); }
    CXVmZPContext *m_pContext = nullptr;
    std::shared_ptr<const STZPFileDef> m_pFile;
    // Must stay declared before m_item, which refers either to this member or to an element of
    // *m_pFile. Because of that reference, a member-wise copy of the object would still point at
    // the source's item.
    STZPItemDef m_own;
    const STZPItemDef &m_item;
};

/* A file's description as the context knows it (m_pContext set), or a data source the factory
 * made and the caller fills (m_pContext null: the file is m_own). */
class CXVmZPFileDescription final : public IXZPFileDescription {
public:
    // The file pointer must not be null, as its items are walked at once. The parameter has been
    // moved from by the time the body runs, so the body uses m_pFile.
    CXVmZPFileDescription(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file)
        : m_pContext(pContext), m_pFile(std::move(file))
    {
        m_pContext->AddRef();
        ZPObjectMade();
        // The key items are collected once, in item order, as pointers into the definition. They
        // stay valid because the definition is const here and held by m_pFile. With items A, B
        // (key), C (key), key 0 is B and key 1 is C.
        for (const STZPItemDef &item : m_pFile->items)
            if (item.bKey)
                m_keys.push_back(&item);
    }
    CXVmZPFileDescription() : m_pFile(nullptr) { ZPObjectMade(); }
    int Release() override
    {
        CXVmZPContext::Log("file 9 " + CXVmZPContext::Utf8(File().name.c_str()));
        if (m_pContext)
            m_pContext->Release();
        delete this;
        return 0;
    }
    const WCHAR *pszFileName() override { return File().name.c_str(); }
    IXZPItemDescription *pGetItem(int n) override
    {
        /* A made source's items are copies the caller never sees. */
        if (!m_pContext || n < 0 || n >= static_cast<int>(m_pFile->items.size()))
            return nullptr;
        // Each call makes a new object that the caller must release. When the heap refuses, the
        // constructor does not run, so neither the context's reference count nor the live count
        // moves.
        return new (std::nothrow) CXVmZPItemDescription(m_pContext, m_pFile, m_pFile->items[n]);
    }
    IXZPItemDescription *pGetKeyItem(int n) override
    {
        if (!m_pContext || n < 0 || n >= static_cast<int>(m_keys.size()))
            return nullptr;
        // The index counts key items only, so the same n generally names a different item here
        // than in pGetItem.
        return new (std::nothrow) CXVmZPItemDescription(m_pContext, m_pFile, *m_keys[n]);
    }
    int nItemCount() override { return static_cast<int>(File().items.size()); }
    // Stays 0 for a made source even after key items were added to it, because m_keys is filled
    // only by the constructor for a context's file.
    int nKeyItemCount() override { return static_cast<int>(m_keys.size()); }
    const BYTE *pbIdentifier() override { return File().abIdentifier; }
    int nStart() override
    {
        if (m_pContext)
            return 0;
        // Drops the name and also the items that bAddMadeItem had appended, so starting again
        // means adding them again.
        m_own = STZPFileDef();
        return 1;
    }
    int nSetName(const WCHAR *pszName) override
    {
        CXVmZPContext::Log("file 41 " + CXVmZPContext::Utf8(pszName));
        if (m_pContext || !pszName)
            return 0;
        m_own.name = pszName;
        return 1;
    }
    // Not const, unlike the item's counterpart, because bAddMadeItem appends to the definition it
    // returns.
    STZPFileDef *pMade() { return m_pContext ? nullptr : &m_own; }

private:
    ~CXVmZPFileDescription() { ZPObjectGone(); }
    // The constructors set m_pContext and m_pFile together or leave both null, so testing either
    // one tells a context's file from a made source.
    const STZPFileDef &File() const { return m_pFile ? *m_pFile : m_own; }
    CXVmZPContext *m_pContext = nullptr;
    std::shared_ptr<const STZPFileDef> m_pFile;
    STZPFileDef m_own;
    std::vector<const STZPItemDef *> m_keys;
};

// Reads and marks one item of the context's current record. It keeps no value of its own: each
// read asks the context again, and fails once the context no longer uses the definition that this
// accessor holds.
class CXVmZPItemAccessor final : public IXZPItemAccessor {
public:
    // m_file is bound to *m_pFile and not to the parameter, which is empty after the move. This
    // relies on m_pFile being declared before m_file. The item must belong to the same definition.
    CXVmZPItemAccessor(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file, const STZPItemDef &item)
        : m_pContext(pContext), m_pFile(std::move(file)), m_file(*m_pFile), m_item(item)
    {
        m_pContext->AddRef();
        ZPObjectMade();
    }
    int nElementCount() override { return m_item.nElements; }
    int nReadValue(STVmValue *pValue, int nElement, int) override
    {
        STZPValue v;
        // A negative element index means element 0. On failure the caller's value is left as it
        // was.
        if (!pValue || !m_pContext->bReadCurrent(m_file, m_item, nElement < 0 ? 0 : nElement, v))
            return 0;
        StoredToValue(v, m_item.nType, pValue);
        return 1;
    }
    int nReadRaw(void *pBuffer, DWORD *pcbBuffer, int nElement, int) override
    {
        STZPValue v;
        if (!pBuffer || !pcbBuffer || !m_pContext->bReadCurrent(m_file, m_item, nElement < 0 ? 0 : nElement, v))
            return 0;
        // Large enough for an integer or a real; texts and bytes are copied straight from v, which
        // lives until the function returns.
        BYTE ab[8] = {};
        const void *pSource = ab;
        DWORD cb = 0;
        if (v.eKind == STZPValue::kInt) {
            // The width comes from the item's type, not from the number. 300 in a 2-byte item
            // gives 2C 01, and in a 4-byte item 2C 01 00 00. Shifting the unsigned form keeps the
            // bits of negative numbers.
            cb = RawWidth(m_item.nType);
            for (DWORD i = 0; i < cb; ++i)
                ab[i] = static_cast<BYTE>(static_cast<uint64_t>(v.n) >> (8 * i));
        } else if (v.eKind == STZPValue::kReal) {
            // A real is always handed out as an 8-byte double, also for an item whose typed value
            // would be a float.
            cb = 8;
            std::memcpy(ab, &v.d, 8);
        } else if (v.eKind == STZPValue::kText) {
            // The size is in bytes, two for each UTF-16 unit, and no terminator is added: a text
            // of 5 units gives 10 bytes.
            cb = static_cast<DWORD>(v.text.size() * 2);
            pSource = v.text.data();
        } else if (v.eKind == STZPValue::kBytes) {
            cb = static_cast<DWORD>(v.bytes.size());
            pSource = v.bytes.data();
        }
        // *pcbBuffer is the capacity on entry and the number of bytes copied on return. A buffer
        // that is too small receives the leading bytes and the call still returns 1. A null item
        // matches no branch above, so it returns 1 with a count of 0.
        DWORD cbCopied = cb < *pcbBuffer ? cb : *pcbBuffer;
        std::memcpy(pBuffer, pSource, cbCopied);
        *pcbBuffer = cbCopied;
        return 1;
    }
    int Release() override
    {
        CXVmZPContext::Log("accessor 14 " + CXVmZPContext::Utf8(m_item.name.c_str()));
        m_pContext->Release();
        delete this;
        return 0;
    }
    int nWriteProperty(int, int nProperty, const STVmValue *pValue, int) override
    {
        // ZPPROP_NULL is the one property known here; the element arguments are ignored because
        // the mark belongs to the whole item.
        if (nProperty != ZPPROP_NULL || !pValue)
            return 0;
        STZPValue v;
        // The mark must arrive as an integer or boolean. A value that is itself null converts
        // successfully but has kind kNull, so it is refused here too.
        if (!bValueToStored(pValue, v) || v.eKind != STZPValue::kInt)
            return 0;
        // Writing 0 succeeds without changing anything, since the mark is derived from the
        // elements and goes away when one of them is written.
        return v.n ? m_pContext->bSetBufferNull(m_file, m_item) : 1;
    }
    int nReadProperty(int, int nProperty, STVmValue *pValue, int) override
    {
        if (nProperty != ZPPROP_NULL || !pValue)
            return 0;
        /* The item is null while every element is: setting the mark empties them all, and
         * writing any one of them clears it, whichever element that is. */
        bool bNull = true;
        // Stops at the first element that has a value. The result is written only after the loop,
        // so a failed read leaves *pValue untouched.
        for (int e = 0; e < m_item.nElements && bNull; ++e) {
            STZPValue v;
            if (!m_pContext->bReadCurrent(m_file, m_item, e, v))
                return 0;
            bNull = v.eKind == STZPValue::kNull;
        }
        std::memset(pValue->abPayload, 0, sizeof pValue->abPayload);
        pValue->wType = VMTYPE_BOOLEAN;
        Put<int32_t>(pValue, bNull ? 1 : 0);
        return 1;
    }

private:
    ~CXVmZPItemAccessor() { ZPObjectGone(); }
    CXVmZPContext *m_pContext;
    std::shared_ptr<const STZPFileDef> m_pFile;
    const STZPFileDef &m_file;
    const STZPItemDef &m_item;
};

} // namespace

/* ---- Factories for the context's slots 260 and 261 ------------------------------------------- */

IXZPFileDescription *NewZPFileDescription(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file)
{
    return new (std::nothrow) CXVmZPFileDescription(pContext, std::move(file));
}

// The item is kept by reference, so it must be an element of *file and not a copy on the caller's
// stack.
IXZPItemAccessor *NewZPItemAccessor(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file,
                                    const STZPItemDef &item)
{
    return new (std::nothrow) CXVmZPItemAccessor(pContext, std::move(file), item);
}

/* ---- Descriptions the factory makes (classes 74 and 75) ------------------------------------ */

IXZPFileDescription *NewZPSourceDescription()
{
    return new (std::nothrow) CXVmZPFileDescription();
}

IXZPItemDescription *NewZPItemDescription()
{
    return new (std::nothrow) CXVmZPItemDescription();
}

/* The objects come from anyone: only ours are read, the others are refused. */
const STZPFileDef *pMadeSource(IXZPFileDescription *pSource)
{
    // dynamic_cast gives null for a null pointer as well as for a foreign class. A description
    // obtained from a context passes the cast, but pMade then returns null for it. The result
    // points into the object and is good only until its Release or next nStart.
    auto *p = dynamic_cast<CXVmZPFileDescription *>(pSource);
    return p ? p->pMade() : nullptr;
}

const STZPItemDef *pMadeItem(IXZPItemDescription *pItem)
{
    auto *p = dynamic_cast<CXVmZPItemDescription *>(pItem);
    return p ? p->pMade() : nullptr;
}

// The item is copied, so later changes to the item description do not reach the source, and the
// caller may release it straight away.
bool bAddMadeItem(IXZPFileDescription *pSource, const STZPItemDef &item)
{
    auto *p = dynamic_cast<CXVmZPFileDescription *>(pSource);
    STZPFileDef *pDef = p ? p->pMade() : nullptr;
    if (!pDef)
        return false;
    try {
        pDef->items.push_back(item);
    } catch (const std::bad_alloc &) {
        // Running out of memory becomes a plain failure instead of an exception leaving the
        // function; push_back leaves the list as it was.
        return false;
    }
    return true;
}

namespace {

bool bIsFactoryRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName, DWORD dwWantedClass,
                       const char16_t *pszWanted)
{
    // The name is tested for null before a string is built from it. Class, module and name must
    // all match, and the name is compared exactly, including case.
    return dwClass == dwWantedClass && dwModule == ZPCONTEXT_MODULE && pszName && std::u16string(pszName) == pszWanted;
}

} // namespace

bool bIsZPSourceRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    return bIsFactoryRequest(dwClass, dwModule, pszName, 74, u"ZPDataSourceDescription");
}

bool bIsZPItemRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    return bIsFactoryRequest(dwClass, dwModule, pszName, 75, u"ZPItemDescription");
}

// The count is shared by all contexts and their threads, hence the lock. The mutex is a
// std::mutex, which a thread cannot take twice, so objects must not be made or released while the
// caller holds it.
void ZPObjectMade()
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    ++s.m_nLiveContexts;
}

// Called once from each description's or accessor's destructor, to balance the ZPObjectMade of its
// constructor.
void ZPObjectGone()
{
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    --s.m_nLiveContexts;
}

/* ---- Values -------------------------------------------------------------------------------- */

bool bValueToStored(const STVmValue *p, STZPValue &v)
{
    // The result is reset first, so nothing of an earlier value remains. A value flagged null then
    // succeeds as kNull, whatever its base type, even one that the switch below would refuse.
    v = STZPValue();
    if (!p)
        return false;
    if (p->wType & VMTYPE_NULL)
        return true;
    // Set ahead of the switch so that the integer cases need only fill n; the other cases replace
    // the kind.
    v.eKind = STZPValue::kInt;
    switch (p->wType & VMTYPE_MASK) {
    case VMTYPE_BOOLEAN:
    case VMTYPE_INT32:
    case VMTYPE_INT32_SYNONYM:
        v.n = Get<int32_t>(p);
        return true;
    case VMTYPE_UINT32:
    case VMTYPE_UINT32_NONNEG:
        // Read as unsigned so that large values stay positive: the bytes FF FF FF FF give
        // 4294967295 here, but -1 in the signed case above.
        v.n = Get<uint32_t>(p);
        return true;
    case VMTYPE_UINT8:
    case VMTYPE_CHAR8:
        v.n = Get<uint8_t>(p);
        return true;
    case VMTYPE_INT8:
        v.n = Get<int8_t>(p);
        return true;
    case VMTYPE_UINT16:
        v.n = Get<uint16_t>(p);
        return true;
    case VMTYPE_INT16:
        v.n = Get<int16_t>(p);
        return true;
    case VMTYPE_UINT64:
    case VMTYPE_INT64:
        // Unsigned 64-bit values share the signed form and keep their bits: the largest one is
        // stored as -1, and the 8-byte branch of StoredToValue puts the same bits back.
        v.n = Get<int64_t>(p);
        return true;
    case VMTYPE_REAL4:
        v.eKind = STZPValue::kReal;
        v.d = Get<float>(p);
        return true;
    case VMTYPE_REAL8:
        v.eKind = STZPValue::kReal;
        v.d = Get<double>(p);
        return true;
    case VMTYPE_VMOBJECT: {
        // The object is only borrowed: its data is copied out and it is not released here. A null
        // pointer without the null flag is refused, unlike the text and binary cases, which read
        // it as empty.
        auto *pObject = Get<IXVmNumericObject *>(p);
        if (!pObject)
            return false;
        BYTE ab[VMNUMERIC_DATA_SIZE];
        pObject->GetData(ab);
        v.eKind = STZPValue::kBytes;
        v.bytes.assign(reinterpret_cast<const char *>(ab), sizeof ab);
        return true;
    }
    case VMTYPE_OWNED_TEXT8: {
        v.eKind = STZPValue::kBytes;
        // This text has no length header, so it ends at its first zero byte.
        const char *psz = Get<const char *>(p);
        if (psz)
            v.bytes.assign(psz);
        return true;
    }
    case VMTYPE_TEXT8:
    case VMTYPE_BINARY: {
        v.eKind = STZPValue::kBytes;
        const BYTE *pContent = Get<const BYTE *>(p);
        if (!pContent)
            return true;
        // The length is in the header just before the content, so bytes after an embedded zero are
        // kept. A null content pointer has no header and was already taken as empty content, which
        // is distinct from NULL.
        STSharedStringHeader header;
        std::memcpy(&header, pContent - sizeof header, sizeof header);
        v.bytes.assign(reinterpret_cast<const char *>(pContent), header.dwLength);
        return true;
    }
    case VMTYPE_DATE:
    case VMTYPE_TIME: {
        /* The digits held in the value itself: 8 for a date, 9 for a time. */
        v.eKind = STZPValue::kText;
        const size_t cchMax = (p->wType & VMTYPE_MASK) == VMTYPE_DATE ? 8 : 9;
        for (size_t i = 0; i < cchMax; ++i) {
            // Each character is two payload bytes, low byte first: 32 00 gives the digit 2. A zero
            // unit ends the text early, so an empty date is stored as an empty text, not as NULL.
            const char16_t c = char16_t(p->abPayload[2 * i] | p->abPayload[2 * i + 1] << 8);
            if (c == 0)
                break;
            v.text += c;
        }
        return true;
    }
    case VMTYPE_CURRENCY:
        v.eKind = STZPValue::kBytes;
        // The ten payload bytes are stored as they stand, and StoredToValue copies them back
        // without interpreting them.
        v.bytes.assign(reinterpret_cast<const char *>(p->abPayload), 10);
        return true;
    case VMTYPE_TEXT: {
        v.eKind = STZPValue::kText;
        const char16_t *pContent = Get<const char16_t *>(p);
        if (!pContent)
            return true;
        STSharedStringHeader header;
        std::memcpy(&header, reinterpret_cast<const BYTE *>(pContent) - sizeof header, sizeof header);
        // The header counts bytes while assign wants UTF-16 units: a dwLength of 10 means 5 units.
        v.text.assign(pContent, header.dwLength / 2);
        return true;
    }
    default:
        // Undoes the kInt set before the switch, so a refused type does not look like the integer
        // 0.
        v.eKind = STZPValue::kNull;
        return false;
    }
}

/* Bytes into a new shared block of the machine's string allocator; no memory reads as null. */
static void SharedBytesToValue(const void *pBytes, size_t cbBytes, WORD wType, STVmValue *p)
{
    // The cast could cut a very large size, but the limit below is tested on the uncut cbBytes
    // before cb is used.
    DWORD cb = static_cast<DWORD>(cbBytes);
    p->wType = wType;
    if (cbBytes > SHARED_STRING_ALLOC_LIMIT ||
        CXVmStringAllocator::Instance().nAllocate(p->abPayload, cb, SHARED_STRING_ALLOC_LIMIT) != 0) {
        // The payload is cleared as well, so that no half-made pointer remains beside the null
        // flag.
        p->wType = static_cast<WORD>(wType | VMTYPE_NULL);
        std::memset(p->abPayload, 0, sizeof p->abPayload);
        return;
    }
    // The allocator was given the payload as the place for its result, so the content pointer is
    // read back from there. An empty value also gets a block of its own, which keeps it distinct
    // from null.
    BYTE *pContent = Get<BYTE *>(p);
    if (cb)
        std::memcpy(pContent, pBytes, cb);
    // The header is read, changed and written back whole, so that its other fields keep what the
    // allocator put there.
    STSharedStringHeader header;
    std::memcpy(&header, pContent - sizeof header, sizeof header);
    header.dwLength = cb;
    std::memcpy(pContent - sizeof header, &header, sizeof header);
}

void StoredToValue(const STZPValue &v, int nItemType, STVmValue *p)
{
    // Whatever the value held before is overwritten and not released, so the caller must pass one
    // that owns nothing. Clearing the payload here also gives short results their zero padding and
    // dates their terminator.
    WORD wType = ValueTypeOfItem(nItemType);
    std::memset(p->abPayload, 0, sizeof p->abPayload);
    p->wType = wType;
    switch (v.eKind) {
    case STZPValue::kNull:
        p->wType = static_cast<WORD>(wType | VMTYPE_NULL);
        return;
    case STZPValue::kReal:
        // The payload width must agree with the type word: a reader expecting a float would
        // misread the first four bytes of a double.
        if (wType == VMTYPE_REAL4)
            Put<float>(p, static_cast<float>(v.d));
        else
            Put<double>(p, v.d);
        return;
    case STZPValue::kText:
        if (wType == VMTYPE_DATE || wType == VMTYPE_TIME) {
            /* Back into the value itself, terminated. */
            const size_t cchMax = wType == VMTYPE_DATE ? 8 : 9;
            for (size_t i = 0; i < v.text.size() && i < cchMax; ++i) {
                p->abPayload[2 * i] = BYTE(v.text[i]);
                p->abPayload[2 * i + 1] = BYTE(v.text[i] >> 8);
            }
            return;
        }
        // The type word becomes VMTYPE_TEXT whatever the item's type is, since the payload now
        // points to a shared UTF-16 block.
        SharedBytesToValue(v.text.data(), v.text.size() * 2, VMTYPE_TEXT, p);
        return;
    case STZPValue::kBytes: {
        if (wType == VMTYPE_CURRENCY) {
            // Fewer than ten stored bytes leave the remainder zero from the clearing above; extra
            // bytes are ignored.
            std::memcpy(p->abPayload, v.bytes.data(), v.bytes.size() < 10 ? v.bytes.size() : 10);
            return;
        }
        if (wType == VMTYPE_BINARY || wType == VMTYPE_TEXT8) {
            SharedBytesToValue(v.bytes.data(), v.bytes.size(), wType, p);
            return;
        }
        /* A decimal comes back as a new numeric object of the machine; a form it refuses, or
         * no memory, reads as null. */
        auto *pObject = static_cast<IXVmNumericObject *>(CXVmMemoryProxy::Instance().pAllocate(0));
        if (!pObject || pObject->SetFromData(v.bytes.data(), static_cast<DWORD>(v.bytes.size())) != 0) {
            // An object that was allocated but refused the data goes back to the memory proxy it
            // came from; otherwise it would leak.
            if (pObject)
                CXVmMemoryProxy::Instance().Release(pObject);
            p->wType = static_cast<WORD>(VMTYPE_VMOBJECT | VMTYPE_NULL);
            return;
        }
        p->wType = VMTYPE_VMOBJECT;
        Put<IXVmNumericObject *>(p, pObject);
        return;
    }
    case STZPValue::kInt:
        break;
    }
    // The item's type decides the width, so a number too large for it keeps only its low bits: 300
    // in a 1-byte item becomes 44. The unsigned casts preserve negative numbers: -1 in 2 bytes is
    // FF FF, which a signed 16-bit reader sees as -1 again.
    switch (RawWidth(nItemType)) {
    case 1:
        Put<uint8_t>(p, static_cast<uint8_t>(v.n));
        break;
    case 2:
        Put<uint16_t>(p, static_cast<uint16_t>(v.n));
        break;
    case 4:
        Put<uint32_t>(p, static_cast<uint32_t>(v.n));
        break;
    default:
        Put<int64_t>(p, v.n);
    }
}
