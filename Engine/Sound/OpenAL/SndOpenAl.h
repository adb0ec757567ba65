// The OpenAL device: the sound device interface over OpenAL (OpenAL Soft on
// this system), installed as the sound system's OpenAL device by start-up.
//
// Invariants:
// - One device object for the whole run; SndOpenAlInstall only hands it to
//   the device table (SndDeviceInstall).
// - With the loopback seam on, Init opens OpenAL Soft's loopback device
//   (44.1 kHz, stereo, 16-bit) instead of the default one, and nothing is
//   mixed until SndOpenAlRender pulls frames: tests render without a clock.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

// The device object.
CSoundDevice* SndOpenAlDevice();
// Makes the device object the sound system's OpenAL device.
void SndOpenAlInstall();

// Test seam: the next Init opens the loopback device (on) or the default
// output device (off, the start value).
void SndOpenAlUseLoopback(bool on);
// Mixes frames stereo 16-bit frames of the open loopback device into out
// (frames x 2 samples); false when the loopback device is not open.
bool SndOpenAlRender(int16_t* out, uint32_t frames);
// The OpenAL buffers the stream pool holds (free or owned), for tests.
uint32_t SndOpenAlPoolSize();
