/*
 * The install actions on descriptors filled by hand and registry states set up per row: where
 * the framework path goes, which platform events each program gets, which button keys change,
 * the synchronisation object, the application key's removal and the data-key migration.  Names
 * from the package that would name a parent key or reach below it change nothing.
 */
#include "InstallActions.h"
#include "InstallSteps.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Root of the paths these tests build: libraries sit directly below it, applications below its
// APPLI subkey. The migration test spells out the older versions' paths itself, since they differ
// in the version part.
const std::u16string F = u"Software\\Orsolan\\Corvan Mobile\\18.0";
// A prefix rather than a whole key: the tests append a digit from 1 upwards, so button key 1 is
// ...\40C1.
const std::u16string kButtons = u"Software\\Microsoft\\Shell\\Keys\\40C";
const std::u16string kObjects = u"Windows CE Services\\Synchronization\\Objects";
// What <REPINST> in a descriptor's texts expands to unless a row passes its own directory:
// "<REPINST>\Data" becomes "\Program Files\Stock\Data".
const char16_t kInstallDir[] = u"\\Program Files\\Stock";

// Fills one fixed-width text field of the descriptor. The bound is strict because the terminator
// needs a place too. A text that is too long fails the test but returns from this helper alone, so
// the caller carries on with the field unwritten.
void Copy(WCHAR *pszTo, const std::u16string &from)
{
    ASSERT_LT(from.size(), static_cast<size_t>(INSTALL_TEXT_CHARS));
    std::copy(from.begin(), from.end(), pszTo);
    pszTo[from.size()] = 0;
}

// The descriptor lives on the heap and the returned pointer owns it; the install actions get the
// raw pointer. Tests then fill in the fields their action reads.
std::unique_ptr<CXInstallDescriptor> Descriptor(const std::u16string &installDir = kInstallDir)
{
    auto pDesc = std::make_unique<CXInstallDescriptor>();
    Copy(pDesc->m_szInstallDir, installDir);
    return pDesc;
}

// Builds two parallel arrays: entry i of the events array is the bit mask for the program path in
// row i. Call it once per descriptor, since it overwrites both pointers without looking at what
// they held.
void SetPrograms(CXInstallDescriptor *pDesc, const std::vector<std::pair<std::u16string, int>> &programs)
{
    pDesc->m_nProgramCount = static_cast<int>(programs.size());
    pDesc->m_paszPrograms = new WCHAR[programs.size()][INSTALL_TEXT_CHARS];
    pDesc->m_pnProgramEvents = new int[programs.size()];
    for (size_t i = 0; i < programs.size(); i++) {
        Copy(pDesc->m_paszPrograms[i], programs[i].first);
        pDesc->m_pnProgramEvents[i] = programs[i].second;
    }
}

// Sets the use flag along with the entries, so a test that wants buttons unused must clear the
// flag afterwards. Entry i stands for button i + 1. The caller keeps the list within the
// descriptor's own array, as nothing is allocated here.
void SetButtons(CXInstallDescriptor *pDesc, const std::vector<std::u16string> &buttons)
{
    pDesc->m_nUseButtons = 1;
    pDesc->m_nButtonCount = static_cast<int>(buttons.size());
    for (size_t i = 0; i < buttons.size(); i++)
        Copy(pDesc->m_aszButtons[i], buttons[i]);
}

// Returns the whole run-at-event table as text, one "event, tab, program" line per registration,
// in table order. The tests compare it as a single string, so order counts as well as content.
std::u16string RunAtEvents()
{
    // The call without a buffer returns the length needed, terminator included; an empty table
    // therefore gives 1, and dropping the last character below leaves an empty string.
    std::u16string text(KpCtl_GetRunAtEvents(nullptr, 0), u'\0');
    KpCtl_GetRunAtEvents(&text[0], text.size());
    text.resize(text.size() - 1);
    return text;
}

