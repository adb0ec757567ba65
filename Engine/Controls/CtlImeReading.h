// The input-method reading window: child 2 of the edit that owns the input
// method (a popup), made when the input method reports a reading and
// destroyed when it closes. It draws up to CTL_IME_READING_MAX strings in a
// row, or in a column with the selected one highlighted (element 1 on
// layer 4). The reading record is outside data: more strings are cut to
// the first twenty, and the strings are read only inside the record.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum CtlImeReadingMsg : uint32_t {
    CTL_IME_READING_MSG_UPDATE = 86,     // p1 const FrameMsgImeReading*
    CTL_IME_READING_MSG_DRAW_TEXT = 87,  // hook, p1 FrameMsgText
    CTL_IME_READING_MSG_GET = 88,        // p2 CtlImeReadingState*
};
constexpr uint32_t CTL_IME_READING_MAX = 20;
constexpr uint32_t CTL_IME_READING_ELEMENT_BACKGROUND = 0;
constexpr uint32_t CTL_IME_READING_ELEMENT_SELECTION = 1;

struct CtlImeReadingState {
    uint32_t row;
    uint32_t count;
    int32_t selected;
    const char16_t* strings[CTL_IME_READING_MAX];  // each terminated
};

uint32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
