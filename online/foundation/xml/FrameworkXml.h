/*
 * The component's side of the framework XML manager: the one manager per loaded component,
 * parsing a UTF-16 text into a document, turning a node into a UTF-8 document of its own,
 * serialising an element under a root of a given name, the small text writers of SOAP bodies,
 * the conversion of child lists to and from multi-line texts, the MIME type of a framework
 * image type and the loading of an upload's image payload.
 *
 * The text writers escape what they insert: "&", "<" and ">" become entities and characters
 * XML 1.0 forbids become U+FFFD, so a text a program gives cannot add markup to a request body.
 */
#ifndef KP_ONLINE_FRAMEWORKXML_H
#define KP_ONLINE_FRAMEWORKXML_H

#include "WideBuffer.h"
#include "XmlComplexElement.h"

/* The manager, made on first use (null when the factory refuses; the next call tries again). */
IXXmlManager *GetXmlManagerObject();
/* With a text: the parsed document or null; without one (or empty): a new empty document. */
IXXmlDocument *GetXmlManager(const WCHAR *pszText);
IXXmlDocument *XmlParseText(const WCHAR *pszText);
/* Shuts the manager down (its operation 6) and forgets it: the component's end. */
void ShutdownXmlManager();

/* The UTF-8 text of a node and its subtree as a document of its own; empty for a null node. */
int XmlDocumentToText(IXXmlNode *pNode, CXSharedString *pText, CXError *pError);

/* The writers' output: the first text is what the writers append to. */
struct CXXmlTextOutput {
    CXWideBuffer text;
    CXWideBuffer second;
};

/* New document, root of that name, the element written under it; its text appended in UTF-16.
 * 1 when it was written. */
int XmlSerializeBoundElement(CXXmlTextOutput *pOutput, const char *pszRootName, IXXmlElement *pElement);
void XmlWriteTextElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const WCHAR *pszText);
void XmlWriteSharedTextElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const CXSharedString *pText);
void XmlWriteDateTimeElement(CXXmlTextOutput *pOutput, const WCHAR *pszName, const STXmlDateTime &value);
/* Appends a text escaped for element content. */
void XmlAppendEscaped(CXWideBuffer *pBuffer, const WCHAR *pszText);

/* Each CR LF-separated piece of the text as a new string element appended to the list. */
void AddLinesAsElements(const WCHAR *pszText, CXXmlElementList *pList);
/* The texts of the list's elements joined by CR LF. */
int JoinTexts(CXXmlElementList *pList, CXSharedString *pText);

/* The XML text of a bound object given as a value (function 94): see BoundObjectText.cpp. */
struct STVmValue;
int BoundObjectToXmlText(CXError *pError, CXSharedString *pText, const STVmValue *pValue);

/* The image type code a "MainIMG" object reports after decoding the bytes (IMAGE_TYPE_...); 0
 * when they are no picture it decodes, or when no image object can be made. */
DWORD dwDecodedImageType(const void *pBytes, size_t cb);

/* The MIME type of a framework image type code, in 8-bit text ("" for an unknown type). */
int pszImageMimeType(DWORD dwType, CXSharedString *pText);

/* The bytes of an upload's image payload, and their MIME type when pMime is given (asked of a
 * "MainIMG" object, which decodes the bytes or the file).  Bytes held in memory are copied
 * out; otherwise the holder's file is read whole: 600008 with the path when it cannot be
 * opened, 600045 with the path when its size is unknown or more than a byte string holds
 * (nothing is allocated then).  1 when done, also when the holder carries nothing; 0 without
 * a holder or on an error. */
class CXPayloadHolder;
int LoadImagePayload(CXPayloadHolder *pHolder, CXSharedString *pBytes, CXError *pError, CXSharedString *pMime);

#endif /* KP_ONLINE_FRAMEWORKXML_H */
