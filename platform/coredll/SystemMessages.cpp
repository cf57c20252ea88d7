/*
 * The table of system message texts (see SystemMessages.h).  Empty until the codes this system
 * reports are listed.
 */
#include "SystemMessages.h"

const WCHAR *KpLookupSystemMessage(DWORD) { return nullptr; }
