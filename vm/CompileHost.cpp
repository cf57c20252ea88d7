/*
 * The stand-in machine's compile host (controls in kpvmcompile.h): the objects through which
 * the machine answers the compiler component.  The host hands out sub-interfaces 16, 17, 9 and
 * 6 (one may be withheld); the function table records declarations and answers a releasable
 * object; the compile target knows a table of variables and a host value, and counts its
 * releases; the message factory makes messages that record what is set on them; the type
 * receiver and the word-service host record their calls.  The function table and the type
 * receiver also answer as the host context and the type interface of a compilation, from the
 * rows of CompileHostTables.cpp, and so do the host's name lookups, its class-member check and
 * its element and property tables (sub-interfaces 10 and 11).  Everything lives for the process.
 */
#include "CompileHostTables.h"
#include "kpvmcompile.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Plays the host side of a compilation with static objects that share one record. A caller gets an
// interface from KpVm_CompileObject, or from the host's GetSubInterface, and calls on it either
// bump counters and copy arguments into gRecord or pass a lookup on to the HostTable functions.
// The KpVm_ setters choose the values, variables and refusals the objects answer with,
// KpVm_CompileGetRecord copies the record out, and KpVm_CompileReset restores the defaults.
// Nothing here takes a lock, so control calls must not overlap with calls on the objects from
// another thread.
STVmCompileRecord gRecord;
int gnWithheld = 0;
// KpVm_CompileReset repeats these starting values, so a change here must be made there too.
DWORD gdwHostValue = 0x16, gdwExtendedLevel = 0, gdwTargetValue = 0x34;

// Copies at most cch - 1 characters and then writes the terminator: with cch 64, a longer name is
// cut to 63. A null source gives an empty string. cch must be at least 1, since the terminator is
// written in every case.
void CopyText(WCHAR *pszOut, size_t cch, const WCHAR *psz)
{
    size_t i = 0;
    for (; psz && psz[i] && i + 1 < cch; ++i)
        pszOut[i] = psz[i];
    pszOut[i] = 0;
}

// Fills a numbered slot with an override that answers 0. The override keyword makes the compiler
// reject a number the interface does not declare, and a pure slot left out of a list would keep
// its struct from being instantiated.
#define KPVM_SLOT(n) \
    INT_PTR Slot##n() override { return 0; }

// A single static object stands for every declared function, so Release only counts and frees
// nothing. The count covers all declarations together.
struct DeclaredObject : IXHostObject {
    void Release() override { ++gRecord.nDeclaredReleases; }
};
DeclaredObject gDeclared;

struct FunctionTable : IXHostFunctionTable {
    KPVM_SLOT(0) KPVM_SLOT(4) KPVM_SLOT(5) KPVM_SLOT(6)
    KPVM_SLOT(7) KPVM_SLOT(8) KPVM_SLOT(9) KPVM_SLOT(10) KPVM_SLOT(11)
    const STHostNameEntry *FindName(const WCHAR *pszName) override { return HostTable_FindName(pszName); }
    IXTypeStreamContext *GetTypeStreamContext() override { return HostTable_StreamContext(); }
    IXHostClass *FindClass(const WCHAR *pszName) override { return HostTable_FindClass(pszName); }
    int GetClassDescriptor(STHostTypeDesc *pDesc, BYTE bFamily, WORD wType) override
    {
        return HostTable_GetClassDescriptor(pDesc, bFamily, wType);
    }
    IXHostObject *DeclareFunction(DWORD a, DWORD b, DWORD c, DWORD d, const WCHAR *pszName, DWORD dwComponent,
                                  void *pError) override
    {
        // The counter covers all declarations, but the fields below are overwritten by each call
        // and so describe only the latest one.
        ++gRecord.nDeclarations;
        // Element 4 holds the component, after the four leading arguments. The copy is five DWORDs
        // long, so the record's array must have room for that many.
        DWORD adw[5] = {a, b, c, d, dwComponent};
        std::memcpy(gRecord.adwDeclaration, adw, sizeof(adw));
        CopyText(gRecord.szDeclared, 64, pszName);
        // Notes only whether an error object was passed; the pointer itself is neither kept nor
        // used.
        gRecord.bDeclarationError = pError != nullptr;
        return &gDeclared;
    }
};
FunctionTable gFunctions;

