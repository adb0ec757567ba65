// The roster page: member categories by rank, the member entries with their
// status, offline time and command menu. See Vh/Ui/Game/Guild/Guild.h.
//
// Invariants: a category's online count never exceeds its total; a
// category of rank 1 or 2 stays while the officer flag keeps it, every
// other one goes with its last member; the open state of each rank lives
// in GuildUiContext so it survives closing the window; at most one member
// is selected across all categories, and the member list's record of it is
// the selected entry of one category's list.
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiTabard.h"

namespace {

// Keeps a grouped, sorted and selectable list of guild members in step with the guild data. Guild
// messages flow down: the roster turns them into GR_MSG_ messages for the member list, which finds
// the category, which adds, removes or refreshes the entry. Selection flows up: an entry asks its
// list, the category reports to the member list, and that clears the other lists and notifies its
// parent. Child codes are the keys, the rank for a category and the slot for an entry. The
// functions at the end hold the sorting, menu and layout rules.
constexpr uint32_t GR_TEXT_UNKNOWN = 100298;
constexpr uint32_t GR_TEXT_OFFLINE = 493;
constexpr uint32_t GR_TEXT_COUNT_TOTAL = 33692;
constexpr uint32_t GR_TEXT_COUNT_ONLINE = 35880;
// Offline time grows without a guild message, so the roster's timer has to send GR_MSG_TICK to
// bring the entries up to date.
constexpr float GR_TIMER_SECONDS = 60;
constexpr float GR_ROW_HEIGHT = 18;
constexpr float GR_MENU_WIDTH = 32, GR_MENU_HEIGHT = 16;
constexpr float GR_STATUS_WIDTH = 100;
constexpr float GR_INDENT = 16;
constexpr float GR_TABARD_SIZE = 64, GR_GAP = 4;
constexpr uint32_t GR_INVITE_RANK = 4;  // officers and up invite
constexpr uint32_t GR_TRANSACTION_DISBAND = 3;
constexpr uint32_t GR_TRANSACTION_LEAVE = 15;
constexpr uint32_t GR_COMMAND_WHISPER = 19;
constexpr uint32_t GR_CONFIRM_STYLES = 0x294030;
constexpr uint32_t GR_TEXT_YES = 25;
constexpr uint32_t GR_TEXT_NO = 26;
constexpr uint32_t GR_DOUBLE_CLICK = 0x1;

// The question asked before a member command (0: none); with the member's
// name unless noted.
struct GrQuestion {
    uint32_t text;
    bool named;
};
// The numbers are the transaction types that Execute later hands to GuildTransactionBegin. A
// command without a case gets text 0, and Run then starts it without asking, so a new command that
// needs a question needs a case here.
GrQuestion GrQuestionOf(uint32_t command) {
    switch (command) {
        case 1:
            return {608, true};
        case 2:
            return {609, true};
        case 11:
            return {611, true};
        case 13:
            return {613, true};
        case 16:
            return {615, true};
        case 18:
            return {616, true};
        case GR_TRANSACTION_DISBAND:
            return {640, false};
        case GR_TRANSACTION_LEAVE:
            return {614, false};
        default:
            return {0, false};
    }
}
// The member entry's own messages (above the selecting list's 86 and 87).
constexpr uint32_t GM_MSG_STATUS = FRAME_MSG_EX + 20;   // p2 uint32_t* status
constexpr uint32_t GM_MSG_REFRESH = FRAME_MSG_EX + 21;  // p1 1: forced

// {rank, header text, sort key}
struct GrCategory {
    uint32_t text;
    uint32_t sortKey;
};
// The sort key gives the order from top to bottom: leader, officers, members, invited, guests. A
// rank without a case gets key 5 and lands at the end under the unknown text.
GrCategory GrCategoryOf(uint32_t rank) {
    switch (rank) {
        case GUILD_RANK_LEADER:
            return {36697, 0};
        case GUILD_RANK_OFFICER:
            return {36699, 1};
        case GUILD_RANK_MEMBER:
            return {36696, 2};
        case GUILD_RANK_INVITED:
            return {35881, 3};
        case GUILD_RANK_GUEST:
            return {36692, 4};
        default:
            return {GR_TEXT_UNKNOWN, 5};
    }
}

// Goes from slot to name to member and gives null when either step fails. The frames keep just the
// slot and call this at each use, so a member who has left shows up as null and not as a stale
// pointer.
const GuildMember* GrMember(uint32_t slot) {
    const char16_t* name = GuildCliGetMember(slot);
    return name ? GuildCliFindMember(name) : nullptr;
}

// The initialisation is positional, so the order must follow the fields of GuildRosterMember.
// valueA serves as the offline minutes, changedAt as the time they were received and valueB as the
// status, where 0 is offline.
GuildRosterMember GrFacts(const GuildMemberView& view) {
    return {view.displayName, view.valueA, view.changedAt, view.valueB, view.rank};
}

// An observer gets false whatever the rank is, so empty invited and guest categories are not kept
// open for one.
bool GrOfficer() {
    return !MissionCliIsObserver() && GuildCliGetPlayerRank() >= GR_INVITE_RANK;
}

// Compares display names. A missing name on either side counts as someone else, and the menu then
// follows the rules for other members.
bool GrIsPlayer(const GuildMemberView& view) {
    const char16_t* player = GuildCliGetPlayerName();
    return player && view.displayName && StrCmp(player, view.displayName) == 0;
}

// The enumeration starts at null and takes the last entry to find the next. The own guild is
// passed over, as it may be in the list too, and the first other guild settles the answer.
bool GrLeadsOtherGuilds() {
    if (!GuildCliIsAllianceLeader())
        return false;
    const uint32_t own = GuildCliGetPlayerGuildId();
    for (const GuildAllianceEntry* e = GuildCliAllianceEnum(nullptr); e;
         e = GuildCliAllianceEnum(e))
        if (e->guildId != own)
            return true;
    return false;
}

// Positional as well: own rank, is the player, online, the member's rank, member count and
// alliance lead must stay in the field order of GuildMenuFacts.
GuildMenuFacts GrMenuFacts(const GuildMemberView& view) {
    return {GuildCliGetPlayerRank(),  GrIsPlayer(view),    view.valueB != 0, view.rank,
            GuildCliGetMemberCount(), GrLeadsOtherGuilds()};
}

// Fixes the width and leaves the available height at 0, so a child whose height depends on its
// width, such as the information text, can report what it needs.
float GrHeightAt(FrameId child, float width) {
    float size[2] = {0, 0};
    const float available[2] = {width, 0};
    FrameCalcSize(child, available, size);
    return size[1];
}
void GrPlace(FrameId child, float x, float y, float width, float height) {
    const float offset[2] = {x, y};
    const float size[2] = {width, height};
    FrameSetRect(child, offset, size);
}

// The category frame's children top to bottom: header, then indented the
// information text, the invite edit and the list, each with the gap after it.
template <class Visit>
void GrForEachPlaced(FrameId category, float width, Visit visit) {
    // Layout and size calculation both walk through here, so the measured height agrees with the
    // placed one. Hidden children are left out together with their gaps. At pixel size 1, a header
    // of 20, a text of 30, an edit of 24 and a list of 54 add up to 20 + 9 + 30 + 9 + 24 + 18 + 54
    // = 164.
    const float h = GR_ROW_HEIGHT * FrameGetPixelSize();
    const float indent = GR_INDENT * FrameGetPixelSize();
    if (const FrameId header = FrameGetChild(category, GUILD_CATEGORY_HEADER))
        visit(header, 0.0f, GrHeightAt(header, width), h / 2);
    // Looked up before the text, because the text's gap depends on it: half a row, 9, when the
    // edit follows and a full row, 18, when it does not.
    const FrameId edit = FrameGetChild(category, GUILD_CATEGORY_INVITE);
    const bool editShown = edit && FrameIsShown(edit);
    if (const FrameId info = FrameGetChild(category, GUILD_CATEGORY_INFO);
        info && FrameIsShown(info))
        visit(info, indent, GrHeightAt(info, width - indent), editShown ? h / 2 : h);
    if (editShown)
        visit(edit, indent, GrHeightAt(edit, width - indent), h);
    if (const FrameId list = FrameGetChild(category, GUILD_CATEGORY_LIST);
        list && FrameIsShown(list))
        visit(list, indent, GrHeightAt(list, width - indent), 0.0f);
}

// ---------------------------------------------------------------------------
// The member entry

class CGuildMember : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* slot =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(slot, "msg.createParam");
        m_slot = *slot;
        const GuildMember* member = GrMember(m_slot);
        // Without a member the entry stays bare, with no children, no tip and no rank message. The
        // other handlers therefore test each child before they use it.
        if (!member)
            return;
        const GuildMemberView view = GuildCliViewMember(member);
        if (const FrameId selection = FrameCreate(m_frameId, 0, GUILD_MEMBER_SELECTION,
                                                  GmCtlSelectionProc, 0, u"Selection")) {
            FrameSetLayer(selection, -1);  // behind the texts
            FrameSetMouseFlags(selection, 0, ~0u);
        }
        const UiCtlDropMenuCreate menu{UiCtlToggleBtnProc, 0};
        FrameCreate(m_frameId, 0, GUILD_MEMBER_MENU, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&menu), u"MenuMember");
        // The texts let presses through to the entry (its double-click's
        // whisper); the entry takes only the left button's.
        if (const FrameId name =
                FrameCreate(m_frameId, 0x80300, GUILD_MEMBER_NAME, CtlTextProc, 0, u"TxtName"))
            FrameSetMouseFlags(name, 0, ~0u);
        // An invited member has no status text. Layout and refresh both look the child up and cope
        // with its absence.
        if (view.rank != GUILD_RANK_INVITED)
            if (const FrameId status = FrameCreate(m_frameId, 0x80300, GUILD_MEMBER_STATUS,
                                                   CtlTextProc, 0, u"TxtStatus"))
                FrameSetMouseFlags(status, 0, ~0u);
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER,
                           ~(FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER));
        FrameSetTip(m_frameId, 0, GuildMemberTipProc, &m_slot, sizeof(m_slot));
        // Runs after the children exist, because it fills them. It is forced, as the initial zeros
        // in m_status and m_offline could otherwise pass for unchanged values and leave the texts
        // empty.
        Refresh(true);
        // What the menu offers depends on the player's own rank too, so each entry listens for a
        // rank change and sets its button again.
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + GUILD_UI_RANK);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth, h = layout->clientHeight;
        if (const FrameId selection = FrameGetChild(m_frameId, GUILD_MEMBER_SELECTION))
            GrPlace(selection, 0, 0, w, h);
        // Works from the right edge inwards; each child takes its width and a gap from what
        // remains for the name. With w at 300 the menu starts at 268, the status at 166 and the
        // name gets 158. Without a status text the name gets 266.
        float right = w;
        if (const FrameId menu = FrameGetChild(m_frameId, GUILD_MEMBER_MENU)) {
            GrPlace(menu, right - GR_MENU_WIDTH, (h - GR_MENU_HEIGHT) / 2, GR_MENU_WIDTH,
                    GR_MENU_HEIGHT);
            right -= GR_MENU_WIDTH + 2;
        }
        if (const FrameId status = FrameGetChild(m_frameId, GUILD_MEMBER_STATUS)) {
            GrPlace(status, right - GR_STATUS_WIDTH, 0, GR_STATUS_WIDTH, h);
            right -= GR_STATUS_WIDTH + 8;
        }
        if (const FrameId name = FrameGetChild(m_frameId, GUILD_MEMBER_NAME))
            GrPlace(name, 0, 0, right > 0 ? right : 0, h);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = GR_ROW_HEIGHT * FrameGetPixelSize();
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == GUILD_MEMBER_CONFIRM) {
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN_6) {
                // The command is taken and cleared before it runs. A second yes then finds 0,
                // which Execute ignores, and nothing is written to this object after a transaction
                // that may have removed the entry.
                const uint32_t command = m_command;
                m_command = 0;
                Execute(command);
            } else if (notify->notifyId == DLG_MSG_NOTIFY_BTN_4) {
                m_command = 0;
            }
            return;
        }
        if (notify->childCode != GUILD_MEMBER_MENU)
            return;
        // The entries are built when the menu asks for them, so they follow the ranks and the
        // status of that moment.
        if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
            FillMenu(FrameGetChild(m_frameId, GUILD_MEMBER_MENU));
        else if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
            Run(uint32_t(notify->notifyData));
    }
    // A press selects the member; a double-click on an online member
    // whispers to it as well.
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        // The request runs other handlers, which may remove this entry. The id is therefore copied
        // beforehand and checked before m_status is read.
        const FrameId frameId = m_frameId;
        FrameNotifyParent(frameId, CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST, 0, 0);
        if (FrameIsValid(frameId) && (mouse->flags & GR_DOUBLE_CLICK) && m_status)
            Whisper();
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        if (const FrameId select = FrameGetChild(m_frameId, GUILD_MEMBER_SELECTION))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }
    void Select(bool on) {
        if (const FrameId select = FrameGetChild(m_frameId, GUILD_MEMBER_SELECTION))
            FrameSendMsg(select, GM_CTL_SELECTION_MSG_PRESSED, on, 0);
    }
    void OnFrameTimer(uintptr_t) override {}

    // Static, so the version in CGuildMemberEntry hides this one and has to call it for messages
    // it does not know itself. The checks on param turn away messages for a frame without an
    // instance.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (hdr->msgId != FRAME_MSG_GAME + GUILD_UI_RANK || !hdr->param || !*hdr->param)
            return false;
        *result = 0;
        Ptr<CGuildMember>(*hdr)->UpdateMenuButton();
        return true;
    }

    // Status and offline time; nothing is redrawn unless one changed.
    void Refresh(bool force) {
        const GuildMember* member = GrMember(m_slot);
        if (!member) {
            LogMsg(LOG_ERROR, "Guild roster: no member in slot %u", m_slot);
            return;
        }
        const GuildMemberView view = GuildCliViewMember(member);
        // The name is set on a forced refresh only; the regular tick leaves it alone.
        if (force)
            if (const FrameId name = FrameGetChild(m_frameId, GUILD_MEMBER_NAME))
                CtlTextSetText(name,
                               TextEncodeFormat(UI_TEXT_LITERAL,
                                                {TextStr(TEXT_PARAM_STR1, view.displayName)}));
        UpdateMenuButton();
        const FrameId status = FrameGetChild(m_frameId, GUILD_MEMBER_STATUS);
        if (!status)
            return;
        // Has to be compared before the next line overwrites m_status, or a change would go
        // unnoticed.
        const bool statusChanged = force || view.valueB != m_status;
        m_status = view.valueB;
        // Zero in valueA means that no offline time is known. The value 0 set here then stands and
        // later selects the plain offline text in place of an elapsed time.
        TimeUnitValue offline{TIME_UNIT_MINUTES, 0};
        if (view.valueA)
            TimeToUnit(GuildMemberOfflineSeconds(GrFacts(view), TimeGetMs()), &offline);
        const bool offlineChanged =
            force || offline.unit != m_offline.unit || offline.value != m_offline.value;
        m_offline = offline;
        // A moving offline time matters only while the member is offline. If unit and value both
        // equal those of the last tick, the texts and colors are left as they are.
        if (!statusChanged && !(offlineChanged && m_status == 0))
            return;
        const FrameId name = FrameGetChild(m_frameId, GUILD_MEMBER_NAME);
        if (m_status) {
            CtlTextSetText(status, TextEncodeId(GuildMemberStatusText(m_status)));
            CtlTextSetColor(status, GUILD_MEMBER_ONLINE_COLOR);
            if (name)
                CtlTextSetColor(name, GUILD_MEMBER_ONLINE_COLOR);
            return;
        }
        CtlTextSetText(status, offline.value ? ConstTimeFormatElapsedDesc(offline)
                                             : TextEncodeId(GR_TEXT_OFFLINE));
        CtlTextSetColor(status, GUILD_MEMBER_OFFLINE_COLOR);
        if (name)
            CtlTextSetColor(name, GUILD_MEMBER_OFFLINE_COLOR);
    }
    uint32_t Status() const {
        return m_status;
    }

