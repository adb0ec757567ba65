// The card carousel: a row of cards along a path that bows away from the
// viewer in its middle, of which `visibleCards` positions are on screen at
// a time. Cards fade in one after another, rising from lying flat; they
// grow when hovered or selected, scroll when the pointer rests near the left
// or right edge (or with the horizontal wheel), and are chosen by click,
// drag-over, the arrow keys or the gamepad. The owner adds cards with a
// material each, gives them coded labels, and hears hover, selection and
// clicks on disabled cards as notifications. The control knows nothing of
// what its cards stand for (the character selector and the character type
// choice use it).
//
// The control draws itself in 3-D through its own camera into its frame's
// viewport (the class sets FRAME_STYLE_VIEWPORT); each card is a back quad
// carrying the owner's material, a two-part border that glints along its
// edge while the card is selected, a soft glow at its corners shared by all
// cards, and the glyph models of its label (UiCardSelectCard.h).
//
// Curve parameter of card i among n cards, with v = visibleCards:
//   t(i) = 0.5 - 0.5 (n - 1) / (v - 1) + i / (v - 1) + scroll;
// a card is on the path (and may be seen) when 0 <= t <= 1.
//
// Invariants:
// - One fade spring per card: the card list and the spring list always
//   have the same count (asserted where a reset relies on it).
// - The selected index is -1 or below the card count; clearing the cards
//   selects none.
// - Card indices in control messages come from the owner: an index outside
//   the cards is the owner's fault and asserts, with its reason.
// - A steady frame (no card added, no text laid out) allocates nothing.
// - Event thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

HANDLE_DECLARE(HGrMaterial);

// The create parameter (a pointer to it). visibleCards is at least 2.
struct CardSelectParams {
    float cardWidth;
    float cardHeight;
    float depthEnds;    // path depth at both ends
    float depthMiddle;  // depth of the faces for text measurement, and the path's bulge
    float textUnit;     // screen pixels per text unit
    uint32_t visibleCards;
};
static_assert(sizeof(CardSelectParams) == 24, "six 32-bit values");

// Control messages.
constexpr uint32_t CARDSELECT_MSG_ADD_CARD = 86;           // p1 const CardSelectAddCard*
constexpr uint32_t CARDSELECT_MSG_CLEAR = 87;              // every card
constexpr uint32_t CARDSELECT_MSG_DISABLE_CARD = 88;       // p1 index
constexpr uint32_t CARDSELECT_MSG_ENABLE_CARD = 89;        // p1 index
constexpr uint32_t CARDSELECT_MSG_GET_SELECTED = 90;       // p2 int32_t* out
constexpr uint32_t CARDSELECT_MSG_IS_CARD_VISIBLE = 91;    // p1 index, p2 uint32_t* out
constexpr uint32_t CARDSELECT_MSG_RESET_FADE = 92;         // fade every card in again
constexpr uint32_t CARDSELECT_MSG_SET_SELECTED = 93;       // p1 index (-1 none), no notification
constexpr uint32_t CARDSELECT_MSG_SET_CARD_MATERIAL = 94;  // p1 const CardSelectSetMaterial*
constexpr uint32_t CARDSELECT_MSG_SET_CARD_TEXT = 95;      // p1 const CardSelectSetText*
// Our own queries (the helpers below send them): p1 index, p2 the out record.
constexpr uint32_t CARDSELECT_MSG_GET_CARD_STATE = 96;  // p2 CardSelectCardState*; 1 when found
constexpr uint32_t CARDSELECT_MSG_GET_SCROLL = 97;      // p2 float*
constexpr uint32_t CARDSELECT_MSG_PROJECT_CARD = 98;    // p2 float[2]; 1 when found
constexpr uint32_t CARDSELECT_MSG_GET_LABEL_PART = 99;  // p2 CardSelectLabelPart*; 1 when found

struct CardSelectAddCard {
    uint32_t enabled;  // bit 0
    HGrMaterial material;
    float uv[4];  // uMin, vMin, uMax, vMax
};
struct CardSelectSetMaterial {
    uint32_t index;
    HGrMaterial material;
};
constexpr uint32_t CARDSELECT_TEXT_VERTICAL = 0x1;
struct CardSelectSetText {
    uint32_t index;
    uint32_t flags;  // CARDSELECT_TEXT_VERTICAL
    FrameId sender;  // not read
    const char16_t* coded;
};

// Notifications to the parent.
constexpr uint32_t CARDSELECT_NOTIFY_HOVER = 7;  // p1 const CardSelectHover*
struct CardSelectHover {
    uint32_t byMouse;  // the pointer is over it (else: hovered as the selected card)
    uint32_t index;
};
// A card was chosen (p1 CardSelectPick*). A parent that sets activate stops
// the selection there (the card's selected look and the scroll stay).
constexpr uint32_t CARDSELECT_NOTIFY_SELECT = 8;
struct CardSelectPick {
    uint32_t activate;  // a double click or a drag-over press: the owner may act on it
    uint32_t index;
};
constexpr uint32_t CARDSELECT_NOTIFY_DISABLED_CLICK = 9;  // p1 index

// Card flags.
constexpr uint32_t CARDSELECT_CARD_FADE_SOUND = 0x1;
constexpr uint32_t CARDSELECT_CARD_ENABLED = 0x2;
constexpr uint32_t CARDSELECT_CARD_HOVERED = 0x4;
constexpr uint32_t CARDSELECT_CARD_SELECTED = 0x8;
constexpr uint32_t CARDSELECT_CARD_VERTICAL = 0x10;
constexpr uint32_t CARDSELECT_CARD_VISIBLE = 0x20;

// The keys: 28 and 29 step to the previous card, 30 and 31 to the next.
constexpr uint32_t CARDSELECT_KEY_FIRST = 28;
constexpr uint32_t CARDSELECT_KEY_LAST = 31;

// Interface sounds and art (archive file ids).
constexpr uint32_t CARDSELECT_SOUND_SELECT = 175330;
constexpr uint32_t CARDSELECT_SOUND_FADE_IN = 175326;
constexpr uint32_t CARDSELECT_SOUND_HOVER = 175324;
constexpr uint32_t CARDSELECT_ART_BORDER = 164397;
constexpr uint32_t CARDSELECT_ART_GLOW = 164307;

uint32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// What a card is now, for the owner's checks and tests: its flags, curve
// parameter, fade and scale, and where its centre lies on the path.
struct CardSelectCardState {
    uint32_t flags;
    float t;
    float fade;
    float scale;
    float position[3];
    uint32_t glyphModels;
};
bool UiCardSelectGetCardState(FrameId frameId, uint32_t index, CardSelectCardState* out);
// The scroll spring's value.
float UiCardSelectGetScroll(FrameId frameId);
// The normalized frame position (-1..1) of a card's centre, as the camera
// projects it; false for an index outside the cards.
bool UiCardSelectProjectCard(FrameId frameId, uint32_t index, float out[2]);
// Where the last frame placed part `part` of a card's label (a stacked
// character, else the whole line): its glyph bounds' centre in card units,
// the face's centre at the origin, y up; false past the last part.
struct CardSelectLabelPart {
    uint32_t part;
    float centre[2];
};
bool UiCardSelectGetLabelPart(FrameId frameId, uint32_t index, CardSelectLabelPart* inOut);
// Live cards of all carousels, and whether their shared corner glow exists.
uint32_t UiCardSelectLiveCards();
bool UiCardSelectHasSharedGlow();
