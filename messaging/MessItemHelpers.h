/*
 * Conversions the item families share: entry identifiers as hexadecimal text and back, a
 * received recipient's type and address, one SMTP recipient added to an address list, and the
 * texts of a multi-valued property joined into one.
 */
#ifndef KP_MESSAGING_MESSITEMHELPERS_H
#define KP_MESSAGING_MESSITEMHELPERS_H

#include "MapiAccess.h"
#include "DateTime.h"
#include "WideBuffer.h"

#include <string>
#include <vector>

/* A byte string's bytes as CEMAPI takes an entry identifier (no copy). */
inline SBinary BinaryOf(const CXSharedString &s)
{
    SBinary bin;
    bin.cb = s.cbLength();
    bin.lpb = const_cast<BYTE *>(s.pbGet());
    return bin;
}

/* Each byte as two upper-case hexadecimal digits, in order, no separator. */
void EntryIdToHex(const BYTE *pb, ULONG cb, CXWideBuffer &text);
/* The object's PR_ENTRYID as hexadecimal text; 0 when it cannot be read. */
int ObjectEntryIdHex(CXMapiProp &object, CXWideBuffer &text);
/* The bytes a hexadecimal text stands for (either case); an odd length or a character that is
 * not a digit raises 520039 and answers 0.  An empty text gives no bytes and 1. */
int EntryIdFromHex(const WCHAR *pszText, CXSharedString &bytes, CXError *pError);

/* A recipient row's type (0 when absent) and its first address column, 8-bit addresses read as
 * code page 1252; 1 when there is an address and the type is to, copy or blind copy. */
int RecipientTypeAndAddress(const SRow &row, ULONG *pulType, CXWideBuffer &address);

/* Appends one SMTP recipient to the list, whose room the caller made.  Its values are the
 * caller's array, else the entry's own, else a new five-value array; the address is copied
 * once at *ppCursor, which then moves past it.  0 for an empty address or when no array can be
 * had. */
int BuildSmtpRecipient(const WCHAR *pszAddress, ADRLIST *pList, WCHAR **ppCursor, SPropValue *pValues, ULONG ulType,
                       ULONG ulFlags);

/* Appends the texts of a multi-valued text value to the result, "\r\n" between them. */
void JoinTexts(const SPropValue &value, CXWideBuffer &result);
/* The pieces of a text cut at every "\r\n", empty ones included: a text without one is one
 * piece, the empty or null text one empty piece. */
void SplitLines(const WCHAR *pszText, std::vector<std::u16string> &pieces);

/* Dates as the families read and write them.  A FILETIME is UTC; the texts and date-times are
 * in the device's local time. */
/* "YYYYMMDDhhmmss" in local time; 0 for a moment the calendar cannot hold. */
int FileTimeToLocalText(const FILETIME &ft, CXWideBuffer &text);
int FileTimeToLocalDateTime(const FILETIME &ft, CXDateTime &dateTime);
int LocalDateTimeToFileTime(const CXDateTime &dateTime, FILETIME &ft);
/* Eight digits of year, month and day, then optional hours, minutes and seconds digits (two
 * each, as far as the text goes) and up to three of milliseconds, as local time; 0 for a text
 * that is not exactly that, names no real date or time, or a moment a FILETIME cannot hold.
 * A time the spring change skips is taken as the time after the gap (02:30 as 03:30). */
int LocalDateTextToFileTime(const WCHAR *pszText, FILETIME &ft);
/* The same text as a local date-time (milliseconds 0, as the FILETIME has them); 0 as above. */
int LocalDateTextToDateTime(const WCHAR *pszText, CXDateTime &dateTime);
/* -1, 0 or 1 as a is before, at or after b. */
int nCompareFileTimes(const FILETIME &a, const FILETIME &b);

/* Nothing in the component calls these two. */
/* The minutes from one date text (as above) to another, days and hours included; 0 with
 * *pbOk false when either is not a date. */
LONGLONG MinutesBetween(const WCHAR *pszFrom, const WCHAR *pszTo, bool *pbOk);
/* Gives an object an SMTP address (PR_EMAIL_ADDRESS_W and PR_ADDRTYPE_W "SMTP"); an empty
 * address changes nothing and answers 0. */
int SetSmtpAddress(CXMapiProp &object, const WCHAR *pszAddress);

#endif /* KP_MESSAGING_MESSITEMHELPERS_H */
