/*
 * The item views of a messaging session, one per family (contacts, distribution lists,
 * appointments, tasks, mail): each holds its family's contents table and the folder it was
 * read from.  A view takes a reference on its session while it is set as the view's owner;
 * closing the view drops it, which is what lets a closed session be destroyed.
 *
 * Opening a view reads the folder's contents table with a fixed column set, keeps the rows of
 * one message class (a filter on the rows as they are read, not a restriction of the table),
 * applies a caller's restriction and then the view's own (the mail view's search), and reads
 * every row.
 */
#ifndef KP_MESSAGING_ITEMVIEWS_H
#define KP_MESSAGING_ITEMVIEWS_H

#include "MapiTable.h"
#include "WideBuffer.h"

class CXMessagingSession;

class CXTableView : public CXRefCounted {
public:
    explicit CXTableView(CXError *pError) : m_table(nullptr, 0, pError) {}
    ~CXTableView() override;

    /* Stores the owner and takes a reference on it. */
    void SetOwner(CXMessagingSession *pOwner);
    /* Clears the table (rows, table, filter) and releases the owner. */
    virtual void Close();

    CXMapiTable &Table() { return m_table; }
    CXMessagingSession *Owner() const { return m_pOwner; }

protected:
    CXMessagingSession *m_pOwner = nullptr;
    CXMapiTable m_table;
};

class CXItemView : public CXTableView {
public:
    CXItemView(const WCHAR *pszClass, CXError *pError)
        : CXTableView(pError), m_class(pszClass), m_container(pError)
    {
    }

    /* Also forgets the folder: it belongs to the session's logon, which Close ends. */
    void Close() override;
    /* The hook a family's opening calls after its filter is set; 0 fails the opening. */
    virtual int FilterHook() { return 1; }
    /* The view's folder: the one held, or the session's default folder of the view's class. */
    int EnsureFolder();
    /* Reads the folder's rows of one message class (null: every class), restricted by
     * pRestriction when given; 1 or 0. */
    int Open(const WCHAR *pszClass, SRestriction *pRestriction);
    /* Opens the view on the rows of any of several message classes (nothing in the component
     * calls it). */
    int OpenClasses(const WCHAR *const *ppszClasses, ULONG nClasses);

    const WCHAR *ContainerClass() const { return m_class.Text(); }
    CXMapiContainer &Container() { return m_container; }

protected:
    CXWideBuffer m_class;
    CXMapiContainer m_container;
};

class CXMailView : public CXItemView {
public:
    explicit CXMailView(CXError *pError) : CXItemView(u"IPF.Note", pError) {}

    /* Restricts the table by the search: bit 1 subject, 2 body, 4 sender address and name,
     * 8 recipients' names and addresses, 16 Internet message id; a message matches when any
     * selected field holds the search text.  No bits: 1; only unknown bits: 0. */
    int FilterHook() override;
    /* The search takes effect at the next opening. */
    void SetSearch(DWORD dwBits, const WCHAR *pszText)
    {
        m_dwSearchBits = dwBits;
        m_searchText.Assign(pszText ? pszText : u"");
    }
    void ClearSearch()
    {
        m_dwSearchBits = 0;
        m_searchText.Assign(u"");
    }

    DWORD m_dwSearchBits = 0;
    CXWideBuffer m_searchText;
};

#endif /* KP_MESSAGING_ITEMVIEWS_H */
