/*
 * The holders through which the messaging component touches CEMAPI objects, and the one error
 * path every failing CEMAPI call takes.
 *
 * A holder keeps one reference on its object, the error object that failures are reported
 * into (the owning session's, not owned), and the values of its last property read, which it
 * frees with MAPIFreeBuffer.  MapiCheck turns a failed call into error 520034 with the result
 * as insert (or a caller's error with the caller's insert), attaches the result's system text
 * and, when the failing object explains itself through GetLastError, that text instead.
 */
#ifndef KP_MESSAGING_MAPIACCESS_H
#define KP_MESSAGING_MAPIACCESS_H

#include "MapiLibrary.h"
#include "MessagingDesc.h"
#include "RefCounted.h"
#include "SharedString.h"

/* The error path; pObject may be null.  dwErrorId 0 means 520034 with the result as insert,
 * any other id is raised with pszInsert (null: no insert). */
void MapiCheckRaise(CXError *pError, HRESULT hr, DWORD dwErrorId, const WCHAR *pszInsert, LPMAPIERROR pMapiError);

template <class T>
void MapiCheck(CXError *pError, T *pObject, HRESULT hr, DWORD dwErrorId = 0, const WCHAR *pszInsert = nullptr)
{
    LPMAPIERROR pMapiError = nullptr;
    if (pObject && FAILED(pObject->GetLastError(hr, MAPI_UNICODE, &pMapiError)))
        pMapiError = nullptr;
    MapiCheckRaise(pError, hr, dwErrorId, pszInsert, pMapiError);
    MapiFreeBuffer(pMapiError);
}

/* Replaces the content of a byte string (n 0 empties it); 1 on success. */
int MapiAssignBytes(CXSharedString &s, const void *pBytes, ULONG cb);

/* The tag of a named property that could not be resolved. */
enum : ULONG { MAPI_UNRESOLVED_TAG = 0xFFFF0000u };

class CXMapiProp : public CXRefCounted {
public:
    CXMapiProp(IMAPIProp *pObject, CXError *pError);
    ~CXMapiProp() override;

    void Attach(IMAPIProp *pObject);
    void FreeValues();
    /* Not strict: unresolved named properties leave the request, and MAPI_W_ERRORS_RETURNED
     * counts as success. */
    int GetProps(SPropTagArray *pTags, BOOL bStrict);
    int GetProp(ULONG ulTag);
    const SPropValue *Value(ULONG i) const { return i < m_cValues ? &m_pValues[i] : nullptr; }
    const WCHAR *Text(ULONG i) const;
    /* Copies a binary value into s (1); a PT_ERROR value empties s (0); other types 0. */
    int Binary(ULONG i, CXSharedString &s) const;
    int OpenProperty(ULONG ulTag, const IID &iid, ULONG ulFlags, IUnknown **ppObject);
    int SetProps(ULONG cValues, SPropValue *pValues, SPropProblemArray **ppProblems);
    int DeleteProps(SPropTagArray *pTags);
    int Save(ULONG) { return 1; }

    ULONG Count() const { return m_cValues; }
    IMAPIProp *Object() const { return m_pProp; }
    CXError *Error() const { return m_pError; }
    void SetErrorObject(CXError *pError) { m_pError = pError; }

    CXMapiProp(const CXMapiProp &) = delete;
    CXMapiProp &operator=(const CXMapiProp &) = delete;

protected:
    CXError *m_pError;
    IMAPIProp *m_pProp = nullptr;
    ULONG m_cValues = 0;
    SPropValue *m_pValues = nullptr;
};

class CXMapiTable;

/* A property holder that also holds the object as a container. */
class CXMapiObject : public CXMapiProp {
public:
    CXMapiObject(IMAPIContainer *pObject, CXError *pError);
    ~CXMapiObject() override;

    void Attach(IMAPIContainer *pObject);
    int GetContentsTable(CXMapiTable &table);
    int OpenEntry(const SBinary &entry, const IID *pIid, ULONG *pulType, IUnknown **ppObject);
    /* Deletes one message of the held folder (nothing in the component calls it). */
    int DeleteMessage(const SBinary &entry);
    IMAPIContainer *Container() const { return m_pContainer; }

protected:
    IMAPIContainer *m_pContainer = nullptr;
};

/* A folder holder: the folder through which messages are opened and deleted. */
class CXMapiContainer : public CXMapiObject {
public:
    explicit CXMapiContainer(CXError *pError) : CXMapiObject(nullptr, pError) {}
    CXMapiContainer(IMAPIFolder *pFolder, CXError *pError);
    ~CXMapiContainer() override;

    void Attach(IMAPIFolder *pFolder);
    /* The held folder with one more reference, or null. */
    IMAPIFolder *Folder() const;
    bool bHasFolder() const { return m_pFolder != nullptr; }
    IMessage *OpenMessage(const SBinary &entry);
    int DeleteMessages(const SBinary &entry, ULONG ulFlags);
    /* Folder work; each failed call raises the CEMAPI error path and answers 0. */
    int GetHierarchyTable(CXMapiTable &table, bool bConvenientDepth);
    int CreateFolder(const WCHAR *pszName, IMAPIFolder **ppFolder);
    int DeleteFolder(const SBinary &entry, ULONG ulFlags);
    int CopyFolder(const SBinary &entry, IMAPIFolder *pDestination, bool bMove, bool bSubfolders);
    int MoveMessages(const SBinary &entry, IMAPIFolder *pDestination, bool bMove);
    /* A new message in the held folder, for the caller to release. */
    int CreateMessage(IMessage **ppMessage);

private:
    IMAPIFolder *m_pFolder = nullptr;
};

#endif /* KP_MESSAGING_MAPIACCESS_H */
