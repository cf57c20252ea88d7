/*
 * Shared texts in the setup build, with no virtual machine: the library's own allocator makes
 * them (and hands a block that is not its own to the allocator that made it, or to none), the
 * accessors the flows use, the byte-string operations at their bounds, the marker rule of the
 * code-page conversion, the folded buffer comparisons and the typed-value texts.  The collation
 * installed at attach answers every comparison.
 */
#include "DllProcessEvent.h"
#include "SetupStringAllocator.h"
#include "SharedTextSetup.h"
#include "VmServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace kpsetup;

// Exercises shared texts and the buffers around them, mostly through tables of inputs and expected
// results. The fixture attaches the library for each test, takes the number of live blocks as its
// baseline and demands the same number before it detaches, so each test must let go of the texts
// it makes. One test puts a counting host allocator behind the library's own to see which of the
// two gets each block back. The small helpers turn a text into a standard string for comparison,
// or raw bytes into a text.
std::string Bytes(const CXSharedString &s) { return std::string(reinterpret_cast<const char *>(s.pbGet()), s.cbLength()); }

std::u16string Text(const CXSharedString &s) { return std::u16string(s.pszText(), s.nLength()); }

CXSharedString Raw(const std::string &bytes)
{
    CXSharedString s;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function that
    // returns a text cannot do.
    EXPECT_EQ(s.AssignRaw(bytes.data(), static_cast<int>(bytes.size())), 0);
    return s;
}

/* Attach as the library does: collation and the library's own allocator, no host. */
class SharedTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetStringAllocator(nullptr);
        GetSetupStringAllocator().SetHost(nullptr);
        ASSERT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_ATTACH));
        ASSERT_EQ(GetStringAllocator(), &GetSetupStringAllocator());
        // Taken after the attach, so blocks already alive at this point do not count as leaks in
        // TearDown.
        m_nOwnStart = GetSetupStringAllocator().nLiveBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(GetSetupStringAllocator().nLiveBlocks(), m_nOwnStart) << "a text was left behind";
        OnDllProcessEvent(nullptr, DLL_PROCESS_DETACH);
        SetStringAllocator(nullptr);
    }
    size_t m_nOwnStart = 0;
};

/* A host's allocator that counts its own blocks and refuses anything it did not make. */
class CXCountingHost : public IXStringAllocator {
public:
    int Slot1() override { return 0; }
    int nAllocate(void *pSlot, DWORD cb, DWORD) override
    {
        // Header, content and two zero bytes, enough to end a wide text: u"nouveau" asks for 14
        // bytes and gets 16 after the header.
        auto *p = static_cast<BYTE *>(std::calloc(1, sizeof(STSharedStringHeader) + cb + 2));
        const STSharedStringHeader header{0, 1, cb, 0};
        std::memcpy(p, &header, sizeof(header));
        // The slot receives the address of the content, not of the block; nFree steps back by the
        // same header size to find what calloc returned.
        BYTE *pContent = p + sizeof(header);
        std::memcpy(pSlot, &pContent, sizeof(pContent));
        m_nLive++;
        return 0;
    }
    // The test expects no reallocation to arrive here at all, so every call counts as foreign and
    // fails with a non-zero code.
    int nReallocate(void *, DWORD) override { return ++m_nForeign, 999; }
    int nFree(void *pContent) override
    {
        // Must come before the free: a block of the library's allocator was not made by calloc
        // here, and passing it on would corrupt the heap.
        if (GetSetupStringAllocator().bOwns(pContent))
            return ++m_nForeign, 999;
        std::free(static_cast<BYTE *>(pContent) - sizeof(STSharedStringHeader));
        m_nLive--;
        return 0;
    }
    int m_nLive = 0;
    int m_nForeign = 0;
};

