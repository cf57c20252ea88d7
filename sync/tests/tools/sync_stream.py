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
     record cut by input end ends the parse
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


def read_value(r):
    """Skips one value record (either form); Cut when it does not fit."""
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
    header, type_word = r.u16(), r.u16()
    if header < 4 or header > length or length > len(r.data) - p:
        raise Cut()
    if length - header < FIXED_PAYLOAD.get(type_word & 0xFF, 0):
        raise Cut()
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
                r.string(), r.string(), r.string(), r.u32()
            except Cut:
                self.end_parse()
                return 1
            out += u32(0) + bytes(16)
            if len(out) - start >= THRESHOLD and i + 1 < self.count:
                self.resume = i + 1
                return 1
            i += 1
        return 1

    def set_positions(self):
        r = self.reader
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
                r.string(), r.take(8), r.take(8)
            except Cut:
                self.end_parse()
                return 1
        return 1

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
                    for elements in self.elements:
                        if r.u32() == 0xFFFFFFFF:
                            continue
                        if elements > r.left() // 2:
                            raise Cut()
                        for _ in range(elements):
                            read_value(r)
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


def main(argv):
    if len(argv) == 4 and argv[1] == "oracle":
        script, expected = oracle(int(argv[2]), int(argv[3]))
        sys.stdout.write(script + "----\n" + expected)
        return 0
    sys.stderr.write(__doc__)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
