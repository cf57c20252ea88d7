/*
 * Photo feed benchmark: a generated photo feed of 1,000 photos (title, id, size, 64-bit time
 * stamp, a media group with its content and three thumbnails, EXIF tags) loaded from text (the
 * machine's XmlParseText, the photo feed's elements), then every title, size and time stamp,
 * every EXIF real (f-stop, exposure, focal length) and 64-bit ISO and every thumbnail URL read
 * as the machine reads properties: the type's row found by member number, the object getters'
 * EXIF and media-group objects taken from the machine's result log, the thumbnails' array view,
 * each value handed to the machine's call interface at slot 200.  The peer, in the same run, is
 * Debian's python3 with xml.etree.ElementTree: ElementTree.fromstring, then the same values
 * (int() and float() of the texts), kept running and given rounds in turn with the bench's own
 * (GglRowReader.h).  Two figures: the load and the reads together (a new feed per pass, its
 * release timed as the peer's tree's is), and the reads alone on a loaded feed, the peer's on
 * a parsed tree; the goal is at most half the peer's time for the reads.
 *
 *   build-rel/bench/bench_photo_feed
 */
#include "FrameworkXml.h"
#include "GglRowReader.h"
#include "GglTypeNames.h"
#include "GglTypeRegistry.h"
#include "MediaElements.h"
#include "PhotoElements.h"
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
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace gglbench;

const int kPhotos = 1000;
/* Passes of the load and reads together in each round (each side). */
const int kLoadPasses = 3;

/* Member numbers of the declaration tables. */
enum : DWORD {
    kPhotoTitleMember = 0xF0,
    kPhotoExif = 0xF9,
    kPhotoMedia = 0xFA,
    kPhotoSizeMember = 0xFC,
    kPhotoTimestamp = 0xFD,
    kExifExposureMember = 0x173,
    kExifFocalMember = 0x175,
    kExifFstopMember = 0x176,
    kExifIsoMember = 0x178,
    kMediaThumbnails = 0x186,
    kThumbnailUrl = 0x188,
};

std::string MakeFeed()
{
    std::string feed = "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gphoto='http://schemas.google.com/photos/2007' "
                       "xmlns:media='http://search.yahoo.com/mrss/' "
                       "xmlns:exif='http://schemas.google.com/photos/exif/2007'>";
    char buffer[2048];
    for (int i = 0; i < kPhotos; ++i) {
        std::snprintf(buffer, sizeof(buffer),
                      "<entry><id>http://h/photo/p%d</id><title type='text'>IMG_%04d.JPG</title>"
                      "<gphoto:id>%d</gphoto:id><gphoto:albumid>77</gphoto:albumid><gphoto:width>3264</gphoto:width>"
                      "<gphoto:height>2448</gphoto:height><gphoto:size>%d</gphoto:size>"
                      "<gphoto:timestamp>%lld</gphoto:timestamp>"
                      "<link rel='edit' href='http://h/photo/p%d/1'/>"
                      "<media:group><media:content url='http://h/img/p%d.jpg' type='image/jpeg' height='2448' "
                      "width='3264'/><media:credit>Ann</media:credit><media:keywords>a, b</media:keywords>"
                      "<media:thumbnail url='http://h/img/s72/p%d.jpg' height='54' width='72'/>"
                      "<media:thumbnail url='http://h/img/s144/p%d.jpg' height='108' width='144'/>"
                      "<media:thumbnail url='http://h/img/s288/p%d.jpg' height='216' width='288'/></media:group>"
                      "<exif:tags><exif:fstop>%d.%d</exif:fstop><exif:make>Canon</exif:make>"
                      "<exif:model>EOS</exif:model><exif:exposure>0.00%d</exif:exposure>"
                      "<exif:flash>false</exif:flash><exif:focallength>%d.0</exif:focallength>"
                      "<exif:iso>%d</exif:iso><exif:time>%lld</exif:time></exif:tags></entry>",
                      i, i, i, 1000000 + i * 37, 1262304000000LL + i * 60000LL, i, i, i, i, i, 2 + i % 9,
                      i % 10, 1 + i % 9, 18 + i % 50, 100 * (1 + i % 16), 1262304000000LL + i * 60000LL);
        feed += buffer;
    }
    return feed + "</feed>";
}

/* An object getter's object: the machine's result log holds the handed-over reference. */
IXLangVmFacing *ObjectOf(STReader &reader, KpVmLangControl &lang, DWORD dwMember, void *pNative)
{
    const STPropertyRow *pRow = PropertyRow(dwMember);
    if (!pRow || !pRow->pfnGetObject)
        return nullptr;
    lang.ClearLangLog();
    if (!pRow->pfnGetObject(pNative, &reader.frame, &reader.error))
        return nullptr;
    STVmLangResult result{};
    if (lang.GetResultLog(&result, 1) != 1)
        return nullptr;
    IXLangVmFacing *pObject = nullptr;
    std::memcpy(&pObject, result.ab, sizeof(pObject));
    return pObject;
}

