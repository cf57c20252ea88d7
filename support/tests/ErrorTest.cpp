/*
 * CXError: messages pushed and appended, raising from definition rows (unknown ids, kind-1
 * rows, repeated ids), sub-errors, information fields and their text forms, copying and
 * moving, the system error and the virtual machine's message callback asked first.
 */
#include "Error.h"
#include "ErrorTestDesc.h"
#include "VmFixture.h"
#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace errortest;

namespace {

// Turns a null text into an empty string so that results compare by content. Null and empty look
// alike through it, so a check that must tell them apart tests the raw pointer or bHasMessage
// instead.
std::u16string S(const WCHAR *p) { return p ? std::u16string(p) : std::u16string(); }

// Reports its own destruction through a counter the test owns, which must outlive the object. This
// proves that the last Release deletes the object, not just that the count drops.
class Counted : public CXRefCounted {
public:
    explicit Counted(int *pnDeleted) : m_pnDeleted(pnDeleted) {}
    ~Counted() override { ++*m_pnDeleted; }

private:
    int *m_pnDeleted;
};

// Stands on the stack, so Release only counts and never deletes. The count starts at 1 for the
// test itself; a stored field raises it to 2 and giving the field up brings it back to 1.
class ComObject : public IXComObject {
public:
    long QueryInterface(const void *, void **) override { return -1; }
    unsigned long AddRef() override { return ++n; }
    unsigned long Release() override { return --n; }
    unsigned long n = 1;
};

// The message callback and the machine's message texts live outside the CXError objects, so they
// are reset around each test. With no callback set, texts come from the block of kDesc.
class ErrorTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        SetMessageCallback(nullptr);
    }
    void TearDown() override
    {
        // The callback is dropped before the base class tears down, so that no pointer obtained
        // from Vm() stays installed after the test.
        SetMessageCallback(nullptr);
        Vm().BindMessages();
        // Drops texts that a test gave the machine, such as those for 1000 and 2001, which would
        // otherwise replace the block's own texts later.
        Vm().ClearMessageTexts();
        VmFixture::TearDown();
    }
};

} // namespace

TEST_F(ErrorTest, PushedMessagesGoInFrontAndSetMessagesBehind)
{
    CXError e(&kDesc);
    e.SetMessageById(&kDesc, 2000);
    // Message 2000 is "A" and 2001 is "B". The push puts B in front, while the later
    // SetMessageById of 2002 goes to the end, each part separated by a CR LF.
    e.PushMessageById(&kDesc, 2001);
    EXPECT_EQ(S(e.GetMessageText()), u"B\r\nA");
    e.SetMessageById(&kDesc, 2002);
    EXPECT_EQ(S(e.GetMessageText()), u"B\r\nA\r\nSub-error text");
    ASSERT_EQ(e.GetMessageIdCount(), 3);
    // The ids follow the order of the text, not of the calls: raised as 2000, 2001, 2002, they are
    // stored as 2001, 2000, 2002.
    EXPECT_EQ(e.GetMessageId(0), 2001u);
    EXPECT_EQ(e.GetMessageId(1), 2000u);
    EXPECT_EQ(e.GetMessageId(2), 2002u);
    EXPECT_EQ(S(e.GetModuleName()), u"kptest.dll");
}

