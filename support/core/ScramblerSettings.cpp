/*
 * The default values of the scrambler's constants and of the buffer's pass phrase (see
 * ScramblerSettings.h).  They come from public, checkable sources so that nobody has to trust
 * a hand-picked table: T and K are the first 16 bytes of the fractional parts of the square
 * roots of 2 and 3, M is the prime 61, and A and B are the alternating bit patterns 0x5A and
 * 0xA5.
 */
#include "ScramblerSettings.h"

const STScramblerSettings gstScramblerSettings = {
    /* T: frac(sqrt(2)) = 0.6A09E667F3BCC908B2FB1366EA957D3E... (hexadecimal) */
    {0x6A, 0x09, 0xE6, 0x67, 0xF3, 0xBC, 0xC9, 0x08, 0xB2, 0xFB, 0x13, 0x66, 0xEA, 0x95, 0x7D, 0x3E},
    /* K: frac(sqrt(3)) = 0.BB67AE8584CAA73B25742D7078B83B89... (hexadecimal) */
    {0xBB, 0x67, 0xAE, 0x85, 0x84, 0xCA, 0xA7, 0x3B, 0x25, 0x74, 0x2D, 0x70, 0x78, 0xB8, 0x3B, 0x89},
    61,   /* M */
    0x5A, /* A */
    0xA5, /* B */
};

/* 39 characters. */
const WCHAR gszBufferPassPhrase[] = u"Seven quiet herons fish the misty lake.";
