/*
 * The component's use of the framework XML manager: one manager, made again after a refusal or
 * after the service object's end; a node turned into a UTF-8 document of its own (read back by
 * Python's xml.etree with its namespaces resolved); an element serialised under a root; the
 * escaping text writers of SOAP bodies; multi-line texts to and from lists; image MIME types.
 */
#include "GglComponentProxy.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

class FrameworkXmlTest : public XmlFixture {};

// Asks for the log size with a null buffer, sizes the vector, then fetches the entries. It counts
// requests since the last ClearLogs, refused ones included, and checks that each asks for the same
// class by name and number.
int ManagerRequests()
{
    std::vector<STVmFactoryCall> calls(size_t(VmFixture::Vm().GetFactoryLog(nullptr, 0)));
    calls.resize(size_t(VmFixture::Vm().GetFactoryLog(calls.data(), int(calls.size()))));
    int n = 0;
    for (const STVmFactoryCall &call : calls) {
        EXPECT_EQ(call.nSlot, 14);
        EXPECT_EQ(call.dwClass, 10u);
        EXPECT_EQ(call.dwModule, 4u);
        EXPECT_EQ(call.dwVersion, 8u);
        EXPECT_EQ(call.dwCallerModule, 60u);
        EXPECT_EQ(std::u16string(call.szName), u"GestionnaireXML");
        ++n;
    }
    return n;
}

TEST_F(FrameworkXmlTest, TheManagerIsMadeOnceAgainAfterARefusalAndAfterTheEnd)
{
    Vm().ClearLogs();
    for (int i = 0; i < 3; ++i) {
        IXXmlDocument *pDoc = XmlParseText(u"<a/>");
        ASSERT_NE(pDoc, nullptr);
        pDoc->Release();
    }
    EXPECT_EQ(ManagerRequests(), 1);

    // The manager must go first: while one is held, a parse asks the machine for nothing, and the
    // refusal would never be met.
    ShutdownXmlManager();
    Vm().ClearLogs();
    Xml().RefuseXml(TRUE);
    EXPECT_EQ(XmlParseText(u"<a/>"), nullptr);
    EXPECT_EQ(GetXmlManager(nullptr), nullptr);
    Xml().RefuseXml(FALSE);
    IXXmlDocument *pDoc = XmlParseText(u"<a/>");
    ASSERT_NE(pDoc, nullptr);
    pDoc->Release();
    // Three requests: the refused parse, the refused GetXmlManager and the parse that succeeds. A
    // refusal is not remembered, so each attempt asks again.
    EXPECT_EQ(ManagerRequests(), 3);

    /* The service object's slot 29 shuts it down; the next parse makes a new one. */
    CXGglComponentProxy *pProxy = CXGglComponentProxy::Create();
    ASSERT_NE(pProxy, nullptr);
    // Cleared after Create, so the log read below holds only what Forward29 causes.
    Vm().ClearLogs();
    pProxy->Forward29(0, 0);
    std::vector<STVmXmlCall> log = XmlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].nObject, VMXML_MANAGER);
    EXPECT_EQ(log[0].nSlot, 6);
    EXPECT_EQ(Xml().LiveXmlObjects(), 0);
    pDoc = XmlParseText(u"<a/>");
    ASSERT_NE(pDoc, nullptr);
    pDoc->Release();
    EXPECT_EQ(ManagerRequests(), 1);
    pProxy->Destroy();
}

