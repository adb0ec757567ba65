// The decode thread and its tasks (SndThread.h).
#include "Engine/Sound/Decode/SndThread.h"

#include "Base/Os/Lock.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Decode/SndFilter.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMusicPlugin.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

SndWaveFormat ToWaveFormat(const Mp3WaveFormat& in) {
    return {in.formatTag,  in.channels,      in.samplesPerSec, in.avgBytesPerSec,
            in.blockAlign, in.bitsPerSample, in.extraSize};
}

// Builds a little-endian value byte by byte, so p may have any alignment; the stream header's
// counts sit at the odd offsets 3 and 7.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Layer III bit rates in kbit/s by index, MPEG-1 and MPEG-2/2.5.
constexpr uint16_t BITRATES[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};

// The PCM bytes the data decodes to at the first frame's bit rate; 0 when
// unknown.
uint64_t EstimateDecodedBytes(const Mp3Decoder* mp3, uint32_t bytes, const Mp3WaveFormat& format) {
    const uint32_t index = mp3->header.bitrateIndex;
    // Index 15 lies past the table's 15 entries and index 0 holds 0, so both end up as an unknown
    // rate.
    const uint32_t kbits = index < 15 ? BITRATES[mp3->header.mpeg1 ? 1 : 0][index] : 0;
    // For example, 16000 bytes at 128 kbit/s with 176400 PCM bytes per second: 16000 * 8 * 176400
    // / 128000 = 176400, one second of sound. The product needs 64 bits.
    return kbits ? uint64_t(bytes) * 8 * format.avgBytesPerSec / (uint64_t(kbits) * 1000) : 0;
}

// One entry per millisecond of PCM, plus one for the rounded-down rest, capped at
// SND_METER_RING_MS before the cast. 88200 bytes at 176400 per second ask for 501 entries.
uint32_t MeterEntries(const SndWaveFormat& format, uint64_t bytes) {
    if (!format.avgBytesPerSec)
        return 1;
    return uint32_t(
        std::min<uint64_t>(bytes * 1000 / format.avgBytesPerSec + 1, SND_METER_RING_MS));
}

}  // namespace

SndStreamHeader SndReadStreamHeader(const void* data, uint32_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The length is tested first, so the tag and both counts (3 + 4 + 4 = 11 bytes) are known to
    // be there before they are read. Data without the tag has nothing to trim and starts at offset
    // 0.
    if (bytes <= 10 || std::memcmp(p, "CMP", 3) != 0)
        return {0, 0, 0};
    return {ReadU32(p + 3), ReadU32(p + 7), 11};
}

// The common part of the task kinds.
class CDecodeTask {
public:
    // The task holds its own reference to the meter, so the meter lives at least as long as the
    // task that writes into it.
    CDecodeTask(CSndDecoder* decoder, uint32_t flags, CSndFilter* meter)
        : m_decoder(decoder), m_flags(flags), m_meter(meter) {
        if (m_meter)
            m_meter->AddRef();
    }
    // Gives up the task's references only. A caller that got the sound from Poll holds one of its
    // own.
    virtual ~CDecodeTask() {
        if (m_meter)
            m_meter->Release();
        if (m_sound)
            m_decoder->Device()->ReleaseSound(m_sound);
    }
    CDecodeTask(const CDecodeTask&) = delete;
    CDecodeTask& operator=(const CDecodeTask&) = delete;

    // Runs once per pass; false when the task is finished.
    virtual bool Process() = 0;
    // ms until the task wants to run again.
    virtual uint32_t Delay() const = 0;

    virtual bool IsFade() const {
        return false;
    }

