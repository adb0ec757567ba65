// The skill list: groups by sort method, the shared sort and view
// preferences, the card and the menu row. See GmCtlSkList.h.
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmSkillText.h"

#include <cmath>

namespace {

constexpr uint32_t SKLIST_VIEW_STYLES = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr uint32_t SKLIST_MENU_STYLES = 256;
constexpr uint32_t SKLIST_LABEL_STYLES = 0x80100;
constexpr uint32_t SKLIST_PAGE_STYLES = CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR;
// The three menus share one row. Each is placed at the top right and takes its width out of the
// space left for the next.
constexpr uint32_t SKLIST_MENU_PLACE =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT;
// The card takes its height from the bottom of the area at full width, so what remains above it is
// the view's share.
constexpr uint32_t SKLIST_CARD_PLACE =
    FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM;
// One past the last valid sort method. No valid method equals it, so the first SkListSetSortMethod
// call with a valid method is not dropped as a repeat.
constexpr uint32_t SKLIST_NO_SORT = SKILL_LIST_SORT_METHODS;
constexpr uint32_t SKLIST_CHAPTER_TERM = CHAPTERS;  // CHAPTER_GROUPING_CHAPTER_TERM
// Growth step of the array that gathers entries, not a limit on how many the list may hold.
constexpr uint32_t SKLIST_COLLECT_ROOM = 100;
constexpr uint32_t SKLIST_TYPE_STANCE = 6;
constexpr uint32_t SKLIST_TYPE_COMBO = 14;
// Skills of type 16 get the same group code as type 10 when sorting by method 6, so both land
// under one header.
constexpr uint32_t SKLIST_TYPE_COUNTED_AS_10 = 16;
constexpr uint32_t SKLIST_TYPE_PROFESSION = 22;
// Bit of the skill flags that splits stances into two groups under sort method 6.
constexpr uint32_t SKLIST_STANCE_FLAG_BIT = 23;

// Per-list state, owned by the frame through its parameter: SkListCreate allocates it and
// FRAME_MSG_DESTROY deletes it. The entries are not kept here, they live in the group frames and
// are read back by message. Since any frame call may end in the list's destruction, functions copy
// frameId to a local first and test FrameIsValid before touching the object again.
struct SkListObject {
    FrameId frameId = 0;
    uint32_t agent = 0;
    // All bits are set until GM_CTL_SK_LIST_MSG_SET_OPTIONS arrives, so both preference checks in
    // GmCtlSkListProc pass by default.
    uint32_t options = 0xFFFFFFFF;
    // Turns true with the first accepted sort method and stays so. Until then there is no rule to
    // choose a group by, and adding, removing and selecting do nothing.
    bool hasStrategy = false;
    // Together with the agent, sort method and group code this forms the key under which
    // SkillListContext keeps whether a group is open.
    uint32_t prefType = GM_CTL_SKILL_LIST_PREF_NONE;
    uint32_t sortMethod = SKLIST_NO_SORT;
    uint32_t viewMode = GM_CTL_SK_LIST_VIEW_NONE;
};

// The frame parameter holds the object's address. It is null before FRAME_MSG_CREATE and after
// FRAME_MSG_DESTROY, so the caller must test the result.
SkListObject* SkListGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkListObject*>(*hdr->param);
}

// The selecting frame list of groups inside the view.
FrameId SkListPage(FrameId list) {
    // The view may be missing while the list is being built or torn down. Callers treat a zero
    // page as a list without groups.
    const FrameId view = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// Returns zero both for a list styled to have no card and for one whose card does not exist, so
// callers need a single test.
FrameId SkListCard(FrameId list) {
    return FrameTestStyles(list, GM_CTL_SK_LIST_STYLE_NO_CARD)
               ? 0
               : FrameGetChild(list, GM_CTL_SK_LIST_CHILD_CARD);
}

// The cost grouping's adrenaline step: whole strikes of 25.
uint32_t SkListStrikes(uint32_t adrenaline) {
    // Rounds up, so a part of a strike counts as a whole one: 25 gives 49 / 25 = 1, 26 gives 50 /
    // 25 = 2, and 0 stays 0.
    return (adrenaline + 24) / 25;
}

// Whole milliseconds make a usable group code: 0.75 seconds becomes 750. Rounding instead of
// truncating keeps a float just under its true value from opening a group of its own. Zero and
// negative times both give 0, the instant group.
uint32_t SkListActivationMs(uint32_t skill) {
    const float seconds = GmSkGetActivationTime(skill);
    return seconds > 0 ? uint32_t(std::lround(seconds * 1000.0f)) : 0;
}

// A copy of a coded text that may be empty (an empty name: no header).
const char16_t* SkListCopyCoded(TArray<char16_t>* buffer, const char16_t* coded) {
    // The text must not point into the buffer, because the buffer is emptied before the copy. Null
    // is treated as the empty text.
    const char16_t* text = coded ? coded : u"";
    uint32_t length = 0;
    while (text[length])
        ++length;
    buffer->SetCount(0);
    // The terminator is copied too, so even an empty text leaves one element and the returned
    // pointer is a valid string.
    buffer->Append(text, length + 1);
    return buffer->Ptr();
}

// Each group of the page in list order (the callback may not add or remove
// groups).
template <class Fn>
void SkListForEachGroup(FrameId page, Fn fn) {
    // Without a page there are no groups, so callers may pass the result of SkListPage untested.
    if (!page)
        return;
    FrameId item = 0;
    uint32_t code = 0;
    bool found = CtlFrameListFindItem(page, CTL_FRAME_LIST_FIRST, 0, &item, &code);
    // The walk continues from the code of the group just visited, not from its frame. That is why
    // the visited group has to remain in the list during the callback.
    while (found && item) {
        fn(item, code);
        // The callback sends messages, and one of them may destroy the page. Asking it for the
        // next group would then use a dead frame.
        if (!FrameIsValid(page))
            return;
        found = CtlFrameListFindItem(page, CTL_FRAME_LIST_AFTER, code, &item, &code);
    }
}

// Every group receives the same array, so a group must append its entries and leave those of
// earlier groups in place. The result holds the entries in display order, group after group.
void SkListCollect(FrameId page, TArray<GmCtlSkListEntryData>* entries) {
    entries->SetChunkSize(SKLIST_COLLECT_ROOM);
    SkListForEachGroup(page, [entries](FrameId group, uint32_t) {
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_GET_ENTRIES, 0,
                     reinterpret_cast<uintptr_t>(entries));
    });
}

