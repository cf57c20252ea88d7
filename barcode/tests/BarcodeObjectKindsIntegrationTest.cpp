/*
 * Every place where kp180barc.dll takes an object out of what the machine hands it, given one
 * object of every kind the machine and the components make: a "CodeBarres" value, one already
 * destroyed, the position a QR read of a "geo:" text hands out (the read's own content value),
 * a contact card of the kind a read fills, the machine's painter, picture, HTTP and XML objects
 * (the manager and a document), the bar-code object and the component proxy of this library,
 * the online component's map value and the messaging component's proxy, and no object at all.
 *
 * The places, each driven through the entry the machine calls:
 *   - slot 32 of the bar-code object (FillProperties) with an object value and the flag set;
 *   - function 3, overload a (the check text of a "CodeBarres" value);
 *   - the type's own rows: copy (either side), reset, and the getter and setter of each of its
 *     six properties, given the native object the machine would hand for that object;
 *   - a value's VM-facing slot 25 (copy from another object) and generic slot 26 (same object);
 *   - the plain exports that take a handle, given each object (and a handle just released) as
 *     the handle: only a live bar-code object of this library is a handle.
 * Only the "CodeBarres" value is taken; every other kind is refused with the component's error
 * 33 or a 0 answer, and nothing is read through an object before it is known to be a value of
 * the type (the sanitizer build stops at the first member call through a wrong table).
 */
#include "Error.h"
#include "LanguageObject.h"
#include "kpctl.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "kpvmpaint.h"
#include "vmbarcode.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmhttp.h"
#include "vmimage.h"
#include "vmlangobject.h"
#include "vmonline.h"
#include "vmxml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

typedef void *(*PFN_QUERY)(int);
typedef INT_PTR (*PFN_INFO)(unsigned, int);

enum : DWORD {
    BARCODE_TYPE_MEMBER = 55,
    PROPERTY_CONTENT = 0x3a,
    OBJECT_ARGUMENT = 111,
    NOT_A_BARCODE = 33,
};

/* The caller's property set of slot 32: fields only, as a native caller would keep them. */
class CProperties final : public IXBarcodeProperties {
public:
    void Destroy() override {}
    int GetVersion() override { return 3; }
    void CopyFrom(IXBarcodeProperties *) override {}
    COLORREF GetBarColour() override { return 0; }
    void SetBarColour(COLORREF) override {}
    COLORREF GetBackColour() override { return 0xFFFFFF; }
    void SetBackColour(COLORREF) override {}
    int GetType() override { return m_nType; }
    void SetType(int n) override { m_nType = n; }
    LPCWSTR GetText() override { return m_text.c_str(); }
    void SetTextShared(LPCWSTR psz) override { SetText(psz); }
    void SetText(LPCWSTR psz) override { m_text = psz ? psz : u""; }
    const RECT *GetRect() override { return &m_rect; }
    void SetRect(const RECT *p) override { m_rect = p ? *p : RECT{0, 0, 0, 0}; }
    DWORD GetOptions() override { return m_dwOptions; }
    void SetOptions(DWORD dw) override { m_dwOptions = dw; }
    int GetRows() override { return 0; }
    void SetRows(int) override {}
    int GetColumns() override { return 0; }
    void SetColumns(int) override {}
    double GetRatio() override { return 0.0; }
    void SetRatio(double) override {}
    int GetErrorCorrectionLevel() override { return m_nLevel; }
    void SetErrorCorrectionLevel(int n) override { m_nLevel = n; }
    double GetRowHeight() override { return 0.0; }
    void SetRowHeight(double) override {}
    int GetModuleWidth() override { return 0; }
    void SetModuleWidth(int) override {}
    int GetContentKind() override { return m_nKind; }
    void SetContentKind(int n) override { m_nKind = n; }

    int m_nType = 0;
    std::u16string m_text;
    RECT m_rect = {0, 0, 0, 0};
    DWORD m_dwOptions = 0;
    int m_nLevel = -1;
    int m_nKind = 0;
};

/* One object as the machine would hold it: its address (what a value's payload and an object
 * argument carry), the native object a type operation would receive for it (the object itself
 * when it is not a language object), the object value that holds it, and how it goes. */
