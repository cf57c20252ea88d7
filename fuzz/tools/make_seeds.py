#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Blocks come from the independent models in support/tests/tools (the LZW compressor and the
scrambler), so the seeds are well-formed inputs that the C++ code did not make itself, plus a
few damaged variants that start the fuzzer next to each refusal.  Run it again after changing
a model; the seeds are small and reviewable (xxd fuzz/corpus/*/*).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "support", "tests", "tools"))

import lzw_model  # noqa: E402
import scrambler_model  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "testrunner", "tests", "tools"))
import chunk_model  # noqa: E402

PASS_PHRASE = b"Seven quiet herons fish the misty lake."
FRAME_START = bytes.fromhex("FFCE88F1")
FRAME_END = bytes.fromhex("FEED98E1")


def u32(v):
    return v.to_bytes(4, "little")


def frame(text):
    raw = text.encode("utf-8")
    return FRAME_START + u32(len(raw) + 13) + raw + b"\0" + FRAME_END


def codes(values, total, width=9):
    buf = count = 0
    body = bytearray()
    for v in values:
        buf |= v << count
        count += width
        while count >= 8:
            body.append(buf & 0xFF)
            buf >>= 8
            count -= 8
    if count:
        body.append(buf & 0xFF)
    return bytes([4]) + u32(len(body)) + u32(total) + b"\0\0" + bytes(body)


def packed(data):
    return lzw_model.compress(data)[0]


def write(target, name, data):
    folder = os.path.join(ROOT, "fuzz", "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def lzw_seeds():
    a, b = ord("a") + 1, ord("b") + 1
    write("lzw_expand", "stored", bytes([0]) + u32(3) + b"abc")
    write("lzw_expand", "text", packed(lzw_model.generate("text", 300, 1)))
    write("lzw_expand", "run", packed(lzw_model.generate("run", 400, 0)))
    write("lzw_expand", "widening", packed(lzw_model.generate("acgt", 2500, 2)))
    write("lzw_expand", "reset", codes([a, 0, b, 257], 2))
    write("lzw_expand", "self_reference", codes([a, 258, 259, 257], 6))
    write("lzw_expand", "bad_first_code", codes([0, a, 257], 1))
    write("lzw_expand", "bad_code_above_next", codes([a, 259, 257], 3))
    write("lzw_expand", "bad_early_end", codes([a, 257], 5))
    write("lzw_expand", "bad_short_header", bytes([4, 1, 0, 0, 0, 9]))
    write("lzw_expand", "bad_type", bytes([2]) + u32(0) + u32(0) + b"\0\0")


def string_seeds():
    # first byte: mode (0..5) + 8 * capacity index (0..5: -1, 0, 1, 4, 64, 4096)
    content = frame("abc") + b"\0" + "caf\u00e9".encode("cp1252") + b"\0" + frame("\u65e5\u672c")
    write("framed_string", "default", bytes([0 + 8 * 4]) + content)
    write("framed_string", "frames", bytes([1 + 8 * 5]) + frame("x") + b"\0" + frame("yz"))
    write("framed_string", "frames_only", bytes([3 + 8 * 4]) + b"\0" + frame("q"))
    write("framed_string", "utf8", bytes([4 + 8 * 3]) + "\u00e9t\u00e9\0".encode("utf-8") + b"abc")
    write("framed_string", "ansi", bytes([2 + 8 * 2]) + b"abc\0\xff\xfe\0")
    misframed = FRAME_START + u32(17) + b"ab\0c\0" + FRAME_END
    write("framed_string", "misframed", bytes([0 + 8 * 1]) + misframed)
    write("framed_string", "unterminated", bytes([4 + 8 * 0]) + b"abc")


def buffer_seeds():
    key = scrambler_model.derive(PASS_PHRASE)
    text = lzw_model.generate("text", 400, 3)

    def mode(compression, scramble, header):
        return bytes([compression | scramble << 2 | header << 3])

    write("buffer_decode", "packed", mode(2, 0, 2) + b"HH" + packed(text))
    write("buffer_decode", "packed_scrambled", mode(1, 1, 4) + b"HDR!" + scrambler_model.scramble(packed(text), key))
    write("buffer_decode", "scrambled", mode(0, 1, 0) + scrambler_model.scramble(text[:50], key))
    write("buffer_decode", "stored", mode(2, 0, 0) + bytes([0]) + u32(5) + b"hello")
    write("buffer_decode", "bad_truncated", mode(2, 0, 1) + b"H" + packed(text)[:40])
    write("buffer_decode", "bad_declared_size", mode(2, 0, 0) + bytes([0]) + u32(0x7FFFFFFF) + b"hi")




def record(type_word, payload, header=4):
    return b"\x01\x80" + u32(header + len(payload)) + header.to_bytes(2, "little") + \
        type_word.to_bytes(2, "little") + bytes(header - 4) + payload


def value_seeds():
    write("value_record", "null_int7", record(0x0108, u32(7)))
    write("value_record", "text_abc", record(16, "abc\0".encode("utf-16-le")))
    write("value_record", "mixed",
          record(19, b"hey\0") + record(83, b"") + record(10, bytes(range(10))) + record(24, b"20261214")
          + record(25, b"123456789") + record(28, b"\x00\x01\x02") + record(110, "wo\0".encode("utf-16-le"))
          + record(18, b"own\0") + record(0x0414, b"\0\0\0\0\0\0\0\x80") + record(129, b"235959000"))
    write("value_record", "long_header", record(8, u32(42), header=6))
    write("value_record", "raw", b"\x13\x00" + u32(3) + b"ab\0" + b"\x00\x01" + b"\x10\x00" + u32(4) + b"h\0\0\0")
    write("value_record", "bad_length", b"\x01\x80" + u32(40) + b"\x04\x00\x08\x00\x01\x00")
    write("value_record", "bad_short_payload", record(12, b"\x01\x02"))


def testrunner_seeds():
    """Test-definition blocks from the model (some cut short, one with a huge count), and
    run-parameter sections with each key, one cut inside an entry."""
    model = chunk_model.Model(4343)
    for i in range(6):
        block, _ = model.tree()
        write("test_definition", "tree%d" % i, block)
    block, _ = model.tree()
    write("test_definition", "bad_cut", block[:len(block) * 2 // 3])
    write("test_definition", "bad_count",
          u32(12) + u32(1) + u32(0) + u32(4 + 1 + 8 + 4 + 1 + 4) + b"\0" + bytes(8) + u32(0) + b"\0" + u32(0xFFFFFFFF))

    def section(lists):
        out = b"\x00\x00"
        for entries in lists:
            out += u32(len(entries))
            for key, data in entries:
                out += u32(key) + u32(len(data)) + data
        return out

    def text(t):
        return t.encode("utf-16-le") + b"\0\0"

    write("testrunner_param_block", "empty", section([[], [], []]))
    write("testrunner_param_block", "every_key",
          section([[(1, b"x")], [], [(3, text("G.T1\r\nG.T2")), (4, u32(2)), (5, text("\\Res\\r.kxres")),
                                      (6, text("\\Base")), (9, text("Recette"))]]))
    write("testrunner_param_block", "short_run_mode", section([[], [], [(4, b"\x02\x00"), (6, text("\\B")[:-2])]]))
    write("testrunner_param_block", "bad_cut", section([[], [], [(6, text("\\Base"))]])[:-5])


if __name__ == "__main__":
    testrunner_seeds()
    lzw_seeds()
    string_seeds()
    buffer_seeds()
    value_seeds()
