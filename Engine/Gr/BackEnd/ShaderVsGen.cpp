// The shared vertex-shader generator: one generation at a time (a
// CShaderVsGen lives for one call). The program is: version, declarations,
// the bone offset of a skinned format, the unpacked tangent frame, the
// position, the colours, the texture coordinates, the fog, end; the literal
// defs go in after the version.
//
// Invariants:
// - A named constant is placed once, at its first use, with the register
//   count asked there; grBones is always c53, read relative to a0.x.
// - Every derived value (the Temps below) is computed once, at its first
//   use, and its temporary is kept to the end; scratch temporaries are
//   released as soon as the next instruction has read them.
// - The named registers stay below c53 and the literals below the target's
//   limit: a key that needs more is refused, so that the cache simplifies
//   the key.
#include "Engine/Gr/BackEnd/ShaderVsGen.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/ShaderTokens.h"

#include <algorithm>

namespace {

// Marks a register word that has not been assigned yet, both in the constant table and in Temps.
constexpr uint32_t kNone = ~0u;

constexpr uint32_t kOPos = SHTOK_RASTOUT | 0;
constexpr uint32_t kOFog = SHTOK_RASTOUT | 1;

constexpr uint32_t Input(uint32_t n) {
    return SHTOK_INPUT | n;
}
// Rows of a matrix lie in consecutive registers, so adding to the register word selects a row.
constexpr uint32_t Row(uint32_t constant, uint32_t row) {
    return constant + row;
}

// Declaration usages.
enum : uint32_t {
    // The numbers are those of Direct3D 9's D3DDECLUSAGE, because the declaration tokens carry
    // them unchanged.
    USAGE_POSITION = 0,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_COLOR = 10,
};

// Each member is a register word or kNone. The constructor fills the struct as a plain run of
// uint32_t, so a member of another type would break that fill. A member that is set also tells
// later steps that the value exists: the lights test facing, and the fog tests posView and
// posWorld.
struct Temps {
    uint32_t tangent, bitangent, normal;
    uint32_t posWorld, posView, oPos;
    uint32_t normalWorld, normalView, normalTangent;
    uint32_t eyeDirWorld, eyeDirView, eyeDirTangent;
    uint32_t halfAngleWorld, halfAngleView, halfAngleTangent;
    uint32_t lightDirObject, lightDirTangent, lightDirWorld;
    uint32_t facing, lightAccum, lightAccumDual;
};

class CShaderVsGen {
public:
    CShaderVsGen(std::vector<uint32_t>& constantMap, const ShaderVsTarget& target, uint32_t keyWord,
                 const ShaderVsFormat& format, uint32_t boneCount)
        : m_map(constantMap),
          m_target(target),
          m_key(keyWord),
          m_format(format),
          m_boneCount(boneCount),
          m_skinned(format.skinned) {
        std::fill(std::begin(m_constReg), std::end(m_constReg), kNone);
        // No value has been computed yet; each getter below emits its instructions when it finds
        // kNone and hands back the stored register afterwards.
        std::fill(reinterpret_cast<uint32_t*>(&m_temp), reinterpret_cast<uint32_t*>(&m_temp + 1),
                  kNone);
        m_map.clear();
    }

    bool Generate(std::vector<uint32_t>& tokens, uint32_t texGenCount, const uint32_t* texGens);

private:
    uint32_t GetConstant(uint32_t id, uint32_t registerCount);
    uint32_t Lit(float value) {
        return m_w.Literal(value);
    }
    void Op(uint32_t op, uint32_t d, uint32_t a) {
        m_w.Op(op, d, a);
    }
    void Op(uint32_t op, uint32_t d, uint32_t a, uint32_t b) {
        m_w.Op(op, d, a, b);
    }
    void Op(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t c) {
        m_w.Op(op, d, a, b, c);
    }
    // The three rows of the world transform: the bone's when skinned.
    uint32_t WorldRows(uint32_t row) {
        // The count of 0 is ignored for the bones, which GetConstant sizes from the bone count.
        // The relative flag adds a0.x, which Generate loads before any other step can call this.
        if (m_skinned)
            return ShSrc(Row(GetConstant(SHADER_CONST_BONES, 0), row)) | SHTOK_RELATIVE;
        return ShSrc(Row(GetConstant(SHADER_CONST_WORLD, 3), row));
    }

    void Declare(uint32_t usage, uint32_t index, uint32_t reg) {
        m_w.Emit(SHOP_DCL);
        // The usage sits in the low bits and its index from bit 16 up: texture coordinate set 2
        // gives 0x80020005.
        m_w.Emit(SHTOK_PARAM | usage | index << 16);
        m_w.Emit(ShDst(reg));
    }
    void EmitPosition(bool keepOPos);
    void EmitColours();
    void EmitDirectionalLights();
    void EmitPointLights();
    void EmitTexCoords(uint32_t count, const uint32_t* texGens);
    void EmitFog();
    void ToObject(uint32_t dst, uint32_t world, bool negate = false);

    uint32_t PosWorld();
    uint32_t PosView();
    uint32_t NormalWorld();
    uint32_t NormalView();
    uint32_t NormalTangent();
    uint32_t EyeDirWorld();
    uint32_t EyeDirView();
    uint32_t EyeDirTangent();
    uint32_t HalfAngleWorld();
    uint32_t HalfAngleView();
    uint32_t HalfAngleTangent();
    uint32_t LightDirWorld();
    uint32_t LightDirObject();
    uint32_t LightDirTangent();
    uint32_t Facing();
    uint32_t TangentRows(uint32_t dst, uint32_t s);

