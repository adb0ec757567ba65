// The drag model: the whole class of a frame that only shows one graphics
// model, such as the picture that follows the pointer while something is
// dragged. It takes no mouse input (so the frame under the pointer stays the
// drop target), names no base procedure and passes no message on.
//
// It holds its own duplicate of the model it is given; the caller keeps its
// handle. The model goes on content layer 4 whenever that layer is rebuilt.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

enum CtlDragModelMsg : uint32_t {
    CTL_DRAG_MODEL_MSG_SET_MODEL = 86,  // p1 const HGrModel* (its value may be null)
};

// Create parameter: a pointer to a model handle, or null for none.
uint32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlDragModelSetModel(FrameId frameId, HGrModel model);
