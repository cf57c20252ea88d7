/*
 * The analysis that a database context opens: which data files exist and which items each
 * record holds.  It is a small UTF-8 text file of our own:
 *
 *   analysis := line*
 *   line     := blank | "#" comment
 *             | "file" name identifier            32 hexadecimal digits: the 16-byte identifier
 *             | "item" name type size elements flag*   flags: "key", "skipped", "hidden"
 *
 * Items belong to the file above them.  Names are letters, digits and "_" (ASCII), at most 63
 * characters, unique (without case) among the files and within each file.  Item types: 1 and 28
 * are automatic identifiers (8 and 4 bytes), the others are value type codes: 2-9 and 14
 * integers, 11 and 12 reals, 13 decimals, 16 text, 19 8-bit text (kept as its bytes, whatever
 * their code page); 18 is binary content (bytes of any length).
 * Every failure names its line.
 *
 * A data source that a caller declares at run time (the automated tests' data sets) becomes an
 * STZPFileDef of the same form, kept in memory by the context that declared it.
 */
#ifndef KP_VM_ZPANALYSIS_H
#define KP_VM_ZPANALYSIS_H

#include "windows.h"

#include <string>
#include <vector>

enum : int {
    ZPITEM_AUTO_ID8 = 1,
    ZPITEM_AUTO_ID4 = 28,
};

struct STZPItemDef {
    std::u16string name;
    int nType = 0;
    int nSize = 0;
    int nElements = 1;
    bool bKey = false;
    bool bSkipped = false;
    bool bHidden = false;
};

struct STZPFileDef {
    std::u16string name;
    BYTE abIdentifier[16] = {};
    std::vector<STZPItemDef> items;

    const STZPItemDef *Find(const WCHAR *pszItem) const;
};

/* Parses the text; false with "line N: reason" in error. */
bool bParseAnalysis(const std::string &text, std::vector<STZPFileDef> &files, std::string &error);

/* Whether two names are the same name (ASCII case ignored). */
bool bSameName(const std::u16string &a, const WCHAR *b);

/* Storage classes of the item types. */
bool bIsIntegerItem(int nType);
bool bIsRealItem(int nType);
/* Texts (16), and dates (24) and times (25), kept as their digits. */
bool bIsTextItem(int nType);
/* Decimals (13) are kept as their 18-byte stored form. */
bool bIsDecimalItem(int nType);
/* Binary content (18) and currency (10, its 10 bytes) are kept as their bytes. */
bool bIsBinaryItem(int nType);
/* 8-bit texts (19) are kept as their bytes, without the terminator. */
bool bIsText8Item(int nType);
/* Items whose values are kept as bytes: decimals, binary content, currency, 8-bit texts. */
inline bool bIsBytesItem(int nType) { return bIsDecimalItem(nType) || bIsBinaryItem(nType) || bIsText8Item(nType); }
/* Whether an item of that type code can be stored. */
bool bKnownItemType(int nType);

#endif /* KP_VM_ZPANALYSIS_H */
