/*
 * The round trip of every value a program can read and write on the Google services' bound
 * types, driven through the stand-in machine against the loopback HTTPS server and judged by
 * Python's xml.etree.  The table is made from the component's own declaration rows: every
 * property of a type that reads and writes a date-time, a number or a text, on every object
 * reached from the feeds below through the types' object and array properties, so that a new
 * row is covered without a new test.
 *
 * For each (object, property): the value read is written back and the object's owner committed:
 * nothing may be sent.  Then a new value is written and committed: exactly one update must go
 * out, and it must differ from what the server last held for that entry by exactly that value
 * (xml.etree compares the entries; an element the reading made empty, such as an author read
 * where there was none, is no difference).  Seeded rounds of random single changes follow.
 *
 * The feeds carry what servers write: zone offsets of both signs (and +14:00), fractions of a
 * second of every length, all-day and timed events, a recurring event without gd:when, empty
 * and absent values, entities, and elements and attributes no row names.
 *
 * The random rounds take seed 103 and 120 rounds in CI; KP_RT_SEED and KP_RT_ROUNDS choose
 * others for a longer run, and KP_RT_DUMP names a file that keeps the job Python judged.
 */
#include "GglDriverFixture.h"
#include "vmarrayview.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kptest::Answer;
using kptest::HttpAnswer;
using kptest::HttpRequestRecord;
using kptest::Int;
using kptest::Object;
using kptest::Text;

// The prefix x is bound to a made-up URI, so elements such as x:unknown parse as proper XML and
// still match no row. A prefix used in a feed but not bound here would make ET.fromstring in the
// script raise, and no step would be judged.
const char kNs[] = "xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005' "
                   "xmlns:gCal='http://schemas.google.com/gCal/2005' xmlns:gContact='http://schemas.google.com/contact/2008' "
                   "xmlns:gphoto='http://schemas.google.com/photos/2007' xmlns:media='http://search.yahoo.com/mrss/' "
                   "xmlns:exif='http://schemas.google.com/photos/exif/2007' xmlns:x='urn:example:unknown'";

// The body is pasted in as it stands, so it must already be well-formed XML. Its {{origin}} marks
// stay in the string; the script puts the server's address in their place before it parses.
std::string Feed(const std::string &body) { return std::string("<?xml version='1.0' encoding='UTF-8'?><feed ") + kNs + ">" + body + "</feed>"; }

// The title Work is the name LoadAll asks function 21 for, and the alternate link points at
// /cal/events, where kEvents is served. The path of the edit link is the key under which the
// script holds the entry.
const std::string kCalendars = Feed(
    "<entry><id>cal-work</id><published>2008-12-31T23:59:59.999-08:00</published>"
    "<updated>2009-01-01T00:00:00Z</updated><title type='text'>Work</title><summary>Team &amp; co</summary>"
    "<author><name>Ann &lt;A&gt;</name><email>ann@example.org</email></author><gCal:timezone value='America/New_York'/>"
    "<gCal:hidden value='true'/><gCal:timesCleaned value='07'/><x:unknown x:a='1'>kept</x:unknown>"
    "<link rel='alternate' href='{{origin}}/cal/events'/><link rel='edit' href='{{origin}}/cal/edit'/></entry>");

// The fractions test the cut to milliseconds: the script reads .5 as 500 ms, .25 as 250 ms and
// .1234 as 123 ms. An event added here needs an edit link and a POST route of the same path in
// LoadAll.
const std::string kEvents = Feed(
    /* timed, west of UTC, with a fraction, an author, two participants and a place */
    "<entry><id>ev-w</id><published>2009-03-01T08:00:00.000+02:00</published><updated>2009-03-02T09:10:11.5-03:30</updated>"
    "<title type='text'>West &amp; &#233;</title><content type='text'>Room &lt;2&gt;</content>"
    "<author><name>Bob</name></author><transparency value='opaque'/>"
    "<gd:when startTime='2009-03-05T10:00:00.000-05:00' endTime='2009-03-05T11:00:00.000-05:00'>"
    "<gd:reminder minutes='10'/></gd:when>"
    "<gd:who email='p0@example.org' valueString='P &quot;0&quot;' rel='http://schemas.google.com/g/2005#event.attendee'>"
    "<gd:attendeeStatus value='http://schemas.google.com/g/2005#event.accepted'/></gd:who>"
    "<gd:who email='p1@example.org'/>"
    "<gd:where valueString='Hall' label='Main'/><x:tag x:k='v'/>"
    "<link rel='edit' href='{{origin}}/ev/w'/></entry>"
    /* timed, east of UTC, without and with odd fractions */
    "<entry><id>ev-e</id><title>East</title>"
    "<gd:when startTime='2009-03-05T10:00:00+05:30' endTime='2009-03-05T11:15:30.25+05:30' x:extra='1'/>"
    "<link rel='edit' href='{{origin}}/ev/e'/></entry>"
    /* the far east, start only */
    "<entry><id>ev-k</id><title>Line</title><gd:when startTime='2009-03-05T23:30:00.1234+14:00'/>"
    "<link rel='edit' href='{{origin}}/ev/k'/></entry>"
    /* all-day over two days */
    "<entry><id>ev-a</id><title>Fair</title><gd:when startTime='2009-03-05' endTime='2009-03-07'/>"
    "<link rel='edit' href='{{origin}}/ev/a'/></entry>"
    /* recurring: no gd:when at all, empty title */
    "<entry><id>ev-r</id><title></title>"
    "<gd:recurrence>DTSTART;TZID=Europe/Paris:20090305T100000&#10;RRULE:FREQ=WEEKLY</gd:recurrence>"
    "<link rel='edit' href='{{origin}}/ev/r'/></entry>");

// The first contact fills the kinds of detail, the second has just a title, so the same rows are
// also met where the element is absent. The x:note shows up as a difference if an update drops it.
const std::string kContacts = Feed(
    "<entry><id>http://www.google.com/m8/feeds/contacts/u/base/c1</id><updated>2009-03-01T08:30:00.000-07:00</updated>"
    "<title type='text'>Ann &amp; Smith</title><content type='text'>Met at the fair</content>"
    "<link rel='edit' href='{{origin}}/m8/c1'/>"
    "<gd:email rel='http://schemas.google.com/g/2005#work' address='ann@example.com' primary='true' label='A'/>"
    "<gd:email rel='http://schemas.google.com/g/2005#home' address='a2@example.com'/>"
    "<gd:im address='ann@chat' protocol='http://schemas.google.com/g/2005#JABBER' rel='http://schemas.google.com/g/2005#other' label='Chat'/>"
    "<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile' primary='false'>555 0100</gd:phoneNumber>"
    "<gd:phoneNumber label='Evenings' uri='tel:+1-555-0101'>555 0101</gd:phoneNumber>"
    "<gd:postalAddress rel='http://schemas.google.com/g/2005#work'>1 Main St &amp; 2nd</gd:postalAddress>"
    "<gd:organization rel='http://schemas.google.com/g/2005#work' label='Job'><gd:orgName>Acme</gd:orgName>"
    "<gd:orgTitle>Engineer</gd:orgTitle></gd:organization>"
    "<gContact:groupMembershipInfo deleted='false' href='http://www.google.com/m8/feeds/groups/u/base/g1'/>"
    "<x:note>kept</x:note></entry>"
    "<entry><id>http://www.google.com/m8/feeds/contacts/u/base/c2</id><title>Bob</title>"
    "<link rel='edit' href='{{origin}}/m8/c2'/></entry>");

