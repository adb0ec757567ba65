// The full-screen world map (see GmMapWorld.h).
#include "Vh/Ui/Game/Map/GmMapWorld.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapInfo.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiGame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Shows one world on the full screen with tags for its places, lets the player pan it and zoom
// between an overview and a one-to-one detail view, and starts travel from a tag. GmMapWorldProc
// keeps one CGmMapWorld per frame in the frame's parameter word and turns frame messages into
// calls on it. The clamped centre and the zoom amount yield one cached world rectangle, from which
// the picture, tags, arrow and inset are placed, so a change to either must invalidate it and
// place them again. The source table and the last player position are statics shared between
// screens.
constexpr float kWorldInf = std::numeric_limits<float>::infinity();
constexpr float kWorldSmoothTime = 0.25f;
constexpr uint32_t kWorldCloseStyles = 0x42100;
constexpr uint32_t kWorldButtonStyles = 0x40100;
constexpr uint32_t kWorldTitleStyles = 0x4100;
constexpr uint32_t kWorldTagStyles = 0x100;
constexpr uint32_t kWorldInsetStyles = 0x1300;
constexpr uint32_t kWorldInfoLayer = 3;
constexpr uint32_t kWorldMouseFlags = 0x75;
constexpr uint32_t kWorldGamepadFlags = 8;
constexpr uint32_t kWorldTextClose = 40;
constexpr uint32_t kWorldTextLeaveHall = 512;
constexpr uint32_t kWorldTextInset = 699;
constexpr uint32_t kWorldGuildHallType = 4;
constexpr uint32_t kWorldNoMission = 883;
constexpr uint32_t kWorldHallOnlyWorld = 3;
constexpr uint32_t kWorldButtonMargins = 0x89;
constexpr float kWorldButtonMinWidth = 120;
// Frame units beyond the frame's edges within which a tag still counts as visible. The margin lets
// a tag whose centre is just outside keep showing its near half, and spares rebuilding it on every
// small pan.
constexpr float kWorldCullX = 200, kWorldCullY = 100;
// Half the side of the square around the player that is refreshed when exploration grows. At 96
// game units per world unit this is 5000 game units.
constexpr float kWorldExploredRadius = 52.083332f;
constexpr float kWorldTagFadeOut = 0.16f, kWorldTagFadeIn = 0.08f;
constexpr uint32_t kWorldMsgGetObject = FRAME_MSG_EX + 7;
constexpr uint32_t kWorldDoubleClick = 0x1;
constexpr uint32_t kWorldInsetClosed = 1;
constexpr uint32_t kWorldMouseGamepad = 0x2;  // the record came from the gamepad cursor

// OnCreate registers exactly these game messages, so a case added to OnUiMsg also needs its
// message here to be delivered.
constexpr uint32_t kWorldUiMsgs[] = {FRAME_MSG_GAME + CHAR_UI_MAP_EXPLORED,
                                     FRAME_MSG_GAME + 0xcb,
                                     FRAME_MSG_GAME + 0xcc,
                                     FRAME_MSG_GAME + 0xdb,
                                     GM_MAP_UI_TERRITORY,
                                     FRAME_MSG_GAME + CHAR_UI_QUEST_ADDED,
                                     FRAME_MSG_GAME + CHAR_UI_QUEST_ACTIVE_MARKER,
                                     FRAME_MSG_GAME + CHAR_UI_QUEST_ACTIVE,
                                     FRAME_MSG_GAME + CHAR_UI_QUEST_ACTIVE_NONE,
                                     FRAME_MSG_GAME + CHAR_UI_QUEST_REMOVED};

// --- The game's sources ---

bool WsHard() {
    return PartyCliIsFlag4Set();
}
// The kind a mission shows on maps: its type (the quest-stage overrides
// are not built yet).
uint32_t WsMapType(uint32_t mission) {
    return GmMapMissionType(GmMapGetMissionRow(mission));
}
bool WsCompleted(uint32_t mission, bool hard) {
    return hard ? CharCliGetMissionCompleteBitsAlt().BitTest(mission)
                : CharCliGetMissionBits(0).BitTest(mission);
}
bool WsBonus(uint32_t mission, bool hard) {
    return hard ? CharCliGetMissionBonusBitsAlt().BitTest(mission)
                : CharCliGetMissionBits(1).BitTest(mission);
}
// Packs both modes into the same two bits: 1 for completed, 2 for the bonus. A mission with both
// done in hard mode gives 1 | 2 = 3; in normal mode the character client's state is masked to
// these bits.
uint32_t WsState(uint32_t mission, bool hard) {
    if (!hard)
        return CharCliGetMissionState(mission) & 3;
    return (WsCompleted(mission, true) ? 1u : 0u) | (WsBonus(mission, true) ? 2u : 0u);
}
// The character's second unlock set is not kept by the character client
// yet: every kind-2 place counts as not unlocked in hard mode.
bool WsHardUnlocked(uint32_t /*mission*/) {
    return false;
}
bool WsQuestCompleted(uint32_t quest) {
    return CharCliQuestGetCompleteBits().BitTest(quest);
}
// The guild client keeps no territory holders yet.
const GmMapTerritoryHolder* WsHolder(uint32_t /*mission*/) {
    return nullptr;
}
GmMapRectU WsWorldRect(uint32_t world) {
    const ConstWorld* w = ConstWorldGetData(world);
    return GmMapRectU{w->left, w->top, w->right, w->bottom};
}
// Replaces the caller's list rather than adding to it, so an array can be reused between calls.
void WsWorldMissions(uint32_t world, TArray<uint32_t>* missions) {
    missions->SetCount(0);
    uint32_t count = 0;
    const uint32_t* list = ConstMissionGetWorldMissions(world, &count);
    for (uint32_t i = 0; i < count; ++i)
        missions->Add(list[i]);
}
// Reads as 0 until the preferences are initialized, so a screen opened that early starts without
// the inset.
uint32_t WsPrefFlag(uint32_t flag) {
    return PrefIsInitialized() ? PrefGetFlag(flag) : 0;
}
void WsSetPrefFlag(uint32_t flag, uint32_t value) {
    if (PrefIsInitialized())
        PrefSetFlag(flag, value);
}

// Initialized by position, so the order must follow the members of GmMapWorldSources exactly. Two
// neighbours of the same signature, such as WsCompleted and WsBonus, would swap without a compile
// error.
const GmMapWorldSources kWsGame = {WsHard,
                                   WsMapType,
                                   WsCompleted,
                                   WsBonus,
                                   WsState,
                                   WsHardUnlocked,
                                   WsQuestCompleted,
                                   WsHolder,
                                   RandomGetFloat,
                                   WsWorldRect,
                                   WsWorldMissions,
                                   GuildCliGetHallMission,
                                   GuildCliGetHallLocation,
                                   MissionCliIsGameMaster,
                                   WsPrefFlag,
                                   WsSetPrefFlag,
                                   UiGetPreferredDistrict};
// The table in use, which is the game's own until GmMapWorldSetSources installs another. It is
// never null, so the methods call through it unchecked.
const GmMapWorldSources* s_ws = &kWsGame;

// The player's last known place (world-map units), kept across screens for
// the moments no character is controlled.
GmMapPos s_worldLastPlayer{0, 0};

