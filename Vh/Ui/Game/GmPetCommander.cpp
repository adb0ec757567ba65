// The pet commander dialog. See Vh/Ui/Game/GmPetCommander.h.
#include "Vh/Ui/Game/GmPetCommander.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <string>

namespace {

// Shows one pet's AI mode and locked target and lets the player change them, using one frame
// procedure for the dialog and one for its mode buttons. The dialog holds the pet, mode and lock;
// a button asks for them by notifying its parent, which writes the answer through a pointer.
// PcChoose turns a click into a new lock in the dialog and then into orders through the host
// table. Game messages about the pet update the dialog's fields, and the redraw that follows also
// refreshes the buttons' tooltips and enabled states.
constexpr uint32_t PC_UI_NAME = FRAME_MSG_GAME + GM_PET_COMMANDER_UI_NAME;
constexpr uint32_t PC_UI_REMOVED = FRAME_MSG_GAME + GM_PET_COMMANDER_UI_REMOVED;
constexpr uint32_t PC_UI_MODE = FRAME_MSG_GAME + GM_PET_COMMANDER_UI_MODE;
constexpr uint32_t PC_UI_TARGET = FRAME_MSG_GAME + GM_PET_COMMANDER_UI_TARGET;
constexpr uint32_t PC_UI_QUERY = FRAME_MSG_GAME + GM_PET_COMMANDER_UI_QUERY;
constexpr uint32_t PC_UI_SELECTION = FRAME_MSG_GAME + 0x20;
constexpr uint32_t PC_MSG_CHOOSE = FRAME_MSG_EX;  // 86: a button chooses as if clicked
constexpr uint32_t PC_MODE_AGGRESSIVE = 0;        // also locks the pet on the target
constexpr uint32_t PC_BUTTON_STYLES = 0x100;
// Also what PcAsk returns when nobody answered, which is why pet ids are compared with it too.
constexpr uint32_t PC_NO_MODE = 0xffffffffu;
constexpr uint32_t PC_TEXT_NO_NAME = 704;
constexpr uint32_t PC_ALLEGIANCE_HOSTILE_A = 2;
constexpr uint32_t PC_ALLEGIANCE_HOSTILE_B = 3;
constexpr uint32_t PC_ART_MODES = 0x1045A5E;
constexpr uint32_t PC_ART_HIGHLIGHT = 0x102573B;
constexpr uint32_t PC_AI_MODE_ICONS[CHAR_AI_MODES] = {0, 1, 2};
constexpr float PC_BUTTON_SIZE = 32.0f;
// The dialog's own size when nothing else sizes it: the picture and three
// 40-unit buttons above the health bar.
constexpr float PC_DIALOG_WIDTH = 190.0f;
constexpr float PC_DIALOG_HEIGHT = 60.0f;

// One per dialog, kept in its class data word. While lock is non-zero, mode keeps the mode to go
// back to, not the one shown.
struct PcDialog {
    FrameId frame = 0;
    uint32_t pet = 0;
    uint32_t mode = PC_NO_MODE;
    uint32_t lock = 0;
};

// One per button. The mode doubles as the button's child code in the dialog; tip is the text id
// last set, 0 for none.
struct PcButton {
    FrameId frame = 0;
    uint32_t mode = 0;
    uint32_t tip = 0;
};

// Both lists are shared by the buttons of the class, from its initialise message to its shutdown
// message; they can be null, and drawing then leaves the picture out.
HFrameImageList s_pcModes = nullptr;
HFrameImageList s_pcHighlight = nullptr;

// The entries are matched by position, so their order has to follow the members of
// GmPetCommanderHost.
const GmPetCommanderHost PC_DEFAULT_HOST = {
    CharCliPetGetData,
    [](uint32_t pet, uint32_t target) {
        // Target 0 stands for none and goes out as a separate clear request.
        if (target)
            CharCliHeroSetTarget(pet, target);
        else
            CharCliHeroClearTarget(pet);
    },
    CharCliHeroSetAiMode,
    AvSelectGetTarget,
    [](uint32_t agent) {
        // The character test comes first, so the allegiance is only looked up for agents that have
        // one.
        if (!GmAgentIsCharacter(agent))
            return false;
        const uint32_t allegiance = AvCharGetAllegiance(agent);
        return allegiance == PC_ALLEGIANCE_HOSTILE_A || allegiance == PC_ALLEGIANCE_HOSTILE_B;
    },
    [](FrameId dialog, uint32_t pet) {
        // The parts use child codes from 4 upward, clear of the button codes, which are the mode
        // numbers. The dialog's layout finds the doll and the health bar by these codes, so they
        // have to change together.
        if (const FrameId doll = FrameCreate(dialog, 0x2000, 4, GmAgentDollProc, 0, nullptr))
            FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, pet, 0);
        const FrameId effects =
            FrameCreate(dialog, GM_EFFECT_STYLE_COMPACT | 0x100, 5, GmEffectProc, 0, nullptr);
        const FrameId health = FrameCreate(dialog, 0xA0100, 6, GmAgentStatusProc, 0, nullptr);
        const FrameId upkeep =
            FrameCreate(dialog, GM_EFFECT_STYLE_COMPACT | GM_EFFECT_STYLE_UPKEEP | 0x100, 7,
                        GmEffectProc, 0, nullptr);
        // These three learn their pet by the same message after creation; a part that could not be
        // made is passed over.
        for (const FrameId part : {effects, health, upkeep})
            if (part)
                FrameSendMsg(part, FRAME_MSG_EX, pet, 0);
    },
};
const GmPetCommanderHost* s_pcHost = &PC_DEFAULT_HOST;

