// The frame tree: the child and depth lists, the lookup tables, the popup
// and overlay lists under seeded scripts of operations, and the cases of
// layers, reordering, activation and walks that destroy frames.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares the frame tree's lists and lookups with expected orders, or with a model kept beside
// the framework. The fixture turns sibling walks and the popup and overlay lists into vectors of
// ids, and gathers activation messages through a reaction on class A, the class of the frames it
// creates. The seeded test applies random operations to the framework and to Model, and has
// CheckTree compare the two after each step; the other tests follow fixed cases. Framework calls
// go through Run. The activation lines are static, so SetUp clears them, and a test clears them
// again before the step it measures.
class FrameTree : public CFrameHarness {
protected:
    FrameId Create(FrameId parent, uint32_t code = 0, uint32_t styles = 0,
                   const char16_t* name = nullptr) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, styles, code, CFrameLog::ClassA(), 0, name); });
        return id;
    }
    // Collects one walk in its own order: the first relation gives the start, the step relation
    // each following frame, and id 0 ends it. The result is a copy, so a caller may destroy the
    // frames while looping over it.
    std::vector<FrameId> List(FrameId parent, uint32_t first, uint32_t step) {
        std::vector<FrameId> out;
        Run([&] {
            for (FrameId at = FrameGetRelative(parent, first, 0); at;
                 at = FrameGetRelative(parent, step, at))
                out.push_back(at);
        });
        return out;
    }
    std::vector<FrameId> Children(FrameId parent) {
        return List(parent, FRAME_RELATION_FIRST_CHILD, FRAME_RELATION_NEXT_SIBLING);
    }
    std::vector<FrameId> Depth(FrameId parent) {
        return List(parent, FRAME_RELATION_DEPTH_FIRST, FRAME_RELATION_DEPTH_NEXT);
    }
    // Reads from head to tail; in the popup list the tail is the top of the stack.
    static std::vector<FrameId> Ids(const TList<Frame>& list) {
        std::vector<FrameId> out;
        for (Frame* frame = list.Head(); frame; frame = list.Next(frame))
            out.push_back(frame->msg.m_id);
        return out;
    }
    // Activation messages as "id:p1".
    static std::vector<std::string>& Activations() {
        // A function-local static lets the reaction in SetUp reach the lines without capturing the
        // fixture.
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    void SetUp() override {
        CFrameHarness::SetUp();
        Activations().clear();
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_ACTIVATE)
                Activations().push_back(std::to_string(hdr->frameId) + ":" + std::to_string(p1));
            return 0;
        };
    }
};

// The model a script keeps beside the framework: creation order and who
// took a name.
struct Model {
    // Decides which of several siblings with the same code a lookup must find: the oldest one,
    // wherever reordering has put it in the child list.
    std::map<FrameId, unsigned> seq;  // creation order of live frames
    std::map<FrameId, uint32_t> code;
    // Kept folded to upper case, since the framework's name lookup ignores case.
    std::map<FrameId, std::u16string> name;
    // Settled at creation and not revised: a frame whose name was taken then stays out, even after
    // the holder of the name is destroyed.
    std::set<FrameId> namedEntry;  // entered the name table
    // Membership only; the stacking order is left to the activation test.
    std::set<FrameId> popups, overlays;
    // Grows through a whole script and is not reused after a destruction, so the creation numbers
    // are unique and comparable.
    unsigned next = 0;
};