    // The link back to the handle, null for fades and after Close. RunPass reads it to choose
    // between keeping an ended task for polling and destroying it.
    SndDecodeTask* m_owner = nullptr;  // under the decoder's lock
    bool m_done = false;               // under the decoder's lock: it has ended
    // The same fact as m_owner being set, but atomic, so Process can test it without taking the
    // decoder's lock. A decode or stream whose owner has gone ends itself at its next pass.
    std::atomic<bool> m_ownerOpen{false};
    // Only ring streams look at this; a full decode runs on to its end regardless.
    std::atomic<bool> m_endRequested{false};
    // Set on failure too, with m_sound left null, so that a poller is told the outcome instead of
    // waiting for ever.
    std::atomic<bool> m_ready{false};
    // Written before m_ready is set, read after.
    HSndDeviceSound m_sound = nullptr;
    uint32_t m_bytes = 0;
    SndWaveFormat m_format{};

protected:
    CSoundDevice* Device() const {
        return m_decoder->Device();
    }
    CSndDecoder* m_decoder;
    uint32_t m_flags;
    CSndFilter* m_meter;
};

// What the caller holds in place of the task. Either side may go first: Destroy nulls the task
// here, Close nulls m_owner in the task, both under the decoder's lock.
struct SndDecodeTask {
    CDecodeTask* task;  // null once the task is gone
};

namespace {

// Short data decoded in full into one device sound.
class CFullDecode final : public CDecodeTask {
public:
    // Opens the data and reserves the output on the creating thread; the decoding itself is left
    // to Process. m_maxBytes is never below one chunk, so a first frame always has room.
    CFullDecode(CSndDecoder* decoder, const void* data, uint32_t bytes, uint32_t flags,
                CSndFilter* meter)
        : CDecodeTask(decoder, flags & ~SND_FLAG_STREAMING, meter),
          m_header(SndReadStreamHeader(data, bytes)),
          m_chunksPerPass(std::max(1u, SndGetQualityRow(SndGetQuality()).decodeChunks)),
          m_maxBytes(std::max(SndCacheGetLimit(), SND_DECODE_CHUNK_BYTES)) {
        Mp3WaveFormat format{};
        m_open = Mp3Open(m_mp3.get(), data, bytes, &format);
        m_pcmFormat = ToWaveFormat(format);
        // Room for the size the first frame's bit rate suggests; the output
        // still grows past it when the estimate falls short.
        if (m_open)
            Grow(size_t(EstimateDecodedBytes(m_mp3.get(), bytes - m_header.dataOffset, format)) +
                 SND_DECODE_CHUNK_BYTES);
    }

    bool Process() override {
        // Data that did not open, or a handle closed meanwhile, ends the task with nothing to
        // play.
        if (!m_open || !m_ownerOpen.load(std::memory_order_relaxed)) {
            m_ready.store(true, std::memory_order_release);
            return false;
        }
        // A bounded number of frames per pass, so one long decode does not hold up the refills of
        // the streams that share the thread.
        for (uint32_t i = 0; i < m_chunksPerPass; ++i)
            if (!DecodeChunk()) {
                Finish();
                return false;
            }
        return true;
    }
    uint32_t Delay() const override {
        return 1;
    }

private:
    // One frame into the output, grown as it goes; false at the end.
    bool DecodeChunk() {
        // Tested before decoding, so m_size never passes m_maxBytes. Stopping here still leads to
        // Finish, which makes a sound of what has been decoded so far.
        if (m_size + SND_DECODE_CHUNK_BYTES > m_maxBytes) {
            LogMsg(LOG_ERROR,
                   "Sound: decoded data passes the cache's %u bytes; the rest is left out",
                   m_maxBytes);
            return false;
        }
        // Doubling keeps the number of copies low. Grow clamps to m_maxBytes, and the test above
        // has made sure that a whole chunk still fits under that.
        if (m_size + SND_DECODE_CHUNK_BYTES > m_capacity)
            Grow(std::max<size_t>(m_capacity * 2, m_size + SND_DECODE_CHUNK_BYTES));
        uint8_t* dst = m_pcm.get() + m_size;
        uint32_t room = SND_DECODE_CHUNK_BYTES;
        const int result = Mp3Decode(m_mp3.get(), &dst, &room);
        // The decoder lowers room by what it wrote, so the difference is the size of this frame's
        // PCM, 0 when it wrote nothing.
        m_size += SND_DECODE_CHUNK_BYTES - room;
        // -2 cannot recur with a whole frame's room: taken as the end too.
        return result > 0;
    }

