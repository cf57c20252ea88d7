#!/usr/bin/python3
"""The desktop side of packaging: makes the files the device's package installer
(\\Windows\\pkginstall.exe) takes.

    kppackage.py descriptor LIBRARY INI OUTPUT [--marker KVFRAMEWORK|APPLICATION]
        Copies the built setup library to OUTPUT with its trailer replaced by an install
        descriptor: the INI text (UTF-8 file, stored in code page 1252), its u32 size, then the
        11-byte marker ("KVFRAMEWORK" for a framework package, "APPLICATION" otherwise).

    kppackage.py package OUTPUT --name NAME --dir DIR --setup MEMBER
                 [--file HOSTFILE=DEST ...] [--reg KEY|NAME|TYPE|VALUE ...]
        Writes a package: a POSIX ustar archive (named ".cab" by custom) holding first the
        manifest "_setup.ini", then the setup library and every file.  DEST is a device path,
        absolute ("\\Windows\\x.dll") or relative to the install directory ("Data\\x.txt").  Each
        member is stored under its own base name.  KEY starts with HKLM or HKCU; TYPE is sz or
        dword.

The manifest, UTF-8 with CR LF:

    [Package]
    Name=<package name>
    Dir=<default install directory>
    Setup=<member holding the setup library>
    [Files]
    <member>=<destination>
    [Registry]
    <KEY>|<NAME>|<TYPE>|<VALUE>
"""
import argparse
import io
import os
import struct
import sys
import tarfile

MARKERS = ("KVFRAMEWORK", "APPLICATION")
TRAILER_SIZE = 15  # u32 size + 11-byte marker


def descriptor(args):
    with open(args.library, "rb") as f:
        lib = f.read()
    if len(lib) < TRAILER_SIZE or lib[-11:].decode("latin-1") not in MARKERS:
        sys.exit("kppackage: %s does not end in a setup-library trailer" % args.library)
    size = struct.unpack("<I", lib[-15:-11])[0]
    if size + TRAILER_SIZE > len(lib):
        sys.exit("kppackage: %s has a damaged trailer" % args.library)
    body = lib[:len(lib) - TRAILER_SIZE - size]
    with open(args.ini, "r", encoding="utf-8", newline="") as f:
        text = f.read()
    if "\r\n" not in text:
        text = text.replace("\n", "\r\n")
    payload = text.encode("cp1252")
    with open(args.output, "wb") as f:
        f.write(body + payload + struct.pack("<I", len(payload)) + args.marker.encode("ascii"))


def add_member(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = 0o644
    info.type = tarfile.REGTYPE
    tar.addfile(info, io.BytesIO(data))


def package(args):
    lines = ["[Package]", "Name=" + args.name, "Dir=" + args.dir, "Setup=" + os.path.basename(args.setup), "[Files]"]
    members = [(os.path.basename(args.setup), args.setup)]
    for item in args.file:
        host, sep, dest = item.partition("=")
        if not sep or not dest:
            sys.exit("kppackage: --file wants HOSTFILE=DEST, not %r" % item)
        member = os.path.basename(host)
        if any(m == member for m, _ in members):
            sys.exit("kppackage: two members named %s" % member)
        members.append((member, host))
        lines.append("%s=%s" % (member, dest))
    lines.append("[Registry]")
    for reg in args.reg:
        parts = reg.split("|")
        if len(parts) != 4 or parts[2] not in ("sz", "dword"):
            sys.exit("kppackage: --reg wants KEY|NAME|sz or dword|VALUE, not %r" % reg)
        lines.append(reg)
    manifest = ("\r\n".join(lines) + "\r\n").encode("utf-8")
    with tarfile.open(args.output, "w", format=tarfile.USTAR_FORMAT) as tar:
        add_member(tar, "_setup.ini", manifest)
        for member, host in members:
            with open(host, "rb") as f:
                add_member(tar, member, f.read())


def main():
    parser = argparse.ArgumentParser(description="desktop package generator")
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("descriptor")
    d.add_argument("library")
    d.add_argument("ini")
    d.add_argument("output")
    d.add_argument("--marker", default="APPLICATION", choices=MARKERS)
    p = sub.add_parser("package")
    p.add_argument("output")
    p.add_argument("--name", required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--setup", required=True)
    p.add_argument("--file", action="append", default=[])
    p.add_argument("--reg", action="append", default=[])
    args = parser.parse_args()
    descriptor(args) if args.command == "descriptor" else package(args)


if __name__ == "__main__":
    main()
