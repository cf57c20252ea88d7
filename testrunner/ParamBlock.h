/*
 * The run parameters another program prepares for a test run in a named shared-memory
 * section, and the record the runner builds from them.
 *
 *   section := u16 (not read) | list | list | list
 *   list    := u32 n | n x (u32 key | u32 length | length bytes)
 *
 * Only the third list is searched: key 3 the test selection, 4 the run mode (u32), 5 the
 * results file path, 6 the base directory, 9 a test list to load and run; texts are UTF-16.
 *
 * The section comes from outside, so nothing in it is trusted: the view's size comes from
 * VirtualQuery, every count, entry and length is checked against it, and a section that does
 * not hold what it announces is refused whole (no record).  Texts are read unaligned, up to
 * their NUL or their entry's end; a run-mode entry shorter than 4 bytes counts as missing.  A
 * name longer than 259 characters is refused before anything is asked of the system.
 * Sections are only opened, never made: a missing one leaves the run without a record.
 */
#ifndef KP_PARAMBLOCK_H
#define KP_PARAMBLOCK_H

#include "WideBuffer.h"
#include "windows.h"

#include <memory>
#include <vector>

enum : DWORD {
    PARAM_NAME_MAX = 259,
    PARAM_KEY_SELECTION = 3,
    PARAM_KEY_RUN_MODE = 4,
    PARAM_KEY_RESULTS_PATH = 5,
    PARAM_KEY_BASE_DIRECTORY = 6,
    PARAM_KEY_LIST_TO_RUN = 9,
    PARAM_SECTIONS = 3,
    RUN_MODE_DEFAULT = 1,
    RUN_MODE_LIST = 2,
};

struct STParamEntry {
    DWORD dwKey;
    DWORD dwLength;
    const BYTE *pbData; /* inside the view; null when the length is 0 */
};

class CXRunParams;

class CXParamBlock {
public:
    struct STOpenResult {
        std::unique_ptr<CXParamBlock> block;
        std::unique_ptr<CXRunParams> params;
        bool bDestroyList = false; /* run mode 2 with a list to run */
    };

    /* The runner's open event: 1 when the name is empty (nothing changes) or the block was
     * read (block, record and flag in result, the record applied); 0 when it was not. */
    static int Open(const WCHAR *pszName, STOpenResult &result);

    CXParamBlock() = default;
    ~CXParamBlock();
    CXParamBlock(const CXParamBlock &) = delete;
    CXParamBlock &operator=(const CXParamBlock &) = delete;

    /* Builds the three lists from a view of cbView bytes: 1, or 0 when the view does not hold
     * what its counts and lengths announce (the lists are then empty). */
    int Parse(const BYTE *pbView, size_t cbView);
    /* The first entry of the third list with that key. */
    BOOL Find(DWORD dwKey, DWORD *pdwLength, const BYTE **ppbData) const;
    void Release();
    void Clear();

    const std::vector<STParamEntry> &Section(int i) const { return m_sections[i]; }
    const WCHAR *Name() const { return m_szName; }

private:
    WCHAR m_szName[PARAM_NAME_MAX + 1] = {};
    HANDLE m_hMapping = nullptr;
    void *m_pView = nullptr;
    std::vector<STParamEntry> m_sections[PARAM_SECTIONS];
};

class CXRunParams {
public:
    /* Each field from its key; a missing key clears the field (run mode 1). */
    void Fill(const CXParamBlock &block);
    /* Run mode, results path and base directory become the component-wide settings. */
    void Apply() const;

    DWORD m_dwRunMode = RUN_MODE_DEFAULT;
    CXWideBuffer m_selection;
    CXWideBuffer m_resultsPath;
    CXWideBuffer m_baseDirectory;
    CXWideBuffer m_listToRun;
};

/* The component-wide run settings read by the rest of a run. */
struct STTestSettings {
    DWORD dwRunMode = RUN_MODE_DEFAULT;
    CXWideBuffer resultsPath;
    CXWideBuffer baseDirectory;
};
extern STTestSettings gTestSettings;

#endif /* KP_PARAMBLOCK_H */
