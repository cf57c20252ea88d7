/*
 * Source text providers: where the scanner's UTF-8 bytes come from.
 *
 * A provider first delivers one marker line (the unit marker that tells the grammar which kind
 * of unit follows, in code page 1252, then CR LF) and then the source: the memory provider a
 * text the compiler was handed, the file provider a source file that the editor or an include
 * names (UTF-16 behind FF FE, else code page 1252).  Both convert to UTF-8 on the way.
 *
 * Read never writes past the capacity it is given: a marker line longer than it comes in
 * pieces, and the file provider hands a character only whole (one that does not fit the space
 * left comes in the next call).  A UTF-16 file is decoded across its 4096-byte reads: an odd
 * byte or a high surrogate at the end of one read waits for the next, so a pair split by the
 * read size still gives its one character; a lone surrogate gives U+FFFD.
 */
#ifndef KP_COMPILER_SOURCEPROVIDER_H
#define KP_COMPILER_SOURCEPROVIDER_H

#include "SharedString.h"
#include "frontend/KeptSourceBuffer.h"
#include "StreamHolder.h"

class IXTextProvider {
public:
    virtual ~IXTextProvider() = default;
    /* Up to nCapacity bytes into pBuffer; 0 at the end. */
    virtual int Read(char *pBuffer, int nCapacity) = 0;
};

/* The marker line both providers start with. */
class CXMarkerLine {
public:
    ~CXMarkerLine();
    /* The code-page-1252 form of the marker; 0 when the heap refuses (a null marker is none). */
    int Set(const WCHAR *pszMarker);
    bool bPending() const { return m_pszLine && m_cbSent < m_cbLine; }
    /* Writes what fits of the rest of the line; answers the bytes written. */
    int Deliver(char *pBuffer, int nCapacity);
    void Restart() { m_cbSent = 0; }

private:
    char *m_pszLine = nullptr; /* the marker's bytes, then CR LF */
    int m_cbLine = 0;
    int m_cbSent = 0;
};

class CXMemoryTextProvider : public IXTextProvider {
public:
    ~CXMemoryTextProvider() override;
    /* The marker line (or none) and n characters of the text as UTF-8, then CR LF when
     * bAppendLineEnd (a whole unit's source ends with a line end of its own); 0 when the heap
     * refuses. */
    int Set(const WCHAR *pszText, int n, const WCHAR *pszMarker, bool bAppendLineEnd = false);
    int Read(char *pBuffer, int nCapacity) override;

private:
    CXMarkerLine m_marker;
    STKeptBuffer m_bytes = {nullptr, 0}; /* the buffer holding it (KeptSourceBuffer.h) */
    char *m_pBytes = nullptr;            /* the text in UTF-8 */
    DWORD m_cbLength = 0;
    DWORD m_cbRead = 0;
};

class CXFileTextProvider : public IXTextProvider {
public:
    enum : DWORD { READ_SIZE = 4096 };

    ~CXFileTextProvider() override;
    int SetMarker(const WCHAR *pszMarker) { return m_marker.Set(pszMarker); }
    /* Opens the name itself, else in the first directory, else in the second (a joined path
     * longer than MAX_PATH is no candidate, nor is a directory); 1 or 0. */
    int Open(const WCHAR *pszName, const WCHAR *pszFirstDirectory, const WCHAR *pszSecondDirectory);
    int Read(char *pBuffer, int nCapacity) override;
    bool bUtf16() const { return m_bUtf16; }
    bool bUtf8() const { return m_bUtf8; }

private:
    /* Reads and converts the next chunk into the pending bytes; false at the end. */
    bool bFillPending();
    /* The UTF-8 chunk's whole characters into the pending bytes (a malformed sequence as
     * U+FFFD); the bytes of a character the next read may finish are left in the carry. */
    void TakeUtf8(const BYTE *pb, size_t cb, bool bLast);
    void AppendUtf8(DWORD dwCodePoint);

    CXMarkerLine m_marker;
    CXStreamHolder m_stream;
    bool m_bOpen = false;
    bool m_bUtf16 = false;
    bool m_bUtf8 = false; /* opened by the UTF-8 byte-order mark */
    bool m_bEndOfFile = false;
    bool m_bStreamDone = false;
    /* Converted bytes not delivered yet, and the undecoded tail of the last read: a read and
     * its carry (at most 3 bytes) give at most 3 bytes each. */
    char m_achPending[(READ_SIZE + 4) * 3];
    int m_cbPending = 0;
    int m_cbPendingStart = 0;
    BYTE m_abCarry[4];
    int m_cbCarry = 0;
};

#endif /* KP_COMPILER_SOURCEPROVIDER_H */
