// Frame ids, class chains, sends, notifications and broadcasts.
#include "Engine/Frame/FrameMsg.h"

#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Frames are made and driven inside Run, and the outcome is read from the lines CFrameLog
// collects. A line starts with the frame id, or 0 for messages about a class rather than a frame.
// The root comes first, so the first frame a test creates is 2, and the expected lines rely on
// that.
class FrameMsg : public CFrameHarness {
protected:
    // The parameters are in a different order from FrameCreate's, with styles last, so that tests
    // can leave out what they don't use. Parent 0 is what the tests pass for a frame without a
    // parent of its own.
    FrameId Create(FrameProcFn proc, FrameId parent = 0, uint32_t code = 0, uintptr_t param = 0,
                   uint32_t styles = 0) {
        // The id comes out through the reference capture, so Run must have called the lambda by
        // the time it returns.
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, styles, code, proc, param, nullptr); });
        return id;
    }
};

// A destroyed id becomes invalid at once but is reusable only after a tick. With 2 and 3 destroyed
// in that order, a frame made before the tick gets 4, and the two made after it get 3 and then 2.
TEST_F(FrameMsg, IdsStartAfterTheRootAndComeBackLastFreedFirstAfterATick) {
    const FrameId a = Create(nullptr);
    const FrameId b = Create(nullptr);
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    Run([&] {
        FrameDestroy(a);
        FrameDestroy(b);
        EXPECT_FALSE(FrameIsValid(a));
        // Not yet released: a new frame takes a fresh id.
        EXPECT_EQ(FrameCreate(0, 0, 0, nullptr, 0, nullptr), 4u);
        // Destroying 2 a second time must not count as a later release: after the tick, 3 is still
        // handed out before 2.
        FrameDestroy(a);  // a stale id is ignored here
    });
    Tick(16);
    Run([&] {
        EXPECT_FALSE(FrameIsValid(a));
        EXPECT_FALSE(FrameIsValid(b));
        EXPECT_EQ(FrameCreate(0, 0, 0, nullptr, 0, nullptr), b);
        EXPECT_EQ(FrameCreate(0, 0, 0, nullptr, 0, nullptr), a);
    });
}

// The chain is A over B over C. Class set-up runs from the top down, since each class names the
// next one; CREATE then runs from C up to A, so a class finds its base ready. NOTIFY_SELF and
// POST_CREATE go from the top down again.
TEST_F(FrameMsg, ABaseChainIsCreatedBaseFirstAndPassesMessagesDown) {
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    CFrameLog::Of(CFrameLog::ClassB()).base = CFrameLog::ClassC();
    const FrameId id = Create(CFrameLog::ClassA(), 0, 5, 7);
    // The param 7 arrives with CREATE and the code 5 with the notification, the same values for
    // all three classes.
    EXPECT_EQ(CFrameLog::Take(), (Lines{
                                     "0 A PROC_INITIALIZE",
                                     "0 A CLASS_CREATE",
                                     "0 B PROC_INITIALIZE",
                                     "0 B CLASS_CREATE",
                                     "0 C PROC_INITIALIZE",
                                     "0 C CLASS_CREATE",
                                     "2 C CREATE param=7",
                                     "2 B CREATE param=7",
                                     "2 A CREATE param=7",
                                     "2 A NOTIFY_SELF child=2 code=5 notify=2",
                                     "2 B NOTIFY_SELF child=2 code=5 notify=2",
                                     "2 C NOTIFY_SELF child=2 code=5 notify=2",
                                     "2 A POST_CREATE",
                                     "2 B POST_CREATE",
                                     "2 C POST_CREATE",
                                 }));
    // Starts at 1 so that the 0 expected below must have been written by the send.
    uint32_t result = 1;
    Run([&] { result = FrameSendMsg(id, FRAME_MSG_EX, 9, 0); });
    EXPECT_EQ(result, 0u);  // the lowest class's FrameDefProc
    EXPECT_EQ(CFrameLog::Take(), (Lines{"2 A EX+0 p1=9", "2 B EX+0 p1=9", "2 C EX+0 p1=9"}));
    // A second frame of the same classes: no second initialisation.
    Create(CFrameLog::ClassA());
    // Asks for PROC_INITIALIZE alone, because the second frame still logs messages of its own,
    // such as CREATE.
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_PROC_INITIALIZE}), Lines{});
    // The last frame gone (the root, at shutdown): each procedure is told once
    // (in the order of the known-procedure table, which is by address).
    Run([] { FrameShutdown(); });
    Lines shutdown = CFrameLog::Take({FRAME_MSG_PROC_SHUTDOWN});
    std::sort(shutdown.begin(), shutdown.end());
    EXPECT_EQ(shutdown, (Lines{"0 A PROC_SHUTDOWN", "0 B PROC_SHUTDOWN", "0 C PROC_SHUTDOWN"}));
}

