/*
 * The launcher's settings file: its path and names derived from the launcher's path, and its
 * reads and writes through the INI routines.
 */
#include "LauncherFixture.h"

#include "SettingsFile.h"

#include <fstream>
#include <iterator>
#include <vector>

using kpt::Narrow;
using kpt::U16;

namespace {

TEST(SettingsFilePathTest, IsTheLauncherPathWithTheExtensionKx)
{
    // This path has 1 + 270 + 4 = 275 characters, more than MAX_PATH. The expected path is its
    // first 260 characters, with no room for ".kx", and both names stay empty.
    const std::u16string longPath = u"\\" + std::u16string(270, u'a') + u".exe";
    const struct {
        std::u16string launcher;
        std::u16string path;
        std::u16string name;
        std::u16string upper;
    } cases[] = {
        {u"\\Program Files\\Appli\\Appli.exe", u"\\Program Files\\Appli\\Appli.kx", u"Appli", u"APPLI"},
        {u"\\Program Files\\Appli\\Appli", u"\\Program Files\\Appli\\Appli.kx", u"Appli", u"APPLI"},
        {u"\\dir.v2\\Appli", u"\\dir.v2\\Appli.kx", u"Appli", u"APPLI"},
        {u"\\a\\b.c.exe", u"\\a\\b.c.kx", u"b.c", u"B.C"},
        {u"Appli.exe", u"Appli.kx", u"Appli", u"APPLI"},
        {u"\\éte.EXE", u"\\éte.kx", u"éte", u"ÉTE"},
        {u"", u".kx", u"", u""},
        {longPath, std::u16string(u"\\") + std::u16string(259, u'a'), u"", u""},
    };
    // Only a dot after the last backslash starts an extension: \dir.v2\Appli gains ".kx" at its
    // end, while \a\b.c.exe loses just ".exe". The capitals cover accented letters too (éte
    // becomes ÉTE), and an empty launcher path still gives ".kx".
    for (const auto &c : cases) {
        CXSettingsFile settings;
        settings.SetPathFromExe(c.launcher.c_str());
        EXPECT_EQ(Narrow(settings.GetPath()), Narrow(c.path)) << Narrow(c.launcher);
        EXPECT_EQ(std::u16string(settings.GetName()), c.name) << Narrow(c.launcher);
        EXPECT_EQ(std::u16string(settings.GetUpperName()), c.upper) << Narrow(c.launcher);
        EXPECT_EQ(settings.GetKind(), 4);
    }
}

class SettingsFileTest : public LauncherFixture {};

TEST_F(SettingsFileTest, ReadsAndWritesItsValues)
{
    // The blanks around the equals signs must not end up in the values; the lengths checked below
    // would show them.
    PutFile("\\App\\Appli.kx", "[FRAMEWORK]\r\nVMPATH = \\Other\\vm.dll\r\nN = 12\r\n[SECOND]\r\nB = deux\r\n");
    CXSettingsFile settings;
    settings.SetPathFromExe(u"\\App\\Appli.exe");
    ASSERT_TRUE(settings.Exists());
    WCHAR sz[MAX_PATH + 1];
    // The result is the number of characters copied, without the terminator: \Other is 6 and
    // \vm.dll is 7, which makes 13.
    EXPECT_EQ(settings.GetString(u"FRAMEWORK", u"VMPATH", u"", sz, MAX_PATH), 13);
    EXPECT_EQ(std::u16string(sz), u"\\Other\\vm.dll");
    // Section and key are found whatever their case. The size of 5 includes the terminator, so
    // four characters fit.
    settings.GetString(u"framework", u"vmpath", u"", sz, 5);
    EXPECT_EQ(std::u16string(sz), u"\\Oth") << "a short buffer is cut and terminated";
    EXPECT_EQ(settings.GetString(u"FRAMEWORK", u"MISSING", u"def", sz, MAX_PATH), 3);
    EXPECT_EQ(std::u16string(sz), u"def");
    EXPECT_EQ(settings.GetInt(u"FRAMEWORK", u"N", 5), 12);
    EXPECT_EQ(settings.GetInt(u"NOSECTION", u"N", 5), 5);
    // The first section and key are tried, then the second pair, then the default. FRAMEWORK has
    // no A, so B of SECOND answers with "deux".
    EXPECT_EQ(settings.GetString2(u"FRAMEWORK", u"A", u"SECOND", u"B", u"z", sz, MAX_PATH), 4);
    EXPECT_EQ(std::u16string(sz), u"deux");
    // Both pairs exist here, and the first one wins.
    EXPECT_EQ(settings.GetString2(u"FRAMEWORK", u"VMPATH", u"SECOND", u"B", u"z", sz, MAX_PATH), 13);
    EXPECT_EQ(settings.GetString2(u"X", u"A", u"Y", u"B", u"z", sz, MAX_PATH), 1);
    EXPECT_EQ(std::u16string(sz), u"z");
    EXPECT_EQ(settings.GetInt2(u"FRAMEWORK", u"N", u"SECOND", u"C", 7), 12);
    // Neither key exists yet, so the default 7 comes back. The same call returns -41 further down,
    // once C has been written.
    EXPECT_EQ(settings.GetInt2(u"FRAMEWORK", u"M", u"SECOND", u"C", 7), 7);

    // Adds a key to a section that already exists; the sign has to survive the trip through text.
    EXPECT_TRUE(settings.WriteInt(u"SECOND", u"C", -41));
    EXPECT_TRUE(settings.WriteString(u"FRAMEWORK", u"VMPATH", u"\\New\\vm.dll"));
    EXPECT_EQ(settings.GetInt2(u"FRAMEWORK", u"M", u"SECOND", u"C", 7), -41);
    settings.GetString(u"FRAMEWORK", u"VMPATH", u"", sz, MAX_PATH);
    EXPECT_EQ(std::u16string(sz), u"\\New\\vm.dll");
}

TEST_F(SettingsFileTest, AMissingFileOrKeyGivesTheDefault)
{
    CXSettingsFile settings;
    settings.SetPathFromExe(u"\\App\\Absent.exe");
    EXPECT_FALSE(settings.Exists());
    // The buffer starts with a character other than zero, so the check of sz[0] proves that
    // GetString wrote a terminator even for an empty default.
    WCHAR sz[MAX_PATH + 1] = {u'?'};
    EXPECT_EQ(settings.GetString(u"FRAMEWORK", u"VMPATH", u"", sz, MAX_PATH), 0);
    EXPECT_EQ(sz[0], 0);
    MakeDir("\\App\\Dir.kx");
    CXSettingsFile directory;
    directory.SetPathFromExe(u"\\App\\Dir.exe");
    EXPECT_FALSE(directory.Exists()) << "a directory is no settings file";

    CXSettingsFile empty; // never given a path: reads nothing
    // Without a path not even the default is used: the result is an empty string and not "x", and
    // GetInt gives 0 and not 5. With a path to an absent file the default does apply.
    EXPECT_EQ(empty.GetString(u"FRAMEWORK", u"VMPATH", u"x", sz, MAX_PATH), 0);
    EXPECT_EQ(sz[0], 0);
    EXPECT_EQ(empty.GetInt(u"FRAMEWORK", u"N", 5), 0);
}

} // namespace