    // The capacity asked for must be at least m_size, even after the clamp, because everything
    // decoded so far is copied over.
    void Grow(size_t capacity) {
        capacity = std::min<size_t>(capacity, m_maxBytes);
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (m_size)
            std::memcpy(bigger.get(), m_pcm.get(), m_size);
        m_pcm = std::move(bigger);
        m_capacity = capacity;
    }

    // Cuts the lead and trail off the PCM, makes the device sound, measures it and only then
    // reports ready.
    void Finish() {
        const uint64_t total = m_size;
        const uint32_t sampleBytes = std::max(1u, uint32_t(m_pcmFormat.bitsPerSample / 8));
        // The counts are in single values, not in frames of all channels, so they are rounded down
        // to whole blocks to keep the channels in place. With 16-bit stereo, 1001 values are 2002
        // bytes and become 2000.
        const uint32_t align = std::max<uint32_t>(1, m_pcmFormat.blockAlign);
        // The counts come from the file: clamped to what was decoded.
        uint64_t lead = std::min<uint64_t>(uint64_t(m_header.leadSamples) * sampleBytes, total);
        lead -= lead % align;
        // Limited to what the lead left over, so the subtraction for the remaining bytes cannot go
        // below zero.
        uint64_t trail =
            std::min<uint64_t>(uint64_t(m_header.trailSamples) * sampleBytes, total - lead);
        trail -= trail % align;
        const uint32_t bytes = uint32_t(total - lead - trail);
        if (bytes) {
            m_sound = Device()->CreateSound(m_flags, &m_pcmFormat, bytes, m_pcm.get() + lead);
            if (m_sound) {
                m_bytes = bytes;
                m_format = m_pcmFormat;
                if (m_meter) {
                    // Init comes first, as it sizes and clears the ring. The whole sound is
                    // measured at once, and ReadLevel later walks through the stored levels.
                    m_meter->Init(m_pcmFormat, MeterEntries(m_pcmFormat, bytes));
                    m_meter->Analyse(reinterpret_cast<const int16_t*>(m_pcm.get() + lead), bytes);
                }
            }
        }
        // The task can stay in the finished list until its handle is closed, so the PCM is freed
        // here and not in the destructor.
        m_pcm.reset();
        m_size = m_capacity = 0;
        m_ready.store(true, std::memory_order_release);
    }

    std::unique_ptr<Mp3Decoder> m_mp3 = std::make_unique<Mp3Decoder>();
    SndStreamHeader m_header;
    uint32_t m_chunksPerPass;
    uint32_t m_maxBytes;
    bool m_open = false;
    SndWaveFormat m_pcmFormat{};
    std::unique_ptr<uint8_t[]> m_pcm;  // not zero-filled: only decoded bytes are read
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// A ring-buffer stream refilled behind the play position; the source of
// its data is the kind's own.
class CRingStream : public CDecodeTask {
public:
    CRingStream(CSndDecoder* decoder, uint32_t flags, CSndFilter* meter)
        : CDecodeTask(decoder, flags | SND_FLAG_STREAMING, meter) {}

    // The first pass opens and fills the ring, later passes top it up. A failed Open ends the
    // task, so it is not tried again. The two flags are looked at after the work, so a closed or
    // ended stream stops with this pass.
    bool Process() override {
        const bool ok = m_sound ? Refill() : Open();
        return ok && m_ownerOpen.load(std::memory_order_relaxed) &&
               !m_endRequested.load(std::memory_order_relaxed);
    }
    uint32_t Delay() const override {
        return SND_STREAM_DELAY_MS;
    }

protected:
    // The source's format, chunk and ring bytes; false when it has none.
    virtual bool OpenSource(SndWaveFormat* format, uint32_t* chunk, uint32_t* ring) = 0;
    // Fills the region (zeroed past the data's end, which sets m_ended);
    // returns its bytes.
    virtual uint32_t Fill(void* region, uint32_t bytes) = 0;

