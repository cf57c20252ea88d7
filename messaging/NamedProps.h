/*
 * The named properties the item families read and write, and their resolution.
 *
 * A store gives a named property an identifier of its own (from 0x8000 on), so a family never
 * hard-codes one: it names a row of the table below, and ResolveNamedProperty asks the object's
 * store for the identifier.  A name the store does not know resolves to MAPI_UNRESOLVED_TAG;
 * left untyped it drops out of a non-strict read, given a type it comes back as PT_ERROR, so a
 * missing named property always reads as absent.
 */
#ifndef KP_MESSAGING_NAMEDPROPS_H
#define KP_MESSAGING_NAMEDPROPS_H

#include "MapiAccess.h"

/* One row: the property set, a numeric identifier (0: the name is used) and the name. */
struct STNamedProperty {
    GUID guid;
    ULONG ulId;
    const WCHAR *pszName;
};

enum : int { MESS_NAMED_PROPERTY_ROWS = 52 };

extern const STNamedProperty gastNamedProperties[MESS_NAMED_PROPERTY_ROWS];

/* The identifier of row nRow in the holder's object, as a tag whose type bits are 0;
 * MAPI_UNRESOLVED_TAG when the store does not know it or the row does not exist.  A look-up
 * the store answers with an error of its own (not "no such name") is no answer about the
 * name: with pbFailed given, it sets *pbFailed and raises the CEMAPI error into the holder's
 * error (the first time), so that the caller fails instead of reading the value as absent or
 * writing without it. */
ULONG ResolveNamedProperty(CXMapiProp &holder, int nRow, bool *pbFailed = nullptr);

#endif /* KP_MESSAGING_NAMEDPROPS_H */
