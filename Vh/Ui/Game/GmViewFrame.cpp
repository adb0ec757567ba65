// The game view's per-frame work. See Vh/Ui/Game/GmViewFrame.h.
#include "Vh/Ui/Game/GmViewFrame.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Model/MdlAnimate.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"

#include <cmath>
#include <cstring>

namespace {

// The pick's agent kinds and the hostile allegiance.
constexpr uint32_t GVF_TYPE_CHAR = 0xdb;
constexpr uint32_t GVF_ALLEGIANCE_HOSTILE = 3;
// The hover pick runs on every fourth prepare.
constexpr uint32_t GVF_HOVER_PERIOD = 4;
// Beyond a million units a corner of the view volume makes the frustum
// unusable.
constexpr float GVF_FRUSTUM_LIMIT = 1000000.0f;
// The disconnect reason of the handheld's gap.
constexpr uint32_t GVF_GAP_REASON = 1;
// The default flush period of the message queue (ms).
constexpr int32_t GVF_FLUSH_MS = 16;

// Stands for "no touch holds the swipe zone". A real id can't collide with it in the click path,
// since GvfSwipe accepts only ids below 32 there.
constexpr uint32_t GVF_NO_TOUCH = 0xffffffffu;
// The mobile start menu's buttons 0 to 10 as start-menu items.
constexpr uint32_t GVF_MOBILE_MENU_ITEMS[11] = {1, 0, 15, 8, 9, 10, 4, 5, 6, 12, 3};
// The camera mode of a swipe and the rotation's buttons.
constexpr uint32_t GVF_CAM_MODE_SWIPE = 5;
constexpr uint32_t GVF_SWIPE_BUTTONS = 4;
// The floating dialogs' codes.
constexpr uint32_t GVF_DIALOG_FIRST = 19;
// A dialog's child code is its dialog number plus 19. The range 19 to 76 therefore covers dialogs
// 0 to 57, and code 30 means dialog 11.
constexpr uint32_t GVF_DIALOG_LAST = 76;
// The trade window's change notice and the item question's confirmation.
constexpr uint32_t GVF_TRADE_CHANGED = 7;
constexpr uint32_t GVF_TRADE_CLOSED = FRAME_NOTIFY_DESTROY;
constexpr uint32_t GVF_CONFIRMED = 12;
// The salvage questions, the start-menu icons (item n at 127 + n) and the
// control messages the notifications send.
constexpr uint32_t GVF_CODE_SALVAGE_FIRST = 110;
constexpr uint32_t GVF_CODE_SALVAGE_SECOND = 111;
constexpr uint32_t GVF_START_ITEMS = GM_DLG_START_ITEM_NONE;
// The last icon code, inclusive: the first code plus the number of items, less one. GmViewNotify
// relies on it to keep the derived item number below GVF_START_ITEMS.
constexpr uint32_t GVF_START_ICON_LAST = GM_VIEW_CODE_START_ICON_FIRST + GVF_START_ITEMS - 1;
constexpr uint32_t GVF_CTL_SET = FRAME_MSG_EX;        // 86
constexpr uint32_t GVF_CTL_QUERY = FRAME_MSG_EX + 1;  // 87
constexpr uint32_t GVF_HIDE_REASON_TRADE = 0;
// The mission selection's broadcasts (FRAME_MSG_GAME + n).
constexpr uint32_t GVF_MSG_MISSION_SELECTED = 0x179;
// The party's error box, the mission status's content query and the
// window preference of the aggregate inventory.
constexpr uint32_t GVF_CODE_PARTY_ERROR = 6;
constexpr uint32_t GVF_CTL_CONTENT = FRAME_MSG_EX + 2;  // 88
constexpr uint32_t GVF_PREF_WINDOW_AGGREGATE = 68;
constexpr uint32_t GVF_MSG_MISSION_SELECT_CLOSED = 0x17a;

// What the view keeps from one frame message to the next. Prepare fills the list, clear and
// colour, render consumes them, and the hover and touch fields carry over between frames.
// GmViewFrameReset must return each field to its starting value, so a new field needs a line there
// too.
struct GvfState {
    uint64_t previousUpdate = 0;
    uint32_t hoverCounter = 0;
    uint32_t hoverType = 0;
    TArray<HGrModel> list;
    // Marks the boundary of ownership in the list: entries below it are closed on release, entries
    // from it on are merely forgotten.
    uint32_t agentModels = 0;  // the list's first models: the agents' own references
    bool clear = false;
    uint32_t colour = 0;
    bool prepared = false;  // the list belongs to this frame's prepare
    // The model count of the last render that really drew. A hidden render leaves it as it was.
    uint32_t drawn = 0;
    uint32_t touchId = GVF_NO_TOUCH;  // the swipe zone's touch
};
GvfState s_gvf;

// Turns a frame time into one that can be handed to the tick and animation calls: NaN, infinities,
// negatives and zero all become 0, so no time passes. 0.016 comes back unchanged, -0.5 comes back
// as 0.
float GvfSeconds(float value) {
    return std::isfinite(value) && value > 0.0f ? value : 0.0f;
}

// Prepare asks this once and uses the answer both for the map's view update and for its render
// passes, so the two run together or not at all.
bool GvfMapReady() {
    return MapIsCreated() && MapGetCurrentData() != nullptr;
}

uint64_t GvfTimeNow() {
    return TimeGetFileTime();
}

// The camera keeps its outputs when it has no controller (before an agent
// is followed): they start from its view, the start view of the map.
void GvfCamUpdate(float seconds, Coord3f* eye, Coord3f* lookAt, float* fov) {
    GmCamGetView(eye, lookAt, fov);
    GmCamUpdate(seconds, eye, lookAt, fov);
}

// The agent view runs only while it is initialised.
void GvfAgentTick(float seconds) {
    if (IAgentView::AvIsInitialized())
        IAgentView::AvFrameTick(seconds);
}

void GvfAgentSetCamera(const Coord3f& eye, const Coord3f& lookAt) {
    if (IAgentView::AvIsInitialized())
        IAgentView::AvSetCamera(eye, lookAt);
}

void GvfAgentRender(float seconds, TArray<HGrModel>* list) {
    if (IAgentView::AvIsInitialized())
        IAgentView::AvRender(seconds, list, nullptr, nullptr);
}

// Returns 0, which the hover code reads as "no agent", when the agent view is not initialised.
uint32_t GvfPickAgent(uint32_t mask, const float point[2]) {
    if (!IAgentView::AvIsInitialized())
        return 0;
    return IAgentView::AvPickAgent(mask, Coord2f{point[0], point[1]});
}

void GvfClearHover() {
    if (IAgentView::AvIsInitialized())
        IAgentView::AvClearHover();
}

void GvfSetCursorArt(FrameId view, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const uint32_t hotSpot[2] = {0, 0};
    FrameSetCursorArt(view, path, hotSpot);
}

void GvfPostProcRender(uint32_t count, const HGrModel* models, bool clearColour, uint32_t colour) {
    PostProcRender(count, models, 0, nullptr, clearColour, &colour);
}

// The entries are matched to the fields of GmViewFrameHost by position, not by name. Adding,
// removing or moving a field in the struct means doing the same here, or calls with matching
// signatures would silently change places.
const GmViewFrameHost GVF_DEFAULT_HOST = {
    MissionCliIsObserver,
    CinematicCliIsRunning,
    GcPlatformIsSteamDeck,
    [] { return ParamGetFlag(PARAM_FLAG_OLDFOV) != 0; },
    GvfMapReady,
    GvfTimeNow,
    RandomGetUnsigned,
    GmWalkTick,
    GvfAgentTick,
    GmProximityTick,
    MissionCliTick,
    GmViewLowerClickMeter,
    GcGameDisconnect,
    DownloadFlush,
    MissionCliConfigGetValue,
    GcApiSetMsgQueueFlushMs,
    GvfCamUpdate,
    GvfAgentSetCamera,
    AtUpdate,
    PersonUpdate,
    ModelAdvanceTime,
    MapUpdateView,
    ModelViewSetCurrent,
    GvfAgentRender,
    FrameClearCursor,
    // The pointer means nothing while touch drives it.
    [] { return FrameGetInputMode() != FRAME_INPUT_TOUCH; },
    GvfPickAgent,
    GvfClearHover,
    FrameIsMouseButtonDown,
    [](uint32_t agent) {
        if (IAgentView::AvIsInitialized())
            IAgentView::AvSetHover(agent);
    },
    [](uint32_t agent) { return agent ? IAgentView::AvAgentGetType(agent) : 0u; },
    [](uint32_t agent) { return IAgentView::AvCharGetAllegiance(agent); },
    GvfSetCursorArt,
    MapRenderPasses,
    [] { GrDeviceEndSubFrame(nullptr); },
    GvfPostProcRender,
    [](uint32_t mode) {
        if (IAgentView::AvIsInitialized())
            IAgentView::AvSelectSetAutoTargetMode(EAvAutoTargetMode(mode));
    },
    GmViewUpdateProximityList,
    MissionCliGetMap,
    FrameGamepadIsActive,
    [](uint32_t, bool) {
        // The agent view keeps no interaction marks yet: the list shows
        // without the agents' marks.
        static bool s_logged = false;
        // The static flag keeps the message to one log line per run, however often the entry is
        // called.
        if (!s_logged)
            LogMsg(LOG_ERROR, "Game view: the agent view has no interaction marks yet");
        s_logged = true;
    },
    [] {
        // For a player this asks whether there is a party of their own. An observer is judged by
        // the teams instead: there must be at least one team party, and the mission must be on the
        // game map.
        if (!MissionCliIsObserver())
            return PartyCliGetPlayerPartyId() != 0;
        return MissionCliGetMap() == MISSION_MAP_GAME && MissionCliGetTeamPartyCount() != 0;
    },
    [] { return MissionCliGetMap() == MISSION_MAP_GAME ? MissionCliGetTeamPartyCount() : 0u; },
    [] { return reinterpret_cast<uintptr_t>(ConstMissionGetClientData(MissionCliGetMissionId())); },
    [](uint32_t agent) -> const char16_t* {
        // The id is validated before the name is asked for, and the result is null for agent 0, an
        // uninitialised agent view or an id that no longer holds. Callers must expect null.
        return agent && IAgentView::AvValidate(agent) ? CharCliAgentGetName(agent) : nullptr;
    },
    GmEffectGetDefaultIconSize,
    GmMobileActionClusterGetSize,
};

// The host in use, never null: GmViewFrameSetHost puts the default back when it is given null, so
// GvfH can dereference it without a test.
const GmViewFrameHost* s_gvfHost = &GVF_DEFAULT_HOST;

const GmViewFrameHost& GvfH() {
    return *s_gvfHost;
}

// The agent view hands each drawn model as a reference of its own; the
// map's models are borrowed.
void GvfReleaseList() {
    // Closes the agents' references and leaves the map's models alone, as closing those would drop
    // references this code does not own. With 12 agent models and 300 map models, the first 12
    // handles are closed and the other 300 entries just leave the list. Both counts end at 0, so a
    // second call does nothing.
    for (uint32_t i = 0; i < s_gvf.agentModels && i < s_gvf.list.Count(); ++i)
        HandleClose(HandleFrom(s_gvf.list[i]));
    s_gvf.agentModels = 0;
    s_gvf.list.SetCount(0);
}

bool GvfCameraSet(const GmViewCamera& camera) {
    // A camera whose eye and target coincide has no direction to look in, so no view can be built
    // from it. A camera with all coordinates at zero counts as unset in this way. The comparison
    // is exact: a difference on one axis is enough.
    return camera.eye.x != camera.lookAt.x || camera.eye.y != camera.lookAt.y ||
           camera.eye.z != camera.lookAt.z;
}

void GvfTick(FrameId view, const FrameMsgTick& tick) {
    const float seconds = GvfSeconds(tick.elapsed);
    // An observer has no character to walk, so the walking step is left out; the other ticks still
    // run.
    if (!GvfH().observing())
        GvfH().walkTick(seconds);
    GvfH().agentTick(seconds);
    if (FrameGetChild(view, GM_VIEW_CODE_PROXIMITY))
        GvfH().proximityTick(seconds);
    // The mission gets the raw elapsed time where the other ticks get the plain one. It passes
    // through the same filter, so a bad value becomes 0 here too.
    GvfH().missionTick(GvfSeconds(tick.rawElapsed));
    GvfH().lowerClickMeter(seconds);
}

void GvfUpdate(FrameId view, const FrameMsgFrame& frame) {
    const uint64_t now = GvfH().timeNow();
    // Three tests guard the disconnect. A previous time of 0 means this is the first update since
    // the reset, with nothing to measure against. The second keeps the unsigned subtraction from
    // wrapping when the clock was set back: from 1000 to 990 the difference would come out near
    // 2^64 and look like a huge gap. The gap itself then counts only on the handheld.
    if (s_gvf.previousUpdate && now > s_gvf.previousUpdate &&
        now - s_gvf.previousUpdate > GM_VIEW_UPDATE_GAP && GvfH().isSteamDeck())
        GvfH().gameDisconnect(GVF_GAP_REASON);
    s_gvf.previousUpdate = now;
    GvfH().downloadFlush();
    const int32_t flush = GvfH().configValue("MsgQueueFlushMs", GVF_FLUSH_MS);
    // A negative setting becomes 0 before the cast; otherwise -1 would turn into a period of
    // 4294967295 ms.
    GvfH().setMsgQueueFlushMs(flush > 0 ? uint32_t(flush) : 0u);
    // A copy, because camUpdate writes into it field by field. GmViewSetCamera then stores the
    // whole result, and that is what GmViewPrepare and the view setup of the following messages
    // read.
    GmViewCamera camera = GmViewGetCamera();
    GvfH().camUpdate(GvfSeconds(frame.elapsed), &camera.eye, &camera.lookAt, &camera.fov);
    GmViewSetCamera(camera);
    // GmViewFrameProc has already set the view from the camera of the update before. Setting it
    // again here gives the rest of this update, such as the agent texts, the camera just computed.
    if (GvfCameraSet(camera) && camera.fov != 0.0f)
        GmViewSetView(view, camera.eye, camera.lookAt, camera.fov);
    GvfH().agentSetCamera(camera.eye, camera.lookAt);
    GvfH().agentTextUpdate();
    GvfH().personUpdate(GvfSeconds(frame.elapsed));
    // The event's sender may pass a record to be filled in: the first word gets a random number
    // and the second is cleared. Without a record nothing is written.
    if (auto* check = reinterpret_cast<EventTickCheck*>(frame.param)) {
        check->word[0] = GvfH().random();
        check->word[1] = 0;
    }
}

// Finds the agent under the pointer, passes it on as the hovered one and picks the cursor for it.
// GmViewPrepare calls it after the agents have been rendered and before the map's passes.
void GvfHover(FrameId view) {
    if (GvfH().cinematicRunning()) {
        GvfH().clearCursor(view);
        return;
    }
    // The counter is tested before it is raised, so the pick runs at 0, 4, 8 and so on, starting
    // with the first prepare after a reset. Prepares during a cinematic return earlier and don't
    // count. The wrap at 2^32 keeps the rhythm, as that is a multiple of 4.
    if (s_gvf.hoverCounter++ % GVF_HOVER_PERIOD)
        return;
    const uint32_t flags = GmViewGetFlags();
    const bool observing = GvfH().observing();
    uint32_t agent = 0;
    if ((flags & GM_VIEW_FLAG_POINTER_INSIDE) && GvfH().pointerValid()) {
        float point[2];
        GmViewGetPointer(point);
        // The mask depends on two things: whether the player observes, and whether something is
        // being dragged. A drag replaces the normal mask, and while observing it passes a mask of
        // 0.
        uint32_t mask = observing ? GM_VIEW_HOVER_MASK_OBSERVING : GM_VIEW_HOVER_MASK;
        if (flags & GM_VIEW_FLAG_DRAG_HOVER)
            mask = observing ? 0u : GM_VIEW_HOVER_MASK_DRAG;
        agent = GvfH().pickAgent(mask, point);
    } else if (!GvfH().pointerValid()) {
        // Reached when touch is the input mode. A pointer that is valid but outside the view takes
        // neither branch: agent stays 0 and the agent view's hover is not cleared here.
        GvfH().clearHover();
    }
    // The two low flag bits must equal the moved flag exactly, and the first three mouse buttons
    // must be up. The hovered agent therefore stays put while a button is held, for instance while
    // the camera is being turned. Agent 0 is passed on as well and means that nothing is hovered.
    if ((flags & 3) == GM_VIEW_FLAG_POINTER_MOVED && !GvfH().mouseButtonDown(0) &&
        !GvfH().mouseButtonDown(1) && !GvfH().mouseButtonDown(2))
        GvfH().setHover(agent);
    const uint32_t type = agent ? GvfH().agentType(agent) : 0;
    if (type == s_gvf.hoverType)
        return;
    if (!agent)
        GvfH().clearCursor(view);
    else if (type == GVF_TYPE_CHAR && GvfH().agentAllegiance(agent) == GVF_ALLEGIANCE_HOSTILE)
        GvfH().setCursorArt(view, GM_VIEW_CURSOR_HOSTILE);
    else
        GvfH().setCursorArt(view, GM_VIEW_CURSOR_AGENT);
    s_gvf.hoverType = type;
}

// Tells whether the 3-D scene is left undrawn this frame. The raised score hides it outright; the
// faded state hides it only as long as the observer's list of games is itself showing.
bool GvfRenderHidden(FrameId view) {
    const uint32_t flags = GmViewGetFlags();
    if (flags & GM_VIEW_FLAG_SCORE_RAISED)
        return true;
    return (flags & GM_VIEW_FLAG_GAMES_FADED) &&
           !GmViewIsCodeHidden(view, GM_VIEW_CODE_OBSERVER_GAMES);
}

void GvfRender(FrameId view) {
    // A render without a prepare before it has no valid list and draws nothing. The flag is taken
    // down at once, so one prepare serves one render at most.
    if (!s_gvf.prepared)
        return;
    s_gvf.prepared = false;
    if (!GvfRenderHidden(view)) {
        GvfH().postProcRender(s_gvf.list.Count(), s_gvf.list.Ptr(),
                              s_gvf.clear || (GmViewGetFlags() & GM_VIEW_FLAG_CLEAR_COLOUR),
                              s_gvf.colour);
        s_gvf.drawn = s_gvf.list.Count();
    }
    // Released on the hidden path too, since the agents' references are held whether or not the
    // models were drawn.
    GvfReleaseList();
}

void GvfSwipe(FrameId view, const FrameMsgNotify& n) {
    const auto* touch = reinterpret_cast<const GmSwipeTouch*>(n.notifyData);
    // The swipe uses two hosts: this one for the camera and walking input, and GvfH for the
    // question whether the player observes.
    const GmViewInputHost& input = GmViewInputGetHost();
    switch (n.notifyId) {
        case 7:
            // The first touch takes the zone and keeps it until notification 8 with its own id, or
            // any 11, gives it up. A second finger that lands meanwhile is ignored.
            if (touch && s_gvf.touchId == GVF_NO_TOUCH)
                s_gvf.touchId = touch->id;
            break;
        case 8: {
            // The touch must be the one holding the zone. Ids of 32 and above are turned away
            // because the id becomes a bit position below, and shifting a 32-bit value that far is
            // undefined.
            if (!touch || touch->id != s_gvf.touchId || touch->id >= 32)
                break;
            float point[2] = {touch->point[0], touch->point[1]};
            // Converts the point in place from the swipe zone's coordinates to the view's, which
            // GmViewWorldClick needs.
            FrameMapPoint(n.childFrameId, point, view);
            // Each touch is given its own button bit: touch 0 becomes 1, touch 3 becomes 8. The
            // same mask goes into the click and into the walk's button release, so the two speak
            // of the same button.
            const uint32_t mask = 1u << touch->id;
            const FrameMsgMouse click{touch->id, 0, point[0], point[1], 1, mask, 0};
            GmViewWorldClick(view, &click);
            if (!GvfH().observing()) {
                input.walkMouseRelease();
                input.walkMouseButton(mask, false);
            }
            s_gvf.touchId = GVF_NO_TOUCH;
            break;
        }
        case 9:
            input.camSetMode(GVF_CAM_MODE_SWIPE, 1);
            break;
        case 10:
            // Movement of any other touch is dropped, so a second finger can't turn the camera
            // while the first one holds the zone.
            if (touch && touch->id == s_gvf.touchId)
                input.camRotate(GVF_SWIPE_BUTTONS, touch->delta[0], touch->delta[1]);
            break;
        case 11:
            s_gvf.touchId = GVF_NO_TOUCH;
            break;
        default:
            break;
    }
}

// The floating dialogs' own notifications besides their close.
void GvfDialogNotify(FrameId view, uint32_t dialog, const FrameMsgNotify& n) {
    const GmViewInputHost& input = GmViewInputGetHost();
    const auto* words = reinterpret_cast<const uint32_t*>(n.notifyData);
    switch (dialog) {
        case GM_DLG_MAP_WINDOW:
            if (n.notifyId == 7)
                input.sendChild(view, GM_VIEW_CODE_COMPASS, GVF_CTL_QUERY, n.notifyData, 0);
            break;
        case GM_DLG_PARTY_CONTEXT_MENU:
            // The record must be there with its first and third words set. It goes to the party
            // child as it came, and then the menu closes; an incomplete record leaves the menu
            // open.
            if (n.notifyId == 7 && words && words[0] && words[2]) {
                input.sendChild(view, GM_VIEW_CODE_PARTY, GVF_CTL_QUERY, n.notifyData, 0);
                GmViewShowDialog(view, GM_DLG_PARTY_CONTEXT_MENU, false, 0);
            }
            break;
        case GM_DLG_SELECT_MISSION:
            if (n.notifyId == 3)
                FrameBroadcastWords(GVF_MSG_MISSION_SELECT_CLOSED, {});
            else if (n.notifyId == 7 && words)
                FrameBroadcastWords(GVF_MSG_MISSION_SELECTED, {words[0], words[1]});
            break;
        case GM_DLG_INVENTORY:
            if (n.notifyId == 8) {
                // The preference is written as well as the window destroyed, so the stored
                // visibility agrees with what is on screen.
                PrefSetWindowVisible(GVF_PREF_WINDOW_AGGREGATE, false);
                if (const FrameId aggregate = DialogGetFrame(view, GM_DLG_INV_AGGREGATE))
                    FrameDestroy(aggregate);
            } else if (n.notifyId == 9) {
                // A question from the inventory: the answer, 1 or 0, goes through the pointer in
                // notifyParam. A null pointer means nobody waits for it.
                if (auto* open = reinterpret_cast<uint32_t*>(n.notifyParam))
                    *open = DialogGetFrame(view, GM_DLG_INV_AGGREGATE) != 0;
            } else if (n.notifyId == 10) {
                input.toggleDialog(view, GM_DLG_INV_EQUIP_SET);
            } else if (n.notifyId == 11) {
                GmViewTogglePvpItemDialog(view);
            }
            break;
        case GM_DLG_INV_AGGREGATE: {
            // The aggregate window's creation and end tell the inventory;
            // nothing when the whole view goes.
            const FrameId inventory = DialogGetFrame(view, GM_DLG_INVENTORY);
            // Both tests come before any message: the inventory may be closed while the aggregate
            // window lives, and during the view's own destruction its children should not be
            // reopened, closed or messaged.
            if (!inventory || FrameIsDestroying(view))
                break;
            // Creation sends the inventory message 86. The end of the window closes the inventory
            // on the handheld and sends it 87 elsewhere, so the branch with the handheld test has
            // to come before the plain one.
            if (n.notifyId == FRAME_NOTIFY_CREATE)
                FrameSendMsg(inventory, GVF_CTL_SET, 0, 0);
            else if (n.notifyId == FRAME_NOTIFY_DESTROY && input.isSteamDeck())
                GmViewShowDialog(view, GM_DLG_INVENTORY, false, 0);
            else if (n.notifyId == FRAME_NOTIFY_DESTROY)
                FrameSendMsg(inventory, GVF_CTL_QUERY, 0, 0);
            break;
        }
        case GM_DLG_TRADE:
            if (n.notifyId == GVF_TRADE_CLOSED) {
                // The window went: the button follows the target again
                // (unless the whole view goes).
                if (FrameIsDestroying(view))
                    break;
                GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON,
                               GmViewIsOtherPlayer(input.getTarget()), GVF_HIDE_REASON_TRADE);
            } else if (n.notifyId == GVF_TRADE_CHANGED) {
                GmViewNoteTradeChange();
            } else if (n.notifyId == 8) {
                // The trade ended: the inventory stays, the button waits for
                // the next target.
                GmViewShowDialog(view, GM_DLG_INVENTORY, true, 0);
                FrameApplyForm(view, u"GmView-Trade");
                GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, false, GVF_HIDE_REASON_TRADE);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Sorts a child's notification by its code: first the floating dialogs, then the start-menu icons,
// then the fixed controls of the switch. The first two ranges return on their own, so a case whose
// code lay inside one of them would never be reached. The meaning of a notifyId depends on the
// child that sent it: 7 and 10 mean different things from case to case.
void GmViewNotify(FrameId view, const FrameMsgNotify& n) {
    const GmViewInputHost& input = GmViewInputGetHost();
    const uint32_t code = n.childCode;
    if (code >= GVF_DIALOG_FIRST && code <= GVF_DIALOG_LAST) {
        if (n.notifyId == FRAME_NOTIFY_CLOSE) {
            // The dialog closes as its table says; the framework leaves it.
            GmViewShowDialog(view, code - GVF_DIALOG_FIRST, false, 0);
            // Tells the framework that the close has been dealt with. The pointer is optional.
            if (auto* handled = reinterpret_cast<uint32_t*>(n.notifyParam))
                *handled = 1;
            return;
        }
        GvfDialogNotify(view, code - GVF_DIALOG_FIRST, n);
        return;
    }
    if (code >= GM_VIEW_CODE_START_ICON_FIRST && code <= GVF_START_ICON_LAST) {
        // Item number and icon code convert both ways by the same offset: code 131 is item 4, with
        // the first icon at 127.
        const uint32_t item = code - GM_VIEW_CODE_START_ICON_FIRST;
        if (n.notifyId == 7) {
            input.startMenuItem(view, item);
        } else if (n.notifyId == 10) {
            input.startMenuRemoveIcon(item, view, code);
        } else if (n.notifyId == 12 && n.notifyData) {
            const float* position = reinterpret_cast<const float*>(n.notifyData);
            input.startMenuPlaceIcon(item, view, code, position);
        }
        return;
    }
    switch (code) {
        case GM_VIEW_CODE_CAMERA_SWIPE:
            GvfSwipe(view, n);
            break;
        case GM_VIEW_CODE_JOYSTICK:
            // The character does not walk while observing or in a cinematic.
            if (GvfH().observing() || GvfH().cinematicRunning())
                break;
            if (n.notifyId == 7 && n.notifyData) {
                // The stick's record: x and y from its third word on.
                const auto* words = reinterpret_cast<const float*>(n.notifyData);
                // Moving the stick ends what the character was interacting with, so those dialogs
                // close before the new direction is set.
                input.closeInteractionDialogs(view);
                const float stick[2] = {words[2], words[3]};
                input.walkSetStickInput(stick);
            } else if (n.notifyId == 8 && !n.notifyData) {
                // A centred stick stops the walk. Without this the last direction would remain set
                // after the finger has left.
                const float stick[2] = {0.0f, 0.0f};
                input.walkSetStickInput(stick);
            }
            break;
        case GM_VIEW_CODE_LEVEL_PROGRESS:
            if (n.notifyId == 7)
                GmViewShowDialog(view, GM_VIEW_DIALOG_LEVEL, true, 0);
            break;
        case GM_VIEW_CODE_MOBILE_ACTIONS:
            // 7 selects the current target. For 8 the data is the key itself, not a pointer, and
            // it takes the same path as a key press.
            if (n.notifyId == 7)
                GmViewSelectAgent(input.getTarget(), false, 0);
            else if (n.notifyId == 8)
                GmViewKeyDown(view, uint32_t(n.notifyData), 0);
            break;
        case GM_VIEW_CODE_MOBILE_START_MENU:
            if (n.notifyId == 7 && n.notifyData < 11)
                input.startMenuItem(view, GVF_MOBILE_MENU_ITEMS[n.notifyData]);
            break;
        case GM_VIEW_CODE_START_MENU_MESSAGE:
            if (n.notifyId == 12)
                FrameBroadcastWords(GM_MSG_START_MENU_MESSAGE, {});
            break;
        case GM_VIEW_CODE_ITEM_CONFIRM:
            // The item to discard travels as the user data of the question's own frame, so whoever
            // opens the question must store the item there.
            if (n.notifyId == GVF_CONFIRMED)
                GmViewDiscardItem(uint32_t(FrameGetUserData(n.childFrameId)));
            break;
        case GM_VIEW_CODE_NOTIFY_TEXT:
            if (n.notifyId == 12)
                EventQuit();
            break;
        case GVF_CODE_SALVAGE_FIRST:
        case GVF_CODE_SALVAGE_SECOND:
            // The answer tells which question was confirmed: 122 for code 110 and 121 for code
            // 111. Notification 10 sends 120 for either of them.
            if (n.notifyId == GVF_CONFIRMED)
                input.itemSalvageAnswer(code == GVF_CODE_SALVAGE_FIRST ? 122 : 121);
            else if (n.notifyId == 10)
                input.itemSalvageAnswer(120);
            break;
        case GM_VIEW_CODE_ITEM_AMOUNT: {
            // The amount dialog's record {item, count}; it answers control
            // message 86 with the bag and slot it was opened for.
            const auto* amount = reinterpret_cast<const uint32_t*>(n.notifyData);
            // The item is checked again when the answer arrives, because it may have gone while
            // the dialog was open. A null record or item 0 ends here too.
            if (n.notifyId != 7 || !amount || !amount[0] || !input.itemValid(amount[0]))
                break;
            uint32_t place[2] = {0, 0};
            // The dialog writes through this pointer to a local array, so it has to answer before
            // the call returns. If it writes nothing, the place stays bag 0, slot 0.
            input.sendChild(view, code, GVF_CTL_SET, reinterpret_cast<uintptr_t>(place), 0);
            input.itemMoveToBag(amount[0], amount[1], place[0], place[1]);
            break;
        }
        case GM_VIEW_CODE_START_MENU: {
            const auto* words = reinterpret_cast<const uint32_t*>(n.notifyData);
            // The bar's record {item, position x, position y}.
            if (n.notifyId == 10 && words && words[0] < GVF_START_ITEMS) {
                float position[2];
                // The position lies as two floats behind the item in a record read as integers.
                // Copying the bytes avoids reading them through a pointer of the wrong type.
                std::memcpy(position, words + 1, sizeof(position));
                input.startMenuPlaceIcon(words[0], view, GM_VIEW_CODE_START_ICON_FIRST + words[0],
                                         position);
            } else if (n.notifyId == 11) {
                input.startMenuItem(view, uint32_t(n.notifyData));
            }
            break;
        }
        case GM_VIEW_CODE_TRADE_BUTTON:
            if (n.notifyId == 7)
                FrameBroadcastWords(GM_MSG_TRADE_TARGET, {input.getTarget()});
            break;
        case GVF_CODE_PARTY_ERROR:
            // Nothing happens unless the party's flag 6 is set; flag 7 then decides whether the
            // battle dialog opens as well. The mission status is asked for its content frame, and
            // that frame gets message 86 with 1 only if there is one.
            if (n.notifyId != 7 || !input.partyFlag6())
                break;
            if (input.partyFlag7())
                GmViewShowDialog(view, GM_DLG_PARTY_BATTLE, true, 0);
            if (const FrameId content =
                    input.sendChild(view, GM_VIEW_CODE_MISSION_STATUS, GVF_CTL_CONTENT, 0, 0))
                FrameSendMsg(content, GVF_CTL_SET, 1, 0);
            break;
        case GM_VIEW_CODE_PARTY:
        case CONTROL_DIRECTLY_MAPPED_TERM:
            GmViewPartyNotify(view, n);
            break;
        case GM_VIEW_CODE_PROXIMITY: {
            // The list's record {agent, action}.
            const auto* words = reinterpret_cast<const uint32_t*>(n.notifyData);
            // The record holds the agent first and the action second, while the call takes them
            // the other way round.
            if (n.notifyId == 7 && words)
                input.coreDoAction(words[1], words[0], true);
            break;
        }
        case GM_VIEW_CODE_GOLD_SPLIT:
            // The gold dropped into the world: the amount the dialog answers
            // (its minimum is one coin; a zero amount is dropped).
            if (n.notifyId == 7 && n.notifyData && input.discardGold)
                input.discardGold(uint32_t(n.notifyData));
            else if (n.notifyId == 7)
                LogMsg(LOG_ERROR, "Game view: a discard of no gold ignored");
            break;
        case GM_VIEW_CODE_ITEM_SPLIT: {
            // The dialog's record {item, count}.
            const auto* amount = reinterpret_cast<const uint32_t*>(n.notifyData);
            // As with the amount dialog, the item must still be valid when the answer comes in;
            // otherwise nothing is discarded.
            if (n.notifyId == 7 && amount && amount[0] && input.itemValid(amount[0]))
                input.discardItemCount(amount[0], amount[1]);
            break;
        }
        case GM_VIEW_CODE_OBSERVER_GAMES:
            if (n.notifyId == 7)
                GmViewShowObserverList(view, false);
            break;
        default:
            break;
    }
}

// Keeps the pointer, not a copy, so the host must outlive its use here. Null brings back the
// default.
void GmViewFrameSetHost(const GmViewFrameHost* host) {
    s_gvfHost = host ? host : &GVF_DEFAULT_HOST;
}

const GmViewFrameHost& GmViewFrameGetDefaultHost() {
    return GVF_DEFAULT_HOST;
}

const GmViewFrameHost& GmViewFrameGetHost() {
    return *s_gvfHost;
}

// Returns the per-frame state to its start. The list goes through GvfReleaseList instead of being
// emptied directly, as the agents' references must be closed. A previousUpdate of 0 keeps the time
// between two sessions from counting as a gap. The chosen host stays.
void GmViewFrameReset() {
    s_gvf.previousUpdate = 0;
    s_gvf.hoverCounter = 0;
    s_gvf.hoverType = 0;
    GvfReleaseList();
    s_gvf.clear = false;
    s_gvf.colour = 0;
    s_gvf.prepared = false;
    s_gvf.drawn = 0;
    s_gvf.touchId = GVF_NO_TOUCH;
    GmViewAuxReset();
}

// Builds the view and projection from a camera and then checks the result by unprojecting the
// corners of its volume. The field of view must not be 0, and eye and target must differ; the
// callers here test both first. The function overwrites the current transforms, so GmViewFrameProc
// saves them beforehand and restores them afterwards.
void GmViewSetView(FrameId gameView, const Coord3f& eye, const Coord3f& lookAt, float fov) {
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // The up vector is -z: in this world, height grows towards negative z.
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, Coord3f{0.0f, 0.0f, -1.0f});
    ASSERT_TEXT(fov != 0.0f, "fov != 0.0f");
    // A cinematic or the old field-of-view option selects perspective mode 0; otherwise mode 2 is
    // used.
    const bool mode0 = GvfH().cinematicRunning() || GvfH().oldFov();
    FrameSetPerspective(gameView, fov, GM_VIEW_FAR, mode0 ? 0 : 2);
    Coord3f corners[8];
    // The bounds start inside out, so the first finite corner sets both of them.
    Coord3f low{INFINITY, INFINITY, INFINITY};
    Coord3f high{-INFINITY, -INFINITY, -INFINITY};
    bool valid = true;
    for (uint32_t i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 the side in x, bit 1 the side in y, bit 2 the
        // depth. Corner 5, binary 101, is x = 1, y = -1 with the depth flag set. It works on the
        // transforms just loaded, so it can't move above them.
        GrTransformUnprojectPoint(&corners[i], (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f,
                                  (i & 4) != 0);
        const Coord3f& c = corners[i];
        low = Coord3f{std::fmin(low.x, c.x), std::fmin(low.y, c.y), std::fmin(low.z, c.z)};
        high = Coord3f{std::fmax(high.x, c.x), std::fmax(high.y, c.y), std::fmax(high.z, c.z)};
        // Needed besides the limits below, because fmin and fmax skip a NaN: a corner with one
        // would leave the bounds untouched and pass the range test.
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
            valid = false;
    }
    // Exactly a million units still passes; a corner at x = 1200000 fails.
    if (low.x < -GVF_FRUSTUM_LIMIT || low.y < -GVF_FRUSTUM_LIMIT || low.z < -GVF_FRUSTUM_LIMIT ||
        high.x > GVF_FRUSTUM_LIMIT || high.y > GVF_FRUSTUM_LIMIT || high.z > GVF_FRUSTUM_LIMIT)
        valid = false;
    if (valid)
        return;
    LogMsg(LOG_ERROR, "Invalid frustum:");
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    LogMsg(LOG_ERROR, "Position = %f, %f, %f", double(eye.x), double(eye.y), double(eye.z));
    LogMsg(LOG_ERROR, "Target = %f, %f, %f", double(lookAt.x), double(lookAt.y), double(lookAt.z));
    LogMsg(LOG_ERROR, "Fov = %f", double(fov));
    for (uint32_t i = 0; i < 8; ++i)
        LogMsg(LOG_ERROR, "Point %u: %f, %f, %f", i, double(corners[i].x), double(corners[i].y),
               double(corners[i].z));
    // An unusable camera leaves an identity view instead of the broken one. The perspective set
    // above remains.
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
}

// Collects the models that GvfRender draws later. The order matters: the map's view update yields
// the direction for the model view, the agents are rendered into the list next, and the map's
// passes append to it last.
void GmViewPrepare(FrameId gameView, float seconds) {
    seconds = GvfSeconds(seconds);
    const GmViewCamera& camera = GmViewGetCamera();
    // Normally empty already, but a prepare that was not followed by a render has left its models
    // here, and their references must be closed before the list is filled again.
    GvfReleaseList();
    s_gvf.clear = false;
    s_gvf.colour = 0;
    GvfH().modelAdvanceTime(seconds);
    const bool map = GvfH().mapReady();
    // Stays zero when there is no map, and the model view is then set with that zero direction.
    Coord3f direction{0.0f, 0.0f, 0.0f};
    if (map)
        GvfH().mapUpdateView(seconds, camera.eye, camera.lookAt, Coord3f{0.0f, 0.0f, -1.0f},
                             &direction);
    GvfH().modelViewSetCurrent(camera.eye, direction);
    GvfH().agentRender(seconds, &s_gvf.list);
    const uint32_t agents = s_gvf.list.Count();
    // Recorded before the map's passes add their borrowed models, so it counts the agents alone.
    // Taken later, it would make GvfReleaseList close handles that belong to the map.
    s_gvf.agentModels = agents;
    GvfHover(gameView);
    if (map) {
        // The map's models follow the agents' in the list; the agents show
        // in the reflection only with the view's flag.
        const bool reflect = (GmViewGetFlags() & GM_VIEW_FLAG_MISSION_20000) != 0;
        GvfH().mapPasses(seconds, reflect ? s_gvf.list.Ptr() : nullptr, reflect ? agents : 0,
                         &s_gvf.list, &s_gvf.clear, &s_gvf.colour);
    }
    GvfH().endSubFrame();
    s_gvf.prepared = true;
}

uint32_t GmViewGetDrawnModels() {
    return s_gvf.drawn;
}

// Entry point for the view's messages. True means handled, with the result set to 0; false passes
// the message on. Notifications are acted on and still return false.
bool GmViewFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/, uint32_t* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        if (p1)
            GmViewNotify(hdr->frameId, *reinterpret_cast<const FrameMsgNotify*>(p1));
        return false;  // on to FrameDefProc
    }
    if (hdr->msgId == FRAME_MSG_GAMEPAD_MODE) {
        // A gamepad targets what the character faces; the pointer what it
        // points at.
        const auto* mode = reinterpret_cast<const FrameMsgGamepadMode*>(p1);
        // A missing record counts as no gamepad, so targeting falls back to the pointer mode.
        const bool active = mode && mode->active;
        GvfH().setAutoTargetMode(active ? AV_AUTO_TARGET_MODE_GAMEPAD
                                        : AV_AUTO_TARGET_MODE_POINTER);
        GvfH().proximityUpdate(hdr->frameId, active);
        *result = 0;
        return true;
    }
    // Filters the messages before the transforms are touched: anything but these four returns
    // here, ahead of the pushes.
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
        case FRAME_MSG_FRAME:
        case FRAME_MSG_PREPARE:
        case FRAME_MSG_RENDER_3D:
            break;
        default:
            return false;
    }
    *result = 0;
    const FrameId view = hdr->frameId;
    // The view check: the camera's last output sets the 3-D view for the
    // message; the transforms return to what they were after it.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    const GmViewCamera& camera = GmViewGetCamera();
    // Without a usable camera the message still runs, on the transforms that were current when it
    // arrived.
    if (view && GvfCameraSet(camera) && camera.fov != 0.0f)
        GmViewSetView(view, camera.eye, camera.lookAt, camera.fov);
    switch (hdr->msgId) {
        case FRAME_MSG_TICK:
            if (p1)
                GvfTick(view, *reinterpret_cast<const FrameMsgTick*>(p1));
            break;
        case FRAME_MSG_FRAME:
            if (p1)
                GvfUpdate(view, *reinterpret_cast<const FrameMsgFrame*>(p1));
            break;
        case FRAME_MSG_PREPARE:
            // A null parameter prepares the frame with no time passed instead of skipping it, so
            // the render that follows still has a list.
            GmViewPrepare(view, p1 ? *reinterpret_cast<const float*>(p1) : 0.0f);
            break;
        default:
            GvfRender(view);
            break;
    }
    // Matches the two pushes above. The cases of the switch leave by break for this reason: a
    // return among them would leave both transforms on their stacks.
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    return true;
}
