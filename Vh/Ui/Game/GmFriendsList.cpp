// The friends list (see GmFriendsList.h).
#include "Vh/Ui/Game/GmFriendsList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstFilterChat.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/GmCharAction.h"
#include "Vh/Ui/UiReauth.h"

#include <algorithm>
#include <cstring>

namespace {

// One group of the list. Its index in GROUPS is the group number that the rest of the code passes
// about; itemCode is the code of its item on the page, title a text id, and flags choose its add
// lines, its row menu and whether a row whispers on a double click.
struct GroupRow {
    uint32_t itemCode;
    uint32_t title;
    uint32_t flags;
};
// The item codes must stay consecutive and in this order, because FlAddName gets the group back by
// subtracting the first code: item 5 is group 3. Groups 0 and 1 split one category by online
// status, while for groups 2 and up the index equals the friend category, as GmFriendsListGroupOf
// returns it.
constexpr GroupRow GROUPS[GM_FRIENDS_GROUPS] = {
    {2, 486, 0x6d}, {3, 487, 0x2c}, {4, 488, 0xb2}, {5, 59771, 0x0b}, {6, 59772, 0x0b},
};

// The player's status list: entry texts and the status each sets.
struct StatusEntry {
    uint32_t text;
    uint32_t status;
};
// The drop list is filled in this order and its selection comes back as an index into this table,
// so the two must not be ordered separately. Choosing entry 1, for example, sets status 3, not
// status 1.
constexpr StatusEntry STATUS_ENTRIES[FRIEND_STATUSES] = {{494, 1}, {491, 3}, {492, 2}, {493, 0}};

constexpr uint32_t FL_CONTENT_STYLES = 0x80;
constexpr uint32_t FL_VIEW_STYLES = 0x20080;
constexpr uint32_t FL_GROUP_LIST_STYLES = 0x300;
constexpr uint32_t FL_ADD_LINE_STYLES = 0x92e000;
constexpr uint32_t FL_ADD_HINTS[2] = {497, 498};
constexpr uint32_t FL_TEXT_STATUS_LABEL = 490;
constexpr uint32_t FL_TEXT_NAME = 8;
constexpr uint32_t FL_TEXT_NAME_AND_CHARACTER = 489;
constexpr uint32_t FL_TEXT_MISSION = 2067;
constexpr uint32_t FL_TEXT_STATUS_AWAY = 496;  // status 2
constexpr uint32_t FL_TEXT_STATUS_BUSY = 495;  // status 3
constexpr uint32_t FL_NAME_STYLES = 0xa0000;
constexpr uint32_t FL_NAME_STYLES_NO_CLICK = 0xa0002;
constexpr uint32_t FL_TEXT_LAYOUT_FLAGS = 16;
constexpr int32_t FL_OWN_NAME_TEXT_STYLE = 8;
constexpr uint32_t FL_LOGIN_EVENT = GC_NET_LOGGED_IN;
constexpr uint32_t FL_DOUBLE_CLICK = 0x1;
constexpr uint32_t FL_RENAME_STYLES = 0x30;

// Group messages.
constexpr uint32_t FL_GROUP_MSG_ADD = FRAME_MSG_EX;          // p1 const FriendRecord*
constexpr uint32_t FL_GROUP_MSG_ENABLE = FRAME_MSG_EX + 1;   // p1 flag
constexpr uint32_t FL_GROUP_MSG_REMOVE = FRAME_MSG_EX + 2;   // p1 friend id
// A non-zero p1 also empties the line and takes the key focus from it; zero gives the line back
// with the typed name still in it.
constexpr uint32_t FL_GROUP_MSG_RELEASE = FRAME_MSG_EX + 3;  // p1 clear the text
// A group's notification with a typed name (p1 the normalised name).
constexpr uint32_t FL_GROUP_NOTIFY_NAME = 7;
// A row's notification: an action chosen (p1 the action).
constexpr uint32_t FL_ROW_NOTIFY_ACTION = 7;
// A row's own question: its sort name (p2 const char16_t**).
constexpr uint32_t FL_ROW_MSG_GET_NAME = FRAME_MSG_EX;

// One bit per group, set while the group is open; five groups start as 0x1f. It is static, so the
// choice outlives the group frames, and a list opened again finds its groups as they were left
// until GmFriendsListReset runs.
uint32_t s_openGroups = (1u << GM_FRIENDS_GROUPS) - 1;
// Counts the live dialogs: GmFriendsListDlgProc raises it on creation, lowers it on destruction
// and asserts that it was zero before a new one.
uint32_t s_instanceCount = 0;

// In a create message p1 is the address of the word given to the frame's creator, not the word
// itself, so callers test p1 for null and then read through this pointer.
const uintptr_t* FlCreateParam(uintptr_t p1) {
    return reinterpret_cast<const uintptr_t*>(p1);
}

// Reads the object a procedure keeps in its frame's parameter slot. The procedures here store it
// during FRAME_MSG_CREATE and zero the slot on FRAME_MSG_DESTROY, so handlers for other messages
// test the result for null first.
template <class T>
T* FlObject(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

// A missing child is skipped, which lets the dialog call this for both of its possible children
// although it creates one or the other.
void FlFillChild(FrameId parent, uint32_t code, float width, float height) {
    if (const FrameId child = FrameGetChild(parent, code)) {
        const float at[2] = {0, 0};
        const float size[2] = {width, height};
        FrameSetRect(child, at, size);
    }
}

// The live record of a friend id, or null (the server may have removed it).
const FriendRecord* FlFindRecord(uint32_t friendId) {
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor))
        if (record->friendId == friendId)
            return record;
    return nullptr;
}

// Status 0 and anything above 3 count as offline, so an unexpected status puts a friend in the
// offline group instead of dropping the row.
bool FlIsOnline(uint32_t status) {
    return status >= 1 && status <= 3;
}

// ---------------------------------------------------------------------------
// The content

FrameId FlContentPage(FrameId content) {
    const FrameId view = FrameGetChild(content, GM_FRIENDS_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// The group number indexes GROUPS unchecked, so callers must keep it below GM_FRIENDS_GROUPS. The
// result is 0 when the view, its page or the item does not exist, and callers then skip the group.
FrameId FlGroupFrame(FrameId content, uint32_t group) {
    const FrameId page = FlContentPage(content);
    return page ? CtlFrameListGetItemFrameId(page, GROUPS[group].itemCode) : 0;
}

// Passes the record's address on to the group, whose new row copies the id, the group and the
// friend name while it is being created. A record of a category with no group here is ignored.
void FlAddFriend(FrameId content, const FriendRecord& record) {
    const uint32_t group = GmFriendsListGroupOf(record);
    if (group == GM_FRIENDS_GROUP_NONE)
        return;
    if (const FrameId frame = FlGroupFrame(content, group))
        FrameSendMsg(frame, FL_GROUP_MSG_ADD, reinterpret_cast<uintptr_t>(&record), 0);
}

// Asks every group, because by the time a change is reported the record already holds its new
// status or category and no longer tells which group its row sits in. Groups without a row of that
// id ignore the message.
void FlRemoveFriend(FrameId content, uint32_t friendId) {
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        if (const FrameId frame = FlGroupFrame(content, group))
            FrameSendMsg(frame, FL_GROUP_MSG_REMOVE, friendId, 0);
}

// Enables an add line while its category has room and disables it at the maximum: with one entry
// fewer than the maximum the line is still usable, with exactly the maximum it is not. FlShowItems
// then hides a disabled line, and FlShowGroup may hide the whole group.
void FlUpdateAddLimits(FrameId content) {
    const bool room1 = FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND) < GM_FRIENDS_CATEGORY_1_MAX;
    const bool room2 = FriendGetCategoryCount(FRIEND_CATEGORY_IGNORE) < GM_FRIENDS_CATEGORY_2_MAX;
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group) {
        const FrameId frame = FlGroupFrame(content, group);
        if (frame && (GROUPS[group].flags & GM_FRIENDS_FLAG_ADD_1))
            FrameSendMsg(frame, FL_GROUP_MSG_ENABLE, room1, 0);
        if (frame && (GROUPS[group].flags & GM_FRIENDS_FLAG_ADD_2))
            FrameSendMsg(frame, FL_GROUP_MSG_ENABLE, room2, 0);
    }
}

