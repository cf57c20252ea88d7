/*
 * The bar-code object's own rules: what needs an encoded symbol, type selection resetting the
 * ratio, the temporary object of the language functions, failures of the painter and of a
 * font composed into the last error, messages that cannot be loaded, this library's value
 * classes and the packed-text unpacker of the plain exports.
 */
#include "BarcodeTestSupport.h"

#include "BarcodeGlue.h"
#include "BarcodeProperties.h"
#include "Error.h"
#include "VmValue.h"
#include "WideBuffer.h"

#include <algorithm>
#include <climits>

KP_EXPORT int nStringDeCompress(char *pOutput, int *pnCapacity, const BYTE *pPacked, DWORD cbPacked);
KP_EXPORT int nGetTypePossibleMatrixDimensions(WCHAR *pBuffer, int nType);

namespace {

using ObjectTest = BarcodeFixture;

/* The colour the object tests fill a canvas with, to see whether anything was drawn. */
constexpr uint32_t kUntouched = 0x00123456u;

std::u16string Composed(const CXError &e, DWORD dwMask)
{
    CXWideBuffer text;
    e.ComposeMessage(&text, dwMask);
    return text.Text();
}

} // namespace

TEST_F(ObjectTest, OperationsThatNeedAnEncodedSymbol)
{
    CXBarcodeObject o(0);
    EXPECT_EQ(o.SetType(7, 0), 1);
    EXPECT_EQ(o.SetRect(0, 0, 100, 100), 10);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28271, u""));
    EXPECT_EQ(o.SetRatio(2.0), 10);
    EXPECT_EQ(o.SetRowWidth(2), 10);
    int w = -1, h = -1;
    EXPECT_EQ(o.GetSizeInModules(&w, &h), 10);
    EXPECT_EQ(o.GetOptionsMask(), 10u);
    EXPECT_EQ(o.SetErrorCorrectionLevel(2), 0);
    EXPECT_EQ(o.SetRowHeight(12.5), 0);

    /* Painting with nothing encoded is a failure: nothing drawn, no painter asked for. */
    Canvas canvas(50, 20, kUntouched);
    Vm().ClearLogs();
    EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), 10);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28271, u""));
    EXPECT_TRUE(canvas.bAll(kUntouched));
    EXPECT_TRUE(PaintLog().empty());
}

TEST_F(ObjectTest, SelectingATypeResetsTheRatio)
{
    CXBarcodeObject o(0);
    const RECT rect = {0, 0, 500, 50};
    ASSERT_EQ(o.Init(6, u"AB", &rect, 0, 0, 0), 0);
    EXPECT_EQ(o.GetRatio(), 3.0);
    ASSERT_EQ(o.SetRatio(2.5), 0);
    EXPECT_EQ(o.GetRatio(), 2.5);
    ASSERT_EQ(o.SetType(6, 0), 0);
    EXPECT_EQ(o.GetRatio(), 3.0);
    /* Wide bars are three modules at 3.0: the symbol is as wide as its module count. */
    int w = 0, h = 0;
    ASSERT_EQ(o.GetSizeInModules(&w, &h), 0);
    EXPECT_EQ(o.GetSymbology()->GetWidth(), o.GetSymbology()->ModuleSize() * w);
}

TEST_F(ObjectTest, TemporaryObjectFillsTheCheckTextWithoutLayout)
{
    CXBarcodeObject o(1);
    EXPECT_EQ(o.Init(6, u"ABC", nullptr, BCOPT_CHECK, 0, 0), 0);
    EXPECT_EQ(std::u16string(o.GetCheckText()), u"X");
    EXPECT_EQ(o.GetSymbology()->ModuleSize(), 0);
    /* The same with owner 0 lays out, and the empty rectangle fails. */
    CXBarcodeObject plain(0);
    EXPECT_EQ(plain.Init(6, u"ABC", nullptr, BCOPT_CHECK, 0, 0), 8);
    EXPECT_EQ(std::u16string(plain.GetCheckText()), u"X");
}

TEST_F(ObjectTest, PainterAndFontFailuresAreComposed)
{
    const RECT rect = {0, 0, 200, 60};
    CXBarcodeObject o(0);
    ASSERT_EQ(o.Init(17, u"123", &rect, BCOPT_TEXT, 0, 0), 0);

    /* No painter: the factory's error object (untouched by the machine) under 0x80000FFF. */
    m_paint.FailPainter(TRUE);
    Canvas canvas(200, 60, kUntouched);
    EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), 10);
    EXPECT_TRUE(canvas.bAll(kUntouched));
    CXError fresh(&gstComponentDesc);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Composed(fresh, 0x80000FFF));
    EXPECT_NE(std::u16string(o.GetLastErrorText()), u"");
    m_paint.FailPainter(FALSE);

    /* A context without a DIB gives no surface. */
    Canvas bare(10, 10, kUntouched, false);
    EXPECT_EQ(o.Paint(bare.hdc, 0.0f), 10);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28271, u""));

    /* A font the painter refuses: error 22 with the system's code and text, no heading. */
    Vm().SetMessageText(28853, u"[28853 %1]");
    Vm().SetMessageText(28855, u"[28855]");
    m_paint.FailFont(TRUE, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), 22);
    const std::u16string error = o.GetLastErrorText();
    WCHAR szSystem[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 1024,
                   szSystem, 256, nullptr);
    EXPECT_EQ(error, Named(28321, u"") + u"\r\n\r\n[28853 2]\r\n\r\n[28855]\r\n" + std::u16string(szSystem) + u"\r\n");
    m_paint.FailFont(FALSE, 0);
}

