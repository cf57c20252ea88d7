/*
 * What the automated-test component and the virtual machine hand each other beyond the
 * component protocol: the machine's function table (push a value, call a language function),
 * the handlers of the component's information record and the object they are given, the
 * position query of a Zezad context, and the base interface of framework objects.  Both sides
 * include this header; none of these interfaces has a virtual destructor.
 *
 * The function table is reached through EXECUTION_GET_SERVICE with VMSERVICE_FUNCTION_TABLE:
 * the machine answers the interface, or 0 when it offers none.
 */
#ifndef KP_VMTESTRUNNER_H
#define KP_VMTESTRUNNER_H

#include "vmapi.h"
#include "vmvalue.h"

enum : int {
    VMSERVICE_FUNCTION_TABLE = 21,
    /* What every function-table call answers while the machine is not bound. */
    VMFUNC_NOT_BOUND = 9,
};

/* The machine's function table: arguments are pushed, then a language function (family and
 * number, "1.29" is family 1, number 29) is called with that many arguments in a mode.  Each
 * answers 0 on success, else the machine's error code. */
class IXVmFunctionTable {
public:
    virtual int PushValue(const STVmValue *pValue) = 0;                        /* slot 0 */
    virtual int CallFunction(int nFamily, int nNumber, int nArguments, int nMode) = 0; /* slot 1 */

protected:
    ~IXVmFunctionTable() = default;
};

/* The object the machine gives an information-record handler: "RET" forwards to its ninth
 * operation, "ESC" to its tenth, "init" ends on its second. */
class IXRecordHandlerObject {
public:
    virtual INT_PTR Op1(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op2(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op3(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op4(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op5(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op6(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op7(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op8(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op9(INT_PTR a, INT_PTR b, INT_PTR c) = 0;
    virtual INT_PTR Op10(INT_PTR a, INT_PTR b, INT_PTR c) = 0;

protected:
    ~IXRecordHandlerObject() = default;
};

/* A handler word of the information record. */
typedef INT_PTR (*PFN_RECORD_HANDLER)(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c);

/* Position kinds and items of the Zezad context's position query. */
enum : int {
    ZPOS_KIND_CURRENT = 13,
    ZPOS_KIND_ALTERNATE = 18,
    ZPOS_ITEM_LABEL = 1,        /* const WCHAR *, or 0 */
    ZPOS_ITEM_LINE = 3,         /* number */
    ZPOS_ITEM_OBJECT_NAME = 4,  /* const WCHAR *, or 0 */
    ZPOS_ITEM_FILE_ID = 5,      /* number */
    ZPOS_ITEM_BLOCK_ID = 6,     /* number */
    ZPOS_ITEM_OBJECT_ID = 7,    /* const uint64_t *, or 0 */
};

/* The Zezad context as the results writer meets it: so far only its position query. */
class IXZezadContext {
public:
    virtual INT_PTR QueryPosition(int nKind, int nItem) = 0; /* slot 0 */

protected:
    ~IXZezadContext() = default;
};

/* The base of the framework objects the factory makes: six operations, then the release. */
class IXFrameworkObject {
public:
    virtual INT_PTR Slot0() = 0;
    virtual INT_PTR Slot1() = 0;
    virtual INT_PTR Slot2() = 0;
    virtual INT_PTR Slot3() = 0;
    virtual INT_PTR Slot4() = 0;
    virtual INT_PTR Slot5() = 0;
    virtual int Release() = 0; /* slot 6: the object ends with its last reference */

protected:
    ~IXFrameworkObject() = default;
};

/* "GestionnaireXML": class 10 of module 4, asked for with interface version 7. */
enum : DWORD {
    XMLMANAGER_CLASS = 10,
    XMLMANAGER_MODULE = 4,
    XMLMANAGER_VERSION = 7,
};
#define XMLMANAGER_NAME u"GestionnaireXML"

#endif /* KP_VMTESTRUNNER_H */
