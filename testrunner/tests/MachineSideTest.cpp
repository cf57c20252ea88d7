/*
 * The runner's test objects as the machine drives them during a run: a test body of the run
 * list names an element (TestElement), the element is created (event 10 hands out its group and
 * test), and the machine then calls that group and test only through the interfaces it was
 * handed, every slot of them (TestObjectSlots.h) and the life-cycle cases a program can make of
 * them: a test that destroys or runs again its own group, a group and a list grown while their
 * tests run, a test ended and then run, a test started twice.  Each run must answer, leave a
 * results document that Python reads, and draw no sanitizer report.
 */
#include "RunnerFixture.h"
#include "TestFunctions.h"
#include "TestObjectSlots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class MachineSideTest : public RunnerFixture {
public: /* the cases' rows drive the fixture from outside its tests */
    /* What the machine holds for the element's test: the group and test event 10 handed out. */
    struct STHeld {
        IXTestGroupObject *pGroup = nullptr;
        IXTestCaseObject *pTest = nullptr;
    };

    /* Runs list "L"; in its test's body the element "E" (tested by list "N", group "H", test
     * "U1") is named and created, and `drive` gets what event 10 handed out.  `inBody` runs in
     * the body of U1 or U2 (0x51, 0x52) the first time each runs.  The run's answer. */
    int Run(const std::function<void(STHeld &)> &drive,
            const std::function<void(STHeld &, uint64_t nId)> &inBody = nullptr)
    {
        Offer({"L", 0x10, 0, "", {{"G", 0x20, {{"T", 0x31}}}}, {}});
        Offer({"N", 0x40, 0, "", {{"H", 0x41, {{"U1", 0x51}, {"U2", 0x52}}}}, {}});
        m_context.listsForElements[u"E"] = u"N";
        STHeld held;
        std::vector<uint64_t> seen;
        m_context.onBlock = [&](uint64_t nId, DWORD dwEvent) {
            if (dwEvent != ZEVENT_TEST_BODY)
                return;
            for (uint64_t n : seen)
                if (n == nId)
                    return;
            seen.push_back(nId);
            if (nId == 0x31) {
                FakeCall call(&m_context);
                Args args;
                args.Text(u"E").Text(u"H.U1");
                pTestHandlerRows()[0].pfnHandler(nullptr, &call, args.Pointers());
                EXPECT_TRUE(call.errors.empty());
                IXTestRunnerEvents *pEvents = runner;
                CXError error(&gstComponentDesc);
                void *pTest = nullptr;
                ASSERT_EQ(pEvents->ResolveElement(u"E", &held.pGroup, &pTest, &error), 1);
                held.pTest = static_cast<IXTestCaseObject *>(pTest);
                ASSERT_TRUE(held.pGroup && held.pTest);
                drive(held);
            } else if (inBody) {
                inBody(held, nId);
            }
        };
        CXError error(&gstComponentDesc);
        return runner->RunTests(u"L", &m_context, &error);
    }

    /* The machine's way through a test: start it, run its body through its group, end it. */
    void StartRunEnd(STHeld &held)
    {
        held.pTest->Start(&m_context, 0);
        held.pGroup->RunTest(held.pTest, &m_context);
        held.pTest->End();
    }

    RecordingContext m_context{log};
};

TEST_F(MachineSideTest, EveryObjectEventTenHandsOutAnswersEverySlotDuringARun)
{
    STMachine m;
    const int nRun = Run([&](STHeld &held) {
        m.pGroup = held.pGroup;
        m.pTest = held.pTest;
        m.pList = held.pGroup->GetList();
        m.listName = std::u16string(u"N");
        m.CallEveryTable();
    });
    EXPECT_EQ(nRun, 1);
    EXPECT_EQ(Verdict("L"), "ok");
    EXPECT_EQ(m.context.refs, 0) << "the lists let go of the context the rows gave them";
}

