/*
 * CXLzwCodec: the library's block codec.  One block of bytes becomes a self-describing block:
 * a short little-endian header, then either the bytes as they are (type 0, "stored") or a
 * stream of LZW codes of 9 to 16 bits packed least-significant bit first (type 4).  Other
 * programs read and write these blocks, so the order in which codes are produced (dictionary
 * growth, the hash probing that decides when a crowded dictionary starts again, the ratio check
 * of a full dictionary) is part of the format, not a tuning choice.
 *
 *   type 0: byte 0, u32 uncompressed length, the bytes               (length + 5)
 *   type 4: byte 4, u32 packed length, u32 uncompressed length, u16 0, the codes (packed + 11)
 *   type 2: the header of type 4; its sizes can be read, it is never written or expanded.
 *
 * Codes: 0 resets the dictionary, 1..256 are the single bytes 0..255, 257 ends the data, 258 and
 * up are the dictionary's strings in the order they were added.
 *
 * A module has one codec (GetGlobalLzwCodec), built when the module is loaded and destroyed when
 * it is unloaded; every compression and expansion runs inside its critical section, entered by
 * the caller (CXBlockCompressor, the binary buffer).  Expansion trusts nothing in the block: a
 * header longer than the data, a declared size the codes could never produce, a code that the
 * dictionary does not hold and a stream that ends before the declared total are all refused.
 */
#ifndef KP_LZWCODEC_H
#define KP_LZWCODEC_H

#include "windows.h"

#include <cstdint>

enum : BYTE {
    LZW_BLOCK_STORED = 0,
    LZW_BLOCK_PACKED_OLD = 2, /* readable header, never written or expanded */
    LZW_BLOCK_PACKED = 4,
};

enum : DWORD {
    LZW_STORED_HEADER_SIZE = 5,
    LZW_PACKED_HEADER_SIZE = 11,
    LZW_CODE_RESET = 0,
    LZW_CODE_END = 257,
    LZW_FIRST_FREE_CODE = 258,
    LZW_MAX_CODES = 65536,
    LZW_HASH_SLOTS = 131072,
    LZW_MIN_WIDTH = 9,
    LZW_MAX_WIDTH = 16,
    LZW_FIRST_LIMIT = 512,
    LZW_STORED_BELOW = 20, /* inputs shorter than this are always stored */
};

class CXLzwCodec {
public:
    CXLzwCodec();
    virtual ~CXLzwCodec();
    CXLzwCodec(const CXLzwCodec &) = delete;
    CXLzwCodec &operator=(const CXLzwCodec &) = delete;

    /* Whole size of the block at pbBlock (header included), or -1 for an unknown type.  The
     * caller guarantees the header's bytes (5 for type 0, 11 otherwise); see nHeaderSize. */
    virtual int BlockSize(const BYTE *pbBlock) const;
    /* The uncompressed length that the block's header declares, or -1 for an unknown type. */
    virtual int UnpackedSize(const BYTE *pbBlock) const;
    /* The largest block Compress writes for n input bytes. */
    virtual DWORD MaxPackedSize(DWORD n) const { return n + 7; }
    /* Compresses the bound input into one block at the bound output (which must hold
     * MaxPackedSize(input length) bytes); answers the whole block size. */
    virtual int Compress();
    /* Expands the block at the bound input (input length = the bytes that really are there)
     * into the bound output.  Answers the uncompressed length; 0 for a stored block larger than
     * the capacity and for a type other than 0 and 4; -1 for a damaged or truncated block. */
    virtual int Expand();
    /* Writes the header of the given type at the output for the bound input length. */
    virtual void WriteHeader(BYTE bType, DWORD dwPackedLength);

    /* Bytes a header of the block's type takes (5 or 11), 0 for an unknown type. */
    static DWORD nHeaderSize(BYTE bType);
    /* The most bytes that dwPackedLength bytes of codes can expand to: code i after a reset
     * spells at most i bytes, and no string is longer than the dictionary allows. */
    static uint64_t MaxExpandedSize(DWORD dwPackedLength);

    /* Binding, done inside the critical section. */
    void Bind(const BYTE *pbInput, DWORD dwInputLength, BYTE *pbOutput, DWORD dwOutputCapacity);
    void ClearInput() { m_pbInput = nullptr; }

    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }


private:
    /* Expansion keeps for every dictionary code where its string was last written in the
     * output and how long it is, so that a string is copied from there instead of being
     * spelled backwards through its prefixes. */
    struct Span {
        DWORD dwOffset;
        DWORD dwLength;
    };

    bool ResetHash();
    bool AllocSpans();
    void FreeArrays();
    int CompressPacked();
    int FinishStored();
    int ExpandPacked(DWORD dwInputEnd, DWORD dwTotal);

    const BYTE *m_pbInput = nullptr;
    DWORD m_dwInputLength = 0;
    BYTE *m_pbOutput = nullptr;
    DWORD m_dwOutputCapacity = 0;
    CRITICAL_SECTION m_cs;
    /* Compression's hash table: each slot holds the code together with what it needs to tell
     * its (prefix, byte) pair and the generation of the dictionary that stored it, so a probe
     * reads one slot and a reset only starts a new generation.  The odd slots and the even
     * slots are kept apart (see LzwCodec.cpp for the layout); both live in one allocation
     * that m_pqwLater owns. */
    uint64_t *m_pqwLater = nullptr;
    DWORD *m_pdwFirst = nullptr;
    DWORD m_dwGeneration = 0;
    /* Expansion's dictionary: LZW_MAX_CODES spans, allocated once. */
    Span *m_pSpans = nullptr;
};

/* The module's codec, constructed at load and destroyed at unload. */
CXLzwCodec *InitGlobalLzwCodec();
CXLzwCodec &GetGlobalLzwCodec();

/* The small adapter through which a buffer hands one block to the global codec. */
class CXBlockCompressor {
public:
    explicit CXBlockCompressor(CXLzwCodec *pCodec = nullptr, BYTE bBlockType = LZW_BLOCK_PACKED)
        : m_pCodec(pCodec), m_bBlockType(bBlockType)
    {
    }
    virtual ~CXBlockCompressor() = default;

    void SetInput(const BYTE *pb, DWORD cb) { m_pbInput = pb, m_dwInputLength = cb; }
    void SetOutput(BYTE *pb, DWORD cb) { m_pbOutput = pb, m_dwOutputCapacity = cb; }
    const BYTE *pbInput() const { return m_pbInput; }
    DWORD dwInputLength() const { return m_dwInputLength; }
    BYTE *pbOutput() const { return m_pbOutput; }
    DWORD dwOutputCapacity() const { return m_dwOutputCapacity; }
    CXLzwCodec *pCodec() const { return m_pCodec; }

    /* Expands the input block into the output through the global codec, inside its section. */
    int Expand();
    /* The same for compression (the binary buffer runs it this way). */
    int Compress();

private:
    CXLzwCodec *m_pCodec;
    BYTE m_bBlockType;
    const BYTE *m_pbInput = nullptr;
    DWORD m_dwInputLength = 0;
    BYTE *m_pbOutput = nullptr;
    DWORD m_dwOutputCapacity = 0;
};

#endif /* KP_LZWCODEC_H */
