/*
 * The online-services component's objects as the virtual machine calls them, slot by slot.
 * Both sides include this header.
 *
 * IXGglComponentProxy is the component proxy of pQueryProxy(60): the 33 slots every component
 * proxy has (IXMessComponentProxy) and two more.  While slot 22 or 23 runs, the call record it
 * was given is the proxy's current one; slot 34 writes an 8-bit text into that record's text
 * buffer.  The record belongs to the machine and is lent for the call.
 */
#ifndef KP_VMONLINE_H
#define KP_VMONLINE_H

#include "vmhttp.h"
#include "vmmessaging.h"

/* A call record as slots 22 and 23 receive it: four words (the third and fourth are the
 * arguments handed to slots 30 and 31), then the text buffer that slot 34 fills.  The text is
 * always NUL-terminated; cbText is its length without the terminator. */
struct STGglCallRecord {
    INT_PTR aWords[4];
    char *pTextBuffer;
    DWORD cbTextBuffer; /* bytes, terminator included */
    DWORD cbText;
};

class IXGglComponentProxy : public IXMessComponentProxy {
public:
    virtual INT_PTR Slot33() = 0;                                        /* 1 */
    virtual INT_PTR SetCallText(const char *pText, int cbText) = 0;      /* 1 when copied */

protected:
    ~IXGglComponentProxy() = default;
};

/* The framework "HTTP" object that the proxy's slot 28 makes: class 105 of framework module 10,
 * interface version 1.  The proxy only ever releases it (slot 6). */
enum : DWORD {
    GGL_HTTP_CLASS = 105,
    GGL_HTTP_MODULE = 10,
    GGL_HTTP_VERSION = 1,
};

/* The object itself (its slots, and slot 6 that ends it) is declared in vmhttp.h. */
typedef IXHttpObject IXFrameworkHttp;

#endif /* KP_VMONLINE_H */
