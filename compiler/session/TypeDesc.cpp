/*
 * Copying, sizing and writing of static type descriptors (see TypeDesc.h for the forms).
 */
#include "session/TypeDesc.h"

#include "BinaryBuffer.h"

// Answers how many bytes a value of a static type takes in the compiler's own layout, and keeps
// the reference counts of descriptors that share a payload object. Size works out the
// length-carrying kinds from the payload word, asks structured payloads for their own size, and
// falls back to a table built at compile time. Copying and assigning share two counting helpers
// and add the new reference before they drop the old one.
const BYTE gNumericDigitBytes[39] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9,
                                     9, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16};

namespace {

struct STSizeRow {
    BYTE bKind;
    WORD wSize;
};

/* Own-layout sizes of the virtual machine's type codes; every code not listed is 0. */
constexpr STSizeRow gaSizeRows[] = {
    {1, 4},   {2, 1},   {3, 2},   {4, 4},   {5, 8},   {6, 1},   {7, 2},   {8, 4},   {9, 8},   {10, 10},
    {11, 4},  {12, 8},  {14, 4},  {15, 4},  {16, 4},  {17, 1},  {19, 4},  {20, 4},  {24, 18}, {25, 20},
    {26, 8},  {27, 8},  {28, 4},  {29, 8},  {30, 4},  {31, 32}, {32, 4},  {50, 32}, {53, 4},  {54, 4},
    {55, 4},  {61, 4},  {65, 4},  {70, 4},  {71, 4},  {72, 4},  {81, 2},  {111, 4}, {128, 9}, {129, 10},
    {134, 4}, {135, 4}, {136, 4}, {137, 4}, {141, 4}, {142, 4}, {143, 4}, {144, 4}, {145, 8}, {146, 4},
    {147, 4}, {148, 4}, {149, 8}, {151, 4}, {152, 8}, {154, 4}, {156, 4}, {157, 4}, {159, 4}, {221, 4},
};

struct STSizeTable {
    WORD aw[256];
};

constexpr STSizeTable BuildSizeTable()
{
    STSizeTable table{};
    for (const STSizeRow &row : gaSizeRows)
        table.aw[row.bKind] = row.wSize;
    return table;
}

constexpr STSizeTable kSizes = BuildSizeTable();

void AddRef(CXTypePayload *pPayload)
{
    if (pPayload)
        ++pPayload->m_nRefCount;
}

void DropRef(CXTypePayload *pPayload)
{
    // A payload starts at count 0, so the first descriptor brings it to 1 and the last drop
    // deletes it.
    if (pPayload && --pPayload->m_nRefCount == 0)
        pPayload->DeleteThis(1);
}

} // namespace

const WORD *const gTypeSizeTable = kSizes.aw;

static WORD TypeSizeOf(unsigned nKind)
{
    // Only the low byte selects the entry: kind 4128 (0x1020) takes the size of kind 32.
    return gTypeSizeTable[nKind & 0xFF];
}

void CXTypeDesc::DropPayload(CXTypePayload *pPayload)
{
    DropRef(pPayload);
}

void CXTypeDesc::CopyCounted(CXTypeDesc *pDst, const CXTypeDesc *pSrc)
{
    if (pDst == pSrc)
        return;
    const WORD wKind = pSrc->wKind;
    const UINT_PTR payload = pSrc->payload;
    if (bCountedKind(wKind))
        AddRef(reinterpret_cast<CXTypePayload *>(payload)); /* before the release: dst may hold the last reference */
    Release(pDst);
    pDst->wKind = wKind;
    pDst->payload = payload;
}

void CXTypeDesc::Assign(CXTypeDesc *pDesc, CXTypePayload *pPayload)
{
    // The old payload word is taken as an object whatever the kind, so it must be 0 or a payload
    // pointer. It is dropped last, so that assigning the payload already held cannot delete it.
    CXTypePayload *pOld = pDesc->pPayload();
    AddRef(pPayload);
    pDesc->payload = reinterpret_cast<UINT_PTR>(pPayload);
    DropRef(pOld);
}

DWORD CXTypeDesc::Size(const CXTypeDesc *pDesc)
{
    const DWORD n = static_cast<DWORD>(pDesc->payload);
    switch (pDesc->wKind) {
    case 37: case 4133: case 16421:
        return 12;
    case 22: case 23:
        return n;
    case 21:
        return n + 1;
    case 16:
        // A length of 10 takes (10 + 1) * 2 = 22 bytes; length 0 takes the table's 4.
        return n ? (n + 1) * 2 : TypeSizeOf(16);
    case 19:
        return n ? n + 1 : TypeSizeOf(19);
    case 28:
        return n ? n : TypeSizeOf(28);
    case 13: {
        // The digit count is the payload's second byte: 0x0A02 means 10 digits, hence 5 bytes.
        const DWORD nDigits = (n >> 8) & 0xFF;
        if (nDigits > 38)
            return 0; /* never past the table; a read refuses such a descriptor */
        return nDigits == 0 ? 18 : gNumericDigitBytes[nDigits];
    }
    case 34: case 35: case 36:
        return pDesc->pPayload() ? pDesc->pPayload()->Size() : 0;
    case 62: case 112: case 113: case 4130: case 4132:
        return 4;
    case 107: case 4203:
        return 0;
    default:
        return TypeSizeOf(pDesc->wKind);
    }
}
