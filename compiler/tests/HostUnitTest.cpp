/*
 * Aggregate types of the running program, handed to the stand-in machine's host the way the
 * machine would hold them: the host context answers as the stream context of type descriptors
 * (units by name, the name it knows a unit by, elements, the target layout), its class rows
 * carry units whose identity words the XML and web-service attributes check, and its
 * descriptors may carry such units.  Every reference the compiler takes on a host's unit goes
 * back with the descriptor or the loaded unit that took it.
 */
#include "SessionTestSupport.h"

#include "analysis/AttributeParser.h"
#include "session/IdentifierKey.h"
#include "analysis/TypeStreamContext.h"
#include "session/CompiledUnit.h"
#include "session/HostClassPayload.h"
#include "analysis/SessionAttributeReporter.h"

#include "BinaryBuffer.h"

#include <string>
#include <vector>

namespace {

/* A unit the test owns through one reference, with one integer field. */
struct STOwnedUnit {
    STOwnedUnit(const WCHAR *pszName, DWORD dwId1 = 0, DWORD dwId2 = 0) : p(new CXCompiledUnit(pszName))
    {
        p->AddRef();
        p->nId1 = dwId1;
        p->nId2 = dwId2;
        CXIdentifierKey key(u"Numero");
        const CXTypeDesc integer = {8, 0};
        p->AddMember(&key, ACCESS_PUBLIC, 0, &integer);
    }
    ~STOwnedUnit() { p->ReleaseRef(); }
    STOwnedUnit(const STOwnedUnit &) = delete;
    STOwnedUnit &operator=(const STOwnedUnit &) = delete;
    UINT_PTR Face() const { return reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(p)); }
    CXCompiledUnit *p;
};

std::vector<BYTE> Bytes(const CXBinaryBuffer &buffer)
{
    return std::vector<BYTE>(buffer.pbData(), buffer.pbData() + buffer.dwUsedSize());
}

class HostUnitTest : public SessionFixture {
protected:
    IXTypeStreamContext *HostStream() { return HostContext()->GetTypeStreamContext(); }
    STVmCompileHostRecord HostRecord()
    {
        STVmCompileHostRecord record{};
        m_Host.GetHostRecord(&record);
        return record;
    }
    /* The bytes of a descriptor written through a context. */
    static std::vector<BYTE> Written(const CXTypeDesc &desc, IXTypeStreamContext *pContext)
    {
        CXBinaryBuffer buffer;
        CXTypeDesc::Write(&desc, &buffer, 0, pContext, nullptr);
        return Bytes(buffer);
    }
};

TEST_F(HostUnitTest, TheHostContextAnswersTheStreamContextsNameQuestions)
{
    /* The host knows the unit under another name than its own. */
    STOwnedUnit unit(u"AdresseInterne");
    ASSERT_TRUE(m_Host.AddHostUnit(u"Adresse", unit.p));
    const STHostElementDesc element = {7, 1, 'X', 0};
    ASSERT_TRUE(m_Host.AddElementDesc(u"Client", &element));
    ASSERT_NE(HostStream(), nullptr);
    CXTypeStreamContext context(HostStream());

    /* A class type is written under the host's name, and read back onto the host's unit. */
    STOwnedUnit sameName(u"Adresse");
    CXTypeStreamContext plain;
    CXTypeDesc named = {37, 0};
    CXTypeDesc::Assign(&named, sameName.p);
    CXTypeDesc cls = {37, 0};
    CXTypeDesc::Assign(&cls, unit.p);
    const std::vector<BYTE> written = Written(cls, &context);
    EXPECT_EQ(written, Written(named, &plain));
    CXTypeDesc::Release(&named);

    CXBinaryBuffer buffer;
    buffer.Write(written.data(), DWORD(written.size()));
    buffer.Seek(0);
    CXTypeDesc read = {0, 0};
    ASSERT_EQ(CXTypeDesc::Read(&read, &buffer, 0, &context, nullptr), 1);
    EXPECT_EQ(read.wKind, 37);
    EXPECT_EQ(read.pPayload(), static_cast<CXTypePayload *>(unit.p));
    EXPECT_EQ(unit.p->m_nRefCount, 3u);
    CXTypeDesc::Release(&read);
    CXTypeDesc::Release(&cls);
    EXPECT_EQ(unit.p->m_nRefCount, 1u);

    /* A unit the host does not know is written under its own name. */
    CXTypeDesc stranger = {37, 0};
    CXTypeDesc::Assign(&stranger, sameName.p);
    EXPECT_EQ(Written(stranger, &context), written);
    CXTypeDesc::Release(&stranger);

    EXPECT_EQ(context.FindClass(u"Inconnu"), nullptr);
    STVmCompileHostRecord record = HostRecord();
    EXPECT_EQ(record.nStreamClassLookups, 2);
    EXPECT_EQ(std::u16string(record.szLastStreamClass), u"Inconnu");
    EXPECT_EQ(record.nStreamClassNames, 2);

    /* An element is the host's own pointer, named by the host both ways. */
    void *pElement = context.FindElement(u"Client");
    ASSERT_NE(pElement, nullptr);
    const CXTypeDesc reference = {72, reinterpret_cast<UINT_PTR>(pElement)};
    const std::vector<BYTE> elementBytes = Written(reference, &context);
    CXBinaryBuffer elementBuffer;
    elementBuffer.Write(elementBytes.data(), DWORD(elementBytes.size()));
    elementBuffer.Seek(0);
    CXTypeDesc element72 = {0, 0};
    ASSERT_EQ(CXTypeDesc::Read(&element72, &elementBuffer, TYPEREAD_RESOLVE_ELEMENTS, &context, nullptr), 1);
    EXPECT_EQ(element72.wKind, 72);
    EXPECT_EQ(element72.payload, reinterpret_cast<UINT_PTR>(pElement));
    record = HostRecord();
    EXPECT_EQ(record.nStreamElementLookups, 2);
    EXPECT_EQ(record.nStreamElementNames, 1);

    /* The target layout is the host's, whatever it says. */
    for (DWORD nLayout : {3u, 0u, 9u}) {
        m_Host.SetLayoutIndex(nLayout);
        EXPECT_EQ(context.GetLayoutIndex(), nLayout);
    }
    EXPECT_EQ(HostRecord().nLayoutQuestions, 3);
}

