// The drag model.
#include "Engine/Controls/CtlDragModel.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"

namespace {

// Shows one model in a frame through a fixed content layer. A record kept in the frame's param is
// made on create and freed on destroy, and owns its own duplicate of the model handle. A model
// from the create parameter or the set message goes through CtlDragModelHold, and the draw message
// adds it to the layer.
constexpr uint32_t CTL_DRAG_MODEL_LAYER = 4;

struct CtlDragModelRecord {
    HGrModel model = nullptr;
};

// Closes the held handle before taking a duplicate of the new one, so the caller keeps ownership
// of its own. A null pointer or a null handle leaves the record empty, and the content is cleared
// either way.
void CtlDragModelHold(FrameId frameId, CtlDragModelRecord* record, const HGrModel* model) {
    if (record->model)
        HandleClose(HandleFrom(record->model));
    record->model = nullptr;
    if (model && *model)
        record->model = HandleAs<HGrModel>(HandleDuplicate(HandleFrom(*model)));
    FrameContentClear(frameId);
}

}  // namespace

uint32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    auto* record = reinterpret_cast<CtlDragModelRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            record = new CtlDragModelRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(frameId, 0, 0xffffffff);
            // The create parameter is a pointer to a handle, not the handle itself, and may be
            // null for a frame that starts empty.
            const auto* model =
                reinterpret_cast<const HGrModel*>(*reinterpret_cast<const uintptr_t*>(p1));
            if (model)
                CtlDragModelHold(frameId, record, model);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                if (record->model)
                    HandleClose(HandleFrom(record->model));
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW: {
            // The add is gated by the layer it goes to: a rebuild of another
            // layer alone must not add to this one.
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Layer 4 is bit 0x10: invalidLayers of 0x11 adds the model, 0x01 does not.
            if (record && record->model && (draw->invalidLayers & (1u << CTL_DRAG_MODEL_LAYER)))
                FrameContentAddModels(frameId, 1, &record->model, CTL_DRAG_MODEL_LAYER);
            break;
        }
        case CTL_DRAG_MODEL_MSG_SET_MODEL:
            ASSERT_TEXT(record, "prop");
            CtlDragModelHold(frameId, record, reinterpret_cast<const HGrModel*>(p1));
            break;
        default:
            break;
    }
    return 0;
}

void CtlDragModelSetModel(FrameId frameId, HGrModel model) {
    // Passes the address of the local parameter, so the procedure has to duplicate the handle
    // while it handles the message and must not keep the pointer.
    FrameSendMsg(frameId, CTL_DRAG_MODEL_MSG_SET_MODEL, reinterpret_cast<uintptr_t>(&model), 0);
}
