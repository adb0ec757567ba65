// The faction page and its confirmation panel (see VnGuildFaction.h).
#include "Vh/Ui/Game/Vendor/VnGuildFaction.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>

namespace {

// Rows are indexed by the side, columns by the VN_GUILD_FACTION_WORD_ constants; side 1, word 3
// gives 1018. One column holds the statistic id passed to CharCliGetStat, while the other columns
// read in this code hold text ids, so a new column must be filled for both sides.
constexpr uint32_t VN_GF_SIDES[VN_GUILD_FACTION_SIDES][VN_GUILD_FACTION_WORDS] = {
    {1, 2, 3, 1012, 1011, 1013, 1014, 1015, 1016, 1017, 1021, 1020},
    {3, 4, 1, 1018, 31190, 31191, 31192, 31193, 31194, 31195, 1022, 1019},
};

constexpr uint32_t VN_GF_TEXT_DONATE = 1010;
constexpr uint32_t VN_GF_TEXT_CLOSE = 967;
constexpr uint32_t VN_GF_TEXT_HINT = 1009;
// Stands beside the sides 0 and 1 in results of CharCliCompareStat3To1; being outside their range
// it can't be mistaken for a side, and it rules out neither of them.
constexpr uint32_t VN_GF_ALLEGIANCE_NONE = 4;
constexpr uint32_t VN_GF_TEXT_STYLES = 0x300;
constexpr uint32_t VN_GF_HEADLINE_STYLES = 0x8300;
constexpr uint32_t VN_GF_BTN_STYLES = 0x40300;
constexpr uint32_t VN_GF_HEADLINE_TEXT_STYLE = 3;
constexpr uint32_t VN_GF_INSTRUCTIONS_TEXT_STYLE = 8;
constexpr uint32_t VN_GF_PANEL_CLASS_FLAGS = 4;
// Without the edit's name-case bits (0xC000): they would recase what is
// typed, and the entry must equal the name exactly as it is written.
constexpr uint32_t VN_GF_EDIT_STYLES = 0x922300;
// Mirrors the panel's match state, so the page can decide on the button without asking the panel
// each time.
constexpr uint32_t VN_GF_FLAG_CAN_EXECUTE = 0x1;
// Set from the moment a donation is sent until its done or failed answer arrives; meanwhile the
// panel and the donate button are disabled.
constexpr uint32_t VN_GF_FLAG_TRANSACTION_ISSUED = 0x2;
// The two statistics whose change refreshes the page; OnUi ignores changes of other ones.
constexpr uint32_t VN_GF_STAT_SIDE0 = 1;
constexpr uint32_t VN_GF_STAT_SIDE1 = 3;
// Game events reach a frame as message ids shifted by FRAME_MSG_GAME, so the shifted values are
// what gets registered and compared below.
constexpr uint32_t VN_GF_UI_STAT = FRAME_MSG_GAME + CHAR_UI_STAT;
constexpr uint32_t VN_GF_UI_JOINED = FRAME_MSG_GAME + GUILD_UI_JOINED;
constexpr uint32_t VN_GF_UI_LEFT = FRAME_MSG_GAME + GUILD_UI_LEFT;
constexpr uint32_t VN_GF_UI_FACTION = FRAME_MSG_GAME + GUILD_UI_FACTION;
constexpr float VN_GF_BUTTON_WIDTH = 120.0f;
constexpr float VN_GF_BUTTON_HEIGHT = 24.0f;
constexpr float VN_GF_EDIT_HEIGHT = 24.0f;

// One font height of text style 0, the gap between the page's rows.
float VnGfLine() {
    // The fallback keeps the rows apart even when the font reports no height.
    const float height = FrameGetDefaultFontHeight();
    return height > 0 ? height : 16.0f;
}

// Coordinates grow upward and the rectangle is given by its lower left corner. A missing frame is
// ignored, so callers may pass the result of a child lookup unchecked; negative sizes become 0.
void VnGfPlace(FrameId frame, float left, float bottom, float width, float height) {
    if (!frame)
        return;
    const float at[2] = {left, bottom};
    const float size[2] = {std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameSetRect(frame, at, size);
}

// A missing or hidden frame takes no height, so the stacks below close up around it.
float VnGfHeight(FrameId frame, float width, float height) {
    if (!frame || !FrameIsShown(frame))
        return 0;
    const float available[2] = {width, height};
    // Starts at zero so that a frame which writes no size counts as having no height.
    float size[2] = {0, 0};
    FrameCalcSize(frame, available, size);
    return size[1];
}

// Hidden rows are left out of the stacking, so a change of visibility moves the others and the
// containing frame must be laid out again. When the state is already right nothing is requested.
void VnGfShow(FrameId frame, bool show, FrameId relayout) {
    if (!frame || FrameIsShown(frame) == show)
        return;
    FrameShow(frame, show);
    FrameRequestLayout(relayout);
}

// Gives an empty string in place of null, since the result goes straight into TextStr parameters.
const char16_t* VnGfLeaderGuildName() {
    const char16_t* name = GuildCliGetName(GuildCliGetAllianceLeader());
    return name ? name : u"";
}

// ---------------------------------------------------------------------------
// The confirmation panel

class CVnGuildAdjustFactionConfirm : public CUiCtlInstance {
public:
    // Returns true with *result set to 0 for the two messages the page sends to the panel; for
    // others it returns false and leaves *result alone.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameEnable(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // Selects the table row for the panel's texts; it is the page's side, already range-checked
    // there before the panel is created.
    uint32_t m_side = 0;

private:
    // Looked up afresh on each call, and empty if the edit could not be created, so callers that
    // read its text or change its state test it first.
    FrameId Edit() const {
        return FrameGetChild(m_frameId, VN_GUILD_FACTION_CONFIRM_CHILD_EDIT);
    }
    // Stores whether the entry equals name; true when that changed.
    bool Compare(const char16_t* name) const;
    float Stack(float width, float top, bool place, bool measuring) const;
};

void CVnGuildAdjustFactionConfirm::OnFrameCreate(uintptr_t p1) {
    // The page passes the side number itself as the create parameter, so p1 points at the number,
    // unlike the page's own p1, which leads to a pointer to a record.
    m_side = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
    const FrameId self = m_frameId;
    if (const FrameId text =
            FrameCreate(self, VN_GF_TEXT_STYLES, VN_GUILD_FACTION_CONFIRM_CHILD_INSTRUCTIONS,
                        CtlTextMlProc, 0, nullptr)) {
        // Depends only on the side, so it is set once here. The name line below starts without
        // text, because the player's name is known only after decoding and arrives with SET_NAME.
        CtlTextMlSetText(text, TextEncodeId(VnGuildAdjustFactionWord(
                                   m_side, VN_GUILD_FACTION_WORD_INSTRUCTIONS)));
        FrameSetTextStyle(text, VN_GF_INSTRUCTIONS_TEXT_STYLE);
        FrameSetMouseFlags(text, 0, ~0u);
    }
    if (const FrameId line =
            FrameCreate(self, VN_GF_TEXT_STYLES, VN_GUILD_FACTION_CONFIRM_CHILD_NAME, CtlTextMlProc,
                        0, nullptr))
        FrameSetMouseFlags(line, 0, ~0u);
    if (const FrameId edit =
            FrameCreate(self, VN_GF_EDIT_STYLES, VN_GUILD_FACTION_CONFIRM_CHILD_EDIT, GmCtlEditProc,
                        0, nullptr)) {
        // The limit matches the buffer in Compare, which has one element more for the terminator.
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, VN_GUILD_FACTION_NAME_CHARS, 0);
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(VN_GF_TEXT_HINT)), 0);
    }
}

