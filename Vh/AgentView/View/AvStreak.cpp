// Streaks: fading ribbons behind moving models (weapon swings, missiles).
// A streak follows two streak points of its model; at its class's rate it
// lays a quad between where the points were and where they are now, along
// a curve through the last three readings, and every quad fades out over
// the class's fade time.
//
// Invariants:
// - The module's list holds one reference of every streak not finished; a
//   returned handle holds another.
// - A quad slot is free exactly when its two leading alphas are 0; the
//   shared free-slot array lists the free slots of the streak being
//   updated, and only during its update.
// - The vertex set only grows (six vertices per slot) and mirrors the
//   streak's own vertex copy after every update.
// - Each class's adjusted texture is made once and kept until shutdown;
//   every draw model holds its own reference.
#include "Vh/AgentView/View/AvGhost.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInterface.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace IAgentView {

namespace {

// Lays the quads of each streak, fades them and hands the draw models to the frame. AvStreakCreate
// reads the points, builds the graphics objects and links the streak into the shared list.
// AvStreakUpdateAll then takes each streak through a fixed order: fade, advance the age, lay the
// quads now owed, upload. Laying needs the fade of the same update, which fills the free-slot
// array and forgets a last quad that has faded out. A finished streak leaves the list and is not
// drawn again.
constexpr uint32_t STREAK_KEY = HandleKey("strk");
constexpr uint32_t STREAK_POINT_KEY = 0x5d820664;
constexpr uint32_t STREAK_FVF = 265;  // position, colour, one texture set
constexpr uint32_t STREAK_SOLID_COLOR = 0xffc04040;
constexpr uint32_t STREAK_RGB = 0x00ffffff;  // the ribbon shows its texture's colours
constexpr uint32_t STREAK_LAYER_OP = 7;
constexpr uint32_t STREAK_LAYER_FLAGS = 66;
constexpr uint32_t STREAK_MATERIAL_FLAGS = 194;
constexpr uint32_t STREAK_SORT_GROUP = 2;
constexpr float STREAK_MAX_DURATION = 60;
constexpr float STREAK_FALLBACK_OFFSET = 5;
constexpr float STREAK_U_STEP = 0.1f;
constexpr unsigned STREAK_SLOT_VERTICES = 6;
constexpr float STREAK_INF = std::numeric_limits<float>::infinity();

class CStreak final : public CHandleObject {
public:
    ~CStreak() override {
        HandleCloseSafe(HandleFrom(m_source));
        HandleCloseSafe(HandleFrom(m_vertexSet));
        HandleCloseSafe(HandleFrom(m_drawModel));
    }

