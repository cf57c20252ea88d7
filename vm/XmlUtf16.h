/*
 * The XML manager's reading of a UTF-16 (little-endian) document, before pugixml sees it: the
 * check that every "&" starts a reference, and the conversion to the UTF-8 that pugixml parses
 * in place.
 *
 * The conversion is the one pugixml applies to a UTF-16 buffer of its own (a surrogate pair
 * becomes one four-byte character; a lone surrogate is dropped; everything else, NUL included,
 * is encoded as it stands), done here so that the common case, a run of ASCII units, costs a
 * few instructions per four units instead of a decoder step per unit; the result is parsed
 * without another copy.  The check reads the same units as before, so both give the answers
 * the unit-by-unit forms gave (XmlUtf16Test holds those forms and compares).  The manager
 * takes check, conversion and the count of "xmlns" in one walk (Utf8Document): each block of
 * the text is read once while it is in the cache, instead of the whole text once per step.
 *
 * Header-only: the machine and the targets that build the manager into themselves (the fuzz
 * and benchmark programs) include it through XmlManager.cpp without a source of their own.
 */
#ifndef KP_VM_XMLUTF16_H
#define KP_VM_XMLUTF16_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kpxml16 {

/* Unit i of the text, or 0 past its end (the end reads like a NUL, as it always did). */
inline uint32_t nUnit(const unsigned char *p, size_t cch, size_t i)
{
    return i < cch ? uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8 : 0;
}

/* Four units from i as they lie in memory (i + 4 <= cch); only used on little-endian hosts,
 * where lane k of the word is unit i + k. */
inline uint64_t nFourUnits(const unsigned char *p, size_t i)
{
    uint64_t v;
    std::memcpy(&v, p + 2 * i, sizeof(v));
    return v;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kbWordLanes = true;
#else
constexpr bool kbWordLanes = false;
#endif

constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
constexpr uint64_t kLaneHighs = 0x8000800080008000ull;

/* Whether some 16-bit lane of v equals the unit c (exact: no false answer either way). */
inline bool bHasLane(uint64_t v, uint32_t c)
{
    const uint64_t x = v ^ (kLaneOnes * c);
    return ((x - kLaneOnes) & ~x & kLaneHighs) != 0;
}

#if defined(__SSE2__)
/* Eight units from i (i + 8 <= cch) as eight 16-bit lanes. */
inline __m128i vEightUnits(const unsigned char *p, size_t i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
}
#endif

/* The count of units from i that are neither "<" nor "&": exact where a block of eight holds
 * one (markup comes every few units, so the scan lands on it rather than stepping to it), else
 * in whole blocks. */
inline size_t nPlainUnits(const unsigned char *p, size_t cch, size_t i)
{
    const size_t start = i;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16('<');
    const __m128i amp = _mm_set1_epi16('&');
    for (; i + 8 <= cch; i += 8) {
        const __m128i v = vEightUnits(p, i);
        const int nMask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, amp)));
        if (nMask != 0)
            return i + size_t(__builtin_ctz(unsigned(nMask))) / 2 - start;
    }
#endif
    for (; kbWordLanes && i + 4 <= cch; i += 4) {
        const uint64_t v = nFourUnits(p, i);
        if (bHasLane(v, '<') || bHasLane(v, '&'))
            break;
    }
    return i - start;
}

/* The count of units from i that start nothing the reference check looks at: neither "&" nor
 * a "<" followed by "!" or "?" (an element's tag, nearly every "<" of a feed, needs no look).
 * Exact where a block of eight holds one, else in whole blocks (the unit after a block is read
 * with it, so the last block ends a unit early). */
inline size_t nUnitsBeforeMarkup(const unsigned char *p, size_t cch, size_t i)
{
    const size_t start = i;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi16('<');
    const __m128i amp = _mm_set1_epi16('&');
    const __m128i bang = _mm_set1_epi16('!');
    const __m128i question = _mm_set1_epi16('?');
    for (; i + 9 <= cch; i += 8) {
        const __m128i v = vEightUnits(p, i);
        const __m128i next = vEightUnits(p, i + 1);
        const __m128i declaration =
            _mm_and_si128(_mm_cmpeq_epi16(v, lt), _mm_or_si128(_mm_cmpeq_epi16(next, bang), _mm_cmpeq_epi16(next, question)));
        const int nMask = _mm_movemask_epi8(_mm_or_si128(declaration, _mm_cmpeq_epi16(v, amp)));
        if (nMask != 0)
            return i + size_t(__builtin_ctz(unsigned(nMask))) / 2 - start;
    }
#endif
    return i - start;
}

