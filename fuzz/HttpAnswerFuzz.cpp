/*
 * Fuzz target: an HTTP answer as the online component reads it.  The input is split at its
 * first NUL byte: before it the status line and header lines (decoded from UTF-8), after it the
 * body's bytes.  Every reader runs on it: the status and its name, the "Location" header (and
 * its join to a request's URL, which leaves no dot segment and keeps a relative one on the
 * request's origin), the login keys, the body as text and as bytes, the body as an XML document
 * (expected status 200 and the answer's own status) and as a listing's feed (only a "feed" root
 * comes back), the error text of an unexpected status, the login's answer
 * handling, the trace's masking of the exchange, the answer's type lines and the picture check.  Invariants: a token is kept exactly when
 * the login answer succeeds and holds no control character; the body's bytes come back
 * unchanged; the masked text holds no login key's value after its "=" at a line start; a run
 * leaves no shared string and no XML object behind.
 *
 * The same header bytes also go line by line through the machine's HTTP object's checks
 * (total size, agreeing Content-Length values), with a small ceiling so that inputs reach it:
 * the ceiling is refused exactly when the lines taken would pass it, and taking every line
 * twice in a row, or again after a reset, gives the same verdict.
 */
#include "AnswerHeaders.h"
#include "Connexion.h"
#include "ConnexionSettings.h"
#include "FrameworkXml.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "FuzzXmlShop.h"
#include "HttpTables.h"
#include "HttpTraceMask.h"
#include "PictureAnswer.h"
#include "XmlManager.h"
#include "kpvmxml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" long KpVm_LiveXmlObjects();

namespace {

bool bHasControl(const WCHAR *psz)
{
    for (; psz && *psz; ++psz)
        if (*psz < 0x20 || *psz == 0x7F)
            return true;
    return false;
}

void CheckLogin(const CXHttpResponse &response)
{
    gglConnexion connexion;
    int nResult = connexion.LoginAnswer(SERVICE_CALENDAR, response);
    KP_FUZZ_CHECK((nResult != 0) == (connexion.HasToken(SERVICE_CALENDAR) != FALSE));
    KP_FUZZ_CHECK(nResult == 0 || response.GetStatusCode() == 200);
    KP_FUZZ_CHECK(nResult != 0 || connexion.GetLastErrorText() != nullptr);
    CXWideBuffer auth;
    if (nResult) {
        KP_FUZZ_CHECK(response.GetBodyKeyValue(u"Auth", auth));
        KP_FUZZ_CHECK(!bHasControl(auth.Text()));
        KP_FUZZ_CHECK(auth.Length() > 0);
        KP_FUZZ_CHECK(std::u16string(connexion.GetLastErrorText()).empty());
    }
}

/* After masking, no line of the text starts with a login key's "=" followed by anything but
 * the mask. */
void CheckMasked(const CXHttpResponse &response)
{
    CXWideBuffer body, text;
    response.GetBodyText(body);
    text.Format(u"%s\n%s", response.GetHeaderText(), body.Text() ? body.Text() : u"");
    MaskHttpSecrets(text);
    std::u16string masked(text.Text() ? text.Text() : u"");
    for (const char16_t *pszKey : {u"SID=", u"LSID=", u"Auth="}) {
        std::u16string key(pszKey);
        for (size_t at = masked.find(key); at != std::u16string::npos; at = masked.find(key, at + 1)) {
            if (at != 0 && masked[at - 1] != u'\n')
                continue;
            size_t value = at + key.size();
            size_t end = masked.find_first_of(u"\r\n", value);
            std::u16string shown = masked.substr(value, end == std::u16string::npos ? end : end - value);
            KP_FUZZ_CHECK(shown.empty() || shown == u"********");
        }
    }
}

/* The "Location" joined to a request's URL as RFC 3986 section 5.2 joins it: no "." or ".."
 * segment is left in the path, and a reference without a scheme or an authority of its own
 * stays on the request's origin. */
void CheckJoined(const WCHAR *pszLocation)
{
    static const char16_t kBase[] = u"https://h.invalid:8443/a/b/c?q";
    CXWideBuffer joined;
    ResolveLocation(kBase, pszLocation, joined);
    const std::u16string t(joined.Text() ? joined.Text() : u"");
    size_t start = t.find(u':') + 1; /* the joined address always has a scheme */
    KP_FUZZ_CHECK(start > 0);
    if (t.compare(start, 2, u"//") == 0)
        start = std::min(t.find(u'/', start + 2), t.size());
    const std::u16string path = t.substr(start, std::min(t.find_first_of(u"?#", start), t.size()) - start);
    const std::u16string segments = u"/" + path + u"/";
    KP_FUZZ_CHECK(segments.find(u"/./") == std::u16string::npos && segments.find(u"/../") == std::u16string::npos);
    std::u16string reference(pszLocation);
    reference.erase(0, std::min(reference.find_first_not_of(u" \t"), reference.size()));
    const size_t colon = reference.find_first_of(u":/?#");
    const bool bOwnScheme = colon != std::u16string::npos && colon > 0 && reference[colon] == u':';
    if (!bOwnScheme && reference.compare(0, 2, u"//") != 0)
        KP_FUZZ_CHECK(t.compare(0, 23, u"https://h.invalid:8443/") == 0);
}

/* The header bytes as the transfer hands them over: one line at a time, its LF included. */
std::vector<std::string> HeaderLines(const char *p, size_t cb)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < cb;) {
        const void *pLf = std::memchr(p + start, '\n', cb - start);
        size_t end = pLf ? size_t(static_cast<const char *>(pLf) - p) + 1 : cb;
        lines.emplace_back(p + start, end - start);
        start = end;
    }
    return lines;
}

