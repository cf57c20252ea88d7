/*
 * Text helpers that only the online-services component has, beside the support library's
 * string classes: formatting into shared strings (wide and 8-bit, replacing or appending),
 * lower-casing through the machine's text service, blanks to underscores for time-zone names,
 * and the zero time text of the date fields.
 *
 * The format family answers 0, the allocator's code, or VMERR_NOT_CONVERTIBLE (105) for a
 * format the printf engine refuses (nothing is then added); a formatted text is whole, however
 * far the length estimate fell short.  An 8-bit formatted text is followed by two zero bytes,
 * so that it can also be read as a wide text's terminator.
 */
#ifndef KP_ONLINE_GGLTEXT_H
#define KP_ONLINE_GGLTEXT_H

#include "SharedString.h"
#include "WideBuffer.h"

#include <cstdarg>

int GglFormatV(CXSharedString *pText, const WCHAR *pszFormat, va_list args);
int GglFormat(CXSharedString *pText, const WCHAR *pszFormat, ...);
int GglFormatAnsiV(CXSharedString *pText, const char *pszFormat, va_list args);
int GglFormatAnsi(CXSharedString *pText, const char *pszFormat, ...);
/* Constructor forms: the slot is taken as null (nothing released), then formatted. */
CXSharedString *GglInitFormat(CXSharedString *pSlot, const WCHAR *pszFormat, ...);
CXSharedString *GglInitFormatAnsi(CXSharedString *pSlot, const char *pszFormat, ...);
int GglAppendFormatV(CXSharedString *pText, const WCHAR *pszFormat, va_list args);
int GglAppendFormat(CXSharedString *pText, const WCHAR *pszFormat, ...);

/* Lower case in the machine's current locale, in place, keeping the mapped length; an empty
 * text is left alone.  0 or the allocator's code. */
int GglMakeLower(CXSharedString *pText);

/* Every U+0020 becomes "_"; answers the length. */
int GglSpacesToUnderscores(CXWideBuffer *pBuffer);

/* "000000000" and a NUL into a destination of at least ten bytes. */
void GglInitZeroTimeText(const void *pIgnored, int nIgnored, char *pszDestination, int nIgnored2);

/* 8-bit comparison ignoring ASCII case; a null or empty text equals only an empty one. */
BOOL GglEqualsAnsiNoCase(const char *pszBuffer, const char *pszText);

/* Steps of the date-mask formatter.  CopyChar appends the mask's current character to the
 * output text (which has room for it) and moves the mask on: 1, or 0 when nothing was copied.
 * SkipTwo moves both positions on by two and answers 1. */
int GglDateMaskCopyChar(const void *pIgnored, const WCHAR **ppszMask, WCHAR *pszOutput);
int GglDateMaskSkipTwo(const WCHAR **ppszInput, WCHAR **ppszOutput);

#endif /* KP_ONLINE_GGLTEXT_H */
