/*
 * The automatic data modifications, run in this process on a device root of each test's own:
 * the descriptor is read from a small file carrying it as a package's library would, the
 * data-modification library is the recording stand-in (vm/kpmod180) copied into the install
 * directory with its script, and what it was asked is read back from its log.  The box a
 * failure shows is read from the message-box log.
 */
#include "DataModifications.h"
#include "DeviceRootFixture.h"
#include "TextUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::string ReadHost(const char *pszPath)
{
    std::ifstream in(pszPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

/* A box as the message-box log kept it. */
struct Box {
    std::string caption;
    std::string text;
    UINT uType = 0;
    HWND hwndOwner = nullptr;
};

std::vector<Box> Boxes()
{
    std::vector<Box> boxes;
    for (size_t i = 0; i < KpCtl_GetMessageBoxCount(); i++) {
        WCHAR szCaption[256], szText[2048];
        Box box;
        KpCtl_GetMessageBox(i, szCaption, 256, szText, 2048, &box.uType, nullptr);
        box.caption = Utf8(szCaption);
        box.text = Utf8(szText);
        box.hwndOwner = KpCtl_GetMessageBoxOwner(i);
        boxes.push_back(box);
    }
    return boxes;
}

/* The texts the failures show (the library's own messages 401, 474 and 475). */
const char kNotLoaded[] = "La biblioth\xC3\xA8que de modification des donn\xC3\xA9""es n'a pas pu \xC3\xAAtre charg\xC3\xA9""e.\r\n"
                          "The data-modification library could not be loaded.";
std::string NotReady(const std::string &why)
{
    return "La modification des donn\xC3\xA9""es n'est pas pr\xC3\xAAte : " + why +
           "\r\nThe data modification is not ready: " + why;
}
std::string Failed(const std::string &why)
{
    return "La modification des donn\xC3\xA9""es a \xC3\xA9""chou\xC3\xA9 : " + why +
           "\r\nThe data modification failed: " + why;
}

class DataModificationsTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        ASSERT_EQ(mkdir(Host("Windows").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Host("App").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Host("Temp").c_str(), 0700), 0);
        const char *pszTz = getenv("TZ");
        m_oldTz = pszTz ? pszTz : "";
        m_bHadTz = pszTz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
        /* 2012-10-17 13:45:58 UTC */
        KpCtl_SetTestClock(1000, 1350481558);
        KpCtl_ClearMessageBoxes();
        KpCtl_ResetRegistry();
    }
    void TearDown() override
    {
        KpCtl_ReleaseTestClock();
        KpCtl_ClearMessageBoxes();
        KpCtl_ResetRegistry();
        if (m_bHadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        DeviceRootFixture::TearDown();
    }

    /* The stand-in (or a variant) and its script in \App, placed by Run after the setup
     * library's file, as an install places them. */
    void Library(const char *pszLibrary, const std::string &script = "")
    {
        m_pszLibrary = pszLibrary;
        Put("App/kpmod180.script", script);
    }

    /* Runs the step for an application package whose [MODAUTO] section is given. */
    void Run(const std::string &modauto, const char16_t *pszInstallDir = u"\\App")
    {
        const std::string payload = "[KVF]\r\nSIGN=KXF_POCKET\r\nAPPLI=Stock\r\n[MODAUTO]\r\n" + modauto;
        const uint32_t n = static_cast<uint32_t>(payload.size());
        Put("desc.bin", "lib" + payload + std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} +
                            "APPLICATION");
        if (m_pszLibrary) {
            std::remove(Host("App/kpmod180.dll").c_str());
            Put("App/kpmod180.dll", ReadHost(m_pszLibrary));
        }
        CXInstallDescriptor desc;
        ASSERT_TRUE(bLoadInstallDescriptorFrom(&desc, u"\\desc.bin", pszInstallDir));
        RunDataModifications(&desc);
    }

    /* The stand-in's log, a line a call, its fields unescaped. */
    std::vector<Lines> Calls()
    {
        std::vector<Lines> calls;
        std::istringstream in(Get("App/kpmod180.log"));
        for (std::string line; std::getline(in, line);) {
            Lines fields(1);
            for (size_t i = 0; i < line.size(); i++) {
                if (line[i] == '\t') {
                    fields.emplace_back();
                } else if (line[i] == '\\' && i + 1 < line.size()) {
                    const char c = line[++i];
                    fields.back() += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
                } else {
                    fields.back() += line[i];
                }
            }
            calls.push_back(fields);
        }
        return calls;
    }
    /* The slots called, in order ("detach" for the unload). */
    std::string Slots()
    {
        std::string slots;
        for (const Lines &call : Calls())
            slots += (slots.empty() ? "" : " ") + call[0];
        return slots;
    }
    bool Exists(const std::string &rel)
    {
        struct stat st;
        return stat(Host(rel).c_str(), &st) == 0;
    }

    std::string m_oldTz;
    bool m_bHadTz = false;
    const char *m_pszLibrary = nullptr;
};

