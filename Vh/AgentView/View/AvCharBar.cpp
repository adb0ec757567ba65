// Character bars, names and targeting: the floating damage numbers, the
// bar's vertices and the read-only queries. See Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"

#include <cmath>

namespace IAgentView {

namespace {

// Shows a character's health and answers questions about it: floating damage numbers, a bar facing
// the camera, a bobbing pointer over the target, and the name, ring, label and picking data.
// ShowDamage moves the shown health fill, BarShown decides from marks, fill and distance whether a
// bar is due, and DrawBar rebuilds the vertices when the fill is marked stale or the colour mode
// flips. The vertex set and models stay with the view, and the draw list receives duplicated
// handles. World z grows downward here, so subtracting from z moves a thing up.
constexpr uint32_t BAR_COLOR_HEAL = 0xff00ffff;
constexpr uint32_t BAR_COLOR_OTHER = 0xffff8080;
constexpr uint32_t BAR_COLOR_ENEMY = 0xffffff00;
constexpr uint32_t BAR_MSG_DAMAGE_TAKEN = 0x1000000b;
constexpr uint32_t BAR_MSG_UNSEEN_DAMAGE = 0x1000001f;
constexpr uint32_t BAR_KIND_PROFESSION = 0x2030;
constexpr uint32_t BAR_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
// One of these flags on the view is enough for BarShown to accept a bar that is still full.
constexpr uint32_t BAR_MARKS = AV_FLAG_MOUSE_OVER | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET;
constexpr float BAR_NEAR = 100;
constexpr float BAR_FAR = 3000;
constexpr float BAR_MARKED_SCALE = 2.25f;
constexpr float BAR_POINTER_SCALE = 1.5f;

// Written straight into the locked vertex storage, so the seven floats must keep the order of
// BAR_FVF: position, then two texture coordinate pairs.
struct BarVertex {
    float x, y, z, u0, v0, u1, v1;
};

// The transform with the bar's axes facing the camera's horizontal
// direction, at origin, scaled uniformly.
GrMatrix BarTransform(const Coord3f& origin, float scale) {
    const Coord3f* forward = AvGetCameraForward2d();
    const float fx = forward->x, fy = forward->y;
    GrMatrix m{};
    // The bar lies in its local y-z plane. With forward (0, 1), a vertex 13.5 along the bar lands
    // at x + 13.5, across the view, and the -1 in the last row turns the bar's up into negative
    // world z.
    const float rows[3][3] = {{-fx, fy, 0}, {-fy, -fx, 0}, {0, 0, -1}};
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c)
            m.m[r][c] = rows[r][c] * scale;
    }
    m.m[0][3] = origin.x;
    m.m[1][3] = origin.y;
    m.m[2][3] = origin.z;
    m.flags = GR_MATRIX_ROTATE | (scale != 1 ? GR_MATRIX_SCALE : 0u);
    return m;
}

// The matrix is on the world stack just while the model takes its transform and frustum data; the
// pop gives the caller's world transform back.
void BarPlace(HGrModel model, const GrMatrix& transform) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, transform);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The message constants are absolute ids, while the frame call takes them relative to
// FRAME_MSG_GAME.
void BarBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

}  // namespace

// Healing wins over the other tests. The enemy colour needs both a non-observer and allegiance 3;
// ShowDamage also uses the returned colour to decide which messages to send.
uint32_t AvCharDamageColor(bool heal, bool observing, uint32_t allegiance) {
    if (heal)
        return BAR_COLOR_HEAL;
    return observing || allegiance != 3 ? BAR_COLOR_OTHER : BAR_COLOR_ENEMY;
}

