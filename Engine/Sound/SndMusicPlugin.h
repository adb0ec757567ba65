// The music plug-in: an optional generator of music that plays in place of
// a music request's file. The generator is a record of eight operations
// installed from above (SndSetMusicPlugin); none is installed by default.
// It is used only while the registry value "MusicPath" of
// "Software\SongPlugin" (the machine's root, else the user's) names a
// folder, as a player opts in to it; no library is ever loaded, from that
// folder or elsewhere (the value is a user-writable file here).
//
// States: 0 no plug-in; 1 a folder is configured but no generator is
// installed, or its initialisation failed; 2 ready; 3 playing. Music falls
// back to its files in every state but 2 and 3.
//
// Invariants:
// - A start gives a token, never 0 and never given before in this run; only
//   the current token reaches the generator (a stale one reads nothing), so
//   a stream of an earlier music never reads a later music's data.
// - One lock serialises every call: the sound system's thread starts and
//   stops, the decode thread reads the format and the data.
// - What the generator hands back is outside data: a format that no stream
//   can play is refused, and it never writes past the room it is given.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// The record handed to the generator's start (24 bytes): 1; the music mode
// and the music variable (Snd.h's SND_VAR_MUSIC_MODE and SND_VAR_MUSIC);
// the three parameters of the request.
struct SndMusicParams {
    uint32_t version;
    int32_t mode;
    int32_t music;
    int32_t params[3];
};
static_assert(sizeof(SndMusicParams) == 24, "the music parameter record is 24 bytes");

// A music generator. Every member is required; a record missing one is not
// used. getData writes at most `bytes` bytes and answers how many it wrote
// (0: no more now).
struct SndMusicPlugin {
    void* user;
    bool (*initialize)(void* user);
    void (*destroy)(void* user);
    void (*setLogging)(void* user, bool on);  // bound but never called
    bool (*start)(void* user, const SndMusicParams* params);
    void (*stop)(void* user);
    bool (*getFormat)(void* user, SndWaveFormat* format);
    uint32_t (*getData)(void* user, void* buffer, uint32_t bytes);
    int32_t (*getVolume)(void* user);  // hundredths of a decibel
};

enum ESndPluginState : uint32_t {
    SND_PLUGIN_NONE = 0,
    SND_PLUGIN_FAILED = 1,
    SND_PLUGIN_READY = 2,
    SND_PLUGIN_PLAYING = 3,
};

constexpr uint32_t SND_PLUGIN_PATH_CHARS = 512;

// Installs the generator (null: none); the record must outlive its use.
// Takes effect at the next load.
void SndSetMusicPlugin(const SndMusicPlugin* plugin);

// At the decode thread's start and stop.
void SndMusicPluginLoad();
void SndMusicPluginUnload();
uint32_t SndMusicPluginGetState();

// 0 when the generator is not ready or refused to start.
uint32_t SndMusicPluginStart(const SndMusicParams* params);
void SndMusicPluginStop(uint32_t token);
// False for a stale token, a refusal, or a format no stream can play
// (PCM, 1 or 2 channels, 8 or 16 bits, 8..192 kHz, consistent sizes).
bool SndMusicPluginGetFormat(uint32_t token, SndWaveFormat* format);
// Fills buffer as far as the generator delivers: the bytes delivered.
uint32_t SndMusicPluginGetData(uint32_t token, void* buffer, uint32_t bytes);
int32_t SndMusicPluginGetVolume(uint32_t token);
