/*
 * The one-dimensional symbologies built on CXLinearSymbology, one family a source file:
 * Codabar, Code 11, Code 39, Code 93, Interleaved 2 of 5 and MSI.  Each supplies its options
 * mask, its pattern table and its encoder; the encoders append to the owner's check text the
 * name of every check character they add and set the owner's last check value.
 */
#ifndef KP_BARCODE_LINEARTYPES_H
#define KP_BARCODE_LINEARTYPES_H

#include "LinearSymbology.h"

class CXCodabarSymbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x3FD80000; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

class CXCode11Symbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x3FD80000; }
    int UsesCharacterHeight() override { return 1; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

class CXCode39Symbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x7FD88000; }
    double GetDefaultRatio() override { return 3.0; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

class CXCode93Symbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x7FD80000; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

class CXItfSymbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x3FD88000; }
    double GetDefaultRatio() override { return 2.0; }
    int UsesCharacterHeight() override { return 1; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

class CXMsiSymbology final : public CXLinearSymbology {
public:
    using CXLinearSymbology::CXLinearSymbology;
    DWORD GetOptionsMask() override { return 0x1FD91000; }
    int UsesCharacterHeight() override { return 1; }
    int FirstBarModules() override { return 2; }
    int LoadPatternTable() override;
    int EncodeItems() override;
};

/* The Code 39 full-ASCII replacement of a character code 0..127 ("%U" for NUL, "+A" for a,
 * "A" for A), or null beyond 127.  Code 93 shares it. */
const WCHAR *FullAsciiReplacement(int nCode);

#endif /* KP_BARCODE_LINEARTYPES_H */
