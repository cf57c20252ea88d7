/*
 * The run-parameter block on real named sections of the device stand-in, made by a small
 * section writer playing the program that prepares a run.  Section names carry the test
 * process's id, so that test programs running side by side never share one.
 */
#include "ParamBlock.h"

#include <kpctl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Goes with a name into KpCtl_GetNamedObjectHolders, which here answers how many hold that
// section: 0 when there is none.
constexpr DWORD kKindMapping = 2;

// Block takes the length from bytes.size(), so an empty vector makes an entry of length 0, and a
// test that wants a false length must patch the finished block.
struct Entry {
    uint32_t key;
    std::vector<uint8_t> bytes;
};

// Two bytes per character, low byte first: a backslash and a B make 4 bytes, or 6 with the NUL.
// With bNul false only the entry's length ends the text.
std::vector<uint8_t> Text(const std::u16string &text, bool bNul = true)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    if (bNul)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::vector<uint8_t> Word(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Lays out two fixed bytes, then three lists, each a 4-byte count followed by its entries as key,
// length and bytes, without padding. Three empty lists take 2 + 3 * 4 = 14 bytes, with the counts
// at offsets 2, 6 and 10; a first entry in the third list then has its key at 14 and its length at
// 18. Tests below patch bytes at these offsets, so a change of layout must reach them too.
std::vector<uint8_t> Block(const std::vector<Entry> &first, const std::vector<Entry> &second,
                           const std::vector<Entry> &third)
{
    std::vector<uint8_t> out = {0x34, 0x12};
    for (const auto *pSection : {&first, &second, &third}) {
        auto count = Word(uint32_t(pSection->size()));
        out.insert(out.end(), count.begin(), count.end());
        for (const Entry &entry : *pSection) {
            auto key = Word(entry.key), length = Word(uint32_t(entry.bytes.size()));
            out.insert(out.end(), key.begin(), key.end());
            out.insert(out.end(), length.begin(), length.end());
            out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
        }
    }
    return out;
}

/* A named section holding exactly the given bytes, kept while the writer lives. */
class SectionWriter {
public:
    SectionWriter(const std::u16string &name, const std::vector<uint8_t> &bytes)
    {
        m_h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes.size()), name.c_str());
        EXPECT_NE(m_h, nullptr);
        void *p = MapViewOfFile(m_h, FILE_MAP_WRITE, 0, 0, 0);
        EXPECT_NE(p, nullptr);
        if (p) {
            // The view serves only this copy. Once it is unmapped, m_h alone keeps the section and
            // its name alive, so the writer must still exist when Open is called.
            std::memcpy(p, bytes.data(), bytes.size());
            UnmapViewOfFile(p);
        }
    }
    ~SectionWriter() { CloseHandle(m_h); }

private:
    HANDLE m_h = nullptr;
};

// The counter makes each name new, so no call can meet a section from an earlier one: in process
// 1234 a first call with "fill" gives kpt.params.1234.1.fill. Widening char by char is right for
// ASCII stems only.
std::u16string SectionName(const char *pszStem)
{
    static int s_nCount = 0;
    std::string name = std::string("kpt.params.") + std::to_string(getpid()) + "." + std::to_string(++s_nCount) +
                       "." + pszStem;
    return std::u16string(name.begin(), name.end());
}

// Keeps the low byte of each character, enough for the ASCII texts compared here. The loop needs a
// terminated string from Text() even when the buffer is empty.
std::string Narrow(const CXWideBuffer &text)
{
    std::string s;
    for (const WCHAR *p = text.Text(); *p; ++p)
        s += char(*p);
    return s;
}

class ParamBlockTest : public testing::Test {
protected:
    // The settings are global and outlive a test, so each test starts from values that no block
    // here carries: a run mode still at 7 afterwards shows that Open applied nothing.
    void SetUp() override
    {
        gTestSettings.dwRunMode = 7;
        gTestSettings.resultsPath.Assign(u"untouched");
        gTestSettings.baseDirectory.Assign(u"untouched");
    }
};

TEST_F(ParamBlockTest, AnEmptyNameAnswersOneAndChangesNothing)
{
    // The cast gives both elements the same type, without which the loop could not deduce its
    // range.
    for (const WCHAR *pszName : {static_cast<const WCHAR *>(nullptr), u""}) {
        CXParamBlock::STOpenResult result;
        EXPECT_EQ(CXParamBlock::Open(pszName, result), 1);
        EXPECT_EQ(result.block, nullptr);
        EXPECT_EQ(result.params, nullptr);
        EXPECT_EQ(gTestSettings.dwRunMode, 7u);
    }
}

