// The decode tasks through which the sound cache turns a sound file's data
// into device sounds: a full decode of short data into one device sound, or
// a ring-buffer stream of long data that each playing sound runs for
// itself, and the level meter that measures decoded data. Music streams
// its file the same way, or the music plug-in's output (SndMusicPlugin.h);
// stopped sounds fade out through the decoder. The decode module
// installs its decoder with SndSetDecoder; tests install a double
// (tests/TestUtil/Sound/SndDecodeDouble.h).
//
// Rules:
// - Everything here is called on the sound system's thread.
// - The data handed to CreateDecode stays valid, unchanged, until the task
//   is closed; every task is closed, and every meter released, by whoever
//   created it.
// - Without a decoder no audio data can be decoded: such sounds do not start
//   (scripts still run).
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

struct SndDecodeTask;
using HSndDecodeTask = SndDecodeTask*;

// Loudness of decoded data over its playing time (0..0.4).
class ISndLevelMeter {
public:
    virtual void Release() = 0;
    // Back to the start of the data.
    virtual void Reset() = 0;
    // Moves on by advanceMs of playing time and reads the level there.
    virtual float ReadLevel(uint32_t advanceMs) = 0;

protected:
    ~ISndLevelMeter() = default;
};

class ISndDecoder {
public:
    // Whether data played with these flags streams (else it decodes in full).
    virtual bool IsStream(const void* data, uint32_t bytes, uint32_t flags) = 0;
    // A task for the data: a stream when flags hold SND_FLAG_STREAMING, else
    // a full decode. The meter, when given, measures what is decoded.
    virtual HSndDecodeTask CreateDecode(const void* data, uint32_t bytes, uint32_t flags,
                                        ISndLevelMeter* meter) = 0;
    // True once the task is ready; then *sound is its device sound with one
    // reference of the caller's own (null when the data could not be
    // decoded), *bytes its size and *format its format.
    virtual bool Poll(HSndDecodeTask task, HSndDeviceSound* sound, uint32_t* bytes,
                      SndWaveFormat* format) = 0;
    virtual void Close(HSndDecodeTask task) = 0;
    // A new meter with one reference; null when none can be made.
    virtual ISndLevelMeter* CreateMeter() = 0;
    // A stream of the music plug-in's output for its instance token, polled
    // and closed like the others.
    virtual HSndDecodeTask CreatePluginStream(uint32_t token, uint32_t flags) = 0;
    // The stream stops refilling at its next run (its device sound plays on
    // from its ring); IsDone tells once the task has ended, for any reason.
    virtual void EndStream(HSndDecodeTask task) = 0;
    virtual bool IsDone(HSndDecodeTask task) = 0;
    // Lowers a stopped sound's device sound from startVolume (hundredths of
    // a decibel) to silence over ms and releases it; the fade takes a
    // reference of its own.
    virtual void Fade(HSndDeviceSound sound, uint32_t ms, int32_t startVolume) = 0;
    // The device is about to close or change: every fade, and every task
    // whose handle is closed, ends now and releases its device sound.
    virtual void Flush() = 0;

protected:
    ~ISndDecoder() = default;
};

void SndSetDecoder(ISndDecoder* decoder);  // null: none
ISndDecoder* SndGetDecoder();