// Eases a linear progress of 0..1 with no speed at either end: 0.25 gives 0.1875 - 0.03125 =
// 0.15625 and 0.5 gives 0.5. The caller caps the progress at 1, since the curve turns back down
// beyond it.
float WorldSmooth(float p) {
    return 3 * p * p - 2 * p * p * p;
}
// Tells a known place from the initial (0, 0). A coordinate within 0.0001 of zero on either axis
// makes the whole point unknown, and so does NaN, because the comparison fails.
bool WorldValid(const GmMapPos& p) {
    return std::fabs(p.x) >= 0.0001f && std::fabs(p.y) >= 0.0001f;
}
bool WorldRectEmpty(const GmMapRectU& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// Screen state behind one frame. From CREATED it enters DETAIL or OVERVIEW; DETAIL goes to
// DRAGGING and back, or through ZOOM_OUT to OVERVIEW, which returns through ZOOM_IN. Input
// handlers test the state first, so clicks and keys that arrive in the middle of a zoom do
// nothing.
class CGmMapWorld {
public:
    CGmMapWorld(FrameId frameId, uint32_t world) : m_frameId(frameId), m_world(world) {
        m_center.smoothTime = kWorldSmoothTime;
    }
    ~CGmMapWorld() {
        delete m_view;
    }
    CGmMapWorld(const CGmMapWorld&) = delete;
    CGmMapWorld& operator=(const CGmMapWorld&) = delete;

    void OnCreate();
    void OnTick(float elapsed);
    void OnLayout(float w, float h);
    void OnMouseDown(const FrameMsgMouse& mouse);
    void OnMouseMove(const FrameMsgMouse& mouse);
    void OnMouseUp(const FrameMsgMouse& mouse);
    void OnTimer(uint32_t code);
    void OnScroll(const FrameMsgMouse& mouse, bool sideways);
    void OnKey(uint32_t key);
    void OnNotify(const FrameMsgNotify& n);
    void OnUiMsg(uint32_t msg, uintptr_t p1);
    // The quest marker is rendered after the map so that it lies on top.
    void Render() {
        m_view->Render(nullptr);
        m_view->RenderQuestMarker(nullptr);
    }
    // Not const because ViewRect may have to fill its cache.
    void GetInfo(GmMapWorldInfo* info) {
        info->state = m_state;
        info->large = m_large;
        info->outside = m_outside;
        info->amount = m_amount;
        info->center = GmMapPos{m_center.current.x, m_center.current.y};
        info->viewRect = ViewRect();
    }

private:
    float WorldW() const {
        return m_worldRect.x1 - m_worldRect.x0;
    }
    float WorldH() const {
        return m_worldRect.y1 - m_worldRect.y0;
    }
    GmMapRectF ViewRect();
    GmMapPos FrameToWorld(const GmMapPos& p);
    GmMapPos WorldToFrame(const GmMapPos& p);
    void ClampCenter(const GmMapPos& p, bool immediate);
    void ApplyRect();
    void ZoomIn(const GmMapPos& at);
    void ZoomOut();
    void ZoomInStep(float elapsed);
    void ZoomOutStep(float elapsed);
    void UpdateTagModes();
    void FadeTags(float from, float to, float seconds, bool arrow);
    void RebuildTags(bool cull);
    void PlaceTags();
    void PlaceTag(FrameId tag);
    void PlaceArrow();
    GmMapRectF InsetRect() const;
    void PlaceInset();
    void OpenInset();
    void CloseInset();
    void StartDrag();
    void Pan(const GmMapPos& d);
    void SetCursor(uint32_t fileId, uint32_t hot);
    void SetZoomCursor();
    void OpenPanel(uint32_t mission);
    void TravelTo(uint32_t mission, int32_t territory, uint32_t language, uint32_t instance);
    void TravelDistrict(const UiCtlDistrict& district);
    void SetQuestMarker(uint32_t quest, uint32_t markerMission, const GmMapPos& gamePos);
    bool Detail() const {
        return m_state == GM_MAP_WORLD_STATE_DETAIL;
    }
    bool Overview() const {
        return m_state == GM_MAP_WORLD_STATE_OVERVIEW;
    }

    FrameId m_frameId;
    uint32_t m_world;
    // The world exceeds GM_MAP_WORLD_LARGE on at least one axis. Only then can the detail view be
    // zoomed out, by click or by key.
    bool m_large = false;
    // Where the left button went down, in frame units. OnMouseMove measures the drag threshold
    // from here.
    GmMapPos m_press{0, 0};
    // Centre of the detail view in world units. The current value glides to the target in OnTick;
    // the overview ignores it because ViewRect weights it by m_amount.
    CSmoothDamp2 m_center;
    float m_w = 0, m_h = 0;
    // Zoom blend: 0 fits the world to the frame, 1 shows one world unit per frame unit.
    float m_amount = 0;
    GmMapRectF m_rect{};
    // Does two jobs: it guards the cache in m_rect, and while false it tells OnTick to place
    // everything again. ViewRect sets it, so code that jumps the centre and then reads the
    // rectangle must place the children itself, as Pan and OnLayout do, because the next tick will
    // see nothing to do.
    bool m_rectValid = false;
    GmMapRectF m_worldRect{};
    // Last pointer position in frame units, infinite until the first move arrives. Handlers that
    // need a pointer test x for infinity.
    GmMapPos m_lastMouse{kWorldInf, kWorldInf};
    CGmMapView* m_view = nullptr;
    // The mission's rectangle lies wholly below the world's bottom edge, so the player cannot be
    // drawn at a true position. The mission's location stands in for the player, and the inset is
    // offered.
    bool m_outside = false;
    bool m_hasMarker = false;
    uint32_t m_state = GM_MAP_WORLD_STATE_CREATED;
    // Linear zoom progress from 0, advanced by elapsed time over GM_MAP_WORLD_ZOOM_TIME. It can
    // step past 1, so it is capped before easing.
    float m_progress = 0;
    // The current mission's place on the world, and the origin for converting game positions. It
    // stays all zero while observing, and an empty rectangle hides the arrow.
    GmMapRectU m_missionRect{};
    // Step of the tag change within a zoom, counting 2, 1, 0 on the way in and 0, 1, 2 on the way
    // out. In both directions the tags wear their overview look at the end nearer the overview,
    // which is what UpdateTagModes and RebuildTags test.
    uint32_t m_phase = 0;
    uint32_t m_mission = kWorldNoMission;
    GmMapPos m_player{0, 0};
    // Quest whose marker is shown, or -1. It lets a removal message for another quest leave the
    // marker alone.
    int m_questId = -1;
};

// Blends the overview and detail rectangles by m_amount. For a 1000 x 800 frame on a 4000 x 3200
// world, f is 3200 / 800 = 4: amount 0 gives half extents of 2000 x 1600, amount 1 gives 500 x
// 400, and amount 0.5 gives 1250 x 1000. The centre moves from the world's middle to m_center by
// the same weight.
GmMapRectF CGmMapWorld::ViewRect() {
    if (m_rectValid)
        return m_rect;
    // Before the first layout the size is 0, and a side of 1 avoids dividing by it. Rectangles
    // computed then are only placeholders, and OnLayout replaces them.
    const float w = m_w > 0 ? m_w : 1, h = m_h > 0 ? m_h : 1;
    // World units per frame unit in the overview. A frame at least as wide as it is tall fits the
    // world's height, any other its width.
    const float f = h <= w ? WorldH() / h : WorldW() / w;
    const float a = m_amount;
    const GmMapPos wc{(m_worldRect.x0 + m_worldRect.x1) / 2, (m_worldRect.y0 + m_worldRect.y1) / 2};
    const GmMapPos c{a * m_center.current.x + (1 - a) * wc.x,
                     a * m_center.current.y + (1 - a) * wc.y};
    const float hx = (w * f * (1 - a) + w * a) / 2, hy = (h * a + h * f * (1 - a)) / 2;
    m_rect = GmMapRectF{c.x - hx, c.y - hy, c.x + hx, c.y + hy};
    m_rectValid = true;
    ASSERT_TEXT(m_rect.x0 <= m_rect.x1 && m_rect.y0 <= m_rect.y1, "MathRectIsValid(rect)");
    return m_rect;
}

// Frame y grows upwards while world y grows southwards, hence the 1 - y / h: frame y = h is the
// rectangle's y0 and frame y = 0 its y1.
GmMapPos CGmMapWorld::FrameToWorld(const GmMapPos& p) {
    const GmMapRectF r = ViewRect();
    const float w = m_w > 0 ? m_w : 1, h = m_h > 0 ? m_h : 1;
    return GmMapPos{r.x0 + p.x / w * (r.x1 - r.x0), r.y0 + (1 - p.y / h) * (r.y1 - r.y0)};
}

// Inverse of FrameToWorld for the same rectangle. Points outside the view give coordinates outside
// the frame, which tag and inset placement relies on.
GmMapPos CGmMapWorld::WorldToFrame(const GmMapPos& p) {
    const GmMapRectF r = ViewRect();
    const float rw = r.x1 - r.x0 > 0 ? r.x1 - r.x0 : 1, rh = r.y1 - r.y0 > 0 ? r.y1 - r.y0 : 1;
    return GmMapPos{(p.x - r.x0) / rw * m_w, (1 - (p.y - r.y0) / rh) * m_h};
}

// Sets where the centre goes, keeping the one-to-one view within the world. With a frame 1000 wide
// on a world from 0 to 4000, a wish of 100 becomes 500 and 3900 becomes 3500. Unless immediate,
// only the target changes and OnTick glides there. A point that is not finite is ignored and the
// old target stays.
void CGmMapWorld::ClampCenter(const GmMapPos& p, bool immediate) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    auto axis = [](float v, float frame, float w0, float w1) {
        const float half = frame / 2;
        // A world no larger than the frame is centred. The return also protects std::clamp, whose
        // lower bound would otherwise exceed its upper one.
        if (w1 - w0 <= frame)
            return (w0 + w1) / 2;
        return std::clamp(v, w0 + half, w1 - half);
    };
    m_center.target = Coord2f{axis(p.x, m_w, m_worldRect.x0, m_worldRect.x1),
                              axis(p.y, m_h, m_worldRect.y0, m_worldRect.y1)};
    if (immediate) {
        m_center.current = m_center.target;
        // A leftover velocity would carry the centre away from the point it has just jumped to.
        m_center.velocity = Coord2f{0, 0};
    }
    m_rectValid = false;
}