// Undoes the disabling done by FlAddLineEntered while a name was being dealt with. It enables the
// lines without looking at the category limits, so each caller runs FlUpdateAddLimits afterwards.
void FlReleaseAddLines(FrameId content, bool clear) {
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        if (GROUPS[group].flags & (GM_FRIENDS_FLAG_ADD_1 | GM_FRIENDS_FLAG_ADD_2))
            if (const FrameId frame = FlGroupFrame(content, group))
                FrameSendMsg(frame, FL_GROUP_MSG_RELEASE, clear, 0);
}

// A name typed into a group's add line: a record of that name moves to the
// group's category, any other name is added to it.
void FlAddName(FrameId content, uint32_t itemCode, const char16_t* name) {
    // The subtraction is unsigned: an item code below the first group's wraps round to a huge
    // number and fails the same range test as one above the last.
    const uint32_t group = itemCode - GM_FRIENDS_ITEM_GROUP_FIRST;
    if (group >= GM_FRIENDS_GROUPS || !name || !name[0])
        return;
    // The online and offline groups both stand for the friend category; whichever of the two the
    // row lands in follows from the record's status. From group 2 up the number is itself the
    // category.
    const uint32_t category = group <= 1 ? FRIEND_CATEGORY_FRIEND : group;
    ASSERT_TEXT(category != FRIEND_CATEGORY_NONE, "newCategory != FRIEND_CATEGORY_NONE");
    const FriendRecord* record = FriendFindByName(name);
    if (!record) {
        // The typed name serves as both the character name and the friend name, as nothing else is
        // known of the person yet.
        FriendAdd(name, name, category);
        return;
    }
    if (record->category == category) {
        // Already there: nothing to ask of the servers.
        FlReleaseAddLines(content, true);
        FlUpdateAddLimits(content);
        return;
    }
    const bool local = record->category >= FRIEND_CATEGORY_LOCAL1;
    if (local && category >= FRIEND_CATEGORY_LOCAL1) {
        // Both lists are this client's own: the friend client's move would
        // ask the server, which keeps neither, and lose the record.
        char16_t character[FRIEND_NAME_CHARS];
        char16_t friendName[FRIEND_NAME_CHARS];
        // Both names are copied before the removal because the record is not to be read after it.
        // A record with no character name is added again under its friend name, so the first
        // argument is not empty on that account.
        StrCopy(character, record->characterName, FRIEND_NAME_CHARS);
        StrCopy(friendName, record->friendName, FRIEND_NAME_CHARS);
        FriendRemove(record->friendId);
        FriendAdd(character[0] ? character : friendName, friendName, category);
        return;
    }
    FriendSetCategory(record->friendId, category);
}

// Builds the page in the order the later steps need: the groups must exist before FlAddFriend can
// find them, and the limits are applied last, once the add lines are there. If the view or its
// page cannot be made, the content stays empty and registers for no messages.
void FlContentCreate(FrameId content) {
    const CtlViewChild page{0, CtlFrameListProc, 0};
    const FrameId view = FrameCreate(content, FL_VIEW_STYLES, GM_FRIENDS_CHILD_VIEW, UiCtlViewProc,
                                     reinterpret_cast<uintptr_t>(&page), nullptr);
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    if (!list)
        return;
    CtlFrameListAddItem(list, 0, GM_FRIENDS_ITEM_STATUS, GmFriendsListStatusProc, 0);
    for (uint32_t group = 0; group < GM_FRIENDS_GROUPS; ++group)
        CtlFrameListAddItem(list, 0, GROUPS[group].itemCode, GmFriendsListGroupProc, group);
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor))
        FlAddFriend(content, *record);
    // The friend messages are registered at an offset of FRAME_MSG_GAME, which
    // GmFriendsListContentProc subtracts again before it calls FlContentOnUi.
    for (const uint32_t msg :
         {FRIEND_UI_ADDED, FRIEND_UI_ERROR, FRIEND_UI_REMOVED, FRIEND_UI_CHANGED})
        FrameRegisterMsg(content, FRAME_MSG_GAME + msg);
    FlUpdateAddLimits(content);
}

// Brings the rows and add lines into step with a change reported by the friend client. Returns
// false for a message that is not one of its four, so the caller can pass it to the default
// procedure. A null payload changes no row but still gives the add lines back.
bool FlContentOnUi(FrameId content, uint32_t msg, uintptr_t p1) {
    switch (msg) {
        case FRIEND_UI_ADDED:
            if (const auto* added = reinterpret_cast<const FriendUiRecord*>(p1);
                added && added->record)
                FlAddFriend(content, *added->record);
            break;
        case FRIEND_UI_CHANGED:
            if (const auto* change = reinterpret_cast<const FriendUiChange*>(p1);
                change && change->record) {
                // The old row goes first. A row is keyed by friend id, so with the new row added
                // before this call, the removal would find the new one as well. Rebuilding also
                // refreshes the name text, colour, status and group, which a row fixes when it is
                // created.
                FlRemoveFriend(content, change->record->friendId);
                FlAddFriend(content, *change->record);
            }
            break;
        case FRIEND_UI_REMOVED:
            if (const auto* friendId = reinterpret_cast<const uint32_t*>(p1))
                FlRemoveFriend(content, *friendId);
            break;
        case FRIEND_UI_ERROR:
            // After an error the typed name is kept, so the player can correct it and press Enter
            // again.
            FlReleaseAddLines(content, false);
            FlUpdateAddLimits(content);
            return true;
        default:
            return false;
    }
    // Given back first, so that the line of a full list stays disabled.
    FlReleaseAddLines(content, true);
    FlUpdateAddLimits(content);
    return true;
}

// ---------------------------------------------------------------------------
// A group

struct FlGroup {
    // The state of one group frame, made by GmFriendsListGroupProc on creation and deleted by it
    // on destruction. Its group number is an index into GROUPS and also the group's bit in
    // s_openGroups.
    FrameId frameId = 0;
    uint32_t group = 0;
};

FrameId FlGroupList(const FlGroup& group) {
    return FrameGetChild(group.frameId, GM_FRIENDS_GROUP_LIST);
}

// Gives 0 for an item this group was not given, such as an add line its flags leave out, so
// callers can try both add line codes on any group.
FrameId FlGroupItem(const FlGroup& group, uint32_t code) {
    const FrameId list = FlGroupList(group);
    return list ? CtlFrameListGetItemFrameId(list, code) : 0;
}

