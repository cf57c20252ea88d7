/*
 * CXSharedString: the library's reference-counted, copy-on-write text.
 *
 * A handle is a single pointer to the first byte of the content; a null handle is the empty
 * text.  The 16 bytes in front of the content are an STSharedStringHeader (flags, reference
 * count, capacity, length).  The memory belongs to the virtual machine's string allocator, so a
 * text built here can be handed to the virtual machine, stored in a typed value or a record and
 * released by whoever drops the last reference, without a copy.
 *
 * The same representation carries UTF-16 text (counts in characters, stored as bytes) and byte
 * content: 8-bit text, UTF-8 and raw binary data (counts in bytes).  Handles live inside packed
 * records at any byte alignment, so the class holds nothing but the handle's bytes (alignment 1)
 * and reads and writes them bytewise.
 *
 * Every operation answers 0 or an error code: 108 (VMERR_TEXT_TOO_LONG) for a count of
 * SHARED_STRING_MAX_COUNT or more, 105 when a conversion produced nothing, 102 when no string
 * allocator is bound, and the allocator's own codes unchanged.
 */
#ifndef KP_SHAREDSTRING_H
#define KP_SHAREDSTRING_H

#include "vmapi.h"

#include <cstdarg>
#include <cstring>

class CXSharedString {
public:
    CXSharedString() noexcept { std::memset(m_abHandle, 0, sizeof(m_abHandle)); }
    ~CXSharedString() { Release(); }
    CXSharedString(const CXSharedString &other) noexcept
    {
        std::memset(m_abHandle, 0, sizeof(m_abHandle));
        InitCopy(other);
    }
    CXSharedString &operator=(const CXSharedString &other) noexcept
    {
        Assign(other);
        return *this;
    }
    CXSharedString(CXSharedString &&other) noexcept
    {
        std::memcpy(m_abHandle, other.m_abHandle, sizeof(m_abHandle));
        std::memset(other.m_abHandle, 0, sizeof(other.m_abHandle));
    }
    CXSharedString &operator=(CXSharedString &&other) noexcept;

    /* ---- Reading ---------------------------------------------------------------------- */

    /* The content pointer (null for the empty text). */
    void *pvHandle() const
    {
        void *p;
        std::memcpy(&p, m_abHandle, sizeof(p));
        return p;
    }
    bool bIsNull() const { return pvHandle() == nullptr; }
    /* The content as UTF-16 text, or null for the empty text. */
    const WCHAR *pszGet() const { return static_cast<const WCHAR *>(pvHandle()); }
    /* The content as UTF-16 text, never null: the empty text reads as u"". */
    const WCHAR *pszText() const;
    /* The content as bytes, or null. */
    const BYTE *pbGet() const { return static_cast<const BYTE *>(pvHandle()); }
    /* Writable content; only meaningful once the content is unique (Reserve, MakeUnique). */
    WCHAR *pszBuffer() { return static_cast<WCHAR *>(pvHandle()); }
    BYTE *pbBuffer() { return static_cast<BYTE *>(pvHandle()); }

    /* Header fields; all 0 for a null handle. */
    DWORD cbLength() const;
    DWORD nLength() const { return cbLength() / 2; }
    DWORD cbCapacity() const;
    DWORD dwFlags() const;
    LONG nRefCount() const;

    /* The handle's bytes, for records that embed it and for the allocator's handle slot. */
    void *pvSlot() { return m_abHandle; }

    /* ---- Sharing ---------------------------------------------------------------------- */

    /* Drops this handle's reference (the last one frees the content) and nulls the handle. */
    int Release();
    /* Shares the source's content: one interlocked increment, no allocation. */
    int Assign(const CXSharedString &source);
    int AssignShared(const CXSharedString &source) { return Assign(source); }
    /* Copy construction: shares without releasing what the target held. */
    int InitCopy(const CXSharedString &source);

    /* ---- UTF-16 text (counts in characters) ------------------------------------------- */

