/*
 * The calendar client's operations (see CalendarClient.h).
 */
#include "CalendarClient.h"

#include "ConnexionSettings.h"
#include "GglArgs.h"
#include "GglOperations.h"
#include "XmlVmRoutines.h"
#include "FrameworkXml.h"
#include "GglDesc.h"
#include "GglVmRoutines.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpTables.h"

#include <cstring>
#include <string>

namespace {

// Set by CalendarGetByTitle, with the title that was looked for as its parameter.
enum : DWORD { ERR_GGL_NO_CALENDAR = 600012 };

// The operations judge success by the error object, so pError must not be null here.
bool bErrorSet(CXError *pError) { return pError->GetErrorId() != 0; }

/* The calendar's events URL (its "alternate" link), or empty with 600004 (argument 2). */
std::u16string EventsUrl(gglAgenda *pCalendar, CXError *pError)
{
    CXSharedString href;
    if (pCalendar)
        XmlLinkHref(pCalendar, u"alternate", &href);
    // A missing calendar and a missing link end the same way, so callers need only test the
    // returned text for being empty.
    if (!pCalendar || !*href.pszText()) {
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_ALTERNATE_LINK, u"2");
        return std::u16string();
    }
    return href.pszText();
}

// Formats a date-time argument as the ISO text of a request parameter, after the machine has
// converted a copy of it; the caller's value is left as it was.
std::u16string DateText(IXVmCall *pCall, const CXDateTime &value)
{
    CXDateTime converted = value;
    if (pCall) {
        // A failed conversion is recorded only in this local object, so it does not fail the
        // operation.
        CXError local(&gstComponentDesc);
        VmSetDateTime(pCall, &local, &converted);
    }
    // Zeroed because only the date and the milliseconds are filled in below; the zone and the
    // date-only flag stay 0.
    STXmlDateTime record{};
    record.nDay = uint8_t(converted.Date().nDay());
    record.nMonth = uint8_t(converted.Date().nMonth());
    record.nYear = uint16_t(converted.Date().nYear());
    record.dwMilliseconds = converted.dwMilliseconds();
    CXSharedString text;
    FormatIsoDateTime(record, &text);
    return text.pszText();
}

/* Sends an event request and replaces the calendar's events with the answer. */
int FetchEvents(gglConnexion *pConnexion, IXVmCall *pCall, CXHttpRequest &request, gglAgenda *pCalendar,
                CXError *pError)
{
    // The calendar is dereferenced without a test: both callers have already returned when
    // EventsUrl gave no URL, which covers a null calendar. The zone must be added before the
    // request is sent.
    if (IXXmlElement *pZone = pCalendar->GetChild("gCal:timezone", 0)) {
        CXSharedString zone;
        CXError local(&gstComponentDesc);
        pZone->GetText(&zone, &local);
        std::u16string text = zone.pszText();
        // Zone names carry underscores where a calendar's text may have blanks: "America/New York"
        // is sent as "America/New_York".
        for (char16_t &c : text)
            if (c == u' ')
                c = u'_';
        request.AddParam(u"ctz", text.c_str());
    }
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    // Looked at before the status, so that a failed send keeps its own error instead of getting
    // one made from a response that never came.
    if (bErrorSet(pError))
        return 0;
    // Only 200 counts as an answer with events; any other status, other 2xx codes included,
    // becomes an error and leaves the calendar's present events alone.
    if (response.GetStatusCode() != 200) {
        SetResponseStatusError(pError, response);
        return 0;
    }
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return 0;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    // An answer without a root node replaces nothing. The root and the document each hold a
    // reference that is given back here, once the new feed has been built from them.
    if (pRoot) {
        ReplaceEventFeed(pCalendar, pRoot);
        pRoot->Release();
    }
    pDoc->Release();
    return bErrorSet(pError) ? 0 : 1;
}

/* The calendar-list feed of the answer to a request of that path; null on a failure. */
CXCalendarListFeed *FetchList(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszPath)
{
    CXHttpRequest request(SERVICE_CALENDAR, ServiceUrl(SERVICE_CALENDAR, pszPath).c_str(), MIME_CODE_ATOM);
    CXHttpResponse response;
    pConnexion->SendGet(response, request, pCall, pError);
    if (bErrorSet(pError))
        return nullptr;
    IXXmlDocument *pDoc = response.GetFeedDocument(pError);
    if (!pDoc)
        return nullptr;
    IXXmlNode *pRoot = pDoc->GetNode(0);
    // Built without an owner, since the list belongs to no calendar. The caller gets the feed's
    // reference and has to release it.
    IXXmlElement *pFeed = pRoot ? CalendarListFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
    if (pRoot)
        pRoot->Release();
    pDoc->Release();
    return pFeed ? static_cast<CXCalendarListFeed *>(pFeed->GetOuter()) : nullptr;
}

