/*
 * The database context on SQLite (see ZPContext.h).
 */
#include "ZPContext.h"

#include "SyncState.h"
#include "kpctl.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

struct CXVmZPContext::DataFile {
    std::shared_ptr<const STZPFileDef> pDef;
    size_t nIndex = 0;
    bool bDeclared = false;         /* slot 291: stored as "<physical>.fic" */
    std::u16string physical;        /* slot 293; empty: the file's own name */
    std::u16string directory;       /* slot 27; empty: the data directory */
    sqlite3 *pDb = nullptr;
    int64_t nCurrent = 0;           /* rowid of the current record, 0 when none */
    std::vector<std::vector<STZPValue>> buffer; /* record buffer: per item, per element */
};

namespace {

/* A statement that finalises itself. */
class Statement {
public:
    Statement(sqlite3 *pDb, const std::string &sql)
    {
        if (sqlite3_prepare_v2(pDb, sql.c_str(), -1, &m_p, nullptr) != SQLITE_OK)
            m_p = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_p); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    sqlite3_stmt *m_p = nullptr;
};

std::string Quote(const std::u16string &name)
{
    std::string s = "\"";
    for (char c : CXVmZPContext::Utf8(name.c_str())) {
        if (c == '"')
            s += "\"\"";
        else
            s += c;
    }
    return s + "\"";
}

std::string Column(const STZPItemDef &item, int nElement)
{
    if (item.nElements == 1)
        return Quote(item.name);
    return Quote(item.name + u"#" + std::u16string(1, static_cast<char16_t>(u'0' + nElement / 10)) +
                 std::u16string(1, static_cast<char16_t>(u'0' + nElement % 10)));
}

/* Items a record is found and listed by: those the analysis marks as keys, and the automatic
 * identifiers. */
bool bOrderedItem(const STZPItemDef &item)
{
    return item.bKey || item.nType == ZPITEM_AUTO_ID8 || item.nType == ZPITEM_AUTO_ID4;
}

const char *SqlType(int nType)
{
    if (bIsIntegerItem(nType))
        return "INTEGER";
    if (bIsRealItem(nType))
        return "REAL";
    if (bIsBytesItem(nType))
        return "BLOB";
    return "TEXT";
}

void Bind(sqlite3_stmt *p, int n, const STZPValue &v)
{
    switch (v.eKind) {
    case STZPValue::kInt:
        sqlite3_bind_int64(p, n, v.n);
        break;
    case STZPValue::kReal:
        sqlite3_bind_double(p, n, v.d);
        break;
    case STZPValue::kText:
        sqlite3_bind_text16(p, n, v.text.data(), static_cast<int>(v.text.size() * 2), SQLITE_TRANSIENT);
        break;
    case STZPValue::kBytes:
        sqlite3_bind_blob(p, n, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    default:
        sqlite3_bind_null(p, n);
    }
}

STZPValue ColumnValue(sqlite3_stmt *p, int n)
{
    STZPValue v;
    switch (sqlite3_column_type(p, n)) {
    case SQLITE_INTEGER:
        v.eKind = STZPValue::kInt;
        v.n = sqlite3_column_int64(p, n);
        break;
    case SQLITE_FLOAT:
        v.eKind = STZPValue::kReal;
        v.d = sqlite3_column_double(p, n);
        break;
    case SQLITE_BLOB: {
        v.eKind = STZPValue::kBytes;
        const void *pBytes = sqlite3_column_blob(p, n);
        int cb = sqlite3_column_bytes(p, n);
        if (pBytes && cb > 0)
            v.bytes.assign(static_cast<const char *>(pBytes), static_cast<size_t>(cb));
        break;
    }
    case SQLITE_TEXT: {
        v.eKind = STZPValue::kText;
        const void *pText = sqlite3_column_text16(p, n);
        int cb = sqlite3_column_bytes16(p, n);
        if (pText && cb > 0)
            v.text.assign(static_cast<const char16_t *>(pText), static_cast<size_t>(cb) / 2);
        break;
    }
    default:
        break;
    }
    return v;
}

/* The rowid of a statement's first row: 1 found, 0 none, -1 the statement could not be made or
 * run. */
int FirstRowid(const Statement &st, int64_t &nRow)
{
    const int rc = st ? sqlite3_step(st.get()) : SQLITE_ERROR;
    if (rc == SQLITE_ROW) {
        nRow = sqlite3_column_int64(st.get(), 0);
        return 1;
    }
    return rc == SQLITE_DONE ? 0 : -1;
}

std::string Num(int64_t n)
{
    return std::to_string(n);
}

/* Bytes an integer item keeps of its value (its raw width). */
int IntegerItemBytes(int nType)
{
    switch (nType) {
    case 2:
    case 6:
        return 1;
    case 3:
    case 7:
        return 2;
    case 4:
    case 8:
    case 14:
    case ZPITEM_AUTO_ID4:
        return 4;
    default:
        return 8;
    }
}

/* Integer items whose bytes are a signed number: a key or a value of theirs is the number its
 * bytes give with the sign extended. */
bool bSignedIntegerItem(int nType)
{
    return nType == 6 || nType == 7 || nType == 8 || nType == 9 || nType == ZPITEM_AUTO_ID4 ||
           nType == ZPITEM_AUTO_ID8;
}

/* Whether an integer reads back from the item as written: it fits the item's width, taken as
 * signed or as unsigned (the same bytes serve both).  An item of type 14 goes out as its 32-bit
 * value sign-extended to 64 bits: only 0 to 2^31 - 1 come back as they were sent. */
bool bFitsIntegerItem(int nType, int64_t n)
{
    if (nType == 14)
        return n >= 0 && n <= 0x7FFFFFFF;
    const int nBits = IntegerItemBytes(nType) * 8;
    if (nBits >= 64)
        return true;
    return n >= -(int64_t(1) << (nBits - 1)) && n < (int64_t(1) << nBits);
}

/* The one number an item's bytes stand for: the low bytes of n at the item's width, with the
 * sign extended for a signed item.  Values and keys are kept and looked up in this form, so that
 * -5 sent as the four bytes FB FF FF FF and -5 sent as a number name the same record. */
int64_t CanonicalInteger(int nType, int64_t n)
{
    const int nBits = IntegerItemBytes(nType) * 8;
    if (nBits >= 64)
        return n;
    const uint64_t mask = (uint64_t(1) << nBits) - 1;
    uint64_t u = static_cast<uint64_t>(n) & mask;
    if (bSignedIntegerItem(nType) && (u >> (nBits - 1)) != 0)
        u |= ~mask;
    return static_cast<int64_t>(u);
}

/* The other spelling of the same bytes that a program writing the file by hand may have used:
 * the unsigned reading of a negative signed value, the signed reading of a large unsigned one. */
int64_t OtherIntegerReading(int nType, int64_t n)
{
    const int nBits = IntegerItemBytes(nType) * 8;
    if (nBits >= 64)
        return n;
    const uint64_t mask = (uint64_t(1) << nBits) - 1;
    uint64_t u = static_cast<uint64_t>(n) & mask;
    if ((u >> (nBits - 1)) == 0)
        return n;
    return n < 0 ? static_cast<int64_t>(u) : static_cast<int64_t>(u | ~mask);
}

/* A character the data file cannot give back: an unpaired surrogate (the file keeps texts as
 * UTF-8, which has no form for one, so SQLite would join it to the character after it or
 * replace it), or U+FFFE and U+FFFF, which SQLite's reader replaces with U+FFFD. */
bool bHasLoneSurrogate(const std::u16string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == 0xFFFE || c == 0xFFFF)
            return true;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c < 0xE000)
            return true;
    }
    return false;
}

