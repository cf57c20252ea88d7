/*
 * Member lookups in compiled units against a hash map over the same names.  A unit of 300
 * fields, 300 properties and 300 methods sits at the end of a chain of two links (the derived
 * unit and its first base are empty), so a hit in the last base crosses both links; names are
 * looked up through keys whose normalised text is already made, as the resolution hands them
 * in.  The peer is std::unordered_map<std::u16string, const void *> over the same 900 names.
 * Each iteration is 10^5 lookups.
 */
#include "session/CompiledUnit.h"

#include "session/IdentifierKey.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMembers = 300;
constexpr int kLookups = 100000;

std::u16string Name(const char *pszKind, int i)
{
    std::string s = std::string(pszKind) + std::to_string(i);
    return std::u16string(s.begin(), s.end());
}

struct STFixture {
    STFixture()
    {
        pBase = new CXCompiledUnit(u"BASE");
        pMiddle = new CXCompiledUnit(u"MILIEU");
        pDerived = new CXCompiledUnit(u"DERIVEE");
        for (CXCompiledUnit *p : {pBase, pMiddle, pDerived})
            p->AddRef();
        const CXTypeDesc integer = {8, 0};
        for (int i = 0; i < kMembers; ++i) {
            for (const char *pszKind : {"CHAMP", "PROPRIETE", "METHODE"})
                names.push_back(Name(pszKind, i));
        }
        for (size_t i = 0; i < names.size(); ++i) {
            CXNameKey key(names[i].c_str());
            key.m_pszNormalised = names[i].c_str();
            switch (i % 3) {
            case 0: map[names[i]] = pBase->AddMember(&key, ACCESS_PUBLIC, 0, &integer); break;
            case 1: map[names[i]] = pBase->AddProperty(&key, 0, 0, &integer); break;
            default: map[names[i]] = pBase->AddMethod(&key, ACCESS_PUBLIC, 0, 0, 0); break;
            }
        }
        pMiddle->AddBase(pBase, ACCESS_PUBLIC, 0);
        pDerived->AddBase(pMiddle, ACCESS_PUBLIC, 0);
        for (int i = 0; i < kMembers; ++i)
            misses.push_back(Name("ABSENT", i));
    }
    ~STFixture()
    {
        for (CXCompiledUnit *p : {pDerived, pMiddle, pBase})
            p->ReleaseRef();
    }
    CXCompiledUnit *pBase, *pMiddle, *pDerived;
    std::vector<std::u16string> names, misses;
    std::unordered_map<std::u16string, const void *> map;
};

STFixture &Fixture()
{
    static STFixture fixture;
    return fixture;
}

/* Looks up every kind of member by its own slot, as the resolution does. */
const void *Lookup(CXCompiledUnit *pUnit, size_t i, const std::u16string &name)
{
    CXNameKey key(name.c_str());
    key.m_pszNormalised = name.c_str();
    BYTE bAccess = ACCESS_PUBLIC, bRead = ACCESS_PUBLIC, bWrite = ACCESS_PUBLIC;
    switch (i % 3) {
    case 0: return pUnit->FindFieldRecursive(&key, &bAccess, 0);
    case 1: return pUnit->FindPropertyRecursive(&key, &bAccess, &bRead, &bWrite, 0);
    default: return pUnit->FindMethodRecursive(&key, &bAccess);
    }
}

void RunUnit(benchmark::State &state, CXCompiledUnit *pUnit, const std::vector<std::u16string> &names)
{
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n) {
            const size_t i = size_t(n) % names.size();
            benchmark::DoNotOptimize(Lookup(pUnit, i, names[i]));
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_UnitHitsOwnArrays(benchmark::State &state)
{
    RunUnit(state, Fixture().pBase, Fixture().names);
}
BENCHMARK(BM_UnitHitsOwnArrays);

void BM_UnitHitsThroughTwoLinks(benchmark::State &state)
{
    RunUnit(state, Fixture().pDerived, Fixture().names);
}
BENCHMARK(BM_UnitHitsThroughTwoLinks);

void BM_UnitMisses(benchmark::State &state)
{
    RunUnit(state, Fixture().pDerived, Fixture().misses);
}
BENCHMARK(BM_UnitMisses);

void RunMap(benchmark::State &state, const std::vector<std::u16string> &names)
{
    const auto &map = Fixture().map;
    for (auto _ : state) {
        for (int n = 0; n < kLookups; ++n) {
            auto it = map.find(names[size_t(n) % names.size()]);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_MapHits(benchmark::State &state)
{
    RunMap(state, Fixture().names);
}
BENCHMARK(BM_MapHits);

void BM_MapMisses(benchmark::State &state)
{
    RunMap(state, Fixture().misses);
}
BENCHMARK(BM_MapMisses);

} // namespace

BENCHMARK_MAIN();
