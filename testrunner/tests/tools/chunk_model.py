#!/usr/bin/env python3
"""An independent model of the test-definition block: writes random trees of chunked records
and, beside each block, the dump the loader must give of it.

    block   := record(list)
    record  := u32 header size (>= 12) | u32 version | u32 lowest reader | reserved bytes
               | u32 body length (counting itself) | fields by version | unknown fields
    list    := String name | u64 id | u32 kind | String target | u32 n | n groups | [v>=1] values
    group   := String name | u64 id | u32 n | n tests | [v>=1] u32 own | values
    test    := String name | u64 id | [v>=1] u32 A | [v>=2] u32 B | [v>=3] dataset
               | [v>=4] u32 stored | values
    dataset := u32 n | n x (u32 column length | column record)
    column  := String name | u32 stored | u32 type | String second
    values  := u32 n | n x (u32 code | [code] u16 type word | u32 length | bytes)

Records may carry longer headers, fields of later versions and, now and then, a lowest reader
version above the loader's (such a record is skipped and its object stays empty).  Strings are
FramedStrings of UTF-8, 8-bit Windows-1252 texts, or the empty byte.

Usage: chunk_model.py <out dir> <count> [seed]   writes NNN.bin and NNN.dump
"""
import os
import random
import struct
import sys

READER = {"list": 1, "group": 1, "test": 4, "dataset": 0, "column": 0}
FRAME_START = bytes.fromhex("FFCE88F1")
FRAME_END = bytes.fromhex("FEED98E1")
# Windows-1252 bytes with a character, but for the five the code page leaves undefined.
CP1252 = [b for b in range(0x20, 0x100) if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x7F)]
WIDE = "abcXYZ éèçàÉ€œ—日本✓😀"


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