/* Makes a value the item would read back as another one fit it, or says why it cannot: an
 * integer wider than the item, a real in an integer item (SQLite keeps a fraction as a real,
 * which the item reads back as an integer's bytes), a real that is not a number (SQLite keeps
 * it as null), a text with an unpaired surrogate.  Empty when the value is kept as it is. */
std::string StoredValueProblem(const STZPItemDef &item, STZPValue &stored)
{
    if (stored.eKind == STZPValue::kReal && stored.d != stored.d)
        return "is not a number";
    if (stored.eKind == STZPValue::kText && bHasLoneSurrogate(stored.text))
        return "holds a character the data file cannot keep (half of a pair, U+FFFE or U+FFFF)";
    if (!bIsIntegerItem(item.nType))
        return {};
    if (stored.eKind == STZPValue::kReal) {
        /* A whole number in range is the integer it names; 2^63 and above have no int64. */
        if (!(stored.d >= -9223372036854775808.0 && stored.d < 9223372036854775808.0) ||
            stored.d != static_cast<double>(static_cast<int64_t>(stored.d)))
            return "is not a whole number";
        stored.eKind = STZPValue::kInt;
        stored.n = static_cast<int64_t>(stored.d);
    }
    if (stored.eKind == STZPValue::kInt && !bFitsIntegerItem(item.nType, stored.n))
        return "does not fit in it";
    if (stored.eKind == STZPValue::kInt)
        stored.n = CanonicalInteger(item.nType, stored.n);
    return {};
}

/* Whether a value read from the data file is one its item can hand out.  Another program may
 * store anything in a column (SQLite keeps a text in an integer column, an integer in a byte
 * column): handed out as the item's type, a number would read as a text's or a buffer's
 * pointer, and a fraction or a wide integer as other bytes.  A whole real in an integer item
 * is the integer it names. */
bool bStoredFitsItem(const STZPItemDef &item, STZPValue &value)
{
    switch (value.eKind) {
    case STZPValue::kNull:
        return true;
    case STZPValue::kInt:
        if (bIsIntegerItem(item.nType))
            return bFitsIntegerItem(item.nType, value.n);
        if (bIsRealItem(item.nType)) {
            value.eKind = STZPValue::kReal;
            value.d = static_cast<double>(value.n);
            return true;
        }
        return false;
    case STZPValue::kReal:
        if (bIsRealItem(item.nType))
            return true;
        if (!bIsIntegerItem(item.nType) || !(value.d >= -9223372036854775808.0 && value.d < 9223372036854775808.0) ||
            value.d != static_cast<double>(static_cast<int64_t>(value.d)))
            return false;
        value.eKind = STZPValue::kInt;
        value.n = static_cast<int64_t>(value.d);
        return bFitsIntegerItem(item.nType, value.n);
    case STZPValue::kText:
        return bIsTextItem(item.nType);
    case STZPValue::kBytes:
        return bIsBytesItem(item.nType);
    }
    return false;
}

} // namespace

/* ---- Life ---------------------------------------------------------------------------------- */

CXVmZPContext::CXVmZPContext()
{
    ZPObjectMade();
}

CXVmZPContext::~CXVmZPContext()
{
    CloseAll();
    ZPObjectGone();
}

IXZPContext *NewVmZPContext()
{
    return new (std::nothrow) CXVmZPContext;
}

bool bIsZPContextRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName)
{
    static const char16_t kName[] = ZPCONTEXT_CLASS_NAME;
    if (dwClass != ZPCONTEXT_CLASS || dwModule != ZPCONTEXT_MODULE || !pszName)
        return false;
    return std::u16string(pszName) == kName;
}

int CXVmZPContext::Release()
{
    Log("6");
    if (--m_nRefCount > 0)
        return m_nRefCount;
    delete this;
    return 0;
}

void CXVmZPContext::Log(const std::string &line)
{
    CXVmSyncState::Instance().LogContextCall(line);
}

