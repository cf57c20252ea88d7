/*
 * Pooled strings: short-lived copies of identifiers and dotted member names taken from the
 * library's block pool (20-byte blocks: up to nine characters and the terminator; longer texts
 * come from the heap through the same calls) and given back with PoolFree(gpBlockPool, ...).
 * Every function answers null when no block can be had (also when the pool was never made).
 */
#ifndef KP_COMPILER_POOLEDSTRINGS_H
#define KP_COMPILER_POOLEDSTRINGS_H

#include "windows.h"

/* A copy of the text; null for a null or empty text. */
WCHAR *PoolStrDup(const WCHAR *pszText);
/* The first n characters (padded with zeros when the text is shorter) and a terminator; null
 * when n is 0. */
WCHAR *PoolStrNDup(size_t n, const WCHAR *pszText);
/* "first.second" in a block of exactly that size. */
WCHAR *PoolStrJoin(const WCHAR *pszFirst, const WCHAR *pszSecond);
/* Gives a pooled string back; nothing for null. */
void PoolStrFree(WCHAR *psz);

#endif /* KP_COMPILER_POOLEDSTRINGS_H */
