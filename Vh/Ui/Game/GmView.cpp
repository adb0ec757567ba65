// The game view root frame: its creation with the HUD, layout, timers,
// tear-down and the HUD rebuild. See Vh/Ui/Game/Gm.h.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Compass/Compass.h"
#include "Vh/Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmMissionStatus.h"
#include "Vh/Ui/Game/GmPerf.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmStartMenuBar.h"
#include "Vh/Ui/Game/GmSwipeZone.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "Vh/Ui/Game/Observe/Observe.h"
#include "Vh/Ui/Game/Party/Party.h"
#include "Vh/Ui/Game/Quest/Quest.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "Vh/Ui/UiIcon.h"
#include "Vh/Ui/UiPlacementContainer.h"
#include "Vh/Ui/UiRoot.h"
#include "Vh/Ui/UiTuning.h"

#include <cmath>
#include <limits>

namespace {

// The HUD children: their frame procedure does nothing more.
uint32_t InputGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// The controls' messages the game view hands its HUD children.
constexpr uint32_t HUD_MSG_AGENT = FRAME_MSG_EX;            // 86: the agent to show
// BuildHud sends this to the skill bar and HUD_MSG_AGENT to the two status bars, each time
// straight after creating the child, because the agent is not part of their create parameters.
constexpr uint32_t HUD_MSG_SKILL_AGENT = FRAME_MSG_EX + 1;  // 87: the skill bar's agent
// The frame queues' kinds: their priorities on the shared queue.
constexpr UiFrameQueueCreate QUEUE_KIND_TEXT = {0, 0};
// Hints form a queue group of their own: they do not wait for the other
// notices.
constexpr UiFrameQueueCreate QUEUE_KIND_HINT = {2, 1};
// Both dialogue queues are created from this one record. Its second word is 0 as in
// QUEUE_KIND_TEXT, so dialogue shares the group of the text queues, while hints stand apart with
// 1.
constexpr UiFrameQueueCreate QUEUE_KIND_DIALOGUE = {3, 0};
// The blurb queue's item.
constexpr UiPlacementItem BLURB_ITEM = {0, 0, GmBlurbProc, 0};
// Text ids of the trade button.
constexpr uint32_t TRADE_BUTTON_TEXT = 1094;
// The layout's constants: the score summary's share of the width and its
// distance below the top, ordinary and raised.
constexpr float SCORE_WIDTH_SHARE = 0.4f;
// Both distances are measured downwards from the view's top edge. LayoutView subtracts them from
// the height, so the larger value puts the summary lower on the screen.
constexpr float SCORE_TOP = 95.0f;
constexpr float SCORE_TOP_RAISED = 195.0f;
// The error line's fade.
constexpr float ERROR_LINE_FADE_SECONDS = 1.5f;
// The user data that marks the observer game list faded out.
constexpr uintptr_t OBSERVER_GAMES_FADED = 2;

// Kept at file level because BuildHud passes its address as the joystick's create parameter. The
// same goes for s_joystickInput, whose address is sent in a message.
GmCtlJoystickResponse s_joystickResponse{1, 3.0f};
// The joystick's input: the area takes the pointer while it is given one.
GmCtlJoystickOutput s_joystickInput{};
// The mobile start menu's images and its create record, alive with the
// view's HUD.
HFrameImageList s_mobileMenuImages = nullptr;
// One entry fewer than there are images, since image 0 belongs to the main button. The create
// record below points into this array, so both have static storage.
GmMobileMenuEntry s_mobileMenuEntries[GM_VIEW_MOBILE_START_MENU_IMAGES - 1] = {};
GmMobileMenuCreate s_mobileMenuCreate = {};
// The touch action cluster's create record.
GmMobileClusterCreate s_mobileCluster = {};
// The outpost bit is added on top of the base style: the cluster gets 0x6000 in an outpost and
// 0x4000 elsewhere.
constexpr uint32_t MOBILE_CLUSTER_STYLES = 0x4000;
constexpr uint32_t MOBILE_CLUSTER_STYLE_OUTPOST = 0x2000;
// The key commands the entry's hero notices name.
constexpr uint32_t ENTRY_KEY_SKILLS = 143;
// Only the notice about a missing weapon names this command; the notices about attribute points
// and an empty skill bar name ENTRY_KEY_SKILLS.
constexpr uint32_t ENTRY_KEY_INVENTORY = 139;
// The hero's attribute points worth a notice: more than this many, more
// than half of them unspent.
constexpr uint32_t ENTRY_HERO_POINTS_MIN = 9;

// The default host's report clears all its outputs, so EntryNotices finds three zero values and
// prints no item line.
void EntryItemReport(uint32_t values[3], uint32_t* condition) {
    values[0] = values[1] = values[2] = 0;
    *condition = 0;
}

// Restarts the enumeration on each call and steps index + 1 times, so index 2 takes three steps
// and no cursor survives between calls. Running out of heroes returns false with out untouched,
// which is what ends the loop in EntryNotices.
bool EntryHero(uint32_t index, GmViewEntryHero* out) {
    unsigned at = 0;
    const CharHeroActive* hero = nullptr;
    for (uint32_t i = 0; i <= index; ++i)
        if (!(hero = CharCliHeroEnumActive(&at)))
            return false;
    out->agent = hero->agent;
    out->pointsUnspent = CharCliAgentGetAttribPointsAvail(hero->agent);
    out->pointsTotal = CharCliAgentGetAttribPointsTotal(hero->agent);
    // Starts as true and is cleared by the first slot that holds a skill. The skill variable is
    // set to 0 anew for each slot, so nothing carries over from the slot before.
    out->skillBarEmpty = true;
    for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        uint32_t skill = 0, copy = 0;
        CharCliSkillBarGetSkill(hero->agent, slot, &skill, &copy);
        out->skillBarEmpty &= skill == 0;
    }
    bool visible = false;
    // The inventory id is tested first: a hero without one is not reported as lacking a weapon,
    // and the item client is not asked about id 0.
    out->weaponSlotEmpty =
        hero->inventoryId && !ItemCliGetEquippedItem(hero->inventoryId, 0, &visible);
    return true;
}