// Position i holds the factory command of button i + 1, and the tests expect a button's key to be
// found by this text in its ResetCmd, not by the key's number. The first is no path, and the last
// has an argument outside its quotes.
const std::u16string kFactory[5] = {
    u"<Aujourd'hui>",
    u"\"\\Windows\\BoutonsApp\\Contacts.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Boite de réception.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Tâches.lnk\"",
    u"\"\\Windows\\BoutonsApp\\Enregistrement.lnk\" -b",
};

// Clears the run-at-event table on both sides of each test, so registrations cannot pass from one
// test to the next. The clearing happens while the base fixture is up: after its set-up and before
// its tear-down.
class InstallActionsTest : public RegistryFixture {
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        KpCtl_ClearRunAtEvents();
    }
    void TearDown() override
    {
        KpCtl_ClearRunAtEvents();
        RegistryFixture::TearDown();
    }
};

TEST_F(InstallActionsTest, FrameworkPathGoesUnderAnExistingKeyOnly)
{
    struct Row {
        const char *name;
        std::u16string fw;
        std::vector<std::u16string> keys; /* created before */
        std::u16string written;           /* where CHEMIN and VI land; empty: nowhere */
    };
    // The virtual machine's name matches in any case and selects the framework key itself; another
    // library selects the subkey of its name. For "A\B" the key exists beforehand, so the row
    // shows that the name is refused, not that the key was missing.
    const Row rows[] = {
        {"the virtual machine in capitals", u"KP180VM.DLL", {F}, F},
        {"another library with its subkey", u"other.dll", {F + u"\\other.dll"}, F + u"\\other.dll"},
        {"another library without its subkey", u"other.dll", {F}, u""},
        {"no framework key", u"kp180vm.dll", {}, u""},
        {"empty library name", u"", {F}, u""},
        {"a name holding a backslash", u"A\\B", {F + u"\\A\\B"}, u""},
        {"a name climbing out", u"..\\..\\Other", {F}, u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        for (const std::u16string &key : row.keys)
            CreateKey(key);
        // The directory ends in a backslash and must arrive in CHEMIN with it, so the action may
        // not normalise the path.
        auto pDesc = Descriptor(u"\\Exactly As\\Passed\\");
        Copy(pDesc->m_szFrameworkLibrary, row.fw);
        Copy(pDesc->m_szVersion, u"18.0.1.0");
        WriteFrameworkPathKey(pDesc.get());
        // Creating a subkey creates its parents, so the framework key exists for any row that
        // lists a key.
        EXPECT_EQ(KeyExists(F), !row.keys.empty()) << "the key is never created";
        for (const std::u16string &key : {F, F + u"\\other.dll", F + u"\\A\\B"}) {
            const bool bHere = key == row.written;
            // Telling a missing value from a missing key lets the same comparison catch a key
            // created by mistake, even one left without values.
            const std::string none = KeyExists(key) ? "<no value>" : "<no key>";
            EXPECT_EQ(Value(key, u"CHEMIN"), bHere ? ShownSz(u"\\Exactly As\\Passed\\") : none);
            EXPECT_EQ(Value(key, u"VI"), bHere ? ShownSz(u"18.0.1.0") : none);
        }
    }
}

TEST_F(InstallActionsTest, ProgramsAreRegisteredForTheirEvents)
{
    const std::u16string p = u"\\Program Files\\Stock\\App.exe";
    // 259 characters, which still fit the descriptor; adding "\App.exe" makes 267, past the limit
    // of 260.
    const std::u16string longDir = u"\\" + std::u16string(258, u'd');
    struct Row {
        const char *name;
        std::u16string installDir;
        int nUseEvents;
        // Program path and its event mask. Bit 1 registers event 11, bit 4 event 9 and bit 8 event
        // 2, in that order: 13 = 8 + 4 + 1 gives all three, while a mask of 2 registers nothing.
        std::vector<std::pair<std::u16string, int>> programs;
        bool bForgetsOlder;       /* App.exe's older registration is removed */
        std::u16string installed; /* what the install adds to the table */
    };
    // Paths and extensions are tried in several cases: "<repinst>" expands like "<REPINST>", and
    // ".EXE" and ".Exe" count as programs. A row whose program is refused must also leave that
    // program's older registration alone.
    const Row rows[] = {
        {"bits 13: wake-up, serial, end of sync", kInstallDir, 1, {{u"<REPINST>\\App.exe", 13}}, true,
         u"11\t" + p + u"\n9\t" + p + u"\n2\t" + p + u"\n"},
        {"one bit each", kInstallDir, 1, {{u"<repinst>\\A.EXE", 4}, {u"\\B.Exe", 8}, {u"\\C.exe", 2}}, false,
         u"9\t\\Program Files\\Stock\\A.EXE\n2\t\\B.Exe\n"},
        {"a library", kInstallDir, 1, {{u"<REPINST>\\App.dll", 13}}, false, u""},
        {"no extension", kInstallDir, 1, {{u"<REPINST>\\App", 13}}, false, u""},
        {"expansion past 260 characters", longDir, 1, {{u"<REPINST>\\App.exe", 13}}, false, u""},
        {"events not used", kInstallDir, 0, {{u"<REPINST>\\App.exe", 13}}, false, u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ClearRunAtEvents();
        auto pDesc = Descriptor(row.installDir);
        pDesc->m_nUseEvents = row.nUseEvents;
        SetPrograms(pDesc.get(), row.programs);
        // An older install registered App.exe for another event: removed before the new ones.
        const std::u16string older = row.installDir + u"\\App.exe";
        ASSERT_TRUE(CeRunAppAtEvent(older.c_str(), 5));
        // Another package's program on event 11, which App.exe also gets in the first row: removal
        // has to go by program, not by event.
        ASSERT_TRUE(CeRunAppAtEvent(u"\\Other.exe", 11));
        // What must survive both calls, in registration order. New registrations are added at the
        // end, so the table after the install is this text followed by the row's own lines.
        const std::u16string kept = (row.bForgetsOlder ? u"" : u"5\t" + older + u"\n") + u"11\t\\Other.exe\n";
        RegisterRunAtEvents(pDesc.get(), TRUE);
        EXPECT_EQ(RunAtEvents(), kept + row.installed);
        // Removal only forgets this package's programs.
        RegisterRunAtEvents(pDesc.get(), FALSE);
        EXPECT_EQ(RunAtEvents(), kept);
    }
}

// Follows each key's default value through an install and then a removal. An entry "-1" leaves the
// button alone, "-2" gives it its factory command, and anything else is a command written in
// quotes; removal puts the factory command back where a command was asked for.
TEST_F(InstallActionsTest, ButtonsTakeTheEntriesCommandOrTheirFactoryCommand)
{
    const std::string current = ShownSz(u"current");
    struct Row {
        const char *name;
        std::vector<std::u16string> resetCmds; /* ResetCmd of 40C1, 40C2 ... */
        std::vector<std::u16string> entries;
        std::vector<std::string> installed;    /* default value of each key after the install */
        std::vector<std::string> removed;      /* ... after the removal */
    };
    const std::string program = ShownSz(u"\"\\Program Files\\Stock\\Prog.exe\"");
    // The third key's ResetCmd is stored as REG_EXPAND_SZ, and restoring it must carry over the
    // type as well as the text.
    const std::string factory3 = Shown(REG_EXPAND_SZ, Sz(kFactory[2]));
    // In the swapped row, entry 1 belongs to the button whose factory command is kFactory[0]. That
    // text sits in 40C2, so "\Today.exe" lands there and Prog.exe in 40C1. In the long row the
    // entry has 254 characters as written and 265 once expanded: the install skips it, yet the
    // removal still restores the factory command.
    const Row rows[] = {
        {"factory keys in order",
         {kFactory[0], kFactory[1], kFactory[2], kFactory[3], kFactory[4]},
         {u"-1", u"<REPINST>\\Prog.exe", u"-2"},
         {current, program, factory3, current, current},
         {current, ShownSz(kFactory[1]), factory3, current, current}},
        {"button 3's key holds another command",
         {kFactory[0], kFactory[1], u"\\Windows\\mine.exe", kFactory[3], kFactory[4]},
         {u"-1", u"-1", u"<REPINST>\\Prog.exe"},
         {current, current, current, current, current},
         {current, current, current, current, current}},
        {"keys in another order, commands in capitals",
         {u"\"\\WINDOWS\\BOUTONSAPP\\CONTACTS.LNK\"", kFactory[0]},
         {u"\\Today.exe", u"<REPINST>\\Prog.exe"},
         {program, ShownSz(u"\"\\Today.exe\"")},
         {ShownSz(u"\"\\WINDOWS\\BOUTONSAPP\\CONTACTS.LNK\""), ShownSz(kFactory[0])}},
        {"an empty ResetCmd ends the search",
         {u"", kFactory[1]},
         {u"-1", u"<REPINST>\\Prog.exe"},
         {current, current},
         {current, current}},
        {"a command too long once expanded",
         {kFactory[0], kFactory[1]},
         {u"-1", u"<REPINST>\\" + std::u16string(240, u'p') + u".exe"},
         {current, current},
         {current, ShownSz(kFactory[1])}},
        {"a command with a quote would end its quotes early",
         {kFactory[0], kFactory[1]},
         {u"-1", u"<REPINST>\\Prog.exe\" \"\\Windows\\other.exe"},
         {current, current},
         {current, ShownSz(kFactory[1])}},
        {"a command that is a quote",
         {kFactory[0]},
         {u"\""},
         {current},
         {ShownSz(kFactory[0])}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        for (size_t i = 0; i < row.resetCmds.size(); i++) {
            // One digit is appended, so this works for up to nine keys; the rows use at most five.
            const std::u16string key = kButtons + std::u16string(1, static_cast<char16_t>(u'1' + i));
            Set(key, u"ResetCmd", i == 2 ? REG_EXPAND_SZ : REG_SZ, Sz(row.resetCmds[i]));
            // A text that matches no command in the table, so a key that was left untouched can be
            // told from one that was rewritten.
            SetSz(key, u"", u"current");
        }
        auto pDesc = Descriptor();
        SetButtons(pDesc.get(), row.entries);
        // Both steps run on the same registry: the removal starts from what the install left, and
        // its expected values depend on that order.
        for (auto step : {InstallButtonKeys, UninstallButtonKeys}) {
            step(pDesc.get());
            const auto &expected = step == InstallButtonKeys ? row.installed : row.removed;
            for (size_t i = 0; i < expected.size(); i++) {
                SCOPED_TRACE(step == InstallButtonKeys ? "installed" : "removed");
                EXPECT_EQ(Value(kButtons + std::u16string(1, static_cast<char16_t>(u'1' + i)), u""), expected[i])
                    << "key 40C" << i + 1;
            }
        }
    }
    // Buttons not used: nothing changes either way.
    KpCtl_ResetRegistry();
    SetSz(kButtons + u"2", u"ResetCmd", kFactory[1]);
    SetSz(kButtons + u"2", u"", u"current");
    auto pDesc = Descriptor();
    SetButtons(pDesc.get(), {u"-2", u"\\x.exe"});
    // Must come after SetButtons, which sets the flag. With it set, the second entry would replace
    // the default value of 40C2.
    pDesc->m_nUseButtons = 0;
    InstallButtonKeys(pDesc.get());
    UninstallButtonKeys(pDesc.get());
    EXPECT_EQ(Value(kButtons + u"2", u""), current);
}

TEST_F(InstallActionsTest, SyncObjectNamesTheProviderAndTheDataDirectory)
{
    // 200 characters with the leading backslash; the library name is then added to it, so the
    // joined path must not be cut.
    const std::u16string dir200 = u"\\" + std::u16string(199, u'f');
    struct Row {
        const char *name;
        std::u16string chemin; /* empty: no value */
        std::u16string store;
    };
    // The provider's path is CHEMIN plus the library name, with a backslash put between them only
    // when CHEMIN does not end in one. Without CHEMIN a fixed directory below \WINDOWS takes its
    // place.
    const Row rows[] = {
        {"framework directory", u"\\FW", u"\\FW\\KPSYNC180.dll"},
        {"framework directory ending in a backslash", u"\\FW\\", u"\\FW\\KPSYNC180.dll"},
        {"framework directory of 200 characters", dir200, dir200 + u"\\KPSYNC180.dll"},
        {"no framework directory", u"", u"\\WINDOWS\\Orsolan\\KV18.0\\KPSYNC180.dll"},
        {"framework directory stored without its terminator", u"\\NoEnd", u"\\NoEnd\\KPSYNC180.dll"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        // Stores the 12 bytes of the six characters and no terminator, which a registry string may
        // lack. The reader has to end the text itself, or the path would pick up stray characters.
        if (row.chemin == u"\\NoEnd")
            Set(F, u"CHEMIN", REG_SZ, Bytes(row.chemin.data(), row.chemin.size() * 2));
        else if (!row.chemin.empty())
            SetSz(F, u"CHEMIN", row.chemin);
        auto pDesc = Descriptor();
        pDesc->m_nUseSync = 1;
        Copy(pDesc->m_szSyncName, u"Stock");
        Copy(pDesc->m_szDataDir, u"<REPINST>\\Data");
        Copy(pDesc->m_szAnalysisPath, u"<REPINST>\\stock.kvd");
        RegisterSyncObject(pDesc.get());
        const std::u16string key = kObjects + u"\\Stock";
        EXPECT_EQ(Value(key, u"Store"), ShownSz(row.store));
        EXPECT_EQ(Value(key, u"StoreID"), ShownSz(u"Orsolan.KVSync180"));
        EXPECT_EQ(Value(key, u"Display Name"), ShownSz(u"Stock"));
        EXPECT_EQ(Value(key + u"\\SYNC_ZP", u"RepFicPocket"), ShownSz(u"\\Program Files\\Stock\\Data"));
        EXPECT_EQ(Value(key + u"\\SYNC_ZP", u"AnalysePocket"), ShownSz(u"\\Program Files\\Stock\\stock.kvd"));
        // Removal takes the object's key with its SYNC_ZP subkey, but the parent must stay because
        // other objects share it.
        UnregisterSyncObject(pDesc.get());
        EXPECT_FALSE(KeyExists(key));
        EXPECT_TRUE(KeyExists(kObjects));
    }
}

TEST_F(InstallActionsTest, SyncObjectNeedsItsFlagAndOneKeyName)
{
    // 259 characters; with "\Data" it comes to 264 and no longer fits once expanded.
    const std::u16string longDir = u"\\" + std::u16string(258, u'd');
    struct Row {
        const char *name;
        int nUseSync;
        std::u16string syncName;
        std::u16string installDir;
        bool bRegistered;
    };
    const Row rows[] = {
        {"flag clear", 0, u"Stock", kInstallDir, false},
        {"empty name", 1, u"", kInstallDir, false},
        {"name holding a backslash", 1, u"Stock\\..\\Other", kInstallDir, false},
        {"data directory too long once expanded", 1, u"Stock", longDir, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        // Both keys exist beforehand with a value, so a deletion or a write that strays to the
        // wrong key shows up. The name "Stock\..\Other" could otherwise reach either of them.
        SetSz(kObjects + u"\\Stock", u"Store", u"kept");
        SetSz(kObjects + u"\\Other", u"Store", u"kept");
        auto pDesc = Descriptor(row.installDir);
        pDesc->m_nUseSync = row.nUseSync;
        Copy(pDesc->m_szSyncName, row.syncName);
        Copy(pDesc->m_szDataDir, u"<REPINST>\\Data");
        Copy(pDesc->m_szAnalysisPath, u"\\stock.kvd");
        RegisterSyncObject(pDesc.get());
        // An empty name joined to the path would mean the parent key itself; this catches values
        // written there.
        EXPECT_EQ(Value(kObjects, u"Store"), "<no value>");
        EXPECT_EQ(Value(kObjects + u"\\Stock", u"StoreID"), row.bRegistered ? ShownSz(u"Orsolan.KVSync180") : "<no value>");
        // A data directory that does not fit costs just its own value. The object is still
        // registered, and the analysis path, which needs no expansion, is still written.
        if (row.bRegistered) {
            EXPECT_EQ(Value(kObjects + u"\\Stock\\SYNC_ZP", u"RepFicPocket"), "<no value>");
            EXPECT_EQ(Value(kObjects + u"\\Stock\\SYNC_ZP", u"AnalysePocket"), ShownSz(u"\\stock.kvd"));
        }
        UnregisterSyncObject(pDesc.get());
        // The refusals hold for removal too: with the flag clear or a refused name, the key from
        // before stays.
        EXPECT_EQ(KeyExists(kObjects + u"\\Stock"), !row.bRegistered);
        EXPECT_TRUE(KeyExists(kObjects + u"\\Other"));
    }
}

TEST_F(InstallActionsTest, RemovalDeletesTheApplicationKeyNamedBySyncName)
{
    const std::u16string appli = F + u"\\APPLI";
    struct Row {
        const char *name;
        std::u16string syncName;
        bool bDeleted;
    };
    // The refused names would each widen or shift the deletion: an empty one means the whole APPLI
    // key, "Stock\DATA" a part of the application's key, and ".." something above it.
    const Row rows[] = {
        {"the application's key", u"Stock", true},
        {"another case", u"STOCK", true},
        {"empty name", u"", false},
        {"name reaching a subkey", u"Stock\\DATA", false},
        {"name climbing out", u"..", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        // Setting one deep value creates the whole chain Stock, DATA, Sub, so the deletion has to
        // deal with nested subkeys.
        SetSz(appli + u"\\Stock\\DATA\\Sub", u"v", u"x");
        SetSz(appli + u"\\Other", u"v", u"x");
        auto pDesc = Descriptor();
        Copy(pDesc->m_szSyncName, row.syncName);
        DeleteApplicationKey(pDesc.get());
        EXPECT_EQ(KeyExists(appli + u"\\Stock"), !row.bDeleted);
        EXPECT_EQ(KeyExists(appli + u"\\Stock\\DATA"), !row.bDeleted);
        EXPECT_TRUE(KeyExists(appli + u"\\Other"));
    }
}

TEST_F(InstallActionsTest, DataKeyMigratesFromTheNewestOlderVersion)
{
    const std::u16string v15 = u"Software\\Orsolan\\Corvan Mobile\\15.0\\APPLI\\Stock\\DATA";
    const std::u16string v12 = u"Software\\Orsolan\\Corvan Mobile\\12.0\\APPLI\\Stock\\DATA";
    const std::u16string v18 = F + u"\\APPLI\\Stock\\DATA";
    struct Row {
        const char *name;
        std::u16string appli;
        // Which keys exist before the call: the 15.0 data key, a subkey below it, the 12.0 data
        // key and the 18.0 data key.
        bool b15, b15Sub, b12, b18;
        bool bCopied;
    };
    const Row rows[] = {
        {"15.0 and 12.0: the 15.0 key with its subkeys", u"Stock", true, true, true, false, true},
        {"a data key with values only", u"Stock", true, false, false, false, true},
        {"18.0 already has its data key", u"Stock", true, true, false, true, false},
        {"no older data key", u"Stock", false, false, false, false, false},
        {"empty application name", u"", true, true, false, false, false},
        {"name holding a backslash", u"Stock\\DATA", true, true, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KpCtl_ResetRegistry();
        // Each version's Mode value holds its own number, so the value found under 18.0 afterwards
        // tells which key it came from.
        if (row.b15)
            SetSz(v15, u"Mode", u"15");
        if (row.b15Sub)
            Set(v15 + u"\\Files\\Main", u"Size", REG_DWORD, Dword(42));
        if (row.b12)
            SetSz(v12, u"Mode", u"12");
        if (row.b18)
            SetSz(v18, u"Mode", u"18");
        auto pDesc = Descriptor();
        Copy(pDesc->m_szApplication, row.appli);
        MigrateApplicationDataKey(pDesc.get());
        // Three outcomes: "15" after a copy, the row's own "18" where a data key was already
        // there, and no key at all otherwise. The last also rules out an empty data key being left
        // behind.
        EXPECT_EQ(Value(v18, u"Mode"), row.bCopied ? ShownSz(u"15") : row.b18 ? ShownSz(u"18") : "<no key>");
        EXPECT_EQ(Value(v18 + u"\\Files\\Main", u"Size"),
                  row.bCopied && row.b15Sub ? Shown(REG_DWORD, Dword(42)) : "<no key>");
        if (row.b15) {
            EXPECT_EQ(Value(v15, u"Mode"), ShownSz(u"15")) << "the source stays";
        }
        // The name "Stock\DATA" would make the target APPLI\Stock\DATA\DATA.
        EXPECT_FALSE(KeyExists(F + u"\\APPLI\\Stock\\DATA\\DATA"));
    }
}

/* A migration the registry takes only in part (its store fills between the keys and a large
 * value) leaves no data key: one left half copied would count as migrated, and the next install
 * would never copy the rest. */
TEST_F(InstallActionsTest, ADataKeyMigrationTheRegistryCutsIsTakenBackForTheNextInstall)
{
    const std::u16string v15 = u"Software\\Orsolan\\Corvan Mobile\\15.0\\APPLI\\Stock\\DATA";
    const std::u16string v18 = F + u"\\APPLI\\Stock\\DATA";
    KpCtl_ResetRegistry();
    SetSz(v15, u"Mode", u"15");
    const std::string blob(3000, '\x5a'); // within what the fixture reads back, twice that as registry text
    Set(v15 + u"\\Files\\Main", u"Blob", REG_BINARY, blob);
    auto pDesc = Descriptor();
    Copy(pDesc->m_szApplication, u"Stock");

    struct stat st;
    // Measured after the source key is stored, because the limit set below is counted from the
    // size the registry file has now.
    ASSERT_EQ(stat(Host("Windows/registry.txt").c_str(), &st), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // As registry text the 3000 bytes take about 6000 characters, three times the 2000 bytes of
    // room. Lowering just the soft limit lets the process raise it again later.
    small.rlim_cur = static_cast<rlim_t>(st.st_size) + 2000; // the keys and "Mode" fit, the blob does not
    // By default SIGXFSZ ends the process when a write passes the limit. Ignoring it turns that
    // into a failed write which the code under test can see, so it has to come before the limit is
    // lowered.
    void (*pfnSaved)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    MigrateApplicationDataKey(pDesc.get());
    // The limit applies to every file the process writes, so it is lifted before the checks, and
    // the signal's handler is put back after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, pfnSaved);
    EXPECT_FALSE(KeyExists(v18)) << "a data key half copied";
    EXPECT_EQ(Value(v15, u"Mode"), ShownSz(u"15")) << "the source stays";

    // The same call with room to write. It copies only if the failed attempt left no 18.0 data
    // key, since an existing one stops the migration.
    MigrateApplicationDataKey(pDesc.get());
    EXPECT_EQ(Value(v18, u"Mode"), ShownSz(u"15"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole blob twice.
    EXPECT_TRUE(Value(v18 + u"\\Files\\Main", u"Blob") == Shown(REG_BINARY, blob)) << "the blob came over whole";
}

} // namespace
