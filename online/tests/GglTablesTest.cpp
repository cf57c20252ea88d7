/*
 * The component's declaration tables as the machine reads them: the member numbering through
 * types, properties and arrays, the type rows and their words, the type-name list, the
 * functions with their overload rows and shared signatures, the constants, the name hashes
 * and the description block that the hashes are checked against.
 */
#include "GglConstants.h"
#include "GglDescription.h"
#include "GglFunctions.h"
#include "GglInfo.h"
#include "GglTypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Searches the types in table order and returns the first match, which is the only one because
// member numbers run on through all types. The number of a type or an array gives null.
const STPropertyRow *FindProperty(DWORD dwId)
{
    for (const STTypeDefRow &type : gastGglTypeDef)
        for (DWORD i = 0; i < type.nProperties; ++i)
            if (type.pProperties[i].dwNumber == dwId)
                return &type.pProperties[i];
    return nullptr;
}

const STArrayPropertyRow *FindArray(DWORD dwId)
{
    for (const STTypeDefRow &type : gastGglTypeDef)
        for (DWORD i = 0; i < type.nArrays; ++i)
            if (type.pArrays[i].dwNumber == dwId)
                return &type.pArrays[i];
    return nullptr;
}

/* The description block's entries by kind and key. */
std::map<std::pair<int, DWORD>, std::string> BlockEntries(size_t *pcbUsed)
{
    // Keyed by kind and number together, since different kinds may use the same number. A repeated
    // pair would overwrite the earlier entry and make the map smaller than the count of names
    // expected.
    std::map<std::pair<int, DWORD>, std::string> entries;
    const BYTE *pb = pbGglDescriptionBlock();
    // The entry count is two bytes, low byte first.
    size_t n = pb[6] | (pb[7] << 8);
    size_t at = GGL_DESCRIPTION_HEADER;
    for (size_t i = 0; i < n; ++i) {
        // An entry is a kind byte, a four-byte key with the low byte first, a length byte and the
        // name without a terminator. The top byte is widened to DWORD before the shift, because a
        // BYTE is promoted to int and a value from 0x80 up would reach its sign bit.
        DWORD dwKey = pb[at + 1] | (pb[at + 2] << 8) | (pb[at + 3] << 16) | (DWORD(pb[at + 4]) << 24);
        size_t cb = pb[at + 5];
        entries[{pb[at], dwKey}] = std::string(reinterpret_cast<const char *>(pb + at + 6), cb);
        // Six bytes of entry header plus the name: "gglConnexion" has 12 letters, so its entry
        // takes 18 bytes.
        at += 6 + cb;
    }
    *pcbUsed = at;
    return entries;
}

TEST(GglTablesTest, MembersAreNumberedThroughTypesPropertiesAndArrays)
{
    /* Functions 1-95, constants 96-165, then every type number 0-100 takes the next id, and a
     * described type's properties and arrays follow it. */
    DWORD dwNext = 166;
    size_t nRow = 0;
    for (int nNumber = 0; nNumber <= 100; ++nNumber) {
        const STTypeDefRow *pType = pGglTypeDef(nNumber);
        if (!pType) {
            // A number without a row still uses up an id, so adding a row for it later leaves its
            // own id unchanged but moves every id behind its new members.
            ++dwNext;
            continue;
        }
        // Compares addresses, so the rows have to stand in the table in rising order of type
        // number. The index moves on only for numbers that have a row.
        ASSERT_EQ(&gastGglTypeDef[nRow++], pType) << nNumber;
        EXPECT_EQ(dwNext++, pType->dwNumber) << nNumber;
        for (DWORD i = 0; i < pType->nProperties; ++i)
            EXPECT_EQ(dwNext++, pType->pProperties[i].dwNumber) << nNumber;
        for (DWORD i = 0; i < pType->nArrays; ++i)
            EXPECT_EQ(dwNext++, pType->pArrays[i].dwNumber) << nNumber;
    }
    // Reaching the full count shows that each row of the table can be found through its type
    // number.
    EXPECT_EQ(GGL_TYPE_ROWS, nRow);
    // 101 type numbers, 221 properties and 28 arrays take 350 ids, and 166 + 350 = 516, which is
    // 0x204.
    EXPECT_EQ(0x204u, dwNext);

    struct Case {
        int nNumber;
        DWORD dwId, dwFirstMember, dwLastMember;
    };
    const Case kCases[] = {
        {0, 0xA6, 0xA7, 0xA9},     /* gglConnexion */
        {9, 0xED, 0xEE, 0xFF},     /* gglPhoto ends where number 10 takes 0x100 */
        {11, 0x101, 0x102, 0x103}, /* gglCoordonnée */
        {100, 0x200, 0x201, 0x203}, /* the last: the array of sfRésultatRestaure */
    };
    for (const Case &c : kCases) {
        const STTypeDefRow *pType = pGglTypeDef(c.nNumber);
        ASSERT_NE(nullptr, pType);
        EXPECT_EQ(c.dwId, pType->dwNumber);
        EXPECT_EQ(c.dwFirstMember, pType->pProperties[0].dwNumber);
        // Arrays are numbered after the properties, so the last array, if there is one, holds the
        // type's highest number.
        DWORD dwLast = pType->nArrays ? pType->pArrays[pType->nArrays - 1].dwNumber
                                      : pType->pProperties[pType->nProperties - 1].dwNumber;
        EXPECT_EQ(c.dwLastMember, dwLast);
    }
}