std::string CXVmZPContext::Utf8(const WCHAR *psz)
{
    if (!psz)
        return "(null)";
    std::string s;
    for (; *psz; ++psz) {
        uint32_t c = *psz;
        if (c >= 0xD800 && c <= 0xDBFF && psz[1] >= 0xDC00 && psz[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (psz[1] - 0xDC00);
            ++psz;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

/* ---- Errors -------------------------------------------------------------------------------- */

/* The UTF-8 of a message (names of files and items, SQLite's texts) as UTF-16; a byte that
 * does not begin a whole sequence reads as U+FFFD.  Taken byte by byte, "Tâches" read as
 * "TÃ¢ches". */
static std::u16string WideOfUtf8(const std::string &s)
{
    std::u16string w;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                                                                   : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool bWhole = n != 0 && i + n <= s.size();
        for (size_t k = 1; bWhole && k < n; ++k) {
            const uint8_t b = static_cast<uint8_t>(s[i + k]);
            bWhole = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        static const uint32_t kaLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!bWhole || cp < kaLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            w += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            w += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            w += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return w;
}

void CXVmZPContext::SetError(const std::string &message, const std::string &details, DWORD dwCode)
{
    m_errorMessage = WideOfUtf8(message);
    m_errorDetails = WideOfUtf8(details);
    m_dwErrorCode = dwCode;
}

void CXVmZPContext::ClearError()
{
    m_errorMessage.clear();
    m_errorDetails.clear();
    m_dwErrorCode = 0;
}

const STVmErrorRecord *CXVmZPContext::pGetError()
{
    Log("265");
    if (m_errorMessage.empty())
        return nullptr;
    m_error.pszMessage = m_errorMessage.c_str();
    m_error.pszDetails = m_errorDetails.c_str();
    return &m_error;
}

/* ---- Analysis and directories -------------------------------------------------------------- */

int CXVmZPContext::nOpenAnalysis(const WCHAR *pszPath, DWORD dwFlags)
{
    Log("102 " + Utf8(pszPath) + " " + Num(dwFlags));
    ClearError();
    CloseAll();
    m_files.clear();
    m_defs.clear();
    std::string path = Utf8(pszPath);
    char szHost[4096];
    size_t n = pszPath && pszPath[0] ? KpCtl_HostPath(pszPath, szHost, sizeof szHost) : 0;
    std::ifstream in;
    std::error_code ec;
    if (n > 0 && n < sizeof szHost && std::filesystem::is_regular_file(szHost, ec))
        in.open(szHost, std::ios::binary);
    if (!in.is_open() || !in) {
        SetError("The analysis \"" + path + "\" cannot be read.");
        return 0;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    std::vector<STZPFileDef> defs;
    if (!bParseAnalysis(text.str(), defs, why)) {
        SetError("The analysis \"" + path + "\" is damaged.", path + ", " + why);
        return 0;
    }
    for (size_t i = 0; i < defs.size(); ++i) {
        auto file = std::make_unique<DataFile>();
        file->pDef = std::make_shared<const STZPFileDef>(std::move(defs[i]));
        file->nIndex = i;
        for (const STZPItemDef &item : file->pDef->items)
            file->buffer.emplace_back(item.nElements);
        m_defs.push_back(file->pDef);
        m_files.push_back(std::move(file));
    }
    return 1;
}

int CXVmZPContext::nSetDataDirectory(const WCHAR *pszWhich, const WCHAR *pszDirectory)
{
    Log("126 " + Utf8(pszWhich) + " " + Utf8(pszDirectory));
    ClearError();
    m_dataDirectory = pszDirectory ? pszDirectory : u"";
    return 1;
}

bool bZPDirectoryInside(const std::u16string &data, const WCHAR *pszDirectory)
{
    /* Components of a device path with "." dropped and ".." folded; false when it climbs out. */
    auto split = [](const std::u16string &path, std::vector<std::u16string> &parts) {
        std::u16string part;
        auto flush = [&]() {
            if (part == u"..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            part.clear();
            return true;
        };
        for (char16_t c : path) {
            if (c == u'\\' || c == u'/') {
                if (!flush())
                    return false;
            } else {
                part += c;
            }
        }
        return flush();
    };
    if (data.empty() || !pszDirectory || !pszDirectory[0])
        return false;
    std::vector<std::u16string> dataParts, dirParts;
    if (!split(data, dataParts) || !split(pszDirectory, dirParts) || dirParts.size() < dataParts.size())
        return false;
    for (size_t i = 0; i < dataParts.size(); ++i)
        if (!bSameName(dataParts[i], dirParts[i].c_str()))
            return false;
    return true;
}

int CXVmZPContext::nSetFileDirectory(const WCHAR *pszFile, const WCHAR *pszDirectory)
{
    Log("27 " + Utf8(pszFile) + " " + Utf8(pszDirectory));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, false);
    if (!pFile)
        return 0;
    /* Without a data directory (a data set's context) the file may live anywhere on the device. */
    if (m_dataDirectory.empty() && (!pszDirectory || !pszDirectory[0])) {
        SetError("No directory is given for the file \"" + Utf8(pszFile) + "\".");
        return 0;
    }
    if (!m_dataDirectory.empty() && !bZPDirectoryInside(m_dataDirectory, pszDirectory)) {
        SetError("The directory \"" + Utf8(pszDirectory) + "\" lies outside the data directory \"" +
                 Utf8(m_dataDirectory.c_str()) + "\".");
        return 0;
    }
    CloseFile(*pFile);
    pFile->directory = pszDirectory;
    return 1;
}

/* ---- Files --------------------------------------------------------------------------------- */

CXVmZPContext::DataFile *CXVmZPContext::pFindFile(const WCHAR *pszFile, bool bOpen)
{
    for (auto &file : m_files) {
        if (!bSameName(file->pDef->name, pszFile))
            continue;
        if (bOpen && !file->pDb && !bOpenFile(*file))
            return nullptr;
        return file.get();
    }
    SetError("The file \"" + Utf8(pszFile) + "\" is not in the analysis.");
    return nullptr;
}

bool CXVmZPContext::bExec(DataFile &file, const std::string &sql)
{
    char *pszError = nullptr;
    if (sqlite3_exec(file.pDb, sql.c_str(), nullptr, nullptr, &pszError) == SQLITE_OK)
        return true;
    SetError("The data file \"" + Utf8(file.pDef->name.c_str()) + "\" refused an operation.",
             pszError ? pszError : "");
    sqlite3_free(pszError);
    return false;
}

CXVmZPContext::DataFile *CXVmZPContext::pFileOfDef(const STZPFileDef &def)
{
    for (auto &file : m_files)
        if (file->pDef.get() == &def)
            return file.get();
    return nullptr;
}

bool CXVmZPContext::bOpenFile(DataFile &file)
{
    std::u16string dir = file.directory.empty() ? m_dataDirectory : file.directory;
    std::string name = Utf8(file.pDef->name.c_str());
    if (dir.empty()) {
        SetError("No data directory is set for the file \"" + name + "\".", "", ZPERR_CANNOT_OPEN);
        return false;
    }
    if (dir.back() != u'\\' && dir.back() != u'/')
        dir += u'\\';
    const std::u16string &stored = file.physical.empty() ? file.pDef->name : file.physical;
    std::u16string device = dir + stored + (file.bDeclared ? u".fic" : u".db");
    char szHost[4096];
    size_t n = KpCtl_HostPath(device.c_str(), szHost, sizeof szHost);
    if (n == 0 || n >= sizeof szHost ||
        sqlite3_open_v2(szHost, &file.pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        if (file.pDb)
            sqlite3_close(file.pDb);
        file.pDb = nullptr;
        SetError("The data file \"" + Utf8(device.c_str()) + "\" cannot be opened.", "", ZPERR_CANNOT_OPEN);
        return false;
    }
    /* Another program on the same file holds its lock for a moment: each statement waits for
     * it up to this bound, then fails with the database's "locked" error, never with a made-up
     * answer. */
    sqlite3_busy_timeout(file.pDb, ZP_BUSY_WAIT_MS);
    std::string columns = "\"_position\" INTEGER";
    std::string indexes;
    for (const STZPItemDef &item : file.pDef->items) {
        for (int e = 0; e < item.nElements; ++e)
            columns += ", " + Column(item, e) + " " + SqlType(item.nType);
        /* Key items are searched and walked in order: an index makes each step a seek. */
        if (bOrderedItem(item))
            indexes += "CREATE INDEX IF NOT EXISTS " + Quote(u"_key_" + item.name) + " ON \"records\" (" +
                       Column(item, 0) + ");";
    }
    if (!bExec(file, "CREATE TABLE IF NOT EXISTS \"records\" (" + columns + ");"
                     "CREATE TABLE IF NOT EXISTS \"_positions\" (\"first\" INTEGER, \"second\" INTEGER);" +
                     indexes)) {
        /* A file another program holds locked past the wait is not a damaged one. */
        const int rc = sqlite3_errcode(file.pDb);
        sqlite3_close(file.pDb);
        file.pDb = nullptr;
        m_dwErrorCode = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? ZPERR_CANNOT_OPEN : ZPERR_DAMAGED;
        return false;
    }
    file.nCurrent = 0;
    return true;
}

void CXVmZPContext::CloseFile(DataFile &file)
{
    if (file.pDb)
        sqlite3_close(file.pDb);
    file.pDb = nullptr;
    file.nCurrent = 0;
    if (m_pLastRead == &file)
        m_pLastRead = nullptr;
}

void CXVmZPContext::CloseAll()
{
    for (auto &file : m_files)
        CloseFile(*file);
    m_saved.clear();
    m_pLastRead = nullptr;
    m_pLastKey = nullptr;
}

int CXVmZPContext::nCloseFile(const WCHAR *pszFile)
{
    Log("57 " + Utf8(pszFile));
    DataFile *pFile = pFindFile(pszFile, false);
    if (!pFile)
        return 0;
    CloseFile(*pFile);
    return 1;
}

int CXVmZPContext::nCloseDatabase(DWORD dwFlag)
{
    Log("58 " + Num(dwFlag));
    CloseAll();
    return 1;
}

/* Slots 222 and 101: the file is opened now, unless a test scripted this open to fail. */
int CXVmZPContext::nOpenNamed(const WCHAR *pszFile)
{
    ClearError();
    DWORD dwScripted = 0;
    {
        CXVmSyncState &s = CXVmSyncState::Instance();
        std::lock_guard<std::mutex> lock(s.m_mutex);
        dwScripted = s.m_dwNextOpenError;
        s.m_dwNextOpenError = 0;
    }
    if (dwScripted) {
        SetError("The file \"" + Utf8(pszFile) + "\" cannot be opened (error " + Num(dwScripted) + ").", "",
                 dwScripted);
        return 0;
    }
    return pFindFile(pszFile, true) ? 1 : 0;
}

int CXVmZPContext::nCanOpenFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode)
{
    Log("101 " + Utf8(pszFile) + " " + Utf8(pszSecond) + " " + Num(dwMode));
    return nOpenNamed(pszFile);
}

int CXVmZPContext::nPrepareFile(const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode)
{
    Log("222 " + Utf8(pszFile) + " " + Utf8(pszSecond) + " " + Num(dwMode));
    return nOpenNamed(pszFile);
}

/* ---- Counts -------------------------------------------------------------------------------- */

int CXVmZPContext::nRecordTotal(uint64_t *pTotal, const WCHAR *pszFile, DWORD dwMode)
{
    Log("98 " + Utf8(pszFile) + " " + Num(dwMode));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile || !pTotal || !bCountRecords(*pFile, *pTotal))
        return 0;
    return 1;
}

int CXVmZPContext::nFileCount(LONG *pnCount, const WCHAR *pszFile)
{
    Log("132 " + Utf8(pszFile));
    ClearError();
    uint64_t q = 0;
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile || !pnCount || !bCountRecords(*pFile, q))
        return 0;
    *pnCount = q > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(q);
    return 1;
}

/* The number of records; false with the error set when the file cannot be counted (another
 * program holding its lock past the wait): a count of 0 would read as an empty file. */
bool CXVmZPContext::bCountRecords(DataFile &file, uint64_t &qwCount)
{
    Statement st(file.pDb, "SELECT count(*) FROM \"records\"");
    if (!st || sqlite3_step(st.get()) != SQLITE_ROW) {
        SetStatementError(file, "cannot be counted");
        return false;
    }
    qwCount = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 0));
    return true;
}

/* ---- Moving through records ---------------------------------------------------------------- */

void CXVmZPContext::SetStatementError(DataFile &file, const std::string &what)
{
    SetError("The data file \"" + Utf8(file.pDef->name.c_str()) + "\" " + what + ".", sqlite3_errmsg(file.pDb));
}

/* The row after nAfter (0: the first) in the order of the key item, ties by rowid: 1 found, 0
 * none left, -1 the database failed (its error set).  Each step seeks on the key's index, whose
 * entries end in the rowid, so that a walk over n records costs n seeks, not n sorts: first to a
 * later row of the same key ("key = ? AND rowid > ?"), else to the first row of a greater key.
 * Asked as one condition ("(key, rowid) > (?, ?)", or an OR for a null key), SQLite seeks on the
 * key alone and steps over every earlier row of that key: a walk over records sharing one key
 * (those whose key was left null) took time in the square of their number. */
int CXVmZPContext::nRowByOrder(DataFile &file, const STZPItemDef &key, int64_t nAfter, int64_t &nRow)
{
    const std::string col = Column(key, 0);
    const std::string order = " ORDER BY " + col + ", rowid LIMIT 1";
    auto readFirst = [&](const Statement &st) {
        const int n = FirstRowid(st, nRow);
        if (n < 0)
            SetStatementError(file, "cannot be read in key order");
        return n;
    };
    if (nAfter == 0) {
        Statement st(file.pDb, "SELECT rowid FROM \"records\"" + order);
        return readFirst(st);
    }
    /* The current row's key, then the first row past it.  A null key sorts first. */
    Statement current(file.pDb, "SELECT " + col + " FROM \"records\" WHERE rowid = ?1");
    if (!current) {
        SetStatementError(file, "cannot be read in key order");
        return -1;
    }
    sqlite3_bind_int64(current.get(), 1, nAfter);
    const int rc = sqlite3_step(current.get());
    if (rc == SQLITE_DONE) {
        SetError("The data file \"" + Utf8(file.pDef->name.c_str()) + "\" no longer holds the current record.");
        return -1;
    }
    if (rc != SQLITE_ROW) {
        SetStatementError(file, "cannot be read in key order");
        return -1;
    }
    const bool bNull = sqlite3_column_type(current.get(), 0) == SQLITE_NULL;
    Statement tie(file.pDb, "SELECT rowid FROM \"records\" WHERE " + (bNull ? col + " IS NULL" : col + " = ?1") +
                                " AND rowid > ?2 ORDER BY rowid LIMIT 1");
    if (tie && !bNull)
        sqlite3_bind_value(tie.get(), 1, sqlite3_column_value(current.get(), 0));
    if (tie)
        sqlite3_bind_int64(tie.get(), 2, nAfter);
    const int nTie = readFirst(tie);
    if (nTie != 0)
        return nTie;
    Statement past(file.pDb, "SELECT rowid FROM \"records\" WHERE " + (bNull ? col + " IS NOT NULL" : col + " > ?1") +
                                 order);
    if (past && !bNull)
        sqlite3_bind_value(past.get(), 1, sqlite3_column_value(current.get(), 0));
    return readFirst(past);
}

/* The current record into the record buffer, as a read of the real database leaves it: a
 * modify writes every item from the buffer, so the items its caller does not set keep what the
 * record held instead of what the record written before held.  False (the error set) when the
 * database cannot give it: a buffer left as it was would be written over the record. */
bool CXVmZPContext::bLoadBuffer(DataFile &file)
{
    if (!file.pDb || file.nCurrent == 0)
        return false;
    const STZPFileDef &def = *file.pDef;
    std::string names;
    for (const STZPItemDef &item : def.items)
        for (int e = 0; e < item.nElements; ++e)
            names += (names.empty() ? "" : ", ") + Column(item, e);
    if (names.empty())
        return true;
    Statement st(file.pDb, "SELECT " + names + " FROM \"records\" WHERE rowid = ?1");
    if (!st) {
        SetStatementError(file, "cannot be read");
        return false;
    }
    sqlite3_bind_int64(st.get(), 1, file.nCurrent);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            SetError("The data file \"" + Utf8(def.name.c_str()) + "\" no longer holds the current record.");
        else
            SetStatementError(file, "cannot be read");
        return false;
    }
    int n = 0;
    for (size_t i = 0; i < def.items.size(); ++i)
        for (STZPValue &v : file.buffer[i])
            v = ColumnValue(st.get(), n++);
    return true;
}

int CXVmZPContext::nReadFirst(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions)
{
    Log("92 " + Utf8(pszFile) + " " + Utf8(pszKey) + " " + Num(dwOptions));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    const STZPItemDef *pKey = pFile ? pFile->pDef->Find(pszKey) : nullptr;
    if (!pKey)
        return 0;
    m_pLastRead = pFile;
    m_pLastKey = pKey;
    int64_t nRow = 0;
    pFile->nCurrent = nRowByOrder(*pFile, *pKey, 0, nRow) > 0 ? nRow : 0;
    if (pFile->nCurrent && !bLoadBuffer(*pFile))
        pFile->nCurrent = 0;
    return pFile->nCurrent != 0;
}

int CXVmZPContext::nReadNext(const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions)
{
    Log("95 " + Utf8(pszFile) + " " + Utf8(pszKey) + " " + Num(dwOptions));
    ClearError();
    DataFile *pFile = pszFile ? pFindFile(pszFile, true) : m_pLastRead;
    const STZPItemDef *pKey = pszKey && pFile ? pFile->pDef->Find(pszKey) : m_pLastKey;
    if (!pFile || !pKey || !pFile->pDb || pFile->nCurrent == 0)
        return 0;
    m_pLastRead = pFile;
    m_pLastKey = pKey;
    int64_t nRow = 0;
    pFile->nCurrent = nRowByOrder(*pFile, *pKey, pFile->nCurrent, nRow) > 0 ? nRow : 0;
    if (pFile->nCurrent && !bLoadBuffer(*pFile))
        pFile->nCurrent = 0;
    return pFile->nCurrent != 0;
}

bool CXVmZPContext::bKeyValue(const STZPItemDef &item, const void *pKey, DWORD cbKey, STZPValue &value)
{
    const BYTE *pb = static_cast<const BYTE *>(pKey);
    if (!pb)
        return false;
    if (bIsIntegerItem(item.nType)) {
        if (cbKey == 0 || cbKey > 8)
            return false;
        uint64_t u = 0;
        for (DWORD i = 0; i < cbKey; ++i)
            u |= static_cast<uint64_t>(pb[i]) << (8 * i);
        /* The key's bytes are the item's number: sign-extended from the bytes sent for a signed
         * item, whatever their count. */
        if (cbKey < 8 && bSignedIntegerItem(item.nType) && (pb[cbKey - 1] & 0x80))
            u |= ~((uint64_t(1) << (8 * cbKey)) - 1);
        const int64_t n = static_cast<int64_t>(u);
        if (!bFitsIntegerItem(item.nType, n))
            return false; /* no record of the item can hold it */
        value.eKind = STZPValue::kInt;
        value.n = CanonicalInteger(item.nType, n);
        return true;
    }
    if (bIsDecimalItem(item.nType)) {
        if (cbKey != VMNUMERIC_DATA_SIZE)
            return false;
        value.eKind = STZPValue::kBytes;
        value.bytes.assign(reinterpret_cast<const char *>(pb), cbKey);
        return true;
    }
    if (bIsText8Item(item.nType) || bIsBinaryItem(item.nType)) {
        /* The key is the text's bytes without a terminator: a NUL inside is one of them, as it
         * is in the stored text. */
        value.eKind = STZPValue::kBytes;
        value.bytes.assign(reinterpret_cast<const char *>(pb), cbKey);
        return true;
    }
    if (bIsRealItem(item.nType)) {
        /* A key is the value's native bytes: 4 for a short real, 8 for a double. */
        value.eKind = STZPValue::kReal;
        if (item.nType == 11 && cbKey == 4) {
            float f;
            std::memcpy(&f, pb, 4);
            value.d = f;
            return true;
        }
        if (cbKey != 8)
            return false;
        std::memcpy(&value.d, pb, 8);
        return true;
    }
    /* Every character of the key, a NUL too: a key cut at one would name another record. */
    value.eKind = STZPValue::kText;
    for (DWORD i = 0; i + 1 < cbKey; i += 2)
        value.text += static_cast<char16_t>(pb[i] | (pb[i + 1] << 8));
    return true;
}

/* The first row (by rowid) whose key item holds the key, other than nExcept: 1 found, 0 none,
 * -1 the database failed (its error set).  An integer is looked for in both readings of its
 * bytes, since another program may have stored either. */
int CXVmZPContext::nFindByKey(DataFile &file, const STZPItemDef &item, const STZPValue &key, int64_t nExcept,
                              int64_t &nRow)
{
    const std::string col = Column(item, 0);
    Statement st(file.pDb, "SELECT rowid FROM \"records\" WHERE " + col + " IN (?1, ?2) AND rowid <> ?3 ORDER BY rowid LIMIT 1");
    if (!st) {
        SetStatementError(file, "cannot be searched");
        return -1;
    }
    Bind(st.get(), 1, key);
    if (key.eKind == STZPValue::kInt)
        sqlite3_bind_int64(st.get(), 2, OtherIntegerReading(item.nType, key.n));
    else
        Bind(st.get(), 2, key);
    sqlite3_bind_int64(st.get(), 3, nExcept);
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) {
        nRow = sqlite3_column_int64(st.get(), 0);
        return 1;
    }
    if (rc == SQLITE_DONE)
        return 0;
    SetStatementError(file, "cannot be searched");
    return -1;
}

