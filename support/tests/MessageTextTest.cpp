/*
 * Packed message blocks: the markers, lookups by id, the unpacker's digit rules fed exact
 * payloads, cut texts, damaged payloads and blocks, and the message commands.
 */
#include "ComponentProxy.h"
#include "ErrorTestDesc.h"
#include "MessageText.h"
#include "VmFixture.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

using namespace errortest;

namespace {

std::u16string S(const WCHAR *p) { return p ? std::u16string(p) : std::u16string(); }

/* Two payload bytes of three digits. */
std::vector<BYTE> Pair(int d0, int d1, int d2)
{
    int v = d0 * 1600 + d1 * 40 + d2;
    return {static_cast<BYTE>(v / 255 + 1), static_cast<BYTE>(v % 255 + 1)};
}

std::string Unpack(const std::vector<BYTE> &payload, int *pnResult, int nCapacity = 64)
{
    /* One byte beyond the capacity stays 0, so a failed unpack still reads as a text. */
    std::vector<BYTE> out(static_cast<size_t>(nCapacity) + 1, 0xEE);
    out.back() = 0;
    STUnpackState state;
    INT n = nCapacity;
    *pnResult = nUnpackMessageCore(&state, out.data(), &n, payload.data(), static_cast<DWORD>(payload.size()));
    if (*pnResult != UNPACK_OK && *pnResult != UNPACK_BUFFER_TOO_SMALL)
        return std::string();
    return std::string(reinterpret_cast<const char *>(out.data()));
}

std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> v;
    for (const auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

DWORD FormatInto(CXWideBuffer *pText, const WCHAR *pszTemplate, ...)
{
    va_list args;
    va_start(args, pszTemplate);
    DWORD n = bFormatMessageText(pszTemplate, pText, args);
    va_end(args);
    return n;
}

class MessageTextTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        SetMessageCallback(nullptr);
    }
    void TearDown() override
    {
        SetMessageCallback(nullptr);
        VmFixture::TearDown();
    }
};

} // namespace

TEST_F(MessageTextTest, MarkersAndLookupByLow16Bits)
{
    STMessageQuery q = {257, 0, nullptr, 0, 0, -1};
    ASSERT_EQ(bFindOwnMessageRecord(&q), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(q.pText), q.cbText), std::string(gszMessageBlockStart));
    EXPECT_EQ(q.cbText, 29u);
    STMessageQuery stop = {65535, 0, nullptr, 0, 0, -1};
    ASSERT_EQ(bFindOwnMessageRecord(&stop), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stop.pText), stop.cbText), "CORVAN RES BLOC UTF16 STOP");
    STMessageQuery high = {0x10000u + 1002, 0, nullptr, 0, 0, -1};
    ASSERT_EQ(bFindOwnMessageRecord(&high), 1);
    EXPECT_EQ(high.nType, 2);
    EXPECT_EQ(high.nWidth, 1u);
    STMessageQuery missing = {999, 0, nullptr, 0, 0, -1};
    EXPECT_EQ(bFindOwnMessageRecord(&missing), 0);
    EXPECT_EQ(missing.nType, -1);
    EXPECT_EQ(gLookup.nRecords, 11u);
}

TEST_F(MessageTextTest, AccentsAndLineBreaksSurviveThePacker)
{
    const struct {
        DWORD id;
        const char16_t *psz;
    } cases[] = {
        {1003, u"Texte accentué : « déjà vu » à 10 € — c’est ça, Œuvre ÉTÉ."},
        {1004, u"Line one\r\nLine two with a tab\there."},
        {1000, u"The file %1 cannot be found."},
    };
    for (const auto &c : cases) {
        CXWideBuffer text;
        ASSERT_EQ(bGetMessageText(&kDesc, c.id, &text), 1) << c.id;
        EXPECT_EQ(S(text.Pointer()), c.psz);
    }
}

TEST_F(MessageTextTest, UnpackerDigitRules)
{
    int r = 0;
    /* 8 + 6 = 'a' in alphabet 0; one trailing byte is one digit (byte - 1). */
    EXPECT_EQ(Unpack(Cat({Pair(14, 15, 16), {static_cast<BYTE>(17 + 1)}}), &r), "abcd");
    EXPECT_EQ(r, 0);
    /* A shift applies to one byte; a lock clears a pending shift. */
    EXPECT_EQ(Unpack(Cat({Pair(1, 14, 14), Pair(1, 5, 14)}), &r), "AaA");
    EXPECT_EQ(Unpack(Cat({Pair(5, 14, 14), Pair(2, 4, 14)}), &r), "AAa");
    /* Alphabet 3 locked: an escape in the first digit skips the two others. */
    EXPECT_EQ(Unpack(Cat({Pair(7, 0, 0), Pair(38, 14, 14), {'#'}, Pair(4, 14, 14)}), &r), "#aa");
    EXPECT_EQ(Unpack(Cat({Pair(7, 39, 9), {3, 'x', 'y', 'z'}}), &r), "xyz");
    /* Payloads that end inside an escape. */
    Unpack(Cat({Pair(7, 38, 0)}), &r);
    EXPECT_EQ(r, UNPACK_OVERRUN);
    Unpack(Cat({Pair(7, 39, 0), {5, 'a'}}), &r);
    EXPECT_EQ(r, UNPACK_OVERRUN);
    /* A zero byte cannot occur in a pair. */
    Unpack({0, 0}, &r);
    EXPECT_EQ(r, UNPACK_OVERRUN);
    /* A cut text: the capacity - 1 first bytes and a NUL, result 2. */
    EXPECT_EQ(Unpack(Cat({Pair(14, 15, 16), Pair(17, 18, 19)}), &r, 4), "abc");
    EXPECT_EQ(r, UNPACK_BUFFER_TOO_SMALL);
}

