// Positioned sounds as the game state modules start and stop them. The
// sound output (mixer, decoders, devices) installs its procedures with
// SndSetServices; until it does (and for every procedure it leaves null) a
// sound starts as handle 0 and every other call does nothing.
//
// Invariants:
// - Everything runs on the game thread.
// - A handle other than 0 names one started sound until SndHandleClose;
//   stopping a sound does not close its handle.
#pragma once

#include <cstdint>

using SndHandle = uint32_t;  // 0: none

constexpr uint32_t SND_PLAY_3D = 0x1;

struct SndPoint {
    float x;
    float y;
    float z;
};

struct SndServices {
    void* user;
    SndHandle (*play3d)(void* user, const char16_t* path, uint32_t flags, const SndPoint* position, uint32_t last);
    void (*stop)(void* user, SndHandle sound, uint32_t fadeMs);
    bool (*isPlaying)(void* user, SndHandle sound);
    void (*close)(void* user, SndHandle sound);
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
