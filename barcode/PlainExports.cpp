/*
 * The twelve plain exports: native code makes, paints and reads bar codes without the machine.
 * A handle is a bar-code object of owner 0; each export forwards to one operation.  nInit and
 * pszLire hand the handle out even when the operation fails, so that the caller can read the
 * last error before releasing it.
 */
#include "BarcodeObject.h"
#include "MessageText.h"

#include <new>

KP_EXPORT int nInit(CXBarcodeObject **ppHandle, int nType, LPCWSTR pszText, const RECT *pRect, DWORD dwOptions,
                    int nRows, int nColumns)
{
    CXBarcodeObject *p = new (std::nothrow) CXBarcodeObject(0);
    if (ppHandle)
        *ppHandle = p;
    if (!p)
        return BC_NO_MEMORY;
    return p->Init(nType, pszText, pRect, dwOptions, nRows, nColumns);
}

/* A handle is taken only when it is one of this library's live objects: null, a released
 * handle or any other object answers code 10 (nothing encoded under it), "" or nothing, and is
 * never called. */
KP_EXPORT int nSetRatio(CXBarcodeObject *h, double dRatio)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->SetRatio(dRatio) : BC_NOT_ENCODED;
}

KP_EXPORT int nSetErrorCorrectionLevel(CXBarcodeObject *h, int nLevel)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->SetErrorCorrectionLevel(nLevel) : BC_NOT_ENCODED;
}

KP_EXPORT int nSetRowHeight(CXBarcodeObject *h, double dHeight)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->SetRowHeight(dHeight) : BC_NOT_ENCODED;
}

KP_EXPORT int nSetRowWidth(CXBarcodeObject *h, int nPixels)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->SetRowWidth(nPixels) : BC_NOT_ENCODED;
}

KP_EXPORT int nPaint(CXBarcodeObject *h, HDC hdc, float fTextScale)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->Paint(hdc, fTextScale) : BC_NOT_ENCODED;
}

KP_EXPORT LPCWSTR pszGetLastErrorMessage(CXBarcodeObject *h)
{
    CXBarcodeObject *p = CXBarcodeObject::FromHandle(h);
    return p ? p->GetLastErrorText() : u"";
}

KP_EXPORT void Release(CXBarcodeObject *h)
{
    if (CXBarcodeObject *p = CXBarcodeObject::FromHandle(h))
        p->Release();
}

KP_EXPORT LPCWSTR pszLire(CXBarcodeObject **ppHandle, int nType, const DWORD *pPixels, int nHeight, int nWidth,
                          DWORD dwOptions, int nOption)
{
    CXBarcodeObject *p = new (std::nothrow) CXBarcodeObject(0);
    if (ppHandle)
        *ppHandle = p;
    return p ? p->Read(nType, pPixels, nHeight, nWidth, dwOptions, nOption) : nullptr;
}

/* The list is copied whole; a null buffer is refused before anything is written (the caller
 * sizes the buffer from the type). */
KP_EXPORT int nGetTypePossibleMatrixDimensions(WCHAR *pBuffer, int nType)
{
    if (!pBuffer)
        return BC_BAD_CHARACTER;
    CXBarcodeObject *p = new (std::nothrow) CXBarcodeObject(0);
    if (!p)
        return BC_NO_MEMORY;
    LPCWSTR pszList = nullptr;
    const int nCode = p->GetTypeDimensionList(&pszList, nType);
    if (nCode == BC_OK) {
        size_t i = 0;
        for (; pszList && pszList[i]; ++i)
            pBuffer[i] = pszList[i];
        pBuffer[i] = 0;
    }
    p->Release();
    return nCode;
}

KP_EXPORT DWORD nGetTypeOptionsMask(int nType)
{
    CXBarcodeObject *p = new (std::nothrow) CXBarcodeObject(0);
    if (!p)
        return BC_NO_MEMORY;
    const DWORD dwMask = p->GetTypeOptionsMask(nType);
    const bool bKnown = p->GetSymbology() != nullptr;
    p->Release();
    return bKnown ? dwMask : 1;
}

/* The component's packed-text unpacker on a fresh state: 0, 2 when the buffer was too small
 * (the text is cut and terminated), 5 when the packed bytes end inside a literal run. */
KP_EXPORT int nStringDeCompress(char *pOutput, int *pnCapacity, const BYTE *pPacked, DWORD cbPacked)
{
    if (!pnCapacity || (!pOutput && *pnCapacity > 0) || (!pPacked && cbPacked > 0))
        return BC_BAD_CHARACTER;
    STUnpackState state = {};
    ResetUnpackState(&state);
    return nUnpackMessageCore(&state, reinterpret_cast<BYTE *>(pOutput), pnCapacity, pPacked, cbPacked);
}