    CShaderTokenWriter m_w;
    std::vector<uint32_t>& m_map;
    const ShaderVsTarget& m_target;
    // The constant register word of each built-in id, or kNone while the program has not used it.
    uint32_t m_constReg[SHADER_CONST_USER];
    uint32_t m_constRegIndex = 0;
    // Once set it stays set, and Generate then returns false.
    bool m_overflow = false;
    uint32_t m_key;
    const ShaderVsFormat& m_format;
    uint32_t m_boneCount;
    bool m_skinned;
    Temps m_temp;
};

// Registers are dealt out in order of first use, and each new constant adds two words to the map:
// its id, then its register with the count in the high half. If the world matrix comes first it
// takes c0 to c2, its second word is 0x00030000, and the next constant starts at c3.
uint32_t CShaderVsGen::GetConstant(uint32_t id, uint32_t registerCount) {
    ASSERT_TEXT(id < SHADER_CONST_USER, "id < SHADER_CONST_USER: a built-in constant");
    // A later call gets the first placement whatever count it passes, so callers must agree on the
    // count of an id.
    if (m_constReg[id] != kNone)
        return m_constReg[id];
    uint32_t reg;
    if (id == SHADER_CONST_BONES) {
        reg = SHADER_MAX_VS_CONST;
        m_map.push_back(id);
        // With 20 bones the word is 0x003C0035: 60 registers from c53.
        m_map.push_back(reg | (3 * m_boneCount) << 16);
    } else {
        reg = m_constRegIndex;
        // Named constants must end below c53: with 51 registers taken, a vector still fits but a
        // three-row matrix does not.
        if (reg + registerCount > SHADER_MAX_VS_CONST) {
            // Too many lights and transforms for one shader: refused at the end.
            m_overflow = true;
            // Register 0 is a filler that lets the remaining steps run on; the tokens and the map
            // of such a program must not be used.
            reg = 0;
        } else {
            m_constRegIndex += registerCount;
        }
        m_map.push_back(id);
        m_map.push_back(reg | registerCount << 16);
    }
    m_constReg[id] = SHTOK_CONST | reg;
    return m_constReg[id];
}

// dst = the world vector (negated when asked) in object space: the
// transposed rotation of the world transform.
void CShaderVsGen::ToObject(uint32_t dst, uint32_t world, bool negate) {
    // The sign is applied by XOR, so it flips the negate bit of the source token.
    uint32_t sign = negate ? SHTOK_NEGATE : 0;
    // Sums world.x * row 0 + world.y * row 1 + world.z * row 2, which undoes the rotation as long
    // as the rows are orthonormal. The first instruction overwrites dst while world is still
    // needed, so the two must be different registers.
    Op(SHOP_MUL, ShDst(dst), ShSrc(world, SHTOK_SWZ_X) ^ sign, WorldRows(0));
    Op(SHOP_MAD, ShDst(dst), ShSrc(world, SHTOK_SWZ_Y) ^ sign, WorldRows(1), ShSrc(dst));
    Op(SHOP_MAD, ShDst(dst), ShSrc(world, SHTOK_SWZ_Z) ^ sign, WorldRows(2), ShSrc(dst));
}

uint32_t CShaderVsGen::PosWorld() {
    if (m_temp.posWorld != kNone)
        return m_temp.posWorld;
    uint32_t r = m_w.AllocTemp();
    Op(SHOP_M4X3, ShDst(r, SHTOK_XYZ), ShSrc(Input(0)), WorldRows(0));
    // The 4 x 3 product leaves w alone. Setting it to 1 lets later transforms of this register
    // pick up their translation.
    Op(SHOP_MOV, ShDst(r, SHTOK_W), Lit(1.0f));
    return m_temp.posWorld = r;
}

uint32_t CShaderVsGen::PosView() {
    if (m_temp.posView != kNone)
        return m_temp.posView;
    uint32_t r;
    // The bone matrix leads from object to world space, so a skinned vertex needs a second step
    // through the view matrix. An unskinned one goes there in one step with the combined matrix.
    if (m_skinned) {
        uint32_t world = PosWorld();
        r = m_w.AllocTemp();
        Op(SHOP_M4X3, ShDst(r, SHTOK_XYZ), ShSrc(world), ShSrc(GetConstant(SHADER_CONST_VIEW, 3)));
    } else {
        r = m_w.AllocTemp();
        Op(SHOP_M4X3, ShDst(r, SHTOK_XYZ), ShSrc(Input(0)),
           ShSrc(GetConstant(SHADER_CONST_WORLD_VIEW, 3)));
    }
    Op(SHOP_MOV, ShDst(r, SHTOK_W), Lit(1.0f));
    return m_temp.posView = r;
}

uint32_t CShaderVsGen::NormalWorld() {
    if (m_temp.normalWorld != kNone)
        return m_temp.normalWorld;
    uint32_t r = m_w.AllocTemp();
    // The 3 x 3 product leaves out the translation, which must not move a direction. The
    // normalisation after it takes out any scale in the matrix.
    Op(SHOP_M3X3, ShDst(r, SHTOK_XYZ), ShSrc(m_temp.normal), WorldRows(0));
    m_w.EmitNormalize(r);
    return m_temp.normalWorld = r;
}

uint32_t CShaderVsGen::NormalView() {
    if (m_temp.normalView != kNone)
        return m_temp.normalView;
    uint32_t r;
    // As in PosView, a skinned normal passes through world space first.
    if (m_skinned) {
        uint32_t world = NormalWorld();
        r = m_w.AllocTemp();
        Op(SHOP_M3X3, ShDst(r, SHTOK_XYZ), ShSrc(world), ShSrc(GetConstant(SHADER_CONST_VIEW, 3)));
    } else {
        r = m_w.AllocTemp();
        Op(SHOP_M3X3, ShDst(r, SHTOK_XYZ), ShSrc(m_temp.normal),
           ShSrc(GetConstant(SHADER_CONST_WORLD_VIEW, 3)));
    }
    m_w.EmitNormalize(r);
    return m_temp.normalView = r;
}

uint32_t CShaderVsGen::NormalTangent() {
    if (m_temp.normalTangent != kNone)
        return m_temp.normalTangent;
    uint32_t r = m_w.AllocTemp();
    // In tangent space the normal is the z axis by definition, so this is the constant (0, 0, 1)
    // with w 1 and needs no vertex data.
    Op(SHOP_MOV, ShDst(r, SHTOK_XY), Lit(0.0f));
    Op(SHOP_MOV, ShDst(r, SHTOK_ZW), Lit(1.0f));
    return m_temp.normalTangent = r;
}

uint32_t CShaderVsGen::EyeDirWorld() {
    if (m_temp.eyeDirWorld != kNone)
        return m_temp.eyeDirWorld;
    uint32_t world = PosWorld();
    uint32_t r = m_w.AllocTemp();
    // Camera minus position, so the vector points from the vertex to the camera.
    Op(SHOP_ADD, ShDst(r, SHTOK_XYZ), ShSrc(GetConstant(SHADER_CONST_CAMERA_POSITION, 1)),
       ShNeg(ShSrc(world)));
    m_w.EmitNormalize(r);
    return m_temp.eyeDirWorld = r;
}

uint32_t CShaderVsGen::EyeDirView() {
    if (m_temp.eyeDirView != kNone)
        return m_temp.eyeDirView;
    uint32_t view = PosView();
    uint32_t r = m_w.AllocTemp();
    // In view space the camera is the origin, so the direction to it is the negated position. For
    // a position of (0, 0, -5) the squared length is 25, w becomes 0.2 and the result is (0, 0,
    // 1).
    Op(SHOP_DP3, ShDst(r, SHTOK_W), ShSrc(view), ShSrc(view));
    Op(SHOP_RSQ, ShDst(r, SHTOK_W), ShSrc(r, SHTOK_SWZ_W));
    Op(SHOP_MUL, ShDst(r, SHTOK_XYZ), ShNeg(ShSrc(view)), ShSrc(r, SHTOK_SWZ_W));
    return m_temp.eyeDirView = r;
}

// dst.xyz = (tangent, bitangent, normal) . s, normalised.
uint32_t CShaderVsGen::TangentRows(uint32_t dst, uint32_t s) {
    // dst is written one component at a time, so s must not read dst.
    Op(SHOP_DP3, ShDst(dst, SHTOK_X), ShSrc(m_temp.tangent), s);
    Op(SHOP_DP3, ShDst(dst, SHTOK_Y), ShSrc(m_temp.bitangent), s);
    Op(SHOP_DP3, ShDst(dst, SHTOK_Z), ShSrc(m_temp.normal), s);
    m_w.EmitNormalize(dst);
    return dst;
}

uint32_t CShaderVsGen::EyeDirTangent() {
    if (m_temp.eyeDirTangent != kNone)
        return m_temp.eyeDirTangent;
    uint32_t eye = EyeDirWorld();
    uint32_t s = m_w.AllocTemp();
    ToObject(s, eye);
    uint32_t r = m_w.AllocTemp();
    // The source is negated here, so this vector runs from the camera to the vertex, opposite to
    // EyeDirWorld and EyeDirView.
    TangentRows(r, ShNeg(ShSrc(s)));
    m_w.FreeTemp(s);
    return m_temp.eyeDirTangent = r;
}

uint32_t CShaderVsGen::HalfAngleWorld() {
    if (m_temp.halfAngleWorld != kNone)
        return m_temp.halfAngleWorld;
    uint32_t eye = EyeDirWorld();
    uint32_t r = m_w.AllocTemp();
    // The light constant is the direction of travel, so subtracting it adds the direction to the
    // light. An eye vector (0, 0, 1) and light travelling along (0, 0, -1) sum to (0, 0, 2),
    // normalised to (0, 0, 1). Directional light 0 is the one used.
    Op(SHOP_ADD, ShDst(r, SHTOK_XYZ), ShSrc(eye),
       ShNeg(ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIR0, 1))));
    m_w.EmitNormalize(r);
    return m_temp.halfAngleWorld = r;
}

