/*
 * The component's functions: 95 function rows (InfoComposante 33 and 34) over 156 overload rows,
 * and the signatures the overloads share (identical lists are stored once).  Written out
 * literally from the listing of the functions; the machine resolves overloads by these rows, so
 * their order, codes and signatures are what it was built against.
 *
 * Each overload with an operation behind it names its handler: one instance of the generic
 * wrapper per row (GglWrappers.h), driven by the row's entry in gastGglHandlerSpecs (the
 * operation, the defaults of the omitted trailing parameters, and how its parameters are read).
 * Rows that name a type of the advertising service have no handler: the component has nothing
 * behind them.
 */
#include "GglFunctions.h"
#include "GglTypeNames.h"
#include "GglWrappers.h"

namespace {

constexpr DWORD B = LANGCODE_BOOLEAN, I = LANGCODE_INTEGER, Is = LANGCODE_INTEGER | LANGCODE_MACHINE_BIT,
                L = LANGCODE_LARGE, R = LANGCODE_REAL, T = LANGCODE_TEXT, T8 = LANGCODE_TEXT8,
                D = LANGCODE_DATETIME, Ds = LANGCODE_DATETIME | LANGCODE_MACHINE_BIT, U = LANGCODE_BUFFER,
                ANYV = LANGCODE_ANY, TL = LANGCODE_TEXT_LIST, TB = LANGCODE_TEXT_OR_BUFFER, Y = LANGCODE_ARRAY,
                W = LANGCODE_WIDE, Ws = LANGCODE_WIDE | LANGCODE_MACHINE_BIT, S = LANGCODE_SEND_TEXT;

// The object codes are constexpr, worked out from a type number, so they can stand in the constant
// lists below like the simple codes. This one opens the parameters of the calendar, contact,
// document and album functions, and it is the object that ConnexionArg turns back into a
// gglConnexion.
constexpr DWORD oConnexion = GglObjectCode(GGLN_CONNEXION);
// A parameter in signatures 3 to 6 and 15, and the result in 48 to 52: what function 21 returns
// can be passed on to functions 3, 7, 17 and 18.
constexpr DWORD oAgenda = GglObjectCode(GGLN_AGENDA);
// Result of function 73 and parameter of functions 11, 17 and 18.
constexpr DWORD oAlbum = GglObjectCode(GGLN_ALBUM);
// Each overload that starts with this connection has a null handler in gastGglFunctionDef. The
// rows and their signatures are kept all the same, because the function list points into that
// table by position and counts its rows.
constexpr DWORD oAdWConnexion = GglObjectCode(GGLN_ADW_CONNEXION);
// Stands as a result in signature 21 and as a parameter in 27, both without a handler.
constexpr DWORD oAdWCampagne = GglObjectCode(GGLN_ADW_CAMPAGNE);
// Selects the contact overload in functions 17 and 18, and in function 24 it narrows the groups to
// those of one contact through a separate operation.
constexpr DWORD oContact = GglObjectCode(GGLN_CONTACT);
constexpr DWORD oGroupeContact = GglObjectCode(GGLN_GROUPE_CONTACT);
// Parameter of signature 30 and result of signature 64.
constexpr DWORD oAdWInfoCompte = GglObjectCode(GGLN_ADW_INFO_COMPTE);
constexpr DWORD oAdWGroupeAnnonce = GglObjectCode(GGLN_ADW_GROUPE_ANNONCE);
// Used by the photo overloads of functions 17 and 18 and by function 74; the code differs from
// that of an album, which is how the machine keeps the two apart where the counts are equal.
constexpr DWORD oPhoto = GglObjectCode(GGLN_PHOTO);
constexpr DWORD oDocument = GglObjectCode(GGLN_DOCUMENT);
// Always the last parameter where it appears (signatures 42, 43, 46 and 47). The shorter forms 40,
// 41, 44 and 45 leave it out, and their handler specs supply a null object in its place.
constexpr DWORD oParametreCarte = GglObjectCode(GGLN_PARAMETRE_CARTE);
// Occurs only as a result, in the two overloads of function 23.
constexpr DWORD oCoordonnee = GglObjectCode(GGLN_COORDONNEE);
// The first parameter of functions 25 to 27 and 80 to 93. It has its own code, so a gglConnexion
// doesn't match these signatures, nor does this connection match those of the other services.
constexpr DWORD oSfConnexion = GglObjectCode(GGLN_SF_CONNEXION);
// Not to be confused with oAdWCiblageGeo below: the two come from different type numbers. This one
// ends signatures 66 and 69, the other ends 82, 83 and 84.
constexpr DWORD oAdWGeoCiblage = GglObjectCode(GGLN_ADW_GEOCIBLAGE);
constexpr DWORD oAdWGroupeMotCle = GglObjectCode(GGLN_ADW_GROUPE_MOTCLE);
constexpr DWORD oAdWCollection = GglObjectCode(GGLN_ADW_COLLECTION);
constexpr DWORD oAdWRequeteRapport = GglObjectCode(GGLN_ADW_REQUETE_RAPPORT);
constexpr DWORD oAdWCiblageGeo = GglObjectCode(GGLN_ADW_CIBLAGE_GEO);
constexpr DWORD oAdWCiblageDemo = GglObjectCode(GGLN_ADW_CIBLAGE_DEMO);
// Shared by the query (97, 98) and by its continuation (104), so a program handles the first and
// the following results with the same type.
constexpr DWORD oSfResRequete = GglObjectCode(GGLN_SF_RES_REQUETE);
// The deleted and the modified search have the same parameters (signatures 101 and 103) but
// separate result types, which is why they need two lists.
constexpr DWORD oSfResRechSupprime = GglObjectCode(GGLN_SF_RES_RECH_SUPPRIME);
constexpr DWORD oSfResRechModifie = GglObjectCode(GGLN_SF_RES_RECH_MODIFIE);
constexpr DWORD oSfResRecherche = GglObjectCode(GGLN_SF_RES_RECHERCHE);

/* The signatures: the result code (0 for none), the parameter codes, 0. */
const DWORD gadwSig0[] = {Y, oConnexion, 0};
// Shared by functions 1, 8, 10, 19 and 79, so changing it changes all five. What happens to the
// integer is decided by each handler spec: function 10 widens it, functions 8 and 19 add two null
// wide texts after it, and functions 1 and 79 take it as it is. The lists are named by pointer in
// the specs and in the overload rows, so they must exist for the whole life of the library.
const DWORD gadwSig1[] = {Y, oConnexion, I, 0};
// The smallest complete form: result, connection, end. The connection counts as a parameter in the
// overload row (0x101) but not in the handler spec, which gives 0 for this function. The spec and
// the row each point to the signature, and the two must name the same one.
const DWORD gadwSig2[] = {B, oConnexion, 0};
// Serves three functions with three operations: list the events (3), commit (17) and delete (18).
const DWORD gadwSig3[] = {B, oConnexion, oAgenda, 0};
// Signatures 3 to 6 are the growing forms of function 3, with 1, 2, 3 and 4 values after the
// connection. Their specs name no defaults for what was left out, unlike those of function 4, so
// the operation has to be told apart by the number of values given.
const DWORD gadwSig4[] = {B, oConnexion, oAgenda, Ds, 0};
const DWORD gadwSig5[] = {B, oConnexion, oAgenda, Ds, Ds, 0};
const DWORD gadwSig6[] = {B, oConnexion, oAgenda, Ds, Ds, W, 0};
// Used by function 4 and by function 78 with different completions. Function 4 adds the integers 1
// and 0; function 78 adds a null wide text and the integer -1.
const DWORD gadwSig7[] = {Y, oConnexion, T, 0};
// With the default 0 added, a call with a text and the integer 5 reaches GGLOP_ContactsList as
// text, 5, 0, which is what signature 9 would pass if the program wrote all three.
const DWORD gadwSig8[] = {Y, oConnexion, T, I, 0};
const DWORD gadwSig9[] = {Y, oConnexion, T, I, I, 0};
// The form without data and without the last integer; the spec supplies 1 for it. Function 75
// reaches the same rows, so a change to signatures 10 to 13 affects functions 5 and 75 alike.
const DWORD gadwSig10[] = {T8, oConnexion, I, W, 0};
// Has four parameters, like signature 12, and the first three are the same. Only the last code
// separates them: an integer leads to GGLOP_GoogleRawRequestUrl, a text to send leads to
// GGLOP_GoogleRawRequestData.
const DWORD gadwSig11[] = {T8, oConnexion, I, W, I, 0};
const DWORD gadwSig12[] = {T8, oConnexion, I, W, S, 0};
// The full form of the request with data: here the last integer comes from the program, where
// signature 12 has the spec supply 1.
const DWORD gadwSig13[] = {T8, oConnexion, I, W, S, I, 0};
// Takes a wide text where signature 7 takes a counted one. Functions 6 and 76 share its single
// overload row.
const DWORD gadwSig14[] = {Y, oConnexion, W, 0};
// Functions 7 and 77 share its overload row. It has three parameters, the connection included,
// hence 0x103 there.
const DWORD gadwSig15[] = {B, oConnexion, oAgenda, W, 0};
// GGLOP_DocsListFolder works on an integer and two wide texts. This form gives the first two and
// the spec adds one null text; signature 1 leaves two to add and signature 0 all three.
const DWORD gadwSig16[] = {Y, oConnexion, I, W, 0};
const DWORD gadwSig17[] = {Y, oConnexion, I, W, W, 0};
// TB accepts either a text or a buffer in one parameter, so no separate overload is needed for
// each. This form goes to GGLOP_DocsUploadFile.
const DWORD gadwSig18[] = {B, oConnexion, TB, 0};
// The two added texts change the operation to GGLOP_DocsUpload. They are declared as counted
// texts, and the spec carries GGLSPEC_TEXT_AS_WIDE for them; with W here instead, the signature
// and that flag would no longer belong together.
const DWORD gadwSig19[] = {B, oConnexion, TB, T, T, 0};
const DWORD gadwSig20[] = {B, oConnexion, oAlbum, I, 0};
const DWORD gadwSig21[] = {oAdWCampagne, oAdWConnexion, T, 0};
const DWORD gadwSig22[] = {Y, oAdWConnexion, TL, Ds, Ds, 0};
const DWORD gadwSig23[] = {B, oAdWConnexion, T, 0};
// Shared by functions 15, 22, 30, 31 and 70.
const DWORD gadwSig24[] = {Y, oAdWConnexion, TL, 0};
// Starts with 0 because the function returns nothing. Whoever walks a signature must therefore
// take the first word as the result before looking for the closing 0; a search from the very start
// would find an empty list here. The parameters are three: connection, text, boolean.
const DWORD gadwSig25[] = {0, oAdWConnexion, T, B, 0};
// Function 17 has nine overloads with two parameters, all marked 0x102, and function 18 has six.
// Only the code of the second parameter tells them apart, so each kind of object needs its own
// list.
const DWORD gadwSig26[] = {B, oConnexion, oContact, 0};
const DWORD gadwSig27[] = {B, oAdWConnexion, oAdWCampagne, 0};
const DWORD gadwSig28[] = {B, oConnexion, oGroupeContact, 0};
const DWORD gadwSig29[] = {B, oAdWConnexion, Y, 0};
const DWORD gadwSig30[] = {B, oAdWConnexion, oAdWInfoCompte, 0};
const DWORD gadwSig31[] = {B, oAdWConnexion, T, oAdWGroupeAnnonce, 0};
const DWORD gadwSig32[] = {B, oAdWConnexion, oAdWGroupeAnnonce, 0};
// Shared by functions 17, 42 and 72.
const DWORD gadwSig33[] = {B, oAdWConnexion, T, Y, 0};
const DWORD gadwSig34[] = {B, oConnexion, oAlbum, 0};
const DWORD gadwSig35[] = {B, oConnexion, oPhoto, 0};
// The first overload row of function 18, ahead of the six that have a handler.
const DWORD gadwSig36[] = {B, oAdWConnexion, T, TL, 0};
// Used for deletion only: function 17 has no overload that takes a document.
const DWORD gadwSig37[] = {B, oConnexion, oDocument, 0};
// Equal to signature 16 except for the machine bit on the text. Merging the two would change what
// function 19 or function 8 declares to the machine.
const DWORD gadwSig38[] = {Y, oConnexion, I, Ws, 0};
const DWORD gadwSig39[] = {Y, oConnexion, I, Ws, Ws, 0};
// The first list without a connection: the parameters start right after the result, the row says
// 0x5 and not 0x105, and the handler is nGglFreeHandler. The spec adds the wide text roadmap and a
// null object, so five given values become the seven of signature 42.
const DWORD gadwSig40[] = {U, R, R, I, I, I, 0};
// The map type is given, and only the object is left to the spec. It has six parameters, as
// signature 44 has, but starts with a real where that one starts with a wide text.
const DWORD gadwSig41[] = {U, R, R, I, I, I, W, 0};
const DWORD gadwSig42[] = {U, R, R, I, I, I, W, oParametreCarte, 0};
// Leaves out the two reals and one integer of signature 42 and goes to a separate operation,
// GGLOP_StaticMapGetImageAutoNoKey. Its map type and object have no defaults, so both must be
// given.
const DWORD gadwSig43[] = {U, I, I, W, oParametreCarte, 0};
// Signatures 44 to 47 repeat 40 to 43 with one wide text in front, and they lead to the operations
// whose names lack NoKey. The defaults are the same as in the first four.
const DWORD gadwSig44[] = {U, W, R, R, I, I, I, 0};
const DWORD gadwSig45[] = {U, W, R, R, I, I, I, W, 0};
// The longest list: eight parameters, ten words with the result and the closing 0. It needs no
// defaults.
const DWORD gadwSig46[] = {U, W, R, R, I, I, I, W, oParametreCarte, 0};
// Five parameters, the same count as signature 40; the machine can't choose by number and needs
// the codes, W, I, I, W, object against R, R, I, I, I.
const DWORD gadwSig47[] = {U, W, I, I, W, oParametreCarte, 0};
// No title is given here; the spec adds a null default of the text code, and the call goes to the
// same operation as signature 49.
const DWORD gadwSig48[] = {oAgenda, oConnexion, 0};
const DWORD gadwSig49[] = {oAgenda, oConnexion, T, 0};
const DWORD gadwSig50[] = {oAgenda, oConnexion, T, Ds, 0};
// Both dates are present, and the spec adds a null wide text for the last value, which signature
// 52 lets the program give.
const DWORD gadwSig51[] = {oAgenda, oConnexion, T, Ds, Ds, 0};
const DWORD gadwSig52[] = {oAgenda, oConnexion, T, Ds, Ds, W, 0};
// Shared by functions 22, 29, 32, 35, 37 and 54. In function 29 it is the second row, after the
// longer signature 62, so the rows of a function are not always in ascending order of length.
const DWORD gadwSig53[] = {Y, oAdWConnexion, 0};
// The second text of signature 55 is not filled by a default when it is missing: the one-text form
// has an operation of its own, GGLOP_GeocodeNoKey.
const DWORD gadwSig54[] = {oCoordonnee, W, 0};
const DWORD gadwSig55[] = {oCoordonnee, W, W, 0};
const DWORD gadwSig56[] = {Y, oConnexion, oContact, 0};
// Shared by login (25) and logout (27), which differ only in the operation behind them.
const DWORD gadwSig57[] = {B, oSfConnexion, 0};
const DWORD gadwSig58[] = {Y, oSfConnexion, 0};
// Gives function 27 a second operation: without a list it logs out, with one it calls
// GGLOP_SfInvalidateSessions. The array that signature 60 takes is supplied as null.
const DWORD gadwSig59[] = {B, oSfConnexion, TL, 0};
const DWORD gadwSig60[] = {B, oSfConnexion, TL, Y, 0};
// The result code is the general one here, and the parameters are fixed; signature 107 does the
// reverse.
const DWORD gadwSig61[] = {ANYV, oAdWConnexion, T, T, 0};
const DWORD gadwSig62[] = {Y, oAdWConnexion, W, W, W, 0};
// Shared by functions 33, 41 and 71.
const DWORD gadwSig63[] = {Y, oAdWConnexion, T, TL, Ds, Ds, 0};
const DWORD gadwSig64[] = {oAdWInfoCompte, oAdWConnexion, 0};
const DWORD gadwSig65[] = {T, oAdWConnexion, 0};
// Differs from signature 69 in the third parameter only, a wide text here and a counted one there.
const DWORD gadwSig66[] = {Y, oAdWConnexion, Y, W, oAdWGeoCiblage, 0};
// Shared by functions 39, 40, 68 and 70.
const DWORD gadwSig67[] = {Y, oAdWConnexion, T, 0};
const DWORD gadwSig68[] = {Y, oAdWConnexion, T, TL, 0};
const DWORD gadwSig69[] = {Y, oAdWConnexion, Y, T, oAdWGeoCiblage, 0};
const DWORD gadwSig70[] = {L, oAdWConnexion, 0};
// The one list that uses D, the date-time code without the machine bit; the date parameters
// elsewhere are Ds.
const DWORD gadwSig71[] = {I, oAdWConnexion, W, W, D, 0};
const DWORD gadwSig72[] = {L, oAdWConnexion, Ds, Ds, 0};
const DWORD gadwSig73[] = {Y, oAdWConnexion, Ds, Ds, 0};
const DWORD gadwSig74[] = {Y, oAdWConnexion, Ds, Ds, TL, 0};
const DWORD gadwSig75[] = {L, oAdWConnexion, W, W, Ds, Ds, 0};
const DWORD gadwSig76[] = {oAdWGroupeMotCle, oAdWConnexion, W, B, TL, TL, 0};
const DWORD gadwSig77[] = {oAdWCollection, oAdWConnexion, Y, B, TL, TL, 0};
// Has no result, like signature 25, so the leading 0 is not the end of the list.
const DWORD gadwSig78[] = {0, oAdWConnexion, T, 0};
// One list for functions 55, 56 and 57.
const DWORD gadwSig79[] = {T, oAdWConnexion, T, 0};
// Signatures 80 and 81 take the same parameters and differ in the result, integer against boolean.
// The result is part of the list, so they can't be stored once.
const DWORD gadwSig80[] = {I, oAdWConnexion, oAdWRequeteRapport, 0};
const DWORD gadwSig81[] = {B, oAdWConnexion, oAdWRequeteRapport, 0};
const DWORD gadwSig82[] = {Y, oAdWConnexion, W, oAdWCiblageGeo, 0};
const DWORD gadwSig83[] = {Y, oAdWConnexion, oAdWCiblageDemo, oAdWCiblageGeo, 0};
const DWORD gadwSig84[] = {Y, oAdWConnexion, TL, oAdWCiblageGeo, 0};
const DWORD gadwSig85[] = {T, oAdWConnexion, Y, 0};
// One list for functions 65, 66 and 67.
const DWORD gadwSig86[] = {Y, oAdWConnexion, Y, 0};
const DWORD gadwSig87[] = {oAdWGroupeAnnonce, oAdWConnexion, T, 0};
// The spec adds a zero of the large code; signature 89 takes an ordinary integer from the program
// and widens it, so both forms hand the operation the same kind of value.
const DWORD gadwSig88[] = {oAlbum, oConnexion, T, 0};
const DWORD gadwSig89[] = {oAlbum, oConnexion, T, I, 0};
const DWORD gadwSig90[] = {B, oConnexion, oPhoto, I, 0};
// Opens function 78, which has two operations: a wide text alone lists a user's photos, a counted
// text (signatures 7, 93 and 94) lists those of an album. The default count differs too, 0 here
// and -1 there.
const DWORD gadwSig91[] = {Y, oConnexion, Ws, 0};
const DWORD gadwSig92[] = {Y, oConnexion, Ws, Is, 0};
const DWORD gadwSig93[] = {Y, oConnexion, T, Ws, 0};
// All three values of GGLOP_PicasaListAlbumPhotos are given. The last integer has the machine bit,
// unlike the one in signature 96.
const DWORD gadwSig94[] = {Y, oConnexion, T, Ws, Is, 0};
// Two texts select the comments of one photo. Without texts, function 79 uses signatures 0 and 1
// and goes to GGLOP_PicasaListUserComments.
const DWORD gadwSig95[] = {Y, oConnexion, Ws, Ws, 0};
const DWORD gadwSig96[] = {Y, oConnexion, Ws, Ws, I, 0};
// The spec adds a false boolean, the value that signature 98 lets the program choose.
const DWORD gadwSig97[] = {oSfResRequete, oSfConnexion, W, 0};
const DWORD gadwSig98[] = {oSfResRequete, oSfConnexion, W, B, 0};
// Shared by functions 81, 85, 88, 89 and 90: all take an array and return one, and the operation
// in the spec makes the difference.
const DWORD gadwSig99[] = {Y, oSfConnexion, Y, 0};
// Shared by functions 82, 83 and 92.
const DWORD gadwSig100[] = {Y, oSfConnexion, TL, 0};
const DWORD gadwSig101[] = {oSfResRechSupprime, oSfConnexion, W, Ds, Ds, 0};
// The second overload of function 85. The integer and the wide text added to the array lead to
// GGLOP_SfUpsert, where signature 99 leads to GGLOP_SfUpdate.
const DWORD gadwSig102[] = {Y, oSfConnexion, Y, I, W, 0};
const DWORD gadwSig103[] = {oSfResRechModifie, oSfConnexion, W, Ds, Ds, 0};
// Takes a counted text where the first query (97) takes a wide one, so the two lists stay separate
// although the result is the same.
const DWORD gadwSig104[] = {oSfResRequete, oSfConnexion, T, 0};
const DWORD gadwSig105[] = {Y, oSfConnexion, W, W, TL, 0};
const DWORD gadwSig106[] = {oSfResRecherche, oSfConnexion, W, 0};
// Works without a connection and takes a value of any code, so the declared type gives no
// protection: the operation itself has to find out whether it was handed a bound object.
const DWORD gadwSig107[] = {T8, ANYV, 0};
// The text is read with GGLSPEC_TEXT_AS_WIDE, as in signature 19.
const DWORD gadwSig108[] = {B, oConnexion, oDocument, T, 0};

} // namespace

