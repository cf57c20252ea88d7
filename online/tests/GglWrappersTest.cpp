/*
 * The function handlers driven as the machine calls them, with a recorder in place of the
 * operations: what each operation receives after conversion and defaults, and what the machine
 * receives back (slot 200 or 149, the value's bytes and code).  Also the routines the
 * operations use to talk to the machine: the empty array, the date normalisation by built-ins,
 * the interface holder, and the type operations of the one class the component carries.
 */
#include "GglComponentProxy.h"
#include "GglFunctions.h"
#include "GglOperations.h"
#include "GglTypeRegistry.h"
#include "GglVmRoutines.h"
#include "PayloadHolder.h"
#include "SfProduit.h"
#include "VmFixture.h"
#include "VmValue.h"
#include "kpvmlang.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/* ---- The machine's side ---------------------------------------------------------------- */

struct Delivery {
    // Kept whole, high bits included, because the tests compare it with the result code in the
    // function's or property's row; ValueSize masks it just to find a length.
    int nSlot;
    DWORD dwCode;
    std::vector<uint8_t> bytes;
    void *pTarget; /* the call frame (200) or the return slot (149) */
};

// Tells Record how many bytes may be read behind the result pointer. The low 16 bits pick the
// size, so flags in the high word do not matter. Texts, wide texts and objects fall to the default
// and count as one pointer. A fixed-size code that is missing here would be copied with the wrong
// length.
size_t ValueSize(DWORD dwCode)
{
    switch (dwCode & 0xFFFF) {
    case LANGCODE_BOOLEAN:
    case LANGCODE_INTEGER:
        return 4;
    case LANGCODE_LARGE:
    case LANGCODE_REAL:
    case LANGCODE_DATETIME:
        return 8;
    case LANGCODE_CHAR:
        return 1;
    default:
        return sizeof(void *);
    }
}

class FakeArray : public IXVmArray {
public:
    void Release(IXVmCall *) override { ++nReleases; }
    INT_PTR Init(DWORD dwTypeId, int nHolds, int nCount, IXVmCall *, void *) override
    {
        // The type identifier is stored first here, while NewObject stores it second. Expected
        // vectors have to follow the order of the list they are compared with.
        initCalls.push_back({dwTypeId, DWORD(nHolds), DWORD(nCount)});
        return nInitAnswer;
    }
    std::vector<std::vector<DWORD>> initCalls;
    int nReleases = 0;
    INT_PTR nInitAnswer = 1;
};

class FakeVmCall : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *pFrame, const void *pValue, DWORD dwCode) override
    {
        Record(200, pFrame, pValue, dwCode);
        return 200;
    }
    INT_PTR SetReturnValue(void *pSlot, const void *pValue, DWORD dwCode) override
    {
        Record(149, pSlot, pValue, dwCode);
        return 149;
    }
    IXVmArray *NewObject(int nHolds, DWORD dwTypeId) override
    {
        newCalls.push_back({DWORD(nHolds), dwTypeId});
        return pArray;
    }
    INT_PTR PushText(const WCHAR *pszText, int) override
    {
        // A std::u16string cannot be built from a null pointer, so a null text is logged under a
        // visible marker instead.
        pushed.push_back(pszText ? pszText : u"<null>");
        return 1;
    }
    INT_PTR BindResult(STVmValue *pValue) override
    {
        // Keeps just the address. CallBuiltin writes its answer through it, so a routine under
        // test has to bind its result value before it calls the built-in, and that value has to
        // live until the call returns.
        pBound = pValue;
        return 1;
    }
    INT_PTR CallBuiltin(int nModule, int nFunction, int nZero, int nArguments, void *) override
    {
        builtinCalls.push_back({nModule, nFunction, nZero, nArguments});
        // The call is logged before this exit, so a failing built-in still shows up in
        // builtinCalls, but the bound value is left as the caller prepared it.
        if (!bBuiltinSucceeds)
            return 0;
        /* The answer as the machine writes it: a text value from the shared-string allocator. */
        CXVmValue *pValue = static_cast<CXVmValue *>(pBound);
        CXSharedString text;
        text.AssignText(answer.c_str());
        CXVmValue::SetTypedValue(pValue, VMTYPE_TEXT, &text);
        return 1;
    }

    std::vector<Delivery> deliveries;
    std::vector<std::vector<DWORD>> newCalls;
    std::vector<std::u16string> pushed;
    std::vector<std::vector<int>> builtinCalls;
    IXVmArray *pArray = nullptr;
    STVmValue *pBound = nullptr;
    bool bBuiltinSucceeds = true;
    std::u16string answer;

private:
    // Copies the bytes while the handler is still running, because pValue may point at a local of
    // the handler. For pointer-sized results the copy holds the pointer alone; what it points to
    // may be gone by the time a test looks.
    void Record(int nSlot, void *pTarget, const void *pValue, DWORD dwCode)
    {
        const uint8_t *pb = static_cast<const uint8_t *>(pValue);
        deliveries.push_back({nSlot, dwCode, std::vector<uint8_t>(pb, pb + ValueSize(dwCode)), pTarget});
    }
};

