// The sound output device: the one interface through which the sound system
// reaches audible output, the records that cross it, and the five device
// objects (OpenAL, DirectSound, the audio kit, mute, none).
//
// A device hands out device sounds: opaque, reference-counted handles for
// one playable buffer. The sound system never looks inside them.
//
// Invariants:
// - Exactly one device is current (the sound system keeps it); the no-sound
//   device stands in while none is open.
// - The calling order is SetForceStereo, Init, then any other operation;
//   every device sound is released before Shutdown.
// - LockSound/UnlockSound pairs never nest (one lock at a time per device).
// - The five device objects live for the whole run. The no-sound and mute
//   devices always exist; the others exist once their module installs them
//   with SndDeviceInstall (start-up installs all three; DirectSound's and
//   the audio kit's Init fail on this system), and a missing one or a failed
//   Init makes the sound system fall back as Snd.h says.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Flags of a sound as devices read them (the rest belongs to the sound
// system, Snd.h).
constexpr uint32_t SND_FLAG_LOOPING = 0x10;
constexpr uint32_t SND_FLAG_PAN = 0x100;
constexpr uint32_t SND_FLAG_FREQUENCY = 0x200;
constexpr uint32_t SND_FLAG_3D = 0x400;
constexpr uint32_t SND_FLAG_DISTANCE = 0x1000;
constexpr uint32_t SND_FLAG_REPEAT = 0x4000;
constexpr uint32_t SND_FLAG_STREAMING = 0x40000000;

// Volumes: hundredths of a decibel, silence .. full.
constexpr int32_t SND_VOLUME_SILENT = -10000;
constexpr int32_t SND_VOLUME_FULL = 0;

// The PCM description of a sound's data, laid out as the Windows wave-format
// record (little-endian, packed).
#pragma pack(push, 1)
struct SndWaveFormat {
    uint16_t formatTag;  // 1: PCM
    uint16_t channels;   // 1 or 2
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;  // 8 or 16
    uint16_t extraSize;      // 0
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18, "the wave-format record is 18 bytes");

// A sound's description. Devices read only flags, volume, pan, frequency,
// distance and position.
struct SndInfo {
    uint32_t flags;
    int32_t volumeOffset;  // hundredths of a decibel
    int32_t baseVolume;    // hundredths of a decibel, set by SndSetVolume
    int32_t volume;        // the effective volume the device applies
    float pan;             // -1 .. 1
    float frequency;       // ratio to the data's own rate
    float distance;        // own distance, with SND_FLAG_DISTANCE
    uint32_t repeatTime;   // ms, with SND_FLAG_REPEAT
    Coord3f position;
    uint32_t category;  // with SND_FLAG_HAS_CATEGORY (Snd.h)
};

// Listener reverb (SetEnvironment), 23 words.
struct SndEnvironment {
    int32_t roomEffect;
    int32_t roomEffectHF;
    int32_t roomEffectLF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHF;
};
static_assert(sizeof(SndEnvironment) == 23 * 4, "the environment record is 23 words");

// One sound's reverb send, obstruction and occlusion (SetSoundEnvironment),
// 12 words.
struct SndSoundEnvironment {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    uint32_t unused;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    int32_t exclusion;
    float exclusionLFRatio;
};
static_assert(sizeof(SndSoundEnvironment) == 12 * 4, "the sound environment record is 12 words");

// Speaker layouts (GetSpeakerMode).
enum ESndSpeakerMode : uint32_t {
    SND_SPEAKERS_STEREO = 0,  // or unknown
    SND_SPEAKERS_QUAD = 1,
    SND_SPEAKERS_SURROUND = 2,
    SND_SPEAKERS_5_1 = 3,
    SND_SPEAKERS_7_1 = 4,
};

struct SndDeviceSound;
using HSndDeviceSound = SndDeviceSound*;  // null: none

