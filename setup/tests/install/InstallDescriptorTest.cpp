/*
 * The install descriptor read from small library files: a stub body, a payload, its u32 size
 * and the 11-byte marker, laid out as the package generator appends them.  Each row differs
 * from a good file by one thing; every row also checks that no temporary copy of the payload
 * is left in \Temp, since the payload may hold access values.
 */
#include "DeviceRootFixture.h"
#include "InstallDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// Builds small library files in memory, has the loader read them from a device root and checks
// which descriptors are accepted and what their fields then hold. The string helpers put together
// the payload and its trailer; the fixture writes the bytes as lib.dll, calls the loader and
// counts what stays in the temporary folder. The tests go from an unsigned file through complete
// and damaged descriptors to size limits, and the last one exercises the install folder macro on
// its own, without a device root.
std::string U32(uint32_t n)
{
    // Least significant byte first, whatever the host's byte order: 24 becomes 18 00 00 00.
    return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 24)};
}

/* A library file: body, payload, its size and the marker. */
std::string Library(const std::string &payload, const std::string &marker = "APPLICATION")
{
    // The literal is split after \x7F because the E that follows is a hexadecimal digit and would
    // be taken into the escape. The size covers the payload alone, so a reader has to step back
    // over 11 marker bytes and 4 size bytes before it counts back to the payload's start.
    return "\x7F" "ELF stub body" + payload + U32(static_cast<uint32_t>(payload.size())) + marker;
}

// For comparing and printing only: each UTF-16 unit from 0x80 up becomes one '?', so tests that
// care about such a character compare the wide text itself. Needs a zero-terminated string, not
// null.
std::string Utf8(const WCHAR *psz)
{
    std::string s;
    for (; *psz; psz++)
        s += *psz < 0x80 ? static_cast<char>(*psz) : '?';
    return s;
}

class InstallDescriptorTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        // mkdir gives 0 only when it creates the folder, so this also asserts that the new root
        // has no Temp yet.
        ASSERT_EQ(mkdir(Host("Temp").c_str(), 0700), 0);
    }

    // The caller owns desc and can look at its fields after a refusal too, as the framework test
    // does. pszDir is the install folder the descriptor is expected to record.
    BOOL Load(const std::string &bytes, CXInstallDescriptor &desc, const WCHAR *pszDir = u"\\Program Files\\App")
    {
        Put("lib.dll", bytes);
        return bLoadInstallDescriptorFrom(&desc, u"\\lib.dll", pszDir);
    }

    // Names starting with a dot are left out, which drops "." and "..". A folder that can't be
    // opened gives -1 rather than 0, so a missing Temp can't pass for an empty one.
    int TempFiles()
    {
        int n = 0;
        DIR *d = opendir(Host("Temp").c_str());
        if (!d)
            return -1;
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
        return n;
    }
};

// With an empty payload there is no signature and the load returns FALSE, yet the marker must
// already have been recorded: callers can tell a framework library from the field despite the
// failure.
TEST_F(InstallDescriptorTest, LibraryAsBuiltIsAFrameworkWithoutSignature)
{
    CXInstallDescriptor desc;
    EXPECT_FALSE(Load(Library("", "KVFRAMEWORK"), desc));
    EXPECT_EQ(desc.m_dwFramework, 1u);
    EXPECT_EQ(TempFiles(), 0);
}

