// The effects monitor's icons. See GmEffectIcon.h.
#include "Vh/Ui/Game/GmEffectIcon.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharScore.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmEffectFloater.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "Vh/Ui/Game/GmUpkeepInfo.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Implements the monitor's icons for skill effects, maintained effects, tally, morale and mission
// progress, with their tooltips and arrival animation. Each icon procedure keeps a heap record in
// the frame's param from create to destroy and updates its child picture, text or bar when a
// character message concerns it. An icon does not remove itself: it notifies its parent with
// activate or remove, and plays its arrival when the activate message comes back. Tally, morale
// and mission icons draw from image lists shared by their class, which must exist before the first
// such icon is created, and pass their common messages to SpecialCommon.
constexpr uint32_t EFFECT_UI_TARGET_ADDED = FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_ADDED;
constexpr uint32_t EFFECT_UI_TARGET_EXTENDED = FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_EXTENDED;
constexpr uint32_t EFFECT_UI_TARGET_REMOVED = FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_REMOVED;
constexpr uint32_t EFFECT_UI_SOURCE_REMOVED = FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_REMOVED;
constexpr uint32_t EFFECT_UI_TALLY = FRAME_MSG_GAME + CHAR_UI_AGENT_VALUE;
constexpr uint32_t EFFECT_UI_MORALE = FRAME_MSG_GAME + CHAR_UI_MORALE;
constexpr uint32_t EFFECT_UI_MISSION_COUNTS = 0x1000006D;
constexpr uint32_t EFFECT_UI_MISSION_DATA = 0x10000159;

constexpr uint32_t EFFECT_SKILL_PICTURE_STYLES = 0x1080;
constexpr uint32_t EFFECT_UPKEEP_PICTURE_STYLES = 0x80;
constexpr uint32_t EFFECT_SPECIAL_PICTURE_STYLES = 0x80;
constexpr uint32_t EFFECT_MISSION_PICTURE_STYLES = 0x100;
constexpr uint32_t EFFECT_VALUE_TEXT_STYLES = 0x94080;
// Contains EFFECT_FLOATER_STYLE_RELATIVE (0x1000), so the unit size that GmEffectCreateFloater
// passes means the full extent and not one frame unit.
constexpr uint32_t EFFECT_FLOATER_STYLES = 0x1080;
constexpr uint32_t EFFECT_TEXT_NUMBER = 4;  // tag 1
constexpr float EFFECT_DIM_OPACITY = 0.25f;
// A picture under its arrival floater: the least opacity the frame system
// still draws (alpha 1 of 255). At 0 the frame would count as not shown and
// give up its drawn content, to build it anew at the floater's end.
constexpr float EFFECT_VEIL_OPACITY = 1.0f / 255.0f;
// The mission, tally and morale kinds serve three uses: the callout sent on a click, the text
// chosen by CEffectTip, and the image lists chosen by ClassLists. A changed value changes the
// callout too.
constexpr uint32_t EFFECT_CALLOUT_MISSION = 4;
constexpr uint32_t EFFECT_CALLOUT_TALLY = 6;
constexpr uint32_t EFFECT_CALLOUT_MORALE = 7;
constexpr uint32_t EFFECT_CALLOUT_SKILL_KIND = 8;
constexpr uint32_t EFFECT_ICON_PIXELS = 56;

// The tooltip texts of the special icons.
constexpr uint32_t EFFECT_TIP_TALLY_OWN = 50499;
constexpr uint32_t EFFECT_TIP_TALLY_OTHER = 50498;
constexpr uint32_t EFFECT_TIP_MORALE_OWN_DOWN = 50503;
constexpr uint32_t EFFECT_TIP_MORALE_OWN_UP = 50501;
constexpr uint32_t EFFECT_TIP_MORALE_OTHER_DOWN = 50502;
constexpr uint32_t EFFECT_TIP_MORALE_OTHER_UP = 50500;
constexpr uint32_t EFFECT_TIP_MISSION = 64877;
constexpr uint32_t EFFECT_TIP_MISSION_COMPLETE = 64875;
constexpr uint32_t EFFECT_TIP_MISSION_MEDALS = 64876;
constexpr uint32_t EFFECT_TIP_MISSION_NO_COMPLETION = 64878;
constexpr uint32_t EFFECT_TIP_MISSION_COUNTED_DONE = 64879;
constexpr uint32_t EFFECT_TIP_MISSION_COUNTED = 64880;
constexpr unsigned EFFECT_TAG_NAME = 10;

// The arrival: the picture grows in from twice (a compact monitor's from
// one and a half times) its size while it fades in.
constexpr EffectFloaterKey EFFECT_ARRIVE_OPACITY[] = {{0, 1, 0.0f}, {0.25f, 1, 1.0f}};
constexpr EffectFloaterKey2 EFFECT_ARRIVE_POSITION[] = {{0, 0, 0, 0}};
// Scale is the longest arrival track, so the floater ends at 0.35 s, while opacity is full from
// 0.25 s. Curve 3 shrinks fast at first: halfway, at 0.175 s, the scale is already about 1.21.
constexpr EffectFloaterKey EFFECT_ARRIVE_SCALE[] = {{0, 1, 2.0f}, {0.35f, 3, 1.0f}};
constexpr EffectFloaterKey EFFECT_ARRIVE_SCALE_SMALL[] = {{0, 1, 1.5f}, {0.35f, 3, 1.0f}};

// ---------------------------------------------------------------------------
// Shared pieces

template <typename T>
T* IconGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

// The create message's p1 points at a word that holds the caller's parameter, hence the extra
// read. A null p1 gives 0, which the create functions then assert on.
uintptr_t CreateParam(uintptr_t p1) {
    return p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
}

void PlaceTip(FrameId icon, uint32_t orientation) {
    uint32_t placement = 0, alignment = 0;
    GmEffectTipPlacement(orientation, &placement, &alignment);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(icon, placement, alignment, offset);
}

bool TipsHidden() {
    return PrefGetFlag(EFFECT_PREF_HIDE_TOOLTIPS) != 0;
}

FrameId MakeText(FrameId icon, uint32_t code, uint32_t styles, int32_t layer) {
    const FrameId text = FrameCreate(icon, styles, code, CtlTextProc, 0, nullptr);
    if (text) {
        // The icon itself handles the presses, so its children are given no mouse flags; the same
        // is done for pictures, bars and floaters.
        FrameSetMouseFlags(text, 0, ~0u);
        FrameSetLayer(text, layer);
    }
    return text;
}

FrameId MakeImageListPicture(FrameId icon, uint32_t styles, HFrameImageList list, uint32_t index) {
    // Without a list the picture is still created, only without an image, so the icon keeps its
    // children when the art did not load.
    const CtlImageListImage image{list, index};
    const FrameId picture =
        FrameCreate(icon, styles, EFFECT_ICON_CHILD_PICTURE, CtlImageListProc,
                    reinterpret_cast<uintptr_t>(list ? &image : nullptr), nullptr);
    if (picture) {
        FrameSetMouseFlags(picture, 0, ~0u);
        FrameSetLayer(picture, 0);
    }
    return picture;
}

