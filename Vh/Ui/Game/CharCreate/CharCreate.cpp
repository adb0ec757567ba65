// See Vh/Ui/Game/CharCreate/CharCreate.h.
#include "Vh/Ui/Game/CharCreate/CharCreate.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/Game/CharCreate/CrAppearance.h"
#include "Vh/Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Vh/Ui/Game/CharCreate/CrBodyScale.h"
#include "Vh/Ui/Game/CharCreate/CrChapter.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Game/CharCreate/CrItemColor.h"
#include "Vh/Ui/Game/CharCreate/CrModes.h"
#include "Vh/Ui/Game/CharCreate/CrName.h"
#include "Vh/Ui/Game/CharCreate/CrProfession.h"
#include "Vh/Ui/Game/CharCreate/CrSex.h"
#include "Vh/Ui/Game/CharCreate/CrState.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kCcClickSound = 175328;  // the interface's press sound
// Bounds both the names gathered and the bytes in the order list; the arrays in CcStoreOrder are
// sized by it.
constexpr uint32_t kCcOrderMax = 255;
constexpr uint32_t kCcFlagCancelled = 0x1;
// Set while a play request is outstanding. CcPlayResult ignores posts without it.
constexpr uint32_t kCcFlagPlaying = 0x2;
constexpr uint32_t kCcMsgProfession = FRAME_MSG_GAME + 0x4e;
constexpr uint32_t kCcMsgCreated = FRAME_MSG_GAME + 0x96;
constexpr uint32_t kCcMsgCreateFailed = FRAME_MSG_GAME + 0x97;
constexpr uint32_t kCcMsgItemAdded = FRAME_MSG_GAME + 0xf8;
constexpr uint32_t kCcMsgItemRemoved = FRAME_MSG_GAME + 0xf9;
constexpr uint32_t kCcMsgItemChangedA = FRAME_MSG_GAME + 0xfb;
constexpr uint32_t kCcMsgItemChangedB = FRAME_MSG_GAME + 0xf7;
constexpr uint32_t kCcMsgSessionWait = FRAME_MSG_GAME + 0x50;

// The state of one creation frame, stored in the frame's param word. It owns the context. The
// created fields hold the new character's data from CcCreated until CcPlayResult can pass it to
// the parent.
struct CcRecord {
    CrContext* context;
    FrameId frameId;
    uint32_t flags;
    uint32_t created[4];
    // Holds the typed name from the click on Create, which a retry reuses; CcCreated then replaces
    // it with the name from the server's message.
    char16_t name[CHAR_CREATE_NAME_CHARS];
    uint32_t createdExtra;
    uint32_t summaryBytes;
    uint8_t summary[CHAR_CREATE_SUMMARY_MAX];
};

struct CcStateRow {
    const char16_t* form;
    uint32_t title;
};
// Indexed by the state number, so the rows must keep the order of the states.
constexpr CcStateRow kCcStates[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362},
    {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},
    {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},
    {u"CharCreate-StateName", 365},
};

// Shared procedure of the step buttons: it adds the styles and the button base at class creation,
// and sets the caption at creation.
uint32_t CcButton(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t style,
                  uint32_t text) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->styles |= style | UI_CTL_BTN_STYLE_FACE;
        *create->baseProc = UiCtlBtnProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The base handles creation first, so that the button exists when the caption message
        // reaches it.
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        TextBuffer caption;
        FrameSendMsg(hdr->frameId, CTLBTN_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, text)), 0);
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CcBackProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return CcButton(hdr, p1, p2, 0x2000, 27);
}
uint32_t CcNextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return CcButton(hdr, p1, p2, 0x4000, 28);
}
uint32_t CcCreateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The extra style bit covers only the moment of creation; later changes of readiness arrive
    // through CR_MSG_READY_CHANGED. The message then continues into CcButton, which adds the
    // common styles.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        const auto* context = reinterpret_cast<const CrContext*>(create->createParam);
        if (context && !context->IsReady())
            *create->styles |= 2;
    }
    return CcButton(hdr, p1, p2, 0x4000, 447);
}
uint32_t CcTitleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = UiCtlBannerLabelProc;
        *create->baseFlags |= 0x24000;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Describes one child of the creation frame. Bit n of the states mask means the child shows in
