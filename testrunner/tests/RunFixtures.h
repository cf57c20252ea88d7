/*
 * Fixtures of the test-runner tests: the Zezad context of a run, a project, objects, items and a
 * resolver over the machine's interfaces (vmtestevents.h).  Every call the context receives goes
 * to one ordered log of short lines; its answers come from a script (entry values, failing
 * entries, blocks present, language-function results), and a hook can call the runner back
 * during a code block or a language function, as the machine does while a test body opens a
 * window or shows a message box.  ListBlock builds a test-list block from a small description.
 */
#ifndef KP_TESTRUNNER_TESTS_RUNFIXTURES_H
#define KP_TESTRUNNER_TESTS_RUNFIXTURES_H

#include "ChunkWriter.h"
#include "Error.h"
#include "ResultsDocument.h"
#include "vmtestevents.h"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline std::string Narrow(const WCHAR *psz)
{
    std::string s;
    for (; psz && *psz; ++psz)
        s += *psz < 0x80 ? char(*psz) : '?';
    return s;
}

/* Lowercase, without prefix or padding: 31 gives "1f". Negative values cast to uint64_t by the
   callers show all sixteen digits, so -1 reads "ffffffffffffffff". */
inline std::string Hex(uint64_t n)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%llx", static_cast<unsigned long long>(n));
    return sz;
}

/* Writes to the caller's log by reference, so the log must outlive the context. Several fakes can
   share one log and keep the order of calls between them. */
class RecordingContext final : public IXZezadRunContext {
public:
    explicit RecordingContext(std::vector<std::string> &log) : m_log(log) {}

    /* Position: kind 13 from `position`. */
    INT_PTR QueryPosition(int nKind, int nItem) override { return m_position.QueryPosition(nKind, nItem); }
    /* The count is only kept for the test to read: reaching 0 deletes nothing, so the test owns
       the context. */
    LONG AddRef() override { return ++refs; }
    LONG Release() override { return --refs; }
    INT_PTR EnterCode(int nKind, uint64_t nId) override
    {
        Log("enter " + Kind(nKind) + " " + Hex(nId));
        /* The entry value is derived from the id so that a log shows whether it came back
           unchanged: entering test 0x21 answers 0x1021, and the matching line is "leave test 21
           1021". A scripted failure answers 0 but has already been logged. */
        return failEnter.count(nId) ? 0 : INT_PTR(0x1000 + nId);
    }
    void LeaveCode(int nKind, uint64_t nId, INT_PTR nEntry) override
    {
        Log("leave " + Kind(nKind) + " " + Hex(nId) + " " + Hex(uint64_t(nEntry)));
    }
    void PushFrame(const INT_PTR *pnValues, int nCount) override
    {
        std::string line = "frame";
        for (int i = 0; i < nCount; ++i)
            line += " " + Hex(uint64_t(pnValues[i]));
        Log(line);
    }
    void PopFrame() override { Log("pop"); }
    INT_PTR ExecuteBlock(uint64_t nId, DWORD dwEvent, INT_PTR nArgument, CXError *, BOOL bLast) override
    {
        /* Logged before the hook runs, so whatever the hook provokes follows this line in the log.
           The argument appears only when it is not 0. */
        Log("block " + Hex(nId) + " " + Hex(dwEvent) + " last=" + std::to_string(bLast) +
            (nArgument ? " arg=" + Hex(uint64_t(nArgument)) : ""));
        if (onBlock)
            onBlock(nId, dwEvent);
        /* Read after the hook, which can therefore still change the result of the block in
           progress. */
        return blockResult;
    }
    BOOL HasBlock(uint64_t nId, DWORD dwEvent) override
    {
        Log("has " + Hex(nId) + " " + Hex(dwEvent));
        /* Only the event decides; the id is logged but does not affect the answer. */
        return hasBlocks.count(dwEvent) ? TRUE : FALSE;
    }
    INT_PTR SwitchCurrentObject(uint64_t nId) override
    {
        Log("current " + Hex(nId));
        /* A fixed previous object, so a correct restore logs "restore 77". */
        return 0x77;
    }
    void RestoreCurrentObject(INT_PTR nPrevious) override { Log("restore " + Hex(uint64_t(nPrevious))); }
    void SetCurrentTest(uint64_t nGroupId, uint64_t nTestId) override
    {
        Log("test " + Hex(nGroupId) + " " + Hex(nTestId));
    }
    void SetElementToOpen(const WCHAR *pszElement) override { Log("open " + Narrow(pszElement)); }
    void PushValue(const STVmValue *pValue) override
    {
        const BYTE *pb = pValue->abPayload;
        /* Logs the low byte of the type and the first four payload bytes as a little-endian signed
           number: FF FF FF FF reads -1. The top byte is widened to unsigned before the shift,
           because a set high bit would not fit in an int. */
        Log("push " + std::to_string(pValue->wType & 0xFF) + ":" +
            std::to_string(int32_t(pb[0] | pb[1] << 8 | pb[2] << 16 | uint32_t(pb[3]) << 24)));
    }
    void PushNull() override { Log("push null"); }
    void PushInteger(int nValue) override { Log("push int " + std::to_string(nValue)); }
    int CallFunction(int nFamily, int nNumber, int nArguments, int nMode, CXError *pError) override
    {
        Log("call " + std::to_string(nFamily) + "." + std::to_string(nNumber) + " n=" + std::to_string(nArguments) +
            " mode=" + std::to_string(nMode));
        if (onCall)
            onCall(nFamily, nNumber);
        /* Function 1.1 fails while openError holds text: the error record is filled if the caller
           passed one, and 5 is returned either way. The hook has run by now, so it can set or
           clear openError for this very call. */
        if (nFamily == 1 && nNumber == 1 && !openError.empty()) {
            if (pError) {
                pError->SetErrorId(77);
                pError->AppendMessage(openError.c_str());
                pError->SetState(ERROR_STATE_ERROR);
            }
            return 5;
        }
        return 0;
    }