TEST(GglTablesTest, TypeRowsCarryTheirWords)
{
    DWORD nProperties = 0, nArrays = 0;
    for (const STTypeDefRow &type : gastGglTypeDef) {
        // 319 is 0x13F, the one type whose lowest flag bit is set.
        bool bProduit = type.dwNumber == 319;
        EXPECT_EQ(bProduit ? 0xE3200411u : 0xE3200410u, type.dwFlags) << type.dwNumber;
        EXPECT_EQ(2u, type.dwTwo);
        // Has to hold before the first method row is read below.
        ASSERT_EQ(1u, type.nMethods);
        EXPECT_EQ(0x200u, type.pMethods[0].dwCode);
        EXPECT_NE(nullptr, type.pMethods[0].pfnHandler);
        // Two zero words make an empty signature: the first word stands apart from the parameters,
        // and the second ends the list at once.
        EXPECT_EQ(0u, type.pMethods[0].pSignature[0]);
        EXPECT_EQ(0u, type.pMethods[0].pSignature[1]);
        EXPECT_TRUE(type.pfnCopy && type.pfnStoreId && type.pfnNull && type.pfnDestroy);
        EXPECT_EQ(0, type.pfnNull());
        // A pointer is null exactly when its count is zero, so code that loops by count never
        // touches a null table.
        EXPECT_EQ(type.nProperties == 0, type.pProperties == nullptr);
        EXPECT_EQ(type.nArrays == 0, type.pArrays == nullptr);
        nProperties += type.nProperties;
        nArrays += type.nArrays;
    }
    EXPECT_EQ(221u, nProperties);
    EXPECT_EQ(28u, nArrays);
    EXPECT_EQ(nullptr, pGglTypeDef(GGLT_SF_PRODUIT)->pProperties);
    EXPECT_EQ(nullptr, pGglTypeDef(GGLT_SF_PRODUIT)->pArrays);
    EXPECT_EQ(0u, pGglTypeDef(GGLT_SF_RES_RECHERCHE)->nProperties);
    EXPECT_EQ(1u, pGglTypeDef(GGLT_SF_RES_RECHERCHE)->nArrays);
    // The registry hands out pointers to the rows themselves, so its last entry has to be the
    // address of the last row and not of a copy.
    EXPECT_EQ(49, GglTypeRegistryCount());
    EXPECT_EQ(reinterpret_cast<const void *>(&gastGglTypeDef[48]), GglTypeRegistry()[48]);
}

