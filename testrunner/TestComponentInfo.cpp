/*
 * What InfoComposante tells the virtual machine about the automated-test component: three
 * constants (the Info and Erreur element numbers and the alternate-position bit), the
 * information record with its handlers, and the packed description block of 725 bytes, which
 * the machine reads as opaque bytes.  Selector 33 answers the table of the 21 language
 * functions (TestFunctions.h) and 34 their count.
 *
 * The information record is a run of pointer-sized words that selectors 4 (index + 3) and 39
 * (index) read; an index outside the record answers 0.
 */
#include "TestComponentInfo.h"

#include "ComponentProxy.h"
#include "TestFunctions.h"
#include "TestRunnerDesc.h"
#include "TestSupportBuilds.h"

namespace {

/* Constant rows: number, name identifier, two zero words, flags, a zero word, value, 2102. */
constexpr STElementRow Constant(DWORD dwNumber, DWORD dwName, DWORD dwValue)
{
    return STElementRow{dwNumber, dwName, 0, 0, 0x03200010u, 0, dwValue, {2102}};
}

const STElementRow kaConstants[] = {
    Constant(22, 3323, 0),
    Constant(23, 3322, 1),
    Constant(24, 4025, 0x40000000u),
};

enum : DWORD { kDescriptionSize = 725 };
struct STDescription {
    BYTE ab[kDescriptionSize];
};
constexpr STDescription MakeDescription()
{
    STDescription d{};
    const char tag[] = "KP180TEST element names";
    for (size_t i = 0; i + 1 < sizeof tag; ++i)
        d.ab[i] = static_cast<BYTE>(tag[i]);
    return d;
}
const STDescription kDescription = MakeDescription();

const WCHAR kszEmpty[] = u"";
const void *const kapExtension[COMPONENT_EXTENSION_ENTRIES] = {kszEmpty, kszEmpty, kszEmpty,
                                                               kszEmpty, kszEmpty, kszEmpty};

const STComponentInfo kInfo = {TEST_COMPONENT_NUMBER, TEST_ELEMENT_BOUND, 1, kaConstants, 3, nullptr, 0, nullptr, 0,
                               nullptr, 0, nullptr, 0, kapExtension, kDescription.ab, kDescriptionSize};

template <typename T>
UINT_PTR Word(T *p)
{
    return reinterpret_cast<UINT_PTR>(p);
}

const UINT_PTR kaRecord[TEST_RECORD_WORDS] = {
    Word(kszEmpty), Word(kszEmpty), Word(kszEmpty), Word(kszEmpty), Word(kszEmpty), Word(kszEmpty),
    6, 6, 12, Word(u"Corvan"), 18, Word(kszEmpty), Word(u"0000"),
    Word(u"RET"), Word(&nTestReturnHandler), Word(u"ESC"), Word(&nTestEscapeHandler),
    0, 0, 0, 0, 0, 0, 0,
    Word(u"init"), Word(&nTestInitHandler), 0, 0,
};

INT_PTR nRecordWord(long nIndex)
{
    return nIndex >= 0 && nIndex < TEST_RECORD_WORDS ? INT_PTR(kaRecord[nIndex]) : 0;
}

} // namespace

INT_PTR nTestReturnHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c)
{
    return pObject ? pObject->Op9(a, b, c) : 0;
}

INT_PTR nTestEscapeHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c)
{
    return pObject ? pObject->Op10(a, b, c) : 0;
}

INT_PTR nTestInitHandler(IXRecordHandlerObject *pObject, INT_PTR a, INT_PTR b, INT_PTR c)
{
    STVmValue value{};
    value.wType = VMTYPE_INT16;
    const int16_t nMinusTen = -10;
    value.abPayload[0] = BYTE(uint16_t(nMinusTen) & 0xFF);
    value.abPayload[1] = BYTE(uint16_t(nMinusTen) >> 8);
    nVmPushValue(&value);
    nVmCallFunction(1, 29, 1, 1);
    return pObject ? pObject->Op2(a, b, c) : 0;
}

INT_PTR nTestInfoComposante(unsigned uSelector, int nIndex)
{
    switch (uSelector) {
    case INFO_EXTENSION_ENTRY3:
        return nRecordWord(long(nIndex) + 3);
    case INFO_EXTENSION_ENTRY:
        return nRecordWord(nIndex);
    case INFO_FUNCTIONS:
        return reinterpret_cast<INT_PTR>(pTestFunctionTable());
    case INFO_FUNCTION_COUNT:
        return TEST_FUNCTION_COUNT;
    default:
        return nInfoComposante(&kInfo, uSelector, nIndex);
    }
}
