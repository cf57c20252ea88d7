/*
 * The item views (see ItemViews.h).
 */
#include "ItemViews.h"

#include "MessagingSession.h"

#include <vector>

// Fills a view's table in one pass: find the session and folder, choose columns, set filters, then
// fetch. The view holds a counted reference on its session from SetOwner until Close or
// destruction, and Open refuses to work without one. OpenClasses builds a restriction and hands it
// to Open, while CXMailView joins in through FilterHook, which Open calls just before fetching.
CXTableView::~CXTableView()
{
    if (m_pOwner)
        m_pOwner->Release();
}

void CXTableView::SetOwner(CXMessagingSession *pOwner)
{
    // The new owner is referenced before the old one is released, so setting the same owner again
    // cannot drop its last reference in between.
    if (pOwner)
        pOwner->AddRef();
    if (m_pOwner)
        m_pOwner->Release();
    m_pOwner = pOwner;
}

void CXTableView::Close()
{
    m_table.FreeRows();
    m_table.Attach(nullptr, 0);
    // The member is cleared before the release, because that release may destroy the session;
    // after it nothing in this view is touched.
    CXMessagingSession *pOwner = m_pOwner;
    m_pOwner = nullptr;
    if (pOwner)
        pOwner->Release();
}

void CXItemView::Close()
{
    // The folder goes first, while the owner reference still keeps the session alive; the base
    // Close may give up the last one.
    m_container.Attach(nullptr);
    CXTableView::Close();
}

int CXItemView::EnsureFolder()
{
    if (m_container.bHasFolder())
        return 1;
    if (!m_pOwner)
        return 0;
    IMAPIFolder *pFolder = m_pOwner->OpenDefaultFolder(m_class.Text());
    if (!pFolder)
        return 0;
    // The container keeps its own reference, so the one returned by OpenDefaultFolder is dropped
    // here. Later calls find the folder held and return at once.
    m_container.Attach(pFolder);
    pFolder->Release();
    return 1;
}

int CXItemView::Open(const WCHAR *pszClass, SRestriction *pRestriction)
{
    m_table.Attach(nullptr, 0);
    m_table.ClearFilter();
    if (!m_pOwner)
        return 0;
    if (!m_pOwner->MapiSession() && !m_pOwner->Logon())
        return 0;
    if (!EnsureFolder())
        return 0;
    if (!m_container.GetContentsTable(m_table))
        return 0;
    // The message class has to be among the columns, since the filter below compares that value in
    // the rows as they are read.
    SizedSPropTagArray(3, columns) = {3, {PR_OBJECT_TYPE, PR_ENTRYID, PR_MESSAGE_CLASS_W}};
    if (!m_table.SetColumns(reinterpret_cast<SPropTagArray *>(&columns)))
        return 0;
    if (pszClass) {
        SPropValue value{};
        value.ulPropTag = PR_MESSAGE_CLASS_W;
        value.Value.lpszW = const_cast<WCHAR *>(pszClass);
        if (!m_table.AddFilterValue(value))
            return 0;
    }
    if (pRestriction && !m_table.Restrict(pRestriction))
        return 0;
    if (!FilterHook())
        return 0;
    return m_table.Fetch(0);
}

int CXItemView::OpenClasses(const WCHAR *const *ppszClasses, ULONG nClasses)
{
    // Both arrays get their full size up front because each term stores the address of its value.
    // They must outlive the Open call, which uses them before it returns. Two classes give an OR
    // of two equality terms.
    std::vector<SPropValue> values(nClasses);
    std::vector<SRestriction> terms(nClasses);
    for (ULONG i = 0; i < nClasses; ++i) {
        values[i].ulPropTag = PR_MESSAGE_CLASS_W;
        values[i].Value.lpszW = const_cast<WCHAR *>(ppszClasses[i]);
        terms[i].rt = RES_PROPERTY;
        terms[i].res.resProperty.relop = RELOP_EQ;
        terms[i].res.resProperty.ulPropTag = PR_MESSAGE_CLASS_W;
        terms[i].res.resProperty.lpProp = &values[i];
    }
    SRestriction any{};
    any.rt = RES_OR;
    any.res.resOr.cRes = nClasses;
    any.res.resOr.lpRes = terms.data();
    return Open(nullptr, &any);
}

int CXMailView::FilterHook()
{
    if (m_dwSearchBits == 0)
        return 1;
    SPropValue text{};
    text.ulPropTag = PR_SUBJECT_W;
    text.Value.lpszW = const_cast<WCHAR *>(m_searchText.Text());

    /* Room for every entry: five single fields and the four of the recipients' group. */
    SRestriction entries[9] = {};
    ULONG n = 0;
    // Appends one substring test and advances n. The entries share the one text value and differ
    // in the property they name: bits 1 and 4 together fill entries 0 to 2 with subject, sender
    // address and sender name.
    auto content = [&](ULONG ulTag) {
        SRestriction &r = entries[n++];
        r.rt = RES_CONTENT;
        r.res.resContent.ulFuzzyLevel = FL_SUBSTRING | FL_LOOSE;
        r.res.resContent.ulPropTag = ulTag;
        r.res.resContent.lpProp = &text;
    };
    if (m_dwSearchBits & 1)
        content(PR_SUBJECT_W);
    if (m_dwSearchBits & 2)
        content(PR_BODY_W);
    if (m_dwSearchBits & 4) {
        content(PR_SENDER_EMAIL_ADDRESS_W);
        content(PR_SENDER_NAME_W);
    }
    if (m_dwSearchBits & 16)
        content(PR_INTERNET_MESSAGE_ID_W);
    if (m_dwSearchBits & 8) {
        /* The group: the sub-restriction on the recipients points at the OR after it, which
         * holds the two content entries after that. */
        SRestriction &sub = entries[n];
        SRestriction &either = entries[n + 1];
        n += 2;
        content(PR_DISPLAY_NAME_W);
        content(PR_EMAIL_ADDRESS_W);
        sub.rt = RES_SUBRESTRICTION;
        sub.res.resSub.ulSubObject = PR_MESSAGE_RECIPIENTS;
        sub.res.resSub.lpRes = &either;
        either.rt = RES_OR;
        either.res.resOr.cRes = 2;
        // After the two content calls n has moved past them, so n - 2 is the first of the pair.
        // With bit 8 alone, sub is entry 0, either is entry 1, and this points at entry 2.
        either.res.resOr.lpRes = &entries[n - 2];
    }
    if (n == 0)
        return 0;
    if (n == 1)
        return m_table.Restrict(&entries[0]);
    SRestriction any{};
    any.rt = RES_OR;
    any.res.resOr.cRes = n;
    any.res.resOr.lpRes = entries;
    return m_table.Restrict(&any);
}
