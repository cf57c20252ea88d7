/*
 * Content classification of a decoded text (see BarcodeContent.h).  The tests run in a fixed
 * order and the first that matches decides:
 *
 *   text := "mailto:" address ["?" ...]                        -> e-mail (4)
 *         | "tel:" number ["?" ...]                            -> telephone (2)
 *         | "market://search?q=pname:" package                 -> market search (8)
 *         | ("SMS:" | "MMS:") number ["?" params]              -> message (3)
 *         | "urlto::" link                                     -> link (7)
 *         | "WIFI:" fields                                     -> Wi-Fi network (9)
 *         | "MECARD:" fields          (with the call interface) -> contact card (5)
 *         | "geo:" lat "," long ["," alt]  (with the call interface) -> position (6)
 *         | anything else                                      -> plain text (1)
 *   fields := field {";" field}, ended by the first empty field
 *
 * A message's number starts right after the matched prefix, even when blanks came before it.
 */
#include "BarcodeContent.h"

#include "SharedString.h"
#include "TextCore.h"
#include "VmServices.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using text_t = std::u16string;

enum : DWORD { PREFIX_LOCALE = 1024, PREFIX_FLAGS = 3 };

bool bBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

WCHAR Fold(WCHAR c) { return (c >= u'a' && c <= u'z') ? WCHAR(c - u'a' + u'A') : c; }

bool bSameChar(IXTextService *pService, WCHAR a, WCHAR b)
{
    if (a == b)
        return true;
    if (!pService)
        return Fold(a) == Fold(b);
    return pService->nCompare(PREFIX_LOCALE, PREFIX_FLAGS, &a, 1, &b, 1) == 0;
}

/* Where the text goes on after the prefix, or npos when it does not begin with it. */
size_t nAfterPrefix(const text_t &text, const char16_t *pszPrefix)
{
    text_t prefix(pszPrefix);
    size_t p = 0;
    while (p < prefix.size() && bBlank(prefix[p]))
        ++p;
    size_t end = prefix.size();
    while (end > p && bBlank(prefix[end - 1]))
        --end;
    size_t t = 0;
    while (t < text.size() && bBlank(text[t]))
        ++t;
    IXTextService *pService = GetTextServices();
    for (; p < end; ++p, ++t)
        if (t >= text.size() || !bSameChar(pService, text[t], prefix[p]))
            return text_t::npos;
    return t;
}

text_t UpTo(const text_t &text, size_t from, char16_t cStop)
{
    size_t end = text.find(cStop, from);
    return text.substr(from, end == text_t::npos ? text_t::npos : end - from);
}

/* The fields after a prefix, split at ";", stopping at the first empty one. */
std::vector<text_t> Fields(const text_t &text, size_t from)
{
    std::vector<text_t> fields;
    while (from <= text.size()) {
        size_t end = text.find(u';', from);
        text_t field = text.substr(from, end == text_t::npos ? text_t::npos : end - from);
        if (field.empty())
            break;
        fields.push_back(field);
        if (end == text_t::npos)
            break;
        from = end + 1;
    }
    return fields;
}

/* The value of a field that begins with the tag, or false. */
bool bTagged(const text_t &field, const char16_t *pszTag, text_t *pValue)
{
    size_t at = nAfterPrefix(field, pszTag);
    if (at == text_t::npos)
        return false;
    *pValue = field.substr(at);
    return true;
}

/* The value of a "body" parameter after "?body=" or else "&body=", up to the next "&". */
text_t MessageBody(const text_t &text, size_t from)
{
    size_t at = text.find(u"?body=", from);
    if (at == text_t::npos)
        at = text.find(u"&body=", from);
    if (at == text_t::npos)
        return text_t();
    return UpTo(text, at + 6, u'&');
}

void SetMember(IXVmCall *pCall, int nMember, int nIndex, const text_t &value)
{
    if (pCall)
        pCall->SetTextMember(VMFRAMEWORK_MODULE, nMember, nIndex, value.c_str(), nullptr);
}

