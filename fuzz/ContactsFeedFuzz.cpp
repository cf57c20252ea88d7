/*
 * Fuzz target: a contacts service's answer body as the contacts classes bind it.  The input is
 * decoded from UTF-8, parsed by the component's XmlParseText on the stand-in machine's XML
 * manager (pugixml, built into the target) and loaded both as a contacts feed and as a groups
 * feed.  Every property of every contact, kind element and group is read through the type
 * rows' accessors, the group memberships are read as the machine's array of texts and written
 * back with one more, each kind element's rel and protocol are set (one index outside the
 * table), and the first contact is committed, written into a new document and read back
 * through ParseCreatedAnswer as a 201 answer.  Invariants: written texts parse again, and a run
 * leaves no shared string, no XML object and no array behind.
 */
#include "ContactAccessors.h"
#include "ContactElements.h"
#include "FuzzFeedTarget.h"
#include "GglTypeRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

long gnLiveArrays = 0;

/* The machine's array of texts, as much of it as the contact uses. */
class FuzzTextArray final : public IXVmArray {
public:
    FuzzTextArray() { ++gnLiveArrays; }
    void AddRef() override { ++m_nRefs; }
    void Release(IXVmCall *) override
    {
        if (--m_nRefs > 0)
            return;
        --gnLiveArrays;
        delete this;
    }
    INT_PTR SetTextAt(int n, const WCHAR *psz, void *) override
    {
        if (n < 0 || size_t(n) >= m_texts.size())
            return 0;
        m_texts[size_t(n)] = psz ? psz : u"";
        return 1;
    }
    INT_PTR GetTextAt(int n, const WCHAR **ppsz, void *) override
    {
        if (!ppsz || n < 0 || size_t(n) >= m_texts.size())
            return 0;
        *ppsz = m_texts[size_t(n)].c_str();
        return 1;
    }
    INT_PTR Init(DWORD, int, int nCount, IXVmCall *pCall, void *pError) override { return Resize(nCount, pCall, pError); }
    int Count() override { return int(m_texts.size()); }
    INT_PTR Resize(int nCount, IXVmCall *, void *) override
    {
        if (nCount < 0)
            return 0;
        m_texts.resize(size_t(nCount));
        return 1;
    }

private:
    ~FuzzTextArray() = default;
    long m_nRefs = 1;
    std::vector<std::u16string> m_texts;
};

/* Slot 200 takes the value (an array handed over is released at once); slot 216 makes texts. */
class FuzzCall final : public IXVmCall {
public:
    INT_PTR SetResult(VmCallFrame *, const void *pValue, DWORD dwCode) override
    {
        if (dwCode == LANGCODE_ARRAY && pValue) {
            IXVmArray *pArray = *static_cast<IXVmArray *const *>(pValue);
            if (pArray)
                pArray->Release(this);
        }
        return 1;
    }
    IXVmArray *NewObject(int, DWORD dwTypeId) override
    {
        return dwTypeId == VMARRAY_TEXT_ELEMENTS ? new FuzzTextArray() : nullptr;
    }
};

void *Native(CXXmlLanguageParts *p) { return static_cast<CXLanguageObjectBase *>(p); }

/* Every getter of the type's rows on the object. */
void ReadAll(int nType, CXXmlLanguageParts *pObject, VmCallFrame *pFrame)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD n = 0; pType && n < pType->nProperties; ++n) {
        const STPropertyRow &row = pType->pProperties[n];
        PFN_VM_GETTER pfn = row.pfnGet ? row.pfnGet : row.pfnGetObject;
        CXError error(&gstComponentDesc);
        if (pfn)
            pfn(Native(pObject), pFrame, &error);
    }
}

/* The kind elements of one name: read, and their rel (and protocol) set. */
template <class Kind>
void Kinds(gglContact *pContact, const char *pszName, int nType, VmCallFrame *pFrame, int32_t nIndex)
{
    for (int i = 0;; ++i) {
        IXXmlElement *pChild = pContact->GetChild(pszName, i);
        if (!pChild)
            break;
        Kind *pKind = dynamic_cast<Kind *>(pChild->GetOuter());
        KP_FUZZ_CHECK(pKind != nullptr);
        ReadAll(nType, pKind, pFrame);
        KindSetRelIndex(pKind, kKindRel, nIndex + i);
        if (nType == GGLT_MESSAGERIE)
            KindSetRelIndex(pKind, kKindProtocol, 16 - i);
    }
}

