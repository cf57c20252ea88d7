/*
 * Candidate lists and resolution results: reference counting with a second holder, copies and
 * the messages they share, the choice of the best candidate, the cycle protocol (kept, dropped,
 * carried and deferred candidates), the text operations, the result's own message, and the
 * static types of steps by kind.
 */
#include "CodegenFixture.h"

#include "analysis/ComponentType.h"
#include "analysis/ResolutionResult.h"
#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "session/CompiledUnit.h"
#include "frontend/TreeStore.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/* A recorded message whose category can be chosen (the best-candidate rule reads it). */
CXRecordedMessage *Message(DWORD dwNumber, DWORD dwCategory = 0)
{
    auto *p = new CXRecordedMessage(dwNumber, 6, 2, u"");
    if (dwCategory)
        p->m_dwCategory = dwCategory;
    return p;
}

/* A candidate with one step of the kind and, optionally, a pending message (the list takes a
 * reference; the creator's is dropped). */
CXPathComponentList *Candidate(CXResolutionResult &result, int nKind, IXCompileMessage *pMessage = nullptr)
{
    CXPathComponentList *p = result.NewCandidate();
    p->AppendComponent(nKind, u"n", nullptr);
    if (pMessage) {
        AddPendingItem(p, pMessage);
        pMessage->Release();
    }
    return p;
}

bool bLateBound(int nKind) { return nKind == PC_LATE_BOUND || nKind == PC_LATE_BOUND_CALL; }

/* A step text's units; null reads as empty, as every reader of a step takes it. */
std::u16string Text(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(); }

using CandidateListTest = VmFixture;

} // namespace

TEST_F(CandidateListTest, AListHeldByTheCacheSurvivesItsReleaseAndCopiesShareTheMessageUnless1010)
{
    CXPathComponentList *pList = CXPathComponentList::New(TRUE, FALSE, TRUE);
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(pList->nListFlags, LIST_FLAG_WRITE | LIST_FLAG_THIRD);
    EXPECT_EQ(pList->nCurrent, -1);
    CAny *pValue = NewConstantObject();
    ASSERT_NE(pList->AppendComponent(PC_CONSTANT, u"Pi", pValue), nullptr);
    EXPECT_EQ(pList->nListFlags & LIST_FLAG_CHANGED, LIST_FLAG_CHANGED);
    ASSERT_TRUE(pList->AddPair(7, pList));
    ASSERT_NE(pList->AppendComponent(PC_LOCAL, u"x", nullptr), nullptr);
    EXPECT_EQ(pList->nCurrent, 1);
    EXPECT_EQ(pList->At(1)->stType.wKind, TYPEKIND_UNDETERMINED);

    pList->AddRef(); /* the cache's reference */
    pList->Release();
    EXPECT_EQ(pList->nRefCount, 1);
    EXPECT_EQ(std::u16string(pList->At(0)->pszName), u"Pi");

    /* The first message stays; a second one is left as it was. */
    CXRecordedMessage *p307 = Message(307), *p999 = Message(999);
    AddPendingItem(pList, p307);
    AddPendingItem(pList, p999);
    EXPECT_EQ(pList->pPendingError, p307);
    EXPECT_EQ(p307->m_nRef, 2u);
    EXPECT_EQ(p999->m_nRef, 1u);

    CXPathComponentList *pCopy = CXPathComponentList::New(FALSE, FALSE, FALSE);
    ASSERT_TRUE(pCopy->CopyFrom(pList));
    EXPECT_EQ(pCopy->Count(), 2);
    EXPECT_EQ(pCopy->nCurrent, 1);
    EXPECT_EQ(pCopy->pPendingError, p307);
    EXPECT_EQ(p307->m_nRef, 3u);
    EXPECT_EQ(std::u16string(pCopy->At(0)->pszName), u"Pi");
    EXPECT_EQ(pValue->nRefCount, 2u);
    ASSERT_NE(pCopy->At(0)->pPairs, nullptr);
    EXPECT_EQ(pCopy->At(0)->pPairs->GetCount(), 1);
    EXPECT_EQ(pCopy->At(1)->pPairs, nullptr);

    CXRecordedMessage *p1010 = Message(1010);
    CXPathComponentList *pWith1010 = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pWith1010->AppendComponent(PC_LOCAL, u"y", nullptr);
    AddPendingItem(pWith1010, p1010);
    CXPathComponentList *pCopy1010 = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pCopy1010->CopyFrom(pWith1010);
    EXPECT_EQ(pCopy1010->pPendingError, nullptr);

    pCopy1010->Release();
    pWith1010->Release();
    p1010->Release();
    pCopy->Release();
    pList->Release(); /* the texts, the pairs and the value reference go once (ASan) */
    EXPECT_EQ(p307->m_nRef, 1u);
    p307->Release();
    p999->Release();
}