// A missing child reads as empty text, the same as an empty one, and a read error stays in the
// local object, so a search over many entries is not stopped by one of them.
std::u16string ChildText(CXXmlComplexElement *p, const char *pszName)
{
    IXXmlElement *pChild = p->GetChild(pszName, 0);
    CXSharedString text;
    CXError local(&gstComponentDesc);
    if (pChild)
        pChild->GetText(&text, &local);
    return text.pszText();
}

} // namespace

// Walks the UTF-16 text one code point at a time, copying what may stand in a URL and writing the
// rest as the percent-encoded bytes of its UTF-8 form. A null query counts as empty.
void CalendarSafeQuery(const WCHAR *pszQuery, CXWideBuffer &out)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text;
    for (const WCHAR *p = pszQuery ? pszQuery : u""; *p; ++p) {
        uint32_t c = *p;
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600. Reading p[1] stays inside the string, as it is at worst the
        // terminator.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
        // The percent sign is not in this list, so a "%20" the program has already written is not
        // encoded a second time.
        const bool bUnsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '\\' ||
                             c == '^' || c == '`' || c == '{' || c == '|' || c == '}';
        if (!bUnsafe) {
            text += char16_t(c);
            continue;
        }
        // Has to happen before the length is chosen: a lone surrogate has no valid UTF-8 form,
        // while U+FFFD goes out as %EF%BF%BD.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; /* an unpaired surrogate */
        unsigned char ab[4];
        // The length follows the code point's size. A blank (0x20) takes one byte and becomes %20;
        // U+00E9 takes two, 0xC0 | 3 and 0x80 | 0x29, and becomes %C3%A9; U+20AC takes three and
        // becomes %E2%82%AC.
        int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (n == 1)
            ab[0] = uint8_t(c);
        else if (n == 2)
            ab[0] = uint8_t(0xC0 | (c >> 6)), ab[1] = uint8_t(0x80 | (c & 0x3F));
        else if (n == 3)
            ab[0] = uint8_t(0xE0 | (c >> 12)), ab[1] = uint8_t(0x80 | ((c >> 6) & 0x3F)), ab[2] = uint8_t(0x80 | (c & 0x3F));
        else
            ab[0] = uint8_t(0xF0 | (c >> 18)), ab[1] = uint8_t(0x80 | ((c >> 12) & 0x3F)),
            ab[2] = uint8_t(0x80 | ((c >> 6) & 0x3F)), ab[3] = uint8_t(0x80 | (c & 0x3F));
        for (int i = 0; i < n; ++i) {
            text += u'%';
            text += kHex[ab[i] >> 4];
            text += kHex[ab[i] & 15];
        }
    }
    out.Assign(text.c_str());
}

// Lets the old feed go first, which detaches it and marks it as let go, then builds the new one
// with the calendar as its owner. The factory's reference passes to the calendar, which releases
// it later. If the factory fails, the calendar is left without a feed.
void ReplaceEventFeed(gglAgenda *pCalendar, IXXmlNode *pRoot)
{
    pCalendar->ReplaceEventFeed(nullptr);
    IXXmlElement *pFeed = CalendarEventFeedFactory(pRoot, XMLKIND_ELEMENT, pCalendar, "feed");
    if (pFeed)
        pCalendar->ReplaceEventFeed(static_cast<CXCalendarEventFeed *>(pFeed->GetOuter()));
}

bool CalendarListCalendars(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nSelector,
                           std::vector<gglAgenda *> *pCalendars)
{
    // Emptied before anything can fail, so a false result never comes with calendars of an earlier
    // call.
    pCalendars->clear();
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return false;
    // Only selector 1 asks for the account's own calendars; every other value lists them all.
    CXCalendarListFeed *pFeed = FetchList(pConnexion, pCall, pError, nSelector == 1 ? CALENDAR_OWN_PATH : CALENDAR_ALL_PATH);
    if (!pFeed)
        return false;
    for (int i = 0;; ++i) {
        IXXmlElement *pEntry = pFeed->GetChild("entry", i);
        if (!pEntry)
            break;
        auto *pCalendar = static_cast<gglAgenda *>(pEntry->GetOuter());
        // The feed is released after the loop, so each calendar needs a reference of its own to
        // outlive it.
        pCalendar->AddRef();
        pCalendars->push_back(pCalendar);
    }
    pFeed->Release();
    return true;
}

