// The party family's buttons: the invite button of the invite field and
// the button edge the party layouts share.
#include "Vh/Ui/Game/Party/PtInvite.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Party/PtEntryInt.h"
#include "Vh/Ui/UiTip.h"

#include <cmath>
#include <string>

namespace {

// Edge length handed out by PtButtonSize for the party layouts. The invite button does not use it:
// its own edge is BT_INVITE_SIZE, 22.
constexpr float BT_BUTTON_SIZE = 32;
constexpr float BT_INVITE_SIZE = 22;
// Indices into the 21-image list built for the invite button. A disabled button shows 8 even while
// its press state is set.
constexpr uint32_t BT_IMAGE_IDLE = 6;
constexpr uint32_t BT_IMAGE_PRESSED = 7;
constexpr uint32_t BT_IMAGE_DISABLED = 8;
constexpr uint32_t BT_HIGHLIGHT_LAYER = 5;

// Shared by all invite buttons: filled once when the proc is initialized and closed when it shuts
// down. Both are null outside that span, so the drawing code tests them first.
HFrameImageList s_btImages = nullptr;
HFrameImageList s_btHighlight = nullptr;

// Cuts the sheet of size whole into count images of size image. The art is named by file id, which
// is first turned into a path in a local buffer.
HFrameImageList BtMakeList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(0, 7, 18, image, whole, path, count);
}

// Resetting the handle makes a second close do nothing and lets the "not yet created" assertion
// hold when the proc is initialized again.
void BtCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Both images are added in the pass for layer 0, the highlight included although it goes to layer
// 5. Whoever changes the look must therefore clear all layers (~0u); clearing layer 5 alone would
// not bring the highlight back.
void BtDraw(FrameId frameId, const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & 1))
        return;
    const bool enabled = FrameIsEnabledInTree(frameId);
    // The frame's user data is the press state: 1 from a left press until the next release, else
    // 0.
    const bool pressed = FrameGetUserData(frameId) != 0;
    if (s_btImages)
        FrameContentAddImage(frameId, draw.frame, s_btImages,
                             !enabled  ? BT_IMAGE_DISABLED
                             : pressed ? BT_IMAGE_PRESSED
                                       : BT_IMAGE_IDLE,
                             0, nullptr);
    if (s_btHighlight && enabled && FrameHasMouseFocus(frameId))
        FrameContentAddImage(frameId, draw.frame, s_btHighlight, 0, BT_HIGHLIGHT_LAYER, nullptr);
}

}  // namespace

float PtButtonSize() {
    return BT_BUTTON_SIZE;
}

// Runs the invite button from press to click. The button sends no invite itself: a completed click
// only goes to the parent as PT_INVITE_BUTTON_NOTIFY_CLICK. Enabled, focus and press state are
// read again at each draw, so handlers that change them just clear the layers.
uint32_t PtInviteButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            // The lists are shared, so a second initialization without a shutdown between would
            // overwrite handles that are still open.
            ASSERT_TEXT(!s_btImages, "!s_imageList");
            s_btImages = BtMakeList(PT_ART_INVITE_BUTTON, Coord2u{22, 22}, Coord2u{256, 64}, 21);
            s_btHighlight =
                BtMakeList(PT_ART_INVITE_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            BtCloseList(&s_btImages);
            BtCloseList(&s_btHighlight);
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const char16_t* tip = TextEncodeId(PT_TEXT_INVITE_TIP);
            // The tip is passed with its size in bytes, terminator included: a coded string of 5
            // units gives (5 + 1) * 2 = 12.
            FrameSetTip(hdr->frameId, 0, UiTipTextProc, tip,
                        uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
            return result;
        }
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1))
                BtDraw(hdr->frameId, *draw);
            return 0;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS: {
            // The base proc handles the change first; then the layers are dropped so that the next
            // draw picks the image for the new state.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameContentClearLayers(hdr->frameId, ~0u);
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0) {
                FrameSetUserData(hdr->frameId, 1);
                FrameContentClearLayers(hdr->frameId, ~0u);
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Read before the next line resets it, since the click test below still needs to know
            // whether the press began on this button.
            const bool pressed = FrameGetUserData(hdr->frameId) != 0;
            FrameSetUserData(hdr->frameId, 0);
            FrameContentClearLayers(hdr->frameId, ~0u);
            // A click needs all of these: left button, release inside the frame, a press that
            // began here, and a frame still enabled. Dragging out and releasing there cancels it.
            if (mouse && mouse->button == 0 && mouse->inside && pressed &&
                FrameIsEnabledInTree(hdr->frameId))
                FrameNotifyParent(hdr->frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, 0, 0);
            return FrameDefProc(hdr, p1, p2);
        }
        // Lets other code trigger the click. It skips the press, position and enabled tests of the
        // mouse path.
        case PT_INVITE_BUTTON_MSG_CLICK:
            FrameNotifyParent(hdr->frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, 0, 0);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = BT_INVITE_SIZE;
                calc->outSize[1] = BT_INVITE_SIZE;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// ---------------------------------------------------------------------------
