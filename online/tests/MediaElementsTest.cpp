/*
 * The media and EXIF elements on the stand-in's documents: a media group binds its content and
 * thumbnails, EXIF reals and 64-bit integers read from their texts and are written back in the
 * service's forms (six decimals, every digit), a group without content makes one with an empty
 * image, copies share the image payload, and a committed group reads back in Python's xml.etree.
 */
#include "GglTypeRegistry.h"
#include "MediaElements.h"
#include "PythonOracle.h"
#include "XmlTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The numbers differ on purpose: content width 800, thumbnail widths 96 and 192, so a value read
// from the wrong element fails the comparison. The two thumbnails let a test change one and check
// that the other stays.
const char *const kGroup =
    "<media:group xmlns:media='http://search.yahoo.com/mrss/'>"
    "<media:title type='plain'>p.jpg</media:title><media:keywords>a, b</media:keywords>"
    "<media:content url='https://h/p.jpg' type='image/jpeg' medium='image' height='600' width='800'/>"
    "<media:thumbnail url='https://h/t1.jpg' height='72' width='96'/>"
    "<media:thumbnail url='https://h/t2.jpg' height='144' width='192'/>"
    "<media:credit>Ann</media:credit></media:group>";

// There is no exif:distance here, so a test that sets it exercises adding a child rather than
// changing one. The time value does not fit in 32 bits.
const char *const kExif =
    "<exif:tags xmlns:exif='http://schemas.google.com/photos/exif/2007'>"
    "<exif:fstop>2.8</exif:fstop><exif:time>1234567890123</exif:time><exif:iso>100</exif:iso>"
    "<exif:flash>true</exif:flash><exif:imageUniqueID>u1</exif:imageUniqueID></exif:tags>";

const char *const kBareGroup = "<media:group xmlns:media='http://search.yahoo.com/mrss/'><media:credit>x</media:credit>"
                               "</media:group>";

// Gives the n-th child of that name, counted from zero, as a T. The result is null when the parent
// is null, the child is absent or it was bound as another type, so a non-null result also proves
// which element class the factory chose. Callers do not release it.
template <typename T> T *ValueChild(CXXmlComplexElement *pParent, const char *pszName, int n = 0)
{
    IXXmlElement *pChild = pParent ? pParent->GetChild(pszName, n) : nullptr;
    // The static_cast relies on the child being a CXXmlElement; only the step from there to T is
    // checked at run time.
    return pChild ? dynamic_cast<T *>(static_cast<CXXmlElement *>(pChild)) : nullptr;
}

class MediaElementsTest : public XmlFixture {
protected:
    void SetUp() override
    {
        XmlFixture::SetUp();
        // Gives each of the four types a distinct id, 7000 plus its type number, before a test
        // binds anything. Rows without a store function are skipped, and TearDown clears the ids
        // again so they do not carry over into the next test.
        for (int n : {int(GGLT_GROUPE_MEDIA), int(GGLT_CONTENU_MEDIA), int(GGLT_VIGNETTE), int(GGLT_TAG_EXIF)}) {
            const STTypeDefRow *pRow = pGglTypeDef(n);
            if (pRow && pRow->pfnStoreId)
                pRow->pfnStoreId(DWORD(7000 + n));
        }
    }
    void TearDown() override
    {
        // Releases in the reverse of the order Bind acquires: elements, then the nodes they were
        // bound to, then the documents. The base fixture is torn down last.
        for (IXXmlElement *p : m_elements)
            p->Release();
        for (IXXmlNode *p : m_nodes)
            p->Release();
        for (IXXmlDocument *p : m_docs)
            p->Release();
        GglClearTypeIds();
        XmlFixture::TearDown();
    }
    /* The text's root bound by the factory; the fixture releases everything. */
    CXXmlComplexElement *Bind(const char *pszText, PFN_XML_FACTORY pfn, const char *pszName)
    {
        IXXmlDocument *pDoc = XmlParseText(U16(pszText).c_str());
        if (!pDoc)
            return nullptr;
        // Each object is recorded as soon as it is obtained, so a null return from a later step
        // still leaves the earlier ones for TearDown to release.
        m_docs.push_back(pDoc);
        IXXmlNode *pRoot = pDoc->GetNode(0);
        if (!pRoot)
            return nullptr;
        m_nodes.push_back(pRoot);
        IXXmlElement *p = pfn(pRoot, XMLKIND_ELEMENT, nullptr, pszName);
        if (!p)
            return nullptr;
        m_elements.push_back(p);
        // The caller gets a borrowed pointer, valid until TearDown; the reference itself stays in
        // m_elements.
        return p->GetOuter();
    }
    // Commit has to come first: the text is made from the element's node, and the commit is what
    // brings pending changes there. An empty string means that the conversion to text failed.
    std::string Committed(CXXmlComplexElement *pElement)
    {
        CXError error(&gstComponentDesc);
        pElement->Commit(&error);
        CXSharedString xml;
        return XmlDocumentToText(pElement->Node(), &xml, &error) == 1 ? Bytes(xml) : std::string();
    }

