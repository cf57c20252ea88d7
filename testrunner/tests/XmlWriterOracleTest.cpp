/*
 * Every complete document the results writer makes in its tests is read back by Debian's
 * Python: a strict UTF-16LE decode (which refuses unpaired surrogates, unlike expat) and
 * xml.etree.ElementTree.
 */
#include "FileFixture.h"
#include "XmlScenarios.h"

#include <gtest/gtest.h>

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
