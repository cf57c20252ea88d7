"""The archives of the ZIP extraction benchmark, the same bytes on every run.

    make_zip_bench.py OUTPUT.zip          the mixed archive
    make_zip_bench.py --one OUTPUT.zip    one deflated entry of 100 MB of text (what the
                                          framework expansion does: one large library)

About 200 MB of file data: about 6,000 small files in nested folders, 60 medium and 4 large;
text, structured binary records and already-compressed (random) data; text and records
deflated, random data stored.  Written by Python's zipfile.
"""
import random
import struct
import sys
import zipfile

WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"record", b"table", b"value", b"stream", b"block",
         b"header", b"entry", b"symbol", b"parse", b"state", b"light", b"river", b"stone", b"mill"]


def text(rng, n):
    out = bytearray()
    while len(out) < n:
        out += rng.choice(WORDS)
        out += b"\n" if rng.random() < 0.08 else b" "
    return bytes(out[:n])


def records(rng, n):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += struct.pack("<IIdH10s", i, rng.randrange(1 << 20), rng.random() * 1000, rng.randrange(100),
                           rng.choice(WORDS)[:10].ljust(10, b"_"))
        i += 1
    return bytes(out[:n])


def noise(rng, n):
    return rng.randbytes(n)


def one_entry(path):
    """100 MB of text: rotations of 4 MB of words, so that deflate finds no repeat of the whole
    (its window is 32 KB) and the entry compresses like plain text."""
    rng = random.Random(20261216)
    base = text(rng, 4 << 20)
    size = 100 << 20
    zi = zipfile.ZipInfo("large/one.txt", (2020, 5, 17, 10, 30, 12))
    zi.compress_type = zipfile.ZIP_DEFLATED
    zi.external_attr = 0o644 << 16
    zi.create_system = 3
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        with zf.open(zi, "w") as out:
            written = 0
            k = 0
            while written < size:
                shift = (k * 7919) % len(base)
                chunk = (base[shift:] + base[:shift])[:size - written]
                out.write(chunk)
                written += len(chunk)
                k += 1


def main():
    if sys.argv[1] == "--one":
        one_entry(sys.argv[2])
        return
    rng = random.Random(20261214)
    kinds = [(text, zipfile.ZIP_DEFLATED), (records, zipfile.ZIP_DEFLATED), (noise, zipfile.ZIP_STORED)]
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as zf:
        def add(name, size, kind):
            make, method = kinds[kind]
            zi = zipfile.ZipInfo(name, (2020, 5, 17, 10, 30, 12))
            zi.compress_type = method
            zi.external_attr = 0o644 << 16
            zi.create_system = 3
            zf.writestr(zi, make(rng, size))

        for i in range(6000):
            folder = "small/d%02d/e%02d" % (i % 40, (i // 40) % 15)
            add("%s/f%04d.%s" % (folder, i, ("txt", "rec", "bin")[i % 3]), rng.randrange(200, 12000), i % 3)
        for i in range(60):
            add("medium/m%02d.%s" % (i, ("txt", "rec", "bin")[i % 3]), 1500000 + rng.randrange(200000), i % 3)
        for i in range(4):
            add("large/l%d.%s" % (i, ("txt", "rec", "bin", "txt")[i]), 19000000, (0, 1, 2, 0)[i])


main()
