/*
 * The registry: exact Win32 codes of every function, enumeration in the order of creation,
 * deletion of whole subtrees, the text file under the device root (its form, its reloading when
 * another process replaces it, a damaged file giving an empty registry) and two processes
 * writing at once.  Each test runs on a scratch device root with an empty registry.
 */
#include "helpers/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Points the device root at a scratch folder and starts there with an empty registry, so no test
// sees the keys of another or of the root set before. Most tests make keys with Create and SetSz,
// then look at them through the API or in m_file. ReplaceFile plays the part of a second process,
// and tests that reload from the file alone combine it with KpCtl_ResetRegistry.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The function answers the length of the path; a length below the buffer's size means that
        // the path was not cut and can be put back by TearDown.
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        char szChild[4096];
        // The child's host path must be taken before the root is switched: afterwards the same
        // device path would lead into the scratch folder, which has no such program.
        ASSERT_GT(KpCtl_HostPath(u"\\Windows\\kpt_child.exe", szChild, sizeof szChild), 0u);
        m_childImage = szChild;
        m_root = kpt::MakeTempDir("kpt_reg");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(m_root.c_str()));
        KpCtl_ResetRegistry();
        m_file = m_root + "/Windows/registry.txt";
    }

    void TearDown() override
    {
        // The reset comes while the scratch root is still set, so that it acts on this test's
        // registry and not on the one under the old root.
        KpCtl_ResetRegistry();
        KpCtl_SetDeviceRoot(m_szOldRoot);
        kpt::RemoveTree(m_root);
    }

    // Opens the key if it exists and makes it, with the missing keys above it, if not. The caller
    // closes the handle. A failure is recorded by EXPECT and answers null, since ASSERT cannot be
    // used in a function that returns a value.
    HKEY Create(HKEY hRoot, const char16_t *pszPath)
    {
        HKEY hKey = nullptr;
        EXPECT_EQ(RegCreateKeyExW(hRoot, pszPath, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
        return hKey;
    }

    static LONG SetSz(HKEY hKey, const char16_t *pszName, const char16_t *pszText)
    {
        // The size is in bytes and counts the terminator: "1" has n = 1 and is stored as (1 + 1) *
        // 2 = 4 bytes, "default" as 16. The sizes expected by the tests come from this.
        size_t n = 0;
        while (pszText[n] != 0)
            ++n;
        return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszText),
                              static_cast<DWORD>((n + 1) * 2));
    }

    /* Another process's write: the whole file replaced by a rename. */
    void ReplaceFile(const std::string &text)
    {
        // The new text is written beside the registry file and renamed over it, so a reader finds
        // either the old file or the new one, never a part. The stream is a temporary that ends
        // with its statement, so the text is flushed and closed before the rename.
        std::string temp = m_file + ".other";
        std::ofstream(temp, std::ios::binary) << text;
        ASSERT_EQ(rename(temp.c_str(), m_file.c_str()), 0);
    }

    char m_szOldRoot[4096];
    std::string m_root;
    std::string m_file;
    std::string m_childImage;
};