/* Found (1) or not (0); a search the database could not run answers 0 with its error set, which
 * the caller reads (slot 265) so as not to take a busy file for a missing record. */
int CXVmZPContext::nSeekKey(const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey, DWORD dwOptions)
{
    Log("94 " + Utf8(pszFile) + " " + Utf8(pszKey) + " " + Num(cbKey) + " " + Num(dwOptions));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    const STZPItemDef *pItem = pFile ? pFile->pDef->Find(pszKey) : nullptr;
    if (pFile && !pItem)
        SetError("The file \"" + Utf8(pszFile) + "\" has no item \"" + Utf8(pszKey) + "\".");
    STZPValue key;
    if (!pItem || !bKeyValue(*pItem, pKey, cbKey, key))
        return 0;
    int64_t nRow = 0;
    if (nFindByKey(*pFile, *pItem, key, 0, nRow) <= 0)
        return 0;
    pFile->nCurrent = nRow;
    m_pLastRead = pFile;
    m_pLastKey = pItem;
    if (!bLoadBuffer(*pFile)) {
        pFile->nCurrent = 0;
        return 0;
    }
    return 1;
}

int CXVmZPContext::nAfterKeySearch(const WCHAR *pszFile, const WCHAR *pszKey)
{
    Log("20 " + Utf8(pszFile) + " " + Utf8(pszKey));
    return 1;
}

