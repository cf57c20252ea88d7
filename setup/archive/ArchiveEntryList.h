/*
 * The archive's table of contents: CXArchiveFileInfo records (name, sizes, three local time
 * stamps, attributes, protection) in one CXItemArray, with a name index that finds a record
 * ignoring case.
 *
 * The index keys point at the names inside the array's storage, so every operation that can
 * move the records (an append that grows the array, a removal, a reordering) re-enters all
 * names.  A record is a plain value, copied byte for byte into the array.
 *
 * Stream form of a record (least significant byte first):
 *   record := length(4) = 40 + n + 19, size-low(4), packed-low(4), creation(8), last-write(8),
 *             last-access(8) as UTC FILETIMEs, attributes(4), name(n, ANSI code page), 0,
 *             spare(1), kind(1), digest(16)
 *   list   := count(4) { record }
 * The password digest stays in memory for CheckPassword; the stream form carries 16 zero bytes
 * in its place, so that no digest of a password leaves the process.
 */
#ifndef KP_SETUP_ARCHIVEENTRYLIST_H
#define KP_SETUP_ARCHIVEENTRYLIST_H

#include "ChainedMap.h"
#include "FileStream.h"
#include "ItemArray.h"

#include <windows.h>

constexpr int ARCHIVE_NAME_CHARS = 260;
constexpr DWORD ARCHIVE_RECORD_FIXED = 40;
constexpr DWORD ARCHIVE_RECORD_TAIL = 19;

class CXArchiveFileInfo {
public:
    CXArchiveFileInfo();
    CXArchiveFileInfo(const WCHAR *pszName, UINT64 nSize, UINT64 nPackedSize, const STDateTimeFields *pCreation,
                      const STDateTimeFields *pWrite, const STDateTimeFields *pAccess, DWORD dwAttributes,
                      DWORD bProtected, BYTE bSpare, BYTE bKind);
    CXArchiveFileInfo(const CXArchiveFileInfo &other) = default;
    CXArchiveFileInfo &operator=(const CXArchiveFileInfo &other) = default;

    void Set(const WCHAR *pszName, UINT64 nSize, UINT64 nPackedSize, const STDateTimeFields *pCreation,
             const STDateTimeFields *pWrite, const STDateTimeFields *pAccess, DWORD dwAttributes, DWORD bProtected,
             BYTE bSpare, BYTE bKind);
    const WCHAR *GetName() const { return m_szName; }
    void SetName(const WCHAR *pszName);
    BOOL IsDirectory() const;
    /* 1 when attributes and stamps were read, 0 when not, 2 when the file cannot be opened. */
    int FromFile(const WCHAR *pszPath, const WCHAR *pszName, UINT64 nPackedSize);
    void SetProtection(DWORD bProtected, BYTE bKind, const WCHAR *pszPassword);
    BOOL CheckPassword(const WCHAR *pszPassword) const;
    DWORD GetSerializedSize() const;
    /* 0, 1 (the name has a character the ANSI code page lacks) or 5 (a failed write). */
    DWORD Serialize(IXStream *pStream) const;
    BOOL Deserialize(IXStream *pStream);

    UINT64 m_nSize = 0;
    UINT64 m_nPackedSize = 0;
    STDateTimeFields m_creation;
    STDateTimeFields m_write;
    STDateTimeFields m_access;
    DWORD m_dwAttributes = 0;
    DWORD m_bProtected = 0;
    BYTE m_bSpare = 0;
    BYTE m_bKind = 0;
    BYTE m_abDigest[16];

private:
    static void PasswordDigest(const WCHAR *pszPassword, BYTE *pbDigest);

    WCHAR m_szName[ARCHIVE_NAME_CHARS + 1];
};

/* Names to record indexes: the two key operations belong to the derived maps. */
class CXArchiveNameMap : public CXChainedMap {
public:
    explicit CXArchiveNameMap(int nBuckets) : CXChainedMap(nBuckets) {}
    DWORD Hash(UINT_PTR key) const override = 0;
    int KeysEqual(UINT_PTR storedKey, UINT_PTR key) const override = 0;
};

int CXArchiveNameCompare(const WCHAR *a, const WCHAR *b);
int CXArchiveNameCompareNoCase(const WCHAR *a, const WCHAR *b);

class CXArchiveNameMapExact : public CXArchiveNameMap {
public:
    explicit CXArchiveNameMapExact(int nBuckets) : CXArchiveNameMap(nBuckets) {}
    DWORD Hash(UINT_PTR key) const override;
    int KeysEqual(UINT_PTR storedKey, UINT_PTR key) const override;
};

class CXArchiveNameMapNoCase : public CXArchiveNameMap {
public:
    explicit CXArchiveNameMapNoCase(int nBuckets) : CXArchiveNameMap(nBuckets) {}
    DWORD Hash(UINT_PTR key) const override;
    int KeysEqual(UINT_PTR storedKey, UINT_PTR key) const override;
};

class CXArchiveEntryList {
public:
    CXArchiveEntryList();
    virtual ~CXArchiveEntryList() = default;
    CXArchiveEntryList(const CXArchiveEntryList &) = delete;
    CXArchiveEntryList &operator=(const CXArchiveEntryList &) = delete;

    void Clear();
    /* Room for n records in all, so that adding them moves the array (and rebuilds the index)
     * at most here. */
    void Reserve(int n);
    BOOL Add(const CXArchiveFileInfo &record);
    BOOL AddEntry(const WCHAR *pszFirst, const WCHAR *pszSecond, UINT64 nPackedSize, UINT64 nSize,
                  const STDateTimeFields *pCreation, const STDateTimeFields *pWrite, const STDateTimeFields *pAccess,
                  DWORD dwAttributes, DWORD bProtected, const WCHAR *pszPassword);
    BOOL AddFromFile(const WCHAR *pszPath, const WCHAR *pszName, UINT64 nPackedSize, DWORD bProtected,
                     const WCHAR *pszPassword);
    BOOL AddNew(const WCHAR *pszName, UINT64 nPackedSize, UINT64 nSize, DWORD dwAttributes, DWORD bProtected,
                const WCHAR *pszPassword);
    int IndexOf(const WCHAR *pszName) const;
    BOOL Contains(const WCHAR *pszName) const { return IndexOf(pszName) >= 0; }
    CXArchiveFileInfo *GetRecord(int i) const { return static_cast<CXArchiveFileInfo *>(m_records.PtrAt(i)); }
    BOOL Rename(int i, const WCHAR *pszName);
    void RemoveAt(int i);
    void MoveDirectoriesLast();
    void RebuildIndex();
    DWORD GetSerializedSize() const;
    DWORD Serialize(IXStream *pStream) const;
    BOOL Deserialize(IXStream *pStream);

    DWORD GetRecordCount() const { return m_nRecordCount; }
    DWORD GetFileCount() const { return m_nFileCount; }

private:
    void Count(const CXArchiveFileInfo &record);

    CXItemArray m_records;
    DWORD m_nRecordCount = 0;
    DWORD m_nFileCount = 0;
    mutable CXArchiveNameMapNoCase m_index;
};

#endif /* KP_SETUP_ARCHIVEENTRYLIST_H */
