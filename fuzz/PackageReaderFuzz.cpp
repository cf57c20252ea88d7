/*
 * Fuzz target: the package installer's reader over a whole package file (a ustar archive and
 * its manifest).  Invariants: an accepted package's members lie within the input, every file
 * entry names a member and has a destination the installer may write to (absolute, or relative
 * without a ".." step), and the setup library member exists.  No value holds a NUL: the device
 * reads every value as a terminated text, cut there.  No package name or destination holds a
 * control character (a line break would start a line of the installer's records) or a
 * character the device's file layer refuses.  Every name and value is UTF-8: other bytes would
 * reach the device as replacement characters.
 */
#include "FuzzCheck.h"
#include "PackageReader.h"

#include <cstdint>
#include <string>

static bool NoRefusedCharacter(const std::string &s)
{
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string archive(reinterpret_cast<const char *>(data), size);
    pkginstall::Package package;
    std::string error;
    if (!pkginstall::ReadPackage(archive, package, error)) {
        KP_FUZZ_CHECK(!error.empty());
        return 0;
    }
    size_t total = 0;
    for (const pkginstall::Member &m : package.members)
        total += m.data.size();
    KP_FUZZ_CHECK(total <= size);
    KP_FUZZ_CHECK(package.Find(package.setupMember) != nullptr);
    KP_FUZZ_CHECK(!package.name.empty() && NoRefusedCharacter(package.name));
    KP_FUZZ_CHECK(pkginstall::IsUtf8(package.name) && pkginstall::IsUtf8(package.defaultDir));
    for (const pkginstall::RegistryEntry &r : package.registry)
        KP_FUZZ_CHECK(pkginstall::IsUtf8(r.key) && pkginstall::IsUtf8(r.name) && pkginstall::IsUtf8(r.value));
    for (const pkginstall::FileEntry &f : package.files) {
        KP_FUZZ_CHECK(package.Find(f.member) != nullptr);
        KP_FUZZ_CHECK(NoRefusedCharacter(f.destination) && pkginstall::IsUtf8(f.destination));
        bool bAbsolute = false;
        KP_FUZZ_CHECK(pkginstall::IsSafeDestination(f.destination, bAbsolute) && bAbsolute == f.bAbsolute);
        KP_FUZZ_CHECK(f.bAbsolute || (f.destination.find("..\\") != 0 && f.destination != ".."));
    }
    return 0;
}