private:
    // Called on each refresh and on a change of the own rank. When the member is gone the button
    // keeps its last state.
    void UpdateMenuButton() {
        const GuildMember* member = GrMember(m_slot);
        const FrameId menu = FrameGetChild(m_frameId, GUILD_MEMBER_MENU);
        if (member && menu)
            FrameEnable(menu, GuildMemberMenuEnabled(GrMenuFacts(GuildCliViewMember(member))));
    }
    void FillMenu(FrameId menu) {
        const GuildMember* member = GrMember(m_slot);
        if (!member || !menu)
            return;
        const GuildMemberView view = GuildCliViewMember(member);
        const GuildMenu built = GuildMemberBuildMenu(GrMenuFacts(view));
        const char16_t* guildName = GuildCliGetName(GuildCliGetPlayerGuildId());
        for (uint32_t i = 0; i < built.count; ++i) {
            const GuildMenuEntry& e = built.entries[i];
            // A text of 0 is the separator that GuildMemberBuildMenu puts between two sections.
            if (!e.text) {
                FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR, 0, 0);
                continue;
            }
            // The guild's name for the disband texts, the member's otherwise.
            const bool guildText = e.command == GR_TRANSACTION_DISBAND && e.text != 567;
            // Either name can be missing; an empty string then takes its place in the text.
            const char16_t* param = guildText ? (guildName ? guildName : u"") : view.displayName;
            const char16_t* coded =
                TextEncodeFormat(e.text, {TextStr(TEXT_PARAM_STR1, param ? param : u"")});
            const UiCtlDropMenuEntry entry{e.command, {nullptr, nullptr, 0, coded}};
            FrameSendMsg(menu,
                         e.enabled ? UI_CTL_DROP_MENU_MSG_ADD_ENTRY
                                   : UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY,
                         reinterpret_cast<uintptr_t>(&entry), 0);
        }
    }
    // Checks the current status itself, because the member may have gone offline between the
    // filling of the menu and the choice.
    void Whisper() {
        const GuildMember* member = GrMember(m_slot);
        if (!member)
            return;
        const GuildMemberView view = GuildCliViewMember(member);
        if (view.valueB && view.displayName)
            FrameBroadcastMsg(UI_MSG_CHAT_WHISPER_TO, reinterpret_cast<uintptr_t>(view.displayName),
                              0);
    }
    // A chosen command: the whisper at once, the rest after the player
    // confirms its question (a command without one starts at once).
    void Run(uint32_t command) {
        const GuildMember* member = GrMember(m_slot);
        ASSERT_TEXT(member, "member");
        if (!member)
            return;
        // The whisper is a chat message and not a transaction, so it must leave here before
        // Execute could hand its number to GuildTransactionBegin.
        if (command == GR_COMMAND_WHISPER) {
            Whisper();
            return;
        }
        const GrQuestion question = GrQuestionOf(command);
        if (!question.text) {
            Execute(command);
            return;
        }
        // One question at a time for each entry: the open one goes before m_command is replaced,
        // so its buttons cannot answer for the new command.
        if (const FrameId open = FrameGetChild(m_frameId, GUILD_MEMBER_CONFIRM))
            FrameDestroy(open);
        m_command = command;
        const GuildMemberView view = GuildCliViewMember(member);
        const char16_t* coded =
            question.named
                ? TextEncodeFormat(
                      question.text,
                      {TextStr(TEXT_PARAM_STR1, view.displayName ? view.displayName : u"")})
                : TextEncodeId(question.text);
        const FrameId box = FrameCreate(m_frameId, GR_CONFIRM_STYLES, GUILD_MEMBER_CONFIRM,
                                        UiDlgMsgProc, reinterpret_cast<uintptr_t>(coded), nullptr);
        if (!box || !FrameIsValid(box))
            return;
        FramePushClass(box, UiCtlDlgProc, 0);
        // OnFrameNotify takes button 6 as yes and button 4 as no, so the two texts must go to
        // exactly these buttons.
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GR_TEXT_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(GR_TEXT_NO)), 0);
    }
    // Starts the command's guild transaction: disbanding and leaving on the
    // own guild, the rest on the member.
    void Execute(uint32_t command) {
        // Looked up again, because time passes between the question and its answer. If the member
        // has left meanwhile, the command is logged and dropped; command 0 is dropped without a
        // log entry.
        const GuildMember* member = GrMember(m_slot);
        if (!command || !member) {
            if (command)
                LogMsg(LOG_ERROR, "Guild roster: member in slot %u gone before command %u", m_slot,
                       command);
            return;
        }
        if (command == GR_TRANSACTION_DISBAND || command == GR_TRANSACTION_LEAVE) {
            GuildTransactionBegin(command, {}, GuildCliGetName(GuildCliGetPlayerGuildId()));
            return;
        }
        const GuildMemberView view = GuildCliViewMember(member);
        // The transaction is given the name that belongs to the slot, while the display name goes
        // along separately. The two can differ, which is also why the tooltip has a line for the
        // first.
        GuildTransactionBegin(command, {GuildCliGetMember(m_slot), 0}, view.displayName);
    }

    uint32_t m_slot = 0;
    uint32_t m_status = 0;
    uint32_t m_command = 0;  // waiting for the question's answer
    // The offline time as last computed. Unit and value are compared together, since the same
    // number can occur in two units.
    TimeUnitValue m_offline{0, 0};
};

