/*
 * The results writer on real files of the device: exact bytes of each scenario, the header and
 * the end, a second opening, a file that cannot be made, and the golden document of one test.
 */
#include "FileFixture.h"
#include "XmlScenarios.h"
#include "kpvmtest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The header ends right after the root tag and the end starts with its own line break, so each
// element in a body brings the CR LF before it, and a document with no elements is exactly kHeader
// + kEnd.
const std::u16string kHeader = u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<DOC>";
const std::u16string kEnd = u"\r\n</DOC>";

// Pins the tick count for the length of each test, since the writer puts it into the documents and
// they are compared byte for byte.
class XmlWriterTest : public FileFixture {
protected:
    void SetUp() override
    {
        FileFixture::SetUp();
        // The top bit is set on purpose: the writer prints the count as a signed 32-bit number, so
        // 0x80000000 must come out as -2147483648. As the clock stands still, Tic and Tac carry
        // the same value.
        KpCtl_SetTickCount(0x80000000u);
    }
    void TearDown() override
    {
        // The count is released before the base fixture goes, the reverse of SetUp.
        KpCtl_ReleaseTickCount();
        FileFixture::TearDown();
    }
};

/* The document of one test with one data-set row and one error, in the order the runner
 * writes it. */
void WriteOneTest(CXXmlWriter &w)
{
    // Two tests compare what this function writes with the same golden file, so a change to any
    // call, value or order here needs a new one_test.kxres.
    FakeZezadContext context;
    context.current = {u"Saisie du client", u"FEN_Client", 42, 0x10, 0x2A, 0x0000000200000003ull, true};
    // Elements begun with a null text are containers and get a matching EndElement; those begun
    // with a text get none here.
    w.BeginElement(XML_TEST, nullptr);
    w.BeginElement(XML_NAME, u"Créer un client");
    w.BeginElement(XML_GROUP_NAME, u"Clients");
    w.BeginElement(XML_LIST_NAME, u"Recette & tests");
    w.BeginElement(XML_DATA_ROW, nullptr);
    w.BeginElement(XML_ROW_NUMBER, u"1");
    w.BeginElement(XML_PARAM, u"Dupont");
    w.BeginElement(XML_PARAM, u"75001");
    w.EndElement(XML_DATA_ROW);
    w.BeginElement(XML_ERROR, nullptr);
    w.BeginElement(XML_LABEL, u"La valeur attendue était 'Dupond'");
    // The position belongs to the error, so it is written before XML_ERROR is ended.
    w.WritePosition(&context, FALSE, -1);
    w.EndElement(XML_ERROR);
    w.EndElement(XML_TEST);
}

TEST_F(XmlWriterTest, EachScenarioWritesExactlyItsBytes)
{
    for (const XmlScenario &scenario : XmlScenarios()) {
        CXXmlWriter writer(nullptr);
        // Every scenario reuses one path, so a longer document left by the scenario before must be
        // truncated here or its tail would break the comparison.
        ASSERT_TRUE(writer.OpenResultFile(Dev(u"r.kxres").c_str())) << scenario.name;
        scenario.write(writer);
        writer.Close();
        EXPECT_EQ(FromUtf16Le(Get("r.kxres")), kHeader + scenario.body + kEnd) << scenario.name;
    }
    // 48 UTF-16 units of two bytes each for the header, and 8 units for the end.
    EXPECT_EQ(Utf16Le(kHeader).size(), 96u);
    EXPECT_EQ(Utf16Le(kEnd).size(), 16u);
    // The length is passed because a plain literal would stop at the zero byte. The file read is
    // the one the last scenario left.
    EXPECT_EQ(Get("r.kxres").substr(0, 2), std::string("<\0", 2)); /* no byte-order mark */
}

TEST_F(XmlWriterTest, TheDocumentOfOneTestMatchesItsGoldenFile)
{
    {
        CXXmlWriter writer(nullptr);
        ASSERT_TRUE(writer.OpenResultFile(Dev(u"one.kxres").c_str()));
        WriteOneTest(writer);
    } /* the destructor closes the document */
    std::ifstream golden(KP_TESTRUNNER_GOLDEN_DIR "/one_test.kxres", std::ios::binary);
    // Stops here when the golden file cannot be opened, rather than comparing with an empty
    // string.
    ASSERT_TRUE(golden.good());
    // The parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Get("one.kxres"), expected);
}

