/*
 * Declaration types: the type part of every declaration (a variable, a member, a parameter,
 * the element of an array or container, an allocation) turned into a CXTypeDesc and an
 * attribute set, with the numbered messages of what is refused.
 *
 * AnalyseDeclaration is the one entry for type parts: the session's slot 2 builds a request
 * around it, the aggregate forms (arrays, associative arrays, typed containers and the "de"
 * forms, AggregateType.cpp) call it again for their element types, and the allocation analysis
 * (AllocationType.cpp, slot 1) reuses its type-name resolution.  Every analysis answers
 *   1  the descriptor was set,
 *   2  a message was reported and the descriptor is kind 50 (the type every rule accepts, so
 *      one error does not cascade),
 *   0  the type part declared something that is not a type (a structure, a class...).
 *
 * Tree shapes: a type node's first child is its token (its leaf gives the node kind); its
 * operands are its second, third and fourth children.  An operand that is null, or an empty
 * placeholder node (no leaf, no first child), is absent.
 */
#ifndef KP_COMPILER_DECLARATIONTYPE_H
#define KP_COMPILER_DECLARATIONTYPE_H

#include "session/IdentifierKey.h"
#include "session/TypeDesc.h"

#include "vmtree.h"
#include "windows.h"

#include <string>

class CXAttributeSet;
class CXArrayTypeInfo;
class CXAssociativeTypeInfo;
class CXCompileSession;

/* Request flags. */
enum : DWORD {
    DECL_FLAG_TYPE_WORD = 0x1,        /* a bare type word (kind 52) is a result */
    DECL_FLAG_OPEN_MINUS_ONE = 0x2,   /* open dimensions are recorded as -1 */
    DECL_FLAG_NO_ATTRIBUTE_CHECK = 0x8,
    DECL_FLAG_NO_HOST_NAME_CHECK = 0x10,
    DECL_FLAG_PROCEDURE_BY_NAME = 0x20,
    DECL_FLAG_FIXED_ELEMENT = 0x200,
};

/* Results of the analyses. */
enum : int {
    DECL_NOT_A_TYPE = 0,
    DECL_DONE = 1,
    DECL_REPORTED = 2,
};

/* Type kinds the analysis names. */
enum : WORD {
    DT_BOOLEAN = 1,
    DT_BYTE = 2,
    DT_INT4_UNSIGNED = 4,
    DT_INT4 = 8,
    DT_CURRENCY = 10,
    DT_REAL4 = 11,
    DT_REAL8 = 12,
    DT_NUMERIC = 13,
    DT_SYSTEM_INT = 14,
    DT_TEXT = 16,
    DT_CHAR = 17,
    DT_ANSI_TEXT = 19,
    DT_DATA_SOURCE = 20,
    DT_PASCAL = 21,
    DT_FIXED_TEXT = 22,
    DT_ASCIIZ = 23,
    DT_BUFFER = 28,
    DT_AUTOMATION = 32,
    DT_FIXED_ARRAY = 34,
    DT_COMPOSITE = 35,
    DT_STRUCTURE = 36,
    DT_CLASS = 37,
    DT_TYPE_WORD = 52,
    DT_FILE_DESCRIPTION = 53,
    DT_ITEM_DESCRIPTION = 54,
    DT_LINK_DESCRIPTION = 55,
    DT_PROCEDURE = 61,
    DT_ASSOCIATIVE = 62,
    DT_HOST_ELEMENT = 72,
    DT_WIDE_CHAR = 81,
    DT_OBJECT_107 = 107,
    DT_HOST_CLASS = 111,
    DT_CONTAINER = 113,
    DT_ANSI_DATA_SOURCE = 134,
    DT_OBJECT_137 = 137,
    DT_AUTOMATION_DYNAMIC = 4128,
    DT_DYNAMIC_ARRAY = 4130,
    DT_DYNAMIC_STRUCTURE = 4132,
    DT_DYNAMIC_OBJECT = 16421,
    DT_DYNAMIC_BIT = 0x1000,
};

/* Largest sizes of the sized texts. */
enum : DWORD {
    TEXT_SIZE_LIMIT_WIDE = 1073741696,
    TEXT_SIZE_LIMIT = 2147483392,
    TEXT_SIZE_LIMIT_PASCAL = 255,
};

/* One type part being analysed; built on the caller's stack (InitDeclarationRequest), the
 * attribute set owned by the request (ReleaseDeclarationRequest). */
struct STDeclarationRequest {
    CNod *pTypeNode;
    CNod *pAttributeNode;
    const CLeaf *pNameLeaf;
    const CLeaf *pPosition;
    DWORD dwFlags;
    CXTypeDesc *pResult;
    CXAttributeSet *pAttributes;
    CNod *pArgumentNode;
    DWORD dwAttributeExtra;
    int nPositionWord;
    CNod *pByteNode;
    CNod *pCarriedDimensions;
};

void InitDeclarationRequest(STDeclarationRequest *pRequest, CNod *pTypeNode, CXTypeDesc *pResult, DWORD dwFlags);
void ReleaseDeclarationRequest(STDeclarationRequest *pRequest);

/* A type name with its qualifier (qualifiers joined with "."), their positions and the argument
 * node of a type path. */
