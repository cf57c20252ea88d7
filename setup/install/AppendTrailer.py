#!/usr/bin/python3
"""Ends a freshly linked setup library as every build leaves it: an empty install descriptor,
that is a u32 payload size of 0 and the 11-byte marker "KVFRAMEWORK".  The desktop package
generator later puts the package's own descriptor in its place.

    AppendTrailer.py LIBRARY
"""
import struct
import sys

TRAILER = struct.pack("<I", 0) + b"KVFRAMEWORK"

with open(sys.argv[1], "ab") as f:
    f.write(TRAILER)
