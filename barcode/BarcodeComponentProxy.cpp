/*
 * The bar-code component proxy (see BarcodeComponentProxy.h).
 */
#include "BarcodeComponentProxy.h"

#include "BarcodeCodes.h"
#include "BarcodeGlue.h"
#include "BarcodeLanguage.h"

CXBarcodeComponentProxy *CXBarcodeComponentProxy::Create() { return CXComponentProxySlots::Create(&gstComponentDesc); }

DWORD CXBarcodeComponentProxy::ComponentNumber() { return BARCODE_COMPONENT_NUMBER; }

DWORD CXBarcodeComponentProxy::ElementBound() { return BARCODE_ELEMENT_BOUND; }

INT_PTR CXBarcodeComponentProxy::Info(unsigned uSelector, int nIndex)
{
    return nBarcodeInfoComposante(uSelector, nIndex);
}
