/*
 * Symbols and their scoped lookup: both spellings of one name reachable through Find and Next,
 * shared keys, the line range and platform mask of a variable under each lookup mode, the kinds
 * each mode passes over, the lookup of a compiled unit by name and the release of the unit list,
 * and the names symbols keep, in their own room or on the heap.
 */
#include "CompilerFixture.h"

#include "session/SymbolEntry.h"
#include "analysis/VariableSymbol.h"
#include "session/CompiledUnit.h"
#include "frontend/CompileContext.h"

#include <climits>
#include <string>
#include <vector>

namespace {

/* A context whose name table holds symbols made from rows {name, kind, first, last, mask}. */
struct STSymbolRow {
    const char16_t *pszName;
    DWORD dwKind;
    int nFirst;
    int nLast;
    DWORD dwMask;
};

class SymbolScopeTest : public CompilerFixture {
protected:
    CXSymbol *Add(const STSymbolRow &row)
    {
        CXSymbol *pSymbol = nullptr;
        if (row.dwKind == SYMBOL_KIND_VARIABLE) {
            pSymbol = new CXVariableSymbol(row.pszName, nullptr, 0);
        } else if (row.dwKind == SYMBOL_KIND_LABEL) {
            pSymbol = CXLabelSymbol::New(row.pszName);
        } else {
            const CXTypeDesc integer = {8, 0};
            pSymbol = CXSymbolEntry::New(row.pszName, &integer, u"second", row.dwKind);
        }
        pSymbol->nFirstLine = row.nFirst;
        pSymbol->nLastLine = row.nLast;
        pSymbol->dwPlatformMask = row.dwMask;
        CXIdentifierKey key(row.pszName);
        EXPECT_TRUE(AddSymbolEntry(&m_Context, pSymbol, row.dwKind, &key));
        return pSymbol;
    }
    void TearDown() override
    {
        m_Context.ReleaseSymbols();
        CompilerFixture::TearDown();
    }
    /* The symbol that the lookup returns, or null. */
    CXSymbol *Find(const char16_t *pszName, int nLine, int nMode, DWORD dwContextMask = 0)
    {
        CXIdentifierKey key(pszName);
        CXNameEntry *pEntry = FindNameInScope(m_Context.m_pNameTable, dwContextMask, &key, nLine, nMode);
        return pEntry ? reinterpret_cast<CXSymbol *>(pEntry->uPayload) : nullptr;
    }

    CXCompileContext m_Context;
};

} // namespace

TEST_F(SymbolScopeTest, BothSpellingsOfANameAreReachableLaterFirst)
{
    CXNameTable *pTable = m_Context.m_pNameTable;
    CXIdentifierKey total(u"Total"), upper(u"TOTAL"), other(u"Tutu");
    CXNameEntry *pFirst = pTable->Insert(&total);
    CXNameEntry *pOther = pTable->Insert(&other);
    CXNameEntry *pSecond = pTable->Insert(&upper);
    ASSERT_TRUE(pFirst && pSecond && pOther);

    CXIdentifierKey lookup(u"tôtal");
    CXNameEntry **ppLink = nullptr;
    EXPECT_EQ(pTable->Find(&lookup, &ppLink), pSecond);
    EXPECT_EQ(pTable->Next(&ppLink), pFirst);
    EXPECT_EQ(*ppLink, pFirst);
    EXPECT_EQ(pTable->Next(&ppLink), nullptr);
    EXPECT_EQ(pTable->GetFoundLast(), nullptr);

    /* Without a link the cursor goes on from the entry found last. */
    EXPECT_EQ(pTable->Find(&lookup), pSecond);
    EXPECT_EQ(pTable->Next(), pFirst);
    EXPECT_EQ(pTable->Next(), nullptr);
    EXPECT_EQ(pTable->Next(), nullptr);
    pTable->Clear();
}

