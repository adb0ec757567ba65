// The chat window: its children, tabs, filter strip and states. See GmChat.h.
#include "Vh/Ui/Game/GmChat.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmChatInt.h"
#include "Vh/Ui/Game/GmChatLog.h"
#include "Vh/Ui/Game/GmChatPage.h"

namespace {

// Runs the chat window around one GmChat record. GmChatProc allocates the record and GmChatCreate
// builds the children, restores unfinished lines and applies the stored state and tab. From then
// on keys, button clicks, tab selections and window messages lead to GmChatSetState, which shows
// or hides children, swaps the form and the window class, and stores the choice in the
// preferences. GmChatRebuildTabs replaces the tab control when guild membership or a channel's
// hide flag changes, then brings the window back in line with m_state and m_tab. The filter strip
// works apart from this and writes the channel flags itself.
constexpr const char16_t* GM_CHAT_FORM = u"GmChat";
constexpr const char16_t* GM_CHAT_FORM_MESSAGE = u"GmChat-MessageOnly";
constexpr const char16_t* GM_CHAT_FORM_WHISPER = u"GmChat-NameAndMessage";

constexpr uint32_t GM_CHAT_MESSAGE_STYLES =
    CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_KEEP_SELECTION;
// A player's name: letters and single blanks between words.
constexpr uint32_t GM_CHAT_NAME_STYLES = CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_KEEP_SELECTION |
                                         CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD;
constexpr uint32_t GM_CHAT_BUTTON_STYLES = 0x20000;

// The filter strip: channel, label, label while observing.
struct GmChatFilterRow {
    uint32_t channel;
    uint32_t label;
    uint32_t observerLabel;
};
// The row index is the check box's child code, and the notification handler uses it to get back to
// the channel. Only the row of channel 11 has a different label for an observer.
constexpr GmChatFilterRow GM_CHAT_FILTERS[CHAT_TABS] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};
constexpr uint32_t GM_CHAT_FILTER_STYLES = CTLBTN_STYLE_CHECK;

// GmChatCreate registers the window for these, and GmChatOnUiMessage handles them.
constexpr uint32_t GM_CHAT_UI_MESSAGES[] = {
    FRAME_MSG_GAME + CHAT_EDIT_UI_COMPLETION_SET,
    GM_UI_GUILD_JOINED,
    GM_UI_GUILD_NONE,
    PREF_MSG_FLAG,
    GM_UI_CHAT_INSERT,
};

// The tabs' pages are empty: the log below them shows the lines.
uint32_t GmChatTabPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

GmChat* GmChatOf(const FrameMsgHdr* hdr) {
    return reinterpret_cast<GmChat*>(*hdr->param);
}

// Two places depend on this: GmChatCreate opens a closed chat, and GmChatSetState picks the
// first-use hint for the message line.
bool GmChatInOutpostWithHint() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST && PrefGetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT);
}

FrameId GmChatTabs(const GmChat* chat) {
    return GmChatChild(chat, GM_CHAT_CHILD_TABS);
}

// The tab control answers through the pointer in p2; without a control, or without an answer, page
// stays 0 and the page counts as missing.
bool GmChatPageExists(const GmChat* chat, uint32_t tab) {
    const FrameId tabs = GmChatTabs(chat);
    FrameId page = 0;
    if (tabs)
        FrameSendMsg(tabs, CTL_PAGE_MSG_GET_PAGE_FRAME, tab, reinterpret_cast<uintptr_t>(&page));
    return page != 0;
}

// An empty text leaves the line untouched and gives it no focus, even if it had the focus before.
// Otherwise the caret goes behind the text: after restoring "hello" the selection is 5, 5.
void GmChatRestoreLine(FrameId line, const TArray<char16_t>& text, uint32_t hadFocus) {
    if (!line || !text.Count() || !text[0])
        return;
    CtlEditSetText(line, text.Ptr());
    if (hadFocus) {
        const uint32_t end = CtlEditGetTextLength(line);
        CtlEditSetSelection(line, end, end);
        FrameSetKeyFocus(line);
    }
}

