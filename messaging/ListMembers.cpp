/*
 * The members of a distribution list, expanded to display names (see MessagingSession.h).
 */
#include "MessagingSession.h"

#include "NamedProps.h"


namespace {

enum : ULONG { kMemberHeader = 21 };

/* Lists of lists nest a few levels on a device; past these a store is damaged or hostile. */
enum : int {
    MAX_LIST_DEPTH = 32,     /* lists open inside one another */
    MAX_LIST_NAMES = 10000,  /* names one read lists */
};

} // namespace

int CXMessagingSession::ExpandListMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                                          const SBinary *pListId)
{
    STListExpansion expansion;
    if (pListId && pListId->lpb)
        expansion.seen.emplace(reinterpret_cast<const char *>(pListId->lpb), pListId->cb);
    if (ExpandMembers(members, names, pnCount, expansion, 0))
        return 1;
    MapiCheckRaise(m_pError, MAPI_E_TOO_COMPLEX, 0, nullptr, nullptr);
    return 0;
}

/* Each entry is taken the first time it is met: a list shared by several others, or by one
 * several times, is expanded once and a contact reached twice is listed once, so the work
 * grows with the entries there are, not with the ways of reaching them. */
bool CXMessagingSession::ExpandMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                                       STListExpansion &expansion, int nDepth)
{
    if (PROP_TYPE(members.ulPropTag) != PT_MV_BINARY || !members.Value.MVbin.lpbin)
        return true;
    if (nDepth >= MAX_LIST_DEPTH)
        return false;
    for (ULONG i = 0; i < members.Value.MVbin.cValues; ++i) {
        const SBinary &item = members.Value.MVbin.lpbin[i];
        if (item.cb <= kMemberHeader || !item.lpb)
            continue;
        SBinary entry{item.cb - kMemberHeader, item.lpb + kMemberHeader};
        std::string id(reinterpret_cast<const char *>(entry.lpb), entry.cb);
        if (!expansion.seen.insert(id).second)
            continue;
        IUnknown *pObject = nullptr;
        ULONG ulType = 0;
        if (!m_lists.Container().OpenEntry(entry, &IID_IMessage, &ulType, &pObject) || !pObject) {
            if (!m_pSession)
                Logon();
            m_pError->SetState(2);
            continue;
        }
        CXMapiProp member(static_cast<IMessage *>(pObject), m_pError);
        pObject->Release();
        SizedSPropTagArray(2, tags) = {2, {PR_DISPLAY_NAME_W, ResolveNamedProperty(member, 0)}};
        if (!member.GetProps(reinterpret_cast<SPropTagArray *>(&tags), FALSE))
            continue;
        const SPropValue *pName = member.Value(0);
        const SPropValue *pInner = member.Value(1);
        if (member.Count() < 2 || !pInner || PROP_TYPE(pInner->ulPropTag) == PT_ERROR) {
            if (++expansion.nNames > MAX_LIST_NAMES)
                return false;
            if (pName && pName->ulPropTag == PR_DISPLAY_NAME_W && names.AppendText(pName->Value.lpszW) && pnCount)
                ++*pnCount;
            continue;
        }
        /* A list: its members in place. */
        if (!ExpandMembers(*pInner, names, pnCount, expansion, nDepth + 1))
            return false;
    }
    return true;
}
