/*
 * The parameter block (see ParamBlock.h).  Parsing walks a cursor over the view whose every
 * step checks the bytes left; the entries point into the view, which stays mapped while the
 * block lives.
 */
#include "ParamBlock.h"

#include <new>

// Turns a named shared-memory section into run settings. Open maps the view, Parse records entries
// that point into it, Fill copies the wanted ones into a CXRunParams, and Apply passes three of
// those to gTestSettings. A refusal along the way returns before Apply, so the settings and the
// caller's result stay as they were.
STTestSettings gTestSettings;

namespace {

enum : DWORD {
    kProtection = 0x08000004u,  /* committed, read and write */
    kViewAccess = 0x000F001Fu,  /* all access */
    kCountOffset = 2,
    kEntryHeader = 8,
};

DWORD ReadU32At(const BYTE *pb)
{
    // Entry data may have any length, so a later field can start at an odd address; reading byte
    // by byte avoids an unaligned load. Bytes 04 03 02 01 give 0x01020304.
    return DWORD(pb[0]) | DWORD(pb[1]) << 8 | DWORD(pb[2]) << 16 | DWORD(pb[3]) << 24;
}

/* A UTF-16LE text of an entry, up to its NUL or the entry's end; a missing or empty entry
 * clears the field. */
void TextOf(const CXParamBlock &block, DWORD dwKey, CXWideBuffer &field)
{
    DWORD dwLength = 0;
    const BYTE *pb = nullptr;
    field.Clear();
    if (!block.Find(dwKey, &dwLength, &pb) || !pb)
        return;
    // An odd last byte is dropped: a length of 7 gives at most 3 characters.
    const int cchMax = int(dwLength / 2);
    int cch = 0;
    while (cch < cchMax && (pb[2 * cch] | pb[2 * cch + 1]) != 0)
        ++cch;
    if (cch == 0)
        return;
    WCHAR *psz = field.Reserve(cch);
    if (!psz)
        return;
    for (int i = 0; i < cch; ++i)
        psz[i] = WCHAR(pb[2 * i] | pb[2 * i + 1] << 8);
    psz[cch] = 0;
}

} // namespace

CXParamBlock::~CXParamBlock() { Release(); }

void CXParamBlock::Clear()
{
    for (auto &section : m_sections)
        section.clear();
}

void CXParamBlock::Release()
{
    Clear(); /* the entries point into the view */
    if (m_pView)
        UnmapViewOfFile(m_pView);
    if (m_hMapping)
        CloseHandle(m_hMapping);
    // Nulling both makes a second Release harmless, as when the destructor follows an explicit
    // call.
    m_pView = nullptr;
    m_hMapping = nullptr;
}

/* section := u16 | 3 x (u32 n | n x (u32 key | u32 length | bytes)) */
int CXParamBlock::Parse(const BYTE *pbView, size_t cbView)
{
    Clear();
    size_t pos = kCountOffset;
    try {
        for (auto &section : m_sections) {
            // The first test keeps the subtraction from wrapping when the view is shorter than
            // pos.
            if (cbView < pos || cbView - pos < 4)
                return Clear(), 0;
            const DWORD dwCount = ReadU32At(pbView + pos);
            pos += 4;
            // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in
            // 32. Passing this also bounds the reserve below.
            if (uint64_t(dwCount) * kEntryHeader > cbView - pos)
                return Clear(), 0;
            section.reserve(dwCount);
            for (DWORD i = 0; i < dwCount; ++i) {
                // The count check allowed for headers only; data of earlier entries may have used
                // up the room since.
                if (cbView - pos < kEntryHeader)
                    return Clear(), 0;
                STParamEntry entry;
                entry.dwKey = ReadU32At(pbView + pos);
                entry.dwLength = ReadU32At(pbView + pos + 4);
                pos += kEntryHeader;
                if (entry.dwLength > cbView - pos)
                    return Clear(), 0;
                entry.pbData = entry.dwLength ? pbView + pos : nullptr;
                pos += entry.dwLength;
                section.push_back(entry);
            }
        }
    } catch (const std::bad_alloc &) {
        return Clear(), 0;
    }
    return 1;
}