TEST_F(HostUnitTest, ASavedUnitNamesItsHostBaseAndLoadsBackOntoIt)
{
    /* The host fills the further members of its own units, found by their role words. */
    STOwnedUnit base(u"Adresse");
    CXIdentifierKey roleKey(u"Initialise");
    STUnitOtherMember *pRole = base.p->AddOtherMember(&roleKey, 4, ACCESS_PUBLIC, 13);
    ASSERT_NE(pRole, nullptr);
    ASSERT_TRUE(m_Host.AddHostUnit(u"Adresse", base.p));
    STOwnedUnit derived(u"Commande");
    ASSERT_EQ(derived.p->AddBase(base.p, ACCESS_PUBLIC, 0), 1);
    EXPECT_EQ(base.p->m_nRefCount, 2u);

    CXTypeStreamContext context(HostStream());
    CXBinaryBuffer saved;
    derived.p->Save(&saved, 0, &context);
    const std::vector<BYTE> bytes = Bytes(saved);

    struct Case {
        const char *pszWhat;
        DWORD nLayout;
        bool bKnown;   /* the host still knows the base */
        int nResult;
    } cases[] = {
        {"loaded onto the host's unit", 0, true, 1},
        {"under the widest layout", 7, true, 1},
        {"a layout the system has no sizes for", 9, true, 0},
        {"a base the host no longer knows", 0, false, 0},
    };
    for (const Case &c : cases) {
        m_Host.Reset();
        if (c.bKnown) {
            ASSERT_TRUE(m_Host.AddHostUnit(u"Adresse", base.p));
        }
        m_Host.SetLayoutIndex(c.nLayout);
        CXBinaryBuffer buffer;
        buffer.Write(bytes.data(), DWORD(bytes.size()));
        buffer.Seek(0);
        CXCompiledUnit *pLoaded = new CXCompiledUnit(nullptr);
        pLoaded->AddRef();
        EXPECT_EQ(pLoaded->Load(&buffer, 0, &context), c.nResult) << c.pszWhat;
        if (c.nResult) {
            ASSERT_EQ(pLoaded->Links.size(), 1u) << c.pszWhat;
            EXPECT_EQ(pLoaded->Links[0]->pUnit, base.p) << c.pszWhat;
            EXPECT_EQ(base.p->m_nRefCount, 3u) << c.pszWhat;
            EXPECT_EQ(std::u16string(pLoaded->GetName()), u"Commande") << c.pszWhat;
            CXIdentifierKey key(u"Numero");
            BYTE bAccess = ACCESS_PUBLIC;
            EXPECT_NE(pLoaded->FindFieldRecursive(&key, &bAccess, 0), nullptr) << c.pszWhat;
            bAccess = ACCESS_PUBLIC;
            EXPECT_EQ(pLoaded->FindOtherMemberByRole(13, &bAccess), pRole) << c.pszWhat;
            EXPECT_EQ(pLoaded->FindOtherMemberByRole(14, &bAccess), nullptr) << c.pszWhat;
        }
        pLoaded->ReleaseRef();
        EXPECT_EQ(base.p->m_nRefCount, 2u) << c.pszWhat << ": the load's reference went back";
        EXPECT_EQ(base.p->Derived.size(), 1u) << c.pszWhat;
        EXPECT_GE(HostRecord().nLayoutQuestions, 1) << c.pszWhat;
    }
}

