/*
 * The host interface that a compilation reaches through its compile context: names and keys
 * the running program knows (function, constant and element records with one description per
 * target platform), dotted element names, the class-member check, and the element and property
 * tables.  The host is the stand-in machine's, answering from rows each test loads; every
 * question is counted by it.
 */
#include "SessionTestSupport.h"

#include <string>

namespace {

// Each test loads rows into m_Host, then asks for them through the IXCompileHost stored in
// m_Context. A session built on that context reaches the same object as pContext->m_pHost, so the
// tests follow the path a compilation takes.
class CompileHostInterfaceTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        m_Context.m_pHost = static_cast<IXCompileHost *>(m_Host.Object(VMCOMPILE_OBJECT_HOST));
        ASSERT_NE(m_Context.m_pHost, nullptr);
    }
    // Returns a copy of the counters as they stand at the call. A copy taken earlier does not
    // follow later questions, so a test calls this again after asking more.
    STVmCompileHostRecord Record()
    {
        STVmCompileHostRecord record{};
        m_Host.GetHostRecord(&record);
        return record;
    }
    /* Descriptions whose every word tells which entry they are. */
    static STVmHostDescription Description(WORD n)
    {
        STVmHostDescription desc{};
        desc.bSyntaxFlags = 1;
        // The bases 100, 200 and 1000 keep the fields apart as well as the entries. Entry 3 gives
        // result type 103, value 1003 and element number 203, so a swapped field or a wrong entry
        // shows up as a wrong number.
        desc.wResultType = WORD(100 + n);
        desc.bVmType = 8;
        desc.value = 1000 + n;
        desc.element = STHostElementDesc{WORD(200 + n), BYTE(n), 'X', 0};
        return desc;
    }
};

