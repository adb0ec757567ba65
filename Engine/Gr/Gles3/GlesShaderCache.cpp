// The shader cache: records by id and content, translated pixel shaders per
// mask pair, vertex keys, fragment keys, the default objects.
#include "Engine/Gr/Gles3/GlesShaderCache.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesFvf.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"
#include "Engine/Gr/Gles3/GlesShaderTss.h"
#include "Engine/Gr/GrFvf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

// Creates, shares and deletes the GL shader objects of the back end. Direct3D 9 records are kept
// by id with a user count, and AddShader and ReleaseShader must be paired. Their translations, the
// generated vertex shaders, the stage fragment shaders and the GLSL texts are made on first
// request and then found by key. Most failures are stored as a default shader, so they are not
// compiled again at every draw. Several entries may thus hold one default name, which is why
// entries are deleted through DeleteShader, which spares the defaults.
extern const char GLES_DEFAULT_FRAGMENT_SHADER[] =
    "#version 300 es\nprecision highp float;\nout vec4 fragColor;\nvoid main () {\n"
    "  fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";
// Uses positions as clip coordinates, without a matrix. The location is fixed in the text, so
// linking needs no binding for it.
extern const char GLES_DEFAULT_VERTEX_SHADER[] =
    "#version 300 es\nprecision highp float;\nlayout(location = 0) in vec3 a_position;\n"
    "void main () {\n  gl_Position = vec4(a_position, 1.0);\n}\n";

namespace {

const GrGlApi& ShaderCacheGl() {
    return GrGlApiGet();
}

constexpr uint32_t kGlesCacheSeed = 844963502;

}  // namespace

// One distinct shader, shared by everyone who added equal content. It lives until its last user
// releases it, and its GL shaders go with it.
struct CGlesShaderCache::Record {
    ShaderRecord data;
    uint32_t hash = 0;
    // Raised by every AddShader that returns this record, lowered by every ReleaseShader.
    uint32_t users = 0;
    // Pairs of constant id and register word, sorted by id.
    std::vector<uint32_t> constants;
    std::map<std::pair<uint32_t, uint32_t>, GLuint> pixelShaders;  // by (flip, projected)
    std::vector<VertexKey> keys;                                   // a vertex shader's keys
};

// The counts are compared before the texGen entries, so the range compared is the same in both
// keys.
bool CGlesShaderCache::VertexKey::operator==(const VertexKey& other) const {
    return lightingWord == other.lightingWord && fvf == other.fvf && shaderId == other.shaderId &&
           texGenCount == other.texGenCount &&
           std::equal(texGen, texGen + texGenCount, other.texGen);
}

// Reads only the fields that operator== compares, so equal keys hash alike. Adding the index makes
// the order of the texGen entries matter.
size_t CGlesShaderCache::VertexKeyHash::operator()(const VertexKey& key) const {
    uint32_t hash = key.fvf ^ key.lightingWord ^ key.shaderId;
    for (uint32_t i = 0; i < key.texGenCount; ++i)
        hash ^= key.texGen[i] * 0x9E3779B1u + i;
    return hash;
}

CGlesShaderCache::CGlesShaderCache() = default;

CGlesShaderCache::~CGlesShaderCache() {
    const GrGlApi& gl = ShaderCacheGl();
    // Without the GL entry points loaded there is nothing to call.
    if (!gl.glDeleteShader)
        return;
    for (auto& record : m_shaderData) {
        if (record)
            for (auto& [masks, shader] : record->pixelShaders)
                DeleteShader(shader);
    }
    for (auto& [key, entry] : m_vertexKeys)
        DeleteShader(entry.shader);
    for (auto& [hash, entry] : m_fragments)
        DeleteShader(entry.shader);
    for (auto& [text, shader] : m_texts)
        DeleteShader(shader);
    // The defaults are deleted once, here at the end, since DeleteShader passed over them in every
    // entry above.
    if (m_defaultProgram)
        gl.glDeleteProgram(m_defaultProgram);
    if (m_defaultFragment)
        gl.glDeleteShader(m_defaultFragment);
    if (m_defaultVertex)
        gl.glDeleteShader(m_defaultVertex);
}