struct STKind {
    std::string name;
    void *pObject = nullptr;
    void *pNative = nullptr;
    const STVmValue *pHeld = nullptr; /* a value the machine made, when there is one */
    bool bBarcode = false;
    std::function<void()> release;
};

class BarcodeObjectKinds : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_vm.Load());
        ASSERT_TRUE(m_vm.BindMessages());
        ASSERT_TRUE(m_paint.BindPaint(m_vm.hVM));
        ASSERT_TRUE(m_lang.Bind(m_vm.hVM));
        m_vm.Reset();
        m_hOnline = m_vm.LoadComponent(u"kp180ggl.dll");
        m_hMessaging = m_vm.LoadComponent(u"kp180mess.dll");
        m_h = m_vm.LoadComponent(u"kp180barc.dll");
        ASSERT_TRUE(m_h && m_hOnline && m_hMessaging);
        ASSERT_NE(m_vm.Start(m_hOnline, 12, 0, 0, TRUE), 0);
        ASSERT_NE(m_vm.Start(m_hMessaging, 12, 0, 0, TRUE), 0);
        ASSERT_NE(m_vm.Start(m_h, 12, 0, 0, TRUE), 0);
        char szError[256] = "";
        ASSERT_EQ(m_lang.ReadDeclarations(m_h, szError, sizeof(szError)), 1) << szError;
        m_lang.ClearLangLog();
        m_lang.KeepCallService(TRUE);
        m_pType = TypeRow(m_h, "CodeBarres");
        ASSERT_NE(m_pType, nullptr);
        BuildKinds();
    }

    void TearDown() override
    {
        for (STKind &k : m_kinds)
            if (k.release)
                k.release();
        m_kinds.clear();
        m_lang.KeepCallService(FALSE);
        m_lang.ClearLangLog();
        for (HMODULE h : {m_h, m_hMessaging, m_hOnline})
            if (h)
                m_vm.FreeComponent(h);
        m_vm.Unload();
    }

    template <typename T> T Entry(HMODULE h, const char *psz) { return reinterpret_cast<T>(GetProcAddressA(h, psz)); }

    /* A component's type row by a part of its name. */
    const STTypeDefRow *TypeRow(HMODULE h, const char *pszPart)
    {
        auto info = Entry<PFN_INFO>(h, "InfoComposante");
        if (!info)
            return nullptr;
        auto ppTypes = reinterpret_cast<const STTypeDefRow *const *>(info(INFO_TYPE_REGISTRY, 0));
        const INT_PTR nTypes = info(INFO_TYPE_REGISTRY_COUNT, 0);
        for (INT_PTR i = 0; ppTypes && i < nTypes; ++i)
            if (ppTypes[i] && ppTypes[i]->pszName && std::strstr(ppTypes[i]->pszName, pszPart))
                return ppTypes[i];
        return nullptr;
    }

    VmCallFrame Frame()
    {
        VmCallFrame frame{};
        frame.pCall = m_lang.CallInterface();
        return frame;
    }

    /* A "CodeBarres" value the machine made through the type's create method. */
    IXLangVmFacing *NewBarcodeValue()
    {
        return reinterpret_cast<IXLangVmFacing *>(m_lang.CreateObject(BARCODE_TYPE_MEMBER));
    }

    void AddLanguageObject(const std::string &name, IXLangVmFacing *pFacing, bool bBarcode)
    {
        ASSERT_NE(pFacing, nullptr) << name;
        STKind k;
        k.name = name;
        k.pObject = pFacing;
        k.pNative = pFacing->NativeObject();
        k.bBarcode = bBarcode;
        k.release = [pFacing] { pFacing->Release(); };
        m_kinds.push_back(std::move(k));
    }

    void AddObject(const std::string &name, void *pObject, std::function<void()> release)
    {
        ASSERT_NE(pObject, nullptr) << name;
        STKind k;
        k.name = name;
        k.pObject = pObject;
        k.pNative = pObject;
        k.release = std::move(release);
        m_kinds.push_back(std::move(k));
    }

    /* The value a QR read of a text answers (function 2, a picture made by qrencode).  The
     * picture's name is the process's own: the tests of this fixture run at once in processes
     * of their own on one device image, and one writing the picture another is reading made
     * that one read a different value. */
    INT_PTR ReadQr(const char *pszText, const char *pszName)
    {
        char szRoot[1024] = "";
        if (KpCtl_GetDeviceRoot(szRoot, sizeof(szRoot)) == 0)
            return 0;
        const std::string file = std::to_string(getpid()) + "-" + pszName;
        const char *pszFile = file.c_str();
        const std::string dir = std::string(szRoot) + "/Temp";
        const std::string png = dir + "/" + pszFile;
        const std::string cmd = "mkdir -p '" + dir + "' && qrencode -l M -s 4 -o '" + png + "' '" + pszText + "'";
        if (std::system(cmd.c_str()) != 0)
            return 0;
        const std::string device = std::string("\\Temp\\") + pszFile;
        const std::u16string wide(device.begin(), device.end());
        STVmValue picture = {};
        if (!m_paint.NewPictureValueFromFile(wide.c_str(), &picture))
            return 0;
        STVmLangArg arg = {30, 0, 0.0, nullptr, &picture};
        m_lang.ClearLangLog();
        m_lang.CallFunction(2, 0, 0, &arg, 1);
        m_paint.FreePictureValue(&picture);
        std::remove(png.c_str());
        STVmLangResult results[4] = {};
        if (m_lang.GetResultLog(results, 4) != 1)
            return 0;
        INT_PTR p = 0;
        std::memcpy(&p, results[0].ab, sizeof(p));
        return p;
    }

    /* The record a getter handed the machine for an "any value" property: its address. */
    const STVmValue *ContentOf(INT_PTR pValue)
    {
        m_lang.ClearLangLog();
        m_lang.GetProperty(PROPERTY_CONTENT, pValue);
        STVmLangResult results[4] = {};
        if (m_lang.GetResultLog(results, 4) != 1)
            return nullptr;
        const STVmValue *pRecord = nullptr;
        std::memcpy(&pRecord, results[0].ab, sizeof(pRecord));
        return pRecord;
    }

    void BuildKinds()
    {
        AddLanguageObject("CodeBarres value", NewBarcodeValue(), true);

        /* Destroyed: its address is handed over after its last reference went. */
        IXLangVmFacing *pGone = NewBarcodeValue();
        ASSERT_NE(pGone, nullptr);
        void *pGoneNative = pGone->NativeObject();
        const size_t cbGone = static_cast<CXLanguageObjectBase *>(pGoneNative)->Size();
        pGone->Release();
        /* The block it lay in is taken again at once (the heap hands back the block it freed
         * last), so that no value made later lies at its address; the sanitizer build keeps
         * freed blocks aside anyway. */
        void *pHold = ::operator new(cbGone);
        AddObject("destroyed CodeBarres value", pGone, [pHold] { ::operator delete(pHold); });
        m_kinds.back().pNative = pGoneNative;

        /* The position a read of a "geo:" text hands out, inside the read value's content. */
        const INT_PTR pRead = ReadQr("geo:48.85,2.35", "kinds-geo.png");
        ASSERT_NE(pRead, 0);
        const STVmValue *pContent = ContentOf(pRead);
        ASSERT_NE(pContent, nullptr);
        ASSERT_EQ(pContent->wType & VMTYPE_MASK, VMTYPE_INTERFACE111);
        void *pPosition = nullptr;
        std::memcpy(&pPosition, pContent->abPayload, sizeof(pPosition));
        AddObject("position of a geo: read", pPosition,
                  [pRead] { reinterpret_cast<IXLangVmFacing *>(pRead)->Release(); });
        m_kinds.back().pHeld = pContent;

        IXVmFrameworkObject *pCard =
            m_lang.CallInterface()->NewFrameworkObject(VMFRAMEWORK_MODULE, VMFRAMEWORK_CONTACT_CLASS, nullptr);
        AddObject("contact card", pCard, [pCard] { pCard->Release(); });

        auto *pShop = reinterpret_cast<IXLibShop *>(m_vm.Execution(EXECUTION_GET_SERVICE, VMSERVICE_OBJECT_FACTORY, 0));
        ASSERT_NE(pShop, nullptr);
        auto *pPainter = static_cast<IXPainter *>(pShop->CreateObject(PAINTER_CLASS, PAINTER_MODULE, PAINTER_NAME, nullptr));
        AddObject("painter", pPainter, [pPainter] { pPainter->Release(); });
        auto *pImage = static_cast<IXImageObject *>(
            pShop->CreateObjectEx(IMAGE_CLASS, IMAGE_MODULE, IMAGE_INTERFACE_VERSION, 1, IMAGE_NAME, 40, nullptr));
        AddObject("picture object", pImage, [pImage] { pImage->Release(); });
        auto *pHttp = static_cast<IXHttpObject *>(
            pShop->CreateObjectEx(HTTP_OBJECT_CLASS, HTTP_OBJECT_MODULE, HTTP_OBJECT_VERSION, 1, HTTP_OBJECT_NAME, 40, nullptr));
        AddObject("HTTP object", pHttp, [pHttp] { pHttp->Release(); });
        auto *pXml = static_cast<IXXmlManager *>(pShop->CreateObjectEx(XML_MANAGER_CLASS, XML_MANAGER_MODULE,
                                                                        XML_MANAGER_VERSION, 1, XML_MANAGER_NAME, 40, nullptr));
        ASSERT_NE(pXml, nullptr);
        IXXmlDocument *pDocument = pXml->NewDocument();
        AddObject("XML document", pDocument, [pDocument] { pDocument->Release(); });
        AddObject("XML manager", pXml, [pXml] { pXml->Shutdown(); });

        auto query = Entry<PFN_QUERY>(m_h, "pQueryProxy");
        auto *pObject = static_cast<IXBarcodeObject *>(query(PROXY_COMPONENT_OBJECT));
        AddObject("bar-code object", pObject, [pObject] { pObject->Release(); });
        auto *pProxy = static_cast<IXMessComponentProxy *>(query(PROXY_COMPONENT));
        AddObject("bar-code component proxy", pProxy, [pProxy] { pProxy->Destroy(); });

        /* Another component's language object, made by its own type row, and another's proxy. */
        const STTypeDefRow *pMapType = TypeRow(m_hOnline, "Coordonn");
        ASSERT_NE(pMapType, nullptr);
        VmCallFrame frame = Frame();
        auto pfnCreate = reinterpret_cast<PFN_VM_TYPE_CREATE>(pMapType->pMethods[0].pfnHandler);
        AddLanguageObject("online map value", pfnCreate(0, &frame, nullptr), false);
        auto *pMessProxy = static_cast<IXMessComponentProxy *>(Entry<PFN_QUERY>(m_hMessaging, "pQueryProxy")(PROXY_COMPONENT));
        AddObject("messaging component proxy", pMessProxy, [pMessProxy] { pMessProxy->Destroy(); });

        STKind none;
        none.name = "no object";
        m_kinds.push_back(none);
    }

    DWORD CallError()
    {
        auto *pService = static_cast<IXMessComponentProxy *>(m_lang.CallService());
        return pService && pService->Error() ? pService->Error()->GetErrorId() : 0;
    }

    KpVmControl m_vm;
    KpVmPaintControl m_paint;
    KpVmLangControl m_lang;
    HMODULE m_h = nullptr, m_hOnline = nullptr, m_hMessaging = nullptr;
    const STTypeDefRow *m_pType = nullptr;
    std::vector<STKind> m_kinds;
};

} // namespace

