// A running interactive event context for tests and fuzz targets of modules
// that register event handlers or post to themselves: Start() starts it
// once, Run(step) runs a step on it (the game thread) and waits for its end,
// and posts made meanwhile (to the context) run before the next step.
// The context lives until Stop() (which ends the I/O executive too) or the
// process's exit; a test that quits the event system stops it with Stop().
// A test that runs contexts of its own calls Stop() first: its quit would
// end this context too. Should the context end anyway (a quit it did not
// ask for), it is forgotten as it quits, so no later step is posted to a
// freed context: Run() fails and the next Start() begins anew.
#pragma once

#include "Base/Os/Io.h"
#include "Engine/Event/Event.h"
#include "tests/Base/Os/ExeTestUtil.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

class CGameThread {
public:
    // False when the context did not start in time.
    static bool Start() {
        if (Context())
            return true;
        EventContextStart(OnCreate, 0, nullptr, nullptr);
        return State().WaitUntil([] { return s_context != nullptr; });
    }
    // Also after a test ended every context itself: Start() begins anew.
    // Nothing to do when it is not running.
    static void Stop() {
        if (!Context())
            return;
        EventQuit();
        IoWaitForExit();
        IoShutdown();
        State().Change([] { s_context = nullptr; });
    }
    // A fixture on a property context of its own calls Stop() first, so that
    // its context is the only one, and EndAfterOwnContext() once it destroyed
    // it: the exit that context signalled would otherwise stay set and cut
    // the next game thread's Stop() short.
    static void EndAfterOwnContext() {
        IoShutdown();
    }
    // False when the step did not end in time.
    static bool Run(const std::function<void()>& step) {
        const std::function<void()>* pointer = &step;
        State().Change([] { s_done = false; });
        EventContext* context = Context();
        if (!context || !EventPost(context, OnStep, 1, &pointer, sizeof(pointer)))
            return false;
        return State().WaitUntil([] { return s_done; });
    }
    // The thread the last step ran on.
    static std::thread::id Id() {
        return State().Read([] { return s_thread; });
    }

private:
    static CTestState& State() {
        static CTestState s_state;
        return s_state;
    }
    static EventContext* Context() {
        return State().Read([] { return s_context; });
    }
    static void OnCreate(const EventInfo*, const void*) {
        EventRegisterHandler(EVENT_POST, OnStep, 1);
        // Ahead of every handler a step registers, whichever of them stops the quit.
        EventRegisterHandler(EVENT_QUIT, OnQuit, INT32_MAX);
        EventContext* context = EventContextGetActive();
        State().Change([&] { s_context = context; });
    }
    // Before the context is freed; steps posted from here on are refused.
    static void OnQuit(const EventInfo*, const void*) {
        State().Change([] { s_context = nullptr; });
    }
    static void OnStep(const EventInfo* info, const void* payload) {
        const auto* hdr = static_cast<const EventPostHdr*>(payload);
        if (hdr->target != OnStep)
            return;
        *info->stop = 1;
        const std::function<void()>* step;
        std::memcpy(&step, hdr + 1, sizeof(step));
        const std::thread::id id = std::this_thread::get_id();
        (*step)();
        State().Change([&] {
            s_thread = id;
            s_done = true;
        });
    }

    static inline EventContext* s_context = nullptr;
    static inline bool s_done = false;
    static inline std::thread::id s_thread;
};
