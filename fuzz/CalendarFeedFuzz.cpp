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
#include "FrameworkXml.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglPropertyShapes.h"
#include "HttpResponse.h"
#include "XmlManager.h"
#include "kpvmxml.h"

#include <cstdint>

extern "C" long KpVm_LiveXmlObjects();

namespace {

/* Slot 200 takes the value and lets a text go at once. */
class FuzzCall final : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *, const void *, DWORD) override { return 1; }
};

void CheckReparses(const CXSharedString &utf8)
{
    if (utf8.cbLength() == 0)
        return;
    CXSharedString wide;
    KP_FUZZ_CHECK(wide.AssignFromCodePage(reinterpret_cast<const char *>(utf8.pbGet()), int(utf8.cbLength()), 65001) ==
                  0);
    IXXmlDocument *pDoc = XmlParseText(wide.pszText());
    KP_FUZZ_CHECK(pDoc != nullptr);
    pDoc->Release();
}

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
    CXDateTime when;
    when.Set(2009, 3, 5, 10, 0, 0, 0);
    pEvent->SetStart(when, nullptr);
    pEvent->SetEnd(when, nullptr);
    pEvent->SetAllDay(!pEvent->IsAllDay(), nullptr);
}

void Run(const uint8_t *data, size_t size)
{
    CXSharedString text;
    if (size > 0 && text.AssignFromCodePage(reinterpret_cast<const char *>(data), int(size), 65001) != 0)
        return;
    IXXmlDocument *pDoc = XmlParseText(text.pszText());
    if (!pDoc || !text.pszText()[0]) {
        if (pDoc)
            pDoc->Release();
        return;
    }
    IXXmlNode *pRoot = pDoc->GetNode(0);
    KP_FUZZ_CHECK(pRoot != nullptr);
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
        IXXmlElement *pFirst = pCalendar->EventFeed()->GetChild("entry", 0);
        if (pFirst) {
            IXXmlDocument *pNew = XmlParseText(nullptr);
            IXXmlNode *pNewRoot = nullptr;
            if (pNew && pNew->CreateRoot("entry", &pNewRoot) && pNewRoot) {
                XmlWriteNamespaces(pNewRoot);
                pFirst->WriteNode(pNewRoot, 0, &error);
                CXSharedString written;
                XmlDocumentToText(pNewRoot, &written, &error);
                CheckReparses(written);
                /* The same bytes as a created answer. */
                CXHttpResponse response;
                response.SetHeaderText(u"HTTP/1.1 201 Created\r\n");
                response.SetBodyBytes(written.pbGet(), written.cbLength(), 28);
                pFirst->GetOuter()->ParseCreatedAnswer(&response, nullptr);
                pNewRoot->Release();
            }
            if (pNew)
                pNew->Release();
        }
    }
    pCalendar->PendingChanges().Clear();
    pCalendar->Release();
    pRoot->Release();
    pDoc->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    if (size > (1u << 20))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    Run(data, size);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
