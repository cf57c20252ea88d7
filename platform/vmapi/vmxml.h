/*
 * The framework XML manager "GestionnaireXML" at the virtual-machine boundary: the manager, its
 * documents, their nodes, attribute and namespace objects, the text sink a document saves
 * through and the input a parse reads.  The stand-in machine implements them on pugixml
 * (vm/XmlManager.cpp); the online component binds its element objects to them.
 *
 * As in vmapi.h, operations stand in their slot order (slot 0 first) and slots that nothing
 * calls keep neutral names so that the later slots stay put.  Every object is reference counted
 * (slot 1 adds a reference, slot 2 releases one); every object an operation hands out carries a
 * reference for the caller.  Texts go in and out as UTF-8 unless an operation says otherwise;
 * a text answered as a pointer belongs to its object and stays valid until that object's node
 * changes or the object goes.
 *
 * Outside input: a parse processes no document type declaration.  Nothing declared in one is
 * expanded or fetched; only the five predefined entities and character references are decoded.
 */
#ifndef KP_VMXML_H
#define KP_VMXML_H

#include "windows.h"

/* The factory's arguments for the manager the online component asks for (IXLibShop::
 * CreateObjectEx, class 10 of module 4); the test runner asks for version 7 (vmtestrunner.h). */
enum : DWORD {
    XML_MANAGER_CLASS = 10,
    XML_MANAGER_MODULE = 4,
    XML_MANAGER_VERSION = 8,
};
#define XML_MANAGER_NAME u"GestionnaireXML"

/* Node types (slot 3 of a node).  1, 2 and 4 are the framework's; the others are ours. */
enum : int {
    XMLNODE_ELEMENT = 1,
    XMLNODE_TEXT = 2,
    XMLNODE_CDATA = 4,
    XMLNODE_PI = 7,
    XMLNODE_COMMENT = 8,
    XMLNODE_DOCUMENT = 9,
    XMLNODE_DOCTYPE = 10,
    XMLNODE_DECLARATION = 17,
};

/* The save format the component uses: UTF-8, no declaration, no added white space. */
enum : int { XML_SAVE_RAW = 2 };

class IXXmlNamespace;
class IXXmlAttribute;
class IXXmlNode;
class IXXmlDocument;

/* What a parse reads: the bytes of a UTF-16 text (2 per character, no terminator). */
class IXXmlInput {
public:
    virtual void Slot0() = 0;
    /* slot 1: the number of bytes to read, or -1 when not known. */
    virtual INT64 GetSize() = 0;
    /* slot 2: up to cb bytes into pv; *pcbRead the count given (0 at the end). */
    virtual BOOL Read(void *pv, DWORD cb, DWORD *pcbRead) = 0;
protected:
    ~IXXmlInput() = default;
};

/* Where a save writes. */
class IXXmlTextSink {
public:
    virtual int Begin() = 0;                                     /* slot 0: 1 to go on */
    virtual int Write(const void *pBytes, DWORD cb) = 0;         /* slot 1: 1 when stored */
protected:
    ~IXXmlTextSink() = default;
};

class IXXmlNamespace {
public:
    virtual void Slot0() = 0;
    virtual LONG AddRef() = 0;                                   /* slot 1 */
    virtual LONG Release() = 0;                                  /* slot 2 */
    /* slot 3: the prefix; "" for a default namespace. */
    virtual const char *GetPrefix() = 0;
protected:
    ~IXXmlNamespace() = default;
};

class IXXmlAttribute {
public:
    virtual void Slot0() = 0;
    virtual LONG AddRef() = 0;                                   /* slot 1 */
    virtual LONG Release() = 0;                                  /* slot 2 */
    virtual const char *GetLocalName() = 0;                      /* slot 3: the part after the colon */
    virtual const char *GetQualifiedName() = 0;                  /* slot 4 (ours): as written */
    virtual const char *GetValue() = 0;                          /* slot 5 (ours) */
    virtual void Slot6() = 0;
    virtual void Slot7() = 0;
    virtual void Slot8() = 0;
    /* slot 9: the namespace of the attribute's prefix, or null for an attribute without one. */
    virtual IXXmlNamespace *GetNamespace() = 0;
protected:
    ~IXXmlAttribute() = default;
};

