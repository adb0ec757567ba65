// The status page: the message of the day (officers edit it) and the guild
// history, dated events with the newest at the top. See
// Vh/Ui/Game/Guild/Guild.h.
//
// The message panel is in editing mode exactly while its Cancel button is
// enabled; while editing, incoming messages never overwrite the typed text.
#include "Base/Os/OsTime.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/UiError.h"

namespace {

// Builds the guild status page: a message panel above an event list. GuildStatusProc creates both
// as child frames, and each runs as an instance class behind its own procedure. On creation a
// panel fills itself from the guild client's stored data and then registers for the game messages
// that report changes, so later updates arrive through OnOwnMessage. The message panel has no mode
// flag: the enabled state of its buttons is the state, written by SetButtons and read by Editing.
// Typed text leaves through EndEditing, which hands it to the guild client.
constexpr uint32_t GH_TEXT_TITLE = 577;
constexpr uint32_t GH_TEXT_EVENT = 31279;
constexpr uint32_t GH_TITLE_STYLE = 8;

constexpr uint32_t GH_FORM_SIZE[2] = {404, 360};
// A row is the child code, x, y, width, height, the edges it is anchored to, and the width and
// height again. The list ends at 28 + 324 = 352, which leaves the same 8 units below it as at the
// sides.
constexpr uint32_t GH_FORM_ROWS[2][8] = {
    {GUILD_HISTORY_TITLE, 8, 4, 388, 20, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 388,
     20},
    {GUILD_HISTORY_LIST, 8, 28, 388, 324,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 388, 324},
};
constexpr uint32_t GS_FORM_SIZE[2] = {404, 396};
// The history starts at 160 + 4 = 164 and ends at 164 + 232 = 396, the form's height. Only the
// history is anchored to both top and bottom; the message panel is anchored to the top alone.
constexpr uint32_t GS_FORM_ROWS[2][8] = {
    {GUILD_STATUS_MOTD, 0, 0, 404, 160, FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP, 404,
     160},
    {GUILD_STATUS_HISTORY, 0, 164, 404, 232,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 404, 232},
};

constexpr uint32_t GM_TEXT_TITLE = 580;
constexpr uint32_t GM_TEXT_EDIT = 18;
constexpr uint32_t GM_TEXT_SUBMIT = 23;
constexpr uint32_t GM_TEXT_CANCEL = 24;
constexpr uint32_t GM_TEXT_AUTHOR = 579;
constexpr uint32_t GM_TEXT_EDITING = 578;
constexpr uint32_t GM_OFFICER_RANK = 4;
constexpr uint32_t GM_FORM_SIZE[2] = {404, 160};
// The three buttons sit 4 apart and end at the right margin: 196 + 64 = 260, 264 + 64 = 328, 332 +
// 64 = 396 = 404 - 8. Their order on screen is edit, submit, cancel, whatever the order of the
// rows.
constexpr uint32_t GM_FORM_ROWS[6][8] = {
    {GUILD_MOTD_TITLE, 8, 4, 200, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 200, 20},
    {GUILD_MOTD_AUTHOR, 8, 132, 180, 20, FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 180, 20},
    {GUILD_MOTD_EDIT, 8, 28, 388, 100,
     FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM, 388, 100},
    {GUILD_MOTD_BTN_EDIT, 196, 132, 64, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 64, 24},
    {GUILD_MOTD_BTN_CANCEL, 332, 132, 64, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 64, 24},
    {GUILD_MOTD_BTN_SUBMIT, 264, 132, 64, 24, FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM, 64, 24},
};

// Asks the guild client on each call, so a rank change takes effect at the next check without any
// state kept here.
bool GmOfficer() {
    return GuildCliGetPlayerRank() >= GM_OFFICER_RANK;
}

// The message panel. All changes of mode go through StartEditing, EndEditing or UpdateButtons,
// which set the buttons; code that enables or disables Cancel elsewhere would change what Editing
// reports.
class CGuildMotd : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        if (const FrameId title =
                FrameCreate(m_frameId, 0x80000, GUILD_MOTD_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetText(title, TextEncodeId(GM_TEXT_TITLE));
            FrameSetTextStyle(title, GH_TITLE_STYLE);
        }
        const uint32_t buttons[3][2] = {{GUILD_MOTD_BTN_EDIT, GM_TEXT_EDIT},
                                        {GUILD_MOTD_BTN_SUBMIT, GM_TEXT_SUBMIT},
                                        {GUILD_MOTD_BTN_CANCEL, GM_TEXT_CANCEL}};
        const char16_t* names[3] = {u"BtnEdit", u"BtnSubmit", u"BtnCancel"};
        for (uint32_t i = 0; i < 3; ++i)
            if (const FrameId button =
                    FrameCreate(m_frameId, 0x40000, buttons[i][0], UiCtlBtnProc, 0, names[i]))
                CtlBtnSetText(button, TextEncodeId(buttons[i][1]));
        // The limit is one less than GUILD_ANNOUNCEMENT_CHARS because EndEditing reads the text
        // into a buffer of that size, which also has to hold the terminator.
        if (const FrameId edit =
                FrameCreate(m_frameId, 0x2E0000, GUILD_MOTD_EDIT, GmCtlEditProc, 0, u"EditMessage"))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, GUILD_ANNOUNCEMENT_CHARS - 1, 0);
        FrameCreate(m_frameId, 0xC8000, GUILD_MOTD_AUTHOR, CtlTextProc, 0, u"TxtAuthor");
        FrameRegisterForm(m_frameId, u"GuildMotd", GM_FORM_SIZE, 6, GM_FORM_ROWS);
        // Needs the children made above: it disables Cancel, so that Editing is false from the
        // start, and shows the stored message and author.
        EndEditing(false);
        for (const uint32_t n : {GUILD_UI_ANNOUNCEMENT, GUILD_UI_RANK})
            FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Enter and Escape stand for the Submit and Cancel buttons. Press ignores a disabled
        // button, so both keys do nothing while the field is only being read.
        if (notify->childCode == GUILD_MOTD_EDIT) {
            if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER)
                Press(GUILD_MOTD_BTN_SUBMIT);
            else if (notify->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                Press(GUILD_MOTD_BTN_CANCEL);
            // The edit field's notifications end here, so their ids are not compared with the
            // button's clicked id below.
            return;
        }
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        switch (notify->childCode) {
            case GUILD_MOTD_BTN_EDIT:
                StartEditing();
                break;
            case GUILD_MOTD_BTN_CANCEL:
                EndEditing(false);
                break;
            case GUILD_MOTD_BTN_SUBMIT:
                EndEditing(true);
                break;
            default:
                break;
        }
    }

    // Takes the game messages registered in OnFrameCreate. Without an instance behind the header's
    // param, or for any other message, it returns false and leaves the message unhandled.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        auto* motd = Ptr<CGuildMotd>(*hdr);
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_ANNOUNCEMENT:
                // A message that arrives during editing is dropped here. Nothing is lost by that,
                // since Cancel reads the stored message from the guild client again.
                if (const auto* message = reinterpret_cast<const GuildUiAnnouncement*>(p1);
                    message && !motd->Editing()) {
                    motd->Show(message->text, message->author);
                }
                break;
            case GUILD_UI_RANK:
                // A player who loses the rank while editing is taken out of it first. This has to
                // come before UpdateButtons, which disables Cancel for a non-officer; Press would
                // then skip it and the stored message would not come back.
                if (!GmOfficer() && motd->Editing())
                    motd->Press(GUILD_MOTD_BTN_CANCEL);
                motd->UpdateButtons();
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    bool Editing() const {
        const FrameId cancel = Child(GUILD_MOTD_BTN_CANCEL);
        return cancel && FrameIsEnabled(cancel);
    }
    // Presses the button on the user's behalf, but only if it exists and is enabled, so a key can
    // do no more than a click could.
    void Press(uint32_t code) {
        if (const FrameId button = Child(code); button && FrameIsEnabled(button))
            CtlBtnPress(button);
    }
    // Sets the buttons for the given mode and thereby records the mode, because Editing looks at
    // Cancel. For anyone below officer rank all three are hidden and disabled, whatever the
    // argument says.
    void SetButtons(bool editing) {
        const bool officer = GmOfficer();
        for (const uint32_t code :
             {GUILD_MOTD_BTN_EDIT, GUILD_MOTD_BTN_SUBMIT, GUILD_MOTD_BTN_CANCEL})
            if (const FrameId button = Child(code)) {
                FrameShow(button, officer);
                // For an officer, editing = true gives Edit (true != true) disabled and Submit and
                // Cancel (false != true) enabled; editing = false gives the reverse.
                FrameEnable(button, officer && (code == GUILD_MOTD_BTN_EDIT) != editing);
            }
    }
    // Applies a new rank without leaving the current mode. Editing is read before SetButtons
    // changes the button it depends on.
    void UpdateButtons() {
        SetButtons(Editing() && GmOfficer());
    }
    // A null or empty author clears the line instead of formatting a label with no name in it.
    void SetAuthor(const char16_t* author) {
        if (const FrameId line = Child(GUILD_MOTD_AUTHOR))
            CtlTextSetText(
                line, author && author[0]
                          ? TextEncodeFormat(GM_TEXT_AUTHOR, {TextStr(TEXT_PARAM_STR1, author)})
                          : u"");
    }
    // A null text keeps what the field holds, which is how a submitted message stays visible; an
    // empty string clears it. Read-only state and key focus follow the editing argument together.
    void SetEdit(const char16_t* text, bool editing) {
        const FrameId edit = Child(GUILD_MOTD_EDIT);
        if (!edit)
            return;
        if (text)
            CtlEditSetText(edit, text);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, editing ? 0 : 1, 0);
        FrameSetKeyFocus(editing ? edit : 0);
    }
    // Always leaves the field read-only, so callers must be out of editing mode or about to leave
    // it.
    void Show(const char16_t* text, const char16_t* author) {
        SetEdit(text ? text : u"", false);
        SetAuthor(author);
    }
    // Starts from the message stored in the client, not from what the field shows, and replaces
    // the author line with the editing notice until Show or SetAuthor writes it again.
    void StartEditing() {
        SetButtons(true);
        SetEdit(GuildCliGetAnnouncement(), true);
        if (const FrameId line = Child(GUILD_MOTD_AUTHOR))
            CtlTextSetText(line, TextEncodeId(GM_TEXT_EDITING));
    }
    // Cancel restores the stored message; submit sends the typed one (a
    // refusal is not reported here: the request carries no transaction id,
    // and the typed text stays until the server's next message).
    void EndEditing(bool submit) {
        // Leaves editing mode before anything is sent, so an announcement that arrives from here
        // on is shown and not dropped by OnOwnMessage.
        SetButtons(false);
        if (!submit) {
            Show(GuildCliGetAnnouncement(), GuildCliGetAnnouncementAuthor());
            return;
        }
        // Zeroed so that a missing edit field gives an empty message and not undefined characters.
        char16_t text[GUILD_ANNOUNCEMENT_CHARS] = {};
        if (const FrameId edit = Child(GUILD_MOTD_EDIT))
            CtlEditGetText(edit, text, GUILD_ANNOUNCEMENT_CHARS);
        GuildCliSetAnnouncement(text, 0);
        SetEdit(nullptr, false);
        // Shows the player as author at once, without waiting for the server. An empty message has
        // no author, so the line is cleared.
        SetAuthor(text[0] ? GuildCliGetPlayerName() : nullptr);
    }
};

