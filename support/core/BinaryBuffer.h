/*
 * CXBinaryBuffer: the library's binary serialisation buffer.  A growable block of bytes with a
 * cursor, written and read as a memory stream of little-endian numbers, 10-byte currency
 * values and strings.  Everything after a protected header can be encoded as one block: LZW
 * compressed (LzwCodec.h) and then scrambled (Scrambler.h); a buffer holding an encoded block
 * decodes it on the first access beyond the header.  Compiled units, value records and the
 * synchronisation packets are written through it.
 *
 * Strings are stored as FramedString:
 *
 *   FF CE 88 F1 | u32 T = UTF-8 length + 13 | UTF-8 text, NUL | FE ED 98 E1
 *
 * and the empty string (or a null text) as the single byte 0.
 *
 * Reading never trusts the content: every read is bounded by the bytes in use.  A read that
 * does not fit, a NUL-terminated text without its NUL or a block that does not decode puts the
 * buffer in a sticky error state (bFailed) and moves the cursor to the end of the data; the
 * variable read into is set to 0.  The stream operations return the buffer so that calls
 * chain, and the caller tests bFailed once at the end.
 */
#ifndef KP_BINARYBUFFER_H
#define KP_BINARYBUFFER_H

#include "RefCounted.h"
#include "windows.h"

#include <cstdint>

class CXBlockCompressor;
class CXCurrency;
class CXScrambler;
class CXWideBuffer;
struct CXVmValue;

enum : DWORD {
    BINBUF_GROWTH_STEP = 100,
    BINBUF_FRAME_OVERHEAD = 13, /* marks, length word and NUL of a FramedString */
    /* ReadString modes */
    BINBUF_STRING_DEFAULT = 0,  /* a frame when there is one, else 8-bit text */
    BINBUF_STRING_FRAME = 1,    /* a frame, or the empty byte */
    BINBUF_STRING_ANSI = 2,     /* NUL-terminated Windows-1252 text */
    BINBUF_STRING_FRAME_ONLY = 3, /* a frame; the empty byte is refused */
    BINBUF_STRING_UTF8 = 4,     /* NUL-terminated UTF-8 text */
};

/* The marks around a FramedString. */
extern const BYTE gabFrameStartMark[4];
extern const BYTE gabFrameEndMark[4];

class CXBinaryBuffer : public CXRefCounted {
public:
    CXBinaryBuffer();
    ~CXBinaryBuffer() override;
    CXBinaryBuffer(const CXBinaryBuffer &) = delete;
    CXBinaryBuffer &operator=(const CXBinaryBuffer &) = delete;

    /* ---- Storage ------------------------------------------------------------------------ */

    /* New storage of n bytes, all in use, cursor at the start.  FALSE when memory is refused. */
    virtual BOOL Alloc(DWORD n);
    /* The storage becomes n bytes; the cursor keeps its offset when it is at most n, else goes
     * to the start.  When memory is refused the buffer keeps its storage and answers FALSE. */
    virtual BOOL Realloc(DWORD n);
    virtual void FreeStorage();
    virtual BOOL AllocCodecBuffer();
    virtual void FreeCodecBuffer();
    virtual BOOL CreateCompressor();
    virtual void DestroyCompressor();
    virtual BOOL CreateScrambler();
    virtual void DestroyScrambler();

    /* ---- Sizes and modes ---------------------------------------------------------------- */

    /* An empty plain buffer, both modes off, string mode 0, no error. */
    void Reset();
    /* Reset's state (empty, modes off, no error, default growth step) with the storage kept
     * for the next writes, for a buffer that is refilled again and again.  Only a buffer
     * holding nothing but its storage is emptied in place: one with a codec buffer, a
     * compressor, a scrambler or an encoded block is Reset. */
    void Rewind();
    /* Mode 0 drops the scrambler; mode 1 creates it and derives the key from the pass phrase. */
    void ApplyScrambleMode();
    BOOL SetSize(DWORD n);
    BOOL GrowTo(DWORD n);
    void PrepareCompressor();

    /* Owner settings.  Compression mode 0 (off), 1 or 2 (LZW); scramble mode 0 or 1. */
    BOOL SetCompressionMode(DWORD dwMode);
    BOOL SetScrambleMode(DWORD dwMode);
    void SetHeaderLength(DWORD n);
    void SetStringMode(DWORD dwMode) { m_dwStringMode = dwMode; }

    /* Replaces the content by n bytes, cursor at the start.  With bEncoded the bytes are an
     * encoded buffer (as EncodeBlock left it under the same modes) and decode on first access. */
    BOOL Load(const void *pb, DWORD n, BOOL bEncoded);

    DWORD dwUsedSize() const { return m_dwUsed; }
    DWORD dwAllocatedSize() const { return m_dwAllocated; }
    DWORD dwHeaderLength() const { return m_dwHeaderLength; }
    DWORD dwStringMode() const { return m_dwStringMode; }
    const BYTE *pbData() const { return m_pbBase; }
    const BYTE *pbKey() const { return m_abKey; }
    bool bEncoded() const { return m_dwEncoded != 0; }
    bool bCompressed() const { return m_dwCompressed != 0; }
    bool bScrambled() const { return m_dwScrambled != 0; }

    /* ---- Cursor and error state --------------------------------------------------------- */

    DWORD dwTell() const { return m_dwCursor; }
    /* Moves the cursor to an offset within the bytes in use. */
    BOOL Seek(DWORD dwOffset);
    DWORD dwRemaining() const { return m_dwUsed - m_dwCursor; }
    bool bFailed() const { return m_bFailed; }
    void ClearError() { m_bFailed = false; }

    /* ---- Stream operations -------------------------------------------------------------- */

