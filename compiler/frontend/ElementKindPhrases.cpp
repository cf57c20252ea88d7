/*
 * Element-kind phrases (see ElementKindPhrases.h).  A kind's text in the message block is its
 * fallback phrase without the article, so the block and the fallback say the same.
 */
#include "frontend/ElementKindPhrases.h"

#include "frontend/CompilerLibrary.h"
#include "frontend/KeywordTables.h"

#include "MessageText.h"

/* Message identifier, indefinite and definite article, indefinite and definite fallback. */
const STElementKindPhrase gastElementKindPhrase[ELEMENT_KIND_COUNT] = {
    {0, u"", u"", u"", u""}, /* 0 */
    {0, u"", u"", u"", u""}, /* 1 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 2 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 3 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 4 */
    {3253, u"une ", u"la ", u"une constante", u"la constante"}, /* 5 */
    {3253, u"une ", u"la ", u"une constante", u"la constante"}, /* 6 */
    {3255, u"un ", u"le ", u"un type", u"le type"}, /* 7 */
    {3257, u"une ", u"la ", u"une variable locale", u"la variable locale"}, /* 8 */
    {3259, u"une ", u"la ", u"une variable globale", u"la variable globale"}, /* 9 */
    {3259, u"une ", u"la ", u"une variable globale", u"la variable globale"}, /* 10 */
    {3259, u"une ", u"la ", u"une variable globale", u"la variable globale"}, /* 11 */
    {0, u"", u"", u"une composante", u"la composante"}, /* 12 */
    {3261, u"une ", u"la ", u"une fonction Zezad", u"la fonction Zezad"}, /* 13 */
    {3261, u"une ", u"la ", u"une fonction Zezad", u"la fonction Zezad"}, /* 14 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 15 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 16 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 17 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 18 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 19 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 20 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 21 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 22 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 23 */
    {3269, u"un ", u"le ", u"un fichier ZP", u"le fichier ZP"}, /* 24 */
    {3269, u"un ", u"le ", u"un fichier ZP", u"le fichier ZP"}, /* 25 */
    {3271, u"une ", u"la ", u"une rubrique ZP", u"la rubrique ZP"}, /* 26 */
    {3271, u"une ", u"la ", u"une rubrique ZP", u"la rubrique ZP"}, /* 27 */
    {3271, u"une ", u"la ", u"une rubrique ZP", u"la rubrique ZP"}, /* 28 */
    {3273, u"une ", u"la ", u"une liaison ZP", u"la liaison ZP"}, /* 29 */
    {3275, u"une ", u"la ", u"une connexion ZP", u"la connexion ZP"}, /* 30 */
    {3277, u"une ", u"la ", u"une description de fichier", u"la description de fichier"}, /* 31 */
    {3279, u"une ", u"la ", u"une description de rubrique", u"la description de rubrique"}, /* 32 */
    {3281, u"une ", u"la ", u"une description de liaison", u"la description de liaison"}, /* 33 */
    {3275, u"une ", u"la ", u"une connexion ZP", u"la connexion ZP"}, /* 34 */
    {3283, u"un ", u"le ", u"un champ", u"le champ"}, /* 35 */
    {3283, u"un ", u"le ", u"un champ", u"le champ"}, /* 36 */
    {3283, u"un ", u"le ", u"un champ", u"le champ"}, /* 37 */
    {3283, u"un ", u"le ", u"un champ", u"le champ"}, /* 38 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 39 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 40 */
    {3287, u"une ", u"la ", u"une fenêtre", u"la fenêtre"}, /* 41 */
    {3289, u"une ", u"la ", u"une page", u"la page"}, /* 42 */
    {3290, u"un ", u"l'", u"un état", u"l'état"}, /* 43 */
    {3291, u"une ", u"la ", u"une collection", u"la collection"}, /* 44 */
    {3292, u"une ", u"la ", u"une requête", u"la requête"}, /* 45 */
    {3293, u"un ", u"l'", u"un objet", u"l'objet"}, /* 46 */
    {3294, u"une ", u"la ", u"une structure", u"la structure"}, /* 47 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 48 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 49 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 50 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 51 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 52 */
    {0, u"", u"", u"un label", u"le label"}, /* 53 */
    {0, u"", u"", u"un sous-élément", u"le sous-élément"}, /* 54 */
    {0, u"", u"", u"un sous-élément", u"le sous-élément"}, /* 55 */
    {0, u"", u"", u"un sous-élément", u"le sous-élément"}, /* 56 */
    {0, u"", u"", u"MoiMême", u"MoiMême"}, /* 57 */
    {0, u"", u"", u"MaFenêtre", u"MaFenêtre"}, /* 58 */
    {0, u"", u"", u"MaPage", u"MaPage"}, /* 59 */
    {0, u"", u"", u"MonEtat", u"MonEtat"}, /* 60 */
    {0, u"", u"", u"MonParent", u"MonParent"}, /* 61 */
    {0, u"", u"", u"MonChampPopup", u"MonChampPopup"}, /* 62 */
    {0, u"", u"", u"MaSource", u"MaSource"}, /* 63 */
    {0, u"", u"", u"", u""}, /* 64 */
    {0, u"", u"", u"", u""}, /* 65 */
    {0, u"", u"", u"", u""}, /* 66 */
    {0, u"", u"", u"", u""}, /* 67 */
    {0, u"", u"", u"", u""}, /* 68 */
    {0, u"", u"", u"", u""}, /* 69 */
    {0, u"", u"", u"", u""}, /* 70 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 71 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 72 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 73 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 74 */
    {3297, u"une ", u"l'", u"une instance", u"l'instance"}, /* 75 */
    {0, u"", u"", u"", u""}, /* 76 */
    {3298, u"une ", u"la ", u"une déclaration externe", u"la déclaration externe"}, /* 77 */
    {0, u"", u"", u"", u""}, /* 78 */
    {3298, u"une ", u"la ", u"une déclaration externe", u"la déclaration externe"}, /* 79 */
    {0, u"", u"", u"", u""}, /* 80 */
    {3298, u"une ", u"la ", u"une déclaration externe", u"la déclaration externe"}, /* 81 */
    {3299, u"une ", u"la ", u"une constante de classe", u"la constante de classe"}, /* 82 */
    {3299, u"une ", u"la ", u"une constante de classe", u"la constante de classe"}, /* 83 */
    {3300, u"un ", u"l'", u"un objet Automation/ActiveX", u"l'objet Automation/ActiveX"}, /* 84 */
    {3301, u"un ", u"le ", u"un membre Automation/ActiveX", u"le membre Automation/ActiveX"}, /* 85 */
    {3301, u"un ", u"le ", u"un membre Automation/ActiveX", u"le membre Automation/ActiveX"}, /* 86 */
    {3301, u"un ", u"le ", u"un membre Automation/ActiveX", u"le membre Automation/ActiveX"}, /* 87 */
    {3302, u"une ", u"la ", u"une méthode Automation/ActiveX", u"la méthode Automation/ActiveX"}, /* 88 */
    {3302, u"une ", u"la ", u"une méthode Automation/ActiveX", u"la méthode Automation/ActiveX"}, /* 89 */
    {3303, u"un ", u"le ", u"un champ ActiveX", u"le champ ActiveX"}, /* 90 */
    {3307, u"une ", u"la ", u"une variable Zezad", u"la variable Zezad"}, /* 91 */
    {0, u"", u"", u"", u""}, /* 92 */
    {3305, u"une ", u"la ", u"une procédure locale", u"la procédure locale"}, /* 93 */
    {3305, u"une ", u"la ", u"une procédure locale", u"la procédure locale"}, /* 94 */
    {3305, u"une ", u"la ", u"une procédure locale", u"la procédure locale"}, /* 95 */
    {0, u"", u"", u"", u""}, /* 96 */
    {0, u"", u"", u"", u""}, /* 97 */
    {0, u"", u"", u"", u""}, /* 98 */
    {3306, u"un ", u"le ", u"un composant", u"le composant"}, /* 99 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 100 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 101 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 102 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 103 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 104 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 105 */
    {3259, u"une ", u"la ", u"une variable globale", u"la variable globale"}, /* 106 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 107 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 108 */
    {0, u"", u"", u"", u""}, /* 109 */
    {3298, u"une ", u"la ", u"une déclaration externe", u"la déclaration externe"}, /* 110 */
    {3298, u"une ", u"la ", u"une déclaration externe", u"la déclaration externe"}, /* 111 */
    {0, u"", u"", u"un élément", u"l'élément"}, /* 112 */
    {0, u"", u"", u"un élément", u"l'élément"}, /* 113 */
    {0, u"", u"", u"", u""}, /* 114 */
    {0, u"", u"", u"", u""}, /* 115 */
    {4938, u"une ", u"la ", u"une liste de tests", u"la liste de tests"}, /* 116 */
    {4939, u"un ", u"le ", u"un groupe de tests", u"le groupe de tests"}, /* 117 */
    {4940, u"un ", u"le ", u"un test", u"le test"}, /* 118 */
    {5042, u"un ", u"le ", u"un compteur local", u"le compteur local"}, /* 119 */
    {0, u"", u"", u"", u""}, /* 120 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 121 */
    {0, u"", u"", u"", u""}, /* 122 */
    {0, u"", u"", u"", u""}, /* 123 */
    {5318, u"un ", u"le ", u"un trigger ZP", u"le trigger ZP"}, /* 124 */
    {5319, u"un ", u"le ", u"un groupe ZP", u"le groupe ZP"}, /* 125 */
    {0, u"", u"", u"un paramètre de test", u"le paramètre de test"}, /* 126 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 127 */
    {0, u"", u"", u"MonFichier", u"MonFichier"}, /* 128 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 129 */
    {3285, u"une ", u"la ", u"une propriété globale", u"la propriété globale"}, /* 130 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 131 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 132 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 133 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 134 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 135 */
    {0, u"", u"", u"", u""}, /* 136 */
    {5042, u"un ", u"le ", u"un compteur local", u"le compteur local"}, /* 137 */
    {5042, u"un ", u"le ", u"un compteur local", u"le compteur local"}, /* 138 */
    {5042, u"un ", u"le ", u"un compteur local", u"le compteur local"}, /* 139 */
    {5042, u"un ", u"le ", u"un compteur local", u"le compteur local"}, /* 140 */
    {0, u"", u"", u"", u""}, /* 141 */
    {0, u"", u"", u"MaFrameParent", u"MaFrameParent"}, /* 142 */
    {0, u"", u"", u"un accesseur", u"l'accesseur"}, /* 143 */
    {0, u"", u"", u"", u""}, /* 144 */
    {0, u"", u"", u"", u""}, /* 145 */
    {0, u"", u"", u"", u""}, /* 146 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 147 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 148 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 149 */
    {3285, u"une ", u"la ", u"une propriété globale", u"la propriété globale"}, /* 150 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 151 */
    {3285, u"une ", u"la ", u"une propriété", u"la propriété"}, /* 152 */
    {0, u"", u"", u"", u""}, /* 153 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 154 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 155 */
    {0, u"", u"", u"un sous-élément", u"le sous-élément"}, /* 156 */
    {0, u"", u"", u"", u""}, /* 157 */
    {0, u"", u"", u"", u""}, /* 158 */
    {0, u"", u"", u"", u""}, /* 159 */
    {0, u"", u"", u"", u""}, /* 160 */
    {0, u"", u"", u"", u""}, /* 161 */
    {6687, u"un ", u"le ", u"un plan d'action", u"le plan d'action"}, /* 162 */
    {0, u"", u"", u"un paramètre de plan d'action", u"le paramètre de plan d'action"}, /* 163 */
    {0, u"", u"", u"un paramètre de plan d'action", u"le paramètre de plan d'action"}, /* 164 */
    {3291, u"une ", u"la ", u"une collection", u"la collection"}, /* 165 */
    {3292, u"une ", u"la ", u"une requête", u"la requête"}, /* 166 */
    {3283, u"un ", u"le ", u"un champ", u"le champ"}, /* 167 */
    {6910, u"une ", u"l' ", u"une action", u"l'action"}, /* 168 */
    {0, u"", u"", u"", u""}, /* 169 */
    {0, u"", u"", u"", u""}, /* 170 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 171 */
    {3251, u"une ", u"la ", u"une constante Zezad", u"la constante Zezad"}, /* 172 */
    {7191, u"une ", u"la ", u"une ènumèration", u"l'ènumèration"}, /* 173 */
    {7193, u"une ", u"la ", u"une valeur d'ènumèration", u"la valeur d'ènumèration"}, /* 174 */
    {7192, u"une ", u"la ", u"une combinaison", u"la combinaison"}, /* 175 */
    {7194, u"une ", u"la ", u"une option de combinaison", u"l'option de combinaison"}, /* 176 */
    {7194, u"une ", u"la ", u"une option de combinaison", u"l'option de combinaison"}, /* 177 */
    {0, u"", u"", u"MyChildWindow", u"MaFenêtreFille"}, /* 178 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 179 */
    {3263, u"une ", u"la ", u"une procédure", u"la procédure"}, /* 180 */
    {0, u"", u"", u"un sous-élément", u"le sous-élément"}, /* 181 */
    {3296, u"une ", u"la ", u"une classe", u"la classe"}, /* 182 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 183 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 184 */
    {3295, u"un ", u"le ", u"un membre", u"le membre"}, /* 185 */
    {3308, u"un ", u"le ", u"un membre global", u"le membre global"}, /* 186 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 187 */
    {3265, u"une ", u"la ", u"une méthode", u"la méthode"}, /* 188 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 189 */
    {3267, u"une ", u"la ", u"une méthode globale", u"la méthode globale"}, /* 190 */
};