/* ---- The recorder in place of the operations -------------------------------------------- */

struct RecordedArg {
    // A flattened copy of one converted argument. Text content is copied, so it can be read after
    // the call. p and record keep raw pointers, which a test may compare but may follow only if
    // the target outlives the call.
    DWORD dwCode;
    int32_t n32;
    int64_t n64;
    void *p;
    // Separates a null text handle from an empty text, since the text field is empty in both
    // cases.
    bool bTextNull;
    std::u16string text; /* a 0x10 copy's content, or the UTF-16 pointer's text */
    bool bWide;
    STVmStringHandle record;
};

struct Recorded {
    EGglOp eOp;
    DWORD dwFunction;
    void *pObject;
    void *pError;
    // How many arguments the machine passed, as opposed to args.size(), which also counts the
    // defaults filled in by the handler.
    int nSupplied;
    std::vector<RecordedArg> args;
};

// The recorder is a plain function that receives nothing but the call, so its log and the text it
// should return live at file level. SetUp clears both, and tests that make several calls clear the
// log in between.
std::vector<Recorded> gRecorded;
std::u16string gTextToReturn;

// Runs in place of an operation, after the handler has converted the arguments and before it
// delivers the result. It copies every argument into the log and, if a test has set gTextToReturn,
// fills in a text result.
void Recorder(STGglOpCall *pCall)
{
    Recorded rec{pCall->eOp, pCall->dwFunction, pCall->pObject, pCall->pError, pCall->nSupplied, {}};
    for (int i = 0; i < pCall->nArgs; ++i) {
        const STGglArg &arg = pCall->aArgs[i];
        RecordedArg r{arg.dwCode, arg.n32, arg.n64, arg.p, arg.text.bIsNull(), {}, arg.pszWide != nullptr, arg.record};
        // The wide pointer goes first: a parameter delivered that way is logged from it, and the
        // counted copy is read just when there is no wide pointer and its handle is not null.
        if (arg.pszWide)
            r.text = arg.pszWide;
        else if (!arg.text.bIsNull())
            r.text = arg.text.pszGet();
        rec.args.push_back(r);
    }
    gRecorded.push_back(rec);
    // Only functions with an 8-bit-coded text result get the prepared text. With gTextToReturn
    // empty the result stays untouched, so the handler delivers whatever the call record started
    // with.
    if ((pCall->dwResultCode & 0xFFFF) == LANGCODE_TEXT8 && !gTextToReturn.empty())
        pCall->textResult.AssignText(gTextToReturn.c_str());
}

/* Storage for one argument of each code, and the pointer array the machine hands over. */
struct Arguments {
    int32_t an32[GGL_MAX_ARGS] = {};
    uint8_t ab8[GGL_MAX_ARGS][8] = {};
    CXSharedString texts[GGL_MAX_ARGS];
    void *ap[GGL_MAX_ARGS] = {};
    uint8_t records[GGL_MAX_ARGS][16] = {};
    CXVmValue values[GGL_MAX_ARGS];
    // What the handler receives: one address per parameter. Entries that Point has not visited
    // stay null.
    void *apArgs[GGL_MAX_ARGS] = {};

    // The machine values need Init before any use and Clear at the end, so that a text held by one
    // does not remain as a live string block when the fixture counts them.
    Arguments()
    {
        for (CXVmValue &value : values)
            CXVmValue::Init(&value);
    }
    ~Arguments()
    {
        for (CXVmValue &value : values)
            CXVmValue::Clear(&value);
    }
    // Sets apArgs[i] to the storage that fits the parameter's code, at the same index i in each
    // array. A test can therefore fill an32[1] or texts[0] before Call, and Call then picks the
    // matching slot from the signature.
    void Point(int i, DWORD dwCode)
    {
        switch (dwCode & LANGCODE_MASK & 0xFFFF) {
        case LANGCODE_BOOLEAN:
        case LANGCODE_INTEGER:
            apArgs[i] = &an32[i];
            break;
        case LANGCODE_REAL:
        case LANGCODE_DATETIME:
            apArgs[i] = ab8[i];
            break;
        case LANGCODE_TEXT:
            apArgs[i] = &texts[i];
            break;
        case LANGCODE_TEXT_OR_BUFFER:
            apArgs[i] = records[i];
            break;
        case LANGCODE_ANY:
            apArgs[i] = &values[i];
            break;
        default:
            // Wide texts and objects are passed as the address of a pointer, so one more level
            // than the pointer itself. An entry of ap that a test leaves alone reaches the handler
            // as a null pointer.
            apArgs[i] = &ap[i];
            break;
        }
    }
};

