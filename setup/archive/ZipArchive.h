/*
 * The archive object: the setup library's handle on one archive file.  CXArchive holds what
 * every archive kind shares (path, volume stream, table of contents, result of the last open or
 * extraction, lock); CXZipArchive owns the ZIP reader bound to that volume stream.
 *
 * Archives are only read.  Entry names are outside input and never become paths: an
 * extraction writes only the destination its caller names (for a directory record, that
 * directory and its missing parents).  Before the destination is created or memory is sized,
 * the reader has checked the entry's local header, password, bounds (no entry's data overlaps
 * another's) and plausible size; an entry of a Unix type other than a regular file is refused.
 * A file's bytes go to a temporary file beside the destination, which takes the destination's
 * name only once every byte has come and the CRC-32 test has passed: a failed extraction
 * leaves the destination as it was.  All the extractions from one opened archive together
 * write at most ARCHIVE_EXPANSION_RATIO bytes for every byte of the archive's file (the most
 * deflate can give from entries that do not overlap); an entry that would pass that ceiling
 * is refused with 3 before anything is written.
 *
 * Result codes: 0 success; 1 the archive cannot be opened, or no record of that name; 2 a file
 * cannot be created, opened or written; 3 the reader refused the archive or the entry, the entry
 * the reader selects by that name has other sizes than the table's record of it (two entries
 * listed under one name), or the bytes delivered differ from the entry's size; 5 the reader has no entry of that name; 9 out
 * of memory; 21 wrong password; 28 compression level outside 0 to 9; 30 reading, inflating or
 * the final CRC-32 test failed; 106 the progress window went away (cancelled); 1000 not open.
 */
#ifndef KP_SETUP_ZIPARCHIVE_H
#define KP_SETUP_ZIPARCHIVE_H

#include "ArchiveEntryList.h"
#include "FileStream.h"
#include "SharedString.h"
#include "WideBuffer.h"
#include "ZipReader.h"

#include <windows.h>

enum : DWORD {
    ARCHIVE_OK = 0,
    ARCHIVE_CANNOT_OPEN = 1,
    ARCHIVE_NO_RECORD = 1,
    ARCHIVE_FILE_FAILED = 2,
    ARCHIVE_INVALID = 3,
    ARCHIVE_NO_ENTRY = 5,
    ARCHIVE_NO_MEMORY = 9,
    ARCHIVE_BAD_PASSWORD = 21,
    ARCHIVE_BAD_LEVEL = 28,
    ARCHIVE_READ_FAILED = 30,
    ARCHIVE_CANCELLED = 106,
    ARCHIVE_NOT_OPEN = 1000,
};

/* Flags of ExtractToFile. */
enum : DWORD {
    ARCHIVE_EXTRACT_REPLACE = 0x40,
    ARCHIVE_EXTRACT_EXACT_NAMES = 0x8000,
};

/* The progress message: wParam the percent, lParam the caller's value. */
constexpr UINT WM_ARCHIVE_PROGRESS = WM_USER + 150;
constexpr DWORD ARCHIVE_COPY_BLOCK = 32768;
/* The ceiling of what the extractions from one opened archive write, per byte of its file. */
constexpr UINT64 ARCHIVE_EXPANSION_RATIO = ZIP_DEFLATE_MAX_RATIO;
/* Sizes from here on cannot be held in a byte string. */
constexpr UINT64 ARCHIVE_MEMORY_LIMIT = 0x7FFFFF00;

class CXArchive {
public:
    CXArchive();
    virtual ~CXArchive();
    CXArchive(const CXArchive &) = delete;
    CXArchive &operator=(const CXArchive &) = delete;

    virtual DWORD Open(const WCHAR *pszPath, DWORD dwFlags, UINT64 nOffset) = 0;
    virtual BOOL OpenCurrentVolume(BOOL bOpen) = 0;
    virtual BOOL OpenVolume(BOOL bOpen) = 0;
    virtual BOOL OpenForUpdate(BOOL bOpen) = 0;
    virtual DWORD ExtractToMemory(const WCHAR *pszEntry, CXSharedString *pOutput, DWORD dwReserved, HWND hwnd,
                                  LPARAM lParam) = 0;
    virtual DWORD ExtractToFile(const WCHAR *pszEntry, const WCHAR *pszDestination, DWORD dwReserved, HWND hwnd,
                                LPARAM lParam, DWORD dwFlags) = 0;
    virtual DWORD GetFileCount() const;
    virtual int GetArchiveKind() const { return m_nKind; }
    virtual void MoveDirectoriesLast() { m_entries.MoveDirectoriesLast(); }
    virtual const WCHAR *GetEntryName(int i) const;
    virtual UINT64 GetEntrySize(int i) const;
    virtual UINT64 GetEntryPackedSize(int i) const;
    virtual STDateTimeFields *GetEntryCreationTime(int i, STDateTimeFields *pOut) const;
    virtual STDateTimeFields *GetEntryAccessTime(int i, STDateTimeFields *pOut) const;
    virtual STDateTimeFields *GetEntryWriteTime(int i, STDateTimeFields *pOut) const;
    virtual DWORD GetEntryAttributes(int i) const;
    virtual BOOL IsEntryProtected(int i) const;
    virtual int FindEntry(const WCHAR *pszName) const { return m_entries.IndexOf(pszName); }
    virtual DWORD SetPassword(const WCHAR *pszText) = 0;
    virtual DWORD GetPassword(CXSharedString *pOut) = 0;
    virtual DWORD SetCompressionLevel(DWORD nLevel) = 0;
    virtual DWORD GetCompressionLevel(DWORD *pnLevel) = 0;
    virtual DWORD SetForceZip64(DWORD nValue) = 0;
    virtual void SetReaderOption(DWORD nValue) = 0;

