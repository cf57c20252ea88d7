/*
 * What the scanner's tests share: a parser context over a source behind the dynamic-unit
 * marker, a small reserved-word table in place of the service object's, and the tokens
 * scanned, each with its code, text and span.
 */
#ifndef KP_COMPILER_TESTS_SCANNERHARNESS_H
#define KP_COMPILER_TESTS_SCANNERHARNESS_H

#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "frontend/Utf8Units.h"
#include "frontend/WordList.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace kptest {

/* A few reserved words, compared without case, as the keyword table answers them. */
inline int TestReservedCode(const void *, const WCHAR *pszWord)
{
    static const struct {
        const WCHAR *pszWord;
        int nCode;
    } astWords[] = {
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", tok::UNIT_DYNAMIC},
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_", tok::UNIT_EDITOR},
        {u"POUR", tok::FOR}, {u"FOR", tok::FOR}, {u"FIN", tok::END}, {u"END", tok::END},
        {u"est", tok::IS}, {u"is", tok::IS}, {u"SI", tok::IF}, {u"IF", tok::IF},
        {u"A", tok::TO}, {u"TO", tok::TO}, {u"une", tok::A_AN}, {u"des", tok::A_AN},
        {u"hérite", tok::INHERITS}, {u"inherits", tok::INHERITS}, {u"entier", tok::ENTIER},
        {u"ALORS", tok::THEN}, {u"TOUT", tok::ALL},
    };
    for (const auto &entry : astWords)
        if (_wcsicmp(entry.pszWord, pszWord) == 0)
            return entry.nCode;
    return 0;
}

struct STToken {
    int nCode;
    std::string sText;
    DWORD dwFirstLine, dwFirstColumn, dwLastLine, dwLastColumn;
};

inline std::string Utf8(const WCHAR *psz)
{
    if (!psz)
        return std::string();
    size_t cb = 0;
    char *p = pszWideToUtf8(psz, std::char_traits<char16_t>::length(psz), &cb);
    std::string s(p ? p : "", p ? cb : 0);
    std::free(p);
    return s;
}

inline std::u16string Utf16(const std::string &s)
{
    size_t n = 0;
    WCHAR *p = pszUtf8ToWide(s.data(), s.size(), &n);
    std::u16string w(p, n);
    std::free(p);
    return w;
}

/* A context over a UTF-8 source behind the dynamic marker; after the marker line the line
 * position is reset as the grammar's first rule does. */
class CXScanHarness {
public:
    explicit CXScanHarness(const std::string &sSource, bool bWordLists = true)
    {
        m_context.SetKeywordTable(this, TestReservedCode);
        m_lists.SetKeywordTable(this, TestReservedCode);
        m_lists.Build(true);
        if (bWordLists)
            m_context.SetWordLists(&m_lists);
        const std::u16string w = Utf16(sSource);
        m_context.SetSourceText(w.c_str(), int(w.size()), u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_");
        m_nMarker = m_context.Scan();
        m_nMarkerEol = m_context.Scan();
        m_context.ResetLinePosition();
    }

    CXParserContext &Context() { return m_context; }
    CXWordLists &Lists() { return m_lists; }
    int nMarker() const { return m_nMarker; }
    int nMarkerEol() const { return m_nMarkerEol; }

    STToken Next()
    {
        m_context.StoreNode(nullptr);
        const int nCode = m_context.Scan();
        const STTokenLocation &l = m_context.TokenLocation();
        STToken t{nCode, "", l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn};
        const CNod *pNode = m_context.pTokenValue();
        if (pNode && pNode->pLeaf && pNode->pLeaf->pszText)
            t.sText = Utf8(pNode->pLeaf->pszText);
        else if (nCode)
            t.sText.assign(m_context.pszTokenText(), m_context.nTokenLength());
        return t;
    }

    /* Every token up to the end (at most nLimit). */
    std::vector<STToken> All(size_t nLimit = 100000)
    {
        std::vector<STToken> v;
        for (size_t i = 0; i < nLimit; i++) {
            STToken t = Next();
            if (t.nCode == 0)
                break;
            v.push_back(t);
        }
        return v;
    }

private:
    CXWordLists m_lists;
    CXParserContext m_context;
    int m_nMarker = 0;
    int m_nMarkerEol = 0;
};

} // namespace kptest

#endif /* KP_COMPILER_TESTS_SCANNERHARNESS_H */
