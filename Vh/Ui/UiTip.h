// The inside of the game's tooltips: a frame over the game's tooltip window
// (UiCtlTipProc) whose child 0 shows a marked-up text and keeps it current
// while the game state changes.
//
// UiTipTextProc shows a fixed coded text (the create parameter). UiTipProc
// shows the text of a content object (CUiTip) that a window's factory makes
// from the create record: the record's first word is the factory, called
// with the record's address. The content object names the messages after
// which its text may change (GetMessages; the frame registers for each) and
// says for each message whether it did (IsStaleFor); the text is then set
// again.
//
// Width: the text is laid out at most 200 units wide with style
// UI_TIP_STYLE_NARROW, 600 with UI_TIP_STYLE_WIDE (narrow wins), else 400,
// and never wider than offered.
//
// Invariants:
// - The content object lives exactly as long as its frame.
// - Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

class CUiTip {
public:
    CUiTip() = default;
    CUiTip(const CUiTip&) = delete;
    CUiTip& operator=(const CUiTip&) = delete;
    virtual ~CUiTip() = default;
    // The coded text to show (read during the call that asked).
    virtual const char16_t* GetText() = 0;
    // Whether the message changes what the tip shows.
    virtual bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t p2) = 0;
    // Appends the messages the tip listens to.
    virtual void GetMessages(TArray<uint32_t>* msgIds) = 0;
};

// The create record of UiTipProc starts with the factory; it is called with
// the record's address and answers a new content object.
using UiTipFactory = CUiTip* (*)(const void* record);
struct UiTipCreate {
    UiTipFactory factory;
};

constexpr uint32_t UI_TIP_STYLE_NARROW = 0x1000;
constexpr uint32_t UI_TIP_STYLE_WIDE = 0x2000;
constexpr float UI_TIP_WIDTH_NARROW = 200;
constexpr float UI_TIP_WIDTH_WIDE = 600;
constexpr float UI_TIP_WIDTH = 400;
// The text child's styles.
constexpr uint32_t UI_TIP_TEXT_STYLES = 0x280;

uint32_t UiTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the coded text (kept by the text child).
uint32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
