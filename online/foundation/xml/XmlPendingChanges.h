/*
 * The changes a bound object queues for its service, and the queue (CXPendingChangeList) every
 * complex element keeps.  A property change sends nothing: it is recorded as a change (insert,
 * update or delete of a target object) on the object or on the entry that owns it, and a later
 * commit executes the queue in order, one HTTP request a change.
 *
 * A change holds one reference on its target when the target is not its owner (a delete always
 * holds one), so an object the program dropped still goes out.  The queue holds one reference
 * on every change and keeps one change per (target, kind): a second update of the same object
 * is the first one.
 *
 * Executing stops at the first failure (the error object leaves its no-error state): the
 * changes that completed are dropped from the front, the failed one and those after it stay
 * queued for the next commit.  A change whose target has changes of its own (an insert into an
 * owner) runs the target's queue right after it, depth first; a failure there stops the outer
 * queue too, and the outer change, which completed, is dropped.
 */
#ifndef KP_ONLINE_XMLPENDINGCHANGES_H
#define KP_ONLINE_XMLPENDINGCHANGES_H

#include "SharedString.h"
#include "vmcall.h"
#include "windows.h"

#include <atomic>

class CXError;
class CXXmlComplexElement;
class gglConnexion;

enum : int {
    PENDING_INSERT = 1,
    PENDING_UPDATE = 2,
    PENDING_DELETE = 4,
};

/* The service index of photo uploads (their login token). */
enum : int { PENDING_PHOTO_SERVICE = 5 };

class CXPendingChange {
public:
    virtual ~CXPendingChange();                                                      /* 0 */
    virtual LONG Release();                                                          /* 1 */
    /* The sub-change's Execute when one is set, else Run. */
    virtual int Execute(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError); /* 2 */
    virtual CXXmlComplexElement *GetTarget() { return m_pTarget; }                    /* 3 */
    virtual int GetKind() { return m_nKind; }                                         /* 4 */
    /* A new change of the same class and service for another object (one reference for the
     * caller; null when memory runs out).  Inserts keep owner and target apart; updates and
     * deletes take the new owner (or, without one, the new target) for both. */
    virtual CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) = 0; /* 5 */
    /* 1 when the target's own queue runs after this change (target and owner differ). */
    virtual int HasNestedChanges() { return m_pTarget != m_pOwner ? 1 : 0; }          /* 6 */
    /* Runs pSub in place of this change from now on (a reference is taken; the previous one is
     * released). */
    virtual void SetSubChange(CXPendingChange *pSub);                                 /* 7 */
    virtual void GetInsertUrl(CXSharedString *pUrl);                                 /* 8 */
    /* The href of the target's "edit" link (empty without one). */
    virtual void GetEditUrl(CXSharedString *pUrl);                                    /* 9 */
    virtual void GetDeleteUrl(CXSharedString *pUrl) { GetEditUrl(pUrl); }             /* 10 */
    /* Sends the change's request; the outcome is the error object's state. */
    virtual int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) = 0;  /* 11 */

    LONG AddRef() { return ++m_nRefs; }
    CXXmlComplexElement *GetOwner() const { return m_pOwner; }
    int ServiceIndex() const { return m_nService; }
    /* The class's text: the feed URL, the extra header line or the loaded image. */
    CXSharedString &Text() { return m_text; }
    /* An update whose values went into the target's node but were not sent yet (the request
     * failed): a retry sends the node even though nothing changed since. */
    bool IsCommittedUnsent() const { return m_bCommittedUnsent; }
    void SetCommittedUnsent(bool b) { m_bCommittedUnsent = b; }

    CXPendingChange(const CXPendingChange &) = delete;
    CXPendingChange &operator=(const CXPendingChange &) = delete;

protected:
    /* One reference for the creator.  The service index is the target's, unless given.  The
     * change holds its target when it differs from the owner, or for a delete, unless it is
     * told it sits on the target's own queue (bOnTargetsQueue): a reference from there would
     * keep the target alive through its own queue and it would never go. */
    CXPendingChange(int nKind, CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nService = -1,
                    bool bOnTargetsQueue = false);

private:
    std::atomic<LONG> m_nRefs{1};
    int m_nKind;
    CXXmlComplexElement *m_pTarget;
    CXXmlComplexElement *m_pOwner;
    int m_nService;
    bool m_bHoldsTarget;
    CXPendingChange *m_pSub = nullptr;
    CXSharedString m_text;
    bool m_bCommittedUnsent = false;
};

/* The href of an element's link with the given rel (link predicate), or empty. */
void XmlLinkHref(CXXmlComplexElement *pElement, const WCHAR *pszRel, CXSharedString *pHref);