// A names B as its base, so B gets CREATE while A is still waiting for its own. A message sent to
// the frame at that moment must stop at B: the log has EX+1 for B and none for A.
TEST_F(FrameMsg, DuringItsCreateOnlyABaseAndTheClassesBelowItAreDispatchable) {
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        // The reaction also runs for the EX+1 it sends. Without this test it would send the
        // message again from inside itself without end.
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSendMsg(hdr->frameId, FRAME_MSG_EX + 1, 0, 0);
        return 0u;
    };
    Create(CFrameLog::ClassA());
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_CREATE, FRAME_MSG_EX + 1}),
              (Lines{"2 B CREATE param=0", "2 B EX+1 p1=0", "2 A CREATE param=0"}));
}

// The child sees its notification first as NOTIFY_SELF, and what it does there decides what the
// parent sees as NOTIFY. The parent is frame 2 and the child is frame 3 in every round.
TEST_F(FrameMsg, NotificationsGoToTheChildThenItsParent) {
    const FrameId parent = Create(CFrameLog::ClassA());
    struct Case {
        const char* name;
        bool handleSelf;
        bool destroySelf;
        Lines parentSees;
    };
    const Case cases[] = {
        {"plain", false, false, {"2 A NOTIFY child=3 code=4 notify=7"}},
        {"handled by the child", true, false, {}},
        // The parent hears of the destruction, not of the notification.
        {"child destroyed meanwhile", false, true, {"2 A NOTIFY child=3 code=4 notify=3"}},
    };
    for (const Case& c : cases) {
        // Set before the child is created, and replaced in each round so that it reads the flags
        // of the current case.
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [&c](const FrameMsgHdr* hdr, uintptr_t p1,
                                                           uintptr_t p2, bool* pass) {
            // The message id is tested first because p1 points to a FrameMsgNotify only for
            // notifications. The second test lets the notices of the child's creation (2) and
            // destruction (3) through, so only the notification sent below, number 7, triggers the
            // case.
            if (hdr->msgId != FRAME_MSG_NOTIFY_SELF ||
                reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId != FRAME_NOTIFY_EX)
                return 0u;
            // For this message p2 points to the handled flag. Setting it to 1 ends the
            // notification at the child, and the parent's list stays empty.
            if (c.handleSelf)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            if (c.destroySelf) {
                *pass = false;
                // The frame goes away inside its own notification. The parent then gets notify=3
                // for the destruction, and the pending notify=7 must not follow it.
                FrameDestroy(hdr->frameId);
            }
            return 0u;
        };
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        FrameId child = 0;
        Run([&] {
            child = FrameCreate(parent, 0, 4, CFrameLog::ClassB(), 0, nullptr);
            // Drops the lines of the creation, so that the comparison covers only the notification
            // and what it caused.
            CFrameLog::Take();
            FrameNotifyParent(child, FRAME_NOTIFY_EX, 1, 2);
        });
        EXPECT_EQ(CFrameLog::Take({FRAME_MSG_NOTIFY}), c.parentSees) << c.name;
        // In the last case the child is already gone, and the stale id is ignored.
        Run([&] { FrameDestroy(child); });
        // The tick releases id 3, so the next round's child gets it again and the fixed child=3 in
        // the table holds.
        Tick(16);
        CFrameLog::Take();
    }
}

