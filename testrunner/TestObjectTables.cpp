/*
 * The operations the machine calls on the lists, groups and tests of a run, and a test's
 * parameter interface (vmtestfunctions.h).  Each one hands the work to the runner; without a
 * runner, or once the object's list is retired (its run is over, or the runner is gone), they
 * do nothing and make nothing: the machine may call an object it kept after its run.
 *
 * The machine's destroy operations leave the objects where they are: a list belongs to the run
 * that loaded it and takes its groups and tests with it, so an object destroyed by the machine
 * as well would be freed twice.
 */
#include "TestFunctions.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"

#include <memory>
#include <new>

namespace {

CXTestRunner *Runner() { return CXTestRunner::Current(); }

/* The runner that serves the list's objects: none for a retired list. */
CXTestRunner *Runner(const CXRunList *pList)
{
    return pList && !pList->m_bRetired ? CXTestRunner::Current() : nullptr;
}

} // namespace

/* ---- Lists ------------------------------------------------------------------------------------ */

void CXRunList::ReportText(IXTestItem *pItem, IXZezadRunContext *pContext)
{
    if (CXTestRunner *pRunner = Runner(this))
        pRunner->ReportText(pItem, pContext);
}

void CXRunList::ReportStopped()
{
    if (CXTestRunner *pRunner = Runner(this))
        pRunner->WriteMessageElement(XML_INFO, nullptr, -1, MSG_TEST_STOPPED);
}

void CXRunList::SetKindAndTarget(DWORD dwKind, const WCHAR *pszTarget)
{
    if (m_bRetired)
        return;
    m_dwKind = dwKind;
    m_target.Assign(pszTarget ? pszTarget : u"");
}

IXTestGroupObject *CXRunList::NewGroup()
{
    if (m_bRetired)
        return nullptr;
    std::unique_ptr<CXTestGroup> group(CreateGroup());
    if (!group)
        return nullptr;
    group->m_pList = this;
    try {
        m_groups.push_back(std::move(group));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return static_cast<CXRunGroup *>(m_groups.back().get());
}

/* ---- Groups ----------------------------------------------------------------------------------- */

CXRunCase *CXRunGroup::TestOfList(const CXTestList *pList, const IXTestCaseObject *pTest)
{
    if (!pList || !pTest)
        return nullptr;
    for (const auto &group : pList->m_groups)
        for (const auto &test : group->m_tests) {
            /* Every test of a run list is made by its group as a CXRunCase (CreateTest). */
            auto *pCase = static_cast<CXRunCase *>(test.get());
            if (static_cast<const IXTestCaseObject *>(pCase) == pTest)
                return pCase;
        }
    return nullptr;
}

namespace {

/* The test the machine hands a group: none, or one of the runner's own tests.  Anything else
 * (an object of another kind, a test whose list is gone) is found nowhere and runs nothing;
 * it is never read as a test to find out. */
bool bOwnTest(const CXRunGroup *pGroup, IXTestCaseObject *pTest, CXRunCase **ppCase)
{
    *ppCase = nullptr;
    if (!Runner(pGroup->List()))
        return false;
    if (!pTest)
        return true;
    *ppCase = CXRunGroup::TestOfList(pGroup->List(), pTest);
    if (!*ppCase && Runner())
        *ppCase = Runner()->FindOwnTest(pTest);
    return *ppCase != nullptr;
}

} // namespace

void CXRunGroup::RunTestWith(IXTestCaseObject *pTest)
{
    CXError error(&gstComponentDesc);
    CXRunCase *pCase = nullptr;
    if (!bOwnTest(this, pTest, &pCase))
        return;
    if (CXTestRunner *pRunner = Runner())
        pRunner->RunGroupTest(this, pCase, nullptr, &error);
}

void CXRunGroup::SetContext(IXZezadRunContext *pContext)
{
    if (!Runner(List()))
        return; /* a retired group holds no context */
    if (IXZezadRunContext *pPrevious = Hold(pContext))
        pPrevious->Release();
}

IXTestListObject *CXRunGroup::GetList() { return List(); }

void CXRunGroup::RunTest(IXTestCaseObject *pTest, IXZezadRunContext *pContext)
{
    CXError error(&gstComponentDesc);
    CXRunCase *pCase = nullptr;
    if (!bOwnTest(this, pTest, &pCase))
        return;
    if (CXTestRunner *pRunner = Runner())
        pRunner->RunGroupTest(this, pCase, pContext, &error);
}

IXTestCaseObject *CXRunGroup::NewTest()
{
    if (!Runner(List()))
        return nullptr;
    std::unique_ptr<CXTestCase> test(CreateTest());
    if (!test)
        return nullptr;
    test->m_pGroup = this;
    try {
        m_tests.push_back(std::move(test));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return static_cast<CXRunCase *>(m_tests.back().get());
}

/* ---- Tests ------------------------------------------------------------------------------------ */

void CXRunCase::StartWithGroupContext()
{
    CXError error(&gstComponentDesc);
    if (CXTestRunner *pRunner = Runner(List()))
        pRunner->StartTest(this, nullptr, &error);
}

void CXRunCase::End()
{
    CXTestRunner *pRunner = Runner(List());
    if (!pRunner)
        return;
    m_bTargetClosed = true;
    CXError error(&gstComponentDesc);
    pRunner->Finish(this, &error);
}

int CXRunCase::GetColumnCount() { return int(m_dataSet.m_columns.size()); }

const STDataSetColumnView *CXRunCase::GetColumn(int nIndex)
{
    /* An index outside the columns answers null rather than reading past them. */
    if (nIndex < 0 || size_t(nIndex) >= m_dataSet.m_columns.size())
        return nullptr;
    const CXDataSetColumn &column = *m_dataSet.m_columns[size_t(nIndex)];
    m_columnView = {column.m_dwStored, column.m_dwValueType, column.m_name.Text()};
    return &m_columnView;
}

IXTestResolver *CXRunCase::SetResolver(IXTestResolver *pResolver)
{
    IXTestResolver *pPrevious = m_pResolver;
    m_pResolver = pResolver;
    return pPrevious;
}

void CXRunCase::ReportResolverMessages(IXZezadRunContext *pContext, INT_PTR)
{
    if (CXTestRunner *pRunner = Runner(List()))
        pRunner->ReportResolverMessages(this, pContext);
}

void CXRunCase::RunBody(IXZezadRunContext *pContext)
{
    CXError error(&gstComponentDesc);
    if (CXTestRunner *pRunner = Runner(List()))
        pRunner->RunBody(this, pContext, &error);
}

void CXRunCase::Start(IXZezadRunContext *pContext, INT_PTR)
{
    CXError error(&gstComponentDesc);
    if (CXTestRunner *pRunner = Runner(List()))
        pRunner->StartTest(this, pContext, &error);
}

int CXRunCase::GetParameter(IXParameterRequest *pRequest, IXValueOutput *pOutput, CXError *pError)
{
    CXTestRunner *pRunner = Runner(List());
    return pRunner ? pRunner->GetParameter(this, pRequest, pOutput, pError) : PARAM_NOT_HANDLED;
}

int CXRunCase::CheckParameter(IXParameterRequest *pRequest, IXValueSource *pSource, IXZezadRunContext *pContext,
                              CXError *pError)
{
    CXTestRunner *pRunner = Runner(List());
    return pRunner ? pRunner->CheckParameter(this, pRequest, pSource, pContext, pError) : PARAM_NOT_HANDLED;
}
