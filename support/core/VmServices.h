/*
 * The virtual machine's services as a library of the system keeps them.
 *
 * The component object queries them when it is bound (ComponentGlue.cpp) and every part of
 * the library reads them from here: the text service for language-aware comparison, the
 * string allocator for shared strings, the object factory for framework objects.  Each
 * service has a global of its own; before binding they hold the library's built-in defaults
 * (French, the product name "Corvan", level 18), and they keep their last values after the
 * component object is deleted.
 */
#ifndef KP_VMSERVICES_H
#define KP_VMSERVICES_H

#include "vmapi.h"

/* Services that are queried and kept but that no part of the system reads. */
extern INT_PTR gnVmService1;
extern INT_PTR gnVmService4;
extern INT_PTR gnVmService5;
extern INT_PTR gnVmService10;
extern INT_PTR gnVmService14;
extern INT_PTR gnVmService15;

extern INT_PTR gnVmLanguage;             /* VMSERVICE_LANGUAGE: 12 French, 9 English, 4 Chinese */
extern const WCHAR *gpszVmProductName;   /* service 3 */
extern IXLibShop *gpVmObjectFactory;     /* VMSERVICE_OBJECT_FACTORY */
extern DWORD gdwVmMaxSize;               /* VMSERVICE_MAX_SIZE: only ever raised */
extern IXAskService *gpVmAskService;     /* service 9 */
extern IXTextService *gpVmTextService;   /* VMSERVICE_TEXT */
extern IXStringAllocator *gpVmStringAllocator; /* VMSERVICE_STRING_ALLOCATOR */

/* The built-in values the globals hold before the first binding. */
enum : DWORD {
    VM_DEFAULT_SERVICE1 = 6,
    VM_DEFAULT_SERVICE5 = 6,
    VM_DEFAULT_LANGUAGE = VMLANG_FRENCH,
    VM_DEFAULT_MAX_SIZE = 18,
};

/* The text service currently kept (bound, or replaced by EXECUTION_SET_TEXT_SERVICES). */
IXTextService *GetTextServices();
void SetTextServices(IXTextService *pService);

/* The string allocator that shared strings use. */
IXStringAllocator *GetStringAllocator();
void SetStringAllocator(IXStringAllocator *pAllocator);

/* Puts every service global back to its built-in default (for tests and library restart). */
void ResetVmServices();

#endif /* KP_VMSERVICES_H */
