/*
 * CXValueWordArray: an array of values with one word beside each, as the component's support
 * build keeps them.  The test-set file's current record uses it: each value read from the
 * database context sits beside a mark that says it was read.  Values are made untyped and
 * destroyed with the array (or when it is cleared or shrunk by a new Create).
 */
#ifndef KP_TESTRUNNER_VALUEWORDARRAY_H
#define KP_TESTRUNNER_VALUEWORDARRAY_H

#include "VmValue.h"

#include <vector>

class CXValueWordArray {
public:
    CXValueWordArray() = default;
    ~CXValueWordArray() { Clear(); }
    CXValueWordArray(const CXValueWordArray &) = delete;
    CXValueWordArray &operator=(const CXValueWordArray &) = delete;

    /* Empties the array and makes n untyped values, words 0; false when the heap refuses
     * (the array is then empty). */
    bool Create(size_t n);
    /* Adds nStep untyped values at the end; false when the heap refuses (the values made
     * before stay). */
    bool Grow(size_t nStep);
    /* Grows to at least n values. */
    bool GrowTo(size_t n);
    /* Every value destroyed. */
    void Clear();

    size_t Count() const { return m_values.size(); }
    CXVmValue *Value(size_t i) const { return i < m_values.size() ? m_values[i] : nullptr; }
    DWORD Word(size_t i) const { return i < m_words.size() ? m_words[i] : 0; }
    void SetWord(size_t i, DWORD dw)
    {
        if (i < m_words.size())
            m_words[i] = dw;
    }

private:
    std::vector<CXVmValue *> m_values;
    std::vector<DWORD> m_words;
};

#endif /* KP_TESTRUNNER_VALUEWORDARRAY_H */
