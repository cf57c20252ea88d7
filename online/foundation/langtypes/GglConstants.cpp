/*
 * The component's 70 constants (InfoComposante 23 and 24), in identifier order, and their
 * language names.  The machine gives the constants their values from these rows; the name
 * number is the key under which the description block holds each constant's name (numbers in
 * identifier order, constant 164 taking the one number outside the run).
 *
 * The text constants of the map image formats, marker sizes and map types are exactly the
 * values that the map operations accept.
 */
#include "GglConstants.h"

namespace {

// Each constant row ends in one of these words, which says how the value word beside it is to be
// read: a number for INTEGER_WORD, the address of UTF-16 characters for TEXT_WORD. The value field
// is the same UINT_PTR in both cases, so nothing but this word tells them apart, and a number
// paired with TEXT_WORD would be taken for an address. Both are built the same way: the language
// code moved up one byte, over a low byte of 60.
enum : DWORD {
    // LANGCODE_INTEGER is 8, so 8 << 8 gives 0x0800 and the low byte 60 (0x3C) makes 0x083C. The
    // rows that use this word pass their number through DWORD before UINT_PTR. For gglTous that
    // turns -1 into 0xFFFFFFFF with a zero upper half where UINT_PTR has 64 bits; without the
    // inner cast the sign would spread over the whole word.
    INTEGER_WORD = (LANGCODE_INTEGER << 8) | 60, /* 0x083C */
    // LANGCODE_WIDE is 0x7A, which gives 0x7A00 and then 0x7A3C. The code is the wide one and not
    // LANGCODE_TEXT because the value is a bare pointer to characters, where the text code goes
    // with a CXSharedString (see the getters in GglAccessors.h). The characters are string
    // literals, so they live as long as the library stays loaded and nobody frees them.
    TEXT_WORD = (LANGCODE_WIDE << 8) | 60,       /* 0x7A3C */
};

// Ties a name number to a language name. It meets a value row of gastGglConstantDef through this
// number alone, not through its position, so a constant must appear in both tables with the same
// number. A number found only in the value rows gets no name, and the description block is then
// reported as incomplete.
struct STConstantName {
    // For identifiers 96 to 163 the number is the identifier plus 1330: 96 gives 1426 and 163
    // gives 1493. The rule stops there, since 164 has 3066 and 165 has 1494 (plus 1329), so the
    // number has to be looked up and can't be computed from the identifier.
    DWORD dwNameNumber;
    // UTF-8 bytes ending in a zero, held by a literal and not owned by the row. The description
    // block stores the length in bytes, not in letters: gglMéthodeGET has 13 letters but takes 14
    // bytes because of the accent. The source must therefore be compiled with UTF-8 narrow
    // literals, and a name must have between 1 and 255 bytes to be accepted there.
    const char *pszName;
};

// The declared size makes the compiler refuse a row too many, but not a row too few: the places
// left over would hold number 0 and a null name. When a constant is added, GGL_CONSTANT_ROWS, this
// table and gastGglConstantDef have to change together. The 70 rows are the run 1426 to 1493 (68
// rows), then 3066, then 1494.
const STConstantName gastNames[GGL_CONSTANT_ROWS] = {
    {1426, "gglOui"},
    {1427, "gglNon"},
    {1428, "gglSensAscendant"},
    {1429, "gglSensDescendant"},
    {1430, "gglMéthodeGET"},
    {1431, "gglMéthodePOST"},
    {1432, "gglMéthodePUT"},
    {1433, "gglMéthodeDELETE"},
    {1434, "gglDétailTags"},
    {1435, "gglDétailCommentaires"},
    {1436, "gglDétailPhotos"},
    {1437, "gglDétailEXIF"},
    {1438, "gglServiceDocuments"},
    {1439, "gglFormatGIF"},
    {1440, "gglFormatJPG"},
    {1441, "gglFormatJPGBase"},
    {1442, "gglFormatPNG8"},
    {1443, "gglFormatPNG32"},
    {1444, "gglTaillePetite"},
    {1445, "gglTailleMoyenne"},
    {1446, "gglTailleNormale"},
    {1447, "gglServiceCartes"},
    {1448, "gglTailleMinuscule"},
    {1449, "gglTous"},
    {1450, "gglCarteRoutière"},
    {1451, "gglCarteMobile"},
    {1452, "gglCarteSatellite"},
    {1453, "gglCarteRelief"},
    {1454, "gglCarteHybride"},
    {1455, "gglAdWLundi"},
    {1456, "gglAdWMardi"},
    {1457, "gglAdWMercredi"},
    {1458, "gglAdWJeudi"},
    {1459, "gglAdWVendredi"},
    {1460, "gglAdWSamedi"},
    {1461, "gglAdWDimanche"},
    {1462, "gglAdWActive"},
    {1463, "gglAdWEnAttente"},
    {1464, "gglAdWTerminée"},
    {1465, "gglAdWEnPause"},
    {1466, "gglAdWSuspendue"},
    {1467, "gglAdWNombre1"},
    {1468, "gglAdWNombre2"},
    {1469, "gglAdWNombre3"},
    {1470, "gglAdWNombre4"},
    {1471, "gglAdWNombre5"},
    {1472, "gglAdWNombre6"},
    {1473, "gglAdWNombre7"},
    {1474, "gglAdWNombre8"},
    {1475, "gglAdWNombre9"},
    {1476, "gglAdWNombre10"},
    {1477, "gglAdWNombre11"},
    {1478, "gglAdWNombre12"},
    {1479, "gglAdWNombre13"},
    {1480, "gglAdWNombre14"},
    {1481, "gglAdWNombre15"},
    {1482, "gglAdWNombre16"},
    {1483, "gglAdWActivé"},
    {1484, "gglAdWSupprimé"},
    {1485, "gglAdWDésactivé"},
    {1486, "gglAdWNiveau5"},
    {1487, "gglAdWOption1"},
    {1488, "gglAdWOption2"},
    {1489, "gglAdWOption4"},
    {1490, "gglAdWOption8"},
    {1491, "gglAdWOption16"},
    {1492, "gglAccèsPublic"},
    {1493, "gglAccèsPrivé"},
    {3066, "gglAdWModeUn"},
    {1494, "gglAdWRefusée"},
};

} // namespace

