/*
 * The ZIP job of the growth benchmark (driven by bench_growth, see GrowthBench.cpp):
 *   zip-one-entry   an archive of N small entries and one library, "last.dll", made by Python's
 *                   zipfile; the job opens it and takes the library out to a file, as the
 *                   framework expansion does (unzip -p of the same entry is the peer)
 */
#include "GrowthJob.h"

#include "SetupStringAllocator.h"
#include "ZipArchive.h"

#include <kpctl.h>

#include <fstream>
#include <string>

namespace {

bool bPrepareZip(const std::string &dir, long n)
{
    const std::string script = "import sys,zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]+'/archive.zip','w') as z:\n"
                               "    for i in range(int(sys.argv[2])): z.writestr('f%07d.txt'%i, b'%d'%i)\n"
                               "    z.writestr('last.dll', bytes(range(256))*256, zipfile.ZIP_DEFLATED)\n";
    return std::system(("/usr/bin/python3 -c \"" + script + "\" '" + dir + "' " + std::to_string(n)).c_str()) == 0;
}

bool bRunZip(const std::string &dir, long)
{
    KpCtl_SetDeviceRoot(dir.c_str());
    RouteSetupStringAllocator();
    CXZipArchive *pArchive = new CXZipArchive;
    bool bOk = pArchive->OpenForEntry(u"\\archive.zip", u"last.dll") == ARCHIVE_OK && pArchive->FindEntry(u"last.dll") >= 0 &&
               pArchive->ExtractToFile(u"last.dll", u"\\last.dll", 0, nullptr, 0, 0) == ARCHIVE_OK;
    delete pArchive;
    std::ifstream in(dir + "/last.dll", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bOk = bOk && bytes.size() == 65536;
    for (size_t i = 0; bOk && i < bytes.size(); ++i)
        bOk = static_cast<unsigned char>(bytes[i]) == i % 256;
    return bOk;
}

const kpgrowth::STJob kJobs[] = {{"zip-one-entry", bPrepareZip, bRunZip}};

} // namespace

int main(int argc, char **argv) { return kpgrowth::nJobMain(argc, argv, kJobs, sizeof kJobs / sizeof kJobs[0]); }
