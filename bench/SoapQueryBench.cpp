/*
 * Partner query benchmark: a stored query answer of 2,000 sObjects with 20 fields each, parsed
 * by SoapParseResponse on the stand-in's XML manager (built in, on pugixml), its result loaded
 * as the query result record and every field of every sObject enumerated (name and text); the
 * peer, in the same run, is Debian's python3 reading the same bytes with
 * xml.etree.ElementTree.fromstring and walking the same fields (local name and text), kept
 * running and given rounds in turn with the bench's own (GglRowReader.h's peer): this host's
 * speed changes several-fold for whole seconds, and with one side's runs all before the
 * other's, one side could meet a fast phase the other missed (the ratio swung from 0.08 to
 * 0.35 over five runs of the same build).  Each round is three runs of each side; the report
 * gives each side's best in records per second and the median of the rounds' ratios.
 *
 *   build-rel/bench/bench_soap_query
 */
#include "FrameworkXml.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "GglRowReader.h"
#include "PeerInput.h"
#include "SfRecords.h"
#include "SoapChannel.h"
#include "XmlManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kRecords = 2000;
const int kFields = 20;
/* Runs of each side in a round. */
const int kRunsPerRound = 3;

std::string MakeAnswer()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
                       "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:partner.soap.sforce.com\" "
                       "xmlns:sf=\"urn:sobject.partner.soap.sforce.com\" "
                       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><queryResponse><result>"
                       "<done>true</done><queryLocator xsi:nil=\"true\"/>";
    char buffer[160];
    for (int i = 0; i < kRecords; ++i) {
        std::snprintf(buffer, sizeof(buffer), "<records xsi:type=\"sf:sObject\"><sf:type>Account</sf:type>"
                                              "<sf:Id>001A%012d</sf:Id><sf:Id>001A%012d</sf:Id>",
                      i, i);
        text += buffer;
        /* The type and the id are fields too: 18 more make 20. */
        for (int f = 0; f < kFields - 2; ++f) {
            std::snprintf(buffer, sizeof(buffer), "<sf:Field%02d__c>value %d of record %d &amp; co</sf:Field%02d__c>", f,
                          f, i, f);
            text += buffer;
        }
        text += "</records>";
    }
    std::snprintf(buffer, sizeof(buffer), "<size>%d</size></result></queryResponse></soapenv:Body></soapenv:Envelope>",
                  kRecords);
    return text + buffer;
}

/* The best of one round's runs, in records per second. */
double OursRecordsPerSecond(const std::u16string &text)
{
    double best = 0;
    for (int run = 0; run < kRunsPerRound; ++run) {
        const auto start = std::chrono::steady_clock::now();
        CXError error(&gstComponentDesc);
        IXXmlNode *pResponse = SoapParseResponse(text.c_str(), "query", &error);
        IXXmlNode *pResult = pResponse ? pResponse->FindChildElement("result", 0) : nullptr;
        IXXmlElement *pElement =
            pResult ? SfRecordFactoryOf(GGLT_SF_RES_REQUETE)(pResult, XMLKIND_ELEMENT, nullptr, nullptr) : nullptr;
        CXSfRecord *pQuery = SfRecordOf(pElement, GGLT_SF_RES_REQUETE);
        CXXmlElementList *pRecords = pQuery ? pQuery->FindChild(kSfRecords) : nullptr;
        size_t nFields = 0, nChars = 0;
        const DWORD nCount = pRecords ? pRecords->Count() : 0;
        for (DWORD i = 0; i < nCount; ++i) {
            auto *pObject = static_cast<sfObjet *>(SfRecordOf(pRecords->At(i), GGLT_SF_OBJET));
            pObject->Enumerate([&](const char *pszName, const CXSharedString &value) {
                ++nFields;
                nChars += std::char_traits<char>::length(pszName) + size_t(value.nLength());
            });
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (nCount != DWORD(kRecords) || nFields != size_t(kRecords) * kFields || nChars == 0)
            std::fprintf(stderr, "ours read %u records, %zu fields\n", unsigned(nCount), nFields);
        if (pElement)
            pElement->Release();
        for (IXXmlNode *p : {pResult, pResponse})
            if (p)
                p->Release();
        best = std::max(best, kRecords / seconds);
    }
    return best;
}

const char *const kPeer = R"PY(
import sys, time, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
S = '{http://schemas.xmlsoap.org/soap/envelope/}'
P = '{urn:partner.soap.sforce.com}'
for line in sys.stdin:
    best = 0
    for run in range(%d):
        t = time.perf_counter()
        root = ET.fromstring(data)
        result = root.find(S + 'Body').find(P + 'queryResponse').find(P + 'result')
        n = fields = chars = 0
        for record in result.findall(P + 'records'):
            seen_id = False
            for field in record:
                name = field.tag.rsplit('}', 1)[-1]
                if name == 'Id':
                    if seen_id:
                        continue
                    seen_id = True
                fields += 1
                chars += len(name) + len(field.text or '')
            n += 1
        best = max(best, n / (time.perf_counter() - t))
    print('%%.0f' %% best, flush=True)
)PY";

} // namespace

int main()
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;

    const std::string answer = MakeAnswer();
    const std::u16string text = kpbench::Widen(answer);
    char szPeer[2048];
    std::snprintf(szPeer, sizeof(szPeer), kPeer, kRunsPerRound);
    gglbench::CXPythonPeer peer;
    if (!peer.bStart(szPeer, answer))
        std::fprintf(stderr, "note: the python3 peer did not start\n");
    double ours = 0, peerBest = 0;
    std::vector<double> ratios;
    for (int round = 0; round < gglbench::kRounds; ++round) {
        const double oursRound = OursRecordsPerSecond(text);
        ours = std::max(ours, oursRound);
        double peerRound = 0;
        if (std::sscanf(peer.Round().c_str(), "%lf", &peerRound) == 1 && peerRound > 0 && oursRound > 0) {
            peerBest = std::max(peerBest, peerRound);
            ratios.push_back(peerRound / oursRound);
        }
    }
    ShutdownXmlManager();

    std::printf("answer: %zu bytes, %d sObjects of %d fields\n", answer.size(), kRecords, kFields);
    std::printf("%d rounds alternating with the peer, %d runs of each side a round; best of each side, and the "
                "median of the rounds' time ratios:\n",
                gglbench::kRounds, kRunsPerRound);
    std::printf("ours (SoapParseResponse + query result + every field): %.0f records/s\n", ours);
    std::printf("peer (python3 xml.etree, the same fields):              %.0f records/s\n", peerBest);
    std::printf("time ratio ours/peer: %.2f, median %.2f (goal at most 0.50)\n", ours > 0 ? peerBest / ours : 0.0,
                gglbench::Median(ratios));
    return 0;
}
