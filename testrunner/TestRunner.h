/*
 * CXTestRunner: the one runner of the automated-test component.  The machine reaches it through
 * pQueryProxy(1) and drives a run through its event interface (vmtestevents.h): the run
 * parameters come from the shared section (event 17) or from the mode-2 requests, the lists from
 * the "VMData" object; the selection is applied, the lists prepared and the results file opened
 * inside the base directory; groups and tests run by list kind through the Zezad context's code
 * blocks; message boxes, elements being created and closing targets are answered during the run;
 * each test ends with its summary, and everything lands in the results document.
 *
 * A run of one list:
 *
 *   RunTests := load | select | resolve references | prepare* | run groups | finish lists
 *               | destroy lists
 *   group    := enter (0x1D0000) | enter referenced | tests by kind | leave referenced
 *               | leave (0x1D0002)
 *   test     := begin (0x1D000B) | body (0x1D000C) per row | finish (summary, 0x1D000D)
 *
 * Before every test event, and as a test finishes, the framework's module 8 is asked for
 * "FinPilotX", which is called when it is there.
 *
 * The results file of a run is <base directory>\<list>\<list>.kxres.  A list name that would
 * put it elsewhere (empty, "." or "..", or holding "\", "/" or ":") or a path over 260
 * characters is refused before the list's code is entered: nothing is made and the run answers 0
 * with the directory error (28126) and the system error (123 for a name, 206 for a length).  A
 * place that cannot be written is refused the same way, before the list's code is entered: a
 * base directory or list folder that is a file or cannot be made gives 28126 with the system's
 * error (267 for a file in a folder's place), a results file that cannot be created (a folder of
 * its name, or a file another run holds open: the writer shares reading only, so a second writer
 * is refused) the stream's error, 28140 with the system's (5, 32).  Once the file is open, a
 * write that fails (a full disk, a file size limit) cuts the document there and the run goes
 * on, as a run without a writer does; what was written stays, and the run then answers 0 with
 * the stream's error instead of success.
 *
 * A run asked for while a run is in progress (a test body that starts a run) is refused with
 * 540009 and 0 before anything is loaded: the run in progress owns the lists, the results writer
 * and the running tests, and the inner run's end would free and close them under it.
 *
 * The runner is called on the machine's thread only and takes no lock.
 */
#ifndef KP_TESTRUNNER_TESTRUNNER_H
#define KP_TESTRUNNER_TESTRUNNER_H

#include "ParamBlock.h"
#include "TestDefinition.h"
#include "TestSet.h"
#include "XmlWriter.h"
#include "vmtestevents.h"
#include "vmtestfunctions.h"

#include <deque>
#include <memory>
#include <vector>

class CXError;
class CXTestRunner;
class CXRunList;
class CXRunGroup;

enum : DWORD {
    ERR_TEST_NO_LIST = 540000,
    ERR_TEST_NO_EXPECTED = 540001,
    ERR_TEST_OTHER_EXPECTED = 540002,
    ERR_TEST_NOT_FOUND = 540003,
    ERR_TEST_NO_DOT = 540008,
    ERR_TEST_RUN_IN_PROGRESS = 540009,
    TEST_NO_LIST_ARGUMENT = 0x83000,
    MSG_ONE_ANSWER_LEFT = 5065,
    MSG_ANSWERS_LEFT = 5064,
    MSG_ELEMENT_NOT_MET = 5066,
    MSG_BODY_NOT_RUN = 5662,
    MSG_LOGIN_WINDOW = 6040,
    MSG_REPORT_EVENT = 6757,
    MSG_TARGET_CLOSED = 6967,
    TARGET_MAP_BUCKETS = 43,
    RESULTS_PATH_MAX = 260, /* characters of the path buffer, its terminator included */
    TEST_MODULE_PILOT = 8,
    TEST_OPEN_VALUE = 0xFFFFFE0Cu, /* -500, handed over after a target's opening */
};
#define TEST_PILOT_EXPORT u"FinPilotX"
#define TEST_LOGIN_WINDOW u"QRLLogin"

/* What ResolveElement hands out for an element a test's resolver found. */
struct STResolvedHandle {
    INT_PTR nValue;
    class CXRunCase *pTest;
};

/* The machine's operations on a test and its parameter interface (TestObjectTables.cpp). */
class CXRunCase : public CXTestCase, public IXTestCaseObject, public IXTestParameters {
public:
    CXRunGroup *Group() const;
    CXRunList *List() const;

