// The file client's host on the bloat step and the event system.
#include "Vh/Download/DnFileCliHost.h"

#include "Engine/Event/Event.h"
#include "Vh/Download/DnBloat.h"

#include <atomic>

// Adapts the bloat step and the event system to the table of procedures the file client calls,
// with the quit procedure held in s_quitProc.
static_assert(FILECLI_BLOAT_CLIENT_THREAD == DNBLOAT_CLASS_CLIENT_THREAD &&
                  FILECLI_BLOAT_HEAVY == DNBLOAT_CLASS_HEAVY,
              "the file client reads the bloat step's classes as they are");

namespace {

std::atomic<void (*)()> s_quitProc{nullptr};

void OnQuit(const EventInfo*, const void*) {
    if (auto proc = s_quitProc.load())
        proc();
}

void* CurrentContext() {
    return EventContextGetActive();
}

void Complete(void* context, uint32_t sequence, bool post) {
    auto* event = static_cast<EventContext*>(context);
    // The sequence is signalled in every case; post additionally sends it as an event's data.
    EventSignalSync(event, sequence);
    if (post)
        EventPost(event, nullptr, 0, &sequence, sizeof(sequence));
}

void OnContextQuit(void (*proc)()) {
    // Stored before the handler is registered, so a quit event finds it. A later call replaces the
    // earlier procedure.
    s_quitProc.store(proc);
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
}

const FileCliHost s_host = {DnBloatClassify, DnBloat, CurrentContext, Complete, OnContextQuit};

}  // namespace

const FileCliHost* DnFileCliHost() {
    return &s_host;
}
