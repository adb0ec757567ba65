// Owns the translation of one shader's tokens to GLSL ES 3.00 text.
//
// Invariants:
// - A translation either produces the whole text or fails with one log
//   line; a failure never leaves partial text for the caller.
// - No token is read at or past the token count, and every register number
//   is checked against its register file before it names or indexes
//   anything.
// - Operand and expression texts are owned strings: nothing is cut.
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlesFvf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

namespace {

// Register types (bits 28-30 and 11-12 of a register token).
enum : uint32_t {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_TEXTURE = 3,  // the address register in vertex shaders
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
    // Vertex shaders of model 3.0 use this type for their outputs. A declaration then names the
    // register by its usage; without one, RegisterName calls it v_texcoordN.
    REG_CONSTINT = 7,
    REG_COLOROUT = 8,
    REG_DEPTHOUT = 9,
    REG_SAMPLER = 10,
    REG_CONST2 = 11,
    REG_CONST3 = 12,
    REG_CONST4 = 13,
    REG_CONSTBOOL = 14,
    REG_LOOP = 15,
    REG_TEMPHALF = 16,
    REG_MISC = 17,
    REG_LABEL = 18,
    REG_PREDICATE = 19,
};

// Sizes m_inputNames and m_outputNames. RegisterName and Declaration check a number against it
// before they index those arrays or shift m_sampledTextures by it.
constexpr unsigned MAX_IO_REGISTERS = 16;
// Matches the three loop variables "ijk" that rep picks by depth; a greater limit needs more
// letters there.
constexpr unsigned MAX_LOOP_DEPTH = 3;

// The text put around a register name. Source adds the swizzle after the suffix, so a modifier
// applies to the whole register: modifier 4 on r1 gives "((r1 - 0.5) * 2.0).xyzw".
struct SourceMod {
    const char* prefix;
    const char* suffix;
};
// Indexed by bits 24-27 of a source token, so the order of the entries is part of the token
// format. Source rejects numbers past the end.
constexpr SourceMod s_modMap[] = {
    {"", ""},
    {"-", ""},
    {"(", " - 0.5)"},
    {"-(", " - 0.5)"},
    {"((", " - 0.5) * 2.0)"},
    {"-((", " - 0.5) * 2.0)"},
    {"1.0 - ", ""},
    {"2.0 * ", ""},
    {"-2.0 * ", ""},
    {"", ""},
    {"", ""},
    {"abs(", ")"},
    {"-abs(", ")"},
    {"!", ""},
};

// Indexed by the usage number of a declaration. The leading underscore lets Declaration put "a" in
// front for a vertex attribute or "v" for a varying, so usage 5 with index 1 becomes a_texcoord1
// or v_texcoord1.
constexpr const char* s_usageNames[] = {
    "_position", "_blendweight", "_blendindices", "_normal", "_psize", "_texcoord", "_tangent",
    "_binormal", "_tessfactor",  "_positiont",    "_color",  "_fog",   "_depth",    "_sample",
};
enum : uint32_t {
    USAGE_POSITION = 0,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_COLOR = 10,
};

enum : uint32_t {
    TEX_NONE = 0,
    TEX_1D = 1,
    TEX_2D = 2,
    TEX_CUBE = 3,
    TEX_VOLUME = 4,
};

}  // namespace

// Under std140 the order of the members fixes their byte offsets: textureFactor 0, fogColor 16,
// samplerBiases 32, bumpEnvMat 64, discardSettings 192, 208 bytes in all. Code that fills the
// buffer must keep to the same layout, and Sample, texbem and the epilogue use the members by
// name.
extern const char GLES_FRAGMENT_BLOCK[] =
    "layout (std140) uniform GlFragmentRenderState {\n"
    "    vec4  textureFactor;\n"
    "    vec4  fogColor;\n"
    "    vec4  samplerBiases[2];\n"
    "    vec4  bumpEnvMat[8];\n"
    "    vec4  discardSettings;\n"
    "} gr_fragmentRenderState;\n"
    "uniform highp sampler2DShadow s_fragmentDepth;\n";

extern const char GLES_FRAGMENT_EPILOGUE[] =
    "    // Handle alpha testing\n"
    "    if (gr_fragmentRenderState.discardSettings.x != 0.0) {\n"
    "       if (gr_fragmentRenderState.discardSettings.x > 1.5\n"
    "               ? fragColor.a > gr_fragmentRenderState.discardSettings.y\n"
    "               : fragColor.a < gr_fragmentRenderState.discardSettings.y) {\n"
    "            discard;\n"
    "       }\n"
    "    }\n"
    "    // Handle fragment depth testing\n"
    "    if (gr_fragmentRenderState.discardSettings.z != 0.0) {\n"
    "        vec2 depthUV = gl_FragCoord.xy / vec2(textureSize(s_fragmentDepth, 0));"
    "        float fragmentCompare = texture(s_fragmentDepth, vec3(depthUV, gl_FragCoord.z));\n"
    "        if (fragmentCompare == 0.0) {\n"
    "            discard;\n"
    "        }\n"
    "    }\n"
    "    // Handle fog shading\n"
    "    if (gr_fragmentRenderState.fogColor.r >= 0.0) {\n"
    "       fragColor.rgb = mix(gr_fragmentRenderState.fogColor.rgb, fragColor.rgb, "
    "clamp(v_fog.x, 0.0, 1.0));\n"
    "    }\n";

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass measures, the second writes into a string of that size, so no text
// is cut. An encoding error or an empty result gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The type is split in the token: its low three bits sit in bits 28-30, its high two in bits
// 11-12. For 0xA0E40800 the parts are 2 and 8, which make 10, a sampler.
uint32_t RegType(uint32_t token) {
    return (token >> 28 & 7) | (token >> 8 & 0x18);
}
uint32_t RegNum(uint32_t token) {
    return token & 0x7FF;
}

// Keeps an operand text up to its swizzle's "." and n letters; an indexed
// array element ("]" after the last ".") and a text without swizzle stay.
std::string Cut(const std::string& text, unsigned n) {
    // For "name[int(a0.x) + 3]" the last dot belongs to the index and a bracket follows it, so the
    // text stays whole. Cutting there would destroy the index.
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || text.find(']', dot) != std::string::npos)
        return text;
    // A "." inside a number ("0.5)") is no swizzle.
    for (size_t k = dot + 1; k < text.size(); ++k)
        if (!std::strchr("xyzw", text[k]))
            return text;
    // With n = 3, "r1.xyzw" becomes "r1.xyz" and "a_color.zyxw.xyzw" becomes "a_color.zyxw.xyz"; a
    // swizzle that is already shorter is kept.
    return text.substr(0, std::min(text.size(), dot + 1 + n));
}

// Thrown from any depth of the translation and caught in GlesTranslateShader, so the methods
// between need no error returns and the half-built text dies with the translator.
struct Failure {
    std::string reason;
};

