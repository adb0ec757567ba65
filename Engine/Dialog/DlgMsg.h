// The message dialog (DlgMsgProc): the engine's modal message box, a popup
// with an optional picture at the top left, a scrolling marked-up message
// (links included) beside it, a row of one to three buttons at the bottom
// right and an optional check box at the bottom left.
//
// Its class chain is DlgMsgProc over CtlDefDlgProc; it adds
// FRAME_STYLE_MODAL and FRAME_STYLE_POPUP to itself, so input is confined
// to it while it exists and it is centred on the screen at its measured
// size. The dialog keeps no record: its parts are its children by code
// (DLG_MSG_CHILD_...), made at creation from its styles. A skin class
// pushed over it answers DLG_MSG_MSG_SKIN with the classes to push over
// its buttons and its message view, and sets the captions.
//
// It reports the button pressed, a link clicked and check-box changes to
// its parent (DLG_MSG_NOTIFY_...), and destroys itself after a button or a
// link unless DLG_MSG_STYLE_KEEP_OPEN is set or the parent already did.
// Link ids come from the message text and are only reported.
//
// The dialog pictures come from one module-wide image list
// (DlgMsgSetImageList), of which the module holds its own reference until
// the application's quit event, DlgMsgReleaseImageList or a replacement.
//
// Invariants: the button row is right-aligned, each button at least
// DLG_MSG_MIN_BUTTON_WIDTH wide; the dialog never measures below
// DLG_MSG_MIN_WIDTH x DLG_MSG_MIN_HEIGHT; the quit handler is registered at
// most once on a context, and never while no list is held.
#pragma once

#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Dialog styles (the bits above CTL_STYLE_TAB_STOP, which a dialog does not
// read as a tab stop).
constexpr uint32_t DLG_MSG_STYLE_BTN_CANCEL = 0x1000;  // button 2 as cancel beside the others
constexpr uint32_t DLG_MSG_STYLE_BTN_CHECK = 0x2000;   // the check box
constexpr uint32_t DLG_MSG_STYLE_BTN_PAIR_LOW = 0x4000;
constexpr uint32_t DLG_MSG_STYLE_BTN_5 = 0x8000;
constexpr uint32_t DLG_MSG_STYLE_BTN_PAIR_HIGH = 0x10000;
constexpr uint32_t DLG_MSG_STYLE_BTN_PAIR = 0x14000;  // both: buttons 6 and 4
constexpr uint32_t DLG_MSG_STYLE_IMAGE_2 = 0x20000;   // picture: image 2
constexpr uint32_t DLG_MSG_STYLE_IMAGE_1 = 0x40000;   // picture: image 1
constexpr uint32_t DLG_MSG_STYLE_IMAGE_0 = 0x80000;   // picture: image 0
constexpr uint32_t DLG_MSG_STYLE_IMAGE_MASK = 0xe0000;
constexpr uint32_t DLG_MSG_STYLE_KEEP_OPEN = 0x100000;  // not destroyed after a button or link
constexpr uint32_t DLG_MSG_STYLE_WIDE = 0x400000;       // measured from 560 wide, not 360

// Children by code.
constexpr uint32_t DLG_MSG_CHILD_IMAGE = 0;  // CtlImgProc, with a picture style
constexpr uint32_t DLG_MSG_CHILD_TEXT = 1;   // CtlViewProc over a CtlTextMlProc page
constexpr uint32_t DLG_MSG_CHILD_BTN_2 = 2;
constexpr uint32_t DLG_MSG_CHILD_CHECK = 3;  // with DLG_MSG_STYLE_BTN_CHECK
constexpr uint32_t DLG_MSG_CHILD_BTN_4 = 4;
constexpr uint32_t DLG_MSG_CHILD_BTN_5 = 5;
constexpr uint32_t DLG_MSG_CHILD_BTN_6 = 6;

// Size rules.
constexpr float DLG_MSG_MIN_WIDTH = 330;
constexpr float DLG_MSG_MIN_HEIGHT = 130;
constexpr float DLG_MSG_MIN_BUTTON_WIDTH = 120;
constexpr float DLG_MSG_IMAGE_SIZE = 56;

enum DlgMsgMsg : uint32_t {
    DLG_MSG_MSG_SKIN = 86,            // hook, p2 DlgMsgSkin* (zeroed by the dialog)
    DLG_MSG_MSG_GET_CHECKED = 87,     // p2 uint32_t*
    DLG_MSG_MSG_SET_TEXT = 88,        // p1 coded message text
    DLG_MSG_MSG_SET_BTN_2_TEXT = 89,  // p1 coded caption
    DLG_MSG_MSG_SET_CHECKED = 90,     // p1 flag
    DLG_MSG_MSG_SET_CHECK_TEXT = 91,  // p1 coded caption
    DLG_MSG_MSG_SET_BTN_4_TEXT = 92,  // p1 coded caption
    DLG_MSG_MSG_SET_BTN_5_TEXT = 93,  // p1 coded caption
    DLG_MSG_MSG_SET_BTN_6_TEXT = 94,  // p1 coded caption
    DLG_MSG_MSG_SET_IMAGE = 95,       // p1 const CtlImgImage*
};

// What a skin answers to DLG_MSG_MSG_SKIN; a null procedure pushes nothing.
struct DlgMsgSkin {
    FrameProcFn buttonProc;  // over every button and the check box
    FrameProcFn textProc;    // over the message view
};

enum DlgMsgNotify : uint32_t {
    DLG_MSG_NOTIFY_LINK = 7,   // p1 the link id
    DLG_MSG_NOTIFY_BTN_2 = 8,  // p1 0
    DLG_MSG_NOTIFY_CHECK = 9,  // p1 1 checked, 0 unchecked
    DLG_MSG_NOTIFY_BTN_4 = 10,
    DLG_MSG_NOTIFY_BTN_5 = 11,
    DLG_MSG_NOTIFY_BTN_6 = 12,
};

// Create parameter: the coded message text, or null.
uint32_t DlgMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Keeps its own reference to the list (the caller keeps its own) and
// registers the quit handler that releases it. Asserts "imageList".
void DlgMsgSetImageList(HFrameImageList imageList);
// Releases the module's reference, if any, and unregisters the quit handler
// (the interface's shutdown; tests).
void DlgMsgReleaseImageList();

bool DlgMsgGetChecked(FrameId frameId);
void DlgMsgSetChecked(FrameId frameId, bool checked);
void DlgMsgSetText(FrameId frameId, const char16_t* codedText);
// childCode: one of the buttons or DLG_MSG_CHILD_CHECK; nothing when the
// dialog has no such child.
void DlgMsgSetCaption(FrameId frameId, uint32_t childCode, const char16_t* codedCaption);
void DlgMsgSetImage(FrameId frameId, const CtlImgImage& image);
