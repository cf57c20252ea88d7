/*
 * FormatMessageW: message templates with positional inserts.
 *
 * A template holds inserts %1 to %99, each a text unless a printf conversion follows between
 * exclamation marks (%2!d!, %3!08X!, %1!*.*s! whose width and precision come from the inserts
 * %1 and %2 and whose text is %3), and the escapes %0 (end of text, no line break), %n (CR LF),
 * %r (CR), %t (tab), %% and the literal %., %!, %space.
 *
 * The arguments come as an array of pointer-sized slots (FORMAT_MESSAGE_ARGUMENT_ARRAY) or as a
 * va_list.  A va_list cannot be indexed, so the template is scanned first to learn the type of
 * every insert (integer of 32 or 64 bits, double, pointer), and the arguments are then read in
 * order, each with its own type, from a copy of the caller's list.  Either way the inserts are
 * finally formatted from one array of slots by the printf engine (PrintfCore.h).
 *
 * Failures answer 0 with the last error: 317 when the system has no text for the code, 87 for a
 * template that needs arguments none were given for, that asks %n, that holds more than one
 * conversion between the marks, or that uses a va_list insert as two kinds; 122 when the
 * caller's buffer is too small; 8 when memory runs out or the message would pass the printf
 * engine's ceiling (kpprintfconv.h).
 */
#include "PrintfCore.h"
#include "SystemMessages.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kMaxInsert = 99;

enum class EXSlotKind { Unknown, Int32, Int64, Double, Pointer };

/* Arguments already laid out in slots; an insert's conversion reads from its own slot on. */
class CXSlotArgs final : public kp::IXPrintfArgs {
public:
    CXSlotArgs(const std::vector<uint64_t> &slots, size_t iFirst) : m_slots(slots), m_i(iFirst) {}
    int32_t Int32() override { return static_cast<int32_t>(Next()); }
    int64_t Int64() override { return static_cast<int64_t>(Next()); }
    double Double() override
    {
        uint64_t u = Next();
        double d;
        memcpy(&d, &u, sizeof(d));
        return d;
    }
    const void *Pointer() override { return reinterpret_cast<const void *>(static_cast<uintptr_t>(Next())); }
private:
    uint64_t Next() { return m_i < m_slots.size() ? m_slots[m_i++] : 0; }
    const std::vector<uint64_t> &m_slots;
    size_t m_i;
};

/* One insert of the template: its number, and its conversion (empty: a plain text). */
struct STInsert {
    int nNumber = 0;
    std::u16string strConversion;
};

/* Reads "%<digits>[!fmt!]" at p (p on the first digit); false for an unterminated "!fmt". */
bool ReadInsert(const char16_t *&p, STInsert &insert)
{
    int n = *p++ - u'0';
    if (*p >= u'0' && *p <= u'9')
        n = n * 10 + (*p++ - u'0');
    insert.nNumber = n;
    insert.strConversion.clear();
    if (*p != u'!')
        return true;
    const char16_t *pEnd = p + 1;
    while (*pEnd != 0 && *pEnd != u'!')
        ++pEnd;
    if (*pEnd == 0)
        return false;
    insert.strConversion.assign(p + 1, pEnd);
    p = pEnd + 1;
    return true;
}

/* The slot kinds one conversion reads, starting at its insert's slot: its '*' values, then the
 * value itself, read with the printf engine's own grammar.  The conversion between the
 * exclamation marks must be exactly one conversion: text after it would make the engine take
 * slots the scan never typed.  %n (writing through an insert) is refused.  0 or the error. */
DWORD ConversionKinds(const std::u16string &strConversion, std::vector<EXSlotKind> &kinds)
{
    kinds.clear();
    if (strConversion.empty()) {
        kinds.push_back(EXSlotKind::Pointer);
        return 0;
    }
    kp::STPrintfDirective directive;
    const char16_t *pEnd = kp::ParsePrintfDirective(strConversion.c_str(), directive);
    if (directive.uLetter == 0 || pEnd != strConversion.c_str() + strConversion.size())
        return ERROR_INVALID_PARAMETER;
    if (directive.fStarWidth)
        kinds.push_back(EXSlotKind::Int32);
    if (directive.fStarPrecision)
        kinds.push_back(EXSlotKind::Int32);
    switch (kp::PrintfArgOf(directive)) {
    case kp::EPrintfArg::Int32:
        kinds.push_back(EXSlotKind::Int32);
        break;
    case kp::EPrintfArg::Int64:
        kinds.push_back(EXSlotKind::Int64);
        break;
    case kp::EPrintfArg::Double:
        kinds.push_back(EXSlotKind::Double);
        break;
    case kp::EPrintfArg::Pointer:
    case kp::EPrintfArg::Text:
        kinds.push_back(EXSlotKind::Pointer);
        break;
    case kp::EPrintfArg::Refused:
        return ERROR_INVALID_PARAMETER;
    case kp::EPrintfArg::None:
        break;
    }
    return 0;
}

