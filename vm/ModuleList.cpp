/*
 * The module list reader (see ModuleList.h).  The layout is the one the desktop tools write
 * into the launcher's INFOEXE/125 slot: a 14-byte marker, a u16 record version (0x5800 to
 * 0x5901), a u16 that nothing reads, then records until a flags byte with bit 7 set.  Bytes
 * after the end flag are the slot's unused tail and are not looked at.
 */
#include "ModuleList.h"

#include <cstring>

namespace {

constexpr char kMarker[] = "***VRL list***";
constexpr size_t kMarkerSize = sizeof kMarker - 1;
constexpr size_t kHeaderSize = kMarkerSize + 4;
constexpr uint16_t kFirstVersion = 0x5800;
constexpr uint16_t kLastVersion = 0x5901;
constexpr uint8_t kEndFlag = 0x80;

/* A cursor over the list's bytes: every read says whether the bytes were there. */
class CXListCursor {
public:
    CXListCursor(const uint8_t *pb, size_t cb, size_t pos) : m_pb(pb), m_cb(cb), m_pos(pos) {}

    bool bU8(uint8_t *pv)
    {
        if (m_cb - m_pos < 1)
            return false;
        *pv = m_pb[m_pos++];
        return true;
    }

    bool bU16(uint16_t *pv)
    {
        if (m_cb - m_pos < 2)
            return false;
        *pv = static_cast<uint16_t>(m_pb[m_pos] | (m_pb[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }

    bool bI32(int32_t *pv)
    {
        if (m_cb - m_pos < 4)
            return false;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | m_pb[m_pos + i];
        *pv = static_cast<int32_t>(v);
        m_pos += 4;
        return true;
    }

    /* name := { byte other than 0 } 0 */
    bool bName(std::string *pName)
    {
        const void *pZero = memchr(m_pb + m_pos, 0, m_cb - m_pos);
        if (!pZero)
            return false;
        size_t cch = static_cast<const uint8_t *>(pZero) - (m_pb + m_pos);
        pName->assign(reinterpret_cast<const char *>(m_pb + m_pos), cch);
        m_pos += cch + 1;
        return true;
    }

    size_t Position() const { return m_pos; }

private:
    const uint8_t *m_pb;
    size_t m_cb;
    size_t m_pos;
};

/* record := name u16 u16 [ i32 when version > 0x5800 ] [ i32 when version > 0x5900 ]
 * (the flags byte that opens it has been read by the caller) */
const char *pszReadRecord(CXListCursor &cursor, uint16_t wVersion, STVmModuleRecord *pRecord)
{
    if (!cursor.bName(&pRecord->strName))
        return "module name without its terminating zero";
    if (!cursor.bU16(&pRecord->wNumber) || !cursor.bU16(&pRecord->wSecondNumber))
        return "record cut short in its module numbers";
    pRecord->nExtra = (wVersion > 0x5800 ? 1 : 0) + (wVersion > 0x5900 ? 1 : 0);
    pRecord->anExtra[0] = pRecord->anExtra[1] = 0;
    for (int i = 0; i < pRecord->nExtra; ++i)
        if (!cursor.bI32(&pRecord->anExtra[i]))
            return "record cut short in its 32-bit fields";
    return nullptr;
}

} // namespace

/* list := marker u16:version u16 { flags(bit 7 clear) record } flags(bit 7 set) */
const char *pszReadModuleList(const uint8_t *pb, size_t cb, STVmModuleList *pList)
{
    *pList = STVmModuleList();
    if (!pb || cb < kHeaderSize)
        return "shorter than its header";
    if (memcmp(pb, kMarker, kMarkerSize) != 0)
        return "no ***VRL list*** marker";
    CXListCursor cursor(pb, cb, kMarkerSize);
    uint16_t wVersion = 0;
    uint16_t wUnused = 0;
    cursor.bU16(&wVersion);
    cursor.bU16(&wUnused);
    if (wVersion < kFirstVersion || wVersion > kLastVersion)
        return "unknown record version";
    pList->wVersion = wVersion;
    for (;;) {
        uint8_t bFlags = 0;
        if (!cursor.bU8(&bFlags))
            return "no end flag before the end of the list";
        if (bFlags & kEndFlag)
            break;
        STVmModuleRecord record{};
        record.bFlags = bFlags;
        if (const char *pszReason = pszReadRecord(cursor, wVersion, &record))
            return pszReason;
        pList->records.push_back(record);
    }
    pList->cbUsed = cursor.Position();
    return nullptr;
}