bool FlGroupOpen(const FlGroup& group) {
    return (s_openGroups >> group.group) & 1;
}

// An item shows when it is enabled and the group is open, so a closed group keeps just its header,
// which is not in this loop. It must run after each change of the enabled state or the open bit
// that should become visible.
void FlShowItems(const FlGroup& group) {
    const FrameId list = FlGroupList(group);
    if (!list)
        return;
    for (const uint32_t code :
         {GM_FRIENDS_GROUP_ADD_1, GM_FRIENDS_GROUP_ADD_2, GM_FRIENDS_GROUP_ROWS})
        if (const FrameId item = CtlFrameListGetItemFrameId(list, code))
            CtlFrameListShowItem(list, code, FrameIsEnabled(item) && FlGroupOpen(group));
}

// The group shows while it has rows or an enabled add line.
void FlShowGroup(const FlGroup& group) {
    // The open bit plays no part here: a closed group with rows keeps its header on the page,
    // otherwise the player could not open it again.
    const FrameId rows = FlGroupItem(group, GM_FRIENDS_GROUP_ROWS);
    bool show = rows && !CtlFrameListIsEmpty(rows);
    for (const uint32_t code : {GM_FRIENDS_GROUP_ADD_1, GM_FRIENDS_GROUP_ADD_2})
        if (const FrameId line = FlGroupItem(group, code))
            show = show || FrameIsEnabled(line);
    const FrameId page = FrameGetParent(group.frameId);
    // The group's code as a child of the page is its item code, the same one FlContentCreate added
    // it under.
    if (page)
        CtlFrameListShowItem(page, FrameGetChildCode(group.frameId), show);
}

// Sends the row a question and lets it write its answer through p2. The pointer refers to the
// row's own copy of the name, so it holds as long as the row does; a row that gives no answer
// leaves the empty name in place.
const char16_t* FlRowName(FrameId row) {
    const char16_t* name = u"";
    FrameSendMsg(row, FL_ROW_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&name));
    return name ? name : u"";
}

// The sort callback of the rows: 1 when a belongs after b, 0 when it comes before or the names
// compare equal, so equal names ask for no exchange.
uint32_t GmFriendsListNameOrder(FrameId a, FrameId b) {
    return StrCmpI(FlRowName(a), FlRowName(b)) > 0;
}

// Fills the group with its header, the add lines its flags call for and the list of rows, in that
// order from the first item. The rows list starts empty; FL_GROUP_MSG_ADD fills it later.
void FlGroupCreate(FrameId frameId, FlGroup* group) {
    const uint32_t flags = GROUPS[group->group].flags;
    const FrameId list = FrameCreate(frameId, FL_GROUP_LIST_STYLES, GM_FRIENDS_GROUP_LIST,
                                     CtlFrameListProc, 0, nullptr);
    if (!list)
        return;
    const uintptr_t title = reinterpret_cast<uintptr_t>(TextEncodeId(GROUPS[group->group].title));
    if (const FrameId header =
            CtlFrameListAddItem(list, 0, GM_FRIENDS_GROUP_HEADER, UiCtlGroupHeaderProc,
                                reinterpret_cast<uintptr_t>(&title)))
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, FlGroupOpen(*group), 0);
    for (uint32_t line = 0; line < 2; ++line) {
        if (!(flags & (line ? GM_FRIENDS_FLAG_ADD_2 : GM_FRIENDS_FLAG_ADD_1)))
            continue;
        // The item code and the hint are both chosen by the same line number, so
        // GM_FRIENDS_GROUP_ADD_2 has to follow directly on GM_FRIENDS_GROUP_ADD_1.
        if (const FrameId edit = CtlFrameListAddItem(
                list, FL_ADD_LINE_STYLES, GM_FRIENDS_GROUP_ADD_1 + line, UiCtlEditProc, 0)) {
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT,
                         reinterpret_cast<uintptr_t>(TextEncodeId(FL_ADD_HINTS[line])), 0);
            // One less than the buffer size, which leaves room for the terminator when
            // FlAddLineEntered reads the text into FRIEND_NAME_CHARS characters.
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, FRIEND_NAME_CHARS - 1, 0);
        }
    }
    if (const FrameId rows =
            CtlFrameListAddItem(list, 0, GM_FRIENDS_GROUP_ROWS, CtlFrameListProc, 0))
        CtlFrameListSetSortProc(rows, GmFriendsListNameOrder);
    FlShowItems(*group);
}

// Carries out a choice from a row's menu, or the whisper of a double click. It takes the id rather
// than a record and looks the record up afresh. No row is moved or removed here: that happens when
// the friend client's message reaches FlContentOnUi.
void FlRowAction(const FlGroup& group, uint32_t friendId, uint32_t action) {
    const FriendRecord* record = FlFindRecord(friendId);
    if (!record)
        return;  // removed by the server while the menu was open
    switch (action) {
        case GM_FRIENDS_ACTION_WHISPER:
            FrameBroadcastMsg(FRAME_MSG_GAME + GM_FRIENDS_UI_WHISPER,
                              reinterpret_cast<uintptr_t>(record->characterName), 0);
            break;
        case GM_FRIENDS_ACTION_TO_FRIENDS:
            FriendSetCategory(friendId, FRIEND_CATEGORY_FRIEND);
            break;
        case GM_FRIENDS_ACTION_TO_IGNORED:
            FriendSetCategory(friendId, FRIEND_CATEGORY_IGNORE);
            break;
        case GM_FRIENDS_ACTION_REMOVE:
        case GM_FRIENDS_ACTION_REMOVE_IGNORED:
            FriendRemove(friendId);
            break;
        case GM_FRIENDS_ACTION_RENAME:
            // The dialog is a child under a fixed code, so one still open in this group is
            // destroyed before the next is made. The new dialog copies what it needs from the
            // record while it is created.
            if (const FrameId old = FrameGetChild(group.frameId, GM_FRIENDS_GROUP_RENAME))
                FrameDestroy(old);
            FrameCreate(group.frameId, FL_RENAME_STYLES, GM_FRIENDS_GROUP_RENAME,
                        GmFriendsListRenameProc, reinterpret_cast<uintptr_t>(record), nullptr);
            break;
        default:
            break;
    }
}

// Handles Enter in an add line. An empty name, or one that NameNormalize refuses or reduces to
// nothing, is dropped without a message and the line stays enabled with its text.
void FlAddLineEntered(const FlGroup& group, FrameId line) {
    char16_t name[FRIEND_NAME_CHARS] = {};
    CtlEditGetText(line, name, FRIEND_NAME_CHARS);
    if (!name[0])
        return;
    if (NameNormalize(name) != NAME_RESULT_OK || !name[0])
        return;
    // Disabled before the parent is told, so that Enter cannot send the name twice while the
    // request is under way. The order matters: FlAddName can release the line within the
    // notification, and disabling it afterwards would undo that.
    FrameEnable(line, false);
    FrameInvalidateLayout(line);
    const FrameId frameId = group.frameId;
    // The name lies on this function's stack, so whoever handles the notification has to use or
    // copy it before returning.
    FrameNotifyParent(frameId, FL_GROUP_NOTIFY_NAME, reinterpret_cast<uintptr_t>(name), 0);
}

