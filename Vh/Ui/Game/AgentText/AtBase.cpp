// Agent texts: anchor, box and the overlap pass (see AtBase.h).
#include "Vh/Ui/Game/AgentText/AtBase.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Gm.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float AT_BASE_MARGIN = 3.0f;
constexpr float AT_BASE_LINE_SLACK = 10.0f;
constexpr float AT_BASE_HEAD_GAP = 12.0f;
constexpr float AT_BASE_ABOVE_GAP = 28.0f;
constexpr float AT_BASE_ABOVE_TALL_GAP = 50.0f;
constexpr float AT_BASE_FEET_RAISE = 2.0f;
constexpr uint32_t AT_BASE_SOURCE_CLICK = 2;
constexpr uint32_t AT_BASE_SOURCE_DOUBLE = 3;

// Created by AtInitialize and closed by AtShutdown; the second one is drawn for texts with the
// dark flag. A non-null first entry is what AtIsInitialized reports.
HGrMaterial s_atBackground[2] = {};
uint32_t s_atRefCount = 0;

// The comparisons are strict, so boxes that only share an edge do not overlap. The overlap pass
// depends on this, since it places one box's bottom exactly on another's top.
bool AtBoxesOverlap(const float a[4], const float b[4]) {
    return std::max(a[0], b[0]) < std::min(a[2], b[2]) &&
           std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

float AtCentreY(const CAtListed* text) {
    return text->m_box[1] + (text->m_box[3] - text->m_box[1]) * 0.5f;
}

}  // namespace

CAtBase::CAtBase(FrameId frameId, uint32_t agent) : m_agent(agent), m_frameId(frameId) {}

// Projects a point at the agent to the parent's client coordinates. False means the text was
// hidden and m_anchor still holds its old value, so callers must stop there.
bool CAtBase::UpdateAnchor() {
    if (!AvValidate(m_agent)) {
        Hide();
        return false;
    }
    AvVec3 position{};
    AvAgentGetPosition(m_agent, &position);
    const float height = AvAgentGetHeight(m_agent);
    // The third coordinate grows downward.
    float lift = -AT_BASE_FEET_RAISE;
    // The first matching flag wins, head before above before chest. For a height of 80, head lifts
    // by 92 and chest by 0.75 * 80 + 12 = 72. Without a flag the lift is -2, which puts the point
    // 2 units below the position.
    if (m_flags & AT_FLAG_ANCHOR_HEAD)
        lift = height + AT_BASE_HEAD_GAP;
    else if ((m_flags & AT_FLAG_ANCHOR_ABOVE) && AvCharIsTall(m_agent))
        lift = height + AT_BASE_ABOVE_TALL_GAP;
    else if (m_flags & AT_FLAG_ANCHOR_ABOVE)
        lift = height + AT_BASE_ABOVE_GAP;
    else if (m_flags & AT_FLAG_ANCHOR_CHEST)
        lift = 0.75f * height + AT_BASE_HEAD_GAP;
    Coord3f point{position.x, position.y, position.z - lift};
    // The view transform must come first, as the projection works on its result.
    GrTransformInversePoints(GR_TRANSFORM_VIEW, false, 1, &point);
    GrTransformInversePoints(GR_TRANSFORM_PROJECTION, false, 1, &point);
    // The camera's projection puts screen y downward; the view's client
    // grows upward, so y turns over here and everything below is in the
    // client's orientation.
    point.y = -point.y;
    // The divisor of the perspective division; only a positive value lies in front of the camera.
    const float d = point.z;
    float n[2] = {0.0f, 0.0f};
    bool onScreen = false;
    if (d > 0) {
        n[0] = point.x / d;
        n[1] = point.y / d;
        onScreen = n[0] >= -1.0f && n[0] <= 1.0f && n[1] >= -1.0f && n[1] <= 1.0f;
    }
    if (!onScreen) {
        // Texts without the edge flag vanish off screen; edge texts go on and are held at the
        // border.
        if (!(m_flags & AT_FLAG_EDGE)) {
            Hide();
            return false;
        }
        // Guards the division for a point exactly level with the camera.
        const float w = d == 0 ? 1.0f : d;
        n[0] = point.x / w;
        n[1] = point.y / w;
        // Dividing by a negative depth mirrors x, so it is turned back, and y is pinned to the
        // bottom edge. With x = 4 and d = -2, n[0] goes from -2 to 2 and is then clamped to 1, the
        // right edge.
        if (d < 0) {
            n[0] = -n[0];
            n[1] = -1.0f;
        }
        n[0] = std::clamp(n[0], -1.0f, 1.0f);
        n[1] = std::clamp(n[1], -1.0f, 1.0f);
    }
    // Hide and this test keep FrameShow to real changes, though the anchor is computed at every
    // update.
    if (m_flags & AT_FLAG_HIDDEN)
        Show();
    m_anchor[0] = n[0];
    m_anchor[1] = n[1];
    FrameNormalizedToClient(FrameGetParent(m_frameId), m_anchor);
    return true;
}