    CXBinaryBuffer &WriteU8(BYTE v);
    CXBinaryBuffer &WriteU16(WORD v);
    CXBinaryBuffer &WriteU32(DWORD v);
    CXBinaryBuffer &WriteU64(uint64_t v);
    CXBinaryBuffer &WriteU64(DWORD dwLow, DWORD dwHigh);
    CXBinaryBuffer &Write(const void *pb, DWORD n);
    CXBinaryBuffer &ReadU8(BYTE &v);
    CXBinaryBuffer &ReadU16(WORD &v);
    CXBinaryBuffer &ReadU32(DWORD &v);
    CXBinaryBuffer &ReadU64(uint64_t &v);
    /* n bytes; on failure the destination is zeroed. */
    CXBinaryBuffer &Read(void *pb, DWORD n);
    /* 10 bytes (a currency value) when they lie within the bytes in use; else nothing moves. */
    BOOL Read10(BYTE *pbOut);
    /* The same into a currency value, whose 10 bytes are stored as they stand. */
    BOOL Read10(CXCurrency &value);
    /* min(4, bytes left) bytes; answers the count. */
    DWORD ReadUpTo4(BYTE *pbOut);

    CXBinaryBuffer &WriteString(const WCHAR *pszText);
    /* Whether a FramedString (or, with bEmptyAllowed, the empty byte) starts at the cursor. */
    BOOL FindFramedString(const BYTE **ppbText, DWORD *pdwTotal, BOOL bEmptyAllowed);
    /* Reads one string in the given mode (see the BINBUF_STRING_ modes).  Answers the length
     * in characters including the NUL (1 for the empty string; the conversion's answer), or -1.
     * A negative capacity only measures; capacity 0 measures and still moves the cursor. */
    int ReadString(WCHAR *pszBuffer, int nCapacity, DWORD dwMode);
    int ReadString(WCHAR *pszBuffer, int nCapacity) { return ReadString(pszBuffer, nCapacity, m_dwStringMode); }
    int ReadAnsiString(WCHAR *pszBuffer, int nCapacity);
    /* Measures the string at the cursor in the buffer's string mode, sizes the wide buffer to
     * it and reads it there.  -1 (nothing readable, or no memory) leaves the wide buffer and
     * the cursor as they were. */
    int ReadStringToBuffer(CXWideBuffer &buffer);
    /* Past a FramedString (empty byte allowed), else past a NUL-terminated string.  1. */
    int SkipString();

    /* ---- Block encoding ----------------------------------------------------------------- */

    BOOL EncodeBlock();
    BOOL DecodeBlock();
    BOOL Decompress();

    /* ---- Value records (ValueRecord.cpp) ---------------------------------------------- */

    /* Appends one value record at the cursor:
     *   u16 0x8001 | u32 L | u16 H = 4 | u16 type word | payload by type code
     * where L counts everything after itself. */
    CXBinaryBuffer &WriteValueRecord(CXVmValue *pValue);
    /* Reads one value record (or one value in the older raw form) into the value.  A record
     * that does not fit its own lengths leaves the value untyped and the buffer failed. */
    CXBinaryBuffer &ReadValueRecord(CXVmValue *pValue);
    /* The raw form: u16 type word; when its code is not 0, a u32 byte count and the bytes. */
    CXBinaryBuffer &ReadRawValue(CXVmValue *pValue);

private:
    bool Fail();
    /* Makes n bytes at the cursor accessible: decodes first when needed, grows for a write. */
    bool Access(DWORD n, bool bWrite);
    /* The length of the NUL-terminated text at the cursor, or -1 when no NUL is in use. */
    long TextLengthAtCursor() const;
    int ConvertText(const BYTE *pbText, UINT uCodePage, WCHAR *pszBuffer, int nCapacity);
    void WriteValuePayload(CXVmValue *pValue);
    bool ReadValuePayload(CXVmValue *pValue, const BYTE *pb, DWORD cb);
    bool FailValue(CXVmValue *pValue);

    DWORD m_dwScrambleMode = 0;
    DWORD m_dwCompressionMode = 0;
    DWORD m_dwScrambled = 0;
    DWORD m_dwCompressed = 0;
    DWORD m_dwEncoded = 0;
    DWORD m_dwAllocated = 0;
    DWORD m_dwUsed = 0;
    DWORD m_dwHeaderLength = 0;
    DWORD m_dwGrowthStep = BINBUF_GROWTH_STEP;
    BYTE *m_pbBase = nullptr;
    DWORD m_dwCursor = 0; /* offset of the cursor: it survives a move of the storage */
    BYTE *m_pbCodecBuffer = nullptr;
    CXBlockCompressor *m_pCompressor = nullptr;
    DWORD m_dwStringMode = 0;
    CXScrambler *m_pScrambler = nullptr;
    BYTE m_abKey[16] = {};
    bool m_bFailed = false;
};

/* The derived form of the buffer: the same operations and the same virtual slots, with a
 * destructor entry of its own.  Owners that must tell their buffers from the general ones by
 * type use it; its destructor releases the storage, the codec buffer, the compressor and the
 * scrambler itself, so a buffer destroyed through any base pointer (the last Release included)
 * frees everything once. */
class CXDerivedBinaryBuffer : public CXBinaryBuffer {
public:
    CXDerivedBinaryBuffer() = default;
    ~CXDerivedBinaryBuffer() override;
};

/* Sets a value from the raw form's bytes (the setter of its type chosen by the type word);
 * answers the setter's result code. */
int VmValueSetFromRaw(const BYTE *pbData, DWORD cb, WORD wTypeWord, CXVmValue *pValue);

#endif /* KP_BINARYBUFFER_H */
