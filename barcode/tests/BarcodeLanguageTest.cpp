/*
 * The component's language side in its own process: InfoComposante's answers, the constant
 * and function rows, the "CodeBarres" type through its own rows (create, properties, copy,
 * reset), FillProperties with values of every kind, and functions 1 and 3 with the component
 * proxy's error and the machine's call interface (results read back from its log).
 */
#include "BarcodeCodes.h"
#include "BarcodeContent.h"
#include "BarcodeLanguage.h"
#include "BarcodeObject.h"
#include "BarcodeProperties.h"
#include "LanguageTestSupport.h"
#include "BarcodeValue.h"
#include "Error.h"
#include "SharedString.h"
#include "vmcall.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using LanguageTest = LanguageFixture;

// Answers are either plain numbers or addresses carried in an INT_PTR. The last group of
// selectors, 99 among them, must answer 0, so a caller can tell that nothing is offered there.
TEST_F(LanguageTest, InfoComposanteAnswersEverySelectorOfTheTable)
{
    const struct {
        unsigned uSelector;
        INT_PTR nAnswer;
    } kaCases[] = {{0, 12}, {1, 40}, {2, 74}, {3, 1}, {30, 1}, {32, 1}, {24, 51}, {34, 3}, {41, 1537},
                   {13, 0}, {25, 0}, {35, 0}, {5, 0},  {26, 0}, {42, 0}, {99, 0}};
    for (const auto &c : kaCases)
        EXPECT_EQ(nBarcodeInfoComposante(c.uSelector, 0), c.nAnswer) << "selector " << c.uSelector;

    auto *pBlock = reinterpret_cast<const char *>(nBarcodeInfoComposante(INFO_DESCRIPTION_BLOCK, 0));
    ASSERT_NE(pBlock, nullptr);
    // Exactly four bytes are taken, so the block needs no terminator after its mark.
    EXPECT_EQ(std::string(pBlock, 4), "GGLD");

    /* 4 and 39: the type descriptor and its name, among empty texts. */
    auto *pType = reinterpret_cast<const STTypeDefRow *>(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, 3));
    // Index 3 is the descriptor and 4 its name. Index 0 answers a valid pointer to an empty text,
    // which is not the same as the 0 answered for the out-of-range indexes 8 and -1.
    ASSERT_NE(pType, nullptr);
    EXPECT_STREQ(pType->pszName, "+:040:0:BARC:CodeBarres");
    // The same descriptor is reachable by several selectors. The pointers are compared, not the
    // contents, so a second copy of the row would fail.
    EXPECT_EQ(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY3, 0), INT_PTR(pType));
    EXPECT_STREQ(reinterpret_cast<const char *>(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, 4)), pType->pszName);
    EXPECT_EQ(*reinterpret_cast<const WCHAR *>(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, 0)), 0);
    EXPECT_EQ(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, 8), 0);
    EXPECT_EQ(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, -1), 0);
    auto *ppTypes = reinterpret_cast<const STTypeDefRow *const *>(nBarcodeInfoComposante(INFO_TYPE_REGISTRY, 0));
    EXPECT_EQ(ppTypes[0], pType);
    auto *ppNames = reinterpret_cast<const char *const *>(nBarcodeInfoComposante(INFO_TYPE_NAMES, 0));
    EXPECT_STREQ(ppNames[0], pType->pszName);
}