TEST_F(BarcodeObjectKinds, FillPropertiesTakesOnlyACodeBarresValue)
{
    auto query = Entry<PFN_QUERY>(m_h, "pQueryProxy");
    auto *pObject = static_cast<IXBarcodeObject *>(query(PROXY_COMPONENT_OBJECT));
    ASSERT_NE(pObject, nullptr);
    /* The good value carries something to fill. */
    const STKind &good = m_kinds[0];
    STVmLangArg type = {8, 6, 0.0, nullptr, nullptr};
    ASSERT_EQ(m_lang.SetProperty(0x39, INT_PTR(good.pObject), 1, &type), 1);
    int nCases = 0;
    for (const STKind &k : m_kinds) {
        SCOPED_TRACE(k.name);
        /* The machine's own value where it made one (the read's content), else an object value
         * the machine builds around the object. */
        STVmValue held = {};
        held.wType = VMTYPE_INTERFACE111;
        std::memcpy(held.abPayload, &k.pObject, sizeof(k.pObject));
        const STVmValue *pValue = k.pHeld ? k.pHeld : &held;
        CProperties properties;
        const int nAnswer = pObject->FillProperties(&properties, const_cast<STVmValue *>(pValue), 1);
        if (k.bBarcode) {
            EXPECT_EQ(nAnswer, 0);
            EXPECT_EQ(properties.m_nType, 6);
        } else {
            EXPECT_EQ(nAnswer, int(NOT_A_BARCODE));
            EXPECT_NE(std::u16string(pObject->GetLastErrorText()), u"");
            EXPECT_EQ(properties.m_nType, 0);
        }
        ++nCases;
    }
    EXPECT_EQ(nCases, 14);
    pObject->Release();
}

