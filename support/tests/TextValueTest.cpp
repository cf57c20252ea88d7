/*
 * Text values and their unification: the common type over values and lists, which values are
 * converted (into the record's own handles, or in place for lists), the short way of the two-
 * and three-value forms, and the answers for values that cannot take the common type.  The
 * machine's current code page is 1252, so 0x80 reads as the euro sign.
 */
#include "ByteString.h"

#include "VmFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TextValueTest : public VmFixture {};

STTextValue Value(WORD wType, const std::string &bytes)
{
    STTextValue v;
    CXByteString::CreateRaw(v.hText, bytes.data(), static_cast<int>(bytes.size()));
    v.SetType(wType);
    return v;
}

STTextValue WideValue(const std::u16string &text)
{
    STTextValue v;
    v.hText.AssignN(text.data(), static_cast<int>(text.size()));
    v.SetType(VMTYPE_TEXT);
    return v;
}

std::u16string TextOf(const CXSharedString &s)
{
    return std::u16string(CXByteString::GetTextOrEmpty(s), s.nLength());
}

std::string BytesOf(const CXSharedString &s)
{
    return std::string(reinterpret_cast<const char *>(CXByteString::GetBytesOrEmpty(s)), s.cbLength());
}

TEST_F(TextValueTest, CommonTypeTable)
{
    // Rows: the common type so far, the value's type, the common type after, conversion needed.
    struct Case {
        int nCommon, nType, nAfter, nConvert;
    };
    const Case kCases[] = {
        {0, 16, 16, 0},  {19, 16, 16, 1}, {16, 16, 16, 0}, {28, 16, 28, 0},
        {0, 19, 19, 0},  {16, 19, 16, 1}, {19, 19, 19, 0}, {28, 19, 28, 0},
        {0, 28, 19, 1},  {16, 28, 16, 1}, {19, 28, 19, 1},
        {0, 5, 0, 0},    {16, 0, 16, 0},
    };
    for (const Case &c : kCases) {
        int nCommon = c.nCommon;
        EXPECT_EQ(nCommonTextType(nCommon, c.nType), c.nConvert) << c.nCommon << "+" << c.nType;
        EXPECT_EQ(nCommon, c.nAfter) << c.nCommon << "+" << c.nType;
    }
}

TEST_F(TextValueTest, UnifyConvertsValuesIntoTheRecordAndListsInPlace)
{
    STTextValue ansi = Value(VMTYPE_TEXT8, "\x80"), wide = WideValue(u"a"),
                binary = Value(VMTYPE_BINARY, std::string("b\0", 2));
    STTextValue list[4] = {Value(VMTYPE_TEXT8, "x"), Value(VMTYPE_BINARY, "yz"), WideValue(u"q"), STTextValue()};
    list[3].SetType(0);
    void *pWideList = list[2].hText.pvHandle();
    STTextValue *apValues[3] = {&ansi, &wide, &binary};
    STTextValue *apLists[1] = {list};

    STUnifiedValues record;
    ASSERT_EQ(nUnifyTextValues(record, apValues, 3, apLists, 1), VMTYPE_TEXT);
    EXPECT_EQ(record.nMade, 2);
    EXPECT_EQ(TextOf(record.ahResult[0]), u"\u20AC");
    EXPECT_EQ(record.ahResult[1].pvHandle(), wide.hText.pvHandle()) << "a value of the common type is used as it is";
    EXPECT_EQ(TextOf(record.ahResult[2]), u"b");
    // The values themselves are untouched...
    EXPECT_EQ(ansi.wType(), VMTYPE_TEXT8);
    EXPECT_EQ(BytesOf(ansi.hText), "\x80");
    // ...while the lists are converted in place, types included.
    EXPECT_EQ(list[0].wType(), VMTYPE_TEXT);
    EXPECT_EQ(TextOf(list[0].hText), u"x");
    EXPECT_EQ(list[1].wType(), VMTYPE_TEXT);
    EXPECT_EQ(TextOf(list[1].hText), u"\u7A79"); // the bytes 'y' 'z' read as one UTF-16 unit
    EXPECT_EQ(list[2].hText.pvHandle(), pWideList);

    // A record used again starts afresh (no handle of the first run is left behind).
    ASSERT_EQ(nUnifyTextValues(record, apValues, 1, nullptr, 0), VMTYPE_TEXT8);
    EXPECT_EQ(record.nMade, 0);
    EXPECT_TRUE(record.ahResult[1].bIsNull());
}

