/*
 * The instruction set as the compiler emits it: every opcode and every sub-operation byte,
 * named after what it is emitted for, with the operand layout that follows it in the code.
 *
 * An instruction is one opcode byte and its operands.  Prefix opcodes (7, 1, 27, 30, 71, 83,
 * 106, 129, 130, 225 with a u16, 233, 239, 240, 244, 246) are followed by a sub-operation byte
 * that belongs to the instruction.  Operands are little-endian and unaligned.  The operand
 * kinds used in the comments:
 *   rel     u32 jump: target - (position of the operand + 4); forward jumps are placeholders
 *           patched through jump lists (JumpList.h), backward ones written at once;
 *   rel8    the 8-relative operand of 120/121: target - (position of their first operand + 8);
 *   str     8-byte string operand: back-linked pool reference (ConstantEmitter.h);
 *   local   u16 index of a routine or unit variable in the unit's frame lists.
 * The names are the only place an opcode number is written: generators and tests spell the
 * instruction by name.  The run-time meaning of each instruction is the virtual machine's.
 */
#ifndef KP_COMPILER_OPCODES_H
#define KP_COMPILER_OPCODES_H

#include "windows.h"

enum EOpcode : BYTE {
    OP_END = 0,                   /* end of a routine, code unit or watch expression */
    OP_FIXED_STEP = 1,            /* + u8 step 0-8 (component kinds 57, 58, 60, 63, 61, 59, 62, 128, 178) */
    OP_LOCAL_VALUE16 = 2,         /* local: value of a local of type 16 */
    OP_STORE_PARAM_DEFAULT = 3,   /* local: store a parameter's default value */
    OP_SKIP_DEFAULT = 4,          /* u32 length of the default code it skips */
    OP_RETURN_VALUE = 5,          /* routine exit with the value on the stack; 5 20 + u32 placeholder */
    OP_RETURN = 6,                /* routine exit without value: u32 placeholder (or none after the closing section) */
    OP_EXT = 7,                   /* + sub-operation (EOpcodeExt) */
    OP_ITEM_FORM = 8,             /* item form after 27 (kinds 85, 86, 87) */
    OP_STRING = 9,                /* str (UTF-16): string literal; end of a value table after its name */
    OP_LOCAL_TEXT19 = 10,         /* local: local text of type 19 outside the 8-bit string mode */
    OP_NOTHING = 11,              /* argument frame start, absent operand, constant of type 0, omitted argument */
    OP_ADD_ASSIGN = 12,           /* operator byte of += after the target's reference */
    OP_SUB_ASSIGN = 13,           /* operator byte of -= */
    OP_CALL_MEMBER_BY_NAME = 18,  /* str name, u32 flags | 1, call flags */
    OP_JUMP = 20,                 /* rel: unconditional jump */
    OP_JUMP_FALSE = 21,           /* rel: jump when false (generic condition) */
    OP_IS_NULL = 22,
    OP_IS_NULL_COND = 23,
    OP_EXTRACT = 24,              /* extraction step after its two bounds (kind 69) */
    OP_ITEM = 27,                 /* + sub-operation (EOpcodeItem) */
    OP_INDEX_PREFIX = 28,         /* kinds 35, 36, 37, 96, 156, 161, 167 */
    OP_EXCEPTION = 30,            /* + sub-operation (EOpcodeException) */
    OP_STRING8_MODE = 31,         /* str (8-bit): string literal in the 8-bit string mode */
    OP_CALL_ROUTINE = 32,         /* u8 family, u16 number, u8 overload, u8 dynamic, call flags */
    OP_ELEMENT_NUMBER = 33,       /* u16 element number (kind 39) */
    OP_INDEXED_REFERENCE = 34,    /* u8 index count */
    OP_OPERAND_REFERENCE = 35,    /* u8: operand-form step of kind 80 as a reference */
    OP_LAST_STEP_VALUE = 36,
    OP_LAST_STEP_WRITABLE = 37,
    OP_INCREMENT = 38,
    OP_DECREMENT = 39,
    OP_AND = 42,
    OP_OR = 43,
    OP_NEGATE = 44,
    OP_ADD = 45,
    OP_SUB = 46,
    OP_MUL = 47,
    OP_DIV = 48,
    OP_NE = 49,
    OP_LT = 50,
    OP_LE = 51,
    OP_EQ = 52,
    OP_GE = 53,
    OP_GT = 54,
    OP_MOD = 55,
    OP_ALMOST_EQUAL = 56,
    OP_NOT = 57,
    OP_MEMBER_STEP = 58,          /* kind 75 */
    OP_COMPONENT_59 = 59,         /* kinds 21, 51, 68, 151 outside the watch modes */
    OP_DELETE = 63,
    OP_LOCAL_REFERENCE = 64,      /* u32 0 or placeholder, local */
    OP_NOT_NULL = 65,
    OP_NOT_NULL_COND = 66,
    OP_COMPONENT_69 = 69,         /* u8 flags + str, or 1, u32 0, u32 0 (kinds 72, 73, 64) */
    OP_DROP = 70,
    OP_TYPED = 71,                /* + sub-operation (EOpcodeTyped) */
    OP_ARGUMENT_PATH = 72,        /* argument form of node 298 */
    OP_MOD_INT = 73,
    OP_NAMED_COMPONENT = 74,      /* normalised str, str (kind 55) */
    OP_TYPED_LITERAL = 75,        /* u16 type, u16 form, payload */
    OP_RELEASE_LOCAL = 78,        /* local: release of a block local */
    OP_REFERENCE_RECORD = 80,     /* u16 index of an element-reference record */
    OP_MEMBER_VALUE_BY_NAME = 82, /* normalised str, str (kind 49) */
    OP_BITS = 83,                 /* + sub-operation (EOpcodeBits) */
    OP_CREATE_VARIABLE = 84,      /* u8 storage, local [, u8 dimensions]; storage + 128 for unit variables */
    OP_SET_RESULT = 85,           /* RESULT */
    OP_LOOP_VARIABLE = 88,        /* u32 frame distance (kind 119) */
    OP_COUNTED_LOOP = 89,         /* u8 form, u8 end mode, u8 step mode, counter operand, distances, rel exit */
    OP_EXTERNAL_CALL = 90,        /* u32 external-reference index (kinds 79, 81, 147) */
    OP_METHOD_CALL = 91,          /* u32, u32, u32 -1, str, u8 8, eight u32 offsets, call flags */
    OP_HOST_ELEMENT = 92,         /* u8 family, u16 number, u16 0 (kind 91) */
    OP_STRUCT_MEMBER_VALUE = 93,
    OP_STRUCT_MEMBER_WRITABLE = 94,
    OP_OPERAND_VALUE = 96,        /* u8 */
    OP_OPERAND_WRITABLE = 97,     /* u8 */
    OP_TO_BOOLEAN = 98,           /* u16 type code */
    OP_MEMBER_REFERENCE_BY_NAME = 99, /* normalised str, str */
    OP_METHOD_ACCESS_BIT7 = 105,  /* str, six u32 0, u32 flags | 1, call flags */
    OP_CLASS = 106,               /* + sub-operation (EOpcodeClass) */
    OP_IS_CLASS = 111,            /* u16 37, str */
    OP_LOOP_INT_BOTTOM = 112,     /* rel back */
    OP_COMPONENT_117 = 117,       /* kind 68 */
    OP_BREAK = 118,               /* rel */
    OP_LOOP_REAL_BOTTOM = 119,    /* rel back */
    OP_GOTO = 120,                /* u32 0, rel8 */
    OP_GOTO_OUT = 121,            /* u32 scoped blocks left, rel8 */
    OP_LOOP_VARIABLE_137 = 122,   /* 122 to 126: u32 frame distance, kinds 137 to 140 */
    OP_LOOP_VARIABLE_123 = 123,
    OP_LOOP_VARIABLE_124 = 124,
    OP_LOOP_VARIABLE_125 = 125,
    OP_LOOP_VARIABLE_126 = 126,
    OP_STARTS_WITH = 127,
    OP_FOR_ALL = 129,             /* + u8 form (2 substrings, 3 two operands, 4 any value, 5 collection),
                                   * u16 direction and stored-operand flags, the form's operands
                                   * (ForAllIteration.cpp), the loop variables' names */
    OP_FOR_ALL_STEP = 130,        /* + u8 1 or 2, rel back */
    OP_SWITCH_NO_OTHER = 132,
    OP_FLEXIBLE_EQUAL = 133,
    OP_ADD_INT = 134,
    OP_SUB_INT = 135,
    OP_MUL_INT = 136,
    OP_DIV_INT = 137,
    OP_ADD_REAL = 138,
    OP_SUB_REAL = 139,
    OP_MUL_REAL = 140,
    OP_DIV_REAL = 141,
    OP_COMPARE_INT_FIRST = 142,   /* 142 to 147 */
    OP_COMPARE_INT_LAST = 147,
    OP_COMPARE_REAL_FIRST = 148,  /* 148 to 153 */
    OP_COMPARE_REAL_LAST = 153,
    OP_ASSIGN_LOCAL = 154,        /* local source, local target */
    OP_POWER = 155,
    OP_JUMP_FALSE_BOOL = 156,     /* rel: jump when false for types 1 and 8 */
    OP_LOCAL_TYPED_157 = 157,     /* local */
    OP_LOCAL_WRITABLE = 158,      /* local */
    OP_LOCAL_INCREMENT = 159,     /* local */
    OP_LOCAL_DECREMENT = 160,     /* local */
    OP_JUMP_TRUE = 161,           /* rel */
    OP_LOCAL_TYPED_162 = 162,     /* local */
    OP_INT32 = 163,               /* u32 value */
    OP_AND_BOOL = 164,
    OP_OR_BOOL = 165,
    OP_NOT_BOOL = 166,
    OP_COMPARE_TEXT_FIRST = 167,  /* 167 to 172 */
    OP_COMPARE_TEXT_LAST = 172,
    OP_CONCAT = 173,
    OP_ALMOST_EQUAL_TEXT = 174,
    OP_FLEXIBLE_EQUAL_TEXT = 175,
    OP_AND_COND = 176,
    OP_OR_COND = 177,
    OP_NOT_COND = 178,
    OP_AND_BOOL_COND = 179,
    OP_OR_BOOL_COND = 180,
    OP_NOT_BOOL_COND = 181,
    OP_COMPARE_TEXT_COND_FIRST = 182, /* 182 to 187 */
    OP_COMPARE_TEXT_COND_LAST = 187,
    OP_ALMOST_EQUAL_TEXT_COND = 188,
    OP_FLEXIBLE_EQUAL_TEXT_COND = 189,
    OP_COMPARE_INT_COND_FIRST = 190,  /* 190 to 195 */
    OP_COMPARE_INT_COND_LAST = 195,
    OP_COMPARE_REAL_COND_FIRST = 196, /* 196 to 201 */
    OP_COMPARE_REAL_COND_LAST = 201,
    OP_STARTS_WITH_TEXT = 202,
    OP_STARTS_WITH_TEXT_COND = 203,
    OP_NE_COND = 204,             /* also the CASE test <> with a rel (204 to 209) */
    OP_LT_COND = 205,
    OP_LE_COND = 206,
    OP_EQ_COND = 207,
    OP_GE_COND = 208,
    OP_GT_COND = 209,
    OP_ALMOST_EQUAL_COND = 210,
    OP_FLEXIBLE_EQUAL_COND = 211,
    OP_STARTS_WITH_COND = 212,
    OP_LOCAL_TYPED_213 = 213,     /* 213 to 215: local */
    OP_LOCAL_TYPED_214 = 214,
    OP_LOCAL_TYPED_215 = 215,
    OP_LOCAL_INCREMENT_8 = 216,   /* 216, 217, 218: local (types 8, 12, 10) */
    OP_LOCAL_INCREMENT_10 = 218,
    OP_LOCAL_DECREMENT_8 = 219,   /* 219, 220, 221 */
    OP_LOCAL_DECREMENT_10 = 221,
    OP_LOCAL_MEMBER_STEP = 223,   /* local (kind 75) */
    OP_STRING8 = 224,             /* str (8-bit): 8-bit literal outside the 8-bit string mode */
    OP_ALLOCATE = 225,            /* + u16 sub-operation (EOpcodeAllocate) */
    OP_CLASS_METHOD_CALL = 231,   /* u32, u32, u32 -1, call flags */
    OP_FLEXIBLE_STARTS_WITH = 233, /* + u8 5-14 */
    OP_INDEXED_VALUE = 234,       /* u8 index count */
    OP_INDEXED_WRITABLE = 235,    /* u8 index count */
    OP_COMPONENT_56 = 236,        /* u8 index count */
    OP_WATCH_FORM = 239,          /* + u8 0 (str), 1, 2 */
    OP_STOP = 240,                /* + u8 0, 1 (rel), 2 */
    OP_RANGE_COMPARE = 241,       /* u8 first comparison, u8 second comparison */
    OP_SOURCE_ITERATION = 244,    /* + u8 and rel; 7 + rel back */
    OP_COPY_STACK = 246,          /* + u8 depth */
    OP_IN_TEST = 247,             /* u32 item count */
    OP_TWO_PATHS = 249,           /* statement 460 */
    OP_IF_CLAUSE = 254,           /* u32 clause value, rel */
};

