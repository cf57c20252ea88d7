/*
 * The Zezad parser's driver and the vocabulary its rule actions are written in (Parser.h).
 *
 * ZezadTables.inc is printed by bison at build time (GrammarTables.m4): included once for the
 * tables and once for the rule actions, each made the whole reduction of its rule.  Bison's rule
 * numbers there are the grammar's plus one (its internal rule 1 is `$accept`); the trace reports
 * the grammar's.
 */
#include "frontend/Parser.h"

#include "frontend/LeafText.h"
#include "frontend/ParserContext.h"
#include "frontend/TokenCodes.h"
#include "frontend/TokenText.h"
#include "frontend/TreeStore.h"
#include "frontend/Utf8Units.h"
#include "Currency.h"
#include "VmValue.h"
#include "VmValueClasses.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace {

#include "ZezadTables.inc"

/* ---- Action helpers ------------------------------------------------------------------------ */

/* Where N(CONSTANT) wraps a constant operand it is the element kind; in declarations the
 * keyword's own.  nRule is the grammar's rule number. */
DWORD KindInRule(int nKind, int nRule)
{
    if (nKind != tok::CONSTANT)
        return static_cast<DWORD>(nKind);
    switch (nRule) {
    case 320: case 321: case 414: case 415: case 1024: case 1025: case 1027: case 1039:
        return tok::CONSTANT_ELEMENT;
    default:
        return tok::CONSTANT;
    }
}

/* The builders an action's vocabulary (N, At, Node, Empty) uses: bReserved, the checked ones of
 * the store, or, when the action has reserved its room beforehand (ZEZAD_ACTION below), those
 * of the reserved room. */
template <bool bReserved> struct STBuilders;
#define KP_BUILDER __attribute__((always_inline)) static CNod *
template <> struct STBuilders<false> {
    KP_BUILDER Node4(CXTreeStore &s, CNod *a, CNod *b, CNod *c, CNod *d) { return s.NewNode4(a, b, c, d); }
    KP_BUILDER KindNode(CXTreeStore &s, DWORD k) { return s.NewKindNode(k); }
    KP_BUILDER KindNodeAt(CXTreeStore &s, DWORD k, const STTokenLocation &l)
    {
        return s.NewKindNodeAt(k, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn);
    }
    KP_BUILDER NodeOfKind(CXTreeStore &s, DWORD k, CNod *b, CNod *c, CNod *d) { return s.NewNodeOfKind(k, b, c, d); }
    KP_BUILDER NodeOfKindAt(CXTreeStore &s, DWORD k, const STTokenLocation &l, CNod *b, CNod *c, CNod *d)
    {
        return s.NewNodeOfKindAt(k, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn, b, c, d);
    }
    KP_BUILDER Position(CXTreeStore &s, CNod *p, const STTokenLocation &l)
    {
        return s.SetNodePosition(p, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn);
    }
};
template <> struct STBuilders<true> {
    KP_BUILDER Node4(CXTreeStore &s, CNod *a, CNod *b, CNod *c, CNod *d) { return s.NewReservedNode4(a, b, c, d); }
    KP_BUILDER KindNode(CXTreeStore &s, DWORD k) { return s.NewReservedKindNode(k); }
    KP_BUILDER KindNodeAt(CXTreeStore &s, DWORD k, const STTokenLocation &l)
    {
        return s.NewReservedKindNodeAt(k, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn);
    }
    KP_BUILDER NodeOfKind(CXTreeStore &s, DWORD k, CNod *b, CNod *c, CNod *d)
    {
        return s.NewReservedNodeOfKind(k, b, c, d);
    }
    KP_BUILDER NodeOfKindAt(CXTreeStore &s, DWORD k, const STTokenLocation &l, CNod *b, CNod *c, CNod *d)
    {
        return s.NewReservedNodeOfKindAt(k, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn, b, c, d);
    }
    KP_BUILDER Position(CXTreeStore &s, CNod *p, const STTokenLocation &l)
    {
        return s.SetReservedNodePosition(p, l.dwFirstLine, l.dwFirstColumn, l.dwLastLine, l.dwLastColumn);
    }
};
#undef KP_BUILDER

/* N(K) in an action: the node of a kind leaf, made where it is used as a node.  Stamped at once
 * by At (the commonest use), it is made with its position in one step. */
template <bool bReserved> struct STKindNode {
    CXTreeStore &store;
    DWORD dwKind;
    __attribute__((always_inline)) operator CNod *() const { return STBuilders<bReserved>::KindNode(store, dwKind); }
};

/* At(N(K), loc): the kind node stamped with the location, made where it is used as a node; as
 * the first child of Node(...) (its commonest use) it is made with that node in one step. */
template <bool bReserved> struct STKindNodeAt {
    CXTreeStore &store;
    DWORD dwKind;
    const STTokenLocation &loc;
    __attribute__((always_inline)) operator CNod *() const
    {
        return STBuilders<bReserved>::KindNodeAt(store, dwKind, loc);
    }
};

/* At(x, loc): x's leaf (made when missing) stamped with the location. */
template <bool bReserved>
__attribute__((always_inline)) inline CNod *AtOf(CXTreeStore &store, CNod *pNode, const STTokenLocation &loc)
{
    return STBuilders<bReserved>::Position(store, pNode, loc);
}
template <bool bReserved>
inline STKindNodeAt<bReserved> AtOf(CXTreeStore &store, const STKindNode<bReserved> &kind, const STTokenLocation &loc)
{
    return STKindNodeAt<bReserved>{store, kind.dwKind, loc};
}

/* Node(...) in an action: a node of up to four children; one whose first child is a kind node
 * (N(K) or At(N(K), loc)) is made together with it.  Empty(): a node of none. */
template <bool bReserved> struct STNodeMaker {
    using Builders = STBuilders<bReserved>;
    CXTreeStore &store;
    __attribute__((always_inline)) CNod *operator()(CNod *a, CNod *b = nullptr, CNod *c = nullptr,
                                                    CNod *d = nullptr) const
    {
        return Builders::Node4(store, a, b, c, d);
    }
    __attribute__((always_inline)) CNod *operator()(const STKindNode<bReserved> &a, CNod *b = nullptr,
                                                    CNod *c = nullptr, CNod *d = nullptr) const
    {
        return Builders::NodeOfKind(store, a.dwKind, b, c, d);
    }
    __attribute__((always_inline)) CNod *operator()(const STKindNodeAt<bReserved> &a, CNod *b = nullptr,
                                                    CNod *c = nullptr, CNod *d = nullptr) const
    {
        return Builders::NodeOfKindAt(store, a.dwKind, a.loc, b, c, d);
    }
    __attribute__((always_inline)) CNod *Empty() const
    {
        return Builders::Node4(store, nullptr, nullptr, nullptr, nullptr);
    }
};

CXVmValue *pxValue(CAny *pAny)
{
    return static_cast<CXVmValue *>(&pAny->stValue);
}

/* An empty constant of the store, in its node blocks (CXTreeStore::NewTreeValue): a literal's
 * constant took a calloc block, and its release a return to the heap's chain, per literal. */
CAny *NewConstant(CXTreeStore &store)
{
    return store.NewTreeValue();
}

void ClearConstantFlags(CAny *pAny)
{
    if (pAny)
        pAny->stValue.wType = static_cast<WORD>(pAny->stValue.wType & ~0x500u);
}

CAny *IntegerValue(CXTreeStore &store, int32_t n)
{
    return store.NewInt32Value(static_cast<int>(n));
}

CAny *Integer64Value(CXTreeStore &store, int64_t n)
{
    CAny *pAny = NewConstant(store);
    if (!pAny)
        return nullptr;
    CXVmValue::SetTypedValue(pxValue(pAny), 9, static_cast<long long>(n));
    ClearConstantFlags(pAny);
    return pAny;
}

CAny *RealValue(CXTreeStore &store, double d)
{
    CAny *pAny = NewConstant(store);
    if (!pAny)
        return nullptr;
    CXVmValue::SetTypedValue(pxValue(pAny), 12, d);
    ClearConstantFlags(pAny);
    return pAny;
}

/* The token text with every character the scanner takes as a digit, letter, sign or point of a
 * number folded to ASCII: the fullwidth forms of ASCII (U+FF01-U+FF5E) and the ideographic full
 * stop U+3002, which the scanner takes as a point as it takes U+FF0E.  A character left as it
 * was would end the conversion there (3\u300275 read as 3).  Answers the folded length, or cbOut
 * when the text does not fit with its terminator: a literal cut short would convert to another
 * value, so the callers refuse it. */
size_t FoldedText(const char *p, size_t n, char *pOut, size_t cbOut)
{
    size_t nOut = 0;
    for (size_t i = 0; i < n;) {
        if (nOut + 1 >= cbOut)
            return cbOut;
        auto b = static_cast<unsigned char>(p[i]);
        if ((b == 0xEF || b == 0xE3) && i + 2 < n) {
            unsigned cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(p[i + 2]) & 0x3Fu);
            if (cp >= 0xFF01 && cp <= 0xFF5E) {
                pOut[nOut++] = static_cast<char>(cp - 0xFEE0);
                i += 3;
                continue;
            }
            if (cp == 0x3002) {
                pOut[nOut++] = '.';
                i += 3;
                continue;
            }
        }
        pOut[nOut++] = p[i++];
    }
    pOut[nOut] = '\0';
    return nOut;
}

enum : size_t { LITERAL_BUFFER = 128 };

/* A value of the type over its class's empty payload, flags cleared; null when refused. */
CAny *TypedConstant(CXTreeStore &store, unsigned nCode)
{
    CAny *pAny = NewConstant(store);
    if (!pAny)
        return nullptr;
    CXVmValue::SetType(pxValue(pAny), nCode, 0);
    ClearConstantFlags(pAny);
    return pAny;
}

/* Gives back a constant no leaf took (reference count 0). */
void DropConstant(CAny *pAny)
{
    AddValueRef(pAny);
    ReleaseValue(pAny);
}

/* A literal that makes no constant: message 1 with its text; its constant is the integer 0. */
CAny *BadLiteral(CXParserContext *pContext)
{
    ReportLiteralError(pContext);
    return IntegerValue(pContext->Store(), 0);
}

