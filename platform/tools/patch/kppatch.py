#!/usr/bin/python3
"""Launcher patch tool: makes an application's launcher from the generic launcher file.

The desktop tools specialise a copy of the launcher for one application: they fill its
fixed-size resource slots (the program description INFOEXE/124, the module list INFOEXE/125,
the file paths FILEPATH/109-111, the download texts FRAMEWORK/132-134) and append the
application's data after the program image.  This tool does the same job here.  The slots are
found in the resource blob behind the file's exported anchor symbol (layout in
platform/coredll/ResourceBlob.h) and rewritten in place; a slot keeps its size, and data larger
than its slot is refused.

Appended data, in this order, right after the program image (anything that followed the image
in the input is dropped, so a patched launcher can be patched again):
  the application library   description +1574 (u64 offset) and +1582 (u32 size)
  the external-library blob  description +0 and +1586 (u64 offset) and +1606 (u32 size)
  the splash picture         description +2140 (u64 offset) and +2148 (u32 size)
The module list's length goes to description +1602.

  kppatch.py LAUNCHER OUTPUT [--description FILE] [--u32 OFF=N] [--u64 OFF=N] [--wide OFF=TEXT]
             [--module-list FILE | --module-list-text FILE] [--slot TYPE/ID=TEXT]
             [--slot-file TYPE/ID=FILE]
             [--app FILE] [--external FILE] [--splash FILE]

--module-list-text builds the module list from a readable file instead of taking its bytes:
  version 0x5901                       record version (0x5800 to 0x5901), default 0x5901
  module <file name> <flags> <number> [<i32> <i32>]
                                       one record: the number fills both module-number fields,
                                       the two i32 (default -1) are written as the version asks
and the list gets its "***VRL list***" marker, the u16 1 after the version, and the end flag.

--description starts from a description file (at most the slot's 4304 bytes) instead of the
launcher's own; --u32, --u64 and --wide then set single fields (wide: UTF-16LE text and its
terminator at that offset).  --slot fills a slot with a wide text, --slot-file with raw bytes.
Exit status 0 on success, 1 with a message on any error; the output is written whole or not
at all.
"""
import argparse
import os
import struct
import sys

MAGIC = b"KPRSRC\r\n"
HEADER_SIZE = 20
ENTRY_SIZE = 20
NAMED = 0x80000000
ANCHOR = b"KpResourceAnchor"

DESCRIPTION = ("INFOEXE", 124)
MODULE_LIST = ("INFOEXE", 125)
OFF_BLOB = 0
OFF_APP = 1574
OFF_APP_SIZE = 1582
OFF_BLOB_COPY = 1586
OFF_LIST_SIZE = 1602
OFF_BLOB_SIZE = 1606
OFF_SPLASH = 2140
OFF_SPLASH_SIZE = 2148


class PatchError(Exception):
    pass


def elf_sections(data):
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise PatchError("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    if shentsize != 64 or shnum == 0 or shoff + 64 * shnum > len(data):
        raise PatchError("bad section table")
    sections = []
    for i in range(shnum):
        _, stype, _, addr, offset, size, link, _, _, _ = struct.unpack_from("<IIQQQQIIQQ", data, shoff + 64 * i)
        sections.append((stype, addr, offset, size, link))
    return sections


def image_end(data):
    """End of the ELF image: the furthest of the section table, the sections and the segments."""
    sections = elf_sections(data)
    shoff, = struct.unpack_from("<Q", data, 0x28)
    end = shoff + 64 * len(sections)
    for stype, _, offset, size, _ in sections:
        if stype != 8:  # SHT_NOBITS occupies no file bytes
            end = max(end, offset + size)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum if phentsize == 56 else 0):
        if phoff + 56 * (i + 1) <= len(data):
            _, _, offset, _, _, filesz, _, _ = struct.unpack_from("<IIQQQQQQ", data, phoff + 56 * i)
            end = max(end, offset + filesz)
    if end > len(data):
        raise PatchError("the file is shorter than its ELF image")
    return end


