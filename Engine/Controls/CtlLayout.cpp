// Layout nodes and the per-frame object base that runs them.
#include "Engine/Controls/CtlLayout.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"

#include <algorithm>

namespace Ui {

namespace {

// Measures and places a tree of rows, columns, spaces and child frames kept as one flat list, in
// which a null entry closes each container. CalcSize starts a run and lets MeasureNode add up
// sizes; Arrange walks the list through ArrangeNode, which asks MeasureNode for a container's size
// and then cuts members off a shrinking box. Results stay in the nodes under the run number, so
// Arrange can continue a CalcSize run while the offer and the frame change count are unchanged.
// The list must be complete, with an End for each Begin, before either is called.
constexpr float CTL_LAYOUT_NO_LIMIT = 100000.0f;
constexpr uint32_t CTL_LAYOUT_TAKE = CLayout::TAKE_WIDTH | CLayout::TAKE_HEIGHT;

// One pool serves the nodes of all layouts. Being a local static, it is built on first use, so a
// layout made during static initialization finds it ready.
CBlockAlloc& CtlLayoutNodePool() {
    static CBlockAlloc s_pool;
    return s_pool;
}

// Each axis needs a place, and opposite edges or an edge with a fill on the same axis exclude each
// other. CENTER is one bit shared by both axes, so it may stand beside an edge or a fill: LEFT |
// CENTER is left and vertically centred.
bool CtlLayoutFlagsValid(uint32_t flags) {
    const uint32_t h = flags & CLayout::HORIZONTAL_MASK, v = flags & CLayout::VERTICAL_MASK;
    if (!h || !v)
        return false;
    if ((flags & CLayout::LEFT) && (flags & CLayout::RIGHT))
        return false;
    if ((flags & CLayout::BOTTOM) && (flags & CLayout::TOP))
        return false;
    if ((flags & CLayout::FILL_H) && (flags & (CLayout::LEFT | CLayout::RIGHT)))
        return false;
    if ((flags & CLayout::FILL_V) && (flags & (CLayout::BOTTOM | CLayout::TOP)))
        return false;
    return true;
}

// The node's limits: dims (relative ones scaled by the available size),
// padding sums and the available size under a maximum.
struct CtlLayoutLimits {
    float dims[2];
    float pad[2];
    float inner[2];
};

// Relative dims are shares of the available size: 0.5 x 0.25 in 200 x 100 becomes 100 x 25. inner
// still includes the padding, which MeasureNode takes off later.
CtlLayoutLimits CtlLayoutLimitsOf(const CLayout::SizeNode* node, const float available[2]) {
    CtlLayoutLimits l;
    l.dims[0] = node->m_dims[0];
    l.dims[1] = node->m_dims[1];
    l.pad[0] = node->m_padding[0] + node->m_padding[2];
    l.pad[1] = node->m_padding[1] + node->m_padding[3];
    if (node->m_dimsFlags & CLayout::DIMS_FLAG_RELATIVE) {
        ASSERT_TEXT(l.dims[0] >= 0.0f && l.dims[1] >= 0.0f, "dims.x >= 0.0f && dims.y >= 0.0f");
        l.dims[0] *= available[0];
        l.dims[1] *= available[1];
    }
    l.inner[0] = available[0];
    l.inner[1] = available[1];
    if (node->m_dimsFlags & CLayout::DIMS_FLAG_MAX) {
        l.inner[0] = std::min(l.inner[0], l.dims[0]);
        l.inner[1] = std::min(l.inner[1], l.dims[1]);
    }
    return l;
}

// Rectangles and margins run left, bottom, right, top, with the top the larger y.
float CtlLayoutWidth(const float r[4]) {
    return r[2] - r[0];
}
float CtlLayoutHeight(const float r[4]) {
    return r[3] - r[1];
}

void CtlLayoutInset(float amount, uint32_t edge, float margins[4]) {
    if (amount != 0)
        FrameMarginsInset(amount, edge, margins);
}

// Whether a child that answered `answer` when offered `measured` gives the
// same answer when offered `asked`: the same offer, or less room that still
// holds the answer. A size answer only grows with room it needs (a text
// wraps the same way at any width its longest line fits), so less room that
// fits the answer changes nothing; flexbox engines keep a measured leaf on
// the same rule.
bool CtlLayoutSameAnswer(float asked, float measured, float answer) {
    // With 200 measured and an answer of 80, an offer of 120 is the same answer, but 60 is not. An
    // offer of 0 matches only a measured 0.
    return asked == measured || (asked > 0 && asked < measured && answer <= asked);
}

// Placing a child asks it for its size with the margins left (or an exact
// dimension) unless it fills both ways. When this run's measure already
// asked it with the same sizes, or with more room than the placement offers
// and the answer fits the placement's, the size the placement would pick
// from that answer is handed over as exact, and the child is not asked
// again.
void CtlLayoutReuseMeasure(const CLayout::SizeNode* node, bool measuredThisRun, uint32_t flags,
                           const float margins[4], FrameMarginsParams* params) {
    using P = FrameMarginsParams;
    const uint32_t mask = params->inputMask;
    // A child that is filled or exact on both axes has its size settled without being asked, so
    // there is nothing to save.
    const bool fillW = (flags & CLayout::FILL_H) != 0, fillH = (flags & CLayout::FILL_V) != 0;
    if (!measuredThisRun || !node->m_childMeasured ||
        ((fillW || (mask & P::INPUT_WIDTH_EXACT)) && (fillH || (mask & P::INPUT_HEIGHT_EXACT))))
        return;
    // The room the placement would offer on each axis. Both axes must match the stored measure,
    // since an answer's height may depend on the width offered.
    const float asked[2] = {
        mask & P::INPUT_WIDTH_EXACT ? params->width : margins[2] - margins[0],
        mask & P::INPUT_HEIGHT_EXACT ? params->height : margins[3] - margins[1]};
    for (unsigned i = 0; i < 2; ++i)
        if (!CtlLayoutSameAnswer(asked[i], node->m_childAvailable[i], node->m_childSize[i]))
            return;
    // Settles one axis in the order fill, exact, maximum, minimum, plain answer. With an answer of
    // 80, a maximum of 150 gives 80 and a minimum of 100 gives 100.
    const auto pick = [mask](bool fill, float margin, uint32_t exact, uint32_t most, uint32_t least,
                             float value, float answer) {
        if (fill)
            return margin;
        if (mask & exact)
            return value;
        if (mask & most)
            return std::min(value, answer);
        if (mask & least)
            return std::max(value, answer);
        return answer;
    };
    const float w = pick(fillW, margins[2] - margins[0], P::INPUT_WIDTH_EXACT, P::INPUT_WIDTH_MAX,
                         P::INPUT_WIDTH_MIN, params->width, node->m_childSize[0]);
    const float h = pick(fillH, margins[3] - margins[1], P::INPUT_HEIGHT_EXACT, P::INPUT_HEIGHT_MAX,
                         P::INPUT_HEIGHT_MIN, params->height, node->m_childSize[1]);
    // Replaces the limits as a whole; they have already been worked into w and h.
    params->inputMask = P::INPUT_WIDTH_EXACT | P::INPUT_HEIGHT_EXACT;
    params->width = w;
    params->height = h;
}

}  // namespace

void CLayout::SizeNode::SetDims(const float dims[2], uint32_t dimsType) {
    uint8_t bits = 0;
    m_dims[0] = dims[0];
    m_dims[1] = dims[1];
    switch (dimsType) {
        case DIMS_MAX:
            // A maximum of 0 means none, so it becomes a very large number and the later std::min
            // calls need no special case. For the other kinds a 0 stays and leaves that axis
            // unconstrained.
            for (float& d : m_dims)
                if (d == 0)
                    d = CTL_LAYOUT_NO_LIMIT;
            bits = DIMS_FLAG_MAX;
            break;
        case DIMS_MIN:
            bits = DIMS_FLAG_MIN;
            break;
        case DIMS_EXACT:
            bits = DIMS_FLAG_EXACT;
            break;
        case DIMS_RELATIVE:
            // Carries the exact bit as well: once CtlLayoutLimitsOf has scaled the dims they are
            // handled as exact ones.
            bits = DIMS_FLAG_EXACT | DIMS_FLAG_RELATIVE;
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'dimsType'");
            break;
    }
    // The previous kind is replaced, but the keep-hidden bit survives, so SetDims and
    // SetKeepWhenHidden can be called in either order.
    m_dimsFlags = uint8_t((m_dimsFlags & DIMS_FLAG_KEEP_HIDDEN) | bits);
}

void CLayout::SizeNode::SetPadding(const float padding[4]) {
    for (unsigned i = 0; i < 4; ++i)
        m_padding[i] = padding[i];
}

void CLayout::SizeNode::SetKeepWhenHidden(bool keep) {
    m_dimsFlags =
        uint8_t(keep ? m_dimsFlags | DIMS_FLAG_KEEP_HIDDEN : m_dimsFlags & ~DIMS_FLAG_KEEP_HIDDEN);
}

void* CLayout::SizeNode::operator new(size_t bytes) {
    // A derived class would inherit this operator, and a larger object would overrun the block,
    // whose size is fixed below.
    ASSERT_TEXT(bytes == sizeof(SizeNode), "a size node of its own size");
    return CtlLayoutNodePool().Alloc(unsigned(sizeof(SizeNode)), "Ui::CLayout::SizeNode");
}

void CLayout::SizeNode::operator delete(void* block) {
    if (block)
        CtlLayoutNodePool().Free(block);
}

CLayout::CLayout() : m_nodes(64) {}

CLayout::~CLayout() {
    Clear();
}

// Turns a place per axis into margin flags. The two tables share their index order: near edge,
// centre, far edge, fill, where near is left or top. A centred axis gets no take bit. Take bits
// may be set for both axes here; the parent's mask later keeps only the one along its own
// direction.
uint32_t CLayout::PlaceFlags(uint32_t hPlace, uint32_t vPlace, bool take) {
    static constexpr uint32_t H[4] = {LEFT, CENTER, RIGHT, FILL_H};
    static constexpr uint32_t V[4] = {TOP, CENTER, BOTTOM, FILL_V};
    ASSERT_TEXT(hPlace < 4, "No valid case for switch variable 'hPlace'");
    ASSERT_TEXT(vPlace < 4, "No valid case for switch variable 'vPlace'");
    uint32_t flags = H[hPlace & 3] | V[vPlace & 3];
    if (take) {
        if (hPlace != PLACE_CENTER)
            flags |= TAKE_WIDTH;
        if (vPlace != PLACE_CENTER)
            flags |= TAKE_HEIGHT;
    }
    return flags;
}

// The layout owns the node from here on, and the returned pointer is good until Clear. The first
// node, the root, goes in unchecked.
CLayout::SizeNode* CLayout::Append(SizeNode* node, bool validate) {
    if (validate)
        ASSERT_TEXT(CtlLayoutFlagsValid(node->m_marginFlags), "IsValidMarginFlags(marginFlags)");
    m_nodes.Add(node);
    return node;
}

// Nodes added after this are members of the column until the matching End. Zero dims with DIMS_MAX
// mean no limit, until the caller sets others on the returned node.
CLayout::SizeNode* CLayout::BeginColumn(uint32_t hPlace, uint32_t vPlace, bool take) {
    auto* node = new SizeNode(CODE_COLUMN, PlaceFlags(hPlace, vPlace, take));
    const float none[2] = {0, 0};
    node->SetDims(none, DIMS_MAX);
    return Append(node, m_nodes.Count() != 0);
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t hPlace, uint32_t vPlace, bool take) {
    auto* node = new SizeNode(CODE_ROW, PlaceFlags(hPlace, vPlace, take));
    const float none[2] = {0, 0};
    node->SetDims(none, DIMS_MAX);
    return Append(node, m_nodes.Count() != 0);
}

// Only the code is stored; ChildOf looks the frame up when the layout runs, so the child need not
// exist yet.
CLayout::SizeNode* CLayout::AddChild(uint32_t childCode, uint32_t hPlace, uint32_t vPlace,
                                     bool take) {
    ASSERT_TEXT(m_nodes.Count() != 0, "m_nodes.Count() != 0");
    auto* node = new SizeNode(CODE_CHILD, PlaceFlags(hPlace, vPlace, take));
    node->m_childCode = childCode;
    const float none[2] = {0, 0};
    node->SetDims(none, DIMS_MAX);
    return Append(node, true);
}

// A space takes room along its parent's direction, so it needs an edge on that axis; filling is
// refused on both.
void CLayout::AddSpace(float amount, uint32_t hPlace, uint32_t vPlace) {
    const uint32_t marginFlags = PlaceFlags(hPlace, vPlace, true);
    ASSERT_TEXT(marginFlags, "marginFlags");
    ASSERT_TEXT(!(marginFlags & (FILL_H | FILL_V)), "!IS_TRUE(marginFlags & (FILL_H | FILL_V))");
    auto* node = new SizeNode(CODE_SPACE, marginFlags);
    node->m_amount = amount;
    Append(node, true);
}

void CLayout::End() {
    ASSERT_TEXT(m_nodes.Count(), "m_nodes.Count()");
    // The null entry closes the innermost open container. MeasureNode and ArrangeNode end their
    // member loops on it.
    m_nodes.Add(nullptr);
}

void CLayout::Clear() {
    // The end marks are null entries and pass through delete harmlessly.
    for (SizeNode* node : m_nodes)
        delete node;
    m_nodes.SetCount(m_nodes.Alloc(), 0);
}

// Drops the place on an axis where no room is taken. A space at LEFT and TOP in a column has only
// TAKE_HEIGHT left after the parent's mask, so TOP alone remains and the amount becomes height.
uint32_t CLayout::FilterSpaceFlags(uint32_t flags) const {
    if (!(flags & TAKE_WIDTH))
        flags &= ~HORIZONTAL_MASK;
    if (!(flags & TAKE_HEIGHT))
        flags &= ~VERTICAL_MASK;
    return flags;
}

// An id of 0 is also kept for the run, so a child created midway is not found before the next run.
FrameId CLayout::ChildOf(const SizeNode* node) const {
    // Found once per run; a child destroyed by a handler since is found anew.
    if (node->m_childRun != m_run || (node->m_childId && !FrameIsValid(node->m_childId))) {
        node->m_childId = FrameGetChild(m_frameId, node->m_childCode);
        node->m_childRun = m_run;
    }
    return node->m_childId;
}

// Rows, columns and spaces count as shown at all times. With the keep-hidden bit a child counts as
// shown even when no frame has its code, so a caller may still get 0 from ChildOf.
bool CLayout::IsShown(const SizeNode* node) const {
    if (node->m_nodeType != CODE_CHILD)
        return true;
    const FrameId child = ChildOf(node);
    if (child && FrameIsShown(child))
        return true;
    return (node->m_dimsFlags & DIMS_FLAG_KEEP_HIDDEN) != 0;
}

// Gives the node's size with padding within available. *index enters at the node and leaves at its
// last entry, which is the null mark for a container and the node itself otherwise, so the
// caller's loop can simply step on.
void CLayout::MeasureNode(unsigned* index, const float available[2], uint32_t parentMask,
                          float size[2]) const {
    SizeNode* node = m_nodes[*index];
    // Only a space's measure depends on its parent's mask.
    if (node->m_measureRun == m_run &&
        (node->m_nodeType != CODE_SPACE || node->m_measureMask == parentMask) &&
        node->m_measureAvailable[0] == available[0] &&
        node->m_measureAvailable[1] == available[1]) {
        size[0] = node->m_measureSize[0];
        size[1] = node->m_measureSize[1];
        *index = node->m_measureEnd;
        return;
    }
    const bool shown = IsShown(node);
    CtlLayoutLimits l = CtlLayoutLimitsOf(node, available);
    float* a = l.inner;
    bool skip = false;
    // With both dims exact the size is known and the child is not asked. With one, that dim
    // becomes the room offered on its axis: exact 100 x 0 in 300 x 200 asks the child, without
    // padding, at 100 x 200.
    if (node->m_dimsFlags & DIMS_FLAG_EXACT) {
        if (l.dims[0] != 0 && l.dims[1] != 0)
            skip = true;
        else
            for (unsigned i = 0; i < 2; ++i)
                if (l.dims[i] != 0)
                    a[i] = l.dims[i];
    }
    // A maximum covers the padding too: a maximum of 100 with padding 10 on each side leaves 80
    // for the content, and an answer of 80 comes back as 100.
    for (unsigned i = 0; i < 2; ++i)
        a[i] = std::max(a[i] - l.pad[i], 0.0f);
    size[0] = size[1] = 0;
    node->m_childMeasured = false;
    bool sized = true;  // dims and padding apply
    switch (node->m_nodeType) {
        case CODE_CHILD:
            if (skip)
                break;
            if (!shown) {
                sized = false;
                break;
            }
            // The offer and the raw answer are stored without dims or padding, which is what
            // CtlLayoutReuseMeasure compares against when the child is placed.
            FrameCalcSize(ChildOf(node), a, size);
            node->m_childMeasured = true;
            for (unsigned i = 0; i < 2; ++i) {
                node->m_childAvailable[i] = a[i];
                node->m_childSize[i] = size[i];
            }
            break;
        case CODE_ROW:
        case CODE_COLUMN: {
            const bool row = node->m_nodeType == CODE_ROW;
            const uint32_t mask = row ? TAKE_WIDTH : TAKE_HEIGHT;
            // Member sizes add up along the container's direction and the largest counts across
            // it. a is the room left, and it shrinks as members take space.
            for (++*index;; ++*index) {
                ASSERT_TEXT(*index < m_nodes.Count(), "node == NULL");
                const SizeNode* member = m_nodes[*index];
                if (!member)
                    break;
                float m[2];
                MeasureNode(index, a, mask, m);
                // Clamped to the room left, which keeps the subtractions below from going
                // negative.
                m[0] = std::min(m[0], a[0]);
                m[1] = std::min(m[1], a[1]);
                // Even when the container's size is known the members must be walked, because that
                // moves *index to the closing null.
                if (skip)
                    continue;
                const bool takes = (member->m_marginFlags & CTL_LAYOUT_TAKE) != 0;
                const bool relative = (member->m_dimsFlags & DIMS_FLAG_RELATIVE) != 0;
                if (row) {
                    ASSERT_TEXT(node->m_marginFlags & HORIZONTAL_MASK,
                                "node->m_marginFlags.TestBits(HORIZONTAL_MASK)");
                    if (takes) {
                        size[0] += m[0];
                        // Relative members leave a alone, so neighbours share the same base. In a
                        // row 200 wide, a 40 wide member leaves 160, and two relative members of
                        // 0.5 that follow get 80 each, not 80 and 40.
                        if (!relative) {
                            a[0] -= m[0];
                            ASSERT_TEXT(a[0] >= 0.0f, "localMaxDims.x >= 0.0f");
                        }
                    }
                    size[1] = std::max(size[1], m[1]);
                } else {
                    ASSERT_TEXT(node->m_marginFlags & VERTICAL_MASK,
                                "node->m_marginFlags.TestBits(VERTICAL_MASK)");
                    size[0] = std::max(size[0], m[0]);
                    if (takes) {
                        size[1] += m[1];
                        if (!relative) {
                            a[1] -= m[1];
                            ASSERT_TEXT(a[1] >= 0.0f, "localMaxDims.y >= 0.0f");
                        }
                    }
                }
            }
            break;
        }
        case CODE_SPACE: {
            ASSERT_TEXT(!skip, "!skipQuery");
            // Only the take bit along the parent's direction counts, so the amount goes into one
            // axis and the other stays 0.
            const uint32_t f =
                FilterSpaceFlags((node->m_marginFlags & ~CTL_LAYOUT_TAKE) |
                                 (node->m_marginFlags & parentMask & CTL_LAYOUT_TAKE));
            if (f & (LEFT | RIGHT))
                size[0] = node->m_amount;
            else if (f & (BOTTOM | TOP))
                size[1] = node->m_amount;
            break;
        }
        default:
            break;
    }
    if (sized && shown) {
        for (unsigned i = 0; i < 2; ++i) {
            // A maximum needs no branch here, as it already limited the room offered. A hidden
            // child does not get this far and stays without dims and padding.
            if (l.dims[i] == 0)
                continue;
            if (node->m_dimsFlags & DIMS_FLAG_EXACT)
                size[i] = l.dims[i];
            else if (node->m_dimsFlags & DIMS_FLAG_MIN)
                size[i] = std::max(size[i], l.dims[i]);
        }
        size[0] += l.pad[0];
        size[1] += l.pad[1];
    }
    // An axis with no room left reports what was offered: 15 offered against padding of 20 gives
    // 15, not 20.
    for (unsigned i = 0; i < 2; ++i)
        if (a[i] == 0)
            size[i] = available[i];
    // The end position is stored with the size, so a repeated measure can step over a whole
    // container at once.
    node->m_measureRun = m_run;
    node->m_measureMask = parentMask;
    node->m_measureEnd = *index;
    for (unsigned i = 0; i < 2; ++i) {
        node->m_measureAvailable[i] = available[i];
        node->m_measureSize[i] = size[i];
    }
}

// Places the node inside margins and writes back what is left for the next member. available is
// the base for relative dims and for measuring a container; it can be larger than the current
// margins when relative members precede.
void CLayout::ArrangeNode(unsigned* index, float margins[4], const float available[2],
                          uint32_t parentMask) const {
    const SizeNode* node = m_nodes[*index];
    uint32_t flags = node->m_marginFlags;
    if ((flags & ~CTL_LAYOUT_TAKE) == CENTER)
        flags = CENTER;  // centred on both axes: never takes space
    else
        flags = (flags & ~CTL_LAYOUT_TAKE) | (flags & parentMask & CTL_LAYOUT_TAKE);
    const bool shown = IsShown(node);
    float local[4] = {margins[0], margins[1], margins[2], margins[3]};
    const CtlLayoutLimits l = CtlLayoutLimitsOf(node, available);
    const float* pad = node->m_padding;  // left, bottom, right, top
    // Padding on the side the node sits against goes in before it is placed. For a node that takes
    // space, the padding behind it follows at the end, once its own size has been cut off.
    if (shown) {
        if (flags & LEFT)
            CtlLayoutInset(pad[0], LEFT, local);
        if (flags & RIGHT)
            CtlLayoutInset(pad[2], RIGHT, local);
        if (flags & (CENTER | FILL_H)) {
            CtlLayoutInset(pad[0], LEFT, local);
            CtlLayoutInset(pad[2], RIGHT, local);
        }
        if (flags & BOTTOM)
            CtlLayoutInset(pad[1], BOTTOM, local);
        if (flags & TOP)
            CtlLayoutInset(pad[3], TOP, local);
        if (flags & (CENTER | FILL_V)) {
            CtlLayoutInset(pad[1], BOTTOM, local);
            CtlLayoutInset(pad[3], TOP, local);
        }
    }
    switch (node->m_nodeType) {
        case CODE_CHILD: {
            if (!shown)
                return;
            FrameMarginsParams params = {};
            params.width = l.dims[0];
            params.height = l.dims[1];
            const bool exact = (node->m_dimsFlags & DIMS_FLAG_EXACT) != 0;
            const bool min = (node->m_dimsFlags & DIMS_FLAG_MIN) != 0;
            if (l.dims[0] != 0) {
                // An exact dim gives way to a fill on the same axis and then acts as a maximum.
                // Padding comes off a maximum only: with dims of 100 and 20 of padding the child
                // may be 80 wide, while an exact or minimum width stays 100 with the padding
                // outside it.
                if (exact && !(flags & FILL_H)) {
                    params.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
                } else if (min) {
                    params.inputMask |= FrameMarginsParams::INPUT_WIDTH_MIN;
                } else {
                    params.inputMask |= FrameMarginsParams::INPUT_WIDTH_MAX;
                    params.width = std::max(l.dims[0] - l.pad[0], 0.0f);
                }
            }
            if (l.dims[1] != 0) {
                if (exact && !(flags & FILL_V)) {
                    params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
                } else if (min) {
                    params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MIN;
                } else {
                    params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_MAX;
                    params.height = std::max(l.dims[1] - l.pad[1], 0.0f);
                }
            }
            // Must run after the limits are set, since it turns them into exact sizes. The run
            // check guards against an answer left from an earlier run.
            CtlLayoutReuseMeasure(node, node->m_measureRun == m_run, flags, local, &params);
            if (const FrameId child = ChildOf(node))
                FrameMarginsPlace(child, flags, local, &params);
            break;
        }
        case CODE_ROW:
        case CODE_COLUMN: {
            const bool row = node->m_nodeType == CODE_ROW;
            const uint32_t mask = row ? TAKE_WIDTH : TAKE_HEIGHT;
            // Measured through a copy of the index, because the member loop below still has to
            // start at this node. If CalcSize or the parent measured it with the same room, the
            // stored result is used.
            unsigned at = *index;
            float measured[2];
            MeasureNode(&at, l.inner, mask, measured);
            const float w = std::max(measured[0] - l.pad[0], 0.0f);
            const float h = std::max(measured[1] - l.pad[1], 0.0f);
            // The container's own content box inside local. With 0 to 100 vertically and h = 30,
            // BOTTOM gives 0 to 30, TOP 70 to 100 and CENTER 35 to 65; a fill keeps the full 0 to
            // 100.
            float box[4] = {local[0], local[1], local[2], local[3]};
            if (flags & BOTTOM) {
                box[3] = box[1] + h;
            } else if (flags & TOP) {
                box[1] = box[3] - h;
            } else if ((flags & CENTER) && !(flags & FILL_V)) {
                const float mid = (local[1] + local[3]) / 2;
                box[1] = mid - h / 2;
                box[3] = mid + h / 2;
            }
            if (flags & LEFT) {
                box[2] = box[0] + w;
            } else if (flags & RIGHT) {
                box[0] = box[2] - w;
            } else if ((flags & CENTER) && !(flags & FILL_H)) {
                const float mid = (local[0] + local[2]) / 2;
                box[0] = mid - w / 2;
                box[2] = mid + w / 2;
            }
            ASSERT_TEXT(box[0] <= box[2] && box[1] <= box[3], "MathRectIsValid(fixedRect)");
            // The counterpart of a in MeasureNode: refreshed only after members that are not
            // relative, so neighbouring relative ones scale from the same base here as they did
            // there.
            float free[2] = {CtlLayoutWidth(box), CtlLayoutHeight(box)};
            for (++*index;; ++*index) {
                ASSERT_TEXT(*index < m_nodes.Count(), "node == NULL");
                const SizeNode* member = m_nodes[*index];
                if (!member)
                    break;
                ASSERT_TEXT(!row || (node->m_marginFlags & HORIZONTAL_MASK),
                            "thisNode->m_nodeType != CODE_ROW || "
                            "IS_TRUE(node->m_marginFlags & HORIZONTAL_MASK)");
                ASSERT_TEXT(row || (node->m_marginFlags & VERTICAL_MASK),
                            "thisNode->m_nodeType != CODE_COLUMN || "
                            "IS_TRUE(node->m_marginFlags & VERTICAL_MASK)");
                const bool relative = (member->m_dimsFlags & DIMS_FLAG_RELATIVE) != 0;
                ArrangeNode(index, box, free, mask);
                if (!relative) {
                    free[0] = CtlLayoutWidth(box);
                    free[1] = CtlLayoutHeight(box);
                }
            }
            // The members used up box, not local; the container's own size is cut off here. The
            // parent's mask has left at most one take bit, so the second branch is a true
            // alternative.
            if (flags & TAKE_HEIGHT) {
                if (flags & BOTTOM)
                    CtlLayoutInset(h, BOTTOM, local);
                else if (flags & TOP)
                    CtlLayoutInset(h, TOP, local);
            } else if (flags & TAKE_WIDTH) {
                if (flags & LEFT)
                    CtlLayoutInset(w, LEFT, local);
                else if (flags & RIGHT)
                    CtlLayoutInset(w, RIGHT, local);
            }
            break;
        }
        case CODE_SPACE: {
            const uint32_t f = FilterSpaceFlags(flags);
            // In a row the space must name LEFT or RIGHT and in a column TOP or BOTTOM; a place
            // centred on that axis is filtered away and trips this.
            ASSERT_TEXT(f & FRAME_MARGINS_EDGE_FLAGS, "a space names an edge");
            FrameMarginsInset(node->m_amount, f, local);
            break;
        }
        default:
            break;
    }
    if (shown) {
        if (flags & TAKE_WIDTH) {
            if (flags & LEFT)
                CtlLayoutInset(pad[2], LEFT, local);
            else if (flags & RIGHT)
                CtlLayoutInset(pad[0], RIGHT, local);
        } else if (l.pad[0] != 0) {
            local[0] = margins[0];
            local[2] = margins[2];
        }
        if (flags & TAKE_HEIGHT) {
            if (flags & BOTTOM)
                CtlLayoutInset(pad[3], BOTTOM, local);
            else if (flags & TOP)
                CtlLayoutInset(pad[1], TOP, local);
        } else if (l.pad[1] != 0) {
            local[1] = margins[1];
            local[3] = margins[3];
        }
    }
    ASSERT_TEXT(local[0] <= local[2] && local[1] <= local[3], "MathRectIsValid(localMargins)");
    for (unsigned i = 0; i < 4; ++i)
        margins[i] = local[i];
}

// rect is used up: on return it holds the room the root left over.
void CLayout::Arrange(float rect[4]) {
    if (!m_nodes.Count())
        return;
    ASSERT_TEXT(m_frameId, "m_frameId");
    ASSERT_TEXT(rect[0] <= rect[2] && rect[1] <= rect[3], "MathRectIsValid(rect)");
    const float available[2] = {CtlLayoutWidth(rect), CtlLayoutHeight(rect)};
    // Stored measures stay good only while no newer run has begun, no frame change has been
    // counted and the size is the one CalcSize was given. Otherwise a new run number makes them
    // all stale at once.
    const bool continues = m_sizeRun == m_run && m_sizeChanges == FrameGetChangeCount() &&
                           m_sizeAvailable[0] == available[0] && m_sizeAvailable[1] == available[1];
    if (!continues && ++m_run == 0)
        ++m_run;  // 0 marks a node never measured
    unsigned index = 0;
    // The root is treated as a member of a column, as in CalcSize.
    ArrangeNode(&index, rect, available, TAKE_HEIGHT);
    // Ending on the last entry shows that there is one root and that each container was closed.
    ASSERT_TEXT(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERT_TEXT(m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

void CLayout::CalcSize(float size[2], const float available[2]) {
    size[0] = size[1] = 0;
    if (!m_nodes.Count())
        return;
    ASSERT_TEXT(m_frameId, "m_frameId");
    // An available size of 0 means unlimited. The replaced value is also what Arrange compares
    // with, so a measure without limit is not taken for one of a real size.
    const float a[2] = {available[0] != 0 ? available[0] : CTL_LAYOUT_NO_LIMIT,
                        available[1] != 0 ? available[1] : CTL_LAYOUT_NO_LIMIT};
    if (++m_run == 0)
        ++m_run;
    m_sizeRun = m_run;
    // Read before measuring, so a change counted while the children answer makes Arrange start a
    // run of its own.
    m_sizeChanges = FrameGetChangeCount();
    m_sizeAvailable[0] = a[0];
    m_sizeAvailable[1] = a[1];
    unsigned index = 0;
    MeasureNode(&index, a, TAKE_HEIGHT, size);
    ASSERT_TEXT(index == m_nodes.Count() - 1, "index == m_nodes.Count() - 1");
    ASSERT_TEXT(m_nodes.Top() == nullptr, "*m_nodes.Top() == NULL");
}

}  // namespace Ui

uint32_t CtlInstance::HandleLayout(CCtlInstance* instance, const FrameMsgHdr* hdr, uintptr_t p1,
                                   uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_LAYOUT) {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float rect[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        // The children are placed before the default handling sees the message.
        instance->m_layout.Arrange(rect);
        return FrameDefProc(hdr, p1, p2);
    }
    // The default answer comes first so that the layout's size can replace it; an empty layout
    // measures 0 x 0 and lets it stand.
    const uint32_t result = FrameDefProc(hdr, p1, p2);
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    float size[2] = {0, 0};
    instance->m_layout.CalcSize(size, available);
    if (size[0] != 0 || size[1] != 0) {
        calc->outSize[0] = size[0];
        calc->outSize[1] = size[1];
    }
    return result;
}
