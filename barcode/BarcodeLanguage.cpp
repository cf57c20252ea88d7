/*
 * The bar-code component's language tables and InfoComposante (see BarcodeLanguage.h).
 *
 * Selectors 4 and 39 read one record of eight pointer-sized entries: three empty texts, the
 * "CodeBarres" type descriptor, its name, three empty texts; selector 4 starts three entries
 * in.  Outside the record, 0.  Selectors 13, 25 and 35 answer 0: this component stores nothing
 * the machine asks for there.
 */
#include "BarcodeLanguage.h"

#include "BarcodeCodes.h"
#include "ComponentProxy.h"

#include <cstdio>
#include <cstring>

namespace {

/* ---- Functions ------------------------------------------------------------------------------
 * Parameter pairs are 16-bit {type code, 1 for a type of this component}: result first, then
 * the parameters, ended by {0, 0}. */
constexpr DWORD OBJ = BARCODE_OBJECT_CODE;
// The lower half of each DWORD is the type code and the upper half the flag, so a plain language
// code leaves the flag 0, OBJ sets it to 1, and one zero DWORD makes the {0, 0} end pair.
const DWORD kaSigNewWithInt[] = {OBJ, LANGCODE_INTEGER, 0};
const DWORD kaSigNew[] = {OBJ, 0};
const DWORD kaSigRead[] = {OBJ, LANGCODE_PICTURE, 0};
const DWORD kaSigCheckValue[] = {LANGCODE_RESULT_TEXT, OBJ, 0};
const DWORD kaSigCheckFull[] = {LANGCODE_RESULT_TEXT, LANGCODE_INTEGER, LANGCODE_TEXT_ARGUMENT, LANGCODE_INTEGER, 0};
const DWORD kaSigCheckText[] = {LANGCODE_RESULT_TEXT, LANGCODE_INTEGER, LANGCODE_TEXT_ARGUMENT, 0};

// Overload rows of every kind share one entry-pointer type, so the handler is cast to it here. It
// has to be cast back to its real signature before it is called.
PFN_VM_ROW_ENTRY Row(PFN_VM_FREE_HANDLER pfn) { return reinterpret_cast<PFN_VM_ROW_ENTRY>(pfn); }

// Order matters: kaFunctions points at rows 0, 2 and 3 and takes 2, 1 and 3 overloads from there,
// so an inserted row shifts those addresses and counts. The last number is the parameter count
// without the result: kaSigCheckFull lists four codes, hence 3.
const STOverloadRow kaOverloads[BARCODE_OVERLOAD_ROWS] = {
    {Row(nBarcodeNewValue), {0, 0, 0}, kaSigNewWithInt, 1},
    {Row(nBarcodeNewValue), {0, 0, 0}, kaSigNew, 0},
    {Row(nBarcodeReadPicture), {0, 0, 0}, kaSigRead, 1},
    {Row(nBarcodeCheckOfValue), {0, 0, 0}, kaSigCheckValue, 1},
    {Row(nBarcodeCheckOfText), {0, 0, 0}, kaSigCheckFull, 3},
    {Row(nBarcodeCheckOfTextNoOptions), {0, 0, 0}, kaSigCheckText, 2},
};

/* The packed word: overload count in the high byte, the component, the function's row index. */
constexpr DWORD Packed(DWORD nOverloads, DWORD nIndex) { return nOverloads << 24 | 0x280000u | nIndex; }
enum : DWORD { FUNCTION_FLAGS = 0 };

// The first number is the member number, one above the index in the packed word. Packed(3, 2)
// gives 0x03280002: three overloads, component 0x28 (40), row 2.
const STFunctionListRow kaFunctions[BARCODE_FUNCTION_ROWS] = {
    {1, {0, 0, 0}, FUNCTION_FLAGS, 1, Packed(2, 0), &kaOverloads[0]},
    {2, {0, 0, 0}, FUNCTION_FLAGS, 1, Packed(1, 1), &kaOverloads[2]},
    {3, {0, 0, 0}, FUNCTION_FLAGS, 1, Packed(3, 2), &kaOverloads[3]},
};

// Same order as kaFunctions, because function n is looked up at index n - 1. The accented letters
// take two bytes each in UTF-8, so the third name counts 22 bytes for its 20 characters.
const char *const kapszFunctionNames[BARCODE_FUNCTION_ROWS] = {
    "cbInitialise",
    "cbLitImage",
    "cbCalculeCléContrôle",
};

/* ---- Constants ------------------------------------------------------------------------------
 * In order: the option bits of the symbology base, the type numbers of the bar-code object,
 * the content kinds of a decoded text and the error-correction levels 0 to 3. */
const DWORD kadwConstantValues[BARCODE_CONSTANT_ROWS] = {
    0x10000, 4, 0x80000, 0x180000, 0x100000, 0x800000, 0x40000, 0x10000, 0x2000000, 0x400000,
    17, 14, 5, 6, 10, 21, 0x8000000, 20, 3, 0x40000000,
    0x4000000, 0x1000000, 15, 0x20000, 19, 0x200000, 22, 0x10000000, 1, 2,
    0x20000000, 0x100000, 0x2000, 0x400, 0x200000, 23, 5, 4, 8, 6,
    3, 2, 1, 7, 9, 0, 1, 2, 3, 20,
    256,
};

// The type code sits in the second byte and the component number in the lowest.
enum : DWORD { CONSTANT_TYPE_WORD = LANGCODE_INTEGER << 8 | BARCODE_COMPONENT_NUMBER };

struct STConstantTable {
    STConstantValueRow aRows[BARCODE_CONSTANT_ROWS];
    // The position in kadwConstantValues decides the member number: the value 17 at index 10
    // becomes member 14, and the last one, index 50, becomes 54. Several values occur more than
    // once, so a constant is identified by its number and not by its value. Reordering the values
    // would change what existing numbers mean.
    STConstantTable()
    {
        for (DWORD i = 0; i < BARCODE_CONSTANT_ROWS; ++i) {
            DWORD dwMember = BARCODE_FIRST_CONSTANT + i;
            aRows[i] = {dwMember, dwMember, {0, 0}, 0, 0, kadwConstantValues[i], CONSTANT_TYPE_WORD};
        }
    }
};

/* Tables built on first use (a function-local static: built once, whichever thread asks). */
const STConstantValueRow *ConstantRows()
{
    static const STConstantTable table;
    return table.aRows;
}

/* ---- The type -------------------------------------------------------------------------------- */

const char *const kapszPropertyNames[] = {"TypeContenu", "TypeCodeBarres", "Contenu", "Texte",
                                          "NiveauCorrection", "Options"};
// Runs parallel to kapszPropertyNames and to the member numbers from 0x38 up: index 2 is
// "Contenu", member 0x3a, of any value type.
const DWORD kadwPropertyCodes[] = {LANGCODE_INTEGER, LANGCODE_INTEGER, LANGCODE_ANY_VALUE,
                                   LANGCODE_TEXT, LANGCODE_INTEGER, LANGCODE_INTEGER};
enum : DWORD { PROPERTY_COUNT = 6, ACCESS_GET_SET = 0x202, TYPE_FLAGS = 0 };

const DWORD kaSigCreate[] = {0, 0};

// The type row points at the properties and the create row of the same object, so a copied table
// would still point into the first one. It is therefore built in place as a static and handed out
// by address.
struct STTypeTable {
    STPropertyRow aProperties[PROPERTY_COUNT];
    STOverloadRow create;
    STTypeDefRow type;
    STTypeTable();
};

STTypeTable::STTypeTable()
{
    for (DWORD i = 0; i < PROPERTY_COUNT; ++i) {
        DWORD dwMember = BARCODE_PROPERTY_KIND + i;
        // The row carries a hash of the name; the readable name goes into the description block
        // from the same array, which keeps the two in step.
        aProperties[i] = {dwMember, dwVmMemberNameHash(kapszPropertyNames[i]), {0, 0}, TYPE_FLAGS, 0,
                          kadwPropertyCodes[i], pfnBarcodeGetter(dwMember), nullptr, pfnBarcodeSetter(dwMember),
                          nullptr, ACCESS_GET_SET};
    }
    create = {reinterpret_cast<PFN_VM_ROW_ENTRY>(pBarcodeTypeCreate), {0, 0, 0}, kaSigCreate, OVERLOAD_CREATE_METHOD};
    // Clears the fields that are not assigned below, so it has to come before the assignments.
    std::memset(&type, 0, sizeof(type));
    type.dwNumber = BARCODE_TYPE_MEMBER;
    type.pszName = BARCODE_TYPE_NAME;
    type.dwFlags = TYPE_FLAGS;
    type.dwTwo = 2;
    type.pfnCopy = nBarcodeTypeCopy;
    type.pfnStoreId = dwBarcodeTypeStoreId;
    type.pMethods = &create;
    type.nMethods = 1;
    type.nProperties = PROPERTY_COUNT;
    type.pProperties = aProperties;
    type.pfnNull = nBarcodeTypeNull;
    type.pfnDestroy = nBarcodeTypeReset;
}

const STTypeDefRow *TypeRow()
{
    static const STTypeTable table;
    return &table.type;
}

const void *const *TypeRegistry()
{
    // One entry, matching the 1 answered for INFO_TYPE_REGISTRY_COUNT; a second type needs both
    // changed, along with the type names and their count.
    static const void *const apTypes[1] = {TypeRow()};
    return apTypes;
}

const char *const kapszTypeNames[] = {BARCODE_TYPE_NAME};

/* ---- Description block ----------------------------------------------------------------------- */

class CXBlockWriter {
public:
    explicit CXBlockWriter(BYTE *pb) : m_pb(pb) {}
    // An entry is the kind byte, the key in four bytes, a length byte and the name without its
    // NUL. A name that does not fit is dropped whole and not counted, so the entry count still
    // agrees with the bytes written.
    void Entry(BYTE bKind, DWORD dwKey, const char *pszName)
    {
        size_t cb = std::strlen(pszName);
        // The length is stored in one byte, hence 255; the second test keeps the write inside the
        // block.
        if (cb > 255 || m_at + DESCBLOCK_ENTRY_HEADER + cb > BARCODE_DESCRIPTION_SIZE)
            return;
        m_pb[m_at] = bKind;
        // Low byte first whatever the machine's own order: key 55 is stored as 37 00 00 00 in
        // hexadecimal.
        for (int i = 0; i < 4; ++i)
            m_pb[m_at + 1 + i] = BYTE(dwKey >> (8 * i));
        m_pb[m_at + 5] = BYTE(cb);
        std::memcpy(m_pb + m_at + DESCBLOCK_ENTRY_HEADER, pszName, cb);
        m_at += DESCBLOCK_ENTRY_HEADER + cb;
        ++m_nEntries;
    }
    // Comes after the last Entry, since the count is known only then; m_at started behind the
    // header to leave this room. The 61 names offered (3 + 51 + 1 + 6) give the count bytes 0x3D
    // and 0x00 when all are taken.
    void Finish()
    {
        std::memcpy(m_pb, "GGLD", 4);
        m_pb[4] = 1;
        m_pb[5] = 0;
        m_pb[6] = BYTE(m_nEntries);
        m_pb[7] = BYTE(m_nEntries >> 8);
    }

private:
    BYTE *m_pb;
    size_t m_at = DESCBLOCK_HEADER;
    unsigned m_nEntries = 0;
};

struct STDescriptionBlock {
    // The zero start value provides the padding behind the last entry.
    BYTE abBlock[BARCODE_DESCRIPTION_SIZE] = {};
    STDescriptionBlock();
};

STDescriptionBlock::STDescriptionBlock()
{
    CXBlockWriter writer(abBlock);
    for (DWORD i = 0; i < BARCODE_FUNCTION_ROWS; ++i)
        writer.Entry(DESCBLOCK_FUNCTION, kaFunctions[i].dwNumber, kapszFunctionNames[i]);
    char szName[32];
    for (DWORD i = 0; i < BARCODE_CONSTANT_ROWS; ++i) {
        // The names count from 1 while the keys start at 4: cbConstante1 has key 4 and
        // cbConstante51 has key 54. The buffer can be reused on each pass because Entry copies the
        // text.
        std::snprintf(szName, sizeof(szName), "cbConstante%u", unsigned(i + 1));
        writer.Entry(DESCBLOCK_CONSTANT, BARCODE_FIRST_CONSTANT + i, szName);
    }
    // The block uses the short name, while the type row and the name table carry the qualified
    // BARCODE_TYPE_NAME.
    writer.Entry(DESCBLOCK_TYPE, BARCODE_TYPE_MEMBER, "CodeBarres");
    for (DWORD i = 0; i < PROPERTY_COUNT; ++i)
        writer.Entry(DESCBLOCK_PROPERTY, BARCODE_PROPERTY_KIND + i, kapszPropertyNames[i]);
    writer.Finish();
}

const BYTE *DescriptionBlock()
{
    static const STDescriptionBlock block;
    return block.abBlock;
}

/* ---- Selectors 4 and 39 ---------------------------------------------------------------------- */

enum : int { EXTENSION_ENTRIES = 8, EXTENSION_TYPE = 3 };
const WCHAR kszEmpty[] = u"";

INT_PTR nExtensionEntry(int nIndex)
{
    if (nIndex < 0 || nIndex >= EXTENSION_ENTRIES)
        return 0;
    if (nIndex == EXTENSION_TYPE)
        return reinterpret_cast<INT_PTR>(TypeRow());
    if (nIndex == EXTENSION_TYPE + 1)
        return reinterpret_cast<INT_PTR>(kapszTypeNames[0]);
    // The empty places hold a real pointer to an empty text, so they differ from the 0 given
    // outside the record.
    return reinterpret_cast<INT_PTR>(kszEmpty);
}

INT_PTR nAddress(const void *p) { return reinterpret_cast<INT_PTR>(p); }

} // namespace

