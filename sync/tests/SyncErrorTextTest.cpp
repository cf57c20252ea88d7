/*
 * The provider's messages through the error object: a number in its message block gives its
 * text, a number the block lacks is named in the details instead of leaving them empty.
 */
#include "Error.h"
#include "SyncComponent.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string S(const WCHAR *psz) { return psz ? std::u16string(psz) : std::u16string(); }

} // namespace

TEST(SyncErrorTextTest, MessagesComeFromTheProvidersBlockOrAreNamedAsMissing)
{
    CXError e(&gstSyncComponentDesc);
    e.SetMessageById(&gstSyncComponentDesc, 25193);
    EXPECT_EQ(S(e.GetMessageText()), u"Not enough memory.");
    EXPECT_EQ(S(e.GetDetailsText()), u"");
    e.AppendDetailById(&gstSyncComponentDesc, 4242);
    EXPECT_EQ(S(e.GetDetailsText()), u"##(CXError)-Ressource <4242> non chargée##");
    e.AppendDetailById(&gstSyncComponentDesc, 1);
    EXPECT_EQ(S(e.GetDetailsText()),
              u"##(CXError)-Ressource <4242> non chargée##\r\n##(CXError)-Ressource <1> non chargée##");
}
