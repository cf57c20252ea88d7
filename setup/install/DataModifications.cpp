/*
 * The automatic data modifications of an application package (see DataModifications.h).
 *
 * Each MODAUTO entry runs on its own: its analysis, its own data files with their access
 * values, a label naming the run, then the run itself.  The first entry that fails stops the
 * whole step; the user sees one box and the install goes on.  The library file goes in every
 * case, but only once its object is released and the library freed, since the library is
 * still mapped from that file until then.  Both the run and the delete concern only the copy
 * this install placed in the install directory: a kpmod180.dll that was there before (the
 * framework's own, when an application is installed into the framework's folder) is neither
 * the package's to run nor its to delete, and the step then goes as without a library.
 *
 * The access values protect the data files: they are handed to the library and to nobody else,
 * never logged, and the buffers that held their converted form are wiped before they are freed.
 */
#include "DataModifications.h"

#include "FileHelpers.h"
#include "FileOps.h"
#include "InstallIdentity.h"
#include "InstallSteps.h"
#include "PathText.h"
#include "SetupEntries.h"
#include "TextUtil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr WCHAR kAccessSeparator = u'\u00A7'; /* "§", between the two parts of an access value */
constexpr int kReadValueBytes = 8192;
constexpr REGSAM kKeyRead = 0x20019;

PFN_SPECIAL_FOLDER gpfnSpecialFolder = SHGetSpecialFolderPath;
PFN_ACCESS_BUFFER gpfnAccessBuffer = calloc;

bool bEndsWithSeparator(const WCHAR *psz)
{
    const size_t n = wcslen(psz);
    return n > 0 && (psz[n - 1] == u'\\' || psz[n - 1] == u'/');
}

void FreeFile(void *p) { delete static_cast<CXModAutoFile *>(p); }

/* The box that reports a failed step: no owner, the error's text, the module's name as title. */
void ShowErrorBox(const CXError *pError)
{
    MessageBoxW(nullptr, pError->GetMessageText(), pError->GetModuleName(), MB_ICONHAND | MB_TOPMOST);
}

} // namespace

/* ---- Registry and folders ------------------------------------------------------------------ */

BOOL bReadRegistryValue(HKEY hRoot, const WCHAR *pszKey, const WCHAR *pszName, CXWideBuffer *pValue)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(hRoot, pszKey, 0, kKeyRead, &hKey) != ERROR_SUCCESS)
        return FALSE;
    /* One more character than the value may fill, so that the text always ends. */
    WCHAR *pBuffer = static_cast<WCHAR *>(calloc(kReadValueBytes / sizeof(WCHAR) + 1, sizeof(WCHAR)));
    DWORD cb = kReadValueBytes;
    DWORD dwType = 0;
    /* Only a text is a text: a number or bytes read as one name a folder that was never set. */
    const bool bRead = pBuffer &&
        RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE *>(pBuffer), &cb) == ERROR_SUCCESS &&
        dwType == REG_SZ;
    RegCloseKey(hKey);
    if (bRead)
        pValue->Assign(pBuffer);
    free(pBuffer);
    return bRead;
}

void SetWindowsFolderSource(PFN_SPECIAL_FOLDER pfn) { gpfnSpecialFolder = pfn ? pfn : SHGetSpecialFolderPath; }

void SetAccessBufferSource(PFN_ACCESS_BUFFER pfn) { gpfnAccessBuffer = pfn ? pfn : calloc; }

void GetWindowsFolderPath(WCHAR *pszBuffer)
{
    pszBuffer[0] = 0;
    if (!gpfnSpecialFolder(nullptr, pszBuffer, CSIDL_WINDOWS, FALSE))
        nCopyStringW(pszBuffer, MAX_PATH + 1, u"\\windows", -1);
    pszBuffer[MAX_PATH] = 0;
    if (pszBuffer[0] && bPathExists(pszBuffer, nullptr))
        return;
    nCopyStringW(pszBuffer, MAX_PATH + 1, u"\\storage\\windows", -1);
    if (!bPathExists(pszBuffer, nullptr))
        nCopyStringW(pszBuffer, MAX_PATH + 1, u"\\windows", -1);
}