/* A numeric constant (type 13) from decimal digits with at most one point: the machine's
 * numeric object holds the digits as units and the count of decimals as its scale.  More
 * than 38 significant digits, or no memory proxy to make the object, is a bad literal. */
CAny *NumericValue(CXParserContext *pContext, const char *p, size_t n)
{
    unsigned __int128 units = 0;
    unsigned nSignificant = 0, nScale = 0;
    bool bPoint = false;
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '.' && !bPoint) {
            bPoint = true;
            continue;
        }
        if (p[i] < '0' || p[i] > '9')
            return BadLiteral(pContext);
        if (bPoint)
            nScale++;
        if (units == 0 && p[i] == '0')
            continue;
        if (++nSignificant > VMNUMERIC_MAX_SCALE)
            return BadLiteral(pContext);
        units = units * 10 + unsigned(p[i] - '0');
    }
    if (nScale > VMNUMERIC_MAX_SCALE)
        return BadLiteral(pContext);
    // The machine's stored form: precision, scale, then the units as 16 little-endian bytes.
    BYTE abData[VMNUMERIC_DATA_SIZE] = {};
    abData[0] = BYTE(VMNUMERIC_MAX_DIGITS);
    abData[1] = BYTE(nScale);
    for (int i = 0; i < 16; i++)
        abData[2 + i] = BYTE(units >> (8 * i));
    CAny *pAny = TypedConstant(pContext->Store(), VMTYPE_VMOBJECT);
    if (!pAny)
        return nullptr;
    CXVmValue *pValue = pxValue(pAny);
    if (!pValue->pvPayloadPointer() || pValue->pOps->SetFromData(pValue, abData, sizeof abData) >= 100) {
        DropConstant(pAny);
        return BadLiteral(pContext);
    }
    return pAny;
}

/* The value of the token when it is 1 to 9 ASCII digits (the common case, whose value the fold
 * and strtoll of ParseDecimalInteger would give all the same), else -1. */
int64_t nShortDecimal(const CXParserContext *pContext)
{
    const char *pszText = pContext->pszTokenText();
    const size_t nText = pContext->nTokenLength();
    if (nText == 0 || nText >= 10)
        return -1;
    uint32_t u = 0;
    for (size_t i = 0; i < nText; i++) {
        if (pszText[i] < '0' || pszText[i] > '9')
            return -1;
        u = u * 10 + uint32_t(pszText[i] - '0');
    }
    return u;
}

/* INTEGER: fewer than 10 characters a 32-bit integer, 10 to 19 a 64-bit one; a longer text, or
 * 19 digits beyond the 64-bit range, a numeric constant. */
CAny *ParseDecimalInteger(CXParserContext *pContext)
{
    const int64_t nShort = nShortDecimal(pContext);
    if (nShort >= 0)
        return IntegerValue(pContext->Store(), static_cast<int32_t>(nShort));
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    if (n > 19)
        return NumericValue(pContext, ach, n);
    errno = 0;
    long long v = std::strtoll(ach, nullptr, 10);
    if (errno == ERANGE)
        return NumericValue(pContext, ach, n);
    if (n < 10)
        return IntegerValue(pContext->Store(), static_cast<int32_t>(static_cast<uint32_t>(v)));
    return Integer64Value(pContext->Store(), v);
}

/* A hexadecimal digit's value, 16 for any other character. */
unsigned HexDigit(char c)
{
    return c >= '0' && c <= '9' ? unsigned(c - '0') : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10) : 16u;
}

/* HEX_INTEGER: the digits after the two-character prefix, read into 64 bits (a longer literal
 * keeps its low 64 bits, as the digits' bit pattern would); -0x7FFFFFFF to 0x7FFFFFFE 32-bit. */
CAny *ParseHexInteger(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    uint64_t u = 0;
    for (size_t i = n < 2 ? n : 2; i < n; i++) {
        unsigned d = HexDigit(ach[i]);
        if (d >= 16)
            continue;
        u = u * 16 + d;
    }
    auto v = static_cast<int64_t>(u);
    if (v >= -0x7FFFFFFFLL && v <= 0x7FFFFFFELL)
        return IntegerValue(pContext->Store(), static_cast<int32_t>(v));
    return Integer64Value(pContext->Store(), v);
}

/* A character constant: one byte of that code (type 28). */
CAny *CharacterValue(CXParserContext *pContext, unsigned nCode)
{
    CAny *pAny = TypedConstant(pContext->Store(), VMTYPE_BINARY);
    if (!pAny)
        return nullptr;
    const BYTE b = BYTE(nCode);
    if (pxValue(pAny)->pOps->SetFromData(pxValue(pAny), &b, 1) >= 100) {
        DropConstant(pAny);
        pContext->Store().SetFailed();
        return nullptr;
    }
    ClearConstantFlags(pAny);
    return pAny;
}

/* INTEGER_C (`0c65`): fewer than 4 decimal digits below 256. */
CAny *ParseCharacterCode(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    size_t nDigits = n > 2 ? n - 2 : 0;
    unsigned v = 0;
    for (size_t i = 2; i < n; i++) {
        if (ach[i] < '0' || ach[i] > '9')
            return BadLiteral(pContext);
        v = v * 10 + unsigned(ach[i] - '0');
        if (v > 999)
            break;
    }
    if (nDigits >= 4 || v >= 256)
        return BadLiteral(pContext);
    return CharacterValue(pContext, v);
}

/* INTEGER_CX (`0cx41`): at most two hexadecimal digits. */
CAny *ParseHexCharacterCode(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    if (n > 5)
        return BadLiteral(pContext);
    unsigned v = 0;
    for (size_t i = 3; i < n; i++) {
        unsigned d = HexDigit(ach[i]);
        if (d >= 16)
            return BadLiteral(pContext);
        v = v * 16 + d;
    }
    return CharacterValue(pContext, v);
}

/* The folded text as UTF-16 for the currency parser (ASCII after folding; other characters
 * make the parser refuse). */
void WideText(const char *p, WCHAR *pszOut, size_t cchOut)
{
    size_t i = 0;
    for (; p[i] && i + 1 < cchOut; i++)
        pszOut[i] = WCHAR(static_cast<unsigned char>(p[i]));
    pszOut[i] = 0;
}

/* A currency constant (type 10) from a text, or null when the text is no currency. */
CAny *CurrencyFromText(CXParserContext *pContext, const char *pszText, bool *pbRefused)
{
    WCHAR wsz[LITERAL_BUFFER];
    WideText(pszText, wsz, LITERAL_BUFFER);
    CXCurrency currency{};
    *pbRefused = CXCurrency::ParseText(&currency, wsz) == nullptr;
    if (*pbRefused)
        return nullptr;
    CAny *pAny = NewConstant(pContext->Store());
    if (!pAny)
        return nullptr;
    CXVmValue::SetTypedValue(pxValue(pAny), VMTYPE_CURRENCY, currency);
    ClearConstantFlags(pAny);
    return pAny;
}

/* INTEGER_M (`0m12.5`): the digits and point after the prefix, six decimals kept. */
CAny *ParseCurrencyConstant(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    bool bRefused = false;
    CAny *pAny = CurrencyFromText(pContext, ach + (n < 2 ? n : 2), &bRefused);
    return bRefused ? BadLiteral(pContext) : pAny;
}

/* INTEGER_N (`0n12.5`): a numeric constant of the digits after the prefix. */
CAny *ParseNumericConstant(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    return n < 2 ? BadLiteral(pContext) : NumericValue(pContext, ach + 2, n - 2);
}

/* The owned text type's operation table under the value classes in use, learnt through the
 * general path once for each class set (the host may select another build of them).  Every
 * string literal takes this type, and asking the class set each time walked the numeric classes
 * and then the text ones for the same answer.  Per thread, so that parses on several threads
 * never share it unguarded. */
struct STOwnedTextOps {
    const STVmValueClassSet *pClasses = nullptr;
    const STVmValueOps *pOps = nullptr;
};
thread_local STOwnedTextOps tstOwnedTextOps;

const STVmValueOps *pOwnedTextOps()
{
    STOwnedTextOps &memo = tstOwnedTextOps;
    if (memo.pClasses == gpVmValueClasses)
        return memo.pOps;
    CXVmValue probe;
    CXVmValue::Init(&probe);
    CXVmValue::SetType(&probe, VMTYPE_OWNED_TEXT, 0);
    memo.pOps = probe.wType == VMTYPE_OWNED_TEXT ? probe.pOps : nullptr;
    memo.pClasses = gpVmValueClasses;
    CXVmValue::Clear(&probe);
    return memo.pOps;
}

/* An empty owned text constant: what TypedConstant makes of type 110, without the class set's
 * look-up.  A new value has the base table, type 0 and a zero payload; typing it as owned text
 * leaves the payload zero (no block yet), so only the table and the type change. */
CAny *OwnedTextConstant(CXTreeStore &store)
{
    const STVmValueOps *pOps = pOwnedTextOps();
    if (!pOps)
        return TypedConstant(store, VMTYPE_OWNED_TEXT);
    CAny *pAny = NewConstant(store);
    if (!pAny)
        return nullptr;
    pAny->stValue.pOps = pOps;
    pAny->stValue.wType = VMTYPE_OWNED_TEXT;
    return pAny;
}

/* A string constant (type 110) of n UTF-16 units, or, while the scanner's quote error stands,
 * an empty text handle (type 16): the broken literal has been reported already. */
CAny *StringValue(CXParserContext *pContext, const WCHAR *pszText)
{
    if (pContext->m_bQuoteError)
        return TypedConstant(pContext->Store(), VMTYPE_TEXT);
    CAny *pAny = OwnedTextConstant(pContext->Store());
    if (!pAny)
        return pAny;
    if (pszText[0] && pxValue(pAny)->pOps->SetFromNative(pxValue(pAny), pszText) >= 100) {
        DropConstant(pAny);
        pContext->Store().SetFailed();
        return nullptr;
    }
    ClearConstantFlags(pAny);
    return pAny;
}

/* A literal's n bytes widened into psz without their first and last when those are ASCII and
 * every byte between them is ASCII other than a double quote or a backspace: the flags' steps
 * would only take the quotes off (nothing to collapse, no editor prefix to drop).  False for any
 * other text, which the general way then takes (what was written lies in its buffer). */
