/*
 * What the tests of the component's language side share: the machine (BarcodeFixture) with
 * the component's own message ids named, a component proxy whose error receives the functions'
 * failures, and running one overload of a function as the machine would, its one result read
 * back from the machine's log.
 */
#ifndef KP_BARCODE_LANGUAGETESTSUPPORT_H
#define KP_BARCODE_LANGUAGETESTSUPPORT_H

#include "BarcodeLanguage.h"
#include "BarcodeTestSupport.h"
#include "BarcodeValue.h"
#include "Error.h"
#include "kpvmlang.h"
#include "vmmessaging.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" void *pQueryProxy(int nId);

template <typename T>
T VmEntry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

class LanguageFixture : public BarcodeFixture {
protected:
    void SetUp() override
    {
        BarcodeFixture::SetUp();
        for (DWORD id : {6717u, 7053u, 7054u})
            Vm().SetMessageText(id, Named(id).c_str());
        m_pfnLog = VmEntry<PFN_KPVM_GETRESULTLOG>(Vm().hVM, "KpVm_GetResultLog");
        m_pfnClear = VmEntry<PFN_KPVM_CLEARLANGLOG>(Vm().hVM, "KpVm_ClearLangLog");
        auto pfnCall = VmEntry<PFN_KPVM_CALLINTERFACE>(Vm().hVM, "KpVm_CallInterface");
        ASSERT_TRUE(m_pfnLog && m_pfnClear && pfnCall);
        m_pCall = pfnCall();
        m_pfnClear();
        m_pProxy = static_cast<IXMessComponentProxy *>(pQueryProxy(PROXY_COMPONENT));
        ASSERT_NE(m_pProxy, nullptr);
        /* The machine names the type when it reads the tables. */
        dwBarcodeTypeStoreId(0x7100);
    }

    void TearDown() override
    {
        if (m_pProxy)
            m_pProxy->Destroy();
        m_pfnClear();
        BarcodeFixture::TearDown();
    }

    std::vector<STVmLangResult> Results()
    {
        std::vector<STVmLangResult> results(64);
        results.resize(size_t(m_pfnLog(results.data(), int(results.size()))));
        return results;
    }

    /* Runs a function's overload as the machine would; the one result it handed back. */
    STVmLangResult Call(DWORD dwFunction, int nRow, std::vector<void *> arguments)
    {
        auto *pRows = reinterpret_cast<const STFunctionListRow *>(nBarcodeInfoComposante(INFO_FUNCTIONS, 0));
        const STOverloadRow &row = pRows[dwFunction - 1].pOverloads[nRow];
        m_pfnClear();
        m_pProxy->Error()->Clear();
        INT_PTR nReturnSlot = 0;
        VmFunctionContext context{};
        context.pCall = m_pCall;
        context.pReturnSlot = &nReturnSlot;
        reinterpret_cast<PFN_VM_FREE_HANDLER>(row.pfnHandler)(&context, m_pProxy, arguments.data());
        const std::vector<STVmLangResult> results = Results();
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? STVmLangResult{} : results[0];
    }

    static CXBarcodeValue *ValueOf(const STVmLangResult &r)
    {
        IXLangVmFacing *pFacing = nullptr;
        std::memcpy(&pFacing, r.ab, sizeof(pFacing));
        return CXBarcodeValue::FromFacing(pFacing);
    }

    DWORD ErrorNumber() { return m_pProxy->Error()->GetErrorId(); }
    std::u16string ErrorText() { return m_pProxy->Error()->GetMessageText(); }

    PFN_KPVM_GETRESULTLOG m_pfnLog = nullptr;
    PFN_KPVM_CLEARLANGLOG m_pfnClear = nullptr;
    IXVmCall *m_pCall = nullptr;
    IXMessComponentProxy *m_pProxy = nullptr;
};

#endif /* KP_BARCODE_LANGUAGETESTSUPPORT_H */