// The floater's model for an image-list picture: a quad of the image's
// material; null when the list has nothing to show (no art).
HGrModel ImageListModel(FrameId picture, float texRect[4]) {
    // CtlImageListGetImage hands out a reference to the list and FrameImageListGetImage one to the
    // material; both are closed here, and only the model goes on to the caller.
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    CtlImageListGetImage(picture, &list, &index);
    if (!list)
        return nullptr;
    Coord2f dims{}, pos{};
    HGrModel model = nullptr;
    if (HGrMaterial material = FrameImageListGetImage(list, index, &dims, &pos)) {
        const int32_t rect[4] = {int32_t(pos.x), int32_t(pos.y), int32_t(pos.x + dims.x),
                                 int32_t(pos.y + dims.y)};
        const float at[2] = {0, 0};
        const float size[2] = {1, 1};
        // The quad covers 0..1 in both directions, which matches the rect {0, 0, 1, 1} that
        // GmEffectCreateFloater gives the floater.
        model = GmCtlSkMakeIconModel(material, rect, at, size);
        HandleClose(HandleFrom(material));
    }
    HandleClose(HandleFrom(list));
    texRect[0] = texRect[1] = 0;
    texRect[2] = texRect[3] = 1;
    return model;
}

// Activation: the picture hides and a floater of it arrives; without a
// picture to show the picture simply stays.
void Arrive(FrameId icon, uint32_t floaterCode, std::initializer_list<uint32_t> hide, int32_t layer,
            HGrModel model, const float texRect[4]) {
    // Takes over the model: it is closed here when a floater already exists, and otherwise by
    // GmEffectCreateFloater. Callers must not use or close it after this call.
    if (!model)
        return;
    if (FrameGetChild(icon, floaterCode)) {
        HandleClose(HandleFrom(model));
        return;
    }
    for (uint32_t code : hide)
        FrameShowOptional(FrameGetChild(icon, code), false);
    const bool large = FrameTestStyles(icon, EFFECT_ICON_STYLE_COMPACT) != 0;
    if (const FrameId floater = GmEffectCreateFloater(icon, floaterCode, large, model, texRect))
        FrameSetLayer(floater, layer);
}

// A skill picture never changes: its floater is kept hidden after its
// arrival and played again for the next one (renewals come often). While it
// plays the picture is veiled (EFFECT_VEIL_OPACITY) rather than hidden: a
// hidden frame gives up its drawn content and builds it anew when shown.
// Returns true when a floater started, the picture then being veiled.
bool ArriveFromSkillImage(FrameId icon, uint32_t pictureCode, uint32_t floaterCode) {
    const FrameId picture = FrameGetChild(icon, pictureCode);
    if (!picture)
        return false;
    if (const FrameId kept = FrameGetChild(icon, floaterCode)) {
        // The earlier arrival is still playing and the picture is already veiled; a second
        // activation lets it run on instead of starting over.
        if (FrameIsShown(kept))
            return false;
        // The picture's opacity is set directly, so SkillIcon::opacity keeps the value to return
        // to once the floater is done.
        FrameSetOpacity(picture, EFFECT_VEIL_OPACITY);
        FrameShow(kept, true);
        GmEffectFloaterReplay(kept);
        return true;
    }
    // First arrival only: the picture supplies a model of itself, and Arrive makes the floater on
    // layer 1, above the picture. The hide list is empty because this picture is veiled instead.
    GmCtlSkImageIconModel answer{};
    FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL, 0,
                 reinterpret_cast<uintptr_t>(&answer));
    Arrive(icon, floaterCode, {}, 1, answer.model, answer.texRect);
    // Arrive returns nothing, so the child is looked up to learn whether a floater was made.
    // Without one the picture must not be veiled, as no done notification would ever bring it
    // back.
    if (!FrameGetChild(icon, floaterCode))
        return false;
    FrameSetOpacity(picture, EFFECT_VEIL_OPACITY);
    return true;
}

void ArriveFromImageList(FrameId icon, std::initializer_list<uint32_t> hide, int32_t layer) {
    const FrameId picture = FrameGetChild(icon, EFFECT_ICON_CHILD_PICTURE);
    // These floaters are destroyed when done, so an existing one is still playing. Checking before
    // ImageListModel saves building a model that Arrive would only close again.
    if (!picture || FrameGetChild(icon, EFFECT_ICON_CHILD_FLOATER))
        return;
    float texRect[4];
    Arrive(icon, EFFECT_ICON_CHILD_FLOATER, hide, layer, ImageListModel(picture, texRect), texRect);
}

// The floater said it is done: the picture comes back; the floater goes,
// or with keep stays hidden for the next arrival.
bool FloaterDone(FrameId icon, uintptr_t p1, uint32_t floaterCode,
                 std::initializer_list<uint32_t> show, bool keep = false) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Both the child code and the notification id must match, because other children may notify
    // the icon too. On false nothing has been changed.
    if (!notify || notify->childCode != floaterCode ||
        notify->notifyId != EFFECT_FLOATER_NOTIFY_DONE)
        return false;
    for (uint32_t code : show)
        FrameShowOptional(FrameGetChild(icon, code), true);
    if (keep)
        FrameShow(notify->childFrameId, false);
    else
        FrameDestroy(notify->childFrameId);
    return true;
}

const FrameMsgMouse* LeftPressInside(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // Button 0 pressed inside the frame; any other press, or a null p1, gives null and is ignored
    // by the callers.
    return mouse && mouse->button == 0 && mouse->inside ? mouse : nullptr;
}

// ---------------------------------------------------------------------------
// Class image lists

HFrameImageList EffectMakeList(uint32_t art, Coord2u whole, uint32_t count) {
    // whole is the size of the entire art file and count the number of images cut from it: the
    // mission art is 128 by 64 with two images, the tally art 64 by 64 with one.
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(0, 7, 18, Coord2u{EFFECT_ICON_PIXELS, EFFECT_ICON_PIXELS},
                                       whole, path, count);
}

void EffectCloseList(HFrameImageList* list) {
    ASSERT_TEXT(*list, "imageList");
    HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Shared by all icons of a class. ClassLists fills them on FRAME_MSG_PROC_INITIALIZE and closes
// them on FRAME_MSG_PROC_SHUTDOWN; icons only borrow them.
HFrameImageList s_effectMissionList = nullptr;
HFrameImageList s_effectTallyList = nullptr;
// Morale up (image 0) and down (image 1): one art file each.
HFrameImageList s_effectMoraleLists[2] = {nullptr, nullptr};

// ---------------------------------------------------------------------------
// Special icons' tooltips

class CEffectTip : public CUiTip {
public:
    CEffectTip(uint32_t kind, uint32_t agent) : m_kind(kind), m_agent(agent) {}
    const char16_t* GetText() override;
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        // Mission counts belong to no single agent, so either mission message makes the text stale
        // without an agent check.
        if (m_kind == EFFECT_CALLOUT_MISSION)
            return msgId == EFFECT_UI_MISSION_COUNTS || msgId == EFFECT_UI_MISSION_DATA;
        const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1);
        return value && value->agent == m_agent;
    }
    // Must name the same messages that IsStaleFor judges: a message left out here would leave the
    // tip showing an old value while it is open.
    void GetMessages(TArray<uint32_t>* msgIds) override {
        if (m_kind == EFFECT_CALLOUT_MISSION) {
            msgIds->Add(EFFECT_UI_MISSION_COUNTS);
            msgIds->Add(EFFECT_UI_MISSION_DATA);
        } else {
            msgIds->Add(m_kind == EFFECT_CALLOUT_TALLY ? EFFECT_UI_TALLY : EFFECT_UI_MORALE);
        }
    }

