/*
 * The machine's mail record seen through the library's own types: its handle slots are shared
 * strings and its arrays are string-handle arrays, used in place.  The record belongs to the
 * machine and is lent for one call; these accessors only reinterpret its fields, so the layout
 * checks below are what makes that sound.
 */
#ifndef KP_MESSAGING_MAILRECORD_H
#define KP_MESSAGING_MAILRECORD_H

#include "PathSplit.h"
#include "SharedString.h"
#include "vmmessaging.h"

static_assert(sizeof(CXSharedString) == sizeof(void *), "a record's handle slot holds one shared string");
static_assert(sizeof(CXStringHandleArray) == sizeof(STVmHandleArray),
              "the machine's handle arrays have the library's array shape");
static_assert(alignof(CXStringHandleArray) == alignof(STVmHandleArray), "same alignment as well");

inline CXSharedString &MailHandle(void *&slot) { return *reinterpret_cast<CXSharedString *>(&slot); }
inline CXStringHandleArray &MailArray(STVmHandleArray &a) { return *reinterpret_cast<CXStringHandleArray *>(&a); }

/* The text of item i of an array, empty for a null or missing item. */
inline const WCHAR *MailArrayText(STVmHandleArray &a, int i)
{
    CXStringHandleArray &items = MailArray(a);
    if (i < 0 || i >= items.GetCount())
        return u"";
    const WCHAR *psz = items.GetData()[i].pszGet();
    return psz ? psz : u"";
}

#endif /* KP_MESSAGING_MAILRECORD_H */
