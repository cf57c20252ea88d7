/*
 * The component's function tables (InfoComposante 33 and 34) and what the generic wrapper needs
 * to know of each handled overload.
 */
#ifndef KP_ONLINE_GGLFUNCTIONS_H
#define KP_ONLINE_GGLFUNCTIONS_H

#include "GglOperations.h"
#include "vmcomponent.h"

enum : DWORD {
    GGL_FUNCTION_ROWS = 95,
    GGL_OVERLOAD_ROWS = 156,
    GGL_HANDLER_ROWS = 93,
};

/* A default that a wrapper supplies for an omitted trailing parameter. */
enum EGglDefault : int {
    GGLDEF_INTEGER, /* a 32-bit integer */
    GGLDEF_LARGE,   /* a 64-bit integer */
    GGLDEF_BOOLEAN,
    GGLDEF_WIDE,    /* a wide-text pointer: the text, or null */
    GGLDEF_TEXT,    /* an empty text handle */
    GGLDEF_ARRAY,   /* no array */
    GGLDEF_OBJECT,  /* no object */
};

struct STGglDefault {
    EGglDefault eKind;
    int64_t nValue;
    const WCHAR *pszText;
};

enum : DWORD {
    GGLSPEC_WIDEN_INTEGERS = 0x1, /* integers reach the operation sign-extended to 64 bits */
    GGLSPEC_TEXT_AS_WIDE = 0x2,   /* texts reach the operation as UTF-16 pointers, "" for none */
};

struct STGglHandlerSpec {
    DWORD dwFunction;
    EGglOp eOp;
    const DWORD *pSignature;
    bool bConnectionForm;
    int nParameters; /* after the connection */
    DWORD dwFlags;
    int nDefaults;
    STGglDefault aDefaults[3];
};

extern const STGglHandlerSpec gastGglHandlerSpecs[GGL_HANDLER_ROWS];
extern const STOverloadRow gastGglFunctionDef[GGL_OVERLOAD_ROWS];
extern const STFunctionListRow gastGglFunctionList[GGL_FUNCTION_ROWS];

/* The language name of a function (member identifier 1 to 95), or null. */
const char *pszGglFunctionName(DWORD dwFunction);

#endif /* KP_ONLINE_GGLFUNCTIONS_H */
