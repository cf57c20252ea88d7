/*
 * Date texts through masks: "20240131" shown as "31/01/24" with the mask "JJ/MM/AA", and read
 * back from what a user typed.
 *
 * A date text is 8 characters: four of year, two of month, two of day.  A mask is made of
 * tokens, compared without case, tried in this order at each mask position:
 *
 *   "AAAA" | "YYYY"   the four year characters
 *   "AA"   | "YY"     the last two year characters; read back with the century 20 for 00 to 50
 *                     and 19 for 51 to 99
 *   "MM"              the two month characters
 *   "JJ"   | "DD"     the two day characters; read back they must form a non-zero number
 *   anything else     itself (read back: one character of the text skipped)
 *
 * Each step answers whether its token stands at the mask position (and the text fits), so that
 * the next one is tried when it does not.  Reading a two-digit year, unless "MM" follows it
 * directly, needs the text from there to read as a number of at most 99 (0 only when it starts
 * with "0"); an "AA" followed by a third "A" skips one mask and one text character instead.
 * Everything is written into the caller's storage: nothing is shared between threads.
 */
#ifndef KP_SYNC_DATETEXTMASK_H
#define KP_SYNC_DATETEXTMASK_H

#include "windows.h"

enum : int { DATE_TEXT_CHARS = 8 };

/* The date text (at least 8 characters) through the mask into pszOut of cchOut characters
 * with the terminator; FALSE (pszOut empty) when the date text is short or the text does not
 * fit. */
BOOL bFormatDateText(const WCHAR *pszDate, const WCHAR *pszMask, WCHAR *pszOut, int cchOut);

/* The text read through the mask into szDate (8 characters and a terminator; parts the mask
 * does not name stay "0"); FALSE when the text is shorter than the mask needs or a day or a
 * two-digit year does not read. */
BOOL bParseDateText(const WCHAR *pszText, const WCHAR *pszMask, WCHAR szDate[DATE_TEXT_CHARS + 1]);

#endif /* KP_SYNC_DATETEXTMASK_H */
