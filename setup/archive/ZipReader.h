/*
 * CXZipReader: reads ZIP archives through a stream it is bound to (and does not own).
 *
 * Layout read, every number least significant byte first, decoded field by field:
 *   archive  := [bytes in front] { local-header data } central-directory
 *               [zip64-end-record zip64-locator] end-record
 *   end      := "PK\5\6" disk(2) cd-disk(2) entries-here(2) entries(2) cd-size(4) cd-offset(4)
 *               comment-length(2) comment
 *   central  := "PK\1\2" made-by(2) needed(2) flags(2) method(2) dos-time(2) dos-date(2) crc(4)
 *               packed(4) size(4) name-len(2) extra-len(2) comment-len(2) disk-start(2)
 *               internal(2) external(4) local-offset(4) name extra comment
 *   local    := "PK\3\4" needed(2) flags(2) method(2) dos-time-date(4) crc(4) packed(4) size(4)
 *               name-len(2) extra-len(2) name extra [encryption header(12)] data
 *
 * Everything in an archive is outside input, so the reader trusts no number it reads:
 *   - the end record is searched in the last 65,535 + 22 bytes, candidates from the end
 *     backwards; a candidate counts only when the directory it describes lies before it and is
 *     empty or starts with a central-header signature (signature bytes in a comment are passed
 *     over);
 *   - ZIP64 end records are followed for a directory offset of 0xFFFFFFFF, and also for a count
 *     of 0xFFFF or a size of 0xFFFFFFFF when a ZIP64 locator stands 20 bytes before the end
 *     record (archivers write more than 65,535 entries that way);
 *   - a total of entries above the directory's size / 46 is refused before a record is read,
 *     and every record must lie inside the directory;
 *   - the ZIP64 block (ID 1) is sought among all extra blocks, each bounded by the field;
 *   - a name that does not fit in 259 characters, or holds a NUL, keeps its record (counts and
 *     offsets stay right) under no name: it is not indexed, never located, never listed;
 *   - before an entry is opened, its data must end before the central directory, a stored
 *     entry's packed size must equal its size and a deflated entry may not claim more than
 *     1,032 times its packed size (deflate's limit); no more than the declared size is ever
 *     delivered, and a deflate stream still running at the declared size fails the read;
 *   - an entry's local header and data must end where the next local header in file order
 *     starts (or the central directory does): entries whose data overlap another's, the
 *     shape of the "overlapped" expansion bombs, are refused, as Info-ZIP's unzip and
 *     Python's zipfile refuse them, and so the packed sizes of the entries that open add up
 *     to no more than the archive's size;
 *   - an entry of a Unix type other than a regular file (a symbolic link, whose data is a
 *     link target; a directory, device, FIFO or socket without a trailing "/") is refused;
 *   - split sets are read through one stream: a directory starting on another disk is refused
 *     at open, an entry starting on another disk when it is opened;
 *   - the directory is read through a window of fixed size, never whole.  Opened for one entry
 *     (OpenArchiveForEntry), the reader keeps only the records whose names can be that entry's
 *     (case and separators aside; more than kMaxSameNames of them is refused), and a second
 *     pass over the directory sets their data limits from every record's offset, so that the
 *     memory taken does not grow with the number of entries and every check above still holds.
 *
 * Result codes: 0 success, 3 invalid or not found, 4 no current record, 5 a fixed-size part
 * cannot be read (or, for LocateEntry, no such entry), 13 CRC-32 mismatch at close, 14 wrong
 * password, 1002 past the last entry.
 */
#ifndef KP_SETUP_ZIPREADER_H
#define KP_SETUP_ZIPREADER_H

#include "FileStream.h"
#include "HashTable.h"
#include "ItemArray.h"
#include "WideBuffer.h"

#include <windows.h>
#include <zlib.h>
#include <isa-l/igzip_lib.h>

enum : DWORD {
    ZIP_OK = 0,
    ZIP_INVALID = 3,
    ZIP_NO_CURRENT = 4,
    ZIP_SHORT_READ = 5,
    ZIP_BAD_CRC = 13,
    ZIP_BAD_PASSWORD = 14,
    ZIP_END_OF_ENTRIES = 1002,
};