class GglWrappersTest : public VmFixture {
protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        gRecorded.clear();
        gTextToReturn.clear();
        // Installed for each test, so handlers reach the recorder unless the test itself passes
        // nullptr, which brings back the default operations. TearDown does the same, so the
        // recorder does not stay behind for other tests.
        GglSetOperations(Recorder);
        // The two handler forms find the machine by different routes, the frame for the connection
        // form and the context for the free form. Both lead to the same object, so one delivery
        // list serves both.
        frame.pCall = &vm;
        context.pCall = &vm;
        context.pReturnSlot = &returnSlot;
    }
    void TearDown() override
    {
        GglSetOperations(nullptr);
        VmFixture::TearDown();
    }

    /* Calls overload row nRow of a function with the arguments given. */
    INT_PTR Call(DWORD dwFunction, int nRow, Arguments &args, void *pObject = nullptr, void *pService = nullptr)
    {
        // Function numbers start at 1 and the list at 0, hence the subtraction. Nothing checks
        // nRow, so it has to be below the overload count in the top byte of dwPacked.
        const STOverloadRow &row = gastGglFunctionList[dwFunction - 1].pOverloads[nRow];
        // Signature entry 0 is the result code. In the connection form entry 1 is the connection,
        // which is counted in the low byte of dwCode but not passed in apArgs. With a count of 3
        // the loop runs for i = 0 and 1 and reads entries 2 and 3; a free row with the same count
        // reads entries 1 to 3.
        int nSkip = (row.dwCode & OVERLOAD_CONNECTION_FORM) ? 1 : 0;
        for (int i = 0; i + nSkip < int(row.dwCode & 0xFF); ++i)
            args.Point(i, row.pSignature[1 + nSkip + i]);
        // The two forms have different parameter lists, so the cast has to agree with the flag in
        // the row. pService is ignored in the connection form and pObject in the free form.
        if (nSkip)
            return reinterpret_cast<PFN_VM_OBJECT_HANDLER>(row.pfnHandler)(pObject, args.apArgs, &frame, &error);
        return reinterpret_cast<PFN_VM_FREE_HANDLER>(row.pfnHandler)(&context, pService, args.apArgs);
    }

    FakeVmCall vm;
    VmCallFrame frame{};
    VmFunctionContext context{};
    int returnSlot = 0;
    int error = 0;
};

TEST_F(GglWrappersTest, EveryHandledRowReachesItsOperationAndHandsItsResultOver)
{
    int nHandled = 0;
    for (const STFunctionListRow &function : gastGglFunctionList) {
        if (function.dwNumber >= 75 && function.dwNumber <= 77)
            continue; /* second names: the rows of 5 to 7 */
        for (DWORD i = 0; i < (function.dwPacked >> 24); ++i) {
            const STOverloadRow &row = function.pOverloads[i];
            // Some rows are listed without a handler; there is nothing to call, and they are left
            // out of the total.
            if (!row.pfnHandler)
                continue;
            ++nHandled;
            gRecorded.clear();
            vm.deliveries.clear();
            Arguments args;
            // Its address serves as an identity to be found again in the recorder's log.
            int nObject = 0;
            INT_PTR nResult = Call(function.dwNumber, i, args, &nObject);
            // An assertion rather than an expectation, because the next line takes element 0. The
            // same holds for the delivery count below.
            ASSERT_EQ(1u, gRecorded.size()) << function.dwNumber << "/" << i;
            const Recorded &rec = gRecorded[0];
            EXPECT_NE(GGLOP_NONE, rec.eOp);
            bool bConnection = row.dwCode & OVERLOAD_CONNECTION_FORM;
            EXPECT_EQ(int(row.dwCode & 0xFF) - (bConnection ? 1 : 0), rec.nSupplied) << function.dwNumber;
            ASSERT_EQ(1u, vm.deliveries.size());
            EXPECT_EQ(bConnection ? 200 : 149, vm.deliveries[0].nSlot);
            EXPECT_EQ(row.pSignature[0], vm.deliveries[0].dwCode) << function.dwNumber << "/" << i;
            // The connection form passes on the answer of SetResult, which is 200 here, while the
            // free form returns 0 although SetReturnValue answered 149.
            EXPECT_EQ(bConnection ? 200 : 0, nResult);
            if (bConnection) {
                EXPECT_EQ(&nObject, rec.pObject);
                EXPECT_EQ(&error, rec.pError);
                EXPECT_EQ(&frame, vm.deliveries[0].pTarget);
            } else {
                EXPECT_EQ(&returnSlot, vm.deliveries[0].pTarget);
            }
        }
    }
    // Pins the size of the table, so a row that loses its handler fails here instead of being
    // skipped unnoticed. Adding or removing a handled overload means changing this number.
    EXPECT_EQ(93, nHandled);
}

