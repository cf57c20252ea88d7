/*
 * CXXmlWriter: the results document of a test run, a UTF-16LE XML text (no byte-order mark)
 * streamed element by element to its file and never read back.
 *
 *   document := "<?xml version="1.0" encoding="UTF-16LE"?>\r\n<DOC>" element* "\r\n</DOC>"
 *   element  := "\r\n<" tag ">" text ( "</" tag ">" | children "\r\n</" tag ">" )
 *
 * Elements are known by number (the element table in XmlWriter.cpp); a number outside it is
 * ignored.  A container stays open until it is ended; a timed one gets a Tic child with the tick
 * count right after its start and a Tac child right before its end.
 *
 * Whatever the callers do, the file stays well-formed XML: text is escaped (& < > ' "), and
 * characters XML 1.0 forbids (C0 controls but tab, LF, CR; unpaired surrogates; U+FFFE,
 * U+FFFF) are written as U+FFFD.  Ending a container that is not open writes nothing; ending
 * one first ends those opened inside it; closing the document ends those still open.  Opening a
 * file again ends the earlier document first.  A write that fails (a full disk, a file size
 * limit, no memory for the element) cuts the document there: nothing more is written to it, and
 * the writer keeps the first failure's error for the run to answer with, since a run whose
 * results were cut short must not answer success.
 */
#ifndef KP_XMLWRITER_H
#define KP_XMLWRITER_H

#include "Error.h"
#include "WideBuffer.h"
#include "vmtestrunner.h"
#include "windows.h"

#include <cstdint>
#include <vector>

class IXStream;
class CXWideBuffer;

/* Element numbers. */
enum : DWORD {
    XML_INFO = 0,
    XML_ERROR = 1,
    XML_LIST = 10000,
    XML_GROUP = 10001,
    XML_TEST = 10002,
    XML_NAME = 10003,
    XML_TIC = 10004,
    XML_TAC = 10005,
    XML_MACHINE = 10006,
    XML_OS = 10007,
    XML_POSITION = 10008,
    XML_LABEL = 10009,
    XML_BLOCK_ID = 10010,
    XML_OBJECT_ID = 10011,
    XML_OBJECT_NAME = 10012,
    XML_LINE = 10013,
    XML_FILE_ID = 10014,
    XML_GROUP_NAME = 10015,
    XML_LIST_NAME = 10016,
    XML_DATA_ROW = 10017,
    XML_PARAM = 10018,
    XML_ROW_NUMBER = 10019,
};

/* The values of a Position block; absent ones as the block leaves them out (null texts, line 0,
 * file 0, block 0xFFFFFFFF, object identifier with both halves 0xFFFFFFFF). */
struct STPositionValues {
    const WCHAR *pszLabel = nullptr;
    const WCHAR *pszObjectName = nullptr;
    DWORD dwLine = 0;
    DWORD dwFile = 0;
    DWORD dwBlock = 0xFFFFFFFFu;
    uint64_t nObjectId = ~0ull;
};

class CXXmlWriter {
public:
    /* With a factory, creates the "GestionnaireXML" object (a failure leaves it null). */
    explicit CXXmlWriter(IXLibShop *pFactory);
    ~CXXmlWriter();
    CXXmlWriter(const CXXmlWriter &) = delete;
    CXXmlWriter &operator=(const CXXmlWriter &) = delete;

    /* Creates (or truncates) the file and writes the header; an earlier document of this
     * writer is ended first.  FALSE when the file cannot be opened: the writer then has no
     * file and skips every write, and pError (when given) receives the stream's error.  The
     * file is shared for reading only and claimed by name, so a second writer of the same file,
     * in this process or another, is refused (32) while this one has it. */
    BOOL OpenResultFile(const WCHAR *pszPath, CXError *pError = nullptr);
    BOOL IsOpen() const { return m_pStream != nullptr; }

    void BeginElement(DWORD dwElement, const WCHAR *pszText);
    void EndElement(DWORD dwElement);
    /* A Position block from the context's position query (kind 13, 18 when bAlternate); a
     * line of -1 is taken from the query. */
    void WritePosition(IXZezadContext *pContext, BOOL bAlternate, int nLine);
    void WritePositionValues(const STPositionValues &values);
    /* Ends the document, closes the file and releases "GestionnaireXML".  A flush or close the
     * file system refuses counts as a failed write (WriteFailed). */
    void Close();
    /* Sends what the file holds so far to the disk; a refusal counts as a failed write. */
    void Flush();

    IXFrameworkObject *XmlManager() const { return m_pXmlManager; }

    /* TRUE once a write of this writer's documents has failed; pError (when given) then
     * receives the first failure's error. */
    BOOL WriteFailed(CXError *pError = nullptr) const;

private:
    void EndDocument();
    void FinishFile();
    void EndOpenElement(DWORD dwElement);
    void WriteTick(DWORD dwElement);
    void WriteText(const CXWideBuffer &text);
    void NoteWriteFailure(const CXError *pStreamError);
    bool ClaimResultsFile(const WCHAR *pszPath, CXError *pError);
    void ReleaseClaim();

    IXStream *m_pStream = nullptr;
    CXWideBuffer m_path; /* the results file's name, for a close's failure */
    HANDLE m_hClaim = nullptr; // the named claim on the open results file
    IXFrameworkObject *m_pXmlManager = nullptr;
    std::vector<DWORD> m_open; /* open containers, outermost first */
    bool m_bWriteFailed = false;
    CXError m_writeFailure;
};

/* The escaped form of an element's text, as written (exposed for tests). */
void XmlEscapeText(const WCHAR *pszText, CXWideBuffer &out);

#endif /* KP_XMLWRITER_H */
