/*
 * FOR ALL in its forms: the substring, two-operand, undetermined-value, collection and data
 * source iterations, their loop variables declared by the loop or stored by code, and the
 * messages of what cannot be iterated.  Code sections byte for byte, verified.
 */
#include "ControlStatementFixture.h"

#include "session/IdentifierKey.h"
#include "session/TypeInfo.h"
#include "session/CompiledUnit.h"

namespace {

class ForAllCodes : public ControlStatementCodes {};

/* A unit the test holds one reference of, with an integer field and, when asked, a further
 * member of the given role (as the host fills its own classes). */
struct STClassUnit {
    explicit STClassUnit(DWORD dwRole, WORD wMemberType = 0) : p(new CXCompiledUnit(u"Liste"))
    {
        p->AddRef();
        CXIdentifierKey field(u"Numero");
        const CXTypeDesc integer = {8, 0};
        p->AddMember(&field, ACCESS_PUBLIC, 0, &integer);
        CXIdentifierKey role(u"Element");
        if (!dwRole)
            return;
        STUnitOtherMember *pMember = p->AddOtherMember(&role, 4, ACCESS_PUBLIC, dwRole);
        const CXTypeDesc type = {wMemberType, 0};
        if (wMemberType)
            p->SetOtherMemberType(pMember, &type);
    }
    ~STClassUnit() { p->ReleaseRef(); }
    STClassUnit(const STClassUnit &) = delete;
    STClassUnit &operator=(const STClassUnit &) = delete;
    CXCompiledUnit *p;
};

} // namespace

/* The names of variables the loop declares are string operands (8-byte pool references whose
 * value is the writer's chain of uses); a local stands as its u16 index, FF FF for none. */
