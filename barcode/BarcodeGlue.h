/*
 * The bar-code library as a component of the machine (component 40): its descriptor, the
 * selected builds of the support pieces it carries, and the version texts kept in its data.
 */
#ifndef KP_BARCODE_GLUE_H
#define KP_BARCODE_GLUE_H

#include "ComponentDesc.h"

extern const STComponentDesc gstComponentDesc;

/* Installs this library's value classes (BarcodeValueClasses.cpp) for CXVmValue::SetType. */
void SelectBarcodeValueBuild();

#endif /* KP_BARCODE_GLUE_H */
