/*
 * Finder-pattern search of the QR detector (see FinderPatternFinder.h).
 */
#include "qr/FinderPatternFinder.h"

#include "qr/QrReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Scans rows of the picture for five runs that fit a finder pattern and turns the hits into three
// ordered centres. Find keeps the run lengths; a hit that passes RatioOk goes to CheckCentre,
// which measures it again down the column and then along the row before it joins m_candidates.
// Once two candidates are confirmed, RowSkip allows one jump at most, and from then on
// MultiplyConfirmed decides whether the scan may stop. SelectBest works on a copy of the pool.
// Find clears neither m_candidates nor m_bHasSkipped, so a second call on the same object adds to
// the first one's pool.
float CentreFromEnd(const int *pRuns, int nEnd)
{
    // nEnd is the first pixel after the fifth run. Runs 2, 2, 6, 2, 2 ending before column 24 put
    // the middle run on 14 to 19, and 24 - 2 - 2 - 3 gives 17.
    return float(nEnd - pRuns[4] - pRuns[3]) - float(pRuns[2]) / 2.0f;
}

int Total(const int *pRuns)
{
    return pRuns[0] + pRuns[1] + pRuns[2] + pRuns[3] + pRuns[4];
}

/* A difference truncated toward zero, then made positive. */
int TruncAbs(float f)
{
    // The cast drops the fraction, so a difference of -0.9 counts as 0.
    return std::abs(int(f));
}

double Distance(const STFinderCandidate &a, const STFinderCandidate &b)
{
    const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y);
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

bool CXFinderPatternFinder::RatioOk(const int *pRuns)
{
    long long nTotal = 0;
    for (int i = 0; i < 5; ++i) {
        if (pRuns[i] <= 0)
            return false;
        nTotal += pRuns[i];
    }
    // Five runs shorter than seven pixels in all would make a module less than one pixel wide.
    if (nTotal < 7)
        return false;
    // Fixed point in 1/256 pixel: m is one module, v half of one. For a total of 14 they are 512
    // and 256, so an outer run of 1 is off by 256 and fails, and the middle run must lie strictly
    // between 3 and 9.
    const long long m = nTotal * 256 / 7, v = nTotal * 256 / 14;
    return std::llabs(m - pRuns[0] * 256LL) < v && std::llabs(m - pRuns[1] * 256LL) < v &&
           std::llabs(3 * m - pRuns[2] * 256LL) < 3 * v && std::llabs(m - pRuns[3] * 256LL) < v &&
           std::llabs(m - pRuns[4] * 256LL) < v;
}

/* Counts black-white-black-white-black along the column through (column, start row): the
 * centre row of the pattern, or NaN when the runs do not make one. */
float CXFinderPatternFinder::CrossCheckVertical(int nStartRow, int nColumn, int nLimit, int nTotal) const
{
    const int nHeight = m_image.Height();
    int runs[5] = {0, 0, 0, 0, 0};
    int y = nStartRow;
    while (y >= 0 && m_image.Get(nColumn, y)) {
        ++runs[2];
        --y;
    }
    // The middle square reached the top edge, so there is no white ring above it.
    if (y < 0)
        return NAN;
    while (y >= 0 && !m_image.Get(nColumn, y) && runs[1] <= nLimit) {
        ++runs[1];
        --y;
    }
    if (y < 0 || runs[1] > nLimit)
        return NAN;
    while (y >= 0 && m_image.Get(nColumn, y) && runs[0] <= nLimit) {
        ++runs[0];
        --y;
    }
    // Running off the top is allowed here, as the outer ring may touch the edge of the picture.
    if (runs[0] > nLimit)
        return NAN;

    // The upward walk has already counted the start row, so the downward one begins below it.
    y = nStartRow + 1;
    while (y < nHeight && m_image.Get(nColumn, y)) {
        ++runs[2];
        ++y;
    }
    if (y == nHeight)
        return NAN;
    while (y < nHeight && !m_image.Get(nColumn, y) && runs[3] < nLimit) {
        ++runs[3];
        ++y;
    }
    if (y == nHeight || runs[3] >= nLimit)
        return NAN;
    while (y < nHeight && m_image.Get(nColumn, y) && runs[4] < nLimit) {
        ++runs[4];
        ++y;
    }
    if (runs[4] >= nLimit)
        return NAN;
    // The column may differ from the row's total by less than 40 percent: with 14, a difference of
    // 5 passes (25 < 28) and 6 fails.
    if (5 * std::abs(Total(runs) - nTotal) >= 2 * nTotal || !RatioOk(runs))
        return NAN;
    return CentreFromEnd(runs, y);
}