// The match state lives in the edit's user data as 0 or 1, with no copy in the panel. For the name
// "Anna", typing "Ann" leaves a stored 0 as it is and returns false; the final "a" stores 1 and
// returns true; a further letter stores 0 and returns true again.
bool CVnGuildAdjustFactionConfirm::Compare(const char16_t* name) const {
    const FrameId edit = Edit();
    if (!edit)
        return false;
    char16_t typed[VN_GUILD_FACTION_NAME_CHARS + 1] = {};
    CtlEditGetText(edit, typed, VN_GUILD_FACTION_NAME_CHARS + 1);
    // A null or empty name never matches; otherwise an empty entry would equal an empty name and
    // unlock the donation.
    const uintptr_t match =
        name && name[0] && StrCmp(typed, name, VN_GUILD_FACTION_NAME_CHARS) == 0 ? 1 : 0;
    // Reporting only changes spares the page a notification for each keystroke that leaves the
    // result as it was.
    if (FrameGetUserData(edit) == match)
        return false;
    FrameSetUserData(edit, match);
    return true;
}

// The panel does not keep the name. At each change of the entry it asks the page for it, compares,
// and reports the new state upward only if it flipped.
void CVnGuildAdjustFactionConfirm::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != VN_GUILD_FACTION_CONFIRM_CHILD_EDIT)
        return;
    if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        // The page writes its name pointer here during the notification. It stays null until the
        // name is decoded, and then no comparison is made; SET_NAME catches up later.
        const char16_t* name = nullptr;
        FrameNotifyParent(m_frameId, VN_GUILD_FACTION_NOTIFY_NAME, 0,
                          reinterpret_cast<uintptr_t>(&name));
        if (name && Compare(name))
            FrameNotifyParent(m_frameId, VN_GUILD_FACTION_NOTIFY_MATCH, FrameGetUserData(Edit()),
                              0);
    } else if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER && FrameGetUserData(Edit())) {
        // Enter is passed on only for a matching entry. The page still tests its button, because a
        // match alone does not mean a donation is possible at that moment.
        FrameNotifyParent(m_frameId, VN_GUILD_FACTION_NOTIFY_ENTER, 0, 0);
    }
}

