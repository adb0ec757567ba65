// The frame record: creation and destruction order, closing, enable, show,
// visibility and the interface-hide counter.
#include "Engine/Frame/Frame.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// These tests create frames of the logging classes, act on them inside Run and compare the
// messages that CFrameLog recorded, line by line. A logged line starts with the frame's id, and
// the first frame a test creates has id 2. A reaction set on a class lets a test answer or
// interrupt a message while the framework is still working through it. Create takes its arguments
// in another order than FrameCreate: the code comes before the styles.
class FrameRecord : public CFrameHarness {
protected:
    FrameId Create(FrameProcFn proc, FrameId parent = 0, uint32_t code = 0, uint32_t styles = 0) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, styles, code, proc, 0, nullptr); });
        return id;
    }
};

TEST_F(FrameRecord, AParentIsDestroyedAfterItsChildrenLastCreatedFirst) {
    const FrameId parent = Create(CFrameLog::ClassA());
    Create(CFrameLog::ClassB(), parent, 1);
    Create(CFrameLog::ClassB(), parent, 2);
    Create(CFrameLog::ClassB(), parent, 3);
    CFrameLog::Of(CFrameLog::ClassB()).quiet = false;
    // Throws away the creation messages, so the expected list begins with the destruction.
    CFrameLog::Take();
    Run([&] { FrameDestroy(parent); });
    // The parent, id 2, hears first that it is going. Then the children follow from the newest, 5,
    // to the oldest, 3, each with its own notice, the parent's notice and its DESTROY. The
    // parent's DESTROY comes last, so it can still be told about each child.
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY, FRAME_MSG_DESTROY}),
              (Lines{
                  "2 A NOTIFY_SELF child=2 code=0 notify=3",
                  "5 B NOTIFY_SELF child=5 code=3 notify=3",
                  "2 A NOTIFY child=5 code=3 notify=3",
                  "5 B DESTROY",
                  "4 B NOTIFY_SELF child=4 code=2 notify=3",
                  "2 A NOTIFY child=4 code=2 notify=3",
                  "4 B DESTROY",
                  "3 B NOTIFY_SELF child=3 code=1 notify=3",
                  "2 A NOTIFY child=3 code=1 notify=3",
                  "3 B DESTROY",
                  "2 A DESTROY",
              }));
}

TEST_F(FrameRecord, AChildThatDestroysItsParentWhileBeingDestroyedEndsTheLoopCleanly) {
    const FrameId parent = Create(CFrameLog::ClassA());
    const FrameId first = Create(CFrameLog::ClassB(), parent);
    Create(CFrameLog::ClassB(), parent);
    // Both children call FrameDestroy on the parent while the parent's own destruction is under
    // way. The nested calls must neither restart the loop nor destroy a frame twice, which is why
    // the log holds one DESTROY for each of the three frames.
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [parent](const FrameMsgHdr* hdr, uintptr_t,
                                                           uintptr_t, bool*) {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF)
            FrameDestroy(parent);
        return 0u;
    };
    Run([&] {
        FrameDestroy(parent);
        // Checked within the same Run: the ids stop being valid as soon as FrameDestroy returns,
        // not at the next tick.
        EXPECT_FALSE(FrameIsValid(parent));
        EXPECT_FALSE(FrameIsValid(first));
    });
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_DESTROY}),
              (Lines{"4 B DESTROY", "3 B DESTROY", "2 A DESTROY"}));
}

