/*
 * The families' shared pieces (see FamilyItems.h), and the current-item operations every
 * family's write and delete start from.
 */
#include "FamilyItems.h"

#include "MessItemHelpers.h"

#include <algorithm>
#include <cstring>

// The reference points into m_values and holds only until the next Add, which may move the
// vector's storage, so callers fill in the value straight away. The value starts zeroed, so any
// part of the union a caller leaves alone is 0.
SPropValue &CXPropList::Add(ULONG ulTag)
{
    SPropValue value{};
    value.ulPropTag = ulTag;
    m_values.push_back(value);
    return m_values.back();
}

void CXPropList::Text(ULONG ulTag, const WCHAR *pszText)
{
    // Named hands back the bare unresolved tag, but a tag that had a type merged into it would
    // differ from that constant. Comparing the property identifiers catches both forms.
    if (ulTag == MAPI_UNRESOLVED_TAG || PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    // The value keeps a pointer to this copy. m_texts is a deque, which does not move its elements
    // when another is appended, so earlier pointers stay good until Write; in a vector, short
    // strings would move and leave them dangling.
    m_texts.emplace_back(pszText ? pszText : u"");
    Add(ulTag).Value.lpszW = const_cast<WCHAR *>(m_texts.back().c_str());
}

void CXPropList::Long(ULONG ulTag, LONG n)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    Add(ulTag).Value.l = n;
}

void CXPropList::Boolean(ULONG ulTag, DWORD dwValue)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    // Only the low word counts: 0x10001 is stored as 1, and 0x10000 as 0.
    Add(ulTag).Value.b = static_cast<USHORT>(dwValue & 0xFFFF);
}

void CXPropList::Time(ULONG ulTag, const FILETIME &ft)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    Add(ulTag).Value.ft = ft;
}

void CXPropList::Binary(ULONG ulTag, const std::string &bytes)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    m_bytes.push_back(bytes);
    SPropValue &value = Add(ulTag);
    value.Value.bin.cb = static_cast<ULONG>(m_bytes.back().size());
    // For empty bytes, index 0 is the string's terminator, so the pointer is still valid and goes
    // with a length of 0.
    value.Value.bin.lpb = reinterpret_cast<LPBYTE>(&m_bytes.back()[0]);
}

void CXPropList::Texts(ULONG ulTag, const std::vector<std::u16string> &texts)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    // Two levels must outlive this call: the characters, kept in m_texts, and the array of
    // pointers to them, moved into m_textArrays below.
    std::vector<LPWSTR> pointers;
    for (const std::u16string &text : texts) {
        m_texts.push_back(text);
        pointers.push_back(const_cast<WCHAR *>(m_texts.back().c_str()));
    }
    m_textArrays.push_back(std::move(pointers));
    SPropValue &value = Add(ulTag);
    value.Value.MVszW.cValues = static_cast<ULONG>(m_textArrays.back().size());
    value.Value.MVszW.lppszW = m_textArrays.back().data();
}

void CXPropList::Longs(ULONG ulTag, const std::vector<LONG> &values)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    m_longArrays.push_back(values);
    SPropValue &value = Add(ulTag);
    value.Value.MVl.cValues = static_cast<ULONG>(m_longArrays.back().size());
    value.Value.MVl.lpl = m_longArrays.back().data();
}

void CXPropList::BinaryItems(ULONG ulTag, const std::vector<std::string> &items)
{
    // An empty list still adds the property, with a count of 0. WriteListMembers relies on this
    // when the program has emptied a distribution list.
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    std::vector<SBinary> bins;
    for (const std::string &item : items) {
        m_bytes.push_back(item);
        bins.push_back(SBinary{static_cast<ULONG>(item.size()), reinterpret_cast<LPBYTE>(&m_bytes.back()[0])});
    }
    m_binaryArrays.push_back(std::move(bins));
    SPropValue &value = Add(ulTag);
    value.Value.MVbin.cValues = static_cast<ULONG>(m_binaryArrays.back().size());
    value.Value.MVbin.lpbin = m_binaryArrays.back().data();
}

void CXPropList::DateText(ULONG ulTag, const WCHAR *pszText)
{
    FILETIME ft;
    if (!pszText || !pszText[0])
        return;
    if (LocalDateTextToFileTime(pszText, ft)) {
        Time(ulTag, ft);
        return;
    }
    // The first refused text is kept as the insert of the error Write raises; later ones do not
    // replace it.
    if (!m_bDateRefused)
        m_refusedDate = pszText;
    m_bDateRefused = true;
}

