/*
 * The byte codecs of the messaging component's MIME support: base64, quoted-printable, the
 * "Q" form of encoded words, URL form and hexadecimal text, encoded words in header values
 * (decoding to UTF-16 for the reader, encoding for the writer), and the mapping between charset
 * names, texts and Windows code pages.
 *
 * Buffer results: every buffer operation allocates its output once on the C heap, sized from
 * the input length, writes a NUL after the produced bytes and hands back the buffer and the
 * number of bytes (NUL not counted); the caller frees it.  A refused allocation gives a null
 * buffer of length 0, which callers take as empty.  No operation keeps state between calls.
 *
 * No decoder rejects its input or reads outside it: characters outside the base64 alphabet are
 * skipped; a quoted-printable "=" not followed by two hexadecimal digits ("=4G", "=" or "=4" at
 * the very end) is kept as written and the characters after it read as text, as RFC 2045 asks
 * of a reader; the URL and hexadecimal forms read bad digits as strtol reads a two-character
 * text; malformed encoded words fall back to their text.
 *
 * One-unit operations (names ending in Byte or Char) read at *ppIn, write at *ppOut, and
 * advance both; the caller guarantees room for three output bytes.  Decoding units also take
 * the end of the input and never read at or past it.
 */
#ifndef KP_MESSAGING_MIMECODECS_H
#define KP_MESSAGING_MIMECODECS_H

#include "AnsiBuffer.h"
#include "WideBuffer.h"
#include "windows.h"

/* ---- base64 -------------------------------------------------------------------------------- */

void Base64EncodeGroup(const BYTE *pIn, char *pOut);
/* The 6-bit value of an alphabet character; -1 for "=" and -2 for any other character. */
int Base64CharValue(char c);
void Base64DecodeGroup(const char *pIn, BYTE *pOut);
/* With line breaks, CR LF follows every 18th complete group (72 characters). */
char *Base64Encode(const BYTE *pData, DWORD cb, BOOL bLineBreaks, DWORD *pcbOut);
/* At most 3 x ceil(n / 4) bytes. */
BYTE *Base64Decode(const char *pText, DWORD cch, DWORD *pcbOut);

/* ---- quoted-printable, Q, URL and hexadecimal ---------------------------------------------- */

void QuotedPrintableEncodeByte(const BYTE **ppIn, char **ppOut);
/* The encoded bytes without any line break. */
char *QuotedPrintableEncode(const BYTE *pData, DWORD cb, DWORD *pcbOut);
/* Q flag clear: the quoted-printable rule in lines of at most 76 characters, each soft break
 * "=" CR LF, never inside an escape; CR and LF of the data stay hard breaks.  Q flag set: the
 * Q rule without any line break (encoded words are cut by their writer). */
char *QuotedPrintableEncodeLines(const BYTE *pData, DWORD cb, BOOL bQ, DWORD *pcbOut);
void QuotedPrintableDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut);
/* At most n bytes. */
BYTE *QuotedPrintableDecode(const char *pText, DWORD cch, DWORD *pcbOut);
void QEncodeByte(const BYTE **ppIn, char **ppOut);

void UrlEncodeByte(const BYTE **ppIn, char **ppOut);
char *UrlEncode(const BYTE *pData, DWORD cb, DWORD *pcbOut);
void UrlDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut);
BYTE *UrlDecode(const char *pText, DWORD cch, DWORD *pcbOut);

void HexEncodeByte(const BYTE **ppIn, char **ppOut);
/* The line-break flag never breaks: hexadecimal output is always of even length. */
char *HexEncode(const BYTE *pData, DWORD cb, BOOL bLineBreaks, DWORD *pcbOut);
void HexDecodeChar(const char **ppIn, const char *pEnd, BYTE **ppOut);
BYTE *HexDecode(const char *pText, DWORD cch, DWORD *pcbOut);

/* ---- charsets and code pages -------------------------------------------------------------- */

/* The code page of a charset name (case-blind) among those the platform converts; any other
 * name, an empty name and no name give 1252. */
UINT CodePageFromCharsetName(const char *pszName, int cch = -1);
/* 0 for an empty or ASCII text, 1252 when Windows-1252 holds every character, else 65001. */
UINT ChooseTextCodePage(const WCHAR *pszText, int cch = -1);

/* ---- encoded words ------------------------------------------------------------------------ */

/* Finds the next encoded word of text[0, cch): *pcchBefore characters before its "=?", the
 * inner text between "=?" and its "?=", and the position after it.  0 when there is none. */
BOOL FindEncodedWord(const char *pText, int cch, int *pcchBefore, const char **ppInner, int *pcchInner,
                     const char **ppAfter);
/* Splits an inner text: code page, encoding letter (0 when none) and encoded text. */
void SplitEncodedWord(const char *pInner, int cchInner, UINT *puCodePage, char *pcLetter,
                      const char **ppEncoded, int *pcchEncoded);
/* An unfolded value's words decoded, appended to the text. */
void DecodeEncodedWords(const char *pValue, int cch, CXWideBuffer &text);
/* A header value (folded lines allowed) as UTF-16 text. */
void DecodeHeaderValue(const char *pValue, int cch, CXWideBuffer &text);
/* The text as header bytes: unchanged ASCII, or words of at most 75 characters separated by
 * CR LF TAB.  An ASCII text holding "=?" goes as words too (ISO-8859-1): as it stands, readers
 * would decode what looks like a word in it. */
void EncodeWordB(const WCHAR *pszText, int cch, CXAnsiBuffer &out);
void EncodeWordQ(const WCHAR *pszText, int cch, CXAnsiBuffer &out);
/* As EncodeWordQ, with an ASCII text written as words too (ISO-8859-1), for a value that may
 * not stand as it is (a file name holding a double quote). */
void EncodeWordQAlways(const WCHAR *pszText, int cch, CXAnsiBuffer &out);

#endif /* KP_MESSAGING_MIMECODECS_H */
