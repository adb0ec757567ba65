// The help guide's history. See GmHelpGuide.h.
#include "Vh/Ui/Game/GmHelpGuide.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/UiRoot.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Most recent first; small enough that a move to the front is a shift.
struct HelpGuideContext {
    // Newest first, with no pair of mission and map twice and at most HELP_GUIDE_MISSION_NODES
    // entries. The same mission on two different maps makes two entries, since both fields are
    // compared.
    TArray<HelpGuideMission> missions;
    // Kept by the same rule as the missions: newest first, no skill twice, at most
    // HELP_GUIDE_SKILL_NODES.
    TArray<uint32_t> skills;
};

// Null outside the span between HelpGuideContextCreate and HelpGuideContextDestroy. The Add
// functions and Clear assert that it is set, while the Get functions accept null and hand out an
// empty list.
HelpGuideContext* s_helpGuideContext = nullptr;

// Removes an equal entry, drops the oldest if the list is still full, then inserts at the front.
// With limit 3 and the list A B C, adding B gives B A C and adding D gives D A B. The limit must
// be at least 1, and value must not refer to an element of the list, because the deletions move
// elements before value is inserted.
template <typename T, typename Same>
void HelpGuideMoveToFront(TArray<T>* list, const T& value, uint32_t limit, Same same) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        if (!same((*list)[i], value))
            continue;
        // One deletion is enough because each insertion first removes its equal, so a list filled
        // only through here holds no duplicates. Leaving the loop also avoids going on with an
        // index that the deletion has shifted.
        list->Delete(i);
        break;
    }
    // Tested after the equal entry is gone, so that bringing an old entry to the front of a full
    // list does not push out the oldest one as well.
    if (list->Count() >= limit)
        list->Delete(list->Count() - 1);
    list->Insert(0, value);
}

}  // namespace

// Must be paired with HelpGuideContextDestroy: a second call without it would overwrite the
// pointer to the first context, hence the assertion.
void HelpGuideContextCreate() {
    ASSERT_TEXT(!s_helpGuideContext, "!HelpGuide::s_context");
    s_helpGuideContext = new HelpGuideContext;
}

// Empties both histories but keeps the context, so adding can go on at once. No message is
// broadcast here, so a group already on screen keeps its entries until some message that touches
// it arrives.
void HelpGuideContextClear() {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    s_helpGuideContext->missions.SetCount(0);
    s_helpGuideContext->skills.SetCount(0);
}

// Does nothing harmful without a context, since deleting null is allowed. Resetting the pointer
// lets HelpGuideHasContext answer false and a later create pass its assertion.
void HelpGuideContextDestroy() {
    delete s_helpGuideContext;
    s_helpGuideContext = nullptr;
}

bool HelpGuideHasContext() {
    return s_helpGuideContext != nullptr;
}

// Puts the visited mission at the front of the history and tells the groups. An id outside the
// mission table is logged and dropped, so later table lookups by stored id stay in range; the map
// is stored unchecked and is tested where it is used.
void HelpGuideAddMission(uint32_t missionId, uint32_t missionMap) {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    if (missionId >= MISSIONS) {
        LogMsg(LOG_DEBUG, "Help guide: mission %u ignored", missionId);
        return;
    }
    TArray<HelpGuideMission>& missions = s_helpGuideContext->missions;
    const HelpGuideMission node{missionId, missionMap};
    // Only the front entry is compared. If the mission is already there nothing would change, and
    // returning spares every mission group a rebuild; an equal entry further down still has to be
    // moved and announced.
    if (missions.Count() && missions[0].missionId == missionId &&
        missions[0].missionMap == missionMap)
        return;
    HelpGuideMoveToFront(&missions, node, HELP_GUIDE_MISSION_NODES,
                         [](const HelpGuideMission& a, const HelpGuideMission& b) {
                             return a.missionId == b.missionId && a.missionMap == b.missionMap;
                         });
    // Sent after the list has changed, because a group that receives it reads the history again
    // through HelpGuideGetMissions.
    FrameBroadcastMsg(GM_HELP_GUIDE_UI_MISSIONS, 0, 0);
}

// Follows the same steps as HelpGuideAddMission: a range check, an early return when the skill is
// already in front, the move, then the broadcast that makes the skill groups read the list again.
void HelpGuideAddSkill(uint32_t skillId) {
    ASSERT_TEXT(s_helpGuideContext, "HelpGuide::s_context");
    if (skillId >= SKILLS) {
        LogMsg(LOG_DEBUG, "Help guide: skill %u ignored", skillId);
        return;
    }
    TArray<uint32_t>& skills = s_helpGuideContext->skills;
    if (skills.Count() && skills[0] == skillId)
        return;
    HelpGuideMoveToFront(&skills, skillId, HELP_GUIDE_SKILL_NODES,
                         [](uint32_t a, uint32_t b) { return a == b; });
    FrameBroadcastMsg(GM_HELP_GUIDE_UI_SKILLS, 0, 0);
}

// Replaces whatever out held with a copy, newest first. Without a context the result is empty
// rather than an error, so a group can be filled before the history exists.
void HelpGuideGetMissions(TArray<HelpGuideMission>* out) {
    out->SetCount(0);
    if (s_helpGuideContext)
        for (const HelpGuideMission& node : s_helpGuideContext->missions)
            out->Add(node);
}

