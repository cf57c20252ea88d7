/*
 * The machine's launcher entries, called in this process as a launcher calls them: what the
 * report keeps of each argument, which module lists are refused, the end-of-initialisation
 * callback, the object factory behind VR_SetParam(1007, 0), and the run with its "KV7Wnd"
 * window held until the test releases it.
 */
#include "VmTestEnvironment.h"
#include "kpctl.h"
#include "kpvmreport.h"
#include "vmlauncher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The launcher-facing entries of the machine, reached through their exported names instead of an
// import library. The pointers stay null until Bind has filled them; the tests call them unchecked
// because SetUp asserts Bind first.
struct VrEntries {
    PFN_VR_RUN_RES_W RunRes = nullptr;
    PFN_VR_RUN_RES_CMD_W RunResCmd = nullptr;
    PFN_VR_LISTEDLL_W ListeDLL = nullptr;
    PFN_VR_LISTEKVL_W ListeKVL = nullptr;
    PFN_VR_DONNEKVL_W DonneKVL = nullptr;
    PFN_VR_DONNEREP_W DonneREP = nullptr;
    PFN_VR_DONNEFININIT DonneFinInit = nullptr;
    PFN_VR_SETPARAM SetParam = nullptr;

    bool Bind(HMODULE h)
    {
        bool ok = true;
        // The lambda deduces each field's own pointer type from the reference it gets, so one cast
        // serves every signature. Nothing checks that type against the real entry, so a changed
        // signature must be changed in the PFN type too. A missing entry leaves its pointer null
        // and clears ok, while the later ones are still looked up.
        auto bind = [&](auto &pfn, const char *pszEntry) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(GetProcAddressA(h, pszEntry));
            ok = ok && pfn != nullptr;
        };
        bind(RunRes, "VR_Run_Res_W");
        bind(RunResCmd, "VR_Run_Res_Cmd_W");
        bind(ListeDLL, "VR_ListeDLL_W");
        bind(ListeKVL, "VR_ListeKVL_W");
        bind(DonneKVL, "VR_DonneKVL_W");
        bind(DonneREP, "VR_DonneREP_W");
        bind(DonneFinInit, "VR_DonneFinInit");
        bind(SetParam, "VR_SetParam");
        return ok;
    }
};

class LauncherEntriesTest : public VmTest {
protected:
    // Static because the static helpers below use them without a fixture object. The bindings are
    // shared by the tests and refreshed in each SetUp.
    static KpVmLauncherControl L;
    static VrEntries Vr;

    void SetUp() override
    {
        // The base set-up comes first, since both binds take the module handle from Vm(). A failed
        // bind asserts, so no test body runs with null pointers.
        VmTest::SetUp();
        ASSERT_TRUE(L.BindLauncher(Vm().hVM));
        ASSERT_TRUE(Vr.Bind(Vm().hVM));
        // Each test begins without a script of its own and with an empty report. Tests that count
        // report lines, such as the four expected from VR_SetParam, depend on this.
        L.SetLaunchScript(nullptr);
        L.ClearLaunch();
    }

    void TearDown() override
    {
        // The release comes first, so that a hold still pending is let go before the script and
        // the report are cleared under it.
        L.ReleaseRun();
        L.SetLaunchScript(nullptr);
        L.ClearLaunch();
        VmTest::TearDown();
    }

    static std::vector<KpVmReportLine> Report()
    {
        // A null buffer asks only for the length. The one extra character leaves room for a
        // terminator, and resizing to the second answer drops it again.
        std::string text(L.GetLaunchReport(nullptr, 0) + 1, '\0');
        size_t cch = L.GetLaunchReport(&text[0], text.size());
        text.resize(cch);
        return KpVmParseReport(text);
    }

    /* The last line of one kind; fails the test when there is none. */
    static KpVmReportLine Last(const std::string &what)
    {
        // The report is fetched and parsed anew on each call, so the answer reflects the latest
        // entry call. The check is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value; an empty line is returned in its place.
        auto lines = KpVmReportLines(Report(), what);
        EXPECT_FALSE(lines.empty()) << "no " << what << " line in the report";
        return lines.empty() ? KpVmReportLine() : lines.back();
    }

