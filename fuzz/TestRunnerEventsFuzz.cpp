/*
 * Fuzz target: what the machine hands the test runner from outside.  The input is read as an
 * event-8 byte stream (a list name framed by its block length), and as the selection text of a
 * run (UTF-16LE) over a fixed list of two groups; the name read from the stream is served the
 * input itself as its block.  Whatever the bytes, the stream's cursor stays within the data,
 * the run answers 0 or 1, every frame pushed is dropped, every group entered is left, every
 * hold of the context is given back, and nothing stays allocated once the runner is gone.
 * A selection holding "nest:" has the first test body of the run ask for a run itself, as a
 * program may: of the fixed list when "F" follows, else of the list the input is; that run is
 * refused (0) and the run around it goes on over its own lists.
 * An in-process factory serves "VMData"; results go to a scratch device root.
 */
#include "FuzzAsciiText.h"
#include "FuzzCheck.h"
#include "FuzzDevice.h"
#include "FuzzStringAllocator.h"
#include "RunFixtures.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"
#include "VmServices.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> &FixedBlock()
{
    static const std::vector<uint8_t> s_block =
        ListBlock({"Fixed", 0x10, 0, "FEN",
                   {{"G", 0x20, {{"T1", 0x21}, {"T2", 0x22}, {"A", 0x23, 1}}}, {"H", 0x30, {{"U.V", 0x31}, {"", 0x32}}}},
                   {1, std::nullopt}});
    return s_block;
}

/* "Fixed" gets the fixed list; any other name the current input. */
class FuzzVmData final : public IXVmDataObject {
public:
    INT_PTR Slot0() override { return 0; }
    INT_PTR Slot1() override { return 0; }
    INT_PTR Slot2() override { return 0; }
    INT_PTR Slot3() override { return 0; }
    INT_PTR Slot4() override { return 0; }
    INT_PTR Slot5() override { return 0; }
    int Release() override { return 0; }
    const STVmErrorRecord *GetBlock(const WCHAR *pszDesignation, const WCHAR *pszFileName, STVmDataHolder *pHolder,
                                    DWORD, DWORD) override
    {
        const WCHAR *pszName = pszDesignation ? pszDesignation : pszFileName;
        const bool bFixed = pszName && std::u16string(pszName) == u"Fixed";
        const uint8_t *pb = bFixed ? FixedBlock().data() : pInput;
        const size_t cb = bFixed ? FixedBlock().size() : cbInput;
        void *pCopy = malloc(cb ? cb : 1);
        if (!pCopy)
            return &m_error;
        if (cb)
            memcpy(pCopy, pb, cb);
        pHolder->pBlock = pCopy;
        pHolder->cbBlock = DWORD(cb);
        return nullptr;
    }
    const uint8_t *pInput = nullptr;
    size_t cbInput = 0;

private:
    STVmErrorRecord m_error = {u"no memory", nullptr, 1, 3};
};

class FuzzFactory final : public IXLibShop {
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
    void *CreateObjectEx(DWORD dwClass, DWORD dwModule, DWORD, DWORD, const WCHAR *pszName, DWORD, void *) override
    {
        if (dwClass == VMDATA_CLASS && dwModule == VMDATA_MODULE && pszName && std::u16string(pszName) == VMDATA_NAME)
            return static_cast<IXFrameworkObject *>(&vmData);
        return nullptr;
    }
    FuzzVmData vmData;
};

size_t Count(const std::vector<std::string> &log, const std::string &prefix)
{
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const std::string &line) { return line.rfind(prefix, 0) == 0; }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    static kpfuzz::AsciiTextService textService;
    static FuzzFactory factory;
    if (size > (1u << 14))
        return 0;
    kpfuzz::DeviceRoot();
    SetStringAllocator(&allocator);
    SetTextServices(&textService);
    gpVmObjectFactory = &factory;
    factory.vmData.pInput = data;
    factory.vmData.cbInput = size;
    {
        CXTestRunner::Create();
        CXTestRunner *pRunner = CXTestRunner::Current();
        KP_FUZZ_CHECK(pRunner != nullptr);
        std::vector<std::string> log;
        RecordingContext context(log);
        {
            /* The input as an event-8 stream, from its start and from a point inside it. */
            for (DWORD dwStart : {DWORD(0), DWORD(size / 3)}) {
                STTestByteStream stream = {data, DWORD(size), dwStart};
                CXError error(&gstComponentDesc);
                pRunner->LoadListFromBlock(&stream, &error);
                KP_FUZZ_CHECK(stream.dwCursor <= size);
                KP_FUZZ_CHECK(size == 0 || dwStart >= size || stream.dwCursor > dwStart);
            }

            /* The input as the selection of a run in mode 1 over the fixed list. */
            std::u16string selection;
            for (size_t i = 0; i + 1 < size; i += 2)
                selection += char16_t(data[i] | data[i + 1] << 8);
            std::unique_ptr<CXRunParams> params(new CXRunParams());
            params->m_dwRunMode = size % 2 ? RUN_MODE_LIST : RUN_MODE_DEFAULT;
            params->m_selection.Assign(selection.c_str());
            params->m_baseDirectory.Assign(u"\\Fuzz");
            pRunner->UseRunParams(std::move(params), false);
            const size_t nNest = selection.find(u"nest:");
            bool bAsked = false;
            if (nNest != std::u16string::npos) {
                const bool bFixed = nNest + 5 < selection.size() && selection[nNest + 5] == u'F';
                context.onBlock = [&, bFixed](uint64_t, DWORD dwEvent) {
                    if (bAsked || dwEvent != ZEVENT_TEST_BODY)
                        return;
                    bAsked = true;
                    CXError innerError(&gstComponentDesc);
                    KP_FUZZ_CHECK(pRunner->RunTests(bFixed ? u"Fixed" : u"Other", &context, &innerError) == 0);
                };
            }
            CXError error(&gstComponentDesc);
            const int nResult = pRunner->RunTests(u"Fixed", &context, &error);
            context.onBlock = nullptr;
            KP_FUZZ_CHECK(nResult == 0 || nResult == 1);
            KP_FUZZ_CHECK(Count(log, "frame") == Count(log, "pop"));
            KP_FUZZ_CHECK(Count(log, "enter group") == Count(log, "leave group"));
            KP_FUZZ_CHECK(Count(log, "current") == Count(log, "restore"));
            KP_FUZZ_CHECK(context.refs == 0);
            KP_FUZZ_CHECK(pRunner->ListCount() == 0);
        }
        CXTestRunner::Stop();
        KP_FUZZ_CHECK(CXTestRunner::Current() == nullptr);
    }
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