/* Members of a contact card: the seven telephone numbers in the order they are met. */
const int kaTelephoneMembers[] = {98, 100, 99, 109, 111, 110, 112};
enum : int {
    MEMBER_SMS_NUMBER = 47, MEMBER_SMS_BODY = 48, MEMBER_LAST_NAME = 86, MEMBER_FIRST_NAME = 87,
    MEMBER_BIRTHDAY = 90, MEMBER_NOTE = 92, MEMBER_ADDRESS = 93, MEMBER_ADDRESS2 = 104, MEMBER_URL = 113,
    MEMBER_EMAIL = 114, MEMBER_EMAIL_COUNT = 115,
};

bool bContactCard(const text_t &text, size_t from, IXVmCall *pCall)
{
    IXVmFrameworkObject *pCard = pCall->NewFrameworkObject(VMFRAMEWORK_MODULE, VMFRAMEWORK_CONTACT_CLASS, nullptr);
    if (!pCard)
        return false;
    int nTelephones = 0, nEmails = 0, nAddresses = 0;
    for (const text_t &field : Fields(text, from)) {
        text_t value;
        if (bTagged(field, u"N:", &value)) {
            size_t comma = value.find(u',');
            SetMember(pCall, MEMBER_LAST_NAME, 0, value.substr(0, comma));
            if (comma != text_t::npos)
                SetMember(pCall, MEMBER_FIRST_NAME, 0, value.substr(comma + 1));
        } else if (bTagged(field, u"EMAIL:", &value)) {
            ++nEmails;
            SetMember(pCall, MEMBER_EMAIL, nEmails, value);
            const std::string count = std::to_string(nEmails);
            SetMember(pCall, MEMBER_EMAIL_COUNT, 0, text_t(count.begin(), count.end()));
        } else if (bTagged(field, u"ADR:", &value)) {
            if (nAddresses < 2)
                SetMember(pCall, nAddresses == 0 ? MEMBER_ADDRESS : MEMBER_ADDRESS2, 0, value);
            ++nAddresses;
        } else if (bTagged(field, u"TEL:", &value)) {
            if (nTelephones < int(sizeof(kaTelephoneMembers) / sizeof(kaTelephoneMembers[0])))
                SetMember(pCall, kaTelephoneMembers[nTelephones], 0, value);
            ++nTelephones;
        } else if (bTagged(field, u"BDAY:", &value)) {
            SetMember(pCall, MEMBER_BIRTHDAY, 0, value);
        } else if (bTagged(field, u"NOTE:", &value)) {
            SetMember(pCall, MEMBER_NOTE, 0, value);
        } else if (bTagged(field, u"URL:", &value)) {
            SetMember(pCall, MEMBER_URL, 0, value);
        }
    }
    /* The machine holds the card with its members; our reference ends here. */
    pCard->Release();
    return true;
}

/* A decimal number in the C form ("48.85"); 0 for a text that is none. */
double dDecimal(const text_t &text)
{
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F)
            break;
        ascii.push_back(char(c));
    }
    return std::strtod(ascii.c_str(), nullptr);
}

bool bPosition(const text_t &text, size_t from, CXVmValue *pContent, IXVmCall *pCall)
{
    CXVmValue position;
    CXVmValue::Init(&position);
    if (!pCall->NewValueOfType(VMFRAMEWORK_POSITION_TYPE, &position, nullptr))
        return false;
    /* Only an object value holds the position: a record of any other type word is no position
     * (whatever its payload is, it is not read as an object), and the test does not match. */
    if ((position.wType & VMTYPE_MASK) != VMTYPE_INTERFACE111)
        return false;
    /* The machine made the record (type word and object); our operations for an object value
     * take the object over with its reference. */
    position.wType = 0;
    CXVmValue::SetType(&position, VMTYPE_INTERFACE111, 1);
    IXVmFrameworkObject *pObject = static_cast<IXVmFrameworkObject *>(position.pvPayloadPointer());
    std::vector<text_t> parts;
    for (size_t at = from;;) {
        size_t comma = text.find(u',', at);
        parts.push_back(text.substr(at, comma == text_t::npos ? text_t::npos : comma - at));
        if (comma == text_t::npos)
            break;
        at = comma + 1;
    }
    static const int kaMembers[] = {VMPOSITION_LATITUDE, VMPOSITION_LONGITUDE, VMPOSITION_ALTITUDE};
    for (size_t i = 0; pObject && i < parts.size() && i < 3; ++i)
        pObject->SetNumber(kaMembers[i], dDecimal(parts[i]));
    CXVmValue::Clear(pContent);
    *static_cast<STVmValue *>(pContent) = position; /* the reference moves with the record */
    return true;
}

