/*
 * INI profile files (see ProfileFile.h).
 */
#include "ProfileFile.h"

#include "PathHelpers.h"
#include "PathSplit.h"
#include "TextUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr int kReadPiece = 512;
constexpr size_t kFileChunk = 80; /* the FILE reader's read size */

bool IsSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

const char *SkipSpace(const char *psz)
{
    while (*psz != 0 && IsSpace(*psz))
        ++psz;
    return psz;
}

bool StartsWithNoCase(const char *psz, const char *pszPrefix)
{
    size_t n = strlen(pszPrefix);
    return strlen(psz) >= n && _strnicmp(psz, pszPrefix, n) == 0;
}

/* The key of a key line: the text before its first '=', trailing white space removed; false
 * for a line without '='. */
bool KeyOfLine(const char *pszTrimmed, std::string &key)
{
    const char *pszEquals = strchr(pszTrimmed, '=');
    if (pszEquals == nullptr)
        return false;
    key.assign(pszTrimmed, pszEquals - pszTrimmed);
    while (!key.empty() && IsSpace(key.back()))
        key.pop_back();
    return true;
}

bool IsHeader(const char *pszTrimmed)
{
    return pszTrimmed[0] == '[' && strchr(pszTrimmed, ']') != nullptr;
}

bool IsKeyLine(const char *pszTrimmed, const char *pszKey)
{
    std::string key;
    return pszTrimmed[0] != ';' && KeyOfLine(pszTrimmed, key) && _stricmp(key.c_str(), pszKey) == 0;
}

/* Appends text to a bounded buffer; names that no longer fit are cut. */
void AppendBounded(char *pszBuffer, int cbCapacity, const char *pszText, int n)
{
    int cb = static_cast<int>(strlen(pszBuffer));
    nCopyStringA(pszBuffer + cb, cbCapacity - cb, pszText, n);
}

/* The text in code page 1252; *pbLost becomes true when a character has no byte there (it
 * would be written or looked up as '?', which names another entry), and stays as it was
 * otherwise, so that one flag can gather several texts. */
std::string ToAnsi(const WCHAR *psz, bool *pbLost)
{
    if (psz == nullptr)
        return std::string();
    BOOL bUsedDefault = FALSE;
    int cb = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, psz, -1, nullptr, 0, nullptr, &bUsedDefault);
    if (cb <= 0) {
        *pbLost = true;
        return std::string();
    }
    std::string s(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, psz, -1, &s[0], cb, nullptr, nullptr);
    s.resize(strlen(s.c_str()));
    if (bUsedDefault)
        *pbLost = true;
    return s;
}

/* What the core answers for a missing value when the caller's default cannot be passed down:
 * no line of a file holds CR LF, so no value can read as this. */
const char kszNotFound[] = "\r\n";

/* The caller's own default, as given, when the entry cannot be or was not found. */
int nWideDefault(const WCHAR *pszDefault, WCHAR *pszBuffer, int cchCapacity)
{
    pszBuffer[0] = 0;
    return pszDefault != nullptr ? nCopyStringW(pszBuffer, cchCapacity, pszDefault, -1) : 0;
}

/* The file as lines (each with its CR LF when it had one). */
bool LoadLines(const WCHAR *pszPath, std::vector<std::string> &lines, bool &bExists)
{
    lines.clear();
    bExists = false;
    IXStream stream;
    if (!stream.Open(pszPath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS))
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    bExists = true;
    INT64 nSize = stream.GetSize();
    if (nSize < 0 || nSize > 0x7FFFFFF0)
        return false;
    std::string data(static_cast<size_t>(nSize), '\0');
    if (nSize > 0 && !stream.Read(&data[0], static_cast<DWORD>(nSize), nullptr))
        return false;
    size_t i = 0;
    while (i < data.size()) {
        size_t j = data.find("\r\n", i);
        size_t end = j == std::string::npos ? data.size() : j + 2;
        lines.push_back(data.substr(i, end - i));
        i = end;
    }
    return true;
}

