/*
 * The update check against the device's registry: when the user is asked, with which words,
 * what starts the updater and with which command line, and the values that never reach a
 * formatting function or break out of the updater's quotes.
 */
#include "LauncherFixture.h"

#include "ProgramDescription.h"
#include "UpdateCheck.h"

#include <ctime>

using kpt::Narrow;
using kpt::U16;

namespace {

// Checks when an application asks its user about updates, and what follows the answer. The tests
// write UPDATE_ values to the registry, queue message box answers, call CheckForUpdate or run a
// whole launcher, and then read back the recorded boxes and processes. Values and answers must be
// in place before the call. CheckForUpdate returns false when the start is to go on, even after an
// updater failed to start. The last two tests cover the text functions alone, without a launcher.
const char16_t kszAppKey[] = u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\Dockmate";
const char16_t kszSecond[] = u"Voulez-vous rechercher des mises à jour pour les applications Corvan Mobile installées ?";

/* Today's local date moved by nDays, as YYYYMMDD. */
std::u16string LocalDate(int nDays)
{
    SYSTEMTIME st = {};
    GetLocalTime(&st);
    struct tm t = {};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay + nDays;
    t.tm_hour = 12;
    // The local fields are treated as UTC on the way in and out, so no daylight saving change can
    // move the day. timegm also accepts days outside the month: 3 March moved by -8 gives day -5,
    // which becomes 23 February in a common year.
    time_t when = timegm(&t);
    struct tm out = {};
    gmtime_r(&when, &out);
    char sz[16];
    strftime(sz, sizeof sz, "%Y%m%d", &out);
    return U16(sz);
}

class UpdateCheckTest : public LauncherFixture {
protected:
    void SetUp() override
    {
        LauncherFixture::SetUp();
        m_hLauncher = Load(PutLauncher());
    }

    /* An application object whose description names the project. */
    CXLauncherApp *NewApp(const char16_t *pszProject = u"\\Projets\\Dockmate.KPP")
    {
        // The caller deletes the object. The base name of the project, Dockmate for the default
        // path, selects the registry key below APPLI and is also what the updater receives as
        // /UPDATE.
        CXLauncherApp *pApp = new CXLauncherApp(m_hLauncher, nullptr, u"");
        SetDescText(pApp->Description(), DESC_PROJECT_NAME, DESC_PATH_CHARS, pszProject);
        SetDescU32(pApp->Description(), DESC_USE_FRAMEWORK_DIR, 1);
        return pApp;
    }

    std::u16string LauncherTitle() const { return U16(m_name.substr(0, m_name.size() - 4)); }

