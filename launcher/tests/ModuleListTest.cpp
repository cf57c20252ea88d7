/*
 * The module list's records, walked over exact bytes for each record version, over the
 * delivered list of the launcher's resource script, and over every truncation of it; and the
 * table of standard module files.
 */
#include "LauncherFixture.h"

#include "ModuleList.h"

#include <vector>

using kpt::Narrow;

namespace {

// Builds an 18-byte list head: the 14 marker bytes, the version with its low byte first at offsets
// 14 and 15, then the bytes 1 and 0. Version 0x5901 is stored as 01 59. The tests below that
// overwrite bytes 14 and 15 rely on this layout.
std::vector<BYTE> Header(WORD wVersion)
{
    std::vector<BYTE> b(MODULE_LIST_MARKER, MODULE_LIST_MARKER + 14);
    b.push_back(static_cast<BYTE>(wVersion));
    b.push_back(static_cast<BYTE>(wVersion >> 8));
    b.push_back(1);
    b.push_back(0);
    return b;
}

// Appends one record: a flags byte, the name with its closing zero, the module number written
// twice with the low byte first, and nExtra filler fields of four bytes each. Module 513 (0x0201)
// gives 01 02 01 02. nExtra must suit the version passed to Header, or the next record starts at
// the wrong byte.
void AddRecord(std::vector<BYTE> &b, BYTE bFlags, const char *pszName, WORD wModule, int nExtra)
{
    b.push_back(bFlags);
    for (const char *p = pszName; *p; ++p)
        b.push_back(static_cast<BYTE>(*p));
    b.push_back(0);
    for (int i = 0; i < 2; ++i) {
        b.push_back(static_cast<BYTE>(wModule));
        b.push_back(static_cast<BYTE>(wModule >> 8));
    }
    for (int i = 0; i < nExtra * 4; ++i)
        b.push_back(0xFF);
}

struct STSeen {
    std::vector<std::u16string> names;
    std::vector<WORD> modules;
    std::vector<BYTE> flags;
    // The default lies far above the 26 records of the longest list walked here, so a walk ends
    // early only in a test that lowers it.
    size_t nStopAfter = 1000;
};

// Walk callback; pContext must point to an STSeen. The record is stored before the limit is
// compared, so with nStopAfter = 3 the third record is still kept and the walk then gets FALSE.
BOOL Note(const STModuleRecord *pRecord, void *pContext)
{
    STSeen *pSeen = static_cast<STSeen *>(pContext);
    pSeen->names.push_back(pRecord->szName);
    pSeen->modules.push_back(pRecord->wModule);
    pSeen->flags.push_back(pRecord->bFlags);
    return pSeen->names.size() < pSeen->nStopAfter;
}

TEST(ModuleListTest, RecordsAreSizedByTheirVersion)
{
    const struct {
        WORD wVersion;
        // Number of four-byte fields that this version puts after the two module words.
        int nExtra;
    } cases[] = {{0x5800, 0}, {0x5801, 1}, {0x5900, 1}, {0x5901, 2}};
    for (const auto &c : cases) {
        std::vector<BYTE> b = Header(c.wVersion);
        AddRecord(b, 0x27, "kp180vm.dll", 0, c.nExtra);
        // The name holds single bytes of 0xE9, which must come back as the UTF-16 letter é. The
        // two bytes of 513 differ, so reading them in the wrong order would give 258.
        AddRecord(b, 0x05, "\xe9t\xe9.dll", 513, c.nExtra);
        // The end mark stands where the flags byte of a third record would be.
        b.push_back(0x80);
        STSeen seen;
        EXPECT_EQ(nWalkModuleList(b.data(), static_cast<DWORD>(b.size()), Note, &seen), 2) << c.wVersion;
        ASSERT_EQ(seen.names.size(), 2u);
        EXPECT_EQ(seen.names[0], u"kp180vm.dll");
        EXPECT_EQ(seen.names[1], u"été.dll");
        EXPECT_EQ(seen.modules[1], 513);
        EXPECT_EQ(seen.flags[0], 0x27);
        // Read with the wrong version's record size, the same bytes do not hold together.
        std::vector<BYTE> wrong = b;
        // Records without extra fields are relabelled 0x5901, which expects two; the other lists
        // are relabelled 0x5800, which expects none. The record size is therefore wrong in each
        // case.
        wrong[14] = c.wVersion == 0x5800 ? 0x01 : 0x00;
        wrong[15] = c.wVersion == 0x5800 ? 0x59 : 0x58;
        STSeen other;
        int n = nWalkModuleList(wrong.data(), static_cast<DWORD>(wrong.size()), Note, &other);
        // Either outcome will do, since a misaligned walk may fail or may happen upon names that
        // differ from the real ones.
        EXPECT_TRUE(n == -1 || other.names != seen.names) << c.wVersion;
    }
}

TEST(ModuleListTest, RefusesOtherMarkersAndVersionsAndCutRecords)
{
    std::vector<BYTE> b = Header(0x5901);
    AddRecord(b, 1, "kp180cpl.dll", 26, 2);
    b.push_back(0x80);
    // Without a callback the walk only checks and counts the records.
    EXPECT_EQ(nWalkModuleList(b.data(), static_cast<DWORD>(b.size()), nullptr, nullptr), 1);
    // Every shorter prefix fails (no end mark, or a record cut off).
    for (DWORD cb = 0; cb < b.size(); ++cb)
        EXPECT_EQ(nWalkModuleList(b.data(), cb, nullptr, nullptr), -1) << cb;
    const struct {
        DWORD iByte;
        BYTE bValue;
    } damages[] = {{0, '#'}, {13, '#'}, {14, 0x02}, {15, 0x5A}, {14, 0xFF}, {15, 0x57}};
    // The first two rows damage the first and the last marker byte. The others turn version 0x5901
    // into 0x5902, 0x5A01, 0x59FF and 0x5701, so both neighbours of the known range are tried.
    for (const auto &d : damages) {
        std::vector<BYTE> bad = b;
        bad[d.iByte] = d.bValue;
        EXPECT_EQ(nWalkModuleList(bad.data(), static_cast<DWORD>(bad.size()), nullptr, nullptr), -1) << d.iByte;
    }
    std::vector<BYTE> empty = Header(0x5901);
    // 0x81 ends the list as 0x80 does. A list with no records is valid: it returns 0, not -1, and
    // the callback is not run.
    empty.push_back(0x81);
    STSeen seen;
    EXPECT_EQ(nWalkModuleList(empty.data(), static_cast<DWORD>(empty.size()), Note, &seen), 0);
    EXPECT_TRUE(seen.names.empty());
    EXPECT_EQ(nWalkModuleList(nullptr, 100, nullptr, nullptr), -1);
}

class ModuleListResourceTest : public LauncherFixture {};

TEST_F(ModuleListResourceTest, TheDeliveredListHoldsItsTwentySixModules)
{
    HMODULE h = Load(PutLauncher());
    ASSERT_NE(h, nullptr);
    HRSRC hInfo = FindResourceW(h, MAKEINTRESOURCEW(125), u"INFOEXE");
    ASSERT_NE(hInfo, nullptr);
    EXPECT_EQ(SizeofResource(h, hInfo), 20480u);
    const BYTE *pb = static_cast<const BYTE *>(LockResource(LoadResource(h, hInfo)));
    STSeen seen;
    // The resource is 20480 bytes long, but the list takes up only the first 703, so the walk is
    // given that length and not the size of the resource.
    EXPECT_EQ(nWalkModuleList(pb, 703, Note, &seen), 26);
    ASSERT_EQ(seen.names.size(), 26u);
    EXPECT_EQ(seen.names[0], u"kp180vm.dll");
    EXPECT_EQ(seen.flags[0], 0x27);
    EXPECT_EQ(seen.names[1], u"kp180obj.dll");
    EXPECT_EQ(seen.names[24], u"libkv180device.a");
    EXPECT_EQ(seen.modules[24], 69);
    EXPECT_EQ(seen.names[25], u"libkv180pdf.a");
    EXPECT_EQ(seen.modules[25], 37);
    EXPECT_EQ(nWalkModuleList(pb, 702, nullptr, nullptr), -1) << "the end mark is the 703rd byte";
    STSeen first;
    // Stopping from the callback is no failure: the result is the number of records handed over,
    // here 3.
    first.nStopAfter = 3;
    EXPECT_EQ(nWalkModuleList(pb, 703, Note, &first), 3);
    EXPECT_EQ(first.names.size(), 3u);
}

TEST(ModuleCopyTableTest, NamesTheStandardFileOfEachModuleNumber)
{
    EXPECT_EQ(gnModuleCopyRows, 39);
    const struct {
        DWORD dwModule;
        const char16_t *pszName;
        DWORD dwFlags;
    } cases[] = {{0, u"kp180vm.dll", 0x21}, {26, u"kp180cpl.dll", 0}, {41, u"kp180ce.dll", 1},
                 {56, u"kv180net2", 0x80000000u}, {37, u"kv180pdf", 0x80000000u}};
    // Flags are compared as whole values. Module 37 is kv180pdf here but libkv180pdf.a in the
    // delivered list, so the two sources cannot stand in for each other by name.
    for (const auto &c : cases) {
        const STModuleCopyRow *pRow = FindModuleCopyRow(c.dwModule);
        ASSERT_NE(pRow, nullptr) << c.dwModule;
        EXPECT_EQ(std::u16string(pRow->pszName), c.pszName);
        EXPECT_EQ(pRow->dwFlags, c.dwFlags);
    }
    EXPECT_EQ(FindModuleCopyRow(60), nullptr) << "online services have no standard copy";
    // The first row belongs to module 41 and the last to module 56. A row's index is not its
    // module number, so rows have to be looked up with FindModuleCopyRow.
    EXPECT_EQ(std::u16string(gaModuleCopyTable[0].pszName), u"kp180ce.dll");
    EXPECT_EQ(std::u16string(gaModuleCopyTable[38].pszName), u"kv180net2");
}

} // namespace
