// The placement container: items placed in the container's area by the
// anchor of the edge it sits on.
#include "Vh/Ui/UiPlacementContainer.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/UiApi.h"

namespace {

// One axis: the near edge with the near flag (tested first), the far edge
// with the far flag, else centred.
float PlacementAxis(uint32_t anchor, uint32_t nearFlag, uint32_t farFlag, float extent,
                    float size) {
    // If both flags are set, the near edge wins.
    if (anchor & nearFlag)
        return 0;
    // With an extent of 100 and a size of 30 the offset is 70. An item of 140 gives -40, so it
    // sticks out past the near edge.
    if (anchor & farFlag)
        return extent - size;
    // The same 100 and 30 give 35 here, and an item of 140 overhangs by 20 on both sides.
    return (extent - size) / 2;
}

// Places each child on its own with the same anchor. Items are not stacked, so several items on
// one edge overlap.
void PlacementLayout(FrameId container, uint32_t anchor, const FrameMsgLayout& layout) {
    const float available[2] = {layout.clientWidth, layout.clientHeight};
    for (FrameId child = FrameGetFirstChild(container); child; child = FrameGetNextSibling(child)) {
        float size[2] = {0, 0};
        // Each child is measured against the whole client area, not against what its siblings
        // leave over.
        FrameCalcSize(child, available, size);
        const float offset[2] = {
            PlacementAxis(anchor, UI_ANCHOR_LEFT, UI_ANCHOR_RIGHT, available[0], size[0]),
            PlacementAxis(anchor, UI_ANCHOR_TOP, UI_ANCHOR_BOTTOM, available[1], size[1])};
        FrameSetRect(child, offset, size);
    }
}

// Shared by the remove and get messages, so both assert on an unknown code in the same way.
FrameId PlacementItem(FrameId container, uintptr_t childCode) {
    const FrameId item = FrameGetChild(container, uint32_t(childCode));
    ASSERT_TEXT(item, "itemFrame");
    return item;
}

}  // namespace

uint32_t UiPlacementContainerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId container = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = 0;
            FrameSetMouseFlags(container, 0, 0xffffffff);
            return 0;
        case FRAME_MSG_PLACED: {
            const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
            const float position[2] = {placed->x, placed->y};
            const float size[2] = {placed->width, placed->height};
            const float parent[2] = {placed->parentClientWidth, placed->parentClientHeight};
            const uint32_t anchor = UiCalcPlacementAnchor(position, size, parent, false);
            // The frame's parameter word holds the current anchor. It starts at 0 on create, which
            // has no edge flag set and so centres the items. The layout is invalidated only when
            // the anchor changes, not on each placement.
            if (anchor != uint32_t(*hdr->param)) {
                *hdr->param = anchor;
                FrameInvalidateLayout(container);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            PlacementLayout(container, uint32_t(*hdr->param),
                            *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        // Takes all the space offered, whatever the items need, which leaves them room to move to
        // an edge.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
        case UI_PLACEMENT_MSG_ADD_ITEM: {
            const auto* item = reinterpret_cast<const UiPlacementItem*>(p1);
            const FrameId frame =
                FrameCreate(container, item->style | UI_PLACEMENT_ITEM_STYLES, item->childCode,
                            item->frameProc, item->createParam, nullptr);
            // The caller may pass 0 if it does not need the new frame's id.
            if (p2)
                *reinterpret_cast<FrameId*>(p2) = frame;
            return 0;
        }
        case UI_PLACEMENT_MSG_REMOVE_ITEM:
            FrameDestroy(PlacementItem(container, p1));
            return 0;
        case UI_PLACEMENT_MSG_GET_ITEM:
            *reinterpret_cast<FrameId*>(p2) = PlacementItem(container, p1);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The record lives on this stack and is read while the message is handled, so it need not outlive
// the call.
FrameId UiPlacementContainerAddItem(FrameId container, uint32_t style, uint32_t childCode,
                                    FrameProcFn frameProc, uintptr_t createParam) {
    const UiPlacementItem item = {style, childCode, frameProc, createParam};
    // Stays 0 unless the container's procedure writes the new id.
    FrameId frame = 0;
    FrameSendMsg(container, UI_PLACEMENT_MSG_ADD_ITEM, reinterpret_cast<uintptr_t>(&item),
                 reinterpret_cast<uintptr_t>(&frame));
    return frame;
}

// Asserts inside the container if the code has no item, so this is no way to test whether an item
// exists.
FrameId UiPlacementContainerGetItem(FrameId container, uint32_t childCode) {
    FrameId frame = 0;
    FrameSendMsg(container, UI_PLACEMENT_MSG_GET_ITEM, childCode,
                 reinterpret_cast<uintptr_t>(&frame));
    return frame;
}