// A name for texts, coded in the caller's buffer: the agent's when it is a
// character in view, else 704.
const char16_t* PcName(uint32_t agent, TextBuffer* buffer) {
    const char16_t* name = GmAgentIsCharacter(agent) ? GmAgentGetCharName(agent) : nullptr;
    // Checked before use because the name is embedded in a larger coded text.
    if (name && TextValidateCoded(name)) {
        buffer->SetCount(0);
        // One unit more than the length takes the terminator along: a name of 5 units appends 6.
        buffer->Append(name, unsigned(std::char_traits<char16_t>::length(name) + 1));
        return buffer->Ptr();
    }
    return TextEncodeIdBuf(buffer, PC_TEXT_NO_NAME);
}

// Puts the title together from the pet's number and name, and is called at creation and again when
// a name message arrives.
void PcSetTitle(const PcDialog& dialog) {
    CharPetData data{};
    TextBuffer buffer;
    // The name comes from the server: one that is no valid coded text is
    // shown as no name.
    const char16_t* name = s_pcHost->petData(dialog.pet, &data) && data.name && data.name[0] &&
                                   TextValidateCoded(data.name)
                               ? data.name
                               : TextEncodeIdBuf(&buffer, PC_TEXT_NO_NAME);
    // Stays 0 unless a receiver of the broadcast writes the pet's number through the pointer.
    uint32_t number = 0;
    FrameBroadcastMsg(FRAME_MSG_GAME + GM_PET_COMMANDER_UI_NUMBER, dialog.pet,
                      reinterpret_cast<uintptr_t>(&number));
    FrameSetTitle(dialog.frame, TextEncodeFormat(GM_PET_COMMANDER_TITLE,
                                                 {TextNum(1, number), TextCoded(10, name)}));
}

// Clearing the content makes the buttons draw again, and PcButtonDraw ends with PcButtonRefresh,
// so this also brings tooltips and the enabled state up to date.
void PcRedrawButtons(const PcDialog& dialog) {
    for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
        if (const FrameId button = FrameGetChild(dialog.frame, mode))
            FrameContentClearLayers(button, 0xffffffffu);
}

// The parent answers before FrameNotifyParent returns, so a local variable is enough for the
// reply. For the set-lock notification param carries the new value and the result means nothing.
uint32_t PcAsk(const PcButton& button, uint32_t notify, uintptr_t param) {
    uint32_t out = PC_NO_MODE;
    FrameNotifyParent(button.frame, notify, param, reinterpret_cast<uintptr_t>(&out));
    return out;
}