// Hands the view the current rectangle both as the area whose chunks it covers and as the area
// shown. Reading it also marks the cache valid, so callers go on to place tags themselves.
void CGmMapWorld::ApplyRect() {
    const GmMapRectF r = ViewRect();
    m_view->SetChunkRect(r);
    m_view->SetViewRect(r);
}

// Gives existing tags the look and enabled state that fit the zoom state. RebuildTags applies the
// same phase tests to the tags it creates, so the two must change together or new tags will differ
// from old ones.
void CGmMapWorld::UpdateTagModes() {
    const bool overview = m_state == GM_MAP_WORLD_STATE_OVERVIEW ||
                          (m_state == GM_MAP_WORLD_STATE_ZOOM_IN && m_phase == 2) ||
                          (m_state == GM_MAP_WORLD_STATE_ZOOM_OUT && m_phase >= 1);
    const bool enabled = m_state != GM_MAP_WORLD_STATE_DRAGGING &&
                         m_state != GM_MAP_WORLD_STATE_ZOOM_IN &&
                         m_state != GM_MAP_WORLD_STATE_ZOOM_OUT;
    for (FrameId child = FrameGetFirstChild(m_frameId); child; child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        // A tag's child code is GM_MAP_WORLD_CHILD_TAG_FIRST plus its mission number, so this
        // range test picks the tags out from the arrow, buttons and panels.
        if (code < GM_MAP_WORLD_CHILD_TAG_FIRST || code >= GM_MAP_WORLD_CHILD_TAG_FIRST + MISSIONS)
            continue;
        FrameSendMsg(child, GM_MAP_TAG_MSG_SET_OVERVIEW, overview ? 1 : 0, 0);
        FrameEnable(child, enabled);
    }
}

// Fades the tags that exist at the moment of the call, and the arrow too when asked. Tags created
// later do not join the fade, so a caller that wants them included has to rebuild first, as
// ZoomOut does.
void CGmMapWorld::FadeTags(float from, float to, float seconds, bool arrow) {
    for (FrameId child = FrameGetFirstChild(m_frameId); child; child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        if ((code >= GM_MAP_WORLD_CHILD_TAG_FIRST &&
             code < GM_MAP_WORLD_CHILD_TAG_FIRST + MISSIONS) ||
            (arrow && code == GM_MAP_WORLD_CHILD_ARROW))
            FrameFadeOpacity(child, from, to, seconds, 0);
    }
}

// Centres the tag on its mission's location. The size is asked for at each placement, because it
// can change with the tag's look.
void CGmMapWorld::PlaceTag(FrameId tag) {
    ASSERT_TEXT(tag, "locationTagFrameId");
    const auto mission = FrameSendMsg(tag, GM_MAP_TAG_MSG_GET_MISSION, 0, 0);
    const GmMapPos at = WorldToFrame(GmMapWorldGetMissionLocation(mission));
    const float available[2] = {m_w, m_h};
    float size[2] = {0, 0};
    FrameCalcSize(tag, available, size);
    const float offset[2] = {at.x - size[0] / 2, at.y - size[1] / 2};
    FrameSetRect(tag, offset, size);
}

void CGmMapWorld::PlaceTags() {
    for (FrameId child = FrameGetFirstChild(m_frameId); child; child = FrameGetNextSibling(child)) {
        const uint32_t code = FrameGetChildCode(child);
        if (code >= GM_MAP_WORLD_CHILD_TAG_FIRST && code < GM_MAP_WORLD_CHILD_TAG_FIRST + MISSIONS)
            PlaceTag(child);
    }
}

// Brings the set of tags in line with what the character may see: missing ones are created,
// unwanted ones destroyed and the rest left untouched. Existing tags are not moved, so after a
// change of rectangle PlaceTags must follow.
void CGmMapWorld::RebuildTags(bool cull) {
    // Infinite bounds accept every position, which is the result when culling is off or there is
    // no layout yet.
    GmMapRectF extended{-kWorldInf, -kWorldInf, kWorldInf, kWorldInf};
    if (cull && m_w > 0 && m_h > 0) {
        // The y axis flips between frame and world, so the point above the frame's top left gives
        // the smallest x and y, and the one below its bottom right the largest.
        const GmMapPos a = FrameToWorld(GmMapPos{-kWorldCullX, m_h + kWorldCullY});
        const GmMapPos b = FrameToWorld(GmMapPos{m_w + kWorldCullX, -kWorldCullY});
        extended = GmMapRectF{a.x, a.y, b.x, b.y};
    }
    TArray<uint32_t> ports{8};
    GmMapGetPorts(m_world, &ports);
    const bool hasPorts = ports.Count() != 0;
    const uint32_t hall = s_ws->hallMission();
    // In this world a PvP character without ports gets only guild hall tags.
    const bool hallOnly = m_world == kWorldHallOnlyWorld && GmMapIsPvpCharacter() && !hasPorts;
    TArray<uint32_t> missions{64};
    s_ws->worldMissions(m_world, &missions);
    const bool overview = m_state == GM_MAP_WORLD_STATE_OVERVIEW ||
                          (m_state == GM_MAP_WORLD_STATE_ZOOM_IN && m_phase == 2) ||
                          (m_state == GM_MAP_WORLD_STATE_ZOOM_OUT && m_phase >= 1);
    const bool enabled = m_state == GM_MAP_WORLD_STATE_DETAIL ||
                         m_state == GM_MAP_WORLD_STATE_OVERVIEW ||
                         m_state == GM_MAP_WORLD_STATE_CREATED;
    for (uint32_t mission : missions) {
        if (mission >= MISSIONS)
            continue;
        const ConstMission* row = GmMapGetMissionRow(mission);
        const uint32_t code = GM_MAP_WORLD_CHILD_TAG_FIRST + mission;
        // A row whose point and two rectangles are all zero has no place on the map and would
        // otherwise put its tag at the world's corner.
        const bool positioned = row->x || row->y || row->rects[0][0] || row->rects[0][1] ||
                                row->rects[0][2] || row->rects[0][3] || row->rects[1][0] ||
                                row->rects[1][1] || row->rects[1][2] || row->rects[1][3];
        const bool isHall = GmMapMissionType(row) == kWorldGuildHallType;
        const uint32_t access = GmMapGetMissionAccess(mission);
        // Port missions need the character to have ports here, a guild hall shows only if it is
        // the player's own, and the mission must be reachable or named.
        bool shown = positioned && !((row->flags & GM_MAP_MISSION_FLAG_PORT) && !hasPorts) &&
                     !(hallOnly && !isHall) && !(isHall && mission != hall) &&
                     (access & (GM_MAP_ACCESS_REACHABLE | GM_MAP_ACCESS_NAMED));
        if (shown && cull) {
            const GmMapPos at = GmMapWorldGetMissionLocation(mission);
            shown = at.x >= extended.x0 && at.x <= extended.x1 && at.y >= extended.y0 &&
                    at.y <= extended.y1;
        }
        FrameId tag = FrameGetChild(m_frameId, code);
        if (!shown) {
            if (tag)
                FrameDestroy(tag);
            continue;
        }
        if (tag)
            continue;
        tag = FrameCreate(m_frameId, kWorldTagStyles, code, GmMapLocationTagProc, mission, nullptr);
        if (!tag)
            continue;
        FrameSetLayer(tag, 0);
        FrameSendMsg(tag, GM_MAP_TAG_MSG_SET_OVERVIEW, overview ? 1 : 0, 0);
        FrameEnable(tag, enabled);
        // Without a frame size there is nothing to place against; the first OnLayout places these
        // tags.
        if (m_w > 0 && m_h > 0)
            PlaceTag(tag);
    }
}

