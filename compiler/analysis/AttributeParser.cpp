/*
 * Extended attributes: definition rows, parser classes, the per-declaration set (see
 * AttributeParser.h).
 */
#include "analysis/AttributeParser.h"

#include "session/TypeInfo.h"

#include "ItemArray.h"
#include "TextCore.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

/* What one parser operation does. */
enum Behaviour : unsigned char {
    // Matches written attribute names against a table of rows, makes a value object and a parser
    // for the matching row, and checks values and targets. There are no parser subclasses: each
    // row's Factory binds a gClasses entry, whose behaviour codes steer TakeText, TakeConstant and
    // Check. The set owns the parsers and its holder owns the value objects, which the parsers
    // only point to. Values must be taken before the type check, because the growth check writes
    // the stored value into the type. AttributeList_Transfer finally moves the values out to
    // another holder.
    B_ACCEPT,
    B_REFUSE_1102,
    B_REFUSE_1104,
    B_REFUSE_1105,
    // Takes a text only through a one-of table; a class with a flags table or none refuses all
    // texts as bad values.
    B_ENUM_TEXT,
    B_INT_CONSTANT,
    B_TEXT,
    B_TEXT_CONSTANT,
    B_VALUE_TEXT,
    B_VALUE_CONSTANT,
    // Not a pure check: it also writes the growth mode into the array type's flags.
    B_GROWTH,
    B_TYPE_4130,
    // Refuses whatever type it is given, with the wrong-type message.
    B_TYPE_NEVER,
    B_CLASS_4_15,
    B_CLASS_4_14,
    B_TYPE_WEAK,
    B_TYPE_37,
    // Handled in AllowOnUnit, which answers false without a report.
    B_TARGET_HANDLER,
};

} // namespace

/* A parser class: the value kind it creates with its default, the behaviour of each slot, and
 * the enumeration of slot 9. */
struct STAttributeParserClass {
    // Decides which object NewValue makes. The Take methods cast to that object unchecked, so the
    // kind must agree with nText and nConstant: integer with B_ENUM_TEXT and B_INT_CONSTANT, text
    // with B_TEXT and B_TEXT_CONSTANT, typed with B_VALUE_TEXT and B_VALUE_CONSTANT.
    DWORD dwValueKind;
    // Read for the integer kind only.
    DWORD dwDefault;
    // The rows of gClasses fill these by position, so a new slot or another order means changing
    // all the rows.
    unsigned char nNoValue, nText, nConstant, nType, nRoutine, nUnit;
    int nEnumKind;
    const STAttributeEnumRow *pEnum;
    // Must equal the length of pEnum; the loops trust it.
    int nEnumRows;
};

const STAttributeEnumRow gstAttributeOptionFlags[1] = {{u"1", u"1", u"1", 1}};
const STAttributeEnumRow gstGrowthModes[3] = {{u"0", u"0", u"0", 0}, {u"1", u"1", u"1", 1}, {u"N", u"N", u"N", 2}};
const STAttributeEnumRow gstCallingConventions[2] = {{u"CDECL", u"CDECL", u"CDECL", 1},
                                                     {u"STDCALL", u"STDCALL", u"STDCALL", 2}};

