// Sounds as the game state modules start and stop them: flat and positioned
// sounds, the volumes and scales of the five sound types, sound-script
// variables and the callbacks of sound-script event keys. The sound output
// (mixer, decoders, devices) installs its procedures with SndSetServices;
// until it does (and for every procedure it leaves null) a sound starts as
// handle 0, a type's volume reads 1 and every other call does nothing.
//
// Invariants:
// - Everything runs on the game thread.
// - A handle other than 0 names one started sound until SndHandleClose;
//   stopping a sound does not close its handle.
#pragma once

#include <cstdint>

using SndHandle = uint32_t;  // 0: none

constexpr uint32_t SND_PLAY_3D = 0x1;
constexpr uint32_t SND_FLAG_LOOP = 0x10;
// Fire and forget: the sound plays to its end and no handle is returned;
// never combined with SND_FLAG_LOOP.
constexpr uint32_t SND_FLAG_FIRE_AND_FORGET = 0x40;
// The flags SndPlay3d adds to its caller's.
constexpr uint32_t SND_FLAGS_3D = 0x1400;
constexpr uint32_t SND_TYPES = 5;

// A sound-script event key's callback.
using SndEventProc = void (*)(uint32_t key, void* param);

struct SndPoint {
    float x;
    float y;
    float z;
};

struct SndServices {
    void* user;
    SndHandle (*play3d)(void* user, const char16_t* path, uint32_t flags, const SndPoint* position,
                        uint32_t last);
    void (*stop)(void* user, SndHandle sound, uint32_t fadeMs);
    bool (*isPlaying)(void* user, SndHandle sound);
    void (*close)(void* user, SndHandle sound);
    SndHandle (*play)(void* user, const char16_t* path, uint32_t flags);
    void (*setVolume)(void* user, SndHandle sound, float volume);
    float (*getTypeVolume)(void* user, uint32_t type);
    void (*setTypeScale)(void* user, uint32_t type, float scale, uint32_t fadeMs);
    void (*setTypeVolume)(void* user, uint32_t type, float volume);
    void (*registerCallback)(void* user, SndEventProc proc, uint32_t key, void* param);
    void (*unregisterCallback)(void* user, uint32_t key);
    void (*setVar)(void* user, uint32_t key, float value);
};
// Installs the output's procedures (null: none). The caller keeps the
// record alive while it is installed.
void SndSetServices(const SndServices* services);

// Starts a positioned sound from an archive path; 0 when none started.
SndHandle SndPlay3d(const char16_t* path, uint32_t flags, const SndPoint& position, uint32_t last);
void SndStop(SndHandle sound, uint32_t fadeMs);
// False once the sound has ended (or for handle 0).
bool SndIsPlaying(SndHandle sound);
void SndHandleClose(SndHandle sound);

// Starts a flat (2-D) sound from an archive path; 0 when none started and
// always 0 with SND_FLAG_FIRE_AND_FORGET.
SndHandle SndPlay(const char16_t* path, uint32_t flags);
void SndSetVolume(SndHandle sound, float volume);  // 0..1

// Sound types 0..SND_TYPES-1: volume >= 0, scale 0..1 reached over fadeMs.
float SndGetTypeVolume(uint32_t type);
void SndSetTypeScale(uint32_t type, float scale, uint32_t fadeMs);
void SndSetTypeVolume(uint32_t type, float volume);

// One callback per sound-script event key; registering a key again
// replaces its callback.
void SndRegisterCallback(SndEventProc proc, uint32_t key, void* param);
void SndUnregisterCallback(uint32_t key);
// Sets a global sound-script variable.
void SndSetVar(uint32_t key, float value);