void FlGroupNotify(FlGroup* group, const FrameMsgNotify& n) {
    // Notifications arrive wrapped. The group's list reports that an item of its own notified, and
    // notifyData points to that inner notification, which names the item and what happened to it.
    const auto* item = reinterpret_cast<const FrameMsgNotify*>(n.notifyData);
    if (n.childCode != GM_FRIENDS_GROUP_LIST || n.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM || !item)
        return;
    switch (item->childCode) {
        case GM_FRIENDS_GROUP_ROWS: {
            // The rows list passes on its row's notification in turn.
            const auto* row = reinterpret_cast<const FrameMsgNotify*>(item->notifyData);
            if (item->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && row &&
                row->notifyId == FL_ROW_NOTIFY_ACTION)
                FlRowAction(*group, row->childCode, uint32_t(row->notifyData));
            break;
        }
        case GM_FRIENDS_GROUP_HEADER:
            if (item->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
                // Non-zero data means the group was opened. Closing group 2 with all five open
                // clears bit 4 and turns 0x1f into 0x1b.
                const uint32_t bit = 1u << group->group;
                s_openGroups = item->notifyData ? (s_openGroups | bit) : (s_openGroups & ~bit);
                FlShowItems(*group);
            }
            break;
        case GM_FRIENDS_GROUP_ADD_1:
        case GM_FRIENDS_GROUP_ADD_2: {
            const FrameId line = item->childFrameId;
            if (item->notifyId == CTL_EDIT_NOTIFY_ENTER) {
                FlAddLineEntered(*group, line);
            } else if (item->notifyId == CTL_EDIT_NOTIFY_ESCAPE) {
                // Escape gives up the typed name as well as the focus; Tab below gives up the
                // focus but leaves the text.
                CtlEditSetText(line, u"");
                if (FrameGetKeyFocus() == line)
                    FrameSetKeyFocus(0);
            } else if (item->notifyId == CTL_EDIT_NOTIFY_TAB) {
                if (FrameGetKeyFocus() == line)
                    FrameSetKeyFocus(0);
            }
            break;
        }
        default:
            break;
    }
}

// Applies one of the content's messages to the group. Adding, removing and enabling can each
// change whether the group has anything to show, so every handled message ends in FlShowGroup; an
// unknown one returns before it.
void FlGroupMessage(FlGroup* group, uint32_t msg, uintptr_t p1) {
    switch (msg) {
        case FL_GROUP_MSG_ADD: {
            const auto* record = reinterpret_cast<const FriendRecord*>(p1);
            const FrameId rows = FlGroupItem(*group, GM_FRIENDS_GROUP_ROWS);
            ASSERT_TEXT(rows, "friendList");
            if (record && rows)
                CtlFrameListAddItem(rows, 0, record->friendId, GmFriendsListRowProc,
                                    reinterpret_cast<uintptr_t>(record));
            break;
        }
        case FL_GROUP_MSG_ENABLE:
            for (const uint32_t code : {GM_FRIENDS_GROUP_ADD_1, GM_FRIENDS_GROUP_ADD_2})
                if (const FrameId line = FlGroupItem(*group, code))
                    FrameEnable(line, p1 != 0);
            FlShowItems(*group);
            break;
        case FL_GROUP_MSG_REMOVE:
            // The row is looked up first because FlRemoveFriend sends the id to all groups,
            // whether or not they hold it.
            if (const FrameId rows = FlGroupItem(*group, GM_FRIENDS_GROUP_ROWS);
                rows && CtlFrameListGetItemFrameId(rows, uint32_t(p1)))
                CtlFrameListRemoveItem(rows, uint32_t(p1));
            break;
        case FL_GROUP_MSG_RELEASE:
            for (const uint32_t code : {GM_FRIENDS_GROUP_ADD_1, GM_FRIENDS_GROUP_ADD_2}) {
                const FrameId line = FlGroupItem(*group, code);
                if (!line)
                    continue;
                FrameEnable(line, true);
                if (p1) {
                    CtlEditSetText(line, u"");
                    if (FrameGetKeyFocus() == line)
                        FrameSetKeyFocus(0);
                }
            }
            // A line that was hidden while disabled comes into view again here, provided the group
            // is open.
            FlShowItems(*group);
            break;
        default:
            return;
    }
    FlShowGroup(*group);
}

// ---------------------------------------------------------------------------
// A row

struct FlRow {
    // What a row keeps of its record. The name is a copy because the sort callback asks for it at
    // any time in the row's life, without going back to the record. The group does not change:
    // when a friend moves, FlContentOnUi replaces the row.
    FrameId frameId = 0;
    uint32_t friendId = 0;
    uint32_t group = 0;
    char16_t name[FRIEND_NAME_CHARS] = {};
};

uint32_t FlRowColor(uint32_t group) {
    if (group == 0)
        return GM_FRIENDS_COLOR_ONLINE;
    return group == 1 ? GM_FRIENDS_COLOR_OFFLINE : GM_FRIENDS_COLOR_OTHER;
}

const char16_t* FlRowNameText(const FriendRecord& record, uint32_t group) {
    // Groups 1 and 2, the offline friends and the ignored, show the bare friend name. For the
    // others the character name is added if there is one and it differs from the friend name, so a
    // friend added by character name is not shown twice over.
    const bool playing = group != 1 && group != 2;
    const char16_t* coded = nullptr;
    if (playing && record.characterName[0] && StrCmp(record.characterName, record.friendName) != 0)
        coded = TextEncodeFormat(FL_TEXT_NAME_AND_CHARACTER,
                                 {TextStr(TEXT_PARAM_STR1, record.friendName),
                                  TextStr(TEXT_PARAM_STR1 + 1, record.characterName)});
    else
        coded = TextEncodeFormat(FL_TEXT_NAME, {TextStr(TEXT_PARAM_STR1, record.friendName)});
    // Zero means no mission to show, and the bound keeps a number from outside the table away from
    // the lookup. The mission's name is appended to the text built above, so one text control
    // shows both.
    if (playing && record.value && record.value < MISSIONS)
        if (const ConstMission* mission = ConstMissionGetClientData(record.value))
            coded = TextAppendFormat(
                coded, FL_TEXT_MISSION,
                {TextStr(TEXT_PARAM_STR1, u""),
                 TextCoded(TEXT_PARAM_CODED1 + 1, TextEncodeId(mission->nameTextId))});
    return coded;
}

// Makes the row's children from the record and the group's flags: the action control, the name
// and, for two of the statuses, a status text. The action parameters are a local, so they are
// there for the control's creation and no longer.
void FlRowCreate(FrameId frameId, const FriendRecord& record, FlRow* row) {
    row->frameId = frameId;
    row->friendId = record.friendId;
    row->group = GmFriendsListGroupOf(record);
    StrCopy(row->name, record.friendName, FRIEND_NAME_CHARS);
    const uint32_t flags = GmFriendsListGroupFlags(row->group);
    const GmCharActionCreate action{flags & GM_FRIENDS_FLAG_ACTIONS, record.friendName};
    FrameCreate(frameId, 0, GM_FRIENDS_ROW_ACTION, GmCharActionProc,
                reinterpret_cast<uintptr_t>(&action), nullptr);
    const uint32_t nameStyles =
        (flags & GM_FRIENDS_FLAG_CLICK_WHISPER) ? FL_NAME_STYLES : FL_NAME_STYLES_NO_CLICK;
    if (const FrameId name =
            FrameCreate(frameId, nameStyles, GM_FRIENDS_ROW_NAME, CtlTextProc,
                        reinterpret_cast<uintptr_t>(FlRowNameText(record, row->group)), nullptr)) {
        CtlTextSetLayoutFlags(name, FL_TEXT_LAYOUT_FLAGS);
        CtlTextSetColor(name, FlRowColor(row->group));
    }
    const uint32_t statusText = record.status == 2   ? FL_TEXT_STATUS_AWAY
                                : record.status == 3 ? FL_TEXT_STATUS_BUSY
                                                     : 0;
    // With any status but 2 or 3 the row has no status child at all, and FlRowLayout then gives
    // its width to the name.
    if (statusText)
        if (const FrameId status =
                FrameCreate(frameId, FL_NAME_STYLES, GM_FRIENDS_ROW_STATUS, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(statusText)), nullptr))
            CtlTextSetColor(status, GM_FRIENDS_COLOR_OTHER);
}

