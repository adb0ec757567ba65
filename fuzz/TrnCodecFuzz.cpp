// libFuzzer target: the terrain codecs over arbitrary bytes. A height
// record that decodes yields exactly its chunks' floats; a shadow mask that
// decodes codes back to itself; a Huffman table that is read decodes only
// its own symbols or 0; any mask round-trips through the run-length code.
//
// Input: a mode byte, then
// - 0: a dims byte (1 + bits 0-1 chunks wide, 1 + bits 2-3 high) and a height record;
// - 1: a coded shadow mask;
// - 2: alphabet (u16), maximum length and width bytes, then a table and its codes;
// - 3: a shadow mask's bytes (zero-padded to a whole mask).
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Terrain/TrnCodec.h"

#include <algorithm>
#include <vector>

namespace {

// The longest code of a mask: rows of single bits after a zero-length run.
constexpr uint32_t LONGEST_CODE = TRN_SHADOW_MASK_SIZE * (TRN_SHADOW_MASK_SIZE + 1);

void Heights(FuzzUtil::CInput* in) {
    const uint8_t dims = in->U8();
    const Coord2u size{32u * (1 + (dims & 3)), 32u * (1 + ((dims >> 2) & 3))};
    std::vector<uint8_t> record = in->Rest();
    const uint8_t* cursor = record.data();
    const uint8_t* end = record.data() + record.size();
    TArray<uint8_t> out;
    if (TrnCodecHeightDecode(size, &cursor, end, &out)) {
        FUZZ_CHECK(out.Count() == size.x * size.y * 4);
        FUZZ_CHECK(cursor >= record.data() && cursor <= end);
    } else {
        FUZZ_CHECK(out.Count() % (TRN_TILE_SAMPLES * 4) == 0);
        FUZZ_CHECK(out.Count() < size.x * size.y * 4);
    }
}

void ShadowDecode(FuzzUtil::CInput* in) {
    std::vector<uint8_t> code = in->Rest();
    std::vector<uint8_t> mask(TRN_SHADOW_MASK_BYTES);
    if (!TrnCodecShadowDecode(uint32_t(code.size()), code.data(), mask.data(), TRN_SHADOW_MASK_SIZE,
                              TRN_SHADOW_ROW_BYTES, TRN_SHADOW_MASK_SIZE))
        return;
    std::vector<uint8_t> again(LONGEST_CODE);
    uint32_t length = 0;
    TrnCodecShadowEncode(mask.data(), TRN_SHADOW_MASK_SIZE, TRN_SHADOW_ROW_BYTES,
                         TRN_SHADOW_MASK_SIZE, uint32_t(again.size()), again.data(), &length);
    std::vector<uint8_t> back(TRN_SHADOW_MASK_BYTES);
    FUZZ_CHECK(TrnCodecShadowDecode(length, again.data(), back.data(), TRN_SHADOW_MASK_SIZE,
                                    TRN_SHADOW_ROW_BYTES, TRN_SHADOW_MASK_SIZE));
    FUZZ_CHECK(back == mask);
}

void Huffman(FuzzUtil::CInput* in) {
    const uint32_t alphabet = 2 + in->U16() % 1023;
    const uint32_t maxLength = 1 + in->U8() % TRN_HEIGHT_MAX_CODE_LENGTH;
    const uint32_t widthBits = 1 + in->U8() % 8;
    std::vector<uint8_t> stream = in->Rest();
    TrnBitReader reader;
    TrnBitReaderInit(&reader, stream.data(), uint32_t(stream.size()));
    TrnHuffmanTable table{};
    TrnHuffmanTableInit(&table, alphabet, maxLength);
    if (TrnHuffmanTableRead(&table, &reader, widthBits)) {
        FUZZ_CHECK(table.total <= alphabet);
        TrnHuffmanDecoder decoder;
        TrnHuffmanDecoderBuild(&decoder, &table);
        const uint16_t* first = table.symbols.Ptr();
        const uint16_t* last = first + table.total;
        for (int i = 0; i < 256 && TrnBitReaderWindowBits(&reader); ++i) {
            uint32_t symbol = TrnHuffmanDecode(&decoder, &reader);
            FUZZ_CHECK(symbol == 0 || std::find(first, last, symbol) != last);
        }
        TrnHuffmanDecoderFree(&decoder);
    }
    TrnHuffmanTableFree(&table);
}

void ShadowRoundTrip(FuzzUtil::CInput* in) {
    std::vector<uint8_t> mask = in->Block(TRN_SHADOW_MASK_BYTES);
    mask.resize(TRN_SHADOW_MASK_BYTES, 0);
    std::vector<uint8_t> code(LONGEST_CODE);
    uint32_t length = 0;
    TrnCodecShadowEncode(mask.data(), TRN_SHADOW_MASK_SIZE, TRN_SHADOW_ROW_BYTES,
                         TRN_SHADOW_MASK_SIZE, uint32_t(code.size()), code.data(), &length);
    std::vector<uint8_t> back(TRN_SHADOW_MASK_BYTES);
    FUZZ_CHECK(TrnCodecShadowDecode(length, code.data(), back.data(), TRN_SHADOW_MASK_SIZE,
                                    TRN_SHADOW_ROW_BYTES, TRN_SHADOW_MASK_SIZE));
    FUZZ_CHECK(back == mask);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    switch (in.U8() % 4) {
        case 0:
            Heights(&in);
            break;
        case 1:
            ShadowDecode(&in);
            break;
        case 2:
            Huffman(&in);
            break;
        default:
            ShadowRoundTrip(&in);
            break;
    }
    FuzzUtil::DrainLog();
    return 0;
}