// Makes one pass over the tokens. Each instruction appends statements to m_body, while the
// registers it names add their declarations to the other strings as a side effect; Run joins the
// strings at the end. The position and the collected names are not reset, so an object serves one
// translation.
class CTranslator {
public:
    explicit CTranslator(const GlesShaderSource& source) : m_src(source) {}
    std::string Run();

private:
    // Run, Instruction and Declaration take their tokens through here, so a stream that stops
    // short fails instead of being read past its end.
    uint32_t Next() {
        if (m_pos >= m_src.tokenCount)
            throw Failure{"the stream ends inside an instruction"};
        return m_src.tokens[m_pos++];
    }
    bool Model(unsigned major, unsigned minor) const {
        return m_version >= (major << 8 | minor);
    }

    void Line(const std::string& text);
    void DeclareVarying(const std::string& name, int location = -1);
    std::string ConstantName(uint32_t reg, bool relative);
    std::string RegisterName(uint32_t token);
    std::string Source(uint32_t token);
    std::string Destination(uint32_t token, std::string* mask);
    void Assign(uint32_t dst, const std::string& expression, bool replicated);
    std::string Matrix(uint32_t token, const std::string& operand, unsigned rows, unsigned length);
    std::string Sample(uint32_t sampler, const std::string& coordinates, uint32_t control,
                       const std::string& offset);
    unsigned SamplerCoords(uint32_t sampler) const;
    void Declaration();
    void Instruction(uint32_t instruction);

    // A reference, not a copy: the source and the arrays it points to must outlive the translator.
    const GlesShaderSource& m_src;
    size_t m_pos = 0;
    uint32_t m_version = 0;  // major << 8 | minor
    bool m_fragment = false;
    // Indentation in steps of four spaces; it starts at 1 because the body stands inside main.
    int m_level = 1;
    unsigned m_loopDepth = 0;
    std::vector<char> m_blocks;  // 'i' if, 'e' if after its else, 'r' rep
    // Bit n is set once a pixel shader below model 1.4 has loaded texture register n. From then on
    // the register means the loaded value, the local sN, and no longer the incoming v_texcoordN.
    uint32_t m_sampledTextures = 0;
    // Tells Run whether a vertex shader still needs a value written to v_fog.
    bool m_wroteFog = false;
    // Filled by declarations, or with a default name at the first use; empty means not named yet.
    // An attribute's name may carry a swizzle that puts its components in order.
    std::string m_inputNames[MAX_IO_REGISTERS];
    std::string m_outputNames[MAX_IO_REGISTERS];
    // Ordered by sampler number, so the uniforms come out in a steady order. A sampler that is
    // used without a declaration is entered as 2-D.
    std::map<uint32_t, uint32_t> m_samplerTypes;
    std::unordered_set<std::string> m_names;      // varyings, temporaries, outputs
    // Kept apart from m_names. A def or defb enters its name here, and a later use then finds it
    // and adds no uniform of the same name.
    std::unordered_set<std::string> m_constants;  // constants and uniforms
    // Each string is one section of the finished text. They are separate because a register's need
    // for a declaration shows up only while the body is being written.
    std::string m_defs, m_uniforms, m_samplers, m_io, m_temps, m_body;
};

void CTranslator::Line(const std::string& text) {
    m_body.append(size_t(m_level) * 4, ' ');
    m_body += text;
    m_body += '\n';
}

// Declares a varying or an attribute once, by the prefix of its name. Names that begin with "gl_"
// are built in and get no text, but are still recorded.
void CTranslator::DeclareVarying(const std::string& fullName, int location) {
    std::string name = fullName;
    const size_t dot = name.find('.');
    if (dot != std::string::npos && name.find(']', dot) == std::string::npos)
        name.resize(dot);
    // The first call for a name decides its location. Declarations must therefore come before the
    // code that reads the register, since RegisterName calls this without a location.
    if (!m_names.insert(name).second)
        return;
    const std::string layout = location >= 0 ? Format("layout(location = %d) ", location) : "";
    if (name.starts_with("v_")) {
        m_io += layout + (m_fragment ? "in" : "out") + " vec4 " + name + ";\n";
    } else if (name == "a_position") {
        // Position is the one attribute with three components, which is why RegisterName widens
        // each read of it to a vec4.
        m_io += layout + "in vec3 " + name + ";\n";
    } else if (!name.starts_with("gl_")) {
        m_io += layout + "in vec4 " + name + ";\n";
    }
}

// Looks for the register in the named ranges first. With first 53 and count 201, register 56
// becomes element 3 of that name's array. Names win over def literals, so a literal placed inside
// a named range would be written out but not read; the generator must keep the two apart.
std::string CTranslator::ConstantName(uint32_t reg, bool relative) {
    for (size_t k = 0; k < m_src.namedCount; ++k) {
        const uint32_t first = m_src.registerWords[k] & 0xFFFF;
        const uint32_t count = m_src.registerWords[k] >> 16;
        if (reg < first || reg - first >= count || !m_src.names[k])
            continue;
        const std::string name = m_src.names[k];
        // The uniform is declared with its whole count at the first use, whichever element is
        // read, and an unused constant gets no declaration.
        if (m_constants.insert(name).second)
            m_uniforms += count == 1 ? Format("uniform vec4 %s;\n", name.c_str())
                                     : Format("uniform vec4 %s[%u];\n", name.c_str(), count);
        if (relative)
            return Format("%s[int(a0.x) + %u]", name.c_str(), reg - first);
        return count == 1 ? name : Format("%s[%u]", name.c_str(), reg - first);
    }
    if (relative)
        return Format("c[int(a0.x) + %u]", reg);
    // The four-digit form must match the one that def writes, because the name is all that links a
    // literal to its reads.
    return Format("c_%04u", reg);
}

