/*
 * The compiler component kp180cpl.dll loaded and started by the stand-in machine: its entries
 * by name, the service objects of pQueryProxy, host binding against the machine's compile host,
 * one compilation through the interims, the statistics box, and the unload leaving no shared
 * string alive.
 */
#include "kpctl.h"
#include "kpvmcompile.h"
#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

typedef void (*PFN_DECLAREPROXY)(void **, WORD *, void **, WORD *);
typedef BOOL (*PFN_INITLIBRARY)(HMODULE);
typedef void (*PFN_TERMLIBRARY)();

class CompilerComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gCompile.Bind(gVm.hVM));
        ASSERT_TRUE(gVm.BindMessages());
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        gVm.Reset();
        gCompile.Reset();
        KpCtl_ClearMessageBoxes();
        m_nLiveBefore = gVm.LiveStringBlocks();
    }
    void Load(int nLanguage = 12, INT_PTR nMaxSize = 18)
    {
        gVm.SetLanguage(nLanguage);
        gVm.SetService(VMSERVICE_MAX_SIZE, nMaxSize);
        m_hComp = gVm.LoadComponent(u"kp180cpl.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_pfnQuery = Entry<PFN_QUERYPROXY>(m_hComp, "pQueryProxy");
        ASSERT_NE(m_pfnQuery, nullptr);
    }
    void TearDown() override
    {
        if (m_hComp) {
            gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
            gVm.FreeComponent(m_hComp);
        }
        EXPECT_EQ(gVm.LiveStringBlocks(), m_nLiveBefore);
    }
    IXCompilerService *Service(int nId) { return static_cast<IXCompilerService *>(m_pfnQuery(nId)); }

    static KpVmControl gVm;
    static KpVmCompileControl gCompile;
    HMODULE m_hComp = nullptr;
    PFN_QUERYPROXY m_pfnQuery = nullptr;
    long m_nLiveBefore = 0;
};

KpVmControl CompilerComponentTest::gVm;
KpVmCompileControl CompilerComponentTest::gCompile;

} // namespace