TEST(GglTablesTest, PropertyCodesSettersAndAccessWords)
{
    struct Case {
        DWORD dwId, dwCode;
        int nSlot; /* 1, 2, 0 getter only, -1 object */
        DWORD dwAccess;
    };
    // An object code has 0x6F in its low half and a position in the type-name list, counted from
    // 1, in its high half: 0x19006F is position 25.
    const Case kCases[] = {
        {0xA7, 0x7A, 1, 0x202},        {0xAC, 0x1A, 2, 0x202},       {0xAE, 0x19006F, -1, 0x602},
        {0xBC, 0x01, 1, 0x202},        {0xC8, 0x70, 1, 0x202},       {0xE1, 0x1E, 0, 0x2},
        {0xE5, 0x09, 2, 0x202},        {0xE7, 0x09, 1, 0x202},       {0xEA, 0x22006F, -1, 0xE02},
        {0xF9, 0x24006F, -1, 0x602},   {0x102, 0x0C, 1, 0x202},      {0x109, 0x11, 1, 0x202},
        {0x10C, 0x26006F, -1, 0xE02},  {0x10F, 0x0D006F, -1, 0xE02}, {0x13C, 0x28006F, -1, 0x602},
        {0x18B, 0x1E, 2, 0x202},       {0x196, 0x2B006F, -1, 0x602}, {0x1AA, 0x10, 0, 0x2},
        {0x1EB, 0x2E006F, -1, 0xE02},  {0x1DC, 0x01, 1, 0x202},      {0x202, 0x01, 2, 0x202},
    };
    for (const Case &c : kCases) {
        const STPropertyRow *pRow = FindProperty(c.dwId);
        ASSERT_NE(nullptr, pRow) << std::hex << c.dwId;
        EXPECT_EQ(c.dwCode, pRow->dwTypeCode) << std::hex << c.dwId;
        EXPECT_EQ(c.dwAccess, pRow->dwAccess) << std::hex << c.dwId;
        // A row has either the simple getter or the object getter, never both. For nSlot 0 and -1
        // both setter checks below expect null.
        EXPECT_EQ(c.nSlot >= 0, pRow->pfnGet != nullptr) << std::hex << c.dwId;
        EXPECT_EQ(c.nSlot < 0, pRow->pfnGetObject != nullptr) << std::hex << c.dwId;
        EXPECT_EQ(c.nSlot == 1, pRow->pfnSet1 != nullptr) << std::hex << c.dwId;
        EXPECT_EQ(c.nSlot == 2, pRow->pfnSet2 != nullptr) << std::hex << c.dwId;
    }

    /* Over all rows: 15 object getters (4 of them owned objects), two getter-only rows, and
     * every other simple row with exactly one setter. */
    int nObjects = 0, nOwned = 0, nGetOnly = 0, nSetters = 0;
    for (const STTypeDefRow &type : gastGglTypeDef)
        for (DWORD i = 0; i < type.nProperties; ++i) {
            const STPropertyRow &row = type.pProperties[i];
            // Only the low half tells an object, since the high half changes with the type named.
            // Object rows leave the loop early, so they count neither as getter-only nor towards
            // the setters.
            if ((row.dwTypeCode & 0xFFFF) == 0x6F) {
                ++nObjects;
                nOwned += row.dwAccess == 0xE02;
                EXPECT_TRUE(row.dwAccess == 0x602 || row.dwAccess == 0xE02);
                continue;
            }
            nGetOnly += row.dwAccess == 0x2;
            nSetters += (row.pfnSet1 != nullptr) + (row.pfnSet2 != nullptr);
            EXPECT_TRUE(row.dwAccess == 0x202 || row.dwAccess == 0x2);
        }
    EXPECT_EQ(15, nObjects);
    EXPECT_EQ(4, nOwned);
    EXPECT_EQ(2, nGetOnly);
    // 221 properties less 15 objects and 2 getter-only rows leave 204.
    EXPECT_EQ(204, nSetters);

    // The two arrays whose access word differs from the usual 0x20204.
    const std::map<DWORD, DWORD> kArrayAccess = {{0x1AF, 0x2020A}, {0xD0, 0x204}};
    for (const STTypeDefRow &type : gastGglTypeDef)
        for (DWORD i = 0; i < type.nArrays; ++i) {
            const STArrayPropertyRow &row = type.pArrays[i];
            auto it = kArrayAccess.find(row.dwNumber);
            EXPECT_EQ(it == kArrayAccess.end() ? 0x20204u : it->second, row.dwAccess) << std::hex << row.dwNumber;
            EXPECT_NE(nullptr, row.pfnAccessor);
        }
    EXPECT_EQ(0x1Fu, FindArray(0x1AF)->dwElementCode);
    EXPECT_EQ(0x1E006Fu, FindArray(0xD0)->dwElementCode);
    // Both arrays hold elements of the same type; they differ in their access word, 0x20204 for
    // 0xCC and 0x204 for 0xD0.
    EXPECT_EQ(FindArray(0xCC)->dwElementCode, FindArray(0xD0)->dwElementCode);
}

