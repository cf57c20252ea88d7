/*
 * The property accessors of the calendar types that do more than read or write one child: the
 * event's start, end and all-day flag, the authors (made when missing, as the author of a new
 * entry is written with it), and the calendar's events, a view over its event feed.
 */
#ifndef KP_ONLINE_CALENDARACCESSORS_H
#define KP_ONLINE_CALENDARACCESSORS_H

#include "vmcall.h"

INT_PTR nEvenementGetStart(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementGetEnd(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementGetAllDay(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementSetStart(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementSetEnd(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementSetAllDay(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);
/* The "author" child with a reference for the machine, made empty when there is none. */
INT_PTR nCalendarGetAuthor(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nAgendaEvents(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementParticipants(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nEvenementPlaces(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_CALENDARACCESSORS_H */
