/*
 * The run of test lists (see TestRunner.h): selection, references, preparation with the results
 * file, groups, direct and target runs, a test's events, its beginning and its end.
 */
#include "TestRunner.h"

#include "Error.h"
#include "ObjGate.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"
#include "TextCompare.h"
#include "VmValue.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

enum : DWORD {
    kNameFlags = 3,
    kModeCall = 3,
    kFunctionFamily = 1,
    kFunctionOpen = 1,
    kFunctionAfterOpen = 29,
    kReferenceDepthMax = 32, /* references chained deeper than this are taken as a loop */
    kErrorBadName = 123,     /* ERROR_INVALID_NAME */
    kErrorTooLong = 206,     /* ERROR_FILENAME_EXCED_RANGE */
    kErrorNotFolder = 267,   /* ERROR_DIRECTORY */
};

const WCHAR kszResultsExtension[] = u".kxres";

bool IsDirectKind(DWORD dwKind) { return dwKind == 0 || dwKind == 4 || dwKind == 7; }

bool IsTargetKind(DWORD dwKind)
{
    switch (dwKind) {
    case 2:
    case 8:
    case 18:
    case 20:
    case 258:
    case 259:
    case 260:
    case 261:
        return true;
    default:
        return false;
    }
}

/* A list name that names one directory below the base and nothing else. */
bool IsPlainName(const WCHAR *psz)
{
    if (!psz || !psz[0])
        return false;
    if ((psz[0] == u'.' && !psz[1]) || (psz[0] == u'.' && psz[1] == u'.' && !psz[2]))
        return false;
    for (; *psz; ++psz)
        if (*psz == u'\\' || *psz == u'/' || *psz == u':')
            return false;
    return true;
}

/* The text service's order of two names, case and accents ignored: the comparison of FindGroup
 * and FindTest. */
int nCompareNames(const WCHAR *a, const WCHAR *b) { return nVmCompareStrings(a ? a : u"", b ? b : u"", kNameFlags); }

/* A list's groups, or a group's tests, in the order of their names, equal names in the list's
 * order: the element FindGroup or FindTest answers for a name (the last of that name) is then
 * found in a few comparisons instead of one an element.  A selection names the tests of a
 * large list one by one, and a scan of the list a line made reading it grow with the square of
 * the list. */
template <class T> class CXNameOrder {
public:
    /* False when the heap refuses: the caller then scans, as before. */
    bool Build(const std::vector<std::unique_ptr<T>> &elements)
    {
        try {
            m_sorted.reserve(elements.size());
            for (const auto &element : elements)
                m_sorted.push_back(element.get());
        } catch (const std::bad_alloc &) {
            m_sorted.clear();
            return false;
        }
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const T *a, const T *b) {
            return nCompareNames(a->m_name.Text(), b->m_name.Text()) < 0;
        });
        return true;
    }

    T *Find(const WCHAR *pszName) const
    {
        const auto after = std::upper_bound(m_sorted.begin(), m_sorted.end(), pszName,
                                            [](const WCHAR *psz, const T *p) {
                                                return nCompareNames(psz, p->m_name.Text()) < 0;
                                            });
        if (after == m_sorted.begin())
            return nullptr;
        T *pLast = *(after - 1);
        return nCompareNames(pLast->m_name.Text(), pszName) == 0 ? pLast : nullptr;
    }

private:
    std::vector<T *> m_sorted;
};

/* The groups and tests a selection's lines name, each group's tests ordered when a line first
 * names one of them; a heap that refuses an order leaves that lookup to the scan. */
class CXSelectionLookup {
public:
    explicit CXSelectionLookup(const CXTestList &list) : m_list(list), m_bGroups(m_groups.Build(list.m_groups)) {}

    CXTestGroup *FindGroup(const WCHAR *pszName) const
    {
        return m_bGroups ? m_groups.Find(pszName) : m_list.FindGroup(pszName);
    }

