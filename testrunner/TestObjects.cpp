/*
 * What a test's code asks of the runner while it runs: starting a test for an element
 * (TestElement), adding a data-set row in the start event, and the parameter interface of a
 * test (a parameter's value, a parameter checked against an expected value).
 *
 * A list that TestElement finds through the current object is the runner's too: it is held
 * aside (neither prepared nor run) and destroyed with the run's lists, so that no expected
 * element can outlive the group and test it names.
 */
#include "ObjGate.h"
#include "TestFunctions.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"
#include "TextCompare.h"
#include "VmCalc.h"

#include <new>

namespace {

// The value nCompareNames passes in TestRun.cpp too, so a parameter's name is matched as the names
// of groups and tests are, with case and accents ignored.
constexpr DWORD kNameFlags = 3;

// A null name counts as an empty one, so null and u"" are the same name here.
bool SameName(const WCHAR *a, const WCHAR *b)
{
    return nVmCompareStrings(a ? a : u"", b ? b : u"", kNameFlags) == 0;
}

/* Lists of these kinds leave their target open after their tests. */
bool IsClosingFreeKind(DWORD dwKind) { return dwKind == 4 || dwKind == 7 || dwKind == 4097; }

bool HasDot(const WCHAR *psz)
{
    for (; psz && *psz; ++psz)
        if (*psz == u'.')
            return true;
    return false;
}

// For the answers of QueryPosition, which carry a text as a pointer inside an integer; zero means
// there is no text.
const WCHAR *Text(INT_PTR n) { return n ? reinterpret_cast<const WCHAR *>(n) : nullptr; }

// Null in any of three forms: no value object, a value without a type, or a typed value whose null
// bit is set. CheckParameter relies on this to keep such values away from the comparison.
bool IsNullValue(const CXVmValue *pValue)
{
    return !pValue || pValue->nCode() == VMTYPE_NONE || (pValue->wType & VMTYPE_NULL) != 0;
}

/* The row's value at i, or the empty value of the column's type in `empty`. */
CXVmValue *RowValue(const CXDataSetRow *pRow, size_t i, DWORD dwType, CXVmValue &empty)
{
    // A row may hold fewer values than the data set has columns, or gaps: with two values stored,
    // i = 2 takes the empty value below. The caller initialises `empty` beforehand and clears it
    // only when done with the answer, which may point to it.
    if (i < pRow->m_values.Count() && pRow->m_values.At(i))
        return pRow->m_values.At(i);
    MakeEmptyValue(&empty, dwType);
    return &empty;
}

} // namespace

