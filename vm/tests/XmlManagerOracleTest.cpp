/*
 * The XML manager against Python's xml.etree on the same small documents: the tree as the
 * element model walks it (local names, whether a namespace is in scope, first texts, attributes,
 * children in order through operation 9 and through operation 36), after the same edits made
 * both ways (attribute, text, new child, detach), and the saved text parsed back by Python.
 */
#include "VmTestEnvironment.h"
#include "XmlTestSupport.h"

#include "kpvmxml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* argv: document file, edits file, saved-text file.  Prints the tree after the edits, a line
 * "--", then the tree of the saved text. */
const char *const kOracleScript = R"PY(
import sys, xml.etree.ElementTree as ET
def dump(el, depth, out):
    local = el.tag.split('}')[-1]
    attrs = sorted((k.split('}')[-1], v) for k, v in el.attrib.items())
    out.append('%d|%s|%d|%s|%s' % (depth, local, int(el.tag.startswith('{')), (el.text or '').strip(),
               ','.join('%s=%s' % kv for kv in attrs)))
    for c in el:
        dump(c, depth + 1, out)
root = ET.parse(sys.argv[1]).getroot()
def find(path):
    el, parent = root, None
    for i in path:
        parent, el = el, list(el)[i]
    return el, parent
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    kind, path, *args = line.split(' ')
    el, parent = find([int(x) for x in path.split('.') if x])
    if kind == 'attr':
        el.set(args[0], args[1])
    elif kind == 'text':
        for c in list(el):
            el.remove(c)
        el.text = args[-1]
    elif kind == 'child':
        # written under an unprefixed parent, an unprefixed name is in the parent's namespace
        uri = el.tag[:el.tag.index('}') + 1] if el.tag.startswith('{') else ''
        ET.SubElement(el, uri + args[0])
    elif kind == 'detach':
        parent.remove(el)
out = []
dump(root, 0, out)
out.append('--')
dump(ET.fromstring(open(sys.argv[3], 'rb').read()), 0, out)
print('\n'.join(out))
)PY";

// One edit, made on our tree and also written as a line of the edits file for Python. Paths are
// resolved when the edit's turn comes, so they count children as earlier edits left them. In the
// atom feed "2.1" is the second element child of the root's third one, the link with rel='self';
// an empty path is the root.
struct Edit {
    const char *pszKind; /* attr, text, child, detach */
    const char *pszPath; /* element-child indices from the root, dotted */
    const char *pszName;
    // The script splits an edit line at single spaces, so a kind, name or value holding a space or
    // line break would be cut into wrong arguments.
    const char *pszValue;
};

struct Case {
    const char *pszName;
    const char *pszDocument;
    std::vector<Edit> edits;
};

// Each case puts its edits on one tree in order. In the mixed case the first x is detached, then
// setting the root's text drops the remaining children, and the new n becomes the sole element
// child.
const Case kCases[] = {
    {"atom feed",
     "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>"
     "<id>feed-id</id><title type='text'>Cal &amp; co</title>"
     "<entry><id>e1</id><link rel='self' href='u1'/><link rel='edit' href='u2'/>"
     "<gd:email address='a@b' primary='true'/><author><name>N</name><email>e</email></author></entry>"
     "<entry><id>e2</id><gd:when startTime='2010-05-01'/></entry></feed>",
     {{"attr", "2.1", "rel", "alternate"},
      {"text", "2.0", "", "changed"},
      {"child", "3", "content", ""},
      {"detach", "2.2", "", ""},
      {"text", "1", "", "x<y"}}},
    {"soap answer",
     "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' xmlns='urn:partner.soap'>"
     "<soapenv:Body><loginResponse><result><sessionId>S</sessionId><userInfo><userId>U</userId></userInfo>"
     "</result></loginResponse></soapenv:Body></soapenv:Envelope>",
     {{"child", "0.0.0", "serverUrl", ""}, {"attr", "0.0.0.0", "kind", "k"}}},
    {"mixed content and unprefixed document",
     "<r a='1' b='&lt;2&gt;'>\n  <x>one</x>\n  <y/>\n  <z>  two  </z><x>three</x>\n</r>",
     {{"detach", "0", "", ""}, {"text", "", "", "only"}, {"child", "", "n", ""}}},
    {"texts split by comments, instructions and sections",
     "<r><a>48<!-- c -->.5</a><b>SESSION-<?pi x?>SECRET<![CDATA[-42]]></b><c><!-- c -->x</c>"
     "<d>before<e/>after</d><f><![CDATA[]]></f></r>",
     {{"attr", "0", "k", "v"}, {"text", "1", "", "new"}}},
};