TEST_F(LanguageTest, ConstantRowsCarryOrdinalsFourToFiftyFourAndTheirValues)
{
    // Position i belongs to ordinal 4 + i, so the last value, 256, is ordinal 54. Values repeat,
    // as 0x10000 does at ordinals 4 and 11, so a constant is identified by its place. Inserting a
    // row would shift the ordinals of those behind it.
    const DWORD kaValues[51] = {0x10000, 4, 0x80000, 0x180000, 0x100000, 0x800000, 0x40000, 0x10000,
                                0x2000000, 0x400000, 17, 14, 5, 6, 10, 21, 0x8000000, 20, 3, 0x40000000,
                                0x4000000, 0x1000000, 15, 0x20000, 19, 0x200000, 22, 0x10000000, 1, 2,
                                0x20000000, 0x100000, 0x2000, 0x400, 0x200000, 23, 5, 4, 8, 6,
                                3, 2, 1, 7, 9, 0, 1, 2, 3, 20, 256};
    auto *pRows = reinterpret_cast<const STConstantValueRow *>(nBarcodeInfoComposante(INFO_CONSTANTS, 0));
    ASSERT_NE(pRows, nullptr);
    for (DWORD i = 0; i < 51; ++i) {
        EXPECT_EQ(pRows[i].dwNumber, 4 + i);
        EXPECT_EQ(pRows[i].uValue, kaValues[i]) << "ordinal " << 4 + i;
        // The three reserved words are joined with OR, so one set bit in any of them fails the
        // row.
        EXPECT_EQ(pRows[i].adwZero[0] | pRows[i].adwZero[1] | pRows[i].dwZero20, 0u);
    }
}

TEST_F(LanguageTest, FunctionRowsGiveIdentifierWordsAndParameterPairs)
{
    auto *pRows = reinterpret_cast<const STFunctionListRow *>(nBarcodeInfoComposante(INFO_FUNCTIONS, 0));
    ASSERT_NE(pRows, nullptr);
    // The top byte is the number of overloads, the next byte 0x28 is 40, the component number, and
    // the low word is the position in the table. 0x03280002 is thus three overloads at position 2.
    const DWORD kaWords[] = {0x02280000, 0x01280001, 0x03280002};
    /* Pairs as 16-bit {code, 1 for this component's type}, result first, ended by {0, 0}. */
    const std::vector<std::vector<DWORD>> kaPairs = {
        {111, 1, 8, 0}, {111, 1}, {111, 1, 30, 0}, {130, 0, 111, 1}, {130, 0, 8, 0, 131, 0, 8, 0}, {130, 0, 8, 0, 131, 0}};
    // These are the argument counts: the number of pairs less the one for the result. {130, 0, 8,
    // 0, 131, 0, 8, 0} has four pairs and so three arguments.
    const DWORD kaCounts[] = {1, 0, 1, 1, 3, 2};
    int nOverload = 0;
    for (DWORD f = 0; f < 3; ++f) {
        EXPECT_EQ(pRows[f].dwNumber, f + 1);
        EXPECT_EQ(pRows[f].dwOne, 1u);
        EXPECT_EQ(pRows[f].dwPacked, kaWords[f]);
        // The overload counter runs on across the functions, because the expected lists are flat:
        // 2 + 1 + 3 makes 6.
        for (DWORD k = 0; k < (kaWords[f] >> 24); ++k, ++nOverload) {
            const STOverloadRow &row = pRows[f].pOverloads[k];
            std::vector<DWORD> pairs;
            size_t i = 0;
            // Each signature word is split into its low half, the code, and its high half, the
            // mark for the component's own type. 0x1006F gives {111, 1}. A word of 0 ends the
            // list.
            for (; row.pSignature[i]; ++i) {
                pairs.push_back(row.pSignature[i] & 0xFFFF);
                pairs.push_back(row.pSignature[i] >> 16);
            }
            EXPECT_EQ(pairs, kaPairs[size_t(nOverload)]) << "overload " << nOverload;
            EXPECT_EQ(row.dwCode, kaCounts[nOverload]);
            EXPECT_NE(row.pfnHandler, nullptr);
        }
    }
    EXPECT_EQ(nOverload, 6);
}

/* A language object of another type. */
class COtherObject final : public CXLanguageObject {
public:
    DWORD Size() const override { return sizeof(*this); }

protected:
    // The number only has to differ from 0x7100, which the component's own type answers.
    DWORD ClassTypeId() const override { return 0x7300; }
    void CopyNative(CXLanguageObject *) override {}
};

