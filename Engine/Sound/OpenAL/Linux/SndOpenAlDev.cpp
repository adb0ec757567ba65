// The OpenAL device over OpenAL Soft.
//
// A device sound is a source record: its OpenAL source (made on first use)
// and either a shared static buffer record (the sound and all its duplicates
// play one OpenAL buffer) or a streaming record: a ring the decode thread
// fills through LockSound/UnlockSound, each unlock queueing one or two
// OpenAL buffers taken from the device-wide pool. Processed buffers go back
// to the pool on the next unlock and their sizes count as played bytes.
//
// Invariants:
// - Every OpenAL call that can fail is followed by alGetError; an error is
//   logged once per call site and fails that operation (no sound, no
//   source, nothing queued). Nothing here asserts on the library's answers.
// - The pool (records keyed by buffer name) is only touched under m_lock:
//   UnlockSound runs on the decode thread while the game thread destroys
//   streams.
// - A pool record's owner is the streaming record that queued it, or null
//   while free; a destroyed stream frees every record it owns.
#include "Engine/Sound/OpenAL/Linux/SndOpenAlApi.h"
#include "Engine/Sound/OpenAL/SndOpenAl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndEnvironment.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Plays sounds through OpenAL: CreateSound makes a record, the record gets an OpenAL source when
// first needed, and StartSound sets its parameters and plays it. Static sounds share one
// reference-counted buffer; streams pass data through LockSound and UnlockSound, which copies it
// into pooled buffers, queues them and takes back the played ones. Calls go through the table
// s_al, filled here with the linked library's addresses, so single entries can be swapped. Init
// has to succeed before sounds are made, as OpenAL works on the current context, and the pool and
// the played counts are shared between threads under m_lock.
SndAlApi LinkedApi() {
    SndAlApi api{};
    api.alcOpenDevice = alcOpenDevice;
    api.alcCreateContext = alcCreateContext;
    api.alcMakeContextCurrent = alcMakeContextCurrent;
    api.alcDestroyContext = alcDestroyContext;
    api.alcCloseDevice = alcCloseDevice;
    api.alcIsExtensionPresent = alcIsExtensionPresent;
    api.alcGetString = alcGetString;
    api.alcProcessContext = alcProcessContext;
    api.alcGetProcAddress = alcGetProcAddress;
    api.alGetProcAddress = alGetProcAddress;
    api.alGetString = alGetString;
    api.alGetError = alGetError;
    api.alDistanceModel = alDistanceModel;
    api.alGenBuffers = alGenBuffers;
    api.alDeleteBuffers = alDeleteBuffers;
    api.alBufferData = alBufferData;
    api.alGetBufferi = alGetBufferi;
    api.alGenSources = alGenSources;
    api.alDeleteSources = alDeleteSources;
    api.alSourcei = alSourcei;
    api.alSourcef = alSourcef;
    api.alSourcefv = alSourcefv;
    api.alGetSourcei = alGetSourcei;
    api.alSourcePlay = alSourcePlay;
    api.alSourceStop = alSourceStop;
    api.alSourceQueueBuffers = alSourceQueueBuffers;
    api.alSourceUnqueueBuffers = alSourceUnqueueBuffers;
    api.alListenerfv = alListenerfv;
    api.alSource3i = alSource3i;
    return api;
}

// Initialised before s_device below, and used by the device for its core AL and ALC calls. The
// effect entries live in the device's own m_efx instead.
SndAlApi s_al = LinkedApi();

// Reads the error state after a call; a failure is logged once per site.
#define AL_FAILED(site)                                                                     \
    ([&]() {                                                                                \
        ALenum alErr = s_al.alGetError();                                                   \
        if (alErr == AL_NO_ERROR)                                                           \
            return false;                                                                   \
        static std::atomic<bool> s_logged{false};                                           \
        if (!s_logged.exchange(true))                                                       \
            LogMsg(LOG_ERROR, "OpenAL: %s failed %#x", site, static_cast<unsigned>(alErr)); \
        return true;                                                                        \
    }())

// Rate of the loopback context: 44,100 frames make one second of rendered audio.
constexpr uint32_t LOOPBACK_RATE = 44100;
// Reported through the channel count getters; CreateSound does not compare its own count with
// them.
constexpr uint32_t CHANNELS_2D = 28;
constexpr uint32_t CHANNELS_3D = 28;

// One OpenAL buffer shared by a static sound and its duplicates. The count starts at 1 for the
// creating record, DuplicateSound adds one, and the release that brings it to 0 deletes the
// buffer.
struct StaticBuffer {
    std::atomic<uint32_t> refs{1};
    ALuint name = 0;
};

struct Stream;

// One reusable streaming buffer. `size` is the number of bytes last uploaded; ReclaimProcessed
// adds it to the stream's total once the buffer has been played. Records live on the heap, so
// pointers to them stay valid when the pool map grows.
struct PoolBuffer {
    ALuint name = 0;
    uint32_t size = 0;
    Stream* owner = nullptr;
};

struct Stream {
    uint32_t bufferSize = 0;
    ALenum format = 0;
    uint32_t rate = 0;
    // Bytes in buffers already unqueued. Buffers still in the queue are not in it, even when they
    // have finished.
    uint32_t played = 0;
    // Staging memory that the caller writes between lock and unlock. alBufferData copies from it,
    // so a region may be reused as soon as UnlockSound returns.
    std::unique_ptr<uint8_t[]> ring;
    // Start of the open lock, null when there is none. It both forbids a second lock and lets
    // UnlockSound check that it gets the matching pointer.
    uint8_t* lock = nullptr;
};

