/*
 * GIF decoding for the image object (see PictureDecode.h): the picture is the first image of the
 * file, as much of it as lies on the logical screen.  Its pixels are taken only once its codes
 * have given every one of them, so a few bytes claiming a screen or an image of millions of
 * pixels cost nothing: the memory a GIF takes grows with what its codes actually hold.
 *
 *   file       := header screen [global table] block* trailer
 *   header     := "GIF87a" | "GIF89a"
 *   screen     := width:u16 height:u16 flags:u8 background:u8 aspect:u8
 *   block      := 0x21 label:u8 subblocks | 0x2C image
 *   image      := left:u16 top:u16 width:u16 height:u16 flags:u8 [local table] minimum:u8 subblocks
 *   subblocks  := (size:u8 (size bytes))* 0x00
 *   trailer    := 0x3B
 *
 * Every block up to the trailer is read, the later images' data stepped over: a file that ends
 * before its trailer, an image whose codes run out before its last pixel, a code the table does
 * not hold yet, a screen or image of no pixel or past the machine's limits, or a file with no
 * colour table at all is refused whole, as the other decoders refuse a damaged picture.
 */
#include "PictureDecode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

/* The bytes with a read position; every read says whether the bytes were there. */
struct STGifCursor {
    const uint8_t *pb;
    size_t cb;
    size_t at = 0;

    bool Byte(uint8_t *p)
    {
        if (at >= cb)
            return false;
        *p = pb[at++];
        return true;
    }
    bool Word(uint32_t *p)
    {
        if (at > cb || cb - at < 2)
            return false;
        *p = uint32_t(pb[at]) | uint32_t(pb[at + 1]) << 8;
        at += 2;
        return true;
    }
    bool Skip(size_t n)
    {
        if (at > cb || cb - at < n)
            return false;
        at += n;
        return true;
    }
};

/* table := (red green blue)*, 2^(bits+1) entries, as 0x00RRGGBB words. */
bool ReadTable(STGifCursor &cur, uint8_t flags, std::vector<uint32_t> *pTable)
{
    const size_t n = size_t(2) << (flags & 7);
    if (cur.at > cur.cb || cur.cb - cur.at < 3 * n)
        return false;
    pTable->resize(n);
    for (size_t i = 0; i < n; ++i, cur.at += 3)
        (*pTable)[i] = uint32_t(cur.pb[cur.at]) << 16 | uint32_t(cur.pb[cur.at + 1]) << 8 | cur.pb[cur.at + 2];
    return true;
}

/* subblocks stepped over. */
bool SkipSubblocks(STGifCursor &cur)
{
    for (;;) {
        uint8_t n = 0;
        if (!cur.Byte(&n))
            return false;
        if (n == 0)
            return true;
        if (!cur.Skip(n))
            return false;
    }
}

/* The LZW code stream of one image, read across its subblocks. */
class CXGifCodes {
public:
    explicit CXGifCodes(STGifCursor &cur) : m_cur(cur) {}

    /* The next code of nBits bits; false when the subblocks end first. */
    bool Next(int nBits, int *pCode)
    {
        while (m_nHeld < nBits) {
            if (m_nLeft == 0) {
                uint8_t n = 0;
                if (m_bEnded || !m_cur.Byte(&n) || n == 0) {
                    m_bEnded = true;
                    return false;
                }
                m_nLeft = n;
            }
            uint8_t b = 0;
            if (!m_cur.Byte(&b))
                return false;
            --m_nLeft;
            m_bits |= uint32_t(b) << m_nHeld;
            m_nHeld += 8;
        }
        *pCode = int(m_bits & ((1u << nBits) - 1));
        m_bits >>= nBits;
        m_nHeld -= nBits;
        return true;
    }

    /* Steps over what is left of the subblocks (codes after the end code, padding). */
    bool Finish()
    {
        if (m_bEnded)
            return true;
        if (!m_cur.Skip(m_nLeft))
            return false;
        return SkipSubblocks(m_cur);
    }

private:
    STGifCursor &m_cur;
    uint32_t m_bits = 0;
    int m_nHeld = 0;
    size_t m_nLeft = 0;
    bool m_bEnded = false;
};