// Returns the width and, if asked, stores the height. For a missing child it returns 0 and leaves
// *height untouched, so callers must set their height to 0 beforehand.
float FlNaturalWidth(FrameId child, float* height = nullptr) {
    if (!child)
        return 0;
    float size[2] = {0, 0};
    FrameCalcNaturalSize(child, size);
    if (height)
        *height = size[1];
    return size[0];
}

void FlRowLayout(FrameId frameId, float width, float height) {
    const FrameId action = FrameGetChild(frameId, GM_FRIENDS_ROW_ACTION);
    const FrameId name = FrameGetChild(frameId, GM_FRIENDS_ROW_NAME);
    const FrameId status = FrameGetChild(frameId, GM_FRIENDS_ROW_STATUS);
    const float left = FlNaturalWidth(action);
    // The status is cut to what the action control leaves. At width 200 with a 16 wide action and
    // a 50 wide status, the name gets 134 from x 16 and the status starts at 150. At width 40 the
    // status is cut to 24 and the name gets 0.
    const float right = std::min(FlNaturalWidth(status), std::max(0.0f, width - left));
    const auto place = [height](FrameId child, float x, float w) {
        if (!child)
            return;
        const float at[2] = {x, 0};
        const float size[2] = {std::max(0.0f, w), height};
        FrameSetRect(child, at, size);
    };
    place(action, 0, left);
    place(status, width - right, right);
    place(name, left, width - left - right);
}

// ---------------------------------------------------------------------------
// The status header

void FlStatusCreate(FrameId frameId) {
    const uint32_t player = MissionCliGetPlayerId();
    const char16_t* own = player ? CharCliPlayerGetCodedName(player) : nullptr;
    if (const FrameId name = FrameCreate(frameId, FL_NAME_STYLES, 0, CtlTextProc,
                                         reinterpret_cast<uintptr_t>(own), u"CharName")) {
        CtlTextSetColor(name, GM_FRIENDS_COLOR_ONLINE);
        CtlTextSetLayoutFlags(name, FL_TEXT_LAYOUT_FLAGS);
        FrameSetTextStyle(name, FL_OWN_NAME_TEXT_STYLE);
    }
    FrameCreate(frameId, FL_NAME_STYLES, 1, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(FL_TEXT_STATUS_LABEL)), u"StatusLabel");
    if (const FrameId list = FrameCreate(frameId, 0, 2, UiCtlDropListProc, 0, u"StatusList")) {
        const uint32_t current = FriendGetPlayerStatus();
        for (uint32_t entry = 0; entry < FRIEND_STATUSES; ++entry) {
            CtlDropListAddItem(list, TextEncodeId(STATUS_ENTRIES[entry].text),
                               STATUS_ENTRIES[entry].status);
            // Selects the entry by comparing statuses, since entry order and status values differ:
            // current status 3 selects entry 1. A status outside the table selects nothing.
            if (current < FRIEND_STATUSES && STATUS_ENTRIES[entry].status == current)
                CtlDropListSelect(list, entry);
        }
    }
    // Applied after the children are made, as the form can place only children that exist under
    // the names they were created with.
    FrameApplyForm(frameId, u"FriendsListStatus");
}

// Without the form: the name above, the label and the list in a row.
void FlStatusLayout(FrameId frameId, float width) {
    const FrameId name = FrameGetChild(frameId, 0);
    const FrameId label = FrameGetChild(frameId, 1);
    const FrameId list = FrameGetChild(frameId, 2);
    // When the form controls the name it places the header's children, and this layout must not
    // move them again.
    if (!name || FrameHasFormControl(name))
        return;
    float nameHeight = 0, listHeight = 0;
    FlNaturalWidth(name, &nameHeight);
    const float labelWidth = FlNaturalWidth(label);
    FlNaturalWidth(list, &listHeight);
    const auto place = [](FrameId child, float x, float y, float w, float h) {
        if (!child)
            return;
        const float at[2] = {x, y};
        const float size[2] = {std::max(0.0f, w), h};
        FrameSetRect(child, at, size);
    };
    // Frame coordinates run upwards, so the lower row starts at 0 and the name sits on top of it.
    // With a list 20 high and a name 14 high the name covers 20 to 34, which matches the height of
    // 34 that GmFriendsListStatusProc reports.
    place(name, 0, listHeight, width, nameHeight);
    place(label, 0, 0, labelWidth, listHeight);
    place(list, labelWidth, 0, width - labelWidth, listHeight);
}

// ---------------------------------------------------------------------------
// The rename dialog

struct FlRename {
    // The state of one rename dialog. The friend is remembered by guid, not by record pointer, so
    // that RnOk can find out whether the record still exists after the dialog has been open for a
    // while.
    FrameId frameId = 0;
    char16_t name[FRIEND_NAME_CHARS] = {};
    uint8_t guid[FRIEND_GUID_BYTES] = {};
    bool invalidShown = false;  // the error text shows the check's failure
};

constexpr uint32_t RN_OK_STYLES = 0x444000;
constexpr uint32_t RN_CANCEL_STYLES = 0x442000;
constexpr uint32_t RN_NAME_STYLES = 0x200000;
constexpr uint32_t RN_EDIT_STYLES = 0x220000;
constexpr uint32_t RN_ERROR_STYLES = 0x300;
constexpr uint32_t RN_TEXT_OK = 445;
constexpr uint32_t RN_TEXT_CANCEL = 444;
constexpr uint32_t RN_TEXT_NAME_LABEL = 87531;
constexpr uint32_t RN_TEXT_EDIT_LABEL = 87532;
constexpr float RN_COLUMN = 250;
// Two buttons and the gap take 110 + 5 + 110 = 225, which fits into the column of 250; a wider
// button needs a wider column.
constexpr float RN_BUTTON = 110;
constexpr float RN_BUTTON_GAP = 5;
constexpr unsigned RN_FILTER_LEVEL = 1;
constexpr unsigned RN_ALL_SCRIPTS_TERRITORY = CHAT_TEXT_TERRITORIES - 1;

FrameId RnChild(const FlRename& rename, uint32_t code) {
    return FrameGetChild(rename.frameId, code);
}

void RnEnable(const FlRename& rename, uint32_t code, bool enable) {
    if (const FrameId child = RnChild(rename, code))
        FrameEnable(child, enable);
}

// Sets and shows the error line. The layout is invalidated because the line adds to the height of
// the column and moves the buttons. invalidShown is left to the caller, who knows what kind of
// error this is.
void RnShowError(FlRename* rename, const char16_t* coded) {
    if (const FrameId error = RnChild(*rename, GM_FRIENDS_RENAME_ERROR)) {
        CtlTextSetText(error, coded);
        FrameShow(error, true);
        FrameInvalidateLayout(rename->frameId);
    }
}

