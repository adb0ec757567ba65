// The game windows' end-to-end test world: the character client with its
// scripted game connection, run on the frame harness's game thread in a
// property context of its own (so character-client and frame tests share one
// thread model in a binary). Every step that touches the world runs through
// InWorld. A fixture installs its clients and frames in EnterWorld, after the
// world and its clock are up and before the set-up's messages to the peer are
// dropped, and removes them in LeaveWorld, before the world goes down.
#pragma once

#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <cstdint>
#include <functional>
#include <memory>

template <class World = CCharCliWorld>
class CGmCharWorldHarness : public CCtlHarness {
protected:
    // The preferences are kept at a path that never exists.
    explicit CGmCharWorldHarness(const char16_t* prefsPath) : m_prefsPath(prefsPath) {}

    void SetUp() override {
        CCtlHarness::SetUp();
        BeforeWorld();
        Run([this] {
            PrefSetLocalPath(m_prefsPath);
            PrefStartup();
            m_world = std::make_unique<World>();
            m_world->Up();
            // The world's own clock, for the harness answers from the
            // current context's.
            TimeStart(kGmCharWorldStartTime, 0);
            EnterWorld();
            m_world->Sent();
        });
    }
    void TearDown() override {
        InWorld([this] {
            LeaveWorld();
            m_world->Down();
            m_world.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
    }
    // On the test thread, with the harness up and the world not yet.
    virtual void BeforeWorld() {}
    // On the game thread in the world's context.
    virtual void EnterWorld() {}
    virtual void LeaveWorld() {}

    void InWorld(const std::function<void()>& step) {
        Run([&] {
            PropContextSet(m_world->Props());
            step();
        });
    }
    void Send(const NetPeerMsg& msg) {
        InWorld([&] { m_world->Send(msg); });
    }

    static constexpr uint64_t kGmCharWorldStartTime = 130000000000000000ull;
    std::unique_ptr<World> m_world;

private:
    const char16_t* m_prefsPath;
};