/* Per handled overload: function, operation, signature, parameters the program passes (after
 * the connection), the defaults of the omitted ones, and how parameters are read. */
const STGglHandlerSpec gastGglHandlerSpecs[GGL_HANDLER_ROWS] = {
    {1, GGLOP_CalendarListCalendars, gadwSig0, true, 0, 0, 1, {{GGLDEF_INTEGER, 0, nullptr}}},
    {1, GGLOP_CalendarListCalendars, gadwSig1, true, 1, 0, 0, {}},
    {2, GGLOP_GoogleConnecte, gadwSig2, true, 0, 0, 0, {}},
    {3, GGLOP_CalendarListEvents, gadwSig3, true, 1, 0, 0, {}},
    {3, GGLOP_CalendarListEvents, gadwSig4, true, 2, 0, 0, {}},
    {3, GGLOP_CalendarListEvents, gadwSig5, true, 3, 0, 0, {}},
    {3, GGLOP_CalendarListEvents, gadwSig6, true, 4, 0, 0, {}},
    {4, GGLOP_ContactsListNoGroup, gadwSig0, true, 0, 0, 0, {}},
    {4, GGLOP_ContactsList, gadwSig7, true, 1, 0, 2, {{GGLDEF_INTEGER, 1, nullptr}, {GGLDEF_INTEGER, 0, nullptr}}},
    {4, GGLOP_ContactsList, gadwSig8, true, 2, 0, 1, {{GGLDEF_INTEGER, 0, nullptr}}},
    {4, GGLOP_ContactsList, gadwSig9, true, 3, 0, 0, {}},
    {5, GGLOP_GoogleRawRequestUrl, gadwSig10, true, 2, 0, 1, {{GGLDEF_INTEGER, 1, nullptr}}},
    {5, GGLOP_GoogleRawRequestUrl, gadwSig11, true, 3, 0, 0, {}},
    {5, GGLOP_GoogleRawRequestData, gadwSig12, true, 3, 0, 1, {{GGLDEF_INTEGER, 1, nullptr}}},
    {5, GGLOP_GoogleRawRequestData, gadwSig13, true, 4, 0, 0, {}},
    {6, GGLOP_ContactsQuery, gadwSig14, true, 1, 0, 0, {}},
    {7, GGLOP_CalendarQueryEvents, gadwSig15, true, 2, 0, 0, {}},
    {8, GGLOP_DocsListFolder, gadwSig0, true, 0, 0, 3, {{GGLDEF_INTEGER, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}}},
    {8, GGLOP_DocsListFolder, gadwSig1, true, 1, 0, 2, {{GGLDEF_WIDE, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}}},
    {8, GGLOP_DocsListFolder, gadwSig16, true, 2, 0, 1, {{GGLDEF_WIDE, 0, nullptr}}},
    {8, GGLOP_DocsListFolder, gadwSig17, true, 3, 0, 0, {}},
    {9, GGLOP_DocsUploadFile, gadwSig18, true, 1, 0, 0, {}},
    {9, GGLOP_DocsUpload, gadwSig19, true, 3, GGLSPEC_TEXT_AS_WIDE, 0, {}},
    {10, GGLOP_PicasaListAlbums, gadwSig0, true, 0, 0, 1, {{GGLDEF_LARGE, 0, nullptr}}},
    {10, GGLOP_PicasaListAlbums, gadwSig1, true, 1, GGLSPEC_WIDEN_INTEGERS, 0, {}},
    {11, GGLOP_PicasaLoadAlbumDetails, gadwSig20, true, 2, GGLSPEC_WIDEN_INTEGERS, 0, {}},
    {17, GGLOP_CalendarCommit, gadwSig3, true, 1, 0, 0, {}},
    {17, GGLOP_ContactsSaveContact, gadwSig26, true, 1, 0, 0, {}},
    {17, GGLOP_ContactsCommitGroup, gadwSig28, true, 1, 0, 0, {}},
    {17, GGLOP_PicasaCommitAlbum, gadwSig34, true, 1, 0, 0, {}},
    {17, GGLOP_PicasaAddPhoto, gadwSig35, true, 1, 0, 0, {}},
    {18, GGLOP_CalendarDelete, gadwSig3, true, 1, 0, 0, {}},
    {18, GGLOP_ContactsDeleteContact, gadwSig26, true, 1, 0, 0, {}},
    {18, GGLOP_ContactsDeleteGroup, gadwSig28, true, 1, 0, 0, {}},
    {18, GGLOP_DocsDeleteDocument, gadwSig37, true, 1, 0, 0, {}},
    {18, GGLOP_PicasaDeleteAlbum, gadwSig34, true, 1, 0, 0, {}},
    {18, GGLOP_PicasaDeletePhoto, gadwSig35, true, 1, 0, 0, {}},
    {19, GGLOP_PicasaListUserTags, gadwSig0, true, 0, 0, 3, {{GGLDEF_INTEGER, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}}},
    {19, GGLOP_PicasaListUserTags, gadwSig1, true, 1, 0, 2, {{GGLDEF_WIDE, 0, nullptr}, {GGLDEF_WIDE, 0, nullptr}}},
    {19, GGLOP_PicasaListUserTags, gadwSig38, true, 2, 0, 1, {{GGLDEF_WIDE, 0, nullptr}}},
    {19, GGLOP_PicasaListUserTags, gadwSig39, true, 3, 0, 0, {}},
    {20, GGLOP_StaticMapGetImageNoKey, gadwSig40, false, 5, 0, 2, {{GGLDEF_WIDE, 0, u"roadmap"}, {GGLDEF_OBJECT, 0, nullptr}}},
    {20, GGLOP_StaticMapGetImageNoKey, gadwSig41, false, 6, 0, 1, {{GGLDEF_OBJECT, 0, nullptr}}},
    {20, GGLOP_StaticMapGetImageNoKey, gadwSig42, false, 7, 0, 0, {}},
    {20, GGLOP_StaticMapGetImageAutoNoKey, gadwSig43, false, 4, 0, 0, {}},
    {20, GGLOP_StaticMapGetImage, gadwSig44, false, 6, 0, 2, {{GGLDEF_WIDE, 0, u"roadmap"}, {GGLDEF_OBJECT, 0, nullptr}}},
    {20, GGLOP_StaticMapGetImage, gadwSig45, false, 7, 0, 1, {{GGLDEF_OBJECT, 0, nullptr}}},
    {20, GGLOP_StaticMapGetImage, gadwSig46, false, 8, 0, 0, {}},
    {20, GGLOP_StaticMapGetImageAuto, gadwSig47, false, 5, 0, 0, {}},
    {21, GGLOP_CalendarGetByTitle, gadwSig48, true, 0, 0, 1, {{GGLDEF_TEXT, 0, nullptr}}},
    {21, GGLOP_CalendarGetByTitle, gadwSig49, true, 1, 0, 0, {}},
    {21, GGLOP_CalendarGetByTitle, gadwSig50, true, 2, 0, 0, {}},
    {21, GGLOP_CalendarGetByTitle, gadwSig51, true, 3, 0, 1, {{GGLDEF_WIDE, 0, nullptr}}},
    {21, GGLOP_CalendarGetByTitle, gadwSig52, true, 4, 0, 0, {}},
    {23, GGLOP_GeocodeNoKey, gadwSig54, false, 1, 0, 0, {}},
    {23, GGLOP_Geocode, gadwSig55, false, 2, 0, 0, {}},
    {24, GGLOP_ContactsListAllGroups, gadwSig0, true, 0, 0, 0, {}},
    {24, GGLOP_ContactsListGroups, gadwSig56, true, 1, 0, 0, {}},
    {25, GGLOP_SfLogin, gadwSig57, true, 0, 0, 0, {}},
    {26, GGLOP_SfProduitArray, gadwSig58, true, 0, 0, 0, {}},
    {27, GGLOP_SfLogout, gadwSig57, true, 0, 0, 0, {}},
    {27, GGLOP_SfInvalidateSessions, gadwSig59, true, 1, 0, 1, {{GGLDEF_ARRAY, 0, nullptr}}},
    {27, GGLOP_SfInvalidateSessions, gadwSig60, true, 2, 0, 0, {}},
    {73, GGLOP_PicasaGetAlbum, gadwSig88, true, 1, 0, 1, {{GGLDEF_LARGE, 0, nullptr}}},
    {73, GGLOP_PicasaGetAlbum, gadwSig89, true, 2, GGLSPEC_WIDEN_INTEGERS, 0, {}},
    {74, GGLOP_PicasaLoadPhotoDetails, gadwSig90, true, 2, GGLSPEC_WIDEN_INTEGERS, 0, {}},
    {78, GGLOP_PicasaListUserPhotos, gadwSig91, true, 1, 0, 1, {{GGLDEF_INTEGER, 0, nullptr}}},
    {78, GGLOP_PicasaListUserPhotos, gadwSig92, true, 2, 0, 0, {}},
    {78, GGLOP_PicasaListAlbumPhotos, gadwSig7, true, 1, 0, 2, {{GGLDEF_WIDE, 0, nullptr}, {GGLDEF_INTEGER, -1, nullptr}}},
    {78, GGLOP_PicasaListAlbumPhotos, gadwSig93, true, 2, 0, 1, {{GGLDEF_INTEGER, -1, nullptr}}},
    {78, GGLOP_PicasaListAlbumPhotos, gadwSig94, true, 3, 0, 0, {}},
    {79, GGLOP_PicasaListUserComments, gadwSig0, true, 0, 0, 1, {{GGLDEF_INTEGER, 0, nullptr}}},
    {79, GGLOP_PicasaListUserComments, gadwSig1, true, 1, 0, 0, {}},
    {79, GGLOP_PicasaListPhotoComments, gadwSig95, true, 2, 0, 1, {{GGLDEF_INTEGER, 0, nullptr}}},
    {79, GGLOP_PicasaListPhotoComments, gadwSig96, true, 3, 0, 0, {}},
    {80, GGLOP_SfQuery, gadwSig97, true, 1, 0, 1, {{GGLDEF_BOOLEAN, 0, nullptr}}},
    {80, GGLOP_SfQuery, gadwSig98, true, 2, 0, 0, {}},
    {81, GGLOP_SfCreate, gadwSig99, true, 1, 0, 0, {}},
    {82, GGLOP_SfDelete, gadwSig100, true, 1, 0, 0, {}},
    {83, GGLOP_SfEmptyRecycleBin, gadwSig100, true, 1, 0, 0, {}},
    {84, GGLOP_SfGetDeleted, gadwSig101, true, 3, 0, 0, {}},
    {85, GGLOP_SfUpdate, gadwSig99, true, 1, 0, 0, {}},
    {85, GGLOP_SfUpsert, gadwSig102, true, 3, 0, 0, {}},
    {86, GGLOP_SfGetUpdated, gadwSig103, true, 3, 0, 0, {}},
    {87, GGLOP_SfQueryMore, gadwSig104, true, 1, 0, 0, {}},
    {88, GGLOP_SfConvertLead, gadwSig99, true, 1, 0, 0, {}},
    {89, GGLOP_SfMerge, gadwSig99, true, 1, 0, 0, {}},
    {90, GGLOP_SfProcess, gadwSig99, true, 1, 0, 0, {}},
    {91, GGLOP_SfRetrieve, gadwSig105, true, 3, 0, 0, {}},
    {92, GGLOP_SfUndelete, gadwSig100, true, 1, 0, 0, {}},
    {93, GGLOP_SfSearch, gadwSig106, true, 1, 0, 0, {}},
    {94, GGLOP_BoundObjectToXmlText, gadwSig107, false, 1, 0, 0, {}},
    {95, GGLOP_DocsExport, gadwSig108, true, 2, GGLSPEC_TEXT_AS_WIDE, 0, {}},
};

