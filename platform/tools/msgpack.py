#!/usr/bin/python3
"""Message-block packer: turns a component's readable message source into the packed block
that the support library's message lookup reads (see support/core/MessageText.h).

Source format, one message a line (blank lines and lines starting with # are skipped):

    <id>[:<type>]<TAB or spaces><text>

The id is 1..65534 (257 is reserved for the start marker), the type 0..3 (default 0).  In the
text, \\r \\n \\t \\\\ are escapes; everything else is taken as written, in UTF-8.  The block
holds the start marker 257, the messages in ascending id order, the stop marker 65535 and a
u16 0.  Each text is stored as UTF-8 (flags 0) and packed three alphabet digits to two bytes.

    msgpack.py SOURCE --cpp OUT.cpp --symbol NAME     C++ source defining NAME and NAME_size
        [--also MORE ...] [--keep IDS]                further sources (an id given twice is an
                                                      error) and the ids the block keeps, as
                                                      "398,400-403": every one must be given
    msgpack.py SOURCE --bin OUT.bin                   the block itself
    msgpack.py --pack-hex HEX                         the packed payload of raw bytes (tests)
    msgpack.py --pack-hex-file IN OUT                 the same for each hex line of IN, into OUT
"""
import argparse
import sys

# The alphabets, shared with the unpacker (support/core/MessageText.cpp); each in ascending order.
ALPHABETS = [
    bytes([0x20, 0x27, 0x2C, 0x2D, 0x2E, 0x3A]) + bytes(range(ord('a'), ord('z') + 1)),
    bytes([0x21, 0x25, 0x28, 0x29, 0x3C, 0x3E]) + bytes(range(ord('A'), ord('Z') + 1)),
    bytes([0x09, 0x0A, 0x0D, 0x22, 0x23, 0x24, 0x26, 0x2A, 0x2B, 0x2F]) + bytes(range(ord('0'), ord('9') + 1))
    + bytes([0x3B, 0x3D, 0x3F, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C]),
    bytes([0x7D, 0x7E, 0x80, 0x82, 0x88, 0x89, 0x93, 0x94, 0x99, 0x9C, 0x9D, 0xA0, 0xA2, 0xA4, 0xA7, 0xA8,
           0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0xAF, 0xB4, 0xB9, 0xBB, 0xBC, 0xC2, 0xC3, 0xC5, 0xE2, 0xFE, 0xFF]),
]
ESCAPE_ALPHABET = 3
ESCAPE_ONE, ESCAPE_RUN = 38, 39
START_ID, STOP_ID = 257, 65535
START_TEXT = b"CORVAN RES BLOC UTF16 START \x01"
STOP_TEXT = b"CORVAN RES BLOC UTF16 STOP"


def index_in(alphabet, b):
    """The byte's position in an alphabet (alphabet 3 only over its first 30 places), or None."""
    table = ALPHABETS[alphabet][:30] if alphabet == ESCAPE_ALPHABET else ALPHABETS[alphabet]
    pos = table.find(bytes([b]))
    return None if pos < 0 else pos


def alphabet_of(b):
    for a in range(4):
        if index_in(a, b) is not None:
            return a
    return None