// Refreshes the player's position, then moves and turns the arrow. While observing or outside the
// world, and when no finite agent position is available, m_player keeps its last value.
void CGmMapWorld::PlaceArrow() {
    const GmMapWindowSources& src = GmMapWindowGetSources();
    if (!src.observer() && !m_outside) {
        GmMapPos game{};
        const uint32_t agent = src.focusAgent();
        if (agent && src.agentPosition(agent, &game) && std::isfinite(game.x) &&
            std::isfinite(game.y)) {
            m_player = GmMapGamePosToWorld(m_missionRect, game);
            // Stored for the next screen, which may open while no character is controlled.
            s_worldLastPlayer = m_player;
        }
    }
    m_view->SetPlayerPos(m_player);
    const FrameId arrow = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_ARROW);
    if (!arrow || WorldRectEmpty(m_missionRect))
        return;
    const GmMapPos at = WorldToFrame(m_player);
    // Half of the 32 x 32 image on each side, so the arrow's middle sits on the player.
    const float offset[2] = {at.x - 16, at.y - 16}, size[2] = {32, 32};
    FrameSetRect(arrow, offset, size);
    GmMapPos dir = src.viewDir();
    const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // A zero direction has no heading, so the arrow falls back to (0, 1), which leaves the image
    // unturned.
    dir = len > 0 ? GmMapPos{dir.x / len, dir.y / len} : GmMapPos{0, 1};
    const float nx = dir.x, ny = dir.y;
    CtlImgTexTransform t{};
    t.stage = 1;
    // Rotates the texture coordinates, with the offsets in column 3 keeping the image's centre
    // fixed: (0.5, 0.5) maps to itself for every heading. Direction (0, 1) gives the identity;
    // direction (1, 0) gives u' = v and v' = 1 - u, a quarter turn.
    t.axes[0][0] = ny;
    t.axes[0][1] = nx;
    t.axes[0][3] = (1 - ny - nx) / 2;
    t.axes[1][0] = -nx;
    t.axes[1][1] = ny;
    t.axes[1][3] = (1 - ny + nx) / 2;
    t.axes[2][2] = 1;
    const CtlImgTransforms transforms{1, &t};
    FrameSendMsg(arrow, CTLIMG_MSG_SET_TRANSFORMS, reinterpret_cast<uintptr_t>(&transforms), 0);
}

// Rectangle for the mission map in world units, at the map's true scale. It sits beside the
// mission's marker on the side with more room: in a world 4000 wide, a map 200 wide with its
// marker at x = 3000 spans 2800 to 3000, shifted left by the gap; a marker at 1000 puts it on the
// right.
GmMapRectF CGmMapWorld::InsetRect() const {
    MapRectF map{};
    GmMapViewGetSources().mapRect(&map);
    const float iw = (map.x1 - map.x0) / GM_MAP_GAME_UNITS,
                ih = (map.y1 - map.y0) / GM_MAP_GAME_UNITS;
    const ConstMission* row = GmMapGetMissionRow(m_mission);
    const float mx = float(row->x), my = float(row->y);
    const float x0 =
        mx >= WorldW() / 2 ? mx - iw - GM_MAP_WORLD_PANEL_GAP : mx + GM_MAP_WORLD_PANEL_GAP;
    const float y0 =
        my >= WorldH() / 2 ? my - ih - GM_MAP_WORLD_PANEL_GAP : my + GM_MAP_WORLD_PANEL_GAP;
    return GmMapRectF{x0, y0, x0 + iw, y0 + ih};
}

// Called on every tick of the detail view and does nothing when no inset is open.
void CGmMapWorld::PlaceInset() {
    const FrameId inset = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET);
    if (!inset)
        return;
    const GmMapRectF r = InsetRect();
    // Frame rectangles start at the lower left, which is the smallest x with the largest world y.
    const GmMapPos a = WorldToFrame(GmMapPos{r.x0, r.y1}), b = WorldToFrame(GmMapPos{r.x1, r.y0});
    const float offset[2] = {a.x, a.y},
                size[2] = {std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f)};
    FrameSetRect(inset, offset, size);
    const ConstMission* row = GmMapGetMissionRow(m_mission);
    const GmMapPos marker = WorldToFrame(GmMapPos{float(row->x), float(row->y)});
    // The marker's position in this frame's units, which the inset uses as the point its callout
    // leads to.
    const float point[2] = {marker.x, marker.y};
    FrameSendMsg(inset, GM_MAP_MSG_CALLOUT, reinterpret_cast<uintptr_t>(point), 0);
    FrameContentClear(inset);
}

// The inset shows the player itself, so the screen's arrow is hidden for as long as it is open.
// Opening an inset that already exists does nothing, and the choice is remembered as a preference.
void CGmMapWorld::OpenInset() {
    if (FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
        return;
    if (const FrameId arrow = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_ARROW))
        FrameShow(arrow, false);
    if (const FrameId inset = FrameCreate(m_frameId, kWorldInsetStyles, GM_MAP_WORLD_CHILD_INSET,
                                          GmMapWindowProc, 0, nullptr)) {
        FramePushClass(inset, UiCtlDlgProc, 0);
        FrameSetLayer(inset, 1);
    }
    PlaceInset();
    s_ws->setPrefFlag(GM_MAP_WORLD_PREF_INSET, 1);
    const GmMapRectF r = InsetRect();
    const GmMapPos c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    const GmMapRectF v = ViewRect();
    // Glides to the inset only if its centre is out of view, so opening it next to what the player
    // is looking at does not move the map. Written as a negation, the test also treats NaN as out
    // of view.
    if (!(c.x >= v.x0 && c.x <= v.x1 && c.y >= v.y0 && c.y <= v.y1))
        ClampCenter(c, false);
}

// Counterpart of OpenInset. An inset that closes by itself arrives in OnNotify instead, which
// restores the arrow and the preference the same way.
void CGmMapWorld::CloseInset() {
    if (const FrameId inset = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
        FrameDestroy(inset);
    if (const FrameId arrow = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_ARROW))
        FrameShow(arrow, true);
    s_ws->setPrefFlag(GM_MAP_WORLD_PREF_INSET, 0);
}

void CGmMapWorld::SetCursor(uint32_t fileId, uint32_t hot) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const uint32_t hotSpot[2] = {hot, hot};
    FrameSetCursorArt(m_frameId, path, hotSpot);
}

void CGmMapWorld::SetZoomCursor() {
    if (Overview())
        SetCursor(GM_MAP_WORLD_FILE_ZOOM_IN, 11);
    else if (m_large)
        SetCursor(GM_MAP_WORLD_FILE_ZOOM_OUT, 11);
    else
        FrameClearCursor(m_frameId);
}

// Places the marker of a quest, whose position is in game units; an x of +infinity means it has
// none. For a quest that leads to another mission, that mission's marker comes first and the
// quest's own point goes along as the second position. Needs m_view and m_missionRect to be set.
void CGmMapWorld::SetQuestMarker(uint32_t quest, uint32_t markerMission, const GmMapPos& gamePos) {
    const bool infinite = std::isinf(gamePos.x) && gamePos.x > 0;
    const GmMapPos converted =
        infinite ? GmMapPos{kWorldInf, kWorldInf} : GmMapGamePosToWorld(m_missionRect, gamePos);
    if (markerMission < MISSIONS && markerMission != m_mission)
        m_view->SetQuestMarkers(int(quest), GmMapGetMissionMarkerPos(m_missionRect, markerMission),
                                converted);
    else
        m_view->SetQuestMarkers(int(quest), converted, GmMapPos{kWorldInf, kWorldInf});
    m_questId = int(quest);
    RebuildTags(false);
}