// The aggressive button's tooltip text (0: none) and enabled state.
uint32_t PcAggressiveTip(uint32_t pet, bool* enabled) {
    *enabled = false;
    CharPetData data{};
    if (!pet || !s_pcHost->petData(pet, &data))
        return 0;
    // An existing lock keeps the button enabled even with no hostile target selected, so the
    // player can still release it. It also decides the tooltip: locked on 40 with a hostile 55
    // selected gives the locked text.
    const uint32_t target = s_pcHost->currentTarget();
    const bool hostile = target && s_pcHost->hostile(target);
    *enabled = data.target || hostile;
    if (data.target)
        return GM_PET_COMMANDER_TIP_LOCKED;
    return hostile ? GM_PET_COMMANDER_TIP_HOSTILE : GM_PET_COMMANDER_TIP_NO_TARGET;
}

// Brings a button's tooltip in line with the pet. Only the aggressive button depends on more than
// its mode: no pet clears the tooltip, a pet without a record disables the button and leaves the
// tooltip, and otherwise the text names the pet and, where there is one, the target.
void PcButtonRefresh(PcButton& button) {
    uint32_t tip = GM_PET_COMMANDER_TIP_MODE[button.mode];
    const char16_t* text = nullptr;
    if (button.mode == PC_MODE_AGGRESSIVE) {
        const uint32_t pet = PcAsk(button, GM_PET_COMMANDER_NOTIFY_PET, 0);
        bool enabled = false;
        CharPetData data{};
        const bool record = pet != PC_NO_MODE && pet && s_pcHost->petData(pet, &data);
        const uint32_t aggressive = record ? PcAggressiveTip(pet, &enabled) : 0;
        // Comes before the early return below, so a pet whose record is gone still gets its button
        // disabled.
        FrameEnable(button.frame, enabled);
        if (pet == PC_NO_MODE || !pet) {
            tip = 0;
        } else if (!record) {
            return;  // the tooltip stays as it was
        } else if (aggressive) {
            tip = aggressive;
            // The locked text names the target the pet holds, which can differ from the player's
            // current one.
            const uint32_t target =
                aggressive == GM_PET_COMMANDER_TIP_LOCKED ? data.target : s_pcHost->currentTarget();
            // The names are coded into these buffers, so they have to last until TextEncodeFormat
            // has read them; two are needed because both names can be in use at once.
            TextBuffer petName, targetName;
            text = aggressive == GM_PET_COMMANDER_TIP_NO_TARGET
                       ? TextEncodeFormat(tip, {TextCoded(10, PcName(pet, &petName))})
                       : TextEncodeFormat(tip, {TextCoded(10, PcName(pet, &petName)),
                                                TextCoded(11, PcName(target, &targetName))});
        }
    }
    button.tip = tip;
    if (!tip) {
        FrameClearTip(button.frame);
        return;
    }
    if (!text)
        text = TextEncodeId(tip);
    // The size is in bytes with the terminator: 10 units give 22.
    FrameSetTip(button.frame, 0, UiTipTextProc, text,
                uint32_t((std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t)));
}

// Carries out a choice by click or message. Aggressive locks the pet on the current target; with
// no target, or with the one already locked, it releases the lock and restores the stored mode.
// Locked on 40 with stored mode 1, choosing aggressive with 40 selected sends target 0 and mode 1,
// while with 55 selected it sends target 55 and mode 0. The other modes also drop the lock.
void PcChoose(PcButton& button) {
    const uint32_t pet = PcAsk(button, GM_PET_COMMANDER_NOTIFY_PET, 0);
    if (!pet || pet == PC_NO_MODE)
        return;
    uint32_t mode = button.mode;
    uint32_t target = 0;
    if (mode == PC_MODE_AGGRESSIVE) {
        target = s_pcHost->currentTarget();
        if (!target || target == PcAsk(button, GM_PET_COMMANDER_NOTIFY_LOCK, 0)) {
            // Asked with 0 to get the stored mode; asked with 1 the dialog would answer aggressive
            // as long as the lock is set.
            mode = PcAsk(button, GM_PET_COMMANDER_NOTIFY_MODE, 0);
            target = 0;
        }
    }
    // The lock is recorded before any order goes out. The dialog ignores mode messages while
    // locked, so an echo of the aggressive order cannot overwrite the mode to return to.
    PcAsk(button, GM_PET_COMMANDER_NOTIFY_SET_LOCK, target);
    s_pcHost->setTarget(pet, target);
    // A mode question left unanswered yields PC_NO_MODE, which is no valid mode and must not be
    // sent.
    if (mode < CHAR_AI_MODES)
        s_pcHost->setMode(pet, mode);
}

