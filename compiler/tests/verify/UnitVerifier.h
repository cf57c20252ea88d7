/*
 * An independent reader of compiled byte-code units: a verifier that checks every section of a
 * unit and a disassembler that prints its code.  It shares no code with the writer: its tags,
 * header slots and instruction table are typed here again from the unit format, so a fault in
 * the writer's tables does not pass as the reader's expectation.
 *
 * The verifier checks
 *   - the length (a multiple of 4), the start tag and version 521, header 24 = length - 2 at
 *     the end tag, every header position at its open tag, every section closed by its end tag;
 *   - the code: its length runs from the code tag through the last code byte, opcode 0; every
 *     instruction decodes; every jump (rel, the 8-relative operand of 120/121, the skip of 4),
 *     the labels of header 60-68 and the line offsets land on an instruction start;
 *   - the frame lists and the descriptor block: counts, tags, and descriptors that parse as a
 *     type descriptor followed by an attribute list ending exactly at their size; a type of
 *     any form, arrays, typed containers, associative arrays and structures saved as whole
 *     units included, each block ending at its length;
 *   - the constant pool: entries well formed, then 0xFF000000; every chain strictly
 *     descending; every non-null string operand on exactly one chain, of the kind its opcode
 *     expects (31 and 224: 8-bit, all others UTF-16), its second word 0; every link on a
 *     string operand; reference indexes below their counts.
 * Opcode 6 carries its u32 0 placeholder exactly when the unit has no closing section (header 60
 * is 0 both then and for a section at the first code byte: the reading that decodes is taken);
 * the u32 of 30 0 (and 30 9) is an offset from the first code byte that must land on 30 4.
 * An instruction whose operand layout is not fixed yet (the tables of 7 50 and
 * 7 60/107, property and call options, typed literals of other forms) fails the verifier
 * rather than being guessed.  Each refusal carries a reason and the offset it was found at.
 *
 * Outside input: every read is bounded by the unit's length; the verifier never reads outside
 * the bytes it is given, whatever they hold.
 */
#ifndef KP_COMPILER_TESTS_UNITVERIFIER_H
#define KP_COMPILER_TESTS_UNITVERIFIER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct STUnitVerdict {
    bool bValid = false;
    std::string strReason; /* empty when valid */
    size_t nOffset = 0;    /* where the fault was found */
};

STUnitVerdict VerifyUnit(const uint8_t *pUnit, size_t cbUnit);

/* One instruction a line: code offset, name, operands, pool texts, jump targets.  A unit that
 * does not verify gives its verdict's reason instead. */
std::string DisassembleUnit(const uint8_t *pUnit, size_t cbUnit);

#endif /* KP_COMPILER_TESTS_UNITVERIFIER_H */
