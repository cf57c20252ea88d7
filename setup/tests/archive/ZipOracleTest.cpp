/*
 * The ZIP reader against outside tools: archives written by Info-ZIP's zip, 7-Zip and Python's
 * zipfile are opened, listed and extracted, every entry compared with its source; file times
 * are compared with what unzip sets under the same pinned time zone; and the verdicts of
 * `unzip -t` and `7z t` on every fixture, damaged ones included, are compared with ours.
 */
#include "ZipTestSupport.h"

#include "FileOps.h"
#include "PythonOracle.h"
#include "ZipArchive.h"
#include "ZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// DOS times in a ZIP are local times without a zone, so this process and the unzip command must
// both use this zone for their file times to be comparable.
const char kTimeZone[] = "America/New_York";

struct Source {
    // Path below the src folder, with "/" between folders. It goes unquoted into the zip commands,
    // so it must hold no spaces or shell characters.
    const char *name;
    std::string bytes;
    // Only the owner's write bit matters to the checks: it decides whether the entry must come out
    // as read-only.
    mode_t mode;
};

// A linear congruential generator: the same size and seed give the same bytes on every run, and
// deflate can hardly shrink them. The state wraps modulo 2^32 and its top byte is used, because
// the low bits of such a generator repeat quickly. Seed 7 gives the state 1025555898 first, whose
// top byte is 61.
std::string Pseudorandom(size_t n, uint32_t seed)
{
    std::string out(n, '\0');
    for (char &c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// Numbered lines that deflate well but still differ from one another, so lost or swapped blocks
// show up. Lines(20000) is 488,894 bytes: 20 fixed bytes a line plus the digits.
std::string Lines(int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += std::to_string(i) + " line of plain text\n";
    return out;
}

// The order is part of the contract: tests below take seq.txt as index 0 and rand.bin as index 1.
// The list also covers an empty file, a read-only one and one in a folder. It is built once, so
// references to it stay good for the whole run.
const std::vector<Source> &Sources()
{
    static const std::vector<Source> sources = {
        {"seq.txt", Lines(20000), 0644},
        {"rand.bin", Pseudorandom(100000, 7), 0644},
        {"small.txt", "caf\xc3\xa9", 0644},
        {"empty.txt", "", 0644},
        {"ro.txt", "read only\n", 0444},
        {"sub/deep.txt", Lines(50), 0644},
    };
    return sources;
}

// Turns a source name into the form in which the archive lists it: "sub/deep.txt" becomes
// "sub\deep.txt".
std::string DeviceName(const std::string &relative)
{
    std::string out = relative;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

} // namespace

// Each test gets the sources in src and writes its archives to z. The outside tools reach these
// folders through Host paths, while the code under test reaches the same files by paths such as
// "\z\a.zip".
class ZipOracleTest : public ZipTest {
protected:
    void SetUp() override
    {
        ZipTest::SetUp();
        setenv("TZ", kTimeZone, 1);
        mkdir(Host("src").c_str(), 0755);
        mkdir(Host("src/sub").c_str(), 0755);
        mkdir(Host("z").c_str(), 0755);
        for (const Source &source : Sources()) {
            Put("src/" + std::string(source.name), source.bytes);
            // The mode is set after the bytes are written, since ro.txt could not be opened for
            // writing by an ordinary user once it is 0444. Setting an explicit time afterwards
            // needs ownership, not write permission.
            chmod(Host("src/" + std::string(source.name)).c_str(), source.mode);
            /* A fixed, even time, so that DOS times are exact. */
            ASSERT_EQ(kpzip::Shell("touch -d '2019-06-30 22:15:08' '" + Host("src/" + std::string(source.name)) + "'"), 0);
        }
    }

    /* Runs a command in the source folder; archives go to ../z. */
    int InSource(const std::string &command) { return kpzip::Shell("cd '" + Host("src") + "' && " + command); }

    // Each name brings its own leading space, so the result can be put straight behind a command
    // that ends in the archive's name.
    static std::string AllNames()
    {
        std::string names;
        for (const Source &source : Sources())
            names += std::string(" ") + source.name;
        return names;
    }

    /* Opens, lists and extracts every source file to a file and to memory, comparing bytes. */
    void ExpectWholeArchive(const std::string &zip, const WCHAR *pszPassword, const std::string &label)
    {
        CXZipArchive archive;
        /* Opening resets the reader, password included: it is given afterwards. */
        ASSERT_EQ(archive.Open(kpzip::U16("\\z\\" + zip).c_str(), 0, 0), 0u) << label;
        if (pszPassword != nullptr)
            archive.SetPassword(pszPassword);
        std::vector<std::string> listed = Listed(archive);
        std::vector<std::string> expected;
        for (const Source &source : Sources())
            expected.push_back(DeviceName(source.name));
        // Both lists are sorted because only the set of names is checked here, not the order in
        // which the tool stored them.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << label;
        // The result is not checked: the folder is already there when an earlier row of the same
        // test has made it.
        mkdir(Host("out").c_str(), 0755);
        for (const Source &source : Sources()) {
            const std::u16string entry = kpzip::U16(DeviceName(source.name));
            // Keeps only the last part of the name: "sub/deep.txt" goes to "out/deep.txt". Without
            // a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept. The last
            // parts of the source names must therefore differ.
            const std::string flat = "out/" + std::string(source.name).substr(std::string(source.name).rfind('/') + 1);
            const std::u16string dest = kpzip::U16("\\" + DeviceName(flat));
            // The replace flag is needed because a caller with several archives extracts to the
            // same files again and again.
            EXPECT_EQ(archive.ExtractToFile(entry.c_str(), dest.c_str(), 0, nullptr, 0, ARCHIVE_EXTRACT_REPLACE), 0u)
                << label << " " << source.name;
            // The comparison is inside EXPECT_TRUE so that a failure does not print hundreds of
            // kilobytes, as EXPECT_EQ would.
            EXPECT_TRUE(Get(flat) == source.bytes) << label << " " << source.name;
            EXPECT_TRUE(Memory(archive, entry.c_str()) == source.bytes)
                << label << " " << source.name << " " << Memory(archive, entry.c_str()).substr(0, 8);
        }
    }
};

TEST_F(ZipOracleTest, InfoZipArchivesExtractToTheirSources)
{
    struct Row {
        const char *label;
        const char *command; // run in the source folder
        // Null means that no password is set at all, which is not the same as an empty one.
        const WCHAR *pszPassword;
    };
    const std::string names = AllNames();
    // In the plain stub row the offsets in the directory are too small by the length of the stub,
    // because the archive was made before the stub was put in front. In the last row zip -A has
    // corrected them. The reader has to find the entries either way.
    const Row rows[] = {
        {"stored", "zip -q -X -0 ../z/a.zip", nullptr},
        {"deflated", "zip -q -X ../z/a.zip", nullptr},
        {"encrypted", "zip -q -X -P 'pass word' ../z/a.zip", u"pass word"},
        {"zip64 after time and Unix blocks", "zip -q -fz ../z/a.zip", nullptr},
        {"zip64 block alone", "zip -q -X -fz ../z/a.zip", nullptr},
        {"stub in front", "printf 'MZ stub of 37 bytes in front of it..' > ../z/stub && zip -q -X ../z/b.zip"
                          "NAMES && cat ../z/stub ../z/b.zip > ../z/a.zip && true",
         nullptr},
        {"stub fixed by zip -A", "printf 'MZ stub of 37 bytes in front of it..' > ../z/stub && zip -q -X ../z/b.zip"
                                 "NAMES && cat ../z/stub ../z/b.zip > ../z/a.zip && zip -q -A ../z/a.zip && true",
         nullptr},
    };
    for (const Row &row : rows) {
        std::string command = row.command;
        // Rows in which more commands follow the zip call mark the place of the file list with
        // NAMES; for the others the list goes at the end. The mark touches "b.zip" directly, which
        // works because the list starts with a space.
        const size_t at = command.find("NAMES");
        if (at != std::string::npos)
            command.replace(at, 5, names);
        else
            command += names;
        // An archive left by the row before must go first: zip would update it instead of writing
        // a new one, and its entries could keep the old method.
        kpzip::Shell("rm -f '" + Host("z/a.zip") + "' '" + Host("z/b.zip") + "'");
        ASSERT_EQ(InSource(command), 0) << row.label;
        ExpectWholeArchive("a.zip", row.pszPassword, row.label);
    }
}

namespace {

/* Python's zipfile as the judge of traditional-encryption passwords (given to it one a line):
 * true for each password that the one-byte check of the entry's header turns down, false for one
 * that it lets on to the data.  A bytes object that counts as true carries the empty password
 * past zipfile's own refusal of it. */
std::vector<bool> RefusedByTheCheck(const std::string &zip, const std::string &entry,
                                    const std::vector<std::string> &passwords)
{
    // The entry is opened and closed without reading, so only the header check is put to the test.
    // The [:-1] drops the empty piece after the last newline but keeps an empty password, which is
    // an empty line of its own.
    const std::string script = "import sys, zipfile\n"
                               "class Given(bytes):\n"
                               "    def __bool__(self): return True\n"
                               "z = zipfile.ZipFile('" + zip + "')\n"
                               "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
                               "    try:\n"
                               "        z.open('" + entry + "', pwd=Given(line.encode())).close()\n"
                               "        print('passes')\n"
                               "    except RuntimeError:\n"
                               "        print('refused')\n";
    std::string input, output;
    // One line for each password, so a password may not contain a newline.
    for (const std::string &password : passwords)
        input += password + "\n";
    std::vector<bool> refused;
    // A failed run gives an empty list, which the caller notices because it compares the size with
    // the number of passwords.
    if (!kptest::RunPython(script, input, output))
        return refused;
    // Steps from line to line, one answer for each password in the order given. It relies on print
    // ending every line with a newline: the last one brings the position to the size of the output
    // and ends the loop.
    for (size_t at = 0; at < output.size(); at = output.find('\n', at) + 1)
        refused.push_back(output.compare(at, 8, "refused\n") == 0);
    return refused;
}

} // namespace

TEST_F(ZipOracleTest, EncryptedEntriesCheckTheirPasswordBeforeAnythingIsCreated)
{
    struct Row {
        const char *label;
        const char *command;
    };
    const Row rows[] = {
        {"Info-ZIP (data descriptor: the time's high byte)", "zip -q -X -P secret ../z/e.zip seq.txt rand.bin"},
        {"7-Zip ZipCrypto (the CRC's high byte)", "7z a -tzip -mem=ZipCrypto -psecret ../z/e.zip seq.txt rand.bin"},
    };
    /* The header's twelve bytes are random, so one wrong password in 256 gets past the check:
       Python says which do, and such a password must still fail on the data, with nothing
       created.  Among 4,000 made-up passwords one that gets past is all but certain. */
    std::vector<std::string> wrong = {"", "Secret", "secret "};
    // With a chance of 1 in 256 each, about 15 or 16 of the 4,000 should get past the check of an
    // entry.
    for (int i = 0; i < 4000; ++i)
        wrong.push_back("w" + std::to_string(i));
    const char *const entries[] = {"seq.txt", "rand.bin"};
    for (const Row &row : rows) {
        kpzip::Shell("rm -f '" + Host("z/e.zip") + "'");
        ASSERT_EQ(InSource(row.command), 0) << row.label;
        CXZipArchive archive;
        ASSERT_EQ(archive.Open(u"\\z\\e.zip", 0, 0), 0u) << row.label;
        for (size_t e = 0; e < 2; ++e) {
            // Asked anew for each entry, because each has its own random header and so its own set
            // of passwords that get past.
            const std::vector<bool> refused = RefusedByTheCheck(Host("z/e.zip"), entries[e], wrong);
            ASSERT_EQ(refused.size(), wrong.size()) << row.label;
            // Index in the list of the first made-up password that the check lets through. The
            // search skips the three fixed ones, and the size check above makes sure that begin()
            // + 3 is valid. When none is found the result equals the size, which the next line
            // catches.
            const size_t nPasses = std::find(refused.begin() + 3, refused.end(), false) - refused.begin();
            ASSERT_LT(nPasses, wrong.size()) << row.label << ": no made-up password gets past the check";
            const std::u16string entry = kpzip::U16(entries[e]);
            for (size_t w : {size_t(0), size_t(1), size_t(2), nPasses}) {
                SCOPED_TRACE(std::string(row.label) + ", " + entries[e] + ", password \"" + wrong[w] + "\"");
                // The password is changed on the open archive without opening it again, so each
                // attempt also shows that the one before left nothing behind.
                archive.SetPassword(kpzip::U16(wrong[w]).c_str());
                const DWORD nFile = archive.ExtractToFile(entry.c_str(), u"\\wrong.txt", 0, nullptr, 0, 0);
                DWORD nMemory = 0;
                (void)Memory(archive, entry.c_str(), &nMemory);
                // Holds for both outcomes: neither a password refused at the header nor one that
                // fails later on the data may leave a file.
                EXPECT_EQ(GetFileAttributesW(u"\\wrong.txt"), INVALID_FILE_ATTRIBUTES);
                if (refused[w]) {
                    // 21 is the result for a password turned down by the header check, the same
                    // for a file and for memory.
                    EXPECT_EQ(nFile, 21u);
                    EXPECT_EQ(nMemory, 21u);
                    continue;
                }
                /* Inflating or checking the CRC of what the wrong key gives fails: a read error. */
                EXPECT_EQ(nFile, 30u);
                EXPECT_EQ(nMemory, 30u);
            }
        }
        // After all the failed attempts the same archive object must still extract with the right
        // password.
        archive.SetPassword(u"secret");
        EXPECT_EQ(archive.ExtractToFile(u"seq.txt", u"\\right.txt", 0, nullptr, 0, 0), 0u) << row.label;
        EXPECT_TRUE(Get("right.txt") == Sources()[0].bytes) << row.label;
        EXPECT_TRUE(Memory(archive, u"rand.bin") == Sources()[1].bytes) << row.label;
        /* The packed size leaves out the 12-byte encryption header that Python counts. */
        std::string pyOut;
        const std::string script = "import sys, zipfile\n"
                                   "for i in zipfile.ZipFile('" +
                                   Host("z/e.zip") +
                                   "').infolist():\n"
                                   "    print('%s %d' % (i.filename, i.compress_size - 12))\n";
        ASSERT_TRUE(kptest::RunPython(script, std::string(), pyOut)) << row.label;
        std::string ours;
        // Builds the same "name size" lines as the script, in directory order, so a single
        // comparison covers names, sizes and order. Taking 12 off each size is right only because
        // every entry in these archives is encrypted.
        for (DWORD i = 0; i < archive.GetFileCount(); ++i)
            ours += kpzip::Utf8(archive.GetEntryName(static_cast<int>(i))) + " " +
                    std::to_string(archive.GetEntryPackedSize(static_cast<int>(i))) + "\n";
        EXPECT_EQ(ours, pyOut) << row.label;
        EXPECT_TRUE(archive.IsEntryProtected(0));
    }
}

TEST_F(ZipOracleTest, TimesMatchUnzipAndUnixModesGiveAttributes)
{
    // With -X zip leaves out its extra time blocks, so both sides have only the DOS time to go by
    // and have to convert it from local time.
    ASSERT_EQ(InSource("zip -q -X ../z/t.zip" + AllNames()), 0);
    ASSERT_EQ(kpzip::Shell("TZ=" + std::string(kTimeZone) + " unzip -q -o '" + Host("z/t.zip") + "' -d '" +
                           Host("unzipped") + "'"),
              0);
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(u"\\z\\t.zip", 0, 0), 0u);
    mkdir(Host("ours").c_str(), 0755);
    for (const Source &source : Sources()) {
        // Our files go into one flat folder, while unzip recreates sub; the two paths for deep.txt
        // below therefore differ.
        const std::string flat = std::string(source.name).substr(std::string(source.name).rfind('/') + 1);
        const std::u16string entry = kpzip::U16(DeviceName(source.name));
        ASSERT_EQ(archive.ExtractToFile(entry.c_str(), kpzip::U16("\\ours\\" + flat).c_str(), 0, nullptr, 0, 0), 0u)
            << source.name;
        struct stat theirs, mine;
        ASSERT_EQ(stat(Host("unzipped/" + std::string(source.name)).c_str(), &theirs), 0);
        ASSERT_EQ(stat(Host("ours/" + flat).c_str(), &mine), 0);
        EXPECT_EQ(mine.st_mtime, theirs.st_mtime) << source.name;
        const int i = archive.FindEntry(entry.c_str());
        // 0444 & 0200 is 0 and gives read-only; 0644 & 0200 is not 0 and gives normal. The same
        // value is checked twice: as the archive reports it, and on the extracted file.
        const DWORD dwExpected = source.mode & 0200 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        EXPECT_EQ(archive.GetEntryAttributes(i), dwExpected) << source.name;
        EXPECT_EQ((GetFileAttributesW(kpzip::U16("\\ours\\" + flat).c_str()) & FILE_ATTRIBUTE_READONLY) != 0,
                  dwExpected == FILE_ATTRIBUTE_READONLY)
            << source.name;
    }
}

TEST_F(ZipOracleTest, SevenZipArchivesAndTheMethodsWeRefuse)
{
    struct Row {
        const char *label;
        const char *command;
        // Expected result of the extraction: 0 for success, 3 for a method that is refused.
        DWORD nExtract;
    };
    const Row rows[] = {
        {"7-Zip deflate with NTFS time blocks", "7z a -tzip ../z/s.zip seq.txt rand.bin", 0},
        {"7-Zip stored", "7z a -tzip -mx=0 ../z/s.zip seq.txt rand.bin", 0},
        {"Deflate64 (method 9)", "7z a -tzip -mm=Deflate64 ../z/s.zip seq.txt rand.bin", 3},
        {"AES-256 (method 99)", "7z a -tzip -mem=AES256 -psecret ../z/s.zip seq.txt rand.bin", 3},
        {"bzip2 (method 12)", "zip -q -Z bzip2 ../z/s.zip seq.txt rand.bin", 3},
    };
    for (const Row &row : rows) {
        kpzip::Shell("rm -f '" + Host("z/s.zip") + "'");
        ASSERT_EQ(InSource(row.command + std::string(" >/dev/null")), 0) << row.label;
        CXZipArchive archive;
        // Opening succeeds even for the refused methods: the refusal belongs to the entry, not to
        // the archive.
        ASSERT_EQ(archive.Open(u"\\z\\s.zip", 0, 0), 0u) << row.label;
        // Given to every row, though only the AES one needs it. That way the 3 of that row cannot
        // come from a missing password.
        archive.SetPassword(u"secret");
        EXPECT_EQ(archive.ExtractToFile(u"seq.txt", u"\\s.txt", 0, nullptr, 0, 0), row.nExtract) << row.label;
        if (row.nExtract == 0) {
            EXPECT_TRUE(Get("s.txt") == Sources()[0].bytes) << row.label;
        } else {
            EXPECT_EQ(GetFileAttributesW(u"\\s.txt"), INVALID_FILE_ATTRIBUTES) << row.label;
        }
        // Clears the way for the next row: its extraction does not ask to replace a file, and a
        // leftover would look like output of a refused entry.
        bForceDeleteFile(u"\\s.txt", nullptr);
    }
}

TEST_F(ZipOracleTest, PythonArchivesNamesDescriptorsAndZip64)
{
    /* Names with the UTF-8 flag. */
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(Fixture("py_utf8.zip").c_str(), 0, 0), 0u);
    // Compared unsorted, so the directory order counts as well, and the "/" in the second name is
    // listed as a backslash.
    EXPECT_EQ(Listed(archive), (std::vector<std::string>{"\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac\\\xe8\xaa\x9e.txt",
                                                         "plain.txt"}));
    // The lookup ignores case beyond ASCII too: a capital E with acute finds the entry stored with
    // the small letter.
    EXPECT_EQ(Memory(archive, u"\u00c9.TXT"), "accent");
    EXPECT_EQ(Memory(archive, u"\u65e5\u672c\\\u8a9e.txt"), "nihongo");

    /* Every other Python archive: each entry as Python itself reads it. */
    for (const char *file : {"py_descriptor.zip", "py_zip64.zip", "py_big.zip", "py_comment.zip"}) {
        const std::u16string path = Fixture(file);
        // One archive object is opened again for each file, so nothing of the previous directory
        // may remain.
        ASSERT_EQ(archive.Open(path.c_str(), 0, 0), 0u) << file;
        ASSERT_GE(archive.GetFileCount(), 1u) << file;
        for (DWORD i = 0; i < archive.GetFileCount(); ++i) {
            const std::string name = kpzip::Utf8(archive.GetEntryName(static_cast<int>(i)));
            std::string theirs;
            // The archive's bytes are handed over as input, which the script finds as a file under
            // sys.argv[1]. The listed name goes straight into a Python string literal and must
            // match Python's own name, so these fixtures need names without folders or quotes.
            ASSERT_TRUE(kptest::RunPython("import sys, zipfile\n"
                                          "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('" +
                                              name + "'))\n",
                                          Get("z/" + std::string(file)), theirs))
                << file;
            EXPECT_TRUE(Memory(archive, archive.GetEntryName(static_cast<int>(i))) == theirs) << file << " " << name;
        }
    }
}