    CXTestCase *FindTest(const CXTestGroup &group, const WCHAR *pszName)
    {
        try {
            auto found = m_tests.find(&group);
            if (found == m_tests.end()) {
                found = m_tests.emplace(&group, CXNameOrder<CXTestCase>()).first;
                if (!found->second.Build(group.m_tests)) {
                    m_tests.erase(found);
                    return group.FindTest(pszName);
                }
            }
            return found->second.Find(pszName);
        } catch (const std::bad_alloc &) {
            return group.FindTest(pszName);
        }
    }

private:
    const CXTestList &m_list;
    CXNameOrder<CXTestGroup> m_groups;
    const bool m_bGroups;
    std::unordered_map<const CXTestGroup *, CXNameOrder<CXTestCase>> m_tests;
};

/* Pushes a frame, runs the element's block, drops the frame. */
void RunBlock(IXZezadRunContext *pContext, const INT_PTR *pnFrame, int nFrame, uint64_t nId, DWORD dwEvent,
              CXError *pError, BOOL bLast)
{
    if (!pContext)
        return;
    pContext->PushFrame(pnFrame, nFrame);
    pContext->ExecuteBlock(nId, dwEvent, 0, pError, bLast);
    pContext->PopFrame();
}

} // namespace

/* ---- Run-state objects ------------------------------------------------------------------- */

CXRunGroup *CXRunCase::Group() const { return static_cast<CXRunGroup *>(m_pGroup); }

CXRunList *CXRunCase::List() const { return m_pGroup ? Group()->List() : nullptr; }

CXRunGroup::~CXRunGroup()
{
    if (m_pContext)
        m_pContext->Release();
}

CXRunList *CXRunGroup::List() const { return static_cast<CXRunList *>(m_pList); }

IXZezadRunContext *CXRunGroup::Hold(IXZezadRunContext *pContext)
{
    if (pContext)
        pContext->AddRef();
    IXZezadRunContext *pOld = m_pContext;
    m_pContext = pContext;
    return pOld;
}

CXTestCase *CXRunGroup::CreateTest() { return new (std::nothrow) CXRunCase(); }

CXRunList::~CXRunList()
{
    if (m_pContext)
        m_pContext->Release();
}

IXZezadRunContext *CXRunList::Hold(IXZezadRunContext *pContext)
{
    if (pContext)
        pContext->AddRef();
    IXZezadRunContext *pOld = m_pContext;
    m_pContext = pContext;
    return pOld;
}

CXTestGroup *CXRunList::CreateGroup() { return new (std::nothrow) CXRunGroup(); }

namespace {

/* Holds a context in a list or group for a while; the earlier one comes back at the end. */
template <class T> class HeldContext {
public:
    HeldContext(T *pHolder, IXZezadRunContext *pContext) : m_pHolder(pHolder), m_pOld(pHolder->Hold(pContext)) {}
    ~HeldContext()
    {
        IXZezadRunContext *pHeld = m_pHolder->Hold(m_pOld);
        if (m_pOld)
            m_pOld->Release(); /* Hold took one more */
        if (pHeld)
            pHeld->Release();
    }
    HeldContext(const HeldContext &) = delete;
    HeldContext &operator=(const HeldContext &) = delete;

private:
    T *m_pHolder;
    IXZezadRunContext *m_pOld;
};

} // namespace

/* ---- Selection and references ------------------------------------------------------------ */

