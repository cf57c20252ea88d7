/*
 * Readers of an operation's arguments (STGglArg, see GglOperations.h) that every service client
 * takes alike: a text, a pointer to UTF-16 characters, the native object behind a machine object,
 * the connection a function is called on.  One copy here, beside the record they read, so that
 * each client reads its arguments the same way.
 */
#ifndef KP_ONLINE_GGLARGS_H
#define KP_ONLINE_GGLARGS_H

#include "Connexion.h"
#include "GglOperations.h"
#include "LanguageObject.h"
#include "OwnObjects.h"
#include "XmlLanguageElement.h"
#include "vmcomponent.h"

/* A text argument: the wide characters handed as they are, else the counted copy (a text never
 * reads as null); any other code is a pointer to UTF-16 characters (an empty text for none). */
inline const WCHAR *TextArg(const STGglArg &arg)
{
    if (arg.pszWide)
        return arg.pszWide;
    if (arg.dwCode == LANGCODE_TEXT)
        return arg.text.pszText();
    return arg.p ? static_cast<const WCHAR *>(arg.p) : u"";
}

/* A pointer to UTF-16 characters (0x83 and the like); an empty text for none. */
inline const WCHAR *WideArg(const STGglArg &arg) { return arg.p ? static_cast<const WCHAR *>(arg.p) : u""; }

/* The native object of class T behind a language object; null for none, for an address that is
 * not one of this component's objects, or for another class. */
template <class T>
T *NativeArg(void *pNative)
{
    return OwnNativeAs<T>(pNative);
}

/* The connection a function is called on; null for none or an object of another class. */
inline gglConnexion *ConnexionArg(void *pNative) { return NativeArg<gglConnexion>(pNative); }

/* An XML-bound object argument of class T (a contact, an album, a calendar...); null for none,
 * for an object that is not this component's (the wrapper found none behind the machine's
 * interface) or for another class: a map object or a connection is never cast to an element. */
template <class T>
T *ObjectArg(const STGglArg &arg)
{
    return OwnNativeAs<T>(arg.p);
}

#endif /* KP_ONLINE_GGLARGS_H */
