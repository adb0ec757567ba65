// The window placement editor: a popup frame over one game window (its
// client, the sibling of a given child code) that the framework's
// non-client handling moves by its body and resizes by eight handles; the
// editor makes the client follow, nudges it with the arrow keys and stores
// every change in the client's window preference record (see UiCtl.h).
//
// Invariants: while the client has no size the editor waits and re-syncs on
// every tick; a tick while not waiting is a programming error. The record
// read at creation is what a double action on the body restores.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Pref/Pref.h"

#include <cmath>

namespace {

// Each handle is an 8 by 8 box centred on its corner or edge point, so part of it lies outside the
// editor's rect. PlaceHandleBox uses this value for both drawing and hit testing, which keeps the
// two in step.
constexpr float PLACE_HANDLE_HALF = 4;
constexpr uint32_t PLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr uint32_t PLACE_COLOR_HOVER = 0xFFFFFFFF;
constexpr uint32_t PLACE_COLOR = 0xFFC8C8C8;
constexpr uint32_t PLACE_PATTERN_SOLID = 0xFFFFFFFF;
constexpr uint32_t PLACE_PATTERN_DASHED = 0x0F0F0F0F;
// Compared with dw * dw + dh * dh in PlaceDraw. A difference of 8 in one direction gives 64 and is
// let pass; 6 in both gives 72 and brings up the dashed outline.
constexpr float PLACE_SIZE_SLACK_SQUARED = 64;
constexpr uint32_t PLACE_TITLE_PLACEMENT = 64;
constexpr uint32_t PLACE_TITLE_COLOR = 0xFFFFFF00;
constexpr uint32_t PLACE_TITLE_LAYER = 3;
constexpr uint32_t PLACE_CLIENT_NO_CENTRE = 0x800;
constexpr uint32_t PLACE_ACTION_DOUBLE = 0x1;

// One per editor frame: allocated on FRAME_MSG_CREATE, reached through the frame's param, deleted
// on FRAME_MSG_DESTROY.
struct PlaceState {
    // Goes with the tick registration: PlaceStartWaiting sets it and registers, PlaceSync clears
    // it and unregisters. Change the two together, or the tick's assertion fires.
    bool waitingForClientPosition = false;
    bool saving = false;  // the record change is the editor's own
    // Nudges not laid out yet: the placement reads back the last pass.
    bool nudgePending = false;
    // The offset of the last nudge, meaningful while nudgePending is set.
    float nudged[2] = {0, 0};
    uint32_t clientCode = 0;
    // The element last clicked. PlaceFollow needs it to know which edges of the client stay put
    // while the editor is dragged.
    uint32_t activeHandle = UI_CTL_PLACE_HANDLE_NONE;
    FrameId frameId = 0;
    uint32_t prefId = 0;
    // Stays value-initialised when the preferences were not ready at creation.
    PrefWindow saved{};
};

PlaceState* PlaceStateOf(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<PlaceState*>(*hdr->param) : nullptr;
}

// The client is looked up by its code on each use and no id is kept, so a client that is destroyed
// or created again is noticed. Returns 0 without a parent, and callers must check for it.
FrameId PlaceClientOf(const PlaceState& state) {
    const FrameId parent = FrameGetParent(state.frameId);
    return parent ? FrameGetChild(parent, state.clientCode) : 0;
}

void PlaceStartWaiting(PlaceState* state) {
    if (state->waitingForClientPosition)
        return;
    state->waitingForClientPosition = true;
    FrameRegisterMsg(state->frameId, FRAME_MSG_TICK);
}

// Copies the client's placement to the editor. Without a client or a size it starts the wait and
// leaves the editor's rect alone; FRAME_MSG_TICK then calls it again until it succeeds.
void PlaceSync(PlaceState* state) {
    const FrameId client = PlaceClientOf(*state);
    float offset[2] = {0, 0};
    float size[2] = {0, 0};
    float extent[2] = {0, 0};
    if (client)
        FrameGetPlacement(client, offset, size, extent, nullptr);
    // One positive dimension is enough to go on: 0 by 20 counts as placed, 0 by 0 does not.
    if (!client || (size[0] <= 0 && size[1] <= 0)) {
        PlaceStartWaiting(state);
        return;
    }
    const bool noCentre = FrameTestStyles(client, PLACE_CLIENT_NO_CENTRE) != 0;
    FrameSetRectAnchored(state->frameId, offset, size,
                         UiCtlCalcAnchorFlags(offset, size, extent, noCentre));
    // The wait ends after the editor has its rect. The test keeps the unregistering paired with
    // the registering, since this also runs at creation and after drags, when no tick may be
    // registered.
    if (state->waitingForClientPosition) {
        state->waitingForClientPosition = false;
        FrameUnregisterMsg(state->frameId, FRAME_MSG_TICK);
    }
}

// Stores where the client really is, not where the editor is, so it must run after the client was
// given its new rect. Does nothing without a client or before the preferences are ready.
void PlaceSaveClient(PlaceState* state) {
    const FrameId client = PlaceClientOf(*state);
    if (!client || !PrefIsInitialized())
        return;
    FramePosition position;
    FrameGetPosition(client, &position);
    const PrefFramePosition framePosition = {position.flags,
                                             {position.x0, position.y0, position.x1, position.y1}};
    PrefWindow window;
    PrefWindowFromPosition(state->prefId, framePosition, &window);
    // The editor placed the window itself: its own notice needs no re-sync,
    // which would read the placement of the last layout pass.
    state->saving = true;
    // The saving flag covers just a notice that arrives inside this call; PREF_MSG_WINDOW in
    // UiCtlPlaceProc tests it.
    PrefSetWindow(state->prefId, window);
    state->saving = false;
}

// Places the client for a dragged rect {x, y, w, h} of the editor: the
// client's own size for that room, with the edges that the handle moves
// following the dragged rect's.
void PlaceFollow(const PlaceState& state, const float dragged[4], const float extent[2]) {
    const FrameId client = PlaceClientOf(state);
    if (!client)
        return;
    float size[2] = {0, 0};
    // The client may take another size than the dragged one, so the offset has to be worked out
    // afterwards from the size it settles on.
    UiCtlPlaceClientRect(client, state.activeHandle, dragged, size);
    float offset[2];
    UiCtlPlaceDraggedOffset(state.activeHandle, dragged, size, offset);
    const bool noCentre = FrameTestStyles(client, PLACE_CLIENT_NO_CENTRE) != 0;
    FrameSetRectAnchored(client, offset, size,
                         UiCtlCalcAnchorFlags(offset, size, extent, noCentre));
}

// Moves client and editor by the same step and stores the result at once. Several key presses can
// come before the next layout pass, so each builds on the last nudged offset: from 10, two steps
// of 1 give 11 and then 12, where the placement read back would give 11 twice.
void PlaceNudge(PlaceState* state, float dx, float dy) {
    const FrameId client = PlaceClientOf(*state);
    if (!client)
        return;
    float offset[2];
    float size[2];
    float extent[2];
    FrameGetPlacement(client, offset, size, extent, nullptr);
    if (state->nudgePending) {
        offset[0] = state->nudged[0];
        offset[1] = state->nudged[1];
    }
    offset[0] += dx;
    offset[1] += dy;
    // Set before the rects change, because FRAME_MSG_PLACED clears it and could otherwise be
    // overridden if it came during those calls.
    state->nudgePending = true;
    state->nudged[0] = offset[0];
    state->nudged[1] = offset[1];
    const bool noCentre = FrameTestStyles(client, PLACE_CLIENT_NO_CENTRE) != 0;
    // The anchors are chosen afresh for the new offset, so a nudge past the halfway point can
    // switch the window to another edge.
    const uint32_t flags = UiCtlCalcAnchorFlags(offset, size, extent, noCentre);
    FrameSetRectAnchored(client, offset, size, flags);
    FrameSetRectAnchored(state->frameId, offset, size, flags);
    PlaceSaveClient(state);
}

// Rects are {x0, y0, x1, y1} with y growing upward, so the top is r[3]. For r = {0, 0, 100, 40}
// the top handle is centred at (50, 40) and its box is {46, 36, 54, 44}.
void PlaceHandleBox(uint32_t handle, const float r[4], float box[4]) {
    const float cx = (r[0] + r[2]) / 2;
    const float cy = (r[1] + r[3]) / 2;
    float x = 0;
    float y = 0;
    switch (handle) {
        case UI_CTL_PLACE_HANDLE_TOP_LEFT:
            x = r[0], y = r[3];
            break;
        case UI_CTL_PLACE_HANDLE_TOP_RIGHT:
            x = r[2], y = r[3];
            break;
        case UI_CTL_PLACE_HANDLE_BOTTOM_RIGHT:
            x = r[2], y = r[1];
            break;
        case UI_CTL_PLACE_HANDLE_BOTTOM_LEFT:
            x = r[0], y = r[1];
            break;
        case UI_CTL_PLACE_HANDLE_TOP:
            x = cx, y = r[3];
            break;
        case UI_CTL_PLACE_HANDLE_RIGHT:
            x = r[2], y = cy;
            break;
        case UI_CTL_PLACE_HANDLE_BOTTOM:
            x = cx, y = r[1];
            break;
        // The left handle, and also what any other value gets.
        default:
            x = r[0], y = cy;
            break;
    }
    box[0] = x - PLACE_HANDLE_HALF;
    box[1] = y - PLACE_HANDLE_HALF;
    box[2] = x + PLACE_HANDLE_HALF;
    box[3] = y + PLACE_HANDLE_HALF;
}

// Layer 0 holds the outlines and handles, layer 3 the title. Focus and drag changes clear just
// layer 0, so the title is not rebuilt with them. Focus takes precedence over hover for the
// colour.
void PlaceDraw(const PlaceState& state, const FrameMsgDraw& draw, bool hover) {
    const FrameId client = PlaceClientOf(state);
    const bool focused = FrameGetKeyFocus() == state.frameId;
    const float* r = draw.frame;
    if ((draw.invalidLayers & 0x1) && client) {
        const uint32_t color = focused ? PLACE_COLOR_FOCUS
                               : hover ? PLACE_COLOR_HOVER
                                       : PLACE_COLOR;
        float frame[4];
        float inner[4];
        float clip[4];
        FrameGetRects(client, frame, inner, clip);
        float low[2] = {frame[0], frame[1]};
        float high[2] = {frame[2], frame[3]};
        const FrameId parent = FrameGetParent(state.frameId);
        // The outline is added to the editor's own frame, so the client's corners are first mapped
        // there from the parent.
        FrameMapPoint(parent, low, state.frameId);
        FrameMapPoint(parent, high, state.frameId);
        const float mapped[4] = {low[0], low[1], high[0], high[1]};
        FrameContentAddOutline(state.frameId, mapped, color, PLACE_PATTERN_SOLID, 0, nullptr);
        // The solid outline shows the client and the dashed one the editor's rect. The second
        // appears when the client did not take the dragged size, beyond the slack.
        const float dw = (high[0] - low[0]) - (r[2] - r[0]);
        const float dh = (high[1] - low[1]) - (r[3] - r[1]);
        if (dw * dw + dh * dh > PLACE_SIZE_SLACK_SQUARED)
            FrameContentAddOutline(state.frameId, r, color, PLACE_PATTERN_DASHED, 0, nullptr);
        // The loop relies on the eight handle codes being consecutive, from top left to left;
        // UiCtlPlaceHitTest does too.
        if (focused)
            for (uint32_t handle = UI_CTL_PLACE_HANDLE_TOP_LEFT; handle <= UI_CTL_PLACE_HANDLE_LEFT;
                 ++handle) {
                float box[4];
                PlaceHandleBox(handle, r, box);
                FrameContentAddOutline(state.frameId, box, color, PLACE_PATTERN_SOLID, 0, nullptr);
            }
    }
    const char16_t* title = client ? FrameGetTitle(client) : nullptr;
    if ((draw.invalidLayers & (1u << PLACE_TITLE_LAYER)) && title && title[0]) {
        // The text rect is the editor's, moved one unit right and one down.
        const float rect[4] = {r[0] + 1, r[1] - 1, r[2] + 1, r[3] - 1};
        uint32_t length = 0;
        while (title[length])
            ++length;
        FrameContentAddText(state.frameId, title, length, rect, PLACE_TITLE_PLACEMENT, 0, 0,
                            PLACE_TITLE_COLOR, nullptr, nullptr, PLACE_TITLE_LAYER);
    }
}

// Takes the focus on a click, remembers the clicked element for the drag that may follow, and
// restores the saved record on a double action on the body.
void PlaceOnNonclientState(PlaceState* state, const FrameMsgNonclientState& change) {
    if (!PlaceClientOf(*state))
        return;
    const uint32_t hit = change.clickElement;
    if (hit)
        FrameSetKeyFocus(state->frameId);
    if ((change.eventFlags & PLACE_ACTION_DOUBLE) && hit == UI_CTL_PLACE_HANDLE_MOVE &&
        PrefIsInitialized()) {
        // Back to the placement of the editor's opening, shown or hidden as now.
        const bool visible = PrefGetWindowVisible(state->prefId);
        // The saving flag is not set here, so the notice of this change makes the editor wait and
        // then take over the client's restored placement.
        PrefSetWindow(state->prefId, state->saved);
        PrefSetWindowVisible(state->prefId, visible);
    }
    state->activeHandle = hit;
    FrameContentClearLayers(state->frameId, 0x1);
}

}  // namespace

