// Transforms (see GrTransform.h).
#include "Engine/Gr/GrTransform.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps a stack of matrices per transform kind, with a hidden one for the projection's inverse,
// and derives from them the frustum and the matrices a back end reads. Operations write their
// result to a slot after the level's saved one; push and pop just record and restore slot indices,
// so a pop computes nothing. The inverse stack has to take the same steps as the projection's, or
// their slots part. A change of view or projection drops the cached frustum, and the next request
// builds it again. Matrices act on column vectors, so the factor applied last reaches a point
// first.
constexpr float NEAR_W = GR_NEAR_W;
constexpr uint32_t INVERSE_PROJECTION = GR_TRANSFORMS;  // the sixth, internal stack
constexpr uint32_t METRIC_WIDTH = 10;
constexpr uint32_t METRIC_HEIGHT = 11;

// push[n] is the slot that was current when level n was pushed, and push[0] stays 0. The bank is
// shared by all levels: with slot 3 current, a push stores 3, later products go to slots 4, 5 and
// so on, and the pop makes 3 current again, leaving 4 and up free for reuse.
struct TransformState {
    uint32_t push[GR_TRANSFORM_PUSHES];
    uint32_t pushIndex;
    GrMatrix bank[GR_TRANSFORM_MATRICES];
    uint32_t matrixIndex;
    uint32_t overflow;      // levels pushed past the last one (refused, counted for their pops)
    uint32_t overflowSlot;  // the current slot when the first of them was pushed
};

TransformState s_states[GR_TRANSFORMS + 1];
// The frustum of the current view and projection, or null after either changed. It holds one
// reference here, and so does each spare in the list below, which is why recycling moves an object
// without touching its count.
CGrFrustum* s_current;
LIST_DECLARE(CGrFrustum, m_spareLink) s_spares;
const GrTransformModelSource* s_models;

// Zeroing puts every stack at level 0 with slot 0 current. Slot 0 holds the identity and stays
// that way until the next reset, because level 0 counts it as its saved slot and writes start at
// slot 1.
void ResetStates() {
    for (TransformState& state : s_states) {
        std::memset(&state, 0, sizeof(state));
        GrMatrixSetIdentity(&state.bank[0]);
    }
}

// The initializer is there for its side effect: the stacks are usable from static initialization
// on, without a prior GrTransformReset.
const bool s_statesReady = (ResetStates(), true);

// A matrix given as three rows with its flags.
struct Factor {
    float rows[3][4];
    uint32_t flags;
};

void CheckKind(uint32_t kind) {
    ASSERT_TEXT(kind < GR_TRANSFORMS, "transform < GR_TRANSFORMS");
}

GrMatrix& Current(uint32_t kind) {
    TransformState& s = s_states[kind];
    return s.bank[s.matrixIndex];
}

// The pointer is cleared before the release, so the cache never names an object that is already a
// spare. A frustum that someone else still references lives on with the matrices it was built
// from.
void DropFrustum() {
    if (s_current) {
        CGrFrustum* frustum = s_current;
        s_current = nullptr;
        GrTransformReleaseFrustum(frustum);
    }
}

// The frustum depends on the view and projection alone, so changes of the other kinds keep the
// cached one.
void Changed(uint32_t kind) {
    if (kind == GR_TRANSFORM_PROJECTION || kind == GR_TRANSFORM_VIEW)
        DropFrustum();
}

// Nesting comes from data (a model's tree): what would run past the bank
// or the levels is refused with a logged line and leaves the current
// matrix as it is.
void LogBankFull(const TransformState& s) {
    if (&s == &s_states[INVERSE_PROJECTION])  // in step with the projection's, which logs
        return;
    LogMsg(LOG_ERROR, "Transform: all %u matrix slots in use; the change is refused",
           GR_TRANSFORM_MATRICES);
}

// The slot after the current one, made current; null (logged) when the
// bank is full.
GrMatrix* Append(TransformState& s) {
    uint32_t next = s.matrixIndex + 1;
    if (next >= GR_TRANSFORM_MATRICES) {
        LogBankFull(s);
        return nullptr;
    }
    // Advancing the index leaves the previous slot's contents alone, so a caller may hold a
    // reference to the old current matrix and read it while filling the new slot.
    s.matrixIndex = next;
    return &s.bank[next];
}

// The slot the current level started from, never written while it is the
// level's (inside refused levels, the one the first of them started from).
uint32_t SavedSlot(const TransformState& s) {
    return s.overflow ? s.overflowSlot : s.push[s.pushIndex];
}

// The first slot of the current level's own matrices, made current; null
// (logged) when the level's saved matrix is the bank's last.
GrMatrix* Rewind(TransformState& s) {
    // Going back to the slot after the saved one discards what this level has built so far and
    // frees those slots. With the saved matrix in slot 3 and slot 7 current, the next load lands
    // in slot 4.
    uint32_t next = SavedSlot(s) + 1;
    if (next >= GR_TRANSFORM_MATRICES) {
        LogBankFull(s);
        return nullptr;
    }
    s.matrixIndex = next;
    return &s.bank[next];
}

// The source reference is taken before Append moves the index; taken afterwards it would name the
// output slot. When the bank is full neither the index nor a matrix changes.
void PostMultiply(TransformState& s, const Factor& n) {
    const GrMatrix& c = s.bank[s.matrixIndex];
    if (GrMatrix* out = Append(s))
        GrMatrixPostMultiplyRows(out, c, n.rows[0], n.rows[1], n.rows[2], n.flags);
}

void PreMultiply(TransformState& s, const Factor& n) {
    const GrMatrix& c = s.bank[s.matrixIndex];
    if (GrMatrix* out = Append(s))
        GrMatrixPreMultiplyRows(out, n.rows[0], n.rows[1], n.rows[2], n.flags, c);
}

// current := current x n; for the projection the inverse stack gets
// inverse := inv x inverse.
void Multiply(uint32_t kind, const Factor& n, const Factor* inv) {
    CheckKind(kind);
    PostMultiply(s_states[kind], n);
    if (kind == GR_TRANSFORM_PROJECTION) {
        ASSERT_TEXT(inv, "the projection's factor comes with its inverse");
        PreMultiply(s_states[INVERSE_PROJECTION], *inv);
    }
    Changed(kind);
}