TEST_F(GglWrappersTest, OmittedParametersGetTheOverloadsDefaults)
{
    struct Case {
        DWORD dwFunction;
        int nRow;
        EGglOp eOp;
        // Holds both 32-bit and 64-bit arguments as 64-bit numbers, so a row does not have to say
        // which width the operation receives.
        std::vector<int64_t> integers; /* the integer arguments after conversion, in order */
    };
    // Rows 1 and 2 of function 4 show why the row matters: with the integer omitted the operation
    // gets 1, but with 0 passed it gets 0, so a default must not be applied to a passed zero.
    const Case kCases[] = {
        {4, 1, GGLOP_ContactsList, {1, 0}},          /* a text alone */
        {4, 2, GGLOP_ContactsList, {0, 0}},          /* a text and an integer (0 passed) */
        {1, 0, GGLOP_CalendarListCalendars, {0}},
        {5, 0, GGLOP_GoogleRawRequestUrl, {0, 1}},
        {5, 2, GGLOP_GoogleRawRequestData, {0, 1}},
        {10, 0, GGLOP_PicasaListAlbums, {0}},
        {73, 0, GGLOP_PicasaGetAlbum, {0}},
        {78, 2, GGLOP_PicasaListAlbumPhotos, {-1}},  /* a text alone: no wide text, -1 */
        {78, 3, GGLOP_PicasaListAlbumPhotos, {-1}},
        {79, 2, GGLOP_PicasaListPhotoComments, {0}},
    };
    for (const Case &c : kCases) {
        gRecorded.clear();
        Arguments args;
        Call(c.dwFunction, c.nRow, args);
        ASSERT_EQ(1u, gRecorded.size());
        EXPECT_EQ(c.eOp, gRecorded[0].eOp) << c.dwFunction;
        std::vector<int64_t> integers;
        // Texts, objects and the other codes are passed over, so the expected lists depend on the
        // order of the integers and not on their positions among the arguments.
        for (const RecordedArg &arg : gRecorded[0].args)
            if (arg.dwCode == LANGCODE_INTEGER)
                integers.push_back(arg.n32);
            else if (arg.dwCode == LANGCODE_LARGE)
                integers.push_back(arg.n64);
        EXPECT_EQ(c.integers, integers) << c.dwFunction << "/" << c.nRow;
    }

    /* Function 4 with a text and an integer: the integer, then 0. */
    gRecorded.clear();
    Arguments args;
    // Index 1, as the text occupies index 0. A value other than 0 is needed to tell the passed
    // integer from the default 0 that follows it.
    args.an32[1] = 42;
    Call(4, 2, args);
    EXPECT_EQ(42, gRecorded[0].args[1].n32);
    EXPECT_EQ(0, gRecorded[0].args[2].n32);

    /* Function 78 with a text alone: a null wide text before the -1. */
    gRecorded.clear();
    Arguments args78;
    Call(78, 2, args78);
    ASSERT_EQ(3u, gRecorded[0].args.size());
    EXPECT_EQ(LANGCODE_WIDE, gRecorded[0].args[1].dwCode);
    EXPECT_EQ(nullptr, gRecorded[0].args[1].p);

    /* Function 20 without a map type: "roadmap" and no map parameters. */
    gRecorded.clear();
    Arguments args20;
    Call(20, 0, args20);
    ASSERT_EQ(7u, gRecorded[0].args.size());
    // The pointer is followed after the handler has returned, so the default text has to outlive
    // the call, as a string literal does.
    EXPECT_EQ(std::u16string(u"roadmap"), static_cast<const WCHAR *>(gRecorded[0].args[5].p));
    EXPECT_EQ(nullptr, gRecorded[0].args[6].p);
}

