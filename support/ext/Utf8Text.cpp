/*
 * UTF-8 and UTF-16 helpers: one decoder and one encoder, and the measuring, bounded converting
 * and code-page functions built on them.
 *
 * The decoder reads the sequence length from the lead byte, then takes the continuation bytes
 * that follow; it yields "?" for anything that is not the shortest form of a code point up to
 * U+10FFFF (see Utf8Text.h).  A sequence cut short by a byte that is not a continuation byte
 * ends at that byte, so no byte of the next character is swallowed.  Surrogate code points
 * are let through in both directions, as UTF-16 text may hold unpaired ones.
 */
#include "Utf8Text.h"

#include "VmServices.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kReplacement = '?';

/* Sequence length by lead byte >> 2: 00-7F 1, 80-BF 0, C0-DF 2, E0-EF 3, F0-F7 4, F8-FB 5, FC-FF 6. */
const BYTE kLeadLength[64] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 6,
};

// Continuation bytes have the top bits 10, so a NUL never passes; loops that step over
// continuation bytes therefore stop at a terminator without a bound of their own.
bool IsContinuation(BYTE b)
{
    return (b & 0xC0) == 0x80;
}

/* Decodes the sequence at p of at most cbMax bytes (-1: unbounded, stops at a NUL as any
 * non-continuation byte); answers the code point or "?" and the bytes consumed. */
DWORD Decode(const BYTE *p, int cbMax, int &cbUsed)
{
    // The first byte is read before cbMax is looked at, so callers must have at least one byte to
    // offer.
    int nLength = kLeadLength[p[0] >> 2];
    // A continuation byte in lead position is used up alone, which makes sure that every call
    // moves forward by at least one byte.
    if (nLength == 0) {
        cbUsed = 1;
        return kReplacement;
    }
    // The mask strips the length marker from the lead byte, and each continuation byte then adds
    // six bits. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    static const BYTE kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    DWORD c = p[0] & kLeadMask[nLength];
    int i = 1;
    for (; i < nLength && (cbMax < 0 || i < cbMax) && IsContinuation(p[i]); ++i)
        c = (c << 6) | (p[i] & 0x3F);
    // The count covers only bytes accepted so far, so the caller resumes at the byte that broke
    // the sequence. Five- and six-byte forms are also consumed whole and give a single "?".
    cbUsed = i;
    // This test must come before the kMinimum lookup, because that table ends at length 4.
    if (i < nLength || nLength > 4)
        return kReplacement;
    static const DWORD kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects forms longer than needed: C0 80 decodes to 0, which is below 0x80, so both bytes
    // together become one "?".
    if (c < kMinimum[nLength] || c > 0x10FFFF)
        return kReplacement;
    return c;
}

/* The code point at text[i] and the units it takes (a pair, or any single unit). */
DWORD CodePointAt(const WCHAR *p, int nLeft, int &nUnits)
{
    WCHAR c = p[0];
    // The nLeft test comes before p[1] is read, so a high surrogate in the last unit is answered
    // by itself instead of reading past the end.
    if (c >= 0xD800 && c <= 0xDBFF && nLeft > 1 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        nUnits = 2;
        // Each half of the pair carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<DWORD>(c) - 0xD800) << 10) + (p[1] - 0xDC00);
    }
    nUnits = 1;
    return c;
}

// Must agree with Encode in every range, since WideToUtf8 checks the room with this length and
// then lets Encode write unchecked. The final 1 is the "?" that Encode writes for values above
// 0x10FFFF.
int Utf8Length(DWORD c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c <= 0x10FFFF ? 4 : 1;
}