TEST_F(CandidateListTest, ReallocTextReturnsItsOwnTextUntouched)
{
    WCHAR *psz = CXPathComponentList::DuplicateText(u"abc");
    EXPECT_EQ(CXPathComponentList::ReallocText(psz, psz), psz);
    EXPECT_EQ(std::u16string(psz), u"abc");
    psz = CXPathComponentList::ReallocText(psz, u"longer text");
    EXPECT_EQ(std::u16string(psz), u"longer text");
    EXPECT_EQ(CXPathComponentList::ReallocText(psz, nullptr), nullptr);
    EXPECT_EQ(CXPathComponentList::DuplicateText(nullptr), nullptr);

    /* ResetCurrent and InsertComponentBefore keep the current step where it was. */
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pList->AppendComponent(77, u"a", nullptr);
    pList->At(0)->stType.wKind = 8;
    pList->ResetCurrent(13, u"b", pList);
    EXPECT_EQ(pList->At(0)->nKind, 13);
    EXPECT_EQ(std::u16string(pList->At(0)->pszName), u"b");
    EXPECT_EQ(pList->At(0)->stType.wKind, TYPEKIND_UNDETERMINED);
    EXPECT_EQ(pList->InsertComponentBefore(75, u"", nullptr), 0);
    EXPECT_EQ(pList->nCurrent, 1);
    EXPECT_EQ(pList->CurrentKind(), 13);
    pList->Release();
}

TEST_F(CandidateListTest, CopiedStepTextsOutliveTheirSourceAndAReplacedOneLeavesTheOthers)
{
    CXPathComponentList *pSource = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pSource->AppendComponent(PC_LOCAL, u"compteur", nullptr);
    pSource->AppendComponent(PC_LATE_BOUND, nullptr, nullptr);
    CXPathComponentList *apCopies[3] = {};
    for (CXPathComponentList *&p : apCopies) {
        p = CXPathComponentList::New(FALSE, FALSE, FALSE);
        ASSERT_TRUE(p->CopyFrom(pSource));
    }
    /* The source goes first: every copy still reads its texts (ASan would see a freed one). */
    pSource->Release();
    for (CXPathComponentList *p : apCopies) {
        EXPECT_EQ(std::u16string(p->At(0)->pszName), u"compteur");
        EXPECT_EQ(p->At(1)->pszName, nullptr);
    }
    /* A late-bound member joins its text in one copy only; a reset renames in another. */
    STPathComponent *pStep = apCopies[0]->At(0);
    WCHAR *pszOwn = pStep->pszName;
    EXPECT_EQ(CXPathComponentList::ReplaceStepText(pszOwn, pszOwn), pszOwn);
    pStep->pszName = CXPathComponentList::ReplaceStepText(pStep->pszName, u"compteur.valeur");
    apCopies[1]->nCurrent = 0;
    apCopies[1]->ResetCurrent(PC_LATE_BOUND, u"autre", nullptr);
    EXPECT_EQ(std::u16string(apCopies[0]->At(0)->pszName), u"compteur.valeur");
    EXPECT_EQ(std::u16string(apCopies[1]->At(0)->pszName), u"autre");
    EXPECT_EQ(std::u16string(apCopies[2]->At(0)->pszName), u"compteur");
    /* A copy of a copy shares on; null replaces a text by none. */
    CXPathComponentList *pSecond = CXPathComponentList::New(FALSE, FALSE, FALSE);
    ASSERT_TRUE(pSecond->CopyFrom(apCopies[2]));
    apCopies[2]->At(0)->pszName = CXPathComponentList::ReplaceStepText(apCopies[2]->At(0)->pszName, nullptr);
    EXPECT_EQ(apCopies[2]->At(0)->pszName, nullptr);
    EXPECT_EQ(std::u16string(pSecond->At(0)->pszName), u"compteur");
    for (CXPathComponentList *p : apCopies)
        p->Release();
    pSecond->Release();
}

