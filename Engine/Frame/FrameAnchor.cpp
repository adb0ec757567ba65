// Size negotiation (FrameCalcSize), size and layout requests, the margins
// helpers and the anchored layout kept in each frame's layout member.
//
// Invariants:
// - A pass over a frame's anchors (applying or measuring) works in a state
//   of its own depth: measuring a child inside a pass starts a deeper one,
//   and the states are kept between passes, so a steady layout allocates
//   nothing.
// - Every message sent (negotiation of a child) may destroy frames: the
//   pass re-tests its frame after each one and stops when it is gone.
// - Margins never cross; negative sizes become 0.
#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"

#include <memory>
#include <vector>

namespace {

// Stands in for a direction in which FrameCalcSize is given no limit (available of 0 or less).
// Margins are still subtracted from it, so with 10 on both sides the content is offered 99980.
constexpr float UNLIMITED = 100000;
constexpr uint32_t SIDE_BITS = ANCHOR_ABOVE | ANCHOR_RIGHT_OF | ANCHOR_LEFT_OF | ANCHOR_BELOW;
// With one of these flags set, pair a of the anchor holds a cap, a minimum or an offset and must
// not be read as a fixed size.
constexpr uint32_t PAIR_A_OTHER_USE = ANCHOR_MAX_SIZE | ANCHOR_MIN_SIZE | ANCHOR_OFFSET;

inline float Max(float a, float b) {
    return a < b ? b : a;
}
inline float Min(float a, float b) {
    return b < a ? b : a;
}

struct Rect {
    float x0, y0, x1, y1;
};

// The working data of one pass. The three vectors run in parallel and get one entry per placed
// anchor, so index i here is index i in the frame's layout. Each cell is the union of the
// rectangles placed in it.
struct PassState {
    float W = 0, H = 0;
    Rect cells[9];
    std::vector<uint32_t> anchorFlags;
    std::vector<uint32_t> codes;
    std::vector<Rect> rects;
};

// Held by pointer because a nested pass may grow this vector while outer passes still use their
// own state.
std::vector<std::unique_ptr<PassState>> s_states;  // by depth; never moved
// Number of passes now running, which is also the index of the state the next one takes.
unsigned s_depth = 0;

// Size stamps: the last one handed out, and the one every frame holds at
// least since the last change of every frame's metrics. 64 bits never wrap.
uint64_t s_sizeStamps = 0;
uint64_t s_sizeStampAll = 0;

// Both stamps come from the same counter, so the larger one is the later change, whether it
// touched this frame or all of them.
uint64_t SizeStampOf(const Frame* frame) {
    return frame->sizeStamp > s_sizeStampAll ? frame->sizeStamp : s_sizeStampAll;
}

// Cell index = row * 3 + column (columns: centre 0, left 1, right 2).
unsigned ColumnOf(uint32_t flags) {
    return flags & ANCHOR_LEFT ? 1 : flags & ANCHOR_RIGHT ? 2 : 0;
}
// Rows count upwards: bottom 0, middle 1, top 2, since y grows towards the top. Bottom wins when
// both flags are set, and neither gives the middle.
unsigned RowOf(uint32_t flags) {
    return flags & ANCHOR_BOTTOM ? 0 : flags & ANCHOR_TOP ? 2 : 1;
}

// Clearing keeps the vectors' capacity. A cell starts as a point on its own edge or centre line,
// so that Grow stretches it from there: with W = 200 the left column starts at x 0, the centre at
// 100 and the right at 200.
void StartPass(PassState* s, float W, float H) {
    s->W = W;
    s->H = H;
    s->anchorFlags.clear();
    s->codes.clear();
    s->rects.clear();
    // The order is that of ColumnOf (centre, left, right) and RowOf (bottom, middle, top);
    // changing one without the other would seed the wrong cells.
    const float xs[3] = {W / 2, 0, W};
    const float ys[3] = {0, H / 2, H};
    for (unsigned row = 0; row < 3; ++row)
        for (unsigned col = 0; col < 3; ++col)
            s->cells[row * 3 + col] = {xs[col], ys[row], xs[col], ys[row]};
}

void Grow(Rect* r, const Rect& with) {
    r->x0 = Min(r->x0, with.x0);
    r->y0 = Min(r->y0, with.y0);
    r->x1 = Max(r->x1, with.x1);
    r->y1 = Max(r->y1, with.y1);
}

// A cell with extent in one direction alone still counts as empty, so it adds no gap in Measure.
bool Empty(const Rect& r) {
    return !(r.x1 > r.x0 && r.y1 > r.y0);
}

// The band of cells a reference in the cell of flags lies in.
Rect Band(const PassState& s, uint32_t flags) {
    const unsigned col = ColumnOf(flags), row = RowOf(flags);
    Rect band{0, 0, s.W, s.H};
    // Starts inside out so that the first cell sets both ends. The column's width is gathered over
    // its three rows, and the row's height below over its three columns.
    float lo = s.W, hi = 0;
    for (unsigned r = 0; r < 3; ++r) {
        lo = Min(lo, s.cells[r * 3 + col].x0);
        hi = Max(hi, s.cells[r * 3 + col].x1);
    }
    // The outer side of an edge column is the frame's edge itself. Popups are not clamped to the
    // frame and may have grown a cell past it.
    band.x0 = col == 1 ? 0 : lo;
    band.x1 = col == 2 ? s.W : hi;
    lo = s.H;
    hi = 0;
    for (unsigned c = 0; c < 3; ++c) {
        lo = Min(lo, s.cells[row * 3 + c].y0);
        hi = Max(hi, s.cells[row * 3 + c].y1);
    }
    band.y0 = row == 0 ? 0 : lo;
    band.y1 = row == 2 ? s.H : hi;
    return band;
}

// The spacing comes from the text style of the frame being laid out, not of the child. PlaceAnchor
// uses it under ANCHOR_GAP, Measure between filled cells.
float Gap(const Frame* frame) {
    return FrameTextStyleGetHeight(frame->msg.m_id, 0);
}

// The child the anchor places: the one found last while it is still this
// frame's child of that code (the first child made with a code is found
// until it goes), else looked up again.
Frame* ChildByCode(Frame* frame, FrameAnchor* anchor) {
    // The id is validated before it is resolved, because the child may have gone since the last
    // pass; parent and code are compared because it may have moved or been given another code.
    if (anchor->child && CMsg::Validate(anchor->child)) {
        Frame* child = FrameGet(anchor->child);
        if (child->relation.m_parent == frame && child->msg.m_childCode == anchor->childCode)
            return child;
    }
    Frame* child = FrameTreeFindByCode(frame, anchor->childCode);
    anchor->child = child ? child->msg.m_id : 0;
    return child;
}

bool AnchorStandsAlone(const Frame* frame) {
    return frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
}

// One anchor (algorithm steps 1 to 7); false when the frame was destroyed.
bool PlaceAnchor(Frame* frame, FrameAnchor& anchor, PassState* s, bool apply) {
    // Kept because the frame pointer must not be used after a message until this id has been
    // validated again.
    const FrameId frameId = frame->msg.m_id;
    const uint32_t f = anchor.flags;
    Frame* child = ChildByCode(frame, &anchor);
    // The reference.
    int refIndex = -1;
    // Only anchors already placed in this pass can be a reference. With none found the index stays
    // -1, and the reference is an empty rectangle at the origin that counts as lying in the middle
    // centre cell.
    if (!(f & ANCHOR_PARENT)) {
        if (anchor.siblingCode == ANCHOR_SIBLING_PREVIOUS) {
            refIndex = int(s->codes.size()) - 1;
        } else {
            // Searches backwards, so when several anchors share a code the latest one placed is
            // the reference.
            for (int i = int(s->codes.size()) - 1; i >= 0; --i)
                if (s->codes[size_t(i)] == anchor.siblingCode) {
                    refIndex = i;
                    break;
                }
        }
    }
    Rect ref{0, 0, 0, 0};
    uint32_t refFlags = 0;
    if (refIndex >= 0) {
        ref = s->rects[size_t(refIndex)];
        refFlags = s->anchorFlags[size_t(refIndex)];
        // Moves the facing side of the reference out to the band, so the child clears the whole
        // column or row. If the reference spans 0 to 50 but its column reaches 80, a child to the
        // right of it starts at 80, which lines up fields beside labels of unequal width.
        if (f & ANCHOR_BAND) {
            const Rect band = Band(*s, refFlags);
            if (f & ANCHOR_RIGHT_OF)
                ref.x1 = band.x1;
            if (f & ANCHOR_LEFT_OF)
                ref.x0 = band.x0;
            if (f & ANCHOR_ABOVE)
                ref.y1 = band.y1;
            if (f & ANCHOR_BELOW)
                ref.y0 = band.y0;
        }
    }
    // A popup or overlay child takes no room in the measure; its entry
    // still stands, so that later anchors find their references by index.
    if (!apply && child && AnchorStandsAlone(child)) {
        s->anchorFlags.push_back(f & ANCHOR_PARENT ? f : refFlags);
        s->codes.push_back(anchor.childCode);
        s->rects.push_back(Rect{0, 0, 0, 0});
        return true;
    }
    const float W = s->W, H = s->H;
    const float g = f & ANCHOR_GAP ? Gap(frame) : 0;
    const float ox = f & ANCHOR_OFFSET ? anchor.a[0] : 0;
    const float oy = f & ANCHOR_OFFSET ? anchor.a[1] : 0;
    const bool popup = child && AnchorStandsAlone(child);
    float aw = W, ah = H;
    // A child that stands alone ignores the room around the reference. It is offered 1 by 1, which
    // FrameCalcSize raises to the child's default size.
    if (popup) {
        aw = ah = 1;
    } else if (!(f & ANCHOR_PARENT)) {
        const float cx = (ref.x0 + ref.x1) / 2, cy = (ref.y0 + ref.y1) / 2;
        // Room left from the reference to the frame's edge. With W = 300, a reference of 40 to
        // 100, offset 10 and gap 5, RIGHT_OF leaves 185: the child starts at 115 and may reach
        // 300. A centred child gets twice its distance to the nearer edge. The order of these
        // tests must match the position tests below, or a child is sized for one side and placed
        // on another.
        if (f & ANCHOR_RIGHT_OF)
            aw = W - ref.x1 - ox - g;
        else if (f & ANCHOR_LEFT_OF)
            aw = ref.x0 + ox - g;
        else if (f & ANCHOR_LEFT)
            aw = W - ref.x0 - ox;
        else if (f & ANCHOR_CENTRE)
            aw = 2 * Min(cx + ox, W - cx - ox);
        else if (f & ANCHOR_RIGHT)
            aw = ref.x1 + ox;
        if (f & ANCHOR_ABOVE)
            ah = H - ref.y1 - oy - g;
        else if (f & ANCHOR_BELOW)
            ah = ref.y0 + oy - g;
        else if (f & ANCHOR_BOTTOM)
            ah = H - ref.y0 - oy;
        else if (f & ANCHOR_CENTRE)
            ah = 2 * Min(cy + oy, H - cy - oy);
        else if (f & ANCHOR_TOP)
            ah = ref.y1 + oy;
    }
    // An offset can make the computed room larger than the frame, so it is capped here.
    aw = Min(aw, W);
    ah = Min(ah, H);

    // The size.
    float w = 0, h = 0;
    const bool beside = f & (ANCHOR_RIGHT_OF | ANCHOR_LEFT_OF);
    const bool aboveBelow = f & (ANCHOR_ABOVE | ANCHOR_BELOW);
    // A skipped or missing child keeps size 0 but is still placed and recorded, so later anchors
    // can refer to it.
    const bool skipped = f & ANCHOR_SKIP_HIDDEN && child && (child->state & FRAME_STATE_VISIBILITY);
    if (child && !skipped) {
        // Pair a is a fixed size here; a 0 in either direction leaves that direction to
        // negotiation.
        if (!(f & PAIR_A_OTHER_USE)) {
            w = anchor.a[0];
            h = anchor.a[1];
        }
        // Filling applies only when placing. In a measure it would claim all the room offered, and
        // the frame would seem to need whatever it was given. The width is taken before the cap
        // below, so ANCHOR_MAX_SIZE does not reduce it.
        if (apply && (f & ANCHOR_FILL_WIDTH))
            w = aw;
        if (apply && (f & ANCHOR_FILL_HEIGHT))
            h = ah;
        // When both limits are present the minimum is in a and the cap in b. A cap of 0 means
        // none: a = {50, 20} with b = {120, 0} offers a width of 50 to 120 and a height of at
        // least 20.
        if (f & ANCHOR_MAX_SIZE) {
            const float* cap = f & ANCHOR_MIN_SIZE ? anchor.b : anchor.a;
            if (cap[0] != 0)
                aw = Min(aw, cap[0]);
            if (cap[1] != 0)
                ah = Min(ah, cap[1]);
        }
        if (f & ANCHOR_LIMIT_TO_SIBLING) {
            if (beside)
                ah = Min(ah, ref.y1 - ref.y0);
            if (aboveBelow)
                aw = Min(aw, ref.x1 - ref.x0);
        }
        // Runs after the caps, so a minimum wins over them: a cap of 80 with a minimum of 100
        // offers 100.
        if (f & ANCHOR_MIN_SIZE) {
            aw = Max(aw, anchor.a[0]);
            ah = Max(ah, anchor.a[1]);
        }
        if (f & ANCHOR_AT_LEAST_SIBLING) {
            if (beside)
                ah = Max(ah, ref.y1 - ref.y0);
            if (aboveBelow)
                aw = Max(aw, ref.x1 - ref.x0);
        }
        // Sets the size outright, so that direction is not negotiated unless the sibling's own
        // extent is 0.
        if (f & ANCHOR_MATCH_SIBLING) {
            if (beside)
                h = ref.y1 - ref.y0;
            if (aboveBelow)
                w = ref.x1 - ref.x0;
        }
        // A size of 0 means still undecided. A decided direction is offered as it stands, so a
        // child fixed at 120 wide is asked for its height at that width, and only the undecided
        // part of the answer is used.
        if (w == 0 || h == 0) {
            const FrameId childId = child->msg.m_id;
            const float available[2] = {w != 0 ? w : aw, h != 0 ? h : ah};
            float answer[2];
            FrameCalcSize(childId, available, answer);
            if (!CMsg::Validate(frameId))
                return false;
            // The child may be gone while its frame lives on. The anchor is then still recorded,
            // which keeps the entries in step with the layout.
            child = CMsg::Validate(childId) ? FrameGet(childId) : nullptr;
            if (w == 0)
                w = answer[0];
            if (h == 0)
                h = answer[1];
            // From now on this frame depends on the child's size, so the child gets both styles
            // that make its own layout requests reach the parent. FrameStylesChanged runs only
            // when a bit was really added.
            constexpr uint32_t NOTICE = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;
            if (child && (child->styles & NOTICE) != NOTICE) {
                child->styles |= NOTICE;
                FrameStylesChanged();
            }
        }
        // Applied again to the result, because a fixed, filled or negotiated size may be below the
        // minimum that was offered.
        if (f & ANCHOR_MIN_SIZE) {
            w = Max(w, anchor.a[0]);
            h = Max(h, anchor.a[1]);
        }
        if (f & ANCHOR_AT_LEAST_SIBLING) {
            if (beside)
                h = Max(h, ref.y1 - ref.y0);
            if (aboveBelow)
                w = Max(w, ref.x1 - ref.x0);
        }
        // The child then adds nothing to the frame's needed size in this direction, yet gets its
        // full size when the anchors are applied.
        if (!apply && (f & ANCHOR_IGNORE_WIDTH))
            w = 0;
        if (!apply && (f & ANCHOR_IGNORE_HEIGHT))
            h = 0;
        w = Max(w, 0.0f);
        h = Max(h, 0.0f);
    }

    // The position.
    const uint32_t cellFlags = f & ANCHOR_PARENT ? f : refFlags;
    float x, y;
    const auto alignX = [&](uint32_t flags) {
        return flags & ANCHOR_LEFT ? 0 : flags & ANCHOR_RIGHT ? W - w : (W - w) / 2;
    };
    const auto alignY = [&](uint32_t flags) {
        return flags & ANCHOR_BOTTOM ? 0 : flags & ANCHOR_TOP ? H - h : (H - h) / 2;
    };
    if (f & ANCHOR_PARENT) {
        x = alignX(f);
        y = alignY(f);
    } else {
        if (f & ANCHOR_RIGHT_OF)
            x = ref.x1 + g;
        else if (f & ANCHOR_LEFT_OF)
            x = ref.x0 - w - g;
        else if (f & ANCHOR_LEFT)
            x = ref.x0;
        else if (f & ANCHOR_CENTRE)
            x = (ref.x0 + ref.x1) / 2 - w / 2;
        else if (f & ANCHOR_RIGHT)
            x = ref.x1 - w;
        else
            x = alignX(cellFlags);
        if (f & ANCHOR_ABOVE)
            y = ref.y1 + g;
        else if (f & ANCHOR_BELOW)
            y = ref.y0 - h - g;
        else if (f & ANCHOR_BOTTOM)
            y = ref.y0;
        else if (f & ANCHOR_CENTRE)
            y = (ref.y0 + ref.y1) / 2 - h / 2;
        else if (f & ANCHOR_TOP)
            y = ref.y1 - h;
        else
            y = alignY(cellFlags);
    }
    x += ox;
    y += oy;
    // The lower bound is applied last, so a child larger than the frame starts at 0 and overhangs
    // to the right or top: W = 100 and w = 130 give min(x, -30), then 0. Popups may leave the
    // frame.
    if (!popup) {
        x = Max(0.0f, Min(x, W - w));
        y = Max(0.0f, Min(y, H - h));
    }
    const Rect placed{x, y, x + w, y + h};
    Grow(&s->cells[RowOf(cellFlags) * 3 + ColumnOf(cellFlags)], placed);
    s->anchorFlags.push_back(cellFlags);
    s->codes.push_back(anchor.childCode);
    s->rects.push_back(placed);

    // Comes last, once the entry is recorded. Neither frame nor child is used after this call, and
    // RunAnchors validates the frame before going on.
    if (apply && child) {
        const float offset[2] = {x, y};
        const float size[2] = {w, h};
        FrameLayoutPlaceChild(child, offset, size);
    }
    return true;
}

// Runs every anchor of the frame in the state of the current depth; false
// when the frame was destroyed.
bool RunAnchors(Frame* frame, float W, float H, bool apply, PassState** state) {
    if (s_states.size() <= s_depth)
        s_states.push_back(std::make_unique<PassState>());
    // Raised before any anchor runs, so a measure started by a child's negotiation takes the next
    // state and leaves this one intact.
    const unsigned depth = s_depth++;
    PassState* const pass = s_states[depth].get();
    StartPass(pass, W, H);
    const FrameId frameId = frame->msg.m_id;
    bool alive = true;
    // The count is read again on each round because handlers may change the layout during the
    // loop.
    for (unsigned i = 0; alive && i < frame->layout.Count(); ++i) {
        // A copy: a handler may add anchors (and move the array).
        FrameAnchor anchor = frame->layout[i];
        alive = PlaceAnchor(frame, anchor, pass, apply) && CMsg::Validate(frameId);
        // Stores the child found through the copy for the next pass, provided the entry still
        // exists.
        if (alive && i < frame->layout.Count())
            frame->layout[i].child = anchor.child;
    }
    // The state handed back stays readable until another pass starts at this depth, so the caller
    // must finish with it before that.
    --s_depth;
    *state = pass;
    return alive;
}

float Width(const Rect& r) {
    return r.x1 - r.x0;
}
float Height(const Rect& r) {
    return r.y1 - r.y0;
}

// Turns the nine cells left by a measuring pass into the size the frame needs: the widest row and
// the tallest column. Both stay 0 when the frame was destroyed.
void Measure(Frame* frame, float W, float H, float needed[2]) {
    needed[0] = needed[1] = 0;
    PassState* s = nullptr;
    if (!RunAnchors(frame, W, H, false, &s))
        return;
    const float g = Gap(frame);
    for (unsigned row = 0; row < 3; ++row) {
        const Rect& c = s->cells[row * 3 + 0];
        const Rect& l = s->cells[row * 3 + 1];
        const Rect& r = s->cells[row * 3 + 2];
        float width;
        // A filled centre stays in the middle, so both sides must have room for the wider one, and
        // the centre counts as twice its farther reach. With W = 400, a centre of 150 to 250, left
        // 60 and right 40, the row needs 2 * 60 + 2 * 50 = 220, plus two gaps.
        if (!Empty(c))
            width = 2 * Max(Width(l), Width(r)) + 2 * Max(W / 2 - c.x0, c.x1 - W / 2);
        else
            width = Width(l) + Width(r);
        const unsigned filled = unsigned(!Empty(c)) + unsigned(!Empty(l)) + unsigned(!Empty(r));
        if (filled > 1)
            width += g * float(filled - 1);
        needed[0] = Max(needed[0], width);
    }
    // The same sum turned by a quarter: the middle row takes the part of the centre column.
    for (unsigned col = 0; col < 3; ++col) {
        const Rect& b = s->cells[0 * 3 + col];
        const Rect& m = s->cells[1 * 3 + col];
        const Rect& t = s->cells[2 * 3 + col];
        float height;
        if (!Empty(m))
            height = 2 * Max(Height(b), Height(t)) + 2 * Max(H / 2 - m.y0, m.y1 - H / 2);
        else
            height = Height(b) + Height(t);
        const unsigned filled = unsigned(!Empty(m)) + unsigned(!Empty(b)) + unsigned(!Empty(t));
        if (filled > 1)
            height += g * float(filled - 1);
        needed[1] = Max(needed[1], height);
    }
    // Parent anchors that also name a side fit beside their reference.
    for (unsigned i = 0; i < frame->layout.Count() && i < s->codes.size(); ++i) {
        const FrameAnchor& anchor = frame->layout[i];
        // PlaceAnchor aligns such an anchor to the frame and not to its sibling, so the cells
        // alone do not show that the two must fit side by side.
        if (!(anchor.flags & ANCHOR_PARENT) || !(anchor.flags & SIDE_BITS))
            continue;
        int refIndex = -1;
        if (anchor.siblingCode == ANCHOR_SIBLING_PREVIOUS) {
            refIndex = int(i) - 1;
        } else {
            for (int k = int(i) - 1; k >= 0; --k)
                if (s->codes[size_t(k)] == anchor.siblingCode) {
                    refIndex = k;
                    break;
                }
        }
        if (refIndex < 0)
            continue;
        const uint32_t own = s->anchorFlags[i], other = s->anchorFlags[size_t(refIndex)];
        const Rect& ownCell = s->cells[RowOf(own) * 3 + ColumnOf(own)];
        const Rect& refCell = s->cells[RowOf(other) * 3 + ColumnOf(other)];
        // Here r is the reference and o the anchor's own cell; whichever is centred needs the
        // other's room on both sides. With g = 5, r = 40 and o = 100: own centred gives 2 * 45 +
        // 100 = 190, reference centred 40 + 2 * 105 = 250, neither 145.
        const auto fit = [g](bool ownCentred, bool refCentred, float r, float o) {
            if (ownCentred)
                return 2 * (g + r) + o;
            if (refCentred)
                return r + 2 * (g + o);
            return g + r + o;
        };
        if (anchor.flags & (ANCHOR_RIGHT_OF | ANCHOR_LEFT_OF))
            needed[0] = Max(needed[0], fit(ColumnOf(own) == 0, ColumnOf(other) == 0, Width(refCell),
                                           Width(ownCell)));
        if (anchor.flags & (ANCHOR_ABOVE | ANCHOR_BELOW))
            needed[1] = Max(needed[1], fit(RowOf(own) == 1, RowOf(other) == 1, Height(refCell),
                                           Height(ownCell)));
    }
}

// Shared by placing and measuring. The margins m are left, bottom, right and top of the free room,
// and they shrink under the TAKE flags even when move is false.
void AnchorPlace(Frame* frame, uint32_t f, float m[4], FrameMarginsParams* params, bool move,
                 float out[4]) {
    ASSERT_TEXT(m, "margins");
    ASSERT_TEXT(m[0] <= m[2] && m[1] <= m[3], "MathRectIsValid(rect)");
    const uint32_t mask = params ? params->inputMask : 0;
    ASSERT_TEXT(mask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
                "inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    const float mw = m[2] - m[0], mh = m[3] - m[1];
    // In the mask, bits 0x1, 0x2 and 0x4 make the given width exact, a maximum or a minimum; 0x8,
    // 0x10 and 0x20 do the same for the height.
    const float available[2] = {mask & 0x1 ? params->width : mw, mask & 0x8 ? params->height : mh};
    const bool fixedW = (f & FRAME_MARGINS_FILL_WIDTH) || (mask & 0x1);
    const bool fixedH = (f & FRAME_MARGINS_FILL_HEIGHT) || (mask & 0x8);
    float c[2] = {0, 0};
    if (!(fixedW && fixedH)) {
        const FrameId id = frame->msg.m_id;
        FrameCalcSize(id, available, c);
        // The frame is gone, so nothing is moved, but margins and results are still worked out,
        // with a negotiated size of 0.
        if (!CMsg::Validate(id))
            move = false;
    }
    // The first rule that applies wins: fill, exact, most, least, then the negotiated size. A
    // value of 80 against a negotiated 120 gives 80 as a maximum and 120 as a minimum.
    const auto pick = [&](uint32_t fill, float margin, uint32_t exact, uint32_t most,
                          uint32_t least, float value, float negotiated) {
        if (f & fill)
            return margin;
        if (mask & exact)
            return value;
        if (mask & most)
            return Min(value, negotiated);
        if (mask & least)
            return Max(value, negotiated);
        return negotiated;
    };
    const float w =
        pick(FRAME_MARGINS_FILL_WIDTH, mw, 0x1, 0x2, 0x4, params ? params->width : 0, c[0]);
    const float h =
        pick(FRAME_MARGINS_FILL_HEIGHT, mh, 0x8, 0x10, 0x20, params ? params->height : 0, c[1]);
    float x = 0, y = 0;
    if (f & (FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_LEFT))
        x = m[0];
    else if (f & FRAME_MARGINS_RIGHT)
        x = m[2] - w;
    else if (f & FRAME_MARGINS_CENTRE)
        x = m[0] + (mw - w) / 2;
    else
        ASSERT_TEXT(false, "marginsFlags with an x rule");
    if (f & (FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_BOTTOM))
        y = m[1];
    else if (f & FRAME_MARGINS_TOP)
        y = m[3] - h;
    else if (f & FRAME_MARGINS_CENTRE)
        y = m[1] + (mh - h) / 2;
    else
        ASSERT_TEXT(false, "marginsFlags with a y rule");
    if (move) {
        const float offset[2] = {x, y}, size[2] = {w, h};
        FrameSetRectAnchored(frame->msg.m_id, offset, size, FRAME_POS_LEFT | FRAME_POS_BOTTOM);
    }
    // A filled width leaves nothing, so the room collapses onto its middle line. Otherwise the
    // edge the frame sits on moves in: 0 to 200 with a 60 wide frame on the left becomes 60 to
    // 200. A frame that is only centred takes nothing.
    if (f & FRAME_MARGINS_TAKE_WIDTH) {
        if (f & FRAME_MARGINS_FILL_WIDTH)
            m[0] = m[2] = (m[0] + m[2]) / 2;
        else if (f & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT))
            FrameMarginsInset(w, f & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), m);
    }
    if (f & FRAME_MARGINS_TAKE_HEIGHT) {
        if (f & FRAME_MARGINS_FILL_HEIGHT)
            m[1] = m[3] = (m[1] + m[3]) / 2;
        else if (f & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP))
            FrameMarginsInset(h, f & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), m);
    }
    out[0] = x;
    out[1] = y;
    out[2] = w;
    out[3] = h;
    if (params) {
        params->outX = x;
        params->outY = y;
        params->outWidth = w;
        params->outHeight = h;
    }
}

}  // namespace