// The selected group's selected entry (zero when none).
GmCtlSkListEntryData SkListSelection(FrameId page) {
    // Stays all zero when there is no page, no selected group or no selected entry, so callers
    // recognise "nothing selected" by skillId 0.
    GmCtlSkListEntryData entry{};
    uint32_t code = 0;
    if (page && CtlFrameListGetSelection(page, &code))
        if (const FrameId group = CtlFrameListGetItemFrameId(page, code))
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_GET_SELECTION, 0,
                         reinterpret_cast<uintptr_t>(&entry));
    return entry;
}

// An entry of zeros is valid input and sends skill 0, which is how a lost selection reaches the
// card.
void SkListShowOnCard(FrameId list, const GmCtlSkListEntryData& entry) {
    const FrameId card = SkListCard(list);
    if (!card)
        return;
    FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_SKILL, entry.skillId, 0);
    // Only the low three bits of the entry flags concern the card. An entry with flags 0x0D passes
    // on 5.
    if (FrameIsValid(card))
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_FLAGS, entry.entryFlags & 7, 0);
}

// Sort callback for the page: 1 means a belongs after b, 0 means the order may stand, which
// includes ties. The sort code decides first and the name only breaks ties, so methods that give
// their groups equal sort codes end up ordered by name.
uint32_t SkListGroupOrder(FrameId a, FrameId b) {
    uint32_t codeA = 0, codeB = 0;
    FrameSendMsg(a, GM_CTL_SK_LIST_GROUP_MSG_GET_SORT_CODE, 0, reinterpret_cast<uintptr_t>(&codeA));
    FrameSendMsg(b, GM_CTL_SK_LIST_GROUP_MSG_GET_SORT_CODE, 0, reinterpret_cast<uintptr_t>(&codeB));
    if (codeA != codeB)
        return codeA > codeB ? 1 : 0;
    // These buffers are shared by all comparisons, so the callback must not be entered again while
    // a comparison is still using them.
    static TArray<char16_t> s_nameA, s_nameB;
    FrameSendMsg(a, GM_CTL_SK_LIST_GROUP_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&s_nameA));
    FrameSendMsg(b, GM_CTL_SK_LIST_GROUP_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&s_nameB));
    const char16_t* nameA = s_nameA.Count() ? s_nameA.Ptr() : u"";
    const char16_t* nameB = s_nameB.Count() ? s_nameB.Ptr() : u"";
    return StrCmp(nameA, nameB) > 0 ? 1 : 0;
}

// Puts one entry in the group its skill belongs to, creating the group on first need. Entries
// reach the groups only through here, both from GM_CTL_SK_LIST_MSG_ADD and from SkListRegroup.
void SkListAdd(const SkListObject& obj, const GmCtlSkListEntryData& entry) {
    ASSERT_TEXT(entry.skillId, "entry.skillId");
    ASSERT_TEXT(obj.hasStrategy, "m_groupingStrategy");
    const FrameId list = obj.frameId;
    const FrameId page = SkListPage(list);
    if (!entry.skillId || !obj.hasStrategy || !page)
        return;
    const GmCtlSkListGrouping grouping =
        GmCtlSkListGroupOf(obj.sortMethod, entry.skillId, obj.agent);
    // The group code doubles as the item code in the page, so finding the group is a direct
    // lookup.
    FrameId group = CtlFrameListGetItemFrameId(page, grouping.groupCode);
    if (!group) {
        // Must be read before the new group is added, otherwise the page would no longer count as
        // empty.
        const bool wasEmpty = CtlFrameListIsEmpty(page);
        TextBuffer name;
        // The header is named after the first skill that opens the group. GmCtlSkListGroupName
        // therefore has to give the same text for all skills sharing a group code.
        GmCtlSkListGroupName(obj.sortMethod, entry.skillId, obj.agent, &name);
        const bool open =
            SkillListContext::IsOpen(obj.agent, obj.prefType, obj.sortMethod, grouping.groupCode);
        // Carries the sort code and name into the creation call. Both it and the name buffer are
        // locals, so the pointers are good only during this function.
        const GmCtlSkListGroupCreate create{grouping.sortCode, name.Ptr(), GmCtlSkListEntryOrder};
        group = CtlFrameListAddItem(page,
                                    FrameTestStyles(list, GM_CTL_SK_LIST_STYLE_NO_CARD)
                                        ? GM_CTL_SK_LIST_ENTRY_STYLE_NO_DROP_HIGHLIGHT
                                        : 0,
                                    grouping.groupCode, GmCtlSkListGroupProc,
                                    reinterpret_cast<uintptr_t>(&create));
        if (!group || !FrameIsValid(group))
            return;
        // Agent, view mode and open state are set before the first entry goes in, so the group
        // already has its settings when that entry arrives.
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_AGENT, obj.agent, 0);
        // The view mode is still out of range until SkListCreate has applied the preference.
        // SkListSetViewMode brings existing groups up to date later.
        if (FrameIsValid(group) && obj.viewMode < SKILL_LIST_VIEW_MODES)
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_VIEW, obj.viewMode, 0);
        if (FrameIsValid(group))
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
        if (!FrameIsValid(group))
            return;
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
        // The first group of an empty list becomes the selected one. This waits until the entry is
        // in, so the group has something to select.
        if (wasEmpty && FrameIsValid(page))
            CtlFrameListSelectItem(page, grouping.groupCode);
        return;
    }
    FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
}

