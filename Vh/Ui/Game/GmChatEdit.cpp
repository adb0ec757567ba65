// The chat window's edit lines: the message line and the whisper name line,
// the keys they pass to the window, the check and colour of the line, the
// sent line, the local and link commands, whispers and inserted text. See
// GmChat.h.
#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmChatInt.h"
#include "Vh/Ui/UiRoot.h"

namespace {

// Runs the message and name lines of the chat window, from key press to sent line. An edit line
// knows nothing of the chat record: GmChatEditProc asks its parent by notification, and
// GmChatOnEditNotify answers for keys, colour, changes and destruction. The lines share the
// record's raw, checked, marks and validation fields, which GmChatValidateLine refreshes. Text set
// by code sends no change notice, so code that sets the message line must run that check itself.
// Enter sends only while validation is zero, and a line is tried as a local command, then as a
// link command, before it goes to the server.
constexpr uint32_t GM_CHAT_EDIT_TIP_STYLES = FRAME_STYLE_POPUP | FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t GM_CHAT_EDIT_CHAR_FLAGS = FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_ANY_MODIFIERS;

// A missing line counts as empty, so results of GmChatChild can be passed unchecked.
bool GmChatEditLineEmpty(FrameId line) {
    return !line || !CtlEditGetTextLength(line);
}

// Focus that has already moved to another frame is left alone.
void GmChatEditDropFocus(FrameId line) {
    if (line && FrameGetKeyFocus() == line)
        FrameSetKeyFocus(0);
}

// Only the input state closes; a window in the open state stays open after a send or Esc.
void GmChatEditCloseInput(GmChat* chat) {
    if (chat->m_state == CHAT_STATE_INPUT)
        GmChatSetState(chat, CHAT_STATE_CLOSED, chat->m_tab);
}

// Null means the history has nothing to offer, and the typed text then stays. Otherwise the caret
// goes behind the recalled text.
void GmChatEditRecall(GmChat* chat, FrameId line, const char16_t* text) {
    if (!text)
        return;
    CtlEditSetText(line, text);
    const uint32_t end = CtlEditGetTextLength(line);
    CtlEditSetSelection(line, end, end);
    GmChatValidateLine(chat, chat->m_tab);
}

// A tab hot key with Shift in an empty line: the tab, and the key's
// character is dropped.
bool GmChatEditHotKey(GmChat* chat, FrameId line, const FrameMsgKey& key) {
    const uint32_t tab = GmChatKeyToTab(key.key);
    // The empty-line test lets the same shifted characters be typed as text once the line has
    // content.
    if (tab == CHAT_TABS || !(key.modifiers & FRAME_MOD_SHIFT) || !GmChatEditLineEmpty(line))
        return false;
    GmChatSelectTabByKey(chat, tab);
    // Registered on the window's frame, so the character that follows this key goes there and not
    // into the line.
    FrameRegisterCharInput(chat->frameId, GM_CHAT_EDIT_CHAR_FLAGS);
    return true;
}

// The result travels back to GmChatEditProc: 1 swallows the key, 0 lets the edit's default
// handling see it too.
uint32_t GmChatEditOnMessageKey(GmChat* chat, FrameId line, const FrameMsgKey& key) {
    switch (key.key) {
        case OS_KEY_ENTER:
        case OS_KEY_PAD_ENTER:
            // A line that failed its check is neither sent nor cleared, so the player can correct
            // it.
            if (chat->validation)
                return 0;
            // The send must come first, because it reads the text from the line that the shared
            // Esc path below empties.
            GmChatSendLine(chat);
            [[fallthrough]];
        case OS_KEY_ESC:
            CtlEditSetText(line, u"");
            GmChatValidateLine(chat, chat->m_tab);
            ChatEditHistoryResetCursor();
            GmChatEditDropFocus(line);
            GmChatEditCloseInput(chat);
            return 0;
        case OS_KEY_TAB: {
            const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME);
            // Without a shown name line, Tab moves nothing but is still swallowed.
            if (name && FrameIsShown(name))
                GmChatFocusLine(name);
            return 1;
        }
        case OS_KEY_UP:
            GmChatEditRecall(chat, line, ChatEditHistoryOlder());
            return 1;
        case OS_KEY_DOWN:
            GmChatEditRecall(chat, line, ChatEditHistoryNewer());
            return 1;
        default:
            GmChatEditHotKey(chat, line, key);
            return 0;
    }
}

