// Precompiled shader chunks: decoding what our writer makes, refusing
// malformed chunks before anything is built, and the record hash and
// comparison the shader caches share.
#include "Engine/Gr/BackEnd/ShaderBinary.h"

#include "Base/Rtl/Hash.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two techniques: "high" with a precompiled vertex shader and two samplers,
// "low" with a generated vertex shader.
ShaderChunk TwoTechniques() {
    ShaderChunk chunk;
    // Cases below rely on these counts: with two sampler blocks, index 2 is the first one past the
    // end.
    chunk.samplerBlocks = {{0, {0x6, 2, 3}}, {1, {0}}};
    // True makes a pixel shader and false a vertex shader, so indices 0 and 2 hold pixel shaders
    // and 1 a vertex shader. The cases that swap the two kinds depend on this order.
    chunk.shaders = {
        ShaderChunkShader(true, {1, 2, 3}, {{0x10000, "gAmbient"}, {0x20002, "gLight"}}),
        ShaderChunkShader(false, {4, 5}, {{0x40004, "grWorld"}}), ShaderChunkShader(true, {6})};
    // An id of its own shows whether ids survive the trip, since ShaderDataEqual does not look at
    // them.
    chunk.shaders[1].id = 7;
    ShaderPass high;
    high.renderStates = {1, 0, 5};
    high.samplers = {0, 1};
    high.pixelShader = 0;
    high.vertexShader = 1;
    high.texGens = {0, 44};
    high.texTransforms = {0xFFFFFFFF, 0x100};
    high.vertexShaderFlags = 1;
    high.passFlags = 0x80;
    ShaderPass low;
    low.pixelShader = 2;
    // Three shaders have indices 0 to 2. A vertex shader index equal to the count, here 3, stands
    // for a generated one, while the same index is refused for a pixel shader.
    low.vertexShader = 3;
    // The second technique has two passes so that a case can spoil pass 1 of technique 1 and show
    // that later passes are checked too.
    chunk.techniques = {{"high", 0x200, 0x101, {high}}, {"low", 0x101, 0x101, {low, low}}};
    return chunk;
}

// Each size is asserted before its elements are indexed. A failed ASSERT leaves only this helper,
// which must therefore return void, and the calling test goes on.
void ExpectSame(const ShaderChunk& a, const ShaderChunk& b) {
    ASSERT_EQ(a.samplerBlocks.size(), b.samplerBlocks.size());
    for (size_t i = 0; i < a.samplerBlocks.size(); ++i) {
        EXPECT_EQ(a.samplerBlocks[i].layer, b.samplerBlocks[i].layer);
        EXPECT_EQ(a.samplerBlocks[i].states, b.samplerBlocks[i].states);
    }
    ASSERT_EQ(a.shaders.size(), b.shaders.size());
    for (size_t i = 0; i < a.shaders.size(); ++i) {
        EXPECT_TRUE(ShaderDataEqual(a.shaders[i], b.shaders[i])) << i;
        // Compared apart from the data, because records that differ only in id count as equal.
        EXPECT_EQ(a.shaders[i].id, b.shaders[i].id);
    }
    ASSERT_EQ(a.techniques.size(), b.techniques.size());
    for (size_t t = 0; t < a.techniques.size(); ++t) {
        const ShaderTechnique &x = a.techniques[t], &y = b.techniques[t];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.pixelShaderVersion, y.pixelShaderVersion);
        EXPECT_EQ(x.vertexShaderVersion, y.vertexShaderVersion);
        ASSERT_EQ(x.passes.size(), y.passes.size());
        for (size_t p = 0; p < x.passes.size(); ++p) {
            const ShaderPass &u = x.passes[p], &v = y.passes[p];
            EXPECT_EQ(u.renderStates, v.renderStates);
            EXPECT_EQ(u.samplers, v.samplers);
            EXPECT_EQ(u.pixelShader, v.pixelShader);
            EXPECT_EQ(u.vertexShader, v.vertexShader);
            EXPECT_EQ(u.texGens, v.texGens);
            EXPECT_EQ(u.texTransforms, v.texTransforms);
            EXPECT_EQ(u.vertexShaderFlags, v.vertexShaderFlags);
            EXPECT_EQ(u.passFlags, v.passFlags);
        }
    }
}