// Asks for the size in steps, each filling only directions still at 0: the frame's own answer, the
// form default, then its anchors. The result includes the margins, and is 0 in both directions if
// the frame is destroyed on the way.
void FrameCalcSize(FrameId frameId, const float available[2], float size[2]) {
    Frame* frame = FrameGet(frameId);
    uint32_t def[2];
    FrameGetDefSize(frameId, def);
    // A positive limit is never offered below the frame's default size; 0 or less means no limit.
    float aw = available[0] > 0 ? Max(available[0], float(def[0])) : UNLIMITED;
    float ah = available[1] > 0 ? Max(available[1], float(def[1])) : UNLIMITED;
    FrameMargins m{0, 0, 0, 0};
    FrameSendTop(frame, FRAME_MSG_GET_MARGINS, 0, reinterpret_cast<uintptr_t>(&m));
    size[0] = size[1] = 0;
    if (!CMsg::Validate(frameId))
        return;
    const float cw = Max(aw - m.left - m.right, 0.0f);
    const float ch = Max(ah - m.bottom - m.top, 0.0f);
    float answer[2] = {0, 0};
    FrameMsgCalcSize calc{cw, ch, answer};
    FrameSendTop(frame, FRAME_MSG_CALC_SIZE, reinterpret_cast<uintptr_t>(&calc), 0);
    if (!CMsg::Validate(frameId))
        return;
    frame = FrameGet(frameId);
    // An answer of 0 means the handler left that direction open, so width and height fall back
    // independently. With 300 available and margins of 10 and 10, a form width of 200 fits into
    // 280 and gives 220 in the end.
    if (answer[0] == 0 || answer[1] == 0) {
        uint32_t form[2];
        FrameFormDefSize(frame, form);
        if (answer[0] == 0)
            answer[0] = Min(float(form[0]), cw);
        if (answer[1] == 0)
            answer[1] = Min(float(form[1]), ch);
        if ((answer[0] == 0 || answer[1] == 0) && frame->layout.Count()) {
            float needed[2];
            Measure(frame, cw, ch, needed);
            if (!CMsg::Validate(frameId))
                return;
            if (answer[0] == 0)
                answer[0] = needed[0];
            if (answer[1] == 0)
                answer[1] = needed[1];
        }
    }
    size[0] = answer[0] + m.left + m.right;
    size[1] = answer[1] + m.bottom + m.top;
}