/* Learns the kind of every slot the template uses; 0, or the error for a malformed insert.
 * With fOneKind (the arguments come from a va_list, each read once with its own type), an
 * insert used as two kinds is an error too: read as a 32-bit integer and then used as a text,
 * it would be dereferenced cut. */
DWORD ScanKinds(const char16_t *pszTemplate, bool fOneKind, std::vector<EXSlotKind> &slotKinds)
{
    std::vector<EXSlotKind> kinds;
    STInsert insert;
    for (const char16_t *p = pszTemplate; *p != 0;) {
        if (*p++ != u'%')
            continue;
        if (*p < u'1' || *p > u'9') {
            if (*p != 0)
                ++p;
            continue;
        }
        if (!ReadInsert(p, insert))
            return ERROR_INVALID_PARAMETER;
        DWORD dwError = ConversionKinds(insert.strConversion, kinds);
        if (dwError != 0)
            return dwError;
        size_t iSlot = static_cast<size_t>(insert.nNumber - 1);
        if (slotKinds.size() < iSlot + kinds.size())
            slotKinds.resize(iSlot + kinds.size(), EXSlotKind::Unknown);
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (slotKinds[iSlot + i] == EXSlotKind::Unknown)
                slotKinds[iSlot + i] = kinds[i];
            else if (fOneKind && slotKinds[iSlot + i] != kinds[i])
                return ERROR_INVALID_PARAMETER;
        }
    }
    return 0;
}

/* Reads the slots from a copy of the caller's list, each with the type the template gives it
 * (a slot no insert uses is one pointer-sized argument). */
void ReadVaSlots(va_list *pArguments, const std::vector<EXSlotKind> &slotKinds, std::vector<uint64_t> &slots)
{
    va_list ap;
    va_copy(ap, *pArguments);
    slots.resize(slotKinds.size());
    for (size_t i = 0; i < slotKinds.size(); ++i) {
        switch (slotKinds[i]) {
        case EXSlotKind::Int32:
            slots[i] = static_cast<uint64_t>(static_cast<int64_t>(va_arg(ap, int32_t)));
            break;
        case EXSlotKind::Int64:
            slots[i] = static_cast<uint64_t>(va_arg(ap, int64_t));
            break;
        case EXSlotKind::Double: {
            double d = va_arg(ap, double);
            memcpy(&slots[i], &d, sizeof(d));
            break;
        }
        default:
            slots[i] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(va_arg(ap, void *)));
            break;
        }
    }
    va_end(ap);
}

/* Formats one insert through the printf engine; false when memory runs out or the message
 * would pass the engine's ceiling. */
bool AppendInsert(std::u16string &out, const STInsert &insert, const std::vector<uint64_t> &slots)
{
    std::u16string strFormat = u"%";
    strFormat += insert.strConversion.empty() ? u"s" : insert.strConversion;
    CXSlotArgs args(slots, static_cast<size_t>(insert.nNumber - 1));
    kp::STPrintfSink<char16_t> measure;
    measure.cLimit = out.size() < kp::kPrintfMaxLength ? kp::kPrintfMaxLength - out.size() : 0;
    if (!kp::FormatCore(measure, strFormat.c_str(), args))
        return false;
    size_t iStart = out.size();
    out.resize(iStart + measure.cLength + 1);
    kp::STPrintfSink<char16_t> sink;
    sink.pBuffer = &out[iStart];
    sink.cCapacity = measure.cLength + 1;
    CXSlotArgs args2(slots, static_cast<size_t>(insert.nNumber - 1));
    if (!kp::FormatCore(sink, strFormat.c_str(), args2))
        return false;
    out.resize(iStart + sink.cLength);
    return true;
}

