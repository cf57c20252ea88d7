/*
 * The automated-test component's answers to InfoComposante and the handlers of its
 * information record (see TestComponentInfo.cpp).
 */
#ifndef KP_TESTRUNNER_TESTCOMPONENTINFO_H
#define KP_TESTRUNNER_TESTCOMPONENTINFO_H

#include "vmtestrunner.h"

enum : int {
    TEST_RECORD_WORDS = 28,
    TEST_RECORD_INIT_WORD = 24, /* "init", its handler in the next word */
};

/* "RET": the object's ninth operation; "ESC": its tenth; "init": pushes the 16-bit -10, calls
 * language function 1.29 with one argument in mode 1, then the object's second operation. */
INT_PTR nTestReturnHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c);
INT_PTR nTestEscapeHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c);
INT_PTR nTestInitHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c);

#endif /* KP_TESTRUNNER_TESTCOMPONENTINFO_H */