    float m_age = 0;
    const ConstStreakRibbon* m_ribbon = nullptr;
    uint32_t m_alpha = 0;
    // Quads per second: 20 segments over 0.5 s give 40.
    float m_createRate = 0;
    // Alpha steps per second: 200 over a fade time of 0.5 s gives 400.
    float m_fadeRate = 0;
    HGrDynaset m_vertexSet = nullptr;
    HGrModel m_drawModel = nullptr;
    Coord3f m_before[2]{};   // the pair read two updates ago
    Coord3f m_current[2]{};  // the pair read at the last update
    // Slot of the newest quad, whose leading edge the next quad starts from; -1 before the first
    // quad and once that slot is free, since it may then be overwritten.
    int32_t m_lastQuad = -1;
    // Inverted at the start, so the first point sets both corners and min above max marks an empty
    // box. Faded quads do not shrink it.
    Coord3f m_boundsMin{STREAK_INF, STREAK_INF, STREAK_INF};
    Coord3f m_boundsMax{-STREAK_INF, -STREAK_INF, -STREAK_INF};
    // Total ever laid, not the number visible. It is measured against the wanted count and sets
    // the texture's u, so freeing a slot must not lower it.
    uint32_t m_quadsLaid = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_indexed = 0;  // vertices the set's index list covers
    HModel m_source = nullptr;
    TArray<AvStreakVertex> m_vertices;
    TLink<CStreak> m_link;
};

TList<CStreak> s_streakList{&CStreak::m_link};
TArray<uint32_t> s_streakFreeSlots;
TArray<uint16_t> s_streakIndices;  // 0, 1, 2, ... for the largest set so far
HGrTexture s_streakTextures[STREAK_CLASSES] = {};

CStreak* StreakFrom(HStreak handle) {
    auto* streak = static_cast<CStreak*>(HandleGetObject(HandleFrom(handle), STREAK_KEY));
    ASSERT_TEXT(streak, "streak");
    return streak;
}

// The model's two streak points, or with the fallback 5 units above and
// below its origin; false without either.
bool StreakReadPoints(HModel model, bool allowFallback, Coord3f points[2]) {
    if (AvGetActionPoints(model, STREAK_POINT_KEY, points, 2))
        return true;
    Coord3f origin{};
    if (!allowFallback || !AvGetActionPoint(model, 0, &origin))
        return false;
    // z grows downwards, so points[0] is the upper one: an origin at z = -20 gives -25 and -15.
    points[0] = {origin.x, origin.y, origin.z - STREAK_FALLBACK_OFFSET};
    points[1] = {origin.x, origin.y, origin.z + STREAK_FALLBACK_OFFSET};
    return true;
}

void StreakGrowBounds(CStreak* streak, const Coord3f& p) {
    streak->m_boundsMin = {std::min(streak->m_boundsMin.x, p.x),
                           std::min(streak->m_boundsMin.y, p.y),
                           std::min(streak->m_boundsMin.z, p.z)};
    streak->m_boundsMax = {std::max(streak->m_boundsMax.x, p.x),
                           std::max(streak->m_boundsMax.y, p.y),
                           std::max(streak->m_boundsMax.z, p.z)};
}

// The class's adjusted texture, made once per class (a new handle).
HGrTexture StreakTexture(uint32_t streakClass, const ConstStreakRibbon& ribbon) {
    // A reference, so what is made below stays for later streaks. After a failed load the solid
    // texture takes the place, and the file is not tried again until shutdown clears it.
    HGrTexture& cached = s_streakTextures[streakClass];
    if (!cached && ribbon.textureFileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ribbon.textureFileId, path);
        cached = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (cached) {
            float shift[3];
            ConstColorUnpackShift(ribbon.shift, shift);
            // Changes the cached texture itself, so it belongs to the load alone; on a cache hit
            // it would shift the colours a second time.
            GrTextureAdjustColor(cached, 0, 1, shift[0], shift[1], shift[2]);
        }
    }
    if (!cached)
        cached = GrTextureCreateSolid(STREAK_SOLID_COLOR);
    return cached ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(cached))) : nullptr;
}

bool StreakBuildModel(CStreak* streak, uint32_t streakClass) {
    streak->m_vertexSet = GrDynasetCreate(STREAK_FVF, 0);
    HGrTexture texture = StreakTexture(streakClass, *streak->m_ribbon);
    const uint32_t op = STREAK_LAYER_OP, layerFlags = STREAK_LAYER_FLAGS;
    HGrMaterial material = texture ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr,
                                                      nullptr, STREAK_MATERIAL_FLAGS, 0)
                                   : nullptr;
    HandleCloseSafe(HandleFrom(texture));
    HHandle geometry = HandleFrom(streak->m_vertexSet);
    if (streak->m_vertexSet && material)
        streak->m_drawModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(HandleFrom(material));
    if (!streak->m_drawModel)
        return false;
    // The vertices are positions read from the model and need no further placing, so the transform
    // is set under an identity world matrix. Push and pop keep the caller's matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(streak->m_drawModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetSortGroup(streak->m_drawModel, STREAK_SORT_GROUP);
    return true;
}

uint32_t StreakAlpha(uint32_t color) {
    return color >> 24;
}

uint32_t StreakColor(uint32_t alpha) {
    return alpha << 24 | STREAK_RGB;
}

