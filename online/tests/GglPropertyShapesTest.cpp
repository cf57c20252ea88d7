/*
 * The accessor shapes of the bound XML types, through a test type with one child of each value
 * class: what each getter hands the machine at slot 200 (value and code) for a loaded child and
 * for an absent one, what each setter writes and that it queues one save, the author object
 * and the child-list view, gglAuteur's two rows, and text reads that leak no string block.
 */
#include "GglAuteur.h"
#include "GglPropertyShapes.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "XmlArrayAdapter.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The accessor templates take the child's name as a template argument. A string literal cannot be
// one, so each name is an array with its own address. Each text has to equal a name in kRows.
inline constexpr char kT[] = "t";
inline constexpr char kD[] = "d";
inline constexpr char kB[] = "b";
inline constexpr char kI[] = "i";
inline constexpr char kL[] = "l";
inline constexpr char kR[] = "r";
inline constexpr char kAuthor[] = "author";

// The values sit at edges. The boolean has spaces and capitals, the large integer is the lowest a
// signed 64-bit number holds, and the date carries an offset. Two authors tell the getter of the
// first one apart from the view over both.
const char *const kLoaded = "<e><t>Text</t><d>2009-03-05T10:00:00.000+01:00</d><b> TRUE </b><i>-12</i>"
                            "<l>-9223372036854775808</l><r>2.5</r><author><name>Ann</name></author>"
                            "<author><name>Bob</name></author></e>";

// The factory in a row fixes the value class of that child, so the type code a test passes with a
// name has to belong to the same class as the row's factory.
const gstChildDef kRows[] = {{"t", XmlStringFactory, 0},  {"d", XmlDateTimeFactory, 0},
                             {"b", XmlBooleanFactory, 0}, {"i", XmlIntegerFactory, 0},
                             {"l", XmlInt64Factory, 0},   {"r", XmlRealFactory, 0},
                             {"author", XmlAuteurFactory, 0}};

/* A language type over every value class. */
class ShapeEntry final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    ShapeEntry() : CXXmlComplexElement(kRows, sizeof(kRows) / sizeof(kRows[0])), CXXmlLanguageParts(this) {}
    PFN_XML_FACTORY GetFactory() const override;
    DWORD Size() const override { return sizeof(ShapeEntry); }
    DWORD ClassTypeId() const override { return 0; }
    // Counts the request instead of saving, so a test can compare nSaves with the number of
    // changes it made. A change inside the author child arrives here too.
    CXXmlComplexElement *QueueSave() override
    {
        ++nSaves;
        return this;
    }
    // The accessors take a void pointer, which loses the type. With several bases a base's address
    // can differ from the object's own, so the cast to CXLanguageObjectBase has to come before the
    // conversion to void.
    void *Native() { return static_cast<CXLanguageObjectBase *>(this); }
    int nSaves = 0;
};
IXXmlElement *ShapeFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<ShapeEntry>(n, k, o, psz);
}
// Defined after ShapeFactory because it returns that function, which itself needs ShapeEntry to be
// a complete type.
PFN_XML_FACTORY ShapeEntry::GetFactory() const { return ShapeFactory; }

/* Slot 200 as the machine answers it: the value's bytes and the code are kept. */
class RecordingCall : public IXVmCall {
public:
    // Copies the value during the call, so nothing here points into the getter's own storage
    // afterwards. Text arrives as a pointer to a CXSharedString, every other value as raw bytes.
    // The tests expect the 200 returned here as the getter's own result.
    INT_PTR SetResult(VmCallFrame *, const void *pValue, DWORD dwCode) override
    {
        code = dwCode;
        if (dwCode == LANGCODE_TEXT)
            text = Narrow(static_cast<const CXSharedString *>(pValue)->pszText());
        else
            std::memcpy(ab, pValue, 8);
        return 200;
    }
    DWORD code = 0;
    std::string text;
    uint8_t ab[8] = {};
};

// Copying the bytes avoids reading the array through a pointer of another type. V may take at most
// the 8 bytes that ab has; a 32-bit value uses the first four.
template <typename V> V As(const uint8_t *ab)
{
    V v;
    std::memcpy(&v, ab, sizeof(v));
    return v;
}