    bool m_ended = false;

private:
    bool Open() {
        SndWaveFormat wave{};
        // A ring smaller than one chunk could never take a refill, and a chunk of 0 would be
        // divided by in Refill.
        if (!OpenSource(&wave, &m_chunk, &m_ring) || !m_chunk || m_ring < m_chunk) {
            m_ready.store(true, std::memory_order_release);
            return false;
        }
        HSndDeviceSound sound = Device()->CreateSound(m_flags, &wave, m_ring, nullptr);
        if (!sound) {
            m_ready.store(true, std::memory_order_release);
            return false;
        }
        // Must come before the first Fill, which already writes levels; Init afterwards would
        // clear them.
        if (m_meter)
            m_meter->Init(wave, MeterEntries(wave, m_ring));
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 0;
        // The whole ring is filled before the stream is reported ready, so playback has data from
        // its first byte.
        if (Device()->LockSound(sound, 0, m_ring, &part1, &bytes1, &part2, &bytes2)) {
            uint32_t written = Fill(part1, bytes1);
            if (part2 && bytes2)
                written += Fill(part2, bytes2);
            Device()->UnlockSound(sound, part1, bytes1, part2, bytes2, written);
        }
        // The ring is full, so the next write goes to its start, once the play position has moved
        // on from there.
        m_write = 0;
        // These are plain fields, so they are stored before the release store to m_ready that lets
        // Poll read them.
        m_sound = sound;
        m_bytes = m_ring;
        m_format = wave;
        m_ready.store(true, std::memory_order_release);
        return true;
    }

    // Writes whole chunks into the part already played. With ring 1000, chunk 100, write 200 and
    // play position 700, free is (700 + 1000 - 200) % 1000 = 500 and n is (500 - 32) / 100 * 100 =
    // 400. Cases where nothing can be done now return true, so the next pass tries again.
    bool Refill() {
        uint32_t position = 0;
        if (!Device()->GetSoundPosition(m_sound, &position) || position >= m_ring)
            return true;
        // Equal positions give 0, which counts as a full ring with nothing to write.
        const uint32_t free = (position + m_ring - m_write) % m_ring;
        // The 32 bytes held back keep the write index from catching up with the play position,
        // where a ring just filled and one fully played would look the same.
        if (free <= m_chunk + 32)
            return true;
        const uint32_t n = (free - 32) / m_chunk * m_chunk;
        if (!n || n > m_ring)
            return true;
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 0;
        if (!Device()->LockSound(m_sound, m_write, n, &part1, &bytes1, &part2, &bytes2))
            return true;
        // A region that runs over the ring's end comes back in two parts. If the data ends within
        // the first, the second is silenced here.
        uint32_t written = Fill(part1, bytes1);
        if (!m_ended && part2 && bytes2)
            written += Fill(part2, bytes2);
        else if (part2 && bytes2)
            std::memset(part2, 0, bytes2);
        Device()->UnlockSound(m_sound, part1, bytes1, part2, bytes2, written);
        // After the data's end the stream goes on writing silence until a region reaches the
        // ring's end; looping is stopped then, so playback runs out there. With ring 1000, a write
        // of 100 at 800 goes on at 900, and the next 100 reach 1000 and finish the task.
        if (!m_ended || m_write + n < m_ring) {
            m_write = (m_write + written) % m_ring;
            return true;
        }
        Device()->StopLooping(m_sound);
        return false;
    }

    uint32_t m_chunk = 0;
    uint32_t m_ring = 0;
    uint32_t m_write = 0;
};

// Long MP3 data played through a ring of 152 frames.
class CMp3Stream final : public CRingStream {
public:
    // Only the pointer is kept, and a looping stream opens the data again, so the data must stay
    // valid as long as the task can run.
    CMp3Stream(CSndDecoder* decoder, const void* data, uint32_t bytes, uint32_t flags,
               CSndFilter* meter)
        : CRingStream(decoder, flags, meter), m_data(data), m_dataBytes(bytes) {}

private:
    bool OpenSource(SndWaveFormat* wave, uint32_t* chunk, uint32_t* ring) override {
        Mp3WaveFormat format{};
        // The frame size below counts two bytes per value and the meter reads 16-bit values, so
        // other widths are refused.
        if (!Mp3Open(m_mp3.get(), m_data, m_dataBytes, &format) || format.bitsPerSample != 16)
            return false;
        *wave = ToWaveFormat(format);
        *chunk = Mp3FrameBytes(wave->samplesPerSec, wave->channels, 2);
        *ring = SND_STREAM_RING_CHUNKS * *chunk;
        return true;
    }

