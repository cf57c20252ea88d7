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
#include "CalendarFeedShape.h"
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

const long kEvents = 5000;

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

    const std::string feed = MakeEventFeed(kEvents);
    const std::u16string text = Widen(feed);

    /* The load, timed on its own. */
    const auto loadStart = std::chrono::steady_clock::now();
    STLoadedCalendar loaded;
    if (!loaded.bLoad(text)) {
        std::fprintf(stderr, "the feed did not load\n");
        return 1;
    }
    gglAgenda *pCalendar = loaded.pCalendar;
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
        const double roundBest = BestPass([&] { nRead = ReadAllEvents(reader, pCalendar, lang); });
        best = round == 0 ? roundBest : std::min(best, roundBest);
        double peerRound = 0;
        if (std::sscanf(peer.Round().c_str(), "%lf %ld", &peerRound, &nPeerRead) == 2 && peerRound > 0) {
            peerBest = peerBest > 0 ? std::min(peerBest, peerRound) : peerRound;
            ratios.push_back(roundBest / peerRound);
        }
    }
    lang.ClearLangLog();
    loaded.Release();
    ShutdownXmlManager();
    GglClearTypeIds();

    std::printf("feed: %zu bytes, %ld events\n", feed.size(), kEvents);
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