TEST_F(GglWrappersTest, ParametersAreReadByTheirCodes)
{
    /* Integers of the album and photo functions and of function 10 are sign-extended. */
    struct Widened {
        DWORD dwFunction;
        int nRow;
        int nIndex;
    };
    // The index is the same before and after conversion, because defaults are added behind the
    // passed arguments. Widening -5 without its sign would give 4294967291, which the comparison
    // below would catch.
    for (const Widened &c : {Widened{10, 1, 0}, Widened{11, 0, 1}, Widened{73, 1, 1}, Widened{74, 0, 1}}) {
        gRecorded.clear();
        Arguments args;
        args.an32[c.nIndex] = -5;
        Call(c.dwFunction, c.nRow, args);
        EXPECT_EQ(LANGCODE_LARGE, gRecorded[0].args[c.nIndex].dwCode) << c.dwFunction;
        EXPECT_EQ(-5, gRecorded[0].args[c.nIndex].n64) << c.dwFunction;
    }

    /* A null text handle: "" for the upload and the export, a null copy elsewhere. */
    struct NullText {
        DWORD dwFunction;
        int nRow;
        int nIndex;
        bool bWide;
    };
    // bWide means that the operation received a non-null wide pointer. For 9 and 95 that pointer
    // leads to an empty string; for 87 and 4 there is no wide pointer and the counted copy has a
    // null handle.
    for (const NullText &c : {NullText{9, 1, 1, true}, NullText{95, 0, 1, true}, NullText{87, 0, 0, false},
                              NullText{4, 1, 0, false}}) {
        gRecorded.clear();
        Arguments args;
        Call(c.dwFunction, c.nRow, args);
        const RecordedArg &arg = gRecorded[0].args[c.nIndex];
        EXPECT_EQ(c.bWide, arg.bWide) << c.dwFunction;
        EXPECT_TRUE(arg.text.empty()) << c.dwFunction;
        if (!c.bWide) {
            EXPECT_TRUE(arg.bTextNull) << c.dwFunction;
        }
    }

    /* A text reaches the operation as a counted copy of its content; the copy goes with the call. */
    gRecorded.clear();
    Arguments args;
    args.texts[0].AssignText(u"Famille");
    Call(4, 1, args);
    EXPECT_EQ(std::u16string(u"Famille"), gRecorded[0].args[0].text);
    EXPECT_FALSE(gRecorded[0].args[0].bWide);

    /* Function 23 hands both texts; the address is the second. */
    gRecorded.clear();
    Arguments geo;
    const WCHAR *pszKey = u"clef", *pszAddress = u"1 rue de la Paix";
    geo.ap[0] = const_cast<WCHAR *>(pszKey);
    geo.ap[1] = const_cast<WCHAR *>(pszAddress);
    Call(23, 1, geo);
    EXPECT_EQ(GGLOP_Geocode, gRecorded[0].eOp);
    // Compares addresses, not characters: the wide pointer has to arrive unchanged and uncopied.
    EXPECT_EQ(pszAddress, gRecorded[0].args[1].p);

    /* 0x50 arrives as the whole string record. */
    gRecorded.clear();
    Arguments upload;
    void *pHandle = reinterpret_cast<void *>(0x1234);
    // The record starts with the handle, followed by a two-byte type and filler. The handle is a
    // mere marker that the recorder does not follow. The 0xAB in the filler shows that the bytes
    // behind the type are carried over as well.
    std::memcpy(upload.records[0], &pHandle, sizeof(pHandle));
    upload.records[0][sizeof(void *)] = 0x13;
    upload.records[0][sizeof(void *) + 2] = 0xAB;
    Call(9, 0, upload);
    EXPECT_EQ(pHandle, gRecorded[0].args[0].record.pHandle);
    EXPECT_EQ(0x13, gRecorded[0].args[0].record.wType);
    EXPECT_EQ(0xAB, gRecorded[0].args[0].record.abZero[0]);

    /* 0x1F hands the record itself; objects their native object. */
    gRecorded.clear();
    Arguments any;
    Call(94, 0, any);
    EXPECT_EQ(&any.values[0], gRecorded[0].args[0].p);

    sfProduit *pProduit = sfProduit::New(nullptr, nullptr);
    ASSERT_NE(nullptr, pProduit);
    gRecorded.clear();
    Arguments object;
    // The machine passes the object's machine-facing side, while the operation is expected to get
    // the native object behind it. Handing p through unconverted would fail the comparison below.
    object.ap[0] = pProduit->VmFacing();
    Call(17, 1, object);
    EXPECT_EQ(pProduit->NativeObject(), gRecorded[0].args[0].p);
    pProduit->Release();
}

TEST_F(GglWrappersTest, SecondNamesShareTheRowsOfTheirFunctions)
{
    for (DWORD f : {75u, 76u, 77u}) {
        const STFunctionListRow &second = gastGglFunctionList[f - 1];
        // For 75 this is index 4, the entry of function 5; the call below uses f - 70 because Call
        // takes a number and not an index.
        const STFunctionListRow &first = gastGglFunctionList[f - 71];
        EXPECT_EQ(first.pOverloads, second.pOverloads);
        gRecorded.clear();
        Arguments a, b;
        Call(f, 0, a);
        Call(f - 70, 0, b);
        ASSERT_EQ(2u, gRecorded.size());
        EXPECT_EQ(gRecorded[1].eOp, gRecorded[0].eOp);
        // The recorded function number is equal too, so an operation cannot tell under which of
        // the two names it was called.
        EXPECT_EQ(gRecorded[1].dwFunction, gRecorded[0].dwFunction);
    }
}

TEST_F(GglWrappersTest, TextResultIsHandedOverThenReleased)
{
    gTextToReturn = u"<feed/>";
    Arguments args;
    Call(5, 0, args);
    ASSERT_EQ(1u, vm.deliveries.size());
    EXPECT_EQ(LANGCODE_TEXT8, vm.deliveries[0].dwCode);
    void *pHandle = nullptr;
    // Takes the handle out of the copied bytes. It is compared with null and not followed, since
    // the handler may already have given up its text.
    std::memcpy(&pHandle, vm.deliveries[0].bytes.data(), sizeof(pHandle));
    EXPECT_NE(nullptr, pHandle);
    /* The fixture checks at the end that no shared-string block is left alive. */
}

