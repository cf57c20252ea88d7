#!/usr/bin/env python3
"""Writes vmdbcontext.h: the database context and its description and accessor objects as the
synchronisation provider and the automated tests call them.

Each interface is an operation table of which only some slots are used; the others keep their
place as placeholders that answer 0.  Writing the header from these tables keeps every used
operation at its slot, and each slot of the header checks its own position at compile time.
Slots marked optional (a sixth field, True) are the ones only the automated tests' data sets
call: they answer 0 (null) in an object that does not serve them, so the provider's objects
need not name them.
Run it after changing a table:  python3 vmdbcontext.py > vmdbcontext.h
(the test "vmapi.dbcontext_generated" fails while the header and this script differ)."""

import sys

CONTEXT = {
    6: ("int", "Release", "", "release: the object ends when its last reference goes"),
    16: ("int", "nAddRecord", "const WCHAR *pszFile, DWORD dwOptions",
         "adds the record buffer as a new record (options 1152); it becomes current"),
    20: ("int", "nAfterKeySearch", "const WCHAR *pszFile, const WCHAR *pszKey",
         "called after a key search"),
    27: ("int", "nSetFileDirectory", "const WCHAR *pszFile, const WCHAR *pszDirectory",
         "the file lives in that directory"),
    57: ("int", "nCloseFile", "const WCHAR *pszFile", "closes the file"),
    58: ("int", "nCloseDatabase", "DWORD dwFlag", "closes every file and the analysis (flag 0)"),
    92: ("int", "nReadFirst", "const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions",
         "first record in key order made current (options 128)"),
    94: ("int", "nSeekKey",
         "const WCHAR *pszFile, const WCHAR *pszKey, const void *pKey, DWORD cbKey, DWORD dwOptions",
         "record whose key item equals the bytes made current"),
    95: ("int", "nReadNext", "const WCHAR *pszFile, const WCHAR *pszKey, DWORD dwOptions",
         "next record in key order; null names continue the last read"),
    97: ("int", "nModifyRecord", "const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwOptions",
         "writes the record buffer over the current record"),
    98: ("int", "nRecordTotal", "uint64_t *pTotal, const WCHAR *pszFile, DWORD dwMode",
         "number of records of the file"),
    101: ("int", "nCanOpenFile", "const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode",
          "the file may be opened (mode 2)"),
    102: ("int", "nOpenAnalysis", "const WCHAR *pszPath, DWORD dwFlags", "opens the analysis"),
    110: ("int", "nClearRecordBuffer", "const WCHAR *pszFile, const WCHAR *pszItems",
          "clears the record buffer (items \"*\": all)"),
    118: ("int", "nRestorePosition", "LONG nPosition, DWORD dwOptions",
          "returns to a saved position (options 12) and forgets it"),
    119: ("int", "nSavePosition", "LONG *pnPosition, const WCHAR *pszFile, DWORD dwOptions",
          "saves the file's current position; the handle goes out"),
    126: ("int", "nSetDataDirectory", "const WCHAR *pszWhich, const WCHAR *pszDirectory",
          "sets the data directory (which: \"?\")"),
    128: ("int", "nDeleteRecord", "const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2",
          "deletes the current record"),
    132: ("int", "nFileCount", "LONG *pnCount, const WCHAR *pszFile", "the file's count"),
    222: ("int", "nPrepareFile", "const WCHAR *pszFile, const WCHAR *pszSecond, DWORD dwMode",
          "the file may be opened (mode 1)"),
    260: ("IXZPItemAccessor *", "pGetItemAccessor", "const WCHAR *pszFile, const WCHAR *pszItem",
          "an accessor of the item in the current record, or null; the caller releases it"),
    261: ("IXZPFileDescription *", "pGetFileDescription", "const WCHAR *pszFile",
          "the file's description, or null; the caller releases it"),
    265: ("const STVmErrorRecord *", "pGetError", "",
          "the last error, owned by the context, or null when there is none"),
    380: ("int", "nSetFilePositions", "const WCHAR *pszFile, uint64_t qwFirst, uint64_t qwSecond",
          "stores the file's two positions"),
    381: ("int", "nGetFilePositions", "const WCHAR *pszFile, uint64_t *pqwFirst, uint64_t *pqwSecond",
          "reads the file's two positions"),
    403: ("int", "nRecordWord",
          "const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwReserved3, DWORD *pdwValue, DWORD dwMode",
          "reads (mode 0) or writes (mode 2) the u32 kept with the current record"),
    582: ("int", "nWriteElement", "const WCHAR *pszFile, const WCHAR *pszItem, const STVmValue *pValue, int nIndex",
          "stores one element of an item in the record buffer"),
    583: ("int", "nReadElement", "const WCHAR *pszFile, const WCHAR *pszItem, STVmValue *pValue, int nIndex",
          "reads one element of an item of the current record"),
    290: ("int", "nAddItemToSource", "IXZPFileDescription *pSource, IXZPItemDescription *pItem",
          "adds a copy of a made item description to a made data-source description", True),
    291: ("int", "nDeclareSource", "IXZPFileDescription *pSource",
          "the made data source joins the files the context knows (a file of that name not open is replaced)", True),
    292: ("int", "nListFiles", "WCHAR *pszBuffer, const WCHAR *pszPattern, DWORD dwOptions, DWORD cchBuffer",
          "the known files' names (pattern \"*\": all), one per line, cut to the buffer; answers the count", True),
    293: ("int", "nSetPhysicalName", "const WCHAR *pszFile, const WCHAR *pszName",
          "the name the file is stored under in its directory (one path component)", True),
    294: ("DWORD", "dwLastErrorCode", "WCHAR *pszMessage, DWORD cchMessage",
          "the last error's code (0: none); its message is copied, cut to the buffer", True),
    295: ("int", "nRecoverFile", "const WCHAR *pszFile, DWORD dwReserved1, DWORD dwReserved2, DWORD dwMode, DWORD dwReserved3",
          "repairs a file that failed to open (mode 4)", True),
    296: ("int", "nReadBinary", "const WCHAR *pszFile, const WCHAR *pszItem, const void **ppData, DWORD *pcbData",
          "the current record's bytes of an item, kept by the context until its next call (none: null, 0)", True),
}