TEST_F(TextValueTest, UnifyAnswers)
{
    struct Case {
        const char *pszName;
        WORD awTypes[3]; // 0xFFFF: no value
        int nExpected;
        int nMade;
    };
    const Case kCases[] = {
        {"all 8-bit", {19, 19, 19}, 19, 0},
        {"8-bit and UTF-16", {19, 16, 0xFFFF}, 16, 1},
        {"binary alone becomes 8-bit", {28, 0xFFFF, 0xFFFF}, 19, 1},
        {"binary and 8-bit", {28, 19, 0xFFFF}, 19, 1},
        {"no text at all", {5, 7, 0xFFFF}, 0, 0},
        {"a number among texts that need converting", {16, 19, 5}, 104, 1},
        {"a number among texts of one type", {16, 16, 5}, 16, 0},
    };
    for (const Case &c : kCases) {
        STTextValue values[3];
        STTextValue *apValues[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (c.awTypes[i] == 0xFFFF)
                continue;
            values[i] = Value(c.awTypes[i], "ab");
            apValues[i] = &values[i];
        }
        STUnifiedValues record;
        EXPECT_EQ(nUnifyTextValues(record, apValues, 3, nullptr, 0), c.nExpected) << c.pszName;
        EXPECT_EQ(record.nMade, c.nMade) << c.pszName;
    }
    STUnifiedValues record;
    STTextValue v = Value(VMTYPE_TEXT8, "a");
    STTextValue *apFour[4] = {&v, &v, &v, &v};
    EXPECT_EQ(nUnifyTextValues(record, apFour, 4, nullptr, 0), TEXT_VALUES_ERR_TOO_MANY);
    EXPECT_EQ(nUnifyTextValues(record, apFour, -1, nullptr, 0), TEXT_VALUES_ERR_TOO_MANY);
}

TEST_F(TextValueTest, TwoAndThreeTakeTheShortWay)
{
    // One type other than 28 for every value: copied as they are, whatever the type.
    STTextValue n1 = Value(5, "12345678"), n2 = Value(5, "87654321");
    STUnifiedValues record;
    EXPECT_EQ(nUnifyTwoTextValues(record, &n1, &n2), 5);
    EXPECT_EQ(record.ahResult[0].pvHandle(), n1.hText.pvHandle());
    EXPECT_EQ(record.ahResult[1].pvHandle(), n2.hText.pvHandle());

    // Two binary values are never taken as they are: both become 8-bit text.
    STTextValue b1 = Value(VMTYPE_BINARY, "ab"), b2 = Value(VMTYPE_BINARY, "cd");
    EXPECT_EQ(nUnifyTwoTextValues(record, &b1, &b2), VMTYPE_TEXT8);
    EXPECT_EQ(record.nMade, 2);
    EXPECT_EQ(BytesOf(record.ahResult[1]), "cd");

    // A single value: its handle and a null second slot.
    STTextValue single = Value(VMTYPE_TEXT8, "s");
    EXPECT_EQ(nUnifyTwoTextValues(record, &single, nullptr), VMTYPE_TEXT8);
    EXPECT_EQ(record.ahResult[0].pvHandle(), single.hText.pvHandle());
    EXPECT_TRUE(record.ahResult[1].bIsNull());

    STTextValue w = WideValue(u"w"), a = Value(VMTYPE_TEXT8, "\x80"), c = Value(VMTYPE_TEXT8, "c");
    EXPECT_EQ(nUnifyThreeTextValues(record, &a, &w, &c), VMTYPE_TEXT);
    EXPECT_EQ(TextOf(record.ahResult[0]), u"\u20AC");
    EXPECT_EQ(TextOf(record.ahResult[2]), u"c");
    EXPECT_EQ(record.nMade, 2);
}

TEST_F(TextValueTest, TwoValuesAndAList)
{
    STTextValue a = Value(VMTYPE_TEXT8, "\x80");
    STTextValue list[2] = {WideValue(u"item"), STTextValue()};
    list[1].SetType(0);
    STUnifiedValues record;
    EXPECT_EQ(nUnifyTextValuesV(record, &a, nullptr, list), VMTYPE_TEXT);
    EXPECT_EQ(TextOf(record.ahResult[0]), u"\u20AC");
    EXPECT_TRUE(record.ahResult[1].bIsNull());
    EXPECT_EQ(nUnifyTextValuesV(record, &a, nullptr, nullptr), VMTYPE_TEXT8);
    EXPECT_EQ(record.nMade, 0);
}

TEST_F(TextValueTest, FlaggedBinaryStillUnifies)
{
    STTextValue bin = Value(VMTYPE_BINARY, std::string("z\0", 2));
    bin.hText.SetFlagBits(SHARED_STRING_FLAG_MARKER, TRUE);
    CXSharedString slot;
    EXPECT_EQ(nConvertTextValue(&slot, bin, VMTYPE_TEXT, 1252, 0), 5);
    EXPECT_EQ(TextOf(slot), u"z");
    STTextValue w = WideValue(u"w");
    STUnifiedValues record;
    EXPECT_EQ(nUnifyTwoTextValues(record, &bin, &w), VMTYPE_TEXT);
    EXPECT_EQ(TextOf(record.ahResult[0]), u"z");
}

} // namespace
