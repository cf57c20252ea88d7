/*
 * The component's three language functions (six overloads; see BarcodeLanguage.h).
 *
 * Every function answers its value whatever happens: a new or read "CodeBarres" value for
 * functions 1 and 2, a text (possibly empty) for function 3.  Failures are reported on the
 * error of the component proxy the machine hands the handler as its service object (slot 14 of
 * the proxy's table), with the component's error numbers.
 */
#include "BarcodeFunctions.h"

#include "BarcodeCodes.h"
#include "BarcodeComponentProxy.h"
#include "BarcodeContent.h"
#include "BarcodeGlue.h"
#include "BarcodeLanguage.h"
#include "BarcodeObject.h"
#include "BarcodeProperties.h"
#include "BarcodeValue.h"
#include "Error.h"
#include "SharedString.h"
#include "TextCore.h"
#include "VmServices.h"
#include "qr/ImageHolder.h"
#include "qr/PictureInput.h"
#include "qr/QrReader.h"
#include "vmmessaging.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

enum : int { FIRST_2D_TYPE = 21, LAST_TYPE = 23, QR_TYPE = 23 };
enum : DWORD { NO_OPTIONS = 0x80000000u };

/* The service object is the proxy the machine got from pQueryProxy(60); it is found among
 * this library's live proxies before its error is asked for.  Handed anything else, a function
 * still answers its value and reports nowhere. */
CXError *ErrorOf(void *pService)
{
    CXBarcodeComponentProxy *pProxy = CXBarcodeComponentProxy::FromService(pService);
    return pProxy ? pProxy->Error() : nullptr;
}

void Raise(CXError *pError, DWORD dwError, const WCHAR *pszInsert = u"")
{
    if (pError)
        pError->SetError(&gstComponentDesc, dwError, pszInsert, u"", u"", u"");
}

INT_PTR nReturn(VmFunctionContext *pContext, const void *pValue, DWORD dwCode)
{
    if (!pContext || !pContext->pCall)
        return 0;
    return pContext->pCall->SetReturnValue(pContext->pReturnSlot, pValue, dwCode);
}

/* Hands the value (its reference goes with it) or, when there is none, a null object. */
INT_PTR nReturnValue(VmFunctionContext *pContext, CXBarcodeValue *pValue)
{
    IXLangVmFacing *pFacing = pValue ? pValue->VmFacing() : nullptr;
    nReturn(pContext, &pFacing, BARCODE_OBJECT_CODE);
    return 0;
}

INT_PTR nReturnText(VmFunctionContext *pContext, const std::u16string &text)
{
    CXSharedString handle;
    if (!text.empty() && handle.SetText(text.c_str()) != 0)
        handle.Release();
    nReturn(pContext, &handle, LANGCODE_RESULT_TEXT);
    return 0;
}

std::u16string Widen(const char *pszUtf8)
{
    std::u16string text;
    int cch = MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, nullptr, 0);
    if (cch <= 1)
        return text;
    text.resize(size_t(cch));
    MultiByteToWideChar(CP_UTF8, 0, pszUtf8, -1, &text[0], cch);
    text.resize(size_t(cch - 1));
    return text;
}

int32_t nIntArgument(void *const *ppArguments, int i)
{
    int32_t n = 0;
    if (ppArguments && ppArguments[i])
        std::memcpy(&n, ppArguments[i], sizeof(n));
    return n;
}

const WCHAR *pszTextArgument(void *const *ppArguments, int i)
{
    const WCHAR *psz = nullptr;
    if (ppArguments && ppArguments[i])
        std::memcpy(&psz, ppArguments[i], sizeof(psz));
    return psz ? psz : u"";
}

void *pWordArgument(void *const *ppArguments, int i)
{
    void *p = nullptr;
    if (ppArguments && ppArguments[i])
        std::memcpy(&p, ppArguments[i], sizeof(p));
    return p;
}

INT_PTR nCheckOfText(VmFunctionContext *pContext, void *pService, void *const *ppArguments, DWORD dwOptions)
{
    CXBarcodeProperties properties;
    properties.SetType(nIntArgument(ppArguments, 0));
    properties.SetText(pszTextArgument(ppArguments, 1));
    properties.SetOptions(dwOptions);
    return nReturnText(pContext, CheckTextOfProperties(&properties, ErrorOf(pService)));
}

/* The code page byte segments without ECI fall back to: the application's. */
int nApplicationCodePage()
{
    IXTextService *pService = GetTextServices();
    int nCodePage = pService ? pService->nGetCodePageA(nullptr, 0) : 0;
    return nCodePage > 0 ? nCodePage : 1252;
}

} // namespace