FILE_DESCRIPTION = {
    9: ("int", "Release", "", "release"),
    16: ("const WCHAR *", "pszFileName", "", "the file's name"),
    34: ("IXZPItemDescription *", "pGetItem", "int nIndex", "item by index (caller releases), or null"),
    36: ("IXZPItemDescription *", "pGetKeyItem", "int nIndex", "key item by index (caller releases), or null"),
    38: ("int", "nItemCount", "", "number of items"),
    39: ("int", "nKeyItemCount", "", "number of key items"),
    87: ("const BYTE *", "pbIdentifier", "", "address of the file's 16-byte identifier"),
    40: ("int", "nStart", "", "a made description: starts empty (no name, no item)", True),
    41: ("int", "nSetName", "const WCHAR *pszName", "a made description: its name", True),
}

ITEM_DESCRIPTION = {
    9: ("int", "Release", "", "release"),
    16: ("const WCHAR *", "pszName", "", "the item's name"),
    18: ("int", "nElementCount", "", "array elements (1 for a plain item)"),
    19: ("int", "nSize", "", "size in bytes"),
    21: ("int", "nType", "", "type code (1 and 28: automatic identifiers)"),
    30: ("BOOL", "bIsKey", "", "the item is a key"),
    32: ("BOOL", "bIsSkipped", "", "the item is not synchronised"),
    33: ("BOOL", "bIsHidden", "", "the item is kept for the engine's own use", True),
    40: ("int", "nStart", "", "a made description: starts empty (no name, type 0, one element)", True),
    41: ("int", "nSetName", "const WCHAR *pszName", "a made description: its name", True),
    42: ("int", "nSetType", "int nType", "a made description: its type code", True),
}

ITEM_ACCESSOR = {
    6: ("int", "nReadValue", "STVmValue *pValue, int nElement, int nReserved",
        "reads the item's value (element -1: the first)"),
    7: ("int", "nReadRaw", "void *pBuffer, DWORD *pcbBuffer, int nElement, int nReserved",
        "reads the item's raw bytes; the size goes in as capacity and comes back as used"),
    14: ("int", "Release", "", "release"),
    18: ("int", "nWriteProperty", "int nElement, int nProperty, const STVmValue *pValue, int nReserved",
         "writes a property (92: null)"),
    19: ("int", "nReadProperty", "int nElement, int nProperty, STVmValue *pValue, int nReserved",
         "reads a property (92: null)"),
    20: ("int", "nElementCount", "", "the item's element count (1 for a plain item)", True),
}

