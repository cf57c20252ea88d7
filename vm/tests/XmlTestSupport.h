/*
 * Small helpers for the XML manager's tests: the UTF-16 input a parse reads, a sink that keeps
 * what a save writes, UTF-16 shared-string handles as the component hands them to the node
 * operations, and a counted reference that releases through slot 2.
 */
#ifndef KP_VM_TESTS_XMLTESTSUPPORT_H
#define KP_VM_TESTS_XMLTESTSUPPORT_H

#include "vmapi.h"
#include "vmxml.h"

#include <cstring>
#include <string>
#include <vector>

/* UTF-8 to UTF-16 little-endian bytes (the test texts are valid UTF-8). */
inline std::string Utf16Bytes(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len && i + k < utf8.size(); ++k)
            ch = (ch << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        auto unit = [&](uint32_t u) {
            out += char(u & 0xFF);
            out += char(u >> 8);
        };
        if (ch >= 0x10000) {
            unit(0xD800 + ((ch - 0x10000) >> 10));
            unit(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            unit(ch);
        }
    }
    return out;
}

class XmlTestInput final : public IXXmlInput {
public:
    explicit XmlTestInput(std::string bytes, bool bKnownSize = true) : m_bytes(std::move(bytes)), m_bKnownSize(bKnownSize) {}
    void Slot0() override {}
    INT64 GetSize() override { return m_bKnownSize ? INT64(m_bytes.size()) : -1; }
    BOOL Read(void *pv, DWORD cb, DWORD *pcbRead) override
    {
        const size_t n = std::min<size_t>(cb, m_bytes.size() - m_nPos);
        std::memcpy(pv, m_bytes.data() + m_nPos, n);
        m_nPos += n;
        *pcbRead = DWORD(n);
        return TRUE;
    }

private:
    std::string m_bytes;
    bool m_bKnownSize;
    size_t m_nPos = 0;
};

class XmlTestSink final : public IXXmlTextSink {
public:
    int Begin() override { return 1; }
    int Write(const void *pBytes, DWORD cb) override
    {
        text.assign(static_cast<const char *>(pBytes), cb);
        return 1;
    }
    std::string text;
};

/* A UTF-16 shared-string handle over a buffer of its own (the header in front). */
class XmlTestText {
public:
    explicit XmlTestText(const std::string &utf8)
    {
        const std::string units = Utf16Bytes(utf8);
        m_buffer.resize(sizeof(STSharedStringHeader) + units.size() + 2);
        STSharedStringHeader header{0, 1, DWORD(units.size()), DWORD(units.size())};
        std::memcpy(m_buffer.data(), &header, sizeof(header));
        std::memcpy(m_buffer.data() + sizeof(header), units.data(), units.size());
    }
    const void *Handle() const { return m_buffer.data() + sizeof(STSharedStringHeader); }

private:
    std::vector<char> m_buffer;
};

/* Holds one reference and releases it through slot 2. */
template <typename T> class XmlRef {
public:
    XmlRef(T *p = nullptr) : m_p(p) {}
    XmlRef(const XmlRef &) = delete;
    XmlRef &operator=(const XmlRef &) = delete;
    XmlRef(XmlRef &&other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    XmlRef &operator=(XmlRef &&other) noexcept
    {
        if (this != &other) {
            if (m_p)
                m_p->Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    ~XmlRef()
    {
        if (m_p)
            m_p->Release();
    }
    T *operator->() const { return m_p; }
    T *get() const { return m_p; }
    T **out()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T *m_p;
};

inline IXXmlDocument *ParseXml(IXXmlManager *pManager, const std::string &utf8)
{
    XmlTestInput input(Utf16Bytes(utf8));
    return pManager->Parse(&input, 1, nullptr, 0, nullptr);
}

inline std::string SaveXml(IXXmlDocument *pDoc)
{
    XmlTestSink sink;
    return pDoc->Save(&sink, XML_SAVE_RAW, nullptr) ? sink.text : std::string("<save failed>");
}

#endif /* KP_VM_TESTS_XMLTESTSUPPORT_H */