// The number in angle brackets is the position in gastGglHandlerSpecs, not in this table: 93 rows
// have a handler (0 to 92) and 63 have null. A spec inserted in the middle shifts the number of
// each later one. In the last word the low byte counts the parameters, connection included, and
// 0x100 is set where the first one is a connection: signature 40 gives 0x5, signature 6 gives
// 0x105. The cast accepts any function, so the compiler doesn't notice a free handler in a row
// that has a connection.
const STOverloadRow gastGglFunctionDef[GGL_OVERLOAD_ROWS] = {
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<0>), {0, 0, 0}, gadwSig0, 0x101}, /* 1 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<1>), {0, 0, 0}, gadwSig1, 0x102}, /* 1 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<2>), {0, 0, 0}, gadwSig2, 0x101}, /* 2 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<3>), {0, 0, 0}, gadwSig3, 0x102}, /* 3 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<4>), {0, 0, 0}, gadwSig4, 0x103}, /* 3 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<5>), {0, 0, 0}, gadwSig5, 0x104}, /* 3 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<6>), {0, 0, 0}, gadwSig6, 0x105}, /* 3 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<7>), {0, 0, 0}, gadwSig0, 0x101}, /* 4 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<8>), {0, 0, 0}, gadwSig7, 0x102}, /* 4 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<9>), {0, 0, 0}, gadwSig8, 0x103}, /* 4 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<10>), {0, 0, 0}, gadwSig9, 0x104}, /* 4 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<11>), {0, 0, 0}, gadwSig10, 0x103}, /* 5 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<12>), {0, 0, 0}, gadwSig11, 0x104}, /* 5 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<13>), {0, 0, 0}, gadwSig12, 0x104}, /* 5 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<14>), {0, 0, 0}, gadwSig13, 0x105}, /* 5 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<15>), {0, 0, 0}, gadwSig14, 0x102}, /* 6 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<16>), {0, 0, 0}, gadwSig15, 0x103}, /* 7 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<17>), {0, 0, 0}, gadwSig0, 0x101}, /* 8 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<18>), {0, 0, 0}, gadwSig1, 0x102}, /* 8 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<19>), {0, 0, 0}, gadwSig16, 0x103}, /* 8 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<20>), {0, 0, 0}, gadwSig17, 0x104}, /* 8 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<21>), {0, 0, 0}, gadwSig18, 0x102}, /* 9 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<22>), {0, 0, 0}, gadwSig19, 0x104}, /* 9 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<23>), {0, 0, 0}, gadwSig0, 0x101}, /* 10 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<24>), {0, 0, 0}, gadwSig1, 0x102}, /* 10 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<25>), {0, 0, 0}, gadwSig20, 0x103}, /* 11 */
    {nullptr, {0, 0, 0}, gadwSig21, 0x102}, /* 12 */
    {nullptr, {0, 0, 0}, gadwSig22, 0x104}, /* 13 */
    {nullptr, {0, 0, 0}, gadwSig23, 0x102}, /* 14 */
    {nullptr, {0, 0, 0}, gadwSig24, 0x102}, /* 15 */
    {nullptr, {0, 0, 0}, gadwSig25, 0x103}, /* 16 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<26>), {0, 0, 0}, gadwSig3, 0x102}, /* 17 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<27>), {0, 0, 0}, gadwSig26, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig27, 0x102}, /* 17 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<28>), {0, 0, 0}, gadwSig28, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig29, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig30, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig31, 0x103}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig32, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig33, 0x103}, /* 17 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<29>), {0, 0, 0}, gadwSig34, 0x102}, /* 17 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<30>), {0, 0, 0}, gadwSig35, 0x102}, /* 17 */
    {nullptr, {0, 0, 0}, gadwSig36, 0x103}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<31>), {0, 0, 0}, gadwSig3, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<32>), {0, 0, 0}, gadwSig26, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<33>), {0, 0, 0}, gadwSig28, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<34>), {0, 0, 0}, gadwSig37, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<35>), {0, 0, 0}, gadwSig34, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<36>), {0, 0, 0}, gadwSig35, 0x102}, /* 18 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<37>), {0, 0, 0}, gadwSig0, 0x101}, /* 19 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<38>), {0, 0, 0}, gadwSig1, 0x102}, /* 19 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<39>), {0, 0, 0}, gadwSig38, 0x103}, /* 19 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<40>), {0, 0, 0}, gadwSig39, 0x104}, /* 19 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<41>), {0, 0, 0}, gadwSig40, 0x5}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<42>), {0, 0, 0}, gadwSig41, 0x6}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<43>), {0, 0, 0}, gadwSig42, 0x7}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<44>), {0, 0, 0}, gadwSig43, 0x4}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<45>), {0, 0, 0}, gadwSig44, 0x6}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<46>), {0, 0, 0}, gadwSig45, 0x7}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<47>), {0, 0, 0}, gadwSig46, 0x8}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<48>), {0, 0, 0}, gadwSig47, 0x5}, /* 20 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<49>), {0, 0, 0}, gadwSig48, 0x101}, /* 21 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<50>), {0, 0, 0}, gadwSig49, 0x102}, /* 21 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<51>), {0, 0, 0}, gadwSig50, 0x103}, /* 21 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<52>), {0, 0, 0}, gadwSig51, 0x104}, /* 21 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<53>), {0, 0, 0}, gadwSig52, 0x105}, /* 21 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 22 */
    {nullptr, {0, 0, 0}, gadwSig24, 0x102}, /* 22 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<54>), {0, 0, 0}, gadwSig54, 0x1}, /* 23 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<55>), {0, 0, 0}, gadwSig55, 0x2}, /* 23 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<56>), {0, 0, 0}, gadwSig0, 0x101}, /* 24 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<57>), {0, 0, 0}, gadwSig56, 0x102}, /* 24 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<58>), {0, 0, 0}, gadwSig57, 0x101}, /* 25 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<59>), {0, 0, 0}, gadwSig58, 0x101}, /* 26 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<60>), {0, 0, 0}, gadwSig57, 0x101}, /* 27 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<61>), {0, 0, 0}, gadwSig59, 0x102}, /* 27 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<62>), {0, 0, 0}, gadwSig60, 0x103}, /* 27 */
    {nullptr, {0, 0, 0}, gadwSig61, 0x103}, /* 28 */
    {nullptr, {0, 0, 0}, gadwSig62, 0x104}, /* 29 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 29 */
    {nullptr, {0, 0, 0}, gadwSig24, 0x102}, /* 30 */
    {nullptr, {0, 0, 0}, gadwSig24, 0x102}, /* 31 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 32 */
    {nullptr, {0, 0, 0}, gadwSig63, 0x105}, /* 33 */
    {nullptr, {0, 0, 0}, gadwSig64, 0x101}, /* 34 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 35 */
    {nullptr, {0, 0, 0}, gadwSig65, 0x101}, /* 36 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 37 */
    {nullptr, {0, 0, 0}, gadwSig66, 0x104}, /* 38 */
    {nullptr, {0, 0, 0}, gadwSig67, 0x102}, /* 39 */
    {nullptr, {0, 0, 0}, gadwSig68, 0x103}, /* 39 */
    {nullptr, {0, 0, 0}, gadwSig67, 0x102}, /* 40 */
    {nullptr, {0, 0, 0}, gadwSig63, 0x105}, /* 41 */
    {nullptr, {0, 0, 0}, gadwSig33, 0x103}, /* 42 */
    {nullptr, {0, 0, 0}, gadwSig69, 0x104}, /* 43 */
    {nullptr, {0, 0, 0}, gadwSig70, 0x101}, /* 44 */
    {nullptr, {0, 0, 0}, gadwSig71, 0x104}, /* 45 */
    {nullptr, {0, 0, 0}, gadwSig72, 0x103}, /* 46 */
    {nullptr, {0, 0, 0}, gadwSig72, 0x103}, /* 47 */
    {nullptr, {0, 0, 0}, gadwSig73, 0x103}, /* 48 */
    {nullptr, {0, 0, 0}, gadwSig74, 0x104}, /* 48 */
    {nullptr, {0, 0, 0}, gadwSig75, 0x105}, /* 49 */
    {nullptr, {0, 0, 0}, gadwSig70, 0x101}, /* 50 */
    {nullptr, {0, 0, 0}, gadwSig76, 0x105}, /* 51 */
    {nullptr, {0, 0, 0}, gadwSig77, 0x105}, /* 52 */
    {nullptr, {0, 0, 0}, gadwSig78, 0x102}, /* 53 */
    {nullptr, {0, 0, 0}, gadwSig53, 0x101}, /* 54 */
    {nullptr, {0, 0, 0}, gadwSig79, 0x102}, /* 55 */
    {nullptr, {0, 0, 0}, gadwSig79, 0x102}, /* 56 */
    {nullptr, {0, 0, 0}, gadwSig79, 0x102}, /* 57 */
    {nullptr, {0, 0, 0}, gadwSig80, 0x102}, /* 58 */
    {nullptr, {0, 0, 0}, gadwSig81, 0x102}, /* 59 */
    {nullptr, {0, 0, 0}, gadwSig82, 0x103}, /* 60 */
    {nullptr, {0, 0, 0}, gadwSig83, 0x103}, /* 61 */
    {nullptr, {0, 0, 0}, gadwSig84, 0x103}, /* 62 */
    {nullptr, {0, 0, 0}, gadwSig84, 0x103}, /* 63 */
    {nullptr, {0, 0, 0}, gadwSig85, 0x102}, /* 64 */
    {nullptr, {0, 0, 0}, gadwSig86, 0x102}, /* 65 */
    {nullptr, {0, 0, 0}, gadwSig86, 0x102}, /* 66 */
    {nullptr, {0, 0, 0}, gadwSig86, 0x102}, /* 67 */
    {nullptr, {0, 0, 0}, gadwSig67, 0x102}, /* 68 */
    {nullptr, {0, 0, 0}, gadwSig87, 0x102}, /* 69 */
    {nullptr, {0, 0, 0}, gadwSig24, 0x102}, /* 70 */
    {nullptr, {0, 0, 0}, gadwSig67, 0x102}, /* 70 */
    {nullptr, {0, 0, 0}, gadwSig63, 0x105}, /* 71 */
    {nullptr, {0, 0, 0}, gadwSig33, 0x103}, /* 72 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<63>), {0, 0, 0}, gadwSig88, 0x102}, /* 73 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<64>), {0, 0, 0}, gadwSig89, 0x103}, /* 73 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<65>), {0, 0, 0}, gadwSig90, 0x103}, /* 74 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<66>), {0, 0, 0}, gadwSig91, 0x102}, /* 78 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<67>), {0, 0, 0}, gadwSig92, 0x103}, /* 78 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<68>), {0, 0, 0}, gadwSig7, 0x102}, /* 78 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<69>), {0, 0, 0}, gadwSig93, 0x103}, /* 78 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<70>), {0, 0, 0}, gadwSig94, 0x104}, /* 78 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<71>), {0, 0, 0}, gadwSig0, 0x101}, /* 79 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<72>), {0, 0, 0}, gadwSig1, 0x102}, /* 79 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<73>), {0, 0, 0}, gadwSig95, 0x103}, /* 79 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<74>), {0, 0, 0}, gadwSig96, 0x104}, /* 79 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<75>), {0, 0, 0}, gadwSig97, 0x102}, /* 80 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<76>), {0, 0, 0}, gadwSig98, 0x103}, /* 80 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<77>), {0, 0, 0}, gadwSig99, 0x102}, /* 81 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<78>), {0, 0, 0}, gadwSig100, 0x102}, /* 82 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<79>), {0, 0, 0}, gadwSig100, 0x102}, /* 83 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<80>), {0, 0, 0}, gadwSig101, 0x104}, /* 84 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<81>), {0, 0, 0}, gadwSig99, 0x102}, /* 85 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<82>), {0, 0, 0}, gadwSig102, 0x104}, /* 85 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<83>), {0, 0, 0}, gadwSig103, 0x104}, /* 86 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<84>), {0, 0, 0}, gadwSig104, 0x102}, /* 87 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<85>), {0, 0, 0}, gadwSig99, 0x102}, /* 88 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<86>), {0, 0, 0}, gadwSig99, 0x102}, /* 89 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<87>), {0, 0, 0}, gadwSig99, 0x102}, /* 90 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<88>), {0, 0, 0}, gadwSig105, 0x104}, /* 91 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<89>), {0, 0, 0}, gadwSig100, 0x102}, /* 92 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<90>), {0, 0, 0}, gadwSig106, 0x102}, /* 93 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglFreeHandler<91>), {0, 0, 0}, gadwSig107, 0x1}, /* 94 */
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(nGglObjectHandler<92>), {0, 0, 0}, gadwSig108, 0x103}, /* 95 */
};