// Keys of the third list fill the record: 3 the selection, 4 the run mode, 5 the results path, 6
// the base directory, 9 the list to run. A missing key leaves its text empty and the run mode at
// 1. bDestroyList is expected only for run mode 2 together with a list name.
TEST_F(ParamBlockTest, SectionsFillTheRecordFromTheThirdListOnly)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t runMode;
        const char *selection, *results, *base, *list;
        bool bDestroy;
    };
    // In the odd-length case the 1-byte entry of the first list puts the third count at offset 19,
    // and the 3-byte entry after it puts key 6 at 34, so counts, keys and text all have to be read
    // at any address. The embedded-NUL case passes its length, 4, because the string constructor
    // would otherwise stop at that NUL itself.
    const Case cases[] = {
        {"three counts of 0", Block({}, {}, {}), 1, "", "", "", "", false},
        {"every key",
         Block({}, {}, {{3, Text(u"G.T1\r\nG.T2")}, {4, Word(2)}, {5, Text(u"\\Res\\r.kxres")},
                        {6, Text(u"\\Base")}, {9, Text(u"Recette")}}),
         2, "G.T1\r\nG.T2", "\\Res\\r.kxres", "\\Base", "Recette", true},
        {"run mode 2 without a list to run", Block({}, {}, {{4, Word(2)}, {9, {}}}), 2, "", "", "", "", false},
        {"the first of two key-6 entries wins",
         Block({}, {}, {{6, Text(u"\\First")}, {6, Text(u"\\Second")}}), 1, "", "", "\\First", "", false},
        {"key 6 in the first list alone is ignored",
         Block({{6, Text(u"\\Ignored")}}, {{5, Text(u"\\Ignored")}}, {}), 1, "", "", "", "", false},
        {"a length-0 text clears its field", Block({}, {}, {{5, {}}, {6, Text(u"\\B")}}), 1, "", "", "\\B", "", false},
        {"a text without its NUL ends with its entry",
         Block({}, {}, {{6, Text(u"\\NoNul", false)}, {4, Word(1)}}), 1, "", "", "\\NoNul", "", false},
        {"text read up to its NUL", Block({}, {}, {{6, Text(std::u16string(u"\\A\0B", 4))}}), 1, "", "", "\\A", "", false},
        {"a 2-byte run mode counts as missing", Block({}, {}, {{4, {2, 0}}}), 1, "", "", "", "", false},
        {"odd entry lengths read unaligned",
         Block({{1, {9}}}, {}, {{7, {1, 2, 3}}, {6, Text(u"\\Odd")}}), 1, "", "", "\\Odd", "", false},
    };
    for (const Case &c : cases) {
        const std::u16string name = SectionName("fill");
        SectionWriter section(name, c.bytes);
        // Declared after the section, so it is destroyed first and the writer's handle is still
        // open while the block is in use.
        CXParamBlock::STOpenResult result;
        ASSERT_EQ(CXParamBlock::Open(name.c_str(), result), 1) << c.what;
        ASSERT_NE(result.params, nullptr) << c.what;
        const CXRunParams &params = *result.params;
        EXPECT_EQ(params.m_dwRunMode, c.runMode) << c.what;
        EXPECT_EQ(Narrow(params.m_selection), c.selection) << c.what;
        EXPECT_EQ(Narrow(params.m_resultsPath), c.results) << c.what;
        EXPECT_EQ(Narrow(params.m_baseDirectory), c.base) << c.what;
        EXPECT_EQ(Narrow(params.m_listToRun), c.list) << c.what;
        EXPECT_EQ(result.bDestroyList, c.bDestroy) << c.what;
        /* Applied: run mode, results path and base directory are the run's settings now. */
        EXPECT_EQ(gTestSettings.dwRunMode, c.runMode) << c.what;
        // The settings are not reset between cases, so an expected empty path also proves that the
        // path set by an earlier case, such as "every key", was overwritten.
        EXPECT_EQ(Narrow(gTestSettings.resultsPath), c.results) << c.what;
        EXPECT_EQ(Narrow(gTestSettings.baseDirectory), c.base) << c.what;
    }
}

