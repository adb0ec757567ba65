// The sound system's scripted session of sounds with priorities, for
// comparing devices: 2-D one-shots and loops, 3-D loops in a category of
// two voices (the nearest hold them, the rest stay virtual), a listener
// that moves across them, stops, and one-shots that end by themselves, on
// a clock of 100 ms steps. SndRunPrioritySession runs it once on a device
// and returns what the device saw and the sound system answered:
// - device lines in call order: "create #1", "duplicate #1 -> #2",
//   "start #2", "stop-looping #2", "release #2" (device sounds numbered as
//   they are made);
// - "ended h<i>" when handle i stops being active;
// - at quiet moments (no one-shot near its end) "<name>: active=<one 0/1
//   per handle> voices=<started device sounds not yet released>": an
//   active handle without a voice is a virtual sound.
// The lines of each phase (up to its checkpoint) are sorted and carry no
// times: the mute device moves its sounds on at the update after the one
// that hands over the time, so its one-shots end an update later than on a
// device that plays by the clock, and their voices go at the sound
// system's next sweep. The session keeps its other events clear of those
// ends, and compares what each phase started, stopped, ended and left
// virtual.
// The device is installed in the given slot through a recording proxy; to
// compare a device with the mute device, run the mute device in the same
// slot with the same preference (the sound system treats the kinds apart,
// e.g. the kit's 3-D update runs every frame).
#pragma once

#include "Base/Os/Io.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/Sound/SndDecodeDouble.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Passes every call on to a device and notes the calls that make, start
// and end device sounds.
class CSndSessionRecorder final : public CSoundDevice {
public:
    CSndSessionRecorder(CSoundDevice* device, std::vector<std::string>* lines)
        : m_device(device), m_lines(lines) {}

    uint32_t Voices() const {
        return uint32_t(m_started.size());
    }

    void AddRefSound(HSndDeviceSound sound) override {
        m_device->AddRefSound(sound);
    }
    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        HSndDeviceSound sound = m_device->CreateSound(flags, format, bytes, data);
        if (sound)
            m_lines->push_back("create " + Name(sound, true));
        return sound;
    }
    void Shutdown() override {
        m_device->Shutdown();
    }
    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        HSndDeviceSound copy = m_device->DuplicateSound(sound);
        m_lines->push_back("duplicate " + Name(sound, false) + " -> " +
                           (copy ? Name(copy, true) : std::string("none")));
        return copy;
    }
    bool IsDeviceLost() override {
        return m_device->IsDeviceLost();
    }
    uint32_t GetHardwareSoundCount() override {
        return m_device->GetHardwareSoundCount();
    }
    const char* GetDeviceName() override {
        return m_device->GetDeviceName();
    }
    uint32_t GetEaxLevel() override {
        return m_device->GetEaxLevel();
    }
    uint32_t Get2dChannelCount() override {
        return m_device->Get2dChannelCount();
    }
    uint32_t Get3dChannelCount() override {
        return m_device->Get3dChannelCount();
    }
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        return m_device->GetSoundPosition(sound, position);
    }
    uint32_t GetSpeakerMode() override {
        return m_device->GetSpeakerMode();
    }
    const char* GetVendorName() override {
        return m_device->GetVendorName();
    }
    bool Init() override {
        return m_device->Init();
    }
    bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        return m_device->LockSound(sound, offset, bytes, part1, bytes1, part2, bytes2);
    }
    void StartSound(const SndInfo* info, const SndWaveFormat* format,
                    HSndDeviceSound sound) override {
        m_lines->push_back("start " + Name(sound, false));
        m_started[sound] = true;
        m_device->StartSound(info, format, sound);
    }
    bool IsSoundPlaying(HSndDeviceSound sound) override {
        return m_device->IsSoundPlaying(sound);
    }
    void ReleaseSound(HSndDeviceSound sound) override {
        m_lines->push_back("release " + Name(sound, false));
        m_started.erase(sound);
        m_device->ReleaseSound(sound);
    }
    void SetMaxEaxLevel(uint32_t level) override {
        m_device->SetMaxEaxLevel(level);
    }
    void SetMaxHardwareSounds(uint32_t count) override {
        m_device->SetMaxHardwareSounds(count);
    }
    void SetForceStereo(uint32_t on) override {
        m_device->SetForceStereo(on);
    }
    void SetDistanceParams(float rolloff, float minScale, float maxScale,
                           float defaultDistance) override {
        m_device->SetDistanceParams(rolloff, minScale, maxScale, defaultDistance);
    }
    void ClearDeviceLost() override {
        m_device->ClearDeviceLost();
    }
    void StopLooping(HSndDeviceSound sound) override {
        m_lines->push_back("stop-looping " + Name(sound, false));
        m_device->StopLooping(sound);
    }
    void Update() override {
        m_device->Update();
    }
    void SetSoundFrequency(HSndDeviceSound sound, uint32_t samplesPerSec) override {
        m_device->SetSoundFrequency(sound, samplesPerSec);
    }
    void UpdateListener(const Coord3f* position, const Coord3f* direction) override {
        m_device->UpdateListener(position, direction);
    }
    void SetEnvironment(const SndEnvironment* environment) override {
        m_device->SetEnvironment(environment);
    }
    void SetSoundPan(HSndDeviceSound sound, float pan) override {
        m_device->SetSoundPan(sound, pan);
    }
    void SetSound3dPosition(HSndDeviceSound sound, const Coord3f* position) override {
        m_device->SetSound3dPosition(sound, position);
    }
    void SetSoundEnvironment(HSndDeviceSound sound,
                             const SndSoundEnvironment* environment) override {
        m_device->SetSoundEnvironment(sound, environment);
    }
    void SetSoundVolume(HSndDeviceSound sound, int32_t volume) override {
        m_device->SetSoundVolume(sound, volume);
    }
    void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2, uint32_t written) override {
        m_device->UnlockSound(sound, part1, bytes1, part2, bytes2, written);
    }

