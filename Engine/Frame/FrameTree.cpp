// The frame tree: child and depth lists, the code and name tables, the popup
// and overlay lists, relatives, layers, reordering and popup activation.
// See Engine/Frame/Frame.h.
//
// Invariants:
// - A frame with a parent is in both of its parent's lists and in the code
//   table; it is in the name table when it has a name no earlier sibling
//   held when it was created.
// - A popup is in the popup list, an overlay in the overlay list, each once;
//   nothing else is in either.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Every frame is in the code table (FrameGetChild): its slots grow with the
// frames, past the runtime library's default limit, so that the thousands
// of items of a long list are still found in a step or two.
constexpr unsigned FRAME_CODE_SLOTS_MAX = 1u << 16;
// One table serves all parents, since the key pairs the parent with the code or the name hash. The
// entries are members of each FrameRelation, so they must be unlinked before it is freed.
THash<FrameKeyEntry> s_codeTable{&FrameKeyEntry::link};
THash<FrameKeyEntry> s_nameTable{&FrameKeyEntry::link};
// Runs from bottom to top: the tail is the popup that is told when another becomes active. Popups
// and overlays link through the same m_stack member, so a frame can be in only one of the two
// lists.
TList<Frame> s_popups{ListMemberOffset(&Frame::relation) +
                      ListMemberOffset(&FrameRelation::m_stack)};
TList<Frame> s_overlays{ListMemberOffset(&Frame::relation) +
                        ListMemberOffset(&FrameRelation::m_stack)};
// Compared by address only, and cleared when the frame leaves the popup list or the tree, so it
// doesn't outlive the frame there.
Frame* s_dragFrame;
// Wraps around, so compare two readings for inequality, not for order. Layer changes don't count,
// as they touch only the depth list.
uint32_t s_childListChanges = 0;  // links, unlinks and reorders of children anywhere

FrameId IdOf(const Frame* frame) {
    return frame ? frame->msg.m_id : 0;
}

// A tooltip is a direct child of the root with the tooltip code; a deeper frame with the same code
// is not one.
bool IsTooltip(const Frame* frame) {
    return frame->relation.m_parent && !frame->relation.m_parent->relation.m_parent &&
           frame->msg.m_childCode == FRAME_CODE_TOOLTIP;
}

// The depth list is sorted by layer: the frame goes after the last frame of
// its layer or a lower one, sought from the tail, so a new frame of the top
// layer (nearly every one) costs one step however many siblings it has.
void InsertByLayer(Frame* parent, Frame* frame) {
    // With layers 0, 0, 5 in the list, a new frame of layer 0 passes the 5 and goes after the
    // second 0. Equal layers thus keep the order in which they were inserted.
    TList<Frame>& list = parent->relation.m_depthList;
    for (Frame* at = list.Tail(); at; at = list.Prev(at)) {
        if (at != frame && at->relation.m_layer <= frame->relation.m_layer) {
            list.Link(frame, LIST_LINK_AFTER, at);
            return;
        }
    }
    // Reached when the list is empty or every sibling has a higher layer.
    list.LinkHead(frame);
}

// Id 0 stands for no reference and gives null; a frame of another parent is a caller's error.
Frame* Child(Frame* frame, FrameId childId) {
    if (!childId)
        return nullptr;
    Frame* child = FrameGet(childId);
    ASSERT_TEXT(child->relation.m_parent == frame, "the reference is a child of the frame");
    return child;
}

// Moves the popup's place in the stacking list by the activation rules;
// true when it moved.
bool Restack(Frame* popup) {
    if (IsTooltip(popup)) {
        if (s_popups.Tail() == popup)
            return false;
        s_popups.LinkTail(popup);
        return true;
    }
    if (popup == s_dragFrame) {
        Frame* below = s_popups.Prev(s_popups.Tail());
        if (!below || below == popup)
            return false;
        s_popups.LinkTail(below);
        return true;
    }
    // An ordinary popup goes directly above the topmost other ordinary one, which leaves tooltips
    // and the drag frame over it. With A, B, C and a tooltip T, activating A gives B, C, A, T.
    for (Frame* at = s_popups.Tail(); at; at = s_popups.Prev(at)) {
        if (at == popup || IsTooltip(at) || at == s_dragFrame)
            continue;
        // Already in place. Returning false spares Activate the rebuilding of the drawing list.
        if (s_popups.Next(at) == popup)
            return false;
        s_popups.Link(popup, LIST_LINK_AFTER, at);
        return true;
    }
    return false;
}

