// The graphics shutdown hook of the event system.
#include "Engine/Event/EventGraphics.h"

#include <atomic>

namespace {
std::atomic<EventGraphicsShutdownProc> s_proc{nullptr};
}

void EventSetGraphicsShutdownCallback(EventGraphicsShutdownProc proc) {
    s_proc.store(proc);
}

void EventRunGraphicsShutdownCallback() {
    if (EventGraphicsShutdownProc proc = s_proc.exchange(nullptr))
        proc();
}