void GetFrameworkDirectory(CXModAutoRunner *, WCHAR *pszBuffer, int cchBuffer)
{
    if (cchBuffer < 1)
        return;
    CXWideBuffer path;
    if (!bReadRegistryValue(HKEY_LOCAL_MACHINE, kszFrameworkRegistryKey, u"CHEMIN", &path))
        path.Clear();
    if (path.IsEmpty() || !bPathExists(path.Text(), nullptr)) {
        WCHAR szWindows[MAX_PATH + 1];
        GetWindowsFolderPath(szWindows);
        for (size_t n = wcslen(szWindows); n > 0 && (szWindows[n - 1] == u'\\' || szWindows[n - 1] == u'/'); n--)
            szWindows[n - 1] = 0;
        CXWideBuffer besideWindows;
        besideWindows.AssignConcat3(szWindows, u"\\Orsolan\\KV18.0", u"");
        const WCHAR *pszCard = u"\\storage card\\Orsolan\\KV18.0";
        if (bPathExists(besideWindows.Text(), nullptr))
            path.Assign(besideWindows.Text());
        else if (bPathExists(pszCard, nullptr) || bPathExists(u"\\storage card\\WINDOWS", nullptr))
            path.Assign(pszCard);
        else
            path.Assign(besideWindows.Text());
    }
    nCopyStringW(pszBuffer, cchBuffer, path.Text(), -1);
    if (!bEndsWithSeparator(pszBuffer))
        nAppendStringW(pszBuffer, cchBuffer, u"\\", -1);
}

/* ---- The runner ----------------------------------------------------------------------------- */

CXModAutoRunner::CXModAutoRunner() : m_Files(sizeof(void *), 1, 30) {}

CXModAutoRunner::~CXModAutoRunner()
{
    ClearFiles();
    delete m_pError;
    if (m_pLibrary) {
        m_pLibrary->Free();
        delete m_pLibrary;
    }
}

void CXModAutoRunner::SetDirectory(const WCHAR *pszInstallDir)
{
    nCopyStringW(m_szInstallDir, MAX_PATH, pszInstallDir ? pszInstallDir : u"", -1);
    if (m_szInstallDir[0] && !bEndsWithSeparator(m_szInstallDir))
        nAppendStringW(m_szInstallDir, MAX_PATH, u"\\", -1);
}

void CXModAutoRunner::SetObjectError(DWORD dwErrorId)
{
    const WCHAR *pszText = m_pModule ? m_pModule->GetErrorText() : nullptr;
    m_pError->SetError(&gstComponentDesc, dwErrorId, pszText ? pszText : u"");
}

BOOL CXModAutoRunner::LoadModule()
{
    m_pError = new (std::nothrow) CXError(&gstComponentDesc);
    m_pLibrary = new (std::nothrow) CXDllHolder{};
    if (!m_pError || !m_pLibrary)
        return FALSE;
    if (!bModuleFileIsThisInstalls()) {
        m_pError->SetError(&gstComponentDesc, SETUP_ERR_MODIFIER_NOT_LOADED);
        return FALSE;
    }
    /* The loader's own details name paths the user cannot act on: error 2 replaces them. */
    if (!LoadComponentDll(m_pLibrary, DATAMOD_LIBRARY_NAME, m_pError, m_szInstallDir, nullptr)) {
        m_pError->SetError(&gstComponentDesc, SETUP_ERR_MODIFIER_NOT_LOADED);
        return FALSE;
    }
    auto pfnQueryProxy = reinterpret_cast<PFN_QUERYPROXY>(m_pLibrary->pfnQueryProxy);
    m_pModule = pfnQueryProxy ? static_cast<IXDataModifier *>(pfnQueryProxy(DATAMOD_PROXY_ID)) : nullptr;
    if (!m_pModule) {
        m_pError->SetError(&gstComponentDesc, SETUP_ERR_MODIFIER_NOT_LOADED);
        return FALSE;
    }
    WCHAR szFramework[MAX_PATH];
    GetFrameworkDirectory(this, szFramework, MAX_PATH);
    m_pModule->SetFrameworkDirectory(szFramework);
    if (m_pModule->IsReady())
        return TRUE;
    SetObjectError(SETUP_ERR_MODIFIER_NOT_READY);
    return FALSE;
}

void CXModAutoRunner::SetAnalysis(const WCHAR *pszAnalysis)
{
    /* The directory ends in its separator already; a second one would name another file to a
     * library that does not fold them. */
    while (*pszAnalysis == u'\\')
        pszAnalysis++;
    m_AnalysisPath.AssignConcat3(m_szInstallDir, pszAnalysis, u"");
}

void CXModAutoRunner::ClearFiles()
{
    for (int i = 0; i < m_Files.GetCount(); i++)
        FreeFile(m_Files.GetPtr(i));
    m_Files.Empty();
}

