/*
 * Format length estimation: an upper bound of the characters that a printf-style text will
 * have, computed from the format and its arguments before the text is produced, so that the
 * caller can size the destination once.
 *
 * The arguments are read with their own types from a copy of the caller's list (an integer or
 * pointer as such, a 64-bit integer as 64 bits, a double as a double), never as 32-bit slots.
 * The estimate can fall short in a few known cases (a null %S, %hs or %ls counts 1 where
 * "(null)" is written; a %f of a huge value with a large precision), so every formatting into
 * a buffer sized this way is bounded and grows when the text turns out longer.
 */
#ifndef KP_FORMATESTIMATE_H
#define KP_FORMATESTIMATE_H

#include "windows.h"

#include <cstdarg>

/* Upper bound for a UTF-16 format; 0 for an empty or null format. */
unsigned nEstimateFormatLength(const WCHAR *pszFormat, va_list args);
/* The same for an 8-bit format. */
unsigned nEstimateFormatLengthA(const char *pszFormat, va_list args);

/* _vsnwprintf into n characters, then a NUL at index n: the buffer holds n + 1 characters.
 * Answers _vsnwprintf's result (-1 when the text was cut). */
int nFormatBounded(WCHAR *pBuffer, int n, const WCHAR *pszFormat, ...);

#endif /* KP_FORMATESTIMATE_H */