/* The image's colour indices in file order: exactly nPixels of them, or false. */
bool DecodeIndices(STGifCursor &cur, int nMinimum, size_t nPixels, std::vector<uint8_t> *pOut)
{
    if (nMinimum < 2 || nMinimum > 8)
        return false;
    const int nClear = 1 << nMinimum, nEnd = nClear + 1;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<uint8_t> suffix(kMaxCodes), stack(kMaxCodes + 1);
    for (int i = 0; i < nClear; ++i)
        suffix[size_t(i)] = uint8_t(i);
    pOut->clear();
    pOut->reserve(std::min<size_t>(nPixels, size_t(1) << 16));
    CXGifCodes codes(cur);
    int nBits = nMinimum + 1, nNext = nEnd + 1, nPrevious = -1;
    uint8_t first = 0;
    while (pOut->size() < nPixels) {
        int code = 0;
        if (!codes.Next(nBits, &code))
            return false;
        if (code == nClear) {
            nBits = nMinimum + 1;
            nNext = nEnd + 1;
            nPrevious = -1;
            continue;
        }
        if (code == nEnd)
            break;
        if (code > nNext || (code == nNext && nPrevious < 0))
            return false;
        /* The string of the code, last character first (a code one past the table is the
         * previous string followed by its own first character). */
        size_t n = 0;
        int c = code == nNext ? nPrevious : code;
        if (code == nNext)
            stack[n++] = first;
        while (c >= nClear) {
            stack[n++] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[n++] = uint8_t(c);
        first = uint8_t(c);
        while (n > 0 && pOut->size() < nPixels)
            pOut->push_back(stack[--n]);
        if (nPrevious >= 0 && nNext < kMaxCodes) {
            prefix[size_t(nNext)] = uint16_t(nPrevious);
            suffix[size_t(nNext)] = first;
            ++nNext;
            if (nNext == (1 << nBits) && nBits < kMaxCodeBits)
                ++nBits;
        }
        nPrevious = code;
    }
    return pOut->size() == nPixels && codes.Finish();
}

/* The row of the image that the n-th row of the file fills (interlaced: every 8th from 0, every
 * 8th from 4, every 4th from 2, every 2nd from 1). */
uint32_t RowOf(uint32_t n, uint32_t nHeight, bool bInterlaced)
{
    if (!bInterlaced)
        return n;
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t nRows = nHeight > kStart[pass] ? (nHeight - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (n < nRows)
            return kStart[pass] + n * kStep[pass];
        n -= nRows;
    }
    return nHeight;
}

/* image: its indices decoded, then the part of it on the screen (nScreenW x nScreenH) made the
 * picture. */
bool DrawImage(STGifCursor &cur, const std::vector<uint32_t> &global, uint32_t nScreenW, uint32_t nScreenH,
               STDecodedPicture *pOut)
{
    uint32_t left = 0, top = 0, w = 0, h = 0;
    uint8_t flags = 0, minimum = 0;
    if (!cur.Word(&left) || !cur.Word(&top) || !cur.Word(&w) || !cur.Word(&h) || !cur.Byte(&flags))
        return false;
    std::vector<uint32_t> local;
    if ((flags & 0x80) && !ReadTable(cur, flags, &local))
        return false;
    const std::vector<uint32_t> &table = (flags & 0x80) ? local : global;
    if (table.empty() || w == 0 || h == 0 || uint64_t(w) * h > kMaxPixels || !cur.Byte(&minimum))
        return false;
    std::vector<uint8_t> indices;
    if (!DecodeIndices(cur, minimum, size_t(w) * h, &indices))
        return false;
    if (left >= nScreenW || top >= nScreenH)
        return false;
    const uint32_t nWidth = std::min(w, nScreenW - left), nHeight = std::min(h, nScreenH - top);
    pOut->nWidth = nWidth;
    pOut->nHeight = nHeight;
    pOut->source = PICTURE_SOURCE_PALETTE;
    pOut->pixels = TakePixelBlock(size_t(nWidth) * nHeight);
    pOut->pixels.assign(size_t(nWidth) * nHeight, 0);
    const bool bInterlaced = (flags & 0x40) != 0;
    for (uint32_t n = 0; n < h; ++n) {
        const uint32_t y = RowOf(n, h, bInterlaced);
        if (y >= nHeight)
            continue;
        for (uint32_t x = 0; x < nWidth; ++x) {
            const uint8_t i = indices[size_t(n) * w + x];
            pOut->pixels[size_t(y) * nWidth + x] = i < table.size() ? table[i] : 0;
        }
    }
    return true;
}

bool DecodeGifFile(const uint8_t *pb, size_t cb, STDecodedPicture *pOut)
{
    STGifCursor cur{pb, cb};
    uint32_t w = 0, h = 0;
    uint8_t flags = 0, background = 0, aspect = 0;
    if (!cur.Skip(6) || !cur.Word(&w) || !cur.Word(&h) || !cur.Byte(&flags) || !cur.Byte(&background) ||
        !cur.Byte(&aspect))
        return false;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || uint64_t(w) * h > kMaxPixels)
        return false;
    std::vector<uint32_t> global;
    if ((flags & 0x80) && !ReadTable(cur, flags, &global))
        return false;
    bool bDrawn = false;
    for (;;) {
        uint8_t kind = 0, label = 0;
        if (!cur.Byte(&kind))
            return false;
        if (kind == 0x3B)
            return bDrawn;
        if (kind == 0x21) {
            if (!cur.Byte(&label) || !SkipSubblocks(cur))
                return false;
            continue;
        }
        if (kind != 0x2C)
            return false;
        if (!bDrawn) {
            if (!DrawImage(cur, global, w, h, pOut))
                return false;
            bDrawn = true;
            continue;
        }
        /* A later image (an animation's frame): its structure read, its pixels not drawn. */
        uint32_t ignored = 0;
        uint8_t frameFlags = 0, minimum = 0;
        if (!cur.Word(&ignored) || !cur.Word(&ignored) || !cur.Word(&ignored) || !cur.Word(&ignored) ||
            !cur.Byte(&frameFlags))
            return false;
        if ((frameFlags & 0x80) && !cur.Skip(3 * (size_t(2) << (frameFlags & 7))))
            return false;
        if (!cur.Byte(&minimum) || !SkipSubblocks(cur))
            return false;
    }
}

} // namespace

bool DecodeGif(const uint8_t *pb, size_t cb, STDecodedPicture *pOut)
{
    try {
        if (DecodeGifFile(pb, cb, pOut))
            return true;
    } catch (const std::bad_alloc &) {
    }
    GivePixelBlock(std::move(pOut->pixels));
    *pOut = STDecodedPicture{};
    return false;
}