void PcButtonDraw(PcButton& button, const FrameMsgDraw& draw) {
    // Asked with 1, so a locked pet shows aggressive as its current mode.
    const uint32_t current = PcAsk(button, GM_PET_COMMANDER_NOTIFY_MODE, 1);
    if ((draw.invalidLayers & 1) && s_pcModes) {
        // Pictures come in pairs, plain and then current: mode 1 uses image 2, or 3 when it is the
        // current one.
        const uint32_t image = 2 * PC_AI_MODE_ICONS[button.mode] + (current == button.mode ? 1 : 0);
        const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
        FrameContentAddImage(button.frame, rect, s_pcModes, image, 0, nullptr);
    }
    // 0x20 is the bit of layer 5, the layer the highlight is added to below; the two have to
    // agree.
    if ((draw.invalidLayers & 0x20) && s_pcHighlight && FrameGetMouseFocus() == button.frame) {
        const float rect[4] = {0, 0, draw.clientWidth, draw.clientHeight};
        FrameContentAddImage(button.frame, rect, s_pcHighlight, 0, 5, nullptr);
    }
    PcButtonRefresh(button);
}

HFrameImageList PcList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(2, 7, 18, image, whole, path, count);
}

// Answers the buttons' questions from the dialog's fields and takes their new lock.
uint32_t PcDialogNotify(PcDialog& dialog, const FrameMsgNotify& n) {
    auto* out = reinterpret_cast<uint32_t*>(n.notifyParam);
    // Child codes from CHAR_AI_MODES upward belong to the other parts, whose notifications carry
    // no such question. A missing answer pointer also turns away a set-lock, so senders have to
    // supply one even there.
    if (n.childCode >= CHAR_AI_MODES || !out)
        return 0;
    switch (n.notifyId) {
        case GM_PET_COMMANDER_NOTIFY_PET:
            *out = dialog.pet;
            break;
        // With mode 2 and a lock on 40, a question with data 1 gets 0 (aggressive) and one with
        // data 0 gets 2.
        case GM_PET_COMMANDER_NOTIFY_MODE:
            *out = dialog.lock && n.notifyData ? 0 : dialog.mode;
            break;
        case GM_PET_COMMANDER_NOTIFY_LOCK:
            *out = dialog.lock;
            break;
        case GM_PET_COMMANDER_NOTIFY_SET_LOCK:
            dialog.lock = uint32_t(n.notifyData);
            PcRedrawButtons(dialog);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

// Only the pointer is kept, so the caller's table has to outlive its use; null brings back the
// default.
void GmPetCommanderSetHost(const GmPetCommanderHost* host) {
    s_pcHost = host ? host : &PC_DEFAULT_HOST;
}

// The result stays 0 when the frame does not answer the message.
uint32_t GmPetCommanderButtonTip(FrameId button) {
    uint32_t tip = 0;
    FrameSendMsg(button, PC_MSG_CHOOSE + 1, 0, reinterpret_cast<uintptr_t>(&tip));
    return tip;
}

// Works in two stages: the first switch handles creation and destruction, where the object may not
// exist, and the second runs only with an object. A message added to the second may therefore use
// the dialog without a test.
uint32_t GmPetCommanderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* dialog = reinterpret_cast<PcDialog*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // p1 is the address of the word with the pet's id, not the id itself.
            const uint32_t pet = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            CharPetData data{};
            if (!pet || !s_pcHost->petData(pet, &data)) {
                // The pet can go between the request and the dialog: the
                // dialog closes itself once made (no object marks it).
                LogMsg(LOG_DEBUG, "Pet commander: pet %u has no record; the dialog closes", pet);
                return FrameDefProc(hdr, p1, p2);
            }
            // The object is filled in and stored before the buttons are made, because they ask
            // their parent for the pet as early as their own post-create message.
            dialog = new PcDialog;
            dialog->frame = hdr->frameId;
            dialog->pet = pet;
            dialog->mode = data.aiMode;
            *hdr->param = reinterpret_cast<uintptr_t>(dialog);
            // The mode is passed twice, as the child code that PcDialogNotify and the layout rely
            // on and as the create parameter that the button keeps.
            for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode)
                FrameCreate(hdr->frameId, PC_BUTTON_STYLES, mode, GmPetCommanderModeProc, mode,
                            nullptr);
            s_pcHost->makeParts(hdr->frameId, pet);
            PcSetTitle(*dialog);
            for (const uint32_t msg :
                 {PC_UI_NAME, PC_UI_REMOVED, PC_UI_MODE, PC_UI_TARGET, PC_UI_QUERY})
                FrameRegisterMsg(hdr->frameId, msg);
            // Announced only after the parts, the title and the message registrations are in
            // place, so a listener that asks back gets an answer.
            FrameBroadcastWords(GM_PET_COMMANDER_UI_OPENED, {pet});
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_POST_CREATE:
            if (!dialog) {
                FrameDestroy(hdr->frameId);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete dialog;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!dialog)
        return FrameDefProc(hdr, p1, p2);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (hdr->msgId) {
        case FRAME_MSG_CLOSE:
            FrameBroadcastWords(GM_PET_COMMANDER_UI_CLOSED, {dialog->pet});
            break;
        case FRAME_MSG_NOTIFY:
            if (p1)
                return PcDialogNotify(*dialog, *reinterpret_cast<const FrameMsgNotify*>(p1));
            break;
        // The pet's id is given both through p2 and as the result, so a caller may use either.
        case GM_DLG_PET_COMMANDER_MSG_GET_AGENT:
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = dialog->pet;
            return dialog->pet;
        case PC_UI_REMOVED:
            // In this message and the name message p1 is the pet's id itself; the mode and target
            // messages pass a pointer to two words, pet and value.
            if (uint32_t(p1) == dialog->pet)
                FrameDestroy(hdr->frameId);
            return 0;
        case PC_UI_MODE:
            // Ignored while locked, so the stored mode stays the one from before the lock.
            if (words && words[0] == dialog->pet && !dialog->lock) {
                dialog->mode = words[1];
                PcRedrawButtons(*dialog);
            }
            return 0;
        case PC_UI_TARGET:
            if (words && words[0] == dialog->pet) {
                // A value of 0 ends the lock, and the buttons then show the stored mode again.
                dialog->lock = words[1];
                PcRedrawButtons(*dialog);
            }
            return 0;
        case PC_UI_NAME:
            if (uint32_t(p1) == dialog->pet)
                PcSetTitle(*dialog);
            return 0;
        case PC_UI_QUERY:
            // Setting the second word tells the asker that a commander for this pet is open; with
            // no such dialog it stays as the asker left it.
            if (auto* query = reinterpret_cast<uint32_t*>(p1); query && query[0] == dialog->pet)
                query[1] = 1;
            return 0;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1)) {
                // Picture at the left as a square, the buttons beside it.
                const float h = layout->clientHeight;
                // Buttons are squares 20 units less than the height. At 190 by 60 the side is 40,
                // the picture takes 54 from x 3, and the buttons start at 59, 99 and 139; the
                // health bar gets y 45, width 190 - 59 - 3 = 128 and height 60 - 40 - 8 = 12.
                const float s = std::max(h - 20.0f, 0.0f);
                float x = 3.0f;
                // Without a picture x stays 3, and the buttons and the health bar move to the left
                // edge.
                if (const FrameId doll = FrameGetChild(hdr->frameId, 4)) {
                    const float at[2] = {x, 3.0f}, size[2] = {h - 6.0f, h - 6.0f};
                    FrameSetRect(doll, at, size);
                    x += h - 6.0f + 2.0f;
                }
                for (uint32_t mode = 0; mode < CHAR_AI_MODES; ++mode) {
                    const float at[2] = {x + float(mode) * s, 3.0f}, size[2] = {s, s};
                    FrameSetRect(FrameGetChild(hdr->frameId, mode), at, size);
                }
                if (const FrameId health = FrameGetChild(hdr->frameId, 6)) {
                    const float at[2] = {x, 3.0f + s + 2.0f};
                    // The limits at 0 keep a very small dialog from giving the bar a negative
                    // size.
                    const float size[2] = {std::max(layout->clientWidth - x - 3.0f, 0.0f),
                                           std::max(h - s - 8.0f, 0.0f)};
                    FrameSetRect(health, at, size);
                }
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // The dialog row fixes the size; without this answer the dialog
            // would open with none and nothing in it could be clicked.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = PC_DIALOG_WIDTH;
                calc->outSize[1] = PC_DIALOG_HEIGHT;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Handles one mode button, and also the class messages that load and free the shared pictures.
uint32_t GmPetCommanderModeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* button = reinterpret_cast<PcButton*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            // A 128 by 64 sheet has eight cells of 32 by 32, of which six are used, two per mode.
            s_pcModes = PcList(PC_ART_MODES, Coord2u{32, 32}, Coord2u{128, 64}, 6);
            s_pcHighlight = PcList(PC_ART_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            // The pointers are cleared after the close, so a later draw skips the pictures and a
            // later initialise starts afresh.
            for (HFrameImageList* list : {&s_pcModes, &s_pcHighlight})
                if (*list) {
                    HandleClose(HandleFrom(*list));
                    *list = nullptr;
                }
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            const uint32_t mode = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            // The mode indexes the tooltip and icon tables without further checks, so it has to be
            // in range from here on.
            ASSERT_TEXT(mode < CHAR_AI_MODES, "m_aiMode < CHAR_AI_MODES");
            button = new PcButton;
            button->frame = hdr->frameId;
            button->mode = mode;
            *hdr->param = reinterpret_cast<uintptr_t>(button);
            // Only the aggressive button depends on the player's current target, so only it
            // listens for selection changes.
            if (mode == PC_MODE_AGGRESSIVE)
                FrameRegisterMsg(hdr->frameId, PC_UI_SELECTION);
            return FrameDefProc(hdr, p1, p2);
        }
        // The refresh waits until here because it asks the parent and needs the button's own
        // object in place.
        case FRAME_MSG_POST_CREATE:
            if (button)
                PcButtonRefresh(*button);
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
        case FRAME_MSG_DRAW:
            if (p1)
                PcButtonDraw(*button, *reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        // Presses of other mouse buttons do nothing but are still consumed, so the default
        // procedure does not see them.
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0)
                PcChoose(*button);
            return 0;
        case PC_MSG_CHOOSE:
            PcChoose(*button);
            return 0;
        case PC_MSG_CHOOSE + 1:  // the tooltip's text id, for the dialog's own checks
            if (auto* out = reinterpret_cast<uint32_t*>(p2))
                *out = button->tip;
            return 0;
        // The highlight depends on mouse focus, so gaining or losing it has to force a new draw.
        case FRAME_MSG_MOUSE_FOCUS:
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            break;
        case PC_UI_SELECTION:
            // Updates the enabled state and tooltip at once, without waiting for the draw that the
            // clearing brings about.
            PcButtonRefresh(*button);
            FrameContentClearLayers(hdr->frameId, 0xffffffffu);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            // This is only the button's natural size; the dialog's layout gives it a square that
            // follows the dialog's height.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = PC_BUTTON_SIZE;
                calc->outSize[1] = PC_BUTTON_SIZE;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
