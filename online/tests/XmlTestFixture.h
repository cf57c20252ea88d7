/*
 * The element model's tests run on the stand-in machine's real XML manager: a fixture that
 * parses documents through the component's own XmlParseText, reads the manager's log and checks
 * after every test that the manager was shut down and nothing of it is left alive.
 */
#ifndef KP_ONLINE_TESTS_XMLTESTFIXTURE_H
#define KP_ONLINE_TESTS_XMLTESTFIXTURE_H

#include "FrameworkXml.h"
#include "VmFixture.h"
#include "kpvmxml.h"

#include <string>
#include <vector>

class XmlFixture : public VmFixture {
public:
    static KpVmXmlControl &Xml()
    {
        static KpVmXmlControl s_xml;
        static bool s_bound = s_xml.BindXml(Vm().hVM);
        (void)s_bound;
        return s_xml;
    }

    static std::vector<STVmXmlCall> XmlLog()
    {
        std::vector<STVmXmlCall> calls(size_t(Xml().GetXmlLog(nullptr, 0)));
        calls.resize(size_t(Xml().GetXmlLog(calls.data(), int(calls.size()))));
        return calls;
    }

    /* The node operations logged since the last ClearLogs, as "slot name=text" lines. */
    static std::vector<std::string> NodeWrites()
    {
        std::vector<std::string> lines;
        for (const STVmXmlCall &call : XmlLog())
            if (call.nObject == VMXML_NODE && call.nSlot != 36)
                lines.push_back(std::to_string(call.nSlot) + " " + call.szName + "=" + call.szText);
        return lines;
    }

protected:
    void SetUp() override
    {
        VmFixture::SetUp();
        ASSERT_NE(Xml().LiveXmlObjects, nullptr);
    }
    void TearDown() override
    {
        ShutdownXmlManager();
        EXPECT_EQ(Xml().LiveXmlObjects(), 0);
        VmFixture::TearDown();
    }
};

/* UTF-16 from ASCII or UTF-8 test text. */
inline std::u16string U16(const std::string &utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
            ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (ch >= 0x10000) {
            out += char16_t(0xD800 + ((ch - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            out += char16_t(ch);
        }
    }
    return out;
}

inline std::string Narrow(const WCHAR *psz)
{
    std::string out;
    for (; psz && *psz; ++psz)
        out += *psz < 0x80 ? char(*psz) : '?';
    return out;
}

/* The element's text as GetText gives it ("<failed>" when it fails). */
inline std::string TextOf(IXXmlElement *pElement)
{
    CXSharedString text;
    CXError error(&gstComponentDesc);
    return pElement && pElement->GetText(&text, &error) ? Narrow(text.pszText()) : "<failed>";
}

/* The 8-bit text of a shared string. */
inline std::string Bytes(const CXSharedString &text)
{
    return text.pbGet() ? std::string(reinterpret_cast<const char *>(text.pbGet()), text.cbLength()) : std::string();
}

#endif /* KP_ONLINE_TESTS_XMLTESTFIXTURE_H */