/* Writes the UTF-8 form of a code point (which must fit); answers its length. */
int Encode(DWORD c, char *p)
{
    if (c < 0x80) {
        p[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Surrogate values fall into this range and are written as three bytes like any other. For
    // 0x20AC the three lines give E2, 82 and AC.
    if (c < 0x10000) {
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF) {
        p[0] = static_cast<char>(0xF0 | (c >> 18));
        p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    p[0] = '?';
    return 1;
}

// Counts the units before the terminator, with null counted as empty; callers that want the
// terminator converted too add 1 themselves.
int WideLength(const WCHAR *psz)
{
    int n = 0;
    if (psz != nullptr) {
        while (psz[n] != 0)
            ++n;
    }
    return n;
}

/* UTF-16 to UTF-8 of n units into at most cbOut bytes, whole characters only; with bNulRoom
 * one byte is kept back for a terminator.  Answers the bytes written. */
int WideToUtf8(char *pOut, int cbOut, const WCHAR *p, int n, bool bNulRoom)
{
    int cb = 0;
    // The terminator itself is not written here; callers that ask for the room put the NUL at the
    // returned offset. With cbOut 1 the room is 0 and nothing is converted.
    int nRoom = bNulRoom ? cbOut - 1 : cbOut;
    for (int i = 0; i < n;) {
        int nUnits = 1;
        DWORD c = CodePointAt(p + i, n - i, nUnits);
        int nBytes = Utf8Length(c);
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // output is always an unbroken beginning of the text. A zero unit within n is converted
        // like any other, which is how a counted terminator reaches the output.
        if (cb + nBytes > nRoom)
            break;
        cb += Encode(c, pOut + cb);
        i += nUnits;
    }
    return cb;
}

/* UTF-8 of n bytes (-1: to the NUL, excluded) to UTF-16 into at most cchOut units; a pair only
 * when nPairRoom units are left.  Answers the units written. */
int Utf8ToWide(WCHAR *pOut, int cchOut, const char *pText, int n, int nPairRoom)
{
    const BYTE *p = reinterpret_cast<const BYTE *>(pText);
    int cch = 0;
    // With a count, NUL bytes are decoded as ordinary characters; only the negative form ends at
    // one.
    for (int i = 0; n < 0 ? p[i] != 0 : i < n;) {
        int cbUsed = 1;
        DWORD c = Decode(p + i, n < 0 ? -1 : n - i, cbUsed);
        if (c >= 0x10000) {
            // nPairRoom must be at least 2, as both halves are written without another check.
            // Passing 3 demands one unit to spare, so a pair is then left out when exactly two
            // units remain.
            if (cchOut - cch < nPairRoom)
                break;
            // Reverses the sum in CodePointAt: 0x1F600 less 0x10000 is 0xF600, whose upper bits
            // give D83D and whose low ten bits give DE00.
            pOut[cch++] = static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10));
            pOut[cch++] = static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            if (cch >= cchOut)
                break;
            pOut[cch++] = static_cast<WCHAR>(c);
        }
        i += cbUsed;
    }
    return cch;
}

/* Converts one run of bytes through a temporary UTF-16 text. */
typedef int (*PFN_RUN)(const char *pRun, int cbRun, char *pOut, int cbOut, void *pContext);

// Carries the caller's conversion arguments through the void pointer of ConvertRuns. It lives on
// the caller's stack, which suffices because the runs are converted before ConvertRuns returns.
// The two default fields are null in the direction towards UTF-8.
struct CodePageContext {
    UINT uCodePage;
    DWORD dwFlags;
    const char *pszDefault;
    BOOL *pbUsedDefault;
};

/* A run of UTF-8 bytes into the code page. */
int Utf8RunToCodePage(const char *pRun, int cbRun, char *pOut, int cbOut, void *pv)
{
    const CodePageContext &ctx = *static_cast<const CodePageContext *>(pv);
    // No sequence yields more units than it has bytes (four bytes give at most two units), so this
    // size holds the whole run and Utf8ToWide never stops early for lack of room.
    std::u16string wide(static_cast<size_t>(cbRun) + 1, u'\0');
    int cch = Utf8ToWide(&wide[0], cbRun + 1, pRun, cbRun, 2);
    if (cch == 0 || cbOut <= 0)
        return 0;
    // WideCharToMultiByte sets its flag afresh on each call, so a local takes it and only TRUE is
    // passed on. Otherwise a later clean run would erase the report of an earlier one.
    BOOL bUsed = FALSE;
    int cb = WideCharToMultiByte(ctx.uCodePage, ctx.dwFlags, wide.data(), cch, pOut, cbOut, ctx.pszDefault,
                                 ctx.pbUsedDefault != nullptr ? &bUsed : nullptr);
    if (ctx.pbUsedDefault != nullptr && bUsed)
        *ctx.pbUsedDefault = TRUE;
    return cb;
}

/* A run of code-page bytes into UTF-8. */
int CodePageRunToUtf8(const char *pRun, int cbRun, char *pOut, int cbOut, void *pv)
{
    const CodePageContext &ctx = *static_cast<const CodePageContext *>(pv);
    // The first call only measures, so the temporary text can be sized exactly; a result of 0 is
    // passed up and makes ConvertRuns give up the whole conversion.
    int cch = MultiByteToWideChar(ctx.uCodePage, ctx.dwFlags, pRun, cbRun, nullptr, 0);
    if (cch <= 0)
        return 0;
    std::u16string wide(static_cast<size_t>(cch), u'\0');
    MultiByteToWideChar(ctx.uCodePage, ctx.dwFlags, pRun, cbRun, &wide[0], cch);
    int cb = WideToUtf8(pOut, cbOut, wide.data(), cch, false);
    return cb;
}

/* Copies ASCII bytes as they are and hands each run of bytes of 0x80 and above to a run
 * converter; the rest of the output is zero-filled.  Answers the bytes written, 0 when a run
 * fails. */
int ConvertRuns(const char *pText, int n, char *pOut, int cbOut, PFN_RUN pfnRun, void *pContext)
{
    if (pText == nullptr || pOut == nullptr || cbOut <= 0)
        return 0;
    // The terminator is left out of the count; the zero fill at the end supplies one if there is
    // room for it.
    if (n < 0)
        n = static_cast<int>(strlen(pText));
    int cb = 0;
    for (int i = 0; i < n && cb < cbOut;) {
        if (static_cast<BYTE>(pText[i]) < 0x80) {
            pOut[cb++] = pText[i++];
            continue;
        }
        // A run extends over all adjoining high bytes, so multi-byte sequences reach the converter
        // unbroken. In "a", C3, A9, "b" the converter receives the two middle bytes in one call.
        int j = i;
        while (j < n && static_cast<BYTE>(pText[j]) >= 0x80)
            ++j;
        int cbRun = pfnRun(pText + i, j - i, pOut + cb, cbOut - cb, pContext);
        // Output already written for earlier runs stays in the buffer, but the answer 0 tells the
        // caller not to use it.
        if (cbRun == 0)
            return 0;
        cb += cbRun;
        i = j;
    }
    // When the output is exactly full this fills nothing and the result has no terminator, so
    // callers must go by the returned count.
    memset(pOut + cb, 0, cbOut - cb);
    return cb;
}

} // namespace

