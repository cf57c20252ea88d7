/*
 * Compiled units: the access tables, the recursive lookups through links with the access they
 * combine, member records and sizes, derivation, and the links that are refused.
 */
#include "TypeStreamSupport.h"

#include "session/IdentifierKey.h"

namespace {

// Both helpers hide the key and type descriptor that the unit calls want, so each test reads as
// names and access values only.
class CompiledUnitTest : public CodegenFixture {
protected:
    // The field goes at the unit's current nSize, which puts each new member after the ones
    // already there. Kind 8 takes 4 bytes, as the shared size in the size test shows.
    static STUnitField *Field(CXCompiledUnit *pUnit, const WCHAR *pszName, BYTE bAccess, WORD wKind = 8)
    {
        CXIdentifierKey key(pszName);
        const CXTypeDesc type = {wKind, 0};
        return pUnit->AddMember(&key, bAccess, pUnit->nSize, &type);
    }
    // The access byte goes both ways: it enters as the caller's access and comes back as the
    // access combined with links and member. With bWritten at 0 the exact spelling gets no
    // preference and the normalised name decides.
    static STUnitMember *FindField(CXCompiledUnit *pUnit, const WCHAR *pszName, BYTE *pbAccess, int bWritten = 1)
    {
        CXIdentifierKey key(pszName);
        return pUnit->FindFieldRecursive(&key, pbAccess, bWritten);
    }
};

TEST_F(CompiledUnitTest, AccessTables)
{
    // Each row gives a context c and an access x, then the two expected answers: x taken as the
    // access of a link, and x taken as the access of a member. In the row {8, 2, 4, 2}, context 8
    // becomes 4 on passing a link of access 2, but meets a member of access 2 as 2.
    struct {
        BYTE c, x, bLink, bMember;
    } const aCases[] = {
        {2, 4, 36, 4},  {8, 2, 4, 2},   {2, 2, 2, 2},   {4, 8, 40, 8},  {3, 4, 37, 4},  {20, 2, 20, 2},
        {24, 8, 5, 2},  {9, 9, 5, 2},   {36, 8, 36, 36}, {5, 3, 5, 3},  {2, 9, 40, 8},
    };
    for (const auto &c : aCases) {
        // The casts make the failure message print numbers; a BYTE would be streamed as a
        // character.
        EXPECT_EQ(CombineLinkAccess(c.c, c.x), c.bLink) << int(c.c) << "," << int(c.x);
        EXPECT_EQ(CombineMemberAccess(c.c, c.x), c.bMember) << int(c.c) << "," << int(c.x);
    }
    // Context 4 opens a member of access 4 as 2, while context 2 on a member of access 8 keeps the
    // 8, which stands for a refusal.
    EXPECT_EQ(CombineMemberAccess(4, 4), 2);
    EXPECT_EQ(CombineMemberAccess(2, 8), 8);
    /* A context that can only reach shared members. */
    EXPECT_EQ(CombineMemberAccess(36, 66), 2);
    // The low bit survives only when both sides carry it: 37 with 67 gives 3, but 36 with 67 gives
    // 2. Without the 64 in the member's access the context is not lifted, so 36 with 2 stays 36.
    EXPECT_EQ(CombineMemberAccess(37, 67), 3);
    EXPECT_EQ(CombineMemberAccess(36, 67), 2);
    EXPECT_EQ(CombineMemberAccess(36, 2), 36);
}

TEST_F(CompiledUnitTest, LookupsThroughLinksCombineTheCallersAccess)
{
    STUnitRef base(u"Base"), derived(u"Derivee");
    Field(base.p, u"Prive", ACCESS_PRIVATE);
    Field(base.p, u"Protege", ACCESS_PROTECTED);
    Field(base.p, u"Partage", ACCESS_PUBLIC | ACCESS_SHARED);
    Field(base.p, u"Public", ACCESS_PUBLIC);
    ASSERT_TRUE(derived->AddBase(base.p, ACCESS_PUBLIC, 0));

    // The rows agree with the tables above applied to the link first and the member second. For
    // Protege from context 8, the public link gives 4, and 4 on a protected member gives 2. For
    // Public through a protected link, 2 becomes 36 and stays 36, whereas the shared bit of
    // Partage brings 36 back to 2.
    struct {
        const WCHAR *pszName;
        BYTE bContext;
        BYTE bLinkAccess;
        BYTE bResult;
    } const aCases[] = {
        {u"Prive", 2, ACCESS_PUBLIC, 8},       /* found, refused */
        {u"Prive", 8, ACCESS_PUBLIC, 8},       /* derived context: the base's private stays closed */
        {u"Protege", 8, ACCESS_PUBLIC, 2},
        {u"Public", 2, ACCESS_PUBLIC, 2},
        {u"Partage", 2, ACCESS_PROTECTED, 2},  /* through a protected link only shared public */
        {u"Public", 2, ACCESS_PROTECTED, 36},
    };
    for (const auto &c : aCases) {
        // The one link is rewritten in place, so every row sets it and no row depends on the one
        // before.
        derived->Links[0]->bAccess = c.bLinkAccess;
        // The lookup overwrites this byte, so each row starts from a fresh copy of its context.
        BYTE bAccess = c.bContext;
        STUnitMember *p = FindField(derived.p, c.pszName, &bAccess);
        // A refused member is still returned, so a caller has to read the access byte as well as
        // the pointer. The label is the first three letters of the name, narrowed to char.
        ASSERT_NE(p, nullptr) << std::string(c.pszName, c.pszName + 3);
        EXPECT_EQ(p->pUnit, base.p);
        EXPECT_EQ(bAccess, c.bResult);
    }
    BYTE bAccess = 2;
    EXPECT_EQ(FindField(derived.p, u"Absent", &bAccess), nullptr);
    // A failed lookup leaves the caller's access as it was.
    EXPECT_EQ(bAccess, 2);
}

TEST_F(CompiledUnitTest, WrittenNameBeforeNormalisedNameAndOwnRecordsBeforeLinks)
{
    STUnitRef base(u"Base"), unit(u"Fiche");
    STUnitField *pBaseField = Field(base.p, u"Code", ACCESS_PUBLIC);
    ASSERT_TRUE(unit->AddBase(base.p, ACCESS_PUBLIC, 0));
    // The order of these two adds matters: NOM comes first, so it is the record that a normalised
    // search for the name must give.
    STUnitField *pUpper = Field(unit.p, u"NOM", ACCESS_PUBLIC);
    STUnitField *pWritten = Field(unit.p, u"Nom", ACCESS_PUBLIC);
    STUnitField *pOwnCode = Field(unit.p, u"CODE", ACCESS_PUBLIC);
    BYTE b = 2;
    EXPECT_EQ(FindField(unit.p, u"Nom", &b), pWritten);
    EXPECT_EQ(FindField(unit.p, u"nom", &b), pUpper); /* normalised: the first record of that name */
    EXPECT_EQ(FindField(unit.p, u"Nom", &b, 0), pUpper);
    // The base's Code matches this key as well once normalised; the unit's own CODE wins because
    // links are searched last.
    EXPECT_EQ(FindField(unit.p, u"code", &b), pOwnCode);
    EXPECT_EQ(base->FindElementRecursive(u"CODE"), pBaseField);

    CXIdentifierKey key(u"nom");
    // The unit has fields of this name, yet this lookup finds none: it answers with a linked unit,
    // as the base's name shows next.
    EXPECT_EQ(unit->FindMemberRecursive(&key, &b), nullptr);
    CXIdentifierKey baseKey(u"base");
    EXPECT_EQ(unit->FindMemberRecursive(&baseKey, &b), base.p);
}

TEST_F(CompiledUnitTest, MethodsPropertiesConstantsAndOtherMembers)
{
    STUnitRef base(u"Base"), unit(u"Classe");
    ASSERT_TRUE(unit->AddBase(base.p, ACCESS_PUBLIC, 0));
    CXIdentifierKey ctor(u"Constructeur"), dtor(u"Destructeur"), run(u"Lance");
    STUnitMethod *pCtor = unit->AddMethod(&ctor, ACCESS_PUBLIC, 1, 2, 0x90000);
    STUnitMethod *pDtor = unit->AddMethod(&dtor, ACCESS_PUBLIC, 1, 3, 0xA0000);
    STUnitMethod *pRun = base->AddMethod(&run, ACCESS_PROTECTED, 1, 4, 0);
    EXPECT_EQ(unit->pConstructor, pCtor);
    EXPECT_EQ(unit->pDestructor, pDtor);
    CXIdentifierKey again(u"CONSTRUCTEUR");
    // Adding a method again under a name that differs only in case gives back the first record,
    // and the count stays at 2. A repeated property gives null instead, as checked below.
    EXPECT_EQ(unit->AddMethod(&again, ACCESS_PRIVATE, 9, 9, 0), pCtor);
    EXPECT_EQ(unit->Methods.size(), 2u);
    BYTE b = 8;
    // The private context passes the public link and opens the base's protected method, so 8 comes
    // back as 2.
    EXPECT_EQ(unit->FindMethodWithAccess(&run, &b), pRun);
    EXPECT_EQ(b, 2);

    CXIdentifierKey prop(u"Valeur");
    const CXTypeDesc type = {16, 0};
    STUnitProperty *pProp = base->AddProperty(&prop, 5, 6, &type);
    ASSERT_NE(pProp, nullptr);
    EXPECT_EQ(base->AddProperty(&prop, 7, 8, &type), nullptr);
    pProp->bWriteAccess = ACCESS_PRIVATE;
    // Reading and writing are judged separately, each from its own context byte, so a property can
    // be readable at 2 and refused for writing at 8.
    BYTE bAccess = 2, bRead = 2, bWrite = 3;
    EXPECT_EQ(unit->FindPropertyRecursive(&prop, &bAccess, &bRead, &bWrite, 1), pProp);
    EXPECT_EQ(bRead, 2);
    EXPECT_EQ(bWrite, 8);
    pProp->bWriteAccess = ACCESS_PRIVATE | ACCESS_WRITE;
    // All three bytes were overwritten by the call above and must be set again before the next
    // one.
    bAccess = 2, bRead = 2, bWrite = 3;
    unit->FindPropertyRecursive(&prop, &bAccess, &bRead, &bWrite, 1);
    EXPECT_EQ(bWrite, 9);

    CXIdentifierKey role(u"Ajoute");
    STUnitOtherMember *pOther = base->AddOtherMember(&role, 5, ACCESS_PUBLIC, 17);
    b = 2;
    EXPECT_EQ(unit->FindOtherMemberByRole(17, &b), pOther);
    EXPECT_EQ(unit->FindOtherMemberByRole(18, &b), nullptr);
    EXPECT_EQ(unit->FindOtherMember(&role, &b), pOther);
    EXPECT_STREQ(pOther->pszUtf8Name, "Ajoute");
}

TEST_F(CompiledUnitTest, SizesDerivationAndBaseOffsets)
{
    STUnitRef a(u"A"), b(u"B"), c(u"C"), other(u"Autre");
    // Kind 12 adds 8 bytes to the instance size; the shared field adds its 4 to nSharedSize and
    // leaves nSize alone.
    Field(a.p, u"x", ACCESS_PUBLIC, 12);
    Field(a.p, u"compte", ACCESS_PUBLIC | ACCESS_SHARED, 8);
    EXPECT_EQ(a->nSize, 8u);
    EXPECT_EQ(a->nSharedSize, 4u);
    Field(b.p, u"y", ACCESS_PUBLIC, 8);
    // C is linked to B before B is linked to A, so distances and offsets have to be found by
    // walking the links at the time of the question.
    ASSERT_TRUE(c->AddBase(b.p, ACCESS_PUBLIC, 0));
    ASSERT_TRUE(b->AddBase(a.p, ACCESS_PUBLIC, 4));
    ASSERT_TRUE(c->AddBase(other.p, ACCESS_PUBLIC, 24));
    // The distance counts the unit itself as 1, which leaves 0 free to mean not derived.
    EXPECT_EQ(c->DerivationDistance(c.p), 1u);
    EXPECT_EQ(c->DerivationDistance(b.p), 2u);
    EXPECT_EQ(c->DerivationDistance(a.p), 3u);
    EXPECT_EQ(a->DerivationDistance(c.p), 0u);
    DWORD dwOffset = 99;
    ASSERT_EQ(c->FindBaseOffset(a.p, &dwOffset), 1);
    // Offsets add up along the path: 0 from C to B and 4 from B to A.
    EXPECT_EQ(dwOffset, 4u);
    ASSERT_EQ(c->FindBaseOffset(other.p, &dwOffset), 1);
    EXPECT_EQ(dwOffset, 24u);
    EXPECT_EQ(b->FindBaseOffset(other.p, &dwOffset), 0);
    // Only B is listed; C derives from A indirectly and does not appear.
    EXPECT_EQ(a->Derived.size(), 1u);
    EXPECT_EQ(std::u16string(c->GetQualifiedName()), u"C");
}

TEST_F(CompiledUnitTest, ALinkThatWouldCloseACycleIsRefused)
{
    STUnitRef a(u"A"), b(u"B");
    ASSERT_TRUE(b->AddBase(a.p, ACCESS_PUBLIC, 0));
    // B already reaches A, so a link from A to B would make the recursive lookups run in a circle.
    EXPECT_FALSE(a->AddBase(b.p, ACCESS_PUBLIC, 0));
    EXPECT_FALSE(a->AddBase(a.p, ACCESS_PUBLIC, 0));
    // A refused link must leave both ends untouched, the Links of one side and the Derived of the
    // other.
    EXPECT_EQ(a->Links.size(), 0u);
    EXPECT_EQ(b->Derived.size(), 0u);
}

TEST_F(CompiledUnitTest, AUnitGoingAwayLeavesItsBasesDerivedLists)
{
    STUnitRef base(u"Base");
    {
        STUnitRef derived(u"Derivee");
        ASSERT_TRUE(derived->AddBase(base.p, ACCESS_PUBLIC, 0));
        // One reference belongs to the local holder and one to the link. The entry in Derived does
        // not keep the derived unit alive, or the end of this scope would not remove it.
        EXPECT_EQ(base->m_nRefCount, 2u);
        ASSERT_EQ(base->Derived.size(), 1u);
    }
    EXPECT_EQ(base->Derived.size(), 0u);
    EXPECT_EQ(base->m_nRefCount, 1u);
}

} // namespace
