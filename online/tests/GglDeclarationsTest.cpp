/*
 * kp180ggl.dll's declaration tables as the stand-in machine reads and uses them: the reader
 * accepts them and gives every type its own identifier, objects are made, copied and destroyed
 * through the type rows, functions are called through their overload rows with typed arguments
 * and hand their results back through the machine's call interface, getters deliver their
 * code's empty value, and an object's companion comes from the machine's service 9 (the same
 * object that answers the ask), once, and goes with the object.
 */
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

class GglDeclarationsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gLang.Bind(gVm.hVM));
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gLang.ClearLangLog();
        m_hComp = gVm.LoadComponent(u"kp180ggl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        char szError[256] = {};
        ASSERT_EQ(49, gLang.ReadDeclarations(m_hComp, szError, sizeof(szError))) << szError;
    }

    void TearDown() override
    {
        gLang.ClearLangLog();
        EXPECT_EQ(0, gLang.LiveArrays());
        gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        gVm.FreeComponent(m_hComp);
        EXPECT_EQ(0, gVm.LiveStringBlocks());
    }

    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(16);
        int n = gLang.GetResultLog(results.data(), 16);
        results.resize(size_t(n < 16 ? n : 16));
        return results;
    }

    static KpVmControl gVm;
    static KpVmLangControl gLang;
    HMODULE m_hComp = nullptr;
};

KpVmControl GglDeclarationsTest::gVm;
KpVmLangControl GglDeclarationsTest::gLang;

template <typename T>
T ValueOf(const STVmLangResult &result)
{
    T value{};
    std::memcpy(&value, result.ab, sizeof(T));
    return value;
}

TEST_F(GglDeclarationsTest, EveryTypeGetsItsOwnIdentifier)
{
    std::set<DWORD> ids;
    for (DWORD dwType : {166u, 170u, 319u, 341u, 427u, 510u, 512u}) {
        DWORD dwId = gLang.TypeIdOf(dwType);
        EXPECT_NE(0u, dwId) << dwType;
        ids.insert(dwId);
    }
    EXPECT_EQ(7u, ids.size());
    EXPECT_EQ(0u, gLang.TypeIdOf(0x100)); /* type number 10 has no row */
}

TEST_F(GglDeclarationsTest, ObjectsThroughTheTypeRows)
{
    INT_PTR pA = gLang.CreateObject(319); /* sfProduit */
    INT_PTR pB = gLang.CreateObject(319);
    ASSERT_NE(0, pA);
    ASSERT_NE(0, pB);
    auto *pFacing = reinterpret_cast<IXLangVmFacing *>(pA);
    EXPECT_EQ(gLang.TypeIdOf(319), pFacing->TypeId());
    EXPECT_EQ(1, gLang.CopyObject(319, pA, pB));
    EXPECT_EQ(1, gLang.DestroyObject(319, pA));
    pFacing->Release();
    reinterpret_cast<IXLangVmFacing *>(pB)->Release();

    /* gglAuteur: an author element whose interfaces share one count. */
    INT_PTR pAuthor = gLang.CreateObject(341);
    INT_PTR pOther = gLang.CreateObject(341);
    ASSERT_NE(0, pAuthor);
    ASSERT_NE(0, pOther);
    auto *pAuthorFacing = reinterpret_cast<IXLangVmFacing *>(pAuthor);
    EXPECT_EQ(gLang.TypeIdOf(341), pAuthorFacing->TypeId());
    EXPECT_EQ(1, gLang.CopyObject(341, pAuthor, pOther));
    EXPECT_EQ(1, gLang.DestroyObject(341, pAuthor));
    IXLangGeneric *pElementObject = pAuthorFacing->QueryGeneric();
    ASSERT_NE(nullptr, pElementObject);
    EXPECT_EQ(pAuthorFacing, pElementObject->QueryVmFacing());
    EXPECT_EQ(2, pAuthorFacing->Release());
    EXPECT_EQ(1, pElementObject->Release());
    EXPECT_EQ(0, pAuthorFacing->Release());
    reinterpret_cast<IXLangVmFacing *>(pOther)->Release();

    /* gglConnexion: a plain language object, copied whole. */
    INT_PTR pConnexion = gLang.CreateObject(166);
    INT_PTR pCopy = gLang.CreateObject(166);
    ASSERT_NE(0, pConnexion);
    ASSERT_NE(0, pCopy);
    auto *pConnexionFacing = reinterpret_cast<IXLangVmFacing *>(pConnexion);
    EXPECT_EQ(gLang.TypeIdOf(166), pConnexionFacing->TypeId());
    EXPECT_EQ(1, gLang.CopyObject(166, pCopy, pConnexion));
    EXPECT_EQ(1, gLang.DestroyObject(166, pConnexion));
    EXPECT_EQ(0, pConnexionFacing->Release());
    EXPECT_EQ(0, reinterpret_cast<IXLangVmFacing *>(pCopy)->Release());
}

