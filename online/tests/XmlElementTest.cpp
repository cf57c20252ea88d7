/*
 * The value elements on the stand-in machine's documents: node text to value to written text,
 * the ISO 8601 codec (checked against Python's datetime.fromisoformat where Python reads the
 * same text), the rel table, the value a node holds for each kind of element, presence, and
 * what Commit and WriteNode write (read in the manager's node log).
 */
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

// Each test parses a small document and binds elements to its nodes. The fixture holds one
// reference each on the document, the root and the first child, and the tests release the elements
// they make themselves.
class XmlElementTest : public XmlFixture {
protected:
    /* The document "<r>inner</r>", its root and the root's first element child. */
    void Load(const std::string &inner)
    {
        // The inner text goes into the document as raw XML, so a case writes its own escapes: "a
        // &amp; b" in a table is the node text "a & b". The gd prefix is declared for any case
        // that uses it.
        m_pDoc = XmlParseText(U16("<r xmlns:gd='urn:gd'>" + inner + "</r>").c_str());
        // A fatal assertion leaves only this helper, not the test that called it; the root and
        // child pointers are then not set by this call.
        ASSERT_NE(m_pDoc, nullptr) << inner;
        m_pRoot = m_pDoc->GetNode(0);
        // Null when the root has no child, so a test that uses the child must pass at least one
        // element.
        m_pChild = m_pRoot ? m_pRoot->GetChild(0) : nullptr;
    }
    // Drops the nodes before the document and clears the pointers. Tests that loop over cases call
    // it after each one, because Load overwrites the pointers without releasing what they held.
    void TearDownDocument()
    {
        for (IXXmlNode *p : {m_pChild, m_pRoot})
            if (p)
                p->Release();
        if (m_pDoc)
            m_pDoc->Release();
        // Cleared so that a second call does nothing: after a looping test, TearDown comes here
        // again with the last case already released.
        m_pChild = m_pRoot = nullptr;
        m_pDoc = nullptr;
    }
    void TearDown() override
    {
        // The nodes go first, while the base fixture is still set up.
        TearDownDocument();
        XmlFixture::TearDown();
    }

    IXXmlDocument *m_pDoc = nullptr;
    IXXmlNode *m_pRoot = nullptr;
    IXXmlNode *m_pChild = nullptr;
};

// Asks the element which classes it has and returns the pointer under one slot. The cast checks
// nothing at run time, so T has to be the class that belongs to nSlot. The info starts zeroed, so
// a slot that QueryClass leaves alone gives null.
template <typename T> T *As(IXXmlElement *pElement, int nSlot)
{
    CXXmlNodeInfo info{};
    pElement->QueryClass(&info);
    return static_cast<T *>(info.apSlots[nSlot]);
}