// Walks the whole tree and checks every invariant against the model.
void CheckTree(FrameId id, const Model& model) {
    // The assertions return from this call only, so a failure deep in the recursion does not stop
    // the callers above; the script tests for failures after each step.
    std::vector<FrameId> children, depth;
    for (FrameId at = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); at;
         at = FrameGetRelative(id, FRAME_RELATION_NEXT_SIBLING, at))
        children.push_back(at);
    for (FrameId at = FrameGetRelative(id, FRAME_RELATION_DEPTH_FIRST, 0); at;
         at = FrameGetRelative(id, FRAME_RELATION_DEPTH_NEXT, at))
        depth.push_back(at);
    // The two lists may order the children differently, so sorted copies are compared: a child
    // missing from one list, or entered twice in it, shows up here.
    std::vector<FrameId> sortedChildren = children, sortedDepth = depth;
    std::sort(sortedChildren.begin(), sortedChildren.end());
    std::sort(sortedDepth.begin(), sortedDepth.end());
    ASSERT_EQ(sortedChildren, sortedDepth) << "both lists of " << id << " hold the same children";
    // Neighbours in the depth list may share a layer but must not go down: layers 0, 2, 5, 5, 6
    // pass, while 0, 5, 2 fails at the last pair.
    for (size_t i = 1; i < depth.size(); ++i)
        ASSERT_LE(FrameGetLayer(depth[i - 1]), FrameGetLayer(depth[i])) << "depth order of " << id;
    std::map<uint32_t, FrameId> firstByCode;
    std::map<std::u16string, FrameId> byName;
    for (FrameId child : children) {
        ASSERT_EQ(FrameGetParent(child), id);
        // at() throws for a frame the model does not know, so a frame left in the tree after the
        // model dropped it fails the test.
        const uint32_t code = model.code.at(child);
        auto it = firstByCode.find(code);
        // Takes the lowest creation number, not the first in list order: if the list holds frames
        // numbered 5 and 2 with the same code, number 2 is expected.
        if (it == firstByCode.end() || model.seq.at(child) < model.seq.at(it->second))
            firstByCode[code] = child;
        // The model lets one child per parent hold a folded name, so this assignment does not
        // overwrite a sibling's entry.
        if (model.namedEntry.count(child))
            byName[model.name.at(child)] = child;
        CheckTree(child, model);
    }
    for (auto [code, first] : firstByCode)
        ASSERT_EQ(FrameGetChild(id, code), first) << "code " << code << " under " << id;
    // Children that did not enter the table are looked up as well: their name must give the
    // sibling that did enter, or 0 once that one is gone.
    for (FrameId child : children) {
        if (model.name.count(child)) {
            auto it = byName.find(model.name.at(child));
            ASSERT_EQ(FrameGetChildByName(id, model.name.at(child).c_str()),
                      it == byName.end() ? 0 : it->second);
        }
    }
}

TEST_F(FrameTree, SeededScriptsKeepListsTablesAndStacksConsistent) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The draws are taken from the generator by modulo rather than through the library's
        // distributions, whose results may differ between implementations, so a reported seed
        // replays the same draws.
        std::mt19937 random(seed);
        Model model;
        std::vector<FrameId> live;
        // The first and third differ in case only, so clashes between folded names come up often.
        const char16_t* names[] = {u"alpha", u"beta", u"ALPHA"};
        // Needs a live frame, as the modulo would otherwise divide by zero; the script forces a
        // creation whenever the list is empty.
        auto pick = [&] { return live[random() % live.size()]; };
        // Drops every frame that is no longer valid, not just the one named, because descendants
        // go together with the destroyed frame.
        auto forget = [&](FrameId gone) {
            Run([&] {
                for (auto it = live.begin(); it != live.end();) {
                    if (!FrameIsValid(*it)) {
                        model.seq.erase(*it);
                        model.code.erase(*it);
                        model.name.erase(*it);
                        model.namedEntry.erase(*it);
                        model.popups.erase(*it);
                        model.overlays.erase(*it);
                        it = live.erase(it);
                    } else {
                        ++it;
                    }
                }
            });
            (void)gone;
        };
        for (unsigned step = 0; step < 150; ++step) {
            // Of the seven values two create, one destroys, one reorders, one sets a layer and two
            // activate.
            const unsigned op = live.empty() ? 0 : random() % 7;
            if (op == 0 || op == 1) {
                // Parent 0 stands for the root: it is used when nothing is live and in about one
                // of three draws otherwise.
                const FrameId parent = live.empty() || random() % 3 == 0 ? 0 : pick();
                const uint32_t code = random() % 3;
                const unsigned kind = random() % 6;
                const uint32_t styles = kind == 0   ? FRAME_STYLE_POPUP
                                        : kind == 1 ? FRAME_STYLE_OVERLAY
                                                    : 0;
                const char16_t* name = random() % 2 ? names[random() % 3] : nullptr;
                const FrameId id = Create(parent, code, styles, name);
                const FrameId parentId = parent ? parent : FrameRootId();
                if (name) {
                    std::u16string folded = name;
                    // Folds the ASCII letters a to z only, by subtracting 32: 'a' is 97 and
                    // becomes 65, 'A'.
                    for (char16_t& c : folded)
                        c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
                    model.name[id] = folded;
                }
                bool entered = false;
                if (name) {
                    entered = true;
                    // The name is free unless a sibling under the same parent holds it in the
                    // table; a sibling that failed to enter does not block it.
                    for (FrameId other : model.namedEntry) {
                        FrameId otherParent = 0;
                        Run([&] { otherParent = FrameGetParent(other); });
                        if (otherParent == parentId && model.name[other] == model.name[id])
                            entered = false;
                    }
                }
                if (entered)
                    model.namedEntry.insert(id);
                model.seq[id] = model.next++;
                model.code[id] = code;
                if (styles & FRAME_STYLE_POPUP)
                    model.popups.insert(id);
                if (styles & FRAME_STYLE_OVERLAY)
                    model.overlays.insert(id);
                live.push_back(id);
            } else if (op == 2) {
                const FrameId gone = pick();
                Run([&] { FrameDestroy(gone); });
                forget(gone);
            } else if (op == 3) {
                const FrameId id = pick();
                FrameId sibling = 0;
                Run([&] {
                    // Half the time the sibling stays 0, which means an end of the list. Otherwise
                    // it is the parent's first child, which can be the moved frame itself, so a
                    // move beside itself is tried too.
                    if (random() % 2)
                        sibling =
                            FrameGetRelative(FrameGetParent(id), FRAME_RELATION_FIRST_CHILD, 0);
                    FrameReorder(id, random() % 2, sibling);
                });
            } else if (op == 4) {
                const FrameId id = pick();
                // The cast comes before the subtraction, so the layers run from -2 to 2; in
                // unsigned arithmetic 0 - 2 would wrap.
                Run([&] { FrameSetLayer(id, int32_t(random() % 5) - 2); });
            } else {
                const FrameId id = pick();
                Run([&] { FrameActivate(id); });
            }
            Run([&] {
                CheckTree(FrameRootId(), model);
                std::vector<FrameId> popups = Ids(FrameTreePopups());
                std::vector<FrameId> overlays = Ids(FrameTreeOverlays());
                // The lists come in stacking order and the sets in id order, so sorting leaves a
                // comparison of membership.
                std::sort(popups.begin(), popups.end());
                std::sort(overlays.begin(), overlays.end());
                EXPECT_EQ(popups, std::vector<FrameId>(model.popups.begin(), model.popups.end()));
                EXPECT_EQ(overlays,
                          std::vector<FrameId>(model.overlays.begin(), model.overlays.end()));
            });
            // Stops at the first bad step: the model and the tree have parted, and later steps
            // would only report the same fault again.
            if (HasFatalFailure() || HasFailure())
                return;
        }
        // Empties the tree so that the next seed's new model starts level with it; Children
        // returns a copy, which the destruction does not disturb.
        for (FrameId id : Children(FrameRootId()))
            Run([&] { FrameDestroy(id); });
    }
}

