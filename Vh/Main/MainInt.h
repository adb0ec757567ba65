// The start-up module's internal entries.
#pragma once

#include "Vh/Main/Main.h"

// The services in use (the installed ones, else the defaults).
const ClientServices& ClientActiveServices();

// The sound system's places in the default services (MainSound.cpp).
void ClientSoundSetVariable(uint32_t variable, uint32_t value);
void ClientSoundSetOutput(uint32_t output);
void ClientSoundStartup();
void ClientSoundShutdown();
void ClientSoundSetFocus(bool focus);
// The game's window: creates the graphics device (the interface the device
// chooses, windowed and titled), hands it to the event system, which frees
// it with the interactive context, and draws every frame (so far a clear).
// Without any graphics interface the game runs on without a window (logged).
// False when there is no device.
bool MainGraphicsStart();
