/*
 * The bar-code object (see BarcodeObject.h): request, type selection, encoding, layout and
 * painting through the machine's painter.
 *
 * Every operation catches the standard library's allocation failure at its own level and
 * answers code 11, so no exception ever reaches a caller of the plain exports or the machine.
 */
#include "BarcodeObject.h"

#include "BarcodeFunctions.h"
#include "BarcodeGlue.h"
#include "BarcodeValue.h"
#include "Error.h"
#include "VmValue.h"
#include "MessageText.h"
#include "VmServices.h"
#include "WideBuffer.h"
#include "linear/Code128.h"
#include "linear/EanUpc.h"
#include "linear/LinearTypes.h"
#include "matrix/DataMatrix.h"
#include "matrix/Pdf417.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_set>

// Holds the object's critical section for one scope, so early returns and exceptions release it
// too. Methods ending in Locked expect the caller to hold it already and call one another without
// taking it again. Copying is forbidden because a second copy would leave the section twice.
class CXBarcodeObject::CXLock {
public:
    explicit CXLock(CRITICAL_SECTION *pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
    ~CXLock() { LeaveCriticalSection(m_pcs); }
    CXLock(const CXLock &) = delete;
    CXLock &operator=(const CXLock &) = delete;

private:
    CRITICAL_SECTION *m_pcs;
};

namespace {

std::u16string Number(int64_t n)
{
    const std::string s = std::to_string(n);
    // Decimal digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
    return std::u16string(s.begin(), s.end());
}

/* Runs an operation, turning a refused allocation into code 11. */
template <typename F> int Guard(F f)
{
    // Changes made before the failure are not rolled back. EncodeText therefore lowers m_bEncoded
    // before it works, which leaves an interrupted object marked as not encoded.
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return BC_NO_MEMORY;
    }
}

} // namespace

namespace {

std::mutex &LiveLock()
{
    // Built on first use, so an object constructed during static initialisation already finds the
    // lock.
    static std::mutex s_lock;
    return s_lock;
}

// Holds bare addresses for comparison and owns nothing; it is used only with LiveLock held.
std::unordered_set<const void *> &LiveObjects()
{
    static std::unordered_set<const void *> s_objects;
    return s_objects;
}

} // namespace

CXBarcodeObject::CXBarcodeObject(DWORD dwOwner) : m_dwOwner(dwOwner), m_pDesc(&gstComponentDesc)
{
    // The critical section has to exist before the address is listed, because from then on
    // FromHandle can hand the object to another thread.
    InitializeCriticalSection(&m_lock);
    /* An object the list cannot take still works for whoever holds it; only its handle is
     * refused by the plain exports. */
    try {
        std::lock_guard<std::mutex> lock(LiveLock());
        LiveObjects().insert(this);
    } catch (const std::bad_alloc &) {
    }
}

CXBarcodeObject::~CXBarcodeObject()
{
    {
        // The address leaves the list before the section is deleted and the memory goes, so from
        // here on FromHandle answers null for it.
        std::lock_guard<std::mutex> lock(LiveLock());
        LiveObjects().erase(this);
    }
    DeleteCriticalSection(&m_lock);
}

CXBarcodeObject *CXBarcodeObject::FromHandle(const void *pHandle)
{
    if (!pHandle)
        return nullptr;
    std::lock_guard<std::mutex> lock(LiveLock());
    // The pointer is compared by address and not read through, so a stale or foreign handle does
    // no harm in the lookup. The list lock ends with this call; the caller has to keep the object
    // from being released while using it.
    return LiveObjects().count(pHandle) ? static_cast<CXBarcodeObject *>(const_cast<void *>(pHandle)) : nullptr;
}

// The object must come from new, and the pointer is invalid afterwards.
void CXBarcodeObject::Release() { delete this; }

void CXBarcodeObject::Destroy()
{
    /* The device's destructor slot: frees the symbology and the texts, keeps the memory. */
    m_pSymbology.reset();
    m_text.clear();
    m_text.shrink_to_fit();
    m_lastError.clear();
    m_lastError.shrink_to_fit();
    m_checkText.clear();
    m_checkText.shrink_to_fit();
    // With the flag down, SetRect, SetRatio and painting answer BC_NOT_ENCODED instead of using
    // the freed symbology, and EncodeText answers BC_UNKNOWN_TYPE until a type is selected again.
    // The object stays in the live list until its destructor runs.
    m_bEncoded = false;
}