// Gives the GLSL name of a register for reads and writes alike, and declares what the name needs.
// The result depends on the shader kind, the model and what was translated before, so it must be
// asked at the point of use and not kept for later.
std::string CTranslator::RegisterName(uint32_t token) {
    const uint32_t type = RegType(token);
    const uint32_t n = RegNum(token);
    const auto io = [&] {
        if (n >= MAX_IO_REGISTERS)
            throw Failure{Format("register %u of type %u is beyond its file", n, type)};
    };
    switch (type) {
        case REG_TEMP:
            // Pixel shaders below model 2.0 have no colour output register: what r0 holds at the
            // end is the colour. Naming it fragColor makes each write to it go to the output.
            if (m_fragment && m_version < 0x200 && n == 0)
                return "fragColor";
            return Format("r%u", n);
        case REG_INPUT:
            io();
            if (m_fragment) {
                // An undeclared colour input takes the name that a vertex shader gives its output
                // of the same number under REG_ATTROUT, so the two stages link by name.
                if (m_inputNames[n].empty())
                    m_inputNames[n] = Format("v_output%u", n);
            } else if (m_inputNames[n].empty()) {
                m_inputNames[n] = Format("a_texcoord%u", n);
            }
            DeclareVarying(m_inputNames[n]);
            if (m_inputNames[n] == "a_position")
                return "vec4(a_position, 1.0)";
            return m_inputNames[n];
        case REG_CONST:
        case REG_CONST2:
        case REG_CONST3:
        case REG_CONST4:
            if (n + (type - (type == REG_CONST ? REG_CONST : REG_CONST2 - 1)) * 2048 > 8191)
                throw Failure{Format("constant register %u is beyond its file", n)};
            // The further constant types continue the first file in steps of 2048: register 2 of
            // REG_CONST2 is constant 2050, and register 2 of REG_CONST3 is 4098.
            return ConstantName(type == REG_CONST ? n : n + (type - REG_CONST2 + 1) * 2048, false);
        case REG_TEXTURE:
            if (!m_fragment) {
                if (n != 0)
                    throw Failure{Format("address register a%u does not exist", n)};
                // Declared here and entered in m_names, so that Assign finds the name taken and
                // does not declare the local again.
                if (m_names.insert("a0").second)
                    m_temps += "    vec4 a0 = vec4(0.0);\n";
                return "a0";
            }
            io();
            // Before a load the register is the interpolated coordinate; after it, the loaded
            // value. Both may occur in one shader.
            if (m_sampledTextures >> n & 1)
                return Format("s%u", n);
            DeclareVarying(Format("v_texcoord%u", n));
            return Format("v_texcoord%u", n);
        case REG_RASTOUT: {
            static const char* const names[] = {"gl_Position", "v_fog", "gl_PointSize"};
            if (n > 2)
                throw Failure{Format("rasterizer output %u does not exist", n)};
            DeclareVarying(names[n]);
            return names[n];
        }
        case REG_ATTROUT:
            io();
            if (m_fragment)
                throw Failure{"a pixel shader writes a vertex output"};
            DeclareVarying(Format("v_output%u", n));
            return Format("v_output%u", n);
        case REG_TEXCRDOUT:
            io();
            if (m_fragment)
                throw Failure{"a pixel shader writes a vertex output"};
            // Without a declaration the outputs are texture coordinates, named as the pixel
            // shader's texture registers are, so that both stages agree.
            if (m_outputNames[n].empty())
                m_outputNames[n] = Format("v_texcoord%u", n);
            DeclareVarying(m_outputNames[n]);
            return m_outputNames[n];
        case REG_CONSTINT:
            if (n >= 2048)
                throw Failure{Format("integer constant %u is beyond its file", n)};
            return Format("i%u", n);
        case REG_COLOROUT:
            if (n >= 4)
                throw Failure{Format("colour output %u does not exist", n)};
            return n == 0 ? std::string("fragColor") : Format("oC%u", n);
        case REG_DEPTHOUT:
            if (n != 0)
                throw Failure{"only one depth output exists"};
            return "gl_FragDepth";
        case REG_SAMPLER:
            io();
            if (!m_samplerTypes.count(n))
                m_samplerTypes[n] = TEX_2D;
            return Format("s_tex%u", n);
        case REG_CONSTBOOL:
            if (n >= 2048)
                throw Failure{Format("boolean constant %u is beyond its file", n)};
            // The insertion fails when defb has already defined the register, and the local value
            // is then used without a uniform.
            if (m_constants.insert(Format("b%u", n)).second)
                m_uniforms += Format("uniform bool b%u;\n", n);
            return Format("b%u", n);
        case REG_LOOP:
            return "aL";
        case REG_MISC:
            if (n == 0)
                return "gl_FragCoord";
            // Widened to a vec4 so that the swizzle Source appends is valid on it; a positive
            // value stands for the front face.
            if (n == 1)
                return "vec4(gl_FrontFacing ? 1.0 : -1.0)";
            throw Failure{Format("miscellaneous register %u does not exist", n)};
        case REG_PREDICATE:
            return Format("p%u", n);
        default:
            throw Failure{Format("register type %u has no GLSL form", type)};
    }
}

// Builds an operand in the order prefix, register, suffix, swizzle. Callers rely on the last dot
// starting the swizzle: Cut shortens it there, and other callers drop it there to pick a component
// of their own.
std::string CTranslator::Source(uint32_t token) {
    if (!(token & 0x80000000u))
        throw Failure{"a source token lacks its parameter bit"};
    const uint32_t modifier = token >> 24 & 0xF;
    if (modifier >= std::size(s_modMap))
        throw Failure{Format("source modifier %u does not exist", modifier)};
    const SourceMod& mod = s_modMap[modifier];
    const uint32_t type = RegType(token);
    // An indexed constant is returned without a swizzle, so its text ends in the bracket, or in
    // the modifier's suffix after it. Matrix looks for that bracket to add its row.
    if (token & 0x2000) {
        if (type != REG_CONST)
            throw Failure{"relative addressing of a register other than a constant"};
        return mod.prefix + ConstantName(RegNum(token), true) + mod.suffix;
    }
    std::string text = mod.prefix + RegisterName(token) + mod.suffix;
    const uint32_t swizzle = token >> 16 & 0xFF;
    // A sampler is an opaque type that takes no component selection, so the identity swizzle 0xE4
    // must not be written out.
    if (type == REG_SAMPLER && swizzle == 0xE4)
        return text;
    text += '.';
    // Two bits choose each component, lowest first: 0xE4 gives xyzw, 0x00 gives xxxx and 0x1B
    // gives wzyx.
    for (unsigned k = 0; k < 4; ++k)
        text += "xyzw"[swizzle >> (2 * k) & 3];
    return text;
}

// Returns the name and hands back the write mask apart from it, because Assign needs the mask on
// both sides of the assignment. A mask of zero bits gives an empty text, which writes the register
// whole.
std::string CTranslator::Destination(uint32_t token, std::string* mask) {
    if (!(token & 0x80000000u))
        throw Failure{"a destination token lacks its parameter bit"};
    if (token & 0x2000)
        throw Failure{"a relatively addressed destination"};
    mask->clear();
    const uint32_t writeMask = token >> 16 & 0xF;
    if (writeMask) {
        *mask = ".";
        for (unsigned k = 0; k < 4; ++k)
            if (writeMask >> k & 1)
                *mask += "xyzw"[k];
    }
    return RegisterName(token);
}

