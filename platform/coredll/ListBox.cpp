/*
 * The system's list box class "LISTBOX": an unsorted list of texts with at most one selected
 * line.  On the device the class belongs to the system and exists in every process, so it is
 * registered here when coredll is loaded, before any module can ask for it.
 *
 * The lines live in a small record whose address sits in the window's first extra word; it is
 * made at WM_NCCREATE and freed at WM_NCDESTROY.  Messages reach the procedure on the window's
 * own thread (SendMessageW), so the record needs no lock of its own.  Headless: nothing is
 * drawn; tests read the lines back through the messages themselves.
 */
#include "WindowInternal.h"

#include <cstring>
#include <new>

namespace {

struct ListBoxData {
    std::vector<std::u16string> lines;
    int nSelected = LB_ERR;
};

constexpr int kcbExtra = sizeof(LONG_PTR);

ListBoxData *DataOf(HWND hwnd)
{
    return reinterpret_cast<ListBoxData *>(GetWindowLongW(hwnd, 0));
}

bool InRange(const ListBoxData &data, WPARAM wParam)
{
    return wParam < data.lines.size();
}

LRESULT Insert(ListBoxData &data, size_t index, LPARAM lParam)
{
    const WCHAR *psz = reinterpret_cast<const WCHAR *>(lParam);
    if (psz == nullptr)
        return LB_ERR;
    try {
        data.lines.insert(data.lines.begin() + static_cast<std::ptrdiff_t>(index), std::u16string(psz));
    } catch (const std::bad_alloc &) {
        return LB_ERRSPACE;
    }
    /* A line put before the selection moves the selection down with its line. */
    if (data.nSelected != LB_ERR && static_cast<size_t>(data.nSelected) >= index)
        ++data.nSelected;
    return static_cast<LRESULT>(index);
}

LRESULT Delete(ListBoxData &data, WPARAM wParam)
{
    if (!InRange(data, wParam))
        return LB_ERR;
    data.lines.erase(data.lines.begin() + static_cast<std::ptrdiff_t>(wParam));
    if (data.nSelected != LB_ERR) {
        if (static_cast<WPARAM>(data.nSelected) == wParam)
            data.nSelected = LB_ERR;
        else if (static_cast<WPARAM>(data.nSelected) > wParam)
            --data.nSelected;
    }
    return static_cast<LRESULT>(data.lines.size());
}

LRESULT CopyLine(const ListBoxData &data, WPARAM wParam, LPARAM lParam)
{
    WCHAR *pszOut = reinterpret_cast<WCHAR *>(lParam);
    if (!InRange(data, wParam) || pszOut == nullptr)
        return LB_ERR;
    const std::u16string &line = data.lines[wParam];
    std::memcpy(pszOut, line.c_str(), (line.size() + 1) * sizeof(WCHAR));
    return static_cast<LRESULT>(line.size());
}

LRESULT ListMessage(ListBoxData &data, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case LB_ADDSTRING:
        return Insert(data, data.lines.size(), lParam);
    case LB_INSERTSTRING:
        /* -1 appends; any other index must lie within the list or just past it. */
        if (static_cast<int>(wParam) == -1)
            return Insert(data, data.lines.size(), lParam);
        return wParam <= data.lines.size() ? Insert(data, wParam, lParam) : LB_ERR;
    case LB_DELETESTRING:
        return Delete(data, wParam);
    case LB_RESETCONTENT:
        data.lines.clear();
        data.nSelected = LB_ERR;
        return LB_OKAY;
    case LB_SETCURSEL:
        /* -1 clears the selection and answers LB_ERR, as any index outside the list does. */
        if (!InRange(data, wParam)) {
            data.nSelected = LB_ERR;
            return LB_ERR;
        }
        data.nSelected = static_cast<int>(wParam);
        return data.nSelected;
    case LB_GETCURSEL:
        return data.nSelected;
    case LB_GETTEXT:
        return CopyLine(data, wParam, lParam);
    case LB_GETTEXTLEN:
        return InRange(data, wParam) ? static_cast<LRESULT>(data.lines[wParam].size()) : LB_ERR;
    case LB_GETCOUNT:
        return static_cast<LRESULT>(data.lines.size());
    default:
        return 0;
    }
}

LRESULT ListBoxProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        ListBoxData *pData = new (std::nothrow) ListBoxData;
        if (pData == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(pData));
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    if (uMsg == WM_NCDESTROY) {
        delete DataOf(hwnd);
        SetWindowLongW(hwnd, 0, 0);
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
    if (uMsg >= LB_ADDSTRING && uMsg <= LB_GETCOUNT) {
        ListBoxData *pData = DataOf(hwnd);
        return pData != nullptr ? ListMessage(*pData, uMsg, wParam, lParam) : LB_ERR;
    }
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

/* Registered once when coredll is loaded, as the device's system classes are. */
struct SystemListBoxClass {
    SystemListBoxClass()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ListBoxProc;
        wc.cbWndExtra = kcbExtra;
        wc.lpszClassName = u"LISTBOX";
        RegisterClassW(&wc);
    }
} gListBoxClass;

} // namespace
