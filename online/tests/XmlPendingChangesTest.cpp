/*
 * The change queue without the network: one change per target and kind, deletes found by
 * target, changes copied to the children at the same positions, and the commit order (a
 * failure stops the queue and keeps the failed change and those after it; a nested queue that
 * fails drops its outer change and runs no later outer change), over test changes whose request
 * only records itself and fails when told to.  Also what the bound bases queue where.
 */
#include "XmlBoundObject.h"
#include "XmlPendingChanges.h"
#include "XmlTestFixture.h"

#include "GglDesc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An object whose newness and owning entry are set by the test. The owning entry is separate from
// the owner given to SetOwner, so a test can set either one without the other.
class TestObject : public CXXmlBoundObject {
public:
    TestObject() : CXXmlBoundObject(nullptr, 0) {}
    PFN_XML_FACTORY GetFactory() const override { return nullptr; }
    CXXmlComplexElement *OwningEntry() override { return pEntry; }
    int IsNew() override { return bNew ? 1 : 0; }
    CXXmlComplexElement *pEntry = nullptr;
    bool bNew = false;
};

// An entry with a fixed feed address, so the URL of a queued insert can be compared.
class TestEntry : public CXXmlBoundEntry {
public:
    TestEntry() : CXXmlBoundEntry(nullptr, 0) {}
    PFN_XML_FACTORY GetFactory() const override { return nullptr; }
    int IsNew() override { return bNew ? 1 : 0; }
    void OwnFeedUrl(CXSharedString *pUrl) override { pUrl->AssignN(u"/feed", -1); }
    bool bNew = false;
};

/* A change whose request appends "name" to the log, and fails when its name is in the failing
 * set (the next run succeeds). */
std::vector<std::string> gLog;
// Names at most one change, and is emptied when that change fails, so a repeated commit gets
// through.
std::string gFailing;

class RecordingChange final : public CXPendingChange {
public:
    RecordingChange(const char *pszName, CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget, int nKind,
                    bool bOnTargetsQueue = false)
        : CXPendingChange(nKind, pOwner, pTarget, 1, bOnTargetsQueue), m_name(pszName)
    {
    }
    // The mark added to the name tells a copy from its source: "self" becomes "self'".
    CXPendingChange *Retarget(CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget) override
    {
        return new RecordingChange((m_name + "'").c_str(), pOwner, pTarget, GetKind());
    }
    // Uses neither the connection nor the call, which is what lets Commit pass pointers that are
    // not real ones. Returns 1 for success, or 0 with the error set.
    int Run(gglConnexion *, IXVmCall *, CXError *pError) override
    {
        // Logged before the failure is decided, so a failed request counts as sent.
        gLog.push_back(m_name);
        if (gFailing == m_name) {
            gFailing.clear();
            pError->SetErrorText(&gstComponentDesc, ERR_GGL_HTTP_STATUS, u"x");
            return 0;
        }
        return 1;
    }
    const std::string &Name() const { return m_name; }

private:
    std::string m_name;
};

// Release gives up the reference from new; a change that was added lives on through the queue. A
// change whose target is the object it is queued on is flagged as such.
void Queue(CXXmlComplexElement *pOn, const char *pszName, CXXmlComplexElement *pOwner, CXXmlComplexElement *pTarget,
           int nKind = PENDING_UPDATE)
{
    auto *p = new RecordingChange(pszName, pOwner, pTarget, nKind, pOn == pTarget);
    pOn->PendingChanges().Add(p);
    p->Release();
}

// The cast holds only for queues filled with RecordingChange. The last test, where the bound bases
// make the changes themselves, must not use this.
std::string Names(CXXmlComplexElement *p)
{
    std::string out;
    for (DWORD i = 0; i < p->PendingChanges().Count(); ++i)
        out += (out.empty() ? "" : " ") + static_cast<RecordingChange *>(p->PendingChanges().At(i))->Name();
    return out;
}