uint32_t CShaderVsGen::HalfAngleView() {
    if (m_temp.halfAngleView != kNone)
        return m_temp.halfAngleView;
    uint32_t half = HalfAngleWorld();
    uint32_t r = m_w.AllocTemp();
    uint32_t view = GetConstant(SHADER_CONST_VIEW, 3);
    // Three dot products with the view rows rotate the vector. No normalisation follows, as a pure
    // rotation keeps the length at 1.
    Op(SHOP_DP3, ShDst(r, SHTOK_X), ShSrc(half), ShSrc(Row(view, 0)));
    Op(SHOP_DP3, ShDst(r, SHTOK_Y), ShSrc(half), ShSrc(Row(view, 1)));
    Op(SHOP_DP3, ShDst(r, SHTOK_Z), ShSrc(half), ShSrc(Row(view, 2)));
    return m_temp.halfAngleView = r;
}

uint32_t CShaderVsGen::HalfAngleTangent() {
    if (m_temp.halfAngleTangent != kNone)
        return m_temp.halfAngleTangent;
    uint32_t half = HalfAngleWorld();
    uint32_t s = m_w.AllocTemp();
    // The half vector is kept in world space, so it goes back to object space first, where the
    // tangent frame lives.
    ToObject(s, half);
    uint32_t r = m_w.AllocTemp();
    TangentRows(r, ShSrc(s));
    m_w.FreeTemp(s);
    return m_temp.halfAngleTangent = r;
}

uint32_t CShaderVsGen::LightDirWorld() {
    if (m_temp.lightDirWorld != kNone)
        return m_temp.lightDirWorld;
    uint32_t r = m_w.AllocTemp();
    Op(SHOP_MOV, ShDst(r), ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIR0, 1)));
    // Turns the direction of travel into the direction towards the light.
    Op(SHOP_MOV, ShDst(r), ShNeg(ShSrc(r)));
    return m_temp.lightDirWorld = r;
}

uint32_t CShaderVsGen::LightDirObject() {
    if (m_temp.lightDirObject != kNone)
        return m_temp.lightDirObject;
    uint32_t s = m_w.AllocTemp();
    // Shader model 1 lets an instruction read one constant register, and ToObject already reads a
    // world row in each of its instructions. The light direction therefore has to come from a
    // temporary.
    Op(SHOP_MOV, ShDst(s), ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIR0, 1)));
    uint32_t r = m_w.AllocTemp();
    ToObject(r, s, true);
    m_w.FreeTemp(s);
    return m_temp.lightDirObject = r;
}

uint32_t CShaderVsGen::LightDirTangent() {
    if (m_temp.lightDirTangent != kNone)
        return m_temp.lightDirTangent;
    uint32_t r = m_w.AllocTemp();
    Op(SHOP_MOV, ShDst(r), ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIR0, 1)));
    uint32_t s = m_w.AllocTemp();
    // r serves twice: it holds the light direction until ToObject has read it, then TangentRows
    // writes the result over it. Swapping these two steps would destroy the input.
    ToObject(s, r, true);
    TangentRows(r, ShSrc(s));
    m_w.FreeTemp(s);
    return m_temp.lightDirTangent = r;
}

