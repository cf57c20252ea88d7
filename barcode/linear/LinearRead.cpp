/*
 * Reading a linear symbol back from a picture (pixels row after row, one 32-bit value each).
 *
 * The reader expects the clean, axis-aligned picture the library paints itself: the first
 * pixel is background, the first other colour met from the top left is the bar colour, and the
 * last pixel of that colour met from the bottom right closes the symbol.  The first bar's width
 * gives the module size, which must come out whole; one row halfway down is then sampled module
 * by module ("n" a bar, "b" a space) and cut into start, characters and stop by the
 * symbology's module counts.  With the option set, Code 128 names each pattern.
 *
 * Every read stays inside the array: the arguments are checked before the first pixel, and
 * every position is derived from bounds found inside it.
 */
#include "LinearSymbology.h"

#include "BarcodeObject.h"

#include <climits>
#include <string>

namespace {

std::u16string Widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

int CXLinearSymbology::ReadPixels(std::u16string *pText, const DWORD *pPixels, int nHeight, int nWidth, int nOption)
{
    pText->clear();
    if (!pPixels || nHeight < 1 || nWidth < 1 || int64_t(nHeight) * nWidth > INT_MAX)
        return Fail(BC_TOO_SMALL, MSG_TOO_SMALL);
    m_rcSymbol = {0, 0, nWidth, nHeight};
    m_nReadWidth = nWidth;
    const DWORD dwBackground = pPixels[0];
    const int64_t nCount = int64_t(nHeight) * nWidth;
    int64_t nFirst = -1;
    for (int64_t i = 0; i < nCount && nFirst < 0; ++i)
        if (pPixels[i] != dwBackground)
            nFirst = i;
    /* Bounds inclusive: left, top, right, bottom. */
    STBounds bounds = {0, 0, nWidth - 1, nHeight - 1};
    bool bFound = nFirst >= 0;
    if (bFound) {
        const DWORD dwBar = pPixels[nFirst];
        m_nBarColourSeen = int(dwBar);
        int64_t nLast = nFirst;
        for (int64_t i = nCount - 1; i >= nFirst; --i)
            if (pPixels[i] == dwBar) {
                nLast = i;
                break;
            }
        bounds = {int(nFirst % nWidth), int(nFirst / nWidth), int(nLast % nWidth), int(nLast / nWidth)};
        if (bounds.nRight == 0)
            bounds = {0, 0, nWidth - 1, nHeight - 1};
    } else {
        /* One colour throughout: there is no bar to measure. */
        m_nBarColourSeen = int(~dwBackground);
    }
    int nModule = 0;
    const int nCode = ReadMeasure(&nModule, pPixels, bounds);
    if (nCode != BC_OK)
        return nCode;
    m_nModule = nModule;
    return DecodeModules(pText, nOption, nModule, pPixels, bounds);
}

int CXLinearSymbology::CheckFirstBar(int *pnModule, const DWORD *pPixels, const STBounds &b)
{
    *pnModule = 0;
    const DWORD dwBar = DWORD(m_nBarColourSeen);
    const DWORD *pRow = pPixels + size_t(b.nTop) * size_t(m_nReadWidth);
    int nPixels = 0;
    int x = b.nLeft;
    while (x < m_nReadWidth && pRow[x] == dwBar) {
        ++nPixels;
        ++x;
    }
    /* A bar that runs off the picture's right edge is no bar whose width can be trusted. */
    if (x >= m_nReadWidth)
        nPixels = 0;
    const int nExpected = FirstBarModules();
    if (nPixels == 0 || nExpected < 1 || nPixels % nExpected != 0) {
        const std::u16string text =
            u"Il y a eu un arrondi lors du calcul de la taille de la barre \u00E9l\u00E9mentaire\r\n"
            u"Taille de la premi\u00E8re barre = " + Widen(std::to_string(nPixels)) +
            u" pixels\r\nTaille attendu de premi\u00E8re barre = " + Widen(std::to_string(nExpected)) +
            (nExpected < 2 ? u" barre \u00E9l\u00E9mentaire" : u" barres \u00E9l\u00E9mentaires");
        m_pOwner->SetLastErrorText(text.c_str());
        return BC_READ_FAILED;
    }
    *pnModule = nPixels / nExpected;
    return BC_OK;
}

int CXLinearSymbology::DecodeModules(std::u16string *pText, int nOption, int nModule, const DWORD *pPixels,
                                     const STBounds &b)
{
    const DWORD dwBar = DWORD(m_nBarColourSeen);
    const int nRow = b.nTop + (b.nBottom - b.nTop) / 2;
    const DWORD *pRow = pPixels + size_t(nRow) * size_t(m_nReadWidth);
    const int64_t nS = StartModules(), nP = StopModules(), nC = CharacterModules() > 0 ? CharacterModules() : 1;
    const int64_t nSpan = int64_t(b.nRight) - b.nLeft;
    const int64_t nModules = (nSpan + 1) / nModule;
    std::u16string pattern;
    auto writeOut = [&] {
        const WCHAR *pszName = nOption ? NameFromPattern(pattern) : nullptr;
        if (!pszName) {
            pText->append(pattern);
        } else if (pszName[0] && !pszName[1] && pszName[0] < 0x20) {
            pText->append(u"<asc=" + Widen(std::to_string(int(pszName[0]))) + u">");
        } else {
            pText->append(u"<");
            pText->append(pszName);
            pText->append(u">");
        }
    };
    for (int64_t i = 0; i * nModule <= nSpan; ++i) {
        if (i >= nS && i <= nModules - nP && (i - nS) % nC == 0) {
            writeOut();
            pText->append(u" ");
            pattern.clear();
        }
        pattern += pRow[b.nLeft + i * nModule] == dwBar ? u'n' : u'b';
    }
    writeOut();
    return BC_OK;
}
