/*
 * The connection's settings and URL rules (see ConnexionSettings.h).
 */
#include "ConnexionSettings.h"

#include "kpcrt.h"

#include <algorithm>
#include <vector>

const WCHAR gszGglSettingsKey[] = u"Software\\Orsolan\\Corvan Mobile\\18.0\\KP180GGL";

namespace {

typedef std::u16string Text;

// Filled by ParseUrl and compared by the origin and host checks. When ParseUrl returns false the
// parts may be only partly filled and must not be used.
struct STUrlParts {
    Text scheme; /* lower case */
    Text host;   /* lower case, brackets kept for IPv6 */
    // Stays -1 when the URL names no port and the scheme is neither http nor https.
    int nPort = -1;
    // Set by the mere presence of "@" in the authority, even with nothing before it.
    bool bUserInfo = false;
    Text authority; /* as written */
    Text path;      /* from the first "/" after the authority, query and fragment included */
};

// Folds only A to Z, independent of the locale; other characters pass unchanged.
Text Lower(const Text &s)
{
    Text out(s);
    for (char16_t &c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return out;
}

int DefaultPort(const Text &scheme) { return scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1; }

/* "host[:port]" (or "[v6]:port") into host and port; false when the port is not a number. */
bool SplitHostPort(const Text &hostPort, const Text &scheme, Text &host, int &nPort)
{
    // npos means that no port is written. For a bracketed IPv6 host the search must skip the
    // colons inside the brackets, so only one directly after "]" counts.
    size_t colon = Text::npos;
    if (!hostPort.empty() && hostPort[0] == u'[') {
        size_t close = hostPort.find(u']');
        if (close == Text::npos)
            return false;
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != u':')
                return false;
            colon = close + 1;
        }
    } else {
        colon = hostPort.find(u':');
    }
    host = Lower(hostPort.substr(0, colon));
    nPort = DefaultPort(scheme);
    // A bare "host:" is accepted like "host" and keeps the scheme's default port.
    if (colon == Text::npos || colon + 1 == hostPort.size())
        return !host.empty();
    long n = 0;
    for (size_t i = colon + 1; i < hostPort.size(); ++i) {
        // The bound is tested before each further digit, so n never exceeds 655359 and cannot
        // overflow however long the digits run. A value such as 70000 gets through the loop and is
        // refused by the last check.
        if (hostPort[i] < u'0' || hostPort[i] > u'9' || n > 65535)
            return false;
        n = n * 10 + (hostPort[i] - u'0');
    }
    nPort = int(n);
    return !host.empty() && n <= 65535;
}

bool ParseUrl(const WCHAR *pszUrl, STUrlParts &parts)
{
    if (!pszUrl)
        return false;
    Text url(pszUrl);
    size_t sep = url.find(u"://");
    if (sep == Text::npos || sep == 0)
        return false;
    // A scheme starts with a letter; digits, "+", "-" and "." are allowed from the second
    // character on. This also refuses a relative path whose query happens to contain "://".
    for (size_t i = 0; i < sep; ++i) {
        char16_t c = url[i];
        bool bOk = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (i && ((c >= u'0' && c <= u'9') ||
                                                                                 c == u'+' || c == u'-' || c == u'.'));
        if (!bOk)
            return false;
    }
    parts.scheme = Lower(url.substr(0, sep));
    size_t start = sep + 3;
    // The authority ends at the first "/", "?" or "#", so an "@" or ":" later in the path or query
    // is not taken for userinfo or a port.
    size_t end = url.find_first_of(u"/?#", start);
    if (end == Text::npos)
        end = url.size();
    parts.authority = url.substr(start, end - start);
    parts.path = url.substr(end);
    Text hostPort = parts.authority;
    // The userinfo is cut off before the port is looked for; otherwise the colon in "user:pw@host"
    // would be taken for the port separator. The last "@" counts, so everything before it is
    // userinfo.
    size_t at = hostPort.rfind(u'@');
    parts.bUserInfo = at != Text::npos;
    if (parts.bUserInfo)
        hostPort = hostPort.substr(at + 1);
    return SplitHostPort(hostPort, parts.scheme, parts.host, parts.nPort);
}

// The common gate of the login and token rules. parts is meaningful to the caller only when this
// returns true.
bool bHttpsWithoutUserInfo(const WCHAR *pszUrl, STUrlParts &parts)
{
    return ParseUrl(pszUrl, parts) && parts.scheme == u"https" && !parts.bUserInfo;
}

