/*
 * The SyncData exchange through the provider's entry bodies: command streams in, packets out.
 * Operation 7 answers nothing and yields 0, so each {select 7, p}{execute} group shows up as
 * its parameter alone: the probe for parsing, slicing and the "more" word.  A test operation
 * put in the table shows suspension and resumption.
 */
#include "FakeContext.h"
#include "SyncSession.h"
#include "SyncTypeList.h"

#include <gtest/gtest.h>

using namespace kpsynctest;

namespace {

class SyncDataHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        UsePrivateDeviceRoot();
        KpCtl_ResetRegistry();
        IReplObjHandler *pHandler = nullptr;
        ASSERT_TRUE(bSyncInitObjType(u"Contacts", &pHandler, 0));
        pHandler->Release();
    }
    void TearDown() override
    {
        SetSyncOperationTable(nullptr);
        bSyncInitObjType(nullptr, nullptr, 0);
    }
    Session m_session;
};

struct StreamCase {
    const char *pszWhat;
    Bytes stream;
    std::vector<Bytes> packets;
};

Bytes P(std::initializer_list<uint8_t> l) { return Bytes(l); }

} // namespace

TEST_F(SyncDataHandlerTest, ParsesStreamsIntoPackets)
{
    const StreamCase kaCases[] = {
        {"select and execute", Stream().Select(7, 0x11223344).ExecuteEnd().bytes(),
         {P({0, 0, 0x44, 0x33, 0x22, 0x11})}},
        {"6 then 5 runs once", Stream().Select(7, 9).Execute().ExecuteEnd().bytes(), {P({0, 0, 9, 0, 0, 0})}},
        {"6, 6, 5 runs twice", Stream().Select(7, 9).Execute().Execute().ExecuteEnd().bytes(),
         {P({0, 0, 9, 0, 0, 0, 9, 0, 0, 0})}},
        {"unknown opcode skipped", Stream().Select(7, 9).U16(0x99).U16(77).ExecuteEnd().bytes(),
         {P({0, 0, 9, 0, 0, 0})}},
        {"two groups", Stream().Select(7, 1).ExecuteEnd().Select(7, 2).ExecuteEnd().bytes(),
         {P({0, 0, 1, 0, 0, 0, 2, 0, 0, 0})}},
        {"names, framed and 8-bit", Stream().Select(7, 3).U16(1).Framed("Clients").Ansi("Id").U16(2).U32(8)
                                        .ExecuteEnd().bytes(),
         {P({0, 0, 3, 0, 0, 0})}},
        {"no execute: nothing", Stream().Select(7, 3).bytes(), {P({0, 0})}},
        {"select cut by input end", Stream().Select(7, 3).Cut(5), {P({0, 0})}},
        {"opcode cut by input end", Stream().Select(7, 3).ExecuteEnd().U8(5).bytes(), {P({0, 0, 3, 0, 0, 0})}},
        {"names cut: nothing after runs", Stream().Select(7, 3).U16(1).Framed("Clients").Ansi("Id").U16(2).bytes(),
         {P({0, 0})}},
        {"8-bit name without its NUL", Stream().Select(7, 3).U16(1).U8('A').U8('B').bytes(), {P({0, 0})}},
        {"frame with a lying length", Stream().Select(7, 3).U16(1).U8(0xFF).U8(0xCE).U8(0x88).U8(0xF1).U32(999)
                                          .ExecuteEnd().bytes(),
         {P({0, 0})}},
        {"description, then the parse goes on", Stream().U16(2).U32(0).Framed("F").Select(7, 3).ExecuteEnd().bytes(),
         {P({0, 0, 3, 0, 0, 0})}},
        {"key ends the parse", Stream().U16(3).Select(7, 3).ExecuteEnd().bytes(), {P({0, 0})}},
        {"values end the parse", Stream().Select(7, 4).Execute().U16(4).ExecuteEnd().bytes(),
         {P({0, 0, 4, 0, 0, 0})}},
        {"without a key, 3 and 10 answer tag 16 alone", Stream().Select(3, 5).ExecuteEnd().Select(10, 6).ExecuteEnd()
                                                              .bytes(),
         {P({0, 0, 5, 0, 0, 0, 16, 0, 5, 0, 6, 0, 0, 0, 16, 0, 5, 0})}},
    };
    for (const StreamCase &c : kaCases) {
        ASSERT_TRUE(m_session.Control(SYNC_CONTROL_CLOSE));
        ASSERT_TRUE(m_session.SetData(c.stream)) << c.pszWhat;
        std::vector<Bytes> packets = m_session.Pull();
        ASSERT_EQ(packets.size(), c.packets.size()) << c.pszWhat;
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(Hex(packets[i]), Hex(c.packets[i])) << c.pszWhat << ", packet " << i;
    }
}

TEST_F(SyncDataHandlerTest, InputAppendsUntilAGetThenStartsAfresh)
{
    /* Two sets append; the get parses both from the start. */
    Bytes a = Stream().Select(7, 1).bytes();
    Bytes b = Stream().ExecuteEnd().Select(7, 2).ExecuteEnd().bytes();
    ASSERT_TRUE(m_session.SetData(a));
    ASSERT_TRUE(m_session.SetData(b));
    EXPECT_EQ(Hex(m_session.Packet()), "00 00 01 00 00 00 02 00 00 00");
    /* The first set after a get starts a new input: the old one is not parsed again. */
    ASSERT_TRUE(m_session.SetData(Stream().Select(7, 3).ExecuteEnd().bytes()));
    EXPECT_EQ(Hex(m_session.Packet()), "00 00 03 00 00 00");
    /* Empty and null sets change nothing. */
    EXPECT_TRUE(m_session.SetData(Bytes()));
    SyncRequest r = m_session.Request(TRUE, SYNC_CODE_DATA, nullptr, 10);
    EXPECT_TRUE(bSyncData(&r));
    EXPECT_EQ(Hex(m_session.Packet()), "00 00");
}

