// What the back ends' draw batches share: the order of a batch's draws
// (four vertex-format slots per order group), the light slots and the
// choice of a draw's lights, the reading of a pass's coordinate words into
// the core's transform and bump queries, and the 4 x 4 matrix arithmetic of
// their transforms. Plain words and floats only: each back end keeps its items
// and converts to its API itself.
//
// Invariants:
// - GrDrawChains links every item appended to it exactly once: after
//   Finish the chain from head visits each appended index once and ends
//   at -1; items of one order group come before those of a later group, and
//   within a group the items of one slot stay together in arrival order.
// - A light pick holds at most GR_DRAW_MAX_LIGHTS lights of each kind, in
//   descending slot order, and only slots that were set.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Batch order.

constexpr uint32_t GR_DRAW_FORMAT_SLOTS = 4;

// Builds the chain of a batch's items. Items live in the caller's array;
// `next` is the caller's accessor of an item's next index.
class CGrDrawChains {
public:
    // Starts a batch: no item, no group.
    void Reset();
    // Appends item `index` of the format `key` (non-zero) in order group
    // `group`; a change of group flushes the slots first.
    template <class NextOf>
    void Append(int32_t index, uint32_t key, uint32_t group, NextOf&& next) {
        if (!m_haveGroup || group != m_group) {
            Flush(next);
            m_group = group;
            m_haveGroup = true;
        }
        Slot* slot = &m_slots[GR_DRAW_FORMAT_SLOTS - 1];
        for (Slot& s : m_slots)
            if (s.key == key || !s.key) {
                slot = &s;
                break;
            }
        if (slot->first < 0)
            slot->first = index;
        else
            next(slot->last) = index;
        slot->last = index;
        slot->key = key;
        next(index) = -1;
    }
    // Links the slots after the items emitted so far, slot 0 first.
    template <class NextOf>
    void Flush(NextOf&& next) {
        for (Slot& s : m_slots) {
            if (s.first >= 0) {
                if (m_tail < 0)
                    m_head = s.first;
                else
                    next(m_tail) = s.first;
                m_tail = s.last;
            }
            s = Slot{};
        }
    }
    // The first item of the batch, -1 when it has none (after the last Flush).
    int32_t Head() const {
        return m_head;
    }

private:
    struct Slot {
        uint32_t key = 0;
        int32_t first = -1;
        int32_t last = -1;
    };
    Slot m_slots[GR_DRAW_FORMAT_SLOTS];
    int32_t m_head = -1;
    int32_t m_tail = -1;
    uint32_t m_group = 0;
    bool m_haveGroup = false;
};

// ---------------------------------------------------------------------------
// Lights.

constexpr uint32_t GR_DRAW_LIGHT_SLOTS = 32;
constexpr uint32_t GR_DRAW_MAX_LIGHTS = 8;  // per kind and draw
// The core's light types (Engine/Gr/GrLight.h).
constexpr uint32_t GR_DRAW_LIGHT_DIRECTIONAL = 0;
constexpr uint32_t GR_DRAW_LIGHT_OMNI = 1;
constexpr float GR_DRAW_MAX_RANGE = 1e19f;

struct GrDrawLight {
    bool set = false;
    uint32_t type = GR_DRAW_LIGHT_DIRECTIONAL;
    float vector[3] = {};   // direction or position
    float diffuse[4] = {};  // R, G, B, 0
    float ambient[4] = {};
    float range = 0;  // at most GR_DRAW_MAX_RANGE
};

// Stores a light command's values: the core sends its colours B, G, R.
// False (nothing stored) for a slot past the 32 or an unknown type.
bool GrDrawLightStore(GrDrawLight lights[GR_DRAW_LIGHT_SLOTS], uint32_t slot, uint32_t type,
                      const float diffuseBgr[3], const float ambientBgr[3], const float vector[3],
                      float farDist);

struct GrDrawLightPick {
    uint32_t dirCount = 0;
    uint32_t pointCount = 0;
    uint8_t dir[GR_DRAW_MAX_LIGHTS] = {};  // slots, highest first
    uint8_t point[GR_DRAW_MAX_LIGHTS] = {};
    float ambient[4] = {};  // every light of the mask
};

// The lights of a draw's mask, highest slot first: up to 8 directional
// ones (none with noDirectional) and 8 omni ones; every light of the mask
// adds its ambient colour.
void GrDrawPickLights(const GrDrawLight lights[GR_DRAW_LIGHT_SLOTS], uint32_t mask,
                      bool noDirectional, GrDrawLightPick* pick);

// ---------------------------------------------------------------------------
// Texture-coordinate sources.
//
// A pass gives each coordinate set two words. The generation word tells how
// the coordinates are made (a generated set's 44 or 0x2028, 0x100 for four
// components, 0x10000 for a three-dimensional transform); the
// texture-transform word holds the transform index in its low byte, 0x100 on
// a bump stage, or -1 for none. The core is asked by the transform word
// only: a generation word is no index into its transforms.

constexpr uint32_t GR_DRAW_NO_SOURCE = 0xFFFFFFFF;  // the core's "none"

// The core's coordinate-matrix query for `count` sets: each set's transform
// word as its source, and 1 in `projected` where its generation word carries
// 0x10000 (none when texGens is null).
void GrDrawTexCoordSources(uint32_t count, const uint32_t* texGens, const uint32_t* texTransforms,
                           uint32_t* sources, uint32_t* projected);
// The core's bump-matrix query for `count` stages: the transform word of a
// stage marked 0x100, GR_DRAW_NO_SOURCE for every other.
void GrDrawBumpSources(uint32_t count, const uint32_t* texTransforms, uint32_t* sources);

// ---------------------------------------------------------------------------
// Constants.

// The time constant's period: 8 hours in file-time units.
constexpr uint64_t GR_DRAW_TIME_PERIOD = 288000000000ull;

// An ARGB word as the R, G, B, A floats of a constant.
void GrDrawColorVector(uint32_t argb, float out[4]);

// ---------------------------------------------------------------------------
// Row-vector 4 x 4 matrices, 16 floats row after row.

void GrDrawIdentity44(float m[16]);
// out = a x b (out may be a or b).
void GrDrawMultiply44(const float a[16], const float b[16], float out[16]);
// The inverse; false and the zero matrix when it is singular for its scale
// (|det| not above 1e-6 of the product of its row lengths) or not finite.
bool GrDrawInvert44(const float m[16], float out[16]);
// The projection with a world-space plane folded in as the near plane:
// the plane is carried into clip space by the inverse of view x projection
// and becomes the third column of the matrix the projection is multiplied
// by. A singular view x projection folds in the zero plane.
void GrDrawFoldClipPlane(const float view[16], float projection[16], const float plane[4]);