TEST_F(CandidateListTest, LateBoundStepsOfOneNameShareItsTextAndOtherNamesKeepTheirOwn)
{
    /* More names than the kept texts have places, so names meet in one place and push each
     * other out while steps still hold them; near names differ in one unit or in length. */
    std::vector<std::u16string> aNames = {u"appel", u"appeL", u"appel2", u"appe", u""};
    for (int i = 0; i < 3000; ++i) {
        const std::string number = std::to_string(i);
        aNames.push_back(u"routine_" + std::u16string(number.begin(), number.end()));
    }
    std::vector<CXPathComponentList *> aFirst, aSecond;
    for (const auto &name : aNames) {
        aFirst.push_back(CXPathComponentList::New(FALSE, TRUE, FALSE));
        ASSERT_NE(aFirst.back()->AppendComponent(PC_LATE_BOUND_CALL, name.c_str(), nullptr), nullptr);
    }
    for (const auto &name : aNames) {
        aSecond.push_back(CXPathComponentList::New(FALSE, FALSE, FALSE));
        ASSERT_NE(aSecond.back()->AppendComponent(PC_LATE_BOUND, name.c_str(), nullptr), nullptr);
    }
    for (size_t i = 0; i < aNames.size(); ++i) {
        EXPECT_EQ(std::u16string(aFirst[i]->At(0)->pszName), aNames[i]);
        EXPECT_EQ(std::u16string(aSecond[i]->At(0)->pszName), aNames[i]);
    }

    /* Two calls of one name in a row share one text; another name has its own. */
    CXPathComponentList *apCalls[3] = {};
    const char16_t *apszCalls[3] = {u"appel", u"appel", u"appeler"};
    for (int i = 0; i < 3; ++i) {
        apCalls[i] = CXPathComponentList::New(FALSE, TRUE, FALSE);
        ASSERT_NE(apCalls[i]->AppendComponent(PC_LATE_BOUND_CALL, apszCalls[i], nullptr), nullptr);
    }
    EXPECT_EQ(apCalls[0]->At(0)->pszName, apCalls[1]->At(0)->pszName);
    EXPECT_NE(apCalls[0]->At(0)->pszName, apCalls[2]->At(0)->pszName);
    EXPECT_EQ(std::u16string(apCalls[2]->At(0)->pszName), u"appeler");

    /* Each holder lets go in its own time: the texts stay readable to the last (ASan sees a
     * text freed early, freed twice or never freed). */
    apCalls[0]->Release();
    EXPECT_EQ(std::u16string(apCalls[1]->At(0)->pszName), u"appel");
    for (CXPathComponentList *p : aSecond)
        p->Release();
    for (size_t i = 0; i < aNames.size(); ++i)
        EXPECT_EQ(std::u16string(aFirst[i]->At(0)->pszName), aNames[i]);
    for (CXPathComponentList *p : aFirst)
        p->Release();
    apCalls[1]->Release();
    apCalls[2]->Release();
}