// A list item that is a plain text control: it names CtlTextProc as its base class at class
// creation and forwards everything else to it. The coded line given to CtlFrameListAddItem is thus
// the text control's create parameter.
uint32_t GuildHistoryEventProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
        return 0;
    }
    return CtlTextProc(hdr, p1, p2);
}

class CGuildHistory : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        if (const FrameId title =
                FrameCreate(m_frameId, 0x80000, GUILD_HISTORY_TITLE, CtlTextProc, 0, u"TxtTitle")) {
            CtlTextSetText(title, TextEncodeId(GH_TEXT_TITLE));
            FrameSetTextStyle(title, GH_TITLE_STYLE);
        }
        const CtlViewChild page{0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, 0x20000, GUILD_HISTORY_LIST, UiCtlViewProc,
                    reinterpret_cast<uintptr_t>(&page), u"ListEvents");
        FrameRegisterForm(m_frameId, u"GuildHistory", GH_FORM_SIZE, 2, GH_FORM_ROWS);
        // The client's events are walked until it returns null. Add puts each one on top, so
        // events 0, 1, 2 end up shown as 2, 1, 0.
        for (uint32_t index = 0; const GuildEvent* event = GuildCliGetEvent(index); ++index)
            Add(*event);
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + GUILD_UI_EVENT);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != FRAME_MSG_GAME + GUILD_UI_EVENT || !hdr->param || !*hdr->param)
            return false;
        *result = 0;
        if (const auto* event = reinterpret_cast<const GuildEvent*>(p1))
            Ptr<CGuildHistory>(*hdr)->Add(*event);
        return true;
    }