private:
    // A device sound's number; a new one for each sound made (a freed
    // sound's address may come back).
    std::string Name(HSndDeviceSound sound, bool made) {
        if (made)
            m_names[sound] = ++m_count;
        auto found = m_names.find(sound);
        if (found == m_names.end())
            return "?";
        std::string name = "#";  // appended: GCC 12 at -O3 warns falsely on "#" + string
        name += std::to_string(found->second);
        return name;
    }

    CSoundDevice* m_device;
    std::vector<std::string>* m_lines;
    std::map<HSndDeviceSound, uint32_t> m_names;
    std::map<HSndDeviceSound, bool> m_started;
    uint32_t m_count = 0;
};

// Runs the session on device, installed as kind and chosen by pref.
inline std::vector<std::string> SndRunPrioritySession(uint32_t pref, uint32_t kind,
                                                      CSoundDevice* device, CTestClock& clock) {
    std::vector<std::string> lines;
    CSndSessionRecorder recorder(device, &lines);
    CSndDeviceSlot slot(kind, &recorder);
    CSndDecodeDouble decoder;
    CScratchDir dir;
    dir.Write("one-second", SndTestPcm(1, 44100, 1000));
    dir.Write("stereo", SndTestPcm(2, 22050, 200));
    dir.Write("loop", SndTestPcm(1, 44100, 250));
    dir.Write("cat.ini", EncodeText(u"[big]\r\nMaxSounds=256\r\nMinSounds=256\r\n"
                                    u"[two]\r\nMaxSounds=2\r\nMinSounds=2\r\n",
                                    TEXT_UTF16LE));
    SndLoadCategories(dir.Path("cat.ini").c_str());
    SndSetDevicePref(pref);
    EXPECT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndGetDevice(), &recorder);
    SndCategoryRecomputeLimits(1.0f);

    std::vector<HSound> handles;
    std::vector<bool> active;
    auto play = [&](const char* name, const char16_t* category, uint32_t flags, float x) {
        SndInfo info{};
        info.flags = flags | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(category);
        info.position = {x, 0, 0};
        handles.push_back(SndCreate(dir.Path(name).c_str(), &info));
        active.push_back(true);
        EXPECT_TRUE(WaitFor([] {
            SndCacheAdvancePending();
            return SndCachePendingCount() == 0;
        }));
    };
    // Steps the clock and the sound system to `ms` after the session's start.
    const uint32_t start = clock.Ms();
    auto stepTo = [&](uint32_t ms) {
        while (clock.Ms() - start < ms) {
            clock.Advance(100);
            SndUpdate();
            for (size_t i = 0; i < handles.size(); ++i)
                if (active[i] && !SndIsActive(handles[i])) {
                    active[i] = false;
                    lines.push_back("ended h" + std::to_string(i));
                }
        }
    };
    // What plays at a quiet moment (no one-shot near its end).
    size_t phaseStart = 0;
    auto checkpoint = [&](const char* name) {
        std::sort(lines.begin() + std::ptrdiff_t(phaseStart), lines.end());
        std::string line = std::string(name) + ": active=";
        for (HSound handle : handles)
            line += SndIsActive(handle) ? '1' : '0';
        lines.push_back(line + " voices=" + std::to_string(recorder.Voices()));
        phaseStart = lines.size();
    };
    auto listenAt = [](float x) {
        const Coord3f at{x, 0, 0};
        const Coord3f facing{0, 1, 0};
        SndSetListener(&at, &facing);
    };

    // The listener starts at the origin whatever an earlier start left.
    listenAt(100000);
    stepTo(100);
    listenAt(0);
    stepTo(200);
    lines.clear();

    play("one-second", u"big", SND_TYPE_EFFECT, 0);           // h0, ends at 1.2 s
    play("loop", u"big", SND_TYPE_UI | SND_FLAG_LOOPING, 0);  // h1
    for (float x : {20.0f, 0.0f, 10.0f, 1010.0f, 1000.0f})    // h2..h6: two voices
        play("loop", u"two", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, x);
    stepTo(500);
    checkpoint("nearest loops");
    listenAt(16);
    stepTo(700);
    checkpoint("the listener moved");
    play("stereo", u"big", SND_TYPE_DIALOG, 0);                     // h7, ends at 1.15 s
    play("one-second", u"two", SND_TYPE_EFFECT | SND_FLAGS_3D, 5);  // h8, ends at 1.7 s
    stepTo(2200);
    checkpoint("one-shots ended");
    listenAt(990);
    stepTo(2600);
    checkpoint("far loops");
    SndStop(handles[6], 0);  // the loop at 1000
    SndStop(handles[1], 0);  // the 2-D loop
    stepTo(3000);
    checkpoint("stopped");
    listenAt(15);
    stepTo(3500);
    checkpoint("back");
    for (HSound handle : handles)
        HandleClose(HandleFrom(handle));
    handles.clear();
    stepTo(3600);
    checkpoint("closed");
    SndShutdown();
    SndResetOptions();
    SndSetDevicePref(SND_PREF_DEFAULT);
    IoShutdown();
    std::sort(lines.begin() + std::ptrdiff_t(phaseStart), lines.end());
    return lines;
}
