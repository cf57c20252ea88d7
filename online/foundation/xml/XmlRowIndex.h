/*
 * The index of a child registry (a class's gstChildDef rows): the key of every row's name and
 * an open-addressed table from a key to the first row of each name, so that a complex element
 * finds the row of a node's name with one hash instead of comparing the name with every row
 * (a photo entry has 23 rows and each of its 40-odd nodes was compared with them in turn).
 *
 * An index is made once per row table, on its first use, and kept until the module's static
 * objects go (the component is a module a driver may unload): the registries are constant
 * tables of static storage, as every class's is, so a table's address names it for good.
 * Lookups take no lock; a new index is made under one and published whole.
 * When the program has more row tables than the registry of indexes holds, the lookups fall
 * back to the search through the rows (the same answers, more slowly).
 */
#ifndef KP_ONLINE_XMLROWINDEX_H
#define KP_ONLINE_XMLROWINDEX_H

#include "XmlComplexElement.h"

class CXXmlRowIndex {
public:
    /* The index of a row table, made on first use; null when none can be made. */
    static const CXXmlRowIndex *Of(const gstChildDef *pRows, DWORD nRows);

    /* The first row whose name is "prefix:name" (prefix null or empty: "name"), else with a
     * prefix the first row named by the bare name; null when none.  *pdwKey (when given)
     * receives the found row's key (XmlChildKey of its name). */
    const gstChildDef *Find(const char *pszPrefix, const char *pszName, DWORD *pdwKey) const;

    ~CXXmlRowIndex();
    CXXmlRowIndex(const CXXmlRowIndex &) = delete;
    CXXmlRowIndex &operator=(const CXXmlRowIndex &) = delete;

private:
    CXXmlRowIndex() = default;
    static CXXmlRowIndex *Make(const gstChildDef *pRows, DWORD nRows);
    /* The first row of the key whose name the predicate accepts, or -1. */
    template <typename Match> int nFind(DWORD dwKey, Match match) const;

    const gstChildDef *m_pRows = nullptr;
    DWORD m_nRows = 0;
    DWORD m_nMask = 0;
    DWORD *m_pdwRowKeys = nullptr; /* per row */
    DWORD *m_pnSlots = nullptr;    /* row number + 1, 0 for an empty slot */
};

#endif /* KP_ONLINE_XMLROWINDEX_H */