/* Sub-operations of OP_EXT (7). */
enum EOpcodeExt : BYTE {
    EXT_PREFIX_0 = 0,             /* prefixes of kinds 65, 66, 67 */
    EXT_PREFIX_1 = 1,
    EXT_LIST_END = 4,             /* u32 item count: end of a parenthesised list */
    EXT_FIXED_STEP_14 = 14,
    EXT_ARGUMENT_FORM = 16,       /* str: argument form of kind 15 */
    EXT_ADD_ASSIGN_PATH = 20,
    EXT_LIST_TEXT = 21,
    EXT_STRING_OPERATOR_273 = 22,
    EXT_STRING_OPERATOR_275 = 23,
    EXT_REFERENCE_68 = 24,
    EXT_STATEMENT_273 = 28,
    EXT_COUNTER_LOOP_START = 31,  /* str: counter name */
    EXT_COUNTER_LOOP_TEST = 32,   /* rel exit */
    EXT_COUNTER_LOOP_TEST_STEP = 33, /* rel exit */
    EXT_RUNTIME_ERROR = 34,       /* str: message text of an error found while compiling */
    EXT_RUNTIME_ERROR_AT = 35,    /* str: the same for messages of category 0x20000040 */
    EXT_CREATE_ASSOCIATIVE_UNIT = 38,    /* local */
    EXT_CREATE_ASSOCIATIVE_ROUTINE = 39, /* local */
    EXT_OPERAND_FORM_1 = 40,
    EXT_OPERAND_FORM_1_FLAG = 41,
    EXT_COMPONENT_123 = 42,       /* u16 flags word */
    EXT_OPERAND_INDEX_FIRST = 43, /* 43 to 48: u16 */
    EXT_OPERAND_INDEX_LAST = 48,
    EXT_OPERAND_FORM_122_WRITABLE = 49,
    EXT_INLINE_SWITCH = 50,       /* u32 n, n + 1 u32 offsets from the table's start (0: no
                                   * default), then each item's code and a jump to the end */
    EXT_FIXED_STEP_51 = 51,
    EXT_STATEMENT_287 = 52,
    EXT_STATEMENT_506 = 53,
    EXT_VALUE_TABLE_152 = 60,     /* str table name, 9, nine u16 values (0xFFFF: none) */
    EXT_IN_TEST_START = 61,       /* u32 item count */
    EXT_PROPERTY_62 = 62,         /* u32 external-reference index, call flags */
    EXT_PROPERTY_63 = 63,
    EXT_RETURN_AS_VALUE = 64,
    EXT_TYPE_DESCRIPTOR = 65,     /* u32 length, serialised type descriptor */
    EXT_COMPONENT_160 = 66,       /* call flags */
    EXT_ROUTINE_NAME = 67,        /* u8 0, str */
    EXT_PATH_EARLY_EXIT = 70,     /* then a placeholder */
    EXT_PROPERTY_71 = 71,         /* normalised str, str name, three u32 0 */
    EXT_PROPERTY_72 = 72,
    EXT_PROPERTY_BY_NAME_73 = 73, /* name, pool constant */
    EXT_PROPERTY_BY_NAME_74 = 74,
    EXT_COMPONENT_71 = 75,        /* normalised str, str */
    EXT_COMPONENT_74 = 76,        /* normalised str, str */
    EXT_VALUE_TABLE_40 = 107,     /* as EXT_VALUE_TABLE_152 */
};