BOOL CXModAutoRunner::AddFile(const WCHAR *pszDataFile, const WCHAR *pszFirst, const WCHAR *pszSecond)
{
    CXModAutoFile *pFile = new (std::nothrow) CXModAutoFile;
    if (!pFile)
        return FALSE;
    pFile->m_DataFile.Assign(pszDataFile);
    pFile->m_FirstPart.Assign(pszFirst);
    pFile->m_SecondPart.Assign(pszSecond);
    if (!m_Files.AppendPtr(pFile)) {
        delete pFile;
        return FALSE;
    }
    return TRUE;
}

BOOL CXModAutoRunner::MakeRunLabel()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    /* Message 403 has no %3: the slot between the application name and the day is one unused
     * pointer-sized insert. */
    return FormatModuleMessage(&gstComponentDesc, SETUP_MSG_RUN_LABEL, &m_RunLabel, m_szInstallDir,
                               m_Application.Text(), static_cast<const void *>(nullptr),
                               static_cast<unsigned>(st.wDay), static_cast<unsigned>(st.wMonth),
                               static_cast<unsigned>(st.wYear), static_cast<unsigned>(st.wHour),
                               static_cast<unsigned>(st.wMinute));
}

BOOL CXModAutoRunner::ConvertPart(CXWideBuffer *pPart)
{
    DWORD dwSize = 0;
    m_pModule->ConvertAccess(pPart->Text(), nullptr, &dwSize);
    /* The size comes from the library: a buffer past 32 bits, or one that cannot be had, ends
     * the entry instead of being cut or overrun. */
    const uint64_t cbBuffer = static_cast<uint64_t>(dwSize) * 4;
    if (cbBuffer > UINT32_MAX)
        return FALSE;
    const size_t cchBuffer = static_cast<size_t>(cbBuffer / sizeof(WCHAR));
    WCHAR *pBuffer = static_cast<WCHAR *>(gpfnAccessBuffer(cchBuffer + 1, sizeof(WCHAR)));
    if (!pBuffer)
        return FALSE;
    m_pModule->ConvertAccess(pPart->Text(), pBuffer, &dwSize);
    /* Up to the terminator inside the buffer, or the whole buffer when there is none. */
    size_t n = 0;
    while (n < cchBuffer && pBuffer[n])
        n++;
    pPart->AssignN(pBuffer, static_cast<int>(n));
    /* The text and its terminator are what the library wrote; a large buffer is not touched
     * beyond them, so that its untouched pages are never brought in. */
    memset(pBuffer, 0, (n < cchBuffer ? n + 1 : cchBuffer) * sizeof(WCHAR));
    free(pBuffer);
    return TRUE;
}

BOOL CXModAutoRunner::RunEntry()
{
    m_pModule->BeginEntry(6);
    m_pModule->SetAnalysis(m_AnalysisPath.Text());
    m_pModule->SetAnalysisOption(m_AnalysisOption.Text());
    m_pModule->SetApplication(m_Application.Text());
    if (m_pModule->WantsDataFiles(0)) {
        for (int i = 0; i < m_Files.GetCount(); i++) {
            CXModAutoFile *pFile = static_cast<CXModAutoFile *>(m_Files.GetPtr(i));
            if (!pFile->m_FirstPart.IsEmpty()) {
                if (!ConvertPart(&pFile->m_FirstPart)) {
                    SetObjectError(SETUP_ERR_MODIFICATIONS_FAILED);
                    return FALSE;
                }
                m_pModule->SetFirstAccess(pFile->m_DataFile.Text(), pFile->m_FirstPart.Text());
            }
            if (!pFile->m_SecondPart.IsEmpty()) {
                if (!ConvertPart(&pFile->m_SecondPart)) {
                    SetObjectError(SETUP_ERR_MODIFICATIONS_FAILED);
                    return FALSE;
                }
                m_pModule->SetSecondAccess(pFile->m_DataFile.Text(), pFile->m_SecondPart.Text());
            }
        }
    }
    m_pModule->SetRunLabel(m_RunLabel.Text());
    m_pModule->SetRunMode(1);
    m_pModule->PrepareRun();
    m_pModule->FinishRun();
    if (m_pModule->Run() == 0)
        return TRUE;
    /* The library hears of the failure; whatever it answers, the run failed. */
    m_pModule->EndFailedRun(1, 0);
    SetObjectError(SETUP_ERR_MODIFICATIONS_FAILED);
    return FALSE;
}

/* The analysis name is the descriptor's: with "..\" it can name a file outside the install
 * directory, which the package never brought there and its install must not delete. */
void CXModAutoRunner::DeleteAnalysisFile()
{
    if (!bPathIsUnder(m_szInstallDir, m_AnalysisPath.Text()))
        return;
    bDeleteFile(m_AnalysisPath.Text(), nullptr);
}

