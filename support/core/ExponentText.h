/*
 * Number text normalisation: the compiler front end's rewriting of the text of a real
 * constant.  ExpandExponentText turns exponent notation into plain digits and brings the number
 * to a given count of decimals, rounding half up on the decimal digits as written;
 * IncrementDigitText adds one to the last digit with carry, which that rounding uses.
 */
#ifndef KP_EXPONENTTEXT_H
#define KP_EXPONENTTEXT_H

#include "windows.h"

/* Rewrites the text in place; nDecimals is -1 (keep the significant decimals) or the count of
 * decimals wanted.  The text must be shorter than 81 characters and its buffer must hold 50;
 * the result has at most 49 characters, or is "*E*" when it would be longer. */
void ExpandExponentText(WCHAR *pszText, int nDecimals);

/* Adds one to the number whose last character is at pEnd; '.', ',' and '-' are passed over with
 * the carry, and a carry left over inserts a '1' in front of the leftmost digit (the rest of the
 * text, up to its NUL, moves right by one). */
void IncrementDigitText(WCHAR *pStart, WCHAR *pEnd);

#endif /* KP_EXPONENTTEXT_H */