namespace {

// The kind code is the table index, so rows must keep their positions: inserting or moving one
// would give every later kind its neighbour's phrase. The result is null for a code outside the
// table, and each caller has to test it before reading a field.
const STElementKindPhrase *PhraseOf(DWORD dwKind)
{
    // The code is unsigned, so one comparison covers both ends: 190 gives the last row, 191 gives
    // null, and a negative number converted to DWORD becomes a huge value and gives null as well.
    return dwKind < ELEMENT_KIND_COUNT ? &gastElementKindPhrase[dwKind] : nullptr;
}

// Decides which of the two sources a phrase comes from. True means pText holds the message text,
// which has no article yet. False means the caller must use the row's fallback phrase; a null row,
// a row without a message and a failed look-up all end there.
bool KindText(const STElementKindPhrase *p, CXWideBuffer *pText)
{
    // The tests run from left to right, so a null row is never read and an identifier of 0 never
    // reaches the message block. Kind 53 has identifier 0 and falls back to "un label", while kind
    // 8 asks for message 3257.
    return p && p->dwMessageId && bGetMessageText(&gstComponentDesc, p->dwMessageId, pText);
}

// Adds to what the buffer already holds and never clears it, so the callers decide when a phrase
// starts afresh. A null pointer adds nothing, which lets a looked-up text be passed on without a
// test.
void Append(CXWideBuffer *pBuffer, const WCHAR *psz)
{
    int n = 0;
    // The pointer is tested on each pass before it is read, so a null text leaves the count at 0,
    // just as an empty one does.
    while (psz && psz[n])
        ++n;
    // Empty strings stop here without a call on the buffer. Rows that are blank throughout, such
    // as 0 and 64, therefore leave a cleared buffer empty.
    if (n)
        pBuffer->AppendN(psz, n);
}

} // namespace

