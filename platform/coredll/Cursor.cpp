/*
 * Cursors, headless: nothing is drawn, so a cursor is a handle and the current cursor is state
 * that tests can read back (a program that puts up the wait cursor must put the old one back).
 * The system cursors have fixed handles; a program's own cursor resources are not offered.
 */
#include <windows.h>

#include <atomic>

namespace {

/* The system cursors' ids (winuser.h OCR_/IDC_ values). */
const WORD kSystemCursors[] = {
    32512, // arrow
    32513, // text beam
    32514, // wait
    32515, // cross
    32516, // up arrow
    32640, 32641, 32642, 32643, 32644, 32645, 32646, // sizing
    32648, // not allowed
    32649, // hand
    32650, // arrow with wait
    32651, // help
};

/* Handles of system cursors: a fixed base plus the id, never a valid address. */
constexpr uintptr_t kCursorBase = 0x00C00000;

std::atomic<HCURSOR> g_hCurrent{nullptr};

} // namespace

extern "C" HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR pszCursorName)
{
    uintptr_t id = reinterpret_cast<uintptr_t>(pszCursorName);
    if (hInstance == nullptr && id <= 0xFFFF) {
        for (WORD wCursor : kSystemCursors) {
            if (wCursor == id)
                return reinterpret_cast<HCURSOR>(kCursorBase + id);
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

extern "C" HCURSOR SetCursor(HCURSOR hCursor)
{
    return g_hCurrent.exchange(hCursor);
}

extern "C" HCURSOR GetCursor(void)
{
    return g_hCurrent.load();
}