// The signature is matched without regard to case or to blanks around '='. The marker here is 11
// bytes long but is not the framework one, which leaves m_dwFramework at 0 and doesn't stop the
// load.
TEST_F(InstallDescriptorTest, SignatureOnlyLoadsWithEveryFieldEmpty)
{
    CXInstallDescriptor desc;
    ASSERT_TRUE(Load(Library("[KVF]\r\nSIGN = kxf_pocket\r\n", "NOTAFRAMEWK"), desc));
    EXPECT_EQ(desc.m_dwFramework, 0u);
    EXPECT_EQ(Utf8(desc.m_szInstallDir), "\\Program Files\\App");
    for (const WCHAR *psz : {desc.m_szVersion, desc.m_szApplication, desc.m_szFrameworkLibrary, desc.m_szSyncName,
                             desc.m_szAnalysisPath, desc.m_szDataDir, desc.m_aszButtons[0]})
        EXPECT_EQ(psz[0], 0);
    // The OR is 0 only if every one of these numbers is 0, so one comparison covers them all.
    EXPECT_EQ(desc.m_nUseButtons | desc.m_nButtonCount | desc.m_nUseEvents | desc.m_nProgramCount | desc.m_nUseSync |
                  desc.m_nUseModAuto,
              0);
    EXPECT_EQ(desc.m_paszPrograms, nullptr);
    EXPECT_EQ(desc.GetEntryCount(), 0);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(InstallDescriptorTest, EveryKeyIsRead)
{
    // Several keys are left out on purpose: BT4, EVENT2 and MDP1_2 must come back as an empty text
    // or 0 without shifting their neighbours. Keys count from 1 and the arrays from 0, so BT5 is
    // checked at index 4.
    const std::string ini = "[KVF]\r\nSIGN=KXF_POCKET\r\nVI=06F180\r\nAPPLI=Stock\r\nFW=kp180vm.dll\r\n"
                            "[BOUTON]\r\nUTILISEBT=1\r\nBT=7\r\nBT1=-1\r\nBT2=-2\r\nBT3=<REPINST>\\a.exe\r\nBT5=e\r\n"
                            "[FICHIER]\r\nUTILISEEVENT=1\r\nNB=2\r\nDEST1=<REPINST>\\Stock.exe\r\nEVENT1=9\r\n"
                            "DEST2=x.txt\r\n"
                            "[SYNCHRO_ZP]\r\nSYNCHROZP=1\r\nNOMAPP=StockSync\r\nKVD_PPC=<REPINST>\\s.wdd\r\n"
                            "REPDATA=<REPINST>\\Data\r\n"
                            "[MODAUTO]\r\nMODAUTO=1\r\nNBMODAUTO=2\r\nANA1=Stock\tsecond\r\nNBFIC1=2\r\n"
                            "FIC1_1=a.fic\r\nMDP1_1=u\xA7p\r\nFIC1_2=b.fic\r\nNBCX1=1\r\nURLCX1_1=cx\r\n"
                            "ANA2=Other\r\nNBFIC2=-3\r\nNBCX2=0\r\n";
    CXInstallDescriptor desc;
    ASSERT_TRUE(Load(Library(ini), desc));
    EXPECT_EQ(Utf8(desc.m_szVersion), "06F180");
    EXPECT_EQ(Utf8(desc.m_szApplication), "Stock");
    EXPECT_EQ(Utf8(desc.m_szFrameworkLibrary), "kp180vm.dll");
    EXPECT_EQ(desc.m_nUseButtons, 1);
    EXPECT_EQ(desc.m_nButtonCount, 5) << "more than five buttons count as five";
    EXPECT_EQ(Utf8(desc.m_aszButtons[1]), "-2");
    EXPECT_EQ(Utf8(desc.m_aszButtons[2]), "<REPINST>\\a.exe") << "the macro is expanded where it is used";
    EXPECT_EQ(Utf8(desc.m_aszButtons[3]), "");
    EXPECT_EQ(Utf8(desc.m_aszButtons[4]), "e");
    ASSERT_EQ(desc.m_nProgramCount, 2);
    EXPECT_EQ(Utf8(desc.m_paszPrograms[0]), "<REPINST>\\Stock.exe");
    EXPECT_EQ(desc.m_pnProgramEvents[0], 9);
    EXPECT_EQ(Utf8(desc.m_paszPrograms[1]), "x.txt");
    EXPECT_EQ(desc.m_pnProgramEvents[1], 0);
    EXPECT_EQ(desc.m_nUseSync, 1);
    EXPECT_EQ(Utf8(desc.m_szSyncName), "StockSync");
    EXPECT_EQ(Utf8(desc.m_szDataDir), "<REPINST>\\Data");
    EXPECT_EQ(desc.m_nUseModAuto, 1);
    ASSERT_EQ(desc.GetEntryCount(), 2);
    const CXModAutoEntry *p = desc.GetEntry(0);
    EXPECT_EQ(Utf8(p->m_Analysis.Text()), "Stock");
    EXPECT_EQ(Utf8(p->m_Second.Text()), "second");
    ASSERT_EQ(p->m_DataFiles.GetCount(), 2);
    // Access values run parallel to the data files: the second file has no MDP key but still takes
    // a slot, so index i means the same file in both lists.
    ASSERT_EQ(p->m_AccessValues.GetCount(), 2);
    // The payload holds the single byte A7, which is not valid UTF-8 by itself; it has to arrive
    // as the one character U+00A7.
    EXPECT_EQ(static_cast<const CXWideBuffer *>(p->m_AccessValues.GetPtr(0))->Text()[1], u'\u00A7');
    EXPECT_EQ(Utf8(static_cast<const CXWideBuffer *>(p->m_AccessValues.GetPtr(1))->Text()), "");
    ASSERT_EQ(p->m_Connections.GetCount(), 1);
    EXPECT_EQ(Utf8(static_cast<const CXWideBuffer *>(p->m_Connections.GetPtr(0))->Text()), "cx");
    const CXModAutoEntry *q = desc.GetEntry(1);
    EXPECT_EQ(Utf8(q->m_Analysis.Text()), "Other") << "ANA without a TAB";
    EXPECT_EQ(Utf8(q->m_Second.Text()), "");
    EXPECT_EQ(q->m_DataFiles.GetCount(), 0) << "a negative count reads nothing";
    EXPECT_EQ(q->m_Connections.GetCount(), 0);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(InstallDescriptorTest, RefusesDamagedFilesCleanly)
{
    const std::string good = "[KVF]\r\nSIGN=KXF_POCKET\r\n";
    const std::string body = "\x7F" "ELF stub body";
    struct Row {
        const char *name;
        std::string bytes;
    };
    // Only the counts are given, with no FIC or URLCX keys behind them, so the announced numbers
    // alone decide. This one asks for 3 + 2 * 2000 + 97 = 4100 keys, over the cap of 4096.
    std::string manyKeys = good + "[MODAUTO]\r\nNBMODAUTO=1\r\nNBFIC1=2000\r\nNBCX1=97\r\n";
    std::string justUnder = good + "[MODAUTO]\r\nNBMODAUTO=1\r\nNBFIC1=2000\r\nNBCX1=93\r\n";
    // The first two rows are shorter than the 15-byte trailer. In the third, 14 body bytes and 24
    // payload bytes precede the size, which claims 39 and so would start one byte before the file.
    // All ones is -1 when read as signed, and adding 15 to it in 32 bits wraps to 14. The cap rows
    // ask for 2049 * 2 and 1366 * 3 keys, 4098 each.
    const Row rows[] = {
        {"ten bytes", std::string("0123456789")},
        {"fourteen bytes", std::string(4, '\0') + "KVFRAMEWOR"},
        {"size reaching before the file", body + good + U32(static_cast<uint32_t>(body.size() + good.size() + 1)) +
                                              "APPLICATION"},
        {"size of all ones", body + good + U32(0xFFFFFFFFu) + "APPLICATION"},
        {"wrong signature", Library("[KVF]\r\nSIGN=KXF_POCKE\r\n")},
        {"signature in another section", Library("[KV]\r\nSIGN=KXF_POCKET\r\n")},
        {"programs past the cap", Library(good + "[FICHIER]\r\nNB=2049\r\n")},
        {"entries past the cap", Library(good + "[MODAUTO]\r\nNBMODAUTO=1366\r\n")},
        {"counts past the cap together", Library(manyKeys)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CXInstallDescriptor desc;
        EXPECT_FALSE(Load(row.bytes, desc));
        EXPECT_EQ(TempFiles(), 0);
    }
    /* The cap counts keys: 3 for the entry, 4000 for the files, 93 connections = 4096. */
    CXInstallDescriptor desc;
    EXPECT_TRUE(Load(Library(justUnder), desc));
    EXPECT_EQ(desc.GetEntry(0)->m_DataFiles.GetCount(), 2000);
}

TEST_F(InstallDescriptorTest, ValuesLongerThanTheirFieldRefuseTheDescriptor)
{
    /* A text field holds 260 characters: a longer value would be acted on cut (a program path
     * registered for events, a data file handed to the modifications, a command set on a
     * button), so the descriptor is refused as a damaged one is. */
    const std::string good = "[KVF]\r\nSIGN=KXF_POCKET\r\n";
    const std::string longest(260, 'a');
    const std::string over(261, 'a');
    // The macro and backslash take 10 characters, the filler 246 and ".exe" 4, which is exactly
    // 260; the ten q's follow. Cut at the limit, the path would look like a complete program name.
    const std::string cutToExe = "<REPINST>\\" + std::string(246, 'p') + ".exe" + std::string(10, 'q');
    // The access and connection rows don't set MODAUTO=1, so an overlong value must refuse the
    // descriptor even where the feature isn't switched on.
    const struct {
        const char *name;
        std::string ini;
    } rows[] = {
        {"version", good + "VI=" + over + "\r\n"},
        {"application", good + "APPLI=" + over + "\r\n"},
        {"button command", good + "[BOUTON]\r\nUTILISEBT=1\r\nBT=1\r\nBT1=" + over + "\r\n"},
        {"program path cut on .exe", good + "[FICHIER]\r\nUTILISEEVENT=1\r\nNB=1\r\nDEST1=" + cutToExe + "\r\n"},
        {"synchronisation folder", good + "[SYNCHRO_ZP]\r\nSYNCHROZP=1\r\nREPDATA=" + over + "\r\n"},
        {"data file", good + "[MODAUTO]\r\nMODAUTO=1\r\nNBMODAUTO=1\r\nANA1=A\r\nNBFIC1=1\r\nFIC1_1=" + over + "\r\n"},
        {"access value", good + "[MODAUTO]\r\nNBMODAUTO=1\r\nNBFIC1=1\r\nFIC1_1=f\r\nMDP1_1=" + over + "\r\n"},
        {"connection value", good + "[MODAUTO]\r\nNBMODAUTO=1\r\nNBCX1=1\r\nURLCX1_1=" + over + "\r\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CXInstallDescriptor desc;
        EXPECT_FALSE(Load(Library(row.ini), desc));
        EXPECT_EQ(TempFiles(), 0);
    }
    /* 260 characters fit whole. */
    CXInstallDescriptor desc;
    ASSERT_TRUE(Load(Library(good + "APPLI=" + longest + "\r\n[FICHIER]\r\nNB=1\r\nDEST1=" + longest + "\r\n"), desc));
    EXPECT_EQ(Utf8(desc.m_szApplication), longest);
    EXPECT_EQ(Utf8(desc.m_paszPrograms[0]), longest);
}

// The library itself is well formed, so the failure comes from the missing folder alone.
TEST_F(InstallDescriptorTest, MissingTemporaryFolderFailsTheLoad)
{
    ASSERT_EQ(rmdir(Host("Temp").c_str()), 0);
    CXInstallDescriptor desc;
    EXPECT_FALSE(Load(Library("[KVF]\r\nSIGN=KXF_POCKET\r\n"), desc));
}

TEST(InstallDirMacro, ExpandsEveryOccurrenceOnce)
{
    struct Row {
        const char16_t *dir;
        const char16_t *text;
        BOOL bExpanded;
        const char16_t *expected;
    };
    static const char16_t kLongDir[] =
        u"\\0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
        u"0123456789012345678901234567890123456789";
    // Row five uses the macro's own text as the folder: the inserted text must not be scanned
    // again, or the expansion would never end. In the last row the folder fits once but not twice,
    // and the text must stay untouched rather than half expanded.
    const Row rows[] = {
        {u"\\Program Files\\App", u"<rEpInSt>\\Data", TRUE, u"\\Program Files\\App\\Data"},
        {u"\\A", u"<REPINST>\\x;<repinst>\\y", TRUE, u"\\A\\x;\\A\\y"},
        {u"\\A", u"no macro", TRUE, u"no macro"},
        {u"\\A", u"<REPINST", TRUE, u"<REPINST"},
        {u"<REPINST>", u"<REPINST>\\z", TRUE, u"<REPINST>\\z"},
        {kLongDir, u"<REPINST><REPINST>", FALSE, u"<REPINST><REPINST>"},
    };
    for (const Row &row : rows) {
        CXInstallDescriptor desc;
        std::u16string dir(row.dir);
        std::copy(dir.begin(), dir.end(), desc.m_szInstallDir);
        // std::copy below writes no closing zero; the zeroed buffer supplies it.
        WCHAR sz[INSTALL_TEXT_CHARS] = {};
        std::u16string text(row.text);
        std::copy(text.begin(), text.end(), sz);
        EXPECT_EQ(ExpandInstallDirMacro(&desc, sz), row.bExpanded) << Utf8(row.text);
        EXPECT_EQ(std::u16string(sz), std::u16string(row.expected)) << Utf8(row.text);
    }
}

} // namespace
