/*
 * The seam between the component's function wrappers and the operations behind them.
 *
 * A wrapper reads the machine's arguments into an STGglOpCall (each value converted to what
 * the operation takes, omitted trailing parameters filled with the overload's defaults), hands
 * the call to the operations entry, and gives the machine the result left in the call.  The
 * entry is one function pointer so that a test can put a recorder in its place; the default
 * entry runs the operations the component carries and leaves every other call with its declared
 * kind's empty value (false, an empty text, null), raising nothing.
 */
#ifndef KP_ONLINE_GGLOPERATIONS_H
#define KP_ONLINE_GGLOPERATIONS_H

#include "SharedString.h"
#include "VmValueExt.h"
#include "vmcall.h"

#include <cstdint>

/* The operations, by the names of the client classes that carry them. */
enum EGglOp : int {
    GGLOP_NONE = 0,
    GGLOP_CalendarListCalendars, GGLOP_GoogleConnecte, GGLOP_CalendarListEvents, GGLOP_ContactsListNoGroup,
    GGLOP_ContactsList, GGLOP_GoogleRawRequestUrl, GGLOP_GoogleRawRequestData, GGLOP_ContactsQuery,
    GGLOP_CalendarQueryEvents, GGLOP_DocsListFolder, GGLOP_DocsUploadFile, GGLOP_DocsUpload,
    GGLOP_PicasaListAlbums, GGLOP_PicasaLoadAlbumDetails, GGLOP_CalendarCommit, GGLOP_ContactsSaveContact,
    GGLOP_ContactsCommitGroup, GGLOP_PicasaCommitAlbum, GGLOP_PicasaAddPhoto, GGLOP_CalendarDelete,
    GGLOP_ContactsDeleteContact, GGLOP_ContactsDeleteGroup, GGLOP_DocsDeleteDocument, GGLOP_PicasaDeleteAlbum,
    GGLOP_PicasaDeletePhoto, GGLOP_PicasaListUserTags, GGLOP_StaticMapGetImageNoKey,
    GGLOP_StaticMapGetImageAutoNoKey, GGLOP_StaticMapGetImage, GGLOP_StaticMapGetImageAuto,
    GGLOP_CalendarGetByTitle, GGLOP_GeocodeNoKey, GGLOP_Geocode, GGLOP_ContactsListAllGroups,
    GGLOP_ContactsListGroups, GGLOP_SfLogin, GGLOP_SfProduitArray, GGLOP_SfLogout, GGLOP_SfInvalidateSessions,
    GGLOP_PicasaGetAlbum, GGLOP_PicasaLoadPhotoDetails, GGLOP_PicasaListUserPhotos, GGLOP_PicasaListAlbumPhotos,
    GGLOP_PicasaListUserComments, GGLOP_PicasaListPhotoComments, GGLOP_SfQuery, GGLOP_SfCreate, GGLOP_SfDelete,
    GGLOP_SfEmptyRecycleBin, GGLOP_SfGetDeleted, GGLOP_SfUpdate, GGLOP_SfUpsert, GGLOP_SfGetUpdated,
    GGLOP_SfQueryMore, GGLOP_SfConvertLead, GGLOP_SfMerge, GGLOP_SfProcess, GGLOP_SfRetrieve, GGLOP_SfUndelete,
    GGLOP_SfSearch, GGLOP_BoundObjectToXmlText, GGLOP_DocsExport,
    GGLOP_COUNT
};

/* One argument as the operation takes it.  dwCode is the parameter's code without the machine
 * bit (0x08 integers that a function widens arrive as 0x09). */
struct STGglArg {
    DWORD dwCode = 0;
    int32_t n32 = 0;              /* 0x01, 0x08 */
    int64_t n64 = 0;              /* 0x09: a widened integer */
    uint8_t ab8[8] = {};          /* 0x0C, 0x1A: the 8 bytes */
    void *p = nullptr;            /* 0x7A, 0x83, 0x3A, 0x70 pointers; 0x6F native object; 0x1F record */
    CXSharedString text;          /* 0x10: a counted copy, released with the call */
    const WCHAR *pszWide = nullptr; /* 0x10 handed as UTF-16 text (never null then) */
    STVmStringHandle record = {};  /* 0x50 */
};

enum : int { GGL_MAX_ARGS = 8 };

struct STGglOpCall {
    EGglOp eOp = GGLOP_NONE;
    DWORD dwFunction = 0;         /* member identifier of the function */
    bool bConnectionForm = false;
    void *pObject = nullptr;      /* connection form: the first parameter's native object */
    void *pService = nullptr;     /* free form: the component's service object */
    IXVmCall *pCall = nullptr;    /* the machine's call interface */
    VmCallFrame *pFrame = nullptr;
    void *pError = nullptr;
    int nSupplied = 0;            /* arguments the program passed (after the object) */
    int nArgs = 0;                /* with the defaults */
    STGglArg aArgs[GGL_MAX_ARGS];

    DWORD dwResultCode = 0;       /* the signature's result code */
    int32_t nResult = 0;          /* 0x01 */
    void *pResult = nullptr;      /* 0x70 array, 0x6F native object (its reference goes with it), 0x1E holder */
    CXSharedString textResult;    /* 0x13 */
};

typedef void (*PFN_GGL_OPERATIONS)(STGglOpCall *pCall);

/* Replaces the operations entry; null puts the component's own back. */
void GglSetOperations(PFN_GGL_OPERATIONS pfn);
/* Runs a call through the entry in force. */
void GglRunOperation(STGglOpCall *pCall);
/* The component's own entry. */
void GglDefaultOperations(STGglOpCall *pCall);
/* The name of an operation (for recorders and traces). */
const char *pszGglOpName(EGglOp eOp);

#endif /* KP_ONLINE_GGLOPERATIONS_H */
