// A sound device for the sound system's tests: keeps time like the mute
// device (it passes every call on to it) and logs the calls that change
// state as "<name> <Operation>" lines into a shared trace ("al Init",
// "al SetSoundVolume -795", "al StartSound -193 at 20" for a 3-D sound at
// x = 20). Init can be made to fail and the device to be
// lost. The environment records it is sent are kept apart from the trace
// (environments, and soundEnvironments by device sound, last one each), as
// are the distance parameters (distanceParams).
// Install it as a device kind with CSndDeviceSlot.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CSndDeviceDouble final : public CSoundDevice {
public:
    CSndDeviceDouble(std::string name, std::vector<std::string>* trace)
        : m_name(std::move(name)), m_trace(trace) {}

    bool initResult = true;
    bool lost = false;
    std::vector<SndEnvironment> environments;
    std::map<HSndDeviceSound, SndSoundEnvironment> soundEnvironments;
    // The distance parameters of each SetDistanceParams call: rolloff,
    // minimum and maximum scale, default distance.
    std::vector<std::array<float, 4>> distanceParams;

    void AddRefSound(HSndDeviceSound sound) override {
        m_mute->AddRefSound(sound);
    }
    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        return m_mute->CreateSound(flags, format, bytes, data);
    }
    void Shutdown() override {
        Log("Shutdown");
        m_mute->Shutdown();
    }
    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        return m_mute->DuplicateSound(sound);
    }
    bool IsDeviceLost() override {
        Log("IsDeviceLost");
        return lost;
    }
    uint32_t GetHardwareSoundCount() override {
        return 0;
    }
    const char* GetDeviceName() override {
        return m_name.c_str();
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
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        return m_mute->GetSoundPosition(sound, position);
    }
    uint32_t GetSpeakerMode() override {
        return SND_SPEAKERS_STEREO;
    }
    const char* GetVendorName() override {
        return "Test Vendor";
    }
    bool Init() override {
        Log("Init");
        return initResult && m_mute->Init();
    }
    bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        return m_mute->LockSound(sound, offset, bytes, part1, bytes1, part2, bytes2);
    }
    void StartSound(const SndInfo* info, const SndWaveFormat* format,
                    HSndDeviceSound sound) override {
        std::string line = "StartSound " + std::to_string(info->volume);
        if (info->flags & SND_FLAG_3D)
            line += " at " + std::to_string(int(info->position.x));
        Log(line);
        m_mute->StartSound(info, format, sound);
    }
    bool IsSoundPlaying(HSndDeviceSound sound) override {
        return m_mute->IsSoundPlaying(sound);
    }
    void ReleaseSound(HSndDeviceSound sound) override {
        Log("ReleaseSound");
        m_mute->ReleaseSound(sound);
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t on) override {
        Log("SetForceStereo " + std::to_string(on));
    }
    void SetDistanceParams(float rolloff, float minScale, float maxScale,
                           float defaultDistance) override {
        Log("SetDistanceParams");
        distanceParams.push_back({rolloff, minScale, maxScale, defaultDistance});
    }
    void ClearDeviceLost() override {
        lost = false;
    }
    void StopLooping(HSndDeviceSound sound) override {
        m_mute->StopLooping(sound);
    }
    void Update() override {
        Log("Update");
        m_mute->Update();
    }
    void SetSoundFrequency(HSndDeviceSound, uint32_t) override {}
    void UpdateListener(const Coord3f* position, const Coord3f* direction) override {
        Log("UpdateListener");
        m_mute->UpdateListener(position, direction);
    }
    void SetEnvironment(const SndEnvironment* environment) override {
        environments.push_back(*environment);
    }
    void SetSoundPan(HSndDeviceSound, float) override {}
    void SetSound3dPosition(HSndDeviceSound, const Coord3f*) override {
        Log("SetSound3dPosition");
    }
    void SetSoundEnvironment(HSndDeviceSound sound,
                             const SndSoundEnvironment* environment) override {
        soundEnvironments[sound] = *environment;
    }
    void SetSoundVolume(HSndDeviceSound, int32_t volume) override {
        Log("SetSoundVolume " + std::to_string(volume));
    }
    void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2, uint32_t written) override {
        m_mute->UnlockSound(sound, part1, bytes1, part2, bytes2, written);
    }

private:
    void Log(const std::string& what) {
        m_trace->push_back(m_name + " " + what);
    }

    std::string m_name;
    std::vector<std::string>* m_trace;
    CSoundDevice* m_mute = SndDeviceMute();
};

// Installs a device for one scope and takes it out again.
class CSndDeviceSlot {
public:
    CSndDeviceSlot(uint32_t kind, CSoundDevice* device) : m_kind(kind) {
        SndDeviceInstall(kind, device);
    }
    ~CSndDeviceSlot() {
        SndDeviceInstall(m_kind, nullptr);
    }
    CSndDeviceSlot(const CSndDeviceSlot&) = delete;
    CSndDeviceSlot& operator=(const CSndDeviceSlot&) = delete;

private:
    uint32_t m_kind;
};
