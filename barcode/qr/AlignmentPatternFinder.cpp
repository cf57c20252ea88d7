/*
 * Alignment-pattern search of the QR detector (see AlignmentPatternFinder.h).
 */
#include "qr/AlignmentPatternFinder.h"

#include <cmath>
#include <cstdlib>

namespace {

// nEnd is one past the last run, so stepping back over that run and half the middle one gives the
// centre: runs 4, 4, 4 ending at 30 give 30 - 4 - 2 = 24.
float CentreFromEnd(const int *pRuns, int nEnd)
{
    return float(nEnd - pRuns[2]) - float(pRuns[1]) / 2.0f;
}

} // namespace

bool CXAlignmentPatternFinder::RunsOk(const int *pRuns) const
{
    // Differences are cut to whole pixels before the comparison: with a module of 3.5 the limit is
    // 1.75, and a run of 5, off by 1.5, counts as off by 1 and passes.
    const float fMaxVariance = m_fModuleSize / 2.0f;
    for (int i = 0; i < 3; ++i)
        if (!(float(std::abs(int(m_fModuleSize - float(pRuns[i])))) < fMaxVariance))
            return false;
    return true;
}

// Counts the dark run upwards from the start row and the light run above it, then returns to
// extend the same dark run downwards and count the light run below. NAN means the column does not
// confirm the row's hit.
float CXAlignmentPatternFinder::CrossCheckVertical(int nStartRow, int nColumn, int nLimit, int nTotal) const
{
    const int nMaxRow = m_image.Height();
    int runs[3] = {0, 0, 0};
    int y = nStartRow;
    while (y >= 0 && m_image.Get(nColumn, y) && runs[1] <= nLimit) {
        ++runs[1];
        --y;
    }
    if (y < 0 || runs[1] > nLimit)
        return NAN;
    while (y >= 0 && !m_image.Get(nColumn, y) && runs[0] <= nLimit) {
        ++runs[0];
        --y;
    }
    if (runs[0] > nLimit)
        return NAN;
    y = nStartRow + 1;
    while (y < nMaxRow && m_image.Get(nColumn, y) && runs[1] <= nLimit) {
        ++runs[1];
        ++y;
    }
    if (y == nMaxRow || runs[1] > nLimit)
        return NAN;
    while (y < nMaxRow && !m_image.Get(nColumn, y) && runs[2] <= nLimit) {
        ++runs[2];
        ++y;
    }
    if (runs[2] > nLimit)
        return NAN;
    const int nFound = runs[0] + runs[1] + runs[2];
    // The column's total must be within 40 percent of the row's: against 12, a total of 16 passes
    // (20 < 24) and 17 fails (25).
    if (5 * std::abs(nFound - nTotal) >= 2 * nTotal || !RunsOk(runs))
        return NAN;
    return CentreFromEnd(runs, y);
}

bool CXAlignmentPatternFinder::CheckCentre(const int *pRuns, int nRow, int nEnd, STAlignmentCandidate *pFound)
{
    const int nTotal = pRuns[0] + pRuns[1] + pRuns[2];
    const float cx = CentreFromEnd(pRuns, nEnd);
    const float cy = CrossCheckVertical(nRow, int(cx), 2 * pRuns[1], nTotal);
    if (std::isnan(cy))
        return false;
    const float fEstimate = float(nTotal) / 3.0f;
    for (const STAlignmentCandidate &c : m_candidates) {
        if (float(std::abs(int(cy - c.y))) > fEstimate || float(std::abs(int(cx - c.x))) > fEstimate)
            continue;
        const float fDiff = float(std::abs(int(fEstimate - c.fModuleSize)));
        if (fDiff <= 1.0f || fDiff / c.fModuleSize <= 1.0f) {
            *pFound = {(cx + c.x) / 2.0f, (cy + c.y) / 2.0f, (fEstimate + c.fModuleSize) / 2.0f};
            return true;
        }
    }
    // A first sighting is only remembered; false keeps the scan going so that a later row can
    // confirm it.
    m_candidates.push_back({cx, cy, fEstimate});
    return false;
}

bool CXAlignmentPatternFinder::Find(STAlignmentCandidate *pFound)
{
    const int nRight = m_nLeft + m_nWidth;
    const int nMiddle = m_nTop + m_nHeight / 2;
    for (int i = 0; i < m_nHeight; ++i) {
        // Offsets from the middle run 0, -1, +1, -2, +2 and so on, visiting each row of the region
        // once.
        const int y = nMiddle + ((i & 1) == 0 ? (i + 1) / 2 : -((i + 1) / 2));
        if (y < 0 || y >= m_image.Height())
            continue;
        int runs[3] = {0, 0, 0};
        int x = m_nLeft;
        // Leading light pixels stay uncounted, as their run may have begun left of the region.
        while (x < nRight && !m_image.Get(x, y))
            ++x;
        int nState = 0;
        for (; x < nRight; ++x) {
            if (m_image.Get(x, y)) {
                if (nState == 1) {
                    ++runs[1];
                } else if (nState == 2) {
                    if (RunsOk(runs) && CheckCentre(runs, y, x, pFound))
                        return true;
                    // The light run that closed this triple also opens the next one.
                    runs[0] = runs[2];
                    runs[1] = 1;
                    runs[2] = 0;
                    nState = 1;
                } else {
                    ++runs[++nState];
                }
            } else {
                if (nState == 1)
                    ++nState;
                ++runs[nState];
            }
        }
        if (RunsOk(runs) && CheckCentre(runs, y, nRight, pFound))
            return true;
    }
    if (m_candidates.empty())
        return false;
    *pFound = m_candidates.front();
    return true;
}