int CalendarListEvents(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar,
                       const CXDateTime *pStart, const CXDateTime *pEnd, const WCHAR *pszSearch)
{
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return 0;
    const std::u16string url = EventsUrl(pCalendar, pError);
    if (url.empty())
        return 0;
    CXHttpRequest request(SERVICE_CALENDAR, url.c_str(), MIME_CODE_ATOM);
    // Recurring events are asked for as single occurrences in ascending order of start, with a
    // limit high enough that the service's default count does not cut the answer short.
    request.AddParam(u"singleevents", u"true");
    request.AddParam(u"orderby", u"starttime");
    request.AddParam(u"sortorder", u"ascending");
    request.AddParam(u"max-results", u"1000000000");
    // The dates are independent. A start alone leaves the range open at the end, an end alone
    // leaves it open at the beginning, and only when both are missing is the request narrowed to
    // future events.
    if (pStart)
        request.AddParam(u"start-min", DateText(pCall, *pStart).c_str());
    if (pEnd)
        request.AddParam(u"start-max", DateText(pCall, *pEnd).c_str());
    else if (!pStart)
        request.AddParam(u"futureevents", u"true");
    if (pszSearch && *pszSearch)
        request.AddParam(u"q", pszSearch);
    return FetchEvents(pConnexion, pCall, request, pCalendar, pError);
}

int CalendarQueryEvents(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar,
                        const WCHAR *pszQuery)
{
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return 0;
    std::u16string url = EventsUrl(pCalendar, pError);
    if (url.empty())
        return 0;
    CXWideBuffer query;
    CalendarSafeQuery(pszQuery, query);
    // The program's text is already a complete query, so it is joined to the URL as it stands
    // instead of going through AddParam. None of the parameters of CalendarListEvents are added;
    // only the calendar's zone still is, in FetchEvents.
    url += u'?';
    url += query.Text() ? query.Text() : u"";
    CXHttpRequest request(SERVICE_CALENDAR, url.c_str(), MIME_CODE_ATOM);
    return FetchEvents(pConnexion, pCall, request, pCalendar, pError);
}

gglAgenda *CalendarGetByTitle(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszTitle,
                              const CXDateTime *pStart, const CXDateTime *pEnd, const WCHAR *pszSearch)
{
    // Made before the login, so that every early return below has an empty calendar to hand out.
    auto *pResult = static_cast<gglAgenda *>(AgendaFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return pResult;
    CXCalendarListFeed *pFeed = FetchList(pConnexion, pCall, pError, CALENDAR_ALL_PATH);
    if (!pFeed)
        return pResult;
    const WCHAR *pszWanted = pszTitle ? pszTitle : u"";
    gglAgenda *pChosen = nullptr;
    // All titles are tried before any id, so a calendar with the wanted title wins over an earlier
    // entry with that id. Once one is chosen, the second pass ends at once.
    for (const char *pszChild : {"title", "id"}) {
        for (int i = 0; !pChosen; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild("entry", i);
            if (!pEntry)
                break;
            auto *pCalendar = static_cast<gglAgenda *>(pEntry->GetOuter());
            // An empty title accepts the first entry without comparing anything.
            if (!*pszWanted || bXmlSoftEquals(ChildText(pCalendar, pszChild).c_str(), pszWanted))
                pChosen = pCalendar;
        }
    }
    if (pChosen) {
        // The calendar is taken out of the list before the feed goes: it gets its own reference
        // and loses its owner, which would otherwise point to a released feed. The empty
        // placeholder is then given back.
        pChosen->AddRef();
        pChosen->SetOwner(nullptr);
        pResult->Release();
        pResult = pChosen;
    } else {
        // Reached only after a list was received; a failed login or request returns earlier with
        // its own error.
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_CALENDAR, pszWanted);
    }
    pFeed->Release();
    // The result is not looked at: a calendar whose events could not be loaded is still returned,
    // and the failure stands in pError.
    if (pChosen && !bErrorSet(pError))
        CalendarListEvents(pConnexion, pCall, pError, pResult, pStart, pEnd, pszSearch);
    return pResult;
}

int CalendarCommit(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar)
{
    // The login comes before the argument test, so with both at fault the program sees the login's
    // error.
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return 0;
    if (!pCalendar) {
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_ALTERNATE_LINK, u"2");
        return 0;
    }
    // Events put their inserts and updates in the queue of the calendar that owns them, so this
    // sends the changes made to its events too. Success is read from the error object afterwards.
    pCalendar->PendingChanges().Execute(pConnexion, pCall, pError);
    return bErrorSet(pError) ? 0 : 1;
}

// Takes the whole frame where the others take the call, because DeleteBoundObject needs it. The
// frame may be null.
int CalendarDelete(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglAgenda *pCalendar)
{
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pFrame ? pFrame->pCall : nullptr, pError))
        return 0;
    if (!pCalendar) {
        pError->SetError(&gstComponentDesc, ERR_GGL_NO_ALTERNATE_LINK, u"2");
        return 0;
    }
    return DeleteBoundObject(pConnexion, pFrame, pError, pCalendar);
}

/* ---- The language functions ------------------------------------------------------------------ */

