// An unlock blurb: a tooltip-styled popup of the "UnlockBlurb" queue that
// announces a hero, an item for competitive play, a mission or a skill the
// player may now use: a picture, a heading, the name and the description,
// and the matching chat line on channel GM_UNLOCK_CHAT_CHANNEL when it shows.
//
// Invariants:
// - The record is read during creation only: the texts go to the text
//   children, the hero's model to the doll.
// - Records carry server ids; the game view hands over only records that
//   GmUnlockBlurbIsValid accepts (a refused one shows nothing, logged once).
// - The duration is 0 until the description reported its decoded text (an
//   item without description: GM_UNLOCK_MIN_SECONDS at once); the item shows
//   only with a duration, for duration + 1 seconds before its fade.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmNotice.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "Vh/Ui/UiMissionImage.h"

#include <algorithm>

namespace {

// Codes 0 to 3 are the pictures, and a popup creates just one of them, chosen by its unlock type.
// Codes 4 to 6 are the texts that each type gets.
constexpr uint32_t GM_UNLOCK_CHILD_ITEM_PICTURE = 0;
constexpr uint32_t GM_UNLOCK_CHILD_DOLL = 1;
constexpr uint32_t GM_UNLOCK_CHILD_SKILL = 2;
constexpr uint32_t GM_UNLOCK_CHILD_MISSION = 3;
constexpr uint32_t GM_UNLOCK_CHILD_HEADING = 4;
constexpr uint32_t GM_UNLOCK_CHILD_NAME = 5;
constexpr uint32_t GM_UNLOCK_CHILD_DESCRIPTION = 6;
constexpr uint32_t GM_UNLOCK_TITLE_STYLES = 0x80300;
constexpr uint32_t GM_UNLOCK_DESCRIPTION_STYLES = 0x300;
constexpr uint32_t GM_UNLOCK_DOLL_STYLES = 0xd000;
constexpr uint32_t GM_UNLOCK_PICTURE_STYLES = 0x2000;
constexpr int32_t GM_UNLOCK_HEADING_STYLE = 9;
constexpr int32_t GM_UNLOCK_NAME_STYLE = 8;
constexpr int32_t GM_UNLOCK_DESCRIPTION_STYLE = 0;
constexpr uint32_t GM_UNLOCK_NAME_COLOR = 0xffffeab8;
constexpr uint32_t GM_UNLOCK_CHAT_CHANNEL = 10;
constexpr uint32_t GM_UNLOCK_TIMER_SHOWN = 0;
constexpr float GM_UNLOCK_FADE_SECONDS = 1.0f;
// Floor for the reading time, and the whole duration of an item that comes without a description.
constexpr float GM_UNLOCK_MIN_SECONDS = 6.0f;
// Passed as the last argument of the fade-out only. The fade-in in Show passes 0 there, because
// the popup must outlive it.
constexpr uint32_t GM_UNLOCK_FADE_DESTROY = 1;
// Caps how much of the coded name goes into the chat line.
constexpr uint32_t GM_UNLOCK_READ_CHARS = 128;
// This gap, the title gap and the picture sizes are used by both OnFrameLayout and
// OnFrameCalcSize. A change to one method's use of them needs the same change in the other, or the
// texts no longer fit the measured frame.
constexpr float GM_UNLOCK_PICTURE_GAP = 8.0f;
constexpr float GM_UNLOCK_TITLE_GAP = 2.0f;
constexpr float GM_UNLOCK_DESCRIPTION_WIDTH = 200.0f;
constexpr uint32_t GM_UNLOCK_TEX_OP = 7;
constexpr uint32_t GM_UNLOCK_LAYER_FLAGS = 0x112;
constexpr uint32_t GM_UNLOCK_MATERIAL_FLAGS = 0x20003e0;
// The picture takes its width off the left side, the two titles then take their heights off the
// top of what remains, and the description fills the rest. The placing order in OnFrameLayout
// follows from this.
constexpr uint32_t GM_UNLOCK_MARGINS_PICTURE =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t GM_UNLOCK_MARGINS_TITLE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP;
constexpr uint32_t GM_UNLOCK_MARGINS_DESCRIPTION =
    FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;

// What differs by unlock type: the text ids of the heading and the chat line, the child code under
// which Picture creates the picture, and the width and height reserved for it.
struct GmUnlockKind {
    uint32_t heading;
    uint32_t chat;
    uint32_t pictureChild;
    float pictureSize[2];
};
// Indexed directly by unlock type, so the rows must stand in the order of the type values: hero,
// item, mission, skill. A type added without a row would get a zeroed one, with text ids 0,
// picture child 0 and no picture area.
constexpr GmUnlockKind GM_UNLOCK_KINDS[GM_UNLOCK_TYPES] = {
    {55785, 55786, GM_UNLOCK_CHILD_DOLL, {64, 64}},
    {1154, 1157, GM_UNLOCK_CHILD_ITEM_PICTURE, {52, 64}},
    {1155, 1158, GM_UNLOCK_CHILD_MISSION, {64, 64}},
    {1156, 1159, GM_UNLOCK_CHILD_SKILL, {64, 64}},
};

// The hero record's words: {hero id, value, model file, geometry file}.
constexpr unsigned GM_UNLOCK_HERO_MODEL_WORD = 2;
// Word index into the hero record, where word 0 is the hero id. Picture reads both model words
// while the record is still valid.
constexpr unsigned GM_UNLOCK_HERO_GEOMETRY_WORD = 3;

// Creation fills the children and leaves the popup invisible. The description's decode
// notification then sets m_duration, and Show runs if the queue says this popup is the active one.
// Show starts the timer whose expiry fades the popup out and tells the queue to step back. A
// double click ends it early at any point.
class CGmUnlockBlurb : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameTick(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    // The queue helper is a free template, so it needs friendship to reach private members such as
    // Show, FadeOut and m_duration.
    friend bool ::GmNoticeOnQueueMessage<CGmUnlockBlurb>(const FrameMsgHdr*, uintptr_t, uint32_t*);

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    FrameId Title(uint32_t code, uint32_t styles, int32_t style);
    void Picture(const GmUnlockRecord& unlock);
    void Show();
    // Kills the timer first, so that a fade begun before the timer ran out is not started a second
    // time by it. The fade starts from full opacity, whatever the current opacity is.
    void FadeOut() {
        FrameKillTimer(m_frameId, GM_UNLOCK_TIMER_SHOWN);
        FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_UNLOCK_FADE_SECONDS, GM_UNLOCK_FADE_DESTROY);
    }
    // The index is not checked here. It relies on OnFrameCreate having stored a type that
    // GmUnlockBlurbIsValid accepted.
    const GmUnlockKind& Kind() const {
        return GM_UNLOCK_KINDS[m_type];
    }

