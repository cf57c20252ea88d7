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


/* ---- Language tables with native pointer words ---------------------------------------------
 *
 * A component whose tables carry handlers and text pointers (the online-services component)
 * declares them with these rows: same word order as their 32-bit originals, every word that
 * holds a pointer pointer-sized.  Handlers and operations are stored as plain code pointers
 * (PFN_VM_ROW_ENTRY) and called through the typedefs below; the error word is the call's
 * CXError, opaque to the machine. */
typedef void (*PFN_VM_ROW_ENTRY)();

struct VmCallFrame;
struct VmFunctionContext;
class IXLangVmFacing;

/* Connection form (code bit 0x100): the first parameter's native object, the other
 * parameters' value pointers, the call frame and the error. */
typedef INT_PTR (*PFN_VM_OBJECT_HANDLER)(void *pObject, void *const *ppArguments, VmCallFrame *pFrame, void *pError);
/* Free form: the function context, the component's service object, the value pointers. */
typedef INT_PTR (*PFN_VM_FREE_HANDLER)(VmFunctionContext *pContext, void *pService, void *const *ppArguments);
/* A type's create method (code 0x200): answers the new object's VM-facing interface. */
typedef IXLangVmFacing *(*PFN_VM_TYPE_CREATE)(INT_PTR nIgnored, VmCallFrame *pFrame, void *pError);
typedef INT_PTR (*PFN_VM_TYPE_COPY)(void *pTarget, void *pSource, VmCallFrame *pFrame, void *pError);
typedef INT_PTR (*PFN_VM_TYPE_DESTROY)(void *pObject, VmCallFrame *pFrame, void *pError);
typedef DWORD (*PFN_VM_TYPE_STORE_ID)(DWORD dwTypeId);
typedef INT_PTR (*PFN_VM_TYPE_NULL)();
/* Property getters (simple and object), setters and array accessors. */
typedef INT_PTR (*PFN_VM_GETTER)(void *pObject, VmCallFrame *pFrame, void *pError);
typedef INT_PTR (*PFN_VM_SETTER)(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
typedef INT_PTR (*PFN_VM_ARRAY_ACCESSOR)(void *pObject, VmCallFrame *pFrame, void *pError);

/* Overload row of a function, and the create-method row of a type: the handler (null for a
 * row without one), three zero words, the signature (result code or 0, parameter codes, 0)
 * and the code (low byte the parameter count, 0x100 connection form, 0x200 create method). */
struct STOverloadRow {
    PFN_VM_ROW_ENTRY pfnHandler;
    DWORD adwZero[3];
    const DWORD *pSignature;
    DWORD dwCode;
};

enum : DWORD {
    OVERLOAD_COUNT_MASK = 0xFF,
    OVERLOAD_CONNECTION_FORM = 0x100,
    OVERLOAD_CREATE_METHOD = 0x200,
};

/* A function: identifier, three zero words, flags, 1, the packed word (bits 24-31 the overload
 * count, 16-23 the component number, 0-15 the function index) and the first overload row. */
struct STFunctionListRow {
    DWORD dwNumber;
    DWORD adwZero[3];
    DWORD dwFlags;
    DWORD dwOne;
    DWORD dwPacked;
    const STOverloadRow *pOverloads;
};

/* A constant: identifier, its name number, two zero words, flags, 0, the value (the integer,
 * or a pointer to NUL-terminated UTF-16 text) and the type word (type code << 8 | component). */
struct STConstantValueRow {
    DWORD dwNumber;
    DWORD dwNameNumber;
    DWORD adwZero[2];
    DWORD dwFlags;
    DWORD dwZero20;
    UINT_PTR uValue;
    DWORD dwTypeWord;
};

/* A property: identifier, name hash, two zero words, flags, 0, the value's type code, the
 * simple getter, the object getter, the two setter slots and the access word. */
struct STPropertyRow {
    DWORD dwNumber;
    DWORD dwNameHash;
    DWORD adwZero[2];
    DWORD dwFlags;
    DWORD dwZero20;
    DWORD dwTypeCode;
    PFN_VM_GETTER pfnGet;
    PFN_VM_GETTER pfnGetObject;
    PFN_VM_SETTER pfnSet1;
    PFN_VM_SETTER pfnSet2;
    DWORD dwAccess;
};

/* An array property: identifier, name hash, two zero words, flags, 0, the element's type code,
 * 0, the accessor that answers the array view and the access word. */
struct STArrayPropertyRow {
    DWORD dwNumber;
    DWORD dwNameHash;
    DWORD adwZero[2];
    DWORD dwFlags;
    DWORD dwZero20;
    DWORD dwElementCode;
    DWORD dwZero28;
    PFN_VM_ARRAY_ACCESSOR pfnAccessor;
    DWORD dwAccess;
};

/* A type descriptor, in the order of its 36 original words (unlisted words 0). */
struct STTypeDefRow {
    DWORD dwNumber;                 /* +0 */
    DWORD adwZero4[2];              /* +4, +8 */
    const char *pszName;            /* +12: the type-name list's string */
    DWORD dwFlags;                  /* +16 */
    DWORD dwZero20;                 /* +20 */
    DWORD dwTwo;                    /* +24 */
    PFN_VM_TYPE_COPY pfnCopy;       /* +28 */
    PFN_VM_TYPE_STORE_ID pfnStoreId; /* +32 */
    DWORD adwZero36[3];             /* +36 .. +44 */
    const STOverloadRow *pMethods;  /* +48 */
    DWORD nMethods;                 /* +52 */
    DWORD adwZero56[6];             /* +56 .. +76 */
    DWORD nProperties;              /* +80 */
    const STPropertyRow *pProperties; /* +84 */
    DWORD adwZero88[4];             /* +88 .. +100 */
    DWORD nArrays;                  /* +104 */
    const STArrayPropertyRow *pArrays; /* +108 */
    PFN_VM_TYPE_NULL pfnNull;       /* +112 */
    DWORD adwZero116[5];            /* +116 .. +132 */
    PFN_VM_TYPE_DESTROY pfnDestroy; /* +136 */
    DWORD dwZero140;                /* +140 */
};

/* Type codes of the language tables (low 16 bits; an object code carries its 1-based index in
 * the type-name list in the high 16 bits; 0x8000 may mark a signature parameter). */
enum : DWORD {
    LANGCODE_BOOLEAN = 0x01,
    LANGCODE_INTEGER = 0x08,
    LANGCODE_LARGE = 0x09,
    LANGCODE_REAL = 0x0C,
    LANGCODE_TEXT = 0x10,
    LANGCODE_CHAR = 0x11,
    LANGCODE_TEXT8 = 0x13,
    LANGCODE_DATETIME = 0x1A,
    LANGCODE_BUFFER = 0x1E,
    LANGCODE_ANY = 0x1F,
    LANGCODE_TEXT_LIST = 0x3A,
    LANGCODE_TEXT_OR_BUFFER = 0x50,
    LANGCODE_OBJECT = 0x6F,
    LANGCODE_ARRAY = 0x70,
    LANGCODE_WIDE = 0x7A,
    LANGCODE_SEND_TEXT = 0x83,
    LANGCODE_MACHINE_BIT = 0x8000,
    LANGCODE_MASK = 0x7FFF,
};

/* The description block of a component with these tables (InfoComposante 40 and 41), which the
 * machine reads to match a program's names: "GGLD", u16 layout version 1, u16 entry count, then
 * the entries (u8 kind, u32 key: the member identifier, for a constant its name number; u8
 * name length; the UTF-8 name), little-endian and unaligned, zeros to the block's end. */
enum : BYTE {
    DESCBLOCK_FUNCTION = 1,
    DESCBLOCK_CONSTANT = 2,
    DESCBLOCK_TYPE = 3,
    DESCBLOCK_PROPERTY = 4,
    DESCBLOCK_ARRAY = 5,
};
enum : DWORD { DESCBLOCK_HEADER = 8, DESCBLOCK_ENTRY_HEADER = 6 };

/* The machine's member-name hash: the words that property rows carry for their language names
 * (and that the description block repeats).  FNV-1a over the UTF-8 bytes, ASCII letters folded
 * to upper case, because member names are matched without case; constexpr so that tables and
 * tests compute the same words from the names. */
constexpr DWORD dwVmMemberNameHash(const char *pszName)
{
    DWORD dwHash = 2166136261u;
    for (const char *p = pszName; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        dwHash = (dwHash ^ c) * 16777619u;
    }
    return dwHash;
}

#endif /* KP_VMCOMPONENT_H */
