/*
 * What the type-stream tests share: byte helpers over CXBinaryBuffer, and a host stand-in that
 * knows classes, units and elements by name and counts what it was asked.
 */
#ifndef KP_COMPILER_TESTS_TYPESTREAMSUPPORT_H
#define KP_COMPILER_TESTS_TYPESTREAMSUPPORT_H

#include "CodegenFixture.h"

#include "analysis/TypeStreamContext.h"
#include "session/CompiledUnit.h"

#include <map>
#include <sstream>

inline std::vector<BYTE> BytesOf(const CXBinaryBuffer &buffer)
{
    return std::vector<BYTE>(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
}

/* Bytes must be separated by white space: each word becomes one byte, cut to its low 8 bits, so
   "2210" would give only 0x10. A word that does not start as a number makes std::stoul throw.
   Empty text gives an empty vector. */
inline std::vector<BYTE> FromHex(const std::string &text)
{
    std::vector<BYTE> ab;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        ab.push_back(BYTE(std::stoul(word, nullptr, 16)));
    return ab;
}

/* A buffer holding the bytes, cursor at 0. */
inline void LoadBytes(CXBinaryBuffer &buffer, const std::vector<BYTE> &ab)
{
    /* data() of an empty vector may be null, so nothing is written in that case. */
    if (!ab.empty())
        buffer.Write(ab.data(), DWORD(ab.size()));
    /* Writing leaves the cursor behind the last byte; without the seek a following read would find
       nothing. */
    buffer.Seek(0);
}

inline std::vector<BYTE> EmptyAttributeList()
{
    /* Sixteen bytes in all, which is also the value of the first word. */
    return FromHex("10 00 00 00 02 00 00 00 04 00 00 00 00 00 00 00");
}

/* The host's side of the stream context: names of classes and elements. */
class CXFakeTypeHost final : public IXTypeStreamContext {
public:
    ~CXFakeTypeHost()
    {
        for (auto &entry : m_classes)
            entry.second->ReleaseRef();
    }
    /* Knows a unit or class under a name (one reference held). */
    void AddClass(const std::u16string &name, CXCompiledUnit *pUnit)
    {
        pUnit->AddRef();
        m_classes[name] = pUnit;
    }
    /* Only the address is stored, with no reference or ownership, so the element must outlive the
       host. The tests use static variables for this. */
    void AddElement(const std::u16string &name, void *pElement) { m_elements[name] = pElement; }

    DWORD GetObjectIndex(void *) override { return 0xFFFFFFFFu; }
    void *FindClass(const WCHAR *pszName) override
    {
        /* Counts misses as well as hits. */
        ++nFindClass;
        auto it = m_classes.find(pszName);
        /* The cast to IXCompiledUnit comes before the conversion to void *, as the address of that
           base may differ from the address of the unit. GetClassName makes the same cast before it
           compares. No reference is added for the caller. */
        return it == m_classes.end() ? nullptr : static_cast<IXCompiledUnit *>(it->second);
    }
    void WriteObject(void *, CXBinaryBuffer *) override {}
    const WCHAR *GetElementName(void *pPayload) override
    {
        for (auto &entry : m_elements)
            if (entry.second == pPayload)
                return entry.first.c_str();
        /* An unknown element gives null, whereas GetClassName answers an unknown class with an
           empty string. */
        return nullptr;
    }
    void *CreateArrayInfo(int) override { return nullptr; }
    void *GetStructure(CXBinaryBuffer *) override { return nullptr; }
    void *TakeStructure(WORD, CXBinaryBuffer *, DWORD) override { return nullptr; }
    void *ReadStructureEnvelope(WORD, CXBinaryBuffer *, DWORD, DWORD) override { return nullptr; }
    void *FindElement(const WCHAR *pszName) override
    {
        auto it = m_elements.find(pszName);
        return it == m_elements.end() ? nullptr : it->second;
    }
    void *CreateAssociativeInfo() override { return nullptr; }
    const STHostTypeDesc *FindHostClass(const WCHAR *) override { return nullptr; }
    DWORD GetStringMode() override { return 0; }
    void *GetObjectByIndex(DWORD) override { return nullptr; }
    const WCHAR *GetClassName(void *pPayload) override
    {
        for (auto &entry : m_classes)
            if (static_cast<IXCompiledUnit *>(entry.second) == pPayload)
                return entry.first.c_str();
        return u"";
    }
    DWORD GetLayoutIndex() override { return nLayout; }
    void *ReadObject(CXBinaryBuffer *) override { return nullptr; }
    int OnUnresolved(WORD, const WCHAR *) override { return 0; }

    DWORD nLayout = 0;
    int nFindClass = 0;

private:
    std::map<std::u16string, CXCompiledUnit *> m_classes;
    std::map<std::u16string, void *> m_elements;
};

/* The host's type interface: type names and the descriptors they stand for. */
class CXFakeHostTypes final : public IXTypeReceiver {
public:
    INT_PTR Slot0() override { return 0; }
    INT_PTR Slot1() override { return 0; }
    const STHostTypeDesc *FindTypeName(const WCHAR *pszName, void *) override
    {
        auto it = types.find(pszName);
        /* The pointer leads into the map itself; std::map keeps it valid while other names are
           added, until this entry is erased. */
        return it == types.end() ? nullptr : &it->second;
    }
    INT_PTR Slot3() override { return 0; }
    INT_PTR Slot4() override { return 0; }
    INT_PTR ReceiveType(void *, DWORD, DWORD) override { return 0; }

    std::map<std::u16string, STHostTypeDesc> types;
};

/* A unit the test owns through one reference. */
struct STUnitRef {
    /* A new unit starts with no references, so this AddRef brings the count to 1. */
    explicit STUnitRef(const WCHAR *pszName) : p(new CXCompiledUnit(pszName)) { p->AddRef(); }
    ~STUnitRef() { p->ReleaseRef(); }
    /* A copy would release the single reference a second time. */
    STUnitRef(const STUnitRef &) = delete;
    STUnitRef &operator=(const STUnitRef &) = delete;
    CXCompiledUnit *operator->() const { return p; }
    CXCompiledUnit *p;
};

#endif /* KP_COMPILER_TESTS_TYPESTREAMSUPPORT_H */
