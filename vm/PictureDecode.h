/*
 * Picture decoding for the image object: PNG through libpng, JPEG through libjpeg, both loaded
 * with dlopen on first use so that a process that never decodes a picture never maps them, and
 * GIF by a decoder of our own (GifDecode.cpp).
 *
 * The format comes from the first bytes (the PNG signature, the JPEG start-of-image marker, the
 * GIF header), never from a name or type text.  The picture's size is read from its header and checked
 * against the limits (a side above 16384, more than 2^26 pixels) before any pixel memory is
 * taken.  A damaged or cut-short picture, including one that a library would only warn about
 * and fill with grey, is refused whole.
 */
#ifndef KP_VM_PICTUREDECODE_H
#define KP_VM_PICTUREDECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum EPictureFormat { PICTURE_NONE = 0, PICTURE_PNG = 1, PICTURE_JPEG = 2, PICTURE_GIF = 3 };

/* How the file stored its pixels: colour (24 or 32 bits), grey levels or a palette. */
enum EPictureSource { PICTURE_SOURCE_COLOUR = 0, PICTURE_SOURCE_GREY = 1, PICTURE_SOURCE_PALETTE = 2 };

/* A decoded picture: rows top first, each pixel 0x00RRGGBB (alpha dropped, or laid over white
 * when the caller asks). */
struct STDecodedPicture {
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    EPictureFormat format = PICTURE_NONE;
    EPictureSource source = PICTURE_SOURCE_COLOUR;
    std::vector<uint32_t> pixels;
};

/* The format the signature names, or PICTURE_NONE. */
EPictureFormat PictureFormatOf(const uint8_t *pb, size_t cb);

/* Decodes a picture; false (pOut emptied) for anything unknown, damaged, cut short or too
 * large, or when the library cannot be loaded. */
bool DecodePicture(const uint8_t *pb, size_t cb, STDecodedPicture *pOut, bool bAlphaOverWhite = false);

/* The GIF decoder DecodePicture calls for a GIF file (its first image on the logical screen);
 * false (pOut emptied) as DecodePicture's. */
bool DecodeGif(const uint8_t *pb, size_t cb, STDecodedPicture *pOut);

/* Picture-sized pixel blocks are handed back here when a picture goes, and the next picture's
 * decoding takes one of them instead of asking the C library for a new block: blocks that size
 * are mapped and unmapped by the C library at every call (each page then faulted in afresh),
 * which cost a QR read from a picture most of its time.  A few blocks of at most 64 MB each are
 * kept; TakePixelBlock answers an empty vector (capacity 0) when none holds nPixels. */
std::vector<uint32_t> TakePixelBlock(size_t nPixels);
void GivePixelBlock(std::vector<uint32_t> &&block);

#endif /* KP_VM_PICTUREDECODE_H */