void CGlesShaderCache::DeleteShader(GLuint shader) {
    // A default may be in use by other entries, so the release of one entry must not delete it.
    if (!shader || IsDefault(shader))
        return;
    // Programs of the name go first: GL hands a deleted name out again.
    if (m_shaderDeleted)
        m_shaderDeleted(m_shaderDeletedUser, shader);
    ShaderCacheGl().glDeleteShader(shader);
}

// Remembers a hash of the text, so a shader that fails again and again fills one log line. The
// hash in the line tells failing texts apart.
void CGlesShaderCache::LogOnce(const std::string& text, const char* what, const std::string& log) {
    const uint32_t hash = ByteHash(text.data(), text.size());
    if (!m_logged.insert(hash).second)
        return;
    LogMsg(LOG_ERROR, "GLES: %s %08x failed: %s", what, hash, log.c_str());
}

// Returns a compiled shader or 0; a failed object is deleted here, so callers have nothing to
// clean up.
GLuint CGlesShaderCache::Compile(GLenum type, const std::string& text) {
    const GrGlApi& gl = ShaderCacheGl();
    const GLuint shader = gl.glCreateShader(type);
    if (!shader) {
        LogOnce(text, "creating a shader for text", "no shader object");
        return 0;
    }
    const GLchar* source = text.c_str();
    const GLint length = GLint(text.size());
    gl.glShaderSource(shader, 1, &source, &length);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char log[768] = {};
    gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    LogOnce(text, type == GL_FRAGMENT_SHADER ? "fragment shader" : "vertex shader", log);
    gl.glDeleteShader(shader);
    return 0;
}

// Returns a linked program or 0. With a valid attributeFvf, the attributes get the locations
// GlesFvfAttributeIndex gives for that vertex format.
GLuint CGlesShaderCache::Link(GLuint vertex, GLuint fragment, uint32_t attributeFvf) {
    const GrGlApi& gl = ShaderCacheGl();
    const GLuint program = gl.glCreateProgram();
    if (!program)
        return 0;
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    if (attributeFvf && GlesFvfIsValid(attributeFvf)) {
        struct Named {
            uint32_t bit;
            const char* names[2];
        };
        // Shaders may use either naming scheme, so both names are bound to one location. GL
        // ignores a binding for a name the program does not have.
        static constexpr Named kNamed[] = {{GR_FVF_POSITION, {"a_position", "inPosition"}},
                                           {GR_FVF_NORMAL, {"a_normal", "inNormal"}},
                                           {GR_FVF_DIFFUSE, {"a_diffuse", "inDiffuse"}}};
        for (const Named& named : kNamed)
            if (attributeFvf & named.bit)
                for (const char* name : named.names)
                    gl.glBindAttribLocation(program, GlesFvfAttributeIndex(attributeFvf, named.bit),
                                            name);
        char name[16];
        // The sets occupy consecutive bits: set 2 is GR_FVF_TEXCOORD0 << 2 and binds a_texcoord2
        // and inTexCoord2.
        for (uint32_t set = 0; set < GR_FVF_TEXCOORD_SETS; ++set) {
            const uint32_t bit = GR_FVF_TEXCOORD0 << set;
            if (!(attributeFvf & bit))
                continue;
            const GLuint location = GlesFvfAttributeIndex(attributeFvf, bit);
            std::snprintf(name, sizeof name, "a_texcoord%u", set);
            gl.glBindAttribLocation(program, location, name);
            std::snprintf(name, sizeof name, "inTexCoord%u", set);
            gl.glBindAttribLocation(program, location, name);
        }
    }
    // Bindings take effect at link time, so they must all be made before this call.
    gl.glLinkProgram(program);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok)
        return program;
    char log[768] = {};
    gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
    // There is no source text to identify a program by, so the bytes of the two shader names serve
    // as the key for logging once.
    const uint32_t pair[2] = {vertex, fragment};
    LogOnce(std::string(reinterpret_cast<const char*>(pair), sizeof pair), "program of shaders",
            log);
    gl.glDeleteProgram(program);
    return 0;
}

// Made on first use. If it does not compile, the result is 0 and the next call tries again.
GLuint CGlesShaderCache::DefaultFragmentShader() {
    if (!m_defaultFragment)
        m_defaultFragment = Compile(GL_FRAGMENT_SHADER, GLES_DEFAULT_FRAGMENT_SHADER);
    return m_defaultFragment;
}