TEST_F(BarcodeObjectKinds, FunctionThreeTakesOnlyACodeBarresValue)
{
    /* The check text is made from the value's content: a read of "ABC" holds it as text, and
     * becomes a Code 39 request with its check character written out. */
    const INT_PTR pRead = ReadQr("ABC", "kinds-abc.png");
    ASSERT_NE(pRead, 0);
    STVmLangArg type = {8, 6, 0.0, nullptr, nullptr};
    ASSERT_EQ(m_lang.SetProperty(0x39, pRead, 1, &type), 1);
    STVmLangArg options = {8, 0x20000000, 0.0, nullptr, nullptr};
    ASSERT_EQ(m_lang.SetProperty(0x3d, pRead, 1, &options), 1);
    for (const STKind &k : m_kinds) {
        SCOPED_TRACE(k.name);
        STVmLangArg arg = {OBJECT_ARGUMENT, 0, 0.0, nullptr, k.bBarcode ? reinterpret_cast<void *>(pRead) : k.pObject};
        m_lang.ClearLangLog();
        m_lang.CallFunction(3, 0, 0, &arg, 1);
        STVmLangResult results[4] = {};
        ASSERT_EQ(m_lang.GetResultLog(results, 4), 1);
        EXPECT_EQ(std::u16string(results[0].szText), k.bBarcode ? u"X" : u"");
        EXPECT_EQ(CallError(), k.bBarcode ? 0u : DWORD(NOT_A_BARCODE));
    }
    reinterpret_cast<IXLangVmFacing *>(pRead)->Release();
}

