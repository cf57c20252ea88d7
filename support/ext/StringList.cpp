/*
 * CXStringList (see StringList.h).  Comparisons for the sorts are the C run time's ordinal and
 * case-blind ones; the search without case goes to the virtual machine's text service through
 * the buffer's own comparison, as every language-aware comparison of the library does.
 */
#include "StringList.h"

#include <cstdlib>
#include <new>

// Keeps a list of heap-allocated text buffers whose pointers are the items of the base array. The
// adding methods create a buffer, fill it and hand its pointer to the array; if the array refuses
// it, the buffer is deleted again. Removal therefore has to delete the buffer as well as drop the
// item. Splitting and joining are built on the same items, and nSortFieldsNoCase chains split,
// sort and join.
CXStringList::~CXStringList() { RemoveAll(); }

// Takes ownership of pBuffer in either outcome, so callers must not touch it after a null answer.
// A null pBuffer, from a failed allocation in Add or AddN, passes through as null.
void *CXStringList::AppendBuffer(CXWideBuffer *pBuffer)
{
    if (!pBuffer)
        return nullptr;
    void *pItem = AppendPtr(pBuffer);
    if (!pItem)
        delete pBuffer;
    return pItem;
}

void *CXStringList::Add(const WCHAR *pszText)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer();
    if (p && pszText)
        p->Assign(pszText);
    return AppendBuffer(p);
}

void *CXStringList::AddN(const WCHAR *pszText, int n)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer();
    if (p && pszText)
        p->AssignN(pszText, n);
    return AppendBuffer(p);
}

void CXStringList::AddRepeated(const WCHAR *pszText, int n)
{
    for (int i = 0; i < n; ++i)
        Add(pszText);
}

void CXStringList::AddAll(const CXStringList &other)
{
    int n = other.GetCount(); /* the other list may be this one */
    for (int i = 0; i < n; ++i)
        AddBuffer(*other.GetAt(i));
}

void *CXStringList::AddTaking(CXWideBuffer &buffer)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer();
    if (!p)
        return nullptr;
    // Moves the text over before the append, so a refused append has to move it back.
    p->TakeFrom(buffer);
    void *pItem = AppendPtr(p);
    if (!pItem) {
        buffer.TakeFrom(*p); /* the caller keeps its text */
        delete p;
    }
    return pItem;
}

void *CXStringList::AddFormat(const WCHAR *pszFormat, ...)
{
    void *pItem = Add(nullptr);
    if (!pItem)
        return nullptr;
    va_list args;
    va_start(args, pszFormat);
    // The new item is the last one, so it is fetched by position; pItem is the address of the
    // array's slot, not of the buffer.
    GetAt(GetCount() - 1)->FormatV(pszFormat, args);
    va_end(args);
    return pItem;
}

void *CXStringList::AddFormatMessage(const WCHAR *pszFormat, ...)
{
    void *pItem = Add(nullptr);
    if (!pItem)
        return nullptr;
    va_list args;
    va_start(args, pszFormat);
    GetAt(GetCount() - 1)->FormatMessageTextV(pszFormat, args);
    va_end(args);
    return pItem;
}

void *CXStringList::InsertAt(const WCHAR *pszText, int i)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer();
    if (!p)
        return nullptr;
    if (pszText)
        p->Assign(pszText);
    // The array's items are pointers, so it is given the address of p rather than p itself.
    void *pItem = CXItemArray::InsertAt(&p, i);
    if (!pItem)
        delete p;
    return pItem;
}

void CXStringList::SetAt(const WCHAR *pszText, int i)
{
    CXWideBuffer *p = new (std::nothrow) CXWideBuffer();
    if (!p)
        return;
    if (pszText)
        p->Assign(pszText);
    // The old buffer goes only after the new one is filled: a failed allocation keeps the old
    // text, and pszText may point into the very item being replaced.
    delete GetAt(i);
    CXItemArray::SetAt(&p, i);
}

void CXStringList::RemoveAt(int i)
{
    // The base array knows only the pointer, so the buffer must be deleted while the slot still
    // holds it.
    delete GetAt(i);
    CXItemArray::RemoveAt(i, 1);
}

void CXStringList::RemoveAll()
{
    for (int i = 0; i < GetCount(); ++i)
        delete GetAt(i);
    Empty();
}

int CXStringList::Find(const WCHAR *pszText, BOOL bCaseSensitive, int nStart) const
{
    // An empty list also ends here, since no start is below a count of 0.
    if (nStart < 0 || nStart >= GetCount())
        return -1;
    const WCHAR *pszWanted = pszText ? pszText : u"";
    for (int i = nStart; i < GetCount(); ++i) {
        const CXWideBuffer *p = GetAt(i);
        bool bEqual = bCaseSensitive ? wcscmp(p->Text(), pszWanted) == 0 : p->EqualsNoCase(pszWanted) != 0;
        if (bEqual)
            return i;
    }
    return -1;
}