// Numbers appear when the local character is the victim or the source, or when an observer watches
// a priority character. The fill at the end moves whether or not a number was shown.
void CCharView::ShowDamage(uint32_t source, float amount, float applied, uint32_t type,
                           uint32_t flags) {
    const bool observing = MissionCliIsObserver();
    const CCharView* from = source ? AsChar(ManagerFindAgent(source)) : nullptr;
    const bool shown = (m_stateFlags & AV_CHAR_FLAG_LOCAL) ||
                       (from && (from->m_stateFlags & AV_CHAR_FLAG_LOCAL)) ||
                       ((m_stateFlags & AV_CHAR_FLAG_PRIORITY) && observing);
    if (shown) {
        const bool heal = (flags & 0x2) != 0;
        // The amount is a fraction of the maximum: -0.1 of 480 points gives -48. Halves round away
        // from zero, so -12.5 becomes -13.
        const auto points = int32_t(std::lround(
            double(amount) * double(m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maxPoints)));
        const uint32_t color = AvCharDamageColor(heal, observing, m_allegiance);
        // Damage goes out as a positive count, -48 as 48. Gains are not sent, nor is a heal that
        // rounds to 0, but a hit that rounds to 0 is.
        if ((observing || color == BAR_COLOR_OTHER) && !(points > 0 || (heal && points == 0)))
            BarBroadcast(BAR_MSG_DAMAGE_TAKEN, {uint32_t(-points), type});
        // At zero opacity no number is drawn; a player who is not observing gets a message
        // instead, provided the colour is the non-enemy one.
        if (m_opacity) {
            if (type)
                ShowSkillText(type, uint32_t(points), source, 0);
            else
                ShowNumber(uint32_t(points), source, 0);
        } else if (color == BAR_COLOR_OTHER && !observing) {
            BarBroadcast(BAR_MSG_UNSEEN_DAMAGE, {color, 1});
        }
    }
    if (!(m_dataVisible.status & CHAR_STATUS_DEAD)) {
        CharStat& health = m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
        // Start from what the bar shows, the lower of ceiling and fraction; otherwise a hit under
        // a lowered ceiling would first eat the hidden part and seem to do nothing.
        const float fill = health.ceiling < health.fraction ? health.ceiling : health.fraction;
        health.fraction = AvCharClampAdd(fill, applied);
    }
}

uint32_t CCharView::GetProfession(uint32_t index) const {
    if (index)
        return m_dataVisible.secondaryProfession;
    if (const uint32_t primary = m_dataVisible.primaryProfession)
        return primary;
    // The record may not hold a primary profession yet; for kinds with one of these bits the
    // character client is asked instead of answering 0.
    return (KindFlags() & BAR_KIND_PROFESSION) ? CharCliAgentGetPrimaryProfession(m_agentId) : 0;
}

// The bar, 27 x 3 units about its origin in four quads: the left end, the
// filled middle, the right end (each of texture row 2) and the empty rest
// (row 3); the second coordinate pair reads the colour mode's row.
void AvCharBarVertices(float fill, uint32_t mode, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]) {
    const float f = fill;
    // Each end is 1/63 of the bar, 4 of the 252 texels. Below a fill of 2/63 the ends share the
    // fill equally, so the middle's width f - 2k stops at 0 and does not turn negative.
    const float k = f >= 2.0f / 63 ? 1.0f / 63 : f / 2;
    struct Quad {
        float a, b, c, row;
    };
    // Columns are start on the bar, start in the texture, width and texture row. At fill 0.5 the
    // middle spans texels 6 to 124, while the right end samples 250 to 254 yet sits just before
    // the half mark.
    const Quad quads[4] = {
        {0, 0, k, 2}, {k, k, f - 2 * k, 2}, {f - k, 1 - k, k, 2}, {f, f, 1 - f, 3}};
    unsigned n = 0;
    for (const Quad& q : quads) {
        const float x0 = 27 * q.a - 13.5f;
        const float x1 = x0 + 27 * q.c;
        const float u0 = (252 * q.b + 2) / 256, u0End = u0 + 252 * q.c / 256;
        // The second pair follows the place on the bar rather than the piece of art, so the colour
        // runs on unbroken across the four quads.
        const float u1 = (252 * q.a + 2) / 256, u1End = u1 + 252 * q.c / 256;
        // Rows are 32 texels high with a margin of 2 on both sides: row 2 reads 66 to 94 of 128,
        // since 0.21875 is 28/128.
        const float v0 = (32 * q.row + 2) / 128;
        const float v1 = (32 * float(mode) + 2) / 128;
        out[n++] = {x0, 1.5f, u0, v0, u1, v1};
        out[n++] = {x0, -1.5f, u0, v0 + 0.21875f, u1, v1 + 0.21875f};
        out[n++] = {x1, 1.5f, u0End, v0, u1End, v1};
        out[n++] = {x1, -1.5f, u0End, v0 + 0.21875f, u1End, v1 + 0.21875f};
    }
}

