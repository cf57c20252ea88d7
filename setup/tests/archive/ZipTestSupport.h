/*
 * What the ZIP reader's tests share: a fresh device root per test with the archives made at
 * build time by Python's zipfile (KP_ZIP_FIXTURES) copied in on demand, shell commands for the
 * outside tools (zip, unzip, 7z), and a listing of the device tree to show that an extraction
 * wrote nothing but its destination.
 */
#ifndef KP_SETUP_TESTS_ZIPTESTSUPPORT_H
#define KP_SETUP_TESTS_ZIPTESTSUPPORT_H

#include "../DeviceRootFixture.h"

#include "SetupStringAllocator.h"
#include "ZipArchive.h"

#include <kpcrt.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace kpzip {

inline std::u16string U16(const std::string &utf8)
{
    std::u16string out(utf8.size() + 1, u'\0');
    const int n = utf8.empty() ? 0
                               : MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0],
                                                     static_cast<int>(out.size()));
    out.resize(n > 0 ? n : 0);
    return out;
}

inline std::string Utf8(const WCHAR *psz)
{
    if (psz == nullptr || psz[0] == 0)
        return std::string();
    std::string out(wcslen(psz) * 3 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, psz, -1, &out[0], static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? n - 1 : 0);
    return out;
}

/* Runs a command line through the shell; its standard output into *pOut when asked. */
inline int Shell(const std::string &command, std::string *pOut = nullptr)
{
    std::string line = command;
    char szOut[] = "/tmp/kpt_zip_outXXXXXX";
    int fd = -1;
    if (pOut != nullptr) {
        fd = mkstemp(szOut);
        if (fd < 0)
            return -1;
        close(fd);
        line += " > '" + std::string(szOut) + "'";
    }
    line += pOut != nullptr ? " 2>/dev/null" : " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    if (pOut != nullptr) {
        std::ifstream in(szOut, std::ios::binary);
        pOut->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        unlink(szOut);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* Every entry below a host directory: relative path -> size and modification time (or "dir"). */
inline void ListTree(const std::string &root, const std::string &rel, std::map<std::string, std::string> &out)
{
    DIR *d = opendir((root + "/" + rel).c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat((root + "/" + child).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            out[child] = "dir";
            ListTree(root, child, out);
        } else
            out[child] = std::to_string(st.st_size) + "@" + std::to_string(st.st_mtime);
    }
    closedir(d);
}

} // namespace kpzip

/* A device root per test, with the build's Python-made archives at hand. */
class ZipTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        /* As the library's process attach does: byte strings need an allocator. */
        RouteSetupStringAllocator();
    }

    /* Copies a fixture into \z and answers its device path. */
    std::u16string Fixture(const std::string &name)
    {
        mkdir(Host("z").c_str(), 0755);
        const std::string source = std::string(KP_ZIP_FIXTURES) + "/" + name;
        EXPECT_EQ(kpzip::Shell("cp '" + source + "' '" + Host("z/" + name) + "'"), 0) << name;
        return u"\\z\\" + kpzip::U16(name);
    }

    std::string HostOf(const std::u16string &devicePath) const
    {
        std::string rel = kpzip::Utf8(devicePath.c_str());
        for (char &c : rel)
            if (c == '\\')
                c = '/';
        return m_root + rel;
    }

    std::map<std::string, std::string> Tree() const
    {
        std::map<std::string, std::string> out;
        kpzip::ListTree(m_root, "", out);
        return out;
    }

    /* The names of the table of contents, in order, as UTF-8. */
    static std::vector<std::string> Listed(const CXZipArchive &archive)
    {
        std::vector<std::string> names;
        for (DWORD i = 0; i < archive.GetEntries().GetRecordCount(); ++i)
            names.push_back(kpzip::Utf8(archive.GetEntryName(static_cast<int>(i))));
        return names;
    }

    /* The bytes of an entry through ExtractToMemory, or the result code as text. */
    static std::string Memory(CXZipArchive &archive, const WCHAR *pszEntry, DWORD *pnResult = nullptr)
    {
        CXSharedString out;
        const DWORD n = archive.ExtractToMemory(pszEntry, &out, 0, nullptr, 0);
        if (pnResult != nullptr)
            *pnResult = n;
        if (n != 0)
            return "#" + std::to_string(n);
        return std::string(reinterpret_cast<const char *>(out.pbGet()), out.pbGet() ? out.cbLength() : 0);
    }
};

#endif /* KP_SETUP_TESTS_ZIPTESTSUPPORT_H */
