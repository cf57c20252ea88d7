/*
 * Type names for compiler messages (see TypeNames.h).
 */
#include "TypeNames.h"

#include "FileStream.h"
#include "MessageText.h"
#include "WideBuffer.h"

/* By type code 0 to 137: the message naming it, 0 for none (the default name). */
const DWORD gadwTypeCodeMessage[TYPENAME_CODE_COUNT] = {
    28485, 28467, 28522, 28603, 28604, 28605, 28492, 28607,
    28608, 28609, 28474, 28611, 28612, 28613, 28614, 28615,
    28991, 28617, 28481, 28481, 28620, 28621, 28622, 28623,
    28624, 28625, 28626, 28627, 28628, 28629, 28630, 28631,
    28632, 28633, 28634, 28635, 28516, 28637, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 28650, 0, 0, 28653, 28654, 28655,
    0, 0, 0, 0, 0, 28661, 28662, 0,
    0, 28665, 0, 0, 0, 0, 28670, 0,
    28672, 0, 0, 28675, 0, 0, 0, 0,
    0, 28681, 28682, 28683, 28684, 28685, 28686, 28687,
    28688, 28689, 28690, 28691, 28692, 28693, 28694, 28695,
    28696, 28697, 28698, 28699, 28700, 28701, 28702, 28703,
    28704, 28705, 28706, 28707, 28708, 28709, 28710, 25586,
    28712, 25608, 28714, 28715, 28716, 28717, 28718, 28719,
    28720, 28721, 28722, 28723, 25586, 28725, 28726, 28727,
    28728, 28729, 28730, 28731, 0, 28733, 28734, 28735,
    28736, 25891,
};

/* Kind 113 by sub-kind: list, stack, queue, array, associative array. */
const DWORD gadwContainerMessage[6] = {0, 25610, 25611, 25612, 28464, 28520};

namespace {

/* Kind 124 by its payload number. */
const DWORD kadwKind124Message[3] = {0, 28501, 25894};

// Clears the buffer before the lookup, so no earlier text survives in front of the new one. The
// lookup's result is not passed on, so callers cannot tell a missing message from a found one.
void MessageText(CXWideBuffer *pBuffer, DWORD dwMessageId)
{
    pBuffer->Clear();
    bGetMessageText(GetLibraryComponentDesc(), dwMessageId, pBuffer);
}

// The text is fetched into a local buffer first: when the lookup fails, nothing is appended, not
// even the separating space.
void AppendMessage(CXWideBuffer *pBuffer, DWORD dwMessageId)
{
    CXWideBuffer text;
    if (!bGetMessageText(GetLibraryComponentDesc(), dwMessageId, &text))
        return;
    pBuffer->AppendN(u" ", 1);
    pBuffer->AppendN(text.Text(), text.Length());
}

// Null when either the payload or its reader is missing; callers turn that into an empty text
// before assigning.
const WCHAR *PayloadName(const STTypeDescView *p)
{
    return p->pPayload && p->pfnPayloadName ? p->pfnPayloadName(p->pPayload) : nullptr;
}

} // namespace

void GetTypeCodeText(CXWideBuffer *pBuffer, DWORD dwTypeCode)
{
    // The two substitutions test the whole code, before it is cut to its low byte: 110 becomes 16
    // and gives 28991, while 366 is cut to 110 and gives 28710.
    DWORD dwCode = dwTypeCode == 18 ? 19 : dwTypeCode == 110 ? 16 : (dwTypeCode & 0xFF);
    // A low byte can reach 255 but the table ends at 137, so the bound is tested before indexing.
    // Code 200 (out of range) and code 40 (a zero entry) both end at the default message.
    DWORD dwMessage = dwCode < TYPENAME_CODE_COUNT ? gadwTypeCodeMessage[dwCode] : 0;
    MessageText(pBuffer, dwMessage ? dwMessage : TYPENAME_MESSAGE_DEFAULT);
}