int CXVmZPContext::nSavePosition(LONG *pnPosition, const WCHAR *pszFile, DWORD dwOptions)
{
    Log("119 " + Utf8(pszFile) + " " + Num(dwOptions));
    DataFile *pFile = pFindFile(pszFile, false);
    if (!pFile || !pnPosition)
        return 0;
    LONG n = m_nNextSaved++;
    m_saved[n] = std::make_pair(pFile->nIndex, pFile->nCurrent);
    *pnPosition = n;
    return 1;
}

int CXVmZPContext::nRestorePosition(LONG nPosition, DWORD dwOptions)
{
    Log("118 " + Num(nPosition) + " " + Num(dwOptions));
    auto it = m_saved.find(nPosition);
    if (it == m_saved.end())
        return 0;
    DataFile &file = *m_files[it->second.first];
    if (file.pDb)
        file.nCurrent = it->second.second;
    m_saved.erase(it);
    return 1;
}

/* ---- Writing records ----------------------------------------------------------------------- */

int CXVmZPContext::nClearRecordBuffer(const WCHAR *pszFile, const WCHAR *pszItems)
{
    Log("110 " + Utf8(pszFile) + " " + Utf8(pszItems));
    DataFile *pFile = pFindFile(pszFile, false);
    if (!pFile || !pszItems)
        return 0;
    bool bAll = std::u16string(pszItems) == u"*";
    const STZPItemDef *pOne = bAll ? nullptr : pFile->pDef->Find(pszItems);
    if (!bAll && !pOne)
        return 0;
    for (size_t i = 0; i < pFile->pDef->items.size(); ++i)
        if (bAll || &pFile->pDef->items[i] == pOne)
            for (STZPValue &v : pFile->buffer[i])
                v = STZPValue();
    return 1;
}