/* The count of units from i below 0x80, in whole blocks. */
inline size_t nAsciiUnits(const unsigned char *p, size_t cch, size_t i)
{
    const size_t start = i;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= cch; i += 8) {
        const __m128i v = vEightUnits(p, i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
            break;
    }
#endif
    for (; kbWordLanes && i + 4 <= cch; i += 4)
        if ((nFourUnits(p, i) & 0xFF80FF80FF80FF80ull) != 0)
            break;
    return i - start;
}

inline bool bStartsWith(const unsigned char *p, size_t cch, size_t i, const char *psz)
{
    for (size_t k = 0; psz[k]; ++k)
        if (nUnit(p, cch, i + k) != uint32_t(uint8_t(psz[k])))
            return false;
    return true;
}

/* The first position from i where the ASCII text psz starts, or cch. */
inline size_t nSkipTo(const unsigned char *p, size_t cch, size_t i, const char *psz)
{
    const uint32_t first = uint32_t(uint8_t(psz[0]));
    for (; i < cch; ++i)
        if (nUnit(p, cch, i) == first && bStartsWith(p, cch, i, psz))
            return i;
    return cch;
}

inline bool bNameUnit(uint32_t c, bool bFirst)
{
    if (c >= 0x80 || c == '_' || c == ':' || (c | 0x20) - 'a' < 26)
        return true;
    return !bFirst && ((c - '0') < 10 || c == '-' || c == '.');
}

/* The reference at unit i ("&"): the position of its ";", or cch + 1 when it is not one. */
inline size_t nReferenceEnd(const unsigned char *p, size_t cch, size_t i)
{
    size_t j = i + 1;
    if (nUnit(p, cch, j) == '#') {
        const bool bHex = nUnit(p, cch, ++j) == 'x';
        j += bHex ? 1 : 0;
        const size_t start = j;
        while (j < cch && ((nUnit(p, cch, j) - '0') < 10 || (bHex && ((nUnit(p, cch, j) | 0x20) - 'a') < 6)))
            ++j;
        if (j == start)
            return cch + 1;
    } else {
        if (!bNameUnit(nUnit(p, cch, j), true))
            return cch + 1;
        while (j < cch && bNameUnit(nUnit(p, cch, j), false))
            ++j;
    }
    return nUnit(p, cch, j) == ';' ? j : cch + 1;
}

/* The reference check (see bReferencesWellFormed) from unit i on while i < iStop: the unit it
 * goes on from (iStop or past it), or SIZE_MAX when an "&" starts no reference.  Called over
 * rising stops ending with cch, it takes the steps the check over the whole text takes. */
inline size_t nReferencesCheckedTo(const unsigned char *p, size_t cch, size_t i, size_t iStop)
{
    for (; i < iStop; ++i) {
        /* Only "&", "<!" and "<?" start anything: blocks without one are passed at once (the
         * "<" of a tag is passed with them), and plain blocks of the end are passed too. */
        i += nUnitsBeforeMarkup(p, cch, i);
        i += nPlainUnits(p, cch, i);
        const uint32_t u = nUnit(p, cch, i);
        if (u == '<') {
            /* Nearly every "<" opens or closes an element: only "<!" and "<?" need a look. */
            const uint32_t next = nUnit(p, cch, i + 1);
            if (next != '!' && next != '?')
                continue;
            if (bStartsWith(p, cch, i, "<!--"))
                i = nSkipTo(p, cch, i + 4, "-->");
            else if (bStartsWith(p, cch, i, "<![CDATA["))
                i = nSkipTo(p, cch, i + 9, "]]>");
            else if (bStartsWith(p, cch, i, "<?"))
                i = nSkipTo(p, cch, i + 2, "?>");
        } else if (u == '&') {
            i = nReferenceEnd(p, cch, i);
            if (i > cch)
                return SIZE_MAX;
        }
    }
    return i;
}

/* Every "&" outside comments, CDATA sections and processing instructions starts a reference:
 * a name, "#" and digits, or "#x" and hexadecimal digits, then ";".  cch units at p. */
inline bool bReferencesWellFormed(const unsigned char *p, size_t cch)
{
    return nReferencesCheckedTo(p, cch, 0, cch) != SIZE_MAX;
}

/* One step of the decoder at unit i: the character (or -1 for a dropped lone surrogate) and
 * the units it took. */