GLuint CGlesShaderCache::DefaultVertexShader() {
    if (!m_defaultVertex)
        m_defaultVertex = Compile(GL_VERTEX_SHADER, GLES_DEFAULT_VERTEX_SHADER);
    return m_defaultVertex;
}

GLuint CGlesShaderCache::DefaultProgram() {
    if (!m_defaultProgram) {
        const GLuint vertex = DefaultVertexShader(), fragment = DefaultFragmentShader();
        if (vertex && fragment)
            m_defaultProgram = Link(vertex, fragment);
    }
    return m_defaultProgram;
}

// Null for an id out of range and for a slot freed by ReleaseShader, so callers need one test for
// both.
CGlesShaderCache::Record* CGlesShaderCache::Lookup(uint32_t id) const {
    if (id >= m_shaderData.size() || !m_shaderData[id])
        return nullptr;
    return m_shaderData[id].get();
}

// False for an unknown id, as is IsVertexShader; one being false does not make the other true.
bool CGlesShaderCache::IsPixelShader(uint32_t id) const {
    const Record* record = Lookup(id);
    return record && record->data.IsPixelShader();
}

bool CGlesShaderCache::IsVertexShader(uint32_t id) const {
    const Record* record = Lookup(id);
    return record && !record->data.IsPixelShader();
}

// Equal content shares one record: a second add returns the same id with users at 2, and the
// record goes at the second release.
uint32_t CGlesShaderCache::AddShader(const ShaderRecord& data) {
    const uint32_t hash = Dx9ShaderRecordHash(data);
    for (auto [it, end] = m_byHash.equal_range(hash); it != end; ++it) {
        Record* record = it->second;
        // The hash only narrows the search; different shaders may share it, so kind and content
        // are compared as well.
        if (record->data.IsPixelShader() == data.IsPixelShader() &&
            ShaderDataEqual(record->data, data)) {
            ++record->users;
            return record->data.id;
        }
    }
    auto record = std::make_unique<Record>();
    record->data = data;
    record->hash = hash;
    record->users = 1;
    uint32_t id;
    if (!m_freeIds.empty()) {
        // Freed ids are used again, the latest first, so an id means nothing once its last user
        // has released it.
        id = m_freeIds.back();
        m_freeIds.pop_back();
    } else {
        id = uint32_t(m_shaderData.size());
        m_shaderData.emplace_back();
    }
    // Replaces the id copied from the caller's record; the sharing branch above returns this
    // field.
    record->data.id = id;
    BuildConstantMap(record->data, &record->constants);
    // The raw pointer stays good after the move below, because moving a unique_ptr leaves the
    // record where it is.
    m_byHash.emplace(hash, record.get());
    m_shaderData[id] = std::move(record);
    return id;
}

void CGlesShaderCache::ReleaseShader(uint32_t id) {
    Record* record = Lookup(id);
    if (!record) {
        LogMsg(LOG_ERROR, "GLES: release of shader %u, which is not in use", id);
        return;
    }
    if (--record->users)
        return;
    // These entries are keyed by the id, which is about to be free. Left behind, one would give
    // the old shader to the next record that gets the id.
    for (const VertexKey& key : record->keys) {
        auto it = m_vertexKeys.find(key);
        if (it != m_vertexKeys.end()) {
            DeleteShader(it->second.shader);
            m_vertexKeys.erase(it);
        }
    }
    for (auto& [masks, shader] : record->pixelShaders)
        DeleteShader(shader);
    // Removes this record's entry alone, since other records may be listed under the same hash.
    for (auto [it, end] = m_byHash.equal_range(record->hash); it != end; ++it) {
        if (it->second == record) {
            m_byHash.erase(it);
            break;
        }
    }
    // Comes last, as the loops above still read the record.
    m_shaderData[id].reset();
    m_freeIds.push_back(id);
}