// Finds the group by the same calculation SkListAdd used, so it relies on the groups having been
// built with the current sort method. A skill whose group does not exist asserts.
void SkListRemove(const SkListObject& obj, uint32_t skill) {
    const FrameId page = SkListPage(obj.frameId);
    ASSERT_TEXT(obj.hasStrategy, "m_groupingStrategy");
    if (!page || !obj.hasStrategy || !skill)
        return;
    const uint32_t code = GmCtlSkListGroupOf(obj.sortMethod, skill, obj.agent).groupCode;
    const FrameId group = CtlFrameListGetItemFrameId(page, code);
    ASSERT_TEXT(group, "groupFrameId");
    if (!group)
        return;
    FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_REMOVE, skill, 0);
    uint32_t empty = 0;
    if (FrameIsValid(group))
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_IS_EMPTY, 0,
                     reinterpret_cast<uintptr_t>(&empty));
    // An emptied group is removed, header and all. GM_CTL_SK_LIST_MSG_IS_EMPTY and the first-group
    // selection in SkListAdd both count groups, not entries, and depend on this.
    if (empty && FrameIsValid(page))
        CtlFrameListRemoveItem(page, code);
}

// Asks the skill's group to select it and then shows whatever is selected on the card. If the
// skill is zero or has no group, the selection is left alone and the card is merely refreshed.
void SkListSelectSkill(const SkListObject& obj, uint32_t skill) {
    const FrameId list = obj.frameId;
    const FrameId page = SkListPage(list);
    if (!page || !obj.hasStrategy)
        return;
    if (skill) {
        const uint32_t code = GmCtlSkListGroupOf(obj.sortMethod, skill, obj.agent).groupCode;
        if (const FrameId group = CtlFrameListGetItemFrameId(page, code))
            FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SELECT_SKILL, skill, 0);
    }
    // The selection is read back instead of assuming the request succeeded, so the card agrees
    // with the list even if the group had no such skill.
    if (FrameIsValid(list))
        SkListShowOnCard(list, SkListSelection(SkListPage(list)));
}

// Rebuilds all groups under the current sort method and agent. Group code, sort code and name are
// fixed when a group is created, so a change to any of them needs this full rebuild.
void SkListRegroup(const SkListObject& obj) {
    const FrameId list = obj.frameId;
    const FrameId page = SkListPage(list);
    if (!page)
        return;
    // Selection and entries are copied out first, because clearing the page destroys the groups
    // that hold them.
    const GmCtlSkListEntryData selected = SkListSelection(page);
    TArray<GmCtlSkListEntryData> entries;
    SkListCollect(page, &entries);
    CtlFrameListClear(page);
    // The validity test runs before each SkListAdd, since obj is freed along with the list and an
    // earlier add may have caused that.
    for (uint32_t i = 0; i < entries.Count() && FrameIsValid(list); ++i)
        SkListAdd(obj, entries[i]);
    // Clearing lost the selection, and SkListAdd selected the first group it created. The former
    // skill is selected again in whatever group it now belongs to.
    if (selected.skillId && FrameIsValid(list))
        SkListSelectSkill(obj, selected.skillId);
}

// Nothing changes: the owner chooses which entries the list holds.
void SkListRevalidate(const SkListObject& obj) {
    TArray<GmCtlSkListEntryData> entries;
    SkListCollect(SkListPage(obj.frameId), &entries);
    for (const GmCtlSkListEntryData& entry : entries)
        ASSERT_TEXT(entry.skillId, "entry.skillId");
}

// Needed when part of the open state's key changes while the groups stay, as with a new agent or
// preference type. Newly created groups get their state in SkListAdd.
void SkListApplyOpenStates(const SkListObject& obj) {
    SkListForEachGroup(SkListPage(obj.frameId), [&obj](FrameId group, uint32_t code) {
        const bool open = SkillListContext::IsOpen(obj.agent, obj.prefType, obj.sortMethod, code);
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN, open ? 1 : 0, 0);
    });
}

// Reached at creation and from PREF_MSG_VALUE, not directly from the menu. A repeated method
// returns early, which spares the rebuild.
void SkListSetSortMethod(SkListObject* obj, uint32_t sortMethod) {
    ASSERT_TEXT(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    if (sortMethod >= SKILL_LIST_SORT_METHODS || sortMethod == obj->sortMethod)
        return;
    obj->sortMethod = sortMethod;
    const FrameId list = obj->frameId;
    if (const FrameId menu = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_SORT_MENU))
        FrameSendMsg(menu, GM_CTL_SK_LIST_MENU_MSG_SORT, sortMethod, 0);
    // The object is freed if the menu message destroyed the list, so this test has to come before
    // obj is used again.
    if (!FrameIsValid(list))
        return;
    // Must be set before regrouping, as SkListAdd refuses entries without it.
    obj->hasStrategy = true;
    SkListRegroup(*obj);
}

void SkListSetViewMode(SkListObject* obj, uint32_t viewMode) {
    ASSERT_TEXT(viewMode < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
    if (viewMode >= SKILL_LIST_VIEW_MODES || viewMode == obj->viewMode)
        return;
    obj->viewMode = viewMode;
    const FrameId list = obj->frameId;
    if (const FrameId menu = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW_MENU))
        FrameSendMsg(menu, GM_CTL_SK_LIST_MENU_MSG_VIEW, viewMode, 0);
    if (!FrameIsValid(list))
        return;
    // The view mode does not affect which group an entry belongs to, so the groups are told in
    // place and keep their entries and selection.
    SkListForEachGroup(SkListPage(list), [viewMode](FrameId group, uint32_t) {
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_VIEW, viewMode, 0);
    });
}