TEST_F(ErrorTest, RaisingFromTheDefinitionTable)
{
    // The expected outcome of one raise. dwStoredId differs from dwErrorId only for an id without
    // a definition row, where the error keeps id 0.
    struct Case {
        DWORD dwErrorId;
        DWORD dwState;
        DWORD dwStoredId;
        DWORD dwDefinitionWord;
        const char16_t *pszMessage;
        const char16_t *pszDetails;
    };
    // A missing row and a missing text fail differently. Id 999 has no row: state 3, stored id 0
    // and a detail line. ERR_NO_TEXT has a row, so its kind 2 and its id are kept, and only the
    // absent message 3000 is noted in the details.
    const Case cases[] = {
        {ERR_FILE_MISSING, 3, ERR_FILE_MISSING, 0, u"The file x.txt cannot be found.", u""},
        {ERR_COPIED, 2, ERR_COPIED, ERR_COPIED, u"x.txt items were copied to %2.", u""},
        {ERR_TWICE, 2, ERR_TWICE, 0, u"B", u""}, /* the first row wins */
        {ERR_RESETS, 1, ERR_RESETS, 0, u"A", u""}, /* kind 1 on a clear error keeps the message */
        {999, 3, 0, 0, u"",
         u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <999>##"},
        {ERR_NO_TEXT, 2, ERR_NO_TEXT, 0, u"", u"##(CXError)-Ressource <3000> non chargée##"},
    };
    for (const Case &c : cases) {
        // A new error for each row, because a kind-1 row acts differently on an error that is
        // already set.
        CXError e(&kDesc);
        e.SetError(&kDesc, c.dwErrorId, u"x.txt", u"dest");
        EXPECT_EQ(e.GetState(), c.dwState) << c.dwErrorId;
        EXPECT_EQ(e.GetErrorId(), c.dwStoredId) << c.dwErrorId;
        EXPECT_EQ(e.GetDefinitionWord(), c.dwDefinitionWord) << c.dwErrorId;
        // This message reads its first insert as a number, as the typed call after the loop shows,
        // while the loop passes strings. Its text is therefore not compared here; state, id and
        // definition word still are.
        if (c.dwErrorId != ERR_COPIED) {
            EXPECT_EQ(S(e.GetMessageText()), c.pszMessage) << c.dwErrorId;
        }
        EXPECT_EQ(S(e.GetDetailsText()), c.pszDetails) << c.dwErrorId;
    }
    /* Typed inserts read their arguments by type. */
    CXError e(&kDesc);
    e.SetError(&kDesc, ERR_COPIED, 12, u"\\Temp");
    EXPECT_EQ(S(e.GetMessageText()), u"12 items were copied to \\Temp.");
}

TEST_F(ErrorTest, KindOneRowResetsAnErrorThatIsSet)
{
    CXError e(&kDesc);
    e.SetError(&kDesc, ERR_FILE_MISSING, u"a");
    // A detail line is added so that the reset is seen to clear the details as well as the
    // message.
    e.AppendDetail(u"##(Test)-X=<1>##");
    ASSERT_EQ(e.GetState(), 3u);
    va_list none;
    // SetErrorV wants a va_list, which only a variadic function can start, hence the lambda.
    // Nothing follows the id, so the list is empty, which suits message 2000 because its text has
    // no inserts.
    auto raise = [&](DWORD id, ...) {
        va_start(none, id);
        e.SetErrorV(&kDesc, id, none);
        va_end(none);
    };
    raise(ERR_RESETS);
    // On an error already set, the kind-1 row leaves neither its message nor its id behind. On a
    // clear error the same row gives "A" and keeps ERR_RESETS, as the table test shows.
    EXPECT_EQ(e.GetState(), 1u);
    EXPECT_FALSE(e.bHasMessage());
    EXPECT_FALSE(e.bHasDetails());
    EXPECT_EQ(e.GetErrorId(), 0u);
    EXPECT_EQ(e.GetMessageIdCount(), 0);
}

TEST_F(ErrorTest, OnlyTheFirstSubErrorAddsItsMessage)
{
    CXError parent(&kDesc), first(&kDesc), second(&kDesc);
    parent.SetMessageById(&kDesc, 2000);
    first.SetMessageById(&kDesc, 2002);
    second.SetMessageById(&kDesc, 2001);
    parent.AddErrorLine(first);
    parent.AddErrorLineTaken(second);
    EXPECT_EQ(S(parent.GetMessageText()), u"A\r\nSub-error text");
    ASSERT_EQ(parent.GetMessageLineCount(), 2);
    EXPECT_EQ(S(parent.GetMessageLine(1)->GetMessageText()), u"B");
    EXPECT_EQ(parent.GetMessageLine(1)->GetComponentNumber(), COMPONENT_NUMBER);
    // Two lines are held, so 0 and 1 are valid; an index on either side of that range gives null
    // instead of a read out of bounds.
    EXPECT_EQ(parent.GetMessageLine(-1), nullptr);
    EXPECT_EQ(parent.GetMessageLine(2), nullptr);
    EXPECT_EQ(S(first.GetMessageText()), u"Sub-error text"); /* copied */
    EXPECT_FALSE(second.bHasMessage());                       /* taken over */
}

TEST_F(ErrorTest, InformationFieldsAreCountedWhereStored)
{
    CXError e(&kDesc);
    e.SetInfo(EIT_SRCFILE, u"a.txt");
    e.SetInfo(EIT_SRCFILE, u"b.txt");
    e.SetInfo(EIT_SRCFILE, nullptr); /* keeps b.txt */
    // Ids 34, 35 and 39 store nothing, and setting EIT_SRCFILE again replaces its value, so the
    // count stays at 1.
    e.SetInfo(34, u"x");
    e.SetInfo(35, u"x");
    e.SetInfo(39, u"x");
    EXPECT_EQ(e.GetInfoCount(), 1);
    UINT_PTR v = 0;
    ASSERT_EQ(e.GetInfo(EIT_SRCFILE, &v), 1);
    EXPECT_EQ(S(reinterpret_cast<const WCHAR *>(v)), u"b.txt");

    // Number fields are passed by address. This value does not fit in 32 bits, so reading it back
    // unchanged shows that all 64 are stored.
    INT64 n64 = -5000000000LL;
    e.SetInfo(EIT_RECNUM, &n64);
    DWORD n32 = 42;
    e.SetInfo(EIT_BASECODE, &n32);
    INT64 back = 0;
    e.GetInfo(EIT_RECNUM, &back);
    EXPECT_EQ(back, n64);
    EXPECT_EQ(e.GetInfoCount(), 3);

    int nDeleted = 0;
    Counted *a = new Counted(&nDeleted), *b = new Counted(&nDeleted);
    // The test holds one reference to each object, so that replacing or resetting the field cannot
    // delete it while its count is still being read.
    a->AddRef();
    b->AddRef();
    e.SetInfo(EIT_DATAACCESS, a);
    EXPECT_EQ(a->GetRefCount(), 2);
    e.SetInfo(EIT_DATAACCESS, a); /* the same object: no change */
    EXPECT_EQ(a->GetRefCount(), 2);
    // Storing b gives up the reference to a: a falls from 2 to 1 and b rises from 1 to 2.
    e.SetInfo(EIT_DATAACCESS, b);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 2);
    ComObject com;
    e.SetInfo(EIT_EXCEPTIONDOTNET, &com);
    EXPECT_EQ(com.n, 2u);
    // com is declared after e and so is destroyed first; the field must let go of it before the
    // scope ends.
    e.RemoveInfo(EIT_EXCEPTIONDOTNET);
    EXPECT_EQ(com.n, 1u);
    e.Reset();
    EXPECT_EQ(e.GetInfoCount(), 0);
    EXPECT_EQ(b->GetRefCount(), 1);
    // Reset has released the error's reference to b, so these two calls drop the last ones and
    // both destructors run.
    a->Release();
    b->Release();
    EXPECT_EQ(nDeleted, 2);

    e.SetXInfoFlags(4, TRUE);
    EXPECT_EQ(e.TestXInfoFlags(4), 1);
    e.SetXInfoFlags(4, FALSE);
    EXPECT_EQ(e.TestXInfoFlags(4), 0);
    // Reset brought the count to 0. Clearing the flag does not remove the flags field, which still
    // counts as one.
    EXPECT_EQ(e.GetInfoCount(), 1);
}

