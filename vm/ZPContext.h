/*
 * The machine's database context "ZPContextExtended" (created by the object factory for class
 * 72, module 7), with its file descriptions, item descriptions and item accessors, on SQLite.
 *
 * The context opens an analysis (ZPAnalysis.h) that names the data files and their items; each
 * data file is an SQLite database "<name>.db" in the data directory (slot 126) or in the
 * directory given for that file (slot 27), which must lie in the data directory once one is
 * set.  A data source declared at run time (slots 290 and 291, from descriptions the factory
 * makes: classes 74 and 75) joins the analysis in memory and is stored the same way in
 * "<physical name>.fic" (slot 293; its own name until one is given).  A file's records are the
 * rows of its table "records": one column per item element ("Name", or "Name#i" for element i
 * of an array; names in UTF-8), plus "_position" for the u32 kept with each record; its two
 * synchronisation positions are the one row of "_positions".  Integers are INTEGER, reals REAL,
 * texts TEXT (UTF-16), decimals and binary content BLOB.  Only names found in the analysis or a
 * declaration reach SQL text, quoted; every value is bound.
 *
 * Opening (slots 222 and 101) fails with a code of ours: 70021 when the file cannot be opened
 * or created, 70046 when it is not a data file of this form; KpVm_SetOpenFailure makes the
 * next open fail with a chosen code and says what the repair (slot 295) answers.  Each slot
 * call is logged for tests (KpVm_GetContextLog).  Values cross as STVmValue: the type word and
 * the payload only.
 *
 * One context serves one caller thread at a time (the synchronisation service serialises its
 * calls for a type); contexts do not share state.
 */
#ifndef KP_VM_ZPCONTEXT_H
#define KP_VM_ZPCONTEXT_H

#include "ZPAnalysis.h"
#include "vmdbcontext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

/* Codes of the last error (slot 294). */
enum : DWORD {
    ZPERR_OTHER = 70000,
    ZPERR_CANNOT_OPEN = 70021,
    ZPERR_DAMAGED = 70046,
};

/* How long a statement waits for another program's lock on a data file before it fails. */
enum : int { ZP_BUSY_WAIT_MS = 5000 };

/* A stored value: SQL NULL, an integer, a real, a text or bytes (a decimal's stored form, or
 * binary content). */
struct STZPValue {
    enum EKind { kNull, kInt, kReal, kText, kBytes } eKind = kNull;
    int64_t n = 0;
    double d = 0;
    std::u16string text;
    std::string bytes;
};

class CXVmZPContext final : public IXZPContext {
public:
    CXVmZPContext();

    void AddRef() { ++m_nRefCount; }

    int Release() override;
    int nAddRecord(const WCHAR *pszFile, DWORD dwOptions) override;
    int nAfterKeySearch(const WCHAR *pszFile, const WCHAR *pszKey) override;
    int nSetFileDirectory(const WCHAR *pszFile, const WCHAR *pszDirectory) override;
    int nCloseFile(const WCHAR *pszFile) override;
    int nCloseDatabase(DWORD dwFlag) override;
    int nReadFirst(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions) override;
    int nSeekKey(const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey, DWORD dwOptions) override;
    int nReadNext(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions) override;
    int nModifyRecord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwOptions) override;
    int nRecordTotal(uint64_t *pTotal, const WCHAR *pszFile, DWORD dwMode) override;
    int nCanOpenFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode) override;
    int nOpenAnalysis(const WCHAR *pszPath, DWORD dwFlags) override;
    int nClearRecordBuffer(const WCHAR *pszFile, const WCHAR *pszItems) override;
    int nRestorePosition(LONG nPosition, DWORD dwOptions) override;
    int nSavePosition(LONG *pnPosition, const WCHAR *pszFile, DWORD dwOptions) override;
    int nSetDataDirectory(const WCHAR *pszWhich, const WCHAR *pszDirectory) override;
    int nDeleteRecord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2) override;
    int nFileCount(LONG *pnCount, const WCHAR *pszFile) override;
    int nPrepareFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode) override;
    IXZPItemAccessor *pGetItemAccessor(const WCHAR *pszFile, const WCHAR *pszItem) override;
    IXZPFileDescription *pGetFileDescription(const WCHAR *pszFile) override;
    const STVmErrorRecord *pGetError() override;
    int nSetFilePositions(const WCHAR *pszFile, uint64_t qwFirst, uint64_t qwSecond) override;
    int nGetFilePositions(const WCHAR *pszFile, uint64_t *pqwFirst, uint64_t *pqwSecond) override;
    int nRecordWord(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwReserved3, DWORD *pdwValue,
                    DWORD dwMode) override;
    int nWriteElement(const WCHAR *pszFile, const WCHAR *pszItem, const STVmValue *pValue, int nIndex) override;
    int nReadElement(const WCHAR *pszFile, const WCHAR *pszItem, STVmValue *pValue, int nIndex) override;
    int nAddItemToSource(IXZPFileDescription *pSource, IXZPItemDescription *pItem) override;
    int nDeclareSource(IXZPFileDescription *pSource) override;
    int nListFiles(WCHAR *pszBuffer, const WCHAR *pszPattern, DWORD dwOptions, DWORD cchBuffer) override;
    int nSetPhysicalName(const WCHAR *pszFile, const WCHAR *pszName) override;
    DWORD dwLastErrorCode(WCHAR *pszMessage, DWORD cchMessage) override;
    int nRecoverFile(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwMode,
                     DWORD dwReserved3) override;
    int nReadBinary(const WCHAR *pszFile, const WCHAR *pszItem, const void **ppData, DWORD *pcbData) override;

    /* For the accessor objects: false when the file's definition is no longer the context's. */
    bool bReadCurrent(const STZPFileDef &file, const STZPItemDef &item, int nElement, STZPValue &value);
    bool bSetBufferNull(const STZPFileDef &file, const STZPItemDef &item);
    static void Log(const std::string &line);
    static std::string Utf8(const WCHAR *psz);