// Walks the row as CrossCheckVertical walks the column, but accepts less than 20 percent
// difference in the total: with 14, a difference of 2 passes (10 < 14) and 3 fails.
float CXFinderPatternFinder::CrossCheckHorizontal(int nStartColumn, int nRow, int nLimit, int nTotal) const
{
    const int nWidth = m_image.Width();
    int runs[5] = {0, 0, 0, 0, 0};
    int x = nStartColumn;
    while (x >= 0 && m_image.Get(x, nRow)) {
        ++runs[2];
        --x;
    }
    if (x < 0)
        return NAN;
    while (x >= 0 && !m_image.Get(x, nRow) && runs[1] <= nLimit) {
        ++runs[1];
        --x;
    }
    if (x < 0 || runs[1] > nLimit)
        return NAN;
    while (x >= 0 && m_image.Get(x, nRow) && runs[0] <= nLimit) {
        ++runs[0];
        --x;
    }
    if (runs[0] > nLimit)
        return NAN;

    x = nStartColumn + 1;
    while (x < nWidth && m_image.Get(x, nRow)) {
        ++runs[2];
        ++x;
    }
    if (x == nWidth)
        return NAN;
    while (x < nWidth && !m_image.Get(x, nRow) && runs[3] < nLimit) {
        ++runs[3];
        ++x;
    }
    if (x == nWidth || runs[3] >= nLimit)
        return NAN;
    while (x < nWidth && m_image.Get(x, nRow) && runs[4] < nLimit) {
        ++runs[4];
        ++x;
    }
    if (runs[4] >= nLimit)
        return NAN;
    if (5 * std::abs(Total(runs) - nTotal) >= nTotal || !RatioOk(runs))
        return NAN;
    return CentreFromEnd(runs, x);
}

// The scanned row may cut the pattern off its centre, so the column check finds the true centre
// row first and the row check then measures the column again on that row. NaN from either one
// drops the hit.
bool CXFinderPatternFinder::CheckCentre(const int *pRuns, int nRow, int nEndColumn)
{
    const int nTotal = Total(pRuns);
    float cx = CentreFromEnd(pRuns, nEndColumn);
    const float cy = CrossCheckVertical(nRow, int(cx), pRuns[2], nTotal);
    if (std::isnan(cy))
        return false;
    cx = CrossCheckHorizontal(int(cx), int(cy), pRuns[2], nTotal);
    if (std::isnan(cx))
        return false;
    const float fEstimate = float(nTotal) / 7.0f;
    for (STFinderCandidate &c : m_candidates) {
        // Truncation widens the match: with a module estimate of 3.0, a centre 3.9 pixels away
        // counts as 3 and still belongs to this candidate.
        if (float(TruncAbs(cy - c.y)) > fEstimate || float(TruncAbs(cx - c.x)) > fEstimate)
            continue;
        const float fDiff = float(TruncAbs(fEstimate - c.fModuleSize));
        if (fDiff <= 1.0f || fDiff / c.fModuleSize <= 1.0f) {
            // Only the count changes; the position and module size stay those of the first
            // sighting.
            ++c.nCount;
            return true;
        }
    }
    m_candidates.push_back({cx, cy, fEstimate, 1});
    return true;
}

// Estimates how many rows can be passed over once two centres are confirmed. If these are the two
// upper corners, the third lies about as far below them as they are apart; half of the horizontal
// less the vertical distance is a cautious part of that. Centres (20, 20) and (100, 22) give (80 -
// 2) / 2 = 39.
int CXFinderPatternFinder::RowSkip()
{
    if (m_candidates.size() < 2)
        return 0;
    const STFinderCandidate *pFirst = nullptr;
    for (const STFinderCandidate &c : m_candidates) {
        if (c.nCount < 2)
            continue;
        if (pFirst == nullptr) {
            pFirst = &c;
            continue;
        }
        m_bHasSkipped = true;
        return (TruncAbs(pFirst->x - c.x) - TruncAbs(pFirst->y - c.y)) / 2;
    }
    return 0;
}

/* Whether three centres can be the corners of one symbol: the two sides meeting opposite the
 * longest one are about equally long and about square, even when the picture is skewed. */
