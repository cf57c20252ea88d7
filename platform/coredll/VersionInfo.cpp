/*
 * Version blocks of module files: GetFileVersionInfoSizeW, GetFileVersionInfoW and
 * VerQueryValueW.
 *
 * The installer and the launcher ask a library for its version before they decide to load it,
 * so the version block is read from the file, never by loading it: the resource blob is found
 * through the anchor symbol in the ELF dynamic symbol table and the section that holds it
 * (ResourceBlob.h).  Every offset read from the file is checked against the file's size before
 * it is used; a file that is no ELF object answers 193, one without resources 1812, one whose
 * blob does not hold together 13, one without a version block 1813.
 *
 * A version block is a tree of nodes {u16 length, u16 value length, u16 type (1 = text),
 * UTF-16 key, padding to 4, value, padding to 4, children}; VerQueryValueW walks it by key,
 * checking that every node lies inside its parent.
 */
#include "DevicePath.h"
#include "ResourceBlob.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const uint64_t kMaxTableBytes = 64ull << 20; // symbol and string tables larger than this are refused

struct HostFile {
    int fd = -1;
    uint64_t cbFile = 0;
    ~HostFile()
    {
        if (fd >= 0)
            close(fd);
    }
    bool Read(uint64_t off, void *pv, uint64_t cb) const
    {
        if (off > cbFile || cb > cbFile - off)
            return false;
        uint8_t *p = static_cast<uint8_t *>(pv);
        while (cb > 0) {
            ssize_t n = pread(fd, p, cb, static_cast<off_t>(off));
            if (n <= 0)
                return false;
            p += n;
            off += static_cast<uint64_t>(n);
            cb -= static_cast<uint64_t>(n);
        }
        return true;
    }
};

uint64_t ReadU64(const uint8_t *p)
{
    return kp::res::ReadU32(p) | (static_cast<uint64_t>(kp::res::ReadU32(p + 4)) << 32);
}

struct Section {
    uint32_t type;
    uint32_t link;
    uint64_t addr;
    uint64_t offset;
    uint64_t size;
};

const uint32_t kShtProgbits = 1;
const uint32_t kShtDynsym = 11;
const size_t kSymSize = 24;

bool ReadSections(const HostFile &file, std::vector<Section> &sections)
{
    uint8_t eh[64];
    if (!file.Read(0, eh, sizeof eh) || memcmp(eh, "\177ELF", 4) != 0 || eh[4] != 2 /* 64-bit */ ||
        eh[5] != 1 /* little-endian */)
        return false;
    uint64_t shoff = ReadU64(eh + 0x28);
    uint16_t shentsize = kp::res::ReadU16(eh + 0x3A);
    uint16_t shnum = kp::res::ReadU16(eh + 0x3C);
    if (shentsize != 64 || shnum == 0)
        return false;
    std::vector<uint8_t> table(static_cast<size_t>(shnum) * 64);
    if (!file.Read(shoff, table.data(), table.size()))
        return false;
    sections.resize(shnum);
    for (size_t i = 0; i < shnum; ++i) {
        const uint8_t *p = table.data() + i * 64;
        sections[i] = Section{kp::res::ReadU32(p + 4), kp::res::ReadU32(p + 40), ReadU64(p + 16), ReadU64(p + 24),
                              ReadU64(p + 32)};
    }
    return true;
}

bool ReadSection(const HostFile &file, const Section &section, std::vector<uint8_t> &bytes)
{
    if (section.size > kMaxTableBytes)
        return false;
    bytes.resize(static_cast<size_t>(section.size));
    return file.Read(section.offset, bytes.data(), bytes.size());
}