    const WCHAR *ListTestingElement(const WCHAR *pszElement) override
    {
        Log("list for " + Narrow(pszElement));
        /* A null element is looked up under the empty name. The pointer returned points into the
           map's own string and lasts only until that entry is changed or removed. */
        const auto it = listsForElements.find(pszElement ? pszElement : u"");
        return it == listsForElements.end() ? nullptr : it->second.c_str();
    }
    const WCHAR *CurrentObjectListName() override
    {
        Log("current list");
        /* Empty stands for "no current list" and is answered as null, so a non-null empty name
           cannot be scripted here. */
        return currentListName.empty() ? nullptr : currentListName.c_str();
    }

    void SetPosition(const FakePosition &position) { m_position.current = position; }
    void SetAlternate(const FakePosition &position) { m_position.alternate = position; }
    const std::vector<int> &PositionKinds() const { return m_position.kinds; }

    LONG refs = 0;
    std::set<uint64_t> failEnter;
    std::set<DWORD> hasBlocks;
    INT_PTR blockResult = 1;
    std::u16string openError;
    std::function<void(uint64_t, DWORD)> onBlock;
    std::function<void(int, int)> onCall;
    std::map<std::u16string, std::u16string> listsForElements;
    std::u16string currentListName;

private:
    /* Any kind other than list and group is logged as "test". */
    static std::string Kind(int nKind) { return nKind == ZCODE_LIST ? "list" : nKind == ZCODE_GROUP ? "group" : "test"; }
    void Log(const std::string &line) { m_log.push_back(line); }

    std::vector<std::string> &m_log;
    FakeZezadContext m_position;
};

class FakeProject final : public IXTestProject {
public:
    int ListCount() override { return int(names.size()); }
    /* at() throws std::out_of_range for an index past the end; a negative one becomes a huge
       size_t and throws as well. */
    const WCHAR *ListName(int nIndex) override { return names.at(size_t(nIndex)).c_str(); }
    std::vector<std::u16string> names;
};

class FakeObject final : public IXTestObject {
public:
    FakeObject(std::u16string name, IXTestObject *pOwner) : m_name(std::move(name)), m_pOwner(pOwner) {}
    const WCHAR *Name() override { return m_name.c_str(); }
    IXTestObject *Owner() override { return m_pOwner; }
    /* Lets a test link objects after they are made. The owner is a plain pointer and is not
       deleted here. */
    void SetOwner(IXTestObject *pOwner) { m_pOwner = pOwner; }

private:
    std::u16string m_name;
    IXTestObject *m_pOwner;
};

class FakeItem final : public IXTestItem {
public:
    FakeItem(std::u16string text, int nLine) : m_text(std::move(text)), m_nLine(nLine) {}
    const WCHAR *Text() override { return m_text.c_str(); }
    int Line() override { return m_nLine; }

private:
    std::u16string m_text;
    int m_nLine;
};