TEST_F(ObjectTest, MessagesThatCannotBeLoaded)
{
    /* A descriptor whose block holds an empty record for 40001 and nothing else. */
    static const STComponentDesc kDesc = {
        nullptr, 0, 99, u"test.dll", u"1.0",
        [](STMessageQuery *q) {
            if ((q->dwMessageId & 0xFFFF) != 40001)
                return 0;
            static const BYTE kEmpty[1] = {0};
            q->pText = kEmpty;
            q->cbText = 0;
            q->nWidth = 1;
            q->nType = 0;
            return 1;
        },
        nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr};
    SetMessageCallback(nullptr);
    CXBarcodeObject o(0);
    o.SetDescriptor(&kDesc);
    o.SetErrorFromResource(40001);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), u"La ressource charg\u00E9e d'identifiant 40001 est vide !");
    o.SetErrorFromResource(40002);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), u"Impossible de charger la ressource 40002");
}

TEST_F(ObjectTest, ComposedSections)
{
    Vm().SetMessageText(28858, u"[28858]");
    Vm().SetMessageText(28857, u"[28857]");
    Vm().SetMessageText(28851, u"[28851 %1]");
    Vm().SetMessageText(28848, u"[28848]");
    Vm().SetMessageText(28847, u"[28847]");
    Vm().SetMessageText(28865, u"[28865 %1]");
    Vm().SetMessageText(28860, u"[28860]");
    Vm().SetMessageText(28859, u"[28859]");

    CXError empty(&gstComponentDesc);
    EXPECT_EQ(Composed(empty, 0x80), u"[28858]\r\n");
    EXPECT_EQ(Composed(empty, 0x80000080), u"");

    /* Sections in the table's order (message, number, state, details), whatever the bits' order. */
    CXError e(&gstComponentDesc);
    e.SetError(&gstComponentDesc, 33, u"", u"");
    e.AppendDetail(u"detail line");
    EXPECT_EQ(Composed(e, 0x18C), u"[28857]\r\n" + std::u16string(e.GetMessageText()) +
                                      u"\r\n\r\n[28851 33]\r\n\r\n[28848]\r\n\r\n[28859]\r\n" + e.GetDetailsText() +
                                      u"\r\n");

    /* A sub-error: framed by the dashed heading with its number, composed with the same mask. */
    CXError sub(&gstComponentDesc);
    CXError outer(&gstComponentDesc);
    outer.AddErrorLine(sub);
    EXPECT_EQ(Composed(outer, 0x804),
              u"[28847]\r\n\r\n\r\n----- [28865 1] -----\r\n\r\n[28847]\r\n\r\n");
}

TEST_F(ObjectTest, ValueClassesOfThisLibrary)
{
    SelectBarcodeValueBuild();
    struct Row {
        unsigned nCode, nType;
    } rows[] = {{13, 0}, {15, 8}, {8, 8}, {16, 16}, {111, 111}, {20, 0}, {31, 0}, {129, 129}};
    for (const Row &r : rows) {
        CXVmValue v;
        CXVmValue::Init(&v);
        CXVmValue::SetType(&v, r.nCode, 0);
        EXPECT_EQ(v.nCode(), r.nType) << r.nCode;
        CXVmValue::Clear(&v);
    }
    gpVmValueClasses = &gVmValueClassesCore;
}

TEST_F(ObjectTest, PackedTextUnpacker)
{
    /* "Hello, world!" as platform/tools/msgpack.py --pack-hex packs it. */
    const BYTE kPacked[] = {0x0a, 0xa4, 0xa1, 0xe5, 0x41, 0x25, 0xb5, 0xa6, 0x6b, 0xdb};
    char sz[32];
    int n = sizeof(sz);
    EXPECT_EQ(nStringDeCompress(sz, &n, kPacked, sizeof(kPacked)), 0);
    EXPECT_EQ(std::string(sz), "Hello, world!");
    char small[6];
    n = sizeof(small);
    EXPECT_EQ(nStringDeCompress(small, &n, kPacked, sizeof(kPacked)), 2);
    EXPECT_EQ(std::string(small), "Hello");
    char untouched[4] = {'x', 'x', 'x', 0};
    n = 0;
    EXPECT_EQ(nStringDeCompress(untouched, &n, kPacked, sizeof(kPacked)), 2);
    EXPECT_EQ(std::string(untouched), "xxx");
    /* A literal run cut short. */
    const BYTE kCut[] = {0x2e, 0x5f, 0x3a};
    n = sizeof(sz);
    EXPECT_EQ(nStringDeCompress(sz, &n, kCut, sizeof(kCut)), 5);

    EXPECT_EQ(nGetTypePossibleMatrixDimensions(nullptr, 6), 2);
}

