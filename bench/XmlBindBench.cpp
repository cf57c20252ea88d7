/*
 * Binding benchmark: a 5 MB feed of 2000 entries (title, id, published date, 3 links, 2
 * categories, an author, content) parsed by the component's XmlParseText on the stand-in's XML
 * manager (built in, on pugixml), loaded into test entry classes with every date read; the peer,
 * in the same run, is Debian's python3 parsing the same bytes with xml.etree.ElementTree
 * .fromstring, walking the same fields and reading each date with datetime.fromisoformat.  Both
 * report entries per second (the best pass of at least five and of at least a second of passes,
 * start-up excluded), by the clock and by the thread's CPU time: on a loaded machine the clock
 * also counts the time the other programs had the processor, which the CPU time leaves out.
 * The two take turns, three rounds each, and each side's best pass of all its rounds counts:
 * the shared machine's load changes from second to second, and one round each let a quiet
 * moment fall to one side only.
 *
 *   build-rel/bench/bench_xml_bind
 */
#include "FrameworkXml.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglAuteur.h"
#include "PeerInput.h"
#include "XmlManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class BenchEntry final : public CXXmlComplexElement {
public:
    BenchEntry();
    PFN_XML_FACTORY GetFactory() const override;
};
const gstChildDef kEntryRows[] = {
    {"title", XmlTextConstructFactory, 0}, {"id", XmlStringFactory, 0},       {"published", XmlDateTimeFactory, 0},
    {"link", XmlLinkFactory, 0},           {"category", XmlCategoryFactory, 0}, {"author", XmlAuteurFactory, 0},
    {"content", XmlContentFactory, 0},
};
IXXmlElement *BenchEntryFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<BenchEntry>(n, k, o, psz);
}
BenchEntry::BenchEntry() : CXXmlComplexElement(kEntryRows, sizeof(kEntryRows) / sizeof(kEntryRows[0])) {}
PFN_XML_FACTORY BenchEntry::GetFactory() const { return BenchEntryFactory; }

class BenchFeed final : public CXXmlComplexElement {
public:
    BenchFeed();
    PFN_XML_FACTORY GetFactory() const override;
};
const gstChildDef kFeedRows[] = {{"entry", BenchEntryFactory, 0}};
IXXmlElement *BenchFeedFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return XmlMakeComplex<BenchFeed>(n, k, o, psz);
}
BenchFeed::BenchFeed() : CXXmlComplexElement(kFeedRows, 1) {}
PFN_XML_FACTORY BenchFeed::GetFactory() const { return BenchFeedFactory; }

const int kEntries = 2000;

std::string MakeFeed()
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom'>";
    const std::string filler(2200, 'x');
    char buffer[512];
    for (int i = 0; i < kEntries; ++i) {
        std::snprintf(buffer, sizeof(buffer),
                      "<entry><title type='text'>Entry %d</title><id>urn:e:%d</id>"
                      "<published>2010-%02d-%02dT10:20:30.%03d+02:00</published>"
                      "<link rel='self' href='u%d'/><link rel='edit' href='e%d'/><link rel='alternate' href='a%d'/>"
                      "<category scheme='s' term='t%d'/><category scheme='s2' term='u%d' label='l'/>"
                      "<author><name>N%d</name><email>n%d@x</email></author><content type='text'>",
                      i, i, i % 12 + 1, i % 28 + 1, i % 1000, i, i, i, i, i, i, i);
        feed += buffer;
        feed += filler;
        feed += "</content></entry>";
    }
    return feed + "</feed>";
}

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/* Entries per second by the clock and by CPU time (the best pass of each). */
struct STRates {
    double wall = 0;
    double cpu = 0;
};

__attribute__((noinline)) STRates OursEntriesPerSecond(const std::u16string &text)
{
    STRates best;
    double total = 0;
    for (int run = 0; run < 5 || (total < 1.0 && run < 100); ++run) {
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        IXXmlDocument *pDoc = XmlParseText(text.c_str());
        IXXmlNode *pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
        IXXmlElement *pFeed = pRoot ? BenchFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
        uint64_t nCheck = 0;
        int nRead = 0;
        for (int i = 0; pFeed; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild("entry", i);
            if (!pEntry)
                break;
            IXXmlElement *pDate = pEntry->GetChild("published", 0);
            CXXmlNodeInfo info{};
            pDate->QueryClass(&info);
            nCheck += static_cast<CXXmlDateTimeElement *>(info.apSlots[XMLCLASS_DATETIME])->m_value.dwMilliseconds;
            ++nRead;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = CpuSeconds() - cpuStart;
        total += seconds;
        if (nRead != kEntries || nCheck == 0)
            std::fprintf(stderr, "ours read %d entries\n", nRead);
        if (pFeed)
            pFeed->Release();
        if (pRoot)
            pRoot->Release();
        if (pDoc)
            pDoc->Release();
        best.wall = std::max(best.wall, kEntries / seconds);
        best.cpu = std::max(best.cpu, kEntries / cpuSeconds);
    }
    return best;
}

const char *const kPeer = R"PY(
import sys, time, datetime, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
A = '{http://www.w3.org/2005/Atom}'
best = cpu_best = total = 0
run = 0
while run < 5 or (total < 1.0 and run < 100):
    run += 1
    t = time.perf_counter()
    c = time.thread_time()
    root = ET.fromstring(data)
    n = 0
    for e in root.iter(A + 'entry'):
        e.find(A + 'title').text; e.find(A + 'id').text
        datetime.datetime.fromisoformat(e.find(A + 'published').text)
        [l.get('href') for l in e.findall(A + 'link')]
        [c.get('term') for c in e.findall(A + 'category')]
        a = e.find(A + 'author'); a.find(A + 'name').text; a.find(A + 'email').text
        e.find(A + 'content').text
        n += 1
    total += time.perf_counter() - t
    best = max(best, n / (time.perf_counter() - t))
    cpu_best = max(cpu_best, n / (time.thread_time() - c))
print('%.0f %.0f' % (best, cpu_best))
)PY";

} // namespace

int main()
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;

    const std::string feed = MakeFeed();
    const std::u16string text = kpbench::Widen(feed);
    STRates ours;
    STRates peer;
    for (int round = 0; round < 3; ++round) {
        const STRates oursRound = OursEntriesPerSecond(text);
        ours.wall = std::max(ours.wall, oursRound.wall);
        ours.cpu = std::max(ours.cpu, oursRound.cpu);
        const std::vector<double> figures = kpbench::RunPeerOnce(kPeer, feed, 2);
        peer.wall = std::max(peer.wall, figures[0]);
        peer.cpu = std::max(peer.cpu, figures[1]);
    }
    ShutdownXmlManager();

    std::printf("feed: %zu bytes, %d entries\n", feed.size(), kEntries);
    std::printf("ours (XmlParseText + element load + dates): %.0f entries/s (CPU time: %.0f)\n", ours.wall, ours.cpu);
    std::printf("peer (python3 xml.etree + fromisoformat):   %.0f entries/s (CPU time: %.0f)\n", peer.wall, peer.cpu);
    std::printf("ratio: %.2f (CPU time: %.2f)\n", peer.wall > 0 ? ours.wall / peer.wall : 0.0,
                peer.cpu > 0 ? ours.cpu / peer.cpu : 0.0);
    return 0;
}
