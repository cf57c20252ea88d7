/*
 * Keyword word lists and the word services: Chinese keywords found inside runs of characters,
 * with their contexts and position rules; user words that keep names whole; the segmentation
 * of an editor line.
 */
#include "frontend/WordList.h"

#include "ScannerHarness.h"
#include "VmFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

using namespace kptest;

namespace {

using WordListTest = VmFixture;

// What one ScanWords call gives back: the token, the length it covered and the context left for
// the next scan. In the table below the same type also holds the expected values.
struct STScan {
    int nToken;
    int nLength;
    DWORD dwContext;
};

// Takes the length from the terminator and asks for no UTF-8 byte count. The context is passed by
// value, so the caller's copy stays as it was and the new one comes back in the result.
STScan Scan(const CXWordList &list, int nMode, const char16_t *psz, DWORD dwContext)
{
    // The length starts at -1, so a scan that wrote none could not pass for one that covered
    // nothing.
    STScan r{0, -1, dwContext};
    r.nToken = ScanWords(list, nMode, psz, int(std::char_traits<char16_t>::length(psz)), &r.nLength, &r.dwContext,
                         nullptr);
    return r;
}

class CXRecordingCallback : public IXSegmentCallback {
public:
    INT_PTR Slot0() override { return 0; }
    int OnSegment(int nStart, int nLength, int nCursorClass, int nKind, int nValue) override
    {
        segments.emplace_back(nStart, nLength, nCursorClass, nKind, nValue);
        // The count includes the segment just recorded: with nStopAfter at 1 the first call
        // already answers 0, which ends the walk.
        return int(segments.size()) < nStopAfter ? 1 : 0;
    }
    std::vector<std::tuple<int, int, int, int, int>> segments;
    int nStopAfter = 1000;
};

} // namespace

TEST_F(WordListTest, TheChineseFlagDecidesTheListsContent)
{
    CXWordLists lists;
    ASSERT_TRUE(lists.Build(false));
    EXPECT_EQ(lists.Keywords().nWords(), 1u);
    EXPECT_EQ(Scan(lists.Keywords(), 1, u"外部代码", 1).nToken, tok::EXTERN_CODE);
    EXPECT_EQ(Scan(lists.Keywords(), 1, u"如果", 1).nToken, 0);
    ASSERT_TRUE(lists.Build(true));
    EXPECT_EQ(lists.Keywords().nWords(), 103u);
    /* The five Latin words sit under both case forms of their first letter. */
    EXPECT_EQ(lists.Keywords().nEntries(), 108u);
    EXPECT_EQ(Scan(lists.Keywords(), 1, u"pascal", 4).nToken, tok::PASCAL);
}

TEST_F(WordListTest, ScanWordsFollowsContextsAndPositionRules)
{
    CXWordLists lists;
    ASSERT_TRUE(lists.Build(true));
    const CXWordList &k = lists.Keywords();
    // The first two rows form a chain: 对于 moves the context from 1 to 16, and 每个 is a keyword in
    // 16 and sets it back to 1. In context 1 the same 每个 gives token 0 with its length of 2. Where
    // a keyword starts later in the run, as in 窗口如果, the scan stops in front of it, so the next
    // scan can begin on the keyword.
    const struct {
        const char16_t *psz;
        int nMode;
        DWORD dwContext;
        STScan expected;
    } astCases[] = {
        {u"对于每个", 1, 1, {tok::FOR_CJK, 2, 16}},
        {u"每个", 1, 16, {tok::EACH_CJK, 2, 1}},
        {u"每个", 1, 1, {0, 2, 1}},
        {u"窗口如果", 1, 1, {0, 2, 1}},
        {u"结束", 1, 1, {tok::END, 2, 1}},
        {u"结束了", 1, 1, {0, 3, 1}},
        {u"已读", 1, 32, {tok::READ_CJK, 2, 32}},
        {u"过程", 1, 1, {tok::PROCEDURE, 2, 1}},
        {u"x过程", 1, 1, {0, 3, 1}},          /* rule 1: only at the start */
        {u"ab.如果", 1, 1, {0, 2, 1}},        /* mode 1 stops at a point */
        {u"ab.如果", 2, 1, {0, 3, 1}},        /* mode 2 does not */
        {u"ab。cd", 1, 1, {0, 2, 1}},
    };
    for (const auto &c : astCases) {
        const STScan r = Scan(k, c.nMode, c.psz, c.dwContext);
        EXPECT_EQ(r.nToken, c.expected.nToken) << Utf8(c.psz);
        EXPECT_EQ(r.nLength, c.expected.nLength) << Utf8(c.psz);
        EXPECT_EQ(r.dwContext, c.expected.dwContext) << Utf8(c.psz);
    }
    int nLength = 0, cbUtf8 = 0;
    DWORD dwContext = 1;
    EXPECT_EQ(ScanWords(k, 1, u"如果x", 3, &nLength, &dwContext, &cbUtf8), tok::IF_CJK);
    // Two characters of three bytes each; the x behind them is not counted.
    EXPECT_EQ(cbUtf8, 6);
    // The scan writes the context through the pointer, so it is set again before the next one.
    dwContext = 1;
    ScanWords(k, 1, u"é窗如果", 4, &nLength, &dwContext, &cbUtf8);
    EXPECT_EQ(nLength, 2);
    // é takes two bytes and 窗 three; 如果 is left for the next scan.
    EXPECT_EQ(cbUtf8, 5);
}