// Step 2: every vertex fades; free slots are collected. True when a quad
// is still visible.
bool StreakFade(CStreak* streak, float seconds) {
    bool visible = false;
    // One decrement in whole steps for every vertex: at 400 steps per second, a frame of 0.05 s
    // takes 20.
    const auto decrement = uint32_t(std::lround(seconds * streak->m_fadeRate));
    for (uint32_t slot = 0; slot < streak->m_slotCount; ++slot) {
        AvStreakVertex* v = &streak->m_vertices[slot * STREAK_SLOT_VERTICES];
        for (unsigned i = 0; i < STREAK_SLOT_VERTICES; ++i) {
            const uint32_t alpha = StreakAlpha(v[i].color);
            v[i].color = StreakColor(alpha > decrement ? alpha - decrement : 0);
        }
        // The leading edge decides alone: its alphas are laid no lower than the trailing ones and
        // fade by the same amount, so the trailing edge is gone by then too.
        if (StreakAlpha(v[2].color) == 0 && StreakAlpha(v[5].color) == 0) {
            s_streakFreeSlots.Add(slot);
            if (streak->m_lastQuad == int32_t(slot))
                streak->m_lastQuad = -1;
        } else {
            visible = true;
        }
    }
    return visible;
}

// Joins one quad to the ribbon's end. The trailing edge is copied out before the vertex array
// grows, since growing may move its storage.
void StreakLayQuad(CStreak* streak, const Coord3f leading[2], float t) {
    Coord3f trailing[2];
    uint32_t trailingAlpha[2];
    if (streak->m_lastQuad >= 0) {
        const AvStreakVertex* last =
            &streak->m_vertices[uint32_t(streak->m_lastQuad) * STREAK_SLOT_VERTICES];
        trailing[0] = {last[2].x, last[2].y, last[2].z};
        trailing[1] = {last[5].x, last[5].y, last[5].z};
        trailingAlpha[0] = StreakAlpha(last[2].color);
        trailingAlpha[1] = StreakAlpha(last[5].color);
    } else {
        // No quad to join, so start from the recorded pair at full alpha. If earlier quads have
        // faded out, the last of them ended at this pair.
        trailing[0] = streak->m_current[0];
        trailing[1] = streak->m_current[1];
        trailingAlpha[0] = trailingAlpha[1] = streak->m_alpha;
    }
    uint32_t leadingAlpha[2];
    // With full alpha 200 and a trailing edge faded to 100, two quads in one update have t = 0.5
    // and 1 and lead with 150 and 200.
    for (unsigned j = 0; j < 2; ++j)
        leadingAlpha[j] = uint32_t(std::lround(
            float(trailingAlpha[j]) + t * (float(streak->m_alpha) - float(trailingAlpha[j]))));

    uint32_t slot = 0;
    // Reuse comes before growth, so the slot count never exceeds the quads laid, and with them the
    // class's segments.
    if (s_streakFreeSlots.Count()) {
        slot = s_streakFreeSlots[s_streakFreeSlots.Count() - 1];
        s_streakFreeSlots.Trim(s_streakFreeSlots.Count() - 1);
    } else {
        slot = streak->m_slotCount++;
        streak->m_vertices.AddCount(STREAK_SLOT_VERTICES);
    }
    // Counted by quads, not slots, so the texture runs on across each joint: the third quad spans
    // 0.2 to 0.3 wherever it is stored.
    const float u = STREAK_U_STEP * float(streak->m_quadsLaid);
    auto vertex = [](const Coord3f& p, uint32_t alpha, float vu, float vv) {
        return AvStreakVertex{p.x, p.y, p.z, StreakColor(alpha), vu, vv};
    };
    AvStreakVertex* v = &streak->m_vertices[slot * STREAK_SLOT_VERTICES];
    // Two triangles, 0-1-2 and 3-4-5, with shared corners stored twice because the indices are
    // plain consecutive numbers. Corners 2 and 5 must stay the leading edge: the fade and the next
    // quad read them there.
    v[0] = vertex(trailing[1], trailingAlpha[1], u, 0);
    v[1] = vertex(trailing[0], trailingAlpha[0], u, 1);
    v[2] = vertex(leading[0], leadingAlpha[0], u + STREAK_U_STEP, 1);
    v[3] = v[0];
    v[4] = v[2];
    v[5] = vertex(leading[1], leadingAlpha[1], u + STREAK_U_STEP, 0);
    streak->m_lastQuad = int32_t(slot);
    ++streak->m_quadsLaid;
    StreakGrowBounds(streak, leading[0]);
    StreakGrowBounds(streak, leading[1]);
}

