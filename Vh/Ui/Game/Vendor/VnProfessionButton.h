// The profession filter button and the cost text of a price.
//
// VnProfessionButtonProc: a 32 x 32 check button (base CtlBtnProc) that
// stands for one profession; vendor pages put a row of them above a list
// and filter it by the checked one. It draws its own art: the profession's
// background (the next image while pushed) on layer 0, the check mark on
// layer 1 while checked, the highlight on layer 2 while the pointer is over
// it; its tooltip is the profession's name. The three image lists are made
// when the procedure is first used and closed when its last frame goes.
//
// VnFormatCost: the cost text of a gold price and a skill-point price.
//
// Invariants: the profession is 0..VN_PROFESSION_NONE (11 at creation;
// another value is the caller's fault and asserts); a button whose
// profession was never set has no tooltip.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

#include <cstdint>

constexpr uint32_t VN_PROFESSION_NONE = 11;
constexpr uint32_t VN_PROFESSION_BUTTON_MSG_GET = FRAME_MSG_EX + 11;  // 97: p2 uint32_t*
constexpr uint32_t VN_PROFESSION_BUTTON_MSG_SET = FRAME_MSG_EX + 12;  // 98: p1 profession
constexpr float VN_PROFESSION_BUTTON_SIZE = 32;
constexpr uint32_t VN_PROFESSION_ART_BACKGROUNDS = 152638;  // 22 images, 256 x 128
constexpr uint32_t VN_PROFESSION_ART_HIGHLIGHT = 152639;
constexpr uint32_t VN_PROFESSION_ART_CHECK = 152641;
constexpr uint32_t VN_PROFESSION_IMAGES = 22;
// Content layers.
constexpr uint32_t VN_PROFESSION_LAYER_BACKGROUND = 0;
constexpr uint32_t VN_PROFESSION_LAYER_CHECK = 1;
constexpr uint32_t VN_PROFESSION_LAYER_HIGHLIGHT = 2;
// The cost text's pieces.
constexpr uint32_t VN_COST_TEXT_SKILL_POINTS = 2507;  // numeric parameter 1
constexpr uint32_t VN_COST_TEXT_SEPARATOR = 9;
constexpr uint32_t VN_COST_TEXT_LITERAL = 8;  // literal parameter 7
constexpr uint32_t VN_COST_STAT_SKILL_POINTS = 13;

uint32_t VnProfessionButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The background image of a profession (asserted 0..11), the next one
// while pushed.
uint32_t VnProfessionButtonImage(uint32_t profession, bool pushed);

// Appends the cost to the coded text: the skill points (text 2507, then
// the separator) when that price is not 0, then the gold (ItemCliFormatGold
// with flag 1). With warnings, a part the player cannot pay is enclosed in
// "<c=@Warning>" ... "</c>". True when both prices can be paid (carried
// gold, unspent skill points).
bool VnFormatCost(TextBuffer* text, uint32_t gold, uint32_t skillPoints, bool warnings);