namespace {

constexpr DWORD NONE = ATTRIBUTE_VALUE_NONE, INT = ATTRIBUTE_VALUE_INTEGER, STR = ATTRIBUTE_VALUE_TEXT,
                VAL = ATTRIBUTE_VALUE_TYPED;

/* The nineteen classes; rows sharing behaviour share a class. */
const STAttributeParserClass gClasses[19] = {
    /* 0 independent context */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_REFUSE_1102, B_REFUSE_1102, B_TARGET_HANDLER, 0, nullptr, 0},
    /* 1 project options */ {INT, 0, B_REFUSE_1105, B_ENUM_TEXT, B_INT_CONSTANT, B_REFUSE_1102, B_REFUSE_1102, B_TARGET_HANDLER, ATTRIBUTE_ENUM_FLAGS, gstAttributeOptionFlags, 1},
    /* 2 class initialisation */ {INT, 0, B_REFUSE_1105, B_ENUM_TEXT, B_INT_CONSTANT, B_REFUSE_1102, B_REFUSE_1102, B_TARGET_HANDLER, 0, nullptr, 0},
    /* 3 growth */ {INT, 1, B_ACCEPT, B_ENUM_TEXT, B_INT_CONSTANT, B_GROWTH, B_REFUSE_1102, B_REFUSE_1102, ATTRIBUTE_ENUM_ONE_OF, gstGrowthModes, 3},
    /* 4 keep memory */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_TYPE_4130, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 5 control, description */ {STR, 0, B_REFUSE_1105, B_TEXT, B_TEXT_CONSTANT, B_TYPE_NEVER, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 6 mapping */ {STR, 0, B_REFUSE_1105, B_TEXT, B_TEXT_CONSTANT, B_ACCEPT, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 7 xsd names */ {STR, 0, B_REFUSE_1105, B_TEXT, B_TEXT_CONSTANT, B_CLASS_4_15, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 8 web service */ {STR, 0, B_REFUSE_1105, B_TEXT, B_TEXT_CONSTANT, B_CLASS_4_14, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 9 useful */ {STR, 0, B_ACCEPT, B_TEXT, B_TEXT_CONSTANT, B_ACCEPT, B_REFUSE_1102, B_ACCEPT, 0, nullptr, 0},
    /* 10 overload, override */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_REFUSE_1102, B_ACCEPT, B_REFUSE_1102, 0, nullptr, 0},
    /* 11 weak */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_TYPE_WEAK, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 12 forced destructor call */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_TYPE_37, B_REFUSE_1102, B_REFUSE_1102, 0, nullptr, 0},
    /* 13 deterministic */ {STR, 0, B_ACCEPT, B_TEXT, B_TEXT_CONSTANT, B_REFUSE_1102, B_ACCEPT, B_REFUSE_1102, 0, nullptr, 0},
    /* 14 calling convention */ {INT, 0, B_REFUSE_1105, B_ENUM_TEXT, B_INT_CONSTANT, B_REFUSE_1102, B_ACCEPT, B_REFUSE_1102, ATTRIBUTE_ENUM_ONE_OF, gstCallingConventions, 2},
    /* 15 test boolean */ {NONE, 0, B_ACCEPT, B_REFUSE_1104, B_REFUSE_1104, B_ACCEPT, B_ACCEPT, B_ACCEPT, 0, nullptr, 0},
    /* 16 test integer */ {INT, 0, B_REFUSE_1105, B_ENUM_TEXT, B_INT_CONSTANT, B_ACCEPT, B_ACCEPT, B_ACCEPT, 0, nullptr, 0},
    /* 17 test text */ {STR, 0, B_REFUSE_1105, B_TEXT, B_TEXT_CONSTANT, B_ACCEPT, B_ACCEPT, B_ACCEPT, 0, nullptr, 0},
    /* 18 test value */ {VAL, 0, B_REFUSE_1105, B_VALUE_TEXT, B_VALUE_CONSTANT, B_ACCEPT, B_ACCEPT, B_ACCEPT, 0, nullptr, 0},
};

// Growth has the default 1, so when it is written without a value, which its class accepts, it
// keeps mode 1. Kinds without a case here get the plain attribute, which has no value.
CXExtendedAttribute *NewValue(const STAttributeParserClass &c, DWORD dwId)
{
    switch (c.dwValueKind) {
    case ATTRIBUTE_VALUE_INTEGER:
        return new (std::nothrow) CXIntegerAttribute(dwId, u"", c.dwDefault);
    case ATTRIBUTE_VALUE_TEXT:
        return new (std::nothrow) CXStringAttribute(dwId, u"", u"");
    case ATTRIBUTE_VALUE_TYPED:
        return new (std::nothrow) CXValueAttribute(dwId, u"");
    default:
        return new (std::nothrow) CXExtendedAttribute(dwId, u"");
    }
}

// One function per gClasses index, so that a row can hold a plain function pointer with its class
// built in. On success nobody owns the value object yet: the caller must put it in a holder.
template <int N>
CXAttributeParser *Factory(DWORD dwId, const WCHAR *pszName, const void *pPosition, const void *pValuePosition)
{
    CXExtendedAttribute *pValue = NewValue(gClasses[N], dwId);
    if (!pValue)
        return nullptr;
    if (!pValue->bValid()) {
        pValue->DeleteThis(1);
        return nullptr;
    }
    CXAttributeParser *pParser =
        new (std::nothrow) CXAttributeParser(&gClasses[N], pValue, pszName, pPosition, pValuePosition);
    if (!pParser || !pParser->bValid()) {
        delete pParser;
        // The parser's destructor does not free the value, so each is destroyed on its own;
        // deleting a null parser does nothing.
        pValue->DeleteThis(1);
        return nullptr;
    }
    return pParser;
}

// Drops bit 0x100, so that a kind with and without it compares equal: 4386 becomes 4130. A null
// type gives 0, which none of the kinds tested in Check equals.
WORD KindOf(const CXTypeDesc *pType)
{
    return pType ? WORD(pType->wKind & ~0x100) : WORD(0);
}

/* The words of a name, cut at blanks. */
std::vector<std::u16string> Words(const WCHAR *pszName)
{
    std::vector<std::u16string> words;
    std::u16string word;
    for (const WCHAR *p = pszName; ; ++p) {
        if (*p == u' ' || *p == 0) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == 0)
                break;
        } else {
            word += *p;
        }
    }
    return words;
}

