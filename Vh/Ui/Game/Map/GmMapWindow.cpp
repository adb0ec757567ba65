/*
 * Shows the game's map in a frame and turns mouse, key and gamepad input into panning, zooming,
 * move requests and drops. GmMapWindowProc passes frame messages to a CGmMapWindow, which owns one
 * camera and a list of layers that share it. The camera converts between game positions, world map
 * units whose y grows downwards, and frame points from -1 to 1 whose y grows upwards. Game state
 * comes through the replaceable table s_mwSrc, and the zoom is kept outside the camera, so it
 * outlives the window. Layout must follow creation, because clamping the centre needs the frame's
 * size; each prepare then moves the camera before the layers and the arrow.
 */
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/Game/GmApi.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMwArrowFvf = 0x101;
constexpr uint32_t kMwCalloutFvf = 1;
constexpr uint32_t kMwMouseGamepad = 0x2;  // the record came from the gamepad cursor
// Private message by which GmMapWindowGet asks the window procedure for its object; the answer is
// written through the second parameter.
constexpr uint32_t kMwMsgGetObject = FRAME_MSG_EX + 0x100;
// A squared distance, compared without taking a root: 0.0004 is 0.02 x 0.02, so the focus has
// moved when it shifts by more than 0.02 map units between two prepares.
constexpr float kMwFocusMoved = 0.0004f;

// --- The game's answers ---

bool MwSrcObserver() {
    return MissionCliIsObserver();
}
uint32_t MwSrcMissionId() {
    return MissionCliGetMissionId();
}
uint32_t MwSrcMissionFlags() {
    return MissionCliGetMissionFlags();
}
// On failure the caller's position stays untouched, because the result goes to a local first.
bool MwSrcAgentPosition(uint32_t agent, GmMapPos* position) {
    AvVec3 p{};
    if (!agent || !AvAgentGetPosition(agent, &p))
        return false;
    *position = GmMapPos{p.x, p.y};
    return true;
}
void MwSrcEnumAgents(uint32_t mask, TArray<uint32_t>* ids) {
    AvEnumAgents(mask, ids);
}
// Walks the active heroes from the start on each call and counts nth down to reach the wanted one.
// With nth = 1 the first hero is skipped (1 becomes 0) and the second is returned; false means
// there are fewer heroes than that.
bool MwSrcHero(unsigned nth, uint32_t* agent, GmMapPos* flag) {
    unsigned index = 0;
    for (const CharHeroActive* hero = CharCliHeroEnumActive(&index); hero;
         hero = CharCliHeroEnumActive(&index)) {
        if (nth--)
            continue;
        *agent = hero->agent;
        *flag = GmMapPos{hero->flagPoint.x, hero->flagPoint.y};
        return true;
    }
    return false;
}
GmMapPos MwSrcPartyFlag() {
    const AgentPoint point = CharCliGetMapPoint();
    return GmMapPos{point.x, point.y};
}
// Both conditions are needed: the flag alone does not count when the player's party has no
// henchmen.
bool MwSrcHenchmenFlagged() {
    return PartyCliIsFlag7Set() && PartyCliGetHenchmanCount(PartyCliGetPlayerPartyId()) > 0;
}
// This source has no failure case, but a replacement table may return false, and UpdatePlayerArrow
// then keeps the focus position.
bool MwSrcCameraPosition(GmMapPos* position) {
    Coord3f eye{}, target{};
    float fov = 0;
    GmCamGetView(&eye, &target, &fov);
    *position = GmMapPos{eye.x, eye.y};
    return true;
}
GmMapPos MwSrcViewDir() {
    const Coord3f dir = GmCamGetViewDir(1);
    return GmMapPos{dir.x, dir.y};
}
void MwSrcMoveTo(const GmMapPos& position) {
    AgentPoint point{};
    point.x = position.x;
    point.y = position.y;
    CharCliRequestMoveTo(point);
}
bool MwSrcActiveQuest(uint32_t* quest, GmMapPos* position) {
    AgentPoint point{};
    if (!CharCliQuestGetActive(quest, &point, nullptr))
        return false;
    *position = GmMapPos{point.x, point.y};
    return true;
}
uint32_t MwSrcNameColor(uint32_t agent) {
    return AvCharGetNameColor(agent);
}

// The entries are matched to the fields of GmMapWindowSources by position, so a field added or
// moved there needs the same change here.
const GmMapWindowSources kMwGameSources = {MwSrcObserver,
                                           MwSrcMissionId,
                                           MwSrcMissionFlags,
                                           CharCliMarkerGet,
                                           CharCliMarkerEnum,
                                           IAgentView::AvGetFocusAgent,
                                           IAgentView::AvGetFocusMarker,
                                           AvValidate,
                                           MwSrcAgentPosition,
                                           MwSrcEnumAgents,
                                           MwSrcNameColor,
                                           CharCliAgentGetName,
                                           MwSrcHero,
                                           MwSrcPartyFlag,
                                           MwSrcHenchmenFlagged,
                                           MwSrcCameraPosition,
                                           MwSrcViewDir,
                                           GmLoadIcon32,
                                           CharCliMarkerClick,
                                           MwSrcMoveTo,
                                           MissionCliIsPrivileged,
                                           MwSrcActiveQuest};
// Not null at any time: GmMapWindowSetSources puts the game's table back when it is given null, so
// the callers use it unchecked.
const GmMapWindowSources* s_mwSrc = &kMwGameSources;
// Holds the zoom while no game context exists; see GmMapSharedZoom.
float s_zoomWithoutContext = GM_WORLD_MAP_ZOOM_START;