// The flag is cleared even when no error is visible, so that the next invalid name shows its text.
// A layout is asked for just when the line really disappears.
void RnHideError(FlRename* rename) {
    rename->invalidShown = false;
    const FrameId error = RnChild(*rename, GM_FRIENDS_RENAME_ERROR);
    if (error && FrameIsShown(error)) {
        FrameShow(error, false);
        FrameInvalidateLayout(rename->frameId);
    }
}

// Copies the name and the guid out of the record, then makes the children. Codes 2 and 4 are the
// two labels, which RnLayout refers to by the same bare numbers.
void RnCreate(FrameId frameId, const FriendRecord& record, FlRename* rename) {
    rename->frameId = frameId;
    StrCopy(rename->name, record.friendName, FRIEND_NAME_CHARS);
    std::memcpy(rename->guid, record.userGuid, FRIEND_GUID_BYTES);
    const auto button = [frameId](uint32_t styles, uint32_t code, uint32_t text) {
        const FrameId btn = FrameCreate(frameId, styles, code, UiCtlBtnProc, 0, nullptr);
        if (btn)
            CtlBtnSetText(btn, TextEncodeId(text));
        return btn;
    };
    if (const FrameId ok = button(RN_OK_STYLES, GM_FRIENDS_RENAME_OK, RN_TEXT_OK))
        FrameEnable(ok, false);
    button(RN_CANCEL_STYLES, GM_FRIENDS_RENAME_CANCEL, RN_TEXT_CANCEL);
    FrameCreate(frameId, 0, 2, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(RN_TEXT_NAME_LABEL)), nullptr);
    if (const FrameId shown = FrameCreate(frameId, RN_NAME_STYLES, GM_FRIENDS_RENAME_NAME,
                                          UiCtlEditProc, 0, nullptr)) {
        CtlEditSetText(shown, rename->name);
        FrameSendMsg(shown, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0);
    }
    FrameCreate(frameId, 0, 4, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(RN_TEXT_EDIT_LABEL)), nullptr);
    const FrameId edit =
        FrameCreate(frameId, RN_EDIT_STYLES, GM_FRIENDS_RENAME_EDIT, UiCtlEditProc, 0, nullptr);
    if (edit)
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, FRIEND_NAME_CHARS - 1, 0);
    if (const FrameId error = FrameCreate(frameId, RN_ERROR_STYLES, GM_FRIENDS_RENAME_ERROR,
                                          CtlTextProc, 0, nullptr)) {
        CtlTextSetColor(error, GM_FRIENDS_COLOR_ERROR);
        FrameShow(error, false);
    }
    FrameRegisterMsg(frameId, FRAME_MSG_GAME + FRIEND_UI_RENAMED);
    if (edit)
        FrameSetKeyFocus(edit);
}

// Runs at each edit of the new name. It checks the text for validity and against the chat filter,
// marks the offending characters, sets the error line and enables OK only for a non-empty text
// that both leave unchanged.
void RnTextChanged(FlRename* rename) {
    const FrameId edit = RnChild(*rename, GM_FRIENDS_RENAME_EDIT);
    if (!edit)
        return;
    char16_t typed[FRIEND_NAME_CHARS] = {};
    CtlEditGetText(edit, typed, FRIEND_NAME_CHARS);
    char16_t checked[FRIEND_NAME_CHARS] = {};
    uint32_t failures = 0;
    // The check works on a copy, and a text it would have altered counts as invalid even if it
    // reports no failure, so a name is not silently changed before it is sent.
    const bool invalid = ValidateChatText(checked, typed, FRIEND_NAME_CHARS,
                                          RN_ALL_SCRIPTS_TERRITORY, true, &failures) != 0 ||
                         StrCmp(checked, typed) != 0;
    char16_t filtered[FRIEND_NAME_CHARS] = {};
    StrCopy(filtered, typed, FRIEND_NAME_CHARS);
    ConstFilterChatApply(filtered, RN_FILTER_LEVEL);
    const bool masked = StrCmp(filtered, typed) != 0;
    // Each character the check or the filter changed is marked (class 1).
    uint32_t marks[FRIEND_NAME_CHARS] = {};
    const uint32_t length = StrLen(typed);
    for (uint32_t i = 0; i < length; ++i)
        marks[i] = checked[i] != typed[i] || filtered[i] != typed[i] ? 1 : 0;
    // A count of 0 is sent for an acceptable name, which leaves none of the marks of an earlier
    // one in force.
    const CtlEditCharClasses classes{invalid || masked ? length : 0, marks};
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, reinterpret_cast<uintptr_t>(&classes), 0);
    if (!invalid && !masked) {
        RnHideError(rename);
        RnEnable(*rename, GM_FRIENDS_RENAME_OK, typed[0] != 0);
        return;
    }
    RnEnable(*rename, GM_FRIENDS_RENAME_OK, false);
    if (invalid && rename->invalidShown)
        return;  // the shown error still holds
    // Validity is reported ahead of the filter when both object. A filter error leaves the flag
    // false, so it is written afresh with the current text at each edit, and a later invalid name
    // can replace it.
    rename->invalidShown = invalid;
    RnShowError(rename, TextEncodeFormat(invalid ? GM_FRIENDS_TEXT_RENAME_INVALID
                                                 : GM_FRIENDS_TEXT_RENAME_FILTERED,
                                         {TextStr(TEXT_PARAM_STR1, typed)}));
}

// Sends the new name and locks the dialog until RnAnswer. If the friend has been removed meanwhile
// it returns before anything is disabled, so Cancel still works.
void RnOk(FlRename* rename) {
    const FriendRecord* record = FriendFindByGuid(rename->guid);
    const FrameId edit = RnChild(*rename, GM_FRIENDS_RENAME_EDIT);
    if (!record || !edit)
        return;
    char16_t typed[FRIEND_NAME_CHARS] = {};
    CtlEditGetText(edit, typed, FRIEND_NAME_CHARS);
    RnEnable(*rename, GM_FRIENDS_RENAME_EDIT, false);
    RnEnable(*rename, GM_FRIENDS_RENAME_OK, false);
    RnEnable(*rename, GM_FRIENDS_RENAME_CANCEL, false);
    FriendLookup(record->friendId, typed);
}

void RnAnswer(FlRename* rename, const FriendUiRename& answer) {
    if (!answer.error) {
        // Destroying the frame makes GmFriendsListRenameProc delete the object behind rename, so
        // nothing may touch it after this call.
        FrameDestroy(rename->frameId);
        return;
    }
    // OK is left disabled, as the same name has just been refused; an edit runs RnTextChanged,
    // which decides on it again. Clearing invalidShown lets that check replace the error shown
    // here.
    RnEnable(*rename, GM_FRIENDS_RENAME_EDIT, true);
    RnEnable(*rename, GM_FRIENDS_RENAME_CANCEL, true);
    rename->invalidShown = false;
    RnShowError(rename, FriendGetErrorText(answer.error, answer.name ? answer.name : u""));
}

