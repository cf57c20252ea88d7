/*
 * Record-key objects: what identifies one record of a data file in the stream.
 *
 *   record key := u32 position, key
 *
 * The position is the 32-bit value the database keeps with the record; the key depends on the
 * file's key kind: 1, the 4 bytes of an automatic identifier of item type 28; 2, the 8 bytes of
 * one of item type 1; 4, a value record of any other key item.  A key object is counted and
 * answers its operations by slot, in this
 * order: deleting destructor, Release, Kind, KeyStorage, KeyData, KeySize, StreamSize, Read,
 * Write, LoadFromItem, bSuitsItemType.  StreamSize is what opcode 1's key size is compared with, so that the
 * object of the previous opcode 3 is reused when kind and size agree.
 */
#ifndef KP_SYNC_SYNCRECORDKEY_H
#define KP_SYNC_SYNCRECORDKEY_H

#include "BinaryBuffer.h"
#include "vmdbcontext.h"

enum : DWORD {
    SYNC_KEY_NONE = 0,
    SYNC_KEY_IDENTIFIER4 = 1, /* item type 28 */
    SYNC_KEY_IDENTIFIER8 = 2, /* item type 1 */
    SYNC_KEY_VALUE = 4,
};

class CXSyncRecordKey {
public:
    virtual ~CXSyncRecordKey() = default;
    virtual LONG Release();
    virtual DWORD Kind() const = 0;
    virtual BYTE *KeyStorage() = 0;
    virtual const void *KeyData() const = 0;
    virtual DWORD KeySize() const = 0;
    virtual DWORD StreamSize() const = 0;
    /* position, then the key; false (the object unchanged) when the bytes are not there. */
    virtual bool Read(CXBinaryBuffer &input) = 0;
    virtual void Write(CXBinaryBuffer &output) const = 0;
    /* The key of the item's current value; false (the key then empty) when the item cannot be
     * read. */
    virtual bool LoadFromItem(IXZPItemAccessor *pAccessor) = 0;
    /* Whether the key can name a record of a key item of that type.  The database searches with
     * the key's bytes alone: a text's characters taken for a number of the item's width would
     * name another record. */
    virtual bool bSuitsItemType(int nItemType) const
    {
        (void)nItemType;
        return true;
    }

    void AddRef() { ++m_nRefCount; }

    LONG m_nRefCount = 1;
    DWORD m_dwPosition = 0;
};

/* A key object of kind 1, 2 or 4 (null for any other kind, or without memory); dwSize is the
 * key item's declared size. */
CXSyncRecordKey *CreateRecordObject(DWORD dwKind, DWORD dwSize);

#endif /* KP_SYNC_SYNCRECORDKEY_H */