// Tells the top popup that it is no longer active, then moves and informs the new one. A null
// popup only does the first part. A popup that is already on top hears both messages, 0 and then
// 1.
void Activate(Frame* popup) {
    if (Frame* top = s_popups.Tail()) {
        const FrameId popupId = IdOf(popup);
        FrameSendTop(top, FRAME_MSG_ACTIVATE, 0, 0);
        // The handler of the message above may have destroyed the popup about to be activated.
        if (popup && !CMsg::Validate(popupId))
            return;
    }
    // Also covers a popup that has left the list, perhaps in that same handler, since Restack
    // needs it to be linked.
    if (!popup || !popup->relation.m_stack.IsLinked())
        return;
    if (Restack(popup))
        FrameCacheInvalidateDrawList();
    FrameSendTop(popup, FRAME_MSG_ACTIVATE, 1, 0);
}

}  // namespace

// Mixes the parent's address with the code or name hash, then folds the upper half of the product
// into the lower so that both affect the slot. As an address goes in, a hash means nothing outside
// the running process.
uint32_t FrameKeyEntry::GetHash(const FrameTableKey& key) {
    uint64_t mixed = reinterpret_cast<uintptr_t>(key.parent) * 0x9e3779b97f4a7c15ull;
    mixed ^= key.key + 0x632be59bd9b4e019ull + (mixed << 6) + (mixed >> 2);
    mixed *= 0xff51afd7ed558ccdull;
    return uint32_t(mixed >> 32) ^ uint32_t(mixed);
}

// Only fills in the keys and copies the name, which the destructor frees; FrameTreeLink does the
// linking. A frame without a name gets name key 0, but that key is not put into the name table.
FrameRelation::FrameRelation(Frame* self, Frame* parent, uint32_t childCode, const char16_t* name)
    : m_parent(parent), m_name(name ? StrDup(name) : nullptr) {
    // The two lists hold the same frames through different link members, so each needs its own
    // offset before the first frame is linked.
    m_children.SetLinkOffset(ListMemberOffset(&Frame::relation) +
                             ListMemberOffset(&FrameRelation::m_sibling));
    m_depthList.SetLinkOffset(ListMemberOffset(&Frame::relation) +
                              ListMemberOffset(&FrameRelation::m_depth));
    m_codeKey.self = self;
    m_codeKey.key = {parent, childCode};
    m_nameKey.self = self;
    m_nameKey.key = {parent, name ? StrHashI(name) : 0};
}

FrameRelation::~FrameRelation() {
    ASSERT_TEXT(!m_children.Head(), "children go before their parent");
    ASSERT_TEXT(!m_stack.IsLinked(), "a popup or overlay leaves its list first");
    // Skipped when FrameTreeUnlink has already run, so a removal is counted once and the parent is
    // told once.
    if (m_sibling.IsLinked()) {
        ++s_childListChanges;
        FrameSizeChanged(m_parent);
    }
    m_sibling.Unlink();
    m_depth.Unlink();
    m_codeKey.link.Unlink();
    m_nameKey.link.Unlink();
    MemFree(m_name);
}

// Enters a constructed frame into its parent's lists and the tables. Popup and overlay lists are
// left to FrameTreeRegister, which may send messages.
void FrameTreeLink(Frame* frame) {
    FrameRelation& rel = frame->relation;
    ASSERT_TEXT(rel.m_parent || !s_codeTable.Head(), "only the first frame has no parent");
    ASSERT_TEXT((frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) !=
                    (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY),
                "A frame cannot be both a popup and an overlay.");
    FrameSizeChanged(frame);
    if (Frame* parent = rel.m_parent) {
        ++s_childListChanges;
        parent->relation.m_children.LinkTail(frame);
        InsertByLayer(parent, frame);
    } else {
        // The root is the first frame linked, so the limit is set before the table gets its first
        // entry.
        s_codeTable.SetGrowLimit(FRAME_CODE_SLOTS_MAX);
    }
    s_codeTable.Add(&rel.m_codeKey, FrameKeyEntry::GetHash(rel.m_codeKey.key));
    if (rel.m_name) {
        const uint32_t hash = FrameKeyEntry::GetHash(rel.m_nameKey.key);
        // The first sibling with a name keeps it; a later one is still linked but can't be found
        // by that name. The key holds the hash and not the text, so two names with equal hashes
        // count as the same name.
        if (!s_nameTable.Find(rel.m_nameKey.key, hash))
            s_nameTable.Add(&rel.m_nameKey, hash);
    }
}

