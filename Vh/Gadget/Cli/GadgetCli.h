// The gadget client: the interactive objects of a map that are agents of
// their own (agent definition GADGET_CLI_AGENT_DEF). It keeps the kind table
// the game server describes, a record per gadget agent, and forwards the
// server's gadget messages to the gadget's agent view (launch, on/off
// sequences, value, team) and to the map's props (animations, colours, team
// colouring, path obstacles and sight blocking). Two server texts go to the
// interface as game UI messages; the long relayed text is collected by the
// message stubs (Vh/Gadget/Gadget.h), which hand it over whole.
//
// Invariants:
// - One context per property context (slot PROP_SLOT_GADGET), used by the
//   game thread only; no locks. The context owns the kinds and every gadget
//   record; a record lives from its agent's creation to its removal notice
//   (or the context's destroy).
// - Kind indices come from the server: the table grows only to indices
//   below GADGET_CLI_KIND_LIMIT. A message that breaks a limit or carries a
//   text that is not well-formed coded text is refused before it changes
//   anything, with one Error line; the connection goes on.
// - A message about an agent that is not a live gadget does nothing. For a
//   gadget whose kind has no view (GADGET_KIND_NO_VIEW), the view's
//   launch, value, team and on/off calls are skipped; its state and name
//   are still kept.
// - A team token that the mission client's team table does not know leaves
//   a gadget's or prop's colouring as it was (logged).
//
// The gadget client (Vh/Gadget/Cli) takes the gadget messages as the game protocol's gadget client
// (GadgetCliInstall(), after CharMsgRegister() and GadgetMsgInstall(), also registers the factories
// of agent definitions 2 and 3 with the calling thread's agent worlds); the message stubs keep the
// long relayed text and hand it over whole, and message 266 goes to the character client
// (CharCliRelayGadgetText). It reaches the agent view through Vh/AgentView, the props through the
// map world's procedures (Engine/Map/MapWorld.h, MapWorldSetServices) and the team table through
// the mission client's getters. The props' team colouring adjusts textures through the texture
// modification queue (GrTextureAdjustColor); GadgetCliSetTextureAdjustProc is the tests' seam in
// its place. Tests install CAvCallLog, CMapWorldLog (tests/TestUtil/Map) and the mission client
// itself for its team table.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);
struct CharMsgArg;

constexpr uint32_t GADGET_CLI_AGENT_DEF = 2;        // gadgets
constexpr uint32_t GADGET_CLI_AGENT_DEF_INERT = 3;  // agents with no client object
constexpr uint32_t GADGET_CLI_KIND_LIMIT = 4096;
constexpr uint32_t GADGET_KIND_NO_VIEW = 0x1;    // a kind's flags: gadgets without an agent view
constexpr uint32_t GADGET_STATE_ON = 0x1;        // a gadget's state: on
constexpr uint32_t GADGET_STATE_BIT5 = 0x20;     // the view's mode flag
constexpr uint32_t GADGET_PROP_ANIMATIONS = 26;  // prop animation indices 0..25

// Game UI messages of this module; the first parameter points at a
// GadgetUiText valid during the broadcast only.
constexpr uint32_t GADGET_UI_TEXT = 0x100000a4;  // server text (265)
constexpr uint32_t GADGET_UI_RELAYED_TEXT =
    0x100000a6;  // the collected text (268); text null when none
struct GadgetUiText {
    uint32_t value;
    const char16_t* text;  // coded
};

struct GadgetKind {
    uint32_t valueA;
    uint32_t flags;   // GADGET_KIND_NO_VIEW
    uint32_t valueC;  // a byte
    char16_t* name;   // coded, owned; null when none
};

// Registers the class factories of agent definitions 2 and 3 with the
// calling thread's agent worlds and puts the gadget client in the game
// protocol's gadget slot (after CharMsgRegister and GadgetMsgInstall).
// GadgetCliUninstall takes it out of the slot again.
void GadgetCliInstall();
void GadgetCliUninstall();

// The gadget client's entry for the gadget messages (what GadgetCliInstall
// installs), for tools and tests that feed argument lists.
void GadgetCliRecv(void* user, uint32_t msgId, const CharMsgArg* args, unsigned count);

uint32_t GadgetCliGetKindCount();
// The kind of an index below GadgetCliGetKindCount (asserted).
const GadgetKind* GadgetCliGetKind(uint32_t index);
// A gadget's name: its own when the server gave one, else its kind's (null
// when neither has one). The agent must be a live gadget (asserted).
const char16_t* GadgetCliGetName(uint32_t agent);
// A gadget's last state (277, with 269's launch clearing bit 0); 0 for an
// agent that is not a live gadget.
uint32_t GadgetCliGetState(uint32_t agent);

// The team-colour callback the props get: draws the team's emblem in its
// colour when useEmblem is set and the team's first party has one, else
// applies the team colour's transform to the texture.
void GadgetCliTeamColor(HGrTexture texture, uint32_t teamToken, bool useEmblem);

// The texture colour adjustment the team colouring applies (brightness,
// contrast, hue, saturation, value); null: the texture modification queue's
// GrTextureAdjustColor. For tests, which have no modifiable textures.
using GadgetCliTextureAdjustProc = void (*)(HGrTexture texture, const float transform[5]);
void GadgetCliSetTextureAdjustProc(GadgetCliTextureAdjustProc proc);
