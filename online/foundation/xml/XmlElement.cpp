/*
 * The element base and the value elements (see XmlElement.h): reading a value from the bound
 * node, converting it, writing it back only when it changed, the ISO 8601 codec and the rel
 * table.
 *
 * Two faults of the older reading are mended here: an ISO 8601 zone is read with or without a
 * fraction, a fraction is decimal (".5" is 500 ms, digits past the third cut), and a field out
 * of range gives the empty record instead of a value narrowed into the record's small fields;
 * and an element left absent by a failed read (a rel URI outside the table) commits nothing, so
 * the node keeps the value it had.
 */
#include "XmlElement.h"

#include "GglDesc.h"
#include "GglText.h"
#include "VmServices.h"
#include "XmlComplexElement.h"
#include "XmlElementArena.h"
#include "XmlNamespaces.h"

#include <kpcrt.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* ---- Element-object interface of plain elements ------------------------------------------ */

LONG CXXmlElementObject::AddRef() { return m_pElement ? m_pElement->AddRef() : 0; }
LONG CXXmlElementObject::Release() { return m_pElement ? m_pElement->Release() : 0; }
IXLangGeneric *CXXmlElementObject::QueryGeneric()
{
    if (!m_pElement)
        return nullptr;
    m_pElement->AddRef();
    return this;
}

/* ---- Base --------------------------------------------------------------------------------- */

CXXmlElement::CXXmlElement() : m_pElementObject(&m_plainObject), m_plainObject(this) {}

CXXmlElement::~CXXmlElement()
{
    if (m_pNode)
        m_pNode->Release();
    std::free(m_pszLongName);
}

bool CXXmlElement::Init(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    Bind(pNode);
    m_pOwner = pOwner;
    m_nKind = nKind;
    if (!pszName || !*pszName)
        return true;
    std::free(m_pszLongName);
    m_pszLongName = nullptr;
    const size_t cb = std::strlen(pszName) + 1;
    if (cb <= kcchInlineName) {
        std::memcpy(m_szName, pszName, cb);
        return true;
    }
    if (cb >= SHARED_STRING_MAX_COUNT)
        return false;
    m_pszLongName = static_cast<char *>(std::malloc(cb));
    if (!m_pszLongName)
        return false;
    std::memcpy(m_pszLongName, pszName, cb);
    return true;
}

void *CXXmlElement::operator new(size_t cb)
{
    void *pv = XmlElementAllocate(cb);
    if (!pv)
        throw std::bad_alloc();
    return pv;
}

void *CXXmlElement::operator new(size_t cb, const std::nothrow_t &) noexcept { return XmlElementAllocate(cb); }
void CXXmlElement::operator delete(void *pv) noexcept { XmlElementFree(pv); }
void CXXmlElement::operator delete(void *pv, const std::nothrow_t &) noexcept { XmlElementFree(pv); }

LONG CXXmlElement::AddRef() { return ++m_nRefs; }

LONG CXXmlElement::Release()
{
    const LONG n = --m_nRefs;
    if (n == 0)
        delete this;
    return n;
}

const char *CXXmlElement::Name() const { return m_pszLongName ? m_pszLongName : m_szName; }

void CXXmlElement::Bind(IXXmlNode *pNode)
{
    if (pNode)
        pNode->AddRef();
    if (m_pNode)
        m_pNode->Release();
    m_pNode = pNode;
}

/* ---- Texts -------------------------------------------------------------------------------- */

namespace {

/* The count of leading bytes below 0x80 of cb bytes at p, in blocks of 16 (then 8, then one),
 * widened to units at pOut.  Feed texts are mostly ASCII: a block costs a few instructions
 * instead of a decoder step per byte. */
size_t nWidenAscii(const unsigned char *p, size_t cb, WCHAR *pOut)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= cb; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(v) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i + 8 <= cb; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, sizeof(v));
        if ((v & 0x8080808080808080ull) != 0)
            break;
        for (size_t k = 0; k < 8; ++k)
            pOut[i + k] = WCHAR(p[i + k]);
    }
    /* The tail of fewer than eight: byte by byte here, rather than one decoder step each. */
    for (; i < cb && p[i] < 0x80; ++i)
        pOut[i] = WCHAR(p[i]);
    return i;
}

/* Decodes cb bytes of UTF-8 into at most cb units at pOut; answers the count of units.  A
 * sequence that is not UTF-8 becomes U+FFFD, one per byte it spoils. */
