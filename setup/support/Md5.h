/*
 * CXMd5: incremental MD5 digests (RFC 1321), and bHashFile, which runs any digest object of
 * the same interface over a file.
 *
 * The setup library keys its archive's entries by the MD5 of their names: MD5 is a name
 * index here and protects nothing.  No new use may treat it as protection (it has long been
 * broken for collisions).
 *
 * IXDigest lists the digest operations in their table order, unused places included, so that
 * another digest can stand in for this one.  The object's reference count starts at 0 like
 * every library object; objects on the stack are simply never released.
 */
#ifndef KP_SETUP_MD5_H
#define KP_SETUP_MD5_H

#include "Error.h"
#include "FileStream.h"

#include <windows.h>

#include <cstddef>

class IXDigest {
public:
    virtual BOOL bAvailable() = 0;
    virtual BOOL bAvailable2() = 0;
    virtual DWORD nGetAlgorithmId() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual ~IXDigest() = default;
    virtual LONG Release() = 0;
    virtual LONG AddRef() = 0;
    virtual DWORD Reserved9() = 0;
    virtual void Update(const void *pv, size_t n) = 0;
    /* Writes the digest and starts a new message. */
    virtual void Final(BYTE *pbOut) = 0;
    virtual void Reset() = 0;
    virtual DWORD nGetBlockSize() = 0;
    virtual DWORD nGetDigestSize() = 0;
    virtual DWORD Reserved15() = 0;
    virtual void Reserved16(void *, void *, void *) = 0;
};

enum : DWORD { MD5_DIGEST_SIZE = 16, MD5_BLOCK_SIZE = 64, MD5_ALGORITHM_ID = 1111 };

class CXMd5 : public IXDigest {
public:
    CXMd5();
    ~CXMd5() override = default;
    CXMd5(const CXMd5 &) = delete;
    CXMd5 &operator=(const CXMd5 &) = delete;

    BOOL bAvailable() override { return TRUE; }
    BOOL bAvailable2() override { return TRUE; }
    DWORD nGetAlgorithmId() override { return MD5_ALGORITHM_ID; }
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    LONG Release() override;
    LONG AddRef() override { return ++m_nRefCount; }
    DWORD Reserved9() override { return 0; }
    void Update(const void *pv, size_t n) override;
    void Final(BYTE *pbOut) override;
    void Reset() override;
    DWORD nGetBlockSize() override { return MD5_BLOCK_SIZE; }
    DWORD nGetDigestSize() override { return MD5_DIGEST_SIZE; }
    DWORD Reserved15() override { return 0; }
    void Reserved16(void *, void *, void *) override {}

private:
    void Transform(const BYTE *pbBlock);

    DWORD m_dwReserved = 0;
    LONG m_nRefCount = 0;
    DWORD m_aState[4];
    DWORD m_aBitCount[2]; // low word first
    BYTE m_abBuffer[MD5_BLOCK_SIZE];
};

/* Digests the rest of an open stream in 1,024-byte reads.  A read that fails stops it with
 * 0 (the digest of part of the data is never answered as the file's); the object is reset
 * first and left reset. */
BOOL bHashStream(IXDigest *pDigest, IXStream *pStream, BYTE *pbOut);

/* Opens the file for reading and digests it into pbOut.  When the file cannot be opened or
 * read, pError (when given) receives the stream's error with state 2; the answer is 0. */
BOOL bHashFile(IXDigest *pDigest, const WCHAR *pszPath, BYTE *pbOut, CXError *pError);

#endif /* KP_SETUP_MD5_H */
