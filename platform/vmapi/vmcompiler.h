/*
 * The compiler boundary: the objects that the compiler component (kp180cpl) hands the virtual
 * machine, and the host objects through which the machine answers the compiler.
 *
 * The machine takes the compiler's service object from pQueryProxy (ids 11, 15, 100), binds
 * its host to it, makes compile requests and runs them with a compile descriptor; the compiler
 * reports through the host's message factory and asks the host's compile target about the
 * running program.  Both sides include this header: the compiler implements the first half,
 * the stand-in machine's compile host the second.
 *
 * As in vmapi.h, interfaces are abstract classes whose virtual operations stand in their slot
 * order (a "deleting destructor" slot is an ordinary operation); slots nobody calls keep a
 * neutral name so the later ones stay put.  Records keep their word order with native width:
 * a word that holds a pointer is pointer-sized.
 */
#ifndef KP_VMCOMPILER_H
#define KP_VMCOMPILER_H

#include "vmapi.h"
#include "vmtree.h"

#include <cstdint>

/* ---- Constants ---------------------------------------------------------------------------- */

enum : DWORD {
    COMPILER_COMPONENT_NUMBER = 26,
    COMPILER_INTERFACE_ID = 0xD0006,
    COMPILER_INTERFACE_VERSION = 0x20004,
    COMPILER_BYTE_CODE_VERSION = 521,
    COMPILER_OPERATION25_VALUE = 15,
};

/* Compile modes of the descriptor (word 4). */
enum : DWORD {
    COMPILE_MODE_UNIT = 0,
    COMPILE_MODE_WATCH = 1,
    COMPILE_MODE_EXTERNAL = 2,
    COMPILE_MODE_WATCH3 = 3,
};

/* Sub-interfaces that the host answers to IXCompileHost::GetSubInterface. */
enum : int {
    HOST_SUB_VALUES = 16,
    HOST_SUB_MESSAGE_FACTORY = 17,
    HOST_SUB_COMPILE_TARGET = 9,
    HOST_SUB_FUNCTION_TABLE = 6,
    HOST_SUB_ELEMENT_TABLE = 10,   /* IXHostElementTable */
    HOST_SUB_PROPERTY_TABLE = 11,  /* IXHostPropertyTable */
};

/* Message levels and category words. */
enum : DWORD {
    MESSAGE_LEVEL_ERROR = 6,
    MESSAGE_LEVEL_WARNING = 4,
    MESSAGE_LEVEL_INFO = 2,
    MESSAGE_CATEGORY_ERROR = 0x20000001,
    MESSAGE_CATEGORY_WARNING = 0x2000001,
    MESSAGE_CATEGORY_INFO = 0x200001,
    MESSAGE_CATEGORY_RUNTIME2 = 0x20000040, /* an error raised through the second error opcode */
    MESSAGE_CATEGORY_PLATFORM = 0x20000020,
    MESSAGE_CATEGORY_LIST = 0x10000,
};

/* ---- Records ------------------------------------------------------------------------------ */

/* One row of the compile-message definitions (a zero row closes the table). */
struct STCompileMessageDef {
    DWORD dwNumber;
    DWORD dwLevel;
    DWORD dwMessageId;
    DWORD dwCategory;
};

/* One row of the keyword translation table: French, English and Chinese texts of a keyword. */
struct STKeywordTranslation {
    const WCHAR *apszText[3];
};

/* The record that GetKeywordTables fills (words 1 to 6; word 0 is the caller's). */
struct STKeywordTables {
    void *pCaller;
    DWORD dwHostValue;
    const STCompileMessageDef *pMessageDefs;
    const STKeywordTranslation *pTranslation;
    void *pReservedWords;      /* the compiler's own tables: opaque to the host */
    void *pSpecialIdentifiers1;
    void *pSpecialIdentifiers2;
};

/* The compile result: byte code on the C heap and its length; the caller owns both and gives
 * them back through IXCompileRequest::FreeResult. */
struct STCompileResult {
    BYTE *pbCode;
    DWORD cbCode;
};

/* The compile descriptor that the machine hands to Run (word positions in the comments). */
struct STCompileDescriptor {
    DWORD dwWord0;                 /* 0: not read */
    const WCHAR *pszElementName;   /* 1 */
    DWORD dwElementValue;          /* 2 */
    const WCHAR *pszSource;        /* 3: NUL-terminated */
    DWORD dwMode;                  /* 4: COMPILE_MODE_ */
    DWORD dwOption1;               /* 5: non-zero sets the request's option bit 1 */
    STCompileResult *pResult;      /* 6: out */
    DWORD dwWord7;                 /* 7: not read */
    uint64_t qwElementId;          /* 8-9 */
    DWORD dwHeaderValue;           /* 10: written into the unit header */
    DWORD dwSessionOptions;        /* 11: 4 = 8-bit strings, ... */
    class IXHostFunctionTable *pFunctionTable; /* 12: this compilation's table, or null */
};

/* A message position as a message gives it back (second-interface operation 26). */
struct STMessagePosition {
    int nStartColumn;
    int nStartLine;
    int nEndColumn;
    int nEndLine;
};

/* The query record of IXCompileRequest::DescribeVariable: the caller fills the name and the
 * table selector, the compiler the rest. */
struct STVariableQuery {
    DWORD dwWord0;
    const WCHAR *pszName;          /* 1 */
    DWORD adwWord2[6];             /* 2-7 */
    DWORD dwWord8;                 /* 8: upper half = the mapped type code */
    DWORD dwWord9;                 /* 9: the type block's byte 26 */
    DWORD dwWord10;                /* 10: the type block's u16 at byte 24 */
    DWORD dwWord11;                /* 11: 255 */
    WCHAR *pszError;               /* 12: out, C heap, when the answer is 0 */
    DWORD dwWord13;                /* 13: bit 0 = flag 0x40000 of the descriptor */
    DWORD dwWord14;                /* 14: selector of the type-code table */
};

