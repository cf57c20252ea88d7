/*
 * The element objects of the XML data binding: the shared base of every element (CXXmlElement),
 * its element interface of 17 operations, the class-identification record that stands in for
 * run-time type information, and the value elements (one value held as an element's text or as
 * an attribute).  Elements are bound to the nodes of the framework manager's documents
 * (vmxml.h); complex elements with children are XmlComplexElement.h.
 *
 * Ownership: an element counts its references (interlocked); the bound node is held with a
 * reference; the owner is a plain back pointer, which the owner clears when it lets a child go
 * (a child that outlives its holder then queues nothing).
 *
 * Outside input: node texts are converted, never trusted for sizes.  The real and 64-bit readers
 * convert at most 99 characters; ISO 8601 texts with a field out of range read as the empty
 * record.
 */
#ifndef KP_ONLINE_XMLELEMENT_H
#define KP_ONLINE_XMLELEMENT_H

#include "Error.h"
#include "SharedString.h"
#include "vmlangobject.h"
#include "vmxml.h"

#include <atomic>
#include <cstdint>
#include <new>

class CXXmlComplexElement;
class CXXmlElement;

/* The class-identification record: one slot per element class, filled by QueryClass. */
struct CXXmlNodeInfo {
    void *apSlots[132];
};

enum : int {
    XMLCLASS_STRING = 0,
    XMLCLASS_DATETIME = 1,
    XMLCLASS_INTEGER = 3,
    XMLCLASS_BOOLEAN = 4,
    XMLCLASS_REAL = 5,
    XMLCLASS_INT64 = 6,
    XMLCLASS_TEXT_CONSTRUCT = 12,
    XMLCLASS_LINK = 13,
    XMLCLASS_GENERATOR = 14,
    XMLCLASS_CONTENT = 15,
    XMLCLASS_CATEGORY = 16,
    XMLCLASS_REL = 24,
    XMLCLASS_STRING_VALUE_ATTRIBUTE = 25,
    XMLCLASS_GROUP_MEMBERSHIP = 27,
    XMLCLASS_INTEGER_VALUE_ATTRIBUTE = 28,
    XMLCLASS_BOOLEAN_VALUE_ATTRIBUTE = 29,
    XMLCLASS_AUTEUR = 32,
};

/* Element kinds. */
enum : int {
    XMLKIND_ELEMENT = 0,
    XMLKIND_ATTRIBUTE = 1,
};

/* The error the rel attribute reports for a text or index outside its table. */
enum : DWORD { ERR_GGL_REL_VALUE = 600054 };

/* The element interface: operations 0 to 16 in table order. */
class IXXmlElement {
public:
    virtual ~IXXmlElement() = default;                                   /* 0 */
    virtual LONG Release() = 0;                                          /* 1 */
    virtual int Load(CXError *pError) = 0;                               /* 2 */
    virtual void SetOwner(CXXmlComplexElement *pOwner) = 0;              /* 3 */
    virtual IXXmlElement *AsNode() = 0;                                  /* 4 */
    virtual CXXmlComplexElement *GetOuter() = 0;                         /* 5 */
    virtual int GetServiceIndex() = 0;                                   /* 6 */
    virtual void QueryClass(CXXmlNodeInfo *pInfo) = 0;                   /* 7 */
    virtual IXXmlElement *GetChild(const char *pszName, int nIndex) = 0; /* 8 */
    virtual int SetText(const WCHAR *pszText, CXError *pError) = 0;      /* 9 */
    virtual int GetText(CXSharedString *pText, CXError *pError) = 0;     /* 10 */
    virtual int Commit(CXError *pError) = 0;                             /* 11 */
    virtual int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) = 0; /* 12 */
    virtual int IsNew() = 0;                                             /* 13 */
    virtual IXXmlElement *CloneInto(CXXmlComplexElement *pOwner) = 0;    /* 14 */
    virtual int IsAbsent() = 0;                                          /* 15 */
    virtual void Clear() = 0;                                            /* 16 */
};