// The ids are a = 2, b = 3, c = 4 and d = 5. Registering in the order c, a, c, b gives 4, 2, 3:
// the repeated registration neither moves c nor makes it hear the message twice.
TEST_F(FrameMsg, BroadcastsReachRegisteredFramesInTheirFirstOrder) {
    const FrameId a = Create(CFrameLog::ClassA());
    const FrameId b = Create(CFrameLog::ClassB());
    const FrameId c = Create(CFrameLog::ClassC());
    const uint32_t msg = FRAME_MSG_GAME + 3;
    CFrameLog::Take();
    Run([&] {
        FrameRegisterMsg(c, msg);
        FrameRegisterMsg(a, msg);
        FrameRegisterMsg(c, msg);  // once
        FrameRegisterMsg(b, msg);
        FrameBroadcastMsg(msg, 1, 0);
        // A message without registrations reaches no frame and is not an error.
        FrameBroadcastMsg(FRAME_MSG_GAME + 4, 1, 0);  // nobody's
    });
    EXPECT_EQ(CFrameLog::Take(), (Lines{"4 C GAME+3", "2 A GAME+3", "3 B GAME+3"}));
    // During a broadcast: a later frame unregistered, another destroyed, a
    // new registration made; none of them is called by this broadcast.
    const FrameId d = Create(CFrameLog::ClassD());
    // Frame c registered first, so its reaction runs before a and b have been reached. The
    // broadcast under way must therefore skip both of them, and must also leave out d, which is
    // added while it runs.
    CFrameLog::Of(CFrameLog::ClassC()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                      bool*) {
        if (hdr->msgId == msg) {
            FrameUnregisterMsg(a, msg);
            FrameDestroy(b);
            FrameRegisterMsg(d, msg);
        }
        return 0u;
    };
    Run([&] { FrameBroadcastMsg(msg, 2, 0); });
    EXPECT_EQ(CFrameLog::Take({msg}), Lines{"4 C GAME+3"});
    // C's reaction runs again here: a is unregistered and b destroyed a second time without
    // effect, and registering d again does not double it. So d is called once, after c.
    Run([&] { FrameBroadcastMsg(msg, 3, 0); });
    EXPECT_EQ(CFrameLog::Take({msg}), (Lines{"4 C GAME+3", "5 D GAME+3"}));
}

// Neither frame registered for FRAME_MSG_FRAME, and B registered for nothing, so the single TICK
// line shows that a framework message needs a registration just as a game message does.
TEST_F(FrameMsg, FrameworkBroadcastsReachOnlyRegisteredFrames) {
    const FrameId a = Create(CFrameLog::ClassA());
    Create(CFrameLog::ClassB());
    Run([&] { FrameRegisterMsg(a, FRAME_MSG_TICK); });
    CFrameLog::Take();
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_TICK, FRAME_MSG_FRAME}), Lines{"2 A TICK"});
}

TEST_F(FrameMsg, GameMessagesReachPlainReceiversAndFramesAlike) {
    // Being static, the list needs no capture, so the receiver can be a lambda without one. It
    // outlives the test body, which is why it is cleared before use.
    static std::vector<uint32_t> s_seen;
    s_seen.clear();
    const FrameBroadcastProc receiver = [](void*, uint32_t msgId, uintptr_t, uintptr_t) {
        s_seen.push_back(msgId);
    };
    const FrameId a = Create(CFrameLog::ClassA());
    CFrameLog::Take();
    Run([&] {
        FrameBroadcastRegister(receiver, nullptr);
        FrameRegisterMsg(a, FRAME_MSG_GAME + 9);
        // The number counts from FRAME_MSG_GAME: 9 here arrives as FRAME_MSG_GAME + 9 at both the
        // receiver and the frame.
        FrameBroadcastWords(9, {1, 2});
        FrameBroadcastUnregister(receiver, nullptr);
    });
    EXPECT_EQ(s_seen, std::vector<uint32_t>{FRAME_MSG_GAME + 9});
    EXPECT_EQ(CFrameLog::Take(), Lines{"2 A GAME+9"});
}

