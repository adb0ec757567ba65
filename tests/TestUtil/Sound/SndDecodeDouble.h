// A decoder for the sound system's tests (Engine/Sound/SndDecode.h),
// installed for its lifetime. Sound file data is SndTestPcm's little format:
// "PCM" and a channel count, the samples per second (u32), then 16-bit PCM.
// Anything else decodes to nothing (the task is ready without a device
// sound). A full decode is ready at its pollsToReady-th poll; a stream at
// its first, with a ring of at most streamRing bytes. Data of more than
// streamBytes streams. Meters read `level`. A plug-in stream takes the
// music plug-in's format for its token (none: ready without a device
// sound). A stream ends only when asked to (EndStream). Fades are recorded
// and take no reference: the device sound is the caller's to release.
#pragma once

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDecode.h"
#include "Engine/Sound/SndMusicPlugin.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Silence of ms milliseconds in the double's format.
inline std::vector<uint8_t> SndTestPcm(uint8_t channels, uint32_t samplesPerSec, uint32_t ms) {
    std::vector<uint8_t> out = {'P', 'C', 'M', channels};
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(samplesPerSec >> (8 * i)));
    out.resize(out.size() + size_t(samplesPerSec) * ms / 1000 * channels * 2);
    return out;
}

class CSndDecodeDouble final : public ISndDecoder {
public:
    CSndDecodeDouble() {
        SndSetDecoder(this);
    }
    ~CSndDecodeDouble() {
        SndSetDecoder(nullptr);
    }
    CSndDecodeDouble(const CSndDecodeDouble&) = delete;
    CSndDecodeDouble& operator=(const CSndDecodeDouble&) = delete;

    uint32_t streamBytes = 0x40000;
    uint32_t streamRing = 8192;
    uint32_t pollsToReady = 1;
    float level = 0.0f;
    uint32_t fullDecodes = 0;  // made so far
    uint32_t streams = 0;      // made so far
    int32_t openTasks = 0;
    int32_t liveMeters = 0;
    struct FadeCall {
        HSndDeviceSound sound;
        uint32_t ms;
        int32_t startVolume;
    };
    std::vector<FadeCall> fades;
    uint32_t flushes = 0;

    bool IsStream(const void*, uint32_t bytes, uint32_t) override {
        return bytes > streamBytes;
    }
    HSndDecodeTask CreateDecode(const void* data, uint32_t bytes, uint32_t flags,
                                ISndLevelMeter*) override {
        auto* task = new Task{static_cast<const uint8_t*>(data), bytes, flags, 0, 0, false};
        ++((flags & SND_FLAG_STREAMING) ? streams : fullDecodes);
        ++openTasks;
        return reinterpret_cast<HSndDecodeTask>(task);
    }
    bool Poll(HSndDecodeTask handle, HSndDeviceSound* sound, uint32_t* bytes,
              SndWaveFormat* format) override {
        Task* task = reinterpret_cast<Task*>(handle);
        const bool stream = (task->flags & SND_FLAG_STREAMING) != 0;
        if (!stream && ++task->polls < pollsToReady)
            return false;
        *sound = nullptr;
        *bytes = 0;
        if (task->token) {
            if (!SndMusicPluginGetFormat(task->token, format))
                return true;
            *bytes = streamRing;
            *sound = SndGetDevice()->CreateSound(0, format, *bytes, nullptr);
            return true;
        }
        if (task->bytes < 8 || std::memcmp(task->data, "PCM", 3) != 0 || !task->data[3])
            return true;
        const uint16_t channels = task->data[3];
        uint32_t rate = 0;
        std::memcpy(&rate, task->data + 4, 4);
        *format = {1, channels, rate, rate * channels * 2, uint16_t(channels * 2), 16, 0};
        const uint32_t pcm = task->bytes - 8;
        *bytes = stream && pcm > streamRing ? streamRing : pcm;
        *sound = SndGetDevice()->CreateSound(task->flags & SND_FLAG_LOOPING, format, *bytes,
                                             stream ? nullptr : task->data + 8);
        return true;
    }
    void Close(HSndDecodeTask handle) override {
        delete reinterpret_cast<Task*>(handle);
        --openTasks;
    }
    ISndLevelMeter* CreateMeter() override {
        ++liveMeters;
        return new Meter(this);
    }
    HSndDecodeTask CreatePluginStream(uint32_t token, uint32_t flags) override {
        if (!token)
            return nullptr;
        ++streams;
        ++openTasks;
        return reinterpret_cast<HSndDecodeTask>(
            new Task{nullptr, 0, flags | SND_FLAG_STREAMING, 0, token, false});
    }
    void EndStream(HSndDecodeTask handle) override {
        reinterpret_cast<Task*>(handle)->ended = true;
    }
    bool IsDone(HSndDecodeTask handle) override {
        return reinterpret_cast<Task*>(handle)->ended;
    }
    void Fade(HSndDeviceSound sound, uint32_t ms, int32_t startVolume) override {
        fades.push_back({sound, ms, startVolume});
    }
    void Flush() override {
        ++flushes;
    }

private:
    struct Task {
        const uint8_t* data;
        uint32_t bytes;
        uint32_t flags;
        uint32_t polls;
        uint32_t token;
        bool ended;
    };
    class Meter final : public ISndLevelMeter {
    public:
        explicit Meter(CSndDecodeDouble* owner) : m_owner(owner) {}
        void Release() override {
            --m_owner->liveMeters;
            delete this;
        }
        void Reset() override {}
        float ReadLevel(uint32_t) override {
            return m_owner->level;
        }

    private:
        ~Meter() = default;
        CSndDecodeDouble* m_owner;
    };
};