bool MwFinite(const GmMapPos& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Looked up anew on each call, so the answer follows a change of mission while the window is open.
const ConstMission* MwCurrentRow() {
    return GmMapGetMissionRow(s_mwSrc->missionId());
}

// Without a map the rectangle is all zero, even if the source wrote part of it before failing.
MapRectF MwCurrentMapRect() {
    MapRectF rect{0, 0, 0, 0};
    if (!GmMapViewGetSources().mapRect(&rect))
        rect = MapRectF{0, 0, 0, 0};
    return rect;
}

void MwClose(void* handle) {
    if (handle)
        HandleClose(static_cast<HHandle>(handle));
}

}  // namespace

// Returns null when the game's own table was in use, so passing the result back later restores the
// earlier state in either case. The table is kept by pointer and must outlive its use here.
const GmMapWindowSources* GmMapWindowSetSources(const GmMapWindowSources* sources) {
    const GmMapWindowSources* old = s_mwSrc == &kMwGameSources ? nullptr : s_mwSrc;
    s_mwSrc = sources ? sources : &kMwGameSources;
    return old;
}

const GmMapWindowSources& GmMapWindowGetSources() {
    return *s_mwSrc;
}

// Observers get the image whatever the mission says. Others need three things together: the
// mission has an image file, its flags ask for it, and the map is not an outpost. The window reads
// this once, in its constructor, to choose the camera's units and the bottom layer.
bool GmMapIsMissionImageMode() {
    if (s_mwSrc->observer())
        return true;
    return MwCurrentRow()->fileId && (s_mwSrc->missionFlags() & GM_MAP_MISSION_FLAG_IMAGE) &&
           GmMapViewGetSources().missionMap() != MISSION_MAP_OUTPOST;
}

// The grid is stored row by row, one bit for a block, in 32-bit words. With 64 columns a row takes
// 2 words, so block (40, 3) is word 3 * 2 + 1 = 7, bit 40 - 32 = 8.
bool GmMapIsBlockExplored(const GmMapPos& position) {
    const GmMapViewSources& src = GmMapViewGetSources();
    uint32_t dims[2] = {0, 0};
    src.exploredDims(dims);
    // A map without an exploration grid has nothing to hide.
    if (!dims[0])
        return true;
    // Written as a negated comparison so that NaN is refused along with negative values, before
    // the casts to unsigned below.
    if (!(position.x >= 0) || !(position.y >= 0))
        return false;
    const float bx = std::floor(position.x / float(GM_MAP_BLOCK_UNITS));
    const float by = std::floor(position.y / float(GM_MAP_BLOCK_UNITS));
    // The grid comes from the server and the position too: a block outside
    // it is unexplored.
    if (bx >= float(dims[0]) || by >= float(dims[1]))
        return false;
    const uint32_t* bits = src.exploredBits();
    if (!bits)
        return false;
    // A row counts whole words only. Columns past the last whole word have no bits of their own
    // and would read into the next row, so they are reported unexplored.
    const uint32_t words = dims[0] / 32;
    if (uint32_t(bx) >= words * 32)
        return false;
    const size_t word = size_t(by) * words + uint32_t(bx) / 32;
    return (bits[word] >> (uint32_t(bx) % 32)) & 1;
}

// Cameras and windows share this one value. The pointer is fetched again for each use, since the
// place it points to changes when the game context comes or goes.
float* GmMapSharedZoom() {
    return GmContextExists() ? &GmContextGet()->worldMapZoom : &s_zoomWithoutContext;
}

// --- Camera ---

CGmMapCamera::CGmMapCamera(FrameId frameId, bool imageMode)
    : m_frameId(frameId), m_imageMode(imageMode) {
    const ConstMission* row = MwCurrentRow();
    m_world = row->world;
    m_center.smoothTime = 1.0f;
    // In image mode the map has its own space: the origin is the image's corner and the extent is
    // the game map's size in whole map units, with no world around it.
    if (imageMode) {
        const MapRectF map = MwCurrentMapRect();
        const float w = std::floor((map.x1 - map.x0) / GM_MAP_GAME_UNITS);
        const float h = std::floor((map.y1 - map.y0) / GM_MAP_GAME_UNITS);
        // Converting a float to an unsigned integer is undefined outside the integer's range, so a
        // negative, huge or NaN size becomes 0 instead.
        const uint32_t uw = w > 0 && w < 1e9f ? uint32_t(w) : 0;
        const uint32_t uh = h > 0 && h < 1e9f ? uint32_t(h) : 0;
        m_missionRect = m_bounds = GmMapRectU{0, 0, uw, uh};
    } else {
        m_missionRect = GmMapGetMissionRect(s_mwSrc->missionId());
        // An all-zero rectangle stands for a mission without one; the mission's own point on the
        // world map is used as a rectangle of no size.
        if (!(m_missionRect.x0 | m_missionRect.y0 | m_missionRect.x1 | m_missionRect.y1))
            m_missionRect = GmMapRectU{row->x, row->y, row->x, row->y};
        // A rectangle with its corners crossed is as empty as a point: every
        // position maps to its first corner, so the camera keeps to it.
        if (m_missionRect.x0 > m_missionRect.x1 || m_missionRect.y0 > m_missionRect.y1)
            m_missionRect =
                GmMapRectU{m_missionRect.x0, m_missionRect.y0, m_missionRect.x0, m_missionRect.y0};
        m_bounds = m_missionRect;
        // The world index is checked before the lookup; with an index out of range the bounds stay
        // at the mission rectangle.
        if (m_world < WORLDS) {
            const ConstWorld* world = ConstWorldGetData(m_world);
            const GmMapRectU w{world->left, world->top, world->right, world->bottom};
            // A mission rectangle reaching past its world's would leave the
            // player's own position out of the camera's reach: the bounds
            // cover both (with rectangles inside the world, the world's).
            if (std::max(w.x0, m_missionRect.x0) < std::min(w.x1, m_missionRect.x1) &&
                std::max(w.y0, m_missionRect.y0) < std::min(w.y1, m_missionRect.y1))
                m_bounds =
                    GmMapRectU{std::min(w.x0, m_missionRect.x0), std::min(w.y0, m_missionRect.y0),
                               std::max(w.x1, m_missionRect.x1), std::max(w.y1, m_missionRect.y1)};
        }
    }
    // The middle of the mission is the focus until GetFocusPosition finds an agent or a marker.
    m_home = GmMapPos{float(m_missionRect.x0 + m_missionRect.x1) / 2,
                      float(m_missionRect.y0 + m_missionRect.y1) / 2};
}

