/*
 * The calendar's element classes on the stand-in's documents, without the network: the events'
 * times and all-day rule (read as sent with the zone dropped, read back as set, the all-day end
 * written a day later), registry names matched exactly, copies of stored times, and which
 * change each program action queues on the calendar (one update per event, inserts for new
 * events, deletes for removed ones, nothing for an event of no calendar); a removed participant
 * leaves the event's document.
 */
#include "CalendarElements.h"
#include "GglPropertyShapes.h"
#include "GglTypeRegistry.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kCalendar =
    "<entry xmlns='http://www.w3.org/2005/Atom' xmlns:gCal='http://schemas.google.com/gCal/2005'>"
    "<id>cal-1</id><title>Work</title><gCal:timezone value='Europe/Paris'/>"
    "<link rel='alternate' href='https://h/cal-1/events'/><link rel='edit' href='https://h/cal-1/edit'/></entry>";

const char *const kEvents =
    "<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gd='http://schemas.google.com/g/2005'>"
    "<entry><id>ev-1</id><title>All day</title><gd:when startTime='2009-03-05' endTime='2009-03-06'/>"
    "<eventStatus value='x'/><link rel='edit' href='https://h/ev-1'/></entry>"
    "<entry><id>ev-2</id><title>Timed</title>"
    "<gd:when startTime='2009-03-05T10:00:00.000+01:00' endTime='2009-03-05T11:30:00.000+01:00'/>"
    "<gd:who email='a@x' valueString='A'/><gd:who email='b@x' valueString='B'/>"
    "<link rel='edit' href='https://h/ev-2'/></entry></feed>";

inline constexpr char kEmail[] = "email";
inline constexpr char kTitle[] = "title";

std::string Day(const CXDateTime &dt)
{
    const DWORD ms = dt.dwMilliseconds();
    char sz[40];
    std::snprintf(sz, sizeof(sz), "%04d-%02d-%02d %02u:%02u", dt.Date().nYear(), dt.Date().nMonth(), dt.Date().nDay(),
                  ms / 3600000, ms / 60000 % 60);
    return sz;
}

class CalendarElementsTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        for (int n : {int(GGLT_AGENDA), int(GGLT_EVENEMENT), int(GGLT_PERSONNE), int(GGLT_LIEU)}) {
            const STTypeDefRow *pRow = pGglTypeDef(n);
            ASSERT_TRUE(pRow && pRow->pfnStoreId);
            pRow->pfnStoreId(DWORD(7000 + n));
        }
        m_pCalDoc = XmlParseText(U16(kCalendar).c_str());
        m_pEventDoc = XmlParseText(U16(kEvents).c_str());
        ASSERT_TRUE(m_pCalDoc && m_pEventDoc);
        m_pCalRoot = m_pCalDoc->GetNode(0);
        m_pEventRoot = m_pEventDoc->GetNode(0);
        m_pCalendar = static_cast<gglAgenda *>(AgendaFactory(m_pCalRoot, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
        auto *pFeed = static_cast<CXCalendarEventFeed *>(
            CalendarEventFeedFactory(m_pEventRoot, XMLKIND_ELEMENT, nullptr, "feed")->GetOuter());
        m_pCalendar->ReplaceEventFeed(pFeed);
    }
    void TearDown() override
    {
        if (m_pCalendar)
            m_pCalendar->Release();
        for (IXXmlNode *p : {m_pCalRoot, m_pEventRoot})
            if (p)
                p->Release();
        for (IXXmlDocument *p : {m_pCalDoc, m_pEventDoc})
            if (p)
                p->Release();
        GglClearTypeIds();
        XmlFixture::TearDown();
    }
    gglEvenement *Event(int n)
    {
        return static_cast<gglEvenement *>(m_pCalendar->EventFeed()->GetChild("entry", n)->GetOuter());
    }
    std::string Queued()
    {
        std::string out;
        CXPendingChangeList &list = m_pCalendar->PendingChanges();
        for (DWORD i = 0; i < list.Count(); ++i) {
            CXSharedString id;
            IXXmlElement *pId = list.At(i)->GetTarget()->GetChild("id", 0);
            CXError local(&gstComponentDesc);
            if (pId)
                pId->GetText(&id, &local);
            out += (out.empty() ? "" : " ") + std::to_string(list.At(i)->GetKind()) + ":" +
                   (pId ? Narrow(id.pszText()) : std::string("new"));
        }
        return out;
    }

    IXXmlDocument *m_pCalDoc = nullptr, *m_pEventDoc = nullptr;
    IXXmlNode *m_pCalRoot = nullptr, *m_pEventRoot = nullptr;
    gglAgenda *m_pCalendar = nullptr;
};