// Centres the box on anchor plus offset, then slides it back on screen without changing its size.
// The frame position starts as the box's lower left corner.
void CAtBase::PlaceBox(const float size[2]) {
    const float cx = m_anchor[0] + m_offset[0];
    const float cy = m_anchor[1] + m_offset[1];
    m_box[0] = cx - size[0] * 0.5f;
    m_box[1] = cy - size[1] * 0.5f;
    m_box[2] = cx + size[0] * 0.5f;
    m_box[3] = cy + size[1] * 0.5f;
    float screen[2] = {};
    GmViewGetSize(screen);
    // The box keeps one unit from either edge. With an extent of 800, a box from 780 to 830 shifts
    // by -31 to 749 to 799. The far edge is tested first, so it decides for a box wider than the
    // screen.
    const auto clamp = [&](uint32_t lo, uint32_t hi, float extent) {
        float shift = 0;
        if (m_box[hi] > extent - 1.0f)
            shift = extent - 1.0f - m_box[hi];
        else if (m_box[lo] < 1.0f)
            shift = 1.0f - m_box[lo];
        m_box[lo] += shift;
        m_box[hi] += shift;
    };
    clamp(0, 2, screen[0]);
    // Other texts may run off the top or bottom; only x is corrected for them.
    if (m_flags & AT_FLAG_EDGE)
        clamp(1, 3, screen[1]);
    m_position[0] = m_box[0];
    m_position[1] = m_box[1];
}

// The box covers just the first line when there is a first child, so the overlap pass keeps those
// lines apart and ignores what hangs below them.
bool CAtBase::Layout() {
    if (!UpdateAnchor())
        return false;
    const FrameId first = FrameGetChild(m_frameId, AT_CHILD_FIRST);
    const float none[2] = {0.0f, 0.0f};
    float size[2] = {};
    FrameCalcSizeKept(first ? first : m_frameId, none, size);
    const float firstSize[2] = {size[0], size[1]};
    size[0] += AT_BASE_MARGIN;
    size[1] += AT_BASE_MARGIN;
    PlaceBox(size);
    if (first) {
        // What lies beyond the first line extends from the box downward.
        float whole[2] = {};
        FrameCalcSizeKept(m_frameId, firstSize, whole);
        m_position[1] -= (whole[1] + AT_BASE_MARGIN) - (firstSize[1] + AT_BASE_MARGIN);
    }
    return true;
}

// Reuses the anchor of the last successful UpdateAnchor and resets the frame position to the new
// box's corner.
void CAtBase::SetSize(const float size[2]) {
    PlaceBox(size);
}

void CAtBase::Hide() {
    if (m_flags & AT_FLAG_HIDDEN)
        return;
    m_flags |= AT_FLAG_HIDDEN;
    FrameShow(m_frameId, false);
}

void CAtBase::Show() {
    m_flags &= ~AT_FLAG_HIDDEN;
    FrameShow(m_frameId, true);
}

void CAtBase::MoveFrame() {
    // A label that stays where it is costs the layout pass nothing.
    if (m_hasMoved && m_moved[0] == m_position[0] && m_moved[1] == m_position[1])
        return;
    // The m_hasMoved flag forces the first move, when m_moved holds no earlier position to compare
    // with. OnMoved therefore runs only after an actual FrameMove.
    m_moved[0] = m_position[0];
    m_moved[1] = m_position[1];
    m_hasMoved = true;
    FrameMove(m_frameId, m_position);
    OnMoved();
}

