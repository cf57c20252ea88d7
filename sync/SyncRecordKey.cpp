/*
 * The record-key objects (see SyncRecordKey.h).
 */
#include "SyncRecordKey.h"

#include "SyncRecord.h"
#include "VmValue.h"

#include <cstdlib>
#include <cstring>
#include <new>

LONG CXSyncRecordKey::Release()
{
    LONG n = --m_nRefCount;
    if (n == 0)
        delete this;
    return n;
}

namespace {

/* The kinds of value a key item holds, and the kinds of key value that can name one of its
 * records.  Kinds not told here (dates, times, currencies) are left to the database. */
enum EKeyFamily { FAMILY_UNKNOWN, FAMILY_INTEGER, FAMILY_REAL, FAMILY_DECIMAL, FAMILY_TEXT, FAMILY_BYTES };

EKeyFamily ItemFamily(int nType)
{
    if ((nType >= 2 && nType <= 9) || nType == 14)
        return FAMILY_INTEGER;
    if (nType == 11 || nType == 12)
        return FAMILY_REAL;
    if (nType == 13)
        return FAMILY_DECIMAL;
    if (nType == 16 || nType == 24 || nType == 25)
        return FAMILY_TEXT;
    if (nType == 10 || nType == 18 || nType == 19)
        return FAMILY_BYTES;
    return FAMILY_UNKNOWN;
}

EKeyFamily ValueFamily(unsigned nCode)
{
    switch (nCode) {
    case VMTYPE_BOOLEAN: case VMTYPE_UINT8: case VMTYPE_UINT16: case VMTYPE_UINT32: case VMTYPE_UINT64:
    case VMTYPE_INT8: case VMTYPE_INT16: case VMTYPE_INT32: case VMTYPE_INT64: case VMTYPE_UINT32_NONNEG:
    case VMTYPE_INT32_SYNONYM:
        return FAMILY_INTEGER;
    case VMTYPE_REAL4: case VMTYPE_REAL8:
        return FAMILY_REAL;
    case VMTYPE_VMOBJECT:
        return FAMILY_DECIMAL;
    case VMTYPE_TEXT: case VMTYPE_OWNED_TEXT: case VMTYPE_CHAR16:
        return FAMILY_TEXT;
    case VMTYPE_CHAR8: case VMTYPE_OWNED_TEXT8: case VMTYPE_TEXT8: case VMTYPE_BINARY:
        return FAMILY_BYTES;
    default:
        return FAMILY_UNKNOWN;
    }
}

/* An automatic identifier of N bytes, kept and sent as raw bytes. */
template <DWORD KIND, DWORD N>
class CXIdentifierKey final : public CXSyncRecordKey {
public:
    DWORD Kind() const override { return KIND; }
    BYTE *KeyStorage() override { return m_ab; }
    const void *KeyData() const override { return m_ab; }
    DWORD KeySize() const override { return N; }
    DWORD StreamSize() const override { return N; }
    bool Read(CXBinaryBuffer &input) override
    {
        if (input.dwRemaining() < 4 + N || input.bFailed())
            return false;
        input.ReadU32(m_dwPosition).Read(m_ab, N);
        return !input.bFailed();
    }
    void Write(CXBinaryBuffer &output) const override { output.WriteU32(m_dwPosition).Write(m_ab, N); }
    bool LoadFromItem(IXZPItemAccessor *pAccessor) override
    {
        std::memset(m_ab, 0, N);
        if (!pAccessor)
            return false;
        /* The accessor may answer fewer bytes; it never gets more room than the key has. */
        DWORD cb = N;
        if (pAccessor->nReadRaw(m_ab, &cb, -1, 0))
            return true;
        std::memset(m_ab, 0, N);
        return false;
    }

private:
    BYTE m_ab[N] = {};
};

/* A key held as a value: sent as a value record, searched with the value's bytes (a text as
 * its UTF-16 characters without terminator, a number as its native bytes).  Its stream size is
 * the declared size plus 6, which never equals what opcode 1 announces, so every opcode 3
 * makes a new one. */
class CXValueKey final : public CXSyncRecordKey {
public:
    explicit CXValueKey(DWORD dwSize) : m_dwDeclared(dwSize) { CXVmValue::Init(&m_value); }
    ~CXValueKey() override
    {
        CXVmValue::Clear(&m_value);
        std::free(m_pbKey);
    }
    DWORD Kind() const override { return SYNC_KEY_VALUE; }
    BYTE *KeyStorage() override { return m_value.abPayload; }
    /* An empty key (an empty text) is searched as such: a null pointer would find nothing,
     * and the record it names would be added again on every modify. */
    const void *KeyData() const override { return m_pbKey ? m_pbKey : &m_bNoKey; }
    DWORD KeySize() const override { return m_cbKey; }
    DWORD StreamSize() const override { return m_dwDeclared + 6; }
    bool Read(CXBinaryBuffer &input) override
    {
        DWORD dwPosition = 0;
        input.ReadU32(dwPosition);
        if (input.bFailed() || !ReadSyncValue(input, &m_value))
            return false;
        m_dwPosition = dwPosition;
        TakeBytes();
        return true;
    }
    void Write(CXBinaryBuffer &output) const override
    {
        output.WriteU32(m_dwPosition);
        WriteSyncValue(output, const_cast<CXVmValue *>(&m_value));
    }
    bool LoadFromItem(IXZPItemAccessor *pAccessor) override
    {
        CXVmValue::Clear(&m_value);
        bool bRead = pAccessor && pAccessor->nReadValue(&m_value, -1, 0);
        if (bRead)
            AdoptContextValue(&m_value);
        else
            CXVmValue::Clear(&m_value);
        TakeBytes();
        return bRead;
    }
    /* An integer of any width suits an integer item (the database widens it); a text, a real,
     * a decimal or bytes suit only an item of their own kind. */
    bool bSuitsItemType(int nItemType) const override
    {
        const EKeyFamily eItem = ItemFamily(nItemType), eValue = ValueFamily(m_value.wType & VMTYPE_MASK);
        return eItem == FAMILY_UNKNOWN || eValue == FAMILY_UNKNOWN || eItem == eValue;
    }

private:
    /* The bytes the database searches with, kept beside the value. */
    void TakeBytes()
    {
        std::free(m_pbKey);
        m_pbKey = nullptr;
        m_cbKey = 0;
        DWORD cb = 0;
        if (!m_value.pOps || m_value.pOps->GetByteLength(&m_value, &cb) != 0 || cb == 0)
            return;
        m_pbKey = static_cast<BYTE *>(std::calloc(1, cb));
        if (m_pbKey && m_value.pOps->GetBytes(&m_value, m_pbKey) == 0)
            m_cbKey = cb;
    }

    CXVmValue m_value;
    DWORD m_dwDeclared;
    BYTE *m_pbKey = nullptr;
    DWORD m_cbKey = 0;
    BYTE m_bNoKey = 0;
};

} // namespace

CXSyncRecordKey *CreateRecordObject(DWORD dwKind, DWORD dwSize)
{
    switch (dwKind) {
    case SYNC_KEY_IDENTIFIER4:
        return new (std::nothrow) CXIdentifierKey<SYNC_KEY_IDENTIFIER4, 4>;
    case SYNC_KEY_IDENTIFIER8:
        return new (std::nothrow) CXIdentifierKey<SYNC_KEY_IDENTIFIER8, 8>;
    case SYNC_KEY_VALUE:
        return new (std::nothrow) CXValueKey(dwSize);
    default:
        return nullptr;
    }
}
