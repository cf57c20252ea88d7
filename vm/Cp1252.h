/*
 * Windows-1252, the device's 8-bit code page, for the text service's 8-bit entries.
 *
 * The machine does not link the support library, so it carries its own small table: a fault
 * in the library's conversion must not be mirrored here.  The five bytes that 1252 leaves
 * undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as the
 * device's conversion does, and back again.
 */
#ifndef KP_VM_CP1252_H
#define KP_VM_CP1252_H

#include <cstdint>
#include <string>

char16_t wcCp1252ToUnit(uint8_t b);

/* The 1252 byte of a UTF-16 unit, or '?' when 1252 has none. */
uint8_t bCp1252FromUnit(char16_t c);

/* Whole texts; the decoder's length is in bytes, -1 (or any negative) for NUL-terminated. */
std::u16string strCp1252Decode(const char *psz, int cb);
std::string strCp1252Encode(const std::u16string &text);

#endif /* KP_VM_CP1252_H */