inline int32_t nDecodeAt(const unsigned char *p, size_t cch, size_t i, size_t *pnUnits)
{
    const uint32_t lead = nUnit(p, cch, i);
    *pnUnits = 1;
    if (lead < 0xD800 || lead >= 0xE000)
        return int32_t(lead);
    if (lead < 0xDC00 && i + 1 < cch) {
        const uint32_t next = nUnit(p, cch, i + 1);
        if (next - 0xDC00 < 0x400) {
            *pnUnits = 2;
            return int32_t(0x10000 + ((lead & 0x3FF) << 10) + (next & 0x3FF));
        }
    }
    return -1;
}

inline size_t nUtf8Bytes(int32_t ch) { return ch < 0 ? 0 : ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

/* Writes the UTF-8 form of one character (0 to U+10FFFF) at pb + *pn; *pn moves on. */
inline void PutUtf8(int32_t ch, unsigned char *pb, size_t *pn)
{
    size_t n = *pn;
    if (ch < 0x80) {
        pb[n++] = uint8_t(ch);
    } else if (ch < 0x800) {
        pb[n++] = uint8_t(0xC0 | (ch >> 6));
        pb[n++] = uint8_t(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        pb[n++] = uint8_t(0xE0 | (ch >> 12));
        pb[n++] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
        pb[n++] = uint8_t(0x80 | (ch & 0x3F));
    } else {
        pb[n++] = uint8_t(0xF0 | (ch >> 18));
        pb[n++] = uint8_t(0x80 | ((ch >> 12) & 0x3F));
        pb[n++] = uint8_t(0x80 | ((ch >> 6) & 0x3F));
        pb[n++] = uint8_t(0x80 | (ch & 0x3F));
    }
    *pn = n;
}

/* The size of the UTF-8 form of cch units at p. */
inline size_t nUtf8Length(const unsigned char *p, size_t cch)
{
    size_t n = 0;
    for (size_t i = 0; i < cch;) {
        const size_t nAscii = nAsciiUnits(p, cch, i);
        n += nAscii;
        i += nAscii;
        if (i >= cch)
            break;
        size_t nUnits = 0;
        n += nUtf8Bytes(nDecodeAt(p, cch, i, &nUnits));
        i += nUnits;
    }
    return n;
}

/* Copies the run of units below 0x80 from i, in whole blocks, as bytes at pb + *pn; answers
 * the count (*pn grows by it). */
inline size_t nCopyAscii(const unsigned char *p, size_t cch, size_t i, unsigned char *pb, size_t *pn)
{
    const size_t start = i;
    size_t n = *pn;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= cch; i += 8, n += 8) {
        const __m128i v = vEightUnits(p, i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(pb + n), _mm_packus_epi16(v, v));
    }
#endif
    for (; kbWordLanes && i + 4 <= cch; i += 4, n += 4) {
        const uint64_t v = nFourUnits(p, i);
        if ((v & 0xFF80FF80FF80FF80ull) != 0)
            break;
        pb[n] = uint8_t(v);
        pb[n + 1] = uint8_t(v >> 16);
        pb[n + 2] = uint8_t(v >> 32);
        pb[n + 3] = uint8_t(v >> 48);
    }
    *pn = n;
    return i - start;
}

/* Writes the UTF-8 form of cch units at p to pOut (nUtf8Length bytes); answers the count. */
inline size_t nUtf8FromUtf16(const unsigned char *p, size_t cch, char *pOut)
{
    auto *pb = reinterpret_cast<unsigned char *>(pOut);
    size_t n = 0;
    for (size_t i = 0; i < cch;) {
        i += nCopyAscii(p, cch, i, pb, &n);
        if (i >= cch)
            break;
        size_t nUnits = 0;
        const int32_t ch = nDecodeAt(p, cch, i, &nUnits);
        i += nUnits;
        if (ch >= 0)
            PutUtf8(ch, pb, &n);
    }
    return n;
}

/* Writes the UTF-8 form of the units from *pi on, until *pi reaches iStop, at pb + *pn (both
 * move on), with cbCapacity bytes at pb in all.  On entry the room left holds at least the
 * units left (cbCapacity - *pn >= cch - *pi): a unit below 0x80 then always fits, and only a
 * longer character is measured; it is written only when the room after it still holds the
 * units after it.  False when one is not (nothing of it written): the caller gives more room. */
inline bool bUtf8FromUtf16Within(const unsigned char *p, size_t cch, size_t *pi, size_t iStop, unsigned char *pb,
                                 size_t *pn, size_t cbCapacity)
{
    size_t i = *pi;
    size_t n = *pn;
    bool bDone = true;
    while (i < iStop) {
        i += nCopyAscii(p, cch, i, pb, &n);
        if (i >= iStop)
            break;
        size_t nUnits = 0;
        const int32_t ch = nDecodeAt(p, cch, i, &nUnits);
        const size_t cbChar = nUtf8Bytes(ch);
        if (cbCapacity - n < cbChar || cbCapacity - n - cbChar < cch - i - nUnits) {
            bDone = false;
            break;
        }
        i += nUnits;
        if (ch >= 0)
            PutUtf8(ch, pb, &n);
    }
    *pi = i;
    *pn = n;
    return bDone;
}

/* How often "xmlns" starts in cb bytes at p; no two can overlap ("x" occurs once in it).
 * Sixteen bytes are passed at a time where no "xm" starts among them: a feed's texts may hold
 * long runs of one letter, which a search stepping from "x" to "x" takes one at a time. */
inline size_t nXmlnsCount(const char *p, size_t cb)
{
    size_t n = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i x = _mm_set1_epi8('x');
    const __m128i m = _mm_set1_epi8('m');
    for (; i + 17 <= cb; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        unsigned nMask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v, x), _mm_cmpeq_epi8(next, m))));
        for (; nMask != 0; nMask &= nMask - 1) {
            const size_t k = i + size_t(__builtin_ctz(nMask));
            n += k + 5 <= cb && std::memcmp(p + k, "xmlns", 5) == 0 ? 1 : 0;
        }
    }
