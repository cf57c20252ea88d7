/*
 * The stand-in machine reading a component's declaration tables and using them as the machine
 * does: it checks the counts, pointers and signature ends of every row, gives each type a
 * distinct non-zero run-time identifier through its store-type-id operation, and checks each
 * property row's hash word against the name the description block gives the member.  Tests then
 * create, copy and destroy objects by type, call a function's overload with typed arguments and
 * read or write properties, all through the component's own rows.
 *
 * The tables are those of components whose rows carry native pointers (vmcomponent.h).
 */
#include "LanguageCall.h"
#include "ValueModel.h"

#include "vmcomponent.h"
#include "vmonline.h"
#include "vmtextlist.h"
#include "vmfieldvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The first type read gets 0x7100 and the third 0x7102, so no identifier is 0, the value
// KpVm_TypeIdOf answers for an unknown type. MAX_SIGNATURE counts the slots looked at including
// slot 0, so a signature may hold up to 30 parameters and its ending zero.
enum : DWORD { FIRST_TYPE_ID = 0x7100, MAX_SIGNATURE = 32 };

// What the last KpVm_ReadDeclarations found. The row pointers lead into the component's own tables
// and nothing is copied, so the component must stay loaded while objects are made, functions
// called or properties used through them.
struct STDeclarations {
    HMODULE hComponent = nullptr;
    PFN_QUERYPROXY pfnQueryProxy = nullptr;
    std::vector<const STTypeDefRow *> types;
    std::map<DWORD, DWORD> typeIds; /* type member -> run-time identifier */
    const STFunctionListRow *pFunctions = nullptr;
    DWORD nFunctions = 0;
};

std::mutex gMutex;
STDeclarations gDecl;

template <typename T>
T Entry(HMODULE h, const char *pszName)
{
    // A missing export gives null. The callers rely on this: the reader reports a missing
    // InfoComposante, and CXService does without a proxy when pQueryProxy is absent.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddressA(h, pszName)));
}

/* The signature's parameter count, or -1 when no end is found within reach. */
int nSignatureParameters(const DWORD *pSignature)
{
    if (!pSignature)
        return -1;
    // Slot 0 is not a parameter, so the search starts at 1 and the zero's index less one is the
    // count: {x, a, b, 0} stops at i = 3 and gives 2, while {x, 0} gives 0.
    for (int i = 1; i < int(MAX_SIGNATURE); ++i)
        if (pSignature[i] == 0)
            return i - 1;
    return -1;
}

// Checks the tables of one component and keeps the member names of its description block.
// bReadBlock must run before bReadType, because the hash checks look names up in m_names.
class CXReader {
public:
    CXReader(PFN_INFOCOMPOSANTE pfnInfo, char *pszError, int cbError)
        : m_pfnInfo(pfnInfo), m_pszError(pszError), m_cbError(cbError)
    {
    }

    // Answers false in every case, so that a check can record its reason and leave in one
    // statement. The text is cut to the caller's buffer, and a null or empty buffer only loses the
    // message.
    bool bFail(const std::string &reason)
    {
        if (m_pszError && m_cbError > 0)
            std::snprintf(m_pszError, size_t(m_cbError), "%s", reason.c_str());
        return false;
    }

    // Asks for the count and then the table, and hands back the component's own pointer. A null
    // table is not judged here; KpVm_ReadDeclarations accepts it when the count is zero.
    template <typename T>
    const T *Table(unsigned uSelector, unsigned uCount, DWORD *pnCount)
    {
        *pnCount = DWORD(m_pfnInfo(uCount, 0));
        return reinterpret_cast<const T *>(m_pfnInfo(uSelector, 0));
    }