// ---------------------------------------------------------------------------
// The member's tooltip

constexpr uint32_t GT_TEXT_TITLE = 8;
constexpr uint32_t GT_TEXT_NAME = 559;
constexpr uint32_t GT_TEXT_INVITED = 553;
constexpr uint32_t GT_TEXT_JOINED = 554;
constexpr uint32_t GT_TEXT_THIRD = 555;
constexpr uint32_t GT_TEXT_STATUS_SINCE = 38395;
constexpr uint32_t GT_TEXT_STATUS = 557;
constexpr float GT_TIMER_SECONDS = 30;
constexpr float GT_WIDTH = 240;

// Looks its member up again by slot on a timer and on update messages. Lines that do not apply are
// hidden rather than destroyed, and both layout and size calculation pass over them.
class CGuildMemberTip : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* slot =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(slot, "msg.createParam");
        m_slot = slot ? *slot : 0;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        FrameCreate(m_frameId, 0x300, GUILD_MEMBER_TIP_TITLE, UiCtlLabelProc, 0, u"TxtTitle");
        // The codes from NAME to STATUS must be consecutive. ForEachShown walks the same run with
        // the title in front, so a new line needs a code inside that range.
        for (uint32_t line = GUILD_MEMBER_TIP_NAME; line <= GUILD_MEMBER_TIP_STATUS; ++line)
            if (const FrameId text = FrameCreate(m_frameId, 0, line, CtlTextProc, 0, nullptr))
                FrameSetMouseFlags(text, 0, ~0u);
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + GUILD_UI_MEMBER_UPDATED);
        FrameSetTimer(m_frameId, 0, GT_TIMER_SECONDS);
        Update();
    }
    void OnFrameTimer(uintptr_t) override {
        // Set again on each tick, so the elapsed time goes on being refreshed while the tooltip
        // exists.
        FrameSetTimer(m_frameId, 0, GT_TIMER_SECONDS);
        Update();
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float y = layout->clientHeight;
        // y starts at the client height and goes down, which puts the title on top. The heights
        // come from the same walk as in OnFrameCalcSize, so the lines fill exactly the size that
        // was asked for.
        ForEachShown(layout->clientWidth, [&](FrameId child, float h) {
            GrPlace(child, 0, y - h, layout->clientWidth, h);
            y -= h;
        });
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const float width = GT_WIDTH * FrameGetPixelSize();
        float total = 0;
        ForEachShown(width, [&](FrameId, float h) { total += h; });
        calc->outSize[0] = width;
        calc->outSize[1] = total;
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId != FRAME_MSG_GAME + GUILD_UI_MEMBER_UPDATED || !hdr->param || !*hdr->param)
            return false;
        auto* tip = Ptr<CGuildMemberTip>(*hdr);
        const auto* update = reinterpret_cast<const GuildUiMemberUpdate*>(p1);
        const GuildMember* member = GrMember(tip->m_slot);
        // An update for another member counts as handled but redraws nothing. GrMember finds a
        // member only if the slot has a name, so the comparison has a string on that side.
        if (update && member && update->name &&
            StrCmp(update->name, GuildCliGetMember(tip->m_slot)) == 0) {
            tip->Update();
            // Counts the 30 seconds anew from this update, as the lines have just been refreshed.
            FrameSetTimer(hdr->frameId, 0, GT_TIMER_SECONDS);
        }
        *result = 0;
        return true;
    }

