/*
 * The test runner's life, its events and the loading of lists (see TestRunner.h).  The run of a
 * list's groups and tests is in TestRun.cpp.
 */
#include "TestRunner.h"

#include "BinaryBuffer.h"
#include "ComponentGlue.h"
#include "Error.h"
#include "MessageText.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"
#include "TextCompare.h"

#include <cstdarg>
#include <cstdlib>
#include <new>

namespace {

// At most one runner is global at a time: Create sets this, and the destructor clears it only when
// the object going is this one.
CXTestRunner *gpRunner = nullptr;

/* Lists whose run is over, kept until the library goes: the machine may still hold the
 * list, group and test interfaces it was handed (events 8, 9 and 10, a list's and a group's
 * operations), and a call through one must find an object that answers as the Parts of a
 * runner-less object do (it does nothing), not freed memory.  Their contexts are released
 * when they retire; what stays is the lists' own memory, until the library is unloaded. */
std::vector<CXRunList *> *gpRetired = nullptr; /* made by the first retirement */

enum : DWORD {
    kNameFlags = 3,             /* case and accents ignored */
    kVmDataFourth = 1,
    kMessageBoxOk = 1,
    kMessageBoxYes = 6,
    kOwnerChainMax = 256,       /* an owner chain longer than this is taken as a loop */
    kSelectionLine = 2,         /* CR LF */
};

// A null name compares as an empty one, so null and u"" are the same name here.
bool SameName(const WCHAR *a, const WCHAR *b)
{
    return nVmCompareStrings(a ? a : u"", b ? b : u"", kNameFlags) == 0;
}

bool IsEmpty(const WCHAR *psz) { return !psz || !psz[0]; }

/* The caller's error gets the object's error record. */
void CopyErrorRecord(const STVmErrorRecord *pRecord, CXError *pError)
{
    if (!pError)
        return;
    pError->Reset();
    pError->SetOrigin(&gstComponentDesc, TRUE);
    pError->SetErrorId(pRecord->dwErrorId);
    if (pRecord->pszMessage)
        pError->AppendMessage(pRecord->pszMessage);
    if (pRecord->pszDetails)
        pError->AppendDetail(pRecord->pszDetails);
    // A record that carries no state of its own is still reported as an error.
    pError->SetState(pRecord->dwState ? pRecord->dwState : ERROR_STATE_ERROR);
}

} // namespace

/* ---- Target map -------------------------------------------------------------------------- */

unsigned CXTargetMap::Hash(const WCHAR *pszKey)
{
    // Letters are summed in upper case because Add and Find compare with _wcsicmp: keys that
    // differ only in case must land in the same bucket. "Ab" and "aB" both give 65 + 66 = 131
    // before the modulo. "BA" gives 131 too, so a shared bucket proves nothing and the keys are
    // still compared.
    unsigned nSum = 0;
    for (const WCHAR *p = pszKey; p && *p; ++p)
        nSum += towupper(*p);
    return nSum % TARGET_MAP_BUCKETS;
}

void CXTargetMap::Clear()
{
    for (auto &bucket : m_buckets)
        bucket.clear();
}

// A key is held once: adding it again, in whatever case, replaces its value, so the last Add wins.
// A null key is stored as the empty key, which Find looks up the same way.
void CXTargetMap::Add(const WCHAR *pszKey, const WCHAR *pszValue)
{
    const WCHAR *pszSafeKey = pszKey ? pszKey : u"";
    auto &bucket = m_buckets[Hash(pszSafeKey)];
    for (STPair &pair : bucket) {
        if (_wcsicmp(pair.key.Text(), pszSafeKey) == 0) {
            pair.value.Assign(pszValue);
            return;
        }
    }
    try {
        bucket.push_back(STPair{CXWideBuffer(pszSafeKey), CXWideBuffer(pszValue)});
    } catch (const std::bad_alloc &) {
        /* the element simply stays unmapped */
    }
}

// The text returned belongs to the map's entry, so use it before the next Clear or Add. Null means
// that the key is not mapped.
const WCHAR *CXTargetMap::Find(const WCHAR *pszKey) const
{
    const WCHAR *pszSafeKey = pszKey ? pszKey : u"";
    for (const STPair &pair : m_buckets[Hash(pszSafeKey)])
        if (_wcsicmp(pair.key.Text(), pszSafeKey) == 0)
            return pair.value.Text();
    return nullptr;
}

/* ---- Life -------------------------------------------------------------------------------- */

