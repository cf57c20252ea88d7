/*
 * Replays a fuzz target's corpus without libFuzzer: the same LLVMFuzzerTestOneInput that the
 * fuzzing build links to libFuzzer is linked here to this small driver, which feeds it every
 * file of the directories (or files) named on the command line, in name order.  CTest runs it
 * over the committed seed corpus in the normal and the sanitizer builds, so every input that
 * ever found a fault stays a regression test.  It fails when a directory holds no input.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FilesOf(const std::string &path)
{
    std::vector<std::string> files;
    if (!IsDirectory(path)) {
        files.push_back(path);
        return files;
    }
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return files;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !IsDirectory(path + "/" + name))
            files.push_back(path + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    size_t nRun = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<std::string> files = FilesOf(argv[i]);
        if (files.empty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const std::string &file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            /* A copy of exactly the input's size, so that the sanitizers see any overread. */
            std::vector<uint8_t> data(bytes.begin(), bytes.end());
            uint8_t *p = data.empty() ? nullptr : data.data();
            LLVMFuzzerTestOneInput(p, data.size());
            ++nRun;
        }
    }
    std::printf("replayed %zu inputs\n", nRun);
    return nRun ? 0 : 1;
}
