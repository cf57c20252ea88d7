/*
 * The setup library's component identity in its own process: the descriptor, the packed block
 * with the ids it keeps, the module messages, the protocol entries where they differ from the
 * other libraries', and the component loader's choice of path with its failure report.
 */
#include "DeviceRootFixture.h"
#include "SetupGlue.h"

#include "MessageText.h"
#include "VmServices.h"
#include "vmcomponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Checks the setup library's glue by calling it directly in the test process, with no host around
// it. The first tests treat the descriptor and the message block as data and then format messages
// out of them; the protocol test calls the exported entries and puts back the one global it
// changes. The loader tests work under the fixture's device root, where a path such as \Exe stands
// for a host folder the test makes first. Most wide text goes through Narrow before it is
// compared.
extern const uint8_t gabSetupMessages[];
extern const uint32_t gabSetupMessages_size;

namespace {

// Anything from 0x80 up becomes '?', which is why the expected loader report below reads "DLL ?
// charger". A null pointer gives an empty string, so an absent text fails a comparison instead of
// crashing the test.
std::string Narrow(const WCHAR *psz)
{
    std::string s;
    for (; psz && *psz; psz++)
        s += *psz < 0x80 ? static_cast<char>(*psz) : '?';
    return s;
}

// Takes a host path, not a device path. A file that cannot be opened gives an empty string, so the
// failure only shows when the copy is loaded.
std::string ReadHost(const char *pszPath)
{
    std::ifstream in(pszPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both ends are included: Range(28001, 28005) gives five ids.
std::vector<int> Range(int a, int b)
{
    std::vector<int> v;
    for (int i = a; i <= b; i++)
        v.push_back(i);
    return v;
}

TEST(SetupGlue, DescriptorNamesTheLibraryAndItsFiveErrors)
{
    EXPECT_EQ(gstComponentDesc.dwComponentNumber, 1111u);
    EXPECT_EQ(Narrow(gstComponentDesc.pszModuleName), "KP180MSI.dll");
    EXPECT_EQ(Narrow(gstComponentDesc.pszModuleVersion), "18.0.1.0");
    ASSERT_EQ(gstComponentDesc.nErrorDefs, 5u);
    // The position is the error number and the value its message id, so error 3 uses message 474.
    const DWORD adwMessages[5] = {0, 400, 401, 474, 475};
    for (DWORD i = 0; i < 5; i++) {
        const STErrorDef *p = FindErrorDef(&gstComponentDesc, i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->dwMessageId, adwMessages[i]);
        EXPECT_EQ(p->dwKind, 2u);
    }
}

TEST(SetupGlue, BlockKeepsTheSixtyFourIdsInOrder)
{
    // Ten single ids here, then 5 + 1 + 18 + 5 + 24 + 1 from the groups below, make 64. They must
    // stay in ascending order, because the final comparison checks order as well as content.
    std::vector<int> expected = {257, 398, 399, 400, 401, 403, 474, 475, 25311, 25770};
    for (auto v : {Range(28001, 28005), std::vector<int>{28008}, Range(28123, 28140),
                   std::vector<int>{28145, 28146, 28227, 28248, 28307}, Range(28842, 28865),
                   std::vector<int>{65535}})
        expected.insert(expected.end(), v.begin(), v.end());
    ASSERT_EQ(expected.size(), 64u);

    std::vector<int> ids;
    DWORD off = 0;
    // Each record starts with a 16-bit length, low byte first, then a 16-bit id and a flag byte.
    // The length covers the whole record, so adding it to off lands on the next one. The
    // terminator does not advance off, which leaves it two bytes short of the block's size.
    while (off + 2 <= gabSetupMessages_size) {
        const DWORD len = gabSetupMessages[off] | (gabSetupMessages[off + 1] << 8);
        if (len == 0)
            break;
        ids.push_back(gabSetupMessages[off + 2] | (gabSetupMessages[off + 3] << 8));
        EXPECT_EQ(gabSetupMessages[off + 4] & 0x40, 0) << "stored as UTF-8, id " << ids.back();
        off += len;
    }
    EXPECT_EQ(off + 2, gabSetupMessages_size) << "the block ends with a record length of 0";
    EXPECT_EQ(ids, expected);
}

TEST(SetupGlue, OwnMessagesAreFrenchThenEnglish)
{
    CXWideBuffer text;
    ASSERT_TRUE(FormatModuleMessage(&gstComponentDesc, 474, &text, u"objet absent"));
    const std::u16string s(text.Text());
    // The inserted text must appear twice: once before a line break, closing the French part, and
    // once as the last 12 characters, closing the English part.
    EXPECT_NE(s.find(u"objet absent\r\n"), std::u16string::npos);
    EXPECT_EQ(s.substr(s.size() - 12), u"objet absent");

    /* 403 leaves %3 out: the caller gives it no value. */
    ASSERT_TRUE(FormatModuleMessage(&gstComponentDesc, 403, &text, u"\\Dir", u"App", u"", 5, 3, 2024, 9, 7));
    EXPECT_NE(std::u16string(text.Text()).find(u"App"), std::u16string::npos);
    // The integers 5, 3 and 2024 come out in argument order and without zero padding.
    EXPECT_NE(std::u16string(text.Text()).find(u"5/3/2024"), std::u16string::npos);

    // The buffer is filled first so that the unknown id 402 has to clear it, not merely return 0.
    text.Assign(u"left over");
    EXPECT_EQ(FormatModuleMessage(&gstComponentDesc, 402, &text), 0);
    EXPECT_EQ(std::u16string(text.Text()), u"");
}

TEST(SetupGlue, ProtocolAnswersOfTheSetupBuild)
{
    EXPECT_EQ(Execution(4242, 0, 0), 0);
    // The language is a global shared by the whole process; without the restore, later tests would
    // run with 9.
    const INT_PTR nOld = gnVmLanguage;
    EXPECT_EQ(Execution(EXECUTION_SET_LANGUAGE, 9, 0), 1);
    EXPECT_EQ(gnVmLanguage, 9);
    gnVmLanguage = nOld;

    // Both pointers and both counts start non-zero, so the checks pass only if DeclareProxy really
    // writes all four.
    void *pFirst = &pFirst, *pSecond = &pSecond;
    WORD nFirst = 7, nSecond = 7;
    DeclareProxy(&pFirst, &nFirst, &pSecond, &nSecond);
    EXPECT_EQ(pFirst, nullptr);
    EXPECT_EQ(pSecond, nullptr);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);

    WCHAR sz[512] = {};
    STMessageTextRequest request = {0, 398, sz, 512, -5};
    const INT_PTR n = CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&request));
    EXPECT_GT(n, 0);
    // Since n is above 0, equality also proves that the initial -5 was overwritten.
    EXPECT_EQ(request.nResult, n);
    EXPECT_EQ(std::u16string(sz).substr(0, 9), u"Le centre");
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TYPE, 398), 0);
    STMessageTextRequest missing = {0, 402, sz, 512, -5};
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TEXT, reinterpret_cast<INT_PTR>(&missing)), 0);
    // A known message can have type 0, so an unknown one answers -1 to stay distinct.
    EXPECT_EQ(CommandeComposante(COMMANDE_GET_MESSAGE_TYPE, 402), -1);
    EXPECT_EQ(CommandeComposante(COMMANDE_SET_MESSAGE_CALLBACK, 0), 0);
    EXPECT_EQ(CommandeComposante(9, 0), 0);
}

