/*
 * Tree accessors, block lengths at the end of the data, the owning pointer array and the leaf
 * text setters.
 */
#include "TypeStreamSupport.h"

#include "analysis/ExtendedAttribute.h"
#include "session/StreamBlock.h"
#include "analysis/TreeAccess.h"

#include <cstdlib>
#include <cstring>

namespace {

// Checks small helpers on trees, streams and values by calling each on hand-made data and reading
// back the result. Nodes and leaves are built on the stack for the accessors, while attributes
// come from the heap because the pointer array destroys them. Much of the checking is at the
// edges: a node without a leaf, a leaf without text, a stream cut short, a null slot in an array.
class TreeAccessTest : public CodegenFixture {};

TEST_F(TreeAccessTest, AccessorsReadTheLeafLink)
{
    CAny constant = {};
    CLeaf named = {0, 0, 0, 0, const_cast<WCHAR *>(u"Nom"), 401, &constant};
    CLeaf bare = {0, 0, 0, 0, nullptr, 402, nullptr};
    CNod leafNode = {nullptr, nullptr, nullptr, nullptr, &named, nullptr};
    CNod bareNode = {nullptr, nullptr, nullptr, nullptr, &bare, nullptr};
    CNod interior = {&leafNode, nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(NodeKind(&leafNode), 401u);
    EXPECT_EQ(NodeKind(&interior), 0u);
    EXPECT_EQ(std::u16string(NodeIdentifierText(&leafNode)), u"Nom");
    // The address is compared, not the content: a leaf without text gives the shared empty text,
    // while a node without a leaf gives null.
    EXPECT_EQ(NodeIdentifierText(&bareNode), EmptyText());
    EXPECT_EQ(EmptyText()[0], 0);
    EXPECT_EQ(NodeIdentifierText(&interior), nullptr);
    EXPECT_EQ(NodeConstantValue(&leafNode), &constant);
    EXPECT_EQ(NodeConstantValue(&bareNode), nullptr);
    EXPECT_EQ(NodeConstantValue(&interior), nullptr);
}

TEST_F(TreeAccessTest, ABlockLengthWithFewerThanFourBytesLeftReadsZero)
{
    // The end counts from the start of the length field, so a length of 8 read at 0 ends at 8 and
    // not at 12. A length past the data is returned as it stands.
    struct {
        const char *pszBytes;
        DWORD nLength, nEnd;
    } const aCases[] = {
        {"08 00 00 00 AA AA AA AA", 8, 8},
        {"08 00 00", 0, 0},
        {"", 0, 0},
        {"FF FF FF FF", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto &c : aCases) {
        CXBinaryBuffer buffer;
        LoadBytes(buffer, FromHex(c.pszBytes));
        // Starts at 99 so that the zero of a short read must have been written by the call.
        DWORD dwLength = 99;
        EXPECT_EQ(Stream_ReadBlockLength(&buffer, &dwLength), c.nEnd) << c.pszBytes;
        EXPECT_EQ(dwLength, c.nLength) << c.pszBytes;
        EXPECT_FALSE(buffer.bFailed());
    }
}

/* An attribute that counts its destruction. */
class CXCountedAttribute final : public CXExtendedAttribute {
public:
    CXCountedAttribute(DWORD dwId, int *pnDeleted) : CXExtendedAttribute(dwId, u"t"), m_pnDeleted(pnDeleted) {}
    void DeleteThis(int nFree) override
    {
        // Counted before the base call, after which the object may be gone and its pointer
        // unreadable.
        ++*m_pnDeleted;
        CXExtendedAttribute::DeleteThis(nFree);
    }

private:
    int *m_pnDeleted;
};

TEST_F(TreeAccessTest, AnOwningPointerArrayDestroysEachAttributeOnceAndPassesOverNullSlots)
{
    int nDeleted = 0;
    CXAttributeHolder holder;
    ASSERT_TRUE(PointerArray_Add(&holder, new CXCountedAttribute(1, &nDeleted)));
    ASSERT_TRUE(PointerArray_Add(&holder, nullptr));
    ASSERT_TRUE(PointerArray_Add(&holder, new CXCountedAttribute(2, &nDeleted)));
    EXPECT_EQ(holder.pList->GetGrowBy(), 20u);
    // The null slot counts as an element.
    EXPECT_EQ(holder.Count(), 3);

    // The clone does not carry the counter: deleting it leaves the total at 2 below, one for each
    // attribute in the array.
    CXExtendedAttribute *pClone = FlagAttribute_Clone(holder.At(2));
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(pClone->Id(), 2u);
    EXPECT_EQ(std::u16string(pClone->Text()), u"t");
    EXPECT_EQ(pClone->ValueKind(), 1u);
    pClone->DeleteThis(1);

    // Emptying keeps the list itself alive, so it can still be counted; destroying it afterwards
    // must not delete the attributes again.
    PointerArray_DeleteAll(holder.pList);
    EXPECT_EQ(nDeleted, 2);
    EXPECT_EQ(holder.Count(), 0);
    PointerArray_Destroy(holder.pList);
    // Destroy receives the list and not the holder, so the holder's pointer is cleared by hand
    // before the holder is used again.
    holder.pList = nullptr;
    EXPECT_EQ(nDeleted, 2);
    PointerArray_Destroy(nullptr);

    /* The holder's own release goes the same way. */
    holder.Add(new CXCountedAttribute(3, &nDeleted));
    holder.Release();
    EXPECT_EQ(nDeleted, 3);
}

TEST_F(TreeAccessTest, LeafTextSetters)
{
    CLeaf leaf = {};
    leaf.pszText = static_cast<WCHAR *>(std::calloc(4, sizeof(WCHAR)));
    // The bytes C3 A9 are one character in UTF-8, so four bytes become three units.
    TextBuffer_SetUtf8(&leaf, "Cl\xC3\xA9");
    ASSERT_NE(leaf.pszText, nullptr);
    EXPECT_EQ(std::u16string(leaf.pszText), u"Clé");
    TextBuffer_SetUtf8(&leaf, nullptr);
    EXPECT_EQ(leaf.pszText, nullptr);
    TextBuffer_SetUtf8(&leaf, "x");
    TextBuffer_Free(&leaf);
    EXPECT_EQ(leaf.pszText, nullptr);

    CXVmValue value;
    CXVmValue::Init(&value);
    SetValueTrue(&value);
    DWORD dw = 0;
    EXPECT_EQ(value.nCode(), unsigned(VMTYPE_BOOLEAN));
    // The call answers 0 on success, and true reads as the integer 1.
    EXPECT_EQ(CXVmValue::GetInt32(&value, &dw), 0);
    EXPECT_EQ(dw, 1u);
    CXVmValue::Clear(&value);
}

} // namespace
