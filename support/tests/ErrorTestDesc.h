/*
 * The component descriptor that the error and message tests raise their errors with: a small
 * error table and the message block packed at build time from ErrorTestMessages.txt.
 */
#ifndef KP_SUPPORT_TESTS_ERRORTESTDESC_H
#define KP_SUPPORT_TESTS_ERRORTESTDESC_H

#include "ComponentDesc.h"
#include "MessageText.h"

#include <cstdint>

extern const uint8_t gabTestMessageBlock[];
extern const uint32_t gabTestMessageBlock_size;

namespace errortest {

enum : DWORD {
    ERR_FILE_MISSING = 500001,  /* message 1000, kind 3 */
    ERR_COPIED = 500002,        /* message 1001, kind 2, definition word = its own id */
    ERR_RESETS = 500003,        /* message 2000, kind 1 */
    ERR_TWICE = 500004,         /* two rows: message 2001 kind 2 first, then 2000 kind 3 */
    ERR_NO_TEXT = 500005,       /* message 3000, which the block does not hold */
    COMPONENT_NUMBER = 77,
};

inline const STErrorDef kaErrorDefs[] = {
    {ERR_FILE_MISSING, 1000, 0, 3}, {ERR_COPIED, 1001, ERR_COPIED, 2}, {ERR_RESETS, 2000, 0, 1},
    {ERR_TWICE, 2001, 0, 2},        {ERR_TWICE, 2000, 0, 3},           {ERR_NO_TEXT, 3000, 0, 2},
};

inline STMessageLookup gLookup = {gabTestMessageBlock, 0, nCompareMessageId, nullptr, 0, 0};

inline int bFindOwnMessageRecord(STMessageQuery *pQuery)
{
    gLookup.cbBlock = gabTestMessageBlock_size;
    return bFindMessageRecord(pQuery, &gLookup);
}

inline const STComponentDesc kDesc = {
    kaErrorDefs, sizeof(kaErrorDefs) / sizeof(kaErrorDefs[0]), COMPONENT_NUMBER, u"kptest.dll", u"18.0.145.0",
    bFindOwnMessageRecord, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
};

} // namespace errortest

#endif /* KP_SUPPORT_TESTS_ERRORTESTDESC_H */
