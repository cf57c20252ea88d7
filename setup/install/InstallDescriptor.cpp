/*
 * Reading the install descriptor (see InstallDescriptor.h).
 *
 * trailer    := payload u32:N marker[11]           (at the very end of the library's file)
 * payload    := INI text: [KVF] [BOUTON] [FICHIER] [SYNCHRO_ZP] [MODAUTO]
 *
 * Each step answers 1 or 0 and the loader stops at the first 0.  Nothing is allocated from the
 * size N or from the counts until they are known to fit: N + 15 within the file, and the
 * numbered keys that the counts ask for within INSTALL_DESCRIPTOR_MAX_KEYS.  A text value
 * longer than its field refuses the descriptor as a damaged one: cut, it would be acted on as
 * another path, command or access value than the package holds.
 */
#include "InstallDescriptor.h"

#include "FileStream.h"
#include "ModuleResources.h"
#include "ProfileFile.h"
#include "ScratchFiles.h"
#include "TextUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const char gszFrameworkMarker[] = "KVFRAMEWORK";

/* ---- Objects ---------------------------------------------------------------------------------- */

CXModAutoEntry::CXModAutoEntry()
    : m_DataFiles(sizeof(void *), 1, 30), m_AccessValues(sizeof(void *), 1, 30), m_Connections(sizeof(void *), 1, 30)
{
}

static void FreeTextArray(CXItemArray &array)
{
    for (int i = 0; i < array.GetCount(); i++)
        delete static_cast<CXWideBuffer *>(array.GetPtr(i));
    array.Free();
}

CXModAutoEntry::~CXModAutoEntry()
{
    FreeTextArray(m_DataFiles);
    FreeTextArray(m_AccessValues);
    FreeTextArray(m_Connections);
}

CXInstallDescriptor::CXInstallDescriptor() : m_Entries(sizeof(void *), 1, 30) {}

CXInstallDescriptor::~CXInstallDescriptor()
{
    delete[] m_paszPrograms;
    delete[] m_pnProgramEvents;
    for (int i = 0; i < m_Entries.GetCount(); i++)
        delete GetEntry(i);
    m_Entries.Free();
}

/* ---- The trailer ------------------------------------------------------------------------------ */

static BOOL bOpenForReading(IXStream &stream, const WCHAR *pszPath)
{
    return stream.Open(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS);
}

static BOOL bReadExactly(IXStream &stream, UINT64 nPosition, void *pv, DWORD n)
{
    DWORD nRead = 0;
    return stream.ReadAt(nPosition, pv, n, &nRead) && nRead == n;
}

/* trailer-marker := the file's last 11 bytes */
BOOL bReadFrameworkTrailer(CXInstallDescriptor *pDesc)
{
    IXStream stream;
    if (!bOpenForReading(stream, pDesc->m_szModulePath))
        return FALSE;
    INT64 nSize = stream.GetSize();
    char achMarker[INSTALL_MARKER_BYTES];
    if (nSize < INSTALL_MARKER_BYTES || !bReadExactly(stream, static_cast<UINT64>(nSize - INSTALL_MARKER_BYTES),
                                                      achMarker, INSTALL_MARKER_BYTES))
        return FALSE;
    pDesc->m_dwFramework = memcmp(achMarker, gszFrameworkMarker, INSTALL_MARKER_BYTES) == 0 ? 1 : 0;
    return TRUE;
}

/* ---- The payload ------------------------------------------------------------------------------ */

/* trailer-size := u32 N, 15 bytes before the end; payload := N bytes before it.  A size that
 * reaches before the start of the file is refused before any allocation. */
static BYTE *pReadPayload(const WCHAR *pszModulePath, DWORD *pcbPayload)
{
    IXStream stream;
    if (!bOpenForReading(stream, pszModulePath))
        return nullptr;
    INT64 nSize = stream.GetSize();
    BYTE abSize[4];
    if (nSize < INSTALL_TRAILER_BYTES ||
        !bReadExactly(stream, static_cast<UINT64>(nSize - INSTALL_TRAILER_BYTES), abSize, 4))
        return nullptr;
    const UINT64 cbPayload = abSize[0] | (abSize[1] << 8) | (abSize[2] << 16) | (static_cast<UINT64>(abSize[3]) << 24);
    if (cbPayload + INSTALL_TRAILER_BYTES > static_cast<UINT64>(nSize))
        return nullptr;
    BYTE *pb = static_cast<BYTE *>(malloc(cbPayload ? cbPayload : 1));
    if (!pb)
        return nullptr;
    if (cbPayload && !bReadExactly(stream, static_cast<UINT64>(nSize) - INSTALL_TRAILER_BYTES - cbPayload, pb,
                                   static_cast<DWORD>(cbPayload))) {
        free(pb);
        return nullptr;
    }
    *pcbPayload = static_cast<DWORD>(cbPayload);
    return pb;
}