// The fifth value holds the number of overloads in its top byte and, as a rule, the function
// number less one in its low half: function 17 has 0x0B3C0010, so 11 rows, 31 to 41, and 0x10 =
// 16. A new overload row means raising this count and moving the pointers of all later functions.
// Functions 75, 76 and 77 have no rows of their own: they point back to those of 5, 6 and 7 and
// repeat their low halves 4, 5 and 6, so function 78 continues at row 129, right after function
// 74.
const STFunctionListRow gastGglFunctionList[GGL_FUNCTION_ROWS] = {
    {1, {0, 0, 0}, 0xC3228400, 1, 0x023C0000, &gastGglFunctionDef[0]},
    {2, {0, 0, 0}, 0xC3228400, 1, 0x013C0001, &gastGglFunctionDef[2]},
    {3, {0, 0, 0}, 0xC3228400, 1, 0x043C0002, &gastGglFunctionDef[3]},
    {4, {0, 0, 0}, 0xC3228400, 1, 0x043C0003, &gastGglFunctionDef[7]},
    {5, {0, 0, 0}, 0xC3228400, 1, 0x043C0004, &gastGglFunctionDef[11]},
    {6, {0, 0, 0}, 0xC3228400, 1, 0x013C0005, &gastGglFunctionDef[15]},
    {7, {0, 0, 0}, 0xC3228400, 1, 0x013C0006, &gastGglFunctionDef[16]},
    {8, {0, 0, 0}, 0xC3228400, 1, 0x043C0007, &gastGglFunctionDef[17]},
    {9, {0, 0, 0}, 0xC3228400, 1, 0x023C0008, &gastGglFunctionDef[21]},
    {10, {0, 0, 0}, 0xC3228400, 1, 0x023C0009, &gastGglFunctionDef[23]},
    {11, {0, 0, 0}, 0xC3228400, 1, 0x013C000A, &gastGglFunctionDef[25]},
    {12, {0, 0, 0}, 0xC3228482, 1, 0x013C000B, &gastGglFunctionDef[26]},
    {13, {0, 0, 0}, 0xC3228482, 1, 0x013C000C, &gastGglFunctionDef[27]},
    {14, {0, 0, 0}, 0xC3228482, 1, 0x013C000D, &gastGglFunctionDef[28]},
    {15, {0, 0, 0}, 0xC3228482, 1, 0x013C000E, &gastGglFunctionDef[29]},
    {16, {0, 0, 0}, 0xC3228482, 1, 0x013C000F, &gastGglFunctionDef[30]},
    {17, {0, 0, 0}, 0xC3228400, 1, 0x0B3C0010, &gastGglFunctionDef[31]},
    {18, {0, 0, 0}, 0xC3228400, 1, 0x073C0011, &gastGglFunctionDef[42]},
    {19, {0, 0, 0}, 0xC3228400, 1, 0x043C0012, &gastGglFunctionDef[49]},
    {20, {0, 0, 0}, 0xC3228400, 1, 0x083C0013, &gastGglFunctionDef[53]},
    {21, {0, 0, 0}, 0xC3228400, 1, 0x053C0014, &gastGglFunctionDef[61]},
    {22, {0, 0, 0}, 0xC3228482, 1, 0x023C0015, &gastGglFunctionDef[66]},
    {23, {0, 0, 0}, 0xC3228400, 1, 0x023C0016, &gastGglFunctionDef[68]},
    {24, {0, 0, 0}, 0xC3228400, 1, 0x023C0017, &gastGglFunctionDef[70]},
    {25, {0, 0, 0}, 0xC3228400, 1, 0x013C0018, &gastGglFunctionDef[72]},
    {26, {0, 0, 0}, 0xC3228401, 1, 0x013C0019, &gastGglFunctionDef[73]},
    {27, {0, 0, 0}, 0xC3228400, 1, 0x033C001A, &gastGglFunctionDef[74]},
    {28, {0, 0, 0}, 0xC3228482, 1, 0x013C001B, &gastGglFunctionDef[77]},
    {29, {0, 0, 0}, 0xC3228482, 1, 0x023C001C, &gastGglFunctionDef[78]},
    {30, {0, 0, 0}, 0xC3228482, 1, 0x013C001D, &gastGglFunctionDef[80]},
    {31, {0, 0, 0}, 0xC3228482, 1, 0x013C001E, &gastGglFunctionDef[81]},
    {32, {0, 0, 0}, 0xC3228482, 1, 0x013C001F, &gastGglFunctionDef[82]},
    {33, {0, 0, 0}, 0xC3228482, 1, 0x013C0020, &gastGglFunctionDef[83]},
    {34, {0, 0, 0}, 0xC3228480, 1, 0x013C0021, &gastGglFunctionDef[84]},
    {35, {0, 0, 0}, 0xC3228480, 1, 0x013C0022, &gastGglFunctionDef[85]},
    {36, {0, 0, 0}, 0xC3228480, 1, 0x013C0023, &gastGglFunctionDef[86]},
    {37, {0, 0, 0}, 0xC3228480, 1, 0x013C0024, &gastGglFunctionDef[87]},
    {38, {0, 0, 0}, 0xC3228482, 1, 0x013C0025, &gastGglFunctionDef[88]},
    {39, {0, 0, 0}, 0xC3228482, 1, 0x023C0026, &gastGglFunctionDef[89]},
    {40, {0, 0, 0}, 0xC3228482, 1, 0x013C0027, &gastGglFunctionDef[91]},
    {41, {0, 0, 0}, 0xC3228482, 1, 0x013C0028, &gastGglFunctionDef[92]},
    {42, {0, 0, 0}, 0xC3228480, 1, 0x013C0029, &gastGglFunctionDef[93]},
    {43, {0, 0, 0}, 0xC3228482, 1, 0x013C002A, &gastGglFunctionDef[94]},
    {44, {0, 0, 0}, 0xC3228482, 1, 0x013C002B, &gastGglFunctionDef[95]},
    {45, {0, 0, 0}, 0xC3228482, 1, 0x013C002C, &gastGglFunctionDef[96]},
    {46, {0, 0, 0}, 0xC3228482, 1, 0x013C002D, &gastGglFunctionDef[97]},
    {47, {0, 0, 0}, 0xC3228482, 1, 0x013C002E, &gastGglFunctionDef[98]},
    {48, {0, 0, 0}, 0xC3228482, 1, 0x023C002F, &gastGglFunctionDef[99]},
    {49, {0, 0, 0}, 0xC3228482, 1, 0x013C0030, &gastGglFunctionDef[101]},
    {50, {0, 0, 0}, 0xC3228482, 1, 0x013C0031, &gastGglFunctionDef[102]},
    {51, {0, 0, 0}, 0xC3228482, 1, 0x013C0032, &gastGglFunctionDef[103]},
    {52, {0, 0, 0}, 0xC3228482, 1, 0x013C0033, &gastGglFunctionDef[104]},
    {53, {0, 0, 0}, 0xC3228480, 1, 0x013C0034, &gastGglFunctionDef[105]},
    {54, {0, 0, 0}, 0xC3228480, 1, 0x013C0035, &gastGglFunctionDef[106]},
    {55, {0, 0, 0}, 0xC3228480, 1, 0x013C0036, &gastGglFunctionDef[107]},
    {56, {0, 0, 0}, 0xC3228480, 1, 0x013C0037, &gastGglFunctionDef[108]},
    {57, {0, 0, 0}, 0xC3228480, 1, 0x013C0038, &gastGglFunctionDef[109]},
    {58, {0, 0, 0}, 0xC3228480, 1, 0x013C0039, &gastGglFunctionDef[110]},
    {59, {0, 0, 0}, 0xC3228480, 1, 0x013C003A, &gastGglFunctionDef[111]},
    {60, {0, 0, 0}, 0xC3228482, 1, 0x013C003B, &gastGglFunctionDef[112]},
    {61, {0, 0, 0}, 0xC3228482, 1, 0x013C003C, &gastGglFunctionDef[113]},
    {62, {0, 0, 0}, 0xC3228482, 1, 0x013C003D, &gastGglFunctionDef[114]},
    {63, {0, 0, 0}, 0xC3228482, 1, 0x013C003E, &gastGglFunctionDef[115]},
    {64, {0, 0, 0}, 0xC3228480, 1, 0x013C003F, &gastGglFunctionDef[116]},
    {65, {0, 0, 0}, 0xC3228480, 1, 0x013C0040, &gastGglFunctionDef[117]},
    {66, {0, 0, 0}, 0xC3228480, 1, 0x013C0041, &gastGglFunctionDef[118]},
    {67, {0, 0, 0}, 0xC3228480, 1, 0x013C0042, &gastGglFunctionDef[119]},
    {68, {0, 0, 0}, 0xC3228482, 1, 0x013C0043, &gastGglFunctionDef[120]},
    {69, {0, 0, 0}, 0xC3228482, 1, 0x013C0044, &gastGglFunctionDef[121]},
    {70, {0, 0, 0}, 0xC3228482, 1, 0x023C0045, &gastGglFunctionDef[122]},
    {71, {0, 0, 0}, 0xC3228482, 1, 0x013C0046, &gastGglFunctionDef[124]},
    {72, {0, 0, 0}, 0xC3228482, 1, 0x013C0047, &gastGglFunctionDef[125]},
    {73, {0, 0, 0}, 0xC3228400, 1, 0x023C0048, &gastGglFunctionDef[126]},
    {74, {0, 0, 0}, 0xC3228400, 1, 0x013C0049, &gastGglFunctionDef[128]},
    {75, {0, 0, 0}, 0xC3A28401, 1, 0x043C0004, &gastGglFunctionDef[11]},
    {76, {0, 0, 0}, 0xC3A28401, 1, 0x013C0005, &gastGglFunctionDef[15]},
    {77, {0, 0, 0}, 0xC3A28401, 1, 0x013C0006, &gastGglFunctionDef[16]},
    {78, {0, 0, 0}, 0xC3228400, 1, 0x053C004D, &gastGglFunctionDef[129]},
    {79, {0, 0, 0}, 0xC3228400, 1, 0x043C004E, &gastGglFunctionDef[134]},
    {80, {0, 0, 0}, 0xC3228400, 1, 0x023C004F, &gastGglFunctionDef[138]},
    {81, {0, 0, 0}, 0xC3228400, 1, 0x013C0050, &gastGglFunctionDef[140]},
    {82, {0, 0, 0}, 0xC3228400, 1, 0x013C0051, &gastGglFunctionDef[141]},
    {83, {0, 0, 0}, 0xC3228400, 1, 0x013C0052, &gastGglFunctionDef[142]},
    {84, {0, 0, 0}, 0xC3228400, 1, 0x013C0053, &gastGglFunctionDef[143]},
    {85, {0, 0, 0}, 0xC3228400, 1, 0x023C0054, &gastGglFunctionDef[144]},
    {86, {0, 0, 0}, 0xC3228400, 1, 0x013C0055, &gastGglFunctionDef[146]},
    {87, {0, 0, 0}, 0xC3228400, 1, 0x013C0056, &gastGglFunctionDef[147]},
    {88, {0, 0, 0}, 0xC3228400, 1, 0x013C0057, &gastGglFunctionDef[148]},
    {89, {0, 0, 0}, 0xC3228400, 1, 0x013C0058, &gastGglFunctionDef[149]},
    {90, {0, 0, 0}, 0xC3228400, 1, 0x013C0059, &gastGglFunctionDef[150]},
    {91, {0, 0, 0}, 0xC3228400, 1, 0x013C005A, &gastGglFunctionDef[151]},
    {92, {0, 0, 0}, 0xC3228400, 1, 0x013C005B, &gastGglFunctionDef[152]},
    {93, {0, 0, 0}, 0xC3228400, 1, 0x013C005C, &gastGglFunctionDef[153]},
    {94, {0, 0, 0}, 0xC3228481, 1, 0x013C005D, &gastGglFunctionDef[154]},
    {95, {0, 0, 0}, 0xC3208600, 1, 0x013C005E, &gastGglFunctionDef[155]},
};