/* ---- measuring and stepping ------------------------------------------------------------- */

int nUtf8LeadLength(BYTE b)
{
    // Goes by the lead byte alone: 0 marks a continuation byte, and 5 or 6 a form that the decoder
    // turns into "?".
    return kLeadLength[b >> 2];
}

int nUtf8CharCount(const char *psz)
{
    return psz == nullptr ? 0 : nUtf8CharCountN(psz, static_cast<int>(strlen(psz)));
}

// Counts the bytes that begin a character instead of decoding, so 61 E2 82 AC counts as 2. Stray
// continuation bytes add nothing, and counting ends at a NUL even within n.
int nUtf8CharCountN(const char *psz, int n)
{
    int c = 0;
    for (int i = 0; psz != nullptr && i < n && psz[i] != 0; ++i) {
        if (!IsContinuation(static_cast<BYTE>(psz[i])))
            ++c;
    }
    return c;
}

// Stays in place at the terminator, so a loop must test for the NUL itself. A stray continuation
// byte is stepped over singly, and a cut-off sequence ends at the first byte that doesn't continue
// it.
const char *pUtf8NextChar(const char *p)
{
    if (p == nullptr || *p == 0)
        return p;
    int nLength = nUtf8LeadLength(static_cast<BYTE>(*p));
    int i = 1;
    while (i < nLength && IsContinuation(static_cast<BYTE>(p[i])))
        ++i;
    return p + i;
}

