/*
 * Character sets, code pages and locales: the fixed mappings between the character-set
 * identifiers of fonts, code pages and language or locale identifiers, and the resolution of
 * the virtual machine's type codes for 8-bit text in a given code page into a base text type
 * and a code page.
 */
#ifndef KP_CHARSET_H
#define KP_CHARSET_H

#include "windows.h"

int nCodePageFromCharset(int nCharset);
/* 127 for code page 0, -1 for a code page not listed. */
int nCharsetFromCodePage(int nCodePage);
int nLanguageFromCharset(int nCharset);
/* From the primary language (low 10 bits) and, for some, the sublanguage bits. */
int nCharsetFromLcid(DWORD dwLcid);
int nCharsetFromLcidLow(DWORD dwLcid);

/* Flag bit set by NormalizeTextType when asked: the type named a code page. */
constexpr DWORD TEXTTYPE_FLAG_CODEPAGE = 64;

/* The base text type of a type code (16 or 19/110) with its code page; see Charset.cpp. */
int NormalizeTextType(int nType, DWORD *pdwFlags, UINT *puCodePage, BOOL bUnicode, BOOL bSetFlag);
/* The code page of types 121/122 (1252), 126/127 (0) and 130/131 (the virtual machine's). */
BOOL bCodePageOfTextType(int nType, UINT *puCodePage, INT_PTR nQueryArgument);

#endif /* KP_CHARSET_H */
