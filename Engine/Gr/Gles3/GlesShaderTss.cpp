// Owns the texture-stage cascade's fragment text.
//
// Invariants:
// - Stage 0 always counts; a later stage whose colour operation is unset or
//   disable ends the cascade and is not declared.
// - Every word read lies inside the given count.
#include "Engine/Gr/Gles3/GlesShaderTss.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderLimits.h"
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"

#include <bit>
#include <cstdio>

namespace {

// Parses the stage words into an array and then prints a fragment shader from it. The parse checks
// each count before reading and stops at the first later stage without a colour operation.
// Printing declares only the samplers and coordinate sets in use, then emits for each stage a
// sample into a variable sN, a colour line and an alpha line. CTssWriter builds these lines; a
// stage reads the variable of the stage before it, and the last variable becomes the output
// colour. States missing from the words take the defaults the stage encoder leaves out.
enum : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_TEXCOORDINDEX = 11,
};
enum : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_MODULATE = 4,
    TOP_BUMPENVMAP = 22,
};
// Outside the range of a 32-bit word, which is why the values are stored in 64 bits: a state of
// 0xFFFFFFFF still counts as set.
constexpr int64_t UNSET = -1;

// One stage's states, indexed by state number and refilled with UNSET before its block is read.
struct Stage {
    int64_t values[32];
};