TEST_F(ObjectTest, ExtremeValuesAnswerTheirCodes)
{
    struct Row {
        const char *pszWhat;
        RECT rect;
        double dRatio;
        int nRowWidth;
        int nCode;
    } rows[] = {
        {"rectangle wider than an int", {INT_MIN, 0, INT_MAX, 10}, 0.0, 0, 8},
        {"rectangle taller than an int", {0, INT_MIN, 100, INT_MAX}, 0.0, 0, 8},
        {"module width INT_MAX", {0, 0, 1000, 10}, 0.0, INT_MAX, 8},
        {"rectangle at the far edge of int", {INT_MAX - 100, 0, INT_MAX, 10}, 0.0, 0, 0},
        {"ratio NaN", {0, 0, 1000, 10}, __builtin_nan(""), 0, 8},
        {"ratio infinite", {0, 0, 1000, 10}, __builtin_inf(), 0, 8},
        {"ratio huge", {0, 0, 1000, 10}, 1e300, 0, 8},
        {"ratio negative takes the default", {0, 0, 1000, 10}, -5.0, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pszWhat);
        CXBarcodeObject o(0);
        int nCode = o.Init(6, u"AB", &r.rect, 0, 0, 0);
        if (nCode == 0 && r.dRatio != 0.0)
            nCode = o.SetRatio(r.dRatio);
        if (nCode == 0 && r.nRowWidth != 0)
            nCode = o.SetRowWidth(r.nRowWidth);
        EXPECT_EQ(nCode, r.nCode);
        if (r.nCode == 8) {
            EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
        }
    }
}

TEST_F(ObjectTest, PaintingAfterAFailedLayoutDrawsOnlyTheBackground)
{
    Canvas canvas(300, 40, kUntouched);
    CXBarcodeObject o(0);
    const RECT rect = {0, 0, 300, 40};
    ASSERT_EQ(o.Init(6, u"AB", &rect, 0, 0, 0), 0);
    EXPECT_EQ(o.SetRatio(__builtin_nan("")), 8);
    Vm().ClearLogs();
    EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), 8);
    EXPECT_EQ(std::u16string(o.GetLastErrorText()), Named(28269, u""));
    const std::vector<STVmPaintCall> calls = PaintLog();
    int nFills = 0;
    for (const STVmPaintCall &c : calls)
        nFills += c.nObject == VMPAINT_SURFACE && c.nSlot == 6;
    EXPECT_EQ(nFills, 1);
    /* A good ratio lays it out again and it paints. */
    EXPECT_EQ(o.SetRatio(2.0), 0);
    EXPECT_EQ(o.Paint(canvas.hdc, 0.0f), 0);
}

TEST_F(ObjectTest, ReadingRefusesBadPixelArraysBeforeReadingThem)
{
    const DWORD aPixels[4] = {0, 1, 1, 0};
    struct Row {
        const DWORD *pPixels;
        int nHeight, nWidth;
        DWORD dwMessage;
    } rows[] = {
        {nullptr, 2, 2, 28269}, {aPixels, 0, 2, 28269}, {aPixels, 2, -1, 28269},
        {aPixels, 65536, 65536, 28269}, {aPixels, 2, 2, 0},
    };
    for (const Row &r : rows) {
        CXBarcodeObject o(0);
        EXPECT_EQ(o.Read(6, r.pPixels, r.nHeight, r.nWidth, 0, 0), nullptr);
        /* 0: a good array whose first bar cannot be measured (the reader's own text). */
        const std::u16string expected = r.dwMessage ? Named(r.dwMessage).substr(0, 6) : u"Il y a";
        EXPECT_EQ(std::u16string(o.GetLastErrorText()).substr(0, 6), expected);
    }
}

TEST_F(ObjectTest, InitFromPropertiesAppliesWhatIsSet)
{
    CXBarcodeProperties props;
    props.SetType(15);
    props.SetText(u"1234");
    const RECT rect = {0, 0, 400, 50};
    props.SetRect(&rect);
    props.SetBarColour(RGB(1, 2, 3));
    props.SetBackColour(RGB(4, 5, 6));
    props.SetRatio(3.0);
    props.SetModuleWidth(2);
    CXBarcodeObject o(0);
    ASSERT_EQ(o.InitFromProperties(&props), 0);
    EXPECT_EQ(o.GetBarColour(), RGB(1, 2, 3));
    EXPECT_EQ(o.GetBackColour(), RGB(4, 5, 6));
    EXPECT_EQ(o.GetRatio(), 3.0);
    EXPECT_EQ(o.GetSymbology()->ModuleSize(), 2);
    CXBarcodeProperties copy;
    copy.CopyFrom(&props);
    EXPECT_EQ(std::u16string(copy.GetText()), u"1234");
    EXPECT_EQ(copy.GetModuleWidth(), 2);
}