TEST_F(BarcodeObjectKinds, TheTypesRowsTakeOnlyTheNativeObjectOfACodeBarresValue)
{
    /* The rows as the component declares them: copy, reset, and every property's getter and
     * setter, each handed the native object the machine would hand for an object of the kind. */
    IXLangVmFacing *pOther = NewBarcodeValue();
    ASSERT_NE(pOther, nullptr);
    void *pOtherNative = pOther->NativeObject();
    const int32_t nZero = 0;
    const void *pNoText = nullptr;
    const STVmValue *pNoValue = nullptr;
    int nRows = 0;
    for (const STKind &k : m_kinds) {
        SCOPED_TRACE(k.name);
        const INT_PTR nGood = k.bBarcode ? 1 : 0;
        VmCallFrame frame = Frame();
        EXPECT_EQ(m_pType->pfnCopy(k.pNative, pOtherNative, &frame, nullptr), nGood) << "copy into";
        EXPECT_EQ(m_pType->pfnCopy(pOtherNative, k.pNative, &frame, nullptr), nGood) << "copy from";
        EXPECT_EQ(m_pType->pfnDestroy(k.pNative, &frame, nullptr), nGood) << "reset";
        nRows += 3;
        for (DWORD i = 0; i < m_pType->nProperties; ++i) {
            const STPropertyRow &row = m_pType->pProperties[i];
            SCOPED_TRACE(row.dwNumber);
            m_lang.ClearLangLog();
            PFN_VM_GETTER pfnGet = row.pfnGet ? row.pfnGet : row.pfnGetObject;
            ASSERT_NE(pfnGet, nullptr);
            pfnGet(k.pNative, &frame, nullptr);
            STVmLangResult results[4] = {};
            EXPECT_EQ(m_lang.GetResultLog(results, 4), int(nGood)) << "get";
            ASSERT_NE(row.pfnSet1, nullptr);
            const void *pForm = row.dwNumber == 0x3b ? static_cast<const void *>(&pNoText)
                                : row.dwNumber == 0x3a ? static_cast<const void *>(&pNoValue)
                                                       : static_cast<const void *>(&nZero);
            EXPECT_EQ(row.pfnSet1(k.pNative, pForm, &frame, nullptr), nGood) << "set";
            nRows += 2;
        }
    }
    EXPECT_EQ(nRows, 14 * 15);
    pOther->Release();
}

