/*
 * Adding a text to an array of string handles only when it is not there yet.
 *
 * "Already there" means equal through the virtual machine's comparison ignoring case and
 * non-spacing marks, so that a list of names or addresses gathered from several sources keeps
 * one entry per name however it was spelt.  The newest elements are the likeliest duplicates,
 * so the search runs from the last element to the first.
 */
#include "PathSplit.h"

#include "TextCompare.h"

namespace {

/* The flag that asks for the test, and the comparison flags: ignore case and marks. */
constexpr DWORD kAddUniqueOnly = 1;
constexpr DWORD kCompareNoCaseNoMarks = 3;

} // namespace

int CXStringHandleArray::AddUnique(const WCHAR *pszText, DWORD dwFlags)
{
    if (dwFlags & kAddUniqueOnly) {
        const WCHAR *pszWanted = pszText != nullptr ? pszText : u"";
        for (int i = m_nCount - 1; i >= 0; --i) {
            if (nVmCompareStrings(m_pItems[i].pszText(), pszWanted, kCompareNoCaseNoMarks) == 0)
                return 0;
        }
    }
    return AppendText(pszText);
}
