/*
 * Controls of the stand-in machine's compile host, for tests that drive the compiler component
 * (kp180cpl) the way the machine does: the host object that BindHost receives (with its
 * sub-interfaces 16, 17, 9 and 6, each of which can be withheld), the compile target with its
 * variable table, a type receiver and the host object of the word-service registration.  Every
 * object records what the compiler asked of it; the record comes back as one structure.
 * kp180vm.dll is loaded through LoadLibraryW, so KpVmCompileControl binds the entries by name.
 */
#ifndef KP_KPVMCOMPILE_H
#define KP_KPVMCOMPILE_H

#include "vmcompiler.h"

#include <type_traits>

enum : int {
    VMCOMPILE_OBJECT_HOST = 0,         /* IXCompileHost */
    VMCOMPILE_OBJECT_TARGET = 1,       /* IXCompileTarget (sub-interface 9) */
    VMCOMPILE_OBJECT_FUNCTIONS = 2,    /* IXHostFunctionTable (sub-interface 6) */
    VMCOMPILE_OBJECT_FACTORY = 3,      /* IXMessageFactory (sub-interface 17) */
    VMCOMPILE_OBJECT_RECEIVER = 4,     /* IXTypeReceiver */
    VMCOMPILE_OBJECT_WORD_HOST = 5,    /* IXWordServiceHost (service operation 22) */
};

enum : int { VMCOMPILE_MAX_ASKED = 16 };

/* What the host's objects were asked since the last reset. */
struct STVmCompileRecord {
    int nAsked;                          /* sub-interface requests (operation 8) */
    int anAsked[VMCOMPILE_MAX_ASKED];    /* their numbers, oldest first */
    int nDeclarations;                   /* function-table operation 13 */
    DWORD adwDeclaration[5];             /* the last one's four numbers and component */
    WCHAR szDeclared[64];                /* the last declared name */
    BOOL bDeclarationError;              /* an error object came with it */
    int nDeclaredReleases;               /* releases of the object operation 13 answered */
    int nTargetReleases;                 /* compile-target operation 6 */
    int nTargetValueCalls;               /* compile-target operation 34 */
    int nVariableLookups;                /* compile-target operation 20 */
    int nReceiverCalls;                  /* type-receiver operation 5 */
    void *pReceived;                     /* its first argument */
    DWORD adwReceived[2];                /* its second and third */
    int nWordServiceCalls;               /* word-host operation 38 */
    void *pWordService;
    DWORD dwWordServiceArgument;
    int nMessagesCreated;                /* messages the host's factory made */
    int nMessagesAdded;                  /* messages added to it */
    int nMessagesLive;                   /* made and not yet released */
    DWORD dwLastNumber;                  /* number and text set on the last message made */
    WCHAR szLastText[256];
};

/* What the host context and the host's type interface were asked since the last reset. */
struct STVmCompileHostRecord {
    int nNameLookups;                    /* host context operation 1 */
    WCHAR szLastName[64];                /* the last name it was asked */
    int nClassLookups;                   /* host context operation 3 */
    int nDescriptorCalls;                /* host context operation 12 */
    int nTypeLookups;                    /* type interface operation 2 */
    WCHAR szLastTypeName[64];
    int nClassReferences;                /* references held on host classes right now */
    int nClassReleases;                  /* references given back since the last reset */
    int nEntryLookups;                   /* host operation 37 */
    int nKeyLookups;                     /* host operation 50 */
    int nDottedLookups;                  /* host operation 28 */
    int nMemberChecks;                   /* host operation 32 */
    WCHAR szLastMember[64];              /* the name it was last asked */
    WORD awLastMemberPosition[4];        /* and the positions that came with it */
    int nElementTableLookups;            /* element table operation 24 */
    int nPropertyLookups;                /* property table operation 0 */
    int nPropertyTypeQuestions;          /* property operation 14 */
    int anLastTypeQuestion[2];           /* and what it was last asked: step index, kind less 2 */
    /* The host context as the stream context of type descriptors. */
    int nStreamClassLookups;             /* operation 1: a unit by name */
    WCHAR szLastStreamClass[64];         /* the last name it was asked */
    int nStreamElementNames;             /* operation 3 */
    int nStreamElementLookups;           /* operation 8 */
    int nStreamClassNames;               /* operation 13 */
    int nLayoutQuestions;                /* operation 14 */
};

/* Which records a host entry has (KpVm_CompileAddHostEntry). */
enum : DWORD {
    VMCOMPILE_RECORD_FUNCTION = 1,
    VMCOMPILE_RECORD_CONSTANT = 2,
    VMCOMPILE_RECORD_ELEMENT = 4,
};

/* One syntax of a host function as a test describes it: the count byte, the call flags, and the
 * parameter block (result type word, then one word per parameter: 1 + low 7 bits of the count
 * byte words are copied). */
