/*
 * Content classification of decoded texts: one table through the stand-in machine's text
 * service and call interface, each row the text, the kind, the content value and the framework
 * members the machine was asked to set.
 */
#include "BarcodeContent.h"
#include "BarcodeTestSupport.h"
#include "SharedString.h"
#include "kpvmframework.h"
#include "vmcall.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixture binds the framework control to the machine the base fixture loaded, then fetches the
// call interface that Parse receives as its last argument. Tests pass m_pCall or null to choose
// whether Parse can reach the machine, and afterwards read the framework log to see what it asked
// for.
class ContentTest : public BarcodeFixture {
protected:
    void SetUp() override
    {
        BarcodeFixture::SetUp();
        ASSERT_TRUE(m_framework.Bind(Vm().hVM));
        auto pfnCall = reinterpret_cast<IXVmCall *(*)()>(
            reinterpret_cast<void (*)()>(GetProcAddressA(Vm().hVM, "KpVm_CallInterface")));
        ASSERT_NE(pfnCall, nullptr);
        m_pCall = pfnCall();
        ClearLog();
    }

    // The table test relies on this emptying the framework log too: otherwise the 47 and 48
    // entries of an SMS row would turn up in Members() for the next row.
    void ClearLog()
    {
        auto pfnClear = reinterpret_cast<void (*)()>(GetProcAddressA(Vm().hVM, "KpVm_ClearLangLog"));
        pfnClear();
    }

    // The first call, with no buffer, only asks for the number of entries; the second fills the
    // vector, and the outer resize trims it to the count really delivered.
    std::vector<STVmFrameworkCall> Log()
    {
        std::vector<STVmFrameworkCall> calls(size_t(m_framework.GetFrameworkLog(nullptr, 0)));
        calls.resize(size_t(m_framework.GetFrameworkLog(calls.data(), int(calls.size()))));
        return calls;
    }

    /* The text members set, as "member[index]=text" in order. */
    std::vector<std::string> Members()
    {
        // Only slot 152 on the framework module is kept, so object creation and numeric members
        // stay out. Index 0 is not printed: a plain member reads "86=Lee", an indexed one
        // "114[1]=a@x".
        std::vector<std::string> out;
        for (const STVmFrameworkCall &c : Log())
            if (c.nSlot == 152 && c.nModule == VMFRAMEWORK_MODULE)
                out.push_back(std::to_string(c.nMember) + (c.nIndex ? "[" + std::to_string(c.nIndex) + "]" : "") +
                              "=" + Utf8(c.szText));
        return out;
    }

    static std::u16string Text(CXVmValue *pValue)
    {
        // A missing operation table or a nonzero answer gives the marker "<no text>", while a null
        // pointer from a successful call counts as an empty text. A value of the wrong kind
        // therefore cannot pass for an empty one.
        const WCHAR *psz = nullptr;
        if (!pValue->Ops() || pValue->Ops()->GetWideText(pValue, &psz) != 0)
            return u"<no text>";
        return psz ? psz : u"";
    }

    KpVmFrameworkControl m_framework;
    IXVmCall *m_pCall = nullptr;
};

struct STContentCase {
    const char16_t *pszText;
    int nKind;
    const char16_t *pszContent; /* null: not a text value */
    std::vector<std::string> members;
};

