// The agent commander dialog. See Vh/Ui/Game/GmAgentCommander.h.
#include "Vh/Ui/Game/GmAgentCommander.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <string>

namespace {

// Three frame procedures work together here: the dialog, its behaviour buttons and its lock
// button, with a small heap record for each in its frame's param word from create to destroy. The
// agent id enters through the dialog's set-agent message, which stores it, rebuilds the title and
// hands it down to the children. Hero, bundle and target state is not cached: refreshes, draws and
// clicks read it anew through the host table, and commands leave through the same table. Both
// button procedures share three image lists, counted by their initialise and shutdown messages, so
// these must come in pairs.
constexpr uint32_t AC_UI_SELECTION = FRAME_MSG_GAME + 0x20;
constexpr uint32_t AC_UI_VIEW_CREATED = FRAME_MSG_GAME + 0x07;
constexpr uint32_t AC_UI_HERO_MODE = FRAME_MSG_GAME + CHAR_UI_HERO_AI_MODE;
constexpr uint32_t AC_UI_HERO_TARGET = FRAME_MSG_GAME + CHAR_UI_HERO_TARGET;
constexpr uint32_t AC_UI_BUNDLE_TAKEN = FRAME_MSG_GAME + CHAR_UI_HELD_ITEM;
constexpr uint32_t AC_UI_BUNDLE_DROPPED = FRAME_MSG_GAME + CHAR_UI_HELD_ITEM_GONE;
constexpr uint32_t AC_UI_QUERY = FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_QUERY;
// The dialog registers for each of these at creation, and the loop at the end of its procedure
// matches against the same array, so a message added here is both received and handled. The
// handler compares its first payload word with the dialog's agent.
constexpr uint32_t AC_UI_TITLE[] = {
    FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_LEVEL,
    FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_PROFESSIONS,
    FRAME_MSG_GAME + GM_AGENT_COMMANDER_UI_NAME,
    FRAME_MSG_GAME + GM_HERO_COMMANDER_UI_ROSTER,
};
// These private queries must stay clear of FRAME_MSG_EX and FRAME_MSG_EX + 1, which the buttons
// already take as set agent and set mode.
constexpr uint32_t AC_MSG_GET_TIP = FRAME_MSG_EX + 10;    // p2 uint32_t* out
constexpr uint32_t AC_MSG_GET_IMAGE = FRAME_MSG_EX + 11;  // p2 uint32_t* out
constexpr uint32_t AC_BUTTON_STYLES = 0x100;
constexpr uint32_t AC_TEXT_NO_NAME = 704;
constexpr uint32_t AC_ALLEGIANCE_HOSTILE_A = 2;
constexpr uint32_t AC_ALLEGIANCE_HOSTILE_B = 3;
constexpr uint32_t AC_ART_MODES = 0x104125A;
constexpr uint32_t AC_ART_LOCK = 0x104125B;
constexpr uint32_t AC_ART_HIGHLIGHT = 0x102573B;
// The four values are indices into the lock image list and also what GmAgentCommanderLockImage
// reports, so the order of the art, AcLockImage and the header's description must agree.
constexpr uint32_t AC_LOCK_IMAGE_RELEASED = 0;
constexpr uint32_t AC_LOCK_IMAGE_LOCKED = 1;
constexpr uint32_t AC_LOCK_IMAGE_DISABLED = 2;
constexpr uint32_t AC_LOCK_IMAGE_BUNDLE = 3;
constexpr float AC_BUTTON_SIZE = 32.0f;
// Children that take the agent by plain FRAME_MSG_EX, told in this order. Codes 3 and 5 are left
// out because the picture and the skill bar have set-agent messages of their own.
constexpr uint32_t AC_CHILDREN_OF_AGENT[] = {4, 6, 7, 9, 8, 0, 1, 2};
// The panel's own size when nothing else sizes it: a row of eight skills
// beside the lock button under the picture, buttons and bars.
constexpr float AC_PANEL_WIDTH = 300.0f;
constexpr float AC_PANEL_HEIGHT = 90.0f;

// Agent 0 means that none has been told yet.
struct AcDialog {
    FrameId frame = 0;
    uint32_t agent = 0;
};

// One record serves both kinds of button. With agent 0 a button has no hero, so it sends nothing
// when clicked.
struct AcButton {
    FrameId frame = 0;
    uint32_t agent = 0;
    uint32_t mode = 0;  // behaviour buttons only
    // Text id of the tip last set, 0 when cleared. The frame itself only gets the finished text,
    // so the tip query is answered from here.
    uint32_t tip = 0;
};

// The class image lists, made with the first button procedure and freed
// with the last.
HFrameImageList s_acModes = nullptr;
HFrameImageList s_acLock = nullptr;
HFrameImageList s_acHighlight = nullptr;
// One count for both button procedures: the lists stay alive while either of them is still
// initialised.
unsigned s_acProcs = 0;

// The entries are matched to the members of GmAgentCommanderHost by position. Several neighbours
// have the same signature, such as currentTarget and mapType, so a swapped pair would still
// compile.
const GmAgentCommanderHost AC_DEFAULT_HOST = {
    [](uint32_t agent, CharHeroActive* out) {
        // On false the out record is left untouched, which is why callers start with a zeroed one.
        const CharHeroActive* hero = agent ? CharCliHeroFindByAgent(agent) : nullptr;
        if (hero)
            *out = *hero;
        return hero != nullptr;
    },
    [](uint32_t heroId, uint32_t* index) {
        const GmHeroCommander* commander = GmHeroCommanderFind(heroId);
        // A commander record may exist without a place in the roster; it then counts as having no
        // number, and the title is built without one.
        if (!commander || commander->rosterIndex == GM_HERO_COMMANDER_NO_ROSTER)
            return false;
        *index = commander->rosterIndex;
        return true;
    },
    CharCliHeroSetAiMode,
    [](uint32_t agent, uint32_t target) {
        // The lock button releases by sending target 0, which becomes a separate clear request
        // here.
        if (target)
            CharCliHeroSetTarget(agent, target);
        else
            CharCliHeroClearTarget(agent);
    },
    AvSelectGetTarget,
    MissionCliGetMap,
    [](uint32_t agent) {
        // The selection comes and goes with the server's views: an agent
        // without a view is no hostile target.
        if (!agent || !AvValidate(agent) || !GmAgentIsCharacter(agent))
            return false;
        const uint32_t allegiance = AvCharGetAllegiance(agent);
        return allegiance == AC_ALLEGIANCE_HOSTILE_A || allegiance == AC_ALLEGIANCE_HOSTILE_B;
    },
    [](uint32_t agent) -> const char16_t* {
        // Null for anything but a character makes AcName fall back to text 704.
        return GmAgentIsCharacter(agent) ? GmAgentGetCharName(agent) : nullptr;
    },
    [](uint32_t agent) {
        return ConstCharGetProfessionName(CharCliAgentGetPrimaryProfession(agent));
    },
    [](FrameId dialog) {
        // The literal child codes here must match AC_CHILDREN_OF_AGENT and AcLayout, which find
        // the parts by number.
        FrameCreate(dialog, AGENT_DOLL_STYLE_FRAME, 3, GmAgentDollProc, 0, nullptr);
        FrameCreate(dialog, GM_EFFECT_STYLE_COMPACT | 0x100, 4, GmEffectProc, 0, nullptr);
        uint32_t skills = SKILL_BAR_STYLE_ONE_ROW | 0x4000 | 0x100;
        // The map type is read once, when the parts are made; the skill bar of an open dialog
        // keeps the style it was given then.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
            skills |= 0x2000;
        FrameCreate(dialog, skills, GM_AGENT_COMMANDER_CHILD_SKILLS, GmSkBarProc, 0, nullptr);
        FrameCreate(dialog, 0x90100, 6, GmAgentStatusProc, 0, nullptr);
        FrameCreate(dialog, 0xA0100, 7, GmAgentStatusProc, 0, nullptr);
        FrameCreate(dialog, GM_EFFECT_STYLE_COMPACT | GM_EFFECT_STYLE_UPKEEP | 0x100, 9,
                    GmEffectProc, 0, nullptr);
    },
    FrameSetTitle,
    CharCliAgentGetHeldItem,
    [](uint32_t item) -> const char16_t* {
        // The carried item's id comes from the server's equipment words.
        return item && ItemCliValidate(item) ? ItemCliGetName(item, 0, 0) : nullptr;
    },
    CharCliAgentGetControlled,
    CharCliSendMsg46,
    CharCliAgentDropBundle,
};
const GmAgentCommanderHost* s_acHost = &AC_DEFAULT_HOST;

// A coded name in the caller's buffer; 704 for none or one that is no valid
// coded text (names come from the server).
const char16_t* AcName(uint32_t agent, TextBuffer* buffer) {
    const char16_t* name = agent ? s_acHost->name(agent) : nullptr;
    if (name && name[0] && TextValidateCoded(name)) {
        buffer->SetCount(0);
        // The buffer is emptied first so that nothing earlier remains, and the extra character
        // copies the terminating zero, so that Ptr() yields a terminated string.
        buffer->Append(name, unsigned(std::char_traits<char16_t>::length(name) + 1));
        return buffer->Ptr();
    }
    return TextEncodeIdBuf(buffer, AC_TEXT_NO_NAME);
}

// Runs when the agent changes and when a title message names the current agent. The whole title is
// built again each time, since the parts are not kept.
void AcSetTitle(const AcDialog& dialog) {
    // TextCoded is given pointers into these buffers, so each text needs its own buffer, alive
    // until the title has been formatted.
    TextBuffer name, profession;
    AcName(dialog.agent, &name);
    TextEncodeIdBuf(&profession, s_acHost->professionText(dialog.agent));
    CharHeroActive hero{};
    // Counted from zero; the title adds 1, so roster index 2 is shown as number 3.
    uint32_t roster = 0;
    // A hero that left the party keeps its dialog a moment without its
    // commander record: its title has no number then.
    const char16_t* title =
        s_acHost->hero(dialog.agent, &hero) && s_acHost->rosterIndex(hero.hero, &roster)
            ? TextEncodeFormat(GM_AGENT_COMMANDER_TITLE_HERO,
                               {TextNum(1, roster + 1), TextCoded(10, profession.Ptr()),
                                TextCoded(11, name.Ptr())})
            : TextEncodeFormat(GM_AGENT_COMMANDER_TITLE,
                               {TextCoded(10, profession.Ptr()), TextCoded(11, name.Ptr())});
    s_acHost->setTitle(dialog.frame, title);
}

// Keeps button.tip and the frame's tip in step, so tips should be changed only through here. Tip 0
// removes the tip; a null text means the tip's text takes no parameters and is encoded from the id
// alone.
void AcSetTip(AcButton& button, uint32_t tip, const char16_t* text) {
    button.tip = tip;
    if (!tip) {
        FrameClearTip(button.frame);
        return;
    }
    if (!text)
        text = TextEncodeId(tip);
    // The size is in bytes and includes the terminator: a text of 5 characters gives (5 + 1) * 2 =
    // 12.
    FrameSetTip(button.frame, 0, UiTipTextProc, text,
                uint32_t((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t)));
}

// A coded item name in the caller's buffer; 704 as for agents.
const char16_t* AcItemName(uint32_t item, TextBuffer* buffer) {
    // No test for item 0 is needed, as AcLockRefresh asks for a name only when a bundle is
    // carried.
    const char16_t* name = s_acHost->itemName(item);
    if (name && name[0] && TextValidateCoded(name)) {
        buffer->SetCount(0);
        buffer->Append(name, unsigned(std::char_traits<char16_t>::length(name) + 1));
        return buffer->Ptr();
    }
    return TextEncodeIdBuf(buffer, AC_TEXT_NO_NAME);
}

// Works out the enabled state and the tip from the hero, bundle, selection and map type. It does
// not redraw: a caller reacting to a change clears the frame's layers afterwards, and the draw
// then picks the image from the new enabled state.
void AcLockRefresh(AcButton& button) {
    CharHeroActive hero{};
    const bool isHero = button.agent && s_acHost->hero(button.agent, &hero);
    const uint32_t bundle = button.agent ? s_acHost->bundle(button.agent) : 0;
    const uint32_t target = s_acHost->currentTarget();
    const bool hostile = target && s_acHost->hostile(target);
    const bool game = s_acHost->mapType() == MISSION_MAP_GAME;
    // A click must have something to do: drop a bundle, release a lock or lock on a hostile
    // selection. A locked hero therefore keeps the button enabled with nothing selected, while in
    // an outpost it is disabled even with a bundle in hand.
    FrameEnable(button.frame, game && isHero && (bundle || hero.target || hostile));
    if (!isHero) {
        AcSetTip(button, 0, nullptr);
        return;
    }
    TextBuffer agentName, targetName;
    AcName(button.agent, &agentName);
    // The bundle comes first, as in AcLockClick, so the tip names what the click would do. It also
    // comes before the outpost test, so a carrier in an outpost gets the bundle tip on a disabled
    // button.
    if (bundle) {
        AcItemName(bundle, &targetName);
        AcSetTip(
            button, GM_AGENT_COMMANDER_TIP_BUNDLE,
            TextEncodeFormat(GM_AGENT_COMMANDER_TIP_BUNDLE,
                             {TextCoded(10, agentName.Ptr()), TextCoded(11, targetName.Ptr())}));
    } else if (!game) {
        AcSetTip(
            button, GM_AGENT_COMMANDER_TIP_OUTPOST,
            TextEncodeFormat(GM_AGENT_COMMANDER_TIP_OUTPOST, {TextCoded(10, agentName.Ptr())}));
    } else if (hero.target || hostile) {
        // An existing lock wins over the selection: with a lock on one agent and another hostile
        // selected, the tip names the locked one, because a click releases that lock.
        const uint32_t tip =
            hero.target ? GM_AGENT_COMMANDER_TIP_LOCKED : GM_AGENT_COMMANDER_TIP_HOSTILE;
        AcName(hero.target ? hero.target : target, &targetName);
        AcSetTip(button, tip,
                 TextEncodeFormat(
                     tip, {TextCoded(10, agentName.Ptr()), TextCoded(11, targetName.Ptr())}));
    } else {
        // Also reached with a selection that is not hostile, not just with an empty one.
        AcSetTip(
            button, GM_AGENT_COMMANDER_TIP_NO_TARGET,
            TextEncodeFormat(GM_AGENT_COMMANDER_TIP_NO_TARGET, {TextCoded(10, agentName.Ptr())}));
    }
}

// Disabled is tested before anything else, so the result depends on AcLockRefresh having run since
// the last change. An enabled button that is neither locked nor carrying shows the released image,
// which includes a hostile target ready to be locked.
uint32_t AcLockImage(const AcButton& button) {
    CharHeroActive hero{};
    if (!FrameIsEnabled(button.frame))
        return AC_LOCK_IMAGE_DISABLED;
    if (button.agent && s_acHost->bundle(button.agent))
        return AC_LOCK_IMAGE_BUNDLE;
    return button.agent && s_acHost->hero(button.agent, &hero) && hero.target
               ? AC_LOCK_IMAGE_LOCKED
               : AC_LOCK_IMAGE_RELEASED;
}

// Does one of three things: puts down the bundle, releases the lock, or locks on the selection.
// The enabled state stands for the map and target tests that AcLockRefresh made.
void AcLockClick(AcButton& button) {
    CharHeroActive hero{};
    if (!FrameIsEnabled(button.frame) || !button.agent || !s_acHost->hero(button.agent, &hero))
        return;
    if (s_acHost->bundle(button.agent)) {
        // A carried bundle is put down before any lock is touched.
        if (button.agent == s_acHost->controlled())
            s_acHost->dropOwnBundle();
        else
            s_acHost->dropBundle(button.agent);
        FrameContentClearLayers(button.frame, 0xffffffffu);
        return;
    }
    // A toggle: a hero with a target is sent 0, which clears it, and one without is sent the
    // player's selection as it is now. The tip follows when the hero target message comes back.
    s_acHost->setTarget(button.agent, hero.target ? 0 : s_acHost->currentTarget());
    FrameContentClearLayers(button.frame, 0xffffffffu);
}

// Draws only the layers marked invalid: the button image on layer 0 (bit 1) and the highlight on
// layer 5 (bit 0x20).
void AcDrawImage(const AcButton& button, const FrameMsgDraw& draw, HFrameImageList list,
                 uint32_t image) {
    if ((draw.invalidLayers & 1) && list) {
        // Centres the image at its fixed size. In a 48 wide button x is (48 - 32) / 2 = 8, so the
        // image spans 8 to 40.
        const float x = (draw.clientWidth - AC_BUTTON_SIZE) / 2;
        const float y = (draw.clientHeight - AC_BUTTON_SIZE) / 2;
        const float rect[4] = {x, y, x + AC_BUTTON_SIZE, y + AC_BUTTON_SIZE};
        FrameContentAddImage(button.frame, rect, list, image, 0, nullptr);
    }
    // The bit is 1 << 5 and must match the layer 5 passed below. The highlight fills the whole
    // button and depends on the mouse focus, so both button procedures clear their layers when the
    // focus changes.
    if ((draw.invalidLayers & 0x20) && s_acHighlight && FrameGetMouseFocus() == button.frame) {
        const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
        FrameContentAddImage(button.frame, rect, s_acHighlight, 0, 5, nullptr);
    }
}

// The size of the whole art must hold the images asked for: 128 by 64 has room for eight cells of
// 32 by 32, of which the behaviour list uses six.
HFrameImageList AcList(uint32_t art, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(2, 7, 18, Coord2u{32, 32}, whole, path, count);
}

void AcProcInitialize() {
    // The old count is tested, so only the step from 0 to 1 loads the lists.
    if (s_acProcs++)
        return;
    ASSERT_TEXT(!s_acModes && !s_acLock && !s_acHighlight, "!sm_buttonImageList");
    // Two images for each of the three modes, plain then current, which the behaviour button picks
    // as 2 * mode + current.
    s_acModes = AcList(AC_ART_MODES, Coord2u{128, 64}, 6);
    s_acLock = AcList(AC_ART_LOCK, Coord2u{128, 32}, 4);
    s_acHighlight = AcList(AC_ART_HIGHLIGHT, Coord2u{32, 32}, 1);
}

void AcProcShutdown() {
    ASSERT_TEXT(s_acProcs, "the button procedures were initialised");
    // The new count is tested: going from 2 to 1 keeps the lists, going from 1 to 0 closes them.
    if (--s_acProcs)
        return;
    // Each list is set back to null after closing, which the assertion in AcProcInitialize relies
    // on if the procedures are initialised again.
    for (HFrameImageList* list : {&s_acModes, &s_acLock, &s_acHighlight})
        if (*list) {
            HandleClose(HandleFrom(*list));
            *list = nullptr;
        }
}

// Places the children from the client size; the numbers below follow the default panel of 300 by
// 90.
void AcLayout(FrameId frame, float w, float h) {
    const auto place = [&](uint32_t child, float x, float y, float cw, float ch) {
        // A host's makeParts need not create every part, so an absent child is skipped.
        if (const FrameId f = FrameGetChild(frame, child)) {
            // In a narrow panel the widths left over can turn negative and are cut to 0.
            const float at[2] = {x, y}, size[2] = {std::max(cw, 0.0f), std::max(ch, 0.0f)};
            FrameSetRect(f, at, size);
        }
    };
    // Lock button at the bottom right, the skill bar beside it; above them
    // the picture, the behaviour buttons and the two bars.
    const float lock = AC_BUTTON_SIZE;
    // A low panel gives the skill bar at most half its height: 32 at height 90, but 20 at height
    // 40.
    const float bar = std::min(lock, h / 2);
    // At 300 by 90 the lock sits at x 266, y 58, and the skill bar beside it is 264 wide, which
    // leaves a gap of 2.
    place(GM_AGENT_COMMANDER_CHILD_LOCK, w - lock - 2, h - lock, lock, lock);
    place(GM_AGENT_COMMANDER_CHILD_SKILLS, 0, h - bar, w - lock - 4, bar);
    // Height left above the bottom row: 90 - 32 - 6 = 52. At a height of 38 or less it is 0 and
    // the upper children vanish.
    const float top = std::max(h - std::max(bar, lock) - 6, 0.0f);
    place(3, 3, 3, top, top);
    float x = 3 + top + 2;
    const float s = std::max(top - 4, 0.0f);
    // The child code of a behaviour button is its mode number. With s = 48 the three stand at x
    // 57, 105 and 153.
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        place(mode, x + float(mode) * s, 3, s, s);
    // Now 57 + 144 + 4 = 205, which leaves 300 - 205 - 2 = 93 for the width of the two bars, each
    // 26 high.
    x += float(CHAR_AI_MODES) * s + 4;
    place(7, x, 3, w - x - 2, top / 2);
    place(6, x, 3 + top / 2, w - x - 2, top / 2);
    // The two effect rows have negative y and so lie above the panel's top edge: upkeep at -35, 26
    // high, and the effects at -70, 32 high, 3 apart.
    const float upkeep = std::min(bar, 26.0f);
    place(9, 0, -9 - upkeep, w, upkeep);
    place(4, 0, -9 - upkeep - 3 - bar, w, bar);
}

}  // namespace