BOOL ExtractAppendedDescriptor(CXInstallDescriptor *pDesc, WCHAR *pszTempPath, BOOL *pbRefused)
{
    pszTempPath[0] = 0;
    if (pbRefused)
        *pbRefused = FALSE;
    WCHAR szTempDir[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH, szTempDir) || !GetTempFileNameW(szTempDir, kszDescriptorCopyPrefix, 0, pszTempPath)) {
        pszTempPath[0] = 0;
        if (pbRefused)
            *pbRefused = TRUE;
        return FALSE;
    }
    DWORD cbPayload = 0;
    BYTE *pb = pReadPayload(pDesc->m_szModulePath, &cbPayload);
    BOOL bWritten = FALSE;
    if (pb) {
        IXStream temp;
        DWORD nWritten = 0;
        bWritten = temp.Open(pszTempPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                             FILE_FLAG_RANDOM_ACCESS) &&
                   (cbPayload == 0 || (temp.Write(pb, cbPayload, &nWritten) && nWritten == cbPayload)) &&
                   temp.Close();
        /* The payload may hold access values: no copy of it outlives this function. */
        memset(pb, 0, cbPayload);
        free(pb);
        /* The payload was read: only the device kept it from its copy. */
        if (!bWritten && pbRefused)
            *pbRefused = TRUE;
    }
    if (!bWritten) {
        DeleteFileW(pszTempPath);
        pszTempPath[0] = 0;
    }
    return bWritten;
}

/* ---- The keys --------------------------------------------------------------------------------- */

namespace {

/* The profile reader over the temporary copy, with the running total of numbered keys the
 * counts asked for, and whether a value did not fit its field. */
struct STDescriptorReader {
    const WCHAR *pszPath;
    long nKeysAsked;
    bool bCut;

    void Text(const char *pszSection, const char *pszKey, WCHAR *pszBuffer, int cch = INSTALL_TEXT_CHARS)
    {
        WCHAR szSection[32], szKey[32];
        Widen(pszSection, szSection);
        Widen(pszKey, szKey);
        /* The answer is the value's length in the file, up to one more than the field holds. */
        if (nIniGetStringW(szSection, szKey, u"", pszBuffer, cch, pszPath) >= cch)
            bCut = true;
    }
    int Int(const char *pszSection, const char *pszKey)
    {
        WCHAR szSection[32], szKey[32];
        Widen(pszSection, szSection);
        Widen(pszKey, szKey);
        return nIniGetIntW(szSection, szKey, 0, pszPath);
    }
    /* A count that asks for nKeysEach numbered keys per unit; false once the whole passes the
     * cap.  Zero and negative counts ask for nothing. */
    bool bAdmit(int nCount, int nKeysEach)
    {
        if (nCount > 0)
            nKeysAsked += static_cast<long>(nCount) * nKeysEach;
        return nKeysAsked <= INSTALL_DESCRIPTOR_MAX_KEYS;
    }
    static void Widen(const char *psz, WCHAR *pszOut)
    {
        while ((*pszOut++ = static_cast<WCHAR>(static_cast<unsigned char>(*psz++))) != 0) {
        }
    }
};

void KeyName(char *pszOut, const char *pszStem, int i)
{
    snprintf(pszOut, 32, "%s%d", pszStem, i);
}

void KeyName2(char *pszOut, const char *pszStem, int i, int j)
{
    snprintf(pszOut, 32, "%s%d_%d", pszStem, i, j);
}

bool bAppendText(CXItemArray &array, const WCHAR *pszText)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer;
    if (!p)
        return false;
    p->Assign(pszText);
    if (!array.AppendPtr(p)) {
        delete p;
        return false;
    }
    return true;
}

