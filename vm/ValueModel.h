/*
 * How the stand-in machine reads and writes value payloads for its conversion and operator
 * entries (ValueConversion.cpp, ValueOperators.cpp).
 *
 * The machine does not link the support library: it reads each payload form itself.  Numbers
 * become a VmNumber, exact (a 128-bit integer of units with a count of decimals: integers 0,
 * currency 6, the numeric object its own) or real (a double); texts become UTF-16 strings.
 * Writing builds the destination's native form: shared strings come from the machine's own
 * string allocator, heap texts from malloc, numeric objects from the memory proxy, and
 * ReleasePayload gives each back.
 */
#ifndef KP_VM_VALUEMODEL_H
#define KP_VM_VALUEMODEL_H

#include "vmapi.h"
#include "vmvalue.h"

#include <string>

typedef __int128 vm_i128;

struct VmNumber {
    bool bReal = false;
    vm_i128 n = 0;   /* exact: units of 10^-nScale */
    int nScale = 0;
    double d = 0.0;  /* real */
};

enum class VmKind { Number, Text, Binary, Other };

/* The family of a type code: booleans, integers, currency, reals and the numeric object are
 * numbers; the character, text, date and time types are texts. */
VmKind KindOf(int nType);
/* Texts that are 8-bit on both sides stay 8-bit when combined. */
bool IsWideText(int nType);

/* Reads a numeric payload; false for a type that is no number. */
bool ReadNumber(const void *pPayload, int nType, VmNumber *pOut);
/* Reads a text payload (8-bit forms through code page 1252); false for a type that is no text. */
bool ReadText(const void *pPayload, int nType, std::u16string *pOut);
/* Copies up to cchMax units of a text payload into pOut (no terminator) and answers how many it
 * copied, 0 for a type that is no text: a log keeping the head of each text it is handed reads
 * a wide shared string in place, without a string of its own. */
size_t nCopyTextHead(const void *pPayload, int nType, WCHAR *pOut, size_t cchMax);
/* Reads a binary payload's bytes. */
bool ReadBinary(const void *pPayload, std::string *pOut);

/* A number from text: blanks around, a sign, digits, a point and decimals (exact), or an
 * exponent (real).  False when the text is no number. */
bool ParseNumber(const std::u16string &text, VmNumber *pOut);
/* The number's shortest text: integers plainly, exact values without trailing zeros, reals
 * with up to 15 significant digits (17 when 15 do not read back the same double). */
std::u16string FormatNumber(const VmNumber &number);

double ToDouble(const VmNumber &number);
/* The exact value at another count of decimals, rounded half away from zero; false when it
 * leaves 128 bits or the number is not finite. */
bool Rescale(const VmNumber &number, int nScale, vm_i128 *pOut);

/* Writes a number into a destination payload of the given type: 0, 105 when out of range
 * (integers wrap instead when bCheckRange is false), 104 for a type that holds no number. */
int WriteNumber(const VmNumber &number, int nType, void *pPayload, bool bCheckRange);
/* Writes a text: 0, 105 when a number or date type cannot read it, 108 when it is too long,
 * 110/111 for an invalid date or time text, 104 for a type that holds no text. */
int WriteText(const std::u16string &text, int nType, void *pPayload);
int WriteBinary(const std::string &bytes, void *pPayload);
/* Frees what a written payload holds (handles, heap texts, numeric objects). */
void ReleasePayload(void *pPayload, int nType);

/* A shared string of the machine's allocator in a handle slot; 0 or an error code. */
int NewSharedString(void *pSlot, const void *pBytes, size_t cb, bool bWide);

/* Conversion requests seen since the last reset (for tests). */
long VmConversionCount();
void VmCountConversion();
void VmResetConversionCount();

#endif /* KP_VM_VALUEMODEL_H */