CXTestRunner::CXTestRunner() { m_lists.reserve(30); }

// Looks in the loaded lists first, then in the list being run, then in those set aside. Null means
// that the test belongs to none of them.
CXRunCase *CXTestRunner::FindOwnTest(const IXTestCaseObject *pTest) const
{
    for (const CXRunList *pList : m_lists)
        if (CXRunCase *pCase = CXRunGroup::TestOfList(pList, pTest))
            return pCase;
    if (CXRunCase *pCase = CXRunGroup::TestOfList(m_pRunList, pTest))
        return pCase;
    for (const CXRunList *pList : m_aside)
        if (CXRunCase *pCase = CXRunGroup::TestOfList(pList, pTest))
            return pCase;
    return nullptr;
}

CXTestRunner::~CXTestRunner()
{
    /* The document still open gets its end, so that what it holds stays readable. */
    if (m_pWriter)
        m_pWriter->Close();
    m_pWriter.reset();
    // Retire takes the lists over, so the vectors are only cleared and m_pRunList only set to
    // null; deleting here as well would free the lists twice.
    for (CXRunList *pList : m_lists)
        Retire(pList);
    m_lists.clear();
    Retire(m_pRunList);
    m_pRunList = nullptr;
    for (CXRunList *pList : m_aside)
        Retire(pList);
    m_aside.clear();
    if (m_pVmData)
        m_pVmData->Release();
    if (gpRunner == this)
        gpRunner = nullptr;
}

void CXTestRunner::Create()
{
    if (gpRunner)
        return; /* a second start keeps the runner the machine may hold */
    gpRunner = new (std::nothrow) CXTestRunner();
    if (!gpRunner)
        return;
    // The flag records that one of the references is the component's own. Stop gives back that one
    // and no other.
    gpRunner->m_bComponentRef = true;
    gpRunner->AddRef();
}

void CXTestRunner::Stop()
{
    if (!gpRunner || !gpRunner->m_bComponentRef)
        return;
    // Cleared before Release, which may delete the runner. It also makes a second Stop do nothing,
    // so the machine's references are not used up by it.
    gpRunner->m_bComponentRef = false;
    gpRunner->Release();
}

void CXTestRunner::Unload()
{
    // This ignores the reference count, so no call may reach the runner afterwards. It must come
    // before the loop below, because the destructor retires the runner's lists into gpRetired and
    // they are to be freed with the rest.
    delete gpRunner; /* clears gpRunner */
    if (!gpRetired)
        return;
    for (CXRunList *pList : *gpRetired)
        delete pList;
    /* Not destroyed with the statics: a list retired as the process ends stays reachable. */
    delete gpRetired;
    gpRetired = nullptr;
}

void CXTestRunner::Retire(CXRunList *pList)
{
    // The flag makes a repeated call for a kept list do nothing, so a list is neither stored in
    // gpRetired twice nor deleted twice by Unload.
    if (!pList || pList->m_bRetired)
        return;
    pList->m_bRetired = true;
    /* The machine's contexts, values, rows and database files are not held past the run that
     * gave them: only the objects the machine may call stay. */
    if (IXZezadRunContext *pContext = pList->Hold(nullptr))
        pContext->Release();
    pList->m_params.Clear();
    for (auto &group : pList->m_groups) {
        auto *pGroup = static_cast<CXRunGroup *>(group.get());
        if (IXZezadRunContext *pContext = pGroup->Hold(nullptr))
            pContext->Release();
        pGroup->m_params.Clear();
        pGroup->m_referenced.clear();
        for (auto &test : pGroup->m_tests) {
            auto *pTest = static_cast<CXRunCase *>(test.get());
            pTest->m_set.Clear();
            pTest->m_params.Clear();
            // Cleared so that ResolveElement, which tests this pointer before using it, cannot
            // call into the machine through a retired test.
            pTest->m_pResolver = nullptr; /* the machine's, not ours to call any more */
        }
    }
    try {
        if (!gpRetired)
            gpRetired = new std::vector<CXRunList *>();
        gpRetired->push_back(pList);
    } catch (const std::bad_alloc &) {
        delete pList; /* no room to keep it: freed, as lists always were */
    }
}

CXTestRunner *CXTestRunner::Current() { return gpRunner; }

// Both arguments are ignored. The pointer returned carries a reference of its own, which the
// caller has to release.
IXTestRunnerEvents *CXTestRunner::QueryProxy(INT_PTR, INT_PTR)
{
    if (!gpRunner)
        return nullptr;
    gpRunner->AddRef();
    return gpRunner;
}

