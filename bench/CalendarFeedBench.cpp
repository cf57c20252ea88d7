/*
 * Calendar reads benchmark: a generated event feed of 5,000 events (title, id, gd:when, two
 * gd:who, three links; about 2.5 MB) parsed by the stand-in machine's XML manager and put into a
 * calendar through ReplaceEventFeed, outside the timing; then every event's title, start and end
 * and every participant's e-mail read as the machine reads properties: the type's row found by
 * its member number, the array accessor's view for the events and the participants, the getter
 * handing its value to the machine's call interface at slot 200 (which logs it), a text handle
 * per text read.  The peer, in the same run, is Debian's python3 reading the same values from an
 * already parsed xml.etree.ElementTree tree, the times through datetime.fromisoformat, kept
 * running and given rounds in turn with the bench's own (GglRowReader.h).  Each side's best
 * round and the median of the rounds' ratios are reported; the goal is at most half the
 * peer's time.  The load's own
 * time (parse, element load, ReplaceEventFeed) is reported beside, with no peer.
 *
 *   build-rel/bench/bench_calendar_feed
 */
#include "CalendarClient.h"
#include "CalendarElements.h"
#include "FrameworkXml.h"
#include "GglRowReader.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "VmServices.h"
#include "kpvmctl.h"
#include "kpvmlang.h"
#include "vmarrayview.h"
#include "vmcall.h"
#include "vmcomponent.h"
#include "vmlangobject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace gglbench;

const int kEvents = 5000;

/* Member numbers of the declaration tables. */
enum : DWORD {
    kAgendaEvents = 0xB2,
    kEventTitle = 0xB4,
    kEventStart = 0xB5,
    kEventEnd = 0xB6,
    kEventParticipants = 0xBD,
    kPersonEmail = 0xC0,
};

std::string MakeFeed()
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>";
    char buffer[1024];
    for (int i = 0; i < kEvents; ++i) {
        const int day = i % 28 + 1, month = i % 12 + 1, hour = i % 20;
        std::snprintf(buffer, sizeof(buffer),
                      "<entry><id>http://h/cal/events/ev%d</id><title type='text'>Meeting number %d</title>"
                      "<gd:when startTime='2010-%02d-%02dT%02d:00:00.000+01:00' "
                      "endTime='2010-%02d-%02dT%02d:30:00.000+01:00'/>"
                      "<gd:who email='first%d@example.org' rel='http://schemas.google.com/g/2005#event.attendee' "
                      "valueString='First %d'/>"
                      "<gd:who email='second%d@example.org' rel='http://schemas.google.com/g/2005#event.organizer' "
                      "valueString='Second %d'/>"
                      "<link rel='alternate' href='http://h/event?eid=ev%d'/>"
                      "<link rel='self' href='http://h/cal/events/ev%d'/>"
                      "<link rel='edit' href='http://h/cal/events/ev%d/1'/></entry>",
                      i, i, month, day, hour, month, day, hour + 1, i, i, i, i, i, i, i);
        feed += buffer;
    }
    return feed + "</feed>";
}

/* One pass: the count of values read (5 per event when all is there).  Kept out of line, so
 * that a profile can count it alone (callgrind --toggle-collect). */
__attribute__((noinline)) long ReadAll(STReader &reader, gglAgenda *pCalendar, KpVmLangControl &lang)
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

const char *const kPeer = R"PY(
import sys, time, datetime, xml.etree.ElementTree as ET
root = ET.fromstring(open(sys.argv[1], 'rb').read())
A = '{http://www.w3.org/2005/Atom}'
G = '{http://schemas.google.com/g/2005}'
for line in sys.stdin:
    best = None
    for run in range(int(sys.argv[2])):
        t = time.perf_counter()
        n = 0
        for e in root.iter(A + 'entry'):
            e.find(A + 'title').text
            w = e.find(G + 'when')
            datetime.datetime.fromisoformat(w.get('startTime'))
            datetime.datetime.fromisoformat(w.get('endTime'))
            n += 3
            for p in e.findall(G + 'who'):
                p.get('email')
                n += 1
        elapsed = time.perf_counter() - t
        best = elapsed if best is None else min(best, elapsed)
    print('%.6f %d' % (best, n), flush=True)
)PY";

} // namespace