private:
    template <class Visit>
    void ForEachShown(float width, Visit visit) {
        for (uint32_t code = GUILD_MEMBER_TIP_TITLE; code <= GUILD_MEMBER_TIP_STATUS; ++code)
            if (const FrameId child = FrameGetChild(m_frameId, code); child && FrameIsShown(child))
                visit(child, GrHeightAt(child, width));
    }
    // A hidden line keeps its old text, which does no harm, since a line gets a new text whenever
    // it is shown again.
    void Line(uint32_t code, const char16_t* coded, bool shown = true) {
        const FrameId line = FrameGetChild(m_frameId, code);
        if (!line)
            return;
        FrameShow(line, shown);
        if (shown)
            CtlTextSetText(line, coded);
    }
    void Update() {
        const GuildMember* member = GrMember(m_slot);
        if (!member) {
            LogMsg(LOG_ERROR, "Guild roster: no member in slot %u for the tooltip", m_slot);
            return;
        }
        const GuildMemberView view = GuildCliViewMember(member);
        const char16_t* name = GuildCliGetMember(m_slot);
        const char16_t* character = view.displayName ? view.displayName : u"";
        Line(GUILD_MEMBER_TIP_TITLE,
             TextEncodeFormat(GT_TEXT_TITLE, {TextStr(TEXT_PARAM_STR1, character)}));
        // Shown only if the slot's name differs from the character name, which the title already
        // gives.
        Line(GUILD_MEMBER_TIP_NAME,
             TextEncodeFormat(GT_TEXT_NAME, {TextStr(TEXT_PARAM_STR1, name ? name : u"")}),
             name && StrCmp(name, character) != 0);
        // Invited members and guests get the invitation wording for the date, and neither a note
        // nor a status line.
        const bool guest = view.rank == GUILD_RANK_INVITED || view.rank == GUILD_RANK_GUEST;
        TextBuffer date;
        TextConcatBuf(&date, ConstTimeFormatDate(OsTimeFromDayMinute(view.valueC)));
        Line(GUILD_MEMBER_TIP_JOINED, TextEncodeFormat(guest ? GT_TEXT_INVITED : GT_TEXT_JOINED,
                                                       {TextCoded(TEXT_PARAM_CODED1, date.Ptr())}));
        Line(GUILD_MEMBER_TIP_THIRD,
             TextEncodeFormat(GT_TEXT_THIRD,
                              {TextStr(TEXT_PARAM_STR1, view.otherName ? view.otherName : u"")}));
        Line(GUILD_MEMBER_TIP_NOTE,
             TextEncodeFormat(UI_TEXT_LITERAL,
                              {TextStr(TEXT_PARAM_STR1, view.text ? view.text : u"")}),
             !guest && view.text && view.text[0]);
        TextBuffer status;
        TextEncodeIdBuf(&status, GuildMemberStatusText(view.valueB));
        const char16_t* statusLine = nullptr;
        // With known offline minutes the line also tells for how long. 5 minutes that were
        // received 60 seconds ago count as 300 + 60 = 360 seconds.
        if (view.valueA) {
            TextBuffer since;
            TextConcatBuf(&since, ConstTimeFormatElapsed(
                                      GuildMemberOfflineSeconds(GrFacts(view), TimeGetMs())));
            statusLine = TextEncodeFormat(GT_TEXT_STATUS_SINCE,
                                          {TextCoded(TEXT_PARAM_CODED1, status.Ptr()),
                                           TextCoded(TEXT_PARAM_CODED1 + 1, since.Ptr())});
        } else {
            statusLine =
                TextEncodeFormat(GT_TEXT_STATUS, {TextCoded(TEXT_PARAM_CODED1, status.Ptr())});
        }
        Line(GUILD_MEMBER_TIP_STATUS, statusLine, !guest);
        // New texts and hidden lines change the heights, so the lines have to be placed again.
        FrameRequestLayout(m_frameId);
    }

    uint32_t m_slot = 0;
};

// ---------------------------------------------------------------------------
// The member category

uint32_t GrMemberSort(FrameId a, FrameId b) {
    // The child code of an entry is its slot. A result of 1 puts a after b; a pair with a missing
    // member returns 0, so an entry whose member has just left does not upset the sort.
    const GuildMember* ma = GrMember(FrameGetChildCode(a));
    const GuildMember* mb = GrMember(FrameGetChildCode(b));
    if (!ma || !mb)
        return 0;
    return GuildMemberAfter(GrFacts(GuildCliViewMember(ma)), GrFacts(GuildCliViewMember(mb)),
                            TimeGetMs())
               ? 1
               : 0;
}

// The category's and the member list's own messages.
enum : uint32_t {
    // The values run from FRAME_MSG_EX + 8 to + 16 and so stay clear of the entry's own + 20 and +
    // 21. The member list and the categories share ids, but only a category answers REMOVE and
    // REFRESH through p2.
    GR_MSG_ADD = FRAME_MSG_EX + 8,  // p1 slot, p2 1: update the header
    GR_MSG_REMOVE,                  // p1 slot; category: p2 bool* removed
    GR_MSG_REFRESH,                 // p1 slot; category: p2 bool* handled
    GR_MSG_TICK,
    GR_MSG_EMPTY,         // category: p2 bool*
    GR_MSG_KEEP_INVITE,   // member list: p1 flag
    GR_MSG_SELECT_FIRST,  // p2 uint32_t* slot selected (GUILD_ROSTER_NO_SELECTION: none)
    GR_MSG_SELECTED,      // member list: p1 slot, p2 the category it was selected in
    GR_MSG_GET_SELECTED,  // member list: p2 uint32_t* slot
};

// The view and its page lie between a category and the member list, so the search goes up by class
// instead of counting parents. It returns 0 at the top, and the caller then drops its message.
FrameId GrMemberListOf(FrameId frame) {
    for (FrameId f = FrameGetParent(frame); f; f = FrameGetParent(f))
        if (FrameHasClass(f, GuildMemberListProc))
            return f;
    return 0;
}