class CXTypeNameKey : public CXIdentifierKey {
public:
    CXTypeNameKey() : CXIdentifierKey(nullptr) { SetName(u"", nullptr); }
    CXTypeNameKey(const WCHAR *pszText, const CLeaf *pPosition) : CXIdentifierKey(nullptr)
    {
        SetName(pszText, pPosition);
    }
    /* From an identifier node (its text and leaf) and a qualifier node or null. */
    static void FromNode(CXTypeNameKey *pKey, const CNod *pIdentifier, const CNod *pQualifier);

    void SetName(const WCHAR *pszText, const CLeaf *pPosition);
    const WCHAR *Name() const { return m_name.c_str(); }
    bool bHasQualifier() const { return !m_qualifier.empty(); }

    std::u16string m_name;
    std::u16string m_qualifier;
    const CLeaf *pNamePosition = nullptr;
    const CLeaf *pQualifierPosition = nullptr;
    CNod *pArgumentNode = nullptr;
};

/* ---- Declaration type analysis ---------------------------------------------------------------- */

int AnalyseDeclaration(CXCompileSession *pSession, STDeclarationRequest *pRequest);
int ResolveTypeName(CXCompileSession *pSession, CXTypeNameKey *pKey, CXTypeDesc *pResult, void *pHolder,
                    BOOL bReport);
int ResolveTypeNameNode(CXCompileSession *pSession, const CNod *pIdentifier, const CNod *pQualifier,
                        CXTypeDesc *pResult);
int ParseTypePath(CXCompileSession *pSession, const CNod *pPath, CXTypeNameKey *pKey);
int ParseTypePathTail(CXCompileSession *pSession, const CNod *pTail, CXTypeNameKey *pKey);
/* The size of a size operand; pValue, when not null, is a value the caller evaluated. */
int EvaluateTypeSize(CXCompileSession *pSession, CNod *pSize, const int *pValue);
int IntegerTypeBySize(CXCompileSession *pSession, CNod *pSize, const int *pValue, CXTypeDesc *pResult, BOOL bSigned);
int RealTypeBySize(CXCompileSession *pSession, CNod *pSize, const int *pValue, CXTypeDesc *pResult);
int NumericTypeByDigits(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult);
int StringTypeBySize(CXCompileSession *pSession, STDeclarationRequest *pRequest, CNod *pSize, WORD wKind,
                     BOOL bFromString);
int LegacyScalarType(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult);
int AutomationType(CXCompileSession *pSession, CNod *pOperand, CXTypeDesc *pResult);
int CombineTypeWords(CXCompileSession *pSession, const CXTypeDesc *pFirst, const CXTypeDesc *pSecond,
                     CXTypeDesc *pResult);

/* ---- Aggregate types (AggregateType.cpp) ------------------------------------------------------ */

int AnalyseFixedArray(CXCompileSession *pSession, STDeclarationRequest *pRequest);
int AnalyseDynamicArray(CXCompileSession *pSession, STDeclarationRequest *pRequest, int nMode);
void CollectFixedDimensions(CXCompileSession *pSession, CNod *pList, CXArrayTypeInfo *pInfo, const CLeaf *pPosition);
void CollectArrayDimensions(CXCompileSession *pSession, CNod *pList, CXArrayTypeInfo *pInfo, CXTypeDesc *pElement,
                            BOOL bConstantsOnly, BOOL bOpenMinusOne);
int AnalyseOfTypeForm(CXCompileSession *pSession, STDeclarationRequest *pRequest, CXTypeNameKey *pContainer,
                      CNod *pOfNode);
int AnalyseTypePathForm(CXCompileSession *pSession, STDeclarationRequest *pRequest, CXTypeNameKey *pContainer);
int AnalyseAssociativeArray(CXCompileSession *pSession, STDeclarationRequest *pRequest);
int BuildAssociativeType(CXCompileSession *pSession, STDeclarationRequest *pRequest, const CXTypeDesc *pElement,
                         CXAttributeSet **ppAttributes);
void ParseAssociativeParameters(CXCompileSession *pSession, CXAssociativeTypeInfo *pInfo, CNod *pList,
                                BOOL bConstantsOnly);

/* ---- Allocation types (AllocationType.cpp) ---------------------------------------------------- */

/* The type, type code and component kind of an allocation node ("allouer", node 313). */
int AnalyseAllocation(CXCompileSession *pSession, CNod *pNode, CXTypeDesc *pResult, WORD *pwTypeCode,
                      DWORD *pdwComponentKind);

/* ---- Shared helpers ----------------------------------------------------------------------------- */

/* The node kind of a type node (its token's kind), 0 for none. */
DWORD TypeNodeKind(const CNod *pNode);
/* The leaf a message about the node points at: its own, else its token's, else the first leaf
 * found below. */
const CLeaf *NodePosition(const CNod *pNode);
/* The identifier text of a name node (its leaf's, else its first operand's), or the empty text. */
const WCHAR *NodeIdentifierTextOrEmpty(const CNod *pNode);
/* Whether an operand is absent (null, or a placeholder without leaf and first child). */
bool bAbsent(const CNod *pNode);
/* Message of the analysis at a position, with text inserts (null: none). */
void ReportTypeMessage(CXCompileSession *pSession, DWORD nNumber, const CLeaf *pPosition,
                       const WCHAR *pszInsert = nullptr, const WCHAR *pszInsert2 = nullptr);
/* The descriptor released and set to kind 50. */
void SetUndetermined(CXTypeDesc *pDesc);
/* The descriptor released and set to a plain kind with a plain payload. */
void SetPlainType(CXTypeDesc *pDesc, WORD wKind, UINT_PTR payload = 0);

#endif /* KP_COMPILER_DECLARATIONTYPE_H */
