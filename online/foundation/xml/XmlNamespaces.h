/*
 * The namespaces the online component's documents use: one table of prefix and URI (each URI
 * the outside standard's own), in the order new documents declare them.  Service clients add
 * their rows here.
 */
#ifndef KP_ONLINE_XMLNAMESPACES_H
#define KP_ONLINE_XMLNAMESPACES_H

struct STXmlNamespace {
    const char *pszAttribute; /* the declaring attribute: "xmlns" or "xmlns:prefix" */
    const char *pszUri;
};

enum : int {
    XMLNS_ATOM = 0,
    XMLNS_GD = 1,
    XMLNS_GCAL = 2,
    XMLNS_OPENSEARCH = 3,
    XMLNS_GCONTACT = 4,
    XMLNS_EXIF = 5,
    XMLNS_GPHOTO = 6,
    XMLNS_MEDIA = 7,
    XMLNS_DOCS = 8,
    XMLNS_COUNT = 9,
};

extern const STXmlNamespace gastXmlNamespaces[XMLNS_COUNT];

#endif /* KP_ONLINE_XMLNAMESPACES_H */