class Model:
    def __init__(self, seed):
        self.r = random.Random(seed)

    # ---- leaves -------------------------------------------------------------------------

    def string(self, prefix=""):
        """Answers (bytes, text as read)."""
        kind = self.r.randrange(4)
        if kind == 0 and not prefix:
            return b"\0", ""
        if kind == 1:
            body = bytes(self.r.choice(CP1252) for _ in range(self.r.randrange(1, 9)))
            text = prefix + body.decode("cp1252")
            return text.encode("cp1252") + b"\0", text
        text = prefix + "".join(self.r.choice(WIDE) for _ in range(self.r.randrange(1, 8)))
        raw = text.encode("utf-8")
        return FRAME_START + u32(len(raw) + 13) + raw + b"\0" + FRAME_END, text

    def values(self):
        out = bytearray()
        shown = []
        n = self.r.randrange(4)
        out += u32(n)
        for _ in range(n):
            kind = self.r.randrange(3)
            if kind == 0:
                out += u32(0)
                shown.append("null")
            elif kind == 1:
                v = self.r.randrange(-2**31, 2**31)
                out += u32(8) + struct.pack("<HI", 8, 4) + struct.pack("<i", v)
                shown.append("c8:%d" % v)
            else:
                v = self.r.randrange(-2**63, 2**63)
                out += u32(9) + struct.pack("<HI", 9, 8) + struct.pack("<q", v)
                shown.append("c9:%d" % v)
        return bytes(out), "params=[" + ",".join(shown) + "]"

    def u64(self):
        return self.r.choice([0, 1, 0xABCD, self.r.randrange(2**64)])

    # ---- records --------------------------------------------------------------------------

    def record(self, kind, version, fields):
        """Header (sometimes longer, sometimes for a newer reader) and body with junk after the
        known fields.  Answers (bytes, skipped)."""
        extra = self.r.choice([0, 0, 0, 4, 8, 13])
        skipped = self.r.randrange(12) == 0
        minimum = READER[kind] + 1 if skipped else self.r.randrange(READER[kind] + 1)
        header = u32(12 + extra) + u32(version) + u32(minimum) + bytes(self.r.randrange(256) for _ in range(extra))
        junk = bytes(self.r.randrange(256) for _ in range(self.r.choice([0, 0, 0, 1, 4, 9])))
        body = fields + junk
        return header + u32(len(body) + 4) + body, skipped

    def column(self):
        name_bytes, name = self.string()
        second_bytes, second = self.string()
        stored, vtype = self.r.randrange(2**32), self.r.choice([0, 8, 16, 24])
        rec, skipped = self.record("column", self.r.randrange(2),
                                   name_bytes + u32(stored) + u32(vtype) + second_bytes)
        tail = bytes(self.r.randrange(256) for _ in range(self.r.choice([0, 0, 3])))
        item = u32(len(rec) + len(tail) + 4) + rec + tail
        if skipped:
            return item, "   column name= stored=0 type=0 second="
        return item, "   column name=%s stored=%d type=%d second=%s" % (name, stored, vtype, second)

    def dataset(self):
        n = self.r.randrange(3)
        cols = [self.column() for _ in range(n)]
        rec, skipped = self.record("dataset", self.r.randrange(2), u32(n) + b"".join(c[0] for c in cols))
        return rec, [] if skipped else [c[1] for c in cols]

    def test(self):
        version = self.r.randrange(7)
        name_bytes, name = self.string()
        ident = self.u64()
        a = self.r.choice([0, 1, 7]) if version >= 1 else 0
        b = self.r.randrange(6) if version >= 2 else 0
        fields = name_bytes + u32(ident) + u32(ident >> 32)
        if version >= 1:
            fields += u32(a)
        if version >= 2:
            fields += u32(b)
        columns = []
        if version >= 3:
            ds, columns = self.dataset()
            fields += ds
        stored, params = 0, "params=[]"
        if version >= 4:
            stored = self.r.randrange(2**32)
            vbytes, params = self.values()
            fields += u32(stored) + vbytes
        rec, skipped = self.record("test", version, fields)
        if skipped:
            return rec, 0, ["  test name= id=0000000000000000 a=0 b=0 stored=0 params=[]"]
        lines = ["  test name=%s id=%016x a=%d b=%d stored=%d %s" % (
            name, ident, a, b if b in (0, 1) else 0, stored, params)] + columns
        return rec, 1 if a else 0, lines

    def group(self, index):
        version = self.r.randrange(3)
        name_bytes, name = self.string("G%d_" % index)
        ident = self.u64()
        tests = [self.test() for _ in range(self.r.randrange(4))]
        fields = name_bytes + u32(ident) + u32(ident >> 32) + u32(len(tests)) + b"".join(t[0] for t in tests)
        own, params = 0, "params=[]"
        if version >= 1:
            own = self.r.randrange(3)
            vbytes, params = self.values()
            fields += u32(own) + vbytes
        rec, skipped = self.record("group", version, fields)
        if skipped:
            return rec, "", [" group name= id=0000000000000000 own=0 flagged=0 params=[]"]
        lines = [" group name=%s id=%016x own=%d flagged=%d %s" % (
            name, ident, own, sum(t[1] for t in tests), params)]
        for t in tests:
            lines += t[2]
        return rec, name, lines

    def tree(self):
        while True:
            version = self.r.randrange(3)
            name_bytes, name = self.string()
            target_bytes, target = self.string()
            ident, kind = self.u64(), self.r.randrange(4)
            groups = [self.group(i) for i in range(self.r.randrange(4))]
            fields = (name_bytes + u32(ident) + u32(ident >> 32) + u32(kind) + target_bytes + u32(len(groups))
                      + b"".join(g[0] for g in groups))
            params = "params=[]"
            if version >= 1:
                vbytes, params = self.values()
                fields += vbytes
            rec, skipped = self.record("list", version, fields)
            if not skipped:
                break
        lines = ["list name=%s id=%016x kind=%d target=%s %s" % (name, ident, kind, target, params)]
        seen = set()
        for g in groups:
            if g[1] in seen:  # only skipped groups share a name (the empty one): the first stays
                continue
            seen.add(g[1])
            lines += g[2]
        return rec, "\n".join(lines) + "\n"


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 43
    os.makedirs(out, exist_ok=True)
    model = Model(seed)
    for i in range(count):
        block, dump = model.tree()
        with open(os.path.join(out, "%03d.bin" % i), "wb") as f:
            f.write(block)
        with open(os.path.join(out, "%03d.dump" % i), "wb") as f:
            f.write(dump.encode("utf-8"))


if __name__ == "__main__":
    main()
