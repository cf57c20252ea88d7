/*
 * The component's type descriptors: 49 rows in type-number order, their 221 property rows and
 * 28 array-property rows.  The machine knows members by their identifiers (one numbering with
 * the functions and constants: a type takes the next identifier, then its properties, then its
 * arrays; a type number without a row still takes one) and by the hash of their language
 * names, so identifiers, names, codes and order here are what the machine was built against.
 *
 * Each property row names its language name once; the hash word is computed from it and the
 * description block repeats it.  Equal roles share a name (every identifier text, every success
 * flag, every author object), and so share a hash.
 */
#include "CalendarAccessors.h"
#include "CalendarElements.h"
#include "Connexion.h"
#include "ContactAccessors.h"
#include "DocumentsClient.h"
#include "GglAuteur.h"
#include "GglAccessors.h"
#include "GglPropertyShapes.h"
#include "GglTypeRegistry.h"
#include "GglInfo.h"
#include "MapArrayView.h"
#include "MapTypeRows.h"
#include "OwnObjects.h"
#include "PhotoAccessors.h"
#include "SfAccessors.h"
#include "SfConnexion.h"
#include "SfFieldValues.h"
#include "SfProduit.h"

#include <array>
#include <utility>

namespace {

constexpr DWORD F = GGL_TYPE_FLAGS;
constexpr DWORD FC = GGL_TYPE_FLAGS | GGL_COMPAT_FLAG;

enum : DWORD { ACCESS_GET_SET = 0x202, ACCESS_GET = 0x2, ACCESS_OBJECT = 0x602, ACCESS_OWNED = 0xE02 };
enum : DWORD { ACCESS_ARRAY = 0x20204, ACCESS_ANY_ARRAY = 0x2020A, ACCESS_ARRAY_COMPAT = 0x204 };

/* A property with a getter and its setter in slot 1 or 2 (0: getter only). */
/* A row with the language name its hash word comes from. */
struct STNamedProperty {
    STPropertyRow row;
    const char *pszName;
};
struct STNamedArray {
    STArrayPropertyRow row;
    const char *pszName;
};

constexpr STNamedProperty V(DWORD dwId, const char *pszName, DWORD dwCode, int nSlot, DWORD dwFlags = F)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, dwFlags, 0, dwCode,
                         pfnGglGetterFor(dwCode), nullptr,
                         nSlot == 1 ? pfnGglSetterFor(dwCode) : nullptr,
                         nSlot == 2 ? pfnGglSetterFor(dwCode) : nullptr,
                         nSlot == 0 ? ACCESS_GET : ACCESS_GET_SET},
            pszName};
}

/* A property of a bound XML type: one child of the element, through the shapes of its code. */
template <DWORD Code, const char *Child>
constexpr STNamedProperty X(DWORD dwId, const char *pszName, int nSlot, DWORD dwFlags = F)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, dwFlags, 0, Code, nGglChildGetter<Code, Child>,
                          nullptr, nSlot == 1 ? nGglChildSetter<Code, Child> : nullptr,
                          nSlot == 2 ? nGglChildSetter<Code, Child> : nullptr, nSlot == 0 ? ACCESS_GET : ACCESS_GET_SET},
            pszName};
}

/* A list-text property of a partner record: every child of the name, one per line. */
template <const char *Child>
constexpr STNamedProperty XL(DWORD dwId, const char *pszName, int nSlot)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, LANGCODE_TEXT, nSfListTextGetter<Child>,
                          nullptr, nSlot == 1 ? nSfListTextSetter<Child> : nullptr,
                          nSlot == 2 ? nSfListTextSetter<Child> : nullptr, nSlot == 0 ? ACCESS_GET : ACCESS_GET_SET},
            pszName};
}

/* A property whose class gives its getter and setter (slot 1 or 2; 0: getter only). */
constexpr STNamedProperty VC(DWORD dwId, const char *pszName, DWORD dwCode, PFN_VM_GETTER pfnGet, PFN_VM_SETTER pfnSet,
                             int nSlot)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, dwCode, pfnGet, nullptr,
                          nSlot == 1 ? pfnSet : nullptr, nSlot == 2 ? pfnSet : nullptr,
                          nSlot == 0 ? ACCESS_GET : ACCESS_GET_SET},
            pszName};
}

/* An object property whose class gives its object getter. */
constexpr STNamedProperty OC(DWORD dwId, const char *pszName, DWORD dwPosition, PFN_VM_GETTER pfnGet,
                             DWORD dwAccess = ACCESS_OBJECT)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, GglObjectCode(dwPosition), nullptr, pfnGet,
                          nullptr, nullptr, dwAccess},
            pszName};
}

/* A wide-text property whose class gives its getter and first setter. */
constexpr STNamedProperty VW(DWORD dwId, const char *pszName, PFN_VM_GETTER pfnGet, PFN_VM_SETTER pfnSet)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, LANGCODE_WIDE, pfnGet, nullptr, pfnSet,
                          nullptr, ACCESS_GET_SET},
            pszName};
}

/* An object property (type-name position), read only through the object getter. */
constexpr STNamedProperty O(DWORD dwId, const char *pszName, DWORD dwPosition, DWORD dwAccess = ACCESS_OBJECT)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, GglObjectCode(dwPosition),
                          nullptr, nGglEmptyObjectGetter, nullptr, nullptr, dwAccess},
            pszName};
}

/* An object property of a bound XML type: the child, made when missing. */
template <const char *Child>
constexpr STNamedProperty OX(DWORD dwId, const char *pszName, DWORD dwPosition, DWORD dwAccess = ACCESS_OBJECT)
{
    return {STPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, F, 0, GglObjectCode(dwPosition), nullptr,
                          nPhotoChildObjectGetter<Child>, nullptr, nullptr, dwAccess},
            pszName};
}

/* A map property, with the accessors of its identifier (MapTypeRows.h). */
template <DWORD Id>
constexpr STNamedProperty M(const char *pszName, DWORD dwCode, DWORD dwFlags = F)
{
    return {STPropertyRow{Id, dwVmMemberNameHash(pszName), {0, 0}, dwFlags, 0, dwCode, nMapGet<Id>, nullptr,
                          nMapSet<Id>, nullptr, ACCESS_GET_SET},
            pszName};
}
template <DWORD Id>
constexpr STNamedProperty MO(const char *pszName, DWORD dwPosition)
{
    return {STPropertyRow{Id, dwVmMemberNameHash(pszName), {0, 0}, F, 0, GglObjectCode(dwPosition), nullptr,
                          nMapGet<Id>, nullptr, nullptr, ACCESS_OWNED},
            pszName};
}

