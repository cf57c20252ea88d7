/*
 * UTF-8 to UTF-16 for the scanner's hot path: counting the UTF-16 units of a token (columns
 * count UTF-16 characters) and widening a token's bytes once per action.
 *
 * The scanner's patterns only accept well-formed sequences for the characters they name, but
 * unknown bytes reach these routines too (they are carried into the next token's text), so a
 * malformed or truncated sequence widens to U+FFFD, one unit per byte it consumed, and never
 * reads past the given length.
 */
#ifndef KP_COMPILER_UTF8UNITS_H
#define KP_COMPILER_UTF8UNITS_H

#include "windows.h"

#include <cstddef>

/* The length a lead byte announces (1 for a continuation or an invalid byte). */
inline int nUtf8LeadLength(BYTE b)
{
    if (b < 0xC0)
        return 1;
    if (b < 0xE0)
        return 2;
    if (b < 0xF0)
        return 3;
    if (b < 0xF8)
        return 4;
    return 1;
}

/* Decodes one character at p (n bytes available, n > 0): the code point (U+FFFD for a bad
 * sequence) and the bytes it took (at least 1). */
DWORD dwUtf8Decode(const BYTE *p, size_t n, int *pnTaken);

/* The UTF-16 units of n bytes of UTF-8. */
size_t nUtf16Units(const char *p, size_t n);

/* Widens n bytes into pDst (room for nUtf16Units(p, n) + 1 units); answers the units written
 * and terminates. */
size_t nUtf8ToUtf16(const char *p, size_t n, WCHAR *pDst);

/* A heap copy (malloc) of the UTF-16 form of n bytes; null when the heap refuses. */
WCHAR *pszUtf8ToWide(const char *p, size_t n, size_t *pnUnits = nullptr);

/* The UTF-8 form of n UTF-16 units (lone surrogates as U+FFFD) into a heap copy; null when the
 * heap refuses.  *pcb receives the byte count. */
char *pszWideToUtf8(const WCHAR *p, size_t n, size_t *pcb = nullptr);
/* The same into psz, which has room for nUtf8Bytes(p, n) + 1 bytes (at most UTF8_BYTES_PER_UNIT
 * a unit, and one); terminates and answers the byte count. */
size_t WideToUtf8Into(const WCHAR *p, size_t n, char *psz);
/* The most UTF-8 bytes one UTF-16 unit takes: a unit of its own (a lone surrogate as U+FFFD)
 * takes at most three, a surrogate pair four for its two units. */
enum : size_t { UTF8_BYTES_PER_UNIT = 3 };

/* Writes the UTF-8 form of one code point (at most 4 bytes); answers its length. */
int nEncodeUtf8(DWORD dwCodePoint, char *p);

/* The UTF-8 byte count of n UTF-16 units. */
size_t nUtf8Bytes(const WCHAR *p, size_t n);

#endif /* KP_COMPILER_UTF8UNITS_H */
