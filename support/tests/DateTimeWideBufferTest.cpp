/*
 * The 17-character form of a date-time (YYYYMMDDHHMMSSmmm) into a wide buffer: assigned over
 * whatever the buffer held, or constructed on raw storage.  The rows cover the widths of every
 * field, the empty date-time and a date-time whose fields are out of range (the digits are plain
 * divisions of each field, never validated).
 */
#include "DateTime.h"

#include "WideBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

CXDateTime MakeDateTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    CXDateTime dt;
    dt.Set(y, mo, d, h, mi, s, ms);
    return dt;
}

struct Case {
    CXDateTime dt;
    const char16_t *pszExpected;
};

const Case kCases[] = {
    {MakeDateTime(2004, 3, 5, 7, 8, 9, 10), u"20040305070809010"},
    {MakeDateTime(9999, 12, 31, 23, 59, 59, 999), u"99991231235959999"},
    {MakeDateTime(1, 1, 1, 0, 0, 0, 0), u"00010101000000000"},
    {MakeDateTime(0, 0, 0, 0, 0, 0, 0), u"00000000000000000"},
    {MakeDateTime(2024, 2, 30, 25, 0, 0, 0), u"20240230250000000"},
};

TEST(DateTimeWideBufferTest, ToWideBufferReplacesTheText)
{
    for (const Case &c : kCases) {
        CXWideBuffer buffer(u"a much longer text that was there before");
        EXPECT_TRUE(c.dt.ToWideBuffer(buffer));
        EXPECT_EQ(std::u16string(buffer.Text()), c.pszExpected);
        EXPECT_EQ(buffer.Length(), 17);
        WCHAR sz[18];
        c.dt.ToTextW(sz, 17);
        EXPECT_EQ(std::u16string(sz), std::u16string(buffer.Text())) << "the same form as ToTextW";
    }
}

TEST(DateTimeWideBufferTest, NewWideBufferConstructsOnRawStorage)
{
    for (const Case &c : kCases) {
        // Storage as a record would hand it over: bytes that are no pointer to free.
        alignas(CXWideBuffer) unsigned char abStorage[sizeof(CXWideBuffer)];
        memset(abStorage, 0xA5, sizeof abStorage);
        CXWideBuffer *pBuffer = reinterpret_cast<CXWideBuffer *>(abStorage);
        EXPECT_TRUE(c.dt.NewWideBuffer(*pBuffer));
        EXPECT_EQ(std::u16string(pBuffer->Text()), c.pszExpected);
        pBuffer->Clear();
    }
}

} // namespace
