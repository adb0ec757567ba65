// The deck builder. See GmDeckBuilder.h.
//
// Owns: the window's section children, the agent being edited and the
// skills section's sealed-deck filter. The skill bar's edits themselves are
// the skill slots' (they ask the character client); the secondary
// profession is asked of the character client and shown when the server
// answers (CHAR_UI_PROFESSIONS).
#include "Vh/Ui/Game/GmDeckBuilder.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkList.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "Vh/Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <string>

namespace {

// Runs the window in which the player edits the skills, attributes and secondary profession of the
// character or a hero. DeckBuilderProc creates the children its section mask asks for, and
// DbSetAgent passes each new agent down to them by message and announces it by broadcast. The
// window, its two sections and the skill rows each keep one heap object in their frame's parameter
// word, made on create and freed on destroy. Switching between rows and list is a preference flag,
// so the toggle, the row links and the tooltip work together through the preference's message
// rather than by direct calls.
constexpr uint32_t DB_PROFESSION_MASK_ALL = 0x7ff;
// Either bit keeps an unlocked skill out of a hero's list; the hero's own skills are not tested
// against it.
constexpr uint32_t DB_SKILL_FLAG_NOT_FOR_HEROES = 0x2000000 | CONST_SKILL_FLAG_LIMITED;
constexpr uint32_t DB_MISSION_FLAG_PVP = 0x40000;
constexpr uint32_t DB_MISSION_TYPE_PVP = 4;
constexpr uint32_t DB_CHAT_CHANNEL = 10;
constexpr uint32_t DB_SKILLS_CREATE_PARAM = 8;
constexpr uint32_t DB_BAR_STYLES = 0x11100;
constexpr uint32_t DB_LIST_STYLES = 0x1100;
// The skill lists' kind of the deck builder's list (its groups' open state).
constexpr uint32_t DB_LIST_PREF_TYPE = 1;
// The notices: centred text in a tooltip frame over the list or the bar.
constexpr uint32_t DB_NOTICE_STYLES = CTLTEXT_STYLE_CENTER | CTLTEXT_STYLE_VCENTER | 0x100;
constexpr int32_t DB_NOTICE_LAYER = 1;
constexpr int32_t DB_TOGGLE_LAYER = 1;
constexpr uint32_t DB_LABEL_COLOR = 0xffffeab8;
constexpr uint32_t DB_LABEL_LAYOUT_FLAGS = 16;
constexpr int32_t DB_LABEL_TEXT_STYLE = 8;
constexpr uint32_t DB_DIVIDER_STYLES = 0x300;
constexpr float DB_ROSTER_GAP = 3;
constexpr float DB_SECTION_GAP = 6;
constexpr float DB_LINE_LEFT = 1;
constexpr float DB_LINE_LABEL_GAP = 10;
constexpr float DB_LINE_LIST_GAP = 5;
constexpr uint32_t DB_ATTRIB_LIST_STYLES = 0x1300;
constexpr uint32_t DB_ATTRIB_SECTION_STYLES = 0x100;
constexpr uint32_t DB_TIP_STYLES = 0x100;
constexpr uint32_t DB_TOUCH_DIVIDER_STYLES = 0x4300;
constexpr uint32_t DB_VIEW_STYLES = 0x20000;
constexpr float DB_TOUCH_GAP = 3;
constexpr float DB_TOUCH_LINE_EXTRA = 16;
constexpr float DB_TIP_GAP = 6;

bool DbOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// Either the mission flag or the mission type is enough.
bool DbPvpMission() {
    return (MissionCliGetMissionFlags() & DB_MISSION_FLAG_PVP) ||
           MissionCliGetMissionType() == DB_MISSION_TYPE_PVP;
}

// Accepts ids straight from messages and stored words: 0 and ids from SKILLS up give null, which
// callers read as no skill.
const ConstSkill* DbSkill(uint32_t skill) {
    return skill && skill < SKILLS ? ConstSkillGetData(skill) : nullptr;
}

// The PvP counterpart of a skill when it names one.
uint32_t DbPvpVersion(uint32_t skill) {
    const ConstSkill* row = DbSkill(skill);
    // The id comes back unchanged when it has no row, is itself the paired form, or names a
    // partner that is 0 or out of range, so callers need no test of their own.
    if (!row || (row->flags & CONST_SKILL_FLAG_PAIRED_FORM) || row->pairedSkill >= SKILLS ||
        !row->pairedSkill)
        return skill;
    return row->pairedSkill;
}

uint32_t DbShown(uint32_t skill, bool pvp) {
    return pvp ? DbPvpVersion(skill) : skill;
}

// The agent's professions; a secondary equal to the primary is none (the
// server's data; the secondary list logs it).
void DbProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = CharCliAgentGetPrimaryProfession(agent);
    *secondary = CharCliAgentGetSecondaryProfession(agent);
    // Callers can therefore take a nonzero secondary as different from the primary.
    if (*secondary == *primary)
        *secondary = 0;
}

const CharHeroData* DbHero(uint32_t agent) {
    // Goes from the agent to its active hero record and from that record's hero id to the pool
    // data. The result is null when the agent is 0 or either lookup finds nothing.
    const CharHeroActive* active = agent ? CharCliHeroFindByAgent(agent) : nullptr;
    return active ? CharCliHeroPoolFind(active->hero) : nullptr;
}

uint32_t DbHeroMark(const CharHeroData& hero) {
    // A nonzero lookMode decides by the sex packed into it. Only with lookMode 0 does
    // CHAR_HERO_FLAG_DISABLED decide, and a set flag gives the female mark.
    if (hero.lookMode)
        return CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, hero.lookMode)
                   ? DECK_BUILDER_TEXT_HERO_FEMALE
                   : DECK_BUILDER_TEXT_HERO_MALE;
    return hero.flags & CHAR_HERO_FLAG_DISABLED ? DECK_BUILDER_TEXT_HERO_FEMALE
                                                : DECK_BUILDER_TEXT_HERO_MALE;
}

bool DbThirdProfession(const ConstSkill* row, uint32_t primary, uint32_t secondary) {
    // Skills of profession 0 belong to no profession here and pass for everyone. With secondary 0,
    // each profession other than the primary counts as a third one.
    return row->profession && row->profession != primary && row->profession != secondary;
}

}  // namespace

// Gives the values the secondary list may offer, in ascending order, with 0 standing for no
// secondary. DbFillSecondary uses positions in this vector as the drop list's item indexes.
std::vector<uint32_t> DeckBuilderSecondaryChoices(uint32_t agent) {
    std::vector<uint32_t> out;
    if (!agent)
        return out;
    uint32_t primary = 0, secondary = 0;
    DbProfessions(agent, &primary, &secondary);
    // The controlled character is limited to the professions its own bits allow; other agents get
    // a mask with bits 0 to 10 set.
    const uint32_t available = agent == CharCliAgentGetControlled()
                                   ? CharCliAgentGetSecondaryProfessionBits(agent)
                                   : DB_PROFESSION_MASK_ALL;
    // The current secondary is listed even when its bit is missing, and 0 appears only while there
    // is no secondary. With primary 1, bits 2 and 3 and no secondary the choices are 0, 2, 3; once
    // the secondary is 2 they are 2, 3.
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
        if (p == secondary || (p && p != primary && (available & (1u << p))))
            out.push_back(p);
    return out;
}