    int GetKind() override { return 2; }
    int IsAvailable() override { return 1; }
    int GetComponent() override { return TESTRUNNER_COMPONENT; }
    void Unused3() override {}
    void Unused4() override {}
    void Unused5() override {}
    void StartWithGroupContext() override;
    void End() override;
    int GetColumnCount() override;
    const STDataSetColumnView *GetColumn(int nIndex) override;
    IXTestParameters *GetParameterSource() override { return this; }
    IXTestResolver *SetResolver(IXTestResolver *pResolver) override;
    IXTestResolver *GetResolver() override { return m_pResolver; }
    void ReportResolverMessages(IXZezadRunContext *pContext, INT_PTR nArgument) override;
    void RunBody(IXZezadRunContext *pContext) override;
    void Start(IXZezadRunContext *pContext, INT_PTR nArgument) override;
    /* Tests, groups and lists stay the runner's: they go with the list that holds them. */
    void Destroy() override {}

    int Op1() override { return 1; }
    int Op2() override { return 1; }
    int Op3() override { return 1; }
    int Op4() override { return PARAM_INTERFACE_4; }
    int Op5() override { return 1; }
    void Op6() override {}
    void Op7() override {}
    void Op8() override {}
    void Op9() override {}
    void Op10() override {}
    int Op11() override { return 1; }
    int Op12() override { return TESTRUNNER_COMPONENT; }
    int Op13() override { return 0; }
    int Op14() override { return 0; }
    const WCHAR *GetName() override { return m_name.Text(); }
    int Op16() override { return PARAM_NOT_HANDLED; }
    int Op17() override { return PARAM_NOT_HANDLED; }
    int Op18() override { return PARAM_NOT_HANDLED; }
    int Op19() override { return PARAM_NOT_HANDLED; }
    int Op20() override { return PARAM_INTERFACE_20; }
    int Op21() override { return PARAM_INTERFACE_20; }
    int Op22() override { return PARAM_NOT_HANDLED; }
    int Op23() override { return PARAM_NOT_HANDLED; }
    int GetParameter(IXParameterRequest *pRequest, IXValueOutput *pOutput, CXError *pError) override;
    int CheckParameter(IXParameterRequest *pRequest, IXValueSource *pSource, IXZezadRunContext *pContext,
                       CXError *pError) override;
    int Op26() override { return PARAM_NOT_HANDLED; }
    int Op27() override { return PARAM_NOT_HANDLED; }
    void Op28() override {}
    void Op29() override {}
    void Op30() override {}
    void Op31() override {}
    void Op32() override {}

    INT_PTR m_nEntry = 0;
    bool m_bSelected = true;
    bool m_bStarting = false;
    bool m_bBegun = false;
    bool m_bFinished = false;
    bool m_bOpening = false;
    bool m_bBodyRan = false;
    bool m_bTargetClosed = false;
    bool m_bInDocument = false; /* its Test element is open in the results document */
    IXTestResolver *m_pResolver = nullptr;
    CXTestSet m_set;
    STDataSetColumnView m_columnView = {0, 0, nullptr};
    std::vector<std::unique_ptr<STResolvedHandle>> m_handles;
};

class CXRunGroup : public CXTestGroup, public IXTestGroupObject {
public:
    ~CXRunGroup() override;
    CXRunList *List() const;

    int GetKind() override { return 3; }
    int IsAvailable() override { return 1; }
    int GetComponent() override { return TESTRUNNER_COMPONENT; }
    void Unused3() override {}
    void Unused4() override {}
    void Unused5() override {}
    void RunTestWith(IXTestCaseObject *pTest) override;
    void SetContext(IXZezadRunContext *pContext) override;
    IXTestListObject *GetList() override;
    void RunTest(IXTestCaseObject *pTest, IXZezadRunContext *pContext) override;
    void Destroy() override {}
    IXTestCaseObject *NewTest() override;
    /* Holds the context (a reference); answers the one it held before, whose reference passes
     * to the caller. */
    IXZezadRunContext *Hold(IXZezadRunContext *pContext);
    /* The test of one of the list's groups that shows this interface, or null. */
    static CXRunCase *TestOfList(const CXTestList *pList, const IXTestCaseObject *pTest);

    INT_PTR m_nEntry = 0;
    bool m_bSelected = true;
    bool m_bReferenced = false; /* already in a referencing group's array */
    std::vector<CXRunGroup *> m_referenced;
    IXZezadRunContext *m_pContext = nullptr;

protected:
    CXTestCase *CreateTest() override;
};

class CXRunList : public CXTestList, public IXTestListObject {
public:
    ~CXRunList() override;

