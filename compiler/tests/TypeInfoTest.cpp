/*
 * Type information objects inside descriptors: arrays in their plain and enveloped forms,
 * associative arrays in every saved version, typed containers, sizes and comparisons.
 */
#include "TypeStreamSupport.h"

#include "analysis/ExtendedAttribute.h"
#include "session/TypeInfo.h"

namespace {

// Builds array, container and associative type descriptors by hand, writes them to a binary buffer
// and compares the bytes with literal hex, then reads the bytes back and compares the resulting
// objects. Array and Container return a descriptor that holds a new payload; Written and ReadBack
// each run it through a fresh buffer, sharing the fixture's stream context. Sizes and equality are
// checked on the same hand-made descriptors. The tests release their descriptors by hand.
class TypeInfoTest : public CodegenFixture {
protected:
    /* A descriptor of the kind holding a new array of the dimensions and element kind. */
    static CXTypeDesc Array(WORD wKind, std::vector<int> dims, WORD wElement, DWORD dwFlags = 0)
    {
        CXArrayTypeInfo *p = new CXArrayTypeInfo;
        p->nDimensions = DWORD(dims.size());
        for (size_t i = 0; i < dims.size(); ++i)
            p->anDimension[i] = dims[i];
        const CXTypeDesc element = {wElement, 0};
        p->SetElementType(&element);
        p->dwFlags = dwFlags;
        CXTypeDesc d = {wKind, 0};
        // Assign ties the payload to the descriptor, so the caller has one thing to release: the
        // returned descriptor.
        CXTypeDesc::Assign(&d, p);
        return d;
    }
    static CXTypeDesc Container(DWORD dwContainer, WORD wElement)
    {
        CXTypeInfo *p = CXTypeInfo::New(dwContainer);
        const CXTypeDesc element = {wElement, 0};
        CXTypeDesc::Copy(&p->ElementType, &element);
        CXTypeDesc d = {113, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    }
    std::vector<BYTE> Written(const CXTypeDesc &desc)
    {
        CXBinaryBuffer buffer;
        CXTypeDesc::Write(&desc, &buffer, 0, &m_context, nullptr);
        return BytesOf(buffer);
    }
    // Hands back the result of Read itself, so refusals can be tested too. The buffer starts at 0,
    // so the cursor in *pnAfter equals the number of bytes consumed. *pOut is cleared without a
    // release and must not hold a payload on entry.
    int ReadBack(const std::vector<BYTE> &ab, CXTypeDesc *pOut, DWORD *pnAfter = nullptr)
    {
        CXBinaryBuffer buffer;
        LoadBytes(buffer, ab);
        *pOut = {0, 0};
        const int n = CXTypeDesc::Read(pOut, &buffer, 0, &m_context, nullptr);
        if (pnAfter)
            *pnAfter = buffer.dwTell();
        return n;
    }

    CXTypeStreamContext m_context;
};

TEST_F(TypeInfoTest, ArraysWriteThePlainFormUnlessFlagsOrAttributesAskForTheEnvelope)
{
    CXTypeDesc plain = Array(4130, {-1}, 8);
    // Kind 4130 is 0x1022, low byte first; then one byte for the dimension count, four for the
    // dimension -1 and two for element kind 8.
    EXPECT_EQ(Hex(Written(plain)), "22 10 01 FF FF FF FF 08 00");

    CXTypeDesc local = Array(4130, {-1}, 8, ARRAY_FLAG_LOCAL);
    const std::vector<BYTE> enveloped = Written(local);
    // The length 0x21 counts itself but not the kind word before it: 4 for the length, 9 for the
    // plain form, 4 for the flags and 16 for the attribute list make 33, and the kind word brings
    // the total to 35.
    EXPECT_EQ(Hex(enveloped),
              Hex(Concat(FromHex("57 00 21 00 00 00 22 10 01 FF FF FF FF 08 00 01 00 00 00"), EmptyAttributeList())));
    EXPECT_EQ(enveloped.size(), 35u);

    CXTypeDesc back;
    DWORD nAfter = 0;
    ASSERT_EQ(ReadBack(enveloped, &back, &nAfter), 1);
    EXPECT_EQ(nAfter, 35u);
    auto *pInfo = static_cast<CXArrayTypeInfo *>(back.pPayload());
    EXPECT_EQ(back.wKind, 4130);
    EXPECT_EQ(pInfo->nDimensions, 1u);
    EXPECT_EQ(pInfo->anDimension[0], -1);
    EXPECT_EQ(pInfo->ElementType.wKind, 8);
    EXPECT_EQ(pInfo->nElementSize, 4u);
    EXPECT_EQ(pInfo->dwFlags, ARRAY_FLAG_LOCAL);
    for (CXTypeDesc *p : {&plain, &local, &back})
        CXTypeDesc::Release(p);
}

TEST_F(TypeInfoTest, AnArrayReadBackCarriesNoAttributes)
{
    CXTypeDesc desc = Array(4130, {5, 6}, 12);
    auto *pInfo = static_cast<CXArrayTypeInfo *>(desc.pPayload());
    pInfo->Attributes.Add(new CXIntegerAttribute(3, u"", 4));
    // The two extra bytes stand behind the descriptor, so a read that runs past its own end shows
    // up in the cursor check.
    const std::vector<BYTE> ab = Concat(Written(desc), FromHex("10 00"));
    // The flags are 0 here, so the attribute alone brings about the envelope.
    EXPECT_EQ(ab[0], 0x57);
    CXTypeDesc back;
    DWORD nAfter = 0;
    ASSERT_EQ(ReadBack(ab, &back, &nAfter), 1);
    EXPECT_EQ(nAfter, ab.size() - 2);
    auto *pBack = static_cast<CXArrayTypeInfo *>(back.pPayload());
    EXPECT_EQ(pBack->nDimensions, 2u);
    EXPECT_EQ(pBack->anDimension[1], 6);
    EXPECT_EQ(pBack->ElementType.wKind, 12);
    EXPECT_TRUE(pBack->Attributes.bEmpty());
    // Equality holds although only one side still has its attribute, so attributes take no part in
    // it.
    EXPECT_TRUE(CXTypeDesc::Equal(&desc, &back));
    CXTypeDesc::Release(&desc);
    CXTypeDesc::Release(&back);
}

TEST_F(TypeInfoTest, ArraySizesMultiplyTheDimensions)
{
    CXTypeDesc reals = Array(34, {3, 4}, 12);
    // 3 * 4 elements of 8 bytes each.
    EXPECT_EQ(CXTypeDesc::Size(&reals), 96u);
    EXPECT_EQ(CXTypeDesc::LayoutSize(&reals, 0, FALSE), 96u);
    CXTypeDesc texts = Array(34, {2}, 16);
    const CXTypeDesc wideText = {16, 9};
    static_cast<CXArrayTypeInfo *>(texts.pPayload())->SetElementType(&wideText);
    // Nine characters and a terminator at 2 bytes make 20 per element, and two elements make 40.
    // Layout 6 takes 4 bytes per character, hence 80.
    EXPECT_EQ(CXTypeDesc::Size(&texts), 40u);
    EXPECT_EQ(CXTypeDesc::LayoutSize(&texts, 6, FALSE), 80u);
    CXTypeDesc none = Array(34, {}, 8);
    // With no dimensions the product stays at 1, leaving the size of a single element of kind 8.
    EXPECT_EQ(CXTypeDesc::Size(&none), 4u);
    for (CXTypeDesc *p : {&reals, &texts, &none})
        CXTypeDesc::Release(p);
}

TEST_F(TypeInfoTest, AStackOfIntegersIsAnEnvelopedContainer)
{
    CXTypeDesc stack = Container(CONTAINER_STACK, 8);
    const std::vector<BYTE> ab = Written(stack);
    // Two nested lengths, each counting from its own first byte to the end of the 42 bytes: 0x28
    // is 40, after the outer kind word, and 0x22 is 34, after the 8 bytes that end with kind 113.
    EXPECT_EQ(Hex(ab), Hex(Concat(FromHex("57 00 28 00 00 00 71 00 22 00 00 00 02 00 00 00 02 00 00 00 08 00 00 00 00 00"),
                                  EmptyAttributeList())));
    EXPECT_EQ(ab.size(), 42u);

    CXTypeDesc back;
    ASSERT_EQ(ReadBack(ab, &back), 1);
    auto *pInfo = static_cast<CXTypeInfo *>(back.pPayload());
    EXPECT_EQ(back.wKind, 113);
    EXPECT_EQ(pInfo->dwContainer, CONTAINER_STACK);
    EXPECT_EQ(pInfo->ContainerCode(), 12u);
    EXPECT_EQ(pInfo->ElementType.wKind, 8);
    EXPECT_EQ(pInfo->m_nRefCount, 1u);
    EXPECT_TRUE(CXTypeDesc::Equal(&stack, &back));

    std::vector<BYTE> bad = ab;
    // Offset 12 follows the outer kind (2), outer length (4), inner kind (2) and inner length (4).
    bad[12] = 4; /* container word 4 */
    CXTypeDesc refused;
    EXPECT_EQ(ReadBack(bad, &refused), 0);
    CXTypeDesc::Release(&refused);
    for (CXTypeDesc *p : {&stack, &back})
        CXTypeDesc::Release(p);
}

TEST_F(TypeInfoTest, ContainersCompareByContainerAndElement)
{
    CXTypeDesc list1 = Container(CONTAINER_LIST, 8), list2 = Container(CONTAINER_LIST, 8);
    // The four descriptors share kind 113, so the differences below can come only from the
    // payloads.
    CXTypeDesc queue = Container(CONTAINER_QUEUE, 8), list3 = Container(CONTAINER_LIST, 16);
    EXPECT_TRUE(CXTypeDesc::Equal(&list1, &list2));
    EXPECT_FALSE(CXTypeDesc::Equal(&list1, &queue));
    EXPECT_FALSE(CXTypeDesc::Equal(&list1, &list3));
    EXPECT_EQ(static_cast<CXTypeInfo *>(list1.pPayload())->ContainerCode(), 14u);
    EXPECT_EQ(static_cast<CXTypeInfo *>(queue.pPayload())->ContainerCode(), 13u);
    for (CXTypeDesc *p : {&list1, &list2, &queue, &list3})
        CXTypeDesc::Release(p);
}

TEST_F(TypeInfoTest, AssociativeArraysWriteVersionThreeAndReadEveryVersion)
{
    CXAssociativeTypeInfo *p = new CXAssociativeTypeInfo;
    const CXTypeDesc element = {8, 0};
    CXTypeDesc::Copy(&p->ElementType, &element);
    p->dwOptions = 5;
    CXTypeDesc desc = {62, 0};
    CXTypeDesc::Assign(&desc, p);
    const std::string untyped = "01 80 04 00 00 00 04 00 00 00";
    const std::vector<BYTE> v3 = Written(desc);
    // The key type 16 (10 00 00 00) was not set above, so it is the value a new object starts
    // with. The length 0x28 is 4 + 2 + 4 + 10 + 4 + 16 = 40, counted from the length field.
    EXPECT_EQ(Hex(v3), Hex(Concat(FromHex("3E 00 03 00 00 00 28 00 00 00 08 00 10 00 00 00 " + untyped + " 05 00 00 00"),
                                  EmptyAttributeList())));

    // Version 1 has no attribute list, so its length is 40 - 16 = 24, or 0x18. The last form adds
    // two bytes and says 0x1A.
    const std::vector<std::vector<BYTE>> forms = {
        v3,
        Concat(FromHex("3E 00 02 00 00 00 28 00 00 00 08 00 10 00 00 00 " + untyped + " 05 00 00 00"), EmptyAttributeList()),
        FromHex("3E 00 01 00 00 00 18 00 00 00 08 00 10 00 00 00 " + untyped + " 05 00 00 00"),
        /* a later writer's extra bytes inside the block are stepped over */
        FromHex("3E 00 01 00 00 00 1A 00 00 00 08 00 10 00 00 00 " + untyped + " 05 00 00 00 EE EE"),
    };
    for (const std::vector<BYTE> &ab : forms) {
        CXTypeDesc back;
        DWORD nAfter = 0;
        ASSERT_EQ(ReadBack(ab, &back, &nAfter), 1) << Hex(ab);
        // The cursor must land on the block end given by the length, even where the reader knows
        // fewer fields than the block holds.
        EXPECT_EQ(nAfter, ab.size());
        EXPECT_TRUE(CXTypeDesc::Equal(&desc, &back));
        EXPECT_EQ(static_cast<CXAssociativeTypeInfo *>(back.pPayload())->dwKeyType, 16u);
        CXTypeDesc::Release(&back);
    }
    CXTypeDesc::Release(&desc);
}

} // namespace