    // Fills m_names from the packed block. The entry count is little-endian in bytes 6 and 7, so
    // 02 01 means 258. An entry is a kind byte, a four-byte little-endian member number, a length
    // byte and then the name from offset 6, without a terminator.
    bool bReadBlock()
    {
        const BYTE *pb = reinterpret_cast<const BYTE *>(m_pfnInfo(INFO_DESCRIPTION_BLOCK, 0));
        size_t cbBlock = size_t(m_pfnInfo(INFO_DESCRIPTION_SIZE, 0));
        if (!pb || cbBlock < DESCBLOCK_HEADER || std::memcmp(pb, "GGLD", 4) != 0)
            return bFail("description block missing or without its mark");
        size_t nEntries = pb[6] | (pb[7] << 8);
        size_t at = DESCBLOCK_HEADER;
        for (size_t i = 0; i < nEntries; ++i) {
            // The order of the two tests matters: the length byte at offset 5 may be read only
            // once the entry header is known to lie inside the block. The second test then covers
            // the name itself.
            if (at + DESCBLOCK_ENTRY_HEADER > cbBlock || at + DESCBLOCK_ENTRY_HEADER + pb[at + 5] > cbBlock)
                return bFail("description block entry past the block's end");
            // The top byte is widened to DWORD before the shift; as a promoted int, a value of
            // 0x80 or more would be shifted into the sign bit.
            DWORD dwKey = pb[at + 1] | (pb[at + 2] << 8) | (pb[at + 3] << 16) | (DWORD(pb[at + 4]) << 24);
            m_names[{pb[at], dwKey}] = std::string(reinterpret_cast<const char *>(pb + at + 6), pb[at + 5]);
            at += DESCBLOCK_ENTRY_HEADER + pb[at + 5];
        }
        return true;
    }

    // The kind is part of the key, so a property and an array property with the same number keep
    // separate names. A member without a name fails just as a wrong hash does.
    bool bCheckHash(BYTE bKind, DWORD dwMember, DWORD dwHash)
    {
        auto it = m_names.find({bKind, dwMember});
        if (it == m_names.end())
            return bFail("member " + std::to_string(dwMember) + " has no name in the description block");
        if (dwVmMemberNameHash(it->second.c_str()) != dwHash)
            return bFail("member " + std::to_string(dwMember) + " carries a hash not of its name");
        return true;
    }

    // Checks one type row and, when all its rows pass, gives the type its identifier. Method row 0
    // must be the create method with no parameters, because KpVm_CreateObject calls that row
    // without looking at it again.
    bool bReadType(const STTypeDefRow *pType, DWORD dwTypeId)
    {
        std::string which = "type " + std::to_string(pType ? pType->dwNumber : 0);
        if (!pType || !pType->pszName || std::strncmp(pType->pszName, "+:", 2) != 0)
            return bFail(which + ": row or name missing");
        if (pType->nMethods < 1 || !pType->pMethods || !pType->pMethods[0].pfnHandler ||
            pType->pMethods[0].dwCode != OVERLOAD_CREATE_METHOD || nSignatureParameters(pType->pMethods[0].pSignature) != 0)
            return bFail(which + ": create method row wrong");
        // Each comparison asks that count and pointer agree: zero rows with a null pointer, or
        // some rows with a real one. The loops below can then index the rows without a null test.
        if ((pType->nProperties != 0) != (pType->pProperties != nullptr) || (pType->nArrays != 0) != (pType->pArrays != nullptr))
            return bFail(which + ": row counts and pointers disagree");
        if (!pType->pfnCopy || !pType->pfnStoreId || !pType->pfnNull || !pType->pfnDestroy)
            return bFail(which + ": an operation is missing");
        for (DWORD i = 0; i < pType->nProperties; ++i) {
            const STPropertyRow &row = pType->pProperties[i];
            if (!row.pfnGet && !row.pfnGetObject)
                return bFail(which + ": property " + std::to_string(row.dwNumber) + " without getter");
            if (!bCheckHash(DESCBLOCK_PROPERTY, row.dwNumber, row.dwNameHash))
                return false;
        }
        for (DWORD i = 0; i < pType->nArrays; ++i) {
            const STArrayPropertyRow &row = pType->pArrays[i];
            if (!row.pfnAccessor)
                return bFail(which + ": array " + std::to_string(row.dwNumber) + " without accessor");
            if (!bCheckHash(DESCBLOCK_ARRAY, row.dwNumber, row.dwNameHash))
                return false;
        }
        // Done last, so a component is not handed an identifier for a type whose rows were
        // refused. The operation must answer the same identifier it was given.
        if (pType->pfnStoreId(dwTypeId) != dwTypeId)
            return bFail(which + ": store-type-id did not answer the identifier");
        return true;
    }