/* The six change classes.  Their Run is the Atom write request of their kind. */
class CXInsertIntoOwnerChange final : public CXPendingChange {
public:
    CXInsertIntoOwnerChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nService = -1)
        : CXPendingChange(PENDING_INSERT, pOwner, pTarget, nService)
    {
    }
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    /* The owner's "alternate" link. */
    void GetInsertUrl(CXSharedString *pUrl) override;
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

class CXInsertAtUrlChange final : public CXPendingChange {
public:
    CXInsertAtUrlChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, const WCHAR *pszUrl,
                        int nService = -1);
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    void GetInsertUrl(CXSharedString *pUrl) override;
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

/* The owner photo gives the URL (its comments and tags feed). */
class CXInsertIntoPhotoChange final : public CXPendingChange {
public:
    CXInsertIntoPhotoChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nService = -1)
        : CXPendingChange(PENDING_INSERT, pOwner, pTarget, nService)
    {
    }
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    void GetInsertUrl(CXSharedString *pUrl) override;
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

class CXPhotoUploadChange final : public CXPendingChange {
public:
    CXPhotoUploadChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget)
        : CXPendingChange(PENDING_INSERT, pOwner, pTarget, PENDING_PHOTO_SERVICE)
    {
    }
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

class CXUpdateChange final : public CXPendingChange {
public:
    CXUpdateChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nService = -1)
        : CXPendingChange(PENDING_UPDATE, pOwner, pTarget, nService)
    {
    }
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

/* Its text, when not empty, is one more header line (a photo's "If-Match: *"). */
class CXDeleteChange final : public CXPendingChange {
public:
    CXDeleteChange(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, const WCHAR *pszHeader = nullptr,
                   int nService = -1, bool bOnTargetsQueue = false);
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override;
    int HasNestedChanges() override { return 0; }
    int Run(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError) override;
};

class CXPendingChangeList {
public:
    CXPendingChangeList() = default;
    ~CXPendingChangeList() { Clear(); }
    CXPendingChangeList(const CXPendingChangeList &) = delete;
    CXPendingChangeList &operator=(const CXPendingChangeList &) = delete;

    /* Queues the change with a reference of the list's own, at the front or the end; nothing
     * for a null change or when one of the same target and kind is queued.  1 when added. */
    int Add(CXPendingChange *pChange, bool bAtFront = false);
    /* Takes over one reference; false (and nothing kept) when memory runs out. */
    bool Append(CXPendingChange *pChange);
    /* Releases every change and empties the list. */
    void Clear();
    /* The commit (see the file comment).  Nothing without a connection or a call interface,
     * with an error already set, or when empty. */
    void Execute(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
    /* The first queued delete of that target, or null. */
    CXPendingChange *FindByTarget(CXXmlComplexElement *pTarget) const;
    /* The source's changes for the destination: a change of the source itself goes to the
     * destination; one of a source child, when both child arrays are given, to the destination
     * child at the same position (found by identity); any other is skipped. */
    void CopyFrom(CXXmlComplexElement *pSource, CXXmlComplexElement *pDestination, CXXmlComplexElement *const *ppSourceChildren,
                  DWORD nSourceChildren, CXXmlComplexElement *const *ppDestinationChildren, DWORD nDestinationChildren);
    DWORD Count() const { return m_nCount; }
    CXPendingChange *At(DWORD n) const { return n < m_nCount ? m_ppChanges[n] : nullptr; }

private:
    /* Releases the first n changes. */
    void DropFront(DWORD n);

    CXPendingChange **m_ppChanges = nullptr;
    DWORD m_nCount = 0;
    DWORD m_nCapacity = 0;
};

/* What Run answers for a change the server carried out although its answer could not be read
 * (an insert answered 201 with a body that is no XML): the error stays set and the commit stops
 * there, but the change leaves its queue, since sending it again would make a second entry. */
enum : int { PENDING_RUN_DONE_UNREAD = 2 };

/* The Atom write requests the change classes run (online/services/atom). */
int AtomRunInsert(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
int AtomRunPhotoUpload(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
int AtomRunUpdate(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
int AtomRunDelete(CXPendingChange *pChange, gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);

/* The photo URLs the photo classes give (online/services/photos): a photo's own URL, where its
 * comments and tags are posted, and the album URL a new photo is uploaded to (the user's
 * default album for a photo added on its own; empty for an album that was never sent). */
void PhotoInsertUrl(CXXmlComplexElement *pPhoto, CXSharedString *pUrl);
void PhotoUploadUrl(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, CXSharedString *pUrl);

#endif /* KP_ONLINE_XMLPENDINGCHANGES_H */
