/*
 * The calendar types' own accessors (see CalendarAccessors.h).
 */
#include "CalendarAccessors.h"

#include "CalendarElements.h"
#include "GglPropertyShapes.h"

#include <cstring>
#include <typeinfo>

namespace {

gglEvenement *EventOf(void *pObject)
{
    /* Only an element of this component (OwnObjects.h) is looked at. */
    auto *pParts = static_cast<CXXmlLanguageParts *>(OwnObjectPart(pObject));
    if (!pParts)
        return nullptr;
    /* The event class is final, so its exact type answers what a class search would, without
     * the search. */
    return typeid(*pParts) == typeid(gglEvenement) ? static_cast<gglEvenement *>(pParts) : nullptr;
}

IXVmCall *CallOf(VmCallFrame *pFrame) { return pFrame ? pFrame->pCall : nullptr; }

} // namespace

INT_PTR nEvenementGetStart(void *pObject, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    CXDateTime value;
    value.Clear();
    if (pEvent)
        value = pEvent->GetStart();
    return nGglDeliver(pFrame, &value, LANGCODE_DATETIME);
}

INT_PTR nEvenementGetEnd(void *pObject, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    CXDateTime value;
    value.Clear();
    if (pEvent)
        value = pEvent->GetEnd();
    return nGglDeliver(pFrame, &value, LANGCODE_DATETIME);
}

INT_PTR nEvenementGetAllDay(void *pObject, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    int32_t n = pEvent && pEvent->IsAllDay() ? 1 : 0;
    return nGglDeliver(pFrame, &n, LANGCODE_BOOLEAN);
}

INT_PTR nEvenementSetStart(void *pObject, const void *pValue, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    if (!pEvent || !pValue)
        return 0;
    CXDateTime value;
    std::memcpy(&value, pValue, sizeof(value));
    return pEvent->SetStart(value, CallOf(pFrame)) ? 1 : 0;
}

INT_PTR nEvenementSetEnd(void *pObject, const void *pValue, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    if (!pEvent || !pValue)
        return 0;
    CXDateTime value;
    std::memcpy(&value, pValue, sizeof(value));
    return pEvent->SetEnd(value, CallOf(pFrame)) ? 1 : 0;
}

INT_PTR nEvenementSetAllDay(void *pObject, const void *pValue, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    if (!pEvent || !pValue)
        return 0;
    int32_t n;
    std::memcpy(&n, pValue, sizeof(n));
    pEvent->SetAllDay(n != 0, CallOf(pFrame));
    return 1;
}

INT_PTR nCalendarGetAuthor(void *pObject, VmCallFrame *pFrame, void *)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    IXLangVmFacing *pAuthor = nullptr;
    if (pElement && pElement->GetOrCreateChild("author", 0))
        pAuthor = GglChildObject(pElement, "author");
    return nGglDeliver(pFrame, &pAuthor, LANGCODE_OBJECT);
}

INT_PTR nAgendaEvents(void *pObject, VmCallFrame *, void *)
{
    auto *pCalendar = OwnNativeAs<gglAgenda>(pObject);
    if (!pCalendar || !pCalendar->EventFeed())
        return 0;
    return reinterpret_cast<INT_PTR>(CXEvenementArray::Create(pCalendar->EventFeed()));
}

INT_PTR nEvenementParticipants(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXPersonneArray>(pObject, pFrame, pError);
}

INT_PTR nEvenementPlaces(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXLieuArray>(pObject, pFrame, pError);
}
