/*
 * The partner operations (see SfOperations.h): the bodies, the single and array calls, the
 * success check, and what functions 25, 27 and 80 to 93 run.
 */
#include "SfOperations.h"

#include "FrameworkXml.h"
#include "GglArgs.h"
#include "GglDesc.h"
#include "SfAccessors.h"
#include "GglTypeRegistry.h"
#include "GglVmRoutines.h"
#include "XmlVmRoutines.h"

#include <cstring>
#include <string>

namespace {

bool bClear(const CXError *pError) { return pError && pError->GetState() == ERROR_STATE_CLEAR; }

/* The "<operation>Response" element with a "result" in it, a new reference; null with 600003
 * when the answer is not XML, has no such response or holds no result, with 600022 when it holds
 * a fault. */
IXXmlNode *ResponseWithResult(sfConnexion *pCnx, const WCHAR *pszAnswer, const char *pszOperation, CXError *pError)
{
    IXXmlNode *pResponse = pCnx->GetResponseNode(pszAnswer, pszOperation, pError);
    if (!pResponse)
        return nullptr;
    IXXmlNode *pResult = pResponse->FindChildElement("result", 0);
    if (!pResult) {
        pResponse->Release();
        pError->SetError(&gstComponentDesc, ERR_GGL_XML_ANSWER, u"");
        return nullptr;
    }
    pResult->Release();
    return pResponse;
}

/* Sends the operation ("urn:" + name) to the session's server; the answer text. */
bool bSend(sfConnexion *pCnx, CXError *pError, const char *pszOperation, const CXXmlTextOutput &body,
           CXWideBuffer &answer)
{
    const std::string element = std::string("urn:") + pszOperation;
    return pCnx->SoapSend(pError, pCnx->ServerUrl(), element.c_str(), body.text.Text() ? body.text.Text() : u"",
                          answer);
}

/* One result record of the type, or null. */
CXSfRecord *CallSingle(sfConnexion *pCnx, CXError *pError, const char *pszOperation, const CXXmlTextOutput &body,
                       int nType)
{
    CXWideBuffer answer;
    if (!bSend(pCnx, pError, pszOperation, body, answer))
        return nullptr;
    IXXmlNode *pResult = pCnx->GetResultNode(answer.Text(), pszOperation, pError);
    if (!pResult)
        return nullptr;
    if (!bClear(pError)) {
        pResult->Release();
        return nullptr;
    }
    IXXmlElement *pElement = SfRecordFactoryOf(nType)(pResult, XMLKIND_ELEMENT, nullptr, nullptr);
    pResult->Release();
    CXSfRecord *pRecord = SfRecordOf(pElement, nType);
    if (!pRecord && pElement)
        pElement->Release();
    return pRecord;
}

/* The loaded record, or a new empty one of the type when there is none or the error is set. */
CXSfRecord *SingleOrEmpty(CXSfRecord *pRecord, CXError *pError, int nType, bool bEmptyOnError)
{
    if (pRecord && bEmptyOnError && !bClear(pError)) {
        pRecord->Release();
        pRecord = nullptr;
    }
    if (!pRecord)
        pRecord = SfNewRecord(nType);
    if (pRecord)
        pRecord->VmFacing()->TouchVmObject();
    return pRecord;
}

/* Calls whose results are not one per element sent. */
enum : int { ANY_COUNT = -1 };

/* A new language array of the results of the operation (the empty array on any failure).  When
 * nSent elements went (one result each expected), an answer with another number of results
 * fails with 600047: a record without its result was neither reported failed nor saved, and a
 * result too many belongs to no record, so the call must not pass for a success (the array
 * still comes back, as for a record that failed).  A request of no element has nothing to lose
 * and is not counted. */
IXVmArray *CallArray(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const char *pszOperation,
                     const CXXmlTextOutput &body, int nType, int nSent = ANY_COUNT)
{
    const DWORD dwTypeId = dwGglTypeId(nType);
    IXVmArray *pFallback = VmNewObjectArray(pCall, pError, dwTypeId);
    CXWideBuffer answer;
    if (!bSend(pCnx, pError, pszOperation, body, answer))
        return pFallback;
    IXXmlNode *pResponse = ResponseWithResult(pCnx, answer.Text(), pszOperation, pError);
    if (!pResponse || !bClear(pError)) {
        if (pResponse)
            pResponse->Release();
        return pFallback;
    }
    CXXmlElementList *pList = CXXmlElementList::Create("result", nullptr);
    if (!pList) {
        pResponse->Release();
        return pFallback;
    }
    pList->AddRef();
    /* Every element from the first "result" on is one result, whatever its name. */
    bool bStarted = false, bFailed = false;
    int nResults = 0;
    for (int i = 0; !bFailed; ++i) {
        IXXmlNode *pChild = pResponse->GetChild(i);
        if (!pChild)
            break;
        if (pChild->GetType() == XMLNODE_ELEMENT) {
            const char *pszLocal = pChild->GetLocalName();
            bStarted = bStarted || (pszLocal && std::strcmp(pszLocal, "result") == 0);
            if (bStarted) {
                IXXmlElement *pElement = SfRecordFactoryOf(nType)(pChild, XMLKIND_ELEMENT, nullptr, pszLocal);
                bFailed = !pElement || !pList->Append(pElement);
                ++nResults;
            }
        }
        pChild->Release();
    }
    pResponse->Release();
    IXVmArray *pArray = bFailed ? nullptr : VmNewObjectArrayFrom(pList, dwTypeId, pCall, pError);
    pList->Release();
    if (!pArray)
        return pFallback;
    if (pFallback)
        pFallback->Release(pCall);
    if (nSent > 0 && nResults != nSent && bClear(pError))
        pError->SetError(&gstComponentDesc, ERR_GGL_SF_RECORD_FAILED);
    return pArray;
}

/* The record behind an array element of the type, or null.  An element may be any object the
 * program put in the array: it is looked up among this component's objects before anything is
 * asked of it (OwnObjects.h). */
CXSfRecord *RecordOfFacing(IXLangVmFacing *pFacing, int nType)
{
    CXSfRecord *pRecord = OwnFacingAs<CXSfRecord>(pFacing);
    return pRecord && pRecord->TypeNumber() == nType ? pRecord : nullptr;
}

/* Writes each element of the type under the name, counting them in *pnWritten; false when an
 * element cannot be read. */
bool bWriteRecords(IXVmArray *pArray, CXError *pError, int nType, const char *pszName, CXXmlTextOutput &body,
                   int *pnWritten)
{
    *pnWritten = 0;
    const int nCount = pArray ? pArray->Count() : 0;
    for (int i = 0; i < nCount; ++i) {
        IXLangVmFacing *pFacing = nullptr;
        if (!pArray->GetAt(&pFacing, i, pError))
            return false;
        CXSfRecord *pRecord = RecordOfFacing(pFacing, nType);
        if (pRecord && XmlSerializeBoundElement(&body, pszName, pRecord))
            ++*pnWritten;
    }
    return true;
}

void WriteIds(CXXmlTextOutput &body, const WCHAR *pszName, const STVmTextList *pIds)
{
    for (INT_PTR i = 0; i < nVmTextListCount(pIds); ++i)
        XmlWriteTextElement(&body, pszName, pszVmTextListAt(pIds, i));
}

/* Applies fn to the record of each element of the array that is of the type; false when an
 * element cannot be read. */
template <class Fn>
bool bEachResult(IXVmArray *pResults, int nType, Fn fn)
{
    const int nCount = pResults ? pResults->Count() : 0;
    for (int i = 0; i < nCount; ++i) {
        IXLangVmFacing *pFacing = nullptr;
        CXError local(&gstComponentDesc);
        if (!pResults->GetAt(&pFacing, i, &local))
            return false;
        CXSfRecord *pRecord = OwnFacingAs<CXSfRecord>(pFacing);
        if (pRecord && pRecord->TypeNumber() == nType)
            fn(pRecord);
    }
    return true;
}

IXVmArray *WriteSObjects(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords,
                         const char *pszOperation)
{
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_RES_SAUVEGARDE));
    CXXmlTextOutput body;
    int nSent = 0;
    if (!bWriteRecords(pRecords, pError, GGLT_SF_OBJET, "sObjects", body, &nSent))
        return nullptr;
    /* No record to write: nothing is asked, as a delete with no ids asks nothing.  The request
     * would hold no record, and the server could only refuse it or answer for nothing. */
    if (nSent == 0)
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_RES_SAUVEGARDE));
    return CallArray(pCnx, pCall, pError, pszOperation, body, GGLT_SF_RES_SAUVEGARDE, nSent);
}

