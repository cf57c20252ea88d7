/*
 * The registry snapshot around an install: the file's exact bytes against golden files written
 * by a separate script from the layout alone, the order of keys and values, the save and
 * restore rules (existing file kept, "UPDATE_" values left alone, size-0 data, the top key
 * deleted by the package), and damaged or foreign files that load no more than they hold and
 * reach nothing outside the framework key.
 */
#include "InstallSteps.h"
#include "RegistryFixture.h"
#include "RegistrySnapshot.h"
#include "SetupEntries.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// These tests call the save and restore functions in their own process and judge them by the
// registry and by REG_CAB.bin. A usual run sets values under the framework key, saves, changes or
// clears the registry, restores and compares. Other tests skip the save and put a file made with
// FileBuilder in its place. Such a file holds a count and the key paths, then a count and the
// values. After a restore, a missing file means it was read whole and applied; a file that stays
// means something could not be read or written.
const std::u16string F = u"Software\\Orsolan\\Corvan Mobile\\18.0";

// A missing golden file reads as empty, so a test has to check for that before it compares.
std::string Golden(const char *pszName)
{
    std::ifstream in(std::string(KP_SETUP_GOLDEN_DIR) + "/" + pszName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Snapshot bytes made by hand, field by field. */
struct FileBuilder {
    std::string bytes;
    // Low byte first on any host: 0x0102 becomes 02 01 00 00. It returns the builder so that
    // fields can be chained in file order.
    FileBuilder &U32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            bytes += static_cast<char>(v >> (8 * i));
        return *this;
    }
    /* u32 n and the n + 1 units; bTerminate false replaces the terminator by 'Z'. */
    FileBuilder &Text(const std::u16string &s, bool bTerminate = true)
    {
        // The count leaves the terminator out: Text(u"v") gives 01 00 00 00, then 76 00 and 00 00,
        // 8 bytes in all.
        U32(static_cast<uint32_t>(s.size()));
        // The 'Z' takes the terminator's place without changing the length, so only a check of the
        // terminator itself can reject the text.
        for (char16_t c : s + (bTerminate ? u'\0' : u'Z')) {
            bytes += static_cast<char>(c);
            bytes += static_cast<char>(c >> 8);
        }
        return *this;
    }
    // One value record: key path, value name, type, size in bytes and the raw data. The size
    // always matches the data here; a record that lies about its size is put together from Text
    // and U32.
    FileBuilder &Value(const std::u16string &key, const std::u16string &name, DWORD dwType, const std::string &data)
    {
        Text(key).Text(name).U32(dwType).U32(static_cast<uint32_t>(data.size()));
        bytes += data;
        return *this;
    }
};

class RegistrySnapshotTest : public RegistryFixture {
protected:
    bool SnapshotExists() const
    {
        struct stat st;
        return stat(Host("REG_CAB.bin").c_str(), &st) == 0;
    }
    std::string Snapshot() const { return Get("REG_CAB.bin"); }

    /* The framework key of the order file: values CHEMIN, UPDATE_LAST, VI; subkeys A (a; A1 with
     * x, then A2 with y) and then B (b). */
    static void MakeOrderedKey()
    {
        // Static, so that it fits the plain function pointer in the exact-bytes test's table.
        SetSz(F, u"CHEMIN", u"\\X");
        Set(F, u"UPDATE_LAST", REG_DWORD, Dword(5));
        SetSz(F, u"VI", u"18.0.1.0");
        Set(F + u"\\A", u"a", REG_DWORD, Dword(1));
        SetSz(F + u"\\A\\A1", u"x", u"x");
        // Data of size 0 is a case of its own: the value must be saved and come back with its type
        // and no bytes.
        Set(F + u"\\A\\A2", u"y", REG_BINARY, "");
        Set(F + u"\\B", u"b", REG_BINARY, std::string("\x01\x02\xff", 3));
    }
};

TEST_F(RegistrySnapshotTest, FileHoldsTheExactBytesAndRestoresThem)
{
    struct Row {
        const char *pszGolden;
        void (*make)();
    };
    const Row rows[] = {
        {"snapshot_chemin.bin", [] { SetSz(F, u"CHEMIN", u"\\X"); }},
        {"snapshot_order.bin", MakeOrderedKey},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszGolden);
        // Starts each row from an empty registry, so the second golden file holds nothing left by
        // the first row.
        KpCtl_ResetRegistry();
        row.make();
        SauveRegistre();
        const std::string golden = Golden(row.pszGolden);
        // Keeps an unreadable golden file from matching an equally empty snapshot.
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(Snapshot(), golden);

        // Read back onto an empty registry: every saved value returns, the file goes.
        KpCtl_ResetRegistry();
        RestaureRegistre();
        EXPECT_FALSE(SnapshotExists());
        // Both rows save this value, so the check can stand inside the loop.
        EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\X"));
        EXPECT_EQ(Value(F, u"UPDATE_LAST"), "<no value>") << "never saved";
    }
    // The order file's tree came back whole.
    EXPECT_EQ(Value(F, u"VI"), ShownSz(u"18.0.1.0"));
    EXPECT_EQ(Value(F + u"\\A", u"a"), Shown(REG_DWORD, Dword(1)));
    EXPECT_EQ(Value(F + u"\\A\\A1", u"x"), ShownSz(u"x"));
    EXPECT_EQ(Value(F + u"\\A\\A2", u"y"), Shown(REG_BINARY, "")) << "size 0 comes back with size 0";
    EXPECT_EQ(Value(F + u"\\B", u"b"), Shown(REG_BINARY, std::string("\x01\x02\xff", 3)));
    EXPECT_EQ(Subkeys(F), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(Subkeys(F + u"\\A"), (std::vector<std::u16string>{u"A1", u"A2"}));
}

// With no framework key the save does nothing. With a snapshot already there it also does nothing,
// so the oldest saved state wins: the final restore gives \First, although \Second was current at
// the second save.
TEST_F(RegistrySnapshotTest, SaveWritesOnlyAFirstSnapshotOfAnExistingKey)
{
    SauveRegistre();
    EXPECT_FALSE(SnapshotExists()) << "no framework key, no file";
    EXPECT_EQ(Value(F, u"CHEMIN"), "<no key>") << "nor is the key created";

    SetSz(F, u"CHEMIN", u"\\First");
    SauveRegistre();
    const std::string first = Snapshot();
    SetSz(F, u"CHEMIN", u"\\Second");
    SauveRegistre();
    EXPECT_EQ(Snapshot(), first) << "an existing file is left alone";
    RestaureRegistre();
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\First"));
}

TEST_F(RegistrySnapshotTest, RestoreLeavesUpdateValuesAndRebuildsADeletedKey)
{
    // 255 characters is the longest name a restore accepts; the damaged-file test shows 256 being
    // refused.
    const std::u16string longName(255, u'n');
    struct Row {
        const char *name;
        // Deleting the key tests that a restore creates keys as well as values; changing values
        // tests that it overwrites them.
        bool bDeleteKey;
    };
    for (const Row &row : {Row{"package changes the values", false}, Row{"package deletes the key", true}}) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        SetSz(F, u"CHEMIN", u"\\Old");
        SetSz(F, u"UPDATE_RESTART", u"old");
        // The bare prefix counts as an UPDATE_ name too, with nothing after the underscore.
        SetSz(F, u"UPDATE_", u"old");
        Set(F, u"Empty", REG_BINARY, "");
        SetSz(F, longName.c_str(), u"long");
        SetSz(F + u"\\S", u"v", u"old");
        SauveRegistre();
        ASSERT_TRUE(SnapshotExists());

        if (row.bDeleteKey) {
            // The call has to take the subkey S along with the key, so the restore must rebuild
            // both.
            ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, F.c_str()), ERROR_SUCCESS);
        } else {
            SetSz(F, u"CHEMIN", u"\\New");
            SetSz(F, u"UPDATE_RESTART", u"new");
            SetSz(F, u"UPDATE_", u"new");
            // Type and size both change here, so the restore has to put back REG_BINARY with no
            // data over a four-byte number.
            Set(F, u"Empty", REG_DWORD, Dword(9));
            SetSz(F + u"\\S", u"v", u"new");
            SetSz(F + u"\\Added", u"w", u"package");
        }
        RestaureRegistre();
        EXPECT_FALSE(SnapshotExists());
        EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Old"));
        EXPECT_EQ(Value(F, u"Empty"), Shown(REG_BINARY, ""));
        EXPECT_EQ(Value(F, longName.c_str()), ShownSz(u"long")) << "a name of 255 characters is kept";
        EXPECT_EQ(Value(F + u"\\S", u"v"), ShownSz(u"old"));
        // The snapshot never held the UPDATE_ values. They keep the package's text if the key
        // survived and stay lost if it was deleted.
        const std::string update = row.bDeleteKey ? "<no value>" : ShownSz(u"new");
        EXPECT_EQ(Value(F, u"UPDATE_RESTART"), update) << "as it was just before the restore";
        EXPECT_EQ(Value(F, u"UPDATE_"), update);
        EXPECT_EQ(KeyExists(F + u"\\Added"), !row.bDeleteKey) << "what the package added stays";
    }
}

