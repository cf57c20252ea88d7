/*
 * The object factory that the online component's fuzz targets give it: it makes only the
 * stand-in machine's XML manager (vm/XmlManager.cpp, built into the target), so answers are
 * parsed exactly as the machine parses them and nothing else can be made.
 */
#ifndef KP_FUZZXMLSHOP_H
#define KP_FUZZXMLSHOP_H

#include "XmlManager.h"
#include "vmapi.h"

namespace kpfuzz {

class XmlShop final : public IXLibShop {
public:
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Slot6() override {}
    void Slot7() override {}
    void *CreateObject(DWORD, DWORD, const WCHAR *, void *) override { return nullptr; }
    void Slot9() override {}
    void Slot10() override {}
    void Slot11() override {}
    HMODULE GetModule(DWORD, void *) override { return nullptr; }
    void Slot13() override {}
    void *CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD dwVersion, DWORD, const WCHAR *, DWORD, void *) override
    {
        if (dwClass != XML_MANAGER_CLASS || dwModule != XML_MANAGER_MODULE || dwVersion != XML_MANAGER_VERSION)
            return nullptr;
        return NewVmXmlManager8();
    }
};

} // namespace kpfuzz

#endif /* KP_FUZZXMLSHOP_H */