/* Characters of a stored name, terminator included. */
constexpr int ZIP_NAME_CHARS = 260;
/* Size of the block the entry data is read in (with a small entry's local header, in one
 * read): large enough that a read is rare beside the inflating of what it brings. */
constexpr DWORD ZIP_INPUT_BLOCK = 65536;
/* A deflate stream cannot expand its input by more than this factor. */
constexpr UINT64 ZIP_DEFLATE_MAX_RATIO = 1032;
/* Unix file types, in the high word of the external attributes. */
constexpr DWORD ZIP_UNIX_TYPE_LINK = 0xA000;
constexpr DWORD ZIP_UNIX_TYPE_REGULAR = 0x8000;

struct STZipDateFields {
    DWORD nSecond; // even, 0 to 58
    DWORD nMinute;
    DWORD nHour;
    DWORD nDay;   // 1 to 31
    DWORD nMonth; // 1 to 12
    DWORD nYear;  // from 1980
};

/* One central-directory record, cleared before it is filled.  A plain value: the record array
 * copies it byte for byte. */
struct STZipCentralRecord {
    DWORD nNameOffset; // the name as stored ("/" separators) in the reader's name pool; empty when unnamed
    UINT64 nHeaderOffset;
    STZipDateFields date;
    DWORD nVersionMadeBy;
    DWORD nVersionNeeded;
    DWORD nFlags;
    DWORD nMethod;
    DWORD dwDosDateTime; // time in the low word, date in the high word
    DWORD dwCrc;
    UINT64 nPackedSize;
    UINT64 nSize;
    DWORD nNameLength;
    DWORD nExtraLength;
    DWORD nCommentLength;
    DWORD nDiskStart;
    DWORD nInternalAttributes;
    DWORD dwAttributes;
    DWORD bEncrypted;
    WORD awCryptHeader[12];
    DWORD bUtf8;
    DWORD bNamed;     // 0: the name did not fit or held a NUL
    DWORD dwUnixType; // Unix host: the file type bits of the external attributes, else 0
    UINT64 nDataLimit; // where the next local header in file order (or the directory) starts
};

/* The entry being read.  Deflated data is inflated by ISA-L's streaming inflater, about twice
 * as fast as zlib's on the same data, in a state of fixed size (its 32 KB window included): a
 * large entry needs no more memory than a small one. */
struct STZipReadState {
    BYTE abInput[ZIP_INPUT_BLOCK];
    const BYTE *pbNextIn; // the input block's bytes not yet used
    DWORD cbAvailIn;
    inflate_state inflater;
    UINT64 nNextPacked; // position of the next compressed byte, from the archive's start
    BOOL bInflateReady;
    UINT64 nLocalExtraOffset;
    DWORD nLocalExtraSize;
    BOOL bEncrypted;
    DWORD dwRunningCrc;
    DWORD dwExpectedCrc;
    UINT64 nPackedLeft;
    UINT64 nSizeLeft;
    DWORD nMethod;
    UINT64 nBytesInFront;
    BOOL bRaw;
    BOOL bOpen;
    BOOL bStreamEnded;
};

/* Entry names to record indexes, found ignoring case. */
class CXZipNameIndex : public CXHashTable {
public:
    CXZipNameIndex();
};

class CXZipReader {
public:
    CXZipReader();
    virtual ~CXZipReader();
    CXZipReader(const CXZipReader &) = delete;
    CXZipReader &operator=(const CXZipReader &) = delete;

    void SetStream(IXStream *pStream) { m_pStream = pStream; }
    IXStream *GetStream() const { return m_pStream; }
    void SetBaseOffset(UINT64 n) { m_nBytesInFront = n; }

    DWORD OpenArchive(const WCHAR *pszPath);
    /* The archive as OpenArchive opens it, with only the records that can be the entry of that
     * name kept (see above); the entry is then located and read as usual. */
    DWORD OpenArchiveForEntry(const WCHAR *pszPath, const WCHAR *pszName);
    /* Records under one name that an archive opened for one entry may hold. */
    static constexpr int kMaxSameNames = 64;
    void Reset();

