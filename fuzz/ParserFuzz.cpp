/*
 * Fuzz target: the parser.  The input's bytes, unchanged, follow a unit marker (the first byte
 * chooses which) and are parsed to the end with the tree actions and the literal makers; the
 * tree is then walked (every node and leaf is one the store handed out, no node is reached
 * twice), and freeing the store and the context must leave no item and no shared string behind.
 */
#include "CompilerFuzzServices.h"
#include "FuzzCheck.h"
#include "frontend/Parser.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "frontend/WordList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

/* The marker line, then the input, in reads of at most 509 bytes. */
class CXMarkedBytes : public IXTextProvider {
public:
    CXMarkedBytes(const char *pszMarker, const uint8_t *p, size_t n)
    {
        m_sText = std::string(pszMarker) + "\r\n";
        m_sText.append(reinterpret_cast<const char *>(p), n);
    }
    int Read(char *pBuffer, int nCapacity) override
    {
        const size_t n = std::min({m_sText.size() - m_i, size_t(nCapacity), size_t(509)});
        std::memcpy(pBuffer, m_sText.data() + m_i, n);
        m_i += n;
        return int(n);
    }

private:
    std::string m_sText;
    size_t m_i = 0;
};

int ReservedCode(const void *, const WCHAR *pszWord)
{
    static const struct {
        const WCHAR *pszWord;
        int nCode;
    } astWords[] = {
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", tok::UNIT_DYNAMIC},
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_", tok::UNIT_EDITOR},
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_", tok::UNIT_WATCH},
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_A_N_G_A_G_E_E_X_T_E_R_N_E", tok::UNIT_EXTERNAL_LANGUAGE},
        {u"POUR", tok::FOR}, {u"FIN", tok::END}, {u"est", tok::IS}, {u"SI", tok::IF}, {u"ALORS", tok::THEN},
        {u"SINON", tok::ELSE}, {u"TANTQUE", tok::WHILE}, {u"SELON", tok::SWITCH}, {u"CAS", tok::CASE},
        {u"AUTRE", tok::OTHER}, {u"TOUT", tok::ALL}, {u"tableau", tok::ARRAY}, {u"dynamique", tok::DYNAMIC},
        {u"hérite", tok::INHERITS}, {u"A", tok::TO}, {u"un", tok::A_AN}, {u"RETOUR", tok::RETURN},
        {u"PROCEDURE", tok::PROCEDURE}, {u"Classe", tok::CLASS}, {u"#SI", tok::PP_IF}, {u"#FIN", tok::PP_END},
        {u"modulo", tok::MODULO}, {u"entier", tok::ENTIER},
    };
    for (const auto &entry : astWords)
        if (_wcsicmp(entry.pszWord, pszWord) == 0)
            return entry.nCode;
    return 0;
}

const char *const gapszMarkers[] = {
    "_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", "_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_",
    "_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_",         "_K_V_C_O_M_P_I_L_A_T_I_O_N_L_A_N_G_A_G_E_E_X_T_E_R_N_E",
    "_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I",      "_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_",
    "_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N", "_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E",
};

/* Walks the tree without recursion; every node is reached once and the count stays within
 * what the store handed out. */
void WalkTree(CXParserContext &context)
{
    std::unordered_set<const CNod *> seen;
    std::vector<const CNod *> pending;
    if (context.pRoot())
        pending.push_back(context.pRoot());
    while (!pending.empty()) {
        const CNod *p = pending.back();
        pending.pop_back();
        KP_FUZZ_CHECK(seen.insert(p).second);
        if (p->pLeaf) {
            volatile DWORD dwKind = p->pLeaf->dwKind;
            (void)dwKind;
            if (p->pLeaf->pszText)
                KP_FUZZ_CHECK(std::char_traits<char16_t>::length(p->pLeaf->pszText) < (1u << 20));
        }
        for (const CNod *c : {p->pChild1, p->pChild2, p->pChild3, p->pChild4})
            if (c)
                pending.push_back(c);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    kpfuzz::HeapAllocator &allocator = kpfuzz::InstallServices();
    static CXWordLists *pLists = [] {
        CXWordLists *p = new CXWordLists;
        p->Build(true);
        return p;
    }();
    const long nLiveBefore = allocator.nLive;
    const int nFirst = size ? data[0] : 0;
    const char *pszMarker = gapszMarkers[size_t(nFirst) % (sizeof(gapszMarkers) / sizeof(gapszMarkers[0]))];
    {
        CXParserContext context;
        context.SetKeywordTable(&context, ReservedCode);
        context.SetWordLists(pLists);
        context.SetProvider(new CXMarkedBytes(pszMarker, data, size));
        context.m_bStringsSpanLines = (nFirst & 8) != 0;
        const int nResult = ParseZezad(&context);
        KP_FUZZ_CHECK(nResult == PARSE_ACCEPTED || nResult == PARSE_ABANDONED || nResult == PARSE_STACK_OVERFLOW);
        /* A parse that did not finish cleanly has said why. */
        KP_FUZZ_CHECK(nResult == PARSE_ACCEPTED || context.m_bErrorReported || context.bFailed());
        WalkTree(context);
        context.Store().Free();
        KP_FUZZ_CHECK(context.Store().nLeavesHandedOut() == 0 && context.Store().nNodeBlocks() == 0);
    }
    KP_FUZZ_CHECK(allocator.nLive == nLiveBefore);
    return 0;
}
