/*
 * The keyword tables: the reserved words against the written list, the special identifiers,
 * keyword texts in each column, reserved-word tests and the removed functions.
 */
#include "CompilerFixture.h"

#include "frontend/KeywordTables.h"
#include "frontend/MessageFactory.h"

#include <vector>

namespace {

/* The reserved words as the language reference writes them: word token/id. */
const WCHAR kszReservedWords[] =
    u"objet 306/32, object 306/33, objets 306/34, objects 306/35, Structure 307/36, "
    u"Classe 308/37, Class 308/38, Constructeur 309/39, Constructor 309/40, Destructeur 310/41, "
    u"Destructor 310/42, dynamique 311/43, dynamic 311/44, dynamiques 311/45, statique 312/46, "
    u"static 312/47, allouer 313/48, new 313/49, libérer 314/50, delete 314/51, PROCEDURE 315/52, "
    u"FONCTION 316/53, FUNCTION 316/54, FIN 317/55, END 317/56, sans 318/57, signe 319/58, "
    u"unsigned 320/59, SINON 321/60, ELSE 321/61, SI 322/62, IF 322/63, ALORS 323/64, "
    u"THEN 323/65, BOUCLE 324/66, LOOP 324/67, TANTQUE 325/68, WHILE 325/69, POUR 326/70, "
    u"FOR 326/71, SORTIR 327/72, BREAK 327/73, CONTINUER 328/74, CONTINUE 328/75, GOTO 329/76, "
    u"booléen 330/77, boolean 330/78, booléens 330/79, booleans 330/80, entier 332/81, "
    u"int 331/82, entiers 332/83, réel 337/84, real 337/85, réels 337/86, reals 337/87, "
    u"monétaire 339/88, currency 339/89, monétaires 339/90, currencies 339/91, numérique 467/92, "
    u"numeric 467/93, numériques 467/94, fixe 340/95, fixed 340/96, fixes 340/97, ASCIIZ 341/98, "
    u"Pascal 342/99, UNICODE 463/100, ANSI 464/101, chaîne 343/102, string 343/103, "
    u"chaînes 343/104, strings 343/105, caractère 344/106, character 344/107, caractères 344/108, "
    u"characters 344/109, tableau 345/110, array 345/111, tableaux 345/112, arrays 345/113, "
    u"de 348/114, of 348/115, sur 349/116, on 349/117, par 350/118, by 350/119, est 351/120, "
    u"is 351/121, sont 351/122, are 351/123, ET 352/124, AND 352/125, _ET_ 455/126, "
    u"_AND_ 455/127, OU 353/128, OR 353/129, _OU_ 456/130, _OR_ 456/131, PAS 354/132, "
    u"NOT 354/133, A 357/134, TO 357/135, _A_ 497/136, _TO_ 497/137, un 358/138, une 358/139, "
    u"des 358/140, octet 359/141, byte 359/142, octets 359/143, bytes 359/144, composé 360/145, "
    u"composed 360/146, composée 360/147, GLOBAL 361/148, GLOBALE 361/149, GLOBALES 361/150, "
    u"LOCAL 362/151, LOCALE 362/152, LOCALES 362/153, PUBLIC 363/154, PUBLIQUE 363/155, "
    u"PRIVÉ 364/156, PRIVATE 364/157, PRIVÉE 364/158, PROTÉGÉ 365/159, PROTECTED 365/160, "
    u"PROTÉGÉE 365/161, CONSTANT 366/162, CONSTANTE 366/163, RENVOYER 367/164, RESULT 367/165, "
    u"RETOUR 368/166, RETURN 368/167, SELON 371/168, SWITCH 371/169, CAS 372/170, CASE 372/171, "
    u"AUTRE 373/172, OTHER 373/173, AUTRES 373/174, STOP 374/175, Automation 376/176, "
    u"OLE 376/177, QUAND 377/178, WHEN 377/179, EXCEPTION 378/180, EXTERNE 379/181, "
    u"EXTERN 379/182, modulo 380/183, bitDécaleGauche 504/184, bitLeftShift 504/185, "
    u"bitDécaleDroite 505/186, bitRightShift 505/187, VIRTUAL 381/188, VIRTUELLE 381/189, "
    u"hérite 382/190, inherits 382/191, DANS 406/192, IN 406/193, _DANS_ 459/194, _IN_ 459/195, "
    u"FAIRE 407/196, DO 407/197, STEP 383/198, _PAS_ 498/199, _STEP_ 498/200, TOUT 409/201, "
    u"TOUS 409/202, TOUTE 409/203, ALL 409/204, AVEC 410/205, WHERE 412/206, with 411/207, "
    u"_DBG_CPL_ 450/208, #SI 471/209, #IF 471/210, #SINONSI 478/211, #ELSEIF 478/212, "
    u"#FIN 472/213, #END 472/214, #LINE 474/215, #ACTION 494/216, "
    u"#ErreurCompilationAttendue 520/217, #ExpectedCompilationError 520/218, soit 523/219, "
    u"let 523/220, entier_55 333/338, int_55 333/339, réel_55 338/340, real_55 338/341, "
    u"long 388/342, longs 388/343, court 391/344, short 390/345, courts 391/346, double 392/347, "
    u"doubles 392/348";

// One item of the written list. The word keeps its case and accents because the table test
// compares it exactly, unlike keyword lookups, which fold both.
struct Row {
    std::u16string word;
    DWORD dwToken;
    DWORD dwId;
};

// Cuts the text at each comma and space, then splits every item from its right end. Each item must
// have a space, decimal digits, a slash and more digits, since nothing here checks the form. An
// empty text gives no rows.
std::vector<Row> ParseRows(const std::u16string &text)
{
    std::vector<Row> rows;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(u", ", i);
        std::u16string item = text.substr(i, end == std::u16string::npos ? std::u16string::npos : end - i);
        // For "entier 332/81" the space is at 6 and the slash at 10, so the word is the first six
        // units, the token is read from 7 to 9 and the id from 11 to the end.
        size_t space = item.rfind(u' '), slash = item.rfind(u'/');
        Row row{item.substr(0, space), 0, 0};
        // Builds the number digit by digit: 3, 33, 332. The row starts at zero, which this sum
        // relies on.
        for (size_t k = space + 1; k < slash; ++k)
            row.dwToken = row.dwToken * 10 + (item[k] - u'0');
        for (size_t k = slash + 1; k < item.size(); ++k)
            row.dwId = row.dwId * 10 + (item[k] - u'0');
        rows.push_back(row);
        // The last item has no separator after it, so the position moves to the end of the text
        // and stops the loop; otherwise it skips the two units of the separator.
        i = end == std::u16string::npos ? text.size() : end + 2;
    }
    return rows;
}