    DWORD GoToEntry(BOOL bFirst);
    DWORD GoToFirstEntry() { return GoToEntry(TRUE); }
    DWORD LocateEntry(const WCHAR *pszName, BOOL bExactNames);

    const WCHAR *GetCurrentName();
    UINT64 GetCurrentSize() const;
    UINT64 GetCurrentPackedSize() const;
    const STZipDateFields *GetCurrentDate() const;
    DWORD GetCurrentAttributes() const;
    BOOL IsCurrentEncrypted() const;
    UINT64 GetCurrentHeaderOffset() const;
    DWORD GetCurrentDiskStart() const;
    const STZipCentralRecord *GetCurrentRecord() const { return m_pCurrent; }
    /* A record's name as stored (at most ZIP_NAME_CHARS - 1 characters; empty when unnamed). */
    const WCHAR *RecordName(const STZipCentralRecord *pRecord) const
    {
        return m_pNames != nullptr ? m_pNames + pRecord->nNameOffset : u"";
    }
    BYTE GetVolumeCount() const;

    DWORD OpenEntry();
    BOOL ReadEntry(void *pBuffer, DWORD cbLength, DWORD *pcbRead);
    DWORD CloseEntry(BOOL bCheckCrc);
    BOOL IsEntryOpen() const { return m_pState != nullptr && m_pState->bOpen; }

    BOOL SetPassword(const WCHAR *pszText);
    const WCHAR *GetPassword() const { return m_password.Text(); }
    BOOL SetCompressionLevel(DWORD nLevel);
    DWORD GetCompressionLevel() const { return m_nLevel; }
    DWORD SetForceZip64(DWORD nValue);
    void SetReaderOption(DWORD nValue) { m_nReaderOption = nValue; }

    /* ---- Present for archive writing, which this system does not do ---------------------- */
    const WCHAR *GetVolumeName(int n);
    BOOL IsZipFile(const WCHAR *pszPath);
    /* The name's bytes from the OEM to the ANSI code page (bToOem 0) or back; bytes 0x80 stay. */
    const char *ConvertNameCodePage(const char *pszName, BOOL bToOem);
    void MakeCryptHeader(DWORD dwCrc, BYTE *pbHeader);
    void EncryptBuffer(BYTE *pb, DWORD n);
    static void EncodeU64(UINT64 n, BYTE *pb);
    /* Six fields with a 0-based month (second, minute, hour, day, month, year). */
    static DWORD EncodeDosDate(const STZipDateFields *pFields);
    static DWORD GetFileDosDate(const WCHAR *pszPath);
    DWORD GetEndRecordSize() const { return m_nCommentLength + 22; }
    DWORD GetLocalHeaderSize(const STZipCentralRecord *pRecord) const;
    DWORD PrepareZip64Extra(STZipCentralRecord *pRecord, BYTE *pbExtra) const;

    /* ---- Decoding and encryption, open for the tests ------------------------------------- */
    static void DosDateToFields(DWORD dwDosDateTime, STZipDateFields *pFields);
    static UINT64 DecodeU64(const BYTE *pb);
    void InitCryptKeys(const WCHAR *pszPassword);
    BYTE DecryptByte(BYTE c);
    BYTE EncryptByte(BYTE c);
    /* The 12 header bytes decrypted in order, the last compared with the check byte. */
    BOOL CheckCryptHeader(const BYTE *pbHeader, BYTE bCheck);

    /* ---- What the directory said ----------------------------------------------------------- */
    UINT64 GetTotalEntries() const { return m_nTotalEntries; }
    int GetRecordCount() const { return m_records.GetCount(); }
    UINT64 GetBytesInFront() const { return m_nBytesInFront; }
    const WCHAR *GetComment() const { return m_comment.Text(); }
    /* The size of the archive's file, bytes in front included. */
    UINT64 GetFileSize() const { return m_nFileSize; }
    DWORD IsMultiDisk() const { return m_bMultiDisk; }

private:
    BOOL FillRecordBuffer(DWORD n);
    BOOL FillRecordBufferAt(UINT64 nPosition, DWORD n);
    DWORD ReadU16();
    DWORD ReadU32();
    UINT64 ReadU64();

