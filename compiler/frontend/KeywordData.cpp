/*
 * The keyword data: unit markers, reserved words, special identifiers, the translation of every
 * keyword id, and the functions removed from the language.  Tables that must stay in step:
 * a reserved word's keyword id indexes gstKeywordTranslation, whose French and English rows of
 * one keyword hold the same three texts.
 */
#include "frontend/KeywordTables.h"

// Maps the words of the language to numbers and back to text. A reserved word's row gives a token
// code shared by its spellings and a keyword id of its own: PRIVÉ, PRIVATE and PRIVÉE all give
// 364, but ids 156, 157 and 158, so row 158 of the translations can still answer the feminine
// form. The id is a plain array position, so a translation row inserted anywhere but at the end
// shifts every later id. Reserved words use ids 32 to 220 and 338 to 348, special identifiers 0 to
// 31. The tables are constant data, so they keep no state between lookups.
const WCHAR gszMarkerDynamic[] = u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_Y_N_A_M_I_Q_U_E_";
// The array is defined before gastUnitMarkers because that table's second row is initialised from
// its name, so the spelling is written once and a change here reaches the row, which pairs it with
// code 259. A const object at namespace scope has internal linkage in C++ unless an earlier
// declaration makes it extern, so using this name from another source file depends on such a
// declaration being seen before this definition. The bound is deduced from the literal and counts
// the terminating NUL, so sizeof gives one element more than the word has characters.
const WCHAR gszMarkerEditor[] = u"_K_V_C_O_M_P_I_L_A_T_I_O_N_E_D_I_T_E_U_R_";
// The final underscore belongs to the spelling and is not a separator: this marker and the dynamic
// and editor ones end with it, while the external one does not. Markers have to be compared over
// their whole length, since one can be the beginning of another: the text of code 563, ending in
// L_I_G_N_E, is also the start of the text of code 499, which goes on with _S_I. A comparison that
// stopped at the end of the shorter text would take the second for the first.
const WCHAR gszMarkerWatch[] = u"_K_V_C_O_M_P_I_L_A_T_I_O_N_W_A_T_C_H_";
// A marker's code has to be read from its row and not worked out from its position: this one is
// the fifth row and has code 261, while the row before it has 507. The keyword id 0 in the marker
// rows must not be used to look up a text, because row 0 of gstKeywordTranslation is a real entry,
// MoiMême and MySelf. The table's bound is UNIT_MARKER_COUNT, so a marker added without raising it
// does not compile, while a count raised without a new row leaves a zero-initialised row at the
// end.
const WCHAR gszMarkerExternal[] = u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_A_N_G_A_G_E_E_X_T_E_R_N_E";