// Moves the list to another agent. Group codes do not depend on the agent in any sort method, so
// the groups normally stay and only learn the new agent.
void SkListSetAgent(SkListObject* obj, uint32_t agent) {
    if (agent == obj->agent)
        return;
    obj->agent = agent;
    const FrameId list = obj->frameId;
    SkListRevalidate(*obj);
    if (const FrameId card = SkListCard(list))
        FrameSendMsg(card, GM_CTL_SK_CARD_MSG_SET_AGENT, agent, 0);
    if (!FrameIsValid(list))
        return;
    SkListForEachGroup(SkListPage(list), [agent](FrameId group, uint32_t) {
        FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_AGENT, agent, 0);
    });
    if (!FrameIsValid(list))
        return;
    // Under method 4 the sort code and header name depend on the agent's professions, for instance
    // when a primary profession becomes a secondary one, so those groups are rebuilt.
    if (obj->sortMethod == 4)
        SkListRegroup(*obj);
    // The open states are stored per agent, so the groups take on those of the new one.
    if (FrameIsValid(list))
        SkListApplyOpenStates(*obj);
}

// Builds the children, applies the shared preferences and then registers for messages. Each frame
// creation may end with the list destroyed and its object deleted, which is why validity is tested
// after each step.
void SkListCreate(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(!*hdr->param, "!obj");
    if (*hdr->param)
        return;
    // The pointer is stored in the frame parameter before any child exists, so notifications
    // raised during creation already find the object.
    auto* obj = new SkListObject;
    const FrameId list = hdr->frameId;
    obj->frameId = list;
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    // The view creates its page from this: a frame list that holds the groups and tracks which one
    // is selected.
    const CtlViewChild page{SKLIST_PAGE_STYLES, CtlFrameListSelectProc, 0};
    const FrameId view = FrameCreate(list, SKLIST_VIEW_STYLES, GM_CTL_SK_LIST_CHILD_VIEW,
                                     UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
    if (!FrameIsValid(list))
        return;
    if (view && FrameIsValid(view)) {
        CtlViewSetScrollStep(view, int32_t(GM_CTL_SK_LIST_SCROLL_STEP));
        // The order callback is installed while the page has no groups, so the first group added
        // is already sorted by it.
        if (const FrameId groups = CtlViewGetPage(view))
            CtlFrameListSetSortProc(groups, SkListGroupOrder);
        if (FrameIsValid(view))
            FramePushClass(view, UiCtlBackgroundProc, 0);
    }
    if (!FrameIsValid(list))
        return;
    // Only sealed deck missions get this extra menu. Elsewhere the child is absent, and
    // SkListLayout skips it.
    if (ConstSealedDeckIsMission(MissionCliGetMissionId())) {
        const FrameId sealed =
            FrameCreate(list, SKLIST_MENU_STYLES, GM_CTL_SK_LIST_CHILD_SEALED_MENU,
                        GmCtlSkListMenuProc, 0, nullptr);
        if (sealed && FrameIsValid(sealed))
            FrameSendMsg(sealed, GM_CTL_SK_LIST_MENU_MSG_SEALED, 0, 0);
    }
    if (FrameIsValid(list))
        FrameCreate(list, SKLIST_MENU_STYLES, GM_CTL_SK_LIST_CHILD_SORT_MENU, GmCtlSkListMenuProc,
                    0, nullptr);
    if (FrameIsValid(list))
        FrameCreate(list, SKLIST_MENU_STYLES, GM_CTL_SK_LIST_CHILD_VIEW_MENU, GmCtlSkListMenuProc,
                    0, nullptr);
    if (FrameIsValid(list) && !(hdr->styles & GM_CTL_SK_LIST_STYLE_NO_CARD))
        FrameCreate(list, 0, GM_CTL_SK_LIST_CHILD_CARD, GmCtlSkCardProc, 0, nullptr);
    if (FrameIsValid(list))
        FrameCreate(list, SKLIST_LABEL_STYLES, GM_CTL_SK_LIST_CHILD_LABEL, UiCtlLabelProc, 0,
                    nullptr);
    if (!FrameIsValid(list))
        return;
    // The shared choices, clamped: the preference file is outside data.
    const uint32_t sortMethod = PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD);
    const uint32_t viewMode = PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE);
    // An out-of-range stored value falls back to 0. The sort method goes first and sets
    // hasStrategy, without which no entry could be added.
    SkListSetSortMethod(obj, sortMethod < SKILL_LIST_SORT_METHODS ? sortMethod : 0);
    if (FrameIsValid(list))
        SkListSetViewMode(obj, viewMode < SKILL_LIST_VIEW_MODES ? viewMode : 0);
    if (!FrameIsValid(list))
        return;
    // Registered last, when the children exist and both preferences are in force, so the
    // broadcasts handled in GmCtlSkListProc meet a complete list.
    FrameRegisterMsg(list, FRAME_MSG_GAME + CHAR_UI_ATTRIB);
    FrameRegisterMsg(list, FRAME_MSG_GAME + CHAR_UI_PROFESSIONS);
    FrameRegisterMsg(list, PREF_MSG_FLAG);
    FrameRegisterMsg(list, PREF_MSG_VALUE);
    FrameRegisterMsg(list, GM_CTL_SK_LIST_MSG_GROUP_OPEN);
}

