/*
 * CXStringList: a list of owned UTF-16 strings on the item array.  Each item points to a
 * CXWideBuffer that the list creates, copies into and deletes; a null text in a buffer reads as
 * the empty text.  Appending, insertion, replacement and removal by position, search with or
 * without case, three sorts, joining with a separator and splitting at one.
 */
#ifndef KP_STRINGLIST_H
#define KP_STRINGLIST_H

#include "ItemArray.h"
#include "WideBuffer.h"

#include <cstdarg>

class CXStringList : public CXItemArray {
public:
    CXStringList() : CXItemArray(sizeof(void *), 1, 30) {}
    ~CXStringList() override;

    /* Each adding operation answers the address of the new item, null when the buffer object
     * (or the array) cannot grow. */
    void *Add(const WCHAR *pszText);
    void *AddBuffer(const CXWideBuffer &buffer) { return Add(buffer.Text()); }
    void *AddN(const WCHAR *pszText, int n);
    void AddRepeated(const WCHAR *pszText, int n);
    void AddAll(const CXStringList &other);
    void *AddTaking(CXWideBuffer &buffer);
    void *AddFormat(const WCHAR *pszFormat, ...);
    void *AddFormatMessage(const WCHAR *pszFormat, ...);
    void *InsertAt(const WCHAR *pszText, int i);
    void *InsertBufferAt(const CXWideBuffer &buffer, int i) { return InsertAt(buffer.Text(), i); }
    void SetAt(const WCHAR *pszText, int i);
    void SetBufferAt(const CXWideBuffer &buffer, int i) { SetAt(buffer.Text(), i); }
    void RemoveAt(int i);
    void RemoveAll();
    CXWideBuffer *GetAt(int i) const { return static_cast<CXWideBuffer *>(GetPtr(i)); }
    const WCHAR *GetText(int i) const { return GetAt(i)->Text(); }
    int Find(const WCHAR *pszText, BOOL bCaseSensitive, int nStart) const;
    void Sort();
    void SortNoCase();
    void SortDescending();
    /* 1, or 0 when the result cannot be sized; an empty list leaves the result untouched. */
    int Join(CXWideBuffer &result, const WCHAR *pszSeparator) const;
    void Split(const CXWideBuffer &buffer, const WCHAR *pszSeparator);
    void SplitText(const WCHAR *pszText, const WCHAR *pszSeparator);

private:
    void *AppendBuffer(CXWideBuffer *pBuffer);
};

/* Splits the text at the separator, sorts the fields without case and joins them again. */
int nSortFieldsNoCase(CXWideBuffer &result, const WCHAR *pszText, const WCHAR *pszSeparator);

#endif /* KP_STRINGLIST_H */