TEST_F(GglWrappersTest, FreeFormTakesTheServiceObjectsError)
{
    CXGglComponentProxy *pProxy = CXGglComponentProxy::Create();
    ASSERT_NE(nullptr, pProxy);
    Arguments args;
    // Call takes a void pointer, so the cast to the interface has to happen here; without it the
    // handler could get the address of another part of the object.
    Call(94, 0, args, nullptr, static_cast<IXGglComponentProxy *>(pProxy));
    ASSERT_EQ(1u, gRecorded.size());
    EXPECT_EQ(pProxy->Error(), gRecorded[0].pError);
    EXPECT_NE(nullptr, gRecorded[0].pError);
    EXPECT_EQ(0, pProxy->Destroy());
}

TEST_F(GglWrappersTest, DefaultOperationsAnswerEmptyValues)
{
    // Replaces the recorder that SetUp installed, so these calls run the component's own default
    // operations and gRecorded stays empty.
    GglSetOperations(nullptr);
    struct Case {
        DWORD dwFunction;
        int nRow;
    };
    for (const Case &c : {Case{2, 0}, Case{1, 0}, Case{21, 0}, Case{5, 0}}) {
        vm.deliveries.clear();
        Arguments args;
        Call(c.dwFunction, c.nRow, args);
        ASSERT_EQ(1u, vm.deliveries.size());
        for (uint8_t b : vm.deliveries[0].bytes)
            EXPECT_EQ(0, b) << c.dwFunction;
    }
    /* 20 is carried: a failed call still hands over a buffer, an empty one, with its reference. */
    vm.deliveries.clear();
    Arguments args;
    Call(20, 0, args);
    ASSERT_EQ(1u, vm.deliveries.size());
    CXPayloadHolder *pHolder = nullptr;
    std::memcpy(&pHolder, vm.deliveries[0].bytes.data(), sizeof(pHolder));
    ASSERT_NE(nullptr, pHolder);
    EXPECT_FALSE(pHolder->HasBytes());
    // A count of 0 shows that the delivered reference was the last one: the handler kept none, and
    // the receiver has to release the buffer.
    EXPECT_EQ(0, pHolder->Release());
}

TEST_F(GglWrappersTest, FunctionTwentySixGivesAnEmptyProductArray)
{
    GglSetOperations(nullptr);
    FakeArray array;
    vm.pArray = &array;
    DWORD dwTypeId = 0x4711;
    // The product type's identifier is known at run time only, so it has to be stored before the
    // call; the handler then passes it both to NewObject and to Init.
    pGglTypeDef(GGLT_SF_PRODUIT)->pfnStoreId(dwTypeId);
    Arguments args;
    Call(26, 0, args);
    ASSERT_EQ(1u, vm.newCalls.size());
    EXPECT_EQ((std::vector<DWORD>{0, dwTypeId}), vm.newCalls[0]);
    ASSERT_EQ(1u, array.initCalls.size());
    EXPECT_EQ((std::vector<DWORD>{dwTypeId, 0, 0}), array.initCalls[0]);
    ASSERT_EQ(1u, vm.deliveries.size());
    void *pDelivered = nullptr;
    std::memcpy(&pDelivered, vm.deliveries[0].bytes.data(), sizeof(pDelivered));
    EXPECT_EQ(static_cast<IXVmArray *>(&array), pDelivered);
    // The identifiers outlive the test, so they are cleared to keep later tests from seeing this
    // one.
    GglClearTypeIds();
}

TEST_F(GglWrappersTest, NewObjectArrayReleasesWhatItCouldNotSize)
{
    FakeArray array;
    vm.pArray = &array;
    EXPECT_EQ(&array, VmNewObjectArray(&vm, nullptr, 9));
    // On success the array belongs to the caller and must not have been released. After a failed
    // Init the routine releases it once and answers null, so the caller has nothing to free.
    EXPECT_EQ(0, array.nReleases);
    array.nInitAnswer = 0;
    EXPECT_EQ(nullptr, VmNewObjectArray(&vm, nullptr, 9));
    EXPECT_EQ(1, array.nReleases);
    vm.pArray = nullptr;
    EXPECT_EQ(nullptr, VmNewObjectArray(&vm, nullptr, 9));
    EXPECT_EQ(nullptr, VmNewObjectArray(nullptr, nullptr, 9));
}