int CXVmZPContext::nWriteElement(const WCHAR *pszFile, const WCHAR *pszItem, const STVmValue *pValue, int nIndex)
{
    Log("582 " + Utf8(pszFile) + " " + Utf8(pszItem) + " " + Num(nIndex));
    DataFile *pFile = pFindFile(pszFile, false);
    const STZPItemDef *pItem = pFile ? pFile->pDef->Find(pszItem) : nullptr;
    if (!pItem)
        return 0;
    if (nIndex < 0 || nIndex >= pItem->nElements) {
        SetError("Element " + Num(nIndex) + " of the item \"" + Utf8(pszItem) + "\" does not exist.");
        return 0;
    }
    STZPValue stored;
    if (!bValueToStored(pValue, stored)) {
        SetError("A value of this type cannot be stored in the item \"" + Utf8(pszItem) + "\".");
        return 0;
    }
    if (stored.eKind == STZPValue::kText && !bIsTextItem(pItem->nType)) {
        SetError("The item \"" + Utf8(pszItem) + "\" does not hold text.");
        return 0;
    }
    const bool bBytesItem = bIsBytesItem(pItem->nType);
    if ((stored.eKind == STZPValue::kBytes) != bBytesItem && stored.eKind != STZPValue::kNull) {
        SetError("The item \"" + Utf8(pszItem) + "\" and the value differ in kind (decimal).");
        return 0;
    }
    const std::string problem = StoredValueProblem(*pItem, stored);
    if (!problem.empty()) {
        SetError("The value for the item \"" + Utf8(pszItem) + "\" " + problem + ".");
        return 0;
    }
    pFile->buffer[pItem - &pFile->pDef->items[0]][nIndex] = stored;
    return 1;
}

bool CXVmZPContext::bSetBufferNull(const STZPFileDef &def, const STZPItemDef &item)
{
    DataFile *pFile = pFileOfDef(def);
    if (!pFile)
        return false;
    for (STZPValue &v : pFile->buffer[&item - &def.items[0]])
        v = STZPValue();
    return true;
}

/* Whether writing the record buffer keeps every key naming one record: no other row holds the
 * buffer's value of a key item.  False with the error set when one does or the search failed. */
bool CXVmZPContext::bKeysStayUnique(DataFile &file, bool bInsert)
{
    const STZPFileDef &def = *file.pDef;
    for (size_t i = 0; i < def.items.size(); ++i) {
        const STZPItemDef &item = def.items[i];
        const STZPValue &v = file.buffer[i][0];
        if (!bOrderedItem(item) || v.eKind == STZPValue::kNull)
            continue;
        int64_t nRow = 0;
        const int nFound = nFindByKey(file, item, v, bInsert ? 0 : file.nCurrent, nRow);
        if (nFound < 0)
            return false;
        if (nFound > 0) {
            SetError("The data file \"" + Utf8(def.name.c_str()) + "\" already holds a record with this value of the key \"" +
                     Utf8(item.name.c_str()) + "\".");
            return false;
        }
    }
    return true;
}

/* The record buffer as a new row (bInsert) or over the current one, in one transaction that
 * takes the file's write lock first: the next free number, the check that the keys stay unique
 * and the write see the same file, whatever another program does meanwhile.  Empty automatic
 * identifiers of a new row take the next free number. */
bool CXVmZPContext::bWriteRecord(DataFile &file, bool bInsert)
{
    if (!bExec(file, "BEGIN IMMEDIATE"))
        return false;
    const int64_t nOldCurrent = file.nCurrent;
    if (!bWriteRecordLocked(file, bInsert)) {
        const std::u16string message = m_errorMessage, details = m_errorDetails;
        const DWORD dwCode = m_dwErrorCode;
        sqlite3_exec(file.pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        m_errorMessage = message;
        m_errorDetails = details;
        m_dwErrorCode = dwCode;
        file.nCurrent = nOldCurrent;
        return false;
    }
    if (!bExec(file, "COMMIT")) {
        sqlite3_exec(file.pDb, "ROLLBACK", nullptr, nullptr, nullptr);
        file.nCurrent = nOldCurrent;
        return false;
    }
    return true;
}

bool CXVmZPContext::bWriteRecordLocked(DataFile &file, bool bInsert)
{
    const STZPFileDef &def = *file.pDef;
    for (size_t i = 0; bInsert && i < def.items.size(); ++i) {
        const STZPItemDef &item = def.items[i];
        STZPValue &v = file.buffer[i][0];
        if ((item.nType != ZPITEM_AUTO_ID8 && item.nType != ZPITEM_AUTO_ID4) || v.eKind != STZPValue::kNull)
            continue;
        Statement st(file.pDb, "SELECT coalesce(max(" + Column(item, 0) + "), 0) + 1 FROM \"records\"");
        if (!st || sqlite3_step(st.get()) != SQLITE_ROW) {
            SetStatementError(file, "cannot number the new record");
            return false;
        }
        v.eKind = STZPValue::kInt;
        v.n = sqlite3_column_int64(st.get(), 0);
    }
    if (!bKeysStayUnique(file, bInsert))
        return false;
    std::string names, marks, sets;
    int nParam = 0;
    for (const STZPItemDef &item : def.items)
        for (int e = 0; e < item.nElements; ++e) {
            std::string col = Column(item, e);
            names += (nParam ? ", " : "") + col;
            marks += (nParam ? ", ?" : "?") + Num(nParam + 1);
            sets += (nParam ? ", " : "") + col + " = ?" + Num(nParam + 1);
            ++nParam;
        }
    std::string sql = bInsert ? "INSERT INTO \"records\" (" + names + ") VALUES (" + marks + ")"
                              : "UPDATE \"records\" SET " + sets + " WHERE rowid = ?" + Num(nParam + 1);
    if (nParam == 0)
        sql = bInsert ? "INSERT INTO \"records\" DEFAULT VALUES" : "SELECT 1";
    Statement st(file.pDb, sql);
    if (!st) {
        SetStatementError(file, "refused the record");
        return false;
    }
    int n = 0;
    for (size_t i = 0; i < def.items.size(); ++i)
        for (const STZPValue &v : file.buffer[i])
            Bind(st.get(), ++n, v);
    if (!bInsert && nParam)
        sqlite3_bind_int64(st.get(), nParam + 1, file.nCurrent);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        SetStatementError(file, "refused the record");
        return false;
    }
    /* A row another writer removed since it was read takes no update: the values would go
     * nowhere while the caller counts them stored. */
    if (!bInsert && nParam && sqlite3_changes(file.pDb) == 0) {
        SetError("The data file \"" + Utf8(def.name.c_str()) + "\" no longer holds the current record.");
        return false;
    }
    if (bInsert)
        file.nCurrent = sqlite3_last_insert_rowid(file.pDb);
    return true;
}

int CXVmZPContext::nAddRecord(const WCHAR *pszFile, DWORD dwOptions)
{
    Log("16 " + Utf8(pszFile) + " " + Num(dwOptions));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    return pFile && bWriteRecord(*pFile, true) ? 1 : 0;
}

int CXVmZPContext::nModifyRecord(const WCHAR *pszFile, DWORD, DWORD, DWORD dwOptions)
{
    Log("97 " + Utf8(pszFile) + " " + Num(dwOptions));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile)
        return 0;
    if (pFile->nCurrent == 0) {
        SetError("The file \"" + Utf8(pszFile) + "\" has no current record.");
        return 0;
    }
    return bWriteRecord(*pFile, false) ? 1 : 0;
}

int CXVmZPContext::nDeleteRecord(const WCHAR *pszFile, DWORD, DWORD)
{
    Log("128 " + Utf8(pszFile));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile)
        return 0;
    if (pFile->nCurrent == 0) {
        SetError("The file \"" + Utf8(pszFile) + "\" has no current record.");
        return 0;
    }
    Statement st(pFile->pDb, "DELETE FROM \"records\" WHERE rowid = ?1");
    if (!st) {
        SetStatementError(*pFile, "refused to delete the record");
        return 0;
    }
    sqlite3_bind_int64(st.get(), 1, pFile->nCurrent);
    if (sqlite3_step(st.get()) != SQLITE_DONE) {
        SetStatementError(*pFile, "refused to delete the record");
        return 0;
    }
    pFile->nCurrent = 0;
    return 1;
}