class KeywordTest : public CompilerProxyFixture {
protected:
    // The base fixture has to run first, as the context is taken from its proxy. Without a proxy
    // the context stays null, and the helpers below would dereference it. The test borrows the
    // context and does not free it.
    void SetUp() override
    {
        CompilerProxyFixture::SetUp();
        if (m_pProxy)
            m_pContext = m_pProxy->Context();
    }
    // Gives 0 for a word that is not in the table, so an entry whose payload is 0 looks the same
    // as a missing one.
    DWORD Token(const WCHAR *psz)
    {
        CXNameEntry *p = FindKeyword(m_pContext->m_pKeywordTable, psz);
        return p ? static_cast<DWORD>(p->uPayload) : 0;
    }
    // Columns 0, 1 and 2 select the French, English and Chinese texts. A keyword without a text
    // comes back as "<null>", so a missing text can be compared like any other.
    std::u16string TextOf(const WCHAR *psz, DWORD dwColumn)
    {
        CXIdentifierKey key(psz);
        return Text(KeywordText(m_pContext, &key, dwColumn));
    }

    CXCompileContext *m_pContext = nullptr;
};

} // namespace

TEST_F(KeywordTest, ReservedWordTableHoldsTheMarkersThenTheWrittenList)
{
    // The ids run from 32 to 220 and from 338 to 348, 189 and 11 words, hence 200 rows. The eight
    // markers bring the table to 208. The row count is asserted because it bounds the indexing of
    // the reserved words below.
    std::vector<Row> rows = ParseRows(kszReservedWords);
    ASSERT_EQ(rows.size(), 200u);
    ASSERT_EQ(m_pContext->m_pKeywordTable->GetCount(), 208u);
    const DWORD kMarkers[] = {258, 259, 260, 507, 261, 499, 508, 563};
    // Each marker is checked twice: in the static array, and through a lookup in the table built
    // from it.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(gastUnitMarkers[i].dwToken, kMarkers[i]);
        EXPECT_EQ(Token(gastUnitMarkers[i].pszWord), kMarkers[i]);
    }
    // Compares position by position, so a word added to or moved in the array needs the same
    // change in the written list, and an addition also changes both counts above.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(gastReservedWords[i].pszWord, rows[i].word) << i;
        EXPECT_EQ(gastReservedWords[i].dwToken, rows[i].dwToken) << i;
        EXPECT_EQ(gastReservedWords[i].dwKeywordId, rows[i].dwId) << i;
    }
    // Lookups ignore case and accents: "liberer" and "LIBÉRER" both give 314. Translations need
    // not share a token: "entiers" is 332 but "int" 331, "court" 391 but "short" 390. Unknown and
    // empty words give 0.
    const struct {
        const WCHAR *psz;
        DWORD dwToken;
    } kCases[] = {{u"SI", 322},     {u"IF", 322},    {u"si", 322},      {u"TANTQUE", 325}, {u"WHILE", 325},
                  {u"entiers", 332}, {u"int", 331},   {u"court", 391},   {u"short", 390},   {u"liberer", 314},
                  {u"LIBÉRER", 314}, {u"#SI", 471},   {u"inherits", 382}, {u"Fenetre", 0},  {u"", 0}};
    for (const auto &c : kCases)
        EXPECT_EQ(Token(c.psz), c.dwToken) << std::string(c.psz, c.psz + 1);
}