// The first written word must be the name's first; the others must appear in the name in the same
// order, but words of the name may be left out. For "dépendances initialisation classes",
// "dépendances classes" matches, while "classes" alone and "dépendances classes initialisation" do
// not.
bool MatchOneName(const WCHAR *pszName, const WCHAR *const *ppWords, int nWords)
{
    const std::vector<std::u16string> name = Words(pszName);
    if (nWords <= 0 || name.empty() || !ppWords[0] || nCompareNoCase(name[0].c_str(), ppWords[0]) != 0)
        return false;
    int nNext = 1;
    for (size_t i = 1; i < name.size() && nNext < nWords; ++i)
        if (ppWords[nNext] && nCompareNoCase(name[i].c_str(), ppWords[nNext]) == 0)
            ++nNext;
    // A written word that found no partner keeps nNext below nWords, so surplus or misspelt words
    // fail the match.
    return nNext == nWords;
}

/* The row's name with the destructor marker replaced by the host language's keyword. */
WCHAR *DisplayedName(const WCHAR *pszName, int nLanguage)
{
    // Works on a copy, as the table's names are constant. For language 12 "force <310>" becomes
    // "force Destructeur". The caller releases the result with free and must test it for null.
    std::u16string name(pszName);
    const std::u16string marker = u"<310>";
    const size_t at = name.find(marker);
    if (at != std::u16string::npos)
        name.replace(at, marker.size(), nLanguage == 12 ? u"Destructeur" : nLanguage == 4 ? u"析构函数" : u"Destructor");
    return pszDuplicate(name.c_str());
}

} // namespace

// The searches take the first row that fits, so order matters once a shortened name fits two rows.
// The number in Factory<N> is the gClasses index: both rows with Factory<5> behave alike and
// differ only in id and names. Fewer rows than EXTENDED_ATTRIBUTE_ROWS would leave entries with
// null names, which the searches also visit.
const STExtendedAttributeRow gstExtendedAttributeDef[EXTENDED_ATTRIBUTE_ROWS] = {
    {4, u"contexte RezuruZIZ indépendant", u"independent RezuruZIZ Context", u"独立的REZOR上下文", Factory<0>},
    {7, u"options projet interne Orsolan", u"options projet interne Orsolan", u"options projet interne Orsolan", Factory<1>},
    {15, u"dépendances initialisation classes", u"dépendances initialisation classes", u"dépendances initialisation classes", Factory<2>},
    {3, u"agrandissement", u"growth", u"放大", Factory<3>},
    {19, u"conserve mémoire", u"conserve mémoire", u"conserve mémoire", Factory<4>},
    {24, u"champ", u"control", u"控件", Factory<5>},
    {5, u"description", u"description", u"描述", Factory<5>},
    {14, u"mapping", u"mapping", u"mapping", Factory<6>},
    {8, u"xsdSource", u"xsdSource", u"xsd源", Factory<7>},
    {9, u"xsdNameSpace", u"xsdNameSpace", u"xsd命名空间", Factory<7>},
    {10, u"xsdType", u"xsdType", u"xsd类型", Factory<7>},
    {20, u"xsdElement", u"xsdElement", u"xsd元素", Factory<7>},
    {21, u"TypeExterne", u"TypeExterne", u"外部类型", Factory<7>},
    {11, u"wsWSDL", u"wsWSDL", u"wsWSDL", Factory<8>},
    {12, u"wsService", u"wsService", u"ws服务", Factory<8>},
    {13, u"utile", u"useful", u"有用", Factory<9>},
    {22, u"multisyntaxe", u"overload", u"多语法", Factory<10>},
    {23, u"redéfinition", u"override", u"重定义", Factory<10>},
    {6, u"faible", u"weak", u"弱", Factory<11>},
    {18, u"force <310>", u"force <310>", u"强制调用<310>", Factory<12>},
    {16, u"déterministe", u"déterministe", u"déterministe", Factory<13>},
    {17, u"convention appel", u"calling convention", u"调用约定", Factory<14>},
    {0x2000000, u"test_booléen", u"test_booléen", u"test_booléen", Factory<15>},
    {0x2000001, u"test_entier", u"test_entier", u"test_entier", Factory<16>},
    {0x2000002, u"test_chaîne", u"test_chaîne", u"test_chaîne", Factory<17>},
    {0x2000003, u"test_variant", u"test_variant", u"test_variant", Factory<18>},
};