TEST_F(FrameworkXmlTest, ANodeBecomesADocumentOfItsOwn)
{
    // Both namespaces are declared on the feed, not on the entry. The entry's own text must
    // therefore carry the declarations, or Python could not resolve its tags.
    IXXmlDocument *pDoc = XmlParseText(U16("<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='urn:gd'>"
                                           "<entry><id>1</id><gd:email address='\xC3\xA9@x'/></entry></feed>")
                                           .c_str());
    ASSERT_NE(pDoc, nullptr);
    IXXmlNode *pRoot = pDoc->GetNode(0);
    IXXmlNode *pEntry = pRoot->GetChild(0);
    CXSharedString text;
    CXError error(&gstComponentDesc);
    ASSERT_EQ(XmlDocumentToText(pEntry, &text, &error), 1);
    const std::string utf8 = Bytes(text);
    // The text starts at the element itself, with no XML declaration or byte order mark before it.
    EXPECT_EQ(utf8.compare(0, 6, "<entry"), 0) << utf8;
    if (access("/usr/bin/python3", X_OK) == 0) {
        char szPath[] = "/tmp/kpxmlentryXXXXXX";
        const int fd = mkstemp(szPath);
        ASSERT_GE(fd, 0);
        close(fd);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before Python opens the file.
        std::ofstream(szPath, std::ios::binary) << utf8;
        // The accented letter is passed as a Python escape and only the result of the comparison
        // is printed, which keeps command and output in ASCII whatever the locale.
        const std::string command = std::string("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
                                                "r = E.parse(sys.argv[1]).getroot(); "
                                                "print(r.tag, [c.tag for c in r], r[1].get('address') == '\\u00e9@x')\" ") +
                                    szPath;
        FILE *pPipe = popen(command.c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        char line[512] = {};
        ASSERT_NE(fgets(line, sizeof(line), pPipe), nullptr);
        EXPECT_EQ(pclose(pPipe), 0);
        EXPECT_STREQ(line, "{http://www.w3.org/2005/Atom}entry ['{http://www.w3.org/2005/Atom}id', '{urn:gd}email'] "
                           "True\n");
        std::remove(szPath);
    }
    /* A null node: empty, and the output released first. */
    EXPECT_EQ(XmlDocumentToText(nullptr, &text, &error), 0);
    // The string still held the entry from the call above, so a null here shows that the output is
    // reset even when there is no node.
    EXPECT_TRUE(text.bIsNull());
    EXPECT_EQ(error.GetState(), DWORD(ERROR_STATE_CLEAR));
    pEntry->Release();
    pRoot->Release();
    pDoc->Release();
}

TEST_F(FrameworkXmlTest, SerialisedElementsAndWritersEscapeTheirTexts)
{
    IXXmlElement *pAuthor = XmlStringFactory(nullptr, XMLKIND_ELEMENT, nullptr, "Name");
    CXError error(&gstComponentDesc);
    ASSERT_EQ(pAuthor->SetText(u"a<b", &error), 1);
    CXXmlTextOutput output;
    // Text placed beforehand shows that serialising appends to the output instead of replacing it.
    output.text.Assign(u"<x>");
    EXPECT_EQ(XmlSerializeBoundElement(&output, "records", pAuthor), 1);
    EXPECT_EQ(std::u16string(output.text.Text()), u"<x><records>a&lt;b</records>");
    pAuthor->Release();

    // U+0001 is not allowed in XML 1.0 and a lone surrogate is no character, so both become
    // U+FFFD. A tab and a complete surrogate pair pass unchanged.
    struct Case {
        const char16_t *pszText;
        const char16_t *pszExpected;
    } const cases[] = {
        {u"a<b&c", u"<n>a&lt;b&amp;c</n>"},
        {u"x>y", u"<n>x&gt;y</n>"},
        {u"\x0001z\x0009", u"<n>\xFFFDz\x0009</n>"},
        {u"\xD800!", u"<n>\xFFFD!</n>"},
        {u"\xD83D\xDE00", u"<n>\xD83D\xDE00</n>"},
        {u"", u"<n></n>"},
    };
    for (const Case &c : cases) {
        CXXmlTextOutput out;
        XmlWriteTextElement(&out, u"n", c.pszText);
        EXPECT_EQ(std::u16string(out.text.Text()), c.pszExpected);
    }
    CXXmlTextOutput shared;
    XmlWriteSharedTextElement(&shared, u"n", nullptr);
    EXPECT_EQ(std::u16string(shared.text.Text()), u"<n></n>");
    CXXmlTextOutput date;
    // 37230250 is milliseconds since midnight: 36000000 for 10 hours, 1200000 for 20 minutes,
    // 30000 for 30 seconds. The remaining 250 are dropped, and the -2 leaves no trace in the text.
    XmlWriteDateTimeElement(&date, u"d", STXmlDateTime{1, 5, 2010, 37230250, -2, 0, 0});
    EXPECT_EQ(std::u16string(date.text.Text()), u"<d>2010-05-01T10:20:30</d>");
}

TEST_F(FrameworkXmlTest, MultiLineTextsAndLists)
{
    // Only CR LF separates pieces: a lone LF stays inside its piece, a trailing CR LF yields a
    // last empty piece, and an empty text yields no piece at all.
    struct Case {
        const char16_t *pszText;
        std::vector<std::string> pieces;
    } const cases[] = {
        {u"a\r\nb\r\n", {"a", "b", ""}},
        {u"", {}},
        {u"one", {"one"}},
        {u"x\ny\r\nz", {"x\ny", "z"}},
    };
    for (const Case &c : cases) {
        CXXmlElementList *pList = CXXmlElementList::Create("id", nullptr);
        pList->AddRef();
        AddLinesAsElements(c.pszText, pList);
        std::vector<std::string> pieces;
        for (DWORD i = 0; i < pList->Count(); ++i)
            pieces.push_back(TextOf(pList->At(i)));
        EXPECT_EQ(pieces, c.pieces);
        pList->Release();
    }
    CXXmlElementList *pList = CXXmlElementList::Create("id", nullptr);
    pList->AddRef();
    AddLinesAsElements(u"a\r\nb\r\nc", pList);
    CXSharedString joined;
    // Here 0 comes with a filled output, unlike XmlDocumentToText, where 1 does. The separator
    // goes between pieces only, so none follows "c".
    ASSERT_EQ(JoinTexts(pList, &joined), 0);
    EXPECT_EQ(std::u16string(joined.pszText()), u"a\r\nb\r\nc");
    pList->Release();
}

TEST_F(FrameworkXmlTest, ImageMimeTypes)
{
    // Types 5 and 0 have no MIME name here and give an empty text.
    struct Case {
        DWORD dwType;
        const char *pszMime;
    } const cases[] = {{1, "image/bmp"}, {2, "image/jpeg"}, {3, "image/gif"}, {8, "image/png"}, {5, ""}, {0, ""}};
    for (const Case &c : cases) {
        CXSharedString text;
        pszImageMimeType(c.dwType, &text);
        EXPECT_EQ(Bytes(text), c.pszMime) << c.dwType;
    }
}

} // namespace
