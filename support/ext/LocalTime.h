/*
 * Local time and UTC under a time zone described by a TIME_ZONE_INFORMATION record.
 *
 * The library decides by itself whether standard or daylight time applies at a moment, from
 * the zone's two yearly transition rules, rather than asking the platform: a record received
 * from elsewhere (a message, a saved setting) converts the same way on every device.
 */
#ifndef KP_LOCALTIME_H
#define KP_LOCALTIME_H

#include "windows.h"

/* Zone states. */
enum : int {
    TZSTATE_INVALID = -1,  // the rules are invalid (last error 87)
    TZSTATE_NO_DAYLIGHT = 0,
    TZSTATE_STANDARD = 1,
    TZSTATE_DAYLIGHT = 2,
};

/* A null zone means the device's current one.  1, or 0 with the output left alone. */
BOOL bLocalToUtcSystemTime(const TIME_ZONE_INFORMATION *pZone, const SYSTEMTIME *pLocal, SYSTEMTIME *pUtc);
BOOL bUtcToLocalSystemTime(const TIME_ZONE_INFORMATION *pZone, const SYSTEMTIME *pUtc, SYSTEMTIME *pLocal);
BOOL bLocalToUtc(const SYSTEMTIME *pLocal, SYSTEMTIME *pUtc);
BOOL bUtcToLocal(const SYSTEMTIME *pUtc, SYSTEMTIME *pLocal);

/* 1 and the bias in minutes (UTC = local + bias) that applies at the moment, or 0. */
int nTimeZoneBias(const TIME_ZONE_INFORMATION *pZone, const FILETIME *pTime, BOOL bIsLocal, LONG *pnBias);
/* One of the TZSTATE_ values. */
int nTimeZoneState(const TIME_ZONE_INFORMATION *pZone, const FILETIME *pTime, BOOL bIsLocal);
/* -1, 0 or 1: the moment (with a correct wDayOfWeek) against the rule in the moment's year. */
int nCompareToTransition(const SYSTEMTIME *pTime, const SYSTEMTIME *pRule);
BOOL bIsGregorianLeapYear(int nYear);

#endif /* KP_LOCALTIME_H */