/* An array property of objects (type-name position) or of any values (position 0). */
constexpr STNamedArray A(DWORD dwId, const char *pszName, DWORD dwPosition, DWORD dwAccess = ACCESS_ARRAY,
                         DWORD dwFlags = F, PFN_VM_ARRAY_ACCESSOR pfnAccessor = nGglEmptyArrayAccessor)
{
    return {STArrayPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, dwFlags, 0,
                               dwPosition ? GglObjectCode(dwPosition) : LANGCODE_ANY, 0, pfnAccessor, dwAccess},
            pszName};
}

/* An array property whose class gives its accessor. */
constexpr STNamedArray AC(DWORD dwId, const char *pszName, DWORD dwPosition, PFN_VM_ARRAY_ACCESSOR pfnAccessor,
                          DWORD dwAccess = ACCESS_ARRAY, DWORD dwFlags = F)
{
    return {STArrayPropertyRow{dwId, dwVmMemberNameHash(pszName), {0, 0}, dwFlags, 0, GglObjectCode(dwPosition), 0,
                               pfnAccessor, dwAccess},
            pszName};
}

constexpr DWORD B = LANGCODE_BOOLEAN, I = LANGCODE_INTEGER, L = LANGCODE_LARGE, R = LANGCODE_REAL,
                T = LANGCODE_TEXT, C = LANGCODE_CHAR, D = LANGCODE_DATETIME, U = LANGCODE_BUFFER,
                Y = LANGCODE_ARRAY, W = LANGCODE_WIDE;

/* Names that several types share. */
#define ID "Identifiant"
#define OK "Succès"
#define AUTHOR "Auteur"
#define ERRORS "Erreurs"

/* A kind or protocol of a contact's kind element: the rel index, stored unchecked. */
#define REL(id, name, child) VC(id, name, I, nGglChildGetter<I, child>, nKindSetRel<child>, 1)

