/*
 * The contacts client: the operations behind the contacts functions of the language, over the
 * contacts and groups feeds of the service whose base URL is the setting "BaseUrl2" (https;
 * the connection sends the token only under its host rule).  Each operation logs in for the
 * contacts service first and reports through the call's error object.
 *
 * The lists hand the machine arrays of gglContact or gglGroupeContact.  A program's own query
 * string (function 6) stays the program's, made safe as the calendar's is: what may not stand
 * in a URL is percent-encoded.  A contact's groups hold, at the index of a membership that
 * matches no group of the groups feed, no object.
 */
#ifndef KP_ONLINE_CONTACTSCLIENT_H
#define KP_ONLINE_CONTACTSCLIENT_H

#include "Connexion.h"
#include "ContactElements.h"

#include <string>

/* Function 4: a window of the account's contacts, or a group's (by id URL or by title).  An
 * empty array after a failed login or an unknown group, null after a bad range or a failed
 * request. */
IXVmArray *ContactsList(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszGroup,
                        int nFirstIndex, int nCount);
/* Function 6: the contacts the program's own query string selects. */
IXVmArray *ContactsQuery(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, const WCHAR *pszQuery);
/* Function 24: every group of the account, or the groups of a contact in membership order. */
IXVmArray *ContactsListAllGroups(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
IXVmArray *ContactsListGroups(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglContact *pContact);
/* Functions 17 and 18: 1 when the error is clear afterwards. */
int ContactsSaveContact(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglContact *pContact);
int ContactsCommitGroup(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError, gglGroupeContact *pGroup);
int ContactsDeleteContact(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglContact *pContact);
int ContactsDeleteGroup(gglConnexion *pConnexion, VmCallFrame *pFrame, CXError *pError, gglGroupeContact *pGroup);

/* The whole groups feed (one reference), or null when it could not be had: a status other than
 * 200 raises nothing. */
CXContactGroupFeed *ContactsLoadGroupsFeed(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError);
/* The id of the group with that title; empty, with 600032 naming the title, when none has it. */
std::u16string ContactsGroupIdByTitle(gglConnexion *pConnexion, IXVmCall *pCall, CXError *pError,
                                      const WCHAR *pszTitle);

/* The operations behind functions 4, 6, 24 and the contact and group overloads of 17 and 18;
 * false for any other. */
struct STGglOpCall;
bool bRunContactsOperation(STGglOpCall *pCall);

#endif /* KP_ONLINE_CONTACTSCLIENT_H */
