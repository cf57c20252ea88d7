/*
 * The setup library's component identity: its descriptor with the error table and packed
 * message block, the protocol entries, its module messages and the loader it uses for other
 * component libraries.
 *
 * The package installer never speaks the component protocol; the install flows use the
 * messages and the loader.  Where the protocol differs from the other libraries': a start
 * record gives the object factory only from level 20 (below that, service 7 does), and
 * EXECUTION_SET_LANGUAGE replaces the host language, where the other libraries answer 0.
 */
#ifndef KP_SETUP_SETUPGLUE_H
#define KP_SETUP_SETUPGLUE_H

#include "ComponentDesc.h"
#include "Error.h"
#include "WideBuffer.h"
#include "vmapi.h"

enum : DWORD {
    SETUP_COMPONENT_NUMBER = 1111,
    SETUP_MSG_CONTROL_CENTRE_RUNNING = 398,
    SETUP_MSG_APPLICATIONS_INSTALLED = 399,
    SETUP_MSG_RUN_LABEL_FAILED = 400,
    SETUP_MSG_MODIFIER_NOT_LOADED = 401,
    SETUP_MSG_RUN_LABEL = 403,
    SETUP_MSG_MODIFIER_NOT_READY = 474,
    SETUP_MSG_MODIFICATIONS_FAILED = 475,
};

/* Error ids of the setup library's table. */
enum : DWORD {
    SETUP_ERR_LIBRARY_NOT_LOADED = 0,
    SETUP_ERR_RUN_LABEL = 1,
    SETUP_ERR_MODIFIER_NOT_LOADED = 2,
    SETUP_ERR_MODIFIER_NOT_READY = 3,
    SETUP_ERR_MODIFICATIONS_FAILED = 4,
};

/* The start level from which a start record's own factory is taken. */
enum : DWORD { SETUP_FACTORY_RECORD_LEVEL = 20 };

extern const STComponentDesc gstComponentDesc;

/* 1 when the id is in the library's own block. */
int bFindModuleMessageRecord(STMessageQuery *pQuery);
/* The message with inserts %1, %2, ... in the order of the arguments; 1 when the message
 * exists and gave text, else 0 with the output empty. */
int FormatModuleMessage(const STComponentDesc *pDesc, DWORD dwMessageId, CXWideBuffer *pText, ...);

/* A loaded component library and the entries the flows call. */
struct CXDllHolder {
    HMODULE hModule;
    void *pfnQueryProxy;
    void *pfnQueryProxyEx;
    void *pfnDeclareProxy;
    void *pfnCommandeComposante;

    void Free();
};

/* Loads a component library: the EXE directory's copy when it exists there, else the DLL
 * directory's path (existing or not), else the bare name.  On failure the error object (when
 * given) gets error 0 with the path, the system error and the details of the attempt. */
BOOL LoadComponentDll(CXDllHolder *pHolder, const WCHAR *pszFileName, CXError *pError, const WCHAR *pszDllDir,
                      const WCHAR *pszExeDir);
void BindProxyEntries(CXDllHolder *pHolder);
void BindCommandeComposante(CXDllHolder *pHolder);

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q);
KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond);
KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p);

#endif /* KP_SETUP_SETUPGLUE_H */