// The order matters: the mission's rectangle is needed to convert the player's position, the
// position decides between detail and overview, and m_view must exist before the quest marker,
// which writes to it. Tags come last, when the state they copy their look from is settled.
void CGmMapWorld::OnCreate() {
    FrameSetHideWithInterface(m_frameId, false);
    const GmMapWindowSources& src = GmMapWindowGetSources();
    const GmMapRectU world = s_ws->worldRect(m_world);
    m_worldRect = GmMapRectF{float(world.x0), float(world.y0), float(world.x1), float(world.y1)};
    const bool observing = src.observer();
    bool trail = false;
    if (!observing) {
        m_mission = src.missionId();
        const ConstMission* row = GmMapGetMissionRow(m_mission);
        m_missionRect = GmMapGetMissionRect(m_mission);
        // A mission without a rectangle gets one of no size at its map point. Conversions then
        // have an origin, while WorldRectEmpty still holds and keeps the arrow hidden.
        if (!(m_missionRect.x0 | m_missionRect.y0 | m_missionRect.x1 | m_missionRect.y1))
            m_missionRect = GmMapRectU{row->x, row->y, row->x, row->y};
        trail = GmMapIsTrailShown(GmMapViewGetSources().missionMap(), row->flags);
        // World y grows southwards, so a world ending at y 4000 and a mission rectangle starting
        // at 5000 count as outside.
        m_outside = world.y1 < m_missionRect.y0;
        m_hasMarker = row->x || row->y;
    }
    m_large = WorldW() > float(GM_MAP_WORLD_LARGE) || WorldH() > float(GM_MAP_WORLD_LARGE);
    if (observing) {
        m_player = GmMapPos{0, 0};
    } else if (m_outside) {
        m_player = GmMapWorldGetMissionLocation(m_mission);
    } else {
        m_player = s_worldLastPlayer;
        GmMapPos game{};
        const uint32_t agent = src.focusAgent();
        if (agent && src.agentPosition(agent, &game) && std::isfinite(game.x) &&
            std::isfinite(game.y)) {
            m_player = GmMapGamePosToWorld(m_missionRect, game);
            s_worldLastPlayer = m_player;
        }
    }
    const bool valid = WorldValid(m_player);
    // A large world whose player position is unknown has nothing to centre on and opens in the
    // overview. A small one always opens in detail.
    if (!m_large || valid) {
        m_state = GM_MAP_WORLD_STATE_DETAIL;
        m_amount = 1;
        // The frame size is still 0 here, so this only keeps the point inside the world. OnLayout
        // clamps again with the real size.
        ClampCenter(valid ? m_player
                          : GmMapPos{(m_worldRect.x0 + m_worldRect.x1) / 2,
                                     (m_worldRect.y0 + m_worldRect.y1) / 2},
                    true);
    } else {
        m_state = GM_MAP_WORLD_STATE_OVERVIEW;
        m_amount = 0;
    }
    SetZoomCursor();

    m_view = new CGmMapView(m_world < WORLDS ? m_world : 0, 1);
    m_view->SetMapRect(m_missionRect);
    m_view->SetWorldBounds(m_worldRect);
    m_view->SetTrailEnabled(trail);
    m_view->SetAmount(m_amount);
    uint32_t quest = 0;
    GmMapPos questPos{};
    if (src.activeQuest(&quest, &questPos))
        SetQuestMarker(quest, kWorldNoMission, questPos);

    if (const FrameId arrow =
            FrameCreate(m_frameId, 0, GM_MAP_WORLD_CHILD_ARROW, CtlImgProc, 0, nullptr)) {
        FrameSetLayer(arrow, 1);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(GM_MAP_FILE_ARROW, path);
        HGrTexture texture = GrTextureLoad(path, 16);
        const uint32_t op = 7, layerValue = 0x992;
        CtlImgImage image{};
        image.material = GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, 0, 0);
        // The texture is closed once the material is made, and the material once the image control
        // has received it. The screen keeps neither handle, so its destructor has only the view to
        // delete.
        if (texture)
            HandleClose(static_cast<HHandle>(static_cast<void*>(texture)));
        image.texSize[0] = image.texSize[1] = 1;
        image.naturalSize[0] = image.naturalSize[1] = 32;
        FrameSendMsg(arrow, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        if (image.material)
            HandleClose(static_cast<HHandle>(static_cast<void*>(image.material)));
        FrameShow(arrow, !WorldRectEmpty(m_missionRect));
    }
    if (const FrameId title = FrameCreate(m_frameId, kWorldTitleStyles, GM_MAP_WORLD_CHILD_TITLE,
                                          CtlTextProc, 0, nullptr)) {
        FramePushClass(title, UiCtlTipProc, 0);
        FrameSetLayer(title, 2);
        FrameSetTextStyle(title, 8);
        if (!observing)
            CtlTextSetText(title, TextEncodeId(GmMapGetMissionRow(m_mission)->nameTextId));
    }
    if (const FrameId close = FrameCreate(m_frameId, kWorldCloseStyles, GM_MAP_WORLD_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr)) {
        FrameSetLayer(close, 2);
        CtlBtnSetText(close, TextEncodeId(kWorldTextClose));
    }
    if (!observing && GmMapMissionType(GmMapGetMissionRow(m_mission)) == kWorldGuildHallType) {
        if (const FrameId hall =
                FrameCreate(m_frameId, kWorldButtonStyles, GM_MAP_WORLD_CHILD_GUILD_HALL,
                            UiCtlBtnProc, 0, nullptr)) {
            FrameSetLayer(hall, 2);
            CtlBtnSetText(hall, TextEncodeId(kWorldTextLeaveHall));
        }
    }
    if (s_ws->gameMaster())
        FrameRegisterKey(m_frameId, GM_MAP_WORLD_KEY_GM_MOVE, 0x29);
    if (m_large)
        FrameRegisterKey(m_frameId, GM_MAP_WORLD_KEY_ZOOM, 0);
    FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
    for (uint32_t msg : kWorldUiMsgs)
        FrameRegisterMsg(m_frameId, msg);
    // Both the key and the button exist only here, which guarantees the inset code a mission with
    // a map point.
    if (m_outside && m_hasMarker) {
        FrameRegisterKey(m_frameId, GM_MAP_WORLD_KEY_INSET, 4);
        if (const FrameId button =
                FrameCreate(m_frameId, kWorldButtonStyles, GM_MAP_WORLD_CHILD_INSET_BUTTON,
                            UiCtlBtnProc, 0, nullptr)) {
            FrameSetLayer(button, 2);
            CtlBtnSetText(button, TextEncodeId(kWorldTextInset));
        }
        if (s_ws->prefFlag(GM_MAP_WORLD_PREF_INSET))
            OpenInset();
    }
    FrameSetGamepadFlags(m_frameId, kWorldGamepadFlags, 0);
    RebuildTags(false);
}

// Advances the glide and any zoom first, then places everything once from the resulting rectangle.
void CGmMapWorld::OnTick(float elapsed) {
    // Tested before the update, because the last step may land exactly on the target and that
    // movement still has to be shown.
    if (m_center.target.x != m_center.current.x || m_center.target.y != m_center.current.y)
        m_rectValid = false;
    m_center.Update(elapsed);
    if (m_state == GM_MAP_WORLD_STATE_ZOOM_IN)
        ZoomInStep(elapsed);
    else if (m_state == GM_MAP_WORLD_STATE_ZOOM_OUT)
        ZoomOutStep(elapsed);
    if (!m_rectValid) {
        ApplyRect();
        // Tags are culled only in detail and while dragging. During a zoom and in the overview,
        // tags from the whole world can come into view.
        RebuildTags(m_state == GM_MAP_WORLD_STATE_DETAIL || m_state == GM_MAP_WORLD_STATE_DRAGGING);
        PlaceTags();
    }
    if (m_state == GM_MAP_WORLD_STATE_DETAIL) {
        // Repeated each tick even when the map is still, because the player walks and the camera
        // turns.
        PlaceArrow();
        PlaceInset();
    }
    m_view->SetAmount(m_amount);
    m_view->Update(elapsed);
    m_view->SetTransparency(std::clamp(FrameGetOpacity(m_frameId), 0.0f, 1.0f));
}

// Starts the zoom towards the clicked point. The point is converted while the overview's rectangle
// still applies, and the centre may jump there at once because at amount 0 it has no effect on the
// picture.
void CGmMapWorld::ZoomIn(const GmMapPos& at) {
    m_state = GM_MAP_WORLD_STATE_ZOOM_IN;
    m_progress = 0;
    m_phase = 2;
    UpdateTagModes();
    ClampCenter(FrameToWorld(at), true);
    const GmMapRectF detail{m_center.current.x - m_w / 2, m_center.current.y - m_h / 2,
                            m_center.current.x + m_w / 2, m_center.current.y + m_h / 2};
    // The view gets the rectangle the zoom will end on before the first step. From the next tick
    // on, ApplyRect replaces it with the rectangle of each step.
    m_view->SetChunkRect(detail);
    FadeTags(1, 0, kWorldTagFadeOut, false);
}