// Finds and loads the list that tests the element, enters the groups involved, then runs the test
// at once or queues it until the element opens. Each failure ends the work and is put in the call
// as its error; what was loaded or entered by then stays, the lists until the run's cleanup.
void CXTestRunner::TestElement(const WCHAR *pszElement, const WCHAR *pszPath, IXLanguageCall *pCall)
{
    IXZezadRunContext *pContext = pCall ? pCall->ZezadContext() : nullptr;
    CXError error(&gstComponentDesc);
    // Captures the error by reference, so each exit reports what the latest step left in it.
    auto fail = [&]() { SetCallError(pCall, error); };

    /* 1. The list that tests the element. */
    const WCHAR *pszList = m_targets.Find(pszElement);
    // Tells whether the load keeps the list among the runner's own. It turns FALSE only for a list
    // found through the current object, which step 2 must then place in m_aside itself.
    BOOL bKeep = TRUE;
    if (!pszList && pContext)
        pszList = pContext->ListTestingElement(pszElement);
    // The last resort, tried only for a dotted name: the list of the object whose code is running.
    if (!pszList && pContext && HasDot(pszElement)) {
        pszList = pContext->CurrentObjectListName();
        bKeep = FALSE;
    }
    if (!pszList || !pszList[0]) {
        TestSetError(&error, ERR_TEST_NO_LIST, TEST_NO_LIST_ARGUMENT);
        return fail();
    }
    // An own copy, so that the name stays readable through both loads whatever they do to the
    // holder of the original text.
    CXWideBuffer listName(pszList);

    /* 2. Loaded; a failure is tried again with the name's last component as a file name. */
    CXRunList *pList = LoadVmData(listName.Text(), nullptr, &error, bKeep, FALSE);
    // For a name such as u"A\\B\\C" the second attempt loads u"C"; a name without a backslash is
    // tried again whole, this time as a file name.
    if (!pList) {
        const WCHAR *pszLast = listName.Text();
        for (const WCHAR *p = pszLast; *p; ++p)
            if (*p == u'\\')
                pszLast = p + 1;
        // The first attempt's error is dropped: the caller sees only the second one, if that fails
        // too.
        error.Reset();
        // The second load asks for a kept list, so it must not go aside as well: the run's end
        // destroys both collections, and the list would be destroyed twice.
        bKeep = TRUE;
        pList = LoadVmData(nullptr, pszLast, &error, TRUE, FALSE);
    }
    if (!pList)
        return fail();
    if (!bKeep) {
        try {
            m_aside.push_back(pList);
        } catch (const std::bad_alloc &) {
            // Not yet in m_aside, the list would be missed by the cleanup at the end of the run,
            // so it is destroyed here.
            delete pList;
            error.SetNotEnoughMemory(&gstComponentDesc);
            return fail();
        }
    }

    /* 3. References resolved, the runner's lists prepared. */
    int nResult = ResolveReferences(pList, &error);
    // The counter is shared with RunLoadedTests, so lists loaded in the middle of a run are
    // prepared once and in loading order. It moves on before Prepare, whose enter event runs code
    // that may come back here, and the size is read again each time because lists may be added
    // meanwhile.
    while (nResult && m_nFirstUnprepared < m_lists.size()) {
        CXRunList *pNext = m_lists[m_nFirstUnprepared++];
        if (!pNext->m_bPrepared)
            nResult = Prepare(pNext, pContext, &error);
    }
    if (!nResult)
        return fail();

    /* 4. The test. */
    auto *pTest = static_cast<CXRunCase *>(pList->FindTestByPath(pszPath ? pszPath : u""));
    if (!pTest) {
        TestSetError(&error, ERR_TEST_NOT_FOUND, pszPath ? pszPath : u"");
        return fail();
    }

    /* 5. Its group, and the groups it references, entered with the caller's context. */
    CXRunGroup *pGroup = pTest->Group();
    // EnterGroup answers 0 without a context, so a call that has none goes no further than this.
    if (!EnterGroup(pGroup, pContext, &error))
        return fail();
    for (CXRunGroup *pRef : pGroup->m_referenced)
        if (!EnterGroup(pRef, pContext, &error))
            return fail();

    /* 6. An open element runs the test now; otherwise it waits for the element. */
    CXError gateError(&gstComponentDesc);
    // The gate has an error of its own because its failure does not stop the work: it is reported
    // in the call, the element counts as not open, and the test is queued.
    const int nOpen = IsElementOpen(pszElement, pContext, &gateError);
    if (gateError.GetErrorId() != 0)
        SetCallError(pCall, gateError);
    if (nOpen) {
        RunGroupTest(pGroup, pTest, pContext, &error);
        return;
    }
    STExpectedElement record;
    record.name.Assign(pszElement ? pszElement : u"");
    record.pGroup = pGroup;
    record.pTest = pTest;
    // The owner is the test whose code made this call, not the one that will run for the element.
    record.pOwner = CurrentTest();
    // The caller's position is copied now, since the record is used after the calling code has
    // moved on.
    if (pContext) {
        record.label.Assign(Text(pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_LABEL)));
        record.objectName.Assign(Text(pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_OBJECT_NAME)));
        record.dwLine = DWORD(pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_LINE));
        record.dwFile = DWORD(pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_FILE_ID));
        record.dwBlock = DWORD(pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_BLOCK_ID));
        // The object id comes as the address of a 64-bit number, unlike the line, file and block,
        // which come as the numbers themselves.
        if (const auto *pId = reinterpret_cast<const uint64_t *>(
                pContext->QueryPosition(ZPOS_KIND_CURRENT, ZPOS_ITEM_OBJECT_ID)))
            record.nObjectId = *pId;
    }
    QueueExpected(std::move(record));
}