// Index 0 is the class the frame was created with, and a pushed class goes on top and is asked
// first. Replacing index 1 sends DESTROY to B before D is initialised and created there, after
// which messages go to D and then A.
TEST_F(FrameMsg, APushedClassTakesTheSendsAndIsInitialisedOnlyOnce) {
    const FrameId id = Create(CFrameLog::ClassA());
    // This frame initialises B's procedure beforehand. The push below therefore logs CLASS_CREATE
    // for B but no PROC_INITIALIZE, while C, new at its push, logs both.
    Create(CFrameLog::ClassB());
    CFrameLog::Take();
    Run([&] {
        EXPECT_EQ(FramePushClass(id, CFrameLog::ClassB(), 0x4), 1u);
        EXPECT_TRUE(FrameHasClass(id, CFrameLog::ClassB()));
        FrameSendMsg(id, FRAME_MSG_EX, 1, 0);
        EXPECT_EQ(FramePushClass(id, CFrameLog::ClassC(), 0), 2u);
        FramePopClass(id, 2);
        FrameSetClass(id, 1, CFrameLog::ClassD(), 0);
        FrameSendMsg(id, FRAME_MSG_EX, 2, 0);
    });
    EXPECT_EQ(CFrameLog::Take(), (Lines{
                                     "0 B CLASS_CREATE",
                                     "2 B CREATE param=0",
                                     "2 B EX+0 p1=1",
                                     "2 A EX+0 p1=1",
                                     "0 C PROC_INITIALIZE",
                                     "0 C CLASS_CREATE",
                                     "2 C CREATE param=0",
                                     "2 B DESTROY",
                                     "0 D PROC_INITIALIZE",
                                     "2 D CREATE param=0",
                                     "2 D EX+0 p1=2",
                                     "2 A EX+0 p1=2",
                                 }));
}

// A pushed class is created as in chain creation: the base it names goes
// below it, created first, unless the chain holds that procedure already.
TEST_F(FrameMsg, APushedClassNamesItsBaseAsInChainCreation) {
    // C brings a base that the chain lacks, while E further down names A, which it already has.
    // Pushing C thus adds two entries and pushing E adds one.
    CFrameLog::Of(CFrameLog::ClassC()).base = CFrameLog::ClassD();
    CFrameLog::Of(CFrameLog::ClassC()).baseFlags = 0x8;
    CFrameLog::Of(CFrameLog::ClassE()).base = CFrameLog::ClassA();
    const FrameId id = Create(CFrameLog::ClassA());
    CFrameLog::Take();
    Run([&] {
        // The result is the index of the pushed class itself, not of its base: A is at 0, D goes
        // in at 1 and C at 2. E then lands at 3.
        EXPECT_EQ(FramePushClass(id, CFrameLog::ClassC(), 0x4), 2u) << "D at 1, C at 2";
        EXPECT_TRUE(FrameHasClass(id, CFrameLog::ClassD()));
        EXPECT_EQ(FramePushClass(id, CFrameLog::ClassE(), 0), 3u) << "A is there already";
        FrameSendMsg(id, FRAME_MSG_EX, 1, 0);
    });
    // C is initialised before D because C has to name its base first, but D gets CREATE before C.
    // E's push logs no second CREATE for A, and the send runs from index 3 down to 0.
    EXPECT_EQ(CFrameLog::Take(), (Lines{
                                     "0 C PROC_INITIALIZE",
                                     "0 C CLASS_CREATE",
                                     "0 D PROC_INITIALIZE",
                                     "0 D CLASS_CREATE",
                                     "2 D CREATE param=0",
                                     "2 C CREATE param=0",
                                     "0 E PROC_INITIALIZE",
                                     "0 E CLASS_CREATE",
                                     "2 E CREATE param=0",
                                     "2 E EX+0 p1=1",
                                     "2 C EX+0 p1=1",
                                     "2 D EX+0 p1=1",
                                     "2 A EX+0 p1=1",
                                 }));
}