/* The factory signature of every element class: (bound node or null, kind, owner, name). */
typedef IXXmlElement *(*PFN_XML_FACTORY)(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                                         const char *pszName);

/* The second interface through which the language side holds an element: the generic shape
 * (48 slots).  A plain element answers references in 0 to 2, 1 in 3, 15 in 25 and 0 elsewhere;
 * language types install their own (XmlLanguageElement.h). */
class CXXmlElementObject : public IXLangGeneric {
public:
    explicit CXXmlElementObject(CXXmlElement *pElement) : m_pElement(pElement) {}
    LONG AddRef() override;
    LONG Release() override;
    IXLangGeneric *QueryGeneric() override;
    INT_PTR GenericSlot3() override { return 1; }
    void GenericSlot4() override {}
    void GenericSlot5() override {}
    INT_PTR GenericSlot6() override { return 0; }
    INT_PTR GenericSlot7() override { return 0; }
    INT_PTR GenericSlot8() override { return 0; }
    INT_PTR GenericSlot9() override { return 0; }
    INT_PTR GenericSlot10() override { return 0; }
    IXLangVmFacing *QueryVmFacing() override { return nullptr; }
    INT_PTR GenericSlot12() override { return 0; }
    INT_PTR GenericSlot13() override { return 0; }
    INT_PTR GenericSlot14() override { return 0; }
    INT_PTR GenericSlot15() override { return 0; }
    INT_PTR GenericSlot16() override { return 0; }
    INT_PTR GenericSlot17() override { return 0; }
    INT_PTR GenericSlot18() override { return 0; }
    INT_PTR GenericSlot19() override { return 0; }
    INT_PTR GenericSlot20() override { return 0; }
    INT_PTR GenericSlot21() override { return 0; }
    INT_PTR GenericSlot22() override { return 0; }
    INT_PTR GenericSlot23() override { return 0; }
    INT_PTR GenericSlot24() override { return 0; }
    INT_PTR GenericSlot25() override { return 15; }
    INT_PTR IsSameObject(IXLangGeneric *, INT_PTR) override { return 0; }
    INT_PTR GenericSlot27() override { return 0; }
    INT_PTR GenericSlot28() override { return 0; }
    INT_PTR GenericSlot29() override { return 0; }
    INT_PTR GenericSlot30() override { return 0; }
    INT_PTR GenericSlot31() override { return 0; }
    INT_PTR GenericSlot32() override { return 0; }
    INT_PTR GenericSlot33() override { return 0; }
    INT_PTR GenericSlot34() override { return 0; }
    INT_PTR GenericSlot35() override { return 0; }
    INT_PTR GenericSlot36() override { return 0; }
    INT_PTR GenericSlot37() override { return 0; }
    INT_PTR GenericSlot38() override { return 0; }
    INT_PTR GenericSlot39() override { return 0; }
    INT_PTR GenericSlot40() override { return 0; }
    INT_PTR GenericSlot41() override { return 0; }
    INT_PTR GenericSlot42() override { return 0; }
    INT_PTR GenericSlot43() override { return 0; }
    INT_PTR GenericSlot44() override { return 0; }
    INT_PTR GenericSlot45() override { return 0; }
    INT_PTR GenericSlot46() override { return 0; }
    INT_PTR GenericSlot47() override { return 0; }

protected:
    CXXmlElement *m_pElement;
};