/* ---- Errors ----------------------------------------------------------------------------- */

void CXBarcodeObject::SetLastErrorText(const WCHAR *pszText)
{
    // Has its own catch because some callers, GetSizeInModules among them, do not run inside
    // Guard. When memory is refused the text is emptied, so an older message cannot pass for the
    // new one.
    try {
        m_lastError = pszText ? pszText : u"";
    } catch (const std::bad_alloc &) {
        m_lastError.clear();
    }
}

void CXBarcodeObject::SetErrorFromResourceV(DWORD dwMessageId, va_list args)
{
    // Emptied first, so that a failed formatting leaves no text rather than the previous error.
    m_lastError.clear();
    CXWideBuffer templ;
    if (!bGetMessageText(m_pDesc, dwMessageId, &templ)) {
        // The fallback text is built in code because the resources have just failed. Its 35 fixed
        // characters, up to ten digits and the NUL fit in 64.
        char sz[64];
        std::snprintf(sz, sizeof(sz), "Impossible de charger la ressource %u", unsigned(dwMessageId));
        SetLastErrorText(std::u16string(sz, sz + std::char_traits<char>::length(sz)).c_str());
        return;
    }
    if (templ.IsEmpty()) {
        SetLastErrorText((u"La ressource charg\u00E9e d'identifiant " + Number(dwMessageId) + u" est vide !").c_str());
        return;
    }
    CXWideBuffer text;
    va_list copy;
    // The formatter works on a copy, so the caller's list stays untouched and each function ends
    // the list it started.
    va_copy(copy, args);
    if (bFormatMessageText(templ.Text(), &text, copy))
        SetLastErrorText(text.Text());
    va_end(copy);
}

void CXBarcodeObject::SetErrorFromResourceArgs(DWORD dwMessageId, ...)
{
    va_list args;
    va_start(args, dwMessageId);
    SetErrorFromResourceV(dwMessageId, args);
    va_end(args);
}

void CXBarcodeObject::SetErrorFromResource(DWORD dwMessageId, const WCHAR *psz1, const WCHAR *psz2,
                                           const WCHAR *psz3, const WCHAR *psz4)
{
    // Four texts are passed whatever the template uses, with nulls turned into empty texts, so an
    // insert among the first four finds a valid pointer.
    SetErrorFromResourceArgs(dwMessageId, psz1 ? psz1 : u"", psz2 ? psz2 : u"", psz3 ? psz3 : u"",
                             psz4 ? psz4 : u"");
}

int CXBarcodeObject::ReportBadValue(int nValue)
{
    char sz[16];
    // A value of 255 is shown as 0xFF; a negative one appears as its unsigned 32-bit pattern, at
    // most ten characters.
    std::snprintf(sz, sizeof(sz), "0x%X", unsigned(nValue));
    const std::u16string value(sz, sz + std::char_traits<char>::length(sz));
    CXWideBuffer object;
    bGetMessageText(m_pDesc, MSG_BARCODE_OBJECT, &object);
    SetErrorFromResource(MSG_BAD_VALUE, value.c_str(), object.Text());
    // The code is returned from here so that a caller can report and fail in one statement.
    return BC_BAD_CHARACTER;
}

void CXBarcodeObject::SetComposedError(const CXError &error, DWORD dwMask)
{
    CXWideBuffer text;
    error.ComposeMessage(&text, dwMask);
    SetLastErrorText(text.Text());
}

// Adds to what is there; InitLocked, SetText and SetType empty m_checkText before they encode, so
// the pieces of one encoding do not follow those of an earlier one.
void CXBarcodeObject::AppendCheckText(const WCHAR *pszName) { m_checkText += pszName ? pszName : u""; }

/* ---- Type selection ----------------------------------------------------------------------- */

