/*
 * The compile host's tables (see CompileHostTables.h).
 *
 * Names compare exactly: the compiler hands the host the names as the source wrote them, and
 * a test that wants two spellings adds two rows.  Host classes live for the process (a row
 * removed by a reset keeps its object, since the compiler may still hold a reference).
 */
#include "CompileHostTables.h"
#include "kpvmcompile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

STVmCompileHostRecord gHostRecord;

void CopyName(WCHAR *pszOut, size_t cch, const WCHAR *psz)
{
    size_t i = 0;
    for (; psz && psz[i] && i + 1 < cch; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

struct HostClass final : IXHostClass {
    explicit HostClass(std::u16string strName) : m_strName(std::move(strName)) {}
    DWORD AddRef() override
    {
        ++gHostRecord.nClassReferences;
        return ++m_nRefs;
    }
    DWORD Release() override
    {
        --gHostRecord.nClassReferences;
        ++gHostRecord.nClassReleases;
        return m_nRefs ? --m_nRefs : 0;
    }
    const WCHAR *GetName() override { return m_strName.c_str(); }

    std::u16string m_strName;
    DWORD m_nRefs = 0;
};

struct NameRow {
    STHostNameEntry entry;
};

std::map<std::u16string, NameRow> gNames;
std::vector<std::unique_ptr<HostClass>> gClasses; /* never freed before the process ends */
std::map<DWORD, STHostTypeDesc> gDescriptors;     /* family << 16 | type word */
std::map<std::u16string, STHostTypeDesc> gTypeNames;

} // namespace

const STHostNameEntry *HostTable_FindName(const WCHAR *pszName)
{
    ++gHostRecord.nNameLookups;
    CopyName(gHostRecord.szLastName, 64, pszName);
    auto it = pszName ? gNames.find(pszName) : gNames.end();
    return it == gNames.end() ? nullptr : &it->second.entry;
}

IXHostClass *HostTable_FindClass(const WCHAR *pszName)
{
    ++gHostRecord.nClassLookups;
    auto it = pszName ? gNames.find(pszName) : gNames.end();
    return it == gNames.end() || it->second.entry.dwWhat != HOST_NAME_CLASS ? nullptr : it->second.entry.pClass;
}

int HostTable_GetClassDescriptor(STHostTypeDesc *pDesc, BYTE bFamily, WORD wType)
{
    ++gHostRecord.nDescriptorCalls;
    auto it = gDescriptors.find(DWORD(bFamily) << 16 | wType);
    if (it == gDescriptors.end() || !pDesc)
        return 0;
    *pDesc = it->second;
    return 1;
}

const STHostTypeDesc *HostTable_FindTypeName(const WCHAR *pszName)
{
    ++gHostRecord.nTypeLookups;
    CopyName(gHostRecord.szLastTypeName, 64, pszName);
    auto it = pszName ? gTypeNames.find(pszName) : gTypeNames.end();
    return it == gTypeNames.end() ? nullptr : &it->second;
}

void HostTable_Reset()
{
    const int nLive = gHostRecord.nClassReferences;
    gHostRecord = STVmCompileHostRecord{};
    gHostRecord.nClassReferences = nLive;
    gNames.clear();
    gDescriptors.clear();
    gTypeNames.clear();
}

KP_EXPORT BOOL KpVm_CompileAddHostName(LPCWSTR pszName, DWORD dwWhat)
{
    if (!pszName || (dwWhat != HOST_NAME_FUNCTION && dwWhat != HOST_NAME_CLASS))
        return FALSE;
    IXHostClass *pClass = nullptr;
    if (dwWhat == HOST_NAME_CLASS) {
        gClasses.push_back(std::make_unique<HostClass>(pszName));
        pClass = gClasses.back().get();
    }
    gNames[pszName] = NameRow{{dwWhat, pClass}};
    return TRUE;
}

KP_EXPORT void KpVm_CompileAddClassDescriptor(BYTE bFamily, WORD wType, WORD wKind, UINT_PTR payload)
{
    gDescriptors[DWORD(bFamily) << 16 | wType] = STHostTypeDesc{wKind, payload};
}

KP_EXPORT BOOL KpVm_CompileAddTypeName(LPCWSTR pszName, WORD wKind, UINT_PTR payload)
{
    if (!pszName)
        return FALSE;
    gTypeNames[pszName] = STHostTypeDesc{wKind, payload};
    return TRUE;
}

KP_EXPORT void KpVm_CompileGetHostRecord(STVmCompileHostRecord *pRecord)
{
    if (pRecord)
        *pRecord = gHostRecord;
}
