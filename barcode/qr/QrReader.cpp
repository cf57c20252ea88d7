/*
 * The QR reader's passes and its error numbers (see QrReader.h).
 */
#include "qr/QrReader.h"

#include "qr/Binarizer.h"
#include "qr/QrDecoder.h"
#include "qr/QrDetector.h"

int CXQrReader::DecodeImage(CXQrDecodeResult *pResult, CXBinarizer &binarizer, int *pnNotFound) const
{
    if (pnNotFound != nullptr)
        *pnNotFound = 1;
    CXBitMatrix picture;
    int nCode = binarizer.Binarize(&picture);
    if (nCode != 0)
        return nCode;
    CXBitMatrix modules;
    nCode = CXQrDetector(picture).Detect(&modules);
    if (nCode != 0)
        return nCode;
    if (pnNotFound != nullptr)
        *pnNotFound = 0;
    /* The picture's bits are not needed any more: free them before decoding allocates. */
    picture.Resize(0, 0);
    CXQrDecodeResult result;
    nCode = CXQrDecoder(m_nApplicationCodePage).Decode(modules, &result);
    if (nCode == 0)
        *pResult = std::move(result);
    return nCode;
}

int CXQrReader::ReadQrCode(const CXImageHolder &picture, CXQrDecodeResult *pResult) const
{
    if (picture.Width() < 1 || picture.Height() < 1)
        return QR_NOT_FOUND;
    CXBlockBinarizer blocks(picture);
    if (DecodeImage(pResult, blocks) == 0)
        return 0;
    CXHistogramBinarizer histogram(picture);
    return DecodeImage(pResult, histogram);
}

int ReadErrorToErrorNumber(int nCode)
{
    if (nCode >= -10 && nCode <= -1)
        return 33 - nCode;
    switch (nCode) {
    case QR_NO_CONTRAST:
        return 46;
    case QR_NOT_FOUND:
        return 47;
    case QR_FORMAT_ERROR:
        return 48;
    case QR_CHECKSUM_ERROR:
        return 49;
    case -30:
        return 45;
    default:
        return 44;
    }
}