/* The common form of the calls whose body is one element per request of a type. */
IXVmArray *RequestArrayCall(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests,
                            int nRequestType, const char *pszElement, const char *pszOperation, int nResultType)
{
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(nResultType));
    CXXmlTextOutput body;
    int nSent = 0;
    if (!bWriteRecords(pRequests, pError, nRequestType, pszElement, body, &nSent))
        return nullptr;
    IXVmArray *pResults = CallArray(pCnx, pCall, pError, pszOperation, body, nResultType, nSent);
    if (bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

IXVmArray *IdsCall(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds,
                   const char *pszOperation, int nResultType, bool bSendEmpty)
{
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(nResultType));
    if (!bSendEmpty && nVmTextListCount(pIds) == 0)
        return VmNewObjectArray(pCall, pError, dwGglTypeId(nResultType));
    CXXmlTextOutput body;
    WriteIds(body, u"ids", pIds);
    IXVmArray *pResults = CallArray(pCnx, pCall, pError, pszOperation, body, nResultType, int(nVmTextListCount(pIds)));
    if (bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

CXSfRecord *ChangesCall(sfConnexion *pCnx, CXError *pError, const char *pszOperation, const WCHAR *pszType,
                        const CXDateTime &start, const CXDateTime &end, int nType)
{
    CXSfRecord *pRecord = nullptr;
    if (pCnx->EnsureSession(pError)) {
        CXXmlTextOutput body;
        XmlWriteTextElement(&body, u"sObjectType", pszType);
        XmlWriteDateTimeElement(&body, u"startDate", GglXmlFromDateTime(start, false));
        XmlWriteDateTimeElement(&body, u"endDate", GglXmlFromDateTime(end, false));
        pRecord = CallSingle(pCnx, pError, pszOperation, body, nType);
    }
    return SingleOrEmpty(pRecord, pError, nType, true);
}

} // namespace

int SfCheckSuccess(IXVmArray *pResults, CXError *pError)
{
    const int nCount = pResults ? pResults->Count() : 0;
    for (int i = 0; i < nCount; ++i) {
        IXLangVmFacing *pFacing = nullptr;
        CXError local(&gstComponentDesc);
        if (!pResults->GetAt(&pFacing, i, &local) || !pFacing)
            return 1;
        CXSfRecord *pRecord = OwnFacingAs<CXSfRecord>(pFacing);
        if (!pRecord)
            return 1;
        /* A result that does not say "success" true (it says false, or leaves it out, as an
         * empty "<result/>" does) is a record that failed: the program reads its "success" as
         * false, and the call says so too. */
        const bool bFailed = !pRecord->GetChild(kSfSuccess, 0) || !pRecord->GetFlag(kSfSuccess);
        if (bFailed) {
            pError->SetError(&gstComponentDesc, ERR_GGL_SF_RECORD_FAILED);
            return 1;
        }
    }
    return 0;
}

CXSfRecord *SfQuery(sfConnexion *pCnx, CXError *pError, const WCHAR *pszQuery, bool bAll)
{
    CXSfRecord *pRecord = nullptr;
    if (pCnx->EnsureSession(pError)) {
        CXXmlTextOutput body;
        XmlWriteTextElement(&body, u"urn:queryString", pszQuery);
        pRecord = CallSingle(pCnx, pError, bAll ? "queryAll" : "query", body, GGLT_SF_RES_REQUETE);
    }
    return SingleOrEmpty(pRecord, pError, GGLT_SF_RES_REQUETE, false);
}

CXSfRecord *SfQueryMore(sfConnexion *pCnx, CXError *pError, const WCHAR *pszLocator)
{
    CXSfRecord *pRecord = nullptr;
    if (pCnx->EnsureSession(pError)) {
        CXXmlTextOutput body;
        XmlWriteTextElement(&body, u"queryLocator", pszLocator);
        pRecord = CallSingle(pCnx, pError, "queryMore", body, GGLT_SF_RES_REQUETE);
    }
    return SingleOrEmpty(pRecord, pError, GGLT_SF_RES_REQUETE, false);
}

CXSfRecord *SfSearch(sfConnexion *pCnx, CXError *pError, const WCHAR *pszSearch)
{
    CXSfRecord *pRecord = nullptr;
    if (pCnx->EnsureSession(pError)) {
        CXXmlTextOutput body;
        XmlWriteTextElement(&body, u"searchString", pszSearch);
        pRecord = CallSingle(pCnx, pError, "search", body, GGLT_SF_RES_RECHERCHE);
    }
    return SingleOrEmpty(pRecord, pError, GGLT_SF_RES_RECHERCHE, false);
}

CXSfRecord *SfGetUpdated(sfConnexion *pCnx, CXError *pError, const WCHAR *pszType, const CXDateTime &start,
                         const CXDateTime &end)
{
    return ChangesCall(pCnx, pError, "getUpdated", pszType, start, end, GGLT_SF_RES_RECH_MODIFIE);
}

CXSfRecord *SfGetDeleted(sfConnexion *pCnx, CXError *pError, const WCHAR *pszType, const CXDateTime &start,
                         const CXDateTime &end)
{
    return ChangesCall(pCnx, pError, "getDeleted", pszType, start, end, GGLT_SF_RES_RECH_SUPPRIME);
}

IXVmArray *SfRetrieve(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const WCHAR *pszFields,
                      const WCHAR *pszType, const STVmTextList *pIds)
{
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_OBJET));
    CXXmlTextOutput body;
    XmlWriteTextElement(&body, u"fieldList", pszFields);
    XmlWriteTextElement(&body, u"sObjectType", pszType);
    WriteIds(body, u"ids", pIds);
    return CallArray(pCnx, pCall, pError, "retrieve", body, GGLT_SF_OBJET);
}