// Takes each text through the whole path: parse, bind by factory, read the value, write it again.
// The integer reader takes what leads the text ("12abc" gives 12, "abc" gives 0), while the 64-bit
// and real readers want the whole text to be a number and otherwise leave the element absent.
TEST_F(XmlElementTest, ValueElementsReadAndWriteTheirTexts)
{
    const std::string digits500(500, '7');
    // The text is XML source and written is the expected output. "<absent>" is a marker, not a
    // text: it means the element must report itself absent, and its text is then not compared. The
    // padded rows sit on the limits: "2.5" with 96 zeros is 99 characters and reads, with 97 it is
    // 100 and does not; 124 spaces and "42 " make 127 bytes, 125 spaces make 128.
    struct Case {
        PFN_XML_FACTORY pfnFactory;
        int nSlot;
        std::string text;
        std::string written;
    } const cases[] = {
        {XmlIntegerFactory, XMLCLASS_INTEGER, "  TRUE ", "1"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "false", "0"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "12abc", "12"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "abc", "0"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "-42", "-42"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "  1000037 ", "1000037"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "0true", "0"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, " True", "1"},
        {XmlBooleanFactory, XMLCLASS_BOOLEAN, "1", "1"},
        {XmlBooleanFactory, XMLCLASS_BOOLEAN, "true", "1"},
        {XmlBooleanFactory, XMLCLASS_BOOLEAN, "False", "0"},
        {XmlRealFactory, XMLCLASS_REAL, "2.5", "2.5"},
        {XmlRealFactory, XMLCLASS_REAL, "-0.125e1", "-1.25"},
        /* A real is written in the shortest text that reads back as it. */
        {XmlRealFactory, XMLCLASS_REAL, "0.0003125", "0.0003125"},
        {XmlRealFactory, XMLCLASS_REAL, "1e-7", "1e-07"},
        {XmlRealFactory, XMLCLASS_REAL, "123456789.123456789", "123456789.12345679"},
        /* A text that is no number, or no 64-bit integer, reads as no value. */
        {XmlRealFactory, XMLCLASS_REAL, "f/2.8", "<absent>"},
        {XmlRealFactory, XMLCLASS_REAL, "NaN", "<absent>"},
        {XmlRealFactory, XMLCLASS_REAL, "1e400", "<absent>"},
        {XmlRealFactory, XMLCLASS_REAL, "2,8", "<absent>"},
        {XmlInt64Factory, XMLCLASS_INT64, "1e3", "<absent>"},
        {XmlInt64Factory, XMLCLASS_INT64, "99999999999999999999", "<absent>"},
        {XmlInt64Factory, XMLCLASS_INT64, "9223372036854775808", "<absent>"},
        {XmlInt64Factory, XMLCLASS_INT64, " +12 ", "12"},
        {XmlInt64Factory, XMLCLASS_INT64, "-9223372036854775808", "-9223372036854775808"},
        {XmlInt64Factory, XMLCLASS_INT64, "9223372036854775807", "9223372036854775807"},
        {XmlStringFactory, XMLCLASS_STRING, "a &amp; b", "a & b"},
        {XmlStringFactory, XMLCLASS_STRING, "", ""},
        {XmlDateTimeFactory, XMLCLASS_DATETIME, "2010-05-01T10:20:30.250Z", "2010-05-01T10:20:30.250Z"},
        /* 500 digits: more than the readers take (99 characters), never read past. */
        {XmlRealFactory, XMLCLASS_REAL, digits500, "<absent>"},
        {XmlInt64Factory, XMLCLASS_INT64, digits500, "<absent>"},
        /* Either side of the texts decoded on the stack (under 128 bytes), and texts that are
         * not ASCII. */
        {XmlIntegerFactory, XMLCLASS_INTEGER, std::string(124, ' ') + "42 ", "42"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, std::string(125, ' ') + "42 ", "42"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, std::string(200, ' ') + "true", "1"},
        {XmlRealFactory, XMLCLASS_REAL, "2.5" + std::string(96, '0'), "2.5"},
        {XmlRealFactory, XMLCLASS_REAL, "2.5" + std::string(97, '0'), "<absent>"},
        {XmlRealFactory, XMLCLASS_REAL, "2.5" + std::string(125, '0'), "<absent>"},
        {XmlRealFactory, XMLCLASS_REAL, "2.5\xc3\xa9", "<absent>"},
        {XmlIntegerFactory, XMLCLASS_INTEGER, "\xef\xbc\x94\xef\xbc\x92", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Load("<v>" + c.text + "</v>");
        IXXmlElement *pElement = c.pfnFactory(m_pChild, XMLKIND_ELEMENT, nullptr, "v");
        ASSERT_NE(pElement, nullptr);
        // The element must also answer for the class its factory stands for, not only produce the
        // right text.
        ASSERT_NE(As<CXXmlValueElement>(pElement, c.nSlot), nullptr);
        EXPECT_EQ(pElement->IsAbsent(), c.written == "<absent>" ? 1 : 0);
        // An element bound to an existing node is not new, even when its text could not be read.
        EXPECT_EQ(pElement->IsNew(), 0);
        if (c.written != "<absent>") {
            EXPECT_EQ(TextOf(pElement), c.written);
        }
        pElement->Release();
        TearDownDocument();
    }
}

// Checks the codec twice: against the values in the table, and against Python for the rows it can
// read. The table alone decides the rows that must fail and those where the two readers differ,
// such as "2010-05-01Z".
TEST_F(XmlElementTest, IsoDateTimesReadAsPythonReadsThemAndWriteBack)
{
    struct Case {
        const char *pszText;
        bool bPython;  /* Python's fromisoformat reads it too */
        // In the order day, month, year, milliseconds of the day, zone hours, zone minutes, date
        // only. 10:20:30.250 is 37230 seconds and 250 ms, so 37230250. The zone has the opposite
        // sign of the text: "+02:00" is -2 and "-05:30" is 5 and 30. An empty initializer is all
        // zeros, which is what a failed read must leave.
        STXmlDateTime expected;
        const char *pszWritten; /* null: not checked */
    } const cases[] = {
        {"2010-05-01T10:20:30.250Z", true, {1, 5, 2010, 37230250, 0, 0, 0}, "2010-05-01T10:20:30.250Z"},
        {"2010-05-01T10:20:30.000+02:00", true, {1, 5, 2010, 37230000, -2, 0, 0}, "2010-05-01T10:20:30.000+02:00"},
        {"2010-05-01T10:20:30+02:00", true, {1, 5, 2010, 37230000, -2, 0, 0}, nullptr},
        {"2010-05-01T10:20:30.5Z", true, {1, 5, 2010, 37230500, 0, 0, 0}, nullptr},
        {"2010-05-01T10:20:30.123456Z", true, {1, 5, 2010, 37230123, 0, 0, 0}, nullptr},
        {"2010-05-01T10:20:30.000-05:30", true, {1, 5, 2010, 37230000, 5, 30, 0}, "2010-05-01T10:20:30.000-05:30"},
        {"2010-05-01", true, {1, 5, 2010, 0, 0, 0, 1}, "2010-05-01Z"},
        {"2010-05-01Z", false, {1, 5, 2010, 0, 0, 0, 1}, "2010-05-01Z"},
        {"2010-13-01T10:20:30Z", false, {}, nullptr},
        {"2010-02-30", false, {}, nullptr},
        {"2010-05-01T25:00:00Z", false, {}, nullptr},
        {"2010-05-01T10:20:30+99:00", false, {}, nullptr},
        {"garbage", false, {}, nullptr},
        {"", false, {}, nullptr},
    };
    // One Python process reads all marked texts in table order and prints one line for each, so
    // the lines can be matched to the rows by counting.
    std::string script = "import datetime\nfor t in [";
    for (const Case &c : cases)
        if (c.bPython)
            script += std::string("'") + c.pszText + "',";
    // Milliseconds are cut, not rounded, as the codec does: 123456 microseconds become 123. The
    // offset is printed in minutes, so "+02:00" gives 120, and a text without a zone gives 0.
    script += "]:\n d = datetime.datetime.fromisoformat(t)\n o = d.utcoffset()\n"
              " z = int(o.total_seconds() // 60) if o is not None else 0\n"
              " print(d.year, d.month, d.day, (d.hour*3600+d.minute*60+d.second)*1000+d.microsecond//1000, z)\n";
    std::vector<std::string> python;
    // Without the interpreter the list stays empty and the comparison below is skipped; the table
    // values are checked all the same.
    if (access("/usr/bin/python3", X_OK) == 0) {
        // The script holds quotes and line breaks. Passed in the environment and expanded inside
        // double quotes, it reaches Python as one argument that the shell does not parse again.
        setenv("KP_ORACLE", script.c_str(), 1);
        FILE *pPipe = popen("/usr/bin/python3 -c \"$KP_ORACLE\"", "r");
        ASSERT_NE(pPipe, nullptr);
        char line[256];
        // fgets keeps the line break, which is why the text built for comparison ends with one
        // too.
        while (fgets(line, sizeof(line), pPipe))
            python.emplace_back(line);
        // A text that Python refuses raises an exception, ends the script with a nonzero status
        // and fails here.
        EXPECT_EQ(pclose(pPipe), 0);
    }
    // Counts the Python rows only, so it must advance for exactly the rows that went into the
    // script.
    size_t nPython = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszText);
        STXmlDateTime v{};
        v.nYear = 77; /* cleared by every read */
        // The test judges a read by the fields alone, so a rejected text has to show as zeros.
        ParseIsoDateTime(U16(c.pszText).c_str(), &v);
        EXPECT_EQ(v.nYear, c.expected.nYear);
        EXPECT_EQ(v.nMonth, c.expected.nMonth);
        EXPECT_EQ(v.nDay, c.expected.nDay);
        EXPECT_EQ(v.dwMilliseconds, c.expected.dwMilliseconds);
        EXPECT_EQ(v.nZoneHours, c.expected.nZoneHours);
        EXPECT_EQ(v.nZoneMinutes, c.expected.nZoneMinutes);
        EXPECT_EQ(v.bDateOnly, c.expected.bDateOnly);
        if (c.pszWritten) {
            CXSharedString text;
            ASSERT_EQ(FormatIsoDateTime(v, &text), 0);
            EXPECT_EQ(Narrow(text.pszText()), c.pszWritten);
        }
        if (c.bPython && nPython < python.size()) {
            /* Python's offset is the text's; ours has the opposite sign. */
            std::ostringstream ours;
            // Negating the zone gives Python's sign: -2 hours becomes 120, and 5 hours 30 minutes
            // becomes -330. The int casts make month and day print as numbers even if the fields
            // are of a character type.
            ours << v.nYear << ' ' << int(v.nMonth) << ' ' << int(v.nDay) << ' ' << v.dwMilliseconds << ' '
                 << -(v.nZoneHours * 60 + v.nZoneMinutes) << '\n';
            EXPECT_EQ(ours.str(), python[nPython]);
            ++nPython;
        }
    }
    /* The offsets the reading accepts go back as read, +13:00 and +14:00 included (written as
     * "Z" they moved the time by 13 or 14 hours); hours outside -14..14 are written as "Z". */
    STXmlDateTime far{1, 5, 2010, 0, -13, 0, 0};
    CXSharedString text;
    ASSERT_EQ(FormatIsoDateTime(far, &text), 0);
    EXPECT_EQ(Narrow(text.pszText()), "2010-05-01T00:00:00.000+13:00");
    // A positive stored zone is behind UTC, so 14 is written as "-14:00". The clock time is
    // written as stored, not shifted by the zone.
    far.nZoneHours = 14;
    ASSERT_EQ(FormatIsoDateTime(far, &text), 0);
    EXPECT_EQ(Narrow(text.pszText()), "2010-05-01T00:00:00.000-14:00");
    far.nZoneHours = 15;
    ASSERT_EQ(FormatIsoDateTime(far, &text), 0);
    EXPECT_EQ(Narrow(text.pszText()), "2010-05-01T00:00:00.000Z");
}