uint32_t CShaderVsGen::Facing() {
    if (m_temp.facing != kNone)
        return m_temp.facing;
    uint32_t normal = NormalWorld();
    uint32_t eye = EyeDirWorld();
    uint32_t r = m_w.AllocTemp();
    // The cosine between the normal and the eye vector, not clamped: negative when the vertex
    // faces away from the camera. The light steps multiply by it.
    Op(SHOP_DP3, ShDst(r, SHTOK_X), ShSrc(eye), ShSrc(normal));
    return m_temp.facing = r;
}

void CShaderVsGen::EmitPosition(bool keepOPos) {
    uint32_t dst = kOPos;
    // An output register cannot be read back, so when a texture coordinate needs the projected
    // position it is built in a temporary and copied to oPos afterwards. EmitTexCoords reads that
    // temporary.
    if (keepOPos)
        dst = m_temp.oPos = m_w.AllocTemp();
    // The skinned path always makes the world position here, which EmitFog counts on when it picks
    // its depth matrix.
    if (m_skinned)
        Op(SHOP_M4X4, ShDst(dst), ShSrc(PosWorld()), ShSrc(GetConstant(SHADER_CONST_VIEW_PROJ, 4)));
    else
        Op(SHOP_M4X4, ShDst(dst), ShSrc(Input(0)),
           ShSrc(GetConstant(SHADER_CONST_WORLD_VIEW_PROJ, 4)));
    if (keepOPos)
        Op(SHOP_MOV, ShDst(kOPos), ShSrc(dst));
}

void CShaderVsGen::EmitDirectionalLights() {
    bool diffuse = m_key & SHADER_VS_DIFFUSE;
    bool dual = m_key & SHADER_VS_DUAL;
    ASSERT_TEXT(!diffuse || m_temp.lightAccum != kNone, "m_temp.lightAccum != (unsigned)-1");
    ASSERT_TEXT(!dual || m_temp.lightAccumDual != kNone, "m_temp.lightAccumDual != (unsigned)-1");
    // Bits 0 to 2 of the key hold the number of directional lights, at most 7.
    uint32_t count = m_key & 7;
    // In a dual key light 0 belongs to the first accumulator, which does not exist without the
    // diffuse flag. A dual-only key with three lights therefore emits lights 1 and 2.
    uint32_t first = (dual && !diffuse) ? 1 : 0;
    // Leaves before NormalWorld, so that no instructions or registers go to a normal that this
    // step would not read.
    if (first >= count)
        return;
    uint32_t normal = NormalWorld();
    uint32_t t = m_w.AllocTemp();
    for (uint32_t i = first; i < count; ++i) {
        // The light constant points along the light's travel, so it is negated to give the usual
        // cosine, positive on the lit side.
        Op(SHOP_DP3, ShDst(t, SHTOK_X), ShSrc(normal),
           ShNeg(ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIR0 + i, 1))));
        if (m_key & SHADER_VS_WRAPPED) {
            // Wrapped lighting maps the cosine c to (c / 2 + 1 / 2) squared: -1 gives 0, 0 gives
            // 0.25 and 1 gives 1, so light reaches past the edge of the lit side.
            Op(SHOP_MAD, ShDst(t, SHTOK_X), ShSrc(t, SHTOK_SWZ_X), Lit(0.5f), Lit(0.5f));
            Op(SHOP_MUL, ShDst(t, SHTOK_X), ShSrc(t, SHTOK_SWZ_X), ShSrc(t, SHTOK_SWZ_X));
        }
        // The facing factor takes the place of the clamp. With both cosines negative the product
        // is positive: -0.5 * -0.8 adds 0.4 for a surface lit and seen from behind. With one
        // negative the light subtracts, which EmitColours allows for in its dual case.
        if (m_temp.facing != kNone)
            Op(SHOP_MUL, ShDst(t, SHTOK_X), ShSrc(t, SHTOK_SWZ_X),
               ShSrc(m_temp.facing, SHTOK_SWZ_X));
        else
            Op(SHOP_MAX, ShDst(t, SHTOK_X), ShSrc(t, SHTOK_SWZ_X), Lit(0.0f));
        // Without the dual flag every light adds to the first accumulator; with it, light 0 stays
        // apart from the rest.
        uint32_t acc = (dual && i > 0) ? m_temp.lightAccumDual : m_temp.lightAccum;
        Op(SHOP_MAD, ShDst(acc), ShSrc(t, SHTOK_SWZ_X),
           ShSrc(GetConstant(SHADER_CONST_LIGHT_DIR_DIFFUSE0 + i, 1)), ShSrc(acc));
    }
    m_w.FreeTemp(t);
}