bool PlausibleCorners(const STFinderCandidate &p, const STFinderCandidate &q, const STFinderCandidate &r)
{
    const STFinderCandidate *apCorner[3] = {&p, &q, &r};
    // aSides[i] is the side opposite apCorner[i], so the index of the longest side is also that of
    // the right-angle corner.
    const double aSides[3] = {Distance(q, r), Distance(p, r), Distance(p, q)};
    int nTop = 0;
    for (int i = 1; i < 3; ++i)
        if (aSides[i] > aSides[nTop])
            nTop = i;
    const STFinderCandidate &b = *apCorner[nTop], &a = *apCorner[(nTop + 1) % 3], &c = *apCorner[(nTop + 2) % 3];
    const double ax = double(a.x) - b.x, ay = double(a.y) - b.y, cx = double(c.x) - b.x, cy = double(c.y) - b.y;
    const double la = std::sqrt(ax * ax + ay * ay), lc = std::sqrt(cx * cx + cy * cy);
    // Two centres on the same spot would make the divisions below divide by zero.
    if (la <= 0.0 || lc <= 0.0)
        return false;
    // The ratio allows one side to be about 1.43 times the other; the cosine limit allows angles
    // from about 75.5 to 104.5 degrees.
    const double fRatio = la / lc, fCosine = (ax * cx + ay * cy) / (la * lc);
    return fRatio > 0.7 && fRatio < 1.0 / 0.7 && std::fabs(fCosine) < 0.25;
}

bool CXFinderPatternFinder::MultiplyConfirmed() const
{
    int nConfirmed = 0;
    float fSum = 0.0f;
    std::vector<const STFinderCandidate *> confirmed;
    for (const STFinderCandidate &c : m_candidates)
        if (c.nCount >= 2) {
            ++nConfirmed;
            fSum += c.fModuleSize;
            confirmed.push_back(&c);
        }
    if (nConfirmed < 3)
        return false;
    /* Three confirmed centres that cannot be one symbol's corners (a pattern in the data) do
     * not end the scan: the real corner may lie further down. */
    if (nConfirmed == 3 && !PlausibleCorners(*confirmed[0], *confirmed[1], *confirmed[2]))
        return false;
    /* The sizes are compared unrounded: truncated differences would call any sizes within a
     * pixel of each other equal, and end the scan on a false candidate in the data. */
    const float fAverage = fSum / float(m_candidates.size());
    float fDeviation = 0.0f;
    for (const STFinderCandidate &c : m_candidates)
        fDeviation += std::fabs(c.fModuleSize - fAverage);
    // With just three candidates of 4.0, 4.0 and 4.3, the average is 4.1 and the deviations add up
    // to 0.4, within the limit of 0.615.
    return fDeviation <= 0.05f * fSum;
}

int CXFinderPatternFinder::Find(STFinderCandidate *pPatterns)
{
    const int nWidth = m_image.Width(), nHeight = m_image.Height();
    // A height of 1000 gives a step of 10; pictures lower than 380 rows use the minimum of 3.
    int nStep = std::max(3, (3 * nHeight) / 285);
    bool bDone = false;
    for (int y = nStep - 1; y < nHeight && !bDone; y += nStep) {
        int runs[5] = {0, 0, 0, 0, 0};
        int nState = 0;
        for (int x = 0; x < nWidth; ++x) {
            if (m_image.Get(x, y)) {
                // Even states count black runs and odd ones white, so a black pixel in an odd
                // state opens the next run.
                if (nState & 1)
                    ++nState;
                ++runs[nState];
                continue;
            }
            if (!(nState & 1)) {
                if (nState != 4) {
                    // A row that starts white comes here with runs[0] still 0, which RatioOk
                    // refuses until the shift below moves it out.
                    ++nState;
                    ++runs[nState];
                    continue;
                }
                if (RatioOk(runs) && CheckCentre(runs, y, x)) {
                    // Near a pattern every second row is read, so that its centre is met again and
                    // confirmed.
                    nStep = 2;
                    if (m_bHasSkipped) {
                        bDone = MultiplyConfirmed();
                    } else {
                        const int nSkip = RowSkip();
                        if (nSkip > runs[2]) {
                            // The loop adds nStep again, so the net move is nSkip - runs[2]: from
                            // row 20 with a skip of 39 and a middle run of 6, the scan resumes at
                            // row 53. Setting x to the last column ends this row.
                            y += nSkip - runs[2] - nStep;
                            x = nWidth - 1;
                        }
                    }
                    nState = 0;
                    std::fill(runs, runs + 5, 0);
                } else {
                    // The last three runs may begin another pattern, so they become the first
                    // three, and the current white pixel starts the fourth.
                    runs[0] = runs[2];
                    runs[1] = runs[3];
                    runs[2] = runs[4];
                    runs[3] = 1;
                    runs[4] = 0;
                    nState = 3;
                }
                continue;
            }
            ++runs[nState];
        }
        // A pattern touching the right edge has no white pixel to close it, so it is tested here.
        // After a reset or a shift with no further black run, runs[4] is 0 and the test fails.
        if (RatioOk(runs) && CheckCentre(runs, y, nWidth)) {
            // RatioOk has shown this run to be positive, so the scan still moves forward.
            nStep = runs[0];
            if (m_bHasSkipped)
                bDone = MultiplyConfirmed();
        }
    }
    return SelectBest(m_candidates, pPatterns);
}