#endif
    for (; i + 5 <= cb; ++i)
        n += p[i] == 'x' && std::memcmp(p + i, "xmlns", 5) == 0 ? 1 : 0;
    return n;
}

/* What pUtf8Document made of a text. */
struct STUtf8Document {
    char *pText = nullptr; /* the block (null when refused or out of memory) */
    size_t cb = 0;         /* the UTF-8 form's size; the block may be larger */
    size_t nXmlns = 0;     /* how often "xmlns" occurs in it */
    bool bReferencesBad = false;
};

/* The reference check, the conversion and the count of "xmlns" of cch units at p, in one walk
 * over blocks of the text (each block checked and converted while it is in the cache, its
 * UTF-8 counted while that is), in a block from allocate(cb) that release(p) gives back.  The
 * block first has room for the units and cbSlack bytes more (a text in ASCII, or with a few
 * longer characters, then needs no second); a text that needs more moves to a block half as
 * large again, or as large as the rest could need.  A text with a bad reference is refused
 * (bReferencesBad) before the rest of it is converted. */
template <typename Allocate, typename Release>
STUtf8Document Utf8Document(const unsigned char *p, size_t cch, size_t cbSlack, Allocate allocate, Release release)
{
    constexpr size_t kBlockUnits = 16384;
    STUtf8Document result;
    size_t cbCapacity = cch + cbSlack;
    auto *pb = static_cast<unsigned char *>(allocate(cbCapacity ? cbCapacity : 1));
    if (!pb)
        return result;
    size_t iCheck = 0;
    size_t i = 0;
    size_t n = 0;
    size_t nCounted = 0; /* every start before it was looked at */
    while (i < cch) {
        const size_t iStop = cch - i > kBlockUnits ? i + kBlockUnits : cch;
        iCheck = nReferencesCheckedTo(p, cch, iCheck, iStop);
        if (iCheck == SIZE_MAX) {
            release(pb);
            result.bReferencesBad = true;
            return result;
        }
        while (!bUtf8FromUtf16Within(p, cch, &i, iStop, pb, &n, cbCapacity)) {
            const size_t cbNeeded = n + 4 + (cch - i);
            const size_t cbNew = cbCapacity + cbCapacity / 2 > cbNeeded ? cbCapacity + cbCapacity / 2 : cbNeeded;
            auto *pNew = static_cast<unsigned char *>(allocate(cbNew));
            if (!pNew) {
                release(pb);
                return result;
            }
            std::memcpy(pNew, pb, n);
            release(pb);
            pb = pNew;
            cbCapacity = cbNew;
        }
        if (n >= nCounted + 5) {
            result.nXmlns += nXmlnsCount(reinterpret_cast<const char *>(pb) + nCounted, n - nCounted);
            nCounted = n - 4;
        }
    }
    if (nReferencesCheckedTo(p, cch, iCheck, cch) == SIZE_MAX) {
        release(pb);
        result.bReferencesBad = true;
        return result;
    }
    if (n > nCounted)
        result.nXmlns += nXmlnsCount(reinterpret_cast<const char *>(pb) + nCounted, n - nCounted);
    result.pText = reinterpret_cast<char *>(pb);
    result.cb = n;
    return result;
}

} // namespace kpxml16

#endif /* KP_VM_XMLUTF16_H */