// Begin sets m_bStarting just around the start event, so rows are accepted only there; the loops
// that run the body once per row begin after it.
void CXTestRunner::AddDataSetRow(IXLanguageCall *pCall)
{
    CXError error(&gstComponentDesc);
    CXRunCase *pTest = CurrentTest();
    if (!pTest || !pTest->m_bStarting) {
        TestSetError(&error, ERR_TEST_ROW_OUTSIDE_START, TEST_ROW_OUTSIDE_START_ARGUMENT);
        SetCallError(pCall, error);
        return;
    }
    const auto &columns = pTest->m_dataSet.m_columns;
    CXDataSetRow *pRow = pTest->m_set.AddRow(columns.size());
    if (!pRow) {
        error.SetNotEnoughMemory(&gstComponentDesc);
        SetCallError(pCall, error);
        return;
    }
    // Arguments count from 1 and columns from 0: column 0 is filled from argument 1. If argument 2
    // of 3 is refused, the row stays with its first value filled, an empty second one and no
    // third, for which RowValue later supplies an empty value.
    for (size_t i = 0; i < columns.size(); ++i) {
        CXVmValue *pValue = pRow->m_values.At(i);
        if (!pValue) {
            pValue = new (std::nothrow) CXVmValue();
            if (!pValue) {
                error.SetNotEnoughMemory(&gstComponentDesc);
                SetCallError(pCall, error);
                return;
            }
            MakeEmptyValue(pValue, columns[i]->m_dwValueType);
            // The row takes the value before it is filled, so a refusal below leaves nothing
            // unowned.
            pRow->m_values.Set(i, pValue);
        }
        /* A refusal leaves its error in the call. */
        if (!pCall || pCall->FillArgument(int(i) + 1, pValue) != 0)
            return;
    }
}

// PARAM_NOT_HANDLED means the request names no parameter of this test; PARAM_REFUSED means that it
// could not be served, as when there is no current row or the output does not take the value.
int CXTestRunner::GetParameter(CXRunCase *pTest, IXParameterRequest *pRequest, IXValueOutput *pOutput,
                               CXError *pError)
{
    if (!pTest || !pRequest || pRequest->Check() != 0)
        return PARAM_NOT_HANDLED;
    const CXDataSetRow *pRow = pTest->m_set.CurrentRow();
    if (!pRow) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_ROW);
        return PARAM_REFUSED;
    }
    const auto &columns = pTest->m_dataSet.m_columns;
    size_t nIndex = 0;
    switch (pRequest->Designation()) {
    case PARAM_BY_NAME:
        for (nIndex = 0; nIndex < columns.size(); ++nIndex)
            if (SameName(columns[nIndex]->m_name.Text(), pRequest->Name()))
                break;
        /* A name the data set lacks is unknown, as an index past the columns is: the machine then
           reports its unknown-parameter error instead of the program reading an empty value. */
        if (nIndex == columns.size())
            return PARAM_NOT_HANDLED;
        break;
    case PARAM_BY_INDEX: {
        const int n = pRequest->Index();
        if (n < 0 || size_t(n) >= columns.size())
            return PARAM_NOT_HANDLED;
        nIndex = size_t(n);
        break;
    }
    default:
        return PARAM_NOT_HANDLED;
    }
    CXVmValue empty;
    CXVmValue::Init(&empty);
    CXVmValue *pValue = RowValue(pRow, nIndex, columns[nIndex]->m_dwValueType, empty);
    // Without an output nothing can take the value, and the 1 makes the answer a refusal.
    const int nTaken = pOutput ? pOutput->Take(pValue) : 1;
    // Cleared only after Take, because pValue may point to `empty`.
    CXVmValue::Clear(&empty);
    return nTaken == 0 ? PARAM_OK : PARAM_REFUSED;
}

