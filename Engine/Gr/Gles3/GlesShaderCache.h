// The GLES back end's shader cache (one per device): compiled GL shader
// objects for the precompiled shaders that materials carry, for the vertex
// shaders the back end generates and for the fragment shaders of texture
// stages, kept for the device's life; and the three fallbacks, the magenta
// default fragment shader, the default vertex shader and their program.
//
// Invariants:
// - A shader record is stored once per content (hash and equality over
//   bytecode, register words and names) under a small id, counted by its
//   users; a released id is handed out again last-freed-first.
// - A translated pixel shader is kept per (flip mask, projected mask): two
//   materials that share a shader but flip different samplers get a text
//   each.
// - A vertex key of a material shader counts only the shader and the
//   vertex format (its lighting word and coordinate words are not part of
//   it); its records die with the shader. Generated vertex shaders and
//   fragment shaders live as long as the cache.
// - What fails to translate or compile never stops a draw: the default
//   shader stands in (a generated vertex shader is first made simpler).
//   The cache never deletes a default object through a record that fell
//   back to it. Every compile and link log is logged once per text.
#pragma once

#include "Engine/Gr/BackEnd/ShaderBinary.h"
#include "Engine/Gr/Window/GrGlApi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

constexpr uint32_t GLES_SHADER_GENERATED = 0xFFFFFFFF;  // vertex shader id: generate one
constexpr uint32_t GLES_SHADER_NONE = 0xFFFFFFFF;       // no such shader id

extern const char GLES_DEFAULT_FRAGMENT_SHADER[];
extern const char GLES_DEFAULT_VERTEX_SHADER[];

// A compiled shader and the constants it reads: pairs of constant id and
// register word (first register | count << 16). Ids below 54 are the
// built-in constants, 54 + n the core's named constant n.
struct GlesShaderRef {
    GLuint shader = 0;
    const std::vector<uint32_t>* constants = nullptr;
};

class CGlesShaderCache {
public:
    CGlesShaderCache();
    ~CGlesShaderCache();
    CGlesShaderCache(const CGlesShaderCache&) = delete;
    CGlesShaderCache& operator=(const CGlesShaderCache&) = delete;

    // Stores a shader (a copy) or counts one more user of an equal one; its
    // id. The record must hold tokens (the chunk reader checks that).
    uint32_t AddShader(const ShaderRecord& record);
    // One user fewer; the last one frees the id (and a vertex shader's
    // keys). Ids that are not in use are ignored with a log line.
    void ReleaseShader(uint32_t id);
    // Whether an id is in use and holds a pixel shader.
    bool IsPixelShader(uint32_t id) const;
    bool IsVertexShader(uint32_t id) const;

    // A stored pixel shader translated with the masks, or the default
    // fragment shader (no constants) when it fails. Null shader for an id
    // that holds no pixel shader.
    GlesShaderRef GetPixelShader(uint32_t id, uint32_t flipMask, uint32_t projectedMask);
    // The vertex shader of a key: a stored vertex shader (vertexShaderId)
    // translated for the format, or one generated for the lighting word,
    // format and coordinate words (GLES_SHADER_GENERATED). A generated
    // shader that does not compile is made again with fewer point lights,
    // fewer directional lights, then no haze; when none compiles the shader
    // is 0 and the caller draws with the default program.
    GlesShaderRef GetVertexShader(uint32_t lightingWord, uint32_t fvf, uint32_t vertexShaderId,
                                  uint32_t texGenCount, const uint32_t* texGens,
                                  uint32_t maxGroupIndex);
    // The fragment shader of texture-stage words (GlesShaderTss.h), or the
    // default fragment shader when the words are bad or do not compile.
    GLuint GetFragmentShader(uint32_t flipMask, uint32_t projectedMask, uint32_t diffuseFlags,
                             uint32_t passFlags, const uint32_t* words, size_t wordCount);
    // A GLSL ES text compiled as it is (materials that carry their own
    // programs), cached by text; 0 when it does not compile.
    GLuint GetTextShader(GLenum type, const char* text, size_t chars);

    // Made at the first request; 0 when the driver refuses them (logged).
    GLuint DefaultFragmentShader();
    GLuint DefaultVertexShader();
    GLuint DefaultProgram();
    bool IsDefault(GLuint shaderOrProgram) const {
        return shaderOrProgram &&
               (shaderOrProgram == m_defaultFragment || shaderOrProgram == m_defaultVertex ||
                shaderOrProgram == m_defaultProgram);
    }

    // Compiles a text: the shader, or 0 with the driver's log logged once
    // per text.
    GLuint Compile(GLenum type, const std::string& text);
    // Links two shaders: the program, or 0 with the log logged once per
    // pair of texts.
    // A vertex format other than 0 first places the attributes a GLSL text
    // declares without a layout by their names (a_position or inPosition,
    // a_normal or inNormal, a_diffuse or inDiffuse, a_texcoordN or
    // inTexCoordN) at the format's locations.
    GLuint Link(GLuint vertex, GLuint fragment, uint32_t attributeFvf = 0);

    // How many stored shaders and keys there are (tests).
    size_t VertexKeyCount() const {
        return m_vertexKeys.size();
    }

    // Called with a shader's name before the cache deletes it (null: none).
    void SetShaderDeletedHook(void (*hook)(void* user, GLuint shader), void* user) {
        m_shaderDeleted = hook;
        m_shaderDeletedUser = user;
    }

private:
    void (*m_shaderDeleted)(void*, GLuint) = nullptr;
    void* m_shaderDeletedUser = nullptr;
    struct Record;
    struct VertexKey {
        uint32_t lightingWord, fvf, shaderId, texGenCount;
        uint32_t texGen[8];
        bool operator==(const VertexKey& other) const;
    };
    struct VertexKeyHash {
        size_t operator()(const VertexKey& key) const;
    };
    struct VertexEntry {
        GLuint shader = 0;
        std::vector<uint32_t> constants;
    };
    struct FragmentEntry {
        uint32_t keyWords[4];
        std::vector<uint32_t> words;
        GLuint shader = 0;
    };

    Record* Lookup(uint32_t id) const;
    void BuildConstantMap(const ShaderRecord& record, std::vector<uint32_t>* map) const;
    void DeleteShader(GLuint shader);
    void LogOnce(const std::string& text, const char* what, const std::string& log);

    std::vector<std::unique_ptr<Record>> m_shaderData;  // by id; null: free
    std::vector<uint32_t> m_freeIds;                    // last freed at the back
    std::unordered_multimap<uint32_t, Record*> m_byHash;
    std::unordered_map<VertexKey, VertexEntry, VertexKeyHash> m_vertexKeys;
    std::unordered_multimap<uint32_t, FragmentEntry> m_fragments;
    std::unordered_map<std::string, GLuint> m_texts;  // GetTextShader: kind and text
    std::unordered_set<uint32_t> m_logged;            // hashes of texts whose log was logged
    std::vector<uint32_t> m_tokens;                   // the generator's buffer
    GLuint m_defaultFragment = 0, m_defaultVertex = 0, m_defaultProgram = 0;
};
