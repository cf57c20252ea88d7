/*
 * The machine's XML manager "GestionnaireXML" version 8: the factory's rules, the parse of
 * outside text (malformed text, declared entities, deep nesting), node types and names, the
 * namespace objects, the writes the element model makes, detached nodes that stay usable, the
 * copy of a node into a document of its own, the written text and the live count.
 */
#include "VmTestEnvironment.h"
#include "XmlTestSupport.h"

#include "kpvmtest.h"
#include "kpvmxml.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bound on the first call, which has to come from a running test: the machine is loaded by the
// test environment, after static initialisation. The result of the binding is not kept; SetUp
// checks a bound function pointer instead.
KpVmXmlControl &Xml()
{
    static KpVmXmlControl s_xml;
    static bool s_bound = s_xml.BindXml(Vm().hVM);
    (void)s_bound;
    return s_xml;
}

IXLibShop *Shop() { return reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY)); }

std::vector<STVmXmlCall> XmlLog()
{
    // Asks for the count with a null buffer, then fills the vector and trims it to the number
    // returned by the second call.
    std::vector<STVmXmlCall> calls(size_t(Xml().GetXmlLog(nullptr, 0)));
    calls.resize(size_t(Xml().GetXmlLog(calls.data(), int(calls.size()))));
    return calls;
}

// Gives every test a manager of its own and checks afterwards that no XML object is left.
// References declared in a test body are released when the body returns, before TearDown runs, so
// they do not count as leaks; one stored in the fixture would.
class XmlManagerTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_NE(Xml().LiveXmlObjects, nullptr);
        m_pManager = static_cast<IXXmlManager *>(Shop()->CreateObjectEx(
            XML_MANAGER_CLASS, XML_MANAGER_MODULE, XML_MANAGER_VERSION, 1, XML_MANAGER_NAME, 60, nullptr));
        ASSERT_NE(m_pManager, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, when there may be no
        // manager to shut down.
        if (m_pManager)
            m_pManager->Shutdown();
        EXPECT_EQ(Xml().LiveXmlObjects(), 0);
        VmTest::TearDown();
    }

    // The returned reference is empty when the parse is refused, so a test can check it directly.
    XmlRef<IXXmlDocument> Parse(const std::string &text) { return XmlRef<IXXmlDocument>(ParseXml(m_pManager, text)); }

    IXXmlManager *m_pManager = nullptr;
};

XmlRef<IXXmlNode> Root(IXXmlDocument *pDoc) { return XmlRef<IXXmlNode>(pDoc->GetNode(0)); }

TEST_F(XmlManagerTest, TheFactoryMakesVersionEightKeepsVersionSevenAndRefusesOthers)
{
    struct Case {
        DWORD dwVersion;
        bool bManager;
    } const cases[] = {{XML_MANAGER_VERSION, true}, {6, false}, {9, false}};
    // Each manager made here is shut down at once, because the fixture's TearDown knows just its
    // own.
    for (const Case &c : cases) {
        void *p = Shop()->CreateObjectEx(XML_MANAGER_CLASS, XML_MANAGER_MODULE, c.dwVersion, 1, XML_MANAGER_NAME, 60,
                                         nullptr);
        EXPECT_EQ(p != nullptr, c.bManager) << c.dwVersion;
        if (p)
            static_cast<IXXmlManager *>(p)->Shutdown();
    }
    /* The test runner's counted object is another kind: its release is slot 6. */
    KpVmTestControl test;
    ASSERT_TRUE(test.BindTest(Vm().hVM));
    // XMLMANAGER_VERSION is a different constant from the XML_MANAGER_VERSION used above, and
    // selects the other kind of object. Hence the cast to another interface and Release in place
    // of Shutdown.
    void *p7 = Shop()->CreateObjectEx(XML_MANAGER_CLASS, XML_MANAGER_MODULE, XMLMANAGER_VERSION, 1, XML_MANAGER_NAME,
                                      60, nullptr);
    ASSERT_NE(p7, nullptr);
    static_cast<IXFrameworkObject *>(p7)->Release();
    long nCreated = 0, nReleased = 0;
    // One made and one released: the managers of the fixture and of the loop above are not in
    // these counts.
    test.XmlManagerCounts(&nCreated, &nReleased);
    EXPECT_EQ(nCreated, 1);
    EXPECT_EQ(nReleased, 1);

    // With the refusal on, the very request that succeeded in the loop answers null. It is
    // switched off again before the test ends.
    Xml().RefuseXml(TRUE);
    EXPECT_EQ(Shop()->CreateObjectEx(XML_MANAGER_CLASS, XML_MANAGER_MODULE, XML_MANAGER_VERSION, 1, XML_MANAGER_NAME,
                                     60, nullptr),
              nullptr);
    Xml().RefuseXml(FALSE);
}