struct STVmHostSyntax {
    BYTE bCount;
    BYTE bCallFlags;
    const DWORD *pdwTypes;
};

/* One platform's descriptions of a host entry (KpVm_CompileSetHostDescription): each record
 * the entry has takes its part.  A constant's text or real is copied by the host. */
struct STVmHostDescription {
    BYTE bSyntaxFlags;                   /* the function's one syntax */
    WORD wResultType;
    BYTE bVmType;                        /* the constant */
    UINT_PTR value;                      /* booleans and integers */
    const WCHAR *pszText;                /* types 110 and 122 */
    double dReal;                        /* type 12 */
    STHostElementDesc element;           /* the element */
    /* The function as a routine: its number and family, and its syntaxes when it has more than
     * the one above (each copied with its parameter block; null or 0: the one syntax). */
    WORD wNumber;
    BYTE bFamily;
    BYTE nSyntaxes;
    const STVmHostSyntax *pSyntaxes;
    DWORD adwAvailability[2];            /* the function record's (taken from entry 0) */
    DWORD dwConstantMarks;               /* the constant's marks (HOST_CONSTANT_NULL_MARK) */
};

typedef void (*PFN_KPVM_COMPILERESET)();
typedef void *(*PFN_KPVM_COMPILEOBJECT)(int nObject);
typedef void (*PFN_KPVM_COMPILEWITHHOLD)(int nSubInterface);
typedef void (*PFN_KPVM_COMPILESETVALUES)(DWORD dwHostValue, DWORD dwExtendedLevel, DWORD dwTargetValue);
typedef BOOL (*PFN_KPVM_COMPILEADDVARIABLE)(LPCWSTR pszName, DWORD dwFlags, DWORD dwTypeCode, WORD wValue24,
                                            BYTE bValue26);
typedef void (*PFN_KPVM_COMPILERECORD)(STVmCompileRecord *pRecord);
typedef BOOL (*PFN_KPVM_COMPILEADDHOSTNAME)(LPCWSTR pszName, DWORD dwWhat);
typedef void (*PFN_KPVM_COMPILEADDCLASSDESCRIPTOR)(BYTE bFamily, WORD wType, WORD wKind, UINT_PTR payload);
typedef BOOL (*PFN_KPVM_COMPILEADDTYPENAME)(LPCWSTR pszName, WORD wKind, UINT_PTR payload);
typedef void (*PFN_KPVM_COMPILEHOSTRECORD)(STVmCompileHostRecord *pRecord);
typedef BOOL (*PFN_KPVM_COMPILEADDHOSTENTRY)(LPCWSTR pszName, DWORD dwRecords, DWORD dwNamespaces,
                                             DWORD dwElementFlags, const WCHAR *const *ppszNames);
typedef BOOL (*PFN_KPVM_COMPILESETHOSTDESCRIPTION)(LPCWSTR pszName, DWORD nEntry, const STVmHostDescription *pDesc);
typedef BOOL (*PFN_KPVM_COMPILEADDELEMENTDESC)(LPCWSTR pszName, const STHostElementDesc *pDesc);
typedef BOOL (*PFN_KPVM_COMPILEADDCLASSMEMBER)(LPCWSTR pszName);
typedef BOOL (*PFN_KPVM_COMPILEADDPROPERTY)(LPCWSTR pszName, int nFamilyKind, const STHostPropertyDesc *pDesc);

/* A property's value table and what else it answers besides its descriptors
 * (KpVm_CompileSetPropertyTable); everything is copied. */
struct STVmPropertyTable {
    const WCHAR *apszColumn[3];          /* French, English, Chinese names (null: none) */
    const STHostValueEntry *pEntries;
    DWORD nEntries;
    BOOL bStaticType;                    /* what operation 14 answers */
    BOOL bAnyObject;                     /* what operation 15 answers */
};
typedef BOOL (*PFN_KPVM_COMPILESETPROPERTYTABLE)(LPCWSTR pszName, const STVmPropertyTable *pTable);
typedef BOOL (*PFN_KPVM_COMPILEADDHOSTUNIT)(LPCWSTR pszName, IXCompiledUnit *pUnit);
typedef void (*PFN_KPVM_COMPILESETLAYOUTINDEX)(DWORD nLayout);