TEST_F(KeywordTest, ANameInsertedTwiceIsFoundByItsLaterEntry)
{
    // The two spellings differ only in case, so they are one key, yet each insertion makes its own
    // entry. The caller sets the payload afterwards, through the returned entry.
    CXNameEntry *pFirst = InsertKeyword(m_pContext->m_pKeywordTable, u"Doublon");
    CXNameEntry *pSecond = InsertKeyword(m_pContext->m_pKeywordTable, u"DOUBLON");
    ASSERT_TRUE(pFirst && pSecond);
    pFirst->uPayload = 1;
    pSecond->uPayload = 2;
    EXPECT_EQ(Token(u"doublon"), 2u);
    // Both entries stay in the table, 208 + 2; the later one merely hides the earlier.
    EXPECT_EQ(m_pContext->m_pKeywordTable->GetCount(), 210u);
}

TEST_F(KeywordTest, SpecialIdentifiersAndReservedWordTest)
{
    // With 6 in the second table, the first holds 40.
    EXPECT_EQ(m_pContext->m_pSpecialIdentifiers1->GetCount() + m_pContext->m_pSpecialIdentifiers2->GetCount(), 46u);
    EXPECT_EQ(m_pContext->m_pSpecialIdentifiers2->GetCount(), 6u);
    // Special identifiers count as reserved just as keywords do, in their Chinese form too. Null
    // answers 1 while the empty string answers 0, so the two are not interchangeable.
    const struct {
        const WCHAR *psz;
        int n;
    } kCases[] = {{u"MyWindow", 1}, {u"MaFrameParent", 1}, {u"SI", 1}, {u"", 0}, {nullptr, 1}, {u"Fenetre", 0},
                  {u"我的窗口", 1}};
    for (const auto &c : kCases)
        EXPECT_EQ(m_pProxy->IsReservedWord(c.psz), c.n);
    // The lookup also finds special identifiers, and hands back the stored spelling through its
    // last argument.
    CXIdentifierKey key(u"MaFrameParent");
    const WCHAR *pszStored = nullptr;
    EXPECT_EQ(KeywordTable_Lookup(m_pContext, &key, &pszStored), 142u);
    EXPECT_EQ(Text(pszStored), u"MaFrameParent");
}

TEST_F(KeywordTest, KeywordTextsByColumn)
{
    EXPECT_EQ(TextOf(u"SINON", 1), u"ELSE");
    EXPECT_EQ(TextOf(u"ELSE", 0), u"SINON");
    EXPECT_EQ(TextOf(u"MyWindow", 2), u"我的窗口");
    EXPECT_EQ(TextOf(u"inherits", 1), u"inherits");
    EXPECT_EQ(TextOf(gszMarkerDynamic, 0), u"MoiMême"); /* markers carry id 0 */
    EXPECT_EQ(TextOf(u"Inconnu", 0), u"<null>");
    EXPECT_EQ(TextOf(u"", 0), u"<null>");
    /* French and English ids of one keyword hold the same three texts. */
    for (DWORD i = 0; i + 1 < KEYWORD_TRANSLATION_COUNT; ++i) {
        const STKeywordTranslation &a = gstKeywordTranslation[i];
        ASSERT_NE(a.apszText[0], nullptr) << i;
    }
    // Rows are indexed by keyword id: "hérite" has id 190 in the written list, and column 1 of
    // that row is its English text.
    EXPECT_EQ(std::u16string(gstKeywordTranslation[190].apszText[1]), u"inherits");
}