uint32_t GmChatEditOnNameKey(GmChat* chat, FrameId line, const FrameMsgKey& key) {
    switch (key.key) {
        case OS_KEY_ENTER:
        case OS_KEY_PAD_ENTER:
            // With a name typed, Enter moves on to the message line; with none it leaves the input
            // as Esc does.
            if (!GmChatEditLineEmpty(line)) {
                GmChatFocusLine(GmChatChild(chat, GM_CHAT_CHILD_MESSAGE));
                return 0;
            }
            [[fallthrough]];
        case OS_KEY_ESC:
            GmChatEditDropFocus(line);
            GmChatEditCloseInput(chat);
            return 0;
        case OS_KEY_TAB:
            GmChatFocusLine(GmChatChild(chat, GM_CHAT_CHILD_MESSAGE));
            return 1;
        default:
            GmChatEditHotKey(chat, line, key);
            return 0;
    }
}

void GmChatEditBroadcast(uint32_t msgId) {
    FrameBroadcastMsg(msgId, 0, 0);
}

// Puts the tip diagonally off the line, towards the middle of the screen, in the line's own
// coordinates. On a 1000 x 800 screen, a 300 x 20 line centred at (200, 700) with a 400 x 50 tip
// gets the offset (300, -50): x starts at the line's far edge, y one tip height before its origin.
void GmChatEditPlaceTip(FrameId line, FrameId tip) {
    float screen[2] = {0, 0};
    FrameGetScreenExtent(screen);
    float frame[4] = {0, 0, 0, 0};
    FrameGetRects(line, frame, nullptr, nullptr);
    const float width = frame[2] - frame[0], height = frame[3] - frame[1];
    float centre[2] = {width / 2, height / 2};
    // The centre is local to the line until here; the comparison with half the screen needs it
    // mapped.
    FrameMapPoint(line, centre, 0);
    float size[2] = {0, 0};
    FrameCalcNaturalSize(tip, size);
    const float offset[2] = {centre[0] < screen[0] / 2 ? width : -size[0],
                             centre[1] < screen[1] / 2 ? height : -size[1]};
    FrameSetRect(tip, offset, size);
}

}  // namespace

bool GmChatSendText(const char16_t* line, uint32_t target) {
    // The line travels as the literal of the plain text string.
    return CommCliSend(
        TextEncodeFormat(CHAT_EDIT_COMPLETION_TEXT_ID, {TextStr(TEXT_PARAM_STR1, line)}), target);
}

void GmChatFocusLine(FrameId line) {
    if (line && FrameIsShown(line))
        FrameSetKeyFocus(line);
}

void GmChatReadLine(FrameId line, char16_t* text, uint32_t chars) {
    // Terminated up front so that a missing line reads as an empty string; chars must be at least
    // 1.
    text[0] = 0;
    if (line)
        CtlEditGetText(line, text, chars);
}

// The limit depends on the tab and the name's length, since a whisper's name shares the composed
// line with the message. Run it again when either changes.
void GmChatSetLineMax(GmChat* chat) {
    const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (!message)
        return;
    const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME);
    const uint32_t max = GmChatMessageMax(chat->m_tab, name ? CtlEditGetTextLength(name) : 0);
    // The edit's maximum counts the terminator.
    FrameSendMsg(message, CTL_EDIT_MSG_SET_MAX_CHARS, max + 1, 0);
}

// Rereads the message line and brings the character marks, the validation flags and the error tip
// up to date with it. The marks are sent on each run, the tip only when the flags change.
void GmChatValidateLine(GmChat* chat, uint32_t tab) {
    if (tab >= CHAT_TABS)
        return;
    const FrameId line = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (!line)
        return;
    // Scripts are restricted only on a tab that checks them and outside mixed territories.
    const bool allowAll =
        !GmChatTabChecksScripts(tab, MissionCliIsObserver()) || MissionCliIsMixedTerritory();
    GmChatReadLine(line, chat->raw, GM_CHAT_LINE_CHARS + 2);
    bool marked = false;
    const uint32_t flags = GmChatCheck(chat->raw, GcApiGetTerritory(), allowAll, chat->checked,
                                       chat->marks, GM_CHAT_LINE_CHARS + 2, &marked);
    // GmChatCheck leaves marks untouched when it reports none, so a count of 0 keeps marks of an
    // earlier text from being applied.
    const CtlEditCharClasses classes{marked ? StrLen(chat->raw) : 0, chat->marks};
    FrameSendMsg(line, CTL_EDIT_MSG_SET_CHAR_CLASSES, reinterpret_cast<uintptr_t>(&classes), 0);
    if (flags == chat->validation)
        return;
    chat->validation = flags;
    FrameSendMsg(line, GM_CHAT_EDIT_MSG_SET_TIP, GmChatTipText(flags), 0);
}