// Built-in names take their ids; other names are the core's named
// constants, registered with their register counts. Sorted by id.
void CGlesShaderCache::BuildConstantMap(const ShaderRecord& record,
                                        std::vector<uint32_t>* map) const {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Stops at the shorter list, so a name without a register word is left out.
    for (size_t k = 0; k < record.names.size() && k < record.registers.size(); ++k) {
        const char* name = record.names[k].c_str();
        uint32_t id = ShaderConstantId(name);
        if (id == SHADER_CONST_USER) {
            const auto getIndex = GlesCallbacks().ConstantGetIndex;
            // The upper half of the register word is the count: 0x00040002 registers the name with
            // 4.
            id += getIndex ? getIndex(name, record.registers[k] >> 16) : 0;
        }
        pairs.emplace_back(id, record.registers[k]);
    }
    // Stable, so that entries with the same id keep the order of the record.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    map->clear();
    for (const auto& [id, word] : pairs)
        map->insert(map->end(), {id, word});
}

namespace {

// The translator's view of a record: names as C strings.
struct GlesCacheSource {
    // The pointers lead into the record's strings, so the record must outlive this object.
    // source.names points at this array, which is why it is set after the last push_back.
    std::vector<const char*> names;
    GlesShaderSource source;
    explicit GlesCacheSource(const ShaderRecord& record) {
        for (const std::string& name : record.names)
            names.push_back(name.c_str());
        source.tokens = record.tokens.data();
        source.tokenCount = record.tokens.size();
        source.namedCount = std::min(names.size(), record.registers.size());
        source.names = names.data();
        source.registerWords = record.registers.data();
    }
};

}  // namespace

// One shader can have several GL versions, because flips and projection are built into the text.
// Each mask pair is translated when first asked for.
GlesShaderRef CGlesShaderCache::GetPixelShader(uint32_t id, uint32_t flipMask,
                                               uint32_t projectedMask) {
    Record* record = Lookup(id);
    if (!record || !record->data.IsPixelShader())
        return {};
    // A new pair starts at 0, meaning not made yet. Writing through the reference stores the
    // result, or the default after a failure, for later calls.
    GLuint& shader = record->pixelShaders[{flipMask, projectedMask}];
    if (!shader) {
        GlesCacheSource source(record->data);
        source.source.flipMask = flipMask;
        source.source.projectedMask = projectedMask;
        const std::string text = GlesTranslateShader(source.source);
        if (!text.empty())
            shader = Compile(GL_FRAGMENT_SHADER, text);
        if (!shader)
            shader = DefaultFragmentShader();
    }
    // The default shader declares no uniforms, so it comes without a constant list.
    if (IsDefault(shader))
        return {shader, nullptr};
    return {shader, &record->constants};
}

// Serves both translated shaders, found by id and vertex format, and generated ones, found by
// lighting word, format and texture generation. An id that names no vertex shader gives an empty
// result, not the default.
GlesShaderRef CGlesShaderCache::GetVertexShader(uint32_t lightingWord, uint32_t fvf,
                                                uint32_t vertexShaderId, uint32_t texGenCount,
                                                const uint32_t* texGens, uint32_t maxGroupIndex) {
    // Zeroed, so a translated shader's key keeps no lighting or texGen data and one entry serves
    // every lighting setup.
    VertexKey key = {};
    key.fvf = fvf;
    key.shaderId = vertexShaderId;
    Record* record = nullptr;
    if (vertexShaderId != GLES_SHADER_GENERATED) {
        record = Lookup(vertexShaderId);
        if (!record || record->data.IsPixelShader())
            return {};
    } else {
        if ((lightingWord >> 6 & 3) == 3) {
            // No haze mode 3 exists: a word made from bad data draws without haze.
            LogMsg(LOG_ERROR, "GLES: lighting word %08x names no haze mode", lightingWord);
            // Corrected before it enters the key, so it shares the entry of the same word without
            // haze.
            lightingWord = (lightingWord & ~0xC0u) | SHADER_HAZE_NONE << 6;
        }
        key.lightingWord = lightingWord;
        key.texGenCount = std::min<uint32_t>(texGenCount, SHADER_TEXGEN_MAX);
        std::copy(texGens, texGens + key.texGenCount, key.texGen);
    }
    auto found = m_vertexKeys.find(key);
    if (found != m_vertexKeys.end())
        return {found->second.shader,
                IsDefault(found->second.shader) ? nullptr : &found->second.constants};

    VertexEntry entry;
    if (record) {
        // Lets ReleaseShader find the entry again. Reached only when the key was not found, so a
        // key is not listed twice.
        record->keys.push_back(key);
        entry.constants = record->constants;
        GlesCacheSource source(record->data);
        source.source.fvf = fvf;
        const std::string text = GlesTranslateShader(source.source);
        if (!text.empty())
            entry.shader = Compile(GL_VERTEX_SHADER, text);
        if (!entry.shader) {
            LogMsg(LOG_ERROR, "Failed to transpile vertex shader %u, using default",
                   vertexShaderId);
            entry.shader = DefaultVertexShader();
        }
    } else {
        // Only this copy is simplified; the key keeps the requested word, so later requests find
        // the reduced shader without repeating the attempts.
        uint32_t word = lightingWord;
        for (;;) {
            if (GlesGenerateVertexShader(m_tokens, entry.constants, word, fvf, key.texGenCount,
                                         key.texGen, maxGroupIndex)) {
                const std::string text = GlesVertexShaderText(m_tokens, entry.constants, fvf);
                if (!text.empty())
                    entry.shader = Compile(GL_VERTEX_SHADER, text);
            }
            if (entry.shader)
                break;
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.");
            // Lowers bits 3 to 5 to zero first, then bits 0 to 2, then drops haze. From 0x12 the
            // steps are 0x0A, 0x02, 0x01, 0x00, so the loop is bound to end.
            if (word & 0x38) {
                word -= 0x8;
            } else if (word & 0x7) {
                word -= 0x1;
            } else if ((word >> 6 & 3) == SHADER_HAZE_NONE) {
                // Nothing is left to reduce. The entry is stored with shader 0, so this key is not
                // tried again, and the caller gets 0 without constants.
                entry.constants.clear();
                break;
            } else {
                word = (word & ~0xC0u) | SHADER_HAZE_NONE << 6;
            }
        }
    }
    // The results are read from the stored entry, because the local one has been moved from.
    auto inserted = m_vertexKeys.emplace(key, std::move(entry)).first;
    return {inserted->second.shader, inserted->second.shader && !IsDefault(inserted->second.shader)
                                         ? &inserted->second.constants
                                         : nullptr};
}

