/*
 * Oracle tests of the bar-code library (filled below).
 */
#include "BarcodeTestSupport.h"
