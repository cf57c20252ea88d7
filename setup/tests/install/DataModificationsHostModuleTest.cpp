/*
 * The automatic data modifications end to end: \Windows\pkginstall.exe started as a child
 * process on a fresh device root of the test's own installs application packages made by the
 * desktop package generator (descriptor and package alike), which carry the recording
 * data-modification library, its script and the application's analysis.  What the library was
 * asked is read from its log in the install directory; what the user saw, from the message-box
 * log; the steps of the install, from the debugger output.  The clock and time zone are pinned.
 */
#include "DeviceRootFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

// Drives the installer as a separate process, so a test learns its outcome only from the exit code
// and the files left under the device root. Package stages the parts and has the packaging tool
// build the cabinet, Install runs the copied program on it, and Calls, Boxes and Debug split the
// three logs into lines to compare with literal text. Spawn starts both the packaging tool and the
// installer. Package must run before Install, and a test that installs twice on one root has to
// clear the earlier logs and installed files itself.
extern char **environ;

namespace {

using Lines = std::vector<std::string>;

// A path that cannot be opened gives an empty string, not an error.
std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts args[0] as a path, without a PATH search, and waits for it to end. Answers its exit code,
// or -1 when it could not be started or was ended by a signal. args must hold at least the
// program.
int Spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    // These pointers borrow the strings of args and env, which outlive the call; both arrays must
    // end in a null pointer.
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Inherited KP_ variables and TZ are dropped, so env is their only source and the settings of
    // the calling shell cannot change a result.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "KP_", 3) != 0 && std::strncmp(*e, "TZ=", 3) != 0)
            envp.push_back(*e);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Empty text gives no lines at all, and a final newline adds no empty one.
Lines SplitLines(const std::string &text)
{
    Lines lines;
    std::istringstream in(text);
    // The subtracted condition counts as 1 when the line ends in a carriage return: "ab\r" keeps 2
    // characters. The emptiness check comes first because back() needs a character.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.size() - (!line.empty() && line.back() == '\r')));
    return lines;
}

class DataModificationsHostTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        for (const char *pszDir : {"Temp", "Windows", "Stage"})
            ASSERT_EQ(mkdir(Host(pszDir).c_str(), 0755), 0);
        Put("Windows/pkginstall.exe", ReadHost(KP_PKGINSTALL_PROGRAM));
        // Put receives only the contents, so the copy needs its execute permission set before it
        // can be spawned.
        ASSERT_EQ(chmod(Host("Windows/pkginstall.exe").c_str(), 0755), 0);
    }

    /* An application package \app.cab for "Stock": its descriptor's [MODAUTO] section, the
     * stand-in library (or none) with its script, and the analysis stock.wdd. */
    std::string Package(const std::string &modauto, const char *pszLibrary, const std::string &script)
    {
        Put("Stage/desc.ini", "[KVF]\nSIGN=KXF_POCKET\nAPPLI=Stock\n[MODAUTO]\n" + modauto);
        // EXPECT is used because a fatal ASSERT cannot return from a method that has a result;
        // after a failed tool run the method carries on.
        EXPECT_EQ(Spawn({"/usr/bin/python3", KP_PACKAGE_TOOL, "descriptor", KP_SETUP_LIBRARY, Host("Stage/desc.ini"),
                         Host("Stage/KP180MSI.dll"), "--marker", "APPLICATION"},
                        {}),
                  0);
        Put("Stage/kpmod180.script", script);
        Put("Stage/stock.wdd", "analysis");
        std::vector<std::string> args = {"/usr/bin/python3", KP_PACKAGE_TOOL, "package", Host("app.cab"), "--name",
                                         "Stock", "--dir", "\\Program Files\\Stock", "--setup",
                                         Host("Stage/KP180MSI.dll"), "--file",
                                         Host("Stage/kpmod180.script") + "=kpmod180.script", "--file",
                                         Host("Stage/stock.wdd") + "=stock.wdd"};
        // With a null pszLibrary the tool is not told of any kpmod180.dll, even if an earlier call
        // left one in Stage.
        if (pszLibrary) {
            Put("Stage/kpmod180.dll", ReadHost(pszLibrary));
            args.push_back("--file");
            args.push_back(Host("Stage/kpmod180.dll") + "=kpmod180.dll");
        }
        EXPECT_EQ(Spawn(args, {}), 0);
        return "\\app.cab";
    }

    int Install(const std::string &package)
    {
        // The clock's second number is 2012-10-17 13:45:58 in UTC; with TZ=UTC0 it gives the
        // 17/10/2012 and 13:45 of the expected run label.
        return Spawn({Host("Windows/pkginstall.exe"), "install", package},
                     {"KP_DEVICE_ROOT=" + m_root, "KP_DEBUG_LOG=" + Host("debug.log"),
                      "KP_MESSAGEBOX_LOG=" + Host("boxes.log"), "KP_CLOCK=1000,1350481558", "TZ=UTC0"});
    }

    Lines Calls() { return SplitLines(Get("Program Files/Stock/kpmod180.log")); }
    Lines Boxes() { return SplitLines(Get("boxes.log")); }
    Lines Debug() { return SplitLines(Get("debug.log")); }
    bool Exists(const std::string &rel) const
    {
        struct stat st;
        return stat(Host(rel).c_str(), &st) == 0;
    }
    /* The install ended by telling every window of the change of settings. */
    void ExpectBroadcastAfterTheStep()
    {
        const Lines log = Debug();
        const auto step = std::find(log.begin(), log.end(), "RunDataModifications");
        const auto broadcast = std::find(log.begin(), log.end(), "pkginstall: message 0x1A 242 0");
        // find answers end() for a missing line, which would still compare greater than step, so
        // both lines must be shown present before their order means anything.
        EXPECT_NE(step, log.end());
        EXPECT_NE(broadcast, log.end());
        EXPECT_LT(step, broadcast);
    }
};