    bool bReadFunctions(const STFunctionListRow *pFunctions, DWORD nFunctions)
    {
        for (DWORD i = 0; i < nFunctions; ++i) {
            const STFunctionListRow &row = pFunctions[i];
            std::string which = "function " + std::to_string(row.dwNumber);
            // The top byte of the packed word is the number of overloads: 0x03000000 means three
            // rows. KpVm_CallFunction unpacks it the same way to bound its row number.
            DWORD nOverloads = row.dwPacked >> 24;
            if (!row.pOverloads || nOverloads == 0)
                return bFail(which + ": no overload rows");
            for (DWORD k = 0; k < nOverloads; ++k) {
                int nParams = nSignatureParameters(row.pOverloads[k].pSignature);
                // The parameters found before the signature's zero must equal the count in the low
                // part of the row's code. KpVm_CallFunction later trusts that count when it walks
                // the signature, so a mismatch would make it read past the end.
                if (nParams < 0 || DWORD(nParams) != (row.pOverloads[k].dwCode & OVERLOAD_COUNT_MASK))
                    return bFail(which + ": signature end or parameter count wrong");
            }
        }
        return true;
    }

private:
    PFN_INFOCOMPOSANTE m_pfnInfo;
    char *m_pszError;
    int m_cbError;
    std::map<std::pair<BYTE, DWORD>, std::string> m_names;
};

const STTypeDefRow *TypeOf(DWORD dwTypeMember)
{
    for (const STTypeDefRow *pType : gDecl.types)
        if (pType->dwNumber == dwTypeMember)
            return pType;
    return nullptr;
}

// Searches the types in table order and answers the first row with this number; the caller names
// no type, so member numbers have to be distinct across all types of the component.
const STPropertyRow *PropertyOf(DWORD dwMember)
{
    for (const STTypeDefRow *pType : gDecl.types)
        for (DWORD i = 0; i < pType->nProperties; ++i)
            if (pType->pProperties[i].dwNumber == dwMember)
                return &pType->pProperties[i];
    return nullptr;
}

// Objects pass through the tests as VM-facing interfaces, while the component's rows work on the
// native object behind them. A zero object stays null and is passed on to the row as such.
void *NativeOf(INT_PTR pObject)
{
    auto *pFacing = reinterpret_cast<IXLangVmFacing *>(pObject);
    return pFacing ? pFacing->NativeObject() : nullptr;
}

/* The component's service object for one call (its error goes to the operations). */
class CXService {
public:
    CXService()
    {
        // Without a pQueryProxy entry the proxy stays null, and Error() then answers null too, so
        // the operation is still called but without an error object.
        if (gDecl.pfnQueryProxy)
            m_pProxy = static_cast<IXGglComponentProxy *>(gDecl.pfnQueryProxy(PROXY_COMPONENT));
    }
    ~CXService()
    {
        if (m_pProxy)
            m_pProxy->Destroy();
    }
    IXGglComponentProxy *Proxy() const { return m_pProxy; }
    void *Error() const { return m_pProxy ? static_cast<void *>(m_pProxy->Error()) : nullptr; }

