/*
 * CXParserSession: a parser context for hosts that parse without compiling (the editor's syntax
 * checking and tree access), handed out by the compiler service object.
 *
 * Two kinds differ only in operation 7: the file kind opens an editor unit from a file (behind
 * the editor marker), the text kind sets a text behind the marker of a compile mode.  Parsing
 * leaves the first syntax error's message in the slot the host passes instead of the compile
 * messages; the tree stays readable through the tree-access interface until the session is
 * destroyed, which frees it.
 */
#ifndef KP_COMPILER_PARSERSESSION_H
#define KP_COMPILER_PARSERSESSION_H

#include "vmcompiler.h"

#include "frontend/ParserContext.h"

class CXWordLists;

enum EParserSessionKind { PARSER_SESSION_FILE = 51, PARSER_SESSION_TEXT = 52 };

/* The marker line of a compile mode of SetSourceWithMode (0 to 5); null for any other. */
const WCHAR *pszSessionMarker(int nMode);

/* The tree-access interface over a context's tree store (sessions and the compile driver). */
class CXStoreTreeAccess : public IXTreeAccess {
public:
    explicit CXStoreTreeAccess(CXTreeStore &store) : m_store(store) {}
    virtual ~CXStoreTreeAccess() = default;
    CAny *NewEmptyValue() override { return m_store.NewEmptyValue(); }
    void SetNodeValue(CNod *pNode, CAny *pValue) override { m_store.SetNodeValue(pNode, pValue); }
    CAny *GetOrCreateNodeValue(CNod *pNode) override { return m_store.GetOrCreateNodeValue(pNode); }
    CLeaf *GetOrCreateLeaf(CNod *pNode) override { return m_store.GetOrCreateLeaf(pNode); }

private:
    CXTreeStore &m_store;
};

class CXParserSession : public IXParserSession {
public:
    /* The session holds a reference on the service object (when one is given): it reads the
     * object's keyword tables and word lists for as long as it lives. */
    CXParserSession(EParserSessionKind eKind, IXCompilerService *pCompilerService);
    virtual ~CXParserSession();

    DWORD InterfaceId() override { return 3; }
    DWORD Version() override { return 1; }
    DWORD ComponentNumber() override { return 26; }
    void Op3() override {}
    void Op4() override {}
    void Op5() override {}
    void Destroy() override { delete this; }
    /* File kind: (name, project directory, second directory); text kind: (text, mode). */
    INT_PTR OpenSource(INT_PTR a, INT_PTR b, INT_PTR c) override;
    /* (message slot): the context's Parse. */
    INT_PTR Parse(INT_PTR a, INT_PTR b) override;
    CNod *GetRoot() override { return m_context.pRoot(); }
    INT_PTR Op10() override { return 0; }
    void Op11() override {}
    INT_PTR Op12() override { return 0; }
    IXTreeAccess *GetTreeAccess() override { return &m_access; }

    /* The file kind's operation 7: a file provider behind the editor marker; its Open's answer. */
    int OpenEditorUnit(const WCHAR *pszName, const WCHAR *pszDirectory, const WCHAR *pszSecondDirectory);
    /* The text kind's operation 7: modes 0 to 5 set the text behind their marker (1, or 0 when
     * the heap refuses); any other mode keeps the source and answers 0. */
    int SetSourceWithMode(const WCHAR *pszText, int nMode);

    EParserSessionKind Kind() const { return m_eKind; }
    CXParserContext &Context() { return m_context; }

private:
    EParserSessionKind m_eKind;
    IXCompilerService *m_pService;
    CXParserContext m_context;
    CXStoreTreeAccess m_access;
};

/* A new session of the kind over the service's keyword table and word lists; null when the
 * heap refuses. */
CXParserSession *pNewParserSession(EParserSessionKind eKind, IXCompilerService *pCompilerService, const void *pKeywordTable,
                                   PFN_RESERVED_CODE pfnReservedCode, CXWordLists *pWordLists);

#endif /* KP_COMPILER_PARSERSESSION_H */
