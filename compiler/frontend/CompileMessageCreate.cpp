/*
 * Creating compile messages (see CompileMessageCreate.h).
 */
#include "frontend/CompileMessageCreate.h"

#include "frontend/CompilerLibrary.h"

#include "MessageText.h"
#include "WideBuffer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

/* A line number as the text insert of the include prefix. */
void LineText(int nLine, WCHAR *pszOut, size_t cch)
{
    // Sixteen characters hold the longest 32-bit value, "-2147483648", which takes 11 and a
    // terminator.
    char ach[16];
    int n = std::snprintf(ach, sizeof(ach), "%d", nLine);
    size_t i = 0;
    // Stops one short of cch to leave room for the terminator, so cch must be at least 1. Digits
    // and the minus sign are ASCII and widen unchanged.
    for (; n > 0 && i < static_cast<size_t>(n) && i + 1 < cch; ++i)
        pszOut[i] = static_cast<WCHAR>(ach[i]);
    pszOut[i] = 0;
}

// Needs a current include record, which both callers test first. The line is the one shown to the
// reader: callers pass the stored start line plus 1, so 4 is printed as "5" and an unknown line,
// -1, as "0".
bool IncludePrefix(CXCompileContext *pContext, int nLine, CXWideBuffer *pPrefix)
{
    WCHAR szLine[16];
    LineText(nLine, szLine, 16);
    const WCHAR *pszFile = pContext->m_pInclude->pszFileName ? pContext->m_pInclude->pszFileName : u"";
    return bFormatMessageById(&gstComponentDesc, MESSAGE_ID_INCLUDE_PREFIX, pPrefix, pszFile, szLine) != 0;
}

IXCompileMessage *NewMessage(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                             int nLine, const WCHAR *pszText, const WCHAR *pszPrefix)
{
    // Only the id comes from the element here; its tag and kind are set later by the caller. The
    // result may be null, which each caller checks before use.
    uint64_t qwId = pContext->m_pElement ? pContext->m_pElement->qwId : static_cast<uint64_t>(-1);
    return pContext->m_pMessageFactory->CreateMessage7(nLine, dwNumber, pszElementText, pszText, pszPrefix, qwId);
}

} // namespace

STMessagePosition ConvertPosition(const STPositionRecord *pPosition, DWORD dwForm)
{
    STMessagePosition pos{-1, -1, -1, -1};
    if (!pPosition || (dwForm != MESSAGE_FORM_LINES && dwForm != MESSAGE_FORM_SPAN))
        return pos;
    pos.nStartLine = pPosition->wFirstLine;
    pos.nEndLine = pPosition->wLastLine;
    if (dwForm == MESSAGE_FORM_SPAN) {
        pos.nStartColumn = pPosition->wFirstColumn;
        pos.nEndColumn = pPosition->wLastColumn;
    }
    return pos;
}