TEST_F(WordListTest, UserWordsKeepNamesThatHoldKeywordsWhole)
{
    CXWordLists lists;
    ASSERT_TRUE(lists.Build(true));
    /* The list owns its copy: the host may free its text right after. */
    char16_t *pszName = static_cast<char16_t *>(std::malloc(5 * sizeof(char16_t)));
    // Five units: the four characters and the terminator.
    std::memcpy(pszName, u"如果窗口", 5 * sizeof(char16_t));
    EXPECT_EQ(lists.AddUserWord(pszName), 4);
    // Cleared before it is freed, so a list that had kept the pointer would more likely fail the
    // lookup below than find the old text by luck.
    std::memset(pszName, 0, 5 * sizeof(char16_t));
    std::free(pszName);
    EXPECT_EQ(lists.AddUserWord(u"窗口"), 2);
    // Both calls returned a length but the list holds one word, so a returned length does not mean
    // that an entry was added.
    EXPECT_EQ(lists.UserWords().nWords(), 1u);
    const STWordEntry *p = lists.UserWords().FindWordAt(u"如果窗口x", 5, 0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nLength, 4);

    int nToken = -1;
    // 如果 is a keyword at the same start, but the longer user word wins and the token is 0. Without
    // 窗口 behind it, the next text gives the keyword with length 2.
    EXPECT_EQ(lists.KeywordLengthAt(u"如果窗口=1", &nToken), 4);
    EXPECT_EQ(nToken, 0);
    EXPECT_EQ(lists.KeywordLengthAt(u"如果x", &nToken), 2);
    EXPECT_EQ(nToken, tok::IF_CJK);
    EXPECT_EQ(lists.KeywordLengthAt(u"abc+d", &nToken), 3);
    EXPECT_EQ(lists.KeywordLengthAt(u"9abc", &nToken), 0);

    /* The scanner keeps a user word whole too. */
    CXScanHarness h("如果窗口 如果");
    // Added before the first Next(), which must already return the name whole.
    h.Lists().AddUserWord(u"如果窗口");
    EXPECT_EQ(h.Next().sText, "如果窗口");
    EXPECT_EQ(h.Next().nCode, tok::IF_CJK);
}

TEST_F(WordListTest, SegmentLineReportsWordsBlanksAndComments)
{
    CXWordLists lists;
    ASSERT_TRUE(lists.Build(true));
    CXRecordingCallback callback;
    STSegmentRequest request = {0, u"a  // x", 0, 0, 1, &callback};
    // The answer is 1 when the walk reaches the end of the line, and 0 when the callback stopped
    // it, as in the last case. Here each blank is a segment of its own, while the comment is a
    // single one from 3 to the end of the line, 3 + 4 = 7.
    EXPECT_EQ(lists.SegmentLine(&request), 1);
    const std::vector<std::tuple<int, int, int, int, int>> expected = {
        {0, 1, 3, 4, 0}, {1, 1, 4, 1, 0}, {2, 1, 4, 1, 0}, {3, 4, 4, 7, 0}};
    EXPECT_EQ(callback.segments, expected);

    /* Without flag bit 0 the slashes are two operators; a keyword's value makes kind 5; a
     * string around the cursor is walked character by character. */
    CXRecordingCallback second;
    STSegmentRequest request2 = {0, u"如果x=\"ab\"/", 6, 0, 0, &second};
    EXPECT_EQ(lists.SegmentLine(&request2), 1);
    // Stops the test here if there are too few segments, since the lines below index into the
    // vector.
    ASSERT_GE(second.segments.size(), 4u);
    EXPECT_EQ(second.segments[0], std::make_tuple(0, 2, 0, 5, int(tok::IF_CJK)));
    EXPECT_EQ(second.segments[1], std::make_tuple(2, 1, 0, 4, 0));
    EXPECT_EQ(second.segments[2], std::make_tuple(3, 1, 0, 2, 0));
    // The last segment is the closing slash, of kind 2 like the equals sign.
    EXPECT_EQ(std::get<3>(second.segments.back()), 2);

    CXRecordingCallback stopper;
    stopper.nStopAfter = 1;
    STSegmentRequest request3 = {0, u"a b", 0, 0, 0, &stopper};
    EXPECT_EQ(lists.SegmentLine(&request3), 0);
    EXPECT_EQ(stopper.segments.size(), 1u);
}