void GmChatCreateChildren(GmChat* chat) {
    const FrameId window = chat->frameId;
    FrameCreate(window, GM_CHAT_BUTTON_STYLES, GM_CHAT_CHILD_BUTTON, GmChatBtnProc, 0,
                u"BtnStateSwitch");
    // GmChatEditProc is layered over the edit control here and over the name line below, so both
    // lines share the chat's own handling.
    if (const FrameId message = FrameCreate(window, GM_CHAT_MESSAGE_STYLES, GM_CHAT_CHILD_MESSAGE,
                                            UiCtlEditProc, 0, u"EditMessage"))
        FramePushClass(message, GmChatEditProc, 0);
    if (const FrameId name = FrameCreate(window, GM_CHAT_NAME_STYLES, GM_CHAT_CHILD_NAME,
                                         UiCtlEditAutoCompleteProc, 0, u"EditName")) {
        FramePushClass(name, GmChatEditProc, 0);
        FrameSendMsg(name, CTL_EDIT_MSG_SET_MAX_CHARS, GM_CHAT_NAME_MAX + 1, 0);
        FrameSendMsg(name, CTL_EDIT_MSG_SET_HINT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GM_CHAT_TEXT_HINT_NAME)), 0);
    }
    FrameCreate(window, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
    // Created hidden; the first GmChatSetState shows it.
    if (const FrameId log =
            FrameCreate(window, FRAME_STYLE_HIDDEN, GM_CHAT_CHILD_LOG, GmChatLogProc, 0, u"Log"))
        FrameSetLayer(log, -1);
    FrameApplyForm(window, GM_CHAT_FORM);
}

// The order matters: the lines are filled first because the choice of tab looks at the name line,
// and the tabs are built next because GmChatChooseTab asks which pages are enabled. Only then can
// the state be set.
void GmChatCreate(GmChat* chat) {
    GmChatCreateChildren(chat);
    const FrameId window = chat->frameId;

    TArray<char16_t> text;
    uint32_t hadFocus = 0;
    ChatEditGetFragmentMessage(&text, &hadFocus);
    GmChatRestoreLine(GmChatChild(chat, GM_CHAT_CHILD_MESSAGE), text, hadFocus);
    // Both variables are reused for the name line, so what the message left in them is cleared
    // first.
    text.SetCount(0);
    hadFocus = 0;
    ChatEditGetFragmentWhisperName(&text, &hadFocus);
    const FrameId nameLine = GmChatChild(chat, GM_CHAT_CHILD_NAME);
    // An unfinished name wins over the last name whispered to, and that last name is filled in
    // without taking the focus.
    if (text.Count() && text[0])
        GmChatRestoreLine(nameLine, text, hadFocus);
    else if (const char16_t* last = ChatEditGetLastWhisperName(); last && nameLine)
        CtlEditSetText(nameLine, last);

    GmChatRebuildTabs(chat);

    FramePushClass(window, UiCtlBackgroundProc, UI_CTL_BACKGROUND_3);
    // An empty slot above the background class. GmChatSetState fills it with the closed or the
    // open procedure; being above, the closed one can stop a draw before it reaches the
    // background.
    chat->swapClass = FramePushClass(window, nullptr, 0);

    // Both values come from the preference file: out of range is "none".
    const uint32_t savedState = PrefGetValue(PREF_VALUE_CHAT_STATE);
    uint32_t state = savedState < CHAT_STATE_UNSET ? savedState : CHAT_STATE_CLOSED;
    uint32_t tab = PrefGetValue(PREF_VALUE_CHAT_TAB);
    if (tab >= CHAT_TABS)
        tab = CHAT_TABS;
    // The whisper tab comes back only if the name line holds a name; otherwise tab 0 is asked for.
    if (tab == CHAT_TAB_WHISPER && (!nameLine || !CtlEditGetTextLength(nameLine)))
        tab = 0;
    // Turns "none" or a disabled tab into the first enabled one, so the state below gets a tab it
    // can show.
    tab = GmChatChooseTab(chat, tab);
    // The hint is shown in the message line, which a closed chat hides, so the chat starts with
    // its input line instead.
    if (state == CHAT_STATE_CLOSED && GmChatInOutpostWithHint())
        state = CHAT_STATE_INPUT;
    // m_state and m_tab still hold their unset values here, so this call cannot stop at the early
    // return and sets up the whole window.
    GmChatSetState(chat, state, tab);

    if (nameLine) {
        text.SetCount(0);
        ChatEditGetCompletionSet(&text);
        CtlEditAutoCompleteSetWords(nameLine, text.Ptr(), text.Count());
    }

    for (const GmChatTabRow& row : GM_CHAT_TAB_TABLE)
        FrameRegisterKey(window, row.hotKey, FRAME_KEY_SHIFT);
    FrameRegisterKey(window, GM_CHAT_KEY_SLASH, FRAME_KEY_ANY_MODIFIERS);
    for (const uint32_t msg : GM_CHAT_UI_MESSAGES)
        FrameRegisterMsg(window, msg);
}