private:
    // Builds one line from date and text and puts it at the top of the list. It serves both the
    // initial fill and new events; without the view or its page the event is skipped.
    void Add(const GuildEvent& event) {
        const FrameId view = FrameGetChild(m_frameId, GUILD_HISTORY_LIST);
        const FrameId list = view ? CtlViewGetPage(view) : 0;
        if (!list)
            return;
        // The server's text is shown coded when it is a well-formed coded
        // string, else as it stands.
        TextBuffer text;
        if (TextValidateCoded(event.text, GUILD_EVENT_TEXT_CHARS))
            TextConcatBuf(&text, event.text);
        else
            TextEncodeFormatBuf(&text, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, event.text)});
        TextBuffer date;
        TextConcatBuf(&date, ConstTimeFormatDate(OsTimeFromDayMinute(event.value)));
        TextBuffer line;
        // Both parameters are inserted as coded strings, the date first and the text second. That
        // is why plain text had to be wrapped as a literal above.
        TextEncodeFormatBuf(&line, GH_TEXT_EVENT,
                            {TextCoded(TEXT_PARAM_CODED1, date.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, text.Ptr())});
        const FrameId item = CtlFrameListAddItem(list, 0, 0, GuildHistoryEventProc,
                                                 reinterpret_cast<uintptr_t>(line.Ptr()));
        // The new item is moved to position 0, ahead of the items already there.
        if (item)
            FrameReorder(item, 0, 0);
    }
};

}  // namespace

uint32_t GuildHistoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildHistory>(hdr, p1, p2);
}

uint32_t GuildMotdProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildMotd>(hdr, p1, p2);
}

// Only creation is handled here; the page has no instance of its own. The children must exist
// before the form that places them is registered, and the default procedure still sees the create
// message afterwards.
uint32_t GuildStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    if (const FrameId motd =
            FrameCreate(hdr->frameId, 0, GUILD_STATUS_MOTD, GuildMotdProc, 0, u"Motd"))
        FramePushClass(motd, UiCtlBackgroundProc, 0);
    if (const FrameId history =
            FrameCreate(hdr->frameId, 0, GUILD_STATUS_HISTORY, GuildHistoryProc, 0, u"History"))
        FramePushClass(history, UiCtlBackgroundProc, 0);
    FrameRegisterForm(hdr->frameId, u"GuildStatus", GS_FORM_SIZE, 2, GS_FORM_ROWS);
    return FrameDefProc(hdr, p1, p2);
}