TEST_F(SharedTextTest, TextsWorkWithNoHostAndGoBackToTheAllocatorThatMadeThem)
{
    CXSharedString before;
    ASSERT_EQ(InitText(before, u"C:\\Program Files\\App"), 0);
    EXPECT_TRUE(GetSetupStringAllocator().bOwns(before.pvHandle()));
    EXPECT_EQ(ReplaceChar(before, u'\\', u'/', 0), 2);
    EXPECT_EQ(Text(before), u"C:/Program Files/App");

    /* A host binds its allocator: new texts are the host's, ours stay ours, even when grown. */
    CXCountingHost host;
    SetStringAllocator(&host);
    RouteSetupStringAllocator();
    // The library's allocator stays in front and passes new requests on to the host, which is why
    // the next text raises the host's count to 1.
    EXPECT_EQ(GetStringAllocator(), &GetSetupStringAllocator());
    CXSharedString after;
    ASSERT_EQ(InitText(after, u"nouveau"), 0);
    EXPECT_EQ(host.m_nLive, 1);
    EXPECT_EQ(before.AppendN(u" plus une longue suite de caract\u00E8res", -1), 0);
    EXPECT_TRUE(GetSetupStringAllocator().bOwns(before.pvHandle()));
    // Both texts are released through the same front allocator, which has to send each block to
    // its maker: the host's count returns to 0 and its foreign count stays 0.
    before.Release();
    after.Release();
    EXPECT_EQ(host.m_nLive, 0);
    EXPECT_EQ(host.m_nForeign, 0);

    /* With the host gone again, a block that is not ours is refused, never freed here. */
    CXSharedString hostText;
    ASSERT_EQ(InitText(hostText, u"de l'h\u00F4te"), 0);
    void *pHostBlock = hostText.pvHandle();
    GetSetupStringAllocator().SetHost(nullptr);
    EXPECT_EQ(GetSetupStringAllocator().nFree(pHostBlock), VMERR_NOT_AVAILABLE);
    void *pSlot = pHostBlock;
    EXPECT_EQ(GetSetupStringAllocator().nReallocate(&pSlot, 100), VMERR_NOT_AVAILABLE);
    // A refused reallocation leaves the slot as it was, so the caller still holds a valid block.
    EXPECT_EQ(pSlot, pHostBlock);
    // The host has to be back before the release, or the block could not return to it and the
    // count below would stay at 1.
    GetSetupStringAllocator().SetHost(&host);
    hostText.Release();
    EXPECT_EQ(host.m_nLive, 0);
    // The host is a local object: the allocator must not keep a pointer to it after the test ends.
    GetSetupStringAllocator().SetHost(nullptr);
    SetStringAllocator(&GetSetupStringAllocator());

    /* Content with a second holder cannot move. */
    CXSharedString one, two;
    ASSERT_EQ(InitText(one, u"partag\u00E9"), 0);
    two = one;
    // A copy of the handle serves as the slot, so the text itself keeps its pointer whatever the
    // call does. A move would leave the second holder pointing at the old block.
    void *pOneSlot = one.pvHandle();
    EXPECT_NE(GetSetupStringAllocator().nReallocate(&pOneSlot, 200), 0);
    EXPECT_EQ(Text(two), u"partag\u00E9");
}

TEST_F(SharedTextTest, ReplaceCharCountsInAUniqueCopy)
{
    const struct {
        const char16_t *pszText;
        char16_t cOld, cNew;
        // A negative start counts as 0: from -3 both dots of "a.b.c" are replaced. A start at or
        // past the end replaces nothing.
        int nStart;
        int nCount;
        const char16_t *pszAfter;
    } kCases[] = {
        {u"a.b.c", u'.', u'/', 0, 2, u"a/b/c"},
        {u"a.b.c", u'.', u'/', 2, 1, u"a.b/c"},
        {u"a.b.c", u'.', u'/', -3, 2, u"a/b/c"},
        {u"a.b.c", u'.', u'.', 0, 0, u"a.b.c"},  /* equal characters */
        {u"a.b.c", u'.', u'/', 5, 0, u"a.b.c"},  /* start at the end */
        {u"a.b.c", u'.', u'/', 9, 0, u"a.b.c"},  /* start past the end */
        {u"abc", u'x', u'y', 0, 0, u"abc"},
        {u"", u'x', u'y', 0, 0, u""},
    };
    for (const auto &c : kCases) {
        CXSharedString s, other;
        ASSERT_EQ(InitText(s, c.pszText), 0);
        // The second holder shares the content, so the replacement has to work on a copy of its
        // own; the last check of the loop shows whether it did.
        other = s;
        EXPECT_EQ(ReplaceChar(s, c.cOld, c.cNew, c.nStart), c.nCount) << c.nStart;
        EXPECT_EQ(Text(s), c.pszAfter) << c.nStart;
        EXPECT_EQ(Text(other), c.pszText) << "the other holder's text changed";
    }
    CXSharedString empty;
    EXPECT_EQ(InitText(empty, nullptr), 0);
    EXPECT_TRUE(empty.bIsNull());
    EXPECT_TRUE(IsEmptyText(empty));
}

