/*
 * What the messaging stand-in keeps process-wide: the memory blocks it hands out (and their
 * count), the objects alive (their count), the call log, the scripted failures and the batch
 * size of table reads.  Every operation of every object starts with MapiEnter, which logs the
 * call and answers a scripted failure when one is due, so a test can fail any call of any
 * object without the object having a path of its own for it.
 *
 * The device's messaging library is called on the application's thread; one lock still guards
 * this state, because tests may drive two sessions from different threads.
 */
#ifndef KP_CEMAPI_MAPISTATE_H
#define KP_CEMAPI_MAPISTATE_H

#include "kpmapi.h"

#include <string>

/* A scripted failure that fell due: its result, its flags and the text GetLastError reports. */
struct STMapiFailure {
    HRESULT hr = S_OK;
    DWORD dwFlags = 0;
    std::u16string text;
    bool bHasText = false;
};

/* Logs "pszOperation(args)" and answers true with the failure when one is due for it;
 * pszAlias, when given, is a second name the failure may be scripted under. */
bool MapiEnter(const char *pszOperation, const char *pszAlias, const std::string &args, STMapiFailure *pFailure);

/* Object accounting. */
void MapiObjectBorn();
void MapiObjectDied();

/* The most rows one QueryRows answers (0 = no limit). */
ULONG MapiBatchSize();

/* Allocation that the library uses for everything it hands out; the scripted failures of
 * "MAPIAllocateBuffer" apply to the callers' calls only. */
SCODE MapiAllocate(ULONG cb, void **pp);
SCODE MapiAllocateMore(ULONG cb, void *pParent, void **pp);
void MapiFree(void *p);
/* Frees each row's values, then the set. */
void MapiFreeRows(LPSRowSet pRows);

/* A heap copy of a wide text chained onto a block; null when the block cannot grow. */
LPWSTR MapiCopyText(const char16_t *psz, size_t n, void *pParent);

/* Argument formatting for the log. */
std::string MapiHex(const void *p, size_t cb);
std::string MapiArgPtr(const void *p);
std::string MapiArgU(ULONG u);
std::string MapiArgTags(const SPropTagArray *pTags);
std::string MapiArgUtf8(const char16_t *psz);

std::u16string MapiUtf16(const std::string &utf8);
/* Whether a text holds a surrogate without its pair: the store file keeps UTF-8, which has no
 * form for one, so such a text is refused rather than kept as another text. */
bool MapiHasLoneSurrogate(const char16_t *psz, size_t n);
/* The same over a caller's value: a wide text or any item of a multi-valued wide text. */
bool MapiValueHasLoneSurrogate(const SPropValue &value);
std::string MapiUtf8(const std::u16string &text);
/* Texts in a code page of the machine's; 8-bit properties travel in the device's ANSI code
 * page, 1252, as the device's store hands them out. */
enum : UINT { MAPI_ANSI_CODE_PAGE = 1252 };
std::string MapiNarrow(const std::u16string &text, UINT uCodePage);
std::u16string MapiWiden(const std::string &bytes, UINT uCodePage);

#endif /* KP_CEMAPI_MAPISTATE_H */
