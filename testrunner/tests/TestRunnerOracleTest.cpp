/*
 * Results documents the runner writes, checked by Debian's Python: each decodes strictly as
 * UTF-16LE and parses with xml.etree.ElementTree, including one left open when the runner goes.
 */
#include "RunnerFixture.h"

namespace {

class TestRunnerOracleTest : public RunnerFixture {};

TEST_F(TestRunnerOracleTest, EveryDocumentOfARunParses)
{
    struct Case {
        const char *name;
        ListShape shape;
        DWORD dwMode;
        bool bOpenFails;
    };
    const Case cases[] = {
        {"direct", {"Direct", 0x10, 0, "FEN", {{"G", 0x20, {{"T1 & <co>", 0x21}, {"T2", 0x22}}}}, {}}, 1, false},
        {"target", {"Target", 0x10, 2, "FEN", {{"G", 0x20, {{"A", 0x21, 1}, {"B", 0x22}}, 0, {3}}}, {}}, 1, true},
        {"empty group in mode 2", {"Mode2", 0x10, 0, "FEN", {{"G", 0x20, {}}}, {}}, 2, false},
    };
    // The runner is stopped and made again for each row, so the answer and element queued by one
    // row cannot end up in the next row's document.
    for (const Case &c : cases) {
        CXTestRunner::Stop();
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        Offer(c.shape);
        Record(c.dwMode);
        log.clear();
        RecordingContext context(log);
        // The label holds double quotes, and the open error set below ends in U+0001, a character
        // XML 1.0 does not allow even as a reference. The document parses only if neither reaches
        // the file as it stands.
        context.SetPosition({u"Etiquette \"x\"", u"FEN_Objet", 7, 0x10, 0x2A, 0x0000000200000003ull, true});
        if (c.bOpenFails)
            context.openError = u"Ouverture refus\u00e9e \x01";
        context.onBlock = [&](uint64_t, DWORD dwEvent) {
            if (dwEvent != ZEVENT_TEST_BODY || !runner->CurrentTest())
                return;
            // Nothing asks for this answer or for the element queued after it, so both are left
            // over when the test ends and its summary has something to write.
            runner->QueueAnswer(4, 7);
            STExpectedElement element;
            element.name.Assign(u"Fen\u00eatre.Champ");
            element.pOwner = runner->CurrentTest();
            runner->QueueExpected(std::move(element));
            // The text ends in a lone high surrogate, which a strict UTF-16LE decoder rejects, so
            // the writer has to replace or drop it.
            FakeItem item(u"Un texte \u00e0 signaler \xD800", 3);
            runner->ReportText(&item, &context);
            runner->ReportEvent();
        };
        CXError error(&gstComponentDesc);
        runner->RunTests(Utf16(c.shape.name).c_str(), &context, &error);
        EXPECT_EQ(Verdict(c.shape.name), "ok") << c.name << "\n" << Document(c.shape.name);
    }
}

TEST_F(TestRunnerOracleTest, ARunnerReleasedWithItsDocumentOpenLeavesItWhole)
{
    ASSERT_TRUE(runner->OpenResultFile(Dev(u"open.kxres").c_str()));
    CXXmlWriter *pWriter = runner->Writer();
    pWriter->BeginElement(XML_TEST, nullptr);
    pWriter->BeginElement(XML_NAME, u"Interrompu");
    runner->WriteMessageElement(XML_ERROR, nullptr, -1, 5065);
    pWriter->BeginElement(XML_DATA_ROW, nullptr);
    // Two elements are still open here, the test and the data row inside it. Releasing the runner
    // has to close them from the inside out and then end the document, which the last check reads
    // as the test's end tag directly before that of the root.
    CXTestRunner::Stop();
    runner = nullptr;
    EXPECT_EQ(PythonVerdict(Host("open.kxres")), "ok");
    std::string text;
    for (char16_t c : FromUtf16Le(Get("open.kxres")))
        text += c < 0x80 ? char(c) : '?';
    EXPECT_NE(text.find("<Nom>Interrompu</Nom>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Libelle>m5065</Libelle>"), std::string::npos) << text;
    EXPECT_NE(text.rfind("</Test>\r\n</DOC>"), std::string::npos) << text;
}

} // namespace
