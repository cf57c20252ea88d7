#!/usr/bin/env python3
"""The synchronisation command stream and its packets, written from the protocol apart from the
device's code: the oracle that the provider's packets are compared with.

A command stream is a sequence of commands, each a u16 opcode and its operands:
  0: u16 operation, u32 parameter       select
  1: string file, string key, u16 kind, u32 size
  2: description: u32 count (refused beyond the bytes left / 9), string file, count x {string
     item, u32 type, u32 elements}
  3: record key: u32 position, then 4 (kind 1) or 8 (kind 2) bytes of key or (kind 4) one value
     record, the kind set by the last whole opcode 1; any other kind ends the parse
  4: record values: per entry of the last description, u32 0xFFFFFFFF (null) or another u32
     and one value record per element (element counts beyond the bytes left / 2 refused); a
     record cut by input end is answered (u32 parameter, u16 16, u16 7, string reason, u16 5)
     and ends the parse; a value record whose length stays within the input but that does not
     read (H out of range, a payload short of its type's size) is stepped over and the record
     answered so, the parse going on
A value record is u16 0x8001, u32 L, u16 H (4 <= H <= L), u16 type word and L - H bytes, all
within the input, the payload at least the fixed size of its type; a first word without both
bits of 0x8001 starts the older form: u16 type word, then (when its low byte is not 0) a u32
count and that many bytes, as many as are left.  Description and key outlive their stream.
  5: execute (unless a 6 of this parse did) and end the parse
  6: execute and go on
  other: no operands, skipped
Strings are a FramedString (FF CE 88 F1, u32 T = UTF-8 length + 13, text, NUL, FE ED 98 E1),
the single byte 0 for the empty text, or else NUL-terminated code-page-1252 text.  A command
that does not fit in the input ends the parse at input end and runs nothing.

An execute writes the u32 parameter, runs the operation and closes its answer with u16 5; an
answer with nothing of its own keeps the parameter alone when the operation yields 0, and
disappears when it yields 1.  Without an open database (the conversations here open none):
  1: u32 count (refused beyond the bytes left / 7), then per entry three strings and a u32;
     answers tags 0 and 6 and, per entry, u32 0 and 16 zero bytes; suspends after the entry
     that brings its bytes to 3900 or more and continues in the next packet; yields 1
  9: u32 count (refused beyond the bytes left / 17), per entry a string and two u64; no
     answer; yields 1
  3, 4, 6, 10: tag 16 (nothing to write to, or no key); 5: no answer, yields 1
  anything else: no answer, yields 0
A refused count or a cut entry ends the operation there and the parse at input end; new data
ends a suspended operation.  A packet is the u16 "more" word (1 while input is left or an
operation is suspended) and the answers of rounds (parsing, or continuing the suspended
operation) until it holds 3900 bytes or more.

  sync_stream.py oracle <seed> <count>     prints a synchost script, a line "----", then the
                                           lines synchost must print for it
  sync_stream.py files <seed> <count>      the same over an open database: prints the analysis,
                                           "----", the script, "----", the lines, "----", and
                                           what the data files must hold afterwards

The second set of conversations (FileHandler below) runs against a database that is open:
three data files of a small analysis, whose records the operations write, delete, list and
send, modelled as the protocol and the analysis say the device keeps them.
"""

import random
import struct
import sys

THRESHOLD = 3900
START = b"\xff\xce\x88\xf1"
END = b"\xfe\xed\x98\xe1"


# ---- Encoding ---------------------------------------------------------------------------------

def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def framed(text):
    if text == "":
        return b"\x00"
    raw = text.encode("utf-8")
    return START + u32(len(raw) + 13) + raw + b"\x00" + END


def ansi(text):
    return text.encode("cp1252") + b"\x00"


def select(operation, parameter):
    return u16(0) + u16(operation) + u32(parameter)


def names(file_string, key_string, kind, size):
    return u16(1) + file_string + key_string + u16(kind) + u32(size)


def execute_end():
    return u16(5)


def execute():
    return u16(6)


# ---- Decoding: the device's parse, as the protocol states it ----------------------------------

class Cut(Exception):
    """A read past input end."""


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if self.left() < n:
            raise Cut()
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        d, p = self.data, self.pos
        if self.left() == 0:
            raise Cut()
        if d[p] == 0:
            self.pos += 1
            return ""
        if self.left() >= 14 and d[p:p + 4] == START:
            total = struct.unpack("<I", d[p + 4:p + 8])[0]
            if 14 <= total <= self.left() and d[p + total - 4:p + total] == END \
                    and d.find(b"\x00", p + 8, p + total) == p + total - 5:
                self.pos += total
                return d[p + 8:p + total - 5].decode("utf-8", "replace")
        nul = d.find(b"\x00", p)
        if nul < 0:
            raise Cut()
        self.pos = nul + 1
        return d[p:nul].decode("cp1252", "replace")


FIXED_PAYLOAD = {1: 4, 4: 4, 8: 4, 11: 4, 15: 4, 2: 1, 6: 1, 17: 1, 3: 2, 7: 2,
                 5: 8, 9: 8, 12: 8, 26: 8, 27: 8, 14: 8, 10: 10}