    static STVmLaunchScript Script()
    {
        // Starts from the script in force, so a test changes only the fields it cares about and
        // hands the whole structure back through SetLaunchScript.
        STVmLaunchScript s{};
        L.GetLaunchScript(&s);
        return s;
    }

    /* Waits until the run has put up its window (or ended); false after ten seconds. */
    static bool WaitRunning(HWND *phwnd)
    {
        // 5000 polls of 2 ms make at least ten seconds. Any state but idle ends the wait at once,
        // so a run that ended without being seen running gives false without using up the time.
        for (int i = 0; i < 5000; ++i) {
            int n = L.GetRunState(phwnd);
            if (n != VMRUN_IDLE)
                return n == VMRUN_RUNNING;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

KpVmLauncherControl LauncherEntriesTest::L;
VrEntries LauncherEntriesTest::Vr;

/* This process's top-level windows of class "KV7Wnd".  The window table is shared by every
 * process on the device image, and other test programs run at the same time. */
std::vector<HWND> OwnRunWindows()
{
    // The first call only counts. The 16 spare entries absorb windows that other programs open
    // before the second call.
    std::vector<KPCTL_WINDOWINFO> all(KpCtl_GetTopLevelWindows(nullptr, 0) + 16);
    // The vector shrinks to what was delivered, so no blank entry is examined. The min keeps it
    // from growing with blank entries should the second answer exceed the buffer.
    all.resize(std::min(all.size(), KpCtl_GetTopLevelWindows(all.data(), all.size())));
    std::vector<HWND> own;
    // Both tests are needed: the class alone would also match the run window of another test
    // program.
    for (const KPCTL_WINDOWINFO &w : all)
        if (w.dwProcessId == GetCurrentProcessId() && std::u16string(w.szClass) == u"KV7Wnd")
            own.push_back(w.hwnd);
    return own;
}

/* Module lists, built field by field. */
class ListBuilder {
public:
    // Writes the header: the marker without its terminating zero, the version, then a 16-bit 1.
    // With the default marker that is 14 + 2 + 2 = 18 bytes.
    explicit ListBuilder(uint16_t wVersion, const char *pszMarker = "***VRL list***")
    {
        m_b.insert(m_b.end(), pszMarker, pszMarker + strlen(pszMarker));
        U16(wVersion);
        U16(1);
    }
    ListBuilder &U8(uint8_t v)
    {
        m_b.push_back(v);
        return *this;
    }
    ListBuilder &U16(uint16_t v)
    {
        // Low byte first: 0x5901 is stored as 01 59.
        m_b.push_back(static_cast<uint8_t>(v));
        m_b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    ListBuilder &I32(int32_t v)
    {
        // The value is made unsigned before shifting, so negative numbers give their plain bit
        // pattern: -1 becomes four bytes of FF, low byte first.
        for (int i = 0; i < 4; ++i)
            m_b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    ListBuilder &Name(const char *psz)
    {
        // The + 1 copies the terminating zero as well, unlike the marker in the constructor. A
        // case that needs an unterminated name writes its letters with U8.
        m_b.insert(m_b.end(), psz, psz + strlen(psz) + 1);
        return *this;
    }
    /* flags, name, number twice, then nExtra i32 */
    ListBuilder &Record(uint8_t bFlags, const char *pszName, uint16_t wNumber, int nExtra)
    {
        // Both numbers get the same value here, so a test that must tell them apart writes the
        // fields one by one.
        U8(bFlags).Name(pszName).U16(wNumber).U16(wNumber);
        // The extras count downwards, -1 then -2, so two of them in one record differ.
        for (int i = 0; i < nExtra; ++i)
            I32(-1 - i);
        return *this;
    }
    ListBuilder &Cut(size_t n)
    {
        // Takes n bytes off the end. n must not exceed the bytes written so far, because the
        // unsigned subtraction would wrap to a huge size.
        m_b.resize(m_b.size() - n);
        return *this;
    }
    // Returns a copy, so the bytes outlive the temporary builder that the chained calls work on.
    std::vector<uint8_t> Bytes() const { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

struct ListCase {
    const char *pszName;
    std::vector<uint8_t> bytes;
    BOOL bExpected;
    const char *pszReason; /* part of the refusal's reason, or the module count when accepted */
};

TEST_F(LauncherEntriesTest, ModuleListsAreCheckedWithinTheirSize)
{
    // The version decides how many 32-bit values follow a record's numbers: none for 0x5800, one
    // for 0x5801 and 0x5900, two for 0x5901. In the last row a 0x5901 record carries none, so only
    // the end flag's single byte is left where eight are needed. The end flags used, 0x80 and
    // 0xFF, have the top bit set; the record flags do not.
    const ListCase cases[] = {
        {"one record of 0x5901", ListBuilder(0x5901).Record(0x27, "kp180vm.dll", 0, 2).U8(0x80).Bytes(), TRUE, "1"},
        {"0x5800 has no i32", ListBuilder(0x5800).Record(1, "a.dll", 3, 0).Record(5, "b.dll", 4, 0).U8(0x80).Bytes(),
         TRUE, "2"},
        {"0x5801 has one i32", ListBuilder(0x5801).Record(1, "a.dll", 3, 1).U8(0x80).Bytes(), TRUE, "1"},
        {"0x5900 has one i32", ListBuilder(0x5900).Record(1, "a.dll", 3, 1).U8(0x80).Bytes(), TRUE, "1"},
        {"end flag first", ListBuilder(0x5901).U8(0xFF).Bytes(), TRUE, "0"},
        {"slot tail after the end", ListBuilder(0x5901).U8(0x80).U8(0xAA).U8(0x00).Bytes(), TRUE, "0"},
        {"no marker", ListBuilder(0x5901, "***VRL lisT***").U8(0x80).Bytes(), FALSE, "marker"},
        {"header cut", ListBuilder(0x5901).Cut(1).Bytes(), FALSE, "header"},
        {"version below", ListBuilder(0x57FF).U8(0x80).Bytes(), FALSE, "version"},
        {"version above", ListBuilder(0x5902).U8(0x80).Bytes(), FALSE, "version"},
        {"no end flag", ListBuilder(0x5901).Record(1, "a.dll", 3, 2).Bytes(), FALSE, "end flag"},
        {"header only", ListBuilder(0x5901).Bytes(), FALSE, "end flag"},
        {"name without zero", ListBuilder(0x5901).U8(1).U8('a').U8('b').Bytes(), FALSE, "zero"},
        {"numbers cut", ListBuilder(0x5901).U8(1).Name("a.dll").U16(3).U8(0).Bytes(), FALSE, "module numbers"},
        {"i32 cut", ListBuilder(0x5901).Record(1, "a.dll", 3, 2).Cut(1).Bytes(), FALSE, "32-bit"},
        {"0x5800 read as 0x5901 would be", ListBuilder(0x5901).Record(1, "a.dll", 3, 0).U8(0x80).Bytes(), FALSE,
         "32-bit"},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.pszName);
        /* An allocation of exactly the list's size: a read past it is caught by the sanitizer. */
        std::unique_ptr<BYTE[]> bytes(new BYTE[c.bytes.size()]);
        memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
        // The first field points back at the block itself here and is null in the other tests; a
        // list is accepted with either.
        STVmByteBlock block{&block, bytes.get(), static_cast<DWORD>(c.bytes.size())};
        EXPECT_EQ(Vr.ListeDLL(&block, u"\\Windows"), c.bExpected);
        // The report is not cleared between rows, so the last line is the one this call added.
        KpVmReportLine line = Last("VR_ListeDLL_W");
        EXPECT_EQ(line.Get("list"), KpVmHex(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(line.Get("size"), std::to_string(c.bytes.size()));
        EXPECT_EQ(line.Get("dir"), "\\Windows");
        EXPECT_EQ(line.Get("answer"), c.bExpected ? "1" : "0");
        // Accepted rows compare the module count exactly. Refused rows only look for a fragment,
        // so the rest of the reason may be reworded.
        if (c.bExpected)
            EXPECT_EQ(line.Get("modules"), c.pszReason);
        else
            EXPECT_NE(line.Get("reason").find(c.pszReason), std::string::npos) << line.Get("reason");
    }
}

/* Every proper prefix of a readable list stops before its end flag: each one is refused, and
 * none is read past (each lives in an allocation of exactly its size). */
TEST_F(LauncherEntriesTest, EveryCutOfAReadableListIsRefused)
{
    for (uint16_t wVersion : {0x5800, 0x5900, 0x5901}) {
        // Each comparison adds 0 or 1, which gives 0, 1 and 2 extras for 0x5800, 0x5900 and
        // 0x5901. A wrong count here would make even the full list unreadable.
        int nExtra = (wVersion > 0x5800) + (wVersion > 0x5900);
        std::vector<uint8_t> list =
            ListBuilder(wVersion).Record(0x27, "kp180vm.dll", 0, nExtra).Record(1, "b.dll", 9, nExtra).U8(0x80).Bytes();
        // Starts at 1 because a size of zero counts as an empty list and is accepted. The last
        // round is the whole list: for 0x5800 that is 18 + 17 + 11 + 1 = 47 bytes, so 46 cuts are
        // refused and one list is accepted.
        for (size_t cb = 1; cb <= list.size(); ++cb) {
            SCOPED_TRACE(testing::Message() << "version " << std::hex << wVersion << std::dec << ", " << cb << " bytes");
            std::unique_ptr<BYTE[]> bytes(new BYTE[cb]);
            memcpy(bytes.get(), list.data(), cb);
            STVmByteBlock block{nullptr, bytes.get(), static_cast<DWORD>(cb)};
            // The comparison yields 0 or 1, so the entry has to answer exactly 1 for the full
            // list, not just something nonzero.
            EXPECT_EQ(Vr.ListeDLL(&block, nullptr), cb == list.size());
        }
    }
}

TEST_F(LauncherEntriesTest, ModuleRecordsAreReportedAsRead)
{
    // Written field by field because Record would repeat one number; the second module needs 1 and
    // 2 to show that the report keeps the two apart and in order.
    std::vector<uint8_t> list = ListBuilder(0x5901)
                                    .U8(0x27).Name("kp180vm.dll").U16(0).U16(0).I32(-1).I32(-1)
                                    .U8(0x05).Name("kp180obj\xe9.dll").U16(1).U16(2).I32(2458).I32(1)
                                    .U8(0x80)
                                    .Bytes();
    STVmByteBlock block{nullptr, list.data(), static_cast<DWORD>(list.size())};
    ASSERT_TRUE(Vr.ListeDLL(&block, nullptr));
    EXPECT_EQ(Last("VR_ListeDLL_W").Get("dir"), "null");
    EXPECT_EQ(Last("VR_ListeDLL_W").Get("version"), "0x5901");
    auto modules = KpVmReportLines(Report(), "module");
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].Get("flags"), "0x27");
    EXPECT_EQ(modules[0].Get("name"), "kp180vm.dll");
    EXPECT_EQ(modules[0].Get("extra1"), "-1");
    // The name's single byte 0xE9 is read as the letter U+00E9 and appears in the report in its
    // encoded form, not as the raw byte.
    EXPECT_EQ(modules[1].Get("name"), KpVmUtf8(u"kp180obj\u00e9.dll"));
    EXPECT_EQ(modules[1].Get("number"), "1");
    EXPECT_EQ(modules[1].Get("second"), "2");
    EXPECT_EQ(modules[1].Get("extra1"), "2458");
    EXPECT_EQ(modules[1].Get("extra2"), "1");
}

TEST_F(LauncherEntriesTest, EmptyListsAreAcceptedUnlessScriptedAndBadBlocksRefused)
{
    // A null block and a block of size zero both count as an empty list.
    EXPECT_TRUE(Vr.ListeDLL(nullptr, nullptr));
    EXPECT_EQ(Last("VR_ListeDLL_W").Get("list"), "null");
    STVmByteBlock empty{nullptr, nullptr, 0};
    EXPECT_TRUE(Vr.ListeDLL(&empty, nullptr));

    // A size with no bytes behind it is a bad block, not an empty one, and both list entries
    // refuse it.
    STVmByteBlock noBytes{nullptr, nullptr, 20};
    EXPECT_FALSE(Vr.ListeDLL(&noBytes, nullptr));
    EXPECT_FALSE(Vr.ListeKVL(&noBytes, nullptr));
    /* The size alone is absurd: refused without touching the (too short) bytes. */
    BYTE one = 0;
    STVmByteBlock huge{nullptr, &one, 0x7FFFFFFF};
    EXPECT_FALSE(Vr.ListeDLL(&huge, nullptr));
    EXPECT_EQ(Last("VR_ListeDLL_W").Get("list"), "too-large");

    STVmLaunchScript s = Script();
    // The null list accepted at the start of this test is now refused, so the refusal can only
    // come from the script, as the reason confirms.
    s.bRefuseModuleList = TRUE;
    L.SetLaunchScript(&s);
    EXPECT_FALSE(Vr.ListeDLL(nullptr, nullptr));
    EXPECT_EQ(Last("VR_ListeDLL_W").Get("reason"), "refused by the script");
}

TEST_F(LauncherEntriesTest, HandOverArgumentsAreCopiedIntoTheReport)
{
    // The zero in the middle and the FF at the end show that the blob is copied by its size of
    // five bytes and not as a string.
    const BYTE blob[] = {1, 2, 3, 0, 0xFF};
    STVmByteBlock block{nullptr, blob, sizeof blob};
    EXPECT_TRUE(Vr.ListeKVL(&block, u"\\Program Files\\App"));
    KpVmReportLine kvl = Last("VR_ListeKVL_W");
    EXPECT_EQ(kvl.Get("blob"), "hex:01020300ff");
    EXPECT_EQ(kvl.Get("dir"), "\\Program Files\\App");

    /* Every kind of unit the report escapes or encodes: quotes, backslashes, controls, a letter
     * outside ASCII, a pair of surrogates and a lone one. */
    EXPECT_EQ(Vr.DonneREP(u"\\My Documents\\\"x\"\r\n\t\x01 k=v \u00e9\U0001F600\xd800"), 1);
    EXPECT_EQ(Last("VR_DonneREP_W").Get("paths"),
              "\\My Documents\\\"x\"\r\n\t\x01 k=v \u00e9\xf0\x9f\x98\x80\xed\xa0\x80");

    // A program path that cannot be opened does not fail the call: the answer is still true, and
    // only the peek field tells.
    EXPECT_TRUE(Vr.DonneKVL(u"\\no\\such\\file.exe", 147968));
    KpVmReportLine kvl2 = Last("VR_DonneKVL_W");
    EXPECT_EQ(kvl2.Get("path"), "\\no\\such\\file.exe");
    EXPECT_EQ(kvl2.Get("offset"), "147968");
    EXPECT_EQ(kvl2.Get("peek"), "unreadable");

    STVmLaunchScript s = Script();
    // The block was accepted above, so its refusal now comes from the script. A refused call still
    // records its arguments, as the path field shows.
    s.bRefuseExternal = TRUE;
    s.bRefuseProgram = TRUE;
    L.SetLaunchScript(&s);
    EXPECT_FALSE(Vr.ListeKVL(&block, nullptr));
    EXPECT_FALSE(Vr.DonneKVL(nullptr, 0));
    EXPECT_EQ(Last("VR_DonneKVL_W").Get("path"), "null");
}

TEST_F(LauncherEntriesTest, ProgramLibraryIsReadBackAtItsOffset)
{
    // The process id keeps test programs that run at the same time from using one file. The name
    // is plain ASCII, so widening it character by character is exact.
    std::string ascii = "\\VmTests\\peek" + std::to_string(GetCurrentProcessId()) + ".bin";
    std::u16string path(ascii.begin(), ascii.end());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<BYTE> data(200);
    // Each byte holds its own offset, so the peeked bytes show where they were read. 200 bytes
    // stay below 256, so no value repeats.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i);
    DWORD cb = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &cb, nullptr));
    // The file was opened without sharing, so it must be closed before the entry can open it to
    // read.
    CloseHandle(h);

    // The peek holds at most 64 bytes: offset 100 gives bytes 100 to 163, offset 190 only the 10
    // that remain, and offset 1000, past the end, an empty "hex:". The answer is true in all three
    // cases.
    EXPECT_TRUE(Vr.DonneKVL(path.c_str(), 100));
    EXPECT_EQ(Last("VR_DonneKVL_W").Get("peek"), KpVmHex(data.data() + 100, 64));
    EXPECT_TRUE(Vr.DonneKVL(path.c_str(), 190));
    EXPECT_EQ(Last("VR_DonneKVL_W").Get("peek"), KpVmHex(data.data() + 190, 10));
    EXPECT_TRUE(Vr.DonneKVL(path.c_str(), 1000));
    EXPECT_EQ(Last("VR_DonneKVL_W").Get("peek"), "hex:");
    DeleteFileW(path.c_str());
}

TEST_F(LauncherEntriesTest, SetParamAnswersTheFactoryFor1007Only)
{
    INT_PTR factory = nService(VMSERVICE_OBJECT_FACTORY);
    ASSERT_NE(factory, 0);
    // The factory is handed out only when the code and the zero value both match; the same code
    // with 1 answers 0.
    EXPECT_EQ(Vr.SetParam(VMPARAM_OBJECT_FACTORY, 0), factory);
    EXPECT_EQ(Vr.SetParam(VMPARAM_OBJECT_FACTORY, 1), 0);
    EXPECT_EQ(Vr.SetParam(VMPARAM_DESCRIPTION_WORD, 18), 0);
    EXPECT_EQ(Vr.SetParam(VMPARAM_END, 0), 0);
    auto lines = KpVmReportLines(Report(), "VR_SetParam");
    // Each call leaves one line, answered or not, in call order, so index 2 is the call with value
    // 18.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Get("answer"), "factory");
    EXPECT_EQ(lines[2].Get("code"), "1028");
    EXPECT_EQ(lines[2].Get("value"), "18");
    EXPECT_EQ(lines[3].Get("code"), "1012");
}

/* The launcher's side of the end-of-initialisation callback. */
struct InitDoneSeen {
    int nCalls = 0;
    void *pObject = nullptr;
    DWORD dwFlag = 0xFFFF;
};

void OnInitDone(void *pObject, DWORD dwFlag)
{
    // The object pointer is the address the test gave to VR_DonneFinInit, so that structure must
    // live until the last callback. The pointer is stored as well, to let the test check that it
    // was passed through unchanged.
    auto *p = static_cast<InitDoneSeen *>(pObject);
    p->nCalls++;
    p->pObject = pObject;
    p->dwFlag = dwFlag;
}

TEST_F(LauncherEntriesTest, RunHoldsItsWindowUntilReleased)
{
    InitDoneSeen seen;
    // Declaring the callback must not fire it here: under the script used, it waits for the run.
    Vr.DonneFinInit(OnInitDone, &seen);
    EXPECT_EQ(seen.nCalls, 0) << "fired before the run";
    STVmLaunchScript s = Script();
    s.nExitCode = 3;
    s.bHold = TRUE;
    s.dwInitDoneFlag = 1;
    L.SetLaunchScript(&s);

    // The runner thread writes these two, so they are declared before it starts and read only
    // after the join.
    BOOL bAnswer = FALSE;
    INT nExit = 77;
    STVmRunCommand run{u"/a \"b c\"", -1, 0};
    std::thread runner([&] { bAnswer = Vr.RunResCmd(VMRUN_MODE_LAUNCHER, u"Appli.KPP", &run, &nExit); });
    HWND hwnd = nullptr;
    bool bRunning = WaitRunning(&hwnd);
    // The checks inside this block are EXPECTs on purpose. An ASSERT would return while the thread
    // is still joinable, and destroying such a thread ends the process; bRunning itself is
    // therefore asserted only after the join.
    if (bRunning) {
        // Read while the runner is still inside the entry: the callback has to come before the run
        // is seen as running.
        EXPECT_EQ(seen.nCalls, 1);
        EXPECT_EQ(seen.pObject, &seen);
        EXPECT_EQ(seen.dwFlag, 1u);
        EXPECT_EQ(OwnRunWindows(), std::vector<HWND>{hwnd});
        WCHAR szClass[16] = {};
        GetClassNameW(hwnd, szClass, 16);
        EXPECT_EQ(std::u16string(szClass), u"KV7Wnd");
        EXPECT_TRUE(IsWindowVisible(hwnd));
        WCHAR szText[32] = {};
        GetWindowTextW(hwnd, szText, 32);
        EXPECT_EQ(std::u16string(szText), u"Appli.KPP");
        EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
        DWORD dwPid = 0;
        GetWindowThreadProcessId(hwnd, &dwPid);
        EXPECT_EQ(dwPid, GetCurrentProcessId());
        EXPECT_EQ(Last("window").Get("visible"), "1");
    }
    // Must come before the join, which would otherwise wait until the hold timed out.
    L.ReleaseRun();
    runner.join();
    ASSERT_TRUE(bRunning);
    EXPECT_TRUE(bAnswer);
    EXPECT_EQ(nExit, 3);
    // The window has to be gone by the time the entry returns.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(L.GetRunState(nullptr), VMRUN_ENDED);

    KpVmReportLine entry = Last("VR_Run_Res_Cmd_W");
    EXPECT_EQ(entry.Get("mode"), "5");
    EXPECT_EQ(entry.Get("project"), "Appli.KPP");
    EXPECT_EQ(entry.Get("command"), "/a \"b c\"");
    EXPECT_EQ(entry.Get("minus_one"), "-1");
    EXPECT_EQ(entry.Get("zero"), "0");
    EXPECT_EQ(Last("run-end").Get("hold"), "released");
    EXPECT_EQ(Last("run-end").Get("exit_code"), "3");
    EXPECT_EQ(Last("init-done").Get("when"), "run");
}

struct RunCase {
    const char *pszName;
    BOOL bRunAnswer;
    int nWindow;
    int nInitDone;
    int nExpectedCalls;   /* callback calls once the run is over */
    const char *pszVisible; /* the window line's visible field, or "" for no line */
};

TEST_F(LauncherEntriesTest, RunFollowsTheScript)
{
    // A refused run still shows its window and fires the callback; only its answer and the exit
    // code differ. In the last row the callback fires on declaration, so the expected call is
    // already made before the run starts.
    const RunCase cases[] = {
        {"defaults", TRUE, VMWINDOW_VISIBLE, VMINITDONE_AT_RUN, 1, "1"},
        {"refused run", FALSE, VMWINDOW_VISIBLE, VMINITDONE_AT_RUN, 1, "1"},
        {"hidden window", TRUE, VMWINDOW_HIDDEN, VMINITDONE_NEVER, 0, "0"},
        {"no window", TRUE, VMWINDOW_NONE, VMINITDONE_AT_DECLARE, 1, ""},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.pszName);
        // Clearing per row leaves at most one window line to count. Every script field that one
        // row changes is set again by the next, so nothing carries over.
        L.ClearLaunch();
        STVmLaunchScript s = Script();
        s.bRunAnswer = c.bRunAnswer;
        s.nExitCode = -7;
        s.nWindow = c.nWindow;
        s.nInitDone = c.nInitDone;
        // The script must be in force before the callback is declared, because the
        // VMINITDONE_AT_DECLARE row fires inside that very call.
        L.SetLaunchScript(&s);
        InitDoneSeen seen;
        Vr.DonneFinInit(OnInitDone, &seen);
        // The starting 5 must survive a refused run, while an accepted one overwrites it with -7.
        INT nExit = 5;
        EXPECT_EQ(Vr.RunRes(VMRUN_MODE_LAUNCHER, u"P.KPP", u"", &nExit), c.bRunAnswer);
        EXPECT_EQ(nExit, c.bRunAnswer ? -7 : 5) << "the exit code is stored only for a run that ran";
        EXPECT_EQ(seen.nCalls, c.nExpectedCalls);
        auto windows = KpVmReportLines(Report(), "window");
        if (*c.pszVisible) {
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_EQ(windows[0].Get("visible"), c.pszVisible);
            EXPECT_EQ(windows[0].Get("class"), "KV7Wnd");
        } else {
            EXPECT_TRUE(windows.empty());
        }
        EXPECT_EQ(Last("VR_Run_Res_W").Get("command"), "");
        EXPECT_EQ(Last("run-end").Get("hold"), "none");
        EXPECT_TRUE(OwnRunWindows().empty());
    }
}

TEST_F(LauncherEntriesTest, InitDoneFiresOnDemandAndNullArgumentsAreRecorded)
{
    // This holds only if a callback declared by an earlier test has been forgotten.
    EXPECT_FALSE(L.FireInitDone(0)) << "no callback given yet";
    InitDoneSeen seen;
    Vr.DonneFinInit(OnInitDone, &seen);
    EXPECT_TRUE(L.FireInitDone(9));
    EXPECT_EQ(seen.dwFlag, 9u);
    EXPECT_EQ(Last("init-done").Get("when"), "test");

    // A null callback replaces the earlier one. The run below still writes its init-done line,
    // with the callback recorded as null.
    Vr.DonneFinInit(nullptr, nullptr);
    EXPECT_EQ(Last("VR_DonneFinInit").Get("callback"), "null");
    STVmLaunchScript s = Script();
    s.nWindow = VMWINDOW_NONE;
    L.SetLaunchScript(&s);
    // Null project, command and exit code pointers are all allowed: the run succeeds and each is
    // recorded as null.
    EXPECT_TRUE(Vr.RunResCmd(VMRUN_MODE_LAUNCHER, nullptr, nullptr, nullptr));
    KpVmReportLine entry = Last("VR_Run_Res_Cmd_W");
    EXPECT_EQ(entry.Get("project"), "null");
    EXPECT_EQ(entry.Get("run"), "null");
    EXPECT_EQ(entry.Get("exit_code_out"), "null");
    EXPECT_EQ(Last("init-done").Get("callback"), "null");
}

TEST_F(LauncherEntriesTest, HoldEndsByItselfAfterItsTimeout)
{
    // The run happens on the test's own thread and nobody releases it, so only the timeout can end
    // the hold. It works without a window.
    STVmLaunchScript s = Script();
    s.bHold = TRUE;
    s.dwHoldTimeoutMs = 50;
    s.nWindow = VMWINDOW_NONE;
    L.SetLaunchScript(&s);
    INT nExit = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(Vr.RunRes(VMRUN_MODE_LAUNCHER, u"P", u"", &nExit));
    // Only a lower bound is checked, so a slow machine cannot fail it; 40 instead of 50 leaves
    // room for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    EXPECT_EQ(Last("run-end").Get("hold"), "timeout");
}

TEST_F(LauncherEntriesTest, UncalledEntriesAreExportedAndRecorded)
{
    // These entries are called without arguments. Each must answer 0 and add a line under its own
    // name as the last of the whole report.
    for (const char *pszEntry : {"VR_Run_Service_W", "VR_Run_Service_Cmd_W", "VR_Term_Service", "VR_TestEx_W",
                                 "VR_CheminDLL_W", "VR_DonneQRM_W", "VR_InitGoRequete"}) {
        SCOPED_TRACE(pszEntry);
        auto pfn = reinterpret_cast<PFN_VR_UNCALLED>(GetProcAddressA(Vm().hVM, pszEntry));
        ASSERT_NE(pfn, nullptr);
        EXPECT_EQ(pfn(), 0);
        EXPECT_EQ(Report().back().what, pszEntry);
    }
}

TEST_F(LauncherEntriesTest, VersionBlockCarriesTheFrameworkCode)
{
    WCHAR szPath[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(Vm().hVM, szPath, MAX_PATH), 0u);
    DWORD dwHandle = 0;
    DWORD cb = GetFileVersionInfoSizeW(szPath, &dwHandle);
    ASSERT_GT(cb, 0u);
    std::vector<BYTE> block(cb);
    ASSERT_TRUE(GetFileVersionInfoW(szPath, 0, cb, block.data()));
    void *pv = nullptr;
    UINT cbValue = 0;
    // pv points into block, so the buffer must stay alive and unchanged while the value is read.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &pv, &cbValue));
    ASSERT_GE(cbValue, 4u);
    const BYTE *pb = static_cast<const BYTE *>(pv);
    // The two words are put together byte by byte, low byte first, which needs no alignment. They
    // are the same pair that names the string table 040C04E4 in the next query.
    EXPECT_EQ(pb[0] | (pb[1] << 8), 0x040C);
    EXPECT_EQ(pb[2] | (pb[3] << 8), 0x04E4);
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040C04E4\\VersionVI", &pv, &cbValue));
    EXPECT_EQ(std::u16string(static_cast<const WCHAR *>(pv)), u"06F180036f");
}

} // namespace
