/*
 * The launch report: every call the launcher made into the machine, with copies of the texts
 * and bytes it passed, as readable lines (format in LaunchReport.cpp, reader in kpvmreport.h).
 * It lives in memory for KpVm_GetLaunchReport and, when a host file is named, is rewritten
 * there after every line so that a test watching another process always reads it whole.
 */
#ifndef KP_VM_LAUNCHREPORT_H
#define KP_VM_LAUNCHREPORT_H

#include "windows.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/* One line under construction: a word, then "key=value" fields. */
class CXReportLine {
public:
    explicit CXReportLine(const char *pszWhat) : m_line(pszWhat) {}

    CXReportLine &Number(const char *pszKey, long long value);
    CXReportLine &Unsigned(const char *pszKey, unsigned long long value);
    CXReportLine &HexNumber(const char *pszKey, unsigned long long value);
    CXReportLine &Word(const char *pszKey, const char *pszWord);
    /* A wide text, "null" for a null pointer; at most kMaxTextUnits units are read. */
    CXReportLine &Text(const char *pszKey, const WCHAR *pszText);
    /* An 8-bit text in code page 1252. */
    CXReportLine &Text1252(const char *pszKey, const std::string &text);
    CXReportLine &Utf8(const char *pszKey, const std::string &text);
    /* "hex:..." of the bytes, "null" for a null pointer. */
    CXReportLine &Bytes(const char *pszKey, const uint8_t *pb, size_t cb);

    const std::string &Str() const { return m_line; }

    static constexpr size_t kMaxTextUnits = 65536;

private:
    void Key(const char *pszKey);
    std::string m_line;
};

class CXLaunchReport {
public:
    /* The report file to keep up to date (empty: none). */
    void SetHostFile(const std::string &path);

    void Add(const CXReportLine &line);
    /* Several lines under one rewrite of the host file. */
    void Add(const std::vector<CXReportLine> &lines);
    /* Starts over: the heading line only. */
    void Clear();
    /* Copies the text with its NUL when it fits; answers its length without the NUL. */
    size_t Copy(char *pszBuffer, size_t cbBuffer) const;

private:
    void WriteHostFile() const;
    void EnsureHeading();

    mutable std::mutex m_mutex;
    std::string m_text;
    std::string m_hostFile;
};

#endif /* KP_VM_LAUNCHREPORT_H */