// Passes the panel's state on to the edit, so the entry can't be changed while a donation awaits
// its answer.
void CVnGuildAdjustFactionConfirm::OnFrameEnable(uintptr_t p1) {
    if (const FrameId edit = Edit())
        FrameEnable(edit, p1 != 0);
}

// Walks down from top and returns the height used. With a line of 16, instructions of 40, a name
// line of 16 and the edit at 24, measuring gives 40+16+16+24+16 = 112. Placing in a panel of that
// height puts the edit's bottom at 112-40-16-16-16-24 = 0, exactly on the lower border, so both
// modes must be changed together.
float CVnGuildAdjustFactionConfirm::Stack(float width, float top, bool place,
                                          bool measuring) const {
    float y = top;
    // A height of 0 asks for the child's own measured height; the edit passes a fixed one.
    const auto row = [&](uint32_t code, float height) {
        const FrameId child = FrameGetChild(m_frameId, code);
        const float h = height > 0 ? height : VnGfHeight(child, width, top);
        if (place)
            VnGfPlace(child, 0, y - h, width, h);
        y -= h;
    };
    row(VN_GUILD_FACTION_CONFIRM_CHILD_INSTRUCTIONS, 0);
    y -= VnGfLine();
    row(VN_GUILD_FACTION_CONFIRM_CHILD_NAME, 0);
    // Measuring keeps the second gap below the edit instead of above it.
    if (!measuring)
        y -= VnGfLine();
    row(VN_GUILD_FACTION_CONFIRM_CHILD_EDIT, VN_GF_EDIT_HEIGHT);
    // The half line used when placing affects only the return value, which OnFrameLayout drops.
    y -= measuring ? VnGfLine() : VnGfLine() / 2;
    return top - y;
}

void CVnGuildAdjustFactionConfirm::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    // Without a real client area there is nothing to place; a later layout with a proper size does
    // the work.
    if (layout.clientWidth > 0 && layout.clientHeight > 0)
        Stack(layout.clientWidth, layout.clientHeight, true, false);
}

void CVnGuildAdjustFactionConfirm::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = calc->availableWidth;
    // The available height serves only as the limit for measuring the texts; as the starting point
    // it cancels out in top - y.
    calc->outSize[1] = Stack(calc->availableWidth, calc->availableHeight, false, true);
}

