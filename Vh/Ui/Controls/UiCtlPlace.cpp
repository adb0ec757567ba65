// The window placement handle in its first form: a frame over a window of
// its host that moves the window by a drag, or sizes it from the lower
// right corner, and stores the window preference on release.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Pref/Pref.h"

namespace {

constexpr float PLACE_MIN_SIZE = 16.0f;

struct PlaceState {
    UiCtlPlaceParam param;
    bool dragging;
    bool sizing;
    float start[2];   // the press in the host's coordinates
    float offset[2];  // the window's offset and size at the press
    float size[2];
};

PlaceState* State(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<PlaceState*>(*hdr->param) : nullptr;
}

FrameId Target(FrameId handle, const PlaceState& state) {
    const FrameId host = FrameGetParent(handle);
    return host ? FrameGetChild(host, state.param.childCode) : 0;
}

// The handle lies over the window.
void Cover(FrameId handle, FrameId target) {
    if (!target)
        return;
    FramePosition position;
    FrameGetPosition(target, &position);
    FrameSetPosition(handle, &position);
}

void HostPoint(FrameId handle, const FrameMsgMouse& mouse, float out[2]) {
    out[0] = mouse.x;
    out[1] = mouse.y;
    FrameMapPoint(handle, out, FrameGetParent(handle));
}

void OnDown(FrameId handle, PlaceState* state, const FrameMsgMouse& mouse) {
    const FrameId target = Target(handle, *state);
    if (!target || mouse.button != 0)
        return;
    float extent[2];
    FrameGetPlacement(target, state->offset, state->size, extent, nullptr);
    HostPoint(handle, mouse, state->start);
    state->dragging = true;
    state->sizing =
        mouse.x >= state->size[0] - UI_CTL_PLACE_CORNER && mouse.y <= UI_CTL_PLACE_CORNER;
}

void OnMove(FrameId handle, PlaceState* state, const FrameMsgMouse& mouse) {
    const FrameId target = Target(handle, *state);
    if (!state->dragging || !target)
        return;
    float point[2];
    HostPoint(handle, mouse, point);
    const float dx = point[0] - state->start[0];
    const float dy = point[1] - state->start[1];
    float offset[2] = {state->offset[0], state->offset[1]};
    float size[2] = {state->size[0], state->size[1]};
    if (state->sizing) {
        // The upper left corner stays.
        size[0] = state->size[0] + dx > PLACE_MIN_SIZE ? state->size[0] + dx : PLACE_MIN_SIZE;
        size[1] = state->size[1] - dy > PLACE_MIN_SIZE ? state->size[1] - dy : PLACE_MIN_SIZE;
        offset[1] = state->offset[1] + state->size[1] - size[1];
    } else {
        offset[0] += dx;
        offset[1] += dy;
    }
    FrameSetRectAnchored(target, offset, size, FRAME_POS_LEFT | FRAME_POS_TOP);
    Cover(handle, target);
}

void OnUp(FrameId handle, PlaceState* state) {
    const FrameId target = Target(handle, *state);
    const bool dragged = state->dragging;
    state->dragging = false;
    if (!dragged || !target || !PrefIsInitialized())
        return;
    FramePosition position;
    FrameGetPosition(target, &position);
    const PrefFramePosition framePosition = {position.flags,
                                             {position.x0, position.y0, position.x1, position.y1}};
    PrefWindow window;
    PrefWindowFromPosition(state->param.prefId, framePosition, &window);
    PrefSetWindow(state->param.prefId, window);
}

}  // namespace

uint32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId handle = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const auto* param = reinterpret_cast<const UiCtlPlaceParam*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            auto* state = static_cast<PlaceState*>(MEM_ALLOC(sizeof(PlaceState), MEM_FLAG_ZERO));
            if (param)
                state->param = *param;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            Cover(handle, Target(handle, *state));
            break;
        }
        case FRAME_MSG_DESTROY:
            MemFree(State(hdr));
            *hdr->param = 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (PlaceState* state = State(hdr))
                OnDown(handle, state, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            if (PlaceState* state = State(hdr))
                OnMove(handle, state, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_UP:
            if (PlaceState* state = State(hdr))
                OnUp(handle, state);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
