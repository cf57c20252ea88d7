#!/usr/bin/env python3
"""A small, slow, independent model of the library's LZW block compressor.

It follows the written rules of the block format step by step (the longest match through the
hash table, 11 probes before a crowded dictionary starts again, widening when the next code
passes the limit, the ratio check of a full dictionary, the stored fall-back) and nothing of
the C++ code.  It writes the golden blocks that the codec's tests compare byte for byte.

  lzw_model.py golden            print the golden table (support/tests/golden/lzw_golden.txt)
  lzw_model.py compress IN OUT   compress one file into one block

The input generators below are mirrored in the C++ test, so the golden file holds only the
recipe of each input, the block's size and CRC-32, and the whole block when it is small.
"""
import sys
import zlib

HASH_SLOTS = 131072
FURTHER_PROBES = 10
END_FILL_BYTE = 15


class Compressor:
    def __init__(self, data):
        self.data = data
        self.out = bytearray(11)
        self.bitbuf = 0
        self.bitcount = 0
        self.consumed = 0.0
        self.produced = 0.0
        self.best = 0.0
        self.stats = {"probe_resets": 0, "ratio_resets": 0, "max_width": 9, "codes": 0}
        self.reset()

    def reset(self):
        self.hash = [0] * HASH_SLOTS
        self.prefix = [0] * 65536
        self.byte = [0] * 65536
        self.next_code = 258
        self.limit = 512
        self.width = 9
        self.best = 0.0

    def write_code(self, code):
        self.stats["codes"] += 1
        self.bitbuf |= code << self.bitcount
        self.bitcount += self.width
        while self.bitcount >= 8:
            self.out.append(self.bitbuf & 0xFF)
            self.produced += 1
            self.bitbuf >>= 8
            self.bitcount -= 8

    def slots(self, prefix, byte):
        h = (2 * (prefix + 256 * byte) + 1) & 0x1FFFF
        yield h
        for k in range(FURTHER_PROBES):
            h = 2 * ((h + 1019 + k) & 0xFFFF)
            yield h

    def lookup(self, prefix, byte):
        for h in self.slots(prefix, byte):
            code = self.hash[h]
            if code == 0:
                return 0
            if self.prefix[code] == prefix and self.byte[code] == byte:
                return code
        return 0

    def add(self, prefix, byte):
        if self.next_code == 65536:
            self.ratio_check()
            return
        for h in self.slots(prefix, byte):
            if self.hash[h] == 0:
                self.hash[h] = self.next_code
                self.prefix[self.next_code] = prefix
                self.byte[self.next_code] = byte
                self.next_code += 1
                if self.width < 16 and self.next_code > self.limit:
                    self.limit *= 2
                    self.width += 1
                    self.stats["max_width"] = max(self.stats["max_width"], self.width)
                return
        if self.width < 16 and self.next_code == self.limit:
            self.width += 1
        self.write_code(0)
        self.stats["probe_resets"] += 1
        self.reset()

    def ratio_check(self):
        saving = 100.0 * (1.0 - self.produced / self.consumed)
        if saving > self.best:
            self.best = saving
        margin = 0.2 if (100.0 - self.best) * 0.01 < 0.2 else 0.0
        if self.best > saving + margin:
            self.write_code(0)
            self.stats["ratio_resets"] += 1
            self.reset()

    def stored(self):
        n = len(self.data)
        return bytes([0]) + n.to_bytes(4, "little") + bytes(self.data)

    def run(self):
        data, n = self.data, len(self.data)
        if n < 20:
            return self.stored()
        pos = 0
        while pos < n:
            cur = data[pos] + 1
            if len(self.out) >= n + 3:
                return self.stored()
            while True:
                pos += 1
                self.consumed += 1
                if pos == n:
                    break
                code = self.lookup(cur, data[pos])
                if not code:
                    break
                cur = code
            self.write_code(cur)
            self.add(cur, data[pos] if pos < n else END_FILL_BYTE)
        if len(self.out) >= n + 3:
            return self.stored()
        self.write_code(257)
        if self.bitcount:
            self.out.append(self.bitbuf & 0xFF)
        packed = len(self.out) - 11
        self.out[0:11] = bytes([4]) + packed.to_bytes(4, "little") + n.to_bytes(4, "little") + b"\0\0"
        return bytes(self.out)


def compress(data):
    c = Compressor(data)
    return c.run(), c.stats


# ---- Input generators (mirrored in support/tests/LzwCodecTest.cpp) ----------------------------

WORDS_A = ("the quick brown fox jumps over lazy dog while seven herons fish in misty lake "
           "under pale morning light and river stones glitter beside old mill").split()
WORDS_B = ("compile parse token symbol grammar reduce shift state table entry value record "
           "buffer stream block header code width limit probe hash slot").split()


def lcg(seed):
    x = seed
    while True:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        yield x >> 16


def gen_text(n, seed, words):
    out = bytearray()
    r = lcg(seed)
    count = 0
    while len(out) < n:
        out += words[next(r) % len(words)].encode()
        count += 1
        out += b"\n" if count % 12 == 0 else b" "
    return bytes(out[:n])


def generate(kind, n, seed):
    r = lcg(seed)
    if kind == "text":
        return gen_text(n, seed, WORDS_A)
    if kind == "shift":  # one vocabulary, then another: the full dictionary stops paying
        return gen_text(n // 2, seed, WORDS_A) + gen_text(n - n // 2, seed, WORDS_B)
    if kind == "random":
        return bytes(next(r) & 0xFF for _ in range(n))
    if kind == "acgt":
        return bytes(b"ACGT"[next(r) & 3] for _ in range(n))
    if kind == "run":
        return b"A" * n
    if kind == "coin":  # two letters fill the dictionary without crowding the hash table;
        m = n - n // 5  # two other letters at the end make the full dictionary stop paying
        r2 = lcg(seed + 1)
        return bytes(65 + (next(r) & 1) for _ in range(m)) + bytes(67 + (next(r2) & 1) for _ in range(n - m))
    raise ValueError(kind)


CASES = [
    ("text", 0, 1), ("text", 19, 1), ("text", 20, 1), ("text", 100, 2), ("run", 64, 0),
    ("acgt", 300, 3), ("random", 1000, 4), ("text", 3000, 5), ("run", 100000, 0),
    ("acgt", 400000, 6), ("text", 1500000, 7), ("shift", 1200000, 8),
    ("coin", 1250000, 9),
]
HEX_LIMIT = 200  # whole blocks up to this size are written out


def golden():
    print("# Golden blocks of the LZW compressor, written by support/tests/tools/lzw_model.py golden.")
    print("# kind n seed | block size, CRC-32 | block in hex when it has at most %d bytes" % HEX_LIMIT)
    for kind, n, seed in CASES:
        block, st = compress(generate(kind, n, seed))
        print("# %s %d: type %d, %d codes, widest %d bits, %d probe resets, %d ratio resets"
              % (kind, n, block[0], st["codes"], st["max_width"], st["probe_resets"], st["ratio_resets"]))
        line = "%s %d %d %d %08x" % (kind, n, seed, len(block), zlib.crc32(block))
        if len(block) <= HEX_LIMIT:
            line += " " + block.hex()
        print(line)


def main(argv):
    if len(argv) == 2 and argv[1] == "golden":
        golden()
        return 0
    if len(argv) == 4 and argv[1] == "compress":
        with open(argv[2], "rb") as f:
            block, _ = compress(f.read())
        with open(argv[3], "wb") as f:
            f.write(block)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
