/*
 * The item views (see ItemViews.h).
 */
#include "ItemViews.h"

#include "MessagingSession.h"

CXTableView::~CXTableView()
{
    if (m_pOwner)
        m_pOwner->Release();
}

void CXTableView::SetOwner(CXMessagingSession *pOwner)
{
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
    CXMessagingSession *pOwner = m_pOwner;
    m_pOwner = nullptr;
    if (pOwner)
        pOwner->Release();
}

void CXItemView::Close()
{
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
    m_container.Attach(pFolder);
    pFolder->Release();
    return 1;
}