TEST_F(MessageTextTest, InverseStepsOfThePacker)
{
    EXPECT_EQ(nLockDigitOfAlphabet(2), 6);
    EXPECT_EQ(nLockDigitOfAlphabet(4), 8);
    EXPECT_EQ(nAlphabetOfDigit(0), 0);
    EXPECT_EQ(nAlphabetOfDigit(7), 3);
    EXPECT_EQ(nAlphabetOfDigit(8), -1);
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < (a == 3 ? 30 : 32); ++i)
            ASSERT_EQ(nDigitOfByte(a, gabMessageAlphabets[a][i]), 8 + i);
    EXPECT_EQ(nDigitOfByte(3, 0xFF), -1); /* the escape places are never searched */
    EXPECT_EQ(nDigitOfByte(0, 'A'), -1);
}

TEST_F(MessageTextTest, CopyMessageTextCutsToTheBuffer)
{
    WCHAR sz[8];
    EXPECT_EQ(nCopyMessageText(&kDesc, 2002, sz, 8), 7);
    EXPECT_EQ(S(sz), u"Sub-err");
    WCHAR big[64];
    EXPECT_EQ(nCopyMessageText(&kDesc, 2002, big, 64), 14);
    EXPECT_EQ(S(big), u"Sub-error text");
    EXPECT_EQ(nCopyMessageText(&kDesc, 4444, big, 64), 0);
    /* An accented text cut inside a character keeps only whole characters. */
    WCHAR cut[12];
    int n = nCopyMessageText(&kDesc, 1003, cut, 12);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(S(cut), u"Texte accen");
}

TEST_F(MessageTextTest, DamagedBlocksAreReadOnlyUpToTheDamage)
{
    std::vector<BYTE> block(gabTestMessageBlock, gabTestMessageBlock + gabTestMessageBlock_size);
    /* The third record claims more bytes than the block holds. */
    DWORD nCount = 0;
    std::vector<DWORD> index(32);
    BuildMessageIndex(index.data(), block.data(), static_cast<DWORD>(block.size()), 32, &nCount);
    ASSERT_EQ(nCount, 11u);
    DWORD off = index[2];
    block[off] = 0xFF;
    block[off + 1] = 0xFF;
    STMessageLookup lookup = {block.data(), static_cast<DWORD>(block.size()), nCompareMessageId, nullptr, 0, 0};
    STMessageQuery first = {1000, 0, nullptr, 0, 0, -1};
    EXPECT_EQ(bFindMessageRecord(&first, &lookup), 1);
    STMessageQuery later = {2000, 0, nullptr, 0, 0, -1};
    EXPECT_EQ(bFindMessageRecord(&later, &lookup), 0);
    EXPECT_EQ(lookup.nRecords, 2u);
    FreeMessageIndex(&lookup);
    /* A width that is neither 1 nor 2. */
    STMessageQuery bad = first;
    bad.nWidth = 3;
    WCHAR sz[16];
    INT cch = 16;
    EXPECT_EQ(nUnpackMessage(sz, &cch, &bad), UNPACK_BAD_WIDTH);
}

TEST_F(MessageTextTest, MessageCommands)
{
    WCHAR sz[64] = {};
    STMessageTextRequest request = {0, 1000, sz, 64, -9};
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request)), 28);
    EXPECT_EQ(request.nResult, 28);
    EXPECT_EQ(S(sz), u"The file %1 cannot be found.");
    request.dwMessageId = 1;
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request)), 0);
    EXPECT_EQ(request.nResult, 0);
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TYPE, 1002), 2);
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TYPE, 1000), 0);
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TYPE, 1), -1);
    EXPECT_EQ(nCommandeComposante(&kDesc, 5, 0), 0);
    /* A callback that knows nothing leaves the component's own texts in place. */
    auto none = [](DWORD, WCHAR *, DWORD) -> int { return 0; };
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_SET_MESSAGE_CALLBACK, reinterpret_cast<INT_PTR>(+none)), 1);
    request.dwMessageId = 2000;
    EXPECT_EQ(nCommandeComposante(&kDesc, COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request)), 1);
    EXPECT_EQ(S(sz), u"A");
}

/* Texts by id and formatted texts land in the caller's wide buffer, sized to the text; a missing
 * message or a failed formatting leaves the buffer's text as it was. */
TEST_F(MessageTextTest, TextsAreAssignedToTheCallersBuffer)
{
    CXWideBuffer text(u"old");
    EXPECT_EQ(bGetMessageText(&kDesc, 1, &text), 0);
    EXPECT_EQ(S(text.Pointer()), u"old");
    EXPECT_EQ(bFormatMessageById(&kDesc, 3000, &text, u"x"), 0);
    EXPECT_EQ(S(text.Pointer()), u"old");
    EXPECT_EQ(FormatInto(&text, u"%1!d", 5), 0u); /* an unterminated format suffix */
    EXPECT_EQ(S(text.Pointer()), u"old");

    ASSERT_EQ(bFormatMessageById(&kDesc, 1000, &text, u"a.txt"), 1);
    EXPECT_EQ(S(text.Pointer()), u"The file a.txt cannot be found.");
    EXPECT_LT(malloc_usable_size(text.Pointer()), (text.Length() + 1) * sizeof(WCHAR) + 48) << "spare capacity"; /* the heap's own rounding */
    EXPECT_EQ(FormatInto(&text, u"%1!d! items, %2", 5, u"done"), 13u);
    EXPECT_EQ(S(text.Pointer()), u"5 items, done");
    EXPECT_EQ(bGetMessageText(&kDesc, 2000, nullptr), 0);
    EXPECT_EQ(FormatInto(nullptr, u"x"), 0u);
}
