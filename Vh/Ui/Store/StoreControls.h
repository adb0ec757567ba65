// The small controls every store page shares:
// - StoreEditFilterProc, pushed onto the checkout forms' edit boxes: typed
//   '<' and '>' never reach the edit box, so no markup gets into the forms.
// - StorePriceTextProc: marked-up text (CtlTextMlProc below it) showing
//   StoreFormatPrice of its create parameter (a StorePrice*, or null: no
//   text until STORE_PRICE_MSG_SET).
// - StoreTabBtnProc: the store's tab button, a square picture of one of five
//   image lists (its style chooses list and corner) beside a label (child 0,
//   the create parameter's coded text); a click or STORE_TAB_MSG_SELECT
//   selects it, notifies the parent FRAME_NOTIFY_EX with p1 0 and clicks.
//   While a pulse record is set (STORE_TAB_MSG_SET_PULSE) a highlight pulses
//   over the picture on a spring of 0.5 s, turning at 0.9 and 0.1.
// - StorePanelProc and StoreHoverProc, pushed onto page frames (push
//   parameter 0 or 1 picks the panel art) and item pictures: the panel
//   behind a page, the outline around a hovered picture.
// - StoreRibbonProc: the sale ribbon, 128 x 128, with its text (create
//   parameter 0: STORE_TEXT_RIBBON_SALE, 1: STORE_TEXT_RIBBON_OFFER).
// - StoreFlyPictureProc: a picture that flies from a start rectangle to an
//   end one on a spring of 0.25 s, swinging once to each side of the
//   straight path, and fades out over 0.25 s (destroying itself) once the
//   spring passes 0.98; it takes no mouse input.
// - StorePlayClickSound and StoreCreateArtMaterial (a one-layer material of
//   an art file, optionally greyed).
//
// The art and the click sound are archive files named by the STORE_*_ART
// and STORE_SOUND_CLICK ids below; the archive fixes their look.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Vh/Ui/Store/StoreCatalog.h"

#include <cstdint>

// Art files: the tab button's five lists (128 x 128, four 64 x 64 images:
// normal, mouse over, selected, highlight), the two panels (128 x 128), the
// hover outline (32 x 32), the sale ribbon (128 x 128); the click sound.
constexpr uint32_t STORE_TAB_ART_FIRST = 219500;  // + art index 0..4
constexpr uint32_t STORE_TAB_ARTS = 5;
constexpr uint32_t STORE_PANEL_ART_FIRST = 219505;  // + push parameter 0..1
constexpr uint32_t STORE_HOVER_ART = 219507;
constexpr uint32_t STORE_RIBBON_ART = 219508;
constexpr uint32_t STORE_SOUND_CLICK = 219509;

// Ribbon texts.
constexpr uint32_t STORE_TEXT_RIBBON_SALE = 88096;
constexpr uint32_t STORE_TEXT_RIBBON_OFFER = 80522;

// Control messages.
constexpr uint32_t STORE_TAB_MSG_SELECT = FRAME_MSG_EX;            // 86
constexpr uint32_t STORE_TAB_MSG_SET_PULSE = FRAME_MSG_EX + 1;     // p1 pulse record or 0
constexpr uint32_t STORE_TAB_MSG_SET_SELECTED = FRAME_MSG_EX + 2;  // p1 flag
constexpr uint32_t STORE_TAB_MSG_GET_STATE = FRAME_MSG_EX + 3;     // p2 StoreTabState*
constexpr uint32_t STORE_PRICE_MSG_SET = FRAME_MSG_EX + 8;         // 94, p1 const StorePrice*

// Tab button styles: the art index and the picture's corner.
constexpr uint32_t STORE_TAB_STYLE_ART0_LEFT = 0x1000;
constexpr uint32_t STORE_TAB_STYLE_ART1 = 0x2000;
constexpr uint32_t STORE_TAB_STYLE_ART2 = 0x4000;
constexpr uint32_t STORE_TAB_STYLE_ART3 = 0x8000;
constexpr uint32_t STORE_TAB_STYLE_ART4_LEFT = 0x10000;
// The tab button's label colours.
constexpr uint32_t STORE_TAB_LABEL_DISABLED = 0xff808080;
constexpr uint32_t STORE_TAB_LABEL_HOVER = 0xffffffff;
constexpr uint32_t STORE_TAB_LABEL_NORMAL = 0xffdcdcdc;
// The tint of a disabled tab button's picture.
constexpr uint32_t STORE_TAB_DISABLED_TINT = 0x8f8f8f8f;
constexpr float STORE_TAB_PULSE_SECONDS = 0.5f;

constexpr float STORE_FLY_SECONDS = 0.25f;
constexpr float STORE_FLY_FADE_AT = 0.98f;
constexpr float STORE_FLY_FADE_SECONDS = 0.25f;

// The flying picture's create parameter (nine words).
struct StoreFlyPicture {
    uint32_t fileId;
    float startX, startY;
    float startWidth, startHeight;
    float endX, endY;
    uint32_t unused;
    float endSize;  // width and height
};
static_assert(sizeof(StoreFlyPicture) == 36, "nine words");

uint32_t StoreEditFilterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StorePriceTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreTabBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StorePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreHoverProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreRibbonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t StoreFlyPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The tab button's state: whether it is selected, and its pulse value
// (0..1), -1 while it does not pulse.
struct StoreTabState {
    bool selected;
    float pulse;
};
StoreTabState StoreTabBtnGetState(FrameId frameId);
// The art index and picture corner (true: left) of tab button styles.
uint32_t StoreTabBtnArtIndex(uint32_t styles, bool* left);

// The flying picture's rectangle {x, y, width, height} at spring value a.
void StoreFlyPictureRect(const StoreFlyPicture& fly, float a, float rect[4]);

void StorePlayClickSound();
// A one-layer material of the art file (the caller owns it); grey: loaded
// modifiable and greyed.
HGrMaterial StoreCreateArtMaterial(const char16_t* artPath, bool grey);