/* A variable of the target: the descriptor and the type records it points to. */
struct Variable {
    // The type info points at this field, so a Variable has to stay at one address for as long as
    // its descriptor is in use.
    DWORD dwTypeCode;
    STHostTypeInfo info;
    STHostTypeBlock block;
    STHostVariable variable;
};
// Each Variable is held by pointer, so that adding other names never moves it. A descriptor from
// FindVariable stays valid until the same name is added again or the map is cleared.
std::map<std::u16string, std::unique_ptr<Variable>> gVariables;

struct CompileTarget : IXCompileTarget {
    KPVM_SLOT(0) KPVM_SLOT(1) KPVM_SLOT(2) KPVM_SLOT(3) KPVM_SLOT(4) KPVM_SLOT(5) KPVM_SLOT(7)
    KPVM_SLOT(8) KPVM_SLOT(9) KPVM_SLOT(10) KPVM_SLOT(11) KPVM_SLOT(12) KPVM_SLOT(13) KPVM_SLOT(14)
    KPVM_SLOT(15) KPVM_SLOT(16) KPVM_SLOT(17) KPVM_SLOT(18) KPVM_SLOT(19) KPVM_SLOT(21) KPVM_SLOT(22)
    KPVM_SLOT(23) KPVM_SLOT(24) KPVM_SLOT(25) KPVM_SLOT(26) KPVM_SLOT(27) KPVM_SLOT(28) KPVM_SLOT(29)
    KPVM_SLOT(30) KPVM_SLOT(31) KPVM_SLOT(32) KPVM_SLOT(33)
    void Release() override { ++gRecord.nTargetReleases; }
    const STHostVariable *FindVariable(const WCHAR *pszName) override
    {
        // Counted before the search, so that failed lookups show up in the record as well.
        ++gRecord.nVariableLookups;
        auto it = gVariables.find(pszName ? pszName : u"");
        return it == gVariables.end() ? nullptr : &it->second->variable;
    }
    DWORD GetHostValue() override
    {
        ++gRecord.nTargetValueCalls;
        return gdwTargetValue;
    }
};
CompileTarget gTarget;

