/*
 * mimedump FILE...: reads each file as a raw message, as the body reader does, and prints its
 * fields as JSON lines (MimeDump.h), for comparison with mime_oracle.py.
 */
#include "FuzzStringAllocator.h"
#include "MimeDump.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char **argv)
{
    static kpfuzz::HeapAllocator allocator;
    SetStringAllocator(&allocator);
    int nStatus = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "mimedump: cannot read %s\n", argv[i]);
            nStatus = 1;
            continue;
        }
        std::stringstream data;
        data << in.rdbuf();
        const char *pszName = std::strrchr(argv[i], '/');
        std::string out = kpmime::DumpMessage(data.str(), pszName ? pszName + 1 : argv[i]);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return nStatus;
}