class CGuildMemberCategory : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        const auto* rank =
            p1 ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const uintptr_t*>(p1))
               : nullptr;
        ASSERT_TEXT(rank, "msg.createParam");
        m_rank = *rank;
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        const char16_t* name = TextEncodeId(GrCategoryOf(m_rank).text);
        // The header's create parameter points at the coded name.
        const uintptr_t nameWords[1] = {reinterpret_cast<uintptr_t>(name)};
        FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_HEADER, UiCtlGroupHeaderProc,
                    reinterpret_cast<uintptr_t>(nameWords), u"Header");
        if (const FrameId list = FrameCreate(m_frameId, 0x200, GUILD_CATEGORY_LIST,
                                             CtlFrameListProc, 0, u"ListMembers")) {
            FramePushClass(list, CtlFrameListSelectProc, 0);
            FrameSetMouseFlags(list, 0, ~0u);
            CtlFrameListSetSortProc(list, GrMemberSort);
        }
        UpdateHeader();
        UpdateInvite();
        // Only these two categories have an information text and an invite edit, which depend on
        // the own rank and the guild's level. The others need neither message.
        if (m_rank == GUILD_RANK_INVITED || m_rank == GUILD_RANK_GUEST)
            for (const uint32_t n : {GUILD_UI_RANK, GUILD_UI_LEVEL})
                FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        // One bit for each rank, set while the category is closed: rank 2 uses 1 << 2 = 4. The
        // stored state has to reach both the header and the contents, so each is switched here.
        if (GuildUiContextGet()->m_collapsedMemberCategories & (1u << m_rank)) {
            if (const FrameId header = FrameGetChild(m_frameId, GUILD_CATEGORY_HEADER))
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 0, 0);
            ShowContents(false);
        }
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == GUILD_CATEGORY_LIST &&
            notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
            // The frame id goes along so that the member list knows which category's selection to
            // leave alone.
            if (const FrameId members = GrMemberListOf(m_frameId))
                FrameSendMsg(members, GR_MSG_SELECTED, notify->notifyData, m_frameId);
            return;
        }
        if (notify->childCode != GUILD_CATEGORY_HEADER ||
            notify->notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN)
            return;
        // Written before the contents are switched. UpdateInvite reads the same bit later to keep
        // newly created children hidden in a closed category.
        uint32_t& bits = GuildUiContextGet()->m_collapsedMemberCategories;
        if (notify->notifyData)
            bits &= ~(1u << m_rank);
        else
            bits |= 1u << m_rank;
        ShowContents(notify->notifyData != 0);
    }
    void OnFrameLayout(uintptr_t p1) override {
        GuildCategoryLayout(m_frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        GuildCategoryCalcSize(m_frameId, reinterpret_cast<const FrameMsgCalcSize*>(p1));
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* category = Ptr<CGuildMemberCategory>(*hdr);
        // Removing, refreshing and the question for emptiness answer through the caller's bool,
        // because result is 0 for every message handled here.
        const auto out = [p2](bool value) {
            ASSERT_TEXT(p2, "out");
            *reinterpret_cast<bool*>(p2) = value;
        };
        switch (hdr->msgId) {
            case FRAME_MSG_GAME + GUILD_UI_RANK:
            case FRAME_MSG_GAME + GUILD_UI_LEVEL:
                category->UpdateInvite();
                break;
            case GR_MSG_ADD:
                category->Add(uint32_t(p1), p2 != 0);
                break;
            case GR_MSG_REMOVE:
                out(category->Remove(uint32_t(p1)));
                break;
            case GR_MSG_REFRESH:
                out(category->Refresh(uint32_t(p1)));
                break;
            case GR_MSG_TICK:
                category->Tick();
                break;
            case GR_MSG_EMPTY:
                out(category->Empty());
                break;
            case GR_MSG_SELECT_FIRST:
                ASSERT_TEXT(p2, "out");
                if (p2)
                    *reinterpret_cast<uint32_t*>(p2) = category->SelectFirst();
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    FrameId List() const {
        return FrameGetChild(m_frameId, GUILD_CATEGORY_LIST);
    }
    bool Holds(uint32_t slot) const {
        const FrameId list = List();
        return list && CtlFrameListGetItemFrameId(list, slot);
    }
    void Add(uint32_t slot, bool header) {
        const FrameId list = List();
        const GuildMember* member = GrMember(slot);
        // A slot that is already in the list is left alone, so a repeated add cannot count a
        // member twice.
        if (!list || !member || Holds(slot))
            return;
        // The entry copies the slot while it is being created, so the address of the parameter is
        // enough. The counts change only once the item exists.
        if (!CtlFrameListAddItem(list, 0, slot, GuildMemberProc,
                                 reinterpret_cast<uintptr_t>(&slot)))
            return;
        ++m_total;
        if (GuildCliViewMember(member).valueB)
            ++m_online;
        if (header)
            UpdateHeader();
    }
    bool Remove(uint32_t slot) {
        const FrameId list = List();
        const FrameId entry = list ? CtlFrameListGetItemFrameId(list, slot) : 0;
        if (!entry)
            return false;
        // Asked before the item is removed, since the status is held by the entry and goes with
        // it.
        if (EntryStatus(entry)) {
            ASSERT_TEXT(m_online, "m_countOnline");
            --m_online;
        }
        ASSERT_TEXT(m_total, "m_countTotal");
        --m_total;
        CtlFrameListRemoveItem(list, slot);
        UpdateHeader();
        return true;
    }
    bool Refresh(uint32_t slot) {
        const FrameId list = List();
        const FrameId entry = list ? CtlFrameListGetItemFrameId(list, slot) : 0;
        if (!entry)
            return false;
        // The status is read before and after the forced refresh. Only a step between offline and
        // online moves the count: 0 to 1 adds one, 1 to 2 leaves it.
        const bool wasOnline = EntryStatus(entry) != 0;
        FrameSendMsg(entry, GM_MSG_REFRESH, 1, 0);
        const bool online = EntryStatus(entry) != 0;
        // Status and offline time both decide the order, so the entry may belong somewhere else
        // after a change.
        CtlFrameListSortItem(list, slot);
        if (wasOnline != online)
            online ? ++m_online : --m_online;
        ASSERT_TEXT(m_online <= m_total, "m_countOnline <= m_countTotal");
        UpdateHeader();
        return true;
    }
    void Tick() {
        const FrameId list = List();
        if (!list)
            return;
        for (FrameId child = FrameGetFirstChild(list); child; child = FrameGetNextSibling(child))
            FrameSendMsg(child, GM_MSG_REFRESH, 0, 0);
        // Sorted once the walk is over, because moving the children would disturb the sibling
        // chain the loop follows. The passing of time alone can change the order, so this is done
        // on each tick.
        CtlFrameListSort(list);
    }
    bool Empty() const {
        return m_total == 0;
    }
    // Selects the top entry of the list; its slot, or GUILD_ROSTER_NO_SELECTION.
    uint32_t SelectFirst() {
        const FrameId list = List();
        const FrameId first = list && FrameIsShown(list) ? FrameGetFirstChild(list) : 0;
        if (!first)
            return GUILD_ROSTER_NO_SELECTION;
        const uint32_t slot = FrameGetChildCode(first);
        CtlFrameListSelectItem(list, slot);
        return slot;
    }
    uint32_t Rank() const {
        return m_rank;
    }
    void UpdateHeader() {
        if (const FrameId header = FrameGetChild(m_frameId, GUILD_CATEGORY_HEADER))
            FrameSendMsg(
                header, UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                reinterpret_cast<uintptr_t>(GuildCategoryHeaderText(m_rank, m_online, m_total)), 0);
    }

private:
    // The status starts at 0, so an entry that does not answer counts as offline.
    static uint32_t EntryStatus(FrameId entry) {
        uint32_t status = 0;
        FrameSendMsg(entry, GM_MSG_STATUS, 0, reinterpret_cast<uintptr_t>(&status));
        return status;
    }
    bool Open() const {
        return !(GuildUiContextGet()->m_collapsedMemberCategories & (1u << m_rank));
    }
    void ShowContents(bool show) {
        GuildCategoryShowContents(m_frameId, show);
    }
    // The information text and the invite edit of the invited and guest
    // categories, by the own rank and the guild's level.
    void UpdateInvite() {
        if (m_rank != GUILD_RANK_INVITED && m_rank != GUILD_RANK_GUEST)
            return;
        const bool observer = MissionCliIsObserver();
        const uint32_t own = GuildCliGetPlayerRank();
        const uint32_t level = GuildCliGetLevel(GuildCliGetPlayerGuildId());
        FrameId info = FrameGetChild(m_frameId, GUILD_CATEGORY_INFO);
        if (observer) {
            if (info)
                FrameDestroy(info);
        } else {
            // An existing text frame is filled again; it is created only if missing, such as on
            // the first call.
            if (!info)
                info = FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_INFO, CtlTextMlProc, 0,
                                   u"TxtInfo");
            // The own rank picks the text, and for guests the guild's level as well. An officer
            // below GUILD_HALL_LEVEL gets 36695 and no edit; from that level on it is 515,
            // together with the edit.
            uint32_t text = 0;
            if (m_rank == GUILD_RANK_INVITED)
                text = own < GR_INVITE_RANK ? 36693 : 516;
            else
                text = own < GR_INVITE_RANK ? 36694 : level < GUILD_HALL_LEVEL ? 36695 : 515;
            if (info)
                CtlTextMlSetText(info, TextEncodeId(text));
        }
        const bool allowed = !observer && own >= GR_INVITE_RANK &&
                             (m_rank == GUILD_RANK_INVITED || level >= GUILD_HALL_LEVEL);
        const FrameId edit = FrameGetChild(m_frameId, GUILD_CATEGORY_INVITE);
        // The edit is created or destroyed only when the permission changes, so a half typed name
        // survives a rank or level message that leaves the permission as it was.
        if (allowed && !edit) {
            const uint32_t kind =
                m_rank == GUILD_RANK_INVITED ? GUILD_INVITE_MEMBER : GUILD_INVITE_GUEST;
            FrameCreate(m_frameId, 0x300, GUILD_CATEGORY_INVITE, GuildInviteEditProc,
                        reinterpret_cast<uintptr_t>(&kind), u"Invite");
        } else if (!allowed && edit) {
            FrameDestroy(edit);
        }
        // A child created above would otherwise appear inside a closed category.
        if (!Open())
            ShowContents(false);
        FrameRequestLayout(m_frameId);
    }
    uint32_t m_rank = 0;
    // Counts the entries through Add and Remove. Empty relies on it, and the member list drops a
    // category on that answer, so a wrong count would lose a category or leave an empty one.
    uint32_t m_total = 0;
    uint32_t m_online = 0;
};

// ---------------------------------------------------------------------------
// The member list: the categories in their rank order

uint32_t GrCategorySort(FrameId a, FrameId b) {
    // The child code of a category is its rank, which is turned into the sort key here. Equal keys
    // give 0 and count as in order.
    return GrCategoryOf(FrameGetChildCode(a)).sortKey > GrCategoryOf(FrameGetChildCode(b)).sortKey
               ? 1
               : 0;
}

// Holds the categories as items of the view's page, keyed by rank. It keeps what a single category
// cannot know: the slot selected across the whole roster, and whether empty invited and guest
// categories stay.
class CGuildMemberList : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const CtlViewChild page{0, CtlFrameListProc, 0};
        if (const FrameId view = FrameCreate(m_frameId, 0x20000, 0, UiCtlViewProc,
                                             reinterpret_cast<uintptr_t>(&page), u"View")) {
            FramePushClass(view, UiCtlBackgroundProc, 0);
            if (const FrameId list = CtlViewGetPage(view))
                CtlFrameListSetSortProc(list, GrCategorySort);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (const FrameId view = FrameGetChild(m_frameId, 0))
            GrPlace(view, 0, 0, layout->clientWidth, layout->clientHeight);
    }

    FrameId Categories() const {
        const FrameId view = FrameGetChild(m_frameId, 0);
        return view ? CtlViewGetPage(view) : 0;
    }
    // With create set, a missing category is made on its first use, so categories appear with
    // their first member. Without it, 0 tells that the rank has none.
    FrameId Category(uint32_t rank, bool create) {
        const FrameId list = Categories();
        if (!list)
            return 0;
        FrameId frame = CtlFrameListGetItemFrameId(list, rank);
        if (!frame && create)
            frame = CtlFrameListAddItem(list, 0, rank, GuildMemberCategoryProc,
                                        reinterpret_cast<uintptr_t>(&rank));
        return frame;
    }
    // The answer starts as false, so a category that does not handle the message counts as a no.
    static bool Ask(FrameId category, uint32_t msgId, uint32_t slot) {
        bool answer = false;
        FrameSendMsg(category, msgId, slot, reinterpret_cast<uintptr_t>(&answer));
        return answer;
    }
    void Add(uint32_t slot, bool header) {
        const GuildMember* member = GrMember(slot);
        if (!member)
            return;
        if (const FrameId category = Category(GuildCliViewMember(member).rank, true))
            FrameSendMsg(category, GR_MSG_ADD, slot, header ? 1 : 0);
    }
    void Remove(uint32_t slot) {
        const FrameId list = Categories();
        if (!list)
            return;
        // The categories are asked in turn, because the guild data no longer tells where the entry
        // is: the member may be gone already or have a new rank.
        for (FrameId frame = FrameGetFirstChild(list); frame; frame = FrameGetNextSibling(frame)) {
            if (!Ask(frame, GR_MSG_REMOVE, slot))
                continue;
            // Read while the frame still exists, since the category may be removed below. The
            // return at the end of this pass also keeps the loop from asking a removed frame for
            // its sibling.
            const uint32_t rank = FrameGetChildCode(frame);
            const bool kept =
                (rank == GUILD_RANK_INVITED || rank == GUILD_RANK_GUEST) && m_keepInvite;
            if (!kept && Ask(frame, GR_MSG_EMPTY, 0))
                CtlFrameListRemoveItem(list, rank);
            // Update comes through here too, so a selected member who changes rank loses the
            // selection, and the parent is told.
            if (slot == m_selected) {
                m_selected = GUILD_ROSTER_NO_SELECTION;
                FrameNotifyParent(m_frameId, GUILD_ROSTER_NOTIFY_SELECT, m_selected, 0);
            }
            return;
        }
    }
    void Update(uint32_t slot) {
        const GuildMember* member = GrMember(slot);
        if (!member)
            return;
        const uint32_t rank = GuildCliViewMember(member).rank;
        // If the category of the current rank holds the slot, a refresh in place is enough. A no
        // means that the entry sits under its old rank or nowhere: a member made officer is then
        // removed from the members and added to the officers.
        if (const FrameId category = Category(rank, false);
            category && Ask(category, GR_MSG_REFRESH, slot))
            return;
        Remove(slot);
        Add(slot, true);
    }
    // keep doubles as the create flag: true makes both categories even without members, false only
    // finds them and drops the empty ones. The flag is stored for Remove, which applies the same
    // rule when a last member leaves.
    void KeepInvite(bool keep) {
        m_keepInvite = keep;
        const FrameId list = Categories();
        for (const uint32_t rank : {GUILD_RANK_INVITED, GUILD_RANK_GUEST}) {
            const FrameId category = Category(rank, keep);
            if (!keep && category && Ask(category, GR_MSG_EMPTY, 0))
                CtlFrameListRemoveItem(list, rank);
        }
    }
    void Tick() {
        const FrameId list = Categories();
        for (FrameId frame = list ? FrameGetFirstChild(list) : 0; frame;
             frame = FrameGetNextSibling(frame))
            FrameSendMsg(frame, GR_MSG_TICK, 0, 0);
    }
    // The top member of the first category showing members (a closed
    // category's are hidden).
    uint32_t SelectFirst() {
        const FrameId list = Categories();
        for (FrameId f = list ? FrameGetFirstChild(list) : 0; f; f = FrameGetNextSibling(f)) {
            if (!FrameIsShown(f))
                continue;
            uint32_t first = GUILD_ROSTER_NO_SELECTION;
            FrameSendMsg(f, GR_MSG_SELECT_FIRST, 0, reinterpret_cast<uintptr_t>(&first));
            if (first == GUILD_ROSTER_NO_SELECTION)
                continue;
            // The category's list may already have reported this selection through
            // GR_MSG_SELECTED. In that case the comparison with m_selected stops a second
            // notification; otherwise this call records it.
            Selected(first, f);
            return first;
        }
        // With nothing to select, the earlier selection stays and is returned.
        return m_selected;
    }
    // One category's list selected a member: the others let go of theirs.
    void Selected(uint32_t slot, FrameId from) {
        const FrameId list = Categories();
        for (FrameId f = list ? FrameGetFirstChild(list) : 0; f; f = FrameGetNextSibling(f))
            if (f != from)
                if (const FrameId entries = FrameGetChild(f, GUILD_CATEGORY_LIST))
                    CtlFrameListClearSelection(entries);
        // The other lists are cleared even if the slot is the same, but the parent hears of a real
        // change only.
        if (slot == m_selected)
            return;
        m_selected = slot;
        FrameNotifyParent(m_frameId, GUILD_ROSTER_NOTIFY_SELECT, slot, 0);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* list = Ptr<CGuildMemberList>(*hdr);
        switch (hdr->msgId) {
            case GR_MSG_ADD:
                list->Add(uint32_t(p1), p2 != 0);
                break;
            case GR_MSG_REMOVE:
                list->Remove(uint32_t(p1));
                break;
            case GR_MSG_REFRESH:
                list->Update(uint32_t(p1));
                break;
            case GR_MSG_TICK:
                list->Tick();
                break;
            case GR_MSG_KEEP_INVITE:
                list->KeepInvite(p1 != 0);
                break;
            // Both write a slot through p2. Selecting the first member may change the selection on
            // the way, while the other message only reads it.
            case GR_MSG_SELECT_FIRST:
            case GR_MSG_GET_SELECTED:
                ASSERT_TEXT(p2, "out");
                if (p2)
                    *reinterpret_cast<uint32_t*>(p2) =
                        hdr->msgId == GR_MSG_SELECT_FIRST ? list->SelectFirst() : list->m_selected;
                break;
            case GR_MSG_SELECTED:
                list->Selected(uint32_t(p1), FrameId(p2));
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

private:
    bool m_keepInvite = false;
    uint32_t m_selected = GUILD_ROSTER_NO_SELECTION;
};

// Without a member list the message is dropped, so a caller that passes an address for the answer
// must preset the value, as OnFrameCreate and GuildRosterGetSelected do.
void GrToList(FrameId roster, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    if (const FrameId members = FrameGetChild(roster, GUILD_ROSTER_MEMBERS))
        FrameSendMsg(members, msgId, p1, p2);
}

// The messages the roster registers for. Each one needs its case in CGuildRoster::OnOwnMessage,
// and a new case there needs its number here.
constexpr uint32_t GR_MESSAGES[] = {GUILD_UI_RANK,           GUILD_UI_MEMBER_ADDED,
                                    GUILD_UI_MEMBER_REMOVED, GUILD_UI_MEMBER_UPDATED,
                                    GUILD_UI_DESCRIBED,      GUILD_UI_DESCRIBED_FULL};

constexpr uint32_t GR_FORM_SIZE[2] = {404, 396};
constexpr uint32_t GR_FORM_ROWS[1][8] = {
    {GUILD_ROSTER_TABARD, 0, 0, 64, 64, FRAME_FORM_LEFT | FRAME_FORM_TOP, 64, 64},
};

// Keeps no member data of its own. It looks up the names in guild messages and passes slots on to
// the member list, which does the rest.
class CGuildRoster : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        FrameCreate(m_frameId, 0, GUILD_ROSTER_MEMBERS, GuildMemberListProc, 0, u"Members");
        // The emblem sits above the list, not behind it: the list is opaque.
        if (const FrameId tabard =
                FrameCreate(m_frameId, 0x6000, GUILD_ROSTER_TABARD, UiTabardProc, 0, u"Tabard"))
            FrameSetLayer(tabard, -1);
        FrameRegisterForm(m_frameId, u"GuildRoster", GR_FORM_SIZE, 1, GR_FORM_ROWS);
        // The order matters: first the members, then the invited and guest categories, and the
        // selection last, when the list is complete and its top member is known.
        uint32_t cursor = 0;
        while (const char16_t* name = GuildCliEnumMembers(&cursor))
            if (const GuildMember* member = GuildCliFindMember(name))
                GrToList(m_frameId, GR_MSG_ADD, GuildCliViewMember(member).slot, 1);
        GrToList(m_frameId, GR_MSG_KEEP_INVITE, GrOfficer() ? 1 : 0, 0);
        uint32_t first = GUILD_ROSTER_NO_SELECTION;
        GrToList(m_frameId, GR_MSG_SELECT_FIRST, 0, reinterpret_cast<uintptr_t>(&first));
        UpdateTabard();
        for (const uint32_t n : GR_MESSAGES)
            FrameRegisterMsg(m_frameId, FRAME_MSG_GAME + n);
        FrameSetTimer(m_frameId, 0, GR_TIMER_SECONDS);
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float px = FrameGetPixelSize();
        // y counts from the bottom. At pixel size 1 and a height of 396, the emblem of 64 is
        // placed at 332 and the list gets 396 - 68 = 328. A hidden emblem leaves the full height
        // to the list.
        float top = layout->clientHeight;
        if (const FrameId tabard = FrameGetChild(m_frameId, GUILD_ROSTER_TABARD);
            tabard && FrameIsShown(tabard)) {
            const float size = GR_TABARD_SIZE * px;
            GrPlace(tabard, 0, top - size, size, size);
            top -= size + GR_GAP * px;
        }
        if (const FrameId members = FrameGetChild(m_frameId, GUILD_ROSTER_MEMBERS))
            GrPlace(members, 0, 0, layout->clientWidth, top > 0 ? top : 0);
    }
    // The own guild's emblem; the tabard shows only while there is one.
    void UpdateTabard() {
        const FrameId tabard = FrameGetChild(m_frameId, GUILD_ROSTER_TABARD);
        if (!tabard)
            return;
        const uint32_t own = GuildCliGetPlayerGuildId();
        const uint32_t* emblem = own ? GuildCliGetEmblem(own) : nullptr;
        if (emblem) {
            const UiTabardSource source{0, emblem};
            FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&source), 0);
        }
        // Compared first, so a mere change of emblem is redrawn without a new layout of the page.
        if (FrameIsShown(tabard) != (emblem != nullptr)) {
            FrameShow(tabard, emblem != nullptr);
            FrameInvalidateLayout(m_frameId);  // the list makes room or takes it back
        }
    }
    void OnFrameTimer(uintptr_t) override {
        GrToList(m_frameId, GR_MSG_TICK, 0, 0);
        FrameSetTimer(m_frameId, 0, GR_TIMER_SECONDS);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // Smaller ids must be turned away first, because the unsigned subtraction in the switch
        // would wrap them to large numbers.
        if (hdr->msgId < FRAME_MSG_GAME || !hdr->param || !*hdr->param)
            return false;
        const FrameId roster = hdr->frameId;
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case GUILD_UI_RANK:
                GrToList(roster, GR_MSG_KEEP_INVITE, GrOfficer() ? 1 : 0, 0);
                break;
            case GUILD_UI_MEMBER_ADDED:
                if (const auto* added = reinterpret_cast<const GuildUiName*>(p1))
                    if (const GuildMember* member = GuildCliFindMember(added->name))
                        GrToList(roster, GR_MSG_ADD, GuildCliViewMember(member).slot, 1);
                break;
            case GUILD_UI_MEMBER_REMOVED:
                // This message carries the slot itself where the added and updated ones carry a
                // name, so no lookup of the departed member is needed.
                if (const auto* slot = reinterpret_cast<const uint32_t*>(p1))
                    GrToList(roster, GR_MSG_REMOVE, *slot, 0);
                break;
            case GUILD_UI_MEMBER_UPDATED:
                // The refresh covers a change of rank as well, because the member list moves the
                // entry if it is not in the category of the current rank.
                if (const auto* update = reinterpret_cast<const GuildUiMemberUpdate*>(p1))
                    if (const GuildMember* member = GuildCliFindMember(update->name))
                        GrToList(roster, GR_MSG_REFRESH, GuildCliViewMember(member).slot, 0);
                break;
            case GUILD_UI_DESCRIBED:
            case GUILD_UI_DESCRIBED_FULL: {
                const auto* described = reinterpret_cast<const GuildUiGuild*>(p1);
                // A description of another guild is left unhandled, since only the own emblem is
                // shown here.
                if (!described || described->guildId != GuildCliGetPlayerGuildId())
                    return false;
                Ptr<CGuildRoster>(*hdr)->UpdateTabard();
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }
};