/* A message of the host's factory: records its number and text, the rest is answered plainly. */
struct HostMessage : IXCompileMessage {
    DWORD InterfaceId() override { return 4; }
    DWORD AddRef() override { return ++nRef; }
    DWORD Release() override
    {
        // The result is kept in a local because the object, and nRef with it, is gone after the
        // delete. The count is a plain DWORD, so references must not be taken and dropped from
        // several threads at once.
        DWORD n = --nRef;
        if (n == 0) {
            --gRecord.nMessagesLive;
            delete this;
        }
        return n;
    }
    void SetSecondOwner(DWORD) override {}
    DWORD GetSecondOwner() override { return 0; }
    void SetOwner(DWORD) override {}
    DWORD GetOwner() override { return 0; }
    void FreeTexts() override { text.clear(); }
    void Op8() override {}
    DWORD Op9() override { return 0; }
    void SetElementIdParts(DWORD, DWORD) override {}
    uint64_t GetElementId() override { return 0; }
    DWORD GetSourceValue() override { return 0; }
    DWORD GetOriginTag() override { return dwOrigin; }
    DWORD Op14() override { return 1; }
    DWORD Op15() override { return 1; }
    DWORD Op16() override { return 1; }
    DWORD GetNumber() override { return dwNumber; }
    DWORD GetLevel() override
    {
        // Only the upper 16 bits count, and they must match exactly: 0x00200000 gives 0x20 and so
        // level 2, while 0x00300000 matches no case and gives 6. A new message has category 0 and
        // is therefore at level 6.
        switch (dwCategory >> 16) {
        case 0x10: return 1;
        case 0x20: return 2;
        case 0x100: return 3;
        case 0x200: return 4;
        case 0x1000: return 5;
        default: return 6;
        }
    }
    DWORD GetCategory() override { return dwCategory; }
    // The pointer belongs to this message's string: it is good only until the text is next changed
    // or the last reference is released.
    const WCHAR *GetText() override { return text.c_str(); }
    const WCHAR *Op21() override { return u""; }
    DWORD Op22() override { return 0; }
    DWORD GetElementKind() override { return dwKind; }
    DWORD GetElementTag() override { return dwTag; }
    DWORD GetForm() override { return dwForm; }
    void GetPosition(STMessagePosition *p) override
    {
        if (p)
            *p = position;
    }
    DWORD GetConditionalTag() override { return 0; }
    const WCHAR *GetThirdText() override { return u""; }
    void SetLinesUnlessIncluded(int) override {}
    DWORD HasOwner() override { return 0; }
    DWORD Op31() override { return 0; }
    DWORD Op32() override { return 0; }
    DWORD Op33() override { return 0; }
    DWORD Op34() override { return 0; }
    void Op35() override {}
    void Op36() override {}
    const WCHAR *Op37() override { return u""; }
    uint64_t Op38() override { return 0; }
    uint64_t Op39() override { return 0; }
    DWORD Op40() override { return 0; }
    void Op41() override {}
    void Op42() override {}
    void Op43() override {}
    void Op44() override {}
    void Op45() override {}
    void Op46() override {}
    void Op47() override {}
    void Op48() override {}
    void Op49() override {}
    void Op50() override {}
    void Op51() override {}
    void Op52() override {}
    void Op53() override {}
    void Op54() override {}
    void Op55() override {}
    void Op56() override {}
    void Op57() override {}
    void Op58() override {}
    void Op59() override {}
    void SetText2(const WCHAR *a, const WCHAR *b, DWORD) override
    {
        // Either part may be null and then counts as empty; building a string straight from a null
        // pointer would be undefined.
        text = std::u16string(a ? a : u"") + (b ? b : u"");
        Note();
    }
    void SetText(const WCHAR *psz, DWORD) override
    {
        text = psz ? psz : u"";
        Note();
    }
    void Op62() override {}
    void SetPosition(int a, int b, int c, int d) override { position = {a, b, c, d}; }
    void SetElementKind(DWORD dw) override { dwKind = dw; }
    void SetNumber(DWORD dw) override
    {
        dwNumber = dw;
        // Shared by all messages: it holds the number set last on whichever message that was.
        gRecord.dwLastNumber = dw;
    }
    void SetThirdText(const WCHAR *) override {}
    void SetElementTag(DWORD dw) override { dwTag = dw; }
    void SetElementText(const WCHAR *) override {}
    void Op69() override {}
    void SetPositionIncluded(int a, int b, int c, int d, int) override { position = {a, b, c, d}; }
    void SetConditionalTag(DWORD) override {}
    void SetCategory(DWORD dw) override { dwCategory = dw; }
    // True for level 6, which is also the fallback level, so a message counts as an error until it
    // is given one of the categories listed in GetLevel.
    DWORD IsError() override { return GetLevel() == 6; }
    void SetMessageFlags(DWORD, DWORD) override {}
    void AppendText2(const WCHAR *a, const WCHAR *b, DWORD) override
    {
        text += std::u16string(a ? a : u"") + (b ? b : u"");
        Note();
    }
    void PrependText2(const WCHAR *a, const WCHAR *b, DWORD) override
    {
        // Both parts go in front, in their given order: "c" with "x" and "y" becomes "xyc".
        text = std::u16string(a ? a : u"") + (b ? b : u"") + text;
        Note();
    }
    void SetForm(DWORD dw) override { dwForm = dw; }
    void SetMarked(DWORD) override {}
    DWORD GetMarked() override { return 0; }
    void SetText2Again(const WCHAR *a, const WCHAR *b, DWORD o) override { SetText2(a, b, o); }
    void SetTextAgain(const WCHAR *psz, DWORD o) override { SetText(psz, o); }
    const WCHAR *GetElementText() override { return u""; }
    void SetOriginTag(DWORD dw) override { dwOrigin = dw; }
    void SetElementId(uint64_t) override {}
    void SetSourceValue(DWORD) override {}