void CGmMapWorld::ZoomInStep(float elapsed) {
    m_progress += elapsed / GM_MAP_WORLD_ZOOM_TIME;
    if (m_progress >= 0.4f && m_phase == 2) {
        m_phase = 1;
        UpdateTagModes();
    }
    if (m_progress >= 0.8f && m_phase == 1) {
        FadeTags(0, 1, kWorldTagFadeIn, true);
        m_phase = 0;
        UpdateTagModes();
    }
    m_amount = WorldSmooth(std::min(m_progress, 1.0f));
    m_rectValid = false;
    if (m_progress < 1)
        return;
    m_state = GM_MAP_WORLD_STATE_DETAIL;
    // Set exactly, so that no rounding from the easing remains. The cache was invalidated above,
    // and since the state is now DETAIL the same tick also drops the tags far outside the view.
    m_amount = 1;
    if (const FrameId inset = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
        FrameShow(inset, true);
    if (const FrameId button = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET_BUTTON))
        FrameShow(button, true);
    UpdateTagModes();
    SetZoomCursor();
}

// Hides what belongs to the detail view and starts the zoom. The inset and its button are only
// hidden, so ZoomInStep can show them again with their state kept.
void CGmMapWorld::ZoomOut() {
    m_state = GM_MAP_WORLD_STATE_ZOOM_OUT;
    if (const FrameId inset = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
        FrameShow(inset, false);
    if (const FrameId button = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET_BUTTON))
        FrameShow(button, false);
    m_progress = 0;
    m_phase = 0;
    // Must come before the look and the fade: culling has removed the distant tags, and those two
    // calls reach only tags that exist.
    RebuildTags(false);
    UpdateTagModes();
    FadeTags(1, 0, kWorldTagFadeIn, true);
    if (const FrameId panel = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INFO)) {
        FrameFadeOpacity(panel, FrameGetOpacity(panel), 0, kWorldTagFadeIn, 0);
        // A fading info panel is disabled so that it takes no more input. It is not destroyed
        // here; OpenPanel and StartDrag remove it.
        FrameEnable(panel, false);
    }
}

void CGmMapWorld::ZoomOutStep(float elapsed) {
    m_progress += elapsed / GM_MAP_WORLD_ZOOM_TIME;
    if (m_progress >= 0.2f && m_phase == 0) {
        m_phase = 1;
        UpdateTagModes();
    }
    if (m_progress > 0.6f && m_phase == 1) {
        FadeTags(0, 1, kWorldTagFadeOut, false);
        m_phase = 2;
        UpdateTagModes();
    }
    m_amount = WorldSmooth(1 - std::min(m_progress, 1.0f));
    m_rectValid = false;
    if (m_progress < 1)
        return;
    m_state = GM_MAP_WORLD_STATE_OVERVIEW;
    m_amount = 0;
    UpdateTagModes();
    SetZoomCursor();
}

// Re-fits the map when the size has changed, and places the buttons and title on every layout. The
// negated tests reject NaN sizes along with zero and negative ones.
void CGmMapWorld::OnLayout(float w, float h) {
    if (!(w > 0) || !(h > 0))
        return;
    if (w != m_w || h != m_h) {
        m_w = w;
        m_h = h;
        m_rectValid = false;
        // Clamps from the target rather than the current centre, so a glide in progress, such as
        // the one an inset opened in OnCreate asks for, ends at once at its destination.
        ClampCenter(GmMapPos{m_center.target.x, m_center.target.y}, true);
        const GmMapRectF r = ViewRect();
        m_view->SetViewRect(r);
        // Markers shrink when the view spans fewer world units than the frame has units: 500 units
        // across a frame 1000 wide give 0.5. At one-to-one or wider the scale stays 1.
        m_view->SetMarkerScale(std::min(1.0f, (r.x1 - r.x0) / w));
        const bool cull =
            m_state == GM_MAP_WORLD_STATE_DRAGGING || m_state == GM_MAP_WORLD_STATE_DETAIL;
        if (cull)
            m_view->SetChunkRect(r);
        RebuildTags(cull);
        PlaceTags();
        PlaceArrow();
        PlaceInset();
    }
    float margins[4] = {0, 0, w, h};
    FrameMarginsInset(4, 8, margins);
    float top = 0;
    for (uint32_t code : {GM_MAP_WORLD_CHILD_CLOSE, GM_MAP_WORLD_CHILD_GUILD_HALL}) {
        const FrameId button = FrameGetChild(m_frameId, code);
        if (!button)
            continue;
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = kWorldButtonMinWidth;
        FrameMarginsPlace(button, kWorldButtonMargins, margins, &params);
        // Upper edge of the placed buttons, since frame y grows upwards.
        top = std::max(top, params.outY + params.outHeight);
    }
    if (const FrameId title = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_TITLE)) {
        const float available[2] = {w, h};
        float size[2] = {0, 0};
        FrameCalcSize(title, available, size);
        // The title sits centred at the bottom. If its right end would pass the space left over
        // beside the buttons, it moves up onto their upper edge: with a width of 1000, a title 300
        // wide ends at 650 and is raised when margins[2] is 600.
        const float offset[2] = {w / 2 - size[0] / 2, w / 2 + size[0] / 2 > margins[2] ? top : 0};
        FrameSetRect(title, offset, size);
    }
    if (const FrameId button = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET_BUTTON)) {
        const float available[2] = {w, h};
        float size[2] = {0, 0};
        FrameCalcSize(button, available, size);
        size[0] = std::max(size[0], kWorldButtonMinWidth);
        const float offset[2] = {4, 4};
        FrameSetRect(button, offset, size);
    }
}

// The info panel is tied to a place on the screen that is about to move, so it goes. The caller
// must have a finite m_lastMouse, from which the first pan is measured.
void CGmMapWorld::StartDrag() {
    if (const FrameId panel = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INFO))
        FrameDestroy(panel);
    m_state = GM_MAP_WORLD_STATE_DRAGGING;
    UpdateTagModes();
    SetCursor(GM_MAP_FILE_DRAG_CURSOR, 6);
}

// Moves the centre against the offset, so the map follows the pointer. Because the centre jumps
// and ApplyRect marks the cache valid, the tags, arrow and inset have to be placed here rather
// than left to OnTick.
void CGmMapWorld::Pan(const GmMapPos& d) {
    ClampCenter(GmMapPos{m_center.current.x - d.x, m_center.current.y - d.y}, true);
    ApplyRect();
    RebuildTags(true);
    PlaceTags();
    PlaceArrow();
    PlaceInset();
}

void CGmMapWorld::OnMouseDown(const FrameMsgMouse& mouse) {
    const GmMapPos at{mouse.x, mouse.y};
    if (Detail()) {
        if (mouse.button == 0) {
            m_press = at;
            // A click in detail zooms out only after a delay, which leaves time for a drag to
            // begin and cancel it. With the gamepad in use the timer is not started.
            if (m_large && !FrameGamepadIsActive())
                FrameSetTimer(m_frameId, 1, GM_MAP_WORLD_CLICK_ZOOM_OUT);
        } else if (mouse.button == 2) {
            // The right button drags at once, without a threshold, and the pan starts from the
            // press itself.
            m_lastMouse = at;
            StartDrag();
        }
    } else if (Overview() && mouse.button == 0) {
        ZoomIn(at);
    }
}

void CGmMapWorld::OnMouseMove(const FrameMsgMouse& mouse) {
    const GmMapPos at{mouse.x, mouse.y};
    // The first move seeds both positions, so neither the drag threshold nor a pan is computed
    // from infinity.
    if (std::isinf(m_lastMouse.x)) {
        m_press = at;
        m_lastMouse = at;
    }
    if (Detail() && (mouse.buttons & 1)) {
        const float dx = at.x - m_press.x, dy = at.y - m_press.y;
        if (dx * dx + dy * dy >= GM_MAP_WORLD_DRAG_START * GM_MAP_WORLD_DRAG_START) {
            // The press has become a drag, so its pending zoom-out must not fire.
            FrameKillTimer(m_frameId, 1);
            StartDrag();
        }
    }
    if (m_state == GM_MAP_WORLD_STATE_DRAGGING) {
        // Both points are converted with the same rectangle, so their difference is exactly the
        // movement in world units, and the place under the pointer stays under it.
        const GmMapPos a = FrameToWorld(at), b = FrameToWorld(m_lastMouse);
        Pan(GmMapPos{a.x - b.x, a.y - b.y});
    }
    m_lastMouse = at;
}