const char *pszBarcodeFunctionName(DWORD dwFunction)
{
    // Numbers outside 1 to 3 give an empty text rather than null, so a message can insert the
    // result directly.
    if (dwFunction < 1 || dwFunction > BARCODE_FUNCTION_ROWS)
        return "";
    return kapszFunctionNames[dwFunction - 1];
}

INT_PTR nBarcodeInfoComposante(unsigned uSelector, int nIndex)
{
    // Numbers and addresses share one return type, and the selector tells the caller which it got.
    // The addresses point to static tables, which the caller must not free.
    switch (uSelector) {
    case INFO_FORMAT_VERSION:
        return COMPONENT_DESCRIPTION_VERSION;
    case INFO_COMPONENT_NUMBER:
        return BARCODE_COMPONENT_NUMBER;
    case INFO_ELEMENT_COUNT:
        // A bound, not a count: the last member used is 0x3d, or 61, below the 74 answered here.
        return BARCODE_ELEMENT_BOUND;
    case INFO_COMPONENT_CONSTANT:
    case INFO_TYPE_REGISTRY_COUNT:
    case INFO_TYPE_NAME_COUNT:
        return 1;
    case INFO_EXTENSION_ENTRY3:
        // The sign is tested before the shift, as -1 + 3 would otherwise land on entry 2. Index 0
        // gives the type row, 1 its name, and 5 becomes 8, outside the record.
        return nIndex < 0 ? 0 : nExtensionEntry(nIndex + 3);
    case INFO_EXTENSION_ENTRY:
        return nExtensionEntry(nIndex);
    case INFO_CONSTANTS:
        return nAddress(ConstantRows());
    case INFO_CONSTANT_COUNT:
        return BARCODE_CONSTANT_ROWS;
    case INFO_TYPE_REGISTRY:
        return nAddress(TypeRegistry());
    case INFO_TYPE_NAMES:
        return nAddress(kapszTypeNames);
    case INFO_FUNCTIONS:
        return nAddress(kaFunctions);
    case INFO_FUNCTION_COUNT:
        return BARCODE_FUNCTION_ROWS;
    case INFO_DESCRIPTION_BLOCK:
        return nAddress(DescriptionBlock());
    case INFO_DESCRIPTION_SIZE:
        return BARCODE_DESCRIPTION_SIZE;
    default: /* 13, 25, 35 and every selector outside the table */
        return 0;
    }
}