void HelpGuideGetSkills(TArray<uint32_t>* out) {
    out->SetCount(0);
    if (s_helpGuideContext)
        for (uint32_t skill : s_helpGuideContext->skills)
            out->Add(skill);
}

// ---------------------------------------------------------------------------
// The window

namespace {

constexpr uint32_t HELP_GUIDE_BTN_STYLES = 0x40100;
constexpr uint32_t HELP_GUIDE_EDIT_STYLES = 0x100;
constexpr uint32_t HELP_GUIDE_DIVIDER_STYLES = 0x2100;
constexpr uint32_t HELP_GUIDE_VIEW_STYLES = 0x20100;
constexpr uint32_t HELP_GUIDE_HEADING_STYLES = 0x80300;
constexpr uint32_t HELP_GUIDE_TEXT_SEARCH = 70138;
constexpr uint32_t HELP_GUIDE_TEXT_GENERAL = 69096;
constexpr uint32_t HELP_GUIDE_TEXT_GROUPS = 70163;
constexpr uint32_t HELP_GUIDE_TEXT_LITERAL = 8;  // tag 7
constexpr uint32_t HELP_GUIDE_TEXT_PROFESSION = 70157;
constexpr uint32_t HELP_GUIDE_ENTRY_STYLES = 0x1000;
constexpr unsigned HELP_GUIDE_URL_CHARS = 256;
constexpr unsigned HELP_GUIDE_SEARCH_CHARS = 256;
// A lower bound for the search button: HelpGuideLayout widens a narrower natural width to this
// value.
constexpr float HELP_GUIDE_BUTTON_MIN_WIDTH = 100;
constexpr float HELP_GUIDE_EDIT_GAP = 3;
constexpr float HELP_GUIDE_PAGE_GAP = 12;
constexpr float HELP_GUIDE_GROUP_INSET = 18;
constexpr int32_t HELP_GUIDE_HEADING_TEXT_STYLE = 8;

// Indexed by group type, so the order has to follow the type values. Only groups created with the
// header style read it.
constexpr uint32_t HELP_GUIDE_HEADER_TEXTS[HELP_ENTRY_GROUP_TYPES] = {69095, 70159, 70160,
                                                                      70161, 70162, 69096};
// The fixed links: {text, URL id}.
constexpr uint32_t HELP_GUIDE_GENERAL_LINKS[][2] = {
    {69093, 4}, {69091, 5}, {70158, 19}, {69090, 3}, {91435, 39}};
// The groups of list 1, in order.
constexpr uint32_t HELP_GUIDE_LISTED_GROUPS[] = {HELP_ENTRY_GROUP_QUESTS, HELP_ENTRY_GROUP_OWN,
                                                 HELP_ENTRY_GROUP_SKILLS, HELP_ENTRY_GROUP_MISSIONS,
                                                 HELP_ENTRY_GROUP_GUILDS};

// These two messages carry in p1 a pointer to an agent id, and HelpGroupsTouched reads through p1
// for them alone.
constexpr uint32_t HELP_UI_PROFESSIONS = FRAME_MSG_GAME + 0x4E;
constexpr uint32_t HELP_UI_SKILL_BAR = FRAME_MSG_GAME + 0x5E;
// The range is inclusive at both ends; the guild messages that lie outside it are listed singly
// below. HelpGroupCreate registers both sets and HelpGroupsTouched tests both, so an id added
// elsewhere must be added in both functions.
constexpr uint32_t HELP_UI_GUILD_FIRST = FRAME_MSG_GAME + 0xC8;
constexpr uint32_t HELP_UI_GUILD_LAST = FRAME_MSG_GAME + 0xCC;
constexpr uint32_t HELP_UI_GUILD_MSGS[] = {FRAME_MSG_GAME + 0xCE, FRAME_MSG_GAME + 0xD5,
                                           FRAME_MSG_GAME + 0xD6};
constexpr uint32_t HELP_UI_QUEST_MSGS[] = {FRAME_MSG_GAME + 0x14E, FRAME_MSG_GAME + 0x152,
                                           FRAME_MSG_GAME + 0x15A};

// Which groups are open, by type; made with the group class, freed with it.
CBitArray* s_helpGroupOpenBits = nullptr;

// The state of one group frame. HelpGroupCreate allocates it and stores it in the frame's param
// word, and the group's procedure deletes it and clears the word on destroy.
struct HelpEntryGroup {
    FrameId frameId = 0;
    uint32_t groupType = HELP_ENTRY_GROUP_TYPES;
    // Counts the entries added since the last clear and also serves as the next entry's child
    // code, so it may go back to 0 only together with clearing the list.
    uint32_t entryCount = 0;
    // Counts just the entries that have an address. The parent is told when it leaves 0 or comes
    // back to it, not on the steps between.
    uint32_t availablePageCount = 0;
};

// Looks the list up each time instead of storing its id; the result is 0 if the list was not
// created, and the callers that add to or clear it test for that.
FrameId HelpGroupList(const HelpEntryGroup& group) {
    return FrameGetChild(group.frameId, HELP_ENTRY_GROUP_CHILD_LIST);
}

// Answers false while the bits do not exist, that is before the group class is initialized and
// after it is shut down.
bool HelpGroupOpen(uint32_t type) {
    return s_helpGroupOpenBits && s_helpGroupOpenBits->BitTest(type);
}

// The group tells its parent whether it has pages; a group standing in a
// frame list (the guide's page) is shown in it exactly then.
void HelpGroupTellPages(const HelpEntryGroup& group, bool pages) {
    FrameNotifyParent(group.frameId, HELP_ENTRY_GROUP_NOTIFY_PAGES, pages ? 1 : 0, 0);
    const FrameId list = FrameGetParent(group.frameId);
    // The class is checked because the show message has a meaning only for a frame list; a group
    // placed under another parent sends just the notification. The item is named by the group's
    // own child code.
    if (list && FrameHasClass(list, CtlFrameListProc)) {
        const CtlFrameListShow show{FrameGetChildCode(group.frameId), pages ? 1u : 0u};
        FrameSendMsg(list, CTL_FRAME_LIST_MSG_SHOW_ITEM, reinterpret_cast<uintptr_t>(&show), 0);
    }
}

// Reports only the changes between none and some. For three available links the first raise goes
// from 0 to 1 and tells the parent, while the raises to 2 and 3 are silent. Lowering needs a count
// above 0, or the unsigned value would wrap.
void HelpGroupCountChanged(HelpEntryGroup* group, bool raise) {
    if (raise) {
        if (group->availablePageCount++ == 0)
            HelpGroupTellPages(*group, true);
        return;
    }
    ASSERT_TEXT(group->availablePageCount > 0, "m_availablePageCount > 0");
    if (--group->availablePageCount == 0)
        HelpGroupTellPages(*group, false);
}

// Adds one web link; subject sets its address. Shown exactly when it has one.
template <typename Subject>
void HelpGroupAddEntry(HelpEntryGroup* group, const char16_t* codedText, Subject subject) {
    const FrameId list = HelpGroupList(*group);
    if (!list)
        return;
    // The code is taken and advanced before the item is added, so each entry of one filling gets
    // its own code, starting at 0.
    const CtlFrameListItem item{HELP_GUIDE_ENTRY_STYLES, group->entryCount++, UiCtlWebLinkProc, 0};
    FrameId entry = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&item),
                 reinterpret_cast<uintptr_t>(&entry));
    if (!entry)
        return;
    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
    // Must come before the question below: subject gives the link its target, and whether the link
    // is available depends on that target.
    subject(entry);
    bool available = false;
    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, reinterpret_cast<uintptr_t>(&available),
                 0);
    // A link without an address stays in the list but hidden, and does not count as a page. A
    // group whose links are all hidden therefore reports no pages.
    const CtlFrameListShow show{item.childCode, available ? 1u : 0u};
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_SHOW_ITEM, reinterpret_cast<uintptr_t>(&show), 0);
    if (available)
        HelpGroupCountChanged(group, true);
}