/* What the compile target answers for a variable of the running program. */
struct STHostTypeInfo {
    DWORD adwWord0[4];
    const DWORD *pdwTypeCode;      /* 4: low 16 bits = the type code */
};

struct STHostTypeBlock {
    DWORD adwWord0[6];
    WORD wValue24;                 /* byte 24 */
    BYTE bValue26;                 /* byte 26 */
    BYTE bUnused27;
    const STHostTypeInfo *pTypeInfo; /* word 7 */
};

enum : DWORD {
    HOST_VARIABLE_HIDDEN = 0x8000,
    HOST_VARIABLE_REFUSED = 0x20000,
    HOST_VARIABLE_FLAG40000 = 0x40000,
};

struct STHostVariable {
    DWORD dwFlags;                         /* 0 */
    DWORD dwWord1;
    DWORD dwWord2;
    const STHostTypeBlock *pTypeBlock3;    /* 3 */
    const STHostTypeBlock *pTypeBlock4;    /* 4: preferred when not null */
};

/* The record of service operation 23 (SegmentLine). */
class IXSegmentCallback;
struct STSegmentRequest {
    DWORD dwWord0;
    const WCHAR *pszText;          /* 1 */
    DWORD nCursor;                 /* 2 */
    DWORD dwWord3;
    DWORD dwFlags;                 /* 4: bit 0 = "//" starts a comment */
    IXSegmentCallback *pCallback;  /* 5 */
};

/* ---- Host objects (implemented by the machine) --------------------------------------------- */

/* An object that a host call hands back and the compiler releases when done. */
class IXHostObject {
public:
    virtual void Release() = 0;
protected:
    ~IXHostObject() = default;
};

struct STHostElementRecord;
struct STHostEntry;

/* The host interface (BindHost): the machine's side of every compilation.  Besides its
 * sub-interfaces, the compile context asks it what the running program knows by name. */
class IXCompileHost {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR Slot7() = 0;
    /* 8: a sub-interface by number (HOST_SUB_), or null when the host has none. */
    virtual void *GetSubInterface(int nNumber) = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    virtual INT_PTR Slot13() = 0;
    virtual INT_PTR Slot14() = 0;
    virtual INT_PTR Slot15() = 0;
    /* 16: the host value handed out with the keyword tables. */
    virtual DWORD GetHostValue() = 0;
    virtual INT_PTR Slot17() = 0;
    virtual INT_PTR Slot18() = 0;
    virtual INT_PTR Slot19() = 0;
    virtual INT_PTR Slot20() = 0;
    virtual INT_PTR Slot21() = 0;
    virtual INT_PTR Slot22() = 0;
    virtual INT_PTR Slot23() = 0;
    virtual INT_PTR Slot24() = 0;
    virtual INT_PTR Slot25() = 0;
    virtual INT_PTR Slot26() = 0;
    virtual INT_PTR Slot27() = 0;
    /* 28: the element record of a dotted name ("namespace.name"), or null. */
    virtual const STHostElementRecord *FindElement(const WCHAR *pszDottedName) = 0;
    virtual INT_PTR Slot29() = 0;
    virtual INT_PTR Slot30() = 0;
    virtual INT_PTR Slot31() = 0;
    /* 32: non-zero when the class-member check applies to a declared name (the compiler's type
     * descriptor and the declaration's leaf positions: first line, last line, first column,
     * last column). */
    virtual int CheckClassMember(const WCHAR *pszName, const void *pTypeDesc, const WORD *pawPosition) = 0;
    virtual INT_PTR Slot33() = 0;
    virtual INT_PTR Slot34() = 0;
    virtual INT_PTR Slot35() = 0;
    virtual INT_PTR Slot36() = 0;
    /* 37: what the program knows under a name (the compiler passes 0, 0), or null. */
    virtual const STHostEntry *LookupName(const WCHAR *pszName, INT_PTR nZero, INT_PTR nZero2) = 0;
    virtual INT_PTR Slot38() = 0;
    virtual INT_PTR Slot39() = 0;
    virtual INT_PTR Slot40() = 0;
    /* 41: the extended-level flag of operation 11. */
    virtual DWORD GetExtendedLevel() = 0;
    virtual INT_PTR Slot42() = 0;
    virtual INT_PTR Slot43() = 0;
    virtual INT_PTR Slot44() = 0;
    virtual INT_PTR Slot45() = 0;
    virtual INT_PTR Slot46() = 0;
    virtual INT_PTR Slot47() = 0;
    virtual INT_PTR Slot48() = 0;
    virtual INT_PTR Slot49() = 0;
    /* 50: what the program knows under a name key (the key's text), or null; the host may put
     * two words of its own in the out words (zeroed when it has none). */
    virtual const STHostEntry *LookupKey(const WCHAR *pszKey, DWORD adwOut[2]) = 0;
protected:
    ~IXCompileHost() = default;
};

class IXCompiledUnit;
class IXTypeStreamContext;

/* A class of the running program, as a compiled type may carry it (the payload of a host-class
 * type).  Reference counted: whoever keeps one adds a reference and gives it back. */
class IXHostClass {
public:
    virtual DWORD AddRef() = 0;                                    /* 0 */
    virtual DWORD Release() = 0;                                   /* 1 */
    virtual const WCHAR *GetName() = 0;                            /* 2 */
    /* 3: the aggregate type that describes the class (its members and its two identity words),
     * or null when the host knows the class by its name only.  No reference is handed out: the
     * unit lives at least as long as the class. */
    virtual IXCompiledUnit *GetUnit() = 0;
protected:
    ~IXHostClass() = default;
};

/* What the host context knows under a name: a function of the running program, or a class. */
enum : DWORD {
    HOST_NAME_FUNCTION = 1,
    HOST_NAME_CLASS = 2,
};
struct STHostNameEntry {
    DWORD dwWhat;              /* HOST_NAME_ */
    IXHostClass *pClass;       /* the class (HOST_NAME_CLASS); no reference handed out */
};

