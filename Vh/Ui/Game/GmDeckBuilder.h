// The deck builder: the build of the controlled character or of one of its
// heroes — whose build is edited (the posse roster), the secondary
// profession (a drop list that asks the character client), the attribute
// header and the eight skills of the bar, dragged from a list of the skills
// the agent may use onto an editable skill bar. Sections are chosen by
// flags so that other windows can embed parts of it; without a create
// parameter every section is shown (the floating "DeckBuilder" dialog).
//
// DeckBuilderProc is the window; DeckBuilderAttribSectionProc the attribute
// list under its collapsible header (open while preference flag 11 is set);
// DeckBuilderSkillsSectionProc the skills section (descriptions or list and
// bar, by preference flag 12); DeckBuilderSkillRowsProc the descriptions of
// the eight slots, the page of the section's scrolling view;
// DeckBuilderToggleProc the mode toggle. In the touch layout a tooltip of
// a frame in the deck builder's window is shown inside it (child 6), not as
// a popup.
//
// Invariants:
// - The agent being edited is announced with DECK_BUILDER_UI_AGENT on every
//   change, and agent 0 once when the deck builder goes.
// - The secondary-profession list always holds an entry for the agent's
//   current secondary profession: the server's professions are not trusted
//   to differ (equal ones count as no secondary, logged once).
// - Skill lists hold only ids inside the skill table.
// - Interface thread only.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>
#include <vector>

// The create parameter (optional): the agent and the sections.
struct DeckBuilderCreate {
    uint32_t agent;
    uint32_t sections;  // DECK_BUILDER_SECTION_*; 0 = all
};
constexpr uint32_t DECK_BUILDER_SECTION_ROSTER = 0x01;
constexpr uint32_t DECK_BUILDER_SECTION_SKILLS = 0x02;
constexpr uint32_t DECK_BUILDER_SECTION_ATTRIBS = 0x08;
constexpr uint32_t DECK_BUILDER_SECTION_PROFESSION = 0x10;
constexpr uint32_t DECK_BUILDER_SECTIONS_ALL = 0xffffffff;

// Children of the deck builder.
enum DeckBuilderChild : uint32_t {
    DECK_BUILDER_CHILD_ATTRIBS = 0,
    DECK_BUILDER_CHILD_SECONDARY = 1,
    DECK_BUILDER_CHILD_DIVIDER = 2,
    DECK_BUILDER_CHILD_LABEL = 3,
    DECK_BUILDER_CHILD_ROSTER = 4,
    DECK_BUILDER_CHILD_SKILLS = 5,
    DECK_BUILDER_CHILD_TOOLTIP = 6,
    DECK_BUILDER_CHILD_STORAGE = 7,
};
// Children of the skills section.
enum DeckBuilderSkillsChild : uint32_t {
    DECK_BUILDER_SKILLS_CHILD_TOGGLE = 0,
    DECK_BUILDER_SKILLS_CHILD_ROWS = 1,
    DECK_BUILDER_SKILLS_CHILD_BAR = 2,
    DECK_BUILDER_SKILLS_CHILD_LIST = 3,
    DECK_BUILDER_SKILLS_CHILD_EMPTY = 4,
    DECK_BUILDER_SKILLS_CHILD_LOCATION = 5,
};
// Children of the attributes section.
constexpr uint32_t DECK_BUILDER_ATTRIBS_CHILD_LIST = 0;  // AttribListProc
constexpr uint32_t DECK_BUILDER_ATTRIBS_CHILD_HEADER = 1;
// Children of the skill rows: the skill image and the description of each
// bar slot.
constexpr uint32_t DECK_BUILDER_ROWS_CHILD_IMAGE_FIRST = 0;
constexpr uint32_t DECK_BUILDER_ROWS_CHILD_TEXT_FIRST = 8;
// A link of this id in a description switches the section to list mode.
constexpr uint32_t DECK_BUILDER_ROWS_LINK_LIST_MODE = 1;

// The section's control message: p1 the agent.
constexpr uint32_t DECK_BUILDER_MSG_SET_AGENT = FRAME_MSG_EX;  // 86

// Game UI messages.
constexpr uint32_t DECK_BUILDER_UI_AGENT = 0x10000195;        // p1 const uint32_t* agent
constexpr uint32_t DECK_BUILDER_UI_AGENT_QUERY = 0x10000196;  // p2 uint32_t* agent
constexpr uint32_t DECK_BUILDER_UI_SEALED_SEED = 0x10000061;  // p1 const uint32_t* seed
constexpr uint32_t DECK_BUILDER_UI_FILTER = 0x10000199;       // p1 const DeckBuilderFilter*

