/*
 * The messaging component's descriptor: component number 52, its error table and the lookup
 * of its own packed message block.  Every error the component raises carries it.
 */
#ifndef KP_MESSAGING_MESSAGINGDESC_H
#define KP_MESSAGING_MESSAGINGDESC_H

#include "ComponentDesc.h"
#include "Error.h"

enum : DWORD {
    MESS_COMPONENT_NUMBER = 52,
    MESS_ERROR_ROWS = 77,
    MESS_ERR_MAPI_FAILED = 520034,      /* a CEMAPI call failed (the result as insert) */
    MESS_ERR_LOGON_FAILED = 520045,     /* MAPILogonEx failed or gave no session */
    MESS_ERR_UNKNOWN_SESSION = 520058,  /* no session has that identifier */
    MESS_ERR_MAPI_UNAVAILABLE = 520165, /* CEMAPI cannot be loaded or initialised */
    MESS_ERR_NO_DEFAULT_STORE = 520166, /* the default store or the stores table cannot be opened */
    MESS_ERR_NO_STORE = 520172,         /* no store has the account's name (the name as insert) */
    MESS_ERR_ATTACHMENT = 520047,       /* an attachment cannot be found, read or written */
};

extern const STComponentDesc gstComponentDesc;
extern const STErrorDef gstErrorDef[MESS_ERROR_ROWS];

/* The component's entries as the descriptor names them; the library exports them. */
INT_PTR nMessInfoComposante(unsigned uSelector, int nIndex);
void *pMessQueryProxy(int nId);

#endif /* KP_MESSAGING_MESSAGINGDESC_H */