IXVmArray *SfCreate(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords)
{
    IXVmArray *pResults = WriteSObjects(pCnx, pCall, pError, pRecords, "create");
    if (!pResults)
        return nullptr;
    const bool bRead = bEachResult(pResults, GGLT_SF_RES_SAUVEGARDE, [](CXSfRecord *pRecord) {
        pRecord->SetFlag(kSfCreated, pRecord->GetFlag(kSfSuccess));
    });
    if (!bRead) {
        pResults->Release(pCall);
        return nullptr;
    }
    if (bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

IXVmArray *SfUpdate(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords)
{
    IXVmArray *pResults = WriteSObjects(pCnx, pCall, pError, pRecords, "update");
    if (pResults && bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

IXVmArray *SfUpsert(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords, int nMode,
                    const WCHAR *pszExternalId)
{
    if (nMode != 1) {
        pError->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"3");
        return nullptr;
    }
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_RES_SAUVEGARDE));
    CXXmlTextOutput body;
    XmlWriteTextElement(&body, u"externalIDFieldName", pszExternalId);
    int nSent = 0;
    if (!bWriteRecords(pRecords, pError, GGLT_SF_OBJET, "sObjects", body, &nSent))
        return nullptr;
    if (nSent == 0)
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_RES_SAUVEGARDE));
    IXVmArray *pResults = CallArray(pCnx, pCall, pError, "upsert", body, GGLT_SF_RES_SAUVEGARDE, nSent);
    if (bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

IXVmArray *SfDelete(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds)
{
    return IdsCall(pCnx, pCall, pError, pIds, "delete", GGLT_SF_RES_SUPPRIME, false);
}

IXVmArray *SfUndelete(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds)
{
    return IdsCall(pCnx, pCall, pError, pIds, "undelete", GGLT_SF_RES_RESTAURE, true);
}

IXVmArray *SfEmptyRecycleBin(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds)
{
    return IdsCall(pCnx, pCall, pError, pIds, "emptyRecycleBin", GGLT_SF_RES_VIDE, true);
}

IXVmArray *SfMerge(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests)
{
    return RequestArrayCall(pCnx, pCall, pError, pRequests, GGLT_SF_REQ_FUSIONNE, "request", "merge",
                            GGLT_SF_RES_FUSIONNE);
}

IXVmArray *SfConvertLead(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests)
{
    return RequestArrayCall(pCnx, pCall, pError, pRequests, GGLT_SF_CONVERSION, "leadConverts", "convertLead",
                            GGLT_SF_RES_CONVERTIT);
}

IXVmArray *SfProcess(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests)
{
    if (!pCnx->EnsureSession(pError))
        return VmNewObjectArray(pCall, pError, dwGglTypeId(GGLT_SF_RES_TRAITEMENT));
    CXXmlTextOutput body;
    const int nCount = pRequests ? pRequests->Count() : 0;
    int nSent = 0;
    for (int i = 0; i < nCount; ++i) {
        IXLangVmFacing *pFacing = nullptr;
        if (!pRequests->GetAt(&pFacing, i, pError))
            return nullptr;
        /* Only the two process-request types; anything else is skipped. */
        if (CXXmlComplexElement *pRequest = VmGetProcessRequest(pFacing))
            if (XmlSerializeBoundElement(&body, "actions", pRequest))
                ++nSent;
    }
    /* One result per action, each saying whether its action was done: as after the other
     * calls with one result per element sent, a refused action or a missing result is 600047,
     * or the program would take a process that did nothing for one that did. */
    IXVmArray *pResults = CallArray(pCnx, pCall, pError, "process", body, GGLT_SF_RES_TRAITEMENT, nSent);
    if (bClear(pError))
        SfCheckSuccess(pResults, pError);
    return pResults;
}

bool SfInvalidateSessions(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds,
                          IXVmArray *pOut)
{
    if (!pCnx->EnsureSession(pError))
        return false;
    CXXmlTextOutput body;
    WriteIds(body, u"sessionIds", pIds);
    IXVmArray *pResults = CallArray(pCnx, pCall, pError, "invalidateSessions", body, GGLT_SF_RES_DECONNECTE,
                                    int(nVmTextListCount(pIds)));
    bool bResult = bClear(pError) && SfCheckSuccess(pResults, pError) == 0;
    if (pOut) {
        /* The output array is filled either way; the answer says whether it all got there, and
         * only with the error object clear: a failed result is no success. */
        const int nCount = pResults ? pResults->Count() : 0;
        bool bCopied = pOut->Resize(nCount, pCall, pError) != 0;
        for (int i = 0; bCopied && i < nCount; ++i) {
            IXLangVmFacing *pFacing = nullptr;
            bCopied = pResults->GetAt(&pFacing, i, pError) && pOut->SetAt(pFacing, i, pError);
        }
        bResult = bCopied && bClear(pError);
    }
    if (pResults)
        pResults->Release(pCall);
    return bResult;
}

/* ---- The functions ------------------------------------------------------------------------- */

namespace {

const STVmTextList *ListArg(const STGglArg &arg) { return static_cast<const STVmTextList *>(arg.p); }
IXVmArray *ArrayArg(const STGglArg &arg) { return static_cast<IXVmArray *>(arg.p); }

CXDateTime DateArg(const STGglArg &arg)
{
    CXDateTime value;
    std::memcpy(&value, arg.ab8, sizeof(value));
    return value;
}

void SetRecord(STGglOpCall *pCall, CXSfRecord *pRecord)
{
    pCall->pResult = pRecord ? static_cast<CXLanguageObjectBase *>(pRecord) : nullptr;
}

} // namespace

bool bRunSfOperation(STGglOpCall *pCall)
{
    switch (pCall->eOp) {
    case GGLOP_SfLogin: case GGLOP_SfLogout: case GGLOP_SfInvalidateSessions: case GGLOP_SfQuery:
    case GGLOP_SfCreate: case GGLOP_SfDelete: case GGLOP_SfEmptyRecycleBin: case GGLOP_SfGetDeleted:
    case GGLOP_SfUpdate: case GGLOP_SfUpsert: case GGLOP_SfGetUpdated: case GGLOP_SfQueryMore:
    case GGLOP_SfConvertLead: case GGLOP_SfMerge: case GGLOP_SfProcess: case GGLOP_SfRetrieve:
    case GGLOP_SfUndelete: case GGLOP_SfSearch:
        break;
    default:
        return false;
    }
    sfConnexion *pCnx = NativeArg<sfConnexion>(pCall->pObject);
    auto *pError = static_cast<CXError *>(pCall->pError);
    if (!pCnx || !pError)
        return true;
    IXVmCall *pVm = pCall->pCall;
    const STGglArg *a = pCall->aArgs;
    switch (pCall->eOp) {
    case GGLOP_SfLogin: pCall->nResult = pCnx->Login(pError) ? 1 : 0; break;
    case GGLOP_SfLogout: pCall->nResult = pCnx->Logout(pError) ? 1 : 0; break;
    case GGLOP_SfInvalidateSessions:
        pCall->nResult = SfInvalidateSessions(pCnx, pVm, pError, ListArg(a[0]),
                                              pCall->nArgs > 1 ? ArrayArg(a[1]) : nullptr)
                             ? 1
                             : 0;
        break;
    case GGLOP_SfQuery:
        SetRecord(pCall, SfQuery(pCnx, pError, WideArg(a[0]), pCall->nArgs > 1 && a[1].n32 != 0));
        break;
    case GGLOP_SfQueryMore: SetRecord(pCall, SfQueryMore(pCnx, pError, TextArg(a[0]))); break;
    case GGLOP_SfSearch: SetRecord(pCall, SfSearch(pCnx, pError, WideArg(a[0]))); break;
    case GGLOP_SfGetUpdated:
        SetRecord(pCall, SfGetUpdated(pCnx, pError, WideArg(a[0]), DateArg(a[1]), DateArg(a[2])));
        break;
    case GGLOP_SfGetDeleted:
        SetRecord(pCall, SfGetDeleted(pCnx, pError, WideArg(a[0]), DateArg(a[1]), DateArg(a[2])));
        break;
    case GGLOP_SfRetrieve:
        pCall->pResult = SfRetrieve(pCnx, pVm, pError, WideArg(a[0]), WideArg(a[1]), ListArg(a[2]));
        break;
    case GGLOP_SfCreate: pCall->pResult = SfCreate(pCnx, pVm, pError, ArrayArg(a[0])); break;
    case GGLOP_SfUpdate: pCall->pResult = SfUpdate(pCnx, pVm, pError, ArrayArg(a[0])); break;
    case GGLOP_SfUpsert:
        pCall->pResult = SfUpsert(pCnx, pVm, pError, ArrayArg(a[0]), a[1].n32, WideArg(a[2]));
        break;
    case GGLOP_SfDelete: pCall->pResult = SfDelete(pCnx, pVm, pError, ListArg(a[0])); break;
    case GGLOP_SfUndelete: pCall->pResult = SfUndelete(pCnx, pVm, pError, ListArg(a[0])); break;
    case GGLOP_SfEmptyRecycleBin: pCall->pResult = SfEmptyRecycleBin(pCnx, pVm, pError, ListArg(a[0])); break;
    case GGLOP_SfMerge: pCall->pResult = SfMerge(pCnx, pVm, pError, ArrayArg(a[0])); break;
    case GGLOP_SfConvertLead: pCall->pResult = SfConvertLead(pCnx, pVm, pError, ArrayArg(a[0])); break;
    case GGLOP_SfProcess: pCall->pResult = SfProcess(pCnx, pVm, pError, ArrayArg(a[0])); break;
    default: break;
    }
    return true;
}
