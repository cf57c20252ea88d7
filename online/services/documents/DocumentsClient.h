/*
 * The documents list client: the documents feed (CXDocumentFeed), its entries (gglDocument, a
 * bound entry of the documents service) and the operations behind the documents functions of
 * the language: listing by kind, star, folder and text (function 8), export into a file
 * (function 95), upload whole or in resumable pieces (function 9), delete (function 18).  The
 * service's base URL is the setting "BaseUrl3" (HTTPS).
 *
 * The upload is hardened against what a file name or an answer may hold: a name with a control
 * character is refused before anything is sent (it would add header lines), the session body's
 * title is escaped, sizes and offsets are 64-bit, a 308 after the last byte ends the loop, a
 * piece answered 503 is sent again at most three times (after 1, 2 and 4 seconds), and a 201
 * counts only as the answer to the last piece: one to the session request or to an earlier piece
 * is an unexpected answer (600005), since the file's bytes did not all go.
 */
#ifndef KP_ONLINE_DOCUMENTSCLIENT_H
#define KP_ONLINE_DOCUMENTSCLIENT_H

#include "Connexion.h"
#include "GglTypeRegistry.h"
#include "XmlBoundObject.h"
#include "XmlLanguageElement.h"

#include <cstdint>
#include <string>
#include <vector>

struct STGglOpCall;
class CXHttpResponse;

inline constexpr char kDocEntry[] = "entry";
inline constexpr char kDocTitle[] = "title";
inline constexpr char kDocUpdated[] = "updated";
inline constexpr char kDocId[] = "id";
inline constexpr char kDocAuthor[] = "author";

#define DOCS_FEED_PATH u"/feeds/documents/private/full"
#define DOCS_SESSION_PATH u"/feeds/upload/create-session/default/private/full"

enum : DWORD {
    ERR_DOCS_NO_CONTENT = 600051,
    ERR_DOCS_EXPORT = 600052,
    ERR_DOCS_WRITE = 600053,
    ERR_DOCS_FILE_READ = 600010,
};

/* The upload's piece size. */
enum : int64_t { DOCS_PIECE = 524288 };

class CXDocumentFeed final : public CXXmlComplexElement {
public:
    CXDocumentFeed();
    PFN_XML_FACTORY GetFactory() const override;
};

class gglDocument final : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    gglDocument();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return SERVICE_DOCUMENTS; }
    DWORD Size() const override { return sizeof(gglDocument); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_DOCUMENT); }
    int IsNew() override { return GetChild("id", 0) ? 0 : 1; }
    /* A document's own feed URL is empty: an insert queued for it sends nothing. */
    void OwnFeedUrl(CXSharedString *pUrl) override { pUrl->Release(); }

    /* The "src" of the content child, empty without one. */
    std::u16string GetContentSrc();
    /* A category labelled "starred" (soft comparison); setting adds one or removes it and
     * queues nothing. */
    bool IsStarred();
    void SetStarred(bool bStarred);
};

IXXmlElement *DocumentFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *DocumentFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* Accessors of the starred property (0xD3). */
INT_PTR nDocGetStarred(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nDocSetStarred(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

/* The listing URL for the flags, folder and account (no query string); empty with the error set
 * when the folder name cannot be encoded. */
std::u16string DocsListUrl(int nFlags, const WCHAR *pszFolder, const WCHAR *pszEmail, IXVmCall *pCall, CXError *pError);
/* The "Content-Range" line of a piece. */
std::u16string DocsRangeLine(int64_t nOffset, int64_t nLength, int64_t nSize);

/* The pieces of a resumable upload, each sent to the location of the answer before it
 * (`last`: the session's answer on entry, the one that ended the loop on return).  True when
 * `last` answers the piece that holds the file's last byte. */
bool DocsSendPieces(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const std::vector<BYTE> &bytes, int nCode,
                    CXHttpResponse &last);

/* The machine's array of the documents (empty after a failed login, null after a failed
 * request); one reference for the caller. */
IXVmArray *DocsListFolder(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nFlags, const WCHAR *pszFolder,
                          const WCHAR *pszQuery);
int DocsExport(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglDocument *pDocument,
               const WCHAR *pszDestination);
int DocsUpload(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszFile,
               const WCHAR *pszSourceLanguage, const WCHAR *pszTargetLanguage);
int DocsUploadFile(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszFile);
int DocsDeleteDocument(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglDocument *pDocument);

/* Functions 8, 9, 95 and the document overload of 18; false for another operation. */
bool bRunDocumentsOperation(STGglOpCall *pCall);

#endif /* KP_ONLINE_DOCUMENTSCLIENT_H */
