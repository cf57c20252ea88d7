/*
 * A data source declared to a database context at run time, as the automated tests' data sets
 * declare theirs: descriptions from the factory, the physical name and where the file may live,
 * binary content written and read back, the listing, the error codes of a failed open and the
 * scripted repair, and the refusals (foreign descriptions, an open file declared again, names
 * that are not one path component).
 */
#include "VmTestEnvironment.h"
#include "kpctl.h"
#include "kpvmsync.h"
#include "vmdbcontext.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

class DeclaredSourceTest : public VmTest {
protected:
    void SetUp() override
    {
        VmTest::SetUp();
        ASSERT_TRUE(m_sync.Bind(Vm().hVM));
        m_sync.ResetSync();
        m_pShop = reinterpret_cast<IXLibShop *>(nService(VMSERVICE_OBJECT_FACTORY));
        ASSERT_NE(m_pShop, nullptr);
        /* A folder of each test's own: the tests may run side by side. */
        const char *pszTest = testing::UnitTest::GetInstance()->current_test_info()->name();
        m_dir = u"\\DeclTest";
        CreateDirectoryW(m_dir.c_str(), nullptr);
        m_dir += u"\\" + std::u16string(pszTest, pszTest + std::strlen(pszTest));
        CreateDirectoryW(m_dir.c_str(), nullptr);
        CreateDirectoryW(Dir(u"Sub").c_str(), nullptr);
        DeleteFileW(Dir(u"Sub\\param.fic").c_str());
        m_p = static_cast<IXZPContext *>(m_pShop->CreateObject(72, 7, u"ZPContextExtended", nullptr));
        ASSERT_NE(m_p, nullptr);
    }
    void TearDown() override
    {
        if (m_p)
            m_p->Release();
        EXPECT_EQ(m_sync.LiveContexts(), 0);
        m_sync.ResetSync();
        VmTest::TearDown();
    }

    /* "Src" := Id (28) | Blob (18) | Note (16) */
    int Declare(const char16_t *pszName = u"Src")
    {
        auto *pSource = static_cast<IXZPFileDescription *>(m_pShop->CreateObject(74, 7, u"ZPDataSourceDescription", nullptr));
        EXPECT_NE(pSource, nullptr);
        if (!pSource)
            return 0;
        pSource->nStart();
        pSource->nSetName(pszName);
        const struct {
            const char16_t *name;
            int type;
        } items[] = {{u"Id", 28}, {u"Blob", 18}, {u"Note", 16}};
        for (const auto &it : items) {
            auto *pItem = static_cast<IXZPItemDescription *>(m_pShop->CreateObject(75, 7, u"ZPItemDescription", nullptr));
            EXPECT_NE(pItem, nullptr);
            pItem->nStart();
            pItem->nSetName(it.name);
            EXPECT_EQ(pItem->nSetType(it.type), 1);
            EXPECT_EQ(m_p->nAddItemToSource(pSource, pItem), 1);
            pItem->Release();
        }
        const int n = m_p->nDeclareSource(pSource);
        pSource->Release();
        return n;
    }

    std::string Host(const char16_t *pszDevice)
    {
        char sz[4096];
        EXPECT_NE(KpCtl_HostPath(pszDevice, sz, sizeof sz), 0u);
        return sz;
    }

    std::u16string Dir(const std::u16string &rest) const { return m_dir + u"\\" + rest; }

    std::u16string m_dir;
    KpVmSyncControl m_sync;
    IXLibShop *m_pShop = nullptr;
    IXZPContext *m_p = nullptr;
};

