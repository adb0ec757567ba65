// The mute device: accepts every call and produces no sound, but keeps time
// so that playing state and streams behave as on a real device. Its sounds
// are records {reference count, format, flags, playing, looping, size,
// position}. A duplicate is a record of its own with the original's format,
// flags and size, so that it plays, loops and ends by itself as on a real
// device (the sound cache hands every sound a duplicate of one decoded
// sound).
//
// Time: the sound system hands over each update's frame time
// (SndMuteDeviceAddElapsed); the next UpdateListener or Update moves every
// playing record on by the time gathered since the last one, so no frame's
// time is lost when the listener stands still.
//
// Invariants:
// - At most one lock is open (s_bufferLocked); what is written is discarded.
// - A playing record's position stays below its size; a finished one-shot
//   rests at size - 1.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/SndDevice.h"

#include <new>

struct SndDeviceSound {
    uint32_t refs = 1;
    TLink<SndDeviceSound> link;
    SndWaveFormat format{};
    uint32_t flags = 0;
    bool playing = false;
    bool looping = false;
    uint32_t size = 0;
    uint32_t position = 0;
};

namespace {

// 25 seconds of 44.1 kHz 16-bit stereo.
constexpr uint32_t SCRATCH_BYTES = 4410000;
constexpr uint32_t SCRATCH_SLACK = 4096;

class CMuteDevice final : public CSoundDevice {
public:
    void AddRefSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to add a reference to");
        CCritSectLock lock(m_lock);
        ++sound->refs;
    }
    HSndDeviceSound CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                const void*) override {
        ASSERT_TEXT(format, "a sound has a format");
        auto* sound = new (MEM_ALLOC(sizeof(SndDeviceSound), 0)) SndDeviceSound;
        sound->format = *format;
        sound->flags = flags;
        sound->looping = (flags & (SND_FLAG_LOOPING | SND_FLAG_REPEAT | SND_FLAG_STREAMING)) != 0;
        sound->size = bytes;
        CCritSectLock lock(m_lock);
        m_sounds.LinkTail(sound);
        ++m_count;
        return sound;
    }
    void Shutdown() override {
        CCritSectLock lock(m_lock);
        MemFree(m_scratch);
        m_scratch = nullptr;
        m_scratchBytes = 0;
        m_pendingMs = 0;
    }
    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to duplicate");
        SndWaveFormat format;
        uint32_t flags, size;
        {
            CCritSectLock lock(m_lock);
            format = sound->format;
            flags = sound->flags;
            size = sound->size;
        }
        return CreateSound(flags, &format, size, nullptr);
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
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        ASSERT_TEXT(sound && position, "a device sound and a place for its position");
        CCritSectLock lock(m_lock);
        *position = sound->position;
        return true;
    }
    uint32_t GetSpeakerMode() override {
        return SND_SPEAKERS_STEREO;
    }
    const char* GetVendorName() override {
        return "Unknown Vendor";
    }
    bool Init() override {
        CCritSectLock lock(m_lock);
        if (!m_scratch) {
            m_scratch = static_cast<uint8_t*>(MEM_ALLOC(SCRATCH_BYTES, 0));
            m_scratchBytes = SCRATCH_BYTES;
        }
        m_pendingMs = 0;
        return true;
    }
    bool LockSound(HSndDeviceSound sound, uint32_t, uint32_t bytes, void** part1, uint32_t* bytes1,
                   void** part2, uint32_t* bytes2) override {
        ASSERT_TEXT(sound && part1 && bytes1, "a device sound and a place for the locked part");
        CCritSectLock lock(m_lock);
        ASSERT_TEXT(!m_bufferLocked, "!s_bufferLocked");
        m_bufferLocked = true;
        if (bytes >= m_scratchBytes) {
            MemFree(m_scratch);
            m_scratchBytes = bytes + SCRATCH_SLACK;
            m_scratch = static_cast<uint8_t*>(MEM_ALLOC(m_scratchBytes, 0));
        }
        *part1 = m_scratch;
        *bytes1 = bytes;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }
    void StartSound(const SndInfo* info, const SndWaveFormat*, HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to start");
        CCritSectLock lock(m_lock);
        if (info && (info->flags & (SND_FLAG_LOOPING | SND_FLAG_REPEAT)))
            sound->looping = true;  // the loop mode of the description
        sound->position = 0;
        sound->playing = true;
    }
    bool IsSoundPlaying(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to ask");
        CCritSectLock lock(m_lock);
        return sound->playing;
    }
    void ReleaseSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to release");
        CCritSectLock lock(m_lock);
        ASSERT_TEXT(sound->refs, "a released device sound has a reference left");
        if (--sound->refs)
            return;
        m_sounds.Unlink(sound);
        --m_count;
        sound->~SndDeviceSound();
        MemFree(sound);
    }
    void SetMaxEaxLevel(uint32_t) override {}
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t) override {}
    void SetDistanceParams(float, float, float, float) override {}
    void ClearDeviceLost() override {}
    void StopLooping(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to stop looping");
        CCritSectLock lock(m_lock);
        sound->looping = false;
    }
    void Update() override {
        Advance();
    }
    void SetSoundFrequency(HSndDeviceSound, uint32_t) override {}
    void UpdateListener(const Coord3f*, const Coord3f*) override {
        Advance();
    }
    void SetEnvironment(const SndEnvironment*) override {}
    void SetSoundPan(HSndDeviceSound, float) override {}
    void SetSound3dPosition(HSndDeviceSound, const Coord3f*) override {}
    void SetSoundEnvironment(HSndDeviceSound, const SndSoundEnvironment*) override {}
    void SetSoundVolume(HSndDeviceSound, int32_t) override {}
    void UnlockSound(HSndDeviceSound, void*, uint32_t, void*, uint32_t, uint32_t) override {
        CCritSectLock lock(m_lock);
        ASSERT_TEXT(m_bufferLocked, "s_bufferLocked");
        m_bufferLocked = false;
    }

    void AddElapsed(uint32_t ms) {
        CCritSectLock lock(m_lock);
        m_pendingMs += ms;
    }
    uint32_t SoundCount() {
        CCritSectLock lock(m_lock);
        return m_count;
    }
    uint32_t ScratchBytes() {
        CCritSectLock lock(m_lock);
        return m_scratchBytes;
    }