int CXBarcodeObject::CreateSymbology(int nType)
{
    // The old symbology goes first, so after any failure below the pointer is null and the object
    // counts as having no type.
    m_pSymbology.reset();
    CXSymbology *p = nullptr;
    switch (nType) {
    case 1: p = new (std::nothrow) CXUpcASymbology(this); break;
    case 2: p = new (std::nothrow) CXUpcESymbology(this); break;
    case 3: p = new (std::nothrow) CXEan13Symbology(this); break;
    case 4: p = new (std::nothrow) CXEan8Symbology(this); break;
    case 5: p = new (std::nothrow) CXCode128Symbology(this); break;
    case 6: p = new (std::nothrow) CXCode39Symbology(this); break;
    case 10: p = new (std::nothrow) CXCode93Symbology(this); break;
    case 14: p = new (std::nothrow) CXCode11Symbology(this); break;
    case 15: p = new (std::nothrow) CXItfSymbology(this); break;
    case 17: p = new (std::nothrow) CXCodabarSymbology(this); break;
    case 19: p = new (std::nothrow) CXMsiSymbology(this); break;
    case 20: p = new (std::nothrow) CXGs1128Symbology(this); break;
    case 21: p = new (std::nothrow) CXDataMatrixSymbology(this); break;
    case 22: p = new (std::nothrow) CXPdf417Symbology(this); break;
    default: {
        CXWideBuffer object;
        bGetMessageText(m_pDesc, MSG_BARCODE_OBJECT, &object);
        // The number shown is one below the type passed in: type 24 is reported as 23. The 64-bit
        // subtraction keeps the smallest int from overflowing.
        SetErrorFromResource(MSG_UNKNOWN_TYPE, Number(int64_t(nType) - 1).c_str(), object.Text());
        return BC_UNKNOWN_TYPE;
    }
    }
    // The nothrow form answers null when the object itself cannot be allocated; a bad_alloc from
    // inside a constructor is left to Guard.
    if (!p)
        return BC_NO_MEMORY;
    m_pSymbology.reset(p);
    return BC_OK;
}

int CXBarcodeObject::SelectType(int nType, DWORD dwOptions)
{
    // Selecting a type starts afresh: level, row height, module width and ratio given earlier are
    // lost, so callers have to set them after this. The text, the rectangle and the row and column
    // counts stay.
    m_lastError.clear();
    m_bEncoded = false;
    m_nType = nType;
    // Without any horizontal choice the symbol is centred, and likewise vertically below; options
    // of 0 thus become BCOPT_HCENTRE with BCOPT_VCENTRE.
    if (!(dwOptions & BCOPT_HORIZONTAL_BITS))
        dwOptions |= BCOPT_HCENTRE;
    if (!(dwOptions & BCOPT_VERTICAL_BITS))
        dwOptions |= BCOPT_VCENTRE;
    m_dwOptions = dwOptions;
    // -1 stands for no level requested, the same mark InitFromProperties tests for.
    m_nErrorCorrection = -1;
    m_dRowHeight = 0.0;
    m_nModuleWidth = 0;
    m_dRatio = 0.0;
    const int nCode = CreateSymbology(nType);
    if (nCode != BC_OK)
        return nCode;
    // Options the symbology does not support are dropped before it sees them, the centring bits
    // added above included.
    m_dwOptions &= m_pSymbology->GetOptionsMask();
    m_pSymbology->ApplyOptions(m_dwOptions);
    // Zero means still unset. The defaults come after ApplyOptions, so a ratio or row height set
    // by then is kept.
    if (m_dRatio == 0.0)
        m_dRatio = m_pSymbology->GetDefaultRatio();
    if (m_dRowHeight == 0.0)
        m_dRowHeight = m_pSymbology->GetDefaultRowHeight();
    return BC_OK;
}

int CXBarcodeObject::EncodeText()
{
    // Lowered before parsing, so a text that is refused leaves the object unencoded even if the
    // previous one was good.
    m_bEncoded = false;
    if (!m_pSymbology)
        return BC_UNKNOWN_TYPE;
    int nCode = m_pSymbology->ParseInputText(m_text.c_str());
    // Encode works on what the parser accepted, so it is skipped after a parse error and the
    // parser's code is returned.
    if (nCode == BC_OK)
        nCode = m_pSymbology->Encode();
    m_bEncoded = nCode == BC_OK;
    return nCode;
}

// Needs a symbology; callers get here after a successful encoding or after testing for one.
int CXBarcodeObject::LayOut() { return m_pSymbology->LayoutInRect(m_rect, m_dwOptions); }