def find_blob(data):
    """File offset and size of the resource blob behind the anchor symbol."""
    sections = elf_sections(data)
    for stype, _, offset, size, link in sections:
        if stype != 11 or link >= len(sections) or offset + size > len(data):
            continue
        _, _, str_off, str_size, _ = sections[link]
        if str_off + str_size > len(data):
            raise PatchError("bad string table")
        names = data[str_off:str_off + str_size]
        for pos in range(offset, offset + size - 23, 24):
            name, _, _, shndx, value, symsize = struct.unpack_from("<IBBHQQ", data, pos)
            if names[name:name + len(ANCHOR) + 1] != ANCHOR + b"\0":
                continue
            if not 0 < shndx < len(sections) or sections[shndx][0] != 1:
                raise PatchError("the resource anchor is not in a data section")
            _, addr, home_off, home_size, _ = sections[shndx]
            if value < addr or value - addr + symsize > home_size:
                raise PatchError("the resource anchor lies outside its section")
            return home_off + value - addr, symsize
    raise PatchError("no resource blob (no %s symbol)" % ANCHOR.decode())


def read_ref(blob, ref):
    if ref < 0x10000:
        return ref
    off = ref & ~NAMED
    count, = struct.unpack_from("<H", blob, off)
    return blob[off + 2:off + 2 + 2 * count].decode("utf-16-le")


def directory(blob):
    if len(blob) < HEADER_SIZE or blob[:8] != MAGIC:
        raise PatchError("bad resource blob")
    version, count, total = struct.unpack_from("<III", blob, 8)
    if version != 1 or total > len(blob) or HEADER_SIZE + ENTRY_SIZE * count > total:
        raise PatchError("bad resource blob")
    entries = []
    for i in range(count):
        rtype, name, _, offset, size = struct.unpack_from("<5I", blob, HEADER_SIZE + ENTRY_SIZE * i)
        if offset + size > total:
            raise PatchError("resource data beyond the blob")
        entries.append((read_ref(blob, rtype), read_ref(blob, name), offset, size))
    return entries


def parse_ref(text):
    return int(text, 0) if text[:1].isdigit() else text.upper()


def parse_slot(text):
    """TYPE/ID=VALUE -> ((type, id), value)."""
    key, sep, value = text.partition("=")
    rtype, slash, name = key.partition("/")
    if not sep or not slash or not rtype or not name:
        raise PatchError("slot expected as TYPE/ID=VALUE: %r" % text)
    return (parse_ref(rtype), parse_ref(name)), value


def parse_field(text):
    off, sep, value = text.partition("=")
    if not sep:
        raise PatchError("field expected as OFFSET=VALUE: %r" % text)
    try:
        return int(off, 0), value
    except ValueError:
        raise PatchError("bad offset %r" % off)


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise PatchError(str(e))


class Launcher:
    def __init__(self, data):
        self.end = image_end(data)
        self.image = bytearray(data[:self.end])
        self.blob_off, blob_size = find_blob(self.image)
        if self.blob_off + blob_size > len(self.image):
            raise PatchError("the resource blob lies beyond the file")
        self.slots = {}
        for rtype, name, offset, size in directory(bytes(self.image[self.blob_off:self.blob_off + blob_size])):
            self.slots.setdefault((rtype, name), (self.blob_off + offset, size))

    def slot(self, key):
        if key not in self.slots:
            raise PatchError("the launcher has no resource %s/%s" % key)
        return self.slots[key]

    def read(self, key):
        off, size = self.slot(key)
        return bytearray(self.image[off:off + size])

    def fill(self, key, data):
        off, size = self.slot(key)
        if len(data) > size:
            raise PatchError("%d bytes do not fit the %d-byte slot %s/%s" % (len(data), size, key[0], key[1]))
        self.image[off:off + size] = bytes(data) + b"\0" * (size - len(data))