// Uses one source, the first that applies: the agent's own bar in chapter five, the sealed deck
// when the character has a seed, the character's known skills, or a hero's own skills followed by
// the account's unlocked ones. The order of the result is the order in which DbSkillsFill adds the
// entries. Duplicates are kept for the character, where each stands for one copy.
std::vector<uint32_t> DeckBuilderListSkills(uint32_t agent, const DeckBuilderFilter& filter) {
    std::vector<uint32_t> out;
    if (!agent)
        return out;
    const bool pvp = DbPvpMission();
    uint32_t primary = 0, secondary = 0;
    DbProfessions(agent, &primary, &secondary);
    if (MissionCliIsChapterFive()) {
        // Counts from the last slot down to 0; the test comes before the decrement, so the
        // unsigned slot does not wrap inside the body.
        for (uint32_t slot = CHAR_SKILL_HOTKEYS; slot-- > 0;) {
            uint32_t skill = 0, copy = 0;
            CharCliSkillBarGetSkill(agent, slot, &skill, &copy);
            if (DbSkill(skill))
                out.push_back(skill);
        }
        return out;
    }
    if (agent == CharCliAgentGetControlled()) {
        if (filter.seed) {
            TArray<uint32_t> deck;
            ConstSealedDeckBuild(&deck, filter.seed, filter.count, SEALED_DECK_ALL_PROFESSIONS,
                                 false);
            // Only a deck of at most DECK_BUILDER_DECK_FILTER_SIZE skills with allProfessions set
            // is listed whole. A larger deck is cut even when allProfessions is set.
            const bool cut = !filter.allProfessions || deck.Count() > DECK_BUILDER_DECK_FILTER_SIZE;
            for (uint32_t i = 0; i < deck.Count(); ++i) {
                const ConstSkill* row = DbSkill(deck[i]);
                if (!row)
                    continue;
                // A cut deck loses the skills of third professions and the one-per-bar skills of
                // the secondary. The test for a nonzero secondary keeps one-per-bar skills of
                // profession 0 when there is no secondary.
                if (cut && (DbThirdProfession(row, primary, secondary) ||
                            (row->profession == secondary && secondary &&
                             (row->flags & CONST_SKILL_FLAG_ONE_PER_BAR))))
                    continue;
                out.push_back(DbShown(deck[i], pvp));
            }
            return out;
        }
        uint32_t cursor = 0, skill = 0, copies = 0;
        while (CharCliSkillEnumKnown(&cursor, &skill, &copies)) {
            const ConstSkill* row = DbSkill(skill);
            // Without a secondary the known skills of all professions are listed. This differs
            // from the cut sealed deck above, where a secondary of 0 leaves just the primary's
            // skills and those of profession 0.
            if (!row || (secondary && DbThirdProfession(row, primary, secondary)))
                continue;
            // A skill known in three copies is added three times, and one with no copies adds
            // nothing.
            out.insert(out.end(), copies, DbShown(skill, pvp));
        }
        return out;
    }
    const CharHeroData* hero = DbHero(agent);
    if (!hero) {
        LogMsg(LOG_ERROR, "Deck builder: agent %u is neither the character nor a hero", agent);
        return out;
    }
    // Marks the hero's own skills by id, so that the pass over the unlocked skills below does not
    // list them again.
    std::vector<bool> listed(SKILLS, false);
    // The hero's count is capped at CHAR_HERO_SKILLS before it is used to index the array.
    for (uint32_t i = 0; i < std::min<uint32_t>(hero->skillCount, CHAR_HERO_SKILLS); ++i) {
        const uint32_t skill = hero->skills[i];
        if (!DbSkill(skill) || listed[skill])
            continue;
        // The hero's own skills are taken as they stand; the tests of profession, title and flags
        // apply to the unlocked ones below.
        listed[skill] = true;
        out.push_back(skill);
    }
    const CBitArray* unlocked = AccountCliGetSkillUnlockSet();
    // Starts at 1 because 0 is no skill. Without an unlock set the loop does not run and the
    // hero's own skills are the whole list.
    for (uint32_t skill = 1; unlocked && skill < SKILLS; ++skill) {
        if (listed[skill] || !unlocked->BitTest(skill))
            continue;
        const ConstSkill* row = ConstSkillGetData(skill);
        // A row passes only when its title is the end value TITLES, so skills that name a title
        // are left out.
        if (DbThirdProfession(row, primary, secondary) || row->title != TITLES ||
            (row->flags & DB_SKILL_FLAG_NOT_FOR_HEROES))
            continue;
        out.push_back(DbShown(skill, pvp));
    }
    return out;
}

namespace {

// ---------------------------------------------------------------------------
// Shared object handling: each procedure keeps one object in its frame's
// parameter word.

template <class T>
T* DbObject(const FrameMsgHdr* hdr) {
    // Null before the object is made and again after DbFree, which is why the procedures test it
    // before handling further messages.
    return hdr->param && *hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// From here the frame owns the object, and DbFree in the destroy message releases it. T needs a
// frameId member, which is set before the create helpers use it to make children.
template <class T>
T* DbMake(const FrameMsgHdr* hdr) {
    T* object = new T;
    object->frameId = hdr->frameId;
    *hdr->param = reinterpret_cast<uintptr_t>(object);
    return object;
}

// Deleting null does nothing, and the zeroed word makes later messages find no object and go to
// the default procedure.
template <class T>
void DbFree(const FrameMsgHdr* hdr) {
    delete DbObject<T>(hdr);
    *hdr->param = 0;
}

// Returns a string of its own, so several texts can be held while further ones are encoded.
std::u16string DbText(uint32_t id) {
    return TextEncodeId(id);
}

std::u16string DbAgentName(uint32_t agent) {
    const char16_t* name = agent ? CharCliAgentGetName(agent) : nullptr;
    return name && *name ? std::u16string(name) : DbText(DECK_BUILDER_TEXT_NONE);
}

// ---------------------------------------------------------------------------
// Attributes section: the attribute list under its collapsible header.

struct DbAttribs {
    FrameId frameId = 0;
    // Set by DECK_BUILDER_MSG_SET_AGENT; 0 means no agent and shows the "none" text in the header.
    uint32_t agent = 0;
};

// Rewrites only the header's text, from the available and the total attribute points. The list is
// told of its agent separately by the section's procedure.
void DbAttribsRefresh(const DbAttribs* a) {
    const char16_t* text =
        a->agent ? TextEncodeFormat(
                       DECK_BUILDER_TEXT_ATTRIBS,
                       {TextNum(TEXT_PARAM_NUM1, CharCliAgentGetAttribPointsAvail(a->agent)),
                        TextNum(TEXT_PARAM_NUM1 + 1, CharCliAgentGetAttribPointsTotal(a->agent))})
                 : TextEncodeId(DECK_BUILDER_TEXT_NONE);
    if (const FrameId header = FrameGetChild(a->frameId, DECK_BUILDER_ATTRIBS_CHILD_HEADER))
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_NAME, reinterpret_cast<uintptr_t>(text),
                     0);
}

// Applies a state without writing the preference, so the preference's message can call it without
// setting off another change.
void DbAttribsOpen(const DbAttribs* a, bool open) {
    if (const FrameId list = FrameGetChild(a->frameId, DECK_BUILDER_ATTRIBS_CHILD_LIST))
        FrameShow(list, open);
    if (const FrameId header = FrameGetChild(a->frameId, DECK_BUILDER_ATTRIBS_CHILD_HEADER))
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, open ? 1 : 0, 0);
    FrameRequestLayout(a->frameId);
}

void DbAttribsCreate(const DbAttribs* a) {
    FrameCreate(a->frameId, DB_ATTRIB_LIST_STYLES, DECK_BUILDER_ATTRIBS_CHILD_LIST, AttribListProc,
                0, u"AttribList");
    // The header's create parameter points at the coded name.
    const uintptr_t name[1] = {reinterpret_cast<uintptr_t>(TextEncodeId(DECK_BUILDER_TEXT_NONE))};
    FrameCreate(a->frameId, 0, DECK_BUILDER_ATTRIBS_CHILD_HEADER, UiCtlGroupHeaderProc,
                reinterpret_cast<uintptr_t>(name), u"Header");
    DbAttribsRefresh(a);
    // Has to follow the creation of both children, since DbAttribsOpen acts only on children it
    // finds.
    DbAttribsOpen(a, PrefGetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN) != 0);
    for (const uint32_t msg : {FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL,
                               FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_TOTAL, PREF_MSG_FLAG})
        FrameRegisterMsg(a->frameId, msg);
}

// Header at the top, the list (while open) below it; measured or placed.
void DbAttribsPlace(const DbAttribs* a, float width, float height, float used[2]) {
    // A margins array reads left, bottom, right, top, and heights grow upward. Negative sizes are
    // raised to 0 so that the area does not turn inside out.
    float margins[4] = {0, 0, std::max(width, 0.0f), std::max(height, 0.0f)};
    const std::pair<uint32_t, uint32_t> parts[] = {{DECK_BUILDER_ATTRIBS_CHILD_HEADER, 0x130},
                                                   {DECK_BUILDER_ATTRIBS_CHILD_LIST, 0x114}};
    // Both parts go through the one margins array, header first, which is how the list comes to
    // lie below it. A closed list is hidden and therefore takes no space when measuring.
    for (const auto& [code, flags] : parts) {
        const FrameId child = FrameGetChild(a->frameId, code);
        if (!child || !FrameIsShown(child))
            continue;
        if (used)
            FrameMarginsMeasure(child, flags, margins, used, nullptr);
        else
            FrameMarginsPlace(child, flags, margins, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Skills section.

struct DbSkills {
    FrameId frameId = 0;
    uint32_t agent = 0;
    // A seed of 0 means no sealed deck, and DeckBuilderListSkills then ignores the rest of the
    // filter.
    DeckBuilderFilter filter{};
    // While the list is refilled its selection notices are not the player's.
    mutable bool filling = false;
};

FrameId DbSkillsChild(const DbSkills* s, uint32_t code) {
    return FrameGetChild(s->frameId, code);
}

// Reads the mode from the preference each time instead of keeping a copy, so it can be called
// after any change that affects which parts are visible.
void DbSkillsMode(const DbSkills* s) {
    const bool listMode = PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE) != 0;
    // The existence of the empty notice is itself the record that the list is empty, so
    // DbSkillsUpdateEmpty creates or destroys it before calling here.
    const bool empty = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_EMPTY) != 0;
    // The button is checked in rows mode and unchecked in list mode, the reverse of the
    // preference.
    if (const FrameId toggle = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_TOGGLE))
        CtlBtnSetChecked(toggle, !listMode);
    // Rows mode shows the rows alone. List mode shows the bar and the location notice, with either
    // the list or the empty notice above them.
    const std::pair<uint32_t, bool> shown[] = {
        {DECK_BUILDER_SKILLS_CHILD_ROWS, !listMode},
        {DECK_BUILDER_SKILLS_CHILD_BAR, listMode},
        {DECK_BUILDER_SKILLS_CHILD_LIST, listMode && !empty},
        {DECK_BUILDER_SKILLS_CHILD_EMPTY, listMode},
        {DECK_BUILDER_SKILLS_CHILD_LOCATION, listMode},
    };
    for (const auto& [code, show] : shown)
        if (const FrameId child = DbSkillsChild(s, code))
            FrameShow(child, show);
    // The section keeps its extent when the mode flips: its parts are
    // re-placed all the same.
    FrameInvalidateLayout(s->frameId);
    FrameRequestLayout(s->frameId);
}