void GmChatOnNameChanged(GmChat* chat) {
    // The new limit is set before the message is checked again.
    GmChatSetLineMax(chat);
    GmChatValidateLine(chat, chat->m_tab);
}

// Sends or runs the line as it stands. The caller must have tested the validation flags, as they
// are not looked at here.
void GmChatSendLine(GmChat* chat) {
    char16_t name[GM_CHAT_NAME_MAX + 2];
    GmChatReadLine(GmChatChild(chat, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_MAX + 2);
    GmChatReadLine(GmChatChild(chat, GM_CHAT_CHILD_MESSAGE), chat->raw, GM_CHAT_LINE_CHARS + 2);
    // Must precede GmChatCompose, which asserts on a tab without a designator.
    if (chat->m_tab >= CHAT_TABS)
        return;
    char16_t composed[GM_CHAT_LINE_CHARS + 1];
    GmChatCompose(chat->m_tab, chat->raw, name, composed);
    // Both tests are needed. Blanks alone leave no content behind the designator, but an empty
    // whisper to "Bob" still composes to a designator and "Bob,", which counts as content, so raw
    // is tested as well.
    if (!chat->raw[0] || !GmChatHasContent(composed))
        return;
    // History keeps the raw text, without designator or name, and commands are recorded too.
    ChatEditHistoryAdd(chat->raw);
    if (!GmChatRunLocalCommand(chat, chat->raw) && !GmChatRunLinkCommand(chat, chat->raw)) {
        // Only a line starting with "/" carries a target, and only while a manual target exists;
        // otherwise 0 is sent.
        const uint32_t target =
            chat->raw[0] == u'/' && AvSelectGetManualTarget() ? AvSelectGetTarget() : 0;
        // The tab is stored with the first line that goes to the server while sent is clear;
        // commands handled locally do not count.
        if (!chat->sent) {
            PrefSetValue(PREF_VALUE_CHAT_TAB, chat->m_tab);
            chat->sent = 1;
        }
        GmChatSendText(composed, target);
    }
    // Reached by commands as well as sent lines: the first one entered in an outpost retires the
    // hint, both in the preferences and on the line.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && PrefGetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT)) {
        PrefSetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT, 0);
        if (const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE))
            FrameSendMsg(message, CTL_EDIT_MSG_SET_HINT, 0, 0);
    }
}

// False means "not handled": the caller goes on to the link commands and then the server, which is
// also the way for players who are not game masters.
bool GmChatRunLocalCommand(GmChat* /*chat*/, const char16_t* raw) {
    if (!MissionCliIsGameMaster())
        return false;
    const char16_t* argument = nullptr;
    switch (GmChatParseLocalCommand(raw, &argument)) {
        case GM_CHAT_LOCAL_DUMP:
            ChatLogDump();
            return true;
        case GM_CHAT_LOCAL_EXAMINE:
            // Needs a manual target and no argument; anything else passes on as an ordinary line.
            if (!AvSelectGetManualTarget() || *argument)
                return false;
            GmChatEditBroadcast(GM_UI_EXAMINE_TARGET);
            return true;
        case GM_CHAT_LOCAL_TOGGLE_EXAMINE:
            GmChatEditBroadcast(GM_UI_EXAMINE_TOGGLE);
            return true;
        default:
            return false;
    }
}