size_t nDecodeUtf8(const unsigned char *p, size_t cb, WCHAR *pOut)
{
    size_t n = 0;
    for (size_t i = 0; i < cb;) {
        const size_t nAscii = nWidenAscii(p + i, cb - i, pOut + n);
        i += nAscii;
        n += nAscii;
        if (i >= cb)
            break;
        const unsigned char b = p[i];
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool bValid = len != 0 && i + len <= cb;
        for (size_t k = 1; bValid && k < len; ++k) {
            bValid = (p[i + k] & 0xC0) == 0x80;
            ch = (ch << 6) | (p[i + k] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!bValid || ch < kMin[len] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
            pOut[n++] = 0xFFFD;
            ++i;
            continue;
        }
        i += len;
        if (ch >= 0x10000) {
            pOut[n++] = WCHAR(0xD800 + ((ch - 0x10000) >> 10));
            pOut[n++] = WCHAR(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            pOut[n++] = WCHAR(ch);
        }
    }
    return n;
}

} // namespace

/* Node texts come from the manager as well-formed UTF-8; they are decoded here rather than
 * through the code-page converter, which costs a converter set-up per text.  A sequence that is
 * not UTF-8 after all becomes U+FFFD.  No character takes more units than bytes, so the text is
 * decoded straight into new content of the byte count, then cut to the units written. */
int XmlUtf16FromUtf8(CXSharedString *pWide, const char *pszUtf8)
{
    pWide->Release();
    if (!pszUtf8 || !*pszUtf8)
        return 0;
    const size_t cb = std::strlen(pszUtf8);
    if (cb >= SHARED_STRING_MAX_COUNT / 2)
        return VMERR_TEXT_TOO_LONG;
    const int nResult = pWide->Allocate(int(cb), nullptr, 0);
    if (nResult != 0)
        return nResult;
    const size_t n = nDecodeUtf8(reinterpret_cast<const unsigned char *>(pszUtf8), cb, pWide->pszBuffer());
    return pWide->SetLength(int(n));
}

namespace {

/* The text without the blanks (U+0020) around it, as a pointer and a length. */
void TrimBlanks(const WCHAR *psz, const WCHAR **ppStart, int *pcch)
{
    if (!psz)
        psz = u"";
    while (*psz == u' ')
        ++psz;
    int n = int(wcslen(psz));
    while (n > 0 && psz[n - 1] == u' ')
        --n;
    *ppStart = psz;
    *pcch = n;
}

void RaiseIfClear(CXError *pError, DWORD dwId)
{
    if (pError && pError->GetState() == ERROR_STATE_CLEAR)
        pError->SetError(&gstComponentDesc, dwId);
}

} // namespace

bool bXmlSoftEquals(const WCHAR *a, const WCHAR *b)
{
    const WCHAR *pa, *pb;
    int na, nb;
    TrimBlanks(a, &pa, &na);
    TrimBlanks(b, &pb, &nb);
    if (gpVmTextService)
        return gpVmTextService->nCompare(1024, 3, pa, na, pb, nb) == 0;
    return na == nb && _wcsnicmp(pa, pb, size_t(na)) == 0;
}

/* True when a text's first character past the blanks is an ASCII digit: such a text never
 * compares equal to "true" or "false" (a digit always weighs in the comparison), so the number
 * rule reads it without asking the machine's comparison. */
static bool bLeadsWithDigit(const WCHAR *pszText)
{
    while (*pszText == u' ')
        ++pszText;
    return *pszText >= u'0' && *pszText <= u'9';
}

/* What _wtol reads from a text whose first character past the blanks is a digit: the digits,
 * wrapping as it does. */
static int32_t nLeadingDigits(const WCHAR *pszText)
{
    while (*pszText == u' ')
        ++pszText;
    uint64_t u = 0;
    for (; *pszText >= u'0' && *pszText <= u'9'; ++pszText)
        u = u * 10 + uint64_t(*pszText - u'0');
    return static_cast<int32_t>(static_cast<int64_t>(u));
}

int32_t nXmlNumberRule(const WCHAR *pszText)
{
    if (!pszText)
        return 0;
    if (bLeadsWithDigit(pszText))
        return nLeadingDigits(pszText);
    if (bXmlSoftEquals(pszText, u"true"))
        return 1;
    if (bXmlSoftEquals(pszText, u"false"))
        return 0;
    return _wtol(pszText);
}

namespace {

bool bXmlBlankChar(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool bAsciiDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

/* The text without the XML blanks around it, as a pointer and a length. */
void TrimXmlBlanks(const WCHAR *psz, const WCHAR **ppStart, int *pcch)
{
    if (!psz)
        psz = u"";
    while (bXmlBlankChar(*psz))
        ++psz;
    int n = int(wcslen(psz));
    while (n > 0 && bXmlBlankChar(psz[n - 1]))
        --n;
    *ppStart = psz;
    *pcch = n;
}

/* The characters the conversion reads of a number; a longer one would be cut short. */
constexpr int kMaxNumberChars = 99;

/* number := [sign] (digits ["." [digits]] | "." digits) [("e" | "E") [sign] digits] */
bool bDecimalForm(const WCHAR *psz, int n)
{
    int i = 0;
    if (i < n && (psz[i] == u'+' || psz[i] == u'-'))
        ++i;
    int nDigits = 0;
    for (; i < n && bAsciiDigit(psz[i]); ++i)
        ++nDigits;
    if (i < n && psz[i] == u'.')
        for (++i; i < n && bAsciiDigit(psz[i]); ++i)
            ++nDigits;
    if (nDigits == 0)
        return false;
    if (i < n && (psz[i] == u'e' || psz[i] == u'E')) {
        ++i;
        if (i < n && (psz[i] == u'+' || psz[i] == u'-'))
            ++i;
        int nExponent = 0;
        for (; i < n && bAsciiDigit(psz[i]); ++i)
            ++nExponent;
        if (nExponent == 0)
            return false;
    }
    return i == n;
}

} // namespace

bool bXmlReadReal(const WCHAR *pszText, double *pd)
{
    const WCHAR *psz;
    int n;
    TrimXmlBlanks(pszText, &psz, &n);
    if (n == 0 || n > kMaxNumberChars || !bDecimalForm(psz, n))
        return false;
    char buffer[kMaxNumberChars + 1];
    for (int i = 0; i < n; ++i)
        buffer[i] = char(psz[i]);
    buffer[n] = 0;
    const double d = std::strtod(buffer, nullptr);
    if (!std::isfinite(d))
        return false;
    *pd = d;
    return true;
}

bool bXmlReadInt64(const WCHAR *pszText, int64_t *pn)
{
    const WCHAR *psz;
    int n;
    TrimXmlBlanks(pszText, &psz, &n);
    int i = 0;
    const bool bNegative = n > 0 && psz[0] == u'-';
    if (n > 0 && (psz[0] == u'-' || psz[0] == u'+'))
        ++i;
    if (i == n)
        return false;
    /* Accumulated as a magnitude: the negative range holds one more than the positive. */
    const uint64_t nLimit = bNegative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t u = 0;
    for (; i < n; ++i) {
        if (!bAsciiDigit(psz[i]))
            return false;
        const uint64_t digit = uint64_t(psz[i] - u'0');
        if (u > (nLimit - digit) / 10)
            return false;
        u = u * 10 + digit;
    }
    *pn = bNegative ? int64_t(0 - u) : int64_t(u);
    return true;
}

void XmlFormatReal(double d, char (&buffer)[32])
{
    buffer[0] = 0;
    if (!std::isfinite(d))
        return;
    /* The fewest significant digits that read back as the same double (17 always do). */
    for (int nDigits = 1; nDigits <= 17; ++nDigits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", nDigits, d);
        if (std::strtod(buffer, nullptr) == d)
            return;
    }
}

/* ---- Value elements ------------------------------------------------------------------------ */

const char *CXXmlValueElement::pszNodeValue(IXXmlNode **ppHeld)
{
    *ppHeld = nullptr;
    if (!m_pNode)
        return nullptr;
    switch (m_pNode->GetType()) {
    case XMLNODE_ELEMENT:
        if (m_nKind == XMLKIND_ATTRIBUTE)
            return m_pNode->GetAttribute(Name());
        /* An element's value is its text (the text and CDATA pieces before any child element,
         * comments between them skipped), which the node answers itself (operation 7) without
         * handing out a node object for each piece. */
        if (m_nKind == XMLKIND_ELEMENT)
            return m_pNode->GetValue();
        return nullptr;
    case XMLNODE_TEXT:
    case XMLNODE_CDATA:
        return m_pNode->GetValue();
    default:
        return nullptr;
    }
}

int CXXmlValueElement::GetNodeValue(CXSharedString *pText)
{
    pText->Release();
    IXXmlNode *pHeld = nullptr;
    const char *pszValue = pszNodeValue(&pHeld);
    const int nResult = pszValue && *pszValue ? pText->AssignAnsiN(pszValue, -1) : 0;
    if (pHeld)
        pHeld->Release();
    return nResult;
}

int CXXmlValueElement::Load(CXError *pError)
{
    /* The node's text is decoded straight from the manager's buffer (no copy of the UTF-8). */
    IXXmlNode *pHeld = nullptr;
    const int nResult = LoadText(pszNodeValue(&pHeld), pError);
    if (pHeld)
        pHeld->Release();
    return nResult;
}

int CXXmlValueElement::LoadText(const char *pszUtf8, CXError *pError)
{
    /* Numbers, dates and rel URIs are short: no character takes more units than bytes, so a
     * text of fewer bytes than the buffer's units fits decoded, and no shared text is made
     * only to be converted and dropped. */
    constexpr size_t kcchStack = 128;
    const size_t cb = pszUtf8 ? std::strlen(pszUtf8) : 0;
    if (cb > 0 && cb < kcchStack) {
        WCHAR buffer[kcchStack];
        buffer[nDecodeUtf8(reinterpret_cast<const unsigned char *>(pszUtf8), cb, buffer)] = 0;
        return SetText(buffer, pError);
    }
    CXSharedString wide;
    XmlUtf16FromUtf8(&wide, pszUtf8);
    return SetText(wide.pszText(), pError);
}

bool CXXmlValueElement::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const
{
    return wcscmp(pszNodeText, valueText.pszText()) == 0;
}

int CXXmlValueElement::Commit(CXError *pError)
{
    /* Unbound, or left absent by a failed read: the node keeps what it holds. */
    if (IsNew() || !m_bPresent)
        return 0;
    CXSharedString text, utf8, current;
    if (!GetText(&text, pError))
        return 0;
    GetNodeValue(&utf8);
    XmlUtf16FromUtf8(&current, reinterpret_cast<const char *>(utf8.pbGet()));
    /* A value the node's text already holds goes back as the server wrote it. */
    if (bNodeTextHoldsValue(current.pszText(), text))
        return 0;
    if (m_nKind == XMLKIND_ELEMENT)
        return m_pNode->SetText(text.pvHandle());
    if (m_nKind == XMLKIND_ATTRIBUTE)
        return m_pNode->SetAttributeText(Name(), text.pvHandle());
    return 0;
}

int CXXmlValueElement::WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError)
{
    if (!pNode)
        return 0;
    CXSharedString text;
    if (!GetText(&text, pError))
        return 0;
    int nResult = 0;
    if (m_nKind == XMLKIND_ELEMENT)
        nResult = pNode->SetText(text.pvHandle());
    else if (m_nKind == XMLKIND_ATTRIBUTE)
        nResult = pNode->SetAttributeText(Name(), text.pvHandle());
    if (bAttach && nResult)
        Bind(pNode);
    return nResult;
}

IXXmlElement *CXXmlValueElement::CloneInto(CXXmlComplexElement *pOwner)
{
    IXXmlElement *pClone = Factory()(nullptr, m_nKind, pOwner, Name());
    if (!pClone)
        return nullptr;
    CXXmlNodeInfo info{};
    pClone->QueryClass(&info);
    auto *pValue = static_cast<CXXmlValueElement *>(info.apSlots[ClassSlot()]);
    if (!pValue) {
        pClone->Release();
        return nullptr;
    }
    CopyValueTo(pValue);
    pValue->m_bPresent = 1;
    return pClone->AsNode();
}

namespace {

template <typename T>
IXXmlElement *MakeElement(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName)
{
    T *pElement = new (std::nothrow) T();
    if (!pElement)
        return nullptr;
    if (!pElement->Init(pNode, nKind, pOwner, pszName)) {
        pElement->Release();
        return nullptr;
    }
    /* A failed conversion while loading is reported to no one, so no error object is made for
     * it: every Load and SetText takes a null error. */
    pElement->Load(nullptr);
    return pElement->AsNode();
}

} // namespace

IXXmlElement *XmlStringFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlStringElement>(n, k, o, psz);
}
IXXmlElement *XmlDateTimeFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlDateTimeElement>(n, k, o, psz);
}
IXXmlElement *XmlIntegerFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlIntegerElement>(n, k, o, psz);
}
IXXmlElement *XmlBooleanFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlBooleanElement>(n, k, o, psz);
}
IXXmlElement *XmlRealFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlRealElement>(n, k, o, psz);
}
IXXmlElement *XmlInt64Factory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlInt64Element>(n, k, o, psz);
}
IXXmlElement *XmlRelFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlRelAttribute>(n, k, o, psz);
}
IXXmlElement *XmlStringValueAttributeFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlStringValueAttribute>(n, k, o, psz);
}
IXXmlElement *XmlGroupMembershipFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXGroupMembershipInfo>(n, k, o, psz);
}
IXXmlElement *XmlIntegerValueAttributeFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlIntegerValueAttribute>(n, k, o, psz);
}
IXXmlElement *XmlBooleanValueAttributeFactory(IXXmlNode *n, int k, CXXmlComplexElement *o, const char *psz)
{
    return MakeElement<CXXmlBooleanValueAttribute>(n, k, o, psz);
}