bool bPlainAsciiLiteral(const char *p, size_t n, WCHAR *psz)
{
    if (n < 2 || static_cast<unsigned char>(p[0]) >= 0x80 || static_cast<unsigned char>(p[n - 1]) >= 0x80)
        return false;
    for (size_t i = 1; i + 1 < n; i++) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= 0x80 || b == '"' || b == 0x08)
            return false;
        psz[i - 1] = WCHAR(b);
    }
    psz[n - 2] = 0;
    return true;
}

/* STRING (mode 0) and TYPOGRAPHIC_STRING (mode 1): the text between the quotes, doubled quotes
 * (straight ones, or those of every family) collapsed. */
CAny *MakeStringValue(CXParserContext *pContext, int nMode)
{
    if (pContext->m_bQuoteError)
        return StringValue(pContext, u"");
    const DWORD dwFlags = nMode ? TEXTFLAG_DOUBLE_ALL : TEXTFLAG_DOUBLE_STRAIGHT;
    /* Most literals are short: both steps then take stack buffers instead of two heap copies
     * (a text never gets longer than its bytes, nor through the flags); most are plain ASCII
     * too, and take one step instead. */
    enum : size_t { LOCAL_UNITS = 256 };
    if (pContext->nTokenLength() <= LOCAL_UNITS) {
        WCHAR szText[LOCAL_UNITS + 1];
        if (bPlainAsciiLiteral(pContext->pszTokenText(), pContext->nTokenLength(), szText))
            return StringValue(pContext, szText);
        WCHAR szWide[LOCAL_UNITS + 1];
        const size_t nWide = nUtf8ToUtf16(pContext->pszTokenText(), pContext->nTokenLength(), szWide);
        nApplyTextFlags(szWide, nWide, dwFlags, szText);
        return StringValue(pContext, szText);
    }
    size_t nUnits = 0;
    WCHAR *pszWide = pszUtf8ToWide(pContext->pszTokenText(), pContext->nTokenLength(), &nUnits);
    WCHAR *pszText = pszWide ? pszApplyTextFlags(pszWide, int(nUnits), dwFlags) : nullptr;
    std::free(pszWide);
    if (!pszText) {
        pContext->Store().SetFailed();
        return nullptr;
    }
    CAny *pAny = StringValue(pContext, pszText);
    std::free(pszText);
    return pAny;
}

/* The length of a text block line's text without the line end that closes it: LF or CR LF,
 * whichever the source uses (the line ends of one source may even differ line by line).  The
 * text of an unterminated block's last line has none, and keeps every character. */
size_t nWithoutLineEnd(const WCHAR *psz, size_t n)
{
    if (n > 0 && psz[n - 1] == u'\n')
        n--;
    else
        return n;
    if (n > 0 && psz[n - 1] == u'\r')
        n--;
    return n;
}

/* TEXT_BLOCK_LINE: each line loses up to the block's leading-tab count of tabs, the text its
 * closing line end. */
CAny *MakeTextBlockLineValue(CXParserContext *pContext)
{
    if (pContext->m_bQuoteError)
        return StringValue(pContext, u"");
    size_t n = 0;
    WCHAR *psz = pszUtf8ToWide(pContext->pszTokenText(), pContext->nTokenLength(), &n);
    if (!psz) {
        pContext->Store().SetFailed();
        return nullptr;
    }
    n = nWithoutLineEnd(psz, n);
    size_t nOut = 0;
    const DWORD nTabs = pContext->m_nTextBlockTabs;
    bool bLineStart = true;
    DWORD nSkipped = 0;
    for (size_t i = 0; i < n; i++) {
        const WCHAR c = psz[i];
        if (bLineStart && c == u'\t' && nSkipped < nTabs) {
            nSkipped++;
            continue;
        }
        bLineStart = c == u'\n';
        nSkipped = 0;
        psz[nOut++] = c;
    }
    psz[nOut] = 0;
    CAny *pAny = StringValue(pContext, psz);
    std::free(psz);
    pContext->m_nTextBlockTabs = 0;
    pContext->m_bCountingTabs = true;
    return pAny;
}

CAny *ParseRealText(CXParserContext *pContext, size_t nSkip)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    if (n >= sizeof ach)
        return BadLiteral(pContext);
    return RealValue(pContext->Store(), std::atof(ach + (nSkip < n ? nSkip : n)));
}

/* ---- The lexer-state helpers ---------------------------------------------------------------- */

int TakePlusContinuation(CXParserContext *pContext)
{
    if (!pContext->m_bPlusCountingOn)
        return 0;
    if (pContext->m_nPlusCounter == 0) {
        pContext->m_bPlusCountingOn = false;
        return 1;
    }
    pContext->m_nPlusCounter--;
    return 0;
}

void TakeTargetValue(CXParserContext *pContext, CNod *pNode)
{
    if (!pNode || !pNode->pLeaf || !pNode->pLeaf->pValue)
        return;
    CXVmValue *pValue = pxValue(pNode->pLeaf->pValue);
    unsigned nCode = pValue->nCode();
    if (nCode != 8 && nCode != 4 && nCode != 1)
        return;
    DWORD dw = 0;
    if (CXVmValue::GetInt32(pValue, &dw) == 0 || nCode != 8)
        std::memcpy(&dw, pValue->abPayload, sizeof dw);
    pContext->m_dwTargetValue = dw;
}

/* ---- Fixed subtrees --------------------------------------------------------------------------- */

CNod *TextNode(CXParserContext *pContext, const char *pszText)
{
    return pContext->Store().NewTokenNodeUtf8(pContext->pTokenTemplate(), pszText, 0);
}

/* [N(PATH_ELEMENT), [N(IDENTIFIER), word, empty], x]; a null x becomes an empty node. */
CNod *WordPath(CXParserContext *pContext, const char *pszWord, CNod *pNext)
{
    CXTreeStore &store = pContext->Store();
    CNod *pEmpty = store.NewNode4(nullptr, nullptr, nullptr, nullptr);
    CNod *pName = store.NewNode3(store.NewKindNode(tok::IDENTIFIER), TextNode(pContext, pszWord), pEmpty);
    if (!pNext)
        pNext = store.NewNode4(nullptr, nullptr, nullptr, nullptr);
    return store.NewNode3(store.NewKindNode(tok::PATH_ELEMENT), pName, pNext);
}

CNod *ContextWordPath(CXParserContext *pContext, const char *pszWord)
{
    CXTreeStore &store = pContext->Store();
    CNod *pPath = store.NewNode2(store.NewKindNode(tok::PATH_ELEMENT), WordPath(pContext, pszWord, nullptr));
    return store.NewNode2(store.NewKindNode(tok::OPERAND), pPath);
}

CNod *DeleteFunctionNode(CXParserContext *pContext)
{
    CXTreeStore &store = pContext->Store();
    return store.NewNode2(store.NewKindNode(tok::IDENTIFIER), TextNode(pContext, "Delete"));
}

CNod *DestructorNameNode(CXParserContext *pContext)
{
    char ach[16];
    std::snprintf(ach, sizeof ach, "<%d>", static_cast<int>(tok::DESTRUCTOR));
    return TextNode(pContext, ach);
}

/* A node whose leaf holds an empty string (type 110). */
CNod *EmptyTextNode(CXParserContext *pContext)
{
    CXTreeStore &store = pContext->Store();
    CNod *pNode = store.NewKindNode(0);
    CAny *pAny = NewConstant(store);
    if (!pNode || !pAny)
        return pNode;
    CXVmValue::SetType(pxValue(pAny), 110, 0);
    ClearConstantFlags(pAny);
    store.SetNodeValue(pNode, pAny);
    return pNode;
}

CAny *ParseChineseNumber(CXParserContext *pContext)
{
    uint64_t value = ChineseNumberValue(pContext->pszTokenText(), pContext->nTokenLength());
    if (value <= 0x7FFFFFFF)
        return IntegerValue(pContext->Store(), static_cast<int32_t>(value));
    return Integer64Value(pContext->Store(), static_cast<int64_t>(value));
}

/* REAL: a real constant node of kind REAL, INEXACT_REAL when printing the value back does not
 * give the source text. */
CNod *MakeRealConstantNode(CXParserContext *pContext)
{
    char ach[LITERAL_BUFFER];
    size_t n = FoldedText(pContext->pszTokenText(), pContext->nTokenLength(), ach, sizeof ach);
    CXTreeStore &store = pContext->Store();
    if (n >= sizeof ach) {
        CNod *pNode = store.NewTokenNodeUtf8(pContext->pTokenTemplate(), pContext->pszTokenText(), 0);
        if (pNode && pNode->pLeaf)
            store.SetNodeValue(pNode, BadLiteral(pContext));
        return pNode;
    }
    /* A long text with at most six decimals that a currency holds is a currency. */
    const char *pszPoint = std::strchr(ach, '.');
    const size_t nDecimals = pszPoint ? n - size_t(pszPoint - ach) - 1 : 0;
    if (n >= 11 && nDecimals <= 6) {
        bool bRefused = false;
        CAny *pCurrency = CurrencyFromText(pContext, ach, &bRefused);
        if (!bRefused) {
            CNod *pNode = store.NewTokenNodeUtf8(pContext->pTokenTemplate(), pContext->pszTokenText(), 0);
            if (pNode && pNode->pLeaf) {
                pNode->pLeaf->dwKind = tok::REAL;
                store.SetNodeValue(pNode, pCurrency);
            } else {
                DropConstant(pCurrency);
            }
            return pNode;
        }
    }
    double d = std::atof(ach);
    /* The value printed back with as many decimals as the text has characters (at most 30),
     * in a buffer that holds any double (309 integer digits, the point, 30 decimals). */
    size_t nCompare = n < 30 ? n : 30;
    char achPrinted[400];
    std::snprintf(achPrinted, sizeof achPrinted, "%.*f", static_cast<int>(nCompare), d);
    bool bInexact = std::strlen(achPrinted) >= 81 || std::strncmp(achPrinted, ach, nCompare) != 0 ||
                    (achPrinted[nCompare] != '\0' && achPrinted[nCompare] != '0');
    CNod *pNode = store.NewTokenNodeUtf8(pContext->pTokenTemplate(), pContext->pszTokenText(), 0);
    if (!pNode || !pNode->pLeaf)
        return pNode;
    pNode->pLeaf->dwKind = bInexact ? tok::INEXACT_REAL : tok::REAL;
    store.SetNodeValue(pNode, RealValue(store, d));
    return pNode;
}

