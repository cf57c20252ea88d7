/*
 * The families' shared conversions (see MessItemHelpers.h).
 */
#include "MessItemHelpers.h"

#include "ByteString.h"
#include "LocalTime.h"
#include "MapiLibrary.h"
#include "Rfc822Date.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Converts between the forms that properties take in CEMAPI and the texts and date objects used by
// callers: entry identifiers as hex, recipients as property arrays, text lists as lines, and file
// times as local dates. Date texts pass through one strict parser, ParseDateText. Local times
// become file times through LocalSystemTimeToFileTime, which also settles times in the spring gap.
// Conversions that can fail answer 0 or clear a flag.
enum : DWORD { MESS_ERR_BAD_ENTRY_TEXT = 520039 };

void EntryIdToHex(const BYTE *pb, ULONG cb, CXWideBuffer &text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Two digits per byte plus a terminating zero; no bytes give an empty text. The byte 0x4F
    // becomes "4F", high half first.
    std::vector<WCHAR> out(static_cast<size_t>(cb) * 2 + 1, 0);
    for (ULONG i = 0; i < cb; ++i) {
        out[2 * i] = static_cast<WCHAR>(kDigits[pb[i] >> 4]);
        out[2 * i + 1] = static_cast<WCHAR>(kDigits[pb[i] & 15]);
    }
    text.Assign(out.data());
}

int ObjectEntryIdHex(CXMapiProp &object, CXWideBuffer &text)
{
    if (!object.GetProp(PR_ENTRYID))
        return 0;
    const SPropValue *p = object.Value(0);
    // A property that could not be read comes back with an error type in its tag, so the full tag
    // is compared before the binary member is used.
    if (!p || p->ulPropTag != PR_ENTRYID) {
        object.FreeValues();
        return 0;
    }
    // The bytes belong to the holder's value block, so the text is made before FreeValues.
    EntryIdToHex(p->Value.bin.lpb, p->Value.bin.cb, text);
    object.FreeValues();
    return 1;
}