    uint32_t m_type = 0;
    // Seconds of reading time, where 0 means not known yet. It also works as a latch: once it is
    // set, OnFrameNotify ignores further decodes of the description, so the popup is not shown
    // again by them.
    float m_duration = 0;
};

// Creates one text child with no mouse flags. The pictures are set up the same way, as the double
// click is handled on the popup frame itself.
FrameId CGmUnlockBlurb::Title(uint32_t code, uint32_t styles, int32_t style) {
    const FrameId text = FrameCreate(m_frameId, styles, code, CtlTextMlProc, 0, nullptr);
    FrameSetTextStyle(text, style);
    FrameSetMouseFlags(text, 0, ~0u);
    return text;
}

void CGmUnlockBlurb::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that holds the creation parameter, not to the record, hence the two
    // steps to reach it.
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    const auto& unlock = *reinterpret_cast<const GmUnlockRecord*>(param);
    ASSERT_TEXT(unlock.data, "unlock.data");
    ASSERT_TEXT(GmUnlockBlurbIsValid(unlock), "the game view checked the record");
    // Must be set before the first use of Kind(), which would otherwise give the row of type 0.
    m_type = unlock.type;
    const FrameId heading =
        Title(GM_UNLOCK_CHILD_HEADING, GM_UNLOCK_TITLE_STYLES, GM_UNLOCK_HEADING_STYLE);
    const FrameId name = Title(GM_UNLOCK_CHILD_NAME, GM_UNLOCK_TITLE_STYLES, GM_UNLOCK_NAME_STYLE);
    const FrameId description = Title(GM_UNLOCK_CHILD_DESCRIPTION, GM_UNLOCK_DESCRIPTION_STYLES,
                                      GM_UNLOCK_DESCRIPTION_STYLE);
    CtlTextMlSetColor(name, GM_UNLOCK_NAME_COLOR);
    // Show reads the type back from the name child to choose the chat line.
    FrameSetUserData(name, m_type);
    // Hidden until Show fades it in. This comes before Picture, which copies the current opacity
    // to the doll, so the model starts hidden too.
    FrameSetOpacity(m_frameId, 0.0f);
    CtlTextMlSetText(heading, TextEncodeId(Kind().heading));

    // For a hero, a mission or a skill the record begins with its id in word 0. An item's record
    // is read as an AccountUnlockMsg instead.
    const auto* words = static_cast<const uint32_t*>(unlock.data);
    switch (m_type) {
        case GM_UNLOCK_HERO: {
            // The table lookups here and below are not tested for null. They rest on the id range
            // check in GmUnlockBlurbIsValid.
            const ConstHero* hero = ConstHeroGetClientData(words[0]);
            CtlTextMlSetText(name, TextEncodeId(hero->nameTextId));
            CtlTextMlSetText(description, TextEncodeId(hero->textIds[0]));
            break;
        }
        case GM_UNLOCK_ITEM: {
            const auto& item = *static_cast<const AccountUnlockMsg*>(unlock.data);
            CtlTextMlSetText(name, item.name);
            // With no text set there is no decode to wait for, so the duration is given at once.
            // Left at 0, it would keep the item from ever being shown.
            if (item.description && item.description[0])
                CtlTextMlSetText(description, item.description);
            else
                m_duration = GM_UNLOCK_MIN_SECONDS;
            break;
        }
        case GM_UNLOCK_MISSION: {
            const ConstMission* mission = ConstMissionGetClientData(words[0]);
            CtlTextMlSetText(name, TextEncodeId(mission->nameTextId));
            CtlTextMlSetText(description, TextEncodeId(mission->descTextId));
            break;
        }
        default: {  // GM_UNLOCK_SKILL
            CtlTextMlSetText(name, TextEncodeId(ConstSkillGetData(words[0])->nameTextId));
            CtlTextMlSetText(description, GmSkGetDescriptionRange(words[0]));
            break;
        }
    }
    Picture(unlock);
}