bool CXBarcodeObject::bRectEmpty() const
{
    // Empty means all four edges are zero, not that the area is zero: {5, 5, 5, 5} counts as a
    // rectangle.
    return m_rect.left == 0 && m_rect.top == 0 && m_rect.right == 0 && m_rect.bottom == 0;
}

/* ---- Operations ----------------------------------------------------------------------------- */

int CXBarcodeObject::InitLocked(int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions, int nRows,
                                int nColumns)
{
    m_lastError.clear();
    m_checkText.clear();
    // The request is stored before the type is checked, so after an unknown type a later SetType
    // encodes this same text.
    m_text = pszText ? pszText : u"";
    m_nRows = nRows;
    m_nColumns = nColumns;
    int nCode = SelectType(nType, dwOptions);
    if (nCode == BC_OK)
        nCode = EncodeText();
    // A null rectangle is treated like one of four zeros.
    const RECT rect = pRect ? *pRect : RECT{0, 0, 0, 0};
    // An object with an owner may be set up without a rectangle: the encoding's answer is
    // returned, nothing is laid out and m_rect stays as it was. With owner 0 the zero rectangle
    // goes on to the layout.
    if (m_dwOwner != 0 && rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0)
        return nCode;
    if (nCode != BC_OK) {
        /* The rectangle is kept whatever the encoding gave: a request that only a later setter
         * completes (raw PDF417 codewords wait for their level) is then laid out in it.  The
         * answer and the last error stay the encoding's, which say why nothing is drawn yet. */
        m_rect = rect;
        return nCode;
    }
    return SetRectLocked(rect);
}

int CXBarcodeObject::Init(int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions, int nRows, int nColumns)
{
    CXLock lock(&m_lock);
    // The lock is taken outside Guard, so it is still held while a refused allocation is turned
    // into its code. The other public operations follow the same order.
    return Guard([&] { return InitLocked(nType, pszText, pRect, dwOptions, nRows, nColumns); });
}

int CXBarcodeObject::SetText(LPCWSTR pszText)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        m_lastError.clear();
        m_checkText.clear();
        m_text = pszText ? pszText : u"";
        // Type, options, ratio and sizes stay as they are; the new text is encoded with them and
        // laid out in the rectangle already stored.
        const int nCode = EncodeText();
        return nCode == BC_OK ? LayOut() : nCode;
    });
}

int CXBarcodeObject::SetType(int nType, DWORD dwOptions)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        m_checkText.clear();
        // Encodes the stored text again under the new type. SelectType resets ratio, sizes and
        // level, so a caller who wants them must set them after this call.
        int nCode = SelectType(nType, dwOptions);
        if (nCode == BC_OK)
            nCode = EncodeText();
        return nCode == BC_OK ? LayOut() : nCode;
    });
}

int CXBarcodeObject::SetRectLocked(const RECT &rect)
{
    m_lastError.clear();
    // Stored before the test, so the rectangle is kept even when BC_NOT_ENCODED is returned, and a
    // later SetText lays out in it.
    m_rect = rect;
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    return LayOut();
}

int CXBarcodeObject::SetRect(int nLeft, int nTop, int nRight, int nBottom)
{
    CXLock lock(&m_lock);
    return Guard([&] { return SetRectLocked(RECT{nLeft, nTop, nRight, nBottom}); });
}

int CXBarcodeObject::GetSizeInModules(int *pnWidth, int *pnHeight)
{
    CXLock lock(&m_lock);
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    int w = 0, h = 0;
    const int nCode = m_pSymbology->GetSizeInModules(&w, &h);
    // Either pointer may be null. The sizes are written even when the symbology reports a failure,
    // so the returned code has to be checked first; with nothing encoded they are not written at
    // all.
    if (pnWidth)
        *pnWidth = w;
    if (pnHeight)
        *pnHeight = h;
    return nCode;
}

void CXBarcodeObject::GetDimensions(int *pnRows, int *pnColumns)
{
    if (pnRows)
        *pnRows = m_nRows;
    if (pnColumns)
        *pnColumns = m_nColumns;
}

DWORD CXBarcodeObject::GetOptionsMask()
{
    CXLock lock(&m_lock);
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        // With nothing encoded the answer is the code BC_NOT_ENCODED itself and not a mask.
        return BC_NOT_ENCODED;
    }
    return m_pSymbology->GetOptionsMask();
}