// Reads until fread returns 0, so output longer than the buffer arrives in several pieces. Python
// must have closed its end before this returns.
std::string ReadAll(FILE *pPipe)
{
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        output.append(buffer, n);
    return output;
}

std::string Trimmed(const std::string &s)
{
    const char *const pszBlank = " \t\r\n";
    const size_t first = s.find_first_not_of(pszBlank);
    // A text of blanks alone gives "" as Python's strip() does. For "  two  " the first kept index
    // is 2 and the last is 4, so 3 characters are copied.
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(pszBlank) - first + 1);
}

/* Children that are elements, through operation 9 (checked against the operation 36 walk). */
std::vector<IXXmlNode *> ElementChildren(IXXmlNode *pNode)
{
    // The caller receives one reference per listed child and must release each; nodes of other
    // types are released in the loop.
    std::vector<IXXmlNode *> children;
    for (int i = 0;; ++i) {
        IXXmlNode *pChild = pNode->GetChild(i);
        if (!pChild)
            break;
        if (pChild->GetType() == XMLNODE_ELEMENT)
            children.push_back(pChild);
        else
            pChild->Release();
    }
    std::vector<std::string> walked;
    if (!children.empty()) {
        // The walk moves a single handle along the siblings, so it has to start on the first
        // element. Leading texts or comments are stepped over by index before it begins.
        IXXmlNode *pWalker = pNode->GetChild(0);
        int nIndex = 0;
        while (pWalker && pWalker->GetType() != XMLNODE_ELEMENT) {
            pWalker->Release();
            pWalker = pNode->GetChild(++nIndex);
        }
        if (pWalker) {
            do
                walked.push_back(pWalker->GetQualifiedName());
            while (pWalker->MoveToNextElement(1, 0));
            pWalker->Release();
        }
    }
    std::vector<std::string> listed;
    for (IXXmlNode *p : children)
        listed.push_back(p->GetQualifiedName());
    // A non-fatal check, because GoogleTest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_EQ(walked, listed);
    return children;
}

// Appends one line per element, parent before children, in the script's format: depth, local name,
// namespace flag, trimmed text, attributes. After the atom edits the title gives
// "1|title|1|x<y|type=text". Any change to the format has to be made in the script's dump() as
// well.
void Dump(IXXmlNode *pNode, int nDepth, std::vector<std::string> *pOut)
{
    IXXmlNamespace *pNs = pNode->GetNamespace();
    std::vector<std::pair<std::string, std::string>> attributes;
    for (int i = 0;; ++i) {
        IXXmlAttribute *pAttribute = pNode->GetAttributeObject(i);
        if (!pAttribute)
            break;
        const std::string qualified = pAttribute->GetQualifiedName();
        // ElementTree does not list namespace declarations among the attributes, so they are left
        // out here too. The colon in the comparison keeps a plain attribute whose name merely
        // starts with "xmlns".
        if (qualified != "xmlns" && qualified.compare(0, 6, "xmlns:") != 0)
            attributes.emplace_back(pAttribute->GetLocalName(), pAttribute->GetValue());
        pAttribute->Release();
    }
    // Sorted by local name, then value, the same order as the script's sorted pairs, so attribute
    // order in the document does not affect the comparison.
    std::sort(attributes.begin(), attributes.end());
    std::string line = std::to_string(nDepth) + "|" + pNode->GetLocalName() + "|" + (pNs ? "1" : "0") + "|" +
                       Trimmed(pNode->GetValue()) + "|";
    for (size_t i = 0; i < attributes.size(); ++i)
        line += (i ? "," : "") + attributes[i].first + "=" + attributes[i].second;
    if (pNs)
        pNs->Release();
    pOut->push_back(line);
    for (IXXmlNode *pChild : ElementChildren(pNode)) {
        Dump(pChild, nDepth + 1, pOut);
        pChild->Release();
    }
}

// Follows a dotted path and returns a reference of its own, empty when an index is past the last
// element child. The added reference on the root lets the result be released without taking the
// caller's.
XmlRef<IXXmlNode> Find(IXXmlNode *pRoot, const std::string &path)
{
    pRoot->AddRef();
    XmlRef<IXXmlNode> node(pRoot);
    std::istringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '.')) {
        if (part.empty())
            continue;
        std::vector<IXXmlNode *> children = ElementChildren(node.get());
        const size_t n = size_t(std::stoi(part));
        IXXmlNode *pNext = n < children.size() ? children[n] : nullptr;
        // ElementChildren handed over a reference for each child; the chosen one passes to node
        // below, the others are given back here.
        for (IXXmlNode *p : children)
            if (p != pNext)
                p->Release();
        node = XmlRef<IXXmlNode>(pNext);
        if (!node)
            break;
    }
    return node;
}