// Both distance limits still count as shown. The local character and dead ones get no bar, and an
// unmarked character needs a fill below 1.
bool CCharView::BarShown(float distance) const {
    if ((m_stateFlags & (AV_CHAR_FLAG_LOCAL | AV_CHAR_FLAG_DEAD)) ||
        MissionCliGetMap() != MISSION_MAP_GAME || distance < BAR_NEAR || distance > BAR_FAR ||
        !AvIsEnabled())
        return false;
    return (m_flags & BAR_MARKS) || m_barFill < 1;
}

// The vertices are rewritten in place (the set keeps its storage): a bar
// changing every frame allocates nothing.
void CCharView::DrawBar(const Coord3f& position, uint32_t marks, TArray<HGrModel>* drawArray) {
    HGrMaterial material = AvCharBarMaterial();
    if (!material)
        return;
    // The mark selects the row of the colour texture, which is baked into the vertices, so a
    // change of mode forces a rebuild.
    const uint32_t mode = marks ? 1 : 0;
    if (mode != m_barMode) {
        m_barMode = mode;
        m_barStale = true;
    }
    if (!m_barVertices) {
        m_barVertices = GrDynasetCreate(BAR_FVF, 0);
        static constexpr uint16_t INDICES[24] = {0, 1, 2,  2,  1, 3,  4,  5,  6,  6,  5,  7,
                                                 8, 9, 10, 10, 9, 11, 12, 13, 14, 14, 13, 15};
        GrDynasetSetIndices(m_barVertices, INDICES, 24);
        m_barStale = true;
    }
    if (m_barStale) {
        AvCharBarVertex vertices[AV_CHAR_BAR_VERTICES];
        AvCharBarVertices(m_barFill, m_barMode, vertices);
        if (auto* out = static_cast<BarVertex*>(
                GrDynasetLockVertices(m_barVertices, AV_CHAR_BAR_VERTICES))) {
            for (unsigned i = 0; i < AV_CHAR_BAR_VERTICES; ++i) {
                const AvCharBarVertex& v = vertices[i];
                out[i] = {0, v.along, v.up, v.u0, v.v0, v.u1, v.v1};
            }
        }
        // The bounds are those of the full 27 x 3 bar, whatever the fill, because the empty part
        // is drawn too.
        GrDynasetUnlockVertices(m_barVertices, {0, -13.5f, -1.5f}, {0, 13.5f, 1.5f});
        m_barStale = false;
    }
    if (!m_barModel) {
        HHandle geometry = HandleFrom(m_barVertices);
        m_barModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (!m_barModel)
            return;
    }
    // The request stays pending until a bar model exists, as the returns above leave the flag set.
    if (m_barRecolor) {
        m_barRecolor = false;
        GrModelSetColor(m_barModel, GetNameColor(false));
        if (m_pointerModel)
            GrModelSetColor(m_pointerModel, GetNameColor(false));
    }
    BarPlace(m_barModel,
             BarTransform({position.x, position.y, position.z - 16}, marks ? BAR_MARKED_SCALE : 1));
    // The list gets its own duplicate, so m_barModel remains the view's for the next draw.
    drawArray->Add(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(m_barModel))));
    if (!(marks & AV_FLAG_TARGET) || FrameGamepadIsActive() || !AvCharPointerModel())
        return;
    if (!m_pointerModel) {
        m_pointerModel = GrModelClone(AvCharPointerModel());
        if (!m_pointerModel)
            return;
        // A recolour request may have been used up before this clone existed, so the new pointer
        // takes the name colour here.
        GrModelSetColor(m_pointerModel, GetNameColor(false));
    }
    // The pointer's origin swings between 26.5 and 31.5 above the position; the marked bar reaches
    // 16 + 1.5 * 2.25 = 19.375.
    const float bob = 2.5f * std::sin(AvCharPointerPhase());
    BarPlace(m_pointerModel,
             BarTransform({position.x, position.y, position.z - 29 + bob}, BAR_POINTER_SCALE));
    drawArray->Add(HandleAs<HGrModel>(HandleDuplicate(HandleFrom(m_pointerModel))));
}

