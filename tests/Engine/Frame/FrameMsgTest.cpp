// Frame ids, class chains, sends, notifications and broadcasts.
#include "Engine/Frame/FrameMsg.h"

#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class FrameMsg : public CFrameHarness {
protected:
    FrameId Create(FrameProcFn proc, FrameId parent = 0, uint32_t code = 0, uintptr_t param = 0,
                   uint32_t styles = 0) {
        FrameId id = 0;
        Run([&] { id = FrameCreate(parent, styles, code, proc, param, nullptr); });
        return id;
    }
};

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

TEST_F(FrameMsg, ABaseChainIsCreatedBaseFirstAndPassesMessagesDown) {
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    CFrameLog::Of(CFrameLog::ClassB()).base = CFrameLog::ClassC();
    const FrameId id = Create(CFrameLog::ClassA(), 0, 5, 7);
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
    uint32_t result = 1;
    Run([&] { result = FrameSendMsg(id, FRAME_MSG_EX, 9, 0); });
    EXPECT_EQ(result, 0u);  // the lowest class's FrameDefProc
    EXPECT_EQ(CFrameLog::Take(), (Lines{"2 A EX+0 p1=9", "2 B EX+0 p1=9", "2 C EX+0 p1=9"}));
    // A second frame of the same classes: no second initialisation.
    Create(CFrameLog::ClassA());
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_PROC_INITIALIZE}), Lines{});
    // The last frame gone (the root, at shutdown): each procedure is told once
    // (in the order of the known-procedure table, which is by address).
    Run([] { FrameShutdown(); });
    Lines shutdown = CFrameLog::Take({FRAME_MSG_PROC_SHUTDOWN});
    std::sort(shutdown.begin(), shutdown.end());
    EXPECT_EQ(shutdown, (Lines{"0 A PROC_SHUTDOWN", "0 B PROC_SHUTDOWN", "0 C PROC_SHUTDOWN"}));
}

TEST_F(FrameMsg, DuringItsCreateOnlyABaseAndTheClassesBelowItAreDispatchable) {
    CFrameLog::Of(CFrameLog::ClassA()).base = CFrameLog::ClassB();
    CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        if (hdr->msgId == FRAME_MSG_CREATE)
            FrameSendMsg(hdr->frameId, FRAME_MSG_EX + 1, 0, 0);
        return 0u;
    };
    Create(CFrameLog::ClassA());
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_CREATE, FRAME_MSG_EX + 1}),
              (Lines{"2 B CREATE param=0", "2 B EX+1 p1=0", "2 A CREATE param=0"}));
}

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
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [&c](const FrameMsgHdr* hdr, uintptr_t p1,
                                                           uintptr_t p2, bool* pass) {
            if (hdr->msgId != FRAME_MSG_NOTIFY_SELF ||
                reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId != FRAME_NOTIFY_EX)
                return 0u;
            if (c.handleSelf)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            if (c.destroySelf) {
                *pass = false;
                FrameDestroy(hdr->frameId);
            }
            return 0u;
        };
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        FrameId child = 0;
        Run([&] {
            child = FrameCreate(parent, 0, 4, CFrameLog::ClassB(), 0, nullptr);
            CFrameLog::Take();
            FrameNotifyParent(child, FRAME_NOTIFY_EX, 1, 2);
        });
        EXPECT_EQ(CFrameLog::Take({FRAME_MSG_NOTIFY}), c.parentSees) << c.name;
        Run([&] { FrameDestroy(child); });
        Tick(16);
        CFrameLog::Take();
    }
}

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
        FrameBroadcastMsg(FRAME_MSG_GAME + 4, 1, 0);  // nobody's
    });
    EXPECT_EQ(CFrameLog::Take(), (Lines{"4 C GAME+3", "2 A GAME+3", "3 B GAME+3"}));
    // During a broadcast: a later frame unregistered, another destroyed, a
    // new registration made; none of them is called by this broadcast.
    const FrameId d = Create(CFrameLog::ClassD());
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
    Run([&] { FrameBroadcastMsg(msg, 3, 0); });
    EXPECT_EQ(CFrameLog::Take({msg}), (Lines{"4 C GAME+3", "5 D GAME+3"}));
}

TEST_F(FrameMsg, FrameworkBroadcastsReachOnlyRegisteredFrames) {
    const FrameId a = Create(CFrameLog::ClassA());
    Create(CFrameLog::ClassB());
    Run([&] { FrameRegisterMsg(a, FRAME_MSG_TICK); });
    CFrameLog::Take();
    Tick(16);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_TICK, FRAME_MSG_FRAME}), Lines{"2 A TICK"});
}

TEST_F(FrameMsg, GameMessagesReachPlainReceiversAndFramesAlike) {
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
        FrameBroadcastWords(9, {1, 2});
        FrameBroadcastUnregister(receiver, nullptr);
    });
    EXPECT_EQ(s_seen, std::vector<uint32_t>{FRAME_MSG_GAME + 9});
    EXPECT_EQ(CFrameLog::Take(), Lines{"2 A GAME+9"});
}

TEST_F(FrameMsg, APushedClassTakesTheSendsAndIsInitialisedOnlyOnce) {
    const FrameId id = Create(CFrameLog::ClassA());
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
                                     "2 B CREATE param=0",
                                     "2 B EX+0 p1=1",
                                     "2 A EX+0 p1=1",
                                     "0 C PROC_INITIALIZE",
                                     "2 C CREATE param=0",
                                     "2 B DESTROY",
                                     "0 D PROC_INITIALIZE",
                                     "2 D CREATE param=0",
                                     "2 D EX+0 p1=2",
                                     "2 A EX+0 p1=2",
                                 }));
}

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
        EXPECT_FALSE(FrameIsValid(id));
    });
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(CFrameLog::Take({FRAME_MSG_EX, FRAME_MSG_DESTROY}),
              (Lines{"2 A EX+0 p1=0", "2 B EX+0 p1=0", "2 A DESTROY", "2 B DESTROY"}));
}

}  // namespace

namespace {

// The caller's faults the framework stops on (each case in a process of its own).
class FrameDeathTest : public CFrameHarness {};

TEST_F(FrameDeathTest, MisuseStopsWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameId stale = 0;
    Run([&] {
        stale = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
        FrameDestroy(stale);
    });
    const FrameId live = FrameRootId();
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
    for (const auto& c : cases)
        EXPECT_DEATH(Run(c.step), Literal(c.reason)) << c.reason;
}

}  // namespace