bool CVnGuildAdjustFactionConfirm::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                                uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_GUILD_FACTION_CONFIRM_MSG_GET_MATCH &&
        msg != VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME)
        return false;
    *result = 0;
    // Read only after the message id is known to be one of the panel's own.
    auto* panel = Ptr<CVnGuildAdjustFactionConfirm>(*hdr);
    const FrameId edit = panel->Edit();
    if (msg == VN_GUILD_FACTION_CONFIRM_MSG_GET_MATCH) {
        // p2 is the address of a uint32_t that receives 0 or 1, and it is filled before the send
        // returns.
        ASSERT_TEXT(p2, "canExecute");
        *reinterpret_cast<uint32_t*>(p2) = edit && FrameGetUserData(edit) ? 1 : 0;
        return true;
    }
    const auto* name = reinterpret_cast<const char16_t*>(p1);
    ASSERT_TEXT(name, "playerName");
    if (const FrameId line = FrameGetChild(hdr->frameId, VN_GUILD_FACTION_CONFIRM_CHILD_NAME)) {
        TextBuffer coded;
        // The name line takes two strings, the player's name and the name of the alliance leader's
        // guild, the latter empty if there is none.
        TextEncodeFormatBuf(
            &coded, VnGuildAdjustFactionWord(panel->m_side, VN_GUILD_FACTION_WORD_NAME_LINE),
            {TextStr(TEXT_PARAM_STR1, name), TextStr(TEXT_PARAM_STR1 + 1, VnGfLeaderGuildName())});
        CtlTextMlSetText(line, coded.Ptr());
    }
    // The player may have typed before the name was known, so the entry is judged again. The
    // result is not notified; the page reads it with GET_MATCH straight after this message.
    panel->Compare(name);
    return true;
}

// ---------------------------------------------------------------------------
// The page

class CVnGuildAdjustFaction : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameTextDecoded(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    // Empty until the name is decoded. The panel borrows a pointer to it during a notification, so
    // it must stay in place while the panel exists.
    char16_t m_playerName[VN_GUILD_FACTION_NAME_CHARS] = {};
    // Tells a name not yet decoded from one that has arrived; until then the panel is given null.
    bool m_haveName = false;
    bool m_broken = false;  // the server's side is neither 0 nor 1
    // Below VN_GUILD_FACTION_SIDES unless m_broken is set; table lookups assert on anything else,
    // so code that may run on a broken page must test m_broken first.
    uint32_t m_side = 0;
    // Holds the VN_GF_FLAG_ bits. Changes touch one bit at a time, since the match and the pending
    // donation vary independently.
    uint32_t m_flags = 0;

private:
    // Gives an empty id for children that were not created, which is the case for all but the
    // close button on a broken page.
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void UpdateAll();
    void UpdateStatus() const;
    void UpdateHeadline() const;
    void UpdatePanel() const;
    void UpdateDonate() const;
    void Donate();
    void OnUi(uint32_t msg, const uint32_t* words);
    float Stack(float width, float top, bool place) const;
};