LONG CXTestRunner::AddRef() { return ++m_nRefs; }

LONG CXTestRunner::Release()
{
    // The count is copied to a local because the object, and m_nRefs with it, may be gone by the
    // time the value is returned.
    const LONG nLeft = --m_nRefs;
    if (nLeft <= 0)
        delete this;
    return nLeft;
}

// Deletes only a runner that nobody holds. After an answer of 1 the object no longer exists; 0
// means that it was left as it was.
int CXTestRunner::Destroy()
{
    if (m_nRefs > 0)
        return 0;
    delete this;
    return 1;
}

/* ---- Loading ----------------------------------------------------------------------------- */

void (*CXTestRunner::s_pfnListLoaded)(CXRunList *pList) = nullptr;

// Every list enters through here, by designation or by file name. With bKeep the list is also
// entered in m_lists and the runner owns it; without it the caller owns the result and has to
// dispose of it. Null means failure, with the reason in pError where one was set.
CXRunList *CXTestRunner::LoadVmData(const WCHAR *pszDesignation, const WCHAR *pszFileName, CXError *pError,
                                     BOOL bKeep, BOOL bOption)
{
    // The data object is made on the first load, shared by the later ones and released in the
    // destructor. If making it fails, m_pVmData stays null and the next load tries again.
    if (!m_pVmData) {
        IXLibShop *pFactory = GetGlueObjectFactory();
        if (!pFactory)
            return nullptr;
        m_pVmData = static_cast<IXVmDataObject *>(pFactory->CreateObjectEx(
            VMDATA_CLASS, VMDATA_MODULE, VMDATA_VERSION, kVmDataFourth, VMDATA_NAME, TEST_COMPONENT_NUMBER, pError));
        if (!m_pVmData)
            return nullptr;
    }
    STVmDataHolder holder = {nullptr, 0};
    const STVmErrorRecord *pRecord =
        m_pVmData->GetBlock(pszDesignation, pszFileName, &holder, VMDATA_REQUEST, bOption ? DWORD(VMDATA_OPTION_BY_FILE) : 0u);
    // A record returned means that the read failed. The holder's block is freed on this path too,
    // since it may have been filled before the failure; free accepts null.
    if (pRecord) {
        free(holder.pBlock);
        CopyErrorRecord(pRecord, pError);
        return nullptr;
    }
    // If there is no memory for the list, nLoaded stays 0 and the load ends in the same error as
    // an unreadable list.
    std::unique_ptr<CXRunList> list(new (std::nothrow) CXRunList());
    int nLoaded = 0;
    if (list) {
        CXBinaryBuffer buffer;
        if (buffer.Load(holder.pBlock, holder.cbBlock, FALSE)) {
            buffer.Seek(0);
            nLoaded = list->Load(buffer);
        }
    }
    // The block is released whether or not the list could be read. The buffer that read from it
    // has already gone out of scope.
    free(holder.pBlock);
    if (!nLoaded) {
        /* A list read in part is never run: what it would do is not what its author wrote. */
        if (pError) {
            TestSetError(pError, ERR_TEST_NO_LIST, TEST_NO_LIST_ARGUMENT);
            pError->AppendDetailF(u"%s", pszDesignation ? pszDesignation : pszFileName ? pszFileName : u"");
        }
        return nullptr;
    }
    // The hook sees each list that loaded completely, including those BuildTargetMap deletes right
    // after reading them, so it must not assume that the pointer stays valid.
    if (s_pfnListLoaded)
        s_pfnListLoaded(list.get());
    if (bKeep) {
        try {
            // The unique_ptr still owns the list while it is entered in m_lists. If push_back
            // throws, the list is freed on return and no entry is left behind; ownership is given
            // up only at the final release.
            m_lists.push_back(list.get());
        } catch (const std::bad_alloc &) {
            if (pError)
                pError->SetNotEnoughMemory(&gstComponentDesc);
            return nullptr;
        }
    }
    return list.release();
}