TEST_F(XmlManagerTest, MalformedTextAnswersNull)
{
    const char *const texts[] = {
        "", "<a>", "<a></b>", "text only", "<a/><b/>", "<a x='1' x='2'", "<a>&</a>", "<?xml version='1.0'?>",
    };
    // Non-fatal, so one text that is wrongly accepted does not hide the others.
    for (const char *psz : texts) {
        XmlRef<IXXmlDocument> doc = Parse(psz);
        EXPECT_FALSE(doc) << psz;
    }
    /* An odd number of bytes is no UTF-16 text; an input of unknown size is read to its end. */
    XmlTestInput odd(Utf16Bytes("<a/>") + "x");
    // Four characters make 8 bytes and the extra one makes 9, leaving half a UTF-16 unit at the
    // end.
    EXPECT_EQ(m_pManager->Parse(&odd, 1, nullptr, 0, nullptr), nullptr);
    XmlTestInput unsized(Utf16Bytes("<a>b</a>"), false);
    XmlRef<IXXmlDocument> doc(m_pManager->Parse(&unsized, 1, nullptr, 0, nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(SaveXml(doc.get()), "<a>b</a>");
}

/* An input that announces a size of its own choosing, right or not. */
class XmlAnnouncedInput final : public IXXmlInput {
public:
    // Wraps an ordinary input and misreports its size alone; Read still delivers the real bytes up
    // to their real end.
    XmlAnnouncedInput(std::string bytes, INT64 nAnnounced) : m_input(std::move(bytes)), m_nAnnounced(nAnnounced) {}
    void Slot0() override {}
    INT64 GetSize() override { return m_nAnnounced; }
    BOOL Read(void *pv, DWORD cb, DWORD *pcbRead) override { return m_input.Read(pv, cb, pcbRead); }

private:
    XmlTestInput m_input;
    INT64 m_nAnnounced;
};

TEST_F(XmlManagerTest, AnInputIsReadToItsEndWhateverSizeItAnnounces)
{
    std::string big = "<r>";
    // Each element holds the length of the text so far, so the pieces differ: the first is
    // "<e>3</e>", which brings 3 characters to 11, and the next is "<e>11</e>". A block lost,
    // repeated or swapped while reading would therefore show in the saved text.
    while (big.size() < 200000)
        big += "<e>" + std::to_string(big.size()) + "</e>";
    big += "</r>";
    for (const std::string &text : {std::string("<a>b</a>"), big}) {
        const std::string bytes = Utf16Bytes(text);
        const INT64 size = INT64(bytes.size());
        // For "<a>b</a>", 16 bytes, the sizes are 16, -1, 0, 1, 2, 3, 14 and 9: right, unknown,
        // empty, too small, and odd ones that would split a UTF-16 unit if taken as the amount to
        // read.
        for (INT64 nAnnounced : {size, INT64(-1), INT64(0), INT64(1), INT64(2), INT64(3), size - 2, size / 2 + 1}) {
            XmlAnnouncedInput input(bytes, nAnnounced);
            XmlRef<IXXmlDocument> doc(m_pManager->Parse(&input, 1, nullptr, 0, nullptr));
            ASSERT_TRUE(doc) << text.size() << " announced " << nAnnounced;
            EXPECT_EQ(SaveXml(doc.get()), text) << text.size() << " announced " << nAnnounced;
        }
    }
}

TEST_F(XmlManagerTest, DeclaredEntitiesAreNeitherExpandedNorFetched)
{
    std::string laughs = "<?xml version='1.0'?>\n<!DOCTYPE lolz [\n<!ENTITY lol 'lol'>\n";
    laughs += "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>\n";
    // Each level names the one below three times. From the ten in lol1, expanding lol9 would give
    // 10 * 3^8 = 65610 copies of "lol".
    for (int i = 2; i <= 9; ++i)
        laughs += "<!ENTITY lol" + std::to_string(i) + " '" + std::string("&lol") + std::to_string(i - 1) + ";" +
                  "&lol" + std::to_string(i - 1) + ";&lol" + std::to_string(i - 1) + ";'>\n";
    // The external entity names a local file. If it were fetched, the file's content would stand
    // in the value in place of "&ext;".
    laughs += "<!ENTITY ext SYSTEM 'file:///etc/passwd'>\n]>\n<lolz>&lol9;&ext;&amp;&#65;&#x42;</lolz>";
    XmlRef<IXXmlDocument> doc = Parse(laughs);
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    ASSERT_TRUE(root);
    /* Declared entities stay as written; the predefined one and character references decode. */
    EXPECT_STREQ(root->GetValue(), "&lol9;&ext;&AB");
}

TEST_F(XmlManagerTest, DeepNestingParsesWritesAndFreesWithoutExhaustingTheStack)
{
    // At this depth a routine that calls itself once per level risks using up the stack. Parse,
    // save and import are each exercised here, and the freeing of both trees when the references
    // end.
    const int nDepth = 100000;
    std::string text;
    // Three characters to open and four to close each level make 700001 with the "x"; eight per
    // level avoids regrowing the string.
    text.reserve(size_t(nDepth) * 8);
    for (int i = 0; i < nDepth; ++i)
        text += "<e>";
    text += "x";
    for (int i = 0; i < nDepth; ++i)
        text += "</e>";
    XmlRef<IXXmlDocument> doc = Parse(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(SaveXml(doc.get()), text);
    XmlRef<IXXmlDocument> copy(m_pManager->NewDocument());
    XmlRef<IXXmlNode> root = Root(doc.get());
    ASSERT_EQ(copy->ImportNode(root.get(), 0), 1);
    // The lengths alone are compared, which is enough to show that no level of the copy was lost.
    EXPECT_EQ(SaveXml(copy.get()).size(), text.size());
}

TEST_F(XmlManagerTest, NodeTypesNamesAndValues)
{
    XmlRef<IXXmlDocument> doc = Parse("<f:feed xmlns:f='urn:f' xmlns='urn:d'><t>one</t><![CDATA[<c>]]>two<x/></f:feed>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    EXPECT_EQ(root->GetType(), XMLNODE_ELEMENT);
    EXPECT_STREQ(root->GetLocalName(), "feed");
    EXPECT_STREQ(root->GetQualifiedName(), "f:feed");
    // The root's first child is already an element, so the CDATA and the text that come after it
    // are not part of the root's value.
    EXPECT_STREQ(root->GetValue(), "");
    struct Child {
        int nType;
        const char *pszLocal;
        const char *pszValue;
    } const expected[] = {{XMLNODE_ELEMENT, "t", "one"}, {XMLNODE_CDATA, "", "<c>"}, {XMLNODE_TEXT, "", "two"},
                          {XMLNODE_ELEMENT, "x", ""}};
    for (int i = 0; i < 4; ++i) {
        XmlRef<IXXmlNode> child(root->GetChild(i));
        ASSERT_TRUE(child) << i;
        EXPECT_EQ(child->GetType(), expected[i].nType) << i;
        EXPECT_STREQ(child->GetLocalName(), expected[i].pszLocal) << i;
        EXPECT_STREQ(child->GetValue(), expected[i].pszValue) << i;
    }
    // An index past the end or below zero answers null, which is what ends the child loops
    // elsewhere in these tests. A document has a single node, at index 0.
    EXPECT_EQ(root->GetChild(4), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
    EXPECT_EQ(doc->GetNode(1), nullptr);
}

/* An element's text is every text and CDATA piece before its first child element: a comment
 * or an instruction between two pieces neither cuts the text nor shows in it.  The texts of two
 * elements held at once stay what they were. */
TEST_F(XmlManagerTest, AnElementsTextIsEveryPieceBeforeItsFirstChildElement)
{
    XmlRef<IXXmlDocument> doc = Parse("<r><a>SESSION-<!-- c -->SECRET-42</a><b>48<?pi x?>.<![CDATA[5]]></b>"
                                      "<c><!-- c -->x</c><d>before<e/>after</d><f><!-- c --></f><g>one</g></r>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    ASSERT_TRUE(root);
    const char *const expected[] = {"SESSION-SECRET-42", "48.5", "x", "before", "", "one"};
    std::vector<XmlRef<IXXmlNode>> held;
    // Raw pointers kept across later GetValue calls on other nodes. They stay valid while the
    // nodes are held, so a value must not be built in a buffer shared between nodes.
    std::vector<const char *> texts;
    for (const char *pszName : {"a", "b", "c", "d", "f", "g"}) {
        held.emplace_back(root->FindChildElement(pszName, 0));
        ASSERT_TRUE(held.back()) << pszName;
        texts.push_back(held.back()->GetValue());
    }
    for (size_t i = 0; i < held.size(); ++i) {
        // For b the pieces "48", "." and "5" give "48.5" with the instruction left out. For d the
        // text stops at the child element, so "after" is missing.
        EXPECT_STREQ(texts[i], expected[i]) << i;
        /* Asked again, the same text. */
        EXPECT_STREQ(held[i]->GetValue(), expected[i]) << i;
    }
    /* A text set over the pieces is the text from then on. */
    ASSERT_EQ(held[0]->SetText(XmlTestText("whole").Handle()), 1);
    // The joined text obtained earlier must not be served again after the write; b, which was not
    // written, keeps its own.
    EXPECT_STREQ(held[0]->GetValue(), "whole");
    EXPECT_STREQ(held[1]->GetValue(), "48.5");
}

TEST_F(XmlManagerTest, NamespaceObjectsGiveThePrefixInScope)
{
    XmlRef<IXXmlDocument> doc = Parse("<s:Envelope xmlns:s='urn:s' xmlns:gd='urn:gd'>"
                                      "<s:Body><loginResponse xmlns='urn:p'><result gd:rel='x' plain='y'/>"
                                      "</loginResponse><bare/></s:Body></s:Envelope>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    XmlRef<IXXmlNamespace> ns(root->GetNamespace());
    ASSERT_TRUE(ns);
    EXPECT_STREQ(ns->GetPrefix(), "s");
    /* Operation 15 compares local names. */
    XmlRef<IXXmlNode> body(root->FindChildElement("Body", 0));
    ASSERT_TRUE(body);
    XmlRef<IXXmlNode> response(body->FindChildElement("loginResponse", 0));
    ASSERT_TRUE(response);
    XmlRef<IXXmlNamespace> def(response->GetNamespace());
    ASSERT_TRUE(def);
    // An empty prefix stands for the default namespace, whereas a null object means no namespace
    // at all. Callers must tell the two apart.
    EXPECT_STREQ(def->GetPrefix(), "");
    XmlRef<IXXmlNode> bare(body->FindChildElement("bare", 0));
    ASSERT_TRUE(bare);
    // The default declared on loginResponse covers that element and its content, not its sibling.
    EXPECT_EQ(bare->GetNamespace(), nullptr);
    EXPECT_EQ(body->FindChildElement("missing", 0), nullptr);

    XmlRef<IXXmlNode> result(response->FindChildElement("result", 0));
    ASSERT_TRUE(result);
    XmlRef<IXXmlAttribute> first(result->GetAttributeObject(0));
    XmlRef<IXXmlAttribute> second(result->GetAttributeObject(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(result->GetAttributeObject(2), nullptr);
    EXPECT_STREQ(first->GetLocalName(), "rel");
    XmlRef<IXXmlNamespace> attributeNs(first->GetNamespace());
    ASSERT_TRUE(attributeNs);
    EXPECT_STREQ(attributeNs->GetPrefix(), "gd");
    EXPECT_STREQ(second->GetLocalName(), "plain");
    // An attribute without a prefix is in no namespace, even though the default from loginResponse
    // is in scope for its element.
    EXPECT_EQ(second->GetNamespace(), nullptr);
    // Reading an attribute by name takes the qualified name, unlike FindChildElement; the local
    // name alone finds nothing.
    EXPECT_STREQ(result->GetAttribute("gd:rel"), "x");
    EXPECT_EQ(result->GetAttribute("rel"), nullptr);
}

TEST_F(XmlManagerTest, NamespacesMatchTheWholePrefixOfTheNearestDeclaration)
{
    // The names are chosen to mislead a comparison by leading characters: xy is declared ahead of
    // x, xmlnsx is an ordinary attribute, and xx is not declared anywhere. The prefix xml needs no
    // declaration.
    XmlRef<IXXmlDocument> doc = Parse("<r xmlns:xy='urn:xy' xmlnsx='v' xmlns:x='urn:x'><x:a/><xy:b/><xx:c/>"
                                      "<d xmlns=''/><e xmlns='urn:e'><e2/></e><x:g xmlns:x=''/><xml:f/></r>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    const struct {
        const char *pszPath;
        // An empty default declaration leaves d without a namespace object, but an empty one for a
        // prefix, as on g, still gives the object with its prefix.
        const char *pszPrefix; /* null: no namespace object */
    } cases[] = {{"a", "x"}, {"b", "xy"}, {"c", nullptr}, {"d", nullptr}, {"e", ""}, {"e/e2", ""}, {"g", "x"},
                 {"f", "xml"}};
    for (const auto &c : cases) {
        const std::string path = c.pszPath;
        // With no slash, find returns npos and substr takes the whole path; "e/e2" is looked up as
        // "e" and then "e2" beneath it.
        XmlRef<IXXmlNode> node(root->FindChildElement(path.substr(0, path.find('/')).c_str(), 0));
        if (node && path.find('/') != std::string::npos)
            node = XmlRef<IXXmlNode>(node->FindChildElement(path.substr(path.find('/') + 1).c_str(), 0));
        ASSERT_TRUE(node) << path;
        XmlRef<IXXmlNamespace> ns(node->GetNamespace());
        EXPECT_EQ(bool(ns), c.pszPrefix != nullptr) << path;
        if (ns && c.pszPrefix) {
            EXPECT_STREQ(ns->GetPrefix(), c.pszPrefix) << path;
        }
    }
}

/* The prefix of an element's or attribute's namespace object at a path of local names ("a/b",
 * "a/@2" for the attribute at index 2), "-" when there is none, "?" when the path leads nowhere. */
std::string NamespaceAt(IXXmlNode *pRoot, const std::string &path)
{
    // The reference takes over the count added on the next line, so the caller's own hold on the
    // root is untouched.
    XmlRef<IXXmlNode> node(pRoot);
    pRoot->AddRef();
    size_t start = 0;
    while (start < path.size()) {
        // Without a further slash the end is the path's length, and the start then moves beyond it
        // and ends the loop. "entry/@1" gives the steps "entry" and "@1"; an empty path takes no
        // step and asks about the root itself.
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string step = path.substr(start, end - start);
        start = end + 1;
        if (step[0] == '@') {
            XmlRef<IXXmlAttribute> attribute(node->GetAttributeObject(std::stoi(step.substr(1))));
            if (!attribute)
                return "?";
            XmlRef<IXXmlNamespace> ns(attribute->GetNamespace());
            return ns ? ns->GetPrefix() : "-";
        }
        node = XmlRef<IXXmlNode>(node->FindChildElement(step.c_str(), 0));
        if (!node)
            return "?";
    }
    XmlRef<IXXmlNamespace> ns(node->GetNamespace());
    return ns ? ns->GetPrefix() : "-";
}

TEST_F(XmlManagerTest, DeclarationsOnTheRootAloneAnswerAsTheWalkAndEditsAreSeen)
{
    XmlRef<IXXmlDocument> doc = Parse("<feed xmlns='urn:a' xmlnsx='v' xmlns:g='urn:g' xmlns:e=''>"
                                      "<entry><g:id>1</g:id><e:t/><u:x/><xml:l/><item g:k='1' u:k='2' plain='3'/>"
                                      "<deep><deeper><g:last/></deeper></deep></entry></feed>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    const struct {
        const char *pszPath;
        const char *pszBefore; /* as parsed */
        const char *pszAfter;  /* once entry declares u and takes itself out of the default */
    } cases[] = {{"", "", ""},
                 {"@0", "-", "-"},
                 {"@1", "-", "-"},
                 {"@2", "xmlns", "xmlns"},
                 {"entry", "", "-"},
                 {"entry/item", "", "-"},
                 {"entry/t", "e", "e"},
                 {"entry/x", "-", "u"},
                 {"entry/l", "xml", "xml"},
                 {"entry/deep/deeper/last", "g", "g"},
                 {"entry/item/@0", "g", "g"},
                 {"entry/item/@1", "-", "u"},
                 {"entry/item/@2", "-", "-"}};
    // Asking every question before the edit matters: answers remembered from this pass must not
    // survive into the second one.
    for (const auto &c : cases)
        EXPECT_EQ(NamespaceAt(root.get(), c.pszPath), c.pszBefore) << c.pszPath;
    XmlRef<IXXmlNode> entry(root->FindChildElement("entry", 0));
    // Both declarations go on entry, below the root, so from here the root's declarations alone no
    // longer decide. The elements under entry lose the default and u becomes known, while g and e
    // still come from the root.
    ASSERT_EQ(entry->SetAttribute("xmlns:u", "urn:u"), 1);
    ASSERT_EQ(entry->SetAttribute("xmlns", ""), 1);
    for (const auto &c : cases)
        EXPECT_EQ(NamespaceAt(root.get(), c.pszPath), c.pszAfter) << c.pszPath;

    /* A namespace object outlives its document and every node. */
    XmlRef<IXXmlNode> id(entry->FindChildElement("id", 0));
    XmlRef<IXXmlNamespace> ns(id->GetNamespace());
    XmlRef<IXXmlNode> detached(entry->FindChildElement("x", 0));
    ASSERT_EQ(detached->Detach(), 1);
    EXPECT_EQ(detached->GetNamespace(), nullptr); /* out of every scope */
    // Calling out() without using its result drops the held reference. When these five are gone,
    // the namespace object is the sole thing left to answer.
    doc.out();
    root.out();
    entry.out();
    id.out();
    detached.out();
    ASSERT_TRUE(ns);
    EXPECT_STREQ(ns->GetPrefix(), "g");
}

TEST_F(XmlManagerTest, ADeclarationDeepInsideTheLastBranchIsFound)
{
    // The b declaration sits on z, inside the last child of x, so a search that looks at first
    // children alone misses it. It covers q within z but not w, which comes after x has closed.
    XmlRef<IXXmlDocument> doc = Parse("<r xmlns:a='1'><x><y0/><y><z xmlns:b='2'><b:q/></z></y></x><b:w/><a:v/></r>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    for (const auto &c : std::vector<std::pair<std::string, std::string>>{
             {"x/y/z/q", "b"}, {"w", "-"}, {"v", "a"}, {"x/y", "-"}})
        EXPECT_EQ(NamespaceAt(root.get(), c.first), c.second) << c.first;
    /* "xmlns" in texts, values and comments only: nothing declared below the root. */
    XmlRef<IXXmlDocument> mentions = Parse("<!-- xmlns:b --><r xmlns:a='1' note='xmlns:b'><a:v>xmlns:b</a:v>"
                                           "<!-- <q xmlns:b='2'> --><b:w/><xmlnsy/></r>");
    // Here b is mentioned in comments, an attribute value and a text but never declared, so w must
    // have no namespace even though its prefix appears beside "xmlns:" several times.
    ASSERT_TRUE(mentions);
    XmlRef<IXXmlNode> mentionsRoot = Root(mentions.get());
    EXPECT_EQ(NamespaceAt(mentionsRoot.get(), "v"), "a");
    EXPECT_EQ(NamespaceAt(mentionsRoot.get(), "w"), "-");
    /* A question first asked after an edit. */
    XmlRef<IXXmlDocument> edited = Parse("<r xmlns:a='1'><a:v/></r>");
    XmlRef<IXXmlNode> editedRoot = Root(edited.get());
    XmlRef<IXXmlNode> made;
    ASSERT_EQ(editedRoot->CreateChildElement("a:made", made.out()), 1);
    // The declaration is set on an element created after the parse, and the child made next relies
    // on it. No namespace was asked for in this document before, so the first answer must already
    // take the edits into account.
    ASSERT_EQ(made->SetAttribute("xmlns:c", "3"), 1);
    XmlRef<IXXmlNode> inner;
    ASSERT_EQ(made->CreateChildElement("c:in", inner.out()), 1);
    XmlRef<IXXmlNamespace> innerNs(inner->GetNamespace());
    ASSERT_TRUE(innerNs);
    EXPECT_STREQ(innerNs->GetPrefix(), "c");
    EXPECT_EQ(NamespaceAt(editedRoot.get(), "v"), "a");
    /* A node moved out of the tree leaves the root's scope. */
    XmlRef<IXXmlDocument> moved = Parse("<r xmlns:a='1'><a:v/></r>");
    XmlRef<IXXmlNode> movedRoot = Root(moved.get());
    // Asked once while the node is in the tree, so that the null after the detach also shows that
    // the earlier answer is not reused.
    EXPECT_EQ(NamespaceAt(movedRoot.get(), "v"), "a");
    XmlRef<IXXmlNode> v(movedRoot->FindChildElement("v", 0));
    ASSERT_EQ(v->Detach(), 1);
    EXPECT_EQ(v->GetNamespace(), nullptr);
}

TEST_F(XmlManagerTest, ManyHandlesHeldAndReleasedInAnyOrder)
{
    std::string text = "<r>";
    for (int i = 0; i < 1000; ++i)
        text += "<e n='" + std::to_string(i) + "'>" + std::to_string(i) + "</e>";
    XmlRef<IXXmlDocument> doc = Parse(text + "</r>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    std::vector<XmlRef<IXXmlNode>> nodes;
    std::vector<XmlRef<IXXmlAttribute>> attributes;
    for (int i = 0;; ++i) {
        XmlRef<IXXmlNode> child(root->GetChild(i));
        if (!child)
            break;
        // For each index, a handle on the element and one on its attribute are held separately, so
        // either can be released before the other.
        attributes.emplace_back(child->GetAttributeObject(0));
        nodes.push_back(std::move(child));
    }
    ASSERT_EQ(nodes.size(), 1000u);
    /* Every other one goes; new handles take their places and read their own nodes. */
    for (size_t i = 0; i < nodes.size(); i += 2) {
        nodes[i].out();
        // The node handles go at even indexes and the attribute handles at odd ones. Each index
        // then keeps one of the two, which must not depend on the one released. The count of 1000
        // is even, so i + 1 stays at 999 or below.
        attributes[i + 1].out();
    }
    // The root's handle alone must keep the tree alive while children are fetched from it again;
    // after it goes, the nodes and attributes do so.
    doc.out();
    for (size_t i = 0; i < nodes.size(); i += 2)
        nodes[i] = XmlRef<IXXmlNode>(root->GetChild(int(i)));
    root.out();
    for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_TRUE(nodes[i]) << i;
        EXPECT_EQ(nodes[i]->GetValue(), std::to_string(i)) << i;
        if (i % 2 == 0) {
            // Attributes at odd indexes were released above, so their references are empty and
            // must not be read.
            EXPECT_STREQ(attributes[i]->GetValue(), std::to_string(i).c_str()) << i;
        }
    }
}

TEST_F(XmlManagerTest, WritesEscapeAndReplaceForbiddenCharacters)
{
    XmlRef<IXXmlDocument> doc(m_pManager->NewDocument());
    XmlRef<IXXmlNode> root;
    ASSERT_EQ(doc->CreateRoot("entry", root.out()), 1);
    EXPECT_EQ(doc->SetEncoding("UTF-8"), 1);
    XmlRef<IXXmlNode> title;
    ASSERT_EQ(root->CreateChildElement("title", title.out()), 1);
    // The literal is split after \x01 because a following "d" is a hexadecimal digit and would be
    // read as part of the escape.
    EXPECT_EQ(title->SetText(XmlTestText("a<b&c>\x01" "d\xC3\xA9").Handle()), 1);
    EXPECT_EQ(root->SetAttribute("href", "q=\"1\"&r\x02"), 1);
    EXPECT_EQ(root->SetAttributeText("gd:rel", XmlTestText("<x>").Handle()), 1);
    /* Names that would break the markup are refused. */
    XmlRef<IXXmlNode> bad;
    // A refused name gives 0 and leaves nothing behind: the saved text below contains neither the
    // elements nor the attribute.
    EXPECT_EQ(root->CreateChildElement("a b", bad.out()), 0);
    EXPECT_EQ(root->CreateChildElement("", bad.out()), 0);
    EXPECT_EQ(root->SetAttribute("x>", "1"), 0);
    // The greater-than sign is escaped in text but not in attribute values, where the quotation
    // mark is. The control characters \x01 and \x02 come out as U+FFFD, written as the three bytes
    // EF BF BD.
    EXPECT_EQ(SaveXml(doc.get()), "<entry href=\"q=&quot;1&quot;&amp;r\xEF\xBF\xBD\" gd:rel=\"&lt;x>\">"
                                  "<title>a&lt;b&amp;c&gt;\xEF\xBF\xBD" "d\xC3\xA9</title></entry>");
    /* A control character that came in through a character reference is written as U+FFFD too. */
    XmlRef<IXXmlDocument> parsed = Parse("<a>x&#1;y</a>");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(SaveXml(parsed.get()), "<a>x\xEF\xBF\xBDy</a>");

    const std::vector<STVmXmlCall> log = XmlLog();
    std::vector<int> slots;
    for (const STVmXmlCall &call : log)
        if (call.nObject == VMXML_NODE)
            slots.push_back(call.nSlot);
    // In order: the title's creation, its text, the href attribute, the gd:rel attribute, two
    // refused children and the refused attribute. Refused calls are logged too, so adding or
    // reordering node calls above changes this list.
    EXPECT_EQ(slots, (std::vector<int>{33, 22, 12, 39, 33, 33, 12}));
}

TEST_F(XmlManagerTest, SetTextReplacesTheContentAndHeldChildrenStayUsable)
{
    XmlRef<IXXmlDocument> doc = Parse("<a>old<b>inner</b></a>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    // Index 1, because the text "old" is child 0.
    XmlRef<IXXmlNode> held(root->GetChild(1));
    ASSERT_TRUE(held);
    ASSERT_EQ(root->SetText(XmlTestText("new").Handle()), 1);
    EXPECT_EQ(SaveXml(doc.get()), "<a>new</a>");
    // The replaced child is out of the document, but the handle still held keeps it and its text
    // alive.
    EXPECT_STREQ(held->GetValue(), "inner");
    // A null text empties the element, which is then written in the short form, not as an open and
    // close tag.
    ASSERT_EQ(root->SetText(nullptr), 1);
    EXPECT_EQ(SaveXml(doc.get()), "<a/>");
}

TEST_F(XmlManagerTest, DetachedNodesStayUsableByEveryHolder)
{
    XmlRef<IXXmlDocument> doc = Parse("<feed><entry><id>1</id></entry><entry><id>2</id></entry></feed>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    XmlRef<IXXmlNode> first(root->GetChild(0));
    // A second handle on the same entry, not on the next one: both see the node as detached once
    // either has detached it.
    XmlRef<IXXmlNode> second(root->GetChild(0));
    ASSERT_EQ(first->Detach(), 1);
    EXPECT_EQ(second->Detach(), 0); /* already out */
    EXPECT_EQ(SaveXml(doc.get()), "<feed><entry><id>2</id></entry></feed>");
    /* The detached entry still reads, changes and grows; nothing of it shows in the document. */
    XmlRef<IXXmlNode> id(first->GetChild(0));
    ASSERT_TRUE(id);
    EXPECT_STREQ(id->GetValue(), "1");
    XmlRef<IXXmlNode> extra;
    EXPECT_EQ(first->CreateChildElement("extra", extra.out()), 1);
    // The other entry is no longer a sibling, so there is nowhere to move, although it followed
    // this one before the detach.
    EXPECT_EQ(first->MoveToNextElement(1, 0), 0);
    EXPECT_EQ(SaveXml(doc.get()), "<feed><entry><id>2</id></entry></feed>");
    /* The document goes with its last holder, whichever that is. */
    doc.out();
    root.out();
    EXPECT_STREQ(second->GetLocalName(), "entry");
    // The copy is taken after the document and root handles are gone, and includes the child added
    // since the detach.
    XmlRef<IXXmlDocument> alone(m_pManager->NewDocument());
    ASSERT_EQ(alone->ImportNode(first.get(), 0), 1);
    EXPECT_EQ(SaveXml(alone.get()), "<entry><id>1</id><extra/></entry>");
}

TEST_F(XmlManagerTest, MoveToNextElementWalksSiblingElementsOfAnyName)
{
    XmlRef<IXXmlDocument> doc = Parse("<r><a/>text<b/><!-- c --><a/></r>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    XmlRef<IXXmlNode> walker(root->GetChild(0));
    std::string names = walker->GetLocalName();
    // The same handle moves along and reports 0 at the end, staying on the last element. The text
    // and the comment between the elements are passed over, which gives "a", "b", "a".
    while (walker->MoveToNextElement(1, 0))
        names += walker->GetLocalName();
    EXPECT_EQ(names, "aba");
    EXPECT_STREQ(walker->GetLocalName(), "a");
}

TEST_F(XmlManagerTest, ImportDeclaresTheNamespacesTheCopyUses)
{
    XmlRef<IXXmlDocument> doc = Parse("<feed xmlns='urn:atom' xmlns:gd='urn:gd' xmlns:unused='urn:u'>"
                                      "<entry xmlns:own='urn:own'><gd:email own:x='1' address='a'/></entry></feed>");
    ASSERT_TRUE(doc);
    XmlRef<IXXmlNode> root = Root(doc.get());
    XmlRef<IXXmlNode> entry(root->GetChild(0));
    XmlRef<IXXmlDocument> copy(m_pManager->NewDocument());
    ASSERT_EQ(copy->ImportNode(entry.get(), 0), 1);
    // The entry's own declaration comes first, then those it relied on from the feed: the default
    // for entry itself and gd for its child. The one for "unused" is not carried over, as nothing
    // in the copy uses it.
    EXPECT_EQ(SaveXml(copy.get()), "<entry xmlns:own=\"urn:own\" xmlns=\"urn:atom\" xmlns:gd=\"urn:gd\">"
                                   "<gd:email own:x=\"1\" address=\"a\"/></entry>");
    /* A new root replaces the copy; an empty document writes nothing. */
    XmlRef<IXXmlNode> newRoot;
    ASSERT_EQ(copy->CreateRoot("r", newRoot.out()), 1);
    EXPECT_EQ(SaveXml(copy.get()), "<r/>");
    XmlRef<IXXmlDocument> empty(m_pManager->NewDocument());
    EXPECT_EQ(SaveXml(empty.get()), "");
    XmlTestSink sink;
    // Saving a document without a root answers 0, so empty output can be told from a successful
    // save.
    EXPECT_EQ(empty->Save(&sink, 1, nullptr), 0);
}

} // namespace
