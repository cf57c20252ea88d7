/*
 * The property accessors that the type descriptors point to, one shape per type code.  The
 * classes behind most properties are not part of the component yet, so a getter delivers its
 * code's empty value (empty text, 0, false, an all-zero date-time, no object) through the
 * machine's slot 200, and setters and array accessors answer 0: a program reads empty values
 * and its writes change nothing, but every member the machine was told of answers.
 */
#ifndef KP_ONLINE_GGLACCESSORS_H
#define KP_ONLINE_GGLACCESSORS_H

#include "SharedString.h"
#include "vmcall.h"
#include "vmcomponent.h"

#include <cstdint>

/* Hands a value to the machine as the member's result; 0 when the frame has no call interface. */
inline INT_PTR nGglDeliver(VmCallFrame *pFrame, const void *pValue, DWORD dwCode)
{
    if (!pFrame || !pFrame->pCall)
        return 0;
    return pFrame->pCall->SetResult(pFrame, pValue, dwCode);
}

/* The getter of a simple property of the given code. */
template <DWORD Code>
INT_PTR nGglEmptyGetter(void *, VmCallFrame *pFrame, void *)
{
    switch (Code & 0xFFFF) {
    case LANGCODE_TEXT: {
        CXSharedString empty;
        return nGglDeliver(pFrame, &empty, Code);
    }
    case LANGCODE_WIDE: {
        const WCHAR *pszEmpty = u"";
        return nGglDeliver(pFrame, &pszEmpty, Code);
    }
    case LANGCODE_CHAR: {
        uint8_t b = 0;
        return nGglDeliver(pFrame, &b, Code);
    }
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER: {
        int32_t n = 0;
        return nGglDeliver(pFrame, &n, Code);
    }
    case LANGCODE_BUFFER:
    case LANGCODE_ARRAY:
    case LANGCODE_OBJECT: {
        void *p = nullptr;
        return nGglDeliver(pFrame, &p, Code);
    }
    default: { /* date-time, large integer, real: eight zero bytes */
        uint8_t ab[8] = {};
        return nGglDeliver(pFrame, ab, Code);
    }
    }
}

/* The getter of an object property: no child, so 0 with the object code. */
inline INT_PTR nGglEmptyObjectGetter(void *, VmCallFrame *pFrame, void *)
{
    void *p = nullptr;
    return nGglDeliver(pFrame, &p, LANGCODE_OBJECT);
}

template <DWORD Code>
INT_PTR nGglEmptySetter(void *, const void *, VmCallFrame *, void *)
{
    return 0;
}

inline INT_PTR nGglEmptyArrayAccessor(void *, VmCallFrame *, void *) { return 0; }

constexpr PFN_VM_GETTER pfnGglGetterFor(DWORD dwCode)
{
    switch (dwCode) {
    case LANGCODE_BOOLEAN: return nGglEmptyGetter<LANGCODE_BOOLEAN>;
    case LANGCODE_INTEGER: return nGglEmptyGetter<LANGCODE_INTEGER>;
    case LANGCODE_LARGE: return nGglEmptyGetter<LANGCODE_LARGE>;
    case LANGCODE_REAL: return nGglEmptyGetter<LANGCODE_REAL>;
    case LANGCODE_TEXT: return nGglEmptyGetter<LANGCODE_TEXT>;
    case LANGCODE_CHAR: return nGglEmptyGetter<LANGCODE_CHAR>;
    case LANGCODE_DATETIME: return nGglEmptyGetter<LANGCODE_DATETIME>;
    case LANGCODE_BUFFER: return nGglEmptyGetter<LANGCODE_BUFFER>;
    case LANGCODE_ARRAY: return nGglEmptyGetter<LANGCODE_ARRAY>;
    case LANGCODE_WIDE: return nGglEmptyGetter<LANGCODE_WIDE>;
    default: return nullptr;
    }
}

constexpr PFN_VM_SETTER pfnGglSetterFor(DWORD dwCode)
{
    switch (dwCode) {
    case LANGCODE_BOOLEAN: return nGglEmptySetter<LANGCODE_BOOLEAN>;
    case LANGCODE_INTEGER: return nGglEmptySetter<LANGCODE_INTEGER>;
    case LANGCODE_LARGE: return nGglEmptySetter<LANGCODE_LARGE>;
    case LANGCODE_REAL: return nGglEmptySetter<LANGCODE_REAL>;
    case LANGCODE_TEXT: return nGglEmptySetter<LANGCODE_TEXT>;
    case LANGCODE_CHAR: return nGglEmptySetter<LANGCODE_CHAR>;
    case LANGCODE_DATETIME: return nGglEmptySetter<LANGCODE_DATETIME>;
    case LANGCODE_BUFFER: return nGglEmptySetter<LANGCODE_BUFFER>;
    case LANGCODE_ARRAY: return nGglEmptySetter<LANGCODE_ARRAY>;
    case LANGCODE_WIDE: return nGglEmptySetter<LANGCODE_WIDE>;
    default: return nullptr;
    }
}

#endif /* KP_ONLINE_GGLACCESSORS_H */