// The device interface, operations in their fixed order. Any thread may call
// (the sound system's and the decode thread); a device serialises what it
// must.
class CSoundDevice {
public:
    CSoundDevice() = default;
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    // One more reference to a device sound.
    virtual void AddRefSound(HSndDeviceSound sound) = 0;
    // A sound of bytes bytes in the format, with a reference count of one,
    // filled from data when given (else through LockSound); null on failure
    // (logged by the device).
    virtual HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                        const void* data) = 0;
    // Closes everything Init opened.
    virtual void Shutdown() = 0;
    // A second playable sound sharing the data; null when no voice is left.
    virtual HSndDeviceSound DuplicateSound(HSndDeviceSound sound) = 0;
    virtual bool IsDeviceLost() = 0;
    virtual uint32_t GetHardwareSoundCount() = 0;
    virtual const char* GetDeviceName() = 0;  // "Unknown Device" when unknown
    virtual uint32_t GetEaxLevel() = 0;       // 0 none, 2..5
    virtual uint32_t Get2dChannelCount() = 0;
    virtual uint32_t Get3dChannelCount() = 0;
    // The play cursor as a byte offset; false when it cannot be read.
    virtual bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) = 0;
    virtual uint32_t GetSpeakerMode() = 0;
    virtual const char* GetVendorName() = 0;  // "Unknown Vendor" when unknown
    // Opens the device; false leaves nothing open.
    virtual bool Init() = 0;
    // Write access to bytes bytes from offset; a range wrapping past the end
    // comes as part 2 (part 2's arguments may be null for a lock from 0).
    virtual bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                           uint32_t* bytes1, void** part2, uint32_t* bytes2) = 0;
    // Applies the description (volume, pan, frequency, distances and
    // position, loop mode) and plays from the current position.
    virtual void StartSound(const SndInfo* info, const SndWaveFormat* format,
                            HSndDeviceSound sound) = 0;
    virtual bool IsSoundPlaying(HSndDeviceSound sound) = 0;
    // One reference less; the last stops and frees the sound.
    virtual void ReleaseSound(HSndDeviceSound sound) = 0;
    virtual void SetMaxEaxLevel(uint32_t level) = 0;
    virtual void SetMaxHardwareSounds(uint32_t count) = 0;
    virtual void SetForceStereo(uint32_t on) = 0;
    // Kept for StartSound; a positioned sound's minimum distance is its own
    // (or the default) distance x minScale, its maximum x maxScale.
    virtual void SetDistanceParams(float rolloff, float minScale, float maxScale,
                                   float defaultDistance) = 0;
    virtual void ClearDeviceLost() = 0;
    // The sound runs to the end of its buffer without looping.
    virtual void StopLooping(HSndDeviceSound sound) = 0;
    // Once per sound-system update.
    virtual void Update() = 0;
    virtual void SetSoundFrequency(HSndDeviceSound sound, uint32_t samplesPerSec) = 0;
    virtual void UpdateListener(const Coord3f* position, const Coord3f* direction) = 0;
    virtual void SetEnvironment(const SndEnvironment* environment) = 0;
    virtual void SetSoundPan(HSndDeviceSound sound, float pan) = 0;
    virtual void SetSound3dPosition(HSndDeviceSound sound, const Coord3f* position) = 0;
    virtual void SetSoundEnvironment(HSndDeviceSound sound,
                                     const SndSoundEnvironment* environment) = 0;
    virtual void SetSoundVolume(HSndDeviceSound sound, int32_t volume) = 0;
    // Ends LockSound's lock; written counts the valid bytes from part 1's start.
    virtual void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                             uint32_t bytes2, uint32_t written) = 0;

protected:
    ~CSoundDevice() = default;  // the device objects are never deleted through the interface
};

// The device objects, each the same object for the whole run.
CSoundDevice* SndDeviceNoSound();
CSoundDevice* SndDeviceMute();
// Null until a device module installs them.
CSoundDevice* SndDeviceOpenAL();
CSoundDevice* SndDeviceDirectSound();
CSoundDevice* SndDeviceAudioKit();

enum ESndDeviceKind : uint32_t {
    SND_DEVICE_KIND_OPENAL,
    SND_DEVICE_KIND_DIRECT_SOUND,
    SND_DEVICE_KIND_AUDIO_KIT,
    SND_DEVICE_KINDS,
};
// Installs the device object of a kind (null: none); called once at start-up
// by the device's module, and by tests (which put the old one back).
void SndDeviceInstall(uint32_t kind, CSoundDevice* device);

// The mute device's time: the sound system hands over each update's frame
// time here; the next UpdateListener or Update moves the playing sounds on
// by all the time handed over since the previous one.
void SndMuteDeviceAddElapsed(uint32_t elapsedMs);
// Live mute sounds and the scratch array's size (0 while closed), for tests.
uint32_t SndMuteDeviceSoundCount();
uint32_t SndMuteDeviceScratchBytes();
