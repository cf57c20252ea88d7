#!/usr/bin/python3
"""The MIME reader's oracle.

    mime_oracle.py generate DIR SEED COUNT   writes COUNT messages msg0000.eml... into DIR
    mime_oracle.py dump FILE...              prints the fields the reader gives each file

Python's email package gives the tree, the transfer decoding, the header values and their
encoded words; the thin layer below applies the reader's own rules on top of it: the first of
repeated headers, which leaf is text, HTML or attachment, the names attachments get (file
name, NONAME, Content-ID, NoName%d.eml, DeliveryStatus%d.txt, "_" in front of repeats), the
charset names the device converts, the address splitting and the line-end mend.

The dump is one JSON object per line, {"field": name, "value": hex}, every value the hex of
its UTF-8 text or of its bytes, in the order mimedump prints them.
"""
import base64
import binascii
import email
import email.header
import email.policy
import json
import os
import random
import re
import sys

END_MARKER = b"\r\n.\r\n"
MAX_NESTING = 100
MAX_ATTACHMENTS = 4096

# Charset names the device converts, and the code page each decodes with (anything else: 1252).
CODECS = {
    "utf-8": "utf-8", "iso-8859-2": "iso8859_2", "iso-8859-5": "iso8859_5", "iso-8859-7": "iso8859_7",
    "windows-1250": "cp1250", "windows-1251": "cp1251", "windows-1252": "cp1252", "windows-1253": "cp1253",
    "shift_jis": "cp932", "euc-kr": "cp949", "big5": "cp950", "gb2312": "cp936", "gbk": "cp936",
}


def decode_cp(data, name):
    codec = CODECS.get((name or "").lower(), "cp1252")
    if codec == "cp1252":
        # The device's 1252 keeps its five undefined bytes as the control characters.
        return "".join(bytes([b]).decode("cp1252", errors="replace") if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                       else chr(b) for b in data)
    return data.decode(codec, errors="replace")


def unfold(value):
    return re.sub(r"\r\n(?=[ \t])", "", value)


def decoded(value):
    """Encoded words read with the charsets the device converts (any other as Windows-1252)."""
    if not value:
        return ""
    pieces = email.header.decode_header(unfold(value))
    mapped = [(b, None if cs is None else CODECS.get(cs.lower(), "cp1252")) for b, cs in pieces]
    return str(email.header.make_header(mapped))


def raw_header(msg, name):
    """The first header of that name, as written (continuation lines kept, leading blanks off)."""
    for key, value in msg._headers:
        if key.lower() == name.lower():
            return value.lstrip(" ").rstrip("\r\n")
    return ""


def split_addresses(value):
    """The reader's splitting: ";" and "," (once an at sign was seen, or with nothing before it)
    end an address outside quotes and comments; a group's name before ":" is dropped."""
    out, pos, n = [], 0, len(value)
    while pos < n:
        collected, quoted, at, angle, comment = [], False, False, False, 0
        while pos < n:
            c = value[pos]
            pos += 1
            if comment:
                if c == "\\" and pos < n:
                    collected.append(c)
                    c = value[pos]
                    pos += 1
                elif c == "(":
                    comment += 1
                elif c == ")":
                    comment -= 1
                collected.append(c)
                continue
            if c == '"':
                quoted = not quoted
            elif quoted:
                if c == "\\" and pos < n:
                    c = value[pos]
                    pos += 1
            elif c == "(":
                comment = 1
            elif c == ";" or (c == "," and at):
                break
            elif c == "," and not "".join(collected).strip(" \t"):
                collected = []
                break
            elif c == ":" and not at and not angle:
                collected = []
                continue
            elif c == "<":
                angle = True
            if c == "@":
                at = True
            collected.append(c)
        out.append("".join(collected))
    return out


def add_unique(seen, text):
    """seen is a dict used as an ordered set: 200,000 addresses stay linear."""
    if text and text not in seen:
        seen[text] = None


