/*
 * The record-key objects (see SyncRecordKey.h).
 */
#include "SyncRecordKey.h"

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
    void LoadFromItem(IXZPItemAccessor *pAccessor) override
    {
        std::memset(m_ab, 0, N);
        if (!pAccessor)
            return;
        /* The accessor may answer fewer bytes; it never gets more room than the key has. */
        DWORD cb = N;
        pAccessor->nReadRaw(m_ab, &cb, -1, 0);
    }

private:
    BYTE m_ab[N] = {};
};

} // namespace

CXSyncRecordKey *CreateRecordObject(DWORD dwKind, DWORD)
{
    switch (dwKind) {
    case SYNC_KEY_IDENTIFIER4:
        return new (std::nothrow) CXIdentifierKey<SYNC_KEY_IDENTIFIER4, 4>;
    case SYNC_KEY_IDENTIFIER8:
        return new (std::nothrow) CXIdentifierKey<SYNC_KEY_IDENTIFIER8, 8>;
    default:
        return nullptr;
    }
}