TEST_F(FrameTree, DuplicateCodesAndNamesFindTheFirst) {
    const FrameId first = Create(0, 7, 0, u"Same");
    const FrameId second = Create(0, 7, 0, u"same");
    Run([&] {
        EXPECT_EQ(FrameGetChild(0, 7), first);
        EXPECT_EQ(FrameGetChildByName(FrameRootId(), u"SAME"), first);
        // The two lookups part here: the code lookup moves on to the second frame, while the name
        // lookup finds nothing.
        FrameDestroy(first);
        EXPECT_EQ(FrameGetChild(0, 7), second);
        EXPECT_EQ(FrameGetChildByName(FrameRootId(), u"same"), 0u)
            << "a later namesake never entered the name table";
        EXPECT_EQ(FrameGetChild(0, 8), 0u);
    });
}

TEST_F(FrameTree, LayersOrderTheDepthListOnly) {
    const FrameId parent = Create(0);
    std::vector<FrameId> kids;
    // Out of order and with a repeated 5: sorted, this gives children 0, 4, 1, 3, 2, where 1 comes
    // before 3 because it took layer 5 first.
    const int32_t layers[] = {0, 5, 6, 5, 2};
    for (int32_t layer : layers) {
        kids.push_back(Create(parent));
        Run([&] { FrameSetLayer(kids.back(), layer); });
    }
    const FrameId moved = Create(parent);
    Run([&] { FrameSetLayer(moved, 5); });
    // After every sibling of layer 5 or below, before the first of layer 6.
    EXPECT_EQ(Depth(parent),
              (std::vector<FrameId>{kids[0], kids[4], kids[1], kids[3], moved, kids[2]}));
    Run([&] { FrameSetLayer(kids[1], 5); });  // same layer: stays where it is
    EXPECT_EQ(Depth(parent),
              (std::vector<FrameId>{kids[0], kids[4], kids[1], kids[3], moved, kids[2]}));
    // Without a sibling, BEFORE moves the frame to the end of the child list and AFTER moves it to
    // the front. The depth list stays as it was.
    Run([&] { FrameReorder(kids[0], FRAME_REORDER_BEFORE, 0); });
    EXPECT_EQ(Children(parent),
              (std::vector<FrameId>{kids[1], kids[2], kids[3], kids[4], moved, kids[0]}));
    EXPECT_EQ(Depth(parent),
              (std::vector<FrameId>{kids[0], kids[4], kids[1], kids[3], moved, kids[2]}));
    Run([&] { FrameReorder(kids[0], FRAME_REORDER_AFTER, 0); });
    EXPECT_EQ(Children(parent).front(), kids[0]);
    Run([&] { FrameReorder(kids[0], FRAME_REORDER_AFTER, kids[2]); });
    EXPECT_EQ(Children(parent),
              (std::vector<FrameId>{kids[1], kids[2], kids[0], kids[3], kids[4], moved}));
    // A copy of a child list holds while the count stays: every move counts,
    // a new layer (the depth list only) does not.
    Run([&] {
        const uint32_t before = FrameGetChildListChangeCount();
        FrameSetLayer(kids[3], 1);
        EXPECT_EQ(FrameGetChildListChangeCount(), before);
        // The frame already stands right after kids[2], so the order does not change, yet the
        // count must.
        FrameReorder(kids[0], FRAME_REORDER_AFTER, kids[2]);
        EXPECT_NE(FrameGetChildListChangeCount(), before) << "a move in place counts too";
    });
    Run([&] {
        EXPECT_TRUE(FrameIsAncestor(parent, kids[3]));
        // A frame counts as its own ancestor, while id 0 has none.
        EXPECT_TRUE(FrameIsAncestor(kids[3], kids[3]));
        EXPECT_FALSE(FrameIsAncestor(kids[3], parent));
        EXPECT_FALSE(FrameIsAncestor(parent, 0));
    });
}

