/*
 * Core text functions of the support library: small free functions on texts that the rest of
 * the core library and the compiler call.
 *
 * For now this holds the Windows-1252 byte mapping, which the shared strings use to widen 8-bit
 * text byte by byte without going through the platform's code-page conversion.
 */
#ifndef KP_TEXTCORE_H
#define KP_TEXTCORE_H

#include "windows.h"

/* The UTF-16 character of one Windows-1252 byte.  The five bytes that the code page leaves
 * undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code points of the same value, as every
 * byte outside 0x80-0x9F does, so the mapping is total and reversible. */
WCHAR wcCp1252ToUnicode(BYTE b);

#endif /* KP_TEXTCORE_H */
