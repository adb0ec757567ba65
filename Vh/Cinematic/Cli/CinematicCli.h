// The cinematic client: plays the cut scenes the game server sends as
// compiled scripts (CinematicCliScript.h). The server sends a script in
// chunks (260), begins playback (259, or 257 with an empty script), starts
// tracks one by one (256), defines character tokens (258) and ends it (261);
// the player may ask to skip (message 99, answered by 254). While a
// cinematic plays the client owns the camera (CinematicCliUpdate), puts the
// map and the agent view into cinematic mode and pauses the download layer.
//
// The script player keeps four time-ordered queues (angle, field-of-view and
// look-at keys of the camera, and actions); each frame it advances its clock,
// moves every camera channel to its last due key and interpolates towards
// the next one, then runs the due actions.
//
// Invariants:
// - One context per property context (slot PROP_SLOT_CINEMATIC), used by
//   the game thread only; at most one script at a time.
// - A server message that needs a script while there is none, or whose
//   values break the script's rules, is logged and dropped; the connection
//   stays up. Nothing the server sends sizes memory unchecked: collected
//   script bytes, character tokens and the events scheduled per cinematic
//   are capped (each cap logged once when reached).
// - The camera's distance is never 0 (a 0 from a script is logged once and
//   becomes 1).
// - Ending a script (end of playback, skip, replacement, game reset) always
//   undoes what beginning it did: cinematic modes left, sound types restored,
//   every character's fade back to 1, every sound stopped and closed,
//   downloads resumed.
//
// The cinematic client (Vh/Cinematic/Cli) is the game protocol's cinematic client
// (CinematicCliInstall() after CharMsgRegister() and CineMsgInstall(), which game start runs; it
// also registers agent definition 5 with the calling thread's agent worlds) and joins the game
// reset's MISSION_RESET_CINEMATIC step with CinematicCliReset. It reaches the sound output
// (Engine/Sound), the map world (Engine/Map/MapWorld.h), the agent view (Av...) and post-processing
// (PostProc..., called directly) by their entry points; the download layer's pause through
// CinematicCliSetDownloadPauseProc (game start installs DownloadSetPaused; unset, nothing pauses).
// The game view reads the camera with CinematicCliUpdate each frame while a script exists and
// answers the camera request (game UI message 0x6f). Tests drive it through the scripted peer's
// session with CSndCallLog, CMapWorldLog, CAvCallLog and CBroadcastRecorder, and write scripts with
// CCineScriptBuilder (tests/TestUtil/Cinematic).
#pragma once

#include <cstdint>

struct CharMsgArg;

constexpr float CINE_FOV_DEFAULT = 1.308997f;        // 75 degrees
constexpr uint32_t CINE_AGENT_DEF = 5;               // the cinematic actors' agents
constexpr uint32_t CINE_SCRIPT_MAX_BYTES = 1 << 20;  // collected script bytes
constexpr uint32_t CINE_MAX_SCHEDULED = 65536;       // events scheduled per cinematic
// Group events the due actions of one frame may look at (a group trigger
// looks at its whole group); due actions beyond it wait for the next frame.
// A cinematic's frame triggers a few groups of some dozens of events; the cap
// keeps a frame of a script whose groups re-trigger each other, over a
// cinematic's CINE_MAX_SCHEDULED actions, to a fraction of a millisecond.
constexpr uint32_t CINE_MAX_FRAME_STEPS = 1u << 14;
constexpr uint32_t CINE_MAX_CHARACTERS = 256;  // character tokens per script
constexpr uint32_t CINE_SOUND_KEY_NEXT_LINE = 0x9f04894d;
constexpr uint32_t CINE_SOUND_VAR_PLAYING = 0x302fd00d;
constexpr uint32_t CINE_TEXT_SPEAKER_LINE = 754;  // {speaker (coded 10), line (coded 11)}
constexpr uint32_t CINE_MSG_SKIP_REQUEST = 99;

// Game UI messages of the cinematic client (FRAME_MSG_GAME + N); the record
// the first parameter points at lives only during the broadcast.
enum ECineUiMsg : uint32_t {
    CINE_UI_CAMERA_VIEW = 0x6f,      // CineUiCameraView: the game view fills it
    CINE_UI_EFFECT_SCALE = 0x71,     // CineUiEffectScale (statement 21)
    CINE_UI_EFFECT_CHANNEL = 0x72,   // CineUiEffectChannel (statement 22)
    CINE_UI_SERVER_VALUES = 0x75,    // CineUiServerValues (message 255)
    CINE_UI_STARTED = 0x76,          // p1: 1 a received script, 0 an empty one
    CINE_UI_LINE = 0x77,             // CineUiLine: a subtitle or spoken line
    CINE_UI_TEXT_PAIR = 0x78,        // CineUiTextPair (statement 76)
    CINE_UI_ENDED = 0x7a,            // none
    CINE_UI_EMPTY_FLAG = 0x7b,       // none: 257 with its flag set
    CINE_UI_SCREEN_FADE_IN = 0x7c,   // CineUiFadeIn
    CINE_UI_SCREEN_FADE_OUT = 0x7d,  // CineUiFadeOut
};

struct CineUiCameraView {
    float* position;  // three floats
    float* lookAt;    // three floats
    float* fov;
};
struct CineUiEffectScale {
    float amount;
    float seconds;
};
struct CineUiEffectChannel {
    uint32_t channel;
    float amount;
    float seconds;
};
struct CineUiServerValues {
    uint32_t first;
    uint32_t second;
};
struct CineUiLine {
    const char16_t* text;  // coded text
    uint32_t ms;
};
struct CineUiTextPair {
    const char16_t* first;   // coded text
    const char16_t* second;  // coded text
    uint32_t value;
};
struct CineUiFadeIn {
    float seconds;
};
struct CineUiFadeOut {
    float seconds;
    uint32_t argb;
    uint32_t mode;
};

// What CinematicCliUpdate gives the game view.
constexpr uint32_t CINE_CAMERA_ENDED = 0x1;  // the cinematic ended in this call
constexpr uint32_t CINE_CAMERA_PASS = 0x2;   // the script's pass-through flag
struct CinematicCamera {
    float position[3];
    float lookAt[3];
    float fov;
    uint32_t flags;
};

// Puts the client into the game protocol's cinematic client seam
// (CharMsgSetClient, after CharMsgRegister and CineMsgInstall) and registers
// the cinematic actors' agent definition with the calling thread's agent
// worlds; Uninstall takes the client out again.
void CinematicCliInstall();
void CinematicCliUninstall();
// The client's entry for the cinematic messages (what Install installs).
void CinematicCliRecv(void* user, uint32_t msgId, const CharMsgArg* args, unsigned count);

// The download layer's pause switch (start-up installs DownloadSetPaused;
// unset, nothing is paused).
void CinematicCliSetDownloadPauseProc(void (*proc)(bool paused));

// True while a script exists (built, playing or ending).
bool CinematicCliIsRunning();
// Asks the server to skip the running cinematic (message 99); nothing
// without a script.
void CinematicCliRequestSkip();
// Advances the running script by seconds and fills the camera; called by the
// game view every frame while a script exists (a call without one fills
// nothing and returns).
void CinematicCliUpdate(float seconds, CinematicCamera* camera);
// The game reset's step: ends a running script as at the end of playback
// (without CINE_UI_ENDED) and drops collected script bytes.
void CinematicCliReset();

// For tests and benchmarks: the pending entries of the four queues (angle,
// field of view, look-at, actions); zeros without a script.
void CinematicCliGetQueueCounts(uint32_t counts[4]);