// Answers 0 for null and at the terminator, because pUtf8NextChar returns its argument there.
int nUtf8CharBytes(const char *p)
{
    return static_cast<int>(pUtf8NextChar(p) - p);
}

// The terminator is not included: the length passed on equals the count, so the extra byte of
// nUtf8SizeOfWideN is never added.
int nUtf8SizeOfWide(const WCHAR *psz)
{
    return nUtf8SizeOfWideN(psz, WideLength(psz));
}

int nUtf8SizeOfWideN(const WCHAR *psz, int n)
{
    if (psz == nullptr)
        return 0;
    int nLength = nWideLengthN(psz, n);
    int cb = 0;
    for (int i = 0; i < nLength;) {
        int nUnits = 1;
        cb += Utf8Length(CodePointAt(psz + i, nLength - i, nUnits));
        i += nUnits;
    }
    // A NUL found within the n units costs one more byte. "ab" measures 3 with n = 5, but 2 with n
    // = 2, where the terminator lies outside the count.
    return nLength < n ? cb + 1 : cb;
}

int nWideSizeOfUtf8(const char *psz)
{
    return psz == nullptr ? 0 : nWideSizeOfUtf8N(psz, static_cast<int>(strlen(psz)));
}

// Measures with the same decoder that the conversion uses, so a malformed sequence counts as the
// one unit its "?" will take. Code points from 0x10000 count as 2, and a NUL ends the measuring
// uncounted.
int nWideSizeOfUtf8N(const char *psz, int n)
{
    const BYTE *p = reinterpret_cast<const BYTE *>(psz);
    int cch = 0;
    for (int i = 0; p != nullptr && i < n && p[i] != 0;) {
        int cbUsed = 1;
        cch += Decode(p + i, n - i, cbUsed) >= 0x10000 ? 2 : 1;
        i += cbUsed;
    }
    return cch;
}

// The bound is tested before the unit is read, so the text needs no terminator within n. Null and
// negative counts give 0.
int nWideLengthN(const WCHAR *psz, int n)
{
    int i = 0;
    while (psz != nullptr && i < n && psz[i] != 0)
        ++i;
    return i;
}

// The array must end with a null entry, which is not counted.
int nPointerCount(const void *const *ppv)
{
    int n = 0;
    while (ppv != nullptr && ppv[n] != nullptr)
        ++n;
    return n;
}

/* ---- decoding and validating ------------------------------------------------------------ */

DWORD nUtf8DecodeChar(const char **pp)
{
    if (pp == nullptr || *pp == nullptr)
        return 0;
    int cbUsed = 1;
    // A NUL decodes to 0 and is stepped over like any character, so a caller walking a text must
    // stop once it gets 0.
    DWORD c = Decode(reinterpret_cast<const BYTE *>(*pp), -1, cbUsed);
    *pp += cbUsed;
    return c;
}

DWORD nUtf8DecodeCharN(const char **pp, int *pnLeft)
{
    if (pp == nullptr || *pp == nullptr || pnLeft == nullptr || *pnLeft <= 0)
        return 0;
    const BYTE *p = reinterpret_cast<const BYTE *>(*pp);
    // A sequence that claims more bytes than are left ends the walk: the count drops to 0 while
    // the pointer stays where it is. E2 82 with two bytes left gives one "?" and nothing more.
    if (nUtf8LeadLength(p[0]) > *pnLeft) {
        *pnLeft = 0;
        return kReplacement;
    }
    int cbUsed = 1;
    DWORD c = Decode(p, *pnLeft, cbUsed);
    *pp += cbUsed;
    *pnLeft -= cbUsed;
    return c;
}