/* The verdict of the first line refused (Taken when none is), taking each line nTimes in a row. */
EHeaderVerdict Verdict(CXAnswerHeaderCheck &check, const std::vector<std::string> &lines, int nTimes)
{
    for (const std::string &line : lines)
        for (int i = 0; i < nTimes; ++i) {
            EHeaderVerdict verdict = check.Take(line.data(), line.size());
            if (verdict != EHeaderVerdict::Taken)
                return verdict;
        }
    return EHeaderVerdict::Taken;
}

void CheckHeaderLines(const char *p, size_t cb)
{
    const std::vector<std::string> lines = HeaderLines(p, cb);
    constexpr size_t kCeiling = 2048;
    CXAnswerHeaderCheck small(kCeiling);
    size_t cbTaken = 0;
    for (const std::string &line : lines) {
        EHeaderVerdict verdict = small.Take(line.data(), line.size());
        KP_FUZZ_CHECK((verdict == EHeaderVerdict::TooLarge) == (cbTaken + line.size() > kCeiling));
        if (verdict != EHeaderVerdict::Taken)
            break;
        cbTaken += line.size();
    }
    CXAnswerHeaderCheck unlimited(SIZE_MAX);
    const EHeaderVerdict once = Verdict(unlimited, lines, 1);
    KP_FUZZ_CHECK(once != EHeaderVerdict::TooLarge);
    unlimited.Reset();
    KP_FUZZ_CHECK(Verdict(unlimited, lines, 1) == once);
    unlimited.Reset();
    KP_FUZZ_CHECK(Verdict(unlimited, lines, 2) == once);
    CXAnswerHeaderCheck exact(cb);
    KP_FUZZ_CHECK(Verdict(exact, lines, 1) == once);
}