// The device sound behind an HSndDeviceSound.
struct Source {
    std::atomic<uint32_t> refs{1};
    ALuint source = 0;
    // Kept apart from the name so that a record without an OpenAL source is a normal state:
    // position queries then give 0 and playing queries false.
    bool hasSource = false;
    StaticBuffer* buffer = nullptr;  // static sounds
    Stream* stream = nullptr;        // streaming sounds
};

// The handle is the record's own address, so it is valid until the last ReleaseSound and no lookup
// can detect a stale one.
Source* AsSource(HSndDeviceSound sound) {
    return reinterpret_cast<Source*>(sound);
}
HSndDeviceSound AsHandle(Source* source) {
    return reinterpret_cast<HSndDeviceSound>(source);
}

// Read by Init alone, so a change takes effect at the next Init and leaves an open device as it
// is.
bool s_useLoopback = false;

class COpenALDevice final : public CSoundDevice {
public:
    void AddRefSound(HSndDeviceSound sound) override {
        ASSERT_TEXT(sound, "a device sound to add a reference to");
        ++AsSource(sound)->refs;
    }

    // With data the sound is static and `bytes` is the size uploaded at once. With null data it is
    // a stream and `bytes` is the size of its ring, where 0 is refused because positions are taken
    // modulo that size. A failure gives null and leaves neither a record nor a buffer behind.
    HSndDeviceSound CreateSound(uint32_t, const SndWaveFormat* format, uint32_t bytes,
                                const void* data) override {
        ASSERT_TEXT(format, "a sound has a format");
        if (format->channels != 1 && format->channels != 2) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported channel count %d)",
                   static_cast<int>(format->channels));
            return nullptr;
        }
        if (format->bitsPerSample != 8 && format->bitsPerSample != 16) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported bitrate %d)",
                   static_cast<int>(format->bitsPerSample));
            return nullptr;
        }
        ALenum alFormat =
            format->channels == 1
                ? (format->bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                : (format->bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
        auto* source = new Source;
        if (data) {
            ALuint name = 0;
            s_al.alGenBuffers(1, &name);
            if (AL_FAILED("CreateSound alGenBuffers")) {
                delete source;
                return nullptr;
            }
            s_al.alBufferData(name, alFormat, data, static_cast<ALsizei>(bytes),
                              static_cast<ALsizei>(format->samplesPerSec));
            if (AL_FAILED("CreateSound alBufferData")) {
                s_al.alDeleteBuffers(1, &name);
                // Reads and drops an error the clean-up may have raised; otherwise the next
                // checked call would be blamed for it.
                s_al.alGetError();
                delete source;
                return nullptr;
            }
            source->buffer = new StaticBuffer;
            source->buffer->name = name;
        } else {
            if (bytes == 0) {
                LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (empty stream)");
                delete source;
                return nullptr;
            }
            source->stream = new Stream;
            source->stream->bufferSize = bytes;
            source->stream->format = alFormat;
            source->stream->rate = format->samplesPerSec;
            // The trailing parentheses zero the ring, so memory not yet written holds no leftover
            // bytes.
            source->stream->ring.reset(new uint8_t[bytes]());
        }
        // Counted last, so that failed attempts do not show in GetHardwareSoundCount.
        ++m_count;
        return AsHandle(source);
    }

    // Takes things down in reverse order of dependence: buffers and effect objects need the
    // current context, the context needs the device. Each pointer is cleared, so a second call
    // finds nothing left to close.
    void Shutdown() override {
        {
            CCritSectLock lock(m_lock);
            for (auto& entry : m_pool) {
                s_al.alDeleteBuffers(1, &entry.second->name);
                s_al.alGetError();
            }
            m_pool.clear();
            // This list holds bare pointers to records owned by m_pool, so the two must be emptied
            // together.
            m_poolOrder.clear();
        }
        if (m_efxBound)
            DeleteEfxObjects();
        m_efxBound = false;
        if (m_context) {
            // The context is deselected first, since a current context must not be destroyed.
            s_al.alcMakeContextCurrent(nullptr);
            s_al.alcDestroyContext(m_context);
            m_context = nullptr;
        }
        if (m_device) {
            s_al.alcCloseDevice(m_device);
            m_device = nullptr;
        }
        m_loopback = false;
        m_renderFn = nullptr;
    }

    // The copy shares the sample data but gets its own OpenAL source, so both can play at once
    // with different volume, pitch and position. Streams are excluded because their ring and queue
    // belong to one record.
    HSndDeviceSound DuplicateSound(HSndDeviceSound sound) override {
        Source* original = AsSource(sound);
        ASSERT_TEXT(original && original->buffer, "only static sounds are duplicated");
        auto* copy = new Source;
        copy->buffer = original->buffer;
        ++copy->buffer->refs;
        ++m_count;
        return AsHandle(copy);
    }

    bool IsDeviceLost() override {
        return false;
    }
    uint32_t GetHardwareSoundCount() override {
        return m_count;
    }
    const char* GetDeviceName() override {
        return m_deviceName[0] ? m_deviceName : "Unknown Device";
    }
    uint32_t GetEaxLevel() override {
        if (!m_efxBound)
            return 0;
        // Bound effects report at least level 3: a configured maximum of 2 gives 3, the default of
        // 5 gives 5.
        return m_maxEaxLevel > 3 ? m_maxEaxLevel : 3;
    }
    uint32_t Get2dChannelCount() override {
        return CHANNELS_2D;
    }
    uint32_t Get3dChannelCount() override {
        return CHANNELS_3D;
    }

    // Gives a byte offset and returns true even when the query fails, with position 0. For a
    // static sound this is the offset in its buffer; for a stream it is the place in the ring.
    bool GetSoundPosition(HSndDeviceSound sound, uint32_t* position) override {
        Source* source = AsSource(sound);
        *position = 0;
        if (!source->hasSource)
            return true;
        ALint offset = 0;
        s_al.alGetSourcei(source->source, AL_BYTE_OFFSET, &offset);
        if (AL_FAILED("GetSoundPosition alGetSourcei"))
            return true;
        uint32_t value = static_cast<uint32_t>(offset < 0 ? 0 : offset);
        if (source->stream) {
            CCritSectLock lock(m_lock);
            // OpenAL counts a queue's offset from its first buffer still queued, so adding the
            // bytes already unqueued gives the total played. With played = 5000, an offset of 300
            // and a ring of 4000 bytes, the position is 5300 % 4000 = 1300.
            value = (source->stream->played + value) % source->stream->bufferSize;
        }
        *position = value;
        return true;
    }

    uint32_t GetSpeakerMode() override {
        return SND_SPEAKERS_STEREO;
    }
    const char* GetVendorName() override {
        return m_vendorName[0] ? m_vendorName : "Unknown Vendor";
    }

    // Opens the device, makes its context current and then binds the effects. A missing device or
    // context undoes the earlier steps and returns false; missing effects only leave m_efxBound
    // false, and sound plays without reverb.
    bool Init() override {
        if (s_useLoopback) {
            // The loopback functions belong to an extension, so they are looked up at run time.
            // Both must be found before a device is opened, since one that cannot be rendered from
            // is of no use.
            auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                s_al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            m_renderFn = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
                s_al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
            m_device = open && m_renderFn ? open(nullptr) : nullptr;
            m_loopback = m_device != nullptr;
        } else {
            m_device = s_al.alcOpenDevice(nullptr);
        }
        if (!m_device) {
            LogMsg(LOG_ERROR, u"OpenAL: failed to open default device");
            m_renderFn = nullptr;
            return false;
        }
        // Fixes the format Render delivers: interleaved stereo, 16 bits per sample. The list is
        // pairs of key and value ended by 0.
        const ALCint loopbackAttrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                                        ALC_STEREO_SOFT,
                                        ALC_FORMAT_TYPE_SOFT,
                                        ALC_SHORT_SOFT,
                                        ALC_FREQUENCY,
                                        static_cast<ALCint>(LOOPBACK_RATE),
                                        0};
        const ALCint noAttrs[] = {0};
        m_context = s_al.alcCreateContext(m_device, m_loopback ? loopbackAttrs : noAttrs);
        if (!m_context || !s_al.alcMakeContextCurrent(m_context)) {
            LogMsg(LOG_ERROR, u"OpenAL: failed to create and select a context");
            if (m_context)
                s_al.alcDestroyContext(m_context);
            m_context = nullptr;
            s_al.alcCloseDevice(m_device);
            m_device = nullptr;
            m_loopback = false;
            m_renderFn = nullptr;
            return false;
        }
        // A maximum level of 0 switches effects off without trying to bind them. The level must
        // therefore be set before Init to have that effect.
        m_efxBound = m_maxEaxLevel != 0 && BindEfx();
        // Distance model is context state, so it is set again for each new context. The clamped
        // inverse model uses the reference and maximum distances StartSound gives to 3-D sources.
        s_al.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        CopyName(m_deviceName, s_al.alcGetString(m_device, ALC_DEVICE_SPECIFIER));
        CopyName(m_vendorName, s_al.alGetString(AL_VENDOR));
        // Clears errors left by the calls above, so that the first checked call afterwards reports
        // its own result.
        s_al.alGetError();
        return true;
    }

    // Hands out up to two pieces, because a range may run over the ring's end. In a ring of 1000
    // bytes, offset 800 and 300 bytes give 200 bytes at 800 and 100 bytes at the start. Without a
    // wrap, part 2 is null and its size 0. The caller keeps clear of data it still needs; no play
    // position is compared here.
    bool LockSound(HSndDeviceSound sound, uint32_t offset, uint32_t bytes, void** part1,
                   uint32_t* bytes1, void** part2, uint32_t* bytes2) override {
        Stream* stream = AsSource(sound)->stream;
        ASSERT_TEXT(stream, "only streaming sounds are locked");
        ASSERT_TEXT(!stream->lock, "one lock at a time");
        ASSERT_TEXT(bytes <= stream->bufferSize && offset < stream->bufferSize,
                    "a lock lies within the ring");
        stream->lock = stream->ring.get() + offset;
        uint32_t first = bytes < stream->bufferSize - offset ? bytes : stream->bufferSize - offset;
        *part1 = stream->lock;
        *bytes1 = first;
        if (part2)
            *part2 = first < bytes ? stream->ring.get() : nullptr;
        if (bytes2)
            *bytes2 = bytes - first;
        return true;
    }

    // Sets up the source and plays it. The parameters share one error check, since OpenAL keeps an
    // error until it is read; if one was refused, the sound is not started.
    void StartSound(const SndInfo* info, const SndWaveFormat*, HSndDeviceSound sound) override {
        Source* source = AsSource(sound);
        if (!EnsureSource(source))
            return;
        s_al.alSourcef(source->source, AL_GAIN, VolumeGain(info->volume));
        if (info->flags & SND_FLAG_PAN)
            SetSoundPan(sound, info->pan);
        // Here the value is already a pitch ratio, unlike in SetSoundFrequency, which takes
        // samples per second and divides by the sound's own rate.
        if (info->flags & SND_FLAG_FREQUENCY)
            s_al.alSourcef(source->source, AL_PITCH, info->frequency);
        if (info->flags & SND_FLAG_3D) {
            // The sound's own distance is scaled into OpenAL's two. With the defaults, 600 gives a
            // reference distance of 600 x 0.15 = 90 and a maximum of 600 x 15 = 9000.
            float d = (info->flags & SND_FLAG_DISTANCE) ? info->distance : m_defaultDistance;
            s_al.alSourcei(source->source, AL_SOURCE_RELATIVE, AL_FALSE);
            s_al.alSourcef(source->source, AL_REFERENCE_DISTANCE, d * m_minScale);
            s_al.alSourcef(source->source, AL_MAX_DISTANCE, d * m_maxScale);
            s_al.alSourcef(source->source, AL_ROLLOFF_FACTOR, m_rolloff);
            // Written after the pan, which uses the same AL_POSITION, so a 3-D sound with both
            // flags ends up at its world position.
            const float pos[3] = {info->position.x, info->position.y, info->position.z};
            s_al.alSourcefv(source->source, AL_POSITION, pos);
        } else {
            // Positions of 2-D sounds are relative to the listener, so a pan stays put while the
            // listener moves. SetSoundEnvironment also uses this setting to tell 2-D sounds from
            // 3-D ones.
            s_al.alSourcei(source->source, AL_SOURCE_RELATIVE, AL_TRUE);
        }
        // Streams never loop in OpenAL: a looping queue would repeat its buffers and not report
        // them as processed, so UnlockSound could not take them back. Repeating a stream is left
        // to whoever fills it.
        bool loop = !source->stream && (info->flags & (SND_FLAG_LOOPING | SND_FLAG_REPEAT)) != 0;
        s_al.alSourcei(source->source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        if (AL_FAILED("StartSound source parameters"))
            return;
        s_al.alSourcePlay(source->source);
        AL_FAILED("StartSound alSourcePlay");
    }

    bool IsSoundPlaying(HSndDeviceSound sound) override {
        Source* source = AsSource(sound);
        if (!source->hasSource)
            return false;
        ALint state = 0;
        s_al.alGetSourcei(source->source, AL_SOURCE_STATE, &state);
        if (AL_FAILED("IsSoundPlaying alGetSourcei"))
            return false;
        return state == AL_PLAYING;
    }

    // Drops one reference, and the call that reaches 0 destroys the record. The source goes first,
    // because OpenAL refuses to delete a buffer that is still attached to one; after that the
    // shared buffer or the stream's pool records can be let go.
    void ReleaseSound(HSndDeviceSound sound) override {
        Source* source = AsSource(sound);
        ASSERT_TEXT(source && source->refs > 0, "a live device sound to release");
        if (--source->refs != 0)
            return;
        --m_count;
        if (source->hasSource) {
            s_al.alDeleteSources(1, &source->source);  // stops it and lets go of its buffers
            AL_FAILED("ReleaseSound alDeleteSources");
        }
        if (source->buffer && --source->buffer->refs == 0) {
            s_al.alDeleteBuffers(1, &source->buffer->name);
            AL_FAILED("ReleaseSound alDeleteBuffers");
            delete source->buffer;
        }
        if (source->stream) {
            CCritSectLock lock(m_lock);
            // Frees the stream's records before the stream is deleted. A record left owned would
            // hold a dangling pointer and would not be handed out again by TakeBuffers.
            for (auto& entry : m_pool) {
                if (entry.second->owner == source->stream) {
                    entry.second->owner = nullptr;
                    entry.second->size = 0;
                }
            }
            delete source->stream;
        }
        delete source;
    }

    void SetMaxEaxLevel(uint32_t level) override {
        m_maxEaxLevel = level;
    }
    void SetMaxHardwareSounds(uint32_t) override {}
    void SetForceStereo(uint32_t) override {}
    void SetDistanceParams(float rolloff, float minScale, float maxScale,
                           float defaultDistance) override {
        m_rolloff = rolloff;
        m_minScale = minScale;
        m_maxScale = maxScale;
        m_defaultDistance = defaultDistance;
    }
    void ClearDeviceLost() override {}

    // Stops the source outright instead of letting the current pass play to its end. A record
    // without a source gets one first.
    void StopLooping(HSndDeviceSound sound) override {
        Source* source = AsSource(sound);
        if (!EnsureSource(source))
            return;
        s_al.alSourceStop(source->source);
        AL_FAILED("StopLooping alSourceStop");
    }

    void Update() override {}

    // Converts a rate into OpenAL's pitch: 22050 on a sound recorded at 44100 gives 0.5. A stream
    // knows its rate; for a static sound it is read from the shared buffer. An unknown rate (0)
    // leaves the pitch alone and avoids a division by zero.
    void SetSoundFrequency(HSndDeviceSound sound, uint32_t samplesPerSec) override {
        Source* source = AsSource(sound);
        uint32_t rate = 0;
        if (source->stream) {
            rate = source->stream->rate;
        } else {
            ALint value = 0;
            s_al.alGetBufferi(source->buffer->name, AL_FREQUENCY, &value);
            if (AL_FAILED("SetSoundFrequency alGetBufferi"))
                return;
            rate = static_cast<uint32_t>(value > 0 ? value : 0);
        }
        if (rate == 0 || !EnsureSource(source))
            return;
        s_al.alSourcef(source->source, AL_PITCH,
                       static_cast<float>(samplesPerSec) / static_cast<float>(rate));
        AL_FAILED("SetSoundFrequency alSourcef");
    }

    void UpdateListener(const Coord3f* position, const Coord3f* direction) override {
        const float pos[3] = {position->x, position->y, position->z};
        // OpenAL takes the forward vector followed by the up vector. Up is fixed at +z, so the
        // listener's roll is not represented.
        const float orientation[6] = {direction->x, direction->y, direction->z, 0, 0, 1};
        s_al.alListenerfv(AL_POSITION, pos);
        s_al.alListenerfv(AL_ORIENTATION, orientation);
        AL_FAILED("UpdateListener alListenerfv");
    }

    // The listener's reverb: one EAX reverb effect in auxiliary slot 0.
    void SetEnvironment(const SndEnvironment* environment) override {
        if (!m_efxBound)
            return;
        // Works on a copy, since clamping must not change the caller's settings.
        SndEnvironment env = *environment;
        SndEnvironmentClamp(&env);
        // Written as a negated test so that NaN also becomes 1.9.
        if (!(env.decayLFRatio <= 1.9f))
            env.decayLFRatio = 1.9f;
        auto f = [&](ALenum param, float value, float lo, float hi) {
            m_efx.alEffectf(m_effect, param, Clamp(value, lo, hi));
        };
        // Limits each component to [-1, 1] and then the vector to length 1, as the effect rejects
        // longer pan vectors. `length` holds the squared length, which compares with 1 just as
        // well: (1, 1, 0) has 2 and becomes about (0.707, 0.707, 0).
        auto pan = [&](ALenum param, const float(&vector)[3]) {
            float v[3];
            float length = 0;
            for (int i = 0; i < 3; ++i) {
                v[i] = Clamp(vector[i], -1, 1);
                length += v[i] * v[i];
            }
            if (length > 1) {
                for (float& c : v)
                    c /= std::sqrt(length);
            }
            m_efx.alEffectfv(m_effect, param, v);
        };
        m_efx.alEffectf(m_effect, AL_EAXREVERB_DENSITY, 1.0f);  // a room of 7.5 m
        f(AL_EAXREVERB_DIFFUSION, env.environmentDiffusion, 0, 1);
        // The room levels arrive in hundredths of a decibel and become linear gains: -1000 gives
        // about 0.316, and values above 0 are held at 1.
        m_efx.alEffectf(m_effect, AL_EAXREVERB_GAIN, Gain(float(env.roomEffect), 1));
        m_efx.alEffectf(m_effect, AL_EAXREVERB_GAINHF, Gain(float(env.roomEffectHF), 1));
        m_efx.alEffectf(m_effect, AL_EAXREVERB_GAINLF, Gain(float(env.roomEffectLF), 1));
        f(AL_EAXREVERB_DECAY_TIME, env.decayTime, AL_EAXREVERB_MIN_DECAY_TIME,
          AL_EAXREVERB_MAX_DECAY_TIME);
        f(AL_EAXREVERB_DECAY_HFRATIO, env.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
          AL_EAXREVERB_MAX_DECAY_HFRATIO);
        f(AL_EAXREVERB_DECAY_LFRATIO, env.decayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO,
          AL_EAXREVERB_MAX_DECAY_LFRATIO);
        m_efx.alEffectf(m_effect, AL_EAXREVERB_REFLECTIONS_GAIN,
                        Gain(float(env.reflections), AL_EAXREVERB_MAX_REFLECTIONS_GAIN));
        f(AL_EAXREVERB_REFLECTIONS_DELAY, env.reflectionsDelay, 0,
          AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
        pan(AL_EAXREVERB_REFLECTIONS_PAN, env.reflectionsPan);
        m_efx.alEffectf(m_effect, AL_EAXREVERB_LATE_REVERB_GAIN,
                        Gain(float(env.reverb), AL_EAXREVERB_MAX_LATE_REVERB_GAIN));
        f(AL_EAXREVERB_LATE_REVERB_DELAY, env.reverbDelay, 0, AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
        pan(AL_EAXREVERB_LATE_REVERB_PAN, env.reverbPan);
        f(AL_EAXREVERB_ECHO_TIME, env.echoTime, AL_EAXREVERB_MIN_ECHO_TIME,
          AL_EAXREVERB_MAX_ECHO_TIME);
        f(AL_EAXREVERB_ECHO_DEPTH, env.echoDepth, 0, 1);
        f(AL_EAXREVERB_MODULATION_TIME, env.modulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
          AL_EAXREVERB_MAX_MODULATION_TIME);
        f(AL_EAXREVERB_MODULATION_DEPTH, env.modulationDepth, 0, 1);
        // The result is a gain close to 1: -5 gives about 0.994, while -200 would give 0.794 and
        // is raised to the effect's minimum.
        m_efx.alEffectf(
            m_effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
            Clamp(Gain(env.airAbsorptionHF, 1), AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF, 1));
        m_efx.alEffectf(m_effect, AL_EAXREVERB_HFREFERENCE, 5000.0f);
        m_efx.alEffectf(m_effect, AL_EAXREVERB_LFREFERENCE, 250.0f);
        f(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, env.roomRolloffFactor, 0, 10);
        m_efx.alEffecti(m_effect, AL_EAXREVERB_DECAY_HFLIMIT, AL_TRUE);
        // One check covers the settings above; if one was refused, the slot keeps the reverb it
        // had.
        if (AL_FAILED("SetEnvironment effect"))
            return;
        // A slot copies the effect's values when it is attached, so changes to m_effect are not
        // heard until it is attached again.
        m_efx.alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effect));
        AL_FAILED("SetEnvironment slot");
    }

    // Places the sound on an arc of 30 degrees to either side, one unit from the listener. Pan -1,
    // 0 and 1 give x = -0.5, 0 and 0.5; z = sqrt(1 - x * x) keeps the distance at 1, so panning
    // does not change the loudness through distance.
    void SetSoundPan(HSndDeviceSound sound, float pan) override {
        Source* source = AsSource(sound);
        if (!EnsureSource(source))
            return;
        float angle = (pan * 0.5f + 0.5f) * 1.0471976f - 0.5235988f;
        float x = std::sin(angle);
        const float pos[3] = {x, 0, std::sqrt(1 - x * x)};
        s_al.alSourcefv(source->source, AL_POSITION, pos);
        AL_FAILED("SetSoundPan alSourcefv");
    }

    void SetSound3dPosition(HSndDeviceSound sound, const Coord3f* position) override {
        Source* source = AsSource(sound);
        if (!EnsureSource(source))
            return;
        const float pos[3] = {position->x, position->y, position->z};
        s_al.alSourcefv(source->source, AL_POSITION, pos);
        AL_FAILED("SetSound3dPosition alSourcefv");
    }

    // A 3-D sound's direct path and its send to the reverb slot, each through
    // a low-pass filter (OpenAL copies a filter's values when attached, so
    // two device-wide filters serve every source).
    void SetSoundEnvironment(HSndDeviceSound sound,
                             const SndSoundEnvironment* environment) override {
        // Unlike the volume and position setters, this one makes no source: without one there is
        // nothing to filter, and the call does nothing.
        Source* source = AsSource(sound);
        if (!m_efxBound || !source->hasSource)
            return;
        ALint relative = 0;
        s_al.alGetSourcei(source->source, AL_SOURCE_RELATIVE, &relative);
        // A relative source is a 2-D sound, which keeps its direct path unfiltered and sends
        // nothing to the reverb.
        if (AL_FAILED("SetSoundEnvironment alGetSourcei") || relative)
            return;
        const SndSoundEnvironment& e = *environment;
        float obstructionLF = Clamp(e.obstructionLFRatio, 0, 1);
        float occlusionLF = Clamp(e.occlusionLFRatio, 0, 1);
        float exclusionLF = Clamp(e.exclusionLFRatio, 0, 1);
        float obstruction = Clamp(float(e.obstruction), -10000, 0);
        float occlusion = Clamp(float(e.occlusion), -10000, 0);
        float exclusion = Clamp(float(e.exclusion), -10000, 0);
        // The LF ratio says how much of an obstacle's loss also reaches the low frequencies. With
        // occlusion -1000, ratio 0.25 and the other terms 0, direct is -250 (gain about 0.75) and
        // directHF -1000 (about 0.316).
        float direct = float(e.direct) + obstruction * obstructionLF + occlusion * occlusionLF;
        float directHF = float(e.directHF) + obstruction + occlusion;
        // Occlusion weighs 1.5 times as much on the reverb path as on the direct one: the same
        // example gives -375 for room and -1500 for roomHF. Obstruction affects only the direct
        // path, exclusion only the reverb.
        float room = float(e.room) + occlusion * occlusionLF * 1.5f + exclusion * exclusionLF;
        float roomHF = float(e.roomHF) + occlusion * 1.5f + exclusion;
        m_efx.alFilterf(m_directFilter, AL_LOWPASS_GAIN, Gain(direct, 1));
        m_efx.alFilterf(m_directFilter, AL_LOWPASS_GAINHF, Gain(directHF, 1));
        m_efx.alFilterf(m_sendFilter, AL_LOWPASS_GAIN, Gain(room, 1));
        m_efx.alFilterf(m_sendFilter, AL_LOWPASS_GAINHF, Gain(roomHF, 1));
        // The filters are shared by the sounds, so they must be attached right after their values
        // are set, before another sound overwrites them.
        s_al.alSourcei(source->source, AL_DIRECT_FILTER, static_cast<ALint>(m_directFilter));
        s_al.alSource3i(source->source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_slot), 0,
                        static_cast<ALint>(m_sendFilter));
        AL_FAILED("SetSoundEnvironment filters");
    }

    void SetSoundVolume(HSndDeviceSound sound, int32_t volume) override {
        Source* source = AsSource(sound);
        if (!EnsureSource(source))
            return;
        s_al.alSourcef(source->source, AL_GAIN, VolumeGain(volume));
        AL_FAILED("SetSoundVolume alSourcef");
    }

    // Ends the lock and queues the first `written` bytes of the locked range. The data is uploaded
    // and queued before played buffers are reclaimed, and a failure at any step gives the taken
    // buffers back, so that this data is dropped and the stream can go on with the next lock.
    // Playback is not started here; StartSound does that.
    void UnlockSound(HSndDeviceSound sound, void* part1, uint32_t bytes1, void* part2,
                     uint32_t bytes2, uint32_t written) override {
        Source* source = AsSource(sound);
        Stream* stream = source->stream;
        ASSERT_TEXT(stream && stream->lock && part1 == stream->lock,
                    "an unlock ends the stream's open lock");
        ASSERT_TEXT(!part2 || part2 == stream->ring.get(), "part 2 starts the ring");
        ASSERT_TEXT(written <= bytes1 + bytes2 && bytes2 <= stream->bufferSize,
                    "an unlock covers what was locked");
        stream->lock = nullptr;
        // Nothing written simply closes the lock; played buffers are then reclaimed by a later
        // unlock that does write.
        if (written == 0)
            return;
        CCritSectLock lock(m_lock);
        // A second buffer is needed only when the data runs over the ring's end. For pieces of 200
        // and 100 bytes, written = 250 gives two buffers of 200 and 50 bytes, and written = 150
        // gives one of 150.
        uint32_t count = written > bytes1 ? 2 : 1;
        PoolBuffer* buffers[2] = {};
        if (!TakeBuffers(stream, buffers, count))
            return;
        uint32_t size1 = written < bytes1 ? written : bytes1;
        const void* parts[2] = {part1, part2};
        const uint32_t sizes[2] = {size1, written - size1};
        ALuint names[2] = {};
        for (uint32_t i = 0; i < count; ++i) {
            s_al.alBufferData(buffers[i]->name, stream->format, parts[i],
                              static_cast<ALsizei>(sizes[i]), static_cast<ALsizei>(stream->rate));
            if (AL_FAILED("UnlockSound alBufferData")) {
                FreeBuffers(buffers, count);
                return;
            }
            // Remembered for ReclaimProcessed, which counts these bytes as played.
            buffers[i]->size = sizes[i];
            names[i] = buffers[i]->name;
        }
        if (!EnsureSource(source)) {
            FreeBuffers(buffers, count);
            return;
        }
        // Both names go in with one call, so the two halves stay adjacent and in order.
        s_al.alSourceQueueBuffers(source->source, static_cast<ALsizei>(count), names);
        if (AL_FAILED("UnlockSound alSourceQueueBuffers")) {
            FreeBuffers(buffers, count);
            return;
        }
        ReclaimProcessed(source);
    }

    // Counts free records as well as those in use. Records are reused and not removed before
    // Shutdown, so this is also the largest number needed so far.
    uint32_t PoolSize() {
        CCritSectLock lock(m_lock);
        return static_cast<uint32_t>(m_pool.size());
    }

    // Pulls mixed audio from a loopback device; with an ordinary device it returns false and
    // leaves `out` untouched. A frame is one stereo pair, so `out` needs room for 2 x frames
    // values: 441 frames are 10 ms and 882 values.
    bool Render(int16_t* out, uint32_t frames) {
        if (!m_loopback || !m_renderFn)
            return false;
        m_renderFn(m_device, out, static_cast<ALCsizei>(frames));
        return true;
    }