/* The line's text without its CR LF, leading white space skipped. */
std::string Trimmed(const std::string &line)
{
    std::string text = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0 ? line.substr(0, line.size() - 2) : line;
    return SkipSpace(text.c_str());
}

/* Writes the lines to a temporary file beside the target and replaces the target with it. */
BOOL SaveLines(const WCHAR *pszPath, const std::vector<std::string> &lines)
{
    WCHAR szFolder[MAX_PATH + 8];
    GetPathFolder(pszPath, szFolder, nullptr, nullptr);
    if (szFolder[0] == 0) {
        szFolder[0] = u'\\';
        szFolder[1] = 0;
    }
    WCHAR szTemp[MAX_PATH + 1];
    if (GetTempFileNameW(szFolder, u"ini", 0, szTemp) == 0)
        return FALSE;
    BOOL bOk = FALSE;
    {
        IXStream stream;
        if (stream.Open(szTemp, GENERIC_WRITE, 0, CREATE_ALWAYS, 0)) {
            bOk = TRUE;
            for (const std::string &line : lines) {
                if (!line.empty() && !(bOk = stream.Write(line.data(), static_cast<DWORD>(line.size()), nullptr)))
                    break;
            }
            bOk = bOk && stream.Close();
        }
    }
    if (bOk)
        bOk = MoveFileExW(szTemp, pszPath, MOVEFILE_REPLACE_EXISTING);
    if (!bOk)
        DeleteFileW(szTemp);
    return bOk;
}

bool HasLineBreak(const char *psz)
{
    return psz != nullptr && strpbrk(psz, "\r\n") != nullptr;
}

/* Whether the reader gives back exactly this name from the line "[name]": a name the reader
 * would cut or take apart (an empty one is read as the list of sections) is never written. */
bool SectionReadsBack(const char *pszSection)
{
    return pszSection[0] != 0 && !HasLineBreak(pszSection) && strchr(pszSection, ']') == nullptr;
}

/* Whether the reader gives back exactly this key from the line "key = value": the line's
 * leading blanks and the blanks before '=' are not part of the key, a line starting with '['
 * or ';' is a header or a comment, and the first '=' ends the key. */
bool KeyReadsBack(const char *pszKey)
{
    size_t n = strlen(pszKey);
    if (n == 0 || HasLineBreak(pszKey) || IsSpace(pszKey[0]) || IsSpace(pszKey[n - 1]))
        return false;
    return pszKey[0] != '[' && pszKey[0] != ';' && strchr(pszKey, '=') == nullptr;
}

/* Whether the reader gives back exactly this value from the line "key = value": it skips the
 * spaces and tabs after '=', so a value starting with one would come back shorter than it was
 * written (and a value of blanks alone as empty).  A null value removes the key. */
bool ValueReadsBack(const char *pszValue)
{
    return pszValue == nullptr || (!HasLineBreak(pszValue) && pszValue[0] != ' ' && pszValue[0] != '\t');
}

/* Keys, values and sections that would put lines of their own into the file, or that the reader
 * could not find again as written, are refused. */
bool IsSafeEntry(const char *pszSection, const char *pszKey, const char *pszValue)
{
    if (!SectionReadsBack(pszSection) || !ValueReadsBack(pszValue))
        return false;
    return pszKey == nullptr || pszKey[0] == 0 || KeyReadsBack(pszKey);
}

} // namespace

int nIniReadLine(char **ppszLine, int *pnLength, IXStream *pStream)
{
    *ppszLine = nullptr;
    if (pnLength != nullptr)
        *pnLength = 0;
    UINT64 nStart = pStream->GetPosition();
    std::string line;
    char sz[kReadPiece];
    int bTruncated = 1;
    bool bAny = false;
    while (bTruncated) {
        if (!pStream->ReadLineA(sz, kReadPiece, &bTruncated, 1))
            break;
        bAny = true;
        line += sz;
    }
    if (!bAny)
        return -1;
    char *psz = static_cast<char *>(malloc(line.size() + 1));
    if (psz == nullptr)
        return -1;
    memcpy(psz, line.c_str(), line.size() + 1);
    *ppszLine = psz;
    if (pnLength != nullptr)
        *pnLength = static_cast<int>(strlen(psz));
    return static_cast<int>(pStream->GetPosition() - nStart);
}