class LoadComponentDllTest : public DeviceRootFixture {};

TEST_F(LoadComponentDllTest, PathChoiceAndFailureReport)
{
    ASSERT_EQ(mkdir(Host("Exe").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Host("Dll").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Host("Empty").c_str(), 0755), 0);
    // The file exists, so \Exe can be chosen, but its content makes the load itself fail.
    Put("Exe/mod.dll", "not a library");
    // The rows show the choice: the EXE folder wins if it holds the file, otherwise the DLL folder
    // is used without needing the file there, otherwise the bare name. A trailing backslash is not
    // doubled, and an empty folder counts as none.
    struct Row {
        const char16_t *dll;
        const char16_t *exe;
        const char *tried;
    };
    /* Every file is missing or no library, so each load fails and reports the path it tried. */
    const Row rows[] = {
        {u"\\Dll", u"\\Exe", "\\Exe\\mod.dll"},
        {nullptr, u"\\Exe\\", "\\Exe\\mod.dll"},
        {u"\\Dll", u"\\Empty", "\\Dll\\mod.dll"},
        {u"\\Dll\\", nullptr, "\\Dll\\mod.dll"},
        {nullptr, u"\\Empty", "mod.dll"},
        {u"", u"", "mod.dll"},
        {nullptr, nullptr, "mod.dll"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.tried);
        CXDllHolder holder = {reinterpret_cast<HMODULE>(1), &holder, &holder, &holder, &holder};
        holder.hModule = nullptr;
        CXError error;
        EXPECT_FALSE(LoadComponentDll(&holder, u"mod.dll", &error, row.dll, row.exe));
        EXPECT_EQ(holder.hModule, nullptr);
        // A failed load is reported through the system code and its text, while the component
        // error id stays 0.
        EXPECT_EQ(error.GetErrorId(), 0u);
        EXPECT_NE(error.GetSystemCode(), 0u);
        EXPECT_STRNE(Narrow(error.GetSystemText()).c_str(), "");
        std::string details = "DLL qui provoque le chargement : KPMSI\r\nDLL ? charger : mod.dll\r\nDLL charg?e : " +
                              std::string(row.tried);
        // The test is for null, not for empty: the row with two empty folders still expects both
        // lines, with nothing after the colon.
        if (row.dll)
            details += "\r\nChemin des DLL : " + Narrow(row.dll);
        if (row.exe)
            details += "\r\nChemin de l'EXE : " + Narrow(row.exe);
        /* Error 0 has no message text: the error object's own diagnostic for that comes first. */
        const std::string got = Narrow(error.GetDetailsText());
        // Without this guard a shorter text would make the subtraction wrap and substr throw.
        ASSERT_GE(got.size(), details.size());
        EXPECT_EQ(got.substr(got.size() - details.size()), details);
    }
}

TEST_F(LoadComponentDllTest, BindsWhatTheLibraryHasAndFreeZeroesAll)
{
    /* The setup library itself: component protocol entries but no proxy queries. */
    ASSERT_EQ(mkdir(Host("Exe").c_str(), 0755), 0);
    Put("Exe/KP180MSI.dll", ReadHost(KP_SETUP_LIBRARY));
    CXDllHolder holder = {};
    // The error object is optional: null is passed for it here.
    ASSERT_TRUE(LoadComponentDll(&holder, u"KP180MSI.dll", nullptr, nullptr, u"\\Exe"));
    EXPECT_NE(holder.hModule, nullptr);
    // An export the library lacks leaves its pointer null and does not fail the load.
    EXPECT_EQ(holder.pfnQueryProxy, nullptr);
    EXPECT_EQ(holder.pfnQueryProxyEx, nullptr);
    EXPECT_NE(holder.pfnDeclareProxy, nullptr);
    EXPECT_NE(holder.pfnCommandeComposante, nullptr);
    holder.Free();
    const CXDllHolder zero = {};
    // Comparing the bytes covers every field, including those not checked by name above.
    EXPECT_EQ(memcmp(&holder, &zero, sizeof holder), 0);
}

} // namespace
