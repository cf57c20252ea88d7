#!/usr/bin/python3
"""Damages one resource of a patched launcher, for the tests of a launcher that must refuse it.

The patch tool keeps every slot whole; a launcher file whose resource is missing or shorter
than the launcher expects can only come from a damaged file.  This tool rewrites the resource's
directory entry in place (layout in platform/coredll/ResourceBlob.h, found as the patch tool
finds it):

  kpdamage.py FILE TYPE/ID --size N     the resource keeps its data but claims N bytes
  kpdamage.py FILE TYPE/ID --rename ID  the resource moves to another id (the old one is missing)

Exit status 0 on success, 1 with a message on any error.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "tools", "patch"))
import kppatch  # noqa: E402


def entry_position(data, key):
    """File offset of the directory entry of resource key (type, id)."""
    blob_off, blob_size = kppatch.find_blob(data)
    entries = kppatch.directory(bytes(data[blob_off:blob_off + blob_size]))
    for i, (rtype, name, _, _) in enumerate(entries):
        if (rtype, name) == key:
            return blob_off + kppatch.HEADER_SIZE + kppatch.ENTRY_SIZE * i
    raise kppatch.PatchError("no resource %s/%s" % key)


def main(argv):
    parser = argparse.ArgumentParser(description="Damage one resource entry of a launcher file.")
    parser.add_argument("file")
    parser.add_argument("resource")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--size", type=int)
    group.add_argument("--rename", type=int)
    args = parser.parse_args(argv)
    try:
        rtype, _, name = args.resource.partition("/")
        key = (kppatch.parse_ref(rtype), kppatch.parse_ref(name))
        with open(args.file, "rb") as f:
            data = bytearray(f.read())
        pos = entry_position(data, key)
        if args.size is not None:
            struct.pack_into("<I", data, pos + 16, args.size)
        else:
            struct.pack_into("<I", data, pos + 4, args.rename)
        with open(args.file, "r+b") as f:
            f.write(data)
    except (kppatch.PatchError, OSError, ValueError) as e:
        print("kpdamage: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
