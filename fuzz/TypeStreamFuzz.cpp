/*
 * Fuzz target: serialised type forms read through the compiler's stream context.  The first
 * byte picks the reader: 0 a type descriptor (the next two bytes are the read flag word, the
 * context's string mode and unresolved answer come from the selector's high bits), 1 an
 * attribute list, 2 a saved compiled unit (the selector's high bits are the layout index); the
 * rest is the buffer.  Whatever the bytes, nothing is read outside them (the cursor stays in
 * the data, ASan watches the rest), everything a read made is freed (LSan), a descriptor left by
 * a failed read is released without harm, and a unit that loaded saves, loads again with the
 * same members and saves to the same bytes.
 */
#include "FuzzCheck.h"

#include "session/AttributeHolder.h"
#include "session/IdentifierKey.h"
#include "analysis/TypeStreamContext.h"
#include "session/CompiledUnit.h"

#include "BinaryBuffer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> BytesOf(const CXBinaryBuffer &buffer)
{
    return std::vector<BYTE>(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
}

template <class T>
std::vector<std::u16string> Names(const std::vector<T *> &records)
{
    std::vector<std::u16string> names;
    for (const T *p : records)
        names.push_back(p->pszName ? p->pszName : u"");
    return names;
}

bool SameMembers(CXCompiledUnit *a, CXCompiledUnit *b)
{
    return std::u16string(a->GetName()) == b->GetName() && a->Links.size() == b->Links.size() &&
           Names(a->Fields) == Names(b->Fields) && Names(a->Methods) == Names(b->Methods) &&
           Names(a->Constants) == Names(b->Constants) && Names(a->Properties) == Names(b->Properties) &&
           a->Attributes.Count() == b->Attributes.Count();
}

CXCompiledUnit *NewUnit()
{
    CXCompiledUnit *p = new CXCompiledUnit(nullptr);
    p->AddRef();
    return p;
}

void ReadDescriptor(CXBinaryBuffer &buffer, DWORD dwFlags, CXTypeStreamContext &context)
{
    CXTypeDesc desc = {0, 0};
    CXTypeDesc::Read(&desc, &buffer, dwFlags, &context, nullptr);
    KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
    /* Whatever the read left (a counted kind may hold a null payload) sizes, compares and
     * writes without harm. */
    CXTypeDesc::Size(&desc);
    for (DWORD n = 0; n < 9; ++n)
        CXTypeDesc::LayoutSize(&desc, n, n & 1);
    KP_FUZZ_CHECK(CXTypeDesc::Equal(&desc, &desc) || desc.wKind == 34 || desc.wKind == 4130 || desc.wKind == 62 ||
                  desc.wKind == 113);
    CXBinaryBuffer out;
    CXTypeDesc::Write(&desc, &out, 0, &context, nullptr);
    CXTypeDesc::Release(&desc);
}

void ReadAttributes(CXBinaryBuffer &buffer)
{
    CXAttributeHolder holder;
    const bool bRead = LoadAttributeList(&holder, &buffer);
    KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
    if (bRead) {
        CXBinaryBuffer saved;
        SaveAttributeList(&holder, &saved);
        saved.Seek(0);
        CXAttributeHolder again;
        KP_FUZZ_CHECK(LoadAttributeList(&again, &saved));
        KP_FUZZ_CHECK(again.Count() == holder.Count());
        again.Release();
    }
    holder.Release();
}

void ReadUnit(CXBinaryBuffer &buffer, CXTypeStreamContext &context)
{
    CXCompiledUnit *pUnit = NewUnit();
    const int nLoaded = pUnit->Load(&buffer, 0, &context);
    KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());
    if (nLoaded) {
        CXBinaryBuffer saved;
        pUnit->Save(&saved, 0, &context);
        saved.Seek(0);
        CXCompiledUnit *pAgain = NewUnit();
        KP_FUZZ_CHECK(pAgain->Load(&saved, 0, &context) == 1);
        KP_FUZZ_CHECK(SameMembers(pUnit, pAgain));
        CXBinaryBuffer resaved;
        pAgain->Save(&resaved, 0, &context);
        if (context.GetLayoutIndex() == 2 || context.GetLayoutIndex() == 4 || context.GetLayoutIndex() == 5) {
            /* These layouts have no sizes: a size that an older form made up from the links
             * and fields is written but reads back as 0, so only the second saving is stable. */
            resaved.Seek(0);
            CXCompiledUnit *pThird = NewUnit();
            KP_FUZZ_CHECK(pThird->Load(&resaved, 0, &context) == 1);
            saved.Reset();
            pThird->Save(&saved, 0, &context);
            pThird->ReleaseRef();
        }
        KP_FUZZ_CHECK(BytesOf(resaved) == BytesOf(saved));
        pAgain->ReleaseRef();
    }
    pUnit->ReleaseRef();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const uint8_t bSelector = data[0];
    CXTypeStreamContext context;
    CXCompiledUnit *pBase = new CXCompiledUnit(u"Base");
    pBase->AddRef();
    CXIdentifierKey id(u"Id");
    const CXTypeDesc integer = {8, 0};
    pBase->AddMember(&id, ACCESS_PUBLIC, 0, &integer);
    context.RegisterUnit(pBase);
    static int aObjects[2];
    context.AddObject(&aObjects[0]);
    context.AddObject(&aObjects[1]);

    CXBinaryBuffer buffer;
    switch (bSelector & 3) {
    case 0: {
        if (size < 3)
            break;
        const DWORD dwFlags = DWORD(data[1]) | DWORD(data[2]) << 8;
        context.SetStringMode((bSelector >> 2) & 3);
        context.SetUnresolvedAnswer((bSelector >> 4) & 1);
        if (size > 3)
            buffer.Write(data + 3, DWORD(size - 3));
        buffer.Seek(0);
        ReadDescriptor(buffer, dwFlags, context);
        break;
    }
    case 1:
        if (size > 1)
            buffer.Write(data + 1, DWORD(size - 1));
        buffer.Seek(0);
        ReadAttributes(buffer);
        break;
    default:
        context.SetLayoutIndex((bSelector >> 2) & 7);
        if (size > 1)
            buffer.Write(data + 1, DWORD(size - 1));
        buffer.Seek(0);
        ReadUnit(buffer, context);
        break;
    }
    pBase->ReleaseRef();
    return 0;
}