const char kOneEntry[] = "MODAUTO=1\r\nNBMODAUTO=1\r\nANA1=stock.wdd\topt\r\nNBFIC1=1\r\nFIC1_1=f.fic\r\n"
                         "MDP1_1=a\xA7""b\r\n";

TEST_F(DataModificationsTest, OneEntryHandsOverItsAnalysisFileAndAccessParts)
{
    Library(KP_KPMOD_LIBRARY);
    Put("App/stock.wdd", "analysis");
    Run(kOneEntry);
    const std::string label = "Installation de Stock dans \\App\\ le 17/10/2012 \xC3\xA0 13:45\r\n"
                              "Installation of Stock in \\App\\ on 17/10/2012 at 13:45";
    const std::vector<Lines> expected = {
        {"43", "\\Windows\\Orsolan\\KV18.0\\"},
        {"73"},
        {"38", "6"},
        {"1", "\\App\\stock.wdd"},
        {"15", "opt"},
        {"39", "Stock"},
        {"40", "0"},
        {"75", "a", "null", "0"},
        {"75", "a", "buffer", "4"},
        {"20", "f.fic", "<a>"},
        {"75", "b", "null", "0"},
        {"75", "b", "buffer", "4"},
        {"21", "f.fic", "<b>"},
        {"7", label},
        {"8", "1"},
        {"56"},
        {"76"},
        {"55"},
        {"0"},
        {"detach", "file present"},
    };
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(Exists("App/stock.wdd")) << "the analysis went once applied";
    EXPECT_FALSE(Exists("App/kpmod180.dll"));
    EXPECT_TRUE(Boxes().empty());
}