// state n, so 0x38 is states 3, 4 and 5, and 0x1f is states 0 to 4.
struct CcChildRow {
    const char16_t* name;
    FrameProcFn proc;
    uint32_t states;  // bit per state
    bool steamDeckHidden;
    uint32_t layer;
    // The child gets a dialog class pushed onto it once, at creation, and takes the key focus each
    // time a state shows it.
    bool focus;
};
constexpr uint32_t kCcAll = 0x3f;
// The row index is also the child code, so the order must match the CHAR_CREATE_CHILD constants
// used to look the children up.
const CcChildRow kCcChildren[CHAR_CREATE_CHILDREN] = {
    {u"Appearance", CrAppearanceProc, 1u << 3, false, 0, false},
    {u"BodyScale", CrBodyScaleProc, 1u << 4, false, 0, false},
    {u"CameraHelp", CrCameraHelpProc, 1u << 5, true, 0, false},
    {u"Chapter", CrChapterProc, 1u << 0, false, 0, false},
    {u"Doll", CrAppearanceDollProc, 0x38, false, 0, false},
    {u"ItemColor", CrItemColorProc, 1u << 4, false, 0, false},
    {u"Modes", CrModesProc, 1u << 5, false, 0, false},
    {u"Name", CrNameProc, 1u << 5, false, 0, true},
    {u"Profession", CrProfessionProc, 1u << 1, false, 0, false},
    {u"Sex", CrSexProc, 1u << 2, false, 0, true},
    {u"State", CrStateProc, kCcAll, false, 0, false},
    {u"StateCancel", CcBackProc, 1u << 0, false, 2, false},
    {u"StateCreate", CcCreateProc, 1u << 5, false, 2, false},
    {u"StateNext", CcNextProc, 0x1f, false, 2, false},
    {u"StatePrev", CcBackProc, 0x3e, false, 2, false},
    {u"StateTitle", CcTitleProc, kCcAll, false, 1, false},
};

bool CcGetCharacter(unsigned index, GcCharacter* out) {
    return GcApiGetCharacter(index, out);
}

constexpr CharCreateHost kCcGameHost = {MissionCliSendCreateCharacter, GcApiPlayCharacter,
                                        CcGetCharacter, false};
// Never null: CharCreateSetHost puts the game's host back when given null.
const CharCreateHost* s_ccHost = &kCcGameHost;

// The game's host is a constant table whose flag is just false, so for it the platform is asked at
// run time; another host answers with its own field.
bool CcSteamDeck() {
    return s_ccHost == &kCcGameHost ? GcPlatformIsSteamDeck() : s_ccHost->steamDeck;
}

void CcClick() {
    char16_t sound[FILE_ID_PATH_CHARS];
    FileIdToPath(kCcClickSound, sound);
    UiPlaySound(sound, 0);
}

// Brings the children in line with a state. Those the state needs are created on first use or
// shown again, the others are hidden, and then the state's form is applied. It can run again for
// any state without creating duplicates.
void CcBuildChildren(CcRecord* record, uint32_t state) {
    const FrameId frame = record->frameId;
    const bool deck = CcSteamDeck();
    for (uint32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
        const CcChildRow& row = kCcChildren[code];
        // For the Name row the mask is 1 << 5, so state 5 yields 1 and state 4 yields 0. A row
        // marked as hidden on the Steam Deck stays away there in every state.
        const bool shown = ((row.states >> state) & 1) && !(row.steamDeckHidden && deck);
        FrameId child = FrameGetChild(frame, code);
        if (!shown) {
            // Hidden rather than destroyed, so going back to an earlier step finds the same frame
            // again.
            if (child)
                FrameShow(child, false);
            continue;
        }
        if (child) {
            FrameShow(child, true);
        } else {
            // Each child receives the shared context as its creation parameter, which is how the
            // steps work on the same character.
            child = FrameCreate(frame, 0, code, row.proc,
                                reinterpret_cast<uintptr_t>(record->context), row.name);
            if (row.layer)
                FrameSetLayer(child, row.layer);
            if (row.focus)
                FramePushClass(child, CtlDefDlgProc, 0);
        }
        if (row.focus)
            FrameSetKeyFocus(child);
        // The title child shows in every state, so its text is sent on each pass and not just when
        // it is created.
        if (code == CHAR_CREATE_CHILD_TITLE) {
            TextBuffer title;
            FrameSendMsg(
                child, CHAR_CREATE_TITLE_MSG_SET,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&title, kCcStates[state].title)), 0);
        }
    }
    // Applied last, once all children of this state exist.
    FrameApplyForm(frame, kCcStates[state].form);
}