/* The value behind a created object, released at the end of the test. */
struct STCreated {
    // It stays null until a test fills it in. The struct owns one reference, so it must not be
    // copied: each copy would release the same object.
    IXLangVmFacing *pFacing = nullptr;
    ~STCreated()
    {
        if (pFacing)
            pFacing->Release();
    }
    // The rows and handlers deal in the machine's view of the object; this goes back to the
    // component's own class so that a test can read the fields directly.
    CXBarcodeValue *Value() const { return CXBarcodeValue::FromFacing(pFacing); }
};

TEST_F(LanguageTest, TypeRowsCreateCopyAndResetTheSixProperties)
{
    auto *pType = reinterpret_cast<const STTypeDefRow *>(nBarcodeInfoComposante(INFO_EXTENSION_ENTRY, 3));
    ASSERT_EQ(pType->nProperties, 6u);
    // The order is kind, type, content, text, level and options, with member numbers from 0x38 to
    // 0x3D. The content holds a whole value and the text is a string, which is why their codes
    // differ from the four integers.
    const DWORD kaCodes[] = {8, 8, 73, 16, 8, 8};
    for (DWORD i = 0; i < 6; ++i) {
        EXPECT_EQ(pType->pProperties[i].dwNumber, 0x38 + i);
        EXPECT_EQ(pType->pProperties[i].dwTypeCode, kaCodes[i]);
    }
    // The creator is the first row of the type's method table.
    auto pfnCreate = reinterpret_cast<PFN_VM_TYPE_CREATE>(pType->pMethods[0].pfnHandler);
    STCreated a, b;
    a.pFacing = pfnCreate(0, nullptr, nullptr);
    b.pFacing = pfnCreate(0, nullptr, nullptr);
    ASSERT_TRUE(a.Value() && b.Value());
    EXPECT_EQ(a.pFacing->TypeId(), 0x7100u);

    /* Defaults through the getters: 0, 0, an empty 110, "", -1, 0. */
    VmCallFrame frame{};
    // The getters do not return their value; they pass it to the call interface in the frame, and
    // the test reads it back from the machine's log.
    frame.pCall = m_pCall;
    // With an empty log, entry i belongs to property i.
    m_pfnClear();
    for (DWORD i = 0; i < 6; ++i)
        pType->pProperties[i].pfnGet(a.pFacing->NativeObject(), &frame, nullptr);
    std::vector<STVmLangResult> got = Results();
    ASSERT_EQ(got.size(), 6u);
    const int32_t kaInts[] = {0, 0, 0, 0, -1, 0};
    // Entries 2 and 3 are not integers and are checked separately below; their zeros in the
    // expected list only keep the positions aligned.
    for (int i : {0, 1, 4, 5}) {
        int32_t n = 0;
        std::memcpy(&n, got[size_t(i)].ab, 4);
        EXPECT_EQ(n, kaInts[i]) << "property " << i;
    }
    const STVmValue *pContent = nullptr;
    // The content getter answers the address of a value record, not the record itself.
    std::memcpy(&pContent, got[2].ab, sizeof(pContent));
    EXPECT_EQ(pContent->wType & VMTYPE_MASK, VMTYPE_OWNED_TEXT);
    EXPECT_EQ(got[3].dwCode, 16u);
    EXPECT_EQ(std::u16string(got[3].szText), u"");

    /* Set all six on a, copy into b: b has them all; reset gives the defaults back. */
    CXBarcodeValue *pA = a.Value();
    // A setter receives the address of its argument: an int for the numbers, a pointer to the
    // value's pointer for the content, and the string handle for the text.
    const int32_t n3 = 3, n23 = 23, n2 = 2, nOptions = 0x20000000;
    pType->pProperties[0].pfnSet1(pA, &n3, &frame, nullptr);
    pType->pProperties[1].pfnSet1(pA, &n23, &frame, nullptr);
    CXVmValue text;
    CXVmValue::Init(&text);
    CXBarcodeContent::SetTextValue(&text, u"ABC");
    CXVmValue *pText = &text;
    pType->pProperties[2].pfnSet1(pA, &pText, &frame, nullptr);
    CXSharedString handle;
    handle.SetText(u"read");
    pType->pProperties[3].pfnSet1(pA, &handle, &frame, nullptr);
    pType->pProperties[4].pfnSet1(pA, &n2, &frame, nullptr);
    pType->pProperties[5].pfnSet1(pA, &nOptions, &frame, nullptr);
    // The source text is cleared before the copy is made. Both a and b must therefore have a
    // content of their own for "ABC" to be found in b below.
    CXVmValue::Clear(&text);
    // The destination is the first argument and the source the second.
    EXPECT_EQ(pType->pfnCopy(b.pFacing->NativeObject(), pA, &frame, nullptr), 1);
    CXBarcodeValue *pB = b.Value();
    EXPECT_EQ(pB->m_nKind, 3);
    EXPECT_EQ(pB->m_nType, 23);
    EXPECT_EQ(pB->m_text, u"read");
    EXPECT_EQ(pB->m_nLevel, 2);
    EXPECT_EQ(pB->m_nOptions, 0x20000000);
    const WCHAR *psz = nullptr;
    ASSERT_EQ(pB->Content()->Ops()->GetWideText(pB->Content(), &psz), 0);
    EXPECT_EQ(std::u16string(psz), u"ABC");

    // The destroy row resets the object in place. The memory stays valid, so the fields can be
    // read afterwards and the reference is still given up by STCreated.
    EXPECT_EQ(pType->pfnDestroy(pB, &frame, nullptr), 1);
    EXPECT_EQ(pB->m_nKind, 0);
    EXPECT_EQ(pB->m_nType, 0);
    EXPECT_EQ(pB->m_text, u"");
    EXPECT_EQ(pB->m_nLevel, -1);
    EXPECT_EQ(pB->m_nOptions, 0);
    // After the reset the content is an empty text value again, not a record without a type.
    EXPECT_EQ(pB->Content()->nCode(), unsigned(VMTYPE_OWNED_TEXT));
}

