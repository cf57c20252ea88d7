/*
 * What InfoComposante tells the virtual machine about the messaging component: 16 constants,
 * 8 types and 37 functions with their signatures, as the machine's side has always read them,
 * six extension entries that all point to one empty text, and the packed description block
 * (the language-level names), which the machine reads as opaque bytes.
 */
#include "MessagingDesc.h"

#include "ComponentProxy.h"

#include <cstring>

namespace {

/* Constant rows: identifier, resource number, two zero words, flags, a zero word, value, type
 * word (VM type code in bits 8-15, component 52 in bits 0-7). */
constexpr STElementRow Constant(DWORD dwId, DWORD dwResource, DWORD dwValue, DWORD dwType)
{
    return STElementRow{dwId, dwResource, 0, 0, 0x03200610u, 0, dwValue, {dwType}};
}

const STElementRow kaConstants[] = {
    Constant(0x26, 2807, 0, 0x34),  Constant(0x27, 2815, 0, 0x34),  Constant(0x28, 2809, 0, 0x34),
    Constant(0x29, 2806, 0, 0x34),  Constant(0x2A, 1126, 11, 0x834), Constant(0x2B, 1127, 12, 0x834),
    Constant(0x2C, 2810, 0, 0x34),  Constant(0x2D, 2816, 0, 0x34),  Constant(0x2E, 2812, 0, 0x34),
    Constant(0x2F, 2811, 0, 0x34),  Constant(0x30, 2821, 0, 0x34),  Constant(0x31, 2820, 0, 0x34),
    Constant(0x32, 2818, 0, 0x34),  Constant(0x33, 2822, 0, 0x34),  Constant(0x34, 2819, 0, 0x34),
    Constant(0x35, 2813, 0, 0x34),
};

/* Type rows: identifier, three zero words, flags, a zero word, type code word, a zero word. */
constexpr STElementRow Type(DWORD dwId, DWORD dwFlags, DWORD dwCode)
{
    return STElementRow{dwId, 0, 0, 0, dwFlags, 0, dwCode, {0}};
}

const STElementRow kaTypes[] = {
    Type(0x36, 0x03200210u, 0x79340001u), Type(0x37, 0x03200210u, 0x08340002u),
    Type(0x38, 0x03200211u, 0x79340003u), Type(0x39, 0x03200210u, 0x79340003u),
    Type(0x3A, 0x03200210u, 0x79340004u), Type(0x3B, 0x03200210u, 0x79340005u),
    Type(0x3C, 0x03200210u, 0x79340006u), Type(0x3D, 0x03200210u, 0x79340007u),
};

/* Type-code lists of the signatures: the result's code first, then the parameters', 0 last. */
const DWORD kaCodes0[] = {1, 8, 0};
const DWORD kaCodes1[] = {1, 8, 0};
const DWORD kaCodes2[] = {1, 8, 0};
const DWORD kaCodes3[] = {1, 8, 0};
const DWORD kaCodes4[] = {1, 8, 131, 0};
const DWORD kaCodes5[] = {1, 8, 0};
const DWORD kaCodes6[] = {31, 8, 131, 0};
const DWORD kaCodes7[] = {31, 8, 131, 8, 0};
const DWORD kaCodes8[] = {1, 8, 131, 100, 0};
const DWORD kaCodes9[] = {8, 8, 131, 0};
const DWORD kaCodes10[] = {1, 8, 131, 31, 0};
const DWORD kaCodes11[] = {1, 8, 131, 100, 0};
const DWORD kaCodes12[] = {1, 8, 131, 0};
const DWORD kaCodes13[] = {1, 8, 0};
const DWORD kaCodes14[] = {130, 8, 0};
const DWORD kaCodes15[] = {130, 8, 8, 0};
const DWORD kaCodes16[] = {1, 8, 0};
const DWORD kaCodes17[] = {1, 8, 0};
const DWORD kaCodes18[] = {1, 8, 0};
const DWORD kaCodes19[] = {1, 8, 131, 8, 131, 0};
const DWORD kaCodes20[] = {1, 8, 131, 8, 131, 0};
const DWORD kaCodes21[] = {8, 8, 131, 131, 0};
const DWORD kaCodes22[] = {1, 8, 131, 0};
const DWORD kaCodes23[] = {1, 8, 131, 0};
const DWORD kaCodes24[] = {1, 8, 8, 31, 0};
const DWORD kaCodes25[] = {1, 8, 8, 31, 0};
const DWORD kaCodes26[] = {130, 8, 131, 0};
const DWORD kaCodes27[] = {8, 8, 131, 0};
const DWORD kaCodes28[] = {1, 8, 131, 8, 0};
const DWORD kaCodes29[] = {130, 8, 0};
const DWORD kaCodes30[] = {130, 8, 0};
const DWORD kaCodes31[] = {130, 8, 8, 0};
const DWORD kaCodes32[] = {130, 8, 0};
const DWORD kaCodes33[] = {1, 8, 0};
const DWORD kaCodes34[] = {8, 0};
const DWORD kaCodes35[] = {0, 8, 0};
const DWORD kaCodes36[] = {1, 8, 122, 122, 0};

const STPrototypeRecord kaPrototypes[] = {
    {{0, 0, 0, 0}, kaCodes0, 1},
    {{0, 0, 0, 0}, kaCodes1, 1},
    {{0, 0, 0, 0}, kaCodes2, 1},
    {{0, 0, 0, 0}, kaCodes3, 1},
    {{0, 0, 0, 0}, kaCodes4, 2},
    {{0, 0, 0, 0}, kaCodes5, 1},
    {{0, 0, 0, 0}, kaCodes6, 2},
    {{0, 0, 0, 0}, kaCodes7, 3},
    {{0, 0, 0, 0}, kaCodes8, 3},
    {{0, 0, 0, 0}, kaCodes9, 2},
    {{0, 0, 0, 0}, kaCodes10, 3},
    {{0, 0, 0, 0}, kaCodes11, 3},
    {{0, 0, 0, 0}, kaCodes12, 2},
    {{0, 0, 0, 0}, kaCodes13, 1},
    {{0, 0, 0, 0}, kaCodes14, 1},
    {{0, 0, 0, 0}, kaCodes15, 2},
    {{0, 0, 0, 0}, kaCodes16, 1},
    {{0, 0, 0, 0}, kaCodes17, 1},
    {{0, 0, 0, 0}, kaCodes18, 1},
    {{0, 0, 0, 0}, kaCodes19, 4},
    {{0, 0, 0, 0}, kaCodes20, 4},
    {{0, 0, 0, 0}, kaCodes21, 3},
    {{0, 0, 0, 0}, kaCodes22, 2},
    {{0, 0, 0, 0}, kaCodes23, 2},
    {{0, 0, 0, 0}, kaCodes24, 0x83},
    {{0, 0, 0, 0}, kaCodes25, 0x83},
    {{0, 0, 0, 0}, kaCodes26, 2},
    {{0, 0, 0, 0}, kaCodes27, 2},
    {{0, 0, 0, 0}, kaCodes28, 3},
    {{0, 0, 0, 0}, kaCodes29, 1},
    {{0, 0, 0, 0}, kaCodes30, 1},
    {{0, 0, 0, 0}, kaCodes31, 2},
    {{0, 0, 0, 0}, kaCodes32, 1},
    {{0, 0, 0, 0}, kaCodes33, 1},
    {{0, 0, 0, 0}, kaCodes34, 0},
    {{0, 0, 0, 0}, kaCodes35, 1},
    {{0, 0, 0, 0}, kaCodes36, 0x83},
};

enum : DWORD { kFunctionCount = 37 };

/* Function rows: number, three zero words, flags, 1, entry word (signature count, component, entry),
 * first signature.  Functions 26 to 30 reuse the entries and signatures of 8, 12, 9, 7 and 10. */
STElementRow Function(DWORD dwNumber, DWORD dwFlags, int nFirst, int nCount, DWORD dwEntry)
{
    STElementRow row = {dwNumber, 0, 0, 0, dwFlags, 1, (static_cast<DWORD>(nCount) << 24) | (MESS_COMPONENT_NUMBER << 16) | dwEntry, {0}};
    row.pPrototypes = &kaPrototypes[nFirst];
    return row;
}

void BuildFunctions(STElementRow *pRows)
{
    pRows[0] = Function(1, 0xC3228600u, 0, 1, 0);
    pRows[1] = Function(2, 0xC3228600u, 1, 1, 1);
    pRows[2] = Function(3, 0xC3228600u, 2, 1, 2);
    pRows[3] = Function(4, 0xC3228600u, 3, 1, 3);
    pRows[4] = Function(5, 0xC3228600u, 4, 1, 4);
    pRows[5] = Function(6, 0xC3228600u, 5, 1, 5);
    pRows[6] = Function(7, 0xC3228600u, 6, 3, 6);
    pRows[7] = Function(8, 0xC3228600u, 9, 1, 7);
    pRows[8] = Function(9, 0xC3228600u, 10, 2, 8);
    pRows[9] = Function(10, 0xC3228600u, 12, 1, 9);
    pRows[10] = Function(11, 0xC3228600u, 13, 1, 10);
    pRows[11] = Function(12, 0xC3228600u, 14, 2, 11);
    pRows[12] = Function(13, 0xC3228601u, 16, 1, 12);
    pRows[13] = Function(14, 0xC3228601u, 17, 1, 13);
    pRows[14] = Function(15, 0xC3228600u, 18, 1, 14);
    pRows[15] = Function(16, 0xC3228600u, 19, 1, 15);
    pRows[16] = Function(17, 0xC3228600u, 20, 1, 16);
    pRows[17] = Function(18, 0xC3228600u, 21, 1, 17);
    pRows[18] = Function(19, 0xC3220600u, 22, 1, 18);
    pRows[19] = Function(20, 0xC3220600u, 23, 1, 19);
    pRows[20] = Function(21, 0xC3228600u, 24, 1, 20);
    pRows[21] = Function(22, 0xC3228600u, 25, 1, 21);
    pRows[22] = Function(23, 0xC3228600u, 26, 1, 22);
    pRows[23] = Function(24, 0xC3228600u, 27, 1, 23);
    pRows[24] = Function(25, 0xC3228600u, 28, 1, 24);
    pRows[25] = Function(26, 0xC3628601u, 9, 1, 7);
    pRows[26] = Function(27, 0xC3628601u, 14, 2, 11);
    pRows[27] = Function(28, 0xC3628601u, 10, 2, 8);
    pRows[28] = Function(29, 0xC3628601u, 6, 3, 6);
    pRows[29] = Function(30, 0xC3628601u, 12, 1, 9);
    pRows[30] = Function(31, 0xC3228600u, 29, 1, 30);
    pRows[31] = Function(32, 0xC3228600u, 30, 2, 31);
    pRows[32] = Function(33, 0xC3228600u, 32, 1, 32);
    pRows[33] = Function(34, 0xC3228600u, 33, 1, 33);
    pRows[34] = Function(35, 0xC3228600u, 34, 1, 34);
    pRows[35] = Function(36, 0xC3228600u, 35, 1, 35);
    pRows[36] = Function(37, 0xC3228600u, 36, 1, 36);
}

/* The description block: the component's language-level names, opaque to this library and
 * to the machine's side of the protocol beyond its size.  Ours starts with a short tag and is
 * zero after it. */
enum : DWORD { kDescriptionSize = 1798 };
struct STDescription {
    BYTE ab[kDescriptionSize];
};
constexpr STDescription MakeDescription()
{
    STDescription d{};
    const char tag[] = "KP180MESS element names";
    for (size_t i = 0; i + 1 < sizeof tag; ++i)
        d.ab[i] = static_cast<BYTE>(tag[i]);
    return d;
}
const STDescription kDescription = MakeDescription();

const WCHAR kszEmpty[] = u"";
const void *const kapExtension[COMPONENT_EXTENSION_ENTRIES] = {kszEmpty, kszEmpty, kszEmpty,
                                                               kszEmpty, kszEmpty, kszEmpty};

enum : DWORD { kElementBound = 83 };

STElementRow gaFunctions[kFunctionCount];

const STComponentInfo &Info()
{
    static STComponentInfo info;
    static bool bReady = false;
    if (!bReady) {
        /* The function rows point at their signatures, which only the linker places. */
        BuildFunctions(gaFunctions);
        info = {MESS_COMPONENT_NUMBER, kElementBound, 1, kaConstants, 16, kaTypes, 8, nullptr, 0, nullptr, 0,
                gaFunctions, kFunctionCount, kapExtension, kDescription.ab, kDescriptionSize};
        bReady = true;
    }
    return info;
}

} // namespace

INT_PTR nMessInfoComposante(unsigned uSelector, int nIndex) { return nInfoComposante(&Info(), uSelector, nIndex); }
