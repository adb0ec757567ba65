// Listener environment presets: the environment file (an ini-style profile,
// one section per preset in file order, a preset's index its position)
// read into 23-word environment records with defaults for absent keys and
// every word held to its range, and the record the listener starts with.
//
// Invariants:
// - Every preset's words lie within the minimum and maximum records.
// - Loading replaces the whole preset list.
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