TEST_F(LanguageTest, FillPropertiesTakesACodeBarresValueAndRefusesOtherObjects)
{
    STCreated created;
    created.pFacing = pBarcodeTypeCreate(0, nullptr, nullptr);
    CXBarcodeValue *pValue = created.Value();
    pValue->m_nType = 6;
    pValue->m_nLevel = 1;
    pValue->m_nOptions = 0x20000000;
    pValue->m_nKind = 4;
    pValue->SetContentText(u"ABC");
    // The object is given up through Release rather than delete, so the smart pointer gets a
    // deleter that calls it, whichever way the test ends.
    auto object = std::unique_ptr<CXBarcodeObject, void (*)(CXBarcodeObject *)>(
        new CXBarcodeObject(0), [](CXBarcodeObject *p) { p->Release(); });

    /* The machine's object value: the type word and the object's VM-facing interface. */
    CXVmValue held;
    CXVmValue::Init(&held);
    CXVmValue::SetType(&held, VMTYPE_INTERFACE111, 0);
    // The record takes no reference of its own here: created keeps the object alive, and the
    // pointer is removed before the record is cleared.
    held.SetPayloadPointer(static_cast<IXLangVmFacing *>(created.pFacing));
    CXBarcodeProperties properties;
    EXPECT_EQ(object->FillProperties(&properties, &held, 1), 0);
    EXPECT_EQ(properties.GetType(), 6);
    EXPECT_EQ(properties.GetErrorCorrectionLevel(), 1);
    EXPECT_EQ(properties.GetOptions(), 0x20000000u);
    EXPECT_EQ(properties.GetContentKind(), 4);
    EXPECT_EQ(std::u16string(properties.GetText()), u"ABC");

    /* Fields at their "not given" values leave the properties alone. */
    pValue->Reset();
    // Reset leaves the options at 0, which is not their "not given" value, so that value is set by
    // hand.
    pValue->m_nOptions = int(0x80000000u);
    CXBarcodeProperties untouched;
    // The type and options are preset to values that the object does not hold, so any overwriting
    // would show.
    untouched.SetType(2);
    untouched.SetOptions(5);
    EXPECT_EQ(object->FillProperties(&untouched, &held, 1), 0);
    EXPECT_EQ(untouched.GetType(), 2);
    EXPECT_EQ(untouched.GetOptions(), 5u);
    EXPECT_EQ(untouched.GetErrorCorrectionLevel(), -1);

    /* A content that is no text (a position object) cannot fill the text: 33. */
    CXVmValue position;
    CXVmValue::Init(&position);
    // The machine makes a real position object, so the refusal below concerns its kind and not a
    // broken record.
    ASSERT_NE(m_pCall->NewValueOfType(VMFRAMEWORK_POSITION_TYPE, &position, nullptr), 0);
    position.wType = 0;
    CXVmValue::SetType(&position, VMTYPE_INTERFACE111, 1);
    pValue->SetContent(&position);
    // The test's own record is cleared before the value is used, so the content has to keep the
    // position available by itself.
    CXVmValue::Clear(&position);
    EXPECT_EQ(object->FillProperties(&properties, &held, 1), 33);
    EXPECT_NE(std::u16string(object->GetLastErrorText()), u"");
    /* The record only lent the object: it is not released through the record. */
    held.SetPayloadPointer(nullptr);
    CXVmValue::Clear(&held);

    /* An object of another type: 33. */
    STCreated other;
    // The record has the same type word as the accepted one above, and its object is a language
    // object as well. Only the identity of its type tells them apart, so checking the record alone
    // would not be enough.
    other.pFacing = (new COtherObject)->VmFacing();
    CXVmValue foreign;
    CXVmValue::Init(&foreign);
    CXVmValue::SetType(&foreign, VMTYPE_INTERFACE111, 0);
    foreign.SetPayloadPointer(static_cast<IXLangVmFacing *>(other.pFacing));
    EXPECT_EQ(object->FillProperties(&properties, &foreign, 1), 33);
    foreign.SetPayloadPointer(nullptr);
    CXVmValue::Clear(&foreign);
}