def importance(msg):
    value = decoded(raw_header(msg, "X-Priority"))
    if value:
        m = re.match(r"[ \t]*([-+]?)(\d+)", value)
        if not m:
            return 100
        n = int(m.group(2)) * (-1 if m.group(1) == "-" else 1)
        return 200 if n in (1, 2) or n < 0 else 0 if n >= 4 else 100
    value = decoded(raw_header(msg, "X-MSMail-Priority")) or decoded(raw_header(msg, "Importance"))
    return {"low": 0, "high": 200}.get(value.lower(), 100)


def part_name(part, count):
    disposition = raw_header(part, "Content-Disposition")
    name, noname = "", False
    if "ATTACHMENT" in disposition.upper():
        name = part.get_param("filename", header="content-disposition")
        if name is None:
            name = part.get_param("name", header="content-disposition")
        noname = name is None
        if isinstance(name, tuple):
            name = email.utils.collapse_rfc2231_value(name)
        name = name or ""
    if not name or name.upper() == "NONAME":
        found = part.get_param("name") or ""
        if found:
            name, noname = found, False
    if not name and noname:
        name = "NONAME"
    name = decoded(name) if name else ""
    cid = raw_header(part, "Content-ID")
    if not name and cid:
        m = re.search(r"<(.*)>", cid)
        name = (m.group(1) if m else cid)
    ctype = raw_header(part, "Content-Type")
    if not name and ctype == "message/rfc822":
        name = "NoName%d.eml" % count
        inner = part.get_payload(0)
        subject = decoded(raw_header(inner, "Subject"))
        if subject:
            name = re.sub(r'[\\/:*?"<>|]', "_", subject) + ".eml"
    elif not name and ctype.lower() == "message/delivery-status":
        name = "DeliveryStatus%d.txt" % count
    return name


class Reader:
    def __init__(self):
        self.text, self.html, self.plain8 = "", b"", b""
        self.names, self.attachments = set(), []
        self.underscores = {}  # name -> underscores known taken, so repeats of one name stay linear

    def leaf(self, part):
        name = part_name(part, len(self.attachments))
        ctype = raw_header(part, "Content-Type")
        if ctype.lower() in ("message/rfc822", "message/delivery-status"):
            data = None  # Python holds these as nested messages, not bytes
        else:
            data = part.get_payload(decode=True) or b""
        if not name:
            m = re.search(r'charset="?([^";\s]*)', ctype, re.I)
            text = decode_cp(data, m.group(1) if m else "")
            if "TEXT/HTML" in ctype.upper():
                self.html += data
                if self.text:
                    self.text += "\r\n"
                self.text += text
            else:
                self.text += text
                self.plain8 += data
            return
        if len(self.names) >= MAX_ATTACHMENTS:
            return
        k = self.underscores.get(name, 0)
        taken = "_" * k + name
        while taken in self.names:
            k += 1
            taken = "_" + taken
        self.underscores[name] = k
        self.names.add(taken)
        name = taken
        cid = raw_header(part, "Content-ID")
        m = re.search(r"<(.*)>", cid)
        self.attachments.append((name, data, m.group(1) if m else cid, ctype))

    def entity(self, part, level):
        if part.is_multipart() and part.get_content_maintype() == "multipart":
            if level + 1 > MAX_NESTING:
                return
            for child in part.get_payload():
                self.entity(child, level + 1)
        else:
            self.leaf(part)