class NullCall final : public IXVmCall {};

// Runs the queue once and returns the names of the requests sent, in order, those of nested queues
// included. The error id is 0 when nothing failed.
std::string Commit(CXXmlComplexElement *p, DWORD *pdwError = nullptr)
{
    gLog.clear();
    CXError error(&gstComponentDesc);
    NullCall call;
    // The connection only has to be non-null here. It points at an unrelated object, so no test
    // change may use it.
    p->PendingChanges().Execute(reinterpret_cast<gglConnexion *>(&call), &call, &error);
    if (pdwError)
        *pdwError = error.GetErrorId();
    std::string out;
    for (const std::string &s : gLog)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

class XmlPendingChangesTest : public XmlFixture {
protected:
    void TearDown() override
    {
        // A name that no change consumed would otherwise make a change of the same name fail in a
        // later test.
        gFailing.clear();
        XmlFixture::TearDown();
    }
};

TEST_F(XmlPendingChangesTest, OneChangePerTargetAndKindAndDeletesByTarget)
{
    TestEntry *pEntry = new TestEntry;
    TestObject *pA = new TestObject, *pB = new TestObject;
    // Target and kind together form the key. The second update of pA is dropped and the first
    // stays, while its delete has another kind and is queued beside it.
    Queue(pEntry, "a-update", pEntry, pA);
    Queue(pEntry, "a-update-again", pEntry, pA);
    Queue(pEntry, "a-delete", pEntry, pA, PENDING_DELETE);
    Queue(pEntry, "b-update", pEntry, pB);
    EXPECT_EQ(Names(pEntry), "a-update a-delete b-update");
    // Passing true to Add puts the change ahead of those already queued.
    auto *pFront = new RecordingChange("front", pEntry, pEntry, PENDING_INSERT);
    EXPECT_EQ(pEntry->PendingChanges().Add(pFront, true), 1);
    pFront->Release();
    EXPECT_EQ(Names(pEntry), "front a-update a-delete b-update");
    EXPECT_EQ(pEntry->PendingChanges().Add(nullptr), 0);

    // The update of pA comes first in the queue but is passed over, since only a delete matches.
    CXPendingChange *pFound = pEntry->PendingChanges().FindByTarget(pA);
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(static_cast<RecordingChange *>(pFound)->Name(), "a-delete");
    EXPECT_EQ(pEntry->PendingChanges().FindByTarget(pB), nullptr) << "only deletes are found";

    /* The changes hold their targets: the program's references may go first. */
    pA->Release();
    pB->Release();
    // "front" targets the very entry whose queue holds it, so the queue is emptied before the
    // entry's last reference goes.
    pEntry->PendingChanges().Clear();
    pEntry->Release();
}

TEST_F(XmlPendingChangesTest, CommitOrderAfterFailures)
{
    struct Case {
        const char *pszFailing;
        const char *pszSent;
        const char *pszLeft;
        const char *pszSentNext;
    } const cases[] = {
        {"", "one two three", "", ""},
        {"two", "one two", "two three", "two three"},
        {"one", "one", "one two three", "one two three"},
        {"three", "one two three", "three", "three"},
    };
    for (const Case &c : cases) {
        TestEntry *pEntry = new TestEntry;
        // All three have the same target, so each needs its own kind or it would be dropped as a
        // duplicate: "one" is an update, "two" an insert, "three" a delete. They run in the order
        // they were added, not by kind.
        for (const char *psz : {"one", "two", "three"})
            Queue(pEntry, psz, pEntry, pEntry, *psz == 'o' ? PENDING_UPDATE : *psz == 't' && psz[1] == 'w' ? PENDING_INSERT : PENDING_DELETE);
        gFailing = c.pszFailing;
        DWORD dwError = 0;
        // With "two" failing, "one" is sent and removed, "two" is sent and kept, and "three" is
        // not tried. The next commit starts again at "two".
        EXPECT_EQ(Commit(pEntry, &dwError), c.pszSent) << c.pszFailing;
        EXPECT_EQ(dwError, *c.pszFailing ? DWORD(ERR_GGL_HTTP_STATUS) : 0u) << c.pszFailing;
        EXPECT_EQ(Names(pEntry), c.pszLeft) << c.pszFailing;
        EXPECT_EQ(Commit(pEntry), c.pszSentNext) << c.pszFailing;
        EXPECT_EQ(Names(pEntry), "") << c.pszFailing;
        pEntry->Release();
    }
}

// The insert succeeds itself and then runs the child's own queue. When n2 fails there, the insert
// is not repeated, as the request was already done; n2 and n3 stay with the child and "outer-two"
// stays with the entry.
TEST_F(XmlPendingChangesTest, ANestedFailureDropsTheOuterChangeAndStopsTheOuterQueue)
{
    TestEntry *pEntry = new TestEntry;
    TestObject *pChild = new TestObject;
    Queue(pEntry, "insert-child", pEntry, pChild, PENDING_INSERT);
    Queue(pEntry, "outer-two", pEntry, pEntry, PENDING_UPDATE);
    for (const char *psz : {"n1", "n2", "n3"})
        Queue(pChild, psz, pChild, pChild, psz[1] == '1' ? PENDING_INSERT : psz[1] == '2' ? PENDING_UPDATE : PENDING_DELETE);
    gFailing = "n2";
    DWORD dwError = 0;
    EXPECT_EQ(Commit(pEntry, &dwError), "insert-child n1 n2");
    EXPECT_EQ(dwError, DWORD(ERR_GGL_HTTP_STATUS));
    EXPECT_EQ(Names(pEntry), "outer-two");
    EXPECT_EQ(Names(pChild), "n2 n3");
    pChild->Release();
    pEntry->Release();
}

TEST_F(XmlPendingChangesTest, NothingRunsWithoutAConnectionOrWithAnErrorSet)
{
    TestEntry *pEntry = new TestEntry;
    Queue(pEntry, "one", pEntry, pEntry);
    gLog.clear();
    CXError error(&gstComponentDesc);
    NullCall call;
    // No connection, then no call, then an error already set: each alone must keep the queue from
    // running and leave it whole for a later commit.
    pEntry->PendingChanges().Execute(nullptr, &call, &error);
    pEntry->PendingChanges().Execute(reinterpret_cast<gglConnexion *>(&call), nullptr, &error);
    error.SetErrorText(&gstComponentDesc, ERR_GGL_HTTP_STATUS, u"x");
    pEntry->PendingChanges().Execute(reinterpret_cast<gglConnexion *>(&call), &call, &error);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(Names(pEntry), "one");
    pEntry->Release();
}

// A target is translated by position: the source itself becomes the destination, and the child at
// index 2 of the first array becomes the one at index 2 of the second. A target found in neither
// way, like the stranger, is left out.
TEST_F(XmlPendingChangesTest, CopiesGoToTheChildrenAtTheSamePositions)
{
    TestEntry *pSource = new TestEntry, *pDestination = new TestEntry;
    TestObject *apFrom[3] = {new TestObject, new TestObject, new TestObject};
    TestObject *apTo[3] = {new TestObject, new TestObject, new TestObject};
    TestObject *pStranger = new TestObject;
    Queue(pSource, "self", pSource, pSource);
    Queue(pSource, "third", pSource, apFrom[2], PENDING_DELETE);
    Queue(pSource, "stranger", pSource, pStranger, PENDING_DELETE);
    // An array of TestObject pointers does not convert to an array of base pointers, so these are
    // filled one by one.
    CXXmlComplexElement *apF[3] = {apFrom[0], apFrom[1], apFrom[2]};
    CXXmlComplexElement *apT[3] = {apTo[0], apTo[1], apTo[2]};
    pDestination->PendingChanges().CopyFrom(pSource, pDestination, apF, 3, apT, 3);
    EXPECT_EQ(Names(pDestination), "self' third'");
    EXPECT_EQ(pDestination->PendingChanges().At(0)->GetTarget(), pDestination);
    EXPECT_EQ(pDestination->PendingChanges().At(1)->GetTarget(), apTo[2]);
    EXPECT_EQ(pDestination->PendingChanges().At(1)->GetOwner(), pDestination);

    /* Without child arrays only the source's own changes are copied. */
    TestEntry *pOther = new TestEntry;
    pOther->PendingChanges().CopyFrom(pSource, pOther, nullptr, 0, nullptr, 0);
    EXPECT_EQ(Names(pOther), "self'");
    /* A destination array too short for the position skips the change. */
    TestEntry *pShort = new TestEntry;
    // The deleted child is at index 2, and a destination of two children ends at index 1.
    pShort->PendingChanges().CopyFrom(pSource, pShort, apF, 3, apT, 2);
    EXPECT_EQ(Names(pShort), "self'");

    for (TestObject *p : apFrom)
        p->Release();
    for (TestObject *p : apTo)
        p->Release();
    pStranger->Release();
    for (TestEntry *p : {pSource, pDestination, pOther, pShort})
        p->Release();
}

TEST_F(XmlPendingChangesTest, WhatTheBoundBasesQueueWhere)
{
    /* An entry: its own insert at its feed while new, its own update once known; a delete
     * replaces what was queued. */
    TestEntry *pEntry = new TestEntry;
    pEntry->bNew = true;
    pEntry->QueueSave();
    ASSERT_EQ(pEntry->PendingChanges().Count(), 1u);
    CXSharedString url;
    pEntry->PendingChanges().At(0)->GetInsertUrl(&url);
    EXPECT_EQ(Narrow(url.pszText()), "/feed");
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetKind(), PENDING_INSERT);
    // The queue is emptied so that the next steps see only what an entry that is no longer new
    // puts there.
    pEntry->PendingChanges().Clear();
    pEntry->bNew = false;
    pEntry->QueueSave();
    // A second save adds nothing, since the queue already has an update for this target.
    pEntry->QueueSave();
    ASSERT_EQ(pEntry->PendingChanges().Count(), 1u);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetKind(), PENDING_UPDATE);
    pEntry->QueueDelete();
    ASSERT_EQ(pEntry->PendingChanges().Count(), 1u);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetKind(), PENDING_DELETE);
    pEntry->PendingChanges().Clear();

    /* An object inside the entry: a new one asks its owner to insert it (an entry child), its
     * delete goes to the owning entry's queue; without an owner nothing is queued. */
    TestObject *pObject = new TestObject;
    pObject->bNew = true;
    pObject->QueueSave();
    // A new object is inserted by its owner, and it has none yet, so the save leaves its own queue
    // empty too.
    EXPECT_EQ(pObject->PendingChanges().Count(), 0u);
    pObject->SetOwner(pEntry);
    pObject->QueueSave();
    ASSERT_EQ(pEntry->PendingChanges().Count(), 1u);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetKind(), PENDING_INSERT);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetTarget(), pObject);
    // The insert of a child carries the child's own queue along, while its delete below does not.
    EXPECT_EQ(pEntry->PendingChanges().At(0)->HasNestedChanges(), 1);
    pEntry->PendingChanges().Clear();
    // A delete goes by the owning entry, which the test has to set besides the owner.
    pObject->pEntry = pEntry;
    pObject->QueueDelete();
    ASSERT_EQ(pEntry->PendingChanges().Count(), 1u);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->GetKind(), PENDING_DELETE);
    EXPECT_EQ(pEntry->PendingChanges().At(0)->HasNestedChanges(), 0);
    // The link to the entry is cut before the references to the two are given up.
    pObject->SetOwner(nullptr);
    pObject->Release();
    pEntry->Release();
}

} // namespace