/* ---- Parser --------------------------------------------------------------------------------- */

CXAttributeParser::CXAttributeParser(const STAttributeParserClass *pClass, CXExtendedAttribute *pValue,
                                     const WCHAR *pszName, const void *pPosition, const void *pValuePosition)
    : m_pClass(pClass), m_pValue(pValue), m_pszName(pszDuplicate(pszName ? pszName : u"")),
      m_pPosition(pPosition), m_pValuePosition(pValuePosition)
{
}

// Frees only the parser's copy of the name; the value object belongs to the holder.
CXAttributeParser::~CXAttributeParser()
{
    std::free(m_pszName);
}

// The answer is false in all cases, so callers can return it directly. It reports at the position
// given at construction; without one, as for attributes made by id, the refusal is silent.
bool CXAttributeParser::Refuse(DWORD nNumber, IXAttributeReporter *pSession, const CXTypeDesc *pType)
{
    if (m_pPosition && pSession)
        pSession->Report(nNumber, m_pPosition, Name(), pType);
    return false;
}

int CXAttributeParser::GetEnumeration(const STAttributeEnumRow **ppTable, int *pnRows) const
{
    if (ppTable)
        *ppTable = m_pClass->pEnum;
    if (pnRows)
        *pnRows = m_pClass->nEnumRows;
    return m_pClass->nEnumKind;
}

bool CXAttributeParser::TakeNoValue(IXAttributeReporter *pSession)
{
    // The value object is not touched, so an accepted attribute keeps its default.
    return Check(m_pClass->nNoValue, nullptr, pSession);
}

bool CXAttributeParser::TakeText(const WCHAR *pszText, IXAttributeReporter *pSession, const void *pPosition)
{
    const WCHAR *psz = pszText ? pszText : u"";
    // Points at the value through the position passed to the call, whereas Refuse points at the
    // attribute itself.
    auto badValue = [&]() {
        if (pPosition && pSession)
            pSession->Report(MSG_ATTRIBUTE_BAD_VALUE, pPosition, Name(), nullptr);
        return false;
    };
    switch (m_pClass->nText) {
    case B_ENUM_TEXT: {
        const STAttributeEnumRow *pTable = nullptr;
        int nRows = 0;
        // Any of a row's three spellings will do, in any case: "n" sets growth to 2 and "stdcall"
        // sets the calling convention to 2.
        if (GetEnumeration(&pTable, &nRows) == ATTRIBUTE_ENUM_ONE_OF) {
            for (int i = 0; i < nRows; ++i) {
                const STAttributeEnumRow &r = pTable[i];
                if (nCompareNoCase(r.pszFrench, psz) == 0 || nCompareNoCase(r.pszEnglish, psz) == 0 ||
                    nCompareNoCase(r.pszChinese, psz) == 0) {
                    static_cast<CXIntegerAttribute *>(m_pValue)->SetInteger(r.dwValue);
                    return true;
                }
            }
        }
        return badValue();
    }
    case B_TEXT:
        return static_cast<CXStringAttribute *>(m_pValue)->SetValueText(psz) || badValue();
    case B_VALUE_TEXT: {
        CXVmValue *p = static_cast<CXValueAttribute *>(m_pValue)->Value();
        // The value is made a text first, since the next line stores the characters through its
        // pOps.
        CXVmValue::SetType(p, VMTYPE_TEXT, 0);
        return p->pOps->SetFromWideZ(p, psz) == 0 || badValue();
    }
    default:
        // The remaining codes do not look at the text: a class that takes no value refuses here
        // with its own message.
        return Check(m_pClass->nText, nullptr, pSession);
    }
}