/* File offset and size of the anchor symbol's bytes, or false with the last error to report. */
bool FindAnchor(const HostFile &file, uint64_t &off, uint64_t &cb, DWORD &dwError)
{
    std::vector<Section> sections;
    dwError = ERROR_BAD_EXE_FORMAT;
    if (!ReadSections(file, sections))
        return false;
    dwError = ERROR_RESOURCE_DATA_NOT_FOUND;
    for (const Section &dynsym : sections) {
        if (dynsym.type != kShtDynsym || dynsym.link >= sections.size())
            continue;
        std::vector<uint8_t> syms, names;
        if (!ReadSection(file, dynsym, syms) || !ReadSection(file, sections[dynsym.link], names))
            return false;
        const char *pszAnchor = KP_RESOURCE_ANCHOR;
        size_t cchAnchor = strlen(pszAnchor);
        for (size_t i = 0; i + kSymSize <= syms.size(); i += kSymSize) {
            const uint8_t *p = syms.data() + i;
            uint32_t nameOff = kp::res::ReadU32(p);
            uint16_t shndx = kp::res::ReadU16(p + 6);
            if (nameOff >= names.size() || names.size() - nameOff <= cchAnchor ||
                memcmp(names.data() + nameOff, pszAnchor, cchAnchor + 1) != 0)
                continue;
            if (shndx == 0 || shndx >= sections.size() || sections[shndx].type != kShtProgbits)
                return false;
            const Section &home = sections[shndx];
            uint64_t value = ReadU64(p + 8);
            cb = ReadU64(p + 16);
            if (value < home.addr || value - home.addr > home.size || cb > home.size - (value - home.addr))
                return false;
            off = home.offset + (value - home.addr);
            return true;
        }
    }
    return false;
}