    int GetKind() override { return 2; }
    int IsAvailable() override { return 1; }
    int GetComponent() override { return TESTRUNNER_COMPONENT; }
    void Unused3() override {}
    void Unused4() override {}
    void Unused5() override {}
    void ReportText(IXTestItem *pItem, IXZezadRunContext *pContext) override;
    void ReportStopped() override;
    const WCHAR *GetName() override { return m_name.Text(); }
    void Destroy() override {}
    void SetKindAndTarget(DWORD dwKind, const WCHAR *pszTarget) override;
    IXTestGroupObject *NewGroup() override;
    IXZezadRunContext *Hold(IXZezadRunContext *pContext);

    INT_PTR m_nEntry = 0;
    bool m_bPrepared = false;
    /* Its run is over: the runner let it go, its operations and those of its groups and tests
     * do nothing (the machine may still hold them). */
    bool m_bRetired = false;
    IXZezadRunContext *m_pContext = nullptr;
    const CXParamBlock *m_pBlock = nullptr;

protected:
    CXTestGroup *CreateGroup() override;
};

/* An element a test waits for. */
struct STExpectedElement {
    CXWideBuffer name;
    CXRunGroup *pGroup = nullptr;
    CXRunCase *pTest = nullptr;
    CXRunCase *pOwner = nullptr;
    CXWideBuffer label;
    CXWideBuffer objectName;
    DWORD dwLine = 0;
    DWORD dwFile = 0;
    DWORD dwBlock = 0xFFFFFFFFu;
    uint64_t nObjectId = ~0ull;
};

/* A queued message-box answer. */
struct STBoxAnswer {
    int nMask;
    int nAnswer;
    CXRunCase *pOwner;
};

/* Element name -> name of the list that tests it: 43 buckets, names without case. */
class CXTargetMap {
public:
    void Clear();
    void Add(const WCHAR *pszKey, const WCHAR *pszValue);
    const WCHAR *Find(const WCHAR *pszKey) const;
    static unsigned Hash(const WCHAR *pszKey);

private:
    struct STPair {
        CXWideBuffer key;
        CXWideBuffer value;
    };
    std::vector<STPair> m_buckets[TARGET_MAP_BUCKETS];
};

class CXTestRunner final : public IXTestRunnerEvents, public IXTestRunnerLife {
public:
    /* The component object's start: makes the runner and takes the component's reference,
     * unless a runner already exists (it is kept). */
    static void Create();
    /* The component object's release: drops the component's reference. */
    static void Stop();
    /* The library is going: the runner goes with it, whatever references remain (its code
     * cannot be called any more), and so do the lists it retired. */
    static void Unload();
    /* A list the runner lets go: its contexts released, kept (retired) until the library is
     * unloaded, since the machine may still hold it, its groups and its tests. */
    static void Retire(CXRunList *pList);
    /* The runner, or null. */
    static CXTestRunner *Current();
    /* pQueryProxy(1): a reference more and the event interface, or null without a runner. */
    static IXTestRunnerEvents *QueryProxy(INT_PTR a, INT_PTR b);

    /* ---- Event interface ------------------------------------------------------------- */
    int GetKind() override { return TESTRUNNER_KIND; }
    int IsAvailable() override { return 1; }
    int GetComponent() override { return TESTRUNNER_COMPONENT; }
    IXTestRunnerEvents *Unused3() override { return this; }
    IXTestRunnerEvents *Unused4() override { return this; }
    IXTestRunnerEvents *Unused5() override { return this; }
    LONG AddRef() override;
    LONG Release() override;
    IXTestListObject *LoadListFromBlock(STTestByteStream *pStream, CXError *pError) override;
    IXTestListObject *LoadListByName(const WCHAR *pszName, CXError *pError) override;
    int ResolveElement(const WCHAR *pszName, IXTestGroupObject **ppGroup, void **ppTest, CXError *pError) override;
    int AnswerMessageBox(int nType, int *pnAnswer) override;
    IXTestRunnerEvents *Unused12() override { return this; }
    IXTestRunnerEvents *Unused13() override { return this; }
    void CheckTargetName(const WCHAR *pszName) override;
    int AnswerPrompt(const WCHAR *, INT_PTR *) override { return 0; }
    IXTestRunnerEvents *Unused16() override { return this; }
    int OpenParamBlock(const WCHAR *pszSection) override;
    int RunTests(const WCHAR *pszDesignation, IXZezadRunContext *pContext, CXError *pError) override;
    IXTestRunnerEvents *Unused19() override { return this; }
    IXTestRunnerEvents *Unused20() override { return this; }
    IXTestRunnerEvents *Unused21() override { return this; }
    INT_PTR OnProgramStart(IXZezadRunContext *pContext, INT_PTR nArgument) override;
    IXTestRunnerEvents *Unused23() override { return this; }
    void BuildTargetMap(IXTestProject *pProject) override;
    void RequestMode2WithPath(const WCHAR *pszPath) override;
    void ReleaseRunParams() override;
    void ReportEvent() override;
    void ReportText(IXTestItem *pItem, IXZezadRunContext *pContext) override;
    IXTestRunnerEvents *Unused29() override { return this; }
    void ComposeName(IXTestObject *pObject) override;
    void CheckComposedName(IXTestObject *pObject) override;
    int IsRunMode2() override;
    int IsRunDone() override;
    int IsRunMode1() override;
    int HasPendingList() override;
    int OnLoginWindow(WCHAR *pszWindowName) override;
    void RequestMode2() override;
    void ReleaseRunParamsAgain() override { ReleaseRunParams(); }