    /* When a test asked for it, the object outlives the call (until the next one), so the
     * test can read the error the component was left with. */
    void KeepIfAsked()
    {
        if (!s_bKeep)
            return;
        // The object kept from the previous call is destroyed before this one takes its place.
        // Clearing m_pProxy afterwards hands over ownership; otherwise the destructor would
        // destroy the object that Kept() still answers.
        Forget();
        s_pKept = m_pProxy;
        m_pProxy = nullptr;
    }
    static void SetKeep(bool bKeep)
    {
        s_bKeep = bKeep;
        if (!bKeep)
            Forget();
    }
    static IXGglComponentProxy *Kept() { return s_pKept; }

private:
    static void Forget()
    {
        if (s_pKept)
            s_pKept->Destroy();
        s_pKept = nullptr;
    }

    IXGglComponentProxy *m_pProxy = nullptr;
    static inline bool s_bKeep = false;
    static inline IXGglComponentProxy *s_pKept = nullptr;
};

/* Native forms of typed arguments, released after the call. */
class CXNativeArguments {
public:
    // Gives back the text payloads made by Add. The argument values hold plain copies of the
    // payload pointers, so this object must live until the component's handler has returned.
    ~CXNativeArguments()
    {
        for (auto &payload : m_texts)
            ReleasePayload(payload.data(), VMTYPE_TEXT);
    }
    // Answers the address of the argument's native form, as a handler expects it. Each value has
    // its own zeroed 32-byte buffer, whose address stays good while m_values grows, since growing
    // moves the inner vectors but not their bytes. A null pArg is treated as an argument of all
    // zeros.
    void *Add(DWORD dwCode, const STVmLangArg *pArg)
    {
        STVmLangArg none{};
        const STVmLangArg &arg = pArg ? *pArg : none;
        m_values.emplace_back(32, 0);
        std::vector<BYTE> &value = m_values.back();
        switch (dwCode & LANGCODE_MASK & 0xFFFF) {
        case LANGCODE_BOOLEAN:
        case LANGCODE_INTEGER: {
            int32_t n = int32_t(arg.n);
            std::memcpy(value.data(), &n, sizeof(n));
            break;
        }
        case LANGCODE_LARGE:
        case LANGCODE_DATETIME:
            std::memcpy(value.data(), &arg.n, sizeof(arg.n));
            break;
        case LANGCODE_REAL:
            std::memcpy(value.data(), &arg.d, sizeof(arg.d));
            break;
        case LANGCODE_CHAR:
            value[0] = BYTE(arg.n);
            break;
        case LANGCODE_TEXT:
        case LANGCODE_TEXT_OR_BUFFER:
            // A null text leaves the value's pointer zero and makes no payload. Otherwise the
            // payload stays in m_texts for release, and only its leading pointer is copied into
            // the value.
            if (arg.psz) {
                m_texts.emplace_back(VMVALUE_PAYLOAD_SIZE, 0);
                WriteText(arg.psz, VMTYPE_TEXT, m_texts.back().data());
                std::memcpy(value.data(), m_texts.back().data(), sizeof(void *));
            }
            // The text-or-buffer form carries a type byte straight after the pointer, at offset 8
            // where pointers have eight bytes. It is set for a null text as well.
            if ((dwCode & 0xFFFF) == LANGCODE_TEXT_OR_BUFFER)
                value[sizeof(void *)] = BYTE(VMTYPE_TEXT);
            break;
        case LANGCODE_WIDE:
            std::memcpy(value.data(), &arg.psz, sizeof(arg.psz));
            break;
        // The caller's pointer is itself the argument and is returned as it is; the buffer just
        // added goes unused.
        case LANGCODE_ANY:
            return arg.p;
        case LANGCODE_TEXT_LIST: {
            /* Texts given one after another, each ended by a NUL, the list by an empty one; or
             * the record itself in p. */
            const void *pList = arg.p;
            // "ab", NUL, "c", NUL, NUL gives a list of two texts. The entries point into the
            // caller's string, and both the pointer array and the record are held on the heap
            // until this object goes, because the record points at the array.
            if (arg.psz) {
                auto texts = std::make_unique<std::vector<const WCHAR *>>();
                for (const WCHAR *psz = arg.psz; *psz; psz += std::char_traits<WCHAR>::length(psz) + 1)
                    texts->push_back(psz);
                auto list = std::make_unique<STVmTextList>(STVmTextList{INT_PTR(texts->size()), texts->data()});
                pList = list.get();
                m_listTexts.push_back(std::move(texts));
                m_lists.push_back(std::move(list));
            }
            std::memcpy(value.data(), &pList, sizeof(pList));
            break;
        }
        default: /* objects (VM-facing interfaces), arrays, texts to send */
            std::memcpy(value.data(), &arg.p, sizeof(arg.p));
            break;
        }
        return value.data();
    }

private:
    std::vector<std::vector<BYTE>> m_values;
    std::vector<std::vector<BYTE>> m_texts;
    std::vector<std::unique_ptr<std::vector<const WCHAR *>>> m_listTexts;
    std::vector<std::unique_ptr<STVmTextList>> m_lists;
};

