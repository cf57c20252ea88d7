/*
 * The compile-message definitions (gstCompileMessageDef) and the rule that turns a category
 * word into a severity level.  Level 6 is an error: only errors make a compilation fail.
 */
#ifndef KP_COMPILER_COMPILEMESSAGEDEFS_H
#define KP_COMPILER_COMPILEMESSAGEDEFS_H

#include "vmcompiler.h"

enum : DWORD { COMPILE_MESSAGE_DEF_COUNT = 453 };

extern const STCompileMessageDef gstCompileMessageDef[COMPILE_MESSAGE_DEF_COUNT + 1];

/* The row of a number (linear search up to the zero row), or null. */
const STCompileMessageDef *FindMessageDef(const STCompileMessageDef *pTable, DWORD dwNumber);

/* The severity level of a category word, by its upper 16 bits: 0x10 -> 1, 0x20 -> 2,
 * 0x100 -> 3, 0x200 -> 4, 0x1000 -> 5, anything else 6. */
DWORD LevelOfCategory(DWORD dwCategory);

#endif /* KP_COMPILER_COMPILEMESSAGEDEFS_H */
