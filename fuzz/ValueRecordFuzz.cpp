/*
 * Fuzz target: value records.  The input is a buffer's content holding value records (or raw
 * values); they are read one after the other into a value until the data ends or the buffer
 * fails.  Each read must land within the data and move forward, a failed read must leave the
 * value untyped, and every value read must write back as a record that reads back to the
 * same type word.  The text classes use the shared-string allocator of a small in-process
 * stand-in, so the target needs no virtual machine.
 */
#include "BinaryBuffer.h"
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "SharedString.h"
#include "VmServices.h"
#include "VmValue.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    if (size > (1u << 16))
        return 0;
    SetStringAllocator(&allocator);
    CXBinaryBuffer buffer;
    buffer.Load(data, DWORD(size), FALSE);
    CXVmValue value;
    value.dwVm = 0;
    CXVmValue::Init(&value);
    while (buffer.dwRemaining() > 0 && !buffer.bFailed()) {
        const DWORD before = buffer.dwTell();
        buffer.ReadValueRecord(&value);
        KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
        if (buffer.bFailed()) {
            KP_FUZZ_CHECK(value.wType == 0);
            break;
        }
        KP_FUZZ_CHECK(buffer.dwTell() > before);
        /* What was read writes back and reads back as the same type word. */
        CXBinaryBuffer again;
        again.WriteValueRecord(&value);
        again.Seek(0);
        CXVmValue copy;
        copy.dwVm = 0;
        CXVmValue::Init(&copy);
        again.ReadValueRecord(&copy);
        KP_FUZZ_CHECK(!again.bFailed() && copy.wType == value.wType);
        CXVmValue::Clear(&copy);
    }
    CXVmValue::Clear(&value);
    return 0;
}
