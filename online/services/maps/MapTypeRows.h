/*
 * What the type descriptors need of the map types: their create, copy and destroy operations,
 * and the accessors of their properties.  The machine hands each accessor the native object of
 * the row's type (or null) and the call's CXError; a getter delivers its value through the call
 * interface, a null object reading as the type's empty value, and a setter answers 1 when the
 * value was stored, 0 when it was refused (the error then says why).
 */
#ifndef KP_ONLINE_MAPTYPEROWS_H
#define KP_ONLINE_MAPTYPEROWS_H

#include "MapTypes.h"
#include "OwnObjects.h"
#include "vmcall.h"
#include "vmcomponent.h"

/* The registry's operations of a map class: New, Copy (nothing onto itself), Destroy (reset). */
template <typename Class>
struct CXMapTypeOps {
    static Class *As(void *pNative)
    {
        /* Only an object of this component (OwnObjects.h), and of this class. */
        return OwnNativeAs<Class>(pNative);
    }
    static IXLangVmFacing *New(VmCallFrame *, void *)
    {
        Class *pObject = Class::New();
        return pObject ? pObject->VmFacing() : nullptr;
    }
    static INT_PTR Copy(void *pTarget, VmCallFrame *, void *, void *pSource)
    {
        Class *pTo = As(pTarget), *pFrom = As(pSource);
        if (!pTo || !pFrom)
            return 0;
        pTo->CopyFrom(*pFrom);
        return 1;
    }
    static INT_PTR Destroy(void *pObject, VmCallFrame *, void *)
    {
        Class *p = As(pObject);
        if (!p)
            return 0;
        p->Reset();
        return 1;
    }
};

/* The accessors of the map properties, by property identifier (0xD8-0xDA, 0x102, 0x103,
 * 0x105-0x109, 0x10B-0x110); each identifier has its specialisation in MapTypeRows.cpp.  The
 * object properties 0x10C and 0x10F hand out the parameters' own path and extent with a
 * reference. */
template <DWORD Id>
INT_PTR nMapGet(void *pObject, VmCallFrame *pFrame, void *pError);
template <DWORD Id>
INT_PTR nMapSet(void *pObject, const void *pValue, VmCallFrame *pFrame, void *pError);

/* The simple properties (getter and setter) and the object properties (getter only). */
#define MAP_SIMPLE_PROPERTIES(X)                                                                   \
    X(0xD8) X(0xD9) X(0xDA) X(0x102) X(0x103) X(0x105) X(0x106) X(0x107) X(0x108) X(0x109)        \
    X(0x10B) X(0x10D) X(0x10E) X(0x110)
#define MAP_OBJECT_PROPERTIES(X) X(0x10C) X(0x10F)

#define MAP_DECLARE_GET(id) template <> INT_PTR nMapGet<id>(void *, VmCallFrame *, void *);
#define MAP_DECLARE_SET(id) template <> INT_PTR nMapSet<id>(void *, const void *, VmCallFrame *, void *);
MAP_SIMPLE_PROPERTIES(MAP_DECLARE_GET)
MAP_SIMPLE_PROPERTIES(MAP_DECLARE_SET)
MAP_OBJECT_PROPERTIES(MAP_DECLARE_GET)
#undef MAP_DECLARE_GET
#undef MAP_DECLARE_SET

#endif /* KP_ONLINE_MAPTYPEROWS_H */