// Party action buttons

namespace {

constexpr uint32_t PB_BUTTON_STYLES = 0x40000;
// Captions and tips are indexed by button type, so both rows must keep the order of the types. The
// first caption doubles as the plain tip of the remove button.
constexpr uint32_t PB_CAPTIONS[PARTY_BUTTON_TYPES] = {1209, 1212, 79358, 57810};
constexpr uint32_t PB_TIPS[PARTY_BUTTON_TYPES] = {1209, 39942, 79355, 52266};
constexpr uint32_t PB_TIP_CANCEL_INVITE = 1211;
constexpr uint32_t PB_TIP_NOT_YOUR_HERO = 51805;
constexpr uint32_t PB_TIP_NOT_LEADER = 51806;
// Starting value of tipTextId. It differs from every id PbRefresh can choose, so the first refresh
// always installs a tip.
constexpr uint32_t PB_TIP_NONE = 100298;
constexpr uint32_t PB_ALL_HEROES = 40;

// State of one party action button, made on FRAME_MSG_CREATE and freed on FRAME_MSG_DESTROY. Only
// the remove button acts on the selection; tipTextId remembers the installed tip so that it is not
// set again needlessly.
struct PartyButton {
    PartySelection selection{};
    uint32_t tipTextId = PB_TIP_NONE;
    uint32_t type = 0;
};

// Picks the remove button's tip, which also tells why it is disabled. Enabled, it is the cancel
// text for an outgoing invite and the caption otherwise. Disabled, a selected hero gives "not your
// hero", a player gives "not leader" unless flag 7 is set, and no valid selection falls back to
// the caption.
uint32_t PbRemoveTip(const PartyButton& button, bool enabled) {
    const PartySelection& s = button.selection;
    if (enabled)
        return s.memberType == MEMBER_TYPE_INVITE_OUT ? PB_TIP_CANCEL_INVITE : PB_CAPTIONS[0];
    if (!s.valid)
        return PB_CAPTIONS[0];
    switch (s.memberType) {
        case MEMBER_TYPE_HERO:
            return PB_TIP_NOT_YOUR_HERO;
        case MEMBER_TYPE_PLAYER:
            return PartyCliIsFlag7Set() ? PB_CAPTIONS[0] : PB_TIP_NOT_LEADER;
        default:
            return PB_TIP_NOT_LEADER;
    }
}

void PbSetTip(FrameId frameId, PartyButton* button, uint32_t textId) {
    // A refresh runs on each party message, mostly with an unchanged tip; this test spares
    // encoding and setting it again.
    if (textId == button->tipTextId)
        return;
    button->tipTextId = textId;
    const char16_t* tip = TextEncodeId(textId);
    FrameSetTip(frameId, 0, UiTipTextProc, tip,
                uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
}

// Players, henchmen and heroes of party 0 count alike: one player with one hero is 1 + 0 + 1 = 2
// and passes, a player alone does not.
bool PbOwnPartyOfTwo() {
    return PartyCliGetPlayerCount(0) + PartyCliGetHenchmanCount(0) + PartyCliGetHeroCount(0) >= 2;
}

// Works out visibility, enabled state and tip afresh from the party client and the selection, so
// it may be called at any time. While a record is pending, the remove and leave buttons are
// hidden; the other types stay shown and enabled.
void PbRefresh(FrameId frameId, PartyButton* button) {
    const bool pending = PartyCliHasPendingRecord();
    bool shown = true;
    bool enabled = true;
    uint32_t tip = PB_TIPS[button->type];
    switch (button->type) {
        case PT_PARTY_BUTTON_REMOVE:
            shown = !pending;
            enabled = !pending && PtUtilCanRemove(button->selection);
            tip = PbRemoveTip(*button, enabled);
            break;
        case PT_PARTY_BUTTON_LEAVE:
            shown = PbOwnPartyOfTwo() && !pending;
            break;
        default:
            break;
    }
    // Compared before the two setters below, because afterwards old and new state would be equal.
    // The parent is notified only on a real change, so a refresh that alters nothing causes no new
    // layout.
    const bool changed = FrameIsShown(frameId) != shown || FrameIsEnabled(frameId) != enabled;
    FrameShow(frameId, shown);
    FrameEnable(frameId, enabled);
    PbSetTip(frameId, button, tip);
    if (changed)
        FrameNotifyParent(frameId, PT_PARTY_BUTTON_NOTIFY_SIZE, 0, 0);
}

// Carries out the button's action, for the mouse and for PT_PARTY_BUTTON_MSG_CLICK alike. The
// parent hears of the click first, while the selection is still the one being acted on.
void PbAct(FrameId frameId, PartyButton* button) {
    FrameNotifyParent(frameId, PT_PARTY_BUTTON_NOTIFY_CLICK, 0, 0);
    switch (button->type) {
        case PT_PARTY_BUTTON_REMOVE:
            PtUtilRemoveSelection(button->selection);
            // The member just acted on must not stay selected, or the next click would address it
            // again. The refresh then brings button and tip in line with the empty selection.
            button->selection = PartySelection{};
            PbRefresh(frameId, button);
            return;
        case PT_PARTY_BUTTON_LEAVE:
            // Leaving takes two steps: the party request, then a kick with the value 40, which
            // stands for all heroes here instead of a single one.
            PartyCliRequest162();
            CharCliHeroKick(PB_ALL_HEROES);
            return;
        case PT_PARTY_BUTTON_TWO:
            FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PARTY_BUTTON_TWO, 0, 0);
            return;
        default:
            FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PARTY_SEARCH_OPEN, 0, 0);
            return;
    }
}

}  // namespace

