/*
 * Listing lines of FTP servers (see FtpListing.h).  Each parser works on a bounded line and
 * answers false rather than guess: a listing is outside input, and an entry that cannot be
 * read whole is dropped, never half-filled.
 */
#include "FtpListing.h"

#include <cstring>
#include <strings.h>

namespace kpinet {
namespace {

bool bIsDigit(char c) { return c >= '0' && c <= '9'; }

/* Days from 1970-01-01 to a civil date (proleptic Gregorian). */
int64_t nDaysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int nDaysInMonth(int nYear, int nMonth)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    return nMonth == 2 && bLeap ? 29 : kDays[nMonth - 1];
}

/* Reads exactly cDigits decimal digits. */
bool bReadFixed(const char *p, int cDigits, int &nOut)
{
    nOut = 0;
    for (int i = 0; i < cDigits; ++i) {
        if (!bIsDigit(p[i]))
            return false;
        nOut = nOut * 10 + (p[i] - '0');
    }
    return true;
}

/* A decimal size that fits 64 bits. */
bool bReadSize(const char *p, size_t cb, uint64_t &qwOut)
{
    if (cb == 0 || cb > 20)
        return false;
    uint64_t q = 0;
    for (size_t i = 0; i < cb; ++i) {
        if (!bIsDigit(p[i]))
            return false;
        uint64_t digit = static_cast<uint64_t>(p[i] - '0');
        if (q > (UINT64_MAX - digit) / 10)
            return false;
        q = q * 10 + digit;
    }
    qwOut = q;
    return true;
}

bool bIsDotName(const std::string &name) { return name == "." || name == ".."; }

/* MLSD "modify" fact: YYYYMMDDHHMMSS with optional ".sss". */
bool bParseMlsdTime(const char *p, size_t cb, FILETIME &ft)
{
    if (cb < 14)
        return false;
    int y, mo, d, h, mi, s;
    if (!bReadFixed(p, 4, y) || !bReadFixed(p + 4, 2, mo) || !bReadFixed(p + 6, 2, d) || !bReadFixed(p + 8, 2, h) ||
        !bReadFixed(p + 10, 2, mi) || !bReadFixed(p + 12, 2, s))
        return false;
    return bUtcToFileTime(y, mo, d, h, mi, s, ft);
}

bool bFactIs(const char *p, size_t cb, const char *pszName)
{
    size_t n = strlen(pszName);
    if (cb != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != pszName[i])
            return false;
    }
    return true;
}

int nMonthFromName(const char *p)
{
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int i = 0; i < 12; ++i)
        if (strncasecmp(p, kMonths + 3 * i, 3) == 0)
            return i + 1;
    return 0;
}

/* The next field separated by blanks; false at the end of the line. */
bool bNextField(const char *pLine, size_t cbLine, size_t &pos, size_t &start, size_t &len)
{
    while (pos < cbLine && pLine[pos] == ' ')
        ++pos;
    if (pos >= cbLine)
        return false;
    start = pos;
    while (pos < cbLine && pLine[pos] != ' ')
        ++pos;
    len = pos - start;
    return true;
}

} // namespace

bool bUtcToFileTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond, FILETIME &ft)
{
    if (nYear < 1601 || nYear > 30827 || nMonth < 1 || nMonth > 12 || nDay < 1 ||
        nDay > nDaysInMonth(nYear, nMonth) || nHour > 23 || nMinute > 59 || nSecond > 60 || nHour < 0 ||
        nMinute < 0 || nSecond < 0)
        return false;
    /* 1601-01-01 is 134774 days before 1970-01-01. */
    int64_t nDays = nDaysFromCivil(nYear, nMonth, nDay) + 134774;
    uint64_t qw = (static_cast<uint64_t>(nDays) * 86400u + static_cast<uint64_t>(nHour) * 3600u +
                   static_cast<uint64_t>(nMinute) * 60u + static_cast<uint64_t>(nSecond)) *
                  10000000u;
    ft.dwLowDateTime = static_cast<DWORD>(qw);
    ft.dwHighDateTime = static_cast<DWORD>(qw >> 32);
    return true;
}