void DbMakeNotice(const DbSkills* s, uint32_t code, uint32_t textId, const char16_t* name) {
    if (const FrameId notice =
            FrameCreate(s->frameId, DB_NOTICE_STYLES, code, CtlTextProc, 0, name)) {
        FramePushClass(notice, UiCtlTipProc, 0);
        FrameSetLayer(notice, DB_NOTICE_LAYER);
        CtlTextSetText(notice, TextEncodeId(textId));
    }
}

// Brings the empty notice in line with the list's content. It has to be called after each change
// of the entries, as the fill and the gained and lost skill messages do.
void DbSkillsUpdateEmpty(const DbSkills* s) {
    const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST);
    // Starts at 1, so a missing list counts as empty.
    uint32_t empty = 1;
    if (list)
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_IS_EMPTY, 0, reinterpret_cast<uintptr_t>(&empty));
    const FrameId notice = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_EMPTY);
    if (empty && !notice)
        DbMakeNotice(s, DECK_BUILDER_SKILLS_CHILD_EMPTY, DECK_BUILDER_TEXT_EMPTY, u"Empty");
    else if (!empty && notice)
        FrameDestroy(notice);
    // Needed after creating or destroying the notice, because the list's visibility depends on it.
    DbSkillsMode(s);
}

void DbSkillsAdd(const DbSkills* s, uint32_t skill) {
    const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST);
    // Ids without a row are dropped here, so callers can pass an id straight from a message.
    if (!list || !DbSkill(skill))
        return;
    const GmCtlSkListEntryData entry{skill, 0};
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
}

// The agent's word of list state in the game UI context: the controlled
// character's first, then each active hero's by its place among them.
uint32_t* DbListState(uint32_t agent) {
    // Returns null instead of asserting when the context does not exist, and callers then neither
    // save nor restore.
    if (!agent || !GmContextExists())
        return nullptr;
    uint32_t slot = 0;
    if (agent != CharCliAgentGetControlled()) {
        unsigned index = 0;
        // The end value stands for not found. The first active hero gets word 1 and the seventh
        // word 7; a later hero, or an agent that is not an active hero, leaves the slot out of
        // range and gives null.
        slot = GM_DECK_BUILDER_WORDS;
        for (uint32_t n = 1; const CharHeroActive* hero = CharCliHeroEnumActive(&index); ++n)
            if (hero->agent == agent) {
                slot = n;
                break;
            }
    }
    return slot < GM_DECK_BUILDER_WORDS ? &GmContextGet()->deckBuilder[slot] : nullptr;
}

// The list's state kept per agent is its selected skill.
void DbSkillsSaveState(const DbSkills* s) {
    const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST);
    uint32_t* word = DbListState(s->agent);
    // A refill clears the list, and a selection notice from that would overwrite the kept skill
    // just before it is restored.
    if (!list || !word || s->filling)
        return;
    // With nothing selected the zero stays and is stored, and DbSkillsFill then restores no
    // selection.
    GmCtlSkListEntryData selection{0, 0};
    FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_SELECTION, 0,
                 reinterpret_cast<uintptr_t>(&selection));
    *word = selection.skillId;
}

// Rebuilds the list from the agent and the filter, then restores the kept selection. The filling
// flag covers the whole sequence, so notices sent in between do not reach the stored word.
void DbSkillsFill(const DbSkills* s) {
    s->filling = true;
    if (const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_CLEAR, 0, 0);
    for (const uint32_t skill : DeckBuilderListSkills(s->agent, s->filter))
        DbSkillsAdd(s, skill);
    DbSkillsUpdateEmpty(s);
    // Restoring comes after the entries are added, since there is nothing to select before that. A
    // stored word that is 0 or no longer a valid skill is ignored.
    const uint32_t* word = DbListState(s->agent);
    const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST);
    if (word && *word && list && DbSkill(*word))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SELECT_SKILL, *word, 0);
    s->filling = false;
}

void DbSkillsSetAgent(DbSkills* s, uint32_t agent) {
    // The old agent's selection is saved first, because DbListState goes by s->agent; after the
    // next line it would land in the new agent's word.
    DbSkillsSaveState(s);
    s->agent = agent;
    // The rows sit on the page of a view, not directly under this frame, so they are found through
    // DeckBuilderSkillRows.
    if (const FrameId rows = DeckBuilderSkillRows(s->frameId))
        FrameSendMsg(rows, DECK_BUILDER_MSG_SET_AGENT, agent, 0);
    if (const FrameId bar = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_BAR))
        FrameSendMsg(bar, SKILL_BAR_MSG_SET_AGENT, agent, 0);
    if (const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST)) {
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_AGENT, agent, 0);
        const std::u16string name = DbAgentName(agent);
        const std::u16string title = TextEncodeFormat(DECK_BUILDER_TEXT_LIST_TITLE,
                                                      {TextStr(TEXT_PARAM_STR1, name.c_str())});
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(title.c_str()),
                     0);
    }
    // The refill comes last, when the list already has its new agent and label.
    DbSkillsFill(s);
}

void DbSkillsLocation(const DbSkills* s) {
    const FrameId notice = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LOCATION);
    // The notice exists only outside outposts, where the list also refuses drags. Whether it is
    // visible is left to DbSkillsMode.
    if (DbOutpost()) {
        if (notice)
            FrameDestroy(notice);
    } else if (!notice) {
        DbMakeNotice(s, DECK_BUILDER_SKILLS_CHILD_LOCATION,
                     MissionCliIsChapterFive() ? DECK_BUILDER_TEXT_LOCATION_CHAPTER5
                                               : DECK_BUILDER_TEXT_LOCATION,
                     u"Location");
    }
}

// Every id here has its case in DbSkillsGameMsg, and a new case there needs its id added here as
// well.
constexpr uint32_t DB_SKILLS_UI[] = {0x1000004e,
                                     0x10000051,
                                     0x1000005e,
                                     0x1000005f,
                                     0x10000060,
                                     0x100000c3,
                                     0x100000c4,
                                     PREF_MSG_FLAG,
                                     DECK_BUILDER_UI_SEALED_SEED,
                                     DECK_BUILDER_UI_FILTER};

void DbSkillsCreate(DbSkills* s) {
    const FrameId self = s->frameId;
    // Over the bar, which its art reaches into.
    if (const FrameId toggle =
            FrameCreate(self, CTLBTN_STYLE_CHECK, DECK_BUILDER_SKILLS_CHILD_TOGGLE,
                        DeckBuilderToggleProc, 0, u"Toggle"))
        FrameSetLayer(toggle, DB_TOGGLE_LAYER);
    // The view makes the rows as its page, so tall descriptions can exceed the section's height.
    const CtlViewChild rows{0, DeckBuilderSkillRowsProc, 0};
    FrameCreate(self, DB_VIEW_STYLES, DECK_BUILDER_SKILLS_CHILD_ROWS, UiCtlViewProc,
                reinterpret_cast<uintptr_t>(&rows), u"Rows");
    FrameCreate(self, DB_BAR_STYLES, DECK_BUILDER_SKILLS_CHILD_BAR, GmSkBarProc, 0, u"SkillBar");
    if (const FrameId list = FrameCreate(self, DB_LIST_STYLES, DECK_BUILDER_SKILLS_CHILD_LIST,
                                         GmCtlSkListProc, 0, u"SkillList"))
        FrameSendMsg(list, GM_CTL_SK_LIST_MSG_SET_PREF_TYPE, DB_LIST_PREF_TYPE, 0);
    // Only in a sealed deck mission is the filter read from the preferences. Elsewhere the seed
    // stays 0, and the character's known skills are listed until a message brings another filter.
    if (ConstSealedDeckIsMission(MissionCliGetMissionId())) {
        s->filter.seed = PrefGetValue(DECK_BUILDER_PREF_SEALED_SEED);
        s->filter.count = PrefGetValue(DECK_BUILDER_PREF_SEALED_COUNT);
        for (uint32_t i = 0; i < 5; ++i)
            s->filter.options[i] = PrefGetFlag(DECK_BUILDER_PREF_SEALED_OPTION_FIRST + i);
        if (s->filter.seed)
            CommCliShowCodedText(DB_CHAT_CHANNEL, TextEncodeId(DECK_BUILDER_TEXT_SEALED));
    }
    // The agent is still 0 at this point, so no skill is listed; the real content arrives with
    // DECK_BUILDER_MSG_SET_AGENT.
    DbSkillsFill(s);
    DbSkillsLocation(s);
    // The fill has already set the mode once, but before the location notice existed, so it is
    // applied again for that child.
    DbSkillsMode(s);
    for (const uint32_t msg : DB_SKILLS_UI)
        FrameRegisterMsg(self, msg);
}

