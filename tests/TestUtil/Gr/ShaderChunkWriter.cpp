/*
 * Serializes a decoded shader chunk into one growing buffer of 32-bit words. Each record goes in
 * with zeros for its offsets and size, which are patched once the data they describe has been
 * appended, so nothing already written shifts. An offset counts from its own word, which keeps it
 * right when the body is copied without the chunk's id and size. Small helpers build shader
 * records and read or patch written words.
 */
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"

#include <cstring>
#include <functional>

namespace {

class CWriter {
public:
    uint32_t Pos() const {
        return uint32_t(m_bytes.size());
    }
    // Returns the new word's byte position, the base from which callers patch a record's later
    // fields. Positions are kept, not pointers, because resize may move the bytes.
    uint32_t Put(uint32_t value) {
        const uint32_t at = Pos();
        m_bytes.resize(at + 4);
        std::memcpy(&m_bytes[at], &value, 4);
        return at;
    }
    void Set(uint32_t at, uint32_t value) {
        std::memcpy(&m_bytes[at], &value, 4);
    }
    // The offset word at `at` points here.
    void Here(uint32_t at) {
        Set(at, Pos() - at);
    }
    void Words(uint32_t offsetAt, const std::vector<uint32_t>& words) {
        if (words.empty())
            return;
        Here(offsetAt);
        for (uint32_t w : words)
            Put(w);
    }
    void Name(uint32_t offsetAt, const std::string& name) {
        Here(offsetAt);
        const uint32_t at = Pos();
        // Rounds up to whole words with room for at least one terminating zero: 3 characters take
        // 4 bytes, 4 take 8. The tail is zero-filled by resize.
        m_bytes.resize(at + (name.size() + 4) / 4 * 4);
        std::memcpy(&m_bytes[at], name.c_str(), name.size());
    }
    // A table of `count` offset words; `record(i, word)` writes entry i.
    void Table(uint32_t offsetAt, size_t count,
               const std::function<void(size_t, uint32_t)>& record) {
        if (!count)
            return;
        Here(offsetAt);
        const uint32_t table = Pos();
        // All entries are reserved before the first record runs, because records append to the
        // same buffer and would otherwise land between entries. An entry stays zero unless its
        // record calls Here or Name on it.
        for (size_t i = 0; i < count; ++i)
            Put(0);
        for (size_t i = 0; i < count; ++i)
            record(i, table + uint32_t(4 * i));
    }
    std::vector<uint8_t> m_bytes;
};

void WritePass(CWriter& w, uint32_t entry, const ShaderPass& pass) {
    w.Here(entry);
    const uint32_t at = w.Put(SHADER_RECORD_PASS);
    w.Put(0);
    w.Put(uint32_t(pass.renderStates.size()));
    w.Put(0);
    w.Put(uint32_t(pass.samplers.size()));
    w.Put(0);
    w.Put(pass.pixelShader);
    w.Put(pass.vertexShader);
    w.Put(uint32_t(pass.texGens.size()));
    w.Put(0);
    w.Put(0);
    w.Put(pass.vertexShaderFlags);
    w.Put(pass.passFlags);
    w.Words(at + 12, pass.renderStates);
    w.Words(at + 20, pass.samplers);
    w.Words(at + 36, pass.texGens);
    w.Words(at + 40, pass.texTransforms);
    // Leaves out the type and size words and is set last to take in the lists: a pass with none is
    // 13 words, 52 bytes, and stores 44.
    w.Set(at + 4, w.Pos() - at - 8);
}

}  // namespace