/* ---- Reading records ----------------------------------------------------------------------- */

bool CXVmZPContext::bReadCurrent(const STZPFileDef &def, const STZPItemDef &item, int nElement, STZPValue &value)
{
    DataFile *pFile = pFileOfDef(def);
    if (!pFile)
        return false;
    DataFile &file = *pFile;
    if (!file.pDb || file.nCurrent == 0 || nElement < 0 || nElement >= item.nElements)
        return false;
    Statement st(file.pDb, "SELECT " + Column(item, nElement) + " FROM \"records\" WHERE rowid = ?1");
    if (!st) {
        SetStatementError(file, "cannot be read");
        return false;
    }
    sqlite3_bind_int64(st.get(), 1, file.nCurrent);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            SetError("The data file \"" + Utf8(def.name.c_str()) + "\" no longer holds the current record.");
        else
            SetStatementError(file, "cannot be read");
        return false;
    }
    value = ColumnValue(st.get(), 0);
    if (!bStoredFitsItem(item, value)) {
        SetError("The data file \"" + Utf8(def.name.c_str()) + "\" holds a value the item \"" +
                 Utf8(item.name.c_str()) + "\" cannot hold.");
        return false;
    }
    return true;
}

int CXVmZPContext::nReadElement(const WCHAR *pszFile, const WCHAR *pszItem, STVmValue *pValue, int nIndex)
{
    Log("583 " + Utf8(pszFile) + " " + Utf8(pszItem) + " " + Num(nIndex));
    DataFile *pFile = pFindFile(pszFile, false);
    const STZPItemDef *pItem = pFile ? pFile->pDef->Find(pszItem) : nullptr;
    STZPValue v;
    if (!pItem || !pValue || !bReadCurrent(*pFile->pDef, *pItem, nIndex, v))
        return 0;
    StoredToValue(v, pItem->nType, pValue);
    return 1;
}

int CXVmZPContext::nRecordWord(const WCHAR *pszFile, DWORD, DWORD, DWORD, DWORD *pdwValue, DWORD dwMode)
{
    Log("403 " + Utf8(pszFile) + " " + Num(dwMode));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile || !pdwValue)
        return 0;
    if (pFile->nCurrent == 0) {
        SetError("The file \"" + Utf8(pszFile) + "\" has no current record.");
        return 0;
    }
    bool bWrite = dwMode == ZPWORD_WRITE;
    Statement st(pFile->pDb, bWrite ? "UPDATE \"records\" SET \"_position\" = ?2 WHERE rowid = ?1"
                                    : "SELECT \"_position\" FROM \"records\" WHERE rowid = ?1");
    if (!st) {
        SetStatementError(*pFile, "cannot keep the record's position");
        return 0;
    }
    sqlite3_bind_int64(st.get(), 1, pFile->nCurrent);
    if (bWrite) {
        sqlite3_bind_int64(st.get(), 2, *pdwValue);
        /* A row another writer removed takes no word, as it takes no record. */
        if (sqlite3_step(st.get()) == SQLITE_DONE && sqlite3_changes(pFile->pDb) == 1)
            return 1;
        SetError("The data file \"" + Utf8(pFile->pDef->name.c_str()) + "\" refused the record's position.",
                 sqlite3_errmsg(pFile->pDb));
        return 0;
    }
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE)
            SetError("The data file \"" + Utf8(pFile->pDef->name.c_str()) + "\" no longer holds the current record.");
        else
            SetStatementError(*pFile, "cannot give the record's position");
        return 0;
    }
    /* No position (a record another program made) reads as 0; anything but a number of 32 bits
     * is not one the file was given, and is not handed out cut or as 0. */
    const int nType = sqlite3_column_type(st.get(), 0);
    const int64_t n = sqlite3_column_int64(st.get(), 0);
    if (nType != SQLITE_NULL && (nType != SQLITE_INTEGER || n < 0 || n > 0xFFFFFFFFll)) {
        SetError("The data file \"" + Utf8(pFile->pDef->name.c_str()) +
                 "\" holds a record position that is not a number of 32 bits.");
        return 0;
    }
    *pdwValue = static_cast<DWORD>(n);
    return 1;
}

/* ---- The file's positions ------------------------------------------------------------------ */

int CXVmZPContext::nSetFilePositions(const WCHAR *pszFile, uint64_t qwFirst, uint64_t qwSecond)
{
    Log("380 " + Utf8(pszFile) + " " + Num(static_cast<int64_t>(qwFirst)) + " " + Num(static_cast<int64_t>(qwSecond)));
    DataFile *pFile = pFindFile(pszFile, true);
    /* The pair held goes only with the new one stored: both steps stand or fall together. */
    if (!pFile || !bExec(*pFile, "SAVEPOINT \"positions\""))
        return 0;
    bool bStored = bExec(*pFile, "DELETE FROM \"_positions\"");
    if (bStored) {
        Statement st(pFile->pDb, "INSERT INTO \"_positions\" VALUES (?1, ?2)");
        bStored = static_cast<bool>(st);
        if (bStored) {
            sqlite3_bind_int64(st.get(), 1, static_cast<int64_t>(qwFirst));
            sqlite3_bind_int64(st.get(), 2, static_cast<int64_t>(qwSecond));
            bStored = sqlite3_step(st.get()) == SQLITE_DONE;
        }
        if (!bStored)
            SetError("The data file \"" + Utf8(pFile->pDef->name.c_str()) + "\" refused an operation.",
                     sqlite3_errmsg(pFile->pDb));
    }
    if (!bStored)
        bExec(*pFile, "ROLLBACK TO \"positions\"");
    return bExec(*pFile, "RELEASE \"positions\"") && bStored ? 1 : 0;
}

int CXVmZPContext::nGetFilePositions(const WCHAR *pszFile, uint64_t *pqwFirst, uint64_t *pqwSecond)
{
    Log("381 " + Utf8(pszFile));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, true);
    if (!pFile || !pqwFirst || !pqwSecond)
        return 0;
    *pqwFirst = 0;
    *pqwSecond = 0;
    /* A file never given positions has none (0 and 0); a file that cannot be read, or that
     * holds something else than two numbers, has no positions to give: 0 would read as a file
     * never synchronised. */
    Statement st(pFile->pDb, "SELECT \"first\", \"second\" FROM \"_positions\" LIMIT 1");
    const int rc = st ? sqlite3_step(st.get()) : SQLITE_ERROR;
    if (rc == SQLITE_DONE)
        return 1;
    if (rc != SQLITE_ROW) {
        SetStatementError(*pFile, "cannot give its positions");
        return 0;
    }
    if (sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER || sqlite3_column_type(st.get(), 1) != SQLITE_INTEGER) {
        SetError("The data file \"" + Utf8(pFile->pDef->name.c_str()) + "\" holds positions that are not numbers.");
        return 0;
    }
    *pqwFirst = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 0));
    *pqwSecond = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 1));
    return 1;
}

/* ---- Descriptions and accessors ------------------------------------------------------------ */

IXZPFileDescription *CXVmZPContext::pGetFileDescription(const WCHAR *pszFile)
{
    Log("261 " + Utf8(pszFile));
    DataFile *pFile = pFindFile(pszFile, false);
    return pFile ? NewZPFileDescription(this, pFile->pDef) : nullptr;
}

