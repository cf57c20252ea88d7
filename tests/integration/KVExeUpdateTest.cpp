/*
 * The update check across processes: the application's registry key on the device decides
 * whether the launcher asks, the answer comes from the device's message-box script, and a Yes
 * starts the control-centre program of the framework folder with the application's identity
 * and the launcher's own command line, after which the launcher ends.  The updater here is a
 * small host script; the device's process log shows how it was started.
 */
#include "LauncherProcess.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole box text when neither UPDATE_MSG nor UPDATE_CONF is set. The due-check test below sets
// both and sees none of this sentence.
const char kQuestion[] = "Voulez-vous rechercher des mises à jour pour les applications Corvan Mobile installées ?";
// MB_YESNO (0x4) with MB_ICONQUESTION (0x20), so 0x24.
constexpr unsigned kYesNoQuestion = 0x4 | 0x20;

class KVExeUpdateTest : public LauncherProcessTest {
protected:
    void SetUp() override
    {
        LauncherProcessTest::SetUp();
        m_name = UniqueName("Upd");
        m_app = MakeApp({m_name});
        PutVm(m_app.dirDevice);
        SetRegString(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", u"CHEMIN", u"\\Framework");
        // The key ends in this test's own application name, so values set here concern no other
        // application. Widening char by char is right only for ASCII names.
        m_key = u"SOFTWARE\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\" + std::u16string(m_name.begin(), m_name.end());
    }

    // Not part of SetUp, because one test needs the framework folder without the program in it.
    void PutUpdater()
    {
        std::string updater = Host("\\Framework\\DOCKMATE180.EXE");
        WriteHostFile(updater, "#!/bin/sh\nexit 0\n");
        ASSERT_EQ(chmod(updater.c_str(), 0755), 0);
    }

    // Values go under the application's own key and have to be there before Run, as the launcher
    // reads them while it starts.
    void SetValue(const char16_t *pszName, const char16_t *pszValue) { SetRegString(HKEY_LOCAL_MACHINE, m_key, pszName, pszValue); }

    std::string m_name;
    AppFiles m_app;
    std::u16string m_key;
};

TEST_F(KVExeUpdateTest, YesStartsTheUpdaterWithTheApplicationsIdentityAndEnds)
{
    PutUpdater();
    SetValue(u"UPDATE_HTTP", u"1");
    LaunchOptions options;
    // Answers are button ids: "6" is IDYES, "7" is IDNO.
    options.messageBoxAnswers = "6";
    options.commandLine = "/doc \"a b\"";
    LaunchResult r = Run(m_app.exeHost, options);

    EXPECT_EQ(r.nExitCode, -1);
    EXPECT_TRUE(r.Calls().empty()) << "no machine is loaded once the updater runs";
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, kQuestion) << "no frequency: the second sentence alone";
    EXPECT_EQ(r.boxes[0].caption, m_name);
    // The mask keeps the button and icon bits and ignores higher flags such as the default button.
    EXPECT_EQ(r.boxes[0].uType & 0xFF, kYesNoQuestion);
    ASSERT_EQ(r.processes.size(), 1u);
    EXPECT_EQ(r.processes[0].dwError, 0u);
    // Cutting "\Framework\DOCKMATE180.EXE" at its last backslash leaves "\Framework". A doubled
    // separator would leave a backslash at the end, which the helper takes off.
    EXPECT_EQ(NoTrailingBackslash(r.processes[0].program.substr(0, r.processes[0].program.rfind('\\'))),
              "\\Framework");
    EXPECT_EQ(r.processes[0].program.substr(r.processes[0].program.rfind('\\') + 1), "DOCKMATE180.EXE");
    // The leading blank is part of the expected text, and the user's arguments follow with their
    // quotes intact.
    EXPECT_EQ(r.processes[0].commandLine,
              " /UPDATE=\"" + m_name + "\" /CMD=\"" + m_app.exeDevice + "\" /doc \"a b\"");
}

TEST_F(KVExeUpdateTest, NoOrAnUpdaterThatCannotStartLetsTheApplicationRun)
{
    SetValue(u"UPDATE_HTTP", u"1");
    // No updater is put in place here: after No nothing is started, while after Yes the failed
    // start is still logged as one process entry.
    const struct {
        const char *pszAnswer;
        size_t cProcesses;
    } cases[] = {{"7", 0}, {"6", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszAnswer);
        LaunchOptions options;
        options.messageBoxAnswers = c.pszAnswer;
        options.script = "exit_code 5\n";
        LaunchResult r = Run(m_app.exeHost, options);
        EXPECT_EQ(r.nExitCode, 5);
        EXPECT_EQ(r.boxes.size(), 1u);
        ASSERT_EQ(r.processes.size(), c.cProcesses);
        if (c.cProcesses) {
            // 2 is ERROR_FILE_NOT_FOUND.
            EXPECT_EQ(r.processes[0].dwError, 2u) << "no DOCKMATE180.EXE in the framework folder";
        }
    }
}

