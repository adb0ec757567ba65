// The sex step: child 9 "Sex" of the character creation root, shown in the
// sex state. Two cards in the shell's card carousel (child 0), card i for
// sex i, each showing a live preview of the character as it would look with
// that sex: the context's campaign, profession and the appearance kept for
// that sex, in the campaign's starter outfit dyed with the first creation
// slot's colour, lit by the shared preview lights.
//
// On a device that renders into textures every frame draws each preview
// into its own 256 x 512 render target, which is the card's picture; on
// other devices the cards show the two fixed card pictures and nothing is
// rendered. After a device reset the targets are made anew and each card
// is given its new material. Choosing a card sets the context's sex; the
// confirming gesture also notifies the parent 7 (next state). A profession
// change from the server refreshes both previews.
//
// Invariants:
// - The create parameter is the creation context (asserted).
// - The two targets and their materials are shared by every instance and
//   exist together or not at all; they are made for one device reset count
//   and remade when it changes.
// - A step holds one reference on the shared preview lights from its
//   creation to its destruction, and one on each preview.
// - A steady frame allocates nothing: the render list and the attach-point
//   array are kept and reused.
// - Interface thread only.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrMaterial);

constexpr uint32_t CR_SEX_CARDS = 2;
constexpr uint32_t CR_SEX_CHILD_CARDS = 0;
constexpr uint32_t CR_SEX_NOTIFY_NEXT = 7;
constexpr uint32_t CR_SEX_TARGET_WIDTH = 256;
constexpr uint32_t CR_SEX_TARGET_HEIGHT = 512;
// The device capability bit of rendering into textures.
constexpr uint32_t CR_SEX_CAPS_RENDER_TARGETS = 0x100000;
// The preview model's point the camera frames.
constexpr uint32_t CR_SEX_FRAMED_POINT = 36543;
// The fixed card pictures, sex 0 first, and the card texts.
constexpr uint32_t CR_SEX_ART[CR_SEX_CARDS] = {265631, 265632};
constexpr uint32_t CR_SEX_TEXTS[CR_SEX_CARDS] = {421, 420};
// Our own query: the previews rendered since the step was made (the result).
constexpr uint32_t CR_SEX_MSG_RENDERS = FRAME_MSG_EX + 20;

uint32_t CrSexProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The shared render target of a sex and its material (null when there are
// none), for the tests and the windows that show them.
HGrTexture CrSexTarget(uint32_t sex);
HGrMaterial CrSexTargetMaterial(uint32_t sex);