private:
    uint32_t m_kind;
    uint32_t m_agent;
};

const char16_t* CEffectTip::GetText() {
    // The controlled agent has texts of its own that take no name. For another agent without a
    // known name, text id 3 stands in, so the name parameter is never null.
    const bool own = m_agent == CharCliAgentGetControlled();
    const char16_t* name = own ? nullptr : CharCliAgentGetName(m_agent);
    const TextParam nameParam = TextCoded(EFFECT_TAG_NAME, name ? name : TextEncodeId(3));
    switch (m_kind) {
        case EFFECT_CALLOUT_TALLY: {
            const TextParam value = TextNum(1, CharCliAgentGetTally(m_agent));
            return own ? TextEncodeFormat(EFFECT_TIP_TALLY_OWN, {value})
                       : TextEncodeFormat(EFFECT_TIP_TALLY_OTHER, {value, nameParam});
        }
        case EFFECT_CALLOUT_MORALE: {
            // Exactly 100 counts as down here, but MoraleRefresh asks for the icon's removal at
            // that value, so the text matters only briefly if at all.
            const bool down = CharCliAgentGetMorale(m_agent) <= 100;
            if (own)
                return TextEncodeId(down ? EFFECT_TIP_MORALE_OWN_DOWN : EFFECT_TIP_MORALE_OWN_UP);
            return TextEncodeFormat(
                down ? EFFECT_TIP_MORALE_OTHER_DOWN : EFFECT_TIP_MORALE_OTHER_UP, {nameParam});
        }
        // The mission kind. Element 0 of the server pair is the progress and element 1 what
        // remains, the same reading as in MissionRefresh.
        default:
            return GmEffectMissionTipText(MissionCliGetMissionId(), CharCliGetServerPair252(0),
                                          CharCliGetServerPair252(1));
    }
}

struct EffectTipCreate {
    UiTipFactory factory;
    uint32_t kind;
    uint32_t agent;
};

// Gets back the record that SetSpecialTip passed to FrameSetTip. The agent is fixed in the tip,
// but the values are read in GetText, so a new tally or morale needs no new tip record.
CUiTip* EffectTipMake(const void* record) {
    ASSERT_TEXT(record, "createParam");
    const auto* create = static_cast<const EffectTipCreate*>(record);
    return new CEffectTip(create->kind, create->agent);
}

void SetSpecialTip(FrameId icon, uint32_t kind, uint32_t agent) {
    // Clearing matters when the preference changes under a living icon: PREF_MSG_FLAG leads back
    // here, and a tip set earlier would otherwise stay.
    if (TipsHidden()) {
        FrameClearTip(icon);
        return;
    }
    const EffectTipCreate create{EffectTipMake, kind, agent};
    FrameSetTip(icon, 0, UiTipProc, &create, sizeof(create));
}

// ---------------------------------------------------------------------------
// Skill effect icon

struct EffectBuffEntry {
    uint32_t buffId;
    uint32_t sourceAgent;
    uint32_t rank;
};

struct SkillIcon {
    FrameId frameId = 0;
    uint32_t agentId = 0;
    uint32_t skillId = 0;
    // SkillAddEntry inserts by rank, and the last entry supplies the rank shown, so index 0 is not
    // the one to display.
    TArray<EffectBuffEntry> entries;
    uint32_t shownRank = 0;
    // True exactly while the frame is registered for ticks; SkillStartTimer and SkillTick change
    // both together, so a running timer is never registered twice.
    bool timing = false;
    // The longest time any timer of this icon was started with. It is the full length for the
    // picture's progress, so a renewal of 10 s after one of 30 s starts a third full.
    float longest = 0;
    float elapsed = 0;
    float duration = 0;
    // The clock value, measured like elapsed, after which the picture next changes between full
    // and dim.
    float blinkTime = 0;
    float opacity = 1;    // the picture's, blinking or dimmed
    bool veiled = false;  // an arrival floater plays over the picture
};

FrameId SkillPicture(const SkillIcon& icon) {
    return FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_SKILL_PICTURE);
}

