/*
 * The fixture of the test-runner tests: the stand-in machine bound in-process (its factory serves
 * "VMData" and module 8), message texts "m<number>" through the machine's message callback, a
 * results base directory inside the test's device folder, and a runner made as the component
 * object's start makes it and dropped as its release does.
 */
#ifndef KP_TESTRUNNER_TESTS_RUNNERFIXTURE_H
#define KP_TESTRUNNER_TESTS_RUNNERFIXTURE_H

#include "FileFixture.h"
#include "MessageText.h"
#include "RunFixtures.h"
#include "TestRunner.h"
#include "TestRunnerDesc.h"
#include "kpvmtest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class RunnerFixture : public FileFixture {
protected:
    static void SetUpTestSuite()
    {
        VmFixture::SetUpTestSuite();
        ASSERT_TRUE(Vm().BindMessages());
        ASSERT_TRUE(Data().BindTest(Vm().hVM));
        ASSERT_TRUE(Data().BindData(Vm().hVM));
    }

    static KpVmTestControl &Data()
    {
        static KpVmTestControl s_control;
        return s_control;
    }

    void SetUp() override
    {
        FileFixture::SetUp();
        Data().ClearTestObjects();
        Data().ClearTestData();
        Vm().ClearMessageTexts();
        /* Messages without inserts have none; numbers are inserted as numbers: 540000's argument (4983), 540001's count (5015) and
         * the count of leftover answers (5064). */
        for (DWORD id : {4983u, 5015u, 5016u, 5017u, 5064u, 5065u, 5066u, 5662u, 5934u, 6040u, 6757u, 6967u, 28126u}) {
            const bool bNumber = id == 4983 || id == 5015 || id == 5064;
            const bool bNone = id == 5065 || id == 5662 || id == 6040 || id == 6757;
            const std::u16string text = u"m" + Utf16(std::to_string(id)) + (bNumber ? u" %1!x!" : bNone ? u"" : u" %1");
            Vm().SetMessageText(id, text.c_str());
        }
        SetMessageCallback(Vm().GetMessageCallback());
        gTestSettings = STTestSettings();
        gTestSettings.baseDirectory.Assign(Dev(u"res").c_str());
        CXTestRunner::Create();
        runner = CXTestRunner::Current();
        ASSERT_NE(runner, nullptr);
        PilotCalls(TRUE);
    }

    void TearDown() override
    {
        CXTestRunner::Stop();
        EXPECT_EQ(CXTestRunner::Current(), nullptr) << "the runner outlived its last reference";
        Data().ClearTestData();
        SetMessageCallback(nullptr);
        gTestSettings = STTestSettings();
        FileFixture::TearDown();
    }

    static std::u16string Utf16(const std::string &text) { return std::u16string(text.begin(), text.end()); }

    /* Registers a list's block under its name as designation and as file name. */
    static void Offer(const ListShape &shape)
    {
        const std::vector<uint8_t> bytes = ListBlock(shape);
        const std::u16string name = Utf16(shape.name);
        Data().AddTestBlock(name.c_str(), name.c_str(), bytes.data(), DWORD(bytes.size()));
    }

    /* A run record of that mode, selection and list to run, applied. */
    void Record(DWORD dwMode, const std::u16string &selection = u"", const std::u16string &listToRun = u"",
                const std::u16string &resultsPath = u"")
    {
        std::unique_ptr<CXRunParams> params(new CXRunParams());
        params->m_dwRunMode = dwMode;
        params->m_selection.Assign(selection.c_str());
        params->m_listToRun.Assign(listToRun.c_str());
        params->m_resultsPath.Assign(resultsPath.c_str());
        params->m_baseDirectory.Assign(Dev(u"res").c_str());
        runner->UseRunParams(std::move(params), dwMode == RUN_MODE_LIST && !listToRun.empty());
    }

    /* FinPilotX calls counted by module 8 (the one in \Windows). */
    static long PilotCalls(BOOL bReset = FALSE)
    {
        HMODULE h = LoadLibraryW(PILOT_MODULE_PATH);
        if (!h)
            return -1;
        auto pfn = reinterpret_cast<PFN_KPSTD_PILOTCALLS>(
            reinterpret_cast<void (*)()>(GetProcAddressW(h, u"KpStd_PilotCalls")));
        const long n = pfn ? pfn(bReset) : -1;
        FreeLibrary(h);
        return n;
    }

    /* The results document of a list, decoded (non-ASCII as '?'). */
    std::string Document(const std::string &list) const
    {
        const std::u16string text = FromUtf16Le(Get(("res/" + list + "/" + list + ".kxres").c_str()));
        std::string out;
        for (char16_t c : text)
            out += c < 0x80 ? char(c) : '?';
        return out;
    }

    std::string Verdict(const std::string &list) const
    {
        return PythonVerdict(Host(("res/" + list + "/" + list + ".kxres").c_str()));
    }

    /* The log lines from the first one starting with `from`. */
    std::vector<std::string> LogFrom(const std::string &from) const
    {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(from, 0) == 0)
                return std::vector<std::string>(log.begin() + long(i), log.end());
        return {};
    }

    size_t Count(const std::string &line) const
    {
        size_t n = 0;
        for (const std::string &entry : log)
            n += entry == line ? 1 : 0;
        return n;
    }

    CXTestRunner *runner = nullptr;
    std::vector<std::string> log;
};

#endif /* KP_TESTRUNNER_TESTS_RUNNERFIXTURE_H */