// Creates the one picture child that Kind() names for this type. All it needs from the record is
// read here, as the record may be gone after creation.
void CGmUnlockBlurb::Picture(const GmUnlockRecord& unlock) {
    const auto* words = static_cast<const uint32_t*>(unlock.data);
    switch (m_type) {
        case GM_UNLOCK_HERO: {
            const FrameId doll = FrameCreate(m_frameId, GM_UNLOCK_DOLL_STYLES, GM_UNLOCK_CHILD_DOLL,
                                             GmDollProc, 0, nullptr);
            FramePushClass(doll, UiCtlBackgroundProc, 1);
            FrameSetMouseFlags(doll, 0, ~0u);
            const Coord3f at{0, 0, 0};
            HComposite composite = nullptr;
            // With model word 0 the composite stays null. The message is sent all the same, and
            // the doll has no model to show.
            if (words[GM_UNLOCK_HERO_MODEL_WORD])
                composite = CompositeCreateMonster(words[GM_UNLOCK_HERO_MODEL_WORD],
                                                   words[GM_UNLOCK_HERO_GEOMETRY_WORD], at, nullptr,
                                                   nullptr);
            FrameSendMsg(doll, DOLL_MSG_SET_COMPOSITE, reinterpret_cast<uintptr_t>(composite), 0);
            // Our own handle is closed only after the doll has received the composite, since
            // closing it earlier would hand over a closed handle.
            if (composite)
                HandleClose(HandleFrom(composite));
            const float opacity = FrameGetOpacity(m_frameId);
            FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
            const GmDollColor white{0xff, 0xff, 0xff, 0xff, 1};
            FrameSendMsg(doll, DOLL_MSG_SET_BACKGROUND_COLOR, reinterpret_cast<uintptr_t>(&white),
                         0);
            const GmDollCamera camera{0, 0, DOLL_PRESET_NONE};
            FrameSendMsg(doll, DOLL_MSG_SET_CAMERA, reinterpret_cast<uintptr_t>(&camera), 0);
            FrameSendMsg(doll, DOLL_MSG_SET_FRAMING, 3, 1);
            // The model fades with the popup.
            FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
            break;
        }
        case GM_UNLOCK_ITEM: {
            const auto& item = *static_cast<const AccountUnlockMsg*>(unlock.data);
            const FrameId picture =
                FrameCreate(m_frameId, GM_UNLOCK_PICTURE_STYLES, GM_UNLOCK_CHILD_ITEM_PICTURE,
                            CtlImgProc, 0, nullptr);
            FrameSetMouseFlags(picture, 0, ~0u);
            // A file id of 0 and a failed load end the same way: the picture child exists without
            // an image, and the layout still reserves its 52 by 64 area.
            HGrTexture texture = item.fileId ? CompositeLoadFileUiTexture(item.fileId) : nullptr;
            if (!texture) {
                LogMsg(LOG_ERROR, "Unlock %u: no picture; announced without it", item.unlockIndex);
                break;
            }
            const uint32_t op = GM_UNLOCK_TEX_OP;
            const uint32_t layerFlags = GM_UNLOCK_LAYER_FLAGS;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                                    GM_UNLOCK_MATERIAL_FLAGS, GR_SORT_DEFAULT);
            // Closed before the material is tested, so the texture handle is released whether or
            // not the material was created.
            HandleClose(HandleFrom(texture));
            if (!material)
                break;
            // The image size is the same table entry that OnFrameLayout gives the child frame, so
            // the two match.
            const CtlImgImage image{material,
                                    {1.0f, 1.0f},
                                    {0.0f, 0.0f},
                                    {Kind().pictureSize[0], Kind().pictureSize[1]}};
            FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
            HandleClose(HandleFrom(material));
            break;
        }
        case GM_UNLOCK_MISSION: {
            // The parameter is a pointer to the mission id inside the caller's record, not the id
            // itself, so it is good only during this creation.
            const FrameId picture =
                FrameCreate(m_frameId, GM_UNLOCK_PICTURE_STYLES, GM_UNLOCK_CHILD_MISSION,
                            UiMissionImageProc, reinterpret_cast<uintptr_t>(&words[0]), nullptr);
            FrameSetMouseFlags(picture, 0, ~0u);
            break;
        }
        default: {
            const FrameId icon =
                FrameCreate(m_frameId, 0, GM_UNLOCK_CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, words[0], 0);
            FrameSetMouseFlags(icon, 0, ~0u);
            break;
        }
    }
}

