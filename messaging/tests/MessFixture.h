/*
 * The fixture of the messaging library's unit tests: the stand-in machine bound as a component
 * binds it (text service, string allocator), a device root of the test's own with the
 * messaging stand-in, whose controls the test holds, and the library's CEMAPI use counted in
 * for the test's length.  After each test, CEMAPI has been unloaded and the stand-in must have
 * no live object and no live block left.
 */
#ifndef KP_MESSAGING_TESTS_MESSFIXTURE_H
#define KP_MESSAGING_TESTS_MESSFIXTURE_H

#include "MapiLibrary.h"
#include "MessTestRoot.h"
#include "MessagingDesc.h"
#include "VmFixture.h"
#include "kpmapictl.h"

#include <string>
#include <vector>

/* A store with every special folder, a few messages in the inbox, and the profile's name. */
extern const char kMessStandardFixture[];

class MessFixture : public VmFixture {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    /* The CeMapi.dll variant this test's root gets (null: the full stand-in). */
    virtual const char *MapiVariant() const { return nullptr; }
    /* The name of this test's root; a test run as several processes at once names each its own. */
    virtual std::string RootName() const { return MessTestName(); }
    bool bHasMapi() const
    {
        const char *psz = MapiVariant();
        return !psz || std::string(psz) != "none";
    }

    bool Fixture(const char *pszText);
    /* Runs SQL statements on the store file through a connection of another process. */
    bool StoreSql(const char *pszSql) const;
    /* Makes the store file refuse every removal of a property from now on, as a store that
     * cannot take a change refuses it (what was written before stands). */
    bool RefuseStoreDeletes() const
    {
        return StoreSql("CREATE TRIGGER refuse_delete BEFORE DELETE ON prop BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    /* Deletes the object of a label and its values as another process would, behind the
     * back of whoever holds it open. */
    bool DeleteElsewhere(const std::string &label) const
    {
        return StoreSql(("DELETE FROM prop WHERE object = (SELECT id FROM object WHERE label = '" + label +
                         "'); DELETE FROM object WHERE label = '" + label + "';")
                            .c_str());
    }
    /* True when the query's count is 0: the store holds no row it selects. */
    bool StoreCountsNone(const std::string &countQuery) const
    {
        return StoreSql(("CREATE TEMP TABLE counted(n CHECK(n = 0)); INSERT INTO counted " + countQuery + ";").c_str());
    }
    /* What sqlite3's integrity check says of the store file ("ok" when whole). */
    std::string StoreIntegrity() const;
    std::string Log() const;
    /* Log lines that start with the given operation name. */
    std::vector<std::string> Calls(const char *pszOperation) const;
    std::string EntryIdOf(const char *pszLabel) const;
    /* The labelled object's entry identifier as the component's texts give it (hexadecimal). */
    std::u16string EntryIdHexOf(const char *pszLabel) const;
    SBinary Binary(const std::string &bytes) const
    {
        return SBinary{static_cast<ULONG>(bytes.size()), reinterpret_cast<LPBYTE>(const_cast<char *>(bytes.data()))};
    }
    /* A CEMAPI session straight from the stand-in, for tests of the holders. */
    IMAPISession *RawLogon();
    /* An object of the store opened by label through a raw session. */
    IUnknown *OpenLabel(IMAPISession *pSession, const char *pszLabel);

    KpMapiControl m_mapi;
    CXError m_error{&gstComponentDesc};
};

#endif /* KP_MESSAGING_TESTS_MESSFIXTURE_H */