float CGmMapCamera::GetZoom() const {
    return *GmMapSharedZoom();
}

// A value that is not finite leaves the old zoom in place; NaN would otherwise pass through the
// clamp and spoil later divisions by the zoom.
void CGmMapCamera::SetZoom(float zoom) {
    if (!std::isfinite(zoom))
        return;
    *GmMapSharedZoom() = std::clamp(zoom, GM_MAP_ZOOM_MIN, GM_MAP_ZOOM_MAX);
}

// The target is where the camera is heading and current is where it is now. An immediate store
// makes them equal and clears the velocity, so a glide under way does not carry on past the new
// centre.
void CGmMapCamera::Store(const GmMapPos& point, bool immediate) {
    m_center.target = Coord2f{point.x, point.y};
    if (immediate) {
        m_center.current = m_center.target;
        m_center.velocity = Coord2f{0, 0};
    }
}

void CGmMapCamera::SetCenter(const GmMapPos& point, bool immediate) {
    if (!MwFinite(point))
        return;
    Store(ClampCenter(point), immediate);
}

// Keeps the visible area inside the bounds on each axis. With bounds 0 to 1000 and a frame 400
// wide at zoom 2, 200 units are visible and the centre stays within 100 to 900. The result depends
// on zoom and frame size, so a change of either calls for clamping again.
GmMapPos CGmMapCamera::ClampCenter(const GmMapPos& point) const {
    const float zoom = GetZoom();
    auto axis = [](float p, float visible, float b0, float b1) {
        if (visible < b1 - b0)
            return std::clamp(p, b0 + visible / 2, b1 - visible / 2);
        // When the view is at least as large as the bounds no position fits, and the clamp's
        // limits would cross; the axis is centred instead.
        return (b0 + b1) / 2;
    };
    return GmMapPos{axis(point.x, m_frameSize.x / zoom, float(m_bounds.x0), float(m_bounds.x1)),
                    axis(point.y, m_frameSize.y / zoom, float(m_bounds.y0), float(m_bounds.y1))};
}

GmMapPos CGmMapCamera::GameToWorldMap(const GmMapPos& point) const {
    return GmMapGamePosToWorld(m_missionRect, point);
}

// The inverse of GameToWorldMap. The y axis is flipped: the mission's first row lies at the top of
// the game map, map.y1, and growing map y means falling game y.
GmMapPos CGmMapCamera::WorldMapToGame(const GmMapPos& point) const {
    const MapRectF map = MwCurrentMapRect();
    return GmMapPos{map.x0 + (point.x - float(m_missionRect.x0)) * GM_MAP_GAME_UNITS,
                    map.y1 - (point.y - float(m_missionRect.y0)) * GM_MAP_GAME_UNITS};
}

// Tries the focused agent, then the focused marker, then the last position found. Each success is
// remembered in m_home, so losing the focus leaves the camera where it was rather than sending it
// to the origin.
GmMapPos CGmMapCamera::GetFocusPosition() {
    GmMapPos game{0, 0};
    if (const uint32_t agent = s_mwSrc->focusAgent(); agent && s_mwSrc->agentValid(agent) &&
                                                      s_mwSrc->agentPosition(agent, &game) &&
                                                      MwFinite(game)) {
        m_home = GameToWorldMap(game);
        return m_home;
    }
    CharMarkerView marker{};
    if (const uint32_t id = s_mwSrc->focusMarker(); id && s_mwSrc->markerGet(id, &marker)) {
        game = GmMapPos{marker.point.x, marker.point.y};
        if (MwFinite(game))
            m_home = GameToWorldMap(game);
    }
    return m_home;
}

// Uses the current centre, not the target, so a click hits what is on screen during a glide. At
// zoom 2 in a frame 400 wide, x = 1 lies 100 units right of the centre; y is subtracted because
// map y grows downwards.
GmMapPos CGmMapCamera::FrameToWorldMap(const GmMapPos& point) const {
    const float zoom = GetZoom();
    return GmMapPos{m_center.current.x + point.x * (m_frameSize.x / zoom) / 2,
                    m_center.current.y - point.y * (m_frameSize.y / zoom) / 2};
}

// The extent is the frame's size divided by the zoom; FitVisibleArea then lets a derived camera
// trim it to the part of the frame that shows.
void CGmMapCamera::GetVisible(GmMapPos* size, GmMapPos* centre) const {
    const float zoom = GetZoom();
    *size = GmMapPos{m_frameSize.x / zoom, m_frameSize.y / zoom};
    *centre = Center();
    FitVisibleArea(size, centre);
}

void CGmMapCamera::ApplyFrameTransforms() const {
    GmMapPos size{}, centre{};
    GetVisible(&size, &centre);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW,
                         Coord3f{-(centre.x - size.x / 2), -(-centre.y - size.y / 2), 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, MathRect{0, 0, size.x, size.y}, 1);
}

