/*
 * Parsing and checking the extended attributes written between angle brackets after a declared
 * type: the definition rows (names in the three languages, id, how the value is taken and where
 * the attribute is allowed), the parsers made for each written attribute, and the set that keeps
 * the parsers and the value objects of one declaration until they move to the declared element.
 *
 * A definition row names one of nineteen parser classes; a class is a row of behaviours, one per
 * parser operation, so that attributes which behave alike share their class.  Reports go through
 * IXAttributeReporter with the message number, a position and the parser's displayed name.
 */
#ifndef KP_COMPILER_ATTRIBUTEPARSER_H
#define KP_COMPILER_ATTRIBUTEPARSER_H

#include "session/AttributeHolder.h"
#include "analysis/ExtendedAttribute.h"
#include "session/TypeDesc.h"

#include "VmValue.h"
#include "windows.h"

#include <vector>

enum : DWORD {
    MSG_ATTRIBUTE_UNKNOWN = 1101,
    MSG_ATTRIBUTE_NOT_HERE = 1102,
    MSG_ATTRIBUTE_WRONG_TYPE = 1103,
    MSG_ATTRIBUTE_NO_VALUE_TAKEN = 1104,
    MSG_ATTRIBUTE_VALUE_NEEDED = 1105,
    MSG_ATTRIBUTE_NO_LIST = 1106,
    MSG_ATTRIBUTE_BAD_VALUE = 1107,
};

/* What the parsers need from the compile session. */
class IXAttributeReporter {
public:
    /* A message; pszName is the attribute's displayed name (1101: the first written word),
     * pType the declared type for 1103, else null. */
    virtual void Report(DWORD nNumber, const void *pPosition, const WCHAR *pszName, const CXTypeDesc *pType) = 0;
    /* The two identity words of an object type's class; false when the type names none. */
    virtual bool ClassIdentity(const CXTypeDesc *, DWORD *, DWORD *) { return false; }

protected:
    ~IXAttributeReporter() = default;
};

/* A row of an enumeration: the text in French, English and Chinese, and its value. */
struct STAttributeEnumRow {
    const WCHAR *pszFrench;
    const WCHAR *pszEnglish;
    const WCHAR *pszChinese;
    DWORD dwValue;
};

enum : int { ATTRIBUTE_ENUM_NONE = 0, ATTRIBUTE_ENUM_ONE_OF = 1, ATTRIBUTE_ENUM_FLAGS = 2 };

extern const STAttributeEnumRow gstAttributeOptionFlags[1];
extern const STAttributeEnumRow gstGrowthModes[3];
extern const STAttributeEnumRow gstCallingConventions[2];

struct STAttributeParserClass;
class CXAttributeSet;

/* One written attribute: the value object it fills (owned by the set's holder), its displayed
 * name and the source positions of the attribute and of its value (null: none; the reporter
 * alone knows their form). */
class CXAttributeParser {
public:
    CXAttributeParser(const STAttributeParserClass *pClass, CXExtendedAttribute *pValue, const WCHAR *pszName,
                      const void *pPosition, const void *pValuePosition);
    CXAttributeParser(const CXAttributeParser &) = delete;
    CXAttributeParser &operator=(const CXAttributeParser &) = delete;
    ~CXAttributeParser();

    bool TakeNoValue(IXAttributeReporter *pSession);
    bool TakeText(const WCHAR *pszText, IXAttributeReporter *pSession, const void *pPosition);
    bool TakeConstant(CXVmValue *pConstant, IXAttributeReporter *pSession, const void *pPosition);
    bool TakeListText(int nIndex, const WCHAR *pszText, IXAttributeReporter *pSession, const void *pPosition);
    bool TakeListConstant(int nIndex, CXVmValue *pConstant, IXAttributeReporter *pSession, const void *pPosition);
    bool AllowOnType(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition);
    bool AllowOnRoutine(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition);
    /* The targets of rows 0 to 2 have no use in the compiler: refused. */
    bool AllowOnUnit(void *pTarget, IXAttributeReporter *pSession, const void *pPosition);
    int GetEnumeration(const STAttributeEnumRow **ppTable, int *pnRows) const;