// Where the records of a written TwoTechniques chunk are.
uint32_t Shader(const Bytes& b, uint32_t i) {
    // Offsets are relative to the word that holds them. The head's word at 20 leads to the shader
    // table, whose entry i leads in turn to the record; for shader 2 the entry is 8 bytes into the
    // table.
    return ShaderChunkFollow(b, ShaderChunkFollow(b, 20) + 4 * i);
}
uint32_t Technique(const Bytes& b, uint32_t i) {
    // The same two steps, from the head's word at 28.
    return ShaderChunkFollow(b, ShaderChunkFollow(b, 28) + 4 * i);
}
uint32_t Pass(const Bytes& b, uint32_t technique, uint32_t i) {
    // A pass table belongs to its technique, which holds the offset in its word at 20.
    return ShaderChunkFollow(b, ShaderChunkFollow(b, Technique(b, technique) + 20) + 4 * i);
}

}  // namespace

TEST(ShaderBinary, DecodesWhatTheWriterMakes) {
    // The empty chunk checks that zero counts and empty tables are accepted.
    for (const ShaderChunk& chunk : {TwoTechniques(), ShaderChunk{}}) {
        Bytes bytes = ShaderChunkWrite(chunk);
        ShaderChunk read;
        const char* reason = nullptr;
        ASSERT_TRUE(ShaderChunkRead(bytes.data(), bytes.size(), &read, &reason)) << reason;
        ExpectSame(read, chunk);
        EXPECT_TRUE(Dx9ShaderBinaryValidate(bytes.data(), bytes.size()));
        // Bytes past the chunk's own size are not its business.
        bytes.resize(bytes.size() + 5, 0xEE);
        // The size word decides where the chunk ends. Data longer than it says is accepted, while
        // a size word beyond the data is refused below.
        EXPECT_TRUE(Dx9ShaderBinaryValidate(bytes.data(), bytes.size()));
    }
}

