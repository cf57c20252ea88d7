/*
 * The service object's statistics operations: ResetStatistics turns the compile statistics on
 * with every counter 0; ShowStatistics shows the six counters in a message box, then turns them
 * off.  The counters themselves are the tree store's (freeing a tree adds to them).
 */
#include "frontend/CompilerProxy.h"

#include "frontend/TreeStore.h"

#include "kpcrt.h"

namespace {

const WCHAR kszStatisticsFormat[] =
    u"Nombre de compilations : %d\r\nNombre de CLeaf : %d\r\nNombre de CNod : %d\r\nNombre de CAny : %d\r\n"
    u"Nombre de chaines : %d\r\nTaille totale des chaines : %d";

} // namespace

void CXCompilerProxy::ResetStatistics() { ResetCompileStatistics(); }

void CXCompilerProxy::ShowStatistics()
{
    WCHAR szText[512];
    const STCompileStatistics &s = gstCompileStatistics;
    int n = _snwprintf(szText, 512, kszStatisticsFormat, s.nCompilations, s.nLeaves, s.nNodes, s.nValues, s.nStrings,
                       s.nStringLength);
    if (n < 0)
        szText[0] = 0;
    szText[511] = 0;
    MessageBoxW(nullptr, szText, u"Statistiques de compilation", MB_OK);
    StopCompileStatistics();
}
