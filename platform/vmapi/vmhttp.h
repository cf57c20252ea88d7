/*
 * The framework "HTTP" object at the virtual-machine boundary: the object the online component
 * sends every request through, and the failure record its error slot answers.  The stand-in
 * machine builds it in its own module kp180com.dll (vm/com/) on libcurl and loads that module
 * the first time the factory is asked for the object.
 *
 * As in vmapi.h, operations stand in their slot order (slot 0 first) and slots that nothing
 * calls keep neutral names so that the later slots stay put.  Texts go in as NUL-terminated
 * UTF-16.  Values come out as STVmValue records holding a new shared string of the machine's
 * string allocator (the type word and the payload, never an operation table); the caller owns
 * the string.
 *
 * The machine does not link the support library, so the object does not hand out a CXError:
 * its error slot answers {state, code, text}, which the caller copies into its own error (the
 * state as state, the text as message, the code as system code).
 */
#ifndef KP_VMHTTP_H
#define KP_VMHTTP_H

#include "vmapi.h"
#include "vmvalue.h"

/* The factory's arguments for the object (IXLibShop::CreateObjectEx); any other version gives
 * null. */
enum : DWORD {
    HTTP_OBJECT_CLASS = 105,
    HTTP_OBJECT_MODULE = 10,
    HTTP_OBJECT_VERSION = 1,
};
#define HTTP_OBJECT_NAME u"HTTP"

/* The module that holds the object, and the entry the factory makes it with. */
#define HTTP_MODULE_PATH u"\\Windows\\kp180com.dll"
#define HTTP_MODULE_NEW_OBJECT "KpCom_NewHttpObject"

/* Parts of an answer (slot 9). */
enum : int {
    HTTP_PART_HEADERS = 1, /* status line and header lines of the final answer, CR LF after each (type 16) */
    HTTP_PART_BODY = 2,    /* the body's bytes (type 28) */
};

/* The state of every failure the object reports. */
enum : DWORD { HTTP_FAILURE_STATE = 2 };

/* Failure codes of the object's own checks; a transfer failure carries libcurl's code (below
 * 100) instead. */
enum : DWORD {
    HTTP_FAIL_BAD_HEADER = 1001,   /* a header line holds a CR or has no name and colon */
    HTTP_FAIL_BAD_URL = 1002,      /* empty, not http or https, or holding control characters */
    HTTP_FAIL_BAD_DATA = 1003,     /* a body record that is neither type 19 nor type 28 */
    HTTP_FAIL_NO_ANSWER = 1004,    /* a part asked for before any answer, or an unknown part */
    HTTP_FAIL_NO_MEMORY = 1005,    /* the machine's allocator refused the value */
    HTTP_FAIL_NOT_AVAILABLE = 1006, /* an operation this object does not offer */
    HTTP_FAIL_SWITCHED = 1007,     /* the tests' failure switch is on */
    HTTP_FAIL_TOO_LARGE = 1008,    /* the answer's body outgrew the object's maximum body size */
};

/* What the error slot answers: all zero and an empty text while no call has failed.  Owned by
 * the object; valid until its next call. */
struct STHttpFailure {
    DWORD dwState;
    DWORD dwCode;
    const WCHAR *pszText;
};

/* A request body as the caller hands it over: a shared string's content (the header in front
 * of it gives the length) and its type word, 19 (8-bit text) or 28 (bytes); four zero bytes
 * follow.  A null content is an empty body. */
struct STHttpBody {
    const void *pContent;
    WORD wType;
    BYTE abZero[4];
};

class IXHttpObject {
public:
    virtual void Slot0() {}
    virtual void Slot1() {}
    virtual void Slot2() {}
    virtual void Slot3() {}
    virtual void Slot4() {}
    virtual void Slot5() {}
    /* slot 6: ends the object and frees it. */
    virtual void Release() = 0;
    /* slot 7: the last failure (never null). */
    virtual const STHttpFailure *GetError() = 0;
    /* slot 8: sends one request and keeps its answer.  With a body, a POST of its bytes under
     * the content type; without, a GET.  The header text holds lines separated by CR LF or LF;
     * the user agent is sent when not empty; the two last texts are not used.  Non-zero when an
     * answer came, whatever its status. */
    virtual int Send(const WCHAR *pszUrl, const WCHAR *pszUserAgent, const WCHAR *pszHeaders,
                     const STHttpBody *pBody, const WCHAR *pszContentType, const WCHAR *pszUnused1,
                     const WCHAR *pszUnused2) = 0;
    /* slot 9: a part of the last answer (HTTP_PART_...) into *pValue; non-zero when read. */
    virtual int GetResultPart(STVmValue *pValue, int nPart) = 0;
    /* slot 10: posts a SOAP 1.1 envelope (bytes of type 19 or 28) under the content type
     * "text/xml; charset=utf-8" with an empty "SOAPAction", by slot 8's rules.  Non-zero for a
     * 2xx answer; 0 with the error set when no answer came, 0 with the error clear for any other
     * status (the answer is kept: its fault can be read). */
    virtual int SoapPost(const WCHAR *pszUrl, const STHttpBody *pBody, const WCHAR *pszUnused) = 0;
    virtual void Slot11() {}
    /* slot 12 (1, 1): the last answer's body as 8-bit text (type 19). */
    virtual int GetSoapAnswer(STVmValue *pValue, int nOne, int nOtherOne) = 0;
    /* slot 13 (n, value, 0): part 1 the faultcode, part 2 the faultstring of the SOAP fault in
     * the last answer, as UTF-16 text (type 16); 0 and an error without a fault. */
    virtual int GetSoapTextPart(int nPart, STVmValue *pText, int nZero) = 0;
protected:
    ~IXHttpObject() = default;
};

/* The module's entry: a new object drawing its values from that allocator. */
typedef IXHttpObject *(*PFN_NEWHTTPOBJECT)(IXStringAllocator *pAllocator);

#endif /* KP_VMHTTP_H */