// Every malformed chunk is refused whole, with the cause, and decodes to
// nothing.
TEST(ShaderBinary, RefusesMalformedChunks) {
    // Kept whole: each case spoils its own copy, so that one fault at a time is tested and offsets
    // can be looked up here beforehand.
    const Bytes good = ShaderChunkWrite(TwoTechniques());
    struct Case {
        const char* name;
        // Takes the vector itself and not just its bytes, as one case shortens it.
        std::function<void(Bytes*)> spoil;
        const char* cause;
    };
    // Makes a spoiler for a fixed place. The inner lambda captures by value because it runs after
    // this call has returned.
    auto set = [](uint32_t at, uint32_t value) {
        return [=](Bytes* b) { ShaderChunkSetWord(b, at, value); };
    };
    // Each case breaks one word and leaves the rest valid, so the cause reported must come from
    // that word. The head takes 32 bytes, its last word being the technique table offset at 28, so
    // 31 bytes are one too few. A pass count of 1 << 30 would take 2^32 bytes of table entries,
    // which is 0 in 32-bit arithmetic; the bounds check must not be fooled by that.
    const Case cases[] = {
        {"short head", [](Bytes* b) { b->resize(31); }, "shorter than its head"},
        {"other chunk id", set(0, GR_MATCHUNK_TECH), "not a DX9S chunk"},
        {"size past the data", [](Bytes* b) { ShaderChunkSetWord(b, 4, uint32_t(b->size())); },
         "size past the data"},
        {"table before the chunk", set(20, uint32_t(-100)), "shader table outside"},
        {"table past the end", [](Bytes* b) { ShaderChunkSetWord(b, 12, uint32_t(b->size())); },
         "sampler table outside"},
        {"unaligned table", set(20, ShaderChunkWord(good, 20) + 1), "shader table outside"},
        {"count past the table", set(24, 100000), "technique table outside"},
        {"name past the end",
         [](Bytes* b) {
             // The last byte loses its zero, so a name that starts there is inside the chunk but
             // has no terminator before the end.
             b->back() = 'x';
             const uint32_t names = ShaderChunkFollow(*b, Shader(*b, 0) + 24);
             // The offset counts from its own word: names + (size - 1 - names) is size - 1, the
             // last byte.
             ShaderChunkSetWord(b, names, uint32_t(b->size() - 1 - names));
         },
         "constant name outside"},
        {"technique name past the end",
         [](Bytes* b) {
             b->back() = 'x';
             const uint32_t at = Technique(*b, 0) + 8;
             // Same trick through the technique's name word at 8: the start is in bounds, the
             // terminator is not.
             ShaderChunkSetWord(b, at, uint32_t(b->size() - 1 - at));
         },
         "technique name outside"},
        {"zero register count",
         [](Bytes* b) { ShaderChunkSetWord(b, ShaderChunkFollow(*b, Shader(*b, 0) + 20), 3); },
         "register word without a count"},
        {"version token of no kind",
         [](Bytes* b) { ShaderChunkSetWord(b, ShaderChunkFollow(*b, Shader(*b, 1) + 12), 0x1234); },
         "no kind"},
        {"no bytecode", [](Bytes* b) { ShaderChunkSetWord(b, Shader(*b, 2) + 8, 0); },
         "without bytecode"},
        {"technique id", [](Bytes* b) { ShaderChunkSetWord(b, Technique(*b, 1), 0); },
         "technique record without its id"},
        {"pass id", [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0), GR_MATCHUNK_TECH); },
         "pass record without its id"},
        {"pass count past its table",
         [](Bytes* b) { ShaderChunkSetWord(b, Technique(*b, 0) + 16, 1u << 30); },
         "pass table outside"},
        {"eight samplers", [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0) + 16, 8); },
         "more samplers than stages"},
        {"sampler block past its count",
         [](Bytes* b) { ShaderChunkSetWord(b, ShaderChunkFollow(*b, Pass(*b, 0, 0) + 20), 2); },
         "sampler block index past the count"},
        {"pixel shader past its count",
         [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 1, 1) + 24, 3); },
         "pass without a pixel shader"},
        {"pixel shader that is a vertex shader",
         [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0) + 24, 1); },
         "pass without a pixel shader"},
        {"vertex shader that is a pixel shader",
         [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0) + 28, 2); }, "is no vertex shader"},
        {"eight texture coordinates",
         [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0) + 32, 8); },
         "more texture coordinates"},
        {"render states past the end",
         [](Bytes* b) { ShaderChunkSetWord(b, Pass(*b, 0, 0) + 8, uint32_t(b->size() / 4)); },
         "render states outside"},
        {"sampler states past the end",
         [](Bytes* b) {
             // The head's word at 12 leads to the sampler table, and the table's first entry to
             // block 0.
             const uint32_t block = ShaderChunkFollow(*b, ShaderChunkFollow(*b, 12));
             // 0x40000000 states of 4 bytes are 2^32 bytes, which would wrap to 0 in 32 bits and
             // seem to fit.
             ShaderChunkSetWord(b, block + 4, 0x40000000);
         },
         "sampler states outside"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.spoil(&bytes);
        // Starts out filled, so that the emptiness checked below shows that a failed read clears
        // its output.
        ShaderChunk read = TwoTechniques();
        const char* reason = nullptr;
        EXPECT_FALSE(ShaderChunkRead(bytes.data(), bytes.size(), &read, &reason)) << c.name;
        // Must hold before the next line, since a std::string cannot be made from a null pointer.
        ASSERT_TRUE(reason) << c.name;
        // Checking the cause shows that the chunk was refused for the spoiled word and not for
        // some side effect.
        EXPECT_NE(std::string(reason).find(c.cause), std::string::npos) << c.name << ": " << reason;
        EXPECT_TRUE(read.shaders.empty() && read.techniques.empty() && read.samplerBlocks.empty())
            << c.name;
        // The validator has to agree with the reader on every case.
        EXPECT_FALSE(Dx9ShaderBinaryValidate(bytes.data(), bytes.size())) << c.name;
    }
}