// Leaves the array as it came when the agent view is not initialized. CreateView passes a new,
// empty array, so in that case it makes no party labels.
void EntryCharacters(TArray<uint32_t>* out) {
    if (IAgentView::AvIsInitialized())
        IAgentView::AvEnumAgents(GM_VIEW_AGENT_MASK_CHARACTERS, out);
}

// The initializers are positional: their order must follow the members of GmViewEntryHost.
const GmViewEntryHost ENTRY_DEFAULT_HOST = {EntryItemReport, EntryHero, CommCliShowCodedText,
                                            EntryCharacters};
// Not null at any time, because GmViewSetEntryHost turns null into the default table. The calls
// through it therefore need no check.
const GmViewEntryHost* s_entryHost = &ENTRY_DEFAULT_HOST;

// Clearing the handle makes a second call harmless. That matters because both MobileMenuRecord and
// TearDown release the list, and on the desktop layout there may be none.
void ReleaseMobileMenuImages() {
    if (s_mobileMenuImages)
        HandleClose(HandleFrom(s_mobileMenuImages));
    s_mobileMenuImages = nullptr;
}

// The mobile start menu's create record: image 0 of its art for the main
// button, 1 to 11 for the entries 0 to 10.
uintptr_t MobileMenuRecord() {
    // GmViewRebuild does not go through TearDown, so the list of the previous build can still be
    // held here and would leak if it were overwritten. The rebuild has already destroyed the
    // children, the old menu button among them.
    ReleaseMobileMenuImages();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_VIEW_ART_MOBILE_START_MENU, path);
    s_mobileMenuImages = FrameImageListCreateFromArt(
        GR_FORMAT_ARGB8888, 7, 0, Coord2u{64, 64}, Coord2u{GM_VIEW_MOBILE_START_MENU_ART_WIDTH, 64},
        path, GM_VIEW_MOBILE_START_MENU_IMAGES);
    // Without the image list no record is handed over, and BuildHud creates the menu button with a
    // create parameter of 0.
    if (!s_mobileMenuImages)
        return 0;
    // The bound is written as i + 1 so that the loop ends with the last entry of the array, which
    // is one shorter than the image count.
    for (uint32_t i = 0; i + 1 < GM_VIEW_MOBILE_START_MENU_IMAGES; ++i)
        s_mobileMenuEntries[i] = {i, s_mobileMenuImages, i + 1};
    s_mobileMenuCreate = {s_mobileMenuImages, 0, s_mobileMenuEntries,
                          GM_VIEW_MOBILE_START_MENU_IMAGES - 1};
    return reinterpret_cast<uintptr_t>(&s_mobileMenuCreate);
}

// The name of the physical key bound to a command, coded; null when none.
const char16_t* BoundKeyName(uint32_t command) {
    // The enumeration is asked once, starting from index 0, so a command bound to several keys is
    // named by the first one found.
    uint32_t index = 0, osKey = 0;
    return FrameEnumOsKey(command, &index, &osKey) ? ConstKeyGetName(osKey) : nullptr;
}

// A null key name sends the text by its id alone. The item report lines take this path on purpose,
// and so does a hero notice whose command has no key bound.
void EntryChat(uint32_t text, const char16_t* keyName) {
    const char16_t* coded = keyName
                                ? TextEncodeFormat(text, {TextCoded(TEXT_PARAM_CODED1, keyName)})
                                : TextEncodeId(text);
    s_entryHost->chatLine(GM_VIEW_ENTRY_CHAT_CHANNEL, coded);
}