TEST_F(ErrorTest, InformationTextForms)
{
    INT64 n64 = 1234567890123LL;
    // The meaning of value depends on the id: a pointer to text, a pointer to a 64-bit number, or
    // the number itself, as for EIT_NATIVECODE, where the DWORD form of -7 must print as signed.
    struct Case {
        DWORD dwId;
        UINT_PTR value;
        BOOL bShowEmpty;
        const char16_t *pszExpected; /* null: no text */
    };
    // An empty value gives no text unless bShowEmpty is set, and then prints as "<>". Ids 29, 34
    // and 40 give none even with the flag set.
    const Case cases[] = {
        {EIT_BASEMESSAGE, reinterpret_cast<UINT_PTR>(u"disk full"), FALSE, u"EIT_BASEMESSAGE : <disk full>"},
        {EIT_PILEVR, reinterpret_cast<UINT_PTR>(u"x"), FALSE, u"EIT_PILEVR :\r\nx"},
        {EIT_DATEHEURE, reinterpret_cast<UINT_PTR>(u"2024"), FALSE, u"EIT_DATEHEURE : 2024"},
        {EIT_RECNUM, reinterpret_cast<UINT_PTR>(&n64), FALSE, u"EIT_RECNUM : <1234567890123>"},
        {EIT_NATIVECODE, static_cast<UINT_PTR>(static_cast<DWORD>(-7)), FALSE, u"EIT_NATIVECODE : <-7>"},
        {EIT_SRCFILE, reinterpret_cast<UINT_PTR>(u""), FALSE, nullptr},
        {EIT_SRCFILE, 0, TRUE, u"EIT_SRCFILE : <>"},
        {EIT_EXCEPTIONDOTNET, 1, FALSE, u"EIT_EXCEPTIONDOTNET"},
        {29, 1, TRUE, nullptr},
        {34, 1, TRUE, nullptr},
        {40, 1, TRUE, nullptr},
    };
    for (const Case &c : cases) {
        WCHAR *psz = nullptr;
        FormatErrorInfo(c.dwId, c.value, &psz, c.bShowEmpty);
        // S() would turn null into an empty string, so a row that expects no text compares the
        // pointer itself.
        if (c.pszExpected)
            EXPECT_EQ(S(psz), c.pszExpected) << c.dwId;
        else
            EXPECT_EQ(psz, nullptr) << c.dwId;
        // The text is allocated for the caller, who frees it; for the rows without text this frees
        // null, which does nothing.
        std::free(psz);
    }
}

