/*
 * The component protocol entries of kp180barc.dll (see BarcodeGlue.h).  Each entry is the
 * one-line form every component of the system has, handing the component's own descriptor to
 * the support library.  pQueryProxy(1) gives the machine a new bar-code object of its own.
 */
#include "BarcodeGlue.h"

#include "BarcodeCodes.h"
#include "BarcodeComponentProxy.h"
#include "BarcodeLanguage.h"
#include "BarcodeObject.h"
#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "MessageText.h"
#include "VmCalc.h"

#include <new>

extern const uint8_t gabBarcodeMessages[];
extern const uint32_t gabBarcodeMessages_size;

/* The version, also kept as texts in the library's data where the device's tools look. */
extern "C" __attribute__((used)) const char gszVersionPR[] = "VersionPR: 18.0.19.1";
extern "C" __attribute__((used)) const char gszVersionVI[] = "VersionVI: 06F180063c";

namespace {

/* The error table: error number, message id, third word, kind. */
const STErrorDef kaErrorDefs[] = {
    {23, 28995, 23, 3}, {32, 6717, 0, 2},  {33, 6885, 0, 2},  {34, 6886, 0, 2},  {35, 6887, 0, 2},
    {36, 6888, 0, 2},   {37, 6889, 0, 2},  {38, 6890, 0, 2},  {39, 6890, 0, 2},  {40, 6890, 0, 2},
    {41, 6890, 0, 2},   {42, 6890, 0, 2},  {43, 6890, 0, 2},  {44, 6890, 0, 2},  {45, 6914, 0, 2},
    {46, 6915, 0, 2},   {47, 6916, 0, 2},  {48, 6917, 0, 2},  {49, 6918, 0, 2},  {22, 28321, 0, 3},
    {50, 7053, 0, 2},   {51, 7054, 0, 3},
};
static_assert(sizeof(kaErrorDefs) / sizeof(kaErrorDefs[0]) == 22, "22 error rows");

STMessageLookup gLookup = {gabBarcodeMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabBarcodeMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

KP_EXPORT INT_PTR InfoComposante(unsigned uSelector, int nIndex) { return nBarcodeInfoComposante(uSelector, nIndex); }
KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }
KP_EXPORT void *pQueryProxy(int nId);

KP_EXPORT BOOL bInitLibrary(HMODULE hModule)
{
    SelectBarcodeValueBuild();
    return bInitLibraryCommon(hModule);
}

KP_EXPORT void TermLibrary()
{
    TermLibraryCommon(EXECUTION_UNLOAD_NOTICE_BARCODE);
    FreeMessageIndex(&gLookup);
}

const STComponentDesc gstComponentDesc = {
    kaErrorDefs, sizeof(kaErrorDefs) / sizeof(kaErrorDefs[0]), BARCODE_COMPONENT_NUMBER, u"kp180barc.dll", u"18.0.19.1",
    bFindOwnMessageRecord, bInitLibrary, TermLibrary, 0, pQueryProxy, nullptr, InfoComposante, Execution,
};

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

KP_EXPORT BOOL DllMain(HINSTANCE hModule, DWORD dwReason, LPVOID pvReserved)
{
    return DllMainLibrary(hModule, dwReason, pvReserved);
}

KP_EXPORT void *pQueryProxy(int nId)
{
    if (nId == PROXY_COMPONENT)
        return static_cast<IXMessComponentProxy *>(CXBarcodeComponentProxy::Create());
    if (nId == PROXY_COMPONENT_OBJECT)
        return static_cast<IXBarcodeObject *>(new (std::nothrow) CXBarcodeObject(0));
    return nullptr;
}

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p) { return nCommandeComposante(&gstComponentDesc, nCommand, p); }

KP_EXPORT BOOL bInitVRConvFromVM(HMODULE h, int v, int m) { return bBindVmConversion(h, v, m, FALSE); }
