/*
 * CXCompileRequest: one compile request of the service object, made by its compile call and
 * run by the machine with a compile descriptor.  Run hands the work to the compile driver; on
 * success the byte code comes back in a result record that the caller frees through FreeResult.
 * DescribeVariable answers what the compile target knows of a variable of the running program.
 *
 * The request's option block (the context pointer and the words behind it) is what the compile
 * session receives.  Requests have no release operation: the service object destroys the one
 * a later compile call replaces, and the last one with itself.
 */
#ifndef KP_COMPILER_COMPILEREQUEST_H
#define KP_COMPILER_COMPILEREQUEST_H

#include "frontend/CompileContext.h"

#include "session/TypeDesc.h"

#include "WideBuffer.h"

class CXCompilerProxy;

/* Option word bits of a request. */
enum : DWORD {
    REQUEST_OPTION_MODE20 = 1,     /* requested mode 20 */
    REQUEST_OPTION_DESCRIPTOR5 = 2, /* set by Run while descriptor word 5 is non-zero */
};

/* Mode codes of a request, from the requested mode. */
enum : DWORD {
    REQUEST_MODE_CODE_DEFAULT = 1,
    REQUEST_MODE_CODE_6 = 3,
    REQUEST_MODE_CODE_30 = 4,
};

struct STRequestOptions {
    CXCompileContext *pContext;
    DWORD dwWord4;
    DWORD dwModeCode;
    DWORD dwWord6;
    DWORD dwOptions;
};

class CXCompileRequest : public IXCompileRequest {
public:
    static CXCompileRequest *New(CXCompilerProxy *pProxy, DWORD dwModeCode, DWORD dwOptions);
    static void Delete(CXCompileRequest *pRequest);

    /* The request made anew in place for a later compile call: the settings of a new request
     * (mode code and option word as given, no host function table, no type receiver, an empty
     * result type).  The machine may still hold the request it was handed earlier; that
     * pointer stays valid and is the current request. */
    void Renew(DWORD dwModeCode, DWORD dwOptions);

    void Op0() override {}
    void SetHostFunctionTable(IXHostFunctionTable *pTable) override { m_pFunctionTable = pTable; }
    void FreeResult(STCompileResult *pResult) override;
    int Run(STCompileDescriptor *pDescriptor) override;
    const WCHAR *FirstErrorText() override;
    int DescribeVariable(STVariableQuery *pQuery, INT_PTR pUnused) override;
    void FreeText(WCHAR *pszText) override;
    void SetTypeReceiver(IXTypeReceiver *pReceiver) override;

    CXCompilerProxy *GetProxy() const { return m_pProxy; }
    STRequestOptions *GetOptions() { return &m_Options; }
    IXHostFunctionTable *GetFunctionTable() const { return m_pFunctionTable; }
    IXTypeReceiver *GetTypeReceiver() const { return m_pReceiver; }
    CXTypeDesc *GetResultType() { return &m_ResultType; }
    const WCHAR *GetElementName() const { return m_ElementName.Text(); }

    /* The type-code mapping of DescribeVariable (word 14 set or clear). */
    static WORD MapTypeCode(WORD wCode, bool bSelector);

private:
    CXCompileRequest() = default;
    virtual ~CXCompileRequest();

    CXTypeDesc m_ResultType{0, 0};
    CXCompilerProxy *m_pProxy = nullptr;
    STRequestOptions m_Options{};
    CXWideBuffer m_ElementName;
    IXHostFunctionTable *m_pFunctionTable = nullptr;
    IXTypeReceiver *m_pReceiver = nullptr;
};

#endif /* KP_COMPILER_COMPILEREQUEST_H */