void CShaderVsGen::EmitPointLights() {
    // Bits 3 to 5 of the key hold the number of point lights.
    uint32_t count = (m_key >> 3) & 7;
    if (!count)
        return;
    // Under the dual flag all point lights join the second accumulator, even when the first exists
    // as well.
    uint32_t out = (m_key & SHADER_VS_DUAL) ? m_temp.lightAccumDual : m_temp.lightAccum;
    ASSERT_TEXT(out != kNone, "outReg != (unsigned)-1");
    uint32_t world = PosWorld();
    uint32_t normal = NormalWorld();
    // For each light, l holds the direction in xyz and a length term in w, a the running
    // intensity, and s the result of the range test.
    uint32_t s = m_w.AllocTemp();
    uint32_t a = m_w.AllocTemp();
    uint32_t l = m_w.AllocTemp();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t pos = GetConstant(SHADER_CONST_LIGHT_PT_POS0 + i, 1);
        Op(SHOP_ADD, ShDst(l), ShSrc(pos), ShNeg(ShSrc(world)));
        Op(SHOP_DP3, ShDst(l, SHTOK_W), ShSrc(l), ShSrc(l));
        // From here l.w is 1 / distance. It normalises the direction now and serves as the falloff
        // below, so it must survive until the RCP turns it back into the distance.
        Op(SHOP_RSQ, ShDst(l, SHTOK_W), ShSrc(l, SHTOK_SWZ_W));
        Op(SHOP_MUL, ShDst(l, SHTOK_XYZ), ShSrc(l), ShSrc(l, SHTOK_SWZ_W));
        Op(SHOP_DP3, ShDst(a), ShSrc(normal), ShSrc(l));
        if (m_temp.facing != kNone)
            Op(SHOP_MUL, ShDst(a), ShSrc(a), ShSrc(m_temp.facing, SHTOK_SWZ_X));
        else
            Op(SHOP_MAX, ShDst(a), ShSrc(a), Lit(0.0f));
        Op(SHOP_MUL, ShDst(a), ShSrc(a), ShSrc(l, SHTOK_SWZ_W));
        Op(SHOP_RCP, ShDst(l, SHTOK_W), ShSrc(l, SHTOK_SWZ_W));
        // The intensity is the cosine times pos.w / distance. With a range of 64, pos.w is 2, so
        // at distance 4 a surface facing the light gets 0.5.
        Op(SHOP_MUL, ShDst(a), ShSrc(a), ShSrc(pos, SHTOK_SWZ_W));
        uint32_t colour = GetConstant(SHADER_CONST_LIGHT_PT_DIFFUSE0 + i, 1);
        // s.x is 1 while the distance is less than the range in the colour's w, else 0. The light
        // therefore ends abruptly at its range, since the 1 / distance falloff does not reach zero
        // by itself.
        Op(SHOP_SLT, ShDst(s, SHTOK_X), ShSrc(l, SHTOK_SWZ_W), ShSrc(colour, SHTOK_SWZ_W));
        Op(SHOP_MUL, ShDst(a), ShSrc(a), ShSrc(s, SHTOK_SWZ_X));
        Op(SHOP_MAD, ShDst(out), ShSrc(a), ShSrc(colour), ShSrc(out));
    }
    m_w.FreeTemp(l);
    m_w.FreeTemp(a);
    m_w.FreeTemp(s);
}

void CShaderVsGen::EmitColours() {
    bool diffuse = m_key & SHADER_VS_DIFFUSE;
    bool dual = m_key & SHADER_VS_DUAL;
    bool halve = m_key & SHADER_VS_HALVE;
    if (!diffuse && !dual)
        return;
    constexpr uint32_t oD0 = SHTOK_COLOUR | 0, oD1 = SHTOK_COLOUR | 1;
    // Must come before the lights, which look at m_temp.facing to choose between the facing factor
    // and the clamp.
    if (m_key & SHADER_VS_FACING)
        Facing();
    // A vertex colour replaces lighting altogether: it is copied to each requested output and the
    // light counts are ignored.
    if (m_format.diffuse) {
        if (diffuse)
            Op(SHOP_MOV, ShDst(oD0), ShSrc(Input(5)));
        if (dual)
            Op(SHOP_MOV, ShDst(oD1), ShSrc(Input(5)));
        return;
    }
    // Without a normal there is nothing to light, so the requested outputs are white.
    if (!m_format.normal && !m_format.tangentFrame) {
        if (diffuse)
            Op(SHOP_MOV, ShDst(oD0), Lit(1.0f));
        if (dual)
            Op(SHOP_MOV, ShDst(oD1), Lit(1.0f));
        return;
    }
    if (diffuse)
        m_temp.lightAccum = m_w.AllocTemp();
    if (dual)
        m_temp.lightAccumDual = m_w.AllocTemp();
    uint32_t ambient = GetConstant(SHADER_CONST_LIGHT_AMBIENT, 1);
    // Ambient light is added once. In the dual case it goes to the second accumulator and the
    // first starts from zero. Without the dual flag the diffuse flag must be set, or the function
    // would have returned above, so lightAccum is valid.
    if (!dual) {
        Op(SHOP_MOV, ShDst(m_temp.lightAccum), ShSrc(ambient));
    } else {
        if (diffuse)
            Op(SHOP_MOV, ShDst(m_temp.lightAccum), Lit(0.0f));
        Op(SHOP_MOV, ShDst(m_temp.lightAccumDual), ShSrc(ambient));
    }
    EmitDirectionalLights();
    EmitPointLights();
    uint32_t acc = m_temp.lightAccum, accDual = m_temp.lightAccumDual;
    if (!dual) {
        // Halving covers the colour alone; alpha is written as 1 by its own instruction.
        if (halve)
            Op(SHOP_MUL, ShDst(oD0, SHTOK_XYZ), ShSrc(acc), Lit(0.5f));
        else
            Op(SHOP_MOV, ShDst(oD0, SHTOK_XYZ), ShSrc(acc));
        Op(SHOP_MOV, ShDst(oD0, SHTOK_W), Lit(1.0f));
    } else {
        // Directional and point lights together. With a single light the first accumulator is
        // output as it is, without the correction of the next branch.
        uint32_t lights = (m_key & 7) + ((m_key >> 3) & 7);
        if (diffuse && lights == 1) {
            if (halve)
                Op(SHOP_MUL, ShDst(oD0), ShSrc(acc), Lit(0.5f));
            else
                Op(SHOP_MOV, ShDst(oD0), ShSrc(acc));
        } else if (diffuse) {
            uint32_t d = m_w.AllocTemp();
            // Only the negative part of the second accumulator moves into the first output, where
            // it can still darken: 0.6 and -0.2 give 0.4, while 0.6 and 0.3 stay at 0.6. A
            // negative value in the second output itself would be lost to the clamping of colour
            // outputs.
            Op(SHOP_MIN, ShDst(d), ShSrc(accDual), Lit(0.0f));
            if (halve) {
                Op(SHOP_ADD, ShDst(d), ShSrc(acc), ShSrc(d));
                Op(SHOP_MUL, ShDst(oD0), ShSrc(d), Lit(0.5f));
            } else {
                Op(SHOP_ADD, ShDst(oD0), ShSrc(acc), ShSrc(d));
            }
            m_w.FreeTemp(d);
        }
        if (halve)
            Op(SHOP_MUL, ShDst(oD1, SHTOK_XYZ), ShSrc(accDual), Lit(0.5f));
        else
            Op(SHOP_MOV, ShDst(oD1, SHTOK_XYZ), ShSrc(accDual));
        Op(SHOP_MOV, ShDst(oD1, SHTOK_W), Lit(1.0f));
    }
    if (diffuse)
        m_w.FreeTemp(acc);
    if (dual)
        m_w.FreeTemp(accDual);
    // The registers are free for reuse from here, so their words are forgotten too; a stale one
    // would pass the assertions in the light steps.
    m_temp.lightAccum = m_temp.lightAccumDual = kNone;
}