IXZPItemAccessor *CXVmZPContext::pGetItemAccessor(const WCHAR *pszFile, const WCHAR *pszItem)
{
    Log("260 " + Utf8(pszFile) + " " + Utf8(pszItem));
    DataFile *pFile = pFindFile(pszFile, false);
    const STZPItemDef *pItem = pFile ? pFile->pDef->Find(pszItem) : nullptr;
    return pItem ? NewZPItemAccessor(this, pFile->pDef, *pItem) : nullptr;
}

/* ---- Data sources declared at run time ----------------------------------------------------- */

namespace {

/* A name that stays one component of a device path. */
bool bPlainComponent(const WCHAR *psz)
{
    if (!psz || !psz[0])
        return false;
    if (psz[0] == u'.' && (psz[1] == 0 || (psz[1] == u'.' && psz[2] == 0)))
        return false;
    size_t n = 0;
    for (; psz[n]; ++n)
        if (psz[n] < 0x20 || psz[n] == u'\\' || psz[n] == u'/' || psz[n] == u':')
            return false;
    return n <= 255;
}

/* A declared file or item name: 1 to 63 characters, no control character. */
bool bDeclaredName(const std::u16string &name)
{
    if (name.empty() || name.size() > 63)
        return false;
    for (char16_t c : name)
        if (c < 0x20)
            return false;
    return true;
}

} // namespace

int CXVmZPContext::nAddItemToSource(IXZPFileDescription *pSource, IXZPItemDescription *pItem)
{
    const STZPItemDef *pDef = pMadeItem(pItem);
    const STZPFileDef *pSourceDef = pMadeSource(pSource);
    Log("290 " + (pSourceDef ? Utf8(pSourceDef->name.c_str()) : std::string("(none)")) + " " +
        (pDef ? Utf8(pDef->name.c_str()) + " " + Num(pDef->nType) : std::string("(none)")));
    ClearError();
    if (!pDef || !pSourceDef) {
        SetError("Only descriptions the factory made can be declared.");
        return 0;
    }
    if (!bDeclaredName(pDef->name) || !bKnownItemType(pDef->nType) || pSourceDef->Find(pDef->name.c_str())) {
        SetError("The item \"" + Utf8(pDef->name.c_str()) + "\" cannot join the data source.");
        return 0;
    }
    return bAddMadeItem(pSource, *pDef) ? 1 : 0;
}

int CXVmZPContext::nDeclareSource(IXZPFileDescription *pSource)
{
    const STZPFileDef *pMade = pMadeSource(pSource);
    Log("291 " + (pMade ? Utf8(pMade->name.c_str()) : std::string("(none)")));
    ClearError();
    if (!pMade || !bDeclaredName(pMade->name)) {
        SetError("The data source cannot be declared.");
        return 0;
    }
    std::unique_ptr<DataFile> file(new (std::nothrow) DataFile);
    if (!file)
        return 0;
    try {
        file->pDef = std::make_shared<const STZPFileDef>(*pMade);
        for (const STZPItemDef &item : file->pDef->items)
            file->buffer.emplace_back(item.nElements);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    file->bDeclared = true;
    for (auto &known : m_files) {
        if (!bSameName(known->pDef->name, pMade->name.c_str()))
            continue;
        if (known->pDb) {
            SetError("The file \"" + Utf8(pMade->name.c_str()) + "\" is open: it cannot be declared again.");
            return 0;
        }
        /* The old definition stays alive in the descriptions that still hold it. */
        file->nIndex = known->nIndex;
        if (m_pLastRead == known.get()) {
            m_pLastRead = nullptr;
            m_pLastKey = nullptr;
        }
        for (auto &def : m_defs)
            if (def == known->pDef)
                def = file->pDef;
        known = std::move(file);
        return 1;
    }
    try {
        file->nIndex = m_files.size();
        m_defs.push_back(file->pDef);
        m_files.push_back(std::move(file));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

int CXVmZPContext::nListFiles(WCHAR *pszBuffer, const WCHAR *pszPattern, DWORD dwOptions, DWORD cchBuffer)
{
    Log("292 " + Utf8(pszPattern) + " " + Num(dwOptions) + " " + Num(cchBuffer));
    const bool bAll = pszPattern && std::u16string(pszPattern) == u"*";
    std::u16string text;
    int nCount = 0;
    for (auto &file : m_files) {
        if (!bAll && !bSameName(file->pDef->name, pszPattern))
            continue;
        if (nCount++)
            text += u'\n';
        text += file->pDef->name;
    }
    if (pszBuffer && cchBuffer > 0) {
        const size_t n = std::min<size_t>(text.size(), cchBuffer - 1);
        std::memcpy(pszBuffer, text.data(), n * sizeof(WCHAR));
        pszBuffer[n] = 0;
    }
    return nCount;
}

int CXVmZPContext::nSetPhysicalName(const WCHAR *pszFile, const WCHAR *pszName)
{
    Log("293 " + Utf8(pszFile) + " " + Utf8(pszName));
    ClearError();
    DataFile *pFile = pFindFile(pszFile, false);
    if (!pFile)
        return 0;
    if (!bPlainComponent(pszName)) {
        SetError("The name \"" + Utf8(pszName) + "\" is not a file name.");
        return 0;
    }
    CloseFile(*pFile);
    pFile->physical = pszName;
    return 1;
}

DWORD CXVmZPContext::dwLastErrorCode(WCHAR *pszMessage, DWORD cchMessage)
{
    Log("294 " + Num(cchMessage));
    if (pszMessage && cchMessage > 0) {
        const size_t n = std::min<size_t>(m_errorMessage.size(), cchMessage - 1);
        std::memcpy(pszMessage, m_errorMessage.data(), n * sizeof(WCHAR));
        pszMessage[n] = 0;
    }
    return m_dwErrorCode;
}

int CXVmZPContext::nRecoverFile(const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwMode,
                                DWORD dwReserved3)
{
    Log("295 " + Utf8(pszFile) + " " + Num(dwReserved1) + " " + Num(dwReserved2) + " " + Num(dwMode) + " " +
        Num(dwReserved3));
    if (!pFindFile(pszFile, false))
        return 0;
    /* The stand-in repairs nothing: what the repair answers is the test's choice. */
    CXVmSyncState &s = CXVmSyncState::Instance();
    std::lock_guard<std::mutex> lock(s.m_mutex);
    return s.m_nRecoveryAnswer;
}

int CXVmZPContext::nReadBinary(const WCHAR *pszFile, const WCHAR *pszItem, const void **ppData, DWORD *pcbData)
{
    Log("296 " + Utf8(pszFile) + " " + Utf8(pszItem));
    DataFile *pFile = pFindFile(pszFile, false);
    const STZPItemDef *pItem = pFile ? pFile->pDef->Find(pszItem) : nullptr;
    STZPValue v;
    if (!pItem || !ppData || !pcbData || !bReadCurrent(*pFile->pDef, *pItem, 0, v))
        return 0;
    if (v.eKind == STZPValue::kText)
        m_binary.assign(reinterpret_cast<const char *>(v.text.data()), v.text.size() * sizeof(char16_t));
    else if (v.eKind == STZPValue::kBytes)
        m_binary = v.bytes;
    else if (v.eKind == STZPValue::kNull)
        m_binary.clear();
    else
        return 0;
    *ppData = m_binary.empty() ? nullptr : m_binary.data();
    *pcbData = static_cast<DWORD>(m_binary.size());
    return 1;
}