/* A block opens at its opening word (the first symbol of the rule, as a mid-rule action
 * names it) or, in a rule's final action, at the symbol just reduced. */
void PushBlockArgs(CXParserContext *pContext, const STTokenLocation &, const STTokenLocation &opening, int nKind)
{
    pContext->PushBlock(opening, DWORD(nKind));
}
void PushBlockArgs(CXParserContext *pContext, const STTokenLocation &last, int nKind)
{
    pContext->PushBlock(last, DWORD(nKind));
}

/* "statement line pair moves on": previous := current, current := the line of the line end. */
void NextStatementLine(CXParserContext *pContext, const STTokenLocation &lineEnd)
{
    pContext->m_dwPreviousStatementLine = pContext->m_dwCurrentStatementLine;
    pContext->m_dwCurrentStatementLine = lineEnd.dwFirstLine;
}

/* #LINE n: the next line is line n of the text, so the counter becomes n - 1. */
void SetLineCounter(CXParserContext *pContext, CNod *pNumber)
{
    if (!pNumber || !pNumber->pLeaf || !pNumber->pLeaf->pValue)
        return;
    DWORD dw = 0;
    if (CXVmValue::GetInt32(pxValue(pNumber->pLeaf->pValue), &dw) == 0)
        std::memcpy(&dw, pNumber->pLeaf->pValue->stValue.abPayload, sizeof dw);
    pContext->m_dwLineCounter = dw - 1;
}

/* The operator of `a + ...` continued on the next line reads "." (concatenation). */
void SetOperatorPoint(CNod *pOperator)
{
    if (pOperator && pOperator->pLeaf)
        TextBuffer_Copy(pOperator->pLeaf, u".");
}

/* C(v) in an action: the node of a leaf copied from the current token's, holding the constant. */
CNod *LiteralNode(CXParserContext *pContext, CAny *pValue)
{
    CXTreeStore &store = pContext->Store();
    return store.NewLeafNode(store.NewLeafCopy(pContext->pTokenTemplate(), pValue));
}

/* ParseDecimalInteger(x) in an action, whose C makes the node of the current INTEGER through
 * DecimalIntegerNode below. */
struct STDecimalInteger {
};

/* C(ParseDecimalInteger(x)) for a text of 10 digits or more, or not of ASCII digits: out of
 * line, so that the common case below keeps no frame for its buffer and saves no register. */
[[gnu::noinline]] CNod *LongDecimalLiteralNode(CXParserContext *pContext)
{
    return LiteralNode(pContext, ParseDecimalInteger(pContext));
}

/* C(ParseDecimalInteger(x)): an integer of up to 9 digits (nearly every one) has its constant,
 * leaf and node made in one step (CXTreeStore::NewInt32LiteralNode), inline in the action;
 * every other text goes the general way. */
__attribute__((always_inline)) inline CNod *LiteralNode(CXParserContext *pContext, STDecimalInteger)
{
    const int64_t nShort = nShortDecimal(pContext);
    if (nShort >= 0)
        return pContext->Store().NewInt32LiteralNode(pContext->pTokenTemplate(), static_cast<int32_t>(nShort));
    return LongDecimalLiteralNode(pContext);
}

/* ---- The parser's tables ------------------------------------------------------------------- */

/* The packed tables' check and table columns, widened with "no entry" rows on both sides so
 * that every index a lookup makes (a state's or nonterminal's base, never below YYPACT_NINF nor
 * above YYLAST, plus a terminal or a state) lies inside them: a lookup is then one comparison of
 * the check entry instead of three.  A state without packed actions (YYPACT_NINF) gets a base
 * above all others, whose every index lands in the padding.  Indexes are biased by -YYPACT_NINF.
 * The table's explicit errors (YYTABLE_NINF) read 0, the error action, so that an action found
 * needs no second test; no goto lookup meets them.  The default rules lie beside the bases, so
 * that a state's are reached from the same address. */
struct STWidenedTables {
    enum : int {
        BIAS = -(YYPACT_NINF),
        DEFAULT_ONLY = BIAS + YYLAST + YYNSTATES + 1, /* the biased base of a state without packed actions */
        SIZE = DEFAULT_ONLY + YYNTOKENS + 1
    };
    static_assert(YYNTOKENS <= YYNSTATES && SIZE < 32768, "the default-only base lies above every index");
    short anCheck[SIZE];
    short anTable[SIZE];
    short anPact[YYNSTATES]; /* biased */
    short anDefact[YYNSTATES];
    short anPgoto[YYNNTS];   /* biased */
    STWidenedTables()
    {
        for (int i = 0; i < SIZE; i++) {
            anCheck[i] = -1;
            anTable[i] = 0;
        }
        for (int i = 0; i <= YYLAST; i++) {
            anCheck[BIAS + i] = yycheck[i];
            anTable[BIAS + i] = short(yytable[i] == YYTABLE_NINF ? 0 : yytable[i]);
        }
        for (int nState = 0; nState < YYNSTATES; nState++) {
            anPact[nState] = short(yypact[nState] == YYPACT_NINF ? int(DEFAULT_ONLY) : BIAS + yypact[nState]);
            anDefact[nState] = short(yydefact[nState]);
        }
        for (int nSymbol = 0; nSymbol < YYNNTS; nSymbol++)
            anPgoto[nSymbol] = short(BIAS + yypgoto[nSymbol]);
    }
    /* Whether the state reduces by its default rule without asking the lookahead. */
    bool bDefaultOnly(int nState) const { return anPact[nState] == DEFAULT_ONLY; }
};
const STWidenedTables gstWidened;

/* ---- The rule actions ----------------------------------------------------------------------- */

/* One entry of the parse stack: a symbol's location and value and the state the parse reached
 * with it.  They lie together, so that the driver reaches the top entry's state, value and
 * location, and a reduction its symbols' and the state beneath them, from one pointer it keeps
 * in a register, where three stacks took three bases and an index, reloaded after each call. */
struct STParseEntry {
    STTokenLocation stLocation;
    CNod *pValue;
    int nState;
    /* The operands of the run of operators whose last one made the value (OperatorChainLinked):
     * 0 when the value came from anything else (a shift, another rule's action); a rule that
     * passes its first symbol's value up unchanged keeps it. */
    DWORD nChainOperands;
};

/* ---- Operator chains --------------------------------------------------------------------------
 * A flat run of binary operators (`a + b - c * d ...`, no brackets between them) is no nesting in
 * the source: the parser stack stays low and the compile's walks take each operator's run as one
 * chain, so nothing else bounds it, while each operand costs the tree several nodes.  Each rule
 * that joins two operands of such a run keeps the run's operand count, its two sides' added, in
 * the entry of its first symbol, where the run grows (a side that is no run counts one: a
 * bracketed one starts its own count); past OPERATOR_CHAIN_LIMIT operands the parse stops with
 * message 5 before the rest of the run costs anything.  A mixed run (`a + b * c + ...`) is
 * counted whole, so that its precedence levels do not each get a bound of their own. */

/* The nonterminals built as left-recursive operator runs, by their names in the grammar: their
 * rules whose first symbol is the nonterminal itself add one operator and operand to the run. */
constexpr const char *const gapszOperatorChainSymbols[] = {"logical_expression", "bitwise_expression",
                                                           "shift_expression",   "additive_expression",
                                                           "multiplicative_expression", "power_expression"};

/* ---- Statement-level reductions -------------------------------------------------------------
 * The compile refuses an expression nested deeper than its limit before it types it, which took
 * a walk of every expression's nodes.  The parse can vouch instead that no expression is that
 * tall: an expression's nodes are all made while its tokens are read (the scanner's leaves and
 * its rules' actions; an action only makes new nodes over its own symbols' values), and in a
 * parse without a syntax error no reduction of a statement-level nonterminal (below) happens
 * while an expression is read, since no rule of another nonterminal holds one of them (checked
 * while this file compiles): each expression is made between two such reductions, but for its
 * first token's leaf, scanned as the lookahead of the reduction before.  So when the store hands
 * out at most SHALLOW_EXPRESSION_NODES nodes from one statement-level reduction to the next (and
 * to the end), no expression has more nodes, let alone levels.  A parse that exceeds it, that
 * recovers from an error or that reads another scanner's tokens marks its context
 * (m_bMayHoldTallExpression), and the compile walks each expression as before.  Statement lists
 * themselves are chains as long as the routine, which is why they are left out. */

/* The nonterminals of statements, of the line ends between them and of what holds either
 * (blocks, bodies, lists of statements, declarations and their members, the unit), by their
 * names in the grammar: every nonterminal some rule of which holds one of them is one.  The line
 * ends make a simple statement's reduction, and each line's, one of them. */
constexpr const char *const gapszStatementSymbols[] = {
    "$accept", "unit", "processing_unit", "opt_unit_header", "constructor_calls", "unit_statements",
    "unit_statement", "statements", "statement", "block_statements", "inline_statements", "opt_inline_statements",
    "line_statement", "simple_statement", "control_statement", "action_block_statement", "statement_or_else",
    "avec_statement", "if_statement", "if_then_part", "if_body", "else_clause", "target_if_statement",
    "target_else_if", "switch_statement", "case_list", "case_clause", "case_body", "case_values_cjk",
    "other_case_start_cjk", "for_statement", "for_statement_cjk", "for_line_statement", "for_body",
    "loop_statement", "loop_body", "loop_body_any", "while_statement", "on_statement", "on_action",
    "when_exception_statement", "when_exception_body", "when_exception_in_body_cjk", "when_exception_line",
    "when_exception_line_tail", "exception_clause_cjk", "exception_body_cjk", "local_variable_tail",
    "local_variable_tail_cjk", "type_definition", "member_list", "member", "constant_block", "constant_definitions",
    "enumeration_body", "enumeration_items", "enumerated_constants", "combination_items", "separator", "line_end",
    "more_line_ends"};

constexpr bool bSameName(const char *pszA, const char *pszB)
{
    size_t i = 0;
    for (; pszA[i] && pszA[i] == pszB[i]; i++) {
    }
    return pszA[i] == pszB[i];
}

