/*
 * CXDynamicCompileSession: the session of one compile request.  The compile driver builds it
 * on its stack, gives it the request's target description, host context (the host function
 * table), type interface, mode and option flags, lets the unit compiler of the mode write the
 * unit, and destroys it.
 *
 * Beyond the base it answers from the request: built-in and host type names (slot 4), the
 * compile mode (33-35), host class descriptors (37), calls of host functions (38), the host
 * routines the options refuse (41), and the scope codes, which take their dynamic column
 * whenever the mode is not 0.
 */
#ifndef KP_COMPILER_DYNAMICCOMPILESESSION_H
#define KP_COMPILER_DYNAMICCOMPILESESSION_H

#include "session/CompileSession.h"

#include "vmcompiler.h"

class CXDynamicCompileSession : public CXCompileSession {
public:
    CXDynamicCompileSession(CXCompileContext *pContextIn, void *pParserDataIn)
        : CXCompileSession(pContextIn, pParserDataIn)
    {
    }
    /* Compile requests leave type names to the name resolution. */
    int IsTypeName(CXIdentifierKey *) override { return 0; }

    int TypeNameToCode(CXIdentifierKey *pKey, CXTypeDesc *pDesc, DWORD dwOptions) override;
    int IsWatchMode() override { return nMode == SESSION_MODE_WATCH || nMode == SESSION_MODE_WATCH3; }
    int IsWatchMode3() override { return nMode == SESSION_MODE_WATCH3; }
    int IsProcedureMode() override { return nMode == SESSION_MODE_PROCEDURE; }
    int GetHostClassDescriptor(CXTypeDesc *pDesc, BYTE bFamily, WORD wType) override;
    void EmitHostFunctionCall(CNod *pNameNode, CNod *pArguments, const void *pPosition) override;
    int CheckHostRoutine(const WCHAR *pszName, BYTE bFamily, DWORD dwNumber, DWORD dwReserved,
                         const void *pPosition) override;
    DWORD ScopeCallByte(BOOL bDynamic) override { return ScopeCode(42, bDynamic || nMode != 0); }
    DWORD ScopeNamedExternal(BOOL bDynamic) override { return ScopeCode(43, bDynamic || nMode != 0); }
    DWORD ScopeCode44(BOOL bDynamic) override { return ScopeCode(44, bDynamic || nMode != 0); }
    DWORD ScopeCode45(BOOL bDynamic) override { return ScopeCode(45, bDynamic || nMode != 0); }
    DWORD ScopeCode46(BOOL bDynamic) override { return ScopeCode(46, bDynamic || nMode != 0); }
    DWORD ScopeNamedExternal147(BOOL bDynamic) override { return ScopeCode(47, bDynamic || nMode != 0); }
    DWORD ScopeCallOperand(BOOL bDynamic) override { return ScopeCode(48, bDynamic || nMode != 0); }
    /* 49-52 */
    virtual void Nothing49() {}
    virtual void Nothing50() {}
    virtual void Nothing51() {}
    virtual void Nothing52() {}

    int AcceptsUnitVariables() override { return 1; }

    IXHostFunctionTable *HostContext() const { return static_cast<IXHostFunctionTable *>(pHostContext); }

    /* The request's type interface (the host's type names), or null. */
    IXTypeReceiver *pHostTypes = nullptr;
};

/* A built-in type name (case and accents folded) to its code and sub-code; false when the name
 * is none of them. */
bool bBuiltinTypeName(const WCHAR *pszName, WORD *pwCode, BYTE *pbSubCode);

#endif /* KP_COMPILER_DYNAMICCOMPILESESSION_H */
