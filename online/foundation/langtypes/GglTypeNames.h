/*
 * The language types of the online-services component as the tables name them: the type
 * numbers (0 to 100; the numbers without a descriptor still take one member identifier each),
 * the 1-based positions in the type-name list that object codes carry in their high half, and
 * the lookup of every type's name string ("+:060:<number>:GGL:<name>"), which the descriptors
 * and the list share.
 */
#ifndef KP_ONLINE_GGLTYPENAMES_H
#define KP_ONLINE_GGLTYPENAMES_H

#include "vmcomponent.h"

/* Keeps two separate numberings of the same types and ties each to one string. A type number is
   the type's identity: it is written into the name string, and pszGglTypeName searches for it. A
   list position serves only object codes: GglObjectCode shifts it into the high half, and the
   entry it names sits at position minus one in gapszGglTypeNames. Both enums are unscoped, so the
   compiler accepts one where the other is meant: GGLT_PHOTO (9) given to GglObjectCode would name
   position 9, GGLN_ADW_GROUPE_ANNONCE, while photo is at position 10. A new type has to be entered
   consistently in the constants, the strings and the two tables of GglTypeNames.cpp. */
enum : int {
    GGLT_CONNEXION = 0, GGLT_AGENDA = 1, GGLT_EVENEMENT = 2, GGLT_PERSONNE = 3, GGLT_LIEU = 4,
    GGLT_CONTACT = 5, GGLT_DOCUMENT = 6, GGLT_CHEMIN = 7, GGLT_ALBUM = 8, GGLT_PHOTO = 9,
    GGLT_ADW_CAMPAGNE = 10, GGLT_COORDONNEE = 11, GGLT_MARQUEUR = 12, GGLT_PARAMETRE_CARTE = 13,
    /* The numbering has holes, the first after 14 (the next number is 18). pszGglTypeName answers
       null for such a number, so a loop over the numbers must test the result before using it. */
    GGLT_ADW_CONNEXION = 14, GGLT_ADW_GEOCIBLAGE = 18, GGLT_MESSAGERIE = 22, GGLT_EMAIL = 23,
    GGLT_SOCIETE = 24, GGLT_TELEPHONE = 25, GGLT_ADRESSE = 26, GGLT_GROUPE_CONTACT = 27,
    GGLT_SF_CONNEXION = 28, GGLT_SF_PRODUIT = 29, GGLT_ADW_INFO_COMPTE = 46, GGLT_AUTEUR = 51,
    GGLT_ADW_COLLECTION = 53, GGLT_ADW_GROUPE_MOTCLE = 56, GGLT_ADW_REQUETE_RAPPORT = 57,
    GGLT_ADW_CIBLAGE_DEMO = 58, GGLT_ADW_CIBLAGE_GEO = 59, GGLT_ADW_GROUPE_ANNONCE = 68,
    GGLT_COMMENTAIRE = 74, GGLT_TAG_EXIF = 75, GGLT_CONTENU_MEDIA = 76, GGLT_GROUPE_MEDIA = 77,
    GGLT_VIGNETTE = 78, GGLT_TAG = 79, GGLT_SF_INFO_SESSION = 80, GGLT_SF_INFO_UTILISATEUR = 81,
    GGLT_SF_OBJET = 82, GGLT_SF_ERREUR = 83, GGLT_SF_RES_SUPPRIME = 84, GGLT_SF_RES_VIDE = 85,
    GGLT_SF_ENR_SUPPRIME = 86, GGLT_SF_RES_RECH_SUPPRIME = 87, GGLT_SF_RES_SAUVEGARDE = 88,
    GGLT_SF_RES_RECH_MODIFIE = 89, GGLT_SF_RES_REQUETE = 90, GGLT_SF_RES_DECONNECTE = 91,
    GGLT_SF_CONVERSION = 92, GGLT_SF_RES_CONVERTIT = 93, GGLT_SF_RES_FUSIONNE = 94,
    GGLT_SF_REQ_FUSIONNE = 95, GGLT_SF_RES_TRAITEMENT = 96, GGLT_SF_REQ_SOUMISSION = 97,
    GGLT_SF_REQ_TACHE = 98, GGLT_SF_RES_RECHERCHE = 99, GGLT_SF_RES_RESTAURE = 100,
    /* One more than the highest number, since numbering starts at 0. It bounds the number range
       and does not count named types: 101 numbers, of which 59 have a string. */
    GGLT_NUMBER_COUNT = 101,
};

