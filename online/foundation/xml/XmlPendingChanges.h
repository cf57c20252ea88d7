/*
 * The queue of changes a complex element keeps for the services (CXPendingChangeList).  Here are
 * its construction, emptying and destruction: the list holds one reference on every change and
 * drops them all when emptied or destroyed.  The change classes and the execution of the queue
 * come with the bound objects.
 */
#ifndef KP_ONLINE_XMLPENDINGCHANGES_H
#define KP_ONLINE_XMLPENDINGCHANGES_H

#include "windows.h"

/* The part of a change the queue relies on: its count. */
class CXPendingChange {
public:
    virtual ~CXPendingChange() = default; /* 0 */
    virtual LONG Release() = 0;           /* 1 */
};

class CXPendingChangeList {
public:
    CXPendingChangeList() = default;
    ~CXPendingChangeList() { Clear(); }
    CXPendingChangeList(const CXPendingChangeList &) = delete;
    CXPendingChangeList &operator=(const CXPendingChangeList &) = delete;

    /* Takes over one reference; false (and nothing kept) when memory runs out. */
    bool Append(CXPendingChange *pChange);
    /* Releases every change and empties the list. */
    void Clear();
    DWORD Count() const { return m_nCount; }
    CXPendingChange *At(DWORD n) const { return n < m_nCount ? m_ppChanges[n] : nullptr; }

private:
    CXPendingChange **m_ppChanges = nullptr;
    DWORD m_nCount = 0;
    DWORD m_nCapacity = 0;
};

#endif /* KP_ONLINE_XMLPENDINGCHANGES_H */