// One group is enough here: it is its own commit owner, through row 3 of function 17.
const std::string kGroups = Feed(
    "<entry><id>http://www.google.com/m8/feeds/groups/u/base/g1</id><updated>2009-01-01T00:00:00.000+01:00</updated>"
    "<title type='text'>Friends &amp; family</title><link rel='edit' href='{{origin}}/m8/g1'/></entry>");

// The title, once its entities are decoded, must equal the text LoadAll passes to function 73. The
// bytesUsed value 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number holds.
const std::string kAlbums = Feed(
    "<entry><id>{{origin}}/data/entry/api/user/e/albumid/5001</id><updated>2009-06-01T10:00:00.000-04:00</updated>"
    "<title type='text'>Vacances d'&#233;t&#233;</title><summary type='text'>Bretagne</summary>"
    "<link rel='alternate' href='{{origin}}/data/feed/api/user/e/albumid/5001'/>"
    "<link rel='edit' href='{{origin}}/edit/album/5001'/>"
    "<author><name>Eve</name><uri>{{origin}}/e</uri></author>"
    "<gphoto:id>5001</gphoto:id><gphoto:location>Quimper</gphoto:location><gphoto:access>public</gphoto:access>"
    "<gphoto:timestamp>1243850400000</gphoto:timestamp><gphoto:numphotos>2</gphoto:numphotos>"
    "<gphoto:numphotosremaining>998</gphoto:numphotosremaining><gphoto:bytesUsed>4294967296</gphoto:bytesUsed>"
    "<gphoto:commentingEnabled>true</gphoto:commentingEnabled>"
    "<media:group><media:title type='plain'>V</media:title><media:keywords>mer, sable</media:keywords>"
    "<media:content url='{{origin}}/img/a.jpg' type='image/jpeg' medium='image' height='160' width='160'/>"
    "<media:thumbnail url='{{origin}}/img/a-t.jpg' height='160' width='160'/></media:group></entry>");

// Photo 11 carries the full set of elements and must stay first, because LoadAll asks for the tags
// and comments of item 0 and the scripted route names photoid/11. Photo 12 is nearly bare, so
// absent values are written there too.
const std::string kPhotos = Feed(
    "<id>{{origin}}/data/feed/api/user/e/albumid/5001</id><title>Vacances</title>"
    "<entry><id>{{origin}}/data/entry/api/user/e/albumid/5001/photoid/11</id>"
    "<updated>2009-06-02T09:30:00.000+09:00</updated><title type='text'>plage.jpg</title><summary type='text'></summary>"
    "<content type='image/jpeg' src='{{origin}}/img/11.jpg'/><link rel='edit' href='{{origin}}/edit/photo/11'/>"
    "<gphoto:id>11</gphoto:id><gphoto:albumid>5001</gphoto:albumid><gphoto:width>1600</gphoto:width>"
    "<gphoto:height>1200</gphoto:height><gphoto:size>345678</gphoto:size><gphoto:checksum>c0ffee</gphoto:checksum>"
    "<gphoto:timestamp>1243935000000</gphoto:timestamp><gphoto:access>private</gphoto:access>"
    "<gphoto:commentingEnabled>false</gphoto:commentingEnabled><gphoto:commentCount>1</gphoto:commentCount>"
    "<exif:tags><exif:fstop>2.8</exif:fstop><exif:exposure>0.0003125</exif:exposure><exif:flash>true</exif:flash>"
    "<exif:focallength>18.0</exif:focallength><exif:distance>0</exif:distance><exif:make>Canon &amp; Co</exif:make>"
    "<exif:model>EOS</exif:model><exif:iso>200</exif:iso><exif:time>1243935000123</exif:time>"
    "<exif:imageUniqueID>abc123</exif:imageUniqueID></exif:tags>"
    "<media:group><media:keywords>mer</media:keywords><media:credit>Eve</media:credit>"
    "<media:content url='{{origin}}/img/11.jpg' type='image/jpeg' medium='image' height='1200' width='1600'/>"
    "<media:thumbnail url='{{origin}}/img/11-s72.jpg' height='54' width='72'/></media:group></entry>"
    "<entry><id>{{origin}}/data/entry/api/user/e/albumid/5001/photoid/12</id><title type='text'>port.jpg</title>"
    "<link rel='edit' href='{{origin}}/edit/photo/12'/><gphoto:id>12</gphoto:id><gphoto:albumid>5001</gphoto:albumid>"
    "</entry>");

// This feed is the first answer on the photoid/11 route and kPhotoComments the second, so swapping
// them there would hand comments to the request for tags.
const std::string kPhotoTags = Feed(
    "<entry><id>{{origin}}/data/entry/api/user/e/albumid/5001/photoid/11/tag/mer</id><title>mer &amp; sable</title>"
    "<link rel='edit' href='{{origin}}/edit/tag/mer'/><author><name>Eve</name></author></entry>");

// The title and the author name hold the same text, Eve, so a change must be told apart by its
// path in the entry and not by its old value. The update to /edit/comment/7 must still carry
// x:unknown.
const std::string kPhotoComments = Feed(
    "<entry><id>{{origin}}/data/entry/api/user/e/albumid/5001/photoid/11/commentid/7</id><title type='text'>Eve</title>"
    "<updated>2009-06-03T07:00:00.000-02:00</updated><content type='text'>Tr&#232;s belle &lt;plage&gt;</content>"
    "<link rel='edit' href='{{origin}}/edit/comment/7'/><author><name>Eve</name><email>eve@example.org</email></author>"
    "<x:unknown>kept</x:unknown></entry>");

/* The check of every step, in Python.  Steps come in order; the entry the server holds for an
 * edit path starts as the feed's and becomes each update sent to it. */
const char kRoundTripScript[] = R"PY(
import sys, json, re, datetime
import xml.etree.ElementTree as ET
from urllib.parse import urlparse

A = '{http://www.w3.org/2005/Atom}'
GD = 'http://schemas.google.com/g/2005#'
RELS = ['', 'home', 'other', 'work', 'fax', 'home_fax', 'mobile', 'pager', 'work_fax', 'AIM', 'MSN', 'YAHOO',
        'SKYPE', 'QQ', 'GOOGLE_TALK', 'ICQ', 'JABBER']