class Unreadable(Exception):
    """A value record that cannot be read although its length lies within the input: the reader
    stands after it."""


RECORD_CUT = "The record's values run past the end of the stream."
RECORD_UNREADABLE = "A value of the record cannot be read."


def record_refusal(parameter, reason):
    """The answer of an opcode 4 whose record cannot be read."""
    return u32(parameter) + u16(16) + u16(7) + framed(reason) + u16(5)


def read_value(r):
    """Skips one value record (either form); Cut when it does not fit, Unreadable when it does
    not read but its length (newer form) stays within the input."""
    start = r.pos
    if (r.u16() & 0x8001) != 0x8001:
        r.pos = start
        if r.u16() & 0xFF == 0:
            return
        count = r.u32()
        r.pos += min(count, r.left())
        return
    length = r.u32()
    p = r.pos
    if r.left() < 4:
        if length <= r.left():
            r.pos = p + length
            raise Unreadable()
        raise Cut()
    header, type_word = r.u16(), r.u16()
    if length > len(r.data) - p:
        raise Cut()
    if header < 4 or header > length or length - header < FIXED_PAYLOAD.get(type_word & 0xFF, 0):
        r.pos = p + length
        raise Unreadable()
    r.pos = p + length


class Handler:
    def __init__(self):
        self.input = b""
        self.reader = Reader(b"")
        self.operation = 0
        self.parameter = 0
        self.resume = 0
        self.count = 0
        self.key_kind = 0
        self.has_key = False
        self.elements = []  # element counts of the last description's entries
        self.output = bytearray()

    def receive(self, data):
        """The first data after a get starts a new input, and ends a suspended operation."""
        self.input = data
        self.reader = Reader(data)
        self.resume = 0

    def end_parse(self):
        self.reader.pos = len(self.reader.data)

    def open_file_list(self):
        r, out = self.reader, self.output
        start = len(out)
        i = self.resume
        if i == 0:
            try:
                count = r.u32()
            except Cut:
                self.end_parse()
                return 1
            if count > r.left() // 7:
                self.end_parse()
                return 1
            self.count = count
            out += u16(0) + u16(6)
        self.resume = 0
        while i < self.count:
            try:
                name, _, directory, kind = r.string(), r.string(), r.string(), r.u32()
            except Cut:
                self.end_parse()
                return 1
            count, ident = self.open_file(name, kind, directory)
            out += u32(count) + ident
            if len(out) - start >= THRESHOLD and i + 1 < self.count:
                self.resume = i + 1
                return 1
            i += 1
        return 1

    def open_file(self, name, kind, directory):
        """Without an open database no file opens: count 0 and no identifier."""
        return 0, bytes(16)

    def store_positions(self, name, first, second):
        """Without an open database positions go nowhere: each entry is refused."""
        return False

    def refusal(self):
        """What follows tag 16 of a refused operation: without a database, nothing."""
        return b""

    def set_positions(self):
        """Entries up to the end or a cut; any refused one answers tag 16 once, after them."""
        r = self.reader
        try:
            count = r.u32()
        except Cut:
            self.end_parse()
            return 1
        if count > r.left() // 17:
            self.end_parse()
            return 1
        refused, text = False, ""
        for _ in range(count):
            try:
                name = r.string()
                first, second = struct.unpack("<QQ", r.take(16))
            except Cut:
                self.end_parse()
                break
            if not self.store_positions(name, first, second) and not refused:
                refused, text = True, self.refusal()
        if not refused:
            return 1
        self.output += u16(16) + text
        return 0

    def execute(self):
        entry, resumed = len(self.output), self.resume
        if not resumed:
            self.output += u32(self.parameter)
        after = len(self.output)
        if self.operation == 1:
            result = self.open_file_list()
        elif self.operation == 9:
            result = self.set_positions()
        elif self.operation in (3, 4, 6, 10):
            self.output += u16(16)
            result = 0 if self.operation in (3, 4) else 1
        elif self.operation == 5:
            result = 1
        else:
            result = 0
        if len(self.output) != after:
            if not self.resume:
                self.output += u16(5)
            return
        if resumed and not self.resume:
            self.output += u16(5)
            return
        if result:
            del self.output[entry:]

    def parse(self):
        r = self.reader
        executed = False
        try:
            while r.left() > 0:
                opcode = r.u16()
                if opcode == 0:
                    operation, parameter = r.u16(), r.u32()
                    self.operation, self.parameter = operation, parameter
                elif opcode == 1:
                    r.string(), r.string()
                    kind, _ = r.u16(), r.u32()
                    self.key_kind = kind
                elif opcode == 3:
                    if self.key_kind == 1:
                        r.take(8)
                    elif self.key_kind == 2:
                        r.take(12)
                    elif self.key_kind == 4:
                        r.u32()
                        read_value(r)
                    else:
                        raise Cut()
                    self.has_key = True
                elif opcode == 2:
                    self.elements = []
                    count = r.u32()
                    if count > r.left() // 9:
                        raise Cut()
                    r.string()
                    for _ in range(count):
                        r.string(), r.u32()
                        self.elements.append(r.u32())
                elif opcode == 4:
                    unreadable = False
                    try:
                        for elements in self.elements:
                            if r.u32() == 0xFFFFFFFF:
                                continue
                            if elements > r.left() // 2:
                                raise Cut()
                            for _ in range(elements):
                                try:
                                    read_value(r)
                                except Unreadable:
                                    unreadable = True
                    except Cut:
                        self.output += record_refusal(self.parameter, RECORD_CUT)
                        raise
                    if unreadable:
                        self.output += record_refusal(self.parameter, RECORD_UNREADABLE)
                elif opcode == 5:
                    if not executed:
                        self.execute()
                    return
                elif opcode == 6:
                    self.execute()
                    executed = True
                    if self.resume:
                        return
        except Cut:
            pass
        r.pos = len(r.data)

    def packet(self):
        self.output = bytearray(b"\x00\x00")
        while len(self.output) < THRESHOLD:
            if self.resume:
                self.execute()
            elif self.reader.left() > 0:
                self.parse()
            else:
                break
            if self.resume == 1:
                break
        more = 1 if self.reader.left() > 0 or self.resume else 0
        self.output[0:2] = u16(more)
        return bytes(self.output)

    def pull(self):
        packets = []
        while True:
            p = self.packet()
            packets.append(p)
            if p[0:2] != b"\x01\x00":
                return packets