PFN_XML_FACTORY CXXmlStringElement::Factory() const { return XmlStringFactory; }
PFN_XML_FACTORY CXXmlDateTimeElement::Factory() const { return XmlDateTimeFactory; }
PFN_XML_FACTORY CXXmlIntegerElement::Factory() const { return XmlIntegerFactory; }
PFN_XML_FACTORY CXXmlBooleanElement::Factory() const { return XmlBooleanFactory; }
PFN_XML_FACTORY CXXmlRealElement::Factory() const { return XmlRealFactory; }
PFN_XML_FACTORY CXXmlInt64Element::Factory() const { return XmlInt64Factory; }
PFN_XML_FACTORY CXXmlRelAttribute::Factory() const { return XmlRelFactory; }
PFN_XML_FACTORY CXXmlStringValueAttribute::Factory() const { return XmlStringValueAttributeFactory; }
PFN_XML_FACTORY CXGroupMembershipInfo::Factory() const { return XmlGroupMembershipFactory; }
PFN_XML_FACTORY CXXmlIntegerValueAttribute::Factory() const { return XmlIntegerValueAttributeFactory; }
PFN_XML_FACTORY CXXmlBooleanValueAttribute::Factory() const { return XmlBooleanValueAttributeFactory; }

/* ---- String ---------------------------------------------------------------------------------- */