void GmChatOnKey(GmChat* chat, const FrameMsgKey& key) {
    // CHAT_TABS is the answer for a key that selects no tab.
    const uint32_t tab = GmChatKeyToTab(key.key);
    if (tab != CHAT_TABS) {
        // The framework types no character of a key that went elsewhere.
        GmChatSelectTabByKey(chat, tab);
        return;
    }
    if (key.key != GM_CHAT_KEY_SLASH)
        return;
    // The slash key opens the input line of a closed chat and leaves an open one in its state.
    GmChatSetState(chat, chat->m_state == CHAT_STATE_CLOSED ? CHAT_STATE_INPUT : chat->m_state,
                   chat->m_tab);
    if (const FrameId line = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE)) {
        CtlEditSetText(line, u"/");
        // The caret goes behind the slash, so the command's letters follow it.
        CtlEditSetSelection(line, 1, 1);
        GmChatValidateLine(chat, chat->m_tab);
        GmChatFocusLine(line);
    }
}

void GmChatOnNotify(GmChat* chat, const FrameMsgNotify& notify, uint32_t* result) {
    // The edit lines' notifications are tried first; the switch below sees only what that call did
    // not take.
    if (GmChatOnEditNotify(chat, notify, result))
        return;
    switch (notify.childCode) {
        case GM_CHAT_CHILD_BUTTON:
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                return;
            // The button toggles between closed and fully open. From the input state it closes the
            // chat and does not expand it.
            switch (chat->m_state) {
                case CHAT_STATE_OPEN:
                case CHAT_STATE_INPUT:
                    GmChatSetState(chat, CHAT_STATE_CLOSED, chat->m_tab);
                    return;
                case CHAT_STATE_CLOSED:
                    GmChatSetState(chat, CHAT_STATE_OPEN, chat->m_tab);
                    return;
                default:
                    ASSERT_TEXT(false, "No valid case for switch variable 'm_state'");
                    return;
            }
        case GM_CHAT_CHILD_LOG:
            // The log reports a name, whose text is in notifyData, and this starts a whisper to
            // that name.
            if (notify.notifyId == GM_CHAT_LOG_NOTIFY_NAME)
                GmChatStartWhisper(chat, reinterpret_cast<const char16_t*>(notify.notifyData));
            return;
        case GM_CHAT_CHILD_TABS: {
            if (notify.notifyId != CTL_PAGE_NOTIFY_SELECTED)
                return;
            // Page codes are tab indices, so the selected page can be used directly as the tab.
            const uint32_t page = uint32_t(notify.notifyData);
            ASSERT_TEXT(page < CHAT_TABS, "pageCode < CHAT_TABS");
            GmChatSetState(chat, chat->m_state, page);
            const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME);
            // A whisper needs a name before a message, so an empty name line gets the focus first.
            if (page == CHAT_TAB_WHISPER && name && !CtlEditGetTextLength(name))
                GmChatFocusLine(name);
            else
                GmChatFocusLine(GmChatChild(chat, GM_CHAT_CHILD_MESSAGE));
            return;
        }
        default:
            return;
    }
}