def h(x):
    return bytes.fromhex(x).decode('utf-8', 'surrogateescape')

job = json.load(open(sys.argv[1]))
origin = h(job['origin'])
held = {}
for feed in job['feeds']:
    root = ET.fromstring(h(feed).replace('{{origin}}', origin).encode('utf-8'))
    for entry in root.iter(A + 'entry'):
        for link in entry.findall(A + 'link'):
            if link.get('rel') == 'edit':
                held[urlparse(link.get('href')).path] = entry

def leaves(el, path):
    out = [(path + '@' + k, v) for k, v in el.attrib.items()]
    if len(el) == 0 and el.text:
        out.append((path, el.text))
    for i, c in enumerate(el):
        out += leaves(c, path + '/' + c.tag)
    return out

def diff(a, b, path, out):
    for k in sorted(set(a.attrib) | set(b.attrib)):
        if a.get(k) != b.get(k):
            out.append((path + '@' + k, a.get(k), b.get(k), b))
    ta = a.text or ''
    tb = b.text or ''
    if len(a) or len(b):
        ta, tb = ta.strip(), tb.strip()
    if ta != tb:
        out.append((path, ta or None, tb or None, b))
    tags = []
    for c in list(a) + list(b):
        if c.tag not in tags:
            tags.append(c.tag)
    for t in tags:
        la = [c for c in a if c.tag == t]
        lb = [c for c in b if c.tag == t]
        for i in range(max(len(la), len(lb))):
            p = '%s/%s[%d]' % (path, t, i)
            if i < len(la) and i < len(lb):
                diff(la[i], lb[i], p, out)
            elif i < len(lb):
                for lp, v in leaves(lb[i], p):
                    out.append((lp, None, v, lb[i]))
            else:
                ls = leaves(la[i], p)
                out += [(lp, v, None, None) for lp, v in ls] or [(p, '<element>', None, None)]

TIME = re.compile(r'^(\d{4})-(\d\d)-(\d\d)(?:T(\d\d):(\d\d):(\d\d)(?:\.(\d+))?)?(Z|[+-]\d\d:\d\d)?$')

def parse_time(text):
    m = TIME.match(text or '')
    if not m:
        return None
    y, mo, d, hh, mi, ss, frac, zone = m.groups()
    try:
        day = datetime.date(int(y), int(mo), int(d))
    except ValueError:
        return None
    if hh is None:
        return (day, None, None)
    ms = ((int(hh) * 60 + int(mi)) * 60 + int(ss)) * 1000 + int((frac or '0')[:3].ljust(3, '0'))
    return (day, ms, 'Z' if zone in (None, 'Z', '+00:00') else zone)

def zone_of(text):
    t = parse_time(text)
    return t[2] if t and t[1] is not None else None

def value_ok(kind, want, old, new, el, name, all_day_end):
    if new is None:
        return 'removed'
    if kind == 'text':
        return None if new == want else 'text %r, expected %r' % (new, want)
    if kind == 'bool':
        ok = new.strip().lower() in (('true', '1') if want else ('false', '0'))
        return None if ok else 'boolean %r, expected %r' % (new, want)
    if kind in ('int', 'large'):
        if new.startswith(GD):
            word = new[len(GD):]
            return None if word in RELS and RELS.index(word) == want else 'rel %r, expected index %d' % (new, want)
        try:
            return None if int(new) == want else 'number %r, expected %d' % (new, want)
        except ValueError:
            return 'number %r, expected %d' % (new, want)
    if kind == 'real':
        try:
            return None if float(new) == want else 'real %r, expected %r' % (new, want)
        except ValueError:
            return 'real %r, expected %r' % (new, want)
    if kind == 'date':
        t = parse_time(new)
        if not t:
            return 'time text %r' % new
        day = datetime.date(want[0], want[1], want[2])
        if all_day_end:
            day += datetime.timedelta(days=1)
        if t[0] != day:
            return 'date of %r, expected %s' % (new, day)
        if t[1] is None:
            return None if want[3] == 0 else 'a date alone %r for a time of day' % new
        if t[1] != want[3]:
            return 'time of %r, expected %d ms' % (new, want[3])
        # The zone: the one the old value was read in, else that of the other time beside it.
        zone = zone_of(old)
        if zone is None and el is not None and name in ('startTime', 'endTime'):
            zone = zone_of(el.get('endTime' if name == 'startTime' else 'startTime'))
        zone = zone or 'Z'
        return None if t[2] == zone else 'zone of %r, expected %s' % (new, zone)
    return 'kind ' + kind

out = []
for step in job['steps']:
    label = h(step['label'])
    reqs = step['requests']
    found = []
    for r in reqs:
        path = h(r['path'])
        try:
            body = ET.fromstring(bytes.fromhex(r['body']))
        except ET.ParseError as e:
            out.append('%s: the update to %s is not XML (%s)' % (label, path, e))
            continue
        if path not in held:
            out.append('%s: an update to %s, no entry of the feeds' % (label, path))
            continue
        d = []
        diff(held[path], body, '', d)
        held[path] = body
        found.append((path, d))
    if step['kind'] == 'same':
        for path, d in found:
            out.append('%s: written back as read, sent %s changing %s' % (label, path, [(p, o, n) for p, o, n, _ in d]))
        if step['refused']:
            out.append('%s: the value read was refused when written back' % label)
        continue
    if step['refused']:
        if found:
            out.append('%s: refused, yet sent %s' % (label, [p for p, _ in found]))
        continue
    if len(found) != 1:
        out.append('%s: %d updates for one change' % (label, len(reqs)))
        continue
    path, d = found[0]
    if len(d) != 1:
        out.append('%s: %d differences in %s: %s' % (label, len(d), path, [(p, o, n) for p, o, n, _ in d]))
        continue
    p, old, new, el = d[0]
    name = p.rsplit('@', 1)[1] if '@' in p else None
    want = step['value']
    if step['kind'] == 'text':
        want = h(want)
    why = value_ok(step['kind'], want, old, new, el, name, step['all_day_end'])
    if why:
        out.append('%s: %s at %s (was %r)' % (label, why, p, old))
print('\n'.join(out))
)PY";

/* The value kinds of the table, by the rows' type codes. */
enum class EKind { Text, Bool, Int, Large, Real, Date };

// The whole code is compared, without a mask, so a code with extra high bits is no value here. On
// false *pKind is left unset, and the caller must not read it.
bool bKindOf(DWORD dwCode, EKind *pKind)
{
    switch (dwCode) {
    case LANGCODE_TEXT: *pKind = EKind::Text; return true;
    case LANGCODE_BOOLEAN: *pKind = EKind::Bool; return true;
    case LANGCODE_INTEGER: *pKind = EKind::Int; return true;
    case LANGCODE_LARGE: *pKind = EKind::Large; return true;
    case LANGCODE_REAL: *pKind = EKind::Real; return true;
    case LANGCODE_DATETIME: *pKind = EKind::Date; return true;
    default: return false;
    }
}