# ---- Generated conversations --------------------------------------------------------------

WORDS = ["Clients", "Commandes", "Id", "Nom", "Tâches", "Préfixe", "", "x" * 40]


def random_string(rng):
    word = rng.choice(WORDS)
    if rng.random() < 0.5:
        return framed(word)
    return ansi(word)


def file_list(rng):
    """Operation 1 with its entries: names in both forms, directories, expected kinds."""
    n = rng.choice([0, 1, 3, 50, 250])
    entries = b"".join(random_string(rng) + random_string(rng) + random_string(rng) + u32(rng.choice([0, 1, 2, 4]))
                       for _ in range(n))
    return select(1, rng.getrandbits(32)) + rng.choice([execute_end(), execute()]) + u32(n) + entries


def position_list(rng):
    """Operation 9 with its entries."""
    n = rng.choice([0, 1, 4])
    entries = b"".join(random_string(rng) + bytes(rng.getrandbits(8) for _ in range(16)) for _ in range(n))
    return select(9, rng.getrandbits(32)) + rng.choice([execute_end(), execute()]) + u32(n) + entries


def random_value(rng):
    """A value record of the newer form, now and then of the older one."""
    code = rng.choice([4, 8, 9, 12, 16, 18, 24, 25, 28, 200])
    size = {4: 4, 8: 4, 9: 8, 12: 8, 24: 8}.get(code, rng.choice([0, 1, 2, 9]))
    payload = bytes(rng.getrandbits(8) for _ in range(size))
    if rng.random() < 0.1:
        return u16(code) + u32(len(payload)) + payload
    return u16(0x8001) + u32(4 + len(payload)) + u16(4) + u16(code | rng.choice([0, 0, 0x100, 0x400])) + payload


def description(rng):
    """Opcode 2 with entries of one to three elements."""
    n = rng.choice([0, 1, 2, 4])
    entries = b"".join(random_string(rng) + u32(rng.choice([1, 16, 28])) + u32(rng.choice([1, 1, 2, 3]))
                       for _ in range(n))
    return u16(2) + u32(n) + random_string(rng) + entries


def record(rng):
    """Opcode 4 with a record of up to four items, some null."""
    items = b""
    for _ in range(rng.choice([0, 1, 2, 4])):
        if rng.random() < 0.3:
            items += u32(0xFFFFFFFF)
        else:
            items += u32(1) + b"".join(random_value(rng) for _ in range(rng.choice([1, 2, 3])))
    return u16(4) + items


def random_stream(rng):
    parts = []
    count = rng.choice([1, 2, 3, 5, 8, 20, 400, 1200, 4000])
    short = count <= 20
    ends_parse = 0.03 if short else 0.0  # opcodes 2-4 would hide the rest of a long stream
    # Operations 1 and 9 selected among other commands read those commands as their entries:
    # like opcodes 2-4, only in short streams.
    operations = [7, 7, 7, 0, 1, 3, 4, 5, 6, 9, 10, 11, 300] if short else [7, 7, 7, 0, 3, 4, 5, 6, 10, 11, 300]
    lists = 0.05 if short else 0.001  # entry lists are long: a few in the long streams
    for _ in range(count):
        kind = rng.random()
        if kind < lists:
            parts.append(file_list(rng) if rng.random() < 0.6 else position_list(rng))
        elif kind < 0.5:
            parts.append(select(rng.choice(operations), rng.getrandbits(32)))
            parts.append(rng.choice([execute_end(), execute_end(), execute() + execute_end(),
                                     execute() + execute() + execute_end(), execute()]))
        elif kind < 0.7:
            parts.append(names(random_string(rng), random_string(rng), rng.choice([1, 2, 4]), rng.getrandbits(32)))
        elif kind < 0.75:
            if rng.random() < 0.3:
                parts.append(u16(3) + u32(rng.getrandbits(32)) + random_value(rng))
            else:
                parts.append(u16(3) + u32(rng.getrandbits(32)) + bytes(rng.getrandbits(8) for _ in range(rng.choice([4, 8]))))
        elif kind < 0.8 and short:
            parts.append(description(rng) if rng.random() < 0.4 else record(rng))
        elif kind < 0.9:
            parts.append(u16(rng.choice([7, 8, 99, 0x1234, 0xFFFF])))
        elif kind < 0.9 + ends_parse:
            parts.append(u16(rng.choice([2, 3, 4])) + bytes(rng.getrandbits(8) for _ in range(6)))
        else:
            parts.append(execute_end())
    stream = b"".join(parts)
    if rng.random() < 0.2 and stream:
        stream = stream[:rng.randrange(len(stream))]
    return stream


