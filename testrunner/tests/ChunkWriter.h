/*
 * Builds test-definition blocks byte by byte for the loader's tests: records with their header
 * (any size, versions), a body-length word patched when the record ends, framed or 8-bit
 * strings, value lists.  Nothing here checks what it writes, so damaged blocks are as easy to
 * build as good ones.
 */
#ifndef KP_TESTRUNNER_TESTS_CHUNKWRITER_H
#define KP_TESTRUNNER_TESTS_CHUNKWRITER_H

#include <cstdint>
#include <string>
#include <vector>

class ChunkWriter {
public:
    ChunkWriter &U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ChunkWriter &U16(uint16_t v)
    {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    ChunkWriter &U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    /* A FramedString of UTF-8 text. */
    ChunkWriter &Str(const std::string &utf8)
    {
        const uint8_t start[] = {0xFF, 0xCE, 0x88, 0xF1}, end[] = {0xFE, 0xED, 0x98, 0xE1};
        bytes.insert(bytes.end(), start, start + 4);
        U32(uint32_t(utf8.size() + 13));
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
        bytes.push_back(0);
        bytes.insert(bytes.end(), end, end + 4);
        return *this;
    }
    /* A NUL-terminated 8-bit text. */
    ChunkWriter &Ansi(const std::string &text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return *this;
    }
    ChunkWriter &Raw(const std::vector<uint8_t> &raw)
    {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    /* Header and a body-length placeholder; answers the placeholder's offset for End. */
    size_t Begin(uint32_t version, uint32_t minReader = 0, uint32_t headerSize = 12)
    {
        U32(headerSize).U32(version).U32(minReader);
        for (uint32_t i = 12; i < headerSize; ++i)
            bytes.push_back(0xAA);
        const size_t at = bytes.size();
        U32(0);
        return at;
    }
    void End(size_t at)
    {
        const uint32_t n = uint32_t(bytes.size() - at);
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(n >> (8 * i));
    }
    /* Value entry helpers: a null entry, and 32-bit integer values (type 8). */
    ChunkWriter &NullEntry() { return U32(0); }
    ChunkWriter &IntEntry(int32_t v) { return U32(8).U16(8).U32(4).U32(uint32_t(v)); }

    std::vector<uint8_t> bytes;
};

#endif /* KP_TESTRUNNER_TESTS_CHUNKWRITER_H */
