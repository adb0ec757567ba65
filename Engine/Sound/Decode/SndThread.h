// The decode thread: turns MP3 data into device sounds away from the sound
// system's thread. One thread ("DsDecodeThread") runs a list of tasks: full
// decodes of short data into one device sound, ring-buffer streams of long
// data and of the music plug-in's output (the plug-in is loaded with the
// thread), and volume fades of stopped sounds. It is the sound cache's decoder
// (ISndDecoder, Engine/Sound/SndDecode.h); start-up installs it.
//
// Stream header: data of more than 10 bytes that begins with "CMP" carries
// two little-endian u32 sample counts (bytes 3-6 and 7-10) to drop at the
// start and at the end of the decoded data; the MP3 data follows. The counts
// are outside data: they are clamped to what was decoded.
//
// Invariants:
// - One lock guards the active and finished lists and every handle's link
//   to its task; Process, FillData and device calls run without it.
// - A task is in exactly one list from Queue until it is destroyed; a
//   finished task is destroyed once its handle is closed (fades have none).
// - Each task holds one reference to its device sound and one to its meter.
// - Without a started thread nothing runs by itself: RunPass drives the
//   tasks (tests, and the thread's own loop).
#pragma once

#include "Base/Rtl/CritSect.h"
#include "Engine/Sound/SndDecode.h"

#include <atomic>
#include <cstdint>
#include <deque>

struct OsThread;
class CDecodeTask;

constexpr uint32_t SND_STREAM_MAX_FULL_BYTES = 0x40000;  // larger data streams
constexpr uint32_t SND_STREAM_RING_CHUNKS = 152;
constexpr uint32_t SND_DECODE_CHUNK_BYTES = 4608;  // one MPEG-1 stereo frame
constexpr uint32_t SND_DECODE_IDLE = 0xFFFFFFFF;   // RunPass: no task left
constexpr uint32_t SND_DECODE_CLEANUP_MS = 166;
constexpr uint32_t SND_STREAM_DELAY_MS = 166;
constexpr uint32_t SND_FADE_DELAY_MS = 50;
constexpr uint32_t SND_PLUGIN_RING_SECONDS = 4;

struct SndStreamHeader {
    uint32_t leadSamples;
    uint32_t trailSamples;
    uint32_t dataOffset;  // 11 with a header, else 0
};
// Reads the header of data (both counts 0 without one).
SndStreamHeader SndReadStreamHeader(const void* data, uint32_t bytes);

// The level meter's ring for a full decode and a stream, in milliseconds.
constexpr uint32_t SND_METER_RING_MS = 16384;

class CSndDecoder final : public ISndDecoder {
public:
    // Device null: the sound system's current device at each call.
    explicit CSndDecoder(CSoundDevice* device = nullptr);
    ~CSndDecoder();  // Stop
    CSndDecoder(const CSndDecoder&) = delete;
    CSndDecoder& operator=(const CSndDecoder&) = delete;

    // Starts the MP3 tables and the thread; a second Start does nothing.
    void Start();
    // Ends the thread and destroys every task (handles stay valid and read
    // as ready with nothing until closed).
    void Stop();
    bool IsRunning() const {
        return m_thread != nullptr;
    }
    // One pass over the tasks queued before it: ms until the earliest one
    // wants to run again, SND_DECODE_IDLE when none is left.
    uint32_t RunPass();
    // Fades the device sound from startVolume (hundredths of a decibel,
    // added to the fade's own conversion) to silence over ms.
    void Fade(HSndDeviceSound sound, uint32_t ms, int32_t startVolume) override;
    uint32_t ActiveCount();
    uint32_t FinishedCount();

    // ISndDecoder
    bool IsStream(const void* data, uint32_t bytes, uint32_t flags) override;
    HSndDecodeTask CreateDecode(const void* data, uint32_t bytes, uint32_t flags,
                                ISndLevelMeter* meter) override;
    bool Poll(HSndDecodeTask task, HSndDeviceSound* sound, uint32_t* bytes,
              SndWaveFormat* format) override;
    void Close(HSndDecodeTask task) override;
    ISndLevelMeter* CreateMeter() override;
    HSndDecodeTask CreatePluginStream(uint32_t token, uint32_t flags) override;
    void EndStream(HSndDecodeTask task) override;
    bool IsDone(HSndDecodeTask task) override;
    void Flush() override;

    CSoundDevice* Device() const;

private:
    static uint32_t ThreadProc(struct ThreadRecord* record);
    void Queue(CDecodeTask* task);
    HSndDecodeTask Own(CDecodeTask* task);  // a handle for the task, queued
    void Destroy(CDecodeTask* task);        // without the lock

    CSoundDevice* m_device;
    CCritSect m_lock;
    CCritSect m_passLock;  // held through a pass; Flush waits on it
    std::deque<CDecodeTask*> m_active;
    std::deque<CDecodeTask*> m_finished;
    struct Wake;
    Wake* m_wake;
    OsThread* m_thread = nullptr;
    std::atomic<bool> m_running{false};
};
