// Character bars, names and targeting: the floating damage numbers, the
// bar's vertices and the read-only queries. See Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <cmath>

namespace IAgentView {

namespace {

constexpr uint32_t BAR_COLOR_HEAL = 0xff00ffff;
constexpr uint32_t BAR_COLOR_OTHER = 0xffff8080;
constexpr uint32_t BAR_COLOR_ENEMY = 0xffffff00;
constexpr uint32_t BAR_MSG_DAMAGE_TAKEN = 0x1000000b;
constexpr uint32_t BAR_MSG_UNSEEN_DAMAGE = 0x1000001f;
constexpr uint32_t BAR_KIND_PROFESSION = 0x2030;

void BarBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

}  // namespace

uint32_t AvCharDamageColor(bool heal, bool observing, uint32_t allegiance) {
    if (heal)
        return BAR_COLOR_HEAL;
    return observing || allegiance != 3 ? BAR_COLOR_OTHER : BAR_COLOR_ENEMY;
}

void CCharView::ShowDamage(uint32_t source, float amount, float applied, uint32_t type,
                           uint32_t flags) {
    const bool observing = MissionCliIsObserver();
    const CCharView* from = source ? AsChar(ManagerFindAgent(source)) : nullptr;
    const bool shown = (m_stateFlags & AV_CHAR_FLAG_LOCAL) ||
                       (from && (from->m_stateFlags & AV_CHAR_FLAG_LOCAL)) ||
                       ((m_stateFlags & AV_CHAR_FLAG_PRIORITY) && observing);
    if (shown) {
        const bool heal = (flags & 0x2) != 0;
        const auto points = int32_t(std::lround(
            double(amount) * double(m_dataVisible.stats[AV_CHAR_STAT_HEALTH].maxPoints)));
        const uint32_t color = AvCharDamageColor(heal, observing, m_allegiance);
        if ((observing || color == BAR_COLOR_OTHER) && !(points > 0 || (heal && points == 0)))
            BarBroadcast(BAR_MSG_DAMAGE_TAKEN, {uint32_t(-points), type});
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
        const float fill = health.ceiling < health.fraction ? health.ceiling : health.fraction;
        health.fraction = AvCharClampAdd(fill, applied);
    }
}

uint32_t CCharView::GetProfession(uint32_t index) const {
    if (index)
        return m_dataVisible.secondaryProfession;
    if (const uint32_t primary = m_dataVisible.primaryProfession)
        return primary;
    return (KindFlags() & BAR_KIND_PROFESSION) ? CharCliAgentGetPrimaryProfession(m_agentId) : 0;
}

// The bar, 27 x 3 units about its origin in four quads: the left end, the
// filled middle, the right end (each of texture row 2) and the empty rest
// (row 3); the second coordinate pair reads the colour mode's row.
void AvCharBarVertices(float fill, uint32_t mode, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]) {
    const float f = fill;
    const float k = f >= 2.0f / 63 ? 1.0f / 63 : f / 2;
    struct Quad {
        float a, b, c, row;
    };
    const Quad quads[4] = {
        {0, 0, k, 2}, {k, k, f - 2 * k, 2}, {f - k, 1 - k, k, 2}, {f, f, 1 - f, 3}};
    unsigned n = 0;
    for (const Quad& q : quads) {
        const float x0 = 27 * q.a - 13.5f;
        const float x1 = x0 + 27 * q.c;
        const float u0 = (252 * q.b + 2) / 256, u0End = u0 + 252 * q.c / 256;
        const float u1 = (252 * q.a + 2) / 256, u1End = u1 + 252 * q.c / 256;
        const float v0 = (32 * q.row + 2) / 128;
        const float v1 = (32 * float(mode) + 2) / 128;
        out[n++] = {x0, 1.5f, u0, v0, u1, v1};
        out[n++] = {x0, -1.5f, u0, v0 + 0.21875f, u1, v1 + 0.21875f};
        out[n++] = {x1, 1.5f, u0End, v0, u1End, v1};
        out[n++] = {x1, -1.5f, u0End, v0 + 0.21875f, u1End, v1 + 0.21875f};
    }
}

}  // namespace IAgentView