    // Decoded PCM into the region, frames split across calls; a looping
    // stream starts over at the end of its data.
    uint32_t Fill(void* region, uint32_t bytes) override {
        auto* dst = static_cast<uint8_t*>(region);
        uint32_t done = 0;
        // Guards against looping for ever: a reopen must yield at least one frame before the next
        // reopen is allowed.
        bool decodedSinceOpen = true;
        while (done < bytes && !m_ended) {
            // m_frame holds one decoded frame, of which m_pendingAt to m_pendingBytes is still to
            // be copied. If a region has room for 1000 bytes of a 4608-byte frame, the next call
            // starts with the other 3608.
            if (m_pendingAt == m_pendingBytes) {
                uint8_t* out = m_frame;
                uint32_t room = sizeof(m_frame);
                const int result = Mp3Decode(m_mp3.get(), &out, &room);
                if (result > 0) {
                    m_pendingAt = 0;
                    m_pendingBytes = sizeof(m_frame) - room;
                    decodedSinceOpen = true;
                    continue;
                }
                const bool loops = (m_flags & (SND_FLAG_LOOPING | SND_FLAG_REPEAT)) != 0;
                // Only a result of 0 starts a looping stream over; a negative one ends the stream
                // even when it loops.
                if (result == 0 && loops && decodedSinceOpen &&
                    Mp3Open(m_mp3.get(), m_data, m_dataBytes, nullptr)) {
                    decodedSinceOpen = false;  // data that yields nothing ends here
                    continue;
                }
                m_ended = true;
                break;
            }
            const uint32_t take = std::min(bytes - done, m_pendingBytes - m_pendingAt);
            std::memcpy(dst + done, m_frame + m_pendingAt, take);
            // Measured when copied, not when heard, so the meter's write index runs ahead of
            // playback and ReadLevel has to follow by playing time.
            if (m_meter)
                m_meter->Analyse(reinterpret_cast<const int16_t*>(m_frame + m_pendingAt), take);
            m_pendingAt += take;
            done += take;
        }
        // The silence counts as written, so the caller's write index moves over the full region.
        if (done < bytes)
            std::memset(dst + done, 0, bytes - done);
        return bytes;
    }

    const void* m_data;
    uint32_t m_dataBytes;
    std::unique_ptr<Mp3Decoder> m_mp3 = std::make_unique<Mp3Decoder>();
    // The alignment lets the meter read the bytes as 16-bit values.
    alignas(4) uint8_t m_frame[SND_DECODE_CHUNK_BYTES];
    uint32_t m_pendingAt = 0;
    uint32_t m_pendingBytes = 0;
};

// The music plug-in's output through a ring of four seconds.
class CPluginStream final : public CRingStream {
public:
    CPluginStream(CSndDecoder* decoder, uint32_t token, uint32_t flags)
        : CRingStream(decoder, flags, nullptr), m_token(token) {}

private:
    bool OpenSource(SndWaveFormat* wave, uint32_t* chunk, uint32_t* ring) override {
        if (!SndMusicPluginGetFormat(m_token, wave))
            return false;  // a refused format is logged by the plug-in
        // Both sizes are cut to whole blocks. At 176400 bytes per second with blocks of 4, four
        // seconds give a ring of 705600 and a chunk of 7056 bytes; the chunk never drops below one
        // block.
        const uint32_t align = wave->blockAlign;
        *ring = SND_PLUGIN_RING_SECONDS * wave->avgBytesPerSec / align * align;
        *chunk = std::max(align, *ring / 100 / align * align);
        return true;
    }