TEST_F(SettingsFileTest, AWriteAnsweredAsDoneReadsBackAsWritten)
{
    /* Each key with each value: the write is refused with the file as it was, or the value
     * reads back exactly as written. */
    const std::u16string longValue(1000, u'x');
    // Values that INI text can easily change on the way: outer blanks and tabs, quotes, a
    // semicolon, brackets, an equals sign, a carriage return, nothing at all, letters beyond ASCII
    // and 1000 characters.
    const char16_t *values[] = {u"plain",   u"  leading blanks", u"\tleading tab", u"trailing  ",  u";semi",
                                u"[br]",    u"a=b",              u"\"quoted\"",     u"",            u" ",
                                u"\t",      u"x\r",              u"\u00e9\u20ac",  longValue.c_str()};
    // Several of these keys contain characters with a meaning in INI syntax, or blanks at an end,
    // which a reader may strip.
    const char16_t *keys[] = {u"K", u"K;4", u"\"K7\"", u"k", u" K2", u"K3 ", u"K=6", u"[K5]"};
    CXSettingsFile settings;
    settings.SetPathFromExe(u"\\App\\Appli.exe");
    // Room for the 1000-character value and its terminator, so a shortened result cannot be blamed
    // on this buffer.
    std::vector<WCHAR> buffer(1200);
    for (const char16_t *pszKey : keys) {
        for (const char16_t *pszValue : values) {
            SCOPED_TRACE("key '" + Narrow(pszKey) + "' value '" + Narrow(pszValue).substr(0, 20) + "'");
            // The file is put back for each pair. Otherwise a value left by an earlier pair could
            // pass for the one just written.
            PutFile("\\App\\Appli.kx", "[S]\r\nother = 1\r\n");
            // A refusal is acceptable only if nothing was touched, so the file is compared byte
            // for byte, line ends included.
            if (!settings.WriteString(u"S", pszKey, pszValue)) {
                std::ifstream file(Host("\\App\\Appli.kx"), std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "[S]\r\nother = 1\r\n");
                continue;
            }
            settings.GetString(u"S", pszKey, u"<none>", buffer.data(), static_cast<int>(buffer.size()));
            EXPECT_EQ(std::u16string(buffer.data()), std::u16string(pszValue));
        }
    }
}
