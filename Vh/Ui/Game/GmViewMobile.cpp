// The game view's mobile layout: the touch HUD's children placed by the
// view's size. See Vh/Ui/Game/GmViewFrame.h.
#include "Engine/Frame/FrameForm.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t GVM_CODE_STAT_ENERGY = GM_VIEW_CODE_STAT_ENERGY;
constexpr uint32_t GVM_CODE_STAT_HEALTH = GM_VIEW_CODE_STAT_HEALTH;
constexpr uint32_t GVM_ANCHOR = FRAME_POS_LEFT | FRAME_POS_BOTTOM;
constexpr uint32_t GVM_EXACT_WIDTH = FrameMarginsParams::INPUT_WIDTH_EXACT;
constexpr uint32_t GVM_EXACT_HEIGHT = FrameMarginsParams::INPUT_HEIGHT_EXACT;
constexpr uint32_t GVM_EXACT = GVM_EXACT_WIDTH | GVM_EXACT_HEIGHT;

// A child placed at a point with a size (rectangles grow upward).
void GvmPut(FrameId view, uint32_t code, float x, float y, float width, float height) {
    const FrameId child = FrameGetChild(view, code);
    if (!child)
        return;
    const float offset[2] = {x, y}, size[2] = {std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameSetRectAnchored(child, offset, size, GVM_ANCHOR);
}

// A child placed in a margins rectangle; false without the child (the
// rectangle stays as it was).
bool GvmPlace(FrameId view, uint32_t code, uint32_t flags, float rect[4], uint32_t mask,
              float width, float height, FrameMarginsParams* out = nullptr) {
    const FrameId child = FrameGetChild(view, code);
    if (!child)
        return false;
    FrameMarginsParams params{mask, std::max(width, 0.0f), std::max(height, 0.0f), 0, 0, 0, 0};
    FrameMarginsPlace(child, flags, rect, &params);
    if (out)
        *out = params;
    return true;
}

void GvmInset(float amount, uint32_t edge, float rect[4]) {
    FrameMarginsInset(amount, edge, rect);
}

}  // namespace