def dump(path):
    raw = open(path, "rb").read()
    lines = []

    def put(field, value):
        if isinstance(value, str):
            value = value.encode("utf-8", "surrogatepass")
        elif isinstance(value, int):
            value = str(value).encode()
        lines.append(json.dumps({"field": field, "value": binascii.hexlify(value).decode()}))

    reader = Reader()
    fields = {}
    if b"\r\n\r\n" not in raw:
        reader.text = decode_cp(raw, "")
        msg = None
    else:
        cut = raw.find(END_MARKER)
        msg = email.message_from_bytes(raw if cut < 0 else raw[:cut], policy=email.policy.compat32)
    to, cc = {}, {}
    if msg is not None:
        fields["from"] = decoded(raw_header(msg, "From"))
        fields["reply"] = decoded(raw_header(msg, "Reply-To")) or decoded(raw_header(msg, "Return-Path"))
        for a in split_addresses(decoded(raw_header(msg, "To"))):
            add_unique(to, a[1:] if a[:1] in (" ", "\t") else a)
        for a in split_addresses(decoded(raw_header(msg, "Cc"))):
            add_unique(cc, a)
        fields["subject"] = decoded(raw_header(msg, "Subject"))
        fields["date"] = raw_header(msg, "Date")
        fields["importance"] = importance(msg)
        fields["receipt"] = int(bool(decoded(raw_header(msg, "Return-Receipt-To"))))
        fields["notification"] = int(bool(decoded(raw_header(msg, "Disposition-Notification-To"))))
        fields["sensitivity"] = {"personal": 1, "private": 2, "company-confidential": 3}.get(
            decoded(raw_header(msg, "Sensitivity")).lower(), 0)
        fields["keywords"] = decoded(raw_header(msg, "Keywords"))
        fields["message_id"] = raw_header(msg, "Message-ID")
        fields["references"] = raw_header(msg, "References")
        reader.entity(msg, 0)
    if re.search(r"(^|[^\r])\n", reader.text):
        reader.text = re.sub(r"(?<!\r)\n", "\r\n", reader.text)
        reader.plain8 = re.sub(rb"(?<!\r)\n", b"\r\n", reader.plain8)
    # The reader keeps its bodies as terminated texts: a NUL a part decodes to becomes a visible
    # mark, U+FFFD in the text and "?" in the 8-bit bodies, and nothing after it is lost.
    reader.text = reader.text.replace("\x00", "\ufffd")
    reader.plain8 = reader.plain8.replace(b"\x00", b"?")
    reader.html = reader.html.replace(b"\x00", b"?")
    for key in ("from", "reply", "subject", "date", "importance", "receipt", "notification", "sensitivity",
                "keywords", "message_id", "references"):
        put(key, fields.get(key, 100 if key == "importance" else 0 if key in (
            "receipt", "notification", "sensitivity") else ""))
    for a in to:
        put("to", a)
    for a in cc:
        put("cc", a)
    put("text", reader.text)
    put("plain8", reader.plain8)
    put("html", reader.html)
    for name, data, cid, ctype in reader.attachments:
        put("name", name)
        put("data", b"-" if data is None else data)
        put("content_id", cid)
        put("type", ctype)
    return lines


# ---- The generated corpus ---------------------------------------------------------------------

SAMPLES = {
    "us-ascii": "Plain words, numbers 12345 and punctuation: ok.",
    "utf-8": "Caf\u00e9 \u00fcber \u0100 \u20ac \u4e2d\u6587 \U0001F600",
    "iso-8859-1": "Caf\u00e9 na\u00efve \u00e0 l'\u00e9t\u00e9",
    "iso-8859-2": "\u017b\u00f3\u0142w \u0141\u00f3d\u017a",
    "windows-1251": "\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440",
    "shift_jis": "\u3053\u3093\u306b\u3061\u306f \u65e5\u672c",
    "big5": "\u4e2d\u6587 \u6e2c\u8a66",
}
PY_CODEC = {"us-ascii": "ascii", "utf-8": "utf-8", "iso-8859-1": "latin-1", "iso-8859-2": "iso8859_2",
            "windows-1251": "cp1251", "shift_jis": "cp932", "big5": "cp950"}


def word(rng, text, charset="utf-8"):
    data = text.encode(PY_CODEC[charset] if charset != "us-ascii" else "utf-8")
    cs = charset if charset != "us-ascii" else "utf-8"
    if rng.random() < 0.5:
        enc = "B" if rng.random() < 0.5 else "b"
        return "=?%s?%s?%s?=" % (cs, enc, base64.b64encode(data).decode())
    enc = "Q" if rng.random() < 0.5 else "q"
    body = "".join(chr(b) if (48 <= b < 58 or 65 <= b < 91 or 97 <= b < 123) else "=%02X" % b for b in data)
    return "=?%s?%s?%s?=" % (cs, enc, body)