// Overlays are only appended, while a popup also becomes active. Messages go out here, so the
// frame may be gone on return.
void FrameTreeRegister(Frame* frame) {
    if (frame->styles & FRAME_STYLE_OVERLAY) {
        s_overlays.LinkTail(frame);
    } else if (frame->styles & FRAME_STYLE_POPUP) {
        // The old top learns first, so the new popup hears only that it is active.
        const FrameId id = IdOf(frame);
        if (Frame* top = s_popups.Tail())
            FrameSendTop(top, FRAME_MSG_ACTIVATE, 0, 0);
        // The old top's handler may have destroyed the new frame.
        if (!CMsg::Validate(id))
            return;
        s_popups.LinkTail(frame);
        // Restack needs a linked frame, so the popup is appended first and then lowered: with A
        // and tooltip T, adding P gives A, T, P and then A, P, T.
        Restack(frame);
        FrameSendTop(frame, FRAME_MSG_ACTIVATE, 1, 0);
    }
}

// Takes a popup or overlay off its list with messages, while FrameTreeUnlink does it silently.
// Frames in neither list return at once, so a second call does nothing.
void FrameTreeUnregister(Frame* frame) {
    if (!frame->relation.m_stack.IsLinked())
        return;
    if ((frame->styles & FRAME_STYLE_POPUP) && s_popups.Tail() == frame) {
        const FrameId id = IdOf(frame);
        Frame* below = s_popups.Prev(frame);
        // Runs while the frame is still the tail, so Activate sends it the deactivation before the
        // popup below becomes active. With nothing below, only the deactivation is sent.
        Activate(below);
        // Either handler may have destroyed the frame, and then there is nothing left to unlink.
        if (!CMsg::Validate(id))
            return;
    }
    frame->relation.m_stack.Unlink();
    FrameCacheInvalidateDrawList();
    if (frame == s_dragFrame)
        s_dragFrame = nullptr;
}

// Takes the frame out of every list and table without sending it messages. The destructor repeats
// the unlinking, but by then finds the sibling link empty and doesn't count the change again.
void FrameTreeUnlink(Frame* frame) {
    FrameRelation& rel = frame->relation;
    ASSERT_TEXT(!rel.m_parent || rel.m_sibling.IsLinked(), "a child is in its parent's lists");
    ASSERT_TEXT(!rel.m_parent || rel.m_depth.IsLinked(), "a child is in its parent's lists");
    rel.m_stack.Unlink();
    if (rel.m_sibling.IsLinked()) {
        ++s_childListChanges;
        FrameSizeChanged(rel.m_parent);
    }
    rel.m_sibling.Unlink();
    rel.m_depth.Unlink();
    rel.m_codeKey.link.Unlink();
    rel.m_nameKey.link.Unlink();
    if (frame == s_dragFrame)
        s_dragFrame = nullptr;
}

uint32_t FrameTreeChildListChanges() {
    return s_childListChanges;
}

uint32_t FrameGetChildListChangeCount() {
    return s_childListChanges;
}

// Changes no order by itself; the frame counts as the drag frame from the next Restack on.
void FrameTreeSetDragFrame(Frame* frame) {
    s_dragFrame = frame;
}

const TList<Frame>& FrameTreePopups() {
    return s_popups;
}

const TList<Frame>& FrameTreeOverlays() {
    return s_overlays;
}

// Finds only the sibling that got the name in FrameTreeLink, not later ones with the same name.
Frame* FrameTreeFindByName(Frame* parent, const char16_t* name) {
    const FrameTableKey key{parent, StrHashI(name)};
    FrameKeyEntry* entry = s_nameTable.Find(key, FrameKeyEntry::GetHash(key));
    return entry ? entry->self : nullptr;
}

