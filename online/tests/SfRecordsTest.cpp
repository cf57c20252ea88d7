/*
 * The partner records on the stand-in's documents, without the network: sObjects loaded from
 * answers (every element a field, one id kept), enumerated, read and written by field name with
 * the element-name check, and written back as "sObjects"; the record properties through their
 * rows in the type table (absent success, the user information made once, list texts, a
 * date-time round trip, the locale's second name, the error array).
 */
#include "GglPropertyShapes.h"
#include "GglTypeRegistry.h"
#include "SfAccessors.h"
#include "SfFieldValues.h"
#include "VmValue.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The id appears twice, as some answers carry it, the name holds an escaped ampersand and the
// phone is an empty element. A load therefore has to drop the second id, decode "&amp;" and still
// keep Phone as a field with an empty text.
const char *const kAnswerRecord =
    "<records xmlns='urn:partner' xmlns:sf='urn:sobject' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
    "xsi:type='sf:sObject'><sf:type>Account</sf:type><sf:Id>001A</sf:Id><sf:Id>001A</sf:Id>"
    "<sf:Name>Acme &amp; Co</sf:Name><sf:Phone/></records>";

// Three different ids, so a test can tell which one is kept: the first, "1".
const char *const kThreeIds = "<records xmlns:sf='urn:sobject'><sf:Id>1</sf:Id><sf:Id>2</sf:Id><sf:Id>3</sf:Id></records>";

// There is no "success" element here, so its property has to fall back to false. The first error
// repeats "fields" to exercise the joined list text; the second has only a message, which makes
// the array two items long.
const char *const kSaveResult = "<result><errors><fields>Name</fields><fields>Phone</fields><message>bad</message>"
                                "<statusCode>REQUIRED_FIELD_MISSING</statusCode></errors><errors><message>two</message>"
                                "</errors><id>x</id></result>";

/* Slot 200 as the machine answers it: the value's bytes and the code are kept. */
class RecordingCall : public IXVmCall {
public:
    // The code decides how the pointer is read: a text arrives as a CXSharedString, other values
    // as raw bytes. Eight bytes hold a date-time or an object pointer, and Get uses just the first
    // four for a number. The returned 200 lets a test see that the getter passed this result on.
    INT_PTR SetResult(VmCallFrame *, const void *pValue, DWORD dwCode) override
    {
        code = dwCode;
        if (dwCode == LANGCODE_TEXT)
            text = Narrow(static_cast<const CXSharedString *>(pValue)->pszText());
        else
            std::memcpy(ab, pValue, 8);
        return 200;
    }
    DWORD code = 0;
    std::string text;
    uint8_t ab[8] = {};
};

// Finds a property by its number, not by its position in the table. An unknown type or number
// gives null, which callers check before they use the row.
const STPropertyRow *Row(int nType, DWORD dwId)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD i = 0; pType && i < pType->nProperties; ++i)
        if (pType->pProperties[i].dwNumber == dwId)
            return &pType->pProperties[i];
    return nullptr;
}

// Array properties sit in a table of their own, so Row does not find them. The result is null in
// the same cases as there.
const STArrayPropertyRow *ArrayRow(int nType, DWORD dwId)
{
    const STTypeDefRow *pType = pGglTypeDef(nType);
    for (DWORD i = 0; pType && i < pType->nArrays; ++i)
        if (pType->pArrays[i].dwNumber == dwId)
            return &pType->pArrays[i];
    return nullptr;
}

// The handlers take an untyped pointer. The cast to the base class has to happen here, while the
// type is still known, because a base may lie at another address than the record itself.
void *Native(CXSfRecord *p) { return static_cast<CXLanguageObjectBase *>(p); }