    std::vector<IXXmlDocument *> m_docs;
    std::vector<IXXmlNode *> m_nodes;
    std::vector<IXXmlElement *> m_elements;
};

TEST_F(MediaElementsTest, GroupBindsContentAndThumbnails)
{
    // The static_cast is unchecked and relies on GroupeMediaFactory making this class. A null from
    // Bind stays null through the cast, so the assertion below still catches it.
    auto *pGroup = static_cast<gglGroupeMedia *>(Bind(kGroup, GroupeMediaFactory, "media:group"));
    ASSERT_NE(pGroup, nullptr);
    EXPECT_EQ(TextOf(pGroup->GetChild("media:keywords", 0)), "a, b");
    EXPECT_EQ(TextOf(pGroup->GetChild("media:credit", 0)), "Ann");
    CXXmlComplexElement *pContent = pGroup->Content();
    ASSERT_NE(dynamic_cast<gglContenuMedia *>(pContent), nullptr);
    EXPECT_EQ(TextOf(pContent->GetChild("type", 0)), "image/jpeg");
    EXPECT_EQ(TextOf(pContent->GetChild("medium", 0)), "image");
    EXPECT_EQ(ValueChild<CXXmlIntegerElement>(pContent, "width")->m_value, 800);
    CXXmlElementList *pThumbs = pGroup->FindChild(kMediaThumbnail);
    ASSERT_NE(pThumbs, nullptr);
    // An assertion rather than an expectation, because At(1) below needs the second entry.
    ASSERT_EQ(pThumbs->Count(), 2u);
    EXPECT_EQ(TextOf(pThumbs->At(1)->GetOuter()->GetChild("url", 0)), "https://h/t2.jpg");
    IXVmArrayItems *pView = CXVignetteArray::Create(pGroup);
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pView->Count(), 2) << "the array shows the group's own thumbnails";
    pView->Release();

    /* Changes, committed: Python reads what was set and what stayed. */
    ASSERT_EQ(pGroup->SetChildText("media:keywords", u"c"), 1);
    // Only the first thumbnail changes, from 96 to 48. The second must still read 192 in the
    // output.
    ASSERT_EQ(pThumbs->At(0)->GetOuter()->SetChildText("width", u"48"), 1);
    const std::string xml = Committed(pGroup);
    std::string output;
    // The script looks names up by namespace URI, so the check does not depend on the prefix
    // written in the text.
    ASSERT_TRUE(kptest::RunPython("import sys, xml.etree.ElementTree as E\n"
                                  "m = '{http://search.yahoo.com/mrss/}'\n"
                                  "r = E.parse(sys.argv[1]).getroot()\n"
                                  "print(r.find(m + 'keywords').text, r.find(m + 'title').text)\n"
                                  "print([(t.get('url'), t.get('width')) for t in r.findall(m + 'thumbnail')])\n"
                                  "print(r.find(m + 'content').get('height'))\n",
                                  xml, output));
    EXPECT_EQ(output, "c p.jpg\n[('https://h/t1.jpg', '48'), ('https://h/t2.jpg', '192')]\n600\n") << xml;
}

TEST_F(MediaElementsTest, ExifRealsAndLongIntegers)
{
    CXXmlComplexElement *pExif = Bind(kExif, TagExifFactory, "exif:tags");
    ASSERT_NE(pExif, nullptr);
    auto *pFstop = ValueChild<CXXmlRealElement>(pExif, "exif:fstop");
    auto *pTime = ValueChild<CXXmlInt64Element>(pExif, "exif:time");
    ASSERT_TRUE(pFstop && pTime);
    EXPECT_DOUBLE_EQ(pFstop->m_value, 2.8);
    EXPECT_EQ(pTime->m_value, 1234567890123LL) << "above 2^31, every digit kept";
    EXPECT_EQ(ValueChild<CXXmlInt64Element>(pExif, "exif:iso")->m_value, 100);
    // The text "true" is held by an integer element and reads as 1.
    EXPECT_EQ(ValueChild<CXXmlIntegerElement>(pExif, "exif:flash")->m_value, 1);
    EXPECT_EQ(TextOf(pExif->GetChild("exif:imageUniqueID", 0)), "u1");

    /* Written back in the shortest form that reads back as the value; the long integer whole. */
    CXError error(&gstComponentDesc);
    ASSERT_EQ(pExif->SetChildText("exif:fstop", u"5.6"), 1);
    ASSERT_EQ(pExif->SetChildText("exif:time", u"9876543210987"), 1);
    ASSERT_EQ(pExif->SetChildText("exif:distance", u"1.25"), 1);
    const std::string xml = Committed(pExif);
    std::string output;
    ASSERT_TRUE(kptest::RunPython("import sys, xml.etree.ElementTree as E\n"
                                  "x = '{http://schemas.google.com/photos/exif/2007}'\n"
                                  "r = E.parse(sys.argv[1]).getroot()\n"
                                  "print(*[r.find(x + n).text for n in ('fstop', 'time', 'distance', 'iso')])\n",
                                  xml, output));
    // The comparison is on exact text, so 5.600000 would fail although it is the same number. The
    // 100 was never set and shows that an untouched value survives the commit.
    EXPECT_EQ(output, "5.6 9876543210987 1.25 100\n") << xml;
}

