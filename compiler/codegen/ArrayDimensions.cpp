/*
 * Array dimension lists (see ArrayDimensions.h).
 */
#include "codegen/ArrayDimensions.h"

#include "session/CompileSession.h"
#include "codegen/ExpressionCompiler.h"

namespace {

/* Integers of every width (2 to 9, 14); 0 (no type) and 50 (known when the program runs) pass
 * too, so that one earlier error does not cascade. */
bool bDimensionType(WORD wType)
{
    const unsigned n = wType & 0xFF;
    return (n >= 2 && n <= 9) || n == 14 || wType == 0 || wType == 50;
}

/* The leaf that gives an expression's position: its own, else down its first children. */
const CLeaf *PositionOf(const CNod *pNode)
{
    for (const CNod *p = pNode; p; p = p->pChild1 ? p->pChild1 : p->pChild2)
        if (p->pLeaf)
            return p->pLeaf;
    return nullptr;
}

} // namespace

DWORD CompileArrayDimensions(CXCompileSession *pSession, CNod *pFirst)
{
    DWORD n = 0;
    for (CNod *pCell = pFirst; pCell && pCell->pChild1; pCell = pCell->pChild2) {
        CNod *pDimension = pCell->pChild1;
        if (n == ARRAY_DIMENSION_LIMIT) {
            pSession->ReportError(MSG_TOO_MANY_DIMENSIONS, POSITION_FORM_FULL, PositionOf(pDimension), u"10");
            return 0;
        }
        WORD wType = 0;
        pSession->EvaluateExpression(pDimension, nullptr, &wType, nullptr, 0);
        CompileExpression(pSession, pDimension, 0);
        if (!bDimensionType(wType)) {
            pSession->ReportError(MSG_DIMENSION_NOT_INTEGER, POSITION_FORM_FULL, PositionOf(pDimension));
            return 0;
        }
        ++n;
    }
    return n;
}