INTERFACES = [
    ("IXZPItemDescription", "ZPITEM", ITEM_DESCRIPTION, "An item of a file description."),
    ("IXZPFileDescription", "ZPFILE", FILE_DESCRIPTION, "A data file's description."),
    ("IXZPItemAccessor", "ZPACCESSOR", ITEM_ACCESSOR, "One item of a file's current record."),
    ("IXZPContext", "ZPCONTEXT", CONTEXT, "The database context \"ZPContextExtended\"."),
]

HEAD = '''/*
 * The database context object of the virtual machine ("ZPContextExtended", created by the
 * object factory: class 72, module 7, version 7667806) and the description and accessor
 * objects it hands out, as operation tables in their slot order.
 *
 * Written by vmdbcontext.py: edit the tables there and run it again.  Only the slots that the
 * libraries call have names; every other slot is a placeholder that answers 0, so that the
 * named ones stay at their positions, and every slot checks its position when compiled.
 * Slots marked optional are called only for the automated tests' data sets; they answer 0 in
 * an object that does not serve them.
 * Values cross as STVmValue: the type word and the payload, never the operation table.  The
 * machine keeps its own error form: slot 265 answers an STVmErrorRecord that the caller copies.
 */
#ifndef KP_VMDBCONTEXT_H
#define KP_VMDBCONTEXT_H

#include "vmvalue.h"

#include <cstdint>

/* The factory request that creates the context. */
enum : DWORD {
    ZPCONTEXT_CLASS = 72,
    ZPCONTEXT_MODULE = 7,
    ZPCONTEXT_VERSION = 7667806,
};
#define ZPCONTEXT_CLASS_NAME u"ZPContextExtended"

/* Options and modes the callers pass. */
enum : DWORD {
    ZPOPT_ADD = 1152,
    ZPOPT_KEY_ORDER = 128,
    ZPOPT_RESTORE = 12,
    ZPWORD_READ = 0,
    ZPWORD_WRITE = 2,
    ZPPROP_NULL = 92,
};

/* A context's (or a stand-in object's) last error: message and details, either may be null, and the
 * error number and state when the object gives them.  Owned by the context and
 * valid until its next call. */
struct STVmErrorRecord {
    const WCHAR *pszMessage;
    const WCHAR *pszDetails;
    DWORD dwErrorId; /* 0 when the object gives none */
    DWORD dwState;   /* 0 when the object gives none */
};

/* Each slot checks that it is the n-th virtual operation of its interface. */
#define KP_ZPSLOT(n) static_assert(__COUNTER__ - kSlotCounterBase == (n), "operation out of its slot")

class IXZPItemDescription;
class IXZPFileDescription;
class IXZPItemAccessor;
'''

def emit_interface(name, prefix, table, doc):
    out = ["", "/* %s */" % doc, "class %s {" % name, "public:",
           "    static constexpr int kSlotCounterBase = __COUNTER__ + 1;"]
    for slot in range(max(table) + 1):
        if slot in table:
            ret, method, args, what = table[slot][:4]
            optional = len(table[slot]) > 4 and table[slot][4]
            out.append("    /* %d: %s%s */" % (slot, what, " (optional)" if optional else ""))
            if optional:
                names = [a.split()[-1].lstrip("*") for a in args.split(",")] if args else []
                unused = "".join("(void)%s; " % n for n in names)
                out.append("    KP_ZPSLOT(%d); virtual %s%s%s(%s) { %sreturn 0; }"
                           % (slot, ret, "" if ret.endswith("*") else " ", method, args, unused))
            else:
                out.append("    KP_ZPSLOT(%d); virtual %s%s%s(%s) = 0;"
                           % (slot, ret, "" if ret.endswith("*") else " ", method, args))
        else:
            out.append("    KP_ZPSLOT(%d); virtual INT_PTR Slot%d(INT_PTR, INT_PTR) { return 0; }" % (slot, slot))
    out.append("protected:")
    out.append("    ~%s() = default;" % name)
    out.append("};")
    out.append("enum : int {")
    for slot in sorted(table):
        out.append("    %s_SLOT_%s = %d," % (prefix, table[slot][1].upper(), slot))
    out.append("};")
    return out

def main():
    lines = HEAD.rstrip("\n").split("\n")
    for name, prefix, table, doc in INTERFACES:
        lines += emit_interface(name, prefix, table, doc)
    lines += ["", "#undef KP_ZPSLOT", "", "#endif /* KP_VMDBCONTEXT_H */", ""]
    sys.stdout.write("\n".join(lines))

if __name__ == "__main__":
    main()
