/*
 * The calendar types' own accessors (see CalendarAccessors.h).
 */
#include "CalendarAccessors.h"

#include "CalendarElements.h"
#include "GglDesc.h"
#include "GglPropertyShapes.h"

#include <cstring>
#include <typeinfo>

namespace {

// Turns the machine's object pointer into the event behind it. Null means no element of this
// component, or one of another class; the getters then deliver an empty value and the setters
// return 0.
gglEvenement *EventOf(void *pObject)
{
    /* Only an element of this component (OwnObjects.h) is looked at. */
    auto *pParts = static_cast<CXXmlLanguageParts *>(OwnObjectPart(pObject));
    // Must come before the type test: typeid on a dereferenced null pointer throws
    // std::bad_typeid.
    if (!pParts)
        return nullptr;
    /* The event class is final, so its exact type answers what a class search would, without
     * the search. */
    return typeid(*pParts) == typeid(gglEvenement) ? static_cast<gglEvenement *>(pParts) : nullptr;
}

// A null frame gives a null call; the event then stores the time without the machine's conversion.
IXVmCall *CallOf(VmCallFrame *pFrame) { return pFrame ? pFrame->pCall : nullptr; }

/* An event a reload let go: a time set on it would be stored and never sent, so it is refused as
 * every other property change on it is (600048, parameter 1). */
bool bRefusedAsLetGo(gglEvenement *pEvent, void *pError)
{
    if (!pEvent->bEditGoesNowhere())
        return false;
    auto *pErr = static_cast<CXError *>(pError);
    // An error already recorded is kept, and the refusal holds even without an error object to
    // report it in.
    if (pErr && pErr->GetState() == ERROR_STATE_CLEAR)
        pErr->SetError(&gstComponentDesc, ERR_GGL_BAD_PARAMETER, u"1");
    return true;
}

} // namespace

INT_PTR nEvenementGetStart(void *pObject, VmCallFrame *pFrame, void *)
{
    gglEvenement *pEvent = EventOf(pObject);
    CXDateTime value;
    // Cleared first, so an object that is no event reads as the empty date-time.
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
    // The machine's boolean travels as a 32-bit 0 or 1; the setter below reads the same width.
    int32_t n = pEvent && pEvent->IsAllDay() ? 1 : 0;
    return nGglDeliver(pFrame, &n, LANGCODE_BOOLEAN);
}

INT_PTR nEvenementSetStart(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError)
{
    gglEvenement *pEvent = EventOf(pObject);
    // The order matters: the let-go test dereferences the event, so the null test has to stand
    // before it.
    if (!pEvent || !pValue || bRefusedAsLetGo(pEvent, pError))
        return 0;
    CXDateTime value;
    // Copied bytewise, so pValue needs no particular alignment, but it must point to a whole
    // CXDateTime.
    std::memcpy(&value, pValue, sizeof(value));
    return pEvent->SetStart(value, CallOf(pFrame)) ? 1 : 0;
}

INT_PTR nEvenementSetEnd(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError)
{
    gglEvenement *pEvent = EventOf(pObject);
    if (!pEvent || !pValue || bRefusedAsLetGo(pEvent, pError))
        return 0;
    CXDateTime value;
    std::memcpy(&value, pValue, sizeof(value));
    return pEvent->SetEnd(value, CallOf(pFrame)) ? 1 : 0;
}

INT_PTR nEvenementSetAllDay(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError)
{
    gglEvenement *pEvent = EventOf(pObject);
    if (!pEvent || !pValue || bRefusedAsLetGo(pEvent, pError))
        return 0;
    int32_t n;
    std::memcpy(&n, pValue, sizeof(n));
    pEvent->SetAllDay(n != 0, CallOf(pFrame));
    // SetAllDay reports nothing back, so this is 1 even when the flag already had that value.
    return 1;
}

INT_PTR nCalendarGetAuthor(void *pObject, VmCallFrame *pFrame, void *)
{
    CXXmlComplexElement *pElement = pGglBoundElement(pObject);
    IXLangVmFacing *pAuthor = nullptr;
    // Reading can change the element: a missing author is created here. An object that is no bound
    // element delivers a null object.
    if (pElement && pElement->GetOrCreateChild("author", 0))
        pAuthor = GglChildObject(pElement, "author");
    return nGglDeliver(pFrame, &pAuthor, LANGCODE_OBJECT);
}

INT_PTR nAgendaEvents(void *pObject, VmCallFrame *, void *)
{
    auto *pCalendar = OwnNativeAs<gglAgenda>(pObject);
    // A calendar can be without a feed, when making a new one failed during a reload.
    if (!pCalendar || !pCalendar->EventFeed())
        return 0;
    // The array itself is the return value; unlike the getters above, nothing is delivered through
    // the frame.
    return reinterpret_cast<INT_PTR>(CXEvenementArray::Create(pCalendar->EventFeed()));
}

INT_PTR nEvenementParticipants(void *pObject, VmCallFrame *pFrame, void *pError)
{
    // The array class given to the shared accessor is all that sets this apart from the places
    // below.
    return nGglChildArrayAccessor<CXPersonneArray>(pObject, pFrame, pError);
}

INT_PTR nEvenementPlaces(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return nGglChildArrayAccessor<CXLieuArray>(pObject, pFrame, pError);
}