/* The shared base: count, element-object interface, bound node, owner, kind, name. */
class CXXmlElement : public IXXmlElement {
public:
    CXXmlElement();
    ~CXXmlElement() override;
    /* The construction proper (after the object's parts exist): node with a reference, kind,
     * owner, name.  False when the name could not be stored. */
    bool Init(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
    CXXmlElement(const CXXmlElement &) = delete;
    CXXmlElement &operator=(const CXXmlElement &) = delete;

    /* Elements made while a load runs are carved from its blocks (XmlElementArena.h). */
    static void *operator new(size_t cb);
    static void *operator new(size_t cb, const std::nothrow_t &) noexcept;
    static void operator delete(void *pv) noexcept;
    static void operator delete(void *pv, const std::nothrow_t &) noexcept;

    LONG AddRef();
    LONG Release() override;
    void SetOwner(CXXmlComplexElement *pOwner) override { m_pOwner = pOwner; }
    IXXmlElement *AsNode() override { return this; }
    CXXmlComplexElement *GetOuter() override { return nullptr; }
    int GetServiceIndex() override { return 0; }
    IXXmlElement *GetChild(const char *, int) override { return nullptr; }
    int IsNew() override { return m_pNode ? 0 : 1; }

    /* The stored value when this element is of a value class (XMLCLASS_DATETIME, _INTEGER,
     * _REAL or _INT64) or derives from it, else null: a getter reads a child's value with one
     * call instead of a search of the class tree. */
    virtual const void *ValueOfClass(int) const { return nullptr; }
    /* Asks the memory for the texts of this element and of its descendants nDepth levels
     * down, without waiting for them (an array view asks for those of the item it hands out
     * next: the texts live apart from the elements, which it asked for earlier). */
    virtual void PrefetchTexts(int) const {}

    IXLangGeneric *ElementObject() { return m_pElementObject; }
    IXXmlNode *Node() const { return m_pNode; }
    CXXmlComplexElement *Owner() const { return m_pOwner; }
    int Kind() const { return m_nKind; }
    const char *Name() const;
    /* Binds another node (a reference is taken; the old one is released). */
    void Bind(IXXmlNode *pNode);

protected:
    /* Language types put their own element-object interface here. */
    void SetElementObject(IXLangGeneric *pObject) { m_pElementObject = pObject; }

    std::atomic<LONG> m_nRefs{1};
    IXLangGeneric *m_pElementObject;
    IXXmlNode *m_pNode = nullptr;
    CXXmlComplexElement *m_pOwner = nullptr;
    int m_nKind = 0;

private:
    /* The name: short ones (nearly all: registry rows and attribute names) in place, longer ones
     * in a block of their own, so that an element costs one allocation, not two. */
    static constexpr size_t kcchInlineName = 24;
    char m_szName[kcchInlineName] = {};
    char *m_pszLongName = nullptr;
    CXXmlElementObject m_plainObject;
};

/* An ISO 8601 date-time as the elements hold it.  Zone fields hold the offset with the sign
 * opposite to the text's: "+02:00" is hours -2. */
struct STXmlDateTime {
    uint8_t nDay;
    uint8_t nMonth;
    uint16_t nYear;
    uint32_t dwMilliseconds;
    int32_t nZoneHours;
    int32_t nZoneMinutes;
    uint32_t bDateOnly;
};

/* ISO 8601 reading: fields out of range (or a text that is not a date) give the empty record. */
void ParseIsoDateTime(const WCHAR *pszText, STXmlDateTime *pValue);
/* ISO 8601 writing into a UTF-16 text. */
int FormatIsoDateTime(const STXmlDateTime &value, CXSharedString *pText);

/* The value elements' primary operation: the value stored in the bound node (UTF-8). */
class IXXmlValuePrimary {
public:
    virtual int GetNodeValue(CXSharedString *pText) = 0;

protected:
    ~IXXmlValuePrimary() = default;
};

/* A value element: primary part, value, present flag, the element base (virtual: a valued
 * complex element shares it). */
class CXXmlValueElement : public IXXmlValuePrimary, public virtual CXXmlElement {
public:
    int GetNodeValue(CXSharedString *pText) override;
    int Load(CXError *pError) override;
    void QueryClass(CXXmlNodeInfo *pInfo) override { pInfo->apSlots[ClassSlot()] = this; }
    /* What Load stores from the node's UTF-8 value (null: none): the class's SetText of the
     * decoded text.  A value class converts the text at once, so a short one is decoded on the
     * stack; a string keeps the decoded text as its value. */
    virtual int LoadText(const char *pszUtf8, CXError *pError);
    int Commit(CXError *pError) override;
    int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) override;
    IXXmlElement *CloneInto(CXXmlComplexElement *pOwner) override;
    int IsAbsent() override { return m_bPresent ? 0 : 1; }