// Builds the children first, then requests the player's name, fills in the current state and
// registers for events last. The create parameter is a pointer to the service record, reached
// through p1.
void CVnGuildAdjustFaction::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_GUILD_ADJUST_FACTION,
                "service.service == CHAR_TRANSACTION_GUILD_ADJUST_FACTION");
    const FrameId self = m_frameId;
    m_side = service->words[0];
    // The side comes from the server, so it is tested before any table lookup: a bad value costs
    // the page its contents but does not run into the assert in VnGuildAdjustFactionWord.
    if (m_side >= VN_GUILD_FACTION_SIDES) {
        LogMsg(LOG_ERROR, "Vendor: faction service names side %u; only the close button shown",
               m_side);
        m_broken = true;
    } else {
        if (const FrameId status = FrameCreate(
                self, VN_GF_TEXT_STYLES, VN_GUILD_FACTION_CHILD_STATUS, CtlTextMlProc, 0, nullptr))
            FrameSetMouseFlags(status, 0, ~0u);
        TextBuffer headline;
        // The headline takes two numbers, and both are the amount of one donation.
        TextEncodeFormatBuf(&headline,
                            VnGuildAdjustFactionWord(m_side, VN_GUILD_FACTION_WORD_HEADLINE),
                            {TextNum(TEXT_PARAM_NUM1, VN_GUILD_FACTION_AMOUNT),
                             TextNum(TEXT_PARAM_NUM1 + 1, VN_GUILD_FACTION_AMOUNT)});
        if (const FrameId text =
                FrameCreate(self, VN_GF_HEADLINE_STYLES, VN_GUILD_FACTION_CHILD_HEADLINE,
                            CtlTextProc, reinterpret_cast<uintptr_t>(headline.Ptr()), nullptr))
            FrameSetTextStyle(text, VN_GF_HEADLINE_TEXT_STYLE);
        // The side travels by value as the create parameter and is read back in the panel's
        // OnFrameCreate.
        if (const FrameId panel =
                FrameCreate(self, VN_GF_TEXT_STYLES, VN_GUILD_FACTION_CHILD_CONFIRM,
                            VnGuildAdjustFactionConfirmProc, m_side, nullptr))
            FramePushClass(panel, UiCtlBackgroundProc, VN_GF_PANEL_CLASS_FLAGS);
        if (const FrameId donate = FrameCreate(
                self, VN_GF_BTN_STYLES, VN_GUILD_FACTION_CHILD_DONATE, UiCtlBtnProc, 0, nullptr)) {
            CtlBtnSetText(donate, TextEncodeId(VN_GF_TEXT_DONATE));
            // Nothing has been typed yet, so the button starts disabled; UpdateDonate enables it
            // once the entry matches.
            FrameEnable(donate, false);
        }
    }
    // Created outside the branch so that a broken page can still be closed.
    if (const FrameId close = FrameCreate(self, VN_GF_BTN_STYLES, VN_GUILD_FACTION_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(VN_GF_TEXT_CLOSE));
    // A broken page stops before registering, so OnUi and the updates never run with a side
    // outside the table.
    if (m_broken || !FrameIsValid(self))
        return;
    // The name is coded text; the plain form arrives in OnFrameTextDecoded. Without it m_haveName
    // stays false, no entry can match and the donate button stays disabled.
    const char16_t* coded = CharCliPlayerGetCodedName(MissionCliGetPlayerId());
    if (coded)
        FrameDecodeText(self, coded, 0);
    else
        LogMsg(LOG_DEBUG, "Vendor: faction page without the player's name");
    if (!FrameIsValid(self))
        return;
    // The events report only changes, so the starting state has to be read here.
    UpdateAll();
    // OnOwnMessage filters for the same six ids; a message added here must be added there too, or
    // it won't reach OnUi.
    for (const uint32_t msg : {VN_GF_UI_STAT, VN_UI_TRANSACTION_FAILED, VN_UI_TRANSACTION_DONE,
                               VN_GF_UI_JOINED, VN_GF_UI_LEFT, VN_GF_UI_FACTION})
        FrameRegisterMsg(self, msg);
}

void CVnGuildAdjustFaction::UpdateAll() {
    UpdateHeadline();
    UpdateStatus();
    UpdatePanel();
    UpdateDonate();
}

// Rebuilds the whole text from current client data. All parameters are supplied whichever text is
// chosen: the alliance total, the player's points, the donation amount, the player's name (empty
// before decoding) and the leader guild's name.
void CVnGuildAdjustFaction::UpdateStatus() const {
    const FrameId status = Child(VN_GUILD_FACTION_CHILD_STATUS);
    if (!status)
        return;
    uint32_t side = 0, total = 0;
    GuildCliAllianceGetFaction(&side, &total);
    const uint32_t points =
        CharCliGetStat(VnGuildAdjustFactionWord(m_side, VN_GUILD_FACTION_WORD_STAT));
    TextBuffer coded;
    TextEncodeFormatBuf(&coded, VnGuildAdjustFactionStatusWord(m_side),
                        {TextNum(TEXT_PARAM_NUM1, total), TextNum(TEXT_PARAM_NUM1 + 1, points),
                         TextNum(TEXT_PARAM_NUM1 + 2, VN_GUILD_FACTION_AMOUNT),
                         TextStr(TEXT_PARAM_STR1, m_playerName),
                         TextStr(TEXT_PARAM_STR1 + 1, VnGfLeaderGuildName())});
    CtlTextMlSetText(status, coded.Ptr());
    // The new text may wrap to a different height, which shifts the rows under it.
    FrameRequestLayout(m_frameId);
}

// Ignores the points, so an eligible player with fewer than VN_GUILD_FACTION_AMOUNT sees the
// headline while the panel and the donate button stay hidden.
void CVnGuildAdjustFaction::UpdateHeadline() const {
    VnGfShow(Child(VN_GUILD_FACTION_CHILD_HEADLINE), VnGuildAdjustFactionCanDonate(m_side, true),
             m_frameId);
}