    HMODULE m_hLauncher = nullptr;
};

/* One row: the values written (null: not written; for UPDATE_LAST a number n means "n days
 * ago"), whether the user is asked, and the question. */
struct STAskCase {
    const char *pszName;
    const char16_t *pszHttp;
    int nLastDaysAgo;         // used when pszLast is null and bLastSet
    bool bLastSet;
    const char16_t *pszLast;  // a literal UPDATE_LAST
    const char16_t *pszFreq;
    const char16_t *pszMsg;
    const char16_t *pszConf;
    bool bAsked;
    const char16_t *pszFirstSentence; // "%N" stands for the launcher's name
};

// The limit is strict: with frequency 7, 8 days ask and 7 do not. A missing UPDATE_LAST asks, but
// a malformed one such as 2026121 or 20261140 does not. UPDATE_HTTP must be exactly 1, so a
// trailing blank turns the check off. In the last row the first %s and %d become the name and 9,
// %% becomes one percent sign, and later or unknown marks stay.
const STAskCase kaAskCases[] = {
    {"frequency 7, checked 8 days ago", u"1", 8, true, nullptr, u"7", nullptr, nullptr, true,
     u"Vous n'avez pas mis à jour \"%N\" depuis 8 jours."},
    {"frequency 7, checked 7 days ago", u"1", 7, true, nullptr, u"7", nullptr, nullptr, false, nullptr},
    {"updates off: 1 and a blank", u"1 ", 30, true, nullptr, u"7", nullptr, nullptr, false, nullptr},
    {"updates off: no value", nullptr, 30, true, nullptr, u"7", nullptr, nullptr, false, nullptr},
    {"seven digits", u"1", 0, true, u"2026121", u"7", nullptr, nullptr, false, nullptr},
    {"the 40th of a month", u"1", 0, true, u"20261140", u"7", nullptr, nullptr, false, nullptr},
    {"no frequency: every start, days not mentioned", u"1", 8, true, nullptr, nullptr, nullptr, nullptr, true, u""},
    {"never checked", u"1", 0, false, nullptr, u"7", nullptr, nullptr, true, u""},
    {"checked in the future", u"1", -5, true, nullptr, u"7", nullptr, nullptr, false, nullptr},
    {"own texts, substituted by hand", u"1", 9, true, nullptr, u"7", u"%s|%d|%%|%x|%s|%d|%n|%", u"Conf ?", true,
     u"%N|9|%|%x|%s|%d|%n|%"},
};

TEST_F(UpdateCheckTest, AsksWhenACheckIsDueWithTheRightWords)
{
    for (const STAskCase &c : kaAskCases) {
        SCOPED_TRACE(c.pszName);
        // Boxes and processes are counted per row, and a value left by an earlier row would change
        // the next one.
        KpCtl_ResetRegistry();
        KpCtl_ClearMessageBoxes();
        KpCtl_ClearProcesses();
        SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_RESTART", u"0");
        if (c.pszHttp)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_HTTP", c.pszHttp);
        if (c.pszLast)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_LAST", c.pszLast);
        else if (c.bLastSet)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_LAST", LocalDate(-c.nLastDaysAgo));
        if (c.pszFreq)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_FREQ", c.pszFreq);
        if (c.pszMsg)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_MSG", c.pszMsg);
        if (c.pszConf)
            SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_CONF", c.pszConf);
        const int anNo[] = {IDNO};
        KpCtl_SetMessageBoxAnswers(anNo, 1);

        CXLauncherApp *pApp = NewApp();
        EXPECT_FALSE(pApp->CheckForUpdate());
        delete pApp;

        auto boxes = MessageBoxes();
        ASSERT_EQ(boxes.size(), c.bAsked ? 1u : 0u);
        if (c.bAsked) {
            std::u16string first = c.pszFirstSentence;
            size_t i = first.find(u"%N");
            if (i != std::u16string::npos)
                first.replace(i, 2, LauncherTitle());
            // The two sentences are joined without a separator. UPDATE_CONF replaces only the
            // second one, UPDATE_MSG only the first.
            EXPECT_EQ(Narrow(boxes[0].text), Narrow(first + (c.pszConf ? c.pszConf : kszSecond)));
            EXPECT_EQ(boxes[0].caption, LauncherTitle());
            EXPECT_EQ(boxes[0].uType, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        }
        EXPECT_TRUE(Processes().empty()) << "No starts nothing";
    }
}

// No date and no frequency are stored, so a check is due at both calls. The first finds the mark,
// asks nothing and removes it; the second then has to ask.
TEST_F(UpdateCheckTest, ARestartByTheUpdaterSkipsOneCheckAndDeletesItsMark)
{
    SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_RESTART", u"1");
    SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_HTTP", u"1");
    const int anNo[] = {IDNO, IDNO};
    KpCtl_SetMessageBoxAnswers(anNo, 2);
    CXLauncherApp *pApp = NewApp();
    EXPECT_FALSE(pApp->CheckForUpdate());
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_RESTART"));
    EXPECT_FALSE(pApp->CheckForUpdate());
    EXPECT_EQ(MessageBoxes().size(), 1u) << "the next start checks normally";
    delete pApp;
}

TEST_F(UpdateCheckTest, YesStartsTheUpdaterFromTheFrameworkDirectory)
{
    SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_HTTP", u"1");
    const int anYes[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(anYes, 1);
    // Embedded quotes, an escaped quote and a final backslash must reach the updater unchanged:
    // this command line is appended after the quoted /CMD path, outside the added quotes.
    KpCtl_SetCommandLine(u"/cmd \"quoted \\\"\" tail\\");
    CXLauncherApp *pApp = NewApp();
    EXPECT_FALSE(pApp->CheckForUpdate()) << "the updater does not exist here";
    delete pApp;
    // A start that fails is recorded too, which lets the path and parameters be checked although
    // no updater file exists.
    auto started = Processes();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Windows\\Orsolan\\KV18.0\\DOCKMATE180.EXE");
    EXPECT_EQ(Narrow(started[0].commandLine),
              Narrow(u" /UPDATE=\"Dockmate\" /CMD=\"\\App\\" + U16(m_name) + u"\" /cmd \"quoted \\\"\" tail\\"));
}

TEST_F(UpdateCheckTest, AStartedUpdaterEndsTheStartWithoutAMessage)
{
    MakeDir("\\Updater");
    SetRegText(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\Updater");
    PutFile("\\Updater\\DOCKMATE180.EXE", "#!/bin/sh\nexit 0\n");
    // The updater is a shell script; without the execute permission its start would fail and the
    // launcher would go on.
    chmod(Host("\\Updater\\DOCKMATE180.EXE").c_str(), 0700);
    SetRegText(HKEY_LOCAL_MACHINE, kszAppKey, u"UPDATE_HTTP", u"1");
    const int anYes[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(anYes, 1);
    std::u16string launcher = PutLauncher("--wide 1618=Dockmate.KPP");
    HMODULE h = Load(launcher);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RunLauncher(h), -1);
    EXPECT_EQ(MessageBoxes().size(), 1u) << "only the question";
    auto started = Processes();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Updater\\DOCKMATE180.EXE");
    EXPECT_EQ(started[0].dwError, 0u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(1, U16(m_name).c_str()), 0u) << "no instance was registered";
}

TEST_F(UpdateCheckTest, ValuesThatCouldLeaveTheirQuotesStartNothing)
{
    // The key carries the same quote as the project name, so the check would be due if that name
    // were accepted. It is refused before the question: a yes is queued, yet neither a box nor a
    // process may appear.
    const char16_t kszQuotedKey[] = u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\Dock\"mate";
    SetRegText(HKEY_LOCAL_MACHINE, kszQuotedKey, u"UPDATE_HTTP", u"1");
    const int anYes[] = {IDYES};
    KpCtl_SetMessageBoxAnswers(anYes, 1);
    CXLauncherApp *pApp = NewApp(u"Dock\"mate.KPP");
    EXPECT_FALSE(pApp->CheckForUpdate());
    delete pApp;
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_TRUE(Processes().empty());
}

TEST(UpdateTextTest, QuotableArgumentsAndTheParameterLine)
{
    const struct {
        const char16_t *psz;
        BOOL bOk;
    } cases[] = {
        {u"Dockmate", TRUE}, {u"\\App\\Appli.exe", TRUE}, {u"", TRUE}, {u"a\"b", FALSE}, {u"\"", FALSE},
        {u"dir\\", FALSE},   {u"\\", FALSE},               {u"a\\b", TRUE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bIsQuotableArgument(c.psz), c.bOk) << Narrow(c.psz);
    // The caller releases the returned string with free. %s and %d in the third argument come out
    // unchanged, since it is appended, not formatted.
    WCHAR *psz = pszBuildUpdaterParameters(u"App", u"\\A\\B.exe", u"%s %d \"x\"");
    EXPECT_EQ(std::u16string(psz), u" /UPDATE=\"App\" /CMD=\"\\A\\B.exe\" %s %d \"x\"");
    free(psz);
}

TEST(UpdateTextTest, TheTemplateIsSubstitutedNeverFormatted)
{
    // Only the first %s and the first %d are filled, in either order: %s%s%d%d gives App%s12%d. A
    // %% pair is consumed as a whole, so %%s gives %s and not a percent sign followed by the name.
    const struct {
        const char16_t *pszTemplate;
        const char16_t *pszResult;
    } cases[] = {
        {u"Vous n'avez pas mis à jour \"%s\" depuis %d jours.", u"Vous n'avez pas mis à jour \"App\" depuis 12 jours."},
        {u"%d before %s", u"12 before App"},
        {u"%s%s%d%d", u"App%s12%d"},
        {u"100%% %n %p %S %ls %", u"100% %n %p %S %ls %"},
        {u"%%s %%d", u"%s %d"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        WCHAR *psz = pszSubstituteUpdateMessage(c.pszTemplate, u"App", 12);
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(Narrow(psz), Narrow(c.pszResult));
        free(psz);
    }
}

} // namespace