TEST_F(ZipOracleTest, ManyEntriesWithAndWithoutZip64Records)
{
    struct Row {
        const char *file;
        DWORD nCount;
    };
    // The plain end record counts entries in 16 bits. 70000 does not fit and needs the Zip64
    // record; 65535 is the largest value, and also the one that marks a count kept in the Zip64
    // record, so the reader must not take it for a missing record.
    for (const Row &row : {Row{"py_70000.zip", 70000}, Row{"py_65535.zip", 65535}}) {
        CXZipArchive archive;
        ASSERT_EQ(archive.Open(Fixture(row.file).c_str(), 0, 0), 0u) << row.file;
        ASSERT_EQ(archive.GetFileCount(), row.nCount) << row.file;
        // The first, middle and last entries are enough to show that the directory was read to its
        // end without a slip.
        for (DWORD i : {DWORD{0}, row.nCount / 2, row.nCount - 1}) {
            // Rebuilds the fixture's naming: the folder is i modulo 50 in two digits, the file is
            // i in five. For i = 69999 this gives "d49\f69999.txt", for 0 "d00\f00000.txt". The
            // padding works for up to five digits; a sixth would make the count wrap.
            const std::string name = "d" + std::string(i % 50 < 10 ? "0" : "") + std::to_string(i % 50) + "\\f" +
                                     std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ".txt";
            EXPECT_EQ(kpzip::Utf8(archive.GetEntryName(static_cast<int>(i))), name) << row.file;
            EXPECT_EQ(Memory(archive, kpzip::U16(name).c_str()), std::to_string(i) + "\n") << row.file;
        }
    }
}

