"""Archives for the ZIP reader's tests, written by Python's zipfile (an outside writer), some of
them then damaged by patching exact bytes.

    make_zip_fixtures.py OUTPUT_DIR

Every archive is deterministic (fixed times, fixed contents).  The names of the damaged ones
say what was done to them; the tests hold the expected answer of each.
"""
import io
import os
import struct
import sys
import zipfile
import zlib

OUT = sys.argv[1]
TIME = (2012, 10, 17, 13, 45, 58)
GOOD = b"good library bytes\n" * 50
EVIL = b"evil\n" * 10


def text(n, seed):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta"]
    out = []
    x = seed
    total = 0
    while total < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(words[x % len(words)])
        total += len(out[-1]) + 1
    return b" ".join(out)[:n]


def info(name, method=zipfile.ZIP_DEFLATED, unix_mode=0o644, system=3):
    zi = zipfile.ZipInfo(name, TIME)
    zi.compress_type = method
    zi.create_system = system
    zi.external_attr = (unix_mode << 16) if system == 3 else unix_mode
    return zi


def make(entries, comment=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for zi, data in entries:
            zf.writestr(zi, data)
        zf.comment = comment
    return bytearray(buf.getvalue())


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def central(data, index=0):
    """Offset of the index-th central header."""
    pos = -1
    for _ in range(index + 1):
        pos = data.index(b"PK\x01\x02", pos + 1)
    return pos


def local(data, index=0):
    return struct.unpack_from("<I", data, central(data, index) + 42)[0]


def end(data):
    return data.rindex(b"PK\x05\x06")


def put16(data, pos, v):
    struct.pack_into("<H", data, pos, v)


def put32(data, pos, v):
    struct.pack_into("<I", data, pos, v)


class NoSeek(io.RawIOBase):
    """A write-only stream without seek or tell: zipfile then writes data descriptors."""

    def __init__(self):
        self.chunks = []

    def writable(self):
        return True

    def write(self, b):
        self.chunks.append(bytes(b))
        return len(b)


def overlap_bomb(names, kernel_plain):
    """Entries whose data overlap: each entry's deflate stream quotes the next entry's local
    header in a stored block and then runs on into that entry's own data, the last of them one
    shared stream (the shape of the "overlapped" expansion bombs).  Every entry is a valid
    deflate stream with a right CRC-32; only the overlap is wrong."""
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    kernel = co.compress(kernel_plain) + co.flush()
    dos_time = (TIME[3] << 11) | (TIME[4] << 5) | (TIME[5] // 2)
    dos_date = ((TIME[0] - 1980) << 9) | (TIME[1] << 5) | TIME[2]

    def fields(name, crc, packed, size):
        return struct.pack("<HHHHHIIIH", 20, 0, 8, dos_time, dos_date, crc, packed, size, len(name))

    n = len(names)
    headers, packed, plain = [None] * n, [None] * n, [None] * n
    for i in range(n - 1, -1, -1):
        if i == n - 1:
            packed[i], plain[i] = kernel, kernel_plain
        else:
            h = headers[i + 1]
            packed[i] = b"\x00" + struct.pack("<HH", len(h), len(h) ^ 0xFFFF) + h + packed[i + 1]
            plain[i] = h + plain[i + 1]
        name = names[i].encode()
        crc = zlib.crc32(plain[i])
        headers[i] = b"PK\x03\x04" + fields(name, crc, len(packed[i]), len(plain[i])) + b"\x00\x00" + name
    body = headers[0] + packed[0]
    directory = b""
    for i in range(n):
        name = names[i].encode()
        crc = zlib.crc32(plain[i])
        directory += (b"PK\x01\x02" + struct.pack("<H", 20) + fields(name, crc, len(packed[i]), len(plain[i]))
                      + struct.pack("<HHHHII", 0, 0, 0, 0, 0, body.index(headers[i])) + name)
    end_record = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, n, n, len(directory), len(body), 0)
    return bytearray(body + directory + end_record)


def main():
    os.makedirs(OUT, exist_ok=True)
    big = text(200000, 7)

    # ---- well-formed ----------------------------------------------------------------------
    save("py_utf8.zip", make([(info("é.txt"), b"accent"), (info("日本/語.txt"), b"nihongo"),
                              (info("plain.txt"), b"plain")]))
    raw = NoSeek()
    with zipfile.ZipFile(raw, "w") as zf:
        for name, data, method in (("a.txt", big, zipfile.ZIP_DEFLATED), ("b.bin", bytes(range(256)) * 40,
                                                                          zipfile.ZIP_STORED)):
            with zf.open(info(name, method), "w") as w:
                w.write(data)
    save("py_descriptor.zip", b"".join(raw.chunks))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for name, data in (("z1.txt", big), ("z2.txt", b"small")):
            with zf.open(info(name), "w", force_zip64=True) as w:
                w.write(data)
    save("py_zip64.zip", buf.getvalue())
    for count, name in ((70000, "py_70000.zip"), (65535, "py_65535.zip")):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as zf:
            for i in range(count):
                zf.writestr(info("d%02d/f%05d.txt" % (i % 50, i), zipfile.ZIP_STORED), b"%d\n" % i)
        save(name, buf.getvalue())
    save("py_comment.zip", make([(info("c.txt"), b"commented")], comment=bytes(i % 251 for i in range(65535))))
    save("py_sig_in_comment.zip", make([(info("c.txt"), b"commented")],
                                       comment=b"see PK\x05\x06" + b"\xff" * 18 + b" end"))
    save("py_empty.zip", make([]))
    dos = info("dir/Sub/File.DLL", system=0, unix_mode=0x21)
    save("py_dirs.zip", make([(info("dir/", zipfile.ZIP_STORED, 0o40755), b""), (dos, b"dll bytes"),
                              (info("empty.txt", zipfile.ZIP_STORED), b""),
                              (info("ro.txt", unix_mode=0o444), b"read only"),
                              (info("rw.txt", unix_mode=0o644), b"read write"),
                              (info("other.txt", system=11, unix_mode=0x20), b"other host")]))
    save("py_big.zip", make([(info("big.txt"), big), (info("stored.bin", zipfile.ZIP_STORED), big[:70000])]))

    # ---- hostile names, each alone and beside the real library ------------------------------
    names = {
        "dotdot": "../kp180x.dll", "dotdot_back": "..\\kp180x.dll", "root": "/kp180x.dll",
        "root_back": "\\kp180x.dll", "drive_root": "C:\\kp180x.dll", "drive_rel": "C:kp180x.dll",
        "unc": "\\\\srv\\share\\kp180x.dll", "com1": "COM1:", "nul": "NUL", "control": "kp\x01180x\x1f.dll",
    }
    for key, name in names.items():
        save("host_%s_alone.zip" % key, make([(info(name), EVIL)]))
        save("host_%s_beside.zip" % key, make([(info(name), EVIL), (info("kp180x.dll"), GOOD)]))
    # a NUL inside a name: written as "kp180x.dllX.txt", the X then patched in both headers
    data = make([(info("kp180x.dllX.txt"), EVIL)])
    for pos in (local(data) + 30 + 10, central(data) + 46 + 10):
        data[pos] = 0
    save("host_nul_in_name.zip", data)
    link = info("kp180x.dll", zipfile.ZIP_STORED, 0o120777)
    save("host_symlink.zip", make([(link, b"/etc/passwd")]))

    # ---- damaged -----------------------------------------------------------------------------
    base = make([(info("kp180x.dll"), big)])
    lo, ce = local(base), central(base)

    def patched(name, *edits):
        d = bytearray(base)
        for fn in edits:
            fn(d)
        save(name, d)

    def both32(off_local, off_central, v):
        return lambda d: (put32(d, lo + off_local, v), put32(d, ce + off_central, v))

    def both16(off_local, off_central, v):
        return lambda d: (put16(d, lo + off_local, v), put16(d, ce + off_central, v))

    crc = struct.unpack_from("<I", base, ce + 16)[0]
    packed = struct.unpack_from("<I", base, ce + 20)[0]
    patched("bad_crc.zip", both32(14, 16, crc ^ 0x00010000))
    patched("size_above_ratio.zip", both32(22, 24, packed * 1033))
    patched("size_above_data.zip", both32(18, 20, packed + 1000000))
    patched("deflate_longer.zip", both32(22, 24, len(big) // 2))
    patched("deflate_shorter.zip", both32(22, 24, len(big) + 1000))
    patched("method12.zip", both16(8, 10, 12))
    patched("method99.zip", both16(8, 10, 99))
    patched("local_method.zip", lambda d: put16(d, lo + 8, 0))
    patched("local_name_case.zip", lambda d: d.__setitem__(lo + 30, ord("K")))
    patched("local_name_other.zip", lambda d: d.__setitem__(lo + 30, ord("q")))
    patched("name_past_file.zip", lambda d: put16(d, ce + 28, 0xFFFF))
    patched("extra_past_file.zip", lambda d: put16(d, ce + 30, 0xFFFF))
    patched("local_offset_past.zip", lambda d: put32(d, ce + 42, end(d) + 100))
    patched("cd_offset_bad.zip", lambda d: put32(d, end(d) + 16, 0x7FFFFFF0))
    patched("too_many_entries.zip", lambda d: (put16(d, end(d) + 8, 1000), put16(d, end(d) + 10, 1000)))
    patched("no_end_record.zip", lambda d: d.__setitem__(slice(end(d), end(d) + 4), b"QK\x05\x06"))
    save("end_truncated.zip", base[:end(base) + 12])
    # an extra block whose size runs past the extra field: passed over
    zi = info("kp180x.dll")
    zi.extra = b"\x99\x99\x40\x00abcd"
    save("extra_block_past_field.zip", make([(zi, GOOD)]))
    # a split set whose directory is said to start on another disk
    patched("cd_other_disk.zip", lambda d: (put16(d, end(d) + 4, 1), put16(d, end(d) + 6, 0)))
    # a huge size declared through a ZIP64 block
    zi = info("kp180x.dll", zipfile.ZIP_STORED)
    d = make([(zi, GOOD)])
    c = central(d)
    d = d[:c] + d[c:c + 20] + b"\xff" * 8 + d[c + 28:c + 30] + struct.pack("<H", 20) \
        + d[c + 32:c + 46 + 10] + struct.pack("<HHQQ", 1, 16, 1 << 62, 1 << 62) + d[c + 46 + 10:]
    d = bytearray(d)
    put32(d, end(d) + 12, struct.unpack_from("<I", d, end(d) + 12)[0] + 20)
    save("zip64_huge.zip", d)

    # ---- entries named like the library that are not regular files ---------------------------
    save("not_file_dos_directory.zip", make([(info("kp180x.dll", zipfile.ZIP_STORED, 0x10, system=0), b"")]))
    zi = info("kp180x.dll", zipfile.ZIP_STORED, 0o40755)
    zi.external_attr |= 0x10
    save("not_file_unix_directory.zip", make([(zi, b"")]))
    save("not_file_unix_fifo.zip", make([(info("kp180x.dll", zipfile.ZIP_STORED, 0o10644), b"")]))

    # ---- entries whose data overlap ------------------------------------------------------------
    # eight entries, each but the last running on over the next one's header into one shared
    # stream of a megabyte of zeros: 8 MB from about 1 KB
    save("overlap_quoted.zip", overlap_bomb(["kp180x.dll"] + ["f%d.bin" % i for i in range(1, 8)], bytes(1 << 20)))
    # two directory records naming one local header
    d = make([(info("kp180x.dll"), GOOD)])
    c, e = central(d), end(d)
    d = d[:e] + d[c:e] + d[e:]
    put16(d, end(d) + 8, 2)
    put16(d, end(d) + 10, 2)
    put32(d, end(d) + 12, 2 * (e - c))
    save("overlap_same_header.zip", d)

    # ---- the expansion ceiling: 4 MB of zeros in about 4 KB --------------------------------------
    save("ceiling_zeros.zip", make([(info("zeros.bin"), bytes(4 << 20))]))


main()