void CcDestroyChild(CcRecord* record, uint32_t code) {
    if (const FrameId child = FrameGetChild(record->frameId, code))
        FrameDestroy(child);
}

// Switches all step children at once, to block input while a request is pending and to give it
// back after a failure.
void CcEnable(CcRecord* record, bool enable) {
    for (uint32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code)
        if (const FrameId child = FrameGetChild(record->frameId, code))
            FrameEnable(child, enable);
    // The loop has just treated the Create button like the rest; this second pass keeps it
    // disabled while the context is not ready.
    if (const FrameId create = FrameGetChild(record->frameId, CHAR_CREATE_CHILD_CREATE))
        FrameEnable(create, enable && record->context->IsReady());
}

// The buffer must hold CHAR_CREATE_NAME_CHARS units. It comes back empty when the name step does
// not exist yet, and its last unit is forced to zero whatever the child wrote.
void CcReadName(CcRecord* record, char16_t* out) {
    out[0] = 0;
    if (const FrameId name = FrameGetChild(record->frameId, CHAR_CREATE_CHILD_NAME))
        FrameSendMsg(name, CHAR_CREATE_NAME_MSG_GET, CHAR_CREATE_NAME_CHARS,
                     reinterpret_cast<uintptr_t>(out));
    out[CHAR_CREATE_NAME_CHARS - 1] = 0;
}

// Preference string 1 holds the order list two bytes to a unit, low byte
// first, ending at the first zero byte.
uint32_t CcStoredOrder(uint8_t* bytes, uint32_t max) {
    // Without initialized preferences there is no text and the list is empty.
    const char16_t* text = PrefIsInitialized() ? PrefGetString(PREF_STRING_SLOT_ORDER) : nullptr;
    uint32_t count = 0;
    for (; text && count < max; ++count) {
        const char16_t unit = text[count / 2];
        // Even positions take the low byte and odd ones the high byte: the unit 0x0103 gives 3,
        // then 1.
        const uint8_t byte = uint8_t(count & 1 ? unit >> 8 : unit & 0xff);
        if (!byte)
            break;
        bytes[count] = byte;
    }
    return count;
}

// Rebuilds the stored slot order with the new character inserted by name. It collects the existing
// names, sorts them, asks the pregame frame for the slot and writes the merged list back to the
// preference. The record's name must already be set.
void CcStoreOrder(CcRecord* record) {
    GcCharacter character{};
    // Static storage is shared between calls, and the sorted pointers refer into it, so the
    // function must not be entered twice at once.
    static char16_t s_names[kCcOrderMax][CHAR_CREATE_NAME_CHARS];
    const char16_t* sorted[kCcOrderMax];
    uint32_t count = 0;
    // The host index and the count run apart, because characters with a nonzero status are
    // skipped. The walk ends at the first index the host refuses.
    for (unsigned i = 0; count < kCcOrderMax && s_ccHost->getCharacter(i, &character); ++i) {
        if (character.status != 0)
            continue;
        std::memcpy(s_names[count], character.name, sizeof(character.name));
        s_names[count][CHAR_CREATE_NAME_CHARS - 1] = 0;
        sorted[count] = s_names[count];
        ++count;
    }
    // Uses the same comparison as CharCreateInsertOrder, which searches this array for the
    // insertion point and would find a wrong one under another order.
    std::stable_sort(sorted, sorted + count,
                     [](const char16_t* a, const char16_t* b) { return StrCmp(a, b) < 0; });
    // Stays 0 when there is no pregame frame to ask.
    uint32_t slot = 0;
    if (const FrameId pregame = record->context->GetPregameFrame())
        FrameSendMsg(pregame, PREGAME_MSG_GET_CREATE_SLOT, 0, reinterpret_cast<uintptr_t>(&slot));
    uint8_t old[kCcOrderMax];
    const uint32_t oldBytes = CcStoredOrder(old, kCcOrderMax);
    uint8_t list[kCcOrderMax];
    const uint32_t bytes =
        CharCreateInsertOrder(old, oldBytes, sorted, count, record->name, slot, list, kCcOrderMax);
    // 255 bytes fill 128 units, which leaves one zero unit as the terminator.
    char16_t units[kCcOrderMax / 2 + 2] = {};
    // The reverse of CcStoredOrder: the bytes 3, 1, 2 become the units 0x0103 and 0x0002. The low
    // byte assigns the unit and the high byte is merged into it, so the ascending order matters.
    for (uint32_t k = 0; k < bytes; ++k)
        units[k / 2] = char16_t(k & 1 ? units[k / 2] | list[k] << 8 : list[k]);
    if (PrefIsInitialized())
        PrefSetString(PREF_STRING_SLOT_ORDER, units);
}