// Picks for each axis the closest of near edge, far edge and centre; no flag on an axis means
// centred. With extent 800 and size 100, offset 690 has gaps 690, 10 and 340 and gets the right
// edge; offset 345 has 345, 355 and 5 and gets no flag, or the left edge with noCentre.
uint32_t UiCtlCalcAnchorFlags(const float offset[2], const float size[2], const float extent[2],
                              bool noCentre) {
    static constexpr uint32_t NEAR_FLAG[2] = {FRAME_POS_LEFT, FRAME_POS_BOTTOM};
    static constexpr uint32_t FAR_FLAG[2] = {FRAME_POS_RIGHT, FRAME_POS_TOP};
    uint32_t anchor = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const float nearGap = std::fabs(offset[axis]);
        const float farGap = std::fabs(offset[axis] + size[axis] - extent[axis]);
        const float centreGap = std::fabs(offset[axis] + size[axis] / 2 - extent[axis] / 2);
        // The strict comparison lets an edge win a tie: a window that fills the extent has three
        // gaps of 0 and is anchored to the near edge.
        if (!noCentre && centreGap < (nearGap < farGap ? nearGap : farGap))
            continue;
        anchor |= nearGap > farGap ? FAR_FLAG[axis] : NEAR_FLAG[axis];
    }
    return anchor;
}