int CXBarcodeObject::GetDimensionList(LPCWSTR *ppszList)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        if (!m_bEncoded || !m_pSymbology) {
            SetErrorFromResource(MSG_NOT_ENCODED);
            // The cast gives both returns of the lambda the same type, which its deduced result
            // requires.
            return int(BC_NOT_ENCODED);
        }
        const int nCode = m_pSymbology->GetDimensionList(&m_dimensionList);
        // The pointer leads into m_dimensionList and holds until the next list request or the end
        // of the object; the caller must not free it.
        if (ppszList)
            *ppszList = m_dimensionList.c_str();
        return nCode;
    });
}

int CXBarcodeObject::SetRatioLocked(double dRatio)
{
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    // The ratio is stored for every type, but a new layout is made only where the symbology's mask
    // includes BCOPT_RATIO; elsewhere the call succeeds without visible effect.
    m_dRatio = dRatio;
    return (m_pSymbology->GetOptionsMask() & BCOPT_RATIO) ? LayOut() : BC_OK;
}

int CXBarcodeObject::SetRatio(double dRatio)
{
    CXLock lock(&m_lock);
    return Guard([&] { return SetRatioLocked(dRatio); });
}

int CXBarcodeObject::SetErrorCorrectionLevelLocked(int nLevel)
{
    m_nErrorCorrection = nLevel;
    // Only PDF417 (type 22) acts on the level; other types store it and answer BC_OK. There is no
    // test for an existing encoding, because the level may be just what the text was waiting for.
    if (m_nType != 22)
        return BC_OK;
    // The text is encoded anew before the layout, since the level changes the number of codewords
    // and with it the symbol's size.
    const int nCode = EncodeText();
    return nCode == BC_OK ? LayOut() : nCode;
}

int CXBarcodeObject::SetErrorCorrectionLevel(int nLevel)
{
    CXLock lock(&m_lock);
    return Guard([&] { return SetErrorCorrectionLevelLocked(nLevel); });
}

int CXBarcodeObject::SetRowHeightLocked(double dHeight)
{
    m_dRowHeight = dHeight;
    // Row height matters to PDF417 alone here. The value is stored first, so it remains even when
    // the answer is BC_NOT_ENCODED.
    if (m_nType != 22)
        return BC_OK;
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    return LayOut();
}

int CXBarcodeObject::SetRowHeight(double dHeight)
{
    CXLock lock(&m_lock);
    return Guard([&] { return SetRowHeightLocked(dHeight); });
}

int CXBarcodeObject::SetRowWidthLocked(int nPixels)
{
    // Unlike the row height, the width is not stored when nothing is encoded, so it has to be
    // given again after a successful encoding.
    if (!m_bEncoded || !m_pSymbology) {
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    m_nModuleWidth = nPixels;
    return LayOut();
}

int CXBarcodeObject::SetRowWidth(int nPixels)
{
    CXLock lock(&m_lock);
    return Guard([&] { return SetRowWidthLocked(nPixels); });
}

DWORD CXBarcodeObject::GetTypeOptionsMask(int nType)
{
    CXLock lock(&m_lock);
    return DWORD(Guard([&] {
        // The question is answered by really selecting the type, which replaces the object's
        // symbology and options and drops its encoding. After asking about type 3 on a Code 128
        // object, SetText would encode an EAN-13.
        const int nCode = SelectType(nType, 0);
        // The mask passes through Guard's int and back to DWORD with its bits intact; for an
        // unknown type the error code takes its place.
        return nCode != BC_OK ? nCode : int(m_pSymbology->GetOptionsMask());
    }));
}

int CXBarcodeObject::GetTypeDimensionList(LPCWSTR *ppszList, int nType)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        // Selects the type for good, as GetTypeOptionsMask does. For an unknown type the list is
        // emptied, so the caller still receives a valid empty text along with the code.
        int nCode = SelectType(nType, 0);
        if (nCode == BC_OK)
            nCode = m_pSymbology->GetDimensionList(&m_dimensionList);
        else
            m_dimensionList.clear();
        if (ppszList)
            *ppszList = m_dimensionList.c_str();
        return nCode;
    });
}