void SkillSetTip(const SkillIcon& icon) {
    if (TipsHidden()) {
        FrameClearTip(icon.frameId);
        return;
    }
    // The rank is written into the tip's create record, so the tip must be set again whenever
    // shownRank changes; the callers do so when SkillRefreshRank returns true.
    const TipSkillMsgCreate create{icon.skillId, 0, TIP_SKILL_POWER_GIVEN_RANK, icon.agentId,
                                   icon.shownRank};
    FrameSetTip(icon.frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

bool SkillRefreshRank(SkillIcon* icon) {
    uint32_t rank = 0;
    // No entries give rank 0. Values of 100 or more are shown less 100, so 112 shows as 12 and 15
    // stays 15.
    if (icon->entries.Count()) {
        rank = icon->entries[icon->entries.Count() - 1].rank;
        if (rank >= 100)
            rank -= 100;
    }
    if (rank == icon->shownRank)
        return false;
    icon->shownRank = rank;
    return true;
}

void SkillSetOpacity(SkillIcon* icon, float opacity) {
    // The wanted opacity is remembered even under the veil, so blinking goes on unseen during an
    // arrival and the right value returns when the floater is done.
    icon->opacity = opacity;
    if (const FrameId picture = SkillPicture(*icon))
        FrameSetOpacity(picture, icon->veiled ? EFFECT_VEIL_OPACITY : opacity);
}

void SkillStartTimer(SkillIcon* icon, float seconds) {
    // Written as a negation so that NaN is refused along with zero and negative times; infinity
    // would never run out.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // A shorter time does not cut a running timer: with 8 s left, a start of 5 s is ignored and
    // one of 12 s takes over.
    if (icon->timing && seconds <= icon->duration - icon->elapsed)
        return;
    icon->longest = std::max(icon->longest, seconds);
    icon->elapsed = 0;
    icon->duration = seconds;
    icon->blinkTime = GmEffectBlinkStart(seconds);
    // Undoes the dimming left by an earlier blink or expiry, since the new time begins with a
    // steady picture.
    SkillSetOpacity(icon, 1.0f);
    if (const FrameId picture = SkillPicture(*icon)) {
        const GmCtlSkImageTime time{icon->duration - icon->elapsed, icon->longest};
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS,
                     reinterpret_cast<uintptr_t>(&time), 0);
    }
    if (!icon->timing)
        FrameRegisterMsg(icon->frameId, FRAME_MSG_TICK);
    icon->timing = true;
}

void SkillTick(SkillIcon* icon, float dt) {
    if (!icon->timing)
        return;
    icon->elapsed += dt;
    // Running out only dims the icon. It stays until EFFECT_UI_TARGET_REMOVED takes its last
    // entry, because the server's message and not the local clock ends an effect.
    if (icon->elapsed > icon->duration) {
        SkillSetOpacity(icon, EFFECT_DIM_OPACITY);
        FrameUnregisterMsg(icon->frameId, FRAME_MSG_TICK);
        icon->timing = false;
        return;
    }
    // Changes at most once per tick, even after a long one. Each step is shorter as the end nears,
    // so the blinking quickens; see GmEffectBlinkStep.
    if (icon->elapsed > icon->blinkTime) {
        SkillSetOpacity(icon, icon->opacity <= EFFECT_DIM_OPACITY ? 1.0f : EFFECT_DIM_OPACITY);
        icon->blinkTime += GmEffectBlinkStep(icon->duration, icon->blinkTime);
    }
}

void SkillAddEntry(SkillIcon* icon, const CharEffectTarget& record) {
    // Finds the first entry whose rank is not lower: into ranks 5 and 12, an 8 goes to index 1. A
    // newcomer of equal rank lands in front of the entry already there.
    uint32_t at = 0;
    while (at < icon->entries.Count() && icon->entries[at].rank < record.value)
        ++at;
    icon->entries.Insert(at, EffectBuffEntry{record.buffId, record.sourceAgent, record.value});
    if (record.duration > 0 && std::isfinite(record.duration)) {
        // The record may have started some time ago, so only what is left is timed: 30 s begun 12
        // s ago runs for 18 s. A duration of 0 or less starts no timer.
        const float remaining = record.duration - float(TimeGetMs() - record.startMs) / 1000.0f;
        if (remaining > 0)
            SkillStartTimer(icon, remaining);
    }
    if (SkillRefreshRank(icon))
        SkillSetTip(*icon);
    // Sent for each added entry, also when the rank shown is unchanged. The arrival itself runs
    // only when EFFECT_ICON_MSG_ACTIVATE arrives.
    FrameNotifyParent(icon->frameId, EFFECT_ICON_NOTIFY_ACTIVATE, 0, 0);
}

void SkillCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    const auto* create = reinterpret_cast<const EffectSkillIconCreate*>(CreateParam(p1));
    ASSERT_TEXT(create, "msg.createParam");
    ASSERT_TEXT(create->agent, "m_agentId");
    ASSERT_TEXT(create->skill, "m_skillId");
    auto* icon = new SkillIcon;
    icon->frameId = hdr->frameId;
    icon->agentId = create->agent;
    icon->skillId = create->skill;
    *hdr->param = reinterpret_cast<uintptr_t>(icon);
    if (const FrameId picture =
            FrameCreate(hdr->frameId, EFFECT_SKILL_PICTURE_STYLES, EFFECT_ICON_CHILD_SKILL_PICTURE,
                        GmCtlSkImageProc, 0, nullptr)) {
        FrameSetMouseFlags(picture, 0, ~0u);
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, icon->skillId, 0);
    }
    // The tip is first made with rank 0; the first record raises shownRank in SkillAddEntry, which
    // then sets it again.
    SkillSetTip(*icon);
    FrameRegisterMsg(hdr->frameId, EFFECT_UI_TARGET_ADDED);
    FrameRegisterMsg(hdr->frameId, EFFECT_UI_TARGET_EXTENDED);
    FrameRegisterMsg(hdr->frameId, EFFECT_UI_TARGET_REMOVED);
    FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
}

void SkillMouseDown(const SkillIcon& icon, const FrameMsgMouse& mouse) {
    // Goes from the last entry down and picks the first source whose agent still validates, so a
    // source that is gone does not block the ones below it. Flag bit 1 chooses the alternative
    // pick.
    for (uint32_t i = icon.entries.Count(); i-- > 0;) {
        const uint32_t source = icon.entries[i].sourceAgent;
        if (source && AvValidate(source)) {
            FrameBroadcastWords(EFFECT_UI_PICK - FRAME_MSG_GAME,
                                {(mouse.flags & 1) ? EFFECT_PICK_ALT : EFFECT_PICK, source});
            break;
        }
    }
    // Independent of the pick above: with the modifier down, a click both picks the source and
    // sends the callout, and the callout goes out even when no source validates.
    if (!GmChatIsCalloutModifierDown())
        return;
    if (icon.skillId == EFFECT_SKILL_CALLOUT_AS_KIND)
        CharCliSendCallout(EFFECT_CALLOUT_SKILL_KIND, icon.agentId);
    else
        CharCliSendEffectCallout(icon.agentId, icon.skillId);
}

// ---------------------------------------------------------------------------
// Upkeep icon

struct UpkeepIcon {
    FrameId frameId;
    uint32_t sourceAgentId;
    // The whole source record is stored in the icon, since its buff id, skill and target are
    // needed later for dropping, selecting and matching the removal.
    CharEffectSource sourceBuff;
};

void UpkeepCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    const auto* create = reinterpret_cast<const EffectUpkeepIconCreate*>(CreateParam(p1));
    ASSERT_TEXT(create, "msg.createParam");
    ASSERT_TEXT(create->agent, "m_sourceAgentId");
    ASSERT_TEXT(create->source.buffId, "m_sourceBuff.buffId");
    auto* icon = new UpkeepIcon{hdr->frameId, create->agent, create->source};
    *hdr->param = reinterpret_cast<uintptr_t>(icon);
    if (const FrameId picture =
            FrameCreate(hdr->frameId, EFFECT_UPKEEP_PICTURE_STYLES, EFFECT_ICON_CHILD_PICTURE,
                        GmCtlSkImageProc, 0, nullptr)) {
        FrameSetMouseFlags(picture, 0, ~0u);
        FrameSetLayer(picture, 0);
        FrameSendMsg(picture, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, icon->sourceBuff.skill, 0);
    }
    if (!TipsHidden()) {
        // The tip names the buff, its skill and the agent it acts on, all taken from the icon's
        // own copy of the record.
        const GmUpkeepInfoCreate tip{icon->sourceBuff.buffId, icon->sourceBuff.skill,
                                     icon->sourceBuff.targetAgent};
        FrameSetTip(hdr->frameId, 0, GmUpkeepInfoProc, &tip, sizeof(tip));
    }
    FrameRegisterMsg(hdr->frameId, EFFECT_UI_SOURCE_REMOVED);
}

void UpkeepMouseDown(const UpkeepIcon& icon, const FrameMsgMouse& mouse) {
    // With flag bit 1 the press asks to drop the upkeep and does nothing else. The icon stays
    // until EFFECT_UI_SOURCE_REMOVED confirms the removal.
    if (mouse.flags & 1) {
        CharCliDropUpkeep(icon.sourceBuff.buffId);
        return;
    }
    // Without a valid target there is nothing to select, and the callout is skipped as well.
    const uint32_t target = icon.sourceBuff.targetAgent;
    if (!target || !AvValidate(target))
        return;
    AvSelectSetTarget(target);
    if (GmChatIsCalloutModifierDown())
        CharCliSendUpkeepCallout(icon.sourceAgentId, icon.sourceBuff.buffId);
}

