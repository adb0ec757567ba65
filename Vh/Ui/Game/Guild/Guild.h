// The guild window ("Guild", a floating dialog of the game view): the
// player's guild with a header (name and tag), a status line, the travel
// button to the guild hall and four pages (roster, status, invitations,
// alliance); a player without a guild sees only the received invitations.
// Every request goes through the guild transactions (GuildTransaction.h),
// whose manager lives exactly as long as the window. The guild windows'
// shared state (last page, closed categories) is GuildContext.h's.
//
// Invariants:
// - The body (child 0) is rebuilt as a whole when the guild client reports
//   joined, left or ready; before ready the dialog stays empty.
// - The travel button shows only from guild level 40 and never in world 1.
// - World, map type and gold come through GuildWindowSetHost (tests); unset,
//   the mission and item clients answer.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children of the navigation page.
enum EGuildNavChild : uint32_t {
    GUILD_NAV_NAME = 0,
    GUILD_NAV_STATUS = 1,
    GUILD_NAV_TRAVEL = 2,
    GUILD_NAV_PAGES = 3,
};
// Page codes of the navigation's pages.
enum EGuildPage : uint32_t {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITES = 2,
    GUILD_PAGE_ALLIANCE = 3,
    GUILD_PAGES = 4,
};
// Children of the received-invitations page.
enum EGuildIncomingChild : uint32_t {
    GUILD_INCOMING_TITLE = 0,
    GUILD_INCOMING_TEXT = 1,
    GUILD_INCOMING_MEMBER = 2,
    GUILD_INCOMING_GUEST = 3,
};
// Children of an invitation list.
enum EGuildInviteListChild : uint32_t {
    GUILD_INVITE_LIST_HEADER = 0,
    GUILD_INVITE_LIST_VIEW = 1,
    GUILD_INVITE_LIST_ACCEPT = 2,
    GUILD_INVITE_LIST_DECLINE = 3,
};
// Invitation kinds, as the guild client keeps them.
enum EGuildInviteKind : uint32_t {
    GUILD_INVITE_ALLIANCE = 0,
    GUILD_INVITE_GUEST = 1,
    GUILD_INVITE_MEMBER = 2,
};

constexpr uint32_t GUILD_HALL_LEVEL = 40;
constexpr uint32_t GUILD_NO_TRAVEL_WORLD = 1;
constexpr uint32_t GUILD_HALL_MISSION_TYPE = 4;
constexpr uint32_t GUILD_GUEST_MINUTES = 480;  // a guest invitation's life
constexpr uint32_t GUILD_TEXT_NONE = 537;      // "none" in the status line