/* MLSD: facts "name=value;" up to the first blank, then the entry's name. */
bool bParseMlsdLine(const char *pLine, size_t cbLine, STFtpListEntry &entry)
{
    if (cbLine == 0 || cbLine > kcbMaxListingLine)
        return false;
    const void *pBlank = memchr(pLine, ' ', cbLine);
    if (!pBlank)
        return false;
    size_t cbFacts = static_cast<size_t>(static_cast<const char *>(pBlank) - pLine);
    STFtpListEntry e;
    e.name.assign(pLine + cbFacts + 1, cbLine - cbFacts - 1);
    bool bHaveType = false, bHaveTime = false;
    size_t pos = 0;
    while (pos < cbFacts) {
        const char *pFact = pLine + pos;
        const void *pSemi = memchr(pFact, ';', cbFacts - pos);
        size_t cbFact = pSemi ? static_cast<size_t>(static_cast<const char *>(pSemi) - pFact) : cbFacts - pos;
        pos += cbFact + 1;
        const void *pEq = memchr(pFact, '=', cbFact);
        if (!pEq)
            continue;
        size_t cbName = static_cast<size_t>(static_cast<const char *>(pEq) - pFact);
        const char *pValue = pFact + cbName + 1;
        size_t cbValue = cbFact - cbName - 1;
        if (bFactIs(pFact, cbName, "type")) {
            if (bFactIs(pValue, cbValue, "file")) {
                e.bDirectory = false;
            } else if (bFactIs(pValue, cbValue, "dir")) {
                e.bDirectory = true;
            } else {
                return false; /* cdir, pdir, links and devices are not entries of the listing */
            }
            bHaveType = true;
        } else if (bFactIs(pFact, cbName, "size")) {
            if (!bReadSize(pValue, cbValue, e.qwSize))
                return false;
        } else if (bFactIs(pFact, cbName, "modify")) {
            if (!bParseMlsdTime(pValue, cbValue, e.ftLastWrite))
                return false;
            bHaveTime = true;
        }
    }
    if (!bHaveType || e.name.empty() || bIsDotName(e.name))
        return false;
    (void)bHaveTime; /* a server may leave the time out; the entry then carries none */
    if (e.bDirectory)
        e.qwSize = 0;
    entry = std::move(e);
    return true;
}

/* LIST, Unix form: mode, links, owner, group, size, month, day, time or year, name. */
bool bParseListLine(const char *pLine, size_t cbLine, int64_t nNow, STFtpListEntry &entry)
{
    if (cbLine == 0 || cbLine > kcbMaxListingLine)
        return false;
    size_t pos = 0, start[8], len[8];
    for (int i = 0; i < 8; ++i)
        if (!bNextField(pLine, cbLine, pos, start[i], len[i]))
            return false;
    /* Exactly one blank separates the time from the name, which may itself hold blanks. */
    if (pos + 1 >= cbLine || pLine[pos] != ' ')
        return false;
    STFtpListEntry e;
    e.name.assign(pLine + pos + 1, cbLine - pos - 1);
    const char *pMode = pLine + start[0];
    if (len[0] != 10)
        return false;
    char cType = pMode[0];
    if (cType == 'l') {
        size_t arrow = e.name.find(" -> ");
        if (arrow != std::string::npos)
            e.name.resize(arrow);
    } else if (cType != '-' && cType != 'd') {
        return false;
    }
    e.bDirectory = cType == 'd';
    if (!bReadSize(pLine + start[4], len[4], e.qwSize))
        return false;
    int nMonth = len[5] == 3 ? nMonthFromName(pLine + start[5]) : 0;
    int nDay = 0, nYear = 0, nHour = 0, nMinute = 0;
    if (nMonth == 0 || len[6] < 1 || len[6] > 2 || !bReadFixed(pLine + start[6], static_cast<int>(len[6]), nDay))
        return false;
    const char *pTime = pLine + start[7];
    bool bHasYear = len[7] == 4;
    if (bHasYear) {
        if (!bReadFixed(pTime, 4, nYear))
            return false;
    } else if (len[7] == 5 && pTime[2] == ':') {
        if (!bReadFixed(pTime, 2, nHour) || !bReadFixed(pTime + 3, 2, nMinute))
            return false;
        /* Servers drop the year of recent dates: the latest year that is not in the future. */
        int64_t nDaysNow = nNow / 86400;
        int64_t y = 1970 + nDaysNow / 366;
        while (nDaysFromCivil(y + 1, 1, 1) <= nDaysNow)
            ++y;
        nYear = static_cast<int>(y);
        if (nMonth >= 1 && nDay >= 1 && nDay <= 31 &&
            nDaysFromCivil(nYear, nMonth, nDay) > nDaysNow + 1)
            --nYear;
    } else {
        return false;
    }
    if (!bUtcToFileTime(nYear, nMonth, nDay, nHour, nMinute, 0, e.ftLastWrite))
        return false;
    if (e.name.empty() || bIsDotName(e.name))
        return false;
    if (e.bDirectory)
        e.qwSize = 0;
    entry = std::move(e);
    return true;
}

bool bMatchWildcard(const char *pszPattern, const char *pszName)
{
    /* Iterative match with one backtrack point: linear in practice, never recursive. */
    const char *pStar = nullptr, *pResume = nullptr;
    while (*pszName) {
        if (*pszPattern == '*') {
            pStar = pszPattern++;
            pResume = pszName;
        } else if (*pszPattern == '?' || *pszPattern == *pszName) {
            ++pszPattern;
            ++pszName;
        } else if (pStar) {
            pszPattern = pStar + 1;
            pszName = ++pResume;
        } else {
            return false;
        }
    }
    while (*pszPattern == '*')
        ++pszPattern;
    return *pszPattern == 0;
}

} // namespace kpinet
