/*
 * The error object as the setup library's build uses it: information ids 1-33 only (selected
 * at process attach), texts freed on reuse, the data-access object's references, 64-bit record
 * numbers, the information lines, the two message diagnostics with the tests' own message
 * block (a missing id and an empty text), copies without a component, sub-errors by index and
 * self-assignment, the constructor forms and the system-text forms.
 */
#include "DllProcessEvent.h"
#include "ErrorSetup.h"
#include "MessageText.h"

#include <gtest/gtest.h>

#include <string>

// Checks CXError through the setup library's entry points: texts, information entries, sub-errors
// and reference counts are compared with fixed expectations. Message texts come from a block
// linked into the tests; a component descriptor carries bFindSetupTestMessage, which searches that
// block through gLookup. Which information ids count is a selection held outside the error
// objects, so the fixture makes it again before each test. Errors that the copy and constructor
// forms return as pointers belong to the test, which frees them with an AddRef and Release pair.
extern const uint8_t gabSetupTestMessages[];
extern const uint32_t gabSetupTestMessages_size;

namespace {

// The block's size is not set here: it is an external object whose value is no compile-time
// constant in this file, so bFindSetupTestMessage stores it before it searches.
STMessageLookup gLookup = {gabSetupTestMessages, 0, nCompareMessageId, nullptr, 0, 0};

int bFindSetupTestMessage(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabSetupTestMessages_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

// No definition table (null, count 0), so tests with this descriptor name messages directly by id.
// 1111 is the number GetComponentNumber must answer.
const STComponentDesc kSetupDesc = {
    nullptr, 0, 1111, u"KP180MSI.dll", u"18.0.145.0", bFindSetupTestMessage, nullptr, nullptr, 0, nullptr,
    nullptr, nullptr, nullptr,
};

/* A descriptor with one error definition, raising message 5000 with state 2. */
const STErrorDef kSetupDefs[] = {{700, 5000, 0x11, 2}};
// The same component with a definition table, which lets CXErrorSet turn code 700 into message
// 5000 and state 2. The count after the table must follow the length of kSetupDefs.
const STComponentDesc kDefsDesc = {
    kSetupDefs, 1, 1111, u"KP180MSI.dll", u"18.0.145.0", bFindSetupTestMessage, nullptr, nullptr, 0, nullptr,
    nullptr, nullptr, nullptr,
};

class ErrorSetupTest : public testing::Test {
protected:
    // Made before each test, not once: InformationIdsOfTheSetupBuild switches the selection
    // midway, and a failing ASSERT there returns before it is switched back.
    void SetUp() override { SelectErrorInfoBuild(true); }
};

/* A counted object that tells when it is freed. */
struct Counted : CXRefCounted {
    // The counter lies outside the object, so it can still be read once the object is gone; it
    // must outlive the object.
    explicit Counted(int *pnFreed) : m_pnFreed(pnFreed) {}
    ~Counted() override { ++*m_pnFreed; }
    int *m_pnFreed;
};

TEST_F(ErrorSetupTest, InformationIdsOfTheSetupBuild)
{
    // Ids outside 1 to 33 are dropped without an entry: 0 lies below the range, 34 and up above
    // it.
    CXError error;
    const INT64 nAny = 5;
    for (DWORD id : {0u, 34u, 35u, 36u, 37u, 39u})
        error.SetInfo(id, &nAny); /* texts for 34 and 35, numbers for 36 and 37 in the support build */
    EXPECT_EQ(error.GetInfoCount(), 0);

    /* An entry the support build stored answers id 0 once the setup build is selected; the
     * process attach makes that selection. */
    SelectErrorInfoBuild(false);
    // Filled under the other selection, so it holds an entry the setup build would not have
    // stored. The entry stays when the selection changes; only the id it answers differs.
    CXError older;
    older.SetInfo(EIT_HCNXID, &nAny);
    ASSERT_EQ(older.GetInfoCount(), 1);
    ASSERT_TRUE(OnDllProcessEvent(nullptr, DLL_PROCESS_ATTACH));
    // 99 is neither the stored id nor the expected 0, so the check below proves that GetInfoAt
    // wrote the id.
    DWORD id = 99;
    UINT_PTR value = 0;
    older.GetInfoAt(0, &id, &value);
    EXPECT_EQ(id, 0u);
    OnDllProcessEvent(nullptr, DLL_PROCESS_DETACH);
    // The entry is removed under the selection it was stored with, since the setup build no longer
    // answers its id. The setup selection then comes back for the rest of the test.
    SelectErrorInfoBuild(false);
    older.RemoveInfo(EIT_HCNXID);
    SelectErrorInfoBuild(true);

    error.SetInfo(EIT_SRCFILE, u"first");
    error.SetInfo(EIT_SRCFILE, u"second"); /* ASan reports the first text if it leaks */
    ASSERT_EQ(error.GetInfoCount(), 1);
    ASSERT_TRUE(error.GetInfo(EIT_SRCFILE, &value));
    // GetInfo hands out the text's address as an integer. The text belongs to the error object, so
    // it must be read while the entry stands.
    EXPECT_EQ(std::u16string(reinterpret_cast<const WCHAR *>(value)), u"second");

    // The magnitude, 4886718345, needs more than 32 bits and the sign is negative, so a number cut
    // to 32 bits or widened without its sign would not come back equal.
    const INT64 nRecord = -0x123456789LL;
    error.SetInfo(EIT_RECNUM, &nRecord);
    INT64 nBack = 0;
    ASSERT_TRUE(error.GetInfo(EIT_RECNUM, &nBack));
    EXPECT_EQ(nBack, nRecord);
}

TEST_F(ErrorSetupTest, DataAccessObjectReferences)
{
    int nFreedA = 0, nFreedB = 0;
    Counted *a = new Counted(&nFreedA);
    Counted *b = new Counted(&nFreedB);
    // A new object starts at 0 references: this call makes 1, and SetInfo below makes 2. The
    // test's own reference keeps a alive when the error lets go of it.
    a->AddRef();
    {
        CXError error;
        error.SetInfo(EIT_DATAACCESS, a);
        EXPECT_EQ(a->GetRefCount(), 2);
        error.SetInfo(EIT_DATAACCESS, a);
        EXPECT_EQ(a->GetRefCount(), 2) << "the same object again changes nothing";
        // Replacing the object gives back the error's reference to a (2 to 1) and takes one on b
        // (0 to 1). From here the error alone holds b, so the end of the block frees b but not a.
        error.SetInfo(EIT_DATAACCESS, b);
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(b->GetRefCount(), 1);
    }
    EXPECT_EQ(nFreedB, 1);
    EXPECT_EQ(nFreedA, 0);
    a->Release();
    EXPECT_EQ(nFreedA, 1);
}

TEST_F(ErrorSetupTest, InformationLines)
{
    const INT64 nRecord = -5;
    // The id decides how the value is read: as the address of a text, the address of an INT64 or
    // the number itself. An empty text gives no line unless bIncludeEmpty is set, and then "<>",
    // as a null address does. Ids 29, 36 and 40 give no line even with the flag.
    const struct {
        DWORD dwId;
        UINT_PTR value;
        BOOL bIncludeEmpty;
        const char16_t *pszLine; /* null: no line */
    } kCases[] = {
        {EIT_SRCFILE, reinterpret_cast<UINT_PTR>(u"x"), FALSE, u"EIT_SRCFILE : <x>"},
        {EIT_RECNUM, reinterpret_cast<UINT_PTR>(&nRecord), FALSE, u"EIT_RECNUM : <-5>"},
        {EIT_BASECODE, 7, FALSE, u"EIT_BASECODE : <7>"},
        {EIT_PILEVR, reinterpret_cast<UINT_PTR>(u"x"), FALSE, u"EIT_PILEVR :\r\nx"},
        {EIT_DATEHEURE, reinterpret_cast<UINT_PTR>(u"x"), FALSE, u"EIT_DATEHEURE : x"},
        {EIT_SRCFILE, reinterpret_cast<UINT_PTR>(u""), FALSE, nullptr},
        {EIT_SRCFILE, reinterpret_cast<UINT_PTR>(u""), TRUE, u"EIT_SRCFILE : <>"},
        {EIT_SRCFILE, 0, TRUE, u"EIT_SRCFILE : <>"},
        {29, 1234, TRUE, nullptr},
        {36, reinterpret_cast<UINT_PTR>(&nRecord), TRUE, nullptr},
        {40, reinterpret_cast<UINT_PTR>(u"x"), TRUE, nullptr},
    };
    for (const auto &c : kCases) {
        // The buffer starts filled: a null pointer afterwards proves that it was emptied, and an
        // exact match that the line replaced the old text.
        CXWideBuffer line(u"old");
        kpsetup::FormatErrorInfoLine(nullptr, c.dwId, c.value, line, c.bIncludeEmpty);
        if (c.pszLine == nullptr) {
            EXPECT_EQ(line.Pointer(), nullptr) << c.dwId;
        } else {
            // A null pointer must not reach the string constructor, so a missing line becomes a
            // text that no row expects and the comparison fails normally.
            EXPECT_EQ(std::u16string(line.Pointer() ? line.Pointer() : u"<null>"), c.pszLine) << c.dwId;
        }
    }
    // Unlike the line formatter, this form keeps what the buffer holds and writes an empty text
    // without being asked to by a flag.
    CXWideBuffer text(u"A;");
    kpsetup::AppendInfoText(EIT_ITEMNAME, reinterpret_cast<UINT_PTR>(u""), text);
    EXPECT_EQ(std::u16string(text.Pointer()), u"A;EIT_ITEMNAME : <>");
}

TEST_F(ErrorSetupTest, MessagesFromTheOwnBlockAndTheirDiagnostics)
{
    CXError error(&kSetupDesc);
    error.SetMessageById(&kSetupDesc, 5000, u"copy");
    EXPECT_EQ(std::u16string(error.GetMessageText()), u"Setup step copy failed.");
    // 4999 is not in the block. The call still adds to the details: a diagnostic naming the id
    // takes the place of the text.
    error.AppendDetailById(&kSetupDesc, 4999);
    EXPECT_NE(std::u16string(error.GetDetailsText()).find(u"##(CXError)-Ressource <4999> non charg\u00e9e##"),
              std::u16string::npos);
    const std::u16string before = error.GetDetailsText();
    error.AppendDetailByIdOpt(&kSetupDesc, static_cast<DWORD>(-1));
    EXPECT_EQ(std::u16string(error.GetDetailsText()), before) << "id -1 adds nothing";
}

TEST_F(ErrorSetupTest, CopiesSubErrorsAndSelfAssignment)
{
    CXError error(&kSetupDesc);
    EXPECT_EQ(error.GetComponentNumber(), 1111u);
    error.SetMessageById(&kSetupDesc, 5000, u"a");
    error.SetInfo(EIT_SRCFILE, u"f");
    // Bits are set and cleared by mask, leaving the others alone: 0x6 sets 0x2 and 0x4, then
    // clearing 0x2 leaves 0x4.
    kpsetup::SetInfoBits(error, 0x6, TRUE);
    kpsetup::SetInfoBits(error, 0x2, FALSE);
    EXPECT_TRUE(kpsetup::TestInfoBits(error, 0x4));
    EXPECT_FALSE(kpsetup::TestInfoBits(error, 0x2));

    // The copy carries the message text and the information entries but not the component: its
    // number is 0 where the source has 1111.
    CXError *pCopy = kpsetup::CXErrorCopyOnly(error);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->GetComponentNumber(), 0u);
    EXPECT_EQ(std::u16string(pCopy->GetMessageText()), u"Setup step a failed.");
    UINT_PTR value = 0;
    EXPECT_TRUE(pCopy->GetInfo(EIT_SRCFILE, &value));

    kpsetup::AssignFrom(error, error);
    EXPECT_EQ(std::u16string(error.GetMessageText()), u"Setup step a failed.") << "itself: nothing happens";

    error.AddErrorLine(*pCopy);
    ASSERT_EQ(kpsetup::GetSubErrorCount(error), 1);
    EXPECT_NE(kpsetup::GetSubError(error, 0), nullptr);
    EXPECT_EQ(kpsetup::GetSubError(error, -1), nullptr);
    EXPECT_EQ(kpsetup::GetSubError(error, 1), nullptr);
    // The copy comes without a reference for the caller. AddRef takes one, and Release gives it
    // back and so frees the object.
    pCopy->AddRef();
    pCopy->Release();
}

// SetSystemTextByIdV takes a va_list, which only a variadic function can build. The id must stay
// the last named parameter, because va_start may not be given a reference such as error.
void SystemTextById(CXError &error, DWORD dwMessageId, ...)
{
    va_list args;
    va_start(args, dwMessageId);
    kpsetup::SetSystemTextByIdV(error, &kSetupDesc, dwMessageId, args);
    va_end(args);
}

/* Every way a message id reaches a text: loaded, not loaded, loaded but empty. */
TEST_F(ErrorSetupTest, EmptyAndMissingResourcesGiveTheirDiagnostics)
{
    const struct {
        DWORD dwId;
        const char16_t *pszText; /* the text, or the start of the diagnostic */
    } kCases[] = {
        {5000, u"Setup step a failed."},
        {4999, u"##(CXError)-Ressource <4999> non charg\u00e9e##"},
        {5001, u"##(CXError)-Ressource <5001> vide. LastError = <"},
    };
    for (const auto &c : kCases) {
        CXError detail(&kSetupDesc);
        detail.AppendDetailById(&kSetupDesc, c.dwId, u"a");
        CXError message(&kSetupDesc);
        message.SetMessageById(&kSetupDesc, c.dwId, u"a");
        // Code 7 and the text "old" go in first, so code 0 and the new text show that both were
        // replaced, even when the message could not be loaded.
        CXError system(&kSetupDesc);
        system.SetSystemCodeText(7, u"old");
        SystemTextById(system, c.dwId, u"a");
        EXPECT_EQ(kpsetup::GetSystemErrorCode(system), 0u) << c.dwId;
        const std::u16string sys = system.GetSystemText();
        // rfind with position 0 can match only at the start, so this is a starts-with test. The
        // diagnostic for 5001 goes on with the last error, which the table leaves out.
        EXPECT_EQ(sys.rfind(c.pszText, 0), 0u) << c.dwId;
        if (c.dwId == 5000) {
            EXPECT_EQ(std::u16string(message.GetMessageText()), c.pszText);
            EXPECT_EQ(std::u16string(kpsetup::GetDetailText(detail)), c.pszText);
        } else {
            // A failed load leaves the message text empty and puts the diagnostic in the details,
            // for SetMessageById as well as for AppendDetailById.
            EXPECT_NE(std::u16string(kpsetup::GetDetailText(message)).find(c.pszText), std::u16string::npos) << c.dwId;
            EXPECT_NE(std::u16string(kpsetup::GetDetailText(detail)).find(c.pszText), std::u16string::npos) << c.dwId;
            EXPECT_EQ(std::u16string(message.GetMessageText()), u"") << c.dwId;
        }
        // The id is recorded whether or not its text could be loaded.
        ASSERT_EQ(message.GetMessageIdCount(), 1);
        EXPECT_EQ(kpsetup::GetMessageIdAt(message, 0), c.dwId);
    }
}

TEST_F(ErrorSetupTest, ConstructorFormsAndSystemTexts)
{
    CXError *pSet = kpsetup::CXErrorSet(&kDefsDesc, 700, u"copie");
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(kpsetup::GetCode(*pSet), 700u);
    EXPECT_EQ(pSet->GetState(), 2u);
    EXPECT_EQ(pSet->GetComponentNumber(), 1111u);
    EXPECT_EQ(std::u16string(pSet->GetMessageText()), u"Setup step copie failed.");

    CXError *pDetail = kpsetup::CXErrorSetDetail(&kDefsDesc, u"d\u00e9tail", 700, u"x");
    ASSERT_NE(pDetail, nullptr);
    EXPECT_EQ(std::u16string(pDetail->GetMessageText()), u"Setup step x failed.");
    EXPECT_NE(std::u16string(pDetail->GetDetailsText()).find(u"d\u00e9tail"), std::u16string::npos);
    // The new text goes in front of the existing details, followed by CR LF, so "avant" must begin
    // the result.
    kpsetup::AppendDetailText(*pDetail, u"avant");
    EXPECT_EQ(std::u16string(pDetail->GetDetailsText()).rfind(u"avant\r\n", 0), 0u);

    CXError *pCopy = kpsetup::CXErrorCopy(&kSetupDesc, *pSet);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(std::u16string(pCopy->GetMessageText()), u"Setup step copie failed.");
    EXPECT_EQ(std::u16string(pSet->GetMessageText()), u"Setup step copie failed.") << "a copy leaves its source";
    // The copy and its source are checked before this call receives pSet with TRUE; afterwards
    // pSet is only released.
    CXError *pTaken = kpsetup::CXErrorFrom(&kSetupDesc, *pSet, TRUE);
    ASSERT_NE(pTaken, nullptr);
    EXPECT_EQ(std::u16string(pTaken->GetMessageText()), u"Setup step copie failed.");
    EXPECT_EQ(kpsetup::GetCode(*pTaken), 700u);

    /* Sub-errors in the three attachment forms, then cleared. */
    CXError a(&kSetupDesc), b(&kSetupDesc), c(&kSetupDesc);
    a.SetMessageById(&kSetupDesc, 5000, u"1");
    b.SetMessageById(&kSetupDesc, 5000, u"2");
    c.SetMessageById(&kSetupDesc, 5000, u"3");
    // All three forms add one sub-error each, hence 3.
    kpsetup::AttachSubErrorCopy(*pCopy, a);
    kpsetup::AttachSubErrorTake(*pCopy, b);
    kpsetup::AttachSubErrorTakeLast(*pCopy, c);
    EXPECT_EQ(kpsetup::GetSubErrorCount(*pCopy), 3);
    kpsetup::InvokeClearSubErrors(*pCopy);
    EXPECT_EQ(kpsetup::GetSubErrorCount(*pCopy), 0);

    // Forms 0 and 1 set a text alone and leave the code 0; forms 2 and 3 store the given code too.
    // Even forms use numbered inserts (%1), odd ones printf conversions.
    const struct {
        int nForm;
        DWORD dwCode;
        const char16_t *pszExpected;
    } kSystem[] = {
        {0, 0, u"a / b"},
        {1, 0, u"5-x"},
        {2, 32, u"a / b"},
        {3, 33, u"5-x"},
    };
    for (const auto &row : kSystem) {
        CXError e(&kSetupDesc);
        switch (row.nForm) {
        case 0: kpsetup::SetSystemTextFormatMessage(e, u"%1 / %2", u"a", u"b"); break;
        case 1: kpsetup::SetSystemTextPrintf(e, u"%d-%s", 5, u"x"); break;
        case 2: kpsetup::SetSystemErrorFormatMessage(e, 32, u"%1 / %2", u"a", u"b"); break;
        default: kpsetup::SetSystemErrorPrintf(e, 33, u"%d-%s", 5, u"x"); break;
        }
        EXPECT_EQ(std::u16string(e.GetSystemText()), row.pszExpected) << row.nForm;
        EXPECT_EQ(kpsetup::GetSystemErrorCode(e), row.dwCode) << row.nForm;
    }

    for (CXError *p : {pSet, pDetail, pCopy, pTaken}) {
        p->AddRef();
        p->Release();
    }
}

} // namespace