// Creation steps 11 and 12: the item client's outpost values and the
// heroes that want attention.
void EntryNotices(bool outpost, bool gameMap) {
    // The item report concerns outposts only. The hero loop below runs on any map, and there the
    // points notice is the one check that does not depend on the map.
    if (outpost) {
        uint32_t values[3] = {};
        uint32_t condition = 0;
        s_entryHost->itemReport(values, &condition);
        // Values and texts are matched by index, so a report of {0, 5, 0} prints the second text
        // alone. The value only decides whether the line appears; it is not part of the text.
        for (uint32_t i = 0; i < 3; ++i)
            if (values[i])
                EntryChat(GM_VIEW_TEXT_ITEM_REPORT[i], nullptr);
    }
    GmViewEntryHero hero{};
    for (uint32_t i = 0; s_entryHost->hero(i, &hero); ++i) {
        // Doubling the unspent points compares with half the total without losing a fraction. With
        // 10 points in total, 5 unspent give 10 > 10 and no notice, while 6 give 12 > 10 and a
        // notice. A total of 9 stays silent whatever is unspent.
        if (hero.pointsTotal > ENTRY_HERO_POINTS_MIN && 2 * hero.pointsUnspent > hero.pointsTotal)
            EntryChat(GM_VIEW_TEXT_HERO_POINTS, BoundKeyName(ENTRY_KEY_SKILLS));
        // The empty skill bar and the missing weapon are reported on game maps only.
        if (!gameMap)
            continue;
        if (hero.skillBarEmpty)
            EntryChat(GM_VIEW_TEXT_HERO_NO_SKILLS, BoundKeyName(ENTRY_KEY_SKILLS));
        if (hero.weaponSlotEmpty)
            EntryChat(GM_VIEW_TEXT_HERO_NO_WEAPON, BoundKeyName(ENTRY_KEY_INVENTORY));
    }
}

// Common path for the HUD children. Takes the code before the styles, the reverse of FrameCreate's
// order, so take care when turning one call into the other. Returns 0 when the frame could not be
// created, and callers that send a message afterwards test for that.
FrameId MakeChild(FrameId parentFrameId, uint32_t code, uint32_t styles, int32_t layer,
                  FrameProcFn proc, uintptr_t createParam, const char16_t* name) {
    const FrameId child = FrameCreate(parentFrameId, styles, code, proc, createParam, name);
    if (!child)
        return 0;
    // Layer 0 stands for leaving the layer alone, so a child cannot be put on layer 0 explicitly
    // through this function.
    if (layer)
        FrameSetLayer(child, layer);
    if (const uint32_t title = GmViewGetChildTitle(code))
        FrameSetTitle(child, TextEncodeId(title));
    return child;
}

// The touch HUD's swipe zone in the tuning's swipe units (the fifth value
// is not used); only the tap tracker starts drags.
void ConfigureSwipeZone(FrameId zone) {
    const float* units = UiGetTuning().swipeZoneUnits;
    const CtlSwipeConfig config{
        std::numeric_limits<float>::infinity(), units[0], units[1], units[2], units[3], 1};
    const float scales[2] = {1000.0f, 500.0f};
    GmSwipeZoneConfigure(zone, config, scales);
}

// A child left wholly to its form (no stored place) that the form does not
// place either.
bool LeftUnplaced(FrameId child) {
    // A child that has a control in the form counts as placed, whatever its numbers say. Only
    // without one is the position examined.
    if (FrameHasFormControl(child))
        return false;
    FramePosition position{};
    FrameGetPosition(child, &position);
    // All four coordinates must be zero and the flags exactly FRAME_POS_FORM. A stored place with
    // a single other value keeps the child out of the default placement.
    return position.flags == FRAME_POS_FORM && position.x0 == 0 && position.y0 == 0 &&
           position.x1 == 0 && position.y1 == 0;
}

// The name of a child the mobile layout leaves unnamed.
const char16_t* DesktopName(const char16_t* name) {
    // Reads the layout mode, so CreateView has to call GmViewSetMobileLayout before BuildHud.
    return GmViewIsMobileLayout() ? nullptr : name;
}

