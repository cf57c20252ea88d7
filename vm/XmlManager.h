/*
 * The framework XML manager "GestionnaireXML" of the stand-in machine, version 8 (vmxml.h), on
 * pugixml.  The factory makes it for class 10 of module 4; the test runner's version 7 keeps its
 * own counted object (TestRunnerObjects.h).
 */
#ifndef KP_VM_XMLMANAGER_H
#define KP_VM_XMLMANAGER_H

#include "vmxml.h"

/* A new manager with one reference (the creator's), or null when refused or out of memory. */
IXXmlManager *NewVmXmlManager8();
/* Puts the refusal back and empties the log (KpVm_Reset). */
void ResetVmXml();
/* The log alone (KpVm_ClearLogs). */
void ClearVmXmlLog();

#endif /* KP_VM_XMLMANAGER_H */
