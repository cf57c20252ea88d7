/*
 * UTF-8 and character-set conversions of the setup library's build: stepping over UTF-8,
 * measuring, encoding and decoding between UTF-16 and UTF-8, and the fixed tables between
 * language identifiers, Windows character sets and code pages.
 *
 * UTF-8 is RFC 3629's plus the five- and six-byte lead bytes of its older form, which a step
 * still walks over; decoding never yields what UTF-8 cannot carry (overlong forms, five- and
 * six-byte forms, F5-F7, values above U+10FFFF, stray continuation bytes and cut sequences all
 * decode to "?").  A lone surrogate is its own code point and takes three bytes.
 *
 * Routines with the support library's rule are that routine; the rest are the setup build's
 * own, in namespace kpsetup like the rest of the setup build.
 */
#ifndef KP_SETUP_UTF8CHARSET_H
#define KP_SETUP_UTF8CHARSET_H

#include "Charset.h"
#include "Utf8Text.h"

namespace kpsetup {

/* The position after the character at the text: the lead byte and the continuation bytes
 * that follow it, up to the length its class announces (a stray continuation byte announces
 * six, as the largest lead byte does). */
const char *pszUtf8Next(const char *psz);
int nUtf8CharLength(const char *psz);

/* UTF-8 bytes of a NUL-terminated UTF-16 text, the NUL not counted. */
inline int nUtf8LengthOfWide(const WCHAR *psz) { return ::nUtf8SizeOfWide(psz); }
/* UTF-8 bytes of at most n code points of the text, plus 1 when the text ended first. */
int nUtf8LengthOfWideN(const WCHAR *psz, int n);

/* The UTF-8 form and a NUL (the destination holds 3 bytes a unit and one more). */
inline void EncodeUtf8(char *pDst, const WCHAR *psz) { ::Utf16ToUtf8(pDst, psz); }
/* The same, stopping before a sequence that would leave no room for the NUL. */
inline void EncodeUtf8Bounded(char *pDst, int cbCapacity, const WCHAR *psz) { ::Utf16ToUtf8N(pDst, cbCapacity, psz); }
/* n units (-1: the text with its NUL; another negative n: n AND 0x7FFFFFFF) into at most
 * cbCapacity bytes, whole sequences only, no NUL added; answers the bytes written.  A count
 * without its sign bit goes no further than the text's NUL. */
int nEncodeUtf8N(char *pDst, int cbCapacity, const WCHAR *psz, int n);

/* A NUL-terminated UTF-8 text into at most cchCapacity units with a NUL: a pair only when
 * three units of room remain (pair and terminator), else decoding stops.  Nothing for a
 * capacity of 0 or less. */
void DecodeUtf8(WCHAR *pDst, int cchCapacity, const char *psz);
/* n bytes (-1: the text with its NUL) while room remains; a pair needs two units; no NUL;
 * answers the units written. */
inline int nDecodeUtf8N(WCHAR *pDst, int cchCapacity, const char *psz, int n)
{
    return ::nUtf8ToUtf16Count(pDst, cchCapacity, psz, n);
}
/* n bytes with the bounded decoder; pairs as DecodeUtf8 (three units); no NUL. */
inline int DecodeUtf8Counted(WCHAR *pDst, int cchCapacity, const char *p, int n)
{
    return ::Utf8ToUtf16Bytes(pDst, cchCapacity, p, n);
}
using ::nUtf8DecodeChar;
using ::nUtf8DecodeCharN;

/* Character sets of languages, and back. */
inline int nCharsetFromLanguageFull(DWORD dwLanguage) { return ::nCharsetFromLcid(dwLanguage); }
inline int nCharsetFromLanguage(DWORD dwLanguage) { return ::nCharsetFromLcidLow(dwLanguage); }
inline int nLanguageFromCharset2(int nCharset) { return ::nLanguageFromCharset(nCharset); }
/* The code page of a text type, by its low 16 bits: 121 and 122 give 1252, 126 and 127 give 0,
 * 130 and 131 the text service's; 1 for these, 0 (and *puCodePage untouched) for any other. */
BOOL bCodePageOfTextType(int nType, UINT *puCodePage);

} // namespace kpsetup

#endif /* KP_SETUP_UTF8CHARSET_H */
