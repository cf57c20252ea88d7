/*
 * CXTestSet: the data set of one test.  The test's body runs once per row; the rows are those
 * the test's code added in memory during its start event (AddDataSetRow), in the order they
 * were added.  (The records of the test's "param.fic" are not read yet: CXTestSetFile makes a
 * record's identifier and row, but nothing opens the file through the database context.)  Each
 * row begun is recorded as a Jeu element holding its number and the text of every parameter
 * value:
 *
 *   Jeu := Num (row counter, from 1) | Param* (one per column the row covers)
 *
 * A row covers the smaller of its value count and the test's column count; a missing value is
 * written as the empty value of its column's type.  With no row at all the body still runs
 * once, with no current row and no Jeu.
 *
 * The test-set file is "param.fic" in <base>\<list>\<test>.  The list and test names come from
 * the definition block, so a name that would lead elsewhere (empty, "." or "..", or holding
 * "\", "/" or ":") or a path over 260 characters is never looked for: the test runs on its
 * in-memory rows.  Nothing is cut to fit.
 *
 * Rows are shared by reference (a row the iteration holds stays alive while the set drops it).
 */
#ifndef KP_TESTRUNNER_TESTSET_H
#define KP_TESTRUNNER_TESTSET_H

#include "TestDefinition.h"
#include "WideBuffer.h"
#include "vmvalue.h"

#include <vector>

class CXXmlWriter;

enum : DWORD {
    TESTSET_PATH_MAX = 260,
    TESTSET_TEXT_LIMIT = 100,
};
#define TESTSET_FILE_NAME u"param.fic"

void AddRowReference(CXDataSetRow *pRow);
void ReleaseRow(CXDataSetRow *pRow);

class CXTestSet {
public:
    CXTestSet() = default;
    ~CXTestSet();
    CXTestSet(const CXTestSet &) = delete;
    CXTestSet &operator=(const CXTestSet &) = delete;

    /* The path of the test's "param.fic" under the base directory; FALSE (path empty) when a
     * name would lead elsewhere or the path is over 260 characters. */
    static BOOL BuildPath(const WCHAR *pszBase, const WCHAR *pszList, const WCHAR *pszTest, CXWideBuffer &path);

    /* A new in-memory row with that many empty slots and identifier -1, appended; null when
     * the heap refuses. */
    CXDataSetRow *AddRow(size_t nSlots);
    size_t RowCount() const { return m_rows.size(); }

    /* Positions the test on its first row and writes its Jeu (left open). */
    void First(const CXTestCase &test, CXXmlWriter *pWriter);
    /* Ends the current row and moves to the next. */
    void Next(const CXTestCase &test, CXXmlWriter *pWriter);
    /* Drops the current row and forgets the iteration (the rows stay). */
    void EndIteration(CXXmlWriter *pWriter);

    CXDataSetRow *CurrentRow() const { return m_pCurrent; }
    bool MoreRows() const { return m_bMore; }
    int Counter() const { return m_nCounter; }

private:
    void Begin(const CXTestCase &test, CXXmlWriter *pWriter);

    std::vector<CXDataSetRow *> m_rows;
    CXDataSetRow *m_pCurrent = nullptr;
    int m_nCounter = 0;
    long m_nIndex = -1;
    bool m_bMore = false;
};

/* A test-set file's record as rows are made from it. */
class CXTestSetFile {
public:
    /* The record's "IDJeuDeTest" value as an integer: types 1, 8 and 14 their 32 bits, 2 an
     * unsigned byte, 3 an unsigned 16-bit word, 6 a signed byte, 7 a signed 16-bit word, any
     * other type 0; no value (a missing item) -1. */
    static DWORD RowIdentifier(const STVmValue *pValue);
    /* A row (one reference) from a record's "Données" content and identifier: loaded from a
     * copy of the bytes; a missing content, or one that is not a row record, gives a row
     * without values.  Null when the heap refuses. */
    static CXDataSetRow *ReadRow(const void *pContent, DWORD cbContent, DWORD dwRowId);
};

/* The empty value of a column's type code, made in place (the value is untyped first). */
void MakeEmptyValue(CXVmValue *pValue, DWORD dwType);

#endif /* KP_TESTRUNNER_TESTSET_H */
