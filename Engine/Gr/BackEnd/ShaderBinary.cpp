/*
 * Checks a DX9S shader chunk and, when the caller wants it, decodes it into sampler blocks,
 * shaders and techniques with their passes. One CReader carries the bounds, a work budget and the
 * first fault through the whole walk; the record readers return false on a fault and
 * ShaderChunkRead turns that into a refusal. Sampler blocks and shaders are read before
 * techniques, because passes are checked against the block count and the kind of each shader. The
 * same walk runs with or without an output, so both modes apply the same checks. The remaining
 * functions work on decoded records: they hash and compare shaders and choose a technique for a
 * quality and a pair of shader versions.
 */
#include "Engine/Gr/BackEnd/ShaderBinary.h"

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"

#include <cstring>

namespace {

// Decoded words allowed per word of chunk: far above any shared record in a
// real chunk, far below what nested tables naming one record could reach.
constexpr uint64_t DECODE_WORDS_PER_CHUNK_WORD = 16;

// Each size reaches to the end of the last word its reader takes: a pass is read up to the word at
// 48, hence 52 bytes. A reader that takes a further word needs a larger size here, since the
// fields are then read without another check.
constexpr uint32_t CHUNK_HEAD_BYTES = 32;
constexpr uint32_t SAMPLER_RECORD_BYTES = 12;
constexpr uint32_t SHADER_RECORD_BYTES = 28;
constexpr uint32_t TECH_RECORD_BYTES = 28;
constexpr uint32_t PASS_RECORD_BYTES = 52;

// Bounds-checked access to one chunk, with positions counted in bytes from its start. Without
// decode the checks and charges are the same, but the output strings and vectors are left
// untouched.
class CReader {
public:
    // The budget grows with the chunk: 4096 bytes give 1024 x 16 + 1024 = 17408 words. The fixed
    // part leaves small chunks some room.
    CReader(const uint8_t* base, uint64_t end, bool decode)
        : m_base(base),
          m_end(end),
          m_decode(decode),
          m_budget(end / 4 * DECODE_WORDS_PER_CHUNK_WORD + 1024) {}

    // Holds a pointer, not a copy: the causes handed in here are string literals, so
    // ShaderChunkRead can pass one on after the reader is gone.
    const char* fault = nullptr;

    // Keeps the first cause, which is the most precise one, and returns false so that a check can
    // fail in a single return statement.
    bool Fail(const char* why) {
        if (!fault)
            fault = why;
        return false;
    }

    // Does no bounds check: the caller must already know that four bytes at this position are
    // inside the chunk. The copy allows a chunk at any memory alignment.
    uint32_t Word(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, m_base + at, 4);
        return v;
    }

    // `bytes` bytes at `at` lie inside the chunk.
    bool Fits(uint64_t at, uint64_t bytes) const {
        // Written as a subtraction because at + bytes could wrap; the first test keeps the
        // subtraction from going below zero. With an end of 100, 8 bytes at 96 fail since only 4
        // remain.
        return at <= m_end && bytes <= m_end - at;
    }

    // The target of the offset word at `at` (relative to that word), when it
    // starts `bytes` bytes inside the chunk and is word aligned.
    bool Target(uint64_t at, uint64_t bytes, uint64_t* target, const char* what) {
        // Offsets are signed and count from the offset word itself: 44 stored at 20 leads to 64,
        // and -8 stored at 40 leads back to 32.
        const int64_t to = int64_t(at) + int32_t(Word(at));
        if (to < 0 || (to & 3) || !Fits(uint64_t(to), bytes))
            return Fail(what);
        *target = uint64_t(to);
        return true;
    }

