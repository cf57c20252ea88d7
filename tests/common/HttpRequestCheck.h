/*
 * Python as the judge of the requests the loopback server logged (HttpFixture.h): a test states
 * what one request must be and CheckRequest hands back "" when it is, else one line per thing
 * that differs.  Python reads the request its own way, not ours: the query string as pairs in
 * order (urllib.parse.parse_qsl, blanks kept), the header lines in order, an Atom body through
 * xml.etree.ElementTree (paths with the usual prefixes; unprefixed names are Atom's), and a
 * multipart body through email.parser, which finds the parts from the request's Content-Type
 * line, as a mail reader would.  Texts travel to Python as hex, so any bytes pass.
 *
 *     kptest::RequestExpect e;
 *     e.method = "POST";
 *     e.path = "/cal/events";
 *     e.query = {{"q", "tennis"}, {"ctz", "America/New_York"}};
 *     e.headerOrder = {"Authorization", "X-HTTP-Method-Override: PUT"};
 *     e.atom = kptest::AtomExpect{"entry", {{"title", "Moved"}}, {{"gd:who", 1}}};
 *     EXPECT_EQ(kptest::CheckRequest(record, e), "");
 */
#ifndef KP_TESTS_HTTPREQUESTCHECK_H
#define KP_TESTS_HTTPREQUESTCHECK_H

#include "HttpFixture.h"
#include "PythonOracle.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kptest {

/* An XML body: its root's local name ("" = any), texts at paths (ElementTree paths from the
 * root, "." the root; "@name" at the end reads an attribute), and how many elements a path finds. */
struct AtomExpect {
    std::string root;
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::pair<std::string, int>> counts;
};

/* One part of a multipart body, in order. */
struct PartExpect {
    std::string contentType;             /* "" = not checked; else the part's full Content-Type value */
    std::optional<std::string> payload;  /* exact bytes, as the mail parser gives them */
    std::string payloadFile;             /* or: exactly the bytes of this file */
    std::optional<AtomExpect> atom;      /* or: the payload read as XML */
};

struct RequestExpect {
    std::string method, path; /* "" = not checked */
    /* The query as parse_qsl reads it, every pair in order. */
    std::optional<std::vector<std::pair<std::string, std::string>>> query;
    /* Header lines that must all be there in this relative order: "Name" matches a line of that
     * name (any case), "Name: value" the whole line. */
    std::vector<std::string> headerOrder;
    /* The lines right after the first line named `after` begin with exactly `linesAfter`. */
    std::string after;
    std::vector<std::string> linesAfter;
    std::vector<std::string> absent; /* header names that must not appear */
    std::optional<std::string> body; /* exact bytes */
    /* A piece of a resumable upload: the body is the bytes of this file that the request's
     * "Content-Range: bytes a-b/n" line names, n is the file's size and Content-Length the
     * body's. */
    std::string rangeFile;
    std::optional<AtomExpect> atom;  /* the body read as XML */
    /* Multipart: the boundary the Content-Type line names ("" = not checked) and the parts. */
    bool multipart = false;
    std::string boundary;
    std::vector<PartExpect> parts;
};

inline const char kRequestCheckScript[] = R"PY(
import sys, json, re
import xml.etree.ElementTree as ET
from email.parser import BytesParser
from email import policy
from urllib.parse import parse_qsl

NS = {'': 'http://www.w3.org/2005/Atom', 'atom': 'http://www.w3.org/2005/Atom',
      'app': 'http://www.w3.org/2007/app', 'gd': 'http://schemas.google.com/g/2005',
      'gCal': 'http://schemas.google.com/gCal/2005', 'gContact': 'http://schemas.google.com/contact/2008',
      'gphoto': 'http://schemas.google.com/photos/2007', 'media': 'http://search.yahoo.com/mrss/',
      'exif': 'http://schemas.google.com/photos/exif/2007', 'docs': 'http://schemas.google.com/docs/2007',
      'openSearch': 'http://a9.com/-/spec/opensearchrss/1.0/', 'batch': 'http://schemas.google.com/gdata/batch',
      'georss': 'http://www.georss.org/georss', 'gml': 'http://www.opengis.net/gml'}

def h(x):
    return bytes.fromhex(x).decode('utf-8', 'surrogateescape') if isinstance(x, str) else x

