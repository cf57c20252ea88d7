/*
 * The calendar feed the feed benchmarks read (the speed bench's 5,000 events, the growth job's N):
 * its text, its load into a calendar through the stand-in machine's XML manager and
 * ReplaceEventFeed, and one read of every event's title, start and end and every participant's
 * e-mail as the machine reads properties.  One shape for both, so that the growth curve and the
 * speed goal measure the same work.
 */
#ifndef KP_BENCH_CALENDARFEEDSHAPE_H
#define KP_BENCH_CALENDARFEEDSHAPE_H

#include "CalendarClient.h"
#include "CalendarElements.h"
#include "FrameworkXml.h"
#include "GglRowReader.h"

#include <cstdio>
#include <string>

namespace gglbench {

/* Member numbers of the declaration tables. */
enum : DWORD {
    kAgendaEvents = 0xB2,
    kEventTitle = 0xB4,
    kEventStart = 0xB5,
    kEventEnd = 0xB6,
    kEventParticipants = 0xBD,
    kPersonEmail = 0xC0,
};

/* A feed of n events: title, id, gd:when, two gd:who, three links (about 500 bytes an event). */
inline std::string MakeEventFeed(long n)
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
    char buffer[1024];
    for (long i = 0; i < n; ++i) {
        const long day = i % 28 + 1, month = i % 12 + 1, hour = i % 20;
        std::snprintf(buffer, sizeof(buffer),
                      "<entry><id>http://h/cal/events/ev%ld</id><title type='text'>Meeting number %ld</title>"
                      "<gd:when startTime='2010-%02ld-%02ldT%02ld:00:00.000+01:00' "
                      "endTime='2010-%02ld-%02ldT%02ld:30:00.000+01:00'/>"
                      "<gd:who email='first%ld@example.org' rel='http://schemas.google.com/g/2005#event.attendee' "
                      "valueString='First %ld'/>"
                      "<gd:who email='second%ld@example.org' rel='http://schemas.google.com/g/2005#event.organizer' "
                      "valueString='Second %ld'/>"
                      "<link rel='alternate' href='http://h/event?eid=ev%ld'/>"
                      "<link rel='self' href='http://h/cal/events/ev%ld'/>"
                      "<link rel='edit' href='http://h/cal/events/ev%ld/1'/></entry>",
                      i, i, month, day, hour, month, day, hour + 1, i, i, i, i, i, i, i);
        feed += buffer;
    }
    return feed + "</feed>";
}

/* A feed's text put into a calendar as a program's load puts it; Release lets all of it go (a
 * load that fails lets go of what it made). */
struct STLoadedCalendar {
    IXXmlDocument *pDoc = nullptr;
    IXXmlNode *pRoot = nullptr;
    IXXmlDocument *pCalDoc = nullptr;
    IXXmlNode *pCalRoot = nullptr;
    gglAgenda *pCalendar = nullptr;

    bool bLoad(const std::u16string &feedText)
    {
        const std::u16string calendarText = Widen("<entry xmlns='http://www.w3.org/2005/Atom'><id>cal</id>"
                                                  "<title>Work</title><link rel='alternate' href='http://h/cal/events'/>"
                                                  "</entry>");
        pDoc = XmlParseText(feedText.c_str());
        pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
        pCalDoc = XmlParseText(calendarText.c_str());
        pCalRoot = pCalDoc ? pCalDoc->GetNode(0) : nullptr;
        IXXmlElement *pCalElement = pCalRoot ? AgendaFactory(pCalRoot, XMLKIND_ELEMENT, nullptr, "entry") : nullptr;
        pCalendar = pCalElement ? static_cast<gglAgenda *>(pCalElement->GetOuter()) : nullptr;
        if (!pRoot || !pCalendar) {
            Release();
            return false;
        }
        ReplaceEventFeed(pCalendar, pRoot);
        return true;
    }

    void Release()
    {
        if (pCalendar)
            pCalendar->Release();
        for (IXXmlNode *p : {pRoot, pCalRoot})
            if (p)
                p->Release();
        for (IXXmlDocument *p : {pDoc, pCalDoc})
            if (p)
                p->Release();
        *this = STLoadedCalendar();
    }
};

/* One pass: the count of values read (5 per event when all is there).  Kept out of line, so
 * that a profile can count it alone (callgrind --toggle-collect). */
__attribute__((noinline)) inline long ReadAllEvents(STReader &reader, gglAgenda *pCalendar, KpVmLangControl &lang)
{
    long nRead = 0;
    IXVmArrayItems *pEvents = reader.View(kAgendaEvents, static_cast<CXLanguageObjectBase *>(pCalendar));
    const int nCount = pEvents ? pEvents->Count() : 0;
    for (int i = 0; i < nCount; ++i) {
        IXLangVmFacing *pEvent = nullptr;
        void *pNative = NativeAt(pEvents, i, &pEvent);
        if (!pNative)
            continue;
        nRead += reader.Get(kEventTitle, pNative) != 0;
        nRead += reader.Get(kEventStart, pNative) != 0;
        nRead += reader.Get(kEventEnd, pNative) != 0;
        IXVmArrayItems *pPeople = reader.View(kEventParticipants, pNative);
        const int nPeople = pPeople ? pPeople->Count() : 0;
        for (int k = 0; k < nPeople; ++k) {
            IXLangVmFacing *pPerson = nullptr;
            void *pPersonNative = NativeAt(pPeople, k, &pPerson);
            if (pPersonNative)
                nRead += reader.Get(kPersonEmail, pPersonNative) != 0;
            if (pPerson)
                pPerson->Release();
        }
        if (pPeople)
            pPeople->Release();
        pEvent->Release();
        /* The machine's result log keeps a bounded window; the driver forgets it between
         * statements as the tests do. */
        if (i % 64 == 63)
            lang.ClearLangLog();
    }
    if (pEvents)
        pEvents->Release();
    return nRead;
}

} // namespace gglbench

#endif