void GmChatOnUiMessage(GmChat* chat, uint32_t msgId, uintptr_t p1) {
    switch (msgId) {
        case FRAME_MSG_GAME + CHAT_EDIT_UI_COMPLETION_SET:
            if (const auto* set = reinterpret_cast<const ChatEditUiCompletionSet*>(p1))
                if (const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME))
                    CtlEditAutoCompleteSetWords(name, set->set, set->chars);
            return;
        case GM_UI_GUILD_JOINED:
        case GM_UI_GUILD_NONE:
            // Membership decides whether a tab that needs a guild is enabled, so the flag is
            // updated before the tabs are rebuilt from it.
            chat->inGuild = msgId == GM_UI_GUILD_JOINED ? 1 : 0;
            GmChatRebuildTabs(chat);
            return;
        case PREF_MSG_FLAG: {
            const auto* flag = reinterpret_cast<const PrefMsgValue*>(p1);
            if (!flag)
                return;
            switch (flag->pref) {
                case PREF_FLAG_CHAT_HIDE_0:
                case PREF_FLAG_CHAT_HIDE_9:
                case PREF_FLAG_CHAT_HIDE_3:
                case PREF_FLAG_CHAT_HIDE_11:
                case PREF_FLAG_CHAT_HIDE_12:
                    GmChatRebuildTabs(chat);
                    return;
                default:
                    return;
            }
        }
        case GM_UI_CHAT_INSERT:
            if (p1)
                GmChatInsertText(chat, reinterpret_cast<const char16_t*>(p1));
            return;
        default:
            return;
    }
}

}  // namespace

FrameId GmChatChild(const GmChat* chat, uint32_t code) {
    return FrameGetChild(chat->frameId, code);
}

// A missing page counts as disabled, so callers can pass a tab without testing for its page first.
bool GmChatIsPageEnabled(GmChat* chat, uint32_t tab) {
    const FrameId tabs = GmChatTabs(chat);
    if (!tabs || !GmChatPageExists(chat, tab))
        return false;
    uint32_t enabled = 0;
    FrameSendMsg(tabs, CTL_PAGE_MSG_IS_PAGE_ENABLED, tab, reinterpret_cast<uintptr_t>(&enabled));
    return enabled != 0;
}

// Works in two phases: the switch picks visibility, class, form and hint, and the rest applies
// them. The open state shows the filter strip, the lines and the tabs; the input state leaves out
// the strip; the closed state hides all three. An invalid state returns before anything has
// changed.
void GmChatSetState(GmChat* chat, uint32_t state, uint32_t tab) {
    // Repeated requests cost nothing, but they also refresh nothing. A caller that has replaced a
    // child must bring it up to date itself, as GmChatRebuildTabs does.
    if (state == chat->m_state && tab == chat->m_tab)
        return;
    bool showFilters = false, showLines = false;
    FrameProcFn swapProc = GmChatClosedClassProc;
    const char16_t* form = u"";
    uint32_t hint = 0;
    switch (state) {
        case CHAT_STATE_OPEN:
        case CHAT_STATE_INPUT:
            ASSERT_TEXT(tab < CHAT_TABS, "No valid case for switch variable 'tab'");
            showFilters = state == CHAT_STATE_OPEN;
            // The input state shares the closed class, so its lines stand without the window's
            // background and the window's own area takes no mouse hits.
            swapProc = state == CHAT_STATE_OPEN ? GmChatOpenClassProc : GmChatClosedClassProc;
            showLines = true;
            if (tab == CHAT_TAB_WHISPER) {
                form = GM_CHAT_FORM_WHISPER;
                hint = GM_CHAT_TEXT_HINT_WHISPER;
            } else {
                form = GM_CHAT_FORM_MESSAGE;
                hint = GmChatInOutpostWithHint() ? GM_CHAT_TEXT_HINT_FIRST_USE : 0;
            }
            break;
        case CHAT_STATE_CLOSED:
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'state'");
            return;
    }
    const FrameId window = chat->frameId;
    const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    const FrameId log = GmChatChild(chat, GM_CHAT_CHILD_LOG);
    FrameShowOptional(GmChatChild(chat, GM_CHAT_CHILD_FILTERS), showFilters);
    FrameShowOptional(message, showLines);
    FrameShowOptional(GmChatChild(chat, GM_CHAT_CHILD_NAME), showLines && tab == CHAT_TAB_WHISPER);
    FrameShowOptional(GmChatTabs(chat), showLines);
    // The log stays visible in all three states; the two messages below tell it whether the chat
    // is fully open.
    FrameShowOptional(log, true);
    if (log) {
        FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, state == CHAT_STATE_OPEN, 0);
        FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_TOUCH, state == CHAT_STATE_OPEN, 0);
    }
    FrameApplyForm(window, form);
    if (chat->swapClass)
        FrameSetClass(window, chat->swapClass, swapProc, 0);
    // The swapped class draws differently, and the closed one draws nothing, so what was drawn
    // before has to go.
    FrameContentClear(window);
    FrameInvalidateLayout(window);

    if (const FrameId button = GmChatChild(chat, GM_CHAT_CHILD_BUTTON))
        FrameSendMsg(button, GM_CHAT_BTN_MSG_SET_STATE, state, 0);
    if (const FrameId tabs = GmChatTabs(chat))
        FrameSendMsg(tabs, GM_CHAT_PAGE_MSG_SET_STATE, state, 0);
    if (message) {
        FrameSendMsg(message, CTL_EDIT_MSG_SET_HINT,
                     reinterpret_cast<uintptr_t>(hint ? TextEncodeId(hint) : nullptr), 0);
        FrameSendMsg(message, GM_CHAT_EDIT_MSG_REDRAW, 0, 0);
    }
    // Keeps the old values, because m_tab is overwritten before the comparisons that decide on the
    // selection and the stored preferences.
    const uint32_t oldState = chat->m_state, oldTab = chat->m_tab;
    // The line's maximum and check follow the new tab.
    chat->m_tab = tab;
    GmChatSetLineMax(chat);
    GmChatValidateLine(chat, tab);
    // m_tab already holds the new tab here, so a selection notification raised by this send asks
    // for the current state and tab and stops at the first test of this function.
    if (tab != oldTab)
        if (const FrameId tabs = GmChatTabs(chat))
            FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, tab, 0);
    if (state != CHAT_STATE_UNSET && state != oldState)
        PrefSetValue(PREF_VALUE_CHAT_STATE, state);
    // The first choice after creation is stored by the first sent line.
    if (oldTab != CHAT_TABS && tab != oldTab)
        PrefSetValue(PREF_VALUE_CHAT_TAB, tab);
    // Written last, so code called above that reads m_state still sees the old state.
    chat->m_state = state;
}