// Adds the messages that the category and the selecting list send to an entry, and hands the
// others to CGuildMember. It has no fields of its own and works on the base object throughout.
class CGuildMemberEntry : public CGuildMember {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* entry = Ptr<CGuildMember>(*hdr);
        if (hdr->msgId == GM_MSG_STATUS) {
            ASSERT_TEXT(p2, "guildStatus");
            *reinterpret_cast<uint32_t*>(p2) = entry->Status();
            *result = 0;
            return true;
        }
        if (hdr->msgId == GM_MSG_REFRESH) {
            entry->Refresh(p1 != 0);
            *result = 0;
            return true;
        }
        // The selecting list decides which entry is selected; the entry only shows it through its
        // selection frame.
        if (hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT ||
            hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_DESELECT) {
            entry->Select(hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
            *result = 0;
            return true;
        }
        return CGuildMember::OnOwnMessage(hdr, p1, p2, result);
    }
};

}  // namespace

uint32_t GuildRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildRoster>(hdr, p1, p2);
}
uint32_t GuildMemberListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildMemberList>(hdr, p1, p2);
}
uint32_t GuildMemberCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildMemberCategory>(hdr, p1, p2);
}
// Must name CGuildMemberEntry. With the base class the status, refresh and select messages would
// go unanswered, and the online counts would stay wrong.
uint32_t GuildMemberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildMemberEntry>(hdr, p1, p2);
}
uint32_t GuildMemberTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGuildMemberTip>(hdr, p1, p2);
}