def display_name(rng):
    choice = rng.randrange(4)
    if choice == 0:
        return "Ann Lee"
    if choice == 1:
        return '"Doe, John"'
    if choice == 2:
        return word(rng, "Andr\u00e9 M\u00fcller", rng.choice(["utf-8", "iso-8859-1"]))
    return '"Ma\\"x"'


def address(rng, i):
    mailbox = "user%d@example%d.org" % (i, rng.randrange(9))
    if rng.random() < 0.4:
        return mailbox
    return "%s <%s>" % (display_name(rng), mailbox)


def encode_body(rng, data, cte):
    if cte == "base64":
        return base64.encodebytes(data).replace(b"\n", b"\r\n")
    if cte == "quoted-printable":
        # Data CR and LF are escaped, so every line end left is a soft break (written CR LF
        # when the data held one, else LF).
        return binascii.b2a_qp(data, istext=False).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def text_leaf(rng, html):
    charset = rng.choice(list(SAMPLES))
    text = SAMPLES[charset]
    lines = [text + " %d" % rng.randrange(1000) for _ in range(rng.randrange(1, 4))]
    if html:
        body = "<html><body><p>" + "</p>\r\n<p>".join(lines) + "</p></body></html>"
    else:
        sep = "\n" if rng.random() < 0.1 else "\r\n"
        body = sep.join(lines)
    data = body.encode(PY_CODEC[charset])
    ctes = ["base64", "quoted-printable", "8bit"] + (["7bit"] if charset == "us-ascii" else [])
    cte = rng.choice(ctes)
    cs = ('"%s"' % charset) if rng.random() < 0.5 else charset
    head = "Content-Type: text/%s; charset=%s\r\nContent-Transfer-Encoding: %s\r\n" % (
        "html" if html else "plain", cs, cte)
    return head.encode(), encode_body(rng, data, cte)


def attachment_leaf(rng, index):
    data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 300)))
    if rng.random() < 0.2:
        data += b"\0\0" + data
    kind = rng.randrange(9)
    name = rng.choice(["report.pdf", "a.txt", "photo.jpg", "data.bin", "x"])
    cte = "base64"
    if kind == 0:
        head = 'Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename="%s"\r\n' % name
    elif kind == 1:
        head = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=%s\r\n" % name
    elif kind == 2:
        head = 'Content-Type: image/jpeg; name="%s"\r\n' % name
    elif kind == 3:
        head = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n"
    elif kind == 4:
        head = "Content-Type: image/png\r\nContent-ID: <img%d@example.org>\r\n" % index
    elif kind == 5:
        encoded = word(rng, "r\u00e9sum\u00e9 %d.pdf" % index, rng.choice(["utf-8", "iso-8859-1"]))
        head = 'Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n\tfilename="%s"\r\n' % encoded
    elif kind == 6:
        subject = rng.choice(["Re: a/b", "Fwd: what?", ""])
        inner = ("Subject: %s\r\n" % subject if subject else "From: x@y.org\r\n") + "\r\ninner body\r\n"
        return b"Content-Type: message/rfc822\r\n", inner.encode()
    elif kind == 7:
        return b"Content-Type: message/delivery-status\r\n", b"Reporting-MTA: dns; x\r\n\r\nStatus: 5.0.0\r\n"
    else:
        head = 'Content-Type: application/octet-stream; name="%s"\r\nContent-Disposition: attachment; ' \
               'filename="%s"\r\n' % (name, name)
        cte = "quoted-printable"
    head += "Content-Transfer-Encoding: %s\r\n" % cte
    if rng.random() < 0.3:
        head += "Content-Description: %s\r\n" % word(rng, "D\u00e9tail")
    return head.encode(), encode_body(rng, data, cte)


