/*
 * The calendar service's element classes (see CalendarElements.h): registries in the service's
 * row order, the event's times and all-day rules, and where each change is queued.
 */
#include "CalendarElements.h"

#include "ConnexionSettings.h"
#include "GglDesc.h"
#include "GglPropertyShapes.h"
#include "GglVmRoutines.h"

#include <initializer_list>
#include <new>

namespace {

constexpr DWORD E = XMLKIND_ELEMENT;
constexpr DWORD A = XMLKIND_ATTRIBUTE;

IXXmlElement *GdReminderFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz);
IXXmlElement *GdWhenFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz);

/* The rows name their children by the same constants the properties read them by, so a
 * read finds its child by the name's address. */
const gstChildDef kListFeedRows[] = {
    {kCalId, XmlStringFactory, E},         {kCalUpdated, XmlDateTimeFactory, E},
    {kCalTitle, XmlTextConstructFactory, E}, {"link", XmlLinkFactory, E},
    {"author", XmlAuteurFactory, E},     {"generator", XmlGeneratorFactory, E},
    {"openSearch:startIndex", XmlIntegerFactory, E}, {kCalEntry, AgendaFactory, E},
};

const gstChildDef kAgendaRows[] = {
    {kCalId, XmlStringFactory, E},
    {kCalPublished, XmlDateTimeFactory, E},
    {kCalUpdated, XmlDateTimeFactory, E},
    {kCalTitle, XmlTextConstructFactory, E},
    {kCalContent, XmlContentFactory, E},
    {"link", XmlLinkFactory, E},
    {"author", XmlAuteurFactory, E},
    {kCalTimezone, XmlStringValueAttributeFactory, E},
    {"gCal:timesCleaned", XmlIntegerValueAttributeFactory, E},
    {"gCal:hidden", XmlBooleanValueAttributeFactory, E},
    {"gCal:color", XmlStringValueAttributeFactory, E},
    {"gCal:selected", XmlBooleanValueAttributeFactory, E},
    {"gCal:accessLevel", XmlStringValueAttributeFactory, E},
    {kCalSummary, XmlStringFactory, E},
};

const gstChildDef kEventFeedRows[] = {
    {kCalId, XmlStringFactory, E},          {kCalUpdated, XmlDateTimeFactory, E},
    {kCalTitle, XmlTextConstructFactory, E}, {"subtitle", XmlTextConstructFactory, E},
    {"link", XmlLinkFactory, E},          {"author", XmlAuteurFactory, E},
    {"generator", XmlGeneratorFactory, E}, {kCalWhere, LieuFactory, E},
    {kCalEntry, EvenementFactory, E},
};

const gstChildDef kEventRows[] = {
    {kCalId, XmlStringFactory, E},
    {kCalPublished, XmlDateTimeFactory, E},
    {kCalUpdated, XmlDateTimeFactory, E},
    {"category", XmlCategoryFactory, E},
    {kCalTitle, XmlTextConstructFactory, E},
    {kCalContent, XmlContentFactory, E},
    {"link", XmlLinkFactory, E},
    {"author", XmlAuteurFactory, E},
    {kCalWhere, LieuFactory, E},
    {"transparency", XmlStringValueAttributeFactory, E},
    {"eventstatus", XmlStringValueAttributeFactory, E},
    {kCalWhen, GdWhenFactory, E},
    {"gd:visibility", XmlStringValueAttributeFactory, E},
    {kCalWho, PersonneFactory, E},
};

const gstChildDef kWhenRows[] = {
    {kCalEndTime, XmlDateTimeFactory, A},
    {kCalStartTime, XmlDateTimeFactory, A},
    {kCalValueString, XmlStringFactory, A},
    {"gd:reminder", GdReminderFactory, E},
};

const gstChildDef kReminderRows[] = {{"minutes", XmlIntegerFactory, A}};

const gstChildDef kPersonneRows[] = {
    {"gd:attendeeStatus", XmlStringFactory, E}, {"gd:attendeeType", XmlStringFactory, E},
    {kCalEmail, XmlStringFactory, A},            {"rel", XmlStringFactory, A},
    {kCalValueString, XmlStringFactory, A},
};

const gstChildDef kLieuRows[] = {
    {kCalLabel, XmlStringFactory, A}, {"rel", XmlStringFactory, A}, {kCalValueString, XmlStringFactory, A}};

template <size_t N> constexpr DWORD Rows(const gstChildDef (&)[N]) { return DWORD(N); }

