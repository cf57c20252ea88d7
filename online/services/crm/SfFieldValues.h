/*
 * The fields of an sObject as the virtual machine reads and writes them (property 0x1AF): the
 * associative-array interface of vmfieldvalues.h over one sfObjet.  Names cross as UTF-16 and
 * are looked up in code page 1252; values are stored as texts, whatever their type.  A name that
 * could not stand as an element name of a request is refused before anything is made (the
 * machine's write slots carry no error object: the refusal is their answer alone).
 */
#ifndef KP_ONLINE_SFFIELDVALUES_H
#define KP_ONLINE_SFFIELDVALUES_H

#include "SfRecords.h"
#include "vmcall.h"
#include "vmfieldvalues.h"

/* A new interface over the record with one reference for the caller (the record is held while
 * the interface lives); null without a record or when memory runs out. */
IXVmFieldValues *NewSfFieldValues(sfObjet *pRecord);

/* The array accessor of 0x1AF. */
INT_PTR nSfObjetFieldValues(void *pObject, VmCallFrame *pFrame, void *pError);

#endif /* KP_ONLINE_SFFIELDVALUES_H */
