/*
 * The module list's records and the standard module table (see ModuleList.h).
 *
 * The list comes from the launcher's resources, which the desktop tools wrote: every read is
 * bounded by the list's size, and a record cut off by the end stops the walk with a failure
 * instead of reading past it.
 */
#include "ModuleList.h"

#include "ProgramDescription.h"

#include <cstring>

namespace {

/* The two i32 fields that follow the module numbers, by record version. */
DWORD ExtraBytes(WORD wVersion)
{
    return (wVersion > 0x5800 ? 4 : 0) + (wVersion > 0x5900 ? 4 : 0);
}

WORD GetU16(const BYTE *pb) { return static_cast<WORD>(pb[0] | pb[1] << 8); }

} // namespace

/*
 * list:    marker{14} version:u16 one:u16 record* end
 * record:  flags:u8 (bit 7 clear) name:cp1252* 0 module:u16 second:u16 [i32 if version > 0x5800]
 *          [i32 if version > 0x5900]
 * end:     flags:u8 with bit 7 set
 */
int nWalkModuleList(const BYTE *pb, DWORD cb, PFN_MODULE_RECORD pfnRecord, void *pContext)
{
    if (!pb || cb < 19 || memcmp(pb, MODULE_LIST_MARKER, MODULE_LIST_MARKER_SIZE) != 0)
        return -1;
    WORD wVersion = GetU16(pb + 14);
    if (wVersion < MODULE_LIST_VERSION_MIN || wVersion > MODULE_LIST_VERSION_MAX)
        return -1;
    DWORD i = 18;
    int nRecords = 0;
    while (i < cb && (pb[i] & MODULE_FLAG_END) == 0) {
        STModuleRecord record = {};
        record.bFlags = pb[i++];
        DWORD iName = i;
        while (i < cb && pb[i] != 0)
            ++i;
        DWORD cbName = i - iName;
        if (i >= cb || cb - i < 1 + 4 + ExtraBytes(wVersion) || cbName > MAX_PATH)
            return -1;
        int cch = cbName ? MultiByteToWideChar(1252, 0, reinterpret_cast<const char *>(pb + iName),
                                               static_cast<int>(cbName), record.szName, MAX_PATH)
                         : 0;
        record.szName[cch > 0 ? cch : 0] = 0;
        record.wModule = GetU16(pb + i + 1);
        i += 1 + 4 + ExtraBytes(wVersion);
        ++nRecords;
        if (pfnRecord && !pfnRecord(&record, pContext))
            return nRecords;
    }
    if (i >= cb)
        return -1; // no end mark inside the list
    return nRecords;
}

/* The standard file of each framework module number, in the launcher's order. */
const STModuleCopyRow gaModuleCopyTable[] = {
    {u"kp180ce.dll", 41, MODULE_ROW_FRAMEWORK},      {u"kp180com.dll", 10, MODULE_ROW_FRAMEWORK},
    {u"kp180etat.dll", 21, MODULE_ROW_FRAMEWORK},    {u"kp180zp.dll", 7, MODULE_ROW_FRAMEWORK},
    {u"kp180img.dll", 25, MODULE_ROW_FRAMEWORK},     {u"kp180mat.dll", 3, MODULE_ROW_FRAMEWORK},
    {u"kp180obj.dll", 1, MODULE_ROW_FRAMEWORK},      {u"kp180ole.dll", 13, MODULE_ROW_FRAMEWORK},
    {u"kp180ora.dll", 15, MODULE_ROW_OPTIONAL},      {u"kp180pcl.dll", 44, MODULE_ROW_OPTIONAL},
    {u"kp180prn.dll", 9, MODULE_ROW_FRAMEWORK},      {u"kp180sql.dll", 28, MODULE_ROW_OPTIONAL},
    {u"kp180sqs.dll", 16, MODULE_ROW_OPTIONAL},      {u"kp180std.dll", 8, MODULE_ROW_FRAMEWORK},
    {u"kp180vm.dll", 0, MODULE_ROW_VM},              {u"kp180zip.dll", 42, MODULE_ROW_FRAMEWORK},
    {u"kp180xml.dll", 4, MODULE_ROW_FRAMEWORK},      {u"kp180grf.dll", 6, MODULE_ROW_FRAMEWORK},
    {u"kp180rpl.dll", 18, MODULE_ROW_FRAMEWORK},     {u"kp180barc.dll", 40, MODULE_ROW_OPTIONAL},
    {u"kp180cpl.dll", 26, MODULE_ROW_OPTIONAL},      {u"kv180db", 19, MODULE_ROW_DESKTOP},
    {u"kv180db2", 34, MODULE_ROW_DESKTOP},           {u"kv180qrm", 2, MODULE_ROW_DESKTOP},
    {u"kv553zp", 30, MODULE_ROW_DESKTOP},            {u"kv180html", 29, MODULE_ROW_DESKTOP},
    {u"kv180ifmx", 33, MODULE_ROW_DESKTOP},          {u"kv180jav", 11, MODULE_ROW_DESKTOP},
    {u"kv180msql", 32, MODULE_ROW_DESKTOP},          {u"kv180nxml", 47, MODULE_ROW_DESKTOP},
    {u"kv180oldb", 17, MODULE_ROW_DESKTOP},          {u"kv180pdf", 37, MODULE_ROW_DESKTOP},
    {u"kv180prgs", 38, MODULE_ROW_DESKTOP},          {u"kv180postgresql", 39, MODULE_ROW_DESKTOP},
    {u"kv180rtf", 5, MODULE_ROW_DESKTOP},            {u"kv180syb", 35, MODULE_ROW_DESKTOP},
    {u"kv180trs", 14, MODULE_ROW_DESKTOP},           {u"kv180net1", 20, MODULE_ROW_DESKTOP},
    {u"kv180net2", 56, MODULE_ROW_DESKTOP},
};
const int gnModuleCopyRows = sizeof(gaModuleCopyTable) / sizeof(gaModuleCopyTable[0]);

const STModuleCopyRow *FindModuleCopyRow(DWORD dwModule)
{
    for (const STModuleCopyRow &row : gaModuleCopyTable) {
        if (row.dwModule == dwModule)
            return &row;
    }
    return nullptr;
}