TEST_F(CalendarElementsTest, EventTimesAndTheAllDayRule)
{
    gglEvenement *pAllDay = Event(0);
    gglEvenement *pTimed = Event(1);
    EXPECT_TRUE(pAllDay->IsAllDay());
    EXPECT_FALSE(pTimed->IsAllDay());
    EXPECT_EQ(Day(pTimed->GetStart()), "2009-03-05 10:00") << "read as sent, the zone dropped";
    EXPECT_EQ(Day(pTimed->GetEnd()), "2009-03-05 11:30");
    EXPECT_EQ(pAllDay->GetChild("eventstatus", 0), nullptr) << "names match in their own letter case";

    /* The end of an all-day event set to 5 March: written as the 6th, a date; read as set. */
    CXDateTime fifth;
    fifth.Set(2009, 3, 5, 0, 0, 0, 0);
    pAllDay->SetEnd(fifth, nullptr);
    EXPECT_EQ(Day(pAllDay->GetEnd()), "2009-03-05 00:00");
    CXSharedString text;
    CXError error(&gstComponentDesc);
    ASSERT_TRUE(pAllDay->GetChild("gd:when", 0)->GetChild("endTime", 0)->GetText(&text, &error));
    EXPECT_EQ(Narrow(text.pszText()), "2009-03-06Z");

    /* A start set reads back exactly. */
    CXDateTime when;
    when.Set(2011, 12, 31, 23, 59, 58, 7);
    pTimed->SetStart(when, nullptr);
    EXPECT_EQ(pTimed->GetStart().dwMilliseconds(), when.dwMilliseconds());
    EXPECT_EQ(Day(pTimed->GetStart()), "2011-12-31 23:59");

    /* Copying from an event without stored times leaves none. */
    gglEvenement *pCopy = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pCopy->CopyFrom(pTimed);
    EXPECT_EQ(Day(pCopy->GetStart()), "2011-12-31 23:59");
    gglEvenement *pBare = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pCopy->CopyFrom(pBare);
    EXPECT_EQ(Day(pCopy->GetStart()), "0000-00-00 00:00");
    pCopy->Release();
    pBare->Release();
}

TEST_F(CalendarElementsTest, WhatEachChangeQueuesOnTheCalendar)
{
    gglEvenement *pTimed = Event(1);
    CXSharedString value;
    value.AssignN(u"Changed", -1);
    CXError error(&gstComponentDesc);
    VmCallFrame frame{};
    /* Two properties of one loaded event: one update. */
    nGglChildSetter<LANGCODE_TEXT, kTitle>(static_cast<CXLanguageObjectBase *>(pTimed), &value, &frame, &error);
    CXDateTime when;
    when.Set(2012, 1, 2, 3, 4, 5, 0);
    pTimed->SetStart(when, nullptr);
    EXPECT_EQ(Queued(), "2:ev-2");

    /* A participant's e-mail: the event's update, which is already queued. */
    auto *pWho = static_cast<gglPersonne *>(pTimed->GetChild("gd:who", 0)->GetOuter());
    value.AssignN(u"c@x", -1);
    nGglChildSetter<LANGCODE_TEXT, kEmail>(static_cast<CXLanguageObjectBase *>(pWho), &value, &frame, &error);
    EXPECT_EQ(Queued(), "2:ev-2");
    m_pCalendar->PendingChanges().Clear();
    nGglChildSetter<LANGCODE_TEXT, kEmail>(static_cast<CXLanguageObjectBase *>(pWho), &value, &frame, &error);
    EXPECT_EQ(Queued(), "2:ev-2");
    m_pCalendar->PendingChanges().Clear();

    /* The all-day flag rewrites the times and is queued. */
    Event(0)->SetAllDay(false, nullptr);
    EXPECT_EQ(Queued(), "2:ev-1");
    m_pCalendar->PendingChanges().Clear();

    /* An event of no calendar queues nothing. */
    gglEvenement *pLoose = static_cast<gglEvenement *>(EvenementFactory(nullptr, XMLKIND_ELEMENT, nullptr, "entry")->GetOuter());
    pLoose->SetStart(when, nullptr);
    EXPECT_EQ(pLoose->PendingChanges().Count(), 0u);
    EXPECT_EQ(Queued(), "");

    /* Appended to the calendar's events: an insert on the calendar; removed: a delete. */
    IXVmArrayItems *pEvents = CXEvenementArray::Create(m_pCalendar->EventFeed());
    ASSERT_NE(pEvents, nullptr);
    INT_PTR nIndex = -1;
    EXPECT_EQ(pEvents->Edit()->Append(pLoose->VmFacing(), &nIndex), 0u);
    EXPECT_EQ(nIndex, 2);
    EXPECT_EQ(Queued(), "1:new");
    EXPECT_EQ(pEvents->Edit()->RemoveAt(0), 0u);
    EXPECT_EQ(Queued(), "1:new 4:ev-1");
    pEvents->Release();
    pLoose->Release();
}

TEST_F(CalendarElementsTest, ParticipantsThroughTheirArray)
{
    /* An event without participants: the first append makes gd:who and answers 0. */
    gglEvenement *pAllDay = Event(0);
    IXVmArrayItems *pWho = CXPersonneArray::Create(pAllDay);
    ASSERT_NE(pWho, nullptr);
    EXPECT_EQ(pWho->Count(), 0);
    auto *pPerson = static_cast<gglPersonne *>(PersonneFactory(nullptr, XMLKIND_ELEMENT, nullptr, "gd:who")->GetOuter());
    INT_PTR nIndex = -1;
    EXPECT_EQ(pWho->Edit()->Append(pPerson->VmFacing(), &nIndex), 0u);
    EXPECT_EQ(nIndex, 0);
    EXPECT_EQ(Queued(), "2:ev-1");
    pPerson->Release();
    pWho->Release();
    m_pCalendar->PendingChanges().Clear();

    /* One of two participants removed: the event's update carries one gd:who. */
    gglEvenement *pTimed = Event(1);
    pWho = CXPersonneArray::Create(pTimed);
    EXPECT_EQ(pWho->Edit()->RemoveAt(0), 0u);
    EXPECT_EQ(Queued(), "2:ev-2");
    CXError error(&gstComponentDesc);
    pTimed->Commit(&error);
    CXSharedString xml;
    ASSERT_EQ(XmlDocumentToText(pTimed->Node(), &xml, &error), 1);
    const std::string text = Bytes(xml);
    EXPECT_EQ(text.find("a@x"), std::string::npos) << text;
    EXPECT_NE(text.find("b@x"), std::string::npos) << text;
    pWho->Release();
}

} // namespace