/* The resource blob of a module file, or false with the last error set. */
bool ReadFileBlob(LPCWSTR pszFileName, std::vector<uint8_t> &blob)
{
    if (pszFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string host;
    DWORD dwError = ERROR_FILE_NOT_FOUND;
    if (!kp::HostPathFromDevice(pszFileName, host, &dwError)) {
        SetLastError(dwError);
        return false;
    }
    HostFile file;
    // Never waits on a FIFO or a device node: only a regular file is a module file.
    file.fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (file.fd < 0 && errno == ENOENT) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(file.fd >= 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    file.cbFile = static_cast<uint64_t>(st.st_size);
    uint64_t off = 0, cb = 0;
    if (!FindAnchor(file, off, cb, dwError)) {
        SetLastError(dwError);
        return false;
    }
    if (cb > kMaxTableBytes || cb < kp::res::kHeaderSize) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    blob.resize(static_cast<size_t>(cb));
    if (!file.Read(off, blob.data(), blob.size()) || kp::res::Validate(blob.data(), blob.size()) == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

/* The first version block (type 16) of the blob: its offset and size, or false with 1813. */
bool FindVersionBlock(const std::vector<uint8_t> &blob, uint32_t &off, uint32_t &cb)
{
    uint32_t cEntries = kp::res::EntryCount(blob.data());
    for (uint32_t i = 0; i < cEntries; ++i) {
        kp::res::Entry e = kp::res::ReadEntry(blob.data(), i);
        if (e.type == 16 && e.size >= 6) {
            off = e.offset;
            cb = e.size;
            return true;
        }
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

bool ReadVersionBlock(LPCWSTR pszFileName, std::vector<uint8_t> &block)
{
    try {
        std::vector<uint8_t> blob;
        uint32_t off = 0, cb = 0;
        if (!ReadFileBlob(pszFileName, blob) || !FindVersionBlock(blob, off, cb))
            return false;
        block.assign(blob.begin() + off, blob.begin() + off + cb);
        return true;
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

/* One node of a version block, laid out inside [pNode, pNode + cbAvail). */
struct Node {
    const uint8_t *p;
    uint16_t cbNode;
    uint16_t cbValueField; // the value length as stored: units for text, bytes otherwise
    bool fText;
    size_t offKey;
    size_t cchKey;
    size_t offValue;
    size_t offChildren;
};

size_t Align4(size_t n)
{
    return (n + 3) & ~static_cast<size_t>(3);
}

constexpr size_t kNodeHeader = 6; // length, value length, type

bool ParseNode(const uint8_t *p, size_t cbAvail, Node &node)
{
    if (cbAvail < kNodeHeader)
        return false;
    node.p = p;
    node.cbNode = kp::res::ReadU16(p);
    node.cbValueField = kp::res::ReadU16(p + 2);
    node.fText = kp::res::ReadU16(p + 4) == 1;
    if (node.cbNode < 6 || node.cbNode > cbAvail)
        return false;
    node.offKey = 6;
    node.cchKey = 0;
    while (node.offKey + 2 * node.cchKey + 2 <= node.cbNode && kp::res::ReadU16(p + 6 + 2 * node.cchKey) != 0)
        ++node.cchKey;
    if (node.offKey + 2 * node.cchKey + 2 > node.cbNode)
        return false;
    node.offValue = Align4(node.offKey + 2 * node.cchKey + 2);
    size_t cbValue = node.fText ? 2u * node.cbValueField : node.cbValueField;
    if (cbValue == 0 && node.offValue > node.cbNode)
        node.offValue = node.cbNode; // a key that ends the node: no value, no children
    if (node.offValue + cbValue > node.cbNode)
        return false;
    node.offChildren = Align4(node.offValue + cbValue);
    return true;
}

bool KeyEquals(const Node &node, const WCHAR *pszKey, size_t cchKey)
{
    if (node.cchKey != cchKey)
        return false;
    for (size_t i = 0; i < cchKey; ++i) {
        if (towupper(kp::res::ReadU16(node.p + node.offKey + 2 * i)) != towupper(pszKey[i]))
            return false;
    }
    return true;
}

bool FindChild(const Node &parent, const WCHAR *pszKey, size_t cchKey, Node &child)
{
    size_t off = parent.offChildren;
    while (off < parent.cbNode) {
        if (!ParseNode(parent.p + off, parent.cbNode - off, child))
            return false;
        if (KeyEquals(child, pszKey, cchKey))
            return true;
        off = Align4(off + child.cbNode);
    }
    return false;
}

} // namespace

extern "C" DWORD GetFileVersionInfoSizeW(LPCWSTR pszFileName, LPDWORD pdwHandle)
{
    if (pdwHandle != nullptr)
        *pdwHandle = 0;
    std::vector<uint8_t> block;
    if (!ReadVersionBlock(pszFileName, block))
        return 0;
    return static_cast<DWORD>(block.size());
}

/* Copies the version block, truncated to the buffer; the copy's own length is cut to what was
 * copied, so that VerQueryValueW on a short copy never reads beyond it.  A buffer too small for
 * the block's header (6 bytes) could not carry that length and is refused with 122. */
extern "C" BOOL GetFileVersionInfoW(LPCWSTR pszFileName, DWORD, DWORD dwLen, LPVOID pData)
{
    if (pData == nullptr || dwLen == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uint8_t> block;
    if (!ReadVersionBlock(pszFileName, block))
        return FALSE;
    if (dwLen < kNodeHeader) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    size_t cb = block.size() < dwLen ? block.size() : dwLen;
    memcpy(pData, block.data(), cb);
    if (kp::res::ReadU16(block.data()) > cb) {
        uint8_t *p = static_cast<uint8_t *>(pData);
        p[0] = static_cast<uint8_t>(cb);
        p[1] = static_cast<uint8_t>(cb >> 8);
    }
    return TRUE;
}

/* "\" answers the fixed part, "\StringFileInfo\040904B0\FileVersion" a text (length in units,
 * the terminator counted), "\VarFileInfo\Translation" the language and code-page pairs (length
 * in bytes). */
extern "C" BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR pszSubBlock, LPVOID *ppBuffer, UINT *puLen)
{
    if (pBlock == nullptr || pszSubBlock == nullptr || ppBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint8_t *p = static_cast<const uint8_t *>(pBlock);
    Node node;
    if (!ParseNode(p, kp::res::ReadU16(p), node)) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const WCHAR *psz = pszSubBlock;
    while (*psz != 0) {
        while (*psz == u'\\')
            ++psz;
        const WCHAR *pszEnd = psz;
        while (*pszEnd != 0 && *pszEnd != u'\\')
            ++pszEnd;
        if (pszEnd == psz)
            break;
        Node child;
        if (!FindChild(node, psz, static_cast<size_t>(pszEnd - psz), child)) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = child;
        psz = pszEnd;
    }
    if (node.cbValueField == 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *ppBuffer = const_cast<uint8_t *>(node.p + node.offValue);
    if (puLen != nullptr)
        *puLen = node.cbValueField;
    return TRUE;
}
