/*
 * Process and module enumeration, with the process-status library loaded by name from the
 * device image and without it (a name that is not there).
 */
#include "ProcessList.h"
#include "VmFixture.h"

#include <string>

namespace {

std::u16string S(const WCHAR *psz)
{
    return std::u16string(psz);
}

TEST_F(VmFixture, ProcessListWithoutTheLibrary)
{
    CXProcessList list(u"nopsapi.dll");
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.Next(FALSE), nullptr) << "never restarted: nothing";
    EXPECT_EQ(list.Next(TRUE), nullptr);
    // With no module handle the entry has to name the running program, which is also what
    // GetModuleFileNameW returns for a null handle.
    CXModuleEntry module(&list, nullptr, nullptr);
    WCHAR szProgram[MAX_PATH];
    GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
    EXPECT_EQ(S(module.GetFileName()), S(szProgram)) << "answered through GetModuleFileNameW";
}

TEST_F(VmFixture, ProcessListThroughTheLibrary)
{
    CXProcessList list;
    ASSERT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.Next(FALSE), nullptr);
    for (int nRound = 0; nRound < 2; ++nRound) { // a second restart enumerates again
        // Declared inside the round, so no entry from before a restart is used after it.
        CXProcessEntry *pSelf = nullptr;
        int n = 0;
        for (CXProcessEntry *p = list.Next(TRUE); p != nullptr; p = list.Next(FALSE), ++n) {
            if (p->GetProcessId() == GetCurrentProcessId())
                pSelf = p;
        }
        EXPECT_GT(n, 0);
        ASSERT_NE(pSelf, nullptr);
        // This is the name of the test executable, so renaming the build target breaks the check.
        EXPECT_EQ(S(pSelf->GetBaseName()), u"support_unit_tests");
        bool bCoredll = false;
        // The entry is used after the process loop has run to its end, so reaching the end must
        // not destroy the entries. The modules follow the same protocol: TRUE restarts, FALSE
        // continues, null ends.
        for (CXModuleEntry *m = pSelf->NextModule(TRUE); m != nullptr; m = pSelf->NextModule(FALSE)) {
            if (S(m->GetFileName()) == u"\\Windows\\coredll.dll") {
                bCoredll = true;
                EXPECT_NE(m->GetModule(), nullptr) << "our own modules can be read";
            }
        }
        EXPECT_TRUE(bCoredll);
    }
}

} // namespace
