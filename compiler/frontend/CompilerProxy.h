/*
 * CXCompilerProxy: the compiler's service object, handed to the virtual machine by pQueryProxy
 * (11: one shared instance; 15: a new one each time; 100: a lookup object on the newest of
 * those).  Through it the machine binds its host, compiles, asks about reserved words and gets
 * the keyword tables.  Everything a compilation needs hangs off its compile context.
 *
 * Lifetimes: the object is reference counted (Release at 0 destroys it).  It owns only the
 * current compile request and message factory: a compile call that makes new ones destroys
 * those it replaces.  A request's Run holds a reference on the object, so a host callback that
 * releases it cannot free it mid-compilation, and a compile call or Run during a Run answers 0
 * and changes nothing.  The kept lookup target and each lookup object hold a reference too.
 */
#ifndef KP_COMPILER_COMPILERPROXY_H
#define KP_COMPILER_COMPILERPROXY_H

#include "frontend/CompileContext.h"

#include <atomic>

class CXCompileRequest;
class CXMessageFactory;
class CXWordLists;

class CXCompilerProxy : public IXCompilerService {
public:
    static CXCompilerProxy *New();

    DWORD InterfaceId() override { return COMPILER_INTERFACE_ID; }
    DWORD InterfaceVersion() override { return COMPILER_INTERFACE_VERSION; }
    DWORD ComponentNumber() override { return COMPILER_COMPONENT_NUMBER; }
    void Op3() override {}
    void Op4() override {}
    void Op5() override {}
    int Release() override;
    int AddRef() override;
    void *CreateParserSession(int nId) override;
    DWORD ByteCodeVersion() override { return COMPILER_BYTE_CODE_VERSION; }
    int BindHost(IXCompileHost *pHost) override;
    int RefreshLevel() override;
    void Op12() override {}
    int IsReservedWord(const WCHAR *pszName) override;
    int CompileMode6(IXHostFunctionTable *pTable, IXCompileTarget *pTarget) override;
    int Compile(IXHostFunctionTable *pTable, IXCompileTarget *pTarget, DWORD dwMode) override;
    void ReleaseRequestFactory() override;
    INT_PTR Op17() override { return 0; }
    void Op18() override {}
    INT_PTR Op19() override { return 0; }
    void GetKeywordTables(STKeywordTables *pTables) override;
    int KeywordLengthAt(const WCHAR *pszText, int *pnToken) override;
    INT_PTR RegisterWordService(IXWordServiceHost *pHost) override;
    int SegmentLine(STSegmentRequest *pRequest) override;
    void EnableChineseKeywords() override { m_dwChineseKeywords = 1; }
    DWORD Op25() override { return COMPILER_OPERATION25_VALUE; }
    IXParserSession *NewFileSession() override;
    IXParserSession *NewTextSession() override;
    void ResetStatistics() override;
    void ShowStatistics() override;

    CXCompileContext *Context() { return &m_Context; }
    CXCompileRequest *GetRequest() const { return m_pRequest; }
    CXMessageFactory *GetFactory() const { return m_pFactory; }
    DWORD GetLanguageColumn() const { return m_dwLanguageColumn; }
    DWORD GetChineseKeywords() const { return m_dwChineseKeywords; }
    LONG GetRefCount() const { return m_nRefCount.load(); }
    IXHostObject *GetDeclaredAction() const { return m_pDeclaredAction; }

    /* Fills the keyword word list (the Chinese words only with the Chinese-keyword flag) over the
     * built reserved words; 0 when the heap refuses. */
    int FillKeywordWordList();
    CXWordLists *GetWordLists() const { return m_pWordLists; }

    /* A compilation is running on this object (Run holds it). */
    bool bRunning() const { return m_bRunning; }
    void SetRunning(bool b) { m_bRunning = b; }

    /* The language column of a machine language: 12 French (0), 4 Chinese (2), else English (1). */
    static DWORD LanguageColumnOf(INT_PTR nLanguage);

private:
    CXCompilerProxy();
    virtual ~CXCompilerProxy();
    int CreateCompileRequest(IXHostFunctionTable *pTable, IXCompileTarget *pTarget, DWORD dwMode);
    IXParserSession *NewSession(int nKind);

    CXCompileContext m_Context;
    std::atomic<LONG> m_nRefCount{1};
    CXCompileRequest *m_pRequest = nullptr;
    CXMessageFactory *m_pFactory = nullptr;
    IXHostObject *m_pDeclaredAction = nullptr;
    CXWordLists *m_pWordLists = nullptr; /* the word-service object with its two word lists */
    DWORD m_dwLanguageColumn = 1;
    DWORD m_dwChineseKeywords = 0;
    bool m_bRunning = false;
};

/* pQueryProxy's three numbers; the kept objects are forgotten at the library's end. */
void *QueryCompilerObject(int nId);
void ForgetCompilerObjects();
/* The newest id-15 object (the lookup target), or null. */
CXCompilerProxy *GetLookupTarget();

#endif /* KP_COMPILER_COMPILERPROXY_H */