TEST_F(FrameTree, ActivationStacksPopupsBelowTheTooltip) {
    const FrameId low = Create(0, 1, FRAME_STYLE_POPUP);
    const FrameId tip = Create(0, FRAME_CODE_TOOLTIP, FRAME_STYLE_POPUP);
    const FrameId high = Create(0, 2, FRAME_STYLE_POPUP);
    const FrameId inLow = Create(low);
    const FrameId main = Create(0);
    // A new popup goes on top, but the tooltip keeps the last place: high was created after tip
    // and is still entered below it.
    Run([&] { EXPECT_EQ(Ids(FrameTreePopups()), (std::vector<FrameId>{low, high, tip})); });
    Activations().clear();
    // Activating a child raises the popup that holds it: low passes high and stops under the
    // tooltip. The tooltip hears 0 although it stays last in the list.
    Run([&] { FrameActivate(inLow); });
    Run([&] { EXPECT_EQ(Ids(FrameTreePopups()), (std::vector<FrameId>{high, low, tip})); });
    EXPECT_EQ(Activations(),
              (std::vector<std::string>{std::to_string(tip) + ":0", std::to_string(low) + ":1"}));
    Activations().clear();
    Run([&] { FrameActivate(main); });  // the main tree: the top hears, nothing moves
    EXPECT_EQ(Activations(), (std::vector<std::string>{std::to_string(tip) + ":0"}));
    Run([&] {
        EXPECT_EQ(Ids(FrameTreePopups()), (std::vector<FrameId>{high, low, tip}));
        // The tooltip goes before the lines are cleared, so its own messages do not mix with those
        // of the next step.
        FrameDestroy(tip);
    });
    Activations().clear();
    Run([&] { FrameDestroy(low); });  // the top goes: the one below it becomes active
    // The destroyed popup still hears that it is no longer active, before the one below it is told
    // that it is.
    EXPECT_EQ(Activations(),
              (std::vector<std::string>{std::to_string(low) + ":0", std::to_string(high) + ":1"}));
    Run([&] { EXPECT_EQ(FrameGetActivePopup(), high); });
}

TEST_F(FrameTree, AWalkGoesOnWhenItsCurrentChildIsDestroyed) {
    const FrameId parent = Create(0);
    std::vector<FrameId> kids;
    for (unsigned i = 0; i < 4; ++i)
        kids.push_back(Create(parent));
    struct Walk {
        std::vector<FrameId> seen;
        FrameId kill;
        FrameId alsoKill;
    } walk{{}, kids[1], 0};
    // Captures nothing, so that it can be passed as a plain function; its state travels through
    // the user pointer. The id is recorded before the frame is destroyed, and returning true lets
    // the walk go on.
    auto proc = [](void* user, FrameId child) {
        auto* w = static_cast<Walk*>(user);
        w->seen.push_back(child);
        if (child == w->kill)
            FrameDestroy(child);
        return true;
    };
    Run([&] { FrameWalkChildren(parent, FRAME_RELATION_FIRST_CHILD, proc, &walk); });
    // kids[1] was destroyed during its own visit, yet kids[2] and kids[3] are still reached, so
    // the list equals the original four.
    EXPECT_EQ(walk.seen, kids);
    walk = {{}, kids[3], 0};
    Run([&] { FrameWalkChildren(parent, FRAME_RELATION_LAST_CHILD, proc, &walk); });
    // The backward walk destroys the very first child it visits and still goes on to kids[2];
    // kids[1] is absent because the forward walk destroyed it.
    EXPECT_EQ(walk.seen, (std::vector<FrameId>{kids[3], kids[2], kids[0]}));
}

}  // namespace
