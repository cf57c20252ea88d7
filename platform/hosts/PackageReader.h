/*
 * The package installer's reader: a package is a POSIX ustar archive of regular files, one of
 * them the manifest "_setup.ini" (UTF-8):
 *
 *     [Package]   Name=, Dir= (default install directory), Setup= (member holding the setup library)
 *     [Files]     <member>=<destination>   absolute device path, or relative to the install directory
 *     [Registry]  <HKLM|HKCU>\<key>|<value name>|<sz|dword>|<value>
 *
 * Everything here is outside input: the reader checks the whole package before the installer
 * copies or loads anything, and answers false with a reason on the first fault.
 */
#ifndef KP_HOSTS_PACKAGEREADER_H
#define KP_HOSTS_PACKAGEREADER_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pkginstall {

struct Member {
    std::string name;
    std::string data;
};

struct FileEntry {
    std::string member;
    std::string destination; /* as the manifest writes it */
    bool bAbsolute = false;
};

struct RegistryEntry {
    bool bLocalMachine = true;
    std::string key; /* below the root */
    std::string name;
    bool bDword = false;
    std::string value;
};

struct Package {
    std::vector<Member> members;
    std::string name;
    std::string defaultDir;
    std::string setupMember;
    std::vector<FileEntry> files;
    std::vector<RegistryEntry> registry;

    const Member *Find(const std::string &member) const;
};

/* Splits a ustar archive into its members: every header's checksum must hold, every member
 * must be a regular file lying wholly inside the archive. */
bool ReadTar(const std::string &archive, std::vector<Member> &members, std::string &error);

/* Reads the manifest text into the package's fields; every member it names must exist, and no
 * line may hold a NUL (the device would read its values cut there). */
bool ReadManifest(const std::string &text, Package &package, std::string &error);

/* Both, on a whole package file. */
bool ReadPackage(const std::string &archive, Package &package, std::string &error);

/* Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
 * U+10FFFF, no sequence cut by the end. */
bool IsUtf8(const std::string &s);

/* A control character (CR and LF among them) or a character the device's file layer refuses in
 * a name (: * ? " < > |): refused in package names and destinations, which reach the installer's
 * records and the file layer. */
bool HasRefusedCharacter(const std::string &s);

/* A destination is acceptable when it is absolute ("\..."), or relative without a ".." step,
 * not empty, and holds no refused character. */
bool IsSafeDestination(const std::string &destination, bool &bAbsolute);

} // namespace pkginstall

#endif /* KP_HOSTS_PACKAGEREADER_H */
