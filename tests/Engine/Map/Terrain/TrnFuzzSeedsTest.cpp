// The seed corpora of the terrain fuzz targets are made by the terrain test
// writer: these tests hold the committed seeds to it. With
// VH_UPDATE_GOLDEN=1 in the environment they write them instead
// (fuzz/corpus/TrnCodecFuzz/, fuzz/corpus/TrnDataFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace TrnData;

namespace {

Bytes Prefixed(Bytes prefix, const Bytes& rest) {
    PutBytes(&prefix, rest);
    return prefix;
}

std::map<std::string, Bytes> CodecSeeds() {
    Bytes mask(MASK_BYTES, 0);
    for (uint32_t i = 0; i < MASK_BYTES; i += 7)
        mask[i] = uint8_t(i * 5);
    Bits table;  // alphabet 16, lengths up to 3: codes 0, 100, 101, then codes
    table.Put(8, 1);
    for (uint32_t count : {1, 0, 2})
        table.Put(2, count);
    for (uint32_t symbol : {7, 9, 3})
        table.Put(4, symbol);
    table.Put(16, 0x4A5B);
    return {
        {"heights-1x1", Prefixed({0, 0}, EncodeHeights(1, 1, RandomBlocks(1, 1, 1)).record)},
        {"heights-2x3",
         Prefixed({0, 1 | 2 << 2}, EncodeHeights(2, 3, RandomBlocks(2, 3, 2)).record)},
        {"shadow-code", Prefixed({1}, EncodeMask(mask))},
        {"huffman", Prefixed({2, 14, 0, 2, 7}, table.bytes)},
        {"shadow-mask", Prefixed({3}, mask)},
    };
}

std::map<std::string, Bytes> DataSeeds() {
    Bloat flat = Bloat::Flat(1, 1);
    Bloat varied = Bloat::Flat(2, 1);
    varied.tileTypes = {0, 1, 2};
    varied.tileFlags = {0x80, 0x3c, 0x04};
    for (size_t i = 0; i < varied.tileIds.size(); ++i)
        varied.tileIds[i] = uint8_t(i % 3);
    varied.shine = Shine(1, 2, 3, 4);
    Strip shine = Strip::Make(2, 2, 3, nullptr);
    shine.shine = Shine(1, 2, 3, 4);
    return {
        {"bloat-flat", Prefixed({0, 0, 0}, flat.Build())},
        {"bloat-varied", Prefixed({0, 1, 3}, varied.Build())},
        {"strip-1x1", Prefixed({1, 0, 0}, Strip::Make(1, 1, 1, nullptr).Build())},
        {"strip-2x2-shine", Prefixed({1, 1 | 1 << 2, 1}, shine.Build())},
    };
}

}  // namespace

TEST(TrnCodecFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("TrnCodecFuzz", CodecSeeds());
}

TEST(TrnDataFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("TrnDataFuzz", DataSeeds());
}
