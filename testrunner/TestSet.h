/*
 * CXTestSet: the data set of one test.  The test's body runs once per row; the rows are first
 * the records of the test's "param.fic", in the order of their identifier "IDJeuDeTest", read
 * through the machine's database context (CXTestSetFile), then those the test's code added in
 * memory during its start event (AddDataSetRow), in the order they were added.  Each row begun
 * is recorded as a Jeu element holding its number and the text of every parameter value:
 *
 *   Jeu := Num (row counter, from 1) | Param* (one per column the row covers)
 *
 * A row covers the smaller of its value count and the test's column count; a missing value is
 * written as the empty value of its column's type.  With no row at all the body still runs
 * once, with no current row and no Jeu.
 *
 * The test-set file is "param.fic" in <base>\<list>\<test>.  The list and test names come from
 * the definition block, so a name that would lead elsewhere (empty, "." or "..", or holding
 * "\", "/" or ":") or a path of 260 characters or more (the buffer's terminator included, as
 * for the results file) is never looked for: the test runs on its in-memory rows.  Nothing is
 * cut to fit.
 *
 * The file is a data source declared to a context of its own each time it is opened:
 *
 *   "JeuDeTest" := "IDJeuDeTest" (type 28, the row identifier) | "Données" (type 18, one
 *                  data-set row record)
 *
 * It stays open from the first row until the test goes (or its rows are begun again, which
 * closes it first).  A file that cannot be opened, even after the context's repair for the
 * codes that allow one, or a context the factory does not give, leaves the in-memory rows.
 *
 * Rows are shared by reference (a row the iteration holds stays alive while the set drops it).
 */
#ifndef KP_TESTRUNNER_TESTSET_H
#define KP_TESTRUNNER_TESTSET_H

#include "TestDefinition.h"
#include "ValueWordArray.h"
#include "WideBuffer.h"
#include "vmapi.h"
#include "vmdbcontext.h"
#include "vmvalue.h"

#include <vector>

class CXXmlWriter;

enum : DWORD {
    TESTSET_PATH_MAX = 260,
    TESTSET_TEXT_LIMIT = 100,
    TESTSET_CONTEXT_CLASS = 72,
    TESTSET_SOURCE_CLASS = 74,
    TESTSET_ITEM_CLASS = 75,
    TESTSET_DB_MODULE = 7,
    TESTSET_ID_TYPE = 28,
    TESTSET_CONTENT_TYPE = 18,
    TESTSET_LIST_OPTIONS = 1031,
    TESTSET_LIST_BUFFER = 1020,
    TESTSET_ERROR_BUFFER = 2000,
    TESTSET_OPEN_MODE = 1,
    TESTSET_REOPEN_MODE = 2,
    TESTSET_RECOVERY_MODE = 4,
};
#define TESTSET_FILE_NAME u"param.fic"
#define TESTSET_SOURCE_NAME u"JeuDeTest"
#define TESTSET_ID_ITEM u"IDJeuDeTest"
#define TESTSET_CONTENT_ITEM u"Donn\u00e9es"

class CXTestSetFile;

void AddRowReference(CXDataSetRow *pRow);
void ReleaseRow(CXDataSetRow *pRow);

class CXTestSet {
public:
    CXTestSet() = default;
    /* Drops every row, closes the file and releases its context. */
    ~CXTestSet();
    CXTestSet(const CXTestSet &) = delete;
    CXTestSet &operator=(const CXTestSet &) = delete;

    /* The path of the test's "param.fic" under the base directory; FALSE (path empty) when a
     * name would lead elsewhere (last error 123) or the path does not fit 260 characters with
     * its terminator (206), the limit the results file's place is held to. */
    static BOOL BuildPath(const WCHAR *pszBase, const WCHAR *pszList, const WCHAR *pszTest, CXWideBuffer &path);

    /* A new in-memory row with that many empty slots and identifier -1, appended; null when
     * the heap refuses. */
    CXDataSetRow *AddRow(size_t nSlots);
    size_t RowCount() const { return m_rows.size(); }

    /* Positions the test on its first row and writes its Jeu (left open): the first record
     * of its "param.fic" when there is one, else its first in-memory row. */
    void First(const CXTestCase &test, CXXmlWriter *pWriter);
    /* Ends the current row and moves to the next. */
    void Next(const CXTestCase &test, CXXmlWriter *pWriter);
    /* Drops the current row and forgets the iteration (the rows stay). */
    void EndIteration(CXXmlWriter *pWriter);