int CXXmlStringElement::SetText(const WCHAR *pszText, CXError *)
{
    if (!pszText || !*pszText) {
        m_value.Release();
    } else {
        CXSharedString copy;
        if (copy.AssignN(pszText, -1) != 0)
            return 0;
        m_value = copy;
    }
    m_bPresent = 1;
    return 1;
}

int CXXmlStringElement::LoadText(const char *pszUtf8, CXError *)
{
    XmlUtf16FromUtf8(&m_value, pszUtf8); /* decoded into the value itself, not copied */
    m_bPresent = 1;
    return 1;
}

int CXXmlStringElement::GetText(CXSharedString *pText, CXError *)
{
    pText->Assign(m_value);
    return 1;
}

void CXXmlStringElement::Clear()
{
    m_value.Release();
    m_bPresent = 1;
}

void CXXmlStringElement::CopyValueTo(CXXmlValueElement *pOther) const
{
    static_cast<CXXmlStringElement *>(pOther)->m_value = m_value;
}

/* ---- Numbers --------------------------------------------------------------------------------- */

/* Digits past the 32-bit range (a size of 3 GB, a count written wide): the number rule would
 * hand back what is left of them after wrapping, a value the text does not hold. */
static bool bBeyondInt32(const WCHAR *pszText)
{
    while (pszText && bXmlBlankChar(*pszText))
        ++pszText;
    if (!pszText)
        return false;
    const bool bNegative = *pszText == u'-';
    if (*pszText == u'-' || *pszText == u'+')
        ++pszText;
    while (*pszText == u'0')
        ++pszText;
    uint64_t u = 0;
    for (int n = 0; bAsciiDigit(*pszText); ++pszText, ++n) {
        if (n >= 11)
            return true;
        u = u * 10 + uint64_t(*pszText - u'0');
    }
    return u > (bNegative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX));
}