    /* ---- Second interface ------------------------------------------------------------ */
    int Destroy() override;
    /* IXTestRunnerLife::Release shares the count (the same operation). */

    /* ---- Runner operations ----------------------------------------------------------- */
    /* Called with every list LoadVmData has read, before it is used: the list's blocks carry
     * no references (nothing in this component fills them), so tests give them here what a
     * list that has references would hold.  Null (the default) for none. */
    static void (*s_pfnListLoaded)(CXRunList *pList);
    CXRunList *LoadVmData(const WCHAR *pszDesignation, const WCHAR *pszFileName, CXError *pError, BOOL bKeep,
                          BOOL bOption);
    CXRunCase *CurrentTest() const;
    /* Replaces the writer by one on a new file; FALSE (and no writer) when it cannot be
     * opened, with the stream's error in pError when one is given. */
    BOOL OpenResultFile(const WCHAR *pszPath, CXError *pError = nullptr);
    /* Ends the results document and drops the writer, keeping a failed write's error for
     * the run's answer. */
    void CloseWriter();
    void WriteErrors(CXRunCase *pTest);
    void EndPilot();
    int FinishLists(IXZezadRunContext *pContext);

    /* Takes a run record as event 17 does with a section's (applied; the destroy flag as given). */
    void UseRunParams(std::unique_ptr<CXRunParams> params, bool bDestroyList);

    /* ---- Language functions and test operations (TestObjects.cpp) ---------------------- */
    /* Starts the test "group.test" for an element: at once when the element is open, else
     * when it is created. */
    void TestElement(const WCHAR *pszElement, const WCHAR *pszPath, IXLanguageCall *pCall);
    /* Appends a row to the current test's data set, filled from the call's arguments; only in
     * the test's start event. */
    void AddDataSetRow(IXLanguageCall *pCall);
    /* Whether the element is open, as the gate says (not open without one). */
    int IsElementOpen(const WCHAR *pszElement, IXZezadRunContext *pContext, CXError *pError);
    /* The group's RunTest: the test's body, or without a test the group's tests run directly
     * and the target is closed; the group holds the context for the call.  Nothing in run
     * mode 2. */
    void RunGroupTest(CXRunGroup *pGroup, CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError);
    /* The test's RunBody: the body event, then for a flag-A test still open the target closed,
     * the test finished and message 5117. */
    void RunBody(CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError);
    /* The test's Start: its code entered (with the group's context when none is given), flag A
     * set and the test begun; 0 when its code cannot be entered. */
    int StartTest(CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError);
    /* An Erreur element per message the test's resolver collected. */
    void ReportResolverMessages(CXRunCase *pTest, IXZezadContext *pContext);
    /* The parameter interface of a test (GetParameter, CheckParameter). */
    int GetParameter(CXRunCase *pTest, IXParameterRequest *pRequest, IXValueOutput *pOutput, CXError *pError);
    int CheckParameter(CXRunCase *pTest, IXParameterRequest *pRequest, IXValueSource *pSource,
                       IXZezadContext *pContext, CXError *pError);