bool GmChatRunLinkCommand(GmChat* chat, const char16_t* raw) {
    const char16_t* argument = nullptr;
    switch (GmChatParseLinkCommand(raw, &argument)) {
        case GM_CHAT_LINK_WIKI: {
            char url[GM_CHAT_URL_CHARS];
            // Emptied first, so that a lookup that writes nothing launches nothing. The command
            // still counts as handled.
            url[0] = 0;
            if (*argument)
                UrlGetSearch(argument, GM_CHAT_URL_CHARS, url);
            else
                UrlGet(GM_CHAT_URL_WIKI, GM_CHAT_URL_CHARS, url);
            if (url[0])
                UiLaunchUrl(url);
            return true;
        }
        case GM_CHAT_LINK_REPORT: {
            char16_t name[GM_CHAT_NAME_MAX + 2];
            GmChatReadLine(GmChatChild(chat, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_MAX + 2);
            // Only the bare command on the whisper tab with a name filled in is handled here;
            // otherwise the line goes to the server.
            if (*argument || chat->m_tab != CHAT_TAB_WHISPER || !name[0])
                return false;
            // The report and its name live on this stack frame, so receivers may use the pointers
            // only during the broadcast.
            const GmChatReport report{0, name};
            FrameBroadcastMsg(GM_UI_REPORT_PLAYER, reinterpret_cast<uintptr_t>(&report), 0);
            return true;
        }
        case GM_CHAT_LINK_HELP:
            GmChatEditBroadcast(GM_UI_HELP_OPEN);
            return true;
        default:
            return false;
    }
}

// Opens the whisper tab with an empty message. The name is the given one, else what the name line
// already holds, else the last whispered name; with none of these the name line gets the focus
// instead of the message line.
bool GmChatStartWhisper(GmChat* chat, const char16_t* name) {
    if (!GmChatIsPageEnabled(chat, CHAT_TAB_WHISPER))
        return false;
    // Set before the focus call, because GmChatFocusLine ignores a line that is not shown. A
    // closed window goes to input, any other keeps its state.
    GmChatSetState(chat, chat->m_state == CHAT_STATE_CLOSED ? CHAT_STATE_INPUT : chat->m_state,
                   CHAT_TAB_WHISPER);
    const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    const FrameId nameLine = GmChatChild(chat, GM_CHAT_CHILD_NAME);
    if (message)
        CtlEditSetText(message, u"");
    FrameId focus = message;
    if (name && *name) {
        char16_t cut[GM_CHAT_NAME_MAX + 1];
        // The size counts the terminator, so the name is cut to 20 characters.
        ChatCopyName(cut, name, GM_CHAT_NAME_MAX + 1);
        if (nameLine)
            CtlEditSetText(nameLine, cut);
    } else if (GmChatEditLineEmpty(nameLine)) {
        if (const char16_t* last = ChatEditGetLastWhisperName(); last && nameLine)
            CtlEditSetText(nameLine, last);
        else
            focus = nameLine;
    }
    // Lines set here send no change notice.
    GmChatOnNameChanged(chat);
    GmChatFocusLine(focus);
    return focus != 0;
}

// Appends text to the message line, opening a closed window first. The text goes in whole or not
// at all.
void GmChatInsertText(GmChat* chat, const char16_t* text) {
    if (chat->m_state == CHAT_STATE_CLOSED)
        GmChatSetState(chat, CHAT_STATE_OPEN, chat->m_tab);
    const FrameId line = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (!line)
        return;
    const uint32_t length = CtlEditGetTextLength(line);
    const uint32_t added = StrLen(text);
    // With 100 characters in the line, 20 more fit; 21 make 121, and the player gets a notice
    // instead.
    if (length + added > GM_CHAT_INSERT_MAX) {
        CommCliShowCodedText(GM_CHAT_NOTICE_CHANNEL, TextEncodeId(GM_CHAT_TEXT_INSERT_TOO_LONG));
        return;
    }
    GmChatReadLine(line, chat->raw, GM_CHAT_LINE_CHARS + 2);
    // Copying starts on the old terminator. The limit above keeps the sum to 120, so the text and
    // its terminator fit the 124 characters of raw.
    StrCopy(chat->raw + length, text, GM_CHAT_LINE_CHARS + 2 - length);
    CtlEditSetText(line, chat->raw);
    CtlEditSetSelection(line, length + added, length + added);
    GmChatSetLineMax(chat);
    GmChatValidateLine(chat, chat->m_tab);
}

// True means the notification came from one of the two edit lines, whether or not it needed work.
// Only the key case writes result.
bool GmChatOnEditNotify(GmChat* chat, const FrameMsgNotify& notify, uint32_t* result) {
    const bool message = notify.childCode == GM_CHAT_CHILD_MESSAGE;
    if (!message && notify.childCode != GM_CHAT_CHILD_NAME)
        return false;
    const FrameId line = notify.childFrameId;
    switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROY: {
            // The line can still be read here; its unsent text and focus are handed on so that
            // they outlive the frame.
            char16_t text[GM_CHAT_LINE_CHARS + 2];
            GmChatReadLine(line, text, GM_CHAT_LINE_CHARS + 2);
            const uint32_t hadFocus = FrameGetKeyFocus() == line ? 1 : 0;
            if (message)
                ChatEditSetFragmentMessage(text, hadFocus);
            else
                ChatEditSetFragmentWhisperName(text, hadFocus);
            return true;
        }
        case CTL_EDIT_NOTIFY_CHANGED:
            if (message)
                GmChatValidateLine(chat, chat->m_tab);
            else
                GmChatOnNameChanged(chat);
            return true;
        case GM_CHAT_EDIT_NOTIFY_COLOR:
            // For the name line, or before a tab is set, the colour stays 0, which makes
            // GmChatEditProc leave the drawing to the edit.
            if (message && notify.notifyParam && chat->m_tab < CHAT_TABS) {
                GmChatReadLine(line, chat->raw, GM_CHAT_LINE_CHARS + 2);
                *reinterpret_cast<uint32_t*>(notify.notifyParam) =
                    GmChatLineColor(chat->m_tab, chat->validation, chat->raw);
            }
            return true;
        case GM_CHAT_EDIT_NOTIFY_KEY:
            if (const auto* key = reinterpret_cast<const FrameMsgKey*>(notify.notifyData))
                *result = message ? GmChatEditOnMessageKey(chat, line, *key)
                                  : GmChatEditOnNameKey(chat, line, *key);
            return true;
        default:
            return true;
    }
}

