/*
 * CXBarcodeContent: what a decoded QR text stands for.  Parse recognises an e-mail address, a
 * telephone number, a message, a contact card, a position, a link, a market search or a Wi-Fi
 * network by its prefix, and gives the content kind and a typed value; for messages and
 * contact cards it also fills members of framework objects through the machine's call
 * interface (vmcall.h, slots 150 to 152).
 *
 * Prefixes are matched through the machine's text service (locale 1024, case and marks
 * ignored) after the leading blanks of both texts, a prefix's trailing blanks not counting.
 * Without the call interface contact cards and positions are plain text.
 */
#ifndef KP_BARCODE_CONTENT_H
#define KP_BARCODE_CONTENT_H

#include "VmValue.h"
#include "vmcall.h"

#include <string>

enum : int {
    CONTENT_TEXT = 1,
    CONTENT_TELEPHONE = 2,
    CONTENT_MESSAGE = 3,
    CONTENT_EMAIL = 4,
    CONTENT_CONTACT = 5,
    CONTENT_POSITION = 6,
    CONTENT_LINK = 7,
    CONTENT_MARKET = 8,
    CONTENT_WIFI = 9,
};

class CXBarcodeContent {
public:
    /* The kind and value of a decoded text; answers 1. */
    static int Parse(const WCHAR *pszText, CXVmValue *pContent, int *pnKind, IXVmCall *pCall);
    /* A text value (type 16, the null and 0x400 flags clear); 0 on success. */
    static int SetTextValue(CXVmValue *pValue, const std::u16string &text);
};

#endif /* KP_BARCODE_CONTENT_H */