// For short fragments only: text beyond 127 characters would be cut off. A format with a single
// placeholder ignores the second number.
std::string Printf(const char* format, unsigned a, unsigned b = 0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Keeps a pointer to the caller's stages, so it must not outlive them.
class CTssWriter {
public:
    CTssWriter(const Stage* stages, unsigned count, bool diffuse)
        : m_stages(stages), m_count(count), m_diffuse(diffuse) {}

    uint32_t Value(unsigned stage, uint32_t index, uint32_t fallback) const {
        const int64_t v = m_stages[stage].values[index];
        return v == UNSET ? fallback : uint32_t(v);
    }

    // Prints one operand for the channel ".rgb" or ".a". The complement prefix leaves a bare
    // subtraction, so whoever uses the result has to wrap it in parentheses, as Line does.
    std::string Argument(unsigned stage, uint32_t arg, const std::string& channel,
                         uint32_t opIndex) const {
        const std::string prefix = arg & 0x10 ? "1.0 - " : "";
        // Flag 0x20 spreads alpha over the channel's width: ".rgb" has four characters and becomes
        // ".aaa", while ".a" stays as it is.
        const std::string suffix =
            arg & 0x20 ? "." + std::string(channel.size() - 1, 'a') : channel;
        const std::string diffuse = m_diffuse ? "v_output0" : "vec4(1.0)";
        switch (arg & 0xF) {
            case 0:
                return prefix + diffuse + suffix;
            case 1: {
                // Before the first stage the current colour is the vertex colour, or white when
                // the pass has none.
                if (stage == 0)
                    return prefix + diffuse + suffix;
                // A bump stage yields no colour to pass on, so stage 2 after a bump stage 1 reads
                // s0. Stage 1 is exempt because there is nothing before s0 and the unsigned index
                // would wrap.
                unsigned from = stage - 1;
                if (stage != 1 && Value(from, opIndex, TOP_MODULATE) == TOP_BUMPENVMAP)
                    --from;
                return prefix + Printf("s%u", from) + suffix;
            }
            case 2:
                return prefix + Printf("s%u", stage) + suffix;
            case 3:
                return prefix + "gr_fragmentRenderState.textureFactor" + suffix;
            default:
                // The constant colour (6) has no place in the stage words.
                LogMsg(LOG_DEBUG, "TSS texture argument type 0x%x not implemented", arg & 0xF);
                return prefix + "vec4(1.0)" + suffix;
        }
    }

    // Builds one assignment. Stage 1 with operation 4 and default arguments gives "s1.rgb =
    // (s1.rgb) * (s0.rgb);", with texture first and current second.
    std::string Line(unsigned stage, const std::string& channel, uint32_t opIndex,
                     uint32_t arg1Index, uint32_t arg2Index) const {
        // The defaults the stage encoder leaves out (GlesTextureStageDefault):
        // stage 0 modulates its colour and selects its alpha's first argument.
        const uint32_t fallback = stage > 0                ? TOP_DISABLE
                                  : opIndex == TSS_ALPHAOP ? TOP_SELECTARG1
                                                           : TOP_MODULATE;
        const uint32_t op = Value(stage, opIndex, fallback);
        const std::string a1 = Argument(stage, Value(stage, arg1Index, 2), channel, opIndex);
        const std::string a2 = Argument(stage, Value(stage, arg2Index, 1), channel, opIndex);
        const std::string self = Printf("s%u", stage);
        // What is current before stage 0 is the vertex colour.
        const std::string previous =
            stage ? Printf("s%u", stage - 1) : (m_diffuse ? "v_output0" : "vec4(1.0)");
        std::string e;
        switch (op) {
            case TOP_DISABLE:
                // Mostly met for alpha, as a later stage with disabled colour has already ended
                // the cascade. Stage 0 can get here for colour as well and then shows the vertex
                // colour or white.
                e = "(" + previous + channel + ")";
                break;  // alpha left as it was
            case 2:
                e = "(" + a1 + ")";
                break;
            case 3:
                e = "(" + a2 + ")";
                break;
            case 4:
                e = "(" + a1 + ") * (" + a2 + ")";
                break;
            case 5:
                e = "2.0 * (" + a1 + ") * (" + a2 + ")";
                break;
            case 6:
                e = "4.0 * (" + a1 + ") * (" + a2 + ")";
                break;
            case 7:
                e = "(" + a1 + ") + (" + a2 + ")";
                break;
            case 8:
                e = "(" + a1 + ") + (" + a2 + ") - 0.5";
                break;
            case 9:
                e = "2.0 * ((" + a1 + ") + (" + a2 + ") - 0.5)";
                break;
            case 10:
                e = "(" + a1 + ") - (" + a2 + ")";
                break;
            case 11:
                // Adds without exceeding 1 for inputs from 0 to 1: 0.5 and 0.5 give 0.5 + 0.5 *
                // 0.5 = 0.75.
                e = "(" + a1 + ") + (" + a2 + ") * (1.0 - (" + a1 + "))";
                break;
            case 12:
                // GLSL's mix returns its first operand at weight 0, so argument 2 comes first and
                // a weight of 1 shows argument 1. Operations 13 and 16 differ only in where the
                // weight comes from: the stage's own sample, or the result before it.
                e = "mix((" + a2 + "), (" + a1 + "), " + (m_diffuse ? "v_output0.a" : "1.0") + ")";
                break;
            case 13:
                e = "mix((" + a2 + "), (" + a1 + "), " + self + ".a)";
                break;
            case 15:
                e = "(" + a1 + ") + (" + a2 + ") * (1.0 - " + self + ".a)";
                break;
            case 16:
                e = "mix((" + a2 + "), (" + a1 + "), " + previous + ".a)";
                break;
            case 18:
                // The first argument is fetched a second time for its alpha, which scales the
                // second argument: a1.rgb + a1.a * a2.rgb.
                e = "(" + a1 + ") + (" +
                    Argument(stage, Value(stage, arg1Index, 2), ".a", opIndex) + ") * (" + a2 + ")";
                break;
            default:
                LogMsg(LOG_DEBUG, "TSS texture operation 0x%x not implemented", op);
                e = "(" + self + channel + ")";
        }
        return "    " + self + channel + " = " + e + ";\n";
    }

private:
    const Stage* m_stages;
    unsigned m_count;
    bool m_diffuse;
};

}  // namespace