    // `count` words through the offset word at `at`.
    bool Words(uint64_t at, uint64_t count, std::vector<uint32_t>* out, const char* what) {
        // With a count of zero the offset word is not looked at, so it may hold anything, and the
        // output keeps what it had.
        if (!count)
            return true;
        uint64_t to = 0;
        // The range is checked and charged before the resize below, so a false count cannot cause
        // a huge allocation here.
        if (!Target(at, count * 4, &to, what) || !Spend(count))
            return false;
        if (m_decode) {
            out->resize(count);
            std::memcpy(out->data(), m_base + to, count * 4);
        }
        return true;
    }

    // A zero-terminated name through the offset word at `at`.
    bool Name(uint64_t at, std::string* out, const char* what) {
        // Unlike Target this asks for no alignment, as names may start at any byte.
        const int64_t to = int64_t(at) + int32_t(Word(at));
        if (to < 0 || uint64_t(to) >= m_end)
            return Fail(what);
        const auto* start = reinterpret_cast<const char*>(m_base + to);
        // The search stops at the chunk's end, so a name without a terminator is refused rather
        // than read on into other memory.
        const void* nul = std::memchr(start, 0, m_end - uint64_t(to));
        if (!nul)
            return Fail(what);
        const auto length = uint64_t(static_cast<const char*>(nul) - start);
        // Charged in words, rounded so that the terminator is covered: a name of 7 characters
        // costs 2, an empty one costs 1.
        if (!Spend(length / 4 + 1))
            return false;
        if (m_decode)
            out->assign(start, length);
        return true;
    }

    // Offsets may lead many records to the same bytes, so a small chunk could otherwise expand
    // enormously. The budget is shared by the whole walk, and testing before subtracting keeps it
    // from wrapping.
    bool Spend(uint64_t words) {
        if (words > m_budget)
            return Fail("chunk expands too far");
        m_budget -= words;
        return true;
    }

    bool Decoding() const {
        return m_decode;
    }

private:
    const uint8_t* m_base;
    uint64_t m_end;
    bool m_decode;
    uint64_t m_budget;
};

bool ReadSamplerBlock(CReader& r, uint64_t at, ShaderSamplerBlock* out) {
    if (!r.Fits(at, SAMPLER_RECORD_BYTES))
        return r.Fail("sampler block past the end");
    out->layer = r.Word(at);
    return r.Words(at + 8, r.Word(at + 4), &out->states, "sampler states outside the chunk");
}

// Reads the token count at 8, the bytecode offset at 12, the constant count at 16, and the offsets
// of the register words and the name table at 20 and 24. The last two are ignored when there are
// no constants.
bool ReadShader(CReader& r, uint64_t at, ShaderRecord* out) {
    if (!r.Fits(at, SHADER_RECORD_BYTES))
        return r.Fail("shader record past the end");
    out->id = r.Word(at);
    const uint32_t tokenCount = r.Word(at + 8);
    // At least one token is required because its first word is read below, and again by
    // ShaderChunkRead, to tell the shader's kind.
    if (!tokenCount)
        return r.Fail("shader without bytecode");
    uint64_t code = 0;
    if (!r.Target(at + 12, uint64_t(tokenCount) * 4, &code, "bytecode outside the chunk"))
        return false;
    const uint32_t kind = r.Word(code) >> 16;
    if (kind != SHADER_VERSION_PIXEL && kind != SHADER_VERSION_VERTEX)
        return r.Fail("shader version token of no kind");
    std::vector<uint32_t> tokens;
    if (!r.Words(at + 12, tokenCount, r.Decoding() ? &out->tokens : &tokens,
                 "bytecode outside the chunk"))
        return false;
    const uint32_t constants = r.Word(at + 16);
    std::vector<uint32_t> registers;
    std::vector<uint32_t>& regs = r.Decoding() ? out->registers : registers;
    if (!constants)
        return true;
    uint64_t regAt = 0, namesAt = 0;
    if (!r.Target(at + 20, uint64_t(constants) * 4, &regAt, "register words outside the chunk") ||
        !r.Target(at + 24, uint64_t(constants) * 4, &namesAt, "name table outside the chunk"))
        return false;
    // The words are read from the chunk rather than from regs, which stays empty when only
    // checking. The upper half must not be zero: 0x00030005 passes, 0x00000005 is refused.
    for (uint32_t i = 0; i < constants; ++i)
        if (!(r.Word(regAt + 4 * i) >> 16))
            return r.Fail("register word without a count");
    if (!r.Words(at + 20, constants, &regs, "register words outside the chunk"))
        return false;
    if (r.Decoding())
        out->names.resize(constants);
    std::string scratch;
    // A name's offset counts from its own entry in the table, not from the table's start, so the
    // entry's position is what gets passed.
    for (uint32_t i = 0; i < constants; ++i)
        if (!r.Name(namesAt + 4 * i, r.Decoding() ? &out->names[i] : &scratch,
                    "constant name outside the chunk"))
            return false;
    return true;
}