TEST_F(SyncDataHandlerTest, SizeRequestAndFetchAgree)
{
    ASSERT_TRUE(m_session.SetData(Stream().Select(7, 0xA1B2C3D4).ExecuteEnd().bytes()));
    EXPECT_EQ(m_session.SizeRequest(), 6);
    /* A repeated size request answers the packet already built and adds nothing. */
    EXPECT_EQ(m_session.SizeRequest(), 6);
    EXPECT_EQ(Hex(m_session.Fetch(6)), "00 00 D4 C3 B2 A1");
    /* The fetch emptied the output; with the input used up the operation does not run again. */
    EXPECT_EQ(m_session.SizeRequest(), 2);
    EXPECT_EQ(Hex(m_session.Fetch(2)), "00 00");
}

TEST_F(SyncDataHandlerTest, FetchWritesOnlyWhatFits)
{
    ASSERT_TRUE(m_session.SetData(Stream().Select(7, 0x01020304).ExecuteEnd().bytes()));
    ASSERT_EQ(m_session.SizeRequest(), 6);
    DWORD cbAnswer = 0;
    BOOL bResult = TRUE;
    Bytes small = m_session.Fetch(5, &cbAnswer, &bResult);
    EXPECT_FALSE(bResult);
    EXPECT_EQ(cbAnswer, 6u);
    /* The packet was kept for a fetch with room. */
    EXPECT_EQ(Hex(m_session.Fetch(64)), "00 00 04 03 02 01");
}

TEST_F(SyncDataHandlerTest, SlicesLongAnswersIntoPacketsOfAbout3900Bytes)
{
    Stream s;
    for (uint32_t n = 0; n < 1000; ++n)
        s.Select(7, n).ExecuteEnd();
    ASSERT_TRUE(m_session.SetData(s.bytes()));
    std::vector<Bytes> packets = m_session.Pull();
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_EQ(packets[0].size(), 3902u);
    ASSERT_EQ(packets[1].size(), 102u);
    EXPECT_EQ(packets[0][0], 1);
    EXPECT_EQ(packets[0][1], 0);
    EXPECT_EQ(packets[1][0], 0);
    EXPECT_EQ(packets[1][1], 0);
    uint32_t nNext = 0;
    for (const Bytes &p : packets)
        for (size_t i = 2; i + 4 <= p.size(); i += 4) {
            uint32_t v;
            std::memcpy(&v, &p[i], 4);
            EXPECT_EQ(v, nNext++);
        }
    EXPECT_EQ(nNext, 1000u);
}

namespace {

/* Writes 3900 bytes and suspends in state 1; resumed, writes 3 bytes and finishes. */
int SuspendingOperation(CXSyncDataHandler &h)
{
    if (h.m_dwResumeState == 0) {
        for (int i = 0; i < 3900; ++i)
            h.m_output.WriteU8(0xAB);
        h.m_dwResumeState = 1;
        return 1;
    }
    h.m_output.WriteU8(1).WriteU8(2).WriteU8(3);
    h.m_dwResumeState = 0;
    return 1;
}

int gnCalls = 0;
int CountingOperation(CXSyncDataHandler &h)
{
    ++gnCalls;
    h.m_output.WriteU8(0xEE);
    return 1;
}

/* Writes nothing and yields 1: the parameter is taken back. */
int SilentOperation(CXSyncDataHandler &)
{
    return 1;
}

} // namespace

TEST_F(SyncDataHandlerTest, SuspendedOperationContinuesInTheNextPacket)
{
    PFN_SYNC_OPERATION aTable[SYNC_OPERATION_COUNT] = {};
    aTable[2] = SuspendingOperation;
    aTable[7] = nullptr;
    SetSyncOperationTable(aTable);
    ASSERT_TRUE(m_session.SetData(Stream().Select(2, 0x55).ExecuteEnd().Select(7, 0x66).ExecuteEnd().bytes()));
    std::vector<Bytes> packets = m_session.Pull();
    ASSERT_EQ(packets.size(), 2u);
    ASSERT_EQ(packets[0].size(), 2u + 4 + 3900);
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 7)), "01 00 55 00 00 00 AB");
    /* No second parameter: the answer goes on, ends with 5, and the stream's next group follows. */
    EXPECT_EQ(Hex(packets[1]), "00 00 01 02 03 05 00 66 00 00 00");
}

TEST_F(SyncDataHandlerTest, OperationsRunOnceAndSilentOnesLeaveNoTrace)
{
    PFN_SYNC_OPERATION aTable[SYNC_OPERATION_COUNT] = {};
    aTable[3] = CountingOperation;
    aTable[5] = SilentOperation;
    SetSyncOperationTable(aTable);
    gnCalls = 0;
    ASSERT_TRUE(m_session.SetData(Stream().Select(3, 0x10).ExecuteEnd().Select(5, 0x20).ExecuteEnd().bytes()));
    EXPECT_EQ(Hex(m_session.Packet()), "00 00 10 00 00 00 EE 05 00");
    /* A size request with the input used up does not write the record a second time. */
    EXPECT_EQ(Hex(m_session.Packet()), "00 00");
    EXPECT_EQ(Hex(m_session.Packet()), "00 00");
    EXPECT_EQ(gnCalls, 1);
}