TEST_F(RegistrySnapshotTest, DamagedOrForeignFileAppliesOnlyWhatItHoldsBelowTheFrameworkKey)
{
    const std::u16string K1 = F + u"\\K1", K2 = F + u"\\K2";
    const std::string good1 = FileBuilder().Value(F, u"CHEMIN", REG_SZ, Sz(u"\\Saved")).bytes;
    const std::string good2 = FileBuilder().Value(K1, u"v", REG_DWORD, Dword(7)).bytes;
    const std::string keys = FileBuilder().U32(2).Text(K1).Text(K2).bytes;
    // Two key paths, the value count, then CHEMIN and K1:v. The rows below cut or alter this file,
    // and the expected results follow from how far a reader gets before the fault.
    const std::string complete = keys + FileBuilder().U32(2).bytes + good1 + good2;
    struct Row {
        const char *name;
        std::string file;
        // Keys are created as their paths are read, before any value, so a file broken among the
        // values still leaves both.
        int nKeys;        /* K1, then K2, created */
        bool bFirst;      /* CHEMIN restored */
        bool bSecond;     /* K1:v written */
        bool bFileStays;
    };
    // Two cuts, traced: 3 bytes off the end leave one byte of the number 7, so CHEMIN is applied
    // and K1:v is not. 5 bytes off the key list take K2's terminator, its last character and half
    // of the one before, so only K1 is created. The huge counts must end at the end of the file,
    // not be believed.
    const Row rows[] = {
        {"complete file", complete, 2, true, true, false},
        {"cut inside the second value", complete.substr(0, complete.size() - 3), 2, true, false, true},
        {"cut inside the first value", keys + FileBuilder().U32(2).bytes + good1.substr(0, 20), 2, false, false, true},
        {"cut inside the key list", complete.substr(0, keys.size() - 5), 1, false, false, true},
        {"K of 0xFFFFFFFF", FileBuilder().U32(0xFFFFFFFF).Text(K1).bytes, 1, false, false, true},
        {"V of 0xFFFFFFFF", keys + FileBuilder().U32(0xFFFFFFFF).bytes + good1, 2, true, false, true},
        {"key path longer than the file", FileBuilder().U32(1).U32(0x7FFFFFFF).Text(K1).bytes, 0, false, false, true},
        {"key path without its terminator", FileBuilder().U32(1).Text(K1, false).U32(0).bytes, 0, false, false, true},
        {"data size past the end",
         keys + FileBuilder().U32(2).bytes + good1 + FileBuilder().Text(K1).Text(u"v").U32(4).U32(1000).bytes + "abcd",
         2, true, false, true},
        {"value name of 256 characters",
         keys + FileBuilder().U32(2).bytes + good1 + FileBuilder().Value(K1, std::u16string(256, u'v'), 4, Dword(7)).bytes,
         2, true, false, true},
        {"value name without its terminator",
         keys + FileBuilder().U32(2).bytes + good1 + FileBuilder().Text(K1).Text(u"v", false).U32(4).U32(4).bytes +
             Dword(7),
         2, true, false, true},
        {"empty file", "", 0, false, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        // \Before differs from the \Saved in the file, so the value tells whether the first record
        // was applied.
        SetSz(F, u"CHEMIN", u"\\Before");
        // Lies outside the framework key and must read the same after every row.
        SetSz(u"Software\\Other", u"keep", u"before");
        Put("REG_CAB.bin", row.file);
        RestaureRegistre();
        EXPECT_EQ(KeyExists(K1), row.nKeys >= 1);
        EXPECT_EQ(KeyExists(K2), row.nKeys >= 2);
        EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(row.bFirst ? u"\\Saved" : u"\\Before"));
        // Three outcomes: the value was written, its key was created without it, or not even the
        // key was reached.
        EXPECT_EQ(Value(K1, u"v"), row.bSecond ? Shown(REG_DWORD, Dword(7)) : row.nKeys ? "<no value>" : "<no key>");
        EXPECT_EQ(Value(u"Software\\Other", u"keep"), ShownSz(u"before"));
        EXPECT_EQ(SnapshotExists(), row.bFileStays);
        if (row.bFileStays) {
            EXPECT_EQ(Snapshot(), row.file) << "a file not read whole stays as it was";
        }
    }
}