// The preset value is returned unchanged when the roster has no member list.
uint32_t GuildRosterGetSelected(FrameId roster) {
    uint32_t slot = GUILD_ROSTER_NO_SELECTION;
    GrToList(roster, GR_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&slot));
    return slot;
}

// The minutes are as old as receivedMs, so the time since then is added: 5 minutes received 90500
// ms ago give 90 + 300 = 390 seconds. The unsigned difference stays right when the millisecond
// clock wraps once. Zero minutes means unknown and stays 0 instead of growing.
uint32_t GuildMemberOfflineSeconds(const GuildRosterMember& member, uint32_t nowMs) {
    if (!member.offlineMinutes)
        return 0;
    return (nowMs - member.receivedMs) / 1000 + member.offlineMinutes * 60;
}

// Status 0 gives the same text as GR_TEXT_OFFLINE, so entry and tooltip agree on it. A status
// without a case gives the unknown text.
uint32_t GuildMemberStatusText(uint32_t status) {
    switch (status) {
        case 0:
            return 493;
        case 1:
            return 494;
        case 2:
            return 492;
        case 3:
            return 491;
        default:
            return GR_TEXT_UNKNOWN;
    }
}

// True if a belongs below b. Online members come first, by name; then offline members with a known
// time, the shortest first; then those without one, by name. Two equal members give false both
// ways, as a sort requires.
bool GuildMemberAfter(const GuildRosterMember& a, const GuildRosterMember& b, uint32_t nowMs) {
    const auto byName = [&] {
        return StrCmp(a.characterName ? a.characterName : u"",
                      b.characterName ? b.characterName : u"") > 0;
    };
    if ((a.status != 0) != (b.status != 0))
        return a.status == 0;
    if (a.status != 0)
        return byName();
    if ((a.offlineMinutes == 0) != (b.offlineMinutes == 0))
        return a.offlineMinutes == 0;
    if (a.offlineMinutes == 0)
        return byName();
    // Compares the rounded units that the entries show, not the seconds, so two members with the
    // same unit and value are ordered by name even if their seconds differ. A unit with a larger
    // number has to be the longer one for this to hold.
    TimeUnitValue ua{}, ub{};
    TimeToUnit(GuildMemberOfflineSeconds(a, nowMs), &ua);
    TimeToUnit(GuildMemberOfflineSeconds(b, nowMs), &ub);
    if (ua.unit != ub.unit)
        return ua.unit > ub.unit;
    if (ua.value != ub.value)
        return ua.value > ub.value;
    return byName();
}

