/*
 * CXError::ComposeMessage, this library's own piece of the error object: the full text of an
 * error, section by section, as the bar-code component shows it when the painter or a font
 * cannot be made.
 *
 * Sections, in this order, each selected by its mask bit: origin (0x002), message (0x080),
 * error number (0x008), state (0x004), user word (0x010), system code (0x020), system text
 * (0x040), module name with the component number (0x001), definition word (0x400), details
 * (0x100), information items (0x200), sub-errors (0x800).  The error's fields behind each:
 *   origin       location text, detail and its two numbers (SetLocation); annotation text and
 *                its byte (SetAnnotation) as the position
 *   0x001        module name and component number
 *   0x010        the user word; 0x400 the definition word
 * Lines end with CR LF; a section that follows written text starts after an empty line.  Bit 31
 * drops the lines that only say a field is empty; bit 30 writes the message without heading.
 *
 * The errors this component raises, and what composing each shows (the error table of
 * BarcodeGlue.cpp gives message, definition word and state; the sections name the module
 * "kp180barc.dll" and component 40 in the 0x001 line):
 *   error  message  state         raised by
 *   22     28321    system error  a font the painter refuses (bar texts, EAN/UPC digits);
 *                                 composed under 0x400000E0 into the object's last error
 *   23     28995    system error  no raiser in this library; definition word 23 (0x400 line)
 *   32     6717     error         a language function this build does not offer (its name)
 *   33     6885     error         a value that is no "CodeBarres" value (FillProperties,
 *                                 the language functions)
 *   34-43  6886-6890 error        QR reader codes -1 to -10 (34 - 1 - code); 38 to 43 all 6890
 *   44     6890     error         any other QR reader code
 *   45-49  6914-6918 error        QR version, contrast, not found, format, checksum
 *   50     7053     error         a check character that cannot be computed
 *   51     7054     system error  a check text asked of a two-dimensional type (the type)
 * The painter's failure is composed under 0x80000FFF from the factory's own error object, not
 * one of these.  ErrorComposeTest pins each row's text under both masks.
 */
#include "Error.h"

#include "BarcodeGlue.h"
#include "MessageText.h"
#include "WideBuffer.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum : DWORD {
    MSG_TEXT_AND_VALUE = 28842,
    MSG_NO_TEXT = 28843,
    MSG_ORIGIN = 28844,
    MSG_MODULE = 28845,
    MSG_POSITION = 28846,
    MSG_STATE_CLEAR = 28847,
    MSG_STATE_ERROR = 28848,
    MSG_STATE_SYSTEM = 28849,
    MSG_STATE_OTHER = 28850,
    MSG_ERROR_NUMBER = 28851,
    MSG_USER_WORD = 28852,
    MSG_SYSTEM_CODE = 28853,
    MSG_NO_SYSTEM_CODE = 28854,
    MSG_SYSTEM_TEXT = 28855,
    MSG_NO_SYSTEM_TEXT = 28856,
    MSG_MESSAGE = 28857,
    MSG_NO_MESSAGE = 28858,
    MSG_DETAILS = 28859,
    MSG_NO_DETAILS = 28860,
    MSG_INFO = 28861,
    MSG_NO_INFO = 28862,
    MSG_DEFINITION_WORD = 28863,
    MSG_NO_DEFINITION_WORD = 28864,
    MSG_SUB_ERROR = 28865,
    MSG_MODULE_NO_VERSION = 25770,
    MSG_STATE_WARNING = 25311,
};

enum : DWORD {
    SECTION_TEXT_VALUE = 0x001,
    SECTION_ORIGIN = 0x002,
    SECTION_STATE = 0x004,
    SECTION_NUMBER = 0x008,
    SECTION_USER_WORD = 0x010,
    SECTION_SYSTEM_CODE = 0x020,
    SECTION_SYSTEM_TEXT = 0x040,
    SECTION_MESSAGE = 0x080,
    SECTION_DETAILS = 0x100,
    SECTION_INFO = 0x200,
    SECTION_DEFINITION_WORD = 0x400,
    SECTION_SUB_ERRORS = 0x800,
    MASK_NO_HEADING = 0x40000000,
    MASK_DROP_EMPTY = 0x80000000,
};

