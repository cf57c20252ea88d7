/*
 * CXNamedFlagList: a list of named items carrying three flags and a 16-bit value, found by
 * name under the virtual machine's comparison that ignores case and accents.  The list only
 * stores the flags and the value; their meaning belongs to whoever fills it.
 */
#ifndef KP_NAMEDFLAGLIST_H
#define KP_NAMEDFLAGLIST_H

#include "ItemArray.h"
#include "WideBuffer.h"

struct STNamedFlagItem {
    BYTE bFlagA;
    BYTE bFlagB;
    BYTE bEnabled;
    WORD wValue;
    CXWideBuffer name;
};

class CXNamedFlagList : public CXItemArray {
public:
    CXNamedFlagList() : CXItemArray(sizeof(void *), 1, 30) {}
    ~CXNamedFlagList() override { RemoveAll(); }

    /* The new item, or null when the heap refuses. */
    STNamedFlagItem *Add(const WCHAR *pszName, WORD wValue);
    STNamedFlagItem *Find(const WCHAR *pszName) const;
    void SetFlags(const WCHAR *pszName, BYTE bEnabled, BYTE bFlagA, BYTE bFlagB);
    STNamedFlagItem *GetAt(int i) const;
    STNamedFlagItem *GetEnabledAt(int n) const;
    void RemoveAll();
};

#endif /* KP_NAMEDFLAGLIST_H */
