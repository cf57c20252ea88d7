/*
 * The reserved-word answers of one parse (see ReservedWordMemo.h).
 */
#include "frontend/ReservedWordMemo.h"

#include <cstdlib>
#include <cstring>

CXReservedWordMemo::~CXReservedWordMemo()
{
    std::free(m_pSlots);
    std::free(m_pTexts);
    std::free(m_pAsciiSlots);
}

uint32_t CXReservedWordMemo::nHash(const WCHAR *pszWord, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ uint32_t(pszWord[i])) * 16777619u;
    return h;
}

bool CXReservedWordMemo::bFind(const WCHAR *pszWord, size_t n, uint32_t nHash, int *pnCode) const
{
    if (!m_nSlots)
        return false;
    const size_t nMask = m_nSlots - 1;
    for (size_t i = nHash & nMask;; i = (i + 1) & nMask) {
        const STSlot &slot = m_pSlots[i];
        if (slot.nLength == 0)
            return false;
        if (slot.nHash == nHash && slot.nLength == n &&
            std::memcmp(m_pTexts + slot.nOffset, pszWord, n * sizeof(WCHAR)) == 0) {
            *pnCode = slot.nCode;
            return true;
        }
    }
}

namespace {

/* A table of nNew slots (a power of two) holding the used slots of the old one, each at the
 * first free index from the one nHome gives it; null when the heap refuses. */
template <class TSlot, class FHome>
TSlot *pRehashed(const TSlot *pOld, size_t nOld, size_t nNew, FHome nHome)
{
    auto *pSlots = static_cast<TSlot *>(std::calloc(nNew, sizeof(TSlot)));
    if (!pSlots)
        return nullptr;
    for (size_t j = 0; j < nOld; j++) {
        const TSlot &slot = pOld[j];
        if (slot.nLength == 0)
            continue;
        size_t i = nHome(slot);
        while (pSlots[i].nLength != 0)
            i = (i + 1) & (nNew - 1);
        pSlots[i] = slot;
    }
    return pSlots;
}

} // namespace

bool CXReservedWordMemo::bGrowSlots()
{
    const size_t nSlots = m_nSlots ? m_nSlots * 2 : 1024;
    STSlot *pSlots = pRehashed(m_pSlots, m_nSlots, nSlots, [nSlots](const STSlot &slot) { return slot.nHash & (nSlots - 1); });
    if (!pSlots)
        return false;
    std::free(m_pSlots);
    m_pSlots = pSlots;
    m_nSlots = nSlots;
    return true;
}

void CXReservedWordMemo::Add(const WCHAR *pszWord, size_t n, uint32_t nHash, int nCode)
{
    if (n == 0 || n > MAX_UNITS || m_nEntries >= MAX_ENTRIES)
        return;
    /* At most half the slots in use, so that a probe ends soon at a free one. */
    if ((m_nEntries + 1) * 2 > m_nSlots && !bGrowSlots())
        return;
    if (m_nTextUnits + n > m_nTextCapacity) {
        const size_t nCapacity = m_nTextCapacity ? m_nTextCapacity * 2 : 8192;
        auto *pTexts = static_cast<WCHAR *>(std::realloc(m_pTexts, nCapacity * sizeof(WCHAR)));
        if (!pTexts)
            return;
        m_pTexts = pTexts;
        m_nTextCapacity = nCapacity;
    }
    std::memcpy(m_pTexts + m_nTextUnits, pszWord, n * sizeof(WCHAR));
    size_t i = nHash & (m_nSlots - 1);
    while (m_pSlots[i].nLength != 0)
        i = (i + 1) & (m_nSlots - 1);
    m_pSlots[i] = STSlot{nHash, uint32_t(m_nTextUnits), uint16_t(n), int32_t(nCode)};
    m_nTextUnits += n;
    m_nEntries++;
}

bool CXReservedWordMemo::bGrowAsciiSlots()
{
    const size_t nSlots = m_nAsciiSlots ? m_nAsciiSlots * 2 : 1024;
    unsigned nShift = 64;
    for (size_t n = nSlots; n > 1; n >>= 1)
        nShift--;
    STAsciiSlot *pSlots =
        pRehashed(m_pAsciiSlots, m_nAsciiSlots, nSlots, [nShift](const STAsciiSlot &slot) { return slot.key.nSlot(nShift); });
    if (!pSlots)
        return false;
    std::free(m_pAsciiSlots);
    m_pAsciiSlots = pSlots;
    m_nAsciiSlots = nSlots;
    m_nAsciiShift = nShift;
    return true;
}

void CXReservedWordMemo::AddAscii(const char *pWord, size_t n, int nCode)
{
    if (n == 0 || n > MAX_ASCII_BYTES || m_nAsciiEntries >= MAX_ENTRIES)
        return;
    /* At most half the slots in use, as above. */
    if ((m_nAsciiEntries + 1) * 2 > m_nAsciiSlots && !bGrowAsciiSlots())
        return;
    STAsciiSlot slot;
    slot.key.Load(pWord, n);
    slot.nCode = int32_t(nCode);
    slot.nLength = uint32_t(n);
    size_t i = slot.key.nSlot(m_nAsciiShift);
    while (m_pAsciiSlots[i].nLength != 0)
        i = (i + 1) & (m_nAsciiSlots - 1);
    m_pAsciiSlots[i] = slot;
    m_nAsciiEntries++;
}

void CXReservedWordMemo::FollowTable(const void *pTable)
{
    m_pShapesTable = pTable;
    m_bShapesKnown = false;
    Clear();
}

void CXReservedWordMemo::Clear()
{
    /* The table or the text service may have changed since the last parse (the shapes of each
     * table built are kept by its stamp, so this is a copy). */
    if (m_pShapesTable)
        m_bShapesKnown = ReadAsciiKeyShapes(m_pShapesTable, &m_shapes) != 0;
    if (m_nEntries && m_pSlots)
        std::memset(m_pSlots, 0, m_nSlots * sizeof(STSlot));
    m_nEntries = 0;
    m_nTextUnits = 0;
    if (m_nAsciiEntries && m_pAsciiSlots)
        std::memset(m_pAsciiSlots, 0, m_nAsciiSlots * sizeof(STAsciiSlot));
    m_nAsciiEntries = 0;
}
