/*
 * The calls of the CRM partner interface on an sfConnexion: query, queryAll, queryMore, search,
 * retrieve, create, update, upsert, delete, undelete, emptyRecycleBin, getUpdated, getDeleted,
 * merge, convertLead, process, invalidateSessions, and the login and logout of functions 25 and
 * 27.  Each logs in when needed, writes its body from its arguments and hands back one result
 * record (a new empty one when the call fails) or a new array of result records (empty when it
 * fails).  Calls whose results carry a success flag raise 600047 when one of them failed; the
 * whole array comes back all the same.
 *
 * Text lists (code 0x3A) reach the operations as an STVmTextList (vmtextlist.h).
 */
#ifndef KP_ONLINE_SFOPERATIONS_H
#define KP_ONLINE_SFOPERATIONS_H

#include "DateTime.h"
#include "GglOperations.h"
#include "SfConnexion.h"
#include "vmtextlist.h"

/* The single-result calls: the loaded record with one reference, never null unless memory ran
 * out. */
CXSfRecord *SfQuery(sfConnexion *pCnx, CXError *pError, const WCHAR *pszQuery, bool bAll);
CXSfRecord *SfQueryMore(sfConnexion *pCnx, CXError *pError, const WCHAR *pszLocator);
CXSfRecord *SfSearch(sfConnexion *pCnx, CXError *pError, const WCHAR *pszSearch);
CXSfRecord *SfGetUpdated(sfConnexion *pCnx, CXError *pError, const WCHAR *pszType, const CXDateTime &start,
                         const CXDateTime &end);
CXSfRecord *SfGetDeleted(sfConnexion *pCnx, CXError *pError, const WCHAR *pszType, const CXDateTime &start,
                         const CXDateTime &end);

/* The array calls: a new language array (null only where said). */
IXVmArray *SfRetrieve(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const WCHAR *pszFields,
                      const WCHAR *pszType, const STVmTextList *pIds);
/* Null when an element of the records cannot be read (nothing sent).  With no sfObjet among the
 * records (none, or only objects of other types) nothing is sent after the login and the answer
 * is an empty array without an error; upsert the same, once its mode is accepted. */
IXVmArray *SfCreate(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords);
IXVmArray *SfUpdate(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords);
/* Null with 600048 (parameter 3) for a mode other than 1, before any login. */
IXVmArray *SfUpsert(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRecords, int nMode,
                    const WCHAR *pszExternalId);
IXVmArray *SfDelete(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds);
IXVmArray *SfUndelete(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds);
IXVmArray *SfEmptyRecycleBin(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds);
IXVmArray *SfMerge(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests);
IXVmArray *SfConvertLead(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests);
/* 600047 when an action's result says it was not done or the answer holds another number of
 * results than actions sent, as for the other calls with one result per element. */
IXVmArray *SfProcess(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, IXVmArray *pRequests);
/* True only when the error object is clear and every result succeeded; with an output array,
 * true when every result was copied into it (a failed result still leaves 600047). */
bool SfInvalidateSessions(sfConnexion *pCnx, IXVmCall *pCall, CXError *pError, const STVmTextList *pIds,
                          IXVmArray *pOut);

/* 0 when every result of the array succeeded, else 1 (600047 raised for a failed one). */
int SfCheckSuccess(IXVmArray *pResults, CXError *pError);

/* Runs the partner operations of the call; false for any other operation. */
bool bRunSfOperation(STGglOpCall *pCall);

#endif /* KP_ONLINE_SFOPERATIONS_H */