// Step 5: the quads the age asks for, along the curve from the recorded
// pair to the pair just read.
bool StreakLay(CStreak* streak, uint32_t wanted) {
    // A model rebuilt without its points (or its position) ends the streak.
    Coord3f next[2];
    if (!StreakReadPoints(streak->m_source, true, next) || std::isinf(next[1].x))
        return false;
    if (!streak->m_quadsLaid) {
        StreakGrowBounds(streak, streak->m_current[0]);
        StreakGrowBounds(streak, streak->m_current[1]);
    }
    // StreakUpdate calls this only with wanted above the count, so n is at least 1 and the
    // subtraction cannot wrap.
    const uint32_t n = wanted - streak->m_quadsLaid;
    for (uint32_t i = 1; i <= n; ++i) {
        Coord3f leading[2];
        // The last step takes the points as read, so the ribbon ends on the model without rounding
        // from the weights.
        if (i == n) {
            leading[0] = next[0];
            leading[1] = next[1];
        } else {
            const float t = float(i) / float(n);
            // The weights sum to 1 and lead from the current pair at t = 0 to the next at t = 1.
            // At t = 0.5, k is 0.15625 and wc, wb, wn are 0.6875, -0.09375, 0.40625. While before
            // equals current, as after creation, the path is a straight line.
            const float k = 0.75f * t * t - 0.25f * t * t * t;
            const float wc = 1 - 2 * k, wb = k - t / 2, wn = k + t / 2;
            for (unsigned j = 0; j < 2; ++j) {
                const Coord3f& c = streak->m_current[j];
                const Coord3f& b = streak->m_before[j];
                const Coord3f& p = next[j];
                leading[j] = {wc * c.x + wb * b.x + wn * p.x, wc * c.y + wb * b.y + wn * p.y,
                              wc * c.z + wb * b.z + wn * p.z};
            }
        }
        StreakLayQuad(streak, leading, float(i) / float(n));
    }
    // Shifted after the loop, which needs both old pairs. Updates that lay nothing do not come
    // here, so the pairs date from the last two that did.
    for (unsigned j = 0; j < 2; ++j) {
        streak->m_before[j] = streak->m_current[j];
        streak->m_current[j] = next[j];
    }
    return true;
}

void StreakUpload(CStreak* streak) {
    const uint32_t count = streak->m_slotCount * STREAK_SLOT_VERTICES;
    if (s_streakIndices.Count() < count) {
        const unsigned had = s_streakIndices.Count();
        s_streakIndices.AddCount(count - had);
        for (unsigned i = had; i < count; ++i)
            s_streakIndices[i] = uint16_t(i);
    }
    if (auto* out = static_cast<AvStreakVertex*>(GrDynasetLockVertices(streak->m_vertexSet, count)))
        std::copy_n(streak->m_vertices.Ptr(), count, out);
    const bool bounded = streak->m_boundsMin.x <= streak->m_boundsMax.x;
    GrDynasetUnlockVertices(streak->m_vertexSet, bounded ? streak->m_boundsMin : Coord3f{},
                            bounded ? streak->m_boundsMax : Coord3f{});
    // The indices depend on the count alone, so they are sent again only when it changes.
    if (count != streak->m_indexed && count <= GR_DYNASET_MAX_VERTICES) {
        GrDynasetSetIndices(streak->m_vertexSet, s_streakIndices.Ptr(), count);
        streak->m_indexed = count;
    }
}

