/*
 * The compile host's tables (controls in kpvmcompile.h): what the running program knows by
 * name (functions and classes), the host-class descriptors by family and type word, and the
 * host's type names.  Tests fill the rows; every question is counted, and the references the
 * compiler takes on a host class are counted so that a test sees each one given back.
 */
#ifndef KP_VM_COMPILEHOSTTABLES_H
#define KP_VM_COMPILEHOSTTABLES_H

#include "vmcompiler.h"

const STHostNameEntry *HostTable_FindName(const WCHAR *pszName);
IXHostClass *HostTable_FindClass(const WCHAR *pszName);
int HostTable_GetClassDescriptor(STHostTypeDesc *pDesc, BYTE bFamily, WORD wType);
const STHostTypeDesc *HostTable_FindTypeName(const WCHAR *pszName);
/* The host interface's name lookups (operations 37, 50 and 28), its class-member check (32),
 * and the element and property tables. */
const STHostEntry *HostTable_LookupName(const WCHAR *pszName);
const STHostEntry *HostTable_LookupKey(const WCHAR *pszKey, DWORD adwOut[2]);
const STHostElementRecord *HostTable_FindElement(const WCHAR *pszDottedName);
int HostTable_CheckClassMember(const WCHAR *pszName, const WORD *pawPosition);
IXHostElementTable *HostTable_ElementTable();
IXHostPropertyTable *HostTable_PropertyTable();
/* The host context's answers as the stream context of type descriptors. */
IXTypeStreamContext *HostTable_StreamContext();
/* Forgets every row and clears the counts (the live-reference count stays: a reference still
 * held belongs to its holder). */
void HostTable_Reset();

#endif /* KP_VM_COMPILEHOSTTABLES_H */