    /* 0, 3 (no usable end record) or 5 (an end record cut short). */
    DWORD FindEndRecord();
    /* The end record at nPosition, with its ZIP64 records when they are to be followed, checked
     * against what it describes: 0, 3 or 5. */
    DWORD TryEndRecord(UINT64 nPosition, UINT64 nFileSize);
    DWORD ReadAllEntries();
    /* One record; with pbWanted, its name is kept only when it can be the wanted entry's (and
     * *pbWanted says so), and with bNoName it is not read at all. */
    DWORD ReadCentralRecord(const BYTE *pb, DWORD cbLeft, STZipCentralRecord *pRecord, DWORD *pcbRecord,
                            BOOL *pbWanted = nullptr, BOOL bNoName = FALSE);
    BOOL bIsWantedName(const WCHAR *pszStored) const;
    BOOL SetDataLimitsFromDirectory(class CXDirectoryWindow &window);
    void BuildIndex();
    /* Sets every record's data limit from the local-header offsets in file order. */
    BOOL SetDataLimits();
    DWORD CheckLocalHeader(DWORD *pcbNameExtra, UINT64 *pnLocalExtraOffset, DWORD *pnLocalExtraSize);
    BOOL CheckEntryBounds(const STZipCentralRecord *pRecord, UINT64 nDataStart) const;
    BOOL FillInput();
    BOOL InflateStep(BYTE *pbOut, DWORD nRoom, DWORD *pnMade);
    BOOL EnsureState();
    /* Appends a terminated name to the pool; its offset, or 0 (the empty name) when refused. */
    DWORD PoolName(const WCHAR *pszName, DWORD cch);

    void UpdateCryptKeys(BYTE c);
    BYTE CryptMask() const;
    void DecryptBuffer(BYTE *pb, DWORD n);

    IXStream *m_pStream = nullptr;
    DWORD m_nForceZip64 = 0;
    DWORD m_bMultiDisk = 0;
    DWORD m_nLevel = 6;
    BYTE m_abRecord[1024];
    DWORD m_nRecordIndex = 0;
    /* Data of the entry being opened that came with its local header's read: m_cbPreloaded
     * bytes at m_nPreloadAt in the read state's input block. */
    DWORD m_nPreloadAt = 0;
    DWORD m_cbPreloaded = 0;
    DWORD m_nThisDisk = 0;
    DWORD m_nDirectoryDisk = 0;
    UINT64 m_nEntriesHere = 0;
    UINT64 m_nTotalEntries = 0;
    UINT64 m_nDirectorySize = 0;
    UINT64 m_nDirectoryOffset = 0;
    DWORD m_nCommentLength = 0;
    UINT64 m_nRecordPosition = 0;
    CXWideBuffer m_comment;
    CXWideBuffer m_password;
    DWORD m_adwKeys[3] = {0, 0, 0};
    UINT64 m_nEndPosition = 0;
    UINT64 m_nFileSize = 0;
    UINT64 m_nBytesInFront = 0;
    UINT64 m_nDirectoryPosition = 0;
    STZipReadState *m_pState = nullptr; // allocated when an entry is first opened
    DWORD m_nCursor = 0;
    CXItemArray m_records;
    CXZipNameIndex m_index;
    STZipCentralRecord *m_pCurrent = nullptr;
    CXWideBuffer m_currentName;
    CXWideBuffer m_path;
    CXWideBuffer m_volumeName;
    char *m_pszConverted = nullptr;
    DWORD m_nReaderOption = 0;
    /* Opened for one entry: its name as given, with slashes and with backslashes. */
    BOOL m_bOnlyOne = FALSE;
    WCHAR m_szOnlyAsGiven[ZIP_NAME_CHARS] = {};
    WCHAR m_szOnlySlash[ZIP_NAME_CHARS] = {};
    WCHAR m_szOnlyBackslash[ZIP_NAME_CHARS] = {};
    const z_crc_t *m_pCrcTable = nullptr;
    /* The names of the records, one after another, each terminated; offset 0 is the empty
     * name.  Kept apart from the records so that a record stays small. */
    WCHAR *m_pNames = nullptr;
    size_t m_cNames = 0;
    size_t m_cNamesCapacity = 0;
};

#endif /* KP_SETUP_ZIPREADER_H */
