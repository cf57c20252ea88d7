/*
 * The machine's message-text callback, which a component receives through
 * CommandeComposante(COMMANDE_SET_MESSAGE_CALLBACK) and asks before its own message block.
 *
 * On the device the machine answers from its own message files; the stand-in answers from a
 * table that tests fill (KpVm_SetMessageText), so that a test can show which texts the machine
 * supplies and which the component finds itself.  The callback writes at most size - 1
 * characters and a NUL, and answers the text's full length (so a caller whose buffer was too
 * small can ask again with a larger one), 0 for an id it has no text for.  Every call is
 * recorded.  The driver entries hand the callback to a component and ask a component for a
 * text or a type exactly as the machine does.
 */
#include "vmcomponent.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

struct STMessageTable {
    std::mutex lock;
    std::map<DWORD, std::u16string> texts;
    std::vector<DWORD> asked;
};

STMessageTable &Table()
{
    static STMessageTable table;
    return table;
}

int VmMessageCallback(DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer)
{
    STMessageTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    try {
        t.asked.push_back(dwMessageId);
    } catch (...) {
        /* the record is best effort */
    }
    auto it = t.texts.find(dwMessageId);
    if (it == t.texts.end())
        return 0;
    const std::u16string &text = it->second;
    if (pBuffer && cchBuffer > 0) {
        size_t n = text.size() < cchBuffer - 1 ? text.size() : cchBuffer - 1;
        text.copy(pBuffer, n);
        pBuffer[n] = 0;
    }
    return static_cast<int>(text.size());
}

PFN_COMMANDECOMPOSANTE pfnCommande(HMODULE hComponent)
{
    if (!hComponent)
        return nullptr;
    return reinterpret_cast<PFN_COMMANDECOMPOSANTE>(
        reinterpret_cast<void (*)()>(GetProcAddressA(hComponent, "CommandeComposante")));
}

} // namespace

/* The text the callback gives for an id; a null text removes it. */
KP_EXPORT void KpVm_SetMessageText(DWORD dwMessageId, LPCWSTR pszText)
{
    STMessageTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    try {
        if (pszText)
            t.texts[dwMessageId] = pszText;
        else
            t.texts.erase(dwMessageId);
    } catch (...) {
        /* out of memory: the table keeps what it had */
    }
}

/* Forgets every text and the record of asked ids. */
KP_EXPORT void KpVm_ClearMessageTexts()
{
    STMessageTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.texts.clear();
    t.asked.clear();
}

/* The ids the callback was asked for, oldest first; answers the count. */
KP_EXPORT int KpVm_GetMessageLog(DWORD *pIds, int nMax)
{
    STMessageTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    int n = static_cast<int>(t.asked.size());
    for (int i = 0; pIds && i < n && i < nMax; ++i)
        pIds[i] = t.asked[static_cast<size_t>(i)];
    return n;
}

KP_EXPORT PFN_MESSAGE_CALLBACK KpVm_GetMessageCallback() { return VmMessageCallback; }

/* CommandeComposante(COMMANDE_SET_MESSAGE_CALLBACK) with this machine's callback, or with none
 * (null) when bNone is set; the component's answer, 0 when it exports no CommandeComposante. */
KP_EXPORT INT_PTR KpVm_InstallMessageCallback(HMODULE hComponent, BOOL bNone)
{
    PFN_COMMANDECOMPOSANTE pfn = pfnCommande(hComponent);
    if (!pfn)
        return 0;
    PFN_MESSAGE_CALLBACK pfnCallback = bNone ? nullptr : VmMessageCallback;
    return pfn(COMMANDE_SET_MESSAGE_CALLBACK, reinterpret_cast<INT_PTR>(pfnCallback));
}

/* CommandeComposante(COMMANDE_GET_MESSAGE_TEXT) as the machine sends it; the record's result
 * is written to *pnStored. */
KP_EXPORT INT_PTR KpVm_GetComponentMessage(HMODULE hComponent, DWORD dwMessageId, WCHAR *pBuffer, DWORD cchBuffer,
                                           int *pnStored)
{
    PFN_COMMANDECOMPOSANTE pfn = pfnCommande(hComponent);
    if (!pfn)
        return 0;
    STMessageTextRequest request{};
    request.dwMessageId = dwMessageId;
    request.pBuffer = pBuffer;
    request.cchBuffer = cchBuffer;
    request.nResult = -12345; /* shows whether the component stored its answer */
    INT_PTR n = pfn(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request));
    if (pnStored)
        *pnStored = request.nResult;
    return n;
}

/* CommandeComposante(COMMANDE_GET_MESSAGE_TYPE). */
KP_EXPORT INT_PTR KpVm_GetComponentMessageType(HMODULE hComponent, DWORD dwMessageId)
{
    PFN_COMMANDECOMPOSANTE pfn = pfnCommande(hComponent);
    if (!pfn)
        return 0;
    return pfn(COMMANDE_GET_MESSAGE_TYPE, static_cast<INT_PTR>(dwMessageId));
}