// The fixture holds a reference to what Load and New hand out and drops it in TearDown. Tests must
// not release those records themselves; they release only the objects they get by other ways, such
// as accessors and object properties.
class SfRecordsTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        // The frame keeps the address of m_call. Get later assigns a fresh RecordingCall into the
        // same member, so this pointer stays good through a test.
        m_frame.pCall = &m_call;
        // Each type gets an id made from its own number, 9000 + n, so that an object's TypeId
        // tells which type made it. The last record test compares against the same sum.
        for (int n = GGLT_SF_INFO_SESSION; n <= GGLT_SF_RES_RESTAURE; ++n)
            if (const STTypeDefRow *pRow = pGglTypeDef(n))
                pRow->pfnStoreId(DWORD(9000 + n));
    }
    void TearDown() override
    {
        // Records go first, then the root nodes they were loaded from, then the documents. The
        // type ids are cleared once the records are released, and the base fixture is taken down
        // last.
        for (CXSfRecord *p : m_records)
            p->Release();
        for (IXXmlNode *p : m_roots)
            p->Release();
        for (IXXmlDocument *p : m_docs)
            p->Release();
        GglClearTypeIds();
        XmlFixture::TearDown();
    }
    // Parses the text, takes the root node and lets the factory of the type build the record from
    // it. The document and the node are stored as soon as they exist, so TearDown releases them
    // even when a later step fails. A failure is recorded and gives null.
    CXSfRecord *Load(int nType, const char *pszXml, const char *pszName = "result")
    {
        IXXmlDocument *pDoc = XmlParseText(U16(pszXml).c_str());
        EXPECT_NE(pDoc, nullptr);
        if (!pDoc)
            return nullptr;
        m_docs.push_back(pDoc);
        IXXmlNode *pRoot = pDoc->GetNode(0);
        m_roots.push_back(pRoot);
        IXXmlElement *pElement = SfRecordFactoryOf(nType)(pRoot, XMLKIND_ELEMENT, nullptr, pszName);
        // The factory returns a general element; this turns it back into a record and gives null
        // if it is not one of the wanted type.
        CXSfRecord *pRecord = SfRecordOf(pElement, nType);
        EXPECT_NE(pRecord, nullptr);
        if (pRecord)
            m_records.push_back(pRecord);
        return pRecord;
    }
    CXSfRecord *New(int nType)
    {
        CXSfRecord *p = SfNewRecord(nType);
        if (p)
            m_records.push_back(p);
        return p;
    }
    /* A property read through its row: "text", "0"/"1", a date-time as digits. */
    std::string Get(CXSfRecord *p, int nType, DWORD dwId)
    {
        const STPropertyRow *pRow = Row(nType, dwId);
        EXPECT_NE(pRow, nullptr) << std::hex << dwId;
        if (!pRow)
            return "?";
        // Wipes the previous result, so that a getter which answers nothing cannot pass on the
        // value of an earlier read.
        m_call = RecordingCall();
        // 200 is what RecordingCall::SetResult returns, so the getter has to hand the result over
        // through the frame and return that call's own value.
        EXPECT_EQ(pRow->pfnGet(Native(p), &m_frame, nullptr), 200);
        if (m_call.code == LANGCODE_TEXT)
            return m_call.text;
        // The time of day is printed as milliseconds since midnight: 10:00 on 3 April 2010 reads
        // "2010-04-03 36000000".
        if (m_call.code == LANGCODE_DATETIME) {
            CXDateTime dt;
            std::memcpy(&dt, m_call.ab, 8);
            char sz[40];
            std::snprintf(sz, sizeof(sz), "%04d-%02d-%02d %u", dt.Date().nYear(), dt.Date().nMonth(), dt.Date().nDay(),
                          dt.dwMilliseconds());
            return sz;
        }
        // What is neither text nor date-time is read as a 32-bit number, which is how a flag comes
        // out as "0" or "1".
        int32_t n;
        std::memcpy(&n, m_call.ab, 4);
        return std::to_string(n);
    }
    void SetText(CXSfRecord *p, int nType, DWORD dwId, const char *pszText)
    {
        const STPropertyRow *pRow = Row(nType, dwId);
        ASSERT_NE(pRow, nullptr);
        // A row may fill either setter slot; the first one wins when both are there. A read-only
        // property has neither and fails the next check. That check leaves only this helper, so
        // the calling test goes on.
        PFN_VM_SETTER pfn = pRow->pfnSet1 ? pRow->pfnSet1 : pRow->pfnSet2;
        ASSERT_NE(pfn, nullptr);
        CXSharedString text;
        text.AssignN(U16(pszText).c_str(), -1);
        EXPECT_EQ(pfn(Native(p), &text, &m_frame, nullptr), 1);
    }
    // Collects the fields in the order of the enumeration, so a comparison with a list checks
    // order and count as well as names and texts.
    std::vector<std::pair<std::string, std::string>> Fields(sfObjet *p)
    {
        std::vector<std::pair<std::string, std::string>> out;
        p->Enumerate([&](const char *pszName, const CXSharedString &text) {
            out.emplace_back(pszName, Narrow(text.pszText()));
        });
        return out;
    }

    std::vector<IXXmlDocument *> m_docs;
    std::vector<IXXmlNode *> m_roots;
    std::vector<CXSfRecord *> m_records;
    RecordingCall m_call;
    VmCallFrame m_frame{};
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST_F(SfRecordsTest, AnsweredSObjectKeepsEveryElementAndOneId)
{
    auto *p = static_cast<sfObjet *>(Load(GGLT_SF_OBJET, kAnswerRecord, "records"));
    ASSERT_NE(p, nullptr);
    // The type and the id are listed with their "sf:" prefix, while Name and Phone lose theirs
    // although the answer wrote them alike.
    EXPECT_EQ(Fields(p), (Pairs{{"sf:type", "Account"}, {"sf:Id", "001A"}, {"Name", "Acme & Co"}, {"Phone", ""}}));
    EXPECT_EQ(p->HasFields(), 1);
    EXPECT_EQ(Get(p, GGLT_SF_OBJET, 0x1AD), "001A");
    EXPECT_EQ(Get(p, GGLT_SF_OBJET, 0x1AE), "Account");

    auto *pThree = static_cast<sfObjet *>(Load(GGLT_SF_OBJET, kThreeIds, "records"));
    EXPECT_EQ(Fields(pThree), (Pairs{{"sf:Id", "1"}}));
    EXPECT_EQ(static_cast<sfObjet *>(New(GGLT_SF_OBJET))->HasFields(), 0);
}