class IXXmlNode {
public:
    virtual void Slot0() = 0;
    virtual LONG AddRef() = 0;                                   /* slot 1 */
    virtual LONG Release() = 0;                                  /* slot 2 */
    virtual int GetType() = 0;                                   /* slot 3: XMLNODE_... */
    /* slot 4: an element's name after the colon ("" for other nodes). */
    virtual const char *GetLocalName() = 0;
    /* slot 5 (ours): an element's name as written, prefix included. */
    virtual const char *GetQualifiedName() = 0;
    virtual void Slot6() = 0;
    /* slot 7: a text node's value; for an element, its text and CDATA pieces before its first
     * child element, joined, comments and instructions skipped ("" when there is none). */
    virtual const char *GetValue() = 0;
    /* slot 8: the value of the attribute of that qualified name, or null. */
    virtual const char *GetAttribute(const char *pszName) = 0;
    /* slot 9: the child node at an index (0 first), or null past the end. */
    virtual IXXmlNode *GetChild(int nIndex) = 0;
    /* slot 10: the attribute object at an index, or null past the end. */
    virtual IXXmlAttribute *GetAttributeObject(int nIndex) = 0;
    virtual void Slot11() = 0;
    /* slot 12: sets the attribute of that qualified name to a UTF-8 text; non-zero when set. */
    virtual int SetAttribute(const char *pszName, const char *pszText) = 0;
    virtual void Slot13() = 0;
    virtual void Slot14() = 0;
    /* slot 15: the first child element whose local name is that name, or null (nZero: 0). */
    virtual IXXmlNode *FindChildElement(const char *pszLocalName, int nZero) = 0;
    virtual void Slot16() = 0;
    virtual void Slot17() = 0;
    virtual void Slot18() = 0;
    /* slot 19: the namespace of an element: its prefix when the prefix is declared in scope, ""
     * when it has none and a default namespace is in scope, else null. */
    virtual IXXmlNamespace *GetNamespace() = 0;
    virtual void Slot20() = 0;
    virtual void Slot21() = 0;
    /* slot 22: replaces the node's content with a text; the text is a UTF-16 shared-string
     * handle (vmapi.h: the content, its length in the header in front; null is empty). */
    virtual int SetText(const void *pvHandle) = 0;
    virtual void Slot23() = 0;
    virtual void Slot24() = 0;
    virtual void Slot25() = 0;
    virtual void Slot26() = 0;
    virtual void Slot27() = 0;
    virtual void Slot28() = 0;
    virtual void Slot29() = 0;
    virtual void Slot30() = 0;
    virtual void Slot31() = 0;
    virtual void Slot32() = 0;
    /* slot 33: a new last child element of that qualified name, into *ppNode; non-zero when
     * made. */
    virtual int CreateChildElement(const char *pszName, IXXmlNode **ppNode) = 0;
    virtual void Slot34() = 0;
    virtual void Slot35() = 0;
    /* slot 36 (1, 0): this object moves to the next sibling element; 0 when there is none (the
     * object then stays where it was). */
    virtual int MoveToNextElement(int nOne, int nZero) = 0;
    /* slot 37: takes the node out of its parent; it stays usable by every holder. */
    virtual int Detach() = 0;
    virtual void Slot38() = 0;
    /* slot 39: sets the attribute of that qualified name to a UTF-16 shared-string text. */
    virtual int SetAttributeText(const char *pszName, const void *pvHandle) = 0;
protected:
    ~IXXmlNode() = default;
};

class IXXmlDocument {
public:
    virtual void Slot0() = 0;
    virtual LONG AddRef() = 0;                                   /* slot 1 */
    virtual LONG Release() = 0;                                  /* slot 2 */
    /* slot 3: the top-level node at an index (0 = the root element), or null. */
    virtual IXXmlNode *GetNode(int nIndex) = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    /* slot 6: makes the root element of that name (replacing any content); non-zero when made. */
    virtual int CreateRoot(const char *pszName, IXXmlNode **ppNode) = 0;
    /* slot 7: the encoding a save writes; only "UTF-8" is known. */
    virtual int SetEncoding(const char *pszEncoding) = 0;
    virtual void Slot8() = 0;
    /* slot 9: writes the document through the sink; format XML_SAVE_RAW.  Non-zero when all of
     * it was written.  The error argument is the caller's and is left alone. */
    virtual int Save(IXXmlTextSink *pSink, int nFormat, void *pError) = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    /* slot 12 (node, 0): a copy of the node and its subtree becomes the document's content; the
     * new root declares every namespace the copy uses that was declared above the node. */
    virtual int ImportNode(IXXmlNode *pNode, int nZero) = 0;
protected:
    ~IXXmlDocument() = default;
};

class IXXmlManager {
public:
    virtual void Slot0() = 0;
    virtual LONG AddRef() = 0;                                   /* slot 1 */
    virtual LONG Release() = 0;                                  /* slot 2 */
    virtual void Slot3() = 0;
    virtual void Slot4() = 0;
    virtual void Slot5() = 0;
    /* slot 6: shuts the manager down (drops the creator's reference). */
    virtual void Shutdown() = 0;
    virtual void Slot7() = 0;
    /* slot 8 (input, 1, null, 0, null): a new document parsed from the input, or null when the
     * text is not well-formed. */
    virtual IXXmlDocument *Parse(IXXmlInput *pInput, int nOne, void *pNull1, int nZero, void *pNull2) = 0;
    virtual void Slot9() = 0;
    virtual void Slot10() = 0;
    virtual void Slot11() = 0;
    /* slot 12: a new empty document. */
    virtual IXXmlDocument *NewDocument() = 0;
protected:
    ~IXXmlManager() = default;
};

#endif /* KP_VMXML_H */
