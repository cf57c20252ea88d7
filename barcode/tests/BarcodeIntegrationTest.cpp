/*
 * kp180barc.dll as the machine and native callers meet it: loaded through the stand-in
 * machine, started with the object factory, its object reached through pQueryProxy(1) and its
 * slots, its plain exports bound by name, its unload notice, and its language tables read and
 * run by the machine's driver (the "CodeBarres" type, functions 1 to 3, a picture read).
 */
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "kpvmpaint.h"
#include "vmbarcode.h"
#include "vmlangobject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// These signatures are what the exports are cast to. The compiler cannot check them against the
// library, so a change to an export must be repeated here by hand.
typedef void *(*PFN_QUERY)(int);
typedef int (*PFN_NINIT)(void **, int, LPCWSTR, const RECT *, DWORD, int, int);
typedef int (*PFN_NPAINT)(void *, HDC, float);
typedef LPCWSTR (*PFN_LASTERROR)(void *);
typedef void (*PFN_RELEASE)(void *);
typedef DWORD (*PFN_MASK)(int);
typedef int (*PFN_DIMS)(WCHAR *, int);
typedef LPCWSTR (*PFN_LIRE)(void **, int, const DWORD *, int, int, DWORD, int);
typedef int (*PFN_DECOMPRESS)(char *, int *, const BYTE *, DWORD);
typedef INT_PTR (*PFN_INFO)(unsigned, int);

// Turns 28261 into "[28261]". The characters are plain ASCII, so widening them one by one is
// exact.
std::u16string Named(DWORD id)
{
    const std::string s = "[" + std::to_string(id) + "]";
    return std::u16string(s.begin(), s.end());
}

class BarcodeComponent : public testing::Test {
protected:
    // The machine is loaded first because the paint control binds to its handle. The message texts
    // are in place before the component is loaded, and the callback comes last since it needs the
    // component's handle.
    void SetUp() override
    {
        ASSERT_TRUE(m_vm.Load());
        ASSERT_TRUE(m_vm.BindMessages());
        ASSERT_TRUE(m_paint.BindPaint(m_vm.hVM));
        m_vm.Reset();
        // Each message is its own number in brackets, so a test recognises which message was used
        // from the start of the error text, whatever the real wording.
        for (DWORD id : {28160u, 28261u, 28262u, 28269u, 28271u, 25007u})
            m_vm.SetMessageText(id, Named(id).c_str());
        m_h = m_vm.LoadComponent(u"kp180barc.dll");
        ASSERT_NE(m_h, nullptr);
        m_vm.InstallMessageCallback(m_h, FALSE);
    }
    void TearDown() override
    {
        // The component goes before the machine that loaded it. The handle is null when loading
        // failed or when a test has already unloaded the component itself.
        if (m_h)
            m_vm.FreeComponent(m_h);
        m_vm.ClearMessageTexts();
        m_vm.Unload();
    }
    // The result is null for a name that is not exported; tests check the pointer before calling
    // it.
    template <typename T> T Entry(const char *psz) { return reinterpret_cast<T>(GetProcAddressA(m_h, psz)); }

    /* A memory context holding a white top-down 32-bit DIB. */
    HDC NewContext(LONG w, LONG h, uint32_t **ppBits)
    {
        BITMAPINFO bmi = {};
        // The negative height makes the bitmap top-down, so element 0 of the returned bits is the
        // top left pixel, and the pixel at (x, y) is element y * w + x.
        bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *pv = nullptr;
        // The fixture remembers one bitmap only. A test deletes the context and then m_hbm before
        // it asks for another context, or the earlier handle is lost.
        m_hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pv, nullptr, 0);
        HDC hdc = CreateCompatibleDC(nullptr);
        SelectObject(hdc, m_hbm);
        *ppBits = static_cast<uint32_t *>(pv);
        return hdc;
    }

    KpVmControl m_vm;
    KpVmPaintControl m_paint;
    HMODULE m_h = nullptr;
    HBITMAP m_hbm = nullptr;
};

} // namespace

