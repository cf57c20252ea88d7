/*
 * What a picture is to this component, decided in one place for every road a picture takes.
 *
 * Going out, an upload names its image part's type from the picture's first bytes (its
 * signature: PNG, JPEG, GIF or BMP), not from what a decoder made of it, so that a picture the
 * machine cannot draw (a CMYK JPEG, one cut short) still goes with its type.
 *
 * Coming in, a picture fetched (a photo's image or thumbnail, a static map) is taken only when
 * the answer is one: status 200, no content coding, a PNG, JPEG or GIF signature, every
 * "Content-Type" line naming that picture's type (or none at all), and bytes that the machine's
 * image object decodes as that type.  An HTML page a proxy answers under 200, a body that is
 * only a signature, a signature followed by a page, or a picture whose second type line says
 * "text/html" is none, and is never handed to the program as its image.
 */
#ifndef KP_ONLINE_PICTUREANSWER_H
#define KP_ONLINE_PICTUREANSWER_H

#include "windows.h"

#include <cstddef>
#include <string>

class CXHttpResponse;

/* The image type (IMAGE_TYPE_PNG, _JPEG, _GIF or _BMP) the bytes' signature names; 0 for none. */
DWORD dwPictureTypeOfBytes(const void *pb, size_t cb);

/* The MIME type of those four image types ("image/png"...); "" for any other. */
const char *pszPictureMimeType(DWORD dwType);

/* The one check every picture fetch makes (above).  True with the picture's bytes in *pBytes;
 * false (pBytes emptied) when the answer is no picture. */
bool bPictureAnswer(const CXHttpResponse &response, std::string *pBytes);

#endif /* KP_ONLINE_PICTUREANSWER_H */