// The argument kinds holds the upper half of the version token of each shader, by shader index,
// and must be complete before the first pass is read.
bool ReadPass(CReader& r, uint64_t at, uint32_t samplerBlocks, const std::vector<uint32_t>& kinds,
              ShaderPass* out) {
    if (!r.Fits(at, PASS_RECORD_BYTES))
        return r.Fail("pass record past the end");
    if (r.Word(at) != SHADER_RECORD_PASS)
        return r.Fail("pass record without its id");
    // The record itself is charged (13 words) because several pass tables may name the same pass.
    if (!r.Spend(PASS_RECORD_BYTES / 4))
        return false;
    if (!r.Words(at + 12, r.Word(at + 8), &out->renderStates, "render states outside the chunk"))
        return false;
    const uint32_t samplers = r.Word(at + 16);
    if (samplers > SHADER_MAX_STAGES)
        return r.Fail("more samplers than stages");
    std::vector<uint32_t> list;
    if (!r.Words(at + 20, samplers, &list, "sampler list outside the chunk"))
        return false;
    if (samplers) {
        uint64_t listAt = 0;
        // Cannot fail: Words has just accepted the same offset and length. The indices are read
        // from the chunk because list is empty when only checking.
        r.Target(at + 20, samplers * 4, &listAt, "");
        for (uint32_t i = 0; i < samplers; ++i)
            if (r.Word(listAt + 4 * i) >= samplerBlocks)
                return r.Fail("sampler block index past the count");
    }
    out->samplers = std::move(list);
    const auto shaderCount = uint32_t(kinds.size());
    out->pixelShader = r.Word(at + 24);
    // A pixel shader is mandatory. The range test must come first, as it guards the lookup in
    // kinds.
    if (out->pixelShader >= shaderCount || kinds[out->pixelShader] != SHADER_VERSION_PIXEL)
        return r.Fail("pass without a pixel shader");
    out->vertexShader = r.Word(at + 28);
    // An index at or past the shader count is accepted and stored unchanged, meaning a pass
    // without a vertex shader from this chunk. Code that uses vertexShader must compare it with
    // the count before indexing.
    if (out->vertexShader < shaderCount && kinds[out->vertexShader] != SHADER_VERSION_VERTEX)
        return r.Fail("pass's vertex shader is no vertex shader");
    const uint32_t texCoords = r.Word(at + 32);
    if (texCoords > SHADER_MAX_STAGES)
        return r.Fail("more texture coordinates than stages");
    // One count serves both lists, so they have the same length and entry i of each belongs to
    // coordinate set i.
    if (!r.Words(at + 36, texCoords, &out->texGens, "generation words outside the chunk") ||
        !r.Words(at + 40, texCoords, &out->texTransforms, "transform words outside the chunk"))
        return false;
    out->vertexShaderFlags = r.Word(at + 44);
    out->passFlags = r.Word(at + 48);
    return true;
}