TEST_F(MediaElementsTest, ImagesAreMadeEmptyAndSharedByCopies)
{
    auto *pBare = static_cast<gglGroupeMedia *>(Bind(kBareGroup, GroupeMediaFactory, "media:group"));
    ASSERT_NE(pBare, nullptr);
    // Must run before Content(), which adds the missing element; GetChild only looks.
    EXPECT_EQ(pBare->GetChild(kMediaContent, 0), nullptr);
    auto *pContent = dynamic_cast<gglContenuMedia *>(pBare->Content());
    ASSERT_NE(pContent, nullptr) << "a group without content makes one";
    EXPECT_EQ(pBare->Content(), pContent) << "only once";
    // GetImage hands over a reference that the caller releases, while the results of Image()
    // further down are used without a release.
    CXPayloadHolder *pImage = pContent->GetImage();
    ASSERT_NE(pImage, nullptr);
    EXPECT_FALSE(pImage->HasBytes()) << "an empty image";
    pImage->Release();

    auto *pGroup = static_cast<gglGroupeMedia *>(Bind(kGroup, GroupeMediaFactory, "media:group"));
    ASSERT_NE(pGroup, nullptr);
    auto *pThumb = dynamic_cast<gglVignette *>(pGroup->GetChild(kMediaThumbnail, 0)->GetOuter());
    ASSERT_NE(pThumb, nullptr);
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    auto *pBytes = new CXPayloadHolder();
    // The test holds its own reference while it fills the payload and drops it after SetImage;
    // from then on the thumbnail keeps the payload alive.
    pBytes->AddRef();
    ASSERT_EQ(pBytes->SetBytes(kJpeg, sizeof(kJpeg)), 0);
    pThumb->SetImage(pBytes);
    pBytes->Release();

    /* A copy into another group shares the payload; the clone outlives nothing it needs. */
    IXXmlElement *pClone = pThumb->CloneInto(pBare);
    // The clone is a separate reference held by the test and released below, not by TearDown.
    ASSERT_NE(pClone, nullptr);
    auto *pCopy = dynamic_cast<gglVignette *>(pClone->GetOuter());
    ASSERT_NE(pCopy, nullptr);
    // Compares pointers, not bytes: equal contents in two holders would fail.
    EXPECT_EQ(pCopy->Image(), pThumb->Image());
    EXPECT_EQ(TextOf(pCopy->GetChild("url", 0)), "https://h/t1.jpg");
    /* Replacing one element's image leaves the other's. */
    pThumb->SetImage(nullptr);
    // The copy's own reference keeps the payload alive after the original lets go of it.
    ASSERT_NE(pCopy->Image(), nullptr);
    EXPECT_TRUE(pCopy->Image()->HasBytes());
    pClone->Release();

    /* A thumbnail whose image nobody asked for yet (its payload is made on first use) still
     * shares one payload with its copy: bytes put into the copy's show in the original. */
    auto *pSecond = dynamic_cast<gglVignette *>(pGroup->GetChild(kMediaThumbnail, 1)->GetOuter());
    // The second thumbnail is used because the first has already had an image set. Calling
    // GetImage on this one before cloning would make its payload early and defeat the case.
    ASSERT_NE(pSecond, nullptr);
    IXXmlElement *pSecondClone = pSecond->CloneInto(pBare);
    ASSERT_NE(pSecondClone, nullptr);
    auto *pSecondCopy = dynamic_cast<gglVignette *>(pSecondClone->GetOuter());
    ASSERT_NE(pSecondCopy, nullptr);
    CXPayloadHolder *pShared = pSecondCopy->GetImage();
    ASSERT_NE(pShared, nullptr);
    EXPECT_FALSE(pShared->HasBytes());
    ASSERT_EQ(pShared->SetBytes(kJpeg, sizeof(kJpeg)), 0);
    // If each element made its own payload on first use, the pointers would differ here and the
    // original would have no bytes.
    EXPECT_EQ(pSecond->Image(), pShared);
    EXPECT_TRUE(pSecond->Image()->HasBytes());
    pShared->Release();
    pSecondClone->Release();
}

} // namespace