TEST_F(ZipOracleTest, InfoZipNamesWithoutTheFlagAreCodePage437)
{
    const std::string name = "na\xc3\xafve \xe2\x82\xac.txt"; // UTF-8 bytes, written as they are
    Put("src/" + name, "bytes");
    ASSERT_EQ(InSource("zip -q -X ../z/n.zip '" + name + "'"), 0);
    std::string decoded;
    // Python decodes the same bytes as code page 437 to give the expected name. The two UTF-8
    // bytes C3 AF of the i with diaeresis, for example, become two separate characters.
    ASSERT_TRUE(kptest::RunPython("import sys\n"
                                  "sys.stdout.write(open(sys.argv[1], 'rb').read().decode('cp437'))\n",
                                  name, decoded));
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(u"\\z\\n.zip", 0, 0), 0u);
    EXPECT_EQ(Listed(archive), std::vector<std::string>{decoded});
    // The name must also work for lookup in its decoded form, not only in the list.
    EXPECT_EQ(Memory(archive, kpzip::U16(decoded).c_str()), "bytes");
}

TEST_F(ZipOracleTest, SplitSetsReadOnlyTheirLastVolume)
{
    // The 100,000 pseudorandom bytes of rand.bin do not fit on a 64 KB volume, so it starts on the
    // first and runs on to the second. small.txt comes after it and lies wholly on the last
    // volume.
    ASSERT_EQ(InSource("zip -q -s 64k ../z/sp.zip rand.bin small.txt"), 0);
    CXZipArchive archive;
    ASSERT_EQ(archive.Open(u"\\z\\sp.zip", 0, 0), 0u);
    EXPECT_EQ(archive.ExtractToFile(u"small.txt", u"\\small.txt", 0, nullptr, 0, 0), 0u);
    EXPECT_EQ(Get("small.txt"), "caf\xc3\xa9");
    /* rand.bin starts on the first volume: refused before anything is created. */
    EXPECT_EQ(archive.ExtractToFile(u"rand.bin", u"\\rand.bin", 0, nullptr, 0, 0), 3u);
    EXPECT_EQ(GetFileAttributesW(u"\\rand.bin"), INVALID_FILE_ATTRIBUTES);
    // The reader is used directly here, because the names and number of the volumes are asked of
    // it rather than of the archive.
    CXZipReader &reader = archive.GetReader();
    ASSERT_EQ(reader.LocateEntry(u"rand.bin", FALSE), 0u);
    // With rand.bin located, -1 gives the same name as volume 0, the one on which the entry
    // starts. The last volume keeps the .zip ending.
    EXPECT_EQ(kpzip::Utf8(reader.GetVolumeName(-1)), ".z01");
    EXPECT_EQ(kpzip::Utf8(reader.GetVolumeName(0)), ".z01");
    EXPECT_EQ(kpzip::Utf8(reader.GetVolumeName(1)), ".zip");
    EXPECT_EQ(reader.GetVolumeCount(), 2);
    /* The first volume alone holds no directory. */
    kpzip::Shell("cp '" + Host("z/sp.z01") + "' '" + Host("z/first.zip") + "'");
    EXPECT_EQ(archive.Open(u"\\z\\first.zip", 0, 0), 3u);
}