// Hidden when a donation is impossible, but only disabled while one is pending, so the layout does
// not jump between sending and the answer.
void CVnGuildAdjustFaction::UpdatePanel() const {
    const FrameId panel = Child(VN_GUILD_FACTION_CHILD_CONFIRM);
    if (!panel)
        return;
    const bool able = VnGuildAdjustFactionCanDonate(m_side, false);
    VnGfShow(panel, able, m_frameId);
    FrameEnable(panel, able && !(m_flags & VN_GF_FLAG_TRANSACTION_ISSUED));
}

void CVnGuildAdjustFaction::UpdateDonate() const {
    const FrameId donate = Child(VN_GUILD_FACTION_CHILD_DONATE);
    if (!donate)
        return;
    const bool able = VnGuildAdjustFactionCanDonate(m_side, false);
    VnGfShow(donate, able, m_frameId);
    // Three conditions must hold together: the donation is possible, the typed name matches and no
    // earlier donation is waiting.
    FrameEnable(donate, able && (m_flags & VN_GF_FLAG_CAN_EXECUTE) &&
                            !(m_flags & VN_GF_FLAG_TRANSACTION_ISSUED));
}

// Sends one donation of the fixed amount. The flag is set before the updates because they read it
// to disable the panel and the button, and all that is done before the request goes out.
void CVnGuildAdjustFaction::Donate() {
    ASSERT_TEXT(!(m_flags & VN_GF_FLAG_TRANSACTION_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
    m_flags |= VN_GF_FLAG_TRANSACTION_ISSUED;
    UpdatePanel();
    UpdateDonate();
    // No points are deducted locally; the page shows new values when the statistic and guild
    // events come in.
    CharCliSendMsg53(0, m_side, VN_GUILD_FACTION_AMOUNT);
}

// Completes what OnFrameCreate began: stores the name, rewrites the status text that contains it
// and hands it to the panel.
void CVnGuildAdjustFaction::OnFrameTextDecoded(uintptr_t p1) {
    const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
    if (!decoded || !decoded->text || m_broken)
        return;
    ChatCopyName(m_playerName, decoded->text, VN_GUILD_FACTION_NAME_CHARS);
    m_haveName = true;
    UpdateStatus();
    if (const FrameId panel = Child(VN_GUILD_FACTION_CHILD_CONFIRM)) {
        FrameSendMsg(panel, VN_GUILD_FACTION_CONFIRM_MSG_SET_NAME,
                     reinterpret_cast<uintptr_t>(m_playerName), 0);
        uint32_t match = 0;
        // An entry typed before the name arrived may match already, and SET_NAME sends no
        // notification, so the state is fetched here.
        FrameSendMsg(panel, VN_GUILD_FACTION_CONFIRM_MSG_GET_MATCH, 0,
                     reinterpret_cast<uintptr_t>(&match));
        m_flags = match ? (m_flags | VN_GF_FLAG_CAN_EXECUTE) : (m_flags & ~VN_GF_FLAG_CAN_EXECUTE);
    }
    UpdateDonate();
}

void CVnGuildAdjustFaction::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case VN_GUILD_FACTION_CHILD_DONATE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Donate();
            break;
        case VN_GUILD_FACTION_CHILD_CLOSE:
            // The page does not destroy itself; closing is left to the parent.
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GUILD_FACTION_CHILD_CONFIRM:
            if (notify->notifyId == VN_GUILD_FACTION_NOTIFY_MATCH) {
                // The panel sends this only when its result flips, and notifyData carries the new
                // state.
                m_flags = notify->notifyData ? (m_flags | VN_GF_FLAG_CAN_EXECUTE)
                                             : (m_flags & ~VN_GF_FLAG_CAN_EXECUTE);
                UpdateDonate();
            } else if (notify->notifyId == VN_GUILD_FACTION_NOTIFY_ENTER) {
                // Enter acts like the button, so only while it is enabled.
                const FrameId donate = Child(VN_GUILD_FACTION_CHILD_DONATE);
                if (donate && FrameIsEnabled(donate))
                    CtlBtnPress(donate);
            } else if (notify->notifyId == VN_GUILD_FACTION_NOTIFY_NAME) {
                // The parameter is the address of the panel's local pointer, which is filled
                // before the notification returns.
                ASSERT_TEXT(notify->notifyParam, "msg.notifyParam");
                *reinterpret_cast<const char16_t**>(notify->notifyParam) =
                    m_haveName ? m_playerName : nullptr;
            }
            break;
        default:
            break;
    }
}