// Writes dst = expression with the instruction's saturate and shift.
void CTranslator::Assign(uint32_t dst, const std::string& expression, bool replicated) {
    std::string mask;
    const std::string name = Destination(dst, &mask);
    const uint32_t shift = dst >> 24 & 0xF;
    // The shift comes first, then the clamp: with a shift the clamp follows
    // the shift's own line.
    const bool clampLast = (dst >> 20 & 1) && shift != 0;
    const bool saturate = (dst >> 20 & 1) && shift == 0;
    // The shift is a signed four-bit number: 1 to 5 multiply by 2 to 32, while 15 to 11 stand for
    // -1 to -5 and divide by 2 to 32. For a result of 1.6 with shift 15 and saturate, halving
    // first gives 0.8; clamping first would give 0.5.
    static const char* const factors[16] = {
        nullptr, "2.0",   "4.0",   "8.0",      "16.0",     "32.0",    nullptr,   nullptr,
        nullptr, nullptr, nullptr, "1.0/32.0", "1.0/16.0", "1.0/8.0", "1.0/4.0", "1.0/2.0"};
    if (shift != 0 && !factors[shift])
        throw Failure{Format("result shift %u does not exist", shift)};
    if (name == "v_fog")
        m_wroteFog = true;
    std::string alias = name;
    const size_t dot = name.find('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    // Uniforms cannot be written in GLSL, so the write goes to a local copy. Brackets are not
    // allowed in an identifier: u_x[3] becomes alias_u_x_3_.
    if (base.starts_with("u_")) {
        alias = "alias_" + base;
        for (char& c : alias)
            if (c == '[' || c == ']')
                c = '_';
        if (m_names.insert(alias).second)
            m_temps += "    vec4 " + alias + " = " + base + ";\n";
    } else if (!base.starts_with("v_") && !base.starts_with("gl_") && base != "fragColor" &&
               m_names.insert(base).second) {
        // The local starts at zero, so a register that is written in parts, or in just one branch,
        // has a defined value in the rest.
        m_temps += "    vec4 " + base + " = vec4(0.0);\n";
    }
    if (base == "gl_FragDepth" || base == "gl_PointSize") {
        // Scalar outputs take the first written component.
        Line(alias + " = " + (saturate ? "clamp(" : "") + "(" + expression + ").x" +
             (saturate ? ", 0.0, 1.0)" : "") + ";");
        return;
    }
    // When each source repeats a single component, the components of a componentwise expression
    // are equal, so a write to .w alone may read .x.
    const std::string readMask =
        replicated && mask.size() == 2 && mask != ".x" ? std::string(".x") : mask;
    // The expression stands in brackets because the mask after it must select from the whole
    // result and not from its last operand. Masking both sides alike keeps each component in its
    // place.
    Line(alias + mask + " = " + (saturate ? "clamp(" : "") + "(" + expression + ")" + readMask +
         (saturate ? ", 0.0, 1.0)" : "") + ";");
    if (shift)
        Line(alias + mask + " = " + alias + mask + " * " + factors[shift] + ";");
    if (clampLast)
        Line(alias + mask + " = clamp(" + alias + mask + ", 0.0, 1.0);");
}

// The matrix of m4x4 and its kin: a relatively addressed operand indexes
// its array further, any other takes the registers after its own.
std::string CTranslator::Matrix(uint32_t token, const std::string& operand, unsigned rows,
                                unsigned length) {
    std::string text =
        rows == length ? Format("mat%u(\n    ", rows) : Format("mat%ux%u(\n    ", rows, length);
    const size_t bracket = operand.rfind(']');
    const bool relative = token & 0x2000;
    // The rows are reached by adding k to the token itself. Past 0x7FF the sum would carry into
    // bit 11, which belongs to the register type, and would name a different kind of register.
    if (!relative && RegNum(token) + rows - 1 > 0x7FF)
        throw Failure{"a matrix runs past its register file"};
    for (unsigned k = 0; k < rows; ++k) {
        if (k)
            text += ",\n    ";
        // The row goes inside the existing index: for k = 2, "name[int(a0.x) + 3]" turns into
        // "name[int(a0.x) + 3 + 2]".
        if (relative && bracket != std::string::npos)
            text += Format("vec%u(%s + %u%s)", length, operand.substr(0, bracket).c_str(), k,
                           operand.substr(bracket).c_str());
        else
            text += Format("vec%u(%s)", length, Cut(Source(token + k), length).c_str());
    }
    return text + "\n)";
}

// The number of coordinates a lookup takes: one for 1-D, two for 2-D, three for cube and volume
// textures. An unknown sampler counts as 2-D, as it does in Sample.
unsigned CTranslator::SamplerCoords(uint32_t sampler) const {
    const auto it = m_samplerTypes.find(sampler);
    const uint32_t type = it == m_samplerTypes.end() ? TEX_2D : it->second;
    return type == TEX_1D ? 1 : type == TEX_2D ? 2 : 3;
}

// Builds one texture lookup. The steps nest, so their order counts: the division by w works on the
// plain coordinates, the flip on the divided ones, and the caller's offset is added last,
// unflipped.
std::string CTranslator::Sample(uint32_t sampler, const std::string& coordinates, uint32_t control,
                                const std::string& offset) {
    const std::string name = Format("s_tex%u", sampler);
    if (!m_samplerTypes.count(sampler))
        m_samplerTypes[sampler] = TEX_2D;
    std::string coords = coordinates;
    // Bit 0 of the control asks for projection in the instruction itself. Pixel shaders below 1.4
    // have it set from outside, per sampler, through the projected mask. The divisor is the same
    // register's w: "r0.xy / r0.w".
    if ((control & 1) ||
        (m_fragment && m_version < 0x104 && (m_src.projectedMask >> sampler & 1))) {
        const size_t dot = coordinates.rfind('.');
        const std::string reg = dot == std::string::npos ? coordinates : coordinates.substr(0, dot);
        coords = Format("%s / %s.w", coords.c_str(), reg.c_str());
    }
    if (SamplerCoords(sampler) == 1)
        coords = "vec2(" + coords + ", 0.5)";  // 1-D textures are 2-D in ES
    // Mirrors y and moves the point by half a texel on each axis. On a 4x4 texture (0.25, 0.25)
    // becomes (0.125, 0.875): x loses 0.125, and y is 0.75 plus 0.125.
    if (m_src.flipMask >> sampler & 1)
        coords = Format("vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0)))",
                        coords.c_str(), coords.c_str(), name.c_str());
    std::string bias;
    // The biases are packed four to a vector: sampler 5 reads samplerBiases[1].y.
    if (control & 2)
        bias = Format(", gr_fragmentRenderState.samplerBiases[%u].%c", sampler / 4,
                      "xyzw"[sampler % 4]);
    return "texture(" + name + ", " + coords + offset + bias + ")";
}

// Writes no statement. It records what a register is called, or which kind a sampler has, for the
// instructions that follow; the two tokens are the usage and the register.
void CTranslator::Declaration() {
    const uint32_t usageToken = Next();
    const uint32_t reg = Next();
    if (m_version >= 0x400)
        throw Failure{"shader model 4 has no translation"};
    const uint32_t textureType = usageToken >> 27 & 0xF;
    const uint32_t usage = usageToken & 0x1F;
    const uint32_t usageIndex = usageToken >> 16 & 0xF;
    const uint32_t type = RegType(reg);
    const uint32_t n = RegNum(reg);
    // A sampler declaration says nothing about usage, so it must be settled before the usage bits
    // are looked at.
    if (textureType != TEX_NONE || type == REG_SAMPLER) {
        if (type != REG_SAMPLER || n >= MAX_IO_REGISTERS)
            throw Failure{"a sampler declaration of a register other than a sampler"};
        if (textureType < TEX_1D || textureType > TEX_VOLUME)
            throw Failure{Format("sampler type %u does not exist", textureType)};
        m_samplerTypes[n] = textureType;
        return;  // printed with the others at the end
    }
    if (usage >= std::size(s_usageNames))
        throw Failure{Format("declaration usage %u does not exist", usage)};
    if (n >= MAX_IO_REGISTERS && type != REG_MISC)
        throw Failure{Format("declaration of register %u beyond its file", n)};
    if (m_fragment) {
        if (type == REG_INPUT) {
            // Model 3.0 inputs are named by usage so that they meet the
            // outputs of a 3.0 vertex shader.
            m_inputNames[n] = m_version >= 0x300 ? Format("v%s%u", s_usageNames[usage], usageIndex)
                                                 : Format("v_output%u", n);
            DeclareVarying(m_inputNames[n]);
        } else if (type == REG_TEXTURE) {
            DeclareVarying(Format("v_texcoord%u", n));
        } else if (type != REG_MISC) {
            throw Failure{Format("declaration of register type %u in a pixel shader", type)};
        }
        return;
    }
    if (type == REG_TEXCRDOUT) {
        // Named by usage and index, as the inputs of a 3.0 pixel shader are, so the register
        // numbers of the two stages need not agree. Position is the exception and goes to the
        // built-in output.
        m_outputNames[n] = usage == USAGE_POSITION
                               ? std::string("gl_Position")
                               : Format("v%s%u", s_usageNames[usage], usageIndex);
        DeclareVarying(m_outputNames[n]);
        return;
    }
    if (type != REG_INPUT)
        throw Failure{Format("declaration of register type %u in a vertex shader", type)};
    // The format bit of the attribute, from which its location is looked up at the end;
    // frameOffset moves on from there when one bit covers several attributes.
    uint32_t bit = 0;
    uint32_t frameOffset = 0;
    std::string name = std::string("a") + s_usageNames[usage];
    switch (usage) {
        case USAGE_POSITION:
            bit = 0x1;
            break;
        case USAGE_BLENDINDICES:
            bit = 0x2;
            // The group indices are packed like a Direct3D colour, blue first in memory, so the
            // first and third components trade places.
            name += ".zyxw";
            break;
        case USAGE_NORMAL:
        case USAGE_TANGENT:
        case USAGE_BINORMAL:
            // Format bit 0x40 packs normal, tangent and bitangent as a frame in three consecutive
            // locations: if the frame starts at location 2, they take 2, 3 and 4. Without that bit
            // each has a format bit of its own.
            if (m_src.fvf & 0x40) {
                bit = 0x40;
                frameOffset = usage == USAGE_NORMAL ? 0 : usage == USAGE_TANGENT ? 1 : 2;
                name += ".zyxw";
            } else {
                bit = usage == USAGE_NORMAL ? 0x4 : usage == USAGE_TANGENT ? 0x10 : 0x20;
            }
            break;
        case USAGE_TEXCOORD:
            if (usageIndex >= 8)
                throw Failure{Format("texture coordinate set %u does not exist", usageIndex)};
            // Set 0 is bit 0x100 and set 2 is bit 0x400.
            bit = 0x100u << usageIndex;
            name += std::to_string(usageIndex);
            break;
        case USAGE_COLOR:
            bit = 0x8;
            name += ".zyxw";
            break;
        default:
            throw Failure{Format("vertex input usage %u has no attribute", usage)};
    }
    m_inputNames[n] = name;
    // The name keeps its swizzle for later reads, while DeclareVarying strips it for the
    // declaration. The explicit location ties the attribute to the vertex layout of the same
    // format.
    DeclareVarying(name, int(GlesFvfAttributeIndex(m_src.fvf, bit) + frameOffset));
}

// operands counts the destination too. The number of %s in glsl must be operands - 1, since
// Instruction fills one source into each and the arrays there hold four.
struct Row {
    uint32_t opcode;
    const char* name;
    int operands;
    const char* glsl;  // nullptr: not implemented
};
// Arithmetic rows: the destination, then the sources in the text's order
// unless the instruction reorders them below.
constexpr Row s_rows[] = {
    {2, "add", 3, "(%s) + (%s)"},
    {3, "sub", 3, "(%s) - (%s)"},
    {4, "mad", 4, "(%s) * (%s) + (%s)"},
    {5, "mul", 3, "(%s) * (%s)"},
    {6, "rcp", 2, "1.0/(%s)"},
    {7, "rsq", 2, "inversesqrt(%s)"},
    {9, "dp4", 3, "vec4(dot(%s, %s))"},
    {33, "crs", 3, "vec4(cross(%s.xyz, %s.xyz), 0.0)"},
    {10, "min", 3, "min(%s, %s)"},
    {11, "max", 3, "max(%s, %s)"},
    {12, "slt", 3, "vec4(lessThan(%s, %s))"},
    {13, "sge", 3, "vec4(greaterThanEqual(%s, %s))"},
    {14, "exp", 2, "exp2(%s)"},
    {15, "log", 2, "log2(abs(%s))"},
    {16, "lit", 2, nullptr},
    {17, "dst", 3, nullptr},
    {19, "frc", 2, "fract(%s)"},
    {32, "pow", 3, "pow(abs(%s), %s)"},
    {35, "abs", 2, "abs(%s)"},
    {46, "mova", 2, "%s"},
    {68, "texbeml", 2, nullptr},
    {69, "texreg2ar", 2, nullptr},
    {70, "texreg2gb", 2, nullptr},
    {71, "texm3x2pad", 2, nullptr},
    {72, "texm3x2tex", 2, nullptr},
    {73, "texm3x3pad", 2, nullptr},
    {74, "texm3x3tex", 2, nullptr},
    {76, "texm3x3spec", 3, nullptr},
    {77, "texm3x3vspec", 2, nullptr},
    {78, "expp", 2, "exp2(%s)"},
    {79, "logp", 2, "log2(abs(%s))"},
    {89, "bem", 3, nullptr},
    {91, "dsx", 2, "dFdx(%s)"},
    {92, "dsy", 2, "dFdy(-(%s))"},
    {93, "texldd", 5, nullptr},
    {94, "setp", 3, nullptr},
};

// The four swizzles that repeat one component: xxxx, yyyy, zzzz and wwww.
bool Replicated(uint32_t source) {
    const uint32_t swizzle = source >> 16 & 0xFF;
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

// Translates one instruction. Opcodes with their own operand rules are cases of the switch; the
// plain ones fall through to the table. Each path must take exactly its own tokens, because the
// next call reads whatever follows as an instruction.
void CTranslator::Instruction(uint32_t instruction) {
    const uint32_t opcode = instruction & 0xFFFF;
    const uint32_t control = instruction >> 16 & 0xFF;
    // Reads the sources in stream order and returns whether each of them repeats one component,
    // which Assign uses to choose its read mask. Destinations come first in the stream, so dst
    // must be taken before this is called.
    const auto sources = [&](int count, uint32_t* tokens, std::string* texts) {
        bool replicated = true;
        for (int k = 0; k < count; ++k) {
            tokens[k] = Next();
            texts[k] = Source(tokens[k]);
            replicated = replicated && Replicated(tokens[k]);
        }
        return replicated;
    };
    uint32_t tok[4];
    std::string s[4];
    switch (opcode) {
        case 0:
            return;
        case 1: {  // mov
            const uint32_t dst = Next();
            const bool rep = sources(1, tok, s);
            // A vs_1_x load of the address register floors (see mova).
            Assign(dst, !m_fragment && RegType(dst) == REG_TEXTURE ? "floor(" + s[0] + ")" : s[0],
                   rep);
            return;
        }
        case 8: {  // dp3
            const uint32_t dst = Next();
            const bool rep = sources(2, tok, s);
            // The dot product is a scalar. Spreading it over a vec4 lets any write mask follow,
            // and cutting both operands to three components keeps w out of the sum.
            Assign(dst, "vec4(dot(" + Cut(s[0], 3) + ", " + Cut(s[1], 3) + "))", rep);
            return;
        }
        case 18: {  // lrp
            const uint32_t dst = Next();
            const bool rep = sources(3, tok, s);
            // Direct3D puts the weight first and GLSL last, with the two ends swapped: a weight of
            // 1 must give s[1], so s[1] is the second end of mix.
            Assign(dst, "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")", rep);
            return;
        }
        case 20:
        case 21:
        case 22:
        case 23:
        case 24: {  // m4x4 m4x3 m3x4 m3x3 m3x2
            // Rows, then length: m4x3 multiplies a four-component vector by three registers. The
            // rows are also the number of components in the result.
            static const unsigned shapes[5][2] = {{4, 4}, {3, 4}, {4, 3}, {3, 3}, {2, 3}};
            const unsigned rows = shapes[opcode - 20][0], length = shapes[opcode - 20][1];
            const uint32_t dst = Next();
            const bool rep = sources(2, tok, s);
            // Each register becomes a column of the GLSL matrix. With the vector on the left,
            // component k of the product is its dot product with register k, as the instruction
            // demands; the other order would transpose the matrix.
            Assign(dst, "(" + Cut(s[0], length) + ") * " + Matrix(tok[1], s[1], rows, length), rep);
            return;
        }
        case 34: {  // sgn
            const uint32_t dst = Next();
            // In Direct3D 9 sgn carries two scratch registers after its operand. They are read to
            // move past them and do not enter the expression.
            const bool rep = sources(3, tok, s);
            Assign(dst, "sign(" + s[0] + ")", rep);
            return;
        }
        case 36: {  // nrm
            const uint32_t dst = Next();
            const bool rep = sources(1, tok, s);
            Assign(dst, "vec4(normalize(" + Cut(s[0], 3) + "), 0.0)", rep);
            return;
        }
        case 37: {  // sincos: models 2.x carry two constant operands more
            const uint32_t dst = Next();
            const bool rep = sources(m_version >= 0x200 && m_version < 0x300 ? 3 : 1, tok, s);
            Assign(dst, "vec4(cos((" + s[0] + ").x), sin((" + s[0] + ").x), 0.0, 0.0)", rep);
            return;
        }
        case 38: {  // rep
            sources(1, tok, s);
            if (RegType(tok[0]) != REG_CONSTINT)
                throw Failure{"rep counts with a register other than an integer constant"};
            // Must be checked before the depth picks a letter from "ijk". Loops side by side share
            // a letter, because endrep counts the depth down again.
            if (m_loopDepth >= MAX_LOOP_DEPTH)
                throw Failure{"loops nest deeper than three"};
            const char var = "ijk"[m_loopDepth++];
            // The integer constant is held as a vec4, hence the float counter: with i0.x at 3 the
            // body runs for 3, 2 and 1.
            Line(Format("\nfor (float %c = i%u.x; %c > 0.0; %c -= 1.0) {", var, RegNum(tok[0]), var,
                        var));
            m_blocks.push_back('r');
            ++m_level;
            return;
        }
        case 39:  // endrep
            if (m_blocks.empty() || m_blocks.back() != 'r')
                throw Failure{"endrep without its rep"};
            m_blocks.pop_back();
            --m_loopDepth;
            --m_level;
            Line("}\n");
            return;
        case 40: {  // if on a boolean register
            sources(1, tok, s);
            const size_t dot = s[0].rfind('.');
            if (RegType(tok[0]) != REG_CONSTBOOL)
                throw Failure{"if on a register other than a boolean constant"};
            // The swizzle is dropped, since a bool has no components; a negated operand keeps its
            // "!" and gives "if (!b0) {".
            Line("\nif (" + s[0].substr(0, dot) + ") {");
            m_blocks.push_back('i');
            ++m_level;
            return;
        }
        case 41: {  // ifc
            static const char* const comparisons[] = {
                nullptr,    "greaterThan", "equal",        "greaterThanEqual",
                "lessThan", "notEqual",    "lessThanEqual"};
            if (control == 0 || control > 6)
                throw Failure{Format("comparison %u does not exist", control)};
            sources(2, tok, s);
            // The comparison is made on four components and all of them must hold; operands that
            // repeat one component make it the scalar test.
            Line(Format("\nif (all(%s(%s, %s))) {", comparisons[control], s[0].c_str(),
                        s[1].c_str()));
            m_blocks.push_back('i');
            ++m_level;
            return;
        }
        case 42:  // else
            if (m_blocks.empty() || m_blocks.back() != 'i')
                throw Failure{"else without its if"};
            // The changed mark makes a second else in the same block fail, while endif accepts
            // either mark.
            m_blocks.back() = 'e';
            --m_level;
            Line("}\nelse {");
            ++m_level;
            return;
        case 43:  // endif
            if (m_blocks.empty() || m_blocks.back() == 'r')
                throw Failure{"endif without its if"};
            m_blocks.pop_back();
            --m_level;
            Line("}");
            return;
        case 47:  // defb
        {
            const uint32_t reg = Next();
            const uint32_t value = Next();
            if (RegType(reg) != REG_CONSTBOOL || RegNum(reg) >= 2048)
                throw Failure{"defb of a register other than a boolean constant"};
            const std::string name = Format("b%u", RegNum(reg));
            // The first definition of a register counts. A definition must also come before the
            // first use, which would otherwise have entered the name as a uniform.
            if (m_constants.insert(name).second)
                m_defs += Format("    bool %s = %s;\n", name.c_str(), value ? "true" : "false");
            return;
        }
        case 48:    // defi
        case 81: {  // def
            const uint32_t reg = Next();
            uint32_t value[4];
            for (uint32_t& v : value)
                v = Next();
            const uint32_t type = RegType(reg);
            const uint32_t n = RegNum(reg);
            if (opcode == 48) {
                if (type != REG_CONSTINT || n >= 2048)
                    throw Failure{"defi of a register other than an integer constant"};
                const std::string name = Format("i%u", n);
                // Written as floats because rep counts with a float; the value 3 becomes "3.0".
                if (m_constants.insert(name).second)
                    m_defs += Format("    vec4 %s = vec4(%d.0, %d.0, %d.0, %d.0);\n", name.c_str(),
                                     int32_t(value[0]), int32_t(value[1]), int32_t(value[2]),
                                     int32_t(value[3]));
                return;
            }
            if (type != REG_CONST)
                throw Failure{"def of a register other than a constant"};
            const std::string name = Format("c_%04u", n);
            float f[4];
            std::memcpy(f, value, sizeof f);
            // An infinity or a NaN would print as a word that is no GLSL literal, so the
            // translation fails here with a reason of its own.
            for (float x : f)
                if (!std::isfinite(x))
                    throw Failure{"def of a value that is not a finite number"};
            if (m_constants.insert(name).second)
                m_defs += Format("    vec4 %s = vec4(%f, %f, %f, %f);\n", name.c_str(), f[0], f[1],
                                 f[2], f[3]);
            return;
        }
        case 31:
            Declaration();
            return;
        case 64: {  // texcrd (1.4) / texcoord
            const uint32_t dst = Next();
            // From model 1.4 on the instruction names its source. Before that it has a destination
            // alone, whose number also says which coordinates are meant.
            if (m_fragment && m_version >= 0x104) {
                sources(1, tok, s);
                Assign(dst, s[0], false);
                return;
            }
            // The coordinates go to the register that later reads of t n use.
            const uint32_t n = RegNum(dst);
            if (!m_fragment || RegType(dst) != REG_TEXTURE || n >= MAX_IO_REGISTERS)
                throw Failure{"texcoord of a register other than a texture register"};
            DeclareVarying(Format("v_texcoord%u", n));
            // Must come before Assign: with the bit set the destination resolves to the local sN,
            // without it to the incoming varying, which cannot be written.
            m_sampledTextures |= 1u << n;
            Assign(dst, Format("v_texcoord%u", n), false);
            return;
        }
        case 65: {  // texkill
            std::string mask;
            // texkill carries its one register in the form of a destination, so the components to
            // test come from the write mask and not from a swizzle.
            const std::string name = Destination(Next(), &mask);
            Line(Format("\nif (any(lessThan(%s, vec3(0.0)))) {\n    discard;\n}\n",
                        Cut(name + mask, 3).c_str()));
            return;
        }
        case 66: {  // texld / tex
            if (!m_fragment)
                throw Failure{"texld in a vertex shader"};
            const uint32_t dst = Next();
            // The encoding changed twice. From 2.0 on, coordinates and sampler are both operands;
            // 1.4 names the coordinates and samples with the destination's number; before 1.4 the
            // destination's number gives the coordinates and the sampler alike.
            if (m_version >= 0x200) {
                sources(2, tok, s);
                if (RegType(tok[1]) != REG_SAMPLER || RegNum(tok[1]) >= MAX_IO_REGISTERS)
                    throw Failure{"texld samples a register other than a sampler"};
                Assign(
                    dst,
                    Sample(RegNum(tok[1]), Cut(s[0], SamplerCoords(RegNum(tok[1]))), control, ""),
                    false);
            } else if (m_version >= 0x104) {
                sources(1, tok, s);
                const uint32_t n = RegNum(dst);
                if (n >= MAX_IO_REGISTERS)
                    throw Failure{"texld into a register beyond its file"};
                Assign(dst, Sample(n, Cut(s[0], 2), control, ""), false);
            } else {
                const uint32_t n = RegNum(dst);
                if (RegType(dst) != REG_TEXTURE || n >= MAX_IO_REGISTERS)
                    throw Failure{"tex of a register other than a texture register"};
                // The coordinates are spelled out by name, since RegisterName would answer sN once
                // the bit below is set.
                DeclareVarying(Format("v_texcoord%u", n));
                m_sampledTextures |= 1u << n;
                Assign(dst, Sample(n, Format("v_texcoord%u.xy", n), control, ""), false);
            }
            return;
        }
        case 67: {  // texbem
            const uint32_t dst = Next();
            // The source is resolved before this register is marked as loaded, so it reads as it
            // stood before the instruction.
            sources(1, tok, s);
            const uint32_t n = RegNum(dst);
            // bumpEnvMat has eight entries, one per stage, so the bound here is tighter than
            // MAX_IO_REGISTERS.
            if (!m_fragment || RegType(dst) != REG_TEXTURE || n >= 8)
                throw Failure{"texbem of a register other than a texture register"};
            const size_t dot = s[0].rfind('.');
            const std::string reg = s[0].substr(0, dot);
            DeclareVarying(Format("v_texcoord%u", n));
            const std::string coords = Format("v_texcoord%u.xy", n);
            m_sampledTextures |= 1u << n;
            // Shifts the coordinates by the source's xy times the stage's 2x2 matrix, stored as x
            // y over z w. With xy = (1, 0) the shift is the matrix's (x, y), with (0, 1) its (z,
            // w).
            Assign(dst,
                   Sample(n, coords, control,
                          Format(" + vec2(dot(%s.xy, gr_fragmentRenderState.bumpEnvMat[%u].xz), "
                                 "dot(%s.xy, gr_fragmentRenderState.bumpEnvMat[%u].yw))",
                                 reg.c_str(), n, reg.c_str(), n)),
                   false);
            return;
        }
        case 80: {  // cnd
            const uint32_t dst = Next();
            const bool rep = sources(3, tok, s);
            // Before 1.4 one component, w, decides for the whole vector; from 1.4 on each
            // component decides for itself. In both forms a value above 0.5 takes s[1], and
            // exactly 0.5 takes s[2].
            if (m_fragment && m_version < 0x104)
                Assign(dst, "mix((" + s[2] + "), (" + s[1] + "), bvec4((" + s[0] + ").w > 0.5))",
                       rep);
            else
                Assign(
                    dst,
                    "mix((" + s[2] + "), (" + s[1] + "), greaterThan((" + s[0] + "), vec4(0.5)))",
                    rep);
            return;
        }
        case 88: {  // cmp
            const uint32_t dst = Next();
            const bool rep = sources(3, tok, s);
            // A condition of zero or more keeps s[1]: lessThan then gives 0 and mix returns its
            // first end. Zero thus counts as positive.
            Assign(dst, "mix(" + s[1] + ", " + s[2] + ", vec4(lessThan(" + s[0] + ", vec4(0.0))))",
                   rep);
            return;
        }
        case 90: {  // dp2add
            const uint32_t dst = Next();
            const bool rep = sources(3, tok, s);
            Assign(dst, "vec4(dot(" + Cut(s[0], 2) + ", " + Cut(s[1], 2) + ")) + " + s[2], rep);
            return;
        }
        case 95: {  // texldl
            const uint32_t dst = Next();
            sources(2, tok, s);
            if (RegType(tok[1]) != REG_SAMPLER || RegNum(tok[1]) >= MAX_IO_REGISTERS)
                throw Failure{"texldl samples a register other than a sampler"};
            const unsigned coords = SamplerCoords(RegNum(tok[1]));
            const size_t dot = s[0].rfind('.');
            std::string at = Cut(s[0], coords);
            if (coords == 1)
                at = "vec2(" + at + ", 0.5)";
            // The level comes from the w of the coordinate register, which is why the swizzle is
            // dropped from the full operand and not from the text already cut to the coordinates.
            Assign(dst, "textureLod(" + s[1] + ", " + at + ", " + s[0].substr(0, dot) + ".w)",
                   false);
            return;
        }
        case 0xFFFD:
            Line("\n// phase\n");
            return;
        case 0xFFFE: {  // comment: skipped (its bytes are no text)
            const size_t length = instruction >> 16 & 0x7FFF;
            // Compared with what is left of the stream instead of adding to the position, so a
            // large length cannot carry the position past the end.
            if (length > m_src.tokenCount - m_pos)
                throw Failure{"a comment runs past the stream"};
            // The payload is stepped over as a block, since its words could look like instructions
            // or like the end token.
            m_pos += length;
            return;
        }
        default:
            break;
    }
    for (const Row& row : s_rows) {
        if (row.opcode != opcode)
            continue;
        // Pixel shaders have no address register. Leaving the loop leads to the unknown-opcode
        // failure below.
        if (opcode == 46 && m_fragment)
            break;
        const uint32_t dst = Next();
        const bool rep = sources(row.operands - 1, tok, s);
        if (!row.glsl) {
            // The operands were taken first, so the stream stays in step and the rest is still
            // translated. The #error line makes the GLSL compiler refuse the text and name the
            // function in its log.
            Line(Format("#error Not implemented GLSL function %s.", row.name));
            return;
        }
        std::string expression;
        const std::string format = row.glsl;
        size_t at = 0;
        int k = 0;
        // The sources are put in by hand, in order, and the operand texts are not themselves
        // searched for %s. For mad with r0, r1 and r2 this yields "(r0.xyzw) * (r1.xyzw) +
        // (r2.xyzw)".
        for (size_t p; (p = format.find("%s", at)) != std::string::npos; at = p + 2)
            expression += format.substr(at, p - at) + s[k++];
        expression += format.substr(at);
        // The address register holds whole numbers as Direct3D 9 makes
        // them: mova rounds to nearest (int() of the relative reads alone
        // would truncate).
        if (opcode == 46)
            expression.insert(0, "floor((").append(") + 0.5)");
        Assign(dst, expression, rep);
        return;
    }
    throw Failure{Format("unknown opcode 0x%08x", instruction)};
}

// Translates the stream first and puts the text together afterwards, because the declarations that
// must stand at the top are known only once the last instruction has been read.
std::string CTranslator::Run() {
    const uint32_t versionToken = Next();
    const uint32_t kind = versionToken >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF)
        throw Failure{Format("version token 0x%08x names no shader kind", versionToken)};
    m_fragment = kind == 0xFFFF;
    m_version = versionToken & 0xFFFF;
    if (m_version >= 0x400)
        throw Failure{"shader model 4 has no translation"};
    if (m_version < 0x100)
        throw Failure{
            Format("shader model %u.%u does not exist", m_version >> 8, m_version & 0xFF)};
    for (;;) {
        const uint32_t instruction = Next();
        // The end token is recognised by its low half. A stream without one fails in Next when the
        // tokens run out.
        if ((instruction & 0xFFFF) == 0xFFFF)
            break;
        Instruction(instruction);
    }
    // An open block would leave a brace unclosed in the text.
    if (!m_blocks.empty())
        throw Failure{"flow control is left open at the end"};

    // The #version line must come first; a GLSL ES text without it there is read as version 1.00.
    // ES gives fragment shaders no default precision for floats, so it is set here.
    std::string text = Format("#version 300 es // %s shader\nprecision highp float;\n",
                              m_fragment ? "fragment" : "vertex");
    if (m_fragment)
        text += GLES_FRAGMENT_BLOCK;
    // 1-D samplers share the 2-D declaration, in line with Sample and texldl, which give them 0.5
    // as second coordinate. sampler3D has no default precision in ES and needs its own.
    for (const auto& [n, type] : m_samplerTypes) {
        if (type == TEX_CUBE)
            m_samplers += Format("uniform samplerCube s_tex%u;\n", n);
        else if (type == TEX_VOLUME)
            m_samplers += Format("uniform highp sampler3D s_tex%u;\n", n);
        else
            m_samplers += Format("uniform sampler2D%s s_tex%u;\n", "", n);
    }
    if (!m_samplers.empty())
        text += m_samplers + "\n";
    if (!m_uniforms.empty())
        text += m_uniforms + "\n";
    text += m_io;
    // Both stages declare v_fog even when the tokens do not mention it: the fragment epilogue
    // reads it, and an input that is read needs a matching output in the vertex shader.
    if (!m_names.count("v_fog"))
        text += m_fragment ? "in vec4 v_fog;\n" : "out vec4 v_fog;\n";
    if (m_fragment)
        text += "out vec4 fragColor;\n";
    text += "void main () {\n\n";
    // Locals go to the top of main and not to their first write, which may lie inside an if or a
    // loop while a later read lies outside it.
    text += m_defs + m_temps + m_body;
    if (m_fragment)
        text += GLES_FRAGMENT_EPILOGUE;
    else if (!m_wroteFog)
        text += "    v_fog = vec4(0.0);\n";
    text += "}\n";
    return text;
}

}  // namespace

// The one entry point, and the place where failures end: the caller gets either a whole text or an
// empty string.
std::string GlesTranslateShader(const GlesShaderSource& source) {
    CTranslator translator(source);
    try {
        return translator.Run();
    } catch (const Failure& failure) {
        // The hash of the tokens tells which shader failed, as the stream holds no name for it.
        LogMsg(LOG_ERROR, "GLES: shader %08x not translated: %s",
               ByteHash(source.tokens, source.tokenCount * sizeof(uint32_t)),
               failure.reason.c_str());
        return {};
    }
}