/* Sub-operations of OP_ITEM (27). */
enum EOpcodeItem : BYTE {
    ITEM_CREATE_ROUTINE = 0,      /* local */
    ITEM_CREATE_UNIT = 1,         /* local */
    ITEM_AUTOMATION = 2,
    ITEM_KIND_90 = 6,
    ITEM_REFERENCE = 7,           /* u8 */
    ITEM_FORM = 8,                /* u8 */
    ITEM_REFERENCE_88 = 9,        /* str */
    ITEM_SCOPE_10 = 10,           /* str */
    ITEM_SCOPE_11 = 11,           /* str */
};

/* Sub-operations of OP_EXCEPTION (30). */
enum EOpcodeException : BYTE {
    EXC_PROTECTED_START = 0,      /* u32 section-relative handler offset */
    EXC_ROUTINE_HANDLER_1 = 1,    /* rel */
    EXC_ROUTINE_HANDLER_2 = 2,    /* rel */
    EXC_PROTECTED_END = 3,
    EXC_HANDLER_START = 4,
    EXC_HANDLER_END = 5,
    EXC_STATEMENT = 6,
    EXC_ERROR_SECTION_START = 7,
    EXC_ERROR_SECTION_CLOSE = 8,
};

/* Sub-operations of OP_TYPED (71). */
enum EOpcodeTyped : BYTE {
    TYPED_CONSTANT_174 = 0,       /* two u32 */
    TYPED_CONSTANT_176 = 1,       /* two u32 */
    TYPED_VALUE = 2,
    TYPED_WRITABLE = 3,
    TYPED_REFERENCE = 4,
};

