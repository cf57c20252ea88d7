/*
 * The system's own message texts, by Win32 error code, as FormatMessageW with
 * FORMAT_MESSAGE_FROM_SYSTEM answers them.  Internal to coredll.
 */
#ifndef KP_COREDLL_SYSTEMMESSAGES_H
#define KP_COREDLL_SYSTEMMESSAGES_H

#include "windows.h"

/* The text of a system error code (a message template, possibly with %1.. inserts), or null
 * when the system has no text for it. */
const WCHAR *KpLookupSystemMessage(DWORD dwCode);

#endif /* KP_COREDLL_SYSTEMMESSAGES_H */