TEST_F(SfRecordsTest, FieldsByName)
{
    auto *p = static_cast<sfObjet *>(New(GGLT_SF_OBJET));
    CXError error(&gstComponentDesc);
    CXSharedString text;
    // A failed read must not create the field it looked for, which the HasFields check below
    // confirms.
    EXPECT_EQ(p->GetField("Name", &text, &error), SF_FIELD_FAILED);
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SF_NO_SUCH_FIELD));
    EXPECT_EQ(p->HasFields(), 0);

    error.Clear();
    EXPECT_EQ(p->SetField("Name", u"Acme", &error), SF_FIELD_OK);
    EXPECT_EQ(p->GetField("Name", &text, &error), SF_FIELD_OK);
    EXPECT_EQ(Narrow(text.pszText()), "Acme");
    /* An empty value keeps the field, empty. */
    EXPECT_EQ(p->SetField("Name", u"", &error), SF_FIELD_OK);
    EXPECT_EQ(Fields(p), (Pairs{{"Name", ""}}));

    /* Names that could not stand as an element name of a request are refused, nothing made. */
    for (const char *pszBad : {"a><b", "x y", "1a", "sf:Other", "", "-a", "a:b"}) {
        // The error is cleared for each name, so the id checked below belongs to this name and not
        // to the one before.
        error.Clear();
        EXPECT_EQ(p->SetField(pszBad, u"v", &error), SF_FIELD_FAILED) << pszBad;
        EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_BAD_PARAMETER)) << pszBad;
    }
    // A name may start with a letter or an underscore and go on with hyphens, dots and digits. A
    // prefix passes only for certain names: "sf:Id" is accepted here, while "sf:Other" and "a:b"
    // were refused above.
    for (const char *pszGood : {"_x", "a-b.c", "Custom__c", "sf:Id", "sf:type", "sf:fieldsToNull"}) {
        error.Clear();
        EXPECT_EQ(p->SetField(pszGood, u"v", &error), SF_FIELD_OK) << pszGood;
    }
    // Name from before plus the six accepted names make seven; the refused ones added nothing.
    EXPECT_EQ(Fields(p).size(), 7u);
}

