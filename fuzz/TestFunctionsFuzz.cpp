/*
 * Fuzz target: what a test's data and code hand the test component's language functions.  The
 * input is read three ways:
 *   - as the "Données" content of a data-set row: whatever it holds, the row loads or is
 *     refused, and the text of each value on a test's fixed columns (or the column type's empty
 *     value) is at most 102 characters (100 and two quotes);
 *   - as two version texts split at the first zero byte: a text compares equal to itself, and
 *     swapping the two turns the sign over;
 *   - as a script of answer functions (row and argument) and message boxes: every box gets an
 *     answer that was queued or its type's default, and the queue never grows past what was
 *     queued.
 */
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "TestFunctions.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"
#include "TestSet.h"
#include "VmServices.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

/* Columns of every value class the results show differently. */
const DWORD kColumnTypes[] = {VMTYPE_INT32, VMTYPE_TEXT, VMTYPE_TEXT8, VMTYPE_BOOLEAN, VMTYPE_BINARY, VMTYPE_REAL8};

class NoCall final : public IXLanguageCall {
public:
    IXZezadRunContext *ZezadContext() override { return nullptr; }
    void SetError(const STVmErrorRecord *) override {}
    int FillArgument(int, STVmValue *) override { return 1; }
};

void RowTexts(const uint8_t *data, size_t size)
{
    CXBinaryBuffer buffer;
    if (!buffer.Load(data, DWORD(size), FALSE))
        return;
    buffer.Seek(0);
    CXDataSetRow row;
    if (!row.Load(buffer))
        row.m_values.Clear(); /* a refused content gives a row without values */
    for (size_t i = 0; i < sizeof kColumnTypes / sizeof kColumnTypes[0]; ++i) {
        CXWideBuffer text;
        CXVmValue *pValue = i < row.m_values.Count() ? row.m_values.At(i) : nullptr;
        if (pValue) {
            ValueToResultText(pValue, text);
        } else {
            CXVmValue empty;
            MakeEmptyValue(&empty, kColumnTypes[i]);
            ValueToResultText(&empty, text);
            CXVmValue::Clear(&empty);
        }
        KP_FUZZ_CHECK(text.Length() <= int(TESTSET_TEXT_LIMIT) + 2);
    }
}

int Sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

void Versions(const uint8_t *data, size_t size)
{
    std::u16string a, b;
    size_t i = 0;
    for (; i < size && data[i]; ++i)
        a += char16_t(data[i]);
    for (++i; i < size; ++i)
        b += char16_t(data[i]);
    KP_FUZZ_CHECK(CompareVersions(a.data(), int(a.size()), a.data(), int(a.size())) == 0);
    KP_FUZZ_CHECK(Sign(CompareVersions(a.data(), int(a.size()), b.data(), int(b.size()))) ==
                  -Sign(CompareVersions(b.data(), int(b.size()), a.data(), int(a.size()))));
}

void Answers(const uint8_t *data, size_t size)
{
    CXTestRunner *pRunner = CXTestRunner::Current();
    std::unique_ptr<CXRunParams> params(new CXRunParams());
    params->m_dwRunMode = RUN_MODE_DEFAULT;
    pRunner->UseRunParams(std::move(params), false);
    NoCall call;
    std::set<int> queued;
    size_t nQueued = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i], arg = data[i + 1];
        if (op & 0x80) {
            /* A message box of a type from the argument. */
            const int nType = (op & 1) ? -int(arg) : int(arg & 0x7F);
            int nAnswer = 0x5A5A;
            const size_t nBefore = pRunner->Answers().size();
            pRunner->AnswerMessageBox(nType, &nAnswer);
            KP_FUZZ_CHECK(pRunner->Answers().size() <= nBefore);
            KP_FUZZ_CHECK(queued.count(nAnswer) || nAnswer == 1 || nAnswer == 6 || nAnswer == 0x5A5A);
            continue;
        }
        const size_t nRow = 2 + op % 7; /* handler rows 2 to 8 */
        STVmValue value{};
        value.wType = VMTYPE_INT32;
        const int32_t n = int32_t(int8_t(arg));
        std::memcpy(value.abPayload, &n, sizeof n);
        STVmValue *apArgs[1] = {&value};
        KP_FUZZ_CHECK(pTestHandlerRows()[nRow].pfnHandler(nullptr, &call, apArgs) == 0);
        queued.insert(pRunner->Answers().back().nAnswer);
        ++nQueued;
        KP_FUZZ_CHECK(pRunner->Answers().size() <= nQueued);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    if (size > (1u << 14))
        return 0;
    SetStringAllocator(&allocator);
    RowTexts(data, size);
    Versions(data, size);
    CXTestRunner::Create();
    KP_FUZZ_CHECK(CXTestRunner::Current() != nullptr);
    Answers(data, size);
    CXTestRunner::Stop();
    KP_FUZZ_CHECK(CXTestRunner::Current() == nullptr);
    KP_FUZZ_CHECK(allocator.nLive == 0);
    return 0;
}