void CShaderVsGen::EmitTexCoords(uint32_t count, const uint32_t* texGens) {
    // Indexed by the number of components to write.
    static constexpr uint32_t kMasks[5] = {0, SHTOK_X, SHTOK_XY, SHTOK_XYZ, SHTOK_XYZW};
    uint32_t sets = std::min<uint32_t>(m_format.texSets, 8);
    // n counts texture outputs and m colour outputs, each on its own: a texture word, a colour
    // word and another texture word go to oT0, oD0 and oT1.
    uint32_t n = 0, m = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = texGens[i];
        if (word == SHADER_TEXGEN_NONE) {
            // An empty word still takes a texture output, so the outputs after it keep their
            // numbers.
            Op(SHOP_MOV, ShDst(SHTOK_TEXOUT | n++, SHTOK_XY), Lit(0.0f));
            continue;
        }
        uint32_t index = word & SHADER_TEXGEN_INDEX_MASK;
        uint32_t space = (word >> SHADER_TEXGEN_SPACE_SHIFT) & 0xF;
        bool toColour = word & SHADER_TEXGEN_TO_COLOUR;
        uint32_t scratch = kNone;  // the scratch that holds the source, if any
        uint32_t source;
        // Moves on to the next intermediate result and frees the one before. Call it after the
        // instructions that read the old source have been emitted. Kept values from Temps and
        // vertex inputs are never recorded in scratch, so they are not freed here.
        auto replace = [&](uint32_t next) {
            if (scratch != kNone)
                m_w.FreeTemp(scratch);
            scratch = next;
            source = ShSrc(next);
        };
        if (index < 8) {
            // The material asks for a coordinate set the vertex format lacks: the output is zero
            // but still counts as used.
            if (index >= sets) {
                if (toColour)
                    Op(SHOP_MOV, ShDst(SHTOK_COLOUR | m++), Lit(0.0f));
                else
                    Op(SHOP_MOV, ShDst(SHTOK_TEXOUT | n++, SHTOK_XY), Lit(0.0f));
                continue;
            }
            source = ShSrc(Input(7 + index));
        } else if (index == 13) {
            // The position is kept in a temporary whenever a word asks for it.
            uint32_t r = m_w.AllocTemp();
            // Gives z / w in x and 1 / w in y from the projected position: z 3 and w 4 become 0.75
            // and 0.25.
            Op(SHOP_RCP, ShDst(r, SHTOK_Y), ShSrc(m_temp.oPos, SHTOK_SWZ_W));
            Op(SHOP_MUL, ShDst(r, SHTOK_X), ShSrc(m_temp.oPos, SHTOK_SWZ_Z), ShSrc(r, SHTOK_SWZ_Y));
            scratch = r;
            source = ShSrc(r);
        } else {
            uint32_t reg = kNone;
            // Spaces are 0 object, 1 tangent, 2 view and 3 world. A pair without a vector leaves
            // reg at kNone and is reported below.
            if (space <= 3 && index <= 12) {
                switch (index) {
                    case 8:
                        reg = space == 1   ? EyeDirTangent()
                              : space == 2 ? EyeDirView()
                              : space == 3 ? EyeDirWorld()
                                           : kNone;
                        break;
                    case 9:
                        reg = space == 1   ? HalfAngleTangent()
                              : space == 2 ? HalfAngleView()
                              : space == 3 ? HalfAngleWorld()
                                           : kNone;
                        break;
                    case 10:
                        reg = space == 0   ? LightDirObject()
                              : space == 1 ? LightDirTangent()
                              : space == 3 ? LightDirWorld()
                                           : kNone;
                        break;
                    case 11:
                        reg = space == 0   ? m_temp.normal
                              : space == 1 ? NormalTangent()
                              : space == 2 ? NormalView()
                                           : NormalWorld();
                        break;
                    case 12:
                        // The tangent space has no position of its own, so spaces 0 and 1 both
                        // read the plain input position.
                        reg = space <= 1 ? Input(0) : space == 2 ? PosView() : PosWorld();
                        break;
                }
            }
            if (reg == kNone) {
                // Material data names a vector the generator has no code for
                // (14 and 15 name none at all): the output reads zero.
                LogMsg(LOG_ERROR, "Unhandled vector / space combination %u, %u.", index, space);
                source = Lit(0.0f);
            } else {
                source = ShSrc(reg);
            }
        }
        // Two components unless the word or the vector asks for more. The four flag wins over the
        // three flag, and half-angle, light and tangent-space eye vectors always take at least
        // three.
        uint32_t components = 2;
        if (word & SHADER_TEXGEN_FOUR)
            components = 4;
        else if ((word & SHADER_TEXGEN_THREE) || index == 9 || index == 10 ||
                 (index == 8 && space == 1))
            components = 3;
        if (word & SHADER_TEXGEN_REFLECT) {
            uint32_t normal = space == 0   ? m_temp.normal
                              : space == 1 ? NormalTangent()
                              : space == 2 ? NormalView()
                                           : NormalWorld();
            uint32_t r = m_w.AllocTemp();
            // Passing the negated source s makes the result 2 (s . n) n - s. For s = (0.6, 0, 0.8)
            // and n = (0, 0, 1) that is (-0.6, 0, 0.8).
            m_w.EmitReflect(r, ShNeg(source), ShSrc(normal));
            replace(r);
        }
        if (word & SHADER_TEXGEN_SPHERE) {
            uint32_t g = m_w.AllocTemp();
            // Maps -1..1 to 0..1 with y flipped, so that up in the vector is the top of the
            // texture: (0, 1) gives (0.5, 0). Both constants are the same literal and so one
            // register, as an instruction may read just one.
            Op(SHOP_MAD, ShDst(g, SHTOK_X), ShSrc(source, SHTOK_SWZ_X), Lit(0.5f), Lit(0.5f));
            Op(SHOP_MAD, ShDst(g, SHTOK_Y), ShNeg(ShSrc(source, SHTOK_SWZ_Y)), Lit(0.5f),
               Lit(0.5f));
            replace(g);
            components = 2;
        }
        if (word & (SHADER_TEXGEN_TRANSFORM2 | SHADER_TEXGEN_TRANSFORM3)) {
            // The transform goes by the position of the word in the list, not by the output
            // number, so empty or colour words before it do not shift it.
            uint32_t t = GetConstant(SHADER_CONST_TEX_TRANS0 + i, 3);
            bool twoD = word & SHADER_TEXGEN_TRANSFORM2;
            uint32_t p = m_w.AllocTemp();
            if (twoD) {
                // A 2D coordinate becomes (u, v, 1, 1), so an offset takes effect from the third
                // or the fourth column of the matrix. If both transform flags are set, this form
                // wins.
                Op(SHOP_MOV, ShDst(p, SHTOK_XY), source);
                Op(SHOP_MOV, ShDst(p, SHTOK_ZW), Lit(1.0f));
            } else {
                Op(SHOP_MOV, ShDst(p, SHTOK_XYZ), source);
                Op(SHOP_MOV, ShDst(p, SHTOK_W), Lit(1.0f));
            }
            replace(p);
            // The result needs its own register, because p is read again for every row.
            uint32_t q = m_w.AllocTemp();
            Op(SHOP_DP4, ShDst(q, SHTOK_X), ShSrc(p), ShSrc(Row(t, 0)));
            Op(SHOP_DP4, ShDst(q, SHTOK_Y), ShSrc(p), ShSrc(Row(t, 1)));
            if (components == 4) {
                // The third row goes to z and w alike, so a projective lookup that divides by w
                // has its divisor.
                Op(SHOP_DP4, ShDst(q, SHTOK_ZW), ShSrc(p), ShSrc(Row(t, 2)));
            } else if (twoD || components == 2) {
                // A 2D transform yields two components even where the word asked for three, and
                // the third row is not read.
                components = 2;
            } else {
                Op(SHOP_DP4, ShDst(q, SHTOK_Z), ShSrc(p), ShSrc(Row(t, 2)));
                components = 3;
            }
            replace(q);
        }
        if (toColour) {
            uint32_t swizzle = (word & SHADER_TEXGEN_SWAP_XW) ? SHTOK_SWZ_WYZX : SHTOK_SWZ_XYZW;
            // Colour outputs hold 0..1, so a vector in -1..1 is packed: -1 becomes 0 and 0 becomes
            // 0.5. The swapped swizzle exchanges x and w and leaves y and z in place. Replacing
            // the swizzle of a literal source does no harm, as PackLiterals sets it anew.
            Op(SHOP_MAD, ShDst(SHTOK_COLOUR | m++), ShSrc(source, swizzle), Lit(0.5f), Lit(0.5f));
        } else {
            Op(SHOP_MOV, ShDst(SHTOK_TEXOUT | n++, kMasks[components]), source);
        }
        if (scratch != kNone)
            m_w.FreeTemp(scratch);
    }
}

