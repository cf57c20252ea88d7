/*
 * Attribute holders of declarations: the glue that turns the attribute nodes of a declaration
 * (a name between angle brackets with no value, one value or a list of values) into attributes
 * in a holder, adds attributes by identifier, and applies a holder's attributes to a target.
 *
 * The attribute classes, their definition table and the name matching belong to the analysis;
 * this file declares the interfaces it drives (IXAttribute, STExtendedAttributeDef,
 * ParseAttribute) and reaches the table through gpExtendedAttributeDefs, so that tests can put
 * a few definitions of their own in until the analysis provides the real rows.
 *
 * Tree shapes read here:
 *   attribute node    child 1 the name part (its leaf text is the name), child 2 the first value
 *                     (or null), child 3 the chain of further values (or null)
 *   chain             list nodes {child 1 item, child 2 next list node}
 *   value record      links {child 1 a node, child 2 next link}: a node whose leaf holds a
 *                     constant is a constant value, else the identifiers make a dotted name
 */
#ifndef KP_COMPILER_ATTRIBUTEGLUE_H
#define KP_COMPILER_ATTRIBUTEGLUE_H

#include "analysis/AttributeHolder.h"
#include "frontend/CompileMessageCreate.h"

#include "SharedString.h"

/* An extended attribute, operations in slot order; each answers non-zero on success. */
class IXAttribute {
public:
    virtual int SetNoValue(void *pSession) = 0;                                                    /* 0 */
    virtual int SetFromName(const WCHAR *pszName, void *pSession, const STPositionRecord *pPos) = 0; /* 1 */
    virtual int SetFromConstant(CAny *pValue, void *pSession, const STPositionRecord *pPos) = 0;   /* 2 */
    virtual int SetListName(int i, const WCHAR *pszName, void *pSession, const STPositionRecord *pPos) = 0; /* 3 */
    virtual int SetListConstant(int i, CAny *pValue, void *pSession, const STPositionRecord *pPos) = 0; /* 4 */
    virtual void Destroy() = 0;                                                                    /* 5 */
    virtual void Op6() = 0;
    virtual int Apply(void *pTarget, void *pSession, const STPositionRecord *pPos) = 0;           /* 7 */
protected:
    ~IXAttribute() = default;
};

struct STExtendedAttributeDef;
typedef IXAttribute *(*PFN_NEW_ATTRIBUTE)(const STExtendedAttributeDef *pRow, int nZero, DWORD dwId,
                                          const WCHAR *pszName);

struct STExtendedAttributeDef {
    DWORD dwId;
    const WCHAR *pszFrench;
    const WCHAR *pszEnglish;
    const WCHAR *pszChinese;
    PFN_NEW_ATTRIBUTE pfnNew;
};

/* The definition rows in force and their count. */
extern const STExtendedAttributeDef *gpExtendedAttributeDefs;
extern DWORD gnExtendedAttributeDefs;

/* The attribute the written name designates (French, English or Chinese name, compared without
 * case and accents), added to the holder's list; null for an unknown name. */
IXAttribute *ParseAttribute(CXAttributeHolder *pHolder, CNod *pNamePart, void *pSession,
                            const STPositionRecord *pPosition, const STPositionRecord *pValuePosition);

/* The constant of a value record's first node, or null after putting the dotted name of its
 * identifiers in the handle. */
CAny *BuildDottedName(CXSharedString *pHandle, CNod *pRecord);
int AddAttributeFromNodes(void *pSession, CNod *pNamePart, CNod *pValue, CNod *pValueChain,
                          CXAttributeHolder *pHolder, const STPositionRecord *pPosition);
int ParseAttributeNodes(CXAttributeHolder **ppHolder, int *pnFirstPosition, CNod *pAttribute, CNod *pChain,
                        void *pSession);
int AddAttributeById(CXAttributeHolder **ppHolder, DWORD dwId, const WCHAR *pszValue, void *pSession);

/* The visitor that applies a holder's attributes to a target: success stays 1 while every
 * attribute applies. */
struct STAttributeVisitor {
    void *pSession;
    const STPositionRecord *pPosition;
    DWORD bSuccess;
    void *pTarget;
};
int ApplyAttributeVisitor(STAttributeVisitor *pVisitor, IXAttribute *pAttribute);
/* Applies every attribute of the holder; the visitor's success flag. */
DWORD ApplyAttributes(CXAttributeHolder *pHolder, STAttributeVisitor *pVisitor);

/* A holder made on first use, and its end (every attribute destroyed). */
CXAttributeHolder *EnsureAttributeHolder(CXAttributeHolder **ppHolder);
void FreeAttributeHolder(CXAttributeHolder *pHolder);

#endif /* KP_COMPILER_ATTRIBUTEGLUE_H */