bool CXAttributeParser::TakeConstant(CXVmValue *pConstant, IXAttributeReporter *pSession, const void *pPosition)
{
    auto badValue = [&]() {
        if (pPosition && pSession)
            pSession->Report(MSG_ATTRIBUTE_BAD_VALUE, pPosition, Name(), nullptr);
        return false;
    };
    switch (m_pClass->nConstant) {
    case B_INT_CONSTANT: {
        DWORD dw = 0;
        if (!pConstant || CXVmValue::GetInt32(pConstant, &dw) != 0)
            return badValue();
        static_cast<CXIntegerAttribute *>(m_pValue)->SetInteger(dw);
        // Stored first because IsEnumeratedValueValid reads the number back from the parser's
        // value. A growth of 5 is stored, found in no row and refused.
        return IsEnumeratedValueValid(this) || badValue();
    }
    case B_TEXT_CONSTANT: {
        if (!pConstant || !pConstant->pOps)
            return badValue();
        /* The conversion works in place, so it runs on a copy: the constant belongs to the tree. */
        CXVmValue copy;
        CXVmValue::Init(&copy);
        CXVmValue::Assign(&copy, pConstant);
        const WCHAR *psz = nullptr;
        const bool bOk = CXVmValue::GetWideTextConverted(&copy, &psz, 0) == 0 && psz &&
                         static_cast<CXStringAttribute *>(m_pValue)->SetValueText(psz);
        // The copy is cleared only after SetValueText has read psz, which may point into it.
        CXVmValue::Clear(&copy);
        return bOk || badValue();
    }
    case B_VALUE_CONSTANT:
        if (!pConstant)
            return badValue();
        // Takes the constant as it is, with no conversion or range test.
        CXVmValue::Assign(static_cast<CXValueAttribute *>(m_pValue)->Value(), pConstant);
        return true;
    default:
        return Check(m_pClass->nConstant, nullptr, pSession);
    }
}

bool CXAttributeParser::TakeListText(int, const WCHAR *, IXAttributeReporter *pSession, const void *)
{
    // List values are refused whatever the class, index or text, so an attribute written with
    // several values gives one refusal for each value that reaches these methods.
    return Refuse(MSG_ATTRIBUTE_NO_LIST, pSession, nullptr);
}

bool CXAttributeParser::TakeListConstant(int, CXVmValue *, IXAttributeReporter *pSession, const void *)
{
    return Refuse(MSG_ATTRIBUTE_NO_LIST, pSession, nullptr);
}

bool CXAttributeParser::AllowOnType(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *)
{
    // The position passed in is not used: a refusal points at the attribute, not at the
    // declaration being checked.
    return Check(m_pClass->nType, pType, pSession);
}

bool CXAttributeParser::AllowOnRoutine(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *)
{
    return Check(m_pClass->nRoutine, pType, pSession);
}

bool CXAttributeParser::AllowOnUnit(void *, IXAttributeReporter *pSession, const void *)
{
    // Classes that leave the decision to a target handler get false here with no message; the
    // others go through Check.
    return m_pClass->nUnit == B_TARGET_HANDLER ? false : Check(m_pClass->nUnit, nullptr, pSession);
}