/* Set when an item of the thumbnails' view came without its machine object (the photo types
 * do not yet hand their language object to the element base): the thumbnail is then taken from
 * the group's own children, and the report says so. */
bool gbThumbnailFallback = false;

void *ThumbnailOfGroup(void *pGroupNative, int k)
{
    gbThumbnailFallback = true;
    auto *pGroup = dynamic_cast<gglGroupeMedia *>(static_cast<CXLanguageObjectBase *>(pGroupNative));
    IXXmlElement *pChild = pGroup ? pGroup->GetChild(kMediaThumbnail, k) : nullptr;
    auto *pThumbnail = pChild ? dynamic_cast<gglVignette *>(pChild->GetOuter()) : nullptr;
    return pThumbnail ? static_cast<CXLanguageObjectBase *>(pThumbnail) : nullptr;
}

/* One pass over the feed: the count of values read (10 per photo when all is there). */
__attribute__((noinline)) long ReadAll(STReader &reader, CXXmlComplexElement *pFeed, KpVmLangControl &lang)
{
    long nRead = 0;
    for (int i = 0;; ++i) {
        IXXmlElement *pEntry = pFeed->GetChild(kPhotoEntry, i);
        if (!pEntry)
            break;
        auto *pPhoto = static_cast<gglPhoto *>(pEntry->GetOuter());
        void *pNative = static_cast<CXLanguageObjectBase *>(pPhoto);
        nRead += reader.Get(kPhotoTitleMember, pNative) != 0;
        nRead += reader.Get(kPhotoSizeMember, pNative) != 0;
        nRead += reader.Get(kPhotoTimestamp, pNative) != 0;
        if (IXLangVmFacing *pExif = ObjectOf(reader, lang, kPhotoExif, pNative)) {
            for (DWORD dwMember : {kExifFstopMember, kExifExposureMember, kExifFocalMember, kExifIsoMember})
                nRead += reader.Get(dwMember, pExif->NativeObject()) != 0;
            pExif->Release();
        }
        if (IXLangVmFacing *pMedia = ObjectOf(reader, lang, kPhotoMedia, pNative)) {
            IXVmArrayItems *pThumbnails = reader.View(kMediaThumbnails, pMedia->NativeObject());
            const int nCount = pThumbnails ? pThumbnails->Count() : 0;
            for (int k = 0; k < nCount; ++k) {
                IXLangVmFacing *pThumbnail = nullptr;
                void *pThumbnailNative = NativeAt(pThumbnails, k, &pThumbnail);
                if (!pThumbnailNative)
                    pThumbnailNative = ThumbnailOfGroup(pMedia->NativeObject(), k);
                if (pThumbnailNative)
                    nRead += reader.Get(kThumbnailUrl, pThumbnailNative) != 0;
                if (pThumbnail)
                    pThumbnail->Release();
            }
            if (pThumbnails)
                pThumbnails->Release();
            pMedia->Release();
        }
        /* The next photo's first object read clears the log before its call. */
    }
    lang.ClearLangLog();
    return nRead;
}

/* Load and Release stay out of line so that a profile can be gathered on them alone
 * (callgrind --toggle-collect='*STLoaded::Load*' --toggle-collect='*STLoaded::Release*'). */
struct STLoaded {
    IXXmlDocument *pDoc = nullptr;
    IXXmlNode *pRoot = nullptr;
    IXXmlElement *pFeed = nullptr;
    ~STLoaded() { Release(); }
    __attribute__((noinline)) void Release()
    {
        if (pFeed)
            pFeed->Release();
        if (pRoot)
            pRoot->Release();
        if (pDoc)
            pDoc->Release();
        pFeed = nullptr;
        pRoot = nullptr;
        pDoc = nullptr;
    }
    __attribute__((noinline)) bool Load(const std::u16string &text)
    {
        pDoc = XmlParseText(text.c_str());
        pRoot = pDoc ? pDoc->GetNode(0) : nullptr;
        pFeed = pRoot ? PhotoFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed") : nullptr;
        return pFeed != nullptr;
    }
};

const char *const kPeer = R"PY(
import sys, time, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
A = '{http://www.w3.org/2005/Atom}'
G = '{http://schemas.google.com/photos/2007}'
M = '{http://search.yahoo.com/mrss/}'
X = '{http://schemas.google.com/photos/exif/2007}'
def read(root):
    n = 0
    for e in root.iter(A + 'entry'):
        e.find(A + 'title').text
        int(e.find(G + 'size').text)
        int(e.find(G + 'timestamp').text)
        x = e.find(X + 'tags')
        float(x.find(X + 'fstop').text)
        float(x.find(X + 'exposure').text)
        float(x.find(X + 'focallength').text)
        int(x.find(X + 'iso').text)
        n += 7
        for t in e.find(M + 'group').findall(M + 'thumbnail'):
            t.get('url')
            n += 1
    return n
