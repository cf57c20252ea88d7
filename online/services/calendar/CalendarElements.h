/*
 * The calendar service's element classes: the feed of calendars, the calendar entry gglAgenda
 * (which owns the feed of its events), the event feed, the event entry gglEvenement with its
 * gd:when (and gd:reminder), the participants gglPersonne (gd:who) and the places gglLieu
 * (gd:where).  Each binds its registry's children and queues its changes for the calendar
 * client: a change below an event is the event's update, queued on its calendar; an event
 * appended to a calendar's events is an insert on the calendar, one removed a delete.
 *
 * The event's start and end: what the program set is kept and read back as it was set; until
 * then they read the gd:when times as sent (zone dropped), and a time is written in the zone
 * the attribute holds (or the other time's, for a time not there yet), so that reading and
 * writing agree on one zone: a time written back as read leaves the attribute as the server
 * wrote it, and a changed one means the instant the program read it as.  The empty date-time
 * (what an absent time reads as) is never written as a time text.  An event is all-day when
 * its start is a date without a time; an all-day end is written one day later (the service's
 * end is exclusive) but reads as set.  Setting the all-day flag to another value rewrites both
 * times and queues the event's update; setting it to the value it has changes nothing.
 */
#ifndef KP_ONLINE_CALENDARELEMENTS_H
#define KP_ONLINE_CALENDARELEMENTS_H

#include "DateTime.h"
#include "GglAuteur.h"
#include "GglTypeNames.h"
#include "XmlArrayAdapter.h"
#include "XmlBoundObject.h"
#include "XmlLanguageElement.h"

/* The calendar classes' service index (their login token). */
enum : int { CALENDAR_SERVICE = 1 };

/* Where new calendars are posted, on the calendar service's host. */
#define CALENDAR_OWN_FEED_PATH u"/calendar/feeds/default/owncalendars/full"

inline constexpr char kCalWho[] = "gd:who";
inline constexpr char kCalWhere[] = "gd:where";
inline constexpr char kCalEntry[] = "entry";
inline constexpr char kCalWhen[] = "gd:when";
inline constexpr char kCalStartTime[] = "startTime";
inline constexpr char kCalEndTime[] = "endTime";
/* The children the properties read and write. */
inline constexpr char kCalTitle[] = "title";
inline constexpr char kCalPublished[] = "published";
inline constexpr char kCalUpdated[] = "updated";
inline constexpr char kCalSummary[] = "summary";
inline constexpr char kCalId[] = "id";
inline constexpr char kCalTimezone[] = "gCal:timezone";
inline constexpr char kCalContent[] = "content";
inline constexpr char kCalEmail[] = "email";
inline constexpr char kCalValueString[] = "valueString";
inline constexpr char kCalLabel[] = "label";

class gglAgenda;

class CXGdReminder final : public CXXmlComplexElement {
public:
    CXGdReminder();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
};

class CXGdWhen final : public CXXmlComplexElement {
public:
    CXGdWhen();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
};

/* A participant: a language type over gd:who. */
class gglPersonne final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    gglPersonne();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
    DWORD Size() const override { return sizeof(gglPersonne); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_PERSONNE); }
};

/* A place: a language type over gd:where. */
class gglLieu final : public CXXmlComplexElement, public CXXmlLanguageParts {
public:
    gglLieu();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
    DWORD Size() const override { return sizeof(gglLieu); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_LIEU); }
};

class gglEvenement final : public CXXmlBoundObject, public CXXmlLanguageParts {
public:
    gglEvenement();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
    DWORD Size() const override { return sizeof(gglEvenement); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_EVENEMENT); }

    /* Loads the children, then settles the all-day flag from the start's text. */
    int Load(CXError *pError) override;
    int IsNew() override { return GetChild("id", 0) ? 0 : 1; }
    /* The owning calendar's queue: an insert while new, else an update of this event. */
    CXXmlComplexElement *QueueSave() override;
    /* The calendar whose event feed holds this event, or none. */
    CXXmlComplexElement *OwningEntry() override;
    /* An event of the server that no calendar holds (held across a reload, or a copy of one):
     * its changes would queue on nothing, so they are refused. */
    bool IsCutOff() override { return !IsNew() && !OwningEntry(); }
    void CopyFrom(CXXmlComplexElement *pOther) override;
    void Clear() override;

    /* The properties with rules of their own (pCall: the machine's date functions, or null). */
    CXDateTime GetStart() { return GetTime(true); }
    CXDateTime GetEnd() { return GetTime(false); }
    bool SetStart(const CXDateTime &value, IXVmCall *pCall) { return SetTime(true, value, pCall); }
    bool SetEnd(const CXDateTime &value, IXVmCall *pCall) { return SetTime(false, value, pCall); }
    bool IsAllDay() const { return m_bAllDay; }
    void SetAllDay(bool bAllDay, IXVmCall *pCall);

private:
    CXDateTime GetTime(bool bStart);
    /* False when refused (a value without a date over a time that is there). */
    bool SetTime(bool bStart, const CXDateTime &value, IXVmCall *pCall);
    /* The first gd:when, made when asked and missing. */
    CXXmlComplexElement *When(bool bCreate);

    bool m_bHasStart = false;
    bool m_bHasEnd = false;
    CXDateTime m_start{};
    CXDateTime m_end{};
    bool m_bAllDay = false;
};

class CXCalendarEventFeed final : public CXXmlComplexElement {
public:
    CXCalendarEventFeed();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
    /* An event appended to the feed is an insert on the calendar that owns it. */
    CXXmlComplexElement *QueueInsert(IXXmlElement *pChild) override;
};

class gglAgenda final : public CXXmlBoundEntry, public CXXmlLanguageParts {
public:
    gglAgenda();
    ~gglAgenda() override;
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
    DWORD Size() const override { return sizeof(gglAgenda); }
    DWORD ClassTypeId() const override { return dwGglTypeId(GGLT_AGENDA); }
    int IsNew() override { return GetChild("id", 0) ? 0 : 1; }
    void OwnFeedUrl(CXSharedString *pUrl) override;
    /* Copies the entry, then holds a clone of the other calendar's events. */
    void CopyFrom(CXXmlComplexElement *pOther) override;
    /* An answer to this calendar's insert or update carries no events: the loaded ones stay. */
    void ReloadFrom(CXXmlComplexElement *pAnswer) override;
    void Clear() override;

    CXCalendarEventFeed *EventFeed() const { return m_pEventFeed; }
    /* Takes over the feed (one reference); the calendar becomes its owner. */
    void ReplaceEventFeed(CXCalendarEventFeed *pFeed);

private:
    CXCalendarEventFeed *m_pEventFeed = nullptr;
};

class CXCalendarListFeed final : public CXXmlComplexElement {
public:
    CXCalendarListFeed();
    PFN_XML_FACTORY GetFactory() const override;
    int GetServiceIndex() override { return CALENDAR_SERVICE; }
};

IXXmlElement *CalendarListFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *CalendarEventFeedFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *AgendaFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *EvenementFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *PersonneFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *LieuFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);

/* The calendar's three array views. */
using CXPersonneArray = CXXmlArrayAdapter<gglPersonne, GGLT_PERSONNE, kCalWho>;
using CXLieuArray = CXXmlArrayAdapter<gglLieu, GGLT_LIEU, kCalWhere>;
using CXEvenementArray = CXXmlArrayAdapter<gglEvenement, GGLT_EVENEMENT, kCalEntry>;

#endif /* KP_ONLINE_CALENDARELEMENTS_H */