/* stream := u32 length (counting itself) | String list name | the rest of the block */
IXTestListObject *CXTestRunner::LoadListFromBlock(STTestByteStream *pStream, CXError *pError)
{
    // The cursor must lie before the end of the used bytes. This also keeps the subtraction that
    // gives dwLeft from wrapping.
    if (!pStream || !pStream->pbData || pStream->dwCursor >= pStream->cbUsed) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_LIST, TEST_NO_LIST_ARGUMENT);
        return nullptr;
    }
    CXBinaryBuffer buffer;
    CXWideBuffer name;
    const DWORD dwStart = pStream->dwCursor;
    DWORD dwLength = 0;
    if (buffer.Load(pStream->pbData, pStream->cbUsed, FALSE) && buffer.Seek(dwStart) &&
        !buffer.ReadU32(dwLength).bFailed()) {
        const DWORD dwLeft = pStream->cbUsed - dwStart;
        // The reader's limit is the declared length or the end of the data, whichever comes first.
        // With 100 bytes used and the cursor at 40, a length of 20 gives the limit 60, while a
        // length of 200 exceeds the 60 bytes left and gives 100. Comparing before adding avoids an
        // overflow in 32 bits.
        STChunkReader reader{&buffer, dwLength < dwLeft ? dwStart + dwLength : pStream->cbUsed, false};
        if (!reader.ReadString(name))
            name.Clear();
    }
    /* The cursor ends where the block's length says, never past the data and never before
     * the length word that was read. */
    const uint64_t nEnd = uint64_t(dwStart) + (dwLength < 4 ? 4 : dwLength);
    // The sum is made in 64 bits: from 40, a length of 0xFFFFFFFF would wrap to 39 in 32 bits and
    // move the cursor backwards. A length of 2 counts as 4 and gives 44. The cursor moves even
    // when no name could be read, so that the caller does not meet the same block again.
    pStream->dwCursor = nEnd < pStream->cbUsed ? DWORD(nEnd) : pStream->cbUsed;
    if (name.IsEmpty()) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_LIST, TEST_NO_LIST_ARGUMENT);
        return nullptr;
    }
    // Only the name is taken from the block. The list itself is loaded by that designation, and
    // the remaining bytes are skipped by the cursor.
    return LoadVmData(name.Text(), nullptr, pError, TRUE, FALSE);
}

IXTestListObject *CXTestRunner::LoadListByName(const WCHAR *pszName, CXError *pError)
{
    if (IsEmpty(pszName)) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_LIST, TEST_NO_LIST_ARGUMENT);
        return nullptr;
    }
    return LoadVmData(pszName, nullptr, pError, TRUE, FALSE);
}

// Clears the references held in the queues and running tests, then retires the list. It does not
// take the list out of m_lists, m_aside or m_pRunList; that is left to the caller.
void CXTestRunner::DestroyList(CXRunList *pList)
{
    /* Nothing queued may point into a list that goes: an expected element of it is dropped,
     * and owners in it are forgotten. */
    auto inList = [pList](const CXRunCase *pTest) { return pTest && pTest->List() == pList; };
    for (auto it = m_expected.begin(); it != m_expected.end();) {
        // An element that points into the list is dropped whole, since ResolveElement would hand
        // out its group and test. An element of another list that was merely queued by a test of
        // this one stays and loses its owner.
        if (it->pGroup && it->pGroup->List() == pList) {
            it = m_expected.erase(it);
            continue;
        }
        if (inList(it->pOwner))
            it->pOwner = nullptr;
        ++it;
    }
    for (STBoxAnswer &answer : m_answers)
        if (inList(answer.pOwner))
            answer.pOwner = nullptr;
    // erase returns the entry after the one removed, so the iterator advances only when nothing
    // was erased.
    for (auto it = m_running.begin(); it != m_running.end();)
        it = inList(*it) ? m_running.erase(it) : it + 1;
    if (inList(m_pDirectTest))
        m_pDirectTest = nullptr;
    Retire(pList);
}

/* ---- Run parameters ---------------------------------------------------------------------- */

int CXTestRunner::OpenParamBlock(const WCHAR *pszSection)
{
    CXParamBlock::STOpenResult result;
    if (!CXParamBlock::Open(pszSection, result))
        return 0;
    // Opening may succeed without giving parameters. The answer is then still 1, and the
    // parameters, block and flags already in place stay untouched.
    if (result.params) {
        m_bResultsRefused = false;
        m_pParams = std::move(result.params);
        m_pBlock = std::move(result.block);
        m_bDestroyList = result.bDestroyList;
    }
    return 1;
}

void CXTestRunner::UseRunParams(std::unique_ptr<CXRunParams> params, bool bDestroyList)
{
    m_pParams = std::move(params);
    // These parameters do not come from a block, so one left by an earlier OpenParamBlock is
    // dropped. Null parameters are allowed and leave the runner with none.
    m_pBlock.reset();
    m_bResultsRefused = false;
    m_bDestroyList = bDestroyList;
    if (m_pParams)
        m_pParams->Apply();
}