TEST_F(SharedTextTest, AccessorsTheFlowsUse)
{
    CXSharedString s;
    ASSERT_EQ(s.AssignN(u"abc", -1), 0);
    EXPECT_EQ(GetText(s), s.pszGet());
    // Three characters of two bytes each; the terminator is not counted.
    EXPECT_EQ(GetByteLength(&s), 6u);
    EXPECT_EQ(GetLength(s), 3u);
    EXPECT_EQ(GetByteLength(nullptr), 0u);
    EXPECT_EQ(GetSlot(s), static_cast<void *>(&s));

    /* A record slot holding rubbish, taken as raw storage. */
    BYTE abRecord[3 + sizeof(void *)];
    std::memset(abRecord, 0xA5, sizeof(abRecord));
    auto *pSlot = reinterpret_cast<CXSharedString *>(abRecord + 3);
    // With TRUE the storage is left as it is, rubbish included; only the call with FALSE makes it
    // a null text.
    EXPECT_EQ(InitEmpty(pSlot, TRUE), pSlot);
    EXPECT_EQ(abRecord[3], 0xA5);
    EXPECT_EQ(InitEmpty(pSlot, FALSE), pSlot);
    EXPECT_TRUE(pSlot->bIsNull());
    EXPECT_EQ(GetText(*pSlot), nullptr);
    EXPECT_EQ(abRecord[2], 0xA5);

    CXWideBuffer w;
    AssignAnsiAll(w, "caf\xE9", 1252);
    EXPECT_EQ(std::u16string(w.Text()), u"caf\u00E9");
}

TEST_F(SharedTextTest, ByteStringsAtTheirBounds)
{
    const struct {
        const char *a, *b;
        int n, nExpected;
    } kCompares[] = {
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, -1},
        {"abc", "ab", 2, 0},
        {"abc", "ab", 3, 1},  /* past the shorter: the shorter is smaller */
        {"ab", "abc", 9, -1},
        {"abz", "abcdef", 9, 1}, /* the common part decides first */
        {"", "", 5, 0},
        {"", "a", 1, -1},
    };
    for (const auto &c : kCompares) {
        // The result must be exactly -1, 0 or 1 here, whereas the trimmed and folded comparisons
        // are checked by sign alone.
        EXPECT_EQ(nCompareRawN(Raw(c.a), Raw(c.b), c.n), c.nExpected) << c.a << " / " << c.b << " / " << c.n;
    }

    const struct {
        // A length of -1 takes the rest, and a length past the end is cut: from 4, ten bytes of
        // "abcdef" give "ef". A start at or past the end gives an empty text and still succeeds.
        int nStart, n;
        const char *pszExpected;
    } kMids[] = {
        {0, -1, "abcdef"}, {2, 3, "cde"}, {4, 10, "ef"}, {5, -1, "f"}, {6, -1, ""}, {9, 2, ""}, {1, 0, ""},
    };
    const CXSharedString source = Raw("abcdef");
    for (const auto &c : kMids) {
        // Starts with old content, so that an empty result is seen to replace it too.
        CXSharedString out = Raw("old");
        EXPECT_TRUE(bMidRaw(source, out, c.nStart, c.n));
        EXPECT_EQ(Bytes(out), c.pszExpected) << c.nStart << "," << c.n;
    }

    const struct {
        const char *pszHay, *pszNeedle;
        // The result counts from the start of the text, not from nStart: "bc" sought in "abcabc"
        // from 2 is found at 4. An empty needle is never found.
        int n, nStart, nExpected;
    } kFinds[] = {
        {"abcabc", "bc", 2, 0, 1}, {"abcabc", "bc", 2, 2, 4}, {"abcabc", "bc", 2, 5, -1}, {"abcabc", "bc", 0, 0, -1},
        {"", "a", 1, 0, -1},       {"abcabc", "c", 1, 5, 5},  {"aaa", "aa", 2, 1, 1},
    };
    for (const auto &c : kFinds) {
        EXPECT_EQ(nFindRaw(Raw(c.pszHay), c.pszNeedle, c.n, c.nStart), c.nExpected) << c.pszHay << "/" << c.nStart;
    }

    CXSharedString repeated = Raw("x");
    EXPECT_EQ(RepeatRaw(repeated, Raw("ab\0"), 3), 0);
    EXPECT_EQ(Bytes(repeated), "ababab");
    // Zero repeats drop the earlier content and leave a null text.
    EXPECT_EQ(RepeatRaw(repeated, Raw("ab"), 0), 0);
    EXPECT_TRUE(repeated.bIsNull());

    EXPECT_TRUE(bStartsWithRaw(Raw("abc"), Raw("ab")));
    EXPECT_FALSE(bStartsWithRaw(Raw("ab"), Raw("abc")));
}