    bool bPresent() const { return m_bPresent != 0; }
    void SetPresent() { m_bPresent = 1; }

    virtual int ClassSlot() const = 0;
    virtual PFN_XML_FACTORY Factory() const = 0;
    /* Copies this element's value into another of the same class. */
    virtual void CopyValueTo(CXXmlValueElement *pOther) const = 0;

protected:
    /* The UTF-8 value the bound node holds, or null; *ppHeld is a node to release after use. */
    virtual const char *pszNodeValue(IXXmlNode **ppHeld);
    /* Does the node's text read as the value held?  Then a commit leaves it as the server wrote
     * it ("2.8", "0.0003125", "12px" stay, rather than the value's own text): by default when it
     * is the value's text itself; the number and date classes compare what it reads as. */
    virtual bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const;
    /* The same for a value attribute: does the bound node's attribute read as the value held? */
    bool bAttributeHoldsValue(const char *pszAttribute, const CXSharedString &valueText) const;

    uint32_t m_bPresent = 0;
};

class CXXmlStringElement : public CXXmlValueElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int LoadText(const char *pszUtf8, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    void Clear() override;
    int ClassSlot() const override { return XMLCLASS_STRING; }
    PFN_XML_FACTORY Factory() const override;
    void CopyValueTo(CXXmlValueElement *pOther) const override;
    const CXSharedString &Value() const { return m_value; }
    void PrefetchTexts(int) const override
    {
        /* The content's header (16 bytes) comes first: a read takes a reference there. */
        if (const char *p = static_cast<const char *>(m_value.pvHandle()))
            __builtin_prefetch(p - 16);
    }

protected:
    CXSharedString m_value; /* UTF-16 */
};

class CXXmlDateTimeElement : public CXXmlValueElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    void Clear() override;
    bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const override;
    int ClassSlot() const override { return XMLCLASS_DATETIME; }
    PFN_XML_FACTORY Factory() const override;
    void CopyValueTo(CXXmlValueElement *pOther) const override;
    const void *ValueOfClass(int nClass) const override { return nClass == XMLCLASS_DATETIME ? &m_value : nullptr; }
    STXmlDateTime m_value{};
};

class CXXmlIntegerElement : public CXXmlValueElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    void Clear() override;
    bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const override;
    int ClassSlot() const override { return XMLCLASS_INTEGER; }
    PFN_XML_FACTORY Factory() const override;
    void CopyValueTo(CXXmlValueElement *pOther) const override;
    const void *ValueOfClass(int nClass) const override { return nClass == XMLCLASS_INTEGER ? &m_value : nullptr; }
    int32_t m_value = 0;
};

class CXXmlBooleanElement : public CXXmlIntegerElement {
public:
    int ClassSlot() const override { return XMLCLASS_BOOLEAN; }
    PFN_XML_FACTORY Factory() const override;
};

class CXXmlRealElement : public CXXmlValueElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    void Clear() override;
    bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const override;
    int ClassSlot() const override { return XMLCLASS_REAL; }
    PFN_XML_FACTORY Factory() const override;
    void CopyValueTo(CXXmlValueElement *pOther) const override;
    const void *ValueOfClass(int nClass) const override { return nClass == XMLCLASS_REAL ? &m_value : nullptr; }
    double m_value = 0;
};

class CXXmlInt64Element : public CXXmlValueElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    void Clear() override;
    bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const override;
    int ClassSlot() const override { return XMLCLASS_INT64; }
    PFN_XML_FACTORY Factory() const override;
    void CopyValueTo(CXXmlValueElement *pOther) const override;
    const void *ValueOfClass(int nClass) const override { return nClass == XMLCLASS_INT64 ? &m_value : nullptr; }
    int64_t m_value = 0;
};

/* The rel attribute: an index into the table of rel URIs. */
class CXXmlRelAttribute : public CXXmlIntegerElement {
public:
    int SetText(const WCHAR *pszText, CXError *pError) override;
    int GetText(CXSharedString *pText, CXError *pError) override;
    bool bNodeTextHoldsValue(const WCHAR *pszNodeText, const CXSharedString &valueText) const override;
    int ClassSlot() const override { return XMLCLASS_REL; }
    PFN_XML_FACTORY Factory() const override;
};

