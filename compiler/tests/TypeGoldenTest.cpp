/*
 * The serialised type forms against the Python model's goldens (golden/types): descriptors and
 * attribute lists built here write the model's bytes and read back to the same bytes; saved
 * units of every version the model writes load with the version table's fallbacks, and the
 * version-95 unit built here saves as the model does.
 */
#include "TypeStreamSupport.h"

#include "analysis/ExtendedAttribute.h"
#include "session/CodeBufferOps.h"
#include "session/IdentifierKey.h"
#include "session/TypeInfo.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Compares the bytes of descriptors, attribute lists and units with stored files, and loads such
// files to check the members they give. Golden fetches expected bytes, Saved turns a unit into
// bytes and Loaded turns bytes into a new unit; the unit tests are built from these three. Saving
// and loading share m_context, which resolves registered units and carries the layout index, so a
// unit must be registered before a stream that links to it is loaded. Units are counted by
// reference, and whoever calls FullUnit or Loaded gives one reference back.
std::vector<BYTE> Golden(const std::string &name)
{
    std::ifstream in(std::string(KP_UNIT_GOLDEN_DIR) + "/types/" + name + ".bin", std::ios::binary);
    // A file that cannot be opened only records a failure here; the function goes on and returns
    // an empty vector.
    EXPECT_TRUE(in.good()) << name;
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Holds one reference on the unit Base for the length of each test and registers it in the
// context, because the link that FullUnit makes to it can be loaded only through a context that
// knows it.
class TypeGoldenTest : public CodegenFixture {
protected:
    void SetUp() override
    {
        CodegenFixture::SetUp();
        m_base = new CXCompiledUnit(u"Base");
        m_base->AddRef();
        CXIdentifierKey id(u"Id");
        const CXTypeDesc integer = {8, 0};
        m_base->AddMember(&id, ACCESS_PUBLIC, 0, &integer);
        m_context.RegisterUnit(m_base);
    }
    void TearDown() override
    {
        // The unit is given back before the parent fixture is torn down, the reverse of the order
        // in SetUp.
        m_base->ReleaseRef();
        CodegenFixture::TearDown();
    }

    /* The unit of the unit_full recipe. */
    CXCompiledUnit *FullUnit()
    {
        // The unit comes back with one reference that the caller must release. Its ids, offsets
        // and sizes are set by hand, and EveryVersionLoadsWithItsFallbacks expects the same
        // numbers, so a change here must be made there and in the stored files too.
        CXCompiledUnit *p = new CXCompiledUnit(u"Fiche");
        p->AddRef();
        p->nId1 = 1;
        p->nId2 = 2;
        p->Attributes.Add(new CXIntegerAttribute(3, u"", 2));
        p->AddBase(m_base, ACCESS_PUBLIC, 0);
        CXIdentifierKey code(u"Code"), nom(u"Nom"), ctor(u"Constructeur"), run(u"Lance"), max(u"MAX"), value(u"Valeur");
        const CXTypeDesc integer = {8, 0}, fixedText = {16, 20}, text = {16, 0};
        p->AddMember(&code, ACCESS_PUBLIC, 8, &integer)->Attributes.Add(new CXStringAttribute(11, u"", u"xml"));
        // The two flags together are the 66 that the version test expects in bAccess. Being
        // shared, this field counts in nSharedSize and not in nSize.
        p->AddMember(&nom, ACCESS_PUBLIC | ACCESS_SHARED, 12, &fixedText);
        STUnitMethod *pCtor = p->AddMethod(&ctor, ACCESS_PUBLIC, 3, 4, 0x90000);
        pCtor->pSubItems = new std::vector<STMethodSubItem>{{{1, 2, 3, 0}}};
        p->AddMethod(&run, ACCESS_PROTECTED, 5, 6, 0)->Attributes.Add(new CXExtendedAttribute(4, u""));
        STUnitConstant *pConstant = new STUnitConstant(p, ACCESS_PUBLIC);
        CXVmValue::SetTypedValue(&pConstant->Value, VMTYPE_INT32, 10);
        AssignElementNames(pConstant, &max);
        p->Constants.push_back(pConstant);
        STUnitProperty *pProperty = p->AddProperty(&value, 7, 8, &text);
        // The two access values differ on purpose, 2 for reading and 9 for writing, so that a
        // loaded property shows whether they were swapped and which one bAccess was derived from.
        pProperty->bReadAccess = 2;
        pProperty->bWriteAccess = 9;
        pProperty->dwPropertyWord = 9;
        pProperty->Attributes.Add(new CXStringAttribute(12, u"", u"v"));
        p->nSize = 40;
        p->nBaseSize = 8;
        return p;
    }

    std::vector<BYTE> Saved(CXCompiledUnit *pUnit)
    {
        // Each save starts in a fresh buffer, so offsets in the result count from the start of the
        // unit.
        CXBinaryBuffer buffer;
        pUnit->Save(&buffer, 0, &m_context);
        return BytesOf(buffer);
    }

    /* A new unit loaded from the bytes (one reference the caller releases), and the result. */
    CXCompiledUnit *Loaded(const std::vector<BYTE> &ab, int *pnResult, DWORD *pnAfter = nullptr)
    {
        CXBinaryBuffer buffer;
        LoadBytes(buffer, ab);
        // The unit starts without a name and takes it from the stream. It is returned even when
        // Load answers 0, so that a test can look at what was added before the failure, and it
        // must be released in that case as well.
        CXCompiledUnit *p = new CXCompiledUnit(nullptr);
        p->AddRef();
        *pnResult = p->Load(&buffer, 0, &m_context);
        // The position is taken while the local buffer still exists; tests compare it with the
        // input's size to show that the whole stream was consumed.
        if (pnAfter)
            *pnAfter = buffer.dwTell();
        return p;
    }

    CXCompiledUnit *m_base = nullptr;
    CXTypeStreamContext m_context;
};

TEST_F(TypeGoldenTest, DescriptorsWriteTheModelsBytesAndReadBackToThem)
{
    STUnitRef client(u"Client");
    // The class descriptor below refers to this unit, so the context must know it before the
    // descriptor is read back.
    m_context.RegisterUnit(client.p);
    // Builds an array descriptor from the dimension list, so {3, 4} gives nDimensions 2 with 3 and
    // 4 in anDimension. The descriptor returned carries the reference that Assign took, and the
    // last loop of the test releases it.
    auto Array = [](WORD wKind, std::vector<int> dims, CXTypeDesc element, DWORD dwFlags) {
        CXArrayTypeInfo *p = new CXArrayTypeInfo;
        p->nDimensions = DWORD(dims.size());
        for (size_t i = 0; i < dims.size(); ++i)
            p->anDimension[i] = dims[i];
        p->SetElementType(&element);
        p->dwFlags = dwFlags;
        CXTypeDesc d = {wKind, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    };
    // The container is always stored under kind 113; which container it is lies in the payload
    // object, together with a copy of the element type.
    auto Container = [](DWORD dwContainer, CXTypeDesc element) {
        CXTypeInfo *p = CXTypeInfo::New(dwContainer);
        CXTypeDesc::Copy(&p->ElementType, &element);
        CXTypeDesc d = {113, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    };
    CXTypeDesc cls = {37, 0};
    CXTypeDesc::Assign(&cls, client.p);
    // The number 9730 is 0x2602, that is 38 in the high byte and 2 in the low one, so its payload
    // is written as 02 26 00 00. The plain and local array rows differ in nothing but dwFlags, 0
    // against 1.
    struct {
        const char *pszName;
        CXTypeDesc desc;
    } aCases[] = {
        {"desc_text_10", {16, 10}},
        {"desc_numeric", {13, 9730}},
        {"desc_procedure", {61, 0}},
        {"desc_structure_null", {36, 0}},
        {"desc_dynamic_structure_null", {4132, 0}},
        {"desc_class", cls},
        {"desc_array_plain", Array(4130, {-1}, {8, 0}, 0)},
        {"desc_array_local", Array(4130, {-1}, {8, 0}, 1)},
        {"desc_array_3x4_reals", Array(34, {3, 4}, {12, 0}, 0)},
        {"desc_stack_int", Container(CONTAINER_STACK, {8, 0})},
        {"desc_list_texts", Container(CONTAINER_LIST, {16, 12})},
    };
    for (auto &c : aCases) {
        const std::vector<BYTE> golden = Golden(c.pszName);
        CXBinaryBuffer buffer;
        CXTypeDesc::Write(&c.desc, &buffer, 0, &m_context, nullptr);
        EXPECT_EQ(Hex(BytesOf(buffer)), Hex(golden)) << c.pszName;
        // A form without bytes leaves nothing to read back, so such a row ends with the comparison
        // of the written bytes.
        if (golden.empty())
            continue;
        // Writing left the position at the end; the same buffer is rewound so that the bytes just
        // written are the ones read.
        buffer.Seek(0);
        CXTypeDesc back = {0, 0};
        ASSERT_EQ(CXTypeDesc::Read(&back, &buffer, 0, &m_context, nullptr), 1) << c.pszName;
        // Without a unit, kind 4132 is written as a kind word that no longer says 4132, so the
        // result cannot equal the source. Writing it again must still give the same bytes, which
        // the second write below checks.
        if (c.desc.wKind == 4132 && !c.desc.payload) {
            EXPECT_EQ(back.wKind, TYPEKIND_UNDETERMINED); /* what a missing unit reads as */
        } else {
            EXPECT_TRUE(CXTypeDesc::Equal(&back, &c.desc)) << c.pszName;
        }
        CXBinaryBuffer again;
        CXTypeDesc::Write(&back, &again, 0, &m_context, nullptr);
        EXPECT_EQ(Hex(BytesOf(again)), Hex(golden)) << c.pszName;
        // The descriptor read back holds its own reference on a counted payload, apart from the
        // one in the table, so it is released in each round.
        CXTypeDesc::Release(&back);
    }
    for (auto &c : aCases)
        CXTypeDesc::Release(&c.desc);
}

TEST_F(TypeGoldenTest, AttributeListsMatchTheModel)
{
    CXAttributeHolder holder;
    holder.Add(new CXIntegerAttribute(3, u"", 2));
    CXBinaryBuffer one;
    SaveAttributeList(&holder, &one);
    EXPECT_EQ(Hex(BytesOf(one)), Hex(Golden("attrs_one_integer")));
    // Release empties the holder but leaves it usable, and the test fills it again. Without this
    // call the first attribute would also appear in the second list.
    holder.Release();

    holder.Add(new CXExtendedAttribute(4, u""));
    holder.Add(new CXIntegerAttribute(7, u"options", 81));
    holder.Add(new CXStringAttribute(11, u"", u"noeud/élément"));
    // The position in this array decides the id: the setters run with ids 20 to 24. The first
    // leaves the value as constructed, and the last sets the text type before it stores the text
    // through the value's pOps.
    const std::function<void(CXVmValue *)> setters[] = {
        [](CXVmValue *) {},
        [](CXVmValue *v) { CXVmValue::SetBoolean(v, 1); },
        [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_INT32, -12); },
        [](CXVmValue *v) { CXVmValue::SetTypedValue(v, VMTYPE_REAL8, 1.5); },
        [](CXVmValue *v) { CXVmValue::SetType(v, VMTYPE_TEXT, 0); v->pOps->SetFromWideZ(v, u"abc"); },
    };
    DWORD dwId = 20;
    for (const auto &set : setters) {
        // Only id 24, the text value, gets a name, so the list covers value attributes both with
        // and without one.
        CXValueAttribute *p = new CXValueAttribute(dwId, dwId == 24 ? u"valeur" : u"");
        set(p->Value());
        holder.Add(p);
        ++dwId;
    }
    CXBinaryBuffer every;
    SaveAttributeList(&holder, &every);
    // The same holder receives the loaded list below, so it must be empty first or the attributes
    // would be saved twice.
    holder.Release();
    const std::vector<BYTE> golden = Golden("attrs_every_kind");
    EXPECT_EQ(Hex(BytesOf(every)), Hex(golden));

    CXBinaryBuffer buffer;
    LoadBytes(buffer, golden);
    ASSERT_TRUE(LoadAttributeList(&holder, &buffer));
    CXBinaryBuffer again;
    SaveAttributeList(&holder, &again);
    EXPECT_EQ(Hex(BytesOf(again)), Hex(golden));
    holder.Release();
}

TEST_F(TypeGoldenTest, UnitsSaveAsTheModelDoes)
{
    STUnitRef empty(nullptr);
    EXPECT_EQ(Hex(Saved(empty.p)), Hex(Golden("unit_empty")));
    // The fixed size ties down the stored file itself, apart from what the save produces.
    EXPECT_EQ(Golden("unit_empty").size(), 149u);
    CXCompiledUnit *pFull = FullUnit();
    EXPECT_EQ(Hex(Saved(pFull)), Hex(Golden("unit_full_v95")));
    pFull->ReleaseRef();
}

TEST_F(TypeGoldenTest, EveryVersionLoadsWithItsFallbacks)
{
    // The versions lie on both sides of the steps tested below: sizes change at 85, properties at
    // 87, attributes at 90 and the method sub-items at 92, which 89, 91 and 93 enclose.
    for (int nVersion : {81, 82, 85, 86, 87, 88, 89, 91, 93, 95}) {
        SCOPED_TRACE(testing::Message() << "version " << nVersion);
        const std::vector<BYTE> ab = Golden("unit_full_v" + std::to_string(nVersion));
        int nResult = 0;
        DWORD nAfter = 0;
        CXCompiledUnit *p = Loaded(ab, &nResult, &nAfter);
        ASSERT_EQ(nResult, 1);
        // Stopping exactly at the end shows that each version's reader steps over the right number
        // of bytes, even where the values read look correct.
        EXPECT_EQ(nAfter, ab.size());
        EXPECT_EQ(std::u16string(p->GetName()), u"Fiche");
        EXPECT_EQ(p->nId1, 1u);
        EXPECT_EQ(p->nId2, 2u);
        ASSERT_EQ(p->Links.size(), 1u);
        // The link must lead to the registered object itself, not to another unit with the same
        // name.
        EXPECT_EQ(p->Links[0]->pUnit, m_base);
        // Below 85 the expected sizes fit the members: Base has one integer of 4 bytes, and Code
        // adds another 4, which makes 8. The 40 and 8 of later versions are the numbers FullUnit
        // sets by hand.
        EXPECT_EQ(p->nSize, nVersion >= 85 ? 40u : 8u);
        EXPECT_EQ(p->nBaseSize, nVersion >= 85 ? 8u : 4u);
        // FullUnit does not set this. It is the size of the one shared field, a kind 16 text with
        // 20: 2 * (20 + 1) = 42.
        EXPECT_EQ(p->nSharedSize, 42u);
        ASSERT_EQ(p->Fields.size(), 2u);
        EXPECT_EQ(std::u16string(p->Fields[0]->pszName), u"Code");
        EXPECT_EQ(p->Fields[0]->nOffset, 8u);
        EXPECT_EQ(p->Fields[0]->Type.wKind, 8);
        EXPECT_EQ(p->Fields[1]->bAccess, 66);
        EXPECT_EQ(p->Fields[1]->Type.wKind, 16);
        EXPECT_EQ(p->Fields[1]->Type.payload, 20u);
        EXPECT_EQ(p->Fields[1]->nOffset, 12u);
        EXPECT_EQ(p->Fields[0]->Attributes.Count(), nVersion >= 90 ? 1 : 0);
        ASSERT_EQ(p->Methods.size(), 2u);
        EXPECT_EQ(p->pConstructor, p->Methods[0]);
        EXPECT_EQ(p->Methods[1]->bAccess, ACCESS_PROTECTED);
        EXPECT_EQ(p->Methods[1]->dwId2, 6u);
        // From version 92 on the list exists after loading but is empty, although FullUnit gives
        // the constructor one entry; before that the pointer stays null.
        EXPECT_EQ(p->Methods[0]->pSubItems != nullptr, nVersion >= 92);
        if (p->Methods[0]->pSubItems) {
            EXPECT_TRUE(p->Methods[0]->pSubItems->empty());
        }
        ASSERT_EQ(p->Constants.size(), 1u);
        DWORD dwValue = 0;
        // GetInt32 answers 0 when it has filled the value. The variable starts at 0, so the 10 can
        // only come from the constant.
        EXPECT_EQ(CXVmValue::GetInt32(&p->Constants[0]->Value, &dwValue), 0);
        EXPECT_EQ(dwValue, 10u);
        ASSERT_EQ(p->Properties.size(), nVersion >= 87 ? 1u : 0u);
        if (nVersion >= 87) {
            STUnitProperty *pProperty = p->Properties[0];
            EXPECT_EQ(pProperty->bReadAccess, 2);
            EXPECT_EQ(pProperty->bWriteAccess, 9);
            // With 2 and 9 the union is 11, which has no bit of 0xC0, so the result is just the
            // smaller level, 2.
            EXPECT_EQ(pProperty->bAccess, 2); /* ((r | w) & 0xC0) | the smaller level */
            EXPECT_EQ(pProperty->dwPropertyWord, 9u);
            EXPECT_EQ(pProperty->dwId1, 7u);
        }
        EXPECT_EQ(p->Attributes.Count(), nVersion >= 90 ? 1 : 0);

        /* Saved again and loaded again: the same members. */
        const std::vector<BYTE> again = Saved(p);
        int nAgain = 0;
        CXCompiledUnit *q = Loaded(again, &nAgain);
        EXPECT_EQ(nAgain, 1);
        // Two saves are compared here, not a save and the stored file, so what this proves is that
        // the values filled in by the first load survive another save and load.
        EXPECT_EQ(Hex(Saved(q)), Hex(again));
        q->ReleaseRef();
        p->ReleaseRef();
    }
}

TEST_F(TypeGoldenTest, TheContextsLayoutIndexChoosesTheSizes)
{
    // In the version 95 file the numbers name the layout they came from: index 3 gives 13, 3 and
    // 23, and index 7 gives 17, 7 and 27. Older files show the fallbacks the same way: in version
    // 86 index 7 answers with the 13 of layout 3, and in version 85 index 6 answers with the 11 of
    // layout 1. Zero sizes, as for index 2, still count as a successful load.
    struct {
        const char *pszName;
        DWORD nLayout, nSize, nBaseSize, nOffset;
    } const aCases[] = {
        {"unit_layouts_v95", 0, 10, 1, 20}, {"unit_layouts_v95", 1, 11, 2, 21}, {"unit_layouts_v95", 3, 13, 3, 23},
        {"unit_layouts_v95", 6, 16, 6, 26}, {"unit_layouts_v95", 7, 17, 7, 27}, {"unit_layouts_v95", 2, 0, 0, 0},
        {"unit_layouts_v93", 0, 11, 2, 21}, {"unit_layouts_v93", 3, 13, 3, 23}, {"unit_layouts_v93", 7, 17, 7, 27},
        {"unit_layouts_v91", 0, 10, 1, 20}, {"unit_layouts_v91", 6, 16, 6, 26}, {"unit_layouts_v91", 7, 17, 7, 27},
        {"unit_layouts_v86", 6, 16, 6, 26}, {"unit_layouts_v86", 7, 13, 3, 23}, {"unit_layouts_v86", 0, 10, 1, 20},
        {"unit_layouts_v85", 6, 11, 2, 21}, {"unit_layouts_v85", 7, 13, 3, 23}, {"unit_layouts_v85", 1, 11, 2, 21},
    };
    for (const auto &c : aCases) {
        // The index must be set before the load, because the sizes are chosen while the unit is
        // read. It stays in the context, so each row sets its own.
        m_context.SetLayoutIndex(c.nLayout);
        int nResult = 0;
        CXCompiledUnit *p = Loaded(Golden(c.pszName), &nResult);
        EXPECT_EQ(nResult, 1) << c.pszName;
        EXPECT_EQ(p->nSize, c.nSize) << c.pszName << " layout " << c.nLayout;
        EXPECT_EQ(p->nBaseSize, c.nBaseSize) << c.pszName << " layout " << c.nLayout;
        ASSERT_EQ(p->Fields.size(), 1u);
        EXPECT_EQ(p->Fields[0]->nOffset, c.nOffset) << c.pszName << " layout " << c.nLayout;
        p->ReleaseRef();
    }
    // Index 8 lies past the highest one accepted here, and the load must fail. The result starts
    // at 1 so that the 0 has to come from Load.
    m_context.SetLayoutIndex(8);
    int nResult = 1;
    CXCompiledUnit *p = Loaded(Golden("unit_layouts_v95"), &nResult);
    EXPECT_EQ(nResult, 0);
    p->ReleaseRef();
}

TEST_F(TypeGoldenTest, DamagedUnitsAnswerZeroAndKeepWhatWasAdded)
{
    const std::vector<BYTE> good = Golden("unit_full_v95");
    // Overwrites bytes in a copy and never lengthens it, so the position plus the patch must stay
    // within the file. The versions are patched as two bytes, low byte first: {96, 0} is 96.
    auto Patched = [&](size_t nAt, std::vector<BYTE> bytes) {
        std::vector<BYTE> ab = good;
        std::copy(bytes.begin(), bytes.end(), ab.begin() + long(nAt));
        return ab;
    };
    /* Offsets in unit_full_v95: the link's name starts at 147 ("Base"), the first field's type
     * right after its name and access. */
    struct {
        // The rows fail later and later in the stream, and the two counts show how far the reader
        // came. A bad header leaves nothing, the cut at 200 keeps the link whose name starts at
        // 147, and a wrong end word is noticed only after the link and both fields were added.
        // Versions 80 and 96 lie just outside the range 81 to 95.
        const char *pszWhat;
        std::vector<BYTE> ab;
        size_t nLinks, nFields;
    } const aCases[] = {
        {"wrong magic", Patched(0, {0xC1, 0xA2}), 0, 0},
        {"version 80", Patched(2, {80, 0}), 0, 0},
        {"version 96", Patched(2, {96, 0}), 0, 0},
        {"minimum version 96", Patched(4, {96, 0}), 0, 0},
        {"cut short", std::vector<BYTE>(good.begin(), good.begin() + 200), 1, 0},
        {"wrong end word", Patched(good.size() - 2, {0x1A, 0x1D}), 1, 2},
    };
    for (const auto &c : aCases) {
        int nResult = 1;
        CXCompiledUnit *p = Loaded(c.ab, &nResult);
        EXPECT_EQ(nResult, 0) << c.pszWhat;
        EXPECT_EQ(p->Links.size(), c.nLinks) << c.pszWhat;
        EXPECT_EQ(p->Fields.size(), c.nFields) << c.pszWhat;
        p->ReleaseRef();
    }
    EXPECT_TRUE(m_base->Derived.empty()); /* the dropped units left the base's list */

    /* A link the context does not know, and a field type that cannot be read. */
    CXCompiledUnit *pFull = FullUnit();
    const std::vector<BYTE> saved = Saved(pFull);
    pFull->ReleaseRef();
    // This context has no units registered, so the link to Base cannot be resolved. Loaded always
    // uses m_context, which is why the steps are written out here.
    CXTypeStreamContext stranger;
    CXBinaryBuffer buffer;
    LoadBytes(buffer, saved);
    CXCompiledUnit *p = new CXCompiledUnit(nullptr);
    p->AddRef();
    EXPECT_EQ(p->Load(&buffer, 0, &stranger), 0);
    EXPECT_EQ(std::u16string(p->GetName()), u"Fiche"); /* the header was read */
    p->ReleaseRef();

    STUnitRef bad(u"Mauvais");
    CXIdentifierKey key(u"x");
    const CXTypeDesc hostClass = {111, 0};
    bad->AddMember(&key, ACCESS_PUBLIC, 0, &hostClass);
    std::vector<BYTE> ab = Saved(bad.p);
    bool bPatched = false;
    // Looks for the field's type, a kind word 50 right after the access byte, and changes only the
    // first match. Turning it into 37 makes the reader take the following bytes as a class.
    for (size_t i = 0; i + 1 < ab.size() && !bPatched; ++i)
        if (ab[i] == 50 && ab[i + 1] == 0 && ab[i - 1] == ACCESS_PUBLIC) {
            ab[i] = 0x25; /* a class named by the bytes that follow: unknown */
            bPatched = true;
        }
    // Without a match the unit would load normally and the checks below would not test an
    // unreadable type.
    ASSERT_TRUE(bPatched);
    int nResult = 1;
    CXCompiledUnit *q = Loaded(ab, &nResult);
    EXPECT_EQ(nResult, 0);
    // The type is read before the field is added, so a type that fails leaves no half-built field
    // behind.
    EXPECT_EQ(q->Fields.size(), 0u);
    q->ReleaseRef();
}

TEST_F(TypeGoldenTest, APropertyWhoseNameIsTakenIsSteppedOver)
{
    const std::vector<BYTE> ab = Golden("unit_duplicate_property");
    int nResult = 0;
    DWORD nAfter = 0;
    CXCompiledUnit *p = Loaded(ab, &nResult, &nAfter);
    EXPECT_EQ(nResult, 1);
    // The rejected property must be read to its end, attributes included; otherwise the next one
    // would be read from the wrong place.
    EXPECT_EQ(nAfter, ab.size());
    ASSERT_EQ(p->Properties.size(), 2u);
    EXPECT_EQ(p->Properties[0]->dwId1, 1u);
    EXPECT_EQ(p->Properties[0]->Type.wKind, 8);
    // One attribute with the value 2 shows that the first property kept its own and gained none
    // from the property that was stepped over.
    ASSERT_EQ(p->Properties[0]->Attributes.Count(), 1);
    EXPECT_EQ(p->Properties[0]->Attributes.At(0)->IntegerValue(), 2u);
    EXPECT_EQ(std::u16string(p->Properties[1]->pszName), u"Autre");
    EXPECT_EQ(p->Properties[1]->bAccess, 2);
    p->ReleaseRef();
}

TEST_F(TypeGoldenTest, AUnitReachingItselfThroughAFieldSavesOnce)
{
    STUnitRef node(u"Noeud");
    CXTypeDesc self = {4132, 0};
    CXTypeDesc::Assign(&self, node.p);
    CXTypeDesc structure = {36, 0};
    CXTypeDesc::Assign(&structure, node.p);
    CXIdentifierKey next(u"Suivant"), inner(u"Interne");
    node->AddMember(&next, ACCESS_PUBLIC, 0, &self);
    node->AddMember(&inner, ACCESS_PUBLIC, 4, &structure);
    // The local descriptors give up their references here, or the count checked further down would
    // be higher than 1.
    CXTypeDesc::Release(&self);
    CXTypeDesc::Release(&structure);
    // Failures are remembered between calls, so older ones are cleared to make the later check
    // speak of this save alone.
    CodeGen_ClearFailures();
    const std::vector<BYTE> saved = Saved(node.p);
    /* The inner structure reached the unit's own save again: a unit being compiled fails
     * there (no reader reads the form back). */
    EXPECT_TRUE(CodeGen_Failed());
    CodeGen_ClearFailures();
    /* One magic word: the inner structure wrote itself as nothing but its kind word. */
    int nMagic = 0;
    // The magic word opens each saved unit, so a nested save of the whole unit would raise the
    // count to 2.
    for (size_t i = 0; i + 1 < saved.size(); ++i)
        nMagic += saved[i] == 0xC1 && saved[i + 1] == 0xA1;
    EXPECT_EQ(nMagic, 1);
    EXPECT_EQ(node->m_nRefCount, 1u); /* its own fields hold no reference on it */
    int nResult = 0;
    CXCompiledUnit *p = Loaded(std::vector<BYTE>(saved), &nResult);
    EXPECT_EQ(nResult, 0); /* the inner kind 36 holds no unit to read */
    p->ReleaseRef();

    /* A node pointing to the next node loads, and goes away with its last reference. */
    STUnitRef list(u"Liste");
    CXTypeDesc nextType = {4132, 0};
    CXTypeDesc::Assign(&nextType, list.p);
    CXIdentifierKey nextKey(u"Suivant");
    list->AddMember(&nextKey, ACCESS_PUBLIC, 0, &nextType);
    CXTypeDesc::Release(&nextType);
    const std::vector<BYTE> linked = Saved(list.p);
    CXCompiledUnit *q = Loaded(linked, &nResult);
    ASSERT_EQ(nResult, 1);
    ASSERT_EQ(q->Fields.size(), 1u);
    EXPECT_EQ(q->Fields[0]->Type.wKind, 4132);
    // The field points to the newly loaded unit itself and not to list, from which the bytes came.
    EXPECT_EQ(q->Fields[0]->Type.pPayload(), static_cast<CXTypePayload *>(q));
    // The single reference is the one Loaded took. If the field counted its own unit, the count
    // would not reach 0 and the unit would outlive the release below.
    EXPECT_EQ(q->m_nRefCount, 1u);
    EXPECT_EQ(Hex(Saved(q)), Hex(linked));
    q->ReleaseRef(); /* LSan: nothing left */
}

} // namespace