    CXExtendedAttribute *Value() const { return m_pValue; }
    const WCHAR *Name() const { return m_pszName ? m_pszName : u""; }
    bool bValid() const { return m_pszName != nullptr; }

private:
    bool Refuse(DWORD nNumber, IXAttributeReporter *pSession, const CXTypeDesc *pType);
    bool Check(int nBehaviour, const CXTypeDesc *pType, IXAttributeReporter *pSession);

    const STAttributeParserClass *m_pClass;
    CXExtendedAttribute *m_pValue;
    WCHAR *m_pszName;
    const void *m_pPosition;
    const void *m_pValuePosition;
};

typedef CXAttributeParser *(*PFN_ATTRIBUTE_FACTORY)(DWORD dwId, const WCHAR *pszName, const void *pPosition,
                                                    const void *pValuePosition);

struct STExtendedAttributeRow {
    DWORD dwId;
    const WCHAR *pszFrench;
    const WCHAR *pszEnglish;
    const WCHAR *pszChinese;
    PFN_ATTRIBUTE_FACTORY pfnFactory;
};

enum : int { EXTENDED_ATTRIBUTE_ROWS = 26 };
extern const STExtendedAttributeRow gstExtendedAttributeDef[EXTENDED_ATTRIBUTE_ROWS];

/* The attributes of one declaration. */
class CXAttributeSet {
public:
    CXAttributeSet() = default;
    CXAttributeSet(const CXAttributeSet &) = delete;
    CXAttributeSet &operator=(const CXAttributeSet &) = delete;
    ~CXAttributeSet();

    CXAttributeHolder *Holder() { return &m_Holder; }
    /* Every parser is asked, even after a refusal; true when all accepted. */
    bool CheckForType(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition);
    bool CheckForRoutine(const CXTypeDesc *pType, IXAttributeReporter *pSession, const void *pPosition);
    int ParserCount() const { return static_cast<int>(m_Parsers.size()); }
    CXAttributeParser *Parser(int i) const { return m_Parsers[static_cast<size_t>(i)]; }
    /* Takes a parser whose value object the holder already owns; false (parser destroyed) when
     * memory runs out. */
    bool AddParser(CXAttributeParser *pParser);

private:
    CXAttributeHolder m_Holder;
    std::vector<CXAttributeParser *> m_Parsers;
};

/* True when the written words match the row's name in one of the languages; *ppszName is then
 * that language's name. */
bool MatchAttributeName(const WCHAR *const *ppWords, int nWords, const STExtendedAttributeRow *pRow,
                        const WCHAR **ppszName);
/* The parser of the written attribute (its value object added to the set's holder), or null
 * after message 1101.  nLanguage chooses the destructor keyword put in displayed names. */
CXAttributeParser *ParseAttribute(CXAttributeSet *pSet, const WCHAR *const *ppWords, int nWords,
                                  IXAttributeReporter *pSession, const void *pPosition, const void *pValuePosition,
                                  int nLanguage);
bool IsEnumeratedValueValid(const CXAttributeParser *pParser);
/* The parser of the first row with that id whose factory makes one, named in the language's
 * column (12 French, 4 Chinese, any other English) and added to the set as ParseAttribute adds
 * it; null when no row makes one.  It has no position: it reports nothing. */
CXAttributeParser *CreateAttributeById(CXAttributeSet *pSet, DWORD dwId, int nLanguage);

/* Appends the source's attribute objects to the target, which then owns them. */
bool MoveAttributeEntries(CXAttributeHolder *pTarget, CXAttributeHolder *pSource);
/* Releases the holder's list; with a set, takes over the set's attributes. */
void AttributeList_Transfer(CXAttributeHolder *pHolder, CXAttributeSet *pSet);

#endif /* KP_COMPILER_ATTRIBUTEPARSER_H */