root = ET.fromstring(data)
for line in sys.stdin:
    both = reads = None
    for run in range(3):
        t = time.perf_counter()
        n = read(ET.fromstring(data))
        elapsed = time.perf_counter() - t
        both = elapsed if both is None else min(both, elapsed)
    for run in range(int(sys.argv[2])):
        t = time.perf_counter()
        n = read(root)
        elapsed = time.perf_counter() - t
        reads = elapsed if reads is None else min(reads, elapsed)
    print('%.6f %.6f %d' % (both, reads, n), flush=True)
)PY";

} // namespace

int main()
{
    KpVmControl vm;
    KpVmLangControl lang;
    if (!bBindMachine(vm, lang))
        return 1;
    for (int n : {int(GGLT_ALBUM), int(GGLT_PHOTO), int(GGLT_COMMENTAIRE), int(GGLT_TAG_EXIF), int(GGLT_CONTENU_MEDIA),
                  int(GGLT_GROUPE_MEDIA), int(GGLT_VIGNETTE), int(GGLT_TAG), int(GGLT_AUTEUR)})
        if (const STTypeDefRow *pType = pGglTypeDef(n))
            pType->pfnStoreId(DWORD(7000 + n));

    const std::string feed = MakeFeed();
    const std::u16string text = Widen(feed);
    STReader reader;
    reader.frame.pCall = lang.CallInterface();
    CXPythonPeer peer;
    if (!peer.bStart(kPeer, feed))
        std::fprintf(stderr, "note: the python3 peer did not start\n");

    /* Rounds alternating with the peer's: the load and the reads together (a new feed each
     * pass, its release included, as the peer's tree is released inside its timing), then the
     * reads alone on one loaded feed. */
    STLoaded loaded;
    if (!loaded.Load(text)) {
        std::fprintf(stderr, "the feed did not load\n");
        return 1;
    }
    double both = 0, reads = 0, peerBoth = 0, peerReads = 0;
    std::vector<double> bothRatios, readRatios;
    long nRead = 0, nPeerRead = 0;
    for (int round = 0; round < kRounds; ++round) {
        double roundBoth = 0;
        for (int run = 0; run < kLoadPasses; ++run) {
            const auto start = std::chrono::steady_clock::now();
            {
                STLoaded fresh;
                if (!fresh.Load(text)) {
                    std::fprintf(stderr, "the feed did not load\n");
                    return 1;
                }
                nRead = ReadAll(reader, fresh.pFeed->GetOuter(), lang);
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            roundBoth = run == 0 ? seconds : std::min(roundBoth, seconds);
        }
        const double roundReads = BestPass([&] { nRead = ReadAll(reader, loaded.pFeed->GetOuter(), lang); });
        double peerRoundBoth = 0, peerRoundReads = 0;
        if (std::sscanf(peer.Round().c_str(), "%lf %lf %ld", &peerRoundBoth, &peerRoundReads, &nPeerRead) != 3)
            peerRoundBoth = peerRoundReads = 0;
        both = round == 0 ? roundBoth : std::min(both, roundBoth);
        reads = round == 0 ? roundReads : std::min(reads, roundReads);
        if (peerRoundBoth > 0 && peerRoundReads > 0) {
            peerBoth = peerBoth > 0 ? std::min(peerBoth, peerRoundBoth) : peerRoundBoth;
            peerReads = peerReads > 0 ? std::min(peerReads, peerRoundReads) : peerRoundReads;
            bothRatios.push_back(roundBoth / peerRoundBoth);
            readRatios.push_back(roundReads / peerRoundReads);
        }
    }
    lang.ClearLangLog();
    loaded.Release();
    ShutdownXmlManager();
    GglClearTypeIds();

    std::printf("feed: %zu bytes, %d photos, %ld values read (peer %ld)\n", feed.size(), kPhotos, nRead, nPeerRead);
    if (gbThumbnailFallback)
        std::printf("note: thumbnail view items carry no machine object; read from the media group's children\n");
    std::printf("%d rounds alternating with the peer (python3 ElementTree); best round of each side, and the median "
                "of the rounds' ratios:\n",
                kRounds);
    std::printf("load and reads: ours %.2f ms, peer %.2f ms, ours / peer %.2f, median %.2f\n", both * 1e3,
                peerBoth * 1e3, peerBoth > 0 ? both / peerBoth : 0.0, Median(bothRatios));
    std::printf("reads alone:    ours %.2f ms, peer %.2f ms, ours / peer %.2f, median %.2f (goal: at most 0.50)\n",
                reads * 1e3, peerReads * 1e3, peerReads > 0 ? reads / peerReads : 0.0, Median(readRatios));
    SetStringAllocator(nullptr);
    vm.Unload();
    return 0;
}
