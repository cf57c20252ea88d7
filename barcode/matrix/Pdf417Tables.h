/*
 * PDF417 tables: the codeword patterns of the three clusters, the text compaction sub-mode
 * values and the Reed-Solomon generator coefficients over GF(929).
 */
#ifndef KP_BARCODE_PDF417TABLES_H
#define KP_BARCODE_PDF417TABLES_H

#include <cstdint>
#include <vector>

/* Start and stop patterns, 17 modules each drawn from bit 16 (1 = bar); the stop pattern is
 * followed by one more bar module. */
constexpr uint32_t kPdf417Start = 130728;
constexpr uint32_t kPdf417Stop = 130324;
constexpr int kPdf417Clusters = 3; /* clusters 0, 3 and 6, by index 0, 1, 2 */

/* The 17-bit pattern of a codeword (0..928) in a cluster index (0..2). */
uint32_t Pdf417Pattern(int nCluster, int nCodeword);
/* The codeword whose pattern this is in a cluster index, or -1. */
int Pdf417Codeword(int nCluster, uint32_t pattern);

/* Text compaction: a character's value in the mixed sub-mode (0..26) or the punctuation
 * sub-mode (0..28), or -1 when that sub-mode has no such character. */
int Pdf417MixedValue(int c);
int Pdf417PunctuationValue(int c);

/* The generator coefficients a0 .. a(k-1) of level 0..8 (k = 2^(level+1)). */
const std::vector<int> &Pdf417Coefficients(int nLevel);

#endif /* KP_BARCODE_PDF417TABLES_H */
