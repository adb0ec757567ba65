// What the account screens' dialogs share: the routing of network posts and
// child notifications to their handlers, and the right-aligned row of two
// buttons at a dialog's foot.
#pragma once

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Network posts go to onNet, child notifications to onNotify (both answered
// 0); false for any other message.
template <class OnNet, class OnNotify>
bool ActDlgRoute(const FrameMsgHdr* hdr, uintptr_t p1, uint32_t* result, OnNet&& onNet,
                 OnNotify&& onNotify) {
    switch (hdr->msgId) {
        case FRAME_MSG_POST:
            if (p1)
                onNet(reinterpret_cast<const FrameMsgPost*>(p1));
            *result = 0;
            return true;
        case FRAME_MSG_NOTIFY:
            if (p1)
                onNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
            *result = 0;
            return true;
        default:
            return false;
    }
}

// Two buttons, each at least minButton, spacing apart, at the end of the
// enclosing column; closes the row.
inline void ActDlgAddButtonRow(Ui::CLayout* layout, uint32_t first, uint32_t second,
                               const float minButton[2], float spacing) {
    using L = Ui::CLayout;
    layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
    layout->AddChild(first, L::PLACE_START, L::PLACE_CENTER, true)->SetDims(minButton, L::DIMS_MIN);
    layout->AddSpace(spacing, L::PLACE_START, L::PLACE_CENTER);
    layout->AddChild(second, L::PLACE_START, L::PLACE_CENTER, true)
        ->SetDims(minButton, L::DIMS_MIN);
    layout->End();
}
