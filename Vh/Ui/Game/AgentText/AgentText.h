// The texts and images over agents of the 3-D game view (children
// 0x1000000 to 0x4000000 plus n of the game view): name labels (AtNameProc),
// speech bubbles (AtMonologProc) and party labels (AtPartyProc) are built;
// text floaters (AtFloatProc), damage numbers (AtModelNumberProc), text
// models (AtModelTextProc) and edge images (AtImageProc) too.
//
// The game view calls AtInitialize once before its first agent text,
// AtUpdate once per rendered frame (layout and the overlap pass, after the
// camera's matrices are set) and AtShutdown when it goes away; see
// AtBase.h for the objects and their invariants.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Game UI messages a name label takes. The update record is the agent
// view's AvLabelMsg, the create parameter too.
constexpr uint32_t AT_UI_AGENT_NAME_FLAG = 0x10000009;  // uint32_t[2] {agent, value}
constexpr uint32_t AT_UI_AGENT_NAME_SET = 0x1000001C;   // const AvLabelMsg*
constexpr uint32_t AT_UI_PLAYER_BADGES = 0x10000067;    // const CharUiPlayerFlags*
// A speech bubble filters its line again when the chat filter changes.
constexpr uint32_t AT_UI_CHAT_FILTER_CHANGED = 0x1000013F;  // uint32_t[1] {level}
// The preference flag that keeps every name fully opaque.
constexpr uint32_t AT_NAME_PREF_OPAQUE = 60;

// A text floater's create record (the agent view's floating-text payload).
struct AtFloatParam {
    uint32_t agent;
    uint32_t kind;         // the object's kind word
    const char16_t* text;  // coded
    uint32_t colour;       // ARGB; the alpha is the fade
    uint32_t style;        // text style
    uint32_t fast;         // non-zero: the quick rise (row 0), else row 1
};
// A number floater's create record.
struct AtNumberParam {
    uint32_t agent;
    uint32_t numberKind;   // 0 damage or healing, 2 and others: own colours
    const char16_t* text;  // coded; the line under the number (icon mode 2)
    uint32_t style;
    uint32_t skillId;
    uint32_t iconMode;  // 1 the skill icon after the number, 2 the text line
    uint32_t source;    // the agent the number came from (colouring)
    int32_t value;
};
// A text model's create record (from the agent view's floating message).
struct AtTextParam {
    uint32_t agent;
    uint32_t numberKind;
    const char16_t* text;  // coded
    uint32_t colour;       // ARGB of the text
    uint32_t style;        // text style, also the frame's
    uint32_t source;       // the agent the text came from
};
// An edge image's create record: the image and its size, offset from the
// box's corner.
struct AtImageParam {
    uint32_t agent;
    HFrameImageList imageList;  // kept by its owner while the image shows
    uint32_t image;
    float offset[2];
    float size[2];
};

uint32_t AtFloatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtModelNumberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtModelTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtMonologProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtPartyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t AtImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Asserts that it has not run without AtShutdown since; creates the shared
// background materials and the registries.
void AtInitialize();
// Lays out every registered text and pushes overlapping ones apart.
void AtUpdate();
// Asserts AtInitialize; releases the materials and deletes every remaining
// registered object (its frame, if still there, forgets it).
void AtShutdown();