// The leader's category and an empty one show the bare name, invited members a total, the others
// online and total. With 3 of 12 online, the first number is 3 and the second 12.
const char16_t* GuildCategoryHeaderText(uint32_t rank, uint32_t online, uint32_t total) {
    const uint32_t text = GrCategoryOf(rank).text;
    if (rank == GUILD_RANK_LEADER || total == 0)
        return TextEncodeId(text);
    TextBuffer name;
    TextConcatBuf(&name, TextEncodeId(text));
    if (rank == GUILD_RANK_INVITED)
        return TextEncodeFormat(GR_TEXT_COUNT_TOTAL, {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                                      TextNum(TEXT_PARAM_NUM1, total)});
    return TextEncodeFormat(GR_TEXT_COUNT_ONLINE, {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                                   TextNum(TEXT_PARAM_NUM1, online),
                                                   TextNum(TEXT_PARAM_NUM1 + 1, total)});
}

// An online member can be whispered to; an offline one needs an own rank above 3 and above the
// member's. With own rank 4 the button works for an offline rank 3 but not for an offline rank 4.
bool GuildMemberMenuEnabled(const GuildMenuFacts& f) {
    return f.online || (f.ownRank > 3 && f.ownRank > f.rank) || f.isPlayer;
}

GuildMenu GuildMemberBuildMenu(const GuildMenuFacts& f) {
    GuildMenu menu{};
    // Sections run from 0 to 3, so 4 stands for none yet and keeps a separator from opening the
    // menu.
    uint32_t section = 4;
    const auto add = [&](uint32_t s, uint32_t command, uint32_t text, bool enabled) {
        // The separator and the entry are each checked against GUILD_MENU_MAX, so a full menu
        // drops what follows instead of writing past the array.
        if (section != s && section != 4 && menu.count < GUILD_MENU_MAX)
            menu.entries[menu.count++] = {0, 0, false};
        section = s;
        if (menu.count < GUILD_MENU_MAX)
            menu.entries[menu.count++] = {command, text, enabled};
    };
    const uint32_t own = f.ownRank;
    // The player's own entry offers leaving or disbanding and nothing else. A leader can disband
    // only without leading other guilds and with fewer than 2 members; otherwise the entry is
    // added disabled, with a text for the case.
    if (f.isPlayer) {
        if (own == 3 || own == 4)
            add(3, GR_TRANSACTION_LEAVE, 564, true);
        else if (own == GUILD_RANK_LEADER) {
            if (f.leadsAlliance)
                add(3, GR_TRANSACTION_DISBAND, 1852, false);
            else if (f.rankedMembers < 2)
                add(3, GR_TRANSACTION_DISBAND, 567, true);
            else
                add(3, GR_TRANSACTION_DISBAND, 641, false);
        }
        return menu;
    }
    if (f.online)
        add(0, GR_COMMAND_WHISPER, 443, true);
    // An invited member has no rank to change, so apart from the whisper there is one command, and
    // it needs an own rank above 3.
    if (f.rank == GUILD_RANK_INVITED) {
        if (own > 3)
            add(1, 18, 548, true);
        return menu;
    }
    // Below own rank 4 the menu ends with the whisper, and it stays empty for an offline member.
    if (f.rank < GUILD_RANK_GUEST || f.rank > GUILD_RANK_LEADER || own < 4)
        return menu;
    if (f.rank == GUILD_RANK_MEMBER)
        add(2, 16, 568, true);
    if (f.rank < own) {
        if (f.rank == GUILD_RANK_GUEST)
            add(2, 11, 563, true);
        else if (f.rank == GUILD_RANK_MEMBER || f.rank == GUILD_RANK_OFFICER)
            add(2, 13, 562, true);
    }
    // A leader who opens the menu of an online officer gets the whisper, a separator and then 13,
    // 2 and 1. For an offline officer the last three stand alone, without a separator.
    if (own == GUILD_RANK_LEADER && f.rank > GUILD_RANK_GUEST) {
        add(2, 2, 561, true);
        if (f.rank == GUILD_RANK_OFFICER)
            add(2, 1, 560, true);
    }
    return menu;
}

// y grows upwards, so the walk starts at the client height. In a height of 164 a header of 20 is
// placed at 144, and after its gap of 9 the next child ends at 135.
void GuildCategoryLayout(FrameId category, const FrameMsgLayout* layout) {
    const float w = layout->clientWidth;
    float y = layout->clientHeight;
    GrForEachPlaced(category, w, [&](FrameId child, float x, float h, float gap) {
        GrPlace(child, x, y - h, w - x, h);
        y -= h + gap;
    });
}

// The gap after the last shown child counts too: a closed category with a header of 20 is 29 high
// at pixel size 1, which sets it off from the next one.
void GuildCategoryCalcSize(FrameId category, const FrameMsgCalcSize* calc) {
    float total = 0;
    GrForEachPlaced(category, calc->availableWidth,
                    [&](FrameId, float, float h, float gap) { total += h + gap; });
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = total;
}

// The header is left out, so a closed category can be opened again. The parent is laid out as
// well, because the category's height changes and those below it have to move.
void GuildCategoryShowContents(FrameId category, bool show) {
    for (const uint32_t code : {GUILD_CATEGORY_LIST, GUILD_CATEGORY_INFO, GUILD_CATEGORY_INVITE})
        if (const FrameId child = FrameGetChild(category, code))
            FrameShow(child, show);
    FrameRequestLayout(category);
    FrameRequestLayout(FrameGetParent(category));
}
