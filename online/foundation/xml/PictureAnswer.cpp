/*
 * Picture signatures and the check of a fetched picture (see PictureAnswer.h).
 */
#include "PictureAnswer.h"

#include "FrameworkXml.h"
#include "HttpResponse.h"
#include "vmimage.h"

#include <cstring>

namespace {

/* BMP: "BM", then at offset 14 the size of a known info header (OS/2 12, Windows 40 to 124). */
bool bBmpSignature(const unsigned char *p, size_t cb)
{
    // Byte 17 is the last one read below, so the length test must come first and 18 is the least
    // it can accept.
    if (cb < 18 || p[0] != 'B' || p[1] != 'M')
        return false;
    // The size is stored low byte first: 28 00 00 00 (hex) gives 40. Joining single bytes works at
    // any alignment and byte order.
    const unsigned n = unsigned(p[14]) | unsigned(p[15]) << 8 | unsigned(p[16]) << 16 | unsigned(p[17]) << 24;
    return n == 12 || n == 40 || n == 52 || n == 56 || n == 64 || n == 108 || n == 124;
}

} // namespace

DWORD dwPictureTypeOfBytes(const void *pb, size_t cb)
{
    const auto *p = static_cast<const unsigned char *>(pb);
    if (!p)
        return 0;
    if (cb >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0)
        return IMAGE_TYPE_PNG;
    if (cb >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return IMAGE_TYPE_JPEG;
    if (cb >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return IMAGE_TYPE_GIF;
    if (bBmpSignature(p, cb))
        return IMAGE_TYPE_BMP;
    return 0;
}

const char *pszPictureMimeType(DWORD dwType)
{
    // Each result is a string literal, so the caller frees nothing and never gets null.
    switch (dwType) {
    case IMAGE_TYPE_PNG: return "image/png";
    case IMAGE_TYPE_JPEG: return "image/jpeg";
    case IMAGE_TYPE_GIF: return "image/gif";
    case IMAGE_TYPE_BMP: return "image/bmp";
    default: return "";
    }
}

bool bPictureAnswer(const CXHttpResponse &response, std::string *pBytes)
{
    // Emptied before any test, so that every false return below leaves no earlier picture behind.
    pBytes->clear();
    CXWideBuffer coding;
    if (response.GetStatusCode() != 200 || response.GetContentCoding(coding))
        return false;
    std::string bytes = response.GetBodyBytes();
    const DWORD dwType = dwPictureTypeOfBytes(bytes.data(), bytes.size());
    /* The types a picture is fetched in (a BMP is sent, never asked for). */
    const WCHAR *apszTypes[2] = {nullptr, nullptr};
    switch (dwType) {
    case IMAGE_TYPE_PNG: apszTypes[0] = u"image/png"; break;
    case IMAGE_TYPE_GIF: apszTypes[0] = u"image/gif"; break;
    case IMAGE_TYPE_JPEG: apszTypes[0] = u"image/jpeg"; apszTypes[1] = u"image/jpg"; break;
    // Catches both 0 (no signature) and a BMP.
    default: return false;
    }
    // The decoder runs only once the type lines agree, and must find the same type as the
    // signature, since a few leading bytes prove little about the rest.
    if (!response.bTypedAs(apszTypes, 2, TRUE) || dwDecodedImageType(bytes.data(), bytes.size()) != dwType)
        return false;
    // Reached only after every check; the swap hands the bytes over without copying them.
    pBytes->swap(bytes);
    return true;
}