// Creates the children in three groups: the observer's two frames or the player's HUD, then those
// both kinds of viewer get, and finally the start menu, target and icons. Messages that give a
// child its agent or first item follow directly on its creation and are skipped if that failed.
// Positions are not set here; CreateView applies the form and the stored places afterwards.
void BuildHud(FrameId view) {
    const bool mobile = GmViewIsMobileLayout();
    // Two separate tests, because a map may be neither: one flag being false does not make the
    // other true.
    const bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    const bool gameMap = MissionCliGetMap() == MISSION_MAP_GAME;
    const uintptr_t agent = CharCliAgentGetControlled();
    if (MissionCliIsObserver()) {
        MakeChild(view, GM_VIEW_CODE_OBSERVE_AUTO, 0, 0, ObserveAutoProc, 0, u"ObserveAuto");
        MakeChild(view, GM_VIEW_CODE_OBSERVED_PARTIES, 0, -4, PtObservedPartiesHudProc, 0,
                  u"ObservedPartiesHud");
    } else {
        MakeChild(view, GM_VIEW_CODE_NPC_DIALOGUE_1, 0, 0, UiFrameQueueProc,
                  reinterpret_cast<uintptr_t>(&QUEUE_KIND_DIALOGUE), u"NpcDialogue1");
        MakeChild(view, GM_VIEW_CODE_NPC_DIALOGUE_2, 0, 0, UiFrameQueueProc,
                  reinterpret_cast<uintptr_t>(&QUEUE_KIND_DIALOGUE), u"NpcDialogue2");
        MakeChild(view, GM_VIEW_CODE_BUNDLE, 0, 2, GmBundleProc, 0, u"Bundle");
        if (mobile) {
            if (const FrameId joystick =
                    MakeChild(view, GM_VIEW_CODE_JOYSTICK, 0, -1, GmCtlVirtualJoystickProc,
                              reinterpret_cast<uintptr_t>(&s_joystickResponse), u"JoystickRegion"))
                FrameSendMsg(joystick, GM_CTL_JOYSTICK_MSG_INPUT,
                             reinterpret_cast<uintptr_t>(&s_joystickInput), 0);
            if (const FrameId zone = MakeChild(view, GM_VIEW_CODE_CAMERA_SWIPE, 0, -1,
                                               GmSwipeZoneProc, 0, u"CameraSwipeZone"))
                ConfigureSwipeZone(zone);
            // Refilled on every build, so a rebuild picks up the agent controlled at that moment
            // and the current kind of map. It must be complete before the next line passes its
            // address.
            s_mobileCluster = {uint32_t(agent), MOBILE_CLUSTER_STYLES |
                                                    (outpost ? MOBILE_CLUSTER_STYLE_OUTPOST : 0)};
            MakeChild(view, GM_VIEW_CODE_MOBILE_ACTIONS, 0, 0, GmMobileActionClusterProc,
                      reinterpret_cast<uintptr_t>(&s_mobileCluster), u"MobileActionCluster");
            MakeChild(view, GM_VIEW_CODE_MOBILE_WEAPONS, 0, 0, GmMobileWeaponClusterProc, 0,
                      u"MobileWeaponCluster");
        }
        MakeChild(view, GM_VIEW_CODE_COMPASS, 0, -1, CompassFrameProc, 0, DesktopName(u"Compass"));
        if (const FrameId effects = MakeChild(view, GM_VIEW_CODE_EFFECTS, 0x1000, -3, GmEffectProc,
                                              0, DesktopName(u"Effects"))) {
            // The agent is 0 when no character is controlled yet; it is sent all the same.
            FrameSendMsg(effects, GM_EFFECT_MSG_SET_AGENT, agent, 0);
            if (MissionCliIsObserver())
                FrameSendMsg(effects, GM_EFFECT_MSG_SET_ORIENTATION, 2, 0);
        }
        MakeChild(view, GM_VIEW_CODE_HINT, 0, 0, UiFrameQueueProc,
                  reinterpret_cast<uintptr_t>(&QUEUE_KIND_HINT), u"Hint");
        MakeChild(view, GM_VIEW_CODE_LEVEL_PROGRESS, mobile ? 0x1000 : 0, 0, GmLevelProgressProc, 0,
                  DesktopName(u"LevelProgress"));
        MakeChild(view, GM_VIEW_CODE_MISSION_PROGRESS, 0, 0, GmMissionProgressProc, 0,
                  DesktopName(u"MissionProgress"));
        // Made without a name on both layouts. GmViewUpdateProximityList later finds this child by
        // its code and takes it over instead of creating a second one.
        MakeChild(view, GM_VIEW_CODE_PROXIMITY, 0, 0, GmProximityPanelProc, 0, nullptr);
        if (!mobile) {
            // The desktop bar and the touch clusters exclude each other. 0xE000 is 0xC000 plus
            // 0x2000, the same bit that marks an outpost in the touch cluster's styles.
            if (const FrameId bar =
                    MakeChild(view, GM_VIEW_CODE_SKILL_BAR, outpost ? 0xE000 : 0xC000, 0,
                              GmSkBarProc, 0, u"SkillBar"))
                FrameSendMsg(bar, HUD_MSG_SKILL_AGENT, agent, 0);
        }
        MakeChild(view, GM_VIEW_CODE_SKILL_WARMUP, 0, 1, GmSkWarmupProc, 0, u"SkillWarmup");
        // The same frame procedure as the effects child serves here under another code; the styles
        // 0x3000 instead of 0x1000 tell the two apart.
        if (const FrameId upkeep = MakeChild(view, GM_VIEW_CODE_SKILL_UPKEEP, 0x3000, 0,
                                             GmEffectProc, 0, DesktopName(u"SkillUpkeep")))
            FrameSendMsg(upkeep, GM_EFFECT_MSG_SET_AGENT, agent, 0);
        // Energy and health share one procedure and differ in their style words. The touch layout
        // adds one bit to each: 0x92000 + 0x1000000 = 0x1092000 here, and 0xA2000 + 0x800000 =
        // 0x8A2000 for health.
        if (const FrameId energy =
                MakeChild(view, GM_VIEW_CODE_STAT_ENERGY, mobile ? 0x1092000 : 0x92000, 1,
                          GmAgentStatusProc, 0, DesktopName(u"StatEnergy")))
            FrameSendMsg(energy, HUD_MSG_AGENT, agent, 0);
        if (const FrameId health =
                MakeChild(view, GM_VIEW_CODE_STAT_HEALTH, mobile ? 0x8A2000 : 0xA2000, 1,
                          GmAgentStatusProc, 0, DesktopName(u"StatHealth")))
            FrameSendMsg(health, HUD_MSG_AGENT, agent, 0);
        // The framed button's create record: the button's coded text.
        const uintptr_t tradeWords[1] = {
            reinterpret_cast<uintptr_t>(TextEncodeId(TRADE_BUTTON_TEXT))};
        // tradeWords is a local array that is gone once this branch ends, so its address is good
        // for the creation itself and must not be kept.
        MakeChild(view, GM_VIEW_CODE_TRADE_BUTTON, 0x40000, 0, UiCtlTipButtonProc,
                  reinterpret_cast<uintptr_t>(tradeWords), u"BtnTrade");
        // The button starts out hidden under reason 0. It can only be hidden once it exists, hence
        // the order.
        GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, false, 0);
        // The weapon bar is left out on touch layouts and on the game maps of chapter five; the
        // outposts of chapter five still get it.
        if (!mobile && !(gameMap && MissionCliIsChapterFive()))
            MakeChild(view, GM_VIEW_CODE_WEAPON_BAR, 0, 0, GmWeaponBarProc, 0, u"WeaponBar");
        MakeChild(view, GM_VIEW_CODE_TASK_TRACKER, 0, -1, TaskTrackerProc, 0, u"TaskTracker");
        MakeChild(view, GM_VIEW_CODE_INPUT_GUIDE, 0, 0, InputGuideProc, 0, u"InputGuide");
    }

    // Unlike the other queues this one gets an item at once, so the blurb is queued from the
    // moment the HUD is built.
    if (const FrameId blurb = MakeChild(view, GM_VIEW_CODE_BLURB, 0, 0, UiFrameQueueProc,
                                        reinterpret_cast<uintptr_t>(&QUEUE_KIND_TEXT), u"Blurb"))
        FrameSendMsg(blurb, UI_FRAME_QUEUE_MSG_ENQUEUE, reinterpret_cast<uintptr_t>(&BLURB_ITEM),
                     0);
    MakeChild(view, GM_VIEW_CODE_CHAT, 0, 0, GmChatProc, 0, DesktopName(u"Chat"));
    MakeChild(view, GM_VIEW_CODE_DAMAGE_MONITOR, 0, 1, GmDmgMonitorProc, 0, u"DamageMonitor");
    const District* district = MissionCliGetDistrict();
    // The chooser needs a real district instance: with 0 or 0xffffffff as the instance there is no
    // current district to show, and the child is not made.
    if (!mobile && outpost && district && district->instance != 0 &&
        district->instance != 0xffffffffu) {
        if (const FrameId chooser =
                MakeChild(view, GM_VIEW_CODE_DISTRICT, UI_CTL_DISTRICT_STYLE_TRAVEL, 0,
                          UiCtlDistrictProc, 0, u"District")) {
            // Copied field by field since the two records differ in type: the territory becomes
            // signed here. The copy is local and serves for this one message.
            const UiCtlDistrict current = {district->mission, int32_t(district->territory),
                                           district->language, district->instance};
            FrameSendMsg(chooser, UI_CTL_DISTRICT_MSG_SET_CURRENT,
                         reinterpret_cast<uintptr_t>(&current), 0);
        }
    }
    MakeChild(view, GM_VIEW_CODE_DNSTAT, 0, 0, DnStatProc, 0, u"DnStat");
    MakeChild(view, GM_VIEW_CODE_CLOCK, 0x800, 10, StClockProc, 0, u"StClock");
    // Uses only the condition of the report; EntryNotices asks again later for the values. A
    // host's itemReport is thus called twice for each outpost build and should give the same
    // answer both times.
    if (outpost) {
        uint32_t values[3] = {};
        uint32_t condition = 0;
        s_entryHost->itemReport(values, &condition);
        if (condition == GM_VIEW_ITEM_CONDITION_AUXILIARY)
            GmViewShowDialog(view, GM_DLG_INV_AUXILIARY, true, 0);
    }
    if (const FrameId status = MakeChild(view, GM_VIEW_CODE_MISSION_STATUS, 0, 4,
                                         UiPlacementContainerProc, 0, u"MissionStatus"))
        UiPlacementContainerAddItem(status, 0x300, 0, GmMissionStatusProc, 0);
    MakeChild(view, GM_VIEW_CODE_NOTIFY_TEXT, 0, 0, UiFrameQueueProc,
              reinterpret_cast<uintptr_t>(&QUEUE_KIND_TEXT), u"NotifyText");
    if (UiGetClientSettings().flags & CLIENT_SETTING_PERF)
        MakeChild(view, GM_VIEW_CODE_PERF, 0, 9, GmPerfProc, 0, u"Perf");
    MakeChild(view, GM_VIEW_CODE_SKILL_MONITOR, 0, 1, GmSkMonitorProc, 0,
              DesktopName(u"SkillMonitor"));
    // Exactly one start menu is created, on layer 8 in either layout. MobileMenuRecord runs as
    // part of the call, so the image list exists before the button does.
    if (mobile)
        MakeChild(view, GM_VIEW_CODE_MOBILE_START_MENU, 0, 8, GmMobileMenuButtonProc,
                  MobileMenuRecord(), nullptr);
    else
        MakeChild(view, GM_VIEW_CODE_START_MENU, FRAME_STYLE_POPUP, 8, GmStartMenuBarProc, 0,
                  u"StartMenuBar");
    MakeChild(view, GM_VIEW_CODE_TARGET, mobile ? 0x1000 : 0, 0, GmAgentSelectionProc, 0,
              DesktopName(u"Target"));
    GmViewCreateStartMenuIcons(view);
}