// Adds a link whose text joins the mission's name with the wording for its type and map. A mission
// outside the table or without data adds nothing. A missing wording is not fatal: type 4 on a game
// map gives 0, so an error is logged and HELP_GUIDE_TEXT_NONE takes its place.
void HelpGroupAddMission(HelpEntryGroup* group, uint32_t mission, uint32_t map) {
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    if (!row)
        return;
    uint32_t kind = 0;
    if (map <= MISSION_MAP_GAME)
        kind = HelpGuideMissionKindText(map, row->kind[1]);
    if (!kind) {
        if (map != MISSION_MAP_GAME || row->kind[1] != 20)
            LogMsg(LOG_ERROR,
                   "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type "
                   "string for missionId %u and missionMap (%u)",
                   mission, map);
        kind = HELP_GUIDE_TEXT_NONE;
    }
    const char16_t* text = TextEncodeFormat(
        HELP_GUIDE_TEXT_MISSION,
        {TextCoded(10, TextEncodeId(row->nameTextId)), TextCoded(11, TextEncodeId(kind))});
    // A map value above MISSION_MAP_GAME is turned into 0 for the link, so the link does not
    // receive an out-of-range map.
    const UiCtlWebLinkMap link{mission, map <= MISSION_MAP_GAME ? map : 0};
    HelpGroupAddEntry(group, text, [&](FrameId entry) {
        FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_MAP, reinterpret_cast<uintptr_t>(&link), 0);
    });
}

void HelpGroupAddSkill(HelpEntryGroup* group, uint32_t skill) {
    const ConstSkill* row = skill < SKILLS ? ConstSkillGetData(skill) : nullptr;
    if (!row)
        return;
    HelpGroupAddEntry(group, TextEncodeId(row->nameTextId), [&](FrameId entry) {
        FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_SKILL, skill, 0);
    });
}

// Compares the skill with every slot of the agent's bar. With agent 0 the loop does not run and
// the answer is false, so no skill is held back when there is no controlled character.
bool HelpOnOwnBar(uint32_t agent, uint32_t skill) {
    for (uint32_t k = 0; agent && k < CHAR_SKILL_HOTKEYS; ++k) {
        uint32_t barSkill = 0, copy = 0;
        CharCliSkillBarGetSkill(agent, k, &barSkill, &copy);
        if (barSkill == skill)
            return true;
    }
    return false;
}

// Entries sorted by their texts in natural order (quests and guilds).
struct HelpNamed {
    const char16_t* text;  // coded, kept alive by the caller
    std::u16string plain;
    uint32_t id;
};