// Builds the phrase in two steps, article then message text, or takes the row's ready-made
// indefinite phrase when there is no message text. The buffer is always replaced here, with or
// without an article, whereas ElementKindPhraseDefinite can append.
void ElementKindPhraseIndefinite(DWORD dwKind, CXWideBuffer *pPhrase, BOOL bNoArticle)
{
    // Clearing comes before the look-up so that each way out, including the one for a code outside
    // the table, leaves nothing of the caller's earlier text.
    pPhrase->Clear();
    const STElementKindPhrase *p = PhraseOf(dwKind);
    // The message text is fetched into a buffer of its own because the article has to go into
    // pPhrase first, and whether an article is wanted at all depends on this look-up succeeding.
    CXWideBuffer text;
    if (!KindText(p, &text)) {
        // The fallback already contains its article, so bNoArticle has no effect on this path:
        // kind 12 gives "une composante" either way. A code outside the table has no row to read
        // and leaves the phrase empty.
        if (p)
            Append(pPhrase, p->pszIndefinite);
        return;
    }
    // The article strings carry their own trailing space, so nothing is put between the two parts.
    // For kind 8, "une " and the text "variable locale" make "une variable locale"; with
    // bNoArticle set only "variable locale" remains.
    if (!bNoArticle)
        Append(pPhrase, p->pszIndefiniteArticle);
    Append(pPhrase, text.Text());
}