/* Is host:port one of the ";"-separated entries (blanks around entries ignored)? */
bool bListedHost(const Text &list, const STUrlParts &target)
{
    size_t from = 0;
    // The last entry sets from to size + 1, which ends the loop. An empty list gives one blank
    // entry, which matches nothing.
    while (from <= list.size()) {
        size_t semi = list.find(u';', from);
        if (semi == Text::npos)
            semi = list.size();
        Text entry = list.substr(from, semi - from);
        size_t first = entry.find_first_not_of(u" \t");
        size_t last = entry.find_last_not_of(u" \t");
        Text host;
        int nPort = -1;
        // Entries carry no scheme and are read as https, so "host" means port 443 and "host:8443"
        // matches that port alone. A malformed entry is skipped and the rest of the list still
        // counts.
        if (first != Text::npos && SplitHostPort(entry.substr(first, last - first + 1), u"https", host, nPort) &&
            host == target.host && nPort == target.nPort)
            return true;
        from = semi + 1;
    }
    return false;
}

/* The base without its trailing "/" characters. */
void TrimSlashes(CXWideBuffer &text)
{
    int n = text.Length();
    while (n > 0 && text.CharAt(n - 1) == u'/')
        --n;
    if (n != text.Length())
        text.AssignN(text.Text(), n);
}

} // namespace

// host and nPort are written only on success; the host comes back in lower case, with the port
// filled in when the URL names none.
bool bHttpsHostPort(const WCHAR *pszUrl, std::u16string &host, int &nPort)
{
    STUrlParts parts;
    if (!bHttpsWithoutUserInfo(pszUrl, parts))
        return false;
    host = parts.host;
    nPort = parts.nPort;
    return true;
}

// Works like bListedHost but also accepts "*.domain" entries, and checks the URL itself first: it
// must be https without userinfo.
bool bHostInList(const WCHAR *pszList, const WCHAR *pszUrl)
{
    STUrlParts target;
    if (!pszList || !bHttpsWithoutUserInfo(pszUrl, target))
        return false;
    const Text list(pszList);
    size_t from = 0;
    while (from <= list.size()) {
        size_t semi = list.find(u';', from);
        if (semi == Text::npos)
            semi = list.size();
        Text entry = list.substr(from, semi - from);
        // Advanced before the tests below, because their continue statements would otherwise read
        // the same entry for ever.
        from = semi + 1;
        size_t first = entry.find_first_not_of(u" \t");
        size_t last = entry.find_last_not_of(u" \t");
        if (first == Text::npos)
            continue;
        entry = entry.substr(first, last - first + 1);
        const bool bWildcard = entry.size() > 2 && entry[0] == u'*' && entry[1] == u'.';
        Text host;
        int nPort = -1;
        // Only the "*" is removed and the dot stays. "*.example.com" becomes ".example.com", which
        // matches "a.example.com" but neither "example.com", being too short, nor "myexample.com",
        // lacking the dot.
        if (!SplitHostPort(bWildcard ? entry.substr(1) : entry, u"https", host, nPort) || nPort != target.nPort)
            continue;
        /* host is ".domain" for a wildcard: the target must end with it and have a label before. */
        if (bWildcard ? target.host.size() > host.size() &&
                            target.host.compare(target.host.size() - host.size(), host.size(), host) == 0
                      : host == target.host)
            return true;
    }
    return false;
}

std::string Utf8Of(const WCHAR *pszText)
{
    if (!pszText || !*pszText)
        return std::string();
    // A length of -1 makes the count include the terminating null, so 1 means no text and 0 a
    // failed conversion. Both give an empty string.
    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string out(size_t(cb), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pszText, -1, &out[0], cb, nullptr, nullptr);
    // Drops the terminating null that the conversion wrote, so that size() counts the text bytes
    // only.
    out.resize(size_t(cb - 1));
    return out;
}

// Reads one text value from the machine-wide key. FALSE covers a missing key or value, a wrong
// type or size, and an empty text; out is cleared first, so it never keeps an earlier setting.
BOOL bGglSetting(const WCHAR *pszName, CXWideBuffer &out)
{
    out.Assign(u"");
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, gszGglSettingsKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return FALSE;
    DWORD dwType = 0, cb = 0;
    LONG nStatus = RegQueryValueExW(hKey, pszName, nullptr, &dwType, nullptr, &cb);
    // Only plain REG_SZ values of 2 to 65536 bytes are taken; this bounds the buffer allocated
    // below.
    if (nStatus != ERROR_SUCCESS || dwType != REG_SZ || cb < sizeof(WCHAR) || cb > 65536) {
        RegCloseKey(hKey);
        return FALSE;
    }
    // The registry does not guarantee a stored terminator, so the buffer has one character more
    // than the value and its last one is set to 0 after the read. With cb = 10 that makes 6
    // characters.
    std::vector<WCHAR> buffer(cb / sizeof(WCHAR) + 1, 0);
    // cb still holds the size from the first query and is the limit for this one. A value that has
    // grown in between makes the call fail instead of overrunning the buffer.
    nStatus = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE *>(buffer.data()), &cb);
    RegCloseKey(hKey);
    if (nStatus != ERROR_SUCCESS)
        return FALSE;
    buffer.back() = 0;
    out.Assign(buffer.data());
    return out.IsEmpty() ? FALSE : TRUE;
}