void CGmMapWorld::OnMouseUp(const FrameMsgMouse& mouse) {
    // Bits 0 and 2 are the two buttons that can drag. The drag goes on until both are up.
    if (m_state != GM_MAP_WORLD_STATE_DRAGGING || (mouse.buttons & 5))
        return;
    m_state = GM_MAP_WORLD_STATE_DETAIL;
    UpdateTagModes();
    SetZoomCursor();
}

// The gamepad's sticks pan the detail view (the wheel amount in the
// record's button word).
void CGmMapWorld::OnScroll(const FrameMsgMouse& mouse, bool sideways) {
    if (!(mouse.flags & kWorldMouseGamepad) || !Detail())
        return;
    float delta = 0;
    // The record carries the amount as a float in its integer button word; copying the bytes reads
    // it without converting the integer's value.
    std::memcpy(&delta, &mouse.button, sizeof(delta));
    if (!std::isfinite(delta))
        return;
    // Pan subtracts its offset, so a positive sideways amount moves the view east and a positive
    // vertical one moves it north, towards smaller y.
    Pan(sideways ? GmMapPos{-delta, 0} : GmMapPos{0, delta});
}

// Timer 0 is the delayed close after travel, timer 1 the delayed zoom-out after a click. The state
// is tested again because it may have changed since the timer was set.
void CGmMapWorld::OnTimer(uint32_t code) {
    if (code == 0) {
        if (const FrameId close = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_CLOSE))
            FrameSendMsg(close, CTLBTN_MSG_PRESS, 0, 0);
    } else if (code == 1 && Detail() && m_large) {
        ZoomOut();
    }
}

void CGmMapWorld::OnKey(uint32_t key) {
    switch (key) {
        case GM_MAP_WORLD_KEY_GM_MOVE: {
            ASSERT_TEXT(!GmMapWindowGetSources().observer(), "!MissionCliIsObserver()");
            if (std::isinf(m_lastMouse.x))
                return;
            const GmMapPos w = FrameToWorld(m_lastMouse);
            MapRectF map{};
            GmMapViewGetSources().mapRect(&map);
            // Inverse of the conversion from game to world. A point 10 units right of and 5 below
            // the mission rectangle's corner is map.x0 + 960 and map.y1 - 480 at 96 game units per
            // unit; y is subtracted because game y grows northwards.
            const GmMapPos game{(w.x - float(m_missionRect.x0)) * GM_MAP_GAME_UNITS + map.x0,
                                map.y1 - (w.y - float(m_missionRect.y0)) * GM_MAP_GAME_UNITS};
            GmMapWindowGetSources().moveTo(game);
            return;
        }
        case GM_MAP_WORLD_KEY_INSET:
            if (Detail()) {
                if (FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
                    CloseInset();
                else
                    OpenInset();
            }
            return;
        case GM_MAP_WORLD_KEY_ZOOM:
            if (Detail() && m_large)
                ZoomOut();
            else if (Overview())
                ZoomIn(std::isinf(m_lastMouse.x) ? GmMapPos{m_w / 2, m_h / 2} : m_lastMouse);
            return;
        default:
            return;
    }
}

// Replaces any open panel with one for this mission, placed beside its tag on the side towards the
// frame's middle. In a frame 1000 wide, a tag at x = 700 gets the panel on its left and one at 300
// on its right.
void CGmMapWorld::OpenPanel(uint32_t mission) {
    if (const FrameId old = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INFO))
        FrameDestroy(old);
    const GmMapPos at = WorldToFrame(GmMapWorldGetMissionLocation(mission));
    GmMapInfoCreate create{mission, {at.x, at.y}};
    const FrameId panel = FrameCreate(m_frameId, 0, GM_MAP_WORLD_CHILD_INFO, GmMapInfoProc,
                                      reinterpret_cast<uintptr_t>(&create), u"GmMapInfo");
    if (!panel)
        return;
    FrameSetLayer(panel, kWorldInfoLayer);
    const float available[2] = {m_w, m_h};
    float size[2] = {0, 0};
    FrameCalcSize(panel, available, size);
    const float offset[2] = {
        at.x >= m_w / 2 ? at.x - size[0] - GM_MAP_WORLD_PANEL_GAP : at.x + GM_MAP_WORLD_PANEL_GAP,
        at.y >= m_h / 2 ? at.y - size[1] - GM_MAP_WORLD_PANEL_GAP : at.y + GM_MAP_WORLD_PANEL_GAP};
    FrameSetRect(panel, offset, size);
}

// Sends the travel request and schedules the close. Ports and numbers outside the mission table
// are dropped silently. A guild hall is addressed by its location bytes and ignores the district
// arguments; everything else goes out as a district.
void CGmMapWorld::TravelTo(uint32_t mission, int32_t territory, uint32_t language,
                           uint32_t instance) {
    if (mission >= MISSIONS)
        return;
    const ConstMission* row = GmMapGetMissionRow(mission);
    if (row->flags & GM_MAP_MISSION_FLAG_PORT)
        return;
    LogMsg(LOG_DEBUG, "World map: travel to mission %u", mission);
    if (GmMapMissionType(row) == kWorldGuildHallType) {
        const uint8_t* hall = s_ws->hallLocation();
        if (!hall) {
            LogMsg(LOG_ERROR, "World map: no guild hall to travel to");
            return;
        }
        FrameBroadcastMsg(UI_MSG_TRAVEL_DISTRICT, reinterpret_cast<uintptr_t>(hall), 0);
    } else {
        // A local passed by address, so it is valid only for the duration of the broadcast.
        const UiCtlDistrict district{mission, territory, language, instance};
        FrameBroadcastMsg(UI_MSG_TRAVEL_MISSION, reinterpret_cast<uintptr_t>(&district), 0);
    }
    FrameSetTimer(m_frameId, 0, GM_MAP_WORLD_TRAVEL_CLOSE);
}

// Redirects a mission flagged as having a successor to that successor, one step only, and keeps
// the chosen territory, language and instance.
void CGmMapWorld::TravelDistrict(const UiCtlDistrict& district) {
    uint32_t mission = district.mission;
    if (mission >= MISSIONS)
        return;
    const ConstMission* row = GmMapGetMissionRow(mission);
    if (row->flags & GM_MAP_MISSION_FLAG_SUCCESSOR) {
        ASSERT_TEXT(MISSIONS != row->successor, "MISSIONS != testMissionData.successor");
        mission = row->successor;
    }
    TravelTo(mission, district.territory, district.language, district.instance);
}

void CGmMapWorld::OnNotify(const FrameMsgNotify& n) {
    const uint32_t code = n.childCode;
    if (code >= GM_MAP_WORLD_CHILD_TAG_FIRST && code < GM_MAP_WORLD_CHILD_TAG_FIRST + MISSIONS) {
        const uint32_t mission = code - GM_MAP_WORLD_CHILD_TAG_FIRST;
        const uint32_t access = GmMapGetMissionAccess(mission);
        LogMsg(LOG_DEBUG, "World map: %s on the tag of mission %u (access %u)",
               n.notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK ? "double click" : "click", mission,
               access);
        // A tag can be visible without being selectable, because RebuildTags also shows places
        // that are merely reachable or named.
        if (!(access & GM_MAP_ACCESS_SELECTABLE))
            return;
        if (n.notifyId == GM_MAP_TAG_NOTIFY_CLICK) {
            OpenPanel(mission);
        } else if (n.notifyId == GM_MAP_TAG_NOTIFY_DOUBLE_CLICK) {
            UiCtlDistrict district{mission, 0, 0, 0};
            s_ws->preferredDistrict(mission, &district.territory, &district.language);
            TravelDistrict(district);
        }
        return;
    }
    switch (code) {
        case GM_MAP_WORLD_CHILD_CLOSE:
            if (n.notifyId == 7)
                FrameNotifyParent(m_frameId, 7, 0, 0);
            return;
        case GM_MAP_WORLD_CHILD_GUILD_HALL:
            if (n.notifyId == 7)
                FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, 0, 0);
            return;
        case GM_MAP_WORLD_CHILD_INSET_BUTTON:
            if (n.notifyId == 7) {
                if (FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_INSET))
                    CloseInset();
                else
                    OpenInset();
            }
            return;
        case GM_MAP_WORLD_CHILD_INFO:
            if (n.notifyId == GM_MAP_INFO_NOTIFY_TRAVEL) {
                const FrameId panel = n.childFrameId;
                UiCtlDistrict district = UI_CTL_DISTRICT_NONE;
                if (!FrameSendMsg(panel, GM_MAP_INFO_MSG_GET_DESTINATION, 0,
                                  reinterpret_cast<uintptr_t>(&district)))
                    return;
                // Copied out of the object because the travel broadcast may bring down frames.
                // Afterwards only these local ids are used, and both are checked before the panel
                // is destroyed.
                const FrameId screen = m_frameId;
                TravelDistrict(district);
                if (FrameIsValid(screen) && FrameIsValid(panel))
                    FrameDestroy(panel);
            }
            return;
        case GM_MAP_WORLD_CHILD_INSET:
            // The inset closed itself, so only the arrow and the preference are left to restore.
            if (n.notifyId == kWorldInsetClosed) {
                if (const FrameId arrow = FrameGetChild(m_frameId, GM_MAP_WORLD_CHILD_ARROW))
                    FrameShow(arrow, true);
                s_ws->setPrefFlag(GM_MAP_WORLD_PREF_INSET, 0);
            }
            return;
        default:
            return;
    }
}

