/*
 * The fixed values of the library's block scrambler and of the binary buffer's scrambling key,
 * chosen once, here.  Every scrambler of the system uses them, so data scrambled by one
 * library is restored by any other; changing one of them changes every scrambled block the
 * system writes.  The scheme is obfuscation, not protection: none of these values is secret.
 */
#ifndef KP_SCRAMBLERSETTINGS_H
#define KP_SCRAMBLERSETTINGS_H

#include "windows.h"

struct STScramblerSettings {
    BYTE abMixTable[16];   /* T: the starting value of every derived key */
    BYTE abDeriveKey[16];  /* K: the key under which key derivation scrambles its input */
    BYTE bFirstModulus;    /* M: applied to the first input byte of a derivation */
    BYTE bSingleAddend;    /* A: added to the byte of a one-byte block */
    BYTE bMiddleAddend;    /* B: added to the middle byte of an odd-length block */
};

/* The values in use (the defaults of ScramblerSettings.cpp). */
extern const STScramblerSettings gstScramblerSettings;

/* The binary buffer's pass phrase: its key is derived from this text in scramble mode 1. */
extern const WCHAR gszBufferPassPhrase[];

#endif /* KP_SCRAMBLERSETTINGS_H */
