/*
 * The machine's service 15, called as a library calls it: the three text forms of one value of
 * a list written into a shared-string slot, the empty string of a NULL value, a value with no
 * text that leaves the slot as it was, and the slot's former string given back.
 */
#include "VmTestEnvironment.h"

#include "vmmessaging.h"

#include <cstring>
#include <string>

namespace {

class ValueListServiceTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        m_pService = reinterpret_cast<IXValueListService *>(nService(VMSERVICE_VALUE_LIST));
        ASSERT_NE(m_pService, nullptr);
        m_pfnFinish = reinterpret_cast<PFN_VMFINCONVERT>(GetProcAddressA(Vm().hVM, "FinConversion"));
        ASSERT_NE(m_pfnFinish, nullptr);
        m_nStrings = Vm().LiveStringBlocks();
    }
    void TearDown() override
    {
        EXPECT_EQ(Vm().LiveStringBlocks(), m_nStrings);
        VmTest::TearDown();
    }

    /* The bytes of the shared string a slot holds ("" for an empty slot). */
    static std::string Content(void *pSlot)
    {
        const BYTE *pContent;
        std::memcpy(&pContent, pSlot, sizeof(pContent));
        if (!pContent)
            return std::string();
        STSharedStringHeader header;
        std::memcpy(&header, pContent - sizeof(header), sizeof(header));
        return std::string(reinterpret_cast<const char *>(pContent), header.dwLength);
    }

    void Free(void *pSlot) { m_pfnFinish(pSlot, VMTYPE_TEXT); }

    int Call(int nForm, const STVmValue &value, void *pSlot)
    {
        switch (nForm) {
        case 1: return m_pService->TextOfValue(&value, pSlot);
        case 2: return m_pService->TextOfValue2(&value, pSlot);
        default: return m_pService->TextOfValue4(&value, pSlot);
        }
    }

    IXValueListService *m_pService = nullptr;
    PFN_VMFINCONVERT m_pfnFinish = nullptr;
    long m_nStrings = 0;
};

template <typename T>
STVmValue ValueOf(WORD wType, T x)
{
    STVmValue value = {};
    value.wType = wType;
    std::memcpy(value.abPayload, &x, sizeof(x));
    return value;
}

std::string Wide(const std::u16string &s)
{
    return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2);
}

TEST_F(ValueListServiceTest, EachFormWritesItsString)
{
    const char16_t *pszText = u"caf\u00e9";
    struct Case {
        const char *pszName;
        STVmValue value;
        int nForm;
        std::string expected;
    };
    const Case cases[] = {
        {"int32 wide", ValueOf<int32_t>(VMTYPE_INT32, -42), 1, Wide(u"-42")},
        {"int32 8-bit", ValueOf<int32_t>(VMTYPE_INT32, -42), 2, "-42"},
        {"real wide", ValueOf<double>(VMTYPE_REAL8, 2.5), 1, Wide(u"2.5")},
        {"text wide", ValueOf(VMTYPE_OWNED_TEXT, pszText), 1, Wide(u"caf\u00e9")},
        {"text 8-bit", ValueOf(VMTYPE_OWNED_TEXT, pszText), 2, "caf\xe9"},
        {"text bytes", ValueOf(VMTYPE_OWNED_TEXT, pszText), 4, Wide(u"caf\u00e9")},
        {"8-bit text bytes", ValueOf(VMTYPE_OWNED_TEXT8, "ab"), 4, "ab"},
        {"number bytes", ValueOf<int32_t>(VMTYPE_INT32, 12), 4, Wide(u"12")},
        {"NULL", ValueOf<int32_t>(VMTYPE_INT32 | VMTYPE_NULL, 7), 1, ""},
    };
    for (const Case &c : cases) {
        void *pSlot = nullptr;
        EXPECT_EQ(Call(c.nForm, c.value, &pSlot), 0) << c.pszName;
        EXPECT_EQ(Content(&pSlot), c.expected) << c.pszName;
        Free(&pSlot);
    }
}

TEST_F(ValueListServiceTest, FormerStringIsReleasedOnlyWhenTheNewOneIsMade)
{
    void *pSlot = nullptr;
    STVmValue one = ValueOf<int32_t>(VMTYPE_INT32, 1);
    ASSERT_EQ(m_pService->TextOfValue(&one, &pSlot), 0);
    long nOne = Vm().LiveStringBlocks();

    /* A second text replaces the first: one block stays live, not two. */
    STVmValue two = ValueOf<int32_t>(VMTYPE_INT32, 22);
    ASSERT_EQ(m_pService->TextOfValue2(&two, &pSlot), 0);
    EXPECT_EQ(Vm().LiveStringBlocks(), nOne);
    EXPECT_EQ(Content(&pSlot), "22");

    /* A list has no text: the conversion's code, the slot as it was. */
    STVmValue list = ValueOf<void *>(VMTYPE_LIST, nullptr);
    EXPECT_EQ(m_pService->TextOfValue(&list, &pSlot), VMERR_NO_CONVERSION);
    EXPECT_EQ(Content(&pSlot), "22");
    EXPECT_EQ(m_pService->TextOfValue(nullptr, &pSlot), VMERR_NOT_CONVERTIBLE);

    /* A NULL value empties the slot and gives the string back. */
    STVmValue null = ValueOf<int32_t>(VMTYPE_INT32 | VMTYPE_NULL, 0);
    EXPECT_EQ(m_pService->TextOfValue4(&null, &pSlot), 0);
    EXPECT_EQ(pSlot, nullptr);
}

} // namespace
