/*
 * The error test component driven through the stand-in virtual machine: the machine hands it
 * its message callback (CommandeComposante 2) and asks for texts and types (3, 4); the machine
 * gets a component proxy (pQueryProxy 60) whose error is raised from the component's table
 * with texts found through the callback first; InfoComposante describes the elements.
 */
#include "ErrorComponent.h"

#include "kpvmctl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests the error component from outside, through the machine's control object and the component's
// exported entries. One machine serves the whole suite; each test resets it, loads and starts the
// component, and looks up the entries by name with Entry, which casts by way of a plain function
// pointer type. The tests then cover message texts and their source, errors raised through
// proxies, and the element description. TearDown stops the component before freeing it.
template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

class ErrorComponentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gVm.Load());
        ASSERT_TRUE(gVm.BindMessages());
    }
    static void TearDownTestSuite() { gVm.Unload(); }

    void SetUp() override
    {
        // The machine is shared by the suite, so texts set by an earlier test must go, or they
        // could answer in place of the component's own.
        gVm.Reset();
        gVm.ClearMessageTexts();
        m_hComp = gVm.LoadComponent(u"kperrcomp.dll");
        ASSERT_NE(m_hComp, nullptr);
        ASSERT_NE(gVm.Start(m_hComp, 18, 0, 0, TRUE), 0);
        m_pfnInfo = Entry<PFN_INFOCOMPOSANTE>(m_hComp, "InfoComposante");
        m_pfnQuery = Entry<PFN_QUERYPROXY>(m_hComp, "pQueryProxy");
        m_pfnCommande = Entry<PFN_COMMANDECOMPOSANTE>(m_hComp, "CommandeComposante");
        m_pfnRaise = Entry<PFN_ERRCOMP_PROXYRAISE>(m_hComp, "ErrComp_ProxyRaise");
        m_pfnProxyInfo = Entry<PFN_ERRCOMP_PROXYINFO>(m_hComp, "ErrComp_ProxyInfo");
        m_pfnRelease = Entry<PFN_ERRCOMP_PROXYRELEASE>(m_hComp, "ErrComp_ProxyRelease");
        // One check for all six entries: a missing export ends the test here instead of crashing
        // at its first call.
        ASSERT_TRUE(m_pfnInfo && m_pfnQuery && m_pfnCommande && m_pfnRaise && m_pfnProxyInfo && m_pfnRelease);
    }

    void TearDown() override
    {
        // The stop has to come first, while the component's code is still loaded to handle it.
        gVm.Send(m_hComp, EXECUTION_STOP, 0, 0);
        gVm.FreeComponent(m_hComp);
    }

    // Fetches a message into a buffer announced as cch characters and checks that the returned
    // length equals the stored one. The caller passes a small cch to see the text cut.
    std::u16string Message(DWORD id, DWORD cch, int *pnStored)
    {
        // One character more than announced and all zero, so the length search below finds an end
        // even if all cch characters are filled.
        std::u16string buffer(cch + 1, u'\0');
        INT_PTR n = gVm.GetComponentMessage(m_hComp, id, &buffer[0], cch, pnStored);
        buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
        EXPECT_EQ(n, *pnStored);
        return buffer;
    }

    // Static because SetUpTestSuite and TearDownTestSuite, which load and unload it, run without a
    // test object.
    static KpVmControl gVm;
    HMODULE m_hComp = nullptr;
    PFN_INFOCOMPOSANTE m_pfnInfo = nullptr;
    PFN_QUERYPROXY m_pfnQuery = nullptr;
    PFN_COMMANDECOMPOSANTE m_pfnCommande = nullptr;
    PFN_ERRCOMP_PROXYRAISE m_pfnRaise = nullptr;
    PFN_ERRCOMP_PROXYINFO m_pfnProxyInfo = nullptr;
    PFN_ERRCOMP_PROXYRELEASE m_pfnRelease = nullptr;
};

KpVmControl ErrorComponentTest::gVm;

} // namespace

