/*
 * CXCompileContext: the part of the compiler service object that every compilation, message
 * and name lookup receives.  It holds the keyword tables, the host bindings, the message
 * factory in force, the records of the element being compiled and the tags that messages take.
 *
 * The element record is the driver's, on its stack, for one compilation; the include record
 * and the second element record are set by the code generation while it compiles an included
 * source or an element of its own.  Outside a compilation all three are null.
 */
#ifndef KP_COMPILER_COMPILECONTEXT_H
#define KP_COMPILER_COMPILECONTEXT_H

#include "vmcompiler.h"

#include "ItemArray.h"

class CXNameTable;

/* The element a compilation is for (built by the compile driver from the descriptor). */
struct STElementRecord {
    const WCHAR *pszName;
    const WCHAR *pszName2;
    DWORD dwValue;
    uint64_t qwId;
    DWORD dwHeaderValue;
    DWORD dwTag;
    DWORD dwKind;
    DWORD adwMore[4];
};

/* An included source being compiled: its file name and the position of the include statement
 * (a leaf's four positions: first line, last line, first column, last column), and the record
 * of the source that includes it (null for the main source's includes): the inclusion path. */
struct STIncludeRecord {
    const WCHAR *pszFileName;
    WORD awPosition[4];
    const STIncludeRecord *pOuter;
};

class CXCompileContext {
public:
    CXCompileContext();
    virtual ~CXCompileContext();
    /* Releases the compile target (its operation 6) and forgets the host, the host value, the
     * message factory and sub-interface 16; the host function table stays. */
    virtual void ReleaseHostBindings();
    virtual const STCompileMessageDef *FindMessageDef(DWORD dwNumber);
    /* Releases the entries of the symbol array (one reference each) and empties it.  A symbol
     * lives to the end of the compilation that declared it: the next unit's compilation, whose
     * cleared name table no longer finds it, lets it go, so that a service compiling one unit
     * after another does not keep every symbol it ever made. */
    void ReleaseSymbols();

    CXCompileContext(const CXCompileContext &) = delete;
    CXCompileContext &operator=(const CXCompileContext &) = delete;

    DWORD m_dwOptions = 0;                         /* bit 0: keyword tables built */
    CXNameTable *m_pKeywordTable = nullptr;        /* the reserved words */
    IXCompileHost *m_pHost = nullptr;
    IXMessageFactory *m_pMessageFactory = nullptr;
    void *m_pHostValues = nullptr;                 /* sub-interface 16 */
    IXCompileTarget *m_pCompileTarget = nullptr;
    IXHostFunctionTable *m_pFunctionTable = nullptr;
    CXNameTable *m_pNameTable = nullptr;           /* 53 buckets, for name resolution */
    DWORD m_dwHostValue = 0;
    DWORD m_dwTextOption = 0;
    DWORD m_dwOriginTag = 0;
    DWORD m_dwExtendedLevel = 0;
    const STKeywordTranslation *m_pKeywordTranslation = nullptr;
    CXItemArray m_aSymbols;                        /* counted entries (one reference each), released
                                                      when the next unit compiles and at the end */
    CXNameTable *m_pSpecialIdentifiers1 = nullptr;
    CXNameTable *m_pSpecialIdentifiers2 = nullptr;
    const STCompileMessageDef *m_pMessageDefs = nullptr;
    STElementRecord *m_pElement = nullptr;
    STElementRecord *m_pSecondElement = nullptr;
    STIncludeRecord *m_pInclude = nullptr;
    DWORD m_dwConditionalTag = 0;                  /* the target value of the #IF clause compiled now (0 outside):
                                                      messages take it as their tag, and it is the
                                                      platform mask of the symbols declared there */
    int m_nLineOffset = -1;
    const WCHAR *m_pszElementText = nullptr;
    CXItemArray m_aOwned;                          /* objects released at the end */
    DWORD m_dwLanguageColumn = 1;                  /* 0 French, 1 English, 2 Chinese */
    CXItemArray m_aUnits;                          /* units of the structure types declared (one reference
                                                      each), released when the next unit compiles */
};

#endif /* KP_COMPILER_COMPILECONTEXT_H */
