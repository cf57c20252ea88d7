/*
 * The full text of every error this component raises, as ComposeMessage writes it under the two
 * masks the component uses: 0x400000E0 (a font that cannot be made: message without heading,
 * system code, system text) and 0x80000FFF (a painter that cannot be made: every section, the
 * empty ones dropped).  One row per row of the component's error table: the error number, the
 * insert its raiser gives, the message it must show and the state it is of.  Every message and
 * heading is given a text naming its id here, so each line says which message it came from.
 */
#include "BarcodeTestSupport.h"

#include "BarcodeCodes.h"
#include "BarcodeGlue.h"
#include "Error.h"
#include "WideBuffer.h"

namespace {

using ErrorComposeTest = BarcodeFixture;

std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* "<id|%1|%2|%3|%4>", the text every message of these tests carries. */
std::u16string Template(DWORD id) { return U("<" + std::to_string(id) + "|%1|%2|%3|%4>"); }
std::u16string Line(DWORD id, const std::string &a = "", const std::string &b = "", const std::string &c = "",
                    const std::string &d = "")
{
    return U("<" + std::to_string(id) + "|" + a + "|" + b + "|" + c + "|" + d + ">");
}

} // namespace

TEST_F(ErrorComposeTest, EveryErrorOfTheComponentComposesToItsMessage)
{
    const struct Row {
        DWORD dwError;
        const char *pszInsert; /* what its raiser passes */
        DWORD dwMessage;
        DWORD dwStateMessage; /* 28848 an error, 28849 a system error */
        DWORD dwDefinitionWord;
    } kaRows[] = {
        {22, "", 28321, 28849, 0},  /* a font the painter refuses (bar texts, EAN/UPC digits) */
        {23, "", 28995, 28849, 23}, /* the table's row of the Data Matrix square sizes */
        {32, "CalculeCleBarreCode", 6717, 28848, 0}, /* a language function not offered */
        {33, "", 6885, 28848, 0},   /* not a "CodeBarres" value */
        {34, "", 6886, 28848, 0},   /* QR reader codes -1 to -10 are 34 to 43 */
        {35, "", 6887, 28848, 0},
        {36, "", 6888, 28848, 0},
        {37, "", 6889, 28848, 0},
        {38, "", 6890, 28848, 0},
        {39, "", 6890, 28848, 0},
        {40, "", 6890, 28848, 0},
        {41, "", 6890, 28848, 0},
        {42, "", 6890, 28848, 0},
        {43, "", 6890, 28848, 0},
        {44, "", 6890, 28848, 0},   /* any other reader code */
        {45, "", 6914, 28848, 0},   /* version not supported */
        {46, "", 6915, 28848, 0},   /* no contrast */
        {47, "", 6916, 28848, 0},   /* not found */
        {48, "", 6917, 28848, 0},   /* format */
        {49, "", 6918, 28848, 0},   /* checksum */
        {50, "", 7053, 28848, 0},   /* a check character that cannot be computed */
        {51, "21", 7054, 28849, 0}, /* no check text for a 2D type */
    };
    static const DWORD kaComposeIds[] = {28842, 28843, 28844, 28845, 28846, 28847, 28848, 28849, 28850,
                                         28851, 28852, 28853, 28854, 28855, 28856, 28857, 28858, 28859,
                                         28860, 28861, 28862, 28863, 28864, 28865, 25770, 25311};
    for (DWORD id : kaComposeIds)
        Vm().SetMessageText(id, Template(id).c_str());
    for (const Row &r : kaRows)
        Vm().SetMessageText(r.dwMessage, Template(r.dwMessage).c_str());
    ASSERT_EQ(sizeof(kaRows) / sizeof(kaRows[0]), size_t(gstComponentDesc.nErrorDefs));

    for (const Row &r : kaRows) {
        SCOPED_TRACE(r.dwError);
        SetLastError(0);
        CXError e(&gstComponentDesc);
        e.SetError(&gstComponentDesc, r.dwError, U(r.pszInsert).c_str(), u"", u"", u"");
        const std::u16string message = Line(r.dwMessage, r.pszInsert);

        CXWideBuffer font;
        e.ComposeMessage(&font, COMPOSE_FONT_FAILED);
        EXPECT_EQ(std::u16string(font.Text()), message + u"\r\n\r\n" + Line(28854) + u"\r\n\r\n" + Line(28856) + u"\r\n");

        std::u16string all = Line(28857) + u"\r\n" + message + u"\r\n\r\n" + Line(28851, std::to_string(r.dwError)) +
                             u"\r\n\r\n" + Line(r.dwStateMessage) + u"\r\n\r\n" + Line(28842, "kp180barc.dll", "40") +
                             u"\r\n";
        if (r.dwDefinitionWord)
            all += u"\r\n" + Line(28863, std::to_string(r.dwDefinitionWord)) + u"\r\n";
        CXWideBuffer painter;
        e.ComposeMessage(&painter, COMPOSE_PAINTER_FAILED);
        EXPECT_EQ(std::u16string(painter.Text()), all);
    }
}