// Sends the creation request for the name already in the record. Both the Create button and a
// retry from the error dialog come through here, and the answer arrives later as kCcMsgCreated or
// kCcMsgCreateFailed.
void CcCreate(CcRecord* record) {
    CcClick();
    CrContext* context = record->context;
    const uint32_t appearance = context->GetAppearance();
    // The weights do not follow the order of the flag names: the first flag counts 2, the second 4
    // and the third 1, so first and second together give 6.
    const uint32_t modes = (context->TestFlags(CR_FLAG_MODE_FIRST) ? 2 : 0) +
                           (context->TestFlags(CR_FLAG_MODE_THIRD) ? 1 : 0) +
                           (context->TestFlags(CR_FLAG_MODE_SECOND) ? 4 : 0);
    // Keeps a second click from sending another request before the answer; CcCreateFailed enables
    // the children again.
    CcEnable(record, false);
    CcStoreOrder(record);
    s_ccHost->sendCreate(record->name, appearance, modes);
}

// Gives the controls back and shows the error with the name as it stands in the name step. An
// earlier error dialog goes first, because the new one uses the same child code.
void CcCreateFailed(CcRecord* record, uint32_t code) {
    CcEnable(record, true);
    char16_t name[CHAR_CREATE_NAME_CHARS];
    CcReadName(record, name);
    CcDestroyChild(record, CHAR_CREATE_CHILD_CREATE_ERROR);
    UiErrorShowCodeParam(record->frameId, CHAR_CREATE_CHILD_CREATE_ERROR, code, name);
}