TEST_F(BarcodeObjectKinds, AValuesInterfacesCopyAndMatchOnlyACodeBarresValue)
{
    IXLangVmFacing *pValue = NewBarcodeValue();
    ASSERT_NE(pValue, nullptr);
    IXLangGeneric *pGeneric = pValue->QueryGeneric();
    ASSERT_NE(pGeneric, nullptr);
    for (const STKind &k : m_kinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(pValue->CopyFrom(0, 0, static_cast<IXLangVmFacing *>(k.pObject)), k.bBarcode ? 1 : 0);
        /* Another value's generic interface, or any other object, is not this object. */
        IXLangGeneric *pOtherGeneric = k.bBarcode ? static_cast<IXLangVmFacing *>(k.pObject)->QueryGeneric()
                                                  : static_cast<IXLangGeneric *>(k.pObject);
        EXPECT_EQ(pGeneric->IsSameObject(pOtherGeneric, 0), 0);
        if (k.bBarcode)
            pOtherGeneric->Release();
    }
    EXPECT_EQ(pGeneric->IsSameObject(pGeneric, 0), 1);
    pGeneric->Release();
    pValue->Release();
}

TEST_F(BarcodeObjectKinds, ThePlainExportsTakeOnlyALiveBarcodeObject)
{
    typedef int (*PFN_NINIT)(void **, int, LPCWSTR, const RECT *, DWORD, int, int);
    typedef int (*PFN_DOUBLE)(void *, double);
    typedef int (*PFN_INT)(void *, int);
    typedef int (*PFN_NPAINT)(void *, HDC, float);
    typedef LPCWSTR (*PFN_LASTERROR)(void *);
    typedef void (*PFN_RELEASE)(void *);
    auto nInit = Entry<PFN_NINIT>(m_h, "nInit");
    auto nSetRatio = Entry<PFN_DOUBLE>(m_h, "nSetRatio");
    auto nSetRowHeight = Entry<PFN_DOUBLE>(m_h, "nSetRowHeight");
    auto nSetLevel = Entry<PFN_INT>(m_h, "nSetErrorCorrectionLevel");
    auto nSetRowWidth = Entry<PFN_INT>(m_h, "nSetRowWidth");
    auto nPaint = Entry<PFN_NPAINT>(m_h, "nPaint");
    auto lastError = Entry<PFN_LASTERROR>(m_h, "pszGetLastErrorMessage");
    auto release = Entry<PFN_RELEASE>(m_h, "Release");
    ASSERT_TRUE(nInit && nSetRatio && nSetRowHeight && nSetLevel && nSetRowWidth && nPaint && lastError && release);

    /* A handle the library made, and one released just before it is handed in (no object is
     * made in between, so no live object lies at its address). */
    const RECT rect = {0, 0, 200, 40};
    void *hLive = nullptr;
    ASSERT_EQ(nInit(&hLive, 6, u"ABC", &rect, 0, 0, 0), 0);
    EXPECT_EQ(nSetRatio(hLive, 2.0), 0);
    EXPECT_EQ(nSetRowWidth(hLive, 2), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(lastError(hLive)), "");
    void *hGone = nullptr;
    nInit(&hGone, 8, u"123", &rect, 0, 0, 0);
    ASSERT_NE(hGone, nullptr);
    release(hGone);

    std::vector<std::pair<std::string, void *>> handles = {{"released handle", hGone}};
    for (const STKind &k : m_kinds)
        if (k.name != "bar-code object")
            handles.push_back({k.name, k.pObject});
    for (const auto &h : handles) {
        SCOPED_TRACE(h.first);
        EXPECT_EQ(nSetRatio(h.second, 2.0), 10);
        EXPECT_EQ(nSetRowHeight(h.second, 30.0), 10);
        EXPECT_EQ(nSetLevel(h.second, 1), 10);
        EXPECT_EQ(nSetRowWidth(h.second, 2), 10);
        EXPECT_EQ(nPaint(h.second, nullptr, 0.0f), 10);
        const LPCWSTR psz = lastError(h.second);
        ASSERT_NE(psz, nullptr);
        EXPECT_EQ(psz[0], 0);
        release(h.second); /* refused: nothing of the object is touched */
    }
    EXPECT_EQ(handles.size(), 14u);
    release(hLive);
}