// Undoes ApplyFrameTransforms, in the reverse order of its pushes.
void CGmMapCamera::PopFrameTransforms() {
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Cuts the visible extent down to the part of the client area that its clip leaves. With no valid
// frame, or nothing left after the clip, both values stay as GetVisible computed them.
void CGmMapCameraEmbedded::FitVisibleArea(GmMapPos* size, GmMapPos* centre) const {
    float frame[4] = {0, 0, 0, 0}, client[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
    if (!m_frameId || !FrameIsValid(m_frameId))
        return;
    FrameGetRects(m_frameId, frame, client, clip);
    // The visible part: the client rectangle cut by the clip, relative to
    // the client's corner.
    const float r[4] = {
        std::max(client[0], clip[0]) - client[0], std::max(client[1], clip[1]) - client[1],
        std::min(client[2], clip[2]) - client[0], std::min(client[3], clip[3]) - client[1]};
    const float w = r[2] - r[0], h = r[3] - r[1];
    if (!(w > 0) || !(h > 0))
        return;
    // An axis is changed when its extent exceeds the visible length: the excess is cut off and the
    // centre moves by half of it, with the sign chosen by whether the near edge is unclipped.
    if (const float dw = size->x - w; dw > 0) {
        centre->x += r[0] < 1 ? dw / 2 : -dw / 2;
        size->x = w;
    }
    if (const float dh = size->y - h; dh > 0) {
        centre->y += r[1] < 1 ? -dh / 2 : dh / 2;
        size->y = h;
    }
}

// The requested point is ignored: an embedded map rests on the middle of its mission, so following
// and panning do not move it. The clamp still runs, as the zoom or the frame's size may have
// changed.
void CGmMapCameraEmbedded::SetCenter(const GmMapPos& /*point*/, bool /*immediate*/) {
    const GmMapPos mid{float(m_missionRect.x0 + m_missionRect.x1) / 2,
                       float(m_missionRect.y0 + m_missionRect.y1) / 2};
    Store(ClampCenter(mid), true);
}

// --- Window ---

CGmMapWindow::CGmMapWindow(FrameId frameId, uint32_t styles) : m_frameId(frameId) {
    const bool imageMode = GmMapIsMissionImageMode();
    if (styles & GM_MAP_STYLE_EMBEDDED)
        m_camera = new CGmMapCameraEmbedded(frameId, imageMode);
    else
        m_camera = new CGmMapCamera(frameId, imageMode);
    // The zoom is shared, so opening a window in image mode also changes the zoom that a later
    // window starts with.
    if (imageMode) {
        m_camera->SetZoom(GM_MAP_IMAGE_ZOOM);
        m_layers.Add(new CGmMapLayerMissionImage(m_camera));
    } else {
        m_layers.Add(new CGmMapLayerWorld(m_camera));
    }
    GmMapPos flag{};
    uint32_t agent = 0;
    // This layer is decided once, here: outside outposts, and with at least one active hero or
    // flagged henchmen.
    if (GmMapViewGetSources().missionMap() != MISSION_MAP_OUTPOST &&
        (s_mwSrc->hero(0, &agent, &flag) || s_mwSrc->henchmenFlagged()))
        m_layers.Add(new CGmMapLayerHeroFlags(m_camera));
    m_layers.Add(new CGmMapLayerMarkers(m_camera));
    if (s_mwSrc->observer())
        m_layers.Add(new CGmMapLayerTargets(m_camera));
    if (frameId) {
        FrameSetMouseFlags(frameId, 0x64, 0);
        FrameSetGamepadFlags(frameId, 8, 0);
        // The gamepad zooms out with action 7 and in with action 8.
        const FrameGamepadOverride keys[2] = {{7, GM_MAP_KEY_ZOOM_OUT}, {8, GM_MAP_KEY_ZOOM_IN}};
        FrameSetGamepadOverrides(frameId, 2, keys);
    }
}

// The layers go before the camera they point to. The handles may still be null, which MwClose
// accepts.
CGmMapWindow::~CGmMapWindow() {
    MwClose(m_arrowModel);
    MwClose(m_callout);
    for (CGmMapLayer* layer : m_layers)
        delete layer;
    delete m_camera;
}

// Game messages are registered at an offset from FRAME_MSG_GAME, which GmMapWindowProc subtracts
// again before the layers see them. FRAME_MSG_PREPARE is what drives OnPrepare.
void CGmMapWindow::RegisterAndTitle(const uint32_t* uiMsgs, uint32_t count) {
    FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    for (uint32_t i = 0; i < count; ++i)
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + uiMsgs[i]);
    // The layers' own messages.
    FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + CHAR_UI_MARKER);
    // Depends on the constructor having added the layers already; the targets layer exists for
    // observers.
    if (FindLayer<CGmMapLayerTargets>())
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + GM_MAP_UI_AGENT_SELECTED);
    FrameRegisterKey(m_frameId, GM_MAP_KEY_ZOOM_IN, 0);
    FrameRegisterKey(m_frameId, GM_MAP_KEY_ZOOM_OUT, 0);
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_DROP, 0);

    const ConstMission* row = MwCurrentRow();
    // A mission without a name gets the plain window title.
    if (row->nameTextId) {
        TextBuffer title, name;
        TextEncodeIdBuf(&title, GM_MAP_TITLE_TEXT);
        TextEncodeIdBuf(&name, row->nameTextId);
        FrameSetTitle(m_frameId,
                      TextEncodeFormat(GM_MAP_TITLE_FORMAT,
                                       {TextCoded(10, title.Ptr()), TextCoded(11, name.Ptr())}));
    } else {
        FrameSetTitle(m_frameId, TextEncodeId(GM_MAP_TITLE_TEXT));
    }
}

