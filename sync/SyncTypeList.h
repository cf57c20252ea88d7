/*
 * The object types of the desktop-synchronisation service and their global list.
 *
 * Each type name the service hands to InitObjType gets one CXSyncObjectType: where its
 * analysis and data files live (from its registry key), its exchange handler, and the database
 * context that the machine's object factory creates when the desktop opens the database.  All
 * types live in one reference-counted list per process, released by InitObjType with a null
 * name.  Type names compare ignoring case and non-spacing marks: through the machine's text
 * service when the provider holds one, else through the system's comparison.  No locks: the
 * service serialises its calls for a type.
 */
#ifndef KP_SYNC_SYNCTYPELIST_H
#define KP_SYNC_SYNCTYPELIST_H

#include "SyncDataHandler.h"
#include "WideBuffer.h"
#include "vmapi.h"
#include "vmdbcontext.h"

class CXError;
class CXSyncTypeList;

/* The type's key under HKEY_LOCAL_MACHINE (%s: the type name) and its values. */
#define SYNC_REGISTRY_KEY_FORMAT u"Windows CE Services\\Synchronization\\Objects\\%s\\SYNC_ZP"
#define SYNC_VALUE_DATA_DIRECTORY u"RepFicPocket"
#define SYNC_VALUE_ANALYSIS_POCKET u"AnalysePocket"
#define SYNC_VALUE_ANALYSIS u"Analyse"
enum : DWORD { SYNC_REGISTRY_VALUE_CHARS = 260 }; /* longest value taken, terminator not counted */

/* 0 when the two type names are the same name. */
int nCompareTypeNames(const WCHAR *a, const WCHAR *b);

class CXSyncObjectType {
public:
    CXSyncObjectType(CXSyncTypeList *pList, const WCHAR *pszName);
    virtual ~CXSyncObjectType();
    virtual LONG Release();
    CXSyncObjectType(const CXSyncObjectType &) = delete;
    CXSyncObjectType &operator=(const CXSyncObjectType &) = delete;

    /* Reads the paths from the type's key; FALSE when the key cannot be opened. */
    BOOL ReadRegistry();
    /* Gets the factory, creates the context once, opens the analysis and sets the data
     * directory; on failure the context's error is copied into the caller's. */
    BOOL OpenDatabase(CXError &error);
    /* Closes and releases the context when there is one, and forgets the factory.  TRUE. */
    BOOL CloseDatabase(DWORD dwFlag);

    LONG m_nRefCount = 1;
    CXWideBuffer m_name;
    CXSyncDataHandler m_handler;
    CXWideBuffer m_analysisPath;
    CXWideBuffer m_dataDirectory;
    IXZPContext *m_pContext = nullptr;
    CXSyncTypeList *m_pList;
    IXLibShop *m_pFactory = nullptr;
};

class CXSyncTypeList {
public:
    CXSyncTypeList() = default;
    virtual ~CXSyncTypeList();
    virtual LONG Release();
    CXSyncTypeList(const CXSyncTypeList &) = delete;
    CXSyncTypeList &operator=(const CXSyncTypeList &) = delete;

    CXSyncObjectType *FindOrCreate(const WCHAR *pszName);
    CXSyncObjectType *Find(const WCHAR *pszName) const;
    int nCount() const { return m_nTypes; }

    LONG m_nRefCount = 1;

private:
    CXSyncObjectType **m_ppTypes = nullptr;
    int m_nTypes = 0;
    int m_nCapacity = 0;
};

/* The process's list: null until the first InitObjType with a name. */
extern CXSyncTypeList *gpSyncTypeList;

#endif /* KP_SYNC_SYNCTYPELIST_H */
