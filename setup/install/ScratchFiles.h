/*
 * The setup library's scratch files, and the lock under which they live.
 *
 * Two files exist only for the length of one call: the descriptor's temporary copy
 * "KXF<hex>.tmp" in the temporary folder, which holds the data files' access values, and the
 * registry snapshot while it is written, "REG<hex>.tmp" in the device's root, which holds the
 * framework key.  Each is made, used and deleted while its maker holds the scratch lock, a named
 * mutex that the platform hands on (abandoned) when its owner dies.  A process killed in between
 * leaves its file behind; whoever takes the lock next finds no live maker of any such file, so
 * it deletes every one it finds before making its own.  The device's installer runs one package
 * at a time, so the wait is short; a lock not had within its bound is done without (no sweep).
 */
#ifndef KP_SETUP_SCRATCHFILES_H
#define KP_SETUP_SCRATCHFILES_H

#include "windows.h"

extern const WCHAR kszDescriptorCopyPrefix[]; /* "KXF", in the temporary folder */
extern const WCHAR kszSnapshotCopyPrefix[];   /* "REG", beside "\REG_CAB.bin" */

class CXScratchLock {
public:
    /* Waits for the lock; once had, deletes the scratch files that killed holders left. */
    CXScratchLock();
    ~CXScratchLock();

    bool IsHeld() const { return m_bHeld; }

    CXScratchLock(const CXScratchLock &) = delete;
    CXScratchLock &operator=(const CXScratchLock &) = delete;

private:
    HANDLE m_hMutex = nullptr;
    bool m_bHeld = false;
};

/* 1 when pszName is a name GetTempFileNameW makes with the prefix: the prefix (any case), one
 * to four hexadecimal digits, ".tmp". */
BOOL bIsScratchName(const WCHAR *pszName, const WCHAR *pszPrefix);

#endif /* KP_SETUP_SCRATCHFILES_H */