TEST_F(SharedTextTest, TrimmedAndFoldedComparisons)
{
    const struct {
        const char *a, *b;
        // With the prefix flag only as much of the first text as the second is long takes part, so
        // "Setup.exe" equals "SETUP"; without it the longer text is greater.
        BOOL bPrefix;
        int nSign;
    } kTrimmed[] = {
        {"  Setup ", "setup", FALSE, 0}, {"", "", FALSE, 0},         {"   ", "x", FALSE, -1},
        {"x", "  ", FALSE, 1},           {"Setup.exe", "SETUP", TRUE, 0}, {"Setup.exe", "SETUP", FALSE, 1},
        {"abc", "abd", FALSE, -1},       {"\xC9t\xE9", "ete", FALSE, 0},
    };
    for (const auto &c : kTrimmed) {
        const int n = nCompareTrimmedNoCaseRaw(Raw(c.a), Raw(c.b), c.bPrefix);
        EXPECT_EQ((n > 0) - (n < 0), c.nSign) << c.a << " / " << c.b;
    }

    const struct {
        const char16_t *a, *b;
        BOOL bPrefix;
        int nSign;
    } kFolded[] = {
        {u"\u00C9l\u00E8ve", u"eleve", FALSE, 0}, {u"", u"", FALSE, 0},          {u"", u"a", FALSE, -1},
        {u"a", u"", FALSE, 1},                    {u"Dossier-1", u"dossier", TRUE, 0}, {u"abc", u"ABD", FALSE, -1},
    };
    for (const auto &c : kFolded) {
        CXSharedString a, b;
        ASSERT_EQ(InitText(a, c.a), 0);
        ASSERT_EQ(InitText(b, c.b), 0);
        const int n = nCompareFolded(a, b, c.bPrefix);
        EXPECT_EQ((n > 0) - (n < 0), c.nSign);
    }

    CXWideBuffer folded;
    AssignFolded(folded, u"\u00E9l\u00E8ve");
    // Folding raises the case and drops the accents.
    EXPECT_EQ(std::u16string(folded.Text()), u"ELEVE");
    AssignFolded(folded, nullptr);
    EXPECT_EQ(folded.Pointer(), nullptr);
    AssignFolded(folded, u"Programmes");
    EXPECT_TRUE(EqualsFoldedText(folded, u"PROGRAMMES"));
    // Only the buffer was folded beforehand; the comparison itself has to match the accented
    // letter of the plain argument.
    EXPECT_TRUE(EqualsFoldedText(folded, u"PR\u00D3GRAMMES"));
    EXPECT_FALSE(EqualsFoldedText(folded, u"PROGRAMME"));
    EXPECT_FALSE(EqualsFoldedText(folded, u""));
    EXPECT_TRUE(StartsWithFolded(folded, u"PR\u00D3G"));
    EXPECT_TRUE(EndsWithFolded(folded, u"MM\u00C8S"));
    // As long as the true ending "MMES", so it is the first letter that decides and not the
    // length.
    EXPECT_FALSE(EndsWithFolded(folded, u"XMES"));
    CXWideBuffer empty;
    // A buffer that was never filled equals both an empty text and a null pointer.
    EXPECT_TRUE(EqualsFoldedText(empty, u""));
    EXPECT_TRUE(EqualsFoldedText(empty, nullptr));
    EXPECT_FALSE(EqualsFoldedText(empty, u"A"));
    EXPECT_TRUE(EqualsFolded(folded, CXWideBuffer(u"PROGRAMMES")));
}