TEST_F(ErrorTest, MoveLeavesTheSourceClearAndCopyKeepsIt)
{
    CXError src(&kDesc);
    src.SetError(&kDesc, ERR_FILE_MISSING, u"f");
    src.AppendDetail(u"##(T)-D=<1>##");
    src.SetInfo(EIT_ITEMNAME, u"item");
    CXError sub(&kDesc);
    sub.SetMessageById(&kDesc, 2000);
    // The quiet form stores the sub-error without adding its "A" to the message, which is why the
    // moved text further down is still the one file message.
    src.AddErrorLineQuiet(sub);
    src.SetSystemCodeText(5, u"denied");
    src.SetLocation(u"proc", u"line", 3, 4);
    src.SetUserWord(9);

    CXError copy(&kDesc);
    // The copy is taken before the move, which empties src.
    copy.CopyFrom(src);
    EXPECT_EQ(S(copy.GetMessageText()), S(src.GetMessageText()));
    EXPECT_EQ(copy.GetInfoCount(), 1);
    EXPECT_EQ(copy.GetMessageLineCount(), 1);
    EXPECT_EQ(copy.GetLocationNumber2(), 4);
    EXPECT_EQ(src.GetState(), 3u);

    CXError dst(&kDesc);
    // The target's own field must go with the move: one field remains afterwards, the item name
    // from src, not two.
    dst.SetInfo(EIT_USERNAME, u"old");
    dst.MoveFrom(src);
    EXPECT_EQ(dst.GetState(), 3u);
    EXPECT_EQ(dst.GetErrorId(), static_cast<DWORD>(ERR_FILE_MISSING));
    EXPECT_EQ(S(dst.GetMessageText()), u"The file f cannot be found.");
    EXPECT_EQ(S(dst.GetDetailsText()), u"##(T)-D=<1>##");
    EXPECT_EQ(dst.GetInfoCount(), 1);
    EXPECT_EQ(dst.GetMessageLineCount(), 1);
    EXPECT_EQ(dst.GetSystemCode(), 5u);
    EXPECT_EQ(dst.GetUserWord(), 9u);
    EXPECT_EQ(dst.GetMessageIdCount(), 1);

    EXPECT_EQ(src.GetState(), 1u);
    EXPECT_FALSE(src.bHasMessage());
    EXPECT_FALSE(src.bHasDetails());
    EXPECT_EQ(src.GetInfoCount(), 0);
    EXPECT_EQ(src.GetMessageLineCount(), 0);
    EXPECT_EQ(src.GetMessageIdCount(), 0);
    EXPECT_EQ(src.GetErrorId(), 0u);
    // The component number survives the move, so the emptied source can still be told by its
    // component.
    EXPECT_EQ(src.GetComponentNumber(), COMPONENT_NUMBER);
}