TEST_F(MachineSideTest, LifeCyclesAProgramCanMakeOfTheObjectsItHolds)
{
    struct Case {
        const char *pszName;
        std::function<void(MachineSideTest &, STHeld &)> drive;
        std::function<void(MachineSideTest &, STHeld &, uint64_t)> inBody;
        size_t nU1Tests; /* Test elements of U1 in the document */
        size_t nU2Bodies;
    };
    const Case cases[] = {
        {"a test that destroys its group and list", [](MachineSideTest &t, STHeld &h) { t.StartRunEnd(h); },
         [](MachineSideTest &, STHeld &h, uint64_t nId) {
             if (nId != 0x51)
                 return;
             h.pGroup->Destroy();
             h.pGroup->GetList()->Destroy();
             h.pTest->Destroy();
         },
         1, 0},
        {"a test that runs its own group again", [](MachineSideTest &t, STHeld &h) { t.StartRunEnd(h); },
         [&](MachineSideTest &t, STHeld &h, uint64_t nId) {
             if (nId == 0x51)
                 h.pGroup->RunTest(nullptr, &t.m_context); /* U1 runs: only U2 runs inside it */
         },
         1, 1},
        {"a group and a list grown while their tests run",
         [](MachineSideTest &t, STHeld &h) { h.pGroup->RunTest(nullptr, &t.m_context); },
         [](MachineSideTest &, STHeld &h, uint64_t nId) {
             if (nId != 0x51)
                 return;
             for (int i = 0; i < 40; ++i) {
                 ASSERT_NE(h.pGroup->NewTest(), nullptr);
                 ASSERT_NE(h.pGroup->GetList()->NewGroup(), nullptr);
             }
         },
         1, 1},
        {"a test ended and then run",
         [](MachineSideTest &t, STHeld &h) {
             h.pTest->Start(&t.m_context, 0);
             h.pTest->End();
             t.StartRunEnd(h); /* its body finishes it again: one Test element still */
             h.pTest->RunBody(&t.m_context);
         },
         nullptr, 1, 0},
        {"a test ended before it started",
         [](MachineSideTest &t, STHeld &h) {
             h.pTest->End();
             t.StartRunEnd(h);
         },
         nullptr, 1, 0},
        {"a group run with no context given or held", [](MachineSideTest &, STHeld &h) { h.pGroup->RunTest(nullptr, nullptr); },
         nullptr, 0, 0},
        {"a test started twice",
         [](MachineSideTest &t, STHeld &h) {
             h.pTest->Start(&t.m_context, 0);
             h.pTest->StartWithGroupContext();
             t.StartRunEnd(h);
         },
         nullptr, 1, 0},
    };
    int nCase = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszName);
        /* Each case in a runner of its own, as the component's next start makes it. */
        if (nCase++ > 0) {
            CXTestRunner::Stop();
            ASSERT_EQ(CXTestRunner::Current(), nullptr);
            CXTestRunner::Create();
            runner = CXTestRunner::Current();
        }
        log.clear();
        const int nRun = Run([&](STHeld &h) { c.drive(*this, h); },
                             c.inBody ? std::function<void(STHeld &, uint64_t)>(
                                            [&](STHeld &h, uint64_t nId) { c.inBody(*this, h, nId); })
                                      : nullptr);
        EXPECT_EQ(nRun, 1);
        EXPECT_EQ(Verdict("L"), "ok");
        const std::string document = Document("L");
        size_t nU1 = 0;
        for (size_t at = document.find("<Nom>U1</Nom>"); at != std::string::npos;
             at = document.find("<Nom>U1</Nom>", at + 1))
            ++nU1;
        EXPECT_EQ(nU1, c.nU1Tests) << document;
        EXPECT_EQ(Count("block 52 1d000c last=1"), c.nU2Bodies);
        EXPECT_EQ(m_context.refs, 0);
    }
}

} // namespace