int CXBarcodeObject::GetTypeDefaultRatio(double *pdRatio, int nType)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        const int nCode = SelectType(nType, 0);
        // The caller's variable is written only on success, so after an unknown type it keeps its
        // earlier content.
        if (nCode == BC_OK && pdRatio)
            *pdRatio = m_pSymbology->GetDefaultRatio();
        return nCode;
    });
}

int CXBarcodeObject::GetTypeDefaultRowHeight(double *pdHeight, int nType)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        const int nCode = SelectType(nType, 0);
        if (nCode == BC_OK && pdHeight)
            *pdHeight = m_pSymbology->GetDefaultRowHeight();
        return nCode;
    });
}

int CXBarcodeObject::InitFromProperties(IXBarcodeProperties *p)
{
    if (!p)
        return BC_NOT_ENCODED;
    CXLock lock(&m_lock);
    return Guard([&] {
        // Comes before the individual settings because SelectType, called inside, resets ratio,
        // row height, module width and level.
        int nCode = InitLocked(p->GetType(), p->GetText(), p->GetRect(), p->GetOptions(), p->GetRows(),
                               p->GetColumns());
        if (nCode != BC_OK)
            return nCode;
        // An object with an owner keeps the colours it has.
        if (m_dwOwner == 0) {
            m_barColour = p->GetBarColour();
            m_backColour = p->GetBackColour();
        }
        // These setters lay the symbol out again, which has no sense for an owned object that got
        // no rectangle, so they are skipped there.
        if (!(m_dwOwner != 0 && bRectEmpty())) {
            // A ratio of 0, like a row height or module width not above 0, means the caller gave
            // none and the symbology's default stands. The first setter that fails ends the chain
            // with its code.
            if (p->GetRatio() != 0.0 && (nCode = SetRatioLocked(p->GetRatio())) != BC_OK)
                return nCode;
            if (p->GetRowHeight() > 0.0 && (nCode = SetRowHeightLocked(p->GetRowHeight())) != BC_OK)
                return nCode;
            if (p->GetModuleWidth() > 0 && (nCode = SetRowWidthLocked(p->GetModuleWidth())) != BC_OK)
                return nCode;
        }
        // Comes last because for PDF417 it encodes the text again and then lays it out with the
        // ratio and sizes set above.
        if (p->GetErrorCorrectionLevel() != -1)
            return SetErrorCorrectionLevelLocked(p->GetErrorCorrectionLevel());
        return int(BC_OK);
    });
}

int CXBarcodeObject::PaintOnSurface(IXPaintSurface *pSurface, float fTextScale)
{
    CXLock lock(&m_lock);
    return Guard([&] {
        m_lastError.clear();
        if (!pSurface || !m_bEncoded || !m_pSymbology) {
            SetErrorFromResource(MSG_NOT_ENCODED);
            return int(BC_NOT_ENCODED);
        }
        STPaintFill fill;
        fill.colour = m_backColour;
        // The surface takes a width and a height, not the right and bottom edges: left 10 and
        // right 110 give 100. The subtraction is done in 64 bits so that edges far apart do not
        // overflow.
        const STPaintRect rect = {m_rect.left, m_rect.top, LONG(int64_t(m_rect.right) - m_rect.left),
                                  LONG(int64_t(m_rect.bottom) - m_rect.top)};
        // The background covers the whole rectangle first; painted after the bars, it would hide
        // them.
        pSurface->Fill(&fill, 0, &rect);
        // A scale of 0 tells the symbology to draw no text. With BCOPT_TEXT set, a caller's 0
        // means the default of 6.92; without it the caller's value is ignored.
        double dScale = 0.0;
        if (m_dwOptions & BCOPT_TEXT)
            dScale = fTextScale == 0.0f ? 6.92 : double(fTextScale);
        return m_pSymbology->Paint(pSurface, dScale);
    });
}