TEST_F(GglDeclarationsTest, CompanionsComeFromServiceNine)
{
    INT_PTR p = gLang.CreateObject(319); /* sfProduit */
    ASSERT_NE(0, p);
    auto *pFacing = reinterpret_cast<IXLangVmFacing *>(p);
    const DWORD dwType = gLang.TypeIdOf(319);
    EXPECT_EQ(1, pFacing->CallVmObject(7, 8, nullptr)); /* made here, then called */
    EXPECT_EQ(1, pFacing->TouchVmObject());             /* the same companion */
    void *pNative = nullptr;
    EXPECT_EQ(1, pFacing->GetNative(&pNative, dwType, 0, 0, nullptr));
    EXPECT_EQ(pFacing->NativeObject(), pNative);
    EXPECT_EQ(0, pFacing->GetNative(&pNative, dwType + 1, 0, 0, nullptr));
    INT_PTR nValue = 0;
    EXPECT_EQ(0, pFacing->AllocateVm(3, 4, &nValue));
    EXPECT_EQ(p, nValue);
    EXPECT_EQ(1, gLang.LiveCompanions());
    pFacing->Release();
    EXPECT_EQ(0, gLang.LiveCompanions());

    struct Expected {
        int nSlot;
        INT_PTR a, b;
    };
    const Expected expected[] = {{0, 0, 8},  {3, 7, 8},      {2, 0, 0},  {5, INT_PTR(dwType), 0},
                                 {5, INT_PTR(dwType) + 1, 0}, {6, INT_PTR(dwType), 0}, {1, 0, 0}};
    STVmCompanionCall calls[16] = {};
    ASSERT_EQ(7, gLang.GetCompanionLog(calls, 16));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(calls[i].nCompanion, 1) << i;
        EXPECT_EQ(calls[i].pObject, p) << i;
        EXPECT_EQ(calls[i].nSlot, expected[i].nSlot) << i;
        EXPECT_EQ(calls[i].an[0], expected[i].a) << i;
        if (expected[i].nSlot != 6) {
            EXPECT_EQ(calls[i].an[1], expected[i].b) << i;
        }
    }
    EXPECT_GT(calls[5].an[1], 0); /* the object's size */
    EXPECT_EQ(calls[5].an[2], 3);
    EXPECT_EQ(calls[5].an[3], 4);

    /* A machine that makes no companion: the object goes on without one. */
    gLang.FailCompanions(TRUE);
    p = gLang.CreateObject(319);
    pFacing = reinterpret_cast<IXLangVmFacing *>(p);
    EXPECT_EQ(0, pFacing->TouchVmObject());
    EXPECT_EQ(nullptr, pFacing->VmObject());
    pFacing->Release();
    ASSERT_EQ(8, gLang.GetCompanionLog(calls, 16));
    EXPECT_EQ(calls[7].nSlot, 0);
    EXPECT_EQ(calls[7].nCompanion, 0);
    EXPECT_EQ(calls[7].nAnswer, 0);
    EXPECT_EQ(0, gLang.LiveCompanions());

    /* The first slot of the same service is still the ask. */
    gVm.SetAskAnswer(2);
    auto *pService = reinterpret_cast<IXVmCompanionFactory *>(gVm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_ASK, 0));
    ASSERT_NE(nullptr, pService);
    EXPECT_EQ(2, pService->nAsk(0, 0));
}