TEST_F(DataModificationsHostTest, InstallRunsTheModificationsAndDeletesTheLibrary)
{
    // The separator in MDP1_1 is U+00A7, written as two UTF-8 bytes; it splits the value into a
    // and b. The literal is broken before b because the hex escape would otherwise take it as
    // another digit.
    const std::string pkg = Package("MODAUTO=1\nNBMODAUTO=1\nANA1=stock.wdd\topt\nNBFIC1=1\nFIC1_1=f.fic\n"
                                    "MDP1_1=a\xC2\xA7" "b\n",
                                    KP_KPMOD_LIBRARY, "");
    ASSERT_EQ(Install(pkg), 0);
    // Each line is a slot number and its arguments, with backslashes and line breaks still escaped
    // as in the log. Slot 75 is called twice per part, first with a null buffer, then with a real
    // one. The last line shows the library unloaded while its file still existed.
    const Lines expected = {
        "43\t\\\\Windows\\\\Orsolan\\\\KV18.0\\\\",
        "73",
        "38\t6",
        "1\t\\\\Program Files\\\\Stock\\\\stock.wdd",
        "15\topt",
        "39\tStock",
        "40\t0",
        "75\ta\tnull\t0",
        "75\ta\tbuffer\t4",
        "20\tf.fic\t<a>",
        "75\tb\tnull\t0",
        "75\tb\tbuffer\t4",
        "21\tf.fic\t<b>",
        "7\tInstallation de Stock dans \\\\Program Files\\\\Stock\\\\ le 17/10/2012 \xC3\xA0 13:45\\r\\n"
        "Installation of Stock in \\\\Program Files\\\\Stock\\\\ on 17/10/2012 at 13:45",
        "8\t1",
        "56",
        "76",
        "55",
        "0",
        "detach\tfile present",
    };
    EXPECT_EQ(Calls(), expected);
    EXPECT_FALSE(Exists("Program Files/Stock/stock.wdd"));
    EXPECT_FALSE(Exists("Program Files/Stock/kpmod180.dll"));
    EXPECT_TRUE(Boxes().empty());
    ExpectBroadcastAfterTheStep();
}

/* A failed step shows one box, owned by no window, and the install still ends as usual. */
TEST_F(DataModificationsHostTest, FailuresShowOneBoxAndTheInstallGoesOn)
{
    const std::string modauto = "MODAUTO=1\nNBMODAUTO=1\nANA1=stock.wdd\n";
    struct Row {
        const char *pszName;
        const char *pszLibrary;
        std::string script;
        std::string text; /* as the box log writes it */
        const char *pszSlots;
    };
    // In the second row the script makes slot 73 answer 0 and slot 10 supply "locked", which
    // appears in both languages of the box. Only the release and the unload follow.
    const Row rows[] = {
        {"no library in the package", nullptr, "",
         "La biblioth\xC3\xA8que de modification des donn\xC3\xA9""es n'a pas pu \xC3\xAAtre charg\xC3\xA9""e.\\r\\n"
         "The data-modification library could not be loaded.",
         ""},
        {"object not ready", KP_KPMOD_LIBRARY, "73=0\n10=locked\n",
         "La modification des donn\xC3\xA9""es n'est pas pr\xC3\xAAte : locked\\r\\n"
         "The data modification is not ready: locked",
         "43 73 10 0 detach"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        // The rows share one device root. Without this, a box, a call or a broadcast line left by
        // the first install could be counted for the second.
        std::system(("rm -rf '" + Host("Program Files") + "' '" + Host("Windows/Packages") + "' '" +
                     Host("boxes.log") + "' '" + Host("debug.log") + "'")
                        .c_str());
        ASSERT_EQ(Install(Package(modauto, row.pszLibrary, row.script)), 0);
        // Comparing with a one-element list also rules out a second box. The style 0x00040010
        // combines the stop icon (0x10) with topmost (0x40000).
        EXPECT_EQ(Boxes(), Lines{"1\t0x00040010\tKP180MSI.dll\t" + row.text + "\t0x0\t"});
        std::string slots;
        // Only the text before the first tab is kept; a call without arguments, such as "73", has
        // no tab and stays whole.
        for (const std::string &call : Calls())
            slots += (slots.empty() ? "" : " ") + call.substr(0, call.find('\t'));
        EXPECT_EQ(slots, row.pszSlots);
        EXPECT_FALSE(Exists("Program Files/Stock/kpmod180.dll"));
        EXPECT_TRUE(Exists("Program Files/Stock/stock.wdd")) << "an analysis that did not run stays";
        ExpectBroadcastAfterTheStep();
    }
}

} // namespace
