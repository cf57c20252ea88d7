/*
 * The bar-code component's language elements as the machine reads them through InfoComposante:
 * 3 functions (6 overloads), 51 constants and the one type "CodeBarres" with its six
 * properties, in the row layouts of vmcomponent.h (every word that holds a pointer is
 * pointer-sized), and the description block that names them.
 *
 * Members are numbered through all tables: functions 1 to 3, constants 4 to 54, the type 55
 * and its properties 0x38 to 0x3d.  The description block is ours: the layout of vmcomponent.h
 * ("GGLD"), zero-padded to exactly 1537 bytes.
 */
#ifndef KP_BARCODE_LANGUAGE_H
#define KP_BARCODE_LANGUAGE_H

#include "vmcall.h"
#include "vmcomponent.h"

enum : DWORD {
    BARCODE_ELEMENT_BOUND = 74,
    BARCODE_FUNCTION_ROWS = 3,
    BARCODE_OVERLOAD_ROWS = 6,
    BARCODE_CONSTANT_ROWS = 51,
    BARCODE_FIRST_CONSTANT = 4,
    BARCODE_TYPE_MEMBER = 55,
    BARCODE_PROPERTY_KIND = 0x38,
    BARCODE_PROPERTY_TYPE = 0x39,
    BARCODE_PROPERTY_CONTENT = 0x3a,
    BARCODE_PROPERTY_TEXT = 0x3b,
    BARCODE_PROPERTY_LEVEL = 0x3c,
    BARCODE_PROPERTY_OPTIONS = 0x3d,
    BARCODE_DESCRIPTION_SIZE = 1537,
    /* Language type codes the rows use beyond vmcomponent.h's. */
    LANGCODE_PICTURE = 30,       /* a picture value */
    LANGCODE_ANY_VALUE = 73,     /* a language value of any type */
    LANGCODE_RESULT_TEXT = 130,  /* a text handed back: a shared-string handle */
    LANGCODE_TEXT_ARGUMENT = 131, /* a text argument: a pointer to NUL-terminated UTF-16 text */
    BARCODE_OBJECT_CODE = LANGCODE_OBJECT | (1u << 16), /* "CodeBarres", first of the type names */
};

#define BARCODE_TYPE_NAME "+:040:0:BARC:CodeBarres"

/* InfoComposante of kp180barc.dll. */
INT_PTR nBarcodeInfoComposante(unsigned uSelector, int nIndex);

/* The function handlers (free form, vmcomponent.h): the context gives the call interface and
 * the result slot, the service is the component proxy (IXMessComponentProxy) whose error
 * receives every failure. */
INT_PTR nBarcodeNewValue(VmFunctionContext *pContext, void *pService, void *const *ppArguments);
INT_PTR nBarcodeReadPicture(VmFunctionContext *pContext, void *pService, void *const *ppArguments);
INT_PTR nBarcodeCheckOfValue(VmFunctionContext *pContext, void *pService, void *const *ppArguments);
INT_PTR nBarcodeCheckOfText(VmFunctionContext *pContext, void *pService, void *const *ppArguments);
INT_PTR nBarcodeCheckOfTextNoOptions(VmFunctionContext *pContext, void *pService, void *const *ppArguments);

/* The language name of function 1 to 3 (UTF-8), for messages that name it. */
const char *pszBarcodeFunctionName(DWORD dwFunction);

/* The type's operations and property accessors (BarcodeTypeOps.cpp). */
IXLangVmFacing *pBarcodeTypeCreate(INT_PTR nIgnored, VmCallFrame *pFrame, void *pError);
INT_PTR nBarcodeTypeCopy(void *pTarget, void *pSource, VmCallFrame *pFrame, void *pError);
INT_PTR nBarcodeTypeReset(void *pObject, VmCallFrame *pFrame, void *pError);
DWORD dwBarcodeTypeStoreId(DWORD dwTypeId);
INT_PTR nBarcodeTypeNull();
PFN_VM_GETTER pfnBarcodeGetter(DWORD dwMember);
PFN_VM_SETTER pfnBarcodeSetter(DWORD dwMember);

#endif /* KP_BARCODE_LANGUAGE_H */
