/*
 * The item views of a messaging session, one per family (contacts, distribution lists,
 * appointments, tasks, mail): each holds its family's contents table and the folder it was
 * read from.  A view takes a reference on its session while it is set as the view's owner;
 * closing the view drops it, which is what lets a closed session be destroyed.
 *
 * Opening a view, the mail search and the named properties are the families' business; the
 * views here carry the data and the operations every family needs first (Close, EnsureFolder,
 * the filter hook).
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

    const WCHAR *ContainerClass() const { return m_class.Text(); }
    CXMapiContainer &Container() { return m_container; }

protected:
    CXWideBuffer m_class;
    CXMapiContainer m_container;
};

class CXMailView : public CXItemView {
public:
    explicit CXMailView(CXError *pError) : CXItemView(u"IPF.Note", pError) {}

    DWORD m_dwSearchBits = 0;
    CXWideBuffer m_searchText;
};

#endif /* KP_MESSAGING_ITEMVIEWS_H */