/* The number of the grammar's nonterminal of that name, or -1 (the last one named so). */
constexpr int nNonterminalNamed(const char *pszName)
{
    int nFound = -1;
    for (int nSymbol = YYNTOKENS; nSymbol < YYNTOKENS + YYNNTS; nSymbol++) {
        if (bSameName(yytname[nSymbol], pszName))
            nFound = nSymbol;
    }
    return nFound;
}

/* Which symbols (by number) are statement-level; bAllNamed: every name above is a nonterminal. */
struct STStatementSymbols {
    bool abStatement[YYNTOKENS + YYNNTS] = {};
    bool bAllNamed = true;
};

constexpr STStatementSymbols StatementSymbolsOf()
{
    STStatementSymbols symbols;
    for (const char *pszName : gapszStatementSymbols) {
        const int nFound = nNonterminalNamed(pszName);
        if (nFound < 0)
            symbols.bAllNamed = false;
        else
            symbols.abStatement[nFound] = true;
    }
    return symbols;
}
constexpr STStatementSymbols gstStatementSymbols = StatementSymbolsOf();

/* The first rule (bison's numbering) of a nonterminal that is not statement-level but holds one
 * that is, or 0: the value of such a nonterminal would span a statement-level reduction. */
constexpr int nRuleHoldingAStatement()
{
    for (int nRule = 1; nRule <= YYNRULES; nRule++) {
        if (gstStatementSymbols.abStatement[yylhs[nRule]])
            continue;
        for (int i = yyprhs[nRule]; yyrhs[i] >= 0; i++) {
            if (gstStatementSymbols.abStatement[yyrhs[i]])
                return nRule;
        }
    }
    return 0;
}

/* Whether the named nonterminal is statement-level (false for a name the grammar lacks). */
constexpr bool bStatementSymbolNamed(const char *pszName)
{
    const int nSymbol = nNonterminalNamed(pszName);
    return nSymbol >= 0 && gstStatementSymbols.abStatement[nSymbol];
}
static_assert(gstStatementSymbols.bAllNamed, "every statement-level name is a nonterminal of the grammar");
static_assert(nRuleHoldingAStatement() == 0,
              "a rule of a nonterminal that is not statement-level holds a statement-level one: its "
              "nonterminal is statement-level too, unless it is part of an expression");
/* What the compile types is none of them: a statement inside an expression would make every
 * expression statement-level (the check above), and no window would hold an expression whole. */
static_assert(!bStatementSymbolNamed("expression") && !bStatementSymbolNamed("target") &&
                  !bStatementSymbolNamed("value") && bStatementSymbolNamed("statements"),
              "expressions are not statement-level; statement lists are");

/* Which rules (bison's numbering) add an operator to a run; bAllNamed and bEachHasOne: every name
 * above is a nonterminal of the grammar with such a rule. */
struct STOperatorChainRules {
    bool abChain[YYNRULES + 2] = {};
    bool bAllNamed = true;
    bool bEachHasOne = true;
};

constexpr STOperatorChainRules OperatorChainRulesOf()
{
    STOperatorChainRules rules;
    for (const char *pszName : gapszOperatorChainSymbols) {
        const int nFound = nNonterminalNamed(pszName);
        if (nFound < 0) {
            rules.bAllNamed = false;
            continue;
        }
        bool bHasOne = false;
        for (int nRule = 1; nRule <= YYNRULES; nRule++) {
            /* Its first symbol the nonterminal itself and at least one more (the right-hand
             * side ends with -1). */
            const int nFirst = yyprhs[nRule];
            if (yylhs[nRule] == nFound && yyrhs[nFirst] == nFound && yyrhs[nFirst + 1] >= 0) {
                rules.abChain[nRule] = true;
                bHasOne = true;
            }
        }
        if (!bHasOne)
            rules.bEachHasOne = false;
    }
    return rules;
}
constexpr STOperatorChainRules gstOperatorChainRules = OperatorChainRulesOf();
static_assert(gstOperatorChainRules.bAllNamed && gstOperatorChainRules.bEachHasOne,
              "every operator-run name is a nonterminal of the grammar with a left-recursive rule");

/* After a rule that joins two operands of a run reduced: the run's operands, its first and last
 * symbols' (each one when it was no run).  Past the limit the parse is refused (message 5 at the
 * token read, just past the operand that crossed it): false. */
__attribute__((always_inline)) inline bool OperatorChainLinked(CXParserContext *P, STParseEntry *pFirst,
                                                               DWORD nFirstOperands, DWORD nLastOperands)
{
    const DWORD nOperands = (nFirstOperands ? nFirstOperands : 1) + (nLastOperands ? nLastOperands : 1);
    pFirst->nChainOperands = nOperands;
    if (__builtin_expect(nOperands <= OPERATOR_CHAIN_LIMIT, 1))
        return true;
    ParserErrorCallback(P, PARSE_ERROR_OPERATOR_CHAIN);
    return false;
}

/* At a statement-level reduction (and at the parse's end): the parse stops vouching for its
 * expressions when more nodes were made since the last one than it vouches for. */
__attribute__((always_inline)) inline void NoteStatementLevel(CXParserContext *P)
{
    const DWORD nNodes = P->Store().nNodesHandedOut();
    if (__builtin_expect(nNodes - P->m_nNodesAtStatement > SHALLOW_EXPRESSION_NODES, 0))
        P->m_bMayHoldTallExpression = true;
    P->m_nNodesAtStatement = nNodes;
}

/* $k and @k of an action (bison's yyvsp[k] and yylsp[k], k <= 0 counted from the rule's last
 * symbol): the k-th entry's value and location from the top entry. */
struct STValueView {
    STParseEntry *pTop;
    CNod *&operator[](ptrdiff_t k) const { return pTop[k].pValue; }
};
struct STLocationView {
    STParseEntry *pTop;
    STTokenLocation &operator[](ptrdiff_t k) const { return pTop[k].stLocation; }
};

/* A rule's reduction: given the stack's top entry and the rule (bison's number), it runs the
 * rule's action and leaves the rule's entry in place of its symbols' entries (above the top for
 * an empty rule), answering it as the new top.  Each rule with an action of its own has its own
 * reduction (ZezadTables.inc), which knows the rule's length and nonterminal as constants; the
 * others share ReduceWithoutAction.  The driver then only calls and moves its top. */
using PFN_REDUCTION = STParseEntry *(*)(CXParserContext *P, STParseEntry *pTop, int yyn);
struct STRuleAction {
    int nRule; /* bison's numbering */
    PFN_REDUCTION pfnReduce;
};

/* The end of every reduction: the rule's entry (nLength symbols, nSymbol its nonterminal counted
 * from the first nonterminal) takes the state the nonterminal leads to above the exposed state,
 * the value and a location.  The grammar's actions never name the rule's own location (@$), so
 * it is made here, after the action: the first symbol's first line, column and text stay and
 * the last symbol's end joins them (no location carries a stamp); an empty rule's runs from the
 * lookahead's start to the end of the symbol beneath.  The entry above the top always exists
 * (STParseStacks keeps one beyond the capacity), so that an empty rule's is written before the
 * driver grows the stack under it. */
__attribute__((always_inline)) inline STParseEntry *FinishReduction(CXParserContext *P, STParseEntry *pTop, int nLength,
                                                                    int nSymbol, CNod *yyval)
{
    STParseEntry *const pFirst = pTop + (1 - nLength);
    const int nExposed = pFirst[-1].nState;
    const int nIndex = STWidenedTables::BIAS + yypgoto[nSymbol] + nExposed;
    pFirst->nState = gstWidened.anCheck[nIndex] == nExposed ? gstWidened.anTable[nIndex] : yydefgoto[nSymbol];
    pFirst->pValue = yyval;
    pFirst->nChainOperands = 0;
    if (nLength) {
        pFirst->stLocation.dwLastLine = pTop->stLocation.dwLastLine;
        pFirst->stLocation.dwLastColumn = pTop->stLocation.dwLastColumn;
    } else {
        const STTokenLocation &lookahead = P->TokenLocation();
        pFirst->stLocation = STTokenLocation{0, lookahead.dwFirstLine, lookahead.dwFirstColumn,
                                             pTop->stLocation.dwLastLine, pTop->stLocation.dwLastColumn, nullptr};
    }
    return pFirst;
}

/* A rule without an action of its own keeps its first symbol's value (null when empty). */
STParseEntry *ReduceWithoutAction(CXParserContext *P, STParseEntry *pTop, int yyn)
{
    const int nLength = yyr2[yyn];
    CNod *const yyval = nLength ? pTop[1 - nLength].pValue : nullptr;
    const DWORD nChainOperands = nLength ? pTop[1 - nLength].nChainOperands : 0;
    STParseEntry *const pFirst = FinishReduction(P, pTop, nLength, yyr1[yyn] - YYNTOKENS, yyval);
    pFirst->nChainOperands = nChainOperands;
    return pFirst;
}

/* What an action's text shows of the items it takes (the text as the grammar writes it, before
 * the vocabulary's macros expand): whether it calls nothing but the tree vocabulary N, At,
 * Node and Empty (no helper, no statement of its own such as `if`, no literal), and then how
 * many nodes and leaves those calls take at most (N a leaf and a node, Node and Empty a node,
 * At a leaf when its node has none).  Such an action can reserve its room beforehand. */
struct STActionShape {
    bool bReservable;
    unsigned nNodes;
    unsigned nLeaves;
};

constexpr bool bWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool bWordIs(const char *p, size_t n, const char *pszName)
{
    size_t i = 0;
    for (; i < n && pszName[i]; i++)
        if (p[i] != pszName[i])
            return false;
    return i == n && !pszName[i];
}