// The sort is stable, so entries whose texts compare equal keep the order in which they were
// enumerated.
void HelpSortNamed(std::vector<HelpNamed>* named) {
    std::stable_sort(named->begin(), named->end(), [](const HelpNamed& a, const HelpNamed& b) {
        return StrCmpNatural(a.plain.c_str(), b.plain.c_str()) < 0;
    });
}

// Appends the entries of the group's type to its list. It clears nothing itself, so the list must
// be empty and both counters 0, as they are after creation or after the first steps of
// HelpGroupRebuild.
void HelpGroupFill(HelpEntryGroup* group) {
    const uint32_t agent = CharCliAgentGetControlled();
    switch (group->groupType) {
        case HELP_ENTRY_GROUP_QUESTS: {
            std::vector<HelpNamed> quests;
            std::vector<std::u16string> texts;
            // The enumeration's cursor: each call advances it, and the loop ends on
            // CHAR_QUEST_ENUM_END, not on a zero quest id.
            uint32_t index = 0;
            for (uint32_t quest = CharCliQuestEnum(&index); quest != CHAR_QUEST_ENUM_END;
                 quest = CharCliQuestEnum(&index)) {
                const CharQuestInfo info = CharCliQuestGetInfo(quest);
                if (info.name)
                    quests.push_back({info.name, info.name, quest});
            }
            HelpSortNamed(&quests);
            for (const HelpNamed& quest : quests)
                HelpGroupAddEntry(group, quest.text, [&](FrameId entry) {
                    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_QUEST, quest.id, 0);
                });
            // The first task is fetched only to learn whether there is one. If so, a link to the
            // current mission is added after the sorted quests; it takes no part in the sort.
            uint32_t task = 0;
            if (CharCliTaskEnum(&task) != CHAR_QUEST_ENUM_END)
                HelpGroupAddMission(group, MissionCliGetMissionId(), MissionCliGetMap());
            break;
        }
        case HELP_ENTRY_GROUP_GUILDS: {
            std::vector<std::u16string> names;
            // Drops null, empty and repeated names, so the player's guild gets a single link even
            // if the alliance enumeration returns it too. The linear search keeps names in a
            // vector that can be sorted afterwards.
            auto add = [&](const char16_t* name) {
                if (name && *name && std::find(names.begin(), names.end(), name) == names.end())
                    names.emplace_back(name);
            };
            add(GuildCliGetName(GuildCliGetPlayerGuildId()));
            for (const GuildAllianceEntry* e = GuildCliAllianceEnum(nullptr); e;
                 e = GuildCliAllianceEnum(e))
                add(GuildCliGetName(e->guildId));
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                return StrCmpNatural(a.c_str(), b.c_str()) < 0;
            });
            for (const std::u16string& name : names) {
                const char16_t* text =
                    TextEncodeFormat(HELP_GUIDE_TEXT_LITERAL, {TextStr(7, name.c_str())});
                HelpGroupAddEntry(group, text, [&](FrameId entry) {
                    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_GUILD,
                                 reinterpret_cast<uintptr_t>(name.c_str()), 0);
                });
            }
            break;
        }
        case HELP_ENTRY_GROUP_MISSIONS: {
            TArray<HelpGuideMission> missions;
            HelpGuideGetMissions(&missions);
            for (const HelpGuideMission& m : missions)
                HelpGroupAddMission(group, m.missionId, m.missionMap);
            break;
        }
        // Takes the newest skills that are not on the player's bar, as the group of type OWN
        // already links those. The limit is applied after the bar skills are left out: with the
        // history 5, 9, 7 and 9 on the bar, 5 and 7 are taken.
        case HELP_ENTRY_GROUP_SKILLS: {
            TArray<uint32_t> skills;
            HelpGuideGetSkills(&skills);
            uint32_t shown = 0;
            for (uint32_t skill : skills) {
                if (shown >= HELP_ENTRY_GROUP_SKILLS_SHOWN)
                    break;
                if (HelpOnOwnBar(agent, skill))
                    continue;
                HelpGroupAddSkill(group, skill);
                ++shown;
            }
            break;
        }
        case HELP_ENTRY_GROUP_OWN: {
            if (!agent)
                break;
            for (uint32_t profession : {CharCliAgentGetPrimaryProfession(agent),
                                        CharCliAgentGetSecondaryProfession(agent)}) {
                // Profession 0 gets no link, which covers a character without a secondary
                // profession, and the upper bound keeps the name lookup within the table.
                if (!profession || profession >= CHAR_PROFESSIONS)
                    continue;
                const char16_t* text = TextEncodeFormat(
                    HELP_GUIDE_TEXT_PROFESSION,
                    {TextCoded(10, TextEncodeId(ConstCharGetProfessionName(profession)))});
                HelpGroupAddEntry(group, text, [&](FrameId entry) {
                    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_PROFESSION, profession, 0);
                });
            }
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
                uint32_t skill = 0, copy = 0;
                CharCliSkillBarGetSkill(agent, k, &skill, &copy);
                if (skill)
                    HelpGroupAddSkill(group, skill);
            }
            break;
        }
        // The general group ends up here. Its links are fixed, which is why HelpGroupsTouched has
        // no message for it and it is filled once, at creation.
        default:
            for (const auto& link : HELP_GUIDE_GENERAL_LINKS)
                HelpGroupAddEntry(group, TextEncodeId(link[0]), [&](FrameId entry) {
                    FrameSendMsg(entry, UI_CTL_WEB_LINK_MSG_SET_URL, link[1], 0);
                });
            break;
    }
}