def entity(rng, depth, counter):
    counter[0] += 1
    r = rng.random()
    if depth < 5 and r < 0.35:
        boundary = "=_b%d_%08x_=" % (counter[0], rng.getrandbits(32))
        sub = rng.choice(["mixed", "alternative", "related"])
        head = 'Content-Type: multipart/%s;\r\n\tboundary="%s"\r\n' % (sub, boundary)
        body = b"This is a multi-part message.\r\n"
        for _ in range(rng.randrange(1, 4)):
            h, b = entity(rng, depth + 1, counter)
            body += b"--" + boundary.encode() + b"\r\n" + h + b"\r\n" + b + b"\r\n"
        body += b"--" + boundary.encode() + b"--\r\nepilogue\r\n"
        return head.encode(), body
    if r < 0.7:
        return text_leaf(rng, rng.random() < 0.3)
    return attachment_leaf(rng, counter[0])


def message(rng):
    headers = []
    headers.append("From: " + address(rng, 0))
    to = [address(rng, i) for i in range(1, rng.randrange(2, 6))]
    sep = ",\r\n " if rng.random() < 0.3 else ", "
    headers.append(rng.choice(["To", "to", "TO"]) + ": " + sep.join(to))
    if rng.random() < 0.5:
        headers.append("Cc: " + ", ".join(address(rng, i) for i in range(10, rng.randrange(11, 14))))
    subject = rng.choice([
        "Plain subject %d" % rng.randrange(1000),
        word(rng, "Caf\u00e9 cr\u00e8me", "iso-8859-1"),
        word(rng, "\u4e2d\u6587 subject", "utf-8") + "\r\n " + word(rng, "second part", "utf-8"),
        "Re: " + word(rng, "\u00e9t\u00e9", "utf-8") + " and more",
    ])
    headers.append("Subject: " + subject)
    headers.append("Date: Sun, 02 Jan 2000 10:%02d:09 +0100" % rng.randrange(60))
    headers.append("Message-ID: <%08x@example.org>" % rng.getrandbits(32))
    if rng.random() < 0.3:
        headers.append("References: <a@x>\r\n <b@y>")
    pr = rng.randrange(6)
    if pr == 1:
        headers.append("X-Priority: %d" % rng.randrange(1, 6))
    elif pr == 2:
        headers.append("Importance: " + rng.choice(["high", "Low", "normal"]))
    elif pr == 3:
        headers.append("X-MSMail-Priority: " + rng.choice(["High", "low"]))
    if rng.random() < 0.3:
        headers.append("Sensitivity: " + rng.choice(["Personal", "private", "Company-Confidential", "none"]))
    if rng.random() < 0.2:
        headers.append("Return-Receipt-To: " + address(rng, 20))
    if rng.random() < 0.2:
        headers.append("Disposition-Notification-To: " + address(rng, 21))
    if rng.random() < 0.2:
        headers.append("Keywords: " + rng.choice(["a, b", word(rng, "cl\u00e9")]))
    if rng.random() < 0.2:
        headers.append("Reply-To: " + address(rng, 22))
    headers.append("MIME-Version: 1.0")
    h, b = entity(rng, 0, [0])
    return ("\r\n".join(headers) + "\r\n").encode() + h + b"\r\n" + b


def generate(directory, seed, count):
    rng = random.Random(seed)
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        data = message(rng)
        assert END_MARKER not in data
        with open(os.path.join(directory, "msg%04d.eml" % i), "wb") as f:
            f.write(data)


def main():
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        # Python's parser recurses once per multipart level; hostile files nest 10,000 deep.
        sys.setrecursionlimit(max(sys.getrecursionlimit(), 50000))
        for path in sys.argv[2:]:
            print(json.dumps({"field": "file", "value": binascii.hexlify(os.path.basename(path).encode()).decode()}))
            for line in dump(path):
                print(line)


if __name__ == "__main__":
    main()