// Formats the text, lets the factory make the message, then fills in position, text and tags. The
// caller owns the returned reference. Null means the context or factory is absent, the number has
// no definition, formatting failed or the factory made nothing.
IXCompileMessage *CreateCompileMessage(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                       DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition,
                                       va_list args)
{
    if (!pContext || !pContext->m_pMessageFactory)
        return nullptr;
    const STCompileMessageDef *pDef = pContext->FindMessageDef(dwNumber);
    if (!pDef)
        return nullptr;
    CXWideBuffer text;
    va_list copy;
    // Formatting consumes a copy, so the caller's argument list is left as it was and the caller
    // still ends it.
    va_copy(copy, args);
    int bFormatted = bFormatMessageByIdV(&gstComponentDesc, pDef->dwMessageId, &text, copy);
    va_end(copy);
    if (!bFormatted)
        return nullptr;
    STMessagePosition pos = ConvertPosition(pPosition, dwForm);
    DWORD dwOption = (dwOptionBits & MESSAGE_OPTION_NO_TEXT_OPTION) ? 0 : pContext->m_dwTextOption;

    IXCompileMessage *pMessage = nullptr;
    // The include case is tested first, so a line offset set at the same time has no effect on
    // messages from an included source.
    if (pContext->m_pInclude) {
        CXWideBuffer prefix;
        // The prefix is built before the message exists, so this early return has nothing to
        // release.
        if (!IncludePrefix(pContext, pos.nStartLine + 1, &prefix))
            return nullptr;
        pMessage = NewMessage(pContext, dwNumber, pszElementText, pos.nStartLine, text.Text(), prefix.Text());
        if (!pMessage)
            return nullptr;
        // The cast relies on awPosition having the record's layout: first line, last line, first
        // column, last column.
        STMessagePosition at = ConvertPosition(
            reinterpret_cast<const STPositionRecord *>(pContext->m_pInclude->awPosition), MESSAGE_FORM_SPAN);
        pMessage->SetPositionIncluded(at.nStartColumn, at.nStartLine, at.nEndColumn, at.nEndLine, pos.nStartLine);
        pMessage->SetNumber(dwNumber);
        pMessage->SetText2(prefix.Text(), text.Text(), dwOption);
        pMessage->SetThirdText(u"");
    } else if (pContext->m_nLineOffset != -1) {
        pMessage = NewMessage(pContext, dwNumber, pszElementText, pos.nStartLine, text.Text(), nullptr);
        if (!pMessage)
            return nullptr;
        pMessage->SetPosition(pos.nStartColumn, pos.nStartLine - pContext->m_nLineOffset, pos.nEndColumn,
                              pos.nEndLine - pContext->m_nLineOffset);
        // The form tells readers that lines are relative: 7 for lines alone, 8 for everything
        // else.
        pMessage->SetForm(dwForm == MESSAGE_FORM_LINES ? 7 : 8);
        pMessage->SetNumber(dwNumber);
        pMessage->SetText(text.Text(), dwOption);
        pMessage->SetThirdText(pContext->m_pszElementText);
    } else {
        pMessage = NewMessage(pContext, dwNumber, pszElementText, pos.nStartLine, text.Text(), nullptr);
        if (!pMessage)
            return nullptr;
        pMessage->SetPosition(pos.nStartColumn, pos.nStartLine, pos.nEndColumn, pos.nEndLine);
        pMessage->SetForm(dwForm);
        pMessage->SetNumber(dwNumber);
        pMessage->SetText(text.Text(), dwOption);
        pMessage->SetThirdText(u"");
    }
    // With null, whatever element text the factory gave the message is left alone.
    if (pszElementText)
        pMessage->SetElementText(pszElementText);
    // The level follows from the category, so this must come before anyone asks for the level or
    // adds the message to a list.
    pMessage->SetCategory(pDef->dwCategory);
    pMessage->SetOriginTag(pContext->m_dwOriginTag);
    pMessage->SetConditionalTag(pContext->m_dwConditionalTag);
    if (pContext->m_pElement) {
        pMessage->SetElementKind(pContext->m_pElement->dwKind);
        pMessage->SetElementTag(pContext->m_pElement->dwTag);
    }
    return pMessage;
}

// The message is not added to the factory; the caller adds it if wanted and releases its
// reference.
IXCompileMessage *CreateCompileError(CXCompileContext *pContext, DWORD dwNumber, DWORD dwForm,
                                     const STPositionRecord *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = CreateCompileMessage(pContext, dwNumber, nullptr, 0, dwForm, pPosition, args);
    va_end(args);
    return pMessage;
}

// As CreateCompileError, but the message also carries the given element text.
IXCompileMessage *CreateCompileErrorV(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                      DWORD dwForm, const STPositionRecord *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    IXCompileMessage *pMessage = CreateCompileMessage(pContext, dwNumber, pszElementText, 0, dwForm, pPosition, args);
    va_end(args);
    return pMessage;
}

// Answers the level of the message, or -1 when none could be made. With ppMessage the caller
// receives the message and its reference, and the factory is not told; without it the message goes
// straight to the factory.
int CreateCompileErrorAndSeverity(CXCompileContext *pContext, DWORD dwNumber, const WCHAR *pszElementText,
                                  DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition,
                                  va_list args, IXCompileMessage **ppMessage)
{
    IXCompileMessage *pMessage =
        CreateCompileMessage(pContext, dwNumber, pszElementText, dwOptionBits, dwForm, pPosition, args);
    // *ppMessage is not written on this path, so callers should test the result or set it to null
    // beforehand.
    if (!pMessage)
        return -1;
    // Read before the release below, which may destroy the message if the factory kept no
    // reference.
    int nLevel = static_cast<int>(pMessage->GetLevel());
    if (ppMessage) {
        *ppMessage = pMessage;
        return nLevel;
    }
    pContext->m_pMessageFactory->AddMessage(pMessage, 1);
    pMessage->Release();
    return nLevel;
}

int CreateCompileErrorAndSeverityV(CXCompileContext *pContext, IXCompileMessage **ppMessage, DWORD dwNumber,
                                   DWORD dwForm, const STPositionRecord *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    int n = CreateCompileErrorAndSeverity(pContext, dwNumber, nullptr, 0, dwForm, pPosition, args, ppMessage);
    va_end(args);
    return n;
}

