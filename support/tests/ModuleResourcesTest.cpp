/*
 * A component's own resources and message texts: the resource-module globals, the loaders on
 * the resource module, raw resource data, own message variants and their formatting, the digit
 * copies of date and time fields, and the null-safe lengths.
 */
#include "ModuleResources.h"

#include "MessageText.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <string>

// Checks the resource and message routines against small fixed tables, with one test for texts and
// one for module loaders. Message lookups start from kDesc, whose callback bFindRecord searches
// the linked-in message block through gLookup. The second test keeps its modules loaded while the
// resource globals refer to one of them, and clears the globals before freeing either.
extern const uint8_t gabModuleResourceMessages[];
extern const uint32_t gabModuleResourceMessages_size;

namespace {

// The block size starts at 0 and bFindRecord fills it in at run time, so this initializer does not
// depend on when the size defined elsewhere gets its value.
STMessageLookup gLookup = {gabModuleResourceMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindRecord(STMessageQuery *pQuery)
{
    // Set on every call, because a search with the initial size of 0 would have no block to look
    // through.
    gLookup.cbBlock = gabModuleResourceMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

const STComponentDesc kDesc = {nullptr, 0, 99, u"kpmodres.dll", u"18.0.0.0", bFindRecord, nullptr, nullptr,
                               0,       nullptr, nullptr, nullptr, nullptr};

std::u16string Formatted(DWORD dwId, ...)
{
    va_list args;
    va_start(args, dwId);
    WCHAR *psz = nullptr;
    const DWORD n = nFormatOwnMessageV(&kDesc, dwId, &psz, args);
    va_end(args);
    // The text is copied by its returned length before LocalFree, since the allocation belongs to
    // the caller and is gone afterwards.
    std::u16string out = psz ? std::u16string(psz, n) : u"<none>";
    if (psz)
        LocalFree(psz);
    return n ? out : u"<0>";
}

} // namespace

TEST(ModuleResources, TableOfDigitsMessagesAndLengths)
{
    /* Date and time digits: source, its length, wanted, pad -> destination. */
    struct DigitRow {
        const char *pszName;
        bool bTime;
        const char16_t *pszSource;
        int cchSource, cchWanted;
        BOOL bPad;
        const char16_t *pszExpected;
    };
    // A source length of -1 reads up to the terminator. A date stops at 8 digits and a time at 9
    // even when 12 are wanted. With 6 counted characters of "20121231" the copy takes "201212",
    // and padding to 8 adds two zeros, giving "20121200". A null or empty source counts as no
    // digits, so padding alone makes "0000".
    const DigitRow digits[] = {
        {"date padded", false, u"2012", -1, 8, TRUE, u"20120000"},
        {"date unpadded", false, u"2012", -1, 8, FALSE, u"2012"},
        {"date wanted beyond 8", false, u"2012123199", -1, 12, FALSE, u"20121231"},
        {"date from a counted source", false, u"20121231", 6, 8, TRUE, u"20121200"},
        {"date of nothing, unpadded", false, nullptr, -1, 8, FALSE, u""},
        {"date of nothing, padded", false, u"", -1, 4, TRUE, u"0000"},
        {"time of 12 characters asked for 12", true, u"235959999123", -1, 12, FALSE, u"235959999"},
        {"time padded", true, u"2359", -1, 9, TRUE, u"235900000"},
    };
    for (const DigitRow &row : digits) {
        SCOPED_TRACE(row.pszName);
        WCHAR sz[16];
        char sza[16];
        // The filler keeps stray zeros from passing for the terminator that each copy has to write
        // itself.
        std::fill(std::begin(sz), std::end(sz), u'#');
        std::fill(std::begin(sza), std::end(sza), '#');
        if (row.bTime) {
            CopyTimeDigits(row.pszSource, row.cchSource, sz, row.cchWanted, row.bPad);
            CopyTimeDigitsA(row.pszSource, row.cchSource, sza, row.cchWanted, row.bPad);
        } else {
            CopyDateDigits(row.pszSource, row.cchSource, sz, row.cchWanted, row.bPad);
            CopyDateDigitsA(row.pszSource, row.cchSource, sza, row.cchWanted, row.bPad);
        }
        EXPECT_EQ(std::u16string(sz), row.pszExpected);
        // The digits are ASCII, so widening byte by byte lets one expected text serve both forms.
        std::u16string narrow(sza, sza + strlen(sza));
        EXPECT_EQ(narrow, row.pszExpected);
    }
    /* The 8-bit forms keep the low byte of each character. */
    char sza[16] = {};
    // U+0132 has the low byte 0x32, "2", and U+0241 has 0x41, "A"; no code page conversion takes
    // place.
    CopyDateDigitsA(u"\u0132\u0241", -1, sza, 8, FALSE);
    EXPECT_EQ(std::string(sza), "2A");

    /* Own message variants: field n of "a\n§\nb\n§\nc"; past the last and unknown ids answer 0. */
    struct FieldRow {
        int nField;
        DWORD dwId;
        const char16_t *pszExpected; /* null: 0 is answered */
    };
    // Message 4000 has three variants, so field 3 is the first one past the end. Message 4999 does
    // not exist.
    const FieldRow fields[] = {
        {0, 4000, u"Premier"}, {1, 4000, u"First"}, {2, 4000, u"Erste"}, {3, 4000, nullptr}, {0, 4999, nullptr},
    };
    for (const FieldRow &row : fields) {
        SCOPED_TRACE(row.nField);
        // The buffer starts with a known text so that a failed lookup can be seen to leave it
        // unchanged.
        CXWideBuffer out(u"kept");
        const BOOL b = bGetOwnMessageField(&kDesc, row.nField, row.dwId, &out);
        EXPECT_EQ(b, row.pszExpected ? TRUE : FALSE);
        EXPECT_EQ(std::u16string(out.Text()), row.pszExpected ? row.pszExpected : u"kept");
    }

    /* Inserts go in argument order (%1 is the first argument), in every form. */
    EXPECT_EQ(Formatted(4001, u"a.txt", u"\\Temp"), u"Copied a.txt to \\Temp.");
    EXPECT_EQ(Formatted(4999, u"a"), u"<0>");
    CXWideBuffer buffer(u"kept");
    EXPECT_TRUE(bFormatOwnMessageToBuffer(&kDesc, 4001, &buffer, u"x", u"y"));
    EXPECT_EQ(std::u16string(buffer.Text()), u"Copied x to y.");
    // The buffer still holds the previous result after this failure, so a caller must check the
    // return value and not the text.
    EXPECT_FALSE(bFormatOwnMessageToBuffer(&kDesc, 4999, &buffer, u"x"));
    EXPECT_EQ(std::u16string(buffer.Text()), u"Copied x to y.");
    // Both variants of 4002 get the same arguments in the same order; the variant's own text
    // decides which insert comes first.
    EXPECT_TRUE(bFormatOwnMessageField(&kDesc, 0, 4002, &buffer, u"one", u"two"));
    EXPECT_EQ(std::u16string(buffer.Text()), u"two before one");
    EXPECT_TRUE(bFormatOwnMessageField(&kDesc, 1, 4002, &buffer, u"one", u"two"));
    EXPECT_EQ(std::u16string(buffer.Text()), u"one after two");
    EXPECT_FALSE(bFormatOwnMessageField(&kDesc, 2, 4002, &buffer, u"one", u"two"));

    /* Null-safe lengths. */
    EXPECT_EQ(nStrLenSafe(nullptr), 0);
    EXPECT_EQ(nWcsLenSafe(nullptr), 0);
    EXPECT_EQ(nStrLenSafe(""), 0);
    EXPECT_EQ(nWcsLenSafe(u"abc"), 3);
    // With a stored value to point at, that value is the answer, although the text is null and its
    // length 0.
    const int nStored = 932;
    EXPECT_EQ(nGetTextCodePage(&nStored, nullptr, 0), 932);
}

TEST(ModuleResources, LoadersUseTheResourceModule)
{
    HMODULE hPict = LoadLibraryW(u"\\Windows\\kpt_pict.dll");
    HMODULE hRes = LoadLibraryW(u"\\Windows\\kpt_res.dll");
    ASSERT_NE(hPict, nullptr);
    ASSERT_NE(hRes, nullptr);
    EXPECT_TRUE(InitResourceModule(hPict));
    EXPECT_TRUE(bResourceModuleReady());
    EXPECT_EQ(GetResourceModule(), hPict);
    // Initializing with one module sets the first handle only; the second stays unset.
    EXPECT_FALSE(bSecondModuleHandleSet());
    HBITMAP hbm = LoadModuleBitmap(MAKEINTRESOURCEW(101));
    ASSERT_NE(hbm, nullptr);
    BITMAP bm = {};
    // GetObjectW returns the number of bytes it stored, so a full count shows that the structure
    // is filled before the width is read.
    EXPECT_EQ(GetObjectW(hbm, sizeof(bm), &bm), int(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_TRUE(DeleteGdiObject(hbm));
    HANDLE hImage = LoadModuleImage(u"LOGO", IMAGE_BITMAP, 0, 0, 0);
    EXPECT_NE(hImage, nullptr);
    EXPECT_TRUE(DeleteGdiObject(hImage));
    EXPECT_NE(LoadModuleIcon(MAKEINTRESOURCEW(201)), nullptr);
    EXPECT_NE(LoadModuleMenu(301), nullptr);
    // Cleared first so that the error read below comes from the failed menu load and not from an
    // earlier call.
    SetLastError(0);
    EXPECT_EQ(LoadModuleMenu(302), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));

    /* Raw data: present gives its bytes and size; absent answers null and leaves the size alone. */
    DWORD cb = 0xdeadbeef;
    const auto *pb = static_cast<const uint8_t *>(LoadResourceData(hRes, 8, RT_RCDATA, &cb));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(cb, 4u + 2u + 2u + 3u); /* u32, u16, "é" and its terminator in 1252, three bytes */
    EXPECT_EQ(pb[0], 0x04);
    // The successful call above overwrote the marker with 11, so it is set again to show that a
    // failed one writes nothing.
    cb = 0xdeadbeef;
    EXPECT_EQ(LoadResourceData(hRes, 4242, RT_RCDATA, &cb), nullptr);
    EXPECT_EQ(cb, 0xdeadbeefu);
    // 0x10008 cut to 16 bits is 8, the resource found above. The null size pointer shows that the
    // size is optional.
    EXPECT_NE(LoadResourceData(hRes, 0x10008, RT_RCDATA, nullptr), nullptr) << "the id's low 16 bits";

    // The globals are cleared while hPict is still loaded, so they never hold a handle that has
    // been freed.
    TermResourceModule();
    EXPECT_FALSE(bResourceModuleReady());
    FreeLibrary(hRes);
    FreeLibrary(hPict);
}