// The transposed linear part with the translation -(R^T t): the inverse of
// a rigid factor.
Factor RigidInverse(const float rows[3][4], uint32_t flags) {
    Factor f{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f.rows[i][j] = rows[j][i];
    for (int i = 0; i < 3; ++i)
        f.rows[i][3] =
            -(f.rows[i][0] * rows[0][3] + f.rows[i][1] * rows[1][3] + f.rows[i][2] * rows[2][3]);
    f.flags = flags;
    return f;
}

Factor FromMatrix(const GrMatrix& m) {
    Factor f;
    std::memcpy(f.rows, m.m, sizeof(f.rows));
    f.flags = m.flags;
    return f;
}

// Translation in place, or appended when the current slot is the level's saved one.
void TranslateState(TransformState& s, const Coord3f& t, bool pre) {
    // Runs of translations share one slot: after a push at slot 3 the first one appends slot 4 and
    // the following ones rewrite slot 4. Writing slot 3 in place would damage the matrix the pop
    // has to bring back.
    bool inPlace = s.matrixIndex != SavedSlot(s);
    const GrMatrix& c = s.bank[s.matrixIndex];
    GrMatrix* out = inPlace ? &s.bank[s.matrixIndex] : Append(s);
    if (!out)
        return;
    if (pre)
        GrMatrixPreTranslate(out, t, c);
    else
        GrMatrixPostTranslate(out, c, t);
}

// Stripping works in place, so a level that still stands on its saved slot first gets a copy of
// its own. Without the copy the enclosing level would come back stripped after the pop.
void StripState(TransformState& s, uint32_t strip) {
    if (s.matrixIndex == SavedSlot(s)) {
        const GrMatrix& saved = s.bank[s.matrixIndex];
        GrMatrix* out = Append(s);
        if (!out)
            return;
        *out = saved;
    }
    GrMatrixStrip(&s.bank[s.matrixIndex], strip);
}

// A push past the last level is refused and counted, so that its pop
// leaves the levels below balanced; leaving the first refused level
// restores the matrix it started from.
void PushState(TransformState& s) {
    uint32_t next = s.pushIndex + 1;
    if (next >= GR_TRANSFORM_PUSHES) {
        // The slot is noted for the first refused level only. Deeper refused levels just raise the
        // count, so leaving one of those while others remain does not restore a matrix.
        if (!s.overflow++) {
            s.overflowSlot = s.matrixIndex;
            LogMsg(LOG_ERROR, "Transform: nesting deeper than %u levels is refused",
                   GR_TRANSFORM_PUSHES - 1);
        }
        return;
    }
    s.pushIndex = next;
    s.push[next] = s.matrixIndex;
}

// Pops more levels than were pushed stop at level 0, logged.
uint32_t PopCountInRange(uint32_t popCount, uint32_t levels) {
    if (popCount <= levels)
        return popCount;
    LogMsg(LOG_ERROR, "Transform: a pop of %u levels with %u pushed stops at the first", popCount,
           levels);
    return levels;
}

// Refused levels are left first, since they are the innermost, and the rest of the count goes to
// real ones.
void PopState(TransformState& s, uint32_t popCount) {
    ASSERT_TEXT(popCount, "popCount");
    popCount = PopCountInRange(popCount, s.pushIndex + s.overflow);
    if (!popCount)
        return;
    if (s.overflow) {
        const uint32_t refused = popCount < s.overflow ? popCount : s.overflow;
        s.overflow -= refused;
        popCount -= refused;
        if (!s.overflow)
            s.matrixIndex = s.overflowSlot;
        if (!popCount)
            return;
    }
    s.pushIndex -= popCount;
    // The entry just above the level reached belongs to the outermost level popped, and it tells
    // which slot was current before that push. Popping 2 from level 3 ends at level 1 with the
    // slot in push[2].
    s.matrixIndex = s.push[s.pushIndex + 1];
}

// A push, then popCount levels up; the level reached takes the matrix it
// was pushed from. Only a plain push (0) needs a level of its own.
void PushPopState(TransformState& s, uint32_t popCount) {
    if (!popCount) {
        PushState(s);
        return;
    }
    // The push counts as one level here but is not performed. At level 2 a popCount of 1 gives
    // depth 3 and target 2: the level stays and its matrix returns to the one it started from. A
    // popCount of 2 ends at level 1 with the slot in push[1].
    const uint32_t depth = s.pushIndex + s.overflow + 1;
    const uint32_t target = depth - PopCountInRange(popCount, depth);
    if (target <= s.pushIndex) {
        s.overflow = 0;
        s.pushIndex = target;
        s.matrixIndex = s.push[target];
        return;
    }
    // The target is still a refused level. Only the first of those has a recorded starting slot,
    // so just that one gets its matrix back; deeper ones keep the current matrix.
    s.overflow = target - s.pushIndex;
    if (s.overflow == 1)
        s.matrixIndex = s.overflowSlot;
}

// A stack operation on a kind, repeated on the inverse stack for the
// projection.
template <class Op>
void OnStacks(uint32_t kind, Op op) {
    CheckKind(kind);
    op(s_states[kind]);
    if (kind == GR_TRANSFORM_PROJECTION)
        op(s_states[INVERSE_PROJECTION]);
    Changed(kind);
}

// Scales whose axes nearly agree count as uniform: (1, 1, 1.005) gives 0.000025, below the limit,
// while (1, 1, 1.02) gives 0.0004 and is flagged non-uniform. GrTransformPopInvert picks its
// inversion routine by this flag.
uint32_t ScaleFlags(const Coord3f& s) {
    float dxy = s.x - s.y, dyz = s.y - s.z;
    return dxy * dxy + dyz * dyz < 0.0001f ? GR_MATRIX_SCALE
                                           : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

// The view takes no scale because its inverse is obtained with the fast routines, in Unproject and
// GrTransformMultiplyInverseView among others.
void CheckPositiveScale(uint32_t kind, const Coord3f& s) {
    ASSERT_TEXT(s.x > 0, "scale.x > 0");
    ASSERT_TEXT(s.y > 0, "scale.y > 0");
    ASSERT_TEXT(s.z > 0, "scale.z > 0");
    ASSERT_TEXT(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
}

Factor ScaleTranslateFactor(const Coord3f& s, const Coord3f& t) {
    return {{{s.x, 0, 0, t.x}, {0, s.y, 0, t.y}, {0, 0, s.z, t.z}}, ScaleFlags(s)};
}

// The inverse the projection's stack needs (the scale must not collapse).
Factor ScaleTranslateInverse(const Coord3f& s, const Coord3f& t) {
    ASSERT_TEXT(s.x != 0, "scale.x");
    ASSERT_TEXT(s.y != 0, "scale.y");
    ASSERT_TEXT(s.z != 0, "scale.z");
    return {{{1 / s.x, 0, 0, -t.x / s.x}, {0, 1 / s.y, 0, -t.y / s.y}, {0, 0, 1 / s.z, -t.z / s.z}},
            ScaleFlags(s)};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// A projection-space point to world space: inverse projection, then the
// rigid inverse of the view.
Coord3f Unproject(const Coord3f& p) {
    Coord3f q = GrMatrixTransformPoint(Current(INVERSE_PROJECTION), p);
    return GrMatrixInverseTransformPoint(Current(GR_TRANSFORM_VIEW), q);
}

// The matrices are copied into the object, so a frustum kept by a holder stays valid after the
// stacks move on. The id is what back ends pass to the callbacks below to find it again.
void BuildFrustum(CGrFrustum* f) {
    f->AssignId(DDI_ID_FRUSTUM);
    f->m_view = Current(GR_TRANSFORM_VIEW);
    f->m_projection = Current(GR_TRANSFORM_PROJECTION);
    // Point 0 is the eye in perspective, and the other four are the corners of the far plane, in
    // order around it. The plane code relies on this order for the direction of the normals: the
    // far plane's points away from the eye.
    static const Coord3f s_corners[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (int i = 0; i < 5; ++i)
        f->m_points[i] = Unproject(s_corners[i]);
    const Coord3f* c = f->m_points;
    if (!(f->m_projection.flags & GR_MATRIX_ORTHO)) {
        GrPlaneFromPoints(&f->m_planes[0], c[1], c[4], c[0]);
        GrPlaneFromPoints(&f->m_planes[1], c[2], c[1], c[0]);
        GrPlaneFromPoints(&f->m_planes[2], c[3], c[2], c[0]);
        GrPlaneFromPoints(&f->m_planes[3], c[4], c[3], c[0]);
        GrPlaneFromPoints(&f->m_planes[4], c[1], c[2], c[3]);
    } else {
        // Parallel sides do not meet in the eye, so each side plane takes its third point from the
        // matching corner at depth 0. The h array is indexed from 1 to match the far corners in c.
        Coord3f h[5];
        static const Coord3f s_near[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        for (int i = 0; i < 4; ++i)
            h[i + 1] = Unproject(s_near[i]);
        GrPlaneFromPoints(&f->m_planes[0], c[1], c[4], h[4]);
        GrPlaneFromPoints(&f->m_planes[1], c[2], c[1], h[1]);
        GrPlaneFromPoints(&f->m_planes[2], c[3], c[2], h[2]);
        GrPlaneFromPoints(&f->m_planes[3], c[4], c[3], h[3]);
        // Through c3, c4 and c1 with the normal (c1 - c4) x (c3 - c4).
        GrPlaneFromPoints(&f->m_planes[4], c[3], c[4], c[1]);
    }
    // The depth is measured from the near plane's centre to the average of the far corners, not
    // from the eye. In an off-centre frustum this line is slanted, so it is longer than the
    // distance between the two planes.
    Coord3f nearCenter = Unproject({0, 0, NEAR_W});
    Coord3f farCenter{(c[1].x + c[2].x + c[3].x + c[4].x) * 0.25f,
                      (c[1].y + c[2].y + c[3].y + c[4].y) * 0.25f,
                      (c[1].z + c[2].z + c[3].z + c[4].z) * 0.25f};
    Coord3f d = Sub(farCenter, nearCenter);
    f->m_depth = std::sqrt(Dot(d, d));
}

CGrFrustum* FrustumOf(uint32_t frustumId) {
    return static_cast<CGrFrustum*>(IGrIdGetObject(DDI_ID_FRUSTUM, frustumId));
}

void CheckModel(uint32_t modelId) {
    IGrIdGetObject(DDI_ID_MODEL, modelId);
}

// The outputs are cleared first, so with no model source or no bones callback the caller sees an
// empty list rather than leftover values.
void Bones(uint32_t modelId, uint32_t submodel, uint32_t* count, const GrMatrix** matrices) {
    CheckModel(modelId);
    *count = 0;
    *matrices = nullptr;
    if (s_models && s_models->bones)
        s_models->bones(modelId, submodel, count, matrices);
}

// The matrices of a model's list for an index of a callback's list.
const GrMatrix& ListedMatrix(uint32_t index, uint32_t count, const GrMatrix* matrices) {
    uint32_t i = index & 0xFF;
    ASSERT_TEXT(i < count, "index < transformCount");
    return matrices[i];
}

// Scratch arrays of the callbacks.
TArray<float> s_bonePlanes, s_bones4x4, s_bones12;

}  // namespace

// Stack operations.

void GrTransformLoadIdentity(uint32_t kind) {
    OnStacks(kind, [](TransformState& s) {
        if (GrMatrix* slot = Rewind(s))
            GrMatrixSetIdentity(slot);
    });
}

// The load replaces what the current level built and leaves the saved matrix for the pop. A
// projection must be invertible, since its inverse is computed here once and later operations
// merely update it.
void GrTransformLoadMatrix(uint32_t kind, const GrMatrix& matrix) {
    CheckKind(kind);
    GrMatrix* slot = Rewind(s_states[kind]);
    if (!slot)
        return;
    *slot = matrix;
    if (kind == GR_TRANSFORM_PROJECTION) {
        // The inverse stack moves in step with the projection's.
        GrMatrix* inverse = Rewind(s_states[INVERSE_PROJECTION]);
        *inverse = matrix;
        GrMatrixInvert(inverse);
    }
    Changed(kind);
}

// The pointer names a live slot. A later translation or strip can change it in place, and a load
// or pop lets the slot be reused, so copy the matrix to keep it.
const GrMatrix* GrTransformGetMatrix(uint32_t kind) {
    CheckKind(kind);
    return &Current(kind);
}

void GrTransformPush(uint32_t kind) {
    OnStacks(kind, PushState);
}

void GrTransformPop(uint32_t kind, uint32_t popCount) {
    OnStacks(kind, [popCount](TransformState& s) { PopState(s, popCount); });
}

void GrTransformPushPop(uint32_t kind, uint32_t popCount) {
    OnStacks(kind, [popCount](TransformState& s) { PushPopState(s, popCount); });
}

// Refused levels are not included in the push count, which therefore stops at GR_TRANSFORM_PUSHES
// - 1.
void GrTransformGetUse(uint32_t kind, uint32_t* pushes, uint32_t* slot) {
    CheckKind(kind);
    *pushes = s_states[kind].pushIndex;
    *slot = s_states[kind].matrixIndex;
}

// Replaces the level with inverse(L) x R, where L is the matrix inside the level and R the one
// restored by the pop. The inverse stack gets the inverse of that product, inverse(R) x L. A level
// that changed nothing yields the identity.
void GrTransformPopInvert(uint32_t kind) {
    CheckKind(kind);
    TransformState& s = s_states[kind];
    GrMatrix local;
    // These are copies because the appends after the pop write to the first slot above the
    // restored one, which may be the very slot L was in.
    GrMatrix oldProjection = Current(kind);
    if (kind == GR_TRANSFORM_PROJECTION) {
        local = Current(INVERSE_PROJECTION);
    } else {
        local = Current(kind);
        // The fast inversion is used when there is neither shear nor unequal scaling, so the flags
        // carried by every factor have to be right. The projection skips the choice, having its
        // inverse at hand.
        if (local.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&local);
        else
            GrMatrixInvertFast(&local);
    }
    PopState(s, 1);
    const GrMatrix& restored = s.bank[s.matrixIndex];
    if (GrMatrix* out = Append(s))
        GrMatrixMultiply(out, local, restored);
    if (kind == GR_TRANSFORM_PROJECTION) {
        TransformState& inv = s_states[INVERSE_PROJECTION];
        PopState(inv, 1);
        const GrMatrix& restoredInverse = inv.bank[inv.matrixIndex];
        if (GrMatrix* outInverse = Append(inv))
            GrMatrixMultiply(outInverse, restoredInverse, oldProjection);
    }
    Changed(kind);
}

void GrTransformStrip(uint32_t kind, uint32_t strip) {
    OnStacks(kind, [strip](TransformState& s) { StripState(s, strip); });
}

// Multiplying operations.

void GrTransformApplyAxes(uint32_t kind, const float row0[4], const float row1[4],
                          const float row2[4]) {
    CheckKind(kind);
    Factor n;
    std::memcpy(n.rows[0], row0, sizeof(n.rows[0]));
    std::memcpy(n.rows[1], row1, sizeof(n.rows[1]));
    std::memcpy(n.rows[2], row2, sizeof(n.rows[2]));
    n.flags = GR_MATRIX_ROTATE;
    // Only the projection keeps an inverse (billboards apply axes for
    // every far model every frame).
    if (kind != GR_TRANSFORM_PROJECTION) {
        Multiply(kind, n, nullptr);
        return;
    }
    Factor inv = RigidInverse(n.rows, n.flags);
    Multiply(kind, n, &inv);
}

void GrTransformTranslate(uint32_t kind, const Coord3f& t) {
    CheckKind(kind);
    TranslateState(s_states[kind], t, false);
    // The inverse of P x T(t) is T(-t) x inverse(P), so the negated translation goes on the other
    // side. Both stacks make the same choice between in place and append.
    if (kind == GR_TRANSFORM_PROJECTION)
        TranslateState(s_states[INVERSE_PROJECTION], {-t.x, -t.y, -t.z}, true);
    Changed(kind);
}

void GrTransformScale(uint32_t kind, const Coord3f& s) {
    CheckKind(kind);
    // Texture and perturb matrices may mirror or collapse an axis, so zero and negative factors
    // pass for them. The projection needs non-zero factors for its inverse as well.
    if (kind != GR_TRANSFORM_TEXTURE && kind != GR_TRANSFORM_PERTURB)
        CheckPositiveScale(kind, s);
    Factor n = ScaleTranslateFactor(s, {0, 0, 0});
    Factor inv = kind == GR_TRANSFORM_PROJECTION ? ScaleTranslateInverse(s, {0, 0, 0}) : Factor{};
    Multiply(kind, n, &inv);
}

void GrTransformScaleUniform(uint32_t kind, float s) {
    CheckKind(kind);
    if (kind != GR_TRANSFORM_TEXTURE) {
        ASSERT_TEXT(s > 0, "scale > 0");
        ASSERT_TEXT(s < 10000.0f, "scale < 10000.0f");
        ASSERT_TEXT(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    }
    Factor n{{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}}, GR_MATRIX_SCALE};
    Factor inv{};
    if (kind == GR_TRANSFORM_PROJECTION) {
        ASSERT_TEXT(s != 0, "scale");
        inv = {{{1 / s, 0, 0, 0}, {0, 1 / s, 0, 0}, {0, 0, 1 / s, 0}}, GR_MATRIX_SCALE};
    }
    Multiply(kind, n, &inv);
}

void GrTransformScaleTranslate(uint32_t kind, const Coord3f& s, const Coord3f& t) {
    CheckKind(kind);
    if (kind != GR_TRANSFORM_TEXTURE)
        CheckPositiveScale(kind, s);
    Factor n = ScaleTranslateFactor(s, t);
    Factor inv = kind == GR_TRANSFORM_PROJECTION ? ScaleTranslateInverse(s, t) : Factor{};
    Multiply(kind, n, &inv);
}

// Operations compute their product at once, so nothing is pending and the kind check is the whole
// work.
void GrTransformCommit(uint32_t kind) {
    CheckKind(kind);
}

// The angle is in radians and the axis has unit length, give or take 0.02 in the square. The sense
// follows from the rows: a quarter turn about +z takes (1, 0, 0) to (0, -1, 0).
void GrTransformRotate(uint32_t kind, float angle, const Coord3f& axis) {
    float magSq = Dot(axis, axis);
    ASSERT_TEXT(std::fabs(magSq - 1.0f) < 0.02f, "fabs(magSq - 1.0f) < 0.02f");
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    Factor n{{{c + k * x * x, k * x * y + s * z, k * x * z - s * y, 0},
              {k * x * y - s * z, c + k * y * y, k * y * z + s * x, 0},
              {k * x * z + s * y, k * y * z - s * x, c + k * z * z, 0}},
             GR_MATRIX_ROTATE};
    Factor inv = RigidInverse(n.rows, n.flags);
    Multiply(kind, n, &inv);
}

// Builds a view with x to the side, y up and z forward. With the eye at (0, 0, -10), the target at
// the origin and up +y, the third row is (0, 0, 1, 10), so the origin lands at depth 10. The eye
// and target must differ, and up must not be parallel to the line between them.
void GrTransformLookAt(uint32_t kind, const Coord3f& eye, const Coord3f& target,
                       const Coord3f& up) {
    float upMag = std::sqrt(Dot(up, up));
    ASSERT_TEXT(std::fabs(upMag - 1.0f) < 0.01f, "fabs(upMag - 1.0f) < 0.01f");
    Coord3f f, s, u;
    MathNormalize(&f, Sub(target, eye));
    MathNormalize(&s, *MathCrossProduct(&s, up, f));
    MathNormalize(&u, *MathCrossProduct(&u, f, s));
    Factor n{{{s.x, s.y, s.z, -Dot(s, eye)},
              {u.x, u.y, u.z, -Dot(u, eye)},
              {f.x, f.y, f.z, -Dot(f, eye)}},
             GR_MATRIX_ROTATE};
    Factor inv{{{s.x, u.x, f.x, eye.x}, {s.y, u.y, f.y, eye.y}, {s.z, u.z, f.z, eye.z}},
               GR_MATRIX_ROTATE};
    Multiply(kind, n, &inv);
}

void GrTransformMultiplyInverseView(uint32_t kind) {
    CheckKind(kind);
    // Both matrices are copies, so the factor stays fixed while the stacks change. For the
    // projection, P x inverse(V) has the inverse V x inverse(P), hence the plain view on the other
    // stack.
    GrMatrix view = Current(GR_TRANSFORM_VIEW);
    GrMatrix inverse = view;
    GrMatrixInvertFast(&inverse);
    PostMultiply(s_states[kind], FromMatrix(inverse));
    if (kind == GR_TRANSFORM_PROJECTION)
        PreMultiply(s_states[INVERSE_PROJECTION], FromMatrix(view));
    Changed(kind);
}

// The rectangle lies on the far plane, not the near one. With -200 to 200 across and a far depth
// of 1000, x = 100 at z = 500 gives 0.5 and depth 0.5, and their quotient 1 is the right edge. An
// off-centre rectangle adds a term proportional to z, which is why it is flagged as shear.
void GrTransformFrustum(uint32_t kind, const MathRect& rect, float farDepth) {
    ASSERT_TEXT(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    CheckKind(kind);
    float dx = rect.right - rect.left, dy = rect.bottom - rect.top, f = 1 / farDepth;
    float b = -f * (rect.left + rect.right) / dx, g = -f * (rect.top + rect.bottom) / dy;
    uint32_t flags = (b != 0 || g != 0)
                         ? GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR
                         : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    Factor n{{{2 / dx, 0, b, 0}, {0, 2 / dy, g, 0}, {0, 0, f, 0}}, flags};
    Factor inv{{{dx / 2, 0, -b * farDepth * dx / 2, 0},
                {0, dy / 2, -g * farDepth * dy / 2, 0},
                {0, 0, farDepth, 0}},
               flags};
    Multiply(kind, n, &inv);
}

void GrTransformOrtho(uint32_t kind, const MathRect& rect, float depth) {
    CheckKind(kind);
    float dx = rect.right - rect.left, dy = rect.bottom - rect.top;
    // The ortho flag decides later how the frustum planes are formed and which device matrix is
    // built. A rectangle from 0 to 800 gives a factor of 0.0025 and an offset of -1, so 400 maps
    // to 0.
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHO;
    Factor n{{{2 / dx, 0, 0, -(rect.left + rect.right) / dx},
              {0, 2 / dy, 0, -(rect.top + rect.bottom) / dy},
              {0, 0, 1 / depth, 0}},
             flags};
    Factor inv{{{dx / 2, 0, 0, (rect.left + rect.right) / 2},
                {0, dy / 2, 0, (rect.top + rect.bottom) / 2},
                {0, 0, depth, 0}},
               flags};
    Multiply(kind, n, &inv);
}

void GrTransformMapRect(uint32_t kind, const MathRect& source, const MathRect& dest,
                        const Coord2f& offset, const Coord2f& scale, bool depthProportional) {
    ASSERT_TEXT(kind != GR_TRANSFORM_VIEW, "transform != GR_TRANSFORM_VIEW");
    CheckKind(kind);
    // Scales about the origin, then shifts by the distance between the centres plus the offset. A
    // source of -1 to 1 and a dest of 0 to 1 give a factor of 0.5 and a shift of 0.5: -1 goes to 0
    // and 1 goes to 1.
    float mx = scale.x * (dest.right - dest.left) / (source.right - source.left);
    float my = scale.y * (dest.bottom - dest.top) / (source.bottom - source.top);
    float tx = ((dest.left + dest.right) - (source.left + source.right)) / 2 + offset.x;
    float ty = ((dest.top + dest.bottom) - (source.top + source.bottom)) / 2 + offset.y;
    uint32_t flags = (mx == 1 && my == 1) ? 0
                     : mx == my           ? GR_MATRIX_SCALE
                                          : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    Factor n, inv;
    // The shift sits in the z column, so it grows with depth and becomes a constant offset once x
    // and y are divided by depth.
    if (depthProportional) {
        if (tx != 0 || ty != 0)
            flags |= GR_MATRIX_SHEAR;
        n = {{{mx, 0, tx, 0}, {0, my, ty, 0}, {0, 0, 1, 0}}, flags};
        inv = {{{1 / mx, 0, -tx / mx, 0}, {0, 1 / my, -ty / my, 0}, {0, 0, 1, 0}}, flags};
    } else {
        n = {{{mx, 0, 0, tx}, {0, my, 0, ty}, {0, 0, 1, 0}}, flags};
        inv = {{{1 / mx, 0, 0, -tx / mx}, {0, 1 / my, 0, -ty / my}, {0, 0, 1, 0}}, flags};
    }
    Multiply(kind, n, &inv);
}

// Projection helpers.

void GrTransformPerspective(uint32_t kind, float fov, float farDepth, float aspect, uint32_t type) {
    // The tangent gives half the extent on the far plane, which is where GrTransformFrustum
    // expects its rectangle.
    float t = farDepth * std::tan(fov / 2);
    float x, y;
    switch (type) {
        case GR_PERSPECTIVE_VERTICAL:
            y = t;
            x = y * aspect;
            break;
        case GR_PERSPECTIVE_HORIZONTAL:
            x = t;
            y = x / aspect;
            break;
        case GR_PERSPECTIVE_DIAGONAL: {
            // The aspect is capped for the height only. At 2.4 the height stays at 0.490 * t, as
            // at the cap, and the width goes on growing to 1.177 * t, so wider screens see more at
            // the sides without losing height.
            float a = std::fmin(aspect, 1.777778f);
            y = t / std::sqrt(a * a + 1);
            x = y * aspect;
            break;
        }
        default:
            FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    }
    GrTransformFrustum(kind, MathRect{-x, -y, x, y}, farDepth);
}

void GrTransformPerspectiveDevice(uint32_t kind, float fov, float farDepth, uint32_t type) {
    uint32_t width = GrDeviceGetMetric(nullptr, METRIC_WIDTH);
    uint32_t height = GrDeviceGetMetric(nullptr, METRIC_HEIGHT);
    // A zero width or height falls back to a square aspect, which avoids a division by zero.
    float aspect = width && height ? float(width) / float(height) : 1.0f;
    GrTransformPerspective(kind, fov, farDepth, aspect, type);
}

// Converts through the tangent of the half angle, because extents on a plane scale linearly and
// angles do not. A vertical 90 degrees at aspect 1.7778 has tangent 1, becomes 1.7778, and gives
// about 121.3 degrees horizontally.
float GrTransformConvertFov(float fov, float aspect, uint32_t fromType, uint32_t toType) {
    uint32_t index = 3 * fromType + toType;
    ASSERT_TEXT(fromType < 3 && toType < 3,
                "No valid case for switch variable 'EGrPerspectiveType'");
    if (fromType == toType)
        return fov;
    float a = aspect, diag = std::sqrt(a * a + 1);
    float ratio = 1;
    switch (index) {
        case 3 * GR_PERSPECTIVE_DIAGONAL + GR_PERSPECTIVE_HORIZONTAL:
            ratio = a / diag;
            break;
        case 3 * GR_PERSPECTIVE_DIAGONAL + GR_PERSPECTIVE_VERTICAL:
            ratio = 1 / diag;
            break;
        case 3 * GR_PERSPECTIVE_HORIZONTAL + GR_PERSPECTIVE_DIAGONAL:
            ratio = diag / a;
            break;
        case 3 * GR_PERSPECTIVE_HORIZONTAL + GR_PERSPECTIVE_VERTICAL:
            ratio = 1 / a;
            break;
        case 3 * GR_PERSPECTIVE_VERTICAL + GR_PERSPECTIVE_DIAGONAL:
            ratio = diag;
            break;
        case 3 * GR_PERSPECTIVE_VERTICAL + GR_PERSPECTIVE_HORIZONTAL:
            ratio = a;
            break;
        default:
            FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    }
    return 2 * std::atan(std::tan(fov / 2) * ratio);
}

void GrTransformGetFovTangents(float out[2]) {
    const GrMatrix& p = Current(GR_TRANSFORM_PROJECTION);
    // In a matrix from GrTransformFrustum these entries are 1 / far and 2 / width, so the quotient
    // is half the width over the far depth. A width of 400 at 1000 gives 0.2.
    out[0] = p.m[2][2] / p.m[0][0];
    out[1] = p.m[2][2] / p.m[1][1];
}

// Points and the screen.

namespace {

// Works in place. For the projection the inverse comes from its own stack; the other kinds invert
// the current matrix on the fly. The results are not divided by depth.
void InverseApply(uint32_t kind, bool inverse, uint32_t count, Coord3f* items, bool points) {
    CheckKind(kind);
    const GrMatrix& c = Current(kind);
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f& p = items[i];
        if (!inverse)
            p = points ? GrMatrixTransformPoint(c, p) : GrMatrixTransformVector(c, p);
        else if (kind == GR_TRANSFORM_PROJECTION)
            p = points ? GrMatrixTransformPoint(Current(INVERSE_PROJECTION), p)
                       : GrMatrixTransformVector(Current(INVERSE_PROJECTION), p);
        else
            p = points ? GrMatrixInverseTransformPoint(c, p) : GrMatrixInverseTransformVector(c, p);
    }
}

}  // namespace

void GrTransformInversePoints(uint32_t kind, bool inverse, uint32_t count, Coord3f* points) {
    InverseApply(kind, inverse, count, points, true);
}

void GrTransformInverseVectors(uint32_t kind, bool inverse, uint32_t count, Coord3f* vectors) {
    InverseApply(kind, inverse, count, vectors, false);
}

Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, bool far) {
    // Screen coordinates run from -1 to 1 and are multiplied by the depth fraction to undo the
    // perspective division: x = 0.5 becomes 0.5 at the far plane and 0.5 * NEAR_W at the near one.
    float u = far ? 1.0f : NEAR_W;
    *out = Unproject({u * x, u * y, u});
    return out;
}

Coord3f* GrTransformUnprojectDirection(Coord3f* out, float x, float y) {
    Coord3f v = GrMatrixTransformVector(Current(INVERSE_PROJECTION), {x, y, 1});
    v = GrMatrixInverseTransformVector(Current(GR_TRANSFORM_VIEW), v);
    float k = IGrFastRSqrt(Dot(v, v));
    *out = {v.x * k, v.y * k, v.z * k};
    return out;
}

// The divisor is the projection's third row, the depth fraction. It is 0 for a point level with
// the eye and negative behind it, so callers should pass points in front of the eye.
void GrTransformProjectPoint(float out[2], const Coord3f& world) {
    Coord3f v = GrMatrixTransformPoint(Current(GR_TRANSFORM_VIEW), world);
    const auto& p = Current(GR_TRANSFORM_PROJECTION).m;
    float w = p[2][0] * v.x + p[2][1] * v.y + p[2][2] * v.z + p[2][3];
    out[0] = (p[0][0] * v.x + p[0][1] * v.y + p[0][2] * v.z + p[0][3]) / w;
    out[1] = (p[1][0] * v.x + p[1][1] * v.y + p[1][2] * v.z + p[1][3]) / w;
}

// Takes points already in view space, since the view is not applied, and leaves the division by
// the fourth component to the caller. Each point is copied first because the loop overwrites its
// inputs.
void GrTransformProjectPoints4(uint32_t count, float (*points)[4]) {
    float d[16];
    GrProjectionToDevicePerspective(Current(GR_TRANSFORM_PROJECTION), d);
    for (uint32_t i = 0; i < count; ++i) {
        float p[4];
        std::memcpy(p, points[i], sizeof(p));
        for (int c = 0; c < 4; ++c)
            points[i][c] = p[0] * d[c] + p[1] * d[4 + c] + p[2] * d[8 + c] + p[3] * d[12 + c];
    }
}

// Transposes the three rows into the layout for row vectors and adds the implied last row (0, 0,
// 0, 1). Being valid for any matrix without a perspective division, it also serves the view and
// the bones.
void GrProjectionToDeviceOrtho(const GrMatrix& matrix, float out[16]) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            out[4 * c + r] = matrix.m[r][c];
        out[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
    }
}

void GrProjectionToDevicePerspective(const GrMatrix& matrix, float out[16]) {
    const float k = 1024.0f / 1023.0f;
    const auto& m = matrix.m;
    for (int c = 0; c < 4; ++c) {
        out[4 * c + 0] = m[0][c];
        out[4 * c + 1] = m[1][c];
        out[4 * c + 2] = k * m[2][c];
        out[4 * c + 3] = m[2][c];
    }
    // Depth becomes k * (w - NEAR_W), which is 0 at the near plane. The constant term has to be
    // written after the loop, which filled this element without the near offset.
    out[4 * 3 + 2] = k * (m[2][3] - NEAR_W);
    float w = out[4 * 2 + 3];
    // Dividing the whole matrix leaves all quotients as they were and makes the fourth component
    // plain view depth. For a far depth of 1000 this element is 0.001 before and 1 after. The
    // checks below demand a third row that depends on z alone.
    if (w != 1.0f) {
        ASSERT_TEXT(w != 0, "m[2][3]");
        for (int i = 0; i < 16; ++i)
            out[i] /= w;
        out[4 * 2 + 3] = 1.0f;
    }
    ASSERT_TEXT(out[4 * 0 + 3] == 0, "m[0][3] == 0");
    ASSERT_TEXT(out[4 * 1 + 3] == 0, "m[1][3] == 0");
    ASSERT_TEXT(out[4 * 2 + 3] == 1, "m[2][3] == 1");
    ASSERT_TEXT(out[4 * 3 + 3] == 0, "m[3][3] == 0");
}

namespace {

void DeviceProjection(const GrMatrix& projection, float out[16]) {
    if (projection.flags & GR_MATRIX_ORTHO)
        GrProjectionToDeviceOrtho(projection, out);
    else
        GrProjectionToDevicePerspective(projection, out);
}

}  // namespace

void GrTransformGetDeviceMatrices(float view[16], float projection[16]) {
    GrProjectionToDeviceOrtho(Current(GR_TRANSFORM_VIEW), view);
    DeviceProjection(Current(GR_TRANSFORM_PROJECTION), projection);
}

// Frustum objects.

CGrFrustum* GrTransformGetFrustum() {
    if (s_current)
        return s_current;
    ASSERT_TEXT(GrDeviceExists(), "IGrDeviceGetCount()");
    CGrFrustum* frustum = s_spares.Head();
    if (frustum) {
        s_spares.Unlink(frustum);  // a spare keeps its single reference
    } else {
        frustum = new CGrFrustum;
        frustum->AddRef();
    }
    ASSERT_TEXT(frustum->RefCount() == 1, "m_current->GetRefCount() == 1");
    BuildFrustum(frustum);
    s_current = frustum;
    return frustum;
}

// The last reference is not dropped but passes to the spare list. The id is given up and the
// occluders are emptied first, so that a reused object starts without either.
void GrTransformReleaseFrustum(CGrFrustum* frustum) {
    ASSERT_TEXT(frustum, "frustum");
    if (frustum->RefCount() == 1) {
        ASSERT_TEXT(frustum->m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
        ASSERT_TEXT(frustum->m_type < DDI_IDS, "m_type < DDI_IDS");
        frustum->ReleaseId();
        frustum->m_occluders.Trim(0);
        s_spares.LinkTail(frustum);
        return;
    }
    ASSERT_TEXT(frustum->RefCount(), "prevCount");
    frustum->Release();
}

void GrTransformGetFrustumPlanes(const CGrFrustum* frustum, const MathPlane** planes,
                                 const Coord3f** points) {
    *planes = frustum->m_planes;
    *points = frustum->m_points;
}

void GrTransformGetFrustumInfo(const CGrFrustum* frustum, uint32_t* id, const MathPlane** planes,
                               float* depth, uint32_t* occluderPlaneCount,
                               const MathPlane** occluders) {
    *id = frustum->m_id;
    *planes = frustum->m_planes;
    *depth = frustum->m_depth;
    *occluderPlaneCount = frustum->m_occluders.Count();
    *occluders = frustum->m_occluders.Ptr();
}

const GrMatrix* GrTransformGetFrustumView(const CGrFrustum* frustum) {
    return &frustum->m_view;
}

// The planes belong to the current frustum, so they are lost when the view or projection changes
// and must be set after both. A call replaces the earlier quads, and a count of 0 removes them.
void GrTransformSetOccluders(uint32_t count, const Coord3f (*quads)[4]) {
    CGrFrustum* frustum = GrTransformGetFrustum();
    Coord3f eye = GrMatrixInverseTransformPoint(Current(GR_TRANSFORM_VIEW), {0, 0, 0});
    frustum->m_occluders.SetCount(GR_OCCLUDER_PLANES * count);
    MathPlane* out = frustum->m_occluders.Ptr();
    for (uint32_t q = 0; q < count; ++q, out += GR_OCCLUDER_PLANES) {
        const Coord3f* p = quads[q];
        GrPlaneFromPoints(&out[0], p[0], p[1], p[2]);
        // The quad's plane is turned so that the eye is on its positive side. When that takes a
        // flip, the four side planes are flipped too, so the result is the same whichever way the
        // corners wind.
        bool flipped = Dot({out[0].nx, out[0].ny, out[0].nz}, Sub(eye, p[0])) < 0;
        if (flipped)
            out[0] = {-out[0].nx, -out[0].ny, -out[0].nz, -out[0].d};
        for (int k = 0; k < 4; ++k) {
            const Coord3f& a = p[k];
            const Coord3f& b = p[(k + 1) % 4];
            // Normal (b - a) x (eye - a), through the eye.
            MathPlane& e = out[1 + k];
            GrPlaneFromPoints(&e, eye, a, b);
            if (flipped)
                e = {-e.nx, -e.ny, -e.nz, -e.d};
        }
    }
}

// The current frustum goes first, since dropping it can put it on the spare list that the loop
// then empties. Frustums with outside references are not on the list and stay with their holders.
void GrTransformShutdown() {
    DropFrustum();
    while (CGrFrustum* spare = s_spares.Head()) {
        ASSERT_TEXT(spare->m_id == DDI_INVALID_ID, "curr->GetId() == DDI_INVALID_ID");
        ASSERT_TEXT(spare->m_type == DDI_IDS, "curr->GetType() == DDI_IDS");
        ASSERT_TEXT(spare->RefCount() == 1, "curr->GetRefCount() == 1");
        s_spares.Unlink(spare);
        spare->Release();
    }
}

void GrTransformReset() {
    DropFrustum();
    ResetStates();
}

// Only the pointer is stored, so the table must outlive its use here. Null is accepted and gives
// empty lists.
void GrTransformSetModelSource(const GrTransformModelSource* source) {
    s_models = source;
}

// Back-end callbacks.

void DdiGetFrustumMatrices(uint32_t frustumId, float view[16], float projection[16], Coord3f* eye) {
    const CGrFrustum* f = FrustumOf(frustumId);
    *eye = GrMatrixInverseTransformPoint(f->m_view, {0, 0, 0});
    GrProjectionToDeviceOrtho(f->m_view, view);
    DeviceProjection(f->m_projection, projection);
}

void DdiGetBoneDepthPlanes(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                           const float** planes) {
    const CGrFrustum* f = FrustumOf(frustumId);
    uint32_t count;
    const GrMatrix* bones;
    Bones(modelId, submodel, &count, &bones);
    // Row 2 of projection x view: the world-space plane whose value is w.
    GrMatrix pv;
    GrMatrixMultiply(&pv, f->m_projection, f->m_view);
    const float* plane = pv.m[2];
    s_bonePlanes.SetCount(4 * count);
    float* out = s_bonePlanes.Ptr();
    for (uint32_t b = 0; b < count; ++b, out += 4) {
        const auto& m = bones[b].m;
        for (int j = 0; j < 4; ++j)
            out[j] = plane[0] * m[0][j] + plane[1] * m[1][j] + plane[2] * m[2][j];
        // A bone's implied last row is (0, 0, 0, 1), so the plane's constant adds to the fourth
        // element alone. The product of the result with (x, y, z, 1) in bone space is then the
        // depth fraction of the posed point.
        out[3] += plane[3];
    }
    *planes = s_bonePlanes.Ptr();
}

void DdiGetBoneMatrixArray(uint32_t modelId, uint32_t submodel, const GrMatrix** matrices) {
    uint32_t count;
    Bones(modelId, submodel, &count, matrices);
}

void DdiGetBoneMatrices4x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                           const float** matrices) {
    const GrMatrix* bones;
    Bones(modelId, submodel, count, &bones);
    s_bones4x4.SetCount(16 * *count);
    for (uint32_t b = 0; b < *count; ++b)
        GrProjectionToDeviceOrtho(bones[b], s_bones4x4.Ptr() + 16 * b);
    *matrices = s_bones4x4.Ptr();
}

void DdiGetBoneMatrices(uint32_t modelId, uint32_t submodel, uint32_t* count,
                        const float** matrices) {
    const GrMatrix* bones;
    Bones(modelId, submodel, count, &bones);
    // Here the three rows are copied as they stand, 12 floats a bone, whereas the 4x4 variant
    // above transposes them.
    s_bones12.SetCount(12 * *count);
    for (uint32_t b = 0; b < *count; ++b)
        std::memcpy(s_bones12.Ptr() + 12 * b, bones[b].m, 12 * sizeof(float));
    *matrices = s_bones12.Ptr();
}

void DdiGetPerturbMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices, float* out) {
    CheckModel(modelId);
    uint32_t have = 0;
    const GrMatrix* matrices = nullptr;
    if (s_models && s_models->perturb)
        s_models->perturb(modelId, &have, &matrices);
    for (uint32_t i = 0; i < count; ++i) {
        // Skipped entries leave their part of the output untouched, and later matrices keep their
        // positions because the offset comes from i.
        if (indices[i] == DDI_INVALID_ID)
            continue;
        const auto& m = ListedMatrix(indices[i], have, matrices).m;
        float* o = out + 4 * i;
        // Just the 2 x 2 linear part is passed on, column by column; the translation is left out.
        o[0] = m[0][0];
        o[1] = m[1][0];
        o[2] = m[0][1];
        o[3] = m[1][1];
    }
}

void DdiGetTexCoordMatrices(uint32_t modelId, uint32_t count, const uint32_t* indices,
                            const uint32_t* projected, float* out) {
    CheckModel(modelId);
    uint32_t have = 0;
    const GrMatrix* matrices = nullptr;
    if (s_models && s_models->texCoord)
        s_models->texCoord(modelId, &have, &matrices);
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] == DDI_INVALID_ID)
            continue;
        const GrMatrix& matrix = ListedMatrix(indices[i], have, matrices);
        float* o = out + 16 * i;
        if (projected[i]) {
            GrProjectionToDeviceOrtho(matrix, o);
            continue;
        }
        const auto& m = matrix.m;
        // For a row vector (u, v, 1, 0) the offset has to be in the third row, not the fourth: a
        // shift of 0.25 in u ends up in element 8, and u comes out as m[0][0] * u + m[0][1] * v +
        // 0.25.
        const float layout[16] = {m[0][0], m[1][0], 0, 0, m[0][1], m[1][1], 0, 0,
                                  m[0][3], m[1][3], 1, 0, 0,       0,       0, 1};
        std::memcpy(o, layout, sizeof(layout));
    }
}