TEST_F(SharedTextTest, MarkedTextsKeepTheirMarkerExceptInUtf8)
{
    CXSharedString wide;
    ASSERT_EQ(wide.AssignN(u"caf\u00E9", -1), 0);
    ASSERT_EQ(AppendWideMarker(wide), 0);
    ASSERT_EQ(wide.dwFlags() & 1, 1u);

    CXSharedString out;
    // Starts as TRUE so that the FALSE below proves the call wrote it: the marker does not count
    // as a replaced character.
    BOOL bUsed = TRUE;
    ASSERT_EQ(AssignToCodePageMarked(out, wide, 1252, 0, "?", &bUsed), 0);
    // The marker U+FFFF becomes the single byte 0xFF. In 1252 that byte is also a letter, so the
    // flag is what tells the two apart.
    EXPECT_EQ(Bytes(out), "caf\xE9\xFF");
    EXPECT_EQ(out.dwFlags() & 1, 1u);
    EXPECT_FALSE(bUsed);

    ASSERT_EQ(AssignToCodePageMarked(out, wide, CP_UTF8, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Bytes(out), "caf\xC3\xA9\xEF\xBF\xBF");
    // The same output text carried the flag from the call before, so the conversion has to clear
    // it. The marker is encoded as the ordinary three bytes of U+FFFF.
    EXPECT_EQ(out.dwFlags() & 1, 0u);

    /* Unmarked, the character is converted like any other: 1252 has no byte for it. */
    CXSharedString plain;
    ASSERT_EQ(plain.AssignN(u"a\uFFFF", -1), 0);
    ASSERT_EQ(AssignToCodePageMarked(out, plain, 1252, 0, "?", &bUsed), 0);
    EXPECT_EQ(Bytes(out), "a?");
    EXPECT_TRUE(bUsed);
}

TEST_F(SharedTextTest, BufferMembersAndNumbers)
{
    const struct {
        const char16_t *pszText;
        int nMax, nMode;
        const char16_t *pszExpected;
    } kShortened[] = {
        {u"\\Program Files\\Application", 12, 0, u"\\Program ..."},
        {u"court", 12, 0, u"court"},
        {u"", 12, 0, u""},
    };
    for (const auto &c : kShortened) {
        CXWideBuffer b(u"ancien");
        AssignShortened(b, c.pszText, c.nMax, c.nMode);
        // The limit includes the dots: nine characters of "\Program " and three dots make 12. The
        // buffer's old content is replaced even by an empty text.
        EXPECT_EQ(std::u16string(b.Text()), c.pszExpected);
    }

    CXSharedString s;
    ASSERT_EQ(InitText(s, u"xyz"), 0);
    CXWideBuffer b(u"a");
    AppendShared(b, s);
    AppendShared(b, CXSharedString());
    EXPECT_EQ(std::u16string(b.Text()), u"axyz");
    // Three characters give 6 bytes plus 2 for a wide terminator; a null text still gives the 2.
    EXPECT_EQ(nByteLengthPlusTwo(s), 8);
    EXPECT_EQ(nByteLengthPlusTwo(CXSharedString()), 2);

    WCHAR sz[40];
    EXPECT_EQ(std::u16string(pszRealToTextW(1.5, 6, sz)), u"1.5");
    EXPECT_EQ(std::u16string(pszRealToTextW(-0.25, 3, sz)), u"-0.25");
}

TEST_F(SharedTextTest, ValueTextsReadOnlyTextTypes)
{
    const struct {
        WORD wType;
        // cbSized includes the terminator of the type: 6 + 2 for wide text, 6 + 1 for 8-bit text
        // and nothing extra for binary. cbBytes is the content alone.
        int cbSized, cbBytes;
    } kCases[] = {{VMTYPE_TEXT, 8, 6}, {VMTYPE_TEXT8, 7, 6}, {VMTYPE_BINARY, 6, 6}};
    for (const auto &c : kCases) {
        STTextValue value{};
        ASSERT_EQ(value.hText.AssignRaw("abcdef", 6), 0);
        value.SetType(c.wType);
        int cb = -1;
        EXPECT_EQ(std::memcmp(pszValueText(value, &cb), "abcdef", 6), 0);
        EXPECT_EQ(cb, c.cbSized) << c.wType;
        EXPECT_NE(pszValueTextBytes(value, &cb), nullptr);
        EXPECT_EQ(cb, c.cbBytes) << c.wType;
        EXPECT_EQ(nValueTextLength(value), c.cbBytes);
    }
    /* A number's first field is no handle: it is never read as one. */
    BYTE abRecord[sizeof(STTextValue)];
    // Fills the handle field with a non-null rubbish address, so a function that followed it would
    // be likely to crash.
    std::memset(abRecord, 0x5A, sizeof(abRecord));
    auto *pNumber = reinterpret_cast<STTextValue *>(abRecord);
    pNumber->SetType(8);
    int cb = -1;
    // For a type that is not text the result is a pointer to an empty string, not null, so it can
    // be read without a check.
    EXPECT_EQ(*pszValueText(*pNumber, &cb), 0);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(*pszValueTextBytes(*pNumber, &cb), 0);
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(nValueTextLength(*pNumber), 0);
    std::memset(abRecord, 0, sizeof(abRecord)); /* nothing for the record's destructor to drop */
}

TEST_F(SharedTextTest, DefaultConversionAndRawInitialisers)
{
    const struct {
        const char16_t *pszText;
        const char *pszBytes;
        BOOL bUsed;
    } kCases[] = {{u"caf\u00E9", "caf\xE9", FALSE}, {u"\u4E2Dx", "?x", TRUE}};
    for (const auto &c : kCases) {
        CXSharedString s;
        // Neither TRUE nor FALSE, so the comparison below fails unless the call sets it.
        BOOL bUsed = 2;
        ASSERT_EQ(AssignToCodePageDefault(s, c.pszText, -1, 1252, "?", &bUsed), 0);
        EXPECT_EQ(Bytes(s), c.pszBytes);
        EXPECT_EQ(bUsed, c.bUsed);
        EXPECT_EQ(GetByteLengthPlusOne(s), static_cast<int>(std::strlen(c.pszBytes)) + 1);
    }
    EXPECT_EQ(GetByteLengthPlusOne(CXSharedString()), 1);

    alignas(CXWideBuffer) unsigned char abStorage[sizeof(CXWideBuffer)];
    // Rubbish instead of zeros: the null pointer checked below can only come from the initialiser.
    std::memset(abStorage, 0xA5, sizeof(abStorage));
    CXWideBuffer *pBuffer = InitWideBuffer(reinterpret_cast<CXWideBuffer *>(abStorage));
    EXPECT_EQ(pBuffer->Pointer(), nullptr);

    CXAnsiBuffer ansi;
    AssignWideAll(ansi, u"d\u00E9j\u00E0", 1252);
    EXPECT_EQ(std::string(ansi.Text()), "d\xE9j\xE0");
}

} // namespace
