/*
 * What the four item families (contacts, distribution lists, appointments, tasks) share: their
 * records seen through the library's types, the walk over a family's view, and the property
 * list a writer fills before one SetProps.
 *
 * A writer collects every value first and writes them in one call, so that a refusal found on
 * the way (too many addresses, a start after its end, an attendee that cannot be written)
 * leaves the item untouched.  The texts a value points at live in the list itself, so the
 * values stay valid until the call is made.
 *
 * Every date a writer takes from the record goes through one check (CheckDateTexts) before the
 * writer changes anything, so a date that is not a real one refuses the whole write rather
 * than being left out of it while the write answers success.
 */
#ifndef KP_MESSAGING_FAMILYITEMS_H
#define KP_MESSAGING_FAMILYITEMS_H

#include "DateTime.h"
#include "MailRecord.h"
#include "MessagingSession.h"
#include "NamedProps.h"

#include <cstring>
#include <deque>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

static_assert(sizeof(STVmDateTime) == sizeof(CXDateTime), "a record's date-time is the library's date-time");
static_assert(alignof(STVmDateTime) == alignof(CXDateTime), "at any alignment");

inline CXDateTime &RecordDateTime(STVmDateTime &slot) { return *reinterpret_cast<CXDateTime *>(&slot); }

/* The text of a record's handle slot, empty for a null handle. */
inline const WCHAR *SlotText(void *&slot)
{
    const WCHAR *psz = MailHandle(slot).pszGet();
    return psz ? psz : u"";
}

inline bool SlotEmpty(void *&slot) { return SlotText(slot)[0] == 0; }

/* Errors of the families. */
enum : DWORD {
    MESS_ERR_NO_CURRENT_CONTACT = 520029,
    MESS_ERR_NO_CURRENT_APPOINTMENT = 520031, /* tasks share it */
    MESS_ERR_NO_CURRENT_LIST = 520032,
    MESS_ERR_TOO_MANY_ADDRESSES = 520033,
    MESS_ERR_START_AFTER_END = 520053, /* inserts: the start text, the end text */
    MESS_ERR_BAD_DATE = 520054,        /* a date text that names no real date or time (the text) */
    MESS_ERR_ATTENDEES = 520065,
};

/* The writers' one date check: each text that is not empty must name a real local date and
 * time (LocalDateTextToFileTime).  The first that does not raises 520054 with the text as
 * its insert and answers 0; else 1. */
int CheckDateTexts(CXError *pError, std::initializer_list<const WCHAR *> texts);

class CXPropList {
public:
    explicit CXPropList(CXMapiProp &holder) : m_holder(holder) {}

    /* The tag of named row nRow with the type; MAPI_UNRESOLVED_TAG when the store lacks it. */
    ULONG Named(int nRow, ULONG ulType)
    {
        ULONG ulTag = ResolveNamedProperty(m_holder, nRow, &m_bNameFailed);
        return ulTag == MAPI_UNRESOLVED_TAG ? ulTag : (ulTag | ulType);
    }
    /* A null text is written as an empty one.  An unresolved tag adds nothing. */
    void Text(ULONG ulTag, const WCHAR *pszText);
    void Long(ULONG ulTag, LONG n);
    void Boolean(ULONG ulTag, DWORD dwValue); /* the low 16 bits */
    void Time(ULONG ulTag, const FILETIME &ft);
    void Binary(ULONG ulTag, const std::string &bytes);
    void Texts(ULONG ulTag, const std::vector<std::u16string> &texts);
    void Longs(ULONG ulTag, const std::vector<LONG> &values);
    void BinaryItems(ULONG ulTag, const std::vector<std::string> &items);
    /* A date text (LocalDateTextToFileTime) as local time; an empty text adds nothing.  A
     * text that names no date adds nothing either, and the list then refuses to be written:
     * the writers check their dates first, so this only keeps a date that slipped past them
     * from being dropped while the write answers success. */
    void DateText(ULONG ulTag, const WCHAR *pszText);
    /* As DateText, but an empty text removes the value the item holds: a date the program
     * emptied (a birthday, a task's due date) is no date, not the one written before. */
    void DateTextOrRemove(ULONG ulTag, const WCHAR *pszText);
    /* A value to remove once the others are written (an unresolved tag adds nothing). */
    void Remove(ULONG ulTag);

    ULONG Count() const { return static_cast<ULONG>(m_values.size()); }
    SPropValue *Values() { return m_values.data(); }
    /* One SetProps of every value, then one DeleteProps of the values to remove; 0 with 520054
     * and nothing written after a refused date, and 0 with the store's error, nothing written,
     * after a name look-up that failed. */
    int Write();
    /* Whether a name look-up of Named failed (its error is raised): the list lacks a value. */
    bool bNameFailed() const { return m_bNameFailed; }

private:
    SPropValue &Add(ULONG ulTag);

    CXMapiProp &m_holder;
    std::vector<SPropValue> m_values;
    std::vector<ULONG> m_removals;
    std::deque<std::u16string> m_texts;
    std::deque<std::string> m_bytes;
    std::deque<std::vector<LPWSTR>> m_textArrays;
    std::deque<std::vector<LONG>> m_longArrays;
    std::deque<std::vector<SBinary>> m_binaryArrays;
    std::u16string m_refusedDate;
    bool m_bDateRefused = false;
    bool m_bNameFailed = false;
};

