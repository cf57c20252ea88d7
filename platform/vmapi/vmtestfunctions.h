/*
 * What the language functions and the test objects of the automated-test component meet on the
 * machine's side: the call a handler runs in, the argument forms, the window element and its
 * items, the parameter request of a test's parameter interface with its value output and
 * source, the messages a resolver collects, and the "ObjGate" gate.  Both sides include this
 * header; none of these interfaces has a virtual destructor.
 *
 * Argument values (STVmValue):
 *   text (39, 101, 0x807A)  the payload's first pointer: a NUL-terminated UTF-16 text, or null
 *   number (8, 122)         the payload's first four bytes, little-endian, signed
 *   boolean (1)             the payload's first four bytes, non-zero for true
 *   window element (57)     the payload's first pointer: an IXWindowElement, or null
 */
#ifndef KP_VMTESTFUNCTIONS_H
#define KP_VMTESTFUNCTIONS_H

#include "vmcomponent.h"
#include "vmdbcontext.h"
#include "vmtestevents.h"

/* Argument type codes of the component's functions. */
enum : DWORD {
    LANGTYPE_ELEMENT_NAME = 39,
    LANGTYPE_TEST_PATH = 101,
    LANGTYPE_TEXT = 0x807A,
    LANGTYPE_INTEGER = 8,
    LANGTYPE_ITEM_NUMBER = 122,
    LANGTYPE_BOOLEAN = 1,
    LANGTYPE_WINDOW = 57,
};

/* The call a handler runs in. */
class IXLanguageCall {
public:
    /* The Zezad context of the code that called, or null. */
    virtual IXZezadRunContext *ZezadContext() = 0;                 /* slot 0 */
    /* The handler's error, copied in (number, state, message, details). */
    virtual void SetError(const STVmErrorRecord *pError) = 0;       /* slot 1 */
    /* Fills a typed empty value from the argument at that position (1-based): 0, or non-zero
     * when it refuses (its error is then the call's). */
    virtual int FillArgument(int nPosition, STVmValue *pValue) = 0; /* slot 2 */

protected:
    ~IXLanguageCall() = default;
};

/* A window item: its command identifier and the window pair its command goes to. */
class IXWindowItem {
public:
    virtual int CommandId() = 0;
    virtual void WindowPair(HWND *phWnd, int *pnId) = 0;

protected:
    ~IXWindowItem() = default;
};

/* A window element of the program. */
enum : int { WINDOW_KIND_ITEMS = 55, WINDOW_KIND_PLAIN = 54 };
class IXWindowElement {
public:
    /* 0 when the element accepts the item query. */
    virtual int CheckItemQuery() = 0;
    virtual int Kind() = 0;
    /* The item of that number, or null; the element keeps it. */
    virtual IXWindowItem *Item(int nNumber) = 0;

protected:
    ~IXWindowElement() = default;
};

/* A parameter request of a test's parameter interface. */
enum : int { PARAM_BY_NAME = 1, PARAM_BY_INDEX = 2 };
class IXParameterRequest {
public:
    /* Non-zero when the request cannot be served. */
    virtual int Check() = 0;
    virtual int Designation() = 0;
    virtual const WCHAR *Name() = 0;
    virtual int Index() = 0;

protected:
    ~IXParameterRequest() = default;
};

/* Where GetParameter hands the value: 0, or non-zero when it refuses. */
class IXValueOutput {
public:
    virtual int Take(const STVmValue *pValue) = 0;

protected:
    ~IXValueOutput() = default;
};

/* Where CheckParameter takes the expected value from: 0, or non-zero when it refuses. */
class IXValueSource {
public:
    virtual int Give(STVmValue *pValue) = 0;

protected:
    ~IXValueSource() = default;
};

/* Answers of the parameter interface. */
enum : int {
    PARAM_OK = 0,
    PARAM_REFUSED = 0x20001,
    PARAM_NOT_HANDLED = 0x20003,
    PARAM_INTERFACE_4 = 0x20002,
    PARAM_INTERFACE_20 = 0x10001,
};

/* A message a resolver collected: its kind and two objects with their texts. */
struct STResolverMessage {
    int nKind;
    const WCHAR *pszFirst;
    const WCHAR *pszSecond;
};
class IXResolverMessages {
public:
    /* The next message (1), or 0 when none is left. */
    virtual int NextMessage(STResolverMessage *pMessage) = 0;

protected:
    ~IXResolverMessages() = default;
};

/* ---- The test objects as the machine calls them ------------------------------------------ */

class IXTestGroupObject;
class IXTestCaseObject;
class IXTestParameters;
struct STDataSetColumnView;

/* Every test object begins with these six operations: kind (2 for lists and tests, 3 for
 * groups), availability (1), component (54) and three that do nothing. */
#define KP_TEST_OBJECT_COMMON                                                                    \
    virtual int GetKind() = 0;                                                                   \
    virtual int IsAvailable() = 0;                                                               \
    virtual int GetComponent() = 0;                                                              \
    virtual void Unused3() = 0;                                                                  \
    virtual void Unused4() = 0;                                                                  \
    virtual void Unused5() = 0;

