// Listener environment presets: the environment file (an ini-style profile,
// one section per preset in file order, a preset's index its position)
// read into 23-word environment records with defaults for absent keys and
// every word held to its range, and the record the listener starts with.
//
// Also the listener's blend of the presets that environment sounds name,
// weighted by their volume, and the pieces of a sound's own environment
// record (its reverb send and its occlusion by the map).
//
// Invariants:
// - Every preset's words lie within the minimum and maximum records.
// - Loading replaces the whole preset list.
// - A blend and a sound environment record are held to their ranges.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstddef>
#include <cstdint>

// Reads the presets; true when at least one was read. A missing or unreadable
// file logs "Sound: Failed to load eax init file ..." and leaves no preset.
bool SndLoadEnvironments(const char16_t* path);
// Reads the presets from profile text (tests and tools).
bool SndLoadEnvironmentsFromData(const void* data, size_t bytes);
uint32_t SndEnvironmentPresetCount();
// Null for an index past the list (outside data names presets).
const SndEnvironment* SndEnvironmentPreset(uint32_t index);
void SndEnvironmentClearPresets();

// The record of absent keys, and the ranges (the minimum record doubles as
// the silent base of blending).
const SndEnvironment& SndEnvironmentDefault();
const SndEnvironment& SndEnvironmentMinimum();
const SndEnvironment& SndEnvironmentMaximum();
// Holds every word within its range.
void SndEnvironmentClamp(SndEnvironment* environment);
// The listener's record when no preset applies: the default; with effects
// off, "RoomEffect" -10000 and "RoomEffectHF" and "RoomEffectLF" 0.
SndEnvironment SndEnvironmentBase(bool effectsOn);

// An environment sound as the blend takes it: the preset its script named
// and its volume (hundredths of a decibel), which weighs the preset.
struct SndEnvironmentSource {
    int32_t preset;
    int32_t baseVolume;
};
constexpr uint32_t SND_ENVIRONMENT_BLEND_MAX = 4;
// Blends the first four sources from the minimum record: every word gains
// weight x (preset - minimum), integer words truncated toward zero after
// each source; then the result is clamped. A source naming no preset (a
// script's value is outside data) is left out and logged once per preset
// load. False when no source named a preset (*out untouched).
bool SndEnvironmentBlend(const SndEnvironmentSource* sources, uint32_t count, SndEnvironment* out);

// A new sound's environment record, and the ranges its words are held to.
SndSoundEnvironment SndSoundEnvironmentDefault();
void SndSoundEnvironmentClamp(SndSoundEnvironment* environment);

// Occlusion: the map is tested only past this squared distance (240 units)
// from the listener point, which sits this much below the listener.
constexpr int64_t SND_OCCLUSION_MIN_DISTANCE_SQ = 57600;
constexpr int32_t SND_OCCLUSION_LISTENER_DROP = 120;
constexpr uint32_t SND_OCCLUSION_MAX_TESTS = 3;  // per update
constexpr uint32_t SND_OCCLUSION_MIN_QUALITY = 3;
constexpr uint32_t SND_OCCLUSION_SIGHT_KIND = 0x1C;
constexpr float SND_OCCLUSION_HIT_FRACTION = 0.75f;  // a hit nearer than this occludes
// The gain an occluded sound moves toward: 0.4, down to 0.2 with distance.
float SndOcclusionTargetGain(bool occluded, int64_t distanceSq);
// The gain moved toward the target by at most 0.5 per second.
float SndOcclusionStepGain(float current, float target, float seconds);