void CXTestRunner::RequestMode2WithPath(const WCHAR *pszPath)
{
    // Parameters already present win: neither the run mode nor the results path of a run already
    // set up is changed.
    if (m_pParams)
        return;
    m_pParams.reset(new (std::nothrow) CXRunParams());
    if (!m_pParams)
        return;
    m_pParams->m_dwRunMode = RUN_MODE_LIST;
    m_pParams->m_resultsPath.Assign(pszPath);
    m_pParams->Apply();
}

void CXTestRunner::RequestMode2() { RequestMode2WithPath(nullptr); }

void CXTestRunner::ReleaseRunParams()
{
    // Only a list run's parameters are dropped. Those of the default mode stay, and
    // AnswerMessageBox depends on them.
    if (m_pParams && m_pParams->m_dwRunMode == RUN_MODE_LIST)
        m_pParams.reset();
}

int CXTestRunner::IsRunMode2() { return m_pParams && m_pParams->m_dwRunMode == RUN_MODE_LIST ? 1 : 0; }

int CXTestRunner::IsRunMode1() { return m_pParams && m_pParams->m_dwRunMode == RUN_MODE_DEFAULT ? 1 : 0; }

// Without parameters nothing counts as done. Outside list mode the answer is 1 at once; in list
// mode it is 1 only when no list is left to run and none to destroy, which is the opposite of
// HasPendingList.
int CXTestRunner::IsRunDone()
{
    if (!m_pParams)
        return 0;
    if (m_pParams->m_dwRunMode != RUN_MODE_LIST)
        return 1;
    return m_pParams->m_listToRun.IsEmpty() && !m_bDestroyList ? 1 : 0;
}

int CXTestRunner::HasPendingList()
{
    return m_pParams && m_pParams->m_dwRunMode == RUN_MODE_LIST &&
                   (m_bDestroyList || !m_pParams->m_listToRun.IsEmpty())
               ? 1
               : 0;
}

/* ---- Results ----------------------------------------------------------------------------- */

void CXTestRunner::CloseWriter()
{
    if (!m_pWriter)
        return;
    m_pWriter->Close();
    // Asked after Close, so that a failure while closing is counted, and before the writer goes.
    // Once m_bResultsCut is set, later failures do not replace the first error.
    if (!m_bResultsCut && m_pWriter->WriteFailed(&m_resultsCutError))
        m_bResultsCut = true;
    m_pWriter.reset();
}

BOOL CXTestRunner::OpenResultFile(const WCHAR *pszPath, CXError *pError)
{
    // The previous file is closed before the new one is tried, so a failed open leaves no writer
    // at all. The write methods test m_pWriter and then do nothing.
    CloseWriter();
    m_pWriter.reset(new (std::nothrow) CXXmlWriter(GetGlueObjectFactory()));
    if (!m_pWriter && pError)
        pError->SetNotEnoughMemory(&gstComponentDesc);
    if (m_pWriter && m_pWriter->OpenResultFile(pszPath, pError))
        return TRUE;
    if (m_pWriter)
        m_pWriter->Close();
    m_pWriter.reset();
    return FALSE;
}

void CXTestRunner::WriteTextElement(DWORD dwElement, const WCHAR *pszText, IXZezadContext *pContext, int nLine)
{
    if (!m_pWriter)
        return;
    m_pWriter->BeginElement(dwElement, nullptr);
    m_pWriter->BeginElement(XML_LABEL, pszText);
    if (pContext)
        m_pWriter->WritePosition(pContext, FALSE, nLine);
    m_pWriter->EndElement(dwElement);
}

// The arguments after dwMessageId have to match, in number and type, what the message text
// expects; the compiler cannot check them.
void CXTestRunner::WriteMessageElement(DWORD dwElement, IXZezadContext *pContext, int nLine, DWORD dwMessageId, ...)
{
    if (!m_pWriter)
        return;
    CXWideBuffer text;
    va_list args;
    va_start(args, dwMessageId);
    bFormatMessageByIdV(&gstComponentDesc, dwMessageId, &text, args);
    va_end(args);
    WriteTextElement(dwElement, text.Text(), pContext, nLine);
}