int LoadFromVmValue(IXBarcodeProperties *pProperties, CXBarcodeValue *pValue)
{
    if (!pProperties || !pValue)
        return int(BCERR_NOT_A_BARCODE);
    if (pValue->m_nType >= 1 && pValue->m_nType <= LAST_TYPE)
        pProperties->SetType(pValue->m_nType);
    if (pValue->m_nLevel != -1)
        pProperties->SetErrorCorrectionLevel(pValue->m_nLevel);
    if (pValue->m_nOptions != 0 && DWORD(pValue->m_nOptions) != NO_OPTIONS)
        pProperties->SetOptions(DWORD(pValue->m_nOptions));
    if (pValue->m_nKind != 0 && pProperties->GetVersion() > 2)
        pProperties->SetContentKind(pValue->m_nKind);
    CXVmValue *pContent = pValue->Content();
    const WCHAR *pszText = nullptr;
    if (!pContent->Ops() || !pContent->Ops()->GetWideText || pContent->Ops()->GetWideText(pContent, &pszText) != 0)
        return int(BCERR_NOT_A_BARCODE);
    pProperties->SetText(pszText ? pszText : u"");
    return 0;
}

std::u16string CheckTextOfProperties(IXBarcodeProperties *pProperties, CXError *pError)
{
    int nType = pProperties->GetType();
    if (nType >= FIRST_2D_TYPE && nType <= LAST_TYPE) {
        Raise(pError, BCERR_NO_CHECK_2D, Widen(std::to_string(nType).c_str()).c_str());
        return u"";
    }
    std::unique_ptr<CXBarcodeObject, void (*)(CXBarcodeObject *)> object(new (std::nothrow) CXBarcodeObject(1),
                                                                       [](CXBarcodeObject *p) { p->Release(); });
    if (!object) {
        Raise(pError, BCERR_CHECK_FAILED);
        return u"";
    }
    if (object->InitFromProperties(pProperties) != BC_OK) {
        Raise(pError, BCERR_CHECK_FAILED);
        if (pError) {
            pError->AppendMessage(u"\r\n");
            pError->AppendMessage(object->GetLastErrorText());
        }
        return u"";
    }
    const WCHAR *pszCheck = object->GetCheckText();
    return pszCheck ? pszCheck : u"";
}

INT_PTR nBarcodeNewValue(VmFunctionContext *pContext, void *pService, void *const *)
{
    /* This function is not available on this device: a program gets an empty value, and the
     * error says which function it called. */
    Raise(ErrorOf(pService), BCERR_FUNCTION_UNAVAILABLE, Widen(pszBarcodeFunctionName(1)).c_str());
    return nReturnValue(pContext, CXBarcodeValue::Create());
}

INT_PTR nBarcodeCheckOfValue(VmFunctionContext *pContext, void *pService, void *const *ppArguments)
{
    CXError *pError = ErrorOf(pService);
    CXBarcodeValue *pValue = CXBarcodeValue::FromFacing(pWordArgument(ppArguments, 0));
    CXBarcodeProperties properties;
    if (!pValue || LoadFromVmValue(&properties, pValue) != 0) {
        Raise(pError, BCERR_NOT_A_BARCODE);
        return nReturnText(pContext, u"");
    }
    return nReturnText(pContext, CheckTextOfProperties(&properties, pError));
}

INT_PTR nBarcodeCheckOfText(VmFunctionContext *pContext, void *pService, void *const *ppArguments)
{
    return nCheckOfText(pContext, pService, ppArguments, DWORD(nIntArgument(ppArguments, 2)));
}

INT_PTR nBarcodeCheckOfTextNoOptions(VmFunctionContext *pContext, void *pService, void *const *ppArguments)
{
    return nCheckOfText(pContext, pService, ppArguments, 0);
}

INT_PTR nBarcodeReadPicture(VmFunctionContext *pContext, void *pService, void *const *ppArguments)
{
    CXError *pError = ErrorOf(pService);
    CXBarcodeValue *pValue = CXBarcodeValue::Create();
    if (!pValue)
        return nReturnValue(pContext, nullptr);
    CXImageHolder picture;
    if (!bLoadPictureLuminance(pWordArgument(ppArguments, 0), &picture, pError)) {
        /* A failure the painter left without a text still reaches the program as an error. */
        if (pError && pError->GetState() == ERROR_STATE_CLEAR)
            Raise(pError, ReadErrorToErrorNumber(0));
        return nReturnValue(pContext, pValue);
    }
    CXQrDecodeResult result;
    CXQrReader reader(nApplicationCodePage());
    int nCode = reader.ReadQrCode(picture, &result);
    if (nCode != 0) {
        Raise(pError, DWORD(ReadErrorToErrorNumber(nCode)));
        return nReturnValue(pContext, pValue);
    }
    pValue->m_text = result.text;
    pValue->m_nLevel = result.nLevel;
    pValue->m_nType = QR_TYPE;
    int nKind = 0;
    CXBarcodeContent::Parse(result.text.c_str(), pValue->Content(), &nKind, pContext ? pContext->pCall : nullptr);
    pValue->m_nKind = nKind;
    return nReturnValue(pContext, pValue);
}
