/*
 * Storage of the virtual machine's services (see VmServices.h).  The product name default is
 * the library's own text, so service 3 always points at a valid text even before binding.
 */
#include "VmServices.h"

static const WCHAR kszDefaultProductName[] = u"Corvan";

INT_PTR gnVmService1 = VM_DEFAULT_SERVICE1;
INT_PTR gnVmService4 = 0;
INT_PTR gnVmService5 = VM_DEFAULT_SERVICE5;
INT_PTR gnVmService10 = 0;
INT_PTR gnVmService14 = 0;
INT_PTR gnVmService15 = 0;

INT_PTR gnVmLanguage = VM_DEFAULT_LANGUAGE;
const WCHAR *gpszVmProductName = kszDefaultProductName;
IXLibShop *gpVmObjectFactory = nullptr;
DWORD gdwVmMaxSize = VM_DEFAULT_MAX_SIZE;
IXAskService *gpVmAskService = nullptr;
IXTextService *gpVmTextService = nullptr;
IXStringAllocator *gpVmStringAllocator = nullptr;

IXTextService *GetTextServices() { return gpVmTextService; }
void SetTextServices(IXTextService *pService) { gpVmTextService = pService; }

IXStringAllocator *GetStringAllocator() { return gpVmStringAllocator; }
void SetStringAllocator(IXStringAllocator *pAllocator) { gpVmStringAllocator = pAllocator; }

void ResetVmServices()
{
    gnVmService1 = VM_DEFAULT_SERVICE1;
    gnVmService4 = 0;
    gnVmService5 = VM_DEFAULT_SERVICE5;
    gnVmService10 = 0;
    gnVmService14 = 0;
    gnVmService15 = 0;
    gnVmLanguage = VM_DEFAULT_LANGUAGE;
    gpszVmProductName = kszDefaultProductName;
    gpVmObjectFactory = nullptr;
    gdwVmMaxSize = VM_DEFAULT_MAX_SIZE;
    gpVmAskService = nullptr;
    gpVmTextService = nullptr;
    gpVmStringAllocator = nullptr;
}