/* A type descriptor as the host gives it: the compiler's kind word and a plain payload word
 * (a length, digits, a sub-code), or for a counted kind (a class, a host class, a structure)
 * the IXCompiledUnit that describes it.  The compiler copies it, taking its own reference on a
 * unit it recognises as one of its own and refusing any other object. */
struct STHostTypeDesc {
    WORD wKind;
    UINT_PTR payload;
};

/* ---- What the running program knows by name (the compile context's host interface) ---------
 *
 * Host records carry one description per target platform: entry 0 is the general description,
 * entries 1 to 7 the platforms' own; a platform whose entry is null, or a number outside 1-7,
 * takes the general one (HostDescriptionFor).  The records hold the words the compiler reads;
 * the host's other words are its own. */

enum : DWORD {
    HOST_PLATFORM_ENTRIES = 8,

    /* Namespace flags of a host entry: the name also opens a namespace of that sort. */
    HOST_NAMESPACE_FUNCTION = 1,
    HOST_NAMESPACE_CONSTANT = 2,
    HOST_NAMESPACE_ELEMENT = 4,

    HOST_ELEMENT_NOT_WRITABLE = 0x100, /* flags word of an element record */
    HOST_ELEMENT_KIND_REFUSES_DECLARATION = 145,
};

template <class T>
const T *HostDescriptionFor(const T *const (&apDesc)[HOST_PLATFORM_ENTRIES], DWORD nPlatform)
{
    if (nPlatform >= 1 && nPlatform < HOST_PLATFORM_ENTRIES && apDesc[nPlatform])
        return apDesc[nPlatform];
    return apDesc[0];
}

/* One syntax (overload) of a host function.  Its count byte: the low 7 bits the number of
 * parameters, bit 7 further arguments accepted.  Its parameter block: entry 0 the result type
 * word, entry i + 1 the type word of parameter i (bits 0-7 the parameter kind, 8-15 flags, 16-31
 * a sub-identifier); null when the host describes no parameter.  Its call flags: bit 0, the host
 * resolves this syntax by name when the program runs. */
enum : BYTE {
    HOST_SYNTAX_COUNT_MASK = 0x7F,
    HOST_SYNTAX_MORE_ARGUMENTS = 0x80,
    HOST_SYNTAX_BY_NAME = 0x1,
};
struct STHostSyntax {
    BYTE bFlags;               /* the count byte */
    WORD wResultType;
    const DWORD *pdwTypes;     /* the parameter block */
    BYTE bCallFlags;
};

/* A host function on one platform (the routine descriptor of a call): its syntaxes, its number
 * in its family and its family (library) byte. */
struct STHostFunctionDesc {
    BYTE nSyntaxes;
    const STHostSyntax *pSyntaxes;
    WORD wNumber;
    BYTE bFamily;
};

struct STHostFunctionRecord {
    DWORD adwHost[3];                                          /* 0-2: the host's */
    const STHostFunctionDesc *apDesc[HOST_PLATFORM_ENTRIES];   /* 3-10 */
    const WCHAR *apszName[3];                                  /* 11-13: French, English, Chinese */
    DWORD adwAvailability[2];                                  /* 14-15: the platforms refusing it */
};

/* A host element on one platform (also what the element table's operation 24 answers). */
struct STHostElementDesc {
    WORD wNumber;
    BYTE bFamily;
    BYTE bTypeChar;            /* a type character: 'X', '@', 'R', ... */
    DWORD dwKind;              /* HOST_ELEMENT_KIND_REFUSES_DECLARATION refuses a declaration */
};

struct STHostElementRecord {
    DWORD dwFlags;                                             /* 0: HOST_ELEMENT_ */
    DWORD dwHost;                                              /* 1: the host's */
    const STHostElementDesc *apDesc[HOST_PLATFORM_ENTRIES];    /* 2-9 */
    /* The description a target of class word 5 takes instead of entry 0, when the element has
     * one; and the platforms refusing the element (0, 0: available everywhere). */
    const STHostElementDesc *pAlternativeDesc;
    DWORD adwAvailability[2];
};

/* A host constant on one platform: its machine type byte and its value word (the value itself
 * for booleans and integers, the address of a real or a text otherwise), and its marks:
 * HOST_CONSTANT_NULL_MARK names a constant that stands for "no value" (a parameter whose type
 * word carries 0x200 refuses it). */
enum : DWORD { HOST_CONSTANT_NULL_MARK = 0x100 };
struct STHostConstantDesc {
    BYTE bVmType;
    UINT_PTR value;
    DWORD dwMarks;
};

struct STHostConstantRecord {
    DWORD adwHost[2];                                          /* 0-1: the host's */
    const STHostConstantDesc *apDesc[HOST_PLATFORM_ENTRIES];   /* 2-9 */
};

/* What the host knows under a name: any of a function, a constant and an element, and the
 * namespaces the name opens.  The records stay the host's; nothing is handed over. */
struct STHostEntry {
    const STHostFunctionRecord *pFunction;
    const STHostConstantRecord *pConstant;
    const STHostElementRecord *pElement;
    DWORD dwNamespaces;        /* HOST_NAMESPACE_ */
};

/* The element table of the running program (IXCompileHost sub-interface HOST_SUB_ELEMENT_TABLE). */
class IXHostElementTable {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR Slot7() = 0;
    virtual INT_PTR Slot8() = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    virtual INT_PTR Slot13() = 0;
    virtual INT_PTR Slot14() = 0;
    virtual INT_PTR Slot15() = 0;
    virtual INT_PTR Slot16() = 0;
    virtual INT_PTR Slot17() = 0;
    virtual INT_PTR Slot18() = 0;
    virtual INT_PTR Slot19() = 0;
    virtual INT_PTR Slot20() = 0;
    virtual INT_PTR Slot21() = 0;
    virtual INT_PTR Slot22() = 0;
    virtual INT_PTR Slot23() = 0;
    /* 24: the description of an element of the program by name, or null. */
    virtual const STHostElementDesc *FindElementByName(const WCHAR *pszName) = 0;
protected:
    ~IXHostElementTable() = default;
};

