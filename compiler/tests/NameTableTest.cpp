/*
 * Identifier keys and name tables: inline and shared normalised texts, a mapping that
 * lengthens the text, the hash, lookups of the later entry, empty names and clearing, names no
 * entry begins like, and the entries' shared blocks.
 */
#include "CompilerFixture.h"

#include "session/NameTable.h"

#include "TextCore.h"

#include <string>
#include <vector>

namespace {

std::u16string Repeat(const char16_t *psz, int n)
{
    std::u16string s;
    for (int i = 0; i < n; ++i)
        s += psz;
    return s;
}

/* An entry made without Insert and linked at the head of its bucket by hand, as a caller that
 * builds its own entries does; null when the table refuses it. */
CXNameEntry *LinkBareEntry(CXNameTable *pTable, CXIdentifierKey *pKey)
{
    CXNameEntry *pBare = pTable->NewEntry(pKey);
    if (!pBare)
        return nullptr;
    CXNameEntry **ppBucket = pTable->Bucket(pKey);
    pBare->pNext = *ppBucket;
    *ppBucket = pBare;
    return pBare;
}

} // namespace

TEST_F(CompilerFixture, IdentifierKeysNormaliseInlineBelowFortyOneCharacters)
{
    const struct {
        std::u16string text;
        bool bInline;
        std::u16string normalised;
    } kCases[] = {
        {u"Fenêtre", true, u"FENETRE"},
        {Repeat(u"a", 40), true, Repeat(u"A", 40)},
        {Repeat(u"a", 41), false, Repeat(u"A", 41)},
        /* The mapping doubles every "ß": 40 of them need 80 characters, which go to the shared
         * text instead of overrunning the inline buffer. */
        {Repeat(u"ß", 40), false, Repeat(u"SS", 40)},
        {Repeat(u"ß", 20), true, Repeat(u"SS", 20)},
        {Repeat(u"ß", 21), false, Repeat(u"SS", 21)},
        {Repeat(u"ß", 10), true, Repeat(u"SS", 10)},
        {u"", false, u""},
    };
    for (const auto &c : kCases) {
        CXIdentifierKey key(c.text.c_str());
        EXPECT_EQ(std::u16string(key.Normalised()), c.normalised) << c.text.size();
        EXPECT_EQ(key.bInline(), c.bInline) << c.text.size();
        /* Setting another text reuses the key's storage either way. */
        EXPECT_EQ(key.SetText(u"x"), 0);
        EXPECT_TRUE(key.bInline());
    }
}

/* The normalised form is the text service's mapping with flags 3, ASCII texts included (they are
 * mapped without the service): every ASCII character alone and in words, texts that are not
 * ASCII, and buffers too short for the text, which get what fits and no NUL. */
TEST_F(CompilerFixture, NormalisedNamesAreTheTextServicesMapping)
{
    std::vector<std::u16string> texts = {u"maProc", u"Fenêtre", u"a\u0301b", u"ß", u"x_1 Y~", u"i", u"\u0131"};
    for (char16_t c = 1; c < 0x80; ++c)
        texts.push_back(std::u16string(1, c) + u"az" + std::u16string(1, c));
    for (const std::u16string &text : texts) {
        const int nService = nMapString(3, nullptr, 0, text.c_str(), -1);
        ASSERT_EQ(nNormaliseName(nullptr, 0, text.c_str()), nService) << text.size();
        for (int cchDst : {nService + 1, nService, 1}) {
            std::u16string service(size_t(nService) + 2, u'#'), ours(size_t(nService) + 2, u'#');
            EXPECT_EQ(nMapString(3, &service[0], cchDst, text.c_str(), -1), nService);
            EXPECT_EQ(nNormaliseName(&ours[0], cchDst, text.c_str()), nService);
            EXPECT_EQ(ours, service) << int(text[0]) << " into " << cchDst;
        }
        /* A key gives the same, whether its text is upper-cased in place or mapped by the
         * service, and a key given a text after another (ASCII or not) forgets the first. */
        std::u16string whole(size_t(nService) + 1, u'#');
        nMapString(3, &whole[0], nService + 1, text.c_str(), -1);
        whole.resize(size_t(nService));
        CXIdentifierKey key(text.c_str());
        EXPECT_EQ(std::u16string(key.Normalised()), whole) << int(text[0]);
        for (const char16_t *pszOther : {u"Fenêtre", u"abc"}) {
            CXIdentifierKey reused(pszOther);
            reused.Normalised();
            ASSERT_EQ(reused.SetText(text.c_str()), 0);
            ASSERT_TRUE(reused.bInline()); /* every text here is short */
            EXPECT_EQ(std::u16string(reused.Normalised()), whole) << int(text[0]);
        }
    }
}