int nIniReadLineFromFile(char **ppszLine, int *pnLength, FILE *pFile)
{
    if (ppszLine == nullptr)
        return -1;
    *ppszLine = nullptr;
    if (pnLength != nullptr)
        *pnLength = 0;
    if (pFile == nullptr)
        return -1;
    const long nStart = ftell(pFile);
    /* Only CR LF ends a line, as in nIniReadLine.  The search runs over everything read so far
     * (from one byte before the new chunk), so a CR LF split between two chunks is found
     * however the chunks fall, and a CR alone never ends a line. */
    std::string data;
    size_t iEnd = std::string::npos;
    bool bShort = false;
    while (iEnd == std::string::npos && !bShort) {
        char ab[kFileChunk];
        const size_t cb = fread(ab, 1, kFileChunk, pFile);
        bShort = cb < kFileChunk;
        const size_t iFrom = data.empty() ? 0 : data.size() - 1;
        data.append(ab, cb);
        iEnd = data.find("\r\n", iFrom);
    }
    if (data.empty())
        return -1;
    if (iEnd != std::string::npos) {
        /* Give back what was read beyond the CR LF. */
        const long nBeyond = static_cast<long>(data.size() - (iEnd + 2));
        if (nBeyond > 0 && fseek(pFile, -nBeyond, SEEK_CUR) != 0 &&
            (nStart < 0 || fseek(pFile, nStart + static_cast<long>(iEnd + 2), SEEK_SET) != 0))
            return -1;
        data.resize(iEnd);
    }
    char *psz = static_cast<char *>(malloc(data.size() + 1));
    if (psz == nullptr)
        return -1;
    memcpy(psz, data.data(), data.size());
    psz[data.size()] = 0;
    *ppszLine = psz;
    if (pnLength != nullptr)
        *pnLength = static_cast<int>(strlen(psz));
    return 1;
}

BOOL bIniFindSection(IXStream *pStream, const char *pszSection)
{
    std::string header = std::string("[") + pszSection + "]";
    char *pszLine = nullptr;
    while (nIniReadLine(&pszLine, nullptr, pStream) >= 0) {
        bool bMatch = StartsWithNoCase(SkipSpace(pszLine), header.c_str());
        free(pszLine);
        if (bMatch)
            return TRUE;
    }
    return FALSE;
}

void IniListSections(IXStream *pStream, char *pszBuffer, int cbCapacity)
{
    char *pszLine = nullptr;
    while (nIniReadLine(&pszLine, nullptr, pStream) >= 0) {
        const char *psz = SkipSpace(pszLine);
        if (IsHeader(psz)) {
            AppendBounded(pszBuffer, cbCapacity, psz + 1, static_cast<int>(strchr(psz, ']') - psz - 1));
            AppendBounded(pszBuffer, cbCapacity, "\r\n", 2);
        }
        free(pszLine);
    }
}

BOOL bIniReadKey(IXStream *pStream, const char *pszKey, char *pszBuffer, int cbCapacity)
{
    const bool bList = pszKey == nullptr || pszKey[0] == 0;
    bool bListed = false;
    char *pszLine = nullptr;
    while (nIniReadLine(&pszLine, nullptr, pStream) >= 0) {
        const char *psz = SkipSpace(pszLine);
        std::string key;
        bool bDone = false, bFound = false;
        if (IsHeader(psz)) {
            bDone = true;
        } else if (psz[0] == ';') {
            // a comment
        } else if (bList) {
            if (KeyOfLine(psz, key)) {
                AppendBounded(pszBuffer, cbCapacity, key.c_str(), -1);
                AppendBounded(pszBuffer, cbCapacity, "\r\n", 2);
                bListed = true;
            }
        } else if (IsKeyLine(psz, pszKey)) {
            const char *pszValue = strchr(psz, '=') + 1;
            while (*pszValue == ' ' || *pszValue == '\t')
                ++pszValue;
            AppendBounded(pszBuffer, cbCapacity, pszValue, -1);
            bFound = bDone = true;
        }
        free(pszLine);
        if (bDone)
            return bFound || (bList && bListed);
    }
    return bList && bListed;
}