void CShaderVsGen::EmitFog() {
    // Bits 6 and 7 of the key hold the haze mode.
    uint32_t hazeMode = (m_key >> 6) & 3;
    if (hazeMode == SHADER_HAZE_NONE)
        return;
    ASSERT_TEXT(hazeMode != 3, "No valid case for switch variable 'hazeMode'");
    uint32_t depth;
    // Uses the view position if an earlier step made it. Otherwise a single dot product yields z,
    // the one component needed here, instead of a whole transform.
    if (m_temp.posView != kNone) {
        depth = m_temp.posView;
    } else {
        depth = m_w.AllocTemp();
        // No world position means an unskinned vertex, since EmitPosition makes one for every
        // skinned vertex; the combined world-view row is therefore right here.
        if (m_temp.posWorld == kNone)
            Op(SHOP_DP4, ShDst(depth, SHTOK_Z), ShSrc(Input(0)),
               ShSrc(Row(GetConstant(SHADER_CONST_WORLD_VIEW, 3), 2)));
        else
            Op(SHOP_DP4, ShDst(depth, SHTOK_Z), ShSrc(m_temp.posWorld),
               ShSrc(Row(GetConstant(SHADER_CONST_VIEW, 3), 2)));
    }
    uint32_t params = GetConstant(SHADER_CONST_HAZE_PARAMS, 1);
    // Points in front of the camera have negative view z, so the negated value is the depth: z -10
    // counts as 10.
    uint32_t z = ShNeg(ShSrc(depth, SHTOK_SWZ_Z));
    if (hazeMode == SHADER_HAZE_DISTANCE) {
        // The fog factor is linear in depth. With params.z -0.01 and params.w 1.5, a depth of 100
        // gives 0.5.
        Op(SHOP_MAD, ShDst(kOFog), z, ShSrc(params, SHTOK_SWZ_Z), ShSrc(params, SHTOK_SWZ_W));
    } else {
        uint32_t world = PosWorld();
        uint32_t height = GetConstant(SHADER_CONST_HAZE_HEIGHT, 1);
        uint32_t d = m_w.AllocTemp();
        Op(SHOP_MAD, ShDst(d, SHTOK_X), z, ShSrc(params, SHTOK_SWZ_Z), ShSrc(params, SHTOK_SWZ_W));
        Op(SHOP_MAD, ShDst(d, SHTOK_Y), ShNeg(ShSrc(world, SHTOK_SWZ_Z)),
           ShSrc(height, SHTOK_SWZ_Z), ShSrc(height, SHTOK_SWZ_W));
        // The 1 is put in d.w because the next instruction already reads the haze height constant
        // and may not read a literal's register as well.
        Op(SHOP_MOV, ShDst(d, SHTOK_W), Lit(1.0f));
        Op(SHOP_MAD, ShDst(d, SHTOK_Z), z, ShSrc(height, SHTOK_SWZ_Y), ShSrc(d, SHTOK_SWZ_W));
        // The smaller of the distance and height factors counts, but not below the floor in z,
        // which starts at 1 and changes with depth. Factors 0.7 and 0.3 with a floor of 0.5 give
        // min 0.3, then max 0.5.
        Op(SHOP_MIN, ShDst(d, SHTOK_X), ShSrc(d, SHTOK_SWZ_X), ShSrc(d, SHTOK_SWZ_Y));
        Op(SHOP_MAX, ShDst(kOFog), ShSrc(d, SHTOK_SWZ_X), ShSrc(d, SHTOK_SWZ_Z));
        m_w.FreeTemp(d);
    }
    // The kept view position must stay allocated; a depth register made here is scratch.
    if (depth != m_temp.posView)
        m_w.FreeTemp(depth);
}

