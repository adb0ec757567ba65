// Our own declarations of the DirectSound 8 interfaces, the driver property
// sets and the version calls that the DirectSound device makes: the calls,
// records, flags and result codes it uses, and nothing else. No platform
// header is copied; where the device depends on a value (a flag, a record
// size, a result code, an interface or property-set id) the value is the
// platform's.
//
// The runtime lies outside this system. It is reached the way the platform
// reaches it: the library "dsound.dll" and its entry points by name
// (DsLoadLibrary / DsGetProcAddress), and the system's version calls
// (DsGetSystemDirectoryW ... DsVerQueryValueA). A runtime is installed
// behind them with DsPlatformSetRuntime. The product installs none, so the
// library does not load and the version calls answer 0.
//
// Where the platform would raise a structured exception inside a call (a
// driver fault), a call of this layer returns DSERR_PLATFORM_FAULT instead.
//
// Interfaces are reference-counted: AddRef/Release as the platform's, an
// object deleting itself at its last Release.
#pragma once

#include "Base/Rtl/Str.h"  // GUID

#include <cstdint>

using DsResult = int32_t;  // the platform's HRESULT

constexpr DsResult DS_OK = 0;
constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x80004005);
constexpr DsResult DSERR_NOINTERFACE = static_cast<DsResult>(0x80004002);
constexpr DsResult DSERR_INVALIDPARAM = static_cast<DsResult>(0x80070057);
constexpr DsResult DSERR_OUTOFMEMORY = static_cast<DsResult>(0x8007000E);
constexpr DsResult DSERR_ALLOCATED = static_cast<DsResult>(0x8878000A);
constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780078);
constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780096);
constexpr DsResult DSERR_PRIOLEVELNEEDED = static_cast<DsResult>(0x88780046);
// Our own: the call faulted where the platform raises a structured
// exception (the access-violation code).
constexpr DsResult DSERR_PLATFORM_FAULT = static_cast<DsResult>(0xC0000005);

constexpr bool DsFailed(DsResult result) {
    return result < 0;
}

bool DsGuidEqual(const GUID& a, const GUID& b);

// ---------------------------------------------------------------------------
// Records and flags.

#pragma pack(push, 1)
// The wave-format record (18 bytes).
struct DsWaveFormat {
    uint16_t formatTag;  // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(DsWaveFormat) == 18, "the wave-format record is 18 bytes");
constexpr uint16_t DS_WAVE_FORMAT_PCM = 1;

// A buffer description. `size` carries the platform's size of the record:
// DSBUFFERDESC_SIZE (with the 3-D algorithm) or DSBUFFERDESC1_SIZE (the
// older record without it, which the runtime reads without `algorithm3d`).
struct DsBufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t reserved;
    const DsWaveFormat* format;  // null for the primary buffer
    GUID algorithm3d;
};
constexpr uint32_t DSBUFFERDESC_SIZE = 36;
constexpr uint32_t DSBUFFERDESC1_SIZE = 20;

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_STATIC = 0x2;
constexpr uint32_t DSBCAPS_LOCHARDWARE = 0x4;
constexpr uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
constexpr uint32_t DSBCAPS_CTRL3D = 0x10;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

// A buffer's caps (20 bytes).
struct DsBufferCaps {
    uint32_t size;  // 20
    uint32_t flags;
    uint32_t bufferBytes;
    uint32_t unlockTransferRate;
    uint32_t playCpuOverhead;
};
static_assert(sizeof(DsBufferCaps) == 20, "the buffer caps record is 20 bytes");

// The device's caps (96 bytes); the device reads none of the values.
struct DsCaps {
    uint32_t size;  // 96
    uint32_t flags;
    uint32_t values[22];
};
static_assert(sizeof(DsCaps) == 96, "the device caps record is 96 bytes");

constexpr uint32_t DSSCL_NORMAL = 1;
constexpr uint32_t DSSCL_PRIORITY = 2;

constexpr uint32_t DSSPEAKER_QUAD = 3;
constexpr uint32_t DSSPEAKER_STEREO = 4;
constexpr uint32_t DSSPEAKER_SURROUND = 5;
constexpr uint32_t DSSPEAKER_5POINT1 = 6;
constexpr uint32_t DSSPEAKER_7POINT1 = 7;

