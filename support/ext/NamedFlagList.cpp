/*
 * CXNamedFlagList (see NamedFlagList.h).
 */
#include "NamedFlagList.h"

#include "TextCompare.h"

#include <new>

STNamedFlagItem *CXNamedFlagList::Add(const WCHAR *pszName, WORD wValue)
{
    STNamedFlagItem *p = new (std::nothrow) STNamedFlagItem{0, 0, 0, wValue, CXWideBuffer()};
    if (!p)
        return nullptr;
    p->name.Assign(pszName);
    if (!AppendPtr(p)) {
        delete p;
        return nullptr;
    }
    return p;
}

STNamedFlagItem *CXNamedFlagList::Find(const WCHAR *pszName) const
{
    for (int i = 0; i < GetCount(); ++i) {
        STNamedFlagItem *p = GetAt(i);
        if (nVmCompareStrings(p->name.Text(), pszName ? pszName : u"", 3) == 0)
            return p;
    }
    return nullptr;
}

void CXNamedFlagList::SetFlags(const WCHAR *pszName, BYTE bEnabled, BYTE bFlagA, BYTE bFlagB)
{
    STNamedFlagItem *p = Find(pszName);
    if (!p)
        return;
    p->bEnabled = bEnabled;
    p->bFlagA = bFlagA;
    p->bFlagB = bFlagB;
}

STNamedFlagItem *CXNamedFlagList::GetAt(int i) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    return static_cast<STNamedFlagItem *>(GetPtr(i));
}

STNamedFlagItem *CXNamedFlagList::GetEnabledAt(int n) const
{
    for (int i = 0; i < GetCount(); ++i) {
        STNamedFlagItem *p = GetAt(i);
        if (p->bEnabled && n-- == 0)
            return p;
    }
    return nullptr;
}

void CXNamedFlagList::RemoveAll()
{
    for (int i = 0; i < GetCount(); ++i)
        delete GetAt(i);
    Empty();
}
