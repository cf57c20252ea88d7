/*
 * What the exchange trace must never show: before a request or an answer is written to the
 * trace, the "Authorization" header's value, the "Passwd" form value and the SID, LSID and Auth
 * values of a login answer are replaced by "********".  The trace's file outlives the session
 * and may be sent to anyone; a credential in it would be a credential given away.
 */
#ifndef KP_ONLINE_HTTPTRACEMASK_H
#define KP_ONLINE_HTTPTRACEMASK_H

#include "WideBuffer.h"

/* Masks the secrets of a request's or an answer's trace text in place. */
void MaskHttpSecrets(CXWideBuffer &text);

#endif /* KP_ONLINE_HTTPTRACEMASK_H */