private:
    struct DataFile;
    ~CXVmZPContext();

    DataFile *pFindFile(const WCHAR *pszFile, bool bOpen);
    DataFile *pFileOfDef(const STZPFileDef &def);
    bool bOpenFile(DataFile &file);
    int nOpenNamed(const WCHAR *pszFile);
    void CloseFile(DataFile &file);
    void CloseAll();
    void SetError(const std::string &message, const std::string &details = std::string(),
                  DWORD dwCode = ZPERR_OTHER);
    void ClearError();
    bool bExec(DataFile &file, const std::string &sql);
    bool bWriteRecord(DataFile &file, bool bInsert);
    bool bWriteRecordLocked(DataFile &file, bool bInsert);
    bool bLoadBuffer(DataFile &file);
    bool bCountRecords(DataFile &file, uint64_t &qwCount);
    bool bKeyValue(const STZPItemDef &item, const void *pKey, DWORD cbKey, STZPValue &value);
    int nFindByKey(DataFile &file, const STZPItemDef &item, const STZPValue &key, int64_t nExcept, int64_t &nRow);
    int nRowByOrder(DataFile &file, const STZPItemDef &key, int64_t nAfter, int64_t &nRow);
    bool bKeysStayUnique(DataFile &file, bool bInsert);
    void SetStatementError(DataFile &file, const std::string &what);

    int m_nRefCount = 1;
    std::vector<std::shared_ptr<const STZPFileDef>> m_defs;
    std::vector<std::unique_ptr<DataFile>> m_files;
    std::u16string m_dataDirectory;
    std::map<LONG, std::pair<size_t, int64_t>> m_saved;
    LONG m_nNextSaved = 1;
    DataFile *m_pLastRead = nullptr;
    const STZPItemDef *m_pLastKey = nullptr;
    std::u16string m_errorMessage;
    std::u16string m_errorDetails;
    DWORD m_dwErrorCode = 0;
    STVmErrorRecord m_error = {};
    std::string m_binary; /* slot 296's bytes */
};

/* A new context, or null when the heap refuses. */
IXZPContext *NewVmZPContext();

/* The objects of slots 261 and 260 (ZPObjects.cpp); null when the heap refuses.  Each holds the
 * file's definition, so that it stays readable whatever the context does meanwhile. */
IXZPFileDescription *NewZPFileDescription(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file);
IXZPItemAccessor *NewZPItemAccessor(CXVmZPContext *pContext, std::shared_ptr<const STZPFileDef> file,
                                    const STZPItemDef &item);

/* Descriptions made by the factory (classes 74 and 75), to be filled and declared; null when
 * the heap refuses. */
IXZPFileDescription *NewZPSourceDescription();
IXZPItemDescription *NewZPItemDescription();
/* What a made description holds, or null when the object is not one the factory made. */
const STZPFileDef *pMadeSource(IXZPFileDescription *pSource);
const STZPItemDef *pMadeItem(IXZPItemDescription *pItem);
bool bAddMadeItem(IXZPFileDescription *pSource, const STZPItemDef &item);

/* Whether the factory request names the context, a data-source description or an item
 * description. */
bool bIsZPContextRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);
bool bIsZPSourceRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);
bool bIsZPItemRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);

/* Database objects (contexts, descriptions, accessors) alive, for the live count. */
void ZPObjectMade();
void ZPObjectGone();

/* STVmValue <-> stored value.  ToStored fails for types the context does not keep. */
bool bValueToStored(const STVmValue *pValue, STZPValue &stored);
void StoredToValue(const STZPValue &stored, int nItemType, STVmValue *pValue);

/* Whether the device directory lies in the data directory (both device paths). */
bool bZPDirectoryInside(const std::u16string &data, const WCHAR *pszDirectory);

#endif /* KP_VM_ZPCONTEXT_H */