/* Line breaks of the template: kept as they are (width 0), or turned into blanks when the
 * caller asks for no line breaks but the hard ones (width 0xFF). */
void AppendPlain(std::u16string &out, const char16_t *&p, DWORD dwWidth)
{
    if (dwWidth == FORMAT_MESSAGE_MAX_WIDTH_MASK && (*p == u'\r' || *p == u'\n')) {
        if (p[0] == u'\r' && p[1] == u'\n')
            ++p;
        ++p;
        out += u' ';
        return;
    }
    out += *p++;
}

/* Builds the message; 0 on success, else the error code. */
DWORD Expand(const char16_t *pszTemplate, DWORD dwFlags, va_list *pArguments, std::u16string &out)
{
    const bool fIgnore = (dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
    const DWORD dwWidth = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    std::vector<uint64_t> slots;
    if (!fIgnore) {
        std::vector<EXSlotKind> slotKinds;
        DWORD dwError = ScanKinds(pszTemplate, (dwFlags & FORMAT_MESSAGE_ARGUMENT_ARRAY) == 0, slotKinds);
        if (dwError != 0)
            return dwError;
        if (!slotKinds.empty() && !pArguments)
            return ERROR_INVALID_PARAMETER;
        if (dwFlags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
            const DWORD_PTR *pSlots = reinterpret_cast<const DWORD_PTR *>(pArguments);
            slots.assign(pSlots, pSlots + slotKinds.size());
        } else if (!slotKinds.empty()) {
            ReadVaSlots(pArguments, slotKinds, slots);
        }
    }

    STInsert insert;
    for (const char16_t *p = pszTemplate; *p != 0;) {
        if (*p != u'%') {
            AppendPlain(out, p, dwWidth);
            continue;
        }
        const char16_t *pPercent = p++;
        if (*p >= u'1' && *p <= u'9') {
            if (!ReadInsert(p, insert))
                return ERROR_INVALID_PARAMETER;
            if (fIgnore)
                out.append(pPercent, p);
            else if (!AppendInsert(out, insert, slots))
                return ERROR_NOT_ENOUGH_MEMORY;
            continue;
        }
        switch (*p) {
        case 0:
            return 0; /* a lone '%' at the end is dropped */
        case u'0':
            return 0;
        case u'n':
            out += u"\r\n";
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        default:
            out += *p; /* %%, %., %!, %space and any other character stand for themselves */
            break;
        }
        ++p;
    }
    return 0;
}

const char16_t *FindTemplate(DWORD dwFlags, LPCVOID pSource, DWORD dwMessageId)
{
    if (dwFlags & FORMAT_MESSAGE_FROM_STRING)
        return static_cast<const char16_t *>(pSource);
    if (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)
        return KpLookupSystemMessage(dwMessageId);
    return nullptr; /* modules carry no message tables here */
}

DWORD Deliver(const std::u16string &text, DWORD dwFlags, LPWSTR pszBuffer, DWORD nSize)
{
    if (!pszBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        size_t cch = text.size() + 1 > nSize ? text.size() + 1 : nSize;
        char16_t *p = static_cast<char16_t *>(LocalAlloc(LMEM_FIXED, cch * sizeof(char16_t)));
        if (!p) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        *reinterpret_cast<LPWSTR *>(pszBuffer) = p;
        return static_cast<DWORD>(text.size());
    }
    if (text.size() + 1 > nSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(pszBuffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(text.size());
}

} // namespace

extern "C" DWORD FormatMessageW(DWORD dwFlags, LPCVOID pSource, DWORD dwMessageId, DWORD dwLanguageId,
                                LPWSTR pszBuffer, DWORD nSize, va_list *pArguments)
{
    if ((dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) && pszBuffer)
        *reinterpret_cast<LPWSTR *>(pszBuffer) = nullptr;
    const char16_t *pszTemplate = FindTemplate(dwFlags, pSource, dwMessageId);
    if (!pszTemplate) {
        SetLastError((dwFlags & FORMAT_MESSAGE_FROM_STRING) ? ERROR_INVALID_PARAMETER : ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    try {
        std::u16string text;
        DWORD dwError = Expand(pszTemplate, dwFlags, pArguments, text);
        if (dwError != 0) {
            SetLastError(dwError);
            return 0;
        }
        return Deliver(text, dwFlags, pszBuffer, nSize);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