private:
    // Keeps at most 47 characters and ends them with 0, which strncpy does not do for a longer
    // name. A null source gives an empty name, for which the getters return their default text.
    static void CopyName(char (&to)[48], const char* from) {
        to[0] = 0;
        if (from) {
            std::strncpy(to, from, sizeof(to) - 1);
            to[sizeof(to) - 1] = 0;
        }
    }

    bool BindEfx() {
        if (!s_al.alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
            LogMsg(LOG_ERROR, u"OpenAL: EFX not supported on this device");
            return false;
        }
        struct Entry {
            const char* name;
            void** slot;
        };
        // Collected locally and copied to m_efx at the end, so a missing entry leaves the member
        // table as it was.
        SndAlEfx efx{};
        const Entry entries[] = {
            {"alAuxiliaryEffectSloti", reinterpret_cast<void**>(&efx.alAuxiliaryEffectSloti)},
            {"alDeleteAuxiliaryEffectSlots",
             reinterpret_cast<void**>(&efx.alDeleteAuxiliaryEffectSlots)},
            {"alDeleteEffects", reinterpret_cast<void**>(&efx.alDeleteEffects)},
            {"alEffectf", reinterpret_cast<void**>(&efx.alEffectf)},
            {"alEffectfv", reinterpret_cast<void**>(&efx.alEffectfv)},
            {"alEffecti", reinterpret_cast<void**>(&efx.alEffecti)},
            {"alGenAuxiliaryEffectSlots", reinterpret_cast<void**>(&efx.alGenAuxiliaryEffectSlots)},
            {"alGenEffects", reinterpret_cast<void**>(&efx.alGenEffects)},
            {"alGenFilters", reinterpret_cast<void**>(&efx.alGenFilters)},
            {"alDeleteFilters", reinterpret_cast<void**>(&efx.alDeleteFilters)},
            {"alFilteri", reinterpret_cast<void**>(&efx.alFilteri)},
            {"alFilterf", reinterpret_cast<void**>(&efx.alFilterf)},
        };
        for (const Entry& entry : entries) {
            *entry.slot = s_al.alGetProcAddress(entry.name);
            if (!*entry.slot) {
                LogMsg(LOG_ERROR, "OpenAL: failed to bind EFX function %s", entry.name);
                LogMsg(LOG_ERROR, u"OpenAL: EFX not supported on this device");
                return false;
            }
        }
        // Clears older errors, so that the single check below speaks for the object creation
        // alone.
        s_al.alGetError();
        efx.alGenEffects(1, &m_effect);
        efx.alGenAuxiliaryEffectSlots(1, &m_slot);
        efx.alGenFilters(1, &m_directFilter);
        efx.alGenFilters(1, &m_sendFilter);
        efx.alEffecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        efx.alFilteri(m_directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        efx.alFilteri(m_sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        if (AL_FAILED("Init EFX objects")) {
            // DeleteEfxObjects calls through m_efx, so the table must be in place before the
            // partly made objects can be deleted.
            m_efx = efx;
            DeleteEfxObjects();
            return false;
        }
        m_efx = efx;
        return true;
    }

    // Accepts a partly built set: a name of 0 was not created and is skipped. Needs the context
    // still current and m_efx filled.
    void DeleteEfxObjects() {
        if (m_slot)
            m_efx.alDeleteAuxiliaryEffectSlots(1, &m_slot);
        if (m_effect)
            m_efx.alDeleteEffects(1, &m_effect);
        if (m_directFilter)
            m_efx.alDeleteFilters(1, &m_directFilter);
        if (m_sendFilter)
            m_efx.alDeleteFilters(1, &m_sendFilter);
        s_al.alGetError();
        m_slot = m_effect = m_directFilter = m_sendFilter = 0;
    }

    // Hundredths of a decibel as OpenAL's gain.
    static float VolumeGain(int32_t volume) {
        // Each -2000 is a factor of ten: 0 gives 1, -600 about 0.5 and -2000 gives 0.1. The result
        // is not limited, so a positive volume gives a gain above 1.
        return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
    }

    // A value held to [lo, hi]; NaN takes lo.
    static float Clamp(float value, float lo, float hi) {
        // The negated comparison catches NaN, for which `value >= lo` is false.
        return !(value >= lo) ? lo : value > hi ? hi : value;
    }
    // Hundredths of a decibel as a linear gain held to [0, hi].
    static float Gain(float hundredths, float hi) {
        // The input is limited first, which keeps the power finite: the quietest result is 10^-5,
        // not 0, and a large input ends at `hi`.
        return Clamp(std::pow(10.0f, Clamp(hundredths, -10000.0f, 10000.0f) / 2000.0f), 0.0f, hi);
    }

    // The record's OpenAL source, made on first need; false when none can be.
    bool EnsureSource(Source* source) {
        if (source->hasSource)
            return true;
        ALuint name = 0;
        s_al.alGenSources(1, &name);
        if (AL_FAILED("COpenALDevice::CSource::Duplicate() alGenSources"))
            return false;
        if (source->buffer) {
            s_al.alSourcei(name, AL_BUFFER, static_cast<ALint>(source->buffer->name));
            if (AL_FAILED("CSource attach buffer")) {
                s_al.alDeleteSources(1, &name);
                s_al.alGetError();
                return false;
            }
        }
        source->source = name;
        source->hasSource = true;
        return true;
    }

    // Free pool records first, in pool order, then new ones; under m_lock.
    bool TakeBuffers(Stream* stream, PoolBuffer** buffers, uint32_t count) {
        uint32_t found = 0;
        for (auto& record : m_poolOrder) {
            if (found == count)
                break;
            if (!record->owner) {
                // Claimed at once, so that neither this search nor another stream can take the
                // record again.
                record->owner = stream;
                buffers[found++] = record;
            }
        }
        while (found < count) {
            ALuint name = 0;
            s_al.alGenBuffers(1, &name);
            if (AL_FAILED("UnlockSound alGenBuffers")) {
                FreeBuffers(buffers, found);
                return false;
            }
            auto record = std::make_unique<PoolBuffer>();
            record->name = name;
            record->owner = stream;
            buffers[found++] = record.get();
            m_poolOrder.push_back(record.get());
            m_pool.emplace(name, std::move(record));
        }
        return true;
    }

    // For records that have not been queued. One still queued must not be freed this way, because
    // the next stream would upload into a buffer in use.
    static void FreeBuffers(PoolBuffer** buffers, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            buffers[i]->owner = nullptr;
            buffers[i]->size = 0;
        }
    }

    // Unqueues the played buffers, counts their bytes and frees them; under m_lock.
    void ReclaimProcessed(Source* source) {
        ALint processed = 0;
        s_al.alGetSourcei(source->source, AL_BUFFERS_PROCESSED, &processed);
        // With an error or nothing finished, the records stay owned and the next unlock that
        // writes asks again.
        if (AL_FAILED("UnlockSound alGetSourcei") || processed <= 0)
            return;
        // OpenAL hands back names from the head of the queue, so the list must have exactly the
        // size of the processed count just read.
        std::vector<ALuint> names(static_cast<size_t>(processed));
        s_al.alSourceUnqueueBuffers(source->source, processed, names.data());
        if (AL_FAILED("UnlockSound alSourceUnqueueBuffers"))
            return;
        for (ALuint name : names) {
            auto it = m_pool.find(name);
            if (it == m_pool.end() || it->second->owner != source->stream)
                continue;  // not ours: nothing to count or free
            // The bytes move from the queue's offset to the total as the buffer leaves the queue,
            // which keeps the position in GetSoundPosition continuous.
            source->stream->played += it->second->size;
            it->second->owner = nullptr;
            it->second->size = 0;
        }
    }

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    bool m_loopback = false;
    LPALCRENDERSAMPLESSOFT m_renderFn = nullptr;
    // Effects are tried by default; a value of 0 set before Init prevents it.
    uint32_t m_maxEaxLevel = 5;
    bool m_efxBound = false;
    SndAlEfx m_efx{};
    ALuint m_effect = 0;
    ALuint m_slot = 0;
    ALuint m_directFilter = 0;
    ALuint m_sendFilter = 0;
    char m_deviceName[48] = {};
    char m_vendorName[48] = {};
    // Live device sounds, duplicates included. Atomic because it is changed without m_lock.
    std::atomic<uint32_t> m_count{0};
    // These defaults hold until SetDistanceParams replaces them. StartSound reads them, so a
    // change reaches a sound only when it is next started.
    float m_minScale = 0.15f;
    float m_maxScale = 15.0f;
    float m_defaultDistance = 600.0f;
    float m_rolloff = 1.0f;
    CCritSect m_lock;  // the pool
    std::unordered_map<ALuint, std::unique_ptr<PoolBuffer>> m_pool;
    // Same records in order of creation. TakeBuffers searches this list, since the hash map has no
    // stable order.
    std::vector<PoolBuffer*> m_poolOrder;
};

COpenALDevice s_device;

}  // namespace

// A reference to the live table: an entry replaced through it is used by the device from its next
// call on.
SndAlApi& SndOpenAlApi() {
    return s_al;
}
void SndOpenAlApiReset() {
    s_al = LinkedApi();
}

CSoundDevice* SndOpenAlDevice() {
    return &s_device;
}
// Registers the one static device under the OpenAL kind; the device object is never deleted, and
// installing it does not open it.
void SndOpenAlInstall() {
    SndDeviceInstall(SND_DEVICE_KIND_OPENAL, &s_device);
}
void SndOpenAlUseLoopback(bool on) {
    s_useLoopback = on;
}
bool SndOpenAlRender(int16_t* out, uint32_t frames) {
    return s_device.Render(out, frames);
}
uint32_t SndOpenAlPoolSize() {
    return s_device.PoolSize();
}
