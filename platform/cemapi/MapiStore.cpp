/*
 * The stand-in's store file over SQLite (see MapiStore.h), and the fixture reader that lays a
 * fresh store for tests.
 *
 * The file is opened read-write but never created over something that exists: a damaged file
 * fails the schema check and stays byte for byte as it was.  A fixture is written to a
 * temporary file first and renamed over the store, so a reader never sees half a store.
 */
#include "MapiStore.h"

#include "MapiState.h"
#include "kpctl.h"

#include <sqlite3.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSchema[] =
    "CREATE TABLE profile(name TEXT NOT NULL);"
    "CREATE TABLE object(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, parent INTEGER NOT NULL,"
    " label TEXT);"
    "CREATE INDEX object_parent ON object(parent, kind);"
    "CREATE INDEX object_kind ON object(kind);"
    "CREATE TABLE prop(object INTEGER NOT NULL, tag INTEGER NOT NULL, value,"
    " PRIMARY KEY(object, tag));"
    "CREATE TABLE receive(store INTEGER PRIMARY KEY, folder INTEGER NOT NULL);"
    "CREATE TABLE named(store INTEGER NOT NULL, guid BLOB NOT NULL, kind INTEGER NOT NULL,"
    " num INTEGER NOT NULL, name TEXT NOT NULL, id INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pending(object INTEGER PRIMARY KEY, owner TEXT NOT NULL);";

/* The objects are found by their parent (a folder's messages, a message's recipients and
 * attachments, the folders below a folder) and by their kind (the stores): without these
 * indexes each such look-up reads every object of the file, so that reading or writing one
 * message cost time in proportion to the whole store, and filling a folder the square of its
 * size.  A file made before them gets them when it is next opened. */
const char kObjectIndexes[] = "CREATE INDEX IF NOT EXISTS object_parent ON object(parent, kind);"
                              "CREATE INDEX IF NOT EXISTS object_kind ON object(kind);";

/* How long a statement waits for another process's lock on the store file before it fails. */
constexpr int kBusyWaitMs = 5000;

/* The messages made and not yet saved or submitted, with the process that is making each: a
 * store file written before the table existed gets it with its first such message. */
const char kPendingTable[] = "CREATE TABLE IF NOT EXISTS pending(object INTEGER PRIMARY KEY, owner TEXT NOT NULL)";

/* The property sets a fixture names by a short word. */
struct STPropSet {
    const char *pszName;
    const GUID *pGuid;
};
const STPropSet kPropSets[] = {
    {"Address", &PSETID_Address},         {"Common", &PSETID_Common}, {"Appointment", &PSETID_Appointment},
    {"Task", &PSETID_Task},               {"PublicStrings", &PS_PUBLIC_STRINGS},
};

std::string StorePath()
{
    char sz[4096];
    size_t n = KpCtl_HostPath(u"\\Windows\\CeMapi.db", sz, sizeof sz);
    return n > 0 && n < sizeof sz ? std::string(sz, n) : std::string();
}

/* Whether a statement of this thread's current operation failed (a busy file, a broken one):
 * its reads then answered nothing, which must not pass for "no such object" or "no such
 * value".  Every operation clears it on entry and asks it before it answers. */
thread_local bool tbStoreFailed = false;
/* Whether such a failure was the file being held by another process (as against a change the
 * file refused): a write answers MAPI_E_BUSY for the one and MAPI_E_DISK_ERROR for the other. */
thread_local bool tbStoreBusy = false;

void NoteFailure(int rc)
{
    tbStoreFailed = true;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        tbStoreBusy = true;
}

