// The sound system: the front of the sound subsystem. It chooses and opens
// the output device (SndDevice.h), owns the state every sound shares (type
// volumes and their ramps, focus, the quality row and voice budget, the
// listener, distance limits, global script variables and callbacks, the
// sound random source), offers the operations by which the rest of the
// program plays and controls sounds, and runs the per-frame update that
// drives the rest of the subsystem.
//
// Start-up: SndSetDevicePref (from the switches), SndLoadCategories
// (SndCategory.h), SndSetWindow, then SndInitialize; SndUpdate once per
// frame; SndShutdown at the end (also after a failed start or a lost device,
// after which the run stays silent).
//
// Devices on this system: preference 0 and 5 open OpenAL; 1 (the audio kit)
// and 2 (DirectSound) try their device and, when it is missing or its Init
// fails, OpenAL; when that fails too, "Sound failed to init" is logged and
// the no-sound device stays current. 3 opens the mute device, 4 selects the
// no-sound device without opening anything.
//
// Sounds are reached through HSound handles (type "HSound"); HandleClose
// closes one. Closing the last handle of a sound detaches it: a one-shot
// plays on to its end, a loop (which nobody could stop any more) ends.
// A sound's file is read and decoded once by the sound cache (SndCache.h)
// and shared by every sound of it; the decoder comes in through
// SndSetDecoder (SndDecode.h). A file that is a script container plays as a
// script sound: it holds no voice, runs its script from the update and
// plays the children the script asks for; it ends when the script has ended
// and its children have. A sound waits (alive, silent) until its data is
// read; one that cannot start is dropped silently and its handle controls
// nothing.
//
// Music (SndMusic.h) plays one streamed piece at a time, requested by
// scripts; SndStopAll stops it too. Stopped sounds and music fade out
// through the decoder.
//
// Environments: script sounds that name a listener preset blend into the
// listener's reverb (SndEnvironment.h) at each 3-D update; every playing
// sound gets its category's reverb send and, with a sight test installed
// (SndSetSightTest), an occlusion gain from the map's line test, smoothed
// over time. A script's mix ramp caps every sound's occlusion value.
//
// SndSetServices is a test seam: installed, the operations the game modules
// call (play, stop, volumes, variables, callbacks, listener) go to the
// record instead of the sound system (tests/TestUtil/Sound/SndCallLog.h).
//
// Invariants:
// - Everything runs on one thread, the one that calls SndUpdate.
// - Exactly one device is current; the no-sound device while none is open.
// - Type volumes stay within -10000..0 hundredths of a decibel; a type above
//   4, a rolloff outside 0..10, a linear volume outside 0..1 or a null path
//   are the caller's errors (assertions).
// - At most SND_MAX_LIVE_SOUNDS sounds live at once: a new sound evicts the
//   least valuable live one when it is of a stronger class (loops, then
//   dialog, music, interface, priority effects, effects, background), else
//   it is refused. A sound that cannot start is dropped silently.
// - 3-D loops hold voices only while the voice allocation gives them one:
//   within each category the nearest, up to the category's current limit;
//   the others stay virtual (alive, silent, no device sound).
// - SndStop and SndStopAll with a fade end the sound at once; its device
//   sound fades to silence through the decoder's Fade, which releases it at
//   the fade's end (without a decoder there is no device sound to fade).
// - A handle that no longer controls a sound (finished, stopped, or never
//   started) is still valid: every operation on it does nothing or answers 0.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvelope.h"

#include <cstdint>

HANDLE_DECLARE(HSound);

// Sound types: the low four bits of the flags.
constexpr uint32_t SND_NUM_TYPES = 5;
constexpr uint32_t SND_TYPE_BACKGROUND = 0;
constexpr uint32_t SND_TYPE_EFFECT = 1;
constexpr uint32_t SND_TYPE_UI = 2;
constexpr uint32_t SND_TYPE_MUSIC = 3;
constexpr uint32_t SND_TYPE_DIALOG = 4;
constexpr uint32_t SND_FLAG_TYPE_MASK = 0xf;

// Play flags beyond the device's (SndDevice.h).
constexpr uint32_t SND_FLAG_UNIQUE = 0x20;
// Fire and forget: no handle comes back; never with SND_FLAG_LOOPING.
constexpr uint32_t SND_FLAG_NO_HANDLE = 0x40;
constexpr uint32_t SND_FLAG_KEEP_OFFSET = 0x80;
constexpr uint32_t SND_FLAG_MOVING = 0x800;
constexpr uint32_t SND_FLAG_PRIORITY = 0x2000;
constexpr uint32_t SND_FLAG_FILTER = 0x10000;
// Held start: the sound neither takes a voice nor runs its script before
// SndStart, so the variables set on it in between are there at its first
// step. Needs a handle; closing the handle of a held sound ends it.
constexpr uint32_t SND_FLAG_HELD = 0x20000;
constexpr uint32_t SND_FLAG_HAS_CATEGORY = 0x40000;
constexpr uint32_t SND_FLAG_VOLUME_ENVELOPE = 0x80000;
constexpr uint32_t SND_FLAG_FREQUENCY_ENVELOPE = 0x100000;
constexpr uint32_t SND_FLAG_PAN_ENVELOPE = 0x200000;
constexpr uint32_t SND_FLAG_COUNTED = 0x20000000;
constexpr uint32_t SND_FLAG_DETACHED = 0x80000000;
// The flags SndPlay3d adds to its caller's.
constexpr uint32_t SND_FLAGS_3D = SND_FLAG_3D | SND_FLAG_DISTANCE;
// Flags callers may not pass.
constexpr uint32_t SND_NOT_ALLOWED = 0xf0001f80;
constexpr uint32_t SND_NOT_ALLOWED_3D = 0xf0000380;

constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
constexpr uint32_t SND_MAX_LIVE_SOUNDS = 256;
constexpr uint32_t SND_MAX_FRAME_MS = 200;
constexpr uint32_t SND_HANDLE_KEY = 0x646e7361;  // 'asnd' as its bytes lie in memory

// Device preferences.
enum ESndDevicePref : uint32_t {
    SND_PREF_DEFAULT = 0,
    SND_PREF_AUDIO_KIT = 1,
    SND_PREF_DIRECT_SOUND = 2,
    SND_PREF_MUTE = 3,
    SND_PREF_NONE = 4,
    SND_PREF_OPENAL = 5,
};

// Global variables the sound system sets.
constexpr uint32_t SND_VAR_STARTED = 0x30001f5e;
constexpr uint32_t SND_VAR_MUSIC_MODE = 0x4dd95b92;
constexpr uint32_t SND_VAR_MUSIC_PARAM = 0x9735747c;
constexpr uint32_t SND_VAR_MUSIC = 0x9f0460ba;
// Global variables that start-up's switches set ("sndasio", "sndwinmm",
// "sndfastbuf") and the audio kit device reads at Init.
constexpr uint32_t SND_VAR_KIT_ASIO = 0x30027bea;
constexpr uint32_t SND_VAR_KIT_WINMM = 0x30311cd0;
constexpr uint32_t SND_VAR_KIT_FAST_BUFFERS = 0x636fff0f;

// One row of the quality table.
struct SndQualityRow {
    uint32_t fullDecodes;   // full decodes at once
    uint32_t stepMs;        // envelope and ramp step
    uint32_t software3dMs;  // 3-D update interval, software voices
    uint32_t hardware3dMs;  // 3-D update interval, hardware voices
    uint32_t decodeChunks;  // decode chunks per pass
    float moveThreshold;    // listener move, squared world units
    float turnThreshold;    // listener turn, cosine
};
constexpr uint32_t SND_QUALITY_ROWS = 5;
const SndQualityRow& SndGetQualityRow(uint32_t row);

// A sound-script event key's callback.
using SndEventProc = void (*)(uint32_t key, void* param);

// --- Start, stop and options ------------------------------------------------

void SndSetDevicePref(uint32_t pref);  // ESndDevicePref
uint32_t SndGetDevicePref();
// Opens the device of the preference (seed 0: a seed from the context's
// random source). False when it fell back to silence.
bool SndInitialize(uint32_t seed);
void SndShutdown();
void SndUpdate();

void SndSetHardware3d(uint32_t on);
void SndSetOpenAL(uint32_t on);
void SndSetForceStereo(uint32_t on);
void SndSetEax(uint32_t on);
void SndSetQuality(uint32_t row);
void SndSetGlobalFocus(uint32_t on);
void SndSetFocus(uint32_t focus);
void SndResetOptions();
void SndSetWindow(void* window);
uint32_t SndGetHardware3d();
uint32_t SndGetOpenAL();
uint32_t SndGetForceStereo();
uint32_t SndGetEax();
uint32_t SndGetQuality();
uint32_t SndGetGlobalFocus();
uint32_t SndGetFocus();
void* SndGetWindow();
uint32_t SndGetSpeakerMode();
bool SndIsSilent();  // the no-sound device is current
CSoundDevice* SndGetDevice();
uint32_t SndGetVoiceMode();    // 0 hardware, 1 reduced hardware, 2 software voices
uint32_t SndGetVoiceBudget();  // 3-D voices the update aims at
float SndGetLoadFactor();

// Type volumes, linear 0..1 (clamped); scales and ramps 0..1.
void SndSetTypeVolume(uint32_t type, float volume);
float SndGetTypeVolume(uint32_t type);
void SndSetMasterScale(float scale);
void SndRampTypeScale(uint32_t type, float scale, uint32_t ms);

void SndSetDistanceParams(float rolloff, float minScale, float maxScale, float defaultDistance);
void SndSetListener(const Coord3f* position, const Coord3f* facing);
// The listener as last passed to the device.
void SndGetListener(Coord3f* position, Coord3f* facing);