/* A text whose number lies outside the 32-bit range leaves the element as it was (absent when
 * it was just loaded), as a real that is no number does: a save sends the server's text back. */
int CXXmlIntegerElement::SetText(const WCHAR *pszText, CXError *)
{
    if (bBeyondInt32(pszText))
        return 0;
    m_value = nXmlNumberRule(pszText);
    m_bPresent = 1;
    return 1;
}

int CXXmlIntegerElement::GetText(CXSharedString *pText, CXError *)
{
    return GglFormat(pText, u"%d", m_value) == 0 ? 1 : 0;
}

bool CXXmlIntegerElement::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &) const
{
    return nXmlNumberRule(pszNodeText) == m_value;
}

void CXXmlIntegerElement::Clear()
{
    m_value = 0;
    m_bPresent = 1;
}

void CXXmlIntegerElement::CopyValueTo(CXXmlValueElement *pOther) const
{
    static_cast<CXXmlIntegerElement *>(pOther)->m_value = m_value;
}

/* An empty text (an element without content, an unbound one) is 0; a text that is no number
 * leaves the element as it was, absent when it was just made, so that a save sends the node's
 * text back and a getter gives no made-up value. */
int CXXmlRealElement::SetText(const WCHAR *pszText, CXError *)
{
    const WCHAR *pszStart;
    int cch;
    TrimXmlBlanks(pszText, &pszStart, &cch);
    double d = 0;
    if (cch > 0 && !bXmlReadReal(pszText, &d))
        return 0;
    m_value = d;
    m_bPresent = 1;
    return 1;
}

int CXXmlRealElement::GetText(CXSharedString *pText, CXError *)
{
    char buffer[32];
    XmlFormatReal(m_value, buffer);
    if (!buffer[0])
        return 0;
    WCHAR wide[32];
    size_t i = 0;
    for (; buffer[i]; ++i)
        wide[i] = WCHAR(buffer[i]);
    wide[i] = 0;
    return pText->AssignN(wide, -1) == 0 ? 1 : 0;
}

bool CXXmlRealElement::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &) const
{
    double d = 0;
    return bXmlReadReal(pszNodeText, &d) && d == m_value;
}

void CXXmlRealElement::Clear()
{
    m_value = 0;
    m_bPresent = 1;
}

void CXXmlRealElement::CopyValueTo(CXXmlValueElement *pOther) const
{
    static_cast<CXXmlRealElement *>(pOther)->m_value = m_value;
}

/* As the real element: empty is 0, a text that is no 64-bit integer leaves the element as it
 * was (a wrapped or cut value would be made up). */