TEST_F(LanguageTest, FunctionOneAnswersANewValueAndSaysItIsNotAvailable)
{
    int32_t n = 5;
    for (int nRow : {0, 1}) {
        SCOPED_TRACE(nRow);
        // Row 0 declares one argument and row 1 none; the same list serves both, since the second
        // has no use for it.
        const STVmLangResult r = Call(1, nRow, {&n});
        EXPECT_EQ(r.nSlot, 149);
        EXPECT_EQ(r.dwCode, BARCODE_OBJECT_CODE);
        CXBarcodeValue *pValue = ValueOf(r);
        ASSERT_NE(pValue, nullptr);
        EXPECT_EQ(pValue->m_nLevel, -1);
        // The error does not replace the result: the caller still gets a fresh value with the
        // default level -1, and has to release it.
        EXPECT_EQ(ErrorNumber(), 32u);
        EXPECT_EQ(ErrorText(), Named(6717, u"cbInitialise"));
        pValue->Release();
    }
}

TEST_F(LanguageTest, FunctionThreeAnswersCheckTextsAndReportsFailures)
{
    // These are named variables because an argument is passed as the address of the text pointer.
    // The first has twelve digits: 20 from the odd places and 3 * 23 from the even ones make 89,
    // so the check digit is 1.
    const WCHAR *pszEan = u"400638133393";
    // One digit less than the twelve needed, which is what the "12" and "11" in the expected
    // message stand for.
    const WCHAR *pszShort = u"40063813339";
    const WCHAR *pszAbc = u"ABC";
    // Each row gives the overload, its arguments, the text answered and the error number, where 0
    // means none.
    struct {
        int nRow;
        int32_t nType;
        const WCHAR *pszText;
        int32_t nOptions;
        const char16_t *pszAnswer;
        DWORD dwError;
    } const kaCases[] = {
        {2, 3, pszEan, 0, u"1", 0},
        {1, 3, pszEan, 0, u"1", 0},
        {2, 21, pszEan, 0, u"", 51},
        {2, 23, pszEan, 0, u"", 51},
        {2, 3, pszShort, 0, u"", 50},
        {1, 6, pszAbc, 0x20000000, u"X", 0},
    };
    // The list has three arguments in every case, though overload 2 declares only two. The last
    // row expects no error right after one that left 50, so an error must not carry over from one
    // call to the next.
    for (const auto &c : kaCases) {
        SCOPED_TRACE(std::to_string(c.nRow) + " " + std::to_string(c.nType) + " " + Utf8(c.pszText));
        std::vector<void *> arguments = {const_cast<int32_t *>(&c.nType), const_cast<const WCHAR **>(&c.pszText),
                                         const_cast<int32_t *>(&c.nOptions)};
        const STVmLangResult r = Call(3, c.nRow, arguments);
        EXPECT_EQ(r.nSlot, 149);
        EXPECT_EQ(r.dwCode, 130u);
        EXPECT_EQ(std::u16string(r.szText), c.pszAnswer);
        EXPECT_EQ(ErrorNumber(), c.dwError);
    }
    /* 50's text: the component's message, then the object's last error on its own line. */
    const int32_t nType = 3;
    std::vector<void *> arguments = {const_cast<int32_t *>(&nType), const_cast<const WCHAR **>(&pszShort)};
    Call(3, 2, arguments);
    const std::u16string text = ErrorText();
    const std::u16string tail = u"\r\n" + Named(28266, u"12", u"11");
    // The check comes first because the subtraction below is unsigned and would wrap round for a
    // text shorter than the expected tail.
    ASSERT_GE(text.size(), tail.size());
    // The closing bracket is left out of the comparison, so the test does not depend on what
    // follows the number inside the brackets.
    EXPECT_EQ(text.substr(0, 5), u"[7053");
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << Utf8(text);
}

