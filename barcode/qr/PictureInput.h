/*
 * The QR reader's picture input through the framework painter: a picture value (or a device
 * file name) is loaded into a painter picture, its pixels are read through an accessor in the
 * layout {1, 2, 0, 3} (blue, green, red) or, when the picture offers none in that layout (grey
 * and palette pictures), through a 32-bit conversion, and each pixel's luminance goes into the
 * holder.  Every object made on the way is released on every path.
 */
#ifndef KP_BARCODE_QR_PICTUREINPUT_H
#define KP_BARCODE_QR_PICTUREINPUT_H

class CXError;
class CXImageHolder;

/* pPicture is the argument's word: a picture value record (type 30), or a text value naming a
 * device file.  true when the holder holds the picture; false with the error's text when the
 * painter, the picture, its loading or its pixels failed (the error may stay clear when the
 * painter gave no text). */
bool bLoadPictureLuminance(const void *pPicture, CXImageHolder *pHolder, CXError *pError);

#endif /* KP_BARCODE_QR_PICTUREINPUT_H */