// Handles what a group reported through the page. childCode is the group's code, and the selection
// and drag notices are passed to the list's parent under the list's own ids.
void SkListGroupNotify(SkListObject* obj, const FrameMsgNotify& item) {
    const FrameId list = obj->frameId;
    switch (item.notifyId) {
        case GM_CTL_SK_LIST_GROUP_NOTIFY_DESELECTED: {
            // The parent gets the address of this local, so it must copy the entry if it wants it
            // after the call. A skillId of 0 tells it that nothing is selected.
            const GmCtlSkListEntryData none{};
            SkListShowOnCard(list, none);
            if (FrameIsValid(list))
                FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_SELECTED,
                                  reinterpret_cast<uintptr_t>(&none), 0);
            break;
        }
        case GM_CTL_SK_LIST_GROUP_NOTIFY_DRAG_SIZE:
            FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE, item.notifyData,
                              item.notifyParam);
            break;
        case GM_CTL_SK_LIST_GROUP_NOTIFY_ALLOW_DRAG:
            FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_ALLOW_DRAG, item.notifyData,
                              item.notifyParam);
            break;
        case GM_CTL_SK_LIST_GROUP_NOTIFY_TOGGLE:
            // Only the stored state changes here. The group frame itself opens or closes when
            // GM_CTL_SK_LIST_MSG_GROUP_OPEN arrives.
            SkillListContext::Toggle(obj->agent, obj->prefType, obj->sortMethod, item.childCode);
            break;
        case GM_CTL_SK_LIST_GROUP_NOTIFY_RESORT:
            // Only the reporting group is moved to its proper place, the others keep their order.
            if (const FrameId page = SkListPage(list))
                CtlFrameListSortItem(page, item.childCode);
            break;
        case GM_CTL_SK_LIST_GROUP_NOTIFY_SELECTED: {
            const auto* entry = reinterpret_cast<const GmCtlSkListEntryData*>(item.notifyData);
            ASSERT_TEXT(entry && entry->skillId, "selection.skillId");
            if (!entry)
                break;
            SkListShowOnCard(list, *entry);
            // Updating the card may destroy the list, so it is tested again before the parent is
            // told.
            if (FrameIsValid(list))
                FrameNotifyParent(list, GM_CTL_SK_LIST_NOTIFY_SELECTED, item.notifyData, 0);
            break;
        }
        default:
            break;
    }
}

// Routes child notifications by child code. Sort and view choices are written to the preferences
// only, and the list changes itself when PREF_MSG_VALUE comes back, so lists sharing the
// preference change together.
void SkListNotify(SkListObject* obj, const FrameMsgNotify& notify) {
    const FrameId list = obj->frameId;
    switch (notify.childCode) {
        case GM_CTL_SK_LIST_CHILD_VIEW:
            // Notices from groups arrive wrapped: the page's item notification carries the address
            // of the group's own notification, which is unpacked here.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.notifyData)
                SkListGroupNotify(obj, *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData));
            break;
        case GM_CTL_SK_LIST_CHILD_SEALED_MENU:
            if (notify.notifyId == GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE) {
                // Bundles the preference ids of the seed, the count and the five flags with the
                // chosen value. The flag ids are listed one by one because only the first four are
                // derived from C0. The bundle is a local, so receivers may read it only during the
                // broadcast.
                const GmCtlSkListSealedChoice choice{
                    PREF_VALUE_SEALED_SEED,
                    PREF_VALUE_SEALED_COUNT,
                    {PREF_FLAG_SEALED_C0, PREF_FLAG_SEALED_C0 + 1, PREF_FLAG_SEALED_C0 + 2,
                     PREF_FLAG_SEALED_C0 + 3, PREF_FLAG_SEALED_C4},
                    uint32_t(notify.notifyData)};
                FrameBroadcastMsg(GM_CTL_SK_LIST_MSG_SEALED_CHOICE,
                                  reinterpret_cast<uintptr_t>(&choice), 0);
            }
            break;
        case GM_CTL_SK_LIST_CHILD_SORT_MENU:
            // The sort menu reports with its own notification id, while the other two menus use
            // the general choice id.
            if (notify.notifyId == GM_CTL_SK_LIST_MENU_NOTIFY_SORT)
                PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, uint32_t(notify.notifyData));
            break;
        case GM_CTL_SK_LIST_CHILD_VIEW_MENU:
            if (notify.notifyId == GM_CTL_SK_LIST_MENU_NOTIFY_CHOICE)
                PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, uint32_t(notify.notifyData));
            break;
        case GM_CTL_SK_LIST_CHILD_CARD:
            // Dragging from the card looks to the parent just like dragging from a group, as both
            // are translated to the same two list notifications.
            if (notify.notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE ||
                notify.notifyId == GM_CTL_SK_CARD_NOTIFY_ALLOW_DRAG)
                FrameNotifyParent(list,
                                  notify.notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE
                                      ? GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE
                                      : GM_CTL_SK_LIST_NOTIFY_ALLOW_DRAG,
                                  notify.notifyData, notify.notifyParam);
            break;
        default:
            break;
    }
}

// Lays out from the top: a row of menus and the label, then the view, with the card below it when
// there is room. The margins array is the space still free, and each placement takes its part from
// it.
void SkListLayout(FrameId list, float width, float height) {
    float margins[4] = {0, 0, width, height};
    float row = 0;
    // Order matters, since each menu is placed at the right edge of what is left: the view menu
    // ends up rightmost, then the sort menu, then the sealed menu if present.
    const uint32_t menus[] = {GM_CTL_SK_LIST_CHILD_VIEW_MENU, GM_CTL_SK_LIST_CHILD_SORT_MENU,
                              GM_CTL_SK_LIST_CHILD_SEALED_MENU};
    for (const uint32_t code : menus) {
        const FrameId menu = FrameGetChild(list, code);
        if (!menu)
            continue;
        FrameMarginsParams params{};
        FrameMarginsPlace(menu, SKLIST_MENU_PLACE, margins, &params);
        if (!FrameIsValid(list))
            return;
        // The tallest menu sets the row height. Menus 20 and 24 high give a row of 24, and with no
        // menus it stays 0.
        row = std::max(row, params.outHeight);
    }
    // Moves the label down by 4 within the row. It is placed after the menus so that it only gets
    // the width they left over.
    FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
    if (const FrameId label = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_LABEL)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(label, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, margins, &params);
        if (!FrameIsValid(list))
            return;
    }
    // The menus and label used up space sideways, so the area starts afresh at full size and only
    // the row height is taken off. At height 200 and a row of 24, the gap of 2 leaves 174 for view
    // and card.
    margins[0] = 0;
    margins[1] = 0;
    margins[2] = width;
    margins[3] = height;
    FrameMarginsInset(row, FRAME_MARGINS_TOP, margins);
    FrameMarginsInset(2, FRAME_MARGINS_TOP, margins);
    if (const FrameId card = SkListCard(list)) {
        // Kept so that the card's space can be handed back if the view would become too small.
        const float before[4] = {margins[0], margins[1], margins[2], margins[3]};
        // An earlier layout may have hidden the card. Showing it first lets it return once the
        // list is tall enough again.
        FrameShow(card, true);
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.height = GM_CTL_SK_LIST_CARD_HEIGHT;
        FrameMarginsPlace(card, SKLIST_CARD_PLACE, margins, &params);
        if (!FrameIsValid(list))
            return;
        FrameMarginsInset(3, FRAME_MARGINS_BOTTOM, margins);
        // Elements 1 and 3 bound the free height. If the card leaves the view less than its
        // minimum, the card is hidden and the view gets the whole area.
        if (margins[3] - margins[1] < GM_CTL_SK_LIST_MIN_VIEW) {
            for (uint32_t i = 0; i < 4; ++i)
                margins[i] = before[i];
            FrameShow(card, false);
        }
    }
    if (const FrameId view = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_VIEW)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          &params);
    }
}

}  // namespace

