/*
 * CXKindIndex: the row of a dispatch table by node kind, in one read instead of a search.
 *
 * Every expression node and every statement is dispatched by its kind through small tables of
 * rows searched front to back (operators, statement generators); on a large routine those
 * searches ran tens of comparisons per node.  The index is built once from the tables, in their
 * order, so the first row of a kind is the one it gives, as the search would.  Node kinds are
 * token codes and the typed kinds just above 4096; a kind past KIND_LIMIT is not covered and its
 * caller searches the table as before.
 */
#ifndef KP_COMPILER_KINDINDEX_H
#define KP_COMPILER_KINDINDEX_H

#include "windows.h"

class CXKindIndex {
public:
    enum : DWORD { KIND_LIMIT = 4352 };
    enum : WORD { NO_ROW = 0xFFFF };

    CXKindIndex()
    {
        for (WORD &wRow : m_awRow)
            wRow = NO_ROW;
    }
    /* Notes the row for the kind unless an earlier row has it. */
    void Add(DWORD dwKind, WORD wRow)
    {
        if (dwKind < KIND_LIMIT && m_awRow[dwKind] == NO_ROW)
            m_awRow[dwKind] = wRow;
    }
    static bool bCovers(DWORD dwKind) { return dwKind < KIND_LIMIT; }
    /* The row noted for a covered kind, NO_ROW when none. */
    WORD Row(DWORD dwKind) const { return m_awRow[dwKind]; }

private:
    WORD m_awRow[KIND_LIMIT];
};

#endif /* KP_COMPILER_KINDINDEX_H */
