/*
 * The registry of this library's own language objects, by their native object and by their
 * VM-facing interface.
 *
 * The machine hands objects back as a VM-facing interface (a function's object argument, an
 * object appended to an array) or as the native object that interface gave it (the type rows'
 * copy and destroy, the property accessors).  A program can pass an object of any kind there:
 * another component's, one of the machine's own (its XML, image or HTTP objects, a value that
 * only looks like an interface), or one of this library's of another class.  Calling a member
 * of such an object to learn its kind is a call through a table that may not be the one we
 * think, and casting it to one of our classes before knowing is undefined.  So the kind is
 * found here without touching the object: only an address this library registered is taken as
 * its own, and only then is it cast, by dynamic_cast from the known base.
 *
 * Every language object (plain, or an element that is a language type) registers when it is
 * made and unregisters in its destructor.  The registry is locked: the machine may release
 * objects from any thread.
 */
#ifndef KP_ONLINE_OWNOBJECTS_H
#define KP_ONLINE_OWNOBJECTS_H

#include "vmlangobject.h"

class CXLanguageObjectBase;

/* pPart: what the object's registrar wants back without a cast (an element's language part). */
void OwnObjectRegister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing, void *pPart = nullptr);
void OwnObjectUnregister(CXLanguageObjectBase *pNative, const IXLangVmFacing *pFacing);

/* The live object of this library at that native address, or null for any other address. */
CXLanguageObjectBase *OwnObjectOfNative(const void *pNative);
/* The part a live object at that native address registered with, or null (for any other
 * address too): the property rows read an element this way at every call, without a cast. */
void *OwnObjectPart(const void *pNative);
/* The native object of a live object of this library whose VM-facing interface that is, or null. */
CXLanguageObjectBase *OwnObjectOfFacing(const IXLangVmFacing *pFacing);

/* The same, as one class: null for another class. */
template <class T>
T *OwnNativeAs(const void *pNative)
{
    CXLanguageObjectBase *pBase = OwnObjectOfNative(pNative);
    return pBase ? dynamic_cast<T *>(pBase) : nullptr;
}
template <class T>
T *OwnFacingAs(const IXLangVmFacing *pFacing)
{
    CXLanguageObjectBase *pBase = OwnObjectOfFacing(pFacing);
    return pBase ? dynamic_cast<T *>(pBase) : nullptr;
}

#endif /* KP_ONLINE_OWNOBJECTS_H */