// These messages point at a payload whose first word is the agent id; a null payload matches no
// agent.
bool DbForAgent(uintptr_t p1, uint32_t agent) {
    const auto* w = reinterpret_cast<const uint32_t*>(p1);
    return w && w[0] == agent;
}

// A null payload reads as 0, which DbSkill rejects as a skill and the window's handler ignores as
// an agent.
uint32_t DbWord(uintptr_t p1) {
    const auto* w = reinterpret_cast<const uint32_t*>(p1);
    return w ? w[0] : 0;
}

// Returns true for each message it knows, even one that does not concern the current agent, so the
// section's procedure does not pass it on.
bool DbSkillsGameMsg(DbSkills* s, uint32_t msg, uintptr_t p1) {
    // Both are false without an agent, so no branch mistakes an agent of 0 for a hero.
    const bool character = s->agent && s->agent == CharCliAgentGetControlled();
    const bool hero = s->agent && !character;
    switch (msg) {
        case 0x10000051:  // the character gained a skill
        case 0x100000c3:  // a skill unlocked for the heroes
            // Message 0x10000051 counts only while the character is shown and 0x100000c3 only
            // while a hero is. For the character 0x100000c3 compares false with true and is
            // ignored; the extra agent test stops it from passing when there is no agent.
            if ((msg == 0x10000051) == character && s->agent) {
                DbSkillsAdd(s, DbShown(DbWord(p1), DbPvpMission()));
                DbSkillsUpdateEmpty(s);
            }
            return true;
        case 0x10000060: {  // the character lost a skill
            const uint32_t skill = DbWord(p1);
            const FrameId list = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LIST);
            // Stays 0 unless the character is shown and its list holds the skill, so the removal
            // below runs only when there is an entry to remove.
            uint32_t copies = 0;
            if (character && list && DbSkill(skill))
                FrameSendMsg(list, GM_CTL_SK_LIST_MSG_GET_COPY_COUNT, skill,
                             reinterpret_cast<uintptr_t>(&copies));
            if (copies) {
                FrameSendMsg(list, GM_CTL_SK_LIST_MSG_REMOVE, skill, 0);
                DbSkillsUpdateEmpty(s);
            }
            return true;
        }
        // This message rebuilds the character's list as a whole, and 0x100000c4 does the same for
        // a hero's.
        case 0x1000005f:
            if (character)
                DbSkillsFill(s);
            return true;
        case 0x100000c4:
            if (hero)
                DbSkillsFill(s);
            return true;
        // DeckBuilderProc refills the secondary list on this same message. A hero's skill list
        // depends on the professions too, so it is rebuilt here.
        case 0x1000004e:
            if (hero && DbForAgent(p1, s->agent))
                DbSkillsFill(s);
            return true;
        // In chapter five the list is read from the bar, so the message on which the skill rows
        // read their slots again also refills the list.
        case 0x1000005e:
            if (MissionCliIsChapterFive() && DbForAgent(p1, s->agent))
                DbSkillsFill(s);
            return true;
        // A new seed discards the earlier choice: the count returns to the standard size and all
        // options are switched on.
        case DECK_BUILDER_UI_SEALED_SEED:
            s->filter.seed = DbWord(p1);
            s->filter.count = SEALED_DECK_STANDARD_SIZE;
            std::fill(std::begin(s->filter.options), std::end(s->filter.options), 1u);
            DbSkillsFill(s);
            return true;
        case DECK_BUILDER_UI_FILTER:
            if (p1) {
                // The filter is copied whole, so the sender's record is not needed after the
                // message.
                s->filter = *reinterpret_cast<const DeckBuilderFilter*>(p1);
                DbSkillsFill(s);
            }
            return true;
        case PREF_MSG_FLAG: {
            const auto* v = reinterpret_cast<const PrefMsgValue*>(p1);
            // Other flags come through the same message and are ignored.
            if (v && v->pref == DECK_BUILDER_PREF_LIST_MODE)
                DbSkillsMode(s);
            return true;
        }
        default:
            return false;
    }
}

void DbSkillsLayout(const DbSkills* s, float width, float height) {
    float margins[4] = {0, 0, width, height};
    const FrameId toggle = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_TOGGLE);
    // The toggle gets an exact size in both modes, so its place does not depend on what the button
    // asks for.
    FrameMarginsParams toggleSize{};
    toggleSize.inputMask =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    toggleSize.width = DECK_BUILDER_TOGGLE_WIDTH;
    toggleSize.height = DECK_BUILDER_TOGGLE_HEIGHT;
    if (!PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE)) {
        // The toggle reaches 2 units over the section's top edge.
        margins[3] += 2;
        if (toggle)
            FrameMarginsPlace(toggle, 0x112, margins, &toggleSize);
        FrameMarginsInset(4, FRAME_MARGINS_TOP, margins);
        if (const FrameId rows = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_ROWS))
            FrameMarginsPlace(rows, 0x60, margins, nullptr);
        return;
    }
    // The bar at its own size, centred at the bottom of the lower half; the
    // location notice over it; the toggle just above it; the list (or the
    // empty notice) from 2 units above the toggle to the top, so that the
    // list never lies over the toggle and takes its clicks.
    const FrameId bar = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_BAR);
    // Stays zero without a shown bar; the toggle then lies at the section's bottom and the
    // location notice gets no area.
    float barSize[2] = {0, 0};
    if (bar && FrameIsShown(bar)) {
        // Measuring and placing each get a fresh copy of the lower half, so neither works on
        // margins the other may have changed.
        float lower[4] = {0, 0, width, height / 2};
        FrameMarginsMeasure(bar, 0x103, lower, barSize, nullptr);
        float place[4] = {0, 0, width, height / 2};
        FrameMarginsPlace(bar, 0x103, place, nullptr);
    }
    if (const FrameId location = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_LOCATION)) {
        // Covers the bar exactly. In a section 400 wide a bar of 300 by 50 gives left 50, right
        // 350, bottom 0 and top 50.
        float same[4] = {(width - barSize[0]) / 2, 0, (width + barSize[0]) / 2, barSize[1]};
        FrameMarginsPlace(location, 0x60, same, nullptr);
    }
    // The area above the bar starts at the bar's top edge, limited to the section's height so that
    // bottom does not exceed top.
    float above[4] = {0, std::min(barSize[1], height), width, height};
    if (toggle)
        FrameMarginsPlace(toggle, 0x103, above, &toggleSize);
    // Placing the toggle has raised above[1] past it, so the list starts 2 units higher still. In
    // a very low section the limit leaves an empty area rather than an inverted one.
    const float listBottom = std::min(above[1] + 2, height);
    // List and empty notice get the same area, since DbSkillsMode shows at most one of them.
    for (const uint32_t code : {DECK_BUILDER_SKILLS_CHILD_LIST, DECK_BUILDER_SKILLS_CHILD_EMPTY})
        if (const FrameId child = DbSkillsChild(s, code)) {
            float rest[4] = {0, listBottom, width, height};
            FrameMarginsPlace(child, 0x60, rest, nullptr);
        }
}

// ---------------------------------------------------------------------------
// Skill rows: the image and the description of each bar slot.

struct DbRows {
    FrameId frameId = 0;
    uint32_t agent = 0;
};

// Wraps plain text as coded text, so markup can be joined with coded names and descriptions in one
// buffer.
const char16_t* DbLiteral(const char16_t* text) {
    return TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)});
}

// Reads each slot from the character client again instead of keeping the skills, so it serves both
// a new agent and a changed bar.
void DbRowsRefresh(const DbRows* r) {
    for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        // Without an agent the skill stays 0, which clears the image and gives the row its empty
        // text.
        uint32_t skill = 0, copy = 0;
        if (r->agent)
            CharCliSkillBarGetSkill(r->agent, slot, &skill, &copy);
        if (const FrameId image =
                FrameGetChild(r->frameId, DECK_BUILDER_ROWS_CHILD_IMAGE_FIRST + slot)) {
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, r->agent, 0);
            // An id without a row is shown as an empty image.
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, DbSkill(skill) ? skill : 0, 0);
        }
        if (const FrameId text =
                FrameGetChild(r->frameId, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + slot))
            CtlTextMlSetText(text, DeckBuilderRowText(r->agent, slot));
    }
}

void DbRowsCreate(const DbRows* r) {
    for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        FrameCreate(r->frameId, 0, DECK_BUILDER_ROWS_CHILD_IMAGE_FIRST + slot, GmCtlSkImageProc, 0,
                    u"Skill");
        FrameCreate(r->frameId, 0, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + slot, CtlTextMlProc, 0,
                    u"Description");
    }
    DbRowsRefresh(r);
    // Each of these has a case in DeckBuilderSkillRowsProc that ends in DbRowsRefresh.
    for (const uint32_t msg : {0x10000030u, 0x1000005eu, 0x10000065u, uint32_t(PREF_MSG_FLAG)})
        FrameRegisterMsg(r->frameId, msg);
}

