/*
 * The automatic data modifications of an application package.
 *
 * When a new version of an application changes the structure of its data files, its package
 * ships the framework's data-modification library (kpmod180.dll) and the application's
 * analyses in the install directory, and its install descriptor lists, in MODAUTO, which
 * analysis to apply to which data files.  At the end of the install the runner loads that
 * library, hands its object (vmdatamod.h) each entry's analysis, data files and access values,
 * runs it, reports a failure in one message box and deletes the library file.  The library is
 * run and deleted only when this install placed it (InstallIdentity.h); one that was in the
 * install directory before counts as missing.
 *
 * The runner's faults are errors 1 to 4 of the setup library's table, raised in its own error
 * object: 1 the run label cannot be built, 2 the library does not load or hands out no object,
 * 3 the object is not ready, 4 a run failed (3 and 4 carry the object's error text).
 */
#ifndef KP_SETUP_DATAMODIFICATIONS_H
#define KP_SETUP_DATAMODIFICATIONS_H

#include "Error.h"
#include "InstallDescriptor.h"
#include "ItemArray.h"
#include "SetupGlue.h"
#include "WideBuffer.h"
#include "vmdatamod.h"

/* One data file with the two parts of its access value. */
class CXModAutoFile {
public:
    CXWideBuffer m_DataFile;
    CXWideBuffer m_FirstPart;
    CXWideBuffer m_SecondPart;
};

class CXModAutoRunner {
public:
    CXModAutoRunner();
    virtual ~CXModAutoRunner();

    /* The install directory, kept with a trailing backslash. */
    void SetDirectory(const WCHAR *pszInstallDir);
    /* The setup library's own file, which tells the files of this install from older ones. */
    void SetModulePath(const WCHAR *pszSetupLibrary);
    /* 1 when the install directory's kpmod180.dll was placed by this install. */
    BOOL bModuleFileIsThisInstalls() const;
    /* 1 when the library is loaded and its object ready; else the error holder says why (a
     * library this install did not place is not loaded: error 2, as for a missing one). */
    BOOL LoadModule();
    /* The analysis path: the install directory and the analysis name, one separator between. */
    void SetAnalysis(const WCHAR *pszAnalysis);
    /* Empties the file list (each entry hands over its own files only). */
    void ClearFiles();
    BOOL AddFile(const WCHAR *pszDataFile, const WCHAR *pszFirst, const WCHAR *pszSecond);
    BOOL MakeRunLabel();
    /* 1 when the entry ran; 0 when it failed (error 4 set). */
    BOOL RunEntry();
    /* Deletes the analysis file when it lies in the install directory. */
    void DeleteAnalysisFile();
    /* Releases the object and frees the library, when they exist, then drops the error holder. */
    void ReleaseModule();
    /* Deletes the install directory's kpmod180.dll when this install placed it. */
    void DeleteModuleFile();

    CXDllHolder *m_pLibrary = nullptr;
    IXDataModifier *m_pModule = nullptr;
    CXError *m_pError = nullptr;
    CXWideBuffer m_AnalysisPath;
    CXWideBuffer m_AnalysisOption;
    CXWideBuffer m_Application;
    CXItemArray m_Files; /* CXModAutoFile pointers */
    CXWideBuffer m_RunLabel;
    WCHAR m_szInstallDir[MAX_PATH] = {};
    WCHAR m_szSetupLibrary[MAX_PATH] = {};

    CXModAutoRunner(const CXModAutoRunner &) = delete;
    CXModAutoRunner &operator=(const CXModAutoRunner &) = delete;

private:
    /* The access part converted by the object, into pPart; 0 when the size it answers gives no
     * buffer (past 32 bits, or no memory). */
    BOOL ConvertPart(CXWideBuffer *pPart);
    void SetObjectError(DWORD dwErrorId);
};

/* The whole step, for an application package whose descriptor asks for it. */
void RunDataModifications(const CXInstallDescriptor *pDesc);

/* The framework directory handed to the library, with a trailing backslash, bounded by the
 * capacity: CHEMIN when it names an existing path, else the first existing of the Windows
 * folder's and the storage card's framework folders (see the source). */
void GetFrameworkDirectory(CXModAutoRunner *pRunner, WCHAR *pszBuffer, int cchBuffer);
/* The Windows folder into 261 characters. */
void GetWindowsFolderPath(WCHAR *pszBuffer);
/* A REG_SZ registry value; 1 when the key opened and a text value was read. */
BOOL bReadRegistryValue(HKEY hRoot, const WCHAR *pszKey, const WCHAR *pszName, CXWideBuffer *pValue);

/* Where GetWindowsFolderPath asks for the Windows folder: the platform's special folders, or
 * (tests) another source; null restores the platform's. */
typedef BOOL (*PFN_SPECIAL_FOLDER)(HWND hwndOwner, LPWSTR pszPath, int nFolder, BOOL bCreate);
void SetWindowsFolderSource(PFN_SPECIAL_FOLDER pfn);

/* Where the buffer of a converted access value comes from: calloc, or (tests) an allocator
 * that can fail; null restores calloc. */
typedef void *(*PFN_ACCESS_BUFFER)(size_t nCount, size_t cbEach);
void SetAccessBufferSource(PFN_ACCESS_BUFFER pfn);

#endif /* KP_SETUP_DATAMODIFICATIONS_H */