// Starts the group over. The list is cleared before entryCount returns to 0, since new entries
// would otherwise reuse the codes of old ones. If there were pages, the parent hears that there
// are none, and hears the opposite again as soon as the filling adds an available link.
void HelpGroupRebuild(HelpEntryGroup* group) {
    if (const FrameId list = HelpGroupList(*group))
        FrameSendMsg(list, CTL_FRAME_LIST_MSG_CLEAR, 0, 0);
    if (group->availablePageCount) {
        group->availablePageCount = 0;
        HelpGroupTellPages(*group, false);
    }
    group->entryCount = 0;
    HelpGroupFill(group);
}

// Which group types a game UI message touches (a bit per type).
uint32_t HelpGroupsTouched(uint32_t msgId, uintptr_t p1) {
    // Only the two agent messages carry a pointer to an agent id.
    const bool agentMsg = msgId == HELP_UI_PROFESSIONS || msgId == HELP_UI_SKILL_BAR;
    // For other messages p1 may be something else than a pointer to an id, so it is not read.
    // Agent 0 stands for no agent and cannot count as the player's own, even when no character is
    // controlled.
    const uint32_t agent = agentMsg && p1 ? *reinterpret_cast<const uint32_t*>(p1) : 0;
    const bool own = agent && agent == CharCliAgentGetControlled();
    if (msgId == HELP_UI_PROFESSIONS)
        return own ? 1u << HELP_ENTRY_GROUP_OWN : 0;
    // Touches two groups: OWN lists the bar itself, and SKILLS leaves out whatever is on the bar,
    // so a skill taken off it may have to appear there.
    if (msgId == HELP_UI_SKILL_BAR)
        return own ? (1u << HELP_ENTRY_GROUP_OWN) | (1u << HELP_ENTRY_GROUP_SKILLS) : 0;
    if ((msgId >= HELP_UI_GUILD_FIRST && msgId <= HELP_UI_GUILD_LAST) ||
        std::find(std::begin(HELP_UI_GUILD_MSGS), std::end(HELP_UI_GUILD_MSGS), msgId) !=
            std::end(HELP_UI_GUILD_MSGS))
        return 1u << HELP_ENTRY_GROUP_GUILDS;
    if (std::find(std::begin(HELP_UI_QUEST_MSGS), std::end(HELP_UI_QUEST_MSGS), msgId) !=
        std::end(HELP_UI_QUEST_MSGS))
        return 1u << HELP_ENTRY_GROUP_QUESTS;
    if (msgId == GM_HELP_GUIDE_UI_MISSIONS)
        return 1u << HELP_ENTRY_GROUP_MISSIONS;
    if (msgId == GM_HELP_GUIDE_UI_SKILLS)
        return 1u << HELP_ENTRY_GROUP_SKILLS;
    return 0;
}

void HelpGroupCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    // p1 points to a word holding the group type, not to the type itself. Without p1 the value
    // becomes HELP_ENTRY_GROUP_TYPES, which the assertion rejects.
    const uintptr_t type =
        p1 ? *reinterpret_cast<const uintptr_t*>(p1) : uintptr_t(HELP_ENTRY_GROUP_TYPES);
    ASSERT_TEXT(type < HELP_ENTRY_GROUP_TYPES, "m_groupType < HELP_ENTRY_GROUP_TYPES");
    auto* group = new HelpEntryGroup;
    group->frameId = hdr->frameId;
    group->groupType = uint32_t(type);
    *hdr->param = reinterpret_cast<uintptr_t>(group);
    if (hdr->styles & HELP_ENTRY_GROUP_STYLE_HEADER) {
        const char16_t* name = TextEncodeId(HELP_GUIDE_HEADER_TEXTS[type]);
        // The header's creation parameter is the address of a word that holds the text pointer, so
        // the word needs a variable that lives through the FrameCreate call.
        const uintptr_t nameWord = reinterpret_cast<uintptr_t>(name);
        if (const FrameId header =
                FrameCreate(hdr->frameId, 0, HELP_ENTRY_GROUP_CHILD_HEADER, UiCtlGroupHeaderProc,
                            reinterpret_cast<uintptr_t>(&nameWord), nullptr))
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, HelpGroupOpen(group->groupType),
                         0);
    }
    // Without a header the user has no means to open the list, so it is shown regardless of the
    // open bits; with one it follows the bit for its type.
    if (const FrameId list =
            FrameCreate(hdr->frameId, 0, HELP_ENTRY_GROUP_CHILD_LIST, CtlFrameListProc, 0, nullptr))
        FrameShow(list, !(hdr->styles & HELP_ENTRY_GROUP_STYLE_HEADER) ||
                            HelpGroupOpen(group->groupType));
    // Every group registers for every message, whatever its type, and the group's procedure drops
    // those that do not concern it. The ids here must match the ones HelpGroupsTouched tests.
    FrameRegisterMsg(hdr->frameId, HELP_UI_PROFESSIONS);
    FrameRegisterMsg(hdr->frameId, HELP_UI_SKILL_BAR);
    for (uint32_t msg = HELP_UI_GUILD_FIRST; msg <= HELP_UI_GUILD_LAST; ++msg)
        FrameRegisterMsg(hdr->frameId, msg);
    for (uint32_t msg : HELP_UI_GUILD_MSGS)
        FrameRegisterMsg(hdr->frameId, msg);
    for (uint32_t msg : HELP_UI_QUEST_MSGS)
        FrameRegisterMsg(hdr->frameId, msg);
    FrameRegisterMsg(hdr->frameId, GM_HELP_GUIDE_UI_MISSIONS);
    FrameRegisterMsg(hdr->frameId, GM_HELP_GUIDE_UI_SKILLS);
    // Comes last because the filling needs the list frame, and finds it through the frameId stored
    // above.
    HelpGroupFill(group);
}