// Keeps the wanted tab if its page is enabled, otherwise takes the lowest enabled one: with 0
// disabled and 1 enabled, a request for a disabled 3 gives 1. CHAT_TABS may be passed for "no
// wish". At least one page must be enabled.
uint32_t GmChatChooseTab(GmChat* chat, uint32_t tab) {
    if (tab < CHAT_TABS && GmChatIsPageEnabled(chat, tab))
        return tab;
    uint32_t chosen = 0;
    while (chosen < CHAT_TABS && !GmChatIsPageEnabled(chat, chosen))
        ++chosen;
    ASSERT_TEXT(chosen != CHAT_TABS, "chosenTab != CHAT_TABS");
    return chosen;
}

// Labels and disabled pages are set while the control is filled, so a change means destroying it
// and building a new one. The selected page and the visibility are read from the old control first
// and carried over.
void GmChatRebuildTabs(GmChat* chat) {
    const FrameId window = chat->frameId;
    uint32_t page = CHAT_TABS;
    bool shown = true;
    if (const FrameId old = GmChatTabs(chat)) {
        // Starts out of range, so a control that reports no current page leads to CHAT_TABS,
        // meaning nothing to reselect.
        uint32_t current = uint32_t(-1);
        FrameSendMsg(old, CTL_PAGE_MSG_GET_CURRENT, 0, reinterpret_cast<uintptr_t>(&current));
        page = current < CHAT_TABS ? current : CHAT_TABS;
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    const FrameId tabs = FrameCreate(window, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
    if (!tabs)
        return;
    FrameSetLayer(tabs, -1);
    // The new control did not exist when the form was last applied, so the form is applied again.
    FrameApplyForm(window, GM_CHAT_FORM);
    const bool observing = MissionCliIsObserver();
    for (const GmChatTabRow& row : GM_CHAT_TAB_TABLE) {
        const uint32_t label = observing ? row.observerLabel : row.label;
        const CtlPageItem item{reinterpret_cast<uintptr_t>(TextEncodeId(label)), 0, row.page,
                               GmChatTabPageProc, 0};
        FrameSendMsg(tabs, CTL_PAGE_MSG_ADD_PAGE, reinterpret_cast<uintptr_t>(&item), 0);
        // A page that is not available is still added and then disabled, so the page codes stay
        // equal to the tab indices.
        if (((row.disableFlags & GM_CHAT_TAB_OFF_OBSERVING) && observing) ||
            ((row.disableFlags & GM_CHAT_TAB_OFF_NO_GUILD) && !chat->inGuild))
            FrameSendMsg(tabs, CTL_PAGE_MSG_DISABLE_PAGE, row.page, 0);
    }
    if (page < CHAT_TABS && GmChatIsPageEnabled(chat, page))
        FrameSendMsg(tabs, CTL_PAGE_MSG_SELECT, page, 0);
    FrameShow(tabs, shown);
    // During GmChatCreate the state is still unset, and the tabs are left for its own call to
    // GmChatSetState.
    if (chat->m_state != CHAT_STATE_UNSET) {
        // The rebuild may have disabled the current tab. If the player leaves the guild while on a
        // tab that needs one, the first enabled tab is taken and GmChatSetState switches the form,
        // the line and the selection to it.
        const uint32_t tab = GmChatChooseTab(chat, chat->m_tab);
        const uint32_t state = chat->m_state;
        // An unchanged state and tab send nothing: the new page control
        // still needs the state its art shows.
        if (tab == chat->m_tab)
            FrameSendMsg(tabs, GM_CHAT_PAGE_MSG_SET_STATE, state, 0);
        GmChatSetState(chat, state, tab);
    }
}

void GmChatSelectTabByKey(GmChat* chat, uint32_t tab) {
    if (!GmChatIsPageEnabled(chat, tab))
        return;
    // Whisper has its own start, which gets no name here; the other tabs go straight to the
    // message line.
    if (tab == CHAT_TAB_WHISPER) {
        GmChatStartWhisper(chat, nullptr);
        return;
    }
    GmChatSetState(chat, chat->m_state == CHAT_STATE_CLOSED ? CHAT_STATE_INPUT : chat->m_state,
                   tab);
    if (const FrameId line = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE)) {
        // The key starts a fresh message: text already in the line is dropped.
        CtlEditSetText(line, u"");
        GmChatValidateLine(chat, tab);
        GmChatFocusLine(line);
    }
}

// The callout key may be bound to several keys of the system; index is the cursor of the
// enumeration, and one held key is enough. For an observer the answer is no, whatever is held.
bool GmChatIsCalloutModifierDown() {
    if (MissionCliIsObserver())
        return false;
    uint32_t index = 0, osKey = 0;
    while (FrameEnumOsKey(GM_CHAT_KEY_CALLOUT, &index, &osKey))
        if (EventIsKeyDown(osKey))
            return true;
    return false;
}

// The window's class in the closed and input states. It draws nothing and reports no hit, so the
// window's own area does not catch the mouse.
uint32_t GmChatClosedClassProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            return 0;
        case FRAME_MSG_HIT_TEST_CLIENT:
        case FRAME_MSG_HIT_TEST:
            if (const auto* test = reinterpret_cast<const FrameMsgHitTest*>(p1);
                test && test->result)
                *test->result = 0;
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// The class of the open state. It passes everything on, so the background is drawn and the window
// takes hits again.
uint32_t GmChatOpenClassProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmChatFiltersProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const bool observing = MissionCliIsObserver();
            for (uint32_t code = CHAT_TABS; code-- > 0;) {
                const GmChatFilterRow& row = GM_CHAT_FILTERS[code];
                const uint32_t label = observing ? row.observerLabel : row.label;
                const FrameId box =
                    FrameCreate(hdr->frameId, GM_CHAT_FILTER_STYLES, code, UiCtlBtnProc,
                                reinterpret_cast<uintptr_t>(TextEncodeId(label)), nullptr);
                // The preference says hidden while the box says shown, so the value is inverted
                // here and again when a click is stored.
                if (box)
                    FrameSendMsg(box, CTLBTN_MSG_SET_CHECKED,
                                 ChatLogIsChannelHidden(row.channel) ? 0 : 1, 0);
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1)) {
                // The boxes share the width evenly: with six of them, a client width of 600 gives
                // 100 each, and box 2 starts at 200.
                const float width = layout->clientWidth / float(CHAT_TABS);
                const float size[2] = {width, layout->clientHeight};
                for (uint32_t code = 0; code < CHAT_TABS; ++code)
                    if (const FrameId box = FrameGetChild(hdr->frameId, code)) {
                        const float offset[2] = {width * float(code), 0};
                        FrameSetRect(box, offset, size);
                    }
            }
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only a change of the check mark from one of the strip's boxes is handled; other
            // notifications go to the base class.
            if (!notify || notify->childCode >= CHAT_TABS ||
                (notify->notifyId != CTLBTN_NOTIFY_CHECKED &&
                 notify->notifyId != CTLBTN_NOTIFY_UNCHECKED))
                break;
            const uint32_t flag = ChatLogGetChannelPref(GM_CHAT_FILTERS[notify->childCode].channel);
            ASSERT_TEXT(flag != CHAT_PREF_NONE, "PREF_FLAGS != prefFilterFlag");
            PrefSetFlag(flag, notify->notifyId == CTLBTN_NOTIFY_CHECKED ? 0 : 1);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    GmChat* chat = GmChatOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CHAR:
            // The first character received ends the registration and is dropped, so the window
            // takes one character per registration.
            FrameUnregisterCharInput(hdr->frameId);
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!chat, "!obj");
            // The memory is zeroed, and the fields whose start value is not zero are set before
            // GmChatCreate reads them. The param is stored before that call too, because messages
            // that come back here while children are being created need the record.
            chat =
                static_cast<GmChat*>(MemAlloc(sizeof(GmChat), MEM_FLAG_ZERO, __FILE__, __LINE__));
            chat->frameId = hdr->frameId;
            chat->m_state = CHAT_STATE_UNSET;
            chat->m_tab = CHAT_TABS;
            // Membership is assumed until GM_UI_GUILD_NONE arrives, so tabs that need a guild are
            // not disabled for lack of one at creation.
            chat->inGuild = 1;
            *hdr->param = reinterpret_cast<uintptr_t>(chat);
            GmChatCreate(chat);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            MemFree(chat);
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_KEY_DOWN:
            if (chat && p1)
                GmChatOnKey(chat, *reinterpret_cast<const FrameMsgKey*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY: {
            uint32_t result = 0;
            if (chat && p1)
                GmChatOnNotify(chat, *reinterpret_cast<const FrameMsgNotify*>(p1), &result);
            return result;
        }
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                // The window claims whatever room it is offered.
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
            }
            return 0;
        default:
            break;
    }
    // The window's own messages need its record (gone while it is destroyed).
    if (!chat)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case GM_CHAT_MSG_CLOSE:
            GmChatSetState(chat, CHAT_STATE_CLOSED, chat->m_tab);
            return 0;
        case GM_CHAT_MSG_FOCUS: {
            const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME);
            const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
            // An empty name line that is visible comes first, then the message line. In a closed
            // chat both are hidden and the focus stays where it is.
            if (name && FrameIsShown(name) && !CtlEditGetTextLength(name))
                GmChatFocusLine(name);
            else if (message && FrameIsShown(message))
                GmChatFocusLine(message);
            return 0;
        }
        case GM_CHAT_MSG_IS_CLOSED: {
            // The answer is given twice, through p2 when the sender passes a pointer and as the
            // result.
            const uint32_t closed = chat->m_state == CHAT_STATE_CLOSED ? 1 : 0;
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = closed;
            return closed;
        }
        case GM_CHAT_MSG_OPEN:
        case GM_CHAT_MSG_OPEN_INPUT:
            // Both requests act only on a closed chat, so an open request does not expand a chat
            // that is in the input state.
            if (chat->m_state == CHAT_STATE_CLOSED)
                GmChatSetState(chat,
                               hdr->msgId == GM_CHAT_MSG_OPEN ? CHAT_STATE_OPEN : CHAT_STATE_INPUT,
                               chat->m_tab);
            return 0;
        case GM_CHAT_MSG_WHISPER:
            GmChatStartWhisper(chat, reinterpret_cast<const char16_t*>(p1));
            return 0;
        default:
            // Messages from FRAME_MSG_GAME upwards end here, handled or not; lower ones go on to
            // the base class.
            if (hdr->msgId >= FRAME_MSG_GAME) {
                GmChatOnUiMessage(chat, hdr->msgId, p1);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