std::u16string Num(int64_t n)
{
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

/* A component message with text inserts, as one text (empty when the message is unknown). */
std::u16string Message(DWORD dwId, const std::u16string &a = u"", const std::u16string &b = u"",
                       const std::u16string &c = u"", const std::u16string &d = u"")
{
    CXWideBuffer text;
    bFormatMessageById(&gstComponentDesc, dwId, &text, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    return text.Text();
}

class CXComposer {
public:
    CXComposer(const CXError &error, DWORD dwMask) : m_e(error), m_dwMask(dwMask) {}

    std::u16string Compose()
    {
        static const DWORD kaOrder[] = {SECTION_ORIGIN,      SECTION_MESSAGE,     SECTION_NUMBER,
                                        SECTION_STATE,       SECTION_USER_WORD,   SECTION_SYSTEM_CODE,
                                        SECTION_SYSTEM_TEXT, SECTION_TEXT_VALUE,  SECTION_DEFINITION_WORD,
                                        SECTION_DETAILS,     SECTION_INFO,        SECTION_SUB_ERRORS};
        for (DWORD dwSection : kaOrder) {
            if (!(m_dwMask & dwSection))
                continue;
            std::vector<std::u16string> lines;
            Section(dwSection, &lines);
            if (lines.empty())
                continue;
            if (!m_out.empty())
                m_out += u"\r\n";
            for (const std::u16string &line : lines)
                m_out += line + u"\r\n";
        }
        return m_out;
    }

private:
    bool bDropEmpty() const { return (m_dwMask & MASK_DROP_EMPTY) != 0; }

    /* A line that only says that a field is empty. */
    void Empty(std::vector<std::u16string> *pLines, DWORD dwId) const
    {
        if (!bDropEmpty())
            pLines->push_back(Message(dwId));
    }

    void Section(DWORD dwSection, std::vector<std::u16string> *p)
    {
        const CXError &e = m_e;
        switch (dwSection) {
        case SECTION_ORIGIN: {
            const std::u16string location = e.GetLocationText(), position = e.GetAnnotationText();
            if (location.empty() && position.empty())
                return;
            p->push_back(Message(MSG_ORIGIN));
            if (!location.empty()) {
                const std::u16string detail = e.GetLocationDetail();
                if (e.GetLocationNumber1() == 0xFFFF)
                    p->push_back(Message(MSG_MODULE_NO_VERSION, location, detail, Num(e.GetLocationNumber2())));
                else
                    p->push_back(Message(MSG_MODULE, location, detail.empty() ? u"" : u" (" + detail + u")",
                                         Num(e.GetLocationNumber1()), Num(e.GetLocationNumber2())));
            }
            if (!position.empty())
                p->push_back(Message(MSG_POSITION, position, Num(e.GetAnnotationFlag())));
            return;
        }
        case SECTION_MESSAGE:
            if (!e.bHasMessage() || !*e.GetMessageText()) {
                Empty(p, MSG_NO_MESSAGE);
                return;
            }
            if (!(m_dwMask & MASK_NO_HEADING))
                p->push_back(Message(MSG_MESSAGE));
            p->push_back(e.GetMessageText());
            return;
        case SECTION_NUMBER:
            p->push_back(Message(MSG_ERROR_NUMBER, Num(e.GetErrorId())));
            return;
        case SECTION_STATE: {
            const DWORD s = e.GetState();
            if (s == 1)
                p->push_back(Message(MSG_STATE_CLEAR));
            else if (s == 2)
                p->push_back(Message(MSG_STATE_ERROR));
            else if (s == 3 || s == 0x40000004 || s == 0x40000008)
                p->push_back(Message(MSG_STATE_SYSTEM));
            else if ((s >= 0x10001 && s <= 0x10004) || s == 0x20001)
                p->push_back(Message(MSG_STATE_WARNING));
            else
                p->push_back(Message(MSG_STATE_OTHER, Num(s)));
            return;
        }
        case SECTION_USER_WORD:
            if (e.GetUserWord() != 0 || !bDropEmpty())
                p->push_back(Message(MSG_USER_WORD, Num(e.GetUserWord())));
            return;
        case SECTION_SYSTEM_CODE:
            if (e.GetSystemCode() != 0)
                p->push_back(Message(MSG_SYSTEM_CODE, Num(e.GetSystemCode())));
            else
                Empty(p, MSG_NO_SYSTEM_CODE);
            return;
        case SECTION_SYSTEM_TEXT:
            if (*e.GetSystemText()) {
                p->push_back(Message(MSG_SYSTEM_TEXT));
                p->push_back(e.GetSystemText());
            } else {
                Empty(p, MSG_NO_SYSTEM_TEXT);
            }
            return;
        case SECTION_TEXT_VALUE:
            if (*e.GetModuleName())
                p->push_back(Message(MSG_TEXT_AND_VALUE, e.GetModuleName(), Num(e.GetComponentNumber())));
            else
                Empty(p, MSG_NO_TEXT);
            return;
        case SECTION_DEFINITION_WORD:
            if (e.GetDefinitionWord() != 0)
                p->push_back(Message(MSG_DEFINITION_WORD, Num(e.GetDefinitionWord())));
            else
                Empty(p, MSG_NO_DEFINITION_WORD);
            return;
        case SECTION_DETAILS:
            if (*e.GetDetailsText()) {
                p->push_back(Message(MSG_DETAILS));
                p->push_back(e.GetDetailsText());
            } else {
                Empty(p, MSG_NO_DETAILS);
            }
            return;
        case SECTION_INFO:
            InfoSection(p);
            return;
        case SECTION_SUB_ERRORS:
            SubErrors(p);
            return;
        default:
            return;
        }
    }

    void InfoSection(std::vector<std::u16string> *p)
    {
        std::vector<std::u16string> items;
        for (int i = 0; i < m_e.GetInfoCount(); ++i) {
            DWORD dwId = 0;
            UINT_PTR aValue[2] = {0, 0}; /* 64-bit items fill two words */
            m_e.GetInfoAt(i, &dwId, aValue);
            WCHAR *psz = nullptr;
            const UINT_PTR value = (dwId == EIT_RECNUM || dwId == EIT_HLOCKTIME) ? UINT_PTR(aValue) : aValue[0];
            FormatErrorInfo(dwId, value, &psz, FALSE);
            if (psz && *psz)
                items.push_back(psz);
            free(psz);
        }
        if (items.empty()) {
            Empty(p, MSG_NO_INFO);
            return;
        }
        p->push_back(Message(MSG_INFO));
        p->insert(p->end(), items.begin(), items.end());
    }

    /* Each sub-error framed by its numbered heading; the lines go out as one block. */
    void SubErrors(std::vector<std::u16string> *p)
    {
        std::u16string block;
        for (int i = 0; i < m_e.GetMessageLineCount(); ++i) {
            const CXError *pSub = m_e.GetMessageLine(i);
            if (!pSub)
                continue;
            block += u"\r\n----- " + Message(MSG_SUB_ERROR, Num(i + 1)) + u" -----\r\n\r\n";
            block += CXComposer(*pSub, m_dwMask).Compose() + u"\r\n";
        }
        if (block.empty())
            return;
        /* The block carries its own line ends: strip the last one, Compose adds it back. */
        block.resize(block.size() - 2);
        p->push_back(block);
    }

    const CXError &m_e;
    DWORD m_dwMask;
    std::u16string m_out;
};

} // namespace

void CXError::ComposeMessage(CXWideBuffer *pText, DWORD dwMask) const
{
    if (!pText)
        return;
    try {
        const std::u16string text = CXComposer(*this, dwMask).Compose();
        pText->Append(text.c_str());
    } catch (...) {
        /* Out of memory: the text stays as it was. */
    }
}