// --- Queries -----------------------------------------------------------------------

uint32_t AvCharGetLevel(uint32_t agentId) {
    // 255 means no record, and AvCharHasLevel relies on it; a stored level of 255 reads the same
    // way.
    const CCharData* data = AvCharDataFind(agentId);
    return data ? data->level : 255;
}

bool AvCharHasLevel(uint32_t agentId) {
    return AvCharGetLevel(agentId) != 255;
}

uint32_t AvCharDataGetProfession(uint32_t agentId, uint32_t index) {
    const CCharData* data = AvCharDataFind(agentId);
    if (!data)
        return 0;
    return index ? data->secondaryProfession : data->primaryProfession;
}

uint32_t AvCharGetStatus(uint32_t agentId) {
    const CCharData* data = AvCharDataFind(agentId);
    return data ? data->status : 0;
}

uint32_t AvCharAllegianceBit(uint32_t allegiance) {
    // Allegiances 1 to 6 map to filter bits that leave out 0x4 and 0x20, which Matches uses for
    // carrying and for a kind. Others give 0, taken there as unknown.
    static constexpr uint32_t BITS[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    return allegiance < 7 ? BITS[allegiance] : 0;
}

// --- Names, rings, labels and targeting -------------------------------------------------

namespace {

// Whether the guild is an ally of the player's guild with a relation above 1.
bool BarGuildAllied(uint32_t guildId) {
    if (!GuildCliIsAllied(guildId))
        return false;
    for (const GuildAllianceEntry* entry = GuildCliAllianceEnum(nullptr); entry;
         entry = GuildCliAllianceEnum(entry))
        if (entry->guildId == guildId)
            return entry->value > 1;
    return false;
}

// Keeps alpha and takes three quarters of each colour channel, rounded down: 0xffff8080 becomes
// 0xffbf6060.
uint32_t BarDarker(uint32_t color) {
    uint32_t out = color & 0xff000000;
    for (unsigned shift = 0; shift < 24; shift += 8)
        out |= (((color >> shift) & 0xff) * 3 / 4) << shift;
    return out;
}

}  // namespace

// The own character's tag shows as any other's: the character client keeps
// no option to hide it.
const char16_t* CCharView::GetDisplayName() const {
    // Agents the character client does not keep have no name (no label).
    uint32_t def = 0;
    void* user = nullptr;
    if (!AgentGetDef(m_agentId, &def, &user) || def != CHAR_CLI_AGENT_DEF || !user)
        return nullptr;
    const char16_t* name = CharCliAgentGetName(m_agentId);
    if (!name)
        return nullptr;
    const uint32_t guildId = m_data ? m_data->guildId : 0;
    if (m_playerId && guildId) {
        if (const char16_t* tag = GuildCliGetTag(guildId); tag && *tag) {
            // 2067 is the usual name-with-tag format; in an outpost the player's own guild and
            // close allies get formats of their own. A missing or empty tag falls through to the
            // plain name.
            uint32_t text = 2067;
            if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
                if (guildId == GuildCliGetPlayerGuildId())
                    text = 2068;
                else if (BarGuildAllied(guildId))
                    text = 32577;
            }
            return TextEncodeFormat(text, {TextCoded(10, name), TextStr(8, tag)});
        }
    }
    if (!m_playerId && (m_stateFlags & AV_CHAR_FLAG_DEAD))
        return TextEncodeFormat(2027, {TextCoded(10, name)});
    return name;
}