// A class that pushes classes during its own call keeps a header whose
// param word is still its own entry's.
TEST_F(FrameMsg, AClassPushingClassesInItsOwnCallKeepsItsParamWord) {
    CFrameLog::Of(CFrameLog::ClassE()).quiet = true;
    static uintptr_t s_seen;
    s_seen = 0;
    CFrameLog::Of(CFrameLog::ClassC()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        if (hdr->msgId == FRAME_MSG_CREATE) {
            // The 40 pushes make the chain grow until its storage moves, while C's CREATE is still
            // running. The write after the loop goes through the same header, so the header's
            // param pointer has to follow C's entry to its new place.
            for (int i = 0; i < 40; ++i)
                FramePushClass(hdr->frameId, CFrameLog::ClassE(), 0);
            *hdr->param = 77;
        } else if (hdr->msgId == FRAME_MSG_EX) {
            // Reads the word back through the header of a later message. Any value but 77 means
            // that the write during CREATE missed C's entry.
            s_seen = *hdr->param;
        } else if (hdr->msgId == FRAME_MSG_DESTROY) {
            *hdr->param = 0;
        }
        return 0u;
    };
    // Covers both ways for C to get its CREATE: as the class the frame is made with, and as a
    // class pushed onto a finished frame.
    for (const bool pushed : {false, true}) {
        // Without the reset, the 77 of the first round would let the second one pass even if its
        // message never reached C.
        s_seen = 0;
        FrameId id = 0;
        Run([&] {
            if (pushed) {
                id = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, nullptr);
                FramePushClass(id, CFrameLog::ClassC(), 0);
            } else {
                id = FrameCreate(0, 0, 0, CFrameLog::ClassC(), 0, nullptr);
            }
            FrameSendMsg(id, FRAME_MSG_EX, 0, 0);
            FrameDestroy(id);
        });
        EXPECT_EQ(s_seen, 77u) << (pushed ? "pushed" : "created");
    }
}

// A passes the message down to B, which destroys the frame while both calls are still open. B's 3
// must still come back as the result of the send, and DESTROY goes to A and then B, the reverse of
// CREATE.
TEST_F(FrameMsg, AFrameDestroyedInsideASendIsNotTouchedAgain) {
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool* pass) {
        if (hdr->msgId == FRAME_MSG_EX) {
            *pass = false;
            FrameDestroy(hdr->frameId);
        }
        return 3u;
    };
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    const FrameId id = Create(CFrameLog::ClassA());
    CFrameLog::Take();
    uint32_t result = 0;
    Run([&] {
        result = FrameSendMsg(id, FRAME_MSG_EX, 0, 0);
        // The id is already invalid here, within the same Run and before a tick has released it.
        EXPECT_FALSE(FrameIsValid(id));
    });
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_EX, FRAME_MSG_DESTROY}),
              (Lines{"2 A EX+0 p1=0", "2 B EX+0 p1=0", "2 A DESTROY", "2 B DESTROY"}));
}