// The meaning of words depends on msg: for the statistic event it is a plain number that must not
// be dereferenced, for the transaction events it points at the service kind, followed on failure
// by the error code.
void CVnGuildAdjustFaction::OnUi(uint32_t msg, const uint32_t* words) {
    switch (msg) {
        case VN_GF_UI_STAT:
            // p1 is the statistic itself, not a record.
            if (uintptr_t(words) != VN_GF_STAT_SIDE0 && uintptr_t(words) != VN_GF_STAT_SIDE1)
                return;
            UpdateAll();
            return;
        // Joining, leaving or a change of faction can alter the guild, the alliance's side or its
        // total, and so which rows are shown.
        case VN_GF_UI_JOINED:
        case VN_GF_UI_LEFT:
        case VN_GF_UI_FACTION:
            UpdateAll();
            return;
        default:
            break;
    }
    // Answers for other vendor services arrive here too and are skipped. So is an answer without a
    // pending donation, such as a second one, because the first has cleared the flag.
    if (!words || words[0] != CHAR_TRANSACTION_GUILD_ADJUST_FACTION ||
        !(m_flags & VN_GF_FLAG_TRANSACTION_ISSUED))
        return;
    // Cleared before the updates, which would otherwise keep the controls disabled. The match flag
    // survives, so after a failure the player can try again without retyping the name.
    m_flags &= ~VN_GF_FLAG_TRANSACTION_ISSUED;
    UpdatePanel();
    UpdateDonate();
    if (msg != VN_UI_TRANSACTION_FAILED)
        return;
    // The error box uses a fixed child code, so one left from an earlier failure is removed before
    // the next is created.
    if (const FrameId old = Child(VN_GUILD_FACTION_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(
        m_frameId, VN_GUILD_FACTION_CHILD_ERROR,
        TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_GUILD_ADJUST_FACTION, words[1])),
        false, false);
}

// Status and headline are stacked from the top with a line after each, the panel follows them, and
// the buttons stand on the lower border. With a line of 16, texts of 40 and 20, a panel of 112 and
// buttons of 24, the result is 40+16+20+16+112+24 = 228.
float CVnGuildAdjustFaction::Stack(float width, float top, bool place) const {
    float y = top;
    for (const uint32_t code : {VN_GUILD_FACTION_CHILD_STATUS, VN_GUILD_FACTION_CHILD_HEADLINE}) {
        const FrameId child = Child(code);
        if (!child || !FrameIsShown(child))
            continue;
        const float h = VnGfHeight(child, width, top);
        if (place)
            VnGfPlace(child, 0, y - h, width, h);
        y -= h + VnGfLine();
    }
    float buttons = 0;
    float right = width;
    // Filled from the right: at width 400 the close button starts at 280 and donate at 160. Both
    // share one row, so their height counts once.
    for (const uint32_t code : {VN_GUILD_FACTION_CHILD_CLOSE, VN_GUILD_FACTION_CHILD_DONATE}) {
        const FrameId button = Child(code);
        if (!button || !FrameIsShown(button))
            continue;
        if (place)
            VnGfPlace(button, right - VN_GF_BUTTON_WIDTH, 0, VN_GF_BUTTON_WIDTH,
                      VN_GF_BUTTON_HEIGHT);
        right -= VN_GF_BUTTON_WIDTH;
        buttons = VN_GF_BUTTON_HEIGHT;
    }
    const FrameId panel = Child(VN_GUILD_FACTION_CHILD_CONFIRM);
    float panelHeight = 0;
    if (panel && FrameIsShown(panel)) {
        panelHeight = VnGfHeight(panel, width, top);
        if (place)
            VnGfPlace(panel, 0, y - panelHeight, width, panelHeight);
    }
    return top - y + panelHeight + buttons;
}

void CVnGuildAdjustFaction::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    if (layout.clientWidth > 0 && layout.clientHeight > 0)
        Stack(layout.clientWidth, layout.clientHeight, true);
}