class XmlManagerOracleTest : public VmTest {};

TEST_F(XmlManagerOracleTest, TreesEditsAndSavedTextAgreeWithPython)
{
    // Without the interpreter there is nothing to compare with, so the test is skipped and not
    // failed.
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3";
    KpVmXmlControl xml;
    ASSERT_TRUE(xml.BindXml(Vm().hVM));
    auto *pShop = reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY));
    auto *pManager = static_cast<IXXmlManager *>(pShop->CreateObjectEx(
        XML_MANAGER_CLASS, XML_MANAGER_MODULE, XML_MANAGER_VERSION, 1, XML_MANAGER_NAME, 60, nullptr));
    ASSERT_NE(pManager, nullptr);
    char szDir[] = "/tmp/kpxmloracleXXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string dir = szDir;
    // The script travels in the environment, inherited by the shell that popen starts. The quoted
    // variable in the command then passes it whole, with no escaping of its quotes and line
    // breaks.
    setenv("KP_ORACLE", kOracleScript, 1);

    for (const Case &c : kCases) {
        SCOPED_TRACE(c.pszName);
        // The temporary stream is destroyed at the end of the statement, which writes the file out
        // before Python opens it.
        std::ofstream(dir + "/doc.xml") << c.pszDocument;
        std::ofstream edits(dir + "/edits.txt");
        XmlRef<IXXmlDocument> doc(ParseXml(pManager, c.pszDocument));
        ASSERT_TRUE(doc);
        XmlRef<IXXmlNode> root(doc->GetNode(0));
        ASSERT_TRUE(root);
        for (const Edit &e : c.edits) {
            // Empty fields still leave their separators: a text edit of the root becomes "text",
            // three spaces, "only", which Python splits into an empty path and two arguments,
            // taking the last as the value.
            edits << e.pszKind << ' ' << e.pszPath << ' ' << e.pszName << ' ' << e.pszValue << '\n';
            XmlRef<IXXmlNode> node = Find(root.get(), e.pszPath);
            ASSERT_TRUE(node) << e.pszPath;
            const std::string kind = e.pszKind;
            XmlRef<IXXmlNode> made;
            if (kind == "attr")
                EXPECT_EQ(node->SetAttribute(e.pszName, e.pszValue), 1);
            else if (kind == "text")
                EXPECT_EQ(node->SetText(XmlTestText(e.pszValue).Handle()), 1);
            else if (kind == "child")
                EXPECT_EQ(node->CreateChildElement(e.pszName, made.out()), 1);
            else
                EXPECT_EQ(node->Detach(), 1);
        }
        // This stream lives until the end of the iteration, so it must be closed here or Python
        // could read an incomplete edits file.
        edits.close();
        std::vector<std::string> ours;
        Dump(root.get(), 0, &ours);
        // The same separator as in the script's output: before it the edited tree, after it the
        // tree obtained by parsing the saved text again.
        ours.push_back("--");
        const std::string saved = SaveXml(doc.get());
        std::ofstream(dir + "/saved.xml") << saved;
        XmlRef<IXXmlDocument> reparsed(ParseXml(pManager, saved));
        ASSERT_TRUE(reparsed) << saved;
        XmlRef<IXXmlNode> reparsedRoot(reparsed->GetNode(0));
        Dump(reparsedRoot.get(), 0, &ours);

        const std::string command = "/usr/bin/python3 -c \"$KP_ORACLE\" " + dir + "/doc.xml " + dir +
                                    "/edits.txt " + dir + "/saved.xml";
        FILE *pPipe = popen(command.c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        const std::string output = ReadAll(pPipe);
        // A script that raises ends with a non-zero status, which is reported here apart from the
        // differing lines.
        EXPECT_EQ(pclose(pPipe), 0);
        std::vector<std::string> theirs;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            theirs.push_back(line);
        EXPECT_EQ(ours, theirs) << saved;
    }
    // The references of each case ended with its loop iteration, so after the manager's shutdown
    // any object still counted is a leak.
    pManager->Shutdown();
    EXPECT_EQ(xml.LiveXmlObjects(), 0);
    // The directory must be empty before rmdir can remove it.
    for (const char *psz : {"/doc.xml", "/edits.txt", "/saved.xml"})
        std::remove((dir + psz).c_str());
    rmdir(szDir);
}

} // namespace