private:
    void Advance() {
        CCritSectLock lock(m_lock);
        const uint64_t ms = m_pendingMs;
        m_pendingMs = 0;
        if (!ms)
            return;
        for (SndDeviceSound* sound = m_sounds.Head(); sound; sound = sound->link.Next()) {
            if (!sound->playing)
                continue;
            if (!sound->size) {  // nothing to play: over at once
                sound->playing = false;
                continue;
            }
            const uint64_t position =
                sound->position + uint64_t(sound->format.avgBytesPerSec) * ms / 1000;
            if (position < sound->size)
                sound->position = uint32_t(position);
            else if (sound->looping)
                sound->position = uint32_t(position % sound->size);
            else {
                sound->playing = false;
                sound->position = sound->size ? sound->size - 1 : 0;
            }
        }
    }

    CCritSect m_lock;
    TList<SndDeviceSound> m_sounds{&SndDeviceSound::link};
    uint32_t m_count = 0;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratchBytes = 0;
    bool m_bufferLocked = false;
    uint64_t m_pendingMs = 0;
};

CMuteDevice s_mute;

}  // namespace

CSoundDevice* SndDeviceMute() {
    return &s_mute;
}

void SndMuteDeviceAddElapsed(uint32_t elapsedMs) {
    s_mute.AddElapsed(elapsedMs);
}
uint32_t SndMuteDeviceSoundCount() {
    return s_mute.SoundCount();
}
uint32_t SndMuteDeviceScratchBytes() {
    return s_mute.ScratchBytes();
}