// The hash has to come from StrHashI, as the keys in the table do; it is combined with the parent
// here.
Frame* FrameTreeFindByHash(Frame* parent, uint32_t nameHash) {
    const FrameTableKey key{parent, nameHash};
    FrameKeyEntry* entry = s_nameTable.Find(key, FrameKeyEntry::GetHash(key));
    return entry ? entry->self : nullptr;
}

Frame* FrameTreeFindByCode(Frame* parent, uint32_t childCode) {
    const FrameTableKey key{parent, childCode};
    FrameKeyEntry* entry = s_codeTable.Find(key, FrameKeyEntry::GetHash(key));
    return entry ? entry->self : nullptr;
}

FrameId FrameGetParent(FrameId frameId) {
    return IdOf(FrameGet(frameId)->relation.m_parent);
}

FrameId FrameGetFirstChild(FrameId frameId) {
    return IdOf(FrameGet(frameId)->relation.m_children.Head());
}

// Gives 0 after the last child and also for the root, which has no sibling list.
FrameId FrameGetNextSibling(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    Frame* parent = frame->relation.m_parent;
    return parent ? IdOf(parent->relation.m_children.Next(frame)) : 0;
}

const char16_t* FrameGetName(FrameId frameId) {
    return FrameGet(frameId)->relation.m_name;
}

// Frame id 0 stands for the root. The result is 0 when there is no root or no child with the code.
FrameId FrameGetChild(FrameId frameId, uint32_t childCode) {
    Frame* parent = frameId ? FrameGet(frameId) : FrameRoot();
    if (!parent)
        return 0;
    const FrameTableKey key{parent, childCode};
    FrameKeyEntry* entry = s_codeTable.Find(key, FrameKeyEntry::GetHash(key));
    return entry ? IdOf(entry->self) : 0;
}

FrameId FrameGetChildByName(FrameId frameId, const char16_t* name) {
    ASSERT_TEXT(name, "name");
    Frame* parent = frameId ? FrameGet(frameId) : FrameRoot();
    return parent ? IdOf(FrameTreeFindByName(parent, name)) : 0;
}

// The four stepping relations need a reference child; the first and last ones ignore it, so
// callers pass 0. A step past either end of a list gives 0.
FrameId FrameGetRelative(FrameId frameId, uint32_t relation, FrameId refFrameId) {
    Frame* frame = FrameGet(frameId);
    const FrameRelation& rel = frame->relation;
    Frame* ref = Child(frame, refFrameId);
    const bool needsRef =
        relation == FRAME_RELATION_DEPTH_NEXT || relation == FRAME_RELATION_DEPTH_PREV ||
        relation == FRAME_RELATION_NEXT_SIBLING || relation == FRAME_RELATION_PREV_SIBLING;
    ASSERT_TEXT(!needsRef || ref, "node");
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST:
            return IdOf(rel.m_depthList.Head());
        case FRAME_RELATION_FIRST_CHILD:
            return IdOf(rel.m_children.Head());
        case FRAME_RELATION_DEPTH_NEXT:
            return IdOf(rel.m_depthList.Next(ref));
        case FRAME_RELATION_LAST_CHILD:
            return IdOf(rel.m_children.Tail());
        case FRAME_RELATION_DEPTH_PREV:
            return IdOf(rel.m_depthList.Prev(ref));
        case FRAME_RELATION_NEXT_SIBLING:
            return IdOf(rel.m_children.Next(ref));
        case FRAME_RELATION_PREV_SIBLING:
            return IdOf(rel.m_children.Prev(ref));
        case FRAME_RELATION_DEPTH_LAST:
            return IdOf(rel.m_depthList.Tail());
        default:
            ASSERT_TEXT(false, "a known relation");
            return 0;
    }
}

// A frame counts as its own ancestor, because the climb starts at the other frame itself.
bool FrameIsAncestor(FrameId frameId, FrameId otherFrameId) {
    Frame* frame = FrameGet(frameId);
    if (!otherFrameId)
        return false;
    for (Frame* at = FrameGet(otherFrameId); at; at = at->relation.m_parent)
        if (at == frame)
            return true;
    return false;
}