// Entries outside the framework key are skipped, not treated as damage, so the rest of the file is
// still applied and the file is removed. 18.0X begins with the framework key's text but is a
// different key, so a bare prefix comparison would let it through. The parent key is refused as
// well.
TEST_F(RegistrySnapshotTest, RestoreWritesNothingOutsideTheFrameworkKey)
{
    const std::string file =
        FileBuilder()
            .U32(4)
            .Text(u"Software\\Other\\Planted")
            .Text(u"Software\\Orsolan\\Corvan Mobile\\18.0X")
            .Text(u"software\\ORSOLAN\\corvan mobile\\18.0\\Low")
            .Text(u"Software\\Orsolan\\Corvan Mobile")
            .U32(5)
            .Value(u"Software\\Microsoft\\Shell\\Keys\\40C1", u"", REG_SZ, Sz(u"\\evil.exe"))
            .Value(u"Software\\Orsolan\\Corvan Mobile\\18.0X", u"v", REG_SZ, Sz(u"x"))
            .Value(u"Software\\Orsolan\\Corvan Mobile", u"v", REG_SZ, Sz(u"x"))
            .Value(F, u"update_last", REG_SZ, Sz(u"planted"))
            .Value(F + u"\\Low", u"v", REG_SZ, Sz(u"kept"))
            .bytes;
    SetSz(u"Software\\Microsoft\\Shell\\Keys\\40C1", u"", u"\\Windows\\today.exe");
    // The file carries this name in lower case, so the UPDATE_ rule has to ignore case as the
    // registry does.
    SetSz(F, u"UPDATE_LAST", u"mine");
    Put("REG_CAB.bin", file);
    RestaureRegistre();
    EXPECT_FALSE(KeyExists(u"Software\\Other\\Planted"));
    EXPECT_FALSE(KeyExists(u"Software\\Orsolan\\Corvan Mobile\\18.0X"));
    // The parent key exists because the framework key lies under it, so the result is a missing
    // value and not a missing key.
    EXPECT_EQ(Value(u"Software\\Orsolan\\Corvan Mobile", u"v"), "<no value>");
    EXPECT_EQ(Value(u"Software\\Microsoft\\Shell\\Keys\\40C1", u""), ShownSz(u"\\Windows\\today.exe"));
    EXPECT_EQ(Value(F, u"UPDATE_LAST"), ShownSz(u"mine"));
    EXPECT_EQ(Value(F + u"\\Low", u"v"), ShownSz(u"kept")) << "the framework key in another case is the same key";
    EXPECT_FALSE(SnapshotExists()) << "the file was read whole";
}

