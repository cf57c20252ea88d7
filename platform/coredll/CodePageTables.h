/*
 * The tables of the code pages whose mapping is the device's own rather than the host
 * converter's: 932 (Japanese), 950 (traditional Chinese) and 1361 (Korean, Johab).  They are
 * generated at build time by CodePageTables.py from Python's cp932, cp950 and johab codecs,
 * which carry those mappings, so that a character a page lacks is never replaced by a
 * look-alike (U+00A5 by the backslash's byte, say): it becomes the default character and raises
 * the caller's flag.  Internal to coredll.
 */
#ifndef KP_COREDLL_CODEPAGETABLES_H
#define KP_COREDLL_CODEPAGETABLES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kp {

/* One code and its character: a single byte as 0x00XX, a pair as lead << 8 | trail. */
struct STCodeEntry {
    uint16_t uCode;
    char16_t c;
};

/* The first and last lead byte of a range; a list ends with {0, 0}. */
struct STLeadRange {
    uint8_t first;
    uint8_t last;
};

/* Decoding: every code the page defines, by code.  Encoding: every character the page carries,
 * by character, with the code the device gives it (of two codes for one character, one).  The
 * page's lead bytes, which take a trail byte even where their row is empty. */
struct STCodeTable {
    UINT uCodePage;
    const STCodeEntry *pDecode;
    size_t cDecode;
    const STCodeEntry *pEncode;
    size_t cEncode;
    const STLeadRange *pLeads;
};

/* The generated table of a code page, or null when it has none. */
const STCodeTable *FindGeneratedCodeTable(UINT uCodePage);

} // namespace kp

#endif /* KP_COREDLL_CODEPAGETABLES_H */
