/*
 * Spellings of folders and the device's own answer for each: a small tree laid out on the host
 * under a folder of the device, and `Landing`, which asks the device's file functions which
 * folder of the tree a spelling reaches (each folder holds a file "m.txt" naming it).  Tests of
 * every routine that folds or compares paths hold the routine's answer against that landing,
 * so a routine that folds "." and ".." in any other way than the device shows at once.
 *
 * Folders and their names in m.txt: the top (top), Data (data), Data\Sub (data_sub),
 * Data\Windows (data_windows, where a spelling lands when its ".." is spent on a "."),
 * Windows (windows), DataSibling (datasibling), Dätä (daeta, Latin-1 letters the device folds),
 * Kiosk (kiosk, beside which the Kelvin sign K is another letter to the device), App (app, the
 * program's folder).  A name's "_" marks its parent: a folder lies in "data" when its name is
 * "data" or starts with "data_".
 */
#ifndef KP_SUPPORT_TESTS_DEVICESPELLINGS_H
#define KP_SUPPORT_TESTS_DEVICESPELLINGS_H

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kpspell {

struct Folder {
    const char *pszHost; // under the top, UTF-8
    const char *pszName; // what its m.txt says
};

inline const Folder kaFolders[] = {
    {"", "top"},
    {"Data", "data"},
    {"Data/Sub", "data_sub"},
    {"Data/Windows", "data_windows"},
    {"Windows", "windows"},
    {"DataSibling", "datasibling"},
    {"D\xc3\xa4t\xc3\xa4", "daeta"},
    {"Kiosk", "kiosk"},
    {"App", "app"},
};

/* Folder spellings, each after the top's device path. */
inline const char16_t *const kaSpellings[] = {
    u"\\Data",
    u"\\Data\\",
    u"\\Data\\\\",
    u"\\Data\\.",
    u"\\Data\\.\\",
    u"\\Data\\Sub\\..",
    u"\\Data\\Sub\\..\\",
    u"\\DATA\\sub",
    u"/Data/Sub",
    u"\\Data/Sub\\",
    u"\\Data\\\\Sub\\\\",
    u"\\.\\Data\\Sub",
    u"\\Windows\\..\\Data\\.\\Sub",
    u"\\Data\\Sub\\..\\..\\Data\\Sub",
    /* A "." before "..": the ".." takes the folder before it, never the ".". */
    u"\\Data\\.\\..\\Windows",
    u"\\Data\\.\\..\\Windows\\",
    u"\\DATA\\.\\..\\WINDOWS",
    u"\\Data\\Sub\\.\\..\\..\\Windows",
    u"\\Data\\Sub\\..\\.\\..\\Windows",
    u"\\Data\\Sub\\..\\\\.\\\\..\\\\Windows",
    u"\\Data\\.\\.\\..\\Windows",
    u"\\Data\\Sub\\.\\..\\.\\..\\Windows",
    u"\\Data\\..\\.\\Windows\\.\\",
    u"\\Data/./../Windows",
    u"\\Data\\.\\Sub\\.\\..\\..\\Data\\Windows",
    u"\\Data\\.\\..",
    u"\\Data\\..",
    /* Doubled separators beside "..". */
    u"\\Data\\\\..\\\\Windows",
    u"\\Data//..//Windows",
    u"\\Data\\/..\\Windows",
    u"\\Data\\Sub\\\\..\\..\\Windows",
    u"\\Data\\Sub\\\\..",
    /* Elsewhere. */
    u"\\Windows",
    u"\\DataSibling",
    u"\\Data\\..\\DataSibling",
    u"\\Data\\..\\..",
    /* Case as the device folds it: ASCII and Latin-1 letters, nothing else. */
    u"\\D\u00C4T\u00C4",
    u"\\d\u00E4t\u00E4\\.",
    u"\\kIOSK",
    u"\\\u212Aiosk",
};

/* Data directories the relation checks are asked about, each after the top. */
inline const char16_t *const kaDirectories[] = {
    u"\\Data", u"\\Data\\", u"\\data\\.", u"\\Data\\Sub\\..", u"\\Data\\Sub", u"\\D\u00E4t\u00E4", u"\\Kiosk",
    u"\\Data\\.\\..\\Windows",
};

/* Lays the tree out under the host directory that stands for the top. */
inline void MakeTree(const std::string &hostTop)
{
    for (const Folder &folder : kaFolders) {
        std::string dir = folder.pszHost[0] == 0 ? hostTop : hostTop + "/" + folder.pszHost;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/m.txt", std::ios::binary) << folder.pszName;
        std::ofstream(dir + "/m.ini", std::ios::binary) << "[folder]\r\nname=" << folder.pszName << "\r\n";
        std::ofstream(dir + "/tag_" + folder.pszName, std::ios::binary) << "";
    }
}

/* The folder the device's file functions reach for a spelling: the name its m.txt gives, or
 * "" when the spelling reaches none of the tree's folders. */
inline std::string Landing(const std::u16string &spelling)
{
    std::u16string path = spelling + u"\\m.txt";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    char sz[64] = {};
    DWORD cb = 0;
    BOOL bRead = ReadFile(h, sz, sizeof sz - 1, &cb, nullptr);
    CloseHandle(h);
    return bRead ? std::string(sz, cb) : std::string();
}

/* Whether a landing lies in the folder another landing names (or is it). */
inline bool LiesIn(const std::string &landing, const std::string &folder)
{
    if (landing.empty() || folder.empty())
        return false;
    if (folder == "top")
        return true;
    return landing == folder || landing.rfind(folder + "_", 0) == 0;
}

inline std::u16string Widen(const std::string &s)
{
    return std::u16string(s.begin(), s.end());
}

} // namespace kpspell

#endif /* KP_SUPPORT_TESTS_DEVICESPELLINGS_H */