TEST_F(RegistrySnapshotTest, FailedWriteLeavesNoFile)
{
    SetSz(F, u"CHEMIN", u"\\X");
    ASSERT_EQ(mkdir(Host("Dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Host("Dir/REG_CAB.bin").c_str(), 0755), 0); // the move cannot replace a folder
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, F.c_str(), 0, 0, &h), ERROR_SUCCESS);
    CXRegistrySnapshot snapshot;
    snapshot.CollectAll(h, F.c_str());
    // The snapshot holds its own copy of what it collected; the writes below no longer need the
    // key.
    RegCloseKey(h);
    EXPECT_FALSE(snapshot.Serialize(TRUE, u"\\Dir\\REG_CAB.bin"));
    // Here the folder itself is missing, so the write fails before there is anything to move.
    EXPECT_FALSE(snapshot.Serialize(TRUE, u"\\Missing\\REG_CAB.bin"));
    std::string listing;
    // -A also lists names that start with a dot, and the output goes outside Dir so that it does
    // not list itself.
    std::system(("ls -A '" + Host("Dir") + "' > '" + Host("listing") + "'").c_str());
    EXPECT_EQ(Get("listing"), "REG_CAB.bin\n") << "no temporary file is left";
    // The same object writes correctly after two failures, so a failed attempt does not use up or
    // alter what it collected.
    EXPECT_TRUE(snapshot.Serialize(TRUE, u"\\Dir\\copy.bin"));
    EXPECT_EQ(Get("Dir/copy.bin"), Golden("snapshot_chemin.bin"));
}

// Each candidate has its own text, so the final CHEMIN names the snapshot used: \Old would mean
// the stale one was kept, \Later that the second call saved again, \Package that nothing was
// restored. Only \Start is right.
TEST_F(RegistrySnapshotTest, FirstInstallCallReplacesAStaleSnapshot)
{
    // An earlier install saved "\Old" and never reached its exit.
    SetSz(F, u"CHEMIN", u"\\Old");
    SauveRegistre();
    SetSz(F, u"CHEMIN", u"\\Start");
    SetSz(F + u"\\APPLI\\A\\DATA", u"setting", u"since");

    // This install's first call saves its own start; a later call of it keeps that.
    EXPECT_EQ(Install_Init(nullptr, TRUE, FALSE, u"\\App"), 0);
    SetSz(F, u"CHEMIN", u"\\Later");
    EXPECT_EQ(Install_Init(nullptr, FALSE, FALSE, u"\\App"), 0);
    SetSz(F, u"CHEMIN", u"\\Package");
    EXPECT_EQ(Install_Exit(nullptr, u"\\App", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Start"));
    EXPECT_EQ(Value(F + u"\\APPLI\\A\\DATA", u"setting"), ShownSz(u"since"));
    EXPECT_FALSE(SnapshotExists());
}

TEST_F(RegistrySnapshotTest, ARestoreTheRegistryRefusesKeepsTheSnapshot)
{
    SetSz(F, u"CHEMIN", u"\\X");
    Set(F + u"\\A", u"a", REG_DWORD, Dword(1));
    SauveRegistre();
    ASSERT_TRUE(SnapshotExists());
    SetSz(F, u"CHEMIN", u"\\Package");

    /* A full store: the registry cannot write its file, so no value is written back.  The
     * snapshot is then the only copy of what the package overwrote, and stays. */
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, so it can be raised again without privileges.
    struct rlimit small = saved;
    small.rlim_cur = 16;
    // Has to come before the limit: by default SIGXFSZ ends the process, while ignoring it turns
    // an oversized write into an ordinary error.
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RestaureRegistre();
    // Lifted before any check, because the limit holds for every file this process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pfnSaved);
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\Package"));
    EXPECT_TRUE(SnapshotExists()) << "the only copy of the saved key is gone";

    /* Once the registry takes writes again, the same file restores the key and goes. */
    RestaureRegistre();
    EXPECT_EQ(Value(F, u"CHEMIN"), ShownSz(u"\\X"));
    EXPECT_EQ(Value(F + u"\\A", u"a"), Shown(REG_DWORD, Dword(1)));
    EXPECT_FALSE(SnapshotExists());
}

} // namespace
