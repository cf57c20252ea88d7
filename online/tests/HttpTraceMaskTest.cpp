/*
 * The trace's masking of credentials: the Authorization value, the password form field and the
 * login answer's SID, LSID and Auth values, wherever a line or field starts, and nothing else.
 */
#include "HttpTraceMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpTraceMaskTest, CredentialsBecomeStars)
{
    struct {
        const char16_t *pszText;
        const char16_t *pszMasked;
    } cases[] = {
        {u"URL : https://h/x\nHeaders : Authorization: GoogleLogin auth=T\r\nGData-Version: 2\r\n",
         u"URL : https://h/x\nHeaders : Authorization: ********\r\nGData-Version: 2\r\n"},
        {u"Authorization: GoogleLogin auth=T\r\nX: y\r\n", u"Authorization: ********\r\nX: y\r\n"},
        {u"X: y\r\nauthorization :Bearer T", u"X: y\r\nauthorization :********"},
        {u"Email=e&Passwd=p%26q&source=a", u"Email=e&Passwd=********&source=a"},
        {u"Taille Data : 6 octets\nData : Passwd=secret&x=1", u"Taille Data : 6 octets\nData : Passwd=********&x=1"},
        {u"X-Headers : Authorization: T", u"X-Headers : Authorization: T"},
        {u"Passwd=secret", u"Passwd=********"},
        {u"HTTP/1.1 200 OK\r\n\nSID=a\nLSID=b\nAuth=c", u"HTTP/1.1 200 OK\r\n\nSID=********\nLSID=********\nAuth=********"},
        {u"Error=BadAuthentication\nAuthor=x\nSIDE=y", u"Error=BadAuthentication\nAuthor=x\nSIDE=y"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        CXWideBuffer text;
        text.Assign(c.pszText);
        MaskHttpSecrets(text);
        EXPECT_EQ(std::u16string(text.Text() ? text.Text() : u""), c.pszMasked);
    }
}

} // namespace
