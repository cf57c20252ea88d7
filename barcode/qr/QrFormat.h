/*
 * CXQrFormat: the error-correction level and data mask a QR symbol carries twice in its format
 * information, and the 32 masked format words they are matched against.
 *
 * The two copies are 15-bit BCH words XOR-ed with 0x5412; a read copy is taken as the nearest
 * table word when at most 3 bits differ.  An exact match of either copy wins at once, even
 * when the other copy is closer to another word.
 */
#ifndef KP_BARCODE_QR_QRFORMAT_H
#define KP_BARCODE_QR_QRFORMAT_H

#include <cstdint>

class CXQrFormat {
public:
    int nLevel = 0;    /* 0 L, 1 M, 2 Q, 3 H */
    uint8_t bMask = 0; /* 0 to 7 */

    /* The best format for two read copies; false when no word is within 3 bits. */
    static bool BestMatch(uint32_t dwFirst, uint32_t dwSecond, CXQrFormat *pFormat);
    /* The masked word of 5 data bits (level bits 3-4, mask bits 0-2). */
    static uint16_t Word(int nData);
    /* The format of 5 data bits. */
    static CXQrFormat FromData(int nData);
    /* The 5 data bits of a level index and mask. */
    static int DataBits(int nLevel, int nMask);
};

#endif /* KP_BARCODE_QR_QRFORMAT_H */