// A difference is a result of the test and not a failure of the call: it is written as an error
// message and the answer is still PARAM_OK. Only a missing row or a source that gives no value is
// refused. Unlike GetParameter, this takes requests by index alone and passes over columns whose
// m_dwStored is 0.
int CXTestRunner::CheckParameter(CXRunCase *pTest, IXParameterRequest *pRequest, IXValueSource *pSource,
                                 IXZezadContext *pContext, CXError *pError)
{
    if (!pTest || !pRequest || pRequest->Designation() != PARAM_BY_INDEX)
        return PARAM_NOT_HANDLED;
    const CXDataSetRow *pRow = pTest->m_set.CurrentRow();
    if (!pRow) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_ROW);
        return PARAM_REFUSED;
    }
    const auto &columns = pTest->m_dataSet.m_columns;
    const int n = pRequest->Index();
    if (n < 0 || size_t(n) >= columns.size() || columns[size_t(n)]->m_dwStored == 0)
        return PARAM_NOT_HANDLED;
    const CXDataSetColumn &column = *columns[size_t(n)];
    CXVmValue empty, given;
    CXVmValue::Init(&empty);
    CXVmValue::Init(&given);
    CXVmValue *pValue = RowValue(pRow, size_t(n), column.m_dwValueType, empty);
    int nResult = PARAM_OK;
    if (!pSource || pSource->Give(&given) != 0) {
        nResult = PARAM_REFUSED;
    } else {
        int nEqual = 0;
        // A null on either side differs, even from another null, and so do values that cannot be
        // compared. The order matters: nEqual is read only after the comparison has succeeded.
        const bool bDiffer =
            IsNullValue(pValue) || IsNullValue(&given) || nCalcEqualRaw(pValue, &given, &nEqual) != 0 || !nEqual;
        if (bDiffer) {
            CXWideBuffer mine, theirs;
            ValueToResultText(pValue, mine);
            ValueToResultText(&given, theirs);
            WriteMessageElement(XML_ERROR, pContext, -1, MSG_PARAMETER_DIFFERS, column.m_name.Text(), mine.Text(),
                                theirs.Text());
        }
    }
    CXVmValue::Clear(&empty);
    CXVmValue::Clear(&given);
    return nResult;
}

int CXTestRunner::IsElementOpen(const WCHAR *pszElement, IXZezadRunContext *pContext, CXError *pError)
{
    /* Without a gate no element counts as open. */
    IXObjGate *pGate = BindObjGate(pError);
    if (!pGate)
        return 0;
    const int nOpen = pGate->IsElementOpen(pszElement ? pszElement : u"", pContext) ? 1 : 0;
    // Pairs with the successful BindObjGate above; when the binding fails there is nothing to
    // release.
    ReleaseObjGate();
    return nOpen;
}

// Runs one test, or the group's tests when pTest is null. With no context given, the one the group
// already holds is used and nothing is swapped.
void CXTestRunner::RunGroupTest(CXRunGroup *pGroup, CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError)
{
    if (gTestSettings.dwRunMode == RUN_MODE_LIST)
        return;
    /* The group holds the given context for the call; the one it held comes back after. */
    IXZezadRunContext *pPrevious = pContext ? pGroup->Hold(pContext) : nullptr;
    if (pTest) {
        RunBody(pTest, pGroup->m_pContext, pError);
    } else {
        RunTestsDirect(pGroup, pError);
        // Function 2 of the family whose function 1 OpenTarget calls. Its error is kept apart, so
        // a failure here does not alter the caller's.
        if (!IsClosingFreeKind(pGroup->List()->m_dwKind) && pGroup->m_pContext) {
            CXError error(&gstComponentDesc);
            pGroup->m_pContext->CallFunction(1, 2, 0, 3, &error);
        }
    }
    // Hold adds a reference to what it takes and hands back the old context with its reference.
    // Putting pPrevious back therefore adds one too many, which the last Release drops; the
    // Release of pMine drops the one taken for this call.
    if (pContext) {
        if (IXZezadRunContext *pMine = pGroup->Hold(pPrevious))
            pMine->Release();
        if (pPrevious)
            pPrevious->Release();
    }
}

