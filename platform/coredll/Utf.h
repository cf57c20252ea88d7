/*
 * UTF-16 <-> UTF-8 for coredll's own use: host file names, module paths and the CP_UTF8
 * conversions.  Ill-formed input is replaced rather than rejected (a lone surrogate or an
 * invalid byte sequence becomes U+FFFD, one per maximal ill-formed subpart, as current Windows
 * and the Unicode recommendation do); the result tells whether anything was replaced.
 */
#ifndef KP_COREDLL_UTF_H
#define KP_COREDLL_UTF_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kp {

size_t Utf16Length(const char16_t *psz);

/* Appends the UTF-8 form of n units to out; false when a lone surrogate was replaced.
 * May throw std::bad_alloc: callers at exported entry points catch it. */
bool AppendUtf8(const char16_t *p, size_t n, std::string &out);

/* Appends the UTF-16 form of n bytes to out; false when an ill-formed sequence was replaced. */
bool AppendUtf16(const uint8_t *p, size_t n, std::u16string &out);

} // namespace kp

#endif