namespace {

/* A date argument counts only with a year, a month in 1..12 and a day in 1..31. */
const CXDateTime *DateArg(const STGglArg &arg, CXDateTime *pStore)
{
    // The result points into pStore, which must therefore outlive its use. A month of 13 or a day
    // of 0 gives null, and the operation then runs as if the date had not been passed.
    std::memcpy(pStore, arg.ab8, sizeof(*pStore));
    const CXDate &d = pStore->Date();
    if (d.nYear() == 0 || d.nMonth() < 1 || d.nMonth() > 12 || d.nDay() < 1 || d.nDay() > 31)
        return nullptr;
    return pStore;
}

/* The machine's array of the account's calendars (empty after a failed login, null after a
 * failed request). */
IXVmArray *ListCalendarsVm(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nSelector)
{
    const DWORD dwTypeId = dwGglTypeId(GGLT_AGENDA);
    if (!pConnexion->EnsureLogin(SERVICE_CALENDAR, pCall, pError))
        return VmNewObjectArray(pCall, pError, dwTypeId);
    CXCalendarListFeed *pFeed = FetchList(pConnexion, pCall, pError, nSelector == 1 ? CALENDAR_OWN_PATH : CALENDAR_ALL_PATH);
    if (!pFeed)
        return nullptr;
    // The array is filled from the feed's entries, so the feed may only be released afterwards.
    IXVmArray *pArray = VmNewObjectArrayFrom(pFeed->FindChild("entry"), dwTypeId, pCall, pError);
    pFeed->Release();
    return pArray;
}

} // namespace

// Picks the operation by its code and stores its outcome in the call record. True means the code
// belongs to the calendar, not that the operation succeeded: without a connexion it is still true,
// and the result fields are left untouched.
bool bRunCalendarOperation(STGglOpCall *pCall)
{
    if (!pCall)
        return false;
    CXError *pError = static_cast<CXError *>(pCall->pError);
    gglConnexion *pConnexion = ConnexionArg(pCall->pObject);
    // Declared out here because DateArg returns pointers to them, which have to stay valid while
    // the operation runs.
    CXDateTime start, end;
    switch (pCall->eOp) {
    case GGLOP_CalendarListCalendars:
        if (pConnexion)
            pCall->pResult = ListCalendarsVm(pConnexion, pCall->pCall, pError, pCall->nSupplied > 0 ? pCall->aArgs[0].n32 : 0);
        return true;
    case GGLOP_CalendarListEvents:
        // Optional arguments are read only when nSupplied says they were passed; otherwise the
        // operation gets null, which it takes as absent.
        if (pConnexion)
            pCall->nResult = CalendarListEvents(pConnexion, pCall->pCall, pError, ObjectArg<gglAgenda>(pCall->aArgs[0]),
                                                pCall->nSupplied > 1 ? DateArg(pCall->aArgs[1], &start) : nullptr,
                                                pCall->nSupplied > 2 ? DateArg(pCall->aArgs[2], &end) : nullptr,
                                                pCall->nSupplied > 3 ? TextArg(pCall->aArgs[3]) : nullptr);
        return true;
    case GGLOP_CalendarQueryEvents:
        if (pConnexion)
            pCall->nResult = CalendarQueryEvents(pConnexion, pCall->pCall, pError, ObjectArg<gglAgenda>(pCall->aArgs[0]),
                                                 TextArg(pCall->aArgs[1]));
        return true;
    case GGLOP_CalendarGetByTitle:
        if (pConnexion) {
            // Without a title the empty text is passed, which selects the account's first
            // calendar.
            gglAgenda *p = CalendarGetByTitle(pConnexion, pCall->pCall, pError,
                                              pCall->nSupplied > 0 ? TextArg(pCall->aArgs[0]) : u"",
                                              pCall->nSupplied > 1 ? DateArg(pCall->aArgs[1], &start) : nullptr,
                                              pCall->nSupplied > 2 ? DateArg(pCall->aArgs[2], &end) : nullptr,
                                              pCall->nSupplied > 3 ? TextArg(pCall->aArgs[3]) : nullptr);
            // The cast selects the language base of the object; as the class has several bases,
            // that address can differ from the calendar's own.
            pCall->pResult = static_cast<CXLanguageObjectBase *>(p);
        }
        return true;
    /* No calendar, or an object of another kind, is the operation's own failure (600004 naming
     * the argument), as for the loads. */
    case GGLOP_CalendarCommit:
        if (pConnexion)
            pCall->nResult = CalendarCommit(pConnexion, pCall->pCall, pError, ObjectArg<gglAgenda>(pCall->aArgs[0]));
        return true;
    case GGLOP_CalendarDelete:
        if (pConnexion)
            pCall->nResult = CalendarDelete(pConnexion, pCall->pFrame, pError, ObjectArg<gglAgenda>(pCall->aArgs[0]));
        return true;
    default:
        return false;
    }
}