const TList<CAtListed>& AtSortedList(const AtRegistry& registry) {
    return registry.lists[registry.current];
}

// Null once the frame was detached, so callers must test the result.
CAtBase* AtGetObject(const FrameMsgHdr* hdr) {
    return reinterpret_cast<CAtBase*>(*hdr->param);
}

AtRegistry::AtRegistry() {
    table.SetLinkOffset(ListMemberOffset(&CAtListed::m_hashLink));
    for (TList<CAtListed>& list : lists)
        list.SetLinkOffset(ListMemberOffset(&CAtListed::m_sortLink));
}

// Lays out each text, sorts the visible ones by box centre from the bottom up, then lifts
// overlapping ones. The two lists take turns: every text in the table either moves to the new list
// or is unlinked, which leaves the old one empty for the next call.
void AtUpdateRegistry(AtRegistry& registry) {
    registry.current ^= 1;
    TList<CAtListed>& list = registry.lists[registry.current];
    // A text has a single sort link and can be in one list at a time, so anything still here was
    // missed by the previous pass.
    ASSERT_TEXT(!list.Head(), "!s_sortedList->Head()");
    unsigned shown = 0;
    for (CAtListed* text : registry.table) {
        if (!text->Layout()) {
            // A hidden text may still be linked in the previous pass's list and must leave it, or
            // the assertion above would fail next time.
            text->m_sortLink.Unlink();
            continue;
        }
        // Before the first with a greater centre: the list is sorted, so
        // the place is found from the tail (labels come mostly in order).
        text->m_centre = AtCentreY(text);
        CAtListed* after = list.Tail();
        while (after && after->m_centre > text->m_centre)
            after = list.Prev(after);
        if (after)
            list.Link(text, LIST_LINK_AFTER, after);
        else
            list.LinkHead(text);
        // Equals the length of the list, and so sizes the box array exactly.
        ++shown;
    }
    // The boxes side by side in list order, for the pass.
    TArray<AtBox>& boxes = registry.boxes;
    boxes.SetCount(shown);
    unsigned at = 0;
    for (CAtListed* text : list)
        std::memcpy(boxes[at++].v, text->m_box, sizeof(AtBox));
    // The lowest box stays put. Each later box moves only itself, so the boxes before it are
    // already final.
    for (unsigned x = 1; x < shown; ++x) {
        float* box = boxes[x].v;
        // Each move lifts the box onto an earlier one's top, so a box moves
        // at most once per earlier box; the cap only guards float rounding.
        unsigned moves = 0;
        for (unsigned y = x; y-- > 0;) {
            const float* other = boxes[y].v;
            if (AtBoxesOverlap(box, other) && moves++ < 2 * x) {
                // If the other box's top is at 30 and this one spans 25 to 45, the shift is 5 and
                // it becomes 30 to 50, just touching.
                const float shift = other[3] - box[1];
                box[1] += shift;
                box[3] += shift;
                // The lift may bring the box into one already passed, so the search restarts; the
                // loop's decrement makes the next index x - 1.
                y = x;  // from the nearest again
            }
        }
    }
    at = 0;
    for (CAtListed* text : list) {
        // Taken before the copy below overwrites the old box. Adding the difference to the
        // position keeps the drop that Layout applied for further lines.
        const float shift = boxes[at].v[1] - text->m_box[1];
        std::memcpy(text->m_box, boxes[at++].v, sizeof(AtBox));
        text->m_position[1] += shift;
        text->MoveFrame();
    }
}

void AtInitialize() {
    ASSERT_TEXT(!s_atBackground[0], "!s_backgroundMaterial[0]");
    ASSERT_TEXT(!s_atBackground[1], "!s_backgroundMaterial[1]");
    ASSERT_TEXT(!s_atRefCount, "!s_refCount");
    for (uint32_t i = 0; i < 2; ++i)
        s_atBackground[i] = GrMaterialCreateSolid(AT_BACKGROUND_ARGB[i], AT_MATERIAL_FLAGS, 0);
    AtAvoidSetUp();
    AtEdgeSetUp();
    AtPartySetUp();
}

bool AtIsInitialized() {
    return s_atBackground[0] != nullptr;
}

// Each registry is resolved on its own, so a text in one never pushes a text in the other.
void AtUpdate() {
    AtUpdateRegistry(AtAvoidRegistry());
    AtUpdateRegistry(AtEdgeRegistry());
}