TEST_F(SymbolScopeTest, SharedKeysMapIntoTheirHandleAtAnyLength)
{
    const std::u16string sLong(60, u'é');
    const struct {
        const char16_t *pszText;
        std::u16string normalised;
    } kCases[] = {
        {u"Fenêtre", u"FENETRE"},
        {sLong.c_str(), std::u16string(60, u'E')},
        {u"", u""},
        {nullptr, u""},
    };
    for (const auto &c : kCases) {
        CXSharedIdentifierKey key(c.pszText);
        EXPECT_EQ(std::u16string(key.Normalised()), c.normalised);
    }
    /* A shared key finds the entry an inline key made. */
    CXIdentifierKey inlineKey(u"Valeur");
    CXSharedIdentifierKey sharedKey(u"VALÉUR");
    ASSERT_NE(m_Context.m_pNameTable->Insert(&inlineKey), nullptr);
    EXPECT_NE(m_Context.m_pNameTable->Find(&sharedKey), nullptr);
    m_Context.m_pNameTable->Clear();
}

TEST_F(SymbolScopeTest, VariablesAreInScopeByLineAndPlatformMask)
{
    Add({u"v", SYMBOL_KIND_VARIABLE, 10, 20, 0});
    Add({u"m", SYMBOL_KIND_VARIABLE, 0, 100, 4});
    Add({u"m0", SYMBOL_KIND_VARIABLE, 0, 100, 0});
    Add({u"everywhere", SYMBOL_KIND_VARIABLE, -1, 20, 4});
    const struct {
        const char16_t *pszName;
        int nLine;
        int nMode;
        DWORD dwContextMask;
        bool bFound;
    } kCases[] = {
        {u"v", 15, 0, 0, true},
        {u"v", 10, 0, 0, true},
        {u"v", 20, 0, 0, true},
        {u"v", 21, 0, 0, false},
        {u"v", 21, 1, 0, true},
        {u"v", 15, 1, 0, false},
        {u"v", 9, 1, 0, true},
        {u"m", 5, 0, 6, false},   /* mask 4 does not cover the context's 6 */
        {u"m", 5, 1, 6, true},
        {u"m", 5, 0, 4, true},
        {u"m0", 5, 0, 6, true},   /* mask 0: every platform */
        {u"everywhere", 500, 0, 6, true},
        {u"V", 15, 2, 0, false},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(Find(c.pszName, c.nLine, c.nMode, c.dwContextMask) != nullptr, c.bFound)
            << std::string(c.pszName, c.pszName + std::char_traits<char16_t>::length(c.pszName)) << " line "
            << c.nLine << " mode " << c.nMode;
}

TEST_F(SymbolScopeTest, TheSymbolWhoseRangeHoldsTheLineWinsWhateverTheOrder)
{
    CXSymbol *pEarly = Add({u"x", SYMBOL_KIND_VARIABLE, 1, 9, 0});
    CXSymbol *pLate = Add({u"x", SYMBOL_KIND_VARIABLE, 30, 40, 0});
    CXSymbol *pFirstAdded = Add({u"y", SYMBOL_KIND_VARIABLE, 30, 40, 0});
    CXSymbol *pSecondAdded = Add({u"y", SYMBOL_KIND_VARIABLE, 1, 9, 0});
    EXPECT_EQ(Find(u"x", 5, 0), pEarly);
    EXPECT_EQ(Find(u"x", 35, 0), pLate);
    EXPECT_EQ(Find(u"y", 5, 0), pSecondAdded);
    EXPECT_EQ(Find(u"y", 35, 0), pFirstAdded);
    EXPECT_EQ(Find(u"x", 20, 0), nullptr);
    EXPECT_EQ(Find(u"x", 20, 1), pLate); /* the later entry is visited first */
}

TEST_F(SymbolScopeTest, EachModePassesOverTheKindsItDoesNotReturn)
{
    CXSymbol *pVariable = Add({u"a", SYMBOL_KIND_VARIABLE, -1, -1, 0});
    Add({u"a", SYMBOL_KIND_LABEL, -1, -1, 0}); /* a label never hides the variable */
    CXSymbol *p113 = Add({u"b", SYMBOL_KIND_MODE2_ONLY, -1, -1, 0});
    Add({u"c", SYMBOL_KIND_NEVER_FOUND, -1, -1, 0});
    CXSymbol *pCounter = Add({u"d", SYMBOL_KIND_COUNTER, 10, 20, 0});
    CXSymbol *p138 = Add({u"e", 138, -1, -1, 0});
    CXSymbol *p110 = Add({u"f", SYMBOL_KIND_NOT_A_VALUE, 10, 20, 0});
    const struct {
        const char16_t *pszName;
        int nLine;
        CXSymbol *apExpected[3]; /* modes 0, 1, 2 */
    } kCases[] = {
        {u"a", 0, {pVariable, nullptr, nullptr}},
        {u"b", 0, {nullptr, nullptr, p113}},
        {u"c", 0, {nullptr, nullptr, nullptr}},
        {u"d", 15, {pCounter, nullptr, nullptr}},
        {u"d", 25, {nullptr, pCounter, nullptr}},
        {u"e", 0, {p138, nullptr, nullptr}},
        {u"f", 99, {p110, nullptr, nullptr}}, /* other kinds have no range to test */
    };
    for (const auto &c : kCases)
        for (int nMode = 0; nMode < 3; ++nMode)
            EXPECT_EQ(Find(c.pszName, c.nLine, nMode), c.apExpected[nMode])
                << char(c.pszName[0]) << " mode " << nMode;
    EXPECT_EQ(FindNameInScope(nullptr, 0, nullptr, 0, 0), nullptr);
}

TEST_F(SymbolScopeTest, UnitsAreFoundByNormalisedNameInListOrderAndReleasedAtTheLastReference)
{
    CXItemArray *pUnits = new CXItemArray(sizeof(void *), 4, 0);
    std::vector<CXCompiledUnit *> units = {new CXCompiledUnit(u"Client"), new CXCompiledUnit(u"CLIENT"),
                                           new CXCompiledUnit(u"Commande")};
    for (CXCompiledUnit *p : units) {
        p->AddRef();
        pUnits->AppendPtr(p);
    }
    units[2]->AddRef(); /* held elsewhere too */
    CXIdentifierKey client(u"clïent"), order(u"commande"), none(u"Facture");
    EXPECT_EQ(FindUnitByName(pUnits, &client), units[0]);
    EXPECT_EQ(FindUnitByName(pUnits, &order), units[2]);
    EXPECT_EQ(FindUnitByName(pUnits, &none), nullptr);

    UnitList_Destroy(pUnits, 1); /* the first two go (ASan checks it), the third stays */
    EXPECT_EQ(units[2]->m_nRefCount, 1u);
    EXPECT_EQ(std::u16string(units[2]->GetName()), u"Commande");
    units[2]->ReleaseRef();
}

TEST_F(SymbolScopeTest, AGrowingTableKeepsTheOrderOfTheEntriesOfOneName)
{
    CXNameTable *pTable = m_Context.m_pNameTable;
    const DWORD nBuckets = pTable->GetBucketCount();
    CXIdentifierKey first(u"Total");
    CXNameEntry *pFirst = pTable->Insert(&first);
    std::vector<std::u16string> names;
    for (int i = 0; i < 1000; ++i) {
        std::string s = "nom" + std::to_string(i);
        names.emplace_back(s.begin(), s.end());
        CXIdentifierKey key(names.back().c_str());
        ASSERT_NE(pTable->Insert(&key), nullptr);
        if (i == 500) {
            CXIdentifierKey middle(u"total");
            ASSERT_NE(pTable->Insert(&middle), nullptr);
        }
    }
    CXIdentifierKey last(u"TOTAL");
    CXNameEntry *pLast = pTable->Insert(&last);
    EXPECT_GT(pTable->GetBucketCount(), nBuckets);
    CXNameEntry **ppLink = nullptr;
    EXPECT_EQ(pTable->Find(&first, &ppLink), pLast);
    CXNameEntry *pMiddle = pTable->Next(&ppLink);
    ASSERT_NE(pMiddle, nullptr);
    EXPECT_EQ(std::u16string(pMiddle->key.Text()), u"total");
    EXPECT_EQ(pTable->Next(&ppLink), pFirst);
    EXPECT_EQ(pTable->Next(&ppLink), nullptr);
    for (const auto &name : names) {
        CXIdentifierKey key(name.c_str());
        EXPECT_NE(pTable->Find(&key), nullptr);
    }
    pTable->Clear();
}

/* Each entry remembers the last line at which it or an older entry of its name can be visible,
 * and the visible lookup stops there.  Over many entries of one name (closed loops, ranged and
 * unranged variables, kinds no mode 0 returns, other names in the same chains) every lookup must
 * answer what the full walk answers: the full walk is the same table with that bound lifted. */
TEST_F(SymbolScopeTest, StoppingAtTheLastVisibleLineAnswersAsTheFullWalk)
{
    const DWORD kKinds[] = {SYMBOL_KIND_VARIABLE, SYMBOL_KIND_COUNTER, 137, 140, SYMBOL_KIND_LABEL,
                            SYMBOL_KIND_MODE2_ONLY, SYMBOL_KIND_NEVER_FOUND, SYMBOL_KIND_NOT_A_VALUE};
    const char16_t *kNames[] = {u"i", u"I", u"j", u"compteur"};
    unsigned nSeed = 12345;
    auto next = [&nSeed](unsigned n) {
        nSeed = nSeed * 1103515245u + 12345u;
        return (nSeed >> 16) % n;
    };
    for (int n = 0; n < 400; ++n) {
        const DWORD dwKind = n % 7 == 0 ? kKinds[next(8)] : (n % 2 ? SYMBOL_KIND_COUNTER : SYMBOL_KIND_VARIABLE);
        const int nFirst = n % 13 == 0 ? -1 : int(n * 5 + next(4));
        const int nLast = n % 17 == 0 ? -1 : nFirst + int(next(30));
        Add({kNames[next(4)], dwKind, nFirst, nLast, next(3) == 0 ? DWORD(1u << next(3)) : 0u});
    }
    const DWORD kMasks[] = {0, 1, 2, 6};
    auto answers = [&]() {
        std::vector<CXSymbol *> v;
        for (const char16_t *pszName : {u"i", u"j", u"COMPTEUR", u"absent"})
            for (int nLine = -2; nLine < 2100; nLine += 3)
                for (int nMode = 0; nMode < 3; ++nMode)
                    for (DWORD dwMask : kMasks)
                        v.push_back(Find(pszName, nLine, nMode, dwMask));
        return v;
    };
    const std::vector<CXSymbol *> stopping = answers();

    CXNameTable *pTable = m_Context.m_pNameTable;
    int nLifted = 0;
    for (const char16_t *pszName : {u"i", u"j", u"compteur"}) {
        CXIdentifierKey key(pszName);
        CXNameEntry **ppLink = nullptr;
        for (CXNameEntry *pEntry = pTable->Find(&key, &ppLink); pEntry; pEntry = pTable->Next(&ppLink), ++nLifted)
            pEntry->nVisibleUntil = INT_MAX;
    }
    EXPECT_EQ(nLifted, 400);
    EXPECT_EQ(answers(), stopping);
}

/* A symbol's name is its own copy whether it fits the symbol's own room or not (the last unit
 * that fits, the first that does not), for every kind of symbol, and goes with the symbol (a
 * label drops it as it is destroyed); the sanitizer build sees a name freed from the wrong
 * place or read after the text it was made from changed. */
TEST_F(SymbolScopeTest, SymbolsKeepTheirOwnCopyOfNamesOfEveryLength)
{
    const std::u16string kNames[] = {u"", u"x", std::u16string(15, u'a'), std::u16string(16, u'b'),
                                     std::u16string(40, u'c')};
    const CXTypeDesc integer = {8, 0};
    for (const std::u16string &name : kNames) {
        for (const DWORD dwKind : {SYMBOL_KIND_VARIABLE, SYMBOL_KIND_LABEL, SYMBOL_KIND_NOT_A_VALUE}) {
            std::u16string source = name;
            CXSymbol *pSymbol = nullptr;
            if (dwKind == SYMBOL_KIND_VARIABLE)
                pSymbol = new CXVariableSymbol(source.c_str(), nullptr, 0);
            else if (dwKind == SYMBOL_KIND_LABEL)
                pSymbol = CXLabelSymbol::New(source.c_str());
            else
                pSymbol = CXSymbolEntry::New(source.c_str(), &integer, nullptr, dwKind);
            ASSERT_NE(pSymbol, nullptr);
            source.assign(source.size(), u'z');
            ASSERT_NE(pSymbol->pszName, nullptr);
            EXPECT_EQ(std::u16string(pSymbol->pszName), name) << name.size() << " units, kind " << dwKind;
            if (dwKind == SYMBOL_KIND_LABEL) {
                LabelSymbol_Destroy(static_cast<CXLabelSymbol *>(pSymbol));
                EXPECT_EQ(pSymbol->pszName, nullptr);
            }
            delete pSymbol;
        }
    }
    CXVariableSymbol unnamed(nullptr, nullptr, 0);
    ASSERT_NE(unnamed.pszName, nullptr);
    EXPECT_EQ(unnamed.pszName[0], u'\0');
}
