/*
 * The operations entry of the function wrappers (see GglOperations.h).
 *
 * The component carries one operation so far: the empty sfProduit array of function 26.  The
 * client operations come with their classes; until then a call keeps the empty value of its
 * declared kind that the call record starts with, and reports nothing.
 */
#include "GglOperations.h"

#include "CalendarClient.h"
#include "Connexion.h"
#include "ContactsClient.h"
#include "DocumentsClient.h"
#include "FrameworkXml.h"
#include "PhotoClient.h"
#include "SfOperations.h"
#include "SfProduit.h"
#include "StaticMaps.h"
#include "vmvalue.h"

namespace {

PFN_GGL_OPERATIONS gpfnOperations = GglDefaultOperations;

const char *const gapszNames[GGLOP_COUNT] = {
    "",
    "CalendarListCalendars",
    "GoogleConnecte",
    "CalendarListEvents",
    "ContactsListNoGroup",
    "ContactsList",
    "GoogleRawRequestUrl",
    "GoogleRawRequestData",
    "ContactsQuery",
    "CalendarQueryEvents",
    "DocsListFolder",
    "DocsUploadFile",
    "DocsUpload",
    "PicasaListAlbums",
    "PicasaLoadAlbumDetails",
    "CalendarCommit",
    "ContactsSaveContact",
    "ContactsCommitGroup",
    "PicasaCommitAlbum",
    "PicasaAddPhoto",
    "CalendarDelete",
    "ContactsDeleteContact",
    "ContactsDeleteGroup",
    "DocsDeleteDocument",
    "PicasaDeleteAlbum",
    "PicasaDeletePhoto",
    "PicasaListUserTags",
    "StaticMapGetImageNoKey",
    "StaticMapGetImageAutoNoKey",
    "StaticMapGetImage",
    "StaticMapGetImageAuto",
    "CalendarGetByTitle",
    "GeocodeNoKey",
    "Geocode",
    "ContactsListAllGroups",
    "ContactsListGroups",
    "SfLogin",
    "SfProduitArray",
    "SfLogout",
    "SfInvalidateSessions",
    "PicasaGetAlbum",
    "PicasaLoadPhotoDetails",
    "PicasaListUserPhotos",
    "PicasaListAlbumPhotos",
    "PicasaListUserComments",
    "PicasaListPhotoComments",
    "SfQuery",
    "SfCreate",
    "SfDelete",
    "SfEmptyRecycleBin",
    "SfGetDeleted",
    "SfUpdate",
    "SfUpsert",
    "SfGetUpdated",
    "SfQueryMore",
    "SfConvertLead",
    "SfMerge",
    "SfProcess",
    "SfRetrieve",
    "SfUndelete",
    "SfSearch",
    "BoundObjectToXmlText",
    "DocsExport"
};

} // namespace

void GglSetOperations(PFN_GGL_OPERATIONS pfn) { gpfnOperations = pfn ? pfn : GglDefaultOperations; }

void GglRunOperation(STGglOpCall *pCall)
{
    if (pCall)
        gpfnOperations(pCall);
}

void GglDefaultOperations(STGglOpCall *pCall)
{
    if (bRunContactsOperation(pCall) || bRunSfOperation(pCall))
        return;
    if (bRunMapOperation(pCall) || bRunCalendarOperation(pCall) || bRunPhotoOperation(pCall) ||
        bRunDocumentsOperation(pCall))
        return;
    switch (pCall->eOp) {
    case GGLOP_SfProduitArray:
        /* The connection is not read: the array is new and empty whatever its state. */
        pCall->pResult = sfProduit::NewVmArray(pCall->pCall, pCall->pError);
        break;
    case GGLOP_BoundObjectToXmlText:
        BoundObjectToXmlText(static_cast<CXError *>(pCall->pError), &pCall->textResult,
                             static_cast<const STVmValue *>(pCall->aArgs[0].p));
        break;
    default:
        bRunConnexionOperation(pCall);
        break;
    }
}

const char *pszGglOpName(EGglOp eOp)
{
    if (eOp < 0 || eOp >= GGLOP_COUNT)
        return "";
    return gapszNames[eOp];
}