void GmViewMobileLayout(FrameId view, float w, float h) {
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const GmViewFrameHost& host = GmViewFrameGetHost();
    const float e = w * 0.0146484375f;
    // 1. The joystick's half and the camera's swipe zone.
    GvmPut(view, GM_VIEW_CODE_JOYSTICK, 0.0f, 0.0f, 0.3f * w, h);
    GvmPut(view, GM_VIEW_CODE_CAMERA_SWIPE, 0.3f * w, 0.2f * h, 0.7f * w, 0.8f * h);
    // 2. The proximity list right of the middle.
    GvmPut(view, GM_VIEW_CODE_PROXIMITY, w / 2.0f + 38.4f, h / 2.0f - 96.0f, 192.0f, 128.0f);
    // 3. The centre column: level progress and the two stat bars.
    float centre[4] = {0.39f * w, 4.0f, 0.61f * w, h - e};
    GvmPut(view, GM_VIEW_CODE_LEVEL_PROGRESS, centre[0] + 5.0f, 4.0f, 0.22f * w - 10.0f, 20.0f);
    GvmInset(25.0f, FRAME_MARGINS_BOTTOM, centre);
    GvmPut(view, GVM_CODE_STAT_HEALTH, centre[0] + 5.0f, centre[1], 0.11f * w - 5.0f, 20.0f);
    GvmPut(view, GVM_CODE_STAT_ENERGY, centre[0] + 0.11f * w, centre[1], 0.11f * w - 5.0f, 20.0f);
    GvmInset(25.0f, FRAME_MARGINS_BOTTOM, centre);
    // 4. The target and the skill monitors stacked above.
    constexpr uint32_t STACKED = 289;
    GvmPlace(view, GM_VIEW_CODE_TARGET, STACKED, centre, GVM_EXACT_HEIGHT, 0.0f, 32.0f);
    GvmInset(5.0f, FRAME_MARGINS_BOTTOM, centre);
    GvmPlace(view, GM_VIEW_CODE_SKILL_MONITOR, STACKED, centre, GVM_EXACT_HEIGHT, 0.0f, 40.0f);
    GvmInset(5.0f, FRAME_MARGINS_BOTTOM, centre);
    GvmPlace(view, GM_VIEW_CODE_SKILL_UPKEEP, STACKED, centre, GVM_EXACT_HEIGHT, 0.0f,
             2.0f * host.effectIconSize() + 4.0f);
    // 5. The action cluster at its largest scale in the right column. A
    // cluster that gives no natural size keeps scale 1 (the side it gives
    // alone decides otherwise).
    float right[4] = {0.61f * w + e, e, w - e, h - e};
    float natural[2] = {0.0f, 0.0f};
    host.actionClusterSize(&natural[0], &natural[1]);
    const float fitHeight = 0.45f * h - e, fitWidth = 0.39f * w - 2.0f * e;
    float s = 1.0f;
    if (natural[0] > 0.0f && natural[1] > 0.0f)
        s = std::min(fitHeight / natural[1], fitWidth / natural[0]);
    else if (natural[1] > 0.0f)
        s = fitHeight / natural[1];
    else if (natural[0] > 0.0f)
        s = fitWidth / natural[0];
    s = std::max(s, 0.0f);
    GvmPlace(view, GM_VIEW_CODE_MOBILE_ACTIONS, 265, right, GVM_EXACT, natural[0] * s,
             natural[1] * s);
    // 6. The party window above it, at the column's right.
    if (FrameGetChild(view, GM_VIEW_CODE_PARTY)) {
        GvmInset(e, FRAME_MARGINS_BOTTOM, right);
        GvmInset(s / 2.0f, FRAME_MARGINS_RIGHT, right);
        const float partyWidth = (host.mapKind() == MISSION_MAP_GAME ? 7.75f : 9.5f) * s;
        GvmPlace(view, GM_VIEW_CODE_PARTY, 72, right, GVM_EXACT_WIDTH, partyWidth, 0.0f);
    }
    // 7. The left column: the chat and the weapon cluster.
    float left[4] = {e, e, 0.39f * w - e, h - e};
    GvmPlace(view, GM_VIEW_CODE_CHAT, 5, left, GVM_EXACT, 0.39f * w - 2.0f * e, 256.0f);
    left[0] += 4.0f * s;
    left[2] += 4.0f * s;
    GvmPlace(view, GM_VIEW_CODE_MOBILE_WEAPONS, 261, left, GVM_EXACT, 10.0f * s, 2.5f * s);
    left[0] -= 4.0f * s;
    left[2] -= 4.0f * s;
    GvmInset(18.0f, FRAME_MARGINS_TOP, left);
    // 8. The compass at the top, the task tracker and the mission progress.
    FrameMarginsParams compass{};
    GvmPlace(view, GM_VIEW_CODE_COMPASS, 276, left, GVM_EXACT_HEIGHT, 0.0f, 0.325f * h, &compass);
    GvmInset(e, FRAME_MARGINS_TOP, left);
    {
        float tracker[4] = {std::min(0.07f * w, left[2]), left[1], left[2], left[3]};
        GvmPlace(view, GM_VIEW_CODE_TASK_TRACKER, 20, tracker, 0, 0.0f, 0.0f);
    }
    GvmPlace(view, GM_VIEW_CODE_MISSION_PROGRESS, 304, left, GVM_EXACT_HEIGHT, 0.0f, 48.0f);
    GvmInset(e, FRAME_MARGINS_TOP, left);
    // 9. The start menu right of the compass, the dialogue lines below it;
    // they reach to the centre column.
    const float x = compass.outX + compass.outWidth + 24.0f;
    const float top = h - e - 48.0f;
    const float d = 0.14322917f * h;
    const float reach = 0.39f * w - e;
    if (const FrameId menu = FrameGetChild(view, GM_VIEW_CODE_MOBILE_START_MENU)) {
        const float available[2] = {std::max(reach - x, 1.0f), 48.0f};
        float size[2] = {0.0f, 0.0f};
        FrameCalcSize(menu, available, size);
        GvmPut(view, GM_VIEW_CODE_MOBILE_START_MENU, x, top, size[0], 48.0f);
    }
    GvmPut(view, GM_VIEW_CODE_NPC_DIALOGUE_1, x, top - d, reach - x, d);
    GvmPut(view, GM_VIEW_CODE_NPC_DIALOGUE_2, x + d, top - 1.2f * d, reach - x - d, d);
    // 10. The party's mission window at the top of the left column.
    {
        float mission[4] = {e, h - e - 71.2f, std::max(left[2], e), h - e - 20.0f};
        GvmPlace(view, GM_VIEW_CODE_PARTY_MISSION, 18, mission, GVM_EXACT_WIDTH, 0.16f * w, 0.0f);
    }
    // 11. The effects in what is left.
    GvmInset(h / 4.0f, FRAME_MARGINS_LEFT, left);
    GvmPlace(view, GM_VIEW_CODE_EFFECTS, 48, left, 0, 0.0f, 0.0f);
}