// Reading ignores case and writing gives the table's own spelling. A URI outside the table, or an
// index without an entry, is refused with the same error.
TEST_F(XmlElementTest, RelAttributeUsesItsTable)
{
    // Taken from the table, so the test holds no copy of the URI that could drift from it.
    const std::string home = Narrow(pszXmlRelText(1));
    std::string upper = home;
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    Load("<v rel='" + upper + "'/>");
    IXXmlElement *pRel = XmlRelFactory(m_pChild, XMLKIND_ATTRIBUTE, nullptr, "rel");
    ASSERT_NE(pRel, nullptr);
    auto *pValue = As<CXXmlRelAttribute>(pRel, XMLCLASS_REL);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->m_value, 1);
    EXPECT_EQ(TextOf(pRel), home);

    CXError error(&gstComponentDesc);
    // A refused text returns 0, sets the error and leaves the earlier value 1 in place.
    EXPECT_EQ(pRel->SetText(u"http://example.invalid/#nothing", &error), 0);
    EXPECT_EQ(error.GetState() != ERROR_STATE_CLEAR, true);
    EXPECT_EQ(error.GetErrorId(), 600054u);
    EXPECT_EQ(pValue->m_value, 1);

    // Set on the field directly, since SetText would not let an unknown value in; this reaches the
    // failure on the writing side.
    pValue->m_value = 17;
    // A fresh error object, so that the id checked below comes from GetText and not from the
    // refused SetText above.
    CXError writeError(&gstComponentDesc);
    CXSharedString text;
    EXPECT_EQ(pRel->GetText(&text, &writeError), 0);
    EXPECT_EQ(writeError.GetErrorId(), 600054u);
    pRel->Release();
}

