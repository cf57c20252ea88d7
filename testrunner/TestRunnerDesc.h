/*
 * The automated-test component's descriptor: component number 54, its error table and the
 * lookup of its own packed message block.  Every error the component raises carries it.
 */
#ifndef KP_TESTRUNNER_TESTRUNNERDESC_H
#define KP_TESTRUNNER_TESTRUNNERDESC_H

#include "ComponentDesc.h"
#include "Error.h"

enum : DWORD {
    TEST_COMPONENT_NUMBER = 54,
    TEST_ERROR_ROWS = 10,
    TEST_ELEMENT_BOUND = 44,  /* InfoComposante(2) */
    MSG_DIRECTORY_NOT_CREATED = 28126,
};

extern const STComponentDesc gstComponentDesc;
extern const STErrorDef gstErrorDef[TEST_ERROR_ROWS];

/* The component's entries; the library exports them as one-line forms. */
INT_PTR nTestInfoComposante(unsigned uSelector, int nIndex);
void *pTestQueryProxy(int nId, INT_PTR a, INT_PTR b);

#endif /* KP_TESTRUNNER_TESTRUNNERDESC_H */