/* Value attributes: the value is an attribute of their own node ("value", or "href"). */
class CXXmlStringValueAttribute : public CXXmlStringElement {
public:
    int GetNodeValue(CXSharedString *pText) override;
    int Commit(CXError *pError) override;
    int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) override;
    int ClassSlot() const override { return XMLCLASS_STRING_VALUE_ATTRIBUTE; }
    PFN_XML_FACTORY Factory() const override;
    virtual const char *AttributeName() const { return "value"; }

protected:
    const char *pszNodeValue(IXXmlNode **ppHeld) override;
};

class CXGroupMembershipInfo : public CXXmlStringValueAttribute {
public:
    int ClassSlot() const override { return XMLCLASS_GROUP_MEMBERSHIP; }
    PFN_XML_FACTORY Factory() const override;
    const char *AttributeName() const override { return "href"; }
};

class CXXmlIntegerValueAttribute : public CXXmlIntegerElement {
public:
    int GetNodeValue(CXSharedString *pText) override;
    int Commit(CXError *pError) override;
    int WriteNode(IXXmlNode *pNode, int bAttach, CXError *pError) override;
    int ClassSlot() const override { return XMLCLASS_INTEGER_VALUE_ATTRIBUTE; }
    PFN_XML_FACTORY Factory() const override;

protected:
    const char *pszNodeValue(IXXmlNode **ppHeld) override;
};

class CXXmlBooleanValueAttribute : public CXXmlIntegerValueAttribute {
public:
    int ClassSlot() const override { return XMLCLASS_BOOLEAN_VALUE_ATTRIBUTE; }
    PFN_XML_FACTORY Factory() const override;
};

/* The factories (registry rows hold them). */
IXXmlElement *XmlStringFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlDateTimeFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlIntegerFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlBooleanFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlRealFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlInt64Factory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlRelFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner, const char *pszName);
IXXmlElement *XmlStringValueAttributeFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                                             const char *pszName);
IXXmlElement *XmlGroupMembershipFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                                        const char *pszName);
IXXmlElement *XmlIntegerValueAttributeFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                                              const char *pszName);
IXXmlElement *XmlBooleanValueAttributeFactory(IXXmlNode *pNode, int nKind, CXXmlComplexElement *pOwner,
                                              const char *pszName);

/* The rel URIs: index 0 is empty, 1 to 16 the GData kinds. */
enum : int { XML_REL_COUNT = 17 };
const WCHAR *pszXmlRelText(int nIndex);

/* "true" 1, "false" 0 (case, marks and surrounding blanks ignored), else the number's value. */
int32_t nXmlNumberRule(const WCHAR *pszText);
/* Equal under the soft comparison: case, non-spacing marks and surrounding blanks ignored. */
bool bXmlSoftEquals(const WCHAR *a, const WCHAR *b);

/* A real number's text: one decimal number ([sign] digits ["." digits] [exponent], XML blanks
 * around it), at most 99 characters, finite.  False for anything else ("NaN", "1e400", "2,8",
 * "f/2.8", "0x1p3"), *pd unchanged. */
bool bXmlReadReal(const WCHAR *pszText, double *pd);
/* A 64-bit integer's text: [sign] digits with XML blanks around them, within the 64-bit range.
 * False for anything else ("1e3", "12px", twenty nines), *pn unchanged. */
bool bXmlReadInt64(const WCHAR *pszText, int64_t *pn);
/* The shortest decimal text of a finite real that reads back as exactly that real ("0.0003125",
 * "1e-07", "2.8"); "" for NaN and the infinities.  The buffer holds any such text. */
void XmlFormatReal(double d, char (&buffer)[32]);

/* UTF-8 bytes to a UTF-16 text (null or empty: the empty text). */
int XmlUtf16FromUtf8(CXSharedString *pWide, const char *pszUtf8);

#endif /* KP_ONLINE_XMLELEMENT_H */
