/*
 * Readers of an HTTP answer's texts: the status code of the header text, the "Location" header
 * a redirection names (or any other header's value), and a key's value in a body of
 * "key=value" lines (the login answer).
 *
 * The finders look for names only where a name can stand: "Location" as a header name at the
 * start of a line (without case, so "Content-Location" is not it), a body key at the start of
 * the body or of a line (with case, so "SID" is not found inside "LSID").  A value ends at the
 * line's end, CR or LF.
 */
#ifndef KP_ONLINE_HTTPANSWERTEXT_H
#define KP_ONLINE_HTTPANSWERTEXT_H

#include "WideBuffer.h"

#include <string>
#include <vector>

/* The second blank-separated field of the status line as a decimal number; -1 when the text
 * holds no blank. */
int nHttpStatusOfHeaders(const WCHAR *pszHeaders);

/* The value of the first "Location" header; FALSE (out unchanged) when there is none. */
BOOL bHttpLocationOfHeaders(const WCHAR *pszHeaders, CXWideBuffer &out);

/* The value of the first header of that name (compared without case), blanks around it
 * dropped; FALSE (out unchanged) when there is none. */
BOOL bHttpHeaderValue(const WCHAR *pszHeaders, const WCHAR *pszName, CXWideBuffer &out);

/* The values of every header of that name, in order, blanks around each dropped. */
std::vector<std::u16string> HttpHeaderValues(const WCHAR *pszHeaders, const WCHAR *pszName);

/* The value of "key=" at the start of the body or of one of its lines; FALSE (out unchanged)
 * when the key is empty or not there. */
BOOL bHttpBodyKeyValue(const WCHAR *pszBody, const WCHAR *pszKey, CXWideBuffer &out);

#endif /* KP_ONLINE_HTTPANSWERTEXT_H */