int main()
{
    KpVmControl vm;
    KpVmLangControl lang;
    if (!bBindMachine(vm, lang))
        return 1;
    for (int n : {int(GGLT_AGENDA), int(GGLT_EVENEMENT), int(GGLT_PERSONNE), int(GGLT_LIEU)})
        pGglTypeDef(n)->pfnStoreId(DWORD(7000 + n));

    const std::string feed = MakeFeed();
    const std::u16string text = Widen(feed);
    const std::u16string calendarText = Widen("<entry xmlns='http://www.w3.org/2005/Atom'><id>cal</id><title>Work</title>"
                                              "<link rel='alternate' href='http://h/cal/events'/></entry>");

    /* The load, timed on its own. */
    const auto loadStart = std::chrono::steady_clock::now();
    IXXmlDocument *pDoc = XmlParseText(text.c_str());
    IXXmlNode *pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
    IXXmlDocument *pCalDoc = XmlParseText(calendarText.c_str());
    IXXmlNode *pCalRoot = pCalDoc ? pCalDoc->GetNode(0) : nullptr;
    IXXmlElement *pCalElement = pCalRoot ? AgendaFactory(pCalRoot, XMLKIND_ELEMENT, nullptr, "entry") : nullptr;
    auto *pCalendar = pCalElement ? static_cast<gglAgenda *>(pCalElement->GetOuter()) : nullptr;
    if (!pRoot || !pCalendar) {
        std::fprintf(stderr, "the feed did not load\n");
        return 1;
    }
    ReplaceEventFeed(pCalendar, pRoot);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();

    STReader reader;
    reader.frame.pCall = lang.CallInterface();
    lang.ClearLangLog();
    CXPythonPeer peer;
    if (!peer.bStart(kPeer, feed))
        std::fprintf(stderr, "note: the python3 peer did not start\n");
    double best = 0, peerBest = 0;
    std::vector<double> ratios;
    long nRead = 0, nPeerRead = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double roundBest = BestPass([&] { nRead = ReadAll(reader, pCalendar, lang); });
        best = round == 0 ? roundBest : std::min(best, roundBest);
        double peerRound = 0;
        if (std::sscanf(peer.Round().c_str(), "%lf %ld", &peerRound, &nPeerRead) == 2 && peerRound > 0) {
            peerBest = peerBest > 0 ? std::min(peerBest, peerRound) : peerRound;
            ratios.push_back(roundBest / peerRound);
        }
    }
    lang.ClearLangLog();
    pCalendar->Release();
    for (IXXmlNode *p : {pRoot, pCalRoot})
        p->Release();
    for (IXXmlDocument *p : {pDoc, pCalDoc})
        p->Release();
    ShutdownXmlManager();
    GglClearTypeIds();

    std::printf("feed: %zu bytes, %d events\n", feed.size(), kEvents);
    std::printf("load (parse, elements, ReplaceEventFeed): %.1f ms\n", loadSeconds * 1e3);
    std::printf("%d rounds alternating with the peer; best round of each side, and the median of the rounds' "
                "ratios:\n",
                kRounds);
    std::printf("ours (rows, views, getters, slot 200): %.2f ms for %ld values\n", best * 1e3, nRead);
    std::printf("peer (python3 ElementTree, fromisoformat): %.2f ms for %ld values\n", peerBest * 1e3, nPeerRead);
    std::printf("ours / peer: %.2f, median %.2f (goal: at most 0.50)\n", peerBest > 0 ? best / peerBest : 0.0,
                Median(ratios));
    SetStringAllocator(nullptr);
    vm.Unload();
    return 0;
}
