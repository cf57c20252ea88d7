/*
 * The setup build's members of the owned text buffers that the support library's buffers do
 * not carry under the same rule: counting, parsing an unsigned number in any radix up to 36,
 * and replacing every occurrence in an 8-bit buffer.  The members with the support library's
 * rule (Delete, Reverse, SetLengthFill, ReplaceField...) are the buffers' own.
 */
#ifndef KP_SETUP_TEXTBUFFERS_H
#define KP_SETUP_TEXTBUFFERS_H

#include "AnsiBuffer.h"
#include "WideBuffer.h"

namespace kpsetup {

/* Non-overlapping occurrences, the search resuming after each match ("aa" in "aaaa": 2). */
inline int CountOccurrences(const CXWideBuffer &text, const WCHAR *pszFind) { return text.CountOf(pszFind); }
inline int CountOccurrences(const CXAnsiBuffer &text, const char *pszFind) { return text.CountOf(pszFind); }

/* The characters from nStart (n of -1: to the end) read as digits 0-9, a-z, A-Z below the
 * radix, up to the first other character; no sign, wrapping silently past 64 bits.  A start
 * outside the text, or a radix outside 2-36, gives 0. */
UINT64 ParseUnsigned(const CXWideBuffer &text, int nRadix, int nStart, int n);

/* Every occurrence of pszFrom replaced by pszTo, built in one new allocation.  An empty
 * buffer, or an empty or null pattern, leaves the buffer as it is (a search for the empty text
 * would find it again at the same place, for ever); so does a refused allocation. */
void ReplaceAll(CXAnsiBuffer &text, const char *pszFrom, const char *pszTo);

} // namespace kpsetup

#endif /* KP_SETUP_TEXTBUFFERS_H */