// Needs a known m_duration. The timer runs one second longer than that because the fade-in takes
// the first second. With 6 seconds, the timer fires after 7 and the fade-out ends at about 8.
void CGmUnlockBlurb::Show() {
    FrameKillTimer(m_frameId, GM_UNLOCK_TIMER_SHOWN);
    FrameFadeOpacity(m_frameId, 0.0f, 1.0f, GM_UNLOCK_FADE_SECONDS, 0);
    FrameSetTimer(m_frameId, GM_UNLOCK_TIMER_SHOWN, m_duration + 1.0f);
    const FrameId name = Child(GM_UNLOCK_CHILD_NAME);
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(name, &coded);
    // The terminator is added after the cut, otherwise a shortened name would end without one. A
    // coded name of 300 characters becomes 128 plus the 0.
    if (coded.Count() > GM_UNLOCK_READ_CHARS)
        coded.Trim(GM_UNLOCK_READ_CHARS);
    coded.Add(0);
    // User data outside the table falls back to row 0 rather than reading past its end.
    const uint32_t type = uint32_t(FrameGetUserData(name));
    CommCliShowCodedText(GM_UNLOCK_CHAT_CHANNEL,
                         TextEncodeFormat(GM_UNLOCK_KINDS[type < GM_UNLOCK_TYPES ? type : 0].chat,
                                          {TextCoded(TEXT_PARAM_CODED1, coded.Ptr())}));
    FrameActivate(m_frameId);
}