// A pass-down after the chain it came from changed under it: it takes the
// chain as it is now, and nothing of a frame destroyed meanwhile.
TEST_F(FrameMsg, APassDownFollowsWhatChangedBeforeIt) {
    // Each change runs while A handles the message, just before it passes on to the class below.
    // B, as A's base, is at index 0 and A at 1, so replacing index 0 sends the message to D.
    // Classes pushed above A must not receive it, since the message has already passed their
    // place.
    const struct {
        const char* name;
        std::function<void(FrameId self, FrameId other)> change;
        const char* reaches;  // the class below A that gets the message, or none
    } cases[] = {
        {"classes pushed until the chain moves",
         [](FrameId self, FrameId) {
             for (int i = 0; i < 40; ++i)
                 FramePushClass(self, CFrameLog::ClassC(), 0);
         },
         "B"},
        {"a class pushed and popped",
         [](FrameId self, FrameId) {
             FramePopClass(self, FramePushClass(self, CFrameLog::ClassC(), 0));
         },
         "B"},
        {"the class below replaced",
         [](FrameId self, FrameId) { FrameSetClass(self, 0, CFrameLog::ClassD(), 0); }, "D"},
        {"another frame destroyed", [](FrameId, FrameId other) { FrameDestroy(other); }, "B"},
        {"its own frame destroyed", [](FrameId self, FrameId) { FrameDestroy(self); }, nullptr},
    };
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    CFrameLog::Of(CFrameLog::ClassC()).quiet = true;
    for (const auto& c : cases) {
        // Off while the frames are created and during the first send, so the change happens in the
        // middle of the second send only.
        bool armed = false;
        FrameId self = 0, other = 0;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t,
                                                          uintptr_t, bool*) {
            if (hdr->msgId == FRAME_MSG_EX && armed) {
                // Cleared before the change runs, which makes it happen once per case.
                armed = false;
                c.change(self, other);
            }
            return 0u;
        };
        self = Create(CFrameLog::ClassA());
        other = Create(CFrameLog::ClassA());
        Run([&] {
            // This send walks the unchanged chain first. If anything were remembered from it, the
            // second send would show it by going to the wrong class.
            FrameSendMsg(self, FRAME_MSG_EX, 1, 0);  // the chain as it was made
            CFrameLog::Take();
            armed = true;
            FrameSendMsg(self, FRAME_MSG_EX, 2, 0);
        });
        // Built from the actual id because it differs between cases. The first case has 2 and 3
        // and destroys them in that order, so the next one gets 3 for self and 2 for other.
        Lines expected{std::to_string(self) + " A EX+0 p1=2"};
        if (c.reaches)
            expected.push_back(std::to_string(self) + " " + c.reaches + " EX+0 p1=2");
        EXPECT_EQ(CFrameLog::Take({FRAME_MSG_EX}), expected) << c.name;
        Run([&] {
            for (FrameId id : {self, other})
                if (FrameIsValid(id))
                    FrameDestroy(id);
        });
        Tick(16);
        CFrameLog::Take();
    }
}