// The proc of all party action buttons; the create parameter chooses the type. It sits on top of
// UiCtlBtnProc, which gets whatever is passed to FrameDefProc. Creation and class messages are
// answered in the first switch, because the second one needs the PartyButton object.
uint32_t PtPartyButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            const auto type = uint32_t(create->createParam);
            // The type indexes the caption and tip arrays and the static buffers below, so it must
            // be in range before anything else is done with it.
            ASSERT_TEXT(type < PARTY_BUTTON_TYPES, "m_type < PARTY_BUTTON_TYPES");
            *create->styles |= PB_BUTTON_STYLES;
            *create->baseProc = UiCtlBtnProc;
            // The button below takes its caption as its create parameter.
            static TextBuffer s_captions[PARTY_BUTTON_TYPES];
            // Encoded once, for the first button of each type. The buffers are static because only
            // a raw pointer is handed on, which must stay valid after this call returns.
            if (s_captions[type].Count() == 0)
                TextEncodeIdBuf(&s_captions[type], PB_CAPTIONS[type]);
            *create->baseCreateParam = reinterpret_cast<uintptr_t>(s_captions[type].Ptr());
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The type is taken from the create message again: the class message above had no
            // object to store it in.
            const auto type = uint32_t(PtEntry::CreateParam(p1));
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            auto* button = PtEntry::Make<PartyButton>(hdr);
            button->type = type;
            // The two search messages only cause a redraw; the party messages run PbRefresh. A
            // message added here must also be handled below, either by its own case or by the id
            // range in the default branch.
            for (uint32_t n :
                 {PT_UI_PARTY_SEARCH_CLOSED, PT_UI_PARTY_SEARCH_OPENED,
                  uint32_t(PARTY_UI_HENCHMAN_ADDED), uint32_t(PARTY_UI_HENCHMAN_REMOVED),
                  uint32_t(PARTY_UI_HERO_ADDED), uint32_t(PARTY_UI_HERO_REMOVED),
                  uint32_t(PARTY_UI_LEADER), uint32_t(PARTY_UI_PLAYER_ADDED),
                  uint32_t(PARTY_UI_PLAYER_REMOVED), uint32_t(PARTY_UI_LOCK)})
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            // Sets the first tip and hides a button that does not apply yet, before any party
            // message arrives.
            PbRefresh(hdr->frameId, button);
            return result;
        }
        case FRAME_MSG_DESTROY:
            // The object is freed before the base proc runs, so nothing after this line may use
            // it.
            PtEntry::Free<PartyButton>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    PartyButton* button = PtEntry::Obj<PartyButton>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Unlike the invite button, this one keeps no press state of its own: a left release
            // inside an enabled button is enough to act.
            if (mouse && mouse->button == 0 && mouse->inside && FrameIsEnabledInTree(hdr->frameId))
                PbAct(hdr->frameId, button);
            return FrameDefProc(hdr, p1, p2);
        }
        case PT_PARTY_BUTTON_MSG_CLICK:
            PbAct(hdr->frameId, button);
            return 0;
        // The layout passes on the current selection here. It is copied, so the sender's struct
        // need not outlive the message. With a null p1 the old selection stays and the button is
        // only refreshed.
        case PT_PARTY_BUTTON_MSG_SET_SELECTION:
            if (const auto* selection = reinterpret_cast<const PartySelection*>(p1))
                button->selection = *selection;
            PbRefresh(hdr->frameId, button);
            return 0;
        case FRAME_MSG_GAME + PT_UI_PARTY_SEARCH_CLOSED:
        case FRAME_MSG_GAME + PT_UI_PARTY_SEARCH_OPENED:
            FrameContentClearLayers(hdr->frameId, ~0u);
            return 0;
        default:
            // Catches the registered party messages by range, up to and including PARTY_UI_LOCK. A
            // party message with a higher id would go to the base proc and refresh nothing, so the
            // bound must grow with the list registered on creation.
            if (hdr->msgId > FRAME_MSG_GAME && hdr->msgId <= FRAME_MSG_GAME + PARTY_UI_LOCK) {
                PbRefresh(hdr->frameId, button);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}

