/*
 * The component-level protocol entries besides Execution: the message commands of
 * CommandeComposante, the component proxy that pQueryProxy(PROXY_COMPONENT) hands out, and a
 * table-driven InfoComposante that describes the component's language elements.
 *
 * Each component exports its own five entries as one-line functions that pass its descriptor
 * (and its element tables) to the functions below, so that every library keeps its own
 * descriptor, message callback and tables.
 */
#ifndef KP_COMPONENTPROXY_H
#define KP_COMPONENTPROXY_H

#include "ComponentDesc.h"
#include "Error.h"
#include "RefCounted.h"

#include <cstdarg>

/* CommandeComposante: 2 keeps the callback (1), 3 fills the text record (the length, also
 * stored in the record), 4 answers the message type (-1 when there is no record); any other
 * command 0. */
INT_PTR nCommandeComposante(const STComponentDesc *pDesc, int nCommand, INT_PTR p);

/* DeclareProxy: the component's two proxy tables and 0 in both counts. */
void DeclareProxyTables(void *pFirst, void *pSecond, void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond);

/* The object that pQueryProxy(PROXY_COMPONENT) answers: it holds a reference to an error made
 * for the component, and records which call it is dispatching and on which thread.  It belongs
 * to the caller, who releases it. */
class CXComponentProxy : public CXRefCounted {
public:
    /* A new proxy with one reference, or null when the heap refuses. */
    static CXComponentProxy *Create(const STComponentDesc *pDesc);
    ~CXComponentProxy() override;

    /* Runs pfnCall(pContext) with pCallRecord as the current call record. */
    int Dispatch(void *pCallRecord, int (*pfnCall)(CXComponentProxy *pProxy, void *pContext), void *pContext);
    /* Resets the embedded error and raises the error id with its inserts. */
    void SetError(DWORD dwErrorId, ...);
    /* Forwards to the component's InfoComposante; 0 when it has none. */
    INT_PTR Info(unsigned uSelector, int nIndex) const;

    CXError *GetError() const { return m_pError; }
    void *GetCallRecord() const { return m_pCallRecord; }
    DWORD GetOptions() const { return m_dwOptions; }
    DWORD GetThreadId() const { return m_dwThread; }
    const STComponentDesc *GetDesc() const { return m_pDesc; }

private:
    explicit CXComponentProxy(const STComponentDesc *pDesc) : m_pDesc(pDesc) {}

    const STComponentDesc *m_pDesc;
    void *m_pCallRecord = nullptr;
    DWORD m_dwOptions = 0;
    DWORD m_dwThread = 0;
    CXError *m_pError = nullptr;
};

/* pQueryProxy of a component that answers only PROXY_COMPONENT itself. */
void *pQueryComponentProxy(const STComponentDesc *pDesc, int nId);

/* What InfoComposante describes: the component's element tables and constants. */
struct STComponentInfo {
    DWORD dwComponentNumber;
    DWORD nElementBound;   /* selector 2: not smaller than any element number */
    DWORD dwConstant;      /* selector 3 */
    const STElementRow *pConstants;
    DWORD nConstants;
    const STElementRow *pTypes;
    DWORD nTypes;
    const void *const *ppTypeRegistry;
    DWORD nTypeRegistry;
    const char *const *ppTypeNames;
    DWORD nTypeNames;
    const STElementRow *pFunctions;
    DWORD nFunctions;
    const void *const *ppExtension; /* six entries */
    const BYTE *pDescription;
    DWORD cbDescription;
};

enum : int { COMPONENT_EXTENSION_ENTRIES = 6 };

/* Answers a selector from the tables; unknown selectors and indexes outside the extension
 * table give 0. */
INT_PTR nInfoComposante(const STComponentInfo *pInfo, unsigned uSelector, int nIndex);

#endif /* KP_COMPONENTPROXY_H */