void CGmMapWindow::OnCreate() {
    static constexpr uint32_t kUiMsgs[] = {CHAR_UI_MAP_EXPLORED,        CHAR_UI_HERO_FLAG_POINT,
                                           CHAR_UI_MAP_POINT,           GM_MAP_UI_TERRITORY_CHANGED,
                                           CHAR_UI_QUEST_ADDED,         CHAR_UI_QUEST_ACTIVE_NONE,
                                           CHAR_UI_QUEST_ACTIVE_MARKER, CHAR_UI_QUEST_ACTIVE,
                                           CHAR_UI_QUEST_REMOVED,       CHAR_UI_QUEST_MARKER};
    // Without a frame (the benchmark) only the arrow is made.
    if (m_frameId)
        RegisterAndTitle(kUiMsgs, sizeof(kUiMsgs) / sizeof(kUiMsgs[0]));

    // The player arrow.
    struct ArrowVertex {
        float x, y, z, u, v;
    };
    // The texture coordinates are drawn in by 1/64 on each side, leaving out the outermost strip
    // of the image.
    const float t0 = 1.0f / 64, t1 = 63.0f / 64;
    const ArrowVertex vertices[4] = {{-16, 20.5f, 0, t0, t0},
                                     {16, 20.5f, 0, t1, t0},
                                     {-16, -11.5f, 0, t0, t1},
                                     {16, -11.5f, 0, t1, t1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(s_mwSrc->observer() ? GM_MAP_FILE_OBSERVER_ARROW : GM_MAP_FILE_ARROW, path);
    HGrTexture texture = GrTextureLoad(path, 16);
    const uint32_t op = 7, layerValue = 402;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, GM_MAP_RENDER_FLAGS, 0);
    // Each local handle is closed once the next object has been built from it. Of the handles made
    // here the model alone is kept, until the destructor closes it.
    MwClose(texture);
    HHandle geometry = HandleFrom(GrGeosetCreate(4, kMwArrowFvf, vertices, 6, indices, 0));
    m_arrowModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    MwClose(geometry);
    MwClose(material);
    if (m_arrowModel)
        GrModelSetSortGroup(m_arrowModel, GM_MAP_LAYER_SORT_GROUP);
    UpdatePlayerArrow();
    // The first view jumps to the focus; without the immediate flag the map would glide in from
    // wherever the camera started.
    m_camera->SetCenter(m_camera->GetFocusPosition(), true);
    // Gives the first OnPrepare a real position to compare with, so opening the map does not count
    // as movement.
    m_lastFocus = m_camera->GetFocusPosition();
    if (m_frameId) {
        const GmMapRectU& r = m_camera->MissionRect();
        const GmMapPos f = m_lastFocus;
        const MapRectF map = MwCurrentMapRect();
        LogMsg(LOG_DEBUG,
               "Map window: shown (world %u, mission %u,%u..%u,%u, game map %.0f,%.0f..%.0f,%.0f, "
               "focus %.1f,%.1f)",
               m_camera->World(), r.x0, r.y0, r.x1, r.y1, double(map.x0), double(map.y0),
               double(map.x1), double(map.y1), double(f.x), double(f.y));
    }
}

// The clamp limits depend on the frame's size, so the target centre is clamped again, without a
// glide.
void CGmMapWindow::OnLayout(float width, float height) {
    if (!std::isfinite(width) || !std::isfinite(height))
        return;
    m_frameSize = GmMapPos{width, height};
    m_camera->SetFrameSize(width, height);
    m_camera->SetCenter(m_camera->TargetCenter(), true);
}

// Runs one step: note whether the focus moved, count down the follow delay, advance the camera,
// decide whether to follow, then update layers and arrow so that they see the camera's new centre.
void CGmMapWindow::OnPrepare(float elapsed) {
    // A bad elapsed time counts as no time, so it cannot reach the delay or the camera's
    // smoothing.
    if (!std::isfinite(elapsed) || elapsed < 0)
        elapsed = 0;
    const GmMapPos f = m_camera->GetFocusPosition();
    const float dx = f.x - m_lastFocus.x, dy = f.y - m_lastFocus.y;
    const bool moved = dx * dx + dy * dy > kMwFocusMoved;
    m_lastFocus = f;
    m_followDelay = std::max(0.0f, m_followDelay - elapsed);
    m_camera->Advance(elapsed);
    const bool observing = s_mwSrc->observer();
    // Dragging holds back the automatic following. For an observer the delay restarts on each
    // prepare of the drag; for a player it restarts when the focus moved meanwhile.
    if (m_dragging) {
        if (observing)
            m_followDelay = GM_MAP_OBSERVE_FOLLOW_DELAY;
        else if (moved)
            m_followDelay = GM_MAP_FOLLOW_DELAY;
    } else if (!observing) {
        // Following needs movement, so a map the player has panned away stays there while the
        // character stands still, even after the delay has run out.
        if (moved && m_followDelay == 0)
            m_camera->SetCenter(f, false);
    } else if (m_followDelay == 0) {
        GmMapPos size{}, centre{};
        m_camera->GetVisible(&size, &centre);
        // An observer's map moves only when the focus leaves an inner rectangle, inset by an
        // eighth of the shorter side. With 800 x 400 units visible the margin is 50, and the focus
        // may roam the middle 700 x 300 before the map follows.
        const float margin = std::min(size.x, size.y) / 8;
        const float x0 = centre.x - size.x / 2 + margin, x1 = centre.x + size.x / 2 - margin;
        const float y0 = centre.y - size.y / 2 + margin, y1 = centre.y + size.y / 2 - margin;
        if (!(f.x > x0 && f.x < x1 && f.y > y0 && f.y < y1))
            m_camera->SetCenter(f, false);
    }
    for (CGmMapLayer* layer : m_layers)
        layer->Update(elapsed);
    UpdatePlayerArrow();
    if (!m_arrowLogged && m_frameId && !observing && ArrowDrawn() && m_frameSize.x > 0 &&
        m_frameSize.y > 0) {
        // Where the player's arrow first stands, as fractions of the frame
        // from its top left corner, and the frame's size.
        m_arrowLogged = true;
        GmMapPos size{}, centre{};
        m_camera->GetVisible(&size, &centre);
        const float fx = (f.x - (centre.x - size.x / 2)) / size.x;
        const float fy = (f.y - (centre.y - size.y / 2)) / size.y;
        LogMsg(LOG_DEBUG, "Map window: arrow at %.3f,%.3f of the frame (%.0f x %.0f)", double(fx),
               double(fy), double(m_frameSize.x), double(m_frameSize.y));
    }
}

// Rebuilds the arrow's transform and colour from scratch. It runs once at creation and again on
// each prepare.
void CGmMapWindow::UpdatePlayerArrow() {
    if (!m_arrowModel)
        return;
    GmMapPos position = m_camera->GetFocusPosition();
    // An observer's arrow marks the camera's eye instead of the focus; without a usable eye
    // position it falls back to the focus.
    if (s_mwSrc->observer()) {
        GmMapPos eye{};
        if (s_mwSrc->cameraPosition(&eye) && MwFinite(eye))
            position = m_camera->GameToWorldMap(eye);
    }
    GmMapPos dir = s_mwSrc->viewDir();
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    // A view direction of no length, or one that is not finite, would spoil the rotation, so (0,
    // 1) replaces it. That direction gives the identity and leaves the arrow as its vertices
    // stand.
    dir = length > 0 && std::isfinite(length) ? GmMapPos{dir.x / length, dir.y / length}
                                              : GmMapPos{0, 1};
    const float zoom = m_camera->GetZoom();
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The y is negated because map y grows downwards while the drawing space grows upwards;
    // ApplyFrameTransforms expects the same.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{position.x, -position.y, 0});
    const float row0[4] = {dir.y, dir.x, 0, 0}, row1[4] = {-dir.x, dir.y, 0, 0},
                row2[4] = {0, 0, 1, 0};
    GrTransformApplyAxes(GR_TRANSFORM_WORLD, row0, row1, row2);
    // Cancels the camera's zoom so the arrow keeps its size on screen: at zoom 2 the 32 wide quad
    // becomes 16 map units, which show as 32 pixels again.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 1.0f / zoom);
    GrModelSetTransform(m_arrowModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const float opacity = m_frameId && FrameIsValid(m_frameId) ? FrameGetOpacity(m_frameId) : 1;
    // Combines the arrow's own alpha with the frame's opacity; 1 and 0.5 give floor(127.5) = 127.
    // The clamp keeps the value within the colour's top byte, and the white below it leaves the
    // texture's colours unchanged.
    const float a = std::clamp(std::floor(m_arrowAlpha * 255.0f * opacity), 0.0f, 255.0f);
    GrModelSetColor(m_arrowModel, uint32_t(a) << 24 | 0xffffffu);
}

void CGmMapWindow::OnUiMsg(uint32_t msg, uintptr_t p1) {
    for (unsigned i = 0; i < m_layers.Count(); ++i)
        m_layers[i]->OnUiMsg(msg, p1);
}

// The limits on the centre change with the zoom, so the target is clamped again before the layers
// hear of the new zoom.
void CGmMapWindow::AddZoom(float delta) {
    if (!std::isfinite(delta))
        return;
    *GmMapSharedZoom() = std::clamp(*GmMapSharedZoom() + delta, GM_MAP_ZOOM_MIN, GM_MAP_ZOOM_MAX);
    m_camera->SetCenter(m_camera->TargetCenter(), true);
    for (CGmMapLayer* layer : m_layers)
        layer->OnZoom();
}

void CGmMapWindow::OnKey(uint32_t key) {
    if (key == GM_MAP_KEY_ZOOM_IN)
        AddZoom(GM_MAP_KEY_ZOOM_STEP);
    else if (key == GM_MAP_KEY_ZOOM_OUT)
        AddZoom(-GM_MAP_KEY_ZOOM_STEP);
}

// The move is immediate, which also ends a glide under way, and the clamp in SetCenter stops it at
// the bounds.
void CGmMapWindow::Pan(const GmMapPos& offset) {
    const GmMapPos c = m_camera->Center();
    m_camera->SetCenter(GmMapPos{c.x + offset.x, c.y + offset.y}, true);
}

// A press is offered to three takers in turn: the Ctrl+Shift move request for those allowed it,
// the layers from the topmost down, and last the drag. A layer that returns true keeps the press,
// and no drag begins.
void CGmMapWindow::OnMouseDown(const GmMapPos& point, uint32_t flags, uint32_t modifiers) {
    if (s_mwSrc->mayMoveByMap() && (modifiers & FRAME_MOD_CTRL) && (modifiers & FRAME_MOD_SHIFT)) {
        s_mwSrc->moveTo(m_camera->WorldMapToGame(m_camera->FrameToWorldMap(point)));
        return;
    }
    const GmMapMouse mouse{point, flags, modifiers};
    for (unsigned i = m_layers.Count(); i-- > 0;)
        if (m_layers[i]->OnMouseDown(mouse))
            return;
    m_dragging = true;
    m_dragLast = point;
    if (m_frameId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(GM_MAP_FILE_DRAG_CURSOR, path);
        const uint32_t hotSpot[2] = {6, 6};
        FrameSetCursorArt(m_frameId, path, hotSpot);
    }
}

void CGmMapWindow::OnMouseMove(const GmMapPos& point, uint32_t buttons) {
    // Layers hear of the pointer's movement only while no drag is on, so nothing on the map reacts
    // to hovering during a drag.
    if (!m_dragging) {
        const GmMapMouse mouse{point, 0, 0};
        for (CGmMapLayer* layer : m_layers)
            layer->OnMouseMove(mouse);
        return;
    }
    if (buttons & FRAME_MOUSE_LEFT) {
        // Both points are converted with the same centre, before the pan changes it. Their
        // difference moves the centre against the pointer: dragging right by 10 units moves it
        // left by 10, so the spot under the pointer stays there unless the bounds stop it.
        const GmMapPos a = m_camera->FrameToWorldMap(m_dragLast);
        const GmMapPos b = m_camera->FrameToWorldMap(point);
        Pan(GmMapPos{a.x - b.x, a.y - b.y});
    }
    if (buttons & FRAME_MOUSE_RIGHT)
        AddZoom((point.y - m_dragLast.y) * GM_MAP_DRAG_ZOOM);
    // Updated last, because both the pan and the zoom above measure from the previous point; with
    // both buttons down the two happen in one move.
    m_dragLast = point;
}

// Releasing a button ends the drag whichever button it was, and the drag cursor goes with it.
void CGmMapWindow::OnMouseUp() {
    m_dragging = false;
    if (m_frameId)
        FrameClearCursor(m_frameId);
}

void CGmMapWindow::OnWheel(float delta, bool gamepad) {
    if (!std::isfinite(delta))
        return;
    // From the gamepad this is a scroll, not a zoom: a positive delta moves the centre up, towards
    // smaller map y.
    if (gamepad) {
        Pan(GmMapPos{0, -delta});
        return;
    }
    m_camera->SetZoom(m_camera->GetZoom() + delta / GM_MAP_WHEEL_UNITS);
    for (CGmMapLayer* layer : m_layers)
        layer->OnZoom();
}

void CGmMapWindow::OnScrollX(float delta, bool gamepad) {
    if (gamepad && std::isfinite(delta))
        Pan(GmMapPos{delta, 0});
}

// Maps 0 to size onto -1 to 1: in a frame 400 wide, x = 100 gives -0.5. Before the first layout
// the size may be 0, and 1 is used to avoid dividing by it.
GmMapPos CGmMapWindow::FramePoint(float x, float y) const {
    const float w = m_frameSize.x > 0 ? m_frameSize.x : 1,
                h = m_frameSize.y > 0 ? m_frameSize.y : 1;
    return GmMapPos{x / w * 2 - 1, y / h * 2 - 1};
}

// True when the point lies on the current game map, edges included. The game position is written
// for a finite point even when the answer is false.
bool CGmMapWindow::DropPosition(float x, float y, GmMapPos* game) const {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    *game = m_camera->WorldMapToGame(m_camera->FrameToWorldMap(FramePoint(x, y)));
    const MapRectF map = MwCurrentMapRect();
    return game->x >= map.x0 && game->x <= map.x1 && game->y >= map.y0 && game->y <= map.y1;
}

// Overlays have a pass of their own, so a layer's overlay is drawn after the bodies of the layers
// above it. The player's arrow comes last, over the rest.
void CGmMapWindow::Render() {
    for (CGmMapLayer* layer : m_layers)
        layer->Render();
    for (CGmMapLayer* layer : m_layers)
        layer->RenderOverlay();
    if (ArrowDrawn()) {
        m_camera->ApplyFrameTransforms();
        GrModelSetFrustum(m_arrowModel);
        GrDeviceRenderModels(nullptr, 1, &m_arrowModel, 0);
        CGmMapCamera::PopFrameTransforms();
    }
}

// Builds the pointer that joins the frame to a point outside it, one triangle for each axis on
// which the point lies outside; a point inside gives null. The coordinates are the frame's own.
// The caller owns the returned handle.
HGrModel GmMapCreateCallout(const float point[2], const float frame[4]) {
    if (!std::isfinite(point[0]) || !std::isfinite(point[1]))
        return nullptr;
    const float r[4] = {frame[0] + 5, frame[1] + 4, frame[2] - 4, frame[3] + 3};
    struct Vertex {
        float x, y, z;
    };
    Vertex vertices[8];
    uint16_t indices[6];
    uint32_t v = 0, n = 0;
    const float px = point[0], py = point[1];
    if (py < r[1] || py > r[3]) {
        // For point (50, -20) and frame 0, 0, 200, 100 the inset rectangle is 5, 4, 196, 103. The
        // point lies below it, so the triangle joins it to the edge y = 4, from the nearer corner
        // x = 5 to the farther x = 196.
        const float ey = py < r[1] ? r[1] : r[3];
        const bool leftNear = std::abs(px - r[0]) < std::abs(px - r[2]);
        const float near = leftNear ? r[0] : r[2], far = leftNear ? r[2] : r[0];
        const uint16_t base = uint16_t(v);
        vertices[v++] = {px, py, 0};
        vertices[v++] = {near, ey, 0};
        vertices[v++] = {far, ey, 0};
        vertices[v++] = {far, ey, 0};
        const uint16_t tri[3] = {0, 2, 1};
        for (uint16_t i : tri)
            indices[n++] = uint16_t(base + i);
    }
    if (px < r[0] || px > r[2]) {
        const float ex = px < r[0] ? r[0] : r[2];
        const bool lowNear = std::abs(py - r[1]) < std::abs(py - r[3]);
        const float near = lowNear ? r[1] : r[3], far = lowNear ? r[3] : r[1];
        // Starts after the first triangle's vertices, if there was one: a point beyond a corner
        // gives 8 vertices, and this triangle's indices then count from 4.
        const uint16_t base = uint16_t(v);
        vertices[v++] = {px, py, 0};
        vertices[v++] = {ex, near, 0};
        vertices[v++] = {ex, far, 0};
        vertices[v++] = {ex, far, 0};
        const uint16_t tri[3] = {0, 1, 3};
        for (uint16_t i : tri)
            indices[n++] = uint16_t(base + i);
    }
    if (!n)
        return nullptr;
    // A solid texture of the callout's colour (textures are at least 4 x 4).
    uint32_t colour[16];
    // In ARGB this is black with an alpha of 0x60, 96 of 255, so the map behind shows through.
    std::fill(colour, colour + 16, 0x60000000u);
    void* level[1] = {colour};
    HGrTexture texture = GrTextureCreate(level, GR_FORMAT_ARGB8888, Coord2u{4, 4}, 1, 0x30);
    const uint32_t op = 7, layerValue = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, GM_MAP_RENDER_FLAGS, 0);
    MwClose(texture);
    HHandle geometry = HandleFrom(GrGeosetCreate(v, kMwCalloutFvf, vertices, n, indices, 0));
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    MwClose(geometry);
    MwClose(material);
    if (model) {
        // The vertices are already in frame coordinates, so the model gets the identity rather
        // than whatever world transform is current.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    return model;
}

// Nothing is drawn for a floating camera, or while the draw message does not mark the lowest layer
// as invalid.
void CGmMapWindow::DrawCallout(const FrameMsgDraw& draw) {
    if (m_camera->IsFloating() || !(draw.invalidLayers & 1) || !m_frameId)
        return;
    float point[2] = {m_calloutPoint.x, m_calloutPoint.y};
    const FrameId parent = FrameGetParent(m_frameId);
    if (!parent || !std::isfinite(point[0]) || !std::isfinite(point[1]))
        return;
    // The callout point is given in the parent's coordinates and has to be brought into this
    // frame's before it is compared with the frame's rectangle.
    FrameMapPoint(parent, point, m_frameId);
    HGrModel model = GmMapCreateCallout(point, draw.frame);
    if (!model)
        return;
    // The previous model is closed only once its replacement exists, and the destructor closes the
    // last one.
    MwClose(m_callout);
    m_callout = model;
    FrameContentAddModels(m_frameId, 1, &m_callout, 1);
}

// The class is checked first, because another class may use the same message number for something
// else. The result stays null when the frame has no window object yet.
CGmMapWindow* GmMapWindowGet(FrameId frameId) {
    if (!frameId || !FrameHasClass(frameId, GmMapWindowProc))
        return nullptr;
    CGmMapWindow* window = nullptr;
    FrameSendMsg(frameId, kMwMsgGetObject, 0, reinterpret_cast<uintptr_t>(&window));
    return window;
}

// The frame's parameter slot holds the window object, null before creation and after destruction.
// Messages are sorted in three steps: game messages for the layers, those that work without an
// object, and those that need one.
uint32_t GmMapWindowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* window = reinterpret_cast<CGmMapWindow*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    const uint32_t msg = hdr->msgId;
    if (msg >= FRAME_MSG_GAME && msg <= FRAME_MSG_GAME + 0x16b) {
        if (window)
            window->OnUiMsg(msg - FRAME_MSG_GAME, p1);
        return 0;
    }
    switch (msg) {
        // Arrives before the object exists and adds the viewport style to those the frame will
        // get.
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
                create && create->styles)
                *create->styles |= FRAME_STYLE_VIEWPORT;
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!window, "a map window frame is created once");
            window = new CGmMapWindow(frameId, hdr->styles);
            *hdr->param = reinterpret_cast<uintptr_t>(window);
            // Runs after the pointer is stored, so a message sent to the frame during OnCreate
            // already finds its window.
            window->OnCreate();
            return 0;
        case FRAME_MSG_DESTROY:
            if (window)
                LogMsg(LOG_DEBUG, "Map window: closed");
            delete window;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    // Past this point the window exists, so the cases below use it unchecked.
    if (!window)
        return FrameDefProc(hdr, p1, p2);
    switch (msg) {
        case FRAME_MSG_DRAW:
            if (p1)
                window->DrawCallout(*reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_KEY_DOWN:
            if (p1)
                window->OnKey(reinterpret_cast<const FrameMsgKey*>(p1)->key);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP:
        case FRAME_MSG_MOUSE_WHEEL:
        case FRAME_MSG_SCROLL_X: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (!mouse)
                return 0;
            // Handled before the position is looked at, so a release with a bad position still
            // ends the drag.
            if (msg == FRAME_MSG_MOUSE_UP) {
                window->OnMouseUp();
                return 0;
            }
            if (msg == FRAME_MSG_MOUSE_WHEEL || msg == FRAME_MSG_SCROLL_X) {
                float delta = 0;
                // For wheel and scroll records the button field carries the bits of a float.
                // Copying the bytes reads them without converting the integer's value.
                std::memcpy(&delta, &mouse->button, sizeof(delta));
                const bool gamepad = (mouse->flags & kMwMouseGamepad) != 0;
                if (msg == FRAME_MSG_MOUSE_WHEEL)
                    window->OnWheel(delta, gamepad);
                else
                    window->OnScrollX(delta, gamepad);
                return 0;
            }
            if (!std::isfinite(mouse->x) || !std::isfinite(mouse->y))
                return 0;
            float size[2] = {0, 0};
            const GmMapPos frameSize = window->Camera()->FrameSize();
            size[0] = frameSize.x > 0 ? frameSize.x : 1;
            size[1] = frameSize.y > 0 ? frameSize.y : 1;
            // The same mapping as FramePoint: in a 400 x 200 frame, (300, 50) becomes (0.5, -0.5).
            const GmMapPos point{mouse->x / size[0] * 2 - 1, mouse->y / size[1] * 2 - 1};
            if (msg == FRAME_MSG_MOUSE_DOWN)
                window->OnMouseDown(point, mouse->flags, mouse->modifiers);
            else
                window->OnMouseMove(point, mouse->buttons);
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            GmMapPos game{};
            if (drag && window->DropPosition(drag->x, drag->y, &game))
                FrameNotifyParent(frameId, GM_MAP_NOTIFY_DROP, reinterpret_cast<uintptr_t>(&game),
                                  0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            auto* result = drag ? reinterpret_cast<uint32_t*>(drag->result) : nullptr;
            GmMapPos game{};
            // An answer already given is left alone; otherwise 1 says that the map would take a
            // drop at this point.
            if (result && !*result)
                *result = window->DropPosition(drag->x, drag->y, &game) ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_RENDER_3D:
            window->Render();
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                window->OnLayout(layout->clientWidth, layout->clientHeight);
            }
            return 0;
        case FRAME_MSG_PREPARE:
            window->OnPrepare(p1 ? *reinterpret_cast<const float*>(p1) : 0.0f);
            return 0;
        case GM_MAP_MSG_CALLOUT:
            // Only stores the point, two floats in the parent's coordinates; the callout changes
            // at the next draw message.
            if (p1) {
                const auto* point = reinterpret_cast<const float*>(p1);
                window->SetCalloutPoint(GmMapPos{point[0], point[1]});
            }
            return 0;
        case kMwMsgGetObject:
            if (p2)
                *reinterpret_cast<CGmMapWindow**>(p2) = window;
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