void CXTestRunner::SelectTests(CXRunList *pList)
{
    m_pParams->Apply();
    const WCHAR *pszText = m_pParams->m_selection.Text();
    const bool bAll = !pszText || !pszText[0];
    for (auto &group : pList->m_groups) {
        auto *pGroup = static_cast<CXRunGroup *>(group.get());
        pGroup->m_bSelected = bAll;
        for (auto &test : pGroup->m_tests)
            static_cast<CXRunCase *>(test.get())->m_bSelected = bAll;
    }
    if (bAll)
        return;
    /* lines := line (CR LF line)*; line := group "." test | group */
    CXSelectionLookup lookup(*pList);
    const WCHAR *pLine = pszText;
    while (pLine) {
        const WCHAR *pEnd = pLine;
        while (*pEnd && !(pEnd[0] == u'\r' && pEnd[1] == u'\n'))
            ++pEnd;
        CXWideBuffer line;
        line.AssignN(pLine, int(pEnd - pLine));
        const WCHAR *pszLine = line.Text();
        const WCHAR *pDot = pszLine;
        while (*pDot && *pDot != u'.')
            ++pDot;
        if (*pDot) {
            CXWideBuffer groupName;
            groupName.AssignN(pszLine, int(pDot - pszLine));
            if (auto *pGroup = static_cast<CXRunGroup *>(lookup.FindGroup(groupName.Text()))) {
                if (auto *pTest = static_cast<CXRunCase *>(lookup.FindTest(*pGroup, pDot + 1))) {
                    pTest->m_bSelected = true;
                    pGroup->m_bSelected = true;
                }
            }
        } else if (pszLine[0]) {
            if (auto *pGroup = static_cast<CXRunGroup *>(lookup.FindGroup(pszLine))) {
                pGroup->m_bSelected = true;
                for (auto &test : pGroup->m_tests)
                    static_cast<CXRunCase *>(test.get())->m_bSelected = true;
            }
        }
        pLine = *pEnd ? pEnd + 2 : nullptr;
    }
}

int CXTestRunner::ResolveTestReferences(CXRunGroup *pGroup, CXRunCase *pTest, CXError *pError, int nDepth)
{
    if (nDepth > int(kReferenceDepthMax)) {
        if (pError)
            TestSetError(pError, ERR_TEST_NOT_FOUND, pTest->m_name.Text());
        return 0;
    }
    for (const CXWideBuffer &reference : pTest->m_references) {
        /* reference := list "." group "." test */
        const WCHAR *pszRef = reference.Text();
        const WCHAR *pFirst = pszRef;
        while (*pFirst && *pFirst != u'.')
            ++pFirst;
        const WCHAR *pSecond = *pFirst ? pFirst + 1 : pFirst;
        while (*pSecond && *pSecond != u'.')
            ++pSecond;
        if (!*pFirst || !*pSecond) {
            if (pError)
                TestSetError(pError, ERR_TEST_NOT_FOUND, pszRef);
            return 0;
        }
        CXWideBuffer listName, groupName;
        listName.AssignN(pszRef, int(pFirst - pszRef));
        groupName.AssignN(pFirst + 1, int(pSecond - pFirst - 1));
        CXRunList *pList = LoadVmData(listName.Text(), nullptr, pError, TRUE, FALSE);
        if (!pList)
            return 0;
        auto *pRefGroup = static_cast<CXRunGroup *>(pList->FindGroup(groupName.Text()));
        auto *pRefTest = pRefGroup ? static_cast<CXRunCase *>(pRefGroup->FindTest(pSecond + 1)) : nullptr;
        if (!pRefTest) {
            if (pError)
                TestSetError(pError, ERR_TEST_NOT_FOUND, pszRef);
            return 0;
        }
        if (!pRefGroup->m_bReferenced) {
            try {
                pGroup->m_referenced.push_back(pRefGroup);
            } catch (const std::bad_alloc &) {
                if (pError)
                    pError->SetNotEnoughMemory(&gstComponentDesc);
                return 0;
            }
            pRefGroup->m_bReferenced = true;
        }
        if (!ResolveTestReferences(pGroup, pRefTest, pError, nDepth + 1))
            return 0;
    }
    return 1;
}

int CXTestRunner::ResolveReferences(CXRunList *pList, CXError *pError)
{
    for (auto &group : pList->m_groups) {
        auto *pGroup = static_cast<CXRunGroup *>(group.get());
        if (!pGroup->m_bSelected)
            continue;
        for (auto &test : pGroup->m_tests) {
            auto *pTest = static_cast<CXRunCase *>(test.get());
            if (pTest->m_bSelected && !pTest->m_dwFlagB && !ResolveTestReferences(pGroup, pTest, pError, 0))
                return 0;
        }
    }
    return 1;
}