TEST_F(ContentTest, ClassifiesEachKindOfText)
{
    // Mail and telephone contents stop at the question mark, so "tel:+331?x" leaves "+331",
    // whereas a message finds its body parameter wherever it stands in the query and joins it
    // after a line break. A message without a body still sets member 48, to an empty text. In the
    // last WIFI row the double semicolon ends the record: the S field behind it is not read, and
    // name and password stay empty around the tabs.
    const STContentCase kaCases[] = {
        {u"MAILTO:a@b.c?subject=x", CONTENT_EMAIL, u"a@b.c", {}},
        {u"  mailto:a@b.c", CONTENT_EMAIL, u"a@b.c", {}},
        {u"tel:+331?x", CONTENT_TELEPHONE, u"+331", {}},
        {u"TEL:123", CONTENT_TELEPHONE, u"123", {}},
        {u"market://search?q=pname:org.x", CONTENT_MARKET, u"org.x", {}},
        {u"SMS:+331?body=Hello&x=1", CONTENT_MESSAGE, u"+331\r\nHello", {"47=+331", "48=Hello"}},
        {u"MMS:+331?a=1&body=Hi", CONTENT_MESSAGE, u"+331\r\nHi", {"47=+331", "48=Hi"}},
        {u"SMS:+331", CONTENT_MESSAGE, u"+331", {"47=+331", "48="}},
        /* The number starts after the prefix matched past the blanks, not at position 4. */
        {u"  SMS:+331", CONTENT_MESSAGE, u"+331", {"47=+331", "48="}},
        {u"urlto::http://x.y", CONTENT_LINK, u"http://x.y", {}},
        {u"WIFI:S:net;T:WEP;P:pw;;", CONTENT_WIFI, u"net\tWEP\tpw", {}},
        {u"WIFI:T:WPA;;S:ignored;", CONTENT_WIFI, u"\tWPA\t", {}},
        {u"hello", CONTENT_TEXT, u"hello", {}},
        {u"", CONTENT_TEXT, u"", {}},
        {u"mail:a@b.c", CONTENT_TEXT, u"mail:a@b.c", {}},
    };
    for (const STContentCase &c : kaCases) {
        SCOPED_TRACE(Utf8(c.pszText));
        ClearLog();
        // The record is managed by hand: Init before its first use, and Clear at the end of each
        // turn to let go of what Parse stored.
        CXVmValue value;
        CXVmValue::Init(&value);
        int nKind = 0;
        EXPECT_EQ(CXBarcodeContent::Parse(c.pszText, &value, &nKind, m_pCall), 1);
        EXPECT_EQ(nKind, c.nKind);
        EXPECT_EQ(value.nCode(), unsigned(VMTYPE_TEXT));
        EXPECT_EQ(value.wType & (VMTYPE_NULL | VMTYPE_FLAG400), 0);
        // Both sides go through Utf8 so that a mismatch prints as readable text.
        EXPECT_EQ(Utf8(Text(&value)), Utf8(c.pszContent));
        EXPECT_EQ(Members(), c.members);
        CXVmValue::Clear(&value);
    }
}

TEST_F(ContentTest, PrefixesGoThroughTheTextServiceIgnoringCaseAndMarks)
{
    CXVmValue value;
    CXVmValue::Init(&value);
    int nKind = 0;
    // The load and setup may have used the text service as well; clearing here leaves only the
    // comparisons Parse makes.
    Vm().ClearLogs();
    CXBarcodeContent::Parse(u"Mailto:x", &value, &nKind, m_pCall);
    EXPECT_EQ(nKind, CONTENT_EMAIL);
    const std::vector<STVmTextCall> calls = TextCalls();
    // Without this check the loop below would pass on an empty log and prove nothing.
    ASSERT_FALSE(calls.empty());
    for (const STVmTextCall &call : calls) {
        EXPECT_EQ(call.dwLocale, 1024u);
        EXPECT_EQ(call.dwFlags, 3u);
    }
    CXVmValue::Clear(&value);
}

TEST_F(ContentTest, ContactCardFillsTheCardThroughTheMachine)
{
    // The card repeats fields on purpose. The two numbers land in members 98 and 100, the two
    // addresses in 93 and 104, and the third ADR is dropped. Each EMAIL sets member 114 under its
    // own index, followed by member 115 with a number. N is split at the comma into 86 and 87.
    const char16_t *pszCard =
        u"MECARD:N:Lee,Ann;TEL:1;TEL:2;EMAIL:a@x;EMAIL:b@x;ADR:x;ADR:y;ADR:z;BDAY:19700101;NOTE:n;URL:u;;";
    CXVmValue value;
    CXVmValue::Init(&value);
    int nKind = 0;
    EXPECT_EQ(CXBarcodeContent::Parse(pszCard, &value, &nKind, m_pCall), 1);
    EXPECT_EQ(nKind, CONTENT_CONTACT);
    EXPECT_EQ(value.nCode(), unsigned(VMTYPE_OWNED_TEXT));
    // The value itself is an empty text; what the card said is found only in the members set on
    // the framework object.
    EXPECT_EQ(Text(&value), u"");
    const std::vector<STVmFrameworkCall> log = Log();
    ASSERT_FALSE(log.empty());
    // The creation must come first in the log, because its object number is what the later entries
    // are compared with.
    EXPECT_EQ(log[0].nSlot, 150);
    EXPECT_EQ(log[0].nModule, 10);
    EXPECT_EQ(log[0].nMember, 164);
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_EQ(log[i].nObject, log[0].nObject) << "every member goes to the card";
    const std::vector<std::string> expected = {"86=Lee", "87=Ann", "98=1",  "100=2", "114[1]=a@x", "115=1",
                                               "114[2]=b@x", "115=2", "93=x", "104=y", "90=19700101",
                                               "92=n", "113=u"};
    EXPECT_EQ(Members(), expected);
    // This is checked before the value is cleared, so it also shows that the value keeps no hold
    // on the card.
    EXPECT_EQ(m_framework.LiveFrameworkObjects(), 0) << "our reference to the card is given back";
    CXVmValue::Clear(&value);
}

