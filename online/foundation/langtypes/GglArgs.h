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

/* The native object of class T behind a language object; null for none or another class. */
template <class T>
T *NativeArg(void *pNative)
{
    return pNative ? dynamic_cast<T *>(static_cast<CXLanguageObjectBase *>(pNative)) : nullptr;
}

/* The connection a function is called on; null for none or an object of another class. */
inline gglConnexion *ConnexionArg(void *pNative) { return NativeArg<gglConnexion>(pNative); }

/* An XML-bound object argument of class T (a contact, an album, a calendar...); null for none or
 * another class. */
template <class T>
T *ObjectArg(const STGglArg &arg)
{
    return arg.p ? dynamic_cast<T *>(static_cast<CXXmlLanguageParts *>(static_cast<CXLanguageObjectBase *>(arg.p)))
                 : nullptr;
}

#endif /* KP_ONLINE_GGLARGS_H */
