/*
 * Fuzz target: the value classes.  The input's first byte picks a type code among those with a
 * class, the second a setter; the rest is the source, copied into a block of exactly its size
 * (and three NULs for the setters that read up to a NUL).  The value is set from it, then asked
 * its byte length and its bytes (into a block of
 * exactly that length), its data size and data (likewise), and copied.  Checked beyond the
 * sanitizers' bounds: GetBytes and GetData write no more than GetByteLength and GetDataSize say,
 * and a value whose setter failed still answers all of these.
 */
#include "FuzzCheck.h"
#include "FuzzStringAllocator.h"
#include "VmValue.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const unsigned kCodes[] = {VMTYPE_BOOLEAN, VMTYPE_UINT8,   VMTYPE_UINT16,  VMTYPE_UINT32, VMTYPE_UINT64,
                           VMTYPE_INT8,    VMTYPE_INT16,   VMTYPE_INT32,   VMTYPE_INT64,  VMTYPE_CURRENCY,
                           VMTYPE_REAL4,   VMTYPE_REAL8,   VMTYPE_UINT32_NONNEG, VMTYPE_TEXT, VMTYPE_CHAR8,
                           VMTYPE_OWNED_TEXT8, VMTYPE_TEXT8, VMTYPE_DATE, VMTYPE_TIME,  VMTYPE_BINARY,
                           VMTYPE_CHAR16,  VMTYPE_OWNED_TEXT, VMTYPE_DATE8, VMTYPE_TIME8};

const DWORD kNativeMax = 10; // a currency's payload, the largest fixed-size value
/* The setters given a byte count read nothing beyond it, so their source is exactly its bytes.
 * The Z setter reads up to a NUL, and AssignBuffer is given the byte count as its count of
 * characters (twice the bytes for a UTF-16 class), its copy stopping at a NUL: three NULs end
 * their source for 8-bit and 16-bit characters whatever its length. */
const DWORD kNuls = 3;

/* Calls a getter into a block of exactly cb bytes followed by guard bytes. */
template <class Get>
void IntoExactBlock(DWORD cb, Get get)
{
    if (cb > (1u << 20))
        return;
    std::vector<BYTE> block(size_t(cb) + 16, 0xA5);
    get(block.data());
    for (size_t i = cb; i < block.size(); ++i)
        KP_FUZZ_CHECK(block[i] == 0xA5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kpfuzz::HeapAllocator allocator;
    if (size < 2 || size > 4096)
        return 0;
    SetStringAllocator(&allocator);
    const unsigned nCode = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const int nSetter = data[1] % 6;
    const DWORD cb = static_cast<DWORD>(size - 2);
    /* The Z setter reads up to a NUL; on a fixed-size class it takes the pointer as the class's
     * native value instead, so its block is padded with NULs to the largest native size. */
    const bool fReadsToNul = nSetter == 3 || nSetter == 5;
    const DWORD cbBlock = !fReadsToNul ? cb : nSetter == 3 && cb + kNuls < kNativeMax ? kNativeMax : cb + kNuls;
    std::unique_ptr<BYTE[]> source(new BYTE[cbBlock]());
    std::memcpy(source.get(), data + 2, cb);

    CXVmValue value;
    value.dwVm = 0;
    CXVmValue::Init(&value);
    CXVmValue::SetType(&value, nCode, 0);
    const STVmValueOps &ops = *value.pOps;
    const char *psz = reinterpret_cast<const char *>(source.get());
    switch (nSetter) {
    case 0: ops.SetFromData(&value, source.get(), cb); break;
    case 1: ops.SetFromAnsi(&value, psz, cb); break;
    case 2: ops.SetFromWide(&value, reinterpret_cast<const WCHAR *>(source.get()), cb & ~1u); break;
    case 3: ops.SetFromAnsiZ(&value, psz); break;
    case 4: ops.SetFromAnsiCp(&value, 932, psz, cb); break;
    default: ops.AssignBuffer(&value, source.get(), cb, 0); break;
    }
    source.reset(); // nothing may keep pointing into the source

    const STVmValueOps &now = *value.pOps;
    DWORD cbBytes = 0;
    if (now.GetByteLength(&value, &cbBytes) == 0)
        IntoExactBlock(cbBytes, [&](BYTE *p) { now.GetBytes(&value, p); });
    DWORD cbData = 0;
    if (now.GetDataSize(&value, &cbData) == 0)
        IntoExactBlock(cbData, [&](BYTE *p) { now.GetData(&value, p); });
    CXVmValue copy;
    copy.dwVm = 0;
    CXVmValue::Init(&copy);
    CXVmValue::Assign(&copy, &value);
    CXVmValue::Clear(&copy);
    CXVmValue::Clear(&value);
    return 0;
}
