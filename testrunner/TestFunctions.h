/*
 * The language functions of the automated-test component: the function table the machine reads
 * through InfoComposante (selector 33, 21 rows; 34 answers the count), the 15 handler rows
 * behind it, and the handlers themselves, plus the two text services they and the data set
 * share: the text that stands for a value in the results, and the comparison of version texts.
 *
 *   rows 1-10   handler rows 0-9           rows 11-19  handler rows 4, 7, 8, 3, 2, 9, 6, 5, 0
 *   row 20      handler row 10 (variable)  row 21      handler rows 11-14 (four overloads)
 *
 * Handlers report through the call's error and answer 0; the machine decides what the program
 * sees.  Without a runner they do nothing; without a results file they write nothing (answers
 * and expected elements are still queued).
 */
#ifndef KP_TESTRUNNER_TESTFUNCTIONS_H
#define KP_TESTRUNNER_TESTFUNCTIONS_H

#include "VmValue.h"
#include "WideBuffer.h"
#include "vmtestfunctions.h"

class CXError;

enum : DWORD {
    TEST_FUNCTION_COUNT = 21,
    TEST_HANDLER_ROWS = 15,
    ERR_TEST_ROW_OUTSIDE_START = 540004,
    TEST_ROW_OUTSIDE_START_ARGUMENT = 0x84000,
    ERR_TEST_NO_ROW = 540006,
    MSG_TEST_ENDED = 5117,
    MSG_TEST_STOPPED = 5184,
    MSG_PARAMETER_DIFFERS = 5339,
    MSG_CONDITION_FALSE = 5341,
    MSG_RESOLVER_FIRST = 5932,
    MSG_RESOLVER_OTHER = 5933,
    MSG_NAME_EOT = 25206,
    MSG_NAME_ESC = 25208,
    MSG_FALSE = 25209,
    MSG_NAME_CRLF = 25220,
    MSG_NAME_TAB = 25221,
    MSG_TRUE = 25223,
    RESULT_ALTERNATE_POSITION = 0x40000000u,
};

const STElementRow *pTestFunctionTable();
const STHandlerRow *pTestHandlerRows();

/* The text of a value in the results: 1, or 0 (and no text) when it has none. */
int ValueToResultText(CXVmValue *pValue, CXWideBuffer &text);

/* Compares two version texts piece by piece (digit runs as numbers): the sign of A - B. */
int CompareVersions(const WCHAR *pszA, int cchA, const WCHAR *pszB, int cchB);

/* The call's error gets the component's error. */
void SetCallError(IXLanguageCall *pCall, const CXError &error);

#endif /* KP_TESTRUNNER_TESTFUNCTIONS_H */