/* ---- Preparation ------------------------------------------------------------------------- */

/* <base>\<list>\<list>.kxres must name a file inside the base directory and fit the 260-character
 * path buffer with its terminator, which is also the longest path the platform opens: a path
 * the check let through would be made but never opened, and the run would end as a success
 * that wrote no results.  Anything else is refused before anything is made. */
int CXTestRunner::CheckResultsPlace(CXRunList *pList, CXError *pError)
{
    const WCHAR *pszBase = gTestSettings.baseDirectory.Text();
    const WCHAR *pszName = pList->m_name.Text();
    CXWideBuffer directory;
    directory.Assign(pszBase);
    if (!directory.IsEmpty() && directory.Text()[directory.Length() - 1] != u'\\')
        directory.Append(u"\\");
    directory.Append(pszName);
    if (!IsPlainName(pszName)) {
        TestReportDirectoryRefused(pError, directory.Text(), kErrorBadName);
        return 0;
    }
    CXWideBuffer file;
    file.AssignConcat3(directory.Text(), u"\\", pszName);
    file.Append(kszResultsExtension);
    if (file.Length() >= int(RESULTS_PATH_MAX)) {
        TestReportDirectoryRefused(pError, file.Text(), kErrorTooLong);
        return 0;
    }
    return 1;
}

/* A folder of the results place: made with its parents when missing; refused when a file
 * holds its name, since nothing could then be made below it. */