// ---------------------------------------------------------------------------
// Mission start panel

namespace {

constexpr uint32_t MS_BUTTON_STYLES = 0x40200;
constexpr uint32_t MS_MISSION_FLAG_FLAGGED = 0x100000;
constexpr uint32_t MS_MISSION_FLAG_ALT_TEXT = 0x40000;
// Together with MS_SIZE_CHECK this asks for bit 0x100 set and bit 0x80000 clear: flags of 0x100
// pass, 0x80100 do not, nor does 0.
constexpr uint32_t MS_SIZE_CHECK_MASK = 0x80100;
constexpr uint32_t MS_SIZE_CHECK = 0x100;
constexpr uint32_t MS_TEXT_WAIT = 24;
constexpr uint32_t MS_TEXT_FLAGGED = 1214;
constexpr uint32_t MS_TEXT_TYPE_9 = 36701;
constexpr uint32_t MS_TEXT_START = 31437;
constexpr uint32_t MS_TEXT_START_ALT = 31436;
constexpr uint32_t MS_TEXT_SPECIAL_15 = 61768;
constexpr uint32_t MS_TEXT_SPECIAL_4 = 61767;
constexpr uint32_t MS_NOTIFY_CONFIRM = 12;
// The glow's pulse: cycles per second and its opacity range.
constexpr float MS_PULSE_RATE = 1.0f;
constexpr float MS_PULSE_LOW = 0.25f;
constexpr float MS_PULSE_HIGH = 1.0f;
constexpr uint32_t MS_ART_GLOW = 387430;
constexpr uint32_t MS_GLOW_TEX_OP = 7;  // as the interface's other art

// State of one start panel. The button is enabled only while neither the in-flight nor the held
// flag is set; phase is the glow's place in its cycle, from 0 up to but not including 1.
struct MissionStart {
    uint32_t flags = 0;
    float phase = 0;
};

// The first match wins: a pending record, then a flagged mission, a special outpost, mission type
// 9, and last the two ordinary start texts. A special outpost of type 15 thus shows its own text
// only when nothing is pending and the mission is not flagged.
uint32_t MsCaption() {
    if (PartyCliHasPendingRecord())
        return MS_TEXT_WAIT;
    const uint32_t flags = MissionCliGetMissionFlags();
    if (flags & MS_MISSION_FLAG_FLAGGED)
        return MS_TEXT_FLAGGED;
    const uint32_t type = MissionCliGetMissionType();
    if (PtUtilIsSpecialOutpost())
        return type == 15 ? MS_TEXT_SPECIAL_15 : MS_TEXT_SPECIAL_4;
    if (type == 9)
        return MS_TEXT_TYPE_9;
    return flags & MS_MISSION_FLAG_ALT_TEXT ? MS_TEXT_START_ALT : MS_TEXT_START;
}

// Flag 4, which the mode buttons further down switch, decides which of the two sets of mission
// bits is asked. Changing the mode can therefore change the answer for the same mission.
bool MsMissionDone() {
    const uint32_t mission = MissionCliGetMissionId();
    const uint32_t bits =
        PartyCliIsFlag4Set() ? CharCliMissionTestBitsAlt(mission) : CharCliMissionTestBits(mission);
    return (bits & 2) != 0;
}

// Derives caption, enabled state and glow from the flags and the party client. Call it after every
// change of start->flags; nothing else carries them over to the children.
void MsRefresh(FrameId frameId, MissionStart* start) {
    const FrameId button = FrameGetChild(frameId, PT_MISSION_START_CHILD_BUTTON);
    CtlBtnSetText(button, TextEncodeId(MsCaption()));
    const bool free =
        !(start->flags & (PT_MISSION_START_FLAG_IN_FLIGHT | PT_MISSION_START_FLAG_HELD));
    FrameEnable(button, free);
    const FrameId glow = FrameGetChild(frameId, PT_MISSION_START_CHILD_GLOW);
    // The glow invites to a mission not yet done, and only while the button can be pressed.
    const bool show = free && !MsMissionDone();
    // Leaving here when nothing changes keeps the registration for frame messages in step with the
    // glow: registered once when it appears, dropped once when it goes.
    if (show == FrameIsShown(glow))
        return;
    if (show) {
        // Made transparent before it is shown, so that it does not flash at an old opacity before
        // the first pulse sets one.
        FrameSetOpacity(glow, 0);
        FrameShow(glow, true);
        FrameRegisterMsg(frameId, FRAME_MSG_FRAME);
    } else {
        FrameShow(glow, false);
        FrameUnregisterMsg(frameId, FRAME_MSG_FRAME);
    }
}

// Sends the request that fits the outpost and the mission. With flag 6 set it takes the other
// branch each time: leave instead of enter, or request 163 instead of tables or travel. The value
// reaches only PartyCliTravel: 1 from the button and the confirmed question, 0 from
// PT_MISSION_START_MSG_START.
void MsRequestStart(MissionStart* start, uint32_t value) {
    if (PtUtilIsSpecialOutpost()) {
        // The flag is set before the request goes out, here and in the branches below; set
        // afterwards, it could undo the clearing done by an answer that arrives within the call.
        start->flags |= PT_MISSION_START_FLAG_IN_FLIGHT;
        if (PartyCliIsFlag6Set())
            PartyCliBattleLeave();
        else
            PartyCliBattleEnter();
    } else if (MissionCliGetMissionFlags() & MS_MISSION_FLAG_FLAGGED) {
        if (!PartyCliIsFlag6Set()) {
            // Held rather than in flight: an ordinary result message does not release this flag,
            // only PT_UI_MISSION_HOLD with 0 or PT_UI_MISSION_ENTER does.
            start->flags |= PT_MISSION_START_FLAG_HELD;
            PartyCliRequestTables();
        } else {
            start->flags |= PT_MISSION_START_FLAG_IN_FLIGHT;
            PartyCliRequest163();
        }
    } else {
        start->flags |= PT_MISSION_START_FLAG_IN_FLIGHT;
        if (!PartyCliIsFlag6Set())
            PartyCliTravel(PARTY_NO_MISSION, 0, value);
        else
            PartyCliRequest163();
    }
}

// Asks first when the party is too small. With a minParty of 4, three members get the question and
// nothing is sent; four start at once. A mission without a row, or whose flags fail the mask test,
// is never questioned.
void MsClick(FrameId frameId, MissionStart* start) {
    const uint32_t members = PtUtilGetMemberCount(0);
    const ConstMission* row = PtGetMissionRow();
    if (row && (row->flags & MS_SIZE_CHECK_MASK) == MS_SIZE_CHECK && members < row->minParty) {
        TextBuffer name;
        TextEncodeIdBuf(&name, row->nameTextId);
        PtCreateMsgDialog(
            frameId, PT_MISSION_START_CHILD_QUESTION,
            TextEncodeFormat(PT_TEXT_MISSION_TOO_SMALL, {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                                         TextNum(TEXT_PARAM_NUM1, row->maxParty),
                                                         TextNum(TEXT_PARAM_NUM1 + 1, members)}));
        return;
    }
    MsRequestStart(start, 1);
    MsRefresh(frameId, start);
}

void MsPulse(FrameId frameId, MissionStart* start, float elapsed) {
    start->phase += MS_PULSE_RATE * elapsed;
    // Taking off the whole part, not just 1, keeps phase below 1 even after a frame longer than a
    // full cycle.
    start->phase -= std::floor(start->phase);
    const float wave = start->phase <= 0.5f ? 2 * start->phase : 2 - 2 * start->phase;
    FrameSetOpacity(FrameGetChild(frameId, PT_MISSION_START_CHILD_GLOW),
                    MS_PULSE_LOW + (MS_PULSE_HIGH - MS_PULSE_LOW) * wave);
}

// Paints the glow as art sliced in thirds, so one 32 x 32 image can fit a button of another size.
// Other messages go to the base proc.
uint32_t MsGlowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw && (draw->invalidLayers & 1)) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(MS_ART_GLOW, path);
            const float dims[2] = {32, 32};
            FrameContentAddArtSlicedThirds(hdr->frameId, draw->frame, path, dims, MS_GLOW_TEX_OP, 0,
                                           0, nullptr);
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