std::string GlesGenerateTssShader(uint32_t flipMask, uint32_t projectedMask, uint32_t diffuseFlags,
                                  uint32_t passFlags, const uint32_t* words, size_t wordCount) {
    Stage stages[SHADER_MAX_STAGES];
    unsigned coordSets[SHADER_MAX_STAGES] = {};
    uint32_t setsInUse = 0;
    unsigned count = 0;
    size_t pos = 0;
    const auto fail = [&](const char* why) {
        LogMsg(LOG_ERROR, "GLES: texture-stage shader not generated: %s", why);
        return std::string();
    };
    while (pos < wordCount) {
        // Guards the array before a further stage is read. The encoder's words stay below this
        // limit, because its frame blend takes one of the SHADER_MAX_STAGES entries.
        if (count == SHADER_MAX_STAGES)
            return fail("more stages than the stage limit");
        Stage& stage = stages[count];
        for (int64_t& v : stage.values)
            v = UNSET;
        const uint32_t mask = words[pos++];
        // Compared with the words left after the mask: mask 0x12 needs two more. Passing this test
        // is what makes the unchecked reads below stay in range.
        if (size_t(std::popcount(mask)) > wordCount - pos)
            return fail("a stage block runs past its words");
        for (uint32_t index = 0; index < 32; ++index)
            if (mask >> index & 1)
                stage.values[index] = words[pos++];
        // Leaves before counting the stage or asking for its sampler block, so the half-read entry
        // has no effect on the text.
        if (count > 0 &&
            (stage.values[TSS_COLOROP] == UNSET || stage.values[TSS_COLOROP] == TOP_DISABLE))
            break;
        // Without a coordinate state, a stage uses the set with its own number. The upper half of
        // the state does not name a set and is masked off.
        const uint32_t set = stage.values[TSS_TEXCOORDINDEX] == UNSET
                                 ? count
                                 : uint32_t(stage.values[TSS_TEXCOORDINDEX]) & 0xFFFF;
        if (set >= 8)
            return fail("a texture-coordinate set beyond the eight");
        coordSets[count] = set;
        setsInUse |= 1u << set;
        if (pos >= wordCount)
            return fail("a stage lacks its sampler block");
        // Sampler states do not change the text; the block is measured only to find the next
        // stage.
        const uint32_t samplerMask = words[pos++];
        if (size_t(std::popcount(samplerMask)) > wordCount - pos)
            return fail("a sampler block runs past its words");
        pos += size_t(std::popcount(samplerMask));
        ++count;
    }
    // Reached only with no words at all, since stage 0 either fails above or is counted.
    if (count == 0)
        return fail("no stage");

    const bool diffuse = diffuseFlags & 1;
    // GLSL ES wants the version directive on the very first line, ahead of the shared block.
    std::string text =
        std::string("#version 300 es\nprecision highp float;\n") + GLES_FRAGMENT_BLOCK;
    for (unsigned i = 0; i < count; ++i)
        text += Printf("uniform sampler2D s_tex%u;\n", i);
    text += "in vec4 v_fog;\n";
    if (diffuse)
        text += "in vec4 v_output0;\n";
    // Going through the mask declares a set once even when several stages sample with it.
    for (unsigned t = 0; t < 8; ++t)
        if (setsInUse >> t & 1)
            text += Printf("in vec4 v_texcoord%u;\n", t);
    text += "out vec4 fragColor;\nvoid main() {\n";
    const CTssWriter writer(stages, count, diffuse);
    for (unsigned i = 0; i < count; ++i) {
        const unsigned t = coordSets[i];
        text += Printf("    vec4 s%u = texture(s_tex%u, ", i, i);
        text += flipMask >> t & 1 ? Printf("vec2(v_texcoord%u.x, 1.0 - v_texcoord%u.y)", t, t)
                                  : Printf("v_texcoord%u.xy", t);
        // Division binds tighter than subtraction in GLSL, so the half texel appended after this
        // is not divided by w.
        if (projectedMask >> t & 1)
            text += Printf(" / v_texcoord%u.w", t);
        // The half texel of the stage's own texture (set t may have none).
        if (passFlags & GLES_TSS_PASS_HALF_TEXEL)
            text += Printf(" - vec2(0.5, 0.5) / vec2(textureSize(s_tex%u, 0))", i);
        text += ");\n";
        // Colour must precede alpha. Until the alpha line runs, sN.a still holds the sampled
        // alpha, which operations 13 and 15 and the alpha-spread arguments read while computing
        // colour.
        text += writer.Line(i, ".rgb", TSS_COLOROP, TSS_COLORARG1, TSS_COLORARG2);
        text += writer.Line(i, ".a", TSS_ALPHAOP, TSS_ALPHAARG1, TSS_ALPHAARG2);
    }
    text += Printf("    fragColor = s%u;\n", count - 1) + GLES_FRAGMENT_EPILOGUE + "}\n";
    return text;
}
