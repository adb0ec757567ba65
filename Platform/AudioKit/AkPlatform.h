// Our own declarations of the audio kit that the kit device calls: the
// system (creation and release, drivers with their info and caps, software
// channels, speaker mode, mixer buffer size, output type, init, hardware
// channels, update, 3-D settings and listener), sounds made from raw PCM in
// memory with lock and unlock, and channels (play paused, stop, pause,
// volume, frequency, pan, position, 3-D attributes and distances, loop
// count, is-playing). Nothing else of the kit is declared: no streams, no
// effects. No header of the kit is copied; where the device depends on a
// value (a mode bit, a caps flag, a speaker mode, an output type, a time
// unit) the value is the kit's.
//
// The kit lies outside this system. AkSystemCreate reaches the one
// installed with AkPlatformSetRuntime; the product installs none, so
// creation answers AK_ERR_UNAVAILABLE and nothing else can be reached.
//
// A call succeeds when it returns AK_OK. Systems, sounds and channels
// belong to the kit: a sound lives until its Release, a channel until its
// system's Release (a stopped channel answers, and plays no more).
#pragma once

#include <cstdint>

using AkResult = int32_t;

constexpr AkResult AK_OK = 0;
constexpr AkResult AK_ERR_UNAVAILABLE = 1;  // no kit on this system
constexpr AkResult AK_ERR_INVALID_PARAM = 2;
constexpr AkResult AK_ERR_INVALID_HANDLE = 3;
constexpr AkResult AK_ERR_OUTPUT_INIT = 4;
constexpr AkResult AK_ERR_CHANNEL_ALLOC = 5;

// Sound modes.
constexpr uint32_t AK_LOOP_OFF = 0x1;
constexpr uint32_t AK_LOOP_NORMAL = 0x2;
constexpr uint32_t AK_2D = 0x8;
constexpr uint32_t AK_3D = 0x10;
constexpr uint32_t AK_SOFTWARE = 0x40;
constexpr uint32_t AK_OPENMEMORY = 0x800;
constexpr uint32_t AK_OPENRAW = 0x1000;
constexpr uint32_t AK_3D_WORLDRELATIVE = 0x80000;

// Driver caps flags.
constexpr uint32_t AK_CAPS_HARDWARE_EMULATED = 0x2;  // the user switched acceleration off
constexpr uint32_t AK_CAPS_REVERB_EAX2 = 0x100;
constexpr uint32_t AK_CAPS_REVERB_EAX3 = 0x200;
constexpr uint32_t AK_CAPS_REVERB_EAX4 = 0x400;

// Speaker modes.
constexpr uint32_t AK_SPEAKERMODE_RAW = 0;
constexpr uint32_t AK_SPEAKERMODE_MONO = 1;
constexpr uint32_t AK_SPEAKERMODE_STEREO = 2;
constexpr uint32_t AK_SPEAKERMODE_QUAD = 3;
constexpr uint32_t AK_SPEAKERMODE_SURROUND = 4;
constexpr uint32_t AK_SPEAKERMODE_5POINT1 = 5;
constexpr uint32_t AK_SPEAKERMODE_7POINT1 = 6;

// Output types.
constexpr uint32_t AK_OUTPUTTYPE_WINMM = 7;
constexpr uint32_t AK_OUTPUTTYPE_ASIO = 10;

// Sample formats and time units.
constexpr uint32_t AK_SOUND_FORMAT_PCM16 = 2;
constexpr uint32_t AK_TIMEUNIT_MS = 1;
constexpr uint32_t AK_TIMEUNIT_PCM = 2;  // samples of one channel
constexpr uint32_t AK_TIMEUNIT_PCMBYTES = 4;

constexpr int32_t AK_CHANNEL_FREE = -1;
constexpr int32_t AK_DRIVER_NAME_CHARS = 128;

struct AkVector {
    float x;
    float y;
    float z;
};

