/*
 * QR symbol decoding: codewords, blocks and error correction (see QrDecoder.h).
 */
#include "qr/QrDecoder.h"

#include "Charset.h"
#include "qr/GaloisField.h"
#include "qr/QrParser.h"
#include "qr/ReedSolomonDecoder.h"

// Turns a module matrix into data codewords and passes them on as segments. Decode takes version,
// format and codewords from the parser, SplitBlocks undoes the interleaving, each block is
// corrected, and the data parts are joined in block order for DecodeSegments. The first step that
// fails ends the decoding with its code.
int CXQrDecoder::CodePageFromCharset(int nCharset)
{
    return nCodePageFromCharset(nCharset == 127 ? 0 : nCharset);
}

std::vector<STQrDataBlock> CXQrDecoder::SplitBlocks(const std::vector<uint8_t> &codewords,
                                                    const CXQrVersion &version, int nLevel)
{
    const STQrLevelBlocks &level = version.aLevels[nLevel & 3];
    std::vector<STQrDataBlock> blocks;
    size_t nTotal = 0;
    for (const STQrBlockGroup &g : level.aGroups)
        for (int i = 0; i < g.nCount; ++i) {
            blocks.push_back({g.nDataWords, std::vector<uint8_t>(size_t(g.nDataWords + level.nErrorWords))});
            nTotal += size_t(g.nDataWords + level.nErrorWords);
        }
    // An exact total keeps nAt within the codewords in the loops below.
    if (blocks.empty() || nTotal != codewords.size())
        return {};

    /* The shorter blocks come first; the longer ones hold one more data codeword. */
    const size_t nShort = blocks[0].codewords.size();
    // Stepping back over the longer blocks leaves the index of the first one, or blocks.size()
    // when all are equally long.
    size_t nLongFrom = blocks.size();
    while (nLongFrom > 0 && blocks[nLongFrom - 1].codewords.size() != nShort)
        --nLongFrom;
    const size_t nShortData = nShort - level.nErrorWords;
    size_t nAt = 0;
    for (size_t i = 0; i < nShortData; ++i)
        for (STQrDataBlock &b : blocks)
            b.codewords[i] = codewords[nAt++];
    for (size_t k = nLongFrom; k < blocks.size(); ++k)
        blocks[k].codewords[nShortData] = codewords[nAt++];
    // Error words start one place later in a longer block. With 2 and 3 data words and 2 error
    // words each, stream positions 0 to 8 give blocks 0 2 5 7 and 1 3 4 6 8.
    for (size_t i = nShortData; i < nShort; ++i)
        for (size_t k = 0; k < blocks.size(); ++k)
            blocks[k].codewords[k < nLongFrom ? i : i + 1] = codewords[nAt++];
    return blocks;
}

int CXQrDecoder::Decode(const CXBitMatrix &modules, CXQrDecodeResult *pResult) const
{
    CXQrParser parser(modules);
    const CXQrVersion *pVersion = parser.ReadVersion();
    CXQrFormat format;
    if (pVersion == nullptr || !parser.ReadFormat(&format))
        return QR_FORMAT_ERROR;
    std::vector<uint8_t> codewords;
    if (parser.ReadCodewords(&codewords) != 0)
        return QR_FORMAT_ERROR;
    std::vector<STQrDataBlock> blocks = SplitBlocks(codewords, *pVersion, format.nLevel);
    if (blocks.empty())
        return QR_FORMAT_ERROR;

    const CXGaloisField field(CXGaloisField::kQrPolynomial);
    const CXReedSolomonDecoder corrector(field);
    std::vector<uint8_t> data;
    for (STQrDataBlock &b : blocks) {
        const int n = int(b.codewords.size());
        // Correction must happen in place, since the data words are copied from the same buffer
        // next.
        if (!corrector.Decode(b.codewords.data(), n, n - b.nDataWords))
            return QR_CHECKSUM_ERROR;
        data.insert(data.end(), b.codewords.begin(), b.codewords.begin() + b.nDataWords);
    }
    return DecodeSegments(data, *pVersion, format.nLevel, pResult);
}