// The creation steps, also run again by the rebuild.
void CreateView(FrameId view, uintptr_t createParam) {
    // The layout is settled first, because BuildHud, DesktopName and the proximity list all read
    // it. A rebuild evaluates it again, which is how a change of HUD kind takes effect.
    const bool mobile = !GmIsDesktopHud();
    GmViewSetMobileLayout(mobile);
    // The flag goes into one argument and 0 into the other, so the desktop layout takes off what
    // an earlier touch layout had put on.
    UiCtlScrollSetGlobalFlags(mobile ? UI_CTL_SCROLL_THIN : 0, mobile ? 0 : UI_CTL_SCROLL_THIN);
    // In the world the chat log delivers whispers (held back again when
    // the view goes).
    if (ChatLogExists())
        ChatLogSetReady();
    FrameSetHideWithInterface(view, false);

    // These modules keep state outside the view frame, and a rebuild arrives here with the values
    // of the previous build. They are reset before the flags, modes and registrations below are
    // set.
    GmViewInitState();
    GmViewMsgReset();
    GmViewInputReset(view);
    GmViewFrameReset();
    // Paired with AtShutdown, which GmViewRebuild calls before coming here and TearDown calls at
    // the end.
    AtInitialize();
    const bool observing = MissionCliIsObserver();
    const bool gameMap = MissionCliGetMap() == MISSION_MAP_GAME;
    GmCamReset();
    GmWalkShutdown();
    GmWalkSetDoubleTap(PrefGetFlag(GM_WALK_PREF_DOUBLE_TAP) != 0);
    // An observer has no character of his own to walk, so the walk module stays without a player
    // after its shutdown.
    if (!observing)
        GmWalkSetPlayer(MissionCliGetPlayerId());
    // The camera requests have to follow GmCamReset above. Each is written with 1 or 0, so the map
    // and the observer state of this build decide all three.
    GmCamSetMode(GM_CAM_REQUEST_WATCH, observing ? 1 : 0);
    GmCamSetMode(GM_CAM_REQUEST_OVERVIEW, observing && PrefGetFlag(24) ? 1 : 0);
    GmCamSetMode(GM_CAM_REQUEST_OUTPOST, MissionCliGetMap() == MISSION_MAP_OUTPOST ? 1 : 0);
    // The focus may have been named before the view was made (the view
    // shows when the character reports ready, in the same message that
    // names it): the reset camera takes it up, or the controlled character.
    uint32_t focus = IAgentView::AvIsInitialized() ? IAgentView::AvGetFocusAgent() : 0;
    if (!focus)
        focus = CharCliAgentGetControlled();
    if (focus)
        GmCamFollowAgent(focus);
    GmCamSetInvertY(PrefGetFlag(22) ? 1 : 0);
    // The sense is inverted: these two view flags are set when the preference is off. Flags 89 and
    // 90 further down are set when theirs is on.
    if (!PrefGetFlag(21))
        GmViewSetFlags(GM_VIEW_FLAG_NO_PREF_21, 0);
    if (!PrefGetFlag(23))
        GmViewSetFlags(GM_VIEW_FLAG_NO_PREF_23, 0);
    if (gameMap && (MissionCliGetMissionFlags() & 0x20000))
        GmViewSetFlags(GM_VIEW_FLAG_MISSION_20000, 0);
    // The automatic target's options: by direction, by distance, the input
    // that moves the player, and on game maps the gamepad's constant choice.
    IAgentView::AvSelectSetFacingAutoTarget(PrefGetFlag(57));
    IAgentView::AvSelectSetNearestAutoTarget(PrefGetFlag(58));
    // The gamepad is looked at once, at this moment; the mode set here holds until something else
    // sets it.
    IAgentView::AvSelectSetAutoTargetMode(FrameGamepadIsActive() ? AV_AUTO_TARGET_MODE_GAMEPAD
                                                                 : AV_AUTO_TARGET_MODE_POINTER);
    IAgentView::AvSelectSetAlwaysAutoTarget(gameMap && PrefGetFlag(102));
    // The full labels near the focus: every character's in missions that
    // ask for them.
    uint32_t displayMask = GM_VIEW_DISPLAY_MASK;
    // Three conditions must meet before the wider mask is used: the preference, a game map and the
    // mission's flag 0x40000. Otherwise the ordinary mask stays, for observers too.
    if (PrefGetFlag(GM_VIEW_PREF_FLAG_DISPLAY) && gameMap &&
        (MissionCliGetMissionFlags() & 0x40000))
        displayMask = observing ? GM_VIEW_DISPLAY_MASK_OBSERVING : GM_VIEW_DISPLAY_MASK_PLAYING;
    IAgentView::AvSetLabelFilterB(displayMask);
    UiIconDestroyLists();
    const uint32_t missionId = MissionCliGetMissionId();
    const ConstMission* mission = ConstMissionGetClientData(missionId);
    // A mission without client data counts as kind 0, so the comparisons below need no null check.
    const uint32_t missionKind = mission ? mission->kind[0] : 0;

    // The view must come here without a party window. GmViewRebuild ensures it by destroying the
    // children first.
    ASSERT_TEXT(!FrameGetChild(view, GM_VIEW_CODE_PARTY),
                "!FrameGetChild(frame, CONTROL_PARTY_MAIN)");
    // The players' party labels in an outpost (the label decides which
    // missions and players take one).
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST) {
        TArray<uint32_t> agents;
        s_entryHost->characters(&agents);
        for (uint32_t i = 0; i < agents.Count(); ++i)
            GmViewShowPartyLabel(view, agents[i]);
    }
    // Children and reopened dialogs have to exist before the form and the stored places are
    // applied, since both work on frames that are already there.
    BuildHud(view);
    GmViewReopenDialogs(view);

    // The order decides who wins: the form comes first, the player's stored places override it,
    // and the defaults below touch only a child that neither has placed.
    FrameApplyForm(view, u"GmView");
    GmMovableWindows table{};
    GmViewGetCustomizeInfo(view, &table);
    for (uint32_t i = 0; i < table.count; ++i)
        GmViewApplyPlacement(view, i);
    // A compass left wholly to its form (no stored place) without a form
    // control (the form file lacks it) takes the HUD's top-right corner
    // instead of measuring itself against the whole screen; a skill bar so
    // left takes the middle of the bottom edge instead of the bottom-left
    // corner under the own status bars.
    if (const FrameId compass = FrameGetChild(view, GM_VIEW_CODE_COMPASS);
        compass && LeftUnplaced(compass))
        CompassPlaceDefault(compass);
    if (const FrameId bar = FrameGetChild(view, GM_VIEW_CODE_SKILL_BAR); bar && LeftUnplaced(bar))
        GmSkBarPlaceDefault(bar);
    if (const FrameId warmup = FrameGetChild(view, GM_VIEW_CODE_SKILL_WARMUP);
        warmup && LeftUnplaced(warmup))
        GmSkWarmupPlaceDefault(warmup);

    FrameSetGamepadFlags(view, 2, 0);
    GmViewRegisterMessages(view);
    // Key registrations survive the destruction of the children, which is why GmViewRebuild
    // removes them all before this runs again.
    GmViewRegisterKeys(view);
    FrameSetMouseFlags(view, 47, 0);

    // Has to be set before the test further down that decides whether GmLabelCreate is called.
    if (missionKind == GM_VIEW_MISSION_KIND_OWN)
        GmViewSetFlags(GM_VIEW_FLAG_OWN_MISSION, 0);
    // With the HUD hidden everything is hidden under reason 1, and the score summary moves from 95
    // to 195 below the top. Otherwise the hidden flag is cleared, and GmMatchCreate runs unless
    // the label flag says it already has.
    if (createParam & GM_VIEW_CREATE_HUD_HIDDEN) {
        GmViewSetFlags(GM_VIEW_FLAG_HUD_HIDDEN | GM_VIEW_FLAG_SCORE_RAISED, 0);
        GmViewSetShownAll(view, 1, false);
    } else {
        GmViewSetFlags(0, GM_VIEW_FLAG_HUD_HIDDEN);
        if (!(GmViewGetFlags() & GM_VIEW_FLAG_LEVEL_LABEL)) {
            GmMatchCreate(view);
            GmViewSetFlags(GM_VIEW_FLAG_LEVEL_LABEL, 0);
        }
    }
    if (PrefGetFlag(89))
        GmViewSetFlags(GM_VIEW_FLAG_PREF_89, 0);
    if (PrefGetFlag(90))
        GmViewSetFlags(GM_VIEW_FLAG_PREF_90, 0);
    GmViewApplyNameDisplay();

    MakeChild(view, GM_VIEW_CODE_CINEMATIC,
              (createParam & GM_VIEW_CREATE_HUD_HIDDEN) ? 0x1080 : FRAME_STYLE_FILL_PARENT, 5,
              GmCinematicEffectsProc, 0, nullptr);
    // Either flag alone is enough to leave the label out: a hidden HUD or a mission of the own
    // kind.
    if (!(GmViewGetFlags() & (GM_VIEW_FLAG_HUD_HIDDEN | GM_VIEW_FLAG_OWN_MISSION)))
        GmLabelCreate(view);

    EntryNotices(MissionCliGetMap() == MISSION_MAP_OUTPOST, gameMap);
    // A guide entry is added only if the mission's kind allows it and the help guide has a context
    // to take it.
    if (missionKind != GM_VIEW_MISSION_KIND_NO_GUIDE && HelpGuideHasContext())
        HelpGuideAddMission(missionId, MissionCliGetMap());
    GmViewSetCreateTime(TimeGetMs());
    // The proximity list follows the layout and the gamepad from the start.
    GmViewUpdateProximityList(view, false);
}

