/*
 * The two bases of the language types a service stores (calendars and events, contacts,
 * albums and photos, documents): complex elements whose changes are queued as pending changes
 * and sent by a later commit.
 *
 * CXXmlBoundObject is an object that lives inside an entry of its own (an event in its
 * calendar's feed): its inserts and updates are queued where its owner says, its delete on the
 * owning entry.  CXXmlBoundEntry is an entry of its own (a calendar, a contact): it queues its
 * own insert at its class feed, its own updates and its own delete.
 *
 * An answer to an insert (201) or an update (200) is read back into the object: it takes over
 * the server's children (its id and links), through ReloadFrom, which a class overrides to keep
 * what the answer does not carry (a calendar's loaded events).
 */
#ifndef KP_ONLINE_XMLBOUNDOBJECT_H
#define KP_ONLINE_XMLBOUNDOBJECT_H

#include "XmlComplexElement.h"

class CXXmlBoundObject : public CXXmlComplexElement {
public:
    CXXmlBoundObject(const gstChildDef *pRows, DWORD nRows) : CXXmlComplexElement(pRows, nRows)
    {
        m_bStored = true;
    }

    CXXmlComplexElement *QueueInsert(IXXmlElement *pChild) override;
    CXXmlComplexElement *QueueSave() override;
    CXXmlComplexElement *QueueDelete() override;
    void ParseCreatedAnswer(const CXHttpResponse *pResponse, gglConnexion *pConnexion) override;
    void ParseOkAnswer(const CXHttpResponse *pResponse) override;
    int IsEntry() override { return 1; }

    /* The entry whose queue takes this object's delete (none here: types say). */
    virtual CXXmlComplexElement *OwningEntry() { return nullptr; }
    /* Takes over an answer's element; the base copies it whole. */
    virtual void ReloadFrom(CXXmlComplexElement *pAnswer) { CopyFrom(pAnswer); }

protected:
    /* The answer's body, if it has the expected status and is XML, reloaded into this object. */
    void ReadAnswer(const CXHttpResponse *pResponse, int nExpectedStatus);
};

class CXXmlBoundEntry : public CXXmlBoundObject {
public:
    CXXmlBoundEntry(const gstChildDef *pRows, DWORD nRows) : CXXmlBoundObject(pRows, nRows) {}

    CXXmlComplexElement *QueueSave() override;
    CXXmlComplexElement *QueueDelete() override;
    CXXmlComplexElement *OwningEntry() override { return nullptr; }
    /* Queues the insert of this entry at its class feed. */
    virtual CXXmlComplexElement *QueueInsertAtOwnFeed();
    /* The class feed's URL (where a new entry is posted). */
    virtual void OwnFeedUrl(CXSharedString *pUrl) = 0;
};

/* Installs DeleteBoundObject's second step (queue the delete, run the object's queue). */
void XmlInstallDeleteStep();

#endif /* KP_ONLINE_XMLBOUNDOBJECT_H */
