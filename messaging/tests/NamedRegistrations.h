/*
 * The store fixture lines that register every named property the item families use, so that a
 * test store resolves them all, and the identifier the store then gives a row of the table.
 */
#ifndef KP_MESSAGING_TESTS_NAMEDREGISTRATIONS_H
#define KP_MESSAGING_TESTS_NAMEDREGISTRATIONS_H

#include "NamedProps.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace messtest {

/* The fixture line registering a row's name; rows that repeat another's name share its line. */
inline std::string NamedLine(const STNamedProperty &row)
{
    const char *pszSet = row.guid == PSETID_Address       ? "Address"
                         : row.guid == PSETID_Common      ? "Common"
                         : row.guid == PSETID_Appointment ? "Appointment"
                         : row.guid == PSETID_Task        ? "Task"
                                                          : "PublicStrings";
    char sz[96];
    if (row.ulId)
        std::snprintf(sz, sizeof sz, "named set=%s id=0x%X\n", pszSet, static_cast<unsigned>(row.ulId));
    else
        std::snprintf(sz, sizeof sz, "named set=%s name=Keywords\n", pszSet);
    return sz;
}

/* Every distinct named property the families use, registered in table order. */
inline std::vector<std::string> NamedRegistrations()
{
    std::vector<std::string> lines;
    for (const STNamedProperty &row : gastNamedProperties)
        if (std::find(lines.begin(), lines.end(), NamedLine(row)) == lines.end())
            lines.push_back(NamedLine(row));
    return lines;
}

inline std::string NamedLines()
{
    std::string out;
    for (const std::string &line : NamedRegistrations())
        out += line;
    return out;
}

/* The identifier the store gives row nRow: registrations are numbered from 0x8000. */
inline unsigned NamedId(int nRow)
{
    std::vector<std::string> lines = NamedRegistrations();
    auto it = std::find(lines.begin(), lines.end(), NamedLine(gastNamedProperties[nRow]));
    return static_cast<unsigned>(0x8000 + (it - lines.begin()));
}

} // namespace messtest

#endif /* KP_MESSAGING_TESTS_NAMEDREGISTRATIONS_H */