TEST_F(ParamBlockTest, EntriesPointIntoTheViewAndEmptyOnesHaveNoData)
{
    const std::u16string name = SectionName("entries");
    // Key 8 appears twice, first with no bytes: Find must stop at that first entry instead of
    // going on to the one that has data.
    SectionWriter section(name, Block({{1, {7}}}, {}, {{8, {}}, {8, {1, 2}}}));
    CXParamBlock::STOpenResult result;
    ASSERT_EQ(CXParamBlock::Open(name.c_str(), result), 1);
    ASSERT_EQ(result.block->Section(0).size(), 1u);
    EXPECT_EQ(result.block->Section(0)[0].pbData[0], 7);
    EXPECT_EQ(result.block->Section(1).size(), 0u);
    // Both start with values Find would not give, so the 0 and the null below must have been
    // written by it.
    DWORD dwLength = 99;
    const BYTE *pb = reinterpret_cast<const BYTE *>(1);
    ASSERT_TRUE(result.block->Find(8, &dwLength, &pb));
    EXPECT_EQ(dwLength, 0u);
    EXPECT_EQ(pb, nullptr);
    EXPECT_FALSE(result.block->Find(1, &dwLength, &pb)); /* only the third list is searched */
}

TEST_F(ParamBlockTest, SectionsThatDoNotHoldWhatTheyAnnounceAreRefused)
{
    // 52 bytes in all: 2 fixed, 12 of counts, then entries of 12, 14 and 12 bytes.
    std::vector<uint8_t> good = Block({{1, {1, 2, 3, 4}}}, {}, {{6, Text(u"\\B")}, {4, Word(2)}});
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"no room for the first count", {0, 0, 1}},
        {"first count of 0xFFFFFFFF", {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"third count beyond the section", Block({}, {}, {})},
        {"entry longer than the section", Block({}, {}, {{6, Text(u"\\B")}})},
    };
    // Low byte of the third count: five entries announced where the section ends.
    cases[2].bytes[10] = 5;
    // Low byte of the entry's length: 64 bytes announced where 6 follow.
    cases[3].bytes[18] = 0x40;
    // Cuts after 2 to 51 bytes, so the end falls once at each place inside a count, key, length or
    // content. The uncut 52 bytes would be accepted.
    for (size_t n = 2; n < good.size(); ++n)
        cases.push_back({"a cut of a good section", std::vector<uint8_t>(good.begin(), good.begin() + long(n))});
    for (const Case &c : cases) {
        const std::u16string name = SectionName("short");
        SectionWriter section(name, c.bytes);
        CXParamBlock::STOpenResult result;
        EXPECT_EQ(CXParamBlock::Open(name.c_str(), result), 0) << c.what << " " << c.bytes.size();
        EXPECT_EQ(result.params, nullptr) << c.what;
        // At 51 bytes the key-6 entry is whole and only the last byte of the run mode is missing,
        // yet the settings keep their 7: nothing may be applied before the whole block has been
        // checked.
        EXPECT_EQ(gTestSettings.dwRunMode, 7u) << c.what;
    }
}

TEST_F(ParamBlockTest, AMissingSectionAnswersZeroAndIsNotMade)
{
    const std::u16string name = SectionName("missing");
    CXParamBlock::STOpenResult result;
    EXPECT_EQ(CXParamBlock::Open(name.c_str(), result), 0);
    EXPECT_EQ(result.params, nullptr);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, name.c_str()), 0u);
    // Without a file the size must come from the call, so asking for 0 bytes gives null and this
    // probe leaves no section behind.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, name.c_str()), nullptr);
    EXPECT_EQ(gTestSettings.dwRunMode, 7u);
}

TEST_F(ParamBlockTest, NamesOf259CharactersAreAcceptedAnd260Refused)
{
    std::u16string stem = SectionName("long");
    // The stem must stay shorter than 259 characters, or the subtraction wraps. A stem of 22
    // characters gets 237 of padding.
    std::u16string name259 = stem + std::u16string(259 - stem.size(), u'x');
    // Begins with the whole of name259, whose section exists: if Open cut the name to 259
    // characters instead of refusing it, it would find that section and answer 1.
    std::u16string name260 = name259 + u"y";
    SectionWriter section(name259, Block({}, {}, {{4, Word(2)}}));
    CXParamBlock::STOpenResult result;
    EXPECT_EQ(CXParamBlock::Open(name259.c_str(), result), 1);
    ASSERT_NE(result.params, nullptr);
    EXPECT_EQ(result.params->m_dwRunMode, 2u);
    EXPECT_EQ(std::u16string(result.block->Name()), name259);

    CXParamBlock::STOpenResult refused;
    EXPECT_EQ(CXParamBlock::Open(name260.c_str(), refused), 0);
    EXPECT_EQ(refused.params, nullptr);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, name260.c_str()), 0u);
    EXPECT_EQ(KpCtl_GetNamedObjectHolders(kKindMapping, name259.c_str()), 1u); /* ours and the block's, one process */
}

} // namespace