/* [BOUTON] UTILISEBT BT BT1..BTn; more than five counts as five */
void ReadButtons(STDescriptorReader &r, CXInstallDescriptor *pDesc)
{
    pDesc->m_nUseButtons = r.Int("BOUTON", "UTILISEBT");
    pDesc->m_nButtonCount = r.Int("BOUTON", "BT");
    if (pDesc->m_nButtonCount > INSTALL_BUTTON_COUNT)
        pDesc->m_nButtonCount = INSTALL_BUTTON_COUNT;
    char szKey[32];
    for (int i = 1; i <= pDesc->m_nButtonCount; i++) {
        KeyName(szKey, "BT", i);
        r.Text("BOUTON", szKey, pDesc->m_aszButtons[i - 1]);
    }
}

/* [FICHIER] UTILISEEVENT NB DESTi EVENTi */
bool bReadPrograms(STDescriptorReader &r, CXInstallDescriptor *pDesc)
{
    pDesc->m_nUseEvents = r.Int("FICHIER", "UTILISEEVENT");
    int n = r.Int("FICHIER", "NB");
    if (!r.bAdmit(n, 2))
        return false;
    pDesc->m_nProgramCount = n;
    if (n <= 0)
        return true;
    pDesc->m_paszPrograms = new (std::nothrow) WCHAR[n][INSTALL_TEXT_CHARS];
    pDesc->m_pnProgramEvents = new (std::nothrow) int[n];
    if (!pDesc->m_paszPrograms || !pDesc->m_pnProgramEvents)
        return false;
    char szKey[32];
    for (int i = 1; i <= n; i++) {
        KeyName(szKey, "DEST", i);
        r.Text("FICHIER", szKey, pDesc->m_paszPrograms[i - 1]);
        KeyName(szKey, "EVENT", i);
        pDesc->m_pnProgramEvents[i - 1] = r.Int("FICHIER", szKey);
    }
    return true;
}

/* ANAi := analysis TAB second */
bool bReadEntry(STDescriptorReader &r, CXModAutoEntry *pEntry, int i)
{
    char szKey[32];
    WCHAR szText[INSTALL_TEXT_CHARS];
    KeyName(szKey, "ANA", i);
    r.Text("MODAUTO", szKey, szText);
    const WCHAR *pTab = szText;
    while (*pTab && *pTab != u'\t')
        pTab++;
    pEntry->m_Analysis.AssignN(szText, static_cast<int>(pTab - szText));
    pEntry->m_Second.Assign(*pTab ? pTab + 1 : u"");

    KeyName(szKey, "NBFIC", i);
    int nFiles = r.Int("MODAUTO", szKey);
    if (!r.bAdmit(nFiles, 2))
        return false;
    for (int j = 1; j <= nFiles; j++) {
        KeyName2(szKey, "FIC", i, j);
        r.Text("MODAUTO", szKey, szText);
        if (!bAppendText(pEntry->m_DataFiles, szText))
            return false;
        KeyName2(szKey, "MDP", i, j);
        r.Text("MODAUTO", szKey, szText);
        bool bOk = bAppendText(pEntry->m_AccessValues, szText);
        memset(szText, 0, sizeof szText);
        if (!bOk)
            return false;
    }
    KeyName(szKey, "NBCX", i);
    int nConnections = r.Int("MODAUTO", szKey);
    if (!r.bAdmit(nConnections, 1))
        return false;
    for (int j = 1; j <= nConnections; j++) {
        KeyName2(szKey, "URLCX", i, j);
        r.Text("MODAUTO", szKey, szText);
        if (!bAppendText(pEntry->m_Connections, szText))
            return false;
    }
    return true;
}

/* [MODAUTO] MODAUTO NBMODAUTO (ANAi NBFICi FICi_j MDPi_j NBCXi URLCXi_j)* */
bool bReadEntries(STDescriptorReader &r, CXInstallDescriptor *pDesc)
{
    pDesc->m_nUseModAuto = r.Int("MODAUTO", "MODAUTO");
    int n = r.Int("MODAUTO", "NBMODAUTO");
    if (!r.bAdmit(n, 3))
        return false;
    for (int i = 1; i <= n; i++) {
        CXModAutoEntry *pEntry = new (std::nothrow) CXModAutoEntry;
        if (!pEntry)
            return false;
        if (!pDesc->m_Entries.AppendPtr(pEntry)) {
            delete pEntry;
            return false;
        }
        if (!bReadEntry(r, pEntry, i))
            return false;
    }
    return true;
}

} // namespace