int CXXmlInt64Element::SetText(const WCHAR *pszText, CXError *)
{
    const WCHAR *pszStart;
    int cch;
    TrimXmlBlanks(pszText, &pszStart, &cch);
    int64_t n = 0;
    if (cch > 0 && !bXmlReadInt64(pszText, &n))
        return 0;
    m_value = n;
    m_bPresent = 1;
    return 1;
}

bool CXXmlInt64Element::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &) const
{
    int64_t n = 0;
    return bXmlReadInt64(pszNodeText, &n) && n == m_value;
}

int CXXmlInt64Element::GetText(CXSharedString *pText, CXError *)
{
    return GglFormat(pText, u"%I64d", m_value) == 0 ? 1 : 0;
}

void CXXmlInt64Element::Clear()
{
    m_value = 0;
    m_bPresent = 1;
}

void CXXmlInt64Element::CopyValueTo(CXXmlValueElement *pOther) const
{
    static_cast<CXXmlInt64Element *>(pOther)->m_value = m_value;
}

/* ---- Rel attribute --------------------------------------------------------------------------- */

const WCHAR *pszXmlRelText(int nIndex)
{
    static const char *const kWords[XML_REL_COUNT] = {
        "", "home", "other", "work", "fax", "home_fax", "mobile", "pager", "work_fax",
        "AIM", "MSN", "YAHOO", "SKYPE", "QQ", "GOOGLE_TALK", "ICQ", "JABBER",
    };
    /* Built once from the GData namespace's URI: "<uri>#<word>". */
    static WCHAR s_aszTexts[XML_REL_COUNT][80];
    static const bool s_bBuilt = [] {
        for (int i = 1; i < XML_REL_COUNT; ++i) {
            size_t n = 0;
            for (const char *p = gastXmlNamespaces[XMLNS_GD].pszUri; *p && n < 60; ++p)
                s_aszTexts[i][n++] = WCHAR(*p);
            s_aszTexts[i][n++] = u'#';
            for (const char *p = kWords[i]; *p && n < 79; ++p)
                s_aszTexts[i][n++] = WCHAR(*p);
            s_aszTexts[i][n] = 0;
        }
        return true;
    }();
    (void)s_bBuilt;
    return nIndex >= 0 && nIndex < XML_REL_COUNT ? s_aszTexts[nIndex] : nullptr;
}

int CXXmlRelAttribute::SetText(const WCHAR *pszText, CXError *pError)
{
    if (!pszText || !*pszText) {
        m_value = 0;
        m_bPresent = 1;
        return 1;
    }
    for (int i = 1; i < XML_REL_COUNT; ++i) {
        if (_wcsicmp(pszText, pszXmlRelText(i)) == 0) {
            m_value = i;
            m_bPresent = 1;
            return 1;
        }
    }
    RaiseIfClear(pError, ERR_GGL_REL_VALUE);
    return 0;
}

bool CXXmlRelAttribute::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const
{
    if (!*pszNodeText)
        return m_value == 0;
    return _wcsicmp(pszNodeText, valueText.pszText()) == 0;
}

int CXXmlRelAttribute::GetText(CXSharedString *pText, CXError *pError)
{
    const WCHAR *psz = pszXmlRelText(m_value);
    if (!psz) {
        RaiseIfClear(pError, ERR_GGL_REL_VALUE);
        return 0;
    }
    if (!*psz) {
        pText->Release();
        return 1;
    }
    return pText->AssignN(psz, -1) == 0 ? 1 : 0;
}

/* ---- Value attributes ------------------------------------------------------------------------ */

namespace {

int AttributeNodeValue(IXXmlNode *pNode, const char *pszAttribute, CXSharedString *pText)
{
    pText->Release();
    const char *psz = pNode ? pNode->GetAttribute(pszAttribute) : nullptr;
    return psz && *psz ? pText->AssignAnsiN(psz, -1) : 0;
}

/* Value attributes write the text as UTF-8 into their own attribute. */
int WriteAttributeValue(CXXmlValueElement *pElement, IXXmlNode *pNode, const char *pszAttribute, CXError *pError)
{
    if (!pNode)
        return 0;
    CXSharedString text, utf8;
    if (!pElement->GetText(&text, pError))
        return 0;
    if (text.nLength() > 0 && utf8.AssignUtf8(text.pszText(), -1) != 0)
        return 0;
    const BYTE *pb = utf8.pbGet();
    return pNode->SetAttribute(pszAttribute, pb ? reinterpret_cast<const char *>(pb) : "");
}

} // namespace

const char *CXXmlStringValueAttribute::pszNodeValue(IXXmlNode **ppHeld)
{
    *ppHeld = nullptr;
    return m_pNode ? m_pNode->GetAttribute(AttributeName()) : nullptr;
}

const char *CXXmlIntegerValueAttribute::pszNodeValue(IXXmlNode **ppHeld)
{
    *ppHeld = nullptr;
    return m_pNode ? m_pNode->GetAttribute("value") : nullptr;
}