// The first queries run before the machine hands over its object factory; the object is requested
// only after Start. The test then follows one object through initialisation, painting, Destroy and
// Release.
TEST_F(BarcodeComponent, AnswersTheProtocolAndHandsOutObjects)
{
    auto info = Entry<PFN_INFO>("InfoComposante");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info(1, 0), 40);
    auto query = Entry<PFN_QUERY>("pQueryProxy");
    EXPECT_EQ(query(2), nullptr);

    ASSERT_NE(m_vm.Start(m_h, 12, 0, 0, TRUE), 0);
    auto *pObject = static_cast<IXBarcodeObject *>(query(1));
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->GetObjectKind(), 6);
    EXPECT_EQ(pObject->GetInterfaceVersion(), 4);
    EXPECT_EQ(pObject->GetComponentNumber(), 40);
    EXPECT_EQ(pObject->Reserved3(), pObject);
    const RECT rect = {0, 0, 300, 60};
    // The check text can be followed by hand: counting the digits as 0 to 9 and the letters on
    // from A = 10, "ABC" gives 10 + 11 + 12 = 33, and 33 is X. This is the arithmetic of a modulo
    // 43 check.
    ASSERT_EQ(pObject->Init(6, u"ABC", &rect, 0x20000000u, 0, 0), 0);
    EXPECT_EQ(std::u16string(pObject->GetCheckText()), u"X");
    uint32_t *pBits = nullptr;
    HDC hdc = NewContext(300, 60, &pBits);
    EXPECT_EQ(pObject->Paint(hdc, 0.0f), 0);
    int nDark = 0;
    // The mask drops the top byte, which carries no colour in a 32-bit BI_RGB bitmap.
    for (int i = 0; i < 300 * 60; ++i)
        nDark += (pBits[i] & 0xFFFFFF) == 0;
    EXPECT_GT(nDark, 0);
    /* The destructor slot frees the texts; Release frees the object. */
    pObject->Destroy();
    // Painting after Destroy must still answer, with code 10, so the object's memory has to last
    // until Release.
    EXPECT_EQ(pObject->Paint(hdc, 0.0f), 10);
    pObject->Release();
    // The context goes first: GDI does not delete a bitmap that is still selected into one.
    DeleteDC(hdc);
    DeleteObject(m_hbm);
}

TEST_F(BarcodeComponent, UnloadingAStartedComponentSendsItsNotice)
{
    ASSERT_NE(m_vm.Start(m_h, 12, 0, 0, TRUE), 0);
    // Clearing here keeps entries from the load and the start out of the search below.
    m_vm.ClearLogs();
    ASSERT_TRUE(m_vm.FreeComponent(m_h));
    // TearDown frees any handle that is not null, so it is reset to avoid freeing the component
    // twice.
    m_h = nullptr;
    std::vector<STVmExecutionCall> calls(16);
    calls.resize(size_t(m_vm.GetExecutionLog(calls.data(), 16)));
    // The notice may stand anywhere among the entries, so the test does not depend on what else is
    // sent during the unload.
    bool bFound = false;
    for (const STVmExecutionCall &c : calls)
        bFound = bFound || (c.nCode == 3052 && c.p == 0 && c.q == 2816);
    EXPECT_TRUE(bFound);
}

TEST_F(BarcodeComponent, PlainExportsWithoutAndWithTheMachinesFactory)
{
    auto nInit = Entry<PFN_NINIT>("nInit");
    auto nPaint = Entry<PFN_NPAINT>("nPaint");
    auto lastError = Entry<PFN_LASTERROR>("pszGetLastErrorMessage");
    auto release = Entry<PFN_RELEASE>("Release");
    auto mask = Entry<PFN_MASK>("nGetTypeOptionsMask");
    auto dims = Entry<PFN_DIMS>("nGetTypePossibleMatrixDimensions");
    auto lire = Entry<PFN_LIRE>("pszLire");
    ASSERT_TRUE(nInit && nPaint && lastError && release && mask && dims && lire);

    void *h = nullptr;
    // The call fails with 1 yet still hands out a handle. That handle carries the error text and
    // has to be released like any other.
    EXPECT_EQ(nInit(&h, 8, u"123", nullptr, 0, 0, 0), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::u16string(lastError(h)).substr(0, 7), u"[28261]");
    release(h);

    EXPECT_EQ(mask(6), 0x7FD88000u);
    EXPECT_EQ(mask(9), 1u);
    // The buffer starts with other text so that the terminator written at its front can be seen. A
    // call without a buffer answers 2 for the same type, where the call with one answers 0.
    WCHAR sz[8] = {u'x', u'y', 0};
    EXPECT_EQ(dims(sz, 6), 0);
    EXPECT_EQ(sz[0], 0);
    EXPECT_EQ(dims(nullptr, 6), 2);

    /* Before a start the library has no factory: no painter, nothing drawn, code 10. */
    const RECT rect = {0, 0, 200, 40};
    // The variable still holds the pointer released above, so nInit has to treat it purely as an
    // output.
    ASSERT_EQ(nInit(&h, 17, u"123", &rect, 0, 0, 0), 0);
    uint32_t *pBits = nullptr;
    HDC hdc = NewContext(200, 40, &pBits);
    EXPECT_EQ(nPaint(h, hdc, 0.0f), 10);
    // Nothing has filled the bitmap since it was created, so 0 here means the failed paint left
    // the pixel alone.
    EXPECT_EQ(pBits[0], 0u);
    // The handle was made before the start and is painted again after it. The factory is therefore
    // not needed at nInit, only by the time something is drawn.
    ASSERT_NE(m_vm.Start(m_h, 12, 0, 0, TRUE), 0);
    EXPECT_EQ(nPaint(h, hdc, 0.0f), 0);
    // The corner pixel has gone from 0 to white, which shows that painting also fills the
    // background.
    EXPECT_EQ(pBits[0] & 0xFFFFFF, 0xFFFFFFu);
    release(h);
    DeleteDC(hdc);
    DeleteObject(m_hbm);

    /* A linear read of a picture whose first bar cannot be measured; the QR code is never
     * read here. */
    const DWORD aPixels[4] = {0, 1, 1, 0};
    void *hRead = nullptr;
    // As with nInit, a failed read answers null but leaves a handle from which the error can be
    // read.
    EXPECT_EQ(lire(&hRead, 6, aPixels, 2, 2, 0, 0), nullptr);
    EXPECT_EQ(std::u16string(lastError(hRead)).substr(0, 12), u"Il y a eu un");
    release(hRead);
    EXPECT_EQ(lire(&hRead, 23, aPixels, 2, 2, 0, 0), nullptr);
    EXPECT_EQ(std::u16string(lastError(hRead)).substr(0, 7), u"[28261]");
    release(hRead);
}