void GetWinIniPath(WCHAR *pszBuffer)
{
    static const char16_t kWinIni[] = u"\\Windows\\win.ini";
    memcpy(pszBuffer, kWinIni, sizeof kWinIni);
}

int nIniGetStringA(const char *pszSection, const char *pszKey, const char *pszDefault, char *pszBuffer,
                   int cbCapacity, const WCHAR *pszPath)
{
    if (pszBuffer == nullptr || cbCapacity <= 0)
        return 0;
    pszBuffer[0] = 0;
    IXStream stream;
    if (stream.Open(pszPath, GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS)) {
        if (pszSection == nullptr || pszSection[0] == 0) {
            IniListSections(&stream, pszBuffer, cbCapacity);
            return static_cast<int>(strlen(pszBuffer));
        }
        if (bIniFindSection(&stream, pszSection) && bIniReadKey(&stream, pszKey, pszBuffer, cbCapacity))
            return static_cast<int>(strlen(pszBuffer));
    }
    pszBuffer[0] = 0;
    return pszDefault != nullptr ? nCopyStringA(pszBuffer, cbCapacity, pszDefault, -1) : 0;
}

int nIniGetStringW(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer,
                   int cchCapacity, const WCHAR *pszPath)
{
    if (pszBuffer == nullptr || cchCapacity <= 0)
        return 0;
    /* A section or key that code page 1252 cannot carry is in no file of 8-bit lines: its '?'
     * spelling would find another entry's value. */
    bool bNameLost = false;
    std::string section = ToAnsi(pszSection, &bNameLost), key = ToAnsi(pszKey, &bNameLost);
    if (bNameLost)
        return nWideDefault(pszDefault, pszBuffer, cchCapacity);
    bool bDefaultLost = false;
    std::string def = ToAnsi(pszDefault, &bDefaultLost);
    char *psz = static_cast<char *>(malloc(static_cast<size_t>(cchCapacity) + 1));
    if (psz == nullptr) {
        pszBuffer[0] = 0;
        return 0;
    }
    /* Only a value lookup: a list of keys or sections can itself read as CR LF. */
    const bool bValue = pszSection != nullptr && pszSection[0] != 0 && pszKey != nullptr && pszKey[0] != 0;
    bDefaultLost = bDefaultLost && bValue;
    const char *pszCoreDefault = pszDefault == nullptr ? nullptr : bDefaultLost ? kszNotFound : def.c_str();
    int n = nIniGetStringA(pszSection ? section.c_str() : nullptr, pszKey ? key.c_str() : nullptr,
                           pszCoreDefault, psz, cchCapacity + 1, pszPath);
    if (bDefaultLost && strcmp(psz, kszNotFound) == 0) {
        free(psz);
        return nWideDefault(pszDefault, pszBuffer, cchCapacity);
    }
    // Back with the code page the arguments went out with, so the two can never differ.
    int cch = n > 0 ? MultiByteToWideChar(1252, 0, psz, n, pszBuffer, cchCapacity) : 0;
    pszBuffer[cch < cchCapacity ? cch : cchCapacity - 1] = 0;
    free(psz);
    return n;
}

int nIniGetIntW(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault, const WCHAR *pszPath)
{
    WCHAR szDefault[20];
    _itow(nDefault, szDefault, 10);
    WCHAR sz[20];
    if (nIniGetStringW(pszSection, pszKey, szDefault, sz, 20, pszPath) == 0)
        return nDefault;
    return _wtoi(sz);
}

