/*
 * The messaging unit-test fixture (see MessFixture.h).
 */
#include "MessFixture.h"

#include "MessItemHelpers.h"
#include "PythonOracle.h"

#include <sstream>
#include <unistd.h>

const char kMessStandardFixture[] = R"(
profile name=Outlook
store @main name=Main default=1
folder @root name=Root role=subtree
folder @inbox name=Inbox class=IPF.Note role=inbox
message @m1 class=IPM.Note subject=First
message @m2 class=IPM.Note subject=Second
folder @contacts name=Contacts class=IPF.Contact role=contacts
folder @calendar name=Calendar class=IPF.Appointment role=calendar
folder @tasks name=Tasks class=IPF.Task role=tasks
folder @journal name=Journal role=journal
folder @notes name=Notes role=notes
folder @drafts name=Drafts role=drafts
folder @outbox name=Outbox role=outbox
folder @sent name=Sent role=sent
folder @waste name=Deleted role=wastebasket
)";

void MessFixture::SetUpTestSuite()
{
    ASSERT_TRUE(MessMakeRoot("vm-" + std::to_string(getpid())));
    VmFixture::SetUpTestSuite();
}

void MessFixture::SetUp()
{
    ASSERT_TRUE(MessMakeRoot(RootName(), MapiVariant()));
    VmFixture::SetUp();
    MapiUserJoin();
    if (!bHasMapi())
        return;
    ASSERT_TRUE(m_mapi.Load());
    m_mapi.Reset();
}

void MessFixture::TearDown()
{
    MapiUserLeave();
    EXPECT_FALSE(bMapiReady());
    m_error.Reset();
    if (!m_mapi.hMapi) {
        VmFixture::TearDown();
        return;
    }
    EXPECT_EQ(m_mapi.LiveObjects(), 0) << "stand-in objects left alive";
    EXPECT_EQ(m_mapi.LiveBlocks(), 0) << "stand-in blocks left alive";
    ASSERT_NE(GetModuleHandleW(u"\\Windows\\CeMapi.dll"), nullptr); /* only the test's hold is left */
    m_mapi.Unload();
    /* The library took no reference it did not give back: the module is gone. */
    EXPECT_EQ(GetModuleHandleW(u"\\Windows\\CeMapi.dll"), nullptr);
    VmFixture::TearDown();
}

bool MessFixture::Fixture(const char *pszText)
{
    char szReason[256] = "";
    bool ok = m_mapi.LoadFixture(pszText, szReason, sizeof szReason) != FALSE;
    EXPECT_TRUE(ok) << szReason;
    return ok;
}

bool MessFixture::StoreSql(const char *pszSql) const
{
    const char kScript[] = R"PY(
import sqlite3, sys
lines = open(sys.argv[1]).read().split('\n', 1)
db = sqlite3.connect(lines[0])
db.executescript(lines[1])
db.commit()
)PY";
    std::string output;
    return kptest::RunPython(kScript, MessHostPath(u"\\Windows\\CeMapi.db") + "\n" + pszSql, output);
}

std::string MessFixture::StoreIntegrity() const
{
    const char kScript[] = R"PY(
import sqlite3, sys
db = sqlite3.connect(open(sys.argv[1]).read())
print(db.execute('PRAGMA integrity_check').fetchone()[0], end='')
)PY";
    std::string output;
    if (!kptest::RunPython(kScript, MessHostPath(u"\\Windows\\CeMapi.db"), output))
        return "python failed: " + output;
    return output;
}

std::string MessFixture::Log() const
{
    size_t n = m_mapi.GetCallLog(nullptr, 0);
    std::string s(n + 1, '\0');
    m_mapi.GetCallLog(&s[0], s.size());
    s.resize(n);
    return s;
}

std::vector<std::string> MessFixture::Calls(const char *pszOperation) const
{
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    std::string prefix = std::string(pszOperation) + "(";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

std::string MessFixture::EntryIdOf(const char *pszLabel) const
{
    BYTE ab[64];
    ULONG cb = m_mapi.EntryId(pszLabel, ab, sizeof ab);
    return std::string(reinterpret_cast<const char *>(ab), cb <= sizeof ab ? cb : 0);
}

std::u16string MessFixture::EntryIdHexOf(const char *pszLabel) const
{
    const std::string id = EntryIdOf(pszLabel);
    CXWideBuffer text;
    EntryIdToHex(reinterpret_cast<const BYTE *>(id.data()), static_cast<ULONG>(id.size()), text);
    return text.Text() ? text.Text() : u"";
}

IMAPISession *MessFixture::RawLogon()
{
    if (!bMapiLoad(&m_error))
        return nullptr;
    IMAPISession *pSession = nullptr;
    if (gMapi.pfnLogonEx(0, nullptr, nullptr, MAPI_UNICODE | MAPI_EXTENDED, &pSession) != S_OK)
        return nullptr;
    return pSession;
}

IUnknown *MessFixture::OpenLabel(IMAPISession *pSession, const char *pszLabel)
{
    std::string id = EntryIdOf(pszLabel);
    IUnknown *pObject = nullptr;
    ULONG ulType = 0;
    if (!pSession || pSession->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(&id[0]), nullptr,
                                         MAPI_BEST_ACCESS, &ulType, &pObject) != S_OK)
        return nullptr;
    return pObject;
}