IXXmlElement *GdReminderFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXGdReminder>(n, k, o, psz);
}
IXXmlElement *GdWhenFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXGdWhen>(n, k, o, psz);
}

/* The date-time record of an attribute child, or the empty record.  The two time names are
 * looked up by the keys of their constant names. */
STXmlDateTime TimeOf(CXXmlComplexElement *pWhen, const char *pszName)
{
    constexpr DWORD kStartKey = XmlChildKey(kCalStartTime), kEndKey = XmlChildKey(kCalEndTime);
    const DWORD dwKey = pszName == kCalStartTime ? kStartKey : pszName == kCalEndTime ? kEndKey : XmlChildKey(pszName);
    IXXmlElement *pChild = pWhen ? pWhen->GetChildByKey(pszName, dwKey, 0) : nullptr;
    const void *pTime = pChild ? static_cast<CXXmlElement *>(pChild)->ValueOfClass(XMLCLASS_DATETIME) : nullptr;
    return pTime && !pChild->IsAbsent() ? *static_cast<const STXmlDateTime *>(pTime) : STXmlDateTime{};
}

bool bHasTime(CXXmlComplexElement *pWhen, const char *pszName)
{
    IXXmlElement *pChild = pWhen ? pWhen->GetChild(pszName, 0) : nullptr;
    return pChild && !pChild->IsAbsent();
}

/* Stores a record as the attribute's text (the attribute made when missing). */
void StoreTime(CXXmlComplexElement *pWhen, const char *pszName, const STXmlDateTime &record)
{
    CXSharedString text;
    if (FormatIsoDateTime(record, &text) != 0)
        return;
    pWhen->SetChildText(pszName, text.pszText());
}

void Convert(IXVmCall *pCall, bool bDateOnly, CXDateTime *pValue)
{
    if (!pCall)
        return;
    CXError local(&gstComponentDesc);
    if (bDateOnly)
        VmSetDate(pCall, &local, pValue);
    else
        VmSetDateTime(pCall, &local, pValue);
}

} // namespace

/* ---- Factories ------------------------------------------------------------------------------- */

IXXmlElement *CalendarListFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXCalendarListFeed>(n, k, o, psz);
}
IXXmlElement *CalendarEventFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<CXCalendarEventFeed>(n, k, o, psz);
}
IXXmlElement *AgendaFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglAgenda>(n, k, o, psz);
}
IXXmlElement *EvenementFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglEvenement>(n, k, o, psz);
}
IXXmlElement *PersonneFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglPersonne>(n, k, o, psz);
}
IXXmlElement *LieuFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<gglLieu>(n, k, o, psz);
}

/* ---- The small classes ----------------------------------------------------------------------- */

CXGdReminder::CXGdReminder() : CXXmlComplexElement(kReminderRows, Rows(kReminderRows)) {}
PFN_XML_FACTORY CXGdReminder::GetFactory() const { return GdReminderFactory; }

CXGdWhen::CXGdWhen() : CXXmlComplexElement(kWhenRows, Rows(kWhenRows)) {}
PFN_XML_FACTORY CXGdWhen::GetFactory() const { return GdWhenFactory; }

/* The language types answer the machine through their own parts: arrays and lists hand out
 * the element object, which must lead to the object's VM side. */