// The column top down; places the children from the top of a client area
// of that height, or only measures with place false. The column's height.
float RnLayout(const FlRename& rename, bool place, float clientHeight = 0) {
    float y = 0;
    // A line not decoded yet measures as one line of the dialog's font.
    const float line = FrameTextStyleGetHeight(rename.frameId, FRAME_TEXT_STYLE_DEFAULT);
    const auto height = [line](FrameId child) {
        float h = 0;
        FlNaturalWidth(child, &h);
        // A missing child takes no height at all, while an existing one takes at least one line.
        return child ? std::max(h, line) : 0.0f;
    };
    // Top down in a column; frame coordinates run upwards, so place at the end.
    struct Slot {
        FrameId child;
        float x, top, width, height;
    };
    // At most seven slots are used: two labels, two edit lines, the error and two buttons. Another
    // child beyond the eighth slot needs a larger array.
    Slot slots[8] = {};
    unsigned count = 0;
    const auto stack = [&](uint32_t code, float width) {
        const FrameId child = RnChild(rename, code);
        const float h = height(child);
        // A width of 0 stands for the child's natural width.
        slots[count++] = {child, 0, y, width ? width : FlNaturalWidth(child), h};
        y += h;
    };
    stack(2, 0);
    stack(GM_FRIENDS_RENAME_NAME, RN_COLUMN);
    y += 10;
    stack(4, 0);
    stack(GM_FRIENDS_RENAME_EDIT, RN_COLUMN);
    const FrameId error = RnChild(rename, GM_FRIENDS_RENAME_ERROR);
    if (error && FrameIsShown(error)) {
        y += 4;
        stack(GM_FRIENDS_RENAME_ERROR, RN_COLUMN);
        y += 4;
    } else {
        y += 15;
    }
    const FrameId ok = RnChild(rename, GM_FRIENDS_RENAME_OK);
    const FrameId cancel = RnChild(rename, GM_FRIENDS_RENAME_CANCEL);
    const float buttons = std::max(height(ok), height(cancel));
    slots[count++] = {ok, 0, y, RN_BUTTON, buttons};
    slots[count++] = {cancel, RN_BUTTON + RN_BUTTON_GAP, y, RN_BUTTON, buttons};
    y += buttons;
    for (unsigned i = 0; place && i < count; ++i) {
        if (!slots[i].child)
            continue;
        // Turns a distance from the top into a position from the bottom. In a client area 125
        // high, the first label with top 0 and height 20 goes to 105, and buttons with top 105 and
        // height 20 go to 0.
        const float at[2] = {slots[i].x, clientHeight - slots[i].top - slots[i].height};
        const float size[2] = {slots[i].width, slots[i].height};
        FrameSetRect(slots[i].child, at, size);
    }
    return y;
}

// A new dialog in the middle of the screen at its measured size.
void RnPlace(const FlRename& rename) {
    const FrameId parent = FrameGetParent(rename.frameId);
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    if (parent)
        FrameGetRects(parent, frame, client, clip);
    float extent[2] = {0, 0};
    FrameGetScreenExtent(extent);
    float size[2] = {0, 0};
    // This measures through the dialog's own FRAME_MSG_CALC_SIZE handler, which needs the object
    // in the parameter slot and the children made, so RnPlace has to come after both.
    FrameCalcNaturalSize(rename.frameId, size);
    // The position is relative to the parent, so the origin of the parent's client area is taken
    // off. On a 1024 wide screen a 250 wide dialog belongs at 387; with the parent's client area
    // starting at 600 it is placed at -213.
    const float at[2] = {(extent[0] - size[0]) / 2 - client[0],
                         (extent[1] - size[1]) / 2 - client[1]};
    FrameSetRect(rename.frameId, at, size);
}

}  // namespace

// Decides which group shows a record. Friends go to group 0 or 1 by status; for the other listed
// categories the category value is used as the group number, so it must remain a valid index of
// GROUPS.
uint32_t GmFriendsListGroupOf(const FriendRecord& record) {
    switch (record.category) {
        case FRIEND_CATEGORY_FRIEND:
            return FlIsOnline(record.status) ? 0 : 1;
        case FRIEND_CATEGORY_IGNORE:
        case FRIEND_CATEGORY_LOCAL1:
        case FRIEND_CATEGORY_LOCAL2:
            return record.category;
        default:
            return GM_FRIENDS_GROUP_NONE;
    }
}

// Gives 0 for a number outside the table, so a row whose record fits no group has no menu actions
// and no whisper on a double click.
uint32_t GmFriendsListGroupFlags(uint32_t group) {
    return group < GM_FRIENDS_GROUPS ? GROUPS[group].flags : 0;
}

uint32_t GmFriendsListGetOpenGroups() {
    return s_openGroups;
}

// Marks all groups open again. Group frames that already exist are not told; the mask is read when
// they next update their items.
void GmFriendsListReset() {
    s_openGroups = (1u << GM_FRIENDS_GROUPS) - 1;
}