// ---------------------------------------------------------------------------
// Special icons

struct SpecialIcon {
    FrameId frameId;
    uint32_t agentId;
    // Only the mission icon uses progress and remaining; tally and morale read their value afresh
    // on each refresh.
    uint32_t progress = 0;
    uint32_t remaining = 0;
};

SpecialIcon* SpecialCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    const auto* agent = reinterpret_cast<const uint32_t*>(CreateParam(p1));
    // The create parameter is a pointer to the agent id, not the id itself, and an agent id of 0
    // is refused.
    ASSERT_TEXT(agent, "msg.createParam");
    ASSERT_TEXT(*agent, "m_agentId");
    auto* icon = new SpecialIcon{hdr->frameId, *agent};
    *hdr->param = reinterpret_cast<uintptr_t>(icon);
    return icon;
}

uint32_t ValueTextStyles(const FrameMsgHdr* hdr) {
    (void)hdr;
    return EFFECT_VALUE_TEXT_STYLES;
}

void TallyRefresh(const SpecialIcon& icon) {
    const uint32_t value = CharCliAgentGetTally(icon.agentId);
    // A tally of 0 has no icon. The parent may destroy the frame during the notification, and the
    // record with it, so the function returns at once.
    if (!value) {
        FrameNotifyParent(icon.frameId, EFFECT_ICON_NOTIFY_REMOVE, 0, 0);
        return;
    }
    if (const FrameId text = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_TEXT))
        CtlTextSetText(text, TextEncodeFormat(EFFECT_TEXT_NUMBER, {TextNum(1, value)}));
    FrameNotifyParent(icon.frameId, EFFECT_ICON_NOTIFY_ACTIVATE, 0, 0);
}

void MoraleRefresh(const SpecialIcon& icon) {
    const int32_t morale = CharCliAgentGetMorale(icon.agentId);
    // 100 is the neutral morale and has no icon. As in TallyRefresh, nothing may be read from the
    // icon after the removal request.
    if (morale == 100) {
        FrameNotifyParent(icon.frameId, EFFECT_ICON_NOTIFY_REMOVE, 0, 0);
        return;
    }
    if (const FrameId picture = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_PICTURE)) {
        // The sign of the change picks the list, up above 100 and down below it. When that list is
        // missing the picture keeps the image it has.
        const uint32_t image = morale > 100 ? 0 : 1;
        if (s_effectMoraleLists[image])
            CtlImageListSetImage(picture, s_effectMoraleLists[image], 0);
    }
    if (const FrameId text = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_TEXT)) {
        char16_t line[6];
        GmEffectMoraleText(morale, line);
        CtlTextSetDecodedText(text, line);
    }
    FrameNotifyParent(icon.frameId, EFFECT_ICON_NOTIFY_ACTIVATE, 0, 0);
}

// Mission progress: the picture, the count left and the bar of progress
// out of progress + remaining (gold once settled).
void MissionRefresh(SpecialIcon* icon) {
    // Kept to tell growth from a mere refresh: the bar flashes only when progress has risen since
    // the last call. A new icon starts from 0, so existing progress flashes at once.
    const uint32_t before = icon->progress;
    icon->progress = CharCliGetServerPair252(0);
    icon->remaining = CharCliGetServerPair252(1);
    const bool settled = GmEffectMissionSettled(MissionCliGetMissionId(), icon->remaining);
    if (const FrameId picture = FrameGetChild(icon->frameId, EFFECT_ICON_CHILD_PICTURE))
        if (s_effectMissionList)
            CtlImageListSetImage(picture, s_effectMissionList, settled ? 1 : 0);
    if (const FrameId text = FrameGetChild(icon->frameId, EFFECT_ICON_CHILD_MISSION_TEXT)) {
        // With nothing left to count, the number is hidden rather than shown as 0.
        FrameShow(text, icon->remaining != 0);
        if (icon->remaining)
            CtlTextSetText(text,
                           TextEncodeFormat(EFFECT_TEXT_NUMBER, {TextNum(1, icon->remaining)}));
    }
    if (const FrameId bar = FrameGetChild(icon->frameId, EFFECT_ICON_CHILD_BAR)) {
        // Two server counts: their sum is kept in 64 bits and saturates.
        const uint64_t total = uint64_t(icon->progress) + icon->remaining;
        // Both counts at 0 leave the bar without a scale, so it is hidden. With 30 done and 20
        // left, the maximum is 50 and the value 30.
        FrameShow(bar, total != 0);
        if (total) {
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, uintptr_t(std::min<uint64_t>(total, ~0u)),
                         0);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, icon->progress, 0);
            if (icon->progress > before)
                FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_FLASH, 0, 0);
            const uint32_t colour = settled ? EFFECT_MISSION_BAR_SETTLED : EFFECT_MISSION_BAR_OPEN;
            FrameSendMsg(bar, UI_CTL_PROGRESS_RECT_MSG_COLOR, reinterpret_cast<uintptr_t>(&colour),
                         0);
        }
    }
}

void MissionLayout(const SpecialIcon& icon, const FrameMsgLayout& layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (const FrameId picture = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_PICTURE)) {
        const float at[2] = {0, 0};
        const float size[2] = {w, h};
        FrameSetRect(picture, at, size);
    }
    if (const FrameId bar = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_BAR)) {
        // Only the width is replaced below; the height stays what the bar's own placement reports.
        float size[2] = {0, 0};
        FrameGetPlacement(bar, nullptr, size, nullptr, nullptr);
        const float pixel = FrameGetPixelSize();
        // The bar takes 85% of the width, centred: in a 56 wide icon it is 47.6 wide at x = 4.2.
        // Its y is rounded down to whole pixels, 2.24 to 2 at pixel size 1; a pixel size of 0 must
        // not be divided by.
        size[0] = 0.85f * w;
        const float at[2] = {(w - size[0]) / 2,
                             pixel > 0 ? std::floor(0.04f * h / pixel) * pixel : 0.04f * h};
        FrameSetRect(bar, at, size);
    }
    if (const FrameId text = FrameGetChild(icon.frameId, EFFECT_ICON_CHILD_MISSION_TEXT)) {
        float size[2] = {0, 0};
        FrameGetPlacement(text, nullptr, size, nullptr, nullptr);
        // Anchors the text by its far corner at 89% of the width and 87.5% of the height, so a
        // longer number grows towards the origin and the edge stays put. The text must have its
        // size before this runs.
        const float at[2] = {0.89f * w - size[0], h - 0.125f * h - size[1]};
        FrameSetRect(text, at, size);
    }
}