// Finds or generates the fragment shader for a set of stage words and masks. The return value is
// the default shader when generation or compilation fails.
GLuint CGlesShaderCache::GetFragmentShader(uint32_t flipMask, uint32_t projectedMask,
                                           uint32_t diffuseFlags, uint32_t passFlags,
                                           const uint32_t* words, size_t wordCount) {
    const uint32_t keyWords[4] = {flipMask, projectedMask, diffuseFlags, passFlags};
    // Selects the candidates only; the full comparison below decides, so two inputs with the same
    // hash still get separate shaders.
    uint32_t hash = ByteHashContinue(kGlesCacheSeed, words, wordCount * sizeof(uint32_t));
    hash = ByteHashContinue(hash, keyWords, sizeof keyWords);
    for (auto [it, end] = m_fragments.equal_range(hash); it != end; ++it) {
        const FragmentEntry& entry = it->second;
        // The word counts must match before the words are compared, or the comparison could run
        // past the stored ones.
        if (std::equal(keyWords, keyWords + 4, entry.keyWords) && entry.words.size() == wordCount &&
            std::equal(words, words + wordCount, entry.words.begin()))
            return entry.shader;
    }
    FragmentEntry entry;
    std::copy(keyWords, keyWords + 4, entry.keyWords);
    entry.words.assign(words, words + wordCount);
    const std::string text =
        GlesGenerateTssShader(flipMask, projectedMask, diffuseFlags, passFlags, words, wordCount);
    if (!text.empty())
        entry.shader = Compile(GL_FRAGMENT_SHADER, text);
    if (!entry.shader)
        entry.shader = DefaultFragmentShader();
    const GLuint shader = entry.shader;
    m_fragments.emplace(hash, std::move(entry));
    return shader;
}

// Keyed by a type letter plus the text, so the same text can exist for both types. A failure is
// stored as 0 and returned as such; choosing a substitute is left to the caller.
GLuint CGlesShaderCache::GetTextShader(GLenum type, const char* text, size_t chars) {
    std::string key(1, type == GL_FRAGMENT_SHADER ? 'f' : 'v');
    key.append(text, chars);
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return it->second;
    // Drops the type letter again. This has to happen before the key is moved into the table.
    const GLuint shader = Compile(type, key.substr(1));
    m_texts.emplace(std::move(key), shader);
    return shader;
}
