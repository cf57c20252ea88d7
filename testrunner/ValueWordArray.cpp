/*
 * Values with a word beside each (see ValueWordArray.h).
 */
#include "ValueWordArray.h"

#include <new>

// Keeps two vectors of equal length, heap-made values and their words, with Create and GrowTo both
// going through Grow and Clear undoing it all.
bool CXValueWordArray::Create(size_t n)
{
    Clear();
    return Grow(n);
}

bool CXValueWordArray::Grow(size_t nStep)
{
    const size_t nOld = m_values.size();
    try {
        // Both reservations come first, so neither push_back below can throw and lose a value or
        // leave the vectors uneven.
        m_values.reserve(nOld + nStep);
        m_words.reserve(nOld + nStep);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (size_t i = 0; i < nStep; ++i) {
        auto *pValue = new (std::nothrow) CXVmValue();
        if (!pValue)
            return false;
        CXVmValue::Init(pValue);
        m_values.push_back(pValue); /* room reserved above */
        m_words.push_back(0);
    }
    return true;
}

bool CXValueWordArray::GrowTo(size_t n)
{
    return n <= m_values.size() || Grow(n - m_values.size());
}

void CXValueWordArray::Clear()
{
    for (CXVmValue *pValue : m_values) {
        CXVmValue::Clear(pValue);
        delete pValue;
    }
    m_values.clear();
    m_words.clear();
}