/* Positions in the type-name list (1-based), as object codes carry them. */
enum : DWORD {
    /* The order is the list's own and does not follow the type numbers: album is type 8 but
       position 3, at index 2 of the array. Moving an entry here without moving it in
       gapszGglTypeNames makes object codes name another type, and nothing fails to compile.
       Position 0 stands for no entry. */
    GGLN_CONNEXION = 1, GGLN_AGENDA = 2, GGLN_ALBUM = 3, GGLN_ADW_CONNEXION = 4, GGLN_ADW_CAMPAGNE = 5,
    GGLN_CONTACT = 6, GGLN_GROUPE_CONTACT = 7, GGLN_ADW_INFO_COMPTE = 8, GGLN_ADW_GROUPE_ANNONCE = 9,
    GGLN_PHOTO = 10, GGLN_DOCUMENT = 11, GGLN_PARAMETRE_CARTE = 12, GGLN_COORDONNEE = 13,
    GGLN_SF_CONNEXION = 14, GGLN_ADW_GEOCIBLAGE = 15, GGLN_ADW_GROUPE_MOTCLE = 16, GGLN_ADW_COLLECTION = 17,
    /* These two run against their type numbers: position 19 is type 59 and position 20 is type 58,
       as in the array. */
    GGLN_ADW_REQUETE_RAPPORT = 18, GGLN_ADW_CIBLAGE_GEO = 19, GGLN_ADW_CIBLAGE_DEMO = 20,
    GGLN_SF_RES_REQUETE = 21, GGLN_SF_RES_RECH_SUPPRIME = 22, GGLN_SF_RES_RECH_MODIFIE = 23,
    GGLN_SF_RES_RECHERCHE = 24, GGLN_AUTEUR = 25, GGLN_EVENEMENT = 26, GGLN_PERSONNE = 27, GGLN_LIEU = 28,
    GGLN_MESSAGERIE = 29, GGLN_TELEPHONE = 30, GGLN_ADRESSE = 31, GGLN_EMAIL = 32, GGLN_SOCIETE = 33,
    GGLN_GROUPE_MEDIA = 34, GGLN_TAG = 35, GGLN_TAG_EXIF = 36, GGLN_COMMENTAIRE = 37, GGLN_CHEMIN = 38,
    GGLN_MARQUEUR = 39, GGLN_SF_INFO_SESSION = 40, GGLN_CONTENU_MEDIA = 41, GGLN_VIGNETTE = 42,
    GGLN_SF_INFO_UTILISATEUR = 43, GGLN_SF_ERREUR = 44, GGLN_SF_ENR_SUPPRIME = 45, GGLN_SF_OBJET = 46,
    /* Equal to the last position because positions start at 1. It is also the array's declared
       size, so raising it without adding an entry leaves a null pointer at the end, while an entry
       too many does not compile. */
    GGL_TYPE_NAME_COUNT = 46,
};

/* Every named type's one name string, by type number. */
inline constexpr char gszGglType0[] = "+:060:0:GGL:gglConnexion";
/* The inline keyword gives each array one address in the whole program. With constexpr alone,
   every source file including this header would have its own copy, and pointers taken in different
   files would differ. The number inside the text must agree with the variable's suffix and the
   GGLT_ constant, which no compile-time check here enforces. */
inline constexpr char gszGglType1[] = "+:060:1:GGL:gglAgenda";
/* The accented letter is stored in the compiler's execution character set, so a change of source
   or execution encoding can change the bytes of the name and the array's size. */
inline constexpr char gszGglType2[] = "+:060:2:GGL:gglEvénement";
inline constexpr char gszGglType3[] = "+:060:3:GGL:gglPersonne";
inline constexpr char gszGglType4[] = "+:060:4:GGL:gglLieu";
inline constexpr char gszGglType5[] = "+:060:5:GGL:gglContact";
inline constexpr char gszGglType6[] = "+:060:6:GGL:gglDocument";
inline constexpr char gszGglType7[] = "+:060:7:GGL:gglChemin";
inline constexpr char gszGglType8[] = "+:060:8:GGL:gglAlbum";
inline constexpr char gszGglType9[] = "+:060:9:GGL:gglPhoto";
inline constexpr char gszGglType10[] = "+:060:10:GGL:gglAdWCampagne";
inline constexpr char gszGglType11[] = "+:060:11:GGL:gglCoordonnée";
inline constexpr char gszGglType12[] = "+:060:12:GGL:gglMarqueur";
inline constexpr char gszGglType13[] = "+:060:13:GGL:gglParamètreCarte";
inline constexpr char gszGglType14[] = "+:060:14:GGL:gglAdWConnexion";
inline constexpr char gszGglType18[] = "+:060:18:GGL:gglAdWGéoCiblage";
inline constexpr char gszGglType22[] = "+:060:22:GGL:gglMessagerieInstantanée";
inline constexpr char gszGglType23[] = "+:060:23:GGL:gglEmail";
inline constexpr char gszGglType24[] = "+:060:24:GGL:gglSociété";
inline constexpr char gszGglType25[] = "+:060:25:GGL:gglTéléphone";
inline constexpr char gszGglType26[] = "+:060:26:GGL:gglAdressePostale";
inline constexpr char gszGglType27[] = "+:060:27:GGL:gglGroupeContact";
inline constexpr char gszGglType28[] = "+:060:28:GGL:sfConnexion";
/* Type 29 has no GGLN_ position, so no object code can be built for it from these constants;
   pszGglTypeName(29) still finds this string. */
