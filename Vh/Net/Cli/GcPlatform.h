// The gaming-platform integration of the network client, as an input
// listener: while a platform provider is started it is listed with
// OsInputAddListener at priority 1000, delivers the provider's input during
// Poll and shows and hides the provider's on-screen keyboard.
//
// No provider exists on Linux by default; a provider is a table of
// procedures. Its callbacks run only inside runCallbacks, called from Poll,
// and report through GcPlatformDeliver and GcPlatformOskDone.
//
// Invariants: at most one keyboard request is pending; request ids come from
// a process-wide counter that never yields 0. Everything runs on the game
// window's thread.
#pragma once

#include "Base/Os/Input.h"

#include <cstdint>

constexpr uint32_t GC_PLATFORM_LISTENER_PRIORITY = 1000;

struct GcPlatformProvider {
    // Runs the platform's pending callbacks.
    void (*runCallbacks)();
    // The platform's mode (0..3) and the rectangle in whole pixels; true when shown.
    bool (*showKeyboard)(uint32_t platformMode, int32_t left, int32_t top, int32_t width,
                         int32_t height);
    void (*hideKeyboard)();
};

// Starts the integration with a provider (null: none, and nothing starts);
// oskCapable is the capability the platform reported at its start.
bool GcPlatformStartup(const GcPlatformProvider* provider, bool oskCapable);
void GcPlatformShutdown();

// From the provider's callbacks, during Poll only.
void GcPlatformDeliver(const OsMsg& osMsg);
// The shown keyboard was dismissed: delivers OS_MSG_OSK_DONE with the request id.
void GcPlatformOskDone();

// The platform's keyboard mode for an edit control's mode.
uint32_t GcPlatformOskMode(uint32_t mode);
