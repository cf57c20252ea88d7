/*
 * The online-services component's descriptor: component number 60, its error table and the
 * lookup of its own packed message block.  Every error the component raises names it as its
 * origin.
 */
#ifndef KP_ONLINE_GGLDESC_H
#define KP_ONLINE_GGLDESC_H

#include "ComponentDesc.h"
#include "Error.h"

enum : DWORD {
    GGL_COMPONENT_NUMBER = 60,
    GGL_ELEMENT_BOUND = 529,   /* InfoComposante 2 */
    GGL_COMPONENT_CONSTANT = 427, /* InfoComposante 3 */
    GGL_ERROR_ROWS = 53,
    GGL_MESSAGE_COUNT = 86,

    ERR_GGL_LOGIN = 600001,
    ERR_GGL_XML_ANSWER = 600003,
    ERR_GGL_NO_ALTERNATE_LINK = 600004,
    ERR_GGL_HTTP_STATUS = 600005,
    ERR_GGL_SOAP_LOGIN_ANSWER = 600007,
    ERR_GGL_FILE_OPEN = 600008,
    ERR_GGL_FILE_TYPE = 600009,
    ERR_GGL_REQUEST_KIND = 600013,
    ERR_GGL_TOO_MANY_POINTS = 600014,
    ERR_GGL_SOAP_FAULT = 600022,
    ERR_GGL_OBJECT_EMPTY = 600028,
    ERR_GGL_NO_HTTP_OBJECT = 600033,
    ERR_GGL_ALBUM_NOT_FOUND = 600035,
    ERR_GGL_EMPTY_USER = 600041,
    ERR_GGL_FILE_SIZE = 600045,
    ERR_GGL_SF_NO_SUCH_FIELD = 600046,
    ERR_GGL_SF_RECORD_FAILED = 600047,
    ERR_GGL_BAD_PARAMETER = 600048,
    ERR_GGL_MAP_FETCH = 600049,
};

extern const STComponentDesc gstComponentDesc;
extern const STErrorDef gstErrorDef[GGL_ERROR_ROWS];

/* The message ids of the component's block, ascending. */
extern const DWORD gadwGglMessageIds[GGL_MESSAGE_COUNT];

/* The component's entries as the descriptor names them; the library exports them. */
INT_PTR nGglInfoComposante(unsigned uSelector, int nIndex);
void *pGglQueryProxy(int nId);

#endif /* KP_ONLINE_GGLDESC_H */