// The innermost running test comes first, then the test run directly. The context is lent without
// a reference added, so the caller must not release it.
IXZezadContext *CXTestRunner::GroupContextOfCurrentTest() const
{
    CXRunCase *pTest = CurrentTest();
    if (!pTest)
        pTest = m_pDirectTest;
    return pTest && pTest->Group() ? pTest->Group()->m_pContext : nullptr;
}

void CXTestRunner::WriteErrors(CXRunCase *pTest)
{
    if (!m_pWriter || !pTest)
        return;
    // Answers still queued under this test were never asked for by a message box. One gets a
    // message of its own; more are reported together with their number.
    int nAnswers = 0;
    for (const STBoxAnswer &answer : m_answers)
        if (answer.pOwner == pTest)
            ++nAnswers;
    IXZezadContext *pContext = pTest->Group() ? pTest->Group()->m_pContext : nullptr;
    if (nAnswers == 1)
        WriteMessageElement(XML_ERROR, pContext, -1, MSG_ONE_ANSWER_LEFT);
    else if (nAnswers > 1)
        WriteMessageElement(XML_ERROR, pContext, -1, MSG_ANSWERS_LEFT, nAnswers);
    // Goes from the newest element to the oldest. The elements are only reported here and stay in
    // the queue.
    for (auto it = m_expected.rbegin(); it != m_expected.rend(); ++it) {
        if (it->pOwner != pTest)
            continue;
        CXWideBuffer text;
        bFormatMessageById(&gstComponentDesc, MSG_ELEMENT_NOT_MET, &text, it->name.Text());
        m_pWriter->BeginElement(XML_ERROR, nullptr);
        m_pWriter->BeginElement(XML_LABEL, text.Text());
        STPositionValues values;
        values.pszLabel = it->label.IsEmpty() ? nullptr : it->label.Text();
        values.pszObjectName = it->objectName.IsEmpty() ? nullptr : it->objectName.Text();
        values.dwLine = it->dwLine;
        values.dwFile = it->dwFile;
        values.dwBlock = it->dwBlock;
        values.nObjectId = it->nObjectId;
        m_pWriter->WritePositionValues(values);
        m_pWriter->EndElement(XML_ERROR);
    }
}

void CXTestRunner::EndPilot()
{
    IXLibShop *pFactory = GetGlueObjectFactory();
    if (!pFactory)
        return;
    // This error is local and goes nowhere: if the module or its export cannot be found, the call
    // simply ends.
    CXError error(&gstComponentDesc);
    HMODULE hModule = pFactory->GetModule(TEST_MODULE_PILOT, &error);
    if (!hModule)
        return;
    if (FARPROC pfn = GetProcAddressW(hModule, TEST_PILOT_EXPORT))
        reinterpret_cast<void (*)()>(pfn)();
}

/* ---- Queues and answers ------------------------------------------------------------------ */

CXRunCase *CXTestRunner::CurrentTest() const { return m_running.empty() ? nullptr : m_running.back(); }

void CXTestRunner::QueueAnswer(int nMask, int nAnswer)
{
    try {
        // The current test is stored as owner, so that WriteErrors can charge an unused answer to
        // it. If memory runs out, the answer is dropped and the box gets its default.
        m_answers.push_back(STBoxAnswer{nMask, nAnswer, CurrentTest()});
    } catch (const std::bad_alloc &) {
    }
}

void CXTestRunner::QueueExpected(STExpectedElement &&element)
{
    try {
        m_expected.push_back(std::move(element));
    } catch (const std::bad_alloc &) {
    }
}

// Returns 0 when the box is not answered here, which is the case outside the default run mode, and
// 1 when it was handled.
int CXTestRunner::AnswerMessageBox(int nType, int *pnAnswer)
{
    if (!m_pParams || m_pParams->m_dwRunMode != RUN_MODE_DEFAULT || !pnAnswer)
        return 0;
    if (nType == -2)
        nType = -1;
    // Only the oldest answer is considered, and all bits of its mask must be present in nType.
    // Mask 48 fits type 52, as 52 & 48 is 48, but not type 16. Type -1 has every bit set and fits
    // any mask, which is why -2 is turned into -1 above. An answer that does not fit stays queued.
    if (!m_answers.empty() && (nType & m_answers.front().nMask) == m_answers.front().nMask) {
        *pnAnswer = m_answers.front().nAnswer;
        m_answers.pop_front();
        return 1;
    }
    // The defaults compare the whole value and not single bits: type 4 is answered with 6, but
    // type 52 matches no case.
    switch (nType) {
    case 1:
    case 16:
    case 48:
    case 64:
        *pnAnswer = kMessageBoxOk;
        break;
    case 3:
    case 4:
        *pnAnswer = kMessageBoxYes;
        break;
    // The caller's value is left as it was although the return is still 1, so it has to be set
    // before the call.
    default:
        break;
    }
    return 1;
}