TEST_F(LanguageTest, FunctionThreeReadsACodeBarresValue)
{
    STCreated created;
    created.pFacing = pBarcodeTypeCreate(0, nullptr, nullptr);
    CXBarcodeValue *pValue = created.Value();
    // Type, options and content are all that is filled in; they are the same inputs as the
    // three-argument "ABC" case, so the answer must again be X.
    pValue->m_nType = 6;
    pValue->m_nOptions = 0x20000000;
    pValue->SetContentText(u"ABC");
    IXLangVmFacing *pFacing = created.pFacing;
    // The argument is the address of a variable holding the machine's view of the object, one
    // level of indirection more than the object pointer itself.
    STVmLangResult r = Call(3, 0, {&pFacing});
    EXPECT_EQ(std::u16string(r.szText), u"X");
    EXPECT_EQ(ErrorNumber(), 0u);

    /* Not a "CodeBarres" object, or a null one: "" and 33. */
    IXLangVmFacing *pNone = nullptr;
    r = Call(3, 0, {&pNone});
    // A failure still gives one answer, an empty text, so a caller learns of it only from the
    // error number.
    EXPECT_EQ(std::u16string(r.szText), u"");
    EXPECT_EQ(ErrorNumber(), 33u);
}


/* Every overload of the function table, handed as its service object (the proxy the machine got
 * from pQueryProxy(60)) an object of every kind: each still answers its one value; only this
 * library's own live proxy receives the error, and no other object is called to find out. */