TEST_F(CompilerFixture, NameTableFindsTheLaterEntryAndClears)
{
    CXNameTable *pTable = CXNameTable::New(53);
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(CXNameTable::Hash(u"AB"), (65u * 63 + 66) & 0xFFFF);

    CXIdentifierKey total(u"Total"), upper(u"TOTAL"), other(u"Autre"), empty(u"");
    CXNameEntry *pFirst = pTable->Insert(&total);
    CXNameEntry *pSecond = pTable->Insert(&upper);
    ASSERT_TRUE(pFirst && pSecond);
    pFirst->uPayload = 1;
    pSecond->uPayload = 2;
    EXPECT_EQ(pTable->GetCount(), 2u);
    EXPECT_EQ(std::u16string(pFirst->key.Text()), u"Total");
    EXPECT_EQ(std::u16string(pFirst->key.Normalised()), u"TOTAL");

    CXIdentifierKey lookup(u"total");
    CXNameEntry **ppLink = nullptr;
    EXPECT_EQ(pTable->Find(&lookup, &ppLink), pSecond);
    EXPECT_EQ(*ppLink, pSecond);
    EXPECT_EQ(pTable->GetFoundLast(), pSecond);
    EXPECT_EQ(pTable->Find(&other), nullptr);
    EXPECT_EQ(pTable->GetFoundLast(), nullptr);
    EXPECT_EQ(pTable->Find(&empty), nullptr);
    CXNameKey nullKey(nullptr);
    EXPECT_EQ(pTable->Find(&nullKey), nullptr);

    CXNameEntry *pBare = pTable->NewEntry(&other); /* not linked by itself */
    ASSERT_NE(pBare, nullptr);
    EXPECT_EQ(pTable->GetCount(), 2u);
    EXPECT_EQ(pTable->Find(&other), nullptr);
    EXPECT_TRUE(CXNameTable::CopyKey(&pBare->key, &total)); /* the block is reallocated */
    EXPECT_EQ(std::u16string(pBare->key.Text()), u"Total");
    CXNameEntry **ppBucket = pTable->Bucket(&total);
    pBare->pNext = *ppBucket;
    *ppBucket = pBare;
    EXPECT_EQ(pTable->Find(&lookup), pBare);

    pTable->Clear();
    EXPECT_EQ(pTable->GetCount(), 0u);
    EXPECT_EQ(pTable->Find(&lookup), nullptr);
    CXNameTable::Delete(pTable);
    CXNameTable::Delete(nullptr);
}

/* A name whose first normalised unit no entry begins with is answered missing at once.  Each
 * lookup here answers what a walk of every name the table holds answers: names linked by Insert
 * and by hand, spellings whose written first unit differs from the normalised one, first units
 * that share a mark (A, U+0101, U+0181), and the same after a Clear. */