int CXBarcodeObject::Paint(HDC hdc, float fTextScale)
{
    /* Nothing encoded is a failure, never a silent success: nothing is drawn. */
    if (!m_bEncoded || !m_pSymbology) {
        CXLock lock(&m_lock);
        SetErrorFromResource(MSG_NOT_ENCODED);
        return BC_NOT_ENCODED;
    }
    // Handed to the factory so that the reason for a missing painter can be reported below.
    CXError *pError = new (std::nothrow) CXError(m_pDesc);
    if (!pError)
        return BC_NO_MEMORY;
    // A missing factory gives a null painter and so ends on the same failure path. The object's
    // lock is not held during this call; PaintOnSurface takes it and tests the encoding again.
    IXPainter *pPainter = gpVmObjectFactory ? static_cast<IXPainter *>(gpVmObjectFactory->CreateObject(
                                                  PAINTER_CLASS, PAINTER_MODULE, PAINTER_NAME, pError))
                                            : nullptr;
    if (!pPainter) {
        {
            CXLock lock(&m_lock);
            // The text has to be composed before pError is released, because the message is read
            // from it.
            SetComposedError(*pError, COMPOSE_PAINTER_FAILED);
        }
        pError->Release();
        return BC_NOT_ENCODED;
    }
    pError->Release();
    IXPaintSurface *pSurface = pPainter->GetSurface(hdc, 0);
    int nCode;
    if (pSurface) {
        nCode = PaintOnSurface(pSurface, fTextScale);
        // The surface came from the painter, so it is given back first, and the painter after it
        // on both paths.
        pSurface->Release();
    } else {
        CXLock lock(&m_lock);
        SetErrorFromResource(MSG_NOT_ENCODED);
        nCode = BC_NOT_ENCODED;
    }
    pPainter->Release();
    return nCode;
}

int CXBarcodeObject::FillProperties(IXBarcodeProperties *pProperties, void *pValue, int bFlag)
{
    CXVmValue *pv = static_cast<CXVmValue *>(pValue);
    // The failure code is the starting value; only a bar-code value that loads or a text that can
    // be read replaces it.
    int nResult = int(BCERR_NOT_A_BARCODE);
    if (pProperties && pv && pv->nCode() == VMTYPE_INTERFACE111 && bFlag) {
        /* An object must be a "CodeBarres" value: its fields fill the properties.  The payload
         * may be an object of any kind (a read's position among them), so it is looked up among
         * the live values, never asked what it is. */
        CXBarcodeValue *pBarcode = CXBarcodeValue::FromFacing(pv->pvPayloadPointer());
        if (pBarcode)
            nResult = LoadFromVmValue(pProperties, pBarcode);
    } else if (pProperties && pv) {
        const WCHAR *pszText = nullptr;
        // A value may lack the operations table or this entry, so both are tested before the call.
        // An answer of 0 is success, and a null text then counts as empty. An interface value with
        // bFlag 0 also takes this branch.
        if (pv->Ops() && pv->Ops()->GetWideText && pv->Ops()->GetWideText(pv, &pszText) == 0) {
            pProperties->SetText(pszText ? pszText : u"");
            nResult = 0;
        }
    }
    if (nResult == 0)
        return 0;
    // Without memory for the error object the code is still returned, and the last error text
    // stays as it was.
    CXError *pError = new (std::nothrow) CXError(m_pDesc);
    if (!pError)
        return nResult;
    pError->SetError(m_pDesc, DWORD(nResult), u"", u"", u"", u"");
    SetLastErrorText(pError->GetMessageText());
    pError->Release();
    return nResult;
}

LPCWSTR CXBarcodeObject::Read(int nType, const DWORD *pPixels, int nHeight, int nWidth, DWORD dwOptions, int nOption)
{
    CXLock lock(&m_lock);
    // Guard returns an int, so this operation, which answers with a pointer, catches the refused
    // allocation itself and gives null.
    try {
        m_lastError.clear();
        /* Type 23 (the QR code) is refused by the factory: it is read only through the
         * machine's language function. */
        if (SelectType(nType, dwOptions) != BC_OK)
            return nullptr;
        // Decoding goes into a local text, so a picture that cannot be read leaves m_text
        // unchanged.
        std::u16string text;
        if (m_pSymbology->ReadPixels(&text, pPixels, nHeight, nWidth, nOption) != BC_OK)
            return nullptr;
        m_text = text;
        // The pointer leads into m_text and holds until that text changes or the object goes.
        // SelectType has lowered m_bEncoded, so the text just read must be encoded, by SetType for
        // instance, before it can be painted.
        return m_text.c_str();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
