/*
 * What a component hands the virtual machine about itself: the message-text commands of
 * CommandeComposante, the selectors of InfoComposante, and the rows of its language elements
 * (functions, constants, types) with their prototype records.  Both sides include this header:
 * components fill the rows, the stand-in virtual machine reads them.
 *
 * The rows keep their documented word order with native width: a word that holds a pointer
 * (the first prototype of a function, the type-code list of a prototype) is pointer-sized.
 */
#ifndef KP_VMCOMPONENT_H
#define KP_VMCOMPONENT_H

#include "vmapi.h"

/* CommandeComposante commands. */
enum : int {
    COMMANDE_SET_MESSAGE_CALLBACK = 2,
    COMMANDE_GET_MESSAGE_TEXT = 3,
    COMMANDE_GET_MESSAGE_TYPE = 4,
};

/* The virtual machine's message-text callback: the text of a message id written into the
 * buffer (size in characters); answers the text's length, 0 or less when it has none. */
typedef int (*PFN_MESSAGE_CALLBACK)(DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer);

/* The record of COMMANDE_GET_MESSAGE_TEXT. */
struct STMessageTextRequest {
    DWORD dwUnused;
    DWORD dwMessageId;
    WCHAR *pBuffer;
    DWORD cchBuffer;
    INT nResult;
};

/* Entry points of a component, by the names the virtual machine looks up. */
typedef INT_PTR (*PFN_COMMANDECOMPOSANTE)(int nCommand, INT_PTR p);
typedef INT_PTR (*PFN_INFOCOMPOSANTE)(unsigned uSelector, int nIndex);

/* InfoComposante selectors. */
enum : unsigned {
    INFO_FORMAT_VERSION = 0,
    INFO_COMPONENT_NUMBER = 1,
    INFO_ELEMENT_COUNT = 2,
    INFO_COMPONENT_CONSTANT = 3,
    INFO_EXTENSION_ENTRY3 = 4,
    INFO_WORD13 = 13,
    INFO_CONSTANTS = 23,
    INFO_CONSTANT_COUNT = 24,
    INFO_TYPES = 25,
    INFO_TYPE_COUNT = 26,
    INFO_TYPE_REGISTRY = 29,
    INFO_TYPE_REGISTRY_COUNT = 30,
    INFO_TYPE_NAMES = 31,
    INFO_TYPE_NAME_COUNT = 32,
    INFO_FUNCTIONS = 33,
    INFO_FUNCTION_COUNT = 34,
    INFO_WORD35 = 35,
    INFO_EXTENSION_ENTRY = 39,
    INFO_DESCRIPTION_BLOCK = 40,
    INFO_DESCRIPTION_SIZE = 41,
};

/* The format version every component of the system answers to INFO_FORMAT_VERSION. */
enum : int { COMPONENT_DESCRIPTION_VERSION = 12 };

/* One prototype of a function: four words that are 0, the zero-terminated list of value type
 * codes (result first, then the parameters), and the parameter count in the low 7 bits. */
struct STPrototypeRecord {
    DWORD adwZero[4];
    const DWORD *pTypeCodes;
    DWORD dwParameterCount;
};

/* A language function's handler row: the handler, three words that are 0, the type-code list
 * (result first, 0 for none, then the parameters, ended by 0) and the parameter count (128 for
 * a variable count).  A handler receives the frame's result value, the call (IXLanguageCall,
 * vmtestfunctions.h) and the argument values, and answers 0. */
class IXLanguageCall;
struct STVmValue;
typedef int (*PFN_LANGUAGE_HANDLER)(STVmValue *pResult, IXLanguageCall *pCall, STVmValue *const *ppArguments);
enum : DWORD { HANDLER_VARIABLE_COUNT = 128 };
struct STHandlerRow {
    PFN_LANGUAGE_HANDLER pfnHandler;
    DWORD adwZero[3];
    const DWORD *pTypeCodes;
    DWORD dwParameterCount;
};

/* One element row (constants, types and functions share the layout):
 *   dwNumber     element number, 1.. through all tables of the component;
 *   dwValue      the constant's value (0 for types and functions);
 *   dwFlags      the element's flag word;
 *   dwWord20     1 for functions, else 0;
 *   dwWord24     constants: a second value; types: high byte 0x79 or 0x08, byte 2 the component
 *                number, low 16 bits the type index from 1; functions: high byte the prototype
 *                count, byte 2 the component number, low 16 bits the implementation index;
 *   last         constants: the component number (often plus 0x800); types: 0; functions: the
 *                first prototype record. */
struct STElementRow {
    DWORD dwNumber;
    DWORD dwValue;
    DWORD dwZero8;
    DWORD dwZero12;
    DWORD dwFlags;
    DWORD dwWord20;
    DWORD dwWord24;
    union {
        UINT_PTR uLast;
        const STPrototypeRecord *pPrototypes;
        const STHandlerRow *pHandlers; /* a function row of a component with handler rows */
    };
};

#endif /* KP_VMCOMPONENT_H */