int CXXmlStringValueAttribute::GetNodeValue(CXSharedString *pText)
{
    return AttributeNodeValue(m_pNode, AttributeName(), pText);
}

bool CXXmlValueElement::bAttributeHoldsValue(const char *pszAttribute, const CXSharedString &valueText) const
{
    const char *psz = m_pNode ? m_pNode->GetAttribute(pszAttribute) : nullptr;
    if (!psz)
        return false;
    CXSharedString current;
    XmlUtf16FromUtf8(&current, psz);
    return bNodeTextHoldsValue(current.pszText(), valueText);
}

/* A value the attribute already holds goes back as the server wrote it ("true" stays "true",
 * not "1"), as with the other values; only a changed one is written. */
int CXXmlStringValueAttribute::Commit(CXError *pError)
{
    if (IsNew() || !m_bPresent)
        return 0;
    CXSharedString text;
    if (!GetText(&text, pError))
        return 0;
    if (bAttributeHoldsValue(AttributeName(), text))
        return 0;
    return WriteAttributeValue(this, m_pNode, AttributeName(), pError);
}

int CXXmlStringValueAttribute::WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError)
{
    const int nResult = WriteAttributeValue(this, pNode, AttributeName(), pError);
    if (bAttach && nResult)
        Bind(pNode);
    return nResult;
}

int CXXmlIntegerValueAttribute::GetNodeValue(CXSharedString *pText)
{
    return AttributeNodeValue(m_pNode, "value", pText);
}

int CXXmlIntegerValueAttribute::Commit(CXError *pError)
{
    if (IsNew() || !m_bPresent)
        return 0;
    CXSharedString text;
    if (!GetText(&text, pError))
        return 0;
    if (bAttributeHoldsValue("value", text))
        return 0;
    return WriteAttributeValue(this, m_pNode, "value", pError);
}

int CXXmlIntegerValueAttribute::WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError)
{
    const int nResult = WriteAttributeValue(this, pNode, "value", pError);
    if (bAttach && nResult)
        Bind(pNode);
    return nResult;
}

/* ---- Date-time ------------------------------------------------------------------------------- */

namespace {

/* A field of digits only (at least one), read as a number; false when it holds anything else
 * or more digits than a field may have. */
bool bReadDigits(const WCHAR *p, size_t n, size_t nMaxDigits, uint32_t *pValue)
{
    if (n == 0 || n > nMaxDigits)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < u'0' || p[i] > u'9')
            return false;
        v = v * 10 + uint32_t(p[i] - u'0');
    }
    *pValue = v;
    return true;
}

bool bLeapYear(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t nDaysInMonth(uint32_t y, uint32_t m)
{
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && bLeapYear(y) ? 29 : kDays[m - 1];
}

/* date := year "-" month "-" day, each in range. */
bool bParseDate(const WCHAR *p, size_t n, STXmlDateTime *pValue)
{
    const WCHAR *pEnd = p + n;
    uint32_t fields[3];
    for (int i = 0; i < 3; ++i) {
        const WCHAR *pDash = p;
        while (pDash < pEnd && *pDash != u'-')
            ++pDash;
        if ((i < 2) != (pDash < pEnd))
            return false;
        if (!bReadDigits(p, size_t(pDash - p), i == 0 ? 4 : 2, &fields[i]))
            return false;
        p = pDash + 1;
    }
    if (fields[0] < 1 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 ||
        fields[2] > nDaysInMonth(fields[0], fields[1]))
        return false;
    pValue->nYear = uint16_t(fields[0]);
    pValue->nMonth = uint8_t(fields[1]);
    pValue->nDay = uint8_t(fields[2]);
    return true;
}

/* clock := hours ":" minutes ":" seconds [ "." digits ]; digits past the third are cut. */
bool bParseClock(const WCHAR *p, size_t n, STXmlDateTime *pValue)
{
    const WCHAR *pEnd = p + n;
    const WCHAR *pDot = p;
    while (pDot < pEnd && *pDot != u'.')
        ++pDot;
    uint32_t fields[3];
    const WCHAR *q = p;
    for (int i = 0; i < 3; ++i) {
        const WCHAR *pColon = q;
        while (pColon < pDot && *pColon != u':')
            ++pColon;
        if ((i < 2) != (pColon < pDot))
            return false;
        if (!bReadDigits(q, size_t(pColon - q), 2, &fields[i]))
            return false;
        q = pColon + 1;
    }
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59)
        return false;
    uint32_t ms = 0;
    if (pDot < pEnd) {
        const size_t nDigits = size_t(pEnd - pDot - 1);
        uint32_t ignored;
        if (nDigits == 0 || !bReadDigits(pDot + 1, nDigits, nDigits, &ignored) || nDigits > 64)
            return false;
        for (size_t i = 0; i < 3; ++i)
            ms = ms * 10 + (i < nDigits ? uint32_t(pDot[1 + i] - u'0') : 0);
    }
    pValue->dwMilliseconds = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 + ms;
    return true;
}