// The time is one count of milliseconds since midnight. For 37230250 the divisions give hour 10,
// then 620 % 60 = 20 minutes, 37230 % 60 = 30 seconds and 250 milliseconds.
std::string DateText(const uint8_t *ab)
{
    CXDateTime dt = As<CXDateTime>(ab);
    const DWORD ms = dt.dwMilliseconds();
    char sz[64];
    std::snprintf(sz, sizeof(sz), "%04d-%02d-%02d %02u:%02u:%02u.%03u", dt.Date().nYear(), dt.Date().nMonth(),
                  dt.Date().nDay(), ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return sz;
}

class GglPropertyShapesTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        // The frame keeps the address of m_call. Tests reset the recorder by assigning to it,
        // which leaves this pointer valid.
        m_frame.pCall = &m_call;
    }
    // The document and its root stay in members for TearDown to release, so a test may load only
    // once; a second call would overwrite both pointers. The returned element belongs to the test,
    // which releases it.
    ShapeEntry *Load(const char *pszXml)
    {
        m_pDoc = XmlParseText(U16(pszXml).c_str());
        m_pRoot = m_pDoc->GetNode(0);
        return static_cast<ShapeEntry *>(ShapeFactory(m_pRoot, XMLKIND_ELEMENT, nullptr, "e")->GetOuter());
    }
    void TearDown() override
    {
        if (m_pRoot)
            m_pRoot->Release();
        if (m_pDoc)
            m_pDoc->Release();
        XmlFixture::TearDown();
    }

    /* Reads one property through its getter: "code value". */
    template <DWORD Code, const char *Child> std::string Get(ShapeEntry *p)
    {
        // Clears the last answer, so a value left by an earlier read cannot pass for this one.
        m_call = RecordingCall();
        EXPECT_EQ((nGglChildGetter<Code, Child>(p->Native(), &m_frame, nullptr)), 200);
        char sz[80] = "";
        switch (Code) {
        case LANGCODE_TEXT: return "10 " + m_call.text;
        case LANGCODE_DATETIME: return "1a " + DateText(m_call.ab);
        case LANGCODE_BOOLEAN: std::snprintf(sz, sizeof(sz), "1 %d", As<int32_t>(m_call.ab)); break;
        case LANGCODE_INTEGER: std::snprintf(sz, sizeof(sz), "8 %d", As<int32_t>(m_call.ab)); break;
        // The cast makes the argument match %lld whichever type int64_t stands for on the
        // platform.
        case LANGCODE_LARGE: std::snprintf(sz, sizeof(sz), "9 %lld", (long long)As<int64_t>(m_call.ab)); break;
        case LANGCODE_REAL: std::snprintf(sz, sizeof(sz), "c %g", As<double>(m_call.ab)); break;
        }
        EXPECT_EQ(m_call.code, Code);
        return sz;
    }
    // Each Get clears the recorder and returns its own string, so the result does not depend on
    // the order in which the operands are evaluated.
    std::string All(ShapeEntry *p)
    {
        return Get<LANGCODE_TEXT, kT>(p) + " | " + Get<LANGCODE_DATETIME, kD>(p) + " | " + Get<LANGCODE_BOOLEAN, kB>(p) +
               " | " + Get<LANGCODE_INTEGER, kI>(p) + " | " + Get<LANGCODE_LARGE, kL>(p) + " | " +
               Get<LANGCODE_REAL, kR>(p);
    }

    IXXmlDocument *m_pDoc = nullptr;
    IXXmlNode *m_pRoot = nullptr;
    RecordingCall m_call;
    VmCallFrame m_frame{};
};