constexpr uint32_t DSBPLAY_LOOPING = 1;
constexpr uint32_t DSBSTATUS_PLAYING = 1;
constexpr uint32_t DSBSTATUS_LOOPING = 4;
constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;

constexpr uint32_t DS3D_IMMEDIATE = 0;
constexpr uint32_t DS3D_DEFERRED = 1;

constexpr uint32_t KSPROPERTY_SUPPORT_GET = 1;
constexpr uint32_t KSPROPERTY_SUPPORT_SET = 2;

// Interface ids.
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IKsPropertySet;
// Device ids and 3-D algorithms.
extern const GUID DSDEVID_DefaultPlayback;
extern const GUID DS3DALG_NO_VIRTUALIZATION;

// The driver's EAX property sets.
extern const GUID DSPROPSETID_EAX20_ListenerProperties;
extern const GUID DSPROPSETID_EAX20_BufferProperties;
extern const GUID DSPROPSETID_EAX30_ListenerProperties;
extern const GUID DSPROPSETID_EAX30_BufferProperties;
extern const GUID EAXPROPERTYID_EAX40_Context;
extern const GUID EAXPROPERTYID_EAX40_FXSlot[4];
extern const GUID EAXPROPERTYID_EAX40_Source;
extern const GUID EAXPROPERTYID_EAX50_Context;
extern const GUID EAXPROPERTYID_EAX50_FXSlot[4];
extern const GUID EAXPROPERTYID_EAX50_Source;
constexpr uint32_t EAX_ALL_PARAMETERS = 1;
constexpr uint32_t EAX_FXSLOT_ALL_PARAMETERS = 0x10001;

// The EAX 2.0 listener record (56 bytes).
struct DsEax2Listener {
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    float airAbsorptionHF;
    uint32_t flags;
};
static_assert(sizeof(DsEax2Listener) == 56, "the EAX 2.0 listener record is 56 bytes");

// The EAX 3.0 listener record (112 bytes).
struct DsEax3Listener {
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    uint32_t flags;
};
static_assert(sizeof(DsEax3Listener) == 112, "the EAX 3.0 listener record is 112 bytes");

// The EAX 2.0 buffer record (52 bytes).
struct DsEax2Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    int32_t outsideVolumeHF;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(DsEax2Buffer) == 52, "the EAX 2.0 buffer record is 52 bytes");

// The EAX 3.0 buffer record (72 bytes).
struct DsEax3Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLFRatio;
    int32_t outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(DsEax3Buffer) == 72, "the EAX 3.0 buffer record is 72 bytes");

// The fixed part of a version block ("\" of DsVerQueryValueA).
struct DsFixedFileInfo {
    uint32_t signature;  // 0xFEEF04BD
    uint32_t structVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
// One entry of "\VarFileInfo\Translation".
struct DsTranslation {
    uint16_t language;
    uint16_t codePage;
};

// ---------------------------------------------------------------------------
// Interfaces.

class IDsUnknown {
public:
    virtual DsResult QueryInterface(const GUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDsUnknown() = default;
};

class IDirectSoundBuffer : public IDsUnknown {
public:
    virtual DsResult GetCaps(DsBufferCaps* caps) = 0;
    virtual DsResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual DsResult GetFormat(DsWaveFormat* format, uint32_t bytes, uint32_t* written) = 0;
    virtual DsResult GetStatus(uint32_t* status) = 0;
    virtual DsResult Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2, uint32_t flags) = 0;
    virtual DsResult Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual DsResult SetFormat(const DsWaveFormat* format) = 0;
    virtual DsResult SetVolume(int32_t volume) = 0;
    virtual DsResult SetPan(int32_t pan) = 0;
    virtual DsResult SetFrequency(uint32_t frequency) = 0;
    virtual DsResult Stop() = 0;
    virtual DsResult Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) = 0;
    virtual DsResult Restore() = 0;
};

// Reached by QueryInterface(IID_IDirectSoundBuffer8) from a secondary buffer.
class IDirectSoundBuffer8 : public IDirectSoundBuffer {};

