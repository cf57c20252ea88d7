/*
 * The members of a distribution list, expanded to display names (see MessagingSession.h).
 */
#include "MessagingSession.h"

#include "NamedProps.h"

#include <algorithm>

namespace {

enum : ULONG { kMemberHeader = 21 };

} // namespace

void CXMessagingSession::ExpandListMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                                           const SBinary *pListId)
{
    std::vector<std::string> path;
    if (pListId && pListId->lpb)
        path.emplace_back(reinterpret_cast<const char *>(pListId->lpb), pListId->cb);
    ExpandMembers(members, names, pnCount, path);
}

void CXMessagingSession::ExpandMembers(const SPropValue &members, CXStringHandleArray &names, int *pnCount,
                                       std::vector<std::string> &path)
{
    if (PROP_TYPE(members.ulPropTag) != PT_MV_BINARY || !members.Value.MVbin.lpbin)
        return;
    for (ULONG i = 0; i < members.Value.MVbin.cValues; ++i) {
        const SBinary &item = members.Value.MVbin.lpbin[i];
        if (item.cb <= kMemberHeader || !item.lpb)
            continue;
        SBinary entry{item.cb - kMemberHeader, item.lpb + kMemberHeader};
        std::string id(reinterpret_cast<const char *>(entry.lpb), entry.cb);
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
            if (pName && pName->ulPropTag == PR_DISPLAY_NAME_W && names.AppendText(pName->Value.lpszW) && pnCount)
                ++*pnCount;
            continue;
        }
        /* A list: its members in place, unless it is already being expanded. */
        if (std::find(path.begin(), path.end(), id) != path.end())
            continue;
        path.push_back(id);
        ExpandMembers(*pInner, names, pnCount, path);
        path.pop_back();
    }
}