VmCallFrame MakeFrame()
{
    VmCallFrame frame{};
    frame.pCall = &CXVmLanguageCall::Instance();
    return frame;
}

} // namespace

// Answers the number of types, or -1 with a reason in pszError. The previous component's
// declarations are dropped first, so a failed read does not leave them in use. The description
// block comes before the types, whose hash checks need its names.
KP_EXPORT int KpVm_ReadDeclarations(HMODULE hComponent, char *pszError, int cbError)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gDecl = STDeclarations();
    auto pfnInfo = Entry<PFN_INFOCOMPOSANTE>(hComponent, "InfoComposante");
    CXReader reader(pfnInfo, pszError, cbError);
    if (!pfnInfo)
        return reader.bFail("no InfoComposante"), -1;
    if (!reader.bReadBlock())
        return -1;
    DWORD nTypes = 0, nNames = 0, nConstants = 0;
    auto ppTypes = reader.Table<const STTypeDefRow *>(INFO_TYPE_REGISTRY, INFO_TYPE_REGISTRY_COUNT, &nTypes);
    auto ppNames = reader.Table<const char *>(INFO_TYPE_NAMES, INFO_TYPE_NAME_COUNT, &nNames);
    auto pConstants = reader.Table<STConstantValueRow>(INFO_CONSTANTS, INFO_CONSTANT_COUNT, &nConstants);
    auto pFunctions = reader.Table<STFunctionListRow>(INFO_FUNCTIONS, INFO_FUNCTION_COUNT, &gDecl.nFunctions);
    // An empty table may have a null pointer; only a count without its table is an error. The
    // loops that follow depend on this.
    if ((nTypes && !ppTypes) || (nNames && !ppNames) || (nConstants && !pConstants) || (gDecl.nFunctions && !pFunctions))
        return reader.bFail("a table is missing for its count"), -1;
    for (DWORD i = 0; i < nNames; ++i)
        if (!ppNames[i])
            return reader.bFail("type name " + std::to_string(i + 1) + " missing"), -1;
    // The type code sits above the low byte of the type word. For a wide text constant the value
    // is the text's pointer, so zero means the text is missing; for other types zero is an
    // ordinary value.
    for (DWORD i = 0; i < nConstants; ++i)
        if ((pConstants[i].dwTypeWord >> 8) == LANGCODE_WIDE && !pConstants[i].uValue)
            return reader.bFail("constant " + std::to_string(pConstants[i].dwNumber) + " without its text"), -1;
    if (!reader.bReadFunctions(pFunctions, gDecl.nFunctions))
        return -1;
    for (DWORD i = 0; i < nTypes; ++i) {
        DWORD dwTypeId = FIRST_TYPE_ID + i;
        if (!reader.bReadType(ppTypes[i], dwTypeId))
            return -1;
        gDecl.types.push_back(ppTypes[i]);
        gDecl.typeIds[ppTypes[i]->dwNumber] = dwTypeId;
    }
    // The function rows and the proxy entry are stored only after all checks have passed, so after
    // a failed read KpVm_CallFunction finds a null pFunctions and answers 0.
    gDecl.hComponent = hComponent;
    gDecl.pfnQueryProxy = Entry<PFN_QUERYPROXY>(hComponent, "pQueryProxy");
    gDecl.pFunctions = pFunctions;
    return int(nTypes);
}

