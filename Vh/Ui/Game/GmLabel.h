// Title labels: a large centred caption with a smaller line below it that
// fades in over the world, stays, fades out and destroys itself — the name
// of the mission or town on arrival, the captions other windows ask for
// (UI message 0x10000029) and the cinematic letterbox's captions. The
// module keeps every live label in s_labels, so a new label or the game
// view can fade all of them out at once.
//
// Invariants:
// - s_labels holds each live label frame once, in ascending id order; a
//   label leaves it when it is destroyed or faded out by GmLabelFadeAll.
// - Hold and fade are kept in whole seconds (16 bits each); the timeline
//   of a label: timer 0 after the delay fades the main text in, timer 1 a
//   second later the sub text, timer 2 after the hold fades the label out
//   and destroys it.
// - Requests come from the server's texts: null texts count as empty, a
//   hold that is not a positive finite number counts as the default.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr int32_t GM_LABEL_TEXT_STYLE_MAIN = 10;
constexpr int32_t GM_LABEL_TEXT_STYLE_SUB = 9;
constexpr int32_t GM_LABEL_TEXT_STYLE_SUB_EMPHASIS = 8;
constexpr uint32_t GM_LABEL_CHILD_TEXT = 0;
constexpr uint32_t GM_LABEL_CHILD_SUB_TEXT = 1;
constexpr uint32_t GM_LABEL_NO_TITLE_MISSION = 646;

// What UI message 0x10000029 carries (the mission client's message line
// and the character client's server text share this layout).
struct GmLabelRequest {
    const char16_t* text;     // coded, null: empty
    const char16_t* subText;  // coded, null: none
    uint32_t emphasis;        // the sub text in the larger style
    float holdSeconds;        // <= 0: the default 4 s
    uint32_t colour;          // ARGB of both texts
};

// The label frame's create parameter.
struct GmLabelRecord {
    const char16_t* text;     // coded, null: empty
    const char16_t* subText;  // coded, null: none
    int32_t subTextStyle;
    uint32_t colour;
    float delaySeconds;
    float holdSeconds;
    float fadeSeconds;
};

uint32_t GmLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Fades out every live label and shows the request as the parent's child;
// a null request is logged and ignored. Returns the label (0: none).
FrameId GmLabelShow(FrameId parent, uint32_t childCode, const GmLabelRequest* request);
// The current mission's name and subtitle as the parent's child 0, for an
// outpost or a mission area that shows a title.
FrameId GmLabelShowMissionTitle(FrameId parent);
// Fades every live label out in 1 s, destroying it at the end.
void GmLabelFadeAll();

// The mission title's subtitle by area kind (text id, 0 none, or
// GM_LABEL_SUBTITLE_GUILD for the guild of the map).
constexpr uint32_t GM_LABEL_SUBTITLE_GUILD = 0xffffffff;
uint32_t GmLabelGetAreaSubtitle(uint32_t areaKind);

// Inspection (tests): the live labels in list order.
unsigned GmLabelGetLive(FrameId* out, unsigned max);
