/*
 * Mail header dates: the text of a Date header from a date-time ("Sun,  2 Jan 2000 10:05:09"
 * and, with the zone flag, " +0100"), the reading of such texts back into a date-time in UTC
 * (or local time), and the conversion of a UTC date-time to local time in place.
 *
 * The reader is lenient about what stands around the fields (a day name, "-" between fields,
 * "GMT+01:00" zones, two-digit years) and strict about the fields themselves: a failure answers
 * 0 and leaves a zero date-time.
 */
#ifndef KP_MESSAGING_RFC822DATE_H
#define KP_MESSAGING_RFC822DATE_H

#include "AnsiBuffer.h"
#include "DateTime.h"

/* A null date-time formats the current local time. */
void FormatRfc822Date(const CXDateTime *pDateTime, CXAnsiBuffer &text, BOOL bZone);
/* 1 on success, 0 on failure; UTC unless bLocal. */
BOOL ParseRfc822Date(const char *pszText, CXDateTime &dateTime, BOOL bLocal);
void UtcToLocalDateTime(CXDateTime &dateTime);

/* The device's zone offset (local time minus UTC, milliseconds) split into hours and minutes,
 * the minutes rounded to the half hours a clock drifts around: 1 to 0, 29 and 31 to 30, 59 to
 * 0 with the hour moved one further from zero (by magnitude: west of UTC alike). */
void SplitZoneOffset(int64_t nOffsetMs, int *pnHours, int *pnMinutes);

#endif /* KP_MESSAGING_RFC822DATE_H */