TEST_F(CompileHostInterfaceTest, NamesAndKeysGiveTheHostEntryWithEachPlatformsDescriptions)
{
    const WCHAR *apszNames[3] = {u"Sablier", u"Hourglass", u"沙漏"};
    ASSERT_TRUE(m_Host.AddHostEntry(u"Sablier", VMCOMPILE_RECORD_FUNCTION | VMCOMPILE_RECORD_CONSTANT |
                                                    VMCOMPILE_RECORD_ELEMENT,
                                    HOST_NAMESPACE_FUNCTION | HOST_NAMESPACE_ELEMENT, HOST_ELEMENT_NOT_WRITABLE,
                                    apszNames));
    // Only entries 0, 3 and 7 are filled; the gaps between them are what makes the fallback to
    // entry 0 visible. Index 7 is the last one accepted and 8 the first refused.
    for (WORD n : {0, 3, 7}) {
        const STVmHostDescription desc = Description(n);
        ASSERT_TRUE(m_Host.SetHostDescription(u"Sablier", n, &desc));
    }
    const STVmHostDescription outOfRange = Description(8);
    EXPECT_FALSE(m_Host.SetHostDescription(u"Sablier", 8, &outOfRange));
    // Index 0 is valid, so this refusal can only come from the unknown name.
    EXPECT_FALSE(m_Host.SetHostDescription(u"Inconnu", 0, &outOfRange));

    CXDynamicCompileSession session(&m_Context, nullptr);
    Attach(&session, 0, 0);
    IXCompileHost *pHost = session.pContext->m_pHost;
    const STHostEntry *pEntry = pHost->LookupName(u"Sablier", 0, 0);
    ASSERT_NE(pEntry, nullptr);
    ASSERT_NE(pEntry->pFunction, nullptr);
    ASSERT_NE(pEntry->pConstant, nullptr);
    ASSERT_NE(pEntry->pElement, nullptr);
    EXPECT_EQ(pEntry->dwNamespaces, DWORD(HOST_NAMESPACE_FUNCTION | HOST_NAMESPACE_ELEMENT));
    EXPECT_EQ(pEntry->pElement->dwFlags, DWORD(HOST_ELEMENT_NOT_WRITABLE));
    EXPECT_EQ(std::u16string(pEntry->pFunction->apszName[1]), u"Hourglass");
    EXPECT_EQ(std::u16string(pEntry->pFunction->apszName[2]), u"沙漏");

    /* The platform's own description where it has one, else the general one (entry 0). */
    struct {
        DWORD nPlatform;
        WORD nEntry;
    } const aCases[] = {{0, 0}, {1, 0}, {3, 3}, {4, 0}, {7, 7}, {8, 0}, {0xFFFFFFFF, 0}};
    // Platform 7 has its own entry and must give 107, 1007 and 207. Platform 4 has none and must
    // give 100, 1000 and 200. Platforms 8 and 0xFFFFFFFF lie past the last index, so they must
    // take entry 0 too instead of indexing the table.
    for (const auto &c : aCases) {
        const STHostFunctionDesc *pFunction = HostDescriptionFor(pEntry->pFunction->apDesc, c.nPlatform);
        const STHostConstantDesc *pConstant = HostDescriptionFor(pEntry->pConstant->apDesc, c.nPlatform);
        const STHostElementDesc *pElement = HostDescriptionFor(pEntry->pElement->apDesc, c.nPlatform);
        ASSERT_NE(pFunction, nullptr);
        // Stops the test before pSyntaxes[0] is read from an empty list.
        ASSERT_EQ(pFunction->nSyntaxes, 1);
        EXPECT_EQ(pFunction->pSyntaxes[0].wResultType, 100 + c.nEntry) << c.nPlatform;
        EXPECT_EQ(pConstant->value, UINT_PTR(1000 + c.nEntry)) << c.nPlatform;
        EXPECT_EQ(pElement->wNumber, 200 + c.nEntry) << c.nPlatform;
    }

    /* The key lookup answers the same entry and clears the words it has nothing for. */
    DWORD adwOut[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    // Both words start with all bits set, so the zeros can only have been written by the lookup.
    // Comparing pointers also shows that the two lookups share one entry record.
    EXPECT_EQ(pHost->LookupKey(u"Sablier", adwOut), pEntry);
    EXPECT_EQ(adwOut[0], 0u);
    EXPECT_EQ(adwOut[1], 0u);
    EXPECT_EQ(pHost->LookupKey(u"sablier", adwOut), nullptr) << "the host compares names exactly";
    EXPECT_EQ(pHost->LookupName(u"Inconnu", 0, 0), nullptr);
    EXPECT_EQ(pHost->LookupName(nullptr, 0, 0), nullptr);
    const STVmCompileHostRecord record = Record();
    // Misses count as well: the three name lookups are the hit, the unknown name and the null
    // name, and the two key lookups are the hit and the one with the wrong case.
    EXPECT_EQ(record.nEntryLookups, 3);
    EXPECT_EQ(record.nKeyLookups, 2);
}

TEST_F(CompileHostInterfaceTest, ConstantDescriptionsCarryTheirValueWord)
{
    // Without a function or element flag the entry has no such record, and its pointers stay null.
    // Code that receives an entry must test each pointer before using it.
    ASSERT_TRUE(m_Host.AddHostEntry(u"cstPi", VMCOMPILE_RECORD_CONSTANT, 0, 0, nullptr));
    STVmHostDescription real{};
    // The type word decides which member of the description carries the constant: dReal for 12,
    // pszText for 110, value for 1.
    real.bVmType = 12;
    real.dReal = 3.25;
    STVmHostDescription text{};
    text.bVmType = 110;
    text.pszText = u"Bonjour";
    STVmHostDescription boolean{};
    boolean.bVmType = 1;
    boolean.value = 1;
    ASSERT_TRUE(m_Host.SetHostDescription(u"cstPi", 0, &real));
    ASSERT_TRUE(m_Host.SetHostDescription(u"cstPi", 2, &text));
    ASSERT_TRUE(m_Host.SetHostDescription(u"cstPi", 5, &boolean));

    CXDynamicCompileSession session(&m_Context, nullptr);
    const STHostEntry *pEntry = session.pContext->m_pHost->LookupName(u"cstPi", 0, 0);
    ASSERT_NE(pEntry, nullptr);
    EXPECT_EQ(pEntry->pFunction, nullptr);
    EXPECT_EQ(pEntry->pElement, nullptr);
    EXPECT_EQ(pEntry->dwNamespaces, 0u);
    // Platform 1 has no description of its own, so the real stored at entry 0 answers.
    const STHostConstantDesc *pReal = HostDescriptionFor(pEntry->pConstant->apDesc, 1);
    ASSERT_EQ(pReal->bVmType, 12);
    // For a real, the value word is the address of the double and not its bits. The exact
    // comparison is sound because 3.25 has an exact binary form.
    EXPECT_EQ(*reinterpret_cast<const double *>(pReal->value), 3.25);
    const STHostConstantDesc *pText = HostDescriptionFor(pEntry->pConstant->apDesc, 2);
    ASSERT_EQ(pText->bVmType, 110);
    // A text constant also travels as an address, here that of its first character.
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR *>(pText->value)), u"Bonjour");
    const STHostConstantDesc *pBoolean = HostDescriptionFor(pEntry->pConstant->apDesc, 5);
    EXPECT_EQ(pBoolean->bVmType, 1);
    // A boolean is held in the word itself, so reading it as an address would be wrong. The type
    // must be checked before the value is interpreted.
    EXPECT_EQ(pBoolean->value, 1u);
}

