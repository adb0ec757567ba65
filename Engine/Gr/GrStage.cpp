// The stage fold: layer lists into passes of stage records.
//
// How the back ends realise an op inside a pass (stage) and as a pass's
// frame blend (frame), C being the current colour, T the argument:
//   0 T | 1, 2 frame only: T with an alpha test (>= 128, <= 127) | 3 T + C
//   4 frame only: T x T.a + C | 5 T + T.a x C | 6 T + C x (1 - T)
//   7 T x T.a + C x (1 - T.a) | 8 frame only: T x (1 - T.a) + C x T.a
//   9, 10 frame only | 11 T + C x (1 - T.a) | 12 frame only | 13 T x C
//   14 2 x T x C | 15 C x (1 - T) | 16 C | 17-22 the reversed forms of
//   1, 2, 4, 5, 7, 8 | 23 bump environment mapping.
#include "Engine/Gr/GrStage.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Math.h"

namespace {

// Indexed by ops 0 to 15. Ops that are symmetric in T and C (3, 6, 13, 14) map to themselves,
// while 15 has no reversed form and yields GR_TEXOPS. Results of 16 and above exist only as
// reversed forms.
constexpr uint32_t REVERSED[16] = {0,  18, 17, 3,  20, 19, 6,  22,
                                   21, 10, 9,  12, 11, 13, 14, GR_TEXOPS};

// These ops take T and ignore C, so when a group opens with one, the op it repeats is that of its
// second layer.
bool IsLoadType(uint32_t op) {
    return op <= 2;
}
bool IsFullyCommutative(uint32_t op) {
    return op == 3 || op == 13;
}
// A run of layers with one of these ops can share a group behind a load. Without a leading load,
// Gather also demands IsFullyCommutative.
bool IsMergeable(uint32_t op) {
    return op == 3 || op == 4 || op == 6 || op == 13;
}
// Isolates the lowest set bit: 6 (binary 110) gives 2, and 0 gives 0.
uint32_t LowBit(uint32_t bits) {
    return bits & (0u - bits);
}

// Progress of one GrStageFold call. The bit sets hold what is still to be placed: a step clears a
// bit once its stage is emitted, and the group is finished when all sets are empty.
struct FoldState {
    // Input.
    uint32_t layerCount;
    const uint32_t* op;
    const uint32_t* flags;
    uint32_t pass;
    // For passes before the one asked for, this holds their final counts; for the pass asked for,
    // the capacity. Capacity() therefore replays earlier passes with the same limits.
    uint32_t* stageCount;
    DdiStageDef* stages;
    // Progress.
    uint32_t currentPass = 0;
    uint32_t currentStage = 0;
    uint32_t passOp = GR_TEXOP_LOAD;
    uint32_t loadReversedOp = GR_TEXOP_LOAD;  // LOAD: none remembered
    uint32_t carried = 0;
    bool groupBreak = false;
    // The group: layers start .. start + count - 1; bit i is layer start + i.
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t texture = 0;
    uint32_t identity = 0;
    uint32_t opArg = 0;
    // A subset of texture and opArg with at most one bit: the layer whose texture must meet its
    // argument before anything else is combined. Only StageLoadStep can place it, as the first
    // stage of a pass.
    uint32_t nonCommutative = 0;

    uint32_t Op(uint32_t bit) const {
        return op[start + MathLowBitPos(bit)];
    }
    uint32_t Flags(uint32_t bit) const {
        return flags ? flags[start + MathLowBitPos(bit)] : 0;
    }
    uint32_t Layer(uint32_t bit) const {
        return start + MathLowBitPos(bit);
    }
    uint32_t Capacity() const {
        return stageCount[currentPass];
    }
    // Keeps one record free for the closing one: with a capacity of 2, only stage 0 can be used
    // for a layer.
    bool Room() const {
        return currentStage + 1 < Capacity();
    }