// Runs on each layout message. It places the score summary if there is one, lets the touch layout
// arrange its children, and then applies the form that fits the display mode. The view's size is
// recorded last, so until then GmView's stored size is the one from the previous layout.
void LayoutView(FrameId view, const FrameMsgLayout* layout) {
    const float size[2] = {layout->clientWidth, layout->clientHeight};
    if (const FrameId score = FrameGetChild(view, GM_VIEW_CODE_SCORE_SUMMARY)) {
        // The summary is offered 40 percent of the width and the full height; the size it actually
        // takes comes back in extent and may be smaller.
        const float available[2] = {SCORE_WIDTH_SHARE * size[0], size[1]};
        float extent[2] = {};
        FrameCalcSize(score, available, extent);
        const float top =
            (GmViewGetFlags() & GM_VIEW_FLAG_SCORE_RAISED) ? SCORE_TOP_RAISED : SCORE_TOP;
        // Offsets count from the lower left corner. In a client area of 1000 by 800, a summary of
        // 300 by 100 lands at x = 350 and y = 800 - 95 - 100 = 605, or at y = 505 when raised.
        const float offset[2] = {(size[0] - extent[0]) * 0.5f, size[1] - top - extent[1]};
        FrameSetRect(score, offset, extent);
    }
    if (GmViewIsMobileLayout())
        GmViewMobileLayout(view, size[0], size[1]);
    // The device mode is read on every layout, so a switch between window and full screen is
    // picked up with the layout that follows it.
    FrameApplyForm(view, GrDeviceGetMode(FrameGetDevice()) == GR_MODE_FULLSCREEN
                             ? u"GmView-FullScreen"
                             : u"GmView-Windowed");
    GmViewSetSize(size);
}