// Maps a skill to its group code, which identifies the group, and its sort code, which ranks it.
// Adding, removing, selecting and counting all go through this, so it must give the same code for
// the same skill and method. The skill must have a row in the skill table, as the pointer is used
// unchecked.
GmCtlSkListGrouping GmCtlSkListGroupOf(uint32_t sortMethod, uint32_t skill, uint32_t agent) {
    const ConstSkill& row = *ConstSkillGetData(skill);
    switch (sortMethod) {
        case 0: {
            // The skill table has skills with both an attribute and a title:
            // they go with their attribute.
            if (row.attribute < CHAR_ATTRIBS)
                return {GmCtlSkAttribGroupCode(row.attribute, TITLES), 0};
            // The sort codes put attribute groups first, title groups second and the group with
            // neither last. Within each of these, names decide the order.
            if (row.title < TITLES)
                return {GmCtlSkAttribGroupCode(CHAR_ATTRIBS, row.title), 1};
            return {GmCtlSkAttribGroupCode(CHAR_ATTRIBS, TITLES), 2};
        }
        case 1:
            ASSERT_TEXT(row.chapter < SKLIST_CHAPTER_TERM,
                        "groupIndex < CHAPTER_GROUPING_CHAPTER_TERM");
            return {row.chapter, row.chapter};
        case 2: {
            const uint32_t energy = *ConstSkillGetEnergy(row.energy);
            const uint32_t adrenaline = row.adrenaline & 0xFFFF;
            // Energy wins if a skill has both costs. An energy cost of 5 gives 0x20005, 100
            // adrenaline gives 4 strikes and 0x10004, no cost gives 0. The high part keeps the
            // kinds apart and sorts them as no cost, adrenaline, energy.
            const uint32_t code = energy       ? 0x20000 + energy
                                  : adrenaline ? 0x10000 + SkListStrikes(adrenaline)
                                               : 0;
            return {code, code};
        }
        case 3: {
            // Skills limited to one per bar get code 0 and so come before the rest.
            const uint32_t code = (row.flags & CONST_SKILL_FLAG_ONE_PER_BAR) ? 0 : 1;
            return {code, code};
        }
        case 4: {
            // Ranks the profession against the agent's own: 0 for none, 1 primary, 2 secondary, 3
            // any other. Without an agent all groups get 4, so their names order them.
            uint32_t sortCode = 3;
            if (!agent)
                sortCode = 4;
            else if (!row.profession)
                sortCode = 0;
            else if (row.profession == CharCliAgentGetPrimaryProfession(agent))
                sortCode = 1;
            else if (row.profession == CharCliAgentGetSecondaryProfession(agent))
                sortCode = 2;
            return {row.profession, sortCode};
        }
        case 5:
            return {row.recharge, row.recharge};
        case 6: {
            uint32_t type = row.type == SKLIST_TYPE_COUNTED_AS_10 ? 10 : row.type;
            // Defaults for types that need no finer split. They go into the code as well, so a
            // plain type 10 gives 0x40000A0B.
            uint32_t b = 11, c = 4, d = 0;
            // A stance with the flag bit gives 0x4001060B and one without gives 0x4000060B, hence
            // two groups.
            if (row.type == SKLIST_TYPE_STANCE)
                d = (row.flags >> SKLIST_STANCE_FLAG_BIT) & 1;
            else if (row.type == SKLIST_TYPE_COMBO) {
                // Combo skills are split by the link they provide and by the low byte of their
                // conditions, so only skills alike in both share a group.
                c = row.providedLink;
                d = row.comboConditions & 0xFF;
            } else if (row.type == SKLIST_TYPE_PROFESSION)
                b = row.profession;
            // From the low end: b fills the lowest byte, the type starts at bit 8, d at bit 16 and
            // c at bit 28. The sort code is 0 for all, so the groups are ordered by name alone.
            type = ((type + (c << 20) + d * 256) << 8) | b;
            return {type, 0};
        }
        case 7: {
            const uint32_t ms = SkListActivationMs(skill);
            return {ms, ms};
        }
        default:
            ASSERT_TEXT(false, "groupingStrategy");
            return {0, 0};
    }
}