TEST_F(SfRecordsTest, RecordWrittenAsSObjectsHoldsWhatWasSet)
{
    auto *p = static_cast<sfObjet *>(New(GGLT_SF_OBJET));
    // The type goes in through its property and the name through SetField. Both must end up in the
    // same list of children, written in the order they were set.
    SetText(p, GGLT_SF_OBJET, 0x1AE, "Account");
    CXError error(&gstComponentDesc);
    EXPECT_EQ(p->SetField("Name", u"A<b>&c", &error), SF_FIELD_OK);
    CXXmlTextOutput out;
    ASSERT_EQ(XmlSerializeBoundElement(&out, "sObjects", p), 1);
    const std::string text = Narrow(out.text.Text());
    // The value was given as plain text, A<b>&c, and is escaped on writing. Callers must therefore
    // pass unescaped values, or they would be escaped twice.
    EXPECT_NE(text.find("<sObjects><sf:type>Account</sf:type><Name>A&lt;b&gt;&amp;c</Name></sObjects>"),
              std::string::npos)
        << text;
}

TEST_F(SfRecordsTest, RecordProperties)
{
    /* A result without "success" reads false. */
    CXSfRecord *pSave = Load(GGLT_SF_RES_SAUVEGARDE, kSaveResult);
    EXPECT_EQ(Get(pSave, GGLT_SF_RES_SAUVEGARDE, 0x1C6), "0");
    EXPECT_EQ(Get(pSave, GGLT_SF_RES_SAUVEGARDE, 0x1C5), "x");
    // Sets the child directly and reads it through the property, which shows that both work on the
    // same value.
    pSave->SetFlag(kSfSuccess, true);
    EXPECT_EQ(Get(pSave, GGLT_SF_RES_SAUVEGARDE, 0x1C6), "1");

    /* The errors array: two sfErreur, the first with its two fields as lines. */
    const STArrayPropertyRow *pErrors = ArrayRow(GGLT_SF_RES_SAUVEGARDE, 0x1C7);
    ASSERT_NE(pErrors, nullptr);
    // The accessor returns the array interface as an integer and with a reference, which is
    // released once the count is read.
    auto *pItems = reinterpret_cast<IXVmArrayItems *>(pErrors->pfnAccessor(Native(pSave), &m_frame, nullptr));
    ASSERT_NE(pItems, nullptr);
    EXPECT_EQ(pItems->Count(), 2);
    pItems->Release();
    CXSfRecord *pFirst = SfRecordOf(pSave->GetChild(kSfErrors, 0), GGLT_SF_ERREUR);
    ASSERT_NE(pFirst, nullptr);
    // The repeated "fields" elements are joined with CR LF between them and none at the end.
    EXPECT_EQ(Get(pFirst, GGLT_SF_ERREUR, 0x1B1), "Name\r\nPhone");
    EXPECT_EQ(Get(pFirst, GGLT_SF_ERREUR, 0x1B3), "REQUIRED_FIELD_MISSING");

    /* The user information: made empty on the first read, the same object afterwards. */
    CXSfRecord *pSession = New(GGLT_SF_INFO_SESSION);
    // Looking for the child does not make it; only the read of the property below does. The order
    // matters, since after the first read this would no longer be null.
    EXPECT_EQ(pSession->GetChild(kSfUserInfo, 0), nullptr);
    const STPropertyRow *pInfo = Row(GGLT_SF_INFO_SESSION, 0x196);
    ASSERT_NE(pInfo, nullptr);
    IXLangVmFacing *apRead[2] = {};
    for (IXLangVmFacing *&pRead : apRead) {
        m_call = RecordingCall();
        // The getter hands over an interface pointer, so the bytes kept by RecordingCall are the
        // pointer itself and are copied out as such.
        EXPECT_EQ(pInfo->pfnGetObject(Native(pSession), &m_frame, nullptr), 200);
        std::memcpy(&pRead, m_call.ab, sizeof(pRead));
    }
    ASSERT_NE(apRead[0], nullptr);
    EXPECT_EQ(apRead[0], apRead[1]);
    // Both entries are the same object, yet each read gave its own reference, so it is released
    // twice.
    for (IXLangVmFacing *pRead : apRead)
        pRead->Release();

    /* Two merge ids as lines: two children, read back alike; an empty text removes them. */
    CXSfRecord *pMerge = New(GGLT_SF_REQ_FUSIONNE);
    // On a record without ids, an empty text does not even create the list, so FindChild gives
    // null. Compare the second empty text below, after which the list exists with a count of 0.
    SetText(pMerge, GGLT_SF_REQ_FUSIONNE, 0x1EC, "");
    EXPECT_EQ(pMerge->FindChild(kSfRecordToMergeIds), nullptr);
    SetText(pMerge, GGLT_SF_REQ_FUSIONNE, 0x1EC, "001\r\n002");
    ASSERT_NE(pMerge->FindChild(kSfRecordToMergeIds), nullptr);
    EXPECT_EQ(pMerge->FindChild(kSfRecordToMergeIds)->Count(), 2u);
    EXPECT_EQ(Get(pMerge, GGLT_SF_REQ_FUSIONNE, 0x1EC), "001\r\n002");
    CXXmlTextOutput out;
    // Each line becomes an element of its own, not one element holding the joined text.
    ASSERT_EQ(XmlSerializeBoundElement(&out, "request", pMerge), 1);
    EXPECT_NE(Narrow(out.text.Text()).find("<request><recordToMergeIds>001</recordToMergeIds>"
                                           "<recordToMergeIds>002</recordToMergeIds></request>"),
              std::string::npos)
        << Narrow(out.text.Text());
    SetText(pMerge, GGLT_SF_REQ_FUSIONNE, 0x1EC, "");
    EXPECT_EQ(pMerge->FindChild(kSfRecordToMergeIds)->Count(), 0u);
    EXPECT_EQ(Get(pMerge, GGLT_SF_REQ_FUSIONNE, 0x1EC), "");

    /* A date-time round trip. */
    CXSfRecord *pUpdated = New(GGLT_SF_RES_RECH_MODIFIE);
    const STPropertyRow *pLatest = Row(GGLT_SF_RES_RECH_MODIFIE, 0x1CA);
    ASSERT_NE(pLatest, nullptr);
    CXDateTime when;
    when.Set(2010, 4, 3, 10, 0, 0, 0);
    // The date-time is passed straight to the second setter, as SetText can hand over only texts.
    // Ten hours are 10 x 3,600,000 = 36,000,000 milliseconds, the number expected below.
    EXPECT_EQ(pLatest->pfnSet2(Native(pUpdated), &when, &m_frame, nullptr), 1);
    EXPECT_EQ(Get(pUpdated, GGLT_SF_RES_RECH_MODIFIE, 0x1CA), "2010-04-03 36000000");

    /* The locale's two names read one child; only the first writes. */
    CXSfRecord *pUser = New(GGLT_SF_INFO_UTILISATEUR);
    SetText(pUser, GGLT_SF_INFO_UTILISATEUR, 0x1A5, "fr_FR");
    EXPECT_EQ(Get(pUser, GGLT_SF_INFO_UTILISATEUR, 0x1A5), "fr_FR");
    EXPECT_EQ(Get(pUser, GGLT_SF_INFO_UTILISATEUR, 0x1AA), "fr_FR");
    EXPECT_EQ(Row(GGLT_SF_INFO_UTILISATEUR, 0x1AA)->pfnSet1, nullptr);
    EXPECT_EQ(Row(GGLT_SF_INFO_UTILISATEUR, 0x1AA)->pfnSet2, nullptr);
}