// Reacts only to the first decode of the description, as the reading time depends on the decoded
// text. A text worth 3 seconds is raised to 6, and one worth 9 keeps 9.
void CGmUnlockBlurb::OnFrameNotify(uintptr_t p1) {
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.childCode != GM_UNLOCK_CHILD_DESCRIPTION ||
        notify.notifyId != CTLML_NOTIFY_DECODED || m_duration != 0)
        return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(Child(GM_UNLOCK_CHILD_DESCRIPTION), &decoded);
    decoded.Add(0);
    m_duration = std::max(GmTextReadSeconds(decoded.Ptr()), GM_UNLOCK_MIN_SECONDS);
    // The queue answers through this variable, so it stays 0 if nobody does. A popup that is not
    // active keeps its duration and stays hidden.
    uint32_t active = 0;
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, 0,
                      reinterpret_cast<uintptr_t>(&active));
    if (active)
        Show();
}

// Destroys the popup at once, without the fade that the timer path uses.
void CGmUnlockBlurb::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // A double click ends it: a single one may be meant for the world.
    if (mouse->inside && mouse->button == 0 && (mouse->flags & FRAME_MOUSE_DOUBLE))
        FrameDestroy(m_frameId);
}

// Passes the popup's current opacity on to the doll on each tick, so the model follows both fades.
// Picture registers the tick for heroes only.
void CGmUnlockBlurb::OnFrameTick(uintptr_t /*p1*/) {
    if (const FrameId doll = Child(GM_UNLOCK_CHILD_DOLL)) {
        const float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(doll, DOLL_MSG_SET_OPACITY, reinterpret_cast<uintptr_t>(&opacity), 0);
    }
}

// Each placement works on what the earlier ones left in margins, so the order of the calls is the
// arrangement on screen: picture at the left, then heading, name and description downwards beside
// it.
void CGmUnlockBlurb::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    if (const FrameId picture = Child(Kind().pictureChild)) {
        FrameMarginsParams params{};
        params.inputMask =
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.width = Kind().pictureSize[0];
        params.height = Kind().pictureSize[1];
        FrameMarginsPlace(picture, GM_UNLOCK_MARGINS_PICTURE, margins, &params);
    }
    FrameMarginsInset(GM_UNLOCK_PICTURE_GAP, FRAME_MARGINS_LEFT, margins);
    // The parameters are passed by pointer, so each text starts from a cleared set. The exact size
    // asked for the picture must not carry over to the texts.
    FrameMarginsParams params{};
    FrameMarginsPlace(Child(GM_UNLOCK_CHILD_HEADING), GM_UNLOCK_MARGINS_TITLE, margins, &params);
    FrameMarginsInset(GM_UNLOCK_TITLE_GAP, FRAME_MARGINS_TOP, margins);
    params = {};
    FrameMarginsPlace(Child(GM_UNLOCK_CHILD_NAME), GM_UNLOCK_MARGINS_TITLE, margins, &params);
    // One line of the default style separates the name from the description. OnFrameCalcSize adds
    // the same height.
    FrameMarginsInset(FrameTextStyleGetHeight(m_frameId, FRAME_TEXT_STYLE_DEFAULT),
                      FRAME_MARGINS_TOP, margins);
    params = {};
    FrameMarginsPlace(Child(GM_UNLOCK_CHILD_DESCRIPTION), GM_UNLOCK_MARGINS_DESCRIPTION, margins,
                      &params);
}

