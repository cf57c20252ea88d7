/*
 * Serialised attribute lists: exact bytes of the empty list and of one integer attribute, every
 * value kind written and read back, and lists that stop at an item they cannot read.
 */
#include "TypeStreamSupport.h"

#include "analysis/ExtendedAttribute.h"

namespace {

class AttributeListTest : public CodegenFixture {};

// An empty list takes 16 bytes. Its first dword, 0x10, is the length of the whole list with that
// dword included, and the last one, at offset 12, is the item count.
TEST_F(AttributeListTest, ExactBytesOfTheEmptyListAndOfOneIntegerAttribute)
{
    CXAttributeHolder holder;
    CXBinaryBuffer empty;
    SaveAttributeList(&holder, &empty);
    EXPECT_EQ(Hex(BytesOf(empty)), "10 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00");

    // One item adds 21 bytes, so the length becomes 16 + 21 = 37 (0x25) and the count 1. The item
    // opens with its own length, 0x15, and its value kind, 2; later come id 3, one zero byte for
    // the empty text and the value 2.
    holder.Add(new CXIntegerAttribute(3, u"", 2));
    CXBinaryBuffer one;
    SaveAttributeList(&holder, &one);
    EXPECT_EQ(Hex(BytesOf(one)), "25 00 00 00 02 00 00 00 04 00 00 00 01 00 00 00 15 00 00 00 02 00 00 00 09 00 00 00 "
                                 "03 00 00 00 00 02 00 00 00");
    holder.Release();
}

TEST_F(AttributeListTest, EveryValueKindRoundTrips)
{
    CXAttributeHolder holder;
    holder.Add(new CXExtendedAttribute(4, u""));
    holder.Add(new CXIntegerAttribute(7, u"options", 0x51));
    holder.Add(new CXStringAttribute(11, u"", u"nœud/élément"));
    CXValueAttribute *pValue = new CXValueAttribute(20, u"valeur");
    CXVmValue::SetTypedValue(pValue->Value(), VMTYPE_INT32, -12);
    holder.Add(pValue);
    CXBinaryBuffer buffer;
    SaveAttributeList(&holder, &buffer);
    // Two bytes follow the list as data of an enclosing stream would. Exactly 2 must remain after
    // loading, so the loader may neither stop short nor read ahead.
    buffer.WriteU16(0xBEEF);
    buffer.Seek(0);

    CXAttributeHolder back;
    ASSERT_TRUE(LoadAttributeList(&back, &buffer));
    EXPECT_EQ(buffer.dwRemaining(), 2u);
    ASSERT_EQ(back.Count(), 4);
    // Kind 1 was built without a value and still reads as integer 1; the string of kind 3 reads as
    // integer 0.
    struct {
        DWORD dwId, dwKind, dwInteger;
        std::u16string text, value;
    } const aExpected[] = {
        {4, 1, 1, u"", u""},
        {7, 2, 0x51, u"options", u""},
        {11, 3, 0, u"", u"nœud/élément"},
        {20, 4, DWORD(-12), u"valeur", u""},
    };
    for (int i = 0; i < 4; ++i) {
        CXExtendedAttribute *p = back.At(i);
        EXPECT_EQ(p->Id(), aExpected[i].dwId);
        EXPECT_EQ(p->ValueKind(), aExpected[i].dwKind);
        EXPECT_EQ(p->IntegerValue(), aExpected[i].dwInteger);
        EXPECT_EQ(std::u16string(p->Text()), aExpected[i].text);
        if (aExpected[i].dwKind == 3) {
            EXPECT_EQ(std::u16string(p->TextValue()), aExpected[i].value);
        }
    }
    EXPECT_EQ(back.Find(11), back.At(2));
    EXPECT_EQ(back.Find(12), nullptr);

    /* Clones carry id, text and value. */
    CXAttributeHolder copy;
    ASSERT_TRUE(copy.CopyFrom(&back));
    EXPECT_EQ(copy.At(3)->IntegerValue(), DWORD(-12));
    EXPECT_EQ(std::u16string(copy.At(2)->TextValue()), u"nœud/élément");
    for (CXAttributeHolder *p : {&holder, &back, &copy})
        p->Release();
}

TEST_F(AttributeListTest, AnUnreadableItemEndsTheListAtItsEnd)
{
    CXAttributeHolder holder;
    holder.Add(new CXIntegerAttribute(3, u"", 2));
    holder.Add(new CXIntegerAttribute(5, u"", 6));
    holder.Add(new CXIntegerAttribute(8, u"", 9));
    CXBinaryBuffer saved;
    SaveAttributeList(&holder, &saved);
    holder.Release();
    const std::vector<BYTE> good = BytesOf(saved);
    const size_t nSecondKind = 16 + 21 + 4; /* the second item's value kind */

    // The three items end at offsets 37, 58 and 79. The cut at 50 falls inside the second item, so
    // one survives; a count of 0x7FFFFFFF still delivers the three real items, but the result is
    // false.
    struct {
        const char *pszWhat;
        std::vector<BYTE> ab;
        bool bResult;
        int nCount;
    } aCases[] = {
        {"good", good, true, 3},
        {"value kind 5", good, false, 1},
        {"count past the items", good, false, 3},
        {"item length before its kind", good, false, 1},
        {"cut short", std::vector<BYTE>(good.begin(), good.begin() + 50), false, 1},
    };
    aCases[1].ab[nSecondKind] = 5;
    aCases[2].ab[12] = 0xFF;
    aCases[2].ab[13] = 0xFF;
    aCases[2].ab[14] = 0xFF;
    aCases[2].ab[15] = 0x7F;
    aCases[3].ab[nSecondKind - 4] = 2;
    for (auto &c : aCases) {
        CXBinaryBuffer buffer;
        // The extra byte is there to be left alone: a loader that trusted a wrong count or item
        // length could run into it.
        LoadBytes(buffer, Concat(c.ab, FromHex("AA")));
        CXAttributeHolder back;
        EXPECT_EQ(LoadAttributeList(&back, &buffer), c.bResult) << c.pszWhat;
        EXPECT_EQ(back.Count(), c.nCount) << c.pszWhat;
        // Even after a failure the position must be the end given by the list's own length, so
        // that what follows can still be read. The cut case has no such end.
        if (c.ab.size() == good.size()) {
            EXPECT_EQ(buffer.dwTell(), good.size()) << c.pszWhat; /* at the list's end */
        }
        back.Release();
    }
}

} // namespace