// Writes the header text for the skill's group into the buffer and returns it. The cases must
// follow the same tests in the same order as GmCtlSkListGroupOf, or a header would not match the
// group it stands over.
const char16_t* GmCtlSkListGroupName(uint32_t sortMethod, uint32_t skill, uint32_t agent,
                                     TArray<char16_t>* buffer) {
    const ConstSkill& row = *ConstSkillGetData(skill);
    switch (sortMethod) {
        case 0:
            if (row.attribute < CHAR_ATTRIBS) {
                // An empty attribute name is passed on as an empty text, which gives a group
                // without a header.
                return SkListCopyCoded(buffer, GmSkGetAttribName(skill));
            }
            if (row.title < TITLES)
                return TextEncodeIdBuf(buffer, ConstTitleGetClientData(row.title)->nameTextId);
            return TextEncodeIdBuf(buffer, GM_CTL_SK_LIST_TEXT_NO_ATTRIBUTE);
        case 1:
            return TextEncodeIdBuf(buffer, row.chapter ? ConstChapterGetTextId(row.chapter)
                                                       : GM_CTL_SK_LIST_TEXT_CORE_CHAPTER);
        case 2: {
            const uint32_t energy = *ConstSkillGetEnergy(row.energy);
            const uint32_t adrenaline = row.adrenaline & 0xFFFF;
            if (energy)
                return TextEncodeFormatBuf(buffer, GM_CTL_SK_LIST_TEXT_ENERGY,
                                           {TextNum(TEXT_PARAM_NUM1, energy)});
            if (adrenaline)
                return TextEncodeFormatBuf(buffer, GM_CTL_SK_LIST_TEXT_ADRENALINE,
                                           {TextNum(TEXT_PARAM_NUM1, SkListStrikes(adrenaline))});
            return TextEncodeIdBuf(buffer, GM_CTL_SK_LIST_TEXT_NO_COST);
        }
        case 3:
            return TextEncodeIdBuf(buffer, (row.flags & CONST_SKILL_FLAG_ONE_PER_BAR)
                                               ? GM_CTL_SK_LIST_TEXT_FLAG_PRESENT
                                               : GM_CTL_SK_LIST_TEXT_FLAG_ABSENT);
        case 4: {
            static constexpr uint32_t kTexts[4] = {
                GM_CTL_SK_LIST_TEXT_NO_PROFESSION, GM_CTL_SK_LIST_TEXT_PRIMARY,
                GM_CTL_SK_LIST_TEXT_SECONDARY, GM_CTL_SK_LIST_TEXT_OTHER_PROFESSION};
            // The sort code serves as the index into kTexts, so the table must keep the order
            // none, primary, secondary, other.
            const uint32_t sortCode = GmCtlSkListGroupOf(4, skill, agent).sortCode;
            if (sortCode < 4)
                return TextEncodeIdBuf(buffer, kTexts[sortCode]);
            // Reached only without an agent, where the sort code is 4. The profession's own name
            // is used since there is nothing to compare it with.
            TextBuffer profession;
            TextEncodeIdBuf(&profession, ConstCharGetProfessionName(row.profession));
            return TextEncodeFormatBuf(buffer, GM_CTL_SK_LIST_TEXT_PROFESSION,
                                       {TextCoded(TEXT_PARAM_CODED1, profession.Ptr())});
        }
        case 5:
            if (!row.recharge)
                return TextEncodeIdBuf(buffer, GM_CTL_SK_LIST_TEXT_NO_RECHARGE_TIME);
            // This special value has to be caught before the general case, which would print it as
            // an ordinary number.
            if (row.recharge == CONST_SKILL_NO_RECHARGE)
                return TextEncodeIdBuf(buffer, GM_CTL_SK_LIST_TEXT_NEVER_RECHARGES);
            return TextEncodeFormatBuf(buffer, GM_CTL_SK_LIST_TEXT_RECHARGE,
                                       {TextNum(TEXT_PARAM_NUM1, row.recharge)});
        case 6:
            return SkListCopyCoded(buffer, GmSkGetTypeText(skill));
        case 7: {
            const uint32_t ms = SkListActivationMs(skill);
            if (!ms)
                return TextEncodeIdBuf(buffer, GM_CTL_SK_LIST_TEXT_INSTANT);
            TextBuffer time;
            // Formats the rounded milliseconds, not the raw time, so all skills in the group yield
            // the same text: 750 becomes 0.75. The result is copied to a local buffer that lives
            // through the encoding below.
            SkListCopyCoded(&time, GmSkFormatFraction(float(ms) / 1000.0f));
            return TextEncodeFormatBuf(buffer, GM_CTL_SK_LIST_TEXT_ACTIVATION,
                                       {TextCoded(TEXT_PARAM_CODED1, time.Ptr())});
        }
        default:
            ASSERT_TEXT(false, "groupingStrategy");
            return TextEncodeIdBuf(buffer, GM_CTL_SK_CARD_TEXT_NONE);
    }
}

// Orders the entries inside a group by name, with the same result convention as SkListGroupOrder.
// SkListAdd hands it to each group it creates. Its buffers are its own, so it does not disturb a
// group comparison, but it must not be nested within itself.
uint32_t GmCtlSkListEntryOrder(FrameId a, FrameId b) {
    static TArray<char16_t> s_entryA, s_entryB;
    FrameSendMsg(a, GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&s_entryA));
    FrameSendMsg(b, GM_CTL_SK_LIST_ENTRY_MSG_GET_NAME, 0, reinterpret_cast<uintptr_t>(&s_entryB));
    const char16_t* nameA = s_entryA.Count() ? s_entryA.Ptr() : u"";
    const char16_t* nameB = s_entryB.Count() ? s_entryB.Ptr() : u"";
    return StrCmp(nameA, nameB) > 0 ? 1 : 0;
}