    BOOL Lock();
    void Unlock();
    /* One tab-separated line of record i: 0, or 1 (nothing changed) for an index past the files. */
    DWORD FormatEntryLine(int i, CXWideBuffer *pOutput) const;

    DWORD GetResult() const { return m_nResult; }
    BOOL IsOpened() const { return m_bOpened; }
    const CXArchiveEntryList &GetEntries() const { return m_entries; }

protected:
    const CXArchiveFileInfo *Record(int i) const { return m_entries.GetRecord(i); }

    CXWideBuffer m_path;
    DWORD m_nOptions = 0;
    DWORD m_bHeldElsewhere = 0;
    DWORD m_bUpdateMode = 1;
    DWORD m_bOpened = 0;
    CXArchiveEntryList m_entries;
    DWORD m_nVolumeSize = 0;
    BYTE m_nVolumeCount = 0;
    DWORD m_nResult = 0;
    IXStream *m_pVolume; // the volume stream, made with the object and released with it
    DWORD m_bLocked = 0;
    UINT64 m_nOffset = 0;
    int m_nKind = -1;
    CRITICAL_SECTION m_lock;
};

class CXZipArchive : public CXArchive {
public:
    CXZipArchive();
    ~CXZipArchive() override;

    DWORD Open(const WCHAR *pszPath, DWORD dwFlags, UINT64 nOffset) override;
    /* Open for taking out one entry: the table lists only the records that can be the entry of
     * that name, and the directory is read in memory that does not grow with its size (see
     * ZipReader.h); every check of an extraction is the same as after Open. */
    DWORD OpenForEntry(const WCHAR *pszPath, const WCHAR *pszEntry);
    BOOL OpenCurrentVolume(BOOL bOpen) override;
    BOOL OpenVolume(BOOL bOpen) override;
    BOOL OpenForUpdate(BOOL bOpen) override;
    DWORD ExtractToMemory(const WCHAR *pszEntry, CXSharedString *pOutput, DWORD dwReserved, HWND hwnd,
                          LPARAM lParam) override;
    DWORD ExtractToFile(const WCHAR *pszEntry, const WCHAR *pszDestination, DWORD dwReserved, HWND hwnd,
                        LPARAM lParam, DWORD dwFlags) override;
    DWORD SetPassword(const WCHAR *pszText) override;
    DWORD GetPassword(CXSharedString *pOut) override;
    DWORD SetCompressionLevel(DWORD nLevel) override;
    DWORD GetCompressionLevel(DWORD *pnLevel) override;
    DWORD SetForceZip64(DWORD nValue) override;
    void SetReaderOption(DWORD nValue) override { m_reader.SetReaderOption(nValue); }

    void Close();
    DWORD OpenTable(const WCHAR *pszPath, DWORD dwFlags, UINT64 nOffset, const WCHAR *pszOnly);
    /* 1 to go on, 0 when the window went away while it handled the report. */
    static BOOL ReportProgress(HWND hwnd, int nPercent, LPARAM lParam);
    /* OK and Cancel with the error's message; 1 for OK. */
    static BOOL ShowQuestion(const CXError *pError);

    CXZipReader &GetReader() { return m_reader; }

private:
    DWORD BuildEntryList();
    /* Selects and opens the entry, which must be the one the table record describes. */
    DWORD OpenEntryForReading(const WCHAR *pszEntry, BOOL bExactNames, const CXArchiveFileInfo &record);
    DWORD CopyEntryData(UINT64 *pnDelivered, UINT64 nSize, IXStream *pOutput, HWND hwnd, LPARAM lParam);
    /* Whether nSize more bytes stay within the expansion ceiling of the opened archive. */
    BOOL FitsExpansionCeiling(UINT64 nSize) const
    {
        return m_nExpanded <= m_nExpansionCeiling && nSize <= m_nExpansionCeiling - m_nExpanded;
    }
    /* The entry's bytes (already open in the reader) into a temporary file beside the
     * destination, renamed to it when all went well. */
    DWORD ExtractThroughTemporary(const CXArchiveFileInfo &record, const WCHAR *pszDestination, HWND hwnd,
                                  LPARAM lParam);
    DWORD Finish(DWORD nResult)
    {
        m_nResult = nResult;
        return nResult;
    }

    CXZipReader m_reader;
    UINT64 m_nExpansionCeiling = 0;
    UINT64 m_nExpanded = 0;
};

#endif /* KP_SETUP_ZIPARCHIVE_H */