BOOL bParseInstallDescriptor(CXInstallDescriptor *pDesc, const WCHAR *pszTempPath)
{
    STDescriptorReader r = {pszTempPath, 0, false};
    WCHAR szSign[40];
    r.Text("KVF", "SIGN", szSign, 40);
    if (_wcsicmp(szSign, u"KXF_POCKET") != 0)
        return FALSE;
    r.Text("KVF", "VI", pDesc->m_szVersion);
    r.Text("KVF", "APPLI", pDesc->m_szApplication);
    r.Text("KVF", "FW", pDesc->m_szFrameworkLibrary);
    ReadButtons(r, pDesc);
    if (!bReadPrograms(r, pDesc))
        return FALSE;
    pDesc->m_nUseSync = r.Int("SYNCHRO_ZP", "SYNCHROZP");
    r.Text("SYNCHRO_ZP", "NOMAPP", pDesc->m_szSyncName);
    r.Text("SYNCHRO_ZP", "KVD_PPC", pDesc->m_szAnalysisPath);
    r.Text("SYNCHRO_ZP", "REPDATA", pDesc->m_szDataDir);
    return bReadEntries(r, pDesc) && !r.bCut ? TRUE : FALSE;
}

/* ---- Loading ---------------------------------------------------------------------------------- */

BOOL bLoadInstallDescriptorFrom(CXInstallDescriptor *pDesc, const WCHAR *pszModulePath, const WCHAR *pszInstallDir,
                                BOOL *pbRefused)
{
    if (pbRefused)
        *pbRefused = FALSE;
    nCopyStringW(pDesc->m_szInstallDir, INSTALL_TEXT_CHARS, pszInstallDir ? pszInstallDir : u"", -1);
    nCopyStringW(pDesc->m_szModulePath, INSTALL_TEXT_CHARS, pszModulePath ? pszModulePath : u"", -1);
    if (!bReadFrameworkTrailer(pDesc))
        return FALSE;
    /* The copy lives under the scratch lock, so that a copy a killed call left is swept by the
     * next one and none outlives its call for longer. */
    CXScratchLock lock;
    WCHAR szTemp[MAX_PATH + 1];
    if (!ExtractAppendedDescriptor(pDesc, szTemp, pbRefused))
        return FALSE;
    BOOL bParsed = bParseInstallDescriptor(pDesc, szTemp);
    DeleteFileW(szTemp);
    return bParsed;
}

BOOL bLoadInstallDescriptor(CXInstallDescriptor *pDesc, const WCHAR *pszInstallDir, BOOL *pbRefused)
{
    WCHAR szModule[MAX_PATH + 1] = {};
    if (!GetModuleFileNameW(GetResourceModule(), szModule, MAX_PATH))
        szModule[0] = 0;
    return bLoadInstallDescriptorFrom(pDesc, szModule, pszInstallDir, pbRefused);
}

/* ---- The install-directory macro -------------------------------------------------------------- */

BOOL ExpandInstallDirMacro(const CXInstallDescriptor *pDesc, WCHAR *pszText)
{
    static const WCHAR kszMacro[] = u"<REPINST>";
    const int cchMacro = 9;
    const int cchDir = static_cast<int>(wcslen(pDesc->m_szInstallDir));
    WCHAR szOut[MAX_PATH + 1];
    int nOut = 0;
    for (const WCHAR *p = pszText; *p;) {
        const bool bMacro = _wcsnicmp(p, kszMacro, cchMacro) == 0;
        const WCHAR *pFrom = bMacro ? pDesc->m_szInstallDir : p;
        const int n = bMacro ? cchDir : 1;
        if (nOut + n > MAX_PATH)
            return FALSE;
        memcpy(szOut + nOut, pFrom, n * sizeof(WCHAR));
        nOut += n;
        p += bMacro ? cchMacro : 1;
    }
    szOut[nOut] = 0;
    memcpy(pszText, szOut, (nOut + 1) * sizeof(WCHAR));
    return TRUE;
}