void CVnGuildAdjustFaction::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = float(VN_GUILD_FACTION_WIDTH);
    // Measured at the same fixed width that is reported, because the height of the wrapped texts
    // depends on it.
    calc->outSize[1] = Stack(float(VN_GUILD_FACTION_WIDTH), calc->availableHeight, false);
}

bool CVnGuildAdjustFaction::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                         uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_GF_UI_STAT && msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE &&
        msg != VN_GF_UI_JOINED && msg != VN_GF_UI_LEFT && msg != VN_GF_UI_FACTION)
        return false;
    // Without an instance behind the frame there is nothing to update, and Ptr must not be used.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    // p1 is passed on as a pointer even when it holds a statistic number; OnUi tells the cases
    // apart before reading through it.
    Ptr<CVnGuildAdjustFaction>(*hdr)->OnUi(msg, reinterpret_cast<const uint32_t*>(p1));
    return true;
}

}  // namespace

// Both indices are checked, so a side from outside must be validated by the caller, as the page
// does on creation.
uint32_t VnGuildAdjustFactionWord(uint32_t side, uint32_t word) {
    ASSERT_TEXT(side < VN_GUILD_FACTION_SIDES, "No valid case for switch variable 'faction'");
    ASSERT_TEXT(word < VN_GUILD_FACTION_WORDS, "word < VN_GUILD_FACTION_WORDS");
    return VN_GF_SIDES[side][word];
}

// Requires a guild, an allegiance that is either none (4) or this side, and an alliance on this
// side; an allegiance of 1 thus rules out side 0. With eligibleOnly the points are not considered,
// otherwise they must reach VN_GUILD_FACTION_AMOUNT.
bool VnGuildAdjustFactionCanDonate(uint32_t side, bool eligibleOnly) {
    if (!GuildCliGetPlayerGuildId())
        return false;
    const uint32_t allegiance = CharCliCompareStat3To1();
    if (allegiance != VN_GF_ALLEGIANCE_NONE && allegiance != side)
        return false;
    uint32_t allianceSide = 0, total = 0;
    GuildCliAllianceGetFaction(&allianceSide, &total);
    if (allianceSide != side)
        return false;
    return eligibleOnly || CharCliGetStat(VnGuildAdjustFactionWord(
                               side, VN_GUILD_FACTION_WORD_STAT)) >= VN_GUILD_FACTION_AMOUNT;
}

// Names the first obstacle found, in the order of the tests below, so a player with several sees
// only one. The conditions are those of VnGuildAdjustFactionCanDonate and must be kept in step
// with it, or the status would contradict the controls shown.
uint32_t VnGuildAdjustFactionStatusWord(uint32_t side) {
    const uint32_t allegiance = CharCliCompareStat3To1();
    uint32_t word = VN_GUILD_FACTION_WORD_POSSIBLE;
    uint32_t allianceSide = 0, total = 0;
    GuildCliAllianceGetFaction(&allianceSide, &total);
    const uint32_t points =
        CharCliGetStat(VnGuildAdjustFactionWord(side, VN_GUILD_FACTION_WORD_STAT));
    // Points are judged last: below VN_GUILD_FACTION_LOW gives FEW, from there up to one less than
    // VN_GUILD_FACTION_AMOUNT gives SHORT, and from the amount upward POSSIBLE stays.
    if (allegiance != VN_GF_ALLEGIANCE_NONE && allegiance != side)
        word = VN_GUILD_FACTION_WORD_FAVOURS;
    else if (!GuildCliGetPlayerGuildId())
        word = VN_GUILD_FACTION_WORD_NO_GUILD;
    else if (allianceSide != side)
        word = VN_GUILD_FACTION_WORD_ALLIANCE;
    else if (points < VN_GUILD_FACTION_LOW)
        word = VN_GUILD_FACTION_WORD_FEW;
    else if (points < VN_GUILD_FACTION_AMOUNT)
        word = VN_GUILD_FACTION_WORD_SHORT;
    return VnGuildAdjustFactionWord(side, word);
}

uint32_t VnGuildAdjustFactionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildAdjustFaction>(hdr, p1, p2);
}

uint32_t VnGuildAdjustFactionConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildAdjustFactionConfirm>(hdr, p1, p2);
}