void HelpGroupOnNotify(HelpEntryGroup* group, const FrameMsgNotify& notify) {
    if (notify.childCode == HELP_ENTRY_GROUP_CHILD_HEADER &&
        notify.notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
        const bool open = notify.notifyData != 0;
        FrameShowOptional(HelpGroupList(*group), open);
        if (s_helpGroupOpenBits) {
            // The bit belongs to the type, not to this frame, so a group of the same type created
            // later starts in the state the user left.
            s_helpGroupOpenBits->SetBit(group->groupType, open);
            s_helpGroupOpenBits->Trim();
        }
        // A hidden list counts as height 0 in HelpStack, so opening or closing changes the height
        // of the group and whatever stands below it.
        FrameInvalidateLayout(group->frameId);
    }
}

// Vertical stacking: children top to bottom, each its natural height at
// the given width.
float HelpStackHeight(FrameId child, float width) {
    // A missing or hidden child takes no room, so the ones after it move up.
    if (!child || !FrameIsShown(child))
        return 0;
    // The height is practically unlimited, so that the child reports what it needs at this width
    // instead of being cut to fit.
    const float available[2] = {width, 1e6f};
    float size[2] = {0, 0};
    FrameCalcSize(child, available, size);
    return size[1];
}

// Walks down from top, with y counting upwards, and returns the height used. With width 200, top
// 100, inset 18, a header 20 high and a list 50 high, the header goes to (0, 80) and the list to
// (18, 30) with width 182; the result is 70. With place false it only measures, so layout and size
// calculation share one rule and cannot disagree.
float HelpStack(FrameId parent, std::initializer_list<uint32_t> codes, float width, float top,
                float inset, bool place) {
    float y = top;
    for (uint32_t code : codes) {
        // The code ~0u stands for a gap between sections and names no child.
        if (code == ~0u) {
            y -= HELP_GUIDE_PAGE_GAP;
            continue;
        }
        const FrameId child = FrameGetChild(parent, code);
        // The inset is chosen by child code alone. The guide's page passes an inset of 0, so a
        // child there that happens to have the same code is not indented.
        const float childInset = code == HELP_ENTRY_GROUP_CHILD_LIST ? inset : 0;
        const float h = HelpStackHeight(child, width - childInset);
        if (place && child) {
            const float at[2] = {childInset, y - h};
            const float size[2] = {width - childInset, h};
            FrameSetRect(child, at, size);
        }
        y -= h;
    }
    return top - y;
}

}  // namespace

// Picks the row by mission type and the column by map: the first for a game map, the second for
// any other. Type 1 gives 70150 on a game map and 70151 elsewhere. The result is 0 both for a type
// beyond the 21 rows and for a combination without a wording.
uint32_t HelpGuideMissionKindText(uint32_t missionMap, uint32_t missionType) {
    // {game map, outpost} by mission type.
    static constexpr uint32_t KINDS[][2] = {
        {70143, 70144}, {70150, 70151}, {70145, 0},
        {70146, 0},     {0, 70147},     {70148, 70149},
        {70148, 70149}, {70148, 70149}, {70148, 70149},
        {70148, 70149}, {0, 70152},     {70153, 70154},
        {70150, 70151}, {0, 70155},     {0, 0},
        {0, 70142},     {70140, 70141}, {0, 0},
        {71286, 0},     {0, 77604},     {HELP_GUIDE_TEXT_NONE, 0}};
    if (missionType >= std::size(KINDS) || missionMap > MISSION_MAP_GAME)
        return 0;
    const uint32_t kind = KINDS[missionType][missionMap == MISSION_MAP_GAME ? 0 : 1];
    // Type 20 on a game map has text 3 of its own: no error line.
    return kind;
}

FrameId GmHelpGuideGetPage(FrameId guide) {
    const FrameId view = FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW);
    return view ? CtlViewGetPage(view) : 0;
}

// The general group stands in a list of its own and all other types in the second one. The type
// works as item code because the page adds each group under its type as child code. Returns 0 when
// the list or the group is not there.
FrameId GmHelpGuideGetGroup(FrameId page, uint32_t groupType) {
    const FrameId list =
        FrameGetChild(page, groupType == HELP_ENTRY_GROUP_GENERAL ? HELP_GUIDE_PAGE_CHILD_GENERAL
                                                                  : HELP_GUIDE_PAGE_CHILD_GROUPS);
    if (!list)
        return 0;
    FrameId group = 0;
    FrameSendMsg(list, CTL_FRAME_LIST_MSG_GET_ITEM_FRAME_ID, groupType,
                 reinterpret_cast<uintptr_t>(&group));
    return group;
}