// Takes the server's confirmation, keeps the character's data in the record and asks to play it.
// The parent hears of the new character only when CcPlayResult sees that request succeed.
void CcCreated(CcRecord* record, const MissionUiCharacterCreated* msg) {
    if (!msg)
        return;
    // Checked before anything is copied, since the summary buffer has a fixed size. Null data is
    // accepted only with a length of zero; a refused message takes the ordinary failure path.
    if (msg->bytes > CHAR_CREATE_SUMMARY_MAX || (msg->bytes && !msg->data)) {
        LogMsg(LOG_ERROR,
               "Character creation: the created character's summary of %u bytes is beyond "
               "%u; refused",
               msg->bytes, CHAR_CREATE_SUMMARY_MAX);
        CcCreateFailed(record, CHAR_CREATE_ERROR_PROTOCOL);
        return;
    }
    char16_t name[CHAR_CREATE_NAME_CHARS] = {};
    // Stops one unit short of the buffer, so the zero from the initializer always ends the name. A
    // null name leaves it empty.
    for (uint32_t i = 0; msg->name && i + 1 < CHAR_CREATE_NAME_CHARS && msg->name[i]; ++i)
        name[i] = msg->name[i];
    if (PrefIsInitialized())
        PrefSetString(PREF_STRING_SECURITY_CHARACTER, name);
    CcEnable(record, false);
    if (const FrameId nameStep = FrameGetChild(record->frameId, CHAR_CREATE_CHILD_NAME))
        FrameSendMsg(nameStep, CHAR_CREATE_NAME_MSG_DROP_FOCUS, 0, 0);
    record->context->Lock();
    // A wait dialog left over would hold the child code that the next line needs.
    CcDestroyChild(record, CHAR_CREATE_CHILD_NET_WAIT);
    FrameCreate(record->frameId, 0, CHAR_CREATE_CHILD_NET_WAIT, DlgNetCancelProc, 0, nullptr);
    FrameBroadcastWords(kCcMsgSessionWait - FRAME_MSG_GAME, {0, 0});
    std::memcpy(record->created, msg->key, sizeof(record->created));
    std::memcpy(record->name, name, sizeof(record->name));
    record->createdExtra = msg->value;
    record->summaryBytes = msg->bytes;
    // Cleared in full because CcPlayResult copies the whole buffer, not just the bytes in use.
    std::memset(record->summary, 0, sizeof(record->summary));
    if (msg->bytes)
        std::memcpy(record->summary, msg->data, msg->bytes);
    // The frame listens for posts only during a play request, so this message is not in
    // kCcRegistered. It is registered before the request is made, and CcPlayResult removes it.
    FrameRegisterMsg(record->frameId, FRAME_MSG_POST);
    s_ccHost->play(record->name);
    record->flags |= kCcFlagPlaying;
}

// Ends the play request started by CcCreated. Posts with another code, or arriving while no
// request is outstanding, are ignored.
void CcPlayResult(CcRecord* record, const FrameMsgPost* post) {
    if (!post || post->code != GC_NET_CHAR_PLAY || !(record->flags & kCcFlagPlaying))
        return;
    // Stays 0 when the post carries fewer than four bytes. The copy avoids reading a word through
    // a pointer that may not be aligned.
    uint32_t error = 0;
    if (post->data && post->bytes >= sizeof(error))
        std::memcpy(&error, post->data, sizeof(error));
    // The request is closed and the wait dialog removed before the outcome is handled, so all
    // three branches below start from the same state.
    record->flags &= ~kCcFlagPlaying;
    FrameUnregisterMsg(record->frameId, FRAME_MSG_POST);
    CcDestroyChild(record, CHAR_CREATE_CHILD_NET_WAIT);
    if (error == GC_TRANS_ERROR_NONE) {
        // Rebuilt from the record on the stack. The pointer is valid only during the notification,
        // so the parent must copy what it wants to keep.
        GcCharacter character{};
        std::memcpy(character.key, record->created, sizeof(character.key));
        std::memcpy(character.name, record->name, sizeof(character.name));
        character.summaryBytes = record->summaryBytes;
        std::memcpy(character.summary, record->summary, sizeof(character.summary));
        character.value = record->createdExtra;
        FrameNotifyParent(record->frameId, CHAR_CREATE_NOTIFY_CREATED,
                          reinterpret_cast<uintptr_t>(&character), 0);
    } else if (error == GC_TRANS_ERROR_CANCELLED) {
        FrameNotifyParent(record->frameId, CHAR_CREATE_NOTIFY_LOGOUT, 0, 0);
    } else {
        CcDestroyChild(record, CHAR_CREATE_CHILD_PLAY_ERROR);
        UiErrorShowCode(record->frameId, CHAR_CREATE_CHILD_PLAY_ERROR, GC_NET_CHAR_PLAY, post->data,
                        post->bytes);
    }
}

