/*
 * The setup library's names for members of the support library's error object, and the
 * information-line formatter that writes into a wide buffer.  The object itself is the support
 * library's CXError; the setup build's one difference, that it knows the information ids
 * 1-33 only, is selected at process attach (SelectErrorInfoBuild, Error.h).
 */
#ifndef KP_SETUP_ERRORSETUP_H
#define KP_SETUP_ERRORSETUP_H

#include "Error.h"
#include "MessageText.h"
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

/* The constructor forms: each answers a new error (reference count 0, component number from
 * the descriptor), or null when memory is refused.  From: the other's content moved (bTakeOver)
 * or copied; Copy: copied; Set: raised with the error id and its inserts (Reset, then
 * SetErrorV); SetDetail: the same, then the detail text appended. */
CXError *CXErrorFrom(const STComponentDesc *pDesc, CXError &other, BOOL bTakeOver);
CXError *CXErrorCopy(const STComponentDesc *pDesc, const CXError &other);
CXError *CXErrorSet(const STComponentDesc *pDesc, DWORD dwErrorId, ...);
CXError *CXErrorSetV(const STComponentDesc *pDesc, DWORD dwErrorId, va_list args);
CXError *CXErrorSetDetail(const STComponentDesc *pDesc, const WCHAR *pszDetail, DWORD dwErrorId, ...);
CXError *CXErrorSetDetailV(const STComponentDesc *pDesc, const WCHAR *pszDetail, DWORD dwErrorId, va_list args);

/* System texts: a code (0 for the Text forms) and a text formatted with FormatMessageW's
 * inserts (FormatMessage forms) or printf-style (Printf forms). */
void SetSystemTextFormatMessage(CXError &error, const WCHAR *pszFormat, ...);
void SetSystemTextPrintf(CXError &error, const WCHAR *pszFormat, ...);
void SetSystemErrorFormatMessage(CXError &error, DWORD dwCode, const WCHAR *pszFormat, ...);
void SetSystemErrorPrintf(CXError &error, DWORD dwCode, const WCHAR *pszFormat, ...);
/* Message id of the descriptor's block as the system text (code 0); an id that cannot be
 * loaded, or whose text is empty, stores the diagnostic instead. */
void SetSystemTextByIdV(CXError &error, const STComponentDesc *pDesc, DWORD dwMessageId, va_list args);
inline DWORD GetSystemErrorCode(const CXError &error) { return error.GetSystemCode(); }
inline const WCHAR *GetDetailText(const CXError &error) { return error.GetDetailsText(); }
inline DWORD GetMessageIdAt(const CXError &error, int i) { return error.GetMessageId(i); }
inline DWORD GetCode(const CXError &error) { return error.GetErrorId(); }
/* A non-empty text and CR LF in front of the details. */
inline void AppendDetailText(CXError &error, const WCHAR *pszText) { error.PrependDetail(pszText); }
inline void PrependMessageText(CXError &error, const WCHAR *pszText, const void *) { error.PrependMessage(pszText); }

/* Sub-errors: a copy, the other's content taken, or taken without its message. */
inline void AttachSubErrorCopy(CXError &error, CXError &other) { error.AttachSubError(other, FALSE, FALSE); }
inline void AttachSubErrorTake(CXError &error, CXError &other) { error.AttachSubError(other, TRUE, FALSE); }
inline void AttachSubErrorTakeLast(CXError &error, CXError &other) { error.AttachSubError(other, TRUE, TRUE); }
inline void InvokeClearSubErrors(CXError &error) { error.ClearSubErrors(); }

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