// Cases that return have settled the matter. Cases that break fall to the last line, where a
// bTypeOk still false becomes the wrong-type refusal with the type in the report.
bool CXAttributeParser::Check(int nBehaviour, const CXTypeDesc *pType, IXAttributeReporter *pSession)
{
    const WORD wKind = KindOf(pType);
    bool bTypeOk = false;
    switch (nBehaviour) {
    case B_ACCEPT:
        return true;
    case B_REFUSE_1102:
        return Refuse(MSG_ATTRIBUTE_NOT_HERE, pSession, nullptr);
    case B_REFUSE_1104:
        return Refuse(MSG_ATTRIBUTE_NO_VALUE_TAKEN, pSession, nullptr);
    case B_REFUSE_1105:
        return Refuse(MSG_ATTRIBUTE_VALUE_NEEDED, pSession, nullptr);
    case B_GROWTH: {
        // An array type without its payload has no flags to write, so it is refused like a wrong
        // type.
        if (wKind != 4130 || !pType->payload)
            break;
        CXArrayTypeInfo *pInfo = static_cast<CXArrayTypeInfo *>(pType->pPayload());
        const DWORD dwMode = m_pValue->IntegerValue();
        // 6 covers both mode bits (2 and 4), so an earlier mode never mixes with the new one: mode
        // 1 sets 2, mode 2 sets 4, mode 0 leaves both clear.
        pInfo->dwFlags &= ~DWORD(6);
        if (dwMode == 1)
            pInfo->dwFlags |= 2;
        else if (dwMode == 2)
            pInfo->dwFlags |= 4;
        return true;
    }
    case B_TYPE_4130:
        bTypeOk = wKind == 4130;
        break;
    case B_TYPE_NEVER:
        break;
    case B_CLASS_4_15:
    case B_CLASS_4_14: {
        DWORD a = 0, b = 0;
        // The order of the tests matters: the session is asked only for kind 111 and only if there
        // is one, and a and b count only once it has answered. Without a session the type is
        // refused.
        bTypeOk = wKind == 111 && pSession && pSession->ClassIdentity(pType, &a, &b) && a == 4 &&
                  b == (nBehaviour == B_CLASS_4_15 ? 15u : 14u);
        break;
    }
    case B_TYPE_WEAK:
        // The constant gets the same mask as KindOf applies to wKind, so both sides are compared
        // in the same form.
        bTypeOk = wKind == 4133 || wKind == WORD(16421 & ~0x100);
        break;
    case B_TYPE_37:
        bTypeOk = wKind == 37;
        break;
    // The value codes such as B_TEXT are no checks; one that got here would be refused without a
    // message.
    default:
        return false;
    }
    return bTypeOk || Refuse(MSG_ATTRIBUTE_WRONG_TYPE, pSession, pType);
}

bool IsEnumeratedValueValid(const CXAttributeParser *pParser)
{
    const STAttributeEnumRow *pTable = nullptr;
    int nRows = 0;
    const DWORD dw = pParser->Value()->IntegerValue();
    switch (pParser->GetEnumeration(&pTable, &nRows)) {
    // Without an enumeration each integer is valid.
    case ATTRIBUTE_ENUM_NONE:
        return true;
    case ATTRIBUTE_ENUM_ONE_OF:
        for (int i = 0; i < nRows; ++i)
            if (pTable[i].dwValue == dw)
                return true;
        return false;
    case ATTRIBUTE_ENUM_FLAGS: {
        DWORD dwAll = 0;
        for (int i = 0; i < nRows; ++i)
            dwAll |= pTable[i].dwValue;
        // Refuses bits that no row names. With the single row of value 1, 0 and 1 pass, while 3
        // fails because 3 & ~1 leaves 2.
        return (dw & ~dwAll) == 0;
    }
    default:
        return false;
    }
}

/* ---- Name matching and parsing ----------------------------------------------------------------- */

bool MatchAttributeName(const WCHAR *const *ppWords, int nWords, const STExtendedAttributeRow *pRow,
                        const WCHAR **ppszName)
{
    // The caller's display language plays no part: a name is recognised in all three columns,
    // French first. What comes back is the table's spelling, not the written one.
    for (const WCHAR *pszName : {pRow->pszFrench, pRow->pszEnglish, pRow->pszChinese}) {
        if (MatchOneName(pszName, ppWords, nWords)) {
            if (ppszName)
                *ppszName = pszName;
            return true;
        }
    }
    return false;
}

// Takes the first matching row, makes its parser and hands the value to the holder and the parser
// to the set, which is the order the clean-up below relies on. A matching row whose name copy or
// parser could not be made is passed over, and the search goes on.
CXAttributeParser *ParseAttribute(CXAttributeSet *pSet, const WCHAR *const *ppWords, int nWords,
                                  IXAttributeReporter *pSession, const void *pPosition, const void *pValuePosition,
                                  int nLanguage)
{
    for (const STExtendedAttributeRow &row : gstExtendedAttributeDef) {
        const WCHAR *pszName = nullptr;
        if (!MatchAttributeName(ppWords, nWords, &row, &pszName))
            continue;
        WCHAR *pszShown = DisplayedName(pszName, nLanguage);
        if (!pszShown)
            continue;
        CXAttributeParser *pParser = row.pfnFactory(row.dwId, pszShown, pPosition, pValuePosition);
        // The parser has made its own copy of the name, so this one can go at once, whether or not
        // a parser was made.
        std::free(pszShown);
        if (!pParser)
            continue;
        // A failed Add has already destroyed the value, so only the parser is left to delete.
        if (!pSet->Holder()->Add(pParser->Value())) {
            delete pParser;
            return nullptr;
        }
        // AddParser deletes the parser when it fails; the value then stays in the holder, which
        // still owns it.
        return pSet->AddParser(pParser) ? pParser : nullptr;
    }
    // Names only the first written word, or an empty text if there was none.
    if (pSession)
        pSession->Report(MSG_ATTRIBUTE_UNKNOWN, pPosition, nWords > 0 && ppWords[0] ? ppWords[0] : u"", nullptr);
    return nullptr;
}