// Routes what the children report. The step buttons only change the state in the context; the
// children are rebuilt when CR_MSG_STATE_CHANGED arrives.
void CcNotify(CcRecord* record, const FrameMsgNotify* notify) {
    CrContext* context = record->context;
    const uint32_t code = notify->childCode;
    const uint32_t id = notify->notifyId;
    switch (code) {
        // A click reported by the chapter, profession or sex step advances just like the Next
        // button.
        case CHAR_CREATE_CHILD_CHAPTER:
        case CHAR_CREATE_CHILD_PROFESSION:
        case CHAR_CREATE_CHILD_SEX:
        case CHAR_CREATE_CHILD_NEXT:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                CcClick();
                // The name step is the last one, so the state never runs past the tables indexed
                // by it.
                if (context->GetState() < CREATE_STATE_NAME)
                    context->SetState(context->GetState() + 1);
            }
            return;
        case CHAR_CREATE_CHILD_CANCEL:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                CcClick();
                // Set before the parent is notified, so a CHAR_CREATE_MSG_QUERY_CANCELLED sent
                // from its handler already sees it.
                record->flags |= kCcFlagCancelled;
                FrameNotifyParent(record->frameId, CHAR_CREATE_NOTIFY_LEAVE, 0, 0);
            }
            return;
        case CHAR_CREATE_CHILD_CREATE:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                // The name is fixed here and not in CcCreate, so a retry sends the same name
                // again.
                CcReadName(record, record->name);
                CcCreate(record);
            }
            return;
        case CHAR_CREATE_CHILD_PREV:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                CcClick();
                if (context->GetState() > CREATE_STATE_CHAPTER)
                    context->SetState(context->GetState() - 1);
            }
            return;
        case CHAR_CREATE_CHILD_CREATE_ERROR:
            // Id 8 repeats the request with the stored name, while id 7 returns to the form with
            // its controls enabled.
            if (id == 8)
                CcCreate(record);
            else if (id == 7)
                CcEnable(record, true);
            return;
        case CHAR_CREATE_CHILD_PLAY_ERROR:
            // Either answer ends in the logout notification; the form is not enabled again.
            if (id == 7 || id == 8)
                FrameNotifyParent(record->frameId, CHAR_CREATE_NOTIFY_LOGOUT, 0, 0);
            return;
        default:
            return;
    }
}

// Messages the frame subscribes to for its whole life; FRAME_MSG_POST is added only while a play
// request runs.
constexpr uint32_t kCcRegistered[] = {
    CR_MSG_STATE_CHANGED,
    CR_MSG_READY_CHANGED,
    FRAME_MSG_FRAME,
    FRAME_MSG_GAMEPAD_MODE,
    FRAME_MSG_GAME + 0x30,
    kCcMsgProfession,
    kCcMsgCreateFailed,
    kCcMsgCreated,
    kCcMsgItemAdded,
    kCcMsgItemRemoved,
    kCcMsgItemChangedA,
    kCcMsgItemChangedB,
    CHAR_CREATE_MSG_QUERY_CANCELLED,
    CHAR_CREATE_MSG_QUERY_PLAYING,
};

// Reads word n of a message payload and treats a missing payload as zeros. The payload must hold
// at least n + 1 words.
uint32_t CcWord(uintptr_t p1, uint32_t n) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    return words ? words[n] : 0;
}

}  // namespace

// Only the pointer is kept, so a host passed in must outlive its use here.
void CharCreateSetHost(const CharCreateHost* host) {
    s_ccHost = host ? host : &kCcGameHost;
}

// Merges a new slot into the stored order, where old[i] belongs to the i-th sorted name. With
// names Ann and Cid, old bytes 2, 1, the new name Bob and slot 4, p is 1 and the result is 2, 5,
// 1. Returns the number of bytes written, at most max.
uint32_t CharCreateInsertOrder(const uint8_t* old, uint32_t oldBytes,
                               const char16_t* const* sortedNames, uint32_t count,
                               const char16_t* name, uint32_t createSlot, uint8_t* out,
                               uint32_t max) {
    uint32_t p = 0;
    // Names equal to the new one stay ahead of it.
    while (p < count && StrCmp(sortedNames[p], name) <= 0)
        ++p;
    uint32_t n = 0;
    // The old list may be shorter than the names; the new entry then follows directly after what
    // there is.
    for (uint32_t i = 0; i < p && i < oldBytes && n < max; ++i)
        out[n++] = old[i];
    // Stored one higher than the slot, because a zero byte ends the list.
    if (n < max)
        out[n++] = uint8_t(createSlot + 1);
    // Old entries beyond the number of names are dropped.
    for (uint32_t i = p; i < count && i < oldBytes && n < max; ++i)
        out[n++] = old[i];
    return n;
}

