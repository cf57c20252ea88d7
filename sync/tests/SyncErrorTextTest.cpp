/*
 * The provider's messages through the error object: a number in its message block gives its
 * text; a number the block lacks has no text, and the details name the resource as empty with
 * the last error; a block that cannot be read is named as not loaded.
 */
#include "Error.h"
#include "SyncComponent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string S(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(); }

std::u16string Empty(DWORD dwId)
{
    std::string s = "##(CXError)-Ressource <" + std::to_string(dwId) + "> vide. LastError = <";
    return std::u16string(s.begin(), s.end());
}

/* A block that cannot be read: one record whose length runs past the block's end. */
const BYTE kabDamagedBlock[] = {0x40, 0x00, 0x01, 0x00};
STMessageLookup gDamaged = {kabDamagedBlock, sizeof kabDamagedBlock, nCompareMessageId, nullptr, 0, 0};

int bFindInDamagedBlock(STMessageQuery *pQuery)
{
    return bFindSyncMessage(pQuery, &gDamaged);
}

} // namespace

TEST(SyncErrorTextTest, MessagesComeFromTheProvidersBlockOrAreNamedAsEmpty)
{
    CXError e(&gstSyncComponentDesc);
    e.SetMessageById(&gstSyncComponentDesc, 25193);
    EXPECT_EQ(S(e.GetMessageText()), u"Not enough memory.");
    EXPECT_EQ(S(e.GetDetailsText()), u"");
    e.AppendDetailById(&gstSyncComponentDesc, 4242);
    std::u16string details = S(e.GetDetailsText());
    ASSERT_EQ(details.compare(0, Empty(4242).size(), Empty(4242)), 0) << std::string(details.begin(), details.end());
    EXPECT_EQ(details.substr(details.size() - 3), u">##");
    EXPECT_EQ(details.find(u"\r\n"), std::u16string::npos);
    /* A further detail is a further line; a message number without text leaves the message. */
    e.SetMessageById(&gstSyncComponentDesc, 1);
    details = S(e.GetDetailsText());
    size_t nBreak = details.find(u"\r\n");
    ASSERT_NE(nBreak, std::u16string::npos);
    EXPECT_EQ(details.compare(nBreak + 2, Empty(1).size(), Empty(1)), 0);
    EXPECT_EQ(S(e.GetMessageText()), u"Not enough memory.");
}

TEST(SyncErrorTextTest, ABlockThatCannotBeReadIsNamedAsNotLoaded)
{
    STComponentDesc desc = gstSyncComponentDesc;
    desc.pfnFindMessage = bFindInDamagedBlock;
    CXError e(&desc);
    e.AppendDetailById(&desc, 25193);
    EXPECT_EQ(S(e.GetDetailsText()), u"##(CXError)-Ressource <25193> non chargée##");
    FreeMessageIndex(&gDamaged);
}
