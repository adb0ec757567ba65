// What the account screens' dialogs share: their frame procedure over the
// instance class, the routing of network posts and child notifications to
// their handlers, and the right-aligned row of two buttons at a dialog's foot.
#pragma once

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"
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

// A dialog's frame procedure over its instance class Dlg: once the instance
// is made, onCreate(instance, the create parameter's first word or 0); its
// desired size is at least minSize.
template <class Dlg, class OnCreate>
uint32_t ActDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, const float minSize[2],
                    OnCreate&& onCreate) {
    const uint32_t result = CtlInstanceProc<Dlg>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId)) {
        onCreate(CtlInstance::Ptr<Dlg>(*hdr), p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
    } else if (hdr->msgId == FRAME_MSG_CALC_SIZE && p1) {
        float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
        size[0] = size[0] > minSize[0] ? size[0] : minSize[0];
        size[1] = size[1] > minSize[1] ? size[1] : minSize[1];
    }
    return result;
}