constexpr STNamedProperty gastNamedProperties[GGL_PROPERTY_ROWS] = {
    /* 0 gglConnexion */
    VW(0xA7, "AdresseEmail", nConnexionGetEmail, nConnexionSetEmail),
    VW(0xA8, "MotDePasse", nConnexionGetPassword, nConnexionSetPassword),
    VW(0xA9, "NomApplication", nConnexionGetApplication, nConnexionSetApplication),
    /* 1 gglAgenda */
    X<T, kCalTitle>(0xAB, "Titre", 1), X<D, kCalPublished>(0xAC, "DatePublication", 2),
    X<D, kCalUpdated>(0xAD, "DateMiseAJour", 2), OC(0xAE, AUTHOR, GGLN_AUTEUR, nCalendarGetAuthor),
    X<T, kCalSummary>(0xAF, "Résumé", 1), X<T, kCalId>(0xB0, ID, 2), X<T, kCalTimezone>(0xB1, "FuseauHoraire", 2),
    /* 2 gglEvénement */
    X<T, kCalTitle>(0xB4, "Titre", 1), VC(0xB5, "DateDébut", D, nEvenementGetStart, nEvenementSetStart, 1),
    VC(0xB6, "DateFin", D, nEvenementGetEnd, nEvenementSetEnd, 1), X<T, kCalContent>(0xB7, "Contenu", 1),
    X<D, kCalPublished>(0xB8, "DatePublication", 2), X<D, kCalUpdated>(0xB9, "DateMiseAJour", 2),
    OC(0xBA, AUTHOR, GGLN_AUTEUR, nCalendarGetAuthor), X<T, kCalId>(0xBB, ID, 2),
    VC(0xBC, "JournéeEntière", B, nEvenementGetAllDay, nEvenementSetAllDay, 1),
    /* 3 gglPersonne */
    X<T, kCalEmail>(0xC0, "Email", 1), X<T, kCalValueString>(0xC1, "Nom", 1),
    /* 4 gglLieu */
    X<T, kCalLabel>(0xC3, "Libellé", 1), X<T, kCalValueString>(0xC4, "Adresse", 1),
    /* 5 gglContact */
    X<T, kContactTitle>(0xC6, "Titre", 1), X<T, kContactContent>(0xC7, "Contenu", 1),
    VC(0xC8, "Groupes", Y, nContactGetGroups, nContactSetGroups, 1), X<T, kContactId>(0xC9, ID, 2),
    X<D, kContactUpdated>(0xCA, "DateMiseAJour", 2),
    /* 6 gglDocument */
    OC(0xD2, AUTHOR, GGLN_AUTEUR, nGglChildObjectGetter<kDocAuthor>),
    VC(0xD3, "Favori", B, nDocGetStarred, nDocSetStarred, 2), X<T, kDocTitle>(0xD4, "Titre", 2),
    X<D, kDocUpdated>(0xD5, "DateMiseAJour", 2), X<T, kDocId>(0xD6, ID, 2),
    /* 7 gglChemin */
    M<0xD8>("Couleur", I), M<0xD9>("Opacité", I), M<0xDA>("Epaisseur", I),
    /* 8 gglAlbum */
    X<D, kPhotoUpdated>(0xDD, "DateMiseAJour", 2), OX<kPhotoAuthor>(0xDE, AUTHOR, GGLN_AUTEUR),
    X<T, kPhotoTitle>(0xDF, "Titre", 1), X<T, kPhotoSummary>(0xE0, "Résumé", 1),
    VC(0xE1, "Image", U, nAlbumGetImage, nullptr, 0), X<T, kGphotoId>(0xE2, ID, 2),
    X<I, kGphotoNumPhotos>(0xE3, "NombrePhotos", 2), X<I, kGphotoNumRemaining>(0xE4, "NombrePhotosRestantes", 2),
    X<L, kGphotoBytesUsed>(0xE5, "OctetsUtilisés", 2), X<B, kGphotoCommenting>(0xE6, "CommentairesAutorisés", 1),
    X<L, kGphotoTimestamp>(0xE7, "Horodatage", 1), X<T, kGphotoAccess>(0xE8, "Accès", 1),
    X<T, kGphotoLocation>(0xE9, "Lieu", 1), OX<kMediaGroup>(0xEA, "GroupeMédia", GGLN_GROUPE_MEDIA, ACCESS_OWNED),
    /* 9 gglPhoto */
    X<D, kPhotoUpdated>(0xEE, "DateMiseAJour", 2), X<T, kGphotoId>(0xEF, ID, 2), X<T, kPhotoTitle>(0xF0, "Titre", 1),
    X<T, kPhotoSummary>(0xF1, "Résumé", 1), VC(0xF2, "Image", U, nPhotoGetImage, nPhotoSetImage, 1),
    X<I, kGphotoHeight>(0xF3, "Hauteur", 2), X<I, kGphotoWidth>(0xF4, "Largeur", 2), X<T, kGphotoAccess>(0xF5, "Accès", 1),
    X<T, kGphotoChecksum>(0xF6, "SommeContrôle", 2), X<B, kGphotoCommenting>(0xF7, "CommentairesAutorisés", 1),
    X<I, kGphotoCommentCount>(0xF8, "NombreCommentaires", 2), OX<kExifTags>(0xF9, "TagEXIF", GGLN_TAG_EXIF),
    OX<kMediaGroup>(0xFA, "GroupeMédia", GGLN_GROUPE_MEDIA), X<T, kGphotoAlbumId>(0xFB, "IdentifiantAlbum", 2),
    X<I, kGphotoSize>(0xFC, "Taille", 2), X<L, kGphotoTimestamp>(0xFD, "Horodatage", 2),
    /* 11 gglCoordonnée */
    M<0x102>("Latitude", R), M<0x103>("Longitude", R),
    /* 12 gglMarqueur */
    M<0x105>("Latitude", R), M<0x106>("Longitude", R), M<0x107>("Taille", W), M<0x108>("Couleur", I),
    M<0x109>("Libellé", C),
    /* 13 gglParamètreCarte */
    M<0x10B>("Format", W), MO<0x10C>("Chemin", GGLN_CHEMIN), M<0x10D>("Capteur", B, FC),
    M<0x10E>("Langue", W), MO<0x10F>("Etendue", GGLN_COORDONNEE), M<0x110>("Mobile", B),
    /* 22 gglMessagerieInstantanée */
    X<T, kKindAddress>(0x11B, "Adresse", 1), X<T, kKindLabel>(0x11C, "Libellé", 1),
    X<B, kKindPrimary>(0x11D, "Principal", 1), REL(0x11E, "Type", kKindRel), REL(0x11F, "Protocole", kKindProtocol),
    /* 23 gglEmail */
    X<T, kKindAddress>(0x121, "Adresse", 1), X<T, kKindLabel>(0x122, "Libellé", 1),
    X<B, kKindPrimary>(0x123, "Principal", 1), REL(0x124, "Type", kKindRel),
    /* 24 gglSociété */
    X<T, kOrgName>(0x126, "Nom", 1), X<T, kKindLabel>(0x127, "Libellé", 1), X<B, kKindPrimary>(0x128, "Principal", 1),
    X<T, kOrgTitle>(0x129, "Fonction", 1), REL(0x12A, "Type", kKindRel),
    /* 25 gglTéléphone */
    X<T, kKindLabel>(0x12C, "Libellé", 1), X<B, kKindPrimary>(0x12D, "Principal", 1),
    VC(0x12E, "Numéro", T, nKindGetOwnText, nKindSetOwnText, 1), REL(0x12F, "Type", kKindRel),
    /* 26 gglAdressePostale */
    X<T, kKindLabel>(0x131, "Libellé", 1), X<B, kKindPrimary>(0x132, "Principal", 1),
    VC(0x133, "Adresse", T, nKindGetOwnText, nKindSetOwnText, 1), REL(0x134, "Type", kKindRel),
    /* 27 gglGroupeContact */
    X<T, kContactTitle>(0x136, "Titre", 1), X<T, kContactId>(0x137, ID, 2), X<D, kContactUpdated>(0x138, "DateMiseAJour", 2),
    /* 28 sfConnexion */
    VW(0x13A, "NomUtilisateur", nSfConnexionGetUser, nSfConnexionSetUser),
    VW(0x13B, "MotDePasse", nSfConnexionGetPassword, nSfConnexionSetPassword),
    OC(0x13C, "InfoSession", GGLN_SF_INFO_SESSION, nSfConnexionGetSession),
    VC(0x13D, "EnvironnementTest", B, nSfConnexionGetSandbox, nSfConnexionSetSandbox, 1),
    VW(0x13E, "URLServeur", nSfConnexionGetLoginUrl, nSfConnexionSetLoginUrl),
    /* 51 gglAuteur */
    X<T, kAuteurName>(0x156, "Nom", 2), X<T, kAuteurEmail>(0x157, "Email", 2),
    /* 74 gglCommentaire */
    X<T, kPhotoContent>(0x16F, "Contenu", 1), OX<kPhotoAuthor>(0x170, AUTHOR, GGLN_AUTEUR),
    /* 75 gglTagEXIF */
    X<R, kExifDistance>(0x172, "Distance", 1), X<R, kExifExposure>(0x173, "Exposition", 1),
    X<B, kExifFlash>(0x174, "Flash", 1), X<R, kExifFocalLength>(0x175, "Focale", 1), X<R, kExifFstop>(0x176, "Ouverture", 1),
    /* the same child as 0x17C, with the compatibility bit */
    {STPropertyRow{0x177, dwVmMemberNameHash("IdentifiantImage"), {0, 0}, FC, 0, T, nGglChildGetter<T, kExifImageUniqueId>,
                   nullptr, nGglChildSetter<T, kExifImageUniqueId>, nullptr, ACCESS_GET_SET},
     "IdentifiantImage"},
    X<L, kExifIso>(0x178, "ISO", 1), X<T, kExifMake>(0x179, "Marque", 1), X<T, kExifModel>(0x17A, "Modèle", 1),
    X<L, kExifTime>(0x17B, "Heure", 1), X<T, kExifImageUniqueId>(0x17C, "IdentifiantUniqueImage", 1),
    /* 76 gglContenuMédia */
    X<T, kMediaUrl>(0x17E, "URL", 2), X<T, kMediaType>(0x17F, "Type", 2), X<I, kMediaHeight>(0x180, "Hauteur", 2),
    X<I, kMediaWidth>(0x181, "Largeur", 2),
    /* 77 gglGroupeMédia */
    X<T, kMediaKeywords>(0x183, "MotsClés", 1), X<T, kMediaCredit>(0x184, "Crédit", 1),
    OX<kMediaContent>(0x185, "Contenu", GGLN_CONTENU_MEDIA),
    /* 78 gglVignette */
    X<T, kMediaUrl>(0x188, "URL", 2), X<I, kMediaHeight>(0x189, "Hauteur", 2), X<I, kMediaWidth>(0x18A, "Largeur", 2),
    VC(0x18B, "Image", U, nVignetteGetImage, nVignetteSetImage, 2),
    /* 79 gglTag */
    X<T, kPhotoTitle>(0x18D, "Titre", 1), OX<kPhotoAuthor>(0x18E, AUTHOR, GGLN_AUTEUR),
    /* 80 sfInfoSession */
    X<T, kSfMetadataServerUrl>(0x190, "URLServeurMétadonnées", 2), X<B, kSfPasswordExpired>(0x191, "MotDePasseExpiré", 2),
    X<B, kSfSandbox>(0x192, "EnvironnementTest", 2), X<T, kSfServerUrl>(0x193, "URLServeur", 2),
    X<T, kSfSessionId>(0x194, "IdentifiantSession", 2), X<T, kSfUserId>(0x195, "IdentifiantUtilisateur", 2),
    OC(0x196, "InfoUtilisateur", GGLN_SF_INFO_UTILISATEUR, nSfChildRecordGetter<kSfUserInfo>),
    /* 81 sfInfoUtilisateur */
    X<B, kSfAccessibilityMode>(0x198, "ModeAccessibilité", 2), X<T, kSfCurrencySymbol>(0x199, "SymboleMonnaie", 2),
    X<T, kSfOrgDefaultCurrency>(0x19A, "MonnaieOrganisation", 2),
    X<T, kSfOrganizationId>(0x19B, "IdentifiantOrganisation", 2),
    X<B, kSfOrgMultiCurrency>(0x19C, "OrganisationMultiMonnaie", 2),
    X<T, kSfOrganizationName>(0x19D, "NomOrganisation", 2), X<T, kSfProfileId>(0x19E, "IdentifiantProfil", 2),
    X<T, kSfRoleId>(0x19F, "IdentifiantRôle", 2), X<T, kSfUserDefaultCurrency>(0x1A0, "MonnaieUtilisateur", 2),
    X<T, kSfUserEmail>(0x1A1, "EmailUtilisateur", 2), X<T, kSfUserFullName>(0x1A2, "NomComplet", 2),
    X<T, kSfUserId>(0x1A3, "IdentifiantUtilisateur", 2), X<T, kSfUserLanguage>(0x1A4, "LangueUtilisateur", 2),
    X<T, kSfUserLocale>(0x1A5, "ParamètresRégionaux", 2), X<T, kSfUserName>(0x1A6, "NomUtilisateur", 2),
    X<T, kSfUserTimeZone>(0x1A7, "FuseauHoraire", 2), X<T, kSfUserType>(0x1A8, "TypeUtilisateur", 2),
    X<T, kSfUserUiSkin>(0x1A9, "Habillage", 2), X<T, kSfUserLocale>(0x1AA, "LocaleUtilisateur", 0, FC),
    /* 82 sfObjet */
    XL<kSfFieldsToNull>(0x1AC, "ChampsANull", 1), X<T, kSfObjectIdField>(0x1AD, ID, 1), X<T, kSfType>(0x1AE, "Type", 1),
    /* 83 sfErreur */
    XL<kSfFields>(0x1B1, "Champs", 2), X<T, kSfMessage>(0x1B2, "Message", 2), X<T, kSfStatusCode>(0x1B3, "CodeStatut", 2),
    /* 84 sfRésultatSupprime */
    X<T, kSfId>(0x1B5, ID, 2), X<B, kSfSuccess>(0x1B6, OK, 2),
    /* 85 sfRésultatVideCorbeille */
    X<T, kSfId>(0x1B9, ID, 2), X<B, kSfSuccess>(0x1BA, OK, 2),
    /* 86 sfEnregistrementSupprimé */
    X<D, kSfDeletedDate>(0x1BD, "DateSuppression", 2), X<T, kSfId>(0x1BE, ID, 2),
    /* 87 sfRésultatRechercheSupprimé */
    X<D, kSfEarliestDateAvailable>(0x1C0, "PremièreDateDisponible", 2),
    X<D, kSfLatestDateCovered>(0x1C1, "DernièreDateCouverte", 2),
    /* 88 sfRésultatSauvegarde */
    X<B, kSfCreated>(0x1C4, "Créé", 2), X<T, kSfId>(0x1C5, ID, 2), X<B, kSfSuccess>(0x1C6, OK, 2),
    /* 89 sfRésultatRechercheModifié */
    XL<kSfIds>(0x1C9, "Identifiants", 2), X<D, kSfLatestDateCovered>(0x1CA, "DernièreDateCouverte", 2),
    /* 90 sfRésultatExécuteRequête */
    X<B, kSfDone>(0x1CC, "Terminé", 2), X<T, kSfQueryLocator>(0x1CD, "LocalisateurRequête", 2),
    X<I, kSfSize>(0x1CE, "Taille", 2),
    /* 91 sfRésultatDéconnecte */
    X<B, kSfSuccess>(0x1D1, OK, 2),
    /* 92 sfConversionPiste */
    X<T, kSfAccountId>(0x1D4, "IdentifiantCompte", 1), X<T, kSfContactId>(0x1D5, "IdentifiantContact", 1),
    X<T, kSfConvertedStatus>(0x1D6, "StatutConversion", 1), X<B, kSfDoNotCreateOpportunity>(0x1D7, "SansOpportunité", 1),
    X<T, kSfLeadId>(0x1D8, "IdentifiantPiste", 1), X<T, kSfOpportunityName>(0x1D9, "NomOpportunité", 1),
    X<B, kSfOverwriteLeadSource>(0x1DA, "RemplaceOrigine", 1), X<T, kSfOwnerId>(0x1DB, "IdentifiantPropriétaire", 1),
    X<B, kSfSendNotificationEmail>(0x1DC, "EnvoieNotification", 1),
    /* 93 sfRésultatConvertitPiste */
    X<T, kSfAccountId>(0x1DE, "IdentifiantCompte", 2), X<T, kSfContactId>(0x1DF, "IdentifiantContact", 2),
    X<T, kSfLeadId>(0x1E0, "IdentifiantPiste", 2), X<T, kSfOpportunityId>(0x1E1, "IdentifiantOpportunité", 2),
    X<B, kSfSuccess>(0x1E2, OK, 2),
    /* 94 sfRésultatFusionne */
    X<T, kSfId>(0x1E5, ID, 2), XL<kSfMergedRecordIds>(0x1E6, "IdentifiantsFusionnés", 2), X<B, kSfSuccess>(0x1E7, OK, 2),
    XL<kSfUpdatedRelatedIds>(0x1E8, "IdentifiantsLiésModifiés", 2),
    /* 95 sfRequêteFusionne */
    OC(0x1EB, "EnregistrementMaître", GGLN_SF_OBJET, nSfChildRecordGetter<kSfMasterRecord>, ACCESS_OWNED),
    XL<kSfRecordToMergeIds>(0x1EC, "IdentifiantsAFusionner", 1),
    /* 96 sfRésultatExécuteTraitement */
    X<T, kSfActorIds>(0x1EE, "IdentifiantsActeurs", 2), X<T, kSfEntityId>(0x1EF, "IdentifiantEntité", 2),
    X<T, kSfInstanceId>(0x1F0, "IdentifiantInstance", 2), X<T, kSfInstanceStatus>(0x1F1, "StatutInstance", 2),
    X<T, kSfNewWorkitemIds>(0x1F2, "IdentifiantsNouvellesTâches", 2), X<B, kSfSuccess>(0x1F3, OK, 2),
    /* 97 sfRequêteTraitementSoumission */
    X<T, kSfObjectId>(0x1F6, "IdentifiantObjet", 1), X<T, kSfComments>(0x1F7, "Commentaires", 1),
    XL<kSfNextApproverIds>(0x1F8, "IdentifiantsApprobateurs", 1),
    /* 98 sfRequêteTraitementTâche */
    X<T, kSfAction>(0x1FA, "Action", 1), X<T, kSfWorkitemId>(0x1FB, "IdentifiantTâche", 1),
    X<T, kSfComments>(0x1FC, "Commentaires", 1), XL<kSfNextApproverIds>(0x1FD, "IdentifiantsApprobateurs", 1),
    /* 100 sfRésultatRestaure */
    X<T, kSfId>(0x201, ID, 2), X<B, kSfSuccess>(0x202, OK, 2),
};

