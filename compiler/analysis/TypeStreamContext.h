/*
 * CXTypeStreamContext: the compiler's own stream context for writing and reading type
 * descriptors and compiled units (the unit writer, the unit loader, the tests).
 *
 * It makes the payloads a read needs itself -- array and associative information, new empty
 * units that the read then loads, units loaded from an envelope -- and forwards the questions
 * about names of the running program (classes and units, elements, the target layout) to the
 * host's context; host classes come from the host's type interface (slot 2) and are kept as
 * named payloads of the compiler's own.  Without a host it answers from the units registered
 * with it, which is how the tests and the fuzz target give a loader the units a link names.
 * Objects of kinds 135/136 are numbered by their position in the context's object list.
 */
#ifndef KP_COMPILER_TYPESTREAMCONTEXT_H
#define KP_COMPILER_TYPESTREAMCONTEXT_H

#include "session/TypeDesc.h"

#include "vmcompiler.h"

#include <string>
#include <vector>

class CXCompiledUnit;

/* The payload of a host-class type (kinds 111, 4207): the class's name as the host gave it. */
class CXHostTypePayload final : public CXNamedTypePayload {
public:
    /* A new payload (no reference yet), or null when memory runs out. */
    static CXHostTypePayload *New(const WCHAR *pszName);
    DWORD Size() override { return 4; }
    DWORD LayoutSize(DWORD nLayout, BOOL) override;
    void Write(CXBinaryBuffer *, DWORD, void *) override {}
    int Read(CXBinaryBuffer *, DWORD, void *) override { return 0; }
    int NeedsEnvelope(WORD) override { return 0; }
    void WriteEnveloped(WORD, CXBinaryBuffer *, DWORD, void *) override {}
    int ReadEnveloped(WORD, CXBinaryBuffer *, DWORD, void *, DWORD) override { return 0; }
    void DeleteThis(int nFree) override;
    const WCHAR *PayloadName() override { return m_name.c_str(); }

private:
    CXHostTypePayload() = default;
    ~CXHostTypePayload() override = default;
    std::u16string m_name;
};

class CXTypeStreamContext final : public IXTypeStreamContext {
public:
    CXTypeStreamContext(IXTypeStreamContext *pHost = nullptr, IXTypeReceiver *pHostTypes = nullptr);
    /* The stream-context face of a request's host context (an IXHostFunctionTable), or null. */
    static IXTypeStreamContext *HostStreamOf(void *pHostContext);
    ~CXTypeStreamContext();
    CXTypeStreamContext(const CXTypeStreamContext &) = delete;
    CXTypeStreamContext &operator=(const CXTypeStreamContext &) = delete;

    DWORD GetObjectIndex(void *pPayload) override;
    void *FindClass(const WCHAR *pszName) override;
    void WriteObject(void *pPayload, CXBinaryBuffer *pBuffer) override;
    const WCHAR *GetElementName(void *pPayload) override;
    void *CreateArrayInfo(int bDynamic) override;
    void *GetStructure(CXBinaryBuffer *pBuffer) override;
    void *TakeStructure(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags) override;
    void *ReadStructureEnvelope(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags, DWORD dwBlockLength) override;
    void *FindElement(const WCHAR *pszName) override;
    void *CreateAssociativeInfo() override;
    const STHostTypeDesc *FindHostClass(const WCHAR *pszName) override;
    DWORD GetStringMode() override { return m_dwStringMode; }
    void *GetObjectByIndex(DWORD dwIndex) override;
    const WCHAR *GetClassName(void *pPayload) override;
    DWORD GetLayoutIndex() override;
    void *ReadObject(CXBinaryBuffer *pBuffer) override;
    int OnUnresolved(WORD wKind, const WCHAR *pszName) override;

    /* ---- Settings and what the tests look at ---- */
    void SetStringMode(DWORD dwMode) { m_dwStringMode = dwMode; }
    void SetLayoutIndex(DWORD nLayout) { m_nLayout = nLayout; }
    void SetUnresolvedAnswer(int nAnswer) { m_nUnresolvedAnswer = nAnswer; }
    /* Makes a unit known by its name (one reference held until the context goes). */
    void RegisterUnit(CXCompiledUnit *pUnit);
    /* Numbers an object for kinds 135/136 (its index is its position). */
    void AddObject(void *pObject) { m_objects.push_back(pObject); }

    int nUnresolved = 0;
    WORD wLastUnresolvedKind = 0;
    std::u16string lastUnresolvedName;
    bool bLastUnresolvedNamed = false;

private:
    IXTypeStreamContext *m_pHost;
    IXTypeReceiver *m_pHostTypes;
    DWORD m_dwStringMode = 0;
    DWORD m_nLayout = 0;
    int m_nUnresolvedAnswer = 0;
    std::vector<CXCompiledUnit *> m_units;
    std::vector<void *> m_objects;
    STHostTypeDesc m_hostDesc = {0, 0}; /* the last host class answered; holds a reference */
};

#endif /* KP_COMPILER_TYPESTREAMCONTEXT_H */