TEST_F(FrameRecord, CloseDestroysUnlessTheFrameOrItsParentKeepsIt) {
    struct Case {
        const char* name;
        bool frameKeeps;
        bool parentKeeps;
        bool survives;
        bool parentNotified;
    };
    // A frame that keeps itself also stops the notice to its parent. The parent is asked only when
    // the frame did not object, and may then keep the child in its turn.
    const Case cases[] = {
        {"nobody handles it", false, false, false, true},
        {"the frame keeps itself", true, false, true, false},
        {"the parent keeps it", false, true, true, true},
    };
    for (const Case& c : cases) {
        const FrameId parent = Create(CFrameLog::ClassA());
        const FrameId child = Create(CFrameLog::ClassB(), parent);
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [&c](const FrameMsgHdr* hdr, uintptr_t,
                                                           uintptr_t p2, bool*) {
            // The frame refuses the close by writing 1 through p2; left alone, the message lets
            // the close go on.
            if (hdr->msgId == FRAME_MSG_CLOSE && c.frameKeeps)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            return 0u;
        };
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [&c](const FrameMsgHdr* hdr, uintptr_t p1,
                                                           uintptr_t, bool*) {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The message id is tested first, since p1 points to a FrameMsgNotify for that message
            // alone; the && keeps notifyId from being read for others. The parent's answer goes
            // through the pointer in notifyParam.
            if (hdr->msgId == FRAME_MSG_NOTIFY && notify->notifyId == FRAME_NOTIFY_CLOSE &&
                c.parentKeeps)
                *reinterpret_cast<uint32_t*>(notify->notifyParam) = 1;
            return 0u;
        };
        CFrameLog::Take();
        bool valid = false;
        Run([&] {
            FrameClose(child);
            valid = FrameIsValid(child);
        });
        EXPECT_EQ(valid, c.survives) << c.name;
        const Lines notified = CFrameLog::Take({FRAME_MSG_NOTIFY});
        // Looks at the first notice alone. When nobody keeps the child its destruction sends a
        // further notice, notify=3, after the close notice, notify=1.
        const bool closeNotified =
            !notified.empty() && notified[0].find("notify=1") != std::string::npos;
        EXPECT_EQ(closeNotified, c.parentNotified) << c.name;
        CFrameLog::Reset();
        // Takes a surviving child along with its parent, so the next row starts without frames of
        // this one.
        Run([&] { FrameDestroy(parent); });
        Tick(16);
    }
}

TEST_F(FrameRecord, EnableAndShowSendOnlyOnAChange) {
    const FrameId id = Create(CFrameLog::ClassA());
    CFrameLog::Take();
    Run([&] {
        // A frame starts enabled and shown, so this call and FrameShow(id, true) change nothing
        // and send nothing. The second FrameEnable(id, false) is silent too, which leaves one line
        // for each state.
        FrameEnable(id, true);
        FrameEnable(id, false);
        FrameEnable(id, false);
        EXPECT_FALSE(FrameIsEnabled(id));
        FrameShow(id, true);
        FrameShow(id, false);
        // Frame id 0 is accepted here and has no effect on the log.
        FrameShowOptional(0, true);
        EXPECT_FALSE(FrameIsShown(id));
    });
    EXPECT_EQ(CFrameLog::Take(), (Lines{"2 A ENABLE 0", "2 A SHOW 0"}));
}

TEST_F(FrameRecord, StylesGiveTheStartingStateBeforeTheClassesAreCreated) {
    // Static, so that the lambda can write to it without a capture.
    static uint32_t s_stateAtCreate;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            s_stateAtCreate = FrameGetState(hdr->frameId);
        return 0u;
    };
    const FrameId id = Create(CFrameLog::ClassA(), 0, 0, FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED);
    // During CREATE the style bits are already part of the state, while FRAME_STATE_CREATED is not
    // yet set; the last check finds it once creation is over.
    EXPECT_EQ(s_stateAtCreate, FRAME_STATE_CONSTRUCTED | FRAME_STATE_HIDE_WITH_INTERFACE |
                                   FRAME_STATE_HIDDEN | FRAME_STATE_DISABLED);
    Run([&] { EXPECT_TRUE(FrameGetState(id) & FRAME_STATE_CREATED); });
}

TEST_F(FrameRecord, VisibilityFollowsTheAncestorsAndTheInterfaceCounterNests) {
    const FrameId parent = Create(nullptr);
    const FrameId child = Create(nullptr, parent);
    const FrameId popup = Create(nullptr, child, 0, FRAME_STYLE_POPUP);
    Run([&] {
        FrameShow(parent, false);
        // FrameIsShown looks at the frame's own flag, which nobody cleared; FrameIsVisible also
        // asks the ancestors, and the parent is hidden.
        EXPECT_TRUE(FrameIsShown(child));
        EXPECT_FALSE(FrameIsVisible(child));
        FrameEnable(parent, false);
        EXPECT_FALSE(FrameIsEnabledInTree(child));
        EXPECT_TRUE(FrameIsEnabledInTree(popup));  // a popup ends the walk
        // Hides are counted: two hides and one show leave one hide open, so the interface stays
        // hidden until the second show.
        FrameShowInterface(false);
        FrameShowInterface(false);
        FrameShowInterface(true);
        EXPECT_FALSE(FrameIsInterfaceShown());
        FrameShowInterface(true);
        EXPECT_TRUE(FrameIsInterfaceShown());
    });
}

}  // namespace