TEST_F(CompileHostInterfaceTest, DottedNamesClassMembersAndTheElementTable)
{
    ASSERT_TRUE(m_Host.AddHostEntry(u"Fenetre.Bouton", VMCOMPILE_RECORD_ELEMENT, HOST_NAMESPACE_ELEMENT, 0, nullptr));
    // Registered with no record flags: the name exists in the host but has no element record,
    // which is why FindElement gives null for it below.
    ASSERT_TRUE(m_Host.AddHostEntry(u"Fenetre", 0, HOST_NAMESPACE_ELEMENT, 0, nullptr));
    const STVmHostDescription desc = Description(0);
    ASSERT_TRUE(m_Host.SetHostDescription(u"Fenetre.Bouton", 0, &desc));
    ASSERT_TRUE(m_Host.AddClassMember(u"Nom"));
    const STHostElementDesc refused{7, 3, 'X', HOST_ELEMENT_KIND_REFUSES_DECLARATION};
    ASSERT_TRUE(m_Host.AddElementDesc(u"FEN_Saisie", &refused));

    CXDynamicCompileSession session(&m_Context, nullptr);
    IXCompileHost *pHost = session.pContext->m_pHost;

    /* A dotted name gives its element record; a namespace alone has none. */
    const STHostElementRecord *pElement = pHost->FindElement(u"Fenetre.Bouton");
    ASSERT_NE(pElement, nullptr);
    // Platform 6 has no description here, so entry 0 answers with 200 + 0.
    EXPECT_EQ(HostDescriptionFor(pElement->apDesc, 6)->wNumber, 200);
    EXPECT_EQ(pHost->FindElement(u"Fenetre"), nullptr);
    // The last part of a dotted name does not find the element; the full name is needed.
    EXPECT_EQ(pHost->FindElement(u"Bouton"), nullptr);

    /* The class-member check answers for the names it lists and sees the positions. */
    const WORD awPosition[4] = {4, 4, 9, 11};
    EXPECT_EQ(pHost->CheckClassMember(u"Nom", nullptr, awPosition), 1);
    // Taken while "Nom" is the latest name checked, before the two further checks can change what
    // the record holds.
    STVmCompileHostRecord record = Record();
    EXPECT_EQ(std::u16string(record.szLastMember), u"Nom");
    EXPECT_EQ(record.awLastMemberPosition[2], 9);
    EXPECT_EQ(record.awLastMemberPosition[3], 11);
    EXPECT_EQ(pHost->CheckClassMember(u"Prenom", nullptr, awPosition), 0);
    EXPECT_EQ(pHost->CheckClassMember(nullptr, nullptr, nullptr), 0);

    /* The element table is a sub-interface; its 25th operation finds descriptions by name. */
    auto *pTable = static_cast<IXHostElementTable *>(pHost->GetSubInterface(HOST_SUB_ELEMENT_TABLE));
    ASSERT_NE(pTable, nullptr);
    const STHostElementDesc *pFound = pTable->FindElementByName(u"FEN_Saisie");
    ASSERT_NE(pFound, nullptr);
    // A description of this kind is still returned by the lookup, so the caller has to read dwKind
    // to learn about it.
    EXPECT_EQ(pFound->dwKind, DWORD(HOST_ELEMENT_KIND_REFUSES_DECLARATION));
    EXPECT_EQ(pFound->wNumber, 7);
    EXPECT_EQ(pTable->FindElementByName(u"FEN_Autre"), nullptr);

    record = Record();
    // Each total includes the failed questions: two of the three dotted lookups, two of the three
    // member checks and one of the two table lookups found nothing.
    EXPECT_EQ(record.nDottedLookups, 3);
    EXPECT_EQ(record.nMemberChecks, 3);
    EXPECT_EQ(record.nElementTableLookups, 2);
}