/* What a property gives for one family: its number, whether it reads and writes, its two
 * availability words and its type.  The family numbers it serves are listed (a fixed family's
 * code or a value family's number); an empty list serves every family. */
struct STHostPropertyDesc {
    DWORD dwNumber;
    BOOL bReadable;
    BOOL bWritable;
    DWORD adwAvailability[2];
    WORD wType;
    const WORD *pServedFamilies;
    DWORD nServedFamilies;
};

/* Whether a descriptor serves a family number. */
inline bool HostPropertyServes(const STHostPropertyDesc *pDesc, DWORD dwFamily)
{
    if (!pDesc)
        return false;
    if (!pDesc->pServedFamilies || !pDesc->nServedFamilies)
        return true;
    for (DWORD i = 0; i < pDesc->nServedFamilies; ++i)
        if (pDesc->pServedFamilies[i] == dwFamily)
            return true;
    return false;
}

/* One entry of a property's value table: a slot index (0 to 8) and the value the machine
 * keeps there (a type code). */
struct STHostValueEntry {
    WORD wIndex;
    WORD wValue;
};

/* A property that objects of the running program answer (the property table's answer; it
 * lives as long as the table).  Besides its per-family descriptors it is a value table: the
 * late-bound steps that name the property carry it, and the compiler reads its entries, its
 * three names and whether a step of it has a static type. */
class IXHostProperty {
public:
    /* 0: the property's name (the compiler asks with 2, 2). */
    virtual const WCHAR *GetName(int nOne, int nTwo) = 0;
    /* 1: the descriptor for a family kind and family (0: the host's choice), or null. */
    virtual const STHostPropertyDesc *GetDescriptor(int nFamilyKind, int nFamily) = 0;
    virtual INT_PTR Slot2() = 0;
    /* 3 and 4: the value table's entries in order: the first, then the one after the entry
     * the cursor stands on; FALSE past the last. */
    virtual BOOL FirstValue(DWORD *pCursor, STHostValueEntry *pEntry) = 0;
    virtual BOOL NextValue(DWORD *pCursor, STHostValueEntry *pEntry) = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR Slot7() = 0;
    virtual INT_PTR Slot8() = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    /* 13: the property's name in a language column (0 French, 1 English, 2 Chinese), or null. */
    virtual const WCHAR *GetColumnName(int nColumn) = 0;
    /* 14: whether a step of the property has a static type: the step's index in its path and
     * the step's kind less 2. */
    virtual BOOL HasStaticType(int nStep, int nKindLess2) = 0;
    /* 15: whether the property applies to any object of the program. */
    virtual BOOL AppliesToAnyObject() = 0;
protected:
    ~IXHostProperty() = default;
};

/* The property table (IXCompileHost sub-interface HOST_SUB_PROPERTY_TABLE). */
class IXHostPropertyTable {
public:
    /* 0: a property by name, or null. */
    virtual IXHostProperty *FindProperty(const WCHAR *pszName) = 0;
protected:
    ~IXHostPropertyTable() = default;
};

/* Sub-interface 6: the language functions the host knows.  It is also the host context of a
 * compilation: the object of the running program in whose context the code is compiled. */
class IXHostFunctionTable {
public:
    virtual INT_PTR Slot0() = 0;
    /* 1: what the running program knows under a name (a function or a class), or null. */
    virtual const STHostNameEntry *FindName(const WCHAR *pszName) = 0;
    /* 2: the same host context as the stream context of type descriptors (its name questions),
     * or null when the host answers none. */
    virtual IXTypeStreamContext *GetTypeStreamContext() = 0;
    /* 3: a class of the running program by name, or null (no reference handed out). */
    virtual IXHostClass *FindClass(const WCHAR *pszName) = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR Slot7() = 0;
    virtual INT_PTR Slot8() = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    /* 12: fills the descriptor of a host class by family byte and type word; 0 when it has none. */
    virtual int GetClassDescriptor(STHostTypeDesc *pDesc, BYTE bFamily, WORD wType) = 0;
    /* 13: declares a language function as implemented by a component; the answer (or null)
     * belongs to the caller, who releases it. */
    virtual IXHostObject *DeclareFunction(DWORD dwFamily, DWORD dwKind, DWORD dwOne, DWORD dwTwo,
                                          const WCHAR *pszName, DWORD dwComponent, void *pError) = 0;
protected:
    ~IXHostFunctionTable() = default;
};

/* Sub-interface 9: the running program the code is compiled for. */
class IXCompileTarget {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual void Release() = 0;                                   /* 6 */
    virtual INT_PTR Slot7() = 0;
    virtual INT_PTR Slot8() = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    virtual INT_PTR Slot13() = 0;
    virtual INT_PTR Slot14() = 0;
    virtual INT_PTR Slot15() = 0;
    virtual INT_PTR Slot16() = 0;
    virtual INT_PTR Slot17() = 0;
    virtual INT_PTR Slot18() = 0;
    virtual INT_PTR Slot19() = 0;
    virtual const STHostVariable *FindVariable(const WCHAR *pszName) = 0; /* 20: null when unknown */
    virtual INT_PTR Slot21() = 0;
    virtual INT_PTR Slot22() = 0;
    virtual INT_PTR Slot23() = 0;
    virtual INT_PTR Slot24() = 0;
    virtual INT_PTR Slot25() = 0;
    virtual INT_PTR Slot26() = 0;
    virtual INT_PTR Slot27() = 0;
    virtual INT_PTR Slot28() = 0;
    virtual INT_PTR Slot29() = 0;
    virtual INT_PTR Slot30() = 0;
    virtual INT_PTR Slot31() = 0;
    virtual INT_PTR Slot32() = 0;
    virtual INT_PTR Slot33() = 0;
    virtual DWORD GetHostValue() = 0;                             /* 34 */
protected:
    ~IXCompileTarget() = default;
};