// Titles are measured first because the wider one may widen the description beyond 200. For a
// skill with heading 120x14, name 150x18, description 200x40 and a line height of 12, the width is
// 200 + 64 + 8 = 272 and the height 14 + 18 + 4 + 12 + 40 = 88.
void CGmUnlockBlurb::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const float available[2] = {calc->availableWidth, 0.0f};
    float heading[2] = {}, name[2] = {}, description[2] = {};
    FrameCalcSize(Child(GM_UNLOCK_CHILD_HEADING), available, heading);
    FrameCalcSize(Child(GM_UNLOCK_CHILD_NAME), available, name);
    float width = std::max(heading[0], name[0]);
    float height = heading[1] + name[1] + 2 * GM_UNLOCK_TITLE_GAP;
    const float descriptionAvailable[2] = {std::max(width, GM_UNLOCK_DESCRIPTION_WIDTH), 0.0f};
    FrameCalcSize(Child(GM_UNLOCK_CHILD_DESCRIPTION), descriptionAvailable, description);
    width = std::max(width, description[0]);
    height += FrameTextStyleGetHeight(m_frameId, FRAME_TEXT_STYLE_DEFAULT) + description[1];
    width += Kind().pictureSize[0] + GM_UNLOCK_PICTURE_GAP;
    calc->outSize[0] = width;
    // Short texts must not cut the picture off, so its height is the minimum.
    calc->outSize[1] = std::max(height, Kind().pictureSize[1]);
}

// Ignores other timer codes, then starts the fade before telling the queue to step back, so this
// popup is already on its way out when the queue reacts.
void CGmUnlockBlurb::OnFrameTimer(uintptr_t p1) {
    if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != GM_UNLOCK_TIMER_SHOWN)
        return;
    FadeOut();
    FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK, 0, 0);
}

// Static, so the class creation message is answered without an instance. Returning true means the
// message is handled and result holds the answer; what is not handled here is left to the queue
// helper.
bool CGmUnlockBlurb::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->styles |= FRAME_STYLE_POPUP;
        *create->baseProc = UiCtlTipProc;
        *create->baseFlags = UI_CTL_TIP_CLOSE;
        *result = 0;
        return true;
    }
    return GmNoticeOnQueueMessage<CGmUnlockBlurb>(hdr, p1, result);
}

}  // namespace

// The gate for records from the server. OnFrameCreate asserts the same check, so a caller must
// drop a refused record instead of creating the popup with it.
bool GmUnlockBlurbIsValid(const GmUnlockRecord& unlock) {
    if (!unlock.data) {
        LogMsg(LOG_ERROR, "Unlock of type %u without its record: not announced", unlock.type);
        return false;
    }
    // Read before the type is examined, so data must point to at least one readable word even for
    // an item or an unknown type.
    const uint32_t id = *static_cast<const uint32_t*>(unlock.data);
    uint32_t limit = 0;
    switch (unlock.type) {
        case GM_UNLOCK_HERO:
            limit = HEROES;
            break;
        case GM_UNLOCK_ITEM:
            // An item brings its own name and description in the record, so there is no table
            // index to check.
            return true;
        case GM_UNLOCK_MISSION:
            limit = MISSIONS;
            break;
        case GM_UNLOCK_SKILL:
            limit = SKILLS;
            break;
        default:
            LogMsg(LOG_ERROR, "Unlock of unknown type %u: not announced", unlock.type);
            return false;
    }
    // The limit itself is already outside: with a table of 40 entries, id 39 passes and id 40 is
    // refused.
    if (id < limit)
        return true;
    LogMsg(LOG_ERROR, "Unlock of type %u names id %u outside its table: not announced", unlock.type,
           id);
    return false;
}

uint32_t GmUnlockBlurbProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmUnlockBlurb>(hdr, p1, p2);
}
