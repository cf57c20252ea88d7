/*
 * The launcher as component 0: its message commands (it carries no string table), its empty
 * proxy declaration, its Execution channel, and the host-side attach and release of its
 * component object.
 */
#include "LauncherFixture.h"

#include "ComponentGlue.h"
#include "LauncherGlue.h"
#include "vmcomponent.h"

namespace {

class LauncherGlueTest : public LauncherFixture {};

TEST_F(LauncherGlueTest, MessageCommandsReadTheLauncherModulesStrings)
{
    // Both halves of the test redirect this global, so the old value is kept here and put back
    // before the other commands are checked.
    HMODULE hKept = ghLauncherInstance;
    ghLauncherInstance = Load(PutLauncher());
    ASSERT_NE(ghLauncherInstance, nullptr);
    WCHAR sz[64] = {u'?'};
    STMessageTextRequest request = {0, 3232, sz, 64, 77};
    // The request travels as an address inside the INT_PTR argument. The answer comes back twice,
    // as the return value and in nResult, and both must agree.
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request)), 0);
    EXPECT_EQ(request.nResult, 0) << "the launcher has no string table";

    ghLauncherInstance = nullptr; // the test program, which has strings
    STMessageTextRequest found = {0, 2, sz, 64, 77};
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&found)), 5);
    EXPECT_EQ(found.nResult, 5);
    EXPECT_EQ(std::u16string(sz), u"Court");
    // A capacity of 3 leaves room for two characters and the terminator, so the five letters of
    // "Court" are cut to "Co" and the command answers 2, the length really copied.
    STMessageTextRequest cut = {0, 2, sz, 3, 77};
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&cut)), 2);
    EXPECT_EQ(std::u16string(sz), u"Co");
    ghLauncherInstance = hKept;

    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TYPE, 3232), -1);
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TYPE, 0), -1);
    EXPECT_EQ(CommandeComposante(COMMANDE_SET_MESSAGE_CALLBACK, 1234), 0);
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, 0), 0);
    EXPECT_EQ(CommandeComposante(99, 0), 0);
}

TEST_F(LauncherGlueTest, DeclaresNoProxies)
{
    // Each pointer starts out holding its own address and each count starts at 9, so null and 0
    // afterwards show that the call writes all four outputs.
    void *pFirst = &pFirst, *pSecond = &pSecond;
    WORD nFirst = 9, nSecond = 9;
    DeclareProxy(&pFirst, &nFirst, &pSecond, &nSecond);
    EXPECT_EQ(pFirst, nullptr);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);
}

TEST_F(LauncherGlueTest, DescribesItselfAsComponentZero)
{
    EXPECT_EQ(gstComponentDesc.dwComponentNumber, 0u);
    /* The twelve rows of the launcher's own errors, and one per FTP error (5 to 21, 32). */
    EXPECT_EQ(gstComponentDesc.nErrorDefs, 30u);
    EXPECT_EQ(std::u16string(gstComponentDesc.pszModuleName), u"KVExe.exe");
    EXPECT_EQ(std::u16string(gstComponentDesc.pszModuleVersion), u"18.0.0.0");
    const STErrorDef *pDef = FindErrorDef(&gstComponentDesc, 29);
    ASSERT_NE(pDef, nullptr);
    EXPECT_EQ(pDef->dwMessageId, 3235u);
    EXPECT_EQ(pDef->dwKind, 2u);
    // Code 4 lies just below the first FTP row, and a code without a row is answered with null.
    EXPECT_EQ(FindErrorDef(&gstComponentDesc, 4), nullptr);
}

TEST_F(LauncherGlueTest, AttachesToAMachineWithExecutionAndReleasesSilently)
{
    HMODULE hFull = PutVm("\\App\\full.dll");
    HMODULE hNoExec = PutVm("\\App\\noexec.dll", "kpt_fakevm_noexec.dll");
    ASSERT_TRUE(hFull && hNoExec);
    // The refused machine goes first, while no object exists, so the null check after it shows
    // that a failed creation leaves nothing behind.
    EXPECT_FALSE(CreateComponentObject(hNoExec));
    EXPECT_EQ(GetComponentObject(), nullptr);
    EXPECT_TRUE(CreateComponentObject(hFull));
    ASSERT_NE(GetComponentObject(), nullptr);
    // This field already reads 1 while the object is attached, so it cannot serve as a sign that
    // ReleaseComponentObject has run.
    EXPECT_EQ(GetComponentObject()->m_dwReleased, 1u);
    EXPECT_TRUE(CreateComponentObject(hNoExec)) << "an existing object answers at once";
    ReleaseComponentObject();
    EXPECT_EQ(GetComponentObject(), nullptr);
    EXPECT_EQ(VmLog(hFull), u"") << "the machine is told nothing";

    // These calls come after the release: the stop command still answers 1 without a component
    // object, while an unknown command and a call with zero arguments answer 0.
    EXPECT_EQ(Execution(EXECUTION_STOP, 0, 0), 1);
    EXPECT_EQ(Execution(12345, 0, 0), 0);
    EXPECT_EQ(Execution(EXECUTION_CALL, 0, 0), 0);
}

} // namespace