void GetTypeDescText(CXWideBuffer *pBuffer, const STTypeDescView *pDesc)
{
    if (!pDesc) {
        GetTypeCodeText(pBuffer, 0);
        return;
    }
    // Clearing bit 8 lets 293 (256 + 37) take the same branch as 37.
    WORD wKind = pDesc->wKind & TYPENAME_KIND_MASK;
    switch (wKind) {
    case TYPENAME_KIND_STRUCTURE:
        pBuffer->Assign(PayloadName(pDesc) ? PayloadName(pDesc) : u"");
        return;
    case TYPENAME_KIND_CLASS:
        if (!pDesc->pPayload)
            MessageText(pBuffer, TYPENAME_MESSAGE_NO_CLASS);
        else
            pBuffer->Assign(PayloadName(pDesc) ? PayloadName(pDesc) : u"");
        return;
    case TYPENAME_KIND_HOST_CLASS:
    case TYPENAME_KIND_DYNAMIC_HOST_CLASS: {
        const WCHAR *pszName = pDesc->pPayload && pDesc->pfnNameOperation
                                   ? pDesc->pfnNameOperation(pDesc->pPayload, -1)
                                   : nullptr;
        // A missing payload gives the general message, whereas a payload without a name gives an
        // empty text.
        if (!pDesc->pPayload)
            MessageText(pBuffer, TYPENAME_MESSAGE_HOST_CLASS);
        else
            pBuffer->Assign(pszName ? pszName : u"");
        return;
    }
    case TYPENAME_KIND_CONTAINER: {
        DWORD dwSub = pDesc->pPayload && pDesc->pfnSubKind ? pDesc->pfnSubKind(pDesc->pPayload) : 0;
        // Sub-kind 0, also the result of a missing payload or reader, has a zero entry and falls
        // back to code 113, message 25608.
        if (dwSub < 6 && gadwContainerMessage[dwSub])
            MessageText(pBuffer, gadwContainerMessage[dwSub]);
        else
            GetTypeCodeText(pBuffer, wKind & 0xFF);
        return;
    }
    case TYPENAME_KIND_124: {
        // For this kind the pointer field carries a small number, not an address, and must not be
        // dereferenced. Values other than 1 and 2 fall back to code 124, message 25586.
        UINT_PTR uNumber = reinterpret_cast<UINT_PTR>(pDesc->pPayload);
        if (uNumber == 1 || uNumber == 2)
            MessageText(pBuffer, kadwKind124Message[uNumber]);
        else
            GetTypeCodeText(pBuffer, wKind & 0xFF);
        return;
    }
    case TYPENAME_KIND_DYNAMIC_STRUCTURE:
        if (pDesc->pPayload)
            pBuffer->Assign(PayloadName(pDesc) ? PayloadName(pDesc) : u"");
        else
            MessageText(pBuffer, TYPENAME_MESSAGE_STRUCTURE);
        // Must follow the name, because MessageText clears the buffer.
        AppendMessage(pBuffer, TYPENAME_MESSAGE_DYNAMIC);
        return;
    case TYPENAME_KIND_DYNAMIC_CLASS:
        // Returns early so that the suffix is not added to the general message.
        if (!pDesc->pPayload) {
            MessageText(pBuffer, TYPENAME_MESSAGE_NO_CLASS);
            return;
        }
        pBuffer->Assign(PayloadName(pDesc) ? PayloadName(pDesc) : u"");
        AppendMessage(pBuffer, TYPENAME_MESSAGE_DYNAMIC);
        return;
    // The low byte of 16421 is 37, so the default branch would give message 28637 instead.
    case TYPENAME_KIND_DYNAMIC_OBJECT:
        MessageText(pBuffer, TYPENAME_MESSAGE_NO_CLASS);
        return;
    default:
        // Only the low byte counts here: 4099 (0x1003) is named as code 3, message 28603.
        GetTypeCodeText(pBuffer, wKind & 0xFF);
        return;
    }
}
