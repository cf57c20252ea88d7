/*
 * The machine's image object "MainIMG" (see vmimage.h for the interfaces and kpvmimage.h for
 * the controls): made by the object factory for class 1, module 25, interface version 2;
 * pictures are decoded with libpng and libjpeg, which are loaded on first use, and GIF files
 * by the machine's own decoder.
 */
#ifndef KP_VM_IMAGE_H
#define KP_VM_IMAGE_H

#include "kpvmimage.h"

#include <cstdint>
#include <vector>

/* Answers whether a factory call asks for the image object (whatever its interface version). */
bool bIsImageRequest(DWORD dwClass, DWORD dwModule, const WCHAR *pszName);
/* A new image object for that interface version: null for another version, when refused by the
 * tests, or when the heap refuses. */
IXImageObject *NewVmImageObject(DWORD dwVersion);

/* Reads a device file whole (the image object's limit on its size); false when it cannot be
 * opened, read or is too large. */
bool ReadDeviceFile(LPCWSTR pszPath, std::vector<uint8_t> *pOut);

/* Refusal and log back to their defaults (KpVm_Reset). */
void ResetVmImages();
/* The log alone (KpVm_ClearLogs). */
void ClearVmImageLog();

#endif /* KP_VM_IMAGE_H */