// nSlot is 1 or 2, the setter of the row that Write names to the machine; ReadRows takes 1 when
// the row has both.
struct ValueRow {
    DWORD dwMember;
    EKind kind;
    int nSlot;
};

// What the walk needs from one declaration row. The members in objects and arrays are followed to
// further objects, those in values become targets.
struct TypeRows {
    DWORD dwType = 0;
    std::string name;
    std::vector<ValueRow> values;
    std::vector<DWORD> objects, arrays;
};

/* The object a commit sends: function 17 through its row for the object's type. */
struct Root {
    // The owner is kept alive by m_held, as is the target itself, so the pointer stays good until
    // TearDown.
    INT_PTR p;
    // The row of function 17 that takes an object of this type: 0 for the calendar, 1 for a
    // contact, 3 for a group, 9 for the album, 10 for a photo.
    int nRow;
};

// One property of one object. The pointer is borrowed: the reference behind it belongs to m_held.
// The label spells out the path from the root, such as calendar.0x..[0].0x.., and leads the
// messages of the script.
struct Target {
    INT_PTR p;
    ValueRow row;
    std::string label;
    Root root;
};

/* A value as the machine hands it to a setter, kept with the text it points at. */
struct Value {
    // The kind says which of the fields below counts: text for Text, n for Bool, Int and Large, d
    // for Real, ab for Date. The others keep their defaults.
    EKind kind;
    std::u16string text;
    int64_t n = 0;
    double d = 0;
    // Byte 0 is the day, byte 1 the month, bytes 2 and 3 the year with the low byte first, bytes 4
    // to 7 the milliseconds since midnight. 5 March 2009 starts 05 03 D9 07, as 2009 is 0x7D9.
    uint8_t ab[8] = {};
    // For a text the argument points into this object's own string, so the Value must outlive the
    // argument and its text must not change in between.
    STVmLangArg Arg() const
    {
        switch (kind) {
        case EKind::Text: return {LANGCODE_TEXT, 0, 0, text.c_str(), nullptr};
        case EKind::Bool: return {LANGCODE_BOOLEAN, n, 0, nullptr, nullptr};
        case EKind::Int: return {LANGCODE_INTEGER, n, 0, nullptr, nullptr};
        case EKind::Large: return {LANGCODE_LARGE, n, 0, nullptr, nullptr};
        case EKind::Real: return {LANGCODE_REAL, 0, d, nullptr, nullptr};
        case EKind::Date: {
            STVmLangArg a{LANGCODE_DATETIME, 0, 0, nullptr, nullptr};
            // A date travels as its eight raw bytes in the field for whole numbers; they are
            // copied as they are, with no conversion.
            std::memcpy(&a.n, ab, 8);
            return a;
        }
        }
        return {};
    }
    // The shift binds tighter than the bar, so the high byte is moved first: 0xD9 | 0x0700 gives
    // 2009. A value without a date reads as year 0, which NextOf tests.
    int Year() const { return ab[2] | ab[3] << 8; }
    uint32_t Ms() const
    {
        uint32_t ms;
        std::memcpy(&ms, ab + 4, 4);
        return ms;
    }
    // Nothing is checked here: the caller must give a day that exists in the month and fewer than
    // 86400000 ms. NextOf and RandomOf keep new days at 28 or less for that reason.
    void SetDate(int nYear, int nMonth, int nDay, uint32_t ms)
    {
        ab[0] = uint8_t(nDay);
        ab[1] = uint8_t(nMonth);
        ab[2] = uint8_t(nYear & 0xFF);
        ab[3] = uint8_t(nYear >> 8);
        std::memcpy(ab + 4, &ms, 4);
    }
};

// The result includes its quotes and is a finished JSON string. Labels, paths and XML bodies thus
// need no escaping, whatever bytes they hold; the two bytes C3 A9 become "c3a9" and h() in the
// script turns them back.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // The loop variable must be unsigned: with a signed char, a byte from 0x80 up would shift to a
    // negative index into digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "\"";
}