TEST_F(DeclaredSourceTest, BinaryContentIsStoredUnderThePhysicalNameAndReadBack)
{
    ASSERT_EQ(Declare(), 1);
    ASSERT_EQ(m_p->nSetFileDirectory(u"Src", Dir(u"Sub\\").c_str()), 1) << "no data directory: anywhere";
    ASSERT_EQ(m_p->nSetPhysicalName(u"Src", u"param"), 1);
    ASSERT_EQ(m_p->nPrepareFile(u"Src", nullptr, 1), 1);
    EXPECT_TRUE(std::ifstream(Host(Dir(u"Sub\\param.fic").c_str())).good());

    /* Bytes with a zero and a high byte, in a block of the machine's allocator. */
    const BYTE abContent[] = {1, 0, 0xE9, 0xFF, 7};
    STVmValue blob{};
    blob.wType = VMTYPE_BINARY;
    ASSERT_EQ(StringAllocator()->nAllocate(blob.abPayload, sizeof abContent, SHARED_STRING_ALLOC_LIMIT), 0);
    BYTE *pb;
    std::memcpy(&pb, blob.abPayload, sizeof pb);
    std::memcpy(pb, abContent, sizeof abContent);
    STSharedStringHeader header;
    std::memcpy(&header, pb - sizeof header, sizeof header);
    header.dwLength = sizeof abContent;
    std::memcpy(pb - sizeof header, &header, sizeof header);
    ASSERT_EQ(m_p->nClearRecordBuffer(u"Src", u"*"), 1);
    ASSERT_EQ(m_p->nWriteElement(u"Src", u"Blob", &blob, 0), 1);
    ASSERT_EQ(m_p->nAddRecord(u"Src", ZPOPT_ADD), 1);
    header.nRefCount = 0;
    std::memcpy(pb - sizeof header, &header, sizeof header);
    StringAllocator()->nFree(pb);

    ASSERT_EQ(m_p->nReadFirst(u"Src", u"Id", ZPOPT_KEY_ORDER), 1);
    const void *pData = nullptr;
    DWORD cb = 0;
    ASSERT_EQ(m_p->nReadBinary(u"Src", u"Blob", &pData, &cb), 1);
    ASSERT_EQ(cb, sizeof abContent);
    EXPECT_EQ(std::memcmp(pData, abContent, cb), 0);
    ASSERT_EQ(m_p->nReadBinary(u"Src", u"Note", &pData, &cb), 1) << "a null item has no bytes";
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(pData, nullptr);

    /* The accessor: one element; the identifier numbered automatically, as a 32-bit integer. */
    IXZPItemAccessor *pAccessor = m_p->pGetItemAccessor(u"Src", u"Id");
    ASSERT_NE(pAccessor, nullptr);
    EXPECT_EQ(pAccessor->nElementCount(), 1);
    STVmValue id{};
    ASSERT_EQ(pAccessor->nReadValue(&id, -1, 0), 1);
    EXPECT_EQ(id.wType, VMTYPE_INT32);
    EXPECT_EQ(id.abPayload[0], 1);
    pAccessor->Release();

    WCHAR szFiles[8];
    EXPECT_EQ(m_p->nListFiles(szFiles, u"*", 1031, 8), 1);
    EXPECT_EQ(std::u16string(szFiles), u"Src");
    EXPECT_EQ(m_p->nListFiles(szFiles, u"*", 1031, 3), 1);
    EXPECT_EQ(std::u16string(szFiles), u"Sr") << "cut to the buffer, terminated";

    EXPECT_EQ(Declare(), 0) << "an open file is not declared again";
    ASSERT_EQ(m_p->nCloseFile(u"Src"), 1);
    IXZPFileDescription *pOld = m_p->pGetFileDescription(u"Src");
    ASSERT_NE(pOld, nullptr);
    EXPECT_EQ(Declare(), 1) << "a closed one is";
    /* A description made before keeps the definition it described. */
    EXPECT_EQ(std::u16string(pOld->pszFileName()), u"Src");
    EXPECT_EQ(pOld->nItemCount(), 3);
    pOld->Release();
}