TEST_F(ContentTest, WithoutTheMachineOrWhenCreationFailsCardsAndPositionsArePlainText)
{
    for (const char16_t *psz : {u"MECARD:N:Lee;;", u"geo:48.85,2.35"}) {
        for (int nWay = 0; nWay < 2; ++nWay) {
            SCOPED_TRACE(Utf8(psz) + (nWay ? " creation failing" : " no interface"));
            ClearLog();
            // Turn 0 passes no interface and turn 1 makes creation fail. Setting the switch on
            // each turn also turns it off again when the second text starts after the failing turn
            // of the first.
            m_framework.FailFrameworkObjects(nWay == 1);
            CXVmValue value;
            CXVmValue::Init(&value);
            int nKind = 0;
            CXBarcodeContent::Parse(psz, &value, &nKind, nWay ? m_pCall : nullptr);
            EXPECT_EQ(nKind, CONTENT_TEXT);
            // The fallback keeps the whole text, prefix included.
            EXPECT_EQ(Text(&value), psz);
            EXPECT_TRUE(Members().empty());
            CXVmValue::Clear(&value);
        }
    }
    m_framework.FailFrameworkObjects(FALSE);
}

/* A machine whose position type answers a record of another type word: the payload is not
 * an object of the position's kind (here a counted object, whose table has no number slot). */
class COtherKindCall final : public IXVmCall {
public:
    class CCounted final : public IXVmCountedObject {
    public:
        void Release() override {}
    };
    // The requested type name is ignored and success is always reported, so Parse can only notice
    // the mismatch from the type word in the record. The payload is zeroed first because a pointer
    // need not fill it.
    INT_PTR NewValueOfType(const WCHAR *, STVmValue *pValue, void *) override
    {
        std::memset(pValue->abPayload, 0, sizeof(pValue->abPayload));
        pValue->wType = WORD(m_wType);
        IXVmCountedObject *pObject = &m_counted;
        std::memcpy(pValue->abPayload, &pObject, sizeof(pObject));
        return 1;
    }
    WORD m_wType = VMTYPE_COUNTED30;
    CCounted m_counted;
};

TEST_F(ContentTest, APositionRecordOfAnotherTypeIsNoPosition)
{
    // One of these words is the text type and one is no type at all: neither makes the payload a
    // position. The machine object is declared before the value, so the counted object is still
    // alive when the value is cleared.
    for (WORD wType : {WORD(VMTYPE_COUNTED30), WORD(VMTYPE_INTERFACE108), WORD(VMTYPE_TEXT), WORD(VMTYPE_NONE)}) {
        SCOPED_TRACE(wType);
        COtherKindCall call;
        call.m_wType = wType;
        CXVmValue value;
        CXVmValue::Init(&value);
        int nKind = 0;
        CXBarcodeContent::Parse(u"geo:48.85,2.35", &value, &nKind, &call);
        EXPECT_EQ(nKind, CONTENT_TEXT);
        EXPECT_EQ(Text(&value), u"geo:48.85,2.35");
        CXVmValue::Clear(&value);
    }
}

TEST_F(ContentTest, PositionsCarryLatitudeLongitudeAndAltitudeWhenGiven)
{
    struct {
        const char16_t *pszText;
        std::vector<double> numbers; /* latitude, longitude, altitude */
    } const kaCases[] = {
        {u"geo:48.85,2.35", {48.85, 2.35}},
        {u"geo:48.85,2.35,35", {48.85, 2.35, 35}},
        {u"GEO:-33.5,151", {-33.5, 151}},
    };
    for (const auto &c : kaCases) {
        SCOPED_TRACE(Utf8(c.pszText));
        ClearLog();
        CXVmValue value;
        CXVmValue::Init(&value);
        int nKind = 0;
        CXBarcodeContent::Parse(c.pszText, &value, &nKind, m_pCall);
        EXPECT_EQ(nKind, CONTENT_POSITION);
        EXPECT_EQ(value.nCode(), unsigned(VMTYPE_INTERFACE111));
        std::vector<double> numbers;
        std::u16string typeName;
        for (const STVmFrameworkCall &call : Log()) {
            if (call.nSlot == 151)
                typeName = call.szText;
            if (call.nSlot == 1) {
                // The members must arrive in order without gaps: the nth number, counted from 0,
                // goes to VMPOSITION_LATITUDE + n. With "geo:48.85,2.35,35" the altitude 35 is at
                // + 2; without a third number no such call is made.
                EXPECT_EQ(call.nMember, int(VMPOSITION_LATITUDE + numbers.size()));
                numbers.push_back(call.dValue);
            }
        }
        EXPECT_EQ(typeName, VMFRAMEWORK_POSITION_TYPE);
        // The doubles are compared exactly, so the parser has to arrive at the same value as the
        // literal.
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(m_framework.LiveFrameworkObjects(), 1) << "the value holds the position";
        CXVmValue::Clear(&value);
        EXPECT_EQ(m_framework.LiveFrameworkObjects(), 0);
    }
}

} // namespace