namespace {

// The sort passes the address of a slot, which holds a buffer pointer, hence the two levels of
// indirection.
const WCHAR *ItemText(const void *pItem) { return (*static_cast<CXWideBuffer *const *>(pItem))->Text(); }

int nCompareStringItems(const void *a, const void *b) { return wcscmp(ItemText(a), ItemText(b)); }
int nCompareStringItemsNoCase(const void *a, const void *b) { return _wcsicmp(ItemText(a), ItemText(b)); }
int nCompareStringItemsDescending(const void *a, const void *b) { return -wcscmp(ItemText(a), ItemText(b)); }

size_t nLen(const WCHAR *psz)
{
    size_t n = 0;
    while (psz && psz[n])
        ++n;
    return n;
}

} // namespace

void CXStringList::Sort()
{
    if (GetCount() > 1)
        std::qsort(PtrAt(0), static_cast<size_t>(GetCount()), sizeof(void *), nCompareStringItems);
}

// The order of items that differ only in case is unspecified, because qsort is not stable.
void CXStringList::SortNoCase()
{
    if (GetCount() > 1)
        std::qsort(PtrAt(0), static_cast<size_t>(GetCount()), sizeof(void *), nCompareStringItemsNoCase);
}

void CXStringList::SortDescending()
{
    if (GetCount() > 1)
        std::qsort(PtrAt(0), static_cast<size_t>(GetCount()), sizeof(void *), nCompareStringItemsDescending);
}

int CXStringList::Join(CXWideBuffer &result, const WCHAR *pszSeparator) const
{
    if (GetCount() == 0)
        return 1;
    size_t nSeparator = nLen(pszSeparator);
    // Sizes the result before writing: "a", "bc", "d" joined by ", " need 2 * 2 + 4 = 8
    // characters. The limit below keeps room in an int for the terminator, which is written at
    // index nTotal.
    size_t nTotal = nSeparator * static_cast<size_t>(GetCount() - 1);
    for (int i = 0; i < GetCount(); ++i)
        nTotal += nLen(GetText(i));
    if (nTotal > static_cast<size_t>(INT32_MAX) - 1)
        return 0;
    WCHAR *p = result.Reserve(static_cast<int>(nTotal));
    if (!p)
        return 0;
    size_t k = 0;
    for (int i = 0; i < GetCount(); ++i) {
        if (i > 0)
            for (size_t j = 0; j < nSeparator; ++j)
                p[k++] = pszSeparator[j];
        for (const WCHAR *q = GetText(i); *q; ++q)
            p[k++] = *q;
    }
    p[k] = 0;
    return 1;
}

/* The fields as the buffer's GetField gives them (none for a null text or separator; the whole
 * text for an empty separator), found in one pass from each field to the next: asking for field
 * i from the start every time would cost the square of the text's length. */
void CXStringList::Split(const CXWideBuffer &buffer, const WCHAR *pszSeparator)
{
    RemoveAll();
    const WCHAR *pStart = buffer.Pointer();
    if (!pStart || !pszSeparator)
        return;
    const size_t cchSeparator = wcslen(pszSeparator);
    for (;;) {
        // An empty separator must not reach wcsstr, which would match at pStart every time and
        // never advance.
        const WCHAR *pNext = cchSeparator ? wcsstr(pStart, pszSeparator) : nullptr;
        CXWideBuffer field;
        // Empty fields are kept: "a;;b" gives "a", "", "b", and "a;" gives "a", "". The length -1
        // takes the rest of the text as the last field.
        field.AssignN(pStart, pNext ? static_cast<int>(pNext - pStart) : -1);
        if (!AddTaking(field) || !pNext)
            return;
        pStart = pNext + cchSeparator;
    }
}

void CXStringList::SplitText(const WCHAR *pszText, const WCHAR *pszSeparator)
{
    CXWideBuffer buffer(pszText);
    Split(buffer, pszSeparator);
}

// "b;A;c" with ";" gives "A;b;c". A null text or separator yields no fields, so the result is left
// untouched and the answer is still 1.
int nSortFieldsNoCase(CXWideBuffer &result, const WCHAR *pszText, const WCHAR *pszSeparator)
{
    CXStringList list;
    list.SplitText(pszText, pszSeparator);
    list.SortNoCase();
    return list.Join(result, pszSeparator);
}