/* One prepared statement, finalised on every path out. */
class CStatement {
public:
    CStatement(sqlite3 *pDb, const char *pszSql)
    {
        if (sqlite3_prepare_v2(pDb, pszSql, -1, &m_p, nullptr) != SQLITE_OK)
            m_p = nullptr;
    }
    ~CStatement() { sqlite3_finalize(m_p); }
    bool Ok() const { return m_p != nullptr; }
    CStatement &Int(int i, LONGLONG n)
    {
        if (m_p)
            sqlite3_bind_int64(m_p, i, n);
        return *this;
    }
    CStatement &Text(int i, const std::string &s)
    {
        if (m_p)
            sqlite3_bind_text(m_p, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step()
    {
        int rc = m_p ? sqlite3_step(m_p) : SQLITE_ERROR;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            NoteFailure(rc);
        return rc;
    }
    bool Run() { return Step() == SQLITE_DONE; }
    sqlite3_stmt *Get() { return m_p; }

private:
    sqlite3_stmt *m_p = nullptr;
};

/* A change of several statements as one: another process sees all of it or none (an object
 * without its values, a tree half deleted or half copied), and a step that fails undoes the
 * steps before it.  Savepoints nest, so a tree's deletion holds its objects' own.
 *
 * Outside any transaction the change takes the file's write lock before its first read: a
 * change that read under a shared lock and then asked for the write lock while another process
 * held it would be refused at once (waiting could deadlock the two), where taking the write
 * lock first waits for the other process within the file's wait.  Its end either commits or
 * rolls the whole transaction back, so that a refused commit never leaves the connection
 * inside a transaction that holds the file for every later call of the process. */
class CSavepoint {
public:
    explicit CSavepoint(sqlite3 *pDb) : m_pDb(pDb), m_bOutermost(sqlite3_get_autocommit(pDb) != 0)
    {
        int rc = sqlite3_exec(pDb, m_bOutermost ? "BEGIN IMMEDIATE" : "SAVEPOINT kpm", nullptr, nullptr, nullptr);
        m_bBegun = rc == SQLITE_OK;
        if (!m_bBegun)
            NoteFailure(rc);
    }
    ~CSavepoint()
    {
        if (m_bBegun)
            Commit(false);
    }
    bool Begun() const { return m_bBegun; }
    /* Keeps the changes when ok (false when the file refuses them), else undoes them. */
    bool Commit(bool ok)
    {
        if (!m_bBegun)
            return false;
        m_bBegun = false;
        int rc = ok ? sqlite3_exec(m_pDb, m_bOutermost ? "COMMIT" : "RELEASE kpm", nullptr, nullptr, nullptr)
                    : SQLITE_OK;
        if (ok && rc == SQLITE_OK)
            return true;
        if (ok)
            NoteFailure(rc);
        if (m_bOutermost) {
            if (!sqlite3_get_autocommit(m_pDb))
                sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        sqlite3_exec(m_pDb, "ROLLBACK TO kpm", nullptr, nullptr, nullptr);
        sqlite3_exec(m_pDb, "RELEASE kpm", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3 *m_pDb;
    bool m_bOutermost;
    bool m_bBegun;
};

void BindValue(sqlite3_stmt *p, int i, const STStoredValue &value)
{
    switch (PROP_TYPE(value.ulTag)) {
    case PT_UNICODE:
    case PT_STRING8: {
        std::string utf8 = MapiUtf8(value.text);
        sqlite3_bind_text(p, i, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case PT_BINARY:
    case PT_MV_BINARY:
    case PT_MV_UNICODE:
    case PT_MV_LONG:
        sqlite3_bind_blob(p, i, value.bytes.data(), static_cast<int>(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_R4:
        sqlite3_bind_double(p, i, value.dbl);
        break;
    default:
        sqlite3_bind_int64(p, i, value.nInt);
        break;
    }
}

void ReadValue(sqlite3_stmt *p, int i, STStoredValue *pValue)
{
    switch (PROP_TYPE(pValue->ulTag)) {
    case PT_UNICODE:
    case PT_STRING8: {
        const unsigned char *psz = sqlite3_column_text(p, i);
        pValue->text = MapiUtf16(psz ? reinterpret_cast<const char *>(psz) : "");
        break;
    }
    case PT_BINARY:
    case PT_MV_BINARY:
    case PT_MV_UNICODE:
    case PT_MV_LONG: {
        const void *pb = sqlite3_column_blob(p, i);
        int cb = sqlite3_column_bytes(p, i);
        pValue->bytes.assign(static_cast<const char *>(pb ? pb : ""), pb ? cb : 0);
        break;
    }
    case PT_DOUBLE:
    case PT_APPTIME:
    case PT_R4:
        pValue->dbl = sqlite3_column_double(p, i);
        break;
    default:
        pValue->nInt = sqlite3_column_int64(p, i);
        break;
    }
}

/* ---- Fixture reader --------------------------------------------------------------------------
 * line   := kind [ '@' label ] { key '=' value }
 * kind   := "profile" | "store" | "folder" | "message" | "recipient" | "attachment" | "named"
 *           | "reparent" | "status"
 * value  := word | '"' text '"'                                                                 */

bool SplitWords(const std::string &line, std::vector<std::string> *pWords, std::string *pReason)
{
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            size_t close = line.find('"', i + 1);
            if (close == std::string::npos) {
                *pReason = "unterminated quote";
                return false;
            }
            word += line.substr(i + 1, close - i - 1);
            i = close + 1;
        }
        pWords->push_back(word);
    }
    return true;
}

bool ParseHex(const std::string &hex, std::string *pBytes)
{
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1 || !isxdigit(hex[i]) || !isxdigit(hex[i + 1]))
            return false;
        *pBytes += static_cast<char>(v);
    }
    return true;
}

/* The bytes of a file of the device, named by its device path: a fixture's large attachment
 * data is kept beside it rather than spelled out in hexadecimal. */
bool ReadDeviceFile(const std::string &devicePath, std::string *pBytes)
{
    char sz[4096];
    size_t n = KpCtl_HostPath(MapiUtf16(devicePath).c_str(), sz, sizeof sz);
    if (n == 0 || n >= sizeof sz)
        return false;
    FILE *pFile = std::fopen(std::string(sz, n).c_str(), "rb");
    if (!pFile)
        return false;
    pBytes->clear();
    char buffer[4096];
    size_t cb;
    while ((cb = std::fread(buffer, 1, sizeof buffer, pFile)) > 0)
        pBytes->append(buffer, cb);
    bool ok = !std::ferror(pFile);
    std::fclose(pFile);
    return ok;
}

bool ParseValue(ULONG ulTag, const std::string &text, STStoredValue *pValue)
{
    pValue->ulTag = ulTag;
    char *pEnd = nullptr;
    switch (PROP_TYPE(ulTag)) {
    case PT_UNICODE:
    case PT_STRING8:
        pValue->text = MapiUtf16(text);
        return true;
    case PT_BINARY:
        if (text.compare(0, 5, "file:") == 0)
            return ReadDeviceFile(text.substr(5), &pValue->bytes);
        return ParseHex(text, &pValue->bytes);
    case PT_MV_BINARY: {
        /* Items in hexadecimal, separated by commas. */
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string item;
            if (!ParseHex(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &item))
                return false;
            uint32_t n = static_cast<uint32_t>(item.size());
            pValue->bytes.append(reinterpret_cast<const char *>(&n), 4);
            pValue->bytes += item;
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    }
    case PT_MV_UNICODE: {
        /* Items separated by '|'; none when the text is empty. */
        size_t start = 0;
        while (!text.empty() && start <= text.size()) {
            size_t bar = text.find('|', start);
            std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            MapiAppendItem(&pValue->bytes, item.data(), static_cast<uint32_t>(item.size()));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        return true;
    }
    case PT_MV_LONG: {
        /* Decimal items separated by commas. */
        size_t start = 0;
        while (!text.empty() && start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            char *pItemEnd = nullptr;
            int32_t n = static_cast<int32_t>(std::strtol(item.c_str(), &pItemEnd, 0));
            if (item.empty() || !pItemEnd || *pItemEnd)
                return false;
            pValue->bytes.append(reinterpret_cast<const char *>(&n), 4);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return true;
    }
    case PT_DOUBLE:
        pValue->dbl = std::strtod(text.c_str(), &pEnd);
        return pEnd && *pEnd == 0 && !text.empty();
    case PT_LONG:
    case PT_I2:
    case PT_BOOLEAN:
    case PT_I8:
    case PT_SYSTIME:
    case PT_ERROR:
        pValue->nInt = std::strtoll(text.c_str(), &pEnd, 0);
        return pEnd && *pEnd == 0 && !text.empty();
    default:
        return false;
    }
}

/* The tag a role's entry identifier is kept under, and whether the store (or the inbox) holds it. */
struct STRole {
    const char *pszName;
    ULONG ulTag;
    bool bOnStore;
};
const STRole kRoles[] = {
    {"inbox", 0, true},
    {"subtree", PR_IPM_SUBTREE_ENTRYID, true},
    {"outbox", PR_IPM_OUTBOX_ENTRYID, true},
    {"sent", PR_IPM_SENTMAIL_ENTRYID, true},
    {"wastebasket", PR_IPM_WASTEBASKET_ENTRYID, true},
    {"drafts", PR_IPM_DRAFTS_ENTRYID_CE, true},
    {"calendar", PR_IPM_APPOINTMENT_ENTRYID, false},
    {"contacts", PR_IPM_CONTACT_ENTRYID, false},
    {"journal", PR_IPM_JOURNAL_ENTRYID, false},
    {"notes", PR_IPM_NOTE_ENTRYID, false},
    {"tasks", PR_IPM_TASK_ENTRYID, false},
    {"inboxdrafts", PR_IPM_DRAFTS_ENTRYID_CE, false},
};

const STRole *FindRole(const std::string &name)
{
    for (const STRole &role : kRoles)
        if (name == role.pszName)
            return &role;
    return nullptr;
}

class CFixtureWriter {
public:
    explicit CFixtureWriter(sqlite3 *pDb) : m_pDb(pDb) {}

    bool Line(const std::vector<std::string> &words, std::string *pReason)
    {
        const std::string &kind = words[0];
        if (kind == "profile")
            return Profile(words, pReason);
        if (kind == "named")
            return Named(words, pReason);
        if (kind == "reparent")
            return Reparent(words, pReason);
        ULONG ulKind = kind == "store"       ? MAPI_STORE
                       : kind == "folder"    ? MAPI_FOLDER
                       : kind == "message"   ? MAPI_MESSAGE
                       : kind == "recipient" ? MAPI_MAILUSER
                       : kind == "attachment" ? MAPI_ATTACH
                       : kind == "status"     ? MAPI_STATUS
                                              : 0;
        if (!ulKind) {
            *pReason = "unknown kind " + kind;
            return false;
        }
        LONGLONG nParent = ulKind == MAPI_STORE    ? 0
                           : ulKind == MAPI_FOLDER ? m_nStore
                           : ulKind == MAPI_MESSAGE ? m_nFolder
                                                    : m_nMessage;
        if (ulKind == MAPI_STATUS)
            nParent = 0;
        else if (ulKind != MAPI_STORE && !nParent) {
            *pReason = kind + " without a " +
                       (ulKind == MAPI_FOLDER ? "store" : ulKind == MAPI_MESSAGE ? "folder" : "message");
            return false;
        }
        size_t first = 1;
        std::string label;
        if (words.size() > 1 && words[1][0] == '@') {
            label = words[1].substr(1);
            first = 2;
        }
        /* A folder may sit below an earlier labelled folder of the same store: in=@label. */
        if (ulKind == MAPI_FOLDER && words.size() > first && words[first].compare(0, 4, "in=@") == 0) {
            auto it = m_labels.find(words[first].substr(4));
            if (it == m_labels.end())
                return Fail(pReason, "no folder labelled " + words[first].substr(4));
            nParent = it->second;
            ++first;
        }
        CStatement insert(m_pDb, "INSERT INTO object(kind, parent, label) VALUES(?, ?, ?)");
        insert.Int(1, ulKind).Int(2, nParent).Text(3, label);
        if (!insert.Run()) {
            *pReason = "cannot add the object";
            return false;
        }
        LONGLONG nId = sqlite3_last_insert_rowid(m_pDb);
        if (ulKind == MAPI_STORE)
            m_nStore = nId;
        if (ulKind == MAPI_FOLDER) {
            m_nFolder = nId;
            m_nMessage = 0;
            if (!label.empty())
                m_labels[label] = nId;
        }
        if (ulKind == MAPI_MESSAGE)
            m_nMessage = nId;
        if (ulKind == MAPI_MAILUSER || ulKind == MAPI_ATTACH) {
            /* Rows of a message's tables are numbered as the device numbers them. */
            STStoredValue row;
            row.ulTag = ulKind == MAPI_ATTACH ? PR_ATTACH_NUM : PR_ROWID;
            row.nInt = m_nChild++;
            if (!Store(nId, row))
                return Fail(pReason, "cannot number the row");
        }
        for (size_t i = first; i < words.size(); ++i)
            if (!Property(ulKind, nId, words[i], pReason))
                return false;
        return true;
    }

    /* Role identifiers go where the device keeps them, once every folder exists. */
    bool Finish(std::string *pReason)
    {
        std::map<LONGLONG, LONGLONG> inboxes;
        for (const auto &entry : m_roles)
            if (std::string(entry.pRole->pszName) == "inbox")
                inboxes[entry.nStore] = entry.nFolder;
        for (const auto &entry : m_roles) {
            if (!entry.pRole->ulTag) {
                CStatement receive(m_pDb, "INSERT OR REPLACE INTO receive(store, folder) VALUES(?, ?)");
                if (!receive.Int(1, entry.nStore).Int(2, entry.nFolder).Run())
                    return Fail(pReason, "cannot set the receive folder");
                continue;
            }
            LONGLONG nHolder = entry.nStore;
            if (!entry.pRole->bOnStore) {
                auto it = inboxes.find(entry.nStore);
                if (it == inboxes.end())
                    return Fail(pReason, std::string("role ") + entry.pRole->pszName + " needs an inbox");
                nHolder = it->second;
            }
            STStoredValue value;
            value.ulTag = entry.pRole->ulTag;
            value.bytes = CMapiDb::EntryId(MAPI_FOLDER, entry.nFolder);
            if (!Store(nHolder, value))
                return Fail(pReason, "cannot store a role");
        }
        return true;
    }

private:
    struct STRoleEntry {
        const STRole *pRole;
        LONGLONG nStore;
        LONGLONG nFolder;
    };

    static bool Fail(std::string *pReason, const std::string &why)
    {
        *pReason = why;
        return false;
    }

    bool Profile(const std::vector<std::string> &words, std::string *pReason)
    {
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i].compare(0, 5, "name=") != 0)
                return Fail(pReason, "profile takes name= only");
            CStatement insert(m_pDb, "INSERT INTO profile(name) VALUES(?)");
            if (!insert.Text(1, words[i].substr(5)).Run())
                return Fail(pReason, "cannot set the profile");
        }
        return true;
    }

    /* reparent @folder in=@folder: moves an earlier folder below another one, loops allowed, so
     * that tests can lay a damaged store. */
    bool Reparent(const std::vector<std::string> &words, std::string *pReason)
    {
        if (words.size() != 3 || words[1][0] != '@' || words[2].compare(0, 4, "in=@") != 0)
            return Fail(pReason, "reparent takes @label in=@label");
        auto moved = m_labels.find(words[1].substr(1)), under = m_labels.find(words[2].substr(4));
        if (moved == m_labels.end() || under == m_labels.end())
            return Fail(pReason, "reparent names an unknown folder");
        CStatement update(m_pDb, "UPDATE object SET parent = ? WHERE id = ?");
        return update.Int(1, under->second).Int(2, moved->second).Run() || Fail(pReason, "cannot reparent");
    }

    /* named set=<set> id=<number> | name=<text>: the next identifier of the current store. */
    bool Named(const std::vector<std::string> &words, std::string *pReason)
    {
        if (!m_nStore)
            return Fail(pReason, "named without a store");
        const GUID *pGuid = nullptr;
        LONGLONG nNum = -1;
        std::string name;
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string &w = words[i];
            if (w.compare(0, 4, "set=") == 0) {
                for (const STPropSet &set : kPropSets)
                    if (w.substr(4) == set.pszName)
                        pGuid = set.pGuid;
            } else if (w.compare(0, 3, "id=") == 0) {
                char *pEnd = nullptr;
                nNum = std::strtoll(w.c_str() + 3, &pEnd, 0);
                if (!pEnd || *pEnd || nNum <= 0)
                    return Fail(pReason, "bad named id " + w);
            } else if (w.compare(0, 5, "name=") == 0) {
                name = w.substr(5);
            } else {
                return Fail(pReason, "named takes set=, id= and name=: " + w);
            }
        }
        if (!pGuid || (nNum < 0) == name.empty())
            return Fail(pReason, "named needs a known set and either id= or name=");
        std::u16string wide = MapiUtf16(name);
        ULONG ulId = CMapiDb::AddNamed(m_pDb, m_nStore, *pGuid, nNum < 0 ? MNID_STRING : MNID_ID,
                                       nNum < 0 ? 0 : nNum, wide);
        return ulId ? true : Fail(pReason, "cannot register the name");
    }

    bool Store(LONGLONG nId, const STStoredValue &value)
    {
        CStatement insert(m_pDb, "INSERT OR REPLACE INTO prop(object, tag, value) VALUES(?, ?, ?)");
        if (!insert.Ok())
            return false;
        insert.Int(1, nId).Int(2, value.ulTag);
        BindValue(insert.Get(), 3, value);
        return insert.Run();
    }

    bool Property(ULONG ulKind, LONGLONG nId, const std::string &word, std::string *pReason)
    {
        size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0)
            return Fail(pReason, "expected key=value: " + word);
        std::string key = word.substr(0, eq), text = word.substr(eq + 1);
        if (key == "role") {
            const STRole *pRole = ulKind == MAPI_FOLDER ? FindRole(text) : nullptr;
            if (!pRole)
                return Fail(pReason, "unknown role " + text);
            m_roles.push_back({pRole, m_nStore, nId});
            return true;
        }
        ULONG ulTag = 0;
        if (key == "name")
            ulTag = PR_DISPLAY_NAME_W;
        else if (key == "subject")
            ulTag = PR_SUBJECT_W;
        else if (key == "default")
            ulTag = PR_DEFAULT_STORE;
        else if (key == "class")
            ulTag = ulKind == MAPI_FOLDER ? PR_CONTAINER_CLASS_W : PR_MESSAGE_CLASS_W;
        else if (key.compare(0, 2, "0x") == 0 && key.size() == 10)
            ulTag = static_cast<ULONG>(std::strtoul(key.c_str(), nullptr, 16));
        if (!ulTag)
            return Fail(pReason, "unknown key " + key);
        STStoredValue value;
        if (!ParseValue(ulTag, text, &value))
            return Fail(pReason, "bad value for " + key + ": " + text);
        return Store(nId, value) || Fail(pReason, "cannot store " + key);
    }

    sqlite3 *m_pDb;
    LONGLONG m_nStore = 0;
    LONGLONG m_nFolder = 0;
    LONGLONG m_nMessage = 0;
    LONGLONG m_nChild = 0;
    std::map<std::string, LONGLONG> m_labels;
    std::vector<STRoleEntry> m_roles;
};

bool WriteFixture(sqlite3 *pDb, const char *pszFixture, std::string *pReason)
{
    if (sqlite3_exec(pDb, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return (*pReason = "cannot create the schema"), false;
    sqlite3_exec(pDb, "BEGIN", nullptr, nullptr, nullptr);
    CFixtureWriter writer(pDb);
    std::istringstream in(pszFixture ? pszFixture : "");
    std::string line;
    int nLine = 0;
    while (std::getline(in, line)) {
        ++nLine;
        std::vector<std::string> words;
        std::string reason;
        bool ok = SplitWords(line, &words, &reason);
        if (ok && (words.empty() || words[0][0] == '#'))
            continue;
        if (!ok || !writer.Line(words, &reason)) {
            *pReason = "line " + std::to_string(nLine) + ": " + reason;
            return false;
        }
    }
    if (!writer.Finish(pReason))
        return false;
    return sqlite3_exec(pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

/* Whether the open file holds no table: a store whose making never finished. */
bool NoTables(sqlite3 *pDb)
{
    CStatement count(pDb, "SELECT count(*) FROM sqlite_master");
    return count.Step() == SQLITE_ROW && sqlite3_column_int64(count.Get(), 0) == 0;
}

/* A process as the pending table names it: its number and the time it started (in clock
 * ticks since boot), so that a number the system gave to a new process is not taken for the
 * one that made the message. */
std::string ProcessMark(pid_t pid)
{
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/%d/stat", static_cast<int>(pid));
    FILE *pFile = std::fopen(szPath, "r");
    if (!pFile)
        return std::string();
    char szLine[1024];
    size_t cb = std::fread(szLine, 1, sizeof szLine - 1, pFile);
    std::fclose(pFile);
    szLine[cb] = 0;
    /* The start time is the 22nd field; the name (field 2) may hold spaces and parentheses, so
     * fields are counted from its closing parenthesis. */
    const char *p = std::strrchr(szLine, ')');
    for (int nField = 2; p && nField < 22; ++nField)
        p = std::strchr(p + 1, ' ');
    if (!p)
        return std::string();
    unsigned long long ullStart = std::strtoull(p + 1, nullptr, 10);
    return std::to_string(pid) + " " + std::to_string(ullStart);
}

/* Asked anew after a fork: a child is another maker than its parent. */
std::string OwnMark()
{
    static std::mutex lock;
    static pid_t pidMarked = 0;
    static std::string mark;
    std::lock_guard<std::mutex> guard(lock);
    if (pidMarked != getpid()) {
        pidMarked = getpid();
        mark = ProcessMark(pidMarked);
    }
    return mark;
}

/* Whether the process a mark names still runs. */
bool OwnerRuns(const std::string &mark)
{
    pid_t pid = static_cast<pid_t>(std::strtol(mark.c_str(), nullptr, 10));
    return pid > 0 && ProcessMark(pid) == mark;
}

/* The pending messages this process holds open, by store file: one the process holds no longer
 * (its removal refused) is abandoned too. */
std::mutex gHeldLock;
std::set<std::pair<std::string, LONGLONG>> gHeld;

bool Held(const std::string &path, LONGLONG nId)
{
    std::lock_guard<std::mutex> guard(gHeldLock);
    return gHeld.count({path, nId}) != 0;
}

/* Gives a file made without the object indexes its indexes, in one transaction.  A file that
 * cannot take them now (held by another process, full) is used as it is, only slower, and gets
 * them at a later open. */
void AddObjectIndexes(sqlite3 *pDb)
{
    CStatement count(pDb, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"
                          " AND name IN ('object_parent', 'object_kind')");
    if (count.Step() != SQLITE_ROW || sqlite3_column_int64(count.Get(), 0) == 2)
        return;
    const std::string add = std::string("BEGIN IMMEDIATE;") + kObjectIndexes + "COMMIT;";
    if (sqlite3_exec(pDb, add.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK && !sqlite3_get_autocommit(pDb))
        sqlite3_exec(pDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace

/* ---- The store ------------------------------------------------------------------------------ */

CMapiDb::~CMapiDb() { sqlite3_close(m_pDb); }

std::shared_ptr<CMapiDb> CMapiDb::Open(HRESULT *phr)
{
    *phr = MAPI_E_CORRUPT_DATA;
    std::string path = StorePath();
    if (path.empty())
        return nullptr;
    struct stat st;
    bool bExists = ::stat(path.c_str(), &st) == 0;
    sqlite3 *pDb = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (bExists ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(path.c_str(), &pDb, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return nullptr;
    }
    /* Another process's change is waited for as the machine's data files wait for one: long
     * enough for a commit's writes and syncs on a loaded device, not for ever. */
    sqlite3_busy_timeout(pDb, kBusyWaitMs);
    /* A file with no table at all is one whose making was cut short (or an empty file): the
     * schema goes in whole, in one transaction, so that a cut here too leaves an empty file. */
    if (!bExists || NoTables(pDb)) {
        std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema + "COMMIT;";
        if (sqlite3_exec(pDb, schema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(pDb);
            *phr = MAPI_E_BUSY;
            return nullptr;
        }
    }
    /* Reading every table proves the file is a store of ours before anything is written. */
    if (sqlite3_exec(pDb,
                     "SELECT count(*) FROM profile; SELECT id, kind, parent, label FROM object LIMIT 1;"
                     "SELECT object, tag, value FROM prop LIMIT 1; SELECT store, folder FROM receive LIMIT 1;",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return nullptr;
    }
    AddObjectIndexes(pDb);
    std::shared_ptr<CMapiDb> db(new (std::nothrow) CMapiDb(pDb));
    if (!db) {
        sqlite3_close(pDb);
        *phr = MAPI_E_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    db->m_path = path;
    /* Messages a killed process left half made are not the user's: they go before anyone reads.
     * A busy file leaves them for the next session; the open does not fail for it. */
    db->RemoveAbandoned();
    ClearFailure();
    *phr = S_OK;
    return db;
}

bool CMapiDb::LoadFixture(const char *pszFixture, std::string *pReason)
{
    std::string path = StorePath();
    if (path.empty())
        return (*pReason = "no device root"), false;
    std::string temp = path + ".new";
    ::unlink(temp.c_str());
    sqlite3 *pDb = nullptr;
    bool ok = sqlite3_open_v2(temp.c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              WriteFixture(pDb, pszFixture, pReason);
    sqlite3_close(pDb);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        *pReason = "cannot replace the store";
        ok = false;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::string CMapiDb::LabelEntryId(const char *pszLabel)
{
    HRESULT hr;
    MapiDbRef db = Open(&hr);
    if (!db || !pszLabel)
        return std::string();
    CStatement find(db->m_pDb, "SELECT id, kind FROM object WHERE label = ?");
    find.Text(1, pszLabel);
    if (find.Step() != SQLITE_ROW)
        return std::string();
    return EntryId(static_cast<ULONG>(sqlite3_column_int64(find.Get(), 1)), sqlite3_column_int64(find.Get(), 0));
}

std::u16string CMapiDb::ProfileName()
{
    CStatement find(m_pDb, "SELECT name FROM profile LIMIT 1");
    if (find.Step() != SQLITE_ROW)
        return std::u16string();
    const unsigned char *psz = sqlite3_column_text(find.Get(), 0);
    return MapiUtf16(psz ? reinterpret_cast<const char *>(psz) : "");
}

std::vector<LONGLONG> CMapiDb::Objects(ULONG ulKind, LONGLONG nParent)
{
    std::vector<LONGLONG> ids;
    CStatement find(m_pDb, nParent < 0 ? "SELECT id FROM object WHERE kind = ? ORDER BY id"
                                       : "SELECT id FROM object WHERE kind = ? AND parent = ? ORDER BY id");
    find.Int(1, ulKind);
    if (nParent >= 0)
        find.Int(2, nParent);
    while (find.Step() == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(find.Get(), 0));
    return ids;
}

ULONG CMapiDb::Kind(LONGLONG nId)
{
    CStatement find(m_pDb, "SELECT kind FROM object WHERE id = ?");
    find.Int(1, nId);
    return find.Step() == SQLITE_ROW ? static_cast<ULONG>(sqlite3_column_int64(find.Get(), 0)) : 0;
}

LONGLONG CMapiDb::Parent(LONGLONG nId)
{
    CStatement find(m_pDb, "SELECT parent FROM object WHERE id = ?");
    find.Int(1, nId);
    return find.Step() == SQLITE_ROW ? sqlite3_column_int64(find.Get(), 0) : 0;
}

LONGLONG CMapiDb::ReceiveFolder(LONGLONG nStore)
{
    CStatement find(m_pDb, "SELECT folder FROM receive WHERE store = ?");
    find.Int(1, nStore);
    return find.Step() == SQLITE_ROW ? sqlite3_column_int64(find.Get(), 0) : 0;
}

bool CMapiDb::GetProp(LONGLONG nId, ULONG ulTag, STStoredValue *pValue)
{
    pValue->ulTag = ulTag;
    ULONG ulKind = Kind(nId);
    if (!ulKind)
        return false;
    if (ulTag == PR_ENTRYID) {
        pValue->bytes = EntryId(ulKind, nId);
        return true;
    }
    if (ulTag == PR_OBJECT_TYPE) {
        pValue->nInt = ulKind;
        return true;
    }
    if (ulTag == PR_STORE_ENTRYID && ulKind != MAPI_STORE) {
        LONGLONG nStore = StoreOf(nId);
        if (!nStore)
            return false;
        pValue->bytes = EntryId(MAPI_STORE, nStore);
        return true;
    }
    if (ulTag == PR_SUBFOLDERS && ulKind == MAPI_FOLDER) {
        pValue->nInt = !Objects(MAPI_FOLDER, nId).empty();
        return true;
    }
    if (ulTag == PR_DISPLAY_TYPE && ulKind == MAPI_FOLDER) {
        pValue->nInt = 0x01000000; /* a folder */
        return true;
    }
    if (ulTag == PR_PARENT_ENTRYID && ulKind != MAPI_STORE) {
        LONGLONG nParent = Parent(nId);
        pValue->bytes = EntryId(Kind(nParent), nParent);
        return true;
    }
    bool bAnyType = PROP_TYPE(ulTag) == PT_UNSPECIFIED;
    CStatement find(m_pDb, bAnyType ? "SELECT value, tag FROM prop WHERE object = ? AND (tag >> 16) = ? ORDER BY rowid"
                                    : "SELECT value, tag FROM prop WHERE object = ? AND tag = ?");
    find.Int(1, nId).Int(2, bAnyType ? PROP_ID(ulTag) : ulTag);
    if (find.Step() != SQLITE_ROW)
        return false;
    pValue->ulTag = static_cast<ULONG>(sqlite3_column_int64(find.Get(), 1));
    ReadValue(find.Get(), 0, pValue);
    return true;
}

/* Only an object the store still holds takes a value: one another process deleted since it
 * was opened would keep it nowhere a reader looks. */
bool CMapiDb::SetProp(LONGLONG nId, const STStoredValue &value)
{
    CStatement insert(m_pDb, "INSERT OR REPLACE INTO prop(object, tag, value)"
                             " SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM object WHERE id = ?1)");
    if (!insert.Ok())
        return false;
    insert.Int(1, nId).Int(2, value.ulTag);
    BindValue(insert.Get(), 3, value);
    return insert.Run() && sqlite3_changes(m_pDb) == 1;
}

bool CMapiDb::DeleteProp(LONGLONG nId, ULONG ulTag)
{
    CStatement del(m_pDb, "DELETE FROM prop WHERE object = ? AND tag = ?");
    return del.Int(1, nId).Int(2, ulTag).Run();
}

bool CMapiDb::DeleteObject(LONGLONG nId)
{
    CSavepoint savepoint(m_pDb);
    CStatement props(m_pDb, "DELETE FROM prop WHERE object = ?");
    CStatement object(m_pDb, "DELETE FROM object WHERE id = ?");
    /* Its pending mark goes with it: a number the file gives again to a new object must not
     * find the old one's mark. */
    return savepoint.Commit(savepoint.Begun() && props.Int(1, nId).Run() && object.Int(1, nId).Run() &&
                            sqlite3_changes(m_pDb) == 1 && ClearPending(nId));
}

/* An object is made or moved only below a parent the store still holds: below one another
 * process deleted, no table would ever list it. */
LONGLONG CMapiDb::AddObject(ULONG ulKind, LONGLONG nParent)
{
    CStatement insert(m_pDb, "INSERT INTO object(kind, parent)"
                             " SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM object WHERE id = ?2)");
    return insert.Int(1, ulKind).Int(2, nParent).Run() && sqlite3_changes(m_pDb) == 1 ? sqlite3_last_insert_rowid(m_pDb)
                                                                                       : 0;
}

bool CMapiDb::SetParent(LONGLONG nId, LONGLONG nParent)
{
    CStatement update(m_pDb,
                      "UPDATE object SET parent = ?1 WHERE id = ?2 AND EXISTS (SELECT 1 FROM object WHERE id = ?1)");
    return update.Int(1, nParent).Int(2, nId).Run() && sqlite3_changes(m_pDb) == 1;
}

std::vector<LONGLONG> CMapiDb::Children(LONGLONG nParent)
{
    std::vector<LONGLONG> ids;
    CStatement find(m_pDb, "SELECT id FROM object WHERE parent = ? ORDER BY id");
    find.Int(1, nParent);
    while (find.Step() == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(find.Get(), 0));
    return ids;
}

LONGLONG CMapiDb::CopyTree(LONGLONG nId, LONGLONG nParent)
{
    CSavepoint savepoint(m_pDb);
    LONGLONG nCopy = savepoint.Begun() ? CopyTreeSteps(nId, nParent) : 0;
    return savepoint.Commit(nCopy != 0) ? nCopy : 0;
}

LONGLONG CMapiDb::CopyTreeSteps(LONGLONG nId, LONGLONG nParent)
{
    LONGLONG nCopy = AddObject(Kind(nId), nParent);
    if (!nCopy)
        return 0;
    CStatement props(m_pDb, "INSERT INTO prop(object, tag, value) SELECT ?, tag, value FROM prop WHERE object = ?");
    if (!props.Int(1, nCopy).Int(2, nId).Run())
        return 0;
    std::vector<LONGLONG> children = Children(nId);
    if (tbStoreFailed)
        return 0;
    for (LONGLONG nChild : children)
        if (nChild != nCopy && !CopyTreeSteps(nChild, nCopy))
            return 0;
    return nCopy;
}

bool CMapiDb::Atomically(const std::function<bool()> &steps)
{
    CSavepoint savepoint(m_pDb);
    return savepoint.Commit(savepoint.Begun() && steps());
}

bool CMapiDb::DeleteTree(LONGLONG nId)
{
    CSavepoint savepoint(m_pDb);
    return savepoint.Commit(savepoint.Begun() && DeleteTreeSteps(nId));
}

bool CMapiDb::DeleteTreeSteps(LONGLONG nId)
{
    std::vector<LONGLONG> children = Children(nId);
    if (tbStoreFailed)
        return false;
    for (LONGLONG nChild : children)
        if (!DeleteTreeSteps(nChild))
            return false;
    return DeleteObject(nId);
}

void CMapiDb::ClearFailure()
{
    tbStoreFailed = false;
    tbStoreBusy = false;
}

bool CMapiDb::Failed() { return tbStoreFailed; }

bool CMapiDb::Busy() { return tbStoreBusy; }

std::vector<ULONG> CMapiDb::PropTags(LONGLONG nId)
{
    std::vector<ULONG> tags;
    CStatement find(m_pDb, "SELECT tag FROM prop WHERE object = ? ORDER BY rowid");
    find.Int(1, nId);
    while (find.Step() == SQLITE_ROW)
        tags.push_back(static_cast<ULONG>(sqlite3_column_int64(find.Get(), 0)));
    return tags;
}

std::string CMapiDb::EntryId(ULONG ulKind, LONGLONG nId)
{
    std::string id(MAPI_ENTRYID_SIZE, '\0');
    id[4] = 'K';
    id[5] = 'P';
    id[6] = 'M';
    id[7] = static_cast<char>(ulKind);
    /* The row number last and most significant byte first, so that identifiers differ in their
     * last bytes, as the device's do. */
    for (int i = 0; i < 8; ++i)
        id[15 - i] = static_cast<char>((static_cast<unsigned long long>(nId) >> (8 * i)) & 0xFF);
    return id;
}

LONGLONG CMapiDb::DecodeEntryId(const void *pEntry, ULONG cb)
{
    const BYTE *pb = static_cast<const BYTE *>(pEntry);
    if (!pb || cb != MAPI_ENTRYID_SIZE)
        return 0;
    if (pb[0] || pb[1] || pb[2] || pb[3] || pb[4] != 'K' || pb[5] != 'P' || pb[6] != 'M')
        return 0;
    unsigned long long n = 0;
    for (int i = 0; i < 8; ++i)
        n = (n << 8) | pb[8 + i];
    return n > 0 && n < (1ull << 62) ? static_cast<LONGLONG>(n) : 0;
}

LONGLONG CMapiDb::StoreOf(LONGLONG nId)
{
    /* Objects nest a few levels; the bound only guards a damaged file's loop of parents. */
    for (int i = 0; i < 256 && nId; ++i) {
        ULONG ulKind = Kind(nId);
        if (ulKind == MAPI_STORE)
            return nId;
        if (!ulKind)
            return 0;
        nId = Parent(nId);
    }
    return 0;
}

bool CMapiDb::HoldsSpecialFolder(LONGLONG nFolder)
{
    LONGLONG nStore = StoreOf(nFolder);
    if (!nStore)
        return false;
    std::vector<LONGLONG> special;
    LONGLONG nInbox = ReceiveFolder(nStore);
    special.push_back(nInbox);
    auto add = [&](LONGLONG nHolder, ULONG ulTag) {
        STStoredValue value;
        if (nHolder && GetProp(nHolder, ulTag, &value))
            special.push_back(DecodeEntryId(value.bytes.data(), static_cast<ULONG>(value.bytes.size())));
    };
    for (ULONG ulTag : {PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID,
                        PR_IPM_WASTEBASKET_ENTRYID, PR_IPM_DRAFTS_ENTRYID_CE})
        add(nStore, ulTag);
    for (ULONG ulTag : {PR_IPM_APPOINTMENT_ENTRYID, PR_IPM_CONTACT_ENTRYID, PR_IPM_JOURNAL_ENTRYID,
                        PR_IPM_NOTE_ENTRYID, PR_IPM_TASK_ENTRYID, PR_IPM_DRAFTS_ENTRYID_CE})
        add(nInbox, ulTag);
    /* Breadth first over the folders below, bounded as StoreOf is against a damaged file. */
    std::vector<LONGLONG> pending = {nFolder};
    for (size_t i = 0; i < pending.size() && i < 100000; ++i) {
        if (std::find(special.begin(), special.end(), pending[i]) != special.end())
            return true;
        for (LONGLONG nChild : Objects(MAPI_FOLDER, pending[i]))
            pending.push_back(nChild);
    }
    return false;
}

ULONG CMapiDb::AddNamed(sqlite3 *pDb, LONGLONG nStore, const GUID &guid, ULONG ulKind, LONGLONG nNum,
                        const std::u16string &name)
{
    CStatement next(pDb, "SELECT coalesce(max(id) + 1, 32768) FROM named WHERE store = ?");
    next.Int(1, nStore);
    if (next.Step() != SQLITE_ROW)
        return 0;
    LONGLONG nId = sqlite3_column_int64(next.Get(), 0);
    if (nId > 0xFFFE)
        return 0;
    CStatement insert(pDb, "INSERT INTO named(store, guid, kind, num, name, id) VALUES(?, ?, ?, ?, ?, ?)");
    if (!insert.Ok())
        return 0;
    sqlite3_bind_blob(insert.Get(), 2, &guid, sizeof guid, SQLITE_TRANSIENT);
    insert.Int(1, nStore).Int(3, ulKind).Int(4, nNum).Text(5, MapiUtf8(name)).Int(6, nId);
    return insert.Run() ? static_cast<ULONG>(nId) : 0;
}

ULONG CMapiDb::NamedId(LONGLONG nStore, const GUID &guid, ULONG ulKind, LONGLONG nNum, const std::u16string &name,
                       bool bCreate)
{
    CStatement find(m_pDb, "SELECT id FROM named WHERE store = ? AND guid = ? AND kind = ? AND num = ? AND name = ?");
    if (!find.Ok())
        return 0;
    sqlite3_bind_blob(find.Get(), 2, &guid, sizeof guid, SQLITE_TRANSIENT);
    find.Int(1, nStore).Int(3, ulKind).Int(4, ulKind == MNID_ID ? nNum : 0).Text(5, ulKind == MNID_ID ? "" : MapiUtf8(name));
    if (find.Step() == SQLITE_ROW)
        return static_cast<ULONG>(sqlite3_column_int64(find.Get(), 0));
    return bCreate ? AddNamed(m_pDb, nStore, guid, ulKind, ulKind == MNID_ID ? nNum : 0,
                              ulKind == MNID_ID ? std::u16string() : name)
                   : 0;
}

/* ---- Control entries ---------------------------------------------------------------------- */

KP_EXPORT BOOL KpMapi_LoadFixture(const char *pszFixture, char *pszReason, size_t cbReason)
{
    std::string reason;
    bool ok = CMapiDb::LoadFixture(pszFixture, &reason);
    if (pszReason && cbReason) {
        std::snprintf(pszReason, cbReason, "%s", reason.c_str());
    }
    return ok ? TRUE : FALSE;
}

KP_EXPORT ULONG KpMapi_EntryId(const char *pszLabel, BYTE *pBuffer, ULONG cbBuffer)
{
    std::string id = CMapiDb::LabelEntryId(pszLabel);
    if (pBuffer && cbBuffer >= id.size())
        std::memcpy(pBuffer, id.data(), id.size());
    return static_cast<ULONG>(id.size());
}

/* ---- Messages not saved yet ----------------------------------------------------------------- */

bool CMapiDb::MarkPending(LONGLONG nId)
{
    int rc = sqlite3_exec(m_pDb, kPendingTable, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        NoteFailure(rc);
        return false;
    }
    CStatement insert(m_pDb, "INSERT OR REPLACE INTO pending(object, owner) VALUES (?, ?)");
    if (!insert.Int(1, nId).Text(2, OwnMark()).Run())
        return false;
    std::lock_guard<std::mutex> guard(gHeldLock);
    gHeld.insert({m_path, nId});
    return true;
}

bool CMapiDb::ClearPending(LONGLONG nId)
{
    CStatement find(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pending'");
    int rc = find.Step();
    if (rc == SQLITE_DONE)
        return true; /* a file that never had a pending message */
    if (rc != SQLITE_ROW)
        return false;
    CStatement del(m_pDb, "DELETE FROM pending WHERE object = ?");
    return del.Int(1, nId).Run();
}

void CMapiDb::LetGo(LONGLONG nId)
{
    std::lock_guard<std::mutex> guard(gHeldLock);
    gHeld.erase({m_path, nId});
}

bool CMapiDb::NoPendingTable()
{
    CStatement find(m_pDb, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pending'");
    return find.Step() != SQLITE_ROW;
}

void CMapiDb::RemoveAbandoned()
{
    ClearFailure();
    if (NoPendingTable())
        return;
    std::vector<LONGLONG> abandoned;
    {
        CStatement find(m_pDb, "SELECT object, owner FROM pending ORDER BY object");
        while (find.Step() == SQLITE_ROW) {
            LONGLONG nId = sqlite3_column_int64(find.Get(), 0);
            const unsigned char *psz = sqlite3_column_text(find.Get(), 1);
            std::string owner = psz ? reinterpret_cast<const char *>(psz) : "";
            bool bOwn = owner == OwnMark();
            if (bOwn ? !Held(m_path, nId) : !OwnerRuns(owner))
                abandoned.push_back(nId);
        }
    }
    /* Each goes whole or stays for the next session; a busy file leaves them all there. */
    for (LONGLONG nId : abandoned)
        Atomically([&] {
            CStatement still(m_pDb, "SELECT 1 FROM pending WHERE object = ?");
            if (still.Int(1, nId).Step() != SQLITE_ROW)
                return !Failed();
            ULONG ulKind = Kind(nId);
            if (Failed())
                return false;
            return (ulKind == MAPI_MESSAGE ? DeleteTree(nId) : true) && ClearPending(nId);
        });
}