class Packer:
    def __init__(self):
        self.out = bytearray()
        self.group = []
        self.locked = 0

    def push(self, digit):
        self.group.append(digit)
        if len(self.group) == 3:
            self.flush()

    def flush(self):
        while len(self.group) < 3:
            self.group.append(0)  # a shift digit at the end of a group emits nothing
        d0, d1, d2 = self.group
        v = d0 * 1600 + d1 * 40 + d2
        self.out += bytes([v // 255 + 1, v % 255 + 1])
        self.group = []

    def literal_run(self, data):
        if self.locked != ESCAPE_ALPHABET:
            self.push(4 + ESCAPE_ALPHABET)
            self.locked = ESCAPE_ALPHABET
        self.push(ESCAPE_ONE if len(data) == 1 else ESCAPE_RUN)
        if self.group:
            self.flush()
        if len(data) == 1:
            self.out += data
        else:
            self.out += bytes([len(data)]) + data

    def pack(self, data):
        i = 0
        while i < len(data):
            b = data[i]
            pos = index_in(self.locked, b)
            if pos is not None:
                self.push(8 + pos)
                i += 1
                continue
            a = alphabet_of(b)
            if a is None:
                j = i
                while j < len(data) and j - i < 255 and alphabet_of(data[j]) is None:
                    j += 1
                self.literal_run(bytes(data[i:j]))
                i = j
                continue
            pos = index_in(a, b)
            nxt = data[i + 1] if i + 1 < len(data) else None
            # Digits 38 and 39 are escapes while alphabet 3 is locked: such a byte must lock.
            must_lock = self.locked == ESCAPE_ALPHABET and 8 + pos >= ESCAPE_ONE
            if must_lock or (nxt is not None and index_in(a, nxt) is not None
                             and index_in(self.locked, nxt) is None):
                self.push(4 + a)
                self.locked = a
            else:
                self.push(a)
            self.push(8 + pos)
            i += 1
        if len(self.group) == 1:
            self.out.append(self.group[0] + 1)
            self.group = []
        elif self.group:
            self.flush()
        return bytes(self.out)


def pack(data):
    return Packer().pack(data)


def record(msg_id, payload, flags=0):
    size = 7 + len(payload)
    if size > 0xFFFF:
        raise ValueError("message %d is too long" % msg_id)
    return size.to_bytes(2, "little") + msg_id.to_bytes(2, "little") + bytes([flags]) \
        + len(payload).to_bytes(2, "little") + payload


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(text[i + 1], "\\" + text[i + 1]))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def parse(source_text, name="<source>"):
    messages = {}
    for number, line in enumerate(source_text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        head, _, text = line.partition("\t") if "\t" in line else line.partition(" ")
        head = head.strip()
        id_text, _, type_text = head.partition(":")
        msg_id = int(id_text)
        msg_type = int(type_text) if type_text else 0
        if not (1 <= msg_id <= 65534) or msg_id == START_ID or not (0 <= msg_type <= 3):
            raise ValueError("%s:%d: bad id or type" % (name, number))
        if msg_id in messages:
            raise ValueError("%s:%d: message %d given twice" % (name, number, msg_id))
        messages[msg_id] = (msg_type, unescape(text.lstrip(" \t")).encode("utf-8"))
    return messages


def parse_ids(text):
    """ "1,5-7" -> {1, 5, 6, 7} """
    ids = set()
    for part in text.split(","):
        low, _, high = part.strip().partition("-")
        ids.update(range(int(low), int(high or low) + 1))
    return ids


def build_block(messages):
    block = bytearray(record(START_ID, START_TEXT))
    for msg_id in sorted(messages):
        msg_type, data = messages[msg_id]
        block += record(msg_id, pack(data), msg_type)
    block += record(STOP_ID, STOP_TEXT)
    block += b"\0\0"
    return bytes(block)


def to_cpp(block, symbol, source):
    lines = ["/* Packed message block generated by platform/tools/msgpack.py from %s: do not edit. */" % source,
             "#include <cstdint>",
             "extern const uint8_t %s[];" % symbol,
             "extern const uint32_t %s_size;" % symbol,
             "const uint8_t %s[] = {" % symbol]
    for i in range(0, len(block), 16):
        lines.append("    " + ", ".join("0x%02X" % b for b in block[i:i + 16]) + ",")
    lines.append("};")
    lines.append("const uint32_t %s_size = sizeof(%s);" % (symbol, symbol))
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description="pack a message source into a message block")
    parser.add_argument("source", nargs="?")
    parser.add_argument("--cpp")
    parser.add_argument("--symbol", default="gabMessageBlock")
    parser.add_argument("--bin")
    parser.add_argument("--pack-hex")
    parser.add_argument("--pack-hex-file", nargs=2)
    parser.add_argument("--also", action="append", default=[])
    parser.add_argument("--keep")
    args = parser.parse_args(argv)
    if args.pack_hex is not None:
        sys.stdout.write(pack(bytes.fromhex(args.pack_hex)).hex() + "\n")
        return 0
    if args.pack_hex_file is not None:
        with open(args.pack_hex_file[0]) as f, open(args.pack_hex_file[1], "w") as out:
            for line in f:
                out.write(pack(bytes.fromhex(line.strip())).hex() + "\n")
        return 0
    if not args.source:
        parser.error("a source file is needed")
    messages = {}
    for source in [args.source] + args.also:
        with open(source, encoding="utf-8") as f:
            more = parse(f.read(), source)
        twice = sorted(set(messages) & set(more))
        if twice:
            raise ValueError("%s: message %d is given by an earlier source too" % (source, twice[0]))
        messages.update(more)
    if args.keep:
        keep = parse_ids(args.keep)
        missing = sorted(keep - set(messages))
        if missing:
            raise ValueError("message %d is kept but no source gives it" % missing[0])
        messages = {k: v for k, v in messages.items() if k in keep}
    block = build_block(messages)
    if args.cpp:
        with open(args.cpp, "w", encoding="utf-8") as f:
            f.write(to_cpp(block, args.symbol, args.source.rsplit("/", 1)[-1]))
    if args.bin:
        with open(args.bin, "wb") as f:
            f.write(block)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