void CXModAutoRunner::ReleaseModule()
{
    if (m_pModule)
        m_pModule->Release();
    m_pModule = nullptr;
    if (m_pLibrary) {
        m_pLibrary->Free();
        delete m_pLibrary;
        m_pLibrary = nullptr;
    }
    delete m_pError;
    m_pError = nullptr;
}

void CXModAutoRunner::SetModulePath(const WCHAR *pszSetupLibrary)
{
    nCopyStringW(m_szSetupLibrary, MAX_PATH, pszSetupLibrary ? pszSetupLibrary : u"", -1);
}

BOOL CXModAutoRunner::bModuleFileIsThisInstalls() const
{
    if (!m_szInstallDir[0])
        return FALSE; // a bare name would be looked for, and deleted, elsewhere
    CXWideBuffer path;
    path.Format(u"%s%s", m_szInstallDir, DATAMOD_LIBRARY_NAME);
    return bCreatedByThisInstall(m_szSetupLibrary, path.Text());
}

void CXModAutoRunner::DeleteModuleFile()
{
    if (!bModuleFileIsThisInstalls())
        return;
    CXWideBuffer path;
    path.Format(u"%s%s", m_szInstallDir, DATAMOD_LIBRARY_NAME);
    bDeleteFile(path.Text(), nullptr);
}

/* ---- The step ------------------------------------------------------------------------------- */

namespace {

/* Splits an access value at its first "§"; a missing part is empty. */
BOOL bAddEntryFiles(CXModAutoRunner *pRunner, const CXModAutoEntry *pEntry)
{
    for (int j = 0; j < pEntry->m_DataFiles.GetCount(); j++) {
        const auto *pDataFile = static_cast<const CXWideBuffer *>(pEntry->m_DataFiles.GetPtr(j));
        const auto *pAccess = j < pEntry->m_AccessValues.GetCount()
                                  ? static_cast<const CXWideBuffer *>(pEntry->m_AccessValues.GetPtr(j))
                                  : nullptr;
        const WCHAR *pszAccess = pAccess ? pAccess->Text() : u"";
        const WCHAR *pszSeparator = wcschr(pszAccess, kAccessSeparator);
        CXWideBuffer first;
        if (pszSeparator)
            first.AssignN(pszAccess, static_cast<int>(pszSeparator - pszAccess));
        else
            first.Assign(pszAccess);
        const BOOL bAdded = pRunner->AddFile(pDataFile->Text(), first.Text(), pszSeparator ? pszSeparator + 1 : u"");
        first.Clear();
        if (!bAdded)
            return FALSE;
    }
    return TRUE;
}

/* 1 when every entry ran. */
BOOL bRunEntries(CXModAutoRunner *pRunner, const CXInstallDescriptor *pDesc)
{
    if (!pRunner->LoadModule())
        return FALSE;
    for (int i = 0; i < pDesc->GetEntryCount(); i++) {
        const CXModAutoEntry *pEntry = pDesc->GetEntry(i);
        pRunner->m_Application.Assign(pDesc->m_szApplication);
        pRunner->SetAnalysis(pEntry->m_Analysis.Text());
        pRunner->m_AnalysisOption.Assign(pEntry->m_Second.Text());
        pRunner->ClearFiles();
        if (!bAddEntryFiles(pRunner, pEntry)) {
            pRunner->m_pError->SetNotEnoughMemory(&gstComponentDesc);
            return FALSE;
        }
        if (!pRunner->MakeRunLabel()) {
            pRunner->m_pError->SetError(&gstComponentDesc, SETUP_ERR_RUN_LABEL);
            return FALSE;
        }
        if (!pRunner->RunEntry())
            return FALSE;
        pRunner->DeleteAnalysisFile();
    }
    return TRUE;
}

} // namespace

void RunDataModifications(const CXInstallDescriptor *pDesc)
{
    AnnounceInstallStep(u"RunDataModifications");
    if (!pDesc->m_nUseModAuto)
        return;
    CXModAutoRunner *pRunner = new (std::nothrow) CXModAutoRunner;
    if (!pRunner)
        return;
    pRunner->SetDirectory(pDesc->m_szInstallDir);
    pRunner->SetModulePath(pDesc->m_szModulePath);
    if (!bRunEntries(pRunner, pDesc) && pRunner->m_pError)
        ShowErrorBox(pRunner->m_pError);
    pRunner->ReleaseModule();
    pRunner->DeleteModuleFile();
    delete pRunner;
}