KP_EXPORT DWORD KpVm_TypeIdOf(DWORD dwTypeMember)
{
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gDecl.typeIds.find(dwTypeMember);
    return it == gDecl.typeIds.end() ? 0 : it->second;
}

KP_EXPORT INT_PTR KpVm_CreateObject(DWORD dwTypeMember)
{
    const STTypeDefRow *pType = TypeOf(dwTypeMember);
    if (!pType)
        return 0;
    CXService service;
    VmCallFrame frame = MakeFrame();
    auto pfnCreate = reinterpret_cast<PFN_VM_TYPE_CREATE>(pType->pMethods[0].pfnHandler);
    return reinterpret_cast<INT_PTR>(pfnCreate(0, &frame, service.Error()));
}

// Both objects are given as VM-facing interfaces and unwrapped for the copy operation. Both must
// be of the type named by dwTypeMember, as nothing here compares them with it.
KP_EXPORT INT_PTR KpVm_CopyObject(DWORD dwTypeMember, INT_PTR pTarget, INT_PTR pSource)
{
    const STTypeDefRow *pType = TypeOf(dwTypeMember);
    if (!pType)
        return 0;
    CXService service;
    VmCallFrame frame = MakeFrame();
    return pType->pfnCopy(NativeOf(pTarget), NativeOf(pSource), &frame, service.Error());
}

KP_EXPORT INT_PTR KpVm_DestroyObject(DWORD dwTypeMember, INT_PTR pObject)
{
    const STTypeDefRow *pType = TypeOf(dwTypeMember);
    if (!pType)
        return 0;
    CXService service;
    VmCallFrame frame = MakeFrame();
    return pType->pfnDestroy(NativeOf(pObject), &frame, service.Error());
}

// Function numbers start at 1 and index the table directly, so function 3 is row 2 of pFunctions;
// nRow picks the overload and starts at 0. An unknown function, row or handler answers 0, which a
// handler may also answer.
KP_EXPORT INT_PTR KpVm_CallFunction(DWORD dwFunction, int nRow, INT_PTR pObject, const STVmLangArg *pArgs, int nArgs)
{
    if (dwFunction < 1 || dwFunction > gDecl.nFunctions || !gDecl.pFunctions)
        return 0;
    const STFunctionListRow &function = gDecl.pFunctions[dwFunction - 1];
    if (nRow < 0 || DWORD(nRow) >= (function.dwPacked >> 24))
        return 0;
    const STOverloadRow &row = function.pOverloads[nRow];
    if (!row.pfnHandler)
        return 0;
    // In the connection form the first counted parameter is the object, passed to the handler on
    // its own. A count of 3 then leaves two arguments, whose type codes come from signature slots
    // 2 and 3; without the flag all three come from slots 1 to 3.
    bool bConnection = row.dwCode & OVERLOAD_CONNECTION_FORM;
    int nParams = int(row.dwCode & OVERLOAD_COUNT_MASK) - (bConnection ? 1 : 0);
    CXNativeArguments natives;
    // One slot is kept even for a call without parameters, so the handler gets a real array
    // pointer. Arguments beyond nArgs become zero values instead of reading past pArgs.
    std::vector<void *> pointers(size_t(nParams > 0 ? nParams : 1), nullptr);
    for (int i = 0; i < nParams; ++i)
        pointers[size_t(i)] = natives.Add(row.pSignature[1 + (bConnection ? 1 : 0) + i], i < nArgs ? &pArgs[i] : nullptr);
    // Declared after the native arguments and so destroyed before them: the texts outlive both the
    // handler and the service object.
    CXService service;
    INT_PTR nAnswer = 0;
    if (bConnection) {
        VmCallFrame frame = MakeFrame();
        nAnswer = reinterpret_cast<PFN_VM_OBJECT_HANDLER>(row.pfnHandler)(NativeOf(pObject), pointers.data(), &frame,
                                                                            service.Error());
    } else {
        VmFunctionContext context{};
        INT_PTR returnSlot = 0;
        context.pCall = &CXVmLanguageCall::Instance();
        context.pReturnSlot = &returnSlot;
        nAnswer = reinterpret_cast<PFN_VM_FREE_HANDLER>(row.pfnHandler)(&context, service.Proxy(), pointers.data());
    }
    service.KeepIfAsked();
    return nAnswer;
}