// Reports failure through *pn, not through the answer, since 0 is also the value of a decoded NUL.
// In that case *pn becomes 1, whereas a failure sets it to 0.
DWORD nUtf8DecodeStrict(const char *p, int *pn)
{
    if (pn == nullptr)
        return 0;
    if (p == nullptr || *pn <= 0) {
        *pn = 0;
        return 0;
    }
    const BYTE *pb = reinterpret_cast<const BYTE *>(p);
    int nLength = nUtf8LeadLength(pb[0]);
    bool fValid = nLength >= 1 && nLength <= 4 && nLength <= *pn;
    // Checks the length against *pn first and stops at the first wrong byte, so nothing beyond the
    // caller's count is read.
    for (int i = 1; fValid && i < nLength; ++i)
        fValid = IsContinuation(pb[i]);
    int cbUsed = 1;
    DWORD c = fValid ? Decode(pb, nLength, cbUsed) : 0;
    // Decode also answers "?" for overlong and out-of-range forms. Only a lead byte that is itself
    // "?" makes that answer genuine; C0 80 is refused here.
    if (!fValid || (c == kReplacement && pb[0] != '?')) {
        *pn = 0;
        return 0;
    }
    *pn = nLength;
    return c;
}

BOOL bIsValidUtf8(const char *psz, int n)
{
    // A null text is valid only with a count of exactly 0.
    if (psz == nullptr)
        return n == 0;
    const BYTE *p = reinterpret_cast<const BYTE *>(psz);
    // A negative n means up to the NUL. The continuation test fails at a terminator, so a sequence
    // cut off there ends the scan before anything behind it is read. With a count, a NUL still
    // ends the check early with TRUE.
    for (int i = 0; n < 0 || i < n;) {
        if (p[i] == 0)
            return TRUE;
        int nLength = nUtf8LeadLength(p[i]);
        if (nLength < 1 || nLength > 4 || (n >= 0 && i + nLength > n))
            return FALSE;
        for (int j = 1; j < nLength; ++j) {
            if (!IsContinuation(p[i + j]))
                return FALSE;
        }
        i += nLength;
    }
    return TRUE;
}

/* ---- converting ------------------------------------------------------------------------- */

void Utf16ToUtf8(char *pszOut, const WCHAR *pszText)
{
    if (pszOut == nullptr)
        return;
    int n = WideLength(pszText);
    // The caller must provide this many bytes. Three per unit is the worst case, as a surrogate
    // pair needs four bytes for two units, so the conversion is never cut short.
    int cb = WideToUtf8(pszOut, n * 3 + 1, pszText, n, true);
    pszOut[cb] = 0;
}

void Utf16ToUtf8N(char *pszOut, int cbOut, const WCHAR *pszText)
{
    if (pszOut == nullptr || cbOut <= 0)
        return;
    // One byte is held back, so the NUL below always fits; a text too long is cut between
    // characters.
    int cb = WideToUtf8(pszOut, cbOut, pszText, WideLength(pszText), true);
    pszOut[cb] = 0;
}

int nUtf16ToUtf8Count(char *pOut, int cbOut, const WCHAR *pszText, int n)
{
    if (pOut == nullptr || pszText == nullptr || cbOut <= 0)
        return 0;
    // Counting the terminator makes it part of the converted text and of the answer. If the output
    // fills up first there is no NUL, and none is added for an explicit n either.
    if (n < 0)
        n = WideLength(pszText) + 1;
    return WideToUtf8(pOut, cbOut, pszText, n, false);
}