TEST_F(CandidateListTest, AOneStepListMadeAtOnceIsTheListNewAndAppendComponentMake)
{
    /* Each row first leaves a used list in the pool (a written step, a pending message), which
     * the next list made is likely to be, then makes the step both ways and compares them word
     * by word, a late-bound name's text by address (both share the name's kept text), any
     * other by its units (the general append makes a text of its own).  The general list goes
     * first, so that a text dropped too early or twice is seen (ASan). */
    const WORD awPosition[4] = {12, 13, 4, 9};
    int nTarget = 0;
    struct {
        int nKind;
        const char16_t *pszName;
        void *pTarget;
        const WORD *pPosition;
        BOOL bFlag0, bFlag1;
    } const aRows[] = {
        {PC_LATE_BOUND_CALL, u"appel", nullptr, awPosition, FALSE, TRUE},
        {PC_LATE_BOUND_CALL, u"appel", nullptr, awPosition, FALSE, TRUE},
        {PC_LATE_BOUND, u"appel", nullptr, nullptr, TRUE, FALSE},
        {PC_LATE_BOUND, u"Autre_routine", nullptr, awPosition, TRUE, TRUE},
        {PC_LATE_BOUND_CALL, u"", nullptr, nullptr, FALSE, FALSE},
        {PC_LATE_BOUND, nullptr, nullptr, awPosition, FALSE, TRUE},
        /* A name met for the first time, a local or a host meaning, twice over: the second
         * shares the text the first left kept, and a late-bound step of the same name too. */
        {PC_LOCAL, u"compteur", &nTarget, awPosition, FALSE, FALSE},
        {PC_LOCAL, u"compteur", &nTarget, nullptr, TRUE, TRUE},
        {PC_LATE_BOUND_CALL, u"compteur", nullptr, awPosition, FALSE, TRUE},
        {PC_HOST_CLASS, u"Client", &nTarget, awPosition, TRUE, FALSE},
        {PC_ELEMENT_NAMESPACE, nullptr, &nTarget, nullptr, FALSE, TRUE},
        {PC_QUALIFIED_SINGLE, u"", nullptr, nullptr, FALSE, FALSE},
    };
    for (const auto &row : aRows) {
        SCOPED_TRACE("row " + std::to_string(&row - aRows));
        CXPathComponentList *pUsed = CXPathComponentList::New(TRUE, TRUE, TRUE);
        STPathComponent *pOld = pUsed->AppendComponentEx(PC_LATE_BOUND, 7, pUsed);
        ASSERT_NE(pOld, nullptr);
        pOld->nFlags = 3;
        pOld->nOffsetBase = 40;
        pOld->pOperand = pUsed;
        std::memcpy(pOld->stPosition, awPosition, sizeof(awPosition));
        AddPendingItem(pUsed, Message(801));
        pUsed->pPendingError->Release();
        pUsed->Release();

        CXPathComponentList *pMade =
            bLateBound(row.nKind)
                ? CXPathComponentList::NewLateBoundStep(row.nKind, row.pszName, row.pPosition, row.bFlag0, row.bFlag1)
                : CXPathComponentList::NewOneStep(row.nKind, row.pszName, row.pTarget, row.pPosition, row.bFlag0,
                                                  row.bFlag1);
        CXPathComponentList *pGeneral = CXPathComponentList::New(row.bFlag0, row.bFlag1, FALSE);
        ASSERT_NE(pMade, nullptr);
        ASSERT_NE(pGeneral->AppendComponent(row.nKind, row.pszName, row.pTarget), nullptr);
        if (row.pPosition)
            std::memcpy(pGeneral->At(0)->stPosition, row.pPosition, sizeof(awPosition));
        EXPECT_EQ(pMade->nListFlags, pGeneral->nListFlags);
        EXPECT_EQ(pMade->Count(), 1);
        EXPECT_EQ(pMade->nCurrent, pGeneral->nCurrent);
        EXPECT_EQ(pMade->nRefCount, 1);
        EXPECT_EQ(pMade->pPendingError, nullptr);
        const STPathComponent *pStep = pMade->At(0);
        const STPathComponent *pExpected = pGeneral->At(0);
        EXPECT_EQ(pStep->nKind, pExpected->nKind);
        EXPECT_EQ(pStep->stType.wKind, pExpected->stType.wKind);
        EXPECT_EQ(pStep->stType.payload, pExpected->stType.payload);
        if (bLateBound(row.nKind)) {
            EXPECT_EQ(pStep->pszName, pExpected->pszName);
        }
        EXPECT_EQ(Text(pStep->pszName), Text(pExpected->pszName));
        EXPECT_EQ(pStep->pszName == nullptr, row.pszName == nullptr);
        EXPECT_EQ(pStep->pszAltName, nullptr);
        EXPECT_EQ(pStep->nValue, 0);
        EXPECT_EQ(pStep->nFlags, 0u);
        EXPECT_EQ(pStep->nMark, 0u);
        EXPECT_EQ(pStep->pTarget, row.pTarget);
        EXPECT_EQ(pStep->pOperand, nullptr);
        EXPECT_EQ(std::memcmp(pStep->stPosition, pExpected->stPosition, sizeof(awPosition)), 0);
        EXPECT_EQ(pStep->pPairs, nullptr);
        EXPECT_EQ(pStep->nOffsetBase, 0u);
        EXPECT_EQ(pStep->stAttributes.pList, nullptr);
        pGeneral->Release();
        EXPECT_EQ(Text(pStep->pszName), Text(row.pszName));
        pMade->Release();
    }
}

