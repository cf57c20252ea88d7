/*
 * Element-kind phrases for messages: for each element kind code (0 to 190) a phrase with an
 * indefinite or a definite article ("une variable locale", "la variable locale").  The phrase is
 * the kind's text from the message block, behind a French article unless the caller asks for
 * none; without a text it is the French fallback phrase.  For the special identifiers
 * (MaFenêtre and the like) the phrase is the identifier in the requested language.
 */
#ifndef KP_COMPILER_ELEMENTKINDPHRASES_H
#define KP_COMPILER_ELEMENTKINDPHRASES_H

#include "frontend/CompileContext.h"

#include "WideBuffer.h"

enum : DWORD { ELEMENT_KIND_COUNT = 191 };

struct STElementKindPhrase {
    DWORD dwMessageId;
    const WCHAR *pszIndefiniteArticle;
    const WCHAR *pszDefiniteArticle;
    const WCHAR *pszIndefinite;
    const WCHAR *pszDefinite;
};

extern const STElementKindPhrase gastElementKindPhrase[ELEMENT_KIND_COUNT];

void ElementKindPhraseIndefinite(DWORD dwKind, CXWideBuffer *pPhrase, BOOL bNoArticle);
/* With an article the buffer becomes article and text; without, the text is appended to what
 * the buffer holds.  Without a text the buffer becomes the definite fallback. */
void ElementKindPhraseDefinite(DWORD dwKind, CXWideBuffer *pPhrase, BOOL bNoArticle);
void ElementKindPhrase(DWORD dwKind, DWORD dwMode, CXWideBuffer *pPhrase, BOOL bNoArticle, DWORD dwColumn,
                       CXCompileContext *pContext);

#endif /* KP_COMPILER_ELEMENTKINDPHRASES_H */
