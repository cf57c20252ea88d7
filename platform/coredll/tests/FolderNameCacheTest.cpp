/*
 * Names looked up without case keep being found after the folder changes, whoever changed it:
 * the case-blind lookups answer from a cache of each folder's names, and that cache must follow
 * files created, deleted and renamed by this process and by another one, folders removed and
 * made again, and a parent folder swapped for another.  The same script of changes runs once in
 * this process and once in kpt_child.exe; the answers must be the same.  Folder paths spelled
 * as on disk are also vouched for by the cache without walking them again: the same changes
 * must make it forget them, and a folder swapped for a link must be refused as a link is.
 */
#include "helpers/ChildProcess.h"
#include "helpers/FileOps.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Lookup {
    const char16_t *pszDevice;
    const char *pszHost; // under the root
    bool fExists;
};

struct Step {
    const char *pszOps; // helpers/FileOps.h
    std::vector<Lookup> lookups;
};

const Step kSteps[] = {
    {"",
     {{u"\\box\\ALPHA.TXT", "/Box/Alpha.txt", true},
      {u"\\box\\other.txt", "/Box/other.txt", false},
      {u"\\OUTER\\in\\one.TXT", "/Outer/In/One.txt", true},
      // The same folders spelled as on disk: known from here on.
      {u"\\Box\\alpha.txt", "/Box/Alpha.txt", true},
      {u"\\Outer\\In\\ONE.TXT", "/Outer/In/One.txt", true}}},
    {"c:\\Box\\Other.TXT;m:\\Box\\Alpha.txt>\\Box\\Beta.TXT",
     {{u"\\box\\OTHER.txt", "/Box/Other.TXT", true},
      {u"\\box\\alpha.txt", "/Box/alpha.txt", false},
      {u"\\BOX\\beta.txt", "/Box/Beta.TXT", true},
      {u"\\Box\\other.txt", "/Box/Other.TXT", true},
      {u"\\Box\\ALPHA.txt", "/Box/ALPHA.txt", false}}},
    {"d:\\Box\\Other.TXT;c:\\Box\\other.txt",
     {{u"\\box\\OTHER.TXT", "/Box/other.txt", true}}},
    {"d:\\Box\\other.txt",
     {{u"\\box\\OTHER.TXT", "/Box/OTHER.TXT", false}}},
    // The folder itself removed and made again under another case.
    {"d:\\Box\\Beta.TXT;R:\\Box;D:\\BOX;c:\\BOX\\Gamma.txt",
     {{u"\\box\\GAMMA.TXT", "/BOX/Gamma.txt", true},
      {u"\\box\\beta.txt", "/BOX/beta.txt", false},
      {u"\\BOX\\gamma.txt", "/BOX/Gamma.txt", true}}},
    // The parent of a looked-into folder swapped for another holding a folder of that name.
    {"m:\\Outer>\\Gone;m:\\Spare>\\Outer",
     {{u"\\outer\\in\\TWO.txt", "/Outer/In/Two.txt", true},
      {u"\\outer\\in\\one.txt", "/Outer/In/one.txt", false},
      {u"\\GONE\\IN\\ONE.TXT", "/Gone/In/One.txt", true},
      {u"\\Outer\\In\\two.TXT", "/Outer/In/Two.txt", true},
      {u"\\Outer\\In\\ONE.txt", "/Outer/In/ONE.txt", false},
      {u"\\Gone\\In\\one.txt", "/Gone/In/One.txt", true}}},
};

class FolderNameCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LT(KpCtl_GetDeviceRoot(m_szOldRoot, sizeof m_szOldRoot), sizeof m_szOldRoot);
        char szChild[4096];
        ASSERT_GT(KpCtl_HostPath(u"\\Windows\\kpt_child.exe", szChild, sizeof szChild), 0u);
        m_childImage = szChild;
        std::string root = kpt::MakeTempDir("kpt_names");
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(KpCtl_SetDeviceRoot(root.c_str()));
        char szRoot[4096];
        KpCtl_GetDeviceRoot(szRoot, sizeof szRoot);
        m_root = szRoot;
        ASSERT_EQ(mkdir((m_root + "/Windows").c_str(), 0755), 0);
        ASSERT_EQ(system(("cp '" + m_childImage + "' '" + m_root + "/Windows/kpt_child.exe'").c_str()), 0);
        for (const char *pszDir : {"/Box", "/Outer", "/Outer/In", "/Spare", "/Spare/In"})
            ASSERT_EQ(mkdir((m_root + pszDir).c_str(), 0755), 0);
        for (const char *pszFile : {"/Box/Alpha.txt", "/Outer/In/One.txt", "/Spare/In/Two.txt"})
            std::ofstream(m_root + pszFile) << "x";
    }

    void TearDown() override
    {
        KpCtl_SetDeviceRoot(m_szOldRoot);
        kpt::RemoveTree(m_root);
    }

    void RunInChild(const std::string &ops)
    {
        PROCESS_INFORMATION pi = {};
        std::string out = m_root + "/child.out";
        unlink(out.c_str());
        ASSERT_TRUE(kpt::StartChild("files", {{"KPT_OPS", ops}, {"KPT_OUT", out}}, nullptr, &pi));
        ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
        EXPECT_EQ(kpt::ReadHostFile(out), "failed=0") << ops;
        kpt::EndChild(pi);
    }

    void Check(const Lookup &lookup)
    {
        char sz[4096];
        size_t n = KpCtl_HostPath(lookup.pszDevice, sz, sizeof sz);
        EXPECT_EQ(std::string(sz, n), m_root + lookup.pszHost);
        DWORD dwAttributes = GetFileAttributesW(lookup.pszDevice);
        EXPECT_EQ(dwAttributes != INVALID_FILE_ATTRIBUTES, lookup.fExists) << lookup.pszHost;
    }

    void RunSteps(bool fInChild)
    {
        for (const Step &step : kSteps) {
            SCOPED_TRACE(step.pszOps);
            if (step.pszOps[0] != 0 && fInChild) {
                RunInChild(step.pszOps);
            } else if (step.pszOps[0] != 0) {
                EXPECT_EQ(kpt::RunFileOps(step.pszOps), 0);
            }
            for (const Lookup &lookup : step.lookups)
                Check(lookup);
        }
    }

    char m_szOldRoot[4096];
    std::string m_childImage;
    std::string m_root;
};

TEST_F(FolderNameCacheTest, FollowsChangesMadeByThisProcess)
{
    RunSteps(false);
}

TEST_F(FolderNameCacheTest, FollowsChangesMadeByAnotherProcess)
{
    RunSteps(true);
}

/* Many new files in one folder, each found again under another case as soon as it exists,
 * and one made behind the file functions' back (by the host) found too. */
TEST_F(FolderNameCacheTest, NewFilesOfOneFolderAreFoundUnderAnyCase)
{
    for (int i = 0; i < 300; ++i) {
        std::string name = "\\Box\\File" + std::to_string(i) + ".Dat";
        ASSERT_EQ(kpt::RunFileOps("c:" + name), 0);
        std::u16string upper = kpt::AsciiWide("\\BOX\\FILE" + std::to_string(i) + ".DAT");
        ASSERT_NE(GetFileAttributesW(upper.c_str()), INVALID_FILE_ATTRIBUTES) << i;
    }
    std::ofstream(m_root + "/Box/Host.Made") << "x";
    EXPECT_NE(GetFileAttributesW(u"\\box\\host.made"), INVALID_FILE_ATTRIBUTES);
}

/* A child forked without a new program must not read its parent's queue of changes: a change
 * it took from there would be one the parent never hears of, and the parent would go on
 * answering from names that no longer describe the folder. */
TEST_F(FolderNameCacheTest, ForkedChildLeavesItsParentsChanges)
{
    ASSERT_EQ(GetFileAttributesW(u"\\box\\late.txt"), INVALID_FILE_ATTRIBUTES); // Box's names now cached
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c = 0;
        const bool fGo = read(afd[0], &c, 1) == 1;
        _exit(fGo && GetFileAttributesW(u"\\box\\LATE.TXT") != INVALID_FILE_ATTRIBUTES ? 0 : 1);
    }
    std::ofstream(m_root + "/Box/Late.txt") << "x";
    ASSERT_EQ(write(afd[1], "g", 1), 1);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    close(afd[0]);
    close(afd[1]);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << "the child found the new file";
    EXPECT_NE(GetFileAttributesW(u"\\box\\late.txt"), INVALID_FILE_ATTRIBUTES) << "and so does its parent";
}

