/*
 * The feed job of the growth benchmark (driven by bench_growth, see GrowthBench.cpp):
 *   calendar-feed   an event feed of N events (title, id, gd:when, two gd:who, three links)
 *                   parsed by the stand-in machine's XML manager, put into a calendar through
 *                   ReplaceEventFeed, and every event's title, start and end and every
 *                   participant's e-mail read as the machine reads properties (Python's
 *                   ElementTree parsing the same feed and reading the same values, the times
 *                   through datetime.fromisoformat, is the peer)
 */
#include "CalendarClient.h"
#include "CalendarElements.h"
#include "FrameworkXml.h"
#include "GglRowReader.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "GrowthJob.h"
#include "VmServices.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "vmarrayview.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"

#include <fstream>
#include <string>

namespace {

using namespace gglbench;

/* Member numbers of the declaration tables. */
enum : DWORD {
    kAgendaEvents = 0xB2,
    kEventTitle = 0xB4,
    kEventStart = 0xB5,
    kEventEnd = 0xB6,
    kEventParticipants = 0xBD,
    kPersonEmail = 0xC0,
};

bool bPrepareFeed(const std::string &dir, long n)
{
    std::ofstream out(dir + "/feed.xml", std::ios::binary);
    out << "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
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
        out << buffer;
    }
    out << "</feed>";
    return static_cast<bool>(out);
}

/* Every event's three values and its participants' addresses: the count read. */
long ReadAll(STReader &reader, gglAgenda *pCalendar, KpVmLangControl &lang)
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
        if (i % 64 == 63)
            lang.ClearLangLog();
    }
    if (pEvents)
        pEvents->Release();
    return nRead;
}

bool bRunFeed(const std::string &dir, long n)
{
    std::ifstream in(dir + "/feed.xml", std::ios::binary);
    const std::string feed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KpVmControl vm;
    KpVmLangControl lang;
    if (!bBindMachine(vm, lang))
        return false;
    for (int k : {int(GGLT_AGENDA), int(GGLT_EVENEMENT), int(GGLT_PERSONNE), int(GGLT_LIEU)})
        pGglTypeDef(k)->pfnStoreId(DWORD(7000 + k));
    const std::u16string text = Widen(feed);
    const std::u16string calendarText = Widen("<entry xmlns='http://www.w3.org/2005/Atom'><id>cal</id><title>Work</title>"
                                              "<link rel='alternate' href='http://h/cal/events'/></entry>");
    IXXmlDocument *pDoc = XmlParseText(text.c_str());
    IXXmlNode *pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
    IXXmlDocument *pCalDoc = XmlParseText(calendarText.c_str());
    IXXmlNode *pCalRoot = pCalDoc ? pCalDoc->GetNode(0) : nullptr;
    IXXmlElement *pCalElement = pCalRoot ? AgendaFactory(pCalRoot, XMLKIND_ELEMENT, nullptr, "entry") : nullptr;
    auto *pCalendar = pCalElement ? static_cast<gglAgenda *>(pCalElement->GetOuter()) : nullptr;
    if (!pRoot || !pCalendar)
        return false;
    ReplaceEventFeed(pCalendar, pRoot);
    STReader reader;
    reader.frame.pCall = lang.CallInterface();
    lang.ClearLangLog();
    const long nRead = ReadAll(reader, pCalendar, lang);
    lang.ClearLangLog();
    pCalendar->Release();
    for (IXXmlNode *p : {pRoot, pCalRoot})
        p->Release();
    for (IXXmlDocument *p : {pDoc, pCalDoc})
        p->Release();
    ShutdownXmlManager();
    GglClearTypeIds();
    SetStringAllocator(nullptr);
    vm.Unload();
    return nRead == 5 * n;
}

const kpgrowth::STJob kJobs[] = {{"calendar-feed", bPrepareFeed, bRunFeed}};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