uint32_t GmChatEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId line = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
            // The window sees the key first; a key it took goes no further.
            if (FrameNotifyParent(line, GM_CHAT_EDIT_NOTIFY_KEY, p1, 0) || !FrameIsValid(line))
                return 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (const FrameId tip = FrameGetChild(line, GM_CHAT_CHILD_ERROR_TIP))
                GmChatEditPlaceTip(line, tip);
            break;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            uint32_t color = 0;
            FrameNotifyParent(line, GM_CHAT_EDIT_NOTIFY_COLOR, 0,
                              reinterpret_cast<uintptr_t>(&color));
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            // Without a colour the edit draws its own text through FrameDefProc.
            if (!color || !text || !FrameIsValid(line))
                break;
            // Text is added only while its layer is being rebuilt. The message is answered either
            // way, so the edit does not draw the text a second time.
            if (FrameContentIsRebuilding(line, CTL_EDIT_LAYER_TEXT))
                FrameContentAddText(line, text->text, text->textLength, text->rect,
                                    text->layoutFlags, -1, text->textFlags, color, nullptr, nullptr,
                                    CTL_EDIT_LAYER_TEXT);
            return 0;
        }
        case GM_CHAT_EDIT_MSG_REDRAW:
            FrameContentClear(line);
            return 0;
        // Keeps at most one tip per line under a fixed child code: created on first need, given
        // new text while it exists, destroyed by GM_CHAT_TEXT_NO_TIP.
        case GM_CHAT_EDIT_MSG_SET_TIP: {
            FrameId tip = FrameGetChild(line, GM_CHAT_CHILD_ERROR_TIP);
            if (uint32_t(p1) == GM_CHAT_TEXT_NO_TIP) {
                if (tip)
                    FrameDestroy(tip);
                return 0;
            }
            if (!tip)
                tip = FrameCreate(line, GM_CHAT_EDIT_TIP_STYLES, GM_CHAT_CHILD_ERROR_TIP,
                                  GmChatErrorTipProc, 0, nullptr);
            if (tip)
                CtlTextMlSetText(tip, TextEncodeId(uint32_t(p1)));
            // New text can change the tip's size, and the layout message is where it gets placed.
            FrameInvalidateLayout(line);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// A multi-line text whose width is held to GM_CHAT_ERROR_TIP_WIDTH, so longer messages wrap.
uint32_t GmChatErrorTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextMlProc;
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // The sender's message stays unchanged, but the copy shares its outSize, so the
                // base writes the size where the sender expects it.
                FrameMsgCalcSize capped = *calc;
                if (capped.availableWidth > GM_CHAT_ERROR_TIP_WIDTH)
                    capped.availableWidth = GM_CHAT_ERROR_TIP_WIDTH;
                const uint32_t result = FrameDefProc(hdr, reinterpret_cast<uintptr_t>(&capped), p2);
                // Capping the input alone does not bound the answer: 900 available is offered as
                // 400, and a reported width of 430 is still cut to 400.
                if (calc->outSize[0] > GM_CHAT_ERROR_TIP_WIDTH)
                    calc->outSize[0] = GM_CHAT_ERROR_TIP_WIDTH;
                return result;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
