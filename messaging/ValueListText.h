/*
 * The text of item i of a list of the machine's values, copied into a shared string through
 * slot 1, 2 or 4 of the machine's service 15 (IXValueListService in vmmessaging.h).  An index
 * past the list releases the string.  Nothing in the messaging component calls them yet.
 */
#ifndef KP_MESSAGING_VALUELISTTEXT_H
#define KP_MESSAGING_VALUELISTTEXT_H

#include "SharedString.h"
#include "vmmessaging.h"

/* Each answers 1 when the service wrote the text, 0 otherwise. */
int bValueListText1(const STVmValue *pItems, int nCount, int i, CXSharedString &s);
int bValueListText2(const STVmValue *pItems, int nCount, int i, CXSharedString &s);
int bValueListText4(const STVmValue *pItems, int nCount, int i, CXSharedString &s);

#endif /* KP_MESSAGING_VALUELISTTEXT_H */
