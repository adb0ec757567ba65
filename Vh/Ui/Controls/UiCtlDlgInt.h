// What the floating dialog (UiCtlDlg.cpp) shares with its tabbed twin
// (UiCtlDlgTabbed.cpp): the sizes of a style, the margins, the hit regions,
// the drawing of the background, body, fill, close and collapse buttons,
// and the placement notice. Private to the game's controls.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

namespace UiCtlDlgShared {

constexpr uint32_t ART_TEX_OP = 7;

// The sizes that follow from the effective style.
struct Sizes {
    float button;         // N
    float title;          // K (0 without title bar)
    float titleStrip;     // of the background art
    float buttonTop;      // D
    float closeHitRight;  // C
    float slop;           // S
    float collapseRight;  // F
};

Sizes SizesOf(uint32_t style);
// The class flags with the title bar a resize bit implies and the large
// layout's bit.
uint32_t EffectiveStyle(uint32_t stored);
void ArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]);
void Margins(uint32_t style, FrameMargins* margins);
void HitTest(uint32_t style, const FrameMsgHitTest& hit);
void AddSliced(FrameId frameId, const float rect[4], uint32_t fileId, float artW, float artH,
               uint32_t layer, uint32_t color);
// The dialog's drawing; the title text only with titleText.
void Draw(const FrameMsgHdr* hdr, uint32_t style, const FrameMsgDraw& draw, uint32_t fill,
          HFrameImageList imgList, bool titleText);
void NotifyPlacement(FrameId frameId);

}  // namespace UiCtlDlgShared