// Handles what the tally, morale and mission procedures do alike; each takes its own messages
// first and sends the rest here. The icon may be null, so cases that need the record check it.
uint32_t SpecialCommon(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, SpecialIcon* icon,
                       uint32_t kind) {
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete icon;
            *hdr->param = 0;
            return 0;
        case EFFECT_ICON_MSG_ORIENTATION:
            PlaceTip(hdr->frameId, uint32_t(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            // FloaterDone shows every child again, but the mission bar and text may have to stay
            // hidden when their counts are 0, so MissionRefresh decides that anew. Tally and
            // morale have no such children.
            if (kind == EFFECT_CALLOUT_MISSION) {
                if (FloaterDone(hdr->frameId, p1, EFFECT_ICON_CHILD_FLOATER,
                                {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_BAR,
                                 EFFECT_ICON_CHILD_MISSION_TEXT}) &&
                    icon)
                    MissionRefresh(icon);
            } else {
                FloaterDone(hdr->frameId, p1, EFFECT_ICON_CHILD_FLOATER,
                            {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_TEXT});
            }
            return 0;
        case PREF_MSG_FLAG: {
            const auto* pref = reinterpret_cast<const PrefMsgValue*>(p1);
            // The message comes for other preferences too; only the one for hidden tooltips sets
            // or clears the tip.
            if (icon && pref && pref->pref == EFFECT_PREF_HIDE_TOOLTIPS)
                SetSpecialTip(hdr->frameId, kind, icon->agentId);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (icon && LeftPressInside(p1) && GmChatIsCalloutModifierDown())
                CharCliSendCallout(kind, icon->agentId);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// The image lists of a class, made with its first frame.
void ClassLists(uint32_t msgId, uint32_t kind) {
    // These messages concern the class and not one frame, so the procedures route them here
    // without touching a record. The asserts catch a second initialization that would lose the
    // first lists.
    if (msgId == FRAME_MSG_PROC_INITIALIZE) {
        switch (kind) {
            case EFFECT_CALLOUT_MISSION:
                ASSERT_TEXT(!s_effectMissionList, "!s_imageList");
                // Image 0 is the open and image 1 the settled picture, the indices MissionRefresh
                // passes to the control.
                s_effectMissionList = EffectMakeList(EFFECT_ART_MISSION, Coord2u{128, 64}, 2);
                break;
            case EFFECT_CALLOUT_TALLY:
                ASSERT_TEXT(!s_effectTallyList, "!s_imageList");
                s_effectTallyList = EffectMakeList(EFFECT_ART_TALLY, Coord2u{64, 64}, 1);
                break;
            default:
                ASSERT_TEXT(!s_effectMoraleLists[0], "!s_imageList");
                s_effectMoraleLists[0] = EffectMakeList(EFFECT_ART_MORALE_UP, Coord2u{64, 64}, 1);
                s_effectMoraleLists[1] = EffectMakeList(EFFECT_ART_MORALE_DOWN, Coord2u{64, 64}, 1);
                break;
        }
    } else if (msgId == FRAME_MSG_PROC_SHUTDOWN) {
        switch (kind) {
            case EFFECT_CALLOUT_MISSION:
                EffectCloseList(&s_effectMissionList);
                break;
            case EFFECT_CALLOUT_TALLY:
                EffectCloseList(&s_effectTallyList);
                break;
            default:
                EffectCloseList(&s_effectMoraleLists[0]);
                EffectCloseList(&s_effectMoraleLists[1]);
                break;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic

float GmEffectBlinkStart(float duration) {
    // Blinking covers the last fifth of the time, but 2 to 4 s of it: 10 s starts at 8, 30 s at
    // 26. A time under 2 s gives 0 and blinks from the beginning.
    return std::max(0.0f, duration - std::clamp(0.2f * duration, 2.0f, 4.0f));
}

float GmEffectBlinkStep(float duration, float blinkStart) {
    // An eighth of the time left, kept between 0.0625 and 0.333 s. For 10 s, the blink at 8 is
    // followed by one at 8.25 and then at about 8.47. The lower bound keeps the steps from
    // shrinking to nothing.
    return std::clamp((duration - blinkStart) / 8.0f, 0.0625f, 0.333f);
}

// Placement follows the side of the screen in both directions. Alignment repeats one of its two
// parts and turns the other round: the horizontal part for a vertical monitor, the vertical part
// otherwise. Right and lower give placement 10, with alignment 12 when vertical and 3 when not.
void GmEffectTipPlacement(uint32_t orientation, uint32_t* placement, uint32_t* alignment) {
    const bool right = orientation & EFFECT_ORIENT_RIGHT;
    const bool lower = orientation & EFFECT_ORIENT_LOWER;
    *placement = (right ? 2u : 4u) | (lower ? 8u : 1u);
    if (orientation & EFFECT_ORIENT_VERTICAL)
        *alignment = (right ? 4u : 2u) | (lower ? 8u : 1u);
    else
        *alignment = (right ? 2u : 4u) | (lower ? 1u : 8u);
}

void GmEffectMoraleText(int32_t morale, char16_t out[6]) {
    char line[16];
    // Shows the difference from 100 with its sign: 85 gives "-15%" and 110 gives "+10%". The
    // subtraction is done in 64 bits, so the lowest morale value cannot overflow it.
    snprintf(line, sizeof(line), "%+i%%", int(int64_t(morale) - 100));
    uint32_t i = 0;
    // At most five characters and the terminator fit in out; a longer text is cut, so +1000% loses
    // its percent sign.
    for (; i < 5 && line[i]; ++i)
        out[i] = char16_t(line[i]);
    out[i] = 0;
}

EffectMissionState GmEffectMissionState(uint32_t mission) {
    EffectMissionState state{false, false, false};
    // The bound is checked before the lookup, so an id outside the table gives no row and counts
    // as a mission that cannot be completed.
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    if (!row || (row->kind[1] != 5 && row->kind[1] != 6))
        return state;
    state.canBeCompleted = true;
    // World 0 needs both the completion and the bonus bit. The medal worlds compare a single state
    // with 3 instead, and also set usesMedals, which selects another tip text.
    switch (row->world) {
        case 0:
            state.isComplete = CharCliGetMissionCompleteBitsAlt().BitTest(mission) &&
                               CharCliGetMissionBonusBitsAlt().BitTest(mission);
            break;
        case 2:
        case 4:
        case 5:
        case 6:
            state.usesMedals = true;
            state.isComplete = CharCliGetMissionState(mission) == 3;
            break;
        default:
            // A row of our own tables outside the known kinds: it shows as
            // open rather than stopping the game.
            LogMsg(LOG_ERROR, "Effects: mission %u has an unknown completion kind %u", mission,
                   row->world);
            break;
    }
    return state;
}

const char16_t* GmEffectMissionTipText(uint32_t mission, uint32_t progress, uint32_t remaining) {
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    // Counted missions are described by their count alone, so this comes before the completion
    // state. With 40 done and 5 left the text is the counted one with 40; with none left, the
    // counted-done one.
    if (row && (row->flags & EFFECT_MISSION_FLAG_COUNTED))
        return TextEncodeFormat(
            remaining ? EFFECT_TIP_MISSION_COUNTED : EFFECT_TIP_MISSION_COUNTED_DONE,
            {TextNum(1, progress)});
    const EffectMissionState state = GmEffectMissionState(mission);
    if (!state.canBeCompleted)
        return TextEncodeId(EFFECT_TIP_MISSION_NO_COMPLETION);
    if (state.isComplete)
        return TextEncodeId(EFFECT_TIP_MISSION_COMPLETE);
    return TextEncodeId(state.usesMedals ? EFFECT_TIP_MISSION_MEDALS : EFFECT_TIP_MISSION);
}

// Settled means nothing is left to earn here. A counted mission with some remaining is never
// settled; otherwise one that cannot be completed counts as settled, and one that can is settled
// once complete.
bool GmEffectMissionSettled(uint32_t mission, uint32_t remaining) {
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    if (row && (row->flags & EFFECT_MISSION_FLAG_COUNTED) && remaining)
        return false;
    const EffectMissionState state = GmEffectMissionState(mission);
    return !state.canBeCompleted || state.isComplete;
}

FrameId GmEffectCreateFloater(FrameId icon, uint32_t childCode, bool large, HGrModel model,
                              const float texRect[4]) {
    (void)texRect;
    const EffectFloaterKey* scale = large ? EFFECT_ARRIVE_SCALE : EFFECT_ARRIVE_SCALE_SMALL;
    // The tracks are constant arrays and the counts 2, 1 and 2 are their lengths, so a key added
    // to one of them needs its count changed here.
    const EffectFloaterCreate create{
        model, {0, 0, 1, 1}, {1, 1}, EFFECT_ARRIVE_OPACITY, 2, EFFECT_ARRIVE_POSITION, 1, scale, 2};
    const FrameId floater = FrameCreate(icon, EFFECT_FLOATER_STYLES, childCode, GmEffectFloaterProc,
                                        reinterpret_cast<uintptr_t>(&create), nullptr);
    // The floater holds its own reference by now, so the one passed in is closed, also when the
    // create failed. The caller gives up the model in either case.
    HandleClose(HandleFrom(model));
    if (floater)
        FrameSetMouseFlags(floater, 0, ~0u);
    return floater;
}

bool GmEffectSkillIconGetState(FrameId icon, EffectSkillIconState* state) {
    // The message asks for a SkillIcon pointer, which only this class answers with the right type,
    // so the class is checked before sending.
    if (!FrameIsValid(icon) || !FrameHasClass(icon, GmEffectSkillIconProc))
        return false;
    SkillIcon* record = nullptr;
    FrameSendMsg(icon, FRAME_MSG_EX + 20, 0, reinterpret_cast<uintptr_t>(&record));
    if (!record)
        return false;
    *state = {
        record->entries.Count(),
        record->shownRank,
        record->entries.Count() ? record->entries[record->entries.Count() - 1].sourceAgent : 0,
        record->timing,
        record->elapsed,
        record->duration,
        record->longest,
        record->blinkTime,
        record->opacity,
        record->veiled};
    return true;
}

// ---------------------------------------------------------------------------
// Procedures

uint32_t GmEffectSkillIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkillIcon* icon = IconGet<SkillIcon>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            SkillCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            delete icon;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_EX + 20:
            *reinterpret_cast<SkillIcon**>(p2) = icon;
            return 1;
        case EFFECT_ICON_MSG_ACTIVATE:
            // The flag is set only when a floater really started. From then on SkillSetOpacity
            // applies the veil instead of the blink value, until the done notification.
            if (ArriveFromSkillImage(hdr->frameId, EFFECT_ICON_CHILD_SKILL_PICTURE,
                                     EFFECT_ICON_CHILD_SKILL_FLOATER) &&
                icon)
                icon->veiled = true;
            return 0;
        case EFFECT_ICON_MSG_ORIENTATION:
            PlaceTip(hdr->frameId, uint32_t(p1));
            return 0;
        case EFFECT_ICON_MSG_ADD_RECORD: {
            const auto* record = reinterpret_cast<const CharEffectTarget*>(p1);
            // A record handed over directly must already be for this icon's skill. The message
            // below comes for any agent and skill, so there a mismatch is normal and just filtered
            // out.
            ASSERT_TEXT(record && icon && record->skill == icon->skillId,
                        "targetBuff.skill == m_skillId");
            SkillAddEntry(icon, *record);
            return 0;
        }
        case EFFECT_UI_TARGET_ADDED: {
            const auto* added = reinterpret_cast<const CharUiEffectTarget*>(p1);
            if (icon && added && added->target && added->agent == icon->agentId &&
                added->target->skill == icon->skillId)
                SkillAddEntry(icon, *added->target);
            return 0;
        }
        case EFFECT_UI_TARGET_EXTENDED: {
            const auto* renewed = reinterpret_cast<const CharUiEffectExtended*>(p1);
            if (!icon || !renewed)
                return 0;
            // Renewals are found by buff id, and the search stops at the first match. The timer
            // follows the rule in SkillStartTimer, so a renewal shorter than what is left changes
            // the rank but not the time.
            for (EffectBuffEntry& entry : icon->entries) {
                if (entry.buffId != renewed->buffId)
                    continue;
                entry.rank = renewed->value;
                SkillStartTimer(icon, renewed->duration);
                if (SkillRefreshRank(icon))
                    SkillSetTip(*icon);
                FrameNotifyParent(icon->frameId, EFFECT_ICON_NOTIFY_ACTIVATE, 0, 0);
                break;
            }
            return 0;
        }
        case EFFECT_UI_TARGET_REMOVED: {
            if (!icon)
                return 0;
            // p1 is the buff id itself, not a pointer. An id this icon does not hold changes
            // nothing.
            for (uint32_t i = icon->entries.Count(); i-- > 0;) {
                if (icon->entries[i].buffId != uint32_t(p1))
                    continue;
                icon->entries.Delete(i);
                if (SkillRefreshRank(icon))
                    SkillSetTip(*icon);
                // Asks for removal only when no source is left. The parent may destroy the icon in
                // this call, so the loop must be left right after it.
                if (!icon->entries.Count())
                    FrameNotifyParent(icon->frameId, EFFECT_ICON_NOTIFY_REMOVE, 0, 0);
                break;
            }
            return 0;
        }
        case FRAME_MSG_TICK:
            if (icon && p1)
                SkillTick(icon, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (FloaterDone(hdr->frameId, p1, EFFECT_ICON_CHILD_SKILL_FLOATER, {}, true) && icon) {
                // The veil flag has to be cleared first, or SkillSetOpacity would apply the veil
                // once more. The value restored is the current blink or dim state, not always 1.
                icon->veiled = false;
                SkillSetOpacity(icon, icon->opacity);
            }
            return 0;
        case PREF_MSG_FLAG: {
            const auto* pref = reinterpret_cast<const PrefMsgValue*>(p1);
            if (icon && pref && pref->pref == EFFECT_PREF_HIDE_TOOLTIPS)
                SkillSetTip(*icon);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const FrameMsgMouse* mouse = LeftPressInside(p1); mouse && icon)
                SkillMouseDown(*icon, *mouse);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    UpkeepIcon* icon = IconGet<UpkeepIcon>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            UpkeepCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            delete icon;
            *hdr->param = 0;
            return 0;
        case EFFECT_ICON_MSG_ACTIVATE:
            ArriveFromSkillImage(hdr->frameId, EFFECT_ICON_CHILD_PICTURE,
                                 EFFECT_ICON_CHILD_FLOATER);
            return 0;
        case EFFECT_ICON_MSG_ORIENTATION:
            PlaceTip(hdr->frameId, uint32_t(p1));
            return 0;
        case EFFECT_UI_SOURCE_REMOVED: {
            const auto* removed = reinterpret_cast<const CharUiEffectRemoved*>(p1);
            // Removals reach every upkeep icon, so only the one with this buff id passes the
            // request on.
            if (icon && removed && removed->buffId == icon->sourceBuff.buffId)
                FrameNotifyParent(hdr->frameId, EFFECT_ICON_NOTIFY_REMOVE, 0, 0);
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            // Unlike the skill icon, this picture neither blinks nor dims, so it returns to full
            // opacity without a remembered value.
            if (const FrameId picture = FrameGetChild(hdr->frameId, EFFECT_ICON_CHILD_PICTURE);
                FloaterDone(hdr->frameId, p1, EFFECT_ICON_CHILD_FLOATER, {}, true) && picture)
                FrameSetOpacity(picture, 1.0f);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (const FrameMsgMouse* mouse = LeftPressInside(p1); mouse && icon)
                UpkeepMouseDown(*icon, *mouse);
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t GmEffectTallyIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SpecialIcon* icon = IconGet<SpecialIcon>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            ClassLists(hdr->msgId, EFFECT_CALLOUT_TALLY);
            return 0;
        case FRAME_MSG_CREATE:
            icon = SpecialCreate(hdr, p1);
            // The children come first because TallyRefresh fills in the text by looking it up. The
            // refresh stands last, since with a tally of 0 it asks for the removal of the icon
            // still being created.
            MakeImageListPicture(hdr->frameId, EFFECT_SPECIAL_PICTURE_STYLES, s_effectTallyList, 0);
            MakeText(hdr->frameId, EFFECT_ICON_CHILD_TEXT, ValueTextStyles(hdr), 1);
            SetSpecialTip(hdr->frameId, EFFECT_CALLOUT_TALLY, icon->agentId);
            FrameRegisterMsg(hdr->frameId, EFFECT_UI_TALLY);
            FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
            TallyRefresh(*icon);
            return 0;
        case EFFECT_ICON_MSG_ACTIVATE:
            // The number hides along with the picture, and the floater plays on layer 2, above
            // picture (0) and text (1). SpecialCommon shows both again when it is done.
            ArriveFromImageList(hdr->frameId, {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_TEXT},
                                2);
            return 0;
        case EFFECT_UI_TALLY: {
            const auto* value = reinterpret_cast<const CharUiAgentValue*>(p1);
            if (icon && value && value->agent == icon->agentId)
                TallyRefresh(*icon);
            return 0;
        }
        default:
            return SpecialCommon(hdr, p1, p2, icon, EFFECT_CALLOUT_TALLY);
    }
}

uint32_t GmEffectMoraleIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SpecialIcon* icon = IconGet<SpecialIcon>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            ClassLists(hdr->msgId, EFFECT_CALLOUT_MORALE);
            return 0;
        case FRAME_MSG_CREATE:
            icon = SpecialCreate(hdr, p1);
            // Starts with the morale-up image; the MoraleRefresh below puts in the other list when
            // the morale is under 100.
            MakeImageListPicture(hdr->frameId, EFFECT_SPECIAL_PICTURE_STYLES,
                                 s_effectMoraleLists[0], 0);
            MakeText(hdr->frameId, EFFECT_ICON_CHILD_TEXT, ValueTextStyles(hdr), 1);
            SetSpecialTip(hdr->frameId, EFFECT_CALLOUT_MORALE, icon->agentId);
            FrameRegisterMsg(hdr->frameId, EFFECT_UI_MORALE);
            FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
            MoraleRefresh(*icon);
            return 0;
        case EFFECT_ICON_MSG_ACTIVATE:
            ArriveFromImageList(hdr->frameId, {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_TEXT},
                                2);
            return 0;
        case EFFECT_UI_MORALE: {
            const auto* value = reinterpret_cast<const CharUiMorale*>(p1);
            // Compares the agent first, since morale messages for other agents arrive here as
            // well.
            if (icon && value && value->agent == icon->agentId)
                MoraleRefresh(*icon);
            return 0;
        }
        default:
            return SpecialCommon(hdr, p1, p2, icon, EFFECT_CALLOUT_MORALE);
    }
}

uint32_t GmEffectMissionIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SpecialIcon* icon = IconGet<SpecialIcon>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            ClassLists(hdr->msgId, EFFECT_CALLOUT_MISSION);
            return 0;
        case FRAME_MSG_CREATE:
            icon = SpecialCreate(hdr, p1);
            MakeImageListPicture(hdr->frameId, EFFECT_MISSION_PICTURE_STYLES, s_effectMissionList,
                                 0);
            if (const FrameId bar = FrameCreate(hdr->frameId, 0x100, EFFECT_ICON_CHILD_BAR,
                                                UiCtlProgressRectProc, 0, nullptr)) {
                FrameSetMouseFlags(bar, 0, ~0u);
                // The bar lies above the text (1) and the picture (0), which is why this icon's
                // floater uses layer 3 and not 2 as in tally and morale.
                FrameSetLayer(bar, 2);
            }
            if (const FrameId text =
                    MakeText(hdr->frameId, EFFECT_ICON_CHILD_MISSION_TEXT, 0x100, 1))
                CtlTextSetColor(text, 0xFFFFFFFF);
            // Runs after picture, bar and text exist, as it looks each of them up and sets which
            // are shown.
            MissionRefresh(icon);
            SetSpecialTip(hdr->frameId, EFFECT_CALLOUT_MISSION, icon->agentId);
            FrameRegisterMsg(hdr->frameId, EFFECT_UI_MISSION_COUNTS);
            FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
            FrameRegisterMsg(hdr->frameId, EFFECT_UI_MISSION_DATA);
            return 0;
        case EFFECT_ICON_MSG_ACTIVATE:
            ArriveFromImageList(
                hdr->frameId,
                {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_BAR, EFFECT_ICON_CHILD_MISSION_TEXT},
                3);
            return 0;
        case EFFECT_UI_MISSION_COUNTS:
            if (icon) {
                MissionRefresh(icon);
                // The arrival plays again when the last of the count is done, for example at 50
                // done and 0 left. Refreshing first means the floater is made from the picture
                // already changed to the new state.
                if (icon->progress && !icon->remaining)
                    ArriveFromImageList(hdr->frameId,
                                        {EFFECT_ICON_CHILD_PICTURE, EFFECT_ICON_CHILD_BAR,
                                         EFFECT_ICON_CHILD_MISSION_TEXT},
                                        3);
            }
            return 0;
        // New mission data can change whether the mission is settled, so the display is refreshed,
        // but no arrival is played.
        case EFFECT_UI_MISSION_DATA:
            if (icon)
                MissionRefresh(icon);
            return 0;
        case FRAME_MSG_LAYOUT:
            // Children are placed only here, from the client size in the message, so the shares in
            // MissionLayout follow each new icon size.
            if (icon && p1)
                MissionLayout(*icon, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        default:
            return SpecialCommon(hdr, p1, p2, icon, EFFECT_CALLOUT_MISSION);
    }
}