void OnTimer(FrameId view, uint32_t code) {
    switch (code) {
        case GM_VIEW_TIMER_ERROR_LINE:
            // A rebuild between setting the timer and its expiry may have
            // taken the line away: then there is nothing to fade.
            if (const FrameId line = FrameGetChild(view, GM_VIEW_CODE_ERROR_LINE))
                FrameFadeOpacity(line, FrameGetOpacity(line), 1.0f, ERROR_LINE_FADE_SECONDS, 0);
            break;
        case GM_VIEW_TIMER_OBSERVER_GAMES:
            // GmViewShowObserverList starts this timer together with the list's fade-in, with the
            // same duration. When it expires the list is marked as fully shown and the rest of the
            // HUD is hidden under reason 2, which the same function lifts when the list closes. If
            // the list has gone meanwhile, the HUD must stay visible, so nothing happens.
            if (const FrameId games = FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES)) {
                FrameSetUserData(games, OBSERVER_GAMES_FADED);
                GmViewSetFlags(GM_VIEW_FLAG_GAMES_FADED, 0);
                GmViewSetShownAll(view, 2, false);
            }
            break;
        default:
            break;
    }
}

// Undoes what outlives the frame: the held modules, icon lists and menu images, none of which go
// away with the child frames. GmViewRebuild does not use it, so a rebuild plays no leave sound and
// does not announce that the game was left.
void TearDown() {
    if (!MissionCliIsObserver())
        UiPlaySound(GM_VIEW_SOUND_LEAVE, 0);
    GmProximityClear();
    ChatLogHold();
    GmWalkShutdown();
    GmCamReset();
    AtShutdown();
    UiIconDestroyLists();
    ReleaseMobileMenuImages();
    // The broadcast takes a number relative to FRAME_MSG_GAME, hence the subtraction.
    FrameBroadcastWords(UI_MSG_GAME_LEAVE - FRAME_MSG_GAME, {0, 0});
    const float none[2] = {0.0f, 0.0f};
    GmViewSetSize(none);
}

}  // namespace

