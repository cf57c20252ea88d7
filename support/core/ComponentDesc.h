/*
 * The descriptor record of a component library and its error-definition table.
 *
 * Every component keeps one constant STComponentDesc that ties together its error table, its
 * number, its file name and version and the lookup of its own packed message block; error
 * objects and the message functions receive it, so that an error always knows which component
 * raised it and where its texts live.
 */
#ifndef KP_COMPONENTDESC_H
#define KP_COMPONENTDESC_H

#include "vmcomponent.h"

/* One error definition: component error id -> message id, definition word, error kind (the
 * state the error takes: 2 or 3; 1 resets the error). */
struct STErrorDef {
    DWORD dwErrorId;
    DWORD dwMessageId;
    DWORD dwDefinitionWord;
    DWORD dwKind;
};

/* A lookup in a packed message block: in, the id (its low 16 bits are compared) and type -1;
 * out, the record's payload, its length, its width (1 UTF-8, 2 UTF-16) and type (flags & 3). */
struct STMessageQuery {
    DWORD dwMessageId;
    DWORD dwSpare;
    const BYTE *pText;
    DWORD cbText;
    DWORD nWidth;
    INT nType;
};

typedef int (*PFN_FIND_MESSAGE_RECORD)(STMessageQuery *pQuery);

struct STComponentDesc {
    const STErrorDef *pErrorDefs;
    DWORD nErrorDefs;
    DWORD dwComponentNumber;
    const WCHAR *pszModuleName;
    const WCHAR *pszModuleVersion;
    PFN_FIND_MESSAGE_RECORD pfnFindMessage;
    BOOL (*pfnInitLibrary)(HMODULE);
    void (*pfnTermLibrary)();
    DWORD dwFlag;
    PFN_QUERYPROXY pfnQueryProxy;
    void *pReserved;
    PFN_INFOCOMPOSANTE pfnInfoComposante;
    PFN_EXECUTION pfnExecution;
};

/* The first row of the descriptor's table whose error id is the one wanted, or null. */
const STErrorDef *FindErrorDef(const STComponentDesc *pDesc, DWORD dwErrorId);

#endif /* KP_COMPONENTDESC_H */
