/*
 * Large hostile messages made on the fly (too big to keep as files): deep nesting, many parts of
 * one name, many addresses, a huge header line, bare line ends, a boundary that prefixes every
 * delimiter line.  Each maker takes the shape's size, so that a test can double it; the timing
 * test reads them against the clock, the oracle test against Python's email package.
 */
#ifndef KP_MESS_HOSTILE_SHAPES_H
#define KP_MESS_HOSTILE_SHAPES_H

#include <cstddef>
#include <string>

namespace hostile {

/* n multipart levels, each the only part of the one above; one text line at the bottom. */
inline std::string Nesting(int n)
{
    std::string t = "Content-Type: multipart/mixed; boundary=b0x\r\n\r\n";
    for (int i = 1; i <= n; ++i)
        t += "--b" + std::to_string(i - 1) + "x\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) +
             "x\r\n\r\n";
    return t + "--b" + std::to_string(n) + "x\r\n\r\nx\r\n";
}

/* n attachments, every one named a.txt. */
inline std::string SameNamedParts(int n)
{
    std::string t = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
    for (int i = 0; i < n; ++i)
        t += "--M\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\nx\r\n";
    return t + "--M--\r\n";
}

/* n attachments named a.bin, then n named "_" * j + "a.bin" (j = 1..n), each of the later ones
 * a name the first n already made unique; with bDistinct the control: 2n attachments already
 * bearing the names those end up with, "_" * k + "a.bin" (k = 0..2n-1), so that the same names
 * are stored and none is repeated (the longer names make it the more text to read). */
inline std::string UnderscoreNamedParts(int n, bool bDistinct = false)
{
    std::string t = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
    for (int i = 0; i < 2 * n; ++i) {
        const size_t nUnderscores = bDistinct ? size_t(i) : i < n ? 0 : size_t(i - n + 1);
        t += "--M\r\nContent-Disposition: attachment; filename=\"" + std::string(nUnderscores, '_') +
             "a.bin\"\r\n\r\nx\r\n";
    }
    return t + "--M--\r\n";
}

/* One To header of n addresses. */
inline std::string ManyAddresses(int n)
{
    std::string t = "To: ";
    for (int i = 0; i < n; ++i)
        t += (i ? ", u" : "u") + std::to_string(i) + "@x.org";
    return t + "\r\n\r\nx";
}

/* A Subject line of n megabytes. */
inline std::string HugeHeaderLine(int n)
{
    return "Subject: " + std::string(size_t(n) << 20, 'a') + "\r\nFrom: a@x.org\r\n\r\nx";
}

/* A Subject of about n megabytes folded after every character. */
inline std::string FoldedHeader(int n)
{
    std::string t = "Subject: a";
    for (size_t i = 0; i < (size_t(n) << 20) / 4; ++i)
        t += "\r\n a";
    return t + "\r\nFrom: a@x.org\r\n\r\nx";
}

/* n text parts whose lines end in bare LF. */
inline std::string BareLineEndParts(int n)
{
    std::string t = "Content-Type: multipart/mixed; boundary=M\r\n\r\n";
    for (int i = 0; i < n; ++i)
        t += "--M\r\nContent-Type: text/plain\r\n\r\nline\nline\r\n";
    return t + "--M--\r\n";
}

/* n delimiter lines "--ab", each a multipart whose boundary "a" is a prefix of them. */
inline std::string BoundaryPrefixOfMany(int n)
{
    std::string t = "Content-Type: multipart/mixed; boundary=a\r\n\r\n";
    for (int i = 0; i < n; ++i)
        t += "--ab\r\nContent-Type: multipart/mixed; boundary=a\r\n\r\n";
    return t;
}

} // namespace hostile

#endif