namespace {

int HexValue(WCHAR c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

int EntryIdFromHex(const WCHAR *pszText, CXSharedString &bytes, CXError *pError)
{
    size_t n = 0;
    while (pszText && pszText[n])
        ++n;
    std::vector<BYTE> out;
    out.reserve(n / 2);
    for (size_t i = 0; i < n; i += 2) {
        int hi = HexValue(pszText[i]);
        // An odd last digit has no partner and fails like a wrong character. "4f" gives 4 * 16 +
        // 15 = 79. On bad text the output is left untouched; null or empty text is accepted as
        // zero bytes.
        int lo = i + 1 < n ? HexValue(pszText[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            if (pError)
                pError->SetError(&gstComponentDesc, MESS_ERR_BAD_ENTRY_TEXT);
            return 0;
        }
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return MapiAssignBytes(bytes, out.data(), static_cast<ULONG>(out.size()));
}

int RecipientTypeAndAddress(const SRow &row, ULONG *pulType, CXWideBuffer &address)
{
    ULONG ulType = 0;
    const SPropValue *pAddress = nullptr;
    // The type is collected in a pass of its own, so the column order does not matter and it is
    // reported even when the row has no address.
    for (ULONG i = 0; i < row.cValues && row.lpProps; ++i) {
        const SPropValue &v = row.lpProps[i];
        if (v.ulPropTag == PR_RECIPIENT_TYPE)
            ulType = static_cast<ULONG>(v.Value.l);
    }
    for (ULONG i = 0; i < row.cValues && row.lpProps && !pAddress; ++i) {
        const SPropValue &v = row.lpProps[i];
        if (v.ulPropTag == PR_EMAIL_ADDRESS_A || v.ulPropTag == PR_EMAIL_ADDRESS_W)
            pAddress = &v;
    }
    *pulType = ulType;
    if (!pAddress)
        return 0;
    if (pAddress->ulPropTag == PR_EMAIL_ADDRESS_A) {
        const char *psz = pAddress->Value.lpszA ? pAddress->Value.lpszA : "";
        address.AssignAnsi(psz, static_cast<int>(std::strlen(psz)), 1252);
    } else {
        address.Assign(pAddress->Value.lpszW ? pAddress->Value.lpszW : u"");
    }
    // The address has been filled in by now even if the type lies outside the range from MAPI_TO
    // to MAPI_BCC and the answer is 0.
    return ulType >= MAPI_TO && ulType <= MAPI_BCC;
}

int BuildSmtpRecipient(const WCHAR *pszAddress, ADRLIST *pList, WCHAR **ppCursor, SPropValue *pValues, ULONG ulType,
                       ULONG ulFlags)
{
    if (!pszAddress || !pszAddress[0] || !pList || !ppCursor || !*ppCursor)
        return 0;
    // The caller must have room for one more entry in the list and for the address with its
    // terminator at the cursor; neither is checked. A supplied property array, or one already in
    // the entry, needs five slots.
    ADRENTRY &entry = pList->aEntries[pList->cEntries];
    SPropValue *p = pValues ? pValues : entry.rgPropVals;
    if (!p) {
        void *pv = nullptr;
        // Allocation comes before any change to the list or cursor, so a failure here leaves both
        // as they were.
        if (!gMapi.pfnAllocateBuffer || gMapi.pfnAllocateBuffer(5 * sizeof(SPropValue), &pv) != S_OK || !pv)
            return 0;
        p = static_cast<SPropValue *>(pv);
    }
    WCHAR *pszCopy = *ppCursor;
    size_t n = 0;
    while (pszAddress[n])
        ++n;
    // The terminator is copied too. "a@b" takes 4 characters, and the cursor moves on by 4 for the
    // next recipient.
    std::memcpy(pszCopy, pszAddress, (n + 1) * sizeof(WCHAR));
    *ppCursor = pszCopy + n + 1;

    std::memset(p, 0, 5 * sizeof(SPropValue));
    p[0].ulPropTag = PR_RECIPIENT_TYPE;
    p[0].Value.l = static_cast<LONG>(ulType);
    p[1].ulPropTag = PR_ADDRTYPE_W;
    p[1].Value.lpszW = const_cast<WCHAR *>(u"SMTP");
    p[2].ulPropTag = PR_EMAIL_ADDRESS_W;
    p[2].Value.lpszW = pszCopy;
    p[3].ulPropTag = PR_DISPLAY_NAME_W;
    // Address and display name share one copy, so the text buffer must live as long as the entry.
    p[3].Value.lpszW = pszCopy;
    ULONG cValues = 4;
    // The flags property is added only when flags are given, making five values instead of four.
    if (ulFlags) {
        p[4].ulPropTag = PR_RECIPIENT_FLAGS;
        p[4].Value.l = static_cast<LONG>(ulFlags);
        cValues = 5;
    }
    entry.rgPropVals = p;
    entry.cValues = cValues;
    pList->cEntries++;
    return 1;
}

void JoinTexts(const SPropValue &value, CXWideBuffer &result)
{
    if (PROP_TYPE(value.ulPropTag) != PT_MV_UNICODE || !value.Value.MVszW.lppszW)
        return;
    // The separator stands between texts only, and the result is appended to, not cleared first.
    for (ULONG i = 0; i < value.Value.MVszW.cValues; ++i) {
        if (i > 0)
            result.Append(u"\r\n");
        result.Append(value.Value.MVszW.lppszW[i] ? value.Value.MVszW.lppszW[i] : u"");
    }
}

void SplitLines(const WCHAR *pszText, std::vector<std::u16string> &pieces)
{
    std::u16string text = pszText ? pszText : u"";
    size_t start = 0;
    for (;;) {
        // "a\r\nb\r\n" gives "a", "b" and an empty piece; null or empty text gives one empty
        // piece. Pieces are added behind those already in the vector.
        size_t cut = text.find(u"\r\n", start);
        pieces.push_back(text.substr(start, cut == std::u16string::npos ? std::u16string::npos : cut - start));
        if (cut == std::u16string::npos)
            return;
        start = cut + 2;
    }
}

int FileTimeToLocalText(const FILETIME &ft, CXWideBuffer &text)
{
    SYSTEMTIME utc, local;
    /* A local year past 9999 has no text of 14 digits (it would read as 15, which no write
     * takes back): such a moment reads as none, as one before the first local day does. */
    if (!FileTimeToSystemTime(&ft, &utc) || !bUtcToLocal(&utc, &local) || local.wYear > 9999)
        return 0;
    char sz[32];
    // Milliseconds are dropped: 5 March 2024, 14:30 reads as 20240305143000.
    std::snprintf(sz, sizeof sz, "%04d%02d%02d%02d%02d%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
                  local.wMinute, local.wSecond);
    WCHAR wide[32] = {};
    for (int i = 0; sz[i] && i < 31; ++i)
        wide[i] = static_cast<WCHAR>(sz[i]);
    text.Assign(wide);
    return 1;
}

int FileTimeToLocalDateTime(const FILETIME &ft, CXDateTime &dateTime)
{
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&ft, &utc) || !dateTime.FromSystemTime(utc))
        return 0;
    UtcToLocalDateTime(dateTime);
    return 1;
}

namespace {

LONGLONG FileTimeTicks(const FILETIME &ft);

/* A local time as the UTC moment it names.  A time in the hour the spring change skips names
 * no moment: the zone's rules give the moment an hour before the gap's end, which reads back
 * an hour earlier than written (02:30 as 01:30).  Such a time is taken as the time after the
 * gap (03:30), never as one before the time written. */
int LocalSystemTimeToFileTime(const SYSTEMTIME &local, FILETIME &ft)
{
    SYSTEMTIME utc, back;
    if (!bLocalToUtc(&local, &utc) || !SystemTimeToFileTime(&utc, &ft))
        return 0;
    FILETIME ftWritten, ftBack;
    if (bUtcToLocal(&utc, &back) && SystemTimeToFileTime(&local, &ftWritten) && SystemTimeToFileTime(&back, &ftBack)) {
        // For an ordinary time the difference is zero. For 02:30 in a one-hour gap the way back
        // gives 01:30, so nShort is 36,000,000,000 ticks, and adding it yields the moment that
        // reads 03:30.
        LONGLONG nShort = FileTimeTicks(ftWritten) - FileTimeTicks(ftBack);
        if (nShort > 0) {
            ULONGLONG n = static_cast<ULONGLONG>(FileTimeTicks(ft) + nShort);
            ft.dwLowDateTime = static_cast<DWORD>(n);
            ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
        }
    }
    return 1;
}

} // namespace

int LocalDateTimeToFileTime(const CXDateTime &dateTime, FILETIME &ft)
{
    SYSTEMTIME local;
    dateTime.ToSystemTime(&local);
    return LocalSystemTimeToFileTime(local, ft);
}

namespace {

/* The fields of a date text: eight digits of year, month and day, then two digits each of
 * hours, minutes and seconds as far as the text goes, then up to three digits of milliseconds
 * (read, not kept).  Anything else (a digit short or over, a character that is not a digit, a
 * day the month lacks, an hour past 23) is no date: taking the digits that happen to fit would
 * store another moment than the one the program named. */
bool ParseDateText(const WCHAR *pszText, SYSTEMTIME *pst)
{
    int anDigits[17] = {};
    int n = 0;
    while (pszText && pszText[n]) {
        // Seventeen is the longest form, 14 digits up to the seconds and 3 of milliseconds.
        if (n == 17 || pszText[n] < u'0' || pszText[n] > u'9')
            return false;
        anDigits[n] = pszText[n] - u'0';
        ++n;
    }
    // Lengths 8, 10, 12 and 14 to 17 pass, while 9, 11 and 13 would split a field. Fields not
    // given stay zero, so 202403051430 means 14:30:00.
    if (n < 8 || (n < 14 && n % 2 != 0))
        return false;
    auto number = [&](int i, int nWidth) {
        int v = 0;
        for (int k = 0; k < nWidth; ++k)
            v = v * 10 + anDigits[i + k];
        return v;
    };
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(number(0, 4));
    st.wMonth = static_cast<WORD>(number(4, 2));
    st.wDay = static_cast<WORD>(number(6, 2));
    if (n >= 10)
        st.wHour = static_cast<WORD>(number(8, 2));
    if (n >= 12)
        st.wMinute = static_cast<WORD>(number(10, 2));
    if (n >= 14)
        st.wSecond = static_cast<WORD>(number(12, 2));
    // The month is checked first, so nDaysInMonth is asked only about months 1 to 12. The output
    // is written only after all checks pass.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > nDaysInMonth(st.wMonth, st.wYear) ||
        st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59)
        return false;
    *pst = st;
    return true;
}

LONGLONG FileTimeTicks(const FILETIME &ft)
{
    // The two halves form one count of 100-nanosecond units, which allows plain subtraction and
    // comparison.
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

} // namespace

LONGLONG MinutesBetween(const WCHAR *pszFrom, const WCHAR *pszTo, bool *pbOk)
{
    SYSTEMTIME a, b;
    FILETIME fa, fb;
    // Both texts are taken as they stand, without a zone conversion, so a clock change between
    // them does not count.
    bool ok = ParseDateText(pszFrom, &a) && ParseDateText(pszTo, &b) && SystemTimeToFileTime(&a, &fa) &&
              SystemTimeToFileTime(&b, &fb);
    if (pbOk)
        *pbOk = ok;
    // One minute is 600,000,000 ticks. From 202403051430 to 202403051600 gives 90; part minutes
    // are cut towards zero. As 0 is also a valid distance, only pbOk shows a failure.
    return ok ? (FileTimeTicks(fb) - FileTimeTicks(fa)) / (60LL * 10000000LL) : 0;
}

int SetSmtpAddress(CXMapiProp &object, const WCHAR *pszAddress)
{
    // An empty address is refused before anything is written to the object.
    if (!pszAddress || !pszAddress[0])
        return 0;
    SPropValue values[2] = {};
    values[0].ulPropTag = PR_EMAIL_ADDRESS_W;
    values[0].Value.lpszW = const_cast<WCHAR *>(pszAddress);
    values[1].ulPropTag = PR_ADDRTYPE_W;
    values[1].Value.lpszW = const_cast<WCHAR *>(u"SMTP");
    return object.SetProps(2, values, nullptr);
}

int LocalDateTextToFileTime(const WCHAR *pszText, FILETIME &ft)
{
    SYSTEMTIME local;
    return ParseDateText(pszText, &local) && LocalSystemTimeToFileTime(local, ft);
}

int LocalDateTextToDateTime(const WCHAR *pszText, CXDateTime &dateTime)
{
    FILETIME ft;
    SYSTEMTIME local;
    // The file time serves only as a check that the text names a convertible moment. The fields
    // come from the text itself, so a time in the spring gap stays as written here.
    if (!LocalDateTextToFileTime(pszText, ft) || !ParseDateText(pszText, &local))
        return 0;
    dateTime.Set(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, 0);
    return 1;
}

int nCompareFileTimes(const FILETIME &a, const FILETIME &b)
{
    LONGLONG nA = FileTimeTicks(a), nB = FileTimeTicks(b);
    return nA < nB ? -1 : nA > nB ? 1 : 0;
}