TEST(GglTablesTest, CompatibilityBitMarksExactlyTheKeptMembers)
{
    // One set is enough for types, properties and arrays because they share one numbering.
    // Comparing whole sets fails both for a member that lost the bit and for one that gained it.
    const std::set<DWORD> kMembers = {0x13F, 0x10D, 0x177, 0x1AA, 0xD0};
    std::set<DWORD> seen;
    for (const STTypeDefRow &type : gastGglTypeDef) {
        if (type.dwFlags & 1)
            seen.insert(type.dwNumber);
        for (DWORD i = 0; i < type.nProperties; ++i)
            if (type.pProperties[i].dwFlags & 1)
                seen.insert(type.pProperties[i].dwNumber);
        for (DWORD i = 0; i < type.nArrays; ++i)
            if (type.pArrays[i].dwFlags & 1)
                seen.insert(type.pArrays[i].dwNumber);
    }
    EXPECT_EQ(kMembers, seen);

    // Functions are numbered from 1 on their own, so they get a separate set.
    std::set<DWORD> functions;
    for (const STFunctionListRow &row : gastGglFunctionList)
        if (row.dwFlags & 1)
            functions.insert(row.dwNumber);
    EXPECT_EQ((std::set<DWORD>{26, 75, 76, 77, 94}), functions);
}

TEST(GglTablesTest, TypeNameListIsSharedWithTheRows)
{
    EXPECT_STREQ("+:060:0:GGL:gglConnexion", gapszGglTypeNames[0]);
    EXPECT_STREQ("+:060:82:GGL:sfObjet", gapszGglTypeNames[45]);
    // Positions in the list count from 1, hence the subtraction.
    EXPECT_STREQ("+:060:51:GGL:gglAuteur", gapszGglTypeNames[GGLN_AUTEUR - 1]);
    // The set holds pointers and compares addresses, not text. A row's name is found only if the
    // row uses the very string of the list.
    std::set<const char *> listed(gapszGglTypeNames, gapszGglTypeNames + GGL_TYPE_NAME_COUNT);
    EXPECT_EQ(46u, listed.size());
    int nUnlisted = 0;
    for (const STTypeDefRow &type : gastGglTypeDef) {
        ASSERT_NE(nullptr, type.pszName);
        nUnlisted += listed.count(type.pszName) == 0;
    }
    // 49 rows less 13 leave 36 with a listed name, which together with the ten counted below make
    // up the 46 entries.
    EXPECT_EQ(13, nUnlisted);
    /* The ten advertising types are listed without a row. */
    int nAdvertising = 0;
    for (const char *psz : gapszGglTypeNames)
        nAdvertising += std::strstr(psz, ":GGL:gglAdW") != nullptr;
    EXPECT_EQ(10, nAdvertising);

    /* Every object code of a row or signature names a listed type. */
    for (const STOverloadRow &row : gastGglFunctionDef)
        for (const DWORD *p = row.pSignature; *p || p == row.pSignature; ++p)
            if ((*p & 0xFFFF) == 0x6F) {
                // Position 0 is not valid because the list counts from 1. The loop goes on past a
                // zero in the first word, which does not end a signature; only a later zero does.
                EXPECT_TRUE((*p >> 16) >= 1 && (*p >> 16) <= 46);
            }
}

