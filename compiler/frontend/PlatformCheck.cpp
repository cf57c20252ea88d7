/*
 * Target-platform availability checks (see PlatformCheck.h).  Each platform's check names the
 * platform in the message it records; a multi-platform target runs the check of every selected
 * platform and answers the highest level.
 */
#include "frontend/PlatformCheck.h"

#include "frontend/CompileMessage.h"

namespace {

// These names only fill the platform argument of a recorded message; no check decides anything by
// them.
const WCHAR kszDesktop[] = u"Corvan";
const WCHAR kszWeb[] = u"Nelvor";
const WCHAR kszLinux[] = u"Linux";
const WCHAR kszPhp[] = u"PHP";
const WCHAR kszMobile[] = u"Windows Mobile";
const WCHAR kszStore[] = u"Windows Store App";

/* Message table by element kind (row) and reason (column). */
const DWORD kadwMessages[8][7] = {
    {816, 819, 833, 839, 857, 861, 857}, {821, 826, 834, 840, 858, 862, 858}, {823, 828, 835, 841, 859, 863, 859},
    {830, 831, 836, 842, 860, 864, 860}, {869, 870, 871, 872, 873, 874, 873}, {134, 870, 871, 872, 873, 874, 873},
    {830, 831, 836, 842, 860, 864, 860}, {134, 870, 871, 872, 873, 874, 873},
};

// The level comes back whether or not a message could be recorded, so a null out pointer or a
// failed allocation never turns a refusal into an available element.
int Refuse(const STPlatformSettings *s, STAvailability *r, const WCHAR *pszPlatform, int nReason, int nLevel,
           DWORD dwMessageOptions = 0, DWORD dwElementOptions = 0)
{
    RecordPlatformMessage(s, r, pszPlatform, nReason, dwMessageOptions, dwElementOptions);
    return nLevel;
}

// A case needs both the caller's check option and the element's flag. The first match returns, so
// check options 3 with flags 0x9000 record reason 4 only.
int CheckCommonCases(const STPlatformSettings *s, STAvailability *r)
{
    if ((r->dwCheckOptions & 1) && (r->dwFlags & AVAIL_DESKTOP_CASE_A))
        return Refuse(s, r, kszDesktop, 4, PLATFORM_ERROR);
    if ((r->dwCheckOptions & 2) && (r->dwFlags & AVAIL_DESKTOP_CASE_B))
        return Refuse(s, r, kszDesktop, 6, PLATFORM_ERROR);
    return PLATFORM_AVAILABLE;
}

int CheckLinux(const STPlatformSettings *s, STAvailability *r, DWORD dwLinux)
{
    // dwLinux carries more than yes or no: bit 1 lets the callers reach this check, while bit 2
    // lowers the level to a warning and, passed on as message options, sets the platform category.
    int nLevel = ((dwLinux & 2) || (r->dwMoreOptions & 4)) ? PLATFORM_WARNING : PLATFORM_ERROR;
    return Refuse(s, r, kszLinux, 0, nLevel, dwLinux);
}

int CheckDesktop(const STPlatformSettings *s, STAvailability *r, DWORD dwLinux)
{
    if (r->dwFlags & AVAIL_DESKTOP)
        return Refuse(s, r, kszDesktop, 0, PLATFORM_ERROR);
    // The same flag is tested under two options, and option 2 wins: with options 3 and flag 0x80
    // the message has reason 3 and the desktop name, not the custom one.
    if ((s->dwOptions & 2) && (r->dwFlags & AVAIL_DESKTOP_VARIANT))
        return Refuse(s, r, kszDesktop, 3, PLATFORM_ERROR);
    if ((s->dwOptions & 1) && (r->dwFlags & AVAIL_DESKTOP_VARIANT))
        return Refuse(s, r, s->pszCustomName ? s->pszCustomName : u"", 0, PLATFORM_ERROR, 0, 1);
    if ((dwLinux & 1) && (r->dwFlags & AVAIL_DESKTOP_LINUX))
        return CheckLinux(s, r, dwLinux);
    return CheckCommonCases(s, r);
}

int CheckWeb(const STPlatformSettings *s, STAvailability *r, DWORD dwLinux)
{
    // AVAIL_WEB_ALL alone refuses nothing here; it only changes the reason. For kind 0, flags 0x18
    // give message 816 and 0x8 alone gives 819.
    if ((r->dwFlags & AVAIL_WEB) && (r->dwFlags & AVAIL_WEB_ALL))
        return Refuse(s, r, kszWeb, 0, PLATFORM_ERROR);
    if (r->dwFlags & AVAIL_WEB)
        return Refuse(s, r, kszWeb, 1, PLATFORM_ERROR);
    if ((dwLinux & 1) && (r->dwFlags & AVAIL_WEB_LINUX))
        return CheckLinux(s, r, dwLinux);
    return CheckCommonCases(s, r);
}

int CheckPhp(const STPlatformSettings *s, STAvailability *r)
{
    if ((r->dwFlags & AVAIL_WEB) && (r->dwFlags & AVAIL_WEB_ALL))
        return Refuse(s, r, kszPhp, 0, PLATFORM_ERROR);
    if (r->dwFlags & AVAIL_WEB)
        return Refuse(s, r, kszWeb, 1, PLATFORM_ERROR);
    if (r->dwFlags & AVAIL_PHP)
        return Refuse(s, r, kszPhp, 0, PLATFORM_ERROR);
    return PLATFORM_AVAILABLE;
}

int CheckMobile(const STPlatformSettings *s, STAvailability *r)
{
    if (r->dwFlags & AVAIL_MOBILE)
        return Refuse(s, r, kszMobile, 0, PLATFORM_ERROR);
    return CheckCommonCases(s, r);
}

int CheckSinglePlatform(const STPlatformSettings *s, STAvailability *r)
{
    // Reached only with a zero mask. Both calls that take a Linux argument pass 0, so the Linux
    // flags have no effect on a single-platform target.
    switch (s->dwPlatform) {
    case 2:
    case 7:
        return PLATFORM_AVAILABLE;
    case 3:
        return CheckMobile(s, r);
    case 4:
        return CheckWeb(s, r, 0);
    case 5:
        return CheckPhp(s, r);
    case 6:
        if ((r->dwFlags & AVAIL_WEB) && (r->dwFlags & AVAIL_WEB_ALL))
            return Refuse(s, r, kszWeb, 0, PLATFORM_ERROR);
        // Kinds 5 and 6 are refused on AVAIL_WEB_ALL alone; other kinds need AVAIL_PLATFORM6 to
        // get this far.
        if ((r->dwFlags & AVAIL_PLATFORM6) || ((r->dwKind == 5 || r->dwKind == 6) && (r->dwFlags & AVAIL_WEB_ALL)))
            return Refuse(s, r, kszWeb, 2, PLATFORM_ERROR);
        return PLATFORM_AVAILABLE;
    default: /* 0, 1 and every id above 7 */
        return CheckDesktop(s, r, 0);
    }
}

int Highest(int a, int b) { return a > b ? a : b; }

} // namespace