    // Advances the stage count even when nothing is written, so that passes before the requested
    // one are replayed with identical decisions without touching the caller's array. The carried
    // flags of a layer also go into every later record until they are cleared.
    void Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t layerFlags, uint32_t texLayer) {
        if (currentPass == pass && currentStage < stageCount[pass]) {
            DdiStageDef& stage = stages[currentStage];
            stage = DdiStageDef{
                0,        colorOp,           alphaOp,       layerFlags | carried,
                texLayer, GR_STAGE_NO_ARRAY, GR_STAGE_NONE, {GR_STAGE_NONE, GR_STAGE_NONE}};
        }
        carried |= layerFlags & GR_TEXFLAG_CARRIED;
        ++currentStage;
    }
};

// Gathers the group that starts at state.start.
bool Gather(FoldState& s) {
    uint32_t left = s.layerCount - s.start;
    const uint32_t* op = s.op + s.start;
    // With ops 0, 3, 3, 13, ref is 1 and groupOp is 3, so the group takes the first three layers
    // and 13 starts the next one. With 3, 3, 13, ref is 0 and the group takes two.
    uint32_t ref = IsLoadType(op[0]) ? 1 : 0;
    bool hasRef = ref < left;
    uint32_t groupOp = hasRef ? op[ref] : GR_TEXOPS;
    s.texture = s.identity = s.opArg = s.nonCommutative = 0;
    s.groupBreak = false;
    uint32_t i = 0;
    for (; i < left; ++i) {
        uint32_t layerFlags = s.flags ? s.flags[s.start + i] : 0;
        // The test skips the first layer, because a group that starts at the flagged layer must
        // still take it; otherwise the fold could not advance.
        if (i > 0 && (layerFlags & GR_TEXFLAG_CARRIED_BREAK)) {
            s.groupBreak = true;
            break;
        }
        uint32_t argOp = GrStageArgOp(layerFlags);
        bool nonCommutative = false;
        // An argument combined with the group's own mergeable op can be placed later by itself: T0
        // + (T1 + A) equals T0 + T1 + A. Any other argument ties up the start of a pass, so a
        // second one ends the group, as does a later layer whose op cannot be reversed.
        if (argOp != GR_TEXOPS && !(hasRef && argOp == groupOp && IsMergeable(argOp))) {
            nonCommutative = true;
            if (s.nonCommutative || (i > 0 && GrStageReversedOp(op[i]) == GR_TEXOPS))
                break;
        }
        if (i > ref && !(op[i] == groupOp && IsMergeable(groupOp) &&
                         (ref != 0 || IsFullyCommutative(groupOp))))
            break;
        // The shift stays in range because GrStageFold admits at most 32 layers.
        uint32_t bit = 1u << i;
        if (layerFlags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            if (argOp == GR_TEXOPS)
                return false;  // an identity stands for an argument combine
            s.identity |= bit;
        } else {
            s.texture |= bit;
            if (argOp != GR_TEXOPS)
                s.opArg |= bit;
            if (nonCommutative)
                s.nonCommutative |= bit;
        }
    }
    s.count = i;
    return true;
}

// Opens a pass with a texture already combined with its argument, in one stage. The tied layer
// goes first, since TextureStep and ArgumentStep both pass over it; otherwise the lowest layer
// with an argument is taken.
void StageLoadStep(FoldState& s) {
    if (s.currentStage != 0 || !(s.texture & s.opArg))
        return;
    uint32_t chosen;
    if (s.nonCommutative) {
        ASSERT_TEXT(s.nonCommutative == LowBit(s.nonCommutative),
                    "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)");
        ASSERT_TEXT(s.nonCommutative & s.texture, "bits->nonCommutativeColor & bits->texture");
        chosen = s.nonCommutative;
    } else {
        chosen = LowBit(s.texture & s.opArg);
    }
    // The group's loaded layer now comes after the chosen one, so the roles of T and C are
    // exchanged. With ops 0, 7 and a modulate argument on layer 1, stage 0 holds T1 x A and op 22,
    // the reverse of 7, is remembered for layer 0.
    if (chosen != 1 && IsLoadType(s.op[s.start])) {
        uint32_t reversed = GrStageReversedOp(s.Op(chosen));
        ASSERT_TEXT(reversed != GR_TEXOPS, "loadReversedOp != GR_TEXOPS");
        if (reversed >= GR_TEXOP_FIRST_EFFECT && s.Capacity() < 2)
            return;
        s.loadReversedOp = reversed;
    }
    uint32_t layerFlags = s.Flags(chosen);
    uint32_t argOp = GrStageArgOp(layerFlags);
    // Alpha is needed if either the remembered reversed op or the pass's frame blend reads it;
    // otherwise the stage leaves the current alpha alone.
    bool loadAlpha = (s.loadReversedOp != GR_TEXOP_LOAD && GrStageCheckLoadOp(s.loadReversedOp)) ||
                     GrStageCheckLoadOp(s.passOp);
    s.Emit(argOp, loadAlpha ? argOp : GR_TEXOP_KEEP, layerFlags, s.Layer(chosen));
    s.texture &= ~chosen;
    s.opArg &= ~chosen;
    s.nonCommutative &= ~chosen;
}