// The running test's resolver is asked first; only when there is none, or it declines the name,
// does the queue of expected elements decide. The outputs are written only on success, and either
// may be null.
int CXTestRunner::ResolveElement(const WCHAR *pszName, IXTestGroupObject **ppGroup, void **ppTest, CXError *pError)
{
    const WCHAR *pszSafe = pszName ? pszName : u"";
    CXRunCase *pTest = CurrentTest();
    if (pTest && pTest->m_pResolver) {
        const WCHAR *pszTry = pszSafe;
        for (;;) {
            INT_PTR nValue = 0;
            const int nAnswer = pTest->m_pResolver->Resolve(pszTry, &nValue);
            if (nAnswer == RESOLVE_NOT_MINE)
                break;
            if (nAnswer == RESOLVE_TRY_REST) {
                // The part up to the first dot is cut off and the resolver is asked again: "a.b.c"
                // becomes "b.c", then "c". Each round shortens the name, so the loop ends at the
                // latest with the error for a missing dot.
                const WCHAR *pDot = pszTry;
                while (*pDot && *pDot != u'.')
                    ++pDot;
                if (!*pDot) {
                    if (pError)
                        TestSetError(pError, ERR_TEST_NO_DOT, pszTry);
                    return 0;
                }
                pszTry = pDot + 1;
                continue;
            }
            STResolvedHandle *pHandle = nullptr;
            try {
                // The test owns the handle through m_handles; the machine gets a plain pointer
                // that it must not free and that is valid only as long as the test keeps the
                // record.
                pTest->m_handles.push_back(std::unique_ptr<STResolvedHandle>(new STResolvedHandle{nValue, pTest}));
                pHandle = pTest->m_handles.back().get();
            } catch (const std::bad_alloc &) {
                if (pError)
                    pError->SetNotEnoughMemory(&gstComponentDesc);
                return 0;
            }
            if (ppGroup)
                *ppGroup = pTest->Group();
            if (ppTest)
                *ppTest = pHandle; /* a record the machine hands back, not an object it calls */
            return 1;
        }
    }
    if (m_expected.empty()) {
        if (pError)
            TestSetError(pError, ERR_TEST_NO_EXPECTED, 0);
        return 0;
    }
    // Elements must be met in the order they were queued, so only the front one is compared. Its
    // last part counts: an expected "Form.Grid.Cell" is met by "Cell", but not by "Grid.Cell". A
    // mismatch leaves it in the queue, where WriteErrors can still report it.
    const STExpectedElement &oldest = m_expected.front();
    const WCHAR *pszExpected = oldest.name.Text();
    const WCHAR *pszLast = pszExpected;
    for (const WCHAR *p = pszExpected; *p; ++p)
        if (*p == u'.')
            pszLast = p + 1;
    if (!SameName(pszLast, pszSafe)) {
        if (pError)
            TestSetError(pError, ERR_TEST_OTHER_EXPECTED, pszSafe, pszExpected);
        return 0;
    }
    if (ppGroup)
        *ppGroup = oldest.pGroup;
    /* The machine calls the test through the interface it is given: the address of the
     * component's own class would lead it to another table. */
    if (ppTest)
        *ppTest = oldest.pTest ? static_cast<IXTestCaseObject *>(oldest.pTest) : nullptr;
    // Removed last, because oldest refers to this very entry and the group and test are read from
    // it above.
    m_expected.pop_front();
    return 1;
}

void CXTestRunner::CheckTargetName(const WCHAR *pszName)
{
    CXRunCase *pTest = CurrentTest();
    if (!pTest)
        pTest = m_pDirectTest;
    if (!pTest || !pTest->List() || !SameName(pszName, pTest->List()->m_target.Text()))
        return;
    // With m_dwFlagA set the closing is only noted on the test; otherwise it goes into the results
    // as information.
    if (pTest->m_dwFlagA)
        pTest->m_bTargetClosed = true;
    else
        WriteMessageElement(XML_INFO, nullptr, -1, MSG_TARGET_CLOSED, pszName ? pszName : u"");
}

