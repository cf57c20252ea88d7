/*
 * Creating compile messages: the one routine that turns a message number, a position and
 * inserts into a message through the message factory in force, and the forms the parser, the
 * analysis and the code generation call it through.
 *
 * The text is the message block's text of the number's identifier, formatted by FormatMessageW
 * with the inserts (as strings: %1, %2, ...).  Inside an included source the message moves to
 * the include statement and its text starts with the include prefix (message 1181: file name,
 * line).  A created message carries one reference for its creator; a form that hands it to the
 * factory instead gives that reference back.  A number without definition, a text that cannot
 * be formatted and a context without factory give no message.
 */
#ifndef KP_COMPILER_COMPILEMESSAGECREATE_H
#define KP_COMPILER_COMPILEMESSAGECREATE_H

#include "frontend/CompileContext.h"

#include <cstdarg>

/* A source position as leaves carry it (0-based lines and columns). */
struct STPositionRecord {
    WORD wFirstLine;
    WORD wLastLine;
    WORD wFirstColumn;
    WORD wLastColumn;
};

inline const STPositionRecord *PositionOf(const CLeaf *pLeaf)
{
    return pLeaf ? reinterpret_cast<const STPositionRecord *>(&pLeaf->wFirstLine) : nullptr;
}

enum : DWORD {
    MESSAGE_FORM_LINES = 1,   /* lines only: columns -1 */
    MESSAGE_FORM_SPAN = 2,    /* lines and columns */
    MESSAGE_OPTION_NO_TEXT_OPTION = 1,
    MESSAGE_ID_INCLUDE_PREFIX = 1181,
};

/* The four message positions of a record under a form (-1 where the form has none). */
STMessagePosition ConvertPosition(const STPositionRecord *pPosition, DWORD dwForm);

IXCompileMessage *CreateCompileMessage(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                       DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition,
                                       va_list args);
IXCompileMessage *CreateCompileError(CXCompileContext *pContext, DWORD dwNumber, DWORD dwForm,
                                     const STPositionRecord *pPosition, ...);
IXCompileMessage *CreateCompileErrorV(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                      DWORD dwForm, const STPositionRecord *pPosition, ...);
/* The message's level, or -1 when none was made.  With ppMessage the message (and the
 * creator's reference) goes there; without, it is added to the context's factory. */
int CreateCompileErrorAndSeverity(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                  DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition,
                                  va_list args, IXCompileMessage **ppMessage);
int CreateCompileErrorAndSeverityV(CXCompileContext *pContext, IXCompileMessage **ppMessage, DWORD dwNumber,
                                   DWORD dwForm, const STPositionRecord *pPosition, ...);
int CreateCompileErrorAndSeverityOptV(CXCompileContext *pContext, IXCompileMessage **ppMessage, DWORD dwNumber,
                                      DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition, ...);

/* The text of a message identifier formatted with string inserts, in a LocalAlloc block
 * (LocalFree), or null. */
WCHAR *FormatMessageById(CXCompileContext *pContext, DWORD dwMessageId, ...);

/* Moves a message made inside an included source to the include statement: its text gets the
 * include prefix, its own start line becomes the included line.  Nothing without an include
 * record, when the prefix cannot be made, or when the message was made while the include was
 * current (a syntax error of the included source's parse): it has its prefix and place already. */
void RelocateIncludeMessage(CXCompileContext *pContext, IXCompileMessage *pMessage);
/* Stamps the element tag and kind (of the second element record when set, else of the current
 * one) and the origin tag into the message, then adds it to the factory; the caller keeps its
 * reference. */
void StampAndAddMessage(CXCompileContext *pContext, IXCompileMessage *pMessage);

#endif /* KP_COMPILER_COMPILEMESSAGECREATE_H */