/* Entry names and what each does:
 *   KpVm_CompileReset          a fresh host: nothing withheld, values 0x16/0/0x34, no
 *                              variables, the record cleared (objects stay where they are)
 *   KpVm_CompileObject         the object of a VMCOMPILE_OBJECT_ number
 *   KpVm_CompileWithhold       sub-interface number the host answers null for (0: none)
 *   KpVm_CompileSetValues      what host operations 16 and 41 and target operation 34 answer
 *   KpVm_CompileAddVariable    a variable the target's operation 20 knows (type block in word 4)
 *   KpVm_CompileGetRecord      the record since the last reset
 *   KpVm_CompileAddHostName    a function (HOST_NAME_FUNCTION) or a class (HOST_NAME_CLASS)
 *                              that the host context's operations 1 and 3 know by name
 *   KpVm_CompileAddClassDescriptor  what host context operation 12 gives for a family byte
 *                              and type word
 *   KpVm_CompileAddTypeName    a descriptor that the type interface's operation 2 gives
 *   KpVm_CompileGetHostRecord  what those were asked since the last reset, and the references
 *                              held on host classes (a reset forgets the rows, not the count)
 *   KpVm_CompileAddHostEntry   what host operations 37 and 50 answer for a name, and 28 for a
 *                              dotted one: the records (VMCOMPILE_RECORD_), namespace flags,
 *                              the element record's flags, the function's three names (or null);
 *                              every description starts null
 *   KpVm_CompileSetHostDescription  entry 0-7 (0: the general one) of each record of an entry
 *   KpVm_CompileAddElementDesc what the element table's operation 24 answers for a name
 *   KpVm_CompileAddClassMember a name for which host operation 32 answers 1 (else 0)
 *   KpVm_CompileAddProperty    a property of the property table, with its descriptor for a
 *                              family kind (a second call adds another family kind)
 *   KpVm_CompileAddHostUnit    a class (as AddHostName) described by an aggregate type the
 *                              caller made: host class operation 3 answers it, and so does the
 *                              stream context's operation 1 by the name; operation 13 answers
 *                              the name for it.  The row keeps no reference: the caller keeps
 *                              the unit alive until the next reset
 *   KpVm_CompileSetLayoutIndex what the stream context's operation 14 answers (0 after a
 *                              reset; any number, so a test can hand the compiler a wrong one) */
struct KpVmCompileControl {
    PFN_KPVM_COMPILERESET Reset = nullptr;
    PFN_KPVM_COMPILEOBJECT Object = nullptr;
    PFN_KPVM_COMPILEWITHHOLD Withhold = nullptr;
    PFN_KPVM_COMPILESETVALUES SetValues = nullptr;
    PFN_KPVM_COMPILEADDVARIABLE AddVariable = nullptr;
    PFN_KPVM_COMPILERECORD GetRecord = nullptr;
    PFN_KPVM_COMPILEADDHOSTNAME AddHostName = nullptr;
    PFN_KPVM_COMPILEADDCLASSDESCRIPTOR AddClassDescriptor = nullptr;
    PFN_KPVM_COMPILEADDTYPENAME AddTypeName = nullptr;
    PFN_KPVM_COMPILEHOSTRECORD GetHostRecord = nullptr;
    PFN_KPVM_COMPILEADDHOSTENTRY AddHostEntry = nullptr;
    PFN_KPVM_COMPILESETHOSTDESCRIPTION SetHostDescription = nullptr;
    PFN_KPVM_COMPILEADDELEMENTDESC AddElementDesc = nullptr;
    PFN_KPVM_COMPILEADDCLASSMEMBER AddClassMember = nullptr;
    PFN_KPVM_COMPILEADDPROPERTY AddProperty = nullptr;
    PFN_KPVM_COMPILESETPROPERTYTABLE SetPropertyTable = nullptr;
    PFN_KPVM_COMPILEADDHOSTUNIT AddHostUnit = nullptr;
    PFN_KPVM_COMPILESETLAYOUTINDEX SetLayoutIndex = nullptr;

    bool Bind(HMODULE hVM)
    {
        if (!hVM)
            return false;
        bool ok = true;
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(hVM, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(Reset, "KpVm_CompileReset");
        bind(Object, "KpVm_CompileObject");
        bind(Withhold, "KpVm_CompileWithhold");
        bind(SetValues, "KpVm_CompileSetValues");
        bind(AddVariable, "KpVm_CompileAddVariable");
        bind(GetRecord, "KpVm_CompileGetRecord");
        bind(AddHostName, "KpVm_CompileAddHostName");
        bind(AddClassDescriptor, "KpVm_CompileAddClassDescriptor");
        bind(AddTypeName, "KpVm_CompileAddTypeName");
        bind(GetHostRecord, "KpVm_CompileGetHostRecord");
        bind(AddHostEntry, "KpVm_CompileAddHostEntry");
        bind(SetHostDescription, "KpVm_CompileSetHostDescription");
        bind(AddElementDesc, "KpVm_CompileAddElementDesc");
        bind(AddClassMember, "KpVm_CompileAddClassMember");
        bind(AddProperty, "KpVm_CompileAddProperty");
        bind(SetPropertyTable, "KpVm_CompileSetPropertyTable");
        bind(AddHostUnit, "KpVm_CompileAddHostUnit");
        bind(SetLayoutIndex, "KpVm_CompileSetLayoutIndex");
        return ok;
    }
};

#endif /* KP_KPVMCOMPILE_H */