TEST(GglTablesTest, FunctionRowsAndOverloads)
{
    struct Case {
        DWORD dwFunction, dwFlags, dwPacked;
    };
    // The top byte of the packed word is the number of overloads and the low half is the
    // function's number less one: 0x0B3C0010 is function 17 with 11 overloads. 75 to 77 carry the
    // low half of 5 to 7 instead.
    const Case kCases[] = {
        {1, 0xC3228400, 0x023C0000},  {5, 0xC3228400, 0x043C0004},  {12, 0xC3228482, 0x013C000B},
        {26, 0xC3228401, 0x013C0019}, {34, 0xC3228480, 0x013C0021}, {42, 0xC3228480, 0x013C0029},
        {43, 0xC3228482, 0x013C002A}, {75, 0xC3A28401, 0x043C0004}, {76, 0xC3A28401, 0x013C0005},
        {77, 0xC3A28401, 0x013C0006}, {94, 0xC3228481, 0x013C005D}, {95, 0xC3208600, 0x013C005E},
        {17, 0xC3228400, 0x0B3C0010}, {67, 0xC3228480, 0x013C0042}, {68, 0xC3228482, 0x013C0043},
    };
    for (const Case &c : kCases) {
        // The list is indexed by number less one, so a function's place in it must not change.
        const STFunctionListRow &row = gastGglFunctionList[c.dwFunction - 1];
        EXPECT_EQ(c.dwFunction, row.dwNumber);
        EXPECT_EQ(c.dwFlags, row.dwFlags) << c.dwFunction;
        EXPECT_EQ(c.dwPacked, row.dwPacked) << c.dwFunction;
        EXPECT_EQ(1u, row.dwOne);
    }
    // Function f stands at index f - 1, and the function whose overloads it shares is 70 lower: 75
    // has index 74 and shares with index 4, function 5.
    for (DWORD f = 75; f <= 77; ++f)
        EXPECT_EQ(gastGglFunctionList[f - 71].pOverloads, gastGglFunctionList[f - 1].pOverloads);

    /* The function rows cover the 156 overload rows in order, once each (75-77 aside). */
    const STOverloadRow *pNext = gastGglFunctionDef;
    for (const STFunctionListRow &row : gastGglFunctionList) {
        // These three point back to rows already counted, so including them would break the run.
        if (row.dwNumber >= 75 && row.dwNumber <= 77)
            continue;
        EXPECT_EQ(pNext, row.pOverloads) << row.dwNumber;
        // The next function has to start right after this one's overloads, so a wrong count in any
        // row shows at the following function.
        pNext += row.dwPacked >> 24;
    }
    EXPECT_EQ(gastGglFunctionDef + 156, pNext);

    /* Rows without a handler: all of 12-16, 22, 28-72, six of 17 and one of 18. */
    std::map<DWORD, int> nullRows;
    int nNull = 0;
    std::set<const DWORD *> signatures;
    for (const STFunctionListRow &row : gastGglFunctionList) {
        // Left out again, so that shared rows are not counted twice among those without a handler.
        if (row.dwNumber >= 75 && row.dwNumber <= 77)
            continue;
        for (DWORD i = 0; i < (row.dwPacked >> 24); ++i) {
            const STOverloadRow &overload = row.pOverloads[i];
            signatures.insert(overload.pSignature);
            int nParams = 0;
            // Starts at the second word, since the first is not a parameter. The number of words
            // up to the zero has to match the low byte of the overload's code.
            for (const DWORD *p = overload.pSignature + 1; *p; ++p)
                ++nParams;
            EXPECT_EQ(nParams, int(overload.dwCode & 0xFF)) << row.dwNumber;
            if (!overload.pfnHandler) {
                ++nNull;
                ++nullRows[row.dwNumber];
            }
        }
    }
    EXPECT_EQ(63, nNull);
    EXPECT_EQ(6, nullRows[17]);
    EXPECT_EQ(1, nullRows[18]);
    EXPECT_EQ(2, nullRows[22]);
    // The 156 overloads share 109 signatures, counted by address.
    EXPECT_EQ(109u, signatures.size());
    EXPECT_EQ(0u, signatures.count(gadwGglEmptySignature));

    /* Identical lists are stored once. */
    std::set<std::vector<DWORD>> contents;
    for (const DWORD *p : signatures) {
        // The first word is copied on its own because it may be zero without ending the list.
        std::vector<DWORD> list(1, p[0]);
        for (const DWORD *q = p + 1; *q; ++q)
            list.push_back(*q);
        contents.insert(list);
    }
    // As many different contents as addresses means that no two signatures hold the same words.
    EXPECT_EQ(109u, contents.size());
}

TEST(GglTablesTest, ConstantRows)
{
    int nIntegers = 0, nTexts = 0;
    for (DWORD i = 0; i < GGL_CONSTANT_ROWS; ++i) {
        const STConstantValueRow &row = gastGglConstantDef[i];
        EXPECT_EQ(96 + i, row.dwNumber);
        // These four rows have their own flag word; two of them also have a name number outside
        // the regular run.
        bool bSpecial = row.dwNumber == 113 || row.dwNumber == 120 || row.dwNumber == 164 || row.dwNumber == 165;
        EXPECT_EQ(bSpecial ? 0x03200010u : 0x03200410u, row.dwFlags) << row.dwNumber;
        // Name numbers normally run in step with the constants: 111 gives 1426 + 15 = 1441 and 163
        // gives 1493. Constant 165 then takes 1494, because 164 has a number far away.
        DWORD dwExpectedName = row.dwNumber == 164 ? 3066 : row.dwNumber == 165 ? 1494 : 1426 + (row.dwNumber - 96);
        EXPECT_EQ(dwExpectedName, row.dwNameNumber);
        if (row.dwTypeWord == 0x083C)
            ++nIntegers;
        else if (row.dwTypeWord == 0x7A3C)
            ++nTexts;
    }
    // 38 and 32 make 70, the number of constants, so no row has a type word other than these two.
    EXPECT_EQ(38, nIntegers);
    EXPECT_EQ(32, nTexts);
    // The value word holds the number itself for an integer constant and the address of a wide
    // text for a text constant, so the cast below is right only for text rows.
    EXPECT_EQ(0xFFFFFFFFu, gastGglConstantDef[119 - 96].uValue);
    EXPECT_EQ(std::u16string(u""), reinterpret_cast<const WCHAR *>(gastGglConstantDef[116 - 96].uValue));
    EXPECT_EQ(std::u16string(u"jpg-baseline"), reinterpret_cast<const WCHAR *>(gastGglConstantDef[111 - 96].uValue));
    EXPECT_EQ(16u, gastGglConstantDef[161 - 96].uValue);
}