class IDirectSound3DListener : public IDsUnknown {
public:
    virtual DsResult SetDistanceFactor(float factor, uint32_t apply) = 0;
    virtual DsResult SetRolloffFactor(float factor, uint32_t apply) = 0;
    virtual DsResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual DsResult SetOrientation(float frontX, float frontY, float frontZ, float topX,
                                    float topY, float topZ, uint32_t apply) = 0;
    virtual DsResult CommitDeferredSettings() = 0;
};

class IDirectSound3DBuffer : public IDsUnknown {
public:
    virtual DsResult SetMinDistance(float distance, uint32_t apply) = 0;
    virtual DsResult SetMaxDistance(float distance, uint32_t apply) = 0;
    virtual DsResult SetPosition(float x, float y, float z, uint32_t apply) = 0;
};

class IKsPropertySet : public IDsUnknown {
public:
    virtual DsResult Set(const GUID& set, uint32_t id, void* instance, uint32_t instanceBytes,
                         void* data, uint32_t dataBytes) = 0;
    virtual DsResult QuerySupported(const GUID& set, uint32_t id, uint32_t* support) = 0;
};

class IDirectSound8 : public IDsUnknown {
public:
    virtual DsResult CreateSoundBuffer(const DsBufferDesc* desc, IDirectSoundBuffer** out,
                                       IDsUnknown* outer) = 0;
    virtual DsResult GetCaps(DsCaps* caps) = 0;
    virtual DsResult DuplicateSoundBuffer(IDirectSoundBuffer* original,
                                          IDirectSoundBuffer** out) = 0;
    virtual DsResult SetCooperativeLevel(void* window, uint32_t level) = 0;
    virtual DsResult GetSpeakerConfig(uint32_t* config) = 0;
    virtual DsResult SetSpeakerConfig(uint32_t config) = 0;
};

// Entry points of "dsound.dll", by their names.
using PFN_DirectSoundCreate8 = DsResult (*)(const GUID* device, IDirectSound8** out,
                                            IDsUnknown* outer);  // "DirectSoundCreate8"
// Called once per device; false stops the enumeration.
using DsEnumCallbackA = bool (*)(const GUID* guid, const char* description, const char* module,
                                 void* context);
using PFN_DirectSoundEnumerateA = DsResult (*)(DsEnumCallbackA callback,
                                               void* context);         // "DirectSoundEnumerateA"
using PFN_GetDeviceID = DsResult (*)(const GUID* source, GUID* dest);  // "GetDeviceID"

// ---------------------------------------------------------------------------
// The runtime seam.

class IDsRuntime {
public:
    // Loads a library by name; false when the runtime has none of that name.
    virtual bool LoadLibrary(const char* name) = 0;
    virtual void FreeLibrary(const char* name) = 0;
    // An entry point of a loaded library, or null.
    virtual void* GetProcAddress(const char* library, const char* proc) = 0;
    // The version calls, as the platform's wide and ANSI functions.
    virtual uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t chars) = 0;
    virtual uint32_t GetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle) = 0;
    virtual bool GetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t bytes,
                                     void* data) = 0;
    virtual bool VerQueryValueA(const void* block, const char* subBlock, void** value,
                                uint32_t* bytes) = 0;

protected:
    virtual ~IDsRuntime() = default;
};

// Installs the runtime (null: none, the product's state); returns the one it
// replaced.
IDsRuntime* DsPlatformSetRuntime(IDsRuntime* runtime);

// A loaded library: null when it could not be loaded.
struct DsModule;
DsModule* DsLoadLibrary(const char* name);
void* DsGetProcAddress(DsModule* module, const char* proc);
void DsFreeLibrary(DsModule* module);

// The version calls; without a runtime they fail (0, false).
uint32_t DsGetSystemDirectoryW(char16_t* buffer, uint32_t chars);
uint32_t DsGetFileVersionInfoSizeW(const char16_t* path, uint32_t* handle);
bool DsGetFileVersionInfoW(const char16_t* path, uint32_t handle, uint32_t bytes, void* data);
bool DsVerQueryValueA(const void* block, const char* subBlock, void** value, uint32_t* bytes);
