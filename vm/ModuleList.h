/*
 * Reading the module list that the launcher hands to VR_ListeDLL_W.
 *
 * The machine only checks that the list holds together: the marker, a version it knows, and
 * records that end with the end flag inside the bytes given.  It keeps each record's fields
 * for the report and gives no meaning to the flags.  Every read is checked against the size,
 * so a short or damaged list is refused rather than read past its end.
 */
#ifndef KP_VM_MODULELIST_H
#define KP_VM_MODULELIST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct STVmModuleRecord {
    uint8_t bFlags;
    std::string strName; /* the file name's bytes, code page 1252, without the zero */
    uint16_t wNumber;
    uint16_t wSecondNumber;
    int nExtra; /* how many of the two i32 the record's version carries */
    int32_t anExtra[2];
};

struct STVmModuleList {
    uint16_t wVersion = 0;
    std::vector<STVmModuleRecord> records;
    size_t cbUsed = 0; /* bytes up to and with the end flag */
};

/* Answers null when the list holds together (its records in *pList), else the reason. */
const char *pszReadModuleList(const uint8_t *pb, size_t cb, STVmModuleList *pList);

#endif /* KP_VM_MODULELIST_H */