/* The unit markers: token code only (keyword id 0). */
const STKeywordRow gastUnitMarkers[UNIT_MARKER_COUNT] = {
    {gszMarkerDynamic, 258, 0},
    {gszMarkerEditor, 259, 0},
    {gszMarkerWatch, 260, 0},
    {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_V_A_L_U_E_", 507, 0},
    {gszMarkerExternal, 261, 0},
    {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E_S_I", 499, 0},
    {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_D_E_C_L_A_R_A_T_I_O_N", 508, 0},
    {u"_K_V_C_O_M_P_I_L_A_T_I_O_N_L_I_G_N_E", 563, 0},
};

/* The reserved words in insertion order: text, token code, keyword id. */
const STKeywordRow gastReservedWords[RESERVED_WORD_COUNT] = {
    {u"objet", 306, 32},
    {u"object", 306, 33},
    {u"objets", 306, 34},
    {u"objects", 306, 35},
    {u"Structure", 307, 36},
    {u"Classe", 308, 37},
    {u"Class", 308, 38},
    {u"Constructeur", 309, 39},
    {u"Constructor", 309, 40},
    {u"Destructeur", 310, 41},
    {u"Destructor", 310, 42},
    {u"dynamique", 311, 43},
    {u"dynamic", 311, 44},
    {u"dynamiques", 311, 45},
    {u"statique", 312, 46},
    {u"static", 312, 47},
    {u"allouer", 313, 48},
    {u"new", 313, 49},
    {u"libérer", 314, 50},
    {u"delete", 314, 51},
    {u"PROCEDURE", 315, 52},
    {u"FONCTION", 316, 53},
    {u"FUNCTION", 316, 54},
    {u"FIN", 317, 55},
    {u"END", 317, 56},
    {u"sans", 318, 57},
    {u"signe", 319, 58},
    {u"unsigned", 320, 59},
    {u"SINON", 321, 60},
    {u"ELSE", 321, 61},
    {u"SI", 322, 62},
    {u"IF", 322, 63},
    {u"ALORS", 323, 64},
    {u"THEN", 323, 65},
    {u"BOUCLE", 324, 66},
    {u"LOOP", 324, 67},
    {u"TANTQUE", 325, 68},
    {u"WHILE", 325, 69},
    {u"POUR", 326, 70},
    {u"FOR", 326, 71},
    {u"SORTIR", 327, 72},
    {u"BREAK", 327, 73},
    {u"CONTINUER", 328, 74},
    {u"CONTINUE", 328, 75},
    {u"GOTO", 329, 76},
    {u"booléen", 330, 77},
    {u"boolean", 330, 78},
    {u"booléens", 330, 79},
    {u"booleans", 330, 80},
    {u"entier", 332, 81},
    {u"int", 331, 82},
    {u"entiers", 332, 83},
    {u"réel", 337, 84},
    {u"real", 337, 85},
    {u"réels", 337, 86},
    {u"reals", 337, 87},
    {u"monétaire", 339, 88},
    {u"currency", 339, 89},
    {u"monétaires", 339, 90},
    {u"currencies", 339, 91},
    {u"numérique", 467, 92},
    {u"numeric", 467, 93},
    {u"numériques", 467, 94},
    {u"fixe", 340, 95},
    {u"fixed", 340, 96},
    {u"fixes", 340, 97},
    {u"ASCIIZ", 341, 98},
    {u"Pascal", 342, 99},
    {u"UNICODE", 463, 100},
    {u"ANSI", 464, 101},
    {u"chaîne", 343, 102},
    {u"string", 343, 103},
    {u"chaînes", 343, 104},
    {u"strings", 343, 105},
    {u"caractère", 344, 106},
    {u"character", 344, 107},
    {u"caractères", 344, 108},
    {u"characters", 344, 109},
    {u"tableau", 345, 110},
    {u"array", 345, 111},
    {u"tableaux", 345, 112},
    {u"arrays", 345, 113},
    {u"de", 348, 114},
    {u"of", 348, 115},
    {u"sur", 349, 116},
    {u"on", 349, 117},
    {u"par", 350, 118},
    {u"by", 350, 119},
    {u"est", 351, 120},
    {u"is", 351, 121},
    {u"sont", 351, 122},
    {u"are", 351, 123},
    {u"ET", 352, 124},
    {u"AND", 352, 125},
    {u"_ET_", 455, 126},
    {u"_AND_", 455, 127},
    {u"OU", 353, 128},
    {u"OR", 353, 129},
    {u"_OU_", 456, 130},
    {u"_OR_", 456, 131},
    {u"PAS", 354, 132},
    {u"NOT", 354, 133},
    {u"A", 357, 134},
    {u"TO", 357, 135},
    {u"_A_", 497, 136},
    {u"_TO_", 497, 137},
    {u"un", 358, 138},
    {u"une", 358, 139},
    {u"des", 358, 140},
    {u"octet", 359, 141},
    {u"byte", 359, 142},
    {u"octets", 359, 143},
    {u"bytes", 359, 144},
    {u"composé", 360, 145},
    {u"composed", 360, 146},
    {u"composée", 360, 147},
    {u"GLOBAL", 361, 148},
    {u"GLOBALE", 361, 149},
    {u"GLOBALES", 361, 150},
    {u"LOCAL", 362, 151},
    {u"LOCALE", 362, 152},
    {u"LOCALES", 362, 153},
    {u"PUBLIC", 363, 154},
    {u"PUBLIQUE", 363, 155},
    {u"PRIVÉ", 364, 156},
    {u"PRIVATE", 364, 157},
    {u"PRIVÉE", 364, 158},
    {u"PROTÉGÉ", 365, 159},
    {u"PROTECTED", 365, 160},
    {u"PROTÉGÉE", 365, 161},
    {u"CONSTANT", 366, 162},
    {u"CONSTANTE", 366, 163},
    {u"RENVOYER", 367, 164},
    {u"RESULT", 367, 165},
    {u"RETOUR", 368, 166},
    {u"RETURN", 368, 167},
    {u"SELON", 371, 168},
    {u"SWITCH", 371, 169},
    {u"CAS", 372, 170},
    {u"CASE", 372, 171},
    {u"AUTRE", 373, 172},
    {u"OTHER", 373, 173},
    {u"AUTRES", 373, 174},
    {u"STOP", 374, 175},
    {u"Automation", 376, 176},
    {u"OLE", 376, 177},
    {u"QUAND", 377, 178},
    {u"WHEN", 377, 179},
    {u"EXCEPTION", 378, 180},
    {u"EXTERNE", 379, 181},
    {u"EXTERN", 379, 182},
    {u"modulo", 380, 183},
    {u"bitDécaleGauche", 504, 184},
    {u"bitLeftShift", 504, 185},
    {u"bitDécaleDroite", 505, 186},
    {u"bitRightShift", 505, 187},
    {u"VIRTUAL", 381, 188},
    {u"VIRTUELLE", 381, 189},
    {u"hérite", 382, 190},
    {u"inherits", 382, 191},
    {u"DANS", 406, 192},
    {u"IN", 406, 193},
    {u"_DANS_", 459, 194},
    {u"_IN_", 459, 195},
    {u"FAIRE", 407, 196},
    {u"DO", 407, 197},
    {u"STEP", 383, 198},
    {u"_PAS_", 498, 199},
    {u"_STEP_", 498, 200},
    {u"TOUT", 409, 201},
    {u"TOUS", 409, 202},
    {u"TOUTE", 409, 203},
    {u"ALL", 409, 204},
    {u"AVEC", 410, 205},
    {u"WHERE", 412, 206},
    {u"with", 411, 207},
    {u"_DBG_CPL_", 450, 208},
    {u"#SI", 471, 209},
    {u"#IF", 471, 210},
    {u"#SINONSI", 478, 211},
    {u"#ELSEIF", 478, 212},
    {u"#FIN", 472, 213},
    {u"#END", 472, 214},
    {u"#LINE", 474, 215},
    {u"#ACTION", 494, 216},
    {u"#ErreurCompilationAttendue", 520, 217},
    {u"#ExpectedCompilationError", 520, 218},
    {u"soit", 523, 219},
    {u"let", 523, 220},
    {u"entier_55", 333, 338},
    {u"int_55", 333, 339},
    {u"réel_55", 338, 340},
    {u"real_55", 338, 341},
    {u"long", 388, 342},
    {u"longs", 388, 343},
    {u"court", 391, 344},
    {u"short", 390, 345},
    {u"courts", 391, 346},
    {u"double", 392, 347},
    {u"doubles", 392, 348},
};

/* The special identifiers in insertion order: text, element kind, keyword id, table. */
const STSpecialIdentifierRow gastSpecialIdentifiers[SPECIAL_IDENTIFIER_COUNT] = {
    {u"MoiMême", 57, 0, 1},
    {u"MySelf", 57, 1, 1},
    {u"KVTouche", 65, 2, 1},
    {u"KVKey", 65, 3, 1},
    {u"MaFenêtre", 58, 4, 1},
    {u"MyWindow", 58, 5, 1},
    {u"MaPage", 59, 6, 1},
    {u"MyPage", 59, 7, 1},
    {u"MaFrameParent", 142, 8, 2},
    {u"MyParentFrame", 142, 9, 2},
    {u"MonEtat", 60, 10, 1},
    {u"MyReport", 60, 11, 1},
    {u"MonParent", 61, 12, 1},
    {u"MyParent", 61, 13, 1},
    {u"MonChampPopup", 62, 14, 1},
    {u"MyPopupControl", 62, 15, 1},
    {u"Ancêtre", 64, 16, 1},
    {u"Ancestor", 64, 17, 1},
    {u"ExécuteAncêtre", 120, 18, 1},
    {u"ExecuteAncestor", 120, 19, 1},
    {u"RenvoieKVTouche", 66, 20, 1},
    {u"ReturnKVKey", 66, 21, 1},
    {u"MaSource", 63, 22, 1},
    {u"MySource", 63, 23, 1},
    {u"MesParamètres", 122, 24, 1},
    {u"MyParameters", 122, 25, 1},
    {u"Null", 70, 26, 1},
    {u"VR", 98, 27, 1},
    {u"MonFichier", 128, 28, 2},
    {u"MyFile", 128, 29, 2},
    {u"MaFenêtreFille", 178, 30, 2},
    {u"MyChildWindow", 178, 31, 2},
    {u"我自己", 57, 0, 1},
    {u"我的窗口", 58, 0, 1},
    {u"我的子窗口", 178, 0, 1},
    {u"我的页面", 59, 0, 1},
    {u"我的父框架", 142, 0, 1},
    {u"我的报表", 60, 0, 1},
    {u"我的父类", 61, 0, 1},
    {u"我的弹出控件", 62, 0, 1},
    {u"我的数据源", 63, 0, 1},
    {u"我的表", 128, 0, 1},
    {u"我的参数", 122, 0, 1},
    {u"空值", 70, 0, 1},
    {u"我的祖先", 64, 0, 1},
    {u"运行祖先", 120, 0, 1},
};

/* French, English and Chinese text of every keyword id. */
const STKeywordTranslation gstKeywordTranslation[KEYWORD_TRANSLATION_COUNT] = {
    {{u"MoiMême", u"MySelf", u"我自己"}}, /* 0 */
    {{u"MoiMême", u"MySelf", u"我自己"}}, /* 1 */
    {{u"KVTouche", u"KVKey", u""}}, /* 2 */
    {{u"KVTouche", u"KVKey", u""}}, /* 3 */
    {{u"MaFenêtre", u"MyWindow", u"我的窗口"}}, /* 4 */
    {{u"MaFenêtre", u"MyWindow", u"我的窗口"}}, /* 5 */
    {{u"MaPage", u"MyPage", u"我的页面"}}, /* 6 */
    {{u"MaPage", u"MyPage", u"我的页面"}}, /* 7 */
    {{u"MaFrameParent", u"MyParentFrame", u"我的父框架"}}, /* 8 */
    {{u"MaFrameParent", u"MyParentFrame", u"我的父框架"}}, /* 9 */
    {{u"MonEtat", u"MyReport", u"我的报表"}}, /* 10 */
    {{u"MonEtat", u"MyReport", u"我的报表"}}, /* 11 */
    {{u"MonParent", u"MyParent", u"我的父类"}}, /* 12 */
    {{u"MonParent", u"MyParent", u"我的父类"}}, /* 13 */
    {{u"MonChampPopup", u"MyPopupControl", u"我的弹出控件"}}, /* 14 */
    {{u"MonChampPopup", u"MyPopupControl", u"我的弹出控件"}}, /* 15 */
    {{u"Ancêtre", u"Ancestor", u"我的祖先"}}, /* 16 */
    {{u"Ancêtre", u"Ancestor", u"我的祖先"}}, /* 17 */
    {{u"ExécuteAncêtre", u"ExecuteAncestor", u"运行祖先"}}, /* 18 */
    {{u"ExécuteAncêtre", u"ExecuteAncestor", u"运行祖先"}}, /* 19 */
    {{u"RenvoieKVTouche", u"ReturnKVKey", u""}}, /* 20 */
    {{u"RenvoieKVTouche", u"ReturnKVKey", u""}}, /* 21 */
    {{u"MaSource", u"MySource", u"我的数据源"}}, /* 22 */
    {{u"MaSource", u"MySource", u"我的数据源"}}, /* 23 */
    {{u"MesParamètres", u"MyParameters", u"我的参数"}}, /* 24 */
    {{u"MesParamètres", u"MyParameters", u"我的参数"}}, /* 25 */
    {{u"Null", u"Null", u"空值"}}, /* 26 */
    {{u"VR", u"VR", u"VR"}}, /* 27 */
    {{u"MonFichier", u"MyFile", u"我的表"}}, /* 28 */
    {{u"MonFichier", u"MyFile", u"我的表"}}, /* 29 */
    {{u"MaFenêtreFille", u"MyChildWindow", u"我的子窗口"}}, /* 30 */
    {{u"MaFenêtreFille", u"MyChildWindow", u"我的子窗口"}}, /* 31 */
    {{u"objet", u"object", u"我的对象"}}, /* 32 */
    {{u"objet", u"object", u"我的对象"}}, /* 33 */
    {{u"objets", u"objects", u"我的对象"}}, /* 34 */
    {{u"objets", u"objects", u"我的对象"}}, /* 35 */
    {{u"Structure", u"Structure", u"结构型"}}, /* 36 */
    {{u"Classe", u"Class", u"类"}}, /* 37 */
    {{u"Classe", u"Class", u"类"}}, /* 38 */
    {{u"Constructeur", u"Constructor", u"构造函数"}}, /* 39 */
    {{u"Constructeur", u"Constructor", u"构造函数"}}, /* 40 */
    {{u"Destructeur", u"Destructor", u"析构函数"}}, /* 41 */
    {{u"Destructeur", u"Destructor", u"析构函数"}}, /* 42 */
    {{u"dynamique", u"dynamic", u"引用"}}, /* 43 */
    {{u"dynamique", u"dynamic", u"引用"}}, /* 44 */
    {{u"dynamiques", u"dynamic", u"引用"}}, /* 45 */
    {{u"statique", u"static", u"固定长度"}}, /* 46 */
    {{u"statique", u"static", u"固定长度"}}, /* 47 */
    {{u"allouer", u"new", u"创建"}}, /* 48 */
    {{u"allouer", u"new", u"创建"}}, /* 49 */
    {{u"libérer", u"delete", u"释放"}}, /* 50 */
    {{u"libérer", u"delete", u"释放"}}, /* 51 */
    {{u"PROCEDURE", u"PROCEDURE", u"过程"}}, /* 52 */
    {{u"FONCTION", u"FUNCTION", u"过程"}}, /* 53 */
    {{u"FONCTION", u"FUNCTION", u"过程"}}, /* 54 */
    {{u"FIN", u"END", u"结束"}}, /* 55 */
    {{u"FIN", u"END", u"结束"}}, /* 56 */
    {{u"sans", u"unsigned", u"无符号"}}, /* 57 */
    {{u"signe", u"", u"无符号"}}, /* 58 */
    {{u"sans signe", u"unsigned", u"无符号"}}, /* 59 */
    {{u"SINON", u"ELSE", u"否则"}}, /* 60 */
    {{u"SINON", u"ELSE", u"否则"}}, /* 61 */
    {{u"SI", u"IF", u"如果"}}, /* 62 */
    {{u"SI", u"IF", u"如果"}}, /* 63 */
    {{u"ALORS", u"THEN", u"，那么"}}, /* 64 */
    {{u"ALORS", u"THEN", u"，那么"}}, /* 65 */
    {{u"BOUCLE", u"LOOP", u"循环"}}, /* 66 */
    {{u"BOUCLE", u"LOOP", u"循环"}}, /* 67 */
    {{u"TANTQUE", u"WHILE", u"只要"}}, /* 68 */
    {{u"TANTQUE", u"WHILE", u"只要"}}, /* 69 */
    {{u"POUR", u"FOR", u"对于"}}, /* 70 */
    {{u"POUR", u"FOR", u"对于"}}, /* 71 */
    {{u"SORTIR", u"BREAK", u"跳出"}}, /* 72 */
    {{u"SORTIR", u"BREAK", u"跳出"}}, /* 73 */
    {{u"CONTINUER", u"CONTINUE", u"继续"}}, /* 74 */
    {{u"CONTINUER", u"CONTINUE", u"继续"}}, /* 75 */
    {{u"GOTO", u"GOTO", u"跳到"}}, /* 76 */
    {{u"booléen", u"boolean", u"布尔型"}}, /* 77 */
    {{u"booléen", u"boolean", u"布尔型"}}, /* 78 */
    {{u"booléens", u"booleans", u"布尔型"}}, /* 79 */
    {{u"booléens", u"booleans", u"布尔型"}}, /* 80 */
    {{u"entier", u"int", u"整数型"}}, /* 81 */
    {{u"entier", u"int", u"整数型"}}, /* 82 */
    {{u"entiers", u"int", u"整数型"}}, /* 83 */
    {{u"réel", u"real", u"浮点型"}}, /* 84 */
    {{u"réel", u"real", u"浮点型"}}, /* 85 */
    {{u"réels", u"reals", u"浮点型"}}, /* 86 */
    {{u"réels", u"reals", u"浮点型"}}, /* 87 */
    {{u"monétaire", u"currency", u"货币型"}}, /* 88 */
    {{u"monétaire", u"currency", u"货币型"}}, /* 89 */
    {{u"monétaires", u"currencies", u"货币型"}}, /* 90 */
    {{u"monétaires", u"currencies", u"货币型"}}, /* 91 */
    {{u"numérique", u"numeric", u"数字型"}}, /* 92 */
    {{u"numérique", u"numeric", u"数字型"}}, /* 93 */
    {{u"numériques", u"numeric", u"数字型"}}, /* 94 */
    {{u"fixe", u"fixed", u"固定长度"}}, /* 95 */
    {{u"fixe", u"fixed", u"固定长度"}}, /* 96 */
    {{u"fixes", u"fixed", u"固定长度"}}, /* 97 */
    {{u"ASCIIZ", u"ASCIIZ", u"ASCIIZ"}}, /* 98 */
    {{u"Pascal", u"Pascal", u"Pascal"}}, /* 99 */
    {{u"UNICODE", u"UNICODE", u"UNICODE"}}, /* 100 */
    {{u"ANSI", u"ANSI", u"ANSI"}}, /* 101 */
    {{u"chaîne", u"string", u"字符串型"}}, /* 102 */
    {{u"chaîne", u"string", u"字符串型"}}, /* 103 */
    {{u"chaînes", u"strings", u"字符串型"}}, /* 104 */
    {{u"chaînes", u"strings", u"字符串型"}}, /* 105 */
    {{u"caractère", u"character", u"字符型"}}, /* 106 */
    {{u"caractère", u"character", u"字符型"}}, /* 107 */
    {{u"caractères", u"characters", u"字符型"}}, /* 108 */
    {{u"caractères", u"characters", u"字符型"}}, /* 109 */
    {{u"tableau", u"array", u"数组型"}}, /* 110 */
    {{u"tableau", u"array", u"数组型"}}, /* 111 */
    {{u"tableaux", u"arrays", u"数组型"}}, /* 112 */
    {{u"tableaux", u"arrays", u"数组型"}}, /* 113 */
    {{u"de", u"of", u"的"}}, /* 114 */
    {{u"de", u"of", u"的"}}, /* 115 */
    {{u"sur", u"on", u"当有"}}, /* 116 */
    {{u"sur", u"on", u"当有"}}, /* 117 */
    {{u"par", u"by", u"的"}}, /* 118 */
    {{u"par", u"by", u"的"}}, /* 119 */
    {{u"est", u"is", u"是"}}, /* 120 */
    {{u"est", u"is", u"是"}}, /* 121 */
    {{u"sont", u"are", u"是"}}, /* 122 */
    {{u"sont", u"are", u"是"}}, /* 123 */
    {{u"ET", u"AND", u"并且"}}, /* 124 */
    {{u"ET", u"AND", u"并且"}}, /* 125 */
    {{u"_ET_", u"_AND_", u"最优并且"}}, /* 126 */
    {{u"_ET_", u"_AND_", u"最优并且"}}, /* 127 */
    {{u"OU", u"OR", u"或者"}}, /* 128 */
    {{u"OU", u"OR", u"或者"}}, /* 129 */
    {{u"_OU_", u"_OR_", u"最优或者"}}, /* 130 */
    {{u"_OU_", u"_OR_", u"最优或者"}}, /* 131 */
    {{u"PAS", u"NOT", u"不"}}, /* 132 */
    {{u"PAS", u"NOT", u"不"}}, /* 133 */
    {{u"A", u"TO", u"直到"}}, /* 134 */
    {{u"A", u"TO", u"直到"}}, /* 135 */
    {{u"_A_", u"_TO_", u"最优直到"}}, /* 136 */
    {{u"_A_", u"_TO_", u"最优直到"}}, /* 137 */
    {{u"un", u"", u"一个"}}, /* 138 */
    {{u"une", u"", u"一个"}}, /* 139 */
    {{u"des", u"", u"一个"}}, /* 140 */
    {{u"octet", u"byte", u"字节"}}, /* 141 */
    {{u"octet", u"byte", u"字节"}}, /* 142 */
    {{u"octets", u"bytes", u"字节"}}, /* 143 */
    {{u"octets", u"bytes", u"字节"}}, /* 144 */
    {{u"composé", u"composed", u"构成变量"}}, /* 145 */
    {{u"composé", u"composed", u"构成变量"}}, /* 146 */
    {{u"composée", u"composed", u"构成变量"}}, /* 147 */
    {{u"GLOBAL", u"GLOBAL", u"全局"}}, /* 148 */
    {{u"GLOBALE", u"GLOBAL", u"全局"}}, /* 149 */
    {{u"GLOBALES", u"GLOBAL", u"全局"}}, /* 150 */
    {{u"LOCAL", u"LOCAL", u"局部"}}, /* 151 */
    {{u"LOCALE", u"LOCAL", u"局部"}}, /* 152 */
    {{u"LOCALES", u"LOCAL", u"局部"}}, /* 153 */
    {{u"PUBLIC", u"PUBLIC", u"公有"}}, /* 154 */
    {{u"PUBLIQUE", u"PUBLIC", u"公有"}}, /* 155 */
    {{u"PRIVÉ", u"PRIVATE", u"私有"}}, /* 156 */
    {{u"PRIVÉ", u"PRIVATE", u"私有"}}, /* 157 */
    {{u"PRIVÉE", u"PRIVATE", u"私有"}}, /* 158 */
    {{u"PROTÉGÉ", u"PROTECTED", u"保护"}}, /* 159 */
    {{u"PROTÉGÉ", u"PROTECTED", u"保护"}}, /* 160 */
    {{u"PROTÉGÉE", u"PROTECTED", u"保护"}}, /* 161 */
    {{u"CONSTANT", u"CONSTANT", u"定义常量"}}, /* 162 */
    {{u"CONSTANTE", u"CONSTANT", u"定义常量"}}, /* 163 */
    {{u"RENVOYER", u"RESULT", u"发送回"}}, /* 164 */
    {{u"RENVOYER", u"RESULT", u"发送回"}}, /* 165 */
    {{u"RETOUR", u"RETURN", u"返回"}}, /* 166 */
    {{u"RETOUR", u"RETURN", u"返回"}}, /* 167 */
    {{u"SELON", u"SWITCH", u"根据"}}, /* 168 */
    {{u"SELON", u"SWITCH", u"根据"}}, /* 169 */
    {{u"CAS", u"CASE", u"情况"}}, /* 170 */
    {{u"CAS", u"CASE", u"情况"}}, /* 171 */
    {{u"AUTRE", u"OTHER", u"其他情况"}}, /* 172 */
    {{u"AUTRE", u"OTHER", u"其他情况"}}, /* 173 */
    {{u"AUTRES", u"OTHER", u"其他情况"}}, /* 174 */
    {{u"STOP", u"STOP", u"停止"}}, /* 175 */
    {{u"Automation", u"Automation", u"Automation"}}, /* 176 */
    {{u"OLE", u"OLE", u"OLE"}}, /* 177 */
    {{u"QUAND", u"WHEN", u"当发生"}}, /* 178 */
    {{u"QUAND", u"WHEN", u"当发生"}}, /* 179 */
    {{u"EXCEPTION", u"EXCEPTION", u"异常"}}, /* 180 */
    {{u"EXTERNE", u"EXTERN", u"外部代码"}}, /* 181 */
    {{u"EXTERNE", u"EXTERN", u"外部代码"}}, /* 182 */
    {{u"modulo", u"modulo", u"取模"}}, /* 183 */
    {{u"bitDécaleGauche", u"bitLeftShift", u"左位移"}}, /* 184 */
    {{u"bitDécaleGauche", u"bitLeftShift", u"左位移"}}, /* 185 */
    {{u"bitDécaleDroite", u"bitRightShift", u"右位移"}}, /* 186 */
    {{u"bitDécaleDroite", u"bitRightShift", u"右位移"}}, /* 187 */
    {{u"VIRTUELLE", u"VIRTUAL", u"虚拟"}}, /* 188 */
    {{u"VIRTUELLE", u"VIRTUAL", u"虚拟"}}, /* 189 */
    {{u"hérite", u"inherits", u"继承自"}}, /* 190 */
    {{u"hérite", u"inherits", u"继承自"}}, /* 191 */
    {{u"DANS", u"IN", u"存在于"}}, /* 192 */
    {{u"DANS", u"IN", u"存在于"}}, /* 193 */
    {{u"_DANS_", u"_IN_", u"最优存在于"}}, /* 194 */
    {{u"_DANS_", u"_IN_", u"最优存在于"}}, /* 195 */
    {{u"FAIRE", u"DO", u"执行"}}, /* 196 */
    {{u"FAIRE", u"DO", u"执行"}}, /* 197 */
    {{u"PAS", u"STEP", u"间距"}}, /* 198 */
    {{u"_PAS_", u"_STEP_", u"最优间距"}}, /* 199 */
    {{u"_PAS_", u"_STEP_", u"最优间距"}}, /* 200 */
    {{u"TOUT", u"EACH", u"每个"}}, /* 201 */
    {{u"TOUS", u"EACH", u"每个"}}, /* 202 */
    {{u"TOUTE", u"EACH", u"每个"}}, /* 203 */
    {{u"TOUT", u"ALL", u"每个"}}, /* 204 */
    {{u"AVEC", u"WHERE", u"满足"}}, /* 205 */
    {{u"AVEC", u"WHERE", u"满足"}}, /* 206 */
    {{u"de", u"with", u"满足"}}, /* 207 */
    {{u"_DBG_CPL_", u"_DBG_CPL_", u"_DBG_CPL_"}}, /* 208 */
    {{u"#SI", u"#IF", u"#IF"}}, /* 209 */
    {{u"#SI", u"#IF", u"#SI"}}, /* 210 */
    {{u"#SINONSI", u"#ELSEIF", u"#ELSEIF"}}, /* 211 */
    {{u"#SINONSI", u"#ELSEIF", u"#SINONSI"}}, /* 212 */
    {{u"#FIN", u"#END", u"#END"}}, /* 213 */
    {{u"#FIN", u"#END", u"#FIN"}}, /* 214 */
    {{u"#LINE", u"#LINE", u"#LINE"}}, /* 215 */
    {{u"#ACTION", u"#ACTION", u"#ACTION"}}, /* 216 */
    {{u"#ErreurCompilationAttendue", u"#ExpectedCompilationError", u"#ExpectedCompilationError"}}, /* 217 */
    {{u"#ErreurCompilationAttendue", u"#ExpectedCompilationError", u"#ExpectedCompilationError"}}, /* 218 */
    {{u"soit", u"let", u"定义"}}, /* 219 */
    {{u"soit", u"let", u"定义"}}, /* 220 */
    {{u"外部代码", u"外部代码", u"外部代码"}}, /* 221 */
    {{u"外部定义", u"外部定义", u"外部定义"}}, /* 222 */
    {{u"定义", u"定义", u"定义"}}, /* 223 */
    {{u"是", u"是", u"是"}}, /* 224 */
    {{u"为", u"为", u"为"}}, /* 225 */
    {{u"一个", u"一个", u"一个"}}, /* 226 */
    {{u"变量", u"变量", u"变量"}}, /* 227 */
    {{u"结束", u"结束", u"结束"}}, /* 228 */
    {{u"定义常量", u"定义常量", u"定义常量"}}, /* 229 */
    {{u"局部", u"局部", u"局部"}}, /* 230 */
    {{u"全局", u"全局", u"全局"}}, /* 231 */
    {{u"公有", u"公有", u"公有"}}, /* 232 */
    {{u"公有只读", u"公有只读", u"公有只读"}}, /* 233 */
    {{u"保护", u"保护", u"保护"}}, /* 234 */
    {{u"保护只读", u"保护只读", u"保护只读"}}, /* 235 */
    {{u"私有", u"私有", u"私有"}}, /* 236 */
    {{u"虚拟", u"虚拟", u"虚拟"}}, /* 237 */
    {{u"系统", u"系统", u"系统"}}, /* 238 */
    {{u"无符号", u"无符号", u"无符号"}}, /* 239 */
    {{u"长度是", u"长度是", u"长度是"}}, /* 240 */
    {{u"补全空格", u"补全空格", u"补全空格"}}, /* 241 */
    {{u"对象型", u"对象型", u"对象型"}}, /* 242 */
    {{u"对象引用型", u"对象引用型", u"对象引用型"}}, /* 243 */
    {{u"引用型", u"引用型", u"引用型"}}, /* 244 */
    {{u"构成变量", u"构成变量", u"构成变量"}}, /* 245 */
    {{u"继承自", u"继承自", u"继承自"}}, /* 246 */
    {{u"的", u"的", u"的"}}, /* 247 */
    {{u"ASCIIZ", u"ASCIIZ", u"ASCIIZ"}}, /* 248 */
    {{u"Pascal", u"Pascal", u"Pascal"}}, /* 249 */
    {{u"UNICODE", u"UNICODE", u"UNICODE"}}, /* 250 */
    {{u"ANSI", u"ANSI", u"ANSI"}}, /* 251 */
    {{u"Automation", u"Automation", u"Automation"}}, /* 252 */
    {{u"创建", u"创建", u"创建"}}, /* 253 */
    {{u"释放", u"释放", u"释放"}}, /* 254 */
    {{u"过程", u"过程", u"过程"}}, /* 255 */
    {{u"过程型", u"过程型", u"过程型"}}, /* 256 */
    {{u"构造函数", u"构造函数", u"构造函数"}}, /* 257 */
    {{u"析构函数", u"析构函数", u"析构函数"}}, /* 258 */
    {{u"返回", u"返回", u"返回"}}, /* 259 */
    {{u"发送回", u"发送回", u"发送回"}}, /* 260 */
    {{u"如果", u"如果", u"如果"}}, /* 261 */
    {{u"那么", u"那么", u"那么"}}, /* 262 */
    {{u"否则", u"否则", u"否则"}}, /* 263 */
    {{u"根据", u"根据", u"根据"}}, /* 264 */
    {{u"情况", u"情况", u"情况"}}, /* 265 */
    {{u"其他情况", u"其他情况", u"其他情况"}}, /* 266 */
    {{u"停止", u"停止", u"停止"}}, /* 267 */
    {{u"跳到", u"跳到", u"跳到"}}, /* 268 */
    {{u"循环", u"循环", u"循环"}}, /* 269 */
    {{u"直到", u"直到", u"直到"}}, /* 270 */
    {{u"只要", u"只要", u"只要"}}, /* 271 */
    {{u"执行", u"执行", u"执行"}}, /* 272 */
    {{u"对于", u"对于", u"对于"}}, /* 273 */
    {{u"最优直到", u"最优直到", u"最优直到"}}, /* 274 */
    {{u"间距", u"间距", u"间距"}}, /* 275 */
    {{u"最优间距", u"最优间距", u"最优间距"}}, /* 276 */
    {{u"每个", u"每个", u"每个"}}, /* 277 */
    {{u"每行", u"每行", u"每行"}}, /* 278 */
    {{u"中每一", u"中每一", u"中每一"}}, /* 279 */
    {{u"中的每一", u"中的每一", u"中的每一"}}, /* 280 */
    {{u"中每个", u"中每个", u"中每个"}}, /* 281 */
    {{u"中的每个", u"中的每个", u"中的每个"}}, /* 282 */
    {{u"行", u"行", u"行"}}, /* 283 */
    {{u"已选择", u"已选择", u"已选择"}}, /* 284 */
    {{u"子串", u"子串", u"子串"}}, /* 285 */
    {{u"位置", u"位置", u"位置"}}, /* 286 */
    {{u"中子串", u"中子串", u"中子串"}}, /* 287 */
    {{u"的每个", u"的每个", u"的每个"}}, /* 288 */
    {{u"中被", u"中被", u"中被"}}, /* 289 */
    {{u"分隔的每个", u"分隔的每个", u"分隔的每个"}}, /* 290 */
    {{u"元素", u"元素", u"元素"}}, /* 291 */
    {{u"已读", u"已读", u"已读"}}, /* 292 */
    {{u"已读", u"已读", u"已读"}}, /* 293 */
    {{u"满足", u"满足", u"满足"}}, /* 294 */
    {{u"从尾部", u"从尾部", u"从尾部"}}, /* 295 */
    {{u"跳出", u"跳出", u"跳出"}}, /* 296 */
    {{u"继续", u"继续", u"继续"}}, /* 297 */
    {{u"当发生", u"当发生", u"当发生"}}, /* 298 */
    {{u"异常", u"异常", u"异常"}}, /* 299 */
    {{u"当异常", u"当异常", u"当异常"}}, /* 300 */
    {{u"错误", u"错误", u"错误"}}, /* 301 */
    {{u"当有", u"当有", u"当有"}}, /* 302 */
    {{u"不", u"不", u"不"}}, /* 303 */
    {{u"并且", u"并且", u"并且"}}, /* 304 */
    {{u"最优并且", u"最优并且", u"最优并且"}}, /* 305 */
    {{u"或者", u"或者", u"或者"}}, /* 306 */
    {{u"最优或者", u"最优或者", u"最优或者"}}, /* 307 */
    {{u"存在于", u"存在于", u"存在于"}}, /* 308 */
    {{u"最优存在于", u"最优存在于", u"最优存在于"}}, /* 309 */
    {{u"等于", u"等于", u"等于"}}, /* 310 */
    {{u"约等于", u"约等于", u"约等于"}}, /* 311 */
    {{u"略等于", u"略等于", u"略等于"}}, /* 312 */
    {{u"不等于", u"不等于", u"不等于"}}, /* 313 */
    {{u"小于", u"小于", u"小于"}}, /* 314 */
    {{u"小于等于", u"小于等于", u"小于等于"}}, /* 315 */
    {{u"大于", u"大于", u"大于"}}, /* 316 */
    {{u"大于等于", u"大于等于", u"大于等于"}}, /* 317 */
    {{u"开始于", u"开始于", u"开始于"}}, /* 318 */
    {{u"约开始于", u"约开始于", u"约开始于"}}, /* 319 */
    {{u"略开始于", u"略开始于", u"略开始于"}}, /* 320 */
    {{u"取模", u"取模", u"取模"}}, /* 321 */
    {{u"左位移", u"左位移", u"左位移"}}, /* 322 */
    {{u"右位移", u"右位移", u"右位移"}}, /* 323 */
    {{u"我自己", u"我自己", u"我自己"}}, /* 324 */
    {{u"我的窗口", u"我的窗口", u"我的窗口"}}, /* 325 */
    {{u"我的子窗口", u"我的子窗口", u"我的子窗口"}}, /* 326 */
    {{u"我的页面", u"我的页面", u"我的页面"}}, /* 327 */
    {{u"我的父框架", u"我的父框架", u"我的父框架"}}, /* 328 */
    {{u"我的报表", u"我的报表", u"我的报表"}}, /* 329 */
    {{u"我的父类", u"我的父类", u"我的父类"}}, /* 330 */
    {{u"我的弹出控件", u"我的弹出控件", u"我的弹出控件"}}, /* 331 */
    {{u"我的数据源", u"我的数据源", u"我的数据源"}}, /* 332 */
    {{u"我的表", u"我的表", u"我的表"}}, /* 333 */
    {{u"我的参数", u"我的参数", u"我的参数"}}, /* 334 */
    {{u"空值", u"空值", u"空值"}}, /* 335 */
    {{u"我的祖先", u"我的祖先", u"我的祖先"}}, /* 336 */
    {{u"运行祖先", u"运行祖先", u"运行祖先"}}, /* 337 */
    {{u"entier_55", u"int_55", u"int_55"}}, /* 338 */
    {{u"entier_55", u"int_55", u"int_55"}}, /* 339 */
    {{u"réel_55", u"real_55", u"real_55"}}, /* 340 */
    {{u"réel_55", u"real_55", u"real_55"}}, /* 341 */
    {{u"long", u"long", u"long"}}, /* 342 */
    {{u"longs", u"long", u"long"}}, /* 343 */
    {{u"court", u"short", u"short"}}, /* 344 */
    {{u"court", u"short", u"short"}}, /* 345 */
    {{u"courts", u"short", u"short"}}, /* 346 */
    {{u"double", u"double", u"double"}}, /* 347 */
    {{u"doubles", u"double", u"double"}}, /* 348 */
};

/* Removed functions: name, message, French and English replacement. */
const STRemovedFunction gstRemovedFunction[REMOVED_FUNCTION_COUNT] = {
    {u"TrameImage", 2106, u"", u""},
    {u"ImageFrame", 2106, u"", u""},
    {u"iHauteurMemo", 2106, u"", u""},
    {u"iHauteurMemo", 2106, u"", u""},
    {u"odColName", 2106, u"", u""},
    {u"odColName", 2106, u"", u""},
    {u"odColSize", 2106, u"", u""},
    {u"odColSize", 2106, u"", u""},
    {u"odColType", 2106, u"", u""},
    {u"odColType", 2106, u"", u""},
    {u"odColumn", 2106, u"", u""},
    {u"odColumn", 2106, u"", u""},
    {u"odColumns", 2106, u"", u""},
    {u"odColumns", 2106, u"", u""},
    {u"odConnect", 2106, u"", u""},
    {u"odConnect", 2106, u"", u""},
    {u"odDataSource", 2106, u"", u""},
    {u"odDataSource", 2106, u"", u""},
    {u"odDisconnect", 2106, u"", u""},
    {u"odDisconnect", 2106, u"", u""},
    {u"odEndSQL", 2106, u"", u""},
    {u"odEndSQL", 2106, u"", u""},
    {u"odErr", 2106, u"", u""},
    {u"odErr", 2106, u"", u""},
    {u"odErrMsg", 2106, u"", u""},
    {u"odErrMsg", 2106, u"", u""},
    {u"odExecSQL", 2106, u"", u""},
    {u"odExecSQL", 2106, u"", u""},
    {u"odFetchNext", 2106, u"", u""},
    {u"odFetchNext", 2106, u"", u""},
    {u"odNumCol", 2106, u"", u""},
    {u"odNumCol", 2106, u"", u""},
    {u"odTable", 2106, u"", u""},
    {u"odTable", 2106, u"", u""},
    {u"odValChar", 2106, u"", u""},
    {u"odValChar", 2106, u"", u""},
    {u"odValLine", 2106, u"", u""},
    {u"odValLine", 2106, u"", u""},
    {u"ZValCle", 2106, u"", u""},
    {u"ZValKey", 2106, u"", u""},
    {u"ZReplace", 2106, u"", u""},
    {u"ZReplace", 2106, u"", u""},
    {u"DDEServeur", 2106, u"", u""},
    {u"DDEServer", 2106, u"", u""},
    {u"VBXEnvoie", 2106, u"", u""},
    {u"VBXSend", 2106, u"", u""},
    {u"VBXEvénement", 2106, u"", u""},
    {u"VBXEvent", 2106, u"", u""},
    {u"VBXRécupère", 2106, u"", u""},
    {u"VBXRetrieve", 2106, u"", u""},
    {u"InfoObjet", 2109, u"", u""},
    {u"InfoObjet", 2109, u"", u""},
    {u"AppelDllLong", 2107, u"", u""},
    {u"CallDLLLong", 2107, u"", u""},
    {u"AppelDll", 2107, u"", u""},
    {u"CallDLL", 2107, u"", u""},
    {u"OLEExécute", 2106, u"", u""},
    {u"OLEExecute", 2106, u"", u""},
    {u"ZConnecteOLEDB", 2111, u"ZConnecte", u"ZConnect"},
    {u"ZOLEDBConnect", 2111, u"ZConnecte", u"ZConnect"},
};
