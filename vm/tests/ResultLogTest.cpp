/*
 * The call interface's result log (slots 200 and 149), which every driver test reads: an entry
 * written into a place an earlier, longer entry used shows only its own text and bytes, and
 * values handed over from several threads at once are all logged, each whole.
 */
#include "VmTestEnvironment.h"
#include "kpvmlang.h"
#include "vmcall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

enum : DWORD { CODE_INTEGER = 0x08, CODE_TEXT = 0x10 };

class ResultLogTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_TRUE(lang.Bind(Vm().hVM));
        // Cleared at the start as well as at the end, because the tests count entries from zero.
        lang.ClearLangLog();
        m_pCall = lang.CallInterface();
        ASSERT_NE(m_pCall, nullptr);
    }
    void TearDown() override
    {
        // The entries hold the handles of the strings, so the log is emptied before the strings
        // are freed. The strings go back through the machine's own allocator, which gave them out,
        // before the base class tears down.
        lang.ClearLangLog();
        for (BYTE *pContent : m_texts)
            StringAllocator()->nFree(pContent);
        VmTest::TearDown();
    }

    /* A shared string of the machine holding the text (freed at the end of the test). */
    BYTE *Text(const std::u16string &text)
    {
        BYTE *pContent = nullptr;
        const DWORD cb = DWORD(text.size() * sizeof(char16_t));
        if (StringAllocator()->nAllocate(&pContent, cb, SHARED_STRING_ALLOC_LIMIT) != 0 || !pContent)
            return nullptr;
        std::memcpy(pContent, text.data(), cb);
        // The header lies directly before the content. It is copied out and back with memcpy,
        // which needs no alignment, and only the length changes. That length is in bytes: "ab"
        // gives 4.
        STSharedStringHeader header;
        std::memcpy(&header, pContent - sizeof(header), sizeof(header));
        header.dwLength = cb;
        std::memcpy(pContent - sizeof(header), &header, sizeof(header));
        m_texts.push_back(pContent);
        return pContent;
    }

    std::vector<STVmLangResult> Log()
    {
        // The first call counts and the second fills; the last resize keeps only the entries
        // actually delivered.
        std::vector<STVmLangResult> entries(size_t(lang.GetResultLog(nullptr, 0)));
        entries.resize(size_t(lang.GetResultLog(entries.data(), int(entries.size()))));
        return entries;
    }

    KpVmLangControl lang;
    IXVmCall *m_pCall = nullptr;
    std::vector<BYTE *> m_texts;
};

TEST_F(ResultLogTest, AReusedPlaceShowsOnlyItsOwnEntry)
{
    const std::u16string longText(80, u'x');
    BYTE *pLong = Text(longText);
    BYTE *pShort = Text(u"ab");
    ASSERT_TRUE(pLong && pShort);
    // All eight bytes of -1 are FF, so anything left over from this entry would show up in the
    // shorter value that later takes its place.
    const int64_t nWide = -1;
    m_pCall->SetResult(nullptr, &pLong, CODE_TEXT);
    m_pCall->SetResult(nullptr, &nWide, 0x09);
    std::vector<STVmLangResult> before = Log();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(std::u16string(before[0].szText), longText.substr(0, 63)); /* cut to the entry's room */

    /* The cleared log fills the same places again. */
    lang.ClearLangLog();
    const int32_t n = 7;
    // Same order as before: the short text lands where the 80 characters were, and the 4-byte 7
    // where the eight FF bytes were.
    m_pCall->SetResult(nullptr, &pShort, CODE_TEXT);
    m_pCall->SetReturnValue(nullptr, &n, CODE_INTEGER);
    std::vector<STVmLangResult> after = Log();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].nSlot, 200);
    EXPECT_EQ(std::u16string(after[0].szText), u"ab");
    EXPECT_EQ(after[1].nSlot, 149);
    EXPECT_EQ(after[1].cb, 4u);
    EXPECT_EQ(std::u16string(after[1].szText), u"");
    // One 7 followed by fifteen zeros: the value's own four bytes, low byte first, and a cleared
    // remainder.
    const uint8_t abExpected[16] = {7};
    EXPECT_EQ(std::memcmp(after[1].ab, abExpected, sizeof(abExpected)), 0) << "bytes past the value are not clear";
}

TEST_F(ResultLogTest, ValuesFromSeveralThreadsAreAllLoggedWhole)
{
    const int kThreads = 4, kValues = 3000;
    std::vector<BYTE *> texts;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets a text of its own letter and length, "thread a", "thread bb" and so on,
        // so a mixed entry is recognisable. All are made before the threads start, since Text
        // appends to m_texts without a lock.
        texts.push_back(Text(u"thread " + std::u16string(size_t(t + 1), char16_t(u'a' + t))));
        ASSERT_NE(texts.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads call one shared interface with no lock of their own, so keeping entries
            // whole is left to the log.
            for (int i = 0; i < kValues; ++i)
                m_pCall->SetResult(nullptr, &texts[size_t(t)], CODE_TEXT);
        });
    for (std::thread &thread : threads)
        thread.join();

    std::map<std::u16string, int> counts;
    for (const STVmLangResult &entry : Log()) {
        BYTE *pHandle = nullptr;
        // The logged bytes begin with the handle itself. It tells which thread wrote the entry,
        // and the text must belong to that same thread.
        std::memcpy(&pHandle, entry.ab, sizeof(pHandle));
        const auto it = std::find(texts.begin(), texts.end(), pHandle);
        ASSERT_NE(it, texts.end()) << "an entry holds no handle that was handed over";
        const int t = int(it - texts.begin());
        EXPECT_EQ(std::u16string(entry.szText), u"thread " + std::u16string(size_t(t + 1), char16_t(u'a' + t)));
        ++counts[entry.szText];
    }
    // All 4 x 3000 = 12000 entries must be there: a lost or doubled one changes a thread's count.
    ASSERT_EQ(counts.size(), size_t(kThreads));
    for (const auto &count : counts)
        EXPECT_EQ(count.second, kValues);
}

} // namespace