void CGmMapWorld::OnUiMsg(uint32_t msg, uintptr_t p1) {
    switch (msg - FRAME_MSG_GAME) {
        case CHAR_UI_MAP_EXPLORED:
            // Only the surroundings of the player can have been newly explored, so a small square
            // is refreshed instead of the whole world.
            m_view->RefreshExplored(
                GmMapRectF{m_player.x - kWorldExploredRadius, m_player.y - kWorldExploredRadius,
                           m_player.x + kWorldExploredRadius, m_player.y + kWorldExploredRadius});
            return;
        case 0xcb:
        case 0xcc:
        case 0xdb:
            // These messages can change which tags are due. Nothing is culled here, so tags off
            // the screen may appear; the next change of rectangle in detail removes them again.
            RebuildTags(false);
            return;
        case 0xcd:
            m_view->RefreshFrontier();
            return;
        case CHAR_UI_QUEST_ADDED:
        case CHAR_UI_QUEST_ACTIVE_MARKER:
        case CHAR_UI_QUEST_ACTIVE: {
            const auto* quest = reinterpret_cast<const CharUiQuest*>(p1);
            if (!quest)
                return;
            uint32_t active = 0;
            GmMapPos activePos{};
            // News about a quest other than the active one must not take over the marker. When no
            // quest is active, the message's own quest gets it.
            if (GmMapWindowGetSources().activeQuest(&active, &activePos) && active != quest->id)
                return;
            SetQuestMarker(quest->id, quest->mapId < MISSIONS ? quest->mapId : kWorldNoMission,
                           GmMapPos{quest->point.x, quest->point.y});
            return;
        }
        case CHAR_UI_QUEST_ACTIVE_NONE:
            m_view->ClearQuestMarkers();
            m_questId = -1;
            return;
        case CHAR_UI_QUEST_REMOVED:
            if (p1 && m_questId >= 0 &&
                *reinterpret_cast<const uint32_t*>(p1) == uint32_t(m_questId)) {
                m_view->ClearQuestMarkers();
                m_questId = -1;
            }
            return;
        default:
            return;
    }
}

}  // namespace

// The pointer is kept, not the table's contents, so the table must live until it is replaced.
// Passing the returned value back restores the previous sources, including null for the game's
// own.
const GmMapWorldSources* GmMapWorldSetSources(const GmMapWorldSources* sources) {
    const GmMapWorldSources* old = s_ws == &kWsGame ? nullptr : s_ws;
    s_ws = sources ? sources : &kWsGame;
    return old;
}

const GmMapWorldSources& GmMapWorldGetSources() {
    return *s_ws;
}

// The row's map point if either coordinate is set, else the middle of the mission's rectangle in
// whole units: x from 100 to 205 gives 305 >> 1 = 152.
GmMapPos GmMapWorldGetMissionLocation(uint32_t mission) {
    const ConstMission* row = GmMapGetMissionRow(mission);
    if (row->x || row->y)
        return GmMapPos{float(row->x), float(row->y)};
    const GmMapRectU r = GmMapGetMissionRect(mission);
    return GmMapPos{float((r.x0 + r.x1) >> 1), float((r.y0 + r.y1) >> 1)};
}

void GmMapWorldResetLastPlayer() {
    s_worldLastPlayer = GmMapPos{0, 0};
}

// Asks the frame for its object by message; the pointer stays null if the frame does not answer,
// and info is then left unwritten.
bool GmMapWorldGetInfo(FrameId frameId, GmMapWorldInfo* info) {
    CGmMapWorld* world = nullptr;
    if (frameId && FrameIsValid(frameId))
        FrameSendMsg(frameId, kWorldMsgGetObject, 0, reinterpret_cast<uintptr_t>(&world));
    if (!world)
        return false;
    world->GetInfo(info);
    return true;
}

// Creation and destruction are handled first, since they are the messages that manage the object.
// Any other message that arrives without an object goes to the default procedure, so the second
// switch can use it unchecked.
uint32_t GmMapWorldProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* world = reinterpret_cast<CGmMapWorld*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
                create && create->styles)
                *create->styles |= FRAME_STYLE_VIEWPORT;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!world, "a world map screen is created once");
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            uintptr_t index = param ? *param : 0;
            ASSERT_TEXT(index < WORLDS, "sourceWorld < WORLDS");
            // The object is stored in the frame before OnCreate runs, so messages sent to this
            // frame while its children are being created find it.
            world = new CGmMapWorld(hdr->frameId, uint32_t(index));
            *hdr->param = reinterpret_cast<uintptr_t>(world);
            world->OnCreate();
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete world;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!world)
        return FrameDefProc(hdr, p1, p2);
    const uint32_t msg = hdr->msgId;
    switch (msg) {
        case FRAME_MSG_KEY_DOWN:
            if (p1)
                world->OnKey(reinterpret_cast<const FrameMsgKey*>(p1)->key);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            ASSERT_TEXT(mouse, "msg");
            // Dropped here so that no handler stores a position that is not finite, which for
            // m_lastMouse would mean that no pointer is known.
            if (!std::isfinite(mouse->x) || !std::isfinite(mouse->y))
                return 0;
            if (msg == FRAME_MSG_MOUSE_DOWN)
                world->OnMouseDown(*mouse);
            else if (msg == FRAME_MSG_MOUSE_MOVE)
                world->OnMouseMove(*mouse);
            else
                world->OnMouseUp(*mouse);
            return 0;
        }
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_SCROLL_X:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1))
                world->OnScroll(*mouse, msg == FRAME_MSG_SCROLL_X);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (p1)
                world->OnNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_RENDER_3D:
            world->Render();
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                world->OnLayout(layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                // The screen takes all the space it is offered.
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
            }
            return 0;
        case FRAME_MSG_TIMER:
            if (const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1))
                world->OnTimer(timer->code);
            return 0;
        case FRAME_MSG_TICK:
            // A negative or non-finite time becomes 0, so it can neither run a zoom backwards nor
            // spoil the glide.
            if (const auto* tick = reinterpret_cast<const FrameMsgTick*>(p1))
                world->OnTick(std::isfinite(tick->elapsed) ? std::max(tick->elapsed, 0.0f) : 0.0f);
            return 0;
        case GM_MAP_WORLD_MSG_OPEN:
            LogMsg(LOG_DEBUG, "World map: %s", p1 ? "shown" : "closing");
            // Input is accepted only while the screen is shown: opening sets the mouse and gamepad
            // flags, and closing clears the same ones.
            if (p1)
                FrameSetMouseFlags(hdr->frameId, kWorldMouseFlags, 0);
            else
                FrameSetMouseFlags(hdr->frameId, 0, kWorldMouseFlags);
            if (p1)
                FrameSetGamepadFlags(hdr->frameId, kWorldGamepadFlags, 0);
            else
                FrameSetGamepadFlags(hdr->frameId, 0, kWorldGamepadFlags);
            return 0;
        case kWorldMsgGetObject:
            if (p2)
                *reinterpret_cast<CGmMapWorld**>(p2) = world;
            return 0;
        default:
            if (msg >= FRAME_MSG_GAME) {
                world->OnUiMsg(msg, p1);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}