TEST_F(HostUnitTest, ClassIdentityWordsComeFromTheUnitThatDescribesTheClass)
{
    STOwnedUnit schema(u"Schema", 4, 15);
    STOwnedUnit service(u"Service", 4, 14);
    STOwnedUnit other(u"Autre", 5, 15);
    /* Object types as the host gives them: by type name, by family and type word, and a class
     * row described by its unit; and a class row known by name only. */
    ASSERT_TRUE(m_Host.AddTypeName(u"xmlSchema", 111, schema.Face()));
    ASSERT_TRUE(m_Host.AddTypeName(u"xmlAutre", 111, other.Face()));
    m_Host.AddClassDescriptor(4, 14, 111, service.Face());
    ASSERT_TRUE(m_Host.AddHostUnit(u"SchemaClasse", schema.p));
    ASSERT_TRUE(m_Host.AddHostName(u"Nue", HOST_NAME_CLASS));

    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    auto byTypeName = [&](const WCHAR *pszName) {
        CXIdentifierKey key(pszName);
        CXTypeDesc desc = {0, 0};
        EXPECT_EQ(session.TypeNameToCode(&key, &desc, 0), 1);
        return desc;
    };
    auto byClassRow = [&](const WCHAR *pszName) {
        CXTypeDesc desc = {111, 0};
        CXTypeDesc::Assign(&desc, CXHostClassPayload::New(HostContext()->FindClass(pszName)));
        return desc;
    };
    CXTypeDesc serviceType = {0, 0};
    ASSERT_EQ(session.GetHostClassDescriptor(&serviceType, 4, 14), 1);
    EXPECT_EQ(service.p->m_nRefCount, 2u) << "the descriptor holds the host's unit";

    CXTypeDesc types[] = {
        byTypeName(u"xmlSchema"),  /* 0: (4, 15) */
        serviceType,               /* 1: (4, 14) */
        byClassRow(u"SchemaClasse"), /* 2: (4, 15) through the class row */
        byClassRow(u"Nue"),        /* 3: a class without a unit */
        byTypeName(u"xmlAutre"),   /* 4: (5, 15) */
        {37, 0},                   /* 5: a class instance, not an object type */
    };
    CXTypeDesc::Assign(&types[5], schema.p);

    CLeaf at = {3, 3, 1, 9, nullptr, 0, nullptr};
    struct Case {
        const WCHAR *pszAttribute;
        int nType;
        DWORD nMessage; /* 0: accepted */
    } cases[] = {
        {u"xsdType", 0, 0},      {u"xsdSource", 0, 0},     {u"wsService", 0, 1103},
        {u"wsWSDL", 1, 0},       {u"wsService", 1, 0},     {u"xsdNameSpace", 1, 1103},
        {u"xsdElement", 2, 0},   {u"wsWSDL", 2, 1103},     {u"TypeExterne", 3, 1103},
        {u"xsdType", 4, 1103},   {u"xsdType", 5, 1103},
    };
    for (const Case &c : cases) {
        const std::string label = std::string(c.pszAttribute, c.pszAttribute + std::u16string(c.pszAttribute).size()) +
                                  " on type " + std::to_string(c.nType);
        const int nBefore = m_pFactory->GetCount();
        CXAttributeSet set;
        CXSessionAttributeReporter reporter(&session);
        const WCHAR *apszWords[] = {c.pszAttribute};
        ASSERT_NE(ParseAttribute(&set, apszWords, 1, &reporter, &at, nullptr, 9), nullptr) << label;
        EXPECT_EQ(set.CheckForType(&types[c.nType], &reporter, &at), c.nMessage == 0) << label;
        const std::vector<DWORD> numbers = Numbers();
        const std::vector<DWORD> added(numbers.begin() + nBefore, numbers.end());
        EXPECT_EQ(added, c.nMessage ? std::vector<DWORD>{c.nMessage} : std::vector<DWORD>{}) << label;
    }

    for (CXTypeDesc &desc : types)
        CXTypeDesc::Release(&desc);
    for (const STOwnedUnit *p : {&schema, &service, &other})
        EXPECT_EQ(p->p->m_nRefCount, 1u) << "every reference taken on a host's unit went back";
}

TEST_F(HostUnitTest, OnlyUnitsOfThisCompilerAreTakenFromTheHost)
{
    /* An address that is no unit of ours, under a counted kind, is refused untouched; a unit
     * that went away is no longer recognised. */
    CXCompiledUnit *pGone = new CXCompiledUnit(u"Parti");
    pGone->AddRef();
    const UINT_PTR gone = reinterpret_cast<UINT_PTR>(static_cast<IXCompiledUnit *>(pGone));
    pGone->ReleaseRef();
    static int s_notAUnit = 0;
    ASSERT_TRUE(m_Host.AddTypeName(u"Parti", 111, gone));
    ASSERT_TRUE(m_Host.AddTypeName(u"Faux", 111, reinterpret_cast<UINT_PTR>(&s_notAUnit)));
    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    for (const WCHAR *pszName : {u"Parti", u"Faux"}) {
        CXIdentifierKey key(pszName);
        CXTypeDesc desc = {0, 0};
        EXPECT_EQ(session.TypeNameToCode(&key, &desc, 0), 0);
        CXTypeDesc::Release(&desc);
    }
    EXPECT_EQ(CXCompiledUnit::FromInterface(nullptr), nullptr);
}

} // namespace