// A broadcast after the chains, flags or registrations of the frames it
// reaches changed (between two broadcasts or during the second): each frame
// gets it at the class on top now, with that entry's own word, index and
// flags, once, in the order of registration.
TEST_F(FrameMsg, BroadcastsFollowChangesToTheFramesTheyReach) {
    const uint32_t msg = FRAME_MSG_GAME + 5;
    Lines seen;
    // Each class marks its own word and reports the header of a broadcast.
    const auto report = [&](char tag) {
        // The tag and the message number are captured by value, as the returned lambda is called
        // long after report has returned. The list is shared by reference, so lines of all classes
        // land in it in order of arrival.
        return [&seen, tag, msg](const FrameMsgHdr* hdr, uintptr_t, uintptr_t, bool* pass) {
            if (hdr->msgId == FRAME_MSG_CREATE)
                *hdr->param = uintptr_t(tag);
            if (hdr->msgId == FRAME_MSG_DESTROY)
                *hdr->param = 0;
            // One line per frame: the class on top reports and then stops the message, so the
            // classes below it add nothing.
            if (hdr->msgId == msg) {
                char line[64];
                // For these messages hdr->reserved carries the index of the entry in its chain.
                // The dispatchable bit is masked out, which leaves just the flags the test itself
                // has set.
                std::snprintf(line, sizeof(line), "%u %c at %u flags=%x word=%c", hdr->frameId, tag,
                              hdr->reserved, hdr->classFlags & ~CLASS_FLAG_DISPATCHABLE,
                              char(*hdr->param));
                seen.push_back(line);
                *pass = false;
            }
            return 0u;
        };
    };
    CFrameLog::Of(CFrameLog::ClassB()).reaction = report('B');
    CFrameLog::Of(CFrameLog::ClassC()).reaction = report('C');
    CFrameLog::Of(CFrameLog::ClassC()).quiet = true;
    using Ids = std::array<FrameId, 5>;
    // In the reached column, 3B1+4 reads as frame f[3], class B at index 1 with flags 4; the flags
    // are left out when they are zero.
    const struct {
        const char* name;
        std::function<void(const Ids&)> between;  // after the first broadcast
        std::function<void(const Ids&)> during;   // when the first frame gets the second
        const char* reached;  // by the second: frame number, class, index (+ flags)
        const char* after;    // the frame numbers a third reaches once f[1] registered again
    } cases[] = {
        {"a class pushed between",
         [](const Ids& f) { FramePushClass(f[1], CFrameLog::ClassB(), 4); }, nullptr,
         "0A0 1B1+4 2A0 3A0 4A0", "0 2 3 4 1"},
        {"a class pushed on a later frame during", nullptr,
         [](const Ids& f) { FramePushClass(f[3], CFrameLog::ClassB(), 4); },
         "0A0 1A0 2A0 3B1+4 4A0", "0 2 3 4 1"},
        {"classes pushed until the chain moves during", nullptr,
         [](const Ids& f) {
             // With A at index 0, the last of the 40 pushed classes sits at index 40, hence 2C40.
             // Frame f[2] has not been reached yet when this runs.
             for (int i = 0; i < 40; ++i)
                 FramePushClass(f[2], CFrameLog::ClassC(), 0);
         },
         "0A0 1A0 2C40 3A0 4A0", "0 2 3 4 1"},
        {"flags changed between",
         [](const Ids& f) { FrameSetClassFlags(f[4], CFrameLog::ClassA(), 0x10, 0); }, nullptr,
         "0A0 1A0 2A0 3A0 4A0+10", "0 2 3 4 1"},
        {"a class pushed and popped between",
         [](const Ids& f) { FramePopClass(f[2], FramePushClass(f[2], CFrameLog::ClassB(), 4)); },
         nullptr, "0A0 1A0 2A0 3A0 4A0", "0 2 3 4 1"},
        {"most registrations removed during", nullptr,
         [msg](const Ids& f) {
             FrameUnregisterMsg(f[1], msg);
             FrameUnregisterMsg(f[2], msg);
             FrameDestroy(f[3]);
         },
         "0A0 4A0", "0 4 1"},
        {"registrations removed inside the same broadcast sent again", nullptr,
         [msg](const Ids& f) {
             // Frame f[0] has already reported when it sends the inner broadcast. That one adds
             // 0A0 4A0, then the outer one goes on past the three removed frames to f[4], which
             // gives 0A0 0A0 4A0 4A0.
             FrameUnregisterMsg(f[1], msg);
             FrameUnregisterMsg(f[2], msg);
             FrameUnregisterMsg(f[3], msg);
             FrameBroadcastMsg(msg, 0, 0);
         },
         "0A0 0A0 4A0 4A0", "0 4 1"},
    };
    for (const auto& c : cases) {
        Ids f{};
        bool armed = false;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [&, reportA = report('A')](
                                                          const FrameMsgHdr* hdr, uintptr_t p1,
                                                          uintptr_t p2, bool* pass) {
            // Reports before the change is made, so the line of f[0] comes ahead of any lines from
            // a nested broadcast.
            const uint32_t result = reportA(hdr, p1, p2, pass);
            if (hdr->msgId == msg && hdr->frameId == f[0] && armed) {
                // Must come before the call: the last case broadcasts the same message again, and
                // f[0] would otherwise start the change anew each time without end.
                armed = false;
                c.during(f);
            }
            return result;
        };
        for (FrameId& id : f)
            id = Create(CFrameLog::ClassA());
        Run([&] {
            // Registering in array order makes the frame numbers 0 to 4 the expected order of
            // arrival as well.
            for (FrameId id : f)
                FrameRegisterMsg(id, msg);
            FrameBroadcastMsg(msg, 0, 0);  // the chains as they were made
            if (c.between)
                c.between(f);
            seen.clear();
            // An empty function converts to false, so a case without a during step is never armed
            // and the empty function is not called.
            armed = bool(c.during);
            FrameBroadcastMsg(msg, 0, 0);
        });
        std::string reached;
        for (const std::string& line : seen) {
            unsigned id = 0, index = 0, flags = 0;
            char tag = 0, word = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%u %c at %u flags=%x word=%c", &id, &tag, &index,
                                  &flags, &word),
                      5)
                << line;
            EXPECT_EQ(word, tag) << c.name << ": " << line;  // the entry's own word
            // Turns the id into its place in the array, because ids differ from case to case while
            // the table speaks of frames 0 to 4. An id that is not found becomes 5 and fails the
            // comparison.
            const auto number = std::find(f.begin(), f.end(), id) - f.begin();
            char part[32];
            // When the flags are zero the shorter format is used, and snprintf ignores the extra
            // argument.
            std::snprintf(part, sizeof(part), flags ? "%s%d%c%u+%x" : "%s%d%c%u",
                          reached.empty() ? "" : " ", int(number), tag, index, flags);
            reached += part;
        }
        EXPECT_EQ(reached, c.reached) << c.name;
        // The registrations left keep their order; a new one goes last.
        Run([&] {
            seen.clear();
            // Removing f[1] first matters where it is still registered: registering alone would
            // leave it in its old place. In the cases that removed it already, the call does
            // nothing.
            FrameUnregisterMsg(f[1], msg);
            FrameRegisterMsg(f[1], msg);
            FrameBroadcastMsg(msg, 0, 0);
        });
        std::string after;
        for (const std::string& line : seen) {
            // stoul stops at the first character that is not a digit, so it reads just the frame
            // id at the start of the line.
            const auto number =
                std::find(f.begin(), f.end(), FrameId(std::stoul(line))) - f.begin();
            after += (after.empty() ? "" : " ") + std::to_string(number);
        }
        EXPECT_EQ(after, c.after) << c.name;
        Run([&] {
            for (FrameId id : f)
                if (FrameIsValid(id))
                    FrameDestroy(id);
        });
        // Releases the destroyed ids before the next case creates its five frames.
        Tick(16);
        CFrameLog::Take();
    }
}

}  // namespace

