#!/usr/bin/env python3
"""Writes the registry snapshot files the tests compare with, from the file's layout alone:
little-endian u32 counts and lengths, UTF-16LE texts each followed by its terminating 0.

    python3 make_snapshots.py [output folder]    (default: this script's folder)
"""
import os
import struct
import sys

REG_SZ, REG_BINARY, REG_DWORD = 1, 3, 4
F = "Software\\Orsolan\\Corvan Mobile\\18.0"


def text(s):
    return struct.pack("<I", len(s)) + (s + "\0").encode("utf-16-le")


def sz(s):
    return (s + "\0").encode("utf-16-le")


def snapshot(keys, values):
    out = struct.pack("<I", len(keys)) + b"".join(text(k) for k in keys)
    out += struct.pack("<I", len(values))
    for key, name, kind, data in values:
        out += text(key) + text(name) + struct.pack("<II", kind, len(data)) + data
    return out


FILES = {
    # The framework key holding only CHEMIN = "\X".
    "snapshot_chemin.bin": snapshot([], [(F, "CHEMIN", REG_SZ, sz("\\X"))]),
    # Values created CHEMIN, UPDATE_LAST, VI; subkeys A (a; A1 with x, then A2 with y), then B (b).
    "snapshot_order.bin": snapshot(
        [F + "\\A", F + "\\B", F + "\\A\\A1", F + "\\A\\A2"],
        [
            (F, "VI", REG_SZ, sz("18.0.1.0")),
            (F, "CHEMIN", REG_SZ, sz("\\X")),
            (F + "\\B", "b", REG_BINARY, b"\x01\x02\xff"),
            (F + "\\A", "a", REG_DWORD, struct.pack("<I", 1)),
            (F + "\\A\\A2", "y", REG_BINARY, b""),
            (F + "\\A\\A1", "x", REG_SZ, sz("x")),
        ],
    ),
}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in FILES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