def module_list_from_text(path):
    """The module list's bytes from its readable form (see the usage text)."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise PatchError(str(e))
    version = 0x5901
    records = b""
    for number, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        try:
            if words[0] == "version" and len(words) == 2:
                version = int(words[1], 0)
                if not 0x5800 <= version <= 0x5901:
                    raise ValueError("version out of range")
            elif words[0] == "module" and len(words) in (4, 6):
                flags, module = int(words[2], 0), int(words[3], 0)
                extra = [int(w, 0) for w in words[4:]] or [-1, -1]
                if flags & 0x80:
                    raise ValueError("flag bit 7 ends the list")
                record = struct.pack("<B", flags) + words[1].encode("cp1252") + b"\0" + struct.pack("<HH", module, module)
                if version > 0x5800:
                    record += struct.pack("<i", extra[0])
                if version > 0x5900:
                    record += struct.pack("<i", extra[1])
                records += record
            else:
                raise ValueError("unknown line")
        except (ValueError, UnicodeEncodeError, struct.error) as e:
            raise PatchError("%s:%d: %s" % (path, number, e))
    return b"***VRL list***" + struct.pack("<HH", version, 1) + records + b"\x80"


def put(desc, off, fmt, value):
    if off < 0 or off + struct.calcsize(fmt) > len(desc):
        raise PatchError("field at %d lies outside the description" % off)
    try:
        struct.pack_into(fmt, desc, off, value)
    except struct.error:
        raise PatchError("value %r does not fit the field at %d" % (value, off))


def patch(args):
    launcher = Launcher(read_file(args.launcher))
    desc = launcher.read(DESCRIPTION)
    if args.description:
        data = read_file(args.description)
        if len(data) > len(desc):
            raise PatchError("the description has %d bytes, its slot %d" % (len(data), len(desc)))
        desc = bytearray(data + b"\0" * (len(desc) - len(data)))
    for text in args.u32:
        off, value = parse_field(text)
        put(desc, off, "<I", int(value, 0) & 0xFFFFFFFF if value.startswith("-") else int(value, 0))
    for text in args.u64:
        off, value = parse_field(text)
        put(desc, off, "<Q", int(value, 0))
    for text in args.wide:
        off, value = parse_field(text)
        text = value.encode("utf-16-le") + b"\0\0"
        if off < 0 or off + len(text) > len(desc):
            raise PatchError("text at %d lies outside the description" % off)
        desc[off:off + len(text)] = text

    if args.module_list is not None and args.module_list_text is not None:
        raise PatchError("--module-list and --module-list-text exclude each other")
    if args.module_list is not None or args.module_list_text is not None:
        if args.module_list is not None:
            modules = read_file(args.module_list)
        else:
            modules = module_list_from_text(args.module_list_text)
        launcher.fill(MODULE_LIST, modules)
        put(desc, OFF_LIST_SIZE, "<I", len(modules))

    appended = b""
    pos = launcher.end
    if args.app is not None:
        app = read_file(args.app)
        put(desc, OFF_APP, "<Q", pos)
        put(desc, OFF_APP_SIZE, "<I", len(app))
        appended += app
        pos += len(app)
    if args.external is not None:
        blob = read_file(args.external)
        put(desc, OFF_BLOB, "<Q", pos)
        put(desc, OFF_BLOB_COPY, "<Q", pos)
        put(desc, OFF_BLOB_SIZE, "<I", len(blob))
        appended += blob
        pos += len(blob)
    if args.splash is not None:
        splash = read_file(args.splash)
        put(desc, OFF_SPLASH, "<Q", pos)
        put(desc, OFF_SPLASH_SIZE, "<I", len(splash))
        appended += splash
    launcher.fill(DESCRIPTION, desc)

    for text in args.slot:
        key, text = parse_slot(text)
        launcher.fill(key, text.encode("utf-16-le") + b"\0\0")
    for text in args.slot_file:
        key, path = parse_slot(text)
        launcher.fill(key, read_file(path))

    tmp = args.output + ".tmp"
    try:
        with open(tmp, "wb") as f:
            f.write(launcher.image)
            f.write(appended)
        os.chmod(tmp, os.stat(args.launcher).st_mode & 0o777)
        os.replace(tmp, args.output)
    except OSError as e:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise PatchError(str(e))


def main(argv):
    parser = argparse.ArgumentParser(description="Fill a launcher copy's slots and append its data.")
    parser.add_argument("launcher")
    parser.add_argument("output")
    parser.add_argument("--description")
    parser.add_argument("--u32", action="append", default=[])
    parser.add_argument("--u64", action="append", default=[])
    parser.add_argument("--wide", action="append", default=[])
    parser.add_argument("--module-list")
    parser.add_argument("--module-list-text")
    parser.add_argument("--slot", action="append", default=[])
    parser.add_argument("--slot-file", action="append", default=[])
    parser.add_argument("--app")
    parser.add_argument("--external")
    parser.add_argument("--splash")
    args = parser.parse_args(argv)
    try:
        patch(args)
    except (PatchError, struct.error, ValueError) as e:
        print("kppatch: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
