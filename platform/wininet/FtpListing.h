/*
 * Directory listings of FTP servers, line by line: the machine-readable MLSD form ("fact=value;
 * ... name") and the Unix "ls -l" form that LIST answers on most servers.  Both become the same
 * entry (name, size, directory bit, last write time in UTC), so that a caller sees one result
 * whichever form the server speaks.  Lines are outside input: a line over 1024 bytes, one that
 * does not parse, and the "." and ".." entries are refused.  Other names pass as the server
 * wrote them (control characters included): whoever turns one into a local name checks it.
 *
 * The wildcard match that FtpFindFirstFileW applies on the client side lives here too.
 */
#ifndef KP_WININET_FTPLISTING_H
#define KP_WININET_FTPLISTING_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kpinet {

constexpr size_t kcbMaxListingLine = 1024;

struct STFtpListEntry {
    std::string name;    /* UTF-8, as the server sent it */
    uint64_t qwSize = 0;
    bool bDirectory = false;
    FILETIME ftLastWrite = {0, 0};
};

/* One MLSD line without its line break. */
bool bParseMlsdLine(const char *pLine, size_t cbLine, STFtpListEntry &entry);
/* One LIST line without its line break; a date without a year is placed in the year that makes
 * it no later than a day after "now" (seconds since 1970, UTC). */
bool bParseListLine(const char *pLine, size_t cbLine, int64_t nNow, STFtpListEntry &entry);

/* "*" matches any run of characters, "?" any one; everything else matches itself exactly. */
bool bMatchWildcard(const char *pszPattern, const char *pszName);

/* A FILETIME (100 ns units since 1601) of a UTC date and time; false for an impossible date. */
bool bUtcToFileTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, FILETIME &ft);

} // namespace kpinet

#endif /* KP_WININET_FTPLISTING_H */
