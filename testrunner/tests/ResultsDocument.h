/*
 * Helpers of the results-writer tests: a Zezad context whose position query answers from a
 * small record, UTF-16LE bytes to and from UTF-8 text, and the strict check that a document
 * is well-formed, made by Debian's Python (a strict UTF-16LE decode, which refuses unpaired
 * surrogates, then xml.etree.ElementTree).
 */
#ifndef KP_TESTRUNNER_TESTS_RESULTSDOCUMENT_H
#define KP_TESTRUNNER_TESTS_RESULTSDOCUMENT_H

#include "vmtestrunner.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FakePosition {
    const WCHAR *pszLabel = nullptr;
    const WCHAR *pszObjectName = nullptr;
    DWORD dwLine = 0;
    DWORD dwFile = 0;
    DWORD dwBlock = 0xFFFFFFFFu;
    uint64_t nObjectId = ~0ull;
    bool bObjectId = true;
};

/* Answers kind 13 from one record and kind 18 from another; records the kinds asked. */
class FakeZezadContext : public IXZezadContext {
public:
    INT_PTR QueryPosition(int nKind, int nItem) override
    {
        kinds.push_back(nKind);
        const FakePosition &p = nKind == ZPOS_KIND_ALTERNATE ? alternate : current;
        switch (nItem) {
        case ZPOS_ITEM_LABEL:
            return reinterpret_cast<INT_PTR>(p.pszLabel);
        case ZPOS_ITEM_OBJECT_NAME:
            return reinterpret_cast<INT_PTR>(p.pszObjectName);
        case ZPOS_ITEM_LINE:
            return p.dwLine;
        case ZPOS_ITEM_FILE_ID:
            return p.dwFile;
        case ZPOS_ITEM_BLOCK_ID:
            return p.dwBlock;
        case ZPOS_ITEM_OBJECT_ID:
            return p.bObjectId ? reinterpret_cast<INT_PTR>(&p.nObjectId) : 0;
        default:
            return 0;
        }
    }
    FakePosition current, alternate;
    std::vector<int> kinds;
};

/* UTF-8 (with ASCII escapes only where a test needs odd code units) -> UTF-16LE bytes. */
inline std::string Utf16Le(const std::u16string &text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

inline std::u16string FromUtf16Le(const std::string &bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return text;
}

/* "ok" when the file is strictly UTF-16LE and well-formed XML, else Python's complaint. */
inline std::string PythonVerdict(const std::string &hostPath)
{
    const std::string cmd =
        "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as ET\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "try:\n"
        "    text = data.decode('utf-16-le', 'strict')\n"
        "    ET.fromstring(data)\n"
        "    print('ok')\n"
        "except Exception as e:\n"
        "    print(type(e).__name__, e)\n\" '" +
        hostPath + "' 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char sz[512];
        while (fgets(sz, sizeof sz, p))
            out += sz;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

#endif /* KP_TESTRUNNER_TESTS_RESULTSDOCUMENT_H */