    // Records the whole resulting text, cut to 255 characters, not just the part added. The
    // setters, append and prepend call it; FreeTexts does not, so the record still shows the last
    // text after a message's own text is cleared.
    void Note() { CopyText(gRecord.szLastText, 256, text.c_str()); }

    // The creator starts out holding one reference, so a single Release without any AddRef
    // destroys the message.
    DWORD nRef = 1;
    DWORD dwNumber = 0, dwCategory = 0, dwKind = 0, dwTag = 0xFFFFFFFFu, dwForm = 2, dwOrigin = 4;
    STMessagePosition position{-1, -1, -1, -1};
    std::u16string text;
    virtual ~HostMessage() = default;
};

struct MessageFactory : IXMessageFactory {
    DWORD HasError() override { return 0; }
    DWORD HasError1() override { return 0; }
    IXCompileMessage *CreateMessage() override
    {
        // Created only grows until a reset, while live falls again when a message is destroyed.
        // Three created and none live means that all three were released.
        ++gRecord.nMessagesCreated;
        ++gRecord.nMessagesLive;
        return new HostMessage;
    }
    // Takes no reference and keeps no pointer: whoever added the message still has to release it.
    void AddMessage(IXCompileMessage *, DWORD) override { ++gRecord.nMessagesAdded; }
    void Clear() override {}
    void Op5() override {}
    void Op6() override {}
    void Op7() override {}
    IXCompileMessage *CreateMessage2(INT_PTR, INT_PTR) override { return CreateMessage(); }
    // Drops one reference rather than deleting outright, so a message held elsewhere survives. The
    // pointer must have been an IXCompileMessage pointer when it became void, because the cast
    // back makes no adjustment.
    void DeleteObject(void *p) override
    {
        if (p)
            static_cast<IXCompileMessage *>(p)->Release();
    }
    void Op10() override {}
    const WCHAR *FirstErrorText() override { return nullptr; }
    // The arguments are ignored: the message comes back with its default fields and empty text,
    // just as from CreateMessage.
    IXCompileMessage *CreateMessage7(int, DWORD, const WCHAR *, const WCHAR *, const WCHAR *, uint64_t) override
    {
        return CreateMessage();
    }
};
MessageFactory gFactory;

int gValues = 16; /* sub-interface 16: an object nobody calls */

