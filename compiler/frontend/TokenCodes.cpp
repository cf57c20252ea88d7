/*
 * Names of the token codes, for messages of the compiler's own tools and for tests: one table
 * indexed by code over the terminal range, expanded from the same list as the enumeration.
 */
#include "frontend/TokenCodes.h"

namespace {

struct STTokenName {
    int nCode;
    const char *pszName;
};

const STTokenName gastTokenNames[] = {
#define KP_TOKEN(name, code) {code, #name},
#include "frontend/TokenCodes.def"
#undef KP_TOKEN
};

} // namespace

const char *pszTokenName(int nCode)
{
    if (nCode == tok::END_OF_INPUT)
        return "END_OF_INPUT";
    if (nCode == tok::ERROR_TOKEN)
        return "error";
    /* The list is sorted by code, the terminals dense from 258: index directly, then check. */
    if (nCode >= tok::FIRST_TERMINAL && nCode <= tok::LAST_TERMINAL)
        return gastTokenNames[nCode - tok::FIRST_TERMINAL].pszName;
    for (const STTokenName &entry : gastTokenNames)
        if (entry.nCode == nCode)
            return entry.pszName;
    return nullptr;
}