// --- Sounds ------------------------------------------------------------------

HSound SndPlay(const char16_t* path, uint32_t flags);
HSound SndPlay3d(const char16_t* path, uint32_t flags, const Coord3f* position, float distance);
// Plays from a full description (callers zero what they do not set), with
// the envelopes its envelope flags name (an empty or missing one drops its
// flag).
HSound SndCreate(const char16_t* path, SndInfo* info, const SndEnvelopes* envelopes = nullptr);
void SndStop(HSound sound, uint32_t fadeMs);
void SndStopAll(uint32_t fadeMs);
void SndSetVolume(HSound sound, float volume);
// False when the handle no longer controls a sound.
bool SndSetPosition(HSound sound, const Coord3f* position);
// A script sound's own variable; set before its script has started (held,
// or waiting for its data) it is kept for the start (up to
// SND_MAX_PENDING_VARS of them; more are ignored).
constexpr uint32_t SND_MAX_PENDING_VARS = 8;
void SndSetSoundVar(HSound sound, uint32_t key, int32_t value);
// Releases a sound played with SND_FLAG_HELD; nothing for any other.
void SndStart(HSound sound);
bool SndIsActive(HSound sound);
float SndGetLevel(HSound sound);
// The sound plays on without the handle (a loop ends).
void SndDetach(HSound sound);
// The effective volume of a description (hundredths of a decibel).
int32_t SndCalcVolume(const SndInfo* info);

// --- Global variables and callbacks -------------------------------------------

// At most SND_MAX_VARS variables: a new key past them is ignored (logged
// once until SndShutdown frees them), since scripts choose keys freely.
constexpr uint32_t SND_MAX_VARS = 256;
void SndSetVar(uint32_t key, int32_t value);
int32_t SndGetVar(uint32_t key);  // 0 when absent
void SndSetMusicMode(int32_t mode, int32_t param);
int32_t SndGetMusicMode();
// The map being played (0 until a map is loaded and after SndShutdown).
void SndSetMapId(uint32_t mapId);
uint32_t SndGetMapId();
void SndSetMusicVar(int32_t value);
// One callback per key; registering a key again replaces it.
void SndRegisterCallback(SndEventProc proc, uint32_t key, void* param);
void SndUnregisterCallback(uint32_t key);
void SndInvokeCallback(uint32_t key);

// 0 live sounds that are not streams, 1 streams, 2 sounds waiting on a
// script schedule, 3 bytes held by the sound cache, 4 full decodes in
// progress; other ids 0.
uint32_t SndGetStat(uint32_t id);
CRandom* SndGetRandom();

// The map's line test, installed from above: true when the segment is
// blocked, *fraction where along it. Sounds are occluded only while one is
// installed and answers for a loaded map; none: no map.
using SndSightTestFn = bool (*)(const Coord3f& from, const Coord3f& to, uint32_t kind,
                                float* fraction);
void SndSetSightTest(SndSightTestFn test);

// --- Seams -------------------------------------------------------------------

// Test seam: the game modules' operations go to the record while it is
// installed (null members do nothing, answer 0, or 1.0 for a type volume).
struct SndServices {
    void* user;
    HSound (*play)(void* user, const char16_t* path, uint32_t flags);
    HSound (*play3d)(void* user, const char16_t* path, uint32_t flags, const Coord3f* position,
                     float distance);
    void (*stop)(void* user, HSound sound, uint32_t fadeMs);
    void (*stopAll)(void* user, uint32_t fadeMs);
    bool (*isActive)(void* user, HSound sound);
    void (*setVolume)(void* user, HSound sound, float volume);
    float (*getTypeVolume)(void* user, uint32_t type);
    void (*rampTypeScale)(void* user, uint32_t type, float scale, uint32_t ms);
    void (*setTypeVolume)(void* user, uint32_t type, float volume);
    void (*registerCallback)(void* user, SndEventProc proc, uint32_t key, void* param);
    void (*unregisterCallback)(void* user, uint32_t key);
    void (*setVar)(void* user, uint32_t key, int32_t value);
    void (*setListener)(void* user, const Coord3f* position, const Coord3f* facing);
    void (*setSoundVar)(void* user, HSound sound, uint32_t key, int32_t value);
    void (*start)(void* user, HSound sound);
    int32_t (*getVar)(void* user, uint32_t key);
};
void SndSetServices(const SndServices* services);  // null: the sound system itself
// A handle that controls no sound, as the sound system gives with no device,
// for the doubles behind the test seam (which outlive them in their
// callers' hands); closeProc runs when it is closed.
HSound SndCreateEmptyHandle(HandleCloseProc closeProc);

// Test seam: each step of SndUpdate reports its name here ("decode",
// "complete", "cache", "scripts", "listener", "environment", "voices",
// "envelopes", "sound environments", "music", "ramps", "trim", "load",
// "device").
void SndSetUpdateTrace(void (*trace)(const char* step));
