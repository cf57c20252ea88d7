/*
 * Fuzz target: a calendar service's answer body as the calendar classes bind it.  The input is
 * decoded from UTF-8, parsed by the component's XmlParseText on the stand-in machine's XML
 * manager (pugixml, built into the target) and loaded both as a calendar-list feed and as the
 * event feed of a calendar.  Every property of every calendar and event is read through its
 * accessor, each event's start, end and all-day flag are set, and the first entry is written
 * into a new document, committed, and read back through ParseCreatedAnswer as a 201 answer.
 * Invariants: written texts parse again, and a run leaves no shared string and no XML object
 * behind.
 */
#include "CalendarAccessors.h"
#include "CalendarElements.h"
#include "FuzzFeedTarget.h"
#include "GglPropertyShapes.h"

#include <cstdint>

namespace {

/* Slot 200 takes the value and lets a text go at once. */
class FuzzCall final : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *, const void *, DWORD) override { return 1; }
};

inline constexpr char kTitle[] = "title";
inline constexpr char kEmail[] = "email";

void ReadEvent(gglEvenement *pEvent, VmCallFrame *pFrame)
{
    void *pNative = static_cast<CXLanguageObjectBase *>(pEvent);
    nGglChildGetter<LANGCODE_TEXT, kTitle>(pNative, pFrame, nullptr);
    nGglChildGetter<LANGCODE_DATETIME, kCalUpdated>(pNative, pFrame, nullptr);
    nGglChildGetter<LANGCODE_TEXT, kCalId>(pNative, pFrame, nullptr);
    nEvenementGetStart(pNative, pFrame, nullptr);
    nEvenementGetEnd(pNative, pFrame, nullptr);
    nEvenementGetAllDay(pNative, pFrame, nullptr);
    for (IXXmlElement *pWho = pEvent->GetChild("gd:who", 0); pWho; pWho = nullptr)
        nGglChildGetter<LANGCODE_TEXT, kEmail>(static_cast<CXLanguageObjectBase *>(static_cast<gglPersonne *>(pWho->GetOuter())),
                                              pFrame, nullptr);
    /* The times written back as read (in the zone they were read in; the empty date-time of an
     * absent time changes nothing), the update time likewise, then new ones. */
    pEvent->SetStart(pEvent->GetStart(), nullptr);
    pEvent->SetEnd(pEvent->GetEnd(), nullptr);
    pEvent->SetAllDay(pEvent->IsAllDay(), nullptr);
    alignas(8) uint8_t abUpdated[8] = {};
    GglChildValue(pEvent, kCalUpdated, LANGCODE_DATETIME, abUpdated);
    nGglChildSetter<LANGCODE_DATETIME, kCalUpdated>(pNative, abUpdated, pFrame, nullptr);
    CXDateTime when;
    when.Set(2009, 3, 5, 10, 0, 0, 0);
    pEvent->SetStart(when, nullptr);
    pEvent->SetEnd(when, nullptr);
    pEvent->SetAllDay(!pEvent->IsAllDay(), nullptr);
}

/* The answer bound as the service's classes bind it. */
void Bind(IXXmlNode *pRoot, const uint8_t *, size_t)
{
    FuzzCall call;
    VmCallFrame frame{};
    frame.pCall = &call;

    /* As a list of calendars. */
    if (IXXmlElement *pList = CalendarListFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed")) {
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pList->GetChild("entry", i);
            if (!pEntry)
                break;
            void *pNative = static_cast<CXLanguageObjectBase *>(static_cast<gglAgenda *>(pEntry->GetOuter()));
            nGglChildGetter<LANGCODE_TEXT, kTitle>(pNative, &frame, nullptr);
            nGglChildGetter<LANGCODE_TEXT, kCalTimezone>(pNative, &frame, nullptr);
            nGglChildGetter<LANGCODE_DATETIME, kCalPublished>(pNative, &frame, nullptr);
        }
        pList->Release();
    }

    /* As the events of a calendar. */
    gglAgenda *pCalendar = static_cast<gglAgenda *>(AgendaFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    IXXmlElement *pFeed = CalendarEventFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed");
    if (pFeed) {
        pCalendar->ReplaceEventFeed(static_cast<CXCalendarEventFeed *>(pFeed->GetOuter()));
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pCalendar->EventFeed()->GetChild("entry", i);
            if (!pEntry)
                break;
            ReadEvent(static_cast<gglEvenement *>(pEntry->GetOuter()), &frame);
        }
        CXError error(&gstComponentDesc);
        pCalendar->EventFeed()->Commit(&error);
        if (IXXmlElement *pFirst = pCalendar->EventFeed()->GetChild("entry", 0))
            kpfuzz::WriteAndReadBackAsCreated(pFirst->GetOuter(), false);
    }
    pCalendar->PendingChanges().Clear();
    pCalendar->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return kpfuzz::RunFeedInput(data, size, Bind);
}
