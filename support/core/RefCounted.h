/*
 * CXRefCounted: the library's reference-counted object base.  The count starts at 0; the owner
 * takes the first reference with AddRef, and the last Release deletes the object through its
 * virtual destructor.  Objects belong to one thread at a time, so the count is a plain integer.
 */
#ifndef KP_REFCOUNTED_H
#define KP_REFCOUNTED_H

#include "windows.h"

class CXRefCounted {
public:
    virtual ~CXRefCounted() = default;
    /* Drops one reference; the last one deletes the object.  Answers the count left. */
    virtual LONG Release()
    {
        LONG n = --m_nRefCount;
        if (n <= 0)
            delete this;
        return n;
    }
    LONG AddRef() { return ++m_nRefCount; }
    LONG GetRefCount() const { return m_nRefCount; }

protected:
    CXRefCounted() = default;
    LONG m_nRefCount = 0;
};

/* An object with the COM-style table: its second operation adds a reference, its third
 * releases one (the first, a query, is never called by the library). */
class IXComObject {
public:
    virtual long QueryInterface(const void *pId, void **ppObject) = 0;
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

protected:
    ~IXComObject() = default;
};

#endif /* KP_REFCOUNTED_H */