// Only the pointer is kept, so the table must stay alive until another host or null is set.
void GmAgentCommanderSetHost(const GmAgentCommanderHost* host) {
    s_acHost = host ? host : &AC_DEFAULT_HOST;
}

uint32_t GmAgentCommanderButtonTip(FrameId button) {
    uint32_t tip = 0;
    FrameSendMsg(button, AC_MSG_GET_TIP, 0, reinterpret_cast<uintptr_t>(&tip));
    return tip;
}

// A frame that does not answer leaves 0, which reads the same as the released image.
uint32_t GmAgentCommanderLockImage(FrameId lock) {
    uint32_t image = 0;
    FrameSendMsg(lock, AC_MSG_GET_IMAGE, 0, reinterpret_cast<uintptr_t>(&image));
    return image;
}

// Create and destroy are handled first because they make and free the record. The remaining
// messages need it, so the null test stands between the two switches.
uint32_t GmAgentCommanderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* dialog = reinterpret_cast<AcDialog*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            dialog = new AcDialog;
            dialog->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            // The mode goes out twice, as the child code for finding the button and as the create
            // parameter that GmAgentCommanderModeProc reads.
            for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
                FrameCreate(hdr->frameId, AC_BUTTON_STYLES, mode, GmAgentCommanderModeProc, mode,
                            nullptr);
            FrameCreate(hdr->frameId, AC_BUTTON_STYLES, GM_AGENT_COMMANDER_CHILD_LOCK,
                        GmAgentCommanderLockProc, 0, nullptr);
            s_acHost->makeParts(hdr->frameId);
            for (const uint32_t msg : AC_UI_TITLE)
                FrameRegisterMsg(hdr->frameId, msg);
            FrameRegisterMsg(hdr->frameId, AC_UI_QUERY);
            FrameNotifyParent(hdr->frameId, 8, 0, 0);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            // The param word is zeroed with the record, so a later message finds null and gets the
            // default handling.
            delete dialog;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!dialog)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            // Sent while the record still exists, so listeners learn which agent the closing
            // dialog commanded.
            FrameBroadcastWords(GM_AGENT_COMMANDER_UI_CLOSED, {dialog->agent});
            FrameNotifyParent(hdr->frameId, 7, 0, 0);
            break;
        case GM_AGENT_COMMANDER_MSG_SET_AGENT: {
            const auto agent = uint32_t(p1);
            // Without this early return a repeated agent would reset every child and broadcast
            // again.
            if (agent == dialog->agent)
                return 0;
            // Stored before the title is built, as AcSetTitle reads it from the record.
            dialog->agent = agent;
            AcSetTitle(*dialog);
            for (const uint32_t child : AC_CHILDREN_OF_AGENT)
                if (const FrameId f = FrameGetChild(hdr->frameId, child))
                    FrameSendMsg(f, FRAME_MSG_EX, agent, 0);
            if (const FrameId skills = FrameGetChild(hdr->frameId, GM_AGENT_COMMANDER_CHILD_SKILLS))
                FrameSendMsg(skills, SKILL_BAR_MSG_SET_AGENT, agent, 0);
            if (const FrameId doll = FrameGetChild(hdr->frameId, 3))
                FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agent, 0);
            // Broadcast last, so a listener that queries the dialog in response finds the new
            // agent in place.
            FrameBroadcastWords(GM_AGENT_COMMANDER_UI_AGENT, {agent});
            return 0;
        }
        // Only the dialog that commands the asked agent writes 1, and the others leave the answer
        // alone, so the asker must start it at 0.
        case AC_UI_QUERY:
            if (auto* out = reinterpret_cast<uint32_t*>(p2); out && uint32_t(p1) == dialog->agent)
                *out = 1;
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                AcLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // The dialog row fixes the panel's size; without this answer it
            // would open with none and nothing in it could be clicked.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = AC_PANEL_WIDTH;
                calc->outSize[1] = AC_PANEL_HEIGHT;
            }
            return 0;
        default:
            break;
    }
    for (const uint32_t msg : AC_UI_TITLE)
        if (hdr->msgId == msg) {
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1);
                words && dialog->agent && words[0] == dialog->agent)
                AcSetTitle(*dialog);
            return 0;
        }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmAgentCommanderModeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* button = reinterpret_cast<AcButton*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            AcProcInitialize();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            AcProcShutdown();
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // p1 points at a word holding the create parameter. A missing pointer gives mode 0.
            const uint32_t mode = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            ASSERT_TEXT(mode < CHAR_AI_MODES, "aiMode < CHAR_AI_MODES");
            button = new AcButton;
            button->frame = hdr->frameId;
            button->mode = mode;
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            AcSetTip(*button, GM_AGENT_COMMANDER_TIP_MODE[mode], nullptr);
            FrameRegisterMsg(hdr->frameId, AC_UI_HERO_MODE);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            delete button;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!button)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        // The layers are cleared because the new agent's hero may be in another mode, which
        // changes the image.
        case FRAME_MSG_EX:
            button->agent = uint32_t(p1);
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        // Turns the button into one for another mode: tip, image and the mode sent on a click all
        // follow.
        case GM_AGENT_COMMANDER_MSG_SET_MODE:
            ASSERT_TEXT(p1 < CHAR_AI_MODES, "aiMode < CHAR_AI_MODES");
            button->mode = uint32_t(p1);
            AcSetTip(*button, GM_AGENT_COMMANDER_TIP_MODE[button->mode], nullptr);
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        case AC_MSG_GET_TIP:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = button->tip;
            return 0;
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1)) {
                CharHeroActive hero{};
                // Compared at each draw with the hero's present mode. For mode 1 the list gives
                // image 3 when current and image 2 otherwise.
                const bool current = button->agent && s_acHost->hero(button->agent, &hero) &&
                                     hero.aiMode == button->mode;
                AcDrawImage(*button, *draw, s_acModes, 2 * button->mode + (current ? 1 : 0));
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0) {
                CharHeroActive hero{};
                // The current mode is sent again too: the server may have
                // lost the earlier request.
                if (button->agent && s_acHost->hero(button->agent, &hero))
                    s_acHost->setMode(button->agent, button->mode);
            }
            return 0;
        case FRAME_MSG_MOUSE_FOCUS:
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            break;
        // The image changes here, when the client reports the hero's mode, and not at the click.
        // Reports about other heroes are ignored.
        case AC_UI_HERO_MODE:
            if (const auto* hero = reinterpret_cast<const CharHeroActive*>(p1);
                hero && button->agent && hero->agent == button->agent)
                FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = AC_BUTTON_SIZE;
                calc->outSize[1] = AC_BUTTON_SIZE;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmAgentCommanderLockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* button = reinterpret_cast<AcButton*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            AcProcInitialize();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            AcProcShutdown();
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            button = new AcButton;
            button->frame = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            // With no agent yet this leaves the button disabled and without a tip.
            AcLockRefresh(*button);
            // These messages announce changes to what AcLockRefresh reads: the selection, views,
            // carried bundles and the hero's lock.
            for (const uint32_t msg : {AC_UI_VIEW_CREATED, AC_UI_SELECTION, AC_UI_BUNDLE_TAKEN,
                                       AC_UI_BUNDLE_DROPPED, AC_UI_HERO_TARGET})
                FrameRegisterMsg(hdr->frameId, msg);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete button;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!button)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_EX:
            button->agent = uint32_t(p1);
            AcLockRefresh(*button);
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        case AC_MSG_GET_TIP:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = button->tip;
            return 0;
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1))
                AcDrawImage(*button, *draw, s_acLock, AcLockImage(*button));
            break;
        case AC_MSG_GET_IMAGE:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = AcLockImage(*button);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0)
                AcLockClick(*button);
            return 0;
        case FRAME_MSG_MOUSE_FOCUS:
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            break;
        // Not filtered by agent, because the selection can be any agent, and a view just created
        // may be the selected target's, which makes it count as hostile only now.
        case AC_UI_SELECTION:
        case AC_UI_VIEW_CREATED:
            AcLockRefresh(*button);
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        // The first word is the agent whose bundle changed; other agents' bundles do not affect
        // this button.
        case AC_UI_BUNDLE_TAKEN:
        case AC_UI_BUNDLE_DROPPED:
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1);
                words && button->agent && words[0] == button->agent) {
                AcLockRefresh(*button);
                FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            }
            return 0;
        case AC_UI_HERO_TARGET:
            if (const auto* hero = reinterpret_cast<const CharHeroActive*>(p1);
                hero && button->agent && hero->agent == button->agent) {
                AcLockRefresh(*button);
                FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = AC_BUTTON_SIZE;
                calc->outSize[1] = AC_BUTTON_SIZE;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