TEST_F(KVExeUpdateTest, RegistryValuesThatMeanNoCheck)
{
    // A null pointer leaves that value out of the registry.
    const struct {
        const char *pszName;
        const char16_t *pszHttp;
        const char16_t *pszLast;
        const char16_t *pszFreq;
    } cases[] = {
        {"seven-digit last date", u"1", u"2026121", u"7"},
        {"day 40 of a month", u"1", u"20261140", u"7"},
        {"HTTP value with a blank", u"1 ", nullptr, nullptr},
        {"HTTP value 0", u"0", nullptr, nullptr},
    };
    PutUpdater();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Without this, the UPDATE_LAST and UPDATE_FREQ of the day 40 case would still be there
        // for the two cases that set neither. On the first pass there may be no key yet, so the
        // result is ignored.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_key.c_str());
        SetValue(u"UPDATE_HTTP", c.pszHttp);
        if (c.pszLast)
            SetValue(u"UPDATE_LAST", c.pszLast);
        if (c.pszFreq)
            SetValue(u"UPDATE_FREQ", c.pszFreq);
        LaunchOptions options;
        // Should a box appear after all, Yes would also start the updater, and both checks below
        // would fail.
        options.messageBoxAnswers = "6";
        LaunchResult r = Run(m_app.exeHost, options);
        EXPECT_EQ(r.nExitCode, 0);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_TRUE(r.processes.empty());
    }
}

/* "YYYYMMDD" of today minus some days, in UTC (the launcher runs with TZ=UTC0 below). */
std::u16string DaysAgo(int nDays)
{
    // A negative count gives a date ahead: -3 is three days from now.
    time_t t = time(nullptr) - static_cast<time_t>(nDays) * 86400;
    tm utc{};
    gmtime_r(&t, &utc);
    char sz[48];
    snprintf(sz, sizeof sz, "%04d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    return std::u16string(sz, sz + 8);
}

TEST_F(KVExeUpdateTest, DueCheckCountsTheDaysAndSubstitutesTheOwnText)
{
    PutUpdater();
    SetValue(u"UPDATE_HTTP", u"1");
    SetValue(u"UPDATE_FREQ", u"7");
    // Only the first %s and the first %d are filled in, with the name and the days. Later ones and
    // %x stay as written, and %% becomes a single %.
    SetValue(u"UPDATE_MSG", u"%s: %d jours (%s %d %x 100%%). ");
    SetValue(u"UPDATE_CONF", u"Chercher ?");
    const struct {
        int nDaysAgo;
        bool bAsked;
    } cases[] = {{8, true}, {7, false}, {-3, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nDaysAgo);
        SetValue(u"UPDATE_LAST", DaysAgo(c.nDaysAgo).c_str());
        LaunchOptions options;
        options.messageBoxAnswers = "7";
        options.env = {"TZ=UTC0"};
        /* Just before midnight the launcher could see another day than this test: wait it out. */
        time_t now = time(nullptr);
        if (now % 86400 > 86400 - 5)
            sleep(6);
        LaunchResult r = Run(m_app.exeHost, options);
        EXPECT_EQ(r.nExitCode, 0);
        if (!c.bAsked) {
            EXPECT_TRUE(r.boxes.empty());
            continue;
        }
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].text, m_name + ": 8 jours (%s %d %x 100%). Chercher ?");
    }
}

TEST_F(KVExeUpdateTest, RestartMarkIsDeletedAndSkipsOneCheck)
{
    PutUpdater();
    SetValue(u"UPDATE_HTTP", u"1");
    SetValue(u"UPDATE_RESTART", u"1");
    LaunchOptions options;
    // No keeps the updater out of the second start, so the application runs and ends with 0.
    options.messageBoxAnswers = "7";
    LaunchResult first = Run(m_app.exeHost, options);
    EXPECT_EQ(first.nExitCode, 0);
    EXPECT_TRUE(first.boxes.empty());

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_key.c_str(), 0, 0, &h), 0);
    // With no output buffers the query only tests whether the value exists. The key itself must
    // still open, which shows that the mark alone went and UPDATE_HTTP can trigger the next check.
    EXPECT_EQ(RegQueryValueExW(h, u"UPDATE_RESTART", nullptr, nullptr, nullptr, nullptr), 2);
    RegCloseKey(h);

    LaunchResult second = Run(m_app.exeHost, options);
    EXPECT_EQ(second.nExitCode, 0);
    EXPECT_EQ(second.boxes.size(), 1u) << "the next start checks again";
}

} // namespace
