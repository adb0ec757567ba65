// Music: one streamed piece at a time, outside the voice and category
// limits, requested by sound scripts (opcode 26). A request names a music
// file; while the music plug-in is ready (SndMusicPlugin.h) and the request
// does not ask for its file only, the plug-in's output plays instead. A new
// request fades the current music out; when the current one has ended, the
// newest waiting request takes over and the others are dropped.
//
// A music runs through its states from the sound system's update: 0
// opening (the plug-in starts, or the file is opened), 1 loading (the file
// is read, its stream made and polled), 2 playing (its volume envelope
// stepped, its end watched), 3 stopping (its device sound fades out through
// the decoder; it waits for its stream to end), 4 finished.
//
// Invariants:
// - Everything runs on the sound system's thread.
// - The music list holds the current music first, then the waiting
//   requests in request order (at most SND_MUSIC_MAX_WAITING, logged once);
//   only the current one runs its states.
// - A music's device sound, stream and file are its own and go with it; a
//   stopping music holds no device sound (its fade holds one).
// - A handle that names no music (ended, dropped, or made without a device)
//   stays valid: every operation on it does nothing or answers false.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvelope.h"

#include <cstdint>

HANDLE_DECLARE(HMusic);

constexpr uint32_t SND_MUSIC_HANDLE_KEY = 0x73756d61;  // 'amus' as its bytes lie in memory
// A music with this flag is not stopped by a later request.
constexpr uint32_t SND_FLAG_MUSIC_KEEP = 0x8000;
// The request plays its file even while the plug-in is ready.
constexpr uint32_t SND_FLAG_MUSIC_FILE_ONLY = 0x10000000;
constexpr uint32_t SND_MUSIC_FADE_MS = 1000;      // a new music's fade time
constexpr uint32_t SND_MUSIC_MAX_FADE_MS = 3500;  // FadeOutAll's longest
constexpr uint32_t SND_MUSIC_ENVELOPE_MS = 50;    // volume envelope step
constexpr uint32_t SND_MUSIC_MAX_WAITING = 64;    // past it the oldest waiting request goes

enum ESndMusicState : uint32_t {
    SND_MUSIC_OPENING = 0,
    SND_MUSIC_LOADING = 1,
    SND_MUSIC_PLAYING = 2,
    SND_MUSIC_STOPPING = 3,
    SND_MUSIC_FINISHED = 4,
};

// A request (never with SND_FLAG_NO_HANDLE); a, b and c are its parameters
// for the plug-in. Without a device only the handle is made.
HMusic SndMusicCreate(const char16_t* path, const SndInfo* info, const SndEnvelopes* envelopes,
                      int32_t a = 0, int32_t b = 0, int32_t c = 0);
void SndMusicSetVolume(HMusic music, float volume);  // linear 0..1
bool SndMusicIsPlaying(HMusic music);
// Drops the waiting requests and begins stopping the current music with its
// own fade time; FadeOutAll sets each fade time to min(ms, 3500) first.
void SndMusicStopAll();
void SndMusicFadeOutAll(uint32_t ms);
// Ends every music now (shutdown and device changes).
void SndMusicDestroyAll();
// The current music's volume again, for type changes (type 3 only).
void SndMusicRefreshVolume(uint32_t type);
void SndMusicUpdate();

// For tests: the current music's state (SND_MUSIC_FINISHED + 1 when none),
// the records in the list, and the current music's fade time.
uint32_t SndMusicCurrentState();
uint32_t SndMusicCount();
uint32_t SndMusicCurrentFadeMs();