/* ---- The language side through the machine's driver --------------------------------------- */

namespace {

// Adds the declaration tables to the started component. They must be read before a type or
// function can be used by number, and the log is emptied so that a test sees only its own results.
class BarcodeLanguage : public BarcodeComponent {
protected:
    void SetUp() override
    {
        BarcodeComponent::SetUp();
        ASSERT_TRUE(m_lang.Bind(m_vm.hVM));
        ASSERT_NE(m_vm.Start(m_h, 12, 0, 0, TRUE), 0);
        char szError[256] = "";
        ASSERT_EQ(m_lang.ReadDeclarations(m_h, szError, sizeof(szError)), 1) << szError;
        m_lang.ClearLangLog();
    }

    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(32);
        results.resize(size_t(m_lang.GetResultLog(results.data(), int(results.size()))));
        return results;
    }

    /* The one value a call handed back. */
    STVmLangResult CallOnce(DWORD dwFunction, int nRow, const std::vector<STVmLangArg> &args)
    {
        // The log is emptied first, so exactly one entry afterwards means that the function
        // answered once.
        m_lang.ClearLangLog();
        m_lang.CallFunction(dwFunction, nRow, 0, args.data(), int(args.size()));
        const std::vector<STVmLangResult> results = Results();
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the
        // empty result below, which avoids indexing an empty vector.
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? STVmLangResult{} : results[0];
    }

    static INT_PTR Object(const STVmLangResult &r)
    {
        INT_PTR p = 0;
        // The object pointer lies in a plain byte array, and copying the bytes avoids any
        // alignment or aliasing question.
        std::memcpy(&p, r.ab, sizeof(p));
        return p;
    }

    KpVmLangControl m_lang;
};

STVmLangArg Int(int64_t n) { return STVmLangArg{8, n, 0.0, nullptr, nullptr}; }
// The argument holds only the pointer, so the text must outlive the call; the literals used here
// do.
STVmLangArg Wide(const WCHAR *psz) { return STVmLangArg{131, 0, 0.0, nullptr, const_cast<WCHAR *>(psz)}; }

} // namespace