def hb(x):
    return bytes.fromhex(x)

out = []
def differ(what, got, want):
    out.append('%s: got %r, expected %r' % (what, got, want))

def check_xml(where, data, e):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as err:
        out.append('%s: not XML (%s): %r' % (where, err, data[:200]))
        return
    if e['root'] and root.tag.split('}')[-1] != h(e['root']):
        differ(where + ' root', root.tag, h(e['root']))
    for path, want in e['texts']:
        path, want = h(path), h(want)
        attr = None
        if '@' in path:
            path, attr = path.rsplit('@', 1)
            path = path.rstrip('/') or '.'
            if ':' in attr:
                p, local = attr.split(':', 1)
                attr = '{%s}%s' % (NS.get(p, p), local)
        found = root if path == '.' else root.find(path, NS)
        if found is None:
            out.append('%s: nothing at %s (expected %r)' % (where, path, want))
            continue
        got = found.get(attr) if attr else (found.text or '')
        if got != want:
            differ('%s %s%s' % (where, path, '@' + attr if attr else ''), got, want)
    for path, n in e['counts']:
        got = len(root.findall(h(path), NS))
        if got != n:
            differ('%s count of %s' % (where, h(path)), got, n)

def check(req, e):
    if e['method'] and req['method'] != h(e['method']):
        differ('method', req['method'], h(e['method']))
    if e['path'] and h(req['path']) != h(e['path']):
        differ('path', h(req['path']), h(e['path']))
    if e['query'] is not None:
        got = parse_qsl(h(req['query']), keep_blank_values=True)
        want = [(h(k), h(v)) for k, v in e['query']]
        if got != want:
            differ('query pairs', got, want)
    lines = [l for l in h(req['headers']).split('\r\n') if l]
    def name(l):
        return l.split(':', 1)[0].strip().lower()
    def match(l, w):
        return name(l) == w.lower() if ':' not in w else l == w
    at = 0
    for w in map(h, e['header_order']):
        while at < len(lines) and not match(lines[at], w):
            at += 1
        if at == len(lines):
            out.append('header order: %r missing or out of order in %r' % (w, lines))
            break
        at += 1
    if e['after']:
        after = h(e['after']).lower()
        idx = [i for i, l in enumerate(lines) if name(l) == after]
        want = [h(x) for x in e['lines_after']]
        if not idx:
            out.append('no %r line in %r' % (h(e['after']), lines))
        elif lines[idx[0] + 1: idx[0] + 1 + len(want)] != want:
            differ('lines after ' + h(e['after']), lines[idx[0] + 1: idx[0] + 1 + len(want)], want)
    for a in map(h, e['absent']):
        if any(name(l) == a.lower() for l in lines):
            out.append('header %r present' % a)
    body = hb(req['body'])
    if e['body'] is not None and body != hb(e['body']):
        differ('body', body[:300], hb(e['body'])[:300])
    if e['atom'] is not None:
        check_xml('body', body, e['atom'])
    if e['range_file']:
        with open(h(e['range_file']), 'rb') as f:
            data = f.read()
        ranges = [l.split(':', 1)[1].strip() for l in lines if name(l) == 'content-range']
        lengths = [l.split(':', 1)[1].strip() for l in lines if name(l) == 'content-length']
        m = re.fullmatch(r'bytes (\d+)-(\d+)/(\d+)', ranges[0]) if len(ranges) == 1 else None
        if not m:
            out.append('content range: %r' % ranges)
        else:
            a, b, n = map(int, m.groups())
            if n != len(data):
                differ('range total', n, len(data))
            if body != data[a:b + 1]:
                out.append('piece %d-%d: %d bytes differ from the file\'s %d' % (a, b, len(body), len(data[a:b + 1])))
        if lengths != [str(len(body))]:
            differ('content length lines', lengths, [str(len(body))])
    if e['multipart']:
        ctype = [l.split(':', 1)[1].strip() for l in lines if name(l) == 'content-type']
        head = ('Content-Type: %s\r\nMIME-Version: 1.0\r\n\r\n' % (ctype[0] if ctype else '')).encode()
        msg = BytesParser(policy=policy.compat32).parsebytes(head + body)
        if not msg.is_multipart():
            out.append('not a multipart body: %r' % ctype)
            return
        if e['boundary'] and msg.get_boundary() != h(e['boundary']):
            differ('boundary', msg.get_boundary(), h(e['boundary']))
        if msg.defects:
            out.append('multipart defects: %r' % msg.defects)
        parts = msg.get_payload()
        if len(parts) != len(e['parts']):
            differ('part count', len(parts), len(e['parts']))
        for i, (part, pe) in enumerate(zip(parts, e['parts'])):
            data = part.get_payload(decode=True)
            if pe['content_type'] and part.get('Content-Type') != h(pe['content_type']):
                differ('part %d content type' % i, part.get('Content-Type'), h(pe['content_type']))
            want = hb(pe['payload']) if pe['payload'] is not None else None
            if pe['payload_file']:
                with open(h(pe['payload_file']), 'rb') as f:
                    want = f.read()
            if want is not None and data != want:
                differ('part %d payload (%d bytes)' % (i, len(data)), data[:120], want[:120])
            if pe['atom'] is not None:
                check_xml('part %d' % i, data, pe['atom'])

