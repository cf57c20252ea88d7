/*
 * The content-type, extension and status-name tables (see HttpTables.h).
 */
#include "HttpTables.h"

#include "kpcrt.h"

namespace {

// The row's position is its code: code 4 reads the fifth row, "text/csv". A row inserted or moved
// shifts the codes after it, and kExtensions and the MIME_CODE_ constants hold those numbers by
// hand.
const WCHAR *const kMimeTypes[] = {
    u"application/x-www-form-urlencoded",
    u"application/atom+xml",
    u"multipart/form-data",
    u"text/plain",
    u"text/csv",
    u"text/tab-separated-values",
    u"text/html",
    u"application/msword",
    u"application/x-vnd.oasis.opendocument.spreadsheet",
    u"application/vnd.oasis.opendocument.text",
    u"application/rtf",
    u"application/vnd.sun.xml.writer",
    u"application/vnd.ms-excel",
    u"application/vnd.ms-powerpoint",
    u"image/gif",
    u"image/png",
    u"image/jpeg",
    u"multipart/related; boundary=\"vbhsik745z6d_84eo0pmlk__987\"",
    u"image/bmp",
    u"application/pdf",
};
// Compares the row count only: 20 rows against 19 + 1. Two rows swapped would still compile and
// send the wrong type.
static_assert(sizeof kMimeTypes / sizeof kMimeTypes[0] == MIME_CODE_LAST + 1, "one row a code");

struct STMimeExtension {
    const WCHAR *pszExtension;
    int nCode;
};

// Each code is an index into kMimeTypes, so ".JPG" and ".JPEG" share 16, "image/jpeg". No
// extension leads to codes 0, 1, 2 or 17.
const STMimeExtension kExtensions[] = {
    {u".CSV", 4},  {u".TSV", 5},  {u".TAB", 5},  {u".HTML", 6}, {u".HTM", 6},
    {u".DOC", 7},  {u".ODS", 8},  {u".ODT", 9},  {u".RTF", 10}, {u".SXW", 11},
    {u".TXT", 3},  {u".XLS", 12}, {u".PPT", 13}, {u".PPS", 13}, {u".GIF", 14},
    {u".PNG", 15}, {u".JPG", 16}, {u".JPEG", 16}, {u".BMP", 18}, {u".PDF", 19},
};

struct STStatusName {
    int nCode;
    const WCHAR *pszName;
};

// Searched by value, so the order of the rows is free. The -1 row names the status that
// CXHttpResponse gives when it has no status line to read.
const STStatusName kStatusNames[] = {
    {100, u"HTTPContinue"},
    {101, u"HTTPSwitchingProtocols"},
    {200, u"HTTPOK"},
    {201, u"HTTPCreated"},
    {202, u"HTTPAccepted"},
    {203, u"HTTPNonAuthoritative"},
    {204, u"HTTPNoContent"},
    {205, u"HTTPResetContent"},
    {206, u"HTTPPartielContent"},
    {300, u"HTTPMultipleChoices"},
    {301, u"HTTPMovedPermanently"},
    {302, u"HTTPMovedTemporarily"},
    {303, u"HTTPSeeOther"},
    {304, u"HTTPNotModified"},
    {305, u"HTTPUseProxy"},
    {307, u"HTTPTemporaryRedirect"},
    {308, u"HTTPResumeIncomplete"},
    {400, u"HTTPBadRequest"},
    {401, u"HTTPUnauthorized"},
    {402, u"HTTPPaymentRequired"},
    {403, u"HTTPForbidden"},
    {404, u"HTTPNotFound"},
    {405, u"HTTPMethodNotAllowed"},
    {406, u"HTTPNotAcceptable"},
    {407, u"HTTPProxyAuthRequired"},
    {408, u"HTTPRequestTimeOut"},
    {409, u"HTTPConflict"},
    {410, u"HTTPGone"},
    {411, u"HTTPLengthRequired"},
    {412, u"HTTPPreconditionFailed"},
    {413, u"HTTPRequestEntityTooLarge"},
    {414, u"HTTPRequestURITooLarge"},
    {415, u"HTTPUnsupportedMediaType"},
    {416, u"HTTPRequestedRangeNotSatisfiable"},
    {417, u"HTTPExpactationFailed"},
    {500, u"HTTPInternalServerError"},
    {501, u"HTTPNotImplemented"},
    {502, u"HTTPBadGateway"},
    {503, u"HTTPServiceUnavailable"},
    {504, u"HTTPGatewayTimeOut"},
    {505, u"HTTPVersionNotSupported"},
    {-1, u"Code HTTP Invalide"},
};

} // namespace

const WCHAR *pszMimeTypeByCode(int nCode)
{
    // MIME_CODE_NONE (21) lies above MIME_CODE_LAST (19), so the result of an unknown extension
    // gives null here instead of reading past the table.
    if (nCode < 0 || nCode > MIME_CODE_LAST)
        return nullptr;
    return kMimeTypes[nCode];
}

int nMimeCodeFromExtension(const WCHAR *pszExtension)
{
    if (!pszExtension || !*pszExtension)
        return MIME_CODE_NONE;
    // The whole text is compared: ".jpeg" finds 16, while "jpg" without its dot finds no row.
    for (const STMimeExtension &row : kExtensions)
        if (_wcsicmp(pszExtension, row.pszExtension) == 0)
            return row.nCode;
    return MIME_CODE_NONE;
}

const WCHAR *HttpStatusName(int nCode)
{
    for (const STStatusName &row : kStatusNames)
        if (row.nCode == nCode)
            return row.pszName;
    // An unlisted code such as 306 ends here with an empty text, never null, so the result can go
    // into a message unchecked.
    return u"";
}
