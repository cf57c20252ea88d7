/*
 * Extended attributes as written: name matching in the three languages, the value each
 * attribute takes (or refuses) with its message, where each is allowed, displayed names, and the
 * set that keeps them until they move to the declared element.
 */
#include "TypeStreamSupport.h"

#include "analysis/AttributeParser.h"
#include "session/TypeInfo.h"

#include <string>
#include <vector>

namespace {

/* Source positions are the reporter's own records; the parsers only pass them on. */
const int gnAttributeAt = 0, gnValueAt = 0;
// Positions are compared by address. Both integers hold 0, but they are separate objects, so their
// addresses differ and a test can tell a report at the attribute from one at its value.
const void *const kAt = &gnAttributeAt;
const void *const kValueAt = &gnValueAt;

// The kind is copied out of the descriptor because a report may outlive the type it was made for;
// 0 records that no type was passed.
struct Report {
    DWORD nNumber;
    const void *pPosition;
    std::u16string name;
    WORD wKind;
};

class RecordingSession : public IXAttributeReporter {
public:
    void Report(DWORD nNumber, const void *pPosition, const WCHAR *pszName, const CXTypeDesc *pType) override
    {
        // The name is turned into a string directly, so a report made to this recorder must carry
        // a name that is not null.
        reports.push_back({nNumber, pPosition, pszName, pType ? pType->wKind : WORD(0)});
    }
    // Answers with the pair the test has put in a and b whatever type is asked about, which lets
    // one object kind, 111, play several classes.
    bool ClassIdentity(const CXTypeDesc *, DWORD *pa, DWORD *pb) override
    {
        *pa = a;
        *pb = b;
        return true;
    }
    // Inside the class the plain name Report means the method, so the struct has to be written
    // with its scope.
    std::vector<::Report> reports;
    DWORD a = 0, b = 0;
};

/* Cuts a written attribute into its words. */
struct Written {
    explicit Written(const std::u16string &text)
    {
        std::u16string w;
        // The added space closes the last word, which would otherwise never be stored. Runs of
        // spaces give no empty words.
        for (char16_t c : text + u" ") {
            if (c == u' ') {
                if (!w.empty())
                    words.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        // The pointers are taken only when all words are in place: a growing vector moves its
        // strings, and short strings keep their characters inside themselves. They stay good only
        // while this object and its words do.
        for (const auto &s : words)
            ptrs.push_back(s.c_str());
    }
    std::vector<std::u16string> words;
    std::vector<const WCHAR *> ptrs;
};

class AttributeParserTest : public CodegenFixture {
protected:
    // Adds the attribute to the fixture's shared set and returns its parser, or null for an
    // unknown name. The words last only for this call. The language matters for names that contain
    // a keyword of the host: 9 gives the English one, 12 the French and 4 the Chinese.
    CXAttributeParser *Parse(const std::u16string &text, int nLanguage = 9)
    {
        Written w(text);
        return ParseAttribute(&set, w.ptrs.data(), int(w.ptrs.size()), &session, kAt, kValueAt, nLanguage);
    }
    // Builds kind 4130, which is 0x1000 + 34, with a real array record as its payload. The caller
    // must release the descriptor, also when a check refuses it.
    static CXTypeDesc ArrayWithExpressions(DWORD dwFlags)
    {
        CXArrayTypeInfo *p = new CXArrayTypeInfo;
        p->dwFlags = dwFlags;
        CXTypeDesc d = {4130, 0};
        CXTypeDesc::Assign(&d, p);
        return d;
    }
    CXAttributeSet set;
    RecordingSession session;
};

// Case and accents do not count, and words may be missing after the first, but their order must
// hold. "options Orsolan" finds "options projet interne Orsolan" and "convention" alone finds
// "convention appel", while "appel", "appel convention" and a name with a word too many find
// nothing.
TEST_F(AttributeParserTest, NamesMatchInEveryLanguageAndInnerWordsMayBeLeftOut)
{
    struct Case {
        std::u16string written;
        DWORD dwId; /* 0: no row */
        std::u16string shown;
    } cases[] = {
        {u"growth", 3, u"growth"},
        {u"AGRANDISSEMENT", 3, u"agrandissement"},
        {u"放大", 3, u"放大"},
        {u"calling convention", 17, u"calling convention"},
        {u"convention appel", 17, u"convention appel"},
        {u"Conserve Memoire", 19, u"conserve mémoire"},
        {u"options Orsolan", 7, u"options projet interne Orsolan"},
        {u"independent Context", 4, u"independent RezuruZIZ Context"},
        {u"description", 5, u"description"},
        {u"weak", 6, u"weak"},
        {u"test_variant", 0x2000003, u"test_variant"},
        {u"calling convention extra", 0, u""},
        {u"convention", 17, u"convention appel"},
        {u"appel", 0, u""},
        {u"appel convention", 0, u""},
    };
    for (const Case &c : cases) {
        Written w(c.written);
        const STExtendedAttributeRow *pFound = nullptr;
        const WCHAR *pszName = nullptr;
        // The first row that matches wins, so the order of the table decides between names that
        // share their opening words. The matcher also hands back the full name in the language
        // that matched, not the words as written.
        for (const auto &row : gstExtendedAttributeDef)
            if (MatchAttributeName(w.ptrs.data(), int(w.ptrs.size()), &row, &pszName)) {
                pFound = &row;
                break;
            }
        if (c.dwId == 0) {
            EXPECT_EQ(pFound, nullptr) << std::string(c.written.begin(), c.written.end());
            continue;
        }
        ASSERT_NE(pFound, nullptr) << std::string(c.written.begin(), c.written.end());
        EXPECT_EQ(pFound->dwId, c.dwId);
        EXPECT_EQ(std::u16string(pszName), c.shown);
    }
}

TEST_F(AttributeParserTest, AnUnknownNameReportsItsFirstWord)
{
    EXPECT_EQ(Parse(u"couleur vive"), nullptr);
    ASSERT_EQ(session.reports.size(), 1u);
    EXPECT_EQ(session.reports[0].nNumber, 1101u);
    EXPECT_EQ(session.reports[0].pPosition, kAt);
    EXPECT_EQ(session.reports[0].name, u"couleur");
    EXPECT_TRUE(set.Holder()->bEmpty());
}

TEST_F(AttributeParserTest, TheDestructorMarkerTakesTheHostLanguagesKeyword)
{
    struct Case {
        int nLanguage;
        std::u16string written, shown;
    } cases[] = {
        {12, u"force", u"force Destructeur"},
        {9, u"force", u"force Destructor"},
        {4, u"强制调用<310>", u"强制调用析构函数"},
    };
    // All three parses go into the same set and give id 18 each time. The set keeps every one of
    // them, as the count of 3 at the end shows: equal ids are not merged.
    for (const Case &c : cases) {
        CXAttributeParser *p = Parse(c.written, c.nLanguage);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::u16string(p->Name()), c.shown);
        EXPECT_EQ(p->Value()->Id(), 18u);
    }
    EXPECT_EQ(set.Holder()->Count(), 3);
}

/* Written value -> stored value or message; the value's position is kValueAt, the attribute's kAt. */
TEST_F(AttributeParserTest, WrittenValuesAreTakenOrRefused)
{
    enum Form { NO_VALUE, TEXT, INTEGER, TEXT_CONSTANT, LIST };
    struct Case {
        std::u16string name;
        Form form;
        std::u16string text;
        int n;
        DWORD nMessage;  /* 0: accepted */
        DWORD dwInteger; /* IntegerValue after */
        // A refused text leaves the earlier value, so growth keeps its initial 1 after "x". A
        // refused integer is stored all the same: growth given 3 reports 1107 and then reads 3.
        // test_entier takes an integer constant but not the text "5".
        std::u16string textAfter;
    } cases[] = {
        {u"growth", NO_VALUE, u"", 0, 0, 1, u""},
        {u"growth", TEXT, u"n", 0, 0, 2, u""},
        {u"growth", TEXT, u"0", 0, 0, 0, u""},
        {u"growth", TEXT, u"x", 0, 1107, 1, u""},
        {u"growth", INTEGER, u"", 3, 1107, 3, u""},
        {u"growth", INTEGER, u"2", 2, 0, 2, u""},
        {u"options projet interne Orsolan", INTEGER, u"", 1, 0, 1, u""},
        {u"options projet interne Orsolan", INTEGER, u"", 3, 1107, 3, u""},
        {u"options projet interne Orsolan", INTEGER, u"", 0, 0, 0, u""},
        {u"options projet interne Orsolan", NO_VALUE, u"", 0, 1105, 0, u""},
        {u"calling convention", TEXT, u"stdcall", 0, 0, 2, u""},
        {u"calling convention", TEXT, u"pascal", 0, 1107, 0, u""},
        {u"test_entier", TEXT, u"5", 0, 1107, 0, u""},
        {u"test_entier", INTEGER, u"", 77, 0, 77, u""},
        {u"weak", TEXT, u"oui", 0, 1104, 1, u""},
        {u"weak", LIST, u"a", 0, 1106, 1, u""},
        {u"description", TEXT, u"Nom du client", 0, 0, 0, u"Nom du client"},
        {u"description", TEXT_CONSTANT, u"Code postal", 0, 0, 0, u"Code postal"},
        {u"description", NO_VALUE, u"", 0, 1105, 0, u""},
        {u"useful", NO_VALUE, u"", 0, 0, 0, u""},
        {u"test_variant", TEXT, u"abc", 0, 0, 0, u"abc"},
        {u"test_variant", INTEGER, u"", 9, 0, 9, u""},
        {u"test_variant", TEXT_CONSTANT, u"valeur", 0, 0, 0, u"valeur"},
    };
    for (const Case &c : cases) {
        // A new set and recorder for each row keep an earlier value or message from reaching the
        // next one.
        CXAttributeSet one;
        RecordingSession s;
        Written w(c.name);
        CXAttributeParser *p = ParseAttribute(&one, w.ptrs.data(), int(w.ptrs.size()), &s, kAt, kValueAt, 9);
        const std::string label(c.name.begin(), c.name.end());
        ASSERT_NE(p, nullptr) << label;
        bool bTaken = false;
        CXVmValue constant;
        CXVmValue::Init(&constant);
        CXVmValue::SetTypedValue(&constant, VMTYPE_INT32, c.n);
        switch (c.form) {
        case NO_VALUE:
            bTaken = p->TakeNoValue(&s);
            break;
        case TEXT:
            bTaken = p->TakeText(c.text.c_str(), &s, kValueAt);
            break;
        case INTEGER:
            bTaken = p->TakeConstant(&constant, &s, kValueAt);
            break;
        case TEXT_CONSTANT:
            // The constant was prepared as an integer, so it is given the text type before its
            // text is set.
            CXVmValue::SetType(&constant, VMTYPE_TEXT, 0);
            constant.pOps->SetFromWideZ(&constant, c.text.c_str());
            bTaken = p->TakeConstant(&constant, &s, kValueAt);
            break;
        case LIST:
            bTaken = p->TakeListText(0, c.text.c_str(), &s, kValueAt);
            break;
        }
        // The constant is cleared before the attribute is read, so the text compared below cannot
        // come from the constant.
        CXVmValue::Clear(&constant);
        EXPECT_EQ(bTaken, c.nMessage == 0) << label << " case value " << c.n;
        if (c.nMessage) {
            ASSERT_EQ(s.reports.size(), 1u) << label;
            EXPECT_EQ(s.reports[0].nNumber, c.nMessage) << label;
            // Only 1107 complains about the value itself and points at it. 1104, 1105 and 1106
            // concern the way the attribute is written and point at the attribute.
            EXPECT_EQ(s.reports[0].pPosition, c.nMessage == 1107 ? kValueAt : kAt) << label;
            EXPECT_EQ(s.reports[0].name, c.name) << label;
        } else {
            EXPECT_TRUE(s.reports.empty()) << label;
        }
        // Checked for refused values too, since a refusal does not always leave the value as it
        // was.
        EXPECT_EQ(p->Value()->IntegerValue(), c.dwInteger) << label;
        EXPECT_EQ(std::u16string(p->Value()->TextValue()), c.textAfter) << label;
    }
}

TEST_F(AttributeParserTest, GrowthModesSetTheArraysFlagsOnlyOnArraysWithExpressions)
{
    struct Case {
        std::u16string mode; /* empty: written without a value */
        DWORD dwFlagsAfter;
    } cases[] = {{u"N", 0x4 | 0x8}, {u"1", 0x2 | 0x8}, {u"0", 0x8}, {u"", 0x2 | 0x8}};
    for (const Case &c : cases) {
        CXAttributeSet one;
        RecordingSession s;
        Written w(u"growth");
        CXAttributeParser *p = ParseAttribute(&one, w.ptrs.data(), 1, &s, kAt, kValueAt, 9);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(c.mode.empty() ? p->TakeNoValue(&s) : p->TakeText(c.mode.c_str(), &s, kValueAt));
        // The array starts with 0xE, both growth bits and 0x8. A mode replaces the bits 0x2 and
        // 0x4 and keeps 0x8: N gives 0xC, 1 gives 0xA, 0 gives 0x8, and no value acts like 1.
        CXTypeDesc array = ArrayWithExpressions(0x8 | 0x6);
        // The check is also the step that changes the type: on acceptance it writes the growth
        // bits into the array's record. It must therefore run on the descriptor that will be kept.
        EXPECT_TRUE(one.CheckForType(&array, &s, kAt));
        EXPECT_EQ(static_cast<CXArrayTypeInfo *>(array.pPayload())->dwFlags, c.dwFlagsAfter);
        CXTypeDesc::Release(&array);
        EXPECT_TRUE(s.reports.empty());
    }

    CXAttributeParser *p = Parse(u"growth");
    ASSERT_TRUE(p->TakeNoValue(&session));
    const CXTypeDesc integer = {8, 0};
    // A plain integer type is refused with 1103, and the report carries the type, so the message
    // can name it.
    EXPECT_FALSE(set.CheckForType(&integer, &session, kAt));
    ASSERT_EQ(session.reports.size(), 1u);
    EXPECT_EQ(session.reports[0].nNumber, 1103u);
    EXPECT_EQ(session.reports[0].wKind, 8);
}

// 1102 means that the attribute does not belong on this sort of declaration, 1103 that it does but
// not with this type. Weak accepts kind 37 with the bits 0x1000, 0x4000 or 0x1100 added, yet
// refuses 111 with 1103. For xsdType and wsService the class identity decides as well: 4, 15 for
// one and 4, 14 for the other.
TEST_F(AttributeParserTest, WhereEachAttributeIsAllowed)
{
    struct Case {
        std::u16string name;
        WORD wKind;
        DWORD a, b;          /* class identity for object types */
        DWORD nOnType;       /* message on a declared type, 0 accepted */
        DWORD nOnRoutine;    /* message on a routine */
    } cases[] = {
        {u"calling convention", 8, 0, 0, 1102, 0},
        {u"overload", 8, 0, 0, 1102, 0},
        {u"weak", 4133, 0, 0, 0, 1102},
        {u"weak", 16421, 0, 0, 0, 1102},
        {u"weak", 4133 | 0x100, 0, 0, 0, 1102},
        {u"weak", 111, 0, 0, 1103, 1102},
        {u"force", 37, 0, 0, 0, 1102},
        {u"conserve mémoire", 4130, 0, 0, 0, 1102},
        {u"conserve mémoire", 34, 0, 0, 1103, 1102},
        {u"control", 16, 0, 0, 1103, 1102},
        {u"mapping", 16, 0, 0, 0, 1102},
        {u"xsdType", 111, 4, 15, 0, 1102},
        {u"xsdType", 111, 4, 14, 1103, 1102},
        {u"wsService", 111, 4, 14, 0, 1102},
        {u"wsService", 16, 4, 14, 1103, 1102},
        {u"déterministe", 8, 0, 0, 1102, 0},
        {u"independent RezuruZIZ Context", 8, 0, 0, 1102, 1102},
        {u"test_booléen", 8, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string label(c.name.begin(), c.name.end());
        for (int bRoutine = 0; bRoutine < 2; ++bRoutine) {
            // The routine pass needs its own set and recorder, otherwise the message of the type
            // pass would be counted again.
            CXAttributeSet one;
            RecordingSession s;
            s.a = c.a;
            s.b = c.b;
            Written w(c.name);
            ASSERT_NE(ParseAttribute(&one, w.ptrs.data(), int(w.ptrs.size()), &s, kAt, kValueAt, 9), nullptr) << label;
            CXTypeDesc type = c.wKind == 4130 ? ArrayWithExpressions(0) : CXTypeDesc{c.wKind, 0};
            const bool bOk = bRoutine ? one.CheckForRoutine(&type, &s, kAt) : one.CheckForType(&type, &s, kAt);
            const DWORD nExpected = bRoutine ? c.nOnRoutine : c.nOnType;
            EXPECT_EQ(bOk, nExpected == 0) << label << " routine " << bRoutine;
            if (nExpected) {
                ASSERT_EQ(s.reports.size(), 1u) << label;
                EXPECT_EQ(s.reports[0].nNumber, nExpected) << label << " routine " << bRoutine;
            }
            CXTypeDesc::Release(&type);
        }
    }
}

TEST_F(AttributeParserTest, EveryParserIsAskedAfterARefusalAndThenTheAttributesMove)
{
    ASSERT_NE(Parse(u"calling convention"), nullptr);
    ASSERT_NE(Parse(u"weak"), nullptr);
    ASSERT_NE(Parse(u"overload"), nullptr);
    const CXTypeDesc integer = {8, 0};
    // A refusal does not end the check. Each of the three parsers is asked, in the order they were
    // added, so the user gets every message at once.
    EXPECT_FALSE(set.CheckForType(&integer, &session, kAt));
    ASSERT_EQ(session.reports.size(), 3u);
    EXPECT_EQ(session.reports[0].nNumber, 1102u);
    EXPECT_EQ(session.reports[1].nNumber, 1103u);
    EXPECT_EQ(session.reports[2].nNumber, 1102u);

    /* The element's holder takes the set's value objects over; the set keeps none. */
    CXAttributeHolder element;
    // The attribute 99 is already in the holder to show that a transfer replaces the contents:
    // afterwards only the set's three are there and 99 is gone.
    element.Add(new CXExtendedAttribute(99, u""));
    AttributeList_Transfer(&element, &set);
    EXPECT_TRUE(set.Holder()->bEmpty());
    ASSERT_EQ(element.Count(), 3);
    EXPECT_EQ(element.At(0)->Id(), 17u);
    EXPECT_NE(element.Find(6), nullptr);
    EXPECT_EQ(element.Find(99), nullptr);

    CXAttributeHolder other;
    other.Add(new CXIntegerAttribute(3, u"", 2));
    // This move appends instead. The one attribute already present stays first and the three moved
    // ones follow in order, which puts id 22 at index 3.
    EXPECT_TRUE(MoveAttributeEntries(&other, &element));
    EXPECT_EQ(element.Count(), 0);
    ASSERT_EQ(other.Count(), 4);
    EXPECT_EQ(other.At(3)->Id(), 22u);
    other.Release();
    element.Release();
}

TEST_F(AttributeParserTest, AListOfValuesIsRefusedByEveryAttribute)
{
    for (const auto &row : gstExtendedAttributeDef) {
        CXAttributeSet one;
        RecordingSession s;
        const WCHAR *pszFirst = row.pszEnglish;
        Written w(pszFirst);
        CXAttributeParser *p = ParseAttribute(&one, w.ptrs.data(), int(w.ptrs.size()), &s, kAt, kValueAt, 9);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Value()->Id(), row.dwId);
        CXVmValue constant;
        CXVmValue::Init(&constant);
        CXVmValue::SetTypedValue(&constant, VMTYPE_INT32, 1);
        // The list is refused whichever index comes first, and each refused value makes its own
        // message, hence two reports.
        EXPECT_FALSE(p->TakeListConstant(1, &constant, &s, kValueAt));
        EXPECT_FALSE(p->TakeListText(0, u"x", &s, kValueAt));
        CXVmValue::Clear(&constant);
        ASSERT_EQ(s.reports.size(), 2u);
        EXPECT_EQ(s.reports[1].nNumber, 1106u);
        // Only the row with id 4 is really tested here; for the others the condition is false
        // whatever the answer. The call comes after the report count was checked, so a message
        // from it cannot disturb that count.
        EXPECT_FALSE(p->AllowOnUnit(nullptr, &s, 0) && row.dwId == 4);
    }
}

} // namespace
