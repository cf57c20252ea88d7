/*
 * Type names for messages over this compiler's payloads (see TypeDescText.h).
 */
#include "analysis/TypeDescText.h"

#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"

#include "TypeNames.h"

namespace {

/* The names are asked only of counted kinds, whose payload words are payload objects. */
CXTypePayload *PayloadOf(const void *p) { return static_cast<CXTypePayload *>(const_cast<void *>(p)); }

const WCHAR *PayloadName(const void *p)
{
    CXTypePayload *pPayload = PayloadOf(p);
    if (auto *pUnit = dynamic_cast<CXCompiledUnit *>(pPayload))
        return pUnit->GetName();
    if (auto *pClass = dynamic_cast<CXHostClassPayload *>(pPayload))
        return pClass->HostClass() ? pClass->HostClass()->GetName() : nullptr;
    if (auto *pNamed = dynamic_cast<CXNamedTypePayload *>(pPayload))
        return pNamed->PayloadName();
    return nullptr;
}

DWORD ContainerOf(const void *p)
{
    auto *pInfo = dynamic_cast<CXTypeInfo *>(PayloadOf(p));
    return pInfo ? pInfo->dwContainer : 0;
}

const WCHAR *NameOperation(const void *p, int) { return PayloadName(p); }

} // namespace

void GetTypeDescText(CXWideBuffer *pBuffer, const CXTypeDesc *pDesc)
{
    if (!pDesc) {
        GetTypeDescText(pBuffer, static_cast<const STTypeDescView *>(nullptr));
        return;
    }
    /* Kind 124 keeps a number in its payload word; the readers are asked only of payloads. */
    const WORD wKind = pDesc->wKind & TYPEKIND_MASK;
    const bool bObject = CXTypeDesc::bCountedKind(wKind);
    const STTypeDescView view = {pDesc->wKind, reinterpret_cast<const void *>(pDesc->payload),
                                 bObject ? PayloadName : nullptr, bObject ? ContainerOf : nullptr,
                                 bObject ? NameOperation : nullptr};
    GetTypeDescText(pBuffer, &view);
}
