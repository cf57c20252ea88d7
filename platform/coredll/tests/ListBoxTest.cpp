/*
 * The system list box: present in every process without registration, a child with its
 * identifier, lines added, inserted, deleted, read back and emptied, the selection following
 * its line, and LB_ERR for every index outside the list.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Tests the system list box by sending it messages and checking each answer. The fixture registers
// a parent class with this default procedure, then builds a fresh parent and list for each test,
// so every test starts with no lines and no selection. Send and Line wrap the messages to that
// list. The tests then run in sequence on its state, so an expected index often depends on the
// inserts and deletes before it.
LRESULT ParentProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"KptListParent";
        RegisterClassW(&wc);
        m_hParent = CreateWindowExW(0, u"KptListParent", u"", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_hParent, nullptr);
        // For a child window the menu argument carries the identifier, 110, by which GetDlgItem
        // finds the list later.
        m_hList = CreateWindowExW(0, u"listbox", u"Liste", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                  0, 0, 100, 100, m_hParent, reinterpret_cast<HMENU>(110), nullptr, nullptr);
        ASSERT_NE(m_hList, nullptr);
    }
    void TearDown() override
    {
        // Destroying the parent takes the list with it, and it must come first: a class cannot be
        // unregistered while a window of it exists.
        DestroyWindow(m_hParent);
        UnregisterClassW(u"KptListParent", nullptr);
    }

    LRESULT Send(UINT uMsg, WPARAM wParam = 0, const WCHAR *psz = nullptr)
    {
        return SendMessageW(m_hList, uMsg, wParam, reinterpret_cast<LPARAM>(psz));
    }
    // Asks for the length first and gives "<err>" for a bad index. The buffer has one unit more
    // for the NUL, which is then cut off: "three" needs 6 units and is resized to 5.
    std::u16string Line(int i)
    {
        LRESULT n = Send(LB_GETTEXTLEN, static_cast<WPARAM>(i));
        if (n < 0)
            return u"<err>";
        std::u16string s(static_cast<size_t>(n) + 1, u'?');
        EXPECT_EQ(SendMessageW(m_hList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&s[0])), n);
        s.resize(static_cast<size_t>(n));
        return s;
    }

    HWND m_hParent = nullptr;
    HWND m_hList = nullptr;
};

TEST_F(ListBoxTest, IsASystemClass)
{
    WNDCLASSW wc{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"LISTBOX", &wc));
    EXPECT_EQ(GetDlgItem(m_hParent, 110), m_hList);
    WCHAR szClass[16] = {};
    GetClassNameW(m_hList, szClass, 16);
    // The list was created as "listbox", so class names match in any case and the registered
    // spelling is reported.
    EXPECT_EQ(std::u16string(szClass), u"LISTBOX");
    EXPECT_EQ(GetWindowLongW(m_hList, GWL_STYLE) & (WS_CHILD | WS_VSCROLL | LBS_NOINTEGRALHEIGHT),
              WS_CHILD | WS_VSCROLL | LBS_NOINTEGRALHEIGHT);
}

TEST_F(ListBoxTest, LinesAndSelection)
{
    EXPECT_EQ(Send(LB_GETCOUNT), 0);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
    EXPECT_EQ(Send(LB_ADDSTRING, 0, u"one"), 0);
    EXPECT_EQ(Send(LB_ADDSTRING, 0, u""), 1);
    EXPECT_EQ(Send(LB_ADDSTRING, 0, u"three"), 2);
    EXPECT_EQ(Send(LB_SETCURSEL, 2), 2);
    // The new line at the top pushes the selected "three" from index 2 to 3.
    EXPECT_EQ(Send(LB_INSERTSTRING, 0, u"zero"), 0);
    EXPECT_EQ(Send(LB_GETCURSEL), 3); /* the selection stays on its line */
    // Index -1 appends, so the line lands at 4.
    EXPECT_EQ(Send(LB_INSERTSTRING, static_cast<WPARAM>(-1), u"last"), 4);
    EXPECT_EQ(Send(LB_GETCOUNT), 5);
    const char16_t *expected[] = {u"zero", u"one", u"", u"three", u"last"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Line(i), expected[i]) << i;
    // A delete returns the number of lines left. Removing "one" above the selection moves it from
    // 3 to 2, which is the line deleted next.
    EXPECT_EQ(Send(LB_DELETESTRING, 1), 4);
    EXPECT_EQ(Send(LB_GETCURSEL), 2);
    EXPECT_EQ(Send(LB_DELETESTRING, 2), 3);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR); /* its line went */
    EXPECT_EQ(Send(LB_RESETCONTENT), LB_OKAY);
    EXPECT_EQ(Send(LB_GETCOUNT), 0);
}

TEST_F(ListBoxTest, IndicesOutsideTheList)
{
    Send(LB_ADDSTRING, 0, u"a");
    Send(LB_SETCURSEL, 0);
    WCHAR sz[8] = {u'k', 0};
    // The list holds one line, so index 1 is already outside it. The null rows pass a missing
    // string or buffer with an otherwise usable index. Selecting -1 answers LB_ERR as well,
    // although it is the way to clear the selection.
    struct Case {
        UINT uMsg;
        WPARAM wParam;
        const WCHAR *psz;
    } cases[] = {
        {LB_GETTEXT, 1, sz},        {LB_GETTEXTLEN, 1, nullptr},     {LB_DELETESTRING, 1, nullptr},
        {LB_INSERTSTRING, 2, u"x"}, {LB_ADDSTRING, 0, nullptr},      {LB_GETTEXT, 0, nullptr},
        {LB_SETCURSEL, 5, nullptr}, {LB_SETCURSEL, static_cast<WPARAM>(-1), nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SendMessageW(m_hList, c.uMsg, c.wParam, reinterpret_cast<LPARAM>(c.psz)), LB_ERR) << c.uMsg;
    // The failed reads left the buffer untouched, and the count below shows that the refused
    // changes left the list as it was.
    EXPECT_EQ(sz[0], u'k');
    EXPECT_EQ(Send(LB_GETCOUNT), 1);
    EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR); /* a failed selection clears it */
}

} // namespace