TEST_F(CandidateListTest, TheBestCandidateIsTheFirstWithoutErrorElseByTheMessageRule)
{
    enum { OK = 0, E307 = 1, E500 = 2, EKIND = 3 };
    const struct {
        const char *pszCase;
        std::vector<std::pair<int, int>> candidates; /* kind, message */
        int nExpected;                               /* index, -1 none */
    } kCases[] = {
        {"none", {}, -1},
        {"error-free first", {{8, E307}, {13, OK}, {77, OK}}, 1},
        {"all 307: the first", {{8, E307}, {13, E307}}, 0},
        {"a later number other than 307", {{8, E307}, {13, E307}, {77, E500}}, 2},
        {"a later kind word 0x10000", {{8, E307}, {13, EKIND}}, 1},
        {"a first that is not 307 and a later one", {{8, E500}, {13, E500}}, 1},
        {"an error-free 112 is F", {{112, OK}, {8, E307}}, 0},
        {"an error-free 112 loses to a later other number", {{112, OK}, {8, E500}}, 1},
        {"a plain error-free candidate beats a 113", {{113, OK}, {8, OK}}, 1},
    };
    for (const auto &c : kCases) {
        CXResolutionResult result;
        std::vector<CXPathComponentList *> lists;
        for (const auto &row : c.candidates) {
            IXCompileMessage *pMessage = nullptr;
            if (row.second == E307)
                pMessage = Message(307);
            else if (row.second == E500)
                pMessage = Message(500);
            else if (row.second == EKIND)
                pMessage = Message(307, 0x10000);
            lists.push_back(Candidate(result, row.first, pMessage));
        }
        EXPECT_EQ(result.BestCandidate(), c.nExpected < 0 ? nullptr : lists[c.nExpected]) << c.pszCase;
    }
}

TEST_F(CandidateListTest, ACycleKeepsCarriesAndDefersCandidates)
{
    CXResolutionResult result;
    CXPathComponentList *pKept = Candidate(result, 8);
    CXPathComponentList *pDropped = Candidate(result, 13);
    CXPathComponentList *pCarried = Candidate(result, 112);
    CXPathComponentList *pDeferredClean = Candidate(result, 77);
    CXPathComponentList *pDeferredError = Candidate(result, 91);
    pDropped->AddRef(); /* watched from outside */

    result.BeginCycle();
    EXPECT_EQ(result.CandidateCount(), 5); /* the previous array while open */
    EXPECT_EQ(result.aCurrent.GetCount(), 5);
    EXPECT_EQ(result.aCurrent.GetPtr(0), nullptr);
    EXPECT_EQ(pKept->nListFlags & LIST_FLAG_CHANGED, 0u);
    CXRecordedMessage *pMessage = Message(500);
    AddPendingItem(pDeferredError, pMessage);
    pMessage->Release();
    EXPECT_TRUE(result.KeepCandidate(0, FALSE));
    EXPECT_TRUE(result.KeepCandidate(4, TRUE));
    EXPECT_TRUE(result.KeepCandidate(3, TRUE));
    CXPathComponentList *pFork = result.ForkCandidate(0);
    ASSERT_NE(pFork, nullptr);
    pFork->AppendComponent(48, u"member", nullptr);
    result.EndCycle();

    /* error-free deferred first, then the kept and forked, the deferred with an error, and the
     * carried 112 last; the dropped one went (only the outside reference is left). */
    const std::vector<CXPathComponentList *> expected = {pDeferredClean, pKept, pFork, pDeferredError, pCarried};
    ASSERT_EQ(result.CandidateCount(), int(expected.size()));
    for (int i = 0; i < result.CandidateCount(); ++i)
        EXPECT_EQ(result.Candidate(i), expected[i]) << i;
    EXPECT_EQ(pKept->nRefCount, 1);
    EXPECT_EQ(pCarried->nRefCount, 1);
    EXPECT_EQ(pDropped->nRefCount, 1);
    EXPECT_EQ(pFork->Count(), 2);
    pDropped->Release();
}

TEST_F(CandidateListTest, HasResultDropsThePendingErrorOnlyWhenACandidateIsLeft)
{
    CXResolutionResult result;
    EXPECT_EQ(HasResult(&result), 0);
    CXRecordedMessage *pMessage = Message(504);
    result.SetPendingError(pMessage);
    EXPECT_EQ(HasResult(&result), 1); /* the failure is explained */
    EXPECT_EQ(result.pPendingError, pMessage);
    Candidate(result, 8);
    EXPECT_EQ(HasResult(&result), 1);
    EXPECT_EQ(result.pPendingError, nullptr);
    EXPECT_EQ(pMessage->m_nRef, 1u);
    pMessage->Release();

    /* A property step's access message 701 is dropped from a fork. */
    CXResolutionResult forks;
    CXPathComponentList *pProperty = Candidate(forks, 149, Message(701));
    CXPathComponentList *pOther = Candidate(forks, 8, Message(701));
    forks.BeginCycle();
    EXPECT_EQ(forks.ForkCandidate(0)->pPendingError, nullptr);
    EXPECT_NE(forks.ForkCandidate(1)->pPendingError, nullptr);
    forks.EndCycle();
    (void)pProperty;
    (void)pOther;

    /* A copy replaces the candidates and places each current step. */
    CXResolutionResult copy;
    Candidate(copy, 77);
    const WORD awWhere[4] = {3, 3, 7, 9};
    ASSERT_TRUE(copy.CopyFrom(&result, awWhere));
    ASSERT_EQ(copy.CandidateCount(), 1);
    EXPECT_EQ(copy.Candidate(0)->CurrentKind(), 8);
    EXPECT_EQ(copy.Candidate(0)->Current()->stPosition[3], 9);
}