// Answers from the last two measures while no size change has been stamped since and the available
// room is exactly equal. A stamp of 0 marks an unused entry.
void FrameCalcSizeKept(FrameId frameId, const float available[2], float size[2]) {
    Frame* frame = FrameGet(frameId);
    // Read before measuring, so that a change made by a handler meanwhile shows up in the
    // comparison afterwards.
    const uint64_t stamp = SizeStampOf(frame);
    for (const FrameMeasure& kept : frame->measures)
        if (kept.stamp && kept.stamp == stamp && kept.available[0] == available[0] &&
            kept.available[1] == available[1]) {
            size[0] = kept.size[0];
            size[1] = kept.size[1];
            return;
        }
    FrameCalcSize(frameId, available, size);
    if (!CMsg::Validate(frameId))
        return;
    frame = FrameGet(frameId);
    // A change while measuring (a handler asked for a layout) keeps nothing.
    FrameMeasure* kept = frame->measures;
    if (SizeStampOf(frame) != stamp) {
        kept[0].stamp = kept[1].stamp = 0;
        return;
    }
    // The newer entry moves down only if it is still current; an outdated one is dropped.
    kept[1] = kept[0].stamp == stamp ? kept[0] : FrameMeasure{};
    kept[0] = {stamp, {available[0], available[1]}, {size[0], size[1]}};
}