void Run(const uint8_t *data, size_t size)
{
    const uint8_t *pNul = size ? static_cast<const uint8_t *>(std::memchr(data, 0, size)) : nullptr;
    size_t cbHeaders = pNul ? size_t(pNul - data) : size;
    CheckHeaderLines(reinterpret_cast<const char *>(data), cbHeaders);
    CXHttpResponse response;
    if (cbHeaders) {
        CXWideBuffer headers;
        headers.AssignAnsi(reinterpret_cast<const char *>(data), int(cbHeaders), CP_UTF8);
        response.SetHeaderText(headers.Text());
    }
    std::string body;
    if (pNul) {
        body.assign(reinterpret_cast<const char *>(pNul + 1), size - cbHeaders - 1);
        response.SetBodyBytes(body.data(), DWORD(body.size()), VMTYPE_BINARY);
        KP_FUZZ_CHECK(response.GetBodyBytes() == body);
    }

    int nStatus = response.GetStatusCode();
    KP_FUZZ_CHECK(HttpStatusName(nStatus) != nullptr);
    CXWideBuffer value, text;
    if (response.GetLocation(value)) {
        const WCHAR *psz = value.Text() ? value.Text() : u"";
        KP_FUZZ_CHECK(!wcschr(psz, u'\r') && !wcschr(psz, u'\n'));
        CheckJoined(psz);
    }
    for (const WCHAR *pszKey : {u"Auth", u"SID", u"LSID", u"Error"})
        response.GetBodyKeyValue(pszKey, value);
    KP_FUZZ_CHECK((response.GetBodyText(text) != FALSE) == (pNul != nullptr));

    CXHttpResponse copy(response);
    KP_FUZZ_CHECK(copy.GetBodyBytes() == response.GetBodyBytes());
    /* The type lines: each media type bare (no parameter, no blank around it, lower case); an
     * answer is typed as PNG exactly when every line names it or there is none.  A picture is
     * taken only from a 200 answer, as its body's bytes, and never without the image object
     * that decodes it (this target has none). */
    {
        const std::vector<std::u16string> types = response.GetMediaTypes();
        bool bAllPng = true;
        for (const std::u16string &type : types) {
            KP_FUZZ_CHECK(type.find(u';') == std::u16string::npos);
            KP_FUZZ_CHECK(type.empty() || (type.front() != u' ' && type.back() != u' ' && type.back() != u'\t'));
            for (char16_t c : type)
                KP_FUZZ_CHECK(c < u'A' || c > u'Z');
            bAllPng = bAllPng && type == u"image/png";
        }
        const WCHAR *pszPng = u"image/PNG";
        KP_FUZZ_CHECK((response.bTypedAs(&pszPng, 1, TRUE) != FALSE) == bAllPng);
        KP_FUZZ_CHECK((response.bTypedAs(&pszPng, 1, FALSE) != FALSE) == (bAllPng && !types.empty()));
        std::string picture;
        KP_FUZZ_CHECK(!bPictureAnswer(response, &picture));
        KP_FUZZ_CHECK(picture.empty());
        const std::string bytes = response.GetBodyBytes();
        const DWORD dwType = dwPictureTypeOfBytes(bytes.data(), bytes.size());
        KP_FUZZ_CHECK(dwType == 0 || *pszPictureMimeType(dwType) != 0);
    }
    for (int nExpected : {200, nStatus}) {
        CXError error(&gstComponentDesc);
        IXXmlDocument *pDocument = copy.GetXmlDocument(&error, nExpected);
        if (pDocument) {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR);
            pDocument->Release();
            continue;
        }
        /* The target links other components' descriptors under the same name, so the error's
         * row may not be found: the invariant is that the failure is reported. */
        KP_FUZZ_CHECK(error.GetState() != ERROR_STATE_CLEAR);
    }
    /* A listing's document: handed back only with a "feed" root and the error clear; any
     * other answer is a reported failure, never an empty feed. */
    {
        CXError error(&gstComponentDesc);
        IXXmlDocument *pFeed = copy.GetFeedDocument(&error);
        if (pFeed) {
            KP_FUZZ_CHECK(error.GetState() == ERROR_STATE_CLEAR);
            IXXmlNode *pRoot = pFeed->GetNode(0);
            KP_FUZZ_CHECK(pRoot && pRoot->GetLocalName() && std::strcmp(pRoot->GetLocalName(), "feed") == 0);
            if (pRoot)
                pRoot->Release();
            pFeed->Release();
        } else {
            KP_FUZZ_CHECK(error.GetState() != ERROR_STATE_CLEAR);
        }
    }
    CheckLogin(response);
    CheckMasked(response);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::XmlShop shop;
    if (size > (1u << 18))
        return 0;
    SetStringAllocator(&allocator);
    gpVmObjectFactory = &shop;
    Run(data, size);
    ShutdownXmlManager();
    KP_FUZZ_CHECK(KpVm_LiveXmlObjects() == 0);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
