// The group header: the head row of a collapsible group in lists and
// windows. Child 0 ("CheckOpen") is the game's expand button, checked while
// the group is open; child 1 ("TxtName") is the group's name as a text
// button. A click on either toggles the group and the parent hears
// UI_CTL_GROUP_HEADER_NOTIFY_OPEN with the new state (1 open, 0 closed); it
// shows or hides the group's rows itself. The children are placed by the
// form "UiCtlGroupHeader" of the archive's form files.
//
// Styles: UI_CTL_GROUP_HEADER_STYLE_STATIC hides the expand button and
// disables the name (nothing toggles the group but
// UI_CTL_GROUP_HEADER_MSG_SET_OPEN); UI_CTL_GROUP_HEADER_STYLE_NO_NAME_MOUSE
// keeps the pointer off the name.
//
// Invariants: the open state is the expand button's check and nothing
// else; a null output or name given to the messages below is our caller's
// fault (asserted).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <cstdint>

constexpr uint32_t UI_CTL_GROUP_HEADER_STYLE_STATIC = 0x1000;
constexpr uint32_t UI_CTL_GROUP_HEADER_STYLE_NO_NAME_MOUSE = 0x2000;
constexpr uint32_t UI_CTL_GROUP_HEADER_CHILD_EXPAND = 0;
constexpr uint32_t UI_CTL_GROUP_HEADER_CHILD_NAME = 1;
constexpr uint32_t UI_CTL_GROUP_HEADER_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_GROUP_HEADER_NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr int32_t UI_CTL_GROUP_HEADER_NAME_TEXT_STYLE = 8;

enum UiCtlGroupHeaderMsg : uint32_t {
    UI_CTL_GROUP_HEADER_MSG_GET_OPEN = FRAME_MSG_EX,  // p2 bool*
    UI_CTL_GROUP_HEADER_MSG_GET_NAME,                 // p2 TArray<char16_t>*: the decoded name
    UI_CTL_GROUP_HEADER_MSG_SET_OPEN,                 // p1 flag; no notification
    UI_CTL_GROUP_HEADER_MSG_SET_NAME,                 // p1 coded name
};
constexpr uint32_t UI_CTL_GROUP_HEADER_NOTIFY_OPEN = 7;     // p1 1 opened, 0 closed
constexpr uint32_t UI_CTL_GROUP_HEADER_NOTIFY_DECODED = 8;  // p1 the name's decode tag

// The create parameter points at the coded name (its first word).
class CUiCtlGroupHeader : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    // The expand button's frame (a header that derives may place or dress it).
    virtual void GetExpandButton(FrameId* out);
};

uint32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
