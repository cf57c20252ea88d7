/*
 * The fields of an sObject as the virtual machine reads and writes them (property 0x1AF): the
 * associative-array interface of vmfieldvalues.h over one sfObjet.  Names cross as UTF-16 and
 * are looked up in code page 1252; values are stored as texts, whatever their type.  A name that
 * could not stand as an element name of a request is refused before anything is made, with
 * 600048 as every refused parameter has it.  The machine's write slots carry no error object of
 * their own, so the interface raises a write's refusal in the error object of the property access
 * that handed it out: the machine uses the interface within that access, and that is where its
 * caller reads why a write failed (the read slots raise in the error object they are given).
 */
#ifndef KP_ONLINE_SFFIELDVALUES_H
#define KP_ONLINE_SFFIELDVALUES_H

#include "SfRecords.h"
#include "vmcall.h"
#include "vmfieldvalues.h"

/* A new interface over the record with one reference for the caller (the record is held while
 * the interface lives); null without a record or when memory runs out.  pError (may be null) is
 * the access's error object, which must outlive the interface's writes. */
IXVmFieldValues *NewSfFieldValues(sfObjet *pRecord, CXError *pError);

/* The array accessor of 0x1AF. */
INT_PTR nSfObjetFieldValues(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_SFFIELDVALUES_H */
