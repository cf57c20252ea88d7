/*
 * Declarations of objects of the host's classes, compiled from source in a routine block against
 * the stand-in host: the class-member check (the host decides, a variable named like its own
 * class is refused), the category words of a class in the description and collection forms,
 * and the creation and initial values of object variables.
 */
#include "DeclarationFixture.h"

#include "session/AttributeHolder.h"
#include "analysis/AttributeParser.h"
#include "analysis/ExtendedAttribute.h"
#include "analysis/HostClassRecord.h"
#include "analysis/MemberResolution.h"
#include "session/CompiledUnit.h"

namespace {

/* A class of the host described by a unit the test owns: its category words and three names. */
struct STHostClass {
    STHostClass(const WCHAR *pszUnit, DWORD dwCategory, DWORD dwSub, const WCHAR *pszFr, const WCHAR *pszEn,
                const WCHAR *pszZh)
        : p(new CXCompiledUnit(pszUnit))
    {
        p->AddRef();
        p->nId1 = dwCategory;
        p->nId2 = dwSub;
        words.apszName[0] = pszFr;
        words.apszName[1] = pszEn;
        words.apszName[2] = pszZh;
        p->pHostClassWords = &words;
    }
    ~STHostClass() { p->ReleaseRef(); }
    STHostClass(const STHostClass &) = delete;
    STHostClass &operator=(const STHostClass &) = delete;
    UINT_PTR Face() const { return reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(p)); }
    STHostClassWords words{};
    CXCompiledUnit *p;
};

class HostClassDeclarationTest : public VariableDeclarationTest {
protected:
    void SetUp() override
    {
        VariableDeclarationTest::SetUp();
        ASSERT_TRUE(m_Host.AddTypeName(u"Fenetre", 111, m_window.Face()));
        ASSERT_TRUE(m_Host.AddTypeName(u"Vue", 111, m_window.Face()));
        ASSERT_TRUE(m_Host.AddTypeName(u"Bouton", 111, m_button.Face()));
        ASSERT_TRUE(m_Host.AddTypeName(u"Collection", 111, m_collection.Face()));
    }
    void TearDown() override
    {
        m_pSession.reset();
        ReleaseSymbols();
        VariableDeclarationTest::TearDown();
    }
    /* The code and the messages of one source; the unit variables and symbols released. */
    std::pair<std::string, std::string> Outcome(const std::string &sSource)
    {
        const size_t nBefore = Numbers().size();
        const std::string sCode = Compile(sSource);
        const std::vector<DWORD> all = Numbers();
        EXPECT_FALSE(m_pSession->bUnitFailed()) << sSource << m_pSession->pszFailReason();
        for (int i = 0; i < m_pSession->UnitVariables.GetCount(); ++i)
            delete SessionItem<CXVariableSymbol>(m_pSession->UnitVariables, i);
        m_pSession->UnitVariables.Empty();
        ReleaseSymbols();
        return {sCode, Messages(std::vector<DWORD>(all.begin() + long(nBefore), all.end()))};
    }
    /* A description class (category 7, subcategory 0) and one of no rule (category 5). */
    STHostClass m_window{u"CFenetre", 7, 0, u"Fenêtre", u"Window", u"窗口"};
    STHostClass m_button{u"CBouton", 5, 0, u"Bouton", u"Button", u"按钮"};
    STHostClass m_collection{u"CCollection", 70, 8, u"Collection", u"Collection", u"集合"};
};

} // namespace

/* The host decides whether the check applies to a name; then only an object of a class named
 * like the variable, in any of the class's three names, is refused. */
TEST_F(HostClassDeclarationTest, AVariableNamedLikeItsOwnClassIsRefused)
{
    for (const char16_t *pszName : {u"window", u"fenetre", u"窗口", u"nom", u"entier1"})
        ASSERT_TRUE(m_Host.AddClassMember(pszName));
    struct STCase {
        const char *pszSource;
        const char *pszMessages;
        int nVariables;
    };
    const STCase aCases[] = {
        /* English name, another case; French name without its accent; Chinese name. */
        {"window est Fenetre\n", "151", 0},
        {"fenetre est Fenetre\n", "151", 0},
        {"窗口 est Fenetre\n", "151", 0},
        /* The host says yes, but the name is none of the class's. */
        {"nom est Fenetre\n", "", 1},
        /* The host says no: the class's name is free. */
        {"Button est Bouton\n", "", 1},
        /* Not an object of a class. */
        {"window est entier\n", "", 1},
        /* A unit variable is checked alike. */
        {"GLOBAL\nwindow est Fenetre\n", "151", 0},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Outcome(c.pszSource);
        EXPECT_EQ(outcome.second, c.pszMessages) << c.pszSource;
        EXPECT_EQ(m_pSession->RoutineVariables.GetCount() + m_pSession->UnitVariables.GetCount(), c.nVariables)
            << c.pszSource;
    }
}