/* A text value is a pointer word: the rows are filled when the library is loaded. */
const STConstantValueRow gastGglConstantDef[GGL_CONSTANT_ROWS] = {
    {96, 1426, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglOui */
    {97, 1427, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(0)), INTEGER_WORD}, /* gglNon */
    {98, 1428, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglSensAscendant */
    {99, 1429, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(2)), INTEGER_WORD}, /* gglSensDescendant */
    {100, 1430, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglMéthodeGET */
    {101, 1431, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(2)), INTEGER_WORD}, /* gglMéthodePOST */
    {102, 1432, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(4)), INTEGER_WORD}, /* gglMéthodePUT */
    {103, 1433, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(8)), INTEGER_WORD}, /* gglMéthodeDELETE */
    {104, 1434, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglDétailTags */
    {105, 1435, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(2)), INTEGER_WORD}, /* gglDétailCommentaires */
    {106, 1436, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(4)), INTEGER_WORD}, /* gglDétailPhotos */
    {107, 1437, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(8)), INTEGER_WORD}, /* gglDétailEXIF */
    {108, 1438, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(3)), INTEGER_WORD}, /* gglServiceDocuments */
    {109, 1439, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"gif"), TEXT_WORD}, /* gglFormatGIF */
    {110, 1440, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"jpg"), TEXT_WORD}, /* gglFormatJPG */
    {111, 1441, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"jpg-baseline"), TEXT_WORD}, /* gglFormatJPGBase */
    {112, 1442, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"png8"), TEXT_WORD}, /* gglFormatPNG8 */
    {113, 1443, {0, 0}, 0x03200010, 0, reinterpret_cast<UINT_PTR>(u"png32"), TEXT_WORD}, /* gglFormatPNG32 */
    {114, 1444, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"small"), TEXT_WORD}, /* gglTaillePetite */
    {115, 1445, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"mid"), TEXT_WORD}, /* gglTailleMoyenne */
    {116, 1446, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u""), TEXT_WORD}, /* gglTailleNormale */
    {117, 1447, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(4)), INTEGER_WORD}, /* gglServiceCartes */
    {118, 1448, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"tiny"), TEXT_WORD}, /* gglTailleMinuscule */
    {119, 1449, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(-1)), INTEGER_WORD}, /* gglTous */
    {120, 1450, {0, 0}, 0x03200010, 0, reinterpret_cast<UINT_PTR>(u"roadmap"), TEXT_WORD}, /* gglCarteRoutière */
    {121, 1451, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"mobile"), TEXT_WORD}, /* gglCarteMobile */
    {122, 1452, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"satellite"), TEXT_WORD}, /* gglCarteSatellite */
    {123, 1453, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"terrain"), TEXT_WORD}, /* gglCarteRelief */
    {124, 1454, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"hybrid"), TEXT_WORD}, /* gglCarteHybride */
    {125, 1455, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Monday"), TEXT_WORD}, /* gglAdWLundi */
    {126, 1456, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Tuesday"), TEXT_WORD}, /* gglAdWMardi */
    {127, 1457, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Wednesday"), TEXT_WORD}, /* gglAdWMercredi */
    {128, 1458, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Thursday"), TEXT_WORD}, /* gglAdWJeudi */
    {129, 1459, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Friday"), TEXT_WORD}, /* gglAdWVendredi */
    {130, 1460, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Saturday"), TEXT_WORD}, /* gglAdWSamedi */
    {131, 1461, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Sunday"), TEXT_WORD}, /* gglAdWDimanche */
    {132, 1462, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Active"), TEXT_WORD}, /* gglAdWActive */
    {133, 1463, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Pending"), TEXT_WORD}, /* gglAdWEnAttente */
    {134, 1464, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Ended"), TEXT_WORD}, /* gglAdWTerminée */
    {135, 1465, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Paused"), TEXT_WORD}, /* gglAdWEnPause */
    {136, 1466, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Suspended"), TEXT_WORD}, /* gglAdWSuspendue */
    {137, 1467, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglAdWNombre1 */
    {138, 1468, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(2)), INTEGER_WORD}, /* gglAdWNombre2 */
    {139, 1469, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(3)), INTEGER_WORD}, /* gglAdWNombre3 */
    {140, 1470, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(4)), INTEGER_WORD}, /* gglAdWNombre4 */
    {141, 1471, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(5)), INTEGER_WORD}, /* gglAdWNombre5 */
    {142, 1472, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(6)), INTEGER_WORD}, /* gglAdWNombre6 */
    {143, 1473, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(7)), INTEGER_WORD}, /* gglAdWNombre7 */
    {144, 1474, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(8)), INTEGER_WORD}, /* gglAdWNombre8 */
    {145, 1475, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(9)), INTEGER_WORD}, /* gglAdWNombre9 */
    {146, 1476, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(10)), INTEGER_WORD}, /* gglAdWNombre10 */
    {147, 1477, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(11)), INTEGER_WORD}, /* gglAdWNombre11 */
    {148, 1478, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(12)), INTEGER_WORD}, /* gglAdWNombre12 */
    {149, 1479, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(13)), INTEGER_WORD}, /* gglAdWNombre13 */
    {150, 1480, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(14)), INTEGER_WORD}, /* gglAdWNombre14 */
    {151, 1481, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(15)), INTEGER_WORD}, /* gglAdWNombre15 */
    {152, 1482, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(16)), INTEGER_WORD}, /* gglAdWNombre16 */
    {153, 1483, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Enabled"), TEXT_WORD}, /* gglAdWActivé */
    {154, 1484, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Deleted"), TEXT_WORD}, /* gglAdWSupprimé */
    {155, 1485, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"Disabled"), TEXT_WORD}, /* gglAdWDésactivé */
    {156, 1486, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(5)), INTEGER_WORD}, /* gglAdWNiveau5 */
    {157, 1487, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglAdWOption1 */
    {158, 1488, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(2)), INTEGER_WORD}, /* gglAdWOption2 */
    {159, 1489, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(4)), INTEGER_WORD}, /* gglAdWOption4 */
    {160, 1490, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(8)), INTEGER_WORD}, /* gglAdWOption8 */
    {161, 1491, {0, 0}, 0x03200410, 0, static_cast<UINT_PTR>(static_cast<DWORD>(16)), INTEGER_WORD}, /* gglAdWOption16 */
    {162, 1492, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"public"), TEXT_WORD}, /* gglAccèsPublic */
    {163, 1493, {0, 0}, 0x03200410, 0, reinterpret_cast<UINT_PTR>(u"private"), TEXT_WORD}, /* gglAccèsPrivé */
    {164, 3066, {0, 0}, 0x03200010, 0, static_cast<UINT_PTR>(static_cast<DWORD>(1)), INTEGER_WORD}, /* gglAdWModeUn */
    {165, 1494, {0, 0}, 0x03200010, 0, reinterpret_cast<UINT_PTR>(u"Disapproved"), TEXT_WORD}, /* gglAdWRefusée */
};

// Takes the name number, not the identifier: 1426 gives gglOui, while 96 gives null. bBuild in
// GglDescription.cpp calls it once for each value row and puts the result in the block under the
// same number. The pointer leads to a literal, so the caller may keep it and must not free it.
const char *pszGglConstantName(DWORD dwNameNumber)
{
    // A plain search from the front, because the numbers are not in ascending order: 3066 stands
    // before 1494, and a binary search could miss one of them. If a number were listed twice, the
    // first row would win. Naming all 70 constants takes 2485 comparisons (1 + 2 + ... + 70),
    // spent once, when the block is built.
    for (const STConstantName &name : gastNames)
        if (name.dwNameNumber == dwNameNumber)
            return name.pszName;
    // An unknown number is an ordinary answer and not an error here. CXBlockWriter::bAdd refuses
    // the null name, leaves that entry out and returns false; the remaining entries are still
    // written, and bGglDescriptionComplete then answers false.
    return nullptr;
}