// Eight rows a font height apart: the image, 3 font heights and 4 units
// square, and beside it, a quarter font height away, the description.
// Measured (used set) or placed.
void DbRowsPlace(const DbRows* r, float width, float height, float used[2]) {
    const float font = FrameTextStyleGetHeight(r->frameId, FRAME_TEXT_STYLE_DEFAULT);
    // A font height of 12 gives an image side of 40 and a gap of 3 to the description. Eight rows
    // no taller than their images then need 8 * 40 + 7 * 12 = 404 units.
    const float side = 3 * font + 4;
    // The width is kept at least as large as the image and the gap, so the description's left edge
    // does not pass its right edge.
    float margins[4] = {0, 0, std::max(width, side + font / 4), std::max(height, 0.0f)};
    // Measuring starts from a very tall area, so the available height does not limit the result.
    if (used)
        margins[3] = 0x7fff;
    const float top = margins[3];
    FrameMarginsParams square{};
    square.inputMask =
        FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT;
    square.width = square.height = side;
    for (uint32_t slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        // The gap goes between rows, not above the first.
        if (slot)
            FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
        float row[4] = {margins[0], margins[1], margins[2], margins[3]};
        float rowUsed[2] = {0, 0};
        const FrameId image = FrameGetChild(r->frameId, DECK_BUILDER_ROWS_CHILD_IMAGE_FIRST + slot);
        const FrameId text = FrameGetChild(r->frameId, DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + slot);
        if (image) {
            // Measuring runs in both modes because it takes the image's width from the row, and
            // the description starts after that. The placement below works on its own copy of the
            // margins.
            FrameMarginsMeasure(image, 0x94, row, rowUsed, &square);
            if (!used) {
                float at[4] = {margins[0], margins[1], margins[2], margins[3]};
                FrameMarginsPlace(image, 0x94, at, &square);
            }
        }
        FrameMarginsInset(font / 4, FRAME_MARGINS_LEFT, row);
        float textUsed[2] = {0, 0};
        if (text) {
            // The description is measured on a copy, so the row is still whole when the text is
            // placed in it.
            float at[4] = {row[0], row[1], row[2], row[3]};
            FrameMarginsMeasure(text, 0x30, at, textUsed, nullptr);
            if (!used)
                FrameMarginsPlace(text, 0x30, row, nullptr);
        }
        // A row is as tall as the larger of image and text. With a side of 40, a text 55 high
        // takes 55 and one 20 high takes 40.
        FrameMarginsInset(std::max(side, textUsed[1]), FRAME_MARGINS_TOP, margins);
    }
    if (used) {
        // The rows ask for the full width offered; the height is the distance the top edge has
        // moved down.
        used[0] = std::max(width, 0.0f);
        used[1] = top - margins[3];
    }
}

// ---------------------------------------------------------------------------
// The deck builder.

struct DbWindow {
    FrameId frameId = 0;
    uint32_t agent = 0;
    // A mask of section bits. Only a window with all sections sets its title in DbSetAgent.
    uint32_t sections = DECK_BUILDER_SECTIONS_ALL;
};

FrameId DbChild(const DbWindow* d, uint32_t code) {
    return FrameGetChild(d->frameId, code);
}

// Rebuilds the drop list from scratch for the current agent. It runs on a change of agent and on
// the profession messages, so an answer from the server replaces what the player picked.
void DbFillSecondary(const DbWindow* d) {
    const FrameId list = DbChild(d, DECK_BUILDER_CHILD_SECONDARY);
    if (!list)
        return;
    CtlDropListClear(list);
    if (!d->agent) {
        FrameEnable(list, false);
        return;
    }
    uint32_t primary = 0, secondary = 0;
    DbProfessions(d->agent, &primary, &secondary);
    // DbProfessions has already turned a doubled secondary into 0, so the raw value is read again
    // to detect it.
    if (primary && CharCliAgentGetSecondaryProfession(d->agent) == primary)
        LogMsg(LOG_ERROR, "Deck builder: agent %u has profession %u twice; shown without secondary",
               d->agent, primary);
    const std::u16string primaryName =
        primary ? DbText(ConstCharGetProfessionName(primary)) : DbText(DECK_BUILDER_TEXT_NONE);
    const std::vector<uint32_t> choices = DeckBuilderSecondaryChoices(d->agent);
    // Only agents other than the controlled character are looked up as heroes, and a found hero's
    // mark is appended to each item.
    const CharHeroData* hero = d->agent != CharCliAgentGetControlled() ? DbHero(d->agent) : nullptr;
    uint32_t selected = 0;
    for (uint32_t i = 0; i < choices.size(); ++i) {
        const uint32_t p = choices[i];
        std::u16string text = primaryName;
        // Choice 0 shows the primary's name alone; the others show both names.
        if (p) {
            const std::u16string name = DbText(ConstCharGetProfessionName(p));
            text = TextEncodeFormat(DECK_BUILDER_TEXT_PROFESSIONS,
                                    {TextCoded(TEXT_PARAM_CODED1, primaryName.c_str()),
                                     TextCoded(TEXT_PARAM_CODED1 + 1, name.c_str())});
        }
        if (hero)
            text = TextAppendId(text.c_str(), DbHeroMark(*hero));
        // The profession goes along as item data, which DbNotify reads back, since an item's index
        // is not a profession: choices 0, 2, 3 put profession 2 at index 1.
        CtlDropListAddItem(list, text.c_str(), p);
        if (p == secondary)
            selected = i;
    }
    CtlDropListSelect(list, selected);
    // The list can be used only in an outpost and when it offers something besides the current
    // state.
    FrameEnable(list, DbOutpost() && choices.size() > 1);
}

// In the touch layout tooltips are shown inside the deck builder (child 6),
// shown while the skills section is in list mode.
void DbShowTip(const DbWindow* d, FrameProcFn proc, uintptr_t createParam) {
    // The old tooltip is destroyed first, because the new one takes the same child code and only
    // one is shown at a time.
    if (const FrameId old = DbChild(d, DECK_BUILDER_CHILD_TOOLTIP))
        FrameDestroy(old);
    if (const FrameId tip = FrameCreate(d->frameId, DB_TIP_STYLES, DECK_BUILDER_CHILD_TOOLTIP, proc,
                                        createParam, u"Tip"))
        FrameShow(tip, PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE) != 0);
    FrameRequestLayout(d->frameId);
}

// The single path by which the window changes its agent, whether from creation, the roster or
// another window's broadcast.
void DbSetAgent(DbWindow* d, uint32_t agent) {
    if (agent == d->agent)
        return;
    // Stored before anything is sent: the broadcast below can come back to this window's own
    // handler, which ignores an agent equal to d->agent and so does not start over.
    d->agent = agent;
    for (const uint32_t code : {DECK_BUILDER_CHILD_ATTRIBS, DECK_BUILDER_CHILD_SKILLS})
        if (const FrameId child = DbChild(d, code))
            FrameSendMsg(child, DECK_BUILDER_MSG_SET_AGENT, agent, 0);
    if (const FrameId storage = DbChild(d, DECK_BUILDER_CHILD_STORAGE))
        FrameSendMsg(storage, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, agent, 0);
    DbFillSecondary(d);
    if (d->sections == DECK_BUILDER_SECTIONS_ALL) {
        std::u16string title = DbText(MissionCliIsChapterFive() ? DECK_BUILDER_TEXT_TITLE_CHAPTER5
                                                                : DECK_BUILDER_TEXT_TITLE);
        // The agent's name is added to the title only when there is a roster to choose agents
        // from.
        if (agent && DbChild(d, DECK_BUILDER_CHILD_ROSTER)) {
            const std::u16string name = DbAgentName(agent);
            title = TextEncodeFormat(DECK_BUILDER_TEXT_TITLE_AGENT,
                                     {TextCoded(TEXT_PARAM_CODED1, title.c_str()),
                                      TextStr(TEXT_PARAM_STR1, name.c_str())});
        }
        FrameSetTitle(d->frameId, title.c_str());
    }
    // The broadcast carries a pointer to this local word, so receivers have to read it during the
    // call.
    const uint32_t word = agent;
    FrameBroadcastMsg(DECK_BUILDER_UI_AGENT, reinterpret_cast<uintptr_t>(&word), 0);
    // The rest applies to the touch layout with a skills section, where the tooltip moves to the
    // skill in the new agent's first slot. If that slot holds no valid skill, the tooltip already
    // there stays.
    if (!FrameIsValid(d->frameId) || !DbChild(d, DECK_BUILDER_CHILD_SKILLS) ||
        !GmViewIsMobileLayout())
        return;
    uint32_t skill = 0, copy = 0;
    if (agent)
        CharCliSkillBarGetSkill(agent, 0, &skill, &copy);
    if (DbSkill(skill)) {
        const TipSkillMsgCreate tip{
            skill, 0, agent ? TIP_SKILL_POWER_AGENT_RANK : TIP_SKILL_POWER_RANGE, agent, 0};
        DbShowTip(d, GmTipSkillProc, reinterpret_cast<uintptr_t>(&tip));
    }
}

