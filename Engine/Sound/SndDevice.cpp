// The no-sound device and the table of device objects. See
// Engine/Sound/SndDevice.h.
#include "Engine/Sound/SndDevice.h"

#include "Base/Rtl/Assert.h"

namespace {

// Does nothing: no sound, no voice, no name. Init fails, so the sound system
// only ever selects it without opening it.
class CNoSoundDevice final : public CSoundDevice {
public:
    // A reference taken here is counted nowhere, and ReleaseSound frees nothing; CreateSound and
    // DuplicateSound give out only null, so this device has no sound whose count could matter.
    void AddRefSound(HSndDeviceSound) override {}
    HSndDeviceSound CreateSound(uint32_t, const SndWaveFormat*, uint32_t, const void*) override {
        return nullptr;
    }
    void Shutdown() override {}
    HSndDeviceSound DuplicateSound(HSndDeviceSound) override {
        return nullptr;
    }
    bool IsDeviceLost() override {
        return false;
    }
    uint32_t GetHardwareSoundCount() override {
        return 0;
    }
    const char* GetDeviceName() override {
        return "Unknown Device";
    }
    uint32_t GetEaxLevel() override {
        return 0;
    }
    uint32_t Get2dChannelCount() override {
        return 0;
    }
    uint32_t Get3dChannelCount() override {
        return 0;
    }
    // Leaves *position unwritten, so a caller may read it only after a true result.
    bool GetSoundPosition(HSndDeviceSound, uint32_t*) override {
        return false;
    }
    uint32_t GetSpeakerMode() override {
        return SND_SPEAKERS_STEREO;
    }
    const char* GetVendorName() override {
        return "Unknown Vendor";
    }
    // Reporting failure keeps the interface's promise that a false Init leaves nothing open, which
    // is why Shutdown has nothing to undo.
    bool Init() override {
        return false;
    }
    // None of the four output arguments is written. A false result means no lock was taken, so no
    // UnlockSound is due.
    bool LockSound(HSndDeviceSound, uint32_t, uint32_t, void**, uint32_t*, void**,
                   uint32_t*) override {
        return false;
    }
    void StartSound(const SndInfo*, const SndWaveFormat*, HSndDeviceSound) override {}
    bool IsSoundPlaying(HSndDeviceSound) override {
        return false;
    }
    void ReleaseSound(HSndDeviceSound) override {}
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t) override {}
    void SetDistanceParams(float, float, float, float) override {}
    void ClearDeviceLost() override {}
    void StopLooping(HSndDeviceSound) override {}
    void Update() override {}
    void SetSoundFrequency(HSndDeviceSound, uint32_t) override {}
    void UpdateListener(const Coord3f*, const Coord3f*) override {}
    void SetEnvironment(const SndEnvironment*) override {}
    void SetSoundPan(HSndDeviceSound, float) override {}
    void SetSound3dPosition(HSndDeviceSound, const Coord3f*) override {}
    void SetSoundEnvironment(HSndDeviceSound, const SndSoundEnvironment*) override {}
    void SetSoundVolume(HSndDeviceSound, int32_t) override {}
    void UnlockSound(HSndDeviceSound, void*, uint32_t, void*, uint32_t, uint32_t) override {}
};

CNoSoundDevice s_noSound;
// Indexed by ESndDeviceKind; null means that no module has installed that kind. The no-sound
// device has no slot, being reached through its own getter.
CSoundDevice* s_deviceInstalled[SND_DEVICE_KINDS] = {};

}  // namespace

CSoundDevice* SndDeviceNoSound() {
    return &s_noSound;
}
// Reads the slot at each call, so the result is null before installation and changes when another
// object is installed.
CSoundDevice* SndDeviceOpenAL() {
    return s_deviceInstalled[SND_DEVICE_KIND_OPENAL];
}
CSoundDevice* SndDeviceDirectSound() {
    return s_deviceInstalled[SND_DEVICE_KIND_DIRECT_SOUND];
}
CSoundDevice* SndDeviceAudioKit() {
    return s_deviceInstalled[SND_DEVICE_KIND_AUDIO_KIT];
}

// Stores the pointer without taking ownership, and neither shuts down nor returns the object it
// replaces. A caller that wants to restore the old device must fetch it through the getter first.
// Valid kinds are 0..2; SND_DEVICE_KINDS itself, 3, trips the assertion.
void SndDeviceInstall(uint32_t kind, CSoundDevice* device) {
    ASSERT_TEXT(kind < SND_DEVICE_KINDS,
                "the installable devices are OpenAL, DirectSound and the kit");
    s_deviceInstalled[kind] = device;
}
