// The client application between the program entry and the end of the
// process: the start-up step, the event handlers of the interactive context,
// game start, and the shutdown step.
//
// The client runs without a window and without audible sound (the
// interface and the sound devices have no output yet): it starts up, opens or creates the
// data archive, brings it up to date, starts the game (network client,
// preferences, interface), and runs until it is asked to quit: Ctrl+C
// (SIGINT) or SIGTERM, which reach EventQuit; the "exit" switch ends it
// right after start-up.
//
// Invariants:
// - ClientStartup and MainShutdown run on the main thread; everything from
//   ClientOnCreate on runs on the worker bound to the interactive context.
// - Quit undoes game start in a fixed order: the preferences are saved (the
//   blobs sent) while the network client still runs, then the interface,
//   the agents, the network client, the composites, the models and sound.
//
// Game start and quit call the services through ClientServices (Vh/Main/Main.h): the built ones
// (composites, network client, interface, agents, models, sound: Vh/Main/MainSound.cpp) and no-op
// places for those still to come (the install window). Composite data that cannot be used ends
// the run with exit 1 and its cause on stderr. ClientSetServices is a test seam; the
// recording double is CClientServicesFake in tests/TestUtil/Main, whose call log the preferences'
// fake server side writes to as well. The UI shell's frame limit reads the display through
// UiSetDisplayProc.
#pragma once

#include "Engine/Event/Event.h"

#include <cstdint>

struct ClientSettings;
struct LogQueue;

// The first step of the program entry: prepares the process and starts the
// interactive event context, or asks for the exit at once.
void MainStartup();
// The last step, after the exit event: stops what start-up started.
void MainShutdown();

// Event handlers of the interactive context (ClientOnCreate is its
// EVENT_CREATE handler and registers the others).
void ClientOnCreate(const EventInfo* info, const void* payload);
void ClientOnQuit(const EventInfo* info, const void* payload);
void ClientOnTime(const EventInfo* info, const void* payload);
void ClientOnAppActivate(const EventInfo* info, const void* payload);
void ClientOnFocusGained(const EventInfo* info, const void* payload);
void ClientOnFocusLost(const EventInfo* info, const void* payload);

// Game start, once the archive is up to date.
void ClientGameStart();
bool ClientGameStarted();
// Fills the record handed to the interface: switches first, preferences
// where a switch gives nothing.
void ClientSettingsFill(ClientSettings* settings);
// Activation: the sound focus and the frame limit (60 while inactive).
void ClientSetActive(bool active);

// Sound output kinds (the "nosound" ... "fmod" switches choose one).
enum EClientSoundOutput : uint32_t {
    CLIENT_SOUND_DEFAULT = 0,  // the sound system's own choice
    CLIENT_SOUND_AUDIO_KIT = 1,
    CLIENT_SOUND_DIRECT = 2,
    CLIENT_SOUND_MUTED = 3,
    CLIENT_SOUND_NONE = 4,
};
// The sound variables the switches set before start.
constexpr uint32_t CLIENT_SOUND_VAR_ASIO = 0x30027bea;
constexpr uint32_t CLIENT_SOUND_VAR_WINMM = 0x30311cd0;
constexpr uint32_t CLIENT_SOUND_VAR_FASTBUF = 0x636fff0f;
// The output the switches choose (CLIENT_SOUND_DEFAULT: none chosen); the
// variable to set first, 0 when none.
uint32_t ClientChooseSoundOutput(uint32_t* variable);

// The services game start and quit call, as procedures so that the parts
// not built yet (composites, sound, the install window) have a place and
// tests can record the order. ClientDefaultServices: the real ones, and
// for the parts not built yet procedures that do nothing.
struct ClientServices {
    // Loads the composites' data and installs their procedures; false, with
    // one line naming the file and the cause in why, when the data cannot
    // be used.
    bool (*compositeStartup)(char* why, uint32_t whyChars);
    void (*compositeShutdown)();
    bool (*netStartup)(uint32_t port);
    void (*netShutdown)();
    bool (*uiStartup)(LogQueue* errorLog, const ClientSettings* settings);
    void (*uiCreateRoot)();
    void (*uiShutdown)();
    void (*uiSetFrameLimit)(uint32_t request);
    void (*sndSetVariable)(uint32_t variable, uint32_t value);
    void (*sndSetOutput)(uint32_t output);
    void (*sndStartup)();  // loads the sound configuration and room effects, then starts
    void (*sndShutdown)();
    void (*sndSetFocus)(bool focus);
    void (*agentClearAll)();
    void (*agentAdvanceTime)(uint32_t elapsedMs);
    void (*modelShutdown)();
    // The graphics device's mode index (0 without a device).
    uint32_t (*graphicsMode)();
    // The install/uninstall window's answer: 0 relaunch the installed copy,
    // 1 continue here, 2 uninstall, 3 exit.
    uint32_t (*installSplash)(const char16_t* registeredPath, bool uninstall, uint32_t arg);
};
const ClientServices& ClientDefaultServices();
// Null restores the defaults. A test seam.
void ClientSetServices(const ClientServices* services);

// The installation check of start-up: whether start-up continues. Sets the
// installed flag when this copy is the installed one.
bool MainInstCheck(uint32_t arg);
bool MainInstIsInstalled();
// Whether the player chose, in the install window, to install this copy
// again (the download then runs in install mode).
bool MainInstChoseInstall();
// Hands the installer its texts in the user's language.
void MainInstSetTexts();