TEST_F(ErrorComponentTest, MessageCommandsThroughTheMachine)
{
    int nStored = 0;
    EXPECT_EQ(Message(4000, 64, &nStored), u"The object %1 was not found.");
    // The length counts the unreplaced %1 as two characters: 11 before it and 15 after it make 28.
    EXPECT_EQ(nStored, 28);
    EXPECT_EQ(Message(4002, 64, &nStored), u"Une erreur système est survenue.");
    /* Unknown id: 0, and 0 stored. */
    EXPECT_EQ(Message(4999, 64, &nStored), u"");
    EXPECT_EQ(nStored, 0);
    /* Cut to the buffer: size - 1. */
    EXPECT_EQ(Message(4000, 11, &nStored), u"The object");
    // "The object" has 10 characters, and the eleventh place is taken by the closing zero.
    EXPECT_EQ(nStored, 10);
    EXPECT_EQ(gVm.GetComponentMessageType(m_hComp, 4001), 1);
    EXPECT_EQ(gVm.GetComponentMessageType(m_hComp, 4002), 3);
    // An unknown message has type -1, whereas its text is merely empty with length 0.
    EXPECT_EQ(gVm.GetComponentMessageType(m_hComp, 4999), -1);
    EXPECT_EQ(m_pfnCommande(99, 0), 0);

    /* With the machine's callback installed, its texts come first. */
    gVm.SetMessageText(4000, u"Objet %1 introuvable (machine).");
    EXPECT_EQ(gVm.InstallMessageCallback(m_hComp, FALSE), 1);
    EXPECT_EQ(Message(4000, 64, &nStored), u"Objet %1 introuvable (machine).");
    // The machine has no text for 4001, so the component's own block answers.
    EXPECT_EQ(Message(4001, 64, &nStored), u"The component is busy.");
    DWORD ids[4] = {};
    // Only the two requests made since the callback was installed are logged, 4000 and then 4001;
    // the earlier ones never reached the machine.
    EXPECT_EQ(gVm.GetMessageLog(ids, 4), 2);
    EXPECT_EQ(ids[1], 4001u);
    EXPECT_EQ(gVm.InstallMessageCallback(m_hComp, TRUE), 1); /* a later command 2 replaces it */
    // The machine still holds its text for 4000, so getting the component's text shows that the
    // first callback is no longer used.
    EXPECT_EQ(Message(4000, 64, &nStored), u"The object %1 was not found.");
}

