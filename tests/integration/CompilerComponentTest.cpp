/*
 * The compiler component kp180cpl.dll loaded and started by the stand-in machine: its entries
 * by name, the service objects of pQueryProxy, host binding against the machine's compile host,
 * one compilation through the interims, the lines a source starts with (line records, parser
 * sessions over a text and a file, an included file's message), the statistics box, and the
 * unload leaving no shared string alive.
 */
#include "kpctl.h"
#include "kpvmcompile.h"
#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

DWORD U32At(const BYTE *pb, size_t i)
{
    return DWORD(pb[i]) | DWORD(pb[i + 1]) << 8 | DWORD(pb[i + 2]) << 16 | DWORD(pb[i + 3]) << 24;
}

/* A unit's line records (line, code offset) from the table header word 16 points at, up to the
 * 0xFFFFFFFF that ends them; the routine's end record (line 65535) left out. */
std::vector<std::pair<DWORD, DWORD>> LineRecords(const STCompileResult *pResult)
{
    std::vector<std::pair<DWORD, DWORD>> records;
    if (!pResult || pResult->cbCode < 20)
        return records;
    for (size_t i = U32At(pResult->pbCode, 16) + 2; i + 8 <= pResult->cbCode; i += 8) {
        const DWORD nLine = U32At(pResult->pbCode, i);
        if (nLine == 0xFFFFFFFF)
            break;
        if (nLine != 65535)
            records.emplace_back(nLine, U32At(pResult->pbCode, i + 4));
    }
    return records;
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

/* The empty lines a source starts with are the user's lines, as the machine hands the source
 * over: for each line end (LF, CR LF) and one to three empty lines put first, a routine's line
 * records are those of the same routine without them moved on by that many lines (French and
 * English keywords, and the Chinese words with the Chinese word lists on), a refused routine
 * gives the same text; a parser session over the text, and over a file read as code page 1252,
 * UTF-16 or UTF-8 (by its byte-order mark), reports a syntax error on the line the user wrote;
 * an included file's message names the file's own line, its syntax error once. */
TEST_F(CompilerComponentTest, EmptyLinesAtTheStartAreCountedThroughTheMachinesHost)
{
    const char16_t *const apszRoutines[] = {
        u"x est un entier\nx = 1\nSI x = 1 ALORS\n  x = 2\nFIN",
        u"x is an int\nx = 1\nIF x = 1 THEN\n  x = 2\nEND",
        u"PROCEDURE P(a)\nx est un entier = a\nRENVOYER x",
        u"s est une cha\u00EEne\ns = [\nab\n]",
        u"x est un entier\n  GOTO zz",
    };
    /* The machine's device folder of the test's files, and the host path behind it. */
    std::u16string folder = u"\\Temp\\kpt_lines_";
    for (char c : std::to_string(getpid()))
        folder += char16_t(c);
    CreateDirectoryW(u"\\Temp", nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    char szHost[4096];
    ASSERT_NE(KpCtl_HostPath(folder.c_str(), szHost, sizeof szHost), 0u);
    auto put = [&](const std::string &bytes) {
        FILE *f = std::fopen((std::string(szHost) + "/lines.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };

    for (bool bChinese : {false, true}) {
        SCOPED_TRACE(bChinese ? "Chinese word lists on" : "Chinese word lists off");
        Load(12, 19);
        IXCompilerService *p = Service(PROXY_COMPILER_NEW);
        ASSERT_NE(p, nullptr);
        if (bChinese)
            p->EnableChineseKeywords();
        ASSERT_EQ(p->BindHost(static_cast<IXCompileHost *>(gCompile.Object(VMCOMPILE_OBJECT_HOST))), 1);
        ASSERT_EQ(p->Compile(nullptr, static_cast<IXCompileTarget *>(gCompile.Object(VMCOMPILE_OBJECT_TARGET)), 0), 1);
        auto *pRequest = static_cast<IXCompileRequest *>(p->CreateParserSession(5));
        ASSERT_NE(pRequest, nullptr);
        pRequest->SetTypeReceiver(static_cast<IXTypeReceiver *>(gCompile.Object(VMCOMPILE_OBJECT_RECEIVER)));
        /* The answer, the line records and the first error's text of one routine. */
        auto run = [&](const std::u16string &source, std::vector<std::pair<DWORD, DWORD>> *pRecords,
                       std::u16string *pError) {
            STCompileDescriptor d{};
            d.pszElementName = u"Bouton1";
            d.pszSource = source.c_str();
            const int n = pRequest->Run(&d);
            *pRecords = LineRecords(d.pResult);
            if (d.pResult)
                pRequest->FreeResult(d.pResult);
            const WCHAR *psz = pRequest->FirstErrorText();
            *pError = psz ? psz : u"";
            return n;
        };
        std::vector<std::u16string> routines(std::begin(apszRoutines), std::end(apszRoutines));
        if (bChinese)
            routines.push_back(u"x est un entier\n\u5982\u679C x = 1 \u90A3\u4E48 x = 2");
        for (const std::u16string &lf : routines) {
            for (const char16_t *pszEnd : {u"\n", u"\r\n"}) {
                std::u16string routine;
                for (char16_t c : lf)
                    routine += c == u'\n' ? std::u16string(pszEnd) : std::u16string(1, c);
                std::vector<std::pair<DWORD, DWORD>> plain, shifted;
                std::u16string plainError, shiftedError;
                const int nPlain = run(routine, &plain, &plainError);
                ASSERT_EQ(nPlain == 1, !plain.empty());
                for (int nEmpty = 1; nEmpty <= 3; ++nEmpty) {
                    std::u16string empties;
                    for (int i = 0; i < nEmpty; ++i)
                        empties += pszEnd;
                    SCOPED_TRACE(std::to_string(nEmpty) + " empty lines first, line end " +
                                 (pszEnd[0] == u'\r' ? "CR LF" : "LF") + ", routine " + std::to_string(&lf - &routines[0]));
                    EXPECT_EQ(run(empties + routine, &shifted, &shiftedError), nPlain);
                    EXPECT_TRUE(shiftedError == plainError);
                    std::vector<std::pair<DWORD, DWORD>> expected = plain;
                    for (auto &r : expected)
                        r.first += DWORD(nEmpty);
                    EXPECT_EQ(shifted, expected);
                }
            }
        }

        /* A syntax error on the third line (0-based line 2), read by a parser session from the
         * text and from a file. */
        IXParserSession *pText = p->NewTextSession();
        ASSERT_NE(pText, nullptr);
        const std::string asFiles[] = {std::string("\n\nx = = 1"), std::string("\r\n\r\nx = = 1"),
                                       std::string("\xFF\xFE\r\0\n\0\n\0x\0 \0=\0 \0=\0 \0" "1\0", 22),
                                       std::string("\xEF\xBB\xBF\r\n\nx = = 1")};
        for (const char16_t *psz : {u"\n\nx = = 1", u"\r\n\r\nx = = 1"}) {
            ASSERT_EQ(pText->OpenSource(reinterpret_cast<INT_PTR>(psz), 0, 0), 1);
            IXCompileMessage *pSlot = nullptr;
            pText->Parse(reinterpret_cast<INT_PTR>(&pSlot), 0);
            ASSERT_NE(pSlot, nullptr);
            STMessagePosition pos{};
            pSlot->GetPosition(&pos);
            EXPECT_EQ(pSlot->GetNumber(), 1u);
            EXPECT_EQ(pos.nStartLine, 2);
            EXPECT_EQ(pos.nStartColumn, 4);
            pSlot->Release();
        }
        pText->Destroy();
        for (const std::string &bytes : asFiles) {
            SCOPED_TRACE(testing::PrintToString(bytes));
            put(bytes);
            IXParserSession *pFile = p->NewFileSession();
            ASSERT_NE(pFile, nullptr);
            ASSERT_EQ(pFile->OpenSource(reinterpret_cast<INT_PTR>(u"lines.txt"), reinterpret_cast<INT_PTR>(folder.c_str()), 0), 1);
            IXCompileMessage *pSlot = nullptr;
            pFile->Parse(reinterpret_cast<INT_PTR>(&pSlot), 0);
            ASSERT_NE(pSlot, nullptr);
            STMessagePosition pos{};
            pSlot->GetPosition(&pos);
            EXPECT_EQ(pos.nStartLine, 2);
            EXPECT_EQ(pos.nStartColumn, 4);
            pSlot->Release();
            pFile->Destroy();
        }

        /* An included file's BREAK outside a loop is named on the file's third line. */
        for (const char *pszFile : {"\n\nSORTIR\n", "\r\n\r\nSORTIR\r\n"}) {
            put(pszFile);
            std::vector<std::pair<DWORD, DWORD>> records;
            std::u16string error;
            EXPECT_EQ(run(u"EXTERNE \"" + folder + u"\\lines.txt\"", &records, &error), 0);
            EXPECT_NE(error.find(u"lines.txt, ligne 3 : "), std::u16string::npos) << testing::PrintToString(error);
        }
        /* A syntax error of an included file carries the file's prefix once, with its own line. */
        for (const char *pszFile : {"\nx = = 1\n", "\r\nx = = 1\r\n"}) {
            put(pszFile);
            std::vector<std::pair<DWORD, DWORD>> records;
            std::u16string error;
            EXPECT_EQ(run(u"EXTERNE \"" + folder + u"\\lines.txt\"", &records, &error), 0);
            EXPECT_EQ(error.find(u"Fichier inclus "), 0u) << testing::PrintToString(error);
            EXPECT_EQ(error.find(u"Fichier inclus ", 1), std::u16string::npos) << testing::PrintToString(error);
            EXPECT_NE(error.find(u"lines.txt, ligne 2 : "), std::u16string::npos) << testing::PrintToString(error);
        }

        p->Release();
        gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        gVm.FreeComponent(m_hComp);
        m_hComp = nullptr;
    }
    std::remove((std::string(szHost) + "/lines.txt").c_str());
    RemoveDirectoryW(folder.c_str());
}
