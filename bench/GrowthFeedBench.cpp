/*
 * The feed job of the growth benchmark (driven by bench_growth, see GrowthBench.cpp):
 *   calendar-feed   an event feed of N events (title, id, gd:when, two gd:who, three links)
 *                   parsed by the stand-in machine's XML manager, put into a calendar through
 *                   ReplaceEventFeed, and every event's title, start and end and every
 *                   participant's e-mail read as the machine reads properties (Python's
 *                   ElementTree parsing the same feed and reading the same values, the times
 *                   through datetime.fromisoformat, is the peer)
 */
#include "CalendarFeedShape.h"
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

bool bPrepareFeed(const std::string &dir, long n)
{
    std::ofstream out(dir + "/feed.xml", std::ios::binary);
    out << MakeEventFeed(n);
    return static_cast<bool>(out);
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
    STLoadedCalendar loaded;
    if (!loaded.bLoad(text))
        return false;
    STReader reader;
    reader.frame.pCall = lang.CallInterface();
    lang.ClearLangLog();
    const long nRead = ReadAllEvents(reader, loaded.pCalendar, lang);
    lang.ClearLangLog();
    loaded.Release();
    ShutdownXmlManager();
    GglClearTypeIds();
    SetStringAllocator(nullptr);
    vm.Unload();
    return nRead == 5 * n;
}

const kpgrowth::STJob kJobs[] = {{"calendar-feed", bPrepareFeed, bRunFeed}};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
