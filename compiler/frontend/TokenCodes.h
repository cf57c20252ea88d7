/*
 * Token codes: the terminals of the Zezad grammar and the kinds of syntax-tree nodes.
 *
 * One integer numbering serves the scanner, the parser and every later phase of the compiler,
 * which dispatch on these fixed values (a node's kind is the code of its token).  The values
 * come from TokenCodes.def, the single list the parser's %token lines are also expanded from.
 * They live in the namespace `tok` because several names (INT, BYTE, LONG, SHORT, BOOLEAN) are
 * also the platform's type names: write tok::INT, tok::IDENTIFIER.
 */
#ifndef KP_COMPILER_TOKENCODES_H
#define KP_COMPILER_TOKENCODES_H

namespace tok {

enum ETokenCode : int {
    END_OF_INPUT = 0, /* the scanner's answer at the end of the text */
    ERROR_TOKEN = 256, /* the parser's error terminal, used only in error productions */
#define KP_TOKEN(name, code) name = code,
#include "frontend/TokenCodes.def"
#undef KP_TOKEN
};

enum : int {
    FIRST_TERMINAL = 258,
    LAST_TERMINAL = 583,
    TERMINAL_COUNT = LAST_TERMINAL - FIRST_TERMINAL + 1,
};

} // namespace tok

/* The name of a code as the list writes it ("IDENTIFIER"); null for a code without one. */
const char *pszTokenName(int nCode);

/* Whether the parser knows the code as a terminal: 0, 256 and 258..583. */
inline bool bIsTerminalCode(int nCode)
{
    return nCode == 0 || nCode == tok::ERROR_TOKEN || (nCode >= tok::FIRST_TERMINAL && nCode <= tok::LAST_TERMINAL);
}

/* Whether the code is one of the unit markers that open every compiled text. */
inline bool bIsUnitMarkerCode(int nCode)
{
    switch (nCode) {
    case tok::UNIT_DYNAMIC: case tok::UNIT_EDITOR: case tok::UNIT_WATCH: case tok::UNIT_EXTERNAL_LANGUAGE:
    case tok::UNIT_CONDITION_LINE: case tok::UNIT_VALUE: case tok::UNIT_DECLARATION: case tok::UNIT_LINE:
        return true;
    default:
        return false;
    }
}

#endif /* KP_COMPILER_TOKENCODES_H */