/* ---- What a write leaves as it is -------------------------------------------------------
 *
 * A write changes in the store only what the program changed: each field of the record is
 * held against what a read of the item gives now (the family's own reader into a scratch
 * record), and a field that reads the same is not written, so that the properties behind it
 * stay as they are (another program's display name and subject, an e-mail slot's address type
 * and display name, the exact instant of a time in the repeated autumn hour or with parts of a
 * second, an absent value that reads as empty, a keyword holding CR LF, the order of a list).
 * A field that reads differently is written as the family's rules say, with the values derived
 * from it.  The comparison is made at the write, so a value another program changed since the
 * record was read is written over with the record's, as the store's whole-item writes do. */

/* A record of a family laid out as the machine lays one (zeroed, its arrays made in place), for
 * the reading a write compares with; its handles and arrays are released at the end. */
template <class R> class CXScratchRecord {
public:
    CXScratchRecord(std::initializer_list<STVmHandleArray R::*> arrays, std::initializer_list<void *R::*> handles)
        : m_arrays(arrays), m_handles(handles)
    {
        std::memset(static_cast<void *>(&rec), 0, sizeof rec);
        for (STVmHandleArray R::*p : m_arrays)
            new (&(rec.*p)) CXStringHandleArray();
    }
    ~CXScratchRecord()
    {
        for (STVmHandleArray R::*p : m_arrays)
            MailArray(rec.*p).~CXStringHandleArray();
        for (void *R::*p : m_handles)
            MailHandle(rec.*p).Release();
    }
    CXScratchRecord(const CXScratchRecord &) = delete;
    CXScratchRecord &operator=(const CXScratchRecord &) = delete;
    R rec;

private:
    std::vector<STVmHandleArray R::*> m_arrays;
    std::vector<void *R::*> m_handles;
};

/* Whether two handle slots hold the same text (a null handle reads as the empty text). */
bool SameText(void *&a, void *&b);
/* Whether two lists hold the same texts in the same order. */
bool SameTexts(STVmHandleArray &a, STVmHandleArray &b);
/* Whether the date text the program gives names what the read text shows: both empty, or both
 * real dates whose digits agree once the shorter is filled with zeros (so "20240102" is the
 * "20240102000000" a read gives); a text that names no date never agrees. */
bool SameDateText(void *&written, void *&read);
/* Whether the item already has the family's message class (or one of its own kinds,
 * "IPM.Contact.x"), which a write then leaves as it is. */
bool HasClass(CXMapiProp &holder, const WCHAR *pszClass);

/* The value of a read with this property identifier (any type), null when none. */
const SPropValue *FindById(CXMapiProp &holder, ULONG ulTag);
/* The value with exactly this tag, null when none. */
const SPropValue *FindTag(CXMapiProp &holder, ULONG ulTag);

/* Sets a handle slot from a value of type PT_UNICODE (others leave it alone). */
void TakeText(const SPropValue &value, void *&slot);
/* A FILETIME as 14 digits of local time into a slot. */
void TakeLocalText(const SPropValue &value, void *&slot);
/* A FILETIME as a local date-time. */
void TakeLocalDateTime(const SPropValue &value, STVmDateTime &slot);
/* The contact links of the names: the link blob, the ordered names joined by "; ", and the
 * ordered names as a list (whether or not every name resolved). */
void AddContactLinks(CXMessagingSession &session, CXPropList &props, CXStringHandleArray &names);
/* The values as a row, for the view's device-side filter. */
int PassesViewFilter(CXItemView &view, CXMapiProp &holder);

template <class FRead>
int CXMessagingSession::WalkItems(CXItemView &view, int nStep, FRead read)
{
    CXMapiTable &table = view.Table();
    for (;;) {
        if (table.AtEnd())
            return 0;
        /* An item the view's filter leaves out, or one another program deleted since the rows
         * were read, is passed over; an item that cannot be read ends the walk with its error,
         * so that a damaged item is not hidden from the program as if it were not there. */
        m_pError->Reset();
        if (read())
            return 1;
        if (m_pError->GetState() != ERROR_STATE_CLEAR &&
            m_pError->GetSystemCode() != static_cast<DWORD>(MAPI_E_NOT_FOUND))
            return 0;
        if (nStep > 0)
            table.Next();
        else
            table.Previous();
    }
}

template <class FRead>
int CXMessagingSession::MoveAndRead(CXItemView &view, const WCHAR *pszClass, EItemMove eMove, FRead read)
{
    CXMapiTable &table = view.Table();
    switch (eMove) {
    case ITEM_FIRST:
    case ITEM_LAST:
        if (!view.Open(pszClass, nullptr))
            return 0;
        if (eMove == ITEM_FIRST)
            table.First();
        else
            table.Last();
        break;
    case ITEM_NEXT:
        table.Next();
        break;
    case ITEM_PREVIOUS:
        table.Previous();
        break;
    }
    return WalkItems(view, eMove == ITEM_FIRST || eMove == ITEM_NEXT ? 1 : -1, read);
}

#endif /* KP_MESSAGING_FAMILYITEMS_H */