TEST(GglTablesTest, EqualRolesShareNameAndHash)
{
    const std::vector<std::vector<DWORD>> kGroups = {
        {0xB0, 0xBB, 0xC9, 0xD6, 0xE2, 0xEF, 0x137},                /* identifier texts */
        {0x1B6, 0x1BA, 0x1C6, 0x1D1, 0x1E2, 0x1E7, 0x1F3, 0x202}, /* success flags */
        {0xAE, 0xBA, 0xD2, 0xDE, 0x170, 0x18E},                      /* author objects */
        {0x13A, 0x1A6},
        {0x13D, 0x192},
    };
    // Every member is compared with the first of its group, which is enough to show that the whole
    // group agrees.
    for (const auto &group : kGroups)
        for (DWORD dwId : group) {
            EXPECT_EQ(FindProperty(group[0])->dwNameHash, FindProperty(dwId)->dwNameHash) << std::hex << dwId;
            EXPECT_STREQ(pszGglMemberName(group[0]), pszGglMemberName(dwId));
        }
    // These two properties must stay different, so the shared names above are not simply one hash
    // for all.
    EXPECT_NE(FindProperty(0x177)->dwNameHash, FindProperty(0x17C)->dwNameHash);
    // The hash ignores letter case.
    EXPECT_EQ(dwVmMemberNameHash("titre"), dwVmMemberNameHash("TITRE"));
}

TEST(GglTablesTest, DescriptionBlockHoldsEveryNameItsRowsHash)
{
    // The entries are read only from a complete block, so the test stops here if it is not.
    ASSERT_TRUE(bGglDescriptionComplete());
    const BYTE *pb = pbGglDescriptionBlock();
    EXPECT_EQ(0, std::memcmp(pb, "GGLD", 4));
    size_t cbUsed = 0;
    auto entries = BlockEntries(&cbUsed);
    // One entry for each function, constant, type, property and array, 463 together. Checked
    // before the lookups below, because looking up an absent key with [] adds an empty entry.
    EXPECT_EQ(95u + 70u + 49u + 221u + 28u, entries.size());
    // Everything after the last entry has to be zero up to the fixed size of the block.
    for (size_t i = cbUsed; i < GGL_DESCRIPTION_SIZE; ++i)
        ASSERT_EQ(0, pb[i]) << i;
    EXPECT_EQ("GoogleConnecte", entries[std::make_pair(int(GGLDESC_FUNCTION), DWORD(2))]);
    EXPECT_EQ("gglConnexion", entries[std::make_pair(int(GGLDESC_TYPE), DWORD(166))]);
    // A constant is keyed by its name number and not by its own: 3066 belongs to constant 164.
    // Functions and types use their own numbers.
    EXPECT_FALSE(entries[std::make_pair(int(GGLDESC_CONSTANT), DWORD(3066))].empty());

    for (const STTypeDefRow &type : gastGglTypeDef) {
        // Made anew for each type, since different types may use the same name. Properties and
        // arrays of one type share the set, so an array may not repeat a property's name either.
        std::set<std::string> names; /* a type's members are told apart by name */
        for (DWORD i = 0; i < type.nProperties; ++i) {
            const std::string &name = entries[std::make_pair(int(GGLDESC_PROPERTY), type.pProperties[i].dwNumber)];
            // The stored hash is computed again from the block's text, so a name changed in only
            // one of the two places fails here.
            EXPECT_EQ(dwVmMemberNameHash(name.c_str()), type.pProperties[i].dwNameHash) << name;
            EXPECT_TRUE(names.insert(name).second) << name;
        }
        for (DWORD i = 0; i < type.nArrays; ++i) {
            const std::string &name = entries[std::make_pair(int(GGLDESC_ARRAY), type.pArrays[i].dwNumber)];
            EXPECT_EQ(dwVmMemberNameHash(name.c_str()), type.pArrays[i].dwNameHash) << name;
            EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
}

} // namespace
