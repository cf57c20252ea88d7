/*
 * Small facilities of the extensions build on shared strings: a growable array of
 * shared-string handles, a record of six handles, and the split of a UTF-16 path into root,
 * directory, file name and extension.
 *
 * Every handle in the array owns one reference.  The storage is a plain heap block of handles
 * (a handle is its pointer's bytes, so growing it moves them as bytes); new slots are null.
 */
#ifndef KP_PATHSPLIT_H
#define KP_PATHSPLIT_H

#include "SharedString.h"

#include <windows.h>

class CXStringHandleArray {
public:
    explicit CXStringHandleArray(int nGrowBy = 8);
    virtual ~CXStringHandleArray();
    CXStringHandleArray(const CXStringHandleArray &) = delete;
    CXStringHandleArray &operator=(const CXStringHandleArray &) = delete;

    /* n null handles; capacity n, count 0.  Answers the storage, null when the heap refuses. */
    virtual CXSharedString *Init(int n);
    /* Capacity becomes index + the growth step; the new handles are null.  FALSE when the heap
     * refuses (nothing changes then). */
    virtual BOOL GrowTo(int index);
    /* Capacity grows by the growth step. */
    virtual BOOL Grow();
    /* ReleaseAll, then frees the storage. */
    virtual void Free();

    /* The address of handle i, growing as needed; the count covers it.  Null for a negative
     * index or when the heap refuses. */
    CXSharedString *ElementAt(int i);
    /* A shared copy of the handle at the end; 1, or 0 when the array cannot grow. */
    int Append(const CXSharedString &handle);
    /* A copy of the text at the end; 1, or 0 when the shared string reports an error (the
     * count has grown all the same). */
    int AppendText(const WCHAR *pszText);
    /* AppendText, except that with flag 1 a text equal to an element (ignoring case and
     * accents) is not added again: 0 then (StringHandleArrayUnique.cpp). */
    int AddUnique(const WCHAR *pszText, DWORD dwFlags);
    /* Releases every handle; count 0, storage kept. */
    void ReleaseAll();

    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }
    CXSharedString *GetData() { return m_pItems; }

private:
    BOOL Reallocate(int nCapacity);

    CXSharedString *m_pItems = nullptr;
    int m_nCapacity = 0;
    int m_nCount = 0;
    int m_nGrowBy;
};

/* Six consecutive shared-string handles. */
struct STStringRecord6 {
    CXSharedString ahText[6];

    void Init();
    /* Releases the handles from the last to the first. */
    void Release();
};

/* The part functions behind SplitPathW: each answers its part's length and copies the part,
 * terminated, when given an output. */
int SplitDriveOrShareW(const WCHAR *pszPath, int cchPath, WCHAR *pszRoot);
int FindLastSeparatorW(const WCHAR *pszText, int cch);
int SplitDirectoryW(const WCHAR *pszRest, int cchRest, WCHAR *pszDir);
int SplitFileTitleW(const WCHAR *pszRest, int cchRest, WCHAR *pszName);

/* Root, directory, file name and extension (dot included) of a path; each output optional,
 * each at least MAX_PATH + 1 characters.  A path of more than MAX_PATH characters empties
 * every requested output. */
void SplitPathW(const WCHAR *pszPath, WCHAR *pszRoot, WCHAR *pszDir, WCHAR *pszName, WCHAR *pszExt);

/* Root and directory together into pszFolder; name and extension as SplitPathW.  Nothing for
 * a null path. */
void GetPathFolder(const WCHAR *pszPath, WCHAR *pszFolder, WCHAR *pszName, WCHAR *pszExt);

/* Folder = root + directory, file name = name + extension; each output optional and at least
 * MAX_PATH + 1 characters. */
void SplitPathDirName(const WCHAR *pszPath, WCHAR *pszFolder, WCHAR *pszFileName);

/* Copies min(capacity, n + 1) - 1 characters, n being the source's length (count -1) or the
 * characters before the first zero within count; always terminates (capacity at least 1) and
 * answers the number copied.  A null source copies nothing. */
int nCopyWideBounded(WCHAR *pszDest, int cchCapacity, const WCHAR *pszSource, int cchCount);

#endif /* KP_PATHSPLIT_H */