namespace {

// The caller's faults the framework stops on (each case in a process of its own).
class FrameDeathTest : public CFrameHarness {};

TEST_F(FrameDeathTest, MisuseStopsWithItsReason) {
    // In this style the child process starts the test program anew and runs the test again up to
    // the case in question, so the steps above the loop must give the same state each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameId stale = 0;
    Run([&] {
        stale = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        FrameDestroy(stale);
    });
    // The root is a valid frame, so the cases using it get past the id check and stop on the
    // message or notification number.
    const FrameId live = FrameRootId();
    // Each reason is the text of the failed check. The last case needs no preparation, as the
    // harness has already initialised the framework and a second call is the fault.
    const struct {
        const char* reason;
        std::function<void()> step;
    } cases[] = {
        {"Validate(id)", [&] { FrameSendMsg(stale, FRAME_MSG_EX, 0, 0); }},
        {"msgId >= FRAME_MSG_EX", [&] { FrameSendMsg(live, FRAME_MSG_TIP_SHOW, 0, 0); }},
        {"msgId >= FRAME_MSG_EX", [] { FrameBroadcastMsg(FRAME_MSG_TIP_SHOW, 0, 0); }},
        {"notifyId >= FRAME_NOTIFY_EX",
         [&] { FrameNotifyParent(live, FRAME_NOTIFY_TOUCH_DOWN, 0, 0); }},
        {"!s_initialized", [this] { FrameInitialize(m_device); }},
    };
    // EXPECT_DEATH matches a pattern, and a reason such as Validate(id) has parentheses that would
    // be read as a group, so the text goes through Literal.
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.step), Literal(c.reason)) << c.reason;
}

}  // namespace