TEST_F(BarcodeLanguage, TheDriverReadsTheTablesAndRunsTheTypeAndFunctionThree)
{
    EXPECT_NE(m_lang.TypeIdOf(55), 0u);
    const INT_PTR a = m_lang.CreateObject(55), b = m_lang.CreateObject(55);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    STVmLangArg level = Int(2);
    EXPECT_EQ(m_lang.SetProperty(0x3c, a, 1, &level), 1);
    // The destination comes before the source: b takes over the level 2 that was set on a.
    EXPECT_EQ(m_lang.CopyObject(55, b, a), 1);
    m_lang.ClearLangLog();
    m_lang.GetProperty(0x3c, b);
    std::vector<STVmLangResult> got = Results();
    ASSERT_EQ(got.size(), 1u);
    int32_t n = 0;
    std::memcpy(&n, got[0].ab, 4);
    EXPECT_EQ(n, 2);
    // The object stays usable after this call, which only puts its fields back: the level reads -1
    // again. The references are given up separately, with Release.
    EXPECT_EQ(m_lang.DestroyObject(55, b), 1); /* the type's reset */
    m_lang.ClearLangLog();
    m_lang.GetProperty(0x3c, b);
    got = Results();
    ASSERT_EQ(got.size(), 1u);
    std::memcpy(&n, got[0].ab, 4);
    EXPECT_EQ(n, -1);
    reinterpret_cast<IXLangVmFacing *>(a)->Release();
    reinterpret_cast<IXLangVmFacing *>(b)->Release();

    // The twelve digits in odd places add up to 20 and those in even places to 23; 20 + 3 * 23 =
    // 89, and 1 more reaches 90, hence "1".
    EXPECT_EQ(std::u16string(CallOnce(3, 2, {Int(3), Wide(u"400638133393")}).szText), u"1");
    EXPECT_EQ(std::u16string(CallOnce(3, 1, {Int(6), Wide(u"ABC"), Int(0x20000000)}).szText), u"X");
    EXPECT_EQ(std::u16string(CallOnce(3, 2, {Int(21), Wide(u"400638133393")}).szText), u"");
    const STVmLangResult created = CallOnce(1, 1, {});
    // The low word is 0x6F, or 111, and the high word 1 marks the component's own type, the same
    // pair that the function's signature declares for its result.
    EXPECT_EQ(created.dwCode, 0x1006Fu);
    ASSERT_NE(Object(created), 0);
    reinterpret_cast<IXLangVmFacing *>(Object(created))->Release();
}

TEST_F(BarcodeLanguage, FunctionTwoReadsAPictureValueByFileAndByBytes)
{
    char szRoot[1024] = "";
    ASSERT_GT(KpCtl_GetDeviceRoot(szRoot, sizeof(szRoot)), 0u);
    // The Temp directory under the device root is what the machine sees as \Temp, so the command
    // below and the read by file name reach the same picture. The test needs the qrencode program
    // on the path.
    const std::string dir = std::string(szRoot) + "/Temp";
    const std::string png = dir + "/qr-function.png";
    const std::string cmd = "mkdir -p '" + dir + "' && qrencode -l Q -s 4 -o '" + png + "' 'mailto:a@b.c?subject=x'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(png.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    ASSERT_FALSE(bytes.empty());

    for (int nWay = 0; nWay < 2; ++nWay) {
        SCOPED_TRACE(nWay ? "bytes" : "file");
        STVmValue picture = {};
        // Both ways must give the same answers: one value is built from the bytes in memory, the
        // other from the device path.
        ASSERT_TRUE(nWay ? m_paint.NewPictureValue(bytes.data(), DWORD(bytes.size()), &picture)
                         : m_paint.NewPictureValueFromFile(u"\\Temp\\qr-function.png", &picture));
        STVmLangArg arg = {30, 0, 0.0, nullptr, &picture};
        const STVmLangResult r = CallOnce(2, 0, {arg});
        EXPECT_EQ(r.dwCode, 0x1006Fu);
        const INT_PTR pValue = Object(r);
        ASSERT_NE(pValue, 0);
        // These are the content kind, the code type and the correction level. The picture was made
        // with level Q, which is 2 when L, M, Q and H are counted from 0.
        const struct {
            DWORD dwMember;
            int32_t n;
        } kaInts[] = {{0x38, 4}, {0x39, 23}, {0x3c, 2}};
        for (const auto &c : kaInts) {
            m_lang.ClearLangLog();
            m_lang.GetProperty(c.dwMember, pValue);
            std::vector<STVmLangResult> got = Results();
            ASSERT_EQ(got.size(), 1u);
            int32_t n = 0;
            std::memcpy(&n, got[0].ab, 4);
            EXPECT_EQ(n, c.n) << "member " << c.dwMember;
        }
        m_lang.ClearLangLog();
        m_lang.GetProperty(0x3b, pValue);
        // This member gives the text as it was encoded, with prefix and query. Using at() turns an
        // empty log into an exception instead of a read past the end.
        EXPECT_EQ(std::u16string(Results().at(0).szText), u"mailto:a@b.c?subject=x");
        reinterpret_cast<IXLangVmFacing *>(pValue)->Release();
        m_paint.FreePictureValue(&picture);
    }
    // Both picture values have been freed by now, so a count above 0 would mean that the read kept
    // a picture alive.
    EXPECT_EQ(m_paint.LivePictures(), 0);
}