/* Answers from a table of names (anything else: 2) and records what it was asked. */
class ScriptedResolver final : public IXTestResolver {
public:
    int Resolve(const WCHAR *pszName, INT_PTR *pnValue) override
    {
        /* Recorded before the lookup, so names without an answer are listed too. Table keys must
           be in the narrowed form, with '?' for non-ASCII units. */
        asked.push_back(Narrow(pszName));
        auto it = answers.find(Narrow(pszName));
        if (it == answers.end())
            return RESOLVE_NOT_MINE;
        *pnValue = 0x5150;
        /* The value is set for every name in the table, whatever result code the table gives it. */
        return it->second;
    }
    std::map<std::string, int> answers;
    std::vector<std::string> asked;
};

/* ---- Test-list blocks --------------------------------------------------------------------- */

/* A data-set column: name, stored word, value type. */
struct ColumnShape {
    std::string name;
    uint32_t stored;
    uint32_t type;
};

struct CaseShape {
    CaseShape(std::string n, uint64_t i, uint32_t a = 0, uint32_t b = 0, std::vector<ColumnShape> c = {})
        : name(std::move(n)), id(i), flagA(a), flagB(b), columns(std::move(c))
    {
    }
    std::string name;
    uint64_t id;
    uint32_t flagA = 0;
    uint32_t flagB = 0;
    std::vector<ColumnShape> columns; /* a data-set record when not empty */
};

struct GroupShape {
    GroupShape(std::string n, uint64_t i, std::vector<CaseShape> t, uint32_t own = 0,
              std::vector<std::optional<int32_t>> p = {})
        : name(std::move(n)), id(i), tests(std::move(t)), ownParams(own), params(std::move(p))
    {
    }
    std::string name;
    uint64_t id;
    std::vector<CaseShape> tests;
    uint32_t ownParams = 0;
    /* An entry without a value is written as a null entry, not left out. */
    std::vector<std::optional<int32_t>> params;
};

struct ListShape {
    std::string name;
    uint64_t id;
    uint32_t kind = 0;
    std::string target;
    std::vector<GroupShape> groups;
    std::vector<std::optional<int32_t>> params;
};

inline void WriteValues(ChunkWriter &w, const std::vector<std::optional<int32_t>> &values)
{
    /* The count includes the null entries, so it matches the number of entries that follow. */
    w.U32(uint32_t(values.size()));
    for (const auto &value : values) {
        if (value)
            w.IntEntry(*value);
        else
            w.NullEntry();
    }
}

/* A name; the empty one as the single 0 byte the buffer's own writer uses. */
inline ChunkWriter &Name(ChunkWriter &w, const std::string &name)
{
    if (name.empty()) {
        w.bytes.push_back(0);
        return w;
    }
    return w.Str(name);
}

/* Builds the block from the outside in: list, groups, tests, and a column set for tests that have
   one. Each count is written before its elements, and the value each Begin returns is kept for its
   own End, inner ones closing first. */
inline std::vector<uint8_t> ListBlock(const ListShape &shape)
{
    ChunkWriter w;
    const size_t list = w.Begin(1);
    Name(w, shape.name).U64(shape.id).U32(shape.kind);
    Name(w, shape.target).U32(uint32_t(shape.groups.size()));
    for (const GroupShape &group : shape.groups) {
        const size_t at = w.Begin(1);
        Name(w, group.name).U64(group.id).U32(uint32_t(group.tests.size()));
        for (const CaseShape &test : group.tests) {
            const size_t t = w.Begin(test.columns.empty() ? 2 : 3);
            Name(w, test.name).U64(test.id).U32(test.flagA).U32(test.flagB);
            if (!test.columns.empty()) {
                const size_t set = w.Begin(0);
                w.U32(uint32_t(test.columns.size()));
                for (const ColumnShape &column : test.columns) {
                    /* Kept as an offset, since the vector may reallocate while the column is
                       written and a pointer would dangle. */
                    const size_t lengthAt = w.bytes.size();
                    w.U32(0);
                    const size_t c = w.Begin(0);
                    Name(w, column.name).U32(column.stored).U32(column.type);
                    Name(w, "");
                    w.End(c);
                    /* Measured from the length field itself, so its four bytes count: a column
                       chunk of 30 bytes gives 34, stored low byte first as 22 00 00 00. */
                    const uint32_t n = uint32_t(w.bytes.size() - lengthAt);
                    for (int k = 0; k < 4; ++k)
                        w.bytes[lengthAt + size_t(k)] = uint8_t(n >> (8 * k));
                }
                w.End(set);
            }
            w.End(t);
        }
        /* The group's parameters follow its tests, just as the list's own follow all the groups. */
        w.U32(group.ownParams);
        WriteValues(w, group.params);
        w.End(at);
    }
    WriteValues(w, shape.params);
    w.End(list);
    return w.bytes;
}

#endif /* KP_TESTRUNNER_TESTS_RUNFIXTURES_H */