def oracle(seed, count):
    rng = random.Random(seed)
    script = ["type Contacts"]
    expected = ["load 1", "type 1"]
    handler = Handler()  # one type: the selected parameter outlives its stream
    for _ in range(count):
        stream = random_stream(rng)
        if stream:
            script.append("data " + stream.hex())
            expected.append("data 1")
            handler.receive(stream)
        script.append("pull")
        packets = handler.pull()
        expected += ["packet " + p.hex() for p in packets]
        expected.append("pull %d" % len(packets))
    script.append("release")
    expected.append("release")
    script.append("end")
    expected.append("end 1")
    return "\n".join(script) + "\n", "\n".join(expected) + "\n"


# ---- Conversations over real data files -------------------------------------------------------
#
# The same stream, now against a type whose database is open: three data files of a small
# analysis, kept by the device as SQLite files.  The model below is the database as the
# protocol and the analysis describe it: each file a list of records in the order they were
# added, keyed by its key item; a record buffer per file that opcode 4 fills; the file's
# synchronisation positions; the directory each file was last pointed to.
#
#   Clients: Id (4-byte automatic identifier, key kind 1), Name, Age, Total, Phone (2 elements),
#            Memo (skipped: never sent, never written)
#   Orders:  Code (text key, kind 4), Qty, Amount (a decimal's 18-byte stored form)
#   Notes:   Id (8-byte automatic identifier, key kind 2), Text

DATA_DIR = "Data"
SUB_DIR = "Data\\Sub"

ANALYSIS_FILES = [
    ("Clients", bytes(range(16)), 1, [("Id", 28, 4, 1, "key"), ("Name", 16, 40, 1, ""), ("Age", 8, 4, 1, ""),
                                      ("Total", 12, 8, 1, ""), ("Phone", 16, 20, 2, ""),
                                      ("Memo", 16, 50, 1, "skipped")]),
    ("Orders", bytes(range(16, 32)), 4, [("Code", 16, 20, 1, "key"), ("Qty", 8, 4, 1, ""),
                                         ("Amount", 13, 18, 1, "")]),
    ("Notes", bytes(range(32, 48)), 2, [("Id", 1, 8, 1, "key"), ("Text", 16, 100, 1, "")]),
]
FILES = {name.lower(): (name, ident, kind, items) for name, ident, kind, items in ANALYSIS_FILES}
VALUE_TYPE_OF_ITEM = {28: 8, 1: 9}
TEXT_ITEMS = (16,)
BYTES_ITEMS = (13, 18)


def analysis_text():
    lines = []
    for name, ident, _, items in ANALYSIS_FILES:
        lines.append("file %s %s" % (name, ident.hex().upper()))
        for item, typ, size, elements, flag in items:
            lines.append(("item %s %d %d %d %s" % (item, typ, size, elements, flag)).rstrip())
    return "\n".join(lines) + "\n"


def column(item, element, elements):
    return item if elements == 1 else "%s#%02d" % (item, element)


def value_record(type_word, payload):
    return u16(0x8001) + u32(4 + len(payload)) + u16(4) + u16(type_word) + payload


def decode_value(r):
    """One value record of the newer form: (type word, payload); Cut when it does not fit."""
    if (r.u16() & 0x8001) != 0x8001:
        raise Cut()  # the conversations send only the newer form
    length = r.u32()
    p = r.pos
    header, type_word = r.u16(), r.u16()
    if header < 4 or header > length or length > len(r.data) - p:
        raise Cut()
    payload = r.data[p + header:p + length]
    if len(payload) < FIXED_PAYLOAD.get(type_word & 0xFF, 0):
        raise Cut()
    r.pos = p + length
    return type_word, payload