void Utf8ToUtf16N(WCHAR *pszOut, int cchOut, const char *pszText)
{
    if (pszOut == nullptr || cchOut <= 0)
        return;
    // One unit is withheld for the terminator, and a pair needs three of the remaining ones. A
    // text of one pair thus needs cchOut 4; with 3 the result is empty.
    int cch = pszText == nullptr ? 0 : Utf8ToWide(pszOut, cchOut - 1, pszText, -1, 3);
    pszOut[cch] = 0;
}

int nUtf8ToUtf16Count(WCHAR *pOut, int cchOut, const char *pszText, int n)
{
    if (pOut == nullptr || pszText == nullptr || cchOut <= 0)
        return 0;
    if (n < 0)
        n = static_cast<int>(strlen(pszText)) + 1;
    // A pair may fill the last two units here, unlike in Utf8ToUtf16N and Utf8ToUtf16Bytes.
    return Utf8ToWide(pOut, cchOut, pszText, n, 2);
}

// Takes an explicit byte count only and adds no terminator. NUL bytes within the count are
// converted, and the answer tells how much of the output is filled.
int Utf8ToUtf16Bytes(WCHAR *pOut, int cchOut, const char *pText, int n)
{
    if (pOut == nullptr || pText == nullptr || cchOut <= 0 || n <= 0)
        return 0;
    return Utf8ToWide(pOut, cchOut, pText, n, 3);
}

int nCopyWideChars(WCHAR *pOut, int nMax, const WCHAR *pszText, int n)
{
    if (pszText == nullptr)
        return 0;
    if (n < 0)
        n = WideLength(pszText) + 1;
    // Without an output this is a size query: the answer is the full count, including the
    // terminator when n was negative.
    if (nMax <= 0 || pOut == nullptr)
        return n;
    int nCopy = n < nMax ? n : nMax;
    // memmove lets source and destination overlap. A copy cut at nMax ends without a terminator.
    memmove(pOut, pszText, nCopy * sizeof(WCHAR));
    return nCopy;
}

// Each unit gets its own entry, so the halves of a surrogate pair stay separate. A negative n
// includes the terminator; a negative nMax copies nothing and answers 0.
int nWidenTo32(DWORD *pOut, int nMax, const WCHAR *pIn, int n)
{
    if (pOut == nullptr || pIn == nullptr)
        return 0;
    if (n < 0)
        n = WideLength(pIn) + 1;
    int nCopy = n < nMax ? n : nMax;
    for (int i = 0; i < nCopy; ++i)
        pOut[i] = pIn[i];
    return nCopy < 0 ? 0 : nCopy;
}

int nNarrowFrom32(WCHAR *pOut, int nMax, const DWORD *pIn, int n)
{
    if (pOut == nullptr || pIn == nullptr)
        return 0;
    // A negative count runs to the zero entry and includes it, so the output is terminated if nMax
    // allows it.
    if (n < 0) {
        n = 0;
        while (pIn[n] != 0)
            ++n;
        ++n;
    }
    int nCopy = n < nMax ? n : nMax;
    for (int i = 0; i < nCopy; ++i)
        pOut[i] = static_cast<WCHAR>(pIn[i]);
    return nCopy < 0 ? 0 : nCopy;
}

// Keeps the low byte of each unit without regard to a code page: 0x20AC becomes 0xAC. The last
// byte is reserved, so the result is always terminated.
void NarrowCopy(char *pszOut, int cbOut, const WCHAR *pszText)
{
    if (pszOut == nullptr || cbOut <= 0)
        return;
    int i = 0;
    for (; pszText != nullptr && i < cbOut - 1 && pszText[i] != 0; ++i)
        pszOut[i] = static_cast<char>(pszText[i] & 0xFF);
    pszOut[i] = 0;
}

