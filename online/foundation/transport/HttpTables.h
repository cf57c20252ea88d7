/*
 * The fixed tables of the online component's HTTP exchanges: the content types a request can
 * carry (by code, and by a file's extension), and the names of the HTTP status codes that the
 * component's error texts show.
 */
#ifndef KP_ONLINE_HTTPTABLES_H
#define KP_ONLINE_HTTPTABLES_H

#include "windows.h"

enum : int {
    MIME_CODE_FORM = 0,   /* form parameters in the body */
    MIME_CODE_ATOM = 1,
    MIME_CODE_LAST = 19,  /* codes 1 to 19 carry body parts */
    MIME_CODE_NONE = 21,  /* an extension without a row: no content type */
};

/* The content type of a code (0 to 19), or null. */
const WCHAR *pszMimeTypeByCode(int nCode);

/* The code of a file extension (".JPG", ".jpeg", ...: the dot included, case ignored), or
 * MIME_CODE_NONE. */
int nMimeCodeFromExtension(const WCHAR *pszExtension);

/* The name of a status code; -1 has its own name, an unknown code the empty text. */
const WCHAR *HttpStatusName(int nCode);

#endif /* KP_ONLINE_HTTPTABLES_H */