void CXPropList::DateTextOrRemove(ULONG ulTag, const WCHAR *pszText)
{
    if (pszText && pszText[0])
        DateText(ulTag, pszText);
    else
        Remove(ulTag);
}

void CXPropList::Remove(ULONG ulTag)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return;
    m_removals.push_back(ulTag);
}

int CXPropList::Write()
{
    // The look-up that failed has already raised its error, so none is set here that would replace
    // it.
    if (m_bNameFailed)
        return 0;
    if (m_bDateRefused) {
        if (m_holder.Error())
            m_holder.Error()->SetError(&gstComponentDesc, MESS_ERR_BAD_DATE, m_refusedDate.c_str());
        return 0;
    }
    // Removals come second, so a refused SetProps leaves the old values in place. The call is made
    // even when the list holds only removals.
    if (!m_holder.SetProps(Count(), Values(), nullptr))
        return 0;
    if (m_removals.empty())
        return 1;
    // This lays out an SPropTagArray by hand, a count followed by that many tags: two removals
    // give three entries, 2 and then the two tags.
    std::vector<ULONG> buffer(m_removals.size() + 1);
    buffer[0] = static_cast<ULONG>(m_removals.size());
    std::copy(m_removals.begin(), m_removals.end(), buffer.begin() + 1);
    return m_holder.DeleteProps(reinterpret_cast<SPropTagArray *>(buffer.data()));
}

int CheckDateTexts(CXError *pError, std::initializer_list<const WCHAR *> texts)
{
    for (const WCHAR *pszText : texts) {
        FILETIME ft;
        // The converted time is thrown away; only whether the conversion succeeds matters here.
        if (!pszText || !pszText[0] || LocalDateTextToFileTime(pszText, ft))
            continue;
        if (pError)
            pError->SetError(&gstComponentDesc, MESS_ERR_BAD_DATE, pszText);
        return 0;
    }
    return 1;
}

/* ---- What a write leaves as it is ------------------------------------------------------------ */

bool SameText(void *&a, void *&b) { return std::u16string(SlotText(a)) == SlotText(b); }

bool SameTexts(STVmHandleArray &a, STVmHandleArray &b)
{
    CXStringHandleArray &x = MailArray(a), &y = MailArray(b);
    // Equal counts also keep the index within both lists in the loop below.
    if (x.GetCount() != y.GetCount())
        return false;
    for (int i = 0; i < x.GetCount(); ++i)
        if (std::u16string(MailArrayText(a, i)) != MailArrayText(b, i))
            return false;
    return true;
}

namespace {

/* A date text's digits as 14 (zeros filled in, further digits dropped when they are zeros);
 * empty for the empty text or one that names no date. */
std::u16string DateDigits(const WCHAR *pszText)
{
    FILETIME ft;
    if (!pszText || !pszText[0] || !LocalDateTextToFileTime(pszText, ft))
        return std::u16string();
    std::u16string digits = pszText;
    // A text with a digit other than 0 past the 14th is finer than a 14-digit text can show. The
    // one-character answer cannot equal a 14-character one, so the two count as different.
    for (size_t i = 14; i < digits.size(); ++i)
        if (digits[i] != u'0')
            return u"-";
    // This both fills and cuts: "20240102" becomes "20240102000000", and a longer text loses its
    // extra zeros.
    digits.resize(14, u'0');
    return digits;
}

} // namespace

bool SameDateText(void *&written, void *&read)
{
    if (SlotEmpty(written) || SlotEmpty(read))
        return SlotEmpty(written) && SlotEmpty(read);
    std::u16string a = DateDigits(SlotText(written)), b = DateDigits(SlotText(read));
    // DateDigits gives the empty text for anything that names no date, so without the first test
    // two such texts would count as the same date.
    return !a.empty() && a == b;
}

bool HasClass(CXMapiProp &holder, const WCHAR *pszClass)
{
    // With no error object passed in, a class that cannot be read just answers false, and the
    // writer then sets the class.
    CXMapiProp item(holder.Object(), nullptr);
    if (!item.GetProp(PR_MESSAGE_CLASS_W) || item.Count() < 1 || item.Value(0)->ulPropTag != PR_MESSAGE_CLASS_W ||
        !item.Value(0)->Value.lpszW)
        return false;
    std::u16string stored = item.Value(0)->Value.lpszW, wanted = pszClass;
    // Only the letters a to z are folded, so the result does not depend on the locale.
    auto upper = [](std::u16string t) {
        for (char16_t &c : t)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
        return t;
    };
    stored = upper(stored);
    wanted = upper(wanted);
    // The dot keeps a longer name from passing as a kind of the class: for "IPM.DistList",
    // "ipm.distlist.Team" matches and "IPM.DistLists" does not. The size test comes first so that
    // the character after the prefix exists.
    return stored == wanted || (stored.size() > wanted.size() && stored.compare(0, wanted.size(), wanted) == 0 &&
                                stored[wanted.size()] == u'.');
}

