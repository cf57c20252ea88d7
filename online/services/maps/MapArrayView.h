/*
 * What the virtual machine sees of the two object arrays of the map types: the points of a path
 * (gglChemin, property 0xDB) and the markers of a map (gglParamètreCarte, property 0x111).  A
 * view copies nothing: reading and changing it read and change the owner's own list, so a point
 * appended through the machine is in the path the next image draws.
 *
 * The view holds a reference on the list's owner (the path, or the markers object that copies
 * of a map keep apart) for its lifetime, and the list holds one reference on each object.
 * Append and InsertAt take only objects of the list's language type (anything else answers
 * VMARRAY_BAD_INDEX and changes nothing); a path refuses its 101st point the same way, as its
 * own setters do (the error object of the machine's call is not reachable from here).
 */
#ifndef KP_ONLINE_MAPARRAYVIEW_H
#define KP_ONLINE_MAPARRAYVIEW_H

#include "MapTypes.h"
#include "vmarrayview.h"

/* A new view with one reference for the caller (its item interface); null without an owner or
 * when memory runs out. */
IXVmArrayItems *NewPointArrayView(gglChemin *pPath);
IXVmArrayItems *NewMarkerArrayView(gglParametreCarte *pMap);

/* The array accessors of 0xDB and 0x111. */
INT_PTR nMapPointsAccessor(void *pObject, VmCallFrame *pFrame, void *pError);
INT_PTR nMapMarkersAccessor(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_MAPARRAYVIEW_H */