gglPersonne::gglPersonne() : CXXmlComplexElement(kPersonneRows, Rows(kPersonneRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglPersonne::GetFactory() const { return PersonneFactory; }

gglLieu::gglLieu() : CXXmlComplexElement(kLieuRows, Rows(kLieuRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
}
PFN_XML_FACTORY gglLieu::GetFactory() const { return LieuFactory; }

CXCalendarListFeed::CXCalendarListFeed() : CXXmlComplexElement(kListFeedRows, Rows(kListFeedRows)) {}
PFN_XML_FACTORY CXCalendarListFeed::GetFactory() const { return CalendarListFeedFactory; }

CXCalendarEventFeed::CXCalendarEventFeed() : CXXmlComplexElement(kEventFeedRows, Rows(kEventFeedRows)) {}
PFN_XML_FACTORY CXCalendarEventFeed::GetFactory() const { return CalendarEventFeedFactory; }

CXXmlComplexElement *CXCalendarEventFeed::QueueInsert(IXXmlElement *pChild)
{
    return Owner() ? Owner()->QueueInsert(pChild) : this;
}

/* ---- gglEvenement ---------------------------------------------------------------------------- */

gglEvenement::gglEvenement() : CXXmlBoundObject(kEventRows, Rows(kEventRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
    m_start.Clear();
    m_end.Clear();
}
PFN_XML_FACTORY gglEvenement::GetFactory() const { return EvenementFactory; }

int gglEvenement::Load(CXError *pError)
{
    const int nResult = CXXmlBoundObject::Load(pError);
    CXXmlComplexElement *pWhen = When(false);
    m_bAllDay = bHasTime(pWhen, kCalStartTime) && TimeOf(pWhen, kCalStartTime).bDateOnly != 0;
    return nResult;
}

CXXmlComplexElement *gglEvenement::OwningEntry()
{
    CXXmlComplexElement *pFeed = Owner();
    CXXmlComplexElement *pOwner = pFeed && dynamic_cast<CXCalendarEventFeed *>(pFeed) ? pFeed->Owner() : nullptr;
    return pOwner && dynamic_cast<gglAgenda *>(pOwner) ? pOwner : nullptr;
}

CXXmlComplexElement *gglEvenement::QueueSave()
{
    CXXmlComplexElement *pCalendar = OwningEntry();
    if (!pCalendar)
        return this;
    if (IsNew())
        return pCalendar->QueueInsert(this);
    CXPendingChange *pChange = new (std::nothrow) CXUpdateChange(pCalendar, this, CALENDAR_SERVICE);
    if (pChange) {
        pCalendar->PendingChanges().Add(pChange);
        pChange->Release();
    }
    return this;
}

void gglEvenement::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlBoundObject::CopyFrom(pOther);
    auto *pEvent = dynamic_cast<gglEvenement *>(pOther);
    if (!pEvent || pEvent == this)
        return;
    m_bHasStart = pEvent->m_bHasStart;
    m_start = pEvent->m_start;
    m_bHasEnd = pEvent->m_bHasEnd;
    m_end = pEvent->m_end;
    m_bAllDay = pEvent->m_bAllDay;
}

void gglEvenement::Clear()
{
    CXXmlBoundObject::Clear();
    m_bHasStart = m_bHasEnd = false;
    m_start.Clear();
    m_end.Clear();
    m_bAllDay = false;
}

CXXmlComplexElement *gglEvenement::When(bool bCreate)
{
    constexpr DWORD kWhenKey = XmlChildKey(kCalWhen);
    IXXmlElement *pWhen = bCreate ? GetOrCreateChild(kCalWhen, 0) : GetChildByKey(kCalWhen, kWhenKey, 0);
    return pWhen ? pWhen->GetOuter() : nullptr;
}

CXDateTime gglEvenement::GetTime(bool bStart)
{
    if (bStart ? m_bHasStart : m_bHasEnd)
        return bStart ? m_start : m_end;
    const STXmlDateTime record = TimeOf(When(false), bStart ? kCalStartTime : kCalEndTime);
    CXDateTime value = GglDateTimeFromXml(record);
    /* The service's all-day end is the day after the last day, and the setter adds that day:
     * the end reads as the last day, so that writing back what was read keeps the event's days. */
    if (!bStart && m_bAllDay && record.bDateOnly && value.Date().nYear() != 0)
        value.Date().AddDays(-1);
    return value;
}

bool gglEvenement::SetTime(bool bStart, const CXDateTime &value, IXVmCall *pCall)
{
    const char *pszName = bStart ? kCalStartTime : kCalEndTime;
    const char *pszOther = bStart ? kCalEndTime : kCalStartTime;
    CXXmlComplexElement *pWhen = When(false);
    /* The empty date-time is what an absent time reads as (a recurring event has no gd:when):
     * written back over no time it changes nothing, and over a time it is refused rather than
     * sent as a text that is no time. */
    if (value.Date().bIsEmpty())
        return TimeOf(pWhen, pszName).nYear == 0;
    /* The zone the program's value is a time of: the one this time was read in, else the other
     * time's (a new end of an event whose start carries -05:00), else none. */
    const STXmlDateTime own = TimeOf(pWhen, pszName), other = TimeOf(pWhen, pszOther);
    const STXmlDateTime *pZone = own.nYear != 0 ? &own : other.nYear != 0 ? &other : nullptr;
    STXmlDateTime zone{};
    if (pZone) {
        zone.nZoneHours = pZone->nZoneHours;
        zone.nZoneMinutes = pZone->nZoneMinutes;
    }
    (bStart ? m_start : m_end) = value;
    (bStart ? m_bHasStart : m_bHasEnd) = true;
    pWhen = When(true);
    if (!pWhen)
        return true;
    CXDateTime written = value;
    if (!m_bAllDay)
        Convert(pCall, false, &written);
    else if (!bStart)
        written.Date().AddDays(1); /* the service's all-day end is the day after */
    StoreTime(pWhen, pszName, GglXmlInZoneOf(written, pZone ? &zone : nullptr, m_bAllDay));
    QueueSave();
    return true;
}

void gglEvenement::SetAllDay(bool bAllDay, IXVmCall *pCall)
{
    /* The flag it already has: both times stay as they are (rewriting them would add the
     * all-day end's day once more, or drop a time's zone). */
    if (bAllDay == m_bAllDay)
        return;
    m_bAllDay = bAllDay;
    CXXmlComplexElement *pWhen = When(false);
    bool bChanged = false;
    for (bool bStart : {true, false}) {
        const char *pszName = bStart ? kCalStartTime : kCalEndTime;
        if (!bHasTime(pWhen, pszName))
            continue;
        CXDateTime value = GglDateTimeFromXml(TimeOf(pWhen, pszName));
        if (bStart ? m_bHasStart : m_bHasEnd) {
            if (!bStart)
                value.Date().AddDays(bAllDay ? 1 : -1);
            Convert(pCall, bAllDay, &value);
        } else if (!bStart && bAllDay && value.dwMilliseconds() != 0 && value.Date().nYear() != 0) {
            /* A timed end inside a day (11:30 on the 5th) becomes the day after it, as every
             * all-day end is: the event keeps its last day instead of ending where it starts. */
            value.Date().AddDays(1);
        }
        if (bAllDay)
            value.SetMillisecondsWord(0);
        StoreTime(pWhen, pszName, GglXmlFromDateTime(value, bAllDay));
        bChanged = true;
    }
    /* A rewritten time is a change of the event: it goes out with the next commit. */
    if (bChanged)
        QueueSave();
}

/* ---- gglAgenda ------------------------------------------------------------------------------- */

gglAgenda::gglAgenda() : CXXmlBoundEntry(kAgendaRows, Rows(kAgendaRows)), CXXmlLanguageParts(this)
{
    SetElementObject(CXXmlLanguageParts::ElementObject());
    IXXmlElement *pFeed = CalendarEventFeedFactory(nullptr, XMLKIND_ELEMENT, this, "feed");
    m_pEventFeed = pFeed ? static_cast<CXCalendarEventFeed *>(pFeed->GetOuter()) : nullptr;
}

gglAgenda::~gglAgenda()
{
    if (m_pEventFeed) {
        m_pEventFeed->SetOwner(nullptr);
        m_pEventFeed->Release();
    }
}

PFN_XML_FACTORY gglAgenda::GetFactory() const { return AgendaFactory; }

/* A new calendar is inserted into the own-calendars feed on the calendar service's host: the
 * whole address, as every send needs one. */
void gglAgenda::OwnFeedUrl(CXSharedString *pUrl)
{
    pUrl->AssignN(ServiceUrl(CALENDAR_SERVICE, CALENDAR_OWN_FEED_PATH).c_str(), -1);
}

void gglAgenda::ReplaceEventFeed(CXCalendarEventFeed *pFeed)
{
    if (m_pEventFeed && m_pEventFeed != pFeed) {
        m_pEventFeed->SetOwner(nullptr);
        m_pEventFeed->MarkLetGo();
        m_pEventFeed->Release();
    }
    m_pEventFeed = pFeed;
    if (m_pEventFeed)
        m_pEventFeed->SetOwner(this);
}

void gglAgenda::CopyFrom(CXXmlComplexElement *pOther)
{
    CXXmlBoundEntry::CopyFrom(pOther);
    auto *pCalendar = dynamic_cast<gglAgenda *>(pOther);
    if (!pCalendar || pCalendar == this)
        return;
    CXCalendarEventFeed *pClone = nullptr;
    if (pCalendar->m_pEventFeed) {
        IXXmlElement *p = pCalendar->m_pEventFeed->CloneInto(this);
        pClone = p ? static_cast<CXCalendarEventFeed *>(p->GetOuter()) : nullptr;
    }
    ReplaceEventFeed(pClone);
}

void gglAgenda::ReloadFrom(CXXmlComplexElement *pAnswer) { CXXmlBoundEntry::CopyFrom(pAnswer); }

void gglAgenda::Clear()
{
    CXXmlBoundEntry::Clear();
    if (m_pEventFeed)
        m_pEventFeed->Clear();
}
