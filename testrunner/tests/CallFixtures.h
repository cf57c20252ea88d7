/*
 * Fixtures of the language-function tests: the call a handler runs in (its Zezad context, the
 * errors it was given, a filler that fills values from a script or refuses at a position) and
 * argument lists built in the machine's argument forms (vmtestfunctions.h).
 */
#ifndef KP_TESTRUNNER_TESTS_CALLFIXTURES_H
#define KP_TESTRUNNER_TESTS_CALLFIXTURES_H

#include "VmValue.h"
#include "vmtestfunctions.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

/* Stands in for the machine's side of a call and logs what the handler does, in call order.
   SetError appends to errors and states together, but a refused fill appends to errors alone, so
   after a refusal the same index in the two vectors may belong to different events. */
class FakeCall final : public IXLanguageCall {
public:
    /* The context is kept as a bare pointer, with no reference taken or released: the test keeps
       it alive, and null is handed back as null. */
    explicit FakeCall(IXZezadRunContext *pContext = nullptr) : context(pContext) {}

    IXZezadRunContext *ZezadContext() override { return context; }
    void SetError(const STVmErrorRecord *pError) override
    {
        errors.push_back(pError->dwErrorId);
        states.push_back(pError->dwState);
    }
    int FillArgument(int nPosition, STVmValue *pValue) override
    {
        /* Logged before the refusal check, so a refused position appears in fills too. */
        fills.push_back({nPosition, unsigned(pValue->wType & VMTYPE_MASK)});
        if (nPosition == refuseAt) {
            errors.push_back(kRefusal);
            return 1;
        }
        /* Without a script the fill succeeds and leaves the value as it came. With one, the value
           must really be a CXVmValue, since the cast is unchecked. */
        if (fill)
            fill(nPosition, static_cast<CXVmValue *>(pValue));
        return 0;
    }

    static constexpr DWORD kRefusal = 777;
    struct Fill {
        int nPosition;
        unsigned nType;
    };
    IXZezadRunContext *context;
    std::vector<DWORD> errors;
    std::vector<DWORD> states;
    std::vector<Fill> fills;
    int refuseAt = 0;
    std::function<void(int, CXVmValue *)> fill;
};

/* Arguments in the machine's forms; Pointers() is what a handler receives. */
class Args {
public:
    Args &Int(int n)
    {
        STVmValue v{};
        v.wType = VMTYPE_INT32;
        /* Low byte first, whatever the host's order: 258 is stored as 02 01 00 00. */
        for (int i = 0; i < 4; ++i)
            v.abPayload[i] = BYTE(uint32_t(n) >> (8 * i));
        m_values.push_back(v);
        return *this;
    }
    Args &Text(const char16_t *psz)
    {
        m_texts.emplace_back(psz);
        STVmValue v{};
        v.wType = 0x7A;
        m_values.push_back(v);
        /* The index is kept, not an address, because a later push_back may move the values. Entry
           i here belongs to m_texts[i]: after Int(5).Text(u"a"), m_textAt is {1}. */
        m_textAt.push_back(m_values.size() - 1);
        return *this;
    }
    Args &Pointer(const void *p)
    {
        STVmValue v{};
        v.wType = LANGTYPE_WINDOW;
        /* Only the address is copied into the payload; the object it points to must outlive the
           handler's call. */
        std::memcpy(v.abPayload, &p, sizeof p);
        m_values.push_back(v);
        return *this;
    }
    STVmValue *const *Pointers()
    {
        /* Text addresses are filled in only now: while arguments are still being added, m_texts
           may reallocate, and a short string's characters can move with it. Adding an argument
           after this call may therefore leave the returned array stale, so call it again. */
        for (size_t i = 0; i < m_textAt.size(); ++i) {
            const char16_t *psz = m_texts[i].c_str();
            std::memcpy(m_values[m_textAt[i]].abPayload, &psz, sizeof psz);
        }
        m_pointers.clear();
        for (STVmValue &v : m_values)
            m_pointers.push_back(&v);
        return m_pointers.data();
    }

private:
    std::vector<STVmValue> m_values;
    std::vector<std::u16string> m_texts;
    std::vector<size_t> m_textAt;
    std::vector<STVmValue *> m_pointers;
};

class FakeRequest final : public IXParameterRequest {
public:
    FakeRequest(int nDesignation, int nIndex, std::u16string name = u"", int nCheck = 0)
        : m_nDesignation(nDesignation), m_nIndex(nIndex), m_name(std::move(name)), m_nCheck(nCheck)
    {
    }
    int Check() override { return m_nCheck; }
    int Designation() override { return m_nDesignation; }
    const WCHAR *Name() override { return m_name.c_str(); }
    int Index() override { return m_nIndex; }

private:
    int m_nDesignation, m_nIndex;
    std::u16string m_name;
    int m_nCheck;
};

/* Keeps the type and first payload word of what it was handed, or refuses. */
class FakeOutput final : public IXValueOutput {
public:
    int Take(const STVmValue *pValue) override
    {
        ++taken;
        type = pValue->wType & VMTYPE_MASK;
        std::memcpy(&word, pValue->abPayload, sizeof word);
        /* A refusing output has still counted and recorded the value, so a test can check what was
           offered. */
        return refuse;
    }
    int taken = 0;
    unsigned type = 0;
    uint32_t word = 0;
    int refuse = 0;
};

/* Gives a 32-bit integer (or a null one), or refuses. */
class FakeSource final : public IXValueSource {
public:
    explicit FakeSource(int n, bool bNull = false, int nRefuse = 0) : m_n(n), m_bNull(bNull), m_nRefuse(nRefuse) {}
    int Give(STVmValue *pValue) override
    {
        /* A refusal returns before the value is touched. */
        if (m_nRefuse)
            return m_nRefuse;
        auto *v = static_cast<CXVmValue *>(pValue);
        CXVmValue::SetType(v, VMTYPE_INT32, 0);
        DWORD dw = DWORD(m_n);
        v->pOps->SetFromNative(v, &dw);
        /* The flag is added to the type word, so the type bits stay readable beside it. */
        if (m_bNull)
            v->wType = WORD(v->wType | VMTYPE_NULL);
        return 0;
    }

private:
    int m_n;
    bool m_bNull;
    int m_nRefuse;
};

/* Values of the support library's classes. */
inline CXVmValue MakeInt(int n, bool bNull = false)
{
    CXVmValue v;
    CXVmValue::Init(&v);
    CXVmValue::SetType(&v, VMTYPE_INT32, 0);
    DWORD dw = DWORD(n);
    v.pOps->SetFromNative(&v, &dw);
    if (bNull)
        v.wType = WORD(v.wType | VMTYPE_NULL);
    return v;
}

/* The length cb is in bytes, not in characters or elements. */
inline CXVmValue MakeBytes(unsigned nType, const void *pData, DWORD cb)
{
    CXVmValue v;
    CXVmValue::Init(&v);
    CXVmValue::SetType(&v, nType, 0);
    v.pOps->SetFromData(&v, pData, cb);
    return v;
}

inline CXVmValue MakeText(const std::u16string &text)
{
    /* Two bytes per UTF-16 unit and no terminator: u"abc" passes 6 bytes, an empty text 0. */
    return MakeBytes(VMTYPE_TEXT, text.data(), DWORD(text.size() * 2));
}

#endif /* KP_TESTRUNNER_TESTS_CALLFIXTURES_H */