inline constexpr char gszGglType29[] = "+:060:29:GGL:sfProduit";
inline constexpr char gszGglType46[] = "+:060:46:GGL:gglAdWInfoCompte";
inline constexpr char gszGglType51[] = "+:060:51:GGL:gglAuteur";
inline constexpr char gszGglType53[] = "+:060:53:GGL:gglAdWCollectionVariationsMotClé";
inline constexpr char gszGglType56[] = "+:060:56:GGL:gglAdWGroupeMotCléSite";
inline constexpr char gszGglType57[] = "+:060:57:GGL:gglAdWRequêteRapportDéfini";
inline constexpr char gszGglType58[] = "+:060:58:GGL:gglAdWCiblageDémographique";
inline constexpr char gszGglType59[] = "+:060:59:GGL:gglAdWCiblageGéoLangue";
inline constexpr char gszGglType68[] = "+:060:68:GGL:gglAdWGroupeAnnonce";
inline constexpr char gszGglType74[] = "+:060:74:GGL:gglCommentaire";
inline constexpr char gszGglType75[] = "+:060:75:GGL:gglTagEXIF";
inline constexpr char gszGglType76[] = "+:060:76:GGL:gglContenuMédia";
inline constexpr char gszGglType77[] = "+:060:77:GGL:gglGroupeMédia";
inline constexpr char gszGglType78[] = "+:060:78:GGL:gglVignette";
inline constexpr char gszGglType79[] = "+:060:79:GGL:gglTag";
inline constexpr char gszGglType80[] = "+:060:80:GGL:sfInfoSession";
inline constexpr char gszGglType81[] = "+:060:81:GGL:sfInfoUtilisateur";
inline constexpr char gszGglType82[] = "+:060:82:GGL:sfObjet";
inline constexpr char gszGglType83[] = "+:060:83:GGL:sfErreur";
/* From here on, types with and without a list position alternate: 84 and 85 have none, while 86 is
   at position 45 and 87 at 22. A string's presence here therefore does not mean that an object
   code can name the type. */
inline constexpr char gszGglType84[] = "+:060:84:GGL:sfRésultatSupprime";
inline constexpr char gszGglType85[] = "+:060:85:GGL:sfRésultatVideCorbeille";
inline constexpr char gszGglType86[] = "+:060:86:GGL:sfEnregistrementSupprimé";
inline constexpr char gszGglType87[] = "+:060:87:GGL:sfRésultatRechercheSupprimé";
inline constexpr char gszGglType88[] = "+:060:88:GGL:sfRésultatSauvegarde";
inline constexpr char gszGglType89[] = "+:060:89:GGL:sfRésultatRechercheModifié";
inline constexpr char gszGglType90[] = "+:060:90:GGL:sfRésultatExécuteRequête";
inline constexpr char gszGglType91[] = "+:060:91:GGL:sfRésultatDéconnecte";
inline constexpr char gszGglType92[] = "+:060:92:GGL:sfConversionPiste";
inline constexpr char gszGglType93[] = "+:060:93:GGL:sfRésultatConvertitPiste";
inline constexpr char gszGglType94[] = "+:060:94:GGL:sfRésultatFusionne";
inline constexpr char gszGglType95[] = "+:060:95:GGL:sfRequêteFusionne";
inline constexpr char gszGglType96[] = "+:060:96:GGL:sfRésultatExécuteTraitement";
inline constexpr char gszGglType97[] = "+:060:97:GGL:sfRequêteTraitementSoumission";
inline constexpr char gszGglType98[] = "+:060:98:GGL:sfRequêteTraitementTâche";
inline constexpr char gszGglType99[] = "+:060:99:GGL:sfRésultatRecherche";
/* The highest type number; a type numbered after it also needs GGLT_NUMBER_COUNT raised. */
inline constexpr char gszGglType100[] = "+:060:100:GGL:sfRésultatRestaure";

/* The object code of a type-name position. */
constexpr DWORD GglObjectCode(DWORD dwPosition) { return (dwPosition << 16) | LANGCODE_OBJECT; }

/* The type-name list of InfoComposante 31. */
extern const char *const gapszGglTypeNames[GGL_TYPE_NAME_COUNT];

/* The name string of a type number (shared with the list when the type is in it); null for a
 * number without one. */
const char *pszGglTypeName(int nTypeNumber);

#endif /* KP_ONLINE_GGLTYPENAMES_H */
