/*
 * Character classes and ScanLexeme (see CharClasses.h).
 */
#include "frontend/CharClasses.h"

// Classifies UTF-16 characters and finds where a single lexeme ends, treating ASCII characters and
// their fullwidth forms largely alike. ScanLexeme chooses by mode and first character between the
// quoted text, number and identifier scans; the first two answer the position after the match, or
// null, which lets it fall back to the identifier test. No state is kept between calls, and the
// scans rely on the terminating NUL to stop.
bool IsIdentifierStart(WCHAR c)
{
    if (c < 0x100) {
        return c == u'!' || c == u'#' || c == u'$' || c == u'@' || (c >= u'A' && c <= u'Z') || c == u'_' ||
               (c >= u'a' && c <= u'z') || c == 0xB0 || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) ||
               c >= 0xF8;
    }
    if ((c >= 0x2000 && c <= 0x209F) || (c >= 0x3000 && c <= 0x303F))
        return false;
    if (c < 0xFF00)
        return true;
    return c == 0xFF01 || c == 0xFF03 || c == 0xFF04 || (c >= 0xFF20 && c <= 0xFF3A) || c == 0xFF3F ||
           (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF65 && c <= 0xFF9D);
}

namespace {

bool IsDigit(WCHAR c)
{
    return (c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19);
}

/* A letter in either case, ASCII or fullwidth. */
bool IsLetter(WCHAR c, char chLower)
{
    const WCHAR lower = WCHAR(chLower);
    const WCHAR upper = WCHAR(chLower - 'a' + 'A');
    // Adding 0xFEE0 turns an ASCII letter into its fullwidth form: "x" is 0x78 and gives 0xFF58.
    // The letter passed in must be lowercase ASCII for the uppercase sum to hold.
    return c == lower || c == upper || c == WCHAR(lower + 0xFEE0) || c == WCHAR(upper + 0xFEE0);
}

bool IsPoint(WCHAR c)
{
    return c == u'.' || c == 0xFF0E || c == 0x3002;
}

/* A quoted text from its opening character up to the closing one; a doubled closing character
 * stays inside.  Null when it is not closed. */
const WCHAR *pEndOfQuoted(const WCHAR *p, WCHAR close1, WCHAR close2)
{
    for (p++; *p; p++) {
        if (*p != close1 && *p != close2)
            continue;
        // Only the same character twice counts as doubled; an ASCII quote followed by a fullwidth
        // one closes the text. For "a""b" the middle pair is stepped over and the result is the
        // position after the sixth character.
        if (p[1] == *p) {
            p++;
            continue;
        }
        return p + 1;
    }
    return nullptr;
}

const WCHAR *pEndOfNumber(const WCHAR *p)
{
    if (!IsDigit(*p))
        return nullptr;
    if (*p == u'0' || *p == 0xFF10) {
        const WCHAR *q = p + 1;
        bool bHex = false;
        if (IsLetter(*q, 'x')) {
            bHex = true;
            // The two-letter prefix must be tried before the single "c", or 0cx1F would be read as
            // prefix "c" followed by a non-digit.
            q++;
        } else if (IsLetter(*q, 'c') && IsLetter(q[1], 'x')) {
            bHex = true;
            q += 2;
        } else if (IsLetter(*q, 'c') || IsLetter(*q, 'm') || IsLetter(*q, 'n') || IsLetter(*q, 'r')) {
            q++;
        } else {
            q = nullptr;
        }
        // A prefix counts only when a suitable digit follows. Otherwise the plain scan below
        // restarts at the zero, so 0xg gives just "0". Prefixed numbers take no exponent, and
        // hexadecimal ones no decimal point either.
        if (q && (bHex ? IsHexDigit(*q) : IsDigit(*q))) {
            while (bHex ? IsHexDigit(*q) : IsDigit(*q))
                q++;
            if (!bHex && IsPoint(*q))
                for (q++; IsDigit(*q); q++) {
                }
            return q;
        }
    }
    while (IsDigit(*p))
        p++;
    // No digit is needed after the point, so "3." is taken whole.
    if (IsPoint(*p))
        for (p++; IsDigit(*p); p++) {
        }
    if (IsLetter(*p, 'e')) {
        const WCHAR *q = p + 1;
        if (*q == u'+' || *q == u'-' || *q == 0xFF0B || *q == 0xFF0D)
            q++;
        // The exponent is taken only when it has a digit: 1e+5 is one number, while 1e+ ends after
        // the 1.
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                q++;
            p = q;
        }
    }
    return p;
}

} // namespace

bool IsIdentifierChar(WCHAR c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

bool IsHexDigit(WCHAR c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') || (c >= 0xFF21 && c <= 0xFF26) ||
           (c >= 0xFF41 && c <= 0xFF46);
}

const WCHAR *ScanLexeme(const WCHAR *pszText, int *pnKind, int nMode)
{
    *pnKind = LEXEME_NONE;
    if (!pszText || !*pszText)
        return pszText;
    const WCHAR c = pszText[0];
    if (nMode == 1) {
        const WCHAR *pEnd = nullptr;
        int nKind = LEXEME_STRING;
        if (c == 0x300E)
            pEnd = pEndOfQuoted(pszText, 0x300F, 0x300F);
        else if (c == 0x201C)
            pEnd = pEndOfQuoted(pszText, 0x201D, 0x201D);
        else if (c == u'"' || c == 0xFF02)
            pEnd = pEndOfQuoted(pszText, u'"', 0xFF02);
        else if (c == 0x300C || c == 0x2018 || c == u'\'' || c == 0xFF07) {
            nKind = LEXEME_WORD;
            if (c == 0x300C)
                pEnd = pEndOfQuoted(pszText, 0x300D, 0x300D);
            else if (c == 0x2018)
                pEnd = pEndOfQuoted(pszText, 0x2019, 0x2019);
            else
                pEnd = pEndOfQuoted(pszText, u'\'', 0xFF07);
        } else if ((pEnd = pEndOfNumber(pszText)) != nullptr) {
            nKind = LEXEME_NUMBER;
        }
        // An unclosed quote leaves the end null and falls through. No opening quote can start an
        // identifier, so the answer is then kind 0 at the start of the text.
        if (pEnd) {
            *pnKind = nKind;
            return pEnd;
        }
    }
    // Mode 2 lets a digit come first: "2ab" is one word there, a number ending after the 2 in mode
    // 1, and nothing in other modes.
    const bool bStarts = nMode == 2 ? IsIdentifierChar(c) : IsIdentifierStart(c);
    if (!bStarts)
        return pszText;
    const WCHAR *p = pszText + 1;
    while (*p && IsIdentifierChar(*p))
        p++;
    *pnKind = LEXEME_WORD;
    return p;
}