// The base is returned without trailing slashes, so a path starting with "/" can be appended
// directly. For a service outside 1 to 5 the registry is not read and out stays as it was.
BOOL bServiceBaseUrl(int nService, CXWideBuffer &out)
{
    CXWideBuffer name;
    name.Format(u"BaseUrl%d", nService);
    if (nService < 1 || nService > 5 || !bGglSetting(name.Text(), out))
        return FALSE;
    TrimSlashes(out);
    return TRUE;
}

// Without a configured base the result is just pszPath, which for a path starting with "/" is no
// absolute URL and is refused by ParseUrl. pszPath must not be null.
std::u16string ServiceUrl(int nService, const WCHAR *pszPath)
{
    CXWideBuffer base;
    std::u16string url;
    if (bServiceBaseUrl(nService, base) && base.Text())
        url = base.Text();
    while (!url.empty() && url.back() == u'/')
        url.pop_back();
    return url + pszPath;
}

BOOL bLoginUrl(CXWideBuffer &out)
{
    CXWideBuffer base;
    STUrlParts parts;
    if (!bGglSetting(u"LoginBaseUrl", base) || !bHttpsWithoutUserInfo(base.Text(), parts))
        return FALSE;
    TrimSlashes(base);
    out.AssignConcat3(base.Text(), u"/accounts/ClientLogin", u"");
    return TRUE;
}

// Two ways to pass: the host and port of the service's own base, or an entry in the service's host
// list. The settings are read again on each call, and paths are not compared.
bool bTokenAllowed(int nService, const WCHAR *pszUrl)
{
    STUrlParts target;
    if (!bHttpsWithoutUserInfo(pszUrl, target))
        return false;
    CXWideBuffer base;
    STUrlParts origin;
    // The base must itself be https without userinfo to count; comparing host and port is then
    // enough, since both schemes are known to be https.
    if (bServiceBaseUrl(nService, base) && bHttpsWithoutUserInfo(base.Text(), origin) && origin.host == target.host &&
        origin.nPort == target.nPort)
        return true;
    CXWideBuffer name, hosts;
    name.Format(u"TokenHosts%d", nService);
    // The range test comes first, so no value is read for a service index without a setting.
    return nService >= 1 && nService <= 5 && bGglSetting(name.Text(), hosts) && bListedHost(hosts.Text(), target);
}

bool bSameOrigin(const WCHAR *pszUrl1, const WCHAR *pszUrl2)
{
    STUrlParts a, b;
    // Only the presence of userinfo is compared, not its text. A redirection that adds or drops it
    // therefore counts as leaving the origin.
    return ParseUrl(pszUrl1, a) && ParseUrl(pszUrl2, b) && a.scheme == b.scheme && a.host == b.host &&
           a.nPort == b.nPort && a.bUserInfo == b.bUserInfo;
}

namespace {

/* A URI reference split as RFC 3986 appendix B splits it; each part remembers whether it was
 * there at all, since an empty query ("?") differs from none. */
struct STReference {
    Text scheme, authority, path, query, fragment;
    bool bScheme = false, bAuthority = false, bQuery = false, bFragment = false;
};

bool bSchemeText(const Text &s)
{
    if (s.empty() || !((s[0] >= u'a' && s[0] <= u'z') || (s[0] >= u'A' && s[0] <= u'Z')))
        return false;
    for (char16_t c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
              c == u'-' || c == u'.'))
            return false;
    return true;
}

/* reference := [ scheme ":" ] [ "//" authority ] path [ "?" query ] [ "#" fragment ]
 * A first segment holding ":" whose text before it is no scheme stays part of the path. */
STReference SplitReference(const Text &text)
{
    STReference r;
    size_t i = 0;
    // The colon ends a scheme only if it comes before any "/", "?" or "#". In "a/b:c" the slash is
    // found first, so the whole text is a path.
    const size_t colon = text.find_first_of(u":/?#");
    if (colon != Text::npos && text[colon] == u':' && bSchemeText(text.substr(0, colon))) {
        r.bScheme = true;
        r.scheme = text.substr(0, colon);
        i = colon + 1;
    }
    if (text.compare(i, 2, u"//") == 0) {
        // find_first_of returns npos, the largest size_t, when no delimiter follows; min turns
        // that into the end of the text. The path and query below use the same trick.
        const size_t end = std::min(text.find_first_of(u"/?#", i + 2), text.size());
        r.bAuthority = true;
        r.authority = text.substr(i + 2, end - i - 2);
        i = end;
    }
    const size_t pathEnd = std::min(text.find_first_of(u"?#", i), text.size());
    r.path = text.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < text.size() && text[i] == u'?') {
        const size_t end = std::min(text.find(u'#', i), text.size());
        r.bQuery = true;
        r.query = text.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < text.size() && text[i] == u'#') {
        r.bFragment = true;
        r.fragment = text.substr(i + 1);
    }
    return r;
}