int Answer(int *pnKind, int nKind)
{
    if (pnKind)
        *pnKind = nKind;
    return 1;
}

} // namespace

int CXBarcodeContent::SetTextValue(CXVmValue *pValue, const std::u16string &text)
{
    CXSharedString handle;
    int nResult = text.empty() ? 0 : handle.SetText(text.c_str());
    if (nResult != 0)
        return nResult;
    CXVmValue::Clear(pValue);
    CXVmValue::SetType(pValue, VMTYPE_TEXT, 0);
    nResult = pValue->Ops()->SetFromNative(pValue, &handle);
    pValue->wType = WORD(pValue->wType & ~(VMTYPE_NULL | VMTYPE_FLAG400));
    return nResult;
}

int CXBarcodeContent::Parse(const WCHAR *pszText, CXVmValue *pContent, int *pnKind, IXVmCall *pCall)
{
    const text_t text = pszText ? pszText : u"";
    size_t at;
    if ((at = nAfterPrefix(text, u"mailto:")) != text_t::npos) {
        SetTextValue(pContent, UpTo(text, at, u'?'));
        return Answer(pnKind, CONTENT_EMAIL);
    }
    if ((at = nAfterPrefix(text, u"tel:")) != text_t::npos) {
        SetTextValue(pContent, UpTo(text, at, u'?'));
        return Answer(pnKind, CONTENT_TELEPHONE);
    }
    if ((at = nAfterPrefix(text, u"market://search?q=pname:")) != text_t::npos) {
        SetTextValue(pContent, text.substr(at));
        return Answer(pnKind, CONTENT_MARKET);
    }
    if ((at = nAfterPrefix(text, u"SMS:")) != text_t::npos || (at = nAfterPrefix(text, u"MMS:")) != text_t::npos) {
        const text_t number = UpTo(text, at, u'?');
        const text_t body = MessageBody(text, at + number.size());
        SetMember(pCall, MEMBER_SMS_NUMBER, 0, number);
        SetMember(pCall, MEMBER_SMS_BODY, 0, body);
        SetTextValue(pContent, body.empty() ? number : number + u"\r\n" + body);
        return Answer(pnKind, CONTENT_MESSAGE);
    }
    if ((at = nAfterPrefix(text, u"urlto::")) != text_t::npos) {
        SetTextValue(pContent, text.substr(at));
        return Answer(pnKind, CONTENT_LINK);
    }
    if ((at = nAfterPrefix(text, u"WIFI:")) != text_t::npos) {
        text_t name, security, password, value;
        for (const text_t &field : Fields(text, at)) {
            if (bTagged(field, u"T:", &value))
                security = value;
            else if (bTagged(field, u"S:", &value))
                name = value;
            else if (bTagged(field, u"P:", &value))
                password = value;
        }
        SetTextValue(pContent, name + u"\t" + security + u"\t" + password);
        return Answer(pnKind, CONTENT_WIFI);
    }
    if (pCall && (at = nAfterPrefix(text, u"MECARD:")) != text_t::npos && bContactCard(text, at, pCall)) {
        CXVmValue::Clear(pContent);
        CXVmValue::SetType(pContent, VMTYPE_OWNED_TEXT, 0);
        return Answer(pnKind, CONTENT_CONTACT);
    }
    if (pCall && (at = nAfterPrefix(text, u"geo:")) != text_t::npos && bPosition(text, at, pContent, pCall))
        return Answer(pnKind, CONTENT_POSITION);
    SetTextValue(pContent, text);
    return Answer(pnKind, CONTENT_TEXT);
}