// The creation frame's procedure. The record lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, and
// the other messages are handed to the helpers above or to the default procedure.
uint32_t CharCreateFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CcRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!record, "!*hdr.param");
            record = static_cast<CcRecord*>(MemAlloc(sizeof(CcRecord), 0, __FILE__, __LINE__));
            std::memset(record, 0, sizeof(*record));
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            record->frameId = hdr->frameId;
            const uintptr_t createParam = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            // The parameter points to two words: the first switches PvP, the second is a frame id
            // given to the context. Without it both count as zero.
            const auto* param = reinterpret_cast<const uintptr_t*>(createParam);
            record->context = new CrContext();
            record->context->Init(param ? FrameId(param[1]) : 0);
            record->context->SetPvp(param && param[0]);
            // Created ahead of its first state. CcBuildChildren then finds the doll by its code
            // and hides it unless the state is 3, 4 or 5.
            FrameCreate(hdr->frameId, 0, CHAR_CREATE_CHILD_DOLL, CrAppearanceDollProc,
                        reinterpret_cast<uintptr_t>(record->context), u"Doll");
            CcBuildChildren(record, record->context->GetState());
            for (uint32_t msg : kCcRegistered)
                FrameRegisterMsg(hdr->frameId, msg);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                // The context is released together with its record, and the param word is cleared
                // so that later messages do not find a dangling pointer.
                ASSERT_TEXT(record->context, "m_context");
                delete record->context;
                MemFree(record);
                *hdr->param = 0;
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY:
            if (record)
                CcNotify(record, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_POST:
            if (record)
                CcPlayResult(record, reinterpret_cast<const FrameMsgPost*>(p1));
            return 0;
        case FRAME_MSG_FRAME:
            if (record)
                record->context->Tick();
            return FrameDefProc(hdr, p1, p2);
        case CR_MSG_STATE_CHANGED:
            CcBuildChildren(record, record->context->GetState());
            LogMsg(LOG_DEBUG, "Character creation: state %u", record->context->GetState());
            return 0;
        case CR_MSG_READY_CHANGED:
            // Before the name step has been shown there is no Create button; CcCreateProc reads
            // the readiness itself when the button is made.
            if (const FrameId create = FrameGetChild(hdr->frameId, CHAR_CREATE_CHILD_CREATE))
                FrameEnable(create, record->context->IsReady());
            return 0;
        case kCcMsgProfession:
            // Only the controlled character counts. The test for zero keeps an empty message from
            // matching when no character is controlled.
            if (CcWord(p1, 0) && CcWord(p1, 0) == CharCliAgentGetControlled())
                record->context->ProfessionFromServer(CcWord(p1, 1));
            return 0;
        case kCcMsgCreateFailed:
            CcCreateFailed(record, CcWord(p1, 0));
            return 0;
        case kCcMsgCreated:
            CcCreated(record, reinterpret_cast<const MissionUiCharacterCreated*>(p1));
            return 0;
        case kCcMsgItemAdded:
            record->context->ItemAdded(CcWord(p1, 0));
            return 0;
        case kCcMsgItemRemoved:
            record->context->ItemRemoved(CcWord(p1, 0));
            return 0;
        case kCcMsgItemChangedA:
        case kCcMsgItemChangedB:
            // A changed item is taken out and added again under the same id, so the context picks
            // it up afresh; the removal has to come first.
            record->context->ItemRemoved(CcWord(p1, 0));
            record->context->ItemAdded(CcWord(p1, 0));
            return 0;
        case CHAR_CREATE_MSG_QUERY_CANCELLED:
            // The answer is written through p1. This flag is bit 0, so the masked value is already
            // 0 or 1, while the playing flag below is 2 and needs converting.
            if (auto* out = reinterpret_cast<uint32_t*>(p1))
                *out = record->flags & kCcFlagCancelled;
            return 0;
        case CHAR_CREATE_MSG_QUERY_PLAYING:
            if (auto* out = reinterpret_cast<uint32_t*>(p1))
                *out = (record->flags & kCcFlagPlaying) ? 1 : 0;
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