// Where a value comes from depends on the kind and the factory: the element's text or CDATA, the
// named attribute, the value attribute, or href for a group membership. When a child element comes
// before the text, the value is empty, so "tail" is not picked up.
TEST_F(XmlElementTest, NodeValuesFollowTheKindOfElementAndNode)
{
    struct Case {
        std::string inner;
        PFN_XML_FACTORY pfnFactory;
        int nKind;
        bool bTextChild; /* bind the first child node of the first element instead */
        const char *pszName;
        std::string expected;
    } const cases[] = {
        {"<v>text</v>", XmlStringFactory, XMLKIND_ELEMENT, false, "v", "text"},
        {"<v><![CDATA[<cd>]]></v>", XmlStringFactory, XMLKIND_ELEMENT, false, "v", "<cd>"},
        {"<v><w>inner</w>tail</v>", XmlStringFactory, XMLKIND_ELEMENT, false, "v", ""},
        {"<v/>", XmlStringFactory, XMLKIND_ELEMENT, false, "v", ""},
        {"<v a='attr'>text</v>", XmlStringFactory, XMLKIND_ATTRIBUTE, false, "a", "attr"},
        {"<v>own</v>", XmlStringFactory, XMLKIND_ELEMENT, true, "v", "own"},
        {"<v value='vv' href='hh'>t</v>", XmlStringValueAttributeFactory, XMLKIND_ELEMENT, false, "v", "vv"},
        {"<v value='vv' href='hh'>t</v>", XmlGroupMembershipFactory, XMLKIND_ELEMENT, false, "v", "hh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inner);
        Load(c.inner);
        // GetChild hands out a reference that this case has to release. In the other cases this is
        // the fixture's own pointer, which TearDownDocument releases.
        IXXmlNode *pNode = c.bTextChild ? m_pChild->GetChild(0) : m_pChild;
        IXXmlElement *pElement = c.pfnFactory(pNode, c.nKind, nullptr, c.pszName);
        ASSERT_NE(pElement, nullptr);
        CXXmlNodeInfo info{};
        pElement->QueryClass(&info);
        CXSharedString value;
        // GetNodeValue belongs to the value element class and not to the interface the factories
        // return, hence the cast.
        auto *pValue = dynamic_cast<CXXmlValueElement *>(pElement);
        ASSERT_NE(pValue, nullptr);
        pValue->GetNodeValue(&value);
        EXPECT_EQ(Bytes(value), c.expected);
        // The raw node value and the text written from the parsed value must agree for string
        // elements.
        EXPECT_EQ(TextOf(pElement), c.expected);
        pElement->Release();
        if (c.bTextChild)
            pNode->Release();
        TearDownDocument();
    }
    /* Without a node: empty. */
    IXXmlElement *pFree = XmlStringFactory(nullptr, XMLKIND_ELEMENT, nullptr, "v");
    CXSharedString value;
    dynamic_cast<CXXmlValueElement *>(pFree)->GetNodeValue(&value);
    // The string is null here, which is more than having no characters.
    EXPECT_TRUE(value.bIsNull());
    pFree->Release();
}

// With no node there is nothing that could be missing or fail to parse, so the element is present
// and new and holds its type's zero value. An absent element, by contrast, comes from a node whose
// text cannot be read.
TEST_F(XmlElementTest, FactoriesWithoutANodeMakePresentEmptyValues)
{
    struct Case {
        PFN_XML_FACTORY pfnFactory;
        const char *pszWritten;
    } const cases[] = {
        {XmlStringFactory, ""}, {XmlIntegerFactory, "0"}, {XmlBooleanFactory, "0"}, {XmlRealFactory, "0"},
        {XmlInt64Factory, "0"}, {XmlRelFactory, ""}, {XmlDateTimeFactory, "0000-00-00T00:00:00.000Z"},
    };
    for (const Case &c : cases) {
        IXXmlElement *pElement = c.pfnFactory(nullptr, XMLKIND_ELEMENT, nullptr, "x");
        ASSERT_NE(pElement, nullptr);
        EXPECT_EQ(pElement->IsAbsent(), 0) << c.pszWritten;
        EXPECT_EQ(pElement->IsNew(), 1);
        EXPECT_EQ(TextOf(pElement), c.pszWritten);
        CXError error(&gstComponentDesc);
        EXPECT_EQ(pElement->Commit(&error), 0); /* unbound */
        pElement->Release();
    }
}

/* A getter reads a value through ValueOfClass instead of a class search: it must answer for
 * exactly the elements the search finds (subclasses included), with the value the class holds. */
TEST_F(XmlElementTest, ValueOfClassAnswersWhereTheClassSearchDoes)
{
    // Includes the factories whose elements have none of the four value classes or derive from
    // one, so both a wrong answer and a missing one show up.
    const PFN_XML_FACTORY factories[] = {
        XmlStringFactory, XmlDateTimeFactory, XmlIntegerFactory, XmlBooleanFactory, XmlRealFactory,
        XmlInt64Factory, XmlRelFactory, XmlStringValueAttributeFactory, XmlGroupMembershipFactory,
        XmlIntegerValueAttributeFactory, XmlBooleanValueAttributeFactory, XmlLinkFactory, XmlTextConstructFactory,
    };
    for (PFN_XML_FACTORY pfnFactory : factories) {
        IXXmlElement *pElement = pfnFactory(nullptr, XMLKIND_ELEMENT, nullptr, "x");
        ASSERT_NE(pElement, nullptr);
        CXXmlElement *pBase = static_cast<CXXmlElement *>(pElement);
        // The casts are an independent way to find the class. A subclass passes the cast to its
        // base, so ValueOfClass has to answer for it as well.
        auto *pDate = dynamic_cast<CXXmlDateTimeElement *>(pBase);
        auto *pInteger = dynamic_cast<CXXmlIntegerElement *>(pBase);
        auto *pReal = dynamic_cast<CXXmlRealElement *>(pBase);
        auto *pInt64 = dynamic_cast<CXXmlInt64Element *>(pBase);
        // Compares addresses: the answer has to be the element's own field, not a copy, and null
        // when the class is not there.
        EXPECT_EQ(pBase->ValueOfClass(XMLCLASS_DATETIME), pDate ? &pDate->m_value : nullptr);
        EXPECT_EQ(pBase->ValueOfClass(XMLCLASS_INTEGER), pInteger ? &pInteger->m_value : nullptr);
        EXPECT_EQ(pBase->ValueOfClass(XMLCLASS_REAL), pReal ? &pReal->m_value : nullptr);
        EXPECT_EQ(pBase->ValueOfClass(XMLCLASS_INT64), pInt64 ? &pInt64->m_value : nullptr);
        // Holds for string elements too: their value is not offered through this call.
        EXPECT_EQ(pBase->ValueOfClass(XMLCLASS_STRING), nullptr);
        pElement->Release();
    }
}

// A URI the table does not have leaves the bound element absent. The clone has no node and so
// counts as present and new, whatever the source was.
TEST_F(XmlElementTest, FailedReadsKeepValueAndFlagAndClonesArePresent)
{
    Load("<v rel='urn:unknown'/>");
    IXXmlElement *pRel = XmlRelFactory(m_pChild, XMLKIND_ATTRIBUTE, nullptr, "rel");
    ASSERT_NE(pRel, nullptr);
    EXPECT_EQ(pRel->IsAbsent(), 1);
    IXXmlElement *pClone = pRel->CloneInto(nullptr);
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(pClone->IsAbsent(), 0);
    EXPECT_EQ(pClone->IsNew(), 1);
    pClone->Release();

    /* An absent rel commits nothing: the node keeps its URI. */
    Vm().ClearLogs();
    CXError error(&gstComponentDesc);
    // Returns 0 for nothing written. Writing an empty or default value here would destroy a URI
    // that the table merely does not know.
    EXPECT_EQ(pRel->Commit(&error), 0);
    EXPECT_TRUE(NodeWrites().empty());
    EXPECT_STREQ(m_pChild->GetAttribute("rel"), "urn:unknown");
    pRel->Release();
}

// Three elements share one node: its text, its value attribute and its rel. Each compares with
// what it read and writes only its own part when that has changed.
TEST_F(XmlElementTest, CommitWritesOnlyChangedValuesAndWriteNodeBinds)
{
    Load("<v value='old' rel='" + Narrow(pszXmlRelText(3)) + "'>same</v>");
    IXXmlElement *pText = XmlStringFactory(m_pChild, XMLKIND_ELEMENT, nullptr, "v");
    IXXmlElement *pAttr = XmlStringValueAttributeFactory(m_pChild, XMLKIND_ELEMENT, nullptr, "v");
    IXXmlElement *pRel = XmlRelFactory(m_pChild, XMLKIND_ATTRIBUTE, nullptr, "rel");
    ASSERT_TRUE(pText && pAttr && pRel);
    CXError error(&gstComponentDesc);
    Vm().ClearLogs();

    EXPECT_EQ(pText->Commit(&error), 0); /* unchanged */
    EXPECT_TRUE(NodeWrites().empty());
    EXPECT_EQ(pAttr->Commit(&error), 0); /* unchanged: the server's text stays */
    EXPECT_TRUE(NodeWrites().empty());
    ASSERT_EQ(pAttr->SetText(u"newer", &error), 1);
    EXPECT_EQ(pAttr->Commit(&error), 1); /* changed: through operation 12 */
    // Log entries are the operation number, the name and the text. The attribute value is written
    // by 12, the element text by 22 and the rel by 39.
    EXPECT_EQ(NodeWrites(), (std::vector<std::string>{"12 value=newer"}));

    Vm().ClearLogs();
    ASSERT_EQ(pText->SetText(u"new", &error), 1);
    ASSERT_EQ(pRel->SetText(pszXmlRelText(1), &error), 1);
    EXPECT_EQ(pText->Commit(&error), 1);
    EXPECT_EQ(pRel->Commit(&error), 1);
    // The order is that of the two Commit calls; the log was cleared, so the earlier attribute
    // write is not in it.
    EXPECT_EQ(NodeWrites(), (std::vector<std::string>{"22 v=new", "39 rel=" + Narrow(pszXmlRelText(1))}));

    /* WriteNode with attach binds the node it wrote. */
    IXXmlElement *pFree = XmlStringFactory(nullptr, XMLKIND_ELEMENT, nullptr, "w");
    IXXmlNode *pTarget = nullptr;
    ASSERT_EQ(m_pRoot->CreateChildElement("w", &pTarget), 1);
    ASSERT_EQ(pFree->SetText(u"x<y", &error), 1);
    // Without attach the text goes into the node but the element stays new, so it could be written
    // to another node as well.
    EXPECT_EQ(pFree->WriteNode(pTarget, 0, &error), 1);
    EXPECT_EQ(pFree->IsNew(), 1);
    EXPECT_EQ(pFree->WriteNode(pTarget, 1, &error), 1);
    EXPECT_EQ(pFree->IsNew(), 0);
    // Binding also takes the written text as the known one, so there is nothing left to commit.
    EXPECT_EQ(pFree->Commit(&error), 0);
    pTarget->Release();
    for (IXXmlElement *p : {pText, pAttr, pRel, pFree})
        p->Release();
}

} // namespace
