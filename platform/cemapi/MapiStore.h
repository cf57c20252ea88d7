/*
 * The message store file of the stand-in: \Windows\CeMapi.db under the device root, an SQLite
 * database holding the profile, the objects (stores, folders, messages) with their parent and
 * store, and one generic property table of (object, tag, typed value), so that new kinds of
 * object and new properties need no new schema.  Every value reaches SQL as a bound parameter.
 *
 * An entry identifier is 16 bytes: four zero flag bytes, "KPM", the object type, then the
 * object's row number as eight big-endian bytes.  Anything else is not ours and is refused.
 *
 * Several objects of one session share the open database through a shared pointer, so an
 * object released after its session's logoff still reads and writes.
 */
#ifndef KP_CEMAPI_MAPISTORE_H
#define KP_CEMAPI_MAPISTORE_H

#include "kpmapi.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

/* A property value as the store keeps it: the type comes from the tag. */
struct STStoredValue {
    ULONG ulTag = 0;
    LONGLONG nInt = 0;
    double dbl = 0;
    std::string bytes;    /* binary content; multi-valued binaries and texts (UTF-8) as (4-byte
                           * length, bytes) items; multi-valued longs as 4-byte values */
    std::u16string text;  /* PT_UNICODE and PT_STRING8 (kept wide) */
};

/* The items of a multi-valued binary or text; false when the lengths overrun the bytes. */
bool MapiSplitItems(const std::string &bytes, std::vector<std::string> *pItems);
void MapiAppendItem(std::string *pBytes, const void *pb, uint32_t cb);

enum : size_t { MAPI_ENTRYID_SIZE = 16 };

class CMapiDb {
public:
    ~CMapiDb();

    /* Opens the device's store file, creating an empty one when there is none.  A file that is
     * not a readable store answers null with MAPI_E_CORRUPT_DATA and is left untouched. */
    static std::shared_ptr<CMapiDb> Open(HRESULT *phr);

    /* Replaces the store file by a fresh one holding the fixture (format in kpmapictl.h). */
    static bool LoadFixture(const char *pszFixture, std::string *pReason);

    /* The entry identifier of a labelled fixture object, empty when none. */
    static std::string LabelEntryId(const char *pszLabel);

    std::u16string ProfileName();
    std::vector<LONGLONG> Objects(ULONG ulKind, LONGLONG nParent); /* nParent < 0: any */
    ULONG Kind(LONGLONG nId);                                    /* 0 when no such object */
    LONGLONG Parent(LONGLONG nId);
    LONGLONG ReceiveFolder(LONGLONG nStore);                     /* 0 when none */

    /* A tag of type PT_UNSPECIFIED finds the identifier under whatever type it was stored. */
    bool GetProp(LONGLONG nId, ULONG ulTag, STStoredValue *pValue);
    bool SetProp(LONGLONG nId, const STStoredValue &value);
    bool DeleteProp(LONGLONG nId, ULONG ulTag);
    bool DeleteObject(LONGLONG nId);
    /* A new object below nParent, 0 on failure. */
    LONGLONG AddObject(ULONG ulKind, LONGLONG nParent);
    bool SetParent(LONGLONG nId, LONGLONG nParent);
    /* A copy of an object, its properties and everything below it, placed below nParent. */
    LONGLONG CopyTree(LONGLONG nId, LONGLONG nParent);
    /* Deletes an object and everything below it. */
    bool DeleteTree(LONGLONG nId);
    /* Runs the steps of one change as a whole: with the file's write lock taken before the
     * first step reads (so that a check and the write it allows see no other process between
     * them), kept when the steps answer true and the file takes them, else undone.  Inside
     * another such change it nests.  A lock not had within the wait is a failed statement
     * (Failed). */
    bool Atomically(const std::function<bool()> &steps);
    /* Whether a statement failed since the calling thread's operation began (ClearFailure):
     * a read that failed answers as if nothing were there, which callers must not take for
     * an answer. */
    static void ClearFailure();
    static bool Failed();
    /* Whether a failed statement found the file held by another process. */
    static bool Busy();
    /* A message made and not saved or submitted yet is marked pending, with the process that
     * makes it; saving or submitting it clears the mark.  A pending message whose process
     * ended (killed, say) or let it go without its removal reaching the file is removed by the
     * next session that opens the store, and before a message is made. */
    bool MarkPending(LONGLONG nId);
    bool ClearPending(LONGLONG nId);
    /* The process holds the pending message no longer (whether or not its removal worked). */
    void LetGo(LONGLONG nId);
    void RemoveAbandoned();
    /* Every object directly below nParent, of any kind, in creation order. */
    std::vector<LONGLONG> Children(LONGLONG nParent);
    std::vector<ULONG> PropTags(LONGLONG nId);

    /* Whether the folder, or a folder below it, is one of its store's own: the top of the
     * folder tree, the receive folder, outbox, sent items, deleted items, drafts, or a folder
     * the inbox names for the families (calendar, contacts, journal, notes, tasks). */
    bool HoldsSpecialFolder(LONGLONG nFolder);
    /* The store an object lies in, 0 when none. */
    LONGLONG StoreOf(LONGLONG nId);
    /* The identifier a store gave a named property (from 0x8000 on, in order of registration);
     * 0 when the name is unknown and not to be created. */
    ULONG NamedId(LONGLONG nStore, const GUID &guid, ULONG ulKind, LONGLONG nNum, const std::u16string &name,
                  bool bCreate);
    static ULONG AddNamed(sqlite3 *pDb, LONGLONG nStore, const GUID &guid, ULONG ulKind, LONGLONG nNum,
                          const std::u16string &name);

    static std::string EntryId(ULONG ulKind, LONGLONG nId);
    /* The object named by an entry identifier, 0 when it is not one of ours. */
    static LONGLONG DecodeEntryId(const void *pEntry, ULONG cb);

private:
    explicit CMapiDb(sqlite3 *pDb) : m_pDb(pDb) {}
    bool NoPendingTable();
    bool DeleteTreeSteps(LONGLONG nId);
    LONGLONG CopyTreeSteps(LONGLONG nId, LONGLONG nParent);
    sqlite3 *m_pDb;
    std::string m_path;
};

typedef std::shared_ptr<CMapiDb> MapiDbRef;

#endif /* KP_CEMAPI_MAPISTORE_H */
