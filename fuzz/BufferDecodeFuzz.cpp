/*
 * Fuzz target: decoding a whole encoded buffer.  The first byte chooses the compression mode,
 * the scramble mode and the protected header's length; the rest is loaded as the encoded
 * content and read to its end.  A block that does not decode must leave the content as it was
 * and the buffer in its error state.  The same bytes, encoded under the same modes, must then
 * decode back to themselves.
 */
#include "BinaryBuffer.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const DWORD compression = (data[0] & 3) % 3;
    const DWORD scramble = (data[0] >> 2) & 1;
    const DWORD header = (data[0] >> 3) & 7;
    const uint8_t *content = data + 1;
    const DWORD n = DWORD(size - 1);

    CXBinaryBuffer buffer;
    KP_FUZZ_CHECK(buffer.SetCompressionMode(compression) && buffer.SetScrambleMode(scramble));
    buffer.SetHeaderLength(header);
    KP_FUZZ_CHECK(buffer.Load(content, n, TRUE));
    std::vector<BYTE> all(n + 1);
    const DWORD want = n > header ? n - header + 1 : 1;
    buffer.Seek(n < header ? n : header);
    buffer.Read(all.data(), want < all.size() ? want : DWORD(all.size()));
    if (buffer.bEncoded()) {
        /* Refused: the content is untouched. */
        KP_FUZZ_CHECK(buffer.bFailed());
        KP_FUZZ_CHECK(buffer.dwUsedSize() == n && (n == 0 || std::memcmp(buffer.pbData(), content, n) == 0));
    }
    KP_FUZZ_CHECK(buffer.dwTell() <= buffer.dwUsedSize());

    /* The round trip of the same bytes as plain content. */
    CXBinaryBuffer writer;
    writer.SetCompressionMode(compression);
    writer.SetScrambleMode(scramble);
    writer.SetHeaderLength(header);
    writer.Write(content, n);
    KP_FUZZ_CHECK(writer.EncodeBlock());
    CXBinaryBuffer reader;
    reader.SetCompressionMode(compression);
    reader.SetScrambleMode(scramble);
    reader.SetHeaderLength(header);
    KP_FUZZ_CHECK(reader.Load(writer.pbData(), writer.dwUsedSize(), TRUE));
    KP_FUZZ_CHECK(reader.DecodeBlock());
    KP_FUZZ_CHECK(reader.dwUsedSize() == n && (n == 0 || std::memcmp(reader.pbData(), content, n) == 0));
    return 0;
}
