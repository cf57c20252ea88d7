/*
 * The test runner of the automated-test component as the virtual machine drives it, and what the
 * machine hands the runner while it does: the Zezad context of a run, the project, the objects
 * and items of the program under test, the resolver a test holds, the "VMData" object that
 * serves the test lists, and the byte stream of a list loaded from a block.
 *
 * The runner is reached through the component's pQueryProxy(1, a, b), which adds a reference.
 * Its event interface is a table of 39 operations in a fixed order; the operations the machine
 * has no use for do nothing and answer the object itself.  A second two-operation interface
 * (destroy, release) shares the event interface's reference count.
 *
 * Every element the runner names to the context is named by its 64-bit identifier, so a log of
 * the context's calls reads without the component's classes.  Texts are UTF-16.  None of these
 * interfaces has a virtual destructor.
 */
#ifndef KP_VMTESTEVENTS_H
#define KP_VMTESTEVENTS_H

#include "vmdbcontext.h"
#include "vmtestrunner.h"

#include <cstdint>

class CXError; /* the caller's error: the machine passes the one it holds, or null */
class IXTestListObject;  /* vmtestfunctions.h */
class IXTestGroupObject;

/* The kinds of code a context enters and leaves. */
enum : int {
    ZCODE_LIST = 0,
    ZCODE_GROUP = 1,
    ZCODE_TEST = 2,
};

/* Code-block events of the elements of a test list. */
enum : DWORD {
    ZEVENT_ENTER = 0x1D0000,      /* list prepared, group entered */
    ZEVENT_LEAVE = 0x1D0002,      /* group left, lists finished */
    ZEVENT_TEST_START = 0x1D000B,
    ZEVENT_TEST_BODY = 0x1D000C,
    ZEVENT_TEST_END = 0x1D000D,
    ZEVENT_PROGRAM_START = 0x3000D, /* element 0: the program */
    ZFRAME_TAG = 16,
    ZFRAME_MAX = 4, /* tag, list, group, test */
};

/* The Zezad context of a run: the machine's side of the code the runner executes. */
class IXZezadRunContext : public IXZezadContext {
public:
    virtual LONG AddRef() = 0;
    virtual LONG Release() = 0;
    /* Entry value of the element's code (a list, group or test), or 0 when it cannot be
     * entered. */
    virtual INT_PTR EnterCode(int nKind, uint64_t nId) = 0;
    virtual void LeaveCode(int nKind, uint64_t nId, INT_PTR nEntry) = 0;
    /* The frame the next code block runs in: ZFRAME_TAG, then one entry value per level. */
    virtual void PushFrame(const INT_PTR *pnValues, int nCount) = 0;
    virtual void PopFrame() = 0;
    /* Runs the element's code block for the event: its result (0 for a failure, the error
     * then in pError).  nArgument is handed to the block. */
    virtual INT_PTR ExecuteBlock(uint64_t nId, DWORD dwEvent, INT_PTR nArgument, CXError *pError, BOOL bLast) = 0;
    virtual BOOL HasBlock(uint64_t nId, DWORD dwEvent) = 0;
    /* Makes the test's object current; the answer restores the previous one. */
    virtual INT_PTR SwitchCurrentObject(uint64_t nId) = 0;
    virtual void RestoreCurrentObject(INT_PTR nPrevious) = 0;
    /* The group and test whose target is being opened (test 0 when none). */
    virtual void SetCurrentTest(uint64_t nGroupId, uint64_t nTestId) = 0;
    virtual void SetElementToOpen(const WCHAR *pszElement) = 0;
    virtual void PushValue(const STVmValue *pValue) = 0;
    virtual void PushNull() = 0;
    virtual void PushInteger(int nValue) = 0;
    /* Calls a language function with that many pushed arguments: 0, or the machine's error
     * code with the error in pError. */
    virtual int CallFunction(int nFamily, int nNumber, int nArguments, int nMode, CXError *pError) = 0;
    /* The name of the list that tests the element, as the machine knows it, or null. */
    virtual const WCHAR *ListTestingElement(const WCHAR *) { return nullptr; }
    /* The name of the current object's test list, or null. */
    virtual const WCHAR *CurrentObjectListName() { return nullptr; }

protected:
    ~IXZezadRunContext() = default;
};

/* The project of the program: its test lists, by name. */
class IXTestProject {
public:
    virtual int ListCount() = 0;
    virtual const WCHAR *ListName(int nIndex) = 0;

protected:
    ~IXTestProject() = default;
};

/* An object of the program: its name and its owner (null at the top of the chain). */
class IXTestObject {
public:
    virtual const WCHAR *Name() = 0;
    virtual IXTestObject *Owner() = 0;

protected:
    ~IXTestObject() = default;
};

/* An item of the program's code, as a test reports it. */
class IXTestItem {
public:
    virtual const WCHAR *Text() = 0;
    virtual int Line() = 0;

protected:
    ~IXTestItem() = default;
};

/* The resolver a test holds: asked about the name of an element being created. */
enum : int {
    RESOLVE_TRY_REST = 1,   /* try the text after the first dot */
    RESOLVE_NOT_MINE = 2,   /* the expected-element queue decides */
};
class IXTestResolver {
public:
    /* RESOLVE_TRY_REST, RESOLVE_NOT_MINE, or anything else for found (value in pnValue). */
    virtual int Resolve(const WCHAR *pszName, INT_PTR *pnValue) = 0;
    /* The messages it collected (vmtestfunctions.h), or null. */
    virtual class IXResolverMessages *Messages() { return nullptr; }

protected:
    ~IXTestResolver() = default;
};