TEST_F(CandidateListTest, StepTypesByKindThroughTheParameterMaps)
{
    const STHostSyntax aNoFlag[] = {{0, 16, nullptr, 0}, {0, 8, nullptr, 0}};
    const STHostSyntax aFlagged[] = {{0, 16, nullptr, 0}, {1, 121, nullptr, 0}, {1, 8, nullptr, 0}};
    const STHostFunctionDesc noFlag = {2, aNoFlag, 0, 0}, flagged = {3, aFlagged, 0, 0};
    const STHostConstantDesc constant121 = {121, 0, 0}, constant8 = {8, 5, 0}, constant200 = {200, 0, 0};
    const STHostElementDesc colon = {1, 2, 58, 0}, letterR = {1, 2, 82, 0}, at = {1, 2, 64, 0}, other = {1, 2, 76, 0};
    const CXTypeDesc text = {0x110, 0};
    CXVariableSymbol variable(u"v", &text, 0);
    const struct {
        int nKind;
        const void *pTarget;
        const void *pOperand;
        WORD wAnsi;
        WORD wWide;
    } kCases[] = {
        {2, nullptr, &constant121, 19, 16},
        {2, nullptr, &constant8, 8, 8},
        {2, nullptr, &constant200, 200, 200}, /* past the maps: kept */
        {13, &flagged, nullptr, 19, 16},
        {13, &noFlag, nullptr, 50, 50},
        {91, &colon, nullptr, 16, 16},
        {91, &letterR, nullptr, 31, 31},
        {91, &at, nullptr, 8, 8},
        {91, &other, nullptr, 19, 76},
        {8, &variable, nullptr, 16, 16}, /* the null flag is cleared */
        {24, nullptr, nullptr, 47, 47},
        {36, nullptr, nullptr, 31, 31},
        {143, nullptr, nullptr, 109, 109},
        {77, nullptr, nullptr, 50, 50},
    };
    for (const auto &c : kCases) {
        CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
        STPathComponent *pStep = pList->AppendComponent(c.nKind, u"s", const_cast<void *>(c.pTarget));
        pStep->pOperand = const_cast<void *>(c.pOperand);
        EXPECT_EQ(ComponentTypeCode(pList, 0, TRUE), c.wAnsi) << c.nKind;
        EXPECT_EQ(ComponentTypeCode(pList, 0, FALSE), c.wWide) << c.nKind;
        pStep->pTarget = nullptr; /* nothing borrowed is released */
        pList->Release();
    }
    EXPECT_EQ(gParamTypeMap8[121], 19);
    EXPECT_EQ(gParamTypeMap16[121], 16);
    EXPECT_EQ(gParamTypeMap16[104], 9);
    EXPECT_EQ(MapParamType(0x8079, TRUE), 0x8013);

    /* A class of the host context: kind 37 holding the class through one reference. */
    CXCompiledUnit *pUnit = new CXCompiledUnit(u"Client");
    pUnit->AddRef();
    CXPathComponentList *pList = CXPathComponentList::New(FALSE, FALSE, FALSE);
    pList->AppendComponent(148, u"Client", pUnit);
    CXTypeDesc desc = {0, 0};
    ComponentTypeDescriptor(pList, 0, &desc, FALSE);
    EXPECT_EQ(desc.wKind, 72);
    EXPECT_EQ(desc.pPayload(), pUnit);
    EXPECT_EQ(pUnit->m_nRefCount, 1u); /* kind 72 holds no reference of its payload */
    CXTypeDesc::Release(&desc);
    pList->Release();
    pUnit->ReleaseRef();
}