// Moves the frame among the children only; the depth list keeps its order. Without a sibling,
// "after" means the front and "before" the back. In A, B, C, placing C after A gives A, C, B.
void FrameReorder(FrameId frameId, uint32_t where, FrameId siblingFrameId) {
    Frame* frame = FrameGet(frameId);
    Frame* parent = frame->relation.m_parent;
    ASSERT_TEXT(parent, "the root has no siblings");
    Frame* sibling = siblingFrameId ? FrameGet(siblingFrameId) : nullptr;
    ASSERT_TEXT(!sibling || sibling->relation.m_parent == parent,
                "!sibling || sibling->relation.GetParent() == parent");
    // A frame can't be linked next to itself, so this returns before the change is counted.
    if (sibling == frame)
        return;
    TList<Frame>& list = parent->relation.m_children;
    // Counted even when the frame ends up where it was.
    ++s_childListChanges;
    FrameSizeChanged(parent);
    if (where == FRAME_REORDER_AFTER) {
        if (sibling)
            list.Link(frame, LIST_LINK_AFTER, sibling);
        else
            list.LinkHead(frame);
    } else if (where == FRAME_REORDER_BEFORE) {
        if (sibling)
            list.Link(frame, LIST_LINK_BEFORE, sibling);
        else
            list.LinkTail(frame);
    }
}

void FrameSetLayer(FrameId frameId, int32_t layer) {
    Frame* frame = FrameGet(frameId);
    // Setting the same layer again therefore does not move the frame behind its equals.
    if (frame->relation.m_layer == layer)
        return;
    frame->relation.m_layer = layer;
    FrameCacheInvalidateDrawList();
    if (Frame* parent = frame->relation.m_parent) {
        // Taken out first and inserted anew, so the frame lands after the present members of its
        // new layer and the list stays sorted.
        frame->relation.m_depth.Unlink();
        InsertByLayer(parent, frame);
    }
}

int32_t FrameGetLayer(FrameId frameId) {
    return FrameGet(frameId)->relation.m_layer;
}

// Climbs to the nearest popup, the frame itself included, or else to the root. When the frame
// found is not in a stacking list, Activate gets null and the top popup is merely deactivated.
void FrameActivate(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    while (frame->relation.m_parent && !(frame->styles & FRAME_STYLE_POPUP))
        frame = frame->relation.m_parent;
    Activate(frame->relation.m_stack.IsLinked() ? frame : nullptr);
}

// This is the topmost popup, which may be a tooltip.
FrameId FrameGetActivePopup() {
    return IdOf(s_popups.Tail());
}

// Starts at one end of a child or depth list and steps towards the other. The callback may
// destroy, move or add frames, so the walk goes by ids and checks them again after each call.
void FrameWalkChildren(FrameId frameId, uint32_t relation, FrameWalkProc proc, void* user) {
    uint32_t step;
    switch (relation) {
        case FRAME_RELATION_DEPTH_FIRST:
            step = FRAME_RELATION_DEPTH_NEXT;
            break;
        case FRAME_RELATION_FIRST_CHILD:
            step = FRAME_RELATION_NEXT_SIBLING;
            break;
        case FRAME_RELATION_LAST_CHILD:
            step = FRAME_RELATION_PREV_SIBLING;
            break;
        case FRAME_RELATION_DEPTH_LAST:
            step = FRAME_RELATION_DEPTH_PREV;
            break;
        default:
            ASSERT_TEXT(false, "a start relation");
            return;
    }
    // The id is validated before its parent is read, because the callback may have destroyed the
    // frame.
    auto isChild = [frameId](FrameId id) {
        return id && CMsg::Validate(id) && FrameGetParent(id) == frameId;
    };
    FrameId current = FrameGetRelative(frameId, relation, 0);
    while (current) {
        // Read before the callback, since a destroyed child can't name its successor. With A, B,
        // C, destroying A goes on at B; destroying both A and B ends the walk without reaching C.
        FrameId next = FrameGetRelative(frameId, step, current);
        if (!proc(user, current) || !CMsg::Validate(frameId))
            return;
        // The current child still in place leads on; a destroyed or moved
        // one hands over to the child that followed it.
        if (isChild(current))
            next = FrameGetRelative(frameId, step, current);
        else if (!isChild(next))
            return;
        current = next;
    }
}