/* A folder known to the cache, then swapped by the host for a link to a folder outside the
 * root (itself, or the folder above it), is refused as any link on the way is: nothing is
 * looked at, made, moved or deleted through it. */
TEST_F(FolderNameCacheTest, KnownFolderSwappedForALinkIsRefused)
{
    const std::string outside = kpt::MakeTempDir("kpt_outside");
    ASSERT_FALSE(outside.empty());
    ASSERT_EQ(mkdir((outside + "/In").c_str(), 0755), 0);
    for (const char *pszFile : {"/One.txt", "/In/One.txt"})
        std::ofstream(outside + pszFile) << "outside";
    // Each folder (under the root) moved aside in turn and replaced by a link to outside.
    struct Swap {
        const char *pszFolder;
        DWORD dwInnerAttributes; // of \Outer\In afterwards: the link itself, or a path through one
    } const kSwaps[] = {{"/Outer/In", FILE_ATTRIBUTE_ARCHIVE}, {"/Outer", INVALID_FILE_ATTRIBUTES}};
    for (const Swap &swap : kSwaps) {
        SCOPED_TRACE(swap.pszFolder);
        // Files and folders looked at by their exact names: the folders are known, and the
        // inner folder's own names are never read.
        ASSERT_NE(GetFileAttributesW(u"\\Outer\\In\\One.txt"), INVALID_FILE_ATTRIBUTES);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(GetFileAttributesW(u"\\Outer\\In"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        const std::string folder = m_root + swap.pszFolder;
        ASSERT_EQ(rename(folder.c_str(), (folder + ".aside").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), folder.c_str()), 0);

        EXPECT_EQ(GetFileAttributesW(u"\\Outer\\In"), swap.dwInnerAttributes);
        SetLastError(12345);
        EXPECT_EQ(GetFileAttributesW(u"\\Outer\\In\\One.txt"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        HANDLE h = CreateFileW(u"\\Outer\\In\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_FALSE(MoveFileW(u"\\Box\\Alpha.txt", u"\\Outer\\In\\moved.txt"));
        EXPECT_FALSE(DeleteFileW(u"\\Outer\\In\\One.txt"));
        for (const char *pszFile : {"/new.txt", "/moved.txt", "/In/new.txt", "/In/moved.txt"})
            EXPECT_NE(access((outside + pszFile).c_str(), F_OK), 0) << pszFile;
        EXPECT_EQ(kpt::ReadHostFile(outside + "/One.txt"), "outside");
        EXPECT_EQ(kpt::ReadHostFile(outside + "/In/One.txt"), "outside");

        ASSERT_EQ(unlink(folder.c_str()), 0);
        ASSERT_EQ(rename((folder + ".aside").c_str(), folder.c_str()), 0);
    }
    kpt::RemoveTree(outside);
}

/* A folder known to the cache answers attribute queries from what it holds: a change of its
 * mode made behind the file functions' back must show, and so must its removal. */
TEST_F(FolderNameCacheTest, KnownFolderFollowsItsMode)
{
    const std::string folder = m_root + "/Outer/In";
    ASSERT_NE(GetFileAttributesW(u"\\Outer\\In\\One.txt"), INVALID_FILE_ATTRIBUTES);
    struct Step {
        const char *pszChange; // a shell command run on the host, %F the folder
        DWORD dwAttributes;
    } const kSteps[] = {
        {"", FILE_ATTRIBUTE_DIRECTORY},
        {"chmod 555 %F", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
        {"chmod 755 %F", FILE_ATTRIBUTE_DIRECTORY},
        {"rm -r %F", INVALID_FILE_ATTRIBUTES},
        {"touch %F", FILE_ATTRIBUTE_ARCHIVE},
        {"rm %F; mkdir -m 555 %F", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY},
    };
    for (const Step &step : kSteps) {
        SCOPED_TRACE(step.pszChange);
        std::string command = step.pszChange;
        for (size_t at = command.find("%F"); at != std::string::npos; at = command.find("%F"))
            command.replace(at, 2, "'" + folder + "'");
        ASSERT_EQ(system(command.c_str()), 0);
        for (int i = 0; i < 2; ++i) // the first answer may come from the disk, the second from the cache
            EXPECT_EQ(GetFileAttributesW(u"\\Outer\\In"), step.dwAttributes) << i;
    }
    chmod(folder.c_str(), 0755);
}

} // namespace
