/*
 * The launcher's component glue (see LauncherGlue.h).
 *
 * Error table rows: error id, message id, definition word, kind.  The message ids 3231 to 3239
 * point into the launcher's string resources; the delivered launcher carries no string table,
 * so an error raised with them records that its text could not be loaded.  The FTP functions'
 * errors (5 to 21 and 32) have rows too, with the message 3300 + the error number from the
 * launcher's own message block (LauncherMessages.txt), so that a failed download's error object
 * says what failed.
 */
#include "LauncherGlue.h"

#include "ComponentGlue.h"
#include "ComponentProxy.h"
#include "LauncherApp.h"
#include "MessageText.h"
#include "vmcomponent.h"

#include <cstdint>
#include <new>

extern const uint8_t gabLauncherMessages[];
extern const uint32_t gabLauncherMessages_size;

namespace {

const STErrorDef kaLauncherErrorDefs[] = {
    {1, 0, 0, 3},     {2, 0, 0, 3},     {3, 0, 0, 3},     {22, 3232, 0, 2}, {23, 3231, 0, 2}, {24, 3234, 0, 2},
    {25, 3236, 0, 2}, {26, 3237, 0, 2}, {27, 3238, 0, 2}, {28, 3239, 0, 2}, {29, 3235, 0, 2}, {30, 3233, 0, 2},
    /* The FTP functions (FtpClient.h). */
    {5, 3305, 0, 2},  {6, 3306, 0, 2},  {7, 3307, 0, 2},  {8, 3308, 0, 2},  {9, 3309, 0, 2},  {10, 3310, 0, 2},
    {11, 3311, 0, 2}, {12, 3312, 0, 2}, {13, 3313, 0, 2}, {14, 3314, 0, 2}, {15, 3315, 0, 2}, {16, 3316, 0, 2},
    {17, 3317, 0, 2}, {18, 3318, 0, 2}, {19, 3319, 0, 2}, {20, 3320, 0, 2}, {21, 3321, 0, 2}, {32, 3332, 0, 2},
};

STMessageLookup gLookup = {gabLauncherMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindLauncherMessage(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabLauncherMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

} // namespace

const STComponentDesc gstComponentDesc = {
    kaLauncherErrorDefs,
    sizeof(kaLauncherErrorDefs) / sizeof(kaLauncherErrorDefs[0]),
    LAUNCHER_COMPONENT_NUMBER,
    u"KVExe.exe",
    u"18.0.0.0",
    bFindLauncherMessage, /* the FTP functions' texts; the others come from the string resources */
    nullptr,
    nullptr,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

CXComponentObject *NewComponentObject() { return new (std::nothrow) CXComponentObject; }

/* The object was attached by the host: marking it released before the library's end routine
 * deletes it keeps any unload notice from reaching the machine. */
void ReleaseComponentObject()
{
    CXComponentObject *pObject = GetComponentObject();
    if (!pObject)
        return;
    pObject->m_dwReleased = 1;
    TermLibraryCommon();
}

KP_EXPORT INT_PTR Execution(int nCode, INT_PTR p, INT_PTR q) { return nExecutionComponent(nCode, p, q); }

KP_EXPORT INT_PTR CommandeComposante(int nCommand, INT_PTR p)
{
    if (nCommand == COMMANDE_GET_MESSAGE_TYPE)
        return -1;
    if (nCommand != COMMANDE_GET_MESSAGE_TEXT || p == 0)
        return 0;
    STMessageTextRequest *pRequest = reinterpret_cast<STMessageTextRequest *>(p);
    int cch = 0;
    if (pRequest->pBuffer && pRequest->cchBuffer > 0)
        cch = LoadStringW(ghLauncherInstance, pRequest->dwMessageId, pRequest->pBuffer,
                          static_cast<int>(pRequest->cchBuffer));
    if (cch < 0)
        cch = 0;
    pRequest->nResult = cch;
    return cch;
}

KP_EXPORT void DeclareProxy(void **ppFirst, WORD *pnFirst, void **ppSecond, WORD *pnSecond)
{
    DeclareProxyTables(nullptr, nullptr, ppFirst, pnFirst, ppSecond, pnSecond);
}