/* Runs that succeed: which slots are called, and what the data-file slots receive. */
TEST_F(DataModificationsTest, WhatEachEntryHandsOver)
{
    const char *pszAll = "43 73 38 1 15 39 40 75 75 20 75 75 21 7 8 56 76 55 0 detach";
    struct Row {
        const char *pszName;
        std::string modauto;
        std::string script;
        const char *pszSlots;
        Lines files; /* the 20 and 21 calls: slot, data file, converted part */
    };
    const Row rows[] = {
        {"40 answering 0 hands over no file", kOneEntry, "40=0\n", "43 73 38 1 15 39 40 7 8 56 76 55 0 detach", {}},
        {"no separator: no second part",
         "MODAUTO=1\r\nNBMODAUTO=1\r\nANA1=s.wdd\r\nNBFIC1=1\r\nFIC1_1=f.fic\r\nMDP1_1=a\r\n", "",
         "43 73 38 1 15 39 40 75 75 20 7 8 56 76 55 0 detach", {"20 f.fic <a>"}},
        {"empty first part", "MODAUTO=1\r\nNBMODAUTO=1\r\nANA1=s.wdd\r\nNBFIC1=1\r\nFIC1_1=f.fic\r\nMDP1_1=\xA7z\r\n",
         "", "43 73 38 1 15 39 40 75 75 21 7 8 56 76 55 0 detach", {"21 f.fic <z>"}},
        {"each entry hands over its own file only",
         "MODAUTO=1\r\nNBMODAUTO=2\r\nANA1=one.wdd\r\nNBFIC1=1\r\nFIC1_1=one.fic\r\nMDP1_1=p\r\n"
         "ANA2=two.wdd\r\nNBFIC2=1\r\nFIC2_1=two.fic\r\nMDP2_1=q\r\n",
         "",
         "43 73 38 1 15 39 40 75 75 20 7 8 56 76 55 38 1 15 39 40 75 75 20 7 8 56 76 55 0 detach",
         {"20 one.fic <p>", "20 two.fic <q>"}},
        {"a converted part without terminator is taken to the buffer's end", kOneEntry, "75size=1\n75fill=1\n",
         pszAll, {"20 f.fic <a", "21 f.fic <b"}},
        {"a size of 0 gives an empty part", kOneEntry, "75size=0\n", pszAll, {"20 f.fic ", "21 f.fic "}},
        {"no entry: the library is loaded and released", "MODAUTO=1\r\nNBMODAUTO=0\r\n", "", "43 73 0 detach", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        Library(KP_KPMOD_LIBRARY, row.script);
        Put("App/kpmod180.log", "");
        Run(row.modauto);
        EXPECT_EQ(Slots(), row.pszSlots);
        Lines files;
        for (const Lines &call : Calls())
            if (call[0] == "20" || call[0] == "21")
                files.push_back(call[0] + " " + call[1] + " " + call[2]);
        EXPECT_EQ(files, row.files);
        EXPECT_TRUE(Boxes().empty());
        EXPECT_FALSE(Exists("App/kpmod180.dll"));
    }
}

/* The install directory and the analysis name meet with exactly one separator, whichever side
 * brings one: a doubled one would name another file to the library. */
TEST_F(DataModificationsTest, AnalysisPathHasOneSeparator)
{
    for (const char16_t *pszDir : {u"\\App", u"\\App\\"}) {
        Library(KP_KPMOD_LIBRARY);
        Put("App/kpmod180.log", "");
        Put("App/stock.wdd", "analysis");
        Run("MODAUTO=1\r\nNBMODAUTO=1\r\nANA1=\\stock.wdd\r\n", pszDir);
        const std::vector<Lines> calls = Calls();
        ASSERT_GT(calls.size(), 3u);
        EXPECT_EQ(calls[3], (Lines{"1", "\\App\\stock.wdd"}));
        EXPECT_FALSE(Exists("App/stock.wdd")) << "the same file is deleted";
    }
}

/* The analysis name comes from the descriptor: once applied, the analysis file goes only when it
 * lies in the install directory, where the package put it.  A name that climbs out of it still
 * reaches the library as written, but the file it names outside stays. */
TEST_F(DataModificationsTest, OnlyAnAnalysisInsideTheInstallDirectoryIsDeleted)
{
    struct Row {
        const char *pszName;
        const char *pszFile; /* host path below the root */
        bool bDeleted;
    };
    const Row rows[] = {
        {"sub\\stock.wdd", "App/sub/stock.wdd", true},
        {"sub\\..\\stock.wdd", "App/stock.wdd", true},
        {"..\\Other\\keep.wdd", "Other/keep.wdd", false},
        {"sub\\..\\..\\Other\\keep.wdd", "Other/keep.wdd", false},
        {"..\\App\\stock.wdd", "App/stock.wdd", true},
        {"..\\Apple\\keep.wdd", "Apple/keep.wdd", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        Library(KP_KPMOD_LIBRARY);
        Put("App/kpmod180.log", "");
        for (const char *pszDir : {"App/sub", "Other", "Apple"})
            mkdir(Host(pszDir).c_str(), 0755);
        Put(row.pszFile, "analysis");
        Run(std::string("MODAUTO=1\r\nNBMODAUTO=1\r\nANA1=") + row.pszName + "\r\n");
        const std::vector<Lines> calls = Calls();
        ASSERT_GT(calls.size(), 3u);
        EXPECT_EQ(calls[3], (Lines{"1", std::string("\\App\\") + row.pszName}));
        EXPECT_EQ(Exists(row.pszFile), !row.bDeleted);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(DataModificationsTest, WithoutModAutoNothingRuns)
{
    Library(KP_KPMOD_LIBRARY);
    Run("MODAUTO=0\r\nNBMODAUTO=1\r\nANA1=s.wdd\r\n");
    EXPECT_EQ(Get("App/kpmod180.log"), "");
    EXPECT_TRUE(Exists("App/kpmod180.dll")) << "the library stays";
    EXPECT_TRUE(Boxes().empty());
}

/* Failures: one box, no owner, the setup library's name as title, a stop icon on top; the run
 * stops at the failing entry; the library is released and freed before its file goes. */
TEST_F(DataModificationsTest, FailuresShowOneBoxAndStopTheRun)
{
    const std::string three = "MODAUTO=1\r\nNBMODAUTO=3\r\nANA1=one.wdd\r\nANA2=two.wdd\r\nANA3=three.wdd\r\n";
    struct Row {
        const char *pszName;
        const char *pszLibrary;
        std::string script;
        std::string modauto;
        std::string box;
        const char *pszSlots;
        const char *pszAnalysesLeft; /* which of one, two, three remain */
    };
    const Row rows[] = {
        {"no library", nullptr, "", three, kNotLoaded, "", "one two three"},
        {"no pQueryProxy", KP_KPMOD_NOPROXY_LIBRARY, "", three, kNotLoaded, "detach", "one two three"},
        {"pQueryProxy answers null", KP_KPMOD_NULLPROXY_LIBRARY, "", three, kNotLoaded, "detach", "one two three"},
        {"object not ready", KP_KPMOD_LIBRARY, "73=0\n10=disk full\n", three, NotReady("disk full"),
         "43 73 10 0 detach", "one two three"},
        {"second of three runs fails although 9 answers 1", KP_KPMOD_LIBRARY, "55=0,1\n9=1\n10=bad key\n", three,
         Failed("bad key"), "43 73 38 1 15 39 40 7 8 56 76 55 38 1 15 39 40 7 8 56 76 55 9 10 0 detach",
         "two three"},
        {"a converted size past 32 bits", KP_KPMOD_LIBRARY, "75size=0x40000000\n10=too long\n",
         "MODAUTO=1\r\nNBMODAUTO=2\r\nANA1=one.wdd\r\nNBFIC1=1\r\nFIC1_1=f.fic\r\nMDP1_1=a\r\nANA2=two.wdd\r\n",
         Failed("too long"), "43 73 38 1 15 39 40 75 10 0 detach", "one two three"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        KpCtl_ClearMessageBoxes();
        Library(row.pszLibrary, row.script);
        Put("App/kpmod180.log", "");
        for (const char *pszName : {"one", "two", "three"})
            Put(std::string("App/") + pszName + ".wdd", "analysis");
        Run(row.modauto);
        EXPECT_EQ(Slots(), row.pszSlots);
        const std::vector<Box> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.box);
        EXPECT_EQ(boxes[0].caption, "KP180MSI.dll");
        EXPECT_EQ(boxes[0].uType, 0x40010u);
        EXPECT_EQ(boxes[0].hwndOwner, nullptr);
        for (const Lines &call : Calls()) {
            if (call[0] == "detach") {
                EXPECT_EQ(call[1], "file present") << "freed before the file is deleted";
            }
            if (call[0] == "9") {
                EXPECT_EQ(call, (Lines{"9", "1", "0"}));
            }
        }
        EXPECT_FALSE(Exists("App/kpmod180.dll"));
        std::string left;
        for (const char *pszName : {"one", "two", "three"})
            if (Exists(std::string("App/") + pszName + ".wdd"))
                left += (left.empty() ? "" : " ") + std::string(pszName);
        EXPECT_EQ(left, row.pszAnalysesLeft);
    }
}

/* The buffer a converted access value needs cannot be had: the entry ends with error 4, as for a
 * size past 32 bits, and nothing after it runs.  The allocator fails only for the size the
 * library asked for, so every other allocation of the run goes on as usual. */
size_t g_nRefusedCount = 0;
int g_nRefused = 0;

void *RefusingAllocator(size_t nCount, size_t cbEach)
{
    if (nCount == g_nRefusedCount) {
        ++g_nRefused;
        return nullptr;
    }
    return calloc(nCount, cbEach);
}

TEST_F(DataModificationsTest, AnAccessBufferThatCannotBeHadEndsTheRun)
{
    /* 75 answers 0x100 characters: a buffer of 0x400 bytes, 0x200 units and a terminator. */
    g_nRefusedCount = 0x201;
    g_nRefused = 0;
    SetAccessBufferSource(RefusingAllocator);
    KpCtl_ClearMessageBoxes();
    Library(KP_KPMOD_LIBRARY, "75size=0x100\n10=no memory\n");
    Put("App/kpmod180.log", "");
    for (const char *pszName : {"one", "two"})
        Put(std::string("App/") + pszName + ".wdd", "analysis");
    Run("MODAUTO=1\r\nNBMODAUTO=2\r\nANA1=one.wdd\r\nNBFIC1=1\r\nFIC1_1=f.fic\r\nMDP1_1=a\r\nANA2=two.wdd\r\n");
    SetAccessBufferSource(nullptr);
    EXPECT_EQ(g_nRefused, 1);
    EXPECT_EQ(Slots(), "43 73 38 1 15 39 40 75 10 0 detach");
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Failed("no memory"));
    EXPECT_FALSE(Exists("App/kpmod180.dll"));
}

/* ---- The framework directory ------------------------------------------------------------------ */

const char16_t *g_pszWindowsAnswer = nullptr; /* null: the platform's own answer fails */

BOOL ScriptedWindowsFolder(HWND, LPWSTR pszPath, int, BOOL)
{
    if (!g_pszWindowsAnswer)
        return FALSE;
    nCopyStringW(pszPath, MAX_PATH, g_pszWindowsAnswer, -1);
    return TRUE;
}

TEST_F(DataModificationsTest, FrameworkDirectoryRules)
{
    struct Row {
        const char *pszName;
        const char16_t *pszWindows; /* what the platform answers; null: it fails */
        const char16_t *pszChemin;  /* CHEMIN; null: no value */
        std::vector<std::string> dirs; /* made under the root */
        const char *pszExpected;
    };
    const Row rows[] = {
        {"CHEMIN names an existing folder", u"\\Windows", u"\\FW\\Here", {"FW/Here"}, "\\FW\\Here\\"},
        {"CHEMIN with its separator", u"\\Windows", u"\\FW\\", {"FW"}, "\\FW\\"},
        {"CHEMIN missing on the device", u"\\Windows", u"\\Gone", {"Windows/Orsolan/KV18.0"},
         "\\Windows\\Orsolan\\KV18.0\\"},
        {"beside the Windows folder", u"\\Windows\\\\", nullptr, {"Windows/Orsolan/KV18.0"},
         "\\Windows\\Orsolan\\KV18.0\\"},
        {"on the storage card", u"\\Windows", nullptr, {"storage card/Orsolan/KV18.0"},
         "\\storage card\\Orsolan\\KV18.0\\"},
        {"beside Windows wins over the card", u"\\Windows", nullptr,
         {"Windows/Orsolan/KV18.0", "storage card/Orsolan/KV18.0"}, "\\Windows\\Orsolan\\KV18.0\\"},
        {"a card with Windows on it", u"\\Windows", nullptr, {"storage card/WINDOWS"},
         "\\storage card\\Orsolan\\KV18.0\\"},
        {"nothing exists: the Windows form", u"\\Windows", nullptr, {}, "\\Windows\\Orsolan\\KV18.0\\"},
        {"platform fails: \\windows", nullptr, nullptr, {}, "\\windows\\Orsolan\\KV18.0\\"},
        {"platform answers empty, \\storage\\windows exists", u"", nullptr, {"storage/windows"},
         "\\storage\\windows\\Orsolan\\KV18.0\\"},
        {"Windows folder missing, \\storage\\windows exists", u"\\Elsewhere", nullptr, {"storage/windows"},
         "\\storage\\windows\\Orsolan\\KV18.0\\"},
        {"neither exists: \\windows again", u"\\Elsewhere", nullptr, {}, "\\windows\\Orsolan\\KV18.0\\"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        for (const auto &entry : std::filesystem::directory_iterator(m_root))
            std::filesystem::remove_all(entry.path());
        std::filesystem::create_directories(Host("Windows"));
        KpCtl_ResetRegistry();
        for (const std::string &dir : row.dirs)
            std::filesystem::create_directories(Host(dir));
        if (row.pszChemin) {
            HKEY h = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", 0, nullptr, 0, 0,
                                      nullptr, &h, nullptr),
                      ERROR_SUCCESS);
            const std::u16string value = row.pszChemin;
            RegSetValueExW(h, u"CHEMIN", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2));
            RegCloseKey(h);
        }
        g_pszWindowsAnswer = row.pszWindows;
        SetWindowsFolderSource(ScriptedWindowsFolder);
        WCHAR sz[MAX_PATH];
        GetFrameworkDirectory(nullptr, sz, MAX_PATH);
        SetWindowsFolderSource(nullptr);
        EXPECT_EQ(Utf8(sz), row.pszExpected);
    }
    /* The platform's own answer, as the device gives it, with and without the folder. */
    WCHAR sz[MAX_PATH + 1];
    GetWindowsFolderPath(sz);
    EXPECT_EQ(Utf8(sz), "\\Windows");
    std::filesystem::remove_all(Host("Windows"));
    GetWindowsFolderPath(sz);
    EXPECT_EQ(Utf8(sz), "\\windows");
    std::filesystem::create_directories(Host("Windows"));
    /* A short buffer keeps the text bounded and terminated. */
    WCHAR szShort[8];
    GetFrameworkDirectory(nullptr, szShort, 8);
    EXPECT_EQ(Utf8(szShort), "\\Window");
}

/* The object's operations sit at the slots both sides agree on. */
TEST(DataModifierTableTest, NamedOperationsSitAtTheirSlots)
{
    struct Row {
        ptrdiff_t nOffset;
        int nSlot;
    };
    auto offset = [](auto pmf) {
        /* A pointer to a virtual member holds 1 + its byte offset in the table. */
        ptrdiff_t n;
        std::memcpy(&n, &pmf, sizeof n);
        return (n - 1) / static_cast<ptrdiff_t>(sizeof(void *));
    };
    const Row rows[] = {
        {offset(&IXDataModifier::Release), 0},          {offset(&IXDataModifier::SetAnalysis), 1},
        {offset(&IXDataModifier::SetRunLabel), 7},      {offset(&IXDataModifier::SetRunMode), 8},
        {offset(&IXDataModifier::EndFailedRun), 9},     {offset(&IXDataModifier::GetErrorText), 10},
        {offset(&IXDataModifier::SetAnalysisOption), 15}, {offset(&IXDataModifier::SetFirstAccess), 20},
        {offset(&IXDataModifier::SetSecondAccess), 21}, {offset(&IXDataModifier::BeginEntry), 38},
        {offset(&IXDataModifier::SetApplication), 39},  {offset(&IXDataModifier::WantsDataFiles), 40},
        {offset(&IXDataModifier::SetFrameworkDirectory), 43}, {offset(&IXDataModifier::Run), 55},
        {offset(&IXDataModifier::PrepareRun), 56},      {offset(&IXDataModifier::IsReady), 73},
        {offset(&IXDataModifier::ConvertAccess), 75},   {offset(&IXDataModifier::FinishRun), 76},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.nOffset, row.nSlot);
    EXPECT_EQ(offset(&IXDataModifier::FinishRun) + 1, DATAMOD_SLOT_COUNT);
}

} // namespace