def stored_of_value(type_word, payload):
    """What the database keeps of a received value: None, int, float, str or bytes."""
    if type_word & 0x100:
        return None
    code = type_word & 0xFF
    if code == 8:
        return struct.unpack("<i", payload[:4])[0]
    if code == 9:
        return struct.unpack("<q", payload[:8])[0]
    if code == 12:
        return struct.unpack("<d", payload[:8])[0]
    if code == 16:
        return payload[:(len(payload) // 2 - 1) * 2].decode("utf-16-le")
    if code == 13:
        return bytes(payload[:18])
    raise ValueError("the conversations send no value of type %d" % code)


def value_of_stored(item_type, v):
    """The value record the device sends for a stored element."""
    code = VALUE_TYPE_OF_ITEM.get(item_type, item_type)
    if item_type in TEXT_ITEMS:
        return value_record(code, v.encode("utf-16-le") + b"\x00\x00")
    if item_type == 13:
        return value_record(code, v)
    if item_type == 12:
        return value_record(code, struct.pack("<d", v))
    width = 8 if item_type == 1 else 4
    return value_record(code, (v & (1 << 8 * width) - 1).to_bytes(width, "little"))


class DataFile:
    """One SQLite data file: its records (insertion order) and its two positions."""

    def __init__(self):
        self.records = []   # dicts: column -> value, "_position" -> int or None
        self.positions = None


class FileHandler(Handler):
    """The device's handler over the database: what the protocol makes each command do."""

    def __init__(self):
        Handler.__init__(self)
        self.file_name = ""
        self.key_name = ""
        self.key_size = 0
        self.key = None           # (kind, stream size, position, key bytes or text)
        self.description = None   # (file name, [(item name, elements)])
        self.found = False
        self.described = ""
        self.buffers = {}         # lower-case file name -> {column: value}
        self.directory = {}       # lower-case file name -> directory
        self.stores = {}          # (directory, file name) -> DataFile
        self.current = None       # (store, index) of the record the last read made current

    # -- the database --

    def definition(self, name):
        return FILES.get(name.lower())

    def store(self, name):
        definition = self.definition(name)
        if definition is None:
            return None
        place = (self.directory.get(name.lower(), DATA_DIR), definition[0])
        return self.stores.setdefault(place, DataFile())

    def buffer(self, name):
        return self.buffers.setdefault(name.lower(), {})

    def columns(self, name):
        _, _, _, items = self.definition(name)
        return [(item, typ, e, elements, flag) for item, typ, _, elements, flag in items for e in range(elements)]

    def key_item(self, name):
        _, _, _, items = self.definition(name)
        return next(item for item in items if item[4] == "key")

    def seek(self, name, key_name, key):
        """The first record (by insertion) whose key item equals the key; its index or None."""
        definition = self.definition(name)
        if definition is None or key is None:
            return None
        item = next((i for i in definition[3] if i[0].lower() == key_name.lower()), None)
        if item is None:
            return None
        kind, _, _, data = key
        if item[1] in TEXT_ITEMS:
            wanted = data if isinstance(data, str) else None
        elif isinstance(data, bytes) and 0 < len(data) <= 8:
            wanted = int.from_bytes(data, "little")
            if item[1] == 1 and wanted >= 1 << 63:
                wanted -= 1 << 64
        else:
            return None
        for i, record in enumerate(self.store(name).records):
            if record[column(item[0], 0, item[3])] == wanted:
                return i
        return None

    # -- commands read while parsing --

    def read_names(self, r):
        file_name, key_name = r.string(), r.string()
        kind, size = r.u16(), r.u32()
        self.file_name, self.key_name, self.key_kind, self.key_size = file_name, key_name, kind, size

    def read_key(self, r):
        kind = self.key_kind
        stream_size = {1: 4, 2: 8}.get(kind, self.key_size + 6)
        if kind not in (1, 2, 4):
            raise Cut()
        position = r.u32()
        if kind == 4:
            type_word, payload = decode_value(r)
            data = stored_of_value(type_word, payload)
        else:
            data = bytes(r.take(4 if kind == 1 else 8))
        self.key = (kind, stream_size, position, data)

    def read_description(self, r):
        count = r.u32()
        if count > r.left() // 9:
            raise Cut()
        name = r.string()
        entries = []
        self.description = (name, entries)
        for _ in range(count):
            item = r.string()
            r.u32()
            entries.append((item, r.u32()))

    def read_record(self, r):
        """Opcode 4: finds the record of the key, then stores each received item in the buffer."""
        self.found = True
        index = self.seek(self.file_name, self.key_name, self.key)
        if index is None:
            if self.definition(self.file_name) is not None:
                self.buffer(self.file_name).clear()
            self.found = False
        else:
            self.current = (self.store(self.file_name), index)
        name, entries = self.description if self.description else ("", [])
        definition = self.definition(name)
        for item_name, elements in entries:
            item = None
            if definition is not None:
                item = next((i for i in definition[3] if i[0].lower() == item_name.lower()), None)
            if r.u32() == 0xFFFFFFFF:
                if item is not None:
                    for e in range(item[3]):
                        self.buffer(name)[column(item[0], e, item[3])] = None
                continue
            if elements > r.left() // 2:
                raise Cut()
            for e in range(elements):
                value = stored_of_value(*decode_value(r))
                if item is None or e >= item[3]:
                    continue
                if isinstance(value, str) and item[1] not in TEXT_ITEMS:
                    continue
                if value is not None and isinstance(value, bytes) != (item[1] in BYTES_ITEMS):
                    continue
                self.buffer(name)[column(item[0], e, item[3])] = value

    # -- operations --

    def open_file(self, name, kind, directory):
        if directory:
            parts = directory.strip("\\").split("\\")
            if parts[0] != DATA_DIR or ".." in parts:
                return 0, bytes(16)
            place = "\\".join(parts)
            if place in (DATA_DIR, SUB_DIR) and self.definition(name) is not None:
                self.directory[name.lower()] = place
        definition = self.definition(name)
        if definition is None:
            return 0, bytes(16)
        count = len(self.store(name).records) if kind == definition[2] else 0
        return count, definition[1]

    def read_all_records(self):
        out = self.output
        start = len(out)
        resumed = self.resume != 0
        self.resume = 0
        if not resumed:
            out += u16(0) + u16(6)
        definition = self.definition(self.file_name)
        if definition is None:
            # A file the analysis lacks cannot be listed: tag 16 and the database's text.
            del out[start:]
            out += u16(16) + u16(7) + framed('The file "%s" is not in the analysis.' % self.file_name)
            return 0
        store = self.store(self.file_name)
        if not resumed:
            out += struct.pack("<Q", len(store.records))
            self.listed = 0
        key = self.key_item(self.file_name)
        ordered = sorted(store.records, key=lambda rec: (rec[key[0]] is not None, rec[key[0]]))
        while self.listed < len(ordered):
            record = ordered[self.listed]
            self.listed += 1
            out += u32(record["_position"] or 0)
            if definition[2] == 4:
                out += value_of_stored(key[1], record[key[0]])
            else:
                out += value_of_stored(key[1], record[key[0]])[10:]
            if len(out) - start >= THRESHOLD:
                self.resume = 1
                break
        return 1

    def write_record(self):
        if self.key is None:
            self.output += u16(16)
            return 0
        name = self.file_name
        store = self.store(name)
        if store is None:
            self.output += u16(16)  # the analysis has no such file; the context gives its text
            raise ValueError("the conversations write only to files of the analysis")
        buffered = self.buffer(name)
        row = {c: buffered.get(column(item, e, elements)) for item, _, e, elements, _ in self.columns(name)
               for c in [column(item, e, elements)]}
        if self.found:
            store_now, index = self.current
            record = store_now.records[index]
            record.update(row)
        else:
            for item, typ, e, elements, _ in self.columns(name):
                if typ in (1, 28) and row[item] is None:
                    row[item] = max([rec[item] for rec in store.records if rec[item] is not None], default=0) + 1
            row["_position"] = None
            store.records.append(row)
            record = row
        if self.key[2]:
            record["_position"] = self.key[2]
        return 1

    def delete_record(self):
        index = self.seek(self.file_name, self.key_name, self.key)
        if index is not None:
            del self.store(self.file_name).records[index]
        return 1

    def send_description_and_record(self):
        out = self.output
        if self.key is None:
            out += u16(16)
            return 1
        start = len(out)
        name = self.file_name
        described = self.described
        out += u16(0)
        if not self.described or self.described.lower() != name.lower():
            out += u16(2)
            definition = self.definition(name)
            if definition is not None:
                sent = [i for i in definition[3] if i[4] != "skipped"]
                out += u32(len(sent)) + framed(name)
                for item, typ, _, elements, _ in sent:
                    out += framed(item) + u32(typ) + u32(elements)
            self.described = name
        out += u16(4)
        index = self.seek(name, self.key_name, self.key)
        if index is None:
            del out[start:]
            out += u16(16)
            self.described = described
            return 1
        record = self.store(name).records[index]
        out += u32(record["_position"] or 0)
        for item, typ, _, elements, flag in self.definition(name)[3]:
            if flag == "skipped":
                continue
            values = [record[column(item, e, elements)] for e in range(elements)]
            if all(v is None for v in values):
                out += u32(0xFFFFFFFF)
                continue
            out += u32(1) + b"".join(value_of_stored(typ, v) for v in values)
        return 1

    def get_positions(self):
        """A file the analysis lacks has no positions: the operation answers tag 16 and the
        text of the first such file once, after every entry was read."""
        r, out = self.reader, self.output
        start = len(out)
        out += u16(0) + u16(6)
        refusal = None
        try:
            count = r.u32()
        except Cut:
            self.end_parse()
            return 1
        if count > r.left() // 17:
            self.end_parse()
            return 1
        for _ in range(count):
            try:
                name = r.string()
                r.take(16)
            except Cut:
                self.end_parse()
                return 1
            store = self.store(name)
            if store is None and refusal is None:
                refusal = 'The file "%s" is not in the analysis.' % name
            pair = store.positions if store is not None and store.positions else (0, 0)
            out += struct.pack("<QQ", *pair)
        if refusal is None:
            return 1
        del out[start:]
        out += u16(16) + u16(7) + framed(refusal)
        return 0

    def store_positions(self, name, first, second):
        """The pair the file holds is read first and replaced only when it differs; a file the
        analysis lacks can be neither read nor written, and sets the context's error text."""
        store = self.store(name)
        if store is None:
            self.error_text = 'The file "%s" is not in the analysis.' % name
            return False
        if (store.positions or (0, 0)) != (first, second):
            store.positions = (first, second)
        return True

    def refusal(self):
        """Tag 7 with the context's last error text, when it has one."""
        text = getattr(self, "error_text", "")
        return u16(7) + framed(text) if text else b""

    OPERATIONS = {1: "open_file_list", 2: "read_all_records", 3: "write_record", 4: "write_record",
                  5: "delete_record", 6: "send_description_and_record", 8: "get_positions", 9: "set_positions",
                  10: "send_description_and_record"}

    def execute(self):
        entry, resumed = len(self.output), self.resume
        if not resumed:
            self.output += u32(self.parameter)
        after = len(self.output)
        method = self.OPERATIONS.get(self.operation)
        result = getattr(self, method)() if method else 0
        if len(self.output) != after:
            if not self.resume:
                self.output += u16(5)
            return
        if resumed and not self.resume:
            self.output += u16(5)
            return
        if result:
            del self.output[entry:]

    def parse(self):
        r = self.reader
        executed = False
        try:
            while r.left() > 0:
                opcode = r.u16()
                if opcode == 0:
                    operation, parameter = r.u16(), r.u32()
                    self.operation, self.parameter = operation, parameter
                elif opcode == 1:
                    self.read_names(r)
                elif opcode == 2:
                    self.read_description(r)
                elif opcode == 3:
                    self.read_key(r)
                elif opcode == 4:
                    try:
                        self.read_record(r)
                    except Cut:
                        self.output += record_refusal(self.parameter, RECORD_CUT)
                        raise
                elif opcode == 5:
                    if not executed:
                        self.execute()
                    return
                elif opcode == 6:
                    self.execute()
                    executed = True
                    if self.resume:
                        return
        except Cut:
            pass
        r.pos = len(r.data)


# -- generated conversations over the files --

def text_of(rng):
    return rng.choice(["", "Zoé", "Ann", "x" * 30, "Œuvre €", "Bob"]) + str(rng.randrange(1000))


def decimal_form(rng):
    precision = rng.randrange(1, 39)
    scale = rng.randrange(0, precision + 1)
    value = rng.randrange(-10 ** precision + 1, 10 ** precision)
    return bytes([precision, scale]) + (value & (1 << 128) - 1).to_bytes(16, "little")


def sent_value(rng, typ):
    if typ in TEXT_ITEMS:
        return value_record(16, text_of(rng).encode("utf-16-le") + b"\x00\x00")
    if typ == 8:
        return value_record(8, struct.pack("<i", rng.randrange(-2 ** 31, 2 ** 31)))
    if typ == 12:
        return value_record(12, struct.pack("<d", rng.choice([0.0, -1.5, 12.25, rng.uniform(-1e9, 1e9)])))
    if typ == 13:
        return value_record(13, decimal_form(rng))
    raise ValueError(typ)


def spelled(rng, name):
    """A file name as the desktop may spell it: its case changed now and then."""
    form = rng.random()
    return name.upper() if form < 0.1 else name.lower() if form < 0.2 else name


def existing_or_new_key(rng, handler, name):
    """Key bytes (or text) of a record the model holds, or of none."""
    _, _, kind, items = FILES[name.lower()]
    records = handler.store(name).records
    key = items[0][0]
    keys = [record[key] for record in records if record[key] is not None]
    if keys and rng.random() < 0.7:
        return rng.choice(keys)
    # A new key far from the numbers the database gives, so that it names no record.
    if kind == 4:
        return "K" + str(rng.randrange(10 ** 9))
    return rng.randrange(10 ** 6, 10 ** 9)


def key_command(rng, name, value):
    kind = FILES[name.lower()][2]
    position = rng.choice([0, rng.getrandbits(32)])
    if kind == 4:
        return u16(3) + u32(position) + value_record(16, value.encode("utf-16-le") + b"\x00\x00")
    return u16(3) + u32(position) + (value & (1 << 64) - 1).to_bytes(4 if kind == 1 else 8, "little")


def names_command(rng, name):
    _, _, kind, items = FILES[name.lower()]
    size = {1: 4, 2: 8}.get(kind, items[0][2])
    return names(framed(spelled(rng, name)) if rng.random() < 0.7 else ansi(name), framed(items[0][0]), kind, size)


def run_end(rng):
    return rng.choice([execute_end(), execute_end(), execute()])


def run_on():
    """Operations followed by their entries execute with 6: an end mark after an earlier 6 of
    the same parse would not execute, and the entries would be read as commands."""
    return execute()


def write_group(rng, handler, name):
    _, _, kind, items = FILES[name.lower()]
    value = existing_or_new_key(rng, handler, name)
    exists = any(rec[items[0][0]] == value for rec in handler.store(name).records)
    sent = [i for i in items if i[4] != "skipped"]
    extra = rng.random() < 0.1
    entries = [(i[0], i[1], i[3]) for i in sent] + ([("Extra", 16, 1)] if extra else [])
    description = u16(2) + u32(len(entries)) + framed(name)
    description += b"".join(framed(n) + u32(t) + u32(e) for n, t, e in entries)
    values = b""
    for item, typ, elements in entries:
        if item == items[0][0]:
            if kind == 4:
                values += u32(1) + value_record(16, value.encode("utf-16-le") + b"\x00\x00")
            elif exists:
                values += u32(1) + value_record(VALUE_TYPE_OF_ITEM[typ], (value & (1 << 64) - 1).to_bytes(
                    4 if typ == 28 else 8, "little"))
            else:
                values += u32(0xFFFFFFFF)
        elif rng.random() < 0.15:
            values += u32(0xFFFFFFFF)
        else:
            values += u32(1) + b"".join(sent_value(rng, typ) for _ in range(elements))
    return (names_command(rng, name) + description + key_command(rng, name, value) + u16(4) + values +
            select(rng.choice([3, 4]), rng.getrandbits(32)) + run_end(rng))


def keyed_group(rng, handler, name, operation):
    value = existing_or_new_key(rng, handler, name)
    return names_command(rng, name) + key_command(rng, name, value) + select(operation, rng.getrandbits(32)) + run_end(rng)


DIRECTORIES = ["", "", "\\Data", "\\Data\\Sub", "\\Data\\Missing", "\\Other", "\\Data\\..\\Windows", "\\Data2",
               "\\Data\\Sub\\..\\..\\Windows"]


def list_group(rng):
    n = rng.choice([1, 3, 8, 250])
    entries = b""
    for _ in range(n):
        name = rng.choice(["Clients", "Orders", "Notes", "Nobody"])
        entries += framed(spelled(rng, name)) + framed(rng.choice(["", "pw"])) + framed(rng.choice(DIRECTORIES))
        entries += u32(rng.choice([FILES.get(name.lower(), (0, 0, 1))[2], 0, 1, 2, 4]))
    return select(1, rng.getrandbits(32)) + run_on() + u32(n) + entries


def positions_group(rng):
    operation = rng.choice([8, 9])
    n = rng.choice([1, 3])
    entries = b"".join(framed(spelled(rng, rng.choice(["Clients", "Orders", "Notes", "Nobody"]))) +
                       struct.pack("<QQ", rng.getrandbits(64), rng.choice([0, rng.getrandbits(64)])) for _ in range(n))
    return select(operation, rng.getrandbits(32)) + run_on() + u32(n) + entries


def file_conversation(rng, handler):
    parts = []
    bulk = rng.random() < 0.15
    for _ in range(rng.choice([60, 120]) if bulk else rng.choice([1, 2, 3, 5, 8])):
        name = "Clients" if bulk else rng.choice(["Clients", "Clients", "Orders", "Notes"])
        kind = rng.random()
        if bulk or kind < 0.4:
            parts.append(write_group(rng, handler, name))
        elif kind < 0.5:
            parts.append(keyed_group(rng, handler, name, 5))
        elif kind < 0.65:
            parts.append(keyed_group(rng, handler, name, rng.choice([6, 10])))
        elif kind < 0.75:
            parts.append(names_command(rng, name) + select(2, rng.getrandbits(32)) + run_end(rng))
        elif kind < 0.85:
            parts.append(list_group(rng))
        else:
            parts.append(positions_group(rng))
    stream = b"".join(parts)
    if rng.random() < 0.1:
        stream = stream[:rng.randrange(len(stream))]
    return stream


def file_oracle(seed, count):
    """(analysis, script, expected lines, the model's handler afterwards)."""
    rng = random.Random(seed)
    script = ["type Contacts", "control 1"]
    expected = ["load 1", "type 1", "control 1"]
    handler = FileHandler()
    for _ in range(count):
        stream = file_conversation(rng, handler)
        if stream:
            script.append("data " + stream.hex())
            expected.append("data 1")
            handler.receive(stream)
        script.append("pull")
        packets = handler.pull()
        expected += ["packet " + p.hex() for p in packets]
        expected.append("pull %d" % len(packets))
    script += ["control 2", "release", "end"]
    expected += ["control 1", "release", "end 1"]
    return analysis_text(), "\n".join(script) + "\n", "\n".join(expected) + "\n", handler


def file_contents(handler):
    """The files as the model left them, one line per record and per position pair, as
    check_files prints what it reads."""
    lines = []
    for (directory, name), store in sorted(handler.stores.items()):
        columns = ["_position"] + [column(item, e, elements) for item, _, e, elements, _ in handler.columns(name)]
        lines.append("%s\\%s %d" % (directory, name, len(store.records)))
        for record in store.records:
            lines.append(repr(tuple(record.get(c) for c in columns)))
        lines.append("positions %r" % (store.positions,))
    return "\n".join(lines) + "\n"


def check_files(root, seed, count):
    """The files under the device root read with sqlite3, printed as file_contents prints the model."""
    import os
    import sqlite3
    handler = file_oracle(seed, count)[3]
    lines = []
    for (directory, name), _ in sorted(handler.stores.items()):
        path = os.path.join(root, *directory.split("\\"), name + ".db")
        columns = ["_position"] + [column(item, e, elements) for item, _, e, elements, _ in handler.columns(name)]
        db = sqlite3.connect(path)
        rows = db.execute("SELECT %s FROM records ORDER BY rowid" % ", ".join('"%s"' % c for c in columns)).fetchall()
        lines.append("%s\\%s %d" % (directory, name, len(rows)))
        lines += [repr(row) for row in rows]
        pair = db.execute('SELECT "first", "second" FROM "_positions"').fetchall()
        signed = [tuple(v & (1 << 64) - 1 for v in p) for p in pair]
        lines.append("positions %r" % (signed[0] if signed else None,))
        db.close()
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 4 and argv[1] == "oracle":
        script, expected = oracle(int(argv[2]), int(argv[3]))
        sys.stdout.write(script + "----\n" + expected)
        return 0
    if len(argv) == 4 and argv[1] == "files":
        analysis, script, expected, handler = file_oracle(int(argv[2]), int(argv[3]))
        sys.stdout.write(analysis + "----\n" + script + "----\n" + expected + "----\n" + file_contents(handler))
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