// Preferences.
constexpr uint32_t DECK_BUILDER_PREF_ATTRIBS_OPEN = 11;
constexpr uint32_t DECK_BUILDER_PREF_LIST_MODE = 12;
constexpr uint32_t DECK_BUILDER_PREF_ATTRIBS_SHOWN = 49;
constexpr uint32_t DECK_BUILDER_PREF_SEALED_SEED = 33;
constexpr uint32_t DECK_BUILDER_PREF_SEALED_COUNT = 34;
constexpr uint32_t DECK_BUILDER_PREF_SEALED_OPTION_FIRST = 73;  // .. 77
constexpr uint32_t DECK_BUILDER_PREF_CONCISE = 50;              // concise descriptions

// Texts.
constexpr uint32_t DECK_BUILDER_TEXT_TITLE = 35886;
constexpr uint32_t DECK_BUILDER_TEXT_TITLE_CHAPTER5 = 78942;
constexpr uint32_t DECK_BUILDER_TEXT_TITLE_AGENT = 51772;
constexpr uint32_t DECK_BUILDER_TEXT_LABEL = 44161;
constexpr uint32_t DECK_BUILDER_TEXT_PROFESSIONS = 44162;
constexpr uint32_t DECK_BUILDER_TEXT_NONE = 3;
constexpr uint32_t DECK_BUILDER_TEXT_ATTRIBS = 57737;
constexpr uint32_t DECK_BUILDER_TEXT_EMPTY = 43670;
constexpr uint32_t DECK_BUILDER_TEXT_LOCATION = 43669;
constexpr uint32_t DECK_BUILDER_TEXT_LOCATION_CHAPTER5 = 78941;
constexpr uint32_t DECK_BUILDER_TEXT_LIST_TITLE = 44160;
constexpr uint32_t DECK_BUILDER_TEXT_SEALED = 82871;
constexpr uint32_t DECK_BUILDER_TEXT_ROW = 58889;
constexpr uint32_t DECK_BUILDER_TEXT_ROW_EMPTY = 58888;
constexpr uint32_t DECK_BUILDER_TEXT_ROW_EMPTY_CHAPTER5 = 78940;
// Appended to a hero's secondary-profession entries: the marks of a female
// and a male referent, as after speech. A pool record tells a hero's sex
// only in its look word (a mercenary wears the character's appearance);
// a hero without one is marked by the record's flag bit 0.
constexpr uint32_t DECK_BUILDER_TEXT_HERO_FEMALE = 10;
constexpr uint32_t DECK_BUILDER_TEXT_HERO_MALE = 11;
// The description rows' colours.
constexpr const char16_t* DECK_BUILDER_ROW_OPEN = u"<c=#B0B0B0>";
constexpr const char16_t* DECK_BUILDER_NAME_OPEN = u"<c=@Label>";
constexpr const char16_t* DECK_BUILDER_COLOR_CLOSE = u"</c>";

// The drop query: a skill from a list over the deck builder in an outpost.
constexpr uint32_t DECK_BUILDER_DROP_ANSWER = 5;

// The sealed-deck filter of the skills section.
struct DeckBuilderFilter {
    uint32_t seed;  // 0: no filter
    uint32_t count;
    uint32_t options[5];
    uint32_t allProfessions;
};
// Decks larger than this are always cut to the agent's professions.
constexpr uint32_t DECK_BUILDER_DECK_FILTER_SIZE = 1000;

// The mode toggle: 64 x 12, drawn from 64 x 16 images of a 64 x 64 art
// (DeckBuilderToggleImage) from 5 units below its rectangle up to its top
// edge. No archive file is known for the art: FILE_ID_MAX names none, so
// the texture layer's placeholder stands in, as for any art the archive
// lacks.
constexpr uint32_t DECK_BUILDER_TOGGLE_ART = FILE_ID_MAX;
constexpr uint32_t DECK_BUILDER_TOGGLE_IMAGES = 4;
constexpr float DECK_BUILDER_TOGGLE_WIDTH = 64;
constexpr float DECK_BUILDER_TOGGLE_HEIGHT = 12;
constexpr float DECK_BUILDER_TOGGLE_ART_DROP = 5;
// Image 0 normal, 1 hovered, 2 checked, 3 checked and hovered.
uint32_t DeckBuilderToggleImage(bool checked, bool hovered);
// The coded description of a bar slot of an agent (0: none), as the skill
// rows show it.
const char16_t* DeckBuilderRowText(uint32_t agent, uint32_t slot);
// The skill rows of a skills section (the page of its scrolling view), or 0.
FrameId DeckBuilderSkillRows(FrameId skillsSection);

// The skills the list shows for an agent, in the order they are added
// (copies repeated); an agent that is neither the controlled character nor
// an active hero of the player gets none (logged).
std::vector<uint32_t> DeckBuilderListSkills(uint32_t agent, const DeckBuilderFilter& filter);
// The secondary-profession entries {profession, selectable} for an agent,
// in list order; the current secondary one is always among them.
std::vector<uint32_t> DeckBuilderSecondaryChoices(uint32_t agent);

uint32_t DeckBuilderAttribSectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DeckBuilderSkillsSectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DeckBuilderSkillRowsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t DeckBuilderToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