int CreateCompileErrorAndSeverityOptV(CXCompileContext *pContext, IXCompileMessage **ppMessage, DWORD dwNumber,
                                      DWORD dwOptionBits, DWORD dwForm, const STPositionRecord *pPosition, ...)
{
    va_list args;
    va_start(args, pPosition);
    int n = CreateCompileErrorAndSeverity(pContext, dwNumber, nullptr, dwOptionBits, dwForm, pPosition, args,
                                          ppMessage);
    va_end(args);
    return n;
}

// Returns the formatted text in a LocalAlloc block, which the caller gives back with LocalFree, or
// null when formatting or allocation fails.
WCHAR *FormatMessageById(CXCompileContext *, DWORD dwMessageId, ...)
{
    CXWideBuffer text;
    va_list args;
    va_start(args, dwMessageId);
    int bFormatted = bFormatMessageByIdV(&gstComponentDesc, dwMessageId, &text, args);
    va_end(args);
    if (!bFormatted)
        return nullptr;
    size_t n = static_cast<size_t>(text.Length());
    WCHAR *pszOut = static_cast<WCHAR *>(LocalAlloc(0, (n + 1) * sizeof(WCHAR)));
    if (!pszOut)
        return nullptr;
    if (n)
        std::memcpy(pszOut, text.Text(), n * sizeof(WCHAR));
    pszOut[n] = 0;
    return pszOut;
}

/* Whether the message's text already starts with the include prefix of this file (whatever its
 * line): a message made while the include was current took it when it was made. */
bool bHasIncludePrefix(CXCompileContext *pContext, IXCompileMessage *pMessage)
{
    // A control character stands in for the line number, so the comparison can stop where the line
    // would begin and match the same file at any line.
    const WCHAR szMark[] = {0x01, 0};
    const WCHAR *pszFile = pContext->m_pInclude->pszFileName ? pContext->m_pInclude->pszFileName : u"";
    CXWideBuffer prefix;
    if (!bFormatMessageById(&gstComponentDesc, MESSAGE_ID_INCLUDE_PREFIX, &prefix, pszFile, szMark))
        return false;
    const WCHAR *pszPrefix = prefix.Text();
    const WCHAR *pszText = pMessage->GetText();
    if (!pszPrefix || !pszText)
        return false;
    size_t n = 0;
    while (pszPrefix[n] && pszPrefix[n] != 0x01)
        n++;
    // A prefix that begins with the line would leave n at 0 and match every text, hence the first
    // test. The length test keeps the comparison inside the text.
    return n > 0 && std::char_traits<char16_t>::length(pszText) >= n &&
           std::char_traits<char16_t>::compare(pszText, pszPrefix, n) == 0;
}

void RelocateIncludeMessage(CXCompileContext *pContext, IXCompileMessage *pMessage)
{
    if (!pContext || !pContext->m_pInclude || !pMessage)
        return;
    // Makes the call repeatable: a message that already names this file is not prefixed or moved a
    // second time.
    if (bHasIncludePrefix(pContext, pMessage))
        return;
    STMessagePosition own;
    // The message's own line has to be read before SetPositionIncluded overwrites it with that of
    // the include statement.
    pMessage->GetPosition(&own);
    CXWideBuffer prefix;
    if (!IncludePrefix(pContext, own.nStartLine + 1, &prefix))
        return;
    STMessagePosition at = ConvertPosition(
        reinterpret_cast<const STPositionRecord *>(pContext->m_pInclude->awPosition), MESSAGE_FORM_SPAN);
    pMessage->SetPositionIncluded(at.nStartColumn, at.nStartLine, at.nEndColumn, at.nEndLine, own.nStartLine);
    pMessage->PrependText2(prefix.Text(), nullptr, pContext->m_dwTextOption);
}

// Does not release the message: the caller keeps its reference and must drop it. Without a factory
// the message is stamped but goes nowhere.
void StampAndAddMessage(CXCompileContext *pContext, IXCompileMessage *pMessage)
{
    if (!pContext || !pMessage)
        return;
    // The second element wins while one is set, so messages name the inner element being compiled
    // rather than the outer. With neither, tag and kind stay as they were.
    const STElementRecord *pRecord = pContext->m_pSecondElement ? pContext->m_pSecondElement : pContext->m_pElement;
    if (pRecord) {
        pMessage->SetElementTag(pRecord->dwTag);
        pMessage->SetElementKind(pRecord->dwKind);
    }
    pMessage->SetOriginTag(pContext->m_dwOriginTag);
    if (pContext->m_pMessageFactory)
        pContext->m_pMessageFactory->AddMessage(pMessage, 1);
}
