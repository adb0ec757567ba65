// Draw-batch pieces the back ends share: light slots and picks, coordinate
// sources, matrices.
#include "Engine/Gr/BackEnd/GrDrawBatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Both checks come before the first write, so a refused command leaves the slot's earlier light as
// it was. A stored slot is replaced whole, and GrDrawPickLights then sees it whenever a draw's
// mask has its bit.
bool GrDrawLightStore(GrDrawLight lights[GR_DRAW_LIGHT_SLOTS], uint32_t slot, uint32_t type,
                      const float diffuseBgr[3], const float ambientBgr[3], const float vector[3],
                      float farDist) {
    if (slot >= GR_DRAW_LIGHT_SLOTS ||
        (type != GR_DRAW_LIGHT_DIRECTIONAL && type != GR_DRAW_LIGHT_OMNI))
        return false;
    GrDrawLight& light = lights[slot];
    light.set = true;
    light.type = type;
    for (int i = 0; i < 3; ++i) {
        light.vector[i] = vector[i];
        // Index 2 - i swaps blue and red: an input of 0.1, 0.2, 0.3 (B, G, R) is stored as 0.3,
        // 0.2, 0.1.
        light.diffuse[i] = diffuseBgr[2 - i];
        light.ambient[i] = ambientBgr[2 - i];
    }
    // A zero fourth component keeps the ambient sum of GrDrawPickLights at zero there, however
    // many lights are added.
    light.diffuse[3] = light.ambient[3] = 0;
    // NaN from the core counts as no range.
    light.range = farDist >= 0 ? std::min(farDist, GR_DRAW_MAX_RANGE) : 0.0f;
    return true;
}

// One walk over the slots fills both lists and the ambient sum. Going downwards means that the
// lowest slots are the ones dropped when a kind has more than eight lights.
void GrDrawPickLights(const GrDrawLight lights[GR_DRAW_LIGHT_SLOTS], uint32_t mask,
                      bool noDirectional, GrDrawLightPick* pick) {
    *pick = GrDrawLightPick{};
    // The test reads the unsigned slot before the decrement, so the body sees 31 down to 0 and the
    // loop ends without depending on a negative value. A mask of 0x80000005 visits slots 31, 2 and
    // 0.
    for (uint32_t slot = GR_DRAW_LIGHT_SLOTS; slot-- > 0;) {
        if (!(mask >> slot & 1) || !lights[slot].set)
            continue;
        const GrDrawLight& light = lights[slot];
        if (light.type == GR_DRAW_LIGHT_DIRECTIONAL) {
            // A directional light left out here, by noDirectional or by a full list, still reaches
            // the ambient loop below. The same holds for an omni light past the eighth.
            if (!noDirectional && pick->dirCount < GR_DRAW_MAX_LIGHTS)
                pick->dir[pick->dirCount++] = uint8_t(slot);
        } else if (pick->pointCount < GR_DRAW_MAX_LIGHTS) {
            pick->point[pick->pointCount++] = uint8_t(slot);
        }
        for (int c = 0; c < 4; ++c)
            pick->ambient[c] += light.ambient[c];
    }
}

void GrDrawTexCoordSources(uint32_t count, const uint32_t* texGens, const uint32_t* texTransforms,
                           uint32_t* sources, uint32_t* projected) {
    for (uint32_t i = 0; i < count; ++i) {
        // A missing generation array reads as "none" for each set, which gives 0 in projected
        // below.
        const uint32_t gen = texGens ? texGens[i] : GR_DRAW_NO_SOURCE;
        sources[i] = texTransforms[i];
        // The "none" word is all ones and so has the 0x10000 bit too; without the first test a set
        // with no generation word would count as projected.
        projected[i] = gen != GR_DRAW_NO_SOURCE && (gen & 0x10000) ? 1 : 0;
    }
}

void GrDrawBumpSources(uint32_t count, const uint32_t* texTransforms, uint32_t* sources) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = texTransforms[i];
        // The word is handed on whole, flag included: 0x103 stays 0x103, while 0x003 becomes
        // GR_DRAW_NO_SOURCE.
        sources[i] = word != GR_DRAW_NO_SOURCE && (word & 0x100) ? word : GR_DRAW_NO_SOURCE;
    }
}

// Each byte is divided by 255, so 0xFF maps to exactly 1. The word 0x80FF4000 gives about 1,
// 0.251, 0, 0.502.
void GrDrawColorVector(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

void GrDrawIdentity44(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

void GrDrawMultiply44(const float a[16], const float b[16], float out[16]) {
    // The product is built in a local array because out may overlap an input; writing directly
    // would destroy elements that later sums still read. GrDrawFoldClipPlane relies on this when
    // it multiplies the projection in place.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

// Inverts by the adjugate: inv receives the transposed cofactors, and dividing them by the
// determinant gives the inverse. The work is done on a copy in double precision, which limits
// cancellation in the sums of triple products and also lets out be the same array as m.
bool GrDrawInvert44(const float m[16], float out[16]) {
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the first row: its cofactors are already in the first column of inv because
    // inv is transposed.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // |det| is at most the product of the row lengths (Hadamard): the ratio
    // tells how near singular the matrix is whatever its scale, and a
    // mirrored (negative) determinant inverts like any other.
    double rows = 1;
    for (int i = 0; i < 4; ++i)
        rows *= std::sqrt(a[4 * i] * a[4 * i] + a[4 * i + 1] * a[4 * i + 1] +
                          a[4 * i + 2] * a[4 * i + 2] + a[4 * i + 3] * a[4 * i + 3]);
    // The comparison is negated so that a NaN determinant is refused as well. A matrix of 0.001 on
    // the diagonal passes, since its determinant and its row product are both about 1e-12 (ratio
    // 1); a zero row makes both sides 0 and is refused.
    if (!(std::fabs(det) > 1e-6 * rows) || !std::isfinite(det)) {
        std::memset(out, 0, 16 * sizeof(float));
        return false;
    }
    for (int i = 0; i < 16; ++i)
        out[i] = float(inv[i] / det);
    return true;
}

// Only clip z changes: x, y and w come out as the original projection gives them, so positions on
// screen stay the same while depth values do not.
void GrDrawFoldClipPlane(const float view[16], float projection[16], const float plane[4]) {
    float viewProj[16], inverse[16];
    GrDrawMultiply44(view, projection, viewProj);
    // The result needs no test because a failed inversion leaves zeros in inverse, and the sums
    // below then give a zero plane.
    GrDrawInvert44(viewProj, inverse);
    // Row-vector points p go to clip space as p x M; planes as columns go
    // by M^-1 x plane.
    float clip[4];
    for (int i = 0; i < 4; ++i)
        clip[i] = inverse[4 * i] * plane[0] + inverse[4 * i + 1] * plane[1] +
                  inverse[4 * i + 2] * plane[2] + inverse[4 * i + 3] * plane[3];
    float c[16];
    GrDrawIdentity44(c);
    // With the plane in the third column, a point's new clip z is its clip position times the
    // carried plane, which equals the world point times the world plane. Points on the plane thus
    // get z = 0, and the sign of z tells the side.
    for (int i = 0; i < 4; ++i)
        c[4 * i + 2] = clip[i];
    GrDrawMultiply44(projection, c, projection);
}