TEST_F(ErrorTest, NotEnoughMemoryKeepsTheState)
{
    CXError e(&kDesc);
    e.SetNotEnoughMemory(&kDesc);
    EXPECT_EQ(e.GetState(), 1u);
    EXPECT_EQ(S(e.GetMessageText()), u"Not enough memory.");
    EXPECT_EQ(e.GetSystemCode(), 14u);
    EXPECT_EQ(S(e.GetSystemText()), u"Not enough storage is available to complete this operation.\r\n");
    // The call sets message and system code but not the state: 1 stays 1 above, and a 3 set
    // beforehand is not lowered.
    e.SetState(3);
    e.SetNotEnoughMemory(&kDesc);
    EXPECT_EQ(e.GetState(), 3u);
    // A code without a system text gives an empty text, replacing the one from the call before.
    e.SetSystemErrorNoArgs(0x12345);
    EXPECT_EQ(S(e.GetSystemText()), u"");
    e.SetSystemError(193, u"prog.exe");
    EXPECT_EQ(S(e.GetSystemText()), u"prog.exe is not a valid application.\r\n");
}

TEST_F(ErrorTest, DetailLinesAndMessagesThatCannotBeFormatted)
{
    CXError e(&kDesc);
    e.AppendDetailF(u"##(IXStream)-Handle=<%d>##", 7);
    // Empty and null details add no line, so five calls leave three lines with no blank ones
    // between them.
    e.AppendDetail(u"");
    e.AppendDetail(nullptr);
    e.AppendDetailMessage(u"%1 and %2", u"a", u"b");
    e.AppendDetailById(&kDesc, 4242);
    EXPECT_EQ(S(e.GetDetailsText()),
              u"##(IXStream)-Handle=<7>##\r\na and b\r\n##(CXError)-Ressource <4242> non chargée##");
    // A message without text is left out of the message altogether, so the user-facing text stays
    // empty.
    e.SetMessageById(&kDesc, 4243);
    EXPECT_FALSE(e.bHasMessage());
    e.PrependDetail(u"first");
    EXPECT_EQ(S(e.GetDetailsText()).substr(0, 7), u"first\r\n");
}

TEST_F(ErrorTest, TheVirtualMachineIsAskedFirst)
{
    ASSERT_TRUE(Vm().BindMessages());
    Vm().SetMessageText(1000, u"From the machine: %1");
    SetMessageCallback(Vm().GetMessageCallback());
    CXError e(&kDesc);
    e.SetError(&kDesc, ERR_FILE_MISSING, u"z");
    EXPECT_EQ(S(e.GetMessageText()), u"From the machine: z");
    /* No text in the machine for 2000: the component's own block answers. */
    e.SetMessageById(&kDesc, 2000);
    EXPECT_EQ(S(e.GetMessageText()), u"From the machine: z\r\nA");
    DWORD ids[8] = {};
    // Both ids are logged, so the machine was asked for 2000 too before the component's block
    // answered.
    ASSERT_EQ(Vm().GetMessageLog(ids, 8), 2);
    EXPECT_EQ(ids[0], 1000u);
    EXPECT_EQ(ids[1], 2000u);
    /* A text longer than the first 256-character try is asked for again. */
    std::u16string longText(600, u'x');
    Vm().SetMessageText(2001, longText.c_str());
    CXWideBuffer text;
    ASSERT_EQ(bGetMessageText(&kDesc, 2001, &text), 1);
    EXPECT_EQ(S(text.Pointer()), longText);
}