TEST_F(GglWrappersTest, DatesGoThroughTheMachinesBuiltIns)
{
    struct Case {
        bool bDateOnly;
        bool bSucceeds;
        std::u16string answer;
        INT_PTR nExpected;
        std::u16string after; /* the 17-digit text afterwards */
    };
    // The second row answers with another day than the one set below, which proves that the result
    // is read from the machine's answer. The failing rows expect the original text, so an answer
    // has to be checked in full before the date is changed.
    const Case kCases[] = {
        {true, true, u"20240229", 1, u"20240229101112013"},
        {false, true, u"20240301000000000", 1, u"20240301000000000"},
        {false, false, u"", 0, u"20240229101112013"},          /* the built-in failed */
        {false, true, u"2024", 0, u"20240229101112013"},       /* too short to read */
        {false, true, u"2024030100000000x", 0, u"20240229101112013"},
        {true, true, u"202403011", 0, u"20240229101112013"},   /* neither 8 nor 17 digits */
    };
    for (const Case &c : kCases) {
        vm.builtinCalls.clear();
        vm.pushed.clear();
        vm.bBuiltinSucceeds = c.bSucceeds;
        vm.answer = c.answer;
        CXDateTime date;
        date.Set(2024, 2, 29, 10, 11, 12, 13);
        INT_PTR n = c.bDateOnly ? VmSetDate(&vm, nullptr, &date) : VmSetDateTime(&vm, nullptr, &date);
        EXPECT_EQ(c.nExpected, n) << std::string(c.answer.begin(), c.answer.end());
        ASSERT_EQ(1u, vm.builtinCalls.size());
        EXPECT_EQ((std::vector<int>{8, c.bDateOnly ? 334 : 335, 0, 1}), vm.builtinCalls[0]);
        ASSERT_EQ(1u, vm.pushed.size());
        // Both routines push all 17 digits, the date-only one too; what differs is the built-in
        // that is called, 334 or 335.
        EXPECT_EQ(u"20240229101112013", vm.pushed[0]);
        WCHAR sz[18] = {};
        date.ToTextW(sz, 17);
        // A successful date-only call is compared on the first eight digits, the day. All other
        // cases compare the 17 digits, which for a failure shows that the date was left as it was.
        if (c.bDateOnly && c.nExpected)
            EXPECT_EQ(c.after.substr(0, 8), std::u16string(sz).substr(0, 8));
        else
            EXPECT_EQ(c.after, std::u16string(sz));
    }
    /* The bound result values were released: the fixture finds no live string block. */
}

// Counts releases without deleting itself, so it can live on the stack and be read after the
// holder has let go of it.
class CountingInterface : public CXInterfaceHolder::IXHeld {
public:
    void Slot0() override {}
    void Slot1() override {}
    void Slot2() override {}
    void Slot3() override {}
    void Slot4() override {}
    void Slot5() override {}
    void Release() override { ++nReleases; }
    int nReleases = 0;
};

TEST_F(GglWrappersTest, InterfaceHolderReleasesOnce)
{
    CountingInterface held;
    {
        CXInterfaceHolder holder;
        EXPECT_EQ(nullptr, holder.Get());
        holder.Set(&held);
        // Setting the interface already held must not release it, or the holder would be left with
        // a pointer it has given up.
        holder.Set(&held);
        EXPECT_EQ(0, held.nReleases);
    }
    EXPECT_EQ(1, held.nReleases);
    CountingInterface other;
    CXInterfaceHolder holder;
    holder.Set(&held);
    holder.Set(&other);
    // One release came from the first holder's destructor, the second from replacing the pointer
    // here. The second Reset below finds nothing held, so the other count stays at 1.
    EXPECT_EQ(2, held.nReleases);
    holder.Reset();
    holder.Reset();
    EXPECT_EQ(1, other.nReleases);
}

TEST_F(GglWrappersTest, TypeOperationsOfTheRows)
{
    /* sfProduit through its row: create, copy, destroy; the last release frees it. */
    const STTypeDefRow *pRow = pGglTypeDef(GGLT_SF_PRODUIT);
    pRow->pfnStoreId(77);
    // The first method of a type's row is its create function, stored under a general pointer type
    // and cast back before the call.
    auto pfnCreate = reinterpret_cast<PFN_VM_TYPE_CREATE>(pRow->pMethods[0].pfnHandler);
    IXLangVmFacing *pA = pfnCreate(0, &frame, &error);
    IXLangVmFacing *pB = pfnCreate(0, &frame, &error);
    ASSERT_TRUE(pA && pB);
    EXPECT_EQ(77u, pA->TypeId());
    EXPECT_EQ(pA->NativeObject(), pA->NativeOfType(77));
    // The native object is given out under the stored identifier alone; any other number, such as
    // 78, has to yield null instead of an object of the wrong class.
    EXPECT_EQ(nullptr, pA->NativeOfType(78));
    EXPECT_EQ(1, pRow->pfnCopy(pA->NativeObject(), pB->NativeObject(), &frame, &error));
    // The object has to survive this call, because pA is still released through its own interface
    // on the next line.
    EXPECT_EQ(1, pRow->pfnDestroy(pA->NativeObject(), &frame, &error));
    pA->Release();
    pB->Release();

    /* Every row stores its identifier; a class the component does not carry yet makes
     * nothing, copies nothing and destroys nothing. */
    for (int nType = 0; nType < GGLT_NUMBER_COUNT; ++nType) {
        // Not every type number has a row, and those without one are skipped. The loop also
        // replaces the 77 stored above with 5.
        const STTypeDefRow *pOther = pGglTypeDef(nType);
        if (!pOther)
            continue;
        EXPECT_EQ(5u, pOther->pfnStoreId(5));
        EXPECT_EQ(5u, dwGglTypeId(nType));
        auto pfn = reinterpret_cast<PFN_VM_TYPE_CREATE>(pOther->pMethods[0].pfnHandler);
        IXLangVmFacing *pMade = pfn(0, &frame, &error);
        if (pMade) {
            pMade->Release();
            continue;
        }
        // Any address will do, since these rows are expected to answer 0 without treating it as an
        // object.
        int nObject = 0;
        EXPECT_EQ(0, pOther->pfnCopy(&nObject, &nObject, &frame, &error));
        EXPECT_EQ(0, pOther->pfnDestroy(&nObject, &frame, &error));
    }
    GglClearTypeIds();
    EXPECT_EQ(0u, dwGglTypeId(GGLT_SF_PRODUIT));
}