// Narrows the candidates in stages (module size, exact right angle, confirmations), each skipped
// once three are left, then orders the three.
int CXFinderPatternFinder::SelectBest(std::vector<STFinderCandidate> candidates, STFinderCandidate *pPatterns)
{
    if (candidates.size() < 3)
        return QR_NOT_FOUND;
    if (candidates.size() > 3) {
        float fSum = 0.0f, fSquares = 0.0f;
        for (const STFinderCandidate &c : candidates) {
            fSum += c.fModuleSize;
            fSquares += c.fModuleSize * c.fModuleSize;
        }
        const float fAverage = fSum / float(candidates.size());
        // Rounding can push the variance slightly below 0, and its root would be NaN.
        const float fDeviation =
            std::sqrt(std::max(0.0f, fSquares / float(candidates.size()) - fAverage * fAverage));
        // The worst sizes come first, so they are the ones erased before the count falls to three.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [fAverage](const STFinderCandidate &a, const STFinderCandidate &b) {
                             return TruncAbs(a.fModuleSize - fAverage) > TruncAbs(b.fModuleSize - fAverage);
                         });
        // With an average of 4 and little spread the limit is 0.8: a size of 4.9 truncates to a
        // difference of 0 and stays, 5.0 gives 1 and goes.
        const float fLimit = std::max(0.2f * fAverage, fDeviation);
        for (size_t i = 0; i < candidates.size() && candidates.size() > 3;) {
            if (float(TruncAbs(candidates[i].fModuleSize - fAverage)) > fLimit)
                candidates.erase(candidates.begin() + long(i));
            else
                ++i;
        }
    }
    if (candidates.size() > 3) {
        /* A painted, unrotated symbol: three centres on an exact right angle. */
        for (size_t p = 0; p < candidates.size(); ++p) {
            /* Of several partners on the same line, the most often confirmed (the first on
             * ties): a pattern met once in the data must not displace a corner. */
            const size_t nNone = candidates.size();
            size_t nSameX = nNone, nSameY = nNone;
            for (size_t q = 0; q < candidates.size(); ++q) {
                if (q == p)
                    continue;
                if (candidates[q].x == candidates[p].x) {
                    if (nSameX == nNone || candidates[q].nCount > candidates[nSameX].nCount)
                        nSameX = q;
                } else if (candidates[q].y == candidates[p].y) {
                    if (nSameY == nNone || candidates[q].nCount > candidates[nSameY].nCount)
                        nSameY = q;
                }
            }
            if (nSameX < candidates.size() && nSameY < candidates.size()) {
                // Candidate p is the right-angle corner, sharing a column with one partner and a
                // row with the other. The braces copy all three before the assignment replaces the
                // vector.
                candidates = {candidates[p], candidates[nSameX], candidates[nSameY]};
                break;
            }
        }
    }
    if (candidates.size() > 3) {
        float fSum = 0.0f;
        for (const STFinderCandidate &c : candidates)
            fSum += c.fModuleSize;
        const float fAverage = fSum / float(candidates.size());
        std::stable_sort(candidates.begin(), candidates.end(),
                         [fAverage](const STFinderCandidate &a, const STFinderCandidate &b) {
                             if (a.nCount != b.nCount)
                                 return a.nCount > b.nCount;
                             return TruncAbs(a.fModuleSize - fAverage) < TruncAbs(b.fModuleSize - fAverage);
                         });
        candidates.resize(3);
    }

    /* The top-left pattern sits opposite the longest side. */
    const double d01 = Distance(candidates[0], candidates[1]);
    const double d12 = Distance(candidates[1], candidates[2]);
    const double d02 = Distance(candidates[0], candidates[2]);
    STFinderCandidate a, b, c;
    if (d12 >= d01 && d12 >= d02) {
        b = candidates[0], a = candidates[1], c = candidates[2];
    } else if (d02 >= d12 && d02 >= d01) {
        b = candidates[1], a = candidates[0], c = candidates[2];
    } else {
        b = candidates[2], a = candidates[0], c = candidates[1];
    }
    // The cross product tells the two outer corners apart, with y growing downward. For b (0, 0),
    // a (0, 10) and c (10, 0) it is 100 and the order stands; with a and c exchanged it is -100
    // and they are swapped.
    if ((c.x - b.x) * (a.y - b.y) - (c.y - b.y) * (a.x - b.x) < 0.0f)
        std::swap(a, c);
    pPatterns[0] = a;
    pPatterns[1] = b;
    pPatterns[2] = c;
    return 0;
}