bool ReadTechnique(CReader& r, uint64_t at, uint32_t samplerBlocks,
                   const std::vector<uint32_t>& kinds, ShaderTechnique* out) {
    if (!r.Fits(at, TECH_RECORD_BYTES))
        return r.Fail("technique record past the end");
    if (r.Word(at) != SHADER_RECORD_TECH)
        return r.Fail("technique record without its id");
    if (!r.Name(at + 8, &out->name, "technique name outside the chunk"))
        return false;
    const uint32_t passes = r.Word(at + 16);
    uint64_t table = 0;
    // The table offset is checked only when there are passes; with none, the loop below does not
    // run and table stays unused.
    if (passes && !r.Target(at + 20, uint64_t(passes) * 4, &table, "pass table outside the chunk"))
        return false;
    const uint32_t versions = r.Word(at + 24);
    // The lower half is the pixel shader version and the upper half the vertex shader version:
    // 0x03000200 gives 0x0200 and 0x0300.
    out->pixelShaderVersion = uint16_t(versions);
    out->vertexShaderVersion = uint16_t(versions >> 16);
    ShaderPass scratch;
    if (r.Decoding())
        out->passes.resize(passes);
    for (uint32_t i = 0; i < passes; ++i) {
        uint64_t pass = 0;
        if (!r.Target(table + 4 * i, PASS_RECORD_BYTES, &pass, "pass record outside the chunk") ||
            !ReadPass(r, pass, samplerBlocks, kinds, r.Decoding() ? &out->passes[i] : &scratch))
            return false;
    }
    return true;
}

}  // namespace

// A null out only checks the chunk. Otherwise out is cleared at the start and again on refusal, so
// a caller gets either a whole chunk or an empty one, and loses the earlier contents in both
// cases.
bool ShaderChunkRead(const void* chunk, size_t bytes, ShaderChunk* out, const char** reason) {
    ShaderChunk scratch;
    ShaderChunk& result = out ? *out : scratch;
    result = {};
    auto refuse = [&](const char* cause) {
        if (reason)
            *reason = cause;
        result = {};
        return false;
    };
    const auto* base = static_cast<const uint8_t*>(chunk);
    if (!chunk || bytes < CHUNK_HEAD_BYTES)
        return refuse("chunk shorter than its head");
    uint32_t id, size;
    std::memcpy(&id, base, 4);
    std::memcpy(&size, base + 4, 4);
    if (id != SHADER_CHUNK_DX9S)
        return refuse("not a DX9S chunk");
    // The size field leaves out the first 8 bytes, so 24 is the least that covers the head. The
    // sums are 64 bits wide, which keeps a size near 0xFFFFFFFF from wrapping. Data after the
    // chunk is allowed and ignored.
    if (uint64_t(size) + 8 > bytes || size + 8ull < CHUNK_HEAD_BYTES)
        return refuse("chunk size past the data");
    CReader r(base, uint64_t(size) + 8, out != nullptr);
    const uint32_t blockCount = r.Word(8), shaderCount = r.Word(16), techCount = r.Word(24);
    uint64_t blocks = 0, shaders = 0, techs = 0;
    if ((blockCount &&
         !r.Target(12, uint64_t(blockCount) * 4, &blocks, "sampler table outside the chunk")) ||
        (shaderCount &&
         !r.Target(20, uint64_t(shaderCount) * 4, &shaders, "shader table outside the chunk")) ||
        (techCount &&
         !r.Target(28, uint64_t(techCount) * 4, &techs, "technique table outside the chunk")))
        return refuse(r.fault);
    // Sizing waits until the tables are known to fit, which ties each count to the chunk's real
    // length: 1000 entries need 4000 bytes of table. The vectors keep this size, so the element
    // pointers passed below stay valid.
    if (out) {
        result.samplerBlocks.resize(blockCount);
        result.shaders.resize(shaderCount);
        result.techniques.resize(techCount);
    }
    ShaderSamplerBlock block;
    for (uint32_t i = 0; i < blockCount; ++i) {
        uint64_t at = 0;
        if (!r.Target(blocks + 4 * i, SAMPLER_RECORD_BYTES, &at,
                      "sampler block outside the chunk") ||
            !ReadSamplerBlock(r, at, out ? &result.samplerBlocks[i] : &block))
            return refuse(r.fault);
    }
    std::vector<uint32_t> kinds(shaderCount);
    ShaderRecord record;
    for (uint32_t i = 0; i < shaderCount; ++i) {
        uint64_t at = 0;
        ShaderRecord* into = out ? &result.shaders[i] : &record;
        if (!r.Target(shaders + 4 * i, SHADER_RECORD_BYTES, &at,
                      "shader record outside the chunk") ||
            !ReadShader(r, at, into))
            return refuse(r.fault);
        uint64_t code = 0;
        // Cannot fail after ReadShader, which accepted this offset with at least one token.
        r.Target(at + 12, 4, &code, "");
        kinds[i] = r.Word(code) >> 16;
    }
    ShaderTechnique technique;
    for (uint32_t i = 0; i < techCount; ++i) {
        uint64_t at = 0;
        if (!r.Target(techs + 4 * i, TECH_RECORD_BYTES, &at,
                      "technique record outside the chunk") ||
            !ReadTechnique(r, at, blockCount, kinds, out ? &result.techniques[i] : &technique))
            return refuse(r.fault);
        technique = {};
    }
    return true;
}