uint32_t GuildFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // floating dialog 14
uint32_t GuildNavProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GuildInviteIncomingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a pointer to the kind listed (EGuildInviteKind).
uint32_t GuildInvitationListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the invitation record (const GuildInvite*).
uint32_t GuildInvitationProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The invite edit: a name and "+", paid in gold. Create parameter: a
// pointer to the invite type (EGuildInviteKind); the gold is checked at
// every confirmation.
enum EGuildInviteEditChild : uint32_t {
    GUILD_INVITE_EDIT_BUTTON = 0,
    GUILD_INVITE_EDIT_NAME = 1,
    GUILD_INVITE_EDIT_GOLD = 2,
    GUILD_INVITE_EDIT_ERROR = 3,
    GUILD_INVITE_EDIT_CONFIRM = 4,
};
uint32_t GuildInviteEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The status page (child 0 the message of the day, child 1 the history),
// the message of the day (read-only below rank 4; officers edit it, Enter
// submits, Escape cancels) and the history: dated events, the newest at the
// top.
enum : uint32_t { GUILD_STATUS_MOTD = 0, GUILD_STATUS_HISTORY = 1 };
enum EGuildMotdChild : uint32_t {
    GUILD_MOTD_TITLE = 0,
    GUILD_MOTD_AUTHOR = 1,
    GUILD_MOTD_EDIT = 2,
    GUILD_MOTD_BTN_EDIT = 3,
    GUILD_MOTD_BTN_CANCEL = 4,
    GUILD_MOTD_BTN_SUBMIT = 5,
};
uint32_t GuildMotdProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
enum EGuildHistoryChild : uint32_t { GUILD_HISTORY_TITLE = 0, GUILD_HISTORY_LIST = 1 };
uint32_t GuildStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GuildHistoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The hall travel rules: travel from the hall (a guild hall map the guild
// did not flag) and worlds other than 1.
bool GuildCanLeaveHall();
bool GuildCanTravelWorld();

// The remaining time of a guest invitation: minutes elapsed when received
// plus the minutes since, against its 480; {hours, minutes}, one of them 0.
struct GuildInviteRemaining {
    uint32_t hours;
    uint32_t minutes;
    bool operator==(const GuildInviteRemaining&) const = default;
};
GuildInviteRemaining GuildInviteGetRemaining(uint32_t minutesElapsed, uint32_t receivedMs,
                                             uint32_t nowMs);

struct GuildWindowHost {
    uint32_t (*world)();
    uint32_t (*missionType)();
    uint32_t (*gold)();
    // The invite edit's error box (child code, coded text) under parent.
    void (*errorBox)(FrameId parent, uint32_t childCode, const char16_t* coded);
};
void GuildWindowSetHost(const GuildWindowHost* host);
const GuildWindowHost& GuildWindowGetHost();

// ---------------------------------------------------------------------------
// The roster page: the members grouped by rank in collapsible categories
// (leader, officers, members, invited, guests; the last two kept empty with
// their invite fields for officers), online members first, then by name;
// offline members in grey with their offline time; each member's commands
// in a drop menu; one member selected across the categories (the first of
// the first shown category when the page opens); the own guild's emblem above
// the list. Item codes are the guild client's member slots.
enum EGuildRosterChild : uint32_t { GUILD_ROSTER_MEMBERS = 0, GUILD_ROSTER_TABARD = 1 };
enum EGuildCategoryChild : uint32_t {
    GUILD_CATEGORY_HEADER = 0,
    GUILD_CATEGORY_INVITE = 1,
    GUILD_CATEGORY_LIST = 2,
    GUILD_CATEGORY_INFO = 3,
};
enum EGuildMemberChild : uint32_t {
    GUILD_MEMBER_MENU = 0,
    GUILD_MEMBER_NAME = 1,
    GUILD_MEMBER_STATUS = 2,
    GUILD_MEMBER_CONFIRM = 3,
    GUILD_MEMBER_SELECTION = 4,  // the highlight, behind the texts
};
enum EGuildRank : uint32_t {
    GUILD_RANK_INVITED = 1,
    GUILD_RANK_GUEST = 2,
    GUILD_RANK_MEMBER = 3,
    GUILD_RANK_OFFICER = 4,
    GUILD_RANK_LEADER = 5,
};
constexpr uint32_t GUILD_MEMBER_ONLINE_COLOR = 0xFFFFEAB8;
constexpr uint32_t GUILD_MEMBER_OFFLINE_COLOR = 0xFFA0A0A0;

uint32_t GuildRosterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GuildMemberListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a pointer to the rank listed.
uint32_t GuildMemberCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a pointer to the member's slot.
uint32_t GuildMemberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The member list's notification to the roster when the selection changed:
// p1 the selected slot, or GUILD_ROSTER_NO_SELECTION.
constexpr uint32_t GUILD_ROSTER_NOTIFY_SELECT = 8;
constexpr uint32_t GUILD_ROSTER_NO_SELECTION = ~0u;
// The slot of the member selected on a roster page (GUILD_ROSTER_NO_SELECTION
// when none).
uint32_t GuildRosterGetSelected(FrameId roster);
// The member's tooltip: character name, the member's name where it differs,
// the join (or invitation) date, the third name, and for members the note
// and the status with the offline time; redone every 30 s and on every
// update of the member. Create parameter: a pointer to the member's slot.
enum EGuildMemberTipChild : uint32_t {
    GUILD_MEMBER_TIP_TITLE = 0,
    GUILD_MEMBER_TIP_NAME = 1,
    GUILD_MEMBER_TIP_JOINED = 2,
    GUILD_MEMBER_TIP_THIRD = 3,
    GUILD_MEMBER_TIP_NOTE = 4,
    GUILD_MEMBER_TIP_STATUS = 5,
};
uint32_t GuildMemberTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The facts of a member the roster draws and orders by.
struct GuildRosterMember {
    const char16_t* characterName;
    uint32_t offlineMinutes;  // 0: online, or no offline time given
    uint32_t receivedMs;
    uint32_t status;  // 0 offline
    uint32_t rank;
};
// Seconds offline at nowMs (0 without an offline time).
uint32_t GuildMemberOfflineSeconds(const GuildRosterMember& member, uint32_t nowMs);
uint32_t GuildMemberStatusText(uint32_t status);
// True when a belongs after b in a category.
bool GuildMemberAfter(const GuildRosterMember& a, const GuildRosterMember& b, uint32_t nowMs);
// The category's header: the rank's text with its counts (none for the
// leader, the total only for the invited).
const char16_t* GuildCategoryHeaderText(uint32_t rank, uint32_t online, uint32_t total);

// One entry of a member's menu; text 0 is a divider.
struct GuildMenuEntry {
    uint32_t command;
    uint32_t text;
    bool enabled;
    bool operator==(const GuildMenuEntry&) const = default;
};
constexpr uint32_t GUILD_MENU_MAX = 12;
struct GuildMenu {
    GuildMenuEntry entries[GUILD_MENU_MAX];
    uint32_t count;
};
// The menu of a member for a player of rank ownRank; isPlayer when the
// member is the player, rankedMembers the members of ranks 3 to 5,
// leadsAlliance when the player's guild leads an alliance of other guilds.
struct GuildMenuFacts {
    uint32_t ownRank;
    bool isPlayer;
    bool online;
    uint32_t rank;
    uint32_t rankedMembers;
    bool leadsAlliance;
};
GuildMenu GuildMemberBuildMenu(const GuildMenuFacts& facts);
// Whether the member's menu button is enabled.
bool GuildMemberMenuEnabled(const GuildMenuFacts& facts);

// The category frame shared by the roster's and the alliance's categories:
// the header on top, then indented the information text, the invite edit
// and the list (children GUILD_CATEGORY_*); opening and closing shows or
// hides all but the header.
void GuildCategoryLayout(FrameId category, const FrameMsgLayout* layout);
void GuildCategoryCalcSize(FrameId category, const FrameMsgCalcSize* calc);
void GuildCategoryShowContents(FrameId category, bool show);

// ---------------------------------------------------------------------------
// The alliance page: the alliance's guilds by their state (leading guild,
// member guilds, invited guilds) in collapsible categories, the alliance
// leader's emblem, the buttons to remove a member guild, cancel an
// invitation, leave the alliance, leave the hall and travel to a selected
// guild's hall, and the alliance invitations the own guild received. Item
// codes are guild ids.
enum EGuildAllianceChild : uint32_t {
    GUILD_ALLIANCE_LIST = 0,
    GUILD_ALLIANCE_TABARD = 1,
    GUILD_ALLIANCE_INVITES = 2,     // while alliance invitations were received
    GUILD_ALLIANCE_REMOVE = 3,      // a member guild out (transaction 12)
    GUILD_ALLIANCE_LEAVE = 4,       // the own guild out (transaction 14)
    GUILD_ALLIANCE_LEAVE_HALL = 5,  // made only where the hall can be left
    GUILD_ALLIANCE_CANCEL = 6,      // a pending invitation withdrawn (transaction 17)
    GUILD_ALLIANCE_TRAVEL = 7,      // made only in a world with hall travel
    GUILD_ALLIANCE_CONFIRM = 8,     // the open question
};
// A guild's state in the alliance (the guild client's entry rank).
enum EGuildAllianceState : uint32_t {
    GUILD_ALLIANCE_PENDING = 1,
    GUILD_ALLIANCE_MEMBER = 2,
    GUILD_ALLIANCE_LEADER = 3,
};
enum EGuildAllianceEntryChild : uint32_t {
    GUILD_ALLIANCE_ENTRY_SELECTION = 0,
    GUILD_ALLIANCE_ENTRY_TABARD = 1,
    GUILD_ALLIANCE_ENTRY_FACTION = 2,
    GUILD_ALLIANCE_ENTRY_TITLE = 3,
    GUILD_ALLIANCE_ENTRY_DATE = 4,
};
// Notifications of the alliance list to the page.
constexpr uint32_t GUILD_ALLIANCE_NOTIFY_ACTIVATE = 7;  // a double-click
constexpr uint32_t GUILD_ALLIANCE_NOTIFY_SELECT = 8;    // p1 guild id, 0 none

uint32_t GuildAllianceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GuildAllianceListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a pointer to the state listed.
uint32_t GuildAllianceCategoryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the entry (const GuildAllianceEntry*).
uint32_t GuildAllianceMemberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// What the page's buttons depend on, for the selected guild.
struct GuildAllianceFacts {
    uint32_t selected;  // guild id, 0 none
    bool own;           // the selected guild is the player's
    uint32_t state;     // of the selected guild
    uint32_t level;     // of the selected guild
    uint32_t rank;      // the player's guild rank
    bool leader;        // the player leads the alliance
    bool pending;       // a transaction of the page is open
    bool leaveHall;     // the page has the leave-hall button
    bool guid;          // the server named the selected guild's hall
};
struct GuildAllianceButton {
    bool shown;
    bool enabled;
    bool operator==(const GuildAllianceButton&) const = default;
};
struct GuildAllianceButtons {
    GuildAllianceButton remove, leave, leaveHall, cancel, travel;
    bool operator==(const GuildAllianceButtons&) const = default;
};
GuildAllianceButtons GuildAllianceGetButtons(const GuildAllianceFacts& facts);
// A category's header: the state's text, with the count from two guilds on.
const char16_t* GuildAllianceHeaderText(uint32_t state, uint32_t count);
