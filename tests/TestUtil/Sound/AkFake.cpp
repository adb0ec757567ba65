// The fake audio kit. See AkFake.h.
#include "tests/TestUtil/Sound/AkFake.h"

#include "Base/Rtl/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Six significant digits with trailing zeros dropped: 1.0f is written as "1", 0.5f as "0.5".
// Expected trace lines have to use the same form.
std::string AkFakeFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// The # flag adds 0x to nonzero values only, so zero is written as plain "0".
std::string AkFakeHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%#x", value);
    return text;
}

std::string AkFakeVector(const AkVector* v) {
    return v ? AkFakeFloat(v->x) + " " + AkFakeFloat(v->y) + " " + AkFakeFloat(v->z) : "null";
}

// Release only marks the record. The system's m_sounds keeps it alive, so channels can go on
// reading it through their raw pointers.
class CAkFakeSound final : public AkSound {
public:
    // Copies info.length bytes, so the caller may drop its buffer once CreateSound returns. The
    // arguments must already have been checked there.
    CAkFakeSound(CAkFake* fake, const uint8_t* data, uint32_t soundMode,
                 const AkCreateSoundExInfo& info)
        : number(fake->nextSound++),
          mode(soundMode),
          channels(uint32_t(info.numChannels)),
          frequency(info.defaultFrequency),
          bytes(data, data + info.length),
          m_fake(fake) {
        ++m_fake->liveSounds;
    }

    // Hands out the range as a ring: what runs past the end continues at the start. With 1000
    // bytes, offset 900 and length 300, part1 is the last 100 bytes and part2 the first 200.
    AkResult Lock(uint32_t offset, uint32_t length, void** part1, void** part2, uint32_t* length1,
                  uint32_t* length2) override {
        if (const AkResult result = m_fake->Take("Sound_Lock"))
            return result;
        const uint32_t size = uint32_t(bytes.size());
        // One lock at a time. As length is at most the size and offset lies inside it, the range
        // wraps at most once and the two parts cannot overlap.
        if (locked || !part1 || !part2 || !length1 || !length2 || length == 0 || length > size ||
            offset >= size)
            return AK_ERR_INVALID_PARAM;
        const uint32_t first = std::min(length, size - offset);
        *part1 = bytes.data() + offset;
        *length1 = first;
        *part2 = first < length ? bytes.data() : nullptr;
        *length2 = length - first;
        locked = true;
        return AK_OK;
    }
    // The caller wrote straight into bytes through the locked pointers, so there is nothing to
    // copy back and the lengths are ignored.
    AkResult Unlock(void* part1, void*, uint32_t, uint32_t) override {
        if (!locked || !part1)
            return AK_ERR_INVALID_PARAM;
        locked = false;
        return AK_OK;
    }
    AkResult Release() override {
        m_fake->Trace("Sound_Release S" + std::to_string(number));
        released = true;  // its channels stop; the system frees the record
        --m_fake->liveSounds;
        return AK_OK;
    }

    uint32_t number;
    uint32_t mode;
    uint32_t channels;
    int32_t frequency;
    // Not resized after construction, which keeps the pointers given out by Lock valid.
    std::vector<uint8_t> bytes;
    bool locked = false;
    bool released = false;

private:
    CAkFake* m_fake;
};

// Playback is worked out on demand: nothing runs between calls, and Advance brings the position up
// to the clock. A method that reads or changes playback state calls Advance first.
class CAkFakeChannel final : public AkChannel {
public:
    CAkFakeChannel(CAkFake* fake, CAkFakeSound* sound, bool paused)
        : number(fake->nextChannel++),
          m_fake(fake),
          m_sound(sound),
          m_paused(paused),
          m_loopCount(sound->mode & AK_LOOP_NORMAL ? -1 : 0),
          m_frequency(float(sound->frequency)) {}
    ~CAkFakeChannel() override = default;