constexpr STActionShape ActionShapeOf(const char *psz)
{
    STActionShape shape{true, 0, 0};
    const STActionShape refused{false, 0, 0};
    for (size_t i = 0; psz[i];) {
        if (psz[i] == '"' || psz[i] == '\'')
            return refused;
        const bool bWordStart = bWordChar(psz[i]) && !(psz[i] >= '0' && psz[i] <= '9');
        if (!bWordStart) {
            i++;
            continue;
        }
        const size_t nStart = i;
        while (bWordChar(psz[i]))
            i++;
        size_t j = i;
        while (psz[j] == ' ')
            j++;
        if (psz[j] != '(')
            continue;
        const char *pWord = psz + nStart;
        const size_t nWord = i - nStart;
        if (bWordIs(pWord, nWord, "N")) {
            shape.nNodes++;
            shape.nLeaves++;
        } else if (bWordIs(pWord, nWord, "Node") || bWordIs(pWord, nWord, "Empty")) {
            shape.nNodes++;
        } else if (bWordIs(pWord, nWord, "At")) {
            shape.nLeaves++;
        } else {
            return refused;
        }
    }
    return shape;
}
static_assert(ActionShapeOf("{ (yyval) = Node(At(N(IDENTIFIER), (yylsp[0])), (yyvsp[0]), Empty()); }").nNodes == 3 &&
                  !ActionShapeOf("{ NextStatementLine(); }").bReservable &&
                  !ActionShapeOf("{ (yyval) = Node((yyvsp[0])); if (x) y; }").bReservable,
              "an action's shape is read from its text");

/* Whether an action may make a node: one of the tree vocabulary alone tells how many it makes,
 * any other may.  A statement-level reduction that makes none (an empty run of line ends) ends
 * no window worth ending: the windows either side of it are counted as one. */
constexpr bool bMakesNodes(const STActionShape &shape)
{
    return !shape.bReservable || shape.nNodes > 0;
}

/* One rule's reduction, its action's text the macro's arguments (commas and all).  The action
 * has the store, its rule number and the node builder at hand; it starts from the rule's first
 * value (null when empty) and reads $k and @k through the top entry.  The reduction is compiled
 * twice: with the store's checked builders, and, for an action of the tree vocabulary alone,
 * with the builders of a reserved room, run when the newest blocks hold every item it may take
 * (nearly always).  That version makes no call, so it saves no register; the checked one, out of
 * line, is reached by a jump that takes the whole call over. */
