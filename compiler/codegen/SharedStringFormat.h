/*
 * printf into a shared string: the compiler's message inserts are made this way, so that the
 * text lives in the machine's string allocator like every other text the messages carry.  The
 * room is the format's estimated length plus the terminator; when the estimate falls short (a
 * null %s prints "(null)"), the exact length is measured and the text formatted again.
 */
#ifndef KP_COMPILER_SHAREDSTRINGFORMAT_H
#define KP_COMPILER_SHAREDSTRINGFORMAT_H

#include "SharedString.h"
#include "windows.h"

#include <cstdarg>

/* Releases the handle and formats into new content; its length is the formatted text's.  0 or
 * the allocation's error code (the handle then holds nothing).  A null format gives nothing. */
int FormatSharedStringV(CXSharedString *pText, const WCHAR *pszFormat, va_list args);
int FormatSharedString(CXSharedString *pText, const WCHAR *pszFormat, ...);

#endif /* KP_COMPILER_SHAREDSTRINGFORMAT_H */
