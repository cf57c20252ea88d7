/*
 * Target-platform availability checks: whether an element (function, property, constant, ...)
 * is available on the platform a project targets, or on every platform of a multi-platform
 * target.  The answer is a level (0 available, 100 warning, 200 error); each refusal is
 * recorded as a message in one message list handed to the caller through its out pointer (no
 * message is recorded while that pointer is null).
 */
#ifndef KP_COMPILER_PLATFORMCHECK_H
#define KP_COMPILER_PLATFORMCHECK_H

#include "frontend/CompileMessageCreate.h"

class CXCompileMessageList;

enum : int {
    PLATFORM_AVAILABLE = 0,
    PLATFORM_WARNING = 100,
    PLATFORM_ERROR = 200,
};

/* Platform settings of a compilation. */
struct STPlatformSettings {
    CXCompileContext *pContext;
    DWORD dwUnused;
    DWORD dwPlatform;        /* used when the mask is 0 */
    DWORD dwMask;            /* target platform mask */
    DWORD dwOptions;         /* 1 custom platform name, 2 desktop-variant check, 4 check kind 3 too */
    const WCHAR *pszCustomName;
};

/* Availability flags of an element (a set bit marks it unavailable). */
enum : DWORD {
    AVAIL_DESKTOP = 0x4,
    AVAIL_WEB = 0x8,
    AVAIL_WEB_ALL = 0x10,
    AVAIL_DESKTOP_VARIANT = 0x80,
    AVAIL_MOBILE = 0x200,
    AVAIL_WEB_LINUX = 0x400,
    AVAIL_DESKTOP_CASE_B = 0x1000,
    AVAIL_DESKTOP_LINUX = 0x2000,
    AVAIL_DESKTOP_CASE_A = 0x8000,
    AVAIL_STORE = 0x200000,
    AVAIL_PLATFORM6 = 0x10000000,
    AVAIL_PHP = 0x20000000,
    /* Every bit some platform's check tests: a refusal, whatever the platform, mask and options,
     * needs one of them (a new test of another bit belongs here too). */
    AVAIL_TESTED_BITS = AVAIL_DESKTOP | AVAIL_WEB | AVAIL_WEB_ALL | AVAIL_DESKTOP_VARIANT | AVAIL_MOBILE |
                        AVAIL_WEB_LINUX | AVAIL_DESKTOP_CASE_B | AVAIL_DESKTOP_LINUX | AVAIL_DESKTOP_CASE_A |
                        AVAIL_STORE | AVAIL_PLATFORM6 | AVAIL_PHP,
};

/* Whether an element with these availability flags is available everywhere: the check would
 * answer PLATFORM_AVAILABLE and record nothing, so a caller that checks at every call (a host
 * routine, nearly always unrestricted) may skip it. */
inline bool bAvailableEverywhere(DWORD dwFlags)
{
    return (dwFlags & AVAIL_TESTED_BITS) == 0;
}

struct STAvailability {
    const WCHAR *pszName;
    DWORD dwKind;                 /* 0 to 7: row of the message table */
    DWORD dwFlags;
    DWORD dwFlags2;
    const STPositionRecord *pPosition;
    CXCompileMessageList *pList;  /* made on the first message */
    IXCompileMessage **ppOut;     /* receives the list; null: record nothing */
    DWORD dwCheckOptions;         /* 1 enables the 0x8000 test, 2 the 0x1000 test */
    int nReserved1;
    int nReserved2;
    DWORD dwMoreOptions;          /* 4 turns Linux errors into warnings */
};

int CheckPlatformAvailability(const STPlatformSettings *pSettings, STAvailability *pRecord);
int CheckElementPlatform(const STPlatformSettings *pSettings, DWORD dwKind, DWORD dwUnused1, DWORD dwUnused2,
                         DWORD dwUnused3, DWORD dwFlags, DWORD dwFlags2, DWORD dwCheckOptions, const WCHAR *pszName,
                         const STPositionRecord *pPosition, IXCompileMessage **ppOut);
void RecordPlatformMessage(const STPlatformSettings *pSettings, STAvailability *pRecord, const WCHAR *pszPlatform,
                           int nReason, DWORD dwMessageOptions, DWORD dwElementOptions);
/* The message number of an element kind and reason (0 outside the table). */
DWORD PlatformMessageNumber(DWORD dwKind, int nReason);

#endif /* KP_COMPILER_PLATFORMCHECK_H */
