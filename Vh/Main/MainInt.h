// The start-up module's internal entries.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Vh/Main/Main.h"

// The services in use (the installed ones, else the defaults).
const ClientServices& ClientActiveServices();

// The sound system's places in the default services (MainSound.cpp).
void ClientSoundSetVariable(uint32_t variable, uint32_t value);
void ClientSoundSetOutput(uint32_t output);
void ClientSoundStartup();
void ClientSoundShutdown();
void ClientSoundSetFocus(bool focus);
// The map view's window: creates the graphics device (the interface the
// device chooses, windowed and titled) and hands it to the event system,
// which frees it with the interactive context. Returns the caller's own
// handle; null when there is no graphics interface (logged).
HGrDevice MainGraphicsStart();
// Registers the interface's string files with the text module
// (UiLanguageRegisterFiles) and the game data's fonts and text styles with
// the frame text; once, at start-up.
void MainTextInstall();

// The "mapview" switch's map view (MainMapView.cpp): the map loaded by hex
// file id or path (the default map when it does not load), then one frame
// of its orbit per call, drawn on device; stop destroys the map.
bool MainMapViewStart(const char16_t* map, HGrDevice device);
bool MainMapViewRunning();
void MainMapViewFrame(float seconds);
uint32_t MainMapViewDrawnModels();
void MainMapViewStop();