/* The category words: "Description de" takes a class of the description rule and no other; a
 * description class is written by its own name; a collection class "de" a type names it. */
TEST_F(HostClassDeclarationTest, CategoryWordsSelectTheFormsAClassMayTake)
{
    CXTypeDesc window = {111, 0};
    CXTypeDesc::Assign(&window, m_window.p);
    CXTypeDesc button = {111, 0};
    CXTypeDesc::Assign(&button, m_button.p);
    EXPECT_TRUE(bDescriptionHostClass(&window));
    EXPECT_FALSE(bDescriptionHostClass(&button));
    EXPECT_FALSE(bCollectionHostClass(&window));
    CXTypeDesc::Release(&window);
    CXTypeDesc::Release(&button);

    struct STCase {
        const char *pszType;
        WORD wKind;
        int nResult;
        const char *pszMessages;
    };
    const STCase aCases[] = {
        {"Description de Fenetre", 111, 1, ""},
        {"Description de Bouton", 50, 2, "1"},
        {"Fenetre Description", 111, 1, ""},
        {"Bouton Description", 50, 2, "1"},
        /* "Vue" stands for the description class under a name that is none of its own. */
        {"Fenetre", 111, 1, ""},
        {"Vue", 50, 2, "103"},
        {"Bouton", 111, 1, ""},
    };
    for (const STCase &c : aCases) {
        STTypeOutcome outcome = Analyse(c.pszType);
        EXPECT_EQ(outcome.nResult, c.nResult) << c.pszType;
        EXPECT_EQ(outcome.desc.wKind & TYPEKIND_MASK, c.wKind) << c.pszType;
        EXPECT_EQ(Messages(outcome.messages), c.pszMessages) << c.pszType;
        CXTypeDesc::Release(&outcome.desc);
    }
    /* Under flag 0x10 the written name is not compared. */
    STTypeOutcome outcome = Analyse("Vue", 0, DECL_FLAG_NO_HOST_NAME_CHECK);
    EXPECT_EQ(outcome.nResult, 1);
    EXPECT_TRUE(outcome.messages.empty());
    CXTypeDesc::Release(&outcome.desc);
}

/* A collection class "de" a type path: the path is named, through extended attribute 24 on the
 * request (qualifier, ".", name), not analysed as a type; the type is the collection's.  The
 * attribute is one no declaration may carry, so only a request that skips the attribute check
 * keeps the type. */
TEST_F(HostClassDeclarationTest, ACollectionClassNamesItsElementType)
{
    struct STCase {
        const char *pszType;
        DWORD dwFlags;
        int nResult;
        const char *pszNamed;
    };
    const STCase aCases[] = {
        {"Collection de Client", DECL_FLAG_NO_ATTRIBUTE_CHECK, 1, "Client"},
        {"Collection de Lib.Client", DECL_FLAG_NO_ATTRIBUTE_CHECK, 1, "Lib.Client"},
        {"Collection de Client", 0, 2, nullptr},
    };
    for (const STCase &c : aCases) {
        m_pCode = std::make_unique<CXParsedCode>(m_pProxy, std::string("x est ") + c.pszType + "\n");
        CNod *pType = DeclaredType(m_pCode->Root());
        ASSERT_NE(pType, nullptr) << c.pszType;
        m_pSession = std::make_unique<CXDynamicCompileSession>(&m_Context, m_pCode->Access());
        Attach(m_pSession.get(), SESSION_MODE_PROCEDURE, 0);
        CXTypeDesc desc = {0, 0};
        STDeclarationRequest request;
        InitDeclarationRequest(&request, pType, &desc, c.dwFlags);
        EXPECT_EQ(AnalyseDeclaration(m_pSession.get(), &request), c.nResult) << c.pszType;
        if (c.pszNamed) {
            EXPECT_EQ(desc.wKind, 111) << c.pszType;
            EXPECT_EQ(UnitOfType(&desc), m_collection.p) << c.pszType;
            CXExtendedAttribute *pNamed = request.pAttributes ? request.pAttributes->Holder()->Find(24) : nullptr;
            ASSERT_NE(pNamed, nullptr) << c.pszType;
            EXPECT_EQ(kptest::Utf8(pNamed->TextValue()), c.pszNamed) << c.pszType;
        } else {
            EXPECT_EQ(desc.wKind, 50) << c.pszType;
        }
        ReleaseDeclarationRequest(&request);
        CXTypeDesc::Release(&desc);
    }
}

