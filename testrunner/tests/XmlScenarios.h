/*
 * Documents the results-writer tests write: each scenario drives a writer between the opening
 * and the closing of its file and names the body expected between "<DOC>" and "\r\n</DOC>"
 * (the clock pinned at 0x80000000).  The unit test compares the bytes, the oracle test has
 * Python parse every one of them.
 */
#ifndef KP_TESTRUNNER_TESTS_XMLSCENARIOS_H
#define KP_TESTRUNNER_TESTS_XMLSCENARIOS_H

#include "ResultsDocument.h"
#include "XmlWriter.h"

#include <functional>
#include <string>
#include <vector>

/* Pairs a sequence of writer calls with the exact text it must produce, line breaks included. The
   calls run while the document is open, so a scenario may leave elements unclosed and expect the
   closing to finish them. The name tells the cases apart. */
struct XmlScenario {
    const char *name;
    std::function<void(CXXmlWriter &)> write;
    std::u16string body;
};

inline std::vector<XmlScenario> XmlScenarios()
{
    return {
        {"empty document", [](CXXmlWriter &) {}, u""},
        {"entities, the ampersand's own not escaped twice",
         [](CXXmlWriter &w) { w.BeginElement(XML_NAME, u"a<b & 'c' > \"d\" &amp;"); },
         u"\r\n<Nom>a&lt;b &amp; &apos;c&apos; &gt; &quot;d&quot; &amp;amp;</Nom>"},
        {"characters XML forbids become U+FFFD",
         [](CXXmlWriter &w) {
             const char16_t text[] = {u'a', 0x01, u'\t', 0xD800, u'b', 0xDC00, 0xFFFE, 0xFFFF, 0xD83D, 0xDE00, u'\r', u'\n', 0};
             w.BeginElement(XML_NAME, text);
         },
         std::u16string(u"\r\n<Nom>a\uFFFD\t\uFFFDb\uFFFD\uFFFD\uFFFD") + char16_t(0xD83D) + char16_t(0xDE00) +
             u"&#13;\n</Nom>"},
        {"a timed element gets one Tic and one Tac",
         [](CXXmlWriter &w) {
             /* Tic follows the element's own text and Tac comes just before its end tag. The
                pinned clock 0x80000000 reads as -2147483648 when signed. */
             w.BeginElement(XML_TEST, u"T");
             w.BeginElement(XML_NAME, u"n");
             w.EndElement(XML_TEST);
         },
         u"\r\n<Test>T\r\n<Tic>-2147483648</Tic>\r\n<Nom>n</Nom>\r\n<Tac>-2147483648</Tac>\r\n</Test>"},
        {"ending a non-container or an unknown number writes nothing",
         [](CXXmlWriter &w) {
             /* BeginElement already writes Nom whole, end tag included, so there is nothing left
                to end. */
             w.BeginElement(XML_NAME, u"n");
             w.EndElement(XML_NAME);
             w.BeginElement(12345, u"x");
             w.EndElement(12345);
             w.EndElement(XML_INFO); /* not open */
         },
         u"\r\n<Nom>n</Nom>"},
        {"ending an outer container ends those opened inside it",
         [](CXXmlWriter &w) {
             /* Elements close from the innermost out: Erreur, Groupe, then Liste. Erreur gets no
                Tic or Tac, and its null text adds nothing. */
             w.BeginElement(XML_LIST, u"L");
             w.BeginElement(XML_GROUP, u"G");
             w.BeginElement(XML_ERROR, nullptr);
             w.EndElement(XML_LIST);
             w.EndElement(XML_GROUP); /* already ended */
         },
         u"\r\n<Liste>L\r\n<Tic>-2147483648</Tic>\r\n<Groupe>G\r\n<Tic>-2147483648</Tic>\r\n<Erreur>\r\n</Erreur>"
         u"\r\n<Tac>-2147483648</Tac>\r\n</Groupe>\r\n<Tac>-2147483648</Tac>\r\n</Liste>"},
        {"closing the document ends what is still open",
         [](CXXmlWriter &w) {
             /* Info and then Test, with its Tac, are ended by the closing of the document, not by
                the scenario. */
             w.BeginElement(XML_TEST, u"T");
             w.BeginElement(XML_INFO, u"");
         },
         u"\r\n<Test>T\r\n<Tic>-2147483648</Tic>\r\n<Info>\r\n</Info>\r\n<Tac>-2147483648</Tac>\r\n</Test>"},
        {"position: line 0xFFFF is 1, identifiers in hexadecimal",
         [](CXXmlWriter &w) {
             /* Identifiers are padded with zeros, to 8 digits for the file and Trt and to 16 for
                the object: 0x1F gives 0000001f. The -1 passed below lets the context's own line
                stand. */
             FakeZezadContext context;
             context.current = {u"Clic <OK>", u"BTN_OK", 0xFFFF, 0x1F, 0xABC, 0x000000010000ABCDull, true};
             w.BeginElement(XML_INFO, nullptr);
             w.WritePosition(&context, FALSE, -1);
             w.EndElement(XML_INFO);
         },
         u"\r\n<Info>\r\n<Position>\r\n<Libelle>Clic &lt;OK&gt;</Libelle>\r\n<NomObjet>BTN_OK</NomObjet>"
         u"\r\n<Ligne>1</Ligne>\r\n<IdFichier>0000001f</IdFichier>\r\n<IdTrt>00000abc</IdTrt>"
         u"\r\n<IdObjet>000000010000abcd</IdObjet>\r\n</Position>\r\n</Info>"},
        {"position: absent values leave their elements out",
         [](CXXmlWriter &w) {
             FakeZezadContext context;
             context.current = {nullptr, nullptr, 0, 0, 0xFFFFFFFFu, ~0ull, true};
             context.alternate = {u"alt", nullptr, 7, 0, 0xFFFFFFFFu, 0, false};
             w.WritePosition(&context, FALSE, -1);
             w.WritePosition(&context, TRUE, 0);
             w.WritePosition(&context, TRUE, 12);
         },
         u"\r\n<Position>\r\n</Position>\r\n<Position>\r\n<Libelle>alt</Libelle>\r\n</Position>"
         u"\r\n<Position>\r\n<Libelle>alt</Libelle>\r\n<Ligne>12</Ligne>\r\n</Position>"},
    };
}

#endif /* KP_TESTRUNNER_TESTS_XMLSCENARIOS_H */