TEST_F(GglPropertyShapesTest, GettersOfLoadedAbsentAndSetValues)
{
    ShapeEntry *pLoaded = Load(kLoaded);
    // The padded capitals read as 1, and the hour stays 10: the +01:00 offset does not shift it.
    EXPECT_EQ(All(pLoaded),
              "10 Text | 1a 2009-03-05 10:00:00.000 | 1 1 | 8 -12 | 9 -9223372036854775808 | c 2.5");

    // Without a node no child exists, so each getter has to answer with its empty value: no text,
    // a zero date, or 0.
    ShapeEntry *pEmpty = static_cast<ShapeEntry *>(ShapeFactory(nullptr, XMLKIND_ELEMENT, nullptr, "e")->GetOuter());
    EXPECT_EQ(All(pEmpty), "10  | 1a 0000-00-00 00:00:00.000 | 1 0 | 8 0 | 9 0 | c 0");

    /* Each setter stores its value and queues one save; the getter then reads it back. */
    CXSharedString text;
    text.AssignN(u"Neu", -1);
    CXDateTime when;
    when.Set(2010, 5, 1, 10, 20, 30, 250);
    // The 7 comes back as 1 and is also written as 1, so any distinction between nonzero values is
    // lost in a boolean child. The fraction -0.125 is exact in binary, which keeps its text exact.
    const int32_t b = 7, n = 123456;
    const int64_t l = INT64_MAX;
    const double r = -0.125;
    CXError error(&gstComponentDesc);
    EXPECT_EQ((nGglChildSetter<LANGCODE_TEXT, kT>(pEmpty->Native(), &text, &m_frame, &error)), 1);
    EXPECT_EQ((nGglChildSetter<LANGCODE_DATETIME, kD>(pEmpty->Native(), &when, &m_frame, &error)), 1);
    EXPECT_EQ((nGglChildSetter<LANGCODE_BOOLEAN, kB>(pEmpty->Native(), &b, &m_frame, &error)), 1);
    EXPECT_EQ((nGglChildSetter<LANGCODE_INTEGER, kI>(pEmpty->Native(), &n, &m_frame, &error)), 1);
    EXPECT_EQ((nGglChildSetter<LANGCODE_LARGE, kL>(pEmpty->Native(), &l, &m_frame, &error)), 1);
    EXPECT_EQ((nGglChildSetter<LANGCODE_REAL, kR>(pEmpty->Native(), &r, &m_frame, &error)), 1);
    EXPECT_EQ(pEmpty->nSaves, 6);
    EXPECT_EQ(error.GetErrorId(), 0u);
    EXPECT_EQ(All(pEmpty),
              "10 Neu | 1a 2010-05-01 10:20:30.250 | 1 1 | 8 123456 | 9 9223372036854775807 | c -0.125");

    /* What the children write into the node the element is written to. */
    CXSharedString xml;
    // The element was made without a node, so it is given a fresh one to write into. That node
    // keeps its own name x, and no author appears because none was set.
    IXXmlDocument *pDoc = XmlParseText(u"<x/>");
    IXXmlNode *pRoot = pDoc->GetNode(0);
    ASSERT_EQ(pEmpty->WriteNode(pRoot, 0, &error), 1);
    ASSERT_EQ(XmlDocumentToText(pRoot, &xml, &error), 1);
    EXPECT_EQ(Bytes(xml), "<x><t>Neu</t><d>2010-05-01T10:20:30.250Z</d><b>1</b><i>123456</i>"
                          "<l>9223372036854775807</l><r>-0.125</r></x>");
    pRoot->Release();
    pDoc->Release();
    pEmpty->Release();
    pLoaded->Release();
}