/* Sub-operations of OP_BITS (83). */
enum EOpcodeBits : BYTE {
    BITS_OR = 0,
    BITS_XOR = 1,
    BITS_AND = 2,
    BITS_NOT = 3,
    BITS_SHIFT_LEFT = 4,
    BITS_SHIFT_RIGHT = 5,
    BITS_OPERAND_VALUE = 6,       /* u8 */
    BITS_OPERAND_WRITABLE = 7,    /* u8 */
    BITS_OPERAND_REFERENCE = 8,   /* u8 */
};

/* Sub-operations of OP_CLASS (106). */
enum EOpcodeClass : BYTE {
    CLASS_CREATE_UNIT = 0,        /* local */
    CLASS_CREATE_ROUTINE = 1,     /* local */
    CLASS_MEMBER_3 = 3,           /* u16 */
    CLASS_MEMBER_WRITABLE_4 = 4,
    CLASS_OVERLOAD_BY_NAME = 7,   /* str, u8, u16, u8, call flags */
    CLASS_MEMBER_8 = 8,           /* u16 */
    CLASS_KIND_143 = 9,           /* u16 */
    CLASS_KIND_135 = 11,          /* str */
    CLASS_KIND_153 = 12,          /* str */
    CLASS_METHOD_BY_NAME = 13,    /* str, call flags, u8 0 */
    CLASS_MEMBER_14 = 14,         /* u16 */
    CLASS_MEMBER_15 = 15,         /* u16 */
    CLASS_MEMBER_WRITABLE_16 = 16,
    CLASS_MEMBER_WRITABLE_17 = 17,
};

/* Sub-operations of OP_ALLOCATE (225), a u16. */
enum EOpcodeAllocate : WORD {
    ALLOC_ARRAY = 34,             /* u8 dimensions, u32 n, n bytes of a serialised descriptor */
    ALLOC_HOST_CALL = 37,         /* str: host function by name; allocation of a named type */
    ALLOC_CLASS_VALUE = 74,
};

/* Sub-operations of OP_STOP (240). */
enum EOpcodeStop : BYTE {
    STOP_PLAIN = 0,
    STOP_CONDITIONAL = 1,         /* rel */
    STOP_AFTER_CONDITION = 2,
};

/* Typed literal forms after OP_TYPED_LITERAL's type word. */
enum : WORD {
    LITERAL_FORM_OWN_SHAPE = 0,   /* payload of the type's own shape */
    LITERAL_FORM_SCALAR = 1,      /* 10-byte payload of the native bytes */
    LITERAL_SCALAR_BYTES = 10,
    LITERAL_NULL_TYPE = 0x0108,   /* type 8 with the null flag */
};

#endif /* KP_COMPILER_OPCODES_H */
