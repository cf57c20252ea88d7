/*
 * The table of system message texts (see SystemMessages.h): the codes that this stand-in and
 * the system's libraries report, each with one English sentence ending in CR LF, as
 * FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM hands them out.  The codes are the Win32
 * error codes (winerror.h numbering); the wording is our own.  Codes outside the table have
 * no text, and FormatMessageW fails for them.
 */
#include "SystemMessages.h"

#include <cstddef>

namespace {

struct STSystemMessage {
    DWORD dwCode;
    const WCHAR *pszText;
};

/* Sorted by code for the binary search below. */
const STSystemMessage kaMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {1, u"The function is not valid for this object.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {4, u"The system cannot open the file: too many files are open.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is not valid.\r\n"},
    {8, u"Not enough storage is available to process this command.\r\n"},
    {11, u"The program has a format that is not valid.\r\n"},
    {13, u"The data is not valid.\r\n"},
    {14, u"Not enough storage is available to complete this operation.\r\n"},
    {18, u"There are no more files.\r\n"},
    {32, u"The file cannot be accessed because another process is using it.\r\n"},
    {33, u"The file cannot be accessed because another process has locked a portion of it.\r\n"},
    {38, u"The end of the file has been reached.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is not correct.\r\n"},
    {112, u"There is not enough space on the disk.\r\n"},
    {120, u"This function is not supported on this system.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The file name, directory name or volume label syntax is not correct.\r\n"},
    {126, u"The specified module could not be found.\r\n"},
    {127, u"The specified procedure could not be found.\r\n"},
    {145, u"The directory is not empty.\r\n"},
    {161, u"The specified path is not valid.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {193, u"%1 is not a valid application.\r\n"},
    {206, u"The file name or extension is too long.\r\n"},
    {258, u"The wait operation timed out.\r\n"},
    {267, u"The directory name is not valid.\r\n"},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {534, u"The arithmetic result exceeded 32 bits.\r\n"},
    {1004, u"The flags are not valid.\r\n"},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1114, u"A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1400, u"The window handle is not valid.\r\n"},
    {1460, u"This operation returned because the time-out period expired.\r\n"},
};

} // namespace

const WCHAR *KpLookupSystemMessage(DWORD dwCode)
{
    size_t lo = 0, hi = sizeof(kaMessages) / sizeof(kaMessages[0]);
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (kaMessages[mid].dwCode == dwCode)
            return kaMessages[mid].pszText;
        if (kaMessages[mid].dwCode < dwCode)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}