/* zone := "Z" | ("+" | "-") hours ":" minutes; stored with the sign turned round. */
bool bParseZone(const WCHAR *p, size_t n, STXmlDateTime *pValue)
{
    if (n == 1 && *p == u'Z')
        return true;
    uint32_t hours, minutes;
    if (n != 6 || (p[0] != u'+' && p[0] != u'-') || p[3] != u':' || !bReadDigits(p + 1, 2, 2, &hours) ||
        !bReadDigits(p + 4, 2, 2, &minutes) || hours > 14 || minutes > 59)
        return false;
    const int nSign = p[0] == u'+' ? -1 : 1;
    pValue->nZoneHours = nSign * int32_t(hours);
    pValue->nZoneMinutes = nSign * int32_t(minutes);
    return true;
}

bool bParseIso(const WCHAR *psz, STXmlDateTime *pValue)
{
    const size_t n = wcslen(psz);
    const WCHAR *pT = psz;
    while (pT < psz + n && *pT != u'T')
        ++pT;
    if (pT == psz + n) {
        /* A date alone, possibly with the "Z" this component writes after one. */
        pValue->bDateOnly = 1;
        const size_t nDate = n > 0 && psz[n - 1] == u'Z' ? n - 1 : n;
        return bParseDate(psz, nDate, pValue);
    }
    if (!bParseDate(psz, size_t(pT - psz), pValue))
        return false;
    const WCHAR *pTime = pT + 1;
    const WCHAR *pEnd = psz + n;
    const WCHAR *pZone = pTime;
    while (pZone < pEnd && *pZone != u'+' && *pZone != u'-' && *pZone != u'Z')
        ++pZone;
    if (!bParseClock(pTime, size_t(pZone - pTime), pValue))
        return false;
    return pZone == pEnd || bParseZone(pZone, size_t(pEnd - pZone), pValue);
}

} // namespace

void ParseIsoDateTime(const WCHAR *pszText, STXmlDateTime *pValue)
{
    *pValue = STXmlDateTime{};
    if (!pszText || !*pszText)
        return;
    STXmlDateTime value{};
    if (bParseIso(pszText, &value))
        *pValue = value;
}

int FormatIsoDateTime(const STXmlDateTime &v, CXSharedString *pText)
{
    if (v.bDateOnly)
        return GglFormat(pText, u"%04d-%02d-%02dZ", int(v.nYear), int(v.nMonth), int(v.nDay));
    const uint32_t ms = v.dwMilliseconds;
    int nResult = GglFormat(pText, u"%04d-%02d-%02dT%02d:%02d:%02d.%03d", int(v.nYear), int(v.nMonth), int(v.nDay),
                            int(ms / 3600000), int(ms % 3600000 / 60000), int(ms % 60000 / 1000), int(ms % 1000));
    if (nResult != 0)
        return nResult;
    /* The offsets the reading accepts (up to 14 hours: +13:00 and +14:00 are real zones), so that
     * a time read with one is written back with it rather than as UTC. */
    const int nHours = v.nZoneHours < -14 || v.nZoneHours > 14 ? 0 : v.nZoneHours;
    const int nMinutes = v.nZoneMinutes < -59 || v.nZoneMinutes > 59 ? 0 : v.nZoneMinutes;
    if (nHours == 0 && nMinutes == 0)
        return pText->Append(u"Z");
    return GglAppendFormat(pText, u"%s%02d:%02d", nHours < 0 || nMinutes < 0 ? u"+" : u"-",
                           nHours < 0 ? -nHours : nHours, nMinutes < 0 ? -nMinutes : nMinutes);
}

int CXXmlDateTimeElement::SetText(const WCHAR *pszText, CXError *)
{
    ParseIsoDateTime(pszText, &m_value);
    m_bPresent = 1;
    return 1;
}

bool CXXmlDateTimeElement::bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &) const
{
    STXmlDateTime read{};
    ParseIsoDateTime(pszNodeText, &read);
    return read.nDay == m_value.nDay && read.nMonth == m_value.nMonth && read.nYear == m_value.nYear &&
           read.dwMilliseconds == m_value.dwMilliseconds && read.nZoneHours == m_value.nZoneHours &&
           read.nZoneMinutes == m_value.nZoneMinutes && read.bDateOnly == m_value.bDateOnly;
}

int CXXmlDateTimeElement::GetText(CXSharedString *pText, CXError *)
{
    return FormatIsoDateTime(m_value, pText) == 0 ? 1 : 0;
}

void CXXmlDateTimeElement::Clear()
{
    m_value = STXmlDateTime{};
    m_bPresent = 1;
}

void CXXmlDateTimeElement::CopyValueTo(CXXmlValueElement *pOther) const
{
    static_cast<CXXmlDateTimeElement *>(pOther)->m_value = m_value;
}
