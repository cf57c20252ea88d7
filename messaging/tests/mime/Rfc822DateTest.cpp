/*
 * Mail header dates: formatting with and without the zone under pinned time zones, the
 * reader's table of accepted and refused texts with the UTC instant each gives, and the zone
 * offset's rounding.
 */
#include "Rfc822Date.h"

#include "ZoneTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Gives all 17 digits, YYYYMMDDHHMMSSmmm, which with the terminator fill the 18 characters
// exactly.
std::string Text(const CXDateTime &dt)
{
    char sz[18];
    dt.ToTextA(sz, 17);
    return sz;
}

TEST(Rfc822Date, FormatsTheFieldsAndTheZone)
{
    CXDateTime dt;
    dt.Set(2000, 1, 2, 10, 5, 9, 0);
    CXAnsiBuffer text;
    FormatRfc822Date(&dt, text, FALSE);
    // The day is padded with a space to two columns, not with a zero, hence the two spaces after
    // the comma.
    EXPECT_STREQ(text.Text(), "Sun,  2 Jan 2000 10:05:09");
    struct Case {
        const char *pszZone, *pszExpected;
    };
    // The date's fields are taken as local time already: the clock reading stays the same in all
    // four zones and only the offset changes. The POSIX sign is the reverse of the one written, so
    // "CET-1" gives +0100.
    const Case cases[] = {
        {"CET-1", "Sun,  2 Jan 2000 10:05:09 +0100"},
        {"<-0530>5:30", "Sun,  2 Jan 2000 10:05:09 -0530"},
        {"UTC0", "Sun,  2 Jan 2000 10:05:09 +0000"},
        {"<+0545>-5:45", "Sun,  2 Jan 2000 10:05:09 +0545"},
    };
    for (const Case &c : cases) {
        messtest::ZonePin pin(c.pszZone);
        FormatRfc822Date(&dt, text, TRUE);
        EXPECT_STREQ(text.Text(), c.pszExpected) << c.pszZone;
    }
    dt.Set(2024, 12, 31, 23, 59, 59, 0);
    FormatRfc822Date(&dt, text, FALSE);
    EXPECT_STREQ(text.Text(), "Tue, 31 Dec 2024 23:59:59");
}

TEST(Rfc822Date, ReadsTextsToTheirUtcInstant)
{
    struct Case {
        const char *pszText;
        const char *pszUtc; /* YYYYMMDDHHMMSSmmm, or null for a refusal */
    };
    // The offset is subtracted to reach UTC: 10:05:09 EST is five hours behind and gives 15:05:09,
    // while midnight at +0100 falls on the day before. Zone names are read in either case, and the
    // unknown XYZ counts as UTC. Two-digit years give 2000 for 00 and 1999 for 99. A date may
    // stand alone, but a time needs a zone after it, and the month may come first only after a day
    // name. The years 1899 and 2501 are refused.
    const Case cases[] = {
        {"Sun, 02 Jan 2000 10:05:09 +0100", "20000102090509000"},
        {"Sun, 02 Jan 2000 10:05:09 GMT+01:00", "20000102090509000"},
        {"Sun, 02 Jan 2000 10:05:09 EST", "20000102150509000"},
        {"Sun, 02 Jan 2000 10:05:09 pdt", "20000102170509000"},
        {"Sun, 02 Jan 2000 10:05:09 +00:30", "20000102093509000"},
        {"Sun, 02 Jan 2000 10:05:09 -0530", "20000102153509000"},
        {"Sun, 02 Jan 2000 10:05:09 XYZ", "20000102100509000"},
        {"2 Jan 00", "20000102000000000"},
        {"2 Jan 99", "19990102000000000"},
        {"2-Jan-2000 10:30 +0000", "20000102103000000"},
        {"2 Jan 2000 10:30 +0000", "20000102103000000"},
        {"Sun, Jan 2 2000", "20000102000000000"},
        {"  Mon, 29 Feb 2016 23:59:59 -0000", "20160229235959000"},
        {"1 January 2000 00:00:00 +0100", "19991231230000000"},
        {"2 Jan 2501", nullptr},
        {"2 Jan 1899", nullptr},
        {"2 Jan 2000 10:30", nullptr},
        {"32 Jan 2000", nullptr},
        {"0 Jan 2000", nullptr},
        {"Jan 2 2000", nullptr},
        {"30 Feb 2000", nullptr},
        {"29 Feb 2001", nullptr},
        {"2 Foo 2000", nullptr},
        {"2 Jan 2000 24:00:00", nullptr},
        {"2 Jan 2000 10:60:00", nullptr},
        {"2 Jan 2000 10:05:60", nullptr},
        {"2 Jan 2000 10:05:09 +9999", nullptr},
        {"2 Jan 2000x", nullptr},
        {"2", nullptr},
        {"", nullptr},
        {"2 Jan 99999999999999999999", nullptr},
    };
    for (const Case &c : cases) {
        CXDateTime dt;
        // Starting from a filled date shows that a refusal empties it and that a success replaces
        // each field, down to the milliseconds.
        dt.Set(1999, 9, 9, 9, 9, 9, 9);
        BOOL bOk = ParseRfc822Date(c.pszText, dt, FALSE);
        if (!c.pszUtc) {
            EXPECT_FALSE(bOk) << c.pszText;
            EXPECT_TRUE(dt.bIsEmpty()) << c.pszText;
        } else {
            EXPECT_TRUE(bOk) << c.pszText;
            EXPECT_EQ(Text(dt), c.pszUtc) << c.pszText;
        }
    }
    CXDateTime dt;
    EXPECT_FALSE(ParseRfc822Date(nullptr, dt, FALSE));
}

TEST(Rfc822Date, LocalFlagAndZoneRounding)
{
    // With the local flag set, the UTC instant is moved by the offset in force on that date: two
    // hours in July, giving 12:00, and one in January, giving 11:00.
    messtest::ZonePin pin("CET-1CEST,M3.5.0,M10.5.0/3");
    CXDateTime dt;
    ASSERT_TRUE(ParseRfc822Date("Sat, 1 Jul 2000 10:00:00 +0000", dt, TRUE));
    EXPECT_EQ(Text(dt), "20000701120000000");
    ASSERT_TRUE(ParseRfc822Date("Sat, 1 Jan 2000 10:00:00 +0000", dt, TRUE));
    EXPECT_EQ(Text(dt), "20000101110000000");
    struct Case {
        int64_t nMinutes;
        int nHours, nRounded;
    };
    // Minutes are rounded, and a full hour is carried: 89 is 1 hour 29 and gives 1:30, while 119
    // is 1 hour 59 and gives 2:00. Negative offsets mirror the positive ones, with the sign on
    // both parts, so -330 gives -5 and -30. The 45 stays as it is, as zones such as +0545 need.
    const Case cases[] = {
        {61, 1, 0}, {89, 1, 30}, {91, 1, 30}, {119, 2, 0}, {-119, -2, 0}, {-61, -1, 0}, {-89, -1, -30}, {-330, -5, -30}, {45, 0, 45},
    };
    for (const Case &c : cases) {
        // No case expects 99, so a result that was never written shows up as a failure.
        int nHours = 99, nMinutes = 99;
        SplitZoneOffset(c.nMinutes * 60000, &nHours, &nMinutes);
        EXPECT_EQ(nHours, c.nHours) << c.nMinutes;
        EXPECT_EQ(nMinutes, c.nRounded) << c.nMinutes;
    }
}

} // namespace