// Ancestors are stamped too, since their sizes may depend on this frame; their kept measures stop
// matching at once.
void FrameSizeChanged(Frame* frame) {
    const uint64_t stamp = ++s_sizeStamps;
    for (; frame; frame = frame->relation.m_parent)
        frame->sizeStamp = stamp;
}

// One assignment outdates the kept measures of all frames without visiting them, because
// SizeStampOf takes the later stamp.
void FrameSizeChangedAll() {
    s_sizeStampAll = ++s_sizeStamps;
}

void FrameCalcNaturalSize(FrameId frameId, float size[2]) {
    const float unlimited[2] = {0, 0};
    FrameCalcSize(frameId, unlimited, size);
}

void FrameGetMargins(FrameId frameId, FrameMargins* margins) {
    ASSERT_TEXT(margins, "margins");
    *margins = {0, 0, 0, 0};
    // The margins are zeroed first, so a frame that does not answer reports none.
    FrameSendTop(FrameGet(frameId), FRAME_MSG_GET_MARGINS, 0, reinterpret_cast<uintptr_t>(margins));
}

void FrameRequestLayout(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    FrameSizeChanged(frame);
    if (Frame* parent = frame->relation.m_parent) {
        // Ancestors are handled first, climbing while the style asks for it, but a parent without
        // a parent of its own is not asked to resize.
        if ((frame->styles & FRAME_STYLE_RESIZE_PARENT) && parent->relation.m_parent)
            FrameRequestLayout(parent->msg.m_id);
        // The request above sends notifications, so the frame may be gone or have another parent;
        // both are fetched again.
        if (!CMsg::Validate(frameId))
            return;
        frame = FrameGet(frameId);
        parent = frame->relation.m_parent;
        if (frame->styles & FRAME_STYLE_RELAYOUT_PARENT) {
            FrameStateChange(parent, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
            FrameLayoutMarkDirty(parent);
        }
    }
    FrameNotify(frame, FRAME_NOTIFY_RECT_CHANGED, 0, 0);
    if (!CMsg::Validate(frameId))
        return;
    frame = FrameGet(frameId);
    FrameLayoutMarkDirty(frame);
}

// Lays the frame out again without stamping a size change, so kept measures stay valid and no
// parent is asked.
void FrameInvalidateLayout(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
    FrameLayoutMarkDirty(frame);
}

void FrameMarginsPlace(FrameId frameId, uint32_t marginsFlags, float margins[4],
                       FrameMarginsParams* params) {
    float out[4];
    AnchorPlace(FrameGet(frameId), marginsFlags, margins, params, true, out);
}

void FrameMarginsMeasure(FrameId frameId, uint32_t marginsFlags, float margins[4],
                         float occupiedDims[2], FrameMarginsParams* params) {
    ASSERT_TEXT(occupiedDims, "occupiedDims");
    float out[4];
    AnchorPlace(FrameGet(frameId), marginsFlags, margins, params, false, out);
    // Taken room adds up along the direction, other room overlaps: two taken widths of 60 and then
    // an untaken one of 150 give 60, 120, 150.
    occupiedDims[0] = marginsFlags & FRAME_MARGINS_TAKE_WIDTH ? occupiedDims[0] + out[2]
                                                              : Max(occupiedDims[0], out[2]);
    occupiedDims[1] = marginsFlags & FRAME_MARGINS_TAKE_HEIGHT ? occupiedDims[1] + out[3]
                                                               : Max(occupiedDims[1], out[3]);
}

void FrameMarginsReserve(float margins[4], float occupiedDims[2], float amount,
                         uint32_t marginsFlags) {
    ASSERT_TEXT(margins, "margins");
    ASSERT_TEXT(occupiedDims, "occupiedDims");
    const float before[2] = {margins[2] - margins[0], margins[3] - margins[1]};
    FrameMarginsInset(amount, marginsFlags, margins);
    // Adds what the margins really lost, not the amount: reserving 50 where 30 is left adds 30.
    occupiedDims[0] += before[0] - (margins[2] - margins[0]);
    occupiedDims[1] += before[1] - (margins[3] - margins[1]);
}

void FrameMarginsInset(float amount, uint32_t marginsFlags, float margins[4]) {
    ASSERT_TEXT(margins, "margins");
    ASSERT_TEXT(marginsFlags & FRAME_MARGINS_EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    // Each edge stops at the opposite one, so an amount too large leaves an empty rectangle, not a
    // crossed one.
    if (marginsFlags & FRAME_MARGINS_BOTTOM)
        margins[1] = Min(margins[1] + amount, margins[3]);
    if (marginsFlags & FRAME_MARGINS_LEFT)
        margins[0] = Min(margins[0] + amount, margins[2]);
    if (marginsFlags & FRAME_MARGINS_RIGHT)
        margins[2] = Max(margins[2] - amount, margins[0]);
    if (marginsFlags & FRAME_MARGINS_TOP)
        margins[3] = Max(margins[3] - amount, margins[1]);
}

void FrameAddAnchor(FrameId frameId, uint32_t childCode, uint32_t flags, uint32_t siblingCode) {
    Frame* frame = FrameGet(frameId);
    // The first anchor has no sibling to refer to, so it is always placed against the frame.
    if (!frame->layout.Count())
        flags |= ANCHOR_PARENT;
    // The child id starts at 0 and is looked up during a pass, so an anchor may be added before
    // its child exists.
    frame->layout.Add({childCode, flags, siblingCode, {0, 0}, {0, 0}, 0});
    FrameRequestLayout(frameId);
    if (CMsg::Validate(frameId))
        FrameLayoutMarkDirty(FrameGet(frameId));
}

// Places the children within the client rectangle as it was at the start; false means the frame
// was destroyed meanwhile.
bool FrameAnchorsApply(Frame* frame) {
    if (!frame->layout.Count())
        return true;
    const float* c = frame->rect.client;
    PassState* s = nullptr;
    return RunAnchors(frame, c[2] - c[0], c[3] - c[1], true, &s);
}

void FrameLayoutParentNotice(Frame* frame) {
    Frame* parent = frame->relation.m_parent;
    if (!parent || !(frame->styles & (FRAME_STYLE_RESIZE_PARENT | FRAME_STYLE_RELAYOUT_PARENT)))
        return;
    const FrameId parentId = parent->msg.m_id;
    // Read before the request, which may destroy this frame; after it only the parent's id is
    // used.
    const bool relayout = frame->styles & FRAME_STYLE_RELAYOUT_PARENT;
    if (frame->styles & FRAME_STYLE_RESIZE_PARENT)
        FrameRequestLayout(parentId);
    if (relayout && CMsg::Validate(parentId))
        FrameInvalidateLayout(parentId);
}

// Must not run during a pass, since RunAnchors and its callers hold plain pointers into these
// states. The size stamps are left alone.
void FrameAnchorsReset() {
    s_states.clear();
    s_states.shrink_to_fit();
    s_depth = 0;
}