TEST_F(GglPropertyShapesTest, AuthorObjectArrayAndAuteurRows)
{
    ShapeEntry *p = Load(kLoaded);
    /* The first author, with a reference for the machine. */
    m_call = RecordingCall();
    EXPECT_EQ(nGglChildObjectGetter<kAuthor>(p->Native(), &m_frame, nullptr), 200);
    EXPECT_EQ(m_call.code, DWORD(LANGCODE_OBJECT));
    IXLangVmFacing *pAuthor = As<IXLangVmFacing *>(m_call.ab);
    ASSERT_NE(pAuthor, nullptr);
    // Undoes the conversion made by NativeObject in steps: first back to the base the void pointer
    // stands for, then down to the derived type. Casting straight to gglAuteur could give a wrong
    // address.
    auto *pAuteur = static_cast<gglAuteur *>(static_cast<CXXmlLanguageParts *>(
        static_cast<CXLanguageObjectBase *>(pAuthor->NativeObject())));

    /* gglAuteur's rows read and write its name and e-mail; a change is its owner's save. */
    const STTypeDefRow *pRow = pGglTypeDef(GGLT_AUTEUR);
    ASSERT_NE(pRow, nullptr);
    // Stops the test here because the next two lines index rows 0 and 1.
    ASSERT_GE(pRow->nProperties, 2u);
    const STPropertyRow &name = pRow->pProperties[0];
    const STPropertyRow &email = pRow->pProperties[1];
    EXPECT_EQ(name.dwNumber, 0x156u);
    EXPECT_EQ(name.pfnSet1, nullptr);
    ASSERT_NE(name.pfnSet2, nullptr);
    m_call = RecordingCall();
    EXPECT_EQ(name.pfnGet(pAuthor->NativeObject(), &m_frame, nullptr), 200);
    EXPECT_EQ(m_call.text, "Ann");
    CXSharedString mail;
    mail.AssignN(u"ann@example.org", -1);
    CXError error(&gstComponentDesc);
    // The loaded author has only a name, so this write also has to create the email child, which
    // the lookup below confirms.
    EXPECT_EQ(email.pfnSet2(pAuthor->NativeObject(), &mail, &m_frame, &error), 1);
    EXPECT_EQ(p->nSaves, 1) << "the author's change is the entry's save";
    m_call = RecordingCall();
    email.pfnGet(pAuthor->NativeObject(), &m_frame, nullptr);
    EXPECT_EQ(m_call.text, "ann@example.org");
    EXPECT_EQ(pAuteur->GetChild("email", 0) != nullptr, true);
    // Gives back the reference the getter handed out. pAuteur points to the same object and is not
    // used after this.
    pAuthor->Release();

    /* An element without the child: no object. */
    ShapeEntry *pEmpty = static_cast<ShapeEntry *>(ShapeFactory(nullptr, XMLKIND_ELEMENT, nullptr, "e")->GetOuter());
    m_call = RecordingCall();
    nGglChildObjectGetter<kAuthor>(pEmpty->Native(), &m_frame, nullptr);
    EXPECT_EQ(As<IXLangVmFacing *>(m_call.ab), nullptr);

    /* The array accessor: a new view each call, empty (not null) without children. */
    using Authors = CXXmlArrayAdapter<gglAuteur, GGLT_AUTEUR, kAuthor>;
    // The accessor returns the view as an integer. The caller owns it and releases it below.
    auto *pItems = reinterpret_cast<IXVmArrayItems *>(nGglChildArrayAccessor<Authors>(p->Native(), &m_frame, nullptr));
    ASSERT_NE(pItems, nullptr);
    EXPECT_EQ(pItems->Count(), 2);
    auto *pNone = reinterpret_cast<IXVmArrayItems *>(nGglChildArrayAccessor<Authors>(pEmpty->Native(), &m_frame, nullptr));
    ASSERT_NE(pNone, nullptr);
    EXPECT_EQ(pNone->Count(), 0);
    pItems->Release();
    pNone->Release();
    pEmpty->Release();
    p->Release();
}

TEST_F(GglPropertyShapesTest, TextReadsLeaveNoStringBlocks)
{
    ShapeEntry *p = Load(kLoaded);
    m_call = RecordingCall();
    nGglChildGetter<LANGCODE_TEXT, kT>(p->Native(), &m_frame, nullptr);
    // Counted after one read, so blocks that a first read may set up are already included. A leak
    // of a single block per read would then show as 1000 more.
    const long nBefore = Vm().LiveStringBlocks();
    for (int i = 0; i < 1000; ++i)
        nGglChildGetter<LANGCODE_TEXT, kT>(p->Native(), &m_frame, nullptr);
    EXPECT_EQ(Vm().LiveStringBlocks(), nBefore);
    p->Release();
}

} // namespace
