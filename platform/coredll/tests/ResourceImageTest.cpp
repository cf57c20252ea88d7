/*
 * Pictures, icons and menus among a module's resources (kpt_pict.dll, modules/kpt_pict.rc):
 * what each loader answers for a present, an absent type and an absent name, with the exact
 * last error, and the pixels a bitmap resource becomes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

/* The pixels of a bitmap, top row first, as 0x00RRGGBB, with its size. */
std::string Describe(HBITMAP hbm)
{
    // GetObjectW fills as much of the structure as the bitmap has to tell. A full DIBSECTION comes
    // back just for a bitmap whose bits lie in memory, so a shorter answer, or 0 for a bad handle,
    // becomes the text "no bitmap".
    DIBSECTION ds = {};
    if (GetObjectW(hbm, sizeof(ds), &ds) != int(sizeof(ds)))
        return "no bitmap";
    std::string out = std::to_string(ds.dsBm.bmWidth) + "x" + std::to_string(ds.dsBm.bmHeight) + ":";
    // A negative biHeight marks rows stored top first. Otherwise the last stored row is the top
    // one: with a height of 2, output row 0 reads stored row 1.
    const bool bTopDown = ds.dsBmih.biHeight < 0;
    for (LONG y = 0; y < ds.dsBm.bmHeight; ++y) {
        const LONG nRow = bTopDown ? y : ds.dsBm.bmHeight - 1 - y;
        // Rows are bmWidthBytes apart, and a pixel is read as a 32-bit word, so the loader must
        // deliver 32 bits per pixel even for a 24-bit resource.
        const auto *p = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(ds.dsBm.bmBits) +
                                                           size_t(nRow) * ds.dsBm.bmWidthBytes);
        for (LONG x = 0; x < ds.dsBm.bmWidth; ++x) {
            // A space, six hex digits and the terminator fill the eight bytes exactly; the mask
            // that drops the top byte keeps the number to six digits.
            char sz[8];
            snprintf(sz, sizeof sz, " %06x", p[x] & 0xFFFFFF);
            out += sz;
        }
    }
    return out;
}

} // namespace

TEST(ResourceImage, LoadersAnswerAHandleOrTheErrorOfTheMissingPart)
{
    HMODULE hModule = LoadLibraryW(u"\\Windows\\kpt_pict.dll");
    ASSERT_NE(hModule, nullptr) << GetLastError();
    // This module has resources but no bitmap, icon or menu among them, so a lookup in it fails at
    // the type and not at the name.
    HMODULE hNoPictures = LoadLibraryW(u"\\Windows\\kpt_res.dll");
    ASSERT_NE(hNoPictures, nullptr);
    enum Kind { BITMAP_W, ICON_W, MENU_W, IMAGE_BITMAP_W, IMAGE_ICON_W };
    struct Row {
        const char *pszName;
        Kind kind;
        HMODULE hModule;
        LPCWSTR pszResource;
        DWORD dwError;         /* 0: a handle is expected */
        const char *pszPixels; /* for a bitmap */
    };
    // Red and green on top, blue and white below: four different pixels, so swapped rows, columns
    // or colour channels change the text.
    const std::string kQuad = "2x2: ff0000 00ff00 0000ff ffffff";
    const Row rows[] = {
        {"24-bit bottom-up bitmap by number", BITMAP_W, hModule, MAKEINTRESOURCEW(101), 0, kQuad.c_str()},
        {"32-bit top-down bitmap by name", BITMAP_W, hModule, u"logo", 0, kQuad.c_str()},
        {"the same through LoadImageW", IMAGE_BITMAP_W, hModule, u"#101", 0, kQuad.c_str()},
        {"bitmap whose rows do not fit", BITMAP_W, hModule, MAKEINTRESOURCEW(102), ERROR_INVALID_DATA, nullptr},
        {"absent bitmap name", BITMAP_W, hModule, MAKEINTRESOURCEW(999), ERROR_RESOURCE_NAME_NOT_FOUND, nullptr},
        {"no bitmap type at all", BITMAP_W, hNoPictures, MAKEINTRESOURCEW(101), ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr},
        {"icon", ICON_W, hModule, MAKEINTRESOURCEW(201), 0, nullptr},
        {"icon through LoadImageW", IMAGE_ICON_W, hModule, MAKEINTRESOURCEW(201), 0, nullptr},
        {"absent icon name", ICON_W, hModule, MAKEINTRESOURCEW(202), ERROR_RESOURCE_NAME_NOT_FOUND, nullptr},
        {"no icon type", ICON_W, hNoPictures, MAKEINTRESOURCEW(201), ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr},
        {"menu", MENU_W, hModule, MAKEINTRESOURCEW(301), 0, nullptr},
        {"absent menu name", MENU_W, hModule, MAKEINTRESOURCEW(1), ERROR_RESOURCE_NAME_NOT_FOUND, nullptr},
        {"no menu type", MENU_W, hNoPictures, MAKEINTRESOURCEW(301), ERROR_RESOURCE_TYPE_NOT_FOUND, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pszName);
        // The marker value keeps an error left by an earlier row from passing for the one expected
        // here.
        SetLastError(0xdeadbeef);
        HANDLE h = nullptr;
        switch (row.kind) {
        case BITMAP_W: h = LoadBitmapW(row.hModule, row.pszResource); break;
        case ICON_W: h = LoadIconW(row.hModule, row.pszResource); break;
        case MENU_W: h = LoadMenuW(row.hModule, row.pszResource); break;
        case IMAGE_BITMAP_W: h = LoadImageW(row.hModule, row.pszResource, IMAGE_BITMAP, 0, 0, 0); break;
        case IMAGE_ICON_W: h = LoadImageW(row.hModule, row.pszResource, IMAGE_ICON, 16, 16, 0); break;
        }
        if (row.dwError) {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), row.dwError);
            continue;
        }
        ASSERT_NE(h, nullptr);
        if (row.pszPixels) {
            EXPECT_EQ(Describe(static_cast<HBITMAP>(h)), row.pszPixels);
            // The same handle must also answer the shorter BITMAP request, with the size of that
            // structure as the result.
            BITMAP bm = {};
            EXPECT_EQ(GetObjectW(h, sizeof(bm), &bm), int(sizeof(bm)));
            EXPECT_EQ(bm.bmWidth, 2);
            EXPECT_EQ(bm.bmHeight, 2);
            EXPECT_TRUE(DeleteObject(h));
        }
    }
    SetLastError(0xdeadbeef);
    // Resource 101 exists as a bitmap, so the refusal can come from the image type 7 alone.
    EXPECT_EQ(LoadImageW(hModule, MAKEINTRESOURCEW(101), 7, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    FreeLibrary(hNoPictures);
    FreeLibrary(hModule);
}
