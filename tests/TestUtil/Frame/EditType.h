// An edit's text set as if the player had typed it: the text, then the
// edit's change notification to its parent (setting the text alone tells
// the parent nothing). Event thread only.
#pragma once

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrameMsg.h"

inline void TestUtilEditType(FrameId edit, const char16_t* text) {
    CtlEditSetText(edit, text);
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}