// A pass table that names one large pass again and again would decode to
// far more than the chunk holds: refused.
TEST(ShaderBinary, RefusesTablesThatExpandTooFar) {
    ShaderChunk chunk;
    chunk.shaders = {ShaderChunkShader(true, {})};
    ShaderPass small;
    small.vertexShader = 1;  // generated
    ShaderPass big = small;
    // With all 600 entries naming this pass, decoding would give 600 x 400 = 240000 render states,
    // though the chunk stores just 400.
    big.renderStates.assign(400, 0);
    ShaderTechnique technique{"h", 0, 0, std::vector<ShaderPass>(600, small)};
    // Only the first pass is large, so the chunk as written stays within the limit.
    technique.passes[0] = big;
    chunk.techniques = {technique};
    Bytes bytes = ShaderChunkWrite(chunk);
    ShaderChunk read;
    const char* reason = nullptr;
    // The untouched chunk must be read first: this shows that 600 passes are allowed and that the
    // repeated offsets alone cause the refusal.
    ASSERT_TRUE(ShaderChunkRead(bytes.data(), bytes.size(), &read, &reason)) << reason;
    const uint32_t table = ShaderChunkFollow(bytes, Technique(bytes, 0) + 20);
    const uint32_t first = ShaderChunkFollow(bytes, table);
    // Entry 0 already leads to the large pass. The others need different values to reach the same
    // record, as each offset counts from its own slot; unsigned subtraction wraps correctly if the
    // record lies before the slot.
    for (uint32_t i = 1; i < 600; ++i)
        ShaderChunkSetWord(&bytes, table + 4 * i, first - (table + 4 * i));
    EXPECT_FALSE(ShaderChunkRead(bytes.data(), bytes.size(), &read, &reason));
    EXPECT_STREQ(reason, "chunk expands too far");
}

