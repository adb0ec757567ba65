// Map sound emitters: the ambient sounds a map places around the camera.
//
// Owns the emitters of a map's Sound chunk (circles with up to two sound
// names), the two map-wide default sounds and two channel groups (first
// sounds, second sounds) in which each frame's mix keeps the sounds that
// play through Engine/Sound. Names are shared through a case-insensitive,
// reference-counted pool of this module (MapSoundStartup sets it up with the
// program's globals, MapSoundShutdown frees it).
//
// Invariants:
// - Every emitter has 0 < inner <= middle <= outer (squared radii); the
//   import skips any other record.
// - A group holds at most MAP_SOUND_CHANNELS channels after a mix; a
//   channel's volume is weight / max(total, 1) and stays within 0..1.
// - A channel whose sound failed to start is not started again while it
//   lives; a disabled group holds no channel.
// - Every name held by a component holds one reference of the pool.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

constexpr uint32_t MAP_SOUND_MAGIC = 0x6D736E64;  // "dnsm"
constexpr uint32_t MAP_SOUND_VERSION = 2;
constexpr uint16_t MAP_SOUND_NO_NAME = 0xFFFF;
constexpr uint32_t MAP_SOUND_RECORD_BYTES = 24;
constexpr uint32_t MAP_SOUND_CHANNELS = 4;  // sounding channels per group
constexpr uint32_t MAP_SOUND_FLAGS_MAIN = 0;
constexpr uint32_t MAP_SOUND_FLAGS_SECOND = 3;
constexpr uint32_t MAP_SOUND_DISABLE_FADE_MS = 500;
constexpr uint32_t MAP_SOUND_REMOVE_FADE_MS = 1000;

using MapSoundName = const char16_t*;

struct MapSoundEmitter {
    MapSoundName sound;   // first sound (the main ambience), or null
    MapSoundName sound2;  // second sound, or null
    float x, y;
    float innerRadiusSq;   // full weight inside
    float middleRadiusSq;  // limit of the second sound
    float outerRadiusSq;   // no weight beyond
};

struct MapSoundChannel {
    uint32_t failed;  // starting the sound failed: never retried
    uint32_t frame;   // last frame that gave it weight
    int32_t emitter;  // -1: the map default
    MapSoundName name;
    HSound sound;
    float weight;
};

struct CMapSoundChannels {
    uint32_t m_enabled = 1;
    uint32_t m_frame = 0;
    TArray<MapSoundChannel> m_channels{10};
};

struct CMapSound {
    MapSoundEmitter defaults{};  // only sound and sound2 are used
    TArray<MapSoundEmitter> m_emitters{9};
    CMapSoundChannels m_main;    // first sounds, played with flags 0
    CMapSoundChannels m_second;  // second sounds, played with flags 3
};

// The name pool, set up with the program's globals; shutdown requires every
// component to be destroyed.
void MapSoundStartup();
void MapSoundShutdown();
// The references held on a shared name (0 when none).
uint32_t MapSoundNameRefs(const char16_t* name);

CMapSound* MapSoundCreate();
// The strip-stage Sound chunk; names: the map's name list (strings each
// closed by 0, the list closed by an empty one). Null (logged) when the
// chunk is not valid.
CMapSound* MapSoundImport(uint32_t size, const uint8_t* data, const char16_t* names);
void MapSoundDestroy(CMapSound* sound);
// Disabling a group stops its sounds with a 500 ms fade and empties it.
void MapSoundSetEnabled(CMapSound* sound, bool secondEnabled, bool mainEnabled);
// The per-frame mix around the camera's target point.
void MapSoundUpdate(CMapSound* sound, const Coord3f& target);