void DbCreate(DbWindow* d, const DeckBuilderCreate* param) {
    const FrameId self = d->frameId;
    // No parameter, or a mask of 0, leaves the default of all sections.
    if (param && param->sections)
        d->sections = param->sections;
    const uint32_t sections = d->sections;
    FrameSetMouseFlags(self, 8, 0);
    const bool hidden = MissionCliIsChapterFive();
    // Makes a child only if its section bit is set and returns 0 otherwise, so the callers' tests
    // skip the setup of absent parts.
    auto make = [&](uint32_t flag, uint32_t styles, uint32_t code, FrameProcFn proc,
                    uintptr_t createParam, const char16_t* name) -> FrameId {
        if (!(sections & flag))
            return 0;
        const FrameId child = FrameCreate(self, styles, code, proc, createParam, name);
        // In chapter five the children other than the skills are created but hidden. They still
        // exist for messages, and the layout leaves them out because it tests FrameIsShown.
        if (child && hidden && code != DECK_BUILDER_CHILD_SKILLS)
            FrameShow(child, false);
        return child;
    };
    if (const FrameId attribs =
            make(DECK_BUILDER_SECTION_ATTRIBS, DB_ATTRIB_SECTION_STYLES, DECK_BUILDER_CHILD_ATTRIBS,
                 DeckBuilderAttribSectionProc, 0, u"Attributes"))
        FramePushClass(attribs, UiCtlBackgroundProc, 0);
    make(DECK_BUILDER_SECTION_PROFESSION, 0, DECK_BUILDER_CHILD_SECONDARY, UiCtlDropListProc, 0,
         u"Secondary");
    if (const FrameId storage = make(DECK_BUILDER_SECTION_PROFESSION, 0, DECK_BUILDER_CHILD_STORAGE,
                                     TemplatesStorageMenuProc, 0, u"Storage"))
        FrameSendMsg(storage, TEMPLATES_STORAGE_MENU_MSG_SET_KIND, 0, 0);
    make(DECK_BUILDER_SECTION_ROSTER,
         GmViewIsMobileLayout() ? DB_TOUCH_DIVIDER_STYLES : DB_DIVIDER_STYLES,
         DECK_BUILDER_CHILD_DIVIDER, UiCtlDividerProc, 0, u"Divider");
    if (const FrameId label = make(DECK_BUILDER_SECTION_PROFESSION, 0, DECK_BUILDER_CHILD_LABEL,
                                   CtlTextProc, 0, u"Label")) {
        CtlTextSetText(label, TextEncodeId(DECK_BUILDER_TEXT_LABEL));
        CtlTextSetColor(label, DB_LABEL_COLOR);
        CtlTextSetLayoutFlags(label, DB_LABEL_LAYOUT_FLAGS);
        FrameSetTextStyle(label, DB_LABEL_TEXT_STYLE);
    }
    const FrameId roster = make(DECK_BUILDER_SECTION_ROSTER, 0, DECK_BUILDER_CHILD_ROSTER,
                                GmPosseRosterProc, 0, u"Roster");
    const FrameId skills = make(DECK_BUILDER_SECTION_SKILLS, 0, DECK_BUILDER_CHILD_SKILLS,
                                DeckBuilderSkillsSectionProc, DB_SKILLS_CREATE_PARAM, u"Skills");
    uint32_t agent = param ? param->agent : 0;
    // With a roster the roster has the last word: the wanted agent is offered to it and its
    // selection is then read back, so window and roster agree. The agent is zeroed in between in
    // case no answer is written.
    if (roster) {
        if (agent)
            FrameSendMsg(roster, POSSE_MSG_SELECT, agent, 0);
        agent = 0;
        FrameSendMsg(roster, POSSE_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&agent));
    } else if (!skills) {
        agent = param ? param->agent : 0;
    }
    // The controlled character is the default only when there is neither a parameter nor a roster;
    // a parameter with agent 0 opens the window without an agent.
    if (!agent && !param && !roster)
        agent = CharCliAgentGetControlled();
    if (sections & DECK_BUILDER_SECTION_ATTRIBS)
        PrefSetFlag(DECK_BUILDER_PREF_ATTRIBS_SHOWN, 0);
    // Forces the first announcement even for agent 0.
    d->agent = agent + 1;
    // The stored agent differs from the wanted one by 1 here, so the early return in DbSetAgent
    // does not apply and the sections get their first agent.
    DbSetAgent(d, agent);
    for (const uint32_t msg : {0x1000004du, 0x1000004eu, DECK_BUILDER_UI_AGENT_QUERY,
                               DECK_BUILDER_UI_AGENT, uint32_t(PREF_MSG_FLAG)})
        FrameRegisterMsg(self, msg);
    // Tooltips are taken over only by a window with a skills section.
    if (skills)
        FrameRegisterMsg(self, FRAME_MSG_TIP_SHOW);
}

void DbLayout(const DbWindow* d, float width, float height) {
    if (width <= 0 || height <= 0)
        return;
    // Holds the space still free. The parts are placed from the top down and each takes its share,
    // so the order of the blocks below is the order on screen.
    float margins[4] = {0, 0, width, height};
    // The roster and its divider: at the top, or in the touch layout side by
    // side at the left edge.
    const bool touch = GmViewIsMobileLayout();
    for (const uint32_t code : {DECK_BUILDER_CHILD_ROSTER, DECK_BUILDER_CHILD_DIVIDER}) {
        const FrameId child = DbChild(d, code);
        if (!child || !FrameIsShown(child))
            continue;
        FrameMarginsPlace(child, touch ? 0xc4 : 0x130, margins, nullptr);
        FrameMarginsInset(DB_ROSTER_GAP, touch ? FRAME_MARGINS_LEFT : FRAME_MARGINS_TOP, margins);
    }
    // The profession line: storage menu, label and drop list side by side,
    // each centred on the line's height; the drop list fills the rest.
    const FrameId line[] = {DbChild(d, DECK_BUILDER_CHILD_STORAGE),
                            DbChild(d, DECK_BUILDER_CHILD_LABEL),
                            DbChild(d, DECK_BUILDER_CHILD_SECONDARY)};
    // The tallest of the three sets the line's height, and a result of 0 means that there is no
    // line to place.
    float lineHeight = 0;
    for (const FrameId child : line)
        lineHeight = std::max(lineHeight, GmShownHeight(child, width));
    if (lineHeight > 0) {
        // The strip lies at the top of the free space. With the top at 300 and a line height of 24
        // it runs from 276 to 300, and it does not reach below the free area's bottom.
        float strip[4] = {margins[0], std::max(margins[1], margins[3] - lineHeight), margins[2],
                          margins[3]};
        FrameMarginsInset(DB_LINE_LEFT, FRAME_MARGINS_LEFT, strip);
        const float gaps[] = {DB_LINE_LABEL_GAP, DB_LINE_LIST_GAP, 0};
        // A missing or hidden part leaves out its gap too, so the next part moves up to the left.
        for (uint32_t i = 0; i < 3; ++i) {
            if (!line[i] || !FrameIsShown(line[i]))
                continue;
            FrameMarginsPlace(line[i], i == 2 ? 0x22 : 0x86, strip, nullptr);
            FrameMarginsInset(gaps[i], FRAME_MARGINS_LEFT, strip);
        }
        // The strip was a separate array, so the line's height still has to be taken from the free
        // space.
        FrameMarginsInset(lineHeight, FRAME_MARGINS_TOP, margins);
    }
    if (const FrameId attribs = DbChild(d, DECK_BUILDER_CHILD_ATTRIBS);
        attribs && FrameIsShown(attribs)) {
        FrameMarginsPlace(attribs, 0x130, margins, nullptr);
        FrameMarginsInset(DB_SECTION_GAP, FRAME_MARGINS_TOP, margins);
    }
    // The tooltip takes the bottom quarter of the space left: of 400 units it gets 100, and 6 more
    // go to the gap above it.
    if (const FrameId tip = DbChild(d, DECK_BUILDER_CHILD_TOOLTIP); tip && FrameIsShown(tip)) {
        FrameMarginsParams quarter{};
        quarter.inputMask = FrameMarginsParams::INPUT_HEIGHT_EXACT;
        quarter.height = (margins[3] - margins[1]) / 4;
        FrameMarginsPlace(tip, 0x121, margins, &quarter);
        FrameMarginsInset(DB_TIP_GAP, FRAME_MARGINS_BOTTOM, margins);
    }
    // The skills fill whatever remains, so they have to be placed last.
    if (const FrameId skills = DbChild(d, DECK_BUILDER_CHILD_SKILLS))
        FrameMarginsPlace(skills, 0x60, margins, nullptr);
}

