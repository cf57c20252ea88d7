/*
 * The launch report (see LaunchReport.h).  Text form, one line each:
 *
 *   kp180vm-report version=1 pid=<process id>
 *   <call or event> key=value key=value ...
 *
 * Values are bare words (decimal numbers, 0x... numbers, null, hex:<bytes>) or texts in double
 * quotes, UTF-8, with \\ \" \r \n \t, \xHH for other control bytes and \uHHHH for a UTF-16
 * unit that is no character on its own (a lone surrogate).  kpvmreport.h reads it back.
 *
 * The host file is replaced whole through a temporary file and a rename, so a reader in
 * another process never sees half a report.
 */
#include "LaunchReport.h"

#include "Cp1252.h"
#include "kpvmreport.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kHexDigits[] = "0123456789abcdef";

void AppendEscaped(std::string &out, uint32_t cp)
{
    switch (cp) {
    case '\\':
        out += "\\\\";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (cp < 0x20 || cp == 0x7F) {
        out += "\\x";
        out += kHexDigits[cp >> 4];
        out += kHexDigits[cp & 15];
        return;
    }
    if (cp >= 0xD800 && cp < 0xE000) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHexDigits[(cp >> shift) & 15];
        return;
    }
    kpvmreport::AppendUtf8(out, cp); // the reader's own encoder: both sides spell texts alike
}

bool bWriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

void CXReportLine::Key(const char *pszKey)
{
    m_line += ' ';
    m_line += pszKey;
    m_line += '=';
}

CXReportLine &CXReportLine::Number(const char *pszKey, long long value)
{
    Key(pszKey);
    m_line += std::to_string(value);
    return *this;
}

CXReportLine &CXReportLine::Unsigned(const char *pszKey, unsigned long long value)
{
    Key(pszKey);
    m_line += std::to_string(value);
    return *this;
}

CXReportLine &CXReportLine::HexNumber(const char *pszKey, unsigned long long value)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", value);
    Key(pszKey);
    m_line += buf;
    return *this;
}

CXReportLine &CXReportLine::Word(const char *pszKey, const char *pszWord)
{
    Key(pszKey);
    m_line += pszWord;
    return *this;
}

CXReportLine &CXReportLine::Text(const char *pszKey, const WCHAR *pszText)
{
    Key(pszKey);
    if (!pszText) {
        m_line += "null";
        return *this;
    }
    m_line += '"';
    for (size_t i = 0; i < kMaxTextUnits && pszText[i]; ++i) {
        uint32_t c = pszText[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < kMaxTextUnits && pszText[i + 1] >= 0xDC00 && pszText[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (pszText[i + 1] - 0xDC00);
            ++i;
        }
        AppendEscaped(m_line, c);
    }
    m_line += '"';
    return *this;
}

CXReportLine &CXReportLine::Text1252(const char *pszKey, const std::string &text)
{
    std::u16string wide = strCp1252Decode(text.data(), static_cast<int>(text.size()));
    return Text(pszKey, wide.c_str());
}

CXReportLine &CXReportLine::Utf8(const char *pszKey, const std::string &text)
{
    Key(pszKey);
    m_line += '"';
    for (unsigned char c : text) {
        if (c < 0x80)
            AppendEscaped(m_line, c);
        else
            m_line += static_cast<char>(c);
    }
    m_line += '"';
    return *this;
}

CXReportLine &CXReportLine::Bytes(const char *pszKey, const uint8_t *pb, size_t cb)
{
    Key(pszKey);
    if (!pb) {
        m_line += "null";
        return *this;
    }
    m_line += "hex:";
    m_line.reserve(m_line.size() + 2 * cb);
    for (size_t i = 0; i < cb; ++i) {
        m_line += kHexDigits[pb[i] >> 4];
        m_line += kHexDigits[pb[i] & 15];
    }
    return *this;
}

void CXLaunchReport::SetHostFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostFile = path;
    EnsureHeading();
    WriteHostFile();
}

void CXLaunchReport::EnsureHeading()
{
    if (!m_text.empty())
        return;
    m_text = CXReportLine("kp180vm-report").Number("version", 1).Number("pid", getpid()).Str();
    m_text += '\n';
}

void CXLaunchReport::Add(const CXReportLine &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EnsureHeading();
    m_text += line.Str();
    m_text += '\n';
    WriteHostFile();
}

void CXLaunchReport::Add(const std::vector<CXReportLine> &lines)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EnsureHeading();
    for (const CXReportLine &line : lines) {
        m_text += line.Str();
        m_text += '\n';
    }
    WriteHostFile();
}

void CXLaunchReport::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
    EnsureHeading();
    WriteHostFile();
}

size_t CXLaunchReport::Copy(char *pszBuffer, size_t cbBuffer) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (pszBuffer && cbBuffer > m_text.size())
        memcpy(pszBuffer, m_text.c_str(), m_text.size() + 1);
    return m_text.size();
}

/* A failed write leaves the previous report in place: the report is evidence, not state, and
 * the machine's answers never depend on it. */
void CXLaunchReport::WriteHostFile() const
{
    if (m_hostFile.empty())
        return;
    std::string temp = m_hostFile + ".tmp." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool ok = bWriteAll(fd, m_text);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), m_hostFile.c_str()) != 0)
        unlink(temp.c_str());
}
