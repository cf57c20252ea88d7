/*
 * The setup library's names for members of the support library's error object, and the
 * information-line formatter that writes into a wide buffer.  The object itself is the support
 * library's CXError; the setup build's one difference, that it knows the information ids
 * 1-33 only, is selected at process attach (SelectErrorInfoBuild, Error.h).
 */
#ifndef KP_SETUP_ERRORSETUP_H
#define KP_SETUP_ERRORSETUP_H

#include "Error.h"
#include "WideBuffer.h"

namespace kpsetup {

/* The line of one information item ("EIT_SRCFILE : <x>", "EIT_PILEVR :\r\nx"...) into the
 * buffer, which is emptied first.  A text item with an empty or missing text gives a line only
 * with bIncludeEmpty; id 29 and the ids the build does not know give none.  The value is what
 * GetInfoAt gives: a text pointer, an integer, an object, or the address of a 64-bit number. */
void FormatErrorInfoLine(void *pIgnored, DWORD dwId, UINT_PTR value, CXWideBuffer &line, BOOL bIncludeEmpty);
/* The line, empty texts included, appended to the buffer. */
void AppendInfoText(DWORD dwId, UINT_PTR value, CXWideBuffer &text);

/* A new error (reference count 0) holding a copy of another, with component number 0; null
 * when memory is refused. */
CXError *CXErrorCopyOnly(const CXError &other);

/* The EIT_XINFO bit set: set or clear bits; 1 when any of the bits is set. */
inline void SetInfoBits(CXError &error, DWORD dwBits, BOOL bSet) { error.SetXInfoFlags(dwBits, bSet); }
inline BOOL TestInfoBits(const CXError &error, DWORD dwBits) { return error.TestXInfoFlags(dwBits) != 0; }

/* Sub-error i, null when i is negative or past the end. */
inline CXError *GetSubError(const CXError &error, int i) { return error.GetMessageLine(i); }
inline int GetSubErrorCount(const CXError &error) { return error.GetMessageLineCount(); }

/* A copy of the other error, nothing when it is this one. */
inline void AssignFrom(CXError &error, const CXError &other) { error.CopyFrom(other); }

} // namespace kpsetup

#endif /* KP_SETUP_ERRORSETUP_H */