DWORD PlatformMessageNumber(DWORD dwKind, int nReason)
{
    // The limits mirror the 8 by 7 table and must follow it if it grows. The kind is unsigned, so
    // one lower test is enough. Kind 1 with reason 2 gives 834.
    if (dwKind > 7 || nReason < 0 || nReason > 6)
        return 0;
    return kadwMessages[dwKind][nReason];
}

void RecordPlatformMessage(const STPlatformSettings *pSettings, STAvailability *pRecord, const WCHAR *pszPlatform,
                           int nReason, DWORD dwMessageOptions, DWORD dwElementOptions)
{
    if (!pRecord->ppOut)
        return;
    DWORD dwNumber = PlatformMessageNumber(pRecord->dwKind, nReason);
    IXCompileMessage *pMessage = nullptr;
    // The number is tested first, so no message is created for a kind or reason outside the table.
    if (!dwNumber || CreateCompileErrorAndSeverityOptV(pSettings->pContext, &pMessage, dwNumber, dwElementOptions,
                                                      MESSAGE_FORM_SPAN, pRecord->pPosition,
                                                      pRecord->pszName ? pRecord->pszName : u"", pszPlatform) < 0)
        return;
    if (dwMessageOptions & 2)
        pMessage->SetCategory(MESSAGE_CATEGORY_PLATFORM);
    // The list is made only once a message exists, so the caller's pointer is left unwritten when
    // nothing is refused and should be initialised beforehand. Later refusals on the same record
    // join the same list.
    if (!pRecord->pList) {
        pRecord->pList = CXCompileMessageList::New();
        if (!pRecord->pList) {
            pMessage->Release();
            return;
        }
        *pRecord->ppOut = pRecord->pList;
    }
    pRecord->pList->Add(pMessage);
    pMessage->Release(); /* the list holds its own reference */
}

int CheckPlatformAvailability(const STPlatformSettings *s, STAvailability *r)
{
    if (!s || !r)
        return PLATFORM_AVAILABLE;
    // A nonzero mask takes over completely: dwPlatform is then not read.
    if (s->dwMask == 0)
        return CheckSinglePlatform(s, r);
    // This exemption applies to mask targets only; a single-platform target checks kind 3 whatever
    // the options.
    if (!(s->dwOptions & 4) && r->dwKind == 3)
        return PLATFORM_AVAILABLE;
    // No branch stops at a refusal, so one record can gather several messages. Mask 0x42 with
    // flags 0x20000200 records a mobile and a PHP message in one list and answers 200.
    int nLevel = PLATFORM_AVAILABLE;
    // The bits of 0xE8200 all lie within 0xEFA29, so a Linux bit always enters this branch and
    // also turns on the Linux test. With flags 0x2000, mask 0x200 is refused for Linux, while mask
    // 0x1 goes on to the common cases.
    if (s->dwMask & 0xEFA29)
        nLevel = Highest(nLevel, Highest(0, CheckDesktop(s, r, (s->dwMask & 0xE8200) ? 1 : 0)));
    if (s->dwMask & 0x2)
        nLevel = Highest(nLevel, CheckMobile(s, r));
    if ((s->dwMask & 0x400000) && (r->dwFlags & AVAIL_STORE))
        nLevel = Highest(nLevel, Refuse(s, r, kszStore, 0, PLATFORM_ERROR));
    // Either bit runs the web check, but only 0x100 adds its Linux test.
    if (s->dwMask & 0x180)
        nLevel = Highest(nLevel, CheckWeb(s, r, (s->dwMask & 0x100) ? 1 : 0));
    if (s->dwMask & 0x40)
        nLevel = Highest(nLevel, CheckPhp(s, r));
    return nLevel;
}

int CheckElementPlatform(const STPlatformSettings *pSettings, DWORD dwKind, DWORD, DWORD, DWORD, DWORD dwFlags,
                         DWORD dwFlags2, DWORD dwCheckOptions, const WCHAR *pszName,
                         const STPositionRecord *pPosition, IXCompileMessage **ppOut)
{
    // The record lives for this call only; a list made during the check reaches the caller through
    // ppOut. The final 0 leaves dwMoreOptions clear, so it does not soften Linux refusals to
    // warnings.
    STAvailability record{pszName, dwKind, dwFlags, dwFlags2, pPosition, nullptr, ppOut, dwCheckOptions, -1, -1, 0};
    return CheckPlatformAvailability(pSettings, &record);
}