CXAttributeParser *CreateAttributeById(CXAttributeSet *pSet, DWORD dwId, int nLanguage)
{
    for (const STExtendedAttributeRow &row : gstExtendedAttributeDef) {
        if (row.dwId != dwId)
            continue;
        // Here the language does choose the column: 12 French, 4 Chinese, any other number
        // English.
        const WCHAR *pszName = nLanguage == 12 ? row.pszFrench : nLanguage == 4 ? row.pszChinese : row.pszEnglish;
        WCHAR *pszShown = DisplayedName(pszName, nLanguage);
        if (!pszShown)
            continue;
        // With null positions the parser has nowhere to point, so Refuse stays silent.
        CXAttributeParser *pParser = row.pfnFactory(row.dwId, pszShown, nullptr, nullptr);
        std::free(pszShown);
        if (!pParser)
            continue;
        if (!pSet->Holder()->Add(pParser->Value())) {
            delete pParser;
            return nullptr;
        }
        return pSet->AddParser(pParser) ? pParser : nullptr;
    }
    return nullptr;
}

/* ---- Set and holder moves ----------------------------------------------------------------------- */

CXAttributeSet::~CXAttributeSet()
{
    // The parsers go first, so none is left pointing at a destroyed value.
    for (CXAttributeParser *p : m_Parsers)
        delete p;
    m_Holder.Release();
}

// Owns the parser from the call on: when the vector cannot grow, the parser is deleted, so the
// caller must not use it after false.
bool CXAttributeSet::AddParser(CXAttributeParser *pParser)
{
    try {
        m_Parsers.push_back(pParser);
    } catch (const std::bad_alloc &) {
        delete pParser;
        return false;
    }
    return true;
}

bool CXAttributeSet::CheckForType(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition)
{
    bool bAll = true;
    // The call stands before bAll so that && cannot skip it: after one refusal the other parsers
    // still check and report, and growth still writes its flags.
    for (CXAttributeParser *p : m_Parsers)
        bAll = p->AllowOnType(pType, pSession, pPosition) && bAll;
    return bAll;
}

bool CXAttributeSet::CheckForRoutine(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition)
{
    bool bAll = true;
    // Same operand order as in CheckForType, so each parser is asked.
    for (CXAttributeParser *p : m_Parsers)
        bAll = p->AllowOnRoutine(pType, pSession, pPosition) && bAll;
    return bAll;
}

bool MoveAttributeEntries(CXAttributeHolder *pTarget, CXAttributeHolder *pSource)
{
    // Moving a holder into itself must stop here, or the loop would just take entries off and
    // append them again.
    if (!pSource || pSource->bEmpty() || pTarget == pSource)
        return true;
    const int n = pSource->Count();
    // The count is fixed beforehand because the source shrinks; taking entry 0 each time keeps the
    // order.
    for (int i = 0; i < n; ++i) {
        /* Each pointer leaves the source before the target takes it, so that a failed append
         * (which destroys the attribute) never leaves the source pointing at freed memory. */
        CXExtendedAttribute *p = pSource->At(0);
        pSource->pList->RemoveAt(0, 1);
        // On failure this attribute is gone, the earlier ones are in the target and the rest are
        // still in the source.
        if (!pTarget->Add(p))
            return false;
    }
    pSource->pList->Empty();
    return true;
}

void AttributeList_Transfer(CXAttributeHolder *pHolder, CXAttributeSet *pSet)
{
    // The holder's former attributes are destroyed even if pSet is null, which leaves the holder
    // empty.
    pHolder->Release();
    if (!pSet)
        return;
    pHolder->pList = pSet->Holder()->pList;
    // Without this, both holders would own the list and destroy it twice. The set's parsers still
    // point at the values, so they must not be used once pHolder has released them.
    pSet->Holder()->pList = nullptr;
}