    /* New content for n characters holding m characters of the text (none for a null text).
     * The target is expected null: what it held is not released. */
    int Allocate(int n, const WCHAR *pszText, int m);
    /* n characters at character k of unique content; length n + k.  Never writes past the
     * capacity (108). */
    int CopyAt(const WCHAR *pszText, int n, int k);
    /* Unique content with room for n characters: unique content grows to exactly n characters
     * when smaller; shared content is copied (at most n characters, same flags word) and this
     * handle's reference dropped.  A null handle gets new content. */
    int Reserve(int n);
    int MakeUnique();
    int EnsureChars(int n);
    /* 0 releases; else the length becomes n characters within the capacity (shared content is
     * made unique first). */
    int SetLength(int n);
    /* n = -1: the text's length.  Unique content is reused, anything else replaced. */
    int AssignN(const WCHAR *pszText, int n);
    CXSharedString &AssignText(const WCHAR *pszText);
    int SetText(const WCHAR *pszText);
    int Append(const WCHAR *pszText);
    /* n = -1: the text's length.  Clears flag bit 0: the content no longer ends with a marker. */
    int AppendN(const WCHAR *pszText, int n);
    /* A null target shares the other's content; else appends it and takes its flag bit 0. */
    int AppendString(const CXSharedString &other);
    /* count texts of type const WCHAR * follow; null ones count as empty. */
    int AssignConcat(int nCount, ...);
    int AssignConcatV(int nCount, va_list args);
    /* Shortens to n characters when n is below the length (-1 never does); clears flag bit 0. */
    int Truncate(int n);
    /* Replaces count characters at start (clipped at the end) by a text; nothing for an empty
     * string or a start at or beyond the length.  0 or the allocator's error. */
    int ReplaceRange(int nStart, int nCount, const WCHAR *pszText);
    /* Sets (bOn) or clears bits of the flags word; shared content is made unique first, so the
     * other holders keep their flags. */
    int SetFlagBits(DWORD dwBits, BOOL bOn);

    /* ---- Small helpers of the extensions build (SharedStringExt.cpp) -------------------- */

    /* Three-way comparison of the content (as UTF-16, length from the header) with a wide
     * text (null counts as empty): memcmp over the shorter length, then the shorter text is
     * the smaller.  -1, 0 or 1. */
    int CompareText(const WCHAR *pszText) const;
    /* At least n bytes of unique byte content: a null handle gets a new block (nothing for
     * n = 0), unique content grows only when its capacity is below n, shared content is
     * detached into a new block holding the first min(n, length) bytes.  0, 108 for counts
     * at the limit, or the allocator's code. */
    int EnsureBytes(int n);

    /* ---- Byte content (counts in bytes) ----------------------------------------------- */

    int AllocateBytes(int n, const void *pBytes, int m);
    int CopyBytes(const void *pBytes, int n);
    int CopyAnsiAt(const void *pBytes, int n, int nOffset);
    int ReserveBytes(int n);
    /* AssignN with byte counts; n = -1 means strlen. */
    int AssignAnsiN(const char *pszBytes, int n);
    CXSharedString &AssignAnsiText(const char *psz);
    int AppendAnsiN(const char *pszBytes, int n);
    /* The raw forms write no terminator: the content is binary data. */
    int AllocateRaw(int n, const void *pBytes, int m);
    int CopyRaw(const void *pBytes, int n);
    int AssignRaw(const void *pBytes, int n);
    /* Releases, then holds the UTF-8 form of n characters (-1: the text's length); 105 when
     * the conversion writes nothing. */
    int AssignUtf8(const WCHAR *pszText, int n);
    /* The UTF-16 form of n bytes of 8-bit text (-1: strlen); 1252 is widened byte by byte,
     * other code pages go through MultiByteToWideChar.  n < 1 leaves the handle alone; else
     * what the handle held is released.  105 when nothing converts. */
    int AssignFromCodePage(const char *pszBytes, int n, UINT uCodePage);

    /* ---- Arrays of handles -------------------------------------------------------------- */

    /* An array of n null handles, laid out as DeleteVector expects: the block starts with a
     * size_t element count and the handles follow it.  Null when the heap refuses. */
    static CXSharedString *NewVector(size_t n);
    /* Releases every handle of such an array from the last to the first, then frees the block. */
    static void DeleteVector(CXSharedString *pVector);

private:
    void SetHandle(void *p) { std::memcpy(m_abHandle, &p, sizeof(p)); }
    int AllocateCb(DWORD cb);
    int ReserveCb(DWORD cb);
    int ReserveToAppendCb(DWORD cb);
    int ResizeUniqueCb(DWORD cb);
    int AssignBytesCb(const void *pSource, DWORD cb, bool bTerminate);
    int AppendBytesCb(const void *pSource, DWORD cb);
    void WriteTerminator();
    bool bPointsInside(const void *p) const;
    void HoldIfOwnSource(CXSharedString &keep, const void *pSource) const;
    void TakeBack(CXSharedString &keep);

    unsigned char m_abHandle[sizeof(void *)];
};

static_assert(sizeof(CXSharedString) == sizeof(void *), "a shared string is exactly one handle");
static_assert(alignof(CXSharedString) == 1, "a shared string sits at any byte alignment");

/* Constructs a text from a NUL-terminated text: the target is taken as a fresh, null handle
 * (what it held is not released), then holds the text's characters.  A null or empty text
 * leaves it null. */
int SharedString_FromText(CXSharedString &target, const WCHAR *pszText);

#endif /* KP_SHAREDSTRING_H */
