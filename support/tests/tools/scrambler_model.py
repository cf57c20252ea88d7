#!/usr/bin/env python3
"""An independent transcription of the block scrambler's steps, for the known answers that
ScramblerTest.cpp pins (run it to print them).  The constants are those of
support/core/ScramblerSettings.cpp."""

T = bytes.fromhex("6A09E667F3BCC908B2FB1366EA957D3E")
K = bytes.fromhex("BB67AE8584CAA73B25742D7078B83B89")
M, A, B = 61, 0x5A, 0xA5


def scramble(d, k):
    d = bytearray(d)
    n = len(d)
    if n == 0:
        return bytes(d)
    if n == 1:
        s = sum(int.from_bytes(k[4 * i:4 * i + 4], "little") for i in range(4)) & 0xFFFFFFFF
        d[0] = ((s + (s >> 16)) & 0xFF) ^ ((d[0] + A) & 0xFF)
        return bytes(d)
    d[0] = ((d[0] + d[n - 1]) & 0xFF) ^ k[15]
    j = 0
    for i in range(1, n):
        b = n - 1 - i
        if b != i:
            d[i] = ((d[i - 1] + d[b] + d[i]) & 0xFF) ^ k[15 - j]
            d[b] = ((d[i] + d[b]) & 0xFF) ^ k[j]
        else:
            d[i] = ((d[i - 1] + d[i]) & 0xFF) ^ k[15 - j]
            d[i] = ((d[i] + B) & 0xFF) ^ k[j]
        j = (j + 1) % 16
    return bytes(d)


def derive(x):
    out = bytearray(T)
    n = len(x)
    if n == 0:
        return bytes(out)
    w = bytearray(x)
    first = w[0] - 256 if w[0] >= 128 else w[0]
    r = abs(first) % M
    w[0] = (-r if first < 0 else r) & 0xFF
    for i in range(1, n):
        w[i] ^= w[i - 1]
    w = scramble(w, K)
    m = max(n, 16)
    for i in range(m):
        out[i % 16] = ((w[i % n] + out[(i + 1) % 16]) & 0xFF) ^ ((i * m) & 0xFF)
    return bytes(out)


if __name__ == "__main__":
    key = derive(b"abc")
    print("derive(abc)      ", key.hex())
    print("derive(\\xc8xyz)  ", derive(b"\xc8xyz").hex())
    print("derive(40 bytes) ", derive(bytes(range(40))).hex())
    print("scramble(0..20)  ", scramble(bytes(range(21)), key).hex())
    print("scramble(7F)     ", scramble(b"\x7f", key).hex())