// Handles are tested before the body because their boxes overlap it. With rect {0, 0, 100, 40} the
// point (-3, 20) still hits the left handle, although it lies outside the rect, and (50, 20) hits
// the body. On a tiny rect with overlapping boxes the lowest handle code wins.
uint32_t UiCtlPlaceHitTest(const float rect[4], const float point[2]) {
    for (uint32_t handle = UI_CTL_PLACE_HANDLE_TOP_LEFT; handle <= UI_CTL_PLACE_HANDLE_LEFT;
         ++handle) {
        float box[4];
        PlaceHandleBox(handle, rect, box);
        if (point[0] >= box[0] && point[0] < box[2] && point[1] >= box[1] && point[1] < box[3])
            return handle;
    }
    if (point[0] >= rect[0] && point[0] < rect[2] && point[1] >= rect[1] && point[1] < rect[3])
        return UI_CTL_PLACE_HANDLE_MOVE;
    return UI_CTL_PLACE_HANDLE_NONE;
}

// Asks the client what size it wants in the dragged room. A dimension it reports as 0 takes the
// dragged one.
void UiCtlPlaceClientRect(FrameId client, uint32_t /*handle*/, const float dragged[4],
                          float size[2]) {
    const float available[2] = {dragged[2], dragged[3]};
    FrameCalcSize(client, available, size);
    size[0] = size[0] != 0 ? size[0] : dragged[2];
    size[1] = size[1] != 0 ? size[1] : dragged[3];
}

