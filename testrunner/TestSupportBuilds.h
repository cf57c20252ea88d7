/*
 * The support routines this library builds its own way: raising an error from the component's
 * table (the number kept even without a row, the row's message appended), creating every
 * missing directory along a path, and the calls into the machine's function table.
 */
#ifndef KP_TESTRUNNER_TESTSUPPORTBUILDS_H
#define KP_TESTRUNNER_TESTSUPPORTBUILDS_H

#include "Error.h"
#include "vmtestrunner.h"

#include <cstdarg>

/* Stores the number and the origin, then the row's message (appended) and kind; a number
 * without a row gives state 3 and the diagnostic detail. */
void TestSetErrorV(CXError *pError, DWORD dwErrorId, va_list args);
/* Resets first. */
void TestSetError(CXError *pError, DWORD dwErrorId, ...);

/* Creates every missing directory of the path (after a drive or a network prefix); an existing
 * one, or error 183, counts as made.  A failure sets message 28126 with the path and the path as
 * information 1. */
BOOL bTestCreateDirectories(const WCHAR *pszPath, CXError *pError);
/* The same report for a path refused before anything is made: the system error given (with its
 * text), message 28126 with the path and the path as information 1. */
void TestReportDirectoryRefused(CXError *pError, const WCHAR *pszPath, DWORD dwSystemError);

/* The machine's function table, from the bound machine; null while it is not bound. */
IXVmFunctionTable *GetVmFunctionTable();
/* Push and call through the table; VMFUNC_NOT_BOUND (9) while the machine is not bound. */
int nVmPushValue(const STVmValue *pValue);
int nVmCallFunction(int nFamily, int nNumber, int nArguments, int nMode);

#endif /* KP_TESTRUNNER_TESTSUPPORTBUILDS_H */