// The id is left out, so records with the same data but different ids share a hash. Hashing the
// terminators keeps name boundaries apart: "ab", "c" and "a", "bc" feed different bytes.
uint32_t Dx9ShaderRecordHash(const ShaderRecord& record) {
    uint32_t hash = ByteHashContinue(HASH_SEED, record.tokens.data(), record.tokens.size() * 4);
    hash = ByteHashContinue(hash, record.registers.data(), record.registers.size() * 4);
    for (const std::string& name : record.names)
        hash = ByteHashContinue(hash, name.c_str(), name.size() + 1);
    return hash;
}

// Compares exactly the fields that Dx9ShaderRecordHash covers, so equal records have equal hashes,
// while an equal hash still needs this test.
bool ShaderDataEqual(const ShaderRecord& a, const ShaderRecord& b) {
    return a.tokens == b.tokens && a.registers == b.registers && a.names == b.names;
}

// Takes the first technique, in chunk order, that both shader versions allow and whose first
// letter suits the quality. With high, medium, low all allowed and quality 2, the first is passed
// over and index 1 is returned. Order matters: a low technique placed first wins at any quality
// above 0.
int32_t ShaderTechniqueChoose(const ShaderChunk& chunk, uint32_t quality,
                              uint16_t pixelShaderVersion, uint16_t vertexShaderVersion,
                              bool* unknownName) {
    *unknownName = false;
    if (!quality)
        return -1;
    int32_t fallback = -1;
    for (size_t i = 0; i < chunk.techniques.size(); ++i) {
        const ShaderTechnique& technique = chunk.techniques[i];
        if (technique.pixelShaderVersion > pixelShaderVersion ||
            technique.vertexShaderVersion > vertexShaderVersion)
            continue;
        // Remembers the last allowed technique, so a chunk holding just a high one still yields it
        // at quality 1. The result is -1 when no technique is allowed.
        fallback = int32_t(i);
        const char letter = technique.name.empty() ? '\0' : technique.name[0];
        switch (letter) {
            case 'h':
                if (quality >= 3)
                    return fallback;
                break;
            case 'm':
                if (quality >= 2)
                    return fallback;
                break;
            case 'l':
                return fallback;  // quality is at least 1 here
            // An empty name or another first letter, an uppercase one included, is taken at once
            // whatever the quality, and the flag tells the caller.
            default:
                *unknownName = true;
                return fallback;
        }
    }
    return fallback;
}
