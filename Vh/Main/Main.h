// The client application between the program entry and the end of the
// process: the start-up step, the event handlers of the interactive context
// and the shutdown step.
//
// Without a window the client runs until it is asked to quit: Ctrl+C
// (SIGINT) or SIGTERM, which reach EventQuit; the "exit" switch ends it
// right after start-up.
#pragma once

#include "Engine/Event/Event.h"

// The first step of the program entry: prepares the process and starts the
// interactive event context, or asks for the exit at once.
void MainStartup();
// The last step, after the exit event: stops what start-up started.
void MainShutdown();

// EVENT_CREATE handler of the interactive context.
void ClientOnCreate(const EventInfo* info, const void* payload);
// EVENT_QUIT handler.
void ClientOnQuit(const EventInfo* info, const void* payload);