// Keeps the pointer, not a copy, so a host must live as long as it is installed. All four
// functions are called without a check and must be set. Passing null goes back to the default
// table.
void GmViewSetEntryHost(const GmViewEntryHost* host) {
    s_entryHost = host ? host : &ENTRY_DEFAULT_HOST;
}

// The order matters: GmViewAuxDropHud still looks up the proximity list among the children, so it
// goes before they are destroyed. Keys and the agent texts are released next, because CreateView
// registers and initializes them again. The view frame itself stays, with its id.
void GmViewRebuild(FrameId view, uintptr_t createParam) {
    GmViewAuxDropHud(view);
    FrameDestroyChildren(view);
    FrameUnregisterAllKeys(view);
    AtShutdown();
    GmCamReset();
    CreateView(view, createParam);
}

// Offers each message to the input, frame and message handlers in turn. The first that returns
// true has dealt with it and its result is final, so a case below is reached only if all three
// declined.
uint32_t GmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    uint32_t result = 0;
    if (GmViewInputProc(hdr, p1, p2, &result))
        return result;
    if (GmViewFrameProc(hdr, p1, p2, &result))
        return result;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    switch (hdr->msgId) {
        // The styles are reached through a pointer in the class record, so the viewport style is
        // added to those already there.
        case FRAME_MSG_CLASS_CREATE:
            if (p1)
                *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_VIEWPORT;
            return 0;
        // The parameter is reached in two steps: p1 points at the create parameter, which in turn
        // points at the flags. The value is copied into the frame's own word, so the caller's
        // pointer is not needed later. A missing p1 or a null parameter counts as flags 0.
        // Creation then goes on to FrameDefProc, unlike the cases that return 0.
        case FRAME_MSG_CREATE: {
            // The create parameter points at the mission connect flags.
            const auto* flags =
                p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
                   : nullptr;
            *hdr->param = flags ? *flags : 0;
            CreateView(hdr->frameId, *hdr->param);
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (p1)
                LayoutView(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_TIMER:
            if (p1)
                OnTimer(hdr->frameId, reinterpret_cast<const FrameMsgTimer*>(p1)->code);
            return 0;
        case FRAME_MSG_DESTROY:
            // Goes first because it needs the child list and the remembered mark mask. TearDown
            // clears the proximity tracker again, which covers the case in which no list was
            // shown.
            GmViewAuxDropHud(hdr->frameId);
            GmViewFrameReset();
            TearDown();
            return 0;
        case FRAME_MSG_KEY_BINDINGS:
            GmViewRefreshDialogKeys(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