class IXTestListObject {
public:
    KP_TEST_OBJECT_COMMON
    virtual void ReportText(IXTestItem *pItem, IXZezadRunContext *pContext) = 0;
    virtual void ReportStopped() = 0;
    virtual const WCHAR *GetName() = 0;
    /* The list stays the runner's: it goes with the run that loaded it. */
    virtual void Destroy() = 0;
    virtual void SetKindAndTarget(DWORD dwKind, const WCHAR *pszTarget) = 0;
    /* A new group of the list (the list keeps it), or null. */
    virtual IXTestGroupObject *NewGroup() = 0;

protected:
    ~IXTestListObject() = default;
};

class IXTestGroupObject {
public:
    KP_TEST_OBJECT_COMMON
    virtual void RunTestWith(IXTestCaseObject *pTest) = 0;
    /* The group holds the context; the one it held before is released. */
    virtual void SetContext(IXZezadRunContext *pContext) = 0;
    virtual IXTestListObject *GetList() = 0;
    virtual void RunTest(IXTestCaseObject *pTest, IXZezadRunContext *pContext) = 0;
    virtual void Destroy() = 0;
    virtual IXTestCaseObject *NewTest() = 0;

protected:
    ~IXTestGroupObject() = default;
};

class IXTestCaseObject {
public:
    KP_TEST_OBJECT_COMMON
    virtual void StartWithGroupContext() = 0;
    virtual void End() = 0;
    virtual int GetColumnCount() = 0;
    /* The column's first word and its name, or null outside the columns. */
    virtual const STDataSetColumnView *GetColumn(int nIndex) = 0;
    virtual IXTestParameters *GetParameterSource() = 0;
    /* Answers the resolver held before. */
    virtual IXTestResolver *SetResolver(IXTestResolver *pResolver) = 0;
    virtual IXTestResolver *GetResolver() = 0;
    virtual void ReportResolverMessages(IXZezadRunContext *pContext, INT_PTR nArgument) = 0;
    virtual void RunBody(IXZezadRunContext *pContext) = 0;
    virtual void Start(IXZezadRunContext *pContext, INT_PTR nArgument) = 0;
    virtual void Destroy() = 0;

protected:
    ~IXTestCaseObject() = default;
};

/* What GetColumn answers. */
struct STDataSetColumnView {
    DWORD dwStored;
    DWORD dwValueType;
    const WCHAR *pszName;
};

/* A test's parameter interface: 33 operations. */
class IXTestParameters {
public:
    virtual void Destroy() = 0;                                                          /* 0 */
    virtual int Op1() = 0;                                                               /* 1 */
    virtual int Op2() = 0;
    virtual int Op3() = 0;
    virtual int Op4() = 0;
    virtual int Op5() = 0;
    virtual void Op6() = 0;
    virtual void Op7() = 0;
    virtual void Op8() = 0;
    virtual void Op9() = 0;
    virtual void Op10() = 0;
    virtual int Op11() = 0;
    virtual int Op12() = 0;
    virtual int Op13() = 0;
    virtual int Op14() = 0;
    virtual const WCHAR *GetName() = 0;                                                  /* 15 */
    virtual int Op16() = 0;
    virtual int Op17() = 0;
    virtual int Op18() = 0;
    virtual int Op19() = 0;
    virtual int Op20() = 0;
    virtual int Op21() = 0;
    virtual int Op22() = 0;
    virtual int Op23() = 0;
    virtual int GetParameter(IXParameterRequest *pRequest, IXValueOutput *pOutput, CXError *pError) = 0; /* 24 */
    virtual int CheckParameter(IXParameterRequest *pRequest, IXValueSource *pSource, IXZezadRunContext *pContext,
                               CXError *pError) = 0;                                     /* 25 */
    virtual int Op26() = 0;
    virtual int Op27() = 0;
    virtual void Op28() = 0;
    virtual void Op29() = 0;
    virtual void Op30() = 0;
    virtual void Op31() = 0;
    virtual void Op32() = 0;

protected:
    ~IXTestParameters() = default;
};

/* "ObjGate": class 18 of module 1. */
enum : DWORD {
    OBJGATE_CLASS = 18,
    OBJGATE_MODULE = 1,
};
#define OBJGATE_NAME u"ObjGate"

class IXObjGate {
public:
    /* Told the component's file name and version: non-zero when it accepts the component. */
    virtual int Accepts(const WCHAR *pszFile, const WCHAR *pszVersion) = 0;
    virtual const WCHAR *Version() = 0;
    /* The gate's answer about the component (why it refused it). */
    virtual const WCHAR *AnswerText() = 0;
    virtual void Bind(IXLibShop *pFactory) = 0;
    /* Non-zero when the element of that name is open in the context. */
    virtual int IsElementOpen(const WCHAR *pszName, IXZezadRunContext *pContext) = 0;
    /* A target of that list kind is being opened for the list. */
    virtual void TargetOpening(DWORD dwKind, const WCHAR *pszList) = 0;
    virtual void Release() = 0;

protected:
    ~IXObjGate() = default;
};

#endif /* KP_VMTESTFUNCTIONS_H */