// The size the deck builder asks for in the touch layout: the roster beside
// its divider, or the profession line, over the attributes.
void DbMeasureTouch(const DbWindow* d, float width, float height, float out[2]) {
    // Missing and hidden children count as 0 by 0, so they drop out of the sums and maxima below.
    const auto natural = [&](uint32_t code, float size[2]) {
        size[0] = size[1] = 0;
        if (const FrameId child = DbChild(d, code); child && FrameIsShown(child)) {
            const float available[2] = {width, height};
            FrameCalcSize(child, available, size);
        }
    };
    float roster[2], divider[2];
    natural(DECK_BUILDER_CHILD_ROSTER, roster);
    natural(DECK_BUILDER_CHILD_DIVIDER, divider);
    // With a roster only the roster and the divider count. A roster of 60 by 200 and a divider of
    // 4 by 180 ask for 67 by 200, the gap of 3 included.
    if (DbChild(d, DECK_BUILDER_CHILD_ROSTER)) {
        out[0] = roster[0] + divider[0] + DB_TOUCH_GAP;
        out[1] = std::max(roster[1], divider[1]);
        return;
    }
    float lineWidth = 0, lineHeight = 0;
    for (const uint32_t code :
         {DECK_BUILDER_CHILD_STORAGE, DECK_BUILDER_CHILD_LABEL, DECK_BUILDER_CHILD_SECONDARY}) {
        float size[2];
        natural(code, size);
        lineWidth += size[0];
        lineHeight = std::max(lineHeight, size[1]);
    }
    float attribs[2];
    natural(DECK_BUILDER_CHILD_ATTRIBS, attribs);
    // Part widths of 30, 80 and 120 make a line of 246 with the extra 16, and attributes 200 wide
    // do not change that. The heights add up, since the line lies over the attributes.
    out[0] = std::max(lineWidth > 0 ? lineWidth + DB_TOUCH_LINE_EXTRA : 0.0f, attribs[0]);
    out[1] = lineHeight + attribs[1];
}

void DbNotify(DbWindow* d, const FrameMsgNotify& n) {
    if (n.childCode == DECK_BUILDER_CHILD_SECONDARY &&
        n.notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
        const FrameId list = DbChild(d, DECK_BUILDER_CHILD_SECONDARY);
        // The comparison is unsigned, so an index of -1 for no selection fails it as well as one
        // past the end.
        if (d->agent && list && uint32_t(n.notifyData) < CtlDropListGetCount(list))
            CharCliAgentSetSecondaryProfession(
                d->agent, CtlDropListGetItemData(list, uint32_t(n.notifyData)));
    } else if (n.childCode == DECK_BUILDER_CHILD_ROSTER && n.notifyId == POSSE_NOTIFY_SELECTED) {
        DbSetAgent(d, uint32_t(n.notifyData));
    }
}

}  // namespace