// Runs the start panel: a button with a glow on top. Clicks and messages change the flags,
// MsRefresh shows them, and the party client's answers clear them again.
uint32_t PtMissionStartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            MissionStart* start = PtEntry::Make<MissionStart>(hdr);
            FrameCreate(hdr->frameId, MS_BUTTON_STYLES, PT_MISSION_START_CHILD_BUTTON, UiCtlBtnProc,
                        0, nullptr);
            const FrameId glow =
                FrameCreate(hdr->frameId, 0, PT_MISSION_START_CHILD_GLOW, MsGlowProc, 0, nullptr);
            // The glow covers the button with the same rectangle, so it must not take the mouse,
            // or clicks would not reach the button.
            FrameSetMouseFlags(glow, 0, ~0u);
            FrameShow(glow, false);
            // Decided once, on creation: a panel that cannot start a mission then does not listen
            // to the answers of the party client. The messages registered after this are wanted in
            // either case.
            if (PtUtilCanStartMission())
                for (uint32_t n :
                     {PARTY_UI_RESULT, PARTY_UI_LOCK, PARTY_UI_TABLES, PARTY_UI_TRAVEL_RESULT})
                    FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            for (uint32_t n : {PT_UI_MISSION_ENTER, PT_UI_MISSION_HOLD, uint32_t(PARTY_UI_LEADER)})
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            MsRefresh(hdr->frameId, start);
            return result;
        }
        case FRAME_MSG_DESTROY:
            PtEntry::Free<MissionStart>(hdr);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    const FrameId frameId = hdr->frameId;
    MissionStart* start = PtEntry::Obj<MissionStart>(hdr);
    switch (hdr->msgId) {
        case PT_MISSION_START_MSG_START:
            // A start asked for by other code: it goes straight to the request, without the party
            // size question.
            MsRequestStart(start, 0);
            MsRefresh(frameId, start);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_MISSION_START_CHILD_BUTTON &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                MsClick(frameId, start);
                return 0;
            }
            // The player accepted the small party. This continues where MsClick stopped, with the
            // same value, and does not check the size again.
            if (notify->childCode == PT_MISSION_START_CHILD_QUESTION &&
                notify->notifyId == MS_NOTIFY_CONFIRM) {
                MsRequestStart(start, 1);
                MsRefresh(frameId, start);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        }
        // Arrives only while the glow is shown, since MsRefresh registers and unregisters it.
        case FRAME_MSG_FRAME:
            if (const auto* frame = reinterpret_cast<const FrameMsgFrame*>(p1))
                MsPulse(frameId, start, frame->elapsed);
            return FrameDefProc(hdr, p1, p2);
        // The state may have changed while the panel was hidden, so it is worked out again on
        // showing; p1 is 0 when hiding.
        case FRAME_MSG_SHOW:
            if (p1)
                MsRefresh(frameId, start);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_GAME + PARTY_UI_TABLES:
            // The tables have arrived, so nothing is in flight, but the button stays disabled: the
            // player now has to choose, and the hold ends with PT_UI_MISSION_ENTER or
            // PT_UI_MISSION_HOLD.
            start->flags =
                (start->flags | PT_MISSION_START_FLAG_HELD) & ~PT_MISSION_START_FLAG_IN_FLIGHT;
            MsRefresh(frameId, start);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_RESULT:
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
        case FRAME_MSG_GAME + PARTY_UI_TRAVEL_RESULT:
            // The request is answered, whatever the outcome. Only the in-flight flag goes; a hold
            // survives and keeps the button disabled.
            start->flags &= ~PT_MISSION_START_FLAG_IN_FLIGHT;
            MsRefresh(frameId, start);
            return 0;
        case FRAME_MSG_GAME + PARTY_UI_LEADER:
            MsRefresh(frameId, start);
            return 0;
        case FRAME_MSG_GAME + PT_UI_MISSION_ENTER: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // Checked before use because the mission comes from the sender of the message. The
            // second word is passed on to PartyCliTravel as it is.
            ASSERT_TEXT(words && words[0] < MISSIONS, "msg.mission < MISSIONS");
            // The choice is made, so the hold turns into a running request. The button is disabled
            // before and after, with no enabled moment between.
            start->flags =
                (start->flags | PT_MISSION_START_FLAG_IN_FLIGHT) & ~PT_MISSION_START_FLAG_HELD;
            PartyCliTravel(words[0], words[1], 0);
            MsRefresh(frameId, start);
            return 0;
        }
        case FRAME_MSG_GAME + PT_UI_MISSION_HOLD:
            start->flags = p1 ? start->flags | PT_MISSION_START_FLAG_HELD
                              : start->flags & ~PT_MISSION_START_FLAG_HELD;
            MsRefresh(frameId, start);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float at[2] = {0, 0};
            const float size[2] = {layout->clientWidth, layout->clientHeight};
            // Both children fill the whole client area, which keeps the glow exactly over the
            // button.
            for (uint32_t code : {PT_MISSION_START_CHILD_BUTTON, PT_MISSION_START_CHILD_GLOW})
                FrameSetRect(FrameGetChild(frameId, code), at, size);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            // The button alone decides the panel's size, so a caption of another length can change
            // it; the glow just follows.
            FrameCalcSize(FrameGetChild(frameId, PT_MISSION_START_CHILD_BUTTON), available,
                          calc->outSize);
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// ---------------------------------------------------------------------------
// Mode buttons, toggle and panel