TEST(ShaderBinary, RecordHashAndComparison) {
    const ShaderRecord a = ShaderChunkShader(true, {1, 2}, {{0x10000, "ab"}, {0x10001, "c"}});
    // The same bytes of names, split elsewhere: the terminators tell them apart.
    const ShaderRecord split = ShaderChunkShader(true, {1, 2}, {{0x10000, "a"}, {0x10001, "bc"}});
    ShaderRecord other = a;
    other.id = 99;  // another material's copy
    EXPECT_TRUE(ShaderDataEqual(a, other));
    // Records that compare equal must hash equal, or a cache lookup would miss them; so the id
    // stays out of both.
    EXPECT_EQ(Dx9ShaderRecordHash(a), Dx9ShaderRecordHash(other));
    EXPECT_FALSE(ShaderDataEqual(a, split));
    EXPECT_NE(Dx9ShaderRecordHash(a), Dx9ShaderRecordHash(split));
    ShaderRecord registers = a;
    registers.registers[1] = 0x10002;
    EXPECT_FALSE(ShaderDataEqual(a, registers));
    ShaderRecord code = a;
    // One more zero word at the end: lengths must be compared, not just the common part.
    code.tokens.push_back(0);
    EXPECT_FALSE(ShaderDataEqual(a, code));
    // The byte hash over bytecode, register words and terminated names.
    std::vector<uint8_t> flat;
    auto put = [&](const void* p, size_t n) {
        flat.insert(flat.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    // The order is part of the hash: tokens, then registers, then names. Moving a part would
    // change the result for the same record.
    put(a.tokens.data(), a.tokens.size() * 4);
    put(a.registers.data(), a.registers.size() * 4);
    // The lengths 3 and 2 include each literal's terminating zero.
    put("ab", 3);
    put("c", 2);
    EXPECT_EQ(Dx9ShaderRecordHash(a), uint32_t(CHash32().Add(flat.data(), flat.size())));
}

// Quality picks the first supported technique of its letter or below; an
// unsupported one is passed over; with none within reach the last supported
// one is taken.
TEST(ShaderBinary, ChoosesTheTechniqueByQualityAndVersions) {
    ShaderChunk chunk;
    // The first entry's std::pair gives the list its element type. The versions are ints there,
    // and the cast is needed because braces refuse the narrowing.
    for (auto [name, ps] :
         {std::pair{"high", 0x300}, {"high2", 0x200}, {"medium", 0x200}, {"low", 0x101}})
        chunk.techniques.push_back({name, uint16_t(ps), 0x101, {}});
    struct Case {
        uint32_t quality;
        uint16_t ps, vs;
        int32_t chosen;
    } const cases[] = {
        {3, 0x300, 0x300, 0},  {3, 0x200, 0x300, 1},  {2, 0x300, 0x300, 2},  {1, 0x300, 0x300, 3},
        {0, 0x300, 0x300, -1}, {3, 0x100, 0x300, -1}, {3, 0x300, 0x100, -1},
    };
    for (const Case& c : cases) {
        // Starts true, so the false expected below must have been written by the call.
        bool unknown = true;
        EXPECT_EQ(ShaderTechniqueChoose(chunk, c.quality, c.ps, c.vs, &unknown), c.chosen)
            << c.quality << " " << c.ps << " " << c.vs;
        EXPECT_FALSE(unknown);
    }
    // Only "h" supported at quality 1: the last supported one.
    chunk.techniques[3].pixelShaderVersion = 0x400;
    // With "medium" and "low" needing 0x400, only indices 0 and 1 are supported at 0x300, and the
    // later one wins.
    chunk.techniques[2].pixelShaderVersion = 0x400;
    bool unknown = true;
    EXPECT_EQ(ShaderTechniqueChoose(chunk, 1, 0x300, 0x300, &unknown), 1);
    // An unknown letter is taken at once and told.
    chunk.techniques[1].name = "xtra";
    // The index is 1 as before; the flag is what tells this way of choosing from the fallback.
    EXPECT_EQ(ShaderTechniqueChoose(chunk, 1, 0x300, 0x300, &unknown), 1);
    EXPECT_TRUE(unknown);
    chunk.techniques[0].name = "";
    EXPECT_EQ(ShaderTechniqueChoose(chunk, 3, 0x300, 0x300, &unknown), 0);
    EXPECT_TRUE(unknown);
}

// The seeds of the chunk fuzz target are this writer's chunks.
TEST(ShaderBinarySeeds, CorpusIsTheWritersOutput) {
    ShaderChunk generated;
    generated.shaders = {ShaderChunkShader(true, {0x0000FFFF})};
    ShaderPass pass;
    // Equal to the number of shaders, hence generated.
    pass.vertexShader = 1;
    pass.texGens = {0x2028};
    pass.texTransforms = {0x100};
    generated.techniques = {{"m", 0x101, 0x101, {pass}}};
    // The expected bytes come from the writer, so a change to its layout or to TwoTechniques
    // changes what these seeds must hold.
    FuzzCorpusCheckSeeds("Dx9ShaderBinaryFuzz",
                         {{"two-techniques", ShaderChunkWrite(TwoTechniques())},
                          {"empty", ShaderChunkWrite(ShaderChunk{})},
                          {"generated-vertex-shader", ShaderChunkWrite(generated)}});
}