/* The receiver of a request's result type (SetTypeReceiver).  It is also the host's type
 * interface of a compilation (slot 2). */
class IXTypeReceiver {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    /* 2: the descriptor of a type name (the second argument is null), or null when the name
     * is no type. */
    virtual const STHostTypeDesc *FindTypeName(const WCHAR *pszName, void *pReserved) = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    /* 5: the address of the request's result type descriptor, 8, 2. */
    virtual INT_PTR ReceiveType(void *pTypeDesc, DWORD dwEight, DWORD dwTwo) = 0;
protected:
    ~IXTypeReceiver() = default;
};

class IXWordService;

/* The host object of service operation 22, which registers the word service. */
class IXWordServiceHost {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual INT_PTR Slot6() = 0;
    virtual INT_PTR Slot7() = 0;
    virtual INT_PTR Slot8() = 0;
    virtual INT_PTR Slot9() = 0;
    virtual INT_PTR Slot10() = 0;
    virtual INT_PTR Slot11() = 0;
    virtual INT_PTR Slot12() = 0;
    virtual INT_PTR Slot13() = 0;
    virtual INT_PTR Slot14() = 0;
    virtual INT_PTR Slot15() = 0;
    virtual INT_PTR Slot16() = 0;
    virtual INT_PTR Slot17() = 0;
    virtual INT_PTR Slot18() = 0;
    virtual INT_PTR Slot19() = 0;
    virtual INT_PTR Slot20() = 0;
    virtual INT_PTR Slot21() = 0;
    virtual INT_PTR Slot22() = 0;
    virtual INT_PTR Slot23() = 0;
    virtual INT_PTR Slot24() = 0;
    virtual INT_PTR Slot25() = 0;
    virtual INT_PTR Slot26() = 0;
    virtual INT_PTR Slot27() = 0;
    virtual INT_PTR Slot28() = 0;
    virtual INT_PTR Slot29() = 0;
    virtual INT_PTR Slot30() = 0;
    virtual INT_PTR Slot31() = 0;
    virtual INT_PTR Slot32() = 0;
    virtual INT_PTR Slot33() = 0;
    virtual INT_PTR Slot34() = 0;
    virtual INT_PTR Slot35() = 0;
    virtual INT_PTR Slot36() = 0;
    virtual INT_PTR Slot37() = 0;
    virtual INT_PTR RegisterWordService(IXWordService *pService, DWORD dwTwo) = 0; /* 38 */
protected:
    ~IXWordServiceHost() = default;
};

/* The callback of SegmentLine: one segment of the line (cursor class 0-4, kind, token value);
 * an answer of 0 stops the walk. */
class IXSegmentCallback {
public:
    virtual INT_PTR Slot0() = 0;
    virtual int OnSegment(int nStart, int nLength, int nCursorClass, int nKind, int nValue) = 0; /* 1 */
protected:
    ~IXSegmentCallback() = default;
};

/* ---- Compiler objects (implemented by kp180cpl) ------------------------------------------- */

/* A compile message (its second interface: the pointer factories and callers hold).  Texts are
 * the message's own; a text setter's last argument is the context's text option word. */