TEST_F(ErrorComponentTest, ComponentProxyRaisesFromTheComponentTable)
{
    // This component hands out proxies for PROXY_COMPONENT only; other ids give null.
    EXPECT_EQ(m_pfnQuery(PROXY_MEMORY), nullptr);
    EXPECT_EQ(m_pfnQuery(0), nullptr);
    void *pProxy = m_pfnQuery(PROXY_COMPONENT);
    ASSERT_NE(pProxy, nullptr);
    void *pOther = m_pfnQuery(PROXY_COMPONENT);
    EXPECT_NE(pOther, pProxy); /* a new proxy per call */

    WCHAR szMessage[128], szDetails[256];
    // The result 3 is the kind in the error's row, and the insert takes the place of %1 in message
    // 4000.
    EXPECT_EQ(m_pfnRaise(pProxy, ERRCOMP_ERR_NOT_FOUND, u"Client", szMessage, 128, szDetails, 256), 3u);
    EXPECT_EQ(std::u16string(szMessage), u"The object Client was not found.");

    gVm.SetMessageText(4001, u"Composant occupé.");
    // Installed after the proxy was made, yet the next raise uses it: the text is looked up when
    // the error is raised, not when the proxy is created.
    gVm.InstallMessageCallback(m_hComp, FALSE);
    EXPECT_EQ(m_pfnRaise(pProxy, ERRCOMP_ERR_BUSY, nullptr, szMessage, 128, szDetails, 256), 2u);
    EXPECT_EQ(std::u16string(szMessage), u"Composant occupé.");

    // Without a row there is no message number, so the message stays empty and the details name
    // the identifier; the state is still 3.
    EXPECT_EQ(m_pfnRaise(pOther, ERRCOMP_ERR_UNDEFINED, nullptr, szMessage, 128, szDetails, 256), 3u);
    EXPECT_EQ(std::u16string(szMessage), u"");
    EXPECT_EQ(std::u16string(szDetails),
              u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <910999>##");

    EXPECT_EQ(m_pfnProxyInfo(pProxy, INFO_COMPONENT_NUMBER, 0), ERRCOMP_NUMBER);
    // Each proxy has a single reference, so one release brings it to 0; neither may be used
    // afterwards.
    EXPECT_EQ(m_pfnRelease(pProxy), 0);
    EXPECT_EQ(m_pfnRelease(pOther), 0);
}

TEST_F(ErrorComponentTest, InfoComposanteDescribesTheElements)
{
    struct Case {
        unsigned uSelector;
        int nIndex;
        INT_PTR nExpected;
    };
    // The element count 5 is 2 functions, 2 constants and 1 type. Extension entries run from 0 to
    // 5, so 6 and -1 answer 0, as do index 3 of the ENTRY3 selector and the unknown selector 77.
    const Case cases[] = {
        {INFO_FORMAT_VERSION, 0, 12}, {INFO_COMPONENT_NUMBER, 0, ERRCOMP_NUMBER},
        {INFO_ELEMENT_COUNT, 0, 5},   {INFO_COMPONENT_CONSTANT, 0, 1},
        {INFO_WORD13, 0, 0},          {INFO_CONSTANT_COUNT, 0, ERRCOMP_CONSTANTS},
        {INFO_TYPE_COUNT, 0, ERRCOMP_TYPES}, {INFO_TYPE_REGISTRY, 0, 0},
        {INFO_TYPE_REGISTRY_COUNT, 0, 0},    {INFO_FUNCTION_COUNT, 0, ERRCOMP_FUNCTIONS},
        {INFO_WORD35, 0, 0},          {INFO_DESCRIPTION_SIZE, 0, ERRCOMP_DESCRIPTION_SIZE},
        {INFO_EXTENSION_ENTRY, 6, 0}, {INFO_EXTENSION_ENTRY, -1, 0},
        {INFO_EXTENSION_ENTRY3, 3, 0}, {77, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m_pfnInfo(c.uSelector, c.nIndex), c.nExpected) << c.uSelector << "/" << c.nIndex;

    /* Element numbers run 1..5 without gaps: functions, then constants, then types. */
    auto *pFunctions = reinterpret_cast<const STElementRow *>(m_pfnInfo(INFO_FUNCTIONS, 0));
    auto *pConstants = reinterpret_cast<const STElementRow *>(m_pfnInfo(INFO_CONSTANTS, 0));
    auto *pTypes = reinterpret_cast<const STElementRow *>(m_pfnInfo(INFO_TYPES, 0));
    ASSERT_TRUE(pFunctions && pConstants && pTypes);
    EXPECT_EQ(pFunctions[0].dwNumber, 1u);
    EXPECT_EQ(pFunctions[1].dwNumber, 2u);
    EXPECT_EQ(pConstants[0].dwNumber, 3u);
    EXPECT_EQ(pConstants[1].dwValue, 20u);
    EXPECT_EQ(pTypes[0].dwNumber, 5u);
    // The type's word is 0x795B0001; shifted right by 16 and masked it leaves 0x5B, which is 91.
    EXPECT_EQ((pTypes[0].dwWord24 >> 16) & 0xFF, ERRCOMP_NUMBER);
    /* Each function names its prototypes: count in the high byte, records consecutive. */
    EXPECT_EQ(pFunctions[1].dwWord20, 1u);
    EXPECT_EQ(pFunctions[1].dwWord24 >> 24, 1u);
    const STPrototypeRecord *pProto = pFunctions[1].pPrototypes;
    ASSERT_NE(pProto, nullptr);
    // The stored count is 0x82; the mask drops the top bit and leaves 2 parameters.
    EXPECT_EQ(pProto->dwParameterCount & 0x7F, 2u);
    EXPECT_EQ(pProto->pTypeCodes[0], 8u);
    /* The six extension entries all point to an empty entry. */
    for (int i = 0; i < 6; ++i) {
        auto *pEntry = reinterpret_cast<const DWORD *>(m_pfnInfo(INFO_EXTENSION_ENTRY, i));
        ASSERT_NE(pEntry, nullptr);
        EXPECT_EQ(*pEntry, 0u);
    }
    EXPECT_EQ(m_pfnInfo(INFO_EXTENSION_ENTRY3, 0), m_pfnInfo(INFO_EXTENSION_ENTRY, 3));
    auto *pBlock = reinterpret_cast<const char *>(m_pfnInfo(INFO_DESCRIPTION_BLOCK, 0));
    ASSERT_NE(pBlock, nullptr);
    // The block is 48 bytes long, but the string stops at the first zero, so only the leading name
    // is compared.
    EXPECT_EQ(std::string(pBlock), "ERRCOMP");

    void (*pfnDeclare)(void **, WORD *, void **, WORD *) =
        Entry<PFN_DECLAREPROXY>(m_hComp, "DeclareProxy");
    // Non-null pointers and counts of 9 to start with, so the checks pass only if the call really
    // writes null and 0.
    void *p1 = &p1, *p2 = &p2;
    WORD n1 = 9, n2 = 9;
    pfnDeclare(&p1, &n1, &p2, &n2);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 0);
}