TEST_F(CompilerFixture, NameTableAnswersANameNoEntryBeginsLikeAsItsWalkDoes)
{
    CXNameTable *pTable = CXNameTable::New(53);
    ASSERT_NE(pTable, nullptr);
    const std::vector<std::u16string> lookups = {u"total", u"TOTAL", u"tot", u"été", u"Ete", u"ETE",
                                                 u"Autre", u"ā", u"Ɓ", u"Bare", u"bare", u"Zed", u"x1"};
    for (int nRound = 0; nRound < 2; ++nRound) {
        std::vector<std::pair<std::u16string, CXNameEntry *>> held; /* the later entry of a name first */
        auto hold = [&](const char16_t *psz, CXNameEntry *pEntry) {
            CXIdentifierKey key(psz);
            held.insert(held.begin(), {key.Normalised(), pEntry});
        };
        for (const char16_t *psz : {u"Total", u"Été", u"A"}) {
            CXIdentifierKey key(psz);
            CXNameEntry *pEntry = pTable->Insert(&key);
            ASSERT_NE(pEntry, nullptr);
            hold(psz, pEntry);
        }
        if (nRound == 0) {
            CXIdentifierKey bare(u"BARE");
            CXNameEntry *pBare = LinkBareEntry(pTable, &bare);
            ASSERT_NE(pBare, nullptr);
            hold(u"BARE", pBare);
        }
        for (const std::u16string &lookup : lookups) {
            CXIdentifierKey key(lookup.c_str());
            CXNameEntry *pExpected = nullptr;
            for (const auto &entry : held)
                if (entry.first == key.Normalised()) {
                    pExpected = entry.second;
                    break;
                }
            CXIdentifierKey first(u"Total");
            ASSERT_NE(pTable->Find(&first), nullptr);
            EXPECT_EQ(pTable->Find(&key), pExpected) << nRound << " " << int(lookup[0]);
            EXPECT_EQ(pTable->GetFoundLast(), pExpected) << nRound << " " << int(lookup[0]);
        }
        pTable->Clear();
        for (const std::u16string &lookup : lookups) {
            CXIdentifierKey key(lookup.c_str());
            EXPECT_EQ(pTable->Find(&key), nullptr) << nRound << " " << int(lookup[0]);
        }
    }
    CXNameTable::Delete(pTable);
}

/* The entries Insert makes share the table's blocks, which Clear drops at once but for the first,
 * kept for the next entries.  Over rounds separated by a Clear, many names (several blocks' worth,
 * with a name longer than a block among them, and a bare entry linked by hand in the first round)
 * each keep their texts and payload, and a name inserted twice is still found by its later
 * entry first. */
TEST_F(CompilerFixture, NameTableEntriesOutliveBlockChangesAndClears)
{
    CXNameTable *pTable = CXNameTable::New(53);
    ASSERT_NE(pTable, nullptr);
    for (int nRound = 0; nRound < 3; ++nRound) {
        std::vector<std::u16string> names;
        for (int i = 0; i < 300; ++i) {
            std::u16string s = u"n" + Repeat(u"x", (i * 7 + nRound) % 50) + u"_";
            for (int v = i; v; v /= 10)
                s += char16_t(u'0' + v % 10);
            names.push_back(i == 150 ? Repeat(u"L", 3000) + s : s);
        }
        names.push_back(names[7]); /* a second entry of one name */
        std::vector<CXNameEntry *> entries;
        for (size_t i = 0; i < names.size(); ++i) {
            CXIdentifierKey key(names[i].c_str());
            CXNameEntry *pEntry = pTable->Insert(&key);
            ASSERT_NE(pEntry, nullptr) << i;
            pEntry->uPayload = i + 1;
            entries.push_back(pEntry);
        }
        if (nRound == 0) {
            CXIdentifierKey bare(u"Bare");
            CXNameEntry *pBare = LinkBareEntry(pTable, &bare);
            ASSERT_NE(pBare, nullptr);
            EXPECT_EQ(pTable->Find(&bare), pBare);
        }
        EXPECT_EQ(pTable->GetCount(), names.size());
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            CXIdentifierKey key(names[i].c_str());
            CXNameEntry *pFound = pTable->Find(&key);
            const size_t nExpected = i == 7 ? names.size() - 1 : i;
            ASSERT_EQ(pFound, entries[nExpected]) << nRound << " " << i;
            EXPECT_EQ(std::u16string(pFound->key.Text()), names[i]);
            EXPECT_EQ(pFound->uPayload, nExpected + 1);
        }
        CXIdentifierKey twice(names[7].c_str());
        pTable->Find(&twice);
        EXPECT_EQ(pTable->Next(), entries[7]) << nRound;
        pTable->Clear();
        EXPECT_EQ(pTable->GetCount(), 0u);
        EXPECT_EQ(pTable->Find(&twice), nullptr);
    }
    CXNameTable::Delete(pTable);
}