TEST_F(GglWrappersTest, GettersDeliverTheEmptyValueOfTheirCode)
{
    /* Every getter hands slot 200 zero bytes under its row's code; setters and arrays answer 0. */
    int nGetters = 0;
    for (const STTypeDefRow &type : gastGglTypeDef) {
        for (DWORD i = 0; i < type.nProperties; ++i) {
            const STPropertyRow &row = type.pProperties[i];
            vm.deliveries.clear();
            // A row keeps its getter in one of two fields, so the other one is tried when the
            // first is null. A row with neither would crash on the call below.
            PFN_VM_GETTER pfn = row.pfnGet ? row.pfnGet : row.pfnGetObject;
            // The object is null, so this holds as long as the getters deliver their empty value
            // without reading the object.
            EXPECT_EQ(200, pfn(nullptr, &frame, &error));
            ASSERT_EQ(1u, vm.deliveries.size());
            // Rows whose low word is 0x6F are delivered under the plain object code; the rest have
            // to repeat their row's code unchanged, high bits included.
            EXPECT_EQ((row.dwTypeCode & 0xFFFF) == 0x6F ? DWORD(LANGCODE_OBJECT) : row.dwTypeCode,
                      vm.deliveries[0].dwCode);
            // A wide text is the exception to the zero bytes: the pointer itself is not null and
            // leads to an empty string, so a reader can follow it.
            if (row.dwTypeCode == LANGCODE_WIDE) {
                const WCHAR *psz = nullptr;
                std::memcpy(&psz, vm.deliveries[0].bytes.data(), sizeof(psz));
                ASSERT_NE(nullptr, psz);
                EXPECT_EQ(0, psz[0]);
            } else {
                for (uint8_t b : vm.deliveries[0].bytes)
                    EXPECT_EQ(0, b) << std::hex << row.dwNumber;
            }
            // Setters also sit in one of two fields, and a property may have none, hence the check
            // before the call.
            PFN_VM_SETTER pfnSet = row.pfnSet1 ? row.pfnSet1 : row.pfnSet2;
            int nValue = 1;
            if (pfnSet) {
                EXPECT_EQ(0, pfnSet(nullptr, &nValue, &frame, &error));
            }
            ++nGetters;
        }
        for (DWORD i = 0; i < type.nArrays; ++i)
            EXPECT_EQ(0, type.pArrays[i].pfnAccessor(nullptr, &frame, &error));
    }
    EXPECT_EQ(221, nGetters);
}

TEST_F(GglWrappersTest, DatesThroughTheStandInMachinesBuiltIns)
{
    KpVmLangControl lang;
    ASSERT_TRUE(lang.Bind(Vm().hVM));
    IXVmCall *pCall = lang.CallInterface();
    ASSERT_NE(nullptr, pCall);
    CXDateTime date;
    date.Set(2024, 2, 29, 23, 59, 58, 7);
    WCHAR sz[18] = {};
    EXPECT_EQ(1, VmSetDateTime(pCall, nullptr, &date));
    date.ToTextW(sz, 17);
    EXPECT_EQ(std::u16string(u"20240229235958007"), sz);
    EXPECT_EQ(1, VmSetDate(pCall, nullptr, &date));

    /* A date the machine refuses, and a built-in switched to fail: 0, the date as it was. */
    date.Set(2023, 2, 29, 1, 2, 3, 4);
    // 2023 is not a leap year, so this day does not exist. Set takes it without complaint and the
    // refusal comes from the built-in.
    EXPECT_EQ(0, VmSetDateTime(pCall, nullptr, &date));
    date.ToTextW(sz, 17);
    EXPECT_EQ(std::u16string(u"20230229010203004"), sz);
    date.Set(2024, 3, 1, 1, 2, 3, 4);
    lang.FailBuiltin(335);
    EXPECT_EQ(0, VmSetDateTime(pCall, nullptr, &date));
    // The switched failure applies to 335 alone; the date-only routine uses 334 and still succeeds
    // with the same date.
    EXPECT_EQ(1, VmSetDate(pCall, nullptr, &date));
    lang.ClearLangLog();
    /* Every bound result was released: the fixture finds no live string block. */
}

} // namespace