KP_EXPORT void KpVm_KeepCallService(BOOL bKeep) { CXService::SetKeep(bKeep != FALSE); }

KP_EXPORT void *KpVm_CallService() { return CXService::Kept(); }

/* An array property's row (its accessor hands out a view of the object's list). */
static const STArrayPropertyRow *ArrayPropertyOf(DWORD dwMember)
{
    for (const STTypeDefRow *pType : gDecl.types)
        for (DWORD i = 0; i < pType->nArrays; ++i)
            if (pType->pArrays[i].dwNumber == dwMember)
                return &pType->pArrays[i];
    return nullptr;
}

// Ordinary properties are looked up first, then array properties, whose accessor answers a view
// instead of a value. For an ordinary property the plain getter wins over the object getter when a
// row has both.
KP_EXPORT INT_PTR KpVm_GetProperty(DWORD dwMember, INT_PTR pObject)
{
    const STPropertyRow *pRow = PropertyOf(dwMember);
    if (!pRow) {
        const STArrayPropertyRow *pArray = ArrayPropertyOf(dwMember);
        if (!pArray || !pArray->pfnAccessor)
            return 0;
        CXService service;
        VmCallFrame frame = MakeFrame();
        return pArray->pfnAccessor(NativeOf(pObject), &frame, service.Error());
    }
    CXService service;
    VmCallFrame frame = MakeFrame();
    PFN_VM_GETTER pfn = pRow->pfnGet ? pRow->pfnGet : pRow->pfnGetObject;
    return pfn ? pfn(NativeOf(pObject), &frame, service.Error()) : 0;
}

namespace {

/* The machine's side of a field-value interface: a holder and a callback that keep texts, a
 * source that hands one text as a value of type 16. */
class CXFieldHolder final : public IXVmValueHolder {
public:
    INT_PTR HolderSlot0() override { return 0; }
    // Answers 0 when the text was taken and 1 when it was not, the reverse of the source below.
    // The old text is cleared first, so a refused value leaves an empty one.
    INT_PTR Assign(const STVmValue *pValue, void *) override
    {
        text.clear();
        return pValue && ReadText(pValue->abPayload, pValue->wType & VMTYPE_MASK, &text) ? 0 : 1;
    }
    std::u16string text;
};

class CXFieldSource final : public IXVmValueSource {
public:
    explicit CXFieldSource(const WCHAR *pszText) : m_pszText(pszText) {}
    INT_PTR SourceSlot0() override { return 0; }
    // Answers 1 when a value was handed out and 0 when there was none; WriteText reports success
    // as 0, hence the comparison.
    INT_PTR Read(STVmValue *pValue, INT_PTR) override
    {
        if (!pValue || !m_pszText)
            return 0;
        pValue->wType = VMTYPE_TEXT;
        return WriteText(m_pszText, VMTYPE_TEXT, pValue->abPayload) == 0 ? 1 : 0;
    }

private:
    const WCHAR *m_pszText;
};

class CXFieldCallback final : public IXVmFieldCallback {
public:
    INT_PTR CallbackSlot0() override { return 0; }
    // Adds one line per field, so two fields give "a=1", newline, "b=2", newline. A null name or
    // value becomes an empty text, and the answer is always 1.
    INT_PTR Field(const WCHAR *pszName, const STVmValue *pValue) override
    {
        std::u16string text;
        if (pValue)
            ReadText(pValue->abPayload, pValue->wType & VMTYPE_MASK, &text);
        pairs += std::u16string(pszName ? pszName : u"") + u"=" + text + u"\n";
        return 1;
    }
    std::u16string pairs;
};

// cchOut counts the ending NUL: "abcdef" into a buffer of 4 gives "abc". An empty source makes the
// buffer an empty string, which KpVm_FieldCall uses to clear it.
void CopyOut(const std::u16string &text, WCHAR *pszOut, int cchOut)
{
    if (!pszOut || cchOut <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(cchOut - 1));
    std::memcpy(pszOut, text.data(), n * sizeof(WCHAR));
    pszOut[n] = 0;
}

} // namespace

