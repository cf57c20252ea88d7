/*
 * The operation table (see SyncOperations.h) and the operations: the file list (1), all record
 * keys of a file (2), writing (3, 4) and deleting (5) a record, a description and a record
 * (6, 10), the per-file positions (8, 9), and opcode 4, which prepares a write.
 *
 * The stream is outside input.  Counts are refused when the bytes left cannot hold that many
 * entries of their smallest size; an entry cut by input end ends the operation there (what it
 * answered stays) and the parse at input end, since its remaining entries cannot be told from
 * commands.  Directories are used only inside the type's data directory.  Every operation runs
 * guarded: an exception from the context ends it like a cut entry.
 */
#include "SyncOperations.h"

#include "SyncDirectory.h"
#include "SyncRecord.h"
#include "SyncTypeList.h"

#include <cstring>

namespace {

enum : WORD {
    TAG_START = 0,
    TAG_DESCRIPTION = 2,
    TAG_RECORD = 4,
    TAG_ENTRIES = 6,
    TAG_ERROR_TEXT = 7,
    TAG_FAILED = 16,
};

enum : DWORD {
    SEEK_OPTIONS = 128,
    RESTORE_OPTIONS = 12,
    MIN_FILE_ENTRY = 7,      /* three empty strings and a u32 */
    MIN_POSITION_ENTRY = 17, /* an empty string and two u64 */
};

/* Why opcode 4 refused its record (after tag 16 and 7 of its answer). */
const WCHAR kszRecordCut[] = u"The record's values run past the end of the stream.";
const WCHAR kszRecordUnreadable[] = u"A value of the record cannot be read.";
const WCHAR kszRecordFailed[] = u"The database failed while the record's values were read.";
/* Why a key was not searched for. */
const WCHAR kszKeyOfAnotherType[] = u"The key is not a value of the key item's type.";

IXZPContext *Context(CXSyncDataHandler &h) { return h.m_pType ? h.m_pType->m_pContext : nullptr; }

/* A string of the stream; false when it is not there (the input is then failed). */
bool ReadText(CXBinaryBuffer &input, CXWideBuffer &text)
{
    if (input.ReadStringToBuffer(text) < 0) {
        input.Seek(input.dwTell() + input.dwRemaining());
        return false;
    }
    return true;
}

void NoteCutEntry(CXSyncDataHandler &h)
{
    h.m_input.Seek(h.m_dwInputEnd);
}

/* A write or delete the context refused: tag 16, then, when the context has an error, tag 7 and
 * its text ("message[\r\ndetails]"). */
void WriteRefusal(CXBinaryBuffer &out, IXZPContext *pContext)
{
    out.WriteU16(TAG_FAILED);
    const STVmErrorRecord *pError = pContext->pGetError();
    if (!pError)
        return;
    CXWideBuffer text(pError->pszMessage ? pError->pszMessage : u"");
    if (pError->pszDetails && pError->pszDetails[0]) {
        text.Append(u"\r\n");
        text.Append(pError->pszDetails);
    }
    out.WriteU16(TAG_ERROR_TEXT).WriteString(text.Text());
}

/* The context's error as the refusal text "message[\r\ndetails]"; empty without one. */
void ErrorText(IXZPContext *pContext, CXWideBuffer &text) { ContextErrorText(pContext, text); }

/* Tag 16, and tag 7 with the text when there is one. */
void WriteRefusalText(CXBinaryBuffer &out, const CXWideBuffer &text)
{
    out.WriteU16(TAG_FAILED);
    if (!text.IsEmpty())
        out.WriteU16(TAG_ERROR_TEXT).WriteString(text.Text());
}

/* After a search that found nothing: whether the database failed to search (a busy or damaged
 * file, a file or key it does not know) rather than found no such record.  A failed search
 * taken for "not found" would answer a delete as done and turn a modify into a second record. */
bool bSearchFailed(IXZPContext *pContext)
{
    return pContext->pGetError() != nullptr;
}

/* Whether the current key can name a record of the file's key item: a key of another type is
 * never searched with, since its bytes read as the item's type would name another record (a
 * text "5" is the number 53 of a 2-byte integer).  A file or item the database does not
 * describe is left to the search, which fails on it. */
bool bKeySuitsFile(CXSyncDataHandler &h, IXZPContext *pContext, CXSyncRecordKey *pKey)
{
    if (pKey->Kind() != SYNC_KEY_VALUE)
        return true;
    IXZPFileDescription *pDescription = pContext->pGetFileDescription(h.m_fileName.Text());
    if (!pDescription)
        return true;
    bool bSuits = true;
    const int n = pDescription->nItemCount();
    for (int i = 0; i < n; ++i) {
        IXZPItemDescription *pItem = pDescription->pGetItem(i);
        if (!pItem)
            continue;
        const WCHAR *pszName = pItem->pszName();
        const bool bNamed = pszName && nCompareTypeNames(pszName, h.m_keyName.Text()) == 0;
        if (bNamed)
            bSuits = pKey->bSuitsItemType(pItem->nType());
        pItem->Release();
        if (bNamed)
            break;
    }
    pDescription->Release();
    return bSuits;
}

bool bFileExists(const WCHAR *pszPath)
{
    return GetFileAttributesW(pszPath) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

/* ---- Shared routines ---------------------------------------------------------------------- */

int SeekRecordByKey(LONG &nSaved, const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey,
                    IXZPContext *pContext, DWORD dwOptions)
{
    nSaved = -1;
    pContext->nSavePosition(&nSaved, pszFile, 0);
    int nFound = pContext->nSeekKey(pszFile, pszKey, pKey, cbKey, dwOptions);
    pContext->nAfterKeySearch(pszFile, pszKey);
    return nFound;
}

void RestorePosition(LONG nSaved, IXZPContext *pContext)
{
    if (nSaved != -1)
        pContext->nRestorePosition(nSaved, RESTORE_OPTIONS);
}

DWORD RecordPosition(const WCHAR *pszFile, IXZPContext *pContext, DWORD dwValue)
{
    DWORD dw = dwValue;
    if (!pContext->nRecordWord(pszFile, 0, 0, 0, &dw, dwValue ? ZPWORD_WRITE : ZPWORD_READ))
        return 0;
    return dw;
}

/* The first key item of type 1 gives kind 2, of type 28 kind 1, and ends the walk; another
 * item marked as key gives kind 4 and the walk goes on. */
SyncKeyInfo GetKeyInfo(IXZPFileDescription *pDescription)
{
    SyncKeyInfo info;
    if (!pDescription)
        return info;
    int n = pDescription->nKeyItemCount();
    for (int i = 0; i < n; ++i) {
        IXZPItemDescription *pItem = pDescription->pGetKeyItem(i);
        if (!pItem)
            continue;
        int nType = pItem->nType();
        DWORD dwKind = nType == 1 ? SYNC_KEY_IDENTIFIER8 : nType == 28 ? SYNC_KEY_IDENTIFIER4
                                                          : pItem->bIsKey() ? SYNC_KEY_VALUE : SYNC_KEY_NONE;
        if (dwKind != SYNC_KEY_NONE) {
            info.dwKind = dwKind;
            const WCHAR *pszName = pItem->pszName();
            info.name = pszName ? pszName : u"";
            int nSize = pItem->nSize();
            info.dwSize = nSize > 0 ? DWORD(nSize) : 0;
        }
        pItem->Release();
        if (dwKind == SYNC_KEY_IDENTIFIER8 || dwKind == SYNC_KEY_IDENTIFIER4)
            break;
    }
    return info;
}

DWORD OpenSyncFile(CXSyncObjectType &type, const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwExpectedKind,
                   const WCHAR *pszDirectory, BYTE abIdentifier[16])
{
    std::memset(abIdentifier, 0, 16);
    IXZPContext *pContext = type.m_pContext;
    if (!pContext)
        return 0;
    if (pszDirectory && pszDirectory[0]) {
        /* The desktop may point only inside the type's data directory. */
        if (!bDirectoryInDataDirectory(type.m_dataDirectory.Text(), pszDirectory))
            return 0;
        if (bFileExists(pszDirectory))
            pContext->nSetFileDirectory(pszFile, pszDirectory);
    }
    if (!pContext->nPrepareFile(pszFile, pszSecond, 1) || !pContext->nCanOpenFile(pszFile, pszSecond, 2))
        return 0;
    DWORD dwKind = SYNC_KEY_NONE;
    if (IXZPFileDescription *pDescription = pContext->pGetFileDescription(pszFile)) {
        if (const BYTE *pb = pDescription->pbIdentifier())
            std::memcpy(abIdentifier, pb, 16);
        dwKind = GetKeyInfo(pDescription).dwKind;
        pDescription->Release();
    }
    LONG nCount = 0;
    if (dwExpectedKind == dwKind)
        pContext->nFileCount(&nCount, pszFile);
    if (nCount < 1) {
        pContext->nCloseFile(pszFile);
        return 0;
    }
    return DWORD(nCount);
}

/* ---- The operations ----------------------------------------------------------------------- */

namespace {

int NoOperation(CXSyncDataHandler &)
{
    return 0;
}

/* Runs an operation body; an exception ends it and the parse, the operation yielding 1. */
template <typename F>
int Guarded(CXSyncDataHandler &h, F body)
{
    try {
        return body();
    } catch (...) {
        h.m_dwResumeState = 0;
        NoteCutEntry(h);
        return 1;
    }
}

/* entries := u32 count, count x {string file, string second, string directory, u32 kind}
 * answer  := u16 0, u16 6, count x {u32 count, 16 bytes identifier} */
int OpenFileList(CXSyncDataHandler &h)
{
    return Guarded(h, [&h]() -> int {
        CXBinaryBuffer &in = h.m_input;
        CXBinaryBuffer &out = h.m_output;
        DWORD dwStart = out.dwTell();
        DWORD i = h.m_dwResumeState;
        if (i == 0) {
            DWORD dwCount = 0;
            in.ReadU32(dwCount);
            if (in.bFailed() || !h.bCountFits(dwCount, MIN_FILE_ENTRY)) {
                NoteCutEntry(h);
                return 1;
            }
            h.m_dwEntryCount = dwCount;
            out.WriteU16(TAG_START).WriteU16(TAG_ENTRIES);
        }
        h.m_dwResumeState = 0;
        IXZPContext *pContext = Context(h);
        for (; i < h.m_dwEntryCount; ++i) {
            CXWideBuffer file, second, directory;
            DWORD dwKind = 0;
            if (!ReadText(in, file) || !ReadText(in, second) || !ReadText(in, directory)) {
                NoteCutEntry(h);
                return 1;
            }
            in.ReadU32(dwKind);
            if (in.bFailed()) {
                NoteCutEntry(h);
                return 1;
            }
            BYTE ab[16] = {};
            DWORD dwResult = pContext && h.m_pType
                                 ? OpenSyncFile(*h.m_pType, file.Text(), second.Text(), dwKind, directory.Text(), ab)
                                 : 0;
            out.WriteU32(dwResult).Write(ab, 16);
            if (out.dwTell() - dwStart >= SYNC_PACKET_THRESHOLD && i + 1 < h.m_dwEntryCount) {
                h.m_dwResumeState = i + 1;
                return 1;
            }
        }
        return 1;
    });
}

/* answer := u16 0, u16 6, u64 total, per record in key order {u32 position, key}
 *         | u16 16 [u16 7, string "message[\r\ndetails]"]
 * A file the database cannot describe, count or walk, or a record whose key or position it
 * cannot read, ends the list with the failure: a list ended early without one would tell the
 * desktop that the records left out are gone from the device.  A failure before any key left in
 * an earlier packet answers tag 16 alone (the tags and keys of this packet taken back); a later
 * one follows the keys already sent. */
int ReadAllRecords(CXSyncDataHandler &h)
{
    IXZPItemAccessor *pAccessor = nullptr;
    CXSyncRecordKey *pKey = nullptr;
    int n = Guarded(h, [&]() -> int {
        CXBinaryBuffer &out = h.m_output;
        const DWORD dwStart = out.dwTell();
        const bool bResumed = h.m_dwResumeState != 0;
        h.m_dwResumeState = 0;
        IXZPContext *pContext = Context(h);
        auto fail = [&]() -> int {
            h.m_dwResumeState = 0;
            if (!bResumed)
                out.Seek(dwStart);
            WriteRefusal(out, pContext);
            return 0;
        };
        if (!bResumed)
            out.WriteU16(TAG_START).WriteU16(TAG_ENTRIES);
        const WCHAR *pszFile = h.m_fileName.Text();
        const WCHAR *pszKey = h.m_keyName.Text();
        if (!pContext) {
            if (!bResumed)
                out.WriteU64(uint64_t(0));
            return 1;
        }
        SyncKeyInfo info;
        IXZPFileDescription *pDescription = pContext->pGetFileDescription(pszFile);
        if (!pDescription)
            return fail();
        info = GetKeyInfo(pDescription);
        pDescription->Release();
        pKey = CreateRecordObject(info.dwKind, info.dwSize);
        if (!pKey) {
            /* No usable key: a total of nothing, and no record read. */
            if (!bResumed)
                out.WriteU64(uint64_t(0));
            return 1;
        }
        if (!bResumed) {
            uint64_t qwTotal = 0;
            if (!pContext->nRecordTotal(&qwTotal, pszFile, 1))
                return fail();
            out.WriteU64(qwTotal);
        }
        pAccessor = pContext->pGetItemAccessor(pszFile, pszKey);
        if (!pAccessor)
            return fail();
        int nFound = bResumed ? pContext->nReadNext(pszFile, pszKey, SEEK_OPTIONS)
                              : pContext->nReadFirst(pszFile, pszKey, SEEK_OPTIONS);
        while (nFound) {
            DWORD dwPosition = 0;
            if (!pContext->nRecordWord(pszFile, 0, 0, 0, &dwPosition, ZPWORD_READ) || !pKey->LoadFromItem(pAccessor))
                return fail();
            pKey->m_dwPosition = dwPosition;
            pKey->Write(out);
            if (out.dwTell() - dwStart >= SYNC_PACKET_THRESHOLD) {
                h.m_dwResumeState = 1;
                return 1;
            }
            nFound = pContext->nReadNext(nullptr, nullptr, SEEK_OPTIONS);
        }
        /* The walk ended: at the last record, or where the database failed to read on. */
        if (bSearchFailed(pContext))
            return fail();
        return 1;
    });
    if (pAccessor)
        pAccessor->Release();
    if (pKey)
        pKey->Release();
    return n;
}

/* Deletes the record of the current key; a record that is not there is no failure.
 * answer := nothing | u16 16 [u16 7, string "message[\r\ndetails]"]
 * A delete the database refuses is answered as a refused write is: the desktop would
 * otherwise take a record that is still there for deleted. */
int DeleteRecord(CXSyncDataHandler &h)
{
    return Guarded(h, [&h]() -> int {
        IXZPContext *pContext = Context(h);
        CXSyncRecordKey *pKey = h.m_pRecordKey;
        if (!pContext || !pKey)
            return 1;
        if (!bKeySuitsFile(h, pContext, pKey)) {
            WriteRefusalText(h.m_output, CXWideBuffer(kszKeyOfAnotherType));
            return 0;
        }
        const WCHAR *pszFile = h.m_fileName.Text();
        LONG nSaved = -1;
        int nResult = 1;
        const int nFound = SeekRecordByKey(nSaved, pszFile, h.m_keyName.Text(), pKey->KeyData(), pKey->KeySize(),
                                           pContext, SEEK_OPTIONS);
        if ((nFound && !pContext->nDeleteRecord(pszFile, 0, 0)) || (!nFound && bSearchFailed(pContext))) {
            WriteRefusal(h.m_output, pContext);
            nResult = 0;
        }
        RestorePosition(nSaved, pContext);
        return nResult;
    });
}

/* entries := u32 count, count x {string file, u64, u64}
 * answer  := u16 0, u16 6, count x {u64 first, u64 second}
 *          | u16 16 [u16 7, string "message[\r\ndetails]"]
 * Positions the database cannot give (a file it does not know or cannot read) answer the
 * operation as a failure, once, after every entry was read: 0 and 0 would tell the desktop that
 * the file was never synchronised. */
int GetPositions(CXSyncDataHandler &h)
{
    return Guarded(h, [&h]() -> int {
        CXBinaryBuffer &in = h.m_input;
        CXBinaryBuffer &out = h.m_output;
        const DWORD dwStart = out.dwTell();
        bool bRefused = false;
        CXWideBuffer refusal;
        out.WriteU16(TAG_START).WriteU16(TAG_ENTRIES);
        DWORD dwCount = 0;
        in.ReadU32(dwCount);
        if (in.bFailed() || !h.bCountFits(dwCount, MIN_POSITION_ENTRY)) {
            NoteCutEntry(h);
            return 1;
        }
        IXZPContext *pContext = Context(h);
        for (DWORD i = 0; i < dwCount; ++i) {
            CXWideBuffer file;
            uint64_t qwIgnored1 = 0, qwIgnored2 = 0;
            if (!ReadText(in, file) || in.ReadU64(qwIgnored1).ReadU64(qwIgnored2).bFailed()) {
                NoteCutEntry(h);
                return 1;
            }
            uint64_t qwFirst = 0, qwSecond = 0;
            if (pContext && !pContext->nGetFilePositions(file.Text(), &qwFirst, &qwSecond) && !bRefused) {
                bRefused = true;
                ErrorText(pContext, refusal);
            }
            out.WriteU64(qwFirst).WriteU64(qwSecond);
        }
        if (!bRefused)
            return 1;
        out.Seek(dwStart);
        WriteRefusalText(out, refusal);
        return 0;
    });
}

/* entries := u32 count, count x {string file, u64 first, u64 second}
 * answer  := nothing | u16 16 [u16 7, string "message[\r\ndetails]"]
 * Positions the database does not store (a file it does not know, a refused write, no open
 * database) are answered once for the operation as a refused write is, with the text of the
 * first refusal, after the other entries were stored: the desktop would otherwise count the
 * exchange as recorded. */
int SetPositions(CXSyncDataHandler &h)
{
    return Guarded(h, [&h]() -> int {
        CXBinaryBuffer &in = h.m_input;
        DWORD dwCount = 0;
        in.ReadU32(dwCount);
        if (in.bFailed() || !h.bCountFits(dwCount, MIN_POSITION_ENTRY)) {
            NoteCutEntry(h);
            return 1;
        }
        IXZPContext *pContext = Context(h);
        bool bRefused = false;
        CXWideBuffer refusal; /* the database's text for the first entry it refused */
        for (DWORD i = 0; i < dwCount; ++i) {
            CXWideBuffer file;
            uint64_t qwFirst = 0, qwSecond = 0;
            if (!ReadText(in, file) || in.ReadU64(qwFirst).ReadU64(qwSecond).bFailed()) {
                NoteCutEntry(h);
                break;
            }
            if (!pContext) {
                bRefused = true;
                continue;
            }
            /* Positions that cannot be read are stored whatever they are: taken for 0 and 0,
             * new positions of 0 and 0 would be answered as stored and stored nowhere. */
            uint64_t qwOldFirst = 0, qwOldSecond = 0;
            const bool bKnown = pContext->nGetFilePositions(file.Text(), &qwOldFirst, &qwOldSecond) != 0;
            if ((!bKnown || qwOldFirst != qwFirst || qwOldSecond != qwSecond) &&
                !pContext->nSetFilePositions(file.Text(), qwFirst, qwSecond) && !bRefused) {
                bRefused = true;
                ErrorText(pContext, refusal);
            }
        }
        if (!bRefused)
            return 1;
        WriteRefusalText(h.m_output, refusal);
        return 0;
    });
}

/* Adds the record prepared by opcodes 1, 3 and 4, or modifies the one opcode 4 found; a record
 * with a refused value (opcode 4) is neither, and answers 16 alone.
 * answer := nothing | u16 16 [u16 7, string "message[\r\ndetails]"]
 * A context that throws is a failed write too: the desktop must not take it for done. */
int WriteRecord(CXSyncDataHandler &h)
{
    IXZPContext *pContext = Context(h);
    CXSyncRecordKey *pKey = h.m_pRecordKey;
    CXBinaryBuffer &out = h.m_output;
    const DWORD dwStart = out.dwTell();
    LONG nSaved = h.m_nSavedPosition;
    h.m_nSavedPosition = -1;
    const bool bPrepared = h.m_bRecordPrepared;
    h.m_bRecordPrepared = false;
    if (!pContext || !pKey || !bPrepared) {
        /* Nothing prepared the record, or a write already used what opcode 4 prepared: a
         * second add would make the record twice, a second modify would write its values over
         * whatever record is current by then.  Nothing is written. */
        out.WriteU16(TAG_FAILED);
        return 0;
    }
    try {
        const bool bMoved = h.m_dwOperationsRun != h.m_dwValuesAfter + 1;
        const bool bOtherFile = nCompareTypeNames(h.m_fileName.Text(), h.m_valuesFile.Text()) != 0;
        if (h.m_bRecordRefused || bMoved || bOtherFile) {
            /* A value of the record was refused, another operation moved the record buffer
             * since the values came, or the names now name another file: the record is not
             * written, and the desktop must not take it for stored. */
            WriteRefusalText(out, h.m_refusalText);
            RestorePosition(nSaved, pContext);
            return 0;
        }
        const WCHAR *pszFile = h.m_valuesFile.Text();
        const DWORD dwPosition = h.m_dwValuesPosition;
        int nResult = h.m_bRecordFound ? pContext->nModifyRecord(pszFile, 0, 0, ZPOPT_KEY_ORDER)
                                       : pContext->nAddRecord(pszFile, ZPOPT_ADD);
        /* A position of 0 would ask for a read: it is not stored.  A position the database
         * refuses fails the write: the desktop would otherwise take the record for stored
         * with it, and later read the record back as one the device made.  A record just
         * added is taken back, so that the desktop's next try adds it once; a take-back the
         * database refuses is said too, since the record then stays. */
        if (nResult && dwPosition && !RecordPosition(pszFile, pContext, dwPosition)) {
            CXWideBuffer text;
            ErrorText(pContext, text);
            if (!h.m_bRecordFound && !pContext->nDeleteRecord(pszFile, 0, 0)) {
                CXWideBuffer takeBack;
                ErrorText(pContext, takeBack);
                text.Append(text.IsEmpty() ? u"" : u"\r\n");
                text.Append(u"The record added stays in the file: ");
                text.Append(takeBack.Text());
            }
            WriteRefusalText(out, text);
            nResult = 0;
        } else if (!nResult) {
            WriteRefusal(out, pContext);
        }
        RestorePosition(nSaved, pContext);
        return nResult;
    } catch (...) {
        out.Seek(dwStart);
        out.WriteU16(TAG_FAILED);
        h.m_dwResumeState = 0;
        NoteCutEntry(h);
        return 0;
    }
}

/* answer := u16 0, [u16 2, description], u16 4, record | u16 16 */
int SendDescriptionAndRecord(CXSyncDataHandler &h)
{
    CXWideBuffer described(h.m_describedFile.Text());
    return Guarded(h, [&]() -> int {
        IXZPContext *pContext = Context(h);
        CXSyncRecordKey *pKey = h.m_pRecordKey;
        CXBinaryBuffer &out = h.m_output;
        const DWORD dwStart = out.dwTell();
        if (!pContext || !pKey) {
            out.WriteU16(TAG_FAILED);
            return 1;
        }
        if (!bKeySuitsFile(h, pContext, pKey)) {
            /* Answered as a record not found. */
            out.WriteU16(TAG_FAILED);
            return 1;
        }
        const WCHAR *pszFile = h.m_fileName.Text();
        out.WriteU16(TAG_START);
        if (h.m_describedFile.IsEmpty() || nCompareTypeNames(pszFile, h.m_describedFile.Text()) != 0) {
            out.WriteU16(TAG_DESCRIPTION);
            WriteFileDescription(pContext, pszFile, out);
            h.m_describedFile = pszFile;
        }
        out.WriteU16(TAG_RECORD);
        LONG nSaved = -1;
        bool bUnreadable = false;
        if (!SeekRecordByKey(nSaved, pszFile, h.m_keyName.Text(), pKey->KeyData(), pKey->KeySize(), pContext,
                             SEEK_OPTIONS) ||
            (!WriteCurrentRecord(pContext, pszFile, out, &bUnreadable) && bUnreadable)) {
            /* A record not found, or one with a value that cannot be read, is answered as a
             * failure.  The description goes back with the rest, so the file is not described yet. */
            out.Seek(dwStart);
            out.WriteU16(TAG_FAILED);
            h.m_describedFile = described.Text();
        }
        RestorePosition(nSaved, pContext);
        return 1;
    });
}

const PFN_SYNC_OPERATION kaBuiltInOperations[SYNC_OPERATION_COUNT] = {
    NoOperation,    /* 0: none */
    OpenFileList,   /* 1: open the file list */
    ReadAllRecords, /* 2: read all records */
    WriteRecord,    /* 3: write a record */
    WriteRecord,    /* 4: write a record */
    DeleteRecord,   /* 5: delete a record */
    SendDescriptionAndRecord, /* 6: send a description and a record */
    NoOperation,    /* 7: none */
    GetPositions,   /* 8: get the positions */
    SetPositions,   /* 9: set the positions */
    SendDescriptionAndRecord, /* 10: send a description and a record */
};

const PFN_SYNC_OPERATION *gpaOperations = kaBuiltInOperations;

} // namespace

ESyncRecordRead LocateAndReadRecord(CXSyncDataHandler &h)
{
    IXZPContext *pContext = Context(h);
    const WCHAR *pszFile = h.m_fileName.Text();
    h.m_bRecordFound = TRUE;
    h.m_bRecordRefused = false;
    h.m_bRecordPrepared = false;
    h.m_nSavedPosition = -1;
    h.m_refusalText.Clear();
    h.m_valuesFile = pszFile;
    h.m_dwValuesPosition = h.m_pRecordKey ? h.m_pRecordKey->m_dwPosition : 0;
    h.m_dwValuesAfter = h.m_dwOperationsRun;
    try {
        CXSyncRecordKey *pKey = h.m_pRecordKey;
        if (pKey && pContext && !bKeySuitsFile(h, pContext, pKey)) {
            /* A key of another type names no record: the values are read past, and the write
             * answers the failure rather than add a record or change another one. */
            h.m_refusalText = kszKeyOfAnotherType;
            h.m_bRecordRefused = true;
            pContext->nClearRecordBuffer(pszFile, u"*");
            h.m_bRecordFound = FALSE;
        } else if (!pKey || !pContext ||
                   !SeekRecordByKey(h.m_nSavedPosition, pszFile, h.m_keyName.Text(), pKey->KeyData(),
                                    pKey->KeySize(), pContext, SEEK_OPTIONS)) {
            /* A search the database could not run says nothing of the record: adding it could
             * make it twice.  The values are read past and the write answers the failure. */
            if (pKey && pContext && bSearchFailed(pContext)) {
                ErrorText(pContext, h.m_refusalText);
                h.m_bRecordRefused = true;
            }
            /* Without a key nothing can be found: the values still have to be read. */
            if (pContext)
                pContext->nClearRecordBuffer(pszFile, u"*");
            h.m_bRecordFound = FALSE;
        }
        /* Values described for another file (or by no description) would go to that file's
         * record buffer while the write adds or modifies a record of this one, empty or with
         * what its buffer held: they are read past, and the write answers the failure. */
        const bool bDescribed = !h.m_description.m_fileName.IsEmpty() &&
                                nCompareTypeNames(h.m_description.m_fileName.Text(), pszFile) == 0;
        if (!bDescribed)
            h.m_bRecordRefused = true;
        /* Values cut by input end prepare nothing: the parse ends there. */
        bool bUnreadable = false;
        const bool bRefusedBefore = h.m_bRecordRefused;
        CXWideBuffer valueRefusal;
        h.m_bRecordPrepared = ReadCurrentRecord(bDescribed && !h.m_bRecordRefused ? pContext : nullptr,
                                                h.m_description, h.m_input, &h.m_bRecordRefused, &bUnreadable,
                                                &valueRefusal) != FALSE;
        /* A value refused carries its reason to the write's answer, as any refused write does. */
        if (!bRefusedBefore && h.m_bRecordRefused && h.m_refusalText.IsEmpty())
            h.m_refusalText = valueRefusal.Text() ? valueRefusal.Text() : u"";
        if (!h.m_bRecordPrepared) {
            h.m_refusalText = kszRecordCut;
            return SYNC_RECORD_CUT;
        }
        if (bUnreadable) {
            h.m_refusalText = kszRecordUnreadable;
            return SYNC_RECORD_UNREADABLE;
        }
        return SYNC_RECORD_READ;
    } catch (...) {
        h.m_bRecordPrepared = false;
        h.m_refusalText = kszRecordFailed;
        return SYNC_RECORD_CUT;
    }
}

void SetSyncOperationTable(const PFN_SYNC_OPERATION *pTable)
{
    gpaOperations = pTable ? pTable : kaBuiltInOperations;
}

int nRunSyncOperation(CXSyncDataHandler &handler, DWORD dwOperation)
{
    if (dwOperation >= SYNC_OPERATION_COUNT || !gpaOperations[dwOperation])
        return 0;
    return gpaOperations[dwOperation](handler);
}