TEST_F(DeclaredSourceTest, NamesAndDirectoriesThatLeadElsewhereAreRefused)
{
    ASSERT_EQ(Declare(), 1);
    for (const char16_t *psz : {u"", u".", u"..", u"a\\b", u"a/b", u"c:x", u"a\tb"})
        EXPECT_EQ(m_p->nSetPhysicalName(u"Src", psz), 0) << "name of " << std::u16string(psz).size();
    EXPECT_EQ(m_p->nSetPhysicalName(u"Nope", u"param"), 0) << "a file the context does not know";
    EXPECT_EQ(m_p->nSetFileDirectory(u"Src", u""), 0);

    /* Once a data directory is set, a file's directory must lie in it. */
    ASSERT_EQ(m_p->nSetDataDirectory(u"?", Dir(u"Data").c_str()), 1);
    EXPECT_EQ(m_p->nSetFileDirectory(u"Src", Dir(u"Sub").c_str()), 0);
    EXPECT_EQ(m_p->nSetFileDirectory(u"Src", Dir(u"Data\\..\\Sub").c_str()), 0);
    EXPECT_EQ(m_p->nSetFileDirectory(u"Src", Dir(u"Data\\Sets").c_str()), 1);

    /* Descriptions the factory did not make, or made without a known type, are refused. */
    auto *pSource = static_cast<IXZPFileDescription *>(m_pShop->CreateObject(74, 7, u"ZPDataSourceDescription", nullptr));
    auto *pItem = static_cast<IXZPItemDescription *>(m_pShop->CreateObject(75, 7, u"ZPItemDescription", nullptr));
    ASSERT_TRUE(pSource && pItem);
    pSource->nSetName(u"Other");
    pItem->nSetName(u"X");
    EXPECT_EQ(pItem->nSetType(99), 0);
    EXPECT_EQ(m_p->nAddItemToSource(pSource, pItem), 0) << "type 0";
    EXPECT_EQ(m_p->nAddItemToSource(nullptr, pItem), 0);
    IXZPFileDescription *pKnown = m_p->pGetFileDescription(u"Src");
    ASSERT_NE(pKnown, nullptr);
    EXPECT_EQ(pKnown->nSetName(u"Renamed"), 0) << "a known file's description is read-only";
    EXPECT_EQ(m_p->nDeclareSource(pKnown), 0);
    EXPECT_EQ(pKnown->nItemCount(), 3);
    pKnown->Release();
    pItem->Release();
    pSource->Release();
}

TEST_F(DeclaredSourceTest, AFailedOpenGivesItsCodeAndTheRepairAnswersAsScripted)
{
    ASSERT_EQ(Declare(), 1);
    ASSERT_EQ(m_p->nSetFileDirectory(u"Src", Dir(u"Sub").c_str()), 1);
    ASSERT_EQ(m_p->nSetPhysicalName(u"Src", u"param"), 1);
    WCHAR szMessage[2000];

    m_sync.SetOpenFailure(70109, 0);
    EXPECT_EQ(m_p->nPrepareFile(u"Src", nullptr, 1), 0);
    EXPECT_EQ(m_p->dwLastErrorCode(szMessage, 2000), 70109u);
    EXPECT_NE(szMessage[0], 0);
    EXPECT_EQ(m_p->nRecoverFile(u"Src", 0, 0, 4, 0), 0) << "the repair fails by default";
    EXPECT_EQ(m_p->nCanOpenFile(u"Src", nullptr, 2), 1) << "the failure was for one open";
    EXPECT_EQ(m_p->dwLastErrorCode(szMessage, 2000), 0u);
    ASSERT_EQ(m_p->nCloseFile(u"Src"), 1);

    /* A file that is not a data file of this form: 70046, and it is left as it was. */
    std::ofstream(Host(Dir(u"Sub\\param.fic").c_str()), std::ios::binary) << std::string(700, 'z');
    EXPECT_EQ(m_p->nPrepareFile(u"Src", nullptr, 1), 0);
    EXPECT_EQ(m_p->dwLastErrorCode(nullptr, 0), 70046u);
    m_sync.SetOpenFailure(0, 1);
    EXPECT_EQ(m_p->nRecoverFile(u"Src", 0, 0, 4, 0), 1);
    EXPECT_EQ(m_p->nCanOpenFile(u"Src", nullptr, 2), 0) << "the stand-in repairs nothing";
    std::ifstream in(Host(Dir(u"Sub\\param.fic").c_str()), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(700, 'z'));
}

} // namespace