TEST_F(ForAllCodes, FormsGiveTheirShapes)
{
    static const STCodeCase aCases[] = {
        /* substring without separator: the string, a one-tab string, 0B, 129 2 flags 1, the
         * three names, the exit; head: body, 130 1 back */
        {"POUR TOUTE CHAINE s DE \"a b\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 79 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* an existing substring variable: flag 0x40 and its store at the head of every turn */
        {"x est une chaîne\nPOUR TOUTE CHAINE x DE \"a b\"\nFIN",
         "54 01 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 41 00 1C 00 00 00 00 00 00 00 "
         "75 00 00 00 00 00 00 00 7D 00 00 00 00 00 00 00 09 00 00 00 9E 00 00 82 01 F7 FF FF FF 00"},
        /* CONTINUE advances with 130 2 and leaves when done; BREAK leaves with 118 */
        {"POUR TOUTE CHAINE s DE \"a b\"\nCONTINUER\nSORTIR\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 79 00 00 00 00 00 00 00 16 00 00 00 82 02 FA FF FF FF 14 0B 00 00 00 76 06 00 00 00 82 01 EA FF "
         "FF FF 00"},
        /* a collection with an undeclared element variable: the collection's reference, 0B, 129 5,
         * flags 1, access 0, element and index FF FF, the element's name */
        {"t est un tableau de 5 entiers\nPOUR TOUT e DE t\nFIN",
         "A3 05 00 00 00 54 03 00 00 01 40 00 00 00 00 00 00 0B 81 05 01 00 00 00 00 00 FF FF FF FF 00 00 00 00 00 "
         "00 00 00 1C 00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* an existing local of the element type: bound by its index (01 00), no name, no store */
        {"t est un tableau de 5 entiers\nr est un entier\nPOUR TOUT r DE t\nFIN",
         "A3 05 00 00 00 54 03 00 00 01 54 01 01 00 40 00 00 00 00 00 00 0B 81 05 01 00 00 00 00 00 01 00 FF FF 1C 00 "
         "00 00 00 00 00 00 7C 00 00 00 00 00 00 00 84 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* two operands: both values, 0B without a third, 129 3 flags 1, the two names */
        {"POUR CHAQUE POSITION p DE \"a\" DANS \"abc\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 03 01 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* with a third operand and an existing integer variable: flag 0x40 and its store */
        {"n est un entier\nPOUR CHAQUE POSITION n DE \"a\" DANS \"abc\" AVEC 2\nFIN",
         "54 01 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 A3 02 00 00 00 81 03 41 00 1C 00 00 00 00 "
         "00 00 00 79 00 00 00 00 00 00 00 09 00 00 00 9E 00 00 82 01 F7 FF FF FF 00"},
        /* a data source without key or range: the source by name, the empty key, 244 0; 244 7 back */
        {"POUR TOUT \"Client\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 00 06 00 00 00 F4 07 FA FF FF FF 00"},
        /* with a key value: the key item, the value, 244 2 */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC \"Dupont\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 02 06 00 00 00 F4 07 FA "
         "FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

TEST_F(ForAllCodes, FaultsReportTheirMessages)
{
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
    } aCases[] = {
        /* a local of another type than the array's elements */
        {"t est un tableau de 5 entiers\nr est un réel\nPOUR TOUT r DE t\nFIN", {56}},
        /* a row iteration over what is not of the undetermined type: the body only */
        {"n est un entier\nPOUR CHAQUE LIGNE i DE n\nFIN", {53}},
        /* what is no collection */
        {"n est un entier\nPOUR TOUT e DE n\nFIN", {54}},
        /* a key item beside a key range: said, and the range still compiles */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC Nom = \"Dupont\"\nFIN", {414}},
        /* a key value of a type that cannot be a key */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC 3\nFIN", {407}},
        /* a loop-owned variable of the enclosing loop */
        {"POUR TOUTE CHAINE s DE \"a b\"\nPOUR TOUTE CHAINE s DE \"c\"\nFIN\nFIN", {62}},
        /* a nested element path cannot be declared by the loop */
        {"t est un tableau de 5 entiers\nPOUR TOUT (e) DE t\nFIN", {63}},
        /* an element written as an embedded special source */
        {"t est un tableau de 5 entiers\nPOUR TOUT \bX\u00a7a\u00a7b\u00a7c\u00a7d\u00a7e\u00a70\b DE t\nFIN", {555}},
        /* an element that is no variable at all */
        {"t est un tableau de 5 entiers\nPOUR TOUT 1 DE t\nFIN", {1}},
        /* an interval whose comparisons are not both "<=" */
        {"POUR TOUT \"Client\" AVEC \"A\" < \"Nom\" <= \"M\"\nFIN", {543}},
        /* item op lower A upper with another operator than "=" */
        {"POUR TOUT \"Client\" AVEC \"Nom\" <= \"A\" A \"M\"\nFIN", {544}},
        /* a key item beside an interval: said, and the interval still compiles */
        {"POUR TOUT \"Client\" SUR \"Nom\" AVEC \"A\" <= \"Nom\" <= \"M\"\nFIN", {414}},
        /* a source of a type that cannot be browsed */
        {"r est un réel\nPOUR TOUT r\nFIN", {404}},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, c.messages);
    }
    const STCompiled r = Run("t est un tableau de 5 entiers\nr est un réel\nPOUR TOUT r DE t\nFIN", 1);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_NE(r.texts[0].find(u" ("), std::u16string::npos) << kptest::Utf8(r.texts[0].c_str());
    /* the interval beside a key item still reaches its start instruction */
    const STCompiled interval = Run("POUR TOUT \"Client\" SUR \"Nom\" AVEC \"A\" <= \"Nom\" <= \"M\"\nFIN", 1);
    EXPECT_NE(interval.strCode.find("F4 05"), std::string::npos) << interval.strCode;
}




/* Nested element paths, the interval ranges of a data source and the selected-rows form. */
TEST_F(ForAllCodes, NestedElementsIntervalsAndSelectedRows)
{
    static const STCodeCase aCases[] = {
        /* an element written in parentheses is stored by code: flag 0x41, its index, and its
         * store (9E) at the head of every turn */
        {"t est un tableau de 5 entiers\nr est un entier\nPOUR TOUT (r) DE t\nFIN",
         "A3 05 00 00 00 54 03 00 00 01 54 01 01 00 40 00 00 00 00 00 00 0B 81 05 41 00 00 00 00 00 01 00 FF FF 1C 00 "
         "00 00 00 00 00 00 7C 00 00 00 00 00 00 00 84 00 00 00 00 00 00 00 09 00 00 00 9E 01 00 82 01 F7 FF FF FF 00"},
        /* lower <= item <= upper: the item by name, the lower and the upper bound, 244 5 */
        {"POUR TOUT \"Client\" AVEC \"A\" <= \"Nom\" <= \"M\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 "
         "F4 05 06 00 00 00 F4 07 FA FF FF FF 00"},
        /* item = lower A upper: the same interval */
        {"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\" A \"M\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 "
         "F4 05 06 00 00 00 F4 07 FA FF FF FF 00"},
        /* item = value: the item, the value, 244 6 */
        {"POUR TOUT \"Client\" AVEC \"Nom\" = \"A\"\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 06 06 00 00 00 F4 07 FA "
         "FF FF FF 00"},
        /* the selected rows of an undetermined value (mode 3), the row variable declared */
        {"POUR CHAQUE LIGNE SELECTIONNEE i DE inconnu\nFIN",
         "50 00 00 81 04 03 00 00 00 00 00 00 00 00 00 1C 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
        /* with an existing row variable: flag 0x10 and its store */
        {"n est un entier\nPOUR CHAQUE LIGNE SELECTIONNEE n, c DE inconnu\nFIN",
         "54 01 00 00 50 00 00 81 04 13 00 1C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 09 00 00 00 9E 00 00 82 01 "
         "F7 FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

/* The collection types: what each gives as element, index and class information. */
TEST_F(ForAllCodes, CollectionTypesGiveTheirElementsOrMessage54)
{
    STClassUnit withIndexer(13), withMethod(2), plain(0), typedIndexer(13, 16);
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    const CLeaf at = {2, 2, 4, 9, nullptr, 0, nullptr};
    struct Case {
        const char *pszWhat;
        WORD wKind;
        CXCompiledUnit *pUnit;
        bool bIterable;
        WORD wElement; /* 0: no element type */
        WORD wIndex;
        bool bClass;
    } cases[] = {
        {"an indexer member's value", 109, nullptr, true, 0, 50, false},
        {"the same with the ignored bit", 109 | 0x100, nullptr, true, 0, 50, false},
        {"a host object whose class has an indexer", 111, withIndexer.p, true, 50, 50, true},
        {"a dynamic one", 4207, withIndexer.p, true, 50, 50, true},
        {"a class whose indexer gives its type", 111, typedIndexer.p, true, 16, 50, true},
        {"a class whose first iteration member is a method", 111, withMethod.p, true, 50, 50, true},
        {"a class without an iteration member", 111, plain.p, false, 0, 50, false},
        {"a host object without class information", 111, nullptr, false, 0, 50, false},
        {"an undetermined value", 50, nullptr, true, 0, 50, false},
        {"a typed container", 113, nullptr, true, 0, 50, false},
        {"a dynamic element reference", 4168, nullptr, true, 0, 50, false},
        {"an integer", 8, nullptr, false, 0, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CXTypeDesc collection = {c.wKind, 0};
        if (c.pUnit)
            CXTypeDesc::Assign(&collection, c.pUnit);
        CXTypeDesc element = {0, 0}, index = {0, 0};
        CXCompiledUnit *pClass = nullptr;
        m_pFactory->Clear();
        EXPECT_EQ(CollectionElementType(&session, &collection, &element, &pClass, &index, &at), c.bIterable);
        EXPECT_EQ(element.wKind, c.wElement);
        EXPECT_EQ(index.wKind, c.wIndex);
        EXPECT_EQ(pClass, c.bClass ? c.pUnit : nullptr);
        EXPECT_EQ(Numbers(), c.bIterable ? std::vector<DWORD>{} : std::vector<DWORD>{54});
        CXTypeDesc::Release(&element);
        CXTypeDesc::Release(&collection);
    }
    /* An associative array: its element type, and its key type as the index's. */
    {
        auto *pInfo = new CXAssociativeTypeInfo();
        const CXTypeDesc text = {16, 0};
        CXTypeDesc::Copy(&pInfo->ElementType, &text);
        pInfo->dwKeyType = 8;
        CXTypeDesc collection = {62, 0};
        CXTypeDesc::Assign(&collection, pInfo);
        CXTypeDesc element = {0, 0}, index = {0, 0};
        CXCompiledUnit *pClass = nullptr;
        m_pFactory->Clear();
        EXPECT_TRUE(CollectionElementType(&session, &collection, &element, &pClass, &index, &at));
        EXPECT_EQ(element.wKind, 16);
        EXPECT_EQ(index.wKind, 8);
        EXPECT_EQ(pClass, nullptr);
        EXPECT_TRUE(Numbers().empty());
        CXTypeDesc::Release(&element);
        CXTypeDesc::Release(&collection);
    }
}

TEST(ForAllElementTypes, RelativesOfTheExpectedTypeAreAccepted)
{
    const UINT_PTR p = 0x1000, q = 0x2000;
    static const struct {
        WORD wVariable;
        UINT_PTR variablePayload;
        WORD wExpected;
        UINT_PTR expectedPayload;
        bool bCompatible;
    } aCases[] = {
        {37, p, 37, p, true},      {4133, p, 37, p, true},   {16421, 0, 37, p, true},  {37, q, 37, p, false},
        {4207, p, 111, p, true},   {111, q, 111, p, false},  {37, p, 111, p, false},   {16421, 0, 4133, p, true},
        {4133, p, 4133, p, true},  {4133, q, 4133, p, false}, {4133, q, 16421, 0, true}, {8, 0, 8, 0, true},
        {8 | 0x100, 0, 8, 0, false}, {12, 0, 8, 0, false},
    };
    for (const auto &c : aCases) {
        const CXTypeDesc variable = {c.wVariable, c.variablePayload}, expected = {c.wExpected, c.expectedPayload};
        EXPECT_EQ(IsElementTypeCompatible(&variable, &expected), c.bCompatible)
            << c.wVariable << " for " << c.wExpected;
    }
}

/* An option clause naming an element whose kind refuses a declaration walks backwards. */
TEST_F(ForAllCodes, AnElementOfKind145TurnsTheDirection)
{
    const STHostElementDesc refusing = {1, 2, 'X', HOST_ELEMENT_KIND_REFUSES_DECLARATION};
    ASSERT_TRUE(m_Host.AddElementDesc(u"Fenetre", &refusing));
    static const STCodeCase aCases[] = {
        /* a data source: 244 8 in place of 244 0 */
        {"POUR TOUT \"Client\" Fenetre\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 F4 08 06 00 00 00 F4 07 FA FF FF FF 00"},
        /* a string's parts: the direction bit of the flags clear */
        {"POUR TOUTE CHAINE s DE \"a b\" Fenetre\nFIN",
         "09 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 00 0B 81 02 00 00 00 00 00 00 00 00 00 00 1C 00 00 00 "
         "00 00 00 00 79 00 00 00 00 00 00 00 06 00 00 00 82 01 FA FF FF FF 00"},
    };
    ExpectCodes(aCases, sizeof(aCases) / sizeof(aCases[0]));
}

/* A host object whose class has an indexer is walked as a collection: its element is
 * undetermined, so an undeclared element variable is declared and any local is taken; a class
 * without one is no collection (54). */
TEST_F(ForAllCodes, HostObjectsWithAnIndexerAreCollections)
{
    STClassUnit withIndexer(13), plain(0);
    ASSERT_TRUE(m_Host.AddTypeName(u"Registre", 111, reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(withIndexer.p))));
    ASSERT_TRUE(m_Host.AddTypeName(u"Fiche", 111, reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(plain.p))));
    static const struct {
        const char *pszSource;
        std::vector<DWORD> messages;
        const char *pszStart; /* the start instruction's flags and element index */
    } aCases[] = {
        {"l est un Registre\nPOUR TOUT e DE l\nFIN", {}, "81 05 01 00 00 00 00 00 FF FF"},
        {"l est un Registre\nr est un réel\nPOUR TOUT r DE l\nFIN", {}, "81 05 01 00 00 00 00 00 01 00"},
        {"f est une Fiche\nPOUR TOUT e DE f\nFIN", {54}, nullptr},
    };
    for (const auto &c : aCases) {
        SCOPED_TRACE(c.pszSource);
        const STCompiled r = Run(c.pszSource, 1);
        ASSERT_TRUE(r.bParsed);
        EXPECT_EQ(r.messages, c.messages);
        if (c.pszStart) {
            EXPECT_NE(r.strCode.find(c.pszStart), std::string::npos) << r.strCode;
        }
    }
}