constexpr STNamedArray gastNamedArrays[GGL_ARRAY_ROWS] = {
    AC(0xB2, "Evénements", GGLN_EVENEMENT, nAgendaEvents),                          /* gglAgenda */
    AC(0xBD, "Participants", GGLN_PERSONNE, nEvenementParticipants),
    AC(0xBE, "Lieux", GGLN_LIEU, nEvenementPlaces),                                 /* gglEvénement */
    AC(0xCB, "MessageriesInstantanées", GGLN_MESSAGERIE, nContactIms),              /* gglContact */
    AC(0xCC, "Téléphones", GGLN_TELEPHONE, nContactPhones), AC(0xCD, "AdressesPostales", GGLN_ADRESSE, nContactAddresses),
    AC(0xCE, "Emails", GGLN_EMAIL, nContactEmails), AC(0xCF, "Sociétés", GGLN_SOCIETE, nContactOrganizations),
    AC(0xD0, "NumérosTéléphone", GGLN_TELEPHONE, nContactPhones, ACCESS_ARRAY_COMPAT, FC),
    AC(0xDB, "Points", GGLN_COORDONNEE, nMapPointsAccessor),                          /* gglChemin */
    AC(0xEB, "Photos", GGLN_PHOTO, nAlbumPhotos), AC(0xEC, "Tags", GGLN_TAG, nAlbumTags), /* gglAlbum */
    AC(0xFE, "Tags", GGLN_TAG, nPhotoTags), AC(0xFF, "Commentaires", GGLN_COMMENTAIRE, nPhotoComments), /* gglPhoto */
    AC(0x111, "Marqueurs", GGLN_MARQUEUR, nMapMarkersAccessor),                       /* gglParamètreCarte */
    AC(0x186, "Vignettes", GGLN_VIGNETTE, nGroupeMediaThumbnails),                  /* gglGroupeMédia */
    A(0x1AF, "Champs", 0, ACCESS_ANY_ARRAY, F, nSfObjetFieldValues),           /* sfObjet */
    AC(0x1B7, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatSupprime */
    AC(0x1BB, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatVideCorbeille */
    AC(0x1C2, "EnregistrementsSupprimés", GGLN_SF_ENR_SUPPRIME, nGglChildArrayAccessor<CXSfDeletedArray>),                     /* sfRésultatRechercheSupprimé */
    AC(0x1C7, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatSauvegarde */
    AC(0x1CF, "Enregistrements", GGLN_SF_OBJET, nGglChildArrayAccessor<CXSfRecordsArray>),                                     /* sfRésultatExécuteRequête */
    AC(0x1D2, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatDéconnecte */
    AC(0x1E3, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatConvertitPiste */
    AC(0x1E9, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatFusionne */
    AC(0x1F4, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatExécuteTraitement */
    AC(0x1FF, "Enregistrements", GGLN_SF_OBJET, nGglChildArrayAccessor<CXSfSearchRecordsArray>),                                     /* sfRésultatRecherche */
    AC(0x203, ERRORS, GGLN_SF_ERREUR, nGglChildArrayAccessor<CXSfErreurArray>),                                               /* sfRésultatRestaure */
};

#undef REL
#undef ID
#undef OK
#undef AUTHOR
#undef ERRORS

/* The rows alone, contiguous as the machine walks them. */
template <typename Row, typename Named, size_t N, size_t... I>
constexpr std::array<Row, N> RowsOf(const Named (&aNamed)[N], std::index_sequence<I...>)
{
    return {{aNamed[I].row...}};
}

constexpr std::array<STPropertyRow, GGL_PROPERTY_ROWS> gaProperties =
    RowsOf<STPropertyRow>(gastNamedProperties, std::make_index_sequence<GGL_PROPERTY_ROWS>{});
constexpr std::array<STArrayPropertyRow, GGL_ARRAY_ROWS> gaArrays =
    RowsOf<STArrayPropertyRow>(gastNamedArrays, std::make_index_sequence<GGL_ARRAY_ROWS>{});

/* ---- Type operations ------------------------------------------------------------------------
 * Five forwarders per type, each naming its class.  GglClass<N> is the class behind type N;
 * a type whose class the component does not carry yet makes nothing and copies nothing. */

DWORD gadwTypeIds[GGLT_NUMBER_COUNT];

template <int N>
struct GglClass {
    static IXLangVmFacing *New(VmCallFrame *, void *) { return nullptr; }
    static INT_PTR Copy(void *, VmCallFrame *, void *, void *) { return 0; }
    static INT_PTR Destroy(void *, VmCallFrame *, void *) { return 0; }
};

/* The machine hands a native object as the pointer NativeObject() gave it; what it hands may
 * still be any object (another type's, another component's), so the address is looked up among
 * this component's own objects and cast from their base: null for anything but a Class. */
template <typename Class>
Class *NativeAs(void *pNative)
{
    return OwnNativeAs<Class>(pNative);
}

template <>
struct GglClass<GGLT_SF_PRODUIT> {
    static IXLangVmFacing *New(VmCallFrame *pFrame, void *pError)
    {
        sfProduit *pObject = sfProduit::New(pFrame, pError);
        return pObject ? pObject->VmFacing() : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *pFrame, void *pError, void *pSource)
    {
        return sfProduit::Copy(NativeAs<sfProduit>(pTarget), pFrame, pError, NativeAs<sfProduit>(pSource));
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *pFrame, void *pError)
    {
        return sfProduit::Destroy(NativeAs<sfProduit>(pObject), pFrame, pError);
    }
};

template <>
struct GglClass<GGLT_CONNEXION> {
    static IXLangVmFacing *New(VmCallFrame *pFrame, void *pError)
    {
        gglConnexion *pObject = gglConnexion::New(pFrame, pError);
        return pObject ? pObject->VmFacing() : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *pFrame, void *pError, void *pSource)
    {
        return gglConnexion::Copy(NativeAs<gglConnexion>(pTarget), pFrame, pError, NativeAs<gglConnexion>(pSource));
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *pFrame, void *pError)
    {
        return gglConnexion::Destroy(NativeAs<gglConnexion>(pObject), pFrame, pError);
    }
};

/* The map types: plain language objects of their own classes. */
template <>
struct GglClass<GGLT_CHEMIN> : CXMapTypeOps<gglChemin> {};
template <>
struct GglClass<GGLT_COORDONNEE> : CXMapTypeOps<gglCoordonnee> {};
template <>
struct GglClass<GGLT_MARQUEUR> : CXMapTypeOps<gglMarqueur> {};
template <>
struct GglClass<GGLT_PARAMETRE_CARTE> : CXMapTypeOps<gglParametreCarte> {};

/* The destroy of an element type: the object is emptied, not freed (the machine's references
 * still hold it).  Its children go (a calendar's events, an album's photos and tags with them),
 * its queued changes are dropped and its node is let go, so that what the program sets on it
 * afterwards is all it holds: nothing of the old entry is sent again. */
INT_PTR XmlTypeDestroy(CXXmlLanguageParts *pParts)
{
    if (!pParts)
        return 0;
    CXXmlComplexElement *pElement = pParts->Element()->GetOuter();
    if (!pElement)
        return 0;
    pElement->Clear();
    pElement->Bind(nullptr);
    return 1;
}

/* The calendar's language types: a new unbound element whose one reference is the machine's;
 * a copy takes the other's children (and, for a calendar, a clone of its events). */
template <class Class, PFN_XML_FACTORY Factory, const char *Name>
struct CXXmlTypeOps {
    static IXLangVmFacing *New(VmCallFrame *, void *)
    {
        IXXmlElement *pElement = Factory(nullptr, XMLKIND_ELEMENT, nullptr, Name);
        return pElement ? static_cast<Class *>(pElement->GetOuter())->VmFacing() : nullptr;
    }
    /* Only another object of the same class: a contact copied from an event would take the
     * event's children (and a map object is no element at all). */
    static INT_PTR Copy(void *pTarget, VmCallFrame *, void *, void *pSource)
    {
        Class *pTo = NativeAs<Class>(pTarget);
        Class *pFrom = NativeAs<Class>(pSource);
        if (!pTo || !pFrom)
            return 0;
        pTo->Element()->GetOuter()->CopyFrom(pFrom->Element()->GetOuter());
        return 1;
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *, void *) { return XmlTypeDestroy(NativeAs<Class>(pObject)); }
};
template <>
struct GglClass<GGLT_AGENDA> : CXXmlTypeOps<gglAgenda, AgendaFactory, kCalEntry> {};
template <>
struct GglClass<GGLT_EVENEMENT> : CXXmlTypeOps<gglEvenement, EvenementFactory, kCalEntry> {};
template <>
struct GglClass<GGLT_PERSONNE> : CXXmlTypeOps<gglPersonne, PersonneFactory, kCalWho> {};
template <>
struct GglClass<GGLT_LIEU> : CXXmlTypeOps<gglLieu, LieuFactory, kCalWhere> {};

/* The documents list's entry: as the calendar's. */
template <>
struct GglClass<GGLT_DOCUMENT> : CXXmlTypeOps<gglDocument, DocumentFactory, kDocEntry> {};

/* The photo types: as the calendar's (an album or photo copy also clones the feeds it holds;
 * the content and thumbnails share the other's image). */
template <>
struct GglClass<GGLT_ALBUM> : CXXmlTypeOps<gglAlbum, AlbumFactory, kPhotoEntry> {};
template <>
struct GglClass<GGLT_PHOTO> : CXXmlTypeOps<gglPhoto, PhotoFactory, kPhotoEntry> {};
template <>
struct GglClass<GGLT_COMMENTAIRE> : CXXmlTypeOps<gglCommentaire, CommentaireFactory, kPhotoEntry> {};
template <>
struct GglClass<GGLT_TAG> : CXXmlTypeOps<gglTag, TagFactory, kPhotoEntry> {};
template <>
struct GglClass<GGLT_TAG_EXIF> : CXXmlTypeOps<gglTagEXIF, TagExifFactory, kExifTags> {};
template <>
struct GglClass<GGLT_CONTENU_MEDIA> : CXXmlTypeOps<gglContenuMedia, ContenuMediaFactory, kMediaContent> {};
template <>
struct GglClass<GGLT_GROUPE_MEDIA> : CXXmlTypeOps<gglGroupeMedia, GroupeMediaFactory, kMediaGroup> {};
template <>
struct GglClass<GGLT_VIGNETTE> : CXXmlTypeOps<gglVignette, VignetteFactory, kMediaThumbnail> {};

/* The contacts types: the same, a copy of a contact sharing the other's group array. */
template <>
struct GglClass<GGLT_CONTACT> : CXXmlTypeOps<gglContact, ContactFactory, kCalEntry> {};
template <>
struct GglClass<GGLT_GROUPE_CONTACT> : CXXmlTypeOps<gglGroupeContact, GroupeContactFactory, kCalEntry> {};
template <>
struct GglClass<GGLT_EMAIL> : CXXmlTypeOps<gglEmail, EmailFactory, kContactEmail> {};
template <>
struct GglClass<GGLT_MESSAGERIE> : CXXmlTypeOps<gglMessagerieInstantanee, MessagerieFactory, kContactIm> {};
template <>
struct GglClass<GGLT_SOCIETE> : CXXmlTypeOps<gglSociete, SocieteFactory, kContactOrganization> {};
template <>
struct GglClass<GGLT_TELEPHONE> : CXXmlTypeOps<gglTelephone, TelephoneFactory, kContactPhone> {};
template <>
struct GglClass<GGLT_ADRESSE> : CXXmlTypeOps<gglAdressePostale, AdressePostaleFactory, kContactAddress> {};

/* gglAuteur: an unbound Atom author whose one reference is the machine's. */
template <>
struct GglClass<GGLT_AUTEUR> {
    static IXLangVmFacing *New(VmCallFrame *, void *)
    {
        IXXmlElement *pElement = XmlAuteurFactory(nullptr, XMLKIND_ELEMENT, nullptr, "author");
        return pElement ? static_cast<gglAuteur *>(pElement->GetOuter())->VmFacing() : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *, void *, void *pSource)
    {
        gglAuteur *pTo = NativeAs<gglAuteur>(pTarget);
        gglAuteur *pFrom = NativeAs<gglAuteur>(pSource);
        if (!pTo || !pFrom)
            return 0;
        pTo->Element()->GetOuter()->CopyFrom(pFrom->Element()->GetOuter());
        return 1;
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *, void *) { return XmlTypeDestroy(NativeAs<gglAuteur>(pObject)); }
};

template <>
struct GglClass<GGLT_SF_CONNEXION> {
    static IXLangVmFacing *New(VmCallFrame *pFrame, void *pError)
    {
        sfConnexion *pObject = sfConnexion::New(pFrame, pError);
        return pObject ? pObject->VmFacing() : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *pFrame, void *pError, void *pSource)
    {
        return sfConnexion::Copy(NativeAs<sfConnexion>(pTarget), pFrame, pError, NativeAs<sfConnexion>(pSource));
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *pFrame, void *pError)
    {
        return sfConnexion::Destroy(NativeAs<sfConnexion>(pObject), pFrame, pError);
    }
};

/* The partner records: a new empty record whose one reference is the machine's; a copy takes
 * the other record's children. */
template <int N>
struct CXSfTypeOps {
    static IXLangVmFacing *New(VmCallFrame *, void *)
    {
        CXSfRecord *pRecord = SfNewRecord(N);
        return pRecord ? pRecord->VmFacing() : nullptr;
    }
    /* A record of this type only: the record classes are one class told apart by type number. */
    static CXSfRecord *Record(void *pNative)
    {
        CXSfRecord *pRecord = NativeAs<CXSfRecord>(pNative);
        return pRecord && pRecord->TypeNumber() == N ? pRecord : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *, void *, void *pSource)
    {
        CXSfRecord *pTo = Record(pTarget);
        CXSfRecord *pFrom = Record(pSource);
        if (!pTo || !pFrom)
            return 0;
        pTo->Element()->GetOuter()->CopyFrom(pFrom->Element()->GetOuter());
        return 1;
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *, void *) { return XmlTypeDestroy(Record(pObject)); }
};
#define GGL_SF_CLASS(n)                                                                                       \
    template <>                                                                                               \
    struct GglClass<n> : CXSfTypeOps<n> {};
GGL_SF_CLASS(80) GGL_SF_CLASS(81) GGL_SF_CLASS(82) GGL_SF_CLASS(83) GGL_SF_CLASS(84) GGL_SF_CLASS(85)
GGL_SF_CLASS(86) GGL_SF_CLASS(87) GGL_SF_CLASS(88) GGL_SF_CLASS(89) GGL_SF_CLASS(90) GGL_SF_CLASS(91)
GGL_SF_CLASS(92) GGL_SF_CLASS(93) GGL_SF_CLASS(94) GGL_SF_CLASS(95) GGL_SF_CLASS(96) GGL_SF_CLASS(97)
GGL_SF_CLASS(98) GGL_SF_CLASS(99) GGL_SF_CLASS(100)
#undef GGL_SF_CLASS

template <int N>
IXLangVmFacing *TypeCreate(INT_PTR, VmCallFrame *pFrame, void *pError)
{
    return GglClass<N>::New(pFrame, pError);
}
template <int N>
INT_PTR TypeCopy(void *pTarget, void *pSource, VmCallFrame *pFrame, void *pError)
{
    return GglClass<N>::Copy(pTarget, pFrame, pError, pSource);
}
template <int N>
INT_PTR TypeDestroy(void *pObject, VmCallFrame *pFrame, void *pError)
{
    return GglClass<N>::Destroy(pObject, pFrame, pError);
}
template <int N>
DWORD TypeStoreId(DWORD dwTypeId)
{
    gadwTypeIds[N] = dwTypeId;
    return dwTypeId;
}
template <int N>
INT_PTR TypeNull()
{
    return 0;
}

/* The create method of type N: code 0x200, the empty signature. */
template <int N>
const STOverloadRow gastMethod[1] = {
    {reinterpret_cast<PFN_VM_ROW_ENTRY>(TypeCreate<N>), {0, 0, 0}, gadwGglEmptySignature, OVERLOAD_CREATE_METHOD}};

/* Type number N with its identifier, flags, and its slices of the property and array rows. */
template <int N>
constexpr STTypeDefRow Type(DWORD dwId, const char *pszName, DWORD nFirstProperty, DWORD nProperties, DWORD nFirstArray, DWORD nArrays,
                            DWORD dwFlags = F)
{
    return STTypeDefRow{dwId, {0, 0}, pszName, dwFlags, 0, 2, TypeCopy<N>, TypeStoreId<N>, {0, 0, 0},
                        gastMethod<N>, 1, {0, 0, 0, 0, 0, 0},
                        nProperties, nProperties ? &gaProperties[nFirstProperty] : nullptr, {0, 0, 0, 0},
                        nArrays, nArrays ? &gaArrays[nFirstArray] : nullptr, TypeNull<N>, {0, 0, 0, 0, 0},
                        TypeDestroy<N>, 0};
}

} // namespace

const DWORD gadwGglEmptySignature[2] = {0, 0};

/* Built in order: each row's slices start where the previous row's ended (checked by the
 * tests against the identifiers). */
namespace {

struct STTypeSpec {
    int nNumber;
    DWORD dwId;
    DWORD nProperties;
    DWORD nArrays;
};

} // namespace

#define GGL_TYPES(X)                                                                                          \
    X(0, 166, 3, 0) X(1, 170, 7, 1) X(2, 179, 9, 2) X(3, 191, 2, 0) X(4, 194, 2, 0) X(5, 197, 5, 6)          \
    X(6, 209, 5, 0) X(7, 215, 3, 1) X(8, 220, 14, 2) X(9, 237, 16, 2) X(11, 257, 2, 0) X(12, 260, 5, 0)       \
    X(13, 266, 6, 1) X(22, 282, 5, 0) X(23, 288, 4, 0) X(24, 293, 5, 0) X(25, 299, 4, 0) X(26, 304, 4, 0)     \
    X(27, 309, 3, 0) X(28, 313, 5, 0) X(29, 319, 0, 0) X(51, 341, 2, 0) X(74, 366, 2, 0) X(75, 369, 11, 0)    \
    X(76, 381, 4, 0) X(77, 386, 3, 1) X(78, 391, 4, 0) X(79, 396, 2, 0) X(80, 399, 7, 0) X(81, 407, 19, 0)    \
    X(82, 427, 3, 1) X(83, 432, 3, 0) X(84, 436, 2, 1) X(85, 440, 2, 1) X(86, 444, 2, 0) X(87, 447, 2, 1)     \
    X(88, 451, 3, 1) X(89, 456, 2, 0) X(90, 459, 3, 1) X(91, 464, 1, 1) X(92, 467, 9, 0) X(93, 477, 5, 1)     \
    X(94, 484, 4, 1) X(95, 490, 2, 0) X(96, 493, 6, 1) X(97, 501, 3, 0) X(98, 505, 4, 0) X(99, 510, 0, 1)     \
    X(100, 512, 2, 1)

namespace {

#define GGL_TYPE_SPEC(n, id, props, arrays) {n, id, props, arrays},
constexpr STTypeSpec gastSpecs[GGL_TYPE_ROWS] = {GGL_TYPES(GGL_TYPE_SPEC)};
#undef GGL_TYPE_SPEC

constexpr DWORD FirstProperty(int nRow)
{
    DWORD n = 0;
    for (int i = 0; i < nRow; ++i)
        n += gastSpecs[i].nProperties;
    return n;
}
constexpr DWORD FirstArray(int nRow)
{
    DWORD n = 0;
    for (int i = 0; i < nRow; ++i)
        n += gastSpecs[i].nArrays;
    return n;
}
constexpr int RowOf(int nNumber)
{
    for (int i = 0; i < int(GGL_TYPE_ROWS); ++i)
        if (gastSpecs[i].nNumber == nNumber)
            return i;
    return -1;
}

static_assert(FirstProperty(GGL_TYPE_ROWS) == GGL_PROPERTY_ROWS, "property rows and type counts disagree");
static_assert(FirstArray(GGL_TYPE_ROWS) == GGL_ARRAY_ROWS, "array rows and type counts disagree");

} // namespace

#define GGL_TYPE_ROW(n, id, props, arrays)                                                              \
    Type<n>(id, gszGglType##n, FirstProperty(RowOf(n)), props, FirstArray(RowOf(n)), arrays,                          \
            n == GGLT_SF_PRODUIT ? FC : F),
const STTypeDefRow gastGglTypeDef[GGL_TYPE_ROWS] = {GGL_TYPES(GGL_TYPE_ROW)};
#undef GGL_TYPE_ROW

const STTypeDefRow *const gapstGglTypeDef[GGL_TYPE_ROWS] = {
#define GGL_TYPE_POINTER(n, id, props, arrays) &gastGglTypeDef[RowOf(n)],
    GGL_TYPES(GGL_TYPE_POINTER)
#undef GGL_TYPE_POINTER
};

DWORD dwGglTypeId(int nTypeNumber)
{
    if (nTypeNumber < 0 || nTypeNumber >= GGLT_NUMBER_COUNT)
        return 0;
    return gadwTypeIds[nTypeNumber];
}

void GglClearTypeIds()
{
    for (DWORD &dw : gadwTypeIds)
        dw = 0;
}

const STTypeDefRow *pGglTypeDef(int nTypeNumber)
{
    int nRow = RowOf(nTypeNumber);
    return nRow < 0 ? nullptr : &gastGglTypeDef[nRow];
}

const char *pszGglMemberName(DWORD dwMember)
{
    for (const STNamedProperty &named : gastNamedProperties)
        if (named.row.dwNumber == dwMember)
            return named.pszName;
    for (const STNamedArray &named : gastNamedArrays)
        if (named.row.dwNumber == dwMember)
            return named.pszName;
    for (const STTypeSpec &typeRow : gastSpecs)
        if (typeRow.dwId == dwMember) {
            /* A type's language name is the last field of its name string. */
            const char *pszName = pszGglTypeName(typeRow.nNumber);
            const char *pszLast = pszName;
            for (const char *p = pszName; *p; ++p)
                if (*p == ':')
                    pszLast = p + 1;
            return pszLast;
        }
    return nullptr;
}

const void *const *GglTypeRegistry() { return reinterpret_cast<const void *const *>(gapstGglTypeDef); }

DWORD GglTypeRegistryCount() { return GGL_TYPE_ROWS; }