// Works byte by byte without decoding, so one byte always makes one unit; use the Utf8ToUtf16
// functions for real UTF-8.
void WidenCopy(WCHAR *pszOut, int cchOut, const char *pszText)
{
    if (pszOut == nullptr || cchOut <= 0)
        return;
    int i = 0;
    // Each byte sign-extended, as the device's signed char widens: 0x80 and above become
    // 0xFF80-0xFFFF.
    for (; pszText != nullptr && i < cchOut - 1 && pszText[i] != 0; ++i)
        pszOut[i] = static_cast<WCHAR>(static_cast<int16_t>(static_cast<int8_t>(pszText[i])));
    pszOut[i] = 0;
}

int nMultiByteToWideUnaligned(UINT uCodePage, DWORD dwFlags, const char *pText, int n, void *pOut, int cchOut)
{
    // Only an odd address needs the detour through an aligned temporary; an even one goes straight
    // to the system call.
    if ((reinterpret_cast<uintptr_t>(pOut) & 1) == 0)
        return MultiByteToWideChar(uCodePage, dwFlags, pText, n, static_cast<WCHAR *>(pOut), cchOut);
    int cch = MultiByteToWideChar(uCodePage, dwFlags, pText, n, nullptr, 0);
    // With cchOut 0 the needed length is answered, as MultiByteToWideChar does, and its failures
    // are passed on unchanged.
    if (cch <= 0 || cchOut == 0)
        return cch;
    std::u16string aligned(static_cast<size_t>(cch), u'\0');
    int cchDone = MultiByteToWideChar(uCodePage, dwFlags, pText, n, &aligned[0], cch);
    if (cchDone > cchOut) {
        // Sets the error that the system call itself would report, so callers can treat both paths
        // alike. Nothing has been written to the output at this point.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(pOut, aligned.data(), cchDone * sizeof(WCHAR));
    return cchDone;
}

int nWideToMultiByteUnaligned(UINT uCodePage, DWORD dwFlags, const void *pText, int n, char *pOut, int cbOut,
                              const char *pszDefault, BOOL *pbUsedDefault)
{
    if ((reinterpret_cast<uintptr_t>(pText) & 1) == 0)
        return WideCharToMultiByte(uCodePage, dwFlags, static_cast<const WCHAR *>(pText), n, pOut, cbOut,
                                   pszDefault, pbUsedDefault);
    // Find the length bytewise when the caller asked for "up to the NUL".
    const BYTE *pb = static_cast<const BYTE *>(pText);
    int nUnits = n;
    if (n < 0) {
        nUnits = 0;
        while (pb[2 * nUnits] != 0 || pb[2 * nUnits + 1] != 0)
            ++nUnits;
        // Includes the terminator, so the converted text ends in a NUL just as it does when the
        // system call is given -1.
        ++nUnits;
    }
    std::u16string aligned(static_cast<size_t>(nUnits), u'\0');
    memcpy(&aligned[0], pText, nUnits * sizeof(WCHAR));
    return WideCharToMultiByte(uCodePage, dwFlags, aligned.data(), nUnits, pOut, cbOut, pszDefault, pbUsedDefault);
}

int nUtf8ToCodePage(UINT uCodePage, const char *pText, int n, char *pOut, int cbOut, DWORD dwFlags,
                    const char *pszDefault, BOOL *pbUsedDefault)
{
    if (pText == nullptr || pOut == nullptr || cbOut <= 0)
        return 0;
    if (n < 0)
        n = static_cast<int>(strlen(pText));
    if (uCodePage == CP_UTF8) {
        // Cuts by bytes to leave room for the NUL: with n = 5 and cbOut = 4, three bytes are
        // copied and 3 is answered.
        if (n >= cbOut) {
            memcpy(pOut, pText, cbOut - 1);
            pOut[cbOut - 1] = 0;
            return cbOut - 1;
        }
        memcpy(pOut, pText, n);
        memset(pOut + n, 0, cbOut - n);
        return n;
    }
    CodePageContext ctx = {uCodePage, dwFlags, pszDefault, pbUsedDefault};
    // Cleared once before the first run, because the run converter only ever sets it.
    if (pbUsedDefault != nullptr)
        *pbUsedDefault = FALSE;
    return ConvertRuns(pText, n, pOut, cbOut, Utf8RunToCodePage, &ctx);
}

int nCodePageToUtf8(UINT uCodePage, const char *pText, int n, char *pOut, int cbOut, DWORD dwFlags)
{
    if (pText == nullptr || pOut == nullptr || cbOut <= 0)
        return 0;
    if (uCodePage == CP_UTF8) {
        strncpy(pOut, pText, cbOut);
        pOut[cbOut - 1] = 0;
        return static_cast<int>(strlen(pOut));
    }
    CodePageContext ctx = {uCodePage, dwFlags, nullptr, nullptr};
    return ConvertRuns(pText, n, pOut, cbOut, CodePageRunToUtf8, &ctx);
}

int nUcs4ToCodePage(UINT uCodePage, DWORD dwFlags, const DWORD *pText, int n, char *pOut, int cbOut,
                    const char *pszDefault, BOOL *pbUsedDefault)
{
    if (pText == nullptr)
        return 0;
    if (n < 0) {
        n = 0;
        while (pText[n] != 0)
            ++n;
        // The zero entry is counted, so the converted text carries its own terminator and the
        // answer includes it.
        ++n;
    }
    if (n == 0)
        return 0;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    nNarrowFrom32(&wide[0], n, pText, n);
    return WideCharToMultiByte(uCodePage, dwFlags, wide.data(), n, pOut, cbOut, pszDefault, pbUsedDefault);
}

// Asks the text service which code page suits this text, and falls back to 1252 when there is no
// service. The answer can depend on the bytes passed, so the callers below hand over the very text
// they convert.
UINT nVmCodePage(const char *pText, int n)
{
    IXTextService *pService = GetTextServices();
    if (pService == nullptr)
        return 1252;
    return static_cast<UINT>(pService->nGetCodePageA(pText, n));
}

int nMultiByteToWideVm(const char *pText, int n, WCHAR *pOut, int cchOut)
{
    return MultiByteToWideChar(nVmCodePage(pText, n), 0, pText, n, pOut, cchOut);
}

int nUtf8ToVmCodePage(const char *pText, int n, char *pOut, int cbOut)
{
    return nUtf8ToCodePage(nVmCodePage(pText, n), pText, n, pOut, cbOut, 0, nullptr, nullptr);
}

int nVmCodePageToUtf8(const char *pText, int n, char *pOut, int cbOut)
{
    return nCodePageToUtf8(nVmCodePage(pText, n), pText, n, pOut, cbOut, 0);
}

/* ---- comparing and searching ------------------------------------------------------------- */

int nCompareNoCaseN(const WCHAR *a, const WCHAR *b, int n)
{
    if (a == nullptr)
        a = u"";
    if (b == nullptr)
        b = u"";
    for (int i = 0; i < n; ++i) {
        WCHAR x = towlower(a[i]), y = towlower(b[i]);
        if (x != y)
            return static_cast<int>(x) - static_cast<int>(y);
        // Both units are equal here, so a zero means both texts ended together; stopping keeps the
        // loop from reading past the terminators when n is larger.
        if (x == 0)
            return 0;
    }
    return 0;
}

const WCHAR *pFindNoCaseN(const WCHAR *pszText, const WCHAR *pszPattern, int n)
{
    if (pszText == nullptr)
        return nullptr;
    int m = WideLength(pszPattern);
    // An empty or null pattern matches at the very start of the text.
    if (m == 0)
        return pszText;
    // Limiting the length first means that a match must lie wholly within the first n units. With
    // 4 units and a pattern of 2, the last position tried is 2.
    int nLength = nWideLengthN(pszText, n);
    // From the second unit on, as the callers have always had it.
    for (int i = 1; i + m <= nLength; ++i) {
        if (nCompareNoCaseN(pszText + i, pszPattern, m) == 0)
            return pszText + i;
    }
    return nullptr;
}