namespace {

constexpr uint32_t MD_ART_BUTTONS = 293027;  // 128 x 64: six 22 x 22 images
constexpr uint32_t MD_ART_TOGGLE = 387422;   // 256 x 64: two 128 x 64 images
constexpr uint32_t MD_HIGHLIGHT_LAYER = 5;
constexpr float MD_SIZE = 24;
constexpr float MD_SIZE_COMPACT = 36;
constexpr uint32_t MD_TOGGLE_STYLES = 0x1000300;
constexpr uint32_t MD_CHILD_STYLES = 0x300;
constexpr uint32_t MD_CHILD_STYLES_COMPACT = 0x1300;
constexpr uint32_t MD_PANEL_PLACE = 0x86;

// Each list belongs to the proc that creates it. The highlight uses the same art as the invite
// button but is a list of its own, so shutting down one proc cannot take it away from the other.
HFrameImageList s_mdImages = nullptr;
HFrameImageList s_mdHighlight = nullptr;
HFrameImageList s_mdToggleImages = nullptr;

// 1 in this mode; else 2 when the local player may not change it; else 0.
uint32_t MdState(uint32_t mode) {
    // The active mode is tested first, so it shows as active even to a player who may not change
    // it.
    if ((PartyCliIsFlag4Set() ? 1u : 0u) == mode)
        return 1;
    return !PartyCliIsFlag7Set() || PartyCliHasPendingRecord() ? 2 : 0;
}

// Changes the mode only where MdState would give 0: flag 7 set, nothing pending, and the mode not
// yet active. Callers may pass on each click unchecked. Nothing is redrawn here; the buttons
// follow on PARTY_UI_OPTION.
void MdSetMode(uint32_t mode) {
    if (PartyCliIsFlag7Set() && !PartyCliHasPendingRecord() &&
        (PartyCliIsFlag4Set() ? 1u : 0u) != mode)
        PartyCliSetFlag4(mode);
}

// Pushed over the toggle button to replace its drawing. The face comes from flag 4 and not from
// the button's own checked state; elements other than the two faces are swallowed and stay
// undrawn.
uint32_t MdToggleFaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW_ELEMENT) {
        const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
        if (element && s_mdToggleImages &&
            (element->element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE ||
             element->element == UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN))
            FrameContentAddImage(hdr->frameId, element->rect, s_mdToggleImages,
                                 PartyCliIsFlag4Set() ? 1 : 0, element->layer, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Copies flag 4 into the toggle's checked state, so the party client and not the control decides
// the mode shown.
void MdToggleSync(FrameId frameId) {
    FrameSendMsg(FrameGetChild(frameId, PT_MODE_TOGGLE_CHILD_BUTTON),
                 UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED, PartyCliIsFlag4Set() ? 1 : 0, 0);
}

void MdPanelRefresh(FrameId frameId) {
    // The text child is missing in the compact panel, hence the test.
    if (const FrameId text = FrameGetChild(frameId, PT_MODE_PANEL_CHILD_TEXT))
        CtlTextMlSetText(text,
                         TextEncodeId(PartyCliIsFlag4Set() ? PT_TEXT_MODE_1 : PT_TEXT_MODE_0));
    // The children draw by the current mode but are not told that it changed, so each of them is
    // made to redraw.
    for (FrameId child = FrameGetFirstChild(frameId); child; child = FrameGetNextSibling(child))
        FrameContentClearLayers(child, ~0u);
}

// The panel's children in placing order: 1, 0, 2.
template <class Visit>
void MdForEachPlaced(FrameId frameId, Visit visit) {
    // Placing and measuring both go through this list, as each child takes its share of the
    // margins left by the one before. Children this panel was not given are skipped: the second
    // button in the HUD form, the text in the compact form.
    for (uint32_t code :
         {PT_MODE_PANEL_CHILD_MODE_0, PT_MODE_PANEL_CHILD_MODE_1, PT_MODE_PANEL_CHILD_TEXT})
        if (const FrameId child = FrameGetChild(frameId, code))
            visit(child);
}

}  // namespace

// One of the two mode buttons; its mode, 0 or 1, is kept in the frame's user data. It acts on the
// press itself, not on the release, and leaves all checks to MdSetMode.
uint32_t PtModeButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_mdImages, "!sm_buttonImageList");
            ASSERT_TEXT(!s_mdHighlight, "!sm_highlightImageList");
            s_mdImages = BtMakeList(MD_ART_BUTTONS, Coord2u{22, 22}, Coord2u{128, 64}, 6);
            s_mdHighlight =
                BtMakeList(PT_ART_INVITE_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            BtCloseList(&s_mdImages);
            BtCloseList(&s_mdHighlight);
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // Any nonzero parameter becomes 1, because the value is later compared with flag 4 as
            // 0 or 1 and chooses the image row.
            const auto mode = uint32_t(PtEntry::CreateParam(p1)) ? 1u : 0u;
            FrameSetUserData(hdr->frameId, mode);
            if (!FrameTestStyles(hdr->frameId, PT_STYLE_COMPACT)) {
                const char16_t* tip = TextEncodeId(mode ? PT_TEXT_MODE_1 : PT_TEXT_MODE_0);
                FrameSetTip(
                    hdr->frameId, 0, UiTipTextProc, tip,
                    uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
            }
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_LOCK);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_OPTION);
            return result;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw && (draw->invalidLayers & 1) && s_mdImages) {
                const auto mode = uint32_t(FrameGetUserData(hdr->frameId));
                // Three images per mode: 0 to 2 for mode 0, 3 to 5 for mode 1. Mode 1 while active
                // is 1 + 3 = 4, mode 1 while locked is 2 + 3 = 5.
                FrameContentAddImage(hdr->frameId, draw->frame, s_mdImages,
                                     MdState(mode) + (mode ? 3 : 0), 0, nullptr);
                if (FrameHasMouseFocus(hdr->frameId) && s_mdHighlight)
                    FrameContentAddImage(hdr->frameId, draw->frame, s_mdHighlight, 0,
                                         MD_HIGHLIGHT_LAYER, nullptr);
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0)
                MdSetMode(uint32_t(FrameGetUserData(hdr->frameId)));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
        case FRAME_MSG_GAME + PARTY_UI_OPTION:
            FrameContentClearLayers(hdr->frameId, ~0u);
            // The party messages end here; the focus message still has to reach the base proc.
            return hdr->msgId == FRAME_MSG_MOUSE_FOCUS ? FrameDefProc(hdr, p1, p2) : 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                const float size =
                    FrameTestStyles(hdr->frameId, PT_STYLE_COMPACT) ? MD_SIZE_COMPACT : MD_SIZE;
                calc->outSize[0] = size;
                calc->outSize[1] = size;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// The single-control form of the mode choice, wrapped around a toggle button. The button's
