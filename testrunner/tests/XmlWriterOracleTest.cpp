/*
 * Every complete document the results writer makes in its tests is read back by Debian's
 * Python: a strict UTF-16LE decode (which refuses unpaired surrogates, unlike expat) and
 * xml.etree.ElementTree.
 */
#include "FileFixture.h"
#include "XmlScenarios.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class XmlWriterOracleTest : public FileFixture {};

TEST_F(XmlWriterOracleTest, PythonParsesEveryDocument)
{
    for (const XmlScenario &scenario : XmlScenarios()) {
        CXXmlWriter writer(nullptr);
        ASSERT_TRUE(writer.OpenResultFile(Dev(u"r.kxres").c_str()));
        scenario.write(writer);
        writer.Close();
        EXPECT_EQ(PythonVerdict(Host("r.kxres")), "ok") << scenario.name;
    }
    EXPECT_EQ(PythonVerdict(KP_TESTRUNNER_GOLDEN_DIR "/one_test.kxres"), "ok");
}

/* Test, group and list names come back from an outside reader exactly as they were written,
 * carriage returns included: a reader turns a raw CR LF or CR into LF, so a CR must travel as a
 * character reference. */
TEST_F(XmlWriterOracleTest, NamesWithLineBreaksReadBackExactly)
{
    const std::u16string kaNames[] = {
        u"a\r\nb", u"\r", u"line\rx", u"x\n", u"\r\n\r\n", u"tab\tend", u"<&'\"> \r", u"plain",
    };
    CXXmlWriter writer(nullptr);
    ASSERT_TRUE(writer.OpenResultFile(Dev(u"names.kxres").c_str()));
    for (const std::u16string &name : kaNames) {
        writer.BeginElement(XML_TEST, nullptr);
        writer.BeginElement(XML_NAME, name.c_str());
        writer.BeginElement(XML_GROUP_NAME, name.c_str());
        writer.BeginElement(XML_LIST_NAME, name.c_str());
        writer.EndElement(XML_TEST);
    }
    writer.Close();
    /* Each named element's text as Python's reader gives it, one per line, as UTF-16 code
     * units in hexadecimal. */
    const std::string cmd = "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as ET\n"
                            "root = ET.fromstring(open(sys.argv[1], 'rb').read())\n"
                            "for e in root.iter():\n"
                            "    if e.tag in ('Nom', 'NomGroupe', 'NomListe') or e.tag.startswith('Nom'):\n"
                            "        print(e.tag, (e.text or '').encode('utf-16-le').hex())\n\" '" +
                            Host("names.kxres") + "' 2>&1";
    std::vector<std::string> lines;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char sz[4096];
        while (fgets(sz, sizeof sz, p)) {
            std::string line(sz);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(p);
    }
    ASSERT_EQ(lines.size(), 3 * (sizeof kaNames / sizeof kaNames[0])) << (lines.empty() ? "" : lines[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string &name = kaNames[i / 3];
        std::string hex;
        for (char16_t c : name) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "%02x%02x", unsigned(c & 0xFF), unsigned(c >> 8));
            hex += sz;
        }
        const std::string &line = lines[i];
        EXPECT_EQ(line.substr(line.find(' ') + 1), hex) << line;
    }
}

TEST_F(XmlWriterOracleTest, TheCheckRefusesWhatItMust)
{
    /* The oracle itself: an unpaired surrogate and a bare control character are refused. */
    const std::u16string bad[] = {
        u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC><Nom>" + std::u16string(1, char16_t(0xD800)) +
            u"</Nom></DOC>",
        u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC><Nom>\x01</Nom></DOC>",
    };
    for (const std::u16string &text : bad) {
        Put("bad.kxres", Utf16Le(text));
        EXPECT_NE(PythonVerdict(Host("bad.kxres")), "ok");
    }
}

} // namespace