class IXCompileMessage {
public:
    virtual DWORD InterfaceId() = 0;                               /* 0: 4 */
    virtual DWORD AddRef() = 0;                                    /* 1 */
    virtual DWORD Release() = 0;                                   /* 2 */
    virtual void SetSecondOwner(DWORD dwValue) = 0;                /* 3 */
    virtual DWORD GetSecondOwner() = 0;                            /* 4 */
    virtual void SetOwner(DWORD dwValue) = 0;                      /* 5 */
    virtual DWORD GetOwner() = 0;                                  /* 6 */
    virtual void FreeTexts() = 0;                                  /* 7 */
    virtual void Op8() = 0;
    virtual DWORD Op9() = 0;
    virtual void SetElementIdParts(DWORD dwLow, DWORD dwHigh) = 0; /* 10 */
    virtual uint64_t GetElementId() = 0;                           /* 11 */
    virtual DWORD GetSourceValue() = 0;                            /* 12 */
    virtual DWORD GetOriginTag() = 0;                              /* 13 */
    virtual DWORD Op14() = 0;
    virtual DWORD Op15() = 0;
    virtual DWORD Op16() = 0;
    virtual DWORD GetNumber() = 0;                                 /* 17 */
    virtual DWORD GetLevel() = 0;                                  /* 18 */
    virtual DWORD GetCategory() = 0;                               /* 19 */
    virtual const WCHAR *GetText() = 0;                            /* 20 */
    virtual const WCHAR *Op21() = 0;
    virtual DWORD Op22() = 0;
    virtual DWORD GetElementKind() = 0;                            /* 23 */
    virtual DWORD GetElementTag() = 0;                             /* 24 */
    virtual DWORD GetForm() = 0;                                   /* 25 */
    virtual void GetPosition(STMessagePosition *pPosition) = 0;    /* 26 */
    virtual DWORD GetConditionalTag() = 0;                         /* 27 */
    virtual const WCHAR *GetThirdText() = 0;                       /* 28 */
    virtual void SetLinesUnlessIncluded(int nLine) = 0;            /* 29 */
    virtual DWORD HasOwner() = 0;                                  /* 30 */
    virtual DWORD Op31() = 0;
    virtual DWORD Op32() = 0;
    virtual DWORD Op33() = 0;
    virtual DWORD Op34() = 0;
    virtual void Op35() = 0;
    virtual void Op36() = 0;
    virtual const WCHAR *Op37() = 0;
    virtual uint64_t Op38() = 0;
    virtual uint64_t Op39() = 0;
    virtual DWORD Op40() = 0;
    virtual void Op41() = 0;
    virtual void Op42() = 0;
    virtual void Op43() = 0;
    virtual void Op44() = 0;
    virtual void Op45() = 0;
    virtual void Op46() = 0;
    virtual void Op47() = 0;
    virtual void Op48() = 0;
    virtual void Op49() = 0;
    virtual void Op50() = 0;
    virtual void Op51() = 0;
    virtual void Op52() = 0;
    virtual void Op53() = 0;
    virtual void Op54() = 0;
    virtual void Op55() = 0;
    virtual void Op56() = 0;
    virtual void Op57() = 0;
    virtual void Op58() = 0;
    virtual void Op59() = 0;
    virtual void SetText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) = 0; /* 60 */
    virtual void SetText(const WCHAR *pszText, DWORD dwOption) = 0;  /* 61 */
    virtual void Op62() = 0;
    virtual void SetPosition(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine) = 0; /* 63 */
    virtual void SetElementKind(DWORD dwKind) = 0;                 /* 64 */
    virtual void SetNumber(DWORD dwNumber) = 0;                    /* 65 */
    virtual void SetThirdText(const WCHAR *pszText) = 0;           /* 66 */
    virtual void SetElementTag(DWORD dwTag) = 0;                   /* 67 */
    virtual void SetElementText(const WCHAR *pszText) = 0;         /* 68 */
    virtual void Op69() = 0;
    virtual void SetPositionIncluded(int nStartColumn, int nStartLine, int nEndColumn, int nEndLine,
                                     int nIncludedLine) = 0;       /* 70 */
    virtual void SetConditionalTag(DWORD dwTag) = 0;               /* 71 */
    virtual void SetCategory(DWORD dwCategory) = 0;                /* 72 */
    virtual DWORD IsError() = 0;                                   /* 73 */
    /* 74: two display flags the analysis sets on some messages (this system's own messages
     * keep none; a host's message may). */
    virtual void SetMessageFlags(DWORD dwFirst, DWORD dwSecond) = 0;
    virtual void AppendText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) = 0;  /* 75 */
    virtual void PrependText2(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) = 0; /* 76 */
    virtual void SetForm(DWORD dwForm) = 0;                        /* 77 */
    virtual void SetMarked(DWORD dwMarked) = 0;                    /* 78 */
    virtual DWORD GetMarked() = 0;                                 /* 79 */
    virtual void SetText2Again(const WCHAR *pszFirst, const WCHAR *pszSecond, DWORD dwOption) = 0; /* 80 */
    virtual void SetTextAgain(const WCHAR *pszText, DWORD dwOption) = 0; /* 81 */
    virtual const WCHAR *GetElementText() = 0;                     /* 82 */
    virtual void SetOriginTag(DWORD dwTag) = 0;                    /* 83 */
    virtual void SetElementId(uint64_t qwId) = 0;                  /* 84 */
    virtual void SetSourceValue(DWORD dwValue) = 0;                /* 85 */
protected:
    ~IXCompileMessage() = default;
};

/* A message factory: the host's (sub-interface 17) or the one of the current compile request.
 * A created message carries one reference for its creator; a factory that keeps a message adds
 * its own. */
class IXMessageFactory {
public:
    virtual DWORD HasError() = 0;                                  /* 0 */
    virtual DWORD HasError1() = 0;                                 /* 1 */
    virtual IXCompileMessage *CreateMessage() = 0;                 /* 2 */
    virtual void AddMessage(IXCompileMessage *pMessage, DWORD dwFlag) = 0; /* 3 */
    virtual void Clear() = 0;                                      /* 4 */
    virtual void Op5() = 0;
    virtual void Op6() = 0;
    virtual void Op7() = 0;
    virtual IXCompileMessage *CreateMessage2(INT_PTR a, INT_PTR b) = 0; /* 8 */
    virtual void DeleteObject(void *pObject) = 0;                  /* 9 */
    virtual void Op10() = 0;
    virtual const WCHAR *FirstErrorText() = 0;                     /* 11 */
    virtual IXCompileMessage *CreateMessage7(int nLine, DWORD dwNumber, const WCHAR *pszElementText,
                                             const WCHAR *pszText, const WCHAR *pszPrefix,
                                             uint64_t qwElementId) = 0; /* 12 */
protected:
    ~IXMessageFactory() = default;
};

/* A compile request (made by the service's Compile; the machine runs it). */
class IXCompileRequest {
public:
    virtual void Op0() = 0;
    virtual void SetHostFunctionTable(IXHostFunctionTable *pTable) = 0; /* 1 */
    virtual void FreeResult(STCompileResult *pResult) = 0;              /* 2 */
    virtual int Run(STCompileDescriptor *pDescriptor) = 0;              /* 3: 1 compiled, 0 not */
    virtual const WCHAR *FirstErrorText() = 0;                          /* 4 */
    virtual int DescribeVariable(STVariableQuery *pQuery, INT_PTR pUnused) = 0; /* 5 */
    virtual void FreeText(WCHAR *pszText) = 0;                          /* 6 */
    virtual void SetTypeReceiver(IXTypeReceiver *pReceiver) = 0;        /* 7 */
protected:
    ~IXCompileRequest() = default;
};

/* The tree-access interface of a parser session. */
class IXTreeAccess {
public:
    virtual CAny *NewEmptyValue() = 0;
    virtual void SetNodeValue(CNod *pNode, CAny *pValue) = 0;
    virtual CAny *GetOrCreateNodeValue(CNod *pNode) = 0;
    virtual CLeaf *GetOrCreateLeaf(CNod *pNode) = 0;
protected:
    ~IXTreeAccess() = default;
};