// Places at most one texture or identity layer per call, lowest first. An identity layer gets a
// record without a texture, so GrStageComplete supplies only its argument.
void TextureStep(FoldState& s) {
    uint32_t candidates = (s.texture | s.identity) & ~s.nonCommutative;
    if (!s.Room() || !candidates)
        return;
    uint32_t bit = LowBit(candidates);
    bool fromTexture = (s.texture & bit) != 0;
    uint32_t colorOp, alphaOp = GR_TEXOP_KEEP;
    if (s.currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        if (GrStageCheckLoadOp(s.passOp))
            alphaOp = GR_TEXOP_LOAD;
    } else {
        colorOp = s.Op(bit);
        // A load in a later stage would discard the colour built so far, so the op remembered by
        // StageLoadStep takes its place.
        if (colorOp == GR_TEXOP_LOAD)
            colorOp = s.loadReversedOp;
    }
    s.Emit(colorOp, alphaOp, s.Flags(bit), fromTexture ? s.Layer(bit) : GR_STAGE_NONE);
    if (fromTexture)
        s.texture &= ~bit;
    else
        s.identity &= ~bit;
}

// Places an argument apart from its texture, once the textures that can be placed here are gone.
// It also waits while stage 1 is still due to the layer that needs the reversed op.
void ArgumentStep(FoldState& s) {
    uint32_t candidates = s.opArg & ~s.nonCommutative;
    if (!s.Room() || (s.texture & ~s.nonCommutative) || !candidates ||
        (s.loadReversedOp != GR_TEXOP_LOAD && s.currentStage == 1))
        return;
    uint32_t bit = LowBit(candidates);
    uint32_t layerFlags = s.Flags(bit);
    uint32_t argOp = GrStageArgOp(layerFlags);
    if (s.currentStage == 0) {
        // The texture went out in an earlier pass, so the argument is loaded alone and reaches the
        // frame through its own op.
        s.passOp = argOp;
        s.Emit(GR_TEXOP_LOAD, GrStageCheckLoadOp(argOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP, layerFlags,
               GR_STAGE_NONE);
    } else {
        s.Emit(argOp, GR_TEXOP_KEEP, layerFlags, GR_STAGE_NONE);
    }
    s.identity &= ~bit;
    s.opArg &= ~bit;
    s.nonCommutative &= ~bit;
}

}  // namespace

bool GrStageCheckLoadOp(uint32_t op) {
    // The first test also guards the table, which has entries only for ops below 16. Op 15
    // qualifies through its GR_TEXOPS entry.
    return op >= GR_TEXOP_FIRST_EFFECT || REVERSED[op] >= GR_TEXOP_FIRST_EFFECT || op == 11 ||
           op == 12;
}

uint32_t GrStageReversedOp(uint32_t op) {
    return op < GR_TEXOP_FIRST_EFFECT ? REVERSED[op] : GR_TEXOPS;
}

// The order of the tests decides when several flags are set: 0x3 gives add, not modulate.
uint32_t GrStageArgOp(uint32_t flags) {
    if (flags & GR_TEXFLAG_OP_ARG_ADD)
        return GR_TEXOP_ADD;
    if (flags & GR_TEXFLAG_DXTL)
        return GR_TEXOP_BLEND_ALPHA;
    if (flags & GR_TEXFLAG_OP_ARG_MODULATE)
        return GR_TEXOP_MODULATE;
    if (flags & GR_TEXFLAG_MODULATE_2X_ARG)
        return GR_TEXOP_MODULATE_2X;
    return GR_TEXOPS;
}