int CXTestRunner::MakeResultsFolder(const WCHAR *pszPath, CXError *pError)
{
    const DWORD dwAttributes = GetFileAttributesW(pszPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return bTestCreateDirectories(pszPath, pError) ? 1 : 0;
    if (!(dwAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        TestReportDirectoryRefused(pError, pszPath, kErrorNotFolder);
        return 0;
    }
    return 1;
}

/* The place was checked; what the system then refuses (a folder that cannot be made, a file
 * in a folder's place, a folder in the file's, the file held by another writer) fails the
 * preparation with its error: a run whose results go nowhere must not answer success. */
int CXTestRunner::MakeResultsFile(CXRunList *pList, CXError *pError)
{
    const WCHAR *pszBase = gTestSettings.baseDirectory.Text();
    if (pszBase && pszBase[0] && !MakeResultsFolder(pszBase, pError))
        return 0;
    CXWideBuffer directory;
    directory.Assign(pszBase);
    if (!directory.IsEmpty() && directory.Text()[directory.Length() - 1] != u'\\')
        directory.Append(u"\\");
    directory.Append(pList->m_name.Text());
    if (!MakeResultsFolder(directory.Text(), pError))
        return 0;
    CXWideBuffer file;
    file.AssignConcat3(directory.Text(), u"\\", pList->m_name.Text());
    file.Append(kszResultsExtension);
    return OpenResultFile(file.Text(), pError) ? 1 : 0;
}

void CXTestRunner::RunListEvent(CXRunList *pList, DWORD dwEvent, CXError *pError)
{
    const INT_PTR anFrame[] = {ZFRAME_TAG, pList->m_nEntry};
    RunBlock(pList->m_pContext, anFrame, 2, pList->m_nId, dwEvent, pError, FALSE);
}

void CXTestRunner::RunGroupEvent(CXRunGroup *pGroup, DWORD dwEvent, CXError *pError)
{
    const INT_PTR anFrame[] = {ZFRAME_TAG, pGroup->List()->m_nEntry, pGroup->m_nEntry};
    RunBlock(pGroup->m_pContext, anFrame, 3, pGroup->m_nId, dwEvent, pError, FALSE);
}

int CXTestRunner::Prepare(CXRunList *pList, IXZezadRunContext *pContext, CXError *pError)
{
    if (!pContext)
        return 0;
    /* The results file is made before the list's code is entered, so that a place that
     * cannot take it is refused with nothing entered, as a place refused by the check. */
    const bool bMakeFile = !m_pWriter;
    if (bMakeFile && (!CheckResultsPlace(pList, pError) || !MakeResultsFile(pList, pError)))
        return 0;
    pList->m_nEntry = pContext->EnterCode(ZCODE_LIST, pList->m_nId);
    if (!pList->m_nEntry) {
        /* The file made for this list holds nothing: it ends here, and the next run makes its
         * own rather than writing into it. */
        if (bMakeFile)
            CloseWriter();
        return 0;
    }
    pList->m_bPrepared = true;
    HeldContext<CXRunList> held(pList, pContext);
    RunListEvent(pList, ZEVENT_ENTER, pError);
    return 1;
}

/* ---- Running ----------------------------------------------------------------------------- */

int CXTestRunner::RunTests(const WCHAR *pszDesignation, IXZezadRunContext *pContext, CXError *pError)
{
    /* A test body that starts a run: the run in progress owns the lists, the results writer
     * and the running tests, and a run inside it would end by destroying and closing them
     * under it.  It is refused before anything is loaded or touched. */
    if (m_bRunning) {
        if (pError)
            TestSetError(pError, ERR_TEST_RUN_IN_PROGRESS, pszDesignation ? pszDesignation : u"");
        return 0;
    }
    if (m_bResultsRefused) {
        if (pError)
            pError->CopyFrom(m_resultsRefusedError);
        return 0;
    }
    m_bRunning = true;
    m_bResultsCut = false;
    int nResult = RunLoadedTests(pszDesignation, pContext, pError);
    m_bRunning = false;
    /* Results cut short by a failed write: the run went on to its end, but its answer must
     * not say that it was recorded.  A writer still open (the program's own, opened at its
     * start) is flushed and asked too; a run that failed otherwise keeps its own error. */
    if (m_pWriter)
        m_pWriter->Flush();
    if (!m_bResultsCut && m_pWriter && m_pWriter->WriteFailed(&m_resultsCutError))
        m_bResultsCut = true;
    if (m_bResultsCut && nResult) {
        if (pError)
            pError->CopyFrom(m_resultsCutError);
        nResult = 0;
    }
    m_bResultsCut = false;
    return nResult;
}

int CXTestRunner::RunLoadedTests(const WCHAR *pszDesignation, IXZezadRunContext *pContext, CXError *pError)
{
    CXRunList *pList = nullptr;
    if (m_pParams && !m_pParams->m_listToRun.IsEmpty()) {
        CXWideBuffer name(m_pParams->m_listToRun);
        pList = LoadVmData(nullptr, name.Text(), pError, FALSE, TRUE);
        m_pParams->m_listToRun.Clear();
        m_bDestroyList = true;
        if (m_pRunList)
            DestroyList(m_pRunList);
        m_pRunList = pList;
    } else {
        pList = LoadVmData(pszDesignation, nullptr, pError, TRUE, FALSE);
    }
    int nResult = 0;
    if (pList && pContext) {
        if (m_pParams) {
            SelectTests(pList);
            pList->m_pBlock = m_pBlock.get();
        }
        nResult = ResolveReferences(pList, pError);
        /* The list loaded for key 9 is not one of the runner's: it is prepared first, so that
         * its results file opens and its end event runs last. */
        if (nResult && pList == m_pRunList && !pList->m_bPrepared)
            nResult = Prepare(pList, pContext, pError);
        while (nResult && m_nFirstUnprepared < m_lists.size()) {
            CXRunList *pNext = m_lists[m_nFirstUnprepared++];
            if (!pNext->m_bPrepared)
                nResult = Prepare(pNext, pContext, pError);
        }
        if (nResult)
            nResult = RunGroups(pList, pContext, pError);
        if (nResult)
            nResult = FinishLists(pContext);
    }
    for (CXRunList *pKept : m_lists)
        DestroyList(pKept);
    m_lists.clear();
    for (CXRunList *pAside : m_aside)
        DestroyList(pAside);
    m_aside.clear();
    m_nFirstUnprepared = 0;
    if (m_bDestroyList) {
        if (m_pRunList)
            DestroyList(m_pRunList);
        m_pRunList = nullptr;
        m_bDestroyList = false;
    }
    return nResult;
}

int CXTestRunner::EnterGroup(CXRunGroup *pGroup, IXZezadRunContext *pContext, CXError *pError)
{
    if (!pContext)
        return 0;
    pGroup->m_nEntry = pContext->EnterCode(ZCODE_GROUP, pGroup->m_nId);
    if (!pGroup->m_nEntry)
        return 0;
    HeldContext<CXRunGroup> held(pGroup, pContext);
    RunGroupEvent(pGroup, ZEVENT_ENTER, pError);
    return 1;
}

void CXTestRunner::LeaveGroup(CXRunGroup *pGroup, CXError *pError)
{
    RunGroupEvent(pGroup, ZEVENT_LEAVE, pError);
    if (pGroup->m_pContext)
        pGroup->m_pContext->LeaveCode(ZCODE_GROUP, pGroup->m_nId, pGroup->m_nEntry);
}

int CXTestRunner::RunGroups(CXRunList *pList, IXZezadRunContext *pContext, CXError *pError)
{
    /* By index, the count read at each step: the machine may add a group (and a group a test)
     * while a test of the list runs, which moves the list's storage; the new ones run in turn. */
    for (size_t nGroup = 0; nGroup < pList->m_groups.size(); ++nGroup) {
        auto *pGroup = static_cast<CXRunGroup *>(pList->m_groups[nGroup].get());
        if (!pGroup->m_bSelected)
            continue;
        if (pGroup->m_tests.empty() && gTestSettings.dwRunMode != RUN_MODE_LIST)
            continue;
        /* The group holds the list's context for the whole of its run. */
        if (!pContext)
            return 0;
        HeldContext<CXRunGroup> held(pGroup, pContext);
        if (!EnterGroup(pGroup, pContext, pError))
            return 0;
        size_t nEntered = 0;
        int nResult = 1;
        for (; nEntered < pGroup->m_referenced.size(); ++nEntered) {
            CXRunGroup *pRef = pGroup->m_referenced[nEntered];
            if (!EnterGroup(pRef, pContext, pError)) {
                nResult = 0;
                break;
            }
        }
        if (nResult) {
            const DWORD dwKind = pList->m_dwKind;
            if (IsDirectKind(dwKind)) {
                nResult = RunTestsDirect(pGroup, pError);
            } else if (IsTargetKind(dwKind)) {
                if (gTestSettings.dwRunMode == RUN_MODE_LIST) {
                    nResult = OpenTarget(pGroup, nullptr, pError);
                } else {
                    bool bAllFlagged = true;
                    for (auto &test : pGroup->m_tests)
                        bAllFlagged = bAllFlagged && test->m_dwFlagA;
                    if (!bAllFlagged)
                        OpenTarget(pGroup, nullptr, pError);
                    for (size_t nTest = 0; nTest < pGroup->m_tests.size(); ++nTest) {
                        auto *pTest = static_cast<CXRunCase *>(pGroup->m_tests[nTest].get());
                        if (pTest->m_bSelected && pTest->m_dwFlagA && !pTest->m_dwFlagB)
                            RunWithTarget(pTest, pError);
                    }
                }
            }
        }
        while (nEntered > 0) {
            CXRunGroup *pRef = pGroup->m_referenced[--nEntered];
            HeldContext<CXRunGroup> heldRef(pRef, pContext);
            LeaveGroup(pRef, pError);
            pRef->m_bReferenced = false;
        }
        LeaveGroup(pGroup, pError);
        if (!nResult)
            return 0;
    }
    return 1;
}

bool CXTestRunner::IsRunning(const CXRunCase *pTest) const
{
    if (pTest == m_pDirectTest)
        return true;
    for (const CXRunCase *pRunning : m_running)
        if (pRunning == pTest)
            return true;
    return false;
}

int CXTestRunner::RunTestsDirect(CXRunGroup *pGroup, CXError *pError)
{
    IXZezadRunContext *pContext = pGroup->m_pContext;
    if (!pContext)
        return 0; /* a group the machine never gave a context has no code to run in */
    /* A test may run its own group again (the group's RunTest from its body): the tests
     * already running are not run inside themselves, and the test of the outer run is the
     * current one again afterwards. */
    CXRunCase *const pOuter = m_pDirectTest;
    for (size_t nTest = 0; nTest < pGroup->m_tests.size(); ++nTest) {
        auto *pTest = static_cast<CXRunCase *>(pGroup->m_tests[nTest].get());
        if (!pTest->m_bSelected || pTest->m_dwFlagA || pTest->m_dwFlagB || IsRunning(pTest))
            continue;
        m_pDirectTest = pTest;
        pTest->m_nEntry = pContext->EnterCode(ZCODE_TEST, pTest->m_nId);
        const INT_PTR nPrevious = pContext->SwitchCurrentObject(pTest->m_nId);
        if (pTest->m_nEntry) {
            Begin(pTest, pError);
            /* The body runs once per data-set row, or once without any. */
            for (pTest->m_set.First(*pTest, m_pWriter.get()); pTest->m_set.MoreRows(); pTest->m_set.Next(*pTest, m_pWriter.get())) {
                pTest->m_bFinished = false;
                RunEvent(pTest, ZEVENT_TEST_BODY, pError);
            }
            Finish(pTest, pError);
        }
        pContext->RestoreCurrentObject(nPrevious);
        m_pDirectTest = pOuter;
    }
    return 1;
}

int CXTestRunner::OpenTarget(CXRunGroup *pGroup, CXRunCase *pTest, CXError *pError)
{
    CXRunList *pList = pGroup->List();
    IXZezadRunContext *pContext = pGroup->m_pContext;
    if (!pContext || !IsTargetKind(pList->m_dwKind))
        return 0;
    pContext->SetCurrentTest(pGroup->m_nId, pTest ? pTest->m_nId : 0);
    pContext->SetElementToOpen(pList->m_target.Text());
    size_t nValues = 0;
    if (!pTest) {
        const CXValueArray &values = pGroup->m_dwOwnParams ? pGroup->m_params : pList->m_params;
        nValues = values.Count();
        for (size_t i = 0; i < nValues; ++i) {
            if (CXVmValue *pValue = values.At(i))
                pContext->PushValue(pValue);
            else
                pContext->PushNull();
        }
    }
    /* The gate hears of every target but a window's. */
    if (pList->m_dwKind != 2) {
        CXError gateError(&gstComponentDesc);
        if (IXObjGate *pGate = BindObjGate(&gateError)) {
            pGate->TargetOpening(pList->m_dwKind, pList->m_name.Text());
            ReleaseObjGate();
        }
    }
    CXError error(&gstComponentDesc);
    int nResult = 1;
    if (pContext->CallFunction(kFunctionFamily, kFunctionOpen, int(nValues + 1), kModeCall, &error) != 0) {
        WriteTextElement(XML_INFO, error.GetMessageText(), pContext, -1);
        if (gTestSettings.dwRunMode == RUN_MODE_LIST) {
            if (pError)
                pError->CopyFrom(error);
            nResult = 0;
        }
    }
    pContext->PushInteger(int(TEST_OPEN_VALUE));
    CXError after(&gstComponentDesc);
    pContext->CallFunction(kFunctionFamily, kFunctionAfterOpen, 1, kModeCall, &after);
    return nResult;
}

void CXTestRunner::RunWithTarget(CXRunCase *pTest, CXError *pError)
{
    CXRunGroup *pGroup = pTest->Group();
    pTest->m_nEntry = pGroup->m_pContext->EnterCode(ZCODE_TEST, pTest->m_nId);
    if (!pTest->m_nEntry)
        return;
    Begin(pTest, pError);
    /* The target opens once per data-set row, or once without any. */
    for (pTest->m_set.First(*pTest, m_pWriter.get()); pTest->m_set.MoreRows(); pTest->m_set.Next(*pTest, m_pWriter.get())) {
        pTest->m_bOpening = true;
        pTest->m_bBodyRan = false;
        OpenTarget(pGroup, pTest, pError);
        pTest->m_bOpening = false;
        if (!pTest->m_bBodyRan)
            WriteMessageElement(XML_INFO, pGroup->m_pContext, -1, MSG_BODY_NOT_RUN);
    }
    Finish(pTest, pError);
}

void CXTestRunner::RunEvent(CXRunCase *pTest, DWORD dwEvent, CXError *pError)
{
    EndPilot();
    CXRunGroup *pGroup = pTest->Group();
    const INT_PTR anFrame[] = {ZFRAME_TAG, pGroup->List()->m_nEntry, pGroup->m_nEntry, pTest->m_nEntry};
    const BOOL bLast = dwEvent == ZEVENT_TEST_BODY || !pTest->m_dwFlagA;
    RunBlock(pGroup->m_pContext, anFrame, 4, pTest->m_nId, dwEvent, pError, bLast);
}

void CXTestRunner::Begin(CXRunCase *pTest, CXError *pError)
{
    if (pTest->m_bBegun)
        return;
    if (m_pWriter) {
        m_pWriter->BeginElement(XML_TEST, nullptr);
        m_pWriter->BeginElement(XML_NAME, pTest->m_name.Text());
        m_pWriter->BeginElement(XML_GROUP_NAME, pTest->Group()->m_name.Text());
        m_pWriter->BeginElement(XML_LIST_NAME, pTest->List()->m_name.Text());
        pTest->m_bInDocument = true;
    }
    pTest->m_bStarting = true;
    try {
        m_running.push_back(pTest);
    } catch (const std::bad_alloc &) {
    }
    RunEvent(pTest, ZEVENT_TEST_START, pError);
    pTest->m_bStarting = false;
    pTest->m_bBegun = true;
}

void CXTestRunner::Finish(CXRunCase *pTest, CXError *pError)
{
    /* A test never begun has nothing to finish: its end would close an element it never
     * opened. */
    if (pTest->m_bFinished || pTest->m_bOpening || !pTest->m_bBegun)
        return;
    pTest->m_bFinished = true;
    EndPilot();
    WriteErrors(pTest);
    RunEvent(pTest, ZEVENT_TEST_END, pError);
    /* The Test element ends once, as it began once: a test ended and then run again (its
     * body clears the finished mark) finishes again without a second end tag, which would
     * close the element around it and leave the document ill-formed. */
    if (m_pWriter && pTest->m_bInDocument)
        m_pWriter->EndElement(XML_TEST);
    pTest->m_bInDocument = false;
    if (!m_running.empty() && m_running.back() == pTest)
        m_running.pop_back();
}

int CXTestRunner::FinishLists(IXZezadRunContext *pContext)
{
    CXError error(&gstComponentDesc);
    auto finish = [&](CXRunList *pList) {
        if (!pList->m_bPrepared || !pContext)
            return;
        HeldContext<CXRunList> held(pList, pContext);
        RunListEvent(pList, ZEVENT_LEAVE, &error);
        pList->m_pContext->LeaveCode(ZCODE_LIST, pList->m_nId, pList->m_nEntry);
        pList->m_bPrepared = false;
        CloseWriter();
    };
    for (size_t i = m_lists.size(); i > 0; --i)
        finish(m_lists[i - 1]);
    if (m_pRunList)
        finish(m_pRunList);
    return 1;
}