/* A parser session for the source editor (service operations 8, 26, 27). */
class IXParserSession {
public:
    virtual DWORD InterfaceId() = 0;                               /* 0: 3 */
    virtual DWORD Version() = 0;                                   /* 1: 1 */
    virtual DWORD ComponentNumber() = 0;                           /* 2: 26 */
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual void Op5() = 0;
    virtual void Destroy() = 0;                                    /* 6 */
    /* 7: file kind: opens an editor unit (file, project directory, second directory); text
     * kind: sets the source with a mode. */
    virtual INT_PTR OpenSource(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Parse(INT_PTR a, INT_PTR b) = 0;               /* 8 */
    virtual CNod *GetRoot() = 0;                                   /* 9 */
    virtual INT_PTR Op10() = 0;
    virtual void Op11() = 0;
    virtual INT_PTR Op12() = 0;
    virtual IXTreeAccess *GetTreeAccess() = 0;                     /* 13 */
protected:
    ~IXParserSession() = default;
};

/* The editor's word services: each operation reads names from a host object, registers them
 * as user words and answers 0 (operation 0 answers 1). */
class IXWordService {
public:
    virtual int Probe(void *pObject) = 0;                          /* 0 */
    virtual int AddNameAtWord13(void *pObject) = 0;                /* 1 */
    virtual int AddNameAtWord12(void *pObject) = 0;                /* 2 */
    virtual int AddNameAtWord12Again(void *pObject) = 0;           /* 3 */
    virtual int AddNameFromOperation12(void *pObject) = 0;         /* 4 */
    virtual int AddNamesAtWords80And83(void *pObject) = 0;         /* 5 */
    virtual int AddNameFromTable96(void *pObject) = 0;             /* 6 */
    virtual int AddNameFromTable99(void *pObject) = 0;             /* 7 */
protected:
    ~IXWordService() = default;
};

/* The compiler service object (pQueryProxy 11 and 15). */
class IXCompilerService {
public:
    virtual DWORD InterfaceId() = 0;                               /* 0: 0xD0006 */
    virtual DWORD InterfaceVersion() = 0;                          /* 1: 0x20004 */
    virtual DWORD ComponentNumber() = 0;                           /* 2: 26 */
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual void Op5() = 0;
    virtual int Release() = 0;                                     /* 6 */
    virtual int AddRef() = 0;                                      /* 7 */
    virtual void *CreateParserSession(int nId) = 0;                /* 8 */
    virtual DWORD ByteCodeVersion() = 0;                           /* 9: 521 */
    virtual int BindHost(IXCompileHost *pHost) = 0;                /* 10 */
    virtual int RefreshLevel() = 0;                                /* 11 */
    virtual void Op12() = 0;
    virtual int IsReservedWord(const WCHAR *pszName) = 0;          /* 13 */
    virtual int CompileMode6(IXHostFunctionTable *pTable, IXCompileTarget *pTarget) = 0; /* 14 */
    virtual int Compile(IXHostFunctionTable *pTable, IXCompileTarget *pTarget, DWORD dwMode) = 0; /* 15 */
    virtual void ReleaseRequestFactory() = 0;                      /* 16 */
    virtual INT_PTR Op17() = 0;
    virtual void Op18() = 0;
    virtual INT_PTR Op19() = 0;
    virtual void GetKeywordTables(STKeywordTables *pTables) = 0;   /* 20 */
    virtual int KeywordLengthAt(const WCHAR *pszText, int *pnToken) = 0; /* 21 */
    virtual INT_PTR RegisterWordService(IXWordServiceHost *pHost) = 0; /* 22 */
    virtual int SegmentLine(STSegmentRequest *pRequest) = 0;       /* 23 */
    virtual void EnableChineseKeywords() = 0;                      /* 24 */
    virtual DWORD Op25() = 0;                                      /* 25: 15 */
    virtual IXParserSession *NewFileSession() = 0;                 /* 26 */
    virtual IXParserSession *NewTextSession() = 0;                 /* 27 */
    virtual void ResetStatistics() = 0;                            /* 28 */
    virtual void ShowStatistics() = 0;                             /* 29 */
protected:
    ~IXCompilerService() = default;
};

/* The lookup object (pQueryProxy 100): reads the service object last made for id 15. */
class IXCompilerLookup {
public:
    virtual DWORD Op0() = 0;                                       /* 1 */
    virtual DWORD Op1() = 0;                                       /* 1 */
    virtual DWORD ComponentNumber() = 0;                           /* 2: 26 */
    virtual void Op3() = 0;
    virtual void Op4() = 0;
    virtual void Op5() = 0;
    virtual void Delete() = 0;                                     /* 6 */
    virtual IXCompileTarget *GetCompileTarget() = 0;               /* 7 */
    virtual int LookupReservedWord(const WCHAR *pszName, const WCHAR **ppszStored) = 0;     /* 8 */
    virtual int LookupSpecialIdentifier(const WCHAR *pszName, const WCHAR **ppszStored) = 0; /* 9 */
    virtual DWORD GetHostValue() = 0;                              /* 10 */
protected:
    ~IXCompilerLookup() = default;
};

/* ---- Type streams and aggregate types (both sides) ---------------------------------------- */

class CXBinaryBuffer;
class CXNameKey;

/* The object a writer or reader of serialised type descriptors passes along: it turns the
 * payloads that stand for things of the running program (classes, units, elements, objects)
 * into names or numbers in the stream and back.  The host context answers the name questions
 * (slots 1, 3, 8, 13, 14); the compiler's own context answers the rest itself and forwards
 * those.  Payload pointers are the compiler's reference-counted payload objects; a slot that
 * answers one hands out no reference (the caller takes its own).  Between the compiler and the
 * host a unit travels as its IXCompiledUnit face (slots 1 and 13), which the compiler checks by
 * its class tag before it takes it as a payload, and an element as the host's own pointer
 * (slots 3 and 8). */
class IXTypeStreamContext {
public:
    virtual DWORD GetObjectIndex(void *pPayload) = 0;                                        /* 0 */
    /* 1: the unit (or class) the running program knows under the name, or null. */
    virtual void *FindClass(const WCHAR *pszName) = 0;
    virtual void WriteObject(void *pPayload, CXBinaryBuffer *pBuffer) = 0;                   /* 2 */
    virtual const WCHAR *GetElementName(void *pPayload) = 0;                                 /* 3 */
    virtual void *CreateArrayInfo(int bDynamic) = 0;                                         /* 4 */
    virtual void *GetStructure(CXBinaryBuffer *pBuffer) = 0;                                 /* 5 */
    virtual void *TakeStructure(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags) = 0;     /* 6 */
    virtual void *ReadStructureEnvelope(WORD wKind, CXBinaryBuffer *pBuffer, DWORD dwFlags,
                                        DWORD dwBlockLength) = 0;                            /* 7 */
    virtual void *FindElement(const WCHAR *pszName) = 0;                                     /* 8 */
    virtual void *CreateAssociativeInfo() = 0;                                               /* 9 */
    /* 10: a descriptor whose kind (masked 0xFEFF) should be 111, or null; it stays the
     * context's until the next question. */
    virtual const STHostTypeDesc *FindHostClass(const WCHAR *pszName) = 0;
    virtual DWORD GetStringMode() = 0;                                                       /* 11 */
    virtual void *GetObjectByIndex(DWORD dwIndex) = 0;                                       /* 12 */
    /* 13: the name under which the running program knows a unit or class; the host answers null
     * for a unit it does not know, and the compiler then writes the unit's own name. */
    virtual const WCHAR *GetClassName(void *pPayload) = 0;
    /* 14: the target layout the sizes and offsets are read for, 0 to 7. */
    virtual DWORD GetLayoutIndex() = 0;
    virtual void *ReadObject(CXBinaryBuffer *pBuffer) = 0;                                   /* 15 */
    /* 16: decides the result of a read that met an unknown kind or an unknown element name. */
    virtual int OnUnresolved(WORD wKind, const WCHAR *pszName) = 0;
protected:
    ~IXTypeStreamContext() = default;
};

struct STUnitMember;
struct STUnitProperty;

/* A mark of the host's own units, in the flags word the host fills: instances of the class are
 * called like routines, the call going to the method the machine looks up by name. */
enum : DWORD { HOST_UNIT_CALLED_BY_NAME = 0x100 };

/* What overload resolution reads of a class of the running program besides its members (the
 * host fills it beside the unit's flags word; a unit without it reads every word as 0). */
struct STHostClassWords {
    DWORD dwSimpleValue;          /* word 93: non-zero when an object of the class may be passed
                                   * for a parameter of a plain type (kinds below 31) */
    DWORD dwRoutine132;           /* word 101: non-zero when core routine 132 accepts the class */
    const DWORD *pdwInterfaces;   /* the interface ids the class offers */
    DWORD nInterfaces;
    const WCHAR *apszName[3];     /* French, English, Chinese */
};

/* The payload of an object type (kind 135): a record of the host.  Word 11 tells whether a
 * value of the type may be compared with Null. */
struct STHostObjectType {
    DWORD adwHost[11];            /* 0-10: the host's */
    DWORD dwNullComparable;       /* 11 */
};

/* An aggregate type: a structure or composite the compiler declares, or a class of the running
 * program the host hands over; both answer this table.  Lookups take an identifier key and the
 * caller's access byte(s), which they combine along the way; a record's layout is the
 * compiler's (analysis/CompiledUnit.h). */
class IXCompiledUnit {
public:
    virtual DWORD GetSize() = 0;                                                             /* 0 */
    virtual DWORD GetSize1() = 0;                                                            /* 1 */
    virtual void Save(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext) = 0; /* 2 */
    virtual int Load(CXBinaryBuffer *pBuffer, DWORD dwFlags, IXTypeStreamContext *pContext) = 0;   /* 3 */
    virtual INT_PTR Slot4() = 0;
    virtual void SaveReference(CXBinaryBuffer *pBuffer, IXTypeStreamContext *pContext) = 0;  /* 5 */
    virtual INT_PTR Slot6() = 0;
    virtual void DeleteThis(int nFree) = 0;                                                  /* 7 */
    virtual const void *GetClassTag() = 0;                                                   /* 8 */
    virtual const WCHAR *GetName() = 0;                                                      /* 9 */
    virtual const WCHAR *GetQualifiedName() = 0;                                             /* 10 */
    virtual STUnitMember *FindFieldRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName) = 0; /* 11 */
    virtual STUnitProperty *FindPropertyRecursive(CXNameKey *pKey, BYTE *pbAccess, BYTE *pbRead,
                                                  BYTE *pbWrite, int bByWrittenName) = 0;   /* 12 */
    virtual STUnitMember *FindMethodWithAccess(CXNameKey *pKey, BYTE *pbAccess) = 0;         /* 13 */
    virtual STUnitMember *FindConstantRecursive(CXNameKey *pKey, BYTE *pbAccess, int bByWrittenName) = 0; /* 14 */
    virtual STUnitMember *FindOtherMemberByRole(DWORD dwRole, BYTE *pbAccess) = 0;           /* 15 */
    virtual STUnitMember *FindOtherMember(CXNameKey *pKey, BYTE *pbAccess) = 0;              /* 16 */
    virtual INT_PTR Slot17() = 0;
    virtual int AddBase(IXCompiledUnit *pBase, BYTE bAccess, DWORD dwOffset) = 0;            /* 18 */
    virtual INT_PTR Slot19() = 0;
    virtual INT_PTR Slot20() = 0;
    virtual STUnitMember *FindMethodRecursive(CXNameKey *pKey, BYTE *pbAccess) = 0;          /* 21 */
    virtual const WCHAR *Slot22() = 0;
    virtual void Slot23() = 0;
protected:
    ~IXCompiledUnit() = default;
};

#endif /* KP_VMCOMPILER_H */