/* Our verdict on an archive: it opens and every listed entry extracts with its CRC-32 right. */
static bool OurVerdict(const std::u16string &path, const WCHAR *pszPassword)
{
    CXZipArchive archive;
    if (archive.Open(path.c_str(), 0, 0) != 0)
        return false;
    // Set after opening, which would reset it. An archive without entries passes as soon as it
    // opens, since the loop below has nothing to check.
    archive.SetPassword(pszPassword);
    for (DWORD i = 0; i < archive.GetFileCount(); ++i) {
        CXSharedString out;
        if (archive.ExtractToMemory(archive.GetEntryName(static_cast<int>(i)), &out, 0, nullptr, 0) != 0)
            return false;
    }
    return true;
}

TEST_F(ZipOracleTest, OverlappedEntriesAreRefusedAsPythonRefusesThem)
{
    /* Entry by entry, in directory order: ours opens exactly those Debian's Python zipfile reads
     * (its "Overlapped entries" check is the one this reader makes). */
    const std::string file = "overlap_quoted.zip";
    const std::u16string path = Fixture(file);
    std::string python;
    // The script prints one line for each entry, 1 when it reads and 0 when zipfile calls it bad,
    // which is the form our own loop builds below. It goes through the entry objects rather than
    // their names. The fixture has to be fetched first, so that the file exists under z.
    ASSERT_EQ(kpzip::Shell("/usr/bin/python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                           "for i in z.infolist():\n    try:\n        z.read(i); print(1)\n"
                           "    except zipfile.BadZipFile:\n        print(0)\" '" +
                               Host("z/" + file) + "'",
                           &python),
              0);
    // The reader is driven without the archive class so that entries are reached by position, not
    // by name. The stream is made here and released here, after the last use of the reader.
    IXStream *pStream = new IXStream;
    CXZipReader reader;
    reader.SetStream(pStream);
    ASSERT_TRUE(pStream->Open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
    ASSERT_EQ(reader.OpenArchive(path.c_str()), 0u);
    std::string ours;
    // The first call goes to the start of the directory, the later ones to the next entry; any
    // result other than 0 ends the walk.
    for (DWORD r = reader.GoToFirstEntry(); r == 0; r = reader.GoToEntry(FALSE)) {
        // Only opening is tried and no data is read, so the overlap has to be noticed at this
        // point.
        ours += reader.OpenEntry() == 0 ? "1\n" : "0\n";
        reader.CloseEntry(TRUE);
    }
    pStream->Release();
    EXPECT_EQ(ours, python);
    // Also pinned to fixed text, so that two empty or equally wrong lists cannot pass: of the
    // eight entries only the last one opens.
    EXPECT_EQ(ours, "0\n0\n0\n0\n0\n0\n0\n1\n");
}

TEST_F(ZipOracleTest, VerdictsAgreeWithUnzipAndSevenZip)
{
    /* The tools' own archives.  Rows where a tool differs from us on purpose: methods 12, 9 and
     * 99 and link entries, which the tools read and we refuse; unzip 6.0 has no AES either. */
    struct ToolRow {
        const char *file;
        const char *command;
        // The three flags are the verdicts expected from our reader, unzip and 7z, in that order;
        // true means that the archive is accepted.
        bool bOurs;
        bool bUnzip;
        bool bSeven;
    };
    const ToolRow tools[] = {
        {"t_deflated.zip", "zip -q ../z/t_deflated.zip seq.txt rand.bin", true, true, true},
        {"t_encrypted.zip", "zip -q -P secret ../z/t_encrypted.zip seq.txt rand.bin", true, true, true},
        {"t_zip64.zip", "zip -q -fz ../z/t_zip64.zip seq.txt rand.bin", true, true, true},
        {"t_7zcrypto.zip", "7z a -tzip -mem=ZipCrypto -psecret ../z/t_7zcrypto.zip seq.txt >/dev/null", true, true, true},
        {"t_bzip2.zip", "zip -q -Z bzip2 ../z/t_bzip2.zip seq.txt", false, true, true},
        {"t_deflate64.zip", "7z a -tzip -mm=Deflate64 ../z/t_deflate64.zip seq.txt >/dev/null", false, true, true},
        {"t_aes.zip", "7z a -tzip -mem=AES256 -psecret ../z/t_aes.zip seq.txt >/dev/null", false, false, true},
        {"t_link.zip", "ln -s seq.txt link.txt && zip -q -y ../z/t_link.zip link.txt", false, true, true},
    };
    for (const ToolRow &row : tools) {
        ASSERT_EQ(InSource(row.command), 0) << row.file;
        const std::string host = Host("z/" + std::string(row.file));
        // Exit code 1 of unzip means warnings only and still counts as accepted; 7z has to return
        // 0.
        EXPECT_EQ(kpzip::Shell("unzip -t -P secret '" + host + "'") <= 1, row.bUnzip) << row.file;
        EXPECT_EQ(kpzip::Shell("7z t -psecret '" + host + "'") == 0, row.bSeven) << row.file;
        EXPECT_EQ(OurVerdict(kpzip::U16("\\z\\" + std::string(row.file)), u"secret"), row.bOurs) << row.file;
    }

    /* Python's fixtures, damaged ones included.  Intended differences: we open an archive whose
     * comment holds the end-record signature and pass over an extra block running past its
     * field; we refuse link entries, a directory said to start on another disk, a local name
     * that is another name, and sizes the data cannot hold or that differ from the deflate
     * stream's (unzip inflates to the stream's end and takes the local header's sizes); we
     * refuse Unix directories and FIFOs named without a trailing "/" (unzip makes them). */
    const char *apszIntended[] = {"py_sig_in_comment.zip", "extra_block_past_field.zip", "zip64_huge.zip",
                                  "host_symlink.zip",      "cd_other_disk.zip",          "deflate_longer.zip",
                                  "deflate_shorter.zip",   "local_name_other.zip",       "size_above_data.zip",
                                  "size_above_ratio.zip",  "not_file_unix_directory.zip", "not_file_unix_fifo.zip"};
    std::string listing;
    // The folder itself is listed, so a new fixture is checked against unzip without being named
    // here. If the verdicts differ on purpose, it must be added to the list above.
    ASSERT_EQ(kpzip::Shell("ls '" + std::string(KP_ZIP_FIXTURES) + "'", &listing), 0);
    size_t nChecked = 0;
    // The loop has no step of its own: at is moved to the next line inside, before the continue
    // can skip the rest. A last line without a newline moves it to the end.
    for (size_t at = 0; at < listing.size();) {
        const size_t eol = listing.find('\n', at);
        const std::string file = listing.substr(at, eol - at);
        at = eol == std::string::npos ? listing.size() : eol + 1;
        // The length is tested first so that size() - 4 cannot wrap for short names. The two
        // archives with tens of thousands of entries are left out here; they have a test of their
        // own.
        if (file.size() < 5 || file.substr(file.size() - 4) != ".zip" || file == "py_70000.zip" ||
            file == "py_65535.zip")
            continue;
        // Must come before the unzip call, which reads the copy of the fixture under z.
        const std::u16string path = Fixture(file);
        const bool bUnzip = kpzip::Shell("unzip -t '" + Host("z/" + file) + "'") <= 1;
        const bool bOurs = OurVerdict(path, nullptr);
        const bool bIntended = std::find_if(std::begin(apszIntended), std::end(apszIntended), [&](const char *p) {
                                   return file == p;
                               }) != std::end(apszIntended);
        // For the listed files the verdicts have to be opposite, not merely allowed to differ. A
        // change that brings ours into line with unzip on one of them fails here until its name is
        // taken off the list.
        EXPECT_EQ(bOurs, bIntended ? !bUnzip : bUnzip) << file << " unzip " << bUnzip;
        ++nChecked;
    }
    // Keeps the test from passing on an empty or wrong folder, where the loop would check nothing.
    EXPECT_GE(nChecked, 40u);
}

TEST_F(ZipOracleTest, EntriesListedUnderOneNameGiveOneEntryWholeOrNothing)
{
    /* Python writes each pair in this order (it only warns of a duplicate name).  Every listed
     * name, extracted to memory and to a file, gives the bytes of one entry Python reads under a
     * name that lists so, or fails with nothing created: never one entry's bytes cut to the
     * other's size. */
    const std::string kLong = "the first entry of this name, the longer one\n";
    struct Row {
        const char *label;
        const char *first;
        std::string firstData;
        const char *second;
        std::string secondData;
    };
    // The pairs differ only in case, in the kind of slash, or not at all, so a lookup by name can
    // meet either entry. Both length orders are there because a mix-up would show differently in
    // each.
    const Row rows[] = {
        {"case", "a.txt", kLong, "A.TXT", "second\n"},
        {"same", "a.txt", kLong, "a.txt", "second\n"},
        {"slash then backslash, longer first", "d/a.txt", kLong, "d\\a.txt", "second\n"},
        {"slash then backslash, shorter first", "d/a.txt", "second\n", "d\\a.txt", kLong},
        {"backslash then slash", "d\\a.txt", kLong, "d/a.txt", "second\n"},
        {"slash then empty backslash", "d/a.txt", kLong, "d\\a.txt", ""},
        {"stored, slash then backslash", "d/A.txt", kLong, "D\\a.TXT", "short"},
    };
    // Arguments: archive, method, then name and data file of each of the two entries. The neutral
    // b.txt goes between them. Mode 'w' overwrites the archive of the row before. The assertions
    // make sure that Python kept both names as given and reads each entry's own data, so the
    // fixture is right before our reader is tried.
    const char kScript[] = "import sys, zipfile, warnings\n"
                           "warnings.simplefilter('ignore')\n"
                           "a = sys.argv[1:]\n"
                           "z = zipfile.ZipFile(a[0], 'w', int(a[1]))\n"
                           "z.writestr(a[2], open(a[3], 'rb').read())\n"
                           "z.writestr('b.txt', 'b')\n"
                           "z.writestr(a[4], open(a[5], 'rb').read())\n"
                           "z.close()\n"
                           "z = zipfile.ZipFile(a[0])\n"
                           "assert [i.filename for i in z.infolist()] == [a[2], 'b.txt', a[4]]\n"
                           "assert [z.open(i).read() for i in z.infolist()] == "
                           "[open(a[3], 'rb').read(), b'b', open(a[5], 'rb').read()]\n";
    Put("script.py", kScript);
    for (const Row &row : rows) {
        Put("first.bin", row.firstData);
        Put("second.bin", row.secondData);
        // The label is more than text for messages: one that starts with "stored" selects method
        // 0, the others get 8, deflate.
        const std::string method = std::string(row.label).rfind("stored", 0) == 0 ? "0" : "8";
        // The names are in single quotes so that the shell passes the backslash in "d\a.txt" on
        // unchanged.
        ASSERT_EQ(kpzip::Shell("/usr/bin/python3 '" + Host("script.py") + "' '" + Host("z/dup.zip") + "' " + method +
                               " '" + row.first + "' '" + Host("first.bin") + "' '" + row.second + "' '" +
                               Host("second.bin") + "'"),
                  0)
            << row.label;
        CXZipArchive archive;
        ASSERT_EQ(archive.Open(u"\\z\\dup.zip", 0, 0), 0u) << row.label;
        // Entries with equal names are not merged: both stay in the list, with b.txt between them.
        ASSERT_EQ(archive.GetFileCount(), 3u) << row.label;
        for (DWORD i = 0; i < 3; ++i) {
            const std::u16string name = archive.GetEntryName(static_cast<int>(i));
            std::vector<std::string> accepted;
            if (name == u"b.txt") {
                accepted = {"b"};
            } else {
                // Either entry's data will do, whichever index the name came from, since the name
                // alone cannot tell the two apart.
                accepted = {row.firstData, row.secondData};
            }
            DWORD nResult = 0;
            const std::string memory = Memory(archive, name.c_str(), &nResult);
            // The result code decides, not the length of the data: one row has an empty second
            // entry, so an empty string can be a correct answer.
            if (nResult == 0) {
                EXPECT_NE(std::find(accepted.begin(), accepted.end(), memory), accepted.end())
                    << row.label << " " << i << " [" << memory << "]";
            } else {
                EXPECT_EQ(nResult, 3u) << row.label << " " << i;
            }
            // Removes the output of the previous entry, so that the file found below can only come
            // from this extraction.
            bForceDeleteFile(u"\\out.txt", nullptr);
            const DWORD nFile = archive.ExtractToFile(name.c_str(), u"\\out.txt", 0, nullptr, 0, 0);
            if (nFile == 0) {
                EXPECT_NE(std::find(accepted.begin(), accepted.end(), Get("out.txt")), accepted.end())
                    << row.label << " " << i << " [" << Get("out.txt") << "]";
            } else {
                EXPECT_EQ(nFile, 3u) << row.label << " " << i;
                EXPECT_EQ(GetFileAttributesW(u"\\out.txt"), INVALID_FILE_ATTRIBUTES) << row.label << " " << i;
            }
            /* The same name with the archive opened for that entry only. */
            CXZipArchive one;
            // Opening for a single entry takes another way to the same data, so it is held to the
            // same rule: one whole entry, or result 3.
            ASSERT_EQ(one.OpenForEntry(u"\\z\\dup.zip", name.c_str()), 0u) << row.label;
            const std::string oneMemory = Memory(one, name.c_str(), &nResult);
            if (nResult == 0)
                EXPECT_NE(std::find(accepted.begin(), accepted.end(), oneMemory), accepted.end())
                    << row.label << " one " << i << " [" << oneMemory << "]";
            else
                EXPECT_EQ(nResult, 3u) << row.label << " one " << i;
        }
        // The unambiguous entry must still read properly after the lookups and possible failures
        // around it.
        EXPECT_EQ(Memory(archive, u"b.txt"), "b") << row.label;
    }
}