void CXTestRunner::RunBody(CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError)
{
    // RunWithTarget reads this mark after opening the target, to tell whether the body ran.
    // Clearing m_bFinished lets Finish work again for a test that was ended before.
    pTest->m_bBodyRan = true;
    pTest->m_bFinished = false;
    RunEvent(pTest, ZEVENT_TEST_BODY, pError);
    // A test without m_dwFlagA is finished by whoever runs it. One that called End in its body has
    // m_bTargetClosed set and is finished already.
    if (!pTest->m_dwFlagA || pTest->m_bTargetClosed)
        return;
    CXRunGroup *pGroup = pTest->Group();
    // Decided once, so that PopFrame matches PushFrame even if the test's entry changes in
    // between.
    const bool bFrame = pContext && pTest->m_nEntry;
    if (bFrame) {
        const INT_PTR anFrame[] = {ZFRAME_TAG, pGroup->List()->m_nEntry, pGroup->m_nEntry, pTest->m_nEntry};
        pContext->PushFrame(anFrame, 4);
    }
    if (!IsClosingFreeKind(pGroup->List()->m_dwKind) && pGroup->m_pContext) {
        CXError error(&gstComponentDesc);
        pGroup->m_pContext->CallFunction(1, 2, 0, 3, &error);
    }
    // Asked again because the call above can run code that ends the test through End.
    if (!pTest->m_bTargetClosed)
        Finish(pTest, pError);
    if (bFrame)
        pContext->PopFrame();
    WriteMessageElement(XML_INFO, pContext, -1, MSG_TEST_ENDED);
}

// Answers 0 only when the test's code cannot be entered. An entry made earlier is reused, and
// Begin does nothing for a test already begun, so starting twice writes no second Test element.
int CXTestRunner::StartTest(CXRunCase *pTest, IXZezadRunContext *pContext, CXError *pError)
{
    CXRunGroup *pGroup = pTest->Group();
    if (!pContext)
        pContext = pGroup->m_pContext;
    if (!pTest->m_nEntry && pContext) {
        pTest->m_nEntry = pContext->EnterCode(ZCODE_TEST, pTest->m_nId);
        if (!pTest->m_nEntry)
            return 0;
    }
    pTest->m_bTargetClosed = false;
    // This flag makes RunBody finish the test itself, and makes RunTestsDirect pass over it.
    pTest->m_dwFlagA = 1;
    Begin(pTest, pError);
    return 1;
}

void CXTestRunner::ReportResolverMessages(CXRunCase *pTest, IXZezadContext *pContext)
{
    IXResolverMessages *pMessages = pTest && pTest->m_pResolver ? pTest->m_pResolver->Messages() : nullptr;
    if (!pMessages)
        return;
    STResolverMessage message = {0, nullptr, nullptr};
    // One message object serves the whole loop. Kind 0 reports its first text, kind 1 its second,
    // and other kinds a fixed message without text.
    while (pMessages->NextMessage(&message)) {
        if (message.nKind == 0)
            WriteMessageElement(XML_ERROR, pContext, -1, MSG_ELEMENT_NOT_MET, message.pszFirst ? message.pszFirst : u"");
        else if (message.nKind == 1)
            WriteMessageElement(XML_ERROR, pContext, -1, MSG_RESOLVER_FIRST, message.pszSecond ? message.pszSecond : u"");
        else
            WriteMessageElement(XML_ERROR, pContext, -1, MSG_RESOLVER_OTHER);
    }
}