TEST_F(RegistryTest, OpenAndCreateAnswerTheWin32Codes)
{
    HKEY hKey = nullptr;
    DWORD dwDisposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hKey, &dwDisposition),
              ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(hKey);
    // Part of the path made above, in other letter case: it must be found as an existing key. That
    // also shows that creating a deep key made the ones above it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\orsolan", 0, nullptr, 0, 0, nullptr, &hKey,
                              &dwDisposition),
              ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(hKey);

    // A handle that was good and has been closed, for the table below; it must be refused like the
    // made-up value 0x1234.
    HKEY hStale = Create(HKEY_CURRENT_USER, u"Closed");
    RegCloseKey(hStale);
    struct Case {
        HKEY hRoot;
        const char16_t *pszPath;
        LONG lExpected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0", ERROR_SUCCESS},
        {HKEY_LOCAL_MACHINE, u"software\\ORSOLAN\\corvan mobile\\18.0\\", ERROR_SUCCESS}, // trailing \ allowed
        {HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Missing", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, u"Software\\Orsolan", ERROR_FILE_NOT_FOUND}, // roots are separate trees
        {HKEY_LOCAL_MACHINE, u"\\Software", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, u"Software\\\\Orsolan", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS}, // a new handle on the root itself
        {hStale, u"x", ERROR_INVALID_HANDLE},
        {reinterpret_cast<HKEY>(0x1234), u"Software", ERROR_INVALID_HANDLE},
    };
    for (const Case &c : cases) {
        // Cleared for each case, because the check below also demands that a failed open hands out
        // no handle.
        hKey = nullptr;
        EXPECT_EQ(RegOpenKeyExW(c.hRoot, c.pszPath, 0, KEY_READ, &hKey), c.lExpected);
        EXPECT_EQ(hKey != nullptr, c.lExpected == ERROR_SUCCESS);
        if (hKey != nullptr) {
            EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
        }
    }
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    // A null path is good for opening, where it gives a new handle on the same key, but not for
    // creating.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(hStale), ERROR_INVALID_HANDLE);
    // The predefined roots can be closed without error, whereas a second close of an ordinary
    // handle is an error.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, QueryValueReportsSizesAndMissingValues)
{
    HKEY hKey = Create(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0\\APPLI\\Appli");
    ASSERT_EQ(SetSz(hKey, u"UPDATE_HTTP", u"1"), ERROR_SUCCESS);
    ASSERT_EQ(SetSz(hKey, nullptr, u"default"), ERROR_SUCCESS);

    // cbBuffer goes in as the room and comes back as the size of the data. With 3 bytes for the 4
    // of "1" the call fails but still says 4; without a buffer it succeeds and says 4. For a
    // missing value the count stays as it was, here 18. The default value takes (7 + 1) * 2 = 16
    // bytes.
    struct Case {
        const char16_t *pszName;
        bool fBuffer;
        DWORD cbBuffer;
        LONG lExpected;
        DWORD cbAfter;
    } cases[] = {
        {u"UPDATE_HTTP", true, 22, ERROR_SUCCESS, 4},
        {u"update_http", true, 4, ERROR_SUCCESS, 4},  // names without case, exact fit
        {u"UPDATE_HTTP", true, 3, ERROR_MORE_DATA, 4}, // the size needed comes back
        {u"UPDATE_HTTP", false, 0, ERROR_SUCCESS, 4},  // size query
        {u"UPDATE_LAST", true, 18, ERROR_FILE_NOT_FOUND, 18},
        {u"", true, 100, ERROR_SUCCESS, 16}, // the default value, by empty name
        {nullptr, true, 100, ERROR_SUCCESS, 16}, // and by null name
    };
    for (const Case &c : cases) {
        BYTE buffer[128] = {};
        DWORD cb = c.cbBuffer;
        DWORD dwType = 99;
        EXPECT_EQ(RegQueryValueExW(hKey, c.pszName, nullptr, &dwType, c.fBuffer ? buffer : nullptr, &cb),
                  c.lExpected);
        EXPECT_EQ(cb, c.cbAfter);
        // The type is reported even when the buffer was too small; only a missing value has none
        // to report.
        if (c.lExpected != ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
        }
    }
    BYTE buffer[8];
    DWORD dwReserved = 0;
    // A buffer without a size, a reserved pointer that is not null, and a null pointer said to
    // hold 4 bytes are all refused as invalid parameters.
    EXPECT_EQ(RegQueryValueExW(hKey, u"UPDATE_HTTP", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(hKey, u"UPDATE_HTTP", &dwReserved, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(hKey, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteValueW(hKey, u"UPDATE_HTTP"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(hKey, u"UPDATE_HTTP"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(hKey, u"UPDATE_HTTP", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, EnumerationFollowsTheOrderOfCreation)
{
    HKEY hKey = Create(HKEY_LOCAL_MACHINE, u"Order");
    // The names are neither in alphabetical order nor in one letter case, so a sorted enumeration
    // would fail. Each becomes both a subkey and a value, which lets one loop below check both
    // enumerations.
    for (const char16_t *pszName : {u"Zeta", u"alpha", u"Mid"}) {
        HKEY hChild = Create(hKey, pszName);
        RegCloseKey(hChild);
        ASSERT_EQ(SetSz(hKey, pszName, u"v"), ERROR_SUCCESS);
    }
    ASSERT_EQ(SetSz(hKey, u"ZETA", u"changed"), ERROR_SUCCESS); // keeps its place and its first spelling

    const char16_t *expected[] = {u"Zeta", u"alpha", u"Mid"};
    for (DWORD i = 0; i < 3; ++i) {
        WCHAR szName[260];
        DWORD cch = 260;
        ASSERT_EQ(RegEnumKeyExW(hKey, i, szName, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(szName), expected[i]);
        EXPECT_EQ(cch, std::u16string(expected[i]).size());
        // The count is both room and result: the call above left the name's length in it, too
        // little for the next name and its terminator, so it is set again.
        cch = 256;
        DWORD dwType = 0;
        BYTE data[64];
        DWORD cbData = sizeof data;
        ASSERT_EQ(RegEnumValueW(hKey, i, szName, &cch, nullptr, &dwType, data, &cbData), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(szName), expected[i]);
        // Entry 0 was overwritten with "changed", (7 + 1) * 2 = 16 bytes; the others still hold
        // "v", 4 bytes.
        EXPECT_EQ(cbData, i == 0 ? 16u : 4u);
    }
    WCHAR szName[260];
    DWORD cch = 260;
    // Three entries have the indexes 0 to 2, so 3 is the first past the end, the answer on which
    // an enumerating loop stops.
    EXPECT_EQ(RegEnumKeyExW(hKey, 3, szName, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    cch = 260;
    EXPECT_EQ(RegEnumValueW(hKey, 3, szName, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    cch = 4; // "Zeta" needs 5 with its terminator
    EXPECT_EQ(RegEnumKeyExW(hKey, 0, szName, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The name fits but the data does not: 2 bytes of room against 16. The call fails and gives
    // the size needed, as a query by name does.
    BYTE small[2];
    DWORD cbSmall = sizeof small;
    cch = 260;
    EXPECT_EQ(RegEnumValueW(hKey, 0, szName, &cch, nullptr, nullptr, small, &cbSmall), ERROR_MORE_DATA);
    EXPECT_EQ(cbSmall, 16u);

    DWORD cSubKeys = 0, cchMaxSub = 0, cValues = 0, cchMaxName = 0, cbMaxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &cSubKeys, &cchMaxSub, nullptr, &cValues,
                               &cchMaxName, &cbMaxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(cSubKeys, 3u);
    // The longest names are counted without their terminator, 5 for "alpha", so a caller must add
    // one to size a buffer. The longest data is in bytes, with the terminator that was stored: 16
    // for "changed".
    EXPECT_EQ(cchMaxSub, 5u);
    EXPECT_EQ(cValues, 3u);
    EXPECT_EQ(cchMaxName, 5u);
    EXPECT_EQ(cbMaxData, 16u);
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, DeleteKeyTakesTheWholeSubtree)
{
    // hApp is held open on the deepest key, two levels below the one to be deleted, to see what
    // becomes of a handle when an ancestor goes.
    HKEY hApp = Create(HKEY_LOCAL_MACHINE, u"Apps\\One\\DATA\\Deep");
    ASSERT_EQ(SetSz(hApp, u"v", u"x"), ERROR_SUCCESS);
    HKEY hApps = Create(HKEY_LOCAL_MACHINE, u"Apps");
    HKEY hTwo = Create(hApps, u"Two");

    EXPECT_EQ(RegDeleteKeyW(hApps, u"one"), ERROR_SUCCESS); // with its subkeys, as on the device
    EXPECT_EQ(RegDeleteKeyW(hApps, u"One"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(hApps, u"One\\DATA"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(hApps, u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(hApps, nullptr), ERROR_INVALID_PARAMETER);
    HKEY hKey = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Apps\\One\\DATA", 0, 0, &hKey), ERROR_FILE_NOT_FOUND);

    // A handle on a deleted key answers ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueExW(hApp, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(SetSz(hApp, u"v", u"y"), ERROR_KEY_DELETED);
    // Even a null path, which only asks for another handle on the same key, fails once that key is
    // deleted.
    EXPECT_EQ(RegOpenKeyExW(hApp, nullptr, 0, 0, &hKey), ERROR_KEY_DELETED);
    // The handle outlives its key and still has to be closed, which succeeds.
    EXPECT_EQ(RegCloseKey(hApp), ERROR_SUCCESS);

    DWORD cSubKeys = 9;
    ASSERT_EQ(RegQueryInfoKeyW(hApps, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // "One" is gone with everything under it and its sibling "Two" is untouched. The 9 set before
    // the call shows that the count was really written.
    EXPECT_EQ(cSubKeys, 1u);
    RegCloseKey(hTwo);
    RegCloseKey(hApps);
}

TEST_F(RegistryTest, EveryTypeSurvivesTheFile)
{
    const BYTE sz[] = {'a', 0, 0xE9, 0, 0, 0};                 // "aé"
    const BYTE noTerminator[] = {'a', 0, 'b', 0};              // REG_SZ without its terminator
    const BYTE multi[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}; // "a", "b"
    const BYTE dword[] = {1, 2, 3, 4};
    // Three bytes under REG_DWORD: type and data need not agree, so the file has to keep the bytes
    // as given and not turn them into a number.
    const BYTE shortDword[] = {1, 2, 3};
    const BYTE binary[] = {0, 0xFF, 0x10};
    // Half of a surrogate pair has no valid UTF-8 form, so it cannot go into the file as ordinary
    // text.
    const BYTE lone[] = {0x00, 0xD8, 0, 0}; // a lone surrogate
    struct Case {
        const char16_t *pszName;
        DWORD dwType;
        const BYTE *pb;
        DWORD cb;
    } cases[] = {
        {u"sz", REG_SZ, sz, sizeof sz},
        {u"expand", REG_EXPAND_SZ, sz, sizeof sz},
        {u"noterm", REG_SZ, noTerminator, sizeof noTerminator},
        {u"multi", REG_MULTI_SZ, multi, sizeof multi},
        {u"dword", REG_DWORD, dword, sizeof dword},
        {u"shortdword", REG_DWORD, shortDword, sizeof shortDword},
        {u"binary", REG_BINARY, binary, sizeof binary},
        {u"empty", REG_BINARY, nullptr, 0},
        {u"none", REG_NONE, binary, sizeof binary},
        {u"qword", REG_QWORD, binary, sizeof binary},
        {u"lone", REG_SZ, lone, sizeof lone},
        {u"we\"ird\\ \x0001name\n", REG_SZ, sz, sizeof sz},
    };
    HKEY hKey = Create(HKEY_CURRENT_USER, u"Types \"quoted\"");
    for (const Case &c : cases)
        ASSERT_EQ(RegSetValueExW(hKey, c.pszName, 0, c.dwType, c.pb, c.cb), ERROR_SUCCESS);
    RegCloseKey(hKey);

    // Start over from the file alone, as another process would.
    std::string text = kpt::ReadHostFile(m_file);
    // The text must be in memory before the reset. Putting it back with ReplaceFile then leaves
    // the file as the sole source of what is read below.
    KpCtl_ResetRegistry();
    ReplaceFile(text);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"types \"QUOTED\"", 0, 0, &hKey), ERROR_SUCCESS);
    for (const Case &c : cases) {
        BYTE data[64];
        DWORD cb = sizeof data;
        DWORD dwType = 0;
        ASSERT_EQ(RegQueryValueExW(hKey, c.pszName, nullptr, &dwType, data, &cb), ERROR_SUCCESS);
        EXPECT_EQ(dwType, c.dwType);
        ASSERT_EQ(cb, c.cb);
        // The "empty" case has a null pointer, which memcmp must not be given even for zero bytes.
        if (c.cb != 0) {
            EXPECT_EQ(memcmp(data, c.pb, c.cb), 0);
        }
    }
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, HostileNamesAndValuesAddNothingToTheFile)
{
    /* Texts shaped like the file's own lines, markup, paths, escapes and broken UTF-16, as key
     * names, value names and values: read back from the file alone, the tree holds exactly the
     * keys and values made, each byte for byte, and nothing else. */
    const std::u16string hostile[] = {
        u"\nkey \"HKEY_LOCAL_MACHINE\" \"Injected\"",
        u"\r\nvalue \"x\" sz \"y\"",
        u"\" \"second\" \"",
        u"# not a comment",
        u"]]><x/>&amp;",
        u"../../Windows",
        u"%0D%0A%00",
        u"CON",
        u"'; DROP TABLE x;--",
        u"Subject: forged\r\n\r\n--=_boundary",
        std::u16string(u"half") + char16_t(0xD800) + u"x",
        std::u16string(1, char16_t(0xDC00)),
        u"\xFFFE\xFFFF\x0001",
    };
    HKEY hRoot = Create(HKEY_CURRENT_USER, u"Hostile");
    // Each text serves three times: in a key's name, as the name of that key's one value, and at
    // the start of the value's data.
    for (size_t i = 0; i < sizeof hostile / sizeof hostile[0]; ++i) {
        SCOPED_TRACE(i);
        const std::u16string &text = hostile[i];
        HKEY hKey = nullptr;
        /* A key name holding a backslash is a path: make it under a plain name. */
        std::u16string path = u"k" + std::u16string(1, char16_t(u'a' + i)) + text;
        // The value's name below keeps the text unchanged; only the key's name is altered. The
        // letter in front, from a to m for the 13 texts, makes the key names differ.
        for (char16_t &c : path)
            if (c == u'\\')
                c = u'/';
        ASSERT_EQ(RegCreateKeyExW(hRoot, path.c_str(), 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
        // The data goes on after a NUL, so a store that measured it as a C string would lose the
        // rest. For "CON" it is 3 + 1 + 13 = 17 characters, stored with the terminator as 36
        // bytes.
        const std::u16string data = text + std::u16string(1, u'\0') + u"after the NUL";
        ASSERT_EQ(RegSetValueExW(hKey, text.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                                 static_cast<DWORD>((data.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
    RegCloseKey(hRoot);

    std::string text = kpt::ReadHostFile(m_file);
    KpCtl_ResetRegistry();
    ReplaceFile(text);

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Hostile", 0, 0, &hRoot), ERROR_SUCCESS);
    DWORD cKeys = 0, cValues = 0;
    ASSERT_EQ(RegQueryInfoKeyW(hRoot, nullptr, nullptr, nullptr, &cKeys, nullptr, nullptr, &cValues, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // A line smuggled in by one of the texts would show up as an extra key or value, here or under
    // one of the children, whose counts are checked below.
    EXPECT_EQ(cKeys, sizeof hostile / sizeof hostile[0]);
    EXPECT_EQ(cValues, 0u);
    for (size_t i = 0; i < sizeof hostile / sizeof hostile[0]; ++i) {
        SCOPED_TRACE(i);
        WCHAR szName[512];
        DWORD cchName = 512;
        // The children come back in the order of creation, so index i belongs to hostile[i]. The
        // key is then opened by the name just read, which must therefore work as a path.
        ASSERT_EQ(RegEnumKeyExW(hRoot, static_cast<DWORD>(i), szName, &cchName, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        HKEY hKey = nullptr;
        ASSERT_EQ(RegOpenKeyExW(hRoot, szName, 0, 0, &hKey), ERROR_SUCCESS);
        ASSERT_EQ(RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &cKeys, nullptr, nullptr, &cValues, nullptr, nullptr,
                                   nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(cKeys, 0u);
        EXPECT_EQ(cValues, 1u);
        BYTE data[1024];
        DWORD cb = sizeof data, dwType = 0;
        ASSERT_EQ(RegQueryValueExW(hKey, hostile[i].c_str(), nullptr, &dwType, data, &cb), ERROR_SUCCESS);
        const std::u16string want = hostile[i] + std::u16string(1, u'\0') + u"after the NUL";
        EXPECT_EQ(dwType, static_cast<DWORD>(REG_SZ));
        ASSERT_EQ(cb, (want.size() + 1) * 2);
        EXPECT_EQ(memcmp(data, want.c_str(), cb), 0);
        RegCloseKey(hKey);
    }
    RegCloseKey(hRoot);
}

TEST_F(RegistryTest, TheFileIsReadableText)
{
    HKEY hKey = Create(HKEY_LOCAL_MACHINE, u"Software\\Orsolan\\Corvan Mobile\\18.0");
    ASSERT_EQ(SetSz(hKey, u"CHEMIN", u"\\Windows\\Orsolan\\KV18.0\\"), ERROR_SUCCESS);
    DWORD dw = 1;
    ASSERT_EQ(RegSetValueExW(hKey, u"FLAGS", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4), ERROR_SUCCESS);
    RegCloseKey(hKey);
    // The whole file is compared, so this is its exact form. The four roots are written even when
    // empty, a key comes before its subkeys and on a line with its full path, and its values
    // follow it directly. Backslashes are doubled, and the DWORD is written as a number in eight
    // hex digits.
    EXPECT_EQ(kpt::ReadHostFile(m_file), "KP-REGISTRY 1\n"
                                         "key \"HKEY_CLASSES_ROOT\"\n"
                                         "key \"HKEY_CURRENT_USER\"\n"
                                         "key \"HKEY_LOCAL_MACHINE\"\n"
                                         "key \"HKEY_LOCAL_MACHINE\" \"Software\"\n"
                                         "key \"HKEY_LOCAL_MACHINE\" \"Software\" \"Orsolan\"\n"
                                         "key \"HKEY_LOCAL_MACHINE\" \"Software\" \"Orsolan\" \"Corvan Mobile\"\n"
                                         "key \"HKEY_LOCAL_MACHINE\" \"Software\" \"Orsolan\" \"Corvan Mobile\" \"18.0\"\n"
                                         "value \"CHEMIN\" sz \"\\\\Windows\\\\Orsolan\\\\KV18.0\\\\\"\n"
                                         "value \"FLAGS\" dword 0x00000001\n"
                                         "key \"HKEY_USERS\"\n");
}

TEST_F(RegistryTest, AnotherProcessesFileIsReloaded)
{
    HKEY hKey = Create(HKEY_LOCAL_MACHINE, u"Software");
    ASSERT_EQ(SetSz(hKey, u"mine", u"1"), ERROR_SUCCESS);
    // The open handle must go on working after the replacement and show the new contents. The
    // other process's file wins outright: "mine" is not merged into it and is gone.
    ReplaceFile("KP-REGISTRY 1\n"
                "key \"HKEY_LOCAL_MACHINE\" \"Software\"\n"
                "value \"theirs\" sz \"2\"\n"
                "# comments and blank lines are allowed\n"
                "\n"
                "value \"list\" multi_sz \"a\" \"\"\n");
    DWORD cb = 0;
    EXPECT_EQ(RegQueryValueExW(hKey, u"mine", nullptr, nullptr, nullptr, &cb), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(hKey, u"theirs", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(RegQueryValueExW(hKey, u"list", nullptr, nullptr, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 8u); // "a\0" "\0" "\0"
    RegCloseKey(hKey);
}

TEST_F(RegistryTest, DamagedFileGivesAnEmptyRegistry)
{
    // Each text breaks one rule of the format. Among them: "dword 12" lacks the 0x form, "hex:0"
    // is half a byte, 99999999999 does not fit in the 32 bits of a type, \q is no escape, and the
    // last name holds a backslash, which separates keys in a path. Many have a good line for key
    // "A" first, so keeping what was read up to the error would also fail.
    const char *damaged[] = {
        "",
        "not a registry\n",
        "KP-REGISTRY 1\nvalue \"x\" sz \"before any key\"\n",
        "KP-REGISTRY 1\nkey \"HKEY_NOWHERE\"\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"unterminated\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"d\" dword 12\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"b\" binary hex:0\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"r\" raw 99999999999 hex:\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"s\" sz \"\\q\"\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"s\" sz \"\xC0\xAF\"\n", // overlong UTF-8
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\nvalue \"s\" sz \"x\" trailing\n",
        "KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\\\\B\"\n",
    };
    for (const char *pszText : damaged) {
        SCOPED_TRACE(pszText);
        // A good file is loaded first in each round, so "A" is known to be there and its absence
        // afterwards comes from the damaged file.
        ReplaceFile(std::string("KP-REGISTRY 1\nkey \"HKEY_CURRENT_USER\" \"A\"\n"));
        HKEY hKey = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, 0, &hKey), ERROR_SUCCESS);
        RegCloseKey(hKey);
        ReplaceFile(pszText);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, 0, &hKey), ERROR_FILE_NOT_FOUND);
        DWORD cSubKeys = 9;
        // The root itself can still be queried: damage empties the registry but does not make its
        // functions fail.
        EXPECT_EQ(RegQueryInfoKeyW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(cSubKeys, 0u);
        EXPECT_EQ(kpt::ReadHostFile(m_file + ".bad"), pszText); // kept aside for a look
    }
    // The empty registry is usable and written afresh.
    HKEY hKey = Create(HKEY_CURRENT_USER, u"After");
    RegCloseKey(hKey);
    EXPECT_NE(kpt::ReadHostFile(m_file).find("\"After\""), std::string::npos);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Programs are looked up under the device root, which is now the scratch folder, so the child
    // has to be copied there before it can be started.
    ASSERT_EQ(system(("cp '" + m_childImage + "' '" + m_root + "/Windows/kpt_child.exe'").c_str()), 0);
    PROCESS_INFORMATION pi = {};
    std::string out = m_root + "/child.out";
    ASSERT_TRUE(kpt::StartChild("regwrite",
                                {{"KPT_NAME", "Shared"}, {"KPT_PREFIX", "child"}, {"KPT_COUNT", "60"},
                                 {"KPT_OUT", out}},
                                nullptr, &pi));
    // Parent and child use the same key, and either may be the one that makes it.
    HKEY hKey = Create(HKEY_CURRENT_USER, u"Shared");
    for (int i = 0; i < 60; ++i) {
        DWORD dw = static_cast<DWORD>(i);
        // The letter runs through A to Z and the digit counts the rounds: 0 gives parentA0, 26
        // gives parentA1 and 59 gives parentH2. No name repeats, and the prefix keeps them apart
        // from the child's, so each write adds a value.
        std::u16string name = u"parent" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                              static_cast<char16_t>(u'0' + i / 26);
        ASSERT_EQ(RegSetValueExW(hKey, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&dw), 4),
                  ERROR_SUCCESS);
    }
    // The values are counted only after the child has ended, with no write of its own outstanding.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, kpt::kChildGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(kpt::ReadHostFile(out), "failed=0");
    DWORD cValues = 0;
    ASSERT_EQ(RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cValues, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 60 from each side. A process that saved its own tree without first taking in the other's
    // changes would wipe some out, and the count would fall short.
    EXPECT_EQ(cValues, 120u);
    RegCloseKey(hKey);
    kpt::EndChild(pi);
}

/* A key's handle is never the handle of another kind of object: a program that mixes them up
 * (a mutex's handle given to RegCloseKey, a key's to CloseHandle) gets "invalid handle", never
 * the other object, however many handles the process has made before. */
TEST_F(RegistryTest, AKeysHandleIsNeverAnotherObjectsHandle)
{
    HKEY hKey = Create(HKEY_CURRENT_USER, u"Kinds");
    ASSERT_NE(hKey, nullptr);
    const uintptr_t uKey = reinterpret_cast<uintptr_t>(hKey);
    HANDLE hSame = nullptr;
    // Makes and closes mutexes to use up handle values until one equals the key's or lies above
    // it. Closing each at once keeps few objects alive, and the bound ends the loop if neither
    // ever happens.
    for (int i = 0; i < 2000000 && hSame == nullptr; ++i) {
        HANDLE hMutex = CreateMutexW(nullptr, FALSE, nullptr);
        ASSERT_NE(hMutex, nullptr);
        uintptr_t u = reinterpret_cast<uintptr_t>(hMutex);
        if (u == uKey)
            hSame = hMutex;
        else
            CloseHandle(hMutex);
        if (u > uKey)
            break;
    }
    EXPECT_EQ(hSame, nullptr) << "a mutex was given the key's handle";
    // Reached only when the check above has failed. One number then names two objects, so both are
    // closed and the test ends before it would use the closed key.
    if (hSame != nullptr) {
        EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(hSame)), ERROR_SUCCESS);
        CloseHandle(hSame);
        return;
    }
    // A value no call here is expected to set, so the code read afterwards must come from
    // CloseHandle.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(hKey)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The refused CloseHandle must have left the key open. Null data is accepted here because its
    // length is 0.
    EXPECT_EQ(RegSetValueExW(hKey, u"still", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hKey), ERROR_SUCCESS);
}

} // namespace