    /* Queues filled by the language functions and test operations. */
    void QueueAnswer(int nMask, int nAnswer);
    void QueueExpected(STExpectedElement &&element);
    const std::deque<STBoxAnswer> &Answers() const { return m_answers; }
    const std::deque<STExpectedElement> &Expected() const { return m_expected; }
    const CXTargetMap &TargetMap() const { return m_targets; }
    CXXmlWriter *Writer() const { return m_pWriter.get(); }
    CXRunParams *RunParams() const { return m_pParams.get(); }
    bool DestroyFlag() const { return m_bDestroyList; }
    LONG RefCount() const { return m_nRefs; }
    size_t ListCount() const { return m_lists.size(); }
    /* The test behind an interface the machine hands back, found among the tests of the
     * runner's lists by address alone; null for anything else (never read before it is found). */
    CXRunCase *FindOwnTest(const IXTestCaseObject *pTest) const;
    /* The composed name of an object: its owners' names, each followed by ":", then its own. */
    static void BuildComposedName(IXTestObject *pObject, CXWideBuffer &name);

    /* ---- Used by the lists, groups and tests of a run -------------------------------- */
    int Prepare(CXRunList *pList, IXZezadRunContext *pContext, CXError *pError);
    int RunGroups(CXRunList *pList, IXZezadRunContext *pContext, CXError *pError);
    int EnterGroup(CXRunGroup *pGroup, IXZezadRunContext *pContext, CXError *pError);
    void LeaveGroup(CXRunGroup *pGroup, CXError *pError);
    int RunTestsDirect(CXRunGroup *pGroup, CXError *pError);
    /* Whether the test is running: the current test of a direct run or on the running stack. */
    bool IsRunning(const CXRunCase *pTest) const;
    int OpenTarget(CXRunGroup *pGroup, CXRunCase *pTest, CXError *pError);
    void RunWithTarget(CXRunCase *pTest, CXError *pError);
    void RunEvent(CXRunCase *pTest, DWORD dwEvent, CXError *pError);
    void Begin(CXRunCase *pTest, CXError *pError);
    void Finish(CXRunCase *pTest, CXError *pError);
    /* An Info or Erreur element with a Libelle and, with a context, a Position block. */
    void WriteMessageElement(DWORD dwElement, IXZezadContext *pContext, int nLine, DWORD dwMessageId, ...);
    void WriteTextElement(DWORD dwElement, const WCHAR *pszText, IXZezadContext *pContext, int nLine);

    CXTestRunner(const CXTestRunner &) = delete;
    CXTestRunner &operator=(const CXTestRunner &) = delete;

private:
    CXTestRunner();
    ~CXTestRunner();

    bool HasRecord() const { return m_pParams != nullptr; }
    void SelectTests(CXRunList *pList);
    int ResolveReferences(CXRunList *pList, CXError *pError);
    int ResolveTestReferences(CXRunGroup *pGroup, CXRunCase *pTest, CXError *pError, int nDepth);
    /* RunTests once it is known that no run is in progress: load, run, destroy. */
    int RunLoadedTests(const WCHAR *pszDesignation, IXZezadRunContext *pContext, CXError *pError);
    int CheckResultsPlace(CXRunList *pList, CXError *pError);
    int MakeResultsFolder(const WCHAR *pszPath, CXError *pError);
    int MakeResultsFile(CXRunList *pList, CXError *pError);
    void DestroyList(CXRunList *pList);
    IXZezadContext *GroupContextOfCurrentTest() const;
    void RunListEvent(CXRunList *pList, DWORD dwEvent, CXError *pError);
    void RunGroupEvent(CXRunGroup *pGroup, DWORD dwEvent, CXError *pError);

    LONG m_nRefs = 0;
    bool m_bComponentRef = false;
    IXVmDataObject *m_pVmData = nullptr;
    std::unique_ptr<CXRunParams> m_pParams;
    std::unique_ptr<CXParamBlock> m_pBlock;
    std::vector<CXRunList *> m_lists;
    size_t m_nFirstUnprepared = 0;
    std::deque<STExpectedElement> m_expected;
    std::deque<STBoxAnswer> m_answers;
    std::vector<CXRunCase *> m_running;
    CXRunCase *m_pDirectTest = nullptr;
    std::unique_ptr<CXXmlWriter> m_pWriter;
    CXTargetMap m_targets;
    bool m_bDestroyList = false;
    bool m_bRunning = false; /* inside RunTests */
    bool m_bResultsCut = false; /* a writer closed during this run had a write fail */
    CXError m_resultsCutError; /* its error, copied from the writer */
    /* The results file the run record names could not be opened at the program's start: the
     * runs of that record answer its error and write nothing, rather than their results going
     * to a file of another place. */
    bool m_bResultsRefused = false;
    CXError m_resultsRefusedError;
    CXRunList *m_pRunList = nullptr; /* the list loaded for key 9, destroyed at the run's end */
    std::vector<CXRunList *> m_aside; /* lists a test found through the current object */
};

#endif /* KP_TESTRUNNER_TESTRUNNER_H */