    CXDataSetRow *CurrentRow() const { return m_pCurrent; }
    bool MoreRows() const { return m_bMore; }
    int Counter() const { return m_nCounter; }
    /* The path of the open file, or empty. */
    const CXWideBuffer &Path() const { return m_path; }

    /* Opens the file at that path through the factory's database objects: the set keeps the
     * file object (open or not) and the path.  FALSE when the file could not be opened. */
    BOOL OpenFile(const WCHAR *pszPath, IXLibShop *pFactory);
    /* The current record of the file as a row (one reference), or null when the heap refuses. */
    CXDataSetRow *ReadRow();
    /* Closes the file and releases it with its context. */
    void CloseFile();
    /* Drops every row and the file: what the set held goes, as when it is destroyed. */
    void Clear();

private:
    void Begin(const CXTestCase &test, CXXmlWriter *pWriter);
    /* The in-memory row at m_nIndex (one reference more), or null. */
    CXDataSetRow *MemoryRow() const;

    std::vector<CXDataSetRow *> m_rows;
    CXDataSetRow *m_pCurrent = nullptr;
    int m_nCounter = 0;
    long m_nIndex = -1;
    bool m_bMore = false;
    CXWideBuffer m_path;
    CXTestSetFile *m_pFile = nullptr;
};

/* A test set's "param.fic" open in its own database context, and the record being read. */
class CXTestSetFile {
public:
    /* Takes the context's reference. */
    explicit CXTestSetFile(IXZPContext *pContext);
    /* Closes the file by name and releases the context. */
    ~CXTestSetFile();
    CXTestSetFile(const CXTestSetFile &) = delete;
    CXTestSetFile &operator=(const CXTestSetFile &) = delete;

    IXZPContext *Context() const { return m_pContext; }
    const WCHAR *FileName() const { return m_szFileName; }
    BOOL IsOpen() const { return m_bOpen; }

    /* Opens the file; for the error codes that allow it, the context repairs the file and it is
     * opened once more.  FALSE when it stays closed. */
    BOOL OpenWithRecovery();
    /* The first or next record in the order of "IDJeuDeTest", made current and read into the
     * store; FALSE when there is none. */
    BOOL ReadFirst();
    BOOL ReadNext();
    /* Loads the current record's items into the store. */
    void ReadRecord();
    /* The stored "IDJeuDeTest" value as an integer (see the static form). */
    DWORD RowIdentifier() const;
    /* The store: item names, values (word 1: read) and element indexes (-1: a plain item). */
    size_t StoredCount() const { return m_names.size(); }
    const WCHAR *StoredName(size_t i) const { return m_names[i].Text(); }
    CXVmValue *StoredValue(size_t i) const { return m_values.Value(i); }
    int StoredIndex(size_t i) const { return m_indexes[i]; }

    /* The record's "IDJeuDeTest" value as an integer: types 1, 8 and 14 their 32 bits, 2 an
     * unsigned byte, 3 an unsigned 16-bit word, 6 a signed byte, 7 a signed 16-bit word, any
     * other type 0; no value (a missing item) -1. */
    static DWORD RowIdentifier(const STVmValue *pValue);
    /* A row (one reference) from a record's "Données" content and identifier: loaded from a
     * copy of the bytes; a missing content, or one that is not a row record, gives a row
     * without values.  Null when the heap refuses. */
    static CXDataSetRow *ReadRow(const void *pContent, DWORD cbContent, DWORD dwRowId);

private:
    void ClearRecord();
    void StoreValue(const WCHAR *pszName, IXZPItemAccessor *pAccessor, int nIndex);

    IXZPContext *m_pContext;
    WCHAR m_szFileName[16];
    BOOL m_bOpen = FALSE;
    std::vector<CXWideBuffer> m_names;
    CXValueWordArray m_values;
    std::vector<int> m_indexes;
};

/* The empty value of a column's type code, made in place (the value is untyped first). */
void MakeEmptyValue(CXVmValue *pValue, DWORD dwType);

#endif /* KP_TESTRUNNER_TESTSET_H */
