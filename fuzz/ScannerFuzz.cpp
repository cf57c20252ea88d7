/*
 * Fuzz target: the scanner.  The input's bytes, unchanged (so malformed UTF-8 too), follow a
 * unit marker (the first byte chooses which) and are scanned to the end, delivered in pieces of varying size.  The
 * scan must end, every token's span must lie within the input's lines, every token text within
 * what was read, and freeing the tree store and the context must leave no item and no shared
 * string behind.
 */
#include "CompilerFuzzServices.h"
#include "FuzzCheck.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "frontend/WordList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

/* Raw bytes behind a marker line, in pieces whose size the input's first byte varies. */
class CXRawProvider : public IXTextProvider {
public:
    CXRawProvider(const char *pszMarker, const uint8_t *p, size_t n, int nStep) : m_p(p), m_n(n), m_nStep(nStep)
    {
        m_sHead = std::string(pszMarker) + "\r\n";
    }
    int Read(char *pBuffer, int nCapacity) override
    {
        int nPiece = 1 + (m_nStep * 131 + m_nCalls++ * 17) % 300;
        if (nPiece > nCapacity)
            nPiece = nCapacity;
        if (m_iHead < m_sHead.size()) {
            const size_t n = std::min(m_sHead.size() - m_iHead, size_t(nPiece));
            std::memcpy(pBuffer, m_sHead.data() + m_iHead, n);
            m_iHead += n;
            return int(n);
        }
        const size_t n = std::min(m_n - m_i, size_t(nPiece));
        std::memcpy(pBuffer, m_p + m_i, n);
        m_i += n;
        return int(n);
    }

private:
    std::string m_sHead;
    size_t m_iHead = 0;
    const uint8_t *m_p;
    size_t m_n;
    size_t m_i = 0;
    int m_nStep;
    int m_nCalls = 0;
};

int ReservedCode(const void *, const WCHAR *pszWord)
{
    static const struct {
        const WCHAR *pszWord;
        int nCode;
    } astWords[] = {
        {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_", tok::UNIT_DYNAMIC},
        {u"POUR", tok::FOR}, {u"FIN", tok::END}, {u"est", tok::IS}, {u"SI", tok::IF},
        {u"hérite", tok::INHERITS}, {u"A", tok::TO}, {u"un", tok::A_AN},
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
    size_t nLines = 0;
    for (size_t i = 0; i < size; i++)
        nLines += data[i] == '\n' || data[i] == '\r' ? 1 : 0;
    const int nStep = size ? data[0] : 0;
    /* One marker per input, chosen by its first byte, keeps the target fast; the corpus and
     * the mutations reach every marker. */
    const char *pszMarker = gapszMarkers[size_t(nStep) % (sizeof(gapszMarkers) / sizeof(gapszMarkers[0]))];
    {
        {
            CXParserContext context;
            context.SetKeywordTable(&context, ReservedCode);
            context.SetWordLists(pLists);
            context.SetProvider(new CXRawProvider(pszMarker, data, size, nStep));
            context.m_bStringsSpanLines = (nStep & 1) != 0;
            size_t nTokens = 0;
            for (;;) {
                const int nCode = context.Scan();
                if (nCode == 0)
                    break;
                KP_FUZZ_CHECK(++nTokens <= 2 * size + 16);
                KP_FUZZ_CHECK(bIsTerminalCode(nCode));
                const STTokenLocation &l = context.TokenLocation();
                KP_FUZZ_CHECK(l.dwFirstLine <= nLines + 3 && l.dwLastLine <= nLines + 3);
                KP_FUZZ_CHECK(context.nTokenLength() <= size + 64);
            }
            KP_FUZZ_CHECK(context.m_bEndOfInput || context.bFailed());
            context.Store().Free();
            KP_FUZZ_CHECK(context.Store().nLeavesHandedOut() == 0 && context.Store().nNodeBlocks() == 0);
        }
        KP_FUZZ_CHECK(allocator.nLive == nLiveBefore);
    }
    return 0;
}