// Works like the indefinite form but clears the buffer only on the paths that need it, so a caller
// that asks for no article can have the text added behind words it has already written. Such a
// caller must start with a buffer whose content it wants to keep.
void ElementKindPhraseDefinite(DWORD dwKind, CXWideBuffer *pPhrase, BOOL bNoArticle)
{
    const STElementKindPhrase *p = PhraseOf(dwKind);
    // pPhrase stays untouched while the text is looked up, since at this point it is not yet known
    // whether its content will be replaced or extended.
    CXWideBuffer text;
    if (!KindText(p, &text)) {
        // The fallback replaces the buffer even when bNoArticle is set, so words the caller had
        // placed there are lost on this path. A kind outside the table ends with an empty buffer.
        pPhrase->Clear();
        // As in the indefinite form, the fallback brings its article along: kind 54 gives "le
        // sous-élément" whatever bNoArticle says.
        if (p)
            Append(pPhrase, p->pszDefinite);
        return;
    }
    // Only the form with an article starts the phrase afresh. If the buffer holds "dans " and the
    // kind is 8, the result with an article is "la variable locale", and without one it is "dans
    // variable locale".
    if (!bNoArticle) {
        pPhrase->Clear();
        // An elided article has no trailing space in the table, so it joins the text directly: for
        // kind 43, "l'" and "état" make "l'état", while kind 41 gets "la " and "fenêtre".
        Append(pPhrase, p->pszDefiniteArticle);
    }
    // Both forms end here. Without an article this append is the only change made to the caller's
    // buffer.
    Append(pPhrase, text.Text());
}