struct CompileHost : IXCompileHost {
    KPVM_SLOT(0) KPVM_SLOT(1) KPVM_SLOT(2) KPVM_SLOT(3) KPVM_SLOT(4) KPVM_SLOT(5) KPVM_SLOT(6)
    KPVM_SLOT(7) KPVM_SLOT(9) KPVM_SLOT(10) KPVM_SLOT(11) KPVM_SLOT(12) KPVM_SLOT(13) KPVM_SLOT(14)
    KPVM_SLOT(15) KPVM_SLOT(17) KPVM_SLOT(18) KPVM_SLOT(19) KPVM_SLOT(20) KPVM_SLOT(21) KPVM_SLOT(22)
    KPVM_SLOT(23) KPVM_SLOT(24) KPVM_SLOT(25) KPVM_SLOT(26) KPVM_SLOT(27) KPVM_SLOT(29)
    KPVM_SLOT(30) KPVM_SLOT(31) KPVM_SLOT(33) KPVM_SLOT(34) KPVM_SLOT(35) KPVM_SLOT(36)
    KPVM_SLOT(38) KPVM_SLOT(39) KPVM_SLOT(40) KPVM_SLOT(42) KPVM_SLOT(43) KPVM_SLOT(44) KPVM_SLOT(45)
    KPVM_SLOT(46) KPVM_SLOT(47) KPVM_SLOT(48) KPVM_SLOT(49)
    const STHostElementRecord *FindElement(const WCHAR *pszDottedName) override
    {
        return HostTable_FindElement(pszDottedName);
    }
    int CheckClassMember(const WCHAR *pszName, const void *, const WORD *pawPosition) override
    {
        return HostTable_CheckClassMember(pszName, pawPosition);
    }
    const STHostEntry *LookupName(const WCHAR *pszName, INT_PTR, INT_PTR) override
    {
        return HostTable_LookupName(pszName);
    }
    const STHostEntry *LookupKey(const WCHAR *pszKey, DWORD adwOut[2]) override
    {
        return HostTable_LookupKey(pszKey, adwOut);
    }
    void *GetSubInterface(int n) override
    {
        // Only the first VMCOMPILE_MAX_ASKED numbers are stored, but the counter below keeps
        // going. A reader of anAsked must limit its index to the smaller of the two.
        if (gRecord.nAsked < VMCOMPILE_MAX_ASKED)
            gRecord.anAsked[gRecord.nAsked] = n;
        ++gRecord.nAsked;
        // Checked after the request is recorded, so that a refused request can still be seen in
        // the record.
        if (n == gnWithheld)
            return nullptr;
        switch (n) {
        case HOST_SUB_VALUES:
            return &gValues;
        case HOST_SUB_MESSAGE_FACTORY:
            // Converted to the interface before it becomes a void pointer, because the receiver
            // can only cast back to that interface type.
            return static_cast<IXMessageFactory *>(&gFactory);
        case HOST_SUB_COMPILE_TARGET:
            return static_cast<IXCompileTarget *>(&gTarget);
        case HOST_SUB_FUNCTION_TABLE:
            return static_cast<IXHostFunctionTable *>(&gFunctions);
        case HOST_SUB_ELEMENT_TABLE:
            return HostTable_ElementTable();
        case HOST_SUB_PROPERTY_TABLE:
            return HostTable_PropertyTable();
        default:
            return nullptr;
        }
    }
    DWORD GetHostValue() override { return gdwHostValue; }
    DWORD GetExtendedLevel() override { return gdwExtendedLevel; }
};
CompileHost gHost;

struct TypeReceiver : IXTypeReceiver {
    KPVM_SLOT(0) KPVM_SLOT(1) KPVM_SLOT(3) KPVM_SLOT(4)
    const STHostTypeDesc *FindTypeName(const WCHAR *pszName, void *) override { return HostTable_FindTypeName(pszName); }
    INT_PTR ReceiveType(void *p, DWORD a, DWORD b) override
    {
        ++gRecord.nReceiverCalls;
        // Only the address is stored and it is not read here, so the record may hold a pointer to
        // something that no longer exists.
        gRecord.pReceived = p;
        gRecord.adwReceived[0] = a;
        gRecord.adwReceived[1] = b;
        return 1;
    }
};
TypeReceiver gReceiver;

struct WordHost : IXWordServiceHost {
    KPVM_SLOT(0) KPVM_SLOT(1) KPVM_SLOT(2) KPVM_SLOT(3) KPVM_SLOT(4) KPVM_SLOT(5) KPVM_SLOT(6)
    KPVM_SLOT(7) KPVM_SLOT(8) KPVM_SLOT(9) KPVM_SLOT(10) KPVM_SLOT(11) KPVM_SLOT(12) KPVM_SLOT(13)
    KPVM_SLOT(14) KPVM_SLOT(15) KPVM_SLOT(16) KPVM_SLOT(17) KPVM_SLOT(18) KPVM_SLOT(19) KPVM_SLOT(20)
    KPVM_SLOT(21) KPVM_SLOT(22) KPVM_SLOT(23) KPVM_SLOT(24) KPVM_SLOT(25) KPVM_SLOT(26) KPVM_SLOT(27)
    KPVM_SLOT(28) KPVM_SLOT(29) KPVM_SLOT(30) KPVM_SLOT(31) KPVM_SLOT(32) KPVM_SLOT(33) KPVM_SLOT(34)
    KPVM_SLOT(35) KPVM_SLOT(36) KPVM_SLOT(37)
    INT_PTR RegisterWordService(IXWordService *pService, DWORD dw) override
    {
        ++gRecord.nWordServiceCalls;
        // Kept as a bare pointer to the latest service registered; no reference is taken, so the
        // record does not keep the service alive.
        gRecord.pWordService = pService;
        gRecord.dwWordServiceArgument = dw;
        return 1;
    }
};
WordHost gWordHost;