// Lines the client up with the dragged rect at the edge opposite the handle, so that edge stays
// still when the sizes differ. With the left handle, dragged {100, 50, 200, 80} and size {180,
// 80}, x becomes 100 + 200 - 180 = 120 and the right edge stays at 300.
void UiCtlPlaceDraggedOffset(uint32_t handle, const float dragged[4], const float size[2],
                             float offset[2]) {
    const bool leftSide = handle == UI_CTL_PLACE_HANDLE_TOP_LEFT ||
                          handle == UI_CTL_PLACE_HANDLE_BOTTOM_LEFT ||
                          handle == UI_CTL_PLACE_HANDLE_LEFT;
    const bool topSide = handle == UI_CTL_PLACE_HANDLE_TOP_LEFT ||
                         handle == UI_CTL_PLACE_HANDLE_TOP_RIGHT ||
                         handle == UI_CTL_PLACE_HANDLE_TOP;
    // Frame y grows upward: the top handles keep the lower edge (y0) where
    // it was dragged to; the others keep the upper edge (y1).
    offset[0] = leftSide ? dragged[0] + dragged[2] - size[0] : dragged[0];
    offset[1] = topSide ? dragged[1] : dragged[1] + dragged[3] - size[1];
}

// Runs in two steps: the first switch handles the messages that work without a state, the second
// those that need one.
uint32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    PlaceState* state = PlaceStateOf(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_POPUP;
            return 0;
        case FRAME_MSG_CREATE: {
            // p1 points to a value that is itself the pointer to the parameters; either may be
            // null, and code and record id then stay 0.
            const auto* param = reinterpret_cast<const UiCtlPlaceParam*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            state = new PlaceState;
            state->frameId = hdr->frameId;
            if (param) {
                state->clientCode = param->childCode;
                state->prefId = param->prefId;
            }
            if (PrefIsInitialized())
                PrefGetWindow(state->prefId, &state->saved);
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            // Needs frameId and clientCode, and comes after the state is stored in param so that a
            // message raised by the sync would find it.
            PlaceSync(state);
            for (const uint32_t msg :
                 {UI_CTL_PLACE_MSG_CLOSED, UI_CTL_PLACE_MSG_SHOW, uint32_t(PREF_MSG_WINDOW)})
                FrameRegisterMsg(hdr->frameId, msg);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The local pointer is stale from here on. The second switch has no destroy case and
            // passes the message to FrameDefProc; one added there must not use state.
            delete state;
            *hdr->param = 0;
            break;
        default:
            break;
    }
    if (!state)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            uint32_t click = 0;
            uint32_t track = 0;
            FrameNonclientGetElements(hdr->frameId, &click, &track);
            PlaceDraw(*state, *reinterpret_cast<const FrameMsgDraw*>(p1), track != 0);
            return 0;
        }
        case FRAME_MSG_HIT_TEST: {
            const auto* hit = reinterpret_cast<const FrameMsgHitTest*>(p1);
            const float rect[4] = {0, 0, hit->width, hit->height};
            const float point[2] = {hit->x, hit->y};
            const uint32_t code = UiCtlPlaceHitTest(rect, point);
            // Outside the body and handles the result is left as the sender set it.
            if (code != UI_CTL_PLACE_HANDLE_NONE && hit->result)
                *hit->result = code;
            return 0;
        }
        case FRAME_MSG_KEY_DOWN: {
            // A nudge is one pixel. Frame y grows upward, so the down key takes a negative step.
            const float p = FrameGetPixelSize();
            switch (reinterpret_cast<const FrameMsgKey*>(p1)->key) {
                case UI_CTL_PLACE_KEY_DOWN:
                    PlaceNudge(state, 0, -p);
                    return 0;
                case UI_CTL_PLACE_KEY_LEFT:
                    PlaceNudge(state, -p, 0);
                    return 0;
                case UI_CTL_PLACE_KEY_RIGHT:
                    PlaceNudge(state, p, 0);
                    return 0;
                case UI_CTL_PLACE_KEY_UP:
                    PlaceNudge(state, 0, p);
                    return 0;
                default:
                    break;
            }
            break;
        }
        // Colour and handles depend on the focus, so the outlines are redrawn.
        case FRAME_MSG_KEY_FOCUS:
            FrameContentClearLayers(hdr->frameId, 0x1);
            break;
        case FRAME_MSG_NONCLIENT_STATE:
            PlaceOnNonclientState(state, *reinterpret_cast<const FrameMsgNonclientState*>(p1));
            break;
        case FRAME_MSG_PLACED: {
            // The layout has caught up, so the next nudge can read the real placement again. This
            // comes before the wait test so that the flag is dropped in either case.
            state->nudgePending = false;
            // While waiting, the editor's rect does not come from the client and must not be
            // forced on it.
            if (state->waitingForClientPosition)
                break;
            const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
            const float dragged[4] = {placed->x, placed->y, placed->width, placed->height};
            const float extent[2] = {placed->parentClientWidth, placed->parentClientHeight};
            PlaceFollow(*state, dragged, extent);
            FrameContentClearLayers(hdr->frameId, 0x1);
            break;
        }
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            // During a drag the client only follows. At the end the editor snaps to the size the
            // client really took, and the result is stored once.
            PlaceSync(state);
            PlaceSaveClient(state);
            break;
        case FRAME_MSG_TICK:
            ASSERT_TEXT(state->waitingForClientPosition, "m_waitingForClientPosition");
            PlaceSync(state);
            return 0;
        case UI_CTL_PLACE_MSG_CLOSED:
            FrameDestroy(hdr->frameId);
            return 0;
        case UI_CTL_PLACE_MSG_SHOW:
            FrameShow(hdr->frameId, p1 != 0);
            return 0;
        case PREF_MSG_WINDOW: {
            const auto* changed = reinterpret_cast<const PrefMsgWindow*>(p1);
            // A change from elsewhere is picked up on the next tick and not here, when the
            // client's placement may still be the old one.
            if (changed && changed->pref == state->prefId && !state->waitingForClientPosition &&
                !state->saving)
                PlaceStartWaiting(state);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