std::vector<uint8_t> ShaderChunkWrite(const ShaderChunk& chunk) {
    CWriter w;
    w.Put(SHADER_CHUNK_DX9S);
    w.Put(0);
    w.Put(uint32_t(chunk.samplerBlocks.size()));
    w.Put(0);
    w.Put(uint32_t(chunk.shaders.size()));
    w.Put(0);
    w.Put(uint32_t(chunk.techniques.size()));
    w.Put(0);
    // The header is 8 words, so a sampler table starts at byte 32 and the word at 12 holds 20.
    w.Table(12, chunk.samplerBlocks.size(), [&](size_t i, uint32_t entry) {
        const ShaderSamplerBlock& block = chunk.samplerBlocks[i];
        w.Here(entry);
        const uint32_t at = w.Put(block.layer);
        w.Put(uint32_t(block.states.size()));
        w.Put(0);
        w.Words(at + 8, block.states);
    });
    w.Table(20, chunk.shaders.size(), [&](size_t i, uint32_t entry) {
        const ShaderRecord& shader = chunk.shaders[i];
        w.Here(entry);
        const uint32_t at = w.Put(shader.id);
        w.Put(0);
        w.Put(uint32_t(shader.tokens.size()));
        w.Put(0);
        w.Put(uint32_t(shader.registers.size()));
        w.Put(0);
        w.Put(0);
        w.Words(at + 12, shader.tokens);
        w.Words(at + 20, shader.registers);
        // No count is written for the names, just the one for registers, so the two lists run in
        // parallel, as ShaderChunkShader builds them.
        w.Table(at + 24, shader.names.size(),
                [&](size_t n, uint32_t nameEntry) { w.Name(nameEntry, shader.names[n]); });
        w.Set(at + 4, w.Pos() - at - 8);
    });
    w.Table(28, chunk.techniques.size(), [&](size_t i, uint32_t entry) {
        const ShaderTechnique& technique = chunk.techniques[i];
        w.Here(entry);
        const uint32_t at = w.Put(SHADER_RECORD_TECH);
        w.Put(0);
        w.Put(0);
        w.Put(0);
        w.Put(uint32_t(technique.passes.size()));
        w.Put(0);
        w.Put(uint32_t(technique.pixelShaderVersion) | uint32_t(technique.vertexShaderVersion)
                                                           << 16);
        w.Name(at + 8, technique.name);
        w.Table(at + 20, technique.passes.size(), [&](size_t p, uint32_t passEntry) {
            WritePass(w, passEntry, technique.passes[p]);
        });
        // Set after the pass table, so the size covers the nested passes too.
        w.Set(at + 4, w.Pos() - at - 8);
    });
    w.Set(4, w.Pos() - 8);
    return w.m_bytes;
}

void ShaderChunkAdd(CGrMatFileWriter* file, const ShaderChunk& chunk) {
    const std::vector<uint8_t> bytes = ShaderChunkWrite(chunk);
    file->AddChunk(GR_MATCHUNK_DX9S, bytes.data() + 8, uint32_t(bytes.size() - 8));
}

ShaderRecord ShaderChunkShader(bool pixel, std::vector<uint32_t> tokens,
                               std::vector<std::pair<uint32_t, std::string>> constants) {
    ShaderRecord record;
    // Version tokens of ps_2_0 and vs_1_1. No end token is appended; a caller that wants one
    // passes it in tokens.
    record.tokens.push_back(pixel ? 0xFFFF0200 : 0xFFFE0101);
    record.tokens.insert(record.tokens.end(), tokens.begin(), tokens.end());
    for (auto& [reg, name] : constants) {
        record.registers.push_back(reg);
        record.names.push_back(name);
    }
    return record;
}

uint32_t ShaderChunkWord(const std::vector<uint8_t>& bytes, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

uint32_t ShaderChunkFollow(const std::vector<uint8_t>& bytes, uint32_t at) {
    // An offset of 20 at byte 12 leads to 32; a zero offset gives back at itself.
    return at + ShaderChunkWord(bytes, at);
}

void ShaderChunkSetWord(std::vector<uint8_t>* bytes, uint32_t at, uint32_t value) {
    std::memcpy(&(*bytes)[at], &value, 4);
}