// Replays the fold from pass 0, one round of the three steps at a time, until the requested pass
// closes. Ops 0, 3, 13 with capacity 8 give one pass: load, 3, 13 and a closing record with op 0.
// With capacity 3 the first pass ends after op 3, and the second loads layer 2 and closes with
// frame op 13.
bool GrStageFold(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags,
                 uint32_t pass, uint32_t* stageCount, DdiStageDef* stages, bool* lastPass) {
    ASSERT_TEXT(layerCount, "layerCount");
    ASSERT_TEXT(layerCount <= GR_STAGE_MAX_LAYERS, "layerCount <= GR_STAGE_MAX_LAYERS");
    ASSERT_TEXT(stageCount[pass] >= 2, "stageCount[pass] >= 2");
    for (uint32_t layer = 0; layer < layerCount; ++layer)
        ASSERT_TEXT(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
    FoldState s{layerCount, texOp, texFlags, pass, stageCount, stages};
    *lastPass = false;
    bool newGroup = true;
    while (s.start < layerCount) {
        if (newGroup) {
            if (!Gather(s))
                break;
            s.loadReversedOp = GR_TEXOP_LOAD;
            // Only a group that opens a pass chooses its frame blend; one that continues an open
            // pass keeps the existing blend.
            if (s.currentStage == 0)
                s.passOp = texOp[s.start];
            newGroup = false;
        }
        // The group is used up, but the pass stays open, so the next group may continue in it.
        if (!(s.texture | s.identity | s.opArg | s.nonCommutative)) {
            s.start += s.count;
            newGroup = true;
            continue;
        }
        uint32_t before = s.currentStage;
        StageLoadStep(s);
        TextureStep(s);
        ArgumentStep(s);
        // Identity layers still to place keep the pass open too: closing
        // without them would drop their argument from the material.
        uint32_t rest = s.opArg | s.texture | s.identity;
        bool groupEnds = s.start + s.count == layerCount;
        // A pass closes when only the closing record fits, when the tied layer is all that is
        // left, or when its frame blend allows no further accumulation. A pass that blends onto
        // the frame also ends with its group, because the next group's op must act on the frame
        // and not on this partial colour. A pass that loads may run on into the next group.
        bool close = s.currentStage + 1 == s.Capacity() ||
                     (s.nonCommutative && rest == s.nonCommutative) ||
                     (!IsLoadType(s.passOp) && !IsFullyCommutative(s.passOp)) ||
                     (!IsLoadType(s.passOp) && !rest) || (groupEnds && !rest) ||
                     (s.groupBreak && !rest) || (s.carried & GR_TEXFLAG_CARRIED_BREAK);
        if (!close) {
            if (s.currentStage == before)
                break;  // nothing placed and the pass stays open: no progress
            continue;
        }
        if (s.currentStage == 0)
            break;  // an empty pass would repeat for ever
        s.Emit(s.passOp, GR_TEXOPS, 0, GR_STAGE_NONE);
        s.identity &= ~1u;
        if (s.currentPass == pass) {
            ASSERT_TEXT(s.currentStage <= stageCount[pass],
                        "state.currentStage <= stageCount[state.currentPass]");
            // Replaces the capacity with the real count, which the caller must keep for requests
            // for later passes.
            stageCount[pass] = s.currentStage;
            *lastPass = !rest && groupEnds;
            return true;
        }
        ASSERT_TEXT(s.currentStage == stageCount[s.currentPass],
                    "(state.currentPass == state.pass) || (state.currentStage == "
                    "stageCount[state.currentPass])");
        if (!rest && groupEnds)
            break;  // the material ended before the pass asked for
        ++s.currentPass;
        s.currentStage = 0;
        s.loadReversedOp = GR_TEXOP_LOAD;
        s.carried &= ~GR_TEXFLAG_CARRIED_BREAK;
        s.groupBreak = false;
        // Layers left in the group must blend onto what the frame already holds. For ops 0, 3, 3
        // this gives 3, where the group's first op would overwrite the frame. If a new group
        // follows, its first op replaces this value.
        s.passOp = texOp[s.start + s.count - 1];
    }
    // Reached for a list that cannot be folded and for a pass number beyond the end of the
    // material.
    stageCount[pass] = 0;
    return false;
}

namespace {

// The bits of one channel (colour or alpha) of the completion.
struct Channel {
    uint32_t vertexFlag, constantFlag;    // the layer's argument flags
    uint32_t vertexArg, constantArg;      // argMask without texture
    uint32_t textureArg;                  // argMask with texture
    uint32_t firstVertex, firstConstant;  // argMask on the first stage
    uint32_t firstConstantAlso;           // further flags asking for the constant there
};
constexpr Channel COLOR = {GR_TEXFLAG_ARG_COLOR_VERTEX,      GR_TEXFLAG_ARG_COLOR_CONSTANT,
                           GR_STAGEARG_VERTEX_COLOR,         GR_STAGEARG_CONSTANT_COLOR,
                           GR_STAGEARG_TEXTURE_COLOR,        GR_STAGEARG_FIRST_VERTEX_COLOR,
                           GR_STAGEARG_FIRST_CONSTANT_COLOR, GR_TEXFLAG_DXTL};
constexpr Channel ALPHA = {GR_TEXFLAG_ARG_ALPHA_VERTEX,      GR_TEXFLAG_ARG_ALPHA_CONSTANT,
                           GR_STAGEARG_VERTEX_ALPHA,         GR_STAGEARG_CONSTANT_ALPHA,
                           GR_STAGEARG_TEXTURE_ALPHA,        GR_STAGEARG_FIRST_VERTEX_ALPHA,
                           GR_STAGEARG_FIRST_CONSTANT_ALPHA, 0};

// Sets the channel's argument bits; a stage with nothing to combine keeps
// the current value (without texture) or just loads the texture (first stage).
void CompleteChannel(DdiStageDef& stage, const Channel& c, bool hasTexture, bool first,
                     uint32_t& op) {
    uint32_t flags = stage.texFlags;
    if (!hasTexture) {
        // Vertex takes precedence over constant when both flags are set.
        if (flags & c.vertexFlag)
            stage.argFlags |= c.vertexArg;
        else if (flags & c.constantFlag)
            stage.argFlags |= c.constantArg;
        else
            op = GR_TEXOP_KEEP;
        return;
    }
    stage.argFlags |= c.textureArg;
    // Later stages combine the texture with the current colour; only the first stage has none yet
    // and can combine it with an argument. A DXTL texture there without the vertex flag gets 0x1
    // and 0x100 in the colour channel.
    if (!first)
        return;
    if (flags & c.vertexFlag)
        stage.argFlags |= c.firstVertex;
    else if (flags & (c.constantFlag | c.firstConstantAlso))
        stage.argFlags |= c.firstConstant;
    else
        op = GR_TEXOP_LOAD;
}

}  // namespace

void GrStageComplete(DdiStageDef* stages, uint32_t count, GrStageLookupProc lookup, void* param) {
    for (uint32_t i = 0; i < count; ++i) {
        DdiStageDef& stage = stages[i];
        stage.reserved[0] = stage.reserved[1] = GR_STAGE_NONE;
        stage.argFlags = 0;
        bool hasTexture = stage.textureSlot != GR_STAGE_NONE;
        // The closing record is left out: its colour op is the frame blend, which must not be
        // turned into a keep for want of a texture.
        if (i + 1 < count) {
            CompleteChannel(stage, COLOR, hasTexture, i == 0, stage.colorOp);
            // A kept alpha needs no arguments, and completing it could turn the keep into a load
            // on the first stage.
            if (stage.alphaOp != GR_TEXOP_KEEP)
                CompleteChannel(stage, ALPHA, hasTexture, i == 0, stage.alphaOp);
        }
        if (hasTexture) {
            lookup(param, stage.textureSlot, &stage.texArray, &stage.transformSlot);
        } else {
            stage.texArray = GR_STAGE_NO_ARRAY;
            stage.transformSlot = GR_STAGE_NONE;
        }
    }
}
