/*
 * What a test needs to stand for the machine before kp180mess.dll: the item records laid out as
 * the machine lends them (zeroed, their arrays made in place, their handles released at the
 * end), and a store fixture text written line by line that knows the row number, and so the
 * entry identifier, of every object it lays.
 */
#ifndef KP_MESSAGING_TESTS_MACHINERECORDS_H
#define KP_MESSAGING_TESTS_MACHINERECORDS_H

#include "MailRecord.h"
#include "vmmessaging.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace messtest {

template <class R> class MachineRecord {
public:
    MachineRecord()
    {
        std::memset(&rec, 0, sizeof rec);
        for (STVmHandleArray *p : Arrays())
            new (p) CXStringHandleArray();
    }
    ~MachineRecord()
    {
        for (STVmHandleArray *p : Arrays())
            MailArray(*p).~CXStringHandleArray();
        for (void **pp : Handles())
            MailHandle(*pp).Release();
    }
    MachineRecord(const MachineRecord &) = delete;
    MachineRecord &operator=(const MachineRecord &) = delete;
    static std::u16string Text(void *&slot)
    {
        const WCHAR *psz = MailHandle(slot).pszGet();
        return psz ? psz : u"";
    }
    static void Set(void *&slot, const char16_t *psz) { MailHandle(slot).SetText(psz); }
    /* Reads append to the arrays, as they do to the machine's record: a walk that reads one
     * item after another into the same record empties them between reads. */
    void ClearArrays()
    {
        for (STVmHandleArray *p : Arrays())
            MailArray(*p).ReleaseAll();
    }
    static std::vector<std::u16string> Texts(STVmHandleArray &array)
    {
        std::vector<std::u16string> out;
        CXStringHandleArray &a = MailArray(array);
        for (int i = 0; i < a.GetCount(); ++i)
            out.push_back(a.GetData()[i].pszGet() ? a.GetData()[i].pszGet() : u"");
        return out;
    }
    R rec;

private:
    std::vector<STVmHandleArray *> Arrays();
    std::vector<void **> Handles();
};

template <> inline std::vector<STVmHandleArray *> MachineRecord<CXContactRecord>::Arrays() { return {&rec.emails}; }
template <> inline std::vector<void **> MachineRecord<CXContactRecord>::Handles()
{
    std::vector<void **> out;
    for (void **pp = &rec.hSurname; pp <= &rec.hWebPage; ++pp)
        out.push_back(pp);
    out.push_back(&rec.hIdentifier);
    return out;
}
template <> inline std::vector<STVmHandleArray *> MachineRecord<CXAppointmentRecord>::Arrays()
{
    return {&rec.required, &rec.optional, &rec.resources};
}
template <> inline std::vector<void **> MachineRecord<CXAppointmentRecord>::Handles()
{
    return {&rec.hSubject,  &rec.hStart,      &rec.hEnd,   &rec.hOrganizer,
            &rec.hLocation, &rec.hCategories, &rec.hNotes, &rec.hIdentifier};
}
template <> inline std::vector<STVmHandleArray *> MachineRecord<CXTaskRecord>::Arrays()
{
    return {&rec.contacts, &rec.second, &rec.third};
}
template <> inline std::vector<void **> MachineRecord<CXTaskRecord>::Handles()
{
    return {&rec.hSubject,    &rec.hStartDate, &rec.hEndDate,      &rec.hDueDate,
            &rec.hCategories, &rec.hNotes,     &rec.hReminderTime, &rec.hIdentifier};
}
template <> inline std::vector<STVmHandleArray *> MachineRecord<CXDistListRecord>::Arrays() { return {&rec.members}; }
template <> inline std::vector<void **> MachineRecord<CXDistListRecord>::Handles()
{
    return {&rec.hDisplayName, &rec.hNotes, &rec.hIdentifier};
}
template <> inline std::vector<STVmHandleArray *> MachineRecord<STMailRecord>::Arrays()
{
    return {&rec.attachmentNames, &rec.contentIds, &rec.to, &rec.cc, &rec.bcc};
}
template <> inline std::vector<void **> MachineRecord<STMailRecord>::Handles()
{
    return {&rec.hSenderName, &rec.hSenderAddress, &rec.hDeliveryText, &rec.hSubject,   &rec.hBody,
            &rec.hHtmlBody,   &rec.hInternetId,    &rec.hBody8,        &rec.hEntryIdText};
}

/* A store fixture built line by line.  The store numbers its objects in the order of their
 * lines, from 1; Add answers the row of the object a line lays, and Hex its entry identifier
 * as the component writes it. */
class FixtureText {
public:
    /* A line that lays no object (profile, named). */
    void Line(const std::string &line) { m_text += line + "\n"; }
    /* A line that lays an object of the kind (MAPI_FOLDER, MAPI_MESSAGE...); its row. */
    long long Add(unsigned uKind, const std::string &line)
    {
        m_text += line + "\n";
        m_kinds.push_back(uKind);
        return static_cast<long long>(m_kinds.size());
    }
    std::string Hex(long long nRow) const { return HexOf(m_kinds[static_cast<size_t>(nRow - 1)], nRow); }
    /* The identifier of an object of the kind at the row, laid or not. */
    static std::string HexOf(unsigned uKind, long long nRow)
    {
        char sz[40];
        std::snprintf(sz, sizeof sz, "000000004B504D%02X%016llX", uKind, static_cast<unsigned long long>(nRow));
        return sz;
    }
    static std::u16string Wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
    const std::string &Text() const { return m_text; }

private:
    std::string m_text;
    std::vector<unsigned> m_kinds;
};

} // namespace messtest

#endif /* KP_MESSAGING_TESTS_MACHINERECORDS_H */