    AkResult Stop() override {
        m_fake->Trace("Channel_Stop C" + std::to_string(number));
        Advance();
        m_playing = false;
        return AK_OK;
    }
    AkResult SetPaused(bool paused) override {
        m_fake->Trace("Channel_SetPaused C" + std::to_string(number) + " " +
                      std::to_string(int(paused)));
        // The time up to now has to be counted under the old pause state. On resuming after 500 ms
        // of pause, this moves m_lastMs on without moving the position, so the pause is not played
        // afterwards.
        Advance();
        m_paused = paused;
        return AK_OK;
    }
    AkResult SetVolume(float volume) override {
        m_fake->Trace("Channel_SetVolume C" + std::to_string(number) + " " + AkFakeFloat(volume));
        // Values out of range are refused, not clamped. The volume is not stored; the trace line
        // is its only record.
        return volume >= 0.0f && volume <= 1.0f ? AK_OK : AK_ERR_INVALID_PARAM;
    }
    AkResult SetFrequency(float frequency) override {
        m_fake->Trace("Channel_SetFrequency C" + std::to_string(number) + " " +
                      AkFakeFloat(frequency));
        // Charges the elapsed time at the old rate. 1000 ms at 22050 and then 500 ms at 44100 make
        // 44100 frames; without this step all 1500 ms would count at 44100, giving 66150.
        Advance();
        m_frequency = frequency;
        return AK_OK;
    }
    AkResult SetPan(float pan) override {
        m_fake->Trace("Channel_SetPan C" + std::to_string(number) + " " + AkFakeFloat(pan));
        return AK_OK;
    }
    // Leaves no trace line. The position is in frames, not bytes, with the fraction cut off.
    AkResult GetPosition(uint32_t* position, uint32_t timeUnit) override {
        if (const AkResult result = m_fake->Take("Channel_GetPosition"))
            return result;
        if (timeUnit != AK_TIMEUNIT_PCM)
            return AK_ERR_INVALID_PARAM;
        Advance();
        *position = uint32_t(m_position);
        return AK_OK;
    }
    AkResult Set3DAttributes(const AkVector* position, const AkVector* velocity) override {
        m_fake->Trace("Channel_Set3DAttributes C" + std::to_string(number) + " " +
                      AkFakeVector(position) + " v " + AkFakeVector(velocity));
        // The line is traced before this check, so a call on a sound created without AK_3D is
        // still recorded.
        return m_sound->mode & AK_3D ? AK_OK : AK_ERR_INVALID_PARAM;
    }
    AkResult Set3DMinMaxDistance(float minDistance, float maxDistance) override {
        m_fake->Trace("Channel_Set3DMinMaxDistance C" + std::to_string(number) + " " +
                      AkFakeFloat(minDistance) + " " + AkFakeFloat(maxDistance));
        return m_sound->mode & AK_3D ? AK_OK : AK_ERR_INVALID_PARAM;
    }
    // A paused channel still counts as playing; only Stop, the end of the data or the release of
    // its sound clears the flag.
    AkResult IsPlaying(bool* playing) override {
        Advance();
        *playing = m_playing;
        return AK_OK;
    }
    AkResult SetLoopCount(int32_t count) override {
        m_fake->Trace("Channel_SetLoopCount C" + std::to_string(number) + " " +
                      std::to_string(count));
        // Passes that ended before this call must use up the old count, not the new one.
        Advance();
        m_loopCount = count;
        return AK_OK;
    }

    uint32_t number;

private:
    void Advance() {
        const uint32_t now = TimeGetMs();
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
        // 0x10 gives 32.
        const uint32_t elapsed = now - m_lastMs;
        // Moved on even when the channel is paused or stopped, so that idle time is never added to
        // the position later.
        m_lastMs = now;
        if (m_sound->released)
            m_playing = false;
        if (!m_playing || m_paused)
            return;
        // Two bytes per 16-bit sample and one sample per channel in each frame: 88200 bytes of
        // stereo are 22050 frames.
        const double frames = double(m_sound->bytes.size()) / (2.0 * m_sound->channels);
        m_position += double(m_frequency) * elapsed / 1000.0;
        // One step may cover several passes. With 1000 frames, a loop count of 1 and the position
        // at 2500, the first turn leaves 1500 and count 0, and the second ends playback at
        // position 0. CreateSound refuses empty data, so frames is above zero and the loop ends.
        while (m_position >= frames && m_playing) {
            if (m_loopCount == 0) {
                m_position = 0;
                m_playing = false;
            } else {
                // Keeps the overshoot, so looping does not drift with the interval between calls.
                m_position -= frames;
                if (m_loopCount > 0)
                    --m_loopCount;
            }
        }
    }

    CAkFake* m_fake;
    CAkFakeSound* m_sound;
    bool m_paused;
    bool m_playing = true;
    int32_t m_loopCount;
    float m_frequency;
    // A double, so that fractions of a frame add up across short steps.
    double m_position = 0;
    uint32_t m_lastMs = TimeGetMs();
};

class CAkFakeSystem final : public AkSystem {
public:
    explicit CAkFakeSystem(CAkFake* fake) : m_fake(fake) {
        ++m_fake->liveSystems;
    }

