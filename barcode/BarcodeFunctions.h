/*
 * What the language functions share with the bar-code object: filling a property set from a
 * "CodeBarres" value (LoadFromVmValue) and the check text of a property set or of a type and
 * a text.  Failures go to the error given (the component proxy's), never thrown.
 */
#ifndef KP_BARCODE_FUNCTIONS_H
#define KP_BARCODE_FUNCTIONS_H

#include "vmbarcode.h"

#include <string>

class CXBarcodeValue;
class CXError;

/* Fills the properties from the value: type when 1 to 23, level when not -1, options when
 * neither 0 nor 0x80000000, content kind when not 0, and the text from the content.  0, or
 * error 33 when the content cannot be turned into text. */
int LoadFromVmValue(IXBarcodeProperties *pProperties, CXBarcodeValue *pValue);

/* The check text of a property set; "" with error 51 (types 21 to 23) or 50 (the object's
 * last error on a new line) on the error when there is none. */
std::u16string CheckTextOfProperties(IXBarcodeProperties *pProperties, CXError *pError);

#endif /* KP_BARCODE_FUNCTIONS_H */