#define ZEZAD_ACTION(n, ...)                                                                                   \
    template <bool bReserved>                                                                                  \
    __attribute__((always_inline)) inline CNod *ZezadActionBody##n(CXParserContext *P, CNod *pStart,           \
                                                                    STParseEntry *pTop)                        \
    {                                                                                                          \
        CNod *yyval = pStart;                                                                                  \
        [[maybe_unused]] const STValueView yyvsp{pTop};                                                        \
        [[maybe_unused]] const STLocationView yylsp{pTop};                                                     \
        [[maybe_unused]] CXTreeStore &S = P->Store();                                                          \
        [[maybe_unused]] constexpr int nRule = (n) - 1;                                                        \
        [[maybe_unused]] const STNodeMaker<bReserved> node{S};                                                 \
        __VA_ARGS__                                                                                            \
        return yyval;                                                                                          \
    }                                                                                                          \
    template <bool bReserved>                                                                                  \
    __attribute__((always_inline)) inline STParseEntry *ZezadReduction##n(CXParserContext *P, STParseEntry *pTop) \
    {                                                                                                          \
        const int nLength = yyr2[n];                                                                           \
        CNod *const pStart = nLength ? pTop[1 - nLength].pValue : nullptr;                                     \
        [[maybe_unused]] const DWORD nChainOperands = nLength ? pTop[1 - nLength].nChainOperands : 0;          \
        [[maybe_unused]] const DWORD nLastOperands = pTop->nChainOperands;                                     \
        CNod *const yyval = ZezadActionBody##n<bReserved>(P, pStart, pTop);                                    \
        if constexpr (gstStatementSymbols.abStatement[yylhs[n]] && bMakesNodes(ActionShapeOf(#__VA_ARGS__)))   \
            NoteStatementLevel(P);                                                                             \
        STParseEntry *const pFirst = FinishReduction(P, pTop, nLength, yyr1[n] - YYNTOKENS, yyval);            \
        if constexpr (gstOperatorChainRules.abChain[n]) {                                                      \
            if (!OperatorChainLinked(P, pFirst, nChainOperands, nLastOperands))                                \
                return nullptr;                                                                                \
        }                                                                                                      \
        return pFirst;                                                                                         \
    }                                                                                                          \
    [[gnu::noinline, maybe_unused]] STParseEntry *ZezadReductionChecked##n(CXParserContext *P,                 \
                                                                           STParseEntry *pTop)                 \
    {                                                                                                          \
        return ZezadReduction##n<false>(P, pTop);                                                              \
    }                                                                                                          \
    STParseEntry *ZezadAction##n(CXParserContext *P, STParseEntry *pTop, int)                                  \
    {                                                                                                          \
        constexpr STActionShape shape = ActionShapeOf(#__VA_ARGS__);                                           \
        if constexpr (!shape.bReservable) {                                                                    \
            return ZezadReduction##n<false>(P, pTop);                                                          \
        } else {                                                                                               \
            if (shape.nNodes + shape.nLeaves == 0 || P->Store().bRoomFor(shape.nNodes, shape.nLeaves))         \
                return ZezadReduction##n<true>(P, pTop);                                                       \
            return ZezadReductionChecked##n(P, pTop);                                                          \
        }                                                                                                      \
    }
#define N(K) STKindNode<bReserved>{S, KindInRule(tok::K, nRule)}
#define NL(K, a, b) S.NewNodeWithLeaf2(S.NewKindLeaf(KindInRule(tok::K, nRule)), a, b)
#define Node(...) node(__VA_ARGS__)
#define Empty() node.Empty()
#define At(n, loc) AtOf<bReserved>(S, n, loc)
#define C(v) LiteralNode(P, v)
#define T(x, f) S.NewTokenNodeUtf8(P->pTokenTemplate(), P->pszTokenText(), f)
#define SetRoot(x) P->SetRoot(x)
#define PushBlock(...) PushBlockArgs(P, yylsp[0], __VA_ARGS__)
#define PopBlock() P->PopBlock()
#define ResetLinePosition() P->ResetLinePosition()
#define ParseDecimalInteger(x) STDecimalInteger{}
#define ParseHexInteger(x) ParseHexInteger(P)
#define ParseRealWithExponent(x) ParseRealText(P, 0)
#define ParseRealR(x) ParseRealText(P, 2)
#define MakeIntegerValue(n) IntegerValue(S, n)
#define TakePlusContinuation() TakePlusContinuation(P)
#define TakeTargetValue(x) TakeTargetValue(P, x)
#define WordPath(w, x) WordPath(P, w, x)
#define ContextWordPath(w) ContextWordPath(P, w)
#define DeleteFunctionNode() DeleteFunctionNode(P)
#define DestructorNameNode() DestructorNameNode(P)
#define EmptyTextNode() EmptyTextNode(P)
#define ParseChineseNumber(x) ParseChineseNumber(P)
#define MakeRealConstantNode(x) MakeRealConstantNode(P)
#define MakeStringValue(x, m) MakeStringValue(P, m)
#define MakeTextBlockLineValue(x) MakeTextBlockLineValue(P)
#define ParseCharacterCode(x) ParseCharacterCode(P)
#define ParseHexCharacterCode(x) ParseHexCharacterCode(P)
#define ParseCurrencyConstant(x) ParseCurrencyConstant(P)
#define ParseNumericConstant(x) ParseNumericConstant(P)
#define NextStatementLine() NextStatementLine(P, yylsp[0])
#define SetLineCounter(x) SetLineCounter(P, x)
#define ZEZAD_ACTIONS
#include "ZezadTables.inc"
#undef ZEZAD_ACTIONS
#undef N
#undef NL
#undef Node
#undef Empty
#undef At
#undef C
#undef T
#undef SetRoot
#undef PushBlock
#undef PopBlock
#undef ResetLinePosition
#undef ParseDecimalInteger
#undef ParseHexInteger
#undef ParseRealWithExponent
#undef ParseRealR
#undef MakeIntegerValue
#undef TakePlusContinuation
#undef TakeTargetValue
#undef WordPath
#undef ContextWordPath
#undef DeleteFunctionNode
#undef DestructorNameNode
#undef EmptyTextNode
#undef ParseChineseNumber
#undef MakeRealConstantNode
#undef MakeStringValue
#undef MakeTextBlockLineValue
#undef ParseCharacterCode
#undef ParseHexCharacterCode
#undef ParseCurrencyConstant
#undef ParseNumericConstant
#undef NextStatementLine
#undef SetLineCounter
#undef ZEZAD_ACTION

/* Every rule's reduction with its action by its number (bison's), null for a rule without one. */
struct STRuleActions {
    PFN_REDUCTION apfn[YYNRULES + 2] = {};
    STRuleActions()
    {
        for (const STRuleAction &entry : yyactions) {
            if (entry.nRule > 0 && entry.nRule <= YYNRULES + 1)
                apfn[entry.nRule] = entry.pfnReduce;
        }
    }
};
const STRuleActions gstRuleActions;

} // namespace

namespace {

/* ---- The driver's stack: states, values and locations in one array on the heap ------------- */

/* Where a run of chain rules ends (STRuleTable): which chain rules apply one after another
 * depends on nothing but the state beneath, the state on top and the lookahead, and each only
 * replaces the state on top.  An operand climbs a dozen expression levels that way, a table walk
 * each; the state the run ends in is remembered here instead, in a direct-mapped table of
 * entries (key + 1) << 16 | end state, 0 when empty, filled as runs are met.  The tables are
 * fixed, so a remembered end stays true for every later parse of the thread. */
struct STChainMemo {
    /* 8192 entries (64 KB): half as many left a mixed routine's runs evicting one another. */
    enum : unsigned { ENTRY_BITS = 13 };
    enum : size_t { ENTRIES = size_t(1) << ENTRY_BITS };
    uint64_t anEntries[ENTRIES];
};

struct STParseStacks {
    STParseEntry *pEntries = nullptr;
    size_t nCapacity = 0;
    STChainMemo *pChainMemo = nullptr; /* made by the first parse */

    ~STParseStacks()
    {
        std::free(pEntries);
        std::free(pChainMemo);
    }

    void Swap(STParseStacks &other)
    {
        std::swap(pEntries, other.pEntries);
        std::swap(nCapacity, other.nCapacity);
        std::swap(pChainMemo, other.pChainMemo);
    }

    /* Doubles the capacity (the first call makes the initial one), at most PARSE_STACK_LIMIT;
     * false when the limit is reached or the heap refuses (the contents then stay as they were).
     * One entry more than the capacity is kept (and moved with the others): an empty rule's
     * reduction writes its entry above the top before the driver grows the stack for it. */
    bool bGrow()
    {
        size_t nNew = nCapacity ? nCapacity * 2 : static_cast<size_t>(PARSE_STACK_INITIAL);
        if (nCapacity >= PARSE_STACK_LIMIT)
            return false;
        if (nNew > PARSE_STACK_LIMIT)
            nNew = PARSE_STACK_LIMIT;
        auto *pEntriesGrown = static_cast<STParseEntry *>(std::realloc(pEntries, (nNew + 1) * sizeof(STParseEntry)));
        if (!pEntriesGrown)
            return false;
        pEntries = pEntriesGrown;
        nCapacity = nNew;
        return true;
    }
};

/* Code -> terminal symbol: 0 end of input, 256 error, 258-583 their terminals, any other code
 * the undefined symbol (2), which no table entry accepts.  A code in the table's range (the
 * end's 0 included, which it maps to 0) takes one test. */
static_assert(yytranslate[0] == 0, "the end of the input's code is its own terminal");
int TerminalOf(int nCode)
{
    if (__builtin_expect(static_cast<unsigned>(nCode) <= YYMAXUTOK, 1))
        return yytranslate[nCode];
    return nCode < 0 ? 0 : 2;
}

/* Whether the final state is the only one a shift of the end of the input reaches: every state
 * but the start one is reached by shifting its accessing symbol, and the end's is the final
 * state alone.  A shift into any other state then never shifts the end. */
constexpr bool bOnlyTheFinalStateFollowsTheEnd()
{
    for (int nState = 1; nState < YYNSTATES; nState++) {
        if ((yyaccessing[nState] == 0) != (nState == YYFINAL))
            return false;
    }
    return true;
}
static_assert(bOnlyTheFinalStateFollowsTheEnd(), "the end of the input is shifted into the final state alone");


/* The packed action of a state for a terminal: > 0 shift to that state, < 0 reduce by -value
 * (bison's numbering), 0 error; `bFound` false when the table holds no entry (default action). */
inline int PackedAction(int nState, int nSymbol, bool &bFound)
{
    const int nIndex = gstWidened.anPact[nState] + nSymbol;
    bFound = gstWidened.anCheck[nIndex] == nSymbol;
    return bFound ? gstWidened.anTable[nIndex] : 0;
}

/* What the driver needs of each rule (bison's numbering), in one place: its reduction (its own
 * for the rules with an action of their own, yyacted; the others keep the value of their first
 * symbol, or null when empty), and for the chain-run memo the goto lookup of the nonterminal it
 * makes (its biased base in the widened columns and its default goto, so that the lookup reads
 * the record instead of two tables by the symbol). */
struct STRuleTable {
    struct STRule {
        PFN_REDUCTION pfnReduce;
        short nGotoBase;
        short nDefaultGoto;
        /* Chain rules: one symbol and no action of their own (an expression level, a keyword
         * alternative...), the commonest reductions.  The symbol's value and location are the
         * rule's own (locations carry no stamp), so reducing one only replaces the state on
         * top. */
        bool bChain;
    };
    STRule astRules[YYNRULES + 2] = {};
    STRuleTable()
    {
        bool abActed[YYNRULES + 2] = {};
        for (const short nRule : yyacted) {
            if (nRule > 0 && nRule <= YYNRULES + 1)
                abActed[nRule] = true;
        }
        for (int nRule = 1; nRule <= YYNRULES; nRule++) {
            STRule &rule = astRules[nRule];
            const int nSymbol = yyr1[nRule] - YYNTOKENS;
            const PFN_REDUCTION pfnOwn = abActed[nRule] ? gstRuleActions.apfn[nRule] : nullptr;
            rule.pfnReduce = pfnOwn ? pfnOwn : &ReduceWithoutAction;
            rule.nGotoBase = gstWidened.anPgoto[nSymbol];
            rule.nDefaultGoto = yydefgoto[nSymbol];
            rule.bChain = yyr2[nRule] == 1 && !abActed[nRule];
        }
    }
    /* The state after reducing by the rule above the exposed state: its goto for the state,
     * else its default one. */
    static int GotoOf(const STRule &rule, int nExposed)
    {
        const int nIndex = rule.nGotoBase + nExposed;
        if (gstWidened.anCheck[nIndex] == nExposed)
            return gstWidened.anTable[nIndex];
        return rule.nDefaultGoto;
    }
};
const STRuleTable gstRuleTable;

int GotoOf(int nExposed, int nRule)
{
    return STRuleTable::GotoOf(gstRuleTable.astRules[nRule], nExposed);
}


/* The stacks of the thread's last parse, kept for its next one so that a compilation does not
 * start by growing them again.  A parse takes them (a parse nested in another finds none and
 * makes its own) and puts its stacks back when it ends; they are freed with the thread.  Their
 * size is bounded by PARSE_STACK_LIMIT entries. */
thread_local STParseStacks tstSpareStacks;

/* Where the scanner puts the lookahead's value and location (CXParserContext::SetValueSlots).
 * They live apart from the parse's own state: the context keeps their addresses, and once a
 * field's address escapes so, the compiler reloads every field of the parse object from memory
 * after each call in the loop (scanner, actions) instead of keeping them in registers. */
struct STLookaheadSlots {
    CNod *pValue = nullptr;
    STTokenLocation stLocation = {};
};

/* The lookahead's terminal before one is read: only states that reduce without one go on then,
 * and a chain run's key holds it as it is. */
constexpr int NO_LOOKAHEAD = 511;
static_assert(YYNTOKENS < NO_LOOKAHEAD && YYNSTATES < 4096, "a chain run's key packs 12 + 12 + 9 bits");

/* The state of a parse's loop: the top entry (the state on top is its own), the end of the
 * stack's array (both set again whenever it grows) and the lookahead's terminal (NO_LOOKAHEAD
 * while none is read).  The loop keeps it in a local of its own, whose address never escapes (the growth answers the new top instead of writing the
 * cursor), so that the compiler holds it in registers across the scanner's and the actions'
 * calls instead of reloading and storing it around each; the recovery works on a copy. */
struct STParseCursor {
    STParseEntry *pTop;
    STParseEntry *pEnd;
    int nSymbol;
};

class CXParseRun {
public:
    CXParseRun(CXParserContext *pContext, PFN_REDUCTION_TRACE pfnTrace, void *pTraceData, STLookaheadSlots &look)
        : m_pContext(pContext), m_pfnTrace(pfnTrace), m_pTraceData(pTraceData), m_look(look),
          m_bOwnScan(typeid(*pContext) == typeid(CXParserContext))
    {
        m_stacks.Swap(tstSpareStacks);
    }
    ~CXParseRun()
    {
        if (!tstSpareStacks.nCapacity)
            m_stacks.Swap(tstSpareStacks);
    }

    int Run();

private:
    using STRule = STRuleTable::STRule;

    /* Steps 2 to 7 until the parse ends, compiled twice: with a trace (or without a chain-run
     * memo), which sees every reduction, and without, which takes runs of chain rules at once
     * through the memo and tests no trace. */
    template <bool bTraced> int nParse();
    /* Doubles the stack (STParseStacks::bGrow) when the entry to be written is its end: the
     * same entry of the grown stack, whose end the caller then takes; null when refused. */
    STParseEntry *pGrow(STParseEntry *pEntry);
    /* Step 2: push the state above the top, growing the stack when full. */
    bool bPushState(STParseCursor &cur, int nState);
    /* Step 6: reduce by bison rule yyn, whose record is given; answers false when the stack
     * overflowed or an operator run passed its limit.  Without bTraced the rule is no chain
     * rule and no trace is set. */
    template <bool bTraced> bool bReduce(STParseCursor &cur, const STRule &rule, int yyn);
    /* Step 6 for a run of chain rules starting with yyn: the state the run ends in above the
     * state beneath the top (STChainMemo). */
    int nChainRunEnd(const STParseCursor &cur, STChainMemo &memo, int yyn);
    /* Step 7: recovery; answers the parse result when it gives up, -1 to go on. */
    int nRecover(STParseCursor &cur);

    CXParserContext *m_pContext;
    PFN_REDUCTION_TRACE m_pfnTrace;
    void *m_pTraceData;
    STParseStacks m_stacks;
    STLookaheadSlots &m_look;
    /* The context is of the class itself: its scanning is CXParserContext::ScanToken, called
     * inline; a subclass's Scan is asked through the virtual call. */
    const bool m_bOwnScan;
    /* The recovery's count of shifts to go, 0 but for a few tokens after an error.  Apart from
     * the cursor: held there, the compiler made its decrement on every shift a branch-free
     * update through a stack slot; in the object it is one test of memory per shift. */
    int m_nRecovery = 0;
};

/* Out of line (rarely run), and handed the entry rather than the cursor, whose address would
 * otherwise escape and keep it in memory. */
[[gnu::noinline]] STParseEntry *CXParseRun::pGrow(STParseEntry *pEntry)
{
    const size_t nIndex = size_t(pEntry - m_stacks.pEntries);
    if (!m_stacks.bGrow())
        return nullptr;
    return m_stacks.pEntries + nIndex;
}

/* Inline: every shift pushes. */
inline __attribute__((always_inline)) bool CXParseRun::bPushState(STParseCursor &cur, int nState)
{
    STParseEntry *pEntry = cur.pTop + 1;
    if (pEntry == cur.pEnd) {
        if (!(pEntry = pGrow(pEntry)))
            return false;
        cur.pEnd = m_stacks.pEntries + m_stacks.nCapacity;
    }
    pEntry->nState = nState;
    pEntry->nChainOperands = 0;
    cur.pTop = pEntry;
    return true;
}

/* Inline in the parse loop: it runs for most reductions, and a call saved and restored the
 * loop's registers each time. */
template <bool bTraced>
inline __attribute__((always_inline)) bool CXParseRun::bReduce(STParseCursor &cur, const STRule &rule, int yyn)
{
    if (bTraced) {
        if (m_pfnTrace)
            m_pfnTrace(m_pTraceData, yyn - 1);
        if (rule.bChain) {
            /* Only the state on top changes. */
            cur.pTop->nState = STRuleTable::GotoOf(rule, cur.pTop[-1].nState);
            return true;
        }
    }
    STParseEntry *pTop = rule.pfnReduce(m_pContext, cur.pTop, yyn);
    if (__builtin_expect(!pTop, 0))
        return false; /* an operator run past its limit, already reported */
    if (pTop == cur.pEnd) {
        /* Step 2 for an empty rule's entry, written in the room beyond the capacity: the stack
         * grows under it. */
        if (!(pTop = pGrow(pTop)))
            return false;
        cur.pEnd = m_stacks.pEntries + m_stacks.nCapacity;
    }
    cur.pTop = pTop;
    return true;
}

/* The rule a state takes for the terminal (NO_LOOKAHEAD: none read) when it reduces by a chain
 * rule, else 0 (a shift, an error, any other reduction or a state needing the lookahead that is
 * not read ends the run). */
int ChainRuleOf(int nState, int nSymbol)
{
    int yyn = gstWidened.anDefact[nState];
    if (!gstWidened.bDefaultOnly(nState)) {
        if (nSymbol == NO_LOOKAHEAD)
            return 0;
        bool bFound = false;
        const int nAction = PackedAction(nState, nSymbol, bFound);
        if (bFound)
            yyn = nAction < 0 ? -nAction : 0;
    }
    return yyn > 0 && gstRuleTable.astRules[yyn].bChain ? yyn : 0;
}

inline __attribute__((always_inline)) int CXParseRun::nChainRunEnd(const STParseCursor &cur, STChainMemo &memo, int yyn)
{
    const int nBeneath = cur.pTop[-1].nState;
    const int nSymbol = cur.nSymbol;
    const uint64_t nKey = (uint64_t(nBeneath) << 21 | uint64_t(cur.pTop->nState) << 9 | uint64_t(nSymbol)) + 1;
    uint64_t &nEntry = memo.anEntries[(nKey * 0x9E3779B97F4A7C15ull) >> (64 - STChainMemo::ENTRY_BITS)];
    if (nEntry >> 16 != nKey) {
        int nEnd = GotoOf(nBeneath, yyn);
        for (int nRule = ChainRuleOf(nEnd, nSymbol); nRule; nRule = ChainRuleOf(nEnd, nSymbol))
            nEnd = GotoOf(nBeneath, nRule);
        nEntry = nKey << 16 | uint64_t(nEnd);
    }
    return int(nEntry & 0xFFFF);
}

int CXParseRun::nRecover(STParseCursor &cur)
{
    /* Entries dropped and rules reduced over the error: an expression is no longer surely made
     * between two statement-level reductions. */
    m_pContext->m_bMayHoldTallExpression = true;
    if (m_nRecovery == 0)
        ParserErrorCallback(m_pContext, "parse error");
    if (m_nRecovery == 3) {
        if (cur.nSymbol == 0)
            return PARSE_ABANDONED;
        cur.nSymbol = NO_LOOKAHEAD;
    }
    m_nRecovery = 3;
    for (;;) {
        bool bFound = false;
        int nAction = PackedAction(cur.pTop->nState, 1, bFound);
        if (bFound && nAction > 0) {
            /* shift the error terminal with the lookahead's value and location */
            if (!bPushState(cur, nAction))
                return PARSE_STACK_OVERFLOW;
            cur.pTop->pValue = m_look.pValue;
            cur.pTop->stLocation = m_look.stLocation;
            return -1;
        }
        if (bFound && nAction < 0) {
            if (!bReduce<true>(cur, gstRuleTable.astRules[-nAction], -nAction))
                return PARSE_STACK_OVERFLOW;
            continue;
        }
        if (cur.pTop == m_stacks.pEntries)
            return PARSE_ABANDONED;
        cur.pTop--;
    }
}

template <bool bTraced> int CXParseRun::nParse()
{
    /* Step 2 for the start state */
    if (m_stacks.nCapacity == 0 && !m_stacks.bGrow()) {
        ParserErrorCallback(m_pContext, "parser stack overflow");
        return PARSE_STACK_OVERFLOW;
    }
    STParseCursor cur{m_stacks.pEntries, m_stacks.pEntries + m_stacks.nCapacity, NO_LOOKAHEAD};
    m_nRecovery = 0;
    *cur.pTop = STParseEntry{STTokenLocation{}, nullptr, 0, 0};
    STChainMemo *const pMemo = m_stacks.pChainMemo; /* not null without bTraced (Run) */
    /* The lookahead's slots as the parse was handed them (ParseZezad's frame), not read back
     * through the run object after every call of the loop. */
    STLookaheadSlots &look = m_look;
    for (;;) {
        /* Step 3: a state without packed actions reduces without a lookahead. */
        const int nState = cur.pTop->nState;
        int yyn = gstWidened.anDefact[nState];
        if (!gstWidened.bDefaultOnly(nState)) {
            if (cur.nSymbol == NO_LOOKAHEAD)
                cur.nSymbol = TerminalOf(m_bOwnScan ? m_pContext->ScanToken() : m_pContext->Scan());
            /* Step 4 */
            bool bFound = false;
            const int nAction = PackedAction(nState, cur.nSymbol, bFound);
            if (bFound && nAction > 0) {
                /* Step 5: shift.  The end of the input is only ever shifted into the final state
                 * (bOnlyTheFinalStateFollowsTheEnd), where the parse is accepted, so every
                 * other shift is of a token read, and the next is read. */
                if (__builtin_expect(nAction == YYFINAL, 0))
                    return PARSE_ACCEPTED;
                cur.nSymbol = NO_LOOKAHEAD;
                /* A recovery's count of shifts is 0 but for a few tokens after an error: the
                 * test alone, not a decrement made branch-free, on every shift. */
                if (__builtin_expect(m_nRecovery != 0, 0))
                    m_nRecovery--;
                if (!bPushState(cur, nAction)) {
                    ParserErrorCallback(m_pContext, "parser stack overflow");
                    return PARSE_STACK_OVERFLOW;
                }
                cur.pTop->pValue = look.pValue;
                cur.pTop->stLocation = look.stLocation;
                continue;
            }
            if (bFound)
                yyn = -nAction;
        }
        if (yyn > 0) {
            /* Step 6 (chain rules inline: no call, nothing to save) */
            const STRule &rule = gstRuleTable.astRules[yyn];
            if (!bTraced && rule.bChain) {
                cur.pTop->nState = nChainRunEnd(cur, *pMemo, yyn);
                continue;
            }
            if (!bReduce<bTraced>(cur, rule, yyn)) {
                ParserErrorCallback(m_pContext, "parser stack overflow");
                return PARSE_STACK_OVERFLOW;
            }
            continue;
        }
        /* Step 7, on a copy of the cursor (the loop's own never leaves its registers) */
        STParseCursor recovering = cur;
        const int nRecovered = nRecover(recovering);
        cur = recovering;
        if (nRecovered == PARSE_STACK_OVERFLOW)
            ParserErrorCallback(m_pContext, "parser stack overflow");
        if (nRecovered >= 0)
            return nRecovered;
    }
}

int CXParseRun::Run()
{
    m_pContext->SetValueSlots(&m_look.pValue, &m_look.stLocation);
    /* Only the first error of each parse is reported: a session parsing a new source reports
     * its errors afresh. */
    m_pContext->m_bErrorReported = false;
    m_pContext->m_nPending = 0;
    m_pContext->m_bPendingErrorsApply = false;
    /* Only the context's own scanner is known to make each token's node as the token is read. */
    m_pContext->m_bMayHoldTallExpression = !m_bOwnScan;
    m_pContext->m_nNodesAtStatement = m_pContext->Store().nNodesHandedOut();
    /* The chain-run memo is made once, for the thread's every parse; should the heap refuse it,
     * chain rules are reduced one at a time, as under a trace. */
    if (!m_stacks.pChainMemo)
        m_stacks.pChainMemo = static_cast<STChainMemo *>(std::calloc(1, sizeof(STChainMemo)));
    const int nResult = m_pfnTrace || !m_stacks.pChainMemo ? nParse<true>() : nParse<false>();
    /* The last expressions are made after the last statement-level reduction. */
    NoteStatementLevel(m_pContext);
    m_pContext->SetValueSlots(nullptr, nullptr);
    return nResult;
}

} // namespace

int ParseZezad(CXParserContext *pContext, PFN_REDUCTION_TRACE pfnTrace, void *pTraceData)
{
    if (!pContext)
        return PARSE_ABANDONED;
    pContext->SetRoot(nullptr);
    pContext->ForgetReservedWords();
    STLookaheadSlots look;
    CXParseRun run(pContext, pfnTrace, pTraceData, look);
    return run.Run();
}

/* Chinese numerals, read left to right: a digit waits for its unit; 十, 百 and 千 add their
 * multiple to the current section; 万 scales the section, 亿 everything before it.  So units
 * combine as written: 三千万 is 30000000, 一亿二千万 120000000. */
unsigned long long ChineseNumberValue(const char *p, size_t n)
{
    uint64_t total = 0, section = 0, digit = 0;
    for (size_t i = 0; i < n;) {
        auto b = static_cast<unsigned char>(p[i]);
        unsigned cp = b;
        size_t len = 1;
        if (b >= 0xE0 && b < 0xF0 && i + 2 < n) {
            cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(p[i + 2]) & 0x3Fu);
            len = 3;
        }
        i += len;
        switch (cp) {
        case 0x96F6: digit = 0; break;
        case 0x4E00: digit = 1; break;
        case 0x4E8C: digit = 2; break;
        case 0x4E09: digit = 3; break;
        case 0x56DB: digit = 4; break;
        case 0x4E94: digit = 5; break;
        case 0x516D: digit = 6; break;
        case 0x4E03: digit = 7; break;
        case 0x516B: digit = 8; break;
        case 0x4E5D: digit = 9; break;
        case 0x5341: section += (digit ? digit : 1) * 10; digit = 0; break;
        case 0x767E: section += (digit ? digit : 1) * 100; digit = 0; break;
        case 0x5343: section += (digit ? digit : 1) * 1000; digit = 0; break;
        case 0x4E07: section = (section + digit) * 10000; digit = 0; break;
        case 0x4EBF: total = (total + section + digit) * 100000000; section = 0; digit = 0; break;
        default: break;
        }
    }
    return total + section + digit;
}
