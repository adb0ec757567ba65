// The gold display: an amount of money as platinum and gold (1 platinum =
// 1000 gold) with a coin icon behind each part. It can follow the gold the
// player carries or keeps in storage, colours the amount red when the player
// cannot afford it, and lets the player drag a coin out of it to move gold
// (trade, storage, drops): the display's parent gets notification 7 with the
// finished drag's record and reads the drop result and target from it.
//
// Invariants:
// - The platinum text and coin show exactly when amount / 1000 is not 0 or
//   the style asks for platinum always (never with the one-amount style);
//   the gold text and coin always show.
// - A coin starts a drag only while there is gold behind it (carried or
//   stored by its style); its cursor says so.
// - The two affordability styles together are a fault of our own callers
//   (asserted).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GOLD_STYLE_LAYOUT_LEFT = 0x1000;
constexpr uint32_t GOLD_STYLE_SHOW_PLATINUM = 0x2000;  // even when it is 0
constexpr uint32_t GOLD_STYLE_NO_DRAG = 0x4000;
constexpr uint32_t GOLD_STYLE_CARRIED = 0x8000;   // show and follow the carried gold
constexpr uint32_t GOLD_STYLE_STORAGE = 0x10000;  // show and follow the storage gold
constexpr uint32_t GOLD_STYLE_AFFORD = 0x20000;   // red when the carried gold is short
constexpr uint32_t GOLD_STYLE_AFFORD_WITH_STORAGE = 0x40000;
constexpr uint32_t GOLD_STYLE_SINGLE = 0x80000;  // one amount in gold with a label

constexpr uint32_t GOLD_MSG_SET_AMOUNT = 86;  // p1 amount
constexpr uint32_t GOLD_NOTIFY_DRAG_END = 7;  // p1 const FrameMsgDrag*

// Coin styles.
constexpr uint32_t GOLD_COIN_STYLE_CARRIED = 0x1000;
constexpr uint32_t GOLD_COIN_STYLE_STORAGE = 0x2000;

// Drag codes of coins (no drag data).
constexpr uint32_t GOLD_DRAG_CARRIED = 3;
constexpr uint32_t GOLD_DRAG_STORAGE = 4;

enum EGoldChild : uint32_t {
    GOLD_CHILD_COIN_GOLD = 0,
    GOLD_CHILD_COIN_PLATINUM = 1,
    GOLD_CHILD_TEXT_GOLD = 2,
    GOLD_CHILD_TEXT_PLATINUM = 3,
    GOLD_CHILD_LABEL = 4,
};

constexpr uint32_t GOLD_COLOR_TEXT = 0xffffeab8;
constexpr uint32_t GOLD_COLOR_SHORT = 0xfffc423b;
constexpr float GOLD_COIN_SIZE = 32;
constexpr float GOLD_COIN_GAP = 4;

// The coin images: image 0 platinum, image 1 gold.
constexpr uint32_t GOLD_COIN_IMAGE_PLATINUM = 0;
constexpr uint32_t GOLD_COIN_IMAGE_GOLD = 1;
constexpr uint32_t GOLD_COIN_ART = 122674;
constexpr uint32_t GOLD_COIN_CURSOR_ART = 134684;
constexpr uint32_t GOLD_TEXT_NUMBER = 4;
constexpr uint32_t GOLD_TEXT_TIP_GOLD = 765;
constexpr uint32_t GOLD_TEXT_TIP_PLATINUM = 766;
constexpr uint32_t GOLD_TEXT_LABEL = 31685;

uint32_t GmGoldProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The coin; its create parameter is a const GmGoldCoinCreate*.
struct GmGoldCoinCreate {
    HFrameImageList imageList;  // the coin keeps a duplicate
    uint32_t image;
};
uint32_t GmGoldCoinProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// A new image list of the two coin images (32 x 32 cut from 64 x 32 art).
HFrameImageList GmGoldCreateCoinList();

// The amount a display shows (tests).
uint32_t GmGoldGetAmount(FrameId display);

// The most gold that can move now into storage (the carried gold, bounded by
// what storage can still take) and out of it (the stored gold, bounded by what
// the player can still carry); 0 without the player's inventory.
uint32_t GmGoldMaxDeposit();
uint32_t GmGoldMaxWithdraw();