TEST_F(GglDeclarationsTest, FunctionsHandTheirResultsBack)
{
    /* 26: a new empty sfProduit array, whatever the connection. */
    EXPECT_EQ(1, gLang.CallFunction(26, 0, 0, nullptr, 0));
    /* 2: false; 5: an empty 8-bit text; 23 (free form): a coordinate. */
    STVmLangArg text{LANGCODE_TEXT, 0, 0, u"Famille", nullptr};
    STVmLangArg wide{LANGCODE_WIDE, 0, 0, u"Paris", nullptr};
    EXPECT_EQ(1, gLang.CallFunction(2, 0, 0, nullptr, 0));
    EXPECT_EQ(1, gLang.CallFunction(4, 1, 0, &text, 1));
    STVmLangArg request[] = {{LANGCODE_INTEGER, 1, 0, nullptr, nullptr}, wide};
    EXPECT_EQ(1, gLang.CallFunction(5, 0, 0, request, 2));
    EXPECT_EQ(0, gLang.CallFunction(23, 0, 0, &wide, 1));
    EXPECT_EQ(0, gLang.CallFunction(12, 0, 0, nullptr, 0)); /* no handler */

    auto results = Results();
    ASSERT_EQ(5u, results.size());
    EXPECT_EQ(200, results[0].nSlot);
    EXPECT_EQ(DWORD(LANGCODE_ARRAY), results[0].dwCode);
    auto *pArray = ValueOf<IXVmArray *>(results[0]);
    ASSERT_NE(nullptr, pArray);
    STVmArrayInfo info{};
    ASSERT_TRUE(gLang.ArrayInfo(reinterpret_cast<INT_PTR>(pArray), &info));
    EXPECT_EQ(gLang.TypeIdOf(319), info.dwTypeId);
    EXPECT_EQ(0, info.nCount);
    EXPECT_EQ(0, info.nHoldsReferences);
    pArray->Release(nullptr);

    EXPECT_EQ(DWORD(LANGCODE_BOOLEAN), results[1].dwCode);
    EXPECT_EQ(0, ValueOf<int32_t>(results[1]));
    EXPECT_EQ(DWORD(LANGCODE_ARRAY), results[2].dwCode);
    EXPECT_EQ(DWORD(LANGCODE_TEXT8), results[3].dwCode);
    EXPECT_EQ(nullptr, ValueOf<void *>(results[3]));
    /* 23 without a configured geocoding service: a new empty coordinate. */
    EXPECT_EQ(149, results[4].nSlot);
    EXPECT_EQ(0x0D006Fu, results[4].dwCode);
    auto *pPoint = ValueOf<IXLangVmFacing *>(results[4]);
    ASSERT_NE(nullptr, pPoint);
    EXPECT_EQ(gLang.TypeIdOf(257), pPoint->TypeId());
    EXPECT_EQ(0, pPoint->Release());
}

TEST_F(GglDeclarationsTest, PropertiesThroughTheirRows)
{
    INT_PTR pObject = gLang.CreateObject(319);
    ASSERT_NE(0, pObject);
    EXPECT_EQ(1, gLang.GetProperty(0xA7, 0));  /* the e-mail address of a connection: "" */
    EXPECT_EQ(1, gLang.GetProperty(0xAE, 0));  /* an author: none */
    EXPECT_EQ(1, gLang.GetProperty(0x102, 0)); /* a latitude: 0.0 */
    STVmLangArg value{LANGCODE_WIDE, 0, 0, u"moi@exemple.fr", nullptr};
    EXPECT_EQ(0, gLang.SetProperty(0xA7, 0, 1, &value));
    EXPECT_EQ(0, gLang.SetProperty(0xA7, 0, 2, &value)); /* no second slot */
    auto results = Results();
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(DWORD(LANGCODE_WIDE), results[0].dwCode);
    const WCHAR *psz = ValueOf<const WCHAR *>(results[0]);
    ASSERT_NE(nullptr, psz);
    EXPECT_EQ(0, psz[0]);
    EXPECT_EQ(DWORD(LANGCODE_OBJECT), results[1].dwCode);
    EXPECT_EQ(DWORD(LANGCODE_REAL), results[2].dwCode);
    EXPECT_EQ(0.0, ValueOf<double>(results[2]));
    reinterpret_cast<IXLangVmFacing *>(pObject)->Release();
}

} // namespace