#undef KPVM_SLOT

} // namespace

KP_EXPORT void KpVm_CompileReset()
{
    // Messages made before a reset still exist and will lower this count when released, so it is
    // carried over. With two alive it stays 2 and falls to 0 as they go; starting from 0 would
    // throw the count off.
    int nLive = gRecord.nMessagesLive;
    gRecord = STVmCompileRecord{};
    gRecord.nMessagesLive = nLive;
    gnWithheld = 0;
    gdwHostValue = 0x16;
    gdwExtendedLevel = 0;
    gdwTargetValue = 0x34;
    // Destroys the variables, so descriptors obtained earlier from FindVariable must not be used
    // after a reset.
    gVariables.clear();
    HostTable_Reset();
}

// Direct way to an object: unlike GetSubInterface, it records no request and ignores the withheld
// number. The objects are static, so the caller has nothing to free.
KP_EXPORT void *KpVm_CompileObject(int nObject)
{
    switch (nObject) {
    case VMCOMPILE_OBJECT_HOST:
        return static_cast<IXCompileHost *>(&gHost);
    case VMCOMPILE_OBJECT_TARGET:
        return static_cast<IXCompileTarget *>(&gTarget);
    case VMCOMPILE_OBJECT_FUNCTIONS:
        return static_cast<IXHostFunctionTable *>(&gFunctions);
    case VMCOMPILE_OBJECT_FACTORY:
        return static_cast<IXMessageFactory *>(&gFactory);
    case VMCOMPILE_OBJECT_RECEIVER:
        return static_cast<IXTypeReceiver *>(&gReceiver);
    case VMCOMPILE_OBJECT_WORD_HOST:
        return static_cast<IXWordServiceHost *>(&gWordHost);
    default:
        return nullptr;
    }
}

// Holds one number at a time, each call replacing the one before. Passing 0 withholds nothing, as
// no interface is served under that number.
KP_EXPORT void KpVm_CompileWithhold(int nSubInterface) { gnWithheld = nSubInterface; }

// Sets all three together; a caller that wants to change one must pass the current values of the
// others again.
KP_EXPORT void KpVm_CompileSetValues(DWORD dwHostValue, DWORD dwExtendedLevel, DWORD dwTargetValue)
{
    gdwHostValue = dwHostValue;
    gdwExtendedLevel = dwExtendedLevel;
    gdwTargetValue = dwTargetValue;
}

KP_EXPORT BOOL KpVm_CompileAddVariable(LPCWSTR pszName, DWORD dwFlags, DWORD dwTypeCode, WORD wValue24, BYTE bValue26)
{
    if (!pszName)
        return FALSE;
    // Built in place on the heap because its parts point at one another: variable to block, block
    // to type info, type info to the type code. Copying the struct would leave the copy pointing
    // into the original.
    auto p = std::make_unique<Variable>();
    p->dwTypeCode = dwTypeCode;
    p->info = STHostTypeInfo{{0, 0, 0, 0}, &p->dwTypeCode};
    p->block = STHostTypeBlock{};
    p->block.wValue24 = wValue24;
    p->block.bValue26 = bValue26;
    p->block.pTypeInfo = &p->info;
    p->variable = STHostVariable{dwFlags, 0, 0, nullptr, &p->block};
    // Moves only the ownership, not the Variable, so the inner pointers stay right. Adding a name
    // that already exists destroys its former Variable, together with any descriptor handed out
    // for it.
    gVariables[pszName] = std::move(p);
    return TRUE;
}

// Gives a copy as of this moment; later calls on the objects do not show in it. A null argument is
// ignored.
KP_EXPORT void KpVm_CompileGetRecord(STVmCompileRecord *pRecord)
{
    if (pRecord)
        *pRecord = gRecord;
}