    uint32_t Fill(void* region, uint32_t bytes) override {
        // A short read is taken as the end of the music; there is no starting over here, whatever
        // the flags say.
        const uint32_t got = SndMusicPluginGetData(m_token, region, bytes);
        if (got < bytes) {
            std::memset(static_cast<uint8_t*>(region) + got, 0, bytes - got);
            m_ended = true;
        }
        return bytes;
    }

    uint32_t m_token;
};

// A stopped sound's volume lowered to silence.
class CFade final : public CDecodeTask {
public:
    // Takes its own reference, which the base destructor gives back, so the caller may release the
    // sound while it still fades. A fade has no handle, so RunPass destroys it as soon as it ends.
    CFade(CSndDecoder* decoder, HSndDeviceSound sound, uint32_t ms, int32_t startVolume)
        : CDecodeTask(decoder, 0, nullptr),
          m_ms(ms),
          m_startVolume(startVolume),
          m_start(TimeGetMs()) {
        m_sound = sound;
        decoder->Device()->AddRefSound(sound);
    }
    bool Process() override {
        // Unsigned subtraction stays right when the millisecond counter wraps.
        const uint32_t elapsed = TimeGetMs() - m_start;
        // Falls evenly with time: 50 ms into a 200 ms fade the level is 0.75. A length of 0 goes
        // silent in the first pass.
        const float level = m_ms ? std::max(0.0f, 1.0f - float(elapsed) / float(m_ms)) : 0.0f;
        const int32_t volume = std::clamp(SndLinearToHundredths(level) + m_startVolume,
                                          SND_VOLUME_SILENT, SND_VOLUME_FULL);
        Device()->SetSoundVolume(m_sound, volume);
        // Tested after the volume is set, so the last pass has already applied silence.
        return level > 0;
    }
    uint32_t Delay() const override {
        return SND_FADE_DELAY_MS;
    }
    bool IsFade() const override {
        return true;
    }

private:
    uint32_t m_ms;
    int32_t m_startVolume;
    uint32_t m_start;
};

}  // namespace

struct CSndDecoder::Wake {
    CWakeSignal signal;
};

CSndDecoder::CSndDecoder(CSoundDevice* device) : m_device(device), m_wake(new Wake) {
    Mp3Start();
}

// The thread waits on the wake signal, so it must have ended before the signal is deleted.
CSndDecoder::~CSndDecoder() {
    Stop();
    delete m_wake;
}

CSoundDevice* CSndDecoder::Device() const {
    return m_device ? m_device : SndGetDevice();
}

void CSndDecoder::Start() {
    if (m_thread)
        return;
    SndMusicPluginLoad();
    // Set before the thread exists, because the thread leaves its loop as soon as it finds the
    // flag false.
    m_running = true;
    // No raised priority: above-normal needs privileges a player lacks.
    m_thread = ThreadCreate(&CSndDecoder::ThreadProc, reinterpret_cast<uintptr_t>(this),
                            u"DsDecodeThread");
}

uint32_t CSndDecoder::ThreadProc(ThreadRecord* record) {
    auto* self = reinterpret_cast<CSndDecoder*>(record->m_param);
    uint32_t timeout = SND_DECODE_IDLE;
    for (;;) {
        // An idle thread still looks at the running flag now and then.
        self->m_wake->signal.WaitUs(uint64_t(std::min(timeout, 60000u)) * 1000);
        // A lost device ends the thread too. m_thread stays set until Stop, so Start does nothing
        // before that.
        if (!self->m_running.load() || self->Device()->IsDeviceLost())
            break;
        timeout = self->RunPass();
    }
    return 0;
}

// The flag is cleared before the signal is given; the other way round the thread could wake, still
// see it set and wait again. The lists are emptied only after the thread has ended, when no task
// can be in the middle of Process.
void CSndDecoder::Stop() {
    m_running = false;
    if (m_thread) {
        m_wake->signal.Give();
        ThreadWaitAndClose(m_thread);
        m_thread = nullptr;
    }
    std::deque<CDecodeTask*> doomed;
    {
        CCritSectLock lock(m_lock);
        doomed.swap(m_active);
        doomed.insert(doomed.end(), m_finished.begin(), m_finished.end());
        m_finished.clear();
    }
    // Handles survive this with a null task, which Poll and IsDone report as finished; their
    // holders still have to Close them.
    for (CDecodeTask* task : doomed)
        Destroy(task);
    // Last, so that no plug-in stream is left that could ask the plug-in for data.
    SndMusicPluginUnload();
}

void CSndDecoder::Destroy(CDecodeTask* task) {
    {
        CCritSectLock lock(m_lock);
        if (task->m_owner)
            task->m_owner->task = nullptr;
        task->m_owner = nullptr;
    }
    delete task;
}

void CSndDecoder::Queue(CDecodeTask* task) {
    {
        CCritSectLock lock(m_lock);
        m_active.push_back(task);
    }
    m_wake->signal.Give();
}

// Gives each waiting task one turn and returns the shortest delay asked for. The pass lock is held
// throughout and is taken before m_lock, the same order as in Flush.
uint32_t CSndDecoder::RunPass() {
    CCritSectLock pass(m_passLock);
    uint32_t next = SND_DECODE_IDLE;
    std::vector<CDecodeTask*> done;
    m_lock.Enter();
    // Tasks queued during the pass wait behind the marker for the next one.
    for (size_t count = m_active.size(); count; --count) {
        CDecodeTask* task = m_active.front();
        m_active.pop_front();
        // Processing runs without m_lock, so Poll, Close and Queue need not wait for decoding.
        // Meanwhile the task is in neither list, and Close therefore leaves its deletion to this
        // pass.
        m_lock.Leave();
        const bool again = task->Process();
        m_lock.Enter();
        if (again) {
            m_active.push_back(task);
            next = std::min(next, task->Delay());
        } else if (task->m_owner) {
            // Kept for its handle: the sound can still be polled until Close destroys the task.
            task->m_done = true;
            m_finished.push_back(task);
        } else {
            done.push_back(task);  // nobody polls it any more
        }
    }
    m_lock.Leave();
    for (CDecodeTask* task : done)
        Destroy(task);
    return next;
}

void CSndDecoder::Fade(HSndDeviceSound sound, uint32_t ms, int32_t startVolume) {
    if (!sound)
        return;
    Queue(new CFade(this, sound, ms, startVolume));
}

// A task being processed at this moment is not counted, as the pass has taken it off the list.
uint32_t CSndDecoder::ActiveCount() {
    CCritSectLock lock(m_lock);
    return uint32_t(m_active.size());
}

uint32_t CSndDecoder::FinishedCount() {
    CCritSectLock lock(m_lock);
    return uint32_t(m_finished.size());
}

bool CSndDecoder::IsStream(const void* data, uint32_t bytes, uint32_t flags) {
    if (bytes <= SND_STREAM_MAX_FULL_BYTES)
        return false;
    const SndStreamHeader header = SndReadStreamHeader(data, bytes);
    if (!(header.leadSamples || header.trailSamples) ||
        !(flags & (SND_FLAG_LOOPING | SND_FLAG_REPEAT)))
        return true;
    // Looping data with trim counts decodes in full (so the loop has no
    // gap) unless its decoded size, estimated from the first frame's bit
    // rate, would pass the cache's limit.
    auto mp3 = std::make_unique<Mp3Decoder>();
    Mp3WaveFormat format{};
    if (!Mp3Open(mp3.get(), data, bytes, &format))
        return false;  // the full decode finds nothing either
    const uint64_t estimate = EstimateDecodedBytes(mp3.get(), bytes - header.dataOffset, format);
    // An estimate of 0 means the size is unknown, so the data is streamed rather than risk passing
    // the limit.
    return !estimate || estimate > SndCacheGetLimit();
}

HSndDecodeTask CSndDecoder::CreateDecode(const void* data, uint32_t bytes, uint32_t flags,
                                         ISndLevelMeter* meter) {
    if (!data || !bytes)
        return nullptr;
    // Meters handed in are this decoder's own (CreateMeter).
    auto* filter = static_cast<CSndFilter*>(meter);
    CDecodeTask* task;
    // The flag alone decides here; IsStream is not consulted, so the caller has to ask it
    // beforehand.
    if (flags & SND_FLAG_STREAMING)
        task = new CMp3Stream(this, data, bytes, flags, filter);
    else
        task = new CFullDecode(this, data, bytes, flags, filter);
    return Own(task);
}

// The links are set without the lock because no other thread can see the task before Queue. They
// must come first: a full decode that finds m_ownerOpen false gives up at once.
HSndDecodeTask CSndDecoder::Own(CDecodeTask* task) {
    auto* handle = new SndDecodeTask{task};
    task->m_owner = handle;
    task->m_ownerOpen = true;
    Queue(task);
    return handle;
}

HSndDecodeTask CSndDecoder::CreatePluginStream(uint32_t token, uint32_t flags) {
    if (!token)
        return nullptr;
    return Own(new CPluginStream(this, token, flags));
}

// Only a request: the stream still does its work in the next pass and then ends. The handle stays
// valid and must be closed as usual.
void CSndDecoder::EndStream(HSndDecodeTask handle) {
    CCritSectLock lock(m_lock);
    if (handle && handle->task)
        handle->task->m_endRequested = true;
    m_wake->signal.Give();
}

bool CSndDecoder::IsDone(HSndDecodeTask handle) {
    CCritSectLock lock(m_lock);
    return !handle || !handle->task || handle->task->m_done;
}

void CSndDecoder::Flush() {
    // The pass in progress runs to its end first: its task is in no list.
    CCritSectLock pass(m_passLock);
    std::vector<CDecodeTask*> doomed;
    {
        CCritSectLock lock(m_lock);
        for (auto it = m_active.begin(); it != m_active.end();) {
            // Fades and tasks whose handle was closed are dropped; tasks somebody still holds a
            // handle to keep running.
            if ((*it)->IsFade() || !(*it)->m_owner) {
                doomed.push_back(*it);
                it = m_active.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CDecodeTask* task : doomed)
        Destroy(task);
}

// False means still working. True with a null sound means failed or gone, and format is then left
// untouched. Each call that hands out the sound adds a reference, which the caller must release.
bool CSndDecoder::Poll(HSndDecodeTask handle, HSndDeviceSound* sound, uint32_t* bytes,
                       SndWaveFormat* format) {
    *sound = nullptr;
    *bytes = 0;
    CCritSectLock lock(m_lock);
    CDecodeTask* task = handle ? handle->task : nullptr;
    if (!task)
        return true;  // gone: ready with nothing
    if (!task->m_ready.load(std::memory_order_acquire))
        return false;
    if (task->m_sound) {
        Device()->AddRefSound(task->m_sound);
        *sound = task->m_sound;
        *bytes = task->m_bytes;
        *format = task->m_format;
    }
    return true;
}

// A finished task belongs to nobody else and is deleted here. One that is queued or being
// processed only loses its link, and RunPass destroys it when it ends. The handle itself is
// invalid after this in either case.
void CSndDecoder::Close(HSndDecodeTask handle) {
    if (!handle)
        return;
    CDecodeTask* destroy = nullptr;
    {
        CCritSectLock lock(m_lock);
        if (CDecodeTask* task = handle->task) {
            task->m_owner = nullptr;
            task->m_ownerOpen = false;
            auto it = std::find(m_finished.begin(), m_finished.end(), task);
            if (it != m_finished.end()) {
                m_finished.erase(it);
                destroy = task;
            }
        }
    }
    delete handle;
    // The links were already cut under the lock above, so Destroy is not needed.
    if (destroy)
        delete destroy;
}

// The caller owns the one reference this returns and releases it itself; a task given the meter
// adds its own.
ISndLevelMeter* CSndDecoder::CreateMeter() {
    return CSndFilter::Create(0);
}