/* RFC 3986 section 5.2.4: "." and ".." segments taken out of a path, a ".." taking the segment
 * before it along; above the root they stop there. */
Text RemoveDotSegments(Text in)
{
    Text out;
    size_t i = 0;
    auto starts = [&](const char16_t *psz) { return in.compare(i, std::char_traits<char16_t>::length(psz), psz) == 0; };
    auto dropLastSegment = [&] {
        // Cuts the last segment together with its leading slash. With no slash left out becomes
        // empty, and on an empty out nothing happens, which is how a surplus ".." stops at the
        // root.
        const size_t slash = out.rfind(u'/');
        out.erase(slash == Text::npos ? 0 : slash);
    };
    while (i < in.size()) {
        if (starts(u"../")) {
            i += 3;
        } else if (starts(u"./")) {
            i += 2;
        } else if (starts(u"/./")) {
            // Advances by two of the three characters, so the second "/" remains to open the next
            // segment. The "/../" case keeps its last slash in the same way.
            i += 2;
        } else if (in.compare(i, Text::npos, u"/.") == 0) {
            // A path ending in "/." or "/.." still names a directory, so the rest becomes "/" and
            // the next round copies it: "/a/b/.." gives "/a/". The text gets shorter, so the loop
            // advances although i stays.
            in.replace(i, 2, u"/");
        } else if (starts(u"/../")) {
            i += 3;
            dropLastSegment();
        } else if (in.compare(i, Text::npos, u"/..") == 0) {
            in.replace(i, 3, u"/");
            dropLastSegment();
        } else if (in.compare(i, Text::npos, u".") == 0 || in.compare(i, Text::npos, u"..") == 0) {
            i = in.size();
        } else {
            /* The first segment of what is left, with its leading "/", moves to the output. */
            const size_t next = in.find(u'/', i + 1);
            const size_t end = next == Text::npos ? in.size() : next;
            out.append(in, i, end - i);
            i = end;
        }
    }
    return out;
}

} // namespace

/* RFC 3986 section 5.2.2 (strict: a reference's own scheme always makes it absolute), then the
 * parts put back together as section 5.3 does.  A base that is no absolute URL leaves the
 * reference as it stands. */
void ResolveLocation(const WCHAR *pszBase, const WCHAR *pszLocation, CXWideBuffer &out)
{
    // A null location counts as empty and leading blanks are dropped; a blank before the scheme
    // would otherwise make an absolute URL look like a relative path.
    Text location(pszLocation ? pszLocation : u"");
    size_t first = location.find_first_not_of(u" \t");
    location = first == Text::npos ? Text() : location.substr(first);
    const STReference base = SplitReference(pszBase ? Text(pszBase) : Text());
    if (!base.bScheme) {
        out.Assign(location.c_str());
        return;
    }
    const STReference r = SplitReference(location);
    STReference t;
    if (r.bScheme) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        // A location such as "//k.example/p" keeps only the base's scheme; host, path and query
        // come from the reference.
        if (r.bAuthority) {
            t.bAuthority = true;
            t.authority = r.authority;
            t.path = RemoveDotSegments(r.path);
            t.bQuery = r.bQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = base.path;
                t.bQuery = r.bQuery || base.bQuery;
                t.query = r.bQuery ? r.query : base.query;
            } else {
                if (r.path[0] == u'/') {
                    t.path = RemoveDotSegments(r.path);
                } else {
                    /* The merge of section 5.2.3. */
                    Text merged;
                    if (base.bAuthority && base.path.empty()) {
                        merged = u"/" + r.path;
                    } else {
                        const size_t slash = base.path.rfind(u'/');
                        // Everything after the base path's last slash is replaced: base path
                        // "/a/b" with location "../c" merges to "/a/../c", which becomes "/c".
                        merged = (slash == Text::npos ? Text() : base.path.substr(0, slash + 1)) + r.path;
                    }
                    t.path = RemoveDotSegments(merged);
                }
                t.bQuery = r.bQuery;
                t.query = r.query;
            }
            t.bAuthority = base.bAuthority;
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    // The fragment comes from the reference in every case; the base's own is dropped.
    t.bFragment = r.bFragment;
    t.fragment = r.fragment;

    // The flags, not the texts, decide which delimiters are written, so an empty but present query
    // keeps its "?".
    Text result = t.scheme + u":";
    if (t.bAuthority)
        result += u"//" + t.authority;
    result += t.path;
    if (t.bQuery)
        result += u"?" + t.query;
    if (t.bFragment)
        result += u"#" + t.fragment;
    out.Assign(result.c_str());
}