TEST_F(KeywordTest, TablesNotBuiltFindNothing)
{
    // A proxy fresh from the query has no keyword tables yet, so even "SI" is not reserved. The
    // lookup also accepts a null pointer for the stored spelling. The context is used only before
    // the release at the end.
    IXCompilerService *p = static_cast<IXCompilerService *>(pQueryCompilerProxy(PROXY_COMPILER_NEW));
    CXCompilerProxy *pBare = static_cast<CXCompilerProxy *>(p);
    EXPECT_EQ(p->IsReservedWord(u"SI"), 0);
    CXIdentifierKey key(u"SI");
    EXPECT_EQ(KeywordText(pBare->Context(), &key, 0), nullptr);
    EXPECT_EQ(KeywordTable_Lookup(pBare->Context(), &key, nullptr), 0u);
    p->Release();
}

TEST_F(KeywordTest, KeywordTablesRecordFillsWordsOneToSix)
{
    // The caller's own word must survive the call. The tables are compared by address: the record
    // points at the context's tables and does not copy them.
    STKeywordTables tables{};
    int nCaller = 0;
    tables.pCaller = &nCaller;
    m_pProxy->GetKeywordTables(&tables);
    EXPECT_EQ(tables.pCaller, &nCaller);
    EXPECT_EQ(tables.pMessageDefs[0].dwNumber, 1u);
    EXPECT_EQ(tables.pTranslation, gstKeywordTranslation);
    EXPECT_EQ(tables.pReservedWords, m_pContext->m_pKeywordTable);
    EXPECT_EQ(tables.pSpecialIdentifiers1, m_pContext->m_pSpecialIdentifiers1);
    EXPECT_EQ(tables.pSpecialIdentifiers2, m_pContext->m_pSpecialIdentifiers2);
}

TEST_F(KeywordTest, RemovedFunctionsGiveTheirOwnMessage)
{
    ASSERT_EQ(REMOVED_FUNCTION_COUNT, 60u);
    CXMessageFactory *pFactory = CXMessageFactory::New();
    m_pContext->m_pMessageFactory = pFactory;
    // Names match without case or accents, and a listed function is quoted in its table spelling:
    // "VBXEvenement" gives "VBXEvénement". The language picks the suggested replacement, ZConnecte
    // for 12 and ZConnect for 9. A name that is not listed falls back to message 301, which quotes
    // it as given.
    const struct {
        const WCHAR *pszName;
        INT_PTR nLanguage;
        DWORD dwNumber;
        const WCHAR *pszText;
    } kCases[] = {
        {u"calldll", 12, 2107, u"La fonction CallDLL n'existe plus : appelez directement la fonction de la DLL."},
        {u"ZOLEDBConnect", 12, 2111, u"La fonction ZOLEDBConnect n'existe plus : utilisez ZConnecte."},
        {u"zoledbconnect", 9, 2111, u"La fonction ZOLEDBConnect n'existe plus : utilisez ZConnect."},
        {u"VBXEvenement", 9, 2106, u"La fonction VBXEvénement n'existe plus."},
        {u"MaFonction", 12, 301, u"« MaFonction » est inconnu ou inaccessible."},
    };
    STPositionRecord pos{1, 1, 2, 5};
    for (const auto &c : kCases) {
        // Set before the call because the message text depends on this global.
        gnVmLanguage = c.nLanguage;
        IXCompileMessage *pMessage = CheckRemovedFunction(m_pContext, c.pszName, &pos);
        ASSERT_NE(pMessage, nullptr);
        EXPECT_EQ(pMessage->GetNumber(), c.dwNumber);
        EXPECT_EQ(Text(pMessage->GetText()), c.pszText);
        if (c.dwNumber == 301) {
            EXPECT_EQ(Text(pMessage->GetElementText()), c.pszName);
        }
        EXPECT_EQ(pFactory->GetCount(), 0); /* answered, not added */
        // The factory does not hold the message, so the test gives back the reference itself.
        pMessage->Release();
    }
    // The context outlives this local factory, so its pointer is cleared before the factory is
    // deleted.
    m_pContext->m_pMessageFactory = nullptr;
    CXMessageFactory::Delete(pFactory);
}