uint32_t CCharView::GetRingStyle(uint32_t markKind, AvRingStyle* style) {
    const uint32_t alpha = markKind ? 192u : 96u;
    style->color = (GetNameColor(false) & 0x00ffffff) | (alpha << 24);
    // Art 0 needs both team colours shown and allegiance 3; the conditional covers the whole &&
    // expression.
    style->artKind = AvCharTeamColorsShown() && m_allegiance == 3 ? 0 : 1;
    return 0;
}

// The party badge of a player in an outpost waits for the character
// client's party index and badge (the detail line stays empty).
void CCharView::GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) {
    const uint32_t color = GetNameColor(true);
    if (label)
        *label = {GetDisplayName(), 0, color, (color & 0x00ffffff) | 0xc0000000, 0};
    if (detail)
        *detail = {nullptr, 0, BarDarker(color), 0, 0};
}

uint32_t CCharView::IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                                 float* inOutDistance) {
    if (!m_opacity)
        return 0;
    const float h = CollisionHeight();
    const bool dead = (m_stateFlags & AV_CHAR_FLAG_DEAD) != 0;
    // The standing cylinder spans 0.2 to 0.8 of the height above the position; a dead character is
    // hit from the ground up to 0.2. For z 0 and height 100 that is -80 to -20, or -20 to 0.
    const float top = dead ? m_pos.z - 0.2f * h : m_pos.z - 0.8f * h;
    const float bottom = dead ? m_pos.z : m_pos.z - 0.2f * h;
    return AvRayHitCylinder(Coord2f{m_pos.x, m_pos.y}, CollisionRadius(), top, bottom, origin,
                            unitDir, inOutDistance);
}

// Returns 1 when the filter accepts the character. The bias is meaningful only then, since a later
// test can still refuse after it was set.
uint32_t CCharView::Matches(uint32_t filter, float* bias) {
    *bias = 0;
    const uint32_t kind = KindFlags();
    if (kind & 0x10000)
        return 0;
    const uint32_t bit = AvCharAllegianceBit(m_allegiance);
    // These three ways in replace the type and allegiance tests below, but the exclusions further
    // down still apply.
    const bool passes = ((filter & 0x100) && m_playerId) || ((filter & 0x20) && (kind & 0x10)) ||
                        ((filter & 0x4) && (m_stateFlags & AV_CHAR_FLAG_CARRYING));
    // A character of no known allegiance (an agent the character client
    // does not describe) is tested by its type alone.
    if (!passes && (!(filter & m_type) || (bit && !(filter & bit))))
        return 0;
    // Turns allegiance 1 to 6 into a shift of 0 to 5 for the exclusion bits. Allegiance 3 gives 2:
    // bit 0x2000 refuses it dead, 0x100000 alive. 31 means no such bit is tested.
    const uint32_t a = m_allegiance >= 1 && m_allegiance <= 6 ? m_allegiance - 1 : 31;
    if (m_stateFlags & AV_CHAR_FLAG_DEAD) {
        if (!(kind & 0x8))
            return 0;
        if (a < 6 && (filter & (0x800u << a)))
            return 0;
        if ((filter & 0x20000) && (m_dataVisible.status & 0x4))
            return 0;
        if (filter & 0x4000000)
            *bias = 1;
    } else if (a < 6 && (filter & (0x40000u << a))) {
        return 0;
    }
    if ((filter & 0x2000000) && (m_stateFlags & AV_CHAR_FLAG_PRIORITY))
        return 0;
    if ((filter & 0x8000000) && m_allegiance == 6)
        *bias = 1;
    return 1;
}

}  // namespace IAgentView
