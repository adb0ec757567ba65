// The audio kit device: the sound device interface over the audio kit
// (Platform/AudioKit), installed as the sound system's kit device by
// start-up. Each device sound is a kit sound, shared with its duplicates
// through a sample record, plus the kit channel its start played it on.
// Reverb is not driven on this device (the environment slots do nothing).
//
// Invariants:
// - One device object for the whole run; SndKitInstall only hands it to the
//   device table (SndDeviceInstall).
// - Every kit call, and every reference count of a device sound or sample
//   record, is made under the device's one lock: the sound system's thread
//   and the decode thread never enter the kit at once.
// - Init leaves nothing open when it fails and logs "Unable to initialize
//   FMod." (always so in the product, which installs no kit).
// - A sample record's kit sound is released with the last device sound
//   that shares it; a device sound's channel is stopped when it goes.
// - GetSoundPosition answers bytes: the kit counts samples, converted with
//   the block size of the sound's format.
// - A sound whose start found no channel (the kit refused to play it) takes
//   channel operations as no-ops and reads as not playing; a sound started
//   again gives up its old channel.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// The device object.
CSoundDevice* SndKitDevice();
// Makes the device object the sound system's audio kit device.
void SndKitInstall();

// Bytes of silence a sound made without data starts from: its largest size.
constexpr uint32_t SND_KIT_ZERO_BYTES = 1411200;  // 8 s of 44.1 kHz 16-bit stereo

// Where the device description goes (ErrDumpAddSection unless replaced;
// null puts it back). Installing one also lets the next Init write the
// description again, which otherwise happens once per run.
using SndKitReportProc = void (*)(const char* title, const char* text);
void SndKitSetReportProc(SndKitReportProc proc);