void AtShutdown() {
    ASSERT_TEXT(s_atBackground[0], "s_backgroundMaterial[0]");
    ASSERT_TEXT(s_atBackground[1], "s_backgroundMaterial[1]");
    // Clearing each handle lets AtInitialize pass its assertions when it is called again.
    for (HGrMaterial& material : s_atBackground) {
        HandleClose(HandleFrom(material));
        material = nullptr;
    }
    AtPartyShutdown();
    // A frame that outlives its object forgets it first: its procedure then
    // finds none and leaves every message to the default.
    for (AtRegistry* registry : {&AtAvoidRegistry(), &AtEdgeRegistry()}) {
        // Takes the head each time because deletion removes the object from the table, as
        // ~CAtAvoid does; an iterator would be left on a deleted object.
        while (CAtListed* text = registry->table.Head()) {
            if (FrameIsValid(text->m_frameId))
                FrameSendMsg(text->m_frameId, AT_MSG_DETACH, 0, 0);
            delete text;
        }
    }
}

uint32_t AtBaseProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    CAtBase* text = AtGetObject(hdr);
    // Handled before the null test, so detaching answers 1 even when no object is attached.
    if (hdr->msgId == AT_MSG_DETACH) {
        *hdr->param = 0;
        return 1;
    }
    if (!text)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The quad is added only when the lowest layer is being redrawn.
            if ((text->m_flags & AT_FLAG_BACKGROUND) && (draw->invalidLayers & 1) &&
                s_atBackground[0]) {
                const float rect[4] = {0.0f, 0.0f, draw->clientWidth, draw->clientHeight};
                const float texPos[2] = {0.0f, 0.0f};
                const float texDims[2] = {1.0f, 1.0f};
                FrameContentAddMaterialQuad(hdr->frameId, rect,
                                            s_atBackground[(text->m_flags & AT_FLAG_DARK) ? 1 : 0],
                                            texPos, texDims, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_HIT_TEST_CLIENT: {
            const auto* hit = reinterpret_cast<const FrameMsgHitTest*>(p1);
            uint32_t result = 0;
            if (text->m_flags & AT_FLAG_SELECTABLE) {
                result = 1;
                const FrameId second = FrameGetChild(hdr->frameId, AT_CHILD_SECOND);
                const FrameId first = FrameGetChild(hdr->frameId, AT_CHILD_FIRST);
                if (second && first && FrameIsShown(second)) {
                    // Only the first line and a little around it count.
                    float size[2] = {};
                    FrameGetPlacement(first, nullptr, size, nullptr, nullptr);
                    // y grows upward and the first line is at the top. In a frame 60 high with a
                    // first line of 100 x 12, the pointer hits when y is above 60 - 22 = 38 and x
                    // is below 110.
                    if (hit->y <= hit->height - (size[1] + AT_BASE_LINE_SLACK) ||
                        hit->x >= size[0] + AT_BASE_LINE_SLACK)
                        result = 0;
                }
            }
            if (hit->result)
                *hit->result = result;
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // The agent can disappear between layout and click, so it is validated again here.
            // Only button 0 inside the frame selects; the broadcast carries 3 for a double click
            // and 2 for a single one.
            if ((text->m_flags & AT_FLAG_SELECTABLE) && AvValidate(text->m_agent) && mouse &&
                mouse->inside && mouse->button == 0) {
                const uint32_t source = (mouse->flags & FRAME_MOUSE_DOUBLE) ? AT_BASE_SOURCE_DOUBLE
                                                                            : AT_BASE_SOURCE_CLICK;
                FrameBroadcastWords(AT_UI_SELECT_AGENT - FRAME_MSG_GAME, {source, text->m_agent});
                return 1;
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // The hover goes to the agent view's own hover mark: game UI
            // message 0x8f already tells the mission client that the game
            // is being left, so a label must not broadcast it.
            if ((text->m_flags & AT_FLAG_SELECTABLE) && AvValidate(text->m_agent) &&
                IAgentView::AvIsInitialized()) {
                // A non-zero p1 means the pointer has arrived, zero that it has left.
                if (p1)
                    IAgentView::AvSetHover(text->m_agent);
                else
                    IAgentView::AvClearHover();
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