/* What "VMData" hands back: a malloc block that the receiver frees with free. */
struct STVmDataHolder {
    void *pBlock;
    DWORD cbBlock;
};

/* "VMData": class 1 of module 0, asked for with interface version 21. */
enum : DWORD {
    VMDATA_CLASS = 1,
    VMDATA_MODULE = 0,
    VMDATA_VERSION = 21,
    VMDATA_REQUEST = 17,
    VMDATA_OPTION_BY_FILE = 1024,
};
#define VMDATA_NAME u"VMData"

class IXVmDataObject : public IXFrameworkObject {
public:
    /* A list's block by designation or file name (either null): null with the holder filled,
     * or the error (valid until the object's next call). */
    virtual const STVmErrorRecord *GetBlock(const WCHAR *pszDesignation, const WCHAR *pszFileName,
                                            STVmDataHolder *pHolder, DWORD dwRequest, DWORD dwOption) = 0;

protected:
    ~IXVmDataObject() = default;
};

/* The bytes event 8 reads a list from: the record's cursor moves past the list's block. */
struct STTestByteStream {
    const BYTE *pbData;
    DWORD cbUsed;
    DWORD dwCursor;
};

/* The runner's event interface, in table order. */
class IXTestRunnerEvents {
public:
    virtual int GetKind() = 0;                                                          /* 0 */
    virtual int IsAvailable() = 0;                                                      /* 1 */
    virtual int GetComponent() = 0;                                                     /* 2 */
    virtual IXTestRunnerEvents *Unused3() = 0;                                          /* 3 */
    virtual IXTestRunnerEvents *Unused4() = 0;                                          /* 4 */
    virtual IXTestRunnerEvents *Unused5() = 0;                                          /* 5 */
    virtual LONG AddRef() = 0;                                                          /* 6 */
    virtual LONG Release() = 0;                                                         /* 7 */
    /* Events 8 and 9 hand out the list as the interface the machine calls it through. */
    virtual IXTestListObject *LoadListFromBlock(STTestByteStream *pStream, CXError *pError) = 0; /* 8 */
    virtual IXTestListObject *LoadListByName(const WCHAR *pszName, CXError *pError) = 0;         /* 9 */
    /* The group as its interface; the test as its IXTestCaseObject, or for an element the
     * running test's resolver found, the handle {resolver's value, test} the test keeps
     * (STResolvedHandle of the component: a plain record, no operations). */
    virtual int ResolveElement(const WCHAR *pszName, IXTestGroupObject **ppGroup, void **ppTest,
                               CXError *pError) = 0;                                    /* 10 */
    virtual int AnswerMessageBox(int nType, int *pnAnswer) = 0;                         /* 11 */
    virtual IXTestRunnerEvents *Unused12() = 0;                                         /* 12 */
    virtual IXTestRunnerEvents *Unused13() = 0;                                         /* 13 */
    virtual void CheckTargetName(const WCHAR *pszName) = 0;                             /* 14 */
    virtual int AnswerPrompt(const WCHAR *pszText, INT_PTR *pnValue) = 0;               /* 15 */
    virtual IXTestRunnerEvents *Unused16() = 0;                                         /* 16 */
    virtual int OpenParamBlock(const WCHAR *pszSection) = 0;                            /* 17 */
    virtual int RunTests(const WCHAR *pszDesignation, IXZezadRunContext *pContext, CXError *pError) = 0; /* 18 */
    virtual IXTestRunnerEvents *Unused19() = 0;                                         /* 19 */
    virtual IXTestRunnerEvents *Unused20() = 0;                                         /* 20 */
    virtual IXTestRunnerEvents *Unused21() = 0;                                         /* 21 */
    virtual INT_PTR OnProgramStart(IXZezadRunContext *pContext, INT_PTR nArgument) = 0; /* 22 */
    virtual IXTestRunnerEvents *Unused23() = 0;                                         /* 23 */
    virtual void BuildTargetMap(IXTestProject *pProject) = 0;                           /* 24 */
    virtual void RequestMode2WithPath(const WCHAR *pszPath) = 0;                        /* 25 */
    virtual void ReleaseRunParams() = 0;                                                /* 26 */
    virtual void ReportEvent() = 0;                                                     /* 27 */
    virtual void ReportText(IXTestItem *pItem, IXZezadRunContext *pContext) = 0;        /* 28 */
    virtual IXTestRunnerEvents *Unused29() = 0;                                         /* 29 */
    virtual void ComposeName(IXTestObject *pObject) = 0;                                /* 30 */
    virtual void CheckComposedName(IXTestObject *pObject) = 0;                          /* 31 */
    virtual int IsRunMode2() = 0;                                                       /* 32 */
    virtual int IsRunDone() = 0;                                                        /* 33 */
    virtual int IsRunMode1() = 0;                                                       /* 34 */
    virtual int HasPendingList() = 0;                                                   /* 35 */
    virtual int OnLoginWindow(WCHAR *pszWindowName) = 0;                                /* 36 */
    virtual void RequestMode2() = 0;                                                    /* 37 */
    virtual void ReleaseRunParamsAgain() = 0;                                           /* 38 */

protected:
    ~IXTestRunnerEvents() = default;
};

/* The runner's second interface. */
class IXTestRunnerLife {
public:
    /* Destroys the runner when no reference is left; 1 when it did. */
    virtual int Destroy() = 0;
    virtual LONG Release() = 0;

protected:
    ~IXTestRunnerLife() = default;
};

/* Answers of the first operations. */
enum : int {
    TESTRUNNER_KIND = 3,
    TESTRUNNER_COMPONENT = 54,
    PROXY_TEST_RUNNER = 1,
};

#endif /* KP_VMTESTEVENTS_H */
