// Non-client elements: frames that behave like windows. A frame's hit test
// (FRAME_MSG_HIT_TEST) names the element under the pointer; under the left
// button the caption moves the frame, eight handles resize it, the close
// button closes it, the toggle flips position flag 0x20 and five further
// buttons only report their state. The frame is told which element is
// pressed and hovered (FRAME_MSG_NONCLIENT_STATE) to draw them, and the
// cursor shows the resize shapes over the handles. Titles and hotkey labels
// are coded strings decoded for display.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t FRAME_ELEMENT_NONE = 0;
constexpr uint32_t FRAME_ELEMENT_CLIENT = 1;
constexpr uint32_t FRAME_ELEMENT_CLOSE = 2;
constexpr uint32_t FRAME_ELEMENT_SIZE_TOPLEFT = 4;
constexpr uint32_t FRAME_ELEMENT_SIZE_TOPRIGHT = 5;
constexpr uint32_t FRAME_ELEMENT_SIZE_BOTTOMRIGHT = 6;
constexpr uint32_t FRAME_ELEMENT_SIZE_BOTTOMLEFT = 7;
constexpr uint32_t FRAME_ELEMENT_SIZE_TOP = 8;
constexpr uint32_t FRAME_ELEMENT_SIZE_RIGHT = 9;
constexpr uint32_t FRAME_ELEMENT_SIZE_BOTTOM = 10;
constexpr uint32_t FRAME_ELEMENT_SIZE_LEFT = 11;
constexpr uint32_t FRAME_ELEMENT_CAPTION = 12;
constexpr uint32_t FRAME_ELEMENT_TOGGLE = 13;
constexpr uint32_t FRAME_ELEMENT_BUTTON = 14;  // to 18
constexpr uint32_t FRAME_ELEMENT_BUTTONS = 5;
constexpr float FRAME_NONCLIENT_DRAG_THRESHOLD = 4;  // units a drag moves before it counts
constexpr float FRAME_NONCLIENT_MIN_EXTENT = 10;     // a resize keeps at least this much
constexpr uint32_t FRAME_POS_TOGGLED = 0x20;         // the position flag the toggle flips

// The pressed and hovered elements of the frame under the pointer (0 and 0
// for any other frame).
void FrameNonclientGetElements(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement);

// Coded strings, decoded asynchronously; the frame's content rebuilds
// (element 4, all layers) when the text arrives.
void FrameSetTitle(FrameId frameId, const char16_t* text);
void FrameSetHotkeyText(FrameId frameId, const char16_t* text);
// The decoded text, or "" before it arrived.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkeyText(FrameId frameId);
// Before FRAME_MSG_LANGUAGE goes out: titles are decoded again (hotkey
// labels are not).
void FrameTitlesLanguageChanged();
