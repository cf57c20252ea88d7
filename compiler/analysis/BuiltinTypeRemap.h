/*
 * The 8-bit forms of the built-in types: in the 8-bit string mode the text-like built-in types
 * become their 8-bit counterparts (20 -> 134, 24 -> 128, 25 -> 129, 81 -> 17).
 */
#ifndef KP_COMPILER_BUILTINTYPEREMAP_H
#define KP_COMPILER_BUILTINTYPEREMAP_H

#include "windows.h"

/* The 8-bit form of a built-in type code; any other code unchanged. */
WORD RemapBuiltinTypeCode(WORD wCode);

#endif /* KP_COMPILER_BUILTINTYPEREMAP_H */