TEST_F(LanguageTest, EveryFunctionTakesItsErrorOnlyFromTheLibrarysOwnProxy)
{
    auto *pRows = reinterpret_cast<const STFunctionListRow *>(nBarcodeInfoComposante(INFO_FUNCTIONS, 0));
    ASSERT_NE(pRows, nullptr);
    STCreated value;
    value.pFacing = pBarcodeTypeCreate(0, nullptr, nullptr);
    STCreated other;
    other.pFacing = (new COtherObject)->VmFacing();
    // This object and the card are held by raw pointers and serve in all six overloads, so they
    // are released only after the loops.
    auto *pObject = static_cast<IXBarcodeObject *>(new CXBarcodeObject(0));
    IXVmFrameworkObject *pCard = m_pCall->NewFrameworkObject(VMFRAMEWORK_MODULE, VMFRAMEWORK_CONTACT_CLASS, nullptr);
    ASSERT_NE(pCard, nullptr);
    // This proxy is destroyed before the calls, but its memory is kept until the end so that the
    // address stays readable and cannot be reused by a new object. The last line then frees the
    // memory alone, without a second destructor run.
    auto *pGone = static_cast<IXMessComponentProxy *>(pQueryProxy(PROXY_COMPONENT));
    ASSERT_NE(pGone, nullptr);
    pGone->Delete(0); /* destroyed in place: the memory stays, the proxy is gone */
    // Only the first entry is marked as the library's own. The others are null, destroyed, or live
    // objects with other interfaces, and a call through the wrong table would be visible as a
    // crash or a stray error.
    const struct {
        const char *name;
        void *pService;
        bool bOwn;
    } kServices[] = {
        {"the library's proxy", m_pProxy, true},
        {"no service", nullptr, false},
        {"a destroyed proxy", pGone, false},
        {"a CodeBarres value", value.pFacing, false},
        {"another language object", other.pFacing, false},
        {"a bar-code object", pObject, false},
        {"a contact card", pCard, false},
        {"the machine's call interface", m_pCall, false},
    };
    int32_t nType = 3, nZero = 0;
    // Ten digits, two fewer than the type needs, so both overloads of function 3 that take a text
    // are sure to fail.
    const WCHAR *pszText = u"4006381333";
    CXVmValue picture;
    CXVmValue::Init(&picture);
    // The value is typed as a text, so function 2 finds no picture in it.
    CXVmValue::SetType(&picture, VMTYPE_OWNED_TEXT, 0);
    CXVmValue *pPicture = &picture; /* an argument of type 30 arrives as a pointer to the value */
    IXLangVmFacing *pNone = nullptr;
    int nCalls = 0;
    for (const auto &service : kServices) {
        for (DWORD dwFunction = 1; dwFunction <= 3; ++dwFunction) {
            // The number of overloads comes from the top byte of the packed word, so a row added
            // to the table is called too and then shows up in the final count.
            for (DWORD nRow = 0; nRow < (pRows[dwFunction - 1].dwPacked >> 24); ++nRow) {
                SCOPED_TRACE(std::string(service.name) + " function " + std::to_string(dwFunction) + "/" +
                             std::to_string(nRow));
                std::vector<void *> arguments;
                if (dwFunction == 1)
                    arguments = {&nType};
                else if (dwFunction == 2)
                    arguments = {&pPicture};
                else if (nRow == 0)
                    arguments = {&pNone};
                else
                    arguments = {&nType, &pszText, &nZero};
                m_pfnClear();
                // The log and the error are both cleared for each call, so what is read afterwards
                // comes from this handler alone.
                m_pProxy->Error()->Clear();
                INT_PTR nReturnSlot = 0;
                VmFunctionContext context{};
                context.pCall = m_pCall;
                context.pReturnSlot = &nReturnSlot;
                const STOverloadRow &row = pRows[dwFunction - 1].pOverloads[nRow];
                // The handler is called directly from its row, which lets the test choose the
                // service object that the machine would normally supply.
                reinterpret_cast<PFN_VM_FREE_HANDLER>(row.pfnHandler)(&context, service.pService, arguments.data());
                const std::vector<STVmLangResult> results = Results();
                ASSERT_EQ(results.size(), 1u);
                // Functions 1 and 2 answer an object even when they fail, and that reference
                // belongs to the test. Function 3 answers a text, which needs no release.
                if (results[0].dwCode == BARCODE_OBJECT_CODE)
                    if (CXBarcodeValue *pMade = ValueOf(results[0]))
                        pMade->Release();
                /* Every overload here fails (function 1 always, a missing picture, no value,
                 * a short EAN-13 text): only the library's proxy hears of it. */
                EXPECT_EQ(ErrorNumber() != 0, service.bOwn);
                ++nCalls;
            }
        }
    }
    // Eight services times six overloads is 48; the count shows that no loop was cut short.
    EXPECT_EQ(nCalls, 8 * 6);
    CXVmValue::Clear(&picture);
    pCard->Release();
    pObject->Release();
    ::operator delete(static_cast<void *>(pGone));
}

} // namespace