// Collects the links in sibling order, including hidden ones without an address, so the number of
// results can exceed the group's page count.
void GmHelpEntryGroupGetEntries(FrameId group, TArray<FrameId>* out) {
    out->SetCount(0);
    const FrameId list = FrameGetChild(group, HELP_ENTRY_GROUP_CHILD_LIST);
    for (FrameId c = list ? FrameGetFirstChild(list) : 0; c; c = FrameGetNextSibling(c))
        if (FrameHasClass(c, UiCtlWebLinkProc))
            out->Add(c);
}

// Works in two stages. The class messages and creation come when there is no group state yet, so
// the first switch handles them without touching it; the second runs only once the state exists.
uint32_t GmHelpEntryGroupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* group = reinterpret_cast<HelpEntryGroup*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_helpGroupOpenBits, "!sm_groupTypeOpenBits");
            s_helpGroupOpenBits = new CBitArray;
            // Sets one bit for each type, so all groups start open.
            s_helpGroupOpenBits->SetBits(0, HELP_ENTRY_GROUP_TYPES,
                                         (1u << HELP_ENTRY_GROUP_TYPES) - 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            delete s_helpGroupOpenBits;
            s_helpGroupOpenBits = nullptr;
            return 0;
        case FRAME_MSG_CREATE:
            HelpGroupCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            delete group;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    // Covers messages that arrive before creation or after destroy has cleared the param word.
    if (!group)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case HELP_ENTRY_GROUP_MSG_HAS_PAGES:
            ASSERT_TEXT(p2, "pagesAreAvailable");
            *reinterpret_cast<bool*>(p2) = group->availablePageCount != 0;
            return 1;
        case FRAME_MSG_NOTIFY:
            if (p1)
                HelpGroupOnNotify(group, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        // The stack starts at the client height because y counts upwards, which puts the header at
        // the top edge.
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                HelpStack(hdr->frameId,
                          {HELP_ENTRY_GROUP_CHILD_HEADER, HELP_ENTRY_GROUP_CHILD_LIST},
                          layout->clientWidth, layout->clientHeight, HELP_GUIDE_GROUP_INSET, true);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = HelpStack(
                    hdr->frameId, {HELP_ENTRY_GROUP_CHILD_HEADER, HELP_ENTRY_GROUP_CHILD_LIST},
                    calc->availableWidth, 0, HELP_GUIDE_GROUP_INSET, false);
            }
            return 0;
        default:
            // A message that touches other group types only, or none, goes on to the default
            // procedure.
            if (const uint32_t touched = HelpGroupsTouched(hdr->msgId, p1);
                touched & (1u << group->groupType)) {
                HelpGroupRebuild(group);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t GmHelpGuidePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId general = FrameCreate(hdr->frameId, 0, HELP_GUIDE_PAGE_CHILD_GENERAL,
                                                CtlFrameListProc, 0, nullptr);
            const FrameId groups = FrameCreate(hdr->frameId, 0, HELP_GUIDE_PAGE_CHILD_GROUPS,
                                               CtlFrameListProc, 0, nullptr);
            const uint32_t headings[2] = {HELP_GUIDE_TEXT_GENERAL, HELP_GUIDE_TEXT_GROUPS};
            // The headings get the child codes 2 and 3, which the layout and size branches below
            // name as plain numbers; all three places have to change together.
            for (uint32_t i = 0; i < 2; ++i)
                if (const FrameId heading = FrameCreate(hdr->frameId, HELP_GUIDE_HEADING_STYLES,
                                                        2 + i, CtlTextProc, 0, nullptr)) {
                    FrameSetTextStyle(heading, HELP_GUIDE_HEADING_TEXT_STYLE);
                    CtlTextSetText(heading, TextEncodeId(headings[i]));
                }
            auto addGroup = [](FrameId list, uint32_t type, uint32_t styles) {
                if (!list)
                    return;
                // The type is passed twice: as child code, by which GmHelpGuideGetGroup finds the
                // group, and as creation parameter, which HelpGroupCreate reads.
                const CtlFrameListItem item{styles, type, GmHelpEntryGroupProc, type};
                FrameId group = 0;
                FrameSendMsg(list, CTL_FRAME_LIST_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&item),
                             reinterpret_cast<uintptr_t>(&group));
                // The group fills itself while it is being created, so it is asked for its pages
                // once the add has returned, and the item is shown or hidden by that answer. Later
                // changes come from HelpGroupTellPages.
                bool pages = false;
                if (group)
                    FrameSendMsg(group, HELP_ENTRY_GROUP_MSG_HAS_PAGES, 0,
                                 reinterpret_cast<uintptr_t>(&pages));
                const CtlFrameListShow show{type, pages ? 1u : 0u};
                FrameSendMsg(list, CTL_FRAME_LIST_MSG_SHOW_ITEM, reinterpret_cast<uintptr_t>(&show),
                             0);
            };
            // The general group gets no header style, since the page puts its own heading above
            // that list; the other groups each have a header that opens and closes them.
            addGroup(general, HELP_ENTRY_GROUP_GENERAL, 0);
            for (uint32_t type : HELP_GUIDE_LISTED_GROUPS)
                addGroup(groups, type, HELP_ENTRY_GROUP_STYLE_HEADER);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                HelpStack(hdr->frameId,
                          {2, HELP_GUIDE_PAGE_CHILD_GENERAL, ~0u, 3, HELP_GUIDE_PAGE_CHILD_GROUPS},
                          layout->clientWidth, layout->clientHeight, 0, true);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc && calc->outSize) {
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = HelpStack(
                    hdr->frameId,
                    {2, HELP_GUIDE_PAGE_CHILD_GENERAL, ~0u, 3, HELP_GUIDE_PAGE_CHILD_GROUPS},
                    calc->availableWidth, 0, 0, false);
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

namespace {

// Searches for the typed text, or opens the wiki address when there is none. The buffer starts
// zeroed, so a missing edit field counts as empty text.
void HelpGuideSearch(FrameId guide) {
    char url[HELP_GUIDE_URL_CHARS];
    const FrameId edit = FrameGetChild(guide, HELP_GUIDE_CHILD_EDIT);
    char16_t text[HELP_GUIDE_SEARCH_CHARS] = {};
    if (edit)
        CtlEditGetText(edit, text, HELP_GUIDE_SEARCH_CHARS);
    if (text[0])
        UrlGetSearch(text, HELP_GUIDE_URL_CHARS, url);
    else
        UrlGet(URL_ID_WIKI, HELP_GUIDE_URL_CHARS, url);
    UiLaunchUrl(url);
}

// Places the search row at y 0, the divider above it and the view in the remaining height, with y
// counting upwards as in HelpStack. With w 400 and a button of natural size 80 by 24, the button
// becomes 100 wide at x 300, the edit gets 400 - 100 - 3 = 297, and an edit 20 high is centred at
// y 2.
void HelpGuideLayout(FrameId guide, float w, float h) {
    const FrameId button = FrameGetChild(guide, HELP_GUIDE_CHILD_SEARCH);
    float buttonSize[2] = {HELP_GUIDE_BUTTON_MIN_WIDTH, 0};
    if (button) {
        FrameCalcNaturalSize(button, buttonSize);
        buttonSize[0] = std::max(buttonSize[0], HELP_GUIDE_BUTTON_MIN_WIDTH);
        const float at[2] = {w - buttonSize[0], 0};
        FrameSetRect(button, at, buttonSize);
    }
    if (const FrameId edit = FrameGetChild(guide, HELP_GUIDE_CHILD_EDIT)) {
        float size[2] = {0, 0};
        FrameCalcNaturalSize(edit, size);
        // The natural size is used only for the height. The width is what the button and the gap
        // leave over, held at 0 when the window is narrower than both.
        size[0] = std::max(0.0f, w - buttonSize[0] - HELP_GUIDE_EDIT_GAP);
        const float at[2] = {0, (buttonSize[1] - size[1]) / 2};
        FrameSetRect(edit, at, size);
    }
    float top = buttonSize[1];
    if (const FrameId divider = FrameGetChild(guide, HELP_GUIDE_CHILD_DIVIDER)) {
        float size[2] = {w, 0};
        FrameCalcNaturalSize(divider, size);
        // Set again because the size call writes the natural width over the one given.
        size[0] = w;
        const float at[2] = {0, top};
        FrameSetRect(divider, at, size);
        top += size[1];
    }
    if (const FrameId view = FrameGetChild(guide, HELP_GUIDE_CHILD_VIEW)) {
        const float at[2] = {0, top};
        // Held at 0 when the window is lower than the search row and the divider together.
        const float size[2] = {w, std::max(0.0f, h - top)};
        FrameSetRect(view, at, size);
    }
}

}  // namespace

uint32_t GmHelpGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            if (const FrameId button =
                    FrameCreate(hdr->frameId, HELP_GUIDE_BTN_STYLES, HELP_GUIDE_CHILD_SEARCH,
                                UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(button, TextEncodeId(HELP_GUIDE_TEXT_SEARCH));
            FrameCreate(hdr->frameId, HELP_GUIDE_EDIT_STYLES, HELP_GUIDE_CHILD_EDIT, UiCtlEditProc,
                        0, nullptr);
            FrameCreate(hdr->frameId, HELP_GUIDE_DIVIDER_STYLES, HELP_GUIDE_CHILD_DIVIDER,
                        UiCtlDividerProc, 0, nullptr);
            // The view creates the page itself from this description, so the page is reached
            // through the view, as GmHelpGuideGetPage does.
            const CtlViewChild page{0, GmHelpGuidePageProc, 0};
            FrameCreate(hdr->frameId, HELP_GUIDE_VIEW_STYLES, HELP_GUIDE_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Enter in the edit field presses the button instead of starting the search, so the
            // search itself is launched from one place, the click branch below.
            if (notify && notify->childCode == HELP_GUIDE_CHILD_EDIT &&
                notify->notifyId == CTL_EDIT_NOTIFY_ENTER) {
                if (const FrameId button = FrameGetChild(hdr->frameId, HELP_GUIDE_CHILD_SEARCH))
                    CtlBtnPress(button);
                return 0;
            }
            if (notify && notify->childCode == HELP_GUIDE_CHILD_SEARCH &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                HelpGuideSearch(hdr->frameId);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_LAYOUT:
            if (p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                HelpGuideLayout(hdr->frameId, layout->clientWidth, layout->clientHeight);
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
