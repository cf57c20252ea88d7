/*
 * Small containers and holders that other code keeps its data in: a pair of shared strings,
 * an item array that owns the objects its items point to, an exact-size array, an owned byte
 * block, a status accumulator, and a byte-string test.
 */
#ifndef KP_SMALLCONTAINERS_H
#define KP_SMALLCONTAINERS_H

#include "ItemArray.h"
#include "SharedString.h"

/* An object that a CXOwnedPtrArray may own: deleted through its virtual destructor. */
class CXOwnedObject {
public:
    virtual ~CXOwnedObject() = default;
};

class CXStringPair : public CXOwnedObject {
public:
    CXSharedString m_name;
    CXSharedString m_value;
};

/* Pointer items owned by the array: the destructor deletes every object first. */
class CXOwnedPtrArray : public CXItemArray {
public:
    CXOwnedPtrArray() : CXItemArray(sizeof(void *), 20, 30) {}
    ~CXOwnedPtrArray() override;
    void *Add(CXOwnedObject *pObject) { return AppendPtr(pObject); }
    CXOwnedObject *GetAt(int i) const { return static_cast<CXOwnedObject *>(GetPtr(i)); }
};

/* Deletes every non-null object of a pointer array, then empties it (the storage stays). */
void DeleteOwnedObjects0(CXItemArray &array);

/* An array whose capacity always equals its count. */
class CXExactArray {
public:
    CXExactArray(DWORD cbItem, DWORD n);
    virtual ~CXExactArray() { Free(); }
    /* false when the heap refuses (the array is unchanged). */
    bool SetCount(DWORD n, bool bZero);
    void RemoveAt(DWORD i);
    void Free();
    DWORD GetCount() const { return m_nCount; }
    DWORD GetCapacity() const { return m_nCapacity; }
    void *PtrAt(DWORD i) const { return m_pItems + static_cast<size_t>(i) * m_cbItem; }
    bool bHasStorage() const { return m_pItems != nullptr; }

    CXExactArray(const CXExactArray &) = delete;
    CXExactArray &operator=(const CXExactArray &) = delete;

private:
    DWORD m_cbItem;
    BYTE *m_pItems = nullptr;
    DWORD m_nCount = 0;
    DWORD m_nCapacity = 0;
};

/* An owned byte block {bytes, size}. */
class CXByteBlock {
public:
    CXByteBlock() = default;
    explicit CXByteBlock(DWORD n) { Resize(n); }
    CXByteBlock(const void *pBytes, DWORD n) { Assign(pBytes, n); }
    CXByteBlock(const CXByteBlock &other) { Assign(other.m_pBytes, other.m_cb); }
    CXByteBlock &operator=(const CXByteBlock &other)
    {
        if (&other != this)
            Assign(other.m_pBytes, other.m_cb);
        return *this;
    }
    virtual ~CXByteBlock();
    /* A new block of n bytes (the content is not kept); false when the heap refuses, which
     * leaves the block empty. */
    virtual bool Resize(DWORD n);
    bool Assign(const void *pBytes, DWORD n);
    BYTE *GetBytes() const { return m_pBytes; }
    DWORD GetSize() const { return m_cb; }

private:
    BYTE *m_pBytes = nullptr;
    DWORD m_cb = 0;
};

/* An object whose status the accumulator merges. */
class IXStatusSource {
public:
    virtual int GetStatus(INT_PTR argument) = 0;

protected:
    ~IXStatusSource() = default;
};

/* Merges the statuses of several objects: the first result becomes the status; a 0 wins; a 3
 * overrides a 1; a 4 overrides a 1 or a 3. */
class CXStatusAccumulator {
public:
    CXStatusAccumulator(DWORD a, DWORD b, DWORD c, DWORD d) : m_adw{a, b, c, d} {}
    virtual ~CXStatusAccumulator() = default;
    virtual int IsValid() const { return 1; }
    virtual DWORD GetThird() const { return m_adw[2]; }
    virtual DWORD GetFourth() const { return m_adw[3]; }
    virtual DWORD GetFirst() const { return m_adw[0]; }
    void Merge(IXStatusSource *pObject, INT_PTR argument);
    int GetStatus() const { return m_nStatus; }

private:
    DWORD m_adw[4];
    int m_nStatus = 2;
};

/* 1 when every byte of the content is an ASCII letter, digit or "-" (a null handle is empty). */
int bIsAlnumDashRaw(const CXSharedString &handle);

#endif /* KP_SMALLCONTAINERS_H */
