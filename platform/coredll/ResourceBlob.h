/*
 * The resource blob: how a module carries its resources on this platform.
 *
 * A device module keeps its resources (string tables, the version block, the launcher's
 * description slots, raw data) in one read-only blob compiled from a small resource script by
 * platform/tools/rc/kprc.py and linked into the module as the exported array named by
 * KP_RESOURCE_ANCHOR.  In memory the blob is found through that symbol; in a file it is found
 * through the same symbol in the ELF dynamic symbol table, so GetFileVersionInfoW and the patch
 * tool read and rewrite it without loading the module.  Because the array lies in the module's
 * read-only data, which is mapped from the file, a slot rewritten in the file is what the
 * loaded module sees.
 *
 * Layout (all integers little-endian, offsets from the start of the blob):
 *
 *   header, 20 bytes
 *     0   8 bytes  magic "KPRSRC\r\n"
 *     8   u32      format version, 1
 *     12  u32      number of directory entries
 *     16  u32      size of the whole blob in bytes, header included
 *   directory, at 20, one fixed-size entry of 20 bytes per resource
 *     0   u32      type: a number below 0x10000, or KP_RES_NAMED | offset of a name
 *     4   u32      name: the same encoding
 *     8   u32      language (1036 French, 1033 English, 0 neutral ...)
 *     12  u32      offset of the data
 *     16  u32      size of the data: the slot size, which never changes when a slot is filled
 *   names: u16 count of UTF-16 units, then the units, stored in capitals (resource names are
 *          compared without case)
 *   data:  each item starts on an 8-byte boundary; a string table is type 6 with name
 *          (id / 16) + 1 holding 16 strings, each a u16 length and its units, unterminated.
 *
 * The checks here are shared by every reader: a blob is used only when its header, its
 * directory, every name and every data range lie inside the bytes available.
 */
#ifndef KP_COREDLL_RESOURCEBLOB_H
#define KP_COREDLL_RESOURCEBLOB_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#define KP_RESOURCE_ANCHOR "KpResourceAnchor"

namespace kp {
namespace res {

const uint8_t kMagic[8] = {'K', 'P', 'R', 'S', 'R', 'C', '\r', '\n'};
const uint32_t kFormatVersion = 1;
const size_t kHeaderSize = 20;
const size_t kEntrySize = 20;
const uint32_t kNamed = 0x80000000u; // KP_RES_NAMED: the field holds the offset of a name
const uint32_t kIdLimit = 0x10000;

inline uint16_t ReadU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadU32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Entry {
    uint32_t type;
    uint32_t name;
    uint32_t language;
    uint32_t offset;
    uint32_t size;
};

inline Entry ReadEntry(const uint8_t *pBlob, uint32_t i)
{
    const uint8_t *p = pBlob + kHeaderSize + static_cast<size_t>(i) * kEntrySize;
    return Entry{ReadU32(p), ReadU32(p + 4), ReadU32(p + 8), ReadU32(p + 12), ReadU32(p + 16)};
}

inline uint32_t EntryCount(const uint8_t *pBlob)
{
    return ReadU32(pBlob + 12);
}

inline uint32_t BlobSize(const uint8_t *pBlob)
{
    return ReadU32(pBlob + 16);
}

/* A type or name field: an id, or a name that lies whole inside the blob. */
inline bool IsValidRef(uint32_t ref, uint32_t cbBlob)
{
    if (ref < kIdLimit)
        return true;
    if ((ref & kNamed) == 0)
        return false;
    uint64_t off = ref & ~kNamed;
    return off + 2 <= cbBlob; // the length is checked by NameFits once it can be read
}

inline bool NameFits(const uint8_t *pBlob, uint32_t ref, uint32_t cbBlob)
{
    if (ref < kIdLimit)
        return true;
    uint64_t off = ref & ~kNamed;
    return off + 2 + 2ull * ReadU16(pBlob + off) <= cbBlob;
}

/* The blob's size when the bytes at pBlob (cbAvailable of them) hold a well-formed blob, else 0. */
inline uint32_t Validate(const uint8_t *pBlob, size_t cbAvailable)
{
    if (pBlob == nullptr || cbAvailable < kHeaderSize || memcmp(pBlob, kMagic, sizeof kMagic) != 0)
        return 0;
    if (ReadU32(pBlob + 8) != kFormatVersion)
        return 0;
    uint32_t cEntries = EntryCount(pBlob);
    uint32_t cbBlob = BlobSize(pBlob);
    if (cbBlob > cbAvailable || kHeaderSize + static_cast<uint64_t>(cEntries) * kEntrySize > cbBlob)
        return 0;
    for (uint32_t i = 0; i < cEntries; ++i) {
        Entry e = ReadEntry(pBlob, i);
        if (!IsValidRef(e.type, cbBlob) || !IsValidRef(e.name, cbBlob))
            return 0;
        if (!NameFits(pBlob, e.type, cbBlob) || !NameFits(pBlob, e.name, cbBlob))
            return 0;
        if (static_cast<uint64_t>(e.offset) + e.size > cbBlob)
            return 0;
    }
    return cbBlob;
}

} // namespace res
} // namespace kp

#endif
