/*
 * The machine's object factory (VMSERVICE_OBJECT_FACTORY).  The factory records each request
 * (which slot, class, module, name) for the factory log.  It makes the painter "MainPnt"
 * (class 47, module 61, see Painter.h); every other request answers null, which the libraries
 * treat as "not available".  CreateObjectEx makes the database context "ZPContextExtended"
 * (class 72, module 7, see ZPContext.h); CreateObject makes it too, with the data-source and
 * item descriptions "ZPDataSourceDescription" (74) and "ZPItemDescription" (75) of module 7.
 */
#ifndef KP_VM_LIBSHOP_H
#define KP_VM_LIBSHOP_H

#include "vmapi.h"

class CXVmLibShop final : public IXLibShop {
public:
    static CXVmLibShop &Instance();

    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void *CreateObject(DWORD dwClass, DWORD dwModule, const WCHAR *pszName, void *pError) override;
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    HMODULE GetModule(DWORD dwModule, void *pError) override;
    void Slot13() override {}
    void *CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD dwVersion, DWORD dwOne, const WCHAR *pszName,
                         DWORD dwCallerModule, void *pError) override;

private:
    CXVmLibShop() = default;

    static void Record(int nSlot, DWORD dwClass, DWORD dwModule, const WCHAR *pszName, DWORD dwVersion = 0,
                       DWORD dwFourth = 0, DWORD dwCallerModule = 0);
};

#endif /* KP_VM_LIBSHOP_H */
