/*
 * The calendar client: the operations behind the calendar functions of the language, over the
 * calendar feeds of the service whose base URL is the setting "BaseUrl1".  Each operation logs
 * in for the calendar service first and reports through the call's error object.
 *
 * A program's own query string (CalendarQueryEvents) stays the program's: "&", "=", "%" and
 * "+" are kept, but what may not stand in a URL (controls, blanks, non-ASCII, quotes, angle
 * brackets, backslash, caret, backquote, braces, bar) is percent-encoded as UTF-8, so nothing
 * it holds can end the request line or add a header.  So is "#", which would otherwise end the
 * query there and cut off the rest of it (a search for "C#" and every parameter after it).
 */
#ifndef KP_ONLINE_CALENDARCLIENT_H
#define KP_ONLINE_CALENDARCLIENT_H

#include "CalendarElements.h"
#include "Connexion.h"

#include <vector>

#define CALENDAR_ALL_PATH u"/calendar/feeds/default/allcalendars/full"
#define CALENDAR_OWN_PATH u"/calendar/feeds/default/owncalendars/full"

/* The account's calendars (selector 1: its own ones), each with one reference for the caller;
 * false when the login, the request or the answer failed. */
bool CalendarListCalendars(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, int nSelector,
                           std::vector<gglAgenda *> *pCalendars);
/* Loads the calendar's events: future ones without dates, from a start, between two dates,
 * matching a search text.  Null dates are absent.  1 when loaded. */
int CalendarListEvents(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar,
                       const CXDateTime *pStart, const CXDateTime *pEnd, const WCHAR *pszSearch);
/* Loads the events that the program's own query string selects.  1 when loaded. */
int CalendarQueryEvents(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar,
                        const WCHAR *pszQuery);
/* Replaces the calendar's events with an answer's feed. */
void ReplaceEventFeed(gglAgenda *pCalendar, IXXmlNode *pRoot);
/* The calendar of that title (or id; the first one for an empty title), its events loaded; a
 * new empty calendar with 600012 when there is none.  Never null (one reference). */
gglAgenda *CalendarGetByTitle(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszTitle,
                              const CXDateTime *pStart, const CXDateTime *pEnd, const WCHAR *pszSearch);
/* Sends the calendar's queued changes.  1 when the error is clear afterwards. */
int CalendarCommit(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglAgenda *pCalendar);
/* Deletes the calendar from the service (600028 for one never sent). */
int CalendarDelete(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglAgenda *pCalendar);

/* The operations behind functions 1, 3, 7, 21 and the calendar overloads of 17 and 18; false
 * for any other (and for 17 and 18 when the object is not a calendar). */
struct STGglOpCall;
bool bRunCalendarOperation(STGglOpCall *pCall);

/* The query string with what may not stand in a URL percent-encoded (see above). */
void CalendarSafeQuery(const WCHAR *pszQuery, CXWideBuffer &out);

#endif /* KP_ONLINE_CALENDARCLIENT_H */
