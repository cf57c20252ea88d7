/*
 * The namespace table (see XmlNamespaces.h).  Each URI is the standard's host followed by the
 * standard's path.
 */
#include "XmlNamespaces.h"

const STXmlNamespace gastXmlNamespaces[XMLNS_COUNT] = {
    {"xmlns", "http://www.w3.org/2005/Atom"},
    {"xmlns:gd", "http://schemas.google.com/g/2005"},
    {"xmlns:gCal", "http://schemas.google.com/gCal/2005"},
    {"xmlns:openSearch", "http://a9.com/-/spec/opensearchrss/1.0/"},
    {"xmlns:gContact", "http://schemas.google.com/contact/2008"},
    {"xmlns:exif", "http://schemas.google.com/photos/exif/2007"},
    {"xmlns:gphoto", "http://schemas.google.com/photos/2007"},
    {"xmlns:media", "http://search.yahoo.com/mrss/"},
    {"xmlns:docs", "http://schemas.google.com/docs/2007"},
};
