/*
 * The operation tables the provider calls by slot: each named operation sits at its slot.
 * A pointer to a virtual member function holds the operation's offset in its table, plus one
 * (the compiler's documented representation on this platform), so the slot is read from it.
 */
#include "vmdbcontext.h"
#include "kpsync.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename F>
long Slot(F pmf)
{
    static_assert(sizeof pmf == 2 * sizeof(ptrdiff_t), "pointer to member function of two words");
    ptrdiff_t aWords[2];
    std::memcpy(aWords, &pmf, sizeof aWords);
    if ((aWords[0] & 1) == 0)
        return -1; /* not virtual */
    return static_cast<long>((aWords[0] - 1) / static_cast<ptrdiff_t>(sizeof(void *)));
}

} // namespace

TEST(SlotLayoutTest, NamedOperationsSitAtTheirSlots)
{
    struct {
        long nSlot;
        long nExpected;
        const char *pszName;
    } kaCases[] = {
        {Slot(&IXZPContext::Release), 6, "context release"},
        {Slot(&IXZPContext::nAddRecord), 16, "add"},
        {Slot(&IXZPContext::nSetFileDirectory), 27, "file directory"},
        {Slot(&IXZPContext::nCloseDatabase), 58, "close"},
        {Slot(&IXZPContext::nSeekKey), 94, "key search"},
        {Slot(&IXZPContext::nOpenAnalysis), 102, "analysis"},
        {Slot(&IXZPContext::nSavePosition), 119, "save"},
        {Slot(&IXZPContext::nSetDataDirectory), 126, "data directory"},
        {Slot(&IXZPContext::nPrepareFile), 222, "prepare"},
        {Slot(&IXZPContext::pGetFileDescription), 261, "description"},
        {Slot(&IXZPContext::pGetError), 265, "error"},
        {Slot(&IXZPContext::nRecordWord), 403, "record word"},
        {Slot(&IXZPContext::nReadElement), 583, "read element"},
        {Slot(&IXZPFileDescription::Release), 9, "description release"},
        {Slot(&IXZPFileDescription::pbIdentifier), 87, "identifier"},
        {Slot(&IXZPItemDescription::bIsSkipped), 32, "skipped"},
        {Slot(&IXZPItemAccessor::Release), 14, "accessor release"},
        {Slot(&IXZPItemAccessor::nReadProperty), 19, "read property"},
        {Slot(&IReplObjHandler::QueryInterface), 0, "handler query"},
        {Slot(&IReplObjHandler::Setup), 3, "setup"},
        {Slot(&IReplObjHandler::DeleteObj), 7, "delete object"},
        {Slot(&IReplObjHandler::DeleteThis), 8, "delete"},
    };
    for (const auto &c : kaCases)
        EXPECT_EQ(c.nSlot, c.nExpected) << c.pszName;
}