bool CShaderVsGen::Generate(std::vector<uint32_t>& tokens, uint32_t texGenCount,
                            const uint32_t* texGens) {
    ASSERT_TEXT(texGenCount <= SHADER_TEXGEN_MAX, "texGenCount <= SHADER_TEXGEN_MAX");
    // Borrows the caller's vector, so its capacity is reused; Begin empties it and the swap at the
    // end hands it back filled.
    m_w.Tokens().swap(tokens);
    m_w.Begin(m_target.version);

    // Each input has a fixed register: v0 position, v1 bone indices, v2 to v4 normal, tangent and
    // bitangent, v5 colour, v7 to v14 texture coordinates. The rest of the class reads them by
    // these numbers.
    Declare(USAGE_POSITION, 0, Input(0));
    if (m_skinned)
        Declare(USAGE_BLENDINDICES, 0, Input(1));
    if (m_format.normal || m_format.tangentFrame)
        Declare(USAGE_NORMAL, 0, Input(2));
    if (m_format.tangent || m_format.tangentFrame)
        Declare(USAGE_TANGENT, 0, Input(3));
    if (m_format.bitangent || m_format.tangentFrame)
        Declare(USAGE_BINORMAL, 0, Input(4));
    if (m_format.diffuse)
        Declare(USAGE_COLOR, 0, Input(5));
    uint32_t sets = std::min<uint32_t>(m_format.texSets, 8);
    for (uint32_t n = 0; n < sets; ++n)
        Declare(USAGE_TEXCOORD, n, Input(7 + n));

    if (m_skinned) {
        // Placed first, so the palette heads the constant map of a skinned program.
        GetConstant(SHADER_CONST_BONES, 0);
        uint32_t t = m_w.AllocTemp();
        // 768 is 3 * 256, turning an index byte read as a fraction into a row offset at three rows
        // a bone: 10 / 255 * 768 is 30.1, whose whole part is the first row of bone 10.
        Op(SHOP_MUL, ShDst(t, SHTOK_X), ShSrc(Input(1), SHTOK_SWZ_Z), Lit(768.0f));
        Op(SHOP_MOV, ShDst(SHTOK_ADDR, SHTOK_X), ShSrc(t, SHTOK_SWZ_X));
        m_w.FreeTemp(t);
    }
    if (m_format.tangentFrame) {
        m_temp.tangent = m_w.AllocTemp();
        m_temp.bitangent = m_w.AllocTemp();
        m_temp.normal = m_w.AllocTemp();
        // A packed frame stores -1..1 as 0..1, so 0.75 unpacks to 0.5. The results go to
        // temporaries that last to the end of the program.
        Op(SHOP_MAD, ShDst(m_temp.tangent, SHTOK_XYZ), ShSrc(Input(3)), Lit(2.0f), Lit(-1.0f));
        Op(SHOP_MAD, ShDst(m_temp.bitangent, SHTOK_XYZ), ShSrc(Input(4)), Lit(2.0f), Lit(-1.0f));
        Op(SHOP_MAD, ShDst(m_temp.normal, SHTOK_XYZ), ShSrc(Input(2)), Lit(2.0f), Lit(-1.0f));
    } else {
        // An unpacked frame is read straight from the vertex. These words name inputs, not
        // temporaries, so they must not go to FreeTemp.
        m_temp.tangent = Input(3);
        m_temp.bitangent = Input(4);
        m_temp.normal = Input(2);
    }

    bool keepOPos = false;
    // Looked up ahead of time, because the position is emitted before the texture coordinates that
    // read it.
    for (uint32_t i = 0; i < texGenCount; ++i)
        keepOPos |=
            texGens[i] != SHADER_TEXGEN_NONE && (texGens[i] & SHADER_TEXGEN_INDEX_MASK) == 13;
    EmitPosition(keepOPos);
    EmitColours();
    if (texGenCount)
        EmitTexCoords(texGenCount, texGens);
    // Last of the steps, so it can reuse a view or world position that the others have made.
    EmitFog();
    m_w.Emit(SHOP_END);

    // A skinned shader's literals after the bone palette where the target
    // has room there: placed after the named ones they could land in it.
    uint32_t base = m_constRegIndex;
    // A base of 0 means the target has no such room, and the literals then follow the named
    // constants.
    if (m_skinned && m_target.skinnedLiteralBase)
        base = m_target.skinnedLiteralBase;
    // Runs after the last literal has been requested, because a placeholder created later would
    // never be given its real register. end is the first register past the literals.
    uint32_t end = base + m_w.PackLiterals(base);
    m_w.Tokens().swap(tokens);
    // On refusal both vectors still hold the partial outcome, so the caller must go by the result
    // and not by their contents.
    return !m_overflow && end <= m_target.literalLimit;
}

}  // namespace

bool ShaderVsGenerate(std::vector<uint32_t>& tokens, std::vector<uint32_t>& constantMap,
                      const ShaderVsTarget& target, uint32_t keyWord, const ShaderVsFormat& format,
                      uint32_t texGenCount, const uint32_t* texGens, uint32_t boneCount) {
    // The generator keeps references to the map, target and format, which must outlive it; living
    // inside this one call guarantees that. Its constructor also empties the caller's constant
    // map.
    CShaderVsGen gen(constantMap, target, keyWord, format, boneCount);
    return gen.Generate(tokens, texGenCount, texGens);
}