// Runs one operation of the field-value interface that an array property's accessor hands out.
// Answers -1 when there is no such interface or the slot is not handled; slots 7 and 12 also write
// text to pszOut.
KP_EXPORT INT_PTR KpVm_FieldCall(DWORD dwMember, INT_PTR pObject, int nSlot, const WCHAR *pszName,
                                 const WCHAR *pszValue, WCHAR *pszOut, int cchOut)
{
    CopyOut(std::u16string(), pszOut, cchOut);
    /* One service object for the access and the slot: the interface raises a write's refusal
     * in the error object of the access that handed it out. */
    CXService service;
    const STArrayPropertyRow *pArray = ArrayPropertyOf(dwMember);
    IXVmFieldValues *pFields = nullptr;
    if (pArray && pArray->pfnAccessor) {
        VmCallFrame frame = MakeFrame();
        pFields = reinterpret_cast<IXVmFieldValues *>(pArray->pfnAccessor(NativeOf(pObject), &frame, service.Error()));
    }
    if (!pFields)
        return -1;
    INT_PTR nAnswer = -1;
    switch (nSlot) {
    case 7: {
        CXFieldHolder holder;
        nAnswer = INT_PTR(pFields->ReadToHolder(pszName, &holder, service.Error()));
        CopyOut(holder.text, pszOut, cchOut);
        break;
    }
    case 9: {
        CXFieldSource source(pszValue);
        nAnswer = INT_PTR(pFields->WriteFromSource(pszName, &source, 0));
        break;
    }
    // A null pszValue sends an all-zero value, which owns no payload, so the release afterwards is
    // skipped for it.
    case 10: {
        STVmValue value{};
        if (pszValue) {
            value.wType = VMTYPE_TEXT;
            WriteText(pszValue, VMTYPE_TEXT, value.abPayload);
        }
        nAnswer = INT_PTR(pFields->WriteFromValue(pszName, &value));
        if (pszValue)
            ReleasePayload(value.abPayload, VMTYPE_TEXT);
        break;
    }
    case 11:
        nAnswer = pFields->HasValues();
        break;
    case 12: {
        CXFieldCallback callback;
        nAnswer = pFields->Enumerate(&callback);
        CopyOut(callback.pairs, pszOut, cchOut);
        break;
    }
    default:
        break;
    }
    // The interface is released while the service object of its access still exists; KeepIfAsked
    // comes after, so a kept error includes whatever the release did.
    pFields->Release();
    service.KeepIfAsked();
    return nAnswer;
}

// Slot 2 picks the second setter and any other number the first. The value is converted by the
// property's own type code, and a missing row or setter answers 0 without calling the component.
KP_EXPORT INT_PTR KpVm_SetProperty(DWORD dwMember, INT_PTR pObject, int nSlot, const STVmLangArg *pValue)
{
    const STPropertyRow *pRow = PropertyOf(dwMember);
    if (!pRow)
        return 0;
    PFN_VM_SETTER pfn = nSlot == 2 ? pRow->pfnSet2 : pRow->pfnSet1;
    if (!pfn)
        return 0;
    CXNativeArguments natives;
    void *pNative = natives.Add(pRow->dwTypeCode, pValue);
    CXService service;
    VmCallFrame frame = MakeFrame();
    return pfn(NativeOf(pObject), pNative, &frame, service.Error());
}