BOOL bIniWriteStringA(const char *pszSection, const char *pszKey, const char *pszValue, const WCHAR *pszPath)
{
    if (pszSection == nullptr || !IsSafeEntry(pszSection, pszKey, pszValue))
        return FALSE;
    WCHAR szPath[MAX_PATH + 1];
    int cch = nMakeAbsolutePath(pszPath, MAX_PATH, szPath);
    if (cch <= 0 || cch > MAX_PATH)
        return FALSE;
    DWORD dwAttributes = GetFileAttributesW(szPath);
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return FALSE;
    std::vector<std::string> lines;
    bool bExists = false;
    if (!LoadLines(szPath, lines, bExists))
        return FALSE;
    const bool bKey = pszKey != nullptr && pszKey[0] != 0;
    std::string keyLine = bKey && pszValue != nullptr ? std::string(pszKey) + " = " + pszValue + "\r\n" : std::string();
    std::string header = std::string("[") + pszSection + "]";
    size_t iHeader = lines.size();
    for (size_t i = 0; i < lines.size() && iHeader == lines.size(); ++i) {
        if (StartsWithNoCase(Trimmed(lines[i]).c_str(), header.c_str()))
            iHeader = i;
    }
    auto terminateLast = [&]() {
        if (!lines.empty() && (lines.back().size() < 2 || lines.back().compare(lines.back().size() - 2, 2, "\r\n") != 0))
            lines.back() += "\r\n";
    };
    if (iHeader == lines.size()) {
        if (keyLine.empty())
            return TRUE; // nothing to delete: the file is left as it is

        terminateLast();
        lines.push_back(header + "\r\n");
        lines.push_back(keyLine);
        return SaveLines(szPath, lines);
    }
    size_t iEnd = iHeader + 1; // the first line after the section's body: a header as the reader sees one
    while (iEnd < lines.size() && !IsHeader(Trimmed(lines[iEnd]).c_str()))
        ++iEnd;
    if (!bKey) {
        if (iEnd == iHeader + 1)
            return TRUE;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(iHeader) + 1, lines.begin() + static_cast<ptrdiff_t>(iEnd));
        return SaveLines(szPath, lines);
    }
    if (keyLine.empty()) {
        // Every line of the key goes: an older duplicate left behind would be read again.
        size_t cBefore = lines.size();
        for (size_t i = iEnd; i-- > iHeader + 1;) {
            if (IsKeyLine(Trimmed(lines[i]).c_str(), pszKey))
                lines.erase(lines.begin() + static_cast<ptrdiff_t>(i));
        }
        return lines.size() == cBefore ? TRUE : SaveLines(szPath, lines);
    }
    for (size_t i = iHeader + 1; i < iEnd; ++i) {
        if (IsKeyLine(Trimmed(lines[i]).c_str(), pszKey)) {
            lines[i] = keyLine;
            return SaveLines(szPath, lines);
        }
    }
    if (iEnd == lines.size())
        terminateLast();
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(iEnd), keyLine);
    return SaveLines(szPath, lines);
}

BOOL bIniWriteStringW(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue, const WCHAR *pszPath)
{
    if (pszSection == nullptr)
        return FALSE;
    /* A text that code page 1252 cannot carry would be stored with '?' in its place while the
     * write answered success: refused, and the file is left as it was. */
    bool bLost = false;
    std::string section = ToAnsi(pszSection, &bLost), key = ToAnsi(pszKey, &bLost), value = ToAnsi(pszValue, &bLost);
    if (bLost) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return FALSE;
    }
    return bIniWriteStringA(section.c_str(), pszKey ? key.c_str() : nullptr, pszValue ? value.c_str() : nullptr,
                            pszPath);
}

int nWinIniGetString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszDefault, WCHAR *pszBuffer,
                     int cchCapacity)
{
    WCHAR szPath[MAX_PATH + 1];
    GetWinIniPath(szPath);
    return nIniGetStringW(pszSection, pszKey, pszDefault, pszBuffer, cchCapacity, szPath);
}

int nWinIniGetInt(const WCHAR *pszSection, const WCHAR *pszKey, int nDefault)
{
    WCHAR szPath[MAX_PATH + 1];
    GetWinIniPath(szPath);
    return nIniGetIntW(pszSection, pszKey, nDefault, szPath);
}

BOOL bWinIniWriteString(const WCHAR *pszSection, const WCHAR *pszKey, const WCHAR *pszValue)
{
    WCHAR szPath[MAX_PATH + 1];
    GetWinIniPath(szPath);
    return bIniWriteStringW(pszSection, pszKey, pszValue, szPath);
}