TEST_F(CompileHostInterfaceTest, ThePropertyTableGivesPropertiesAndTheirFamilyDescriptors)
{
    // The two descriptors differ in number, write access, availability and type, so an answer for
    // the wrong family kind cannot pass unnoticed.
    const STHostPropertyDesc value{23, TRUE, FALSE, {0x7F, 0}, 8, nullptr, 0};
    const STHostPropertyDesc object{24, TRUE, TRUE, {0x01, 0x02}, 50, nullptr, 0};
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 2, &value));
    // The same name under another family kind adds a second descriptor to the property; both are
    // later read from one IXHostProperty.
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 6, &object));
    // A refused row leaves nothing behind: the lookup of "Largeur" further down must still find no
    // property.
    EXPECT_FALSE(m_Host.AddProperty(u"Largeur", 2, nullptr));

    CXDynamicCompileSession session(&m_Context, nullptr);
    // The cast is unchecked, so the selector and the interface type must be changed together.
    auto *pTable = static_cast<IXHostPropertyTable *>(session.pContext->m_pHost->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    ASSERT_NE(pTable, nullptr);
    IXHostProperty *pProperty = pTable->FindProperty(u"Hauteur");
    ASSERT_NE(pProperty, nullptr);
    EXPECT_EQ(std::u16string(pProperty->GetName(2, 2)), u"Hauteur");
    const STHostPropertyDesc *pValue = pProperty->GetDescriptor(2, 0);
    ASSERT_NE(pValue, nullptr);
    EXPECT_EQ(pValue->dwNumber, 23u);
    EXPECT_TRUE(pValue->bReadable);
    EXPECT_FALSE(pValue->bWritable);
    EXPECT_EQ(pValue->adwAvailability[0], 0x7Fu);
    const STHostPropertyDesc *pObject = pProperty->GetDescriptor(6, 0);
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(pObject->wType, 50);
    EXPECT_TRUE(pObject->bWritable);
    EXPECT_EQ(pProperty->GetDescriptor(1, 4), nullptr) << "a family kind the property does not serve";
    EXPECT_EQ(pTable->FindProperty(u"Largeur"), nullptr);
    // Counts the hit and the miss in FindProperty; the GetDescriptor calls add nothing.
    EXPECT_EQ(Record().nPropertyLookups, 2);
}

TEST_F(CompileHostInterfaceTest, AResetForgetsEveryRowAndTheTablesStayReachable)
{
    ASSERT_TRUE(m_Host.AddHostEntry(u"Sablier", VMCOMPILE_RECORD_FUNCTION, 0, 0, nullptr));
    const STHostPropertyDesc desc{};
    ASSERT_TRUE(m_Host.AddProperty(u"Hauteur", 2, &desc));
    ASSERT_TRUE(m_Host.AddClassMember(u"Nom"));
    m_Host.Reset();
    // This pointer was stored by SetUp, before the reset. The calls below show that a reset
    // empties the rows while the host object goes on answering.
    IXCompileHost *pHost = m_Context.m_pHost;
    EXPECT_EQ(pHost->LookupName(u"Sablier", 0, 0), nullptr);
    EXPECT_EQ(pHost->CheckClassMember(u"Nom", nullptr, nullptr), 0);
    auto *pTable = static_cast<IXHostPropertyTable *>(pHost->GetSubInterface(HOST_SUB_PROPERTY_TABLE));
    ASSERT_NE(pTable, nullptr);
    EXPECT_EQ(pTable->FindProperty(u"Hauteur"), nullptr);
    STVmCompileRecord record{};
    m_Host.GetRecord(&record);
    // Only the sub-interface request made since the reset is listed; the name, member and property
    // questions leave no mark here. The assertion also guards the read of anAsked[0].
    ASSERT_EQ(record.nAsked, 1);
    EXPECT_EQ(record.anAsked[0], int(HOST_SUB_PROPERTY_TABLE));
}

} // namespace