// Chooses the phrase in three stages: two kinds are redirected to a field row, the special
// identifiers are given as words of the language in dwColumn, and the rest get the ordinary
// indefinite phrase. dwMode matters only to the first stage, dwColumn and pContext only to the
// second. The order counts, because kind 57 also has an identifier in its row but is taken by the
// first stage.
void ElementKindPhrase(DWORD dwKind, DWORD dwMode, CXWideBuffer *pPhrase, BOOL bNoArticle, DWORD dwColumn,
                       CXCompileContext *pContext)
{
    // Kind 57 is treated as a field here, so its own row, "MoiMême", is not used by this function;
    // a direct call of the two article functions still gives it.
    if (dwKind == 35 || dwKind == 57) {
        // Mode 3 selects row 35 and the other modes row 38. Both rows now hold message 3283 and
        // the same articles and fallbacks, so the two choices read alike, and a change to just one
        // of the rows would make the mode visible in the phrase.
        ElementKindPhraseIndefinite(dwMode == 3 ? 35 : 38, pPhrase, bNoArticle);
        return;
    }
    // These kinds name one particular object each, so they get neither an article nor a message
    // text, and bNoArticle is not consulted. The table is indexed directly below; that is within
    // bounds because the largest code let through is 178. A kind added to this test needs an
    // identifier as its definite phrase.
    if ((dwKind >= 58 && dwKind <= 63) || dwKind == 142 || dwKind == 178) {
        pPhrase->Clear();
        // The definite column holds the French spelling and serves as the search key, not as the
        // text shown. For kind 178 the two columns differ: the key is "MaFenêtreFille", not the
        // "MyChildWindow" of the indefinite column.
        CXIdentifierKey key(gastElementKindPhrase[dwKind].pszDefinite);
        // The word found for the key in column dwColumn becomes the whole phrase. A null result
        // would leave the phrase empty, since Append skips it.
        Append(pPhrase, KeywordText(pContext, &key, dwColumn));
        return;
    }
    // Codes outside the table also arrive here and come back as an empty phrase, so this function
    // needs no range test of its own.
    ElementKindPhraseIndefinite(dwKind, pPhrase, bNoArticle);
}