// Answers 2 for a window with a name or when no results are being written, 1 when the oldest
// expected element is the login window, and 0 after the results have been closed with a note. The
// expected element is only looked at, not removed.
int CXTestRunner::OnLoginWindow(WCHAR *pszWindowName)
{
    if (pszWindowName && pszWindowName[0])
        return 2;
    if (!m_expected.empty() && SameName(m_expected.front().name.Text(), TEST_LOGIN_WINDOW))
        return 1;
    if (!m_pWriter)
        return 2;
    // The note has to be written before CloseWriter, since without a writer it would be lost.
    WriteMessageElement(XML_INFO, nullptr, -1, MSG_LOGIN_WINDOW);
    CloseWriter();
    return 0;
}

void CXTestRunner::ReportEvent()
{
    if (gTestSettings.dwRunMode != RUN_MODE_DEFAULT)
        return;
    WriteMessageElement(XML_INFO, GroupContextOfCurrentTest(), -1, MSG_REPORT_EVENT);
}

void CXTestRunner::ReportText(IXTestItem *pItem, IXZezadRunContext *pContext)
{
    if (!pItem)
        return;
    WriteTextElement(XML_INFO, pItem->Text(), pContext, pItem->Line());
}

void CXTestRunner::BuildComposedName(IXTestObject *pObject, CXWideBuffer &name)
{
    name.Clear();
    if (!pObject)
        return;
    name.Assign(pObject->Name());
    IXTestObject *pOwner = pObject->Owner();
    // Each owner goes in front: an object C owned by B, itself owned by A, becomes "B:C" and then
    // "A:B:C". The limit ends the walk if the owners form a loop.
    for (int i = 0; pOwner && i < int(kOwnerChainMax); ++i, pOwner = pOwner->Owner()) {
        CXWideBuffer joined;
        // Joined in a separate buffer, because the old name is itself one of the parts being read.
        joined.AssignConcat3(pOwner->Name(), u":", name.Text());
        name.TakeFrom(joined);
    }
}

void CXTestRunner::ComposeName(IXTestObject *pObject)
{
    CXWideBuffer name;
    BuildComposedName(pObject, name);
}

void CXTestRunner::CheckComposedName(IXTestObject *pObject)
{
    CXWideBuffer name;
    BuildComposedName(pObject, name);
    CheckTargetName(name.Text());
}

// Maps each list's target to the name the list has in the project. The old map is cleared first,
// so a null project leaves it empty.
void CXTestRunner::BuildTargetMap(IXTestProject *pProject)
{
    m_targets.Clear();
    if (!pProject)
        return;
    const int nCount = pProject->ListCount();
    for (int i = 0; i < nCount; ++i) {
        const WCHAR *pszName = pProject->ListName(i);
        if (IsEmpty(pszName))
            continue;
        CXError error(&gstComponentDesc);
        CXRunList *pList = LoadVmData(nullptr, pszName, &error, FALSE, FALSE);
        if (!pList)
            continue; /* its error is not the map's concern */
        // When two lists have the same target, the later one in the project's order replaces the
        // earlier. The name is stored before the list is deleted.
        m_targets.Add(pList->m_target.Text(), pszName);
        delete pList; /* read for its target only: never handed out, never queued */
    }
}

/* A results file that cannot be opened where the record names it (a folder in its place, a
 * place that cannot be written) fails the program start with nothing run, and the runs that
 * follow answer the same error: results never go silently to another file. */
INT_PTR CXTestRunner::OnProgramStart(IXZezadRunContext *pContext, INT_PTR nArgument)
{
    m_bResultsRefused = false;
    if (gTestSettings.dwRunMode == RUN_MODE_DEFAULT && !gTestSettings.resultsPath.IsEmpty()) {
        CXError error(&gstComponentDesc);
        if (!OpenResultFile(gTestSettings.resultsPath.Text(), &error)) {
            // The error is copied because the local one ends with this block, while the later runs
            // still have to answer with it.
            m_resultsRefusedError.CopyFrom(error);
            m_bResultsRefused = true;
            return 0;
        }
    }
    // Answers 1 without running anything when a list is waiting, when there is no context, or when
    // the context has no program start block. Otherwise the block's own result is the answer.
    if (HasPendingList() || !pContext || !pContext->HasBlock(0, ZEVENT_PROGRAM_START))
        return 1;
    CXError error(&gstComponentDesc);
    return pContext->ExecuteBlock(0, ZEVENT_PROGRAM_START, nArgument, &error, FALSE);
}
