/*
 * File descriptions in the stream: the description the desktop sends with opcode 2, and the
 * one the device writes from its database's description.
 *
 *   description := u32 count, string file name, count x {string item name, u32 type, u32 elements}
 *
 * The received description (CXSyncFileDescription, counted) keeps the file name and its item
 * entries in stream order; the device does not use the item types, only names and element
 * counts (to read a record's values).  The written one leaves out the items the database marks
 * as skipped, and writes its count last, in place.
 */
#ifndef KP_SYNC_SYNCFILEDESCRIPTION_H
#define KP_SYNC_SYNCFILEDESCRIPTION_H

#include "BinaryBuffer.h"
#include "WideBuffer.h"
#include "vmdbcontext.h"

class CXSyncItemEntry {
public:
    LONG Release();
    void AddRef() { ++m_nRefCount; }

    LONG m_nRefCount = 1;
    CXWideBuffer m_name;
    DWORD m_dwType = 0;
    DWORD m_dwElements = 0;
};

class CXSyncFileDescription {
public:
    CXSyncFileDescription() = default;
    virtual ~CXSyncFileDescription();
    virtual LONG Release();
    CXSyncFileDescription(const CXSyncFileDescription &) = delete;
    CXSyncFileDescription &operator=(const CXSyncFileDescription &) = delete;

    void Clear();
    /* Appends an entry (the description takes the caller's reference); false without memory. */
    bool bAppend(CXSyncItemEntry *pEntry);
    int nCount() const { return m_nEntries; }
    const CXSyncItemEntry *Entry(int i) const { return i >= 0 && i < m_nEntries ? m_ppEntries[i] : nullptr; }

    LONG m_nRefCount = 1;
    CXWideBuffer m_fileName;

private:
    CXSyncItemEntry **m_ppEntries = nullptr;
    int m_nEntries = 0;
    int m_nCapacity = 0;
};

/* Reads the opcode-2 form into the description (cleared first).  The count is refused when the
 * bytes left cannot hold that many entries of 9 bytes; answers the bytes read, or -1 when the
 * count is refused or an entry is cut (the entries read so far stay). */
long ReadFileDescription(CXSyncFileDescription &description, CXBinaryBuffer &input);

/* Writes the database's description of the file: nothing and FALSE when it has none. */
BOOL WriteFileDescription(IXZPContext *pContext, const WCHAR *pszFile, CXBinaryBuffer &output);

#endif /* KP_SYNC_SYNCFILEDESCRIPTION_H */