// The outer procedure of the list. It holds one child filling its client area: the content while a
// character is logged in, or the reauthentication page otherwise, and swaps them when a login
// event arrives.
uint32_t GmFriendsListDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const auto fill = [hdr](bool loggedIn) {
        if (loggedIn)
            FrameCreate(hdr->frameId, FL_CONTENT_STYLES, GM_FRIENDS_CHILD_CONTENT,
                        GmFriendsListContentProc, 0, nullptr);
        else
            FrameCreate(hdr->frameId, 0, GM_FRIENDS_CHILD_REAUTH, UiReauthProc, 0, nullptr);
    };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The game view opens one at a time.
            ASSERT_TEXT(!s_instanceCount, "!s_instanceCount++");
            ++s_instanceCount;
            fill(GcApiIsCharacterLoggedIn());
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_POST);
            break;
        case FRAME_MSG_POST: {
            const auto* post = reinterpret_cast<const FrameMsgPost*>(p1);
            if (!post || post->code != FL_LOGIN_EVENT)
                break;
            // A missing or too short payload counts as not logged in, and so does a value of 0.
            const bool loggedIn = post->data && post->bytes >= sizeof(uint32_t) &&
                                  *static_cast<const uint32_t*>(post->data) != 0;
            FrameDestroyChildren(hdr->frameId);
            // The children are taken down first, and the frame is tested again before it is
            // refilled, in case it did not survive that.
            if (FrameIsValid(hdr->frameId))
                fill(loggedIn);
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                for (const uint32_t code : {GM_FRIENDS_CHILD_CONTENT, GM_FRIENDS_CHILD_REAUTH})
                    FlFillChild(hdr->frameId, code, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(s_instanceCount, "!--s_instanceCount");
            --s_instanceCount;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmFriendsListContentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FlContentCreate(hdr->frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            const auto* item = n ? reinterpret_cast<const FrameMsgNotify*>(n->notifyData) : nullptr;
            // A name typed into an add line climbs from the group to the page and through the view
            // to here. The view is thus the direct child, yet the notification id is the frame
            // list's, and the inner child code is the item code of the group.
            if (n && n->childCode == GM_FRIENDS_CHILD_VIEW &&
                n->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && item &&
                item->notifyId == FL_GROUP_NOTIFY_NAME)
                FlAddName(hdr->frameId, item->childCode,
                          reinterpret_cast<const char16_t*>(item->notifyData));
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                FlFillChild(hdr->frameId, GM_FRIENDS_CHILD_VIEW, layout->clientWidth,
                            layout->clientHeight);
            return 0;
        default:
            // Messages below FRAME_MSG_GAME are sorted out first, since the subtraction would
            // otherwise wrap round.
            if (hdr->msgId >= FRAME_MSG_GAME &&
                FlContentOnUi(hdr->frameId, hdr->msgId - FRAME_MSG_GAME, p1))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmFriendsListStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FlStatusCreate(hdr->frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The data is the index of the chosen entry; the bound check drops a value that stands
            // for no entry.
            if (n && n->childCode == 2 && n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION &&
                n->notifyData < FRIEND_STATUSES)
                FriendSetPlayerStatus(STATUS_ENTRIES[n->notifyData].status);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                FlStatusLayout(hdr->frameId, layout->clientWidth);
            break;
        case FRAME_MSG_CALC_SIZE:
            // Reports the two rows that FlStatusLayout places. When the form controls the name,
            // the default procedure answers instead.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && !FrameHasFormControl(FrameGetChild(hdr->frameId, 0))) {
                float nameHeight = 0, listHeight = 0;
                FlNaturalWidth(FrameGetChild(hdr->frameId, 0), &nameHeight);
                FlNaturalWidth(FrameGetChild(hdr->frameId, 2), &listHeight);
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = nameHeight + listHeight;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmFriendsListGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* group = FlObject<FlGroup>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Without a parameter the number becomes GM_FRIENDS_GROUPS, one past the last, so that
            // the assertion below catches it.
            const uintptr_t number = p1 ? *FlCreateParam(p1) : GM_FRIENDS_GROUPS;
            ASSERT_TEXT(number < GM_FRIENDS_GROUPS, "group < FRIEND_GROUPS");
            group = new FlGroup;
            group->frameId = hdr->frameId;
            group->group = uint32_t(number);
            *hdr->param = reinterpret_cast<uintptr_t>(group);
            FlGroupCreate(hdr->frameId, group);
            FlShowGroup(*group);
            break;
        }
        case FL_GROUP_MSG_ADD:
        case FL_GROUP_MSG_ENABLE:
        case FL_GROUP_MSG_REMOVE:
        case FL_GROUP_MSG_RELEASE:
            if (group)
                FlGroupMessage(group, hdr->msgId, p1);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (group && p1) {
                const auto& n = *reinterpret_cast<const FrameMsgNotify*>(p1);
                // The rename dialog is a child of the group too, but its notifications have
                // nothing to do with the list and go to the default procedure.
                if (n.childCode == GM_FRIENDS_GROUP_RENAME)
                    break;
                FlGroupNotify(group, n);
                return 0;
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                FlFillChild(hdr->frameId, GM_FRIENDS_GROUP_LIST, layout->clientWidth,
                            layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1))
                if (const FrameId list = FrameGetChild(hdr->frameId, GM_FRIENDS_GROUP_LIST)) {
                    const float available[2] = {calc->availableWidth, calc->availableHeight};
                    // The group is exactly as large as its list, so hidden items and a closed
                    // group shorten it on the page.
                    FrameCalcSize(list, available, calc->outSize);
                }
            return 0;
        case FRAME_MSG_DESTROY:
            delete group;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmFriendsListRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* row = FlObject<FlRow>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* record = reinterpret_cast<const FriendRecord*>(p1 ? *FlCreateParam(p1) : 0);
            ASSERT_TEXT(record, "msg.createParam");
            row = new FlRow;
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            FlRowCreate(hdr->frameId, *record, row);
            break;
        }
        // This number equals FL_GROUP_MSG_ADD, and its meaning depends on the receiving procedure.
        // Before the row has its object the output is left alone, and FlRowName falls back on the
        // empty name.
        case FL_ROW_MSG_GET_NAME:
            if (auto* out = reinterpret_cast<const char16_t**>(p2); out && row)
                *out = row->name;
            return 0;
        case FRAME_MSG_GET_MARGINS:
            if (auto* margins = reinterpret_cast<FrameMargins*>(p2)) {
                *margins = FrameMargins{0, 1, 0, 1};
                return 0;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // A double click with button 0 stands in for the whisper entry of the menu and takes
            // the same path to FlRowAction, but only in groups flagged for it.
            if (row && mouse && mouse->button == 0 && mouse->inside &&
                (mouse->flags & FL_DOUBLE_CLICK) &&
                (GmFriendsListGroupFlags(row->group) & GM_FRIENDS_FLAG_CLICK_WHISPER)) {
                FrameNotifyParent(hdr->frameId, FL_ROW_NOTIFY_ACTION, GM_FRIENDS_ACTION_WHISPER, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            if (const FrameId name = FrameGetChild(hdr->frameId, GM_FRIENDS_ROW_NAME);
                row && name && FrameIsEnabled(name))
                CtlTextSetColor(name, p1 ? GM_FRIENDS_COLOR_HOVER : FlRowColor(row->group));
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (n && n->childCode == GM_FRIENDS_ROW_ACTION &&
                n->notifyId == CHAR_ACTION_NOTIFY_CHOSEN) {
                // The chosen action is passed up as the row's own notification, and the row's
                // child code in the list tells FlGroupNotify which friend is meant.
                FrameNotifyParent(hdr->frameId, FL_ROW_NOTIFY_ACTION, n->notifyData, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                FlRowLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                float height = 0;
                FlNaturalWidth(FrameGetChild(hdr->frameId, GM_FRIENDS_ROW_ACTION), &height);
                float nameHeight = 0;
                FlNaturalWidth(FrameGetChild(hdr->frameId, GM_FRIENDS_ROW_NAME), &nameHeight);
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = std::max(height, nameHeight);
            }
            return 0;
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmFriendsListRenameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* rename = FlObject<FlRename>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlDlgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* record = reinterpret_cast<const FriendRecord*>(p1 ? *FlCreateParam(p1) : 0);
            ASSERT_TEXT(record, "msg.createParam");
            rename = new FlRename;
            *hdr->param = reinterpret_cast<uintptr_t>(rename);
            // The object is stored in the slot before this, because creating and measuring the
            // dialog can send it messages that need it.
            RnCreate(hdr->frameId, *record, rename);
            RnPlace(*rename);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!rename || !n)
                break;
            if (n->childCode == GM_FRIENDS_RENAME_EDIT && n->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                RnTextChanged(rename);
                return 0;
            }
            if (n->childCode == GM_FRIENDS_RENAME_OK && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                RnOk(rename);
                return 0;
            }
            if (n->childCode == GM_FRIENDS_RENAME_CANCEL && n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // The destruction deletes rename, so the handler returns at once without using it
                // again.
                FrameDestroy(hdr->frameId);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1); rename && layout)
                RnLayout(*rename, true, layout->clientHeight);
            break;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1); rename && calc) {
                // The base dialog procedure measures first and its result is then raised to at
                // least the column's width and height, so the dialog does not come out smaller
                // than its contents.
                FrameDefProc(hdr, p1, p2);
                calc->outSize[0] = std::max(calc->outSize[0], RN_COLUMN);
                calc->outSize[1] = std::max(calc->outSize[1], RnLayout(*rename, false));
                return 0;
            }
            break;
        case FRAME_MSG_DESTROY:
            delete rename;
            *hdr->param = 0;
            break;
        default:
            if (rename && hdr->msgId == FRAME_MSG_GAME + FRIEND_UI_RENAMED && p1) {
                RnAnswer(rename, *reinterpret_cast<const FriendUiRename*>(p1));
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