void Contact(gglContact *pContact, VmCallFrame *pFrame, int32_t nIndex)
{
    ReadAll(GGLT_CONTACT, pContact, pFrame);
    Kinds<gglEmail>(pContact, kContactEmail, GGLT_EMAIL, pFrame, nIndex);
    Kinds<gglMessagerieInstantanee>(pContact, kContactIm, GGLT_MESSAGERIE, pFrame, nIndex);
    Kinds<gglTelephone>(pContact, kContactPhone, GGLT_TELEPHONE, pFrame, nIndex);
    Kinds<gglAdressePostale>(pContact, kContactAddress, GGLT_ADRESSE, pFrame, nIndex);
    Kinds<gglSociete>(pContact, kContactOrganization, GGLT_SOCIETE, pFrame, nIndex);
    /* The memberships as texts, one more written back. */
    IXVmArray *pGroups = pContact->GetGroups(pFrame->pCall, nullptr);
    KP_FUZZ_CHECK(pGroups != nullptr);
    IXVmArray *pMore = pFrame->pCall->NewObject(0, VMARRAY_TEXT_ELEMENTS);
    pMore->Init(VMARRAY_TEXT_ELEMENTS, 0, pGroups->Count() + 1, pFrame->pCall, nullptr);
    for (int n = 0; n < pGroups->Count(); ++n) {
        const WCHAR *psz = nullptr;
        KP_FUZZ_CHECK(pGroups->GetTextAt(n, &psz, nullptr) && psz);
        pMore->SetTextAt(n, psz, nullptr);
    }
    pMore->SetTextAt(pGroups->Count(), u"http://www.google.com/m8/feeds/groups/x/base/new", nullptr);
    const int nOld = pGroups->Count();
    CXError error(&gstComponentDesc);
    KP_FUZZ_CHECK(nContactSetGroups(Native(pContact), &pMore, pFrame, &error) == 1);
    KP_FUZZ_CHECK(pGroups->Count() == nOld + 1);
    pMore->Release(pFrame->pCall);
    pGroups->Release(pFrame->pCall);
}

/* The answer bound as the service's classes bind it. */
void Bind(IXXmlNode *pRoot, const uint8_t *data, size_t size)
{
    FuzzCall call;
    VmCallFrame frame{};
    frame.pCall = &call;
    /* A kind index from the input: in the table or not. */
    const int32_t nIndex = size ? int32_t(data[size - 1] % 20) - 1 : 0;

    /* As a groups feed. */
    if (IXXmlElement *pGroups = ContactGroupFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed")) {
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pGroups->GetChild("entry", i);
            if (!pEntry)
                break;
            auto *pGroup = static_cast<gglGroupeContact *>(pEntry->GetOuter());
            ReadAll(GGLT_GROUPE_CONTACT, pGroup, &frame);
            pGroup->PendingChanges().Clear();
        }
        pGroups->Release();
    }

    /* As a contacts feed. */
    if (IXXmlElement *pFeed = ContactFeedFactory(pRoot, XMLKIND_ELEMENT, nullptr, "feed")) {
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild("entry", i);
            if (!pEntry)
                break;
            Contact(static_cast<gglContact *>(pEntry->GetOuter()), &frame, nIndex);
        }
        if (IXXmlElement *pFirst = pFeed->GetChild("entry", 0)) {
            auto *pContact = static_cast<gglContact *>(pFirst->GetOuter());
            CXError error(&gstComponentDesc);
            pContact->BeforeUpdate(&error);
            pContact->Commit(&error);
            kpfuzz::WriteAndReadBackAsCreated(pContact, true);
        }
        for (int i = 0;; ++i) {
            IXXmlElement *pEntry = pFeed->GetChild("entry", i);
            if (!pEntry)
                break;
            static_cast<gglContact *>(pEntry->GetOuter())->PendingChanges().Clear();
        }
        pFeed->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int nResult = kpfuzz::RunFeedInput(data, size, Bind);
    KP_FUZZ_CHECK(gnLiveArrays == 0);
    return nResult;
}