// Turns the machine's UTF-16 into the bytes the script decodes. The euro sign 0x20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
std::string Utf8(const std::u16string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A surrogate pair is two units for one character. D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and the extra step of i keeps the second unit from being written
        // again.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The shift comes before the bar: for 0xE9 this is 0xC0 | 3 = C3, and the next line
            // gives A9.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The words are those value_ok in the script compares with. A word it does not know comes back as
// a failure of the step, so a new kind must be added on both sides.
const char *KindName(EKind kind)
{
    switch (kind) {
    case EKind::Text: return "text";
    case EKind::Bool: return "bool";
    case EKind::Int: return "int";
    case EKind::Large: return "large";
    case EKind::Real: return "real";
    case EKind::Date: return "date";
    }
    return "";
}

/* Type numbers and the members the walk starts from. */
enum : DWORD { kEvenementType = 179, kPhotoType = 237, kAllDay = 0xBC, kEventEnd = 0xB6 };

// LoadAll fills m_targets, Round and Step append to m_steps, and Judge hands the steps over once
// at the end. The order of the steps matters: the script replays them, and the entry left by one
// update is what the next is compared with.
class RoundTripDriverTest : public kptest::GglDriverFixture {
protected:
    RoundTripDriverTest()
        : GglDriverFixture("roundtrip", {u"LoginBaseUrl", u"BaseUrl1", u"BaseUrl2", u"BaseUrl5"}, true)
    {
    }

    void TearDown() override
    {
        // One Release for each entry balances the reference Walk took over. It comes before the
        // base TearDown, while the fixture the objects were made under still stands.
        for (INT_PTR p : m_held)
            reinterpret_cast<IXLangVmFacing *>(p)->Release();
        m_held.clear();
        GglDriverFixture::TearDown();
    }

    /* The component's type rows, by the identifier the machine gave each type. */
    void ReadRows()
    {
        // The entry point is asked twice, for the count and then for the table itself, whose
        // address comes back as a whole number and is cast.
        auto pfnInfo = reinterpret_cast<PFN_INFOCOMPOSANTE>(GetProcAddressA(m_hComp, "InfoComposante"));
        // A failed ASSERT leaves this method only, which is why LoadAll wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(nullptr, pfnInfo);
        const DWORD n = DWORD(pfnInfo(INFO_TYPE_REGISTRY_COUNT, 0));
        auto ppTypes = reinterpret_cast<const STTypeDefRow *const *>(pfnInfo(INFO_TYPE_REGISTRY, 0));
        ASSERT_NE(nullptr, ppTypes);
        for (DWORD i = 0; i < n; ++i) {
            const STTypeDefRow *pType = ppTypes[i];
            // The table may have empty places, which are passed over without ending the loop.
            if (!pType)
                continue;
            TypeRows rows;
            rows.dwType = pType->dwNumber;
            rows.name = pType->pszName ? pType->pszName : "";
            // A property becomes a value only if it has a getter and at least one setter, since a
            // round must both read and write it. Read-only values are therefore not in the table.
            for (DWORD k = 0; k < pType->nProperties; ++k) {
                const STPropertyRow &p = pType->pProperties[k];
                EKind kind;
                // The type sits in the low 16 bits here, so the high ones are masked off before
                // the comparison. No setter is asked for, because the object is only followed and
                // not replaced.
                if ((p.dwTypeCode & 0xFFFF) == LANGCODE_OBJECT && p.pfnGetObject)
                    rows.objects.push_back(p.dwNumber);
                else if (bKindOf(p.dwTypeCode, &kind) && p.pfnGet && (p.pfnSet1 || p.pfnSet2))
                    rows.values.push_back({p.dwNumber, kind, p.pfnSet1 ? 1 : 2});
            }
            for (DWORD k = 0; k < pType->nArrays; ++k)
                if (pType->pArrays[k].pfnAccessor)
                    rows.arrays.push_back(pType->pArrays[k].dwNumber);
            // The key is the machine's identifier and not the component's number, because Walk
            // looks a type up by what TypeId() of a live object returns.
            m_types[gLang.TypeIdOf(pType->dwNumber)] = rows;
        }
    }

    /* Every object reachable from one, with its value rows, in a fixed order. */
    void Walk(IXLangVmFacing *pObject, const std::string &label, Root root, int nDepth)
    {
        // Roots come in at depth 0, so objects down to depth 4 are visited. A null pointer is how
        // an object property without a child arrives, and it simply ends the branch.
        if (!pObject || nDepth > 4)
            return;
        const INT_PTR p = reinterpret_cast<INT_PTR>(pObject);
        // Walk owns the reference it is given. An object met a second time already has one in
        // m_held, so the new one is dropped; its first label and root stay. This also ends cycles
        // and keeps a property from being listed twice.
        if (!m_seen.insert(p).second) {
            pObject->Release();
            return;
        }
        // The reference is stored before the type is looked up, so an object of a type without
        // rows is released in TearDown as well.
        m_held.push_back(p);
        auto it = m_types.find(pObject->TypeId());
        if (it == m_types.end())
            return;
        const TypeRows rows = it->second;
        for (const ValueRow &row : rows.values)
            m_targets.push_back({p, row, label + "." + Member(row.dwMember), root});
        for (DWORD dwMember : rows.objects) {
            // The log is emptied before the read so that the result counted below is the one of
            // this property.
            gLang.ClearLangLog();
            gLang.GetProperty(dwMember, p);
            auto results = Results();
            // The pointer stays null unless exactly one result came back, and Walk then returns at
            // once.
            IXLangVmFacing *pChild = nullptr;
            if (results.size() == 1)
                std::memcpy(&pChild, results[0].ab, sizeof pChild);
            Walk(pChild, label + "." + Member(dwMember), root, nDepth + 1);
        }
        /* A photo's tags and comments queue their changes on the photo, which function 17's
         * photo row commits (the album's commit runs the photo's list only with a change of the
         * photo itself). */
        const Root items = rows.dwType == kPhotoType ? Root{p, 10} : root;
        // Items of an array are walked with items as their root, while object properties above
        // keep the root passed in. Below a photo the commit thus goes to the photo, below a
        // calendar still to the calendar.
        for (DWORD dwMember : rows.arrays) {
            // An array comes back as the return value of GetProperty, unlike an object or a value,
            // which is read from the log. The view is released after the loop.
            auto *pView = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(dwMember, p));
            gLang.ClearLangLog();
            if (!pView)
                continue;
            for (int i = 0; i < pView->Count(); ++i) {
                IXLangGeneric *pGeneric = pView->GetAt(i);
                if (!pGeneric)
                    continue;
                // The reference from QueryVmFacing passes to Walk; the one on the generic face is
                // given back right after, as it is no longer needed.
                IXLangVmFacing *pItem = pGeneric->QueryVmFacing();
                pGeneric->Release();
                Walk(pItem, label + "." + Member(dwMember) + "[" + std::to_string(i) + "]", items, nDepth + 1);
            }
            // The items outlive the view, since m_held has a reference to the ones that were
            // walked.
            pView->Release();
        }
    }

    // Members are shown by number in hexadecimal, so 0xBC appears as 0xbc. The longest result, 0x
    // with eight digits, takes 11 of the 16 characters.
    static std::string Member(DWORD dwMember)
    {
        char sz[16];
        std::snprintf(sz, sizeof sz, "%#x", unsigned(dwMember));
        return sz;
    }

    // Reads the present value through the machine and copies it out of the log entry into a Value,
    // so it outlives the next clearing of the log.
    Value Read(const Target &t)
    {
        gLang.ClearLangLog();
        gLang.GetProperty(t.row.dwMember, t.p);
        auto results = Results();
        Value v;
        v.kind = t.row.kind;
        // The failure is recorded without stopping the run. The Value returned then has the right
        // kind but is empty or zero.
        if (results.size() != 1) {
            ADD_FAILURE() << t.label << ": " << results.size() << " values read";
            return v;
        }
        const STVmLangResult &r = results[0];
        switch (v.kind) {
        case EKind::Text:
            // The log keeps a limited length of text. A text cut there would be written back
            // shorter than it was and count as a real change, hence the check below; the new texts
            // the tests make are at most 22 characters long.
            v.text = r.szText;
            EXPECT_LT(v.text.size(), 63u) << t.label << ": a text the log cuts";
            break;
        case EKind::Bool:
        case EKind::Int: {
            int32_t n;
            // Booleans and integers are both four bytes in the log. They go through a signed
            // 32-bit variable so that a negative number keeps its sign when widened to n.
            std::memcpy(&n, r.ab, 4);
            v.n = n;
            break;
        }
        case EKind::Large: std::memcpy(&v.n, r.ab, 8); break;
        case EKind::Real: std::memcpy(&v.d, r.ab, 8); break;
        case EKind::Date: std::memcpy(v.ab, r.ab, 8); break;
        }
        return v;
    }

    // Returns false when the setter refuses the value. That is passed on to the script: a refused
    // new value is accepted if nothing was sent, a refused write of the value just read is a
    // failure.
    bool Write(const Target &t, const Value &v)
    {
        const STVmLangArg arg = v.Arg();
        const INT_PTR n = gLang.SetProperty(t.row.dwMember, t.p, t.row.nSlot, &arg);
        // What the setter put in the log is dropped, so it cannot be taken for the result of a
        // later read.
        gLang.ClearLangLog();
        return n != 0;
    }

    /* The commit of the target's owner; its requests. */
    std::vector<HttpRequestRecord> Commit(const Target &t)
    {
        // Clearing the server's record first makes Sent() return the requests of this commit and
        // none of an earlier one.
        m_server->ClearLog();
        const DWORD dwError = Call(17, t.root.nRow, {Object(t.root.p)});
        // A failed commit is reported but does not return early, so the step still records what
        // was sent and the sequence stays complete.
        EXPECT_EQ(0u, dwError) << t.label << ": the commit";
        Results();
        return Sent();
    }

    // Tells whether the end date in the XML lies one day after the value set. The type is tested
    // before the flag is read, so an object that is no event gives false without a property call.
    bool bAllDayEvent(INT_PTR p)
    {
        if (reinterpret_cast<IXLangVmFacing *>(p)->TypeId() != gLang.TypeIdOf(kEvenementType))
            return false;
        gLang.ClearLangLog();
        gLang.GetProperty(kAllDay, p);
        auto results = Results();
        return results.size() == 1 && results[0].ab[0] != 0;
    }

    // Adds one step as JSON text. For a step of kind same there is no value and null is written;
    // the script leaves such a step before it looks at value or all_day_end.
    void Step(const std::string &kind, const std::string &label, const std::vector<HttpRequestRecord> &sent,
              bool bRefused, const Value *pValue = nullptr, bool bAllDayEnd = false)
    {
        std::string s = "{\"kind\":\"" + kind + "\",\"label\":" + Hex(label) + ",\"refused\":" +
                        (bRefused ? "true" : "false") + ",\"all_day_end\":" + (bAllDayEnd ? "true" : "false") +
                        ",\"requests\":[";
        // The body goes over as hexadecimal bytes, so even one that is not XML reaches the script,
        // which reports it by path.
        for (size_t i = 0; i < sent.size(); ++i)
            s += std::string(i ? "," : "") + "{\"path\":" + Hex(sent[i].path) + ",\"body\":" + Hex(sent[i].body) + "}";
        s += "],\"value\":";
        if (!pValue) {
            s += "null";
        } else {
            char sz[64];
            switch (pValue->kind) {
            case EKind::Text: s += Hex(Utf8(pValue->text)); break;
            case EKind::Bool: s += pValue->n ? "true" : "false"; break;
            case EKind::Int:
            // Decimal text carries the full 64-bit range: Python's whole numbers have no bound, so
            // INT64_MIN arrives exactly.
            case EKind::Large: s += std::to_string(pValue->n); break;
            case EKind::Real:
                // Seventeen significant digits bring a double back bit for bit. The script
                // compares with ==, so fewer digits would make right values look wrong.
                std::snprintf(sz, sizeof sz, "%.17g", pValue->d);
                s += sz;
                break;
            case EKind::Date:
                // The order is year, month, day, milliseconds, as value_ok reads them from want[0]
                // to want[3]; the bytes in ab run the other way, day first.
                std::snprintf(sz, sizeof sz, "[%d,%d,%d,%u]", pValue->Year(), pValue->ab[1], pValue->ab[0], pValue->Ms());
                s += sz;
                break;
            }
        }
        m_steps.push_back(s + "}");
    }

    /* One round on a target: the value read written back (nothing may be sent), then the new
     * value (exactly that change). */
    void Round(const Target &t, const Value &next, const std::string &label)
    {
        // The value is read anew here, although callers have read it to choose next, so the first
        // write hands back just what the getter gives now.
        const Value read = Read(t);
        // The write stands on its own line because the commit is an argument of the Step call
        // below and must come after it.
        const bool bWritten = Write(t, read);
        Step("same", label + " written back as read", Commit(t), !bWritten);
        // Asked before the new value is written, so it tells the state the old end was in. With
        // the flag set, writing 7 March as the end makes the script expect 2009-03-08 in endTime.
        const bool bAllDayEnd = t.row.dwMember == kEventEnd && bAllDayEvent(t.p);
        const bool bNew = Write(t, next);
        // The commit after the first write must have emptied the queue by now, since the script
        // wants exactly one update here with exactly one difference.
        Step(KindName(next.kind), label + " set", Commit(t), !bNew, &next, bAllDayEnd);
        ++m_nRounds;
    }

    /* A value other than the one read: the table's step. */
    static Value NextOf(const Value &read, int n)
    {
        // Starting from a copy keeps the kind, and for a date the branch below still has the old
        // parts to count from.
        Value v = read;
        switch (read.kind) {
        case EKind::Text:
            // The digit comes from the target's index, so 23 gives R3. The rest holds the
            // characters XML must escape, both quotes and a letter of two UTF-8 bytes.
            v.text = u"R" + std::u16string(1, char16_t(u'0' + n % 10)) + u" & <\u00e9> \"q\" 'a'";
            break;
        case EKind::Bool: v.n = read.n ? 0 : 1; break;
        // An integer may be an index into the rel words, of which the script's RELS has 17, from 0
        // to 16. So 0 to 15 go up by one and 16 goes back to 1 instead of the unknown 17. Other
        // numbers just go up: 1600 becomes 1601.
        case EKind::Int: v.n = read.n >= 0 && read.n < 16 ? read.n + 1 : read.n == 16 ? 1 : read.n + 1; break;
        // Adding 2 to the power 32 leaves the low 32 bits as they were. A path that kept only
        // those would send no change, and the step would fail.
        case EKind::Large: v.n = read.n + 4294967296LL; break;
        case EKind::Real: v.d = read.d + 0.25; break;
        case EKind::Date:
            // Year 0 stands for no date at all, so there is nothing to count from and a fixed
            // moment is set: 2010-01-02 at 03:04:05.006, which is 11045006 ms.
            if (read.Year() == 0) {
                v.SetDate(2010, 1, 2, ((3 * 60 + 4) * 60 + 5) * 1000 + 6);
            } else {
                // From the 28th on the day goes back to 1, so the result exists in February too.
                // It differs from the old day in each case, so the date is new even when the time
                // stays.
                const int nDay = read.ab[0] < 28 ? read.ab[0] + 1 : 1;
                // Midnight stays midnight, because the script accepts a date without a time only
                // for 0 ms. Other times move by an hour and 7 ms and wrap at the end of the day:
                // 36000000 (10:00) becomes 39600007 (11:00:00.007).
                const uint32_t ms = read.Ms() == 0 ? 0 : (read.Ms() + 3600007) % 86400000;
                v.SetDate(read.Year(), read.ab[1], nDay, ms);
            }
            break;
        }
        return v;
    }

    /* A random value of the kind, other than the one read. */
    static Value RandomOf(const Value &read, std::mt19937 &rng)
    {
        // Draws again while the result equals the value read, since an unchanged value would send
        // nothing and the step wants one update. It ends because each kind has at least two values
        // to draw.
        for (;;) {
            Value v = read;
            switch (read.kind) {
            case EKind::Text: {
                // Markup characters, both quotes, a semicolon and a space stand beside letters
                // that take two and three bytes in UTF-8.
                static const char16_t kAlphabet[] = u"aZ09 &<>\"';\u00e9\u00df\u20ac\u4e2d";
                const size_t n = 1 + rng() % 20;
                v.text.clear();
                // The - 1 in the index range keeps the terminating zero of the literal out of the
                // draw; without it a text could contain a null character and be cut where it is
                // passed by pointer.
                for (size_t i = 0; i < n; ++i)
                    v.text += kAlphabet[rng() % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
                // A text with a blank at either end is wrapped, so a single blank becomes x,
                // blank, x. Outer blanks are thus left out of the rounds.
                if (v.text.front() == u' ' || v.text.back() == u' ')
                    v.text = u"x" + v.text + u"x";
                break;
            }
            case EKind::Bool: v.n = rng() % 2; break;
            // The range 1 to 16 is valid both as a plain number and as an index into RELS; the
            // empty word at 0 is not drawn.
            case EKind::Int: v.n = 1 + rng() % 16; break;
            case EKind::Large: {
                // Values around the edges of 32 and 64 bits: 2147483648 is one above the signed
                // 32-bit range, 4294967301 is 2 to the power 32 plus 5.
                static const int64_t kLarge[] = {-1, 0, 2147483648LL, 4294967301LL, INT64_MAX, INT64_MIN, 1243935000123LL};
                v.n = kLarge[rng() % 7];
                // The two extremes stay as they are; adding to INT64_MAX would overflow a signed
                // number, which C++ leaves undefined.
                if (v.n != INT64_MAX && v.n != INT64_MIN)
                    v.n += int64_t(rng() % 3);
                break;
            }
            case EKind::Real: {
                // Mostly numbers with no exact binary form, and some very small and very large
                // ones, so that a text written with too few digits is caught.
                static const double kReal[] = {0.1, 2.8, 1e-7, -3.5, 123456.789, 1e300, 0.0003125};
                v.d = kReal[rng() % 7];
                break;
            }
            case EKind::Date: {
                // About a third of the dates get 0 ms, the one time for which the script also
                // accepts a date alone.
                const uint32_t ms = rng() % 3 == 0 ? 0 : rng() % 86400000;
                v.SetDate(1990 + int(rng() % 40), 1 + int(rng() % 12), 1 + int(rng() % 28), ms);
                break;
            }
            }
            // Dates are compared as raw bytes, which works because both sides have the same packed
            // layout. The last branch covers the three kinds kept in n.
            const bool bSame = v.kind == EKind::Text   ? v.text == read.text
                               : v.kind == EKind::Real ? v.d == read.d
                               : v.kind == EKind::Date ? std::memcmp(v.ab, read.ab, 8) == 0
                                                       : v.n == read.n;
            if (!bSame)
                return v;
        }
    }

    /* Python's verdict on every step; "" when all hold. */
    std::string Judge(const std::vector<std::string> &feeds)
    {
        // The feeds go over with their {{origin}} marks, and the script puts this address in. It
        // then holds entries by the path of the edit link alone, which is what each recorded
        // request carries.
        std::string job = "{\"origin\":" + Hex(m_server->Url("")) + ",\"feeds\":[";
        for (size_t i = 0; i < feeds.size(); ++i)
            job += std::string(i ? "," : "") + Hex(feeds[i]);
        job += "],\"steps\":[";
        // The steps are finished JSON objects, so they are joined with commas and not quoted
        // again.
        for (size_t i = 0; i < m_steps.size(); ++i)
            job += std::string(i ? "," : "") + m_steps[i];
        job += "]}";
        /* KP_RT_DUMP names a file to keep the job in, for reading a failure by hand. */
        if (const char *pszDump = getenv("KP_RT_DUMP"))
            std::ofstream(pszDump) << job;
        std::string output;
        // If Python itself fails, a text that is not empty is returned, so the test cannot pass
        // for want of a verdict.
        if (!kptest::RunPython(kRoundTripScript, job, output))
            return "the round-trip checker failed: " + output;
        // The script's print ends its output with a line break even when there is nothing to
        // report; taking it off makes a clean run the empty string.
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        return output;
    }

    /* The feeds loaded and walked: every target, with its owner's commit row. */
    void LoadAll()
    {
        // Without the macro a failed ASSERT inside ReadRows would not stop this method, and the
        // walk would run on an empty table and find no targets.
        ASSERT_NO_FATAL_FAILURE(ReadRows());
        std::map<std::string, std::vector<HttpAnswer>> routes = {
            {kLogin, {Answer(200, "SID=s\nLSID=l\nAuth=T\n")}},
            {"GET /calendar/feeds/default/allcalendars/full", {Answer(200, kCalendars)}},
            {"GET /cal/events", {Answer(200, kEvents)}},
            {"GET /m8/feeds/contacts/default/full", {Answer(200, kContacts)}},
            {"GET /m8/feeds/groups/default/full", {Answer(200, kGroups)}},
            {"GET /data/feed/api/user/e", {Answer(200, kAlbums)}},
            {"GET /data/feed/api/user/e/albumid/5001", {Answer(200, kPhotos)}},
            /* A photo's tags, then its comments (function 74 asks in that order). */
            {"GET /data/feed/api/user/e/albumid/5001/photoid/11", {Answer(200, kPhotoTags), Answer(200, kPhotoComments)}},
        };
        // These are the edit paths of the feeds above, one for each entry. They are answered with
        // 200 and an empty body, so an update counts as accepted.
        for (const char *pszPath : {"/cal/edit", "/ev/w", "/ev/e", "/ev/k", "/ev/a", "/ev/r", "/m8/c1", "/m8/c2", "/m8/g1",
                                    "/edit/album/5001", "/edit/photo/11", "/edit/photo/12", "/edit/tag/mer", "/edit/comment/7"})
            routes[std::string("POST ") + pszPath] = {Answer(200, "")};
        // The script must be in place before the first Call, which already sends requests.
        m_server->Script(routes);

        /* The calendar (function 21, its events loaded), committed through function 17's row 0. */
        EXPECT_EQ(0u, Call(21, 1, {Text(u"Work")}));
        // The reference handed out goes to Walk, which keeps it in m_held, so it is not released
        // here.
        IXLangVmFacing *pCalendar = Handed<IXLangVmFacing>();
        ASSERT_NE(nullptr, pCalendar);
        // The calendar is its own root and that of its events: a change on an event or a
        // participant is committed through the calendar.
        Walk(pCalendar, "calendar", {reinterpret_cast<INT_PTR>(pCalendar), 0}, 0);
        /* The contacts (function 4), each saved through row 1; the groups (24) through row 3. */
        for (const auto &list : {std::make_pair(4, 1), std::make_pair(24, 3)}) {
            EXPECT_EQ(0u, Call(DWORD(list.first), 0, {}));
            IXVmArray *pArray = Handed<IXVmArray>();
            ASSERT_NE(nullptr, pArray);
            for (int i = 0; i < pArray->Count(); ++i) {
                IXLangVmFacing *p = nullptr;
                ASSERT_TRUE(pArray->GetAt(&p, i, nullptr));
                // Walk takes over a reference that TearDown gives back, while the array is
                // released after the loop. So one is added here for Walk to own.
                p->AddRef();
                // Unlike events, each contact or group is its own root and is saved alone, with
                // the row paired with its list.
                Walk(p, (list.first == 4 ? "contact[" : "group[") + std::to_string(i) + "]",
                     {reinterpret_cast<INT_PTR>(p), list.second}, 0);
            }
            pArray->Release(nullptr);
        }
        /* The album by title with its photos (function 73), committed through row 9. */
        EXPECT_EQ(0u, Call(73, 1, {Text(u"Vacances d'\u00e9t\u00e9"), Int(1)}));
        IXLangVmFacing *pAlbum = Handed<IXLangVmFacing>();
        ASSERT_NE(nullptr, pAlbum);
        /* The first photo's tags and comments (function 74 with both flags). */
        auto *pPhotos = reinterpret_cast<IXVmArrayItems *>(gLang.GetProperty(0xEB, reinterpret_cast<INT_PTR>(pAlbum)));
        ASSERT_NE(nullptr, pPhotos);
        // Item 0 is photo 11, the one whose route has the two answers for tags and comments.
        IXLangGeneric *pFirst = pPhotos->GetAt(0);
        pPhotos->Release();
        ASSERT_NE(nullptr, pFirst);
        IXLangVmFacing *pPhoto = pFirst->QueryVmFacing();
        pFirst->Release();
        ASSERT_NE(nullptr, pPhoto);
        // This must come before the album is walked: Walk reads the arrays of the photo once, and
        // tags and comments loaded later would give no targets.
        EXPECT_EQ(0u, Call(74, 0, {Object(reinterpret_cast<INT_PTR>(pPhoto)), Int(6)}));
        Results();
        // The photo lives on in the album, and Walk gets its own reference to it when it reaches
        // it through the array.
        pPhoto->Release();
        Walk(pAlbum, "album", {reinterpret_cast<INT_PTR>(pAlbum), 9}, 0);
        /* Reading an object property made its child where there was none: nothing is sent for
         * that (an empty element is no value) until a value of it changes. */
        gLang.ClearLangLog();
    }

    // Keyed by the machine's type identifier; Walk and the list of names in the first test look
    // types up here.
    std::map<DWORD, TypeRows> m_types;
    // Addresses work as identities because m_held keeps the objects alive, so an address cannot be
    // used again for another one.
    std::set<INT_PTR> m_seen;
    std::vector<INT_PTR> m_held;
    // The order is that of the walk, which is fixed, so a given seed picks the same targets on
    // each run.
    std::vector<Target> m_targets;
    // JSON objects in the order in which the commits were made; reordering them would break the
    // comparison with the held entries.
    std::vector<std::string> m_steps;
    int m_nRounds = 0;
};

// An update to an entry whose feed is missing here is reported as no entry of the feeds. The
// definition must stay below the feeds it copies, since such objects are initialised in the order
// they stand.
const std::vector<std::string> kAllFeeds = {kCalendars, kEvents, kContacts, kGroups, kAlbums, kPhotos, kPhotoTags, kPhotoComments};

TEST_F(RoundTripDriverTest, EveryValueWrittenBackSendsNothingAndEveryChangeSendsItself)
{
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    // The sets count distinct rows and types, because the same row appears once per object in
    // m_targets: five events give five targets for one property.
    std::set<std::pair<DWORD, DWORD>> typed;
    std::set<DWORD> types;
    for (const Target &t : m_targets) {
        typed.insert({reinterpret_cast<IXLangVmFacing *>(t.p)->TypeId(), t.row.dwMember});
        types.insert(reinterpret_cast<IXLangVmFacing *>(t.p)->TypeId());
    }
    /* The table covers every XML type the feeds reach: calendars, events, participants, places,
     * authors, contacts and their five kinds, groups, albums, photos, EXIF, media. */
    EXPECT_GE(types.size(), 17u);
    // The index also picks the digit in the new text, so neighbouring targets get different texts.
    for (size_t i = 0; i < m_targets.size(); ++i) {
        const Target &t = m_targets[i];
        if (t.row.dwMember == kAllDay) {
            /* The flag rewrites both times by design when it changes: only written back here. */
            const Value read = Read(t);
            const bool bWritten = Write(t, read);
            Step("same", t.label + " written back as read", Commit(t), !bWritten);
            continue;
        }
        // Round first writes back the value as read, which leaves it as it was, so the next value
        // chosen here still differs when it is set.
        Round(t, NextOf(Read(t), int(i)), t.label);
    }
    std::string names;
    for (DWORD dwTypeId : types)
        names += " " + m_types[dwTypeId].name;
    // The printed counts show how much was covered, so a drop in targets is visible even in a run
    // that passes.
    std::printf("round trip: %zu (object, property) pairs of %zu distinct (type, property) rows of %zu types on %zu feeds:%s\n",
                m_targets.size(), typed.size(), types.size(), kAllFeeds.size(), names.c_str());
    EXPECT_EQ("", Judge(kAllFeeds));
}

TEST_F(RoundTripDriverTest, SeededRandomSingleChanges)
{
    ASSERT_NO_FATAL_FAILURE(LoadAll());
    ASSERT_FALSE(m_targets.empty());
    // mt19937 gives the same numbers with each standard library, and the draws use plain
    // remainders instead of library distributions, so a seed repeats a run anywhere the targets
    // are the same. A seed text that is no number counts as 0.
    std::mt19937 rng(getenv("KP_RT_SEED") ? unsigned(atoi(getenv("KP_RT_SEED"))) : 103u);
    const int nRounds = getenv("KP_RT_ROUNDS") ? atoi(getenv("KP_RT_ROUNDS")) : 120;
    for (int n = 0; n < nRounds; ++n) {
        const Target &t = m_targets[rng() % m_targets.size()];
        // A draw of the all-day flag uses up its round without a step, so fewer changes than
        // nRounds may be made.
        if (t.row.dwMember == kAllDay)
            continue;
        // Changes from earlier rounds stay in the objects, so the new value is chosen against the
        // present one; the script's held entries move along in the same way.
        const Value read = Read(t);
        Round(t, RandomOf(read, rng), "round " + std::to_string(n) + " " + t.label);
    }
    EXPECT_EQ("", Judge(kAllFeeds));
}

} // namespace