uint32_t DeckBuilderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    DbWindow* d = DbObject<DbWindow>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            d = DbMake<DbWindow>(hdr);
            // The create message points at a word that holds the caller's parameter. Either may be
            // null, and DbCreate handles a null record.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            DbCreate(d, reinterpret_cast<const DeckBuilderCreate*>(param));
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY: {
            // Announces agent 0 while the object still exists. Other deck builders ignore a 0, so
            // closing one window does not clear another.
            const uint32_t none = 0;
            FrameBroadcastMsg(DECK_BUILDER_UI_AGENT, reinterpret_cast<uintptr_t>(&none), 0);
            DbFree<DbWindow>(hdr);
            return FrameDefProc(hdr, p1, p2);
        }
        default:
            break;
    }
    if (!d)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            if (p1)
                DbNotify(d, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            DbLayout(d, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        // Only the touch layout has a size of its own; otherwise the default procedure answers.
        case FRAME_MSG_CALC_SIZE:
            if (GmViewIsMobileLayout()) {
                auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
                DbMeasureTouch(d, calc->availableWidth, calc->availableHeight, calc->outSize);
                return 0;
            }
            break;
        case FRAME_MSG_TIP_SHOW: {
            // In the touch layout a tooltip of a frame in the deck builder's
            // window is shown inside it.
            const auto* show = reinterpret_cast<const FrameMsgTipShow*>(p1);
            // The window taken here is two levels above this frame, so tooltips of frames beside
            // the deck builder in that window are caught too.
            const FrameId window = FrameGetParent(FrameGetParent(d->frameId));
            // A request that is already handled, or that comes from outside the window, is left
            // alone. Setting the handled word afterwards tells others that the tooltip has been
            // shown.
            if (show && show->tipProc && show->handled && !*show->handled &&
                GmViewIsMobileLayout() && window && FrameIsAncestor(window, show->frameId)) {
                DbShowTip(d, reinterpret_cast<FrameProcFn>(show->tipProc), show->createParam);
                *show->handled = 1;
            }
            return 0;
        }
        case PREF_MSG_FLAG: {
            const auto* v = reinterpret_cast<const PrefMsgValue*>(p1);
            if (const FrameId tip = DbChild(d, DECK_BUILDER_CHILD_TOOLTIP);
                tip && v && v->pref == DECK_BUILDER_PREF_LIST_MODE) {
                FrameShow(tip, v->value != 0);
                FrameRequestLayout(d->frameId);
            }
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            const auto* source = drag ? static_cast<const SkillDragData*>(drag->data) : nullptr;
            // Answers only for a skill dragged in an outpost. A hotKeyIndex of CHAR_SKILL_HOTKEYS
            // is one past the last slot, and a drag with that value gets no answer here.
            if (drag && drag->value == MOUSE_OP_DRAG_SKILL && source &&
                source->hotKeyIndex != CHAR_SKILL_HOTKEYS && DbOutpost() && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = DECK_BUILDER_DROP_ANSWER;
            return FrameDefProc(hdr, p1, p2);
        }
        case 0x1000004d:
        case 0x1000004e:
            if (DbForAgent(p1, d->agent))
                DbFillSecondary(d);
            return 0;
        case DECK_BUILDER_UI_AGENT: {
            const uint32_t agent = DbWord(p1);
            // Follows an agent announced elsewhere. A 0 is skipped because a closing deck builder
            // announces it.
            if (agent && agent != d->agent)
                DbSetAgent(d, agent);
            return 0;
        }
        // Lets other windows ask for the agent being edited; the answer is written through p2.
        case DECK_BUILDER_UI_AGENT_QUERY:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = d->agent;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t DeckBuilderAttribSectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    DbAttribs* a = DbObject<DbAttribs>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            a = DbMake<DbAttribs>(hdr);
            DbAttribsCreate(a);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            DbFree<DbAttribs>(hdr);
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!a)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case DECK_BUILDER_MSG_SET_AGENT:
            a->agent = uint32_t(p1);
            // The list keeps its own agent, so it is told before the header's text is rebuilt.
            if (const FrameId list = FrameGetChild(a->frameId, DECK_BUILDER_ATTRIBS_CHILD_LIST))
                FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, a->agent, 0);
            DbAttribsRefresh(a);
            return 0;
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL:
        case FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_TOTAL:
            if (DbForAgent(p1, a->agent))
                DbAttribsRefresh(a);
            return 0;
        case PREF_MSG_FLAG: {
            const auto* v = reinterpret_cast<const PrefMsgValue*>(p1);
            if (v && v->pref == DECK_BUILDER_PREF_ATTRIBS_OPEN)
                DbAttribsOpen(a, v->value != 0);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (n && n->childCode == DECK_BUILDER_ATTRIBS_CHILD_HEADER &&
                n->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
                // The preference is written so that the state outlives the window. The direct call
                // below sets the same state as the preference's message, so running both does no
                // harm.
                PrefSetFlag(DECK_BUILDER_PREF_ATTRIBS_OPEN, n->notifyData ? 1 : 0);
                DbAttribsOpen(a, n->notifyData != 0);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            // A null used array selects placing; the size request below passes an array and so
            // measures.
            DbAttribsPlace(a, layout->clientWidth, layout->clientHeight, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            float used[2] = {0, 0};
            DbAttribsPlace(a, calc->availableWidth, calc->availableHeight, used);
            calc->outSize[0] = used[0];
            calc->outSize[1] = used[1];
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t DeckBuilderSkillsSectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    DbSkills* s = DbObject<DbSkills>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            s = DbMake<DbSkills>(hdr);
            DbSkillsCreate(s);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            DbFree<DbSkills>(hdr);
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!s)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case DECK_BUILDER_MSG_SET_AGENT:
            DbSkillsSetAgent(s, uint32_t(p1));
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!n)
                return 0;
            if (n->childCode == DECK_BUILDER_SKILLS_CHILD_TOGGLE &&
                n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // Flips the stored mode. The section applies it at once, while the tooltip follows
                // through the preference's message.
                const uint32_t value = PrefGetFlag(DECK_BUILDER_PREF_LIST_MODE) ? 0 : 1;
                PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, value);
                DbSkillsMode(s);
            } else if (n->childCode == DECK_BUILDER_SKILLS_CHILD_LIST &&
                       n->notifyId == GM_CTL_SK_LIST_NOTIFY_SELECTED) {
                // Also reached by selection changes during a refill, which DbSkillsSaveState
                // filters out by the filling flag.
                DbSkillsSaveState(s);
            } else if (n->childCode == DECK_BUILDER_SKILLS_CHILD_LIST &&
                       n->notifyId == GM_CTL_SK_LIST_NOTIFY_DRAG_SIZE) {
                // The dragged icon takes the size of the bar's slots.
                ASSERT_TEXT(n->notifyParam, "dragModelDims");
                float size[2] = {0, 0};
                if (const FrameId bar = DbSkillsChild(s, DECK_BUILDER_SKILLS_CHILD_BAR))
                    FrameSendMsg(bar, SKILL_BAR_MSG_GET_ICON_SIZE, 0,
                                 reinterpret_cast<uintptr_t>(size));
                // A size of 0, from a missing or silent bar, leaves the size in the notice as the
                // list set it.
                if (n->notifyParam && size[0] > 0 && size[1] > 0)
                    std::copy(size, size + 2, reinterpret_cast<float*>(n->notifyParam));
            } else if (n->childCode == DECK_BUILDER_SKILLS_CHILD_LIST &&
                       n->notifyId == GM_CTL_SK_LIST_NOTIFY_ALLOW_DRAG && n->notifyParam) {
                *reinterpret_cast<uint32_t*>(n->notifyParam) = DbOutpost() ? 1 : 0;
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            DbSkillsLayout(s, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        default:
            // Messages outside the cases above are offered to the game message handler, and only
            // those it does not know reach the default procedure.
            if (DbSkillsGameMsg(s, hdr->msgId, p1))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t DeckBuilderSkillRowsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    DbRows* r = DbObject<DbRows>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            r = DbMake<DbRows>(hdr);
            DbRowsCreate(r);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            DbFree<DbRows>(hdr);
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!r)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case DECK_BUILDER_MSG_SET_AGENT:
            r->agent = uint32_t(p1);
            DbRowsRefresh(r);
            return 0;
        case 0x10000030:
        case 0x1000005e:
            if (DbForAgent(p1, r->agent))
                DbRowsRefresh(r);
            return 0;
        // Unlike the two messages above, this one is not matched against the agent and refreshes
        // the rows regardless.
        case 0x10000065:
            DbRowsRefresh(r);
            return 0;
        case PREF_MSG_FLAG: {
            const auto* v = reinterpret_cast<const PrefMsgValue*>(p1);
            // The descriptions are built anew when this flag changes; other flags do not concern
            // the rows.
            if (v && v->pref == DECK_BUILDER_PREF_CONCISE)
                DbRowsRefresh(r);
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            // A click on this link in any of the descriptions switches to list mode. Writing the
            // preference is enough, because the skills section and the window react to its
            // message.
            if (n && n->notifyId == CTLML_NOTIFY_LINK_CLICK &&
                n->notifyData == DECK_BUILDER_ROWS_LINK_LIST_MODE &&
                n->childCode >= DECK_BUILDER_ROWS_CHILD_TEXT_FIRST &&
                n->childCode < DECK_BUILDER_ROWS_CHILD_TEXT_FIRST + CHAR_SKILL_HOTKEYS)
                PrefSetFlag(DECK_BUILDER_PREF_LIST_MODE, 1);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            DbRowsPlace(r, layout->clientWidth, layout->clientHeight, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
            DbRowsPlace(r, calc->availableWidth, calc->availableHeight, calc->outSize);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Builds the marked-up text of one slot. The result lies in a static buffer that the next call
// overwrites, so a caller has to use or copy it before asking for another row.
const char16_t* DeckBuilderRowText(uint32_t agent, uint32_t slot) {
    static TextBuffer s_deckBuilderRowText;
    uint32_t skill = 0, copy = 0;
    // An agent of 0 or a slot out of range leaves the skill at 0 and so gives the text of an empty
    // slot.
    if (agent && slot < CHAR_SKILL_HOTKEYS)
        CharCliSkillBarGetSkill(agent, slot, &skill, &copy);
    TextBuffer body;
    if (const ConstSkill* row = DbSkill(skill)) {
        TextBuffer name, description;
        TextConcatBuf(&name, DbLiteral(DECK_BUILDER_NAME_OPEN));
        TextAppendIdBuf(&name, row->nameTextId);
        TextConcatBuf(&name, DbLiteral(DECK_BUILDER_COLOR_CLOSE));
        // An attribute id from CHAR_ATTRIBS up means there is none to look up. With the agent's
        // attribute known the description uses its value; otherwise it shows the range.
        const CharAttrib* attrib = agent && row->attribute < CHAR_ATTRIBS
                                       ? CharCliAgentGetAttrib(agent, row->attribute)
                                       : nullptr;
        TextConcatBuf(&description, attrib ? GmSkGetDescriptionAt(skill, attrib->value)
                                           : GmSkGetDescriptionRange(skill));
        // Name and description are already coded texts, so they go in as coded parameters rather
        // than as plain strings.
        TextEncodeFormatBuf(&body, DECK_BUILDER_TEXT_ROW,
                            {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                             TextCoded(TEXT_PARAM_CODED1 + 1, description.Ptr())});
    } else {
        TextEncodeIdBuf(&body, MissionCliIsChapterFive() ? DECK_BUILDER_TEXT_ROW_EMPTY_CHAPTER5
                                                         : DECK_BUILDER_TEXT_ROW_EMPTY);
    }
    // The static buffer is emptied only now, after the body is complete in its own buffer.
    s_deckBuilderRowText.SetCount(0);
    // Opening markup, body and closing markup are appended in this order, so the whole row shares
    // one style.
    TextConcatBuf(&s_deckBuilderRowText, DbLiteral(DECK_BUILDER_ROW_OPEN));
    TextConcatBuf(&s_deckBuilderRowText, body.Ptr());
    return TextConcatBuf(&s_deckBuilderRowText, DbLiteral(DECK_BUILDER_COLOR_CLOSE));
}

FrameId DeckBuilderSkillRows(FrameId skillsSection) {
    // Gives 0 when the section, the view or its page is missing, and callers then skip the message
    // to the rows.
    const FrameId view =
        skillsSection ? FrameGetChild(skillsSection, DECK_BUILDER_SKILLS_CHILD_ROWS) : 0;
    return view ? CtlViewGetPage(view) : 0;
}

uint32_t DeckBuilderToggleImage(bool checked, bool hovered) {
    // The images are ordered plain, hovered, checked, checked and hovered, as 0 to 3.
    return (checked ? 2 : 0) + (hovered ? 1 : 0);
}

namespace {

// Shared by all toggle buttons: created when the procedure is initialized and closed when it is
// shut down.
HFrameImageList s_deckBuilderToggleImages = nullptr;

void DbToggleDraw(FrameId frameId, const FrameMsgDrawElement& element) {
    // Lowers the bottom edge by DECK_BUILDER_TOGGLE_ART_DROP, so the art is drawn below the
    // button's own rectangle without changing its size.
    const float rect[4] = {element.rect[0], element.rect[1] - DECK_BUILDER_TOGGLE_ART_DROP,
                           element.rect[2], element.rect[3]};
    FrameContentAddImage(
        frameId, rect, s_deckBuilderToggleImages,
        DeckBuilderToggleImage(CtlBtnGetChecked(frameId), FrameHasMouseFocus(frameId)),
        element.layer, nullptr);
}

}  // namespace

uint32_t DeckBuilderToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // Names the ordinary UI button as base, so this procedure has to answer only where the
        // toggle differs from it.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // The test keeps a repeated initialization from creating a second list and losing the
            // first handle.
            if (!s_deckBuilderToggleImages) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(DECK_BUILDER_TOGGLE_ART, path);
                s_deckBuilderToggleImages = FrameImageListCreateFromArt(
                    2, 7, 18, Coord2u{64, 16}, Coord2u{64, 64}, path, DECK_BUILDER_TOGGLE_IMAGES);
            }
            break;
        case FRAME_MSG_PROC_SHUTDOWN:
            // The handle is closed only if it was made, and it is then set to null so that a later
            // initialization loads the art again.
            if (s_deckBuilderToggleImages)
                HandleClose(HandleFrom(s_deckBuilderToggleImages));
            s_deckBuilderToggleImages = nullptr;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Without images the default procedure draws the button, so it stays visible.
            if (!s_deckBuilderToggleImages || !element)
                break;
            // The art replaces the button's face and box.
            if (element->element == CTLBTN_ELEMENT_FACE)
                DbToggleDraw(hdr->frameId, *element);
            // Elements other than the face are answered without drawing, which keeps the base
            // button's parts from appearing over the art.
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            // The size is fixed and ignores the available space; DbSkillsLayout uses the same two
            // constants.
            if (auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = DECK_BUILDER_TOGGLE_WIDTH;
                calc->outSize[1] = DECK_BUILDER_TOGGLE_HEIGHT;
            }
            return 0;
        // Zero margins leave the whole rectangle to the art.
        case FRAME_MSG_GET_MARGINS:
            if (p2)
                *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