    // Ends the object's life: the delete also frees its sound and channel records, so no pointer
    // obtained from this system may be used afterwards.
    AkResult Release() override {
        m_fake->Trace("System_Release");
        // Sounds the caller left open are released here and leave their own trace lines after
        // System_Release. Skipping the released ones keeps liveSounds from being lowered twice.
        for (auto& sound : m_sounds)
            if (!sound->released)
                sound->Release();
        --m_fake->liveSystems;
        delete this;
        return AK_OK;
    }
    AkResult GetNumDrivers(int32_t* count) override {
        m_fake->Trace("System_GetNumDrivers");
        if (const AkResult result = m_fake->Take("System_GetNumDrivers"))
            return result;
        *count = int32_t(m_fake->drivers.size());
        return AK_OK;
    }
    AkResult GetDriverInfo(int32_t driver, char* name, int32_t nameChars) override {
        m_fake->Trace("System_GetDriverInfo " + std::to_string(driver));
        if (driver < 0 || size_t(driver) >= m_fake->drivers.size() || nameChars <= 0)
            return AK_ERR_INVALID_PARAM;
        const std::string& text = m_fake->drivers[size_t(driver)].name;
        // Leaves room for the terminator: with nameChars 8, at most 7 bytes of the name are
        // copied.
        const size_t count = std::min(text.size(), size_t(nameChars - 1));
        std::memcpy(name, text.data(), count);
        name[count] = 0;
        return AK_OK;
    }
    AkResult GetDriverCaps(int32_t driver, uint32_t* caps, int32_t* minFrequency,
                           int32_t* maxFrequency, uint32_t* speakerMode) override {
        m_fake->Trace("System_GetDriverCaps " + std::to_string(driver));
        if (const AkResult result = m_fake->Take("System_GetDriverCaps"))
            return result;
        if (driver < 0 || size_t(driver) >= m_fake->drivers.size())
            return AK_ERR_INVALID_PARAM;
        const CAkFake::Driver& entry = m_fake->drivers[size_t(driver)];
        *caps = entry.caps;
        *minFrequency = entry.minFrequency;
        *maxFrequency = entry.maxFrequency;
        *speakerMode = entry.speakerMode;
        return AK_OK;
    }
    AkResult SetSoftwareChannels(int32_t count) override {
        return Simple("System_SetSoftwareChannels", std::to_string(count));
    }
    AkResult SetSpeakerMode(uint32_t mode) override {
        return Simple("System_SetSpeakerMode", std::to_string(mode));
    }
    AkResult SetDSPBufferSize(uint32_t blockSamples, int32_t blocks) override {
        return Simple("System_SetDSPBufferSize",
                      std::to_string(blockSamples) + " " + std::to_string(blocks));
    }
    AkResult SetOutput(uint32_t output) override {
        return Simple("System_SetOutput", std::to_string(output));
    }
    AkResult Init(int32_t maxChannels, uint32_t flags, void*) override {
        const AkResult result =
            Simple("System_Init", std::to_string(maxChannels) + " " + AkFakeHex(flags));
        // CreateSound refuses to work until an Init has succeeded; a later failed Init clears the
        // flag again.
        m_initialised = result == AK_OK;
        return result;
    }
    AkResult GetHardwareChannels(int32_t* channels2d, int32_t* channels3d,
                                 int32_t* total) override {
        if (const AkResult result = m_fake->Take("System_GetHardwareChannels"))
            return result;
        *channels2d = m_fake->channels2d;
        *channels3d = m_fake->channels3d;
        *total = m_fake->channels2d + m_fake->channels3d;
        return AK_OK;
    }
    // Not traced, and it moves no channel, since channels follow the clock by themselves.
    AkResult Update() override {
        return m_fake->Take("System_Update");
    }
    AkResult Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override {
        return Simple("System_Set3DSettings", AkFakeFloat(dopplerScale) + " " +
                                                  AkFakeFloat(distanceFactor) + " " +
                                                  AkFakeFloat(rolloffScale));
    }
    AkResult Set3DListenerAttributes(int32_t listener, const AkVector* position,
                                     const AkVector* velocity, const AkVector* forward,
                                     const AkVector* up) override {
        return Simple("System_Set3DListenerAttributes",
                      std::to_string(listener) + " " + AkFakeVector(position) + " v " +
                          AkFakeVector(velocity) + " f " + AkFakeVector(forward) + " u " +
                          AkFakeVector(up));
    }
    AkResult CreateSound(const void* data, uint32_t mode, AkCreateSoundExInfo* info,
                         AkSound** sound) override {
        *sound = nullptr;
        std::string line = "System_CreateSound " + AkFakeHex(mode);
        AkResult result = m_fake->Take("System_CreateSound");
        if (!result && info)
            line += " " + std::to_string(info->length) + " " + std::to_string(info->numChannels) +
                    "ch " + std::to_string(info->defaultFrequency) + "Hz";
        // The null tests come before the reads through info, and an injected failure skips the
        // whole check. Both AK_OPENMEMORY and AK_OPENRAW must be set; other mode bits are let
        // through.
        if (!result && (!m_initialised || !data || !info || info->size != sizeof(*info) ||
                        info->length == 0 || info->numChannels < 1 || info->numChannels > 2 ||
                        info->defaultFrequency <= 0 || info->format != AK_SOUND_FORMAT_PCM16 ||
                        (mode & (AK_OPENMEMORY | AK_OPENRAW)) != (AK_OPENMEMORY | AK_OPENRAW)))
            result = AK_ERR_INVALID_PARAM;
        if (!result) {
            // Held by pointer, so the address given to the caller stays valid when the vector
            // grows.
            m_sounds.push_back(std::make_unique<CAkFakeSound>(
                m_fake, static_cast<const uint8_t*>(data), mode, *info));
            *sound = m_sounds.back().get();
            line += " -> S" + std::to_string(m_sounds.back()->number);
        } else {
            line += " -> " + std::to_string(result);
        }
        m_fake->Trace(line);
        return result;
    }
    AkResult PlaySound(int32_t channelId, AkSound* sound, bool paused,
                       AkChannel** channel) override {
        *channel = nullptr;
        // The cast is unchecked: the sound must have come from this fake's CreateSound.
        auto* fakeSound = static_cast<CAkFakeSound*>(sound);
        AkResult result = m_fake->Take("System_PlaySound");
        if (!result && (channelId != AK_CHANNEL_FREE || !fakeSound || fakeSound->released))
            result = AK_ERR_INVALID_PARAM;
        std::string line =
            "System_PlaySound S" + std::to_string(fakeSound->number) + (paused ? " paused" : "");
        if (!result) {
            // Each play gets a new channel and number. Finished channels are kept until the system
            // goes, so callers may still query them.
            m_channels.push_back(std::make_unique<CAkFakeChannel>(m_fake, fakeSound, paused));
            *channel = m_channels.back().get();
            line += " -> C" + std::to_string(m_channels.back()->number);
        } else {
            line += " -> " + std::to_string(result);
        }
        m_fake->Trace(line);
        return result;
    }

private:
    ~CAkFakeSystem() override = default;