with open(sys.argv[1], 'rb') as f:
    job = json.loads(f.read().decode('ascii'))
check(job['request'], job['expect'])
print('\n'.join(out))
)PY";

namespace requestcheck {

inline std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "\"";
}

inline std::string List(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + Hex(items[i]);
    return out + "]";
}

inline std::string Atom(const std::optional<AtomExpect> &atom)
{
    if (!atom)
        return "null";
    std::string out = "{\"root\":" + Hex(atom->root) + ",\"texts\":[";
    for (size_t i = 0; i < atom->texts.size(); ++i)
        out += (i ? ",[" : "[") + Hex(atom->texts[i].first) + "," + Hex(atom->texts[i].second) + "]";
    out += "],\"counts\":[";
    for (size_t i = 0; i < atom->counts.size(); ++i)
        out += (i ? ",[" : "[") + Hex(atom->counts[i].first) + "," + std::to_string(atom->counts[i].second) + "]";
    return out + "]}";
}

inline std::string Job(const HttpRequestRecord &r, const RequestExpect &e)
{
    std::string job = "{\"request\":{\"method\":\"" + r.method + "\",\"path\":" + Hex(r.path) +
                      ",\"query\":" + Hex(r.query) + ",\"headers\":" + Hex(r.headers) + ",\"body\":" + Hex(r.body) +
                      "},\"expect\":{\"method\":" + Hex(e.method) + ",\"path\":" + Hex(e.path) + ",\"query\":";
    if (e.query) {
        job += "[";
        for (size_t i = 0; i < e.query->size(); ++i)
            job += (i ? ",[" : "[") + Hex((*e.query)[i].first) + "," + Hex((*e.query)[i].second) + "]";
        job += "]";
    } else {
        job += "null";
    }
    job += ",\"header_order\":" + List(e.headerOrder) + ",\"after\":" + Hex(e.after) +
           ",\"lines_after\":" + List(e.linesAfter) + ",\"absent\":" + List(e.absent) +
           ",\"body\":" + (e.body ? Hex(*e.body) : "null") + ",\"atom\":" + Atom(e.atom) +
           ",\"range_file\":" + Hex(e.rangeFile) +
           ",\"multipart\":" + (e.multipart ? "true" : "false") + ",\"boundary\":" + Hex(e.boundary) + ",\"parts\":[";
    for (size_t i = 0; i < e.parts.size(); ++i) {
        const PartExpect &p = e.parts[i];
        job += std::string(i ? "," : "") + "{\"content_type\":" + Hex(p.contentType) +
               ",\"payload\":" + (p.payload ? Hex(*p.payload) : "null") + ",\"payload_file\":" + Hex(p.payloadFile) +
               ",\"atom\":" + Atom(p.atom) + "}";
    }
    return job + "]}}";
}

} // namespace requestcheck

/* "" when the request is as expected; else what differs, one line each. */
inline std::string CheckRequest(const HttpRequestRecord &record, const RequestExpect &expect)
{
    std::string output;
    if (!RunPython(kRequestCheckScript, requestcheck::Job(record, expect), output))
        return "the request checker failed: " + output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

} // namespace kptest

#endif /* KP_TESTS_HTTPREQUESTCHECK_H */