BOOL CXParamBlock::Find(DWORD dwKey, DWORD *pdwLength, const BYTE **ppbData) const
{
    for (const STParamEntry &entry : m_sections[PARAM_SECTIONS - 1]) {
        if (entry.dwKey == dwKey) {
            *pdwLength = entry.dwLength;
            *ppbData = entry.pbData;
            // An entry of length 0 is found too, with null data, so callers test the pointer as
            // well as the result.
            return TRUE;
        }
    }
    return FALSE;
}

int CXParamBlock::Open(const WCHAR *pszName, STOpenResult &result)
{
    if (!pszName || !pszName[0])
        return 1;
    size_t cch = 0;
    // The scan stops at 260 at the latest, enough to tell that a name is too long without reading
    // further.
    while (pszName[cch] && cch <= PARAM_NAME_MAX)
        ++cch;
    if (cch > PARAM_NAME_MAX)
        return 0;
    // From here on, each early return destroys the block, which unmaps the view and closes the
    // mapping.
    std::unique_ptr<CXParamBlock> block(new (std::nothrow) CXParamBlock());
    if (!block)
        return 0;
    for (size_t i = 0; i < cch; ++i)
        block->m_szName[i] = pszName[i];
    /* Size 0: the section must already exist; the call only opens it. */
    block->m_hMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, kProtection, 0, 0, block->m_szName);
    if (!block->m_hMapping)
        return 0;
    block->m_pView = MapViewOfFile(block->m_hMapping, kViewAccess, 0, 0, 0);
    if (!block->m_pView)
        return 0;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(block->m_pView, &info, sizeof info) != sizeof info)
        return 0;
    const BYTE *pbView = static_cast<const BYTE *>(block->m_pView);
    // RegionSize counts from BaseAddress, so the view's offset is taken off. The size covers whole
    // pages, and Parse ignores what follows the third list.
    const size_t cbView =
        info.RegionSize - size_t(pbView - static_cast<const BYTE *>(info.BaseAddress));
    if (!block->Parse(pbView, cbView))
        return 0;
    std::unique_ptr<CXRunParams> params(new (std::nothrow) CXRunParams());
    if (!params)
        return 0;
    params->Fill(*block);
    result.bDestroyList = params->m_dwRunMode == RUN_MODE_LIST && !params->m_listToRun.IsEmpty();
    params->Apply();
    // The entries point into the mapped view, not into the block object, so they stay valid when
    // ownership moves.
    result.block = std::move(block);
    result.params = std::move(params);
    return 1;
}

// Texts are copied out of the view, so the record remains usable after the block is released.
void CXRunParams::Fill(const CXParamBlock &block)
{
    DWORD dwLength = 0;
    const BYTE *pb = nullptr;
    m_dwRunMode = RUN_MODE_DEFAULT;
    if (block.Find(PARAM_KEY_RUN_MODE, &dwLength, &pb) && pb && dwLength >= 4)
        m_dwRunMode = ReadU32At(pb);
    TextOf(block, PARAM_KEY_SELECTION, m_selection);
    TextOf(block, PARAM_KEY_RESULTS_PATH, m_resultsPath);
    TextOf(block, PARAM_KEY_BASE_DIRECTORY, m_baseDirectory);
    TextOf(block, PARAM_KEY_LIST_TO_RUN, m_listToRun);
}

// The selection and the list to run are not published; they stay in the record.
void CXRunParams::Apply() const
{
    gTestSettings.dwRunMode = m_dwRunMode;
    gTestSettings.resultsPath.Assign(m_resultsPath.Text());
    gTestSettings.baseDirectory.Assign(m_baseDirectory.Text());
}