    // For calls that only need recording: uses up a queued failure, then traces the call, adding "
    // -> " and the result only when it failed.
    AkResult Simple(const char* call, const std::string& arguments) {
        const AkResult result = m_fake->Take(call);
        m_fake->Trace(std::string(call) + " " + arguments +
                      (result ? " -> " + std::to_string(result) : ""));
        return result;
    }

    CAkFake* m_fake;
    bool m_initialised = false;
    std::vector<std::unique_ptr<CAkFakeSound>> m_sounds;
    // Declared after m_sounds and so destroyed before it, as channels point into the sounds.
    std::vector<std::unique_ptr<CAkFakeChannel>> m_channels;
};

}  // namespace

// Installs this fake as the runtime and keeps the one it replaces for the destructor. Nested fakes
// must therefore end in reverse order.
CAkFake::CAkFake() : m_previous(AkPlatformSetRuntime(this)) {}

CAkFake::~CAkFake() {
    AkPlatformSetRuntime(m_previous);
}

// Failures queue up per call name, and repeated calls append. The name must match the string given
// to Take exactly. A queued AK_OK lets one call through before the next failure.
void CAkFake::FailNext(const std::string& call, AkResult result, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        m_failures[call].push_back(result);
}

// Uses up one queued result per call, oldest first; with none queued the call succeeds.
AkResult CAkFake::Take(const char* call) {
    auto found = m_failures.find(call);
    if (found == m_failures.end() || found->second.empty())
        return AK_OK;
    const AkResult result = found->second.front();
    found->second.erase(found->second.begin());
    return result;
}

void CAkFake::Trace(const std::string& line) {
    // Stored before the callback runs, so onTrace already finds the line in trace.
    trace.push_back(line);
    if (onTrace)
        onTrace(line);
}

// Channels are not counted. A sound counts until its Release, even though its record lives on.
uint32_t CAkFake::LiveObjects() const {
    return liveSystems + liveSounds;
}

std::vector<std::string> CAkFake::Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : trace)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

AkResult CAkFake::CreateSystem(AkSystem** system) {
    const AkResult result = Take("System_Create");
    Trace("System_Create" + (result ? " -> " + std::to_string(result) : std::string()));
    // On failure *system is left as it was. On success the object belongs to no one here and lives
    // until its own Release.
    if (!result)
        *system = new CAkFakeSystem(this);
    return result;
}