// What a raw sound's data is (108 bytes, the kit's own record length).
struct AkCreateSoundExInfo {
    int32_t size;  // sizeof(AkCreateSoundExInfo)
    uint32_t length;
    uint32_t fileOffset;
    int32_t numChannels;
    int32_t defaultFrequency;
    uint32_t format;
    uint32_t reserved[21];
};
static_assert(sizeof(AkCreateSoundExInfo) == 108, "the extra information record is 108 bytes");

class AkSound;

class AkChannel {
public:
    virtual AkResult Stop() = 0;
    virtual AkResult SetPaused(bool paused) = 0;
    virtual AkResult SetVolume(float volume) = 0;  // 0..1
    virtual AkResult SetFrequency(float frequency) = 0;
    virtual AkResult SetPan(float pan) = 0;  // -1..1
    virtual AkResult GetPosition(uint32_t* position, uint32_t timeUnit) = 0;
    virtual AkResult Set3DAttributes(const AkVector* position, const AkVector* velocity) = 0;
    virtual AkResult Set3DMinMaxDistance(float minDistance, float maxDistance) = 0;
    virtual AkResult IsPlaying(bool* playing) = 0;
    virtual AkResult SetLoopCount(int32_t count) = 0;  // -1: for ever

protected:
    virtual ~AkChannel() = default;
};

class AkSound {
public:
    virtual AkResult Lock(uint32_t offset, uint32_t length, void** part1, void** part2,
                          uint32_t* length1, uint32_t* length2) = 0;
    virtual AkResult Unlock(void* part1, void* part2, uint32_t length1, uint32_t length2) = 0;
    virtual AkResult Release() = 0;

protected:
    virtual ~AkSound() = default;
};

class AkSystem {
public:
    virtual AkResult Release() = 0;
    virtual AkResult GetNumDrivers(int32_t* count) = 0;
    virtual AkResult GetDriverInfo(int32_t driver, char* name, int32_t nameChars) = 0;
    virtual AkResult GetDriverCaps(int32_t driver, uint32_t* caps, int32_t* minFrequency,
                                   int32_t* maxFrequency, uint32_t* speakerMode) = 0;
    virtual AkResult SetSoftwareChannels(int32_t count) = 0;
    virtual AkResult SetSpeakerMode(uint32_t mode) = 0;
    virtual AkResult SetDSPBufferSize(uint32_t blockSamples, int32_t blocks) = 0;
    virtual AkResult SetOutput(uint32_t output) = 0;
    virtual AkResult Init(int32_t maxChannels, uint32_t flags, void* extra) = 0;
    virtual AkResult GetHardwareChannels(int32_t* channels2d, int32_t* channels3d,
                                         int32_t* total) = 0;
    virtual AkResult Update() = 0;
    virtual AkResult Set3DSettings(float dopplerScale, float distanceFactor,
                                   float rolloffScale) = 0;
    virtual AkResult Set3DListenerAttributes(int32_t listener, const AkVector* position,
                                             const AkVector* velocity, const AkVector* forward,
                                             const AkVector* up) = 0;
    virtual AkResult CreateSound(const void* data, uint32_t mode, AkCreateSoundExInfo* info,
                                 AkSound** sound) = 0;
    virtual AkResult PlaySound(int32_t channelId, AkSound* sound, bool paused,
                               AkChannel** channel) = 0;

protected:
    virtual ~AkSystem() = default;
};

// The kit behind AkSystemCreate.
class IAkRuntime {
public:
    virtual AkResult CreateSystem(AkSystem** system) = 0;

protected:
    virtual ~IAkRuntime() = default;
};

// Installs the kit (null: none, the product's state); returns the one it
// replaced.
IAkRuntime* AkPlatformSetRuntime(IAkRuntime* runtime);

// A new system of the installed kit; AK_ERR_UNAVAILABLE without one.
AkResult AkSystemCreate(AkSystem** system);
