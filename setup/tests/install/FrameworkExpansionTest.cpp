/*
 * The expansion of a framework library shipped as a ZIP archive of itself, called as the
 * install flow calls it, on archives written by Info-ZIP's zip.  Each row checks the library's
 * bytes afterwards and that no "<name>.zip" is left: a library that expands holds its entry's
 * bytes; anything else keeps exactly what it was under its own name.
 */
#include "DeviceRootFixture.h"
#include "InstallSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace {

int Shell(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Content(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "framework library line " + std::to_string(i) + "\n";
    return out;
}

} // namespace

class FrameworkExpansionTest : public DeviceRootFixture {
protected:
    void SetUp() override
    {
        DeviceRootFixture::SetUp();
        ASSERT_EQ(mkdir(Host("FW").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Host("src").c_str(), 0755), 0);
    }

    /* A ZIP of src/<entry> (holding the given bytes) as FW/kp180abc.dll. */
    void PutArchive(const std::string &entry, const std::string &bytes)
    {
        Put("src/" + entry, bytes);
        std::remove(Host("FW/kp180abc.dll").c_str());
        ASSERT_EQ(Shell("cd '" + Host("src") + "' && zip -q -X ../FW/kp180abc.dll '" + entry + "'"), 0);
    }

    /* An archive of one empty entry named like the library, written by Python's zipfile with the
     * given host system and external attributes. */
    void PutRecord(int nSystem, unsigned long dwExternal)
    {
        std::remove(Host("FW/kp180abc.dll").c_str());
        ASSERT_EQ(Shell("/usr/bin/python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                        "zi = zipfile.ZipInfo('kp180abc.dll', (2012, 10, 17, 13, 45, 58))\n"
                        "zi.create_system = " +
                        std::to_string(nSystem) + "\nzi.external_attr = " + std::to_string(dwExternal) +
                        "\nz.writestr(zi, b'')\nz.close()\" '" + Host("FW/kp180abc.dll") + "'"),
                  0);
    }

    bool ArchiveLeft() const
    {
        struct stat st;
        return stat(Host("FW/kp180abc.dll.zip").c_str(), &st) == 0;
    }
};

TEST_F(FrameworkExpansionTest, ArchiveOfItselfIsExpandedInPlace)
{
    const std::string bytes = Content(3000);
    PutArchive("kp180abc.dll", bytes);
    ExpandFrameworkArchive(u"\\FW", u"kp180abc.dll");
    EXPECT_TRUE(Get("FW/kp180abc.dll") == bytes);
    EXPECT_FALSE(ArchiveLeft());
    /* A trailing separator on the directory is the same directory. */
    PutArchive("kp180abc.dll", "second");
    ExpandFrameworkArchive(u"\\FW\\", u"kp180abc.dll");
    EXPECT_TRUE(Get("FW/kp180abc.dll") == "second");
    EXPECT_FALSE(ArchiveLeft());
}

TEST_F(FrameworkExpansionTest, EverythingElseKeepsItsBytesAndName)
{
    struct Row {
        const char *label;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"not starting with PK",
         [this] { Put("FW/kp180abc.dll", "\x7F" "ELF library"); }},
        {"PK but no archive", [this] { Put("FW/kp180abc.dll", "PK and nothing else"); }},
        {"archive without that entry", [this] { PutArchive("other.dll", Content(10)); }},
        {"entry failing its CRC",
         [this] {
             PutArchive("kp180abc.dll", Content(2000));
             /* The CRC-32 in both headers, flipped in one bit. */
             std::string zip = Get("FW/kp180abc.dll");
             const size_t central = zip.find("PK\x01\x02");
             ASSERT_NE(central, std::string::npos);
             zip[14 + 2] ^= 0x01;
             zip[central + 16 + 2] ^= 0x01;
             Put("FW/kp180abc.dll", zip);
         }},
        {"entry cut short",
         [this] {
             PutArchive("kp180abc.dll", Content(2000));
             std::string zip = Get("FW/kp180abc.dll");
             const size_t central = zip.find("PK\x01\x02");
             zip.erase(central - 100, 50); // the directory's offsets now point past their records
             Put("FW/kp180abc.dll", zip);
         }},
        /* A directory record (attribute 0x10, size 0, no trailing "/") is no library. */
        {"directory record", [this] { PutRecord(0, 0x10); }},
        {"Unix directory record", [this] { PutRecord(3, (040755ul << 16) | 0x10); }},
        {"Unix FIFO record", [this] { PutRecord(3, 010644ul << 16); }},
        {"two records on one local header",
         [this] {
             PutArchive("kp180abc.dll", Content(2000));
             std::string zip = Get("FW/kp180abc.dll");
             const size_t central = zip.find("PK\x01\x02");
             const size_t end = zip.rfind("PK\x05\x06");
             ASSERT_NE(central, std::string::npos);
             ASSERT_NE(end, std::string::npos);
             const std::string record = zip.substr(central, end - central);
             zip.insert(end, record);
             const size_t moved = end + record.size();
             zip[moved + 8] = zip[moved + 10] = 2; // entries here and in all
             const uint32_t cb = static_cast<uint32_t>(2 * record.size());
             for (int i = 0; i < 4; ++i)
                 zip[moved + 12 + i] = static_cast<char>(cb >> (8 * i));
             Put("FW/kp180abc.dll", zip);
         }},
    };
    for (const Row &row : rows) {
        row.make();
        const std::string before = Get("FW/kp180abc.dll");
        ASSERT_EQ(Shell("touch -d '2020-01-02 03:04:06' '" + Host("FW/kp180abc.dll") + "'"), 0);
        struct stat stBefore, stAfter;
        ASSERT_EQ(stat(Host("FW/kp180abc.dll").c_str(), &stBefore), 0);
        ExpandFrameworkArchive(u"\\FW", u"kp180abc.dll");
        EXPECT_TRUE(Get("FW/kp180abc.dll") == before) << row.label;
        EXPECT_FALSE(ArchiveLeft()) << row.label;
        ASSERT_EQ(stat(Host("FW/kp180abc.dll").c_str(), &stAfter), 0) << row.label;
        EXPECT_EQ(stAfter.st_mtime, stBefore.st_mtime) << row.label;
        ASSERT_EQ(Shell("rm -f '" + Host("FW/kp180abc.dll") + "'"), 0);
    }
    /* A library that is not there: nothing is made. */
    ExpandFrameworkArchive(u"\\FW", u"kp180abc.dll");
    EXPECT_EQ(Get("FW/kp180abc.dll"), "");
    EXPECT_FALSE(ArchiveLeft());
}