/* ---- Reading values -------------------------------------------------------------------------- */

const SPropValue *FindById(CXMapiProp &holder, ULONG ulTag)
{
    if (PROP_ID(ulTag) == PROP_ID(MAPI_UNRESOLVED_TAG))
        return nullptr;
    for (ULONG i = 0; i < holder.Count(); ++i) {
        const SPropValue *p = holder.Value(i);
        // MAPI reports a property it could not give under the same identifier with type PT_ERROR,
        // whose value is an error code and not data.
        if (PROP_ID(p->ulPropTag) == PROP_ID(ulTag) && PROP_TYPE(p->ulPropTag) != PT_ERROR)
            return p;
    }
    return nullptr;
}

// The type is part of the tag, so a property that came back as PT_ERROR is not found. The pointer
// refers to the holder's own values.
const SPropValue *FindTag(CXMapiProp &holder, ULONG ulTag)
{
    for (ULONG i = 0; i < holder.Count(); ++i)
        if (holder.Value(i)->ulPropTag == ulTag)
            return holder.Value(i);
    return nullptr;
}

void TakeText(const SPropValue &value, void *&slot)
{
    // A null text sets the slot to the empty text, while a value of another type leaves what the
    // slot held.
    if (PROP_TYPE(value.ulPropTag) == PT_UNICODE)
        MailHandle(slot).SetText(value.Value.lpszW ? value.Value.lpszW : u"");
}

void TakeLocalText(const SPropValue &value, void *&slot)
{
    CXWideBuffer text;
    if (PROP_TYPE(value.ulPropTag) == PT_SYSTIME && FileTimeToLocalText(value.Value.ft, text))
        MailHandle(slot).SetText(text.Text());
}

void TakeLocalDateTime(const SPropValue &value, STVmDateTime &slot)
{
    CXDateTime local;
    // The slot is changed only when the conversion succeeds. The header's assertion that both
    // types have one size is what allows the byte copy.
    if (PROP_TYPE(value.ulPropTag) == PT_SYSTIME && FileTimeToLocalDateTime(value.Value.ft, local))
        std::memcpy(&slot, &local, sizeof(slot));
}

void AddContactLinks(CXMessagingSession &session, CXPropList &props, CXStringHandleArray &names)
{
    std::string blob;
    std::vector<std::u16string> ordered;
    // All three properties below come from this one ordered result, so they agree with each other:
    // "Ann" and "Bob" are joined as "Ann; Bob".
    session.BuildContactLinks(names, blob, ordered);
    std::u16string joined;
    for (size_t i = 0; i < ordered.size(); ++i)
        joined += (i ? u"; " : u"") + ordered[i];
    props.Binary(props.Named(26, PT_BINARY), blob);
    props.Text(props.Named(27, PT_UNICODE), joined.c_str());
    props.Texts(props.Named(28, PT_MV_UNICODE), ordered);
}

int PassesViewFilter(CXItemView &view, CXMapiProp &holder)
{
    // The row borrows the holder's values without copying them, so the holder must keep them until
    // the filter has answered.
    SRow row{};
    row.cValues = holder.Count();
    row.lpProps = const_cast<SPropValue *>(holder.Value(0));
    return view.Table().MatchesFilter(row);
}

/* ---- The item at a view's cursor ----------------------------------------------------------- */

int CXMessagingSession::DeleteCurrentItem(CXItemView &view, DWORD dwNoRowError)
{
    CXSharedString entry;
    // An empty identifier is treated like a cursor that is on no row, so the caller's own error is
    // raised and the container is not asked to delete.
    if (!view.Table().CurrentEntryId(entry) || entry.cbLength() == 0) {
        m_pError->SetError(&gstComponentDesc, dwNoRowError);
        return 0;
    }
    return view.Container().DeleteMessages(BinaryOf(entry), 0);
}

// The caller owns the message returned and must release it, as WriteList does once it has saved.
// Null means that there was no current row, with the given error set, or that the container did
// not open the item.
IMessage *CXMessagingSession::OpenCurrentItem(CXItemView &view, DWORD dwNoRowError)
{
    CXSharedString entry;
    if (!view.Table().CurrentEntryId(entry) || entry.cbLength() == 0) {
        m_pError->SetError(&gstComponentDesc, dwNoRowError);
        return nullptr;
    }
    return view.Container().OpenMessage(BinaryOf(entry));
}