// Frame procedure of the list. The object exists only between create and destroy, and messages
// outside that span go to the default procedure.
uint32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkListObject* obj = SkListGet(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkListCreate(hdr);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // From here on, any function further up the call chain that still holds obj has a
            // dangling pointer. Their FrameIsValid tests exist for this case.
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_NOTIFY:
            SkListNotify(obj, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // A list without any client area is not laid out, and the children keep their former
            // places.
            if (layout->clientWidth > 0 && layout->clientHeight > 0)
                SkListLayout(list, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The list asks for all the room it is offered, and SkListLayout divides it up.
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
        case GM_CTL_SK_LIST_MSG_CLEAR:
            if (const FrameId page = SkListPage(list))
                CtlFrameListClear(page);
            return 0;
        case GM_CTL_SK_LIST_MSG_ADD:
            ASSERT_TEXT(p1, "entry");
            if (p1)
                SkListAdd(*obj, *reinterpret_cast<const GmCtlSkListEntryData*>(p1));
            return 0;
        case GM_CTL_SK_LIST_MSG_REMOVE:
            SkListRemove(*obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_MSG_IS_EMPTY: {
            ASSERT_TEXT(p2, "isEmpty");
            const FrameId page = SkListPage(list);
            // The conditional applies to the whole "or", so a missing page also counts as empty.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = !page || CtlFrameListIsEmpty(page) ? 1 : 0;
            return 0;
        }
        case GM_CTL_SK_LIST_MSG_GET_SELECTION:
            ASSERT_TEXT(p2, "selection");
            if (p2)
                *reinterpret_cast<GmCtlSkListEntryData*>(p2) = SkListSelection(SkListPage(list));
            return 0;
        case GM_CTL_SK_LIST_MSG_GET_COPY_COUNT: {
            ASSERT_TEXT(p2, "copyCount");
            ASSERT_TEXT(obj->hasStrategy, "m_groupingStrategy");
            if (!p2)
                return 0;
            // The count is cleared before the lookups, so a skill without a group, a zero skill or
            // a missing page reports 0 copies.
            auto* out = reinterpret_cast<uint32_t*>(p2);
            *out = 0;
            const FrameId page = SkListPage(list);
            if (!page || !obj->hasStrategy || !p1)
                return 0;
            const uint32_t code =
                GmCtlSkListGroupOf(obj->sortMethod, uint32_t(p1), obj->agent).groupCode;
            if (const FrameId group = CtlFrameListGetItemFrameId(page, code))
                FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_GET_COPY_COUNT, p1, p2);
            return 0;
        }
        case GM_CTL_SK_LIST_MSG_SELECT_SKILL:
            SkListSelectSkill(*obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_MSG_SET_AGENT:
            SkListSetAgent(obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_LIST_MSG_SET_OPTIONS:
            if (obj->options != uint32_t(p1)) {
                obj->options = uint32_t(p1);
                SkListRevalidate(*obj);
            }
            return 0;
        case GM_CTL_SK_LIST_MSG_SET_PREF_TYPE:
            // The "none" value is allowed here, so an owner can return the list to its initial
            // state.
            ASSERT_TEXT(p1 <= GM_CTL_SKILL_LIST_PREF_NONE,
                        "prefType <= GM_CTL_SKILL_LIST_PREF_TYPES");
            if (p1 <= GM_CTL_SKILL_LIST_PREF_NONE && obj->prefType != uint32_t(p1)) {
                obj->prefType = uint32_t(p1);
                SkListApplyOpenStates(*obj);
            }
            return 0;
        case GM_CTL_SK_LIST_MSG_SET_LABEL:
            if (const FrameId label = FrameGetChild(list, GM_CTL_SK_LIST_CHILD_LABEL))
                CtlTextSetText(label, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB: {
            const auto* msg = reinterpret_cast<const CharUiAttrib*>(p1);
            // The attribute change matters only if it concerns the agent shown and the preference
            // flag is on.
            if (msg && msg->agent == obj->agent && PrefGetFlag(GM_CTL_SK_LIST_PREF_FLAG_REVALIDATE))
                SkListRevalidate(*obj);
            return 0;
        }
        case FRAME_MSG_GAME + CHAR_UI_PROFESSIONS: {
            const auto* msg = reinterpret_cast<const CharUiProfessions*>(p1);
            // The agent's professions enter only into method 4, and there into the sort codes and
            // names fixed at group creation, hence the rebuild.
            if (msg && msg->agent == obj->agent && obj->sortMethod == 4)
                SkListRegroup(*obj);
            return 0;
        }
        case PREF_MSG_FLAG: {
            const auto* msg = reinterpret_cast<const PrefMsgValue*>(p1);
            if (msg && msg->pref == GM_CTL_SK_LIST_PREF_FLAG_REVALIDATE &&
                (obj->options & GM_CTL_SK_LIST_OPTION_FLAG_53))
                SkListRevalidate(*obj);
            return 0;
        }
        case PREF_MSG_VALUE: {
            const auto* msg = reinterpret_cast<const PrefMsgValue*>(p1);
            if (!msg)
                return 0;
            if (msg->pref == PREF_VALUE_SKILL_LIST_FILTER_RARITY &&
                (obj->options & GM_CTL_SK_LIST_OPTION_RARITY))
                SkListRevalidate(*obj);
            else if (msg->pref == PREF_VALUE_SKILL_LIST_SORT_METHOD &&
                     msg->value < SKILL_LIST_SORT_METHODS)
                SkListSetSortMethod(obj, msg->value);
            else if (msg->pref == PREF_VALUE_SKILL_LIST_VIEW_MODE &&
                     msg->value < SKILL_LIST_VIEW_MODES)
                SkListSetViewMode(obj, msg->value);
            return 0;
        }
        case GM_CTL_SK_LIST_MSG_GROUP_OPEN: {
            const auto* msg = reinterpret_cast<const GmCtlSkListGroupOpen*>(p1);
            // The message describes one group under one agent, preference type and sort method. A
            // list that differs in any of these shows other groups, where the same code could mean
            // something else.
            if (!msg || msg->agent != obj->agent || msg->prefType != obj->prefType ||
                msg->sortMethod != obj->sortMethod)
                return 0;
            if (const FrameId page = SkListPage(list))
                if (const FrameId group = CtlFrameListGetItemFrameId(page, msg->groupKey))
                    FrameSendMsg(group, GM_CTL_SK_LIST_GROUP_MSG_SET_OPEN, msg->open, 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