TEST_F(CompilerComponentTest, EntriesAndServiceObjects)
{
    Load();
    for (const char *psz : {"bInitLibrary", "TermLibrary", "Execution", "pQueryProxy", "DeclareProxy",
                            "CommandeComposante", "bInitVRConvFromVM", "bInitVRCalcFromVM", "DllMain"})
        EXPECT_NE(GetProcAddressA(m_hComp, psz), nullptr) << psz;

    void *pFirst = reinterpret_cast<void *>(1), *pSecond = reinterpret_cast<void *>(1);
    WORD nFirst = 9, nSecond = 9;
    Entry<PFN_DECLAREPROXY>(m_hComp, "DeclareProxy")(&pFirst, &nFirst, &pSecond, &nSecond);
    EXPECT_EQ(pFirst, nullptr);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);

    /* The machine reads the compiler's texts through its message command. */
    gVm.ClearMessageTexts();
    WCHAR szText[128] = {};
    int nStored = 0;
    gVm.GetComponentMessage(m_hComp, 1181, szText, 128, &nStored);
    EXPECT_EQ(std::u16string(szText), u"Fichier inclus %1, ligne %2 : ");

    /* The machine's exported start and end beside the DLL entry: a second start changes
     * nothing. */
    EXPECT_TRUE(Entry<PFN_INITLIBRARY>(m_hComp, "bInitLibrary")(m_hComp));

    EXPECT_EQ(m_pfnQuery(PROXY_COMPILER_LOOKUP), nullptr);
    IXCompilerService *a = Service(PROXY_COMPILER);
    IXCompilerService *b = Service(PROXY_COMPILER);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->InterfaceId(), 0xD0006u);
    EXPECT_EQ(a->InterfaceVersion(), 0x20004u);
    EXPECT_EQ(a->ComponentNumber(), 26u);
    EXPECT_EQ(a->ByteCodeVersion(), 521u);
    EXPECT_EQ(a->Op25(), 15u);
    EXPECT_EQ(m_pfnQuery(102), nullptr);

    IXCompilerService *c = Service(PROXY_COMPILER_NEW);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    IXCompilerLookup *pLookup = static_cast<IXCompilerLookup *>(m_pfnQuery(PROXY_COMPILER_LOOKUP));
    ASSERT_NE(pLookup, nullptr);
    EXPECT_EQ(pLookup->ComponentNumber(), 26u);
    pLookup->Delete();
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(CompilerComponentTest, BindCompileAndRunThroughTheMachinesHost)
{
    Load(12, 19);
    IXCompilerService *p = Service(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    IXCompileHost *pHost = static_cast<IXCompileHost *>(gCompile.Object(VMCOMPILE_OBJECT_HOST));
    ASSERT_EQ(p->BindHost(pHost), 1);
    STVmCompileRecord record{};
    gCompile.GetRecord(&record);
    ASSERT_EQ(record.nAsked, 4);
    EXPECT_EQ(record.anAsked[0], 16);
    EXPECT_EQ(record.anAsked[1], 17);
    EXPECT_EQ(record.anAsked[2], 9);
    EXPECT_EQ(record.anAsked[3], 6);
    EXPECT_EQ(record.nDeclarations, 1);
    EXPECT_EQ(std::u16string(record.szDeclared), u"EditeAction");
    EXPECT_EQ(record.adwDeclaration[0], 19u);
    EXPECT_EQ(record.adwDeclaration[1], 53u);
    EXPECT_EQ(record.adwDeclaration[4], 26u);
    EXPECT_TRUE(record.bDeclarationError);

    IXCompileTarget *pTarget = static_cast<IXCompileTarget *>(gCompile.Object(VMCOMPILE_OBJECT_TARGET));
    ASSERT_EQ(p->Compile(nullptr, pTarget, 0), 1);
    IXCompileRequest *pRequest = static_cast<IXCompileRequest *>(p->CreateParserSession(5));
    ASSERT_NE(pRequest, nullptr);
    pRequest->SetTypeReceiver(static_cast<IXTypeReceiver *>(gCompile.Object(VMCOMPILE_OBJECT_RECEIVER)));

    STCompileDescriptor d{};
    d.pszElementName = u"Bouton1";
    d.pszSource = u"STOP";
    ASSERT_EQ(pRequest->Run(&d), 1);
    ASSERT_NE(d.pResult, nullptr);
    EXPECT_EQ(d.pResult->cbCode, 256u); /* a routine of one statement, named Bouton1 */
    pRequest->FreeResult(d.pResult);
    EXPECT_EQ(pRequest->FirstErrorText(), nullptr);

    gCompile.AddVariable(u"Compteur", 0, 121, 7, 2);
    STVariableQuery q{};
    q.pszName = u"Compteur";
    EXPECT_EQ(pRequest->DescribeVariable(&q, 0), 1);
    EXPECT_EQ(q.dwWord8 >> 16, 16u);
    q = STVariableQuery{};
    q.pszName = u"Absente";
    EXPECT_EQ(pRequest->DescribeVariable(&q, 0), 0);
    ASSERT_NE(q.pszError, nullptr);
    pRequest->FreeText(q.pszError);

    IXCompilerLookup *pLookup = static_cast<IXCompilerLookup *>(m_pfnQuery(PROXY_COMPILER_LOOKUP));
    ASSERT_NE(pLookup, nullptr);
    const WCHAR *pszStored = nullptr;
    EXPECT_EQ(pLookup->LookupReservedWord(u"SI", &pszStored), 322);
    EXPECT_EQ(pLookup->GetHostValue(), 0x34u);

    gCompile.GetRecord(&record);
    EXPECT_EQ(record.nTargetValueCalls, 1);
    EXPECT_EQ(record.nReceiverCalls, 1);
    EXPECT_EQ(record.adwReceived[0], 8u);
    EXPECT_EQ(record.adwReceived[1], 2u);

    /* The caller's reference goes; the lookup object keeps the object alive. */
    p->Release();
    EXPECT_EQ(pLookup->LookupReservedWord(u"TANTQUE", nullptr), 325);
    pLookup->Delete();
}

TEST_F(CompilerComponentTest, AWithheldSubInterfaceRefusesTheBinding)
{
    Load();
    IXCompilerService *p = Service(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    gCompile.Withhold(HOST_SUB_COMPILE_TARGET);
    EXPECT_EQ(p->BindHost(static_cast<IXCompileHost *>(gCompile.Object(VMCOMPILE_OBJECT_HOST))), 0);
    STVmCompileRecord record{};
    gCompile.GetRecord(&record);
    EXPECT_EQ(record.nAsked, 3);
    EXPECT_EQ(record.nDeclarations, 0);
    p->Release();
}

TEST_F(CompilerComponentTest, StatisticsBox)
{
    Load();
    IXCompilerService *p = Service(PROXY_COMPILER_NEW);
    ASSERT_NE(p, nullptr);
    p->ResetStatistics();
    p->ShowStatistics();
    p->ShowStatistics();
    ASSERT_EQ(KpCtl_GetMessageBoxCount(), 2u);
    WCHAR szCaption[64], szText[512];
    UINT uType = 0;
    int nAnswer = 0;
    ASSERT_TRUE(KpCtl_GetMessageBox(0, szCaption, 64, szText, 512, &uType, &nAnswer));
    EXPECT_EQ(std::u16string(szCaption), u"Statistiques de compilation");
    EXPECT_EQ(std::u16string(szText),
              u"Nombre de compilations : 0\r\nNombre de CLeaf : 0\r\nNombre de CNod : 0\r\nNombre de CAny : 0\r\n"
              u"Nombre de chaines : 0\r\nTaille totale des chaines : 0");
    ASSERT_TRUE(KpCtl_GetMessageBox(1, szCaption, 64, szText, 512, &uType, &nAnswer));
    EXPECT_EQ(std::u16string(szText).substr(0, 27), u"Nombre de compilations : -1");
    p->Release();
}