/* The machine's side of the field interface: a holder and a callback that keep texts, a source
 * that hands a text or fails. */
std::string ValueText(const STVmValue *pValue)
{
    // The mask strips the other bits of the type word before the comparison. A value that is not
    // text comes back as "<type N>", so a wrong type shows up in the failure message.
    if ((pValue->wType & VMTYPE_MASK) != VMTYPE_TEXT)
        return "<type " + std::to_string(pValue->wType & VMTYPE_MASK) + ">";
    CXSharedString text;
    // The text is taken from a copy, so the caller's constant value is left alone. The copy has to
    // be initialised before the assignment and cleared after the text is out.
    CXVmValue copy;
    CXVmValue::Init(&copy);
    CXVmValue::Assign(&copy, const_cast<CXVmValue *>(static_cast<const CXVmValue *>(pValue)));
    CXVmValue::GetText(&copy, &text, 0);
    CXVmValue::Clear(&copy);
    return Narrow(text.pszText());
}
// Keeps only the text, so the holder has nothing of the value to release afterwards.
struct TextHolder final : IXVmValueHolder {
    INT_PTR HolderSlot0() override { return 0; }
    INT_PTR Assign(const STVmValue *pValue, void *) override
    {
        text = ValueText(pValue);
        return 0;
    }
    std::string text;
};
struct TextSource final : IXVmValueSource {
    INT_PTR SourceSlot0() override { return 0; }
    INT_PTR Read(STVmValue *pValue, INT_PTR) override
    {
        // With bGive off the source returns 0 and leaves the value as it came, which stands for a
        // source that fails.
        if (!bGive)
            return 0;
        auto *p = static_cast<CXVmValue *>(pValue);
        CXVmValue::SetType(p, VMTYPE_TEXT, 0);
        // The length is given by hand: "from source" has 11 characters.
        CXVmValue::SetTextChars(p, u"from source", 11);
        return 1;
    }
    bool bGive = true;
};
struct PairCallback final : IXVmFieldCallback {
    INT_PTR CallbackSlot0() override { return 0; }
    INT_PTR Field(const WCHAR *pszName, const STVmValue *pValue) override
    {
        pairs.emplace_back(Narrow(pszName), ValueText(pValue));
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
};

TEST_F(SfRecordsTest, FieldValuesAsTheMachineSeesThem)
{
    auto *p = static_cast<sfObjet *>(Load(GGLT_SF_OBJET, kAnswerRecord, "records"));
    ASSERT_NE(p, nullptr);
    const STArrayPropertyRow *pRow = ArrayRow(GGLT_SF_OBJET, 0x1AF);
    ASSERT_NE(pRow, nullptr);
    /* The access's error object: where the writes' refusals go. */
    CXError access(&gstComponentDesc);
    // The write calls take no error argument, so their refusals land in the object given here. It
    // has to outlive the interface, which is released at the end of the test.
    auto *pFields = reinterpret_cast<IXVmFieldValues *>(pRow->pfnAccessor(Native(p), &m_frame, &access));
    ASSERT_NE(pFields, nullptr);
    EXPECT_EQ(pFields->HasValues(), 1);

    CXError error(&gstComponentDesc);
    CXVmValue value;
    CXVmValue::Init(&value);
    EXPECT_EQ(pFields->ReadToValue(u"Name", &value, &error), DWORD(VMFIELD_OK));
    EXPECT_EQ(ValueText(&value), "Acme & Co");
    TextHolder holder;
    EXPECT_EQ(pFields->ReadToHolder(u"sf:type", &holder, &error), DWORD(VMFIELD_OK));
    EXPECT_EQ(holder.text, "Account");
    EXPECT_EQ(pFields->ReadToValue(u"Missing", &value, &error), DWORD(VMFIELD_FAILED));
    EXPECT_EQ(error.GetErrorId(), DWORD(ERR_GGL_SF_NO_SUCH_FIELD));

    /* Writes: a typed value, an untyped one (nothing), a refused name (nothing made), a source
     * that gives its value and one that fails (the field made, empty). */
    CXVmValue::Clear(&value);
    // The value still held the text of the first read; it is cleared before it gets a new type and
    // content.
    CXVmValue::SetType(&value, VMTYPE_TEXT, 0);
    CXVmValue::SetTextChars(&value, u"Zo\u00e9", 3);
    EXPECT_EQ(pFields->WriteFromValue(u"Name", &value), DWORD(VMFIELD_OK));
    CXVmValue untyped;
    CXVmValue::Init(&untyped);
    // An untyped value counts as a success but writes nothing: "Untyped" is missing from the
    // enumeration below.
    EXPECT_EQ(pFields->WriteFromValue(u"Untyped", &untyped), DWORD(VMFIELD_OK));
    EXPECT_EQ(access.GetState(), DWORD(ERROR_STATE_CLEAR));
    EXPECT_EQ(pFields->WriteFromValue(u"a><b", &value), DWORD(VMFIELD_FAILED));
    EXPECT_EQ(access.GetErrorId(), DWORD(ERR_GGL_BAD_PARAMETER));
    /* An error already raised stays the one the caller reads. */
    EXPECT_EQ(pFields->WriteFromValue(u"1st", &value), DWORD(VMFIELD_FAILED));
    EXPECT_EQ(access.GetErrorId(), DWORD(ERR_GGL_BAD_PARAMETER));
    // Without this, the refusals above would still show in the state check after the failing
    // source.
    access.Reset();
    TextSource source;
    EXPECT_EQ(pFields->WriteFromSource(u"Fax", &source, 0), DWORD(VMFIELD_OK));
    source.bGive = false;
    /* A source that gives nothing fails the write without an error of the interface's own. */
    EXPECT_EQ(pFields->WriteFromSource(u"Empty", &source, 0), DWORD(VMFIELD_FAILED));
    EXPECT_EQ(access.GetState(), DWORD(ERROR_STATE_CLEAR));
    // The source still gives nothing, but here an error is raised: the name is refused in its own
    // right.
    EXPECT_EQ(pFields->WriteFromSource(u"x y", &source, 0), DWORD(VMFIELD_FAILED));
    EXPECT_EQ(access.GetErrorId(), DWORD(ERR_GGL_BAD_PARAMETER));
    CXVmValue::Clear(&value);

    PairCallback callback;
    EXPECT_EQ(pFields->Enumerate(&callback), 1);
    // Name keeps its old place when overwritten, and new fields follow at the end. "Empty" is
    // there although its write failed. The accented letter shows as "?" because the helper narrows
    // the text, so it is checked separately below.
    EXPECT_EQ(callback.pairs, (Pairs{{"sf:type", "Account"}, {"sf:Id", "001A"}, {"Name", "Zo?"}, {"Phone", ""},
                                     {"Fax", "from source"}, {"Empty", ""}}));
    CXSharedString name;
    EXPECT_EQ(p->GetField("Name", &name, &error), SF_FIELD_OK);
    EXPECT_EQ(name.pszText()[2], u'\u00e9');
    pFields->Release();
}

TEST_F(SfRecordsTest, EveryRecordTypeMakesCopiesAndClones)
{
    for (int n = GGLT_SF_INFO_SESSION; n <= GGLT_SF_RES_RESTAURE; ++n) {
        const STTypeDefRow *pRow = pGglTypeDef(n);
        ASSERT_NE(pRow, nullptr) << n;
        // The first method of each type makes a new object. The handler is stored under a general
        // type and has to be cast to its real signature before the call.
        IXLangVmFacing *pA = reinterpret_cast<IXLangVmFacing *(*)(INT_PTR, VmCallFrame *, void *)>(
            pRow->pMethods[0].pfnHandler)(0, &m_frame, nullptr);
        ASSERT_NE(pA, nullptr) << n;
        EXPECT_EQ(pA->TypeId(), DWORD(9000 + n));
        // Goes from the machine's side of the object back to the record, the reverse way of
        // Native.
        CXSfRecord *pRecord = pSfRecordOfNative(pA->NativeObject());
        ASSERT_NE(pRecord, nullptr);
        EXPECT_EQ(pRecord->TypeNumber(), n);
        // The clone is made without a parent, and it must be a record of the same type number.
        // Neither it nor the object is in m_records, so both are released here.
        IXXmlElement *pClone = pRecord->CloneInto(nullptr);
        ASSERT_NE(SfRecordOf(pClone, n), nullptr) << n;
        pClone->Release();
        pA->Release();
    }
}

} // namespace