// notifications become mode requests, and its checked state is written back from the party client.
uint32_t PtModeToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_mdToggleImages, "!sm_imageList");
            s_mdToggleImages = BtMakeList(MD_ART_TOGGLE, Coord2u{128, 64}, Coord2u{256, 64}, 2);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            BtCloseList(&s_mdToggleImages);
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const FrameId button =
                FrameCreate(hdr->frameId, MD_TOGGLE_STYLES, PT_MODE_TOGGLE_CHILD_BUTTON,
                            UiCtlToggleBtnProc, 0, nullptr);
            // Pushed after the button exists, so MdToggleFaceProc sees its draw messages first.
            FramePushClass(button, MdToggleFaceProc, 0);
            MdToggleSync(hdr->frameId);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_OPTION);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + PARTY_UI_LOCK);
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == PT_MODE_TOGGLE_CHILD_BUTTON &&
                (notify->notifyId == 7 || notify->notifyId == 8)) {
                // Notification 8 asks for mode 1, 7 for mode 0.
                MdSetMode(notify->notifyId == 8 ? 1 : 0);
                // The mode change may be refused, while the control may already show the new side.
                // Syncing at once sets it back to the mode in force; an accepted change that takes
                // effect later is synced again by PARTY_UI_OPTION.
                MdToggleSync(hdr->frameId);
            }
            return 0;
        }
        case FRAME_MSG_GAME + PARTY_UI_OPTION:
        case FRAME_MSG_GAME + PARTY_UI_LOCK:
            MdToggleSync(hdr->frameId);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const float at[2] = {0, 0};
            const float size[2] = {layout->clientWidth, layout->clientHeight};
            FrameSetRect(FrameGetChild(hdr->frameId, PT_MODE_TOGGLE_CHILD_BUTTON), at, size);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(FrameGetChild(hdr->frameId, PT_MODE_TOGGLE_CHILD_BUTTON), available,
                          calc->outSize);
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Puts the mode controls and the mode's name together. The styles chosen at creation fix which
// children exist; layout and measuring then work with whatever is there.
uint32_t PtModePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const bool compact = FrameTestStyles(frameId, PT_STYLE_COMPACT) != 0;
            const uint32_t styles = compact ? MD_CHILD_STYLES_COMPACT : MD_CHILD_STYLES;
            // In the HUD a single toggle stands under the code of mode 0. Otherwise there are two
            // buttons, whose create parameter (1 or 0) is the mode each one sets.
            if (FrameTestStyles(frameId, PT_STYLE_HUD)) {
                FrameCreate(frameId, styles, PT_MODE_PANEL_CHILD_MODE_0, PtModeToggleProc, 0,
                            nullptr);
            } else {
                FrameCreate(frameId, styles, PT_MODE_PANEL_CHILD_MODE_1, PtModeButtonProc, 1,
                            nullptr);
                FrameCreate(frameId, styles, PT_MODE_PANEL_CHILD_MODE_0, PtModeButtonProc, 0,
                            nullptr);
            }
            if (!compact)
                FrameCreate(frameId, styles, PT_MODE_PANEL_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
            MdPanelRefresh(frameId);
            return result;
        }
        case PT_MODE_PANEL_MSG_REFRESH:
            MdPanelRefresh(frameId);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // Starts as the whole client area and is shared by all placements, so each child is
            // set within what the earlier ones left.
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            MdForEachPlaced(frameId, [&](FrameId child) {
                FrameMarginsPlace(child, MD_PANEL_PLACE, margins, nullptr);
            });
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            float margins[4] = {0, 0, calc->availableWidth, calc->availableHeight};
            float used[2] = {0, 0};
            // Same children, order and place flags as in the layout above. If the two differed,
            // the measured size would no longer fit what the layout places.
            MdForEachPlaced(frameId, [&](FrameId child) {
                FrameMarginsMeasure(child, MD_PANEL_PLACE, margins, used, nullptr);
            });
            calc->outSize[0] = used[0];
            calc->outSize[1] = used[1];
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