/* Objects: an object of the host's class gets its constructor's frame (0B, the arguments, their
 * count) and 6A with storage byte 1 for a routine variable; an instance of a class with a
 * constructor its frame and 54 02, of a class without one nothing, of a class no unit describes
 * 54 01; the last of several names given a value is created without construction (54 06) and
 * assigned, and a Null initial value gives no assignment.  An Automation object compiles the
 * expression naming its class, then 1B 00 and the index, and keeps a text constant's text. */
TEST_F(HostClassDeclarationTest, ObjectVariablesAreCreatedThenGivenTheirInitialValue)
{
    CXCompiledUnit *pWithConstructor = new CXCompiledUnit(u"AvecConstructeur");
    pWithConstructor->AddRef();
    CXIdentifierKey constructor(u"Constructeur");
    pWithConstructor->AddMethod(&constructor, ACCESS_PUBLIC, 1, 2, 0x90000);
    ASSERT_NE(pWithConstructor->pConstructor, nullptr);
    STHostClass withoutConstructor{u"SansConstructeur", 0, 0, nullptr, nullptr, nullptr};
    ASSERT_TRUE(m_Host.AddTypeName(u"Fiche", 37, reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(pWithConstructor))));
    ASSERT_TRUE(m_Host.AddTypeName(u"Note", 37, withoutConstructor.Face()));

    const std::string frame = "0B A3 00 00 00 00 ";
    struct STCase {
        std::string sSource;
        std::string sCode;
    };
    const STCase aCases[] = {
        {"o est Bouton\n", frame + "6A 01 00 00"},
        {"GLOBAL\no est Bouton\n", frame + "6A 00 00 00"},
        {"o est Bouton(1, 2)\n", "0B A3 01 00 00 00 A3 02 00 00 00 A3 02 00 00 00 6A 01 00 00"},
        {"o est Bouton = Null\n", "54 06 00 00"},
        {"p est Bouton\nx, y, z sont des Bouton = p\n",
         frame + "6A 01 00 00 " + frame + "6A 01 01 00 " + frame + "6A 01 02 00 54 06 03 00 9A 00 00 03 00"},
        {"c est Fiche\n", frame + "54 02 00 00"},
        {"c est Fiche(7)\n", "0B A3 07 00 00 00 A3 01 00 00 00 54 02 00 00"},
        {"c est Note\n", ""},
        {"c est Fiche = Null\n", "54 06 00 00"},
    };
    for (const STCase &c : aCases) {
        const auto outcome = Outcome(c.sSource);
        EXPECT_EQ(outcome.first, c.sCode) << c.sSource;
        EXPECT_EQ(outcome.second, "") << c.sSource;
    }

    Compile("a1 est Automation \"Excel.Application\"\n");
    ASSERT_EQ(m_pSession->RoutineVariables.GetCount(), 1);
    auto *pSymbol = SessionItem<CXVariableSymbol>(m_pSession->RoutineVariables, 0);
    ASSERT_NE(pSymbol->pszSecondText, nullptr);
    EXPECT_EQ(kptest::Utf8(pSymbol->pszSecondText), "Excel.Application");
    const std::string sCode = Hex(Code());
    EXPECT_EQ(sCode.substr(sCode.size() - 11), "1B 00 00 00") << sCode;
    EXPECT_TRUE(Numbers().empty());
    ReleaseSymbols();
    m_pSession.reset();
    pWithConstructor->ReleaseRef();
}