TEST_F(XmlWriterTest, OpeningAgainEndsTheEarlierDocumentAndTruncates)
{
    CXXmlWriter writer(nullptr);
    ASSERT_TRUE(writer.OpenResultFile(Dev(u"a.kxres").c_str()));
    writer.BeginElement(XML_LIST, u"first");
    ASSERT_TRUE(writer.OpenResultFile(Dev(u"b.kxres").c_str()));
    writer.BeginElement(XML_NAME, u"second");
    // Read while the writer is still open on b.kxres: the second opening alone must have closed
    // the unfinished Liste element, written the end and brought it all to disk.
    EXPECT_EQ(FromUtf16Le(Get("a.kxres")),
              kHeader + u"\r\n<Liste>first\r\n<Tic>-2147483648</Tic>\r\n<Tac>-2147483648</Tac>\r\n</Liste>" + kEnd);

    /* The same path again: the new document replaces the old one whole. */
    ASSERT_TRUE(writer.OpenResultFile(Dev(u"b.kxres").c_str()));
    writer.Close();
    EXPECT_EQ(FromUtf16Le(Get("b.kxres")), kHeader + kEnd);
}

TEST_F(XmlWriterTest, WithoutAFileEveryWriteIsSkipped)
{
    CXXmlWriter writer(nullptr);
    // The folder "missing" does not exist, so the file cannot be created.
    EXPECT_FALSE(writer.OpenResultFile(Dev(u"missing\\r.kxres").c_str()));
    EXPECT_FALSE(writer.IsOpen());
    FakeZezadContext context;
    writer.BeginElement(XML_TEST, u"T");
    writer.WritePosition(&context, FALSE, -1);
    writer.EndElement(XML_TEST);
    writer.Close();
    // WritePosition must leave the context's kinds empty too, not merely drop its output.
    EXPECT_TRUE(context.kinds.empty());
}

TEST_F(XmlWriterTest, TheXmlManagerIsMadeOnceAndReleasedOnceAndChangesNothingElse)
{
    KpVmTestControl test;
    ASSERT_TRUE(test.BindTest(Vm().hVM));
    auto *pFactory = reinterpret_cast<IXLibShop *>(Service(VMSERVICE_OBJECT_FACTORY));
    ASSERT_NE(pFactory, nullptr);
    // First the factory hands out the manager, then it refuses; the document must be the same both
    // times.
    for (BOOL bRefuse : {FALSE, TRUE}) {
        test.ClearTestObjects();
        test.RefuseXmlManager(bRefuse);
        // Logs and counts start afresh each round, so the exact counts below belong to one writer.
        Vm().ClearLogs();
        {
            // The braces end the writer's life before the counts are read, so a second release by
            // the destructor would show.
            CXXmlWriter writer(pFactory);
            EXPECT_EQ(writer.XmlManager() != nullptr, !bRefuse);
            ASSERT_TRUE(writer.OpenResultFile(Dev(u"m.kxres").c_str()));
            WriteOneTest(writer);
            writer.Close();
            writer.Close(); /* a second close and the destructor release nothing more */
        }
        // Starting at -1 makes a count that was never filled in fail in both rounds.
        long nCreated = -1, nReleased = -1;
        test.XmlManagerCounts(&nCreated, &nReleased);
        EXPECT_EQ(nCreated, bRefuse ? 0 : 1);
        EXPECT_EQ(nReleased, bRefuse ? 0 : 1);
        STVmFactoryCall calls[4];
        // One request is expected even when it is refused: the writer does not ask again on
        // opening or writing.
        ASSERT_EQ(Vm().GetFactoryLog(calls, 4), 1);
        EXPECT_EQ(calls[0].nSlot, 14);
        EXPECT_EQ(calls[0].dwClass, 10u);
        EXPECT_EQ(calls[0].dwModule, 4u);
        EXPECT_EQ(calls[0].dwVersion, 7u);
        EXPECT_EQ(calls[0].dwFourth, 1u);
        EXPECT_EQ(calls[0].dwCallerModule, 54u);
        EXPECT_EQ(std::u16string(calls[0].szName), u"GestionnaireXML");
        std::ifstream golden(KP_TESTRUNNER_GOLDEN_DIR "/one_test.kxres", std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(Get("m.kxres"), expected);
    }
    test.ClearTestObjects();
}

} // namespace
