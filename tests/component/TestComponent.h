/*
 * The test component: a library built on the support library exactly as a real component is,
 * whose component object records every operation the protocol runs, so that tests can drive
 * the whole protocol through the stand-in virtual machine and see what happened inside.
 * Two copies are built (kptestcomp.dll and kptestcomp2.dll) to show that each library keeps its
 * own protocol state.  This header is shared by the component and the tests.
 */
#ifndef KP_TESTCOMPONENT_H
#define KP_TESTCOMPONENT_H

#include "vmapi.h"

/* One operation of the component object, in the order it ran. */
enum : int {
    TEST_EVENT_INIT = 1,
    TEST_EVENT_START,
    TEST_EVENT_RELEASE,
    TEST_EVENT_COMMAND,
    TEST_EVENT_CAN_CONTINUE,
    TEST_EVENT_CALL,
    TEST_EVENT_DELETE,
};

struct STTestEvent {
    int nEvent;
    INT_PTR a;
    INT_PTR b;
};

/* What the library holds: its protocol state and the services it kept. */
struct STTestState {
    int nComponentNumber;
    int bObjectExists;
    int nStartCount;
    DWORD dwReleased;
    HMODULE hBoundVM;
    INT_PTR nService1, nService4, nService5, nService10, nService14, nService15;
    INT_PTR nLanguage;
    const WCHAR *pszProductName;
    void *pFactory;
    DWORD dwMaxSize;
    void *pAsk;
    void *pTextService;
    void *pStringAllocator;
};

/* EXECUTION_CALL operations (p) of the test component; q points at a shared-string handle. */
enum : int {
    TEST_CALL_MAKE_TEXT = 1, /* store a text built by the component ("Bonjour, monde") in *q */
    TEST_CALL_KEEP_TEXT = 2, /* keep a reference to the text *q */
    TEST_CALL_DROP_TEXT = 3, /* drop the kept reference */
};

typedef void (*PFN_TEST_CONFIGURE)(int nInitAnswer, int nContinueAnswer, int nCallAnswer);
typedef int (*PFN_TEST_GETEVENTS)(STTestEvent *pEvents, int nMax);
typedef void (*PFN_TEST_CLEAREVENTS)();
typedef void (*PFN_TEST_GETSTATE)(STTestState *pState);
typedef BOOL (*PFN_TEST_HOSTATTACH)(HMODULE hVM);
typedef void (*PFN_TEST_HOSTSTOP)();

#endif /* KP_TESTCOMPONENT_H */