// One streak's update; true when it has finished.
bool StreakUpdate(CStreak* streak, float seconds) {
    s_streakFreeSlots.Trim(0);
    bool finished = true;
    if (streak->m_slotCount && StreakFade(streak, seconds))
        finished = false;
    // A streak still waiting for its first quad shows nothing but must not count as finished.
    if (!streak->m_quadsLaid)
        finished = false;
    streak->m_age += seconds;
    ASSERT_TEXT(streak->m_age >= 0.0f, "m_age >= 0.0f");
    ASSERT_TEXT(streak->m_createRate >= 0.0f, "m_createRate >= 0.0f");
    // Quads owed by this age. At 40 per second and 20 segments, 0.11 s gives 4.4, so 4, and 0.6 s
    // gives 24, capped to 20.
    const auto wanted = uint32_t(std::floor(
        std::min(streak->m_createRate * streak->m_age, float(streak->m_ribbon->segments))));
    if (streak->m_quadsLaid < wanted) {
        if (!StreakLay(streak, wanted))
            return true;
        finished = false;
    }
    StreakUpload(streak);
    return finished;
}

}  // namespace

HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags,
                       bool allowFallback) {
    ASSERT_TEXT(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    // These cases return null without a log line. The negated comparison also catches a duration
    // that is not a number.
    if (streakClass == 0 || !model || !(duration > 0))
        return nullptr;
    if (!(duration < STREAK_MAX_DURATION)) {
        LogMsg(LOG_ERROR, "Streak of class %u refused: duration %g s", streakClass,
               double(duration));
        return nullptr;
    }
    Coord3f points[2];
    if (!StreakReadPoints(model, allowFallback, points) || std::isinf(points[1].x))
        return nullptr;
    auto* streak = new CStreak;
    streak->m_ribbon = ConstStreakGetRibbon(streakClass);
    streak->m_alpha = streak->m_ribbon->alpha;
    streak->m_createRate = float(streak->m_ribbon->segments) / duration;
    streak->m_fadeRate = float(streak->m_alpha) / streak->m_ribbon->fadeTime;
    for (unsigned j = 0; j < 2; ++j)
        streak->m_before[j] = streak->m_current[j] = points[j];
    streak->m_source = HandleAs<HModel>(HandleDuplicate(HandleFrom(model)));
    if (!StreakBuildModel(streak, streakClass)) {
        // The new object has no reference yet; taking and dropping one destroys it, and the
        // destructor closes what the build had made.
        streak->AddRef();
        streak->Release();
        return nullptr;
    }
    streak->AddRef();
    s_streakList.LinkTail(streak);
    // The streak runs on in the list without a handle, so null is no sign of failure when this bit
    // is set.
    if (flags & 1)
        return nullptr;
    return HandleAs<HStreak>(HandleCreate(streak, "HStreak", STREAK_KEY));
}

unsigned AvStreakCount() {
    unsigned count = 0;
    for (const CStreak* s = s_streakList.Head(); s; s = s_streakList.Next(s))
        ++count;
    return count;
}

uint32_t AvStreakQuadsLaid(HStreak streak) {
    return StreakFrom(streak)->m_quadsLaid;
}

// The pointer leads into the streak's own array and holds only until an update adds a slot or the
// streak is destroyed.
const AvStreakVertex* AvStreakGetVertices(HStreak handle, unsigned* count) {
    const CStreak* streak = StreakFrom(handle);
    *count = streak->m_vertices.Count();
    return streak->m_vertices.Ptr();
}

void AvStreakUpdateAll(float seconds, TArray<HGrModel>* drawArray) {
    for (CStreak* streak = s_streakList.Head(); streak;) {
        // Read ahead, because a finished streak is unlinked and its release may destroy it.
        CStreak* next = s_streakList.Next(streak);
        if (StreakUpdate(streak, seconds)) {
            streak->m_link.Unlink();
            streak->Release();
        } else {
            drawArray->Add(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(streak->m_drawModel))));
        }
        streak = next;
    }
    s_streakFreeSlots.Trim(0);
}

void AvStreakShutdown() {
    while (CStreak* streak = s_streakList.Head()) {
        streak->m_link.Unlink();
        streak->Release();
    }
    s_streakFreeSlots.SetAlloc(0, 0);
    s_streakIndices.SetAlloc(0, 0);
    for (HGrTexture& texture : s_streakTextures) {
        HandleCloseSafe(HandleFrom(texture));
        texture = nullptr;
    }
}

}  // namespace IAgentView
